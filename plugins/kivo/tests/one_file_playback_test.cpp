// Playing one-file clips through the sample provider: every delivered frame against ffmpeg's
// decode of the same file without loop filter (v210 for 10-bit 4:2:2, planar 4:2:0 with the
// chroma planes swapped for yv12), random and repeated requests, the cache bound, clean-up while
// decoding, two host threads, the own-mode queries against ffprobe, forwarding over a half-rate
// MP4 proxy through the host's QuickTime container, and bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "drusk/log_sink.h"
#include "frame/lornids.h"
#include "host/host_components.h"
#include "kivo_sample_decoder.h"
#include "kivo_sample_provider.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/peak_memory.h"

namespace {

using Vesk::Impl::KivoSampleProvider;
using namespace one_file_test;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kNotReady = 0x0AEA0065;
constexpr int32_t kFail = static_cast<int32_t>(0x80000008u);
constexpr int32_t kInvalid = static_cast<int32_t>(0x80000003u);
constexpr int32_t kWrongTrack = static_cast<int32_t>(0x8AEA008Cu);
// Only a guard against a hang: every wait below ends as soon as its frame comes.
constexpr auto kHangGuard = std::chrono::minutes(3);

struct Clip {
    std::string path;
    unsigned int frames = 0;
    bool v210 = false;
    std::vector<Bytes> reference;  // ffmpeg's frames in the provider's layout
    std::vector<unsigned int> stored;  // stored position of each displayed frame
    std::vector<bool> key;             // whether the frame stored there is an I picture
};

// ffmpeg's decode of the clip at `path` without loop filter into `out`: v210 or planar 4:2:0.
void DecodeReference(const std::string& path, bool v210, const std::string& out) {
    const std::string command = "ffmpeg -v error -y -skip_loop_filter all -i " + vesk_test::ShellQuote(path) +
                                " -map 0:v " + (v210 ? "-c:v v210" : "-pix_fmt yuv420p") + " -f rawvideo " +
                                vesk_test::ShellQuote(out);
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
}

// The frames of a decode in the provider's layout.
std::vector<Bytes> Reference(const std::string& out, bool v210, unsigned int width, unsigned int height) {
    const Bytes all = vesk_test::ReadFileBytes(out);
    const size_t frame = v210 ? static_cast<size_t>((2 * width + 47) / 48) * 64 * height : width * height * 3 / 2;
    std::vector<Bytes> frames;
    for (size_t at = 0; at + frame <= all.size(); at += frame) {
        Bytes f(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + frame));
        if (!v210) {
            // yv12: Y, then V, then U.
            const size_t y = width * height;
            const size_t c = y / 4;
            std::swap_ranges(f.begin() + static_cast<long>(y), f.begin() + static_cast<long>(y + c),
                             f.begin() + static_cast<long>(y + c));
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

ClipXmlSpec XmlFor(const ClipSpec& spec) {
    ClipXmlSpec xml;
    xml.duration = std::to_string(spec.frames);
    xml.editUnit = spec.rate == "25" ? "1/25" : "1001/30000";
    xml.channels = std::to_string(spec.channels);
    return xml;
}

// The program and the build tree's libraries it has loaded (the clip writer and the provider among
// them), by path, size and time: a rebuild of any of them makes new clips.
std::string BuildStamp() {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string tree = std::filesystem::path(program).parent_path().parent_path().string() + "/";
    std::set<std::string> files = {program};
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t at = line.find(tree);
        if (at != std::string::npos) files.insert(line.substr(at));
    }
    std::string stamp;
    for (const std::string& file : files) {
        std::error_code e;
        const auto size = std::filesystem::file_size(file, e);
        const auto time = std::filesystem::last_write_time(file, e).time_since_epoch().count();
        stamp += file + " " + std::to_string(size) + " " + std::to_string(time) + "\n";
    }
    return stamp;
}

std::string Recipe(const std::string& name, const ClipSpec& spec, unsigned int width, unsigned int height) {
    std::ostringstream text;
    text << name << '|' << spec.name << '|' << spec.size << '|' << spec.frames << '|' << spec.rate << '|'
         << spec.pixelFormat << '|' << spec.x264 << '|' << spec.standard << '|' << spec.channels << '|'
         << spec.samples << '|' << spec.bytesPerSample << '|' << spec.xml << '|' << width << 'x' << height;
    return text.str();
}

// The clip and ffmpeg's decode of it, made once for all processes of this build: under a name of
// the recipe's and the build's hash, in a folder that appears whole by a rename, so that a process
// finds either nothing (and makes its own) or the finished files.
Clip MakeClip(const std::string& name, ClipSpec spec, unsigned int width, unsigned int height) {
    spec.xml = ClipXml(XmlFor(spec));
    static const std::string stamp = BuildStamp();
    const char* root = std::getenv("VESK_TEST_TMP");
    const std::filesystem::path base =
        (root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path() / "vesk-tests") /
        "kivo-playback-clips";
    const std::filesystem::path cached =
        base / (name + "-" + std::to_string(std::hash<std::string>{}(Recipe(name, spec, width, height) + stamp)));
    Clip clip;
    clip.path = (cached / "clip.mxf").string();
    clip.frames = spec.frames;
    clip.v210 = spec.pixelFormat != "yuv420p";
    const std::string decode = (cached / "decode.raw").string();
    const Essence essence = Encode(spec);
    for (unsigned int f = 0; f < essence.frames.size(); ++f) {
        clip.stored.push_back(static_cast<unsigned int>(static_cast<int>(f) + essence.frames[f].temporalOffset));
        clip.key.push_back(essence.frames[f].flags == 0xC4);
    }
    if (!std::filesystem::exists(decode)) {
        const std::filesystem::path made = mxf_test::ProcessFolder("kivo-playback-" + name);
        const std::string madeClip = (made / "clip.mxf").string();
        EXPECT_EQ(WriteClip(madeClip, spec, essence), 0);
        DecodeReference(madeClip, clip.v210, (made / "decode.raw").string());
        std::error_code ignored;
        if (!::testing::Test::HasFailure()) {
            std::filesystem::create_directories(base);
            // Another process may have finished the same clip first; either copy serves.
            std::filesystem::rename(made, cached, ignored);
            // Within a build tree's own folder, the same clip of an earlier build is no longer wanted.
            if (root && *root) {
                for (const auto& entry : std::filesystem::directory_iterator(base, ignored)) {
                    const std::string other = entry.path().filename().string();
                    if (other.rfind(name + "-", 0) == 0 && entry.path() != cached) {
                        std::filesystem::remove_all(entry.path(), ignored);
                    }
                }
            }
        }
        std::filesystem::remove_all(made, ignored);
    }
    clip.reference = Reference(decode, clip.v210, width, height);
    EXPECT_EQ(clip.reference.size(), spec.frames);
    return clip;
}

// The clips, made once per process: eight 1080i 10-bit 4:2:2 frames with four channels (those of
// the loading tests), 120 frames 4:2:0 at 29.97 with two.
const Clip& Interlaced() {
    static const Clip clip = MakeClip("i422", Interlaced1080(8, 4, ""), 1920, 1080);
    return clip;
}
const Clip& Progressive() {
    static const Clip clip = MakeClip("p420", Progressive420(120, 2, ""), 320, 176);
    return clip;
}
// Eight 1080-line 4:2:0 frames at 25 without B pictures, in groups of four: the second key frame
// stands inside a group of three stored pictures, so one-picture runs start both at a group's
// start and within one, and cross into the next group.
const Clip& Progressive1080WithoutB() {
    static const Clip clip = [] {
        ClipSpec spec = Progressive420(8, 2, "");
        spec.name = "p1080";
        spec.size = "1920x1080";
        spec.rate = "25";
        spec.standard = k25p;
        spec.samples = 1920LL * spec.frames;
        spec.x264 = "--keyint 4 --min-keyint 4 --no-scenecut --bframes 0";
        return MakeClip("p1080", spec, 1920, 1080);
    }();
    return clip;
}

// Records holding any of `texts`.
int Records(const drusk::LogCapture& log, std::initializer_list<const char*> texts) {
    int count = 0;
    for (const drusk::LogRecord& record : log.Records()) {
        count += std::any_of(texts.begin(), texts.end(),
                             [&](const char* text) { return record.text.find(text) != std::string::npos; });
    }
    return count;
}

// The layout of the clip at `path`.
Vesk::Impl::KivoOp1BLayout Layout(const std::string& path) {
    lorn::Host host;
    Vesk::Impl::KivoOp1BLayout layout;
    EXPECT_EQ(layout.LoadMXF(host.Factory(), VeskString(path.c_str())), 0);
    return layout;
}

class Playback : public ::testing::Test {
protected:
    LornPtr<KivoSampleProvider> Open(const std::string& path, uint64_t flags = 0, bool setup = true) {
        LornPtr<Vesk::ISampleProvider2> face;
        EXPECT_EQ(KivoSampleProvider::LornCreate(m_Host.Unknown(), nullptr, IID_ISampleProvider2, face.OutArg()), 0);
        LornPtr<KivoSampleProvider> provider;
        provider = dynamic_cast<KivoSampleProvider*>(face.get());
        EXPECT_EQ(provider->SetFilePath(VeskString(path.c_str()), nullptr), 0);
        if (setup) {
            EXPECT_EQ(provider->SetupWithFlags(0, flags), 0);
        }
        return provider;
    }

    LornPtr<Vesk::IAVBuffer> Buffer(uint64_t frame) {
        LornPtr<Vesk::IAVBuffer> buffer;
        EXPECT_EQ(m_Host.Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg()), 0);
        buffer->SetSampleRange(0, frame, 1);
        return buffer;
    }

    static Bytes Data(Vesk::IAVBuffer* buffer) {
        LornPtr<ILornBuffer> memory;
        buffer->GetMemory(&memory);
        void* data = nullptr;
        uint64_t size = 0;
        uint32_t state = 0;
        memory->GetData(&data);
        memory->GetState(&state, nullptr, &size, nullptr);
        EXPECT_EQ(state, kLornBufferFilled);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        return bytes ? Bytes(bytes, bytes + size) : Bytes();
    }

    // One delivery without a request: 0 and the frame, or the answer.
    int32_t Provide(KivoSampleProvider* provider, uint64_t frame, Bytes* out = nullptr) {
        LornPtr<Vesk::IAVBuffer> buffer = Buffer(frame);
        const int32_t result = provider->ProvideSampleRange(buffer.get(), 0);
        if (result == 0 && out != nullptr) {
            *out = Data(buffer.get());
        }
        return result;
    }

    // Requests the frame and waits for it; the last answer.
    int32_t Request(KivoSampleProvider* provider, uint64_t frame, Bytes* out = nullptr) {
        EXPECT_EQ(provider->PrefetchSampleRange(0, frame, 1, 0), 0);
        const auto until = std::chrono::steady_clock::now() + kHangGuard;
        int32_t result = kNotReady;
        while ((result = Provide(provider, frame, out)) == kNotReady && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result;
    }

    lorn::Host m_Host;
};

// Every frame, asked for in order, equals ffmpeg's.
TEST_F(Playback, EveryFrameEqualsFfmpegWithoutLoopFilter) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    // v210 rows of 5,120 bytes; yv12 planes of 1.5 bytes a pixel.
    const std::map<const Clip*, uint64_t> sizes = {
        {&Interlaced(), 5120u * 1080u}, {&Progressive(), 320u * 176u * 3u / 2u},
        {&Progressive1080WithoutB(), 1920u * 1080u * 3u / 2u}};
    for (const auto& [clip, size] : sizes) {
        SCOPED_TRACE(clip->path);
        ASSERT_EQ(clip->reference.size(), clip->frames);
        LornPtr<KivoSampleProvider> provider = Open(clip->path);
        EXPECT_EQ(provider->Reader().FrameSize(), size);
        ASSERT_NE(provider->Reader().Decoder(), nullptr);
        EXPECT_EQ(provider->Reader().Decoder()->OutputFourCC(),
                  clip->v210 ? uint32_t{AVCU_FOURCC_V210} : uint32_t{AVCU_FOURCC_YV12});
        for (unsigned int f = 0; f < clip->frames; ++f) {
            Bytes frame;
            ASSERT_EQ(Request(provider.get(), f, &frame), 0) << f;
            EXPECT_TRUE(frame == clip->reference[f]) << "frame " << f;
        }
        EXPECT_EQ(provider->Cleanup(0), 0);
    }
}

// GOP starts, B pictures and the last frame asked out of order equal the sequential frames; a
// repeated request comes from the cache; a frame never asked for is not ready.
TEST_F(Playback, RandomRequestsAndTheCache) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& clip = Progressive();
    ASSERT_EQ(clip.reference.size(), clip.frames);
    LornPtr<KivoSampleProvider> provider = Open(clip.path);
    EXPECT_EQ(Provide(provider.get(), 30), kNotReady);
    for (uint64_t f : {60u, 13u, 119u, 5u, 84u, 61u, 0u, 118u}) {
        Bytes frame;
        ASSERT_EQ(Request(provider.get(), f, &frame), 0) << f;
        EXPECT_TRUE(frame == clip.reference[f]) << "frame " << f;
    }
    // The group of frame 13 was decoded whole; asking again decodes nothing new.
    drusk::LogCapture log;
    Bytes again;
    EXPECT_EQ(provider->PrefetchSampleRange(0, 13, 1, 0), 0);
    EXPECT_EQ(Provide(provider.get(), 13, &again), 0);
    EXPECT_TRUE(again == clip.reference[13]);
    for (const drusk::LogRecord& record : log.Records()) {
        EXPECT_EQ(record.text.find("cached frame"), std::string::npos) << record.text;
        EXPECT_EQ(record.text.find("RequestSample ("), std::string::npos) << record.text;
    }
    EXPECT_EQ(Provide(provider.get(), 30), kNotReady);
}

