// The raw engine's sound and the raw sample provider over clips the kit's driver wrote: sound read
// back as written and as ffmpeg decodes it, the busy answer and slot growth; interleaved RGB
// frames read by ImageMagick at each working scale, sizes, look-ahead, refusals and the format.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/lornids.h"
#include "host_buffer_delivery.h"
#include "lorn/lorn_ids.h"
#include "raw_clip_fixture.h"
#include "vantor_raw_sample_provider.h"

namespace {

using namespace vantor_test;
using driver_test::Quote;
using driver_test::RunOk;
using Vesk::Impl::VantorRawSampleProvider;

// Results come back as signed 32-bit codes, so these literals, whose top bit is set, are cast once
// here and compare as negative numbers.
constexpr int32_t kInvalidArg = int32_t(0x80000003u);
constexpr int32_t kFail = int32_t(0x80000008u);

// A file that cannot be opened gives empty bytes, so a missing tool output shows up in the
// caller's comparison and not here.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary: it closes at the end of the statement, so the bytes are on disk
// before an external tool opens the file.
void WriteFile(const std::string& path, const uint8_t* bytes, uint64_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
}

// A provider made through the component's creator on a stand-in host.
struct Provider {
    // Members are destroyed in reverse order, so the component held by `mapping` is released while
    // its host still exists. `object` is a borrowed pointer to that same component and counts no
    // reference.
    lorn::Host host;
    LornPtr<Vesk::ISampleMapping> mapping;
    VantorRawSampleProvider* object = nullptr;

    // An empty path leaves the provider without a clip, the state the last part of the refusals
    // test needs. The scale is set before a path is given, so it has to be accepted with no clip
    // open. The checks are EXPECT because gtest's ASSERT returns from the function, which a
    // constructor does not allow.
    explicit Provider(const std::string& path = "", float scale = 1.0f) {
        EXPECT_EQ(VantorRawSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleMapping, mapping.OutArg()),
                  0);
        object = static_cast<VantorRawSampleProvider*>(mapping.get());
        EXPECT_EQ(object->SetWorkingImageScale(0, scale), 0);
        if (!path.empty()) object->SetFilePath(VeskString(path.c_str()));
    }
    VantorRawSampleProvider* operator->() const { return object; }

    // Samples [first, first + count) of `track` delivered into a host buffer.
    int32_t Deliver(uint32_t track, uint64_t first, uint64_t count, Bytes* out) {
        return tolvane_test::DeliverSamples(host, object, track, first, count, out);
    }
};

// ---- Sound ----

RawSpec SoundSpec() {
    // At the default 24 frames a second an edit unit holds 48000 / 24 = 2,000 samples, so each
    // track has 5 x 2,000 = 10,000 samples, or 30,000 bytes. The offsets used in the sound tests
    // rest on these numbers.
    RawSpec spec;
    spec.frames = 5;
    spec.channels = 2;
    return spec;
}

