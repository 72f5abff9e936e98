// The clip engine's parse step over clips the kit's driver wrote: track records and formats as
// ffprobe and mediainfo see them, every frame's and audio unit's place as ffprobe's packets and
// a KLV walk give them, the audio cadence, and the refusals of files it cannot serve.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <atomic>
#include <thread>

#include <unistd.h>

#include "clip_fixture.h"
#include "lorn/host.h"
#include "mxf_file_support.h"
#include "sc_mxf_file_trelkit.h"
#include "vesk_test/support.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;
using driver_test::RunOk;

std::string Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

struct Engine {
    lorn::Host host;
    std::unique_ptr<CScMXFFileTrelkit> engine;
    explicit Engine(const std::string& path, float scale = 1.0f)
        : engine(std::make_unique<CScMXFFileTrelkit>(Wide(path).c_str(), host.Factory(), nullptr, scale)) {}
    CScMXFFileTrelkit* operator->() { return engine.get(); }
};

// ffprobe's packets of a stream type: (stream index, pos, size) in file order.
struct ProbePacket {
    int stream;
    uint64_t pos, size;
};
std::vector<ProbePacket> ProbePackets(const std::string& path, const std::string& type) {
    std::istringstream lines(RunOk("ffprobe -v quiet -select_streams " + type +
                                   " -show_entries packet=stream_index,pos,size -of compact=p=0 " + Quote(path)));
    std::vector<ProbePacket> packets;
    std::string line;
    while (std::getline(lines, line)) {
        ProbePacket p{};
        int found = 0;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, '|')) {
            const size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            const uint64_t value = std::stoull(item.substr(eq + 1));
            if (key == "stream_index") p.stream = int(value), ++found;
            if (key == "pos") p.pos = value, ++found;
            if (key == "size") p.size = value, ++found;
        }
        if (found == 3) packets.push_back(p);
    }
    return packets;
}

std::string ProbeStream(const std::string& path, const std::string& type, const std::string& entries) {
    return RunOk("ffprobe -v quiet -select_streams " + type + " -show_entries stream=" + entries +
                 " -of default=nw=1 " + Quote(path));
}