// After each delivery at most 60 frames stay, the least recently used going first.
TEST_F(Playback, CacheKeepsSixtyLeastRecentlyUsedFirst) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& clip = Progressive();
    LornPtr<KivoSampleProvider> provider = Open(clip.path);
    for (uint64_t f = 0; f < 36; ++f) {
        ASSERT_EQ(Request(provider.get(), f), 0) << f;
    }
    // Frame 0 is asked for again: its time is renewed.
    ASSERT_EQ(Request(provider.get(), 0), 0);
    for (uint64_t f = 36; f < 72; ++f) {
        ASSERT_EQ(Request(provider.get(), f), 0) << f;
        // Trimmed at each delivery; the decoder may have added its group's later frames since.
        EXPECT_LE(provider->Reader().CacheSize(), 60u + 11u) << f;
    }
    // Frame 71 ends its group: the decoder is idle; one more delivery trims to 60.
    ASSERT_EQ(Provide(provider.get(), 71), 0);
    EXPECT_EQ(provider->Reader().CacheSize(), 60u);
    EXPECT_EQ(Provide(provider.get(), 0), 0);
    for (uint64_t f = 1; f <= 12; ++f) {
        EXPECT_EQ(Provide(provider.get(), f), kNotReady) << f;
    }
    for (uint64_t f = 13; f < 72; ++f) {
        EXPECT_EQ(Provide(provider.get(), f), 0) << f;
    }
}