// Every sample of every track, read in requests that start and end inside sound elements, equals
// the PCM the clip was written with and ffmpeg's decode of the file.
TEST(VantorSound, TracksReadBackAsWrittenAndAsFfmpegDecodesThem) {
    const RawSpec spec = SoundSpec();
    const std::string clip = ClipPath("sound", spec);
    Engine engine(clip);
    ASSERT_EQ(engine->Parse(), 0);
    // Track 0 is the picture and tracks 1 and 2 are sound. The audio buffer sets count sound
    // tracks only, so track n uses set n - 1.
    ASSERT_EQ(engine->GetNumberOfTracks(), 3u);
    ASSERT_EQ(engine->m_AudioBuffers.size(), 2u);
    for (uint32_t track = 1; track <= 2; ++track) {
        const Bytes written = RawClipPcm(spec, track - 1);
        const uint64_t total = engine->GetNumberOfSamples(track);
        ASSERT_EQ(total, written.size() / 3) << track;
        const std::string raw = Scratch() + "/sound" + std::to_string(track) + ".pcm";
        // ffmpeg numbers audio streams from 0, so engine track 1 is its stream 0:a:0. The raw
        // s24le output has the same byte layout as RawClipPcm and can be compared whole.
        RunOk("ffmpeg -v error -nostdin -y -i " + Quote(clip) + " -map 0:a:" + std::to_string(track - 1) +
              " -f s24le " + Quote(raw));
        EXPECT_EQ(ReadFile(raw), written) << "ffmpeg reads the track as written: " << track;

        Bytes read;
        // Steps of 1,500 do not line up with the 2,000-sample elements: the second request covers
        // samples 1,500 to 2,999 and crosses from the first element into the next. The last one
        // starts at 9,000 and is cut to the 1,000 samples left.
        for (uint64_t first = 0; first < total; first += 1500) {
            const uint64_t count = std::min<uint64_t>(1500, total - first);
            uint8_t* bytes = nullptr;
            uint64_t size = 0;
            ASSERT_EQ(engine->GetAudioDecodedBuffer(&bytes, &size, track, first, count), 0) << first;
            ASSERT_EQ(size, count * 3);
            // The bytes are copied out at once because the pointer leads into one of the engine's
            // rotating slots, which a later request fills again.
            read.insert(read.end(), bytes, bytes + size);
        }
        EXPECT_EQ(read, written) << track;
    }
}

// Setup and Cleanup take the track number, while the slots they prepare and empty are found in set
// 1 for track 2. The capacity is checked on both sides of the delivery, so the test also shows
// that Cleanup gives the memory back.
TEST(VantorSound, AProviderDeliversTheSameSoundIntoHostBuffers) {
    const RawSpec spec = SoundSpec();
    Provider provider(ClipPath("sound", spec));
    ASSERT_EQ(provider->Setup(2), 0);
    EXPECT_EQ(provider->Engine()->m_AudioBuffers[1]->Slots[0].Capacity, 262144u);
    Bytes delivered;
    ASSERT_EQ(provider.Deliver(2, 1000, 2000, &delivered), 0);
    const Bytes written = RawClipPcm(spec, 1);
    // Samples 1,000 to 2,999 at 3 bytes each are bytes 3,000 to 8,999. The range crosses the
    // element boundary at sample 2,000.
    EXPECT_EQ(delivered, Bytes(written.begin() + 3000, written.begin() + 9000));
    EXPECT_EQ(provider->GetQuantBits(), 24u);
    EXPECT_TRUE(provider->IsAudioTrack(2));
    EXPECT_FALSE(provider->IsAudioTrack(0));
    ASSERT_EQ(provider->Cleanup(2), 0);
    EXPECT_EQ(provider->Engine()->m_AudioBuffers[1]->Slots[0].Capacity, 0u);
}

// One delivery at a time for the whole engine: a second one while the first is copying answers
// busy and touches no slot.
TEST(VantorSound, ADeliveryWhileAnotherRunsIsBusy) {
    const RawSpec spec = SoundSpec();
    Engine engine(ClipPath("sound", spec));
    ASSERT_EQ(engine->Parse(), 0);
    uint8_t* out = nullptr;
    uint64_t size = 0;
    int32_t other = 0;
    uint32_t slotBefore = 0;
    // The callback runs while the engine is still inside this delivery, which gives the second
    // request a fixed moment to arrive without any timing.
    const int32_t result = engine->GetAudioDecodedBuffer(&out, &size, 1, 0, 1920, [&](const uint8_t*, uint64_t) {
        // The slot index is read from track 2's set, the one the second request would use, so a
        // change there could only come from the request that is refused.
        slotBefore = engine->m_AudioBuffers[1]->CurrentSlot;
        std::thread second([&] {
            uint8_t* o = nullptr;
            uint64_t s = 0;
            other = engine->GetAudioDecodedBuffer(&o, &s, 2, 0, 1920);
        });
        // Joining inside the callback means the second call has to return while the first is still
        // running. If it waited for the first delivery instead of answering busy, the two would
        // block each other and the test would hang.
        second.join();
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(other, CScClipEngineBase::kAudioBusy);
    EXPECT_EQ(engine->m_AudioBuffers[1]->CurrentSlot, slotBefore);
    // Nothing has prepared track 2's set in this test, so an empty slot shows that the refusal
    // came before any allocation.
    EXPECT_FALSE(engine->m_AudioBuffers[1]->Slots[0].Buffer);
    // The same request succeeds once the first delivery has ended, so the busy state is not left
    // behind.
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 2, 0, 1920), 0);
}

