// The export's sample consumer driven as the host drives it, over the recording clip-writer library
// and the stand-in coders: what reaches the writer per frame and per span, long-GOP labels and
// sound runs, the coders' failures, and bad input; DV frames made by ffmpeg pass through the real
// clip-writer library and come back unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "export_test_support.h"
#include "kivo_sample_consumer.h"
#include "kivo_test_host.h"
#include "kivo_tovrin_wrapper.h"
#include "longg_encoder_double.h"
#include "lorn/lorn_buffer.h"
#include "frame/lornids.h"
#include "lorn/lorn_ids.h"
#include "tovrin_double.h"
#include "vesk_test/support.h"

namespace {

using Vesk::ClipExportMetadata;
using Vesk::KivoSpannedClipInfo_s;
using Vesk::Impl::KivoSampleConsumer;
using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// The process-wide binding over a chosen clip-writer library, for one test.
class Binding {
public:
    explicit Binding(const char* library) {
        Vesk::SetTovrinLibraryForTesting(library);
        Vesk::gKivoSDKWrapper = Vesk::KivoTovrinWrapper::CreateInstance();
    }
    ~Binding() {
        delete Vesk::gKivoSDKWrapper;
        Vesk::gKivoSDKWrapper = nullptr;
        Vesk::SetTovrinLibraryForTesting(nullptr);
    }
    Vesk::KivoTovrinWrapper& operator*() const { return *Vesk::gKivoSDKWrapper; }
    Vesk::KivoTovrinWrapper* operator->() const { return Vesk::gKivoSDKWrapper; }
};

// The stand-in AVC-Intra library's record.
class KelvarDouble {
public:
    KelvarDouble() : m_Library(dlopen(KELVAR_DOUBLE, RTLD_NOW)) {
        Vesk::SetKelvarLibraryForTesting(KELVAR_DOUBLE);
        reset = reinterpret_cast<void (*)()>(dlsym(m_Library, "KivoKelvarDoubleReset"));
        fail = reinterpret_cast<void (*)(uint64_t, int32_t)>(dlsym(m_Library, "KivoKelvarDoubleFail"));
        calls = reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(m_Library, "KivoKelvarDoubleCalls"));
        reset();
    }
    ~KelvarDouble() {
        reset();
        Vesk::SetKelvarLibraryForTesting(nullptr);
        dlclose(m_Library);
    }
    std::string Calls() const {
        std::string all(calls(nullptr, 0), '\0');
        calls(all.data(), all.size());
        return all;
    }
    void (*reset)() = nullptr;
    void (*fail)(uint64_t, int32_t) = nullptr;

private:
    void* m_Library;
    size_t (*calls)(char*, size_t) = nullptr;
};

ClipExportMetadata Metadata(uint32_t channels, uint16_t bits = 16) {
    ClipExportMetadata m;
    m.pictureSlotId = 1;  // video is track 0
    for (uint32_t c = 0; c < channels; ++c) m.soundTracks[c + 1] = c;
    m.bitsPerSample = bits;
    m.timecodeFps = 25;
    return m;
}

// One consumer as the writer sets it up and the host drives it.
class Rig {
public:
    Rig(TvrHandleTag* session, int code, int rate, const ClipExportMetadata& metadata,
        const std::vector<KivoSpannedClipInfo_s>& spans) {
        void* made = nullptr;
        created = KivoSampleConsumer::LornCreate(host.Unknown(), nullptr, IID_ISampleConsumer2, &made);
        if (made == nullptr) return;
        consumer = static_cast<Vesk::ISampleConsumer2*>(made);
        impl = static_cast<KivoSampleConsumer*>(consumer);
        impl->Initialize(session, code, rate);
        impl->SetMetadataForTrack(metadata);
        for (uint32_t i = 0; i < spans.size(); ++i) impl->AddSpannedClipInfo(i, spans[i]);
    }
    ~Rig() {
        if (consumer != nullptr) consumer->Release();
    }

    int32_t Feed(uint32_t track, uint64_t sample, const Bytes& bytes, uint32_t state = kLornBufferFilled) {
        return kivo_test::FeedSample(host.Factory(), consumer, track, sample, bytes.data(), bytes.size(), state);
    }