TEST(TolvaneParse, TracksFramesAndAudioUnitsAgreeWithFfprobeAndAWalk) {
    struct Case {
        const char* name;
        ClipSpec spec;
        uint32_t frameRateCode;
        uint32_t storedHeight;  // whole macroblock rows (two fields of them when interlaced)
        const char* mediaInfoRate;
    };
    auto spec = [](MXFRational rate, uint32_t width, uint32_t height, bool progressive, uint32_t channels,
                   int64_t frames) {
        ClipSpec s;
        s.editRate = rate;
        s.width = width;
        s.height = height;
        s.progressive = progressive;
        s.channels = channels;
        s.frames = frames;
        return s;
    };
    const Case cases[] = {
        {"720p25 no sound", spec({25, 1}, 1280, 720, true, 0, 3), 3, 720, "25.000 Progressive"},
        {"1080i29.97 mono", spec({30000, 1001}, 1920, 1080, false, 1, 6), 4, 1088, "29.970 Interlaced"},
        {"720p59.94 four", spec({60000, 1001}, 1280, 720, true, 4, 7), 9, 720, "59.940 Progressive"},
        {"1080p25 eight", spec({25, 1}, 1920, 1080, true, 8, 2), 3, 1088, "25.000 Progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch() + "/parse.mxf";
        WriteTolvaneClip(c.spec, path);
        Engine engine(path);
        ASSERT_EQ(engine->Parse(), 0);
        ASSERT_EQ(engine->GetNumberOfTracks(), 1 + c.spec.channels);
        const TrackVideoFormat* video = engine->GetVideoFormat(0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->StoredWidth, c.spec.width);
        EXPECT_EQ(video->StoredHeight, c.storedHeight);
        EXPECT_EQ(video->EditRateNumerator, uint64_t(c.spec.editRate.numerator));
        EXPECT_EQ(video->EditRateDenominator, uint64_t(c.spec.editRate.denominator));
        EXPECT_EQ(video->SampleCount, uint64_t(c.spec.frames));
        EXPECT_EQ(video->FrameRateCode, c.frameRateCode);
        EXPECT_EQ(engine->m_FrameLayout, c.spec.progressive ? 1 : 2);
        EXPECT_EQ(engine->m_PictureKind, 1);
        EXPECT_TRUE(engine->m_IsStudioProfile);
        EXPECT_EQ(engine->m_EssenceHeaderLength, 20u);
        EXPECT_EQ(engine->m_AudioBuffers.size(), c.spec.channels);

        // Header facts as ffprobe and mediainfo give them.
        EXPECT_EQ(ProbeStream(path, "v", "width,height"),
                  "width=" + std::to_string(video->StoredWidth) + "\nheight=" + std::to_string(video->StoredHeight) + "\n");
        EXPECT_EQ(RunOk("mediainfo --Inform='Video;%Width%x%Height% %FrameRate% %ScanType%' " + Quote(path)),
                  std::to_string(video->DisplayWidth) + "x" + std::to_string(video->DisplayHeight) + " " +
                      c.mediaInfoRate + "\n");
        for (uint32_t k = 1; k <= c.spec.channels; ++k) {
            const TrackAudioFormat* audio = engine->GetAudioFormat(k);
            ASSERT_NE(audio, nullptr);
            EXPECT_NE(ProbeStream(path, "a:" + std::to_string(k - 1), "sample_rate,channels")
                          .find("sample_rate=" + std::to_string(audio->SamplingRate) +
                                "\nchannels=" + std::to_string(audio->Channels)),
                      std::string::npos);
        }

        // Each frame's element where ffprobe finds its packet (ffprobe's position is the key's).
        const std::vector<ProbePacket> probedPictures = ProbePackets(path, "v");
        ASSERT_EQ(probedPictures.size(), size_t(c.spec.frames));
        for (size_t j = 0; j < probedPictures.size(); ++j) {
            const FRAMEINFO* frame = engine->GetTrack(0)->FrameMaps.GetFrame(j);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->Offset, probedPictures[j].pos) << j;
            EXPECT_GE(frame->Size, probedPictures[j].size + engine->m_EssenceHeaderLength) << j;
        }

        // Every frame at its picture element's key, its size reaching the next element.
        const klv_test::Bytes file = klv_test::FileBytes(path);
        std::vector<klv_test::Packet> pictures, sounds;
        for (const klv_test::Packet& p : klv_test::Walk(file)) {
            if (p.key.bytes[0] == 0x06 && p.key.bytes[4] == 0x01 && p.key.bytes[8] == 0x0D && p.key.bytes[12] == 0x15) {
                pictures.push_back(p);
            }
            if (p.key.bytes[0] == 0x06 && p.key.bytes[4] == 0x01 && p.key.bytes[8] == 0x0D && p.key.bytes[12] == 0x16) {
                sounds.push_back(p);
            }
        }
        ASSERT_EQ(pictures.size(), size_t(c.spec.frames));
        TrackInfo* picture = engine->GetTrack(0);
        for (int64_t j = 0; j < c.spec.frames; ++j) {
            const FRAMEINFO* frame = picture->FrameMaps.GetFrame(uint64_t(j));
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->Sample, uint64_t(j));
            EXPECT_EQ(frame->Offset, pictures[j].offset) << j;
            EXPECT_EQ(frame->ReadOffset, frame->Offset);
            EXPECT_GE(frame->Size, pictures[j].size) << j;
            // The frame's bytes are the picture element and its fill, up to the next element.
            const uint64_t next = c.spec.channels > 0 ? sounds[size_t(j) * c.spec.channels].offset
                                                     : (j + 1 < c.spec.frames ? pictures[j + 1].offset : 0);
            if (next != 0) EXPECT_EQ(frame->Offset + frame->Size, next) << j;
        }
        EXPECT_EQ(picture->FrameMaps.GetFrame(uint64_t(c.spec.frames)), nullptr);

        // Each audio unit where ffprobe finds its packet, with its samples.
        const std::vector<ProbePacket> probed = ProbePackets(path, "a");
        ASSERT_EQ(probed.size(), size_t(c.spec.frames) * c.spec.channels);
        std::map<int, std::vector<ProbePacket>> byStream;
        for (const ProbePacket& p : probed) byStream[p.stream].push_back(p);
        ASSERT_EQ(byStream.size(), c.spec.channels);
        uint32_t k = 1;
        for (const auto& [stream, packets] : byStream) {
            const TrackInfo* audio = engine->GetTrack(k);
            ASSERT_EQ(audio->TrackType, TrackInfo::kSound);
            EXPECT_EQ(audio->AudioTrackNumber, k);
            EXPECT_EQ(audio->AudioFormat.Channels, 1u);
            EXPECT_EQ(audio->AudioFormat.QuantizationBits, 24u);
            EXPECT_EQ(audio->AudioFormat.BlockAlign, 3u);
            EXPECT_EQ(audio->AudioFormat.SamplingRate, 48000u);
            ASSERT_EQ(audio->SampleMap.size(), size_t(c.spec.frames));
            uint64_t first = 0;
            for (size_t j = 0; j < packets.size(); ++j) {
                const SAMPLEINFO& unit = *audio->SampleMap[j];
                EXPECT_EQ(unit.Offset, packets[j].pos + engine->m_EssenceHeaderLength) << k << " " << j;
                EXPECT_EQ(unit.Size, packets[j].size) << k << " " << j;
                EXPECT_EQ(unit.SampleCount, CadenceSamples(c.spec.editRate, int64_t(j))) << j;
                EXPECT_EQ(unit.FirstSample, first);
                first += unit.SampleCount;
            }
            EXPECT_EQ(audio->AudioFormat.AudioSampleCount, first);
            ++k;
        }
    }
}

}  // namespace