// Slots rotate through three buffers; a request beyond the slot grows all three to its size and
// 102,400 bytes more; a cleared set is prepared again at the default size; a count too large to
// size is refused.
TEST(VantorSound, SlotsRotateAndGrow) {
    const RawSpec spec = SoundSpec();
    Engine engine(ClipPath("sound", spec));
    ASSERT_EQ(engine->Parse(), 0);
    // The setup and clear-up calls take the index of the sound track, here 0, but
    // GetAudioDecodedBuffer takes the track number, here 1. Both mean the same track.
    engine->SetupAudioBuffer(0, 262144);
    const DECODED_AUDIO_BUFFER_SET& set = *engine->m_AudioBuffers[0];
    std::vector<uint8_t*> handed;
    uint64_t size = 0;
    // All four requests ask for the same samples, so a different pointer can only come from the
    // rotation. The fourth lands on the first slot again.
    for (int i = 0; i < 4; ++i) {
        uint8_t* out = nullptr;
        ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 100, 10), 0);
        handed.push_back(out);
    }
    EXPECT_NE(handed[0], handed[1]);
    EXPECT_NE(handed[1], handed[2]);
    EXPECT_EQ(handed[3], handed[0]);

    const uint64_t total = engine->GetNumberOfSamples(1);  // 10,000 samples: 30,000 bytes
    engine->SetupAudioBuffer(0, 1000);
    EXPECT_EQ(set.Slots[2].Capacity, 262144u) << "a buffer is never shrunk";
    // The set has to be cleared first: setting up 1,000 bytes over the existing 262,144 changes
    // nothing, and the 30,000-byte request would then fit without growing.
    engine->ClearupAudioBuffer(0);
    engine->SetupAudioBuffer(0, 1000);
    uint8_t* out = nullptr;
    ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 0, total), 0);
    // The new capacity is 30,000 + 102,400 = 132,400 bytes in each slot, although the request
    // itself fills only one of them.
    for (const auto& slot : set.Slots) EXPECT_EQ(slot.Capacity, total * 3 + 102400);
    EXPECT_EQ(Bytes(out, out + size), RawClipPcm(spec, 0));

    engine->ClearupAudioBuffer(0);
    ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 0, 10), 0);
    EXPECT_EQ(set.Slots[0].Capacity, 262144u);
    // Valid first samples are 0 to 9,999, so `total` is the first position past the end. The next
    // check refuses track 0 because it holds pictures.
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, total, 1), kInvalidArg);
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 0, 0, 1), kInvalidArg);
    // A count whose bytes wrap past 64 bits (3 x count = 2^64 - 1) would size the slot by the wrap.
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 0, UINT64_MAX / 3), kInvalidArg);
    // Here 3 x count is 2^64 - 50,002, which still fits in 64 bits, but adding the 102,400 bytes
    // of growth wraps to 52,398. The refusal therefore has to cover the growth sum as well as the
    // product.
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 0, (UINT64_MAX - 50000) / 3), kInvalidArg);
}

// ---- Pictures ----

using Points = std::vector<std::pair<uint32_t, uint32_t>>;

// The pixels at `points` of a 16-bit little-endian RGB frame as ImageMagick reads them, each as
// "r,g,b " in 16-bit values.
std::string MagickPixels(const std::string& frame, uint32_t width, uint32_t height, const Points& points) {
    // ImageMagick's fx gives channel values from 0 to 1, so each is scaled by 65,535 and rounded
    // back to the stored integer. The raw file has no header, which is why size, depth and byte
    // order are all passed on the command line.
    std::string format;
    for (const auto& [x, y] : points) {
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}.";
        format += "%[fx:round(65535*" + at + "r)],%[fx:round(65535*" + at + "g)],%[fx:round(65535*" + at + "b)] ";
    }
    return RunOk("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " -depth 16 -endian LSB " +
                 Quote("rgb:" + frame) + " -format " + Quote(format) + " info:");
}

