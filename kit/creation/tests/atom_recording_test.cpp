// Clips recorded through the OP-Atom manager onto a card made here, checked by outside readers:
// DV frames and sox channels at the clip model's paths, what ffprobe and mediainfo read from
// them, the essence ffmpeg copies back out, the sizes given to the clip model, the start
// timecode taken by the hook, the shot UMID patched into closed files, and AVC-Intra frames from
// x264 that ffmpeg decodes after the hook stamped the first one.
#include <ostwin/mxf_atom_creator.h>
#include <ostwin/mxf_atom_writer.h>

#include <mostel/exception.h>
#include <nollan/umid.h>
#include <yorrin/timecode.h>

#include "recording_support.h"

#include <algorithm>
#include <sstream>

namespace ostwin_test {
namespace {

using namespace kivo_middle_creator;

constexpr unsigned kFrames = 6;

// Turns the clip's UMID text into its binary basic form. The managers are built with it, and the
// shot UMID below is derived from it.
MXFUMIDTag ClipUmid(CCreatingClip& clip) {
    std::string text;
    EXPECT_EQ(clip.GetUMID(text), 0);
    MXFUMIDTag tag{};
    std::unique_ptr<CUmid> umid(CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(text.c_str())));
    EXPECT_TRUE(umid && umid->GetBasicUmid(tag.data));
    return tag;
}

// Audio blocks of each frame at 59.94i: the cadence the audio creator answers.
std::vector<unsigned long> Blocks(unsigned frames) {
    MxfAudioCreator creator;
    creator.SetVideoStandard(0x0100007C);
    std::vector<unsigned long> blocks;
    // GetAudioSample gives a running total, so a frame's share is the difference of two
    // neighbours. At 48 kHz a frame lasts 1601.6 samples on average, so whole counts have to vary
    // from frame to frame.
    for (unsigned k = 0; k < frames; ++k) blocks.push_back(creator.GetAudioSample(k + 1) - creator.GetAudioSample(k));
    return blocks;
}

TEST(AtomRecording, DvAndTwoChannelsGoToTheClipsFilesAndReadBackThroughOutsideTools) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("mediainfo");
    Recording rec(2);
    // Channel 0 is 16 bits and channel 1 is 24 bits, which is why the sizes below use 2 and 3
    // bytes a sample.
    Describe(rec.clip, CCodec::DVCPROHD, k5994iDrop, 0x20000, {16, 24});
    const std::string work = rec.card.root + "/work";
    const Bytes dv = MakeDV(work, kFrames, "01:02:03;04");
    // The frame size is derived from the stream, so the division must leave no remainder or every
    // later frame would be cut at the wrong place.
    ASSERT_EQ(dv.size() % kFrames, 0u);
    const std::size_t frameSize = dv.size() / kFrames;
    const std::vector<unsigned long> blocks = Blocks(kFrames);
    // Both channels get the same number of samples, the sum of the six frame blocks, so their
    // lengths can be compared with one figure.
    unsigned long samples = 0;
    for (unsigned long n : blocks) samples += n;
    const Bytes pcm16 = MakePcm(work, 0, 16, samples);
    const Bytes pcm24 = MakePcm(work, 1, 24, samples);