namespace {

// Replaces the value of every local item `tag` (two bytes, then a two-byte length `size`) inside
// [from, to) of the file with `value`; answers how many it changed.
size_t PatchItem(klv_test::Bytes& file, uint16_t tag, uint16_t size, const klv_test::Bytes& value, size_t from = 0,
                 size_t to = SIZE_MAX) {
    size_t changed = 0;
    to = std::min(to, file.size());
    for (size_t at = from; at + 4 + size <= to; ++at) {
        if (file[at] == (tag >> 8) && file[at + 1] == (tag & 0xFF) && file[at + 2] == 0 && file[at + 3] == size) {
            std::copy(value.begin(), value.end(), file.begin() + at + 4);
            ++changed;
        }
    }
    return changed;
}

void WriteBytes(const std::string& path, const klv_test::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int ParseFile(const std::string& path) {
    Engine engine(path);
    return engine->Parse();
}

TEST(TolvaneParse, RefusesFilesItCannotServeWithoutHangOrCrash) {
    ClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.channels = 2;
    spec.frames = 4;
    const std::string good = Scratch() + "/good.mxf";
    WriteTolvaneClip(spec, good);
    ASSERT_EQ(ParseFile(good), 0);
    const klv_test::Bytes bytes = klv_test::FileBytes(good);
    const std::vector<klv_test::Packet> packets = klv_test::Walk(bytes);
    size_t firstPicture = 0, indexSegment = 0;
    for (const klv_test::Packet& p : packets) {
        if (!firstPicture && p.key.bytes[12] == 0x15 && p.key.bytes[4] == 0x01) firstPicture = p.offset;
        if (!indexSegment && p.key.bytes[13] == 0x10 && p.key.bytes[14] == 0x01 && p.key.bytes[4] == 0x02) {
            indexSegment = p.offset;
        }
    }
    ASSERT_NE(firstPicture, 0u);
    ASSERT_NE(indexSegment, 0u);

    struct Case {
        const char* name;
        std::function<bool(klv_test::Bytes&)> change;
    };
    const Case cases[] = {
        {"text", [](auto& f) { f.assign(400, 'a'); return true; }},
        {"empty", [](auto& f) { f.clear(); return true; }},
        {"cut in the header", [](auto& f) { f.resize(1000); return true; }},
        {"cut in the index", [&](auto& f) { f.resize(indexSegment + 40); return true; }},
        {"cut in the essence", [&](auto& f) { f.resize(firstPicture + 100); return true; }},
        {"flipped partition key", [](auto& f) { f[5] ^= 0xFF; return true; }},
        {"BER 0x89 at the first partition", [](auto& f) { f[16] = 0x89; return true; }},
        {"EUBC 0", [&](auto& f) { return PatchItem(f, 0x3F05, 4, {0, 0, 0, 0}, indexSegment) > 0; }},
        {"duration 2^40",
         [&](auto& f) { return PatchItem(f, 0x0202, 8, {0, 0, 1, 0, 0, 0, 0, 0}, 0, firstPicture) > 0; }},
        {"quantization bits 0", [&](auto& f) { return PatchItem(f, 0x3D01, 4, {0, 0, 0, 0}, 0, firstPicture) > 0; }},
        {"edit rate 0/0",
         [&](auto& f) { return PatchItem(f, 0x3001, 8, {0, 0, 0, 0, 0, 0, 0, 0}, 0, firstPicture) > 0; }},
        {"no index", [&](auto& f) {
             // The index segments become fill: same size, a key no one reads.
             size_t n = 0;
             for (const klv_test::Packet& p : klv_test::Walk(f)) {
                 if (p.key.bytes[4] == 0x02 && p.key.bytes[13] == 0x10 && p.key.bytes[14] == 0x01) {
                     const uint8_t fill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                               0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
                     std::copy(fill, fill + 16, f.begin() + p.offset);
                     ++n;
                 }
             }
             return n > 0;
         }},
    };
    for (const Case& c : cases) {
        klv_test::Bytes changed = bytes;
        ASSERT_TRUE(c.change(changed)) << c.name;
        const std::string path = Scratch() + "/bad.mxf";
        WriteBytes(path, changed);
        EXPECT_EQ(ParseFile(path), 6) << c.name;
    }
    EXPECT_EQ(ParseFile(Scratch() + "/missing.mxf"), 1);
}

TEST(TolvaneParse, RefusesOtherMakersMxf) {
    const char* const kinds[] = {
        "-c:v mpeg2video -b:v 5M -f mxf",
        "-c:v mpeg2video -s 720x608 -pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
        "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
        "-f mxf_d10",
        "-c:v dvvideo -s 720x576 -pix_fmt yuv420p -r 25 -f mxf",
        "-c:v dvvideo -s 720x576 -pix_fmt yuv420p -r 25 -f mxf_opatom",
    };
    int n = 0;
    for (const char* kind : kinds) {
        const std::string path = Scratch() + "/other" + std::to_string(n++) + ".mxf";
        RunOk("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 " + std::string(kind) +
              " " + Quote(path));
        EXPECT_EQ(ParseFile(path), 6) << kind;
    }
}

}  // namespace

namespace {

// Counts of the first five units stand for every later unit unless a sampled unit (every 70th
// from 70 on, and the last five) differs; then every unit's count is read from its element.
TEST(TolvaneParse, AudioCadenceIsReusedUntilASampledUnitDiffers) {
    struct Case {
        const char* name;
        MXFRational rate;
        int64_t patched;      // this unit carries 1500 samples
        bool detected;        // the cadence test sees it
    };
    const Case cases[] = {
        {"25p: no test, unit 7 takes unit 2's count", {25, 1}, 7, false},
        {"29.97p: unit 6 lies between the samples", {30000, 1001}, 6, false},
        {"29.97p: unit 9 is among the last five", {30000, 1001}, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.editRate = c.rate;
        spec.channels = 2;
        spec.frames = 12;
        const int64_t patched = c.patched;
        const MXFRational rate = c.rate;
        spec.samples = [patched, rate](int64_t unit) {
            return unit == patched ? 1500u : CadenceSamples(rate, unit);
        };
        const std::string path = Scratch() + "/cadence.mxf";
        WriteTolvaneClip(spec, path);
        Engine engine(path);
        ASSERT_EQ(engine->Parse(), 0);
        const std::vector<ProbePacket> probed = ProbePackets(path, "a");
        for (uint32_t k = 1; k <= 2; ++k) {
            const TrackInfo* audio = engine->GetTrack(k);
            uint64_t first = 0;
            for (int64_t j = 0; j < spec.frames; ++j) {
                const SAMPLEINFO& unit = *audio->SampleMap[size_t(j)];
                const uint64_t real = spec.samples(j);
                const uint64_t expected = c.detected || j < 5 ? real : spec.samples(j % 5);
                EXPECT_EQ(unit.SampleCount, expected) << k << " " << j;
                EXPECT_EQ(unit.FirstSample, first);
                first += unit.SampleCount;
                if (c.detected) {
                    // Read each: every unit's size is its packet's.
                    EXPECT_EQ(unit.Size, probed[size_t(j) * 2 + (k - 1)].size) << k << " " << j;
                }
            }
        }
        if (c.rate.numerator == 30000) {
            // 1602/1601 alternate at 30000/1001 and are reused for the unpatched units.
            EXPECT_EQ(engine->GetTrack(1)->SampleMap[8]->SampleCount, CadenceSamples(c.rate, 3));
        }
    }
}

}  // namespace

namespace {

// Asks for a frame until the decode thread has it; bounded by progress (the queues), not a clock.
uint8_t* WaitForFrame(CScMXFFileTrelkit* engine, uint64_t sample, uint64_t* size) {
    uint8_t* out = nullptr;
    for (;;) {
        const int32_t result = engine->GetDecodedBuffer(&out, size, 0, sample, 1);
        if (result == 0) return out;
        EXPECT_EQ(result, CScMXFFileTrelkit::kNotReady);
        if (result != CScMXFFileTrelkit::kNotReady) return nullptr;
        std::this_thread::yield();
    }
}

uint16_t Word(const uint8_t* bytes, size_t index) { return uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8); }

TEST(TolvaneFrames, DeliversNumberedFramesAtEachScaleAndBlackForCutFrames) {
    ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 3;
    const std::string path = Scratch() + "/frames.mxf";
    WriteTolvaneClip(spec, path);
    for (float scale : {1.0f, 0.5f}) {
        Engine engine(path, scale);
        ASSERT_EQ(engine->Parse(), 0);
        uint8_t* out = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 1, 1), CScMXFFileTrelkit::kNotReady);  // never asked
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 3, 1), CScMXFFileTrelkit::kNoSuchFrame);
        for (uint64_t j : {2u, 0u, 1u, 1u}) engine->Request_Push_Back(0, j, 1);
        for (uint64_t j = 0; j < 3; ++j) {
            out = WaitForFrame(engine.engine.get(), j, &size);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(size, scale == 1.0f ? 8355840u : 2088960u);
            // Cb of every even pixel holds the frame number, Y the sample column.
            EXPECT_EQ(Word(out, 0), j);
            EXPECT_EQ(Word(out, 2 * 8 + 1), scale == 1.0f ? 2 : 4);  // pixel 8: column 8 or 16
        }
        // Frame 1 was asked twice: one release keeps it, the second frees it.
        engine->ReleaseDecodeBuffer(0, 1);
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 1, 1), 0);
        engine->ReleaseDecodeBuffer(0, 1);
        engine->ReleaseDecodeBuffer(0, 1);
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 1, 1), CScMXFFileTrelkit::kNotReady);
        // A cancel leaves a handed-out buffer readable until its release.
        uint8_t* held = nullptr;
        ASSERT_EQ(engine->GetDecodedBuffer(&held, &size, 0, 2, 1), 0);
        engine->CancelPrefetchRange(0, 2, 1);
        EXPECT_EQ(engine->GetDecodedBuffer(&out, &size, 0, 2, 1), CScMXFFileTrelkit::kNotReady);
        EXPECT_EQ(Word(held, 0), 2u);
        engine->ReleaseDecodeBuffer(0, 2);
        engine->CancelAllPrefetchRange();
        EXPECT_TRUE(engine->m_ReadQueue.empty());
        EXPECT_TRUE(engine->m_DecodeQueue.empty());
    }
    // A file cut after the parse: the lost frame is black, the others still decode.
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    const FRAMEINFO* last = engine->GetTrack(0)->FrameMaps.GetFrame(2);
    ASSERT_EQ(truncate(path.c_str(), off_t(last->Offset + 100)), 0);
    for (uint64_t j : {0u, 2u}) engine->Request_Push_Back(0, j, 1);
    uint64_t size = 0;
    const uint8_t* good = WaitForFrame(engine.engine.get(), 0, &size);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(Word(good, 0), 0u);
    const uint8_t* black = WaitForFrame(engine.engine.get(), 2, &size);
    ASSERT_NE(black, nullptr);
    for (size_t w = 0; w < size / 2; w += 997)
        EXPECT_EQ(Word(black, w), w % 2 == 0 ? 512 : 64) << w;  // Cb/Cr 512, Y 64
}

}  // namespace