std::string PatternPixels(uint32_t seed, const Points& points) {
    std::ostringstream text;
    for (const auto& [x, y] : points) {
        text << orvane_raw_dev::PlaneSample(seed, 0, x, y) << ',' << orvane_raw_dev::PlaneSample(seed, 1, x, y)
             << ',' << orvane_raw_dev::PlaneSample(seed, 2, x, y) << ' ';
    }
    return text.str();
}

// Frames delivered at each working scale are the stand-in's pattern at the working size, pixel
// by pixel as ImageMagick reads the 16-bit RGB.
TEST(VantorProvider, FramesHoldTheDevelopedPatternAtEveryScale) {
    VESK_REQUIRE_TOOL("convert");
    struct Case {
        uint32_t width, height;
        float scale;
    };
    // The scales are powers of two, so the float products are exact whole sizes: 4096 x 2160 at
    // 0.25 is 1024 x 540.
    const Case cases[] = {{4096, 2160, 1.0f}, {4096, 2160, 0.5f}, {4096, 2160, 0.25f},
                          {2048, 1080, 1.0f}, {2048, 1080, 0.5f}, {2048, 1080, 0.25f}};
    // The last frame: its pattern is not frame 0's, and nothing is developed ahead of it.
    const uint64_t last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.scale));
        RawSpec spec;
        spec.profile = c.width == 4096 ? 0x321 : 0x431;
        spec.width = c.width;
        spec.height = c.height;
        spec.frames = 2;
        // ClipPath writes a file only when the name does not exist yet, so the name has to stand
        // for one specification. The three scales of a width share a clip, and the picture size
        // test uses the same names with the same profile, size and frame count.
        Provider provider(ClipPath("picture" + std::to_string(c.width), spec), c.scale);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(provider->GetWorkingImageSize(0, &width, &height), 0);
        EXPECT_EQ(width, uint32_t(float(c.width) * c.scale));
        EXPECT_EQ(height, uint32_t(float(c.height) * c.scale));
        uint64_t sampleSize = 0;
        ASSERT_EQ(provider->GetSampleSize(0, 0, &sampleSize), 0);
        // Each pixel takes 6 bytes, three 16-bit samples; at 1024 x 540 that makes 3,317,760
        // bytes.
        EXPECT_EQ(sampleSize, uint64_t(width) * height * 6);

        ASSERT_EQ(provider->PrefetchSampleRange(0, last, 1, 0), 0);
        Bytes frame;
        ASSERT_EQ(provider.Deliver(0, last, 1, &frame), 0);
        ASSERT_EQ(frame.size(), sampleSize);
        const std::string path = Scratch() + "/frame.raw";
        WriteFile(path, frame.data(), frame.size());
        // The corners and two uneven positions would expose a wrong row length or plane offset. At
        // 1024 x 540 the inner point is (515, 180).
        const Points points = {{0, 0}, {width - 1, 0}, {width / 2 + 3, height / 3}, {7, height - 1},
                               {width - 1, height - 1}};
        EXPECT_EQ(MagickPixels(path, width, height, points),
                  PatternPixels(FrameSeed(spec, uint32_t(last), provider->Engine()->Settings()), points));
    }
}

