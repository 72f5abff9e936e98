// The parsing, slice and reconstruction task handlers, through the decoder API with stand-in slice
// loops and reconstruction (decode_session.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "decode_session.h"
#include "parse_harness.h"
#include "trace_headers.h"
#include "vesk_test/support.h"
#include "x264_streams.h"

namespace {

using avc_test::Bytes;
using avc_test::DecodeSession;
using avc_test::SessionResult;
using avc_test::SliceSpec;
using avc_test::StageCall;

const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};

struct PictureSpec {
    SliceSpec slice;
    uint32_t cpb = 0;
    uint32_t dpb = 0;
    int slices = 1;
};

// Hands the buffer over, then makes empty calls (at most 20) until a word carries one of `stop`.
uint32_t DecodeUntil(AvcuStreamBuffer* buffer, AvcuPicture* picture, uint32_t stop) {
    uint32_t word = avcuDecodeStream(buffer, picture);
    for (int i = 0; i < 20 && !(word & stop); ++i) {
        buffer->size = 0;
        word = avcuDecodeStream(buffer, picture);
    }
    return word;
}

class Tasks : public ::testing::Test {
protected:
    Tasks() : sps_(avc_test::BasicSps(2, 2)), pps_(avc_test::BasicPps(sps_)) {}
    AvcuStreamInfo Info(uint8_t threads, uint32_t flags = 0) const {
        AvcuStreamInfo info = avc_test::StreamInfoFor(2, 2);
        info.thread_count = threads;
        info.flags = flags;
        return info;
    }
    Bytes Sets() const {
        return avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps_)), avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps_, sps_))});
    }
    Bytes Picture(const PictureSpec& p) const {
        std::vector<Bytes> units = {kAud};
        std::vector<Bytes> messages;
        if (p.slice.nal_type == 5) messages.push_back(avc_test::SeiMessage(0, avc_test::BufferingPeriodPayload(sps_, 900)));
        messages.push_back(avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, p.cpb, p.dpb)));
        units.push_back(avc_test::NalUnit(6, 0, avc_test::SeiRbsp(messages)));
        const uint32_t per_slice = 4 / static_cast<uint32_t>(p.slices);
        for (int s = 0; s < p.slices; ++s) {
            SliceSpec slice = p.slice;
            slice.first_mb_in_slice = per_slice * static_cast<uint32_t>(s);
            units.push_back(avc_test::CountedSlice(slice, sps_, pps_, s + 1 == p.slices ? 4 - slice.first_mb_in_slice : per_slice));
        }
        return avc_test::Join(units);
    }
    static PictureSpec Idr(uint32_t cpb, uint32_t dpb, int slices = 1) {
        PictureSpec p;
        p.cpb = cpb;
        p.dpb = dpb;
        p.slices = slices;
        return p;
    }
    static PictureSpec Inter(uint32_t type, uint32_t frame_num, uint32_t cpb, uint32_t dpb, int ref_idc) {
        PictureSpec p;
        p.slice.nal_type = 1;
        p.slice.nal_ref_idc = ref_idc;
        p.slice.slice_type = type;
        p.slice.frame_num = frame_num;
        p.cpb = cpb;
        p.dpb = dpb;
        return p;
    }
    Bytes Stream(const std::vector<PictureSpec>& pictures) const {
        std::vector<Bytes> parts = {Sets()};
        for (const PictureSpec& p : pictures) parts.push_back(Picture(p));
        return avc_test::Join(parts);
    }
    // Where the first call of `stage` for the picture with this decode index stands (the end: none).
    static std::ptrdiff_t Position(const std::vector<StageCall>& calls, char stage, uint32_t picture) {
        return std::find_if(calls.begin(), calls.end(), [&](const StageCall& c) { return c.stage == stage && c.decode_index == picture; }) -
               calls.begin();
    }
    static int Count(const std::vector<StageCall>& calls, char stage) {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const StageCall& c) { return c.stage == stage; }));
    }
    AvcuSeqParamSet sps_;
    AvcuPicParamSet pps_;
};