    kivo_test::KivoTestHost host;
    int32_t created = 0;
    Vesk::ISampleConsumer2* consumer = nullptr;
    KivoSampleConsumer* impl = nullptr;
};

Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

// The record from `first` on, without the set-up calls.
Calls From(const Calls& all, size_t first) { return Calls(all.begin() + static_cast<long>(first), all.end()); }

// DV frames pass through; each span's sound goes out at its end per channel, the last span's padded
// to the sound of its frames; the next span opens on the next card.
TEST(KivoSampleConsumer, PassThroughWritesFramesAndEachSpansSound) {
    KelvarDouble kelvar;
    kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
    Binding binding(TOVRIN_RECORDING);
    TvrHandleTag* h = binding->TvrGetNewHandle();
    Rig rig(h, 1, 1, Metadata(2), {{3, "/cards/A", "SA"}, {2, "/cards/B", "SB"}});
    ASSERT_EQ(rig.created, 0);
    for (uint32_t track : {0u, 1u, 2u}) ASSERT_EQ(rig.consumer->Setup(track, 0), 0) << track;
    const size_t first = tovrin.Calls().size();
    for (uint64_t f = 0; f < 5; ++f) {
        ASSERT_EQ(rig.Feed(0, f, Filled(144000, static_cast<uint8_t>(f))), 0) << f;
        // The last frame's sound comes short by 100 bytes.
        for (uint32_t t : {1u, 2u}) ASSERT_EQ(rig.Feed(t, f, Filled(f == 4 ? 3740 : 3840, 1)), 0);
        ASSERT_EQ(rig.consumer->NotifyFrameIsComplete(f), 0) << f;
    }
    for (uint32_t track : {1u, 2u, 0u}) EXPECT_EQ(rig.consumer->Cleanup(track), 0);
    const Calls expected = {
        "TvrWriteVideo(h1, 144000)", "TvrWriteVideo(h1, 144000)", "TvrWriteVideo(h1, 144000)",
        "TvrWriteAudio(h1, 0, 11520)", "TvrWriteAudio(h1, 1, 11520)", "TvrSetThumbnailOffset(h1, 0)",
        "TvrNextClip(h1, \"/cards/B\", \"SB\")",
        "TvrWriteVideo(h1, 144000)", "TvrWriteVideo(h1, 144000)",
        "TvrWriteAudio(h1, 0, 7680)", "TvrWriteAudio(h1, 1, 7680)", "TvrSetThumbnailOffset(h1, 0)",
    };
    EXPECT_EQ(From(tovrin.Calls(), first), expected);
    // The coder library is bound though DV needs none of it.
    EXPECT_EQ(kelvar.Calls(), "");
}