TEST(VantorProvider, PictureSizesOfTheRawFormats) {
    struct Case {
        uint32_t width, height;
        float scale;
        uint64_t size;
    };
    // The expected sizes are 1024 x 540 x 6 and 2048 x 1080 x 6. Both are already multiples of
    // 512, so these cases say nothing about rounding up to the alignment.
    for (const Case& c : {Case{4096, 2160, 0.25f, 3317760}, Case{2048, 1080, 1.0f, 13271040}}) {
        RawSpec spec;
        spec.profile = c.width == 4096 ? 0x321 : 0x431;
        spec.width = c.width;
        spec.height = c.height;
        spec.frames = 2;
        Provider provider(ClipPath("picture" + std::to_string(c.width), spec), c.scale);
        uint64_t size = 0;
        uint16_t alignment = 0;
        ASSERT_EQ(provider->GetWorkingImageBufferRequirements(0, &alignment, &size), 0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(alignment, 512u);
    }
}

// The frame after the one asked for is developed ahead, holding no count; the last frame has no
// next one.
TEST(VantorProvider, LooksAheadOnlyWhenANextFrameExists) {
    RawSpec spec;
    spec.frames = 3;
    Provider provider(ClipPath("three", spec), 0.25f);
    const TrackInfo* picture = provider->Engine()->GetTrack(0);
    // Looks the frame up anew at each check, so the assertions see its current buffer and count.
    const auto frame = [&](uint64_t n) { return picture->FrameMaps.GetFrame(n); };
    ASSERT_EQ(provider->PrefetchSampleRange(0, 0, 1, 0), 0);
    EXPECT_EQ(frame(0)->RefCount, 1);
    EXPECT_TRUE(frame(1)->DecodedBuffer);
    EXPECT_EQ(frame(1)->RefCount, 0);
    EXPECT_FALSE(frame(2)->DecodedBuffer);
    // Frame 0 is never delivered here, so its request is cancelled. Without a clean start the
    // check below, that frame 1 holds no buffer, would see the one left from the look-ahead.
    ASSERT_EQ(provider->CancelAllRanges(), 0);

    ASSERT_EQ(provider->PrefetchSampleRange(0, 2, 1, 0), 0);
    EXPECT_EQ(frame(2)->RefCount, 1);
    EXPECT_FALSE(frame(1)->DecodedBuffer);
    Bytes delivered;
    ASSERT_EQ(provider.Deliver(0, 2, 1, &delivered), 0);
    EXPECT_FALSE(frame(2)->DecodedBuffer) << "the last count released the planes";
}

TEST(VantorProvider, RefusalsFormatAndFactsWithoutAClip) {
    RawSpec spec;
    spec.frames = 3;
    Provider provider(ClipPath("three", spec));
    EXPECT_TRUE(provider->IsFileSupported());
    Bytes out;
    // The clip has frames 0 to 2, so 3 is the first one past the end. A request for two pictures
    // at once gets a different code from one out of range.
    EXPECT_EQ(provider->PrefetchSampleRange(0, 3, 1, 0), kInvalidArg);
    EXPECT_EQ(provider.Deliver(0, 3, 1, &out), kInvalidArg);
    EXPECT_EQ(provider->PrefetchSampleRange(0, 0, 2, 0), int32_t(0x8000000Cu));
    EXPECT_EQ(provider->PrefetchSampleRange(1, 0, 1, 0), kInvalidArg);

    // 0.0625 and other scales the engine cannot develop are refused and change nothing.
    for (const float scale : {0.0625f, 0.3f, 2.0f}) {
        EXPECT_EQ(provider->SetWorkingImageScale(0, scale), kFail) << scale;
        EXPECT_EQ(provider->WorkingImageScale(), 1.0f);
    }
    EXPECT_EQ(provider->SetWorkingImageScale(1, 0.5f), int32_t(0x8AEA008Cu));

    Vesk::IUncompressedImageProvider::_PixelFormat pixel{};
    Vesk::IUncompressedImageProvider::_ChromaSubSampling chroma{};
    Vesk::IUncompressedImageProvider::_ComponentType component{};
    Vesk::IUncompressedImageProvider::_ComponentRangeType range{};
    Vesk::IUncompressedImageProvider::_ColorSpace colour{};
    Vesk::IUncompressedImageProvider::_TemporalFieldOrder order{};
    Vesk::IUncompressedImageProvider::_FrameBufferLayout layout{};
    Vesk::IUncompressedImageProvider::_BufferLineOrientation orientation{};
    lornUID id{};
    ASSERT_EQ(provider->GetImageFormat(0, 0, &pixel, &chroma, &component, &range, &colour, &order, &layout,
                                       &orientation, &id), 0);
    // The values are gathered in the order of the arguments and compared as one list, so a failure
    // prints all eight together.
    EXPECT_EQ(std::vector<int>({pixel, chroma, component, range, colour, order, layout, orientation}),
              std::vector<int>({64, 2, 4, 2, 2, 256, 256, 1}));
    const uint8_t expectedId[16] = {0xC9, 0x50, 0x9D, 0xA6, 0x09, 0xB6, 0x69, 0x4B,
                                    0xB9, 0x08, 0xA9, 0xA7, 0x12, 0x3F, 0x7B, 0x27};
    EXPECT_EQ(std::memcmp(&id, expectedId, 16), 0);
    EXPECT_EQ(provider->GetImageFormat(1, 0, &pixel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr), int32_t(0x8AEA008Cu));
    EXPECT_EQ(provider->GetWorkingImageSize(0, nullptr, nullptr), kInvalidArg);

    // Without a clip each query has its own answer: a failure code, -1, all bits set, or a plain 1
    // from the prefetch, which is not negative like the error codes.
    Provider none;
    EXPECT_FALSE(none->IsFileSupported());
    EXPECT_EQ(none->GetImageFormat(0, 0, &pixel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr), kFail);
    EXPECT_EQ(none->PrefetchSampleRange(0, 0, 1, 0), 1);
    EXPECT_EQ(none->GetStartFrameTC(), -1);
    EXPECT_EQ(none->GetFrameLayout(), -1);
    EXPECT_EQ(none->GetQuantBits(), 0xFFFFFFFFu);
    const UMID umid = none->GetMaterialPackageUMID();
    const uint8_t label[13] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0, 0, 0x13};
    EXPECT_EQ(std::memcmp(umid.bytes, label, sizeof label), 0);
    // The 13 label bytes and these 19 zeros cover all 32 bytes of the identifier.
    EXPECT_EQ(std::vector<uint8_t>(umid.bytes + 13, umid.bytes + 32), std::vector<uint8_t>(19, 0));
    // The list starts with a value in it, so the comparison shows that the call leaves its
    // argument alone and does not clear it.
    std::vector<int32_t> lineMap{5};
    none->GetVideoLineMap(lineMap);
    EXPECT_EQ(lineMap, std::vector<int32_t>{5});
}

