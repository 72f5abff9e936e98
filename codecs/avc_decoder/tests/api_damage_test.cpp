// Damaged streams through the public API: slices with flipped bits and streams cut in mid-picture
// must end in errors and the end-of-stream word, never in a caller left waiting. Streams come from
// the outside encoder at test time; damage sits at fixed places so every run is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "api/decoder_context.h"
#include "vesk_test/support.h"
#include "x264_streams.h"

namespace {

struct NalUnit {
    size_t start;  // first byte after the start code
    size_t end;    // one past the last byte
    int type;
};

std::vector<NalUnit> FindNalUnits(const std::vector<uint8_t>& bytes) {
    std::vector<NalUnit> units;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            if (!units.empty()) {
                size_t end = i;
                if (end > units.back().start && bytes[end - 1] == 0) --end;  // four-byte start code
                units.back().end = end;
            }
            if (i + 3 < bytes.size()) units.push_back({i + 3, bytes.size(), bytes[i + 3] & 0x1F});
            i += 2;
        }
    }
    return units;
}

std::vector<NalUnit> Slices(const std::vector<uint8_t>& bytes) {
    std::vector<NalUnit> slices;
    for (const NalUnit& unit : FindNalUnits(bytes)) {
        if (unit.type == 1 || unit.type == 5) slices.push_back(unit);
    }
    return slices;
}

struct Outcome {
    int pictures = 0;
    bool end_of_stream = false;
    int timeouts = 0;
    std::vector<uint32_t> errors;  // error codes reported, in order
    int calls = 0;
};

// Feeds the stream in buffers of `chunk` bytes (the last with the end-of-stream flag) and calls
// until the end-of-stream word, at most a bounded number of times. A short time-out turns a stuck
// decoder into reported time-outs.
// Bounded by progress, not by a clock: every call waits at most the decoder's time-out for a
// report, and three time-outs or 1000 calls end the run. The time-out is long enough that no load
// trips it while the decoder works; a stuck decoder fails the test through it.
Outcome Decode(const std::vector<uint8_t>& stream, uint32_t threads, size_t chunk = 300) {
    Outcome outcome;
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&first, &info) != 0) return outcome;
    info.thread_count = threads;
    info.timeout_ms = 30000;
    AvcuDecoder* decoder = nullptr;
    if (avcuOpenDecoder(&info, &decoder) != 0) return outcome;
    std::vector<uint8_t> frame(4u * info.width * info.height + 4096);
    AvcuPicture picture{};
    picture.data = frame.data();
    size_t position = 0;
    bool have_buffer = false;
    AvcuStreamBuffer pending{decoder, nullptr, 0, 0, 0};
    auto prepare = [&] {
        const size_t size = std::min(chunk, stream.size() - position);
        pending = AvcuStreamBuffer{decoder, stream.data() + position, static_cast<uint32_t>(size), 0, 0};
        position += size;
        pending.end_of_stream = position == stream.size() ? 1 : 0;
        have_buffer = true;
    };
    prepare();
    for (; outcome.calls < 1000 && outcome.timeouts < 3; ++outcome.calls) {
        AvcuStreamBuffer call{decoder, nullptr, 0, static_cast<uint8_t>(position == stream.size() ? 1 : 0), 0};
        if (have_buffer) call = pending;
        const uint32_t word = avcuDecodeStream(&call, &picture);
        if (have_buffer && !(word & avcuMsgBufferRefused)) have_buffer = false;
        if (word & avcuMsgPictureReady) outcome.pictures++;
        if (word & avcuMsgError) {
            const uint32_t code = avcuGetErrorCode(decoder);
            outcome.errors.push_back(code);
            if (code == AVCU_ERR_TIMEOUT) outcome.timeouts++;
        }
        if (word & avcuMsgEndOfStream) {
            outcome.end_of_stream = true;
            break;
        }
        if ((word & avcuMsgEmptyStreamBuffer) && !have_buffer && position < stream.size()) prepare();
    }
    avcuCloseDecoder(decoder);
    return outcome;
}

std::string Describe(const Outcome& outcome) {
    std::string text = std::to_string(outcome.pictures) + " pictures in " + std::to_string(outcome.calls) +
                       " calls, end of stream " + (outcome.end_of_stream ? "yes" : "no") + ", errors:";
    for (uint32_t code : outcome.errors) text += " " + std::to_string(code);
    return text;
}

// Errors of damaged data are stream errors; a time-out means the caller was left waiting.
void ExpectSoundEnd(const Outcome& outcome, const std::string& what) {
    EXPECT_TRUE(outcome.end_of_stream) << what << ": " << Describe(outcome);
    EXPECT_EQ(outcome.timeouts, 0) << what << ": " << Describe(outcome);
    for (uint32_t code : outcome.errors) EXPECT_EQ(code, static_cast<uint32_t>(AVCU_ERR_STREAM)) << what;
}

struct DamageCase {
    const char* name;
    const char* options;
    int frames;
    int keyint;  // an IDR every `keyint` pictures (decode order)
};