// Cleanup while the decoder works joins both threads; the provider can be set up again.
TEST_F(Playback, CleanupWhileDecodingJoinsBothThreads) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& clip = Interlaced();
    LornPtr<KivoSampleProvider> provider = Open(clip.path);
    EXPECT_EQ(provider->PrefetchSampleRange(0, 6, 1, 0), 0);
    auto done = std::async(std::launch::async, [&] { return provider->Cleanup(0); });
    ASSERT_EQ(done.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(done.get(), 0);
    EXPECT_EQ(Provide(provider.get(), 6), kNotReady);
    EXPECT_EQ(provider->Setup(0), 0);
    Bytes frame;
    ASSERT_EQ(Request(provider.get(), 6, &frame), 0);
    EXPECT_TRUE(frame == clip.reference[6]);
}

// 1,000 random requests from two host threads, each frame equal to ffmpeg's.
TEST_F(Playback, TwoHostThreadsThousandRandomRequests) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& clip = Progressive();
    ASSERT_EQ(clip.reference.size(), clip.frames);
    LornPtr<KivoSampleProvider> provider = Open(clip.path);
    std::atomic<int> wrong{0};
    std::atomic<int> missing{0};
    auto play = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int n = 0; n < 500; ++n) {
            const uint64_t f = random() % clip.frames;
            Bytes frame;
            if (Request(provider.get(), f, &frame) != 0) {
                ++missing;
            } else if (frame != clip.reference[f]) {
                ++wrong;
            }
        }
    };
    std::thread other(play, 7);
    play(11);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(provider->Cleanup(0), 0);
}

// Records whose text ends with `text`.
int RecordsEndingWith(const drusk::LogCapture& log, const std::string& text) {
    int count = 0;
    for (const drusk::LogRecord& record : log.Records()) {
        count += record.text.size() >= text.size() && record.text.compare(record.text.size() - text.size(),
                                                                           text.size(), text) == 0;
    }
    return count;
}

// The frames a batch of set-up flags 2 can reach. Its run goes from the key frame to the end of
// the group of three stored pictures that holds the frame (or the clip's end), and the decoder
// drops as many pictures as the frame lies after the key frame: every picture shown before the
// frame since then must be in the run. That holds for every frame where each anchor stands on a
// stored position divisible by three followed by the B pictures shown before it, and for streams
// without B pictures; in x264's groups that open with the I picture and carry two B pictures, the
// P pictures lie past it.
std::vector<uint64_t> ReachableInOnePictureBatches(const Clip& clip) {
    std::vector<uint64_t> frames;
    for (unsigned int b = 0; b < clip.frames; ++b) {
        const unsigned int s = clip.stored[b];
        unsigned int k = s;
        while (k > 0 && !clip.key[k]) {
            --k;
        }
        const unsigned int end = std::min(3 * (s / 3 + 1), clip.frames);
        bool reached = true;
        for (unsigned int d = k; d <= b; ++d) {
            reached = reached && clip.stored[d] < end;
        }
        if (reached) {
            frames.push_back(b);
        }
    }
    return frames;
}

std::vector<uint64_t> Shuffled(std::vector<uint64_t> frames, unsigned int seed) {
    std::mt19937 random(seed);
    std::shuffle(frames.begin(), frames.end(), random);
    return frames;
}