// The interleave takes whole pixels from what the planes hold: planes developed smaller than the
// working size are never read past (ASan watches the exact-size planes), and the rest is black.
TEST(VantorProvider, TheInterleaveNeverReadsPastAPlane) {
    RawSpec spec;
    spec.frames = 3;
    Provider provider(ClipPath("three", spec), 0.5f);  // 1024 x 540
    // These planes hold 34,560 samples each, while the working size has 1024 x 540 = 552,960
    // pixels, so an interleave that trusted the working size would run far past their end.
    const uint64_t planeSamples = 256 * 135;
    std::vector<char> planes(planeSamples * 2 * 3);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = char(i * 7 + 1);
    // The filler is not zero, so the black tail checked below must have been written by the
    // interleave.
    std::vector<char> destination(1024 * 540 * 6, 'x');
    char* at = destination.data();
    provider->ConvertRGBBuffer(&at, planes.data(), planes.size());
    // Pixel k goes to byte 6k, and its sample in plane p lies at byte 2k of that plane. Pixels are
    // taken in running order and not placed as rows of a smaller picture. The last k, 34,559, is
    // the final sample each plane has.
    for (const uint64_t k : {uint64_t(0), planeSamples / 2, planeSamples - 1}) {
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(std::memcmp(&destination[6 * k + 2 * p], &planes[p * planeSamples * 2 + 2 * k], 2), 0) << k;
        }
    }
    EXPECT_EQ(std::vector<char>(destination.begin() + long(planeSamples * 6), destination.end()),
              std::vector<char>(destination.size() - planeSamples * 6, 0));

    // Developed at a quarter, delivered at full size: two requests, one count left after waiting.
    ASSERT_EQ(provider->SetWorkingImageScale(0, 0.25f), 0);
    ASSERT_EQ(provider->PrefetchSampleRange(0, 0, 1, 0), 0);
    ASSERT_EQ(provider->PrefetchSampleRange(0, 0, 1, 0), 0);
    uint8_t* developed = nullptr;
    uint64_t developedSize = 0;
    ASSERT_EQ(WaitFor(provider->Engine(), 0, &developed, &developedSize), 0);
    ASSERT_EQ(developedSize, 512u * 270 * 6);
    const uint32_t quarterSeed = FrameSeed(spec, 0, provider->Engine()->Settings());
    // Gives back the count used for waiting. The second request's count keeps the quarter-size
    // planes alive for the delivery below.
    provider->Engine()->ReleaseDecodeBuffer(0, 0);
    ASSERT_EQ(provider->SetWorkingImageScale(0, 1.0f), 0);
    Bytes frame;
    ASSERT_EQ(provider.Deliver(0, 0, 1, &frame), 0);
    ASSERT_EQ(frame.size(), 2048u * 1080 * 6);
    // Pixel 1 of the first row is sample 1 of the plane whatever the row length, so it can be
    // compared although the planes are 512 wide and the delivered frame is 2,048 wide.
    EXPECT_EQ(frame[6 * 1] | frame[6 * 1 + 1] << 8, orvane_raw_dev::PlaneSample(quarterSeed, 0, 1, 0));
}

