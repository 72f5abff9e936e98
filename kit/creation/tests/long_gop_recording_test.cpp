// One-file long-GOP clips recorded through the clip writer onto a card, with the contents
// utility's compound writer: x264 units carrying the kit's user data and two sox channels fed in
// the order the writers allow, checked by ffprobe and ffmpeg (durations, packets equal to the
// units, sound copied back), the thumbnail inside the file, the first frame's timecode and user
// bits in the file and in the clip XML, and completions reaching the callers' callbacks.
#include <ostwin/bitmap_writer.h>
#include <ostwin/clip_writer.h>
#include <ostwin/mxf_1b_manager.h>

#include <galdor/bitmap_generator.h>
#include <gorran/essence_registry.h>
#include <hollin/clip_handle.h>
#include <mostel/exception.h>

#include "long_gop_units.h"
#include "op1b_source.h"
#include "recording_support.h"

namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;
using kivo_middle_clip_manager::CClip;
using kivo_middle_clip_manager::CThumbnail;
using op1b_test::Frame;

struct CallbackCount : IFileIOCallback {
    void CallbackForWriteComplete(unsigned long bytes, int status, int id) override {
        ++calls;
        if (status != 0 || id != 0) ++odd;
        this->bytes += bytes;
    }
    int calls = 0, odd = 0;
    unsigned long long bytes = 0;
};

// A long-GOP recording on a card of its own, its clip XML written into the opened one-file clip.
struct LongGopRecording {
    explicit LongGopRecording(unsigned long channels) : card({}, 1), clip(1, channels, 1) {
        CContUtilLib::Init();
        EXPECT_EQ(clip.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    }
    ~LongGopRecording() { clip.Cancel(); }
    Card card;
    CCreatingClip clip;
};

std::size_t Find(const Bytes& haystack, const Bytes& needle) {
    return static_cast<std::size_t>(std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
                                    haystack.begin());
}

TEST(LongGopRecording, UnitsAndSoundGoIntoOneFileInTheWritersOrder) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("xmllint");
    struct Case {
        const char* what;
        unsigned long rate;
        const char* fps;
        unsigned bits;
        int width, height;
        unsigned frames, interleave;
        unsigned long blockSamples;  // two seconds of sound at the rate
        const char* codec;
    } cases[] = {
        {"29.97p, 16 bits", 0x4200005E, "30000/1001", 16, 320, 176, 63, 60, 96096, "pcm_s16le"},
        {"25p, 24 bits, 1080 lines", 0x02000099, "25", 24, 1920, 1080, 53, 50, 96000, "pcm_s24le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LongGopRecording rec(2);
        Describe(rec.clip, CCodec::AvcLongG(50, 1080), c.rate, 0x20000, {c.bits, c.bits});
        ASSERT_EQ(rec.clip.SetDataSource(0), 0);
        CThumbnail thumbnail;
        ASSERT_EQ(rec.clip.CreateThumbnail(thumbnail), 0);
        ASSERT_EQ(thumbnail.SetFrameOffset(0), 0);
        ASSERT_EQ(thumbnail.SetWidth(80), 0);
        ASSERT_EQ(thumbnail.SetHeight(45), 0);
        std::string thumbnailFile;
        ASSERT_EQ(thumbnail.GetFileName(thumbnailFile), 0);
        ASSERT_EQ(rec.clip.RegisterTemp(), 0);
        ASSERT_NE(rec.clip.GetCompoundWriter(), nullptr);
        const std::string mxf = VideoPath(rec.clip);

        const std::string work = rec.card.root + "/work";
        const std::vector<Frame> frames = op1b_test::LongGopUnits(work, c.fps, c.width, c.height, c.frames);
        ASSERT_EQ(frames.size(), c.frames);
        const unsigned long samples = CCalcSize(CFrameRate(c.rate)).DurationToAudioSample(c.frames);
        const Bytes pcm[2] = {MakePcm(work, 0, c.bits, samples), MakePcm(work, 1, c.bits, samples)};
        const std::size_t bytes = c.bits / 8;

        ClipWriter writer(rec.clip, false, nullptr);
        writer.SetStartDate();  // a shooting clip needs it in its XML
        EXPECT_TRUE(writer.IsLongGop());
        MxfWriter* video = writer.GetVideoWriter();
        ASSERT_NE(dynamic_cast<Mxf1bWriter*>(video), nullptr);
        EssenceWriter* audio[2] = {writer.GetAudioWriter(0), writer.GetAudioWriter(1)};
        ASSERT_NE(audio[1], nullptr);
        EXPECT_EQ(writer.GetAudioWriter(2), nullptr);
        ASSERT_NE(writer.GetBitmapWriter(), nullptr);
        Bytes picture(BitmapWriter::kPictureSize);
        for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 13);
        writer.GetBitmapWriter()->SetData(picture.data());
        CallbackCount completions[3];
        ASSERT_TRUE(video->RegisterCallback(&completions[0]));
        ASSERT_TRUE(audio[0]->RegisterCallback(&completions[1]));
        ASSERT_TRUE(audio[1]->RegisterCallback(&completions[2]));

        // Whoever may write, writes: the order is I frames, then one block per channel.
        CountingAllocator allocator;
        std::string order;
        std::size_t next = 0, at[2] = {0, 0};
        while (next < frames.size()) {
            if (video->MayWrite()) {
                const Frame& f = frames[next++];
                TransmitBuffer buffer(&allocator, f.bytes.data(), f.bytes.size());
                buffer.SetFrameData(f.flags, f.temporalOffset, f.keyFrameOffset);
                ASSERT_GT(video->Write(buffer), 0);
                order += "V";
                continue;
            }
            int channel = -1;
            for (int ch = 0; ch < 2; ++ch)
                if (audio[ch]->MayWrite()) channel = ch;
            ASSERT_NE(channel, -1) << "nobody may write after " << order;
            const unsigned long long unit = audio[channel]->GetUnit();
            EXPECT_EQ(unit, c.blockSamples * bytes);
            TransmitBuffer block(&allocator, pcm[channel].data() + at[channel], unit);
            ASSERT_EQ(audio[channel]->Write(block), static_cast<long long>(unit));
            at[channel] += unit;
            order += std::to_string(channel);
        }
        EXPECT_EQ(order, std::string(c.interleave, 'V') + "01" + std::string(c.frames - c.interleave, 'V'));
        // The sound of the last, shorter period.
        for (int ch = 0; ch < 2; ++ch) {
            TransmitBuffer block(&allocator, pcm[ch].data() + at[ch], pcm[ch].size() - at[ch]);
            ASSERT_GT(audio[ch]->Write(block), 0);
        }
        EXPECT_EQ(writer.GetDuration(), c.frames);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(completions[i].calls, i == 0 ? static_cast<int>(c.frames) : 2) << i;
            EXPECT_EQ(completions[i].odd, 0) << i;
        }
        EXPECT_EQ(completions[1].bytes, pcm[0].size());