// Set-up flags 2: each request is one batch, decoded from a reset decoder that drops the pictures
// before the asked one and stops at it; a repeated request comes from the cache.
TEST_F(Playback, OnePicturePerBatch) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Clip* clip : {&Progressive1080WithoutB(), &Interlaced()}) {
        SCOPED_TRACE(clip->path);
        ASSERT_EQ(clip->reference.size(), clip->frames);
        const std::vector<uint64_t> reachable = ReachableInOnePictureBatches(*clip);
        if (clip == &Interlaced()) {
            EXPECT_EQ(reachable, (std::vector<uint64_t>{0, 1, 2, 4, 5, 6}));
        } else {
            EXPECT_EQ(reachable.size(), clip->frames);
        }
        LornPtr<KivoSampleProvider> provider = Open(clip->path, 2);
        for (uint64_t f : Shuffled(reachable, 5)) {
            drusk::LogCapture log;
            Bytes frame;
            ASSERT_EQ(Request(provider.get(), f, &frame), 0) << f;
            EXPECT_TRUE(frame == clip->reference[f]) << "frame " << f;
            EXPECT_EQ(Records(log, {"cached frame"}), 1) << f;
            EXPECT_EQ(Records(log, {"resetting decoder"}), 1) << f;
        }
        drusk::LogCapture log;
        Bytes again;
        EXPECT_EQ(provider->PrefetchSampleRange(0, reachable[1], 1, 0), 0);
        EXPECT_EQ(Provide(provider.get(), reachable[1], &again), 0);
        EXPECT_TRUE(again == clip->reference[reachable[1]]);
        EXPECT_EQ(Records(log, {"RequestSample (", "cached frame"}), 0);
        EXPECT_EQ(provider->Cleanup(0), 0);
    }
}

// Set-up flags 1: a host asking ahead queues batches that continue each other, and the decoder
// keeps its stream across them (a batch's data stays with it until its pictures are out): every
// frame is decoded once and equals ffmpeg's. Jumps restart the stream at the asked frame.
TEST_F(Playback, ContinuingBatchesKeepTheStream) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Clip* clip : {&Interlaced(), &Progressive1080WithoutB(), &Progressive()}) {
        SCOPED_TRACE(clip->path);
        ASSERT_EQ(clip->reference.size(), clip->frames);
        const unsigned int ahead = std::min(clip->frames, 48u);  // all stay in the cache
        {
            LornPtr<KivoSampleProvider> provider = Open(clip->path, 1);
            drusk::LogCapture log;
            for (uint64_t f = 0; f < ahead; ++f) {
                EXPECT_EQ(provider->PrefetchSampleRange(0, f, 1, 0), 0);
            }
            for (uint64_t f = 0; f < ahead; ++f) {
                Bytes frame;
                ASSERT_EQ(Request(provider.get(), f, &frame), 0) << f;
                EXPECT_TRUE(frame == clip->reference[f]) << "frame " << f;
            }
            for (uint64_t f = 0; f < ahead; ++f) {
                EXPECT_EQ(RecordsEndingWith(log, "cached frame " + std::to_string(f)), 1) << f;
            }
            EXPECT_EQ(Records(log, {"Decode dropped", "unknown interruption"}), 0);
            EXPECT_EQ(provider->Cleanup(0), 0);
        }
        LornPtr<KivoSampleProvider> provider = Open(clip->path, 1);
        std::vector<uint64_t> jumps;
        for (unsigned int f = 0; f < clip->frames; f += clip->frames > 12 ? 7 : 1) {
            jumps.push_back(f);
        }
        for (uint64_t f : Shuffled(jumps, 3)) {
            Bytes frame;
            ASSERT_EQ(Request(provider.get(), f, &frame), 0) << f;
            EXPECT_TRUE(frame == clip->reference[f]) << "frame " << f;
        }
        EXPECT_EQ(provider->Cleanup(0), 0);
    }
}

struct AudioPacket {
    int stream = 0;
    int64_t pts = 0;
    uint64_t pos = 0;
    uint64_t size = 0;
};

std::vector<AudioPacket> AudioPackets(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -show_packets -show_entries packet=stream_index,pts,pos,size "
                                    "-of csv=p=0 " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<AudioPacket> packets;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        AudioPacket p;
        unsigned long long pos = 0;
        unsigned long long size = 0;
        long long pts = 0;
        if (std::sscanf(line.c_str(), "%d,%lld,%llu,%llu", &p.stream, &pts, &size, &pos) == 4 && p.stream >= 2) {
            p.pts = pts;
            p.pos = pos;
            p.size = size;
            packets.push_back(p);
        }
    }
    return packets;
}