// A host buffer of exactly the bytes reserved, which runs `onAllocate` once it has reserved them.
class ExactMemory final : public ILornBuffer {
public:
    std::function<void()> onAllocate;
    std::unique_ptr<uint8_t[]> data;
    uint64_t capacity = 0, dataSize = 0;
    uint32_t state = kLornBufferEmpty;

    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOTIMPL; }
    // The reference calls do nothing because the object lives on the test's stack and its lifetime
    // does not depend on counts.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t GetCapacity(uint64_t* out) override { return *out = capacity, 0; }
    int32_t GetAlignment(uint32_t* out) override { return *out = 1, 0; }
    int32_t Free() override { return data.reset(), capacity = 0, state = kLornBufferEmpty, 0; }
    int32_t Allocate(uint64_t size, uint32_t) override {
        // The block has exactly the requested length and the requested alignment is ignored, so
        // under ASan a single byte written past the reservation is reported.
        data = std::make_unique<uint8_t[]>(size);
        capacity = size;
        state = kLornBufferAllocated;
        // The hook runs after the capacity is fixed, so the caller has already chosen its size
        // when the scale changes.
        if (onAllocate) onAllocate();
        return 0;
    }
    int32_t GetData(void** out) override { return *out = data.get(), 0; }
    int32_t GetDataSize(uint64_t* out) override { return *out = dataSize, 0; }
    int32_t GetState(uint32_t* s, uint64_t* c, uint64_t* d, int32_t* e) override {
        if (s) *s = state;
        if (c) *c = capacity;
        if (d) *d = dataSize;
        if (e) *e = 0;
        return 0;
    }
    int32_t SetState(uint32_t s, uint64_t d, int32_t) override { return state = s, dataSize = d, 0; }
};

// Always names track 0, first sample 0, count 1, so a provider given this buffer delivers frame 0.
// The memory is borrowed and has to outlive it, which is why the test declares the memory first.
class FrameZeroBuffer final : public Vesk::IAVBuffer {
public:
    explicit FrameZeroBuffer(ExactMemory* memory) : m_Memory(memory) {}
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOTIMPL; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t GetMemory(ILornBuffer** out) override { return *out = m_Memory, 0; }
    int32_t GetSampleRange(uint32_t* track, uint64_t* first, uint64_t* count) override {
        if (track) *track = 0;
        if (first) *first = 0;
        if (count) *count = 1;
        return 0;
    }
    int32_t SetSampleRange(uint32_t, uint64_t, uint64_t) override { return 0; }

private:
    ExactMemory* m_Memory;
};