    WriteHook hook(CCodec::DVCPROHD, k5994iDrop, nullptr);
    Identification identification;
    const unsigned char uid[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                   0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    identification.SetIdentification("Tessaly Works", "CardRecorder", "4.2", uid);
    MxfAtomManager manager(0, ClipUmid(rec.clip), rec.clip, hook, &identification);
    ASSERT_NE(manager.GetVideoWriter(), nullptr);
    ASSERT_NE(manager.GetAudioWriter(1), nullptr);
    // The clip has two channels, 0 and 1, so index 2 has no writer.
    EXPECT_EQ(manager.GetAudioWriter(2), nullptr);

    CountingAllocator allocator;
    Feed(*manager.GetVideoWriter(), allocator, dv, frameSize);
    std::size_t at16 = 0, at24 = 0;
    for (unsigned long n : blocks) {
        // One pass writes one frame's sound to both channels. The buffers live for that pass, so
        // their pieces are back with the allocator before the next one.
        TransmitBuffer a(&allocator, pcm16.data() + at16, n * 2);
        TransmitBuffer b(&allocator, pcm24.data() + at24, n * 3);
        ASSERT_EQ(manager.GetAudioWriter(0)->Write(a), static_cast<long long>(n * 2));
        ASSERT_EQ(manager.GetAudioWriter(1)->Write(b), static_cast<long long>(n * 3));
        at16 += n * 2;
        at24 += n * 3;
    }
    // Durations count frames, for sound as well: the six sample blocks must add up to the same six
    // as the picture for the minimum and the equality to hold.
    EXPECT_EQ(manager.GetDuration(), kFrames);
    EXPECT_EQ(manager.GetMinDuration(), kFrames);
    EXPECT_TRUE(manager.IsSameAvDuration());

    // The hook read the first frame's timecode.
    ASSERT_NE(hook.GetStartTimecode(), nullptr);
    const CTimecode& start = *hook.GetStartTimecode();
    // The text takes 11 characters and the terminator. A semicolon before the frames marks
    // drop-frame counting, as in the text given to MakeDV.
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", start.GetHours(), start.GetMinutes(),
                  start.GetSeconds(), start.IsDrop() ? ';' : ':', start.GetFrames());
    const std::string hookTimecode = text;
    // The timecode and the metadata are handed over while the files are still open; ffprobe and
    // mediainfo look for the timecode in the closed file below.
    manager.SetStartTimecode(*hook.GetStartTimecode());
    Dms1 dms1(rec.clip, 0x0100007C, false);
    manager.SetDms1(dms1);
    manager.Close();
    // This passes the sizes of the closed files to the clip model, which the offset and size
    // checks further down read back.
    manager.SetDataSize(rec.clip);
    // Equal counts show that each piece taken for a frame or a sound block was given back.
    EXPECT_EQ(allocator.deallocated, allocator.allocated);

    const std::string video = VideoPath(rec.clip);
    const std::string audio0 = AudioPath(rec.clip, 0);
    const std::string audio1 = AudioPath(rec.clip, 1);
    for (const std::string& path : {video, audio0, audio1}) EXPECT_TRUE(std::filesystem::exists(path)) << path;