// The own-mode answers: fixed ones, the loaded counts, audio positions where ffprobe finds the
// packets, offsets past 4 GiB in full, and no answer where the clip has none.
TEST_F(Playback, OwnModeQueries) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffprobe");
    const Clip& clip = Progressive();
    LornPtr<KivoSampleProvider> provider = Open(clip.path, 0, false);
    KivoSampleProvider* p = provider.get();
    uint64_t value = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(p->GetSamplePosition(1, 0, &value), 0);  // loads the clip
    EXPECT_EQ(p->GetNumberOfTracks(), 0u);
    EXPECT_EQ(p->GetNumberOfSamples(0, &value), 0);
    EXPECT_EQ(value, 120u);
    EXPECT_EQ(p->GetNumberOfSamples(1, &value), kInvalid);
    EXPECT_EQ(p->GetNumberOfSamples(0, nullptr), kInvalid);
    EXPECT_EQ(p->GetWorkingImageSize(0, &width, &height), 0);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 540u);
    EXPECT_EQ(p->GetWorkingImageSize(1, &width, &height), kWrongTrack);
    EXPECT_EQ(p->SetWorkingImageQuality(1, 0), kWrongTrack);
    EXPECT_EQ(p->SetWorkingImageFormat(0, 1), static_cast<int32_t>(0x8000000Cu));
    EXPECT_EQ(p->GetSampleStride(0, &value), static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(p->GetSamplePosition(0, 0, &value), kFail);
    EXPECT_EQ(p->GetSampleTemporalOffset(0, 0, &value), kFail);
    EXPECT_EQ(p->PrefetchSampleRange(1, 0, 1, 0), 0);
    uint32_t channels = 0;
    EXPECT_EQ(p->GetNumberOfChannels(0, &channels), 0);
    EXPECT_EQ(channels, 1u);
    Vesk::IUncompressedAudioProvider::_AudioSampleFormat format{};
    uint16_t a = 0;
    uint16_t b = 0;
    EXPECT_EQ(p->GetAudioFormat(1, 0, &format, &a, &b), kFail);
    EXPECT_EQ(format, Vesk::IUncompressedAudioProvider::kAudioSampleFormat_A2CB);
    EXPECT_EQ(a, 24u);
    EXPECT_EQ(b, 24u);
    EXPECT_EQ(p->GetNumberOfEncodedUnits(0, &value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(p->GetEncodedUnitContainingSample(0, 119, &value), 0);
    EXPECT_EQ(value, 119u / static_cast<uint64_t>(p->Layout().videoList[0].index->GetDuration()));

    // Each sound packet ffprobe lists starts where the provider places its first sample; the
    // samples of a partition lie one after the other.
    uint64_t bytesPerSample = 0;
    ASSERT_EQ(p->GetSampleSize(1, 0, &bytesPerSample), 0);
    EXPECT_EQ(bytesPerSample, 3u);
    const std::vector<AudioPacket> packets = AudioPackets(clip.path);
    ASSERT_FALSE(packets.empty());
    for (const AudioPacket& packet : packets) {
        const uint32_t track = static_cast<uint32_t>(packet.stream - 1);
        uint64_t position = 0;
        ASSERT_EQ(p->GetSamplePosition(track, static_cast<uint64_t>(packet.pts), &position), 0) << packet.pts;
        EXPECT_EQ(position, packet.pos) << "track " << track << " sample " << packet.pts;
        const uint64_t last = static_cast<uint64_t>(packet.pts) + packet.size / 3 - 1;
        ASSERT_EQ(p->GetSamplePosition(track, last, &position), 0);
        EXPECT_EQ(position, packet.pos + packet.size - 3);
        uint64_t contiguous = 0;
        ASSERT_EQ(p->GetNumberOfContiguousSamples(track, static_cast<uint64_t>(packet.pts), &contiguous), 0);
        EXPECT_EQ(contiguous, packet.size / 3);
        ASSERT_EQ(p->GetNumberOfContiguousBytes(track, static_cast<uint64_t>(packet.pts), &contiguous), 0);
        EXPECT_EQ(contiguous, packet.size);
    }

    // Entries placed past 4 GiB are answered in full.
    constexpr uint64_t kFar = 5ull << 30;
    p->Layout().videoList[1].dataOffset += kFar;
    p->Layout().audioList[1].dataOffset += kFar;
    const uint64_t second = p->Layout().videoList[1].dataOffset;
    EXPECT_EQ(p->GetEncodedUnitPosition(0, 1, &value), 0);
    EXPECT_EQ(value, second);
    EXPECT_EQ(p->GetEncodedUnitPosition(0, 2, &value), kInvalid);
    ASSERT_EQ(p->GetSamplePosition(2, 5, &value), 0);  // the second track's first partition
    EXPECT_EQ(value, p->Layout().audioList[1].dataOffset + 15);
    EXPECT_GT(value, kFar);
    // Past the list, and a sound track the clip does not have.
    EXPECT_EQ(p->GetSamplePosition(1, 1ull << 40, &value), kFail);
    EXPECT_EQ(p->GetSamplePosition(9, 0, &value), kFail);
}

// Where the file is no clip, or its sound has no duration, the queries have no answer.
TEST_F(Playback, QueriesWithoutAnswers) {
    VESK_REQUIRE_TOOL("x264");
    const std::string junk = mxf_test::ProcessFolder("kivo-playback") + "/junk.mxf";
    vesk_test::WriteFileBytes(junk, Bytes(40000, 0x11));
    LornPtr<KivoSampleProvider> provider = Open(junk, 0, false);
    KivoSampleProvider* p = provider.get();
    uint64_t value = 0;
    EXPECT_EQ(p->GetSamplePosition(1, 0, &value), kFail);
    EXPECT_EQ(p->GetSampleSize(1, 0, &value), kFail);
    EXPECT_EQ(p->GetNumberOfContiguousSamples(1, 0, &value), kFail);
    EXPECT_EQ(p->GetNumberOfContiguousBytes(1, 0, &value), kFail);
    EXPECT_EQ(p->GetEncodedUnitContainingSample(0, 0, &value), kFail);
    EXPECT_EQ(p->GetEncodedUnitSizeInSamples(0, 0, &value), kInvalid);
    EXPECT_LT(p->Setup(0), 0);
    EXPECT_EQ(Provide(p, 0), kNotReady);

    LornPtr<KivoSampleProvider> clip = Open(Progressive().path, 0, false);
    ASSERT_EQ(clip->GetSamplePosition(1, 0, &value), 0);
    clip->Layout().audioList[0].index = std::make_unique<CIndexCommon>(1, 0, 0, true);  // duration 0
    EXPECT_EQ(clip->GetSamplePosition(1, 0, &value), kFail);
    EXPECT_EQ(clip->GetNumberOfContiguousSamples(1, 0, &value), kFail);
}

// A half-rate 29.97p proxy through the host's QuickTime container: counts doubled, frame 7 is the
// proxy's frame 3 as ffmpeg decodes it, and the buffer's range is given back.
TEST_F(Playback, ForwardingOverAHalfRateProxy) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ASSERT_TRUE(vesk_host::RegisterHostComponents());
    const std::string folder = mxf_test::ProcessFolder("kivo-playback");
    const std::string proxy = folder + "/proxy.mp4";
    const auto made = vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30000/1001 "
                                     "-frames:v 10 -c:v libx264 -pix_fmt yuv420p " + vesk_test::ShellQuote(proxy) +
                                     " && ffmpeg -v error -y -i " + vesk_test::ShellQuote(proxy) +
                                     " -vf 'select=eq(n\\,3)' -frames:v 1 -f rawvideo -pix_fmt yuv420p " +
                                     vesk_test::ShellQuote(folder + "/proxy3.yuv"));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const Bytes third = vesk_test::ReadFileBytes(folder + "/proxy3.yuv");

    LornPtr<Vesk::IMediaContainer> container;
    ASSERT_EQ(m_Host.Factory()->CreateInstance(CompID_qtMSPGuid, nullptr, IID_IMediaContainer, container.OutArg()), 0);
    VeskString path(proxy.c_str());
    ASSERT_EQ(container->SetFilePath(path.InArg()), 0);
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container->GetSampleMapping(&mapping), 0);

    LornPtr<KivoSampleProvider> provider = Open(proxy, 0, false);
    ASSERT_EQ(provider->SetFilePath(VeskString(proxy.c_str()), mapping.get()), 0);
    provider->SetFrameDoubling(true);
    uint64_t inner = 0;
    uint64_t doubled = 0;
    ASSERT_EQ(mapping->GetNumberOfSamples(0, &inner), 0);
    EXPECT_EQ(inner, 10u);
    ASSERT_EQ(provider->GetNumberOfSamples(0, &doubled), 0);
    EXPECT_EQ(doubled, 20u);
    // The container has no encoded units: its answer comes back unchanged.
    const int32_t units = mapping->GetNumberOfEncodedUnits(0, &inner);
    EXPECT_EQ(provider->GetNumberOfEncodedUnits(0, &doubled), units);
    if (units == 0) {
        EXPECT_EQ(doubled, 2 * inner);
    }
    uint64_t position = 0;
    ASSERT_EQ(mapping->GetSamplePosition(0, 3, &inner), 0);
    ASSERT_EQ(provider->GetSamplePosition(0, 7, &position), 0);
    EXPECT_EQ(position, inner);
    ASSERT_EQ(mapping->GetSampleSize(0, 3, &inner), 0);
    ASSERT_EQ(provider->GetSampleSize(0, 7, &position), 0);
    EXPECT_EQ(position, inner);

    ASSERT_EQ(provider->Setup(0), 0);
    ASSERT_EQ(provider->PrefetchSampleRange(0, 7, 1, 0), 0);
    LornPtr<Vesk::IAVBuffer> buffer = Buffer(7);
    ASSERT_EQ(provider->ProvideSampleRange(buffer.get(), 0), 0);
    EXPECT_TRUE(Data(buffer.get()) == third);
    uint32_t track = 9;
    uint64_t first = 0;
    uint64_t count = 0;
    ASSERT_EQ(buffer->GetSampleRange(&track, &first, &count), 0);
    EXPECT_EQ(track, 0u);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(provider->Cleanup(0), 0);
}