// A working scale changed while a frame is delivered (here from inside the host buffer's
// reservation, as another host thread could) leaves the interleave inside the bytes reserved.
TEST(VantorProvider, AScaleChangedDuringADeliveryStaysInTheReservedBytes) {
    RawSpec spec;
    spec.frames = 2;
    Provider provider(ClipPath("rescaled", spec), 0.5f);  // 1024 x 540
    ASSERT_EQ(provider->PrefetchSampleRange(0, 0, 1, 0), 0);
    // Two requests are needed for two uses: one count is given back after the wait, the other is
    // left for ProvideSampleRange.
    ASSERT_EQ(provider->PrefetchSampleRange(0, 0, 1, 0), 0);
    uint8_t* developed = nullptr;
    uint64_t developedSize = 0;
    ASSERT_EQ(WaitFor(provider->Engine(), 0, &developed, &developedSize), 0);
    // The seed depends on the engine's current settings, so it is taken before the hook changes
    // the scale.
    const uint32_t halfSeed = FrameSeed(spec, 0, provider->Engine()->Settings());
    provider->Engine()->ReleaseDecodeBuffer(0, 0);

    ExactMemory memory;
    // At full scale the frame would need 13,271,040 bytes, but 3,317,760 are reserved by then. An
    // interleave that read the scale again would write past the block.
    memory.onAllocate = [&] { EXPECT_EQ(provider->SetWorkingImageScale(0, 1.0f), 0); };
    FrameZeroBuffer buffer(&memory);
    ASSERT_EQ(provider->ProvideSampleRange(&buffer, 0), 0);
    ASSERT_EQ(memory.capacity, 1024u * 540 * 6);
    EXPECT_EQ(memory.dataSize, memory.capacity);
    const uint8_t* pixel = memory.data.get() + 6 * 5;
    for (uint32_t p = 0; p < 3; ++p) {
        EXPECT_EQ(pixel[2 * p] | pixel[2 * p + 1] << 8, orvane_raw_dev::PlaneSample(halfSeed, p, 5, 0)) << p;
    }
}

// A developed frame's planes interleaved by the provider equal ffmpeg's conversion of the same
// planes from planar 16-bit GBR to packed 16-bit RGB.
TEST(VantorProvider, TheInterleaveEqualsFfmpegsPlanarToPackedConversion) {
    RawSpec spec;
    spec.frames = 3;
    Provider provider(ClipPath("three", spec), 0.25f);  // 512 x 270
    ASSERT_EQ(provider->PrefetchSampleRange(0, 2, 1, 0), 0);
    uint8_t* developed = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(WaitFor(provider->Engine(), 2, &developed, &size), 0);
    ASSERT_EQ(size, 512u * 270 * 6);
    // The planes are copied before the release, because giving back the only count lets the engine
    // drop them.
    std::vector<char> planes(developed, developed + size);
    provider->Engine()->ReleaseDecodeBuffer(0, 2);

    const std::string in = Scratch() + "/gbr.raw", out = Scratch() + "/rgb48.raw";
    {
        // The inner block closes the stream, so the whole file is written before ffmpeg reads it.
        std::ofstream file(in, std::ios::binary);
        // The engine's planes are in the order red, green, blue, while ffmpeg's gbrp format
        // expects green, blue, red, hence 1, 2, 0.
        for (const int p : {1, 2, 0}) file.write(planes.data() + size / 3 * p, std::streamsize(size / 3));
    }
    RunOk("ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt gbrp16le -s 512x270 -i " + Quote(in) +
          " -pix_fmt rgb48le -f rawvideo " + Quote(out));
    std::vector<char> interleaved(size);
    char* at = interleaved.data();
    provider->ConvertRGBBuffer(&at, planes.data(), planes.size());
    const Bytes expected = ReadFile(out);
    // The sizes are asserted first because memcmp reads `size` bytes from both sides, and a short
    // ffmpeg output would be read past its end.
    ASSERT_EQ(expected.size(), size);
    EXPECT_EQ(std::memcmp(interleaved.data(), expected.data(), size), 0);
}

}  // namespace