TEST_F(Tasks, PicturesOfSeveralSlicesCompleteOnceWhateverTheOrder) {
    avc_test::StageOptions options;
    options.jitter = true;
    DecodeSession session(Info(4), avc_test::StageServices(options));
    // I (display 0), P (display 6), B (display 2, 4): the output follows display order.
    const Bytes stream = Stream({Idr(0, 2, 3), Inter(0, 1, 2, 6, 2), Inter(1, 2, 4, 0, 0), Inter(1, 2, 6, 0, 0)});
    for (const size_t buffer_size : {size_t{0}, size_t{7}}) {
        SCOPED_TRACE(buffer_size);
        avcuResetDecoder(session.decoder());
        avc_test::ClearStageCalls();
        const int deblocks_before = avc_test::DeblockCount();
        const SessionResult result = session.Run(stream, buffer_size);
        EXPECT_TRUE(result.ended);
        EXPECT_TRUE(result.errors.empty());
        EXPECT_EQ(result.pictures, (std::vector<int>{10, 12, 13, 11}));
        EXPECT_EQ(avc_test::DeblockCount() - deblocks_before, 4) << "each picture is completed once";
        const std::vector<StageCall> calls = avc_test::StageCalls();
        EXPECT_EQ(Count(calls, 'I'), 3);
        EXPECT_EQ(Count(calls, 'P'), 1);
        EXPECT_EQ(Count(calls, 'B'), 2);
        EXPECT_EQ(Count(calls, 'R'), 6);
    }
}

TEST_F(Tasks, InterSlicesWaitForTheirReferences) {
    avc_test::StageOptions options;
    options.slow_picture = 0;
    options.slow_ms = 60;
    DecodeSession session(Info(3), avc_test::StageServices(options));
    const SessionResult result = session.Run(Stream({Idr(0, 0), Inter(0, 1, 2, 0, 2), Inter(0, 2, 4, 0, 2)}));
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.pictures, (std::vector<int>{10, 11, 12}));
    const std::vector<StageCall> calls = avc_test::StageCalls();
    const auto position = [&calls](char stage, uint32_t picture) { return Position(calls, stage, picture); };
    EXPECT_LT(position('P', 1), position('R', 0)) << "slice data does not wait";
    EXPECT_GT(position('r', 1), position('R', 0)) << "reconstruction waits for the reference";
    EXPECT_GT(position('r', 2), position('R', 1));
}

TEST_F(Tasks, ParsingRunsAheadOfReconstructionByOneFramePerWorkerAndOne) {
    // Each picture parsed ahead holds its residual until it is reconstructed: while the IDR's
    // reconstruction is held (until the other workers have nothing left to do), three workers parse
    // three P pictures (four pictures started and not done), and the fourth waits for the IDR.
    avc_test::StageOptions options;
    options.hold_picture = 0;
    DecodeSession session(Info(3), avc_test::StageServices(options));
    std::vector<PictureSpec> pictures = {Idr(0, 0)};
    for (uint32_t k = 1; k <= 7; ++k) pictures.push_back(Inter(0, k, 2 * k, 0, 2));
    const SessionResult result = session.Run(Stream(pictures));
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.pictures, (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));
    const std::vector<StageCall> calls = avc_test::StageCalls();
    const auto position = [&calls](char stage, uint32_t picture) { return Position(calls, stage, picture); };
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_LT(position('P', k), position('R', 0)) << "P picture " << k << " is parsed ahead";
    for (uint32_t k = 4; k <= 7; ++k) EXPECT_GT(position('P', k), position('R', 0)) << "P picture " << k << " waits";
}

TEST_F(Tasks, SkippedBPicturesAreNeitherDecodedNorShown) {
    DecodeSession session(Info(2, AVCU_FLAG_SKIP_B_SLICES), avc_test::StageServices({}));
    const SessionResult result =
        session.Run(Stream({Idr(0, 2), Inter(0, 1, 2, 6, 2), Inter(1, 2, 4, 0, 0), Inter(1, 2, 6, 0, 0), Inter(0, 2, 8, 6, 2)}));
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.pictures, (std::vector<int>{10, 11, 14}));
    EXPECT_EQ(Count(avc_test::StageCalls(), 'B'), 0);
}