// Bad input: a group longer than a run, a file removed while it plays, a stream the decoder
// refuses. Nothing overflows or spins; the frames that cannot come fail at once (no host waits
// for them), the rest are served.
TEST_F(Playback, GroupLongerThanARun) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    ClipSpec spec = Progressive420(80, 2, "");
    spec.name = "long-group";
    spec.x264 = "--keyint 80 --min-keyint 80 --no-scenecut --bframes 2 --b-pyramid none --b-adapt 0";
    const Clip clip = MakeClip("long-group", spec, 320, 176);
    ASSERT_EQ(clip.reference.size(), 80u);
    LornPtr<KivoSampleProvider> provider = Open(clip.path);
    drusk::LogCapture log;
    EXPECT_EQ(provider->PrefetchSampleRange(0, 70, 1, 0), 0);
    EXPECT_EQ(Provide(provider.get(), 70), kFail);
    EXPECT_EQ(Records(log, {"out of reach"}), 1);
    Bytes frame;
    ASSERT_EQ(Request(provider.get(), 10, &frame), 0);
    EXPECT_TRUE(frame == clip.reference[10]);
    ASSERT_EQ(Request(provider.get(), 40, &frame), 0);
    EXPECT_TRUE(frame == clip.reference[40]);
}

TEST_F(Playback, FileRemovedWhilePlaying) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& source = Progressive();
    const std::string path = mxf_test::ProcessFolder("kivo-playback") + "/removed.mxf";
    vesk_test::WriteFileBytes(path, vesk_test::ReadFileBytes(source.path));
    LornPtr<KivoSampleProvider> provider = Open(path);
    Bytes frame;
    ASSERT_EQ(Request(provider.get(), 3, &frame), 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(provider->PrefetchSampleRange(0, 100, 1, 0), 0);
    EXPECT_EQ(Provide(provider.get(), 100), kFail);
    ASSERT_EQ(Request(provider.get(), 5, &frame), 0);
    EXPECT_TRUE(frame == source.reference[5]);
    EXPECT_EQ(provider->Cleanup(0), 0);
}

// The file the reader holds is cut short while Vardo still finds a whole one under its name: the
// group that cannot be read is dropped once, and the requests behind it are served.
TEST_F(Playback, FileCutShortUnderTheReader) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& source = Progressive();
    const std::string path = mxf_test::ProcessFolder("kivo-playback") + "/cut.mxf";
    const Bytes whole = vesk_test::ReadFileBytes(source.path);
    vesk_test::WriteFileBytes(path, whole);
    LornPtr<KivoSampleProvider> provider = Open(path);
    Bytes frame;
    ASSERT_EQ(Request(provider.get(), 3, &frame), 0);
    ASSERT_EQ(::rename(path.c_str(), (path + ".held").c_str()), 0);
    ASSERT_EQ(::truncate((path + ".held").c_str(), static_cast<off_t>(Layout(path + ".held").videoList.at(1).dataOffset)), 0);
    vesk_test::WriteFileBytes(path, whole);
    drusk::LogCapture log;
    EXPECT_EQ(provider->PrefetchSampleRange(0, 100, 1, 0), 0);
    // Requests are read in order: once frame 40 (inside the held part) is served, 100 is settled.
    ASSERT_EQ(Request(provider.get(), 40, &frame), 0);
    EXPECT_TRUE(frame == source.reference[40]);
    EXPECT_EQ(Provide(provider.get(), 100), kFail);
    EXPECT_EQ(Records(log, {"Read unknown interruption"}), 1);
    EXPECT_EQ(provider->Cleanup(0), 0);
}

TEST_F(Playback, RefusedStreamIsDroppedOnce) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    ClipSpec spec = Progressive420(24, 2, "");
    spec.name = "weighted";
    spec.x264 = "--keyint 12 --min-keyint 12 --no-scenecut --bframes 0 --weightp 2";
    spec.xml = ClipXml(XmlFor(spec));
    const std::string path = mxf_test::ProcessFolder("kivo-playback") + "/weighted.mxf";
    ASSERT_EQ(WriteClip(path, spec, Encode(spec)), 0);
    LornPtr<KivoSampleProvider> provider = Open(path);
    drusk::LogCapture log;
    auto dropped = [&] { return Records(log, {"Decode dropped"}); };
    for (uint64_t f : {5u, 17u}) {
        const int before = dropped();
        EXPECT_EQ(provider->PrefetchSampleRange(0, f, 1, 0), 0);
        const auto until = std::chrono::steady_clock::now() + kHangGuard;
        while (dropped() == before && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(dropped(), before + 1) << f;
        EXPECT_EQ(Provide(provider.get(), f), kFail) << f;
    }
    EXPECT_EQ(provider->Cleanup(0), 0);
    // The decoder and Vardo's reader are free for the next clip.
    LornPtr<KivoSampleProvider> good = Open(Progressive().path);
    Bytes frame;
    ASSERT_EQ(Request(good.get(), 40, &frame), 0);
    EXPECT_TRUE(frame == Progressive().reference[40]);
}