    const std::string format = Probe(video, "-show_entries format_tags");
    EXPECT_TRUE(Has(format, "operational_pattern_ul=060e2b34.04010102.0d010201.100")) << format;
    EXPECT_TRUE(Has(format, "timecode=" + hookTimecode)) << hookTimecode << "\n" << format;
    EXPECT_EQ(hookTimecode, "01:02:03;04");
    const std::string pictures = Probe(video, "-count_packets -select_streams v:0 -show_entries stream=codec_name,nb_read_packets");
    EXPECT_TRUE(Has(pictures, "codec_name=dvvideo")) << pictures;
    // Each DV frame is one packet, so counting packets counts the frames that reached the file.
    EXPECT_TRUE(Has(pictures, "nb_read_packets=" + std::to_string(kFrames))) << pictures;
    const std::string sound0 = Probe(audio0, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,duration_ts");
    // The duration is counted in samples here, so the 16-bit and the 24-bit file must show the
    // same number although their byte sizes differ.
    EXPECT_TRUE(Has(sound0, "duration_ts=" + std::to_string(samples))) << sound0;
    const std::string sound1 = Probe(audio1, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,duration_ts");
    EXPECT_TRUE(Has(sound0, "codec_name=pcm_s16le") && Has(sound0, "sample_rate=48000")) << sound0;
    EXPECT_TRUE(Has(sound1, "codec_name=pcm_s24le") && Has(sound1, "sample_rate=48000")) << sound1;
    EXPECT_TRUE(Has(sound1, "duration_ts=" + std::to_string(samples))) << sound1;

    // ffmpeg copies the essence back out unchanged.
    const auto copy = [&](const std::string& in, const std::string& muxer, const std::string& out) {
        // Stream copy does not encode again, so the output can be compared with the input byte for
        // byte.
        return MadeBy("ffmpeg -y -v error -i " + vesk_test::ShellQuote(in) + " -c copy -f " + muxer + " " +
                          vesk_test::ShellQuote(work + "/" + out),
                      work + "/" + out);
    };
    EXPECT_TRUE(copy(video, "dv", "back.dv") == dv);
    EXPECT_TRUE(copy(audio0, "s16le", "back16.raw") == pcm16);
    EXPECT_TRUE(copy(audio1, "s24le", "back24.raw") == pcm24);

    // The clip model holds where each file's essence lies.
    CVideoGetting item;
    ASSERT_EQ(rec.clip.GetVideoGetting(item), 0);
    unsigned long offset = 0;
    unsigned long long size = 0;
    EXPECT_EQ(item.GetStartByteOffset(offset), 0);
    EXPECT_EQ(item.GetDataSize(size), 0);
    // The essence starts 32768 bytes into the file, for the picture here and for both sound files
    // below.
    EXPECT_EQ(offset, 32768u);
    EXPECT_EQ(size, dv.size());
    for (unsigned long c = 0; c < 2; ++c) {
        CAudioGetting sound;
        ASSERT_EQ(rec.clip.GetAudioGetting(c, sound), 0);
        EXPECT_EQ(sound.GetStartByteOffset(offset), 0);
        EXPECT_EQ(sound.GetDataSize(size), 0);
        EXPECT_EQ(offset, 32768u);
        // Sizes are in bytes: the same sample count gives 2 bytes a sample for channel 0 and 3 for
        // channel 1.
        EXPECT_EQ(size, samples * (c == 0 ? 2 : 3));
    }

    // A shot UMID handed to the closed clip reaches every file's material package.
    MXFUMIDTag shot = ClipUmid(rec.clip);
    // XOR with a nonzero value changes each of these 16 bytes, so the shot UMID surely differs
    // from the clip's own, while the first 16 bytes stay as they were.
    for (int i = 16; i < 32; ++i) shot.data[i] ^= 0xA5;
    // The files were closed above, so this has to change them on disk; the probes below read them
    // afresh.
    manager.SetShotUMID(shot);
    std::string hex = "material_package_umid=0x";
    for (unsigned char b : shot.data) {
        // Two hex digits and the terminator need three characters. The digits are upper case to
        // match the text ffprobe prints.
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    for (const std::string& path : {video, audio0, audio1}) {
        const std::string umid = Probe(path, "-show_entries format_tags=material_package_umid");
        EXPECT_TRUE(Has(umid, hex)) << path << "\n" << umid;
    }

    // mediainfo shows the identification.
    const auto info = vesk_test::Run("mediainfo " + vesk_test::ShellQuote(video));
    // The spaces belong to the column layout of mediainfo's report, so this text must match it
    // exactly.
    EXPECT_TRUE(Has(info.output, "Format profile                           : OP-Atom\n")) << info.output;
    EXPECT_TRUE(Has(info.output, ": Tessaly Works CardRecorder 4.2\n")) << info.output;
    EXPECT_TRUE(Has(info.output, "Time code of first frame                 : " + hookTimecode)) << info.output;
    // These tags come from the probe taken before the shot UMID was patched, which is enough
    // because the patch concerns another tag.
    EXPECT_TRUE(Has(format, "company_name=Tessaly Works\n")) << format;
    EXPECT_TRUE(Has(format, "product_name=CardRecorder\n")) << format;
    EXPECT_TRUE(Has(format, "product_version=4.2\n")) << format;
    EXPECT_TRUE(Has(format, "product_uid=10111213-1415-1617-1819-1a1b1c1d1e1f\n")) << format;
    // The clip's name in the model must be the one stored as the material package's name.
    std::string name;
    ASSERT_EQ(rec.clip.GetName(name), 0);
    EXPECT_TRUE(Has(format, "material_package_name=" + name + "\n")) << format;
}

// `frames` AVC-Intra 100 frames of 1920x1080 interlaced 59.94 from x264, each led by an access
// unit delimiter.
Bytes MakeAvcIntra(const std::string& work, unsigned frames) {
    std::filesystem::create_directories(work);
    const std::string raw = work + "/in.yuv", out = work + "/avci.264";
    // The raw input is 10-bit 4:2:2, two samples a pixel in two bytes each, so one frame takes
    // 1920 x 1080 x 4 = 8294400 bytes on disk.
    MadeBy("ffmpeg -y -v error -f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -frames:v " + std::to_string(frames) +
               " -pix_fmt yuv422p10le -f rawvideo " + vesk_test::ShellQuote(raw),
           raw);
    // The delimiter option matters to the test: the hook overwrites the first bytes of the frame,
    // and with a delimiter there no picture data is lost. The rate counts frames, each made of two
    // fields.
    return MadeBy("x264 --quiet --avcintra-class 100 --aud --threads 3 --input-res 1920x1080 --input-csp i422 "
                  "--input-depth 10 --output-csp i422 --output-depth 10 --fps 30000/1001 --interlaced --tff -o " +
                      vesk_test::ShellQuote(out) + " " + vesk_test::ShellQuote(raw) + " 2>&1",
                  out);
}

// Decodes the file and keeps the hash of each picture. The hash is the last comma-separated field;
// headers and timestamps are dropped because they may differ between a raw stream and an MXF file
// holding the same pictures.
std::string FrameHashes(const std::string& path) {
    const auto run = vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(path) + " -f framemd5 -");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string hashes;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes += line.substr(line.rfind(',') + 1) + "\n";
    return hashes;
}

TEST(AtomRecording, AvcIntraFramesGetTheFillerHeaderOnTheFirstFrameAndDecode) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    constexpr unsigned kCount = 4;
    constexpr std::size_t kFrame = 472576;  // AVC-Intra 100, 1080 lines, 59.94i
    // This clip has no sound channels, so the picture writer is the one to feed.
    Recording rec(0);
    const CCodec codec = CCodec::AvcI(100, 1080);
    Describe(rec.clip, codec, k5994iDrop, 0x20000, {});
    const std::string work = rec.card.root + "/work";
    const Bytes stream = MakeAvcIntra(work, kCount);
    // Frames must have a constant size, 4 x 472576 = 1890304 bytes in all, or Feed would not cut
    // the stream at frame starts.
    ASSERT_EQ(stream.size(), kCount * kFrame);
    // A start code followed by NAL type 9, the access unit delimiter. With its one payload byte it
    // is six bytes long, the same as the filler unit expected in its place.
    const Bytes aud = {0x00, 0x00, 0x00, 0x01, 0x09};
    ASSERT_TRUE(std::equal(aud.begin(), aud.end(), stream.begin()));

    WriteHook hook(codec, k5994iDrop, nullptr);
    {
        // The manager lives in its own block, so it is destroyed before the file is read back.
        MxfAtomManager manager(0, ClipUmid(rec.clip), rec.clip, hook, nullptr);
        CountingAllocator allocator;
        Feed(*manager.GetVideoWriter(), allocator, stream, kFrame);
        EXPECT_EQ(manager.GetDuration(), kCount);
        manager.Close();
    }
    const std::string video = VideoPath(rec.clip);
    const Bytes file = vesk_test::ReadFileBytes(video);
    // Header, parameter sets and frames take 32768 + 512 + 1890304 = 1923584 bytes, and the file
    // must be longer still. This also keeps the iterator arithmetic below inside the file.
    ASSERT_GT(file.size(), 32768 + 512 + kCount * kFrame);
    // The parameter-set block leads the essence, then the frames.
    const Bytes startCode = {0x00, 0x00, 0x00, 0x01};
    EXPECT_TRUE(std::equal(startCode.begin(), startCode.end(), file.begin() + 32768));
    const std::size_t essence = 32768 + 512;
    const Bytes filler = {0x00, 0x00, 0x00, 0x01, 0x0C, 0x80};
    // NAL type 12 is filler data, which decoders skip, so the stamped frame remains decodable.
    EXPECT_TRUE(std::equal(filler.begin(), filler.end(), file.begin() + essence));
    // From the seventh byte on, everything equals the encoder's stream, which also shows that the
    // three later frames were not stamped.
    EXPECT_TRUE(std::equal(stream.begin() + 6, stream.end(), file.begin() + essence + 6));

    // ffmpeg decodes every frame, the same pictures as from x264's own stream.
    const std::string expected = FrameHashes(work + "/avci.264");
    // Without this count two failed decodes would give two empty strings and compare as equal.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), static_cast<long>(kCount));
    EXPECT_EQ(FrameHashes(video), expected);
}

}  // namespace
}  // namespace ostwin_test