namespace {

// A provider copying frames while another thread cancels them and changes the scale: every copy
// comes from a live buffer of a whole frame (the sanitizers watch), and the engine ends clean.
TEST(TolvaneFrames, CopiesDuringCancelsStayValid) {
    ClipSpec spec;
    spec.frames = 6;
    const std::string path = Scratch() + "/cancels.mxf";
    WriteTolvaneClip(spec, path);
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        for (int round = 0; !done; ++round) {
            engine->CancelPrefetchRange(0, uint64_t(round % 6), 1);
            if (round % 7 == 0) engine->CancelAllPrefetchRange();
            if (round % 11 == 0) engine->SetWorkingScaleFactor(round % 2 ? 0.5f : 1.0f);
            std::this_thread::yield();
        }
    });
    std::vector<uint8_t> copy;
    uint64_t delivered = 0;
    for (int round = 0; round < 300; ++round) {
        const uint64_t j = uint64_t(round % 6);
        engine->Request_Push_Back(0, j, 1);
        uint8_t* out = nullptr;
        uint64_t size = 0;
        if (engine->GetDecodedBuffer(&out, &size, 0, j, 1) == 0) {
            copy.assign(out, out + size);
            ++delivered;
            engine->ReleaseDecodeBuffer(0, j);
        }
    }
    done = true;
    canceller.join();
    // Without cancels every asked frame arrives.
    engine->CancelAllPrefetchRange();
    engine->SetWorkingScaleFactor(1.0f);
    engine->Request_Push_Back(0, 4, 1);
    uint64_t size = 0;
    uint8_t* out = WaitForFrame(engine.engine.get(), 4, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Word(out, 0), 4u);
    engine->ReleaseDecodeBuffer(0, 4);
    (void)delivered;
}

}  // namespace