TEST_F(Tasks, NonReferencePicturesBehindTheOutputAreDropped) {
    DecodeSession session(Info(2), avc_test::StageServices({}));
    // A forward seek of two pictures before the stream starts: output begins at the third picture;
    // the IDR is decoded as a reference but not shown, the non-reference picture after it is never
    // decoded.
    ASSERT_EQ(avcuSeekStream(session.decoder(), 2), 0u);
    const SessionResult result =
        session.Run(Stream({Idr(0, 0), Inter(0, 1, 2, 0, 0), Inter(0, 1, 4, 0, 0), Inter(0, 1, 6, 0, 2), Inter(0, 2, 8, 0, 2)}));
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.pictures, (std::vector<int>{12, 13, 14}));
    const std::vector<StageCall> calls = avc_test::StageCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const StageCall& c) { return c.decode_index == 1; }), 0);
    EXPECT_GT(std::count_if(calls.begin(), calls.end(), [](const StageCall& c) { return c.decode_index == 0; }), 0);
}

TEST_F(Tasks, UnitsWithoutSlicesGiveTheirRecordsBack) {
    DecodeSession session(Info(1), avc_test::StageServices({}));
    // Far more SEI and parameter-set units than task records.
    std::vector<Bytes> parts = {Sets(), Picture(Idr(0, 0))};
    for (int i = 0; i < 150; ++i) {
        parts.push_back(Sets());
        parts.push_back(avc_test::NalUnit(6, 0, avc_test::SeiRbsp({avc_test::SeiMessage(6, {0x84})})));
    }
    parts.push_back(Picture(Inter(0, 1, 2, 0, 2)));
    const SessionResult result = session.Run(avc_test::Join(parts));
    EXPECT_TRUE(result.ended);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.pictures.size(), 2u);
}

// A slice kind whose routine is missing halts the decoder with error 15 until it is reset.
TEST_F(Tasks, AMissingSliceRoutineHaltsTheDecoderUntilReset) {
    pps_.entropy_coding_mode_flag = 0;
    AvcuDecoderServices services = *AvcuDefaultServices();
    services.decode_slice_cavlc = nullptr;
    const AvcuStreamInfo info = Info(2);
    AvcuDecoder* decoder = nullptr;
    ASSERT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 0u);
    std::vector<uint8_t> bytes(4096);
    AvcuPicture picture{bytes.data(), nullptr, 0};
    const Bytes stream = Stream({Idr(0, 0)});
    AvcuStreamBuffer buffer{decoder, stream.data(), static_cast<uint32_t>(stream.size()), 1, 0};
    uint32_t word = DecodeUntil(&buffer, &picture, avcuMsgError);
    EXPECT_TRUE(word & avcuMsgError);
    EXPECT_EQ(avcuGetErrorCode(decoder), 15u);
    buffer.size = 0;
    word = avcuDecodeStream(&buffer, &picture);
    EXPECT_TRUE(word & avcuMsgError) << "no further work until reset";
    EXPECT_EQ(avcuResetDecoder(decoder), 0u);
    // After the reset the parameter sets are parsed again.
    const Bytes sets = Sets();
    AvcuStreamBuffer sets_buffer{decoder, sets.data(), static_cast<uint32_t>(sets.size()), 1, 0};
    word = DecodeUntil(&sets_buffer, &picture, avcuMsgEndOfStream | avcuMsgError);
    EXPECT_FALSE(word & avcuMsgError);
    EXPECT_TRUE(decoder->sps_list->valid);
    EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
}