// A copy of the 4:2:0 clip with `patch` applied to its bytes, given the layout of the original.
std::string Patched(const std::string& name,
                    const std::function<void(Bytes&, const Vesk::Impl::KivoOp1BLayout&)>& patch) {
    lorn::Host host;
    Vesk::Impl::KivoOp1BLayout layout;
    EXPECT_EQ(layout.LoadMXF(host.Factory(), VeskString(Progressive().path.c_str())), 0);
    Bytes bytes = vesk_test::ReadFileBytes(Progressive().path);
    patch(bytes, layout);
    const std::string path = mxf_test::ProcessFolder("kivo-playback") + "/" + name + ".mxf";
    vesk_test::WriteFileBytes(path, bytes);
    return path;
}

void PutBigEndian(Bytes& bytes, uint64_t at, uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i, value >>= 8) {
        bytes.at(at + static_cast<uint64_t>(i)) = static_cast<uint8_t>(value);
    }
}

uint64_t BigEndian(const Bytes& bytes, uint64_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = value << 8 | bytes.at(at + static_cast<uint64_t>(i));
    }
    return value;
}

// The random index pack's entries of `bytes` (body SID, offset) and where the first one stands.
std::vector<std::pair<uint32_t, uint64_t>> RandomIndex(const Bytes& bytes, uint64_t& at) {
    const uint64_t length = BigEndian(bytes, bytes.size() - 4, 4);
    at = bytes.size() - length + 20;
    std::vector<std::pair<uint32_t, uint64_t>> entries;
    for (uint64_t e = at; e + 12 <= bytes.size() - 4; e += 12) {
        entries.emplace_back(static_cast<uint32_t>(BigEndian(bytes, e, 4)), BigEndian(bytes, e + 4, 8));
    }
    return entries;
}

// A clip whose first access unit cannot be had is refused at set-up with a record naming the file
// and the cause, before anything is allocated for the unit: lengths past the partition, an empty
// unit, one without parameter sets, an index placing the first partition's end 1 TiB on, and files
// cut after they were loaded (the loaded index then promises more than the file holds), one of
// them with a partition of 17 MiB whose unit claims the largest length a 4-byte BER length gives
// (16 MiB - 1).
TEST_F(Playback, UnreadableFirstAccessUnit) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    using OneFile = Vesk::Impl::KivoOp1BLayout;
    auto lead = [](const OneFile& layout) { return 20 + layout.partitionPackLength + 20; };
    // Where the first access unit's BER length stands.
    auto ber = [&](const OneFile& layout) { return layout.videoList.at(0).dataOffset + lead(layout) - 3; };
    constexpr uint64_t kPadding = 17u << 20;
    struct Case {
        const char* name;
        std::function<void(Bytes&, const OneFile&)> patch;
        // Where the file is cut after it was loaded, from the first access unit's value on.
        std::optional<int64_t> cutPastValue;
        int32_t result;
        // With "{n}" for the length written, "{v}" where the value starts, "{s}" the file's size.
        std::string cause;
    };
    const Case cases[] = {
        {"one-past-partition",
         [&](Bytes& bytes, const OneFile& layout) {
             PutBigEndian(bytes, ber(layout), layout.videoList.at(0).dataSize - lead(layout) + 1, 3);
         },
         {}, static_cast<int32_t>(0x8000FFFFu), "its first access unit claims {n} bytes, more than its partition holds ("},
        {"largest-length",
         [&](Bytes& bytes, const OneFile& layout) { PutBigEndian(bytes, ber(layout), 0xFFFFFF, 3); }, {},
         static_cast<int32_t>(0x8000FFFFu), "its first access unit claims 16777215 bytes, more than its partition holds ("},
        {"empty-unit", [&](Bytes& bytes, const OneFile& layout) { PutBigEndian(bytes, ber(layout), 0, 3); }, {},
         static_cast<int32_t>(0x8000FFFFu), "its first access unit is empty"},
        {"no-parameter-sets",
         [&](Bytes& bytes, const OneFile& layout) {
             const uint64_t value = ber(layout) + 3;
             std::fill_n(bytes.begin() + static_cast<long>(value), BigEndian(bytes, value - 3, 3), uint8_t{0});
         },
         {}, static_cast<int32_t>(0x8000FFFFu), "its first access unit holds no sequence parameter set the decoder reads."},
        {"index-far-past-the-end",
         [&](Bytes& bytes, const OneFile& layout) {
             uint64_t at = 0;
             const auto entries = RandomIndex(bytes, at);
             const uint64_t end = layout.videoList.at(0).dataOffset + layout.videoList.at(0).dataSize;
             const auto found = std::find(entries.begin(), entries.end(), std::make_pair(0u, end));
             ASSERT_NE(found, entries.end());
             PutBigEndian(bytes, at + 12 * static_cast<uint64_t>(found - entries.begin()) + 4, 1ull << 40, 8);
         },
         {}, kFail,
         "its random index pack's entry {e} (at byte {b}) places a partition 1099511627776 bytes into the file, past "
         "its end ({s} bytes)."},
        {"cut-inside-the-unit", [](Bytes&, const OneFile&) {}, 100, static_cast<int32_t>(0x8000FFFFu),
         "its first access unit claims {n} bytes from byte {v}, past the end of the file ({s} bytes)."},
        {"cut-before-the-unit", [](Bytes&, const OneFile&) {}, -30, static_cast<int32_t>(0x8000FFFFu),
         "its first access unit's key and length at byte {k} lie past the end of the file ({s} bytes)."},
        // 17 MiB of fill inside the first picture partition, before its index partition.
        {"cut-inside-the-largest-unit",
         [&](Bytes& bytes, const OneFile& layout) {
             const uint64_t end = layout.videoList.at(0).dataOffset + layout.videoList.at(0).dataSize;
             uint64_t at = 0;
             const auto entries = RandomIndex(bytes, at);
             for (size_t i = 0; i < entries.size(); ++i) {
                 if (entries[i].second >= end) PutBigEndian(bytes, at + 12 * i + 4, entries[i].second + kPadding, 8);
             }
             bytes.insert(bytes.begin() + static_cast<long>(end), kPadding, uint8_t{0});
             PutBigEndian(bytes, ber(layout), 0xFFFFFF, 3);
         },
         4096, static_cast<int32_t>(0x8000FFFFu),
         "its first access unit claims 16777215 bytes from byte {v}, past the end of the file ({s} bytes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Patched(c.name, c.patch);
        lorn::Host host;
        OneFile loaded;
        loaded.LoadMXF(host.Factory(), VeskString(path.c_str()));
        const bool indexed = !loaded.videoList.empty();
        const uint64_t value = indexed ? loaded.videoList.at(0).dataOffset + lead(loaded) : 0;
        const uint64_t length = indexed ? BigEndian(vesk_test::ReadFileBytes(path), value - 3, 3) : 0;
        LornPtr<KivoSampleProvider> provider = Open(path, 0, false);
        EXPECT_EQ(provider->LoadMXF(), indexed ? 0 : static_cast<int32_t>(0x8000FFFFu));
        if (c.cutPastValue) {
            ASSERT_TRUE(indexed);
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(value + *c.cutPastValue)), 0);
        }
        drusk::LogCapture log;
        vesk_test::PeakResidentGrowth peak;
        EXPECT_EQ(provider->Setup(0), c.result);
        const uint64_t growth = peak.GrowthKiB();
        std::string cause = c.cause;
        // The random index entry that names a partition past the end, and where it stands.
        uint64_t entryAt = 0, entry = 0;
        const auto entries = RandomIndex(vesk_test::ReadFileBytes(path), entryAt);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].second == 1ull << 40) entry = i;
        }
        const std::pair<const char*, uint64_t> fields[] = {
            {"{n}", length}, {"{v}", value}, {"{k}", value - 20}, {"{s}", std::filesystem::file_size(path)},
            {"{e}", entry}, {"{b}", entryAt + 12 * entry}};
        for (const auto& [field, number] : fields) {
            if (const size_t at = cause.find(field); at != std::string::npos) cause.replace(at, 3, std::to_string(number));
        }
        const std::string expected = "Kivo Plugin: cannot read the MXF file " + path + ": " + cause;
        std::string records;
        for (const drusk::LogRecord& record : log.Records()) {
            records += record.text + "\n";
            if (record.text.find("cannot read the MXF file") != std::string::npos) {
                EXPECT_EQ(record.level, kLornLogError);
            }
        }
        EXPECT_EQ(Records(log, {expected.c_str()}), 1) << expected << "\n" << records;
        EXPECT_EQ(Records(log, {"cannot read the MXF file"}), 1) << records;
        // Nothing near the unit's claim is taken: set-up costs far less than the 16 MiB it may
        // claim at most.
        if (peak.Measured()) {
            EXPECT_LT(growth, 8u * 1024) << "KiB above the resident size";
        }
        EXPECT_EQ(Provide(provider.get(), 0), kNotReady);
    }
}