constexpr const char* kBase =
    "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --weightp 0 --no-weightb "
    "--direct spatial --partitions i4x4,i8x8 --no-scenecut ";

class ApiDamageTest : public ::testing::TestWithParam<DamageCase> {
protected:
    std::vector<uint8_t> MakeStream() {
        const DamageCase& param = GetParam();
        const std::string options = std::string(kBase) + "--keyint " + std::to_string(param.keyint) +
                                    " --min-keyint " + std::to_string(param.keyint) + " " + param.options;
        std::string log;
        const avc_test::X264Stream spec{"64x48", 25, param.frames, "yuv420p", options.c_str()};
        const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), std::string("damage_") + param.name,
                                                          spec, &log);
        EXPECT_FALSE(path.empty()) << log;
        return path.empty() ? std::vector<uint8_t>() : vesk_test::ReadFileBytes(path);
    }
};

TEST_P(ApiDamageTest, IntactStreamDecodesEveryPicture) {
    VESK_REQUIRE_TOOL("x264");
    const std::vector<uint8_t> stream = MakeStream();
    if (stream.empty()) return;
    for (uint32_t threads : {1u, 4u}) {
        const Outcome outcome = Decode(stream, threads);
        EXPECT_TRUE(outcome.errors.empty()) << Describe(outcome);
        EXPECT_TRUE(outcome.end_of_stream) << Describe(outcome);
        EXPECT_EQ(outcome.pictures, GetParam().frames) << threads << " threads";
    }
}

// A flipped bit in the slice data of one picture costs at most the pictures up to the next IDR;
// pictures before the damage and from the next IDR on still come out, then the end-of-stream word.
TEST_P(ApiDamageTest, FlippedSliceBitsEndInErrorsNotWaits) {
    VESK_REQUIRE_TOOL("x264");
    const std::vector<uint8_t> stream = MakeStream();
    if (stream.empty()) return;
    const std::vector<NalUnit> slices = Slices(stream);
    ASSERT_EQ(static_cast<int>(slices.size()), GetParam().frames);
    const int keyint = GetParam().keyint;
    for (int damaged : {1, 2, keyint + 1}) {
        if (damaged >= static_cast<int>(slices.size())) continue;
        const NalUnit& slice = slices[static_cast<size_t>(damaged)];
        for (double where : {0.3, 0.6, 0.9}) {
            std::vector<uint8_t> bytes = stream;
            const size_t offset = slice.start + 4 + static_cast<size_t>((slice.end - slice.start - 5) * where);
            for (int bit : {1, 4, 6}) bytes[offset] ^= static_cast<uint8_t>(1u << bit);
            const int next_idr = (damaged / keyint + 1) * keyint;
            const int survivors = damaged + std::max(0, GetParam().frames - next_idr);
            for (uint32_t threads : {1u, 3u}) {
                const std::string what = "picture " + std::to_string(damaged) + " byte " + std::to_string(offset) +
                                         ", " + std::to_string(threads) + " threads";
                const Outcome outcome = Decode(bytes, threads);
                ExpectSoundEnd(outcome, what);
                EXPECT_GE(outcome.pictures, survivors) << what << ": " << Describe(outcome);
                EXPECT_LE(outcome.pictures, GetParam().frames) << what;
            }
        }
    }
}

// A stream cut inside a picture's slice data yields every picture that came before it whole.
TEST_P(ApiDamageTest, StreamCutMidPictureYieldsCompletePictures) {
    VESK_REQUIRE_TOOL("x264");
    const std::vector<uint8_t> stream = MakeStream();
    if (stream.empty()) return;
    const std::vector<NalUnit> slices = Slices(stream);
    ASSERT_EQ(static_cast<int>(slices.size()), GetParam().frames);
    for (size_t cut_in = 1; cut_in < slices.size(); cut_in += std::max<size_t>(2, slices.size() / 4)) {
        const NalUnit& slice = slices[cut_in];
        for (double where : {0.1, 0.5, 0.95}) {
            const size_t cut = slice.start + 1 + static_cast<size_t>((slice.end - slice.start - 1) * where);
            const std::vector<uint8_t> bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
            for (uint32_t threads : {1u, 3u}) {
                const std::string what = "cut at byte " + std::to_string(cut) + " in picture " + std::to_string(cut_in) +
                                         ", " + std::to_string(threads) + " threads";
                const Outcome outcome = Decode(bytes, threads);
                ExpectSoundEnd(outcome, what);
                EXPECT_GE(outcome.pictures, static_cast<int>(cut_in)) << what << ": " << Describe(outcome);
                EXPECT_LE(outcome.pictures, static_cast<int>(cut_in) + 1) << what << ": " << Describe(outcome);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ApiDamageTest,
                         ::testing::Values(DamageCase{"intra", "--bframes 0 --ref 1", 6, 1},
                                           DamageCase{"p_only", "--bframes 0 --ref 2", 10, 5},
                                           DamageCase{"long_gop", "--bframes 0 --ref 1", 40, 40},
                                           DamageCase{"b_frames", "--bframes 2 --b-pyramid none --ref 2", 10, 5}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