// The decoder as built refuses what it has no macroblock decoder for (monochrome) with error 15.
TEST_F(Tasks, TheDecoderAsBuiltRefusesMonochromeSlices) {
    for (const uint32_t entropy : {0u, 1u}) {
        sps_.chroma_format_idc = 0;
        pps_ = avc_test::BasicPps(sps_);
        pps_.entropy_coding_mode_flag = entropy;
        const AvcuStreamInfo info = Info(2);
        AvcuDecoder* decoder = nullptr;
        ASSERT_EQ(avcuOpenDecoder(&info, &decoder), 0u);
        std::vector<uint8_t> bytes(4096);
        AvcuPicture picture{bytes.data(), nullptr, 0};
        const Bytes stream = Stream({Idr(0, 0)});
        AvcuStreamBuffer buffer{decoder, stream.data(), static_cast<uint32_t>(stream.size()), 1, 0};
        const uint32_t word = DecodeUntil(&buffer, &picture, avcuMsgError);
        EXPECT_TRUE(word & avcuMsgError) << "entropy mode " << entropy;
        EXPECT_EQ(avcuGetErrorCode(decoder), 15u) << "entropy mode " << entropy;
        EXPECT_EQ(avcuCloseDecoder(decoder), 0u);
    }
}

// Slices of one picture whose lists differ in length: each slice holds every picture of its own
// lists (so the holds balance when each slice gives its own back), not only those of the first.
TEST_F(Tasks, EverySliceHoldsThePicturesOfItsOwnLists) {
    sps_.max_num_ref_frames = 4;
    for (const bool longer_first : {true, false}) {
        SCOPED_TRACE(longer_first ? "three references, then one" : "one reference, then three");
        std::vector<Bytes> parts = {Sets(), Picture(Idr(0, 0)), Picture(Inter(0, 1, 2, 0, 2)),
                                    Picture(Inter(0, 2, 4, 0, 2))};
        const PictureSpec last = Inter(0, 3, 6, 0, 2);
        parts.push_back(kAud);
        parts.push_back(avc_test::NalUnit(6, 0, avc_test::SeiRbsp({avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, 6, 0))})));
        for (int s = 0; s < 2; ++s) {
            SliceSpec slice = last.slice;
            slice.first_mb_in_slice = 2u * static_cast<uint32_t>(s);
            slice.num_ref_idx_override = true;
            slice.num_ref_idx_l0_active_minus1 = (s == 0) == longer_first ? 2 : 0;
            parts.push_back(avc_test::CountedSlice(slice, sps_, pps_, 2));
        }
        avc_test::ParseHarness harness(Info(1));
        std::map<int, uint32_t> listed;  // decode index: entries naming it over all slices
        size_t slices = 0;
        for (const avc_test::ParsedUnit& unit : harness.Parse(avc_test::Join(parts), {}, false)) {
            if (unit.type != 1 && unit.type != 5) continue;
            ASSERT_EQ(unit.result, 0);
            ++slices;
            for (const int index : unit.list0) {
                if (index >= 0) listed[index]++;
            }
        }
        ASSERT_EQ(slices, 5u);
        EXPECT_EQ(listed[2], 2u) << "both slices of the last picture list the picture before it";
        const AvcuDecoder* decoder = harness.decoder();
        for (uint32_t i = 0; i < decoder->pictures_started && i < decoder->picture_store_count; ++i) {
            const AvcuPictureStore& store = decoder->picture_stores[i];
            EXPECT_EQ(store.reference_users, listed[static_cast<int>(store.decode_index)]) << "picture " << store.decode_index;
        }
    }
}

int CountStage(const std::vector<StageCall>& calls, char stage) {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const StageCall& c) { return c.stage == stage; }));
}