// A clip whose header counts one picture fewer than its index holds: the reader ends its stream at
// the header's count, so the run of the last group gives the pictures before the first one stored
// past it, as ffmpeg decodes them, and not that one out of its place: asked for, it fails at once
// with a record naming it.
TEST_F(Playback, PicturesStoredPastTheHeadersCountAreNotServed) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const Clip& clip = Progressive();
    const unsigned count = clip.frames - 1;
    const std::string path = Patched("header-below-index", [](Bytes& bytes, const Vesk::Impl::KivoOp1BLayout& layout) {
        // The header partition's durations alone: the index segments keep theirs.
        Bytes lowered = bytes;
        ASSERT_GT(vesk_test::RaiseDurations(lowered, [](int64_t d) { return d - 1; }), 0);
        std::copy_n(lowered.begin(), layout.videoList.at(0).dataOffset, bytes.begin());
    });
    unsigned late = 0;
    while (late < count && clip.stored[late] < count) ++late;
    ASSERT_LT(late, count);
    ASSERT_GT(late, 0u);
    LornPtr<KivoSampleProvider> provider = Open(path);
    drusk::LogCapture log;
    // The run that gives the picture before it would give it too.
    Bytes frame;
    ASSERT_EQ(Request(provider.get(), late - 1, &frame), 0);
    EXPECT_TRUE(frame == clip.reference[late - 1]);
    EXPECT_EQ(Request(provider.get(), late, &frame), kFail);
    const std::string record =
        "Kivo Plugin: cannot read picture " + std::to_string(late) + " of the MXF file " + path + ": ";
    EXPECT_EQ(Records(log, {record.c_str()}), 1) << record;
    EXPECT_EQ(provider->Cleanup(0), 0);
}

// An index whose entry 30 places its picture far past the end of the file: frames of that group
// are never delivered, each bad request fails at most once (nothing is retried for ever), and the
// requests behind them are served.
TEST_F(Playback, HostileIndexEntry) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string path = Patched("hostile-index", [](Bytes& bytes, const Vesk::Impl::KivoOp1BLayout&) {
        // Entry 30 of the index segment behind the first picture partition, the first in the file.
        const auto segments = vesk_test::IndexSegmentsOf(bytes);
        ASSERT_FALSE(segments.empty());
        ASSERT_GT(segments.front().entryCount, 30u);
        vesk_test::SetStreamOffset(bytes, vesk_test::IndexStreamOffsetPlaces(bytes).at(30), 1ull << 40);
    });
    LornPtr<KivoSampleProvider> provider = Open(path);
    drusk::LogCapture log;
    Bytes frame;
    for (uint64_t f : {30u, 31u, 33u}) {
        EXPECT_EQ(provider->PrefetchSampleRange(0, f, 1, 0), 0);
        // Requests are read and decoded in order: once the next one is served, this one is settled.
        ASSERT_EQ(Request(provider.get(), f - 20, &frame), 0) << f;
        EXPECT_TRUE(frame == Progressive().reference[f - 20]);
        EXPECT_EQ(Provide(provider.get(), f), kFail) << f;
    }
    EXPECT_LE(Records(log, {"out of reach", "Read unknown interruption", "Decode dropped"}), 3);
    ASSERT_EQ(Request(provider.get(), 90, &frame), 0);
    EXPECT_TRUE(frame == Progressive().reference[90]);
}

}  // namespace