        // The hook read the stored frame 0 (the first temporal offset of a closed GOP).
        ASSERT_NE(writer.GetStartTimecode(), nullptr);
        writer.SetEndDate();
        CTimecode end(c.rate == 0x02000099 ? 25 : 30, false);
        ASSERT_TRUE(end.SetStringToTIMECODE("10:34:14:02"));
        writer.SetEndTimecode(end);
        std::string name;
        ASSERT_EQ(rec.clip.GetName(name), 0);
        CClip registered;
        writer.Close(&registered);
        EXPECT_EQ(writer.GetStartTimecode(), nullptr);
        unsigned long duration = 0;
        ASSERT_EQ(registered.GetDuration(duration), 0);
        EXPECT_EQ(duration, c.frames);
        EXPECT_EQ(allocator.deallocated, allocator.allocated);

        // ffprobe: one file of video and two channels with the written durations and timecode.
        const std::string streams =
            Probe(mxf, "-count_packets -show_entries stream=codec_name,nb_read_packets,duration_ts,sample_rate");
        EXPECT_TRUE(Has(streams, "codec_name=h264\nduration_ts=" + std::to_string(c.frames) +
                        "\nnb_read_packets=" + std::to_string(c.frames)))
            << streams;
        const std::string sound = "codec_name=" + std::string(c.codec) + "\nsample_rate=48000\n";
        EXPECT_TRUE(Has(streams, sound) && streams.find(sound) != streams.rfind(sound)) << streams;
        EXPECT_TRUE(Has(streams, "duration_ts=" + std::to_string(samples))) << streams;
        const std::string format = Probe(mxf, "-show_entries format_tags=timecode,material_package_name");
        EXPECT_TRUE(Has(format, "timecode=10:34:12:00")) << format;
        EXPECT_TRUE(Has(format, "material_package_name=" + name + "\n")) << format;