// Streams of the outside encoder through the whole decoder: each slice reaches the loop of its kind,
// the pictures come out in display order with their camera user data.
TEST(X264Routing, SlicesReachTheirKindsAndPicturesComeOutInDisplayOrder) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* name;
        avc_test::X264Stream stream;
        const char* kinds;  // the stages that must be met
    };
    const Case cases[] = {
        {"cabac", {"96x64", 25, 10, "yuv420p",
                   "--bframes 3 --b-adapt 0 --b-pyramid normal --ref 3 --weightp 0 --no-weightb --nal-hrd vbr "
                   "--vbv-maxrate 500 --vbv-bufsize 500"},
         "IPB"},
        {"cavlc intra", {"96x64", 25, 3, "yuv420p", "--no-cabac --keyint 1"}, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), c.name, c.stream, &log);
        ASSERT_FALSE(path.empty()) << log;
        const Bytes stream = avc_test::InjectCameraUserData(vesk_test::ReadFileBytes(path), [](int picture) {
            avc_test::CameraPacks packs;
            packs.timecode[2] = static_cast<uint8_t>(picture);
            return packs;
        });
        // Display order from the traced picture order counts of each picture's first slice, and the
        // stage each slice should reach.
        std::vector<std::pair<int64_t, int>> order;
        std::map<char, int> kinds;
        int64_t entropy = 0;
        for (const trace_headers::TracedUnit& unit : trace_headers::Trace(path)) {
            if (unit.nal_unit_type == 8) entropy = unit.Value("entropy_coding_mode_flag");
            if (unit.nal_unit_type != 1 && unit.nal_unit_type != 5) continue;
            const int64_t type = unit.Value("slice_type") % 5;
            kinds[entropy == 0 ? 'C' : (type == 0 ? 'P' : (type == 1 ? 'B' : 'I'))]++;
            if (unit.Value("first_mb_in_slice") == 0) order.push_back({unit.Value("pic_order_cnt_lsb"), static_cast<int>(order.size())});
        }
        std::sort(order.begin(), order.end());
        std::vector<int> expected;
        for (const auto& [poc, index] : order) expected.push_back(10 + index);

        avc_test::StageOptions options;
        options.counted_slices = false;
        AvcuStreamInfo info = avc_test::StreamInfoFor(6, 4);
        info.thread_count = 3;
        DecodeSession session(info, avc_test::StageServices(options));
        const SessionResult result = session.Run(stream, 1000);
        EXPECT_TRUE(result.ended);
        EXPECT_TRUE(result.errors.empty());
        EXPECT_EQ(result.pictures, expected);
        ASSERT_EQ(result.user_data.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(result.user_data[i].bytes[0], 1);
            EXPECT_EQ(result.user_data[i].bytes[19] + 10, expected[i]) << "user data travels with its picture";
        }
        const std::vector<StageCall> calls = avc_test::StageCalls();
        for (const char* kind = c.kinds; *kind != 0; ++kind) EXPECT_GT(kinds[*kind], 0) << *kind;
        for (const char kind : {'I', 'C', 'P', 'B'}) EXPECT_EQ(CountStage(calls, kind), kinds[kind]) << kind;
    }
}

}  // namespace

namespace {

// A picture whose reconstruction ends after its successor's, in a stream without picture timing
// handed over in small buffers: the picture before it was output before its first slice arrived,
// so nothing linked it yet, and the output must still wait for it rather than jump to the later one.
TEST(X264Routing, APictureCompletingLateStillComesOutInItsPlace) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    std::string log;
    const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), "late",
                                                      {"96x64", 25, 4, "yuv420p", "--no-cabac --keyint 1"}, &log);
    ASSERT_FALSE(path.empty()) << log;
    const Bytes stream = avc_test::InjectCameraUserData(vesk_test::ReadFileBytes(path), [](int picture) {
        avc_test::CameraPacks packs;
        packs.timecode[2] = static_cast<uint8_t>(picture);
        return packs;
    });
    for (const size_t buffer : {size_t{300}, size_t{1000}}) {
        SCOPED_TRACE("buffers of " + std::to_string(buffer) + " bytes");
        avc_test::StageOptions options;
        options.counted_slices = false;
        options.slow_picture = 1;
        options.slow_ms = 100;
        AvcuStreamInfo info = avc_test::StreamInfoFor(6, 4);
        info.thread_count = 3;
        DecodeSession session(info, avc_test::StageServices(options));
        const SessionResult result = session.Run(stream, buffer);
        EXPECT_TRUE(result.ended);
        EXPECT_TRUE(result.errors.empty());
        EXPECT_EQ(result.pictures, (std::vector<int>{10, 11, 12, 13}));
    }
}

}  // namespace