// 720p DVCPRO 100 is stored in frame pairs: an odd last span writes its last frame twice and adds
// that frame's sound as silence, in the middle of a clip as at its start.
TEST(KivoSampleConsumer, OddDvcpro100SpansRepeatTheirLastFrame) {
    KelvarDouble kelvar;
    struct Case {
        int rate;
        uint32_t frameSize, perFrame, lastSound;
    } cases[] = {
        // 50p: 960 samples a frame, 3 frames + the repeated frame's 1902 bytes.
        {3, 288000, 1920, 3 * 1920 + 1902},
        // 59.94p: the 60p cadence; 3 frames of 802/800/802 samples given as 801 each, + 802 x 2.
        {2, 240000, 1602, 3 * 1602 + 802 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        Binding binding(TOVRIN_RECORDING);
        TvrHandleTag* h = binding->TvrGetNewHandle();
        Rig rig(h, 3, c.rate, Metadata(1), {{4, "/a", "1"}, {3, "/b", "2"}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        ASSERT_EQ(rig.consumer->Setup(1, 0), 0);
        const size_t first = tovrin.Calls().size();
        for (uint64_t f = 0; f < 7; ++f) {
            ASSERT_EQ(rig.Feed(0, f, Filled(c.frameSize, 7)), 0);
            ASSERT_EQ(rig.Feed(1, f, Filled(c.perFrame, 7)), 0);
            ASSERT_EQ(rig.consumer->NotifyFrameIsComplete(f), 0);
        }
        const std::string video = "TvrWriteVideo(h1, " + std::to_string(c.frameSize) + ")";
        const Calls expected = {video, video, video, video,
                                "TvrWriteAudio(h1, 0, " + std::to_string(4 * c.perFrame) + ")",
                                "TvrSetThumbnailOffset(h1, 0)", "TvrNextClip(h1, \"/b\", \"2\")",
                                video, video, video, video,
                                "TvrWriteAudio(h1, 0, " + std::to_string(c.lastSound) + ")",
                                "TvrSetThumbnailOffset(h1, 0)"};
        EXPECT_EQ(From(tovrin.Calls(), first), expected);
    }
}

TEST(KivoSampleConsumer, IntraFramesAreCodedByTheCoderLibrary) {
    KelvarDouble kelvar;
    struct Case {
        int code, rate, type;
        uint32_t size;
        int flag;
    } cases[] = {
        {7, 5, 36, 568320, 0},  // AVC-Intra 100 1080/25p
        {5, 0, 1, 232448, 1},   // AVC-Intra 50 1080/59.94i: the class-50 flag
        {4, 3, 9, 140288, 1},   // AVC-Intra 50 720/50p
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        kelvar.reset();
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        Binding binding(TOVRIN_RECORDING);
        Rig rig(binding->TvrGetNewHandle(), c.code, c.rate, Metadata(0), {{2, "/a", "1"}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        const size_t first = tovrin.Calls().size();
        const Bytes picture = Filled(5120 * 1080, 3);
        for (uint64_t f = 0; f < 2; ++f) {
            ASSERT_EQ(rig.Feed(0, f, picture), 0);
            ASSERT_EQ(rig.consumer->NotifyFrameIsComplete(f), 0);
        }
        EXPECT_EQ(rig.consumer->Cleanup(0), 0);
        const std::string video = "TvrWriteVideo(h1, " + std::to_string(c.size) + ")";
        EXPECT_EQ(From(tovrin.Calls(), first), (Calls{video, video, "TvrSetThumbnailOffset(h1, 0)"}));
        const std::string type = std::to_string(c.type), flag = std::to_string(c.flag);
        EXPECT_EQ(kelvar.Calls(), "open(" + type + ", " + std::to_string(rig.impl->ThreadCount()) + ")\nencode(0, 2, " +
                                      flag + ")\nencode(1, 2, " + flag + ")\nclose(" + type + ")\n");
    }
}

// A picture that did not fit (any non-zero result) fails its sample and reaches no card; a format
// the coder has no type for fails the video set-up.
TEST(KivoSampleConsumer, IntraFailuresStopTheSample) {
    KelvarDouble kelvar;
    for (int32_t result : {1, 5, 8}) {
        SCOPED_TRACE(result);
        kelvar.reset();
        kelvar.fail(1, result);
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        Binding binding(TOVRIN_RECORDING);
        Rig rig(binding->TvrGetNewHandle(), 7, 1, Metadata(0), {{3, "/a", "1"}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        const size_t first = tovrin.Calls().size();
        const Bytes picture = Filled(5120 * 1080, 3);
        EXPECT_EQ(rig.Feed(0, 0, picture), 0);
        EXPECT_EQ(rig.Feed(0, 1, picture), kUnexpected);
        EXPECT_EQ(From(tovrin.Calls(), first), (Calls{"TvrWriteVideo(h1, 568320)"}));
    }
    for (auto [code, rate, bytes] : {std::tuple{7, 1, size_t{5120} * 1080}, std::tuple{4, 3, size_t{3456} * 720}}) {
        // The coder reads a whole v210 picture of the raster: one byte less never reaches it.
        SCOPED_TRACE(code);
        kelvar.reset();
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        Binding binding(TOVRIN_RECORDING);
        Rig rig(binding->TvrGetNewHandle(), code, rate, Metadata(0), {{3, "/a", "1"}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        const size_t first = tovrin.Calls().size();
        EXPECT_EQ(rig.Feed(0, 0, Filled(bytes - 1, 3)), kUnexpected);
        EXPECT_EQ(From(tovrin.Calls(), first), Calls{});
        EXPECT_EQ(kelvar.Calls().find("encode("), std::string::npos) << kelvar.Calls();
        EXPECT_EQ(rig.Feed(0, 0, Filled(bytes, 3)), 0);
        EXPECT_EQ(From(tovrin.Calls(), first).size(), 1u);
    }
    kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
    Binding binding(TOVRIN_RECORDING);
    {
        // A picture before the video set-up (no encoder open) is refused, not written uncoded.
        Rig rig(binding->TvrGetNewHandle(), 7, 1, Metadata(0), {{3, "/a", "1"}});
        const size_t first = tovrin.Calls().size();
        EXPECT_EQ(rig.Feed(0, 0, Filled(5120 * 1080, 3)), kUnexpected);
        EXPECT_EQ(From(tovrin.Calls(), first), Calls{});
    }
    for (auto [code, rate] : {std::pair{4, 0}, std::pair{5, 2}, std::pair{9, 3}}) {
        kelvar.reset();
        Rig rig(binding->TvrGetNewHandle(), code, rate, Metadata(0), {{3, "/a", "1"}});
        EXPECT_EQ(rig.consumer->Setup(0, 0), kUnexpected) << code << "/" << rate;
        EXPECT_EQ(kelvar.Calls(), "");
    }
}

// The real coder library, found where the bundle looks for it: a steady picture is coded to the
// format's frame size and written; a picture whose every sample is at one end of the range or the
// other, at random, cannot fit even at QP 51 (the coder answers 5), so its sample fails and nothing
// of it reaches the writer.
TEST(KivoSampleConsumer, RealCoderOverflowFailsTheSampleAndWritesNothing) {
    Vesk::SetKelvarLibraryForTesting(nullptr);
    kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
    Binding binding(TOVRIN_RECORDING);
    constexpr size_t kV210Bytes = 5120 * 1080;  // 1920 samples a line, packed 6 to 16 bytes
    Bytes steady(kV210Bytes);
    for (size_t at = 0; at < steady.size(); at += 4) {
        const uint32_t word = 512u | 512u << 10 | 512u << 20;  // mid grey
        std::memcpy(steady.data() + at, &word, 4);
    }
    Bytes noise(kV210Bytes);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (size_t at = 0; at < noise.size(); at += 4) {
        uint32_t word = 0;
        for (int component = 0; component < 3; ++component) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word |= ((state >> 40) & 1 ? 1019u : 4u) << (10 * component);
        }
        std::memcpy(noise.data() + at, &word, 4);
    }
    // AVC-Intra 100 1080/25p: 568,320 bytes a frame.
    Rig rig(binding->TvrGetNewHandle(), 7, 5, Metadata(0), {{3, "/a", "1"}});
    ASSERT_EQ(rig.created, 0);
    ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
    const size_t first = tovrin.Calls().size();
    EXPECT_EQ(rig.Feed(0, 0, steady), 0);
    EXPECT_EQ(rig.Feed(0, 1, noise), kUnexpected);
    EXPECT_EQ(From(tovrin.Calls(), first), (Calls{"TvrWriteVideo(h1, 568320)"}));
    EXPECT_EQ(rig.consumer->Cleanup(0), 0);
}

// Long-GOP pictures in stream order carry the labels of their GOP position; the sound follows the
// pictures three frames behind and goes out when the flush ends; the encoder is closed after it.
TEST(KivoSampleConsumer, LongGopPicturesAreLabelledAndTheirSoundRuns) {
    KelvarDouble kelvar;
    kivo_test::LongGDouble::Reset();
    kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
    Binding binding(TOVRIN_RECORDING);
    ClipExportMetadata metadata = Metadata(2);
    metadata.startPosition = 25 * 3600 + 25 * 62 + 3;  // 01:01:02:03 at 25
    Rig rig(binding->TvrGetNewHandle(), 15, 1, metadata, {{30, "/a", ""}});
    for (uint32_t track : {0u, 1u, 2u}) ASSERT_EQ(rig.consumer->Setup(track, 0), 0);
    EXPECT_EQ(kivo_test::LongGDouble::Calls(),
              (Calls{"open(141)", "tc(01:01:02:03)", "vitc(01:01:02:03)"}));
    const size_t first = tovrin.Calls().size();
    const Bytes picture = Filled(5120 * 1080, 9);
    for (uint64_t f = 0; f < 30; ++f) {
        ASSERT_EQ(rig.Feed(0, f, picture), 0) << f;
        for (uint32_t t : {1u, 2u}) ASSERT_EQ(rig.Feed(t, f, Filled(3840, 2)), 0);
        ASSERT_EQ(rig.consumer->NotifyFrameIsComplete(f), 0);
    }
    ASSERT_EQ(rig.consumer->Cleanup(0), 0);
    EXPECT_EQ(kivo_test::LongGDouble::Calls().back(), "close");
    EXPECT_EQ(kivo_test::LongGDouble::OpenEncoders(), 0u);
    const Calls calls = From(tovrin.Calls(), first);
    ASSERT_EQ(calls.size(), 32u);
    // Stream position: display number, then temporal offset, key-frame offset and frame type byte.
    auto picture1b = [](uint32_t display, int temporal, int key, int type) {
        return "TvrWriteVideo1b(h1, " + std::to_string(1000 + display) + ", " + std::to_string(temporal) + ", " +
               std::to_string(key) + ", " + std::to_string(type) + ")";
    };
    // The first GOP: the IDR anchor, its two leading B pictures, then P B B.
    EXPECT_EQ(calls[0], picture1b(2, 1, 0, 0xC4));
    EXPECT_EQ(calls[1], picture1b(0, 1, -1, 0x17));
    EXPECT_EQ(calls[2], picture1b(1, -2, -2, 0x13));
    EXPECT_EQ(calls[3], picture1b(5, 1, -3, 0x26));
    EXPECT_EQ(calls[4], picture1b(3, 1, -4, 0x37));
    EXPECT_EQ(calls[5], picture1b(4, -2, -5, 0x33));
    // The second GOP (24 pictures on): its anchor, then the B pictures reaching back into the first.
    EXPECT_EQ(calls[24], picture1b(26, 1, 0, 0x40));
    EXPECT_EQ(calls[25], picture1b(24, 1, -25, 0x37));
    EXPECT_EQ(calls[26], picture1b(25, -2, -26, 0x33));
    // The flush's two trailing pictures.
    EXPECT_EQ(calls[28], picture1b(27, 1, -4, 0x37));
    EXPECT_EQ(calls[29], picture1b(28, -2, -5, 0x33));
    // 30 frames of 1920 samples per channel, written whole after the last picture.
    EXPECT_EQ(calls[30], "TvrWriteAudio1b(h1, 0, 115200)");
    EXPECT_EQ(calls[31], "TvrWriteAudio1b(h1, 1, 115200)");
}

// 29.97i long-GOP sound comes at the host's cadence (1602, 1601, 1602, 1601, 1602 samples a
// frame); whatever the clip's length, each of its channels ends on the writer's cadence of its
// frames (1600, 3204, 4804, 6408, 8008 samples, then on), the host's extra samples left out or
// silence added, and no other channel is written. No span ends before a picture is written (the
// writer refuses a thumbnail of no frame), and a clip of one picture shows it where it is stored.
TEST(KivoSampleConsumer, LongGop2997SoundEndsOnTheWritersCadenceAtEveryLength) {
    KelvarDouble kelvar;
    const Bytes picture = Filled(5120 * 1080, 9);
    const auto host = [](uint64_t f) { return (2 * f * 48000 * 1001 + 30000) / 60000; };
    const uint64_t writer[5] = {0, 1600, 3204, 4804, 6408};
    for (const uint16_t bits : {16, 24}) {
        for (uint32_t frames = 1; frames <= 11; ++frames) {
            SCOPED_TRACE(std::to_string(bits) + "-bit, " + std::to_string(frames) + " frames");
            kivo_test::LongGDouble::Reset();
            kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
            Binding binding(TOVRIN_RECORDING);
            ClipExportMetadata metadata = Metadata(2, bits);
            metadata.timecodeFps = 30;
            metadata.dropFrame = true;
            Rig rig(binding->TvrGetNewHandle(), 17, 0, metadata, {{frames, "/a", ""}});
            for (uint32_t track : {0u, 1u, 2u}) ASSERT_EQ(rig.consumer->Setup(track, 0), 0);
            const size_t first = tovrin.Calls().size();
            for (uint64_t f = 0; f < frames; ++f) {
                ASSERT_EQ(rig.Feed(0, f, picture), 0);
                const Bytes sound = Filled((host(f + 1) - host(f)) * bits / 8, 5);
                for (uint32_t t : {1u, 2u}) ASSERT_EQ(rig.Feed(t, f, sound), 0);
                ASSERT_EQ(rig.consumer->NotifyFrameIsComplete(f), 0);
            }
            for (uint32_t track : {2u, 1u, 0u}) EXPECT_EQ(rig.consumer->Cleanup(track), 0) << track;
            const Calls calls = From(tovrin.Calls(), first);
            const auto picture1b = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("TvrWriteVideo1b", 0) == 0;
            });
            ASSERT_NE(picture1b, calls.end());
            EXPECT_EQ(std::find_if(calls.begin(), picture1b,
                                   [](const std::string& call) { return call.rfind("TvrSetThumbnailOffset", 0) == 0; }),
                      picture1b);
            if (frames == 1) { EXPECT_EQ(*picture1b, "TvrWriteVideo1b(h1, 1000, 0, 0, 196)"); }
            uint64_t written[2] = {};
            for (const std::string& call : calls) {
                unsigned channel = 0, size = 0;
                if (std::sscanf(call.c_str(), "TvrWriteAudio1b(h%*u, %u, %u)", &channel, &size) != 2) continue;
                EXPECT_LT(channel, 2u) << call;
                if (channel < 2) written[channel] += size;
            }
            const uint64_t samples = frames / 5 * 8008 + writer[frames % 5];
            EXPECT_EQ(written[0], samples * bits / 8);
            EXPECT_EQ(written[1], samples * bits / 8);
        }
    }
}

// The encoder's results: 1, 11 and 13 fail the sample, 12 (late but complete) writes its picture; a
// refused open fails the video set-up.
TEST(KivoSampleConsumer, LongGopEncoderResults) {
    KelvarDouble kelvar;
    struct Case {
        int32_t result, answer;
        size_t pictures;
    } cases[] = {{1, kUnexpected, 2}, {11, kUnexpected, 2}, {13, kUnexpected, 2}, {12, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        kivo_test::LongGDouble::Reset();
        kivo_test::LongGDouble::FailEncode(4, c.result);
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        Binding binding(TOVRIN_RECORDING);
        Rig rig(binding->TvrGetNewHandle(), 17, 0, Metadata(0), {{30, "/a", ""}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        const size_t first = tovrin.Calls().size();
        const Bytes picture = Filled(5120 * 1080, 1);
        for (uint64_t f = 0; f < 4; ++f) ASSERT_EQ(rig.Feed(0, f, picture), 0);
        EXPECT_EQ(rig.Feed(0, 4, picture), c.answer);
        EXPECT_EQ(From(tovrin.Calls(), first).size(), c.pictures);
    }
    {
        // A buffer shorter than a 1080-line v210 picture never reaches the encoder, which would
        // read a whole picture from it: call 0 would answer 13, so the whole picture after it
        // fails only if the short one was refused first.
        kivo_test::LongGDouble::Reset();
        kivo_test::LongGDouble::FailEncode(0, 13);
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        Binding binding(TOVRIN_RECORDING);
        Rig rig(binding->TvrGetNewHandle(), 17, 0, Metadata(0), {{30, "/a", ""}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        EXPECT_EQ(rig.Feed(0, 0, Filled(5120 * 1080 - 1, 1)), kUnexpected);
        EXPECT_EQ(rig.Feed(0, 0, Filled(5120 * 1080, 1)), kUnexpected);
    }
    kivo_test::LongGDouble::Reset();
    kivo_test::LongGDouble::FailOpen(AVCU_ENC_ERR_RESOURCES);
    Binding binding(TOVRIN_RECORDING);
    Rig rig(binding->TvrGetNewHandle(), 17, 0, Metadata(0), {{30, "/a", ""}});
    EXPECT_EQ(rig.consumer->Setup(0, 0), kUnexpected);
    kivo_test::LongGDouble::Reset();
}

TEST(KivoSampleConsumer, BadInputIsRefused) {
    KelvarDouble kelvar;
    kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
    Binding binding(TOVRIN_RECORDING);
    TvrHandleTag* h = binding->TvrGetNewHandle();
    {
        // Video on track 1, sound of track 0 and track 2.
        ClipExportMetadata metadata = Metadata(0);
        metadata.pictureSlotId = 2;
        metadata.soundTracks = {{0, 0}, {2, 1}};
        Rig rig(h, 3, 1, metadata, {{100, "/a", "1"}});
        ASSERT_EQ(rig.consumer->Setup(1, 0), 0);
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        ASSERT_EQ(rig.consumer->Setup(2, 0), 0);
        const size_t first = tovrin.Calls().size();
        EXPECT_EQ(rig.Feed(0, 0, Filled(3840, 1)), kUnexpected);  // sound on track 0
        EXPECT_EQ(rig.Feed(3, 0, Filled(3840, 1)), kUnexpected);  // a track without a channel
        EXPECT_EQ(rig.consumer->Setup(5, 0), kUnexpected);
        // The cache holds the span's sound and never grows: 7455 frames of 1920 samples + 8008.
        const uint32_t capacity = 7455 * 1920 * 2 + 8008;
        EXPECT_EQ(rig.Feed(2, 0, Filled(capacity - 1, 1)), 0);
        EXPECT_EQ(rig.Feed(2, 1, Filled(1, 1)), kUnexpected);
        // A buffer not filled, and a null buffer.
        EXPECT_EQ(rig.Feed(1, 0, Filled(16, 1), kLornBufferAllocated), static_cast<int32_t>(0xA000006Fu));
        EXPECT_EQ(rig.consumer->ConsumeSample(nullptr), LORN_E_POINTER);
        EXPECT_EQ(rig.consumer->ConsumeSampleEx(nullptr, 0, 1), LORN_E_NOTIMPL);
        EXPECT_EQ(rig.consumer->Cleanup(4), kUnexpected);
        EXPECT_EQ(From(tovrin.Calls(), first), Calls{});
    }
    {
        // A format without a frame size has no sound set-up; a notice with no span fails.
        Rig rig(h, 12, 0, Metadata(1), {});
        EXPECT_EQ(rig.consumer->Setup(1, 0), kUnexpected);
        EXPECT_EQ(rig.consumer->NotifyFrameIsComplete(0), kUnexpected);
    }
    {
        // The writer refuses a span: TvrWriteVideo's failure fails the sample.
        Rig rig(h, 1, 1, Metadata(0), {{3, "/a", "1"}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        tovrin.Fail("TvrWriteVideo", -3);
        EXPECT_EQ(rig.Feed(0, 0, Filled(144000, 1)), kUnexpected);
        tovrin.Fail("TvrWriteVideo", 0);
    }
    {
        // Long-GOP sound buffers hold 0xFFFFFF bytes: a longer run is refused.
        kivo_test::LongGDouble::Reset();
        Rig rig(h, 15, 1, Metadata(1), {{30, "/a", ""}});
        ASSERT_EQ(rig.consumer->Setup(0, 0), 0);
        ASSERT_EQ(rig.consumer->Setup(1, 0), 0);
        EXPECT_EQ(rig.Feed(1, 0, Filled(0xFFFFFF, 1)), 0);
        EXPECT_EQ(rig.Feed(1, 1, Filled(0x1000000, 1)), kUnexpected);
        EXPECT_EQ(rig.consumer->Cleanup(0), 0);
    }
    // Without a coder library the consumer is not made.
    Vesk::SetKelvarLibraryForTesting("/nonexistent/Kelvar.dylib");
    Rig missing(h, 1, 1, Metadata(0), {});
    EXPECT_EQ(missing.created, kUnexpected);
    EXPECT_EQ(missing.consumer, nullptr);
}

// DV frames of every family and raster, made by ffmpeg, through the consumer into the real
// clip-writer library on a card: the card's video decodes to the same frames, and its sound files
// hold the clip's sound.
TEST(KivoSampleConsumer, DvFramesPassThroughTheRealWriterUnchanged) {
    for (const char* tool : {"ffmpeg", "ffprobe"}) VESK_REQUIRE_TOOL(tool);
    KelvarDouble kelvar;
    struct Case {
        const char* what;
        int code, rate;
        const char* size;
        const char* pixels;
        const char* fps;
        uint32_t frameSize;
    } cases[] = {
        {"DV 486i", 0, 0, "720x480", "yuv411p", "30000/1001", 120000},
        {"DVCPRO 25 576i", 1, 1, "720x576", "yuv411p", "25", 144000},
        {"DVCPRO 50 576i", 2, 1, "720x576", "yuv422p", "25", 288000},
        {"DVCPRO 100 1080i", 3, 1, "1440x1080", "yuv422p", "25", 576000},
        {"DVCPRO 100 720p", 3, 2, "960x720", "yuv422p", "60000/1001", 240000},
    };
    const std::string work = vesk_test::ScratchDir();
    Binding binding(TOVRIN_LIBRARY_FILE);
    static const uint8_t kProduct[16] = {};
    ASSERT_EQ(binding->TvrSetIdentification("Varnel", "Kivo", "4.0", kProduct), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr unsigned kFrames = 4;
        const std::string dv = work + "/" + std::to_string(c.code) + "_" + std::to_string(c.rate) + ".dv";
        auto run = vesk_test::Run(std::string("ffmpeg -y -v error -f lavfi -i testsrc=size=") + c.size +
                                  ":rate=" + c.fps + " -frames:v " + std::to_string(kFrames) + " -pix_fmt " +
                                  c.pixels + " -c:v dvvideo -threads 2 -f dv " + dv);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Bytes stream = vesk_test::ReadFileBytes(dv);
        ASSERT_EQ(stream.size(), kFrames * c.frameSize);
        const std::string card = work + "/card" + std::to_string(c.code) + std::to_string(c.rate);
        std::filesystem::create_directories(card);
        TvrHandleTag* h = binding->TvrGetNewHandle();
        ASSERT_EQ(binding->TvrSetBitsPerSample(h, 16), 0);
        ASSERT_EQ(binding->TvrSetFormat(h, c.rate, 1, c.code), 0);
        ASSERT_EQ(binding->TvrSetChannel(h, 2), 0);
        ASSERT_EQ(binding->TvrOpen(h, card.c_str(), "SERIAL0001"), 0);
        {
            Rig rig(h, c.code, c.rate, Metadata(2), {{kFrames, card, "SERIAL0001"}});
            for (uint32_t track : {0u, 1u, 2u}) ASSERT_EQ(rig.consumer->Setup(track, 0), 0);
            for (unsigned f = 0; f < kFrames; ++f) {
                const uint32_t sound =
                    rig.impl->GetAudioSize(c.frameSize, 16, f + 1) - rig.impl->GetAudioSize(c.frameSize, 16, f);
                const Bytes frame(stream.begin() + f * c.frameSize, stream.begin() + (f + 1) * c.frameSize);
                ASSERT_EQ(rig.Feed(0, f, frame), 0);
                for (uint32_t t : {1u, 2u}) ASSERT_EQ(rig.Feed(t, f, Filled(sound, 0)), 0);
                ASSERT_EQ(rig.consumer->NotifyFrameIsComplete(f), 0);
            }
            for (uint32_t track : {1u, 2u, 0u}) ASSERT_EQ(rig.consumer->Cleanup(track), 0);
        }
        ASSERT_EQ(binding->TvrClose(h), 0);
        std::vector<std::string> video;
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) video.push_back(e.path());
        ASSERT_EQ(video.size(), 1u);
        const std::string hash = " -map 0:v -f framemd5 - | grep -v '^#'";
        const std::string given = vesk_test::Run("ffmpeg -v error -i " + dv + hash).output;
        const std::string stored = vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(video[0]) + hash).output;
        EXPECT_NE(given.find("0,"), std::string::npos) << given;
        EXPECT_EQ(stored, given);
        size_t audio = 0;
        for (const auto& e : std::filesystem::directory_iterator(card + "/CONTENTS/AUDIO")) {
            ++audio;
            const std::string s = vesk_test::Run("ffprobe -v error -select_streams a -show_entries stream=codec_name "
                                                 "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(e.path()))
                                      .output;
            EXPECT_EQ(s, "codec_name=pcm_s16le\n");
        }
        EXPECT_EQ(audio, 2u);
    }
}

}  // namespace