        // The packets are the units as written (padded to four bytes by the file).
        Bytes units;
        for (const Frame& f : frames) {
            units.insert(units.end(), f.bytes.begin(), f.bytes.end());
            units.resize(units.size() + (4 - f.bytes.size() % 4) % 4, 0);
        }
        const auto copy = [&](const std::string& map, const std::string& muxer, const std::string& out) {
            return MadeBy("ffmpeg -y -v error -i " + vesk_test::ShellQuote(mxf) + " -map " + map + " -c copy -f " +
                              muxer + " " + vesk_test::ShellQuote(work + "/" + out),
                          work + "/" + out);
        };
        EXPECT_TRUE(copy("0:v", "h264", "back.264") == units);
        const std::string pcmMuxer = c.bits == 16 ? "s16le" : "s24le";
        EXPECT_TRUE(copy("0:a:0", pcmMuxer, "back0.raw") == pcm[0]);
        EXPECT_TRUE(copy("0:a:1", pcmMuxer, "back1.raw") == pcm[1]);

        // The thumbnail is in the file as in its own BMP file.
        const Bytes file = vesk_test::ReadFileBytes(mxf);
        const Bytes bmp = vesk_test::ReadFileBytes(thumbnailFile);
        ASSERT_EQ(bmp.size(), kivo_middle_bitmap::kThumbWideFileSize);
        EXPECT_LT(Find(file, bmp), file.size());

        // The clip XML holds the first frame's timecode and user bits.
        const std::string xml = rec.card.contents() + "CLIP/" + std::filesystem::path(mxf).stem().string() + ".XML";
        const auto xpath = [&](const std::string& name) {
            std::string text = vesk_test::Run("xmllint --xpath \"string(//*[local-name()='" + name + "'])\" " +
                                              vesk_test::ShellQuote(xml))
                                   .output;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        };
        EXPECT_EQ(xpath("StartTimecode"), "10:34:12:00");
        EXPECT_EQ(xpath("StartBinaryGroup"), "D3C2B1A0");
        EXPECT_EQ(xpath("Duration"), std::to_string(c.frames));
        EXPECT_EQ(xpath("EndTimecode"), "10:34:14:02");
    }
}

// The one-file set reports equal durations, so a clip whose sound lags closes with the video frame
// count; a cancelled recording drops its writers and leaves no file.
TEST(LongGopRecording, SoundMayLagAndCancelDropsTheWriters) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "close");
        std::string mxf;
        {
            LongGopRecording rec(2);
            Describe(rec.clip, CCodec::AvcLongG(50, 1080), 0x4200005E, 0x20000, {16, 16});
            ASSERT_EQ(rec.clip.SetDataSource(1), 0);
            ASSERT_EQ(rec.clip.RegisterTemp(), 0);
            mxf = VideoPath(rec.clip);
            ClipWriter writer(rec.clip, false, nullptr);
            EXPECT_EQ(writer.GetBitmapWriter(), nullptr);
            CountingAllocator allocator;
            for (const Frame& f : op1b_test::PlainFrames(3)) {
                TransmitBuffer buffer(&allocator, f.bytes.data(), f.bytes.size());
                buffer.SetFrameData(f.flags, f.temporalOffset, f.keyFrameOffset);
                ASSERT_GT(writer.GetVideoWriter()->Write(buffer), 0);
            }
            if (cancel) {
                writer.Cancel();
                EXPECT_EQ(writer.GetVideoWriter(), nullptr);
                EXPECT_EQ(writer.GetAudioWriter(0), nullptr);
                EXPECT_EQ(writer.GetDuration(), 0u);
                CClip other;
                EXPECT_NE(rec.clip.Register(other), 0);
            } else {
                CClip registered;
                writer.Close(&registered);
                unsigned long duration = 0;
                ASSERT_EQ(registered.GetDuration(duration), 0);
                EXPECT_EQ(duration, 3u);
            }
        }
        EXPECT_EQ(std::filesystem::exists(mxf), !cancel) << mxf;
    }
}

}  // namespace
}  // namespace ostwin_test
