// Streams with whole access units missing, against ffmpeg's decoding of the undamaged stream: each
// unit of the first GOP removed in turn, the decoder ends (no wait for a picture that never comes),
// every picture it delivers is one of ffmpeg's exactly (none predicted from a missing picture), all
// pictures of the following GOP are there, and the pictures of the file that are not written are
// counted lost and reported (a removed picture is not in the file). The same for the field pairs
// of the long-GOP encoder, where a missing field must never leave its partner to go out in a frame
// with a wrong field, and for single-byte changes in the slice data of interlaced AVC-Intra
// pictures, which must be left out whole and counted. Also: avcdec reads its input in blocks, never
// the whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "avcdec.h"
#include "syntax/bit_reader.h"
#include "longgop_streams.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> Without(const Units& units, size_t removed) {
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < units.size(); ++i) {
        if (i != removed) stream.insert(stream.end(), units[i].begin(), units[i].end());
    }
    return stream;
}

// Frames [first, first + count) of `video` as a video of their own.
avc_e2e::RawVideo Frames(const avc_e2e::RawVideo& video, size_t first, size_t count) {
    // The format alone: copying every frame first made each picture's lookup cost the whole video.
    avc_e2e::RawVideo part;
    part.width = video.width;
    part.height = video.height;
    part.chroma_format_idc = video.chroma_format_idc;
    part.bit_depth = video.bit_depth;
    const size_t bytes = video.FrameBytes();
    part.bytes.assign(video.bytes.begin() + static_cast<std::ptrdiff_t>(first * bytes),
                      video.bytes.begin() + static_cast<std::ptrdiff_t>((first + count) * bytes));
    return part;
}

struct LossCase {
    const char* name;
    const char* size;
    uint32_t threads;
};

// Two GOPs of six pictures each (B pyramid, HRD timing, delimiters), as a camera's long-GOP stream.
constexpr int kGop = 6;
constexpr const char* kLongGop =
    "--aud --nal-hrd vbr --vbv-maxrate 20000 --vbv-bufsize 20000 --pic-struct --weightp 0 --no-weightb "
    "--direct spatial --partitions i4x4,i8x8 --keyint 6 --min-keyint 6 --no-scenecut --bframes 3 "
    "--b-pyramid normal --ref 3";

class LostUnits : public ::testing::TestWithParam<LossCase> {};

TEST_P(LostUnits, EachUnitOfAGopRemovedInTurn) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const LossCase& c = GetParam();
    std::string log;
    const std::string path =
        avc_e2e::MakeStream(vesk_test::ScratchDir(), {c.name, c.size, 2 * kGop, "yuv420p", "testsrc2", kLongGop}, &log);
    ASSERT_FALSE(path.empty()) << log;
    const std::vector<uint8_t> whole = vesk_test::ReadFileBytes(path);
    const Units units = avc_test::SplitAtDelimiters(whole);
    ASSERT_EQ(units.size(), static_cast<size_t>(2 * kGop));

    avc_e2e::DecodeOptions options;
    options.threads = c.threads;
    avc_e2e::RawVideo ours;
    ASSERT_TRUE(avc_e2e::DecodeWithAvcu(whole, options, &ours, &log)) << log;
    avc_e2e::RawVideo reference;
    ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, ours, false, &reference, &log)) << log;
    ASSERT_EQ(reference.Frames(), static_cast<size_t>(2 * kGop));
    const avc_e2e::RawVideo following = Frames(reference, kGop, kGop);

    for (size_t cut = 0; cut < 2 * static_cast<size_t>(kGop); ++cut) {
        // Each unit, then each unit's SEI (its picture timing): a picture without it is refused, not
        // given keys that would lose the pictures after it or order B lists wrongly.
        const size_t removed = cut % kGop;
        const bool timing_only = cut >= static_cast<size_t>(kGop);
        SCOPED_TRACE("access unit " + std::to_string(removed) + (timing_only ? ": its SEI" : "") + " removed");
        // The tool's loop gives up after calls without progress, so a stall fails here rather than
        // waiting on a clock (the time-out is long: a loaded machine is slow, not stuck).
        AvcdecOptions tool;
        tool.threads = c.threads;
        tool.timeout_ms = 60000;
        std::ostringstream pictures;
        std::ostringstream messages;
        Units damaged_units = units;
        if (timing_only) damaged_units[removed] = avc_test::WithoutSei(units[removed]);
        const std::vector<uint8_t> stream = timing_only ? Without(damaged_units, units.size()) : Without(units, removed);
        const int code = RunAvcdec(tool, stream, pictures, messages, DefaultAvcdecApi());
        const std::string text = messages.str();
        EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
        EXPECT_EQ(text.find("no progress"), std::string::npos) << text;
        avc_e2e::RawVideo damaged = Frames(ours, 0, 0);
        const std::string bytes = pictures.str();
        damaged.bytes.assign(bytes.begin(), bytes.end());
        // A removed picture is not in the file: what predicts from it is lost, and reported. A
        // picture that lost only its timing is in the file: written (an IDR picture, whose place is
        // after the pictures before it) or counted lost.
        const size_t in_file = timing_only ? 2 * kGop : 2 * kGop - 1;
        const uint64_t lost = avc_e2e::LostCount(text);
        if (removed == 0 && !timing_only) {
            // The first unit carries the parameter sets: decoding starts at the second GOP's, and
            // the pictures before them are counted lost.
            EXPECT_NE(text.find("does not begin with a sequence parameter set"), std::string::npos) << text;
        }
        EXPECT_EQ(damaged.Frames() + lost, in_file) << text;
        EXPECT_EQ(code, lost != 0 ? 1 : 0) << text;
        ASSERT_GE(damaged.Frames(), static_cast<size_t>(kGop)) << text;
        ASSERT_LE(damaged.Frames(), in_file) << text;
        // The following GOP whole and exact, at the end.
        EXPECT_EQ(avc_e2e::CompareRawVideo(Frames(damaged, damaged.Frames() - kGop, kGop), following), "") << text;
        // What comes before it is ffmpeg's pictures, in order, with some left out.
        size_t next = 0;
        for (size_t f = 0; f + kGop < damaged.Frames(); ++f) {
            const avc_e2e::RawVideo picture = Frames(damaged, f, 1);
            while (next < static_cast<size_t>(kGop) && !avc_e2e::CompareRawVideo(picture, Frames(reference, next, 1)).empty()) {
                ++next;
            }
            EXPECT_LT(next, static_cast<size_t>(kGop)) << "picture " << f << " is none of the first GOP's\n" << text;
            ++next;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LongGop, LostUnits,
                         ::testing::Values(LossCase{"hd720_1", "1280x720", 1}, LossCase{"hd720_4", "1280x720", 4},
                                           LossCase{"hd1080_4", "1920x1080", 4}),
                         [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// Open GOPs resume at the next recovery point: the pictures shown before it predict from pictures
// before it, so they are left out too; every picture delivered is ffmpeg's, in order, and the last
// GOP is whole.
TEST(LostUnitsOpenGop, ResumeAtTheRecoveryPoint) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"open_gop", "1280x720", 3 * kGop, "yuv420p", "testsrc2", std::string(kLongGop) + " --open-gop"}, &log);
    ASSERT_FALSE(path.empty()) << log;
    const std::vector<uint8_t> whole = vesk_test::ReadFileBytes(path);
    const Units units = avc_test::SplitAtDelimiters(whole);
    ASSERT_EQ(units.size(), static_cast<size_t>(3 * kGop));
    avc_e2e::DecodeOptions options;
    options.threads = 4;
    avc_e2e::RawVideo reference;
    {
        avc_e2e::RawVideo layout;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(whole, options, &layout, &log)) << log;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, layout, false, &reference, &log)) << log;
        ASSERT_EQ(avc_e2e::CompareRawVideo(layout, reference), "");
    }
    const size_t total = reference.Frames();
    for (size_t removed = 1; removed < static_cast<size_t>(kGop); ++removed) {
        SCOPED_TRACE("access unit " + std::to_string(removed) + " removed");
        AvcdecOptions tool;
        tool.threads = 4;
        tool.timeout_ms = 60000;
        std::ostringstream pictures;
        std::ostringstream messages;
        const int code = RunAvcdec(tool, Without(units, removed), pictures, messages, DefaultAvcdecApi());
        const std::string text = messages.str();
        avc_e2e::RawVideo damaged = Frames(reference, 0, 0);
        const std::string bytes = pictures.str();
        damaged.bytes.assign(bytes.begin(), bytes.end());
        // The removed picture is not in the file; what predicts from it is lost, and reported.
        const uint64_t lost = avc_e2e::LostCount(text);
        EXPECT_EQ(damaged.Frames() + lost, total - 1) << text;
        EXPECT_EQ(code, lost != 0 ? 1 : 0) << text;
        ASSERT_GE(damaged.Frames(), static_cast<size_t>(kGop)) << text;
        EXPECT_EQ(avc_e2e::CompareRawVideo(Frames(damaged, damaged.Frames() - kGop, kGop),
                                           Frames(reference, total - kGop, kGop)),
                  "")
            << text;
        size_t next = 0;
        for (size_t f = 0; f < damaged.Frames(); ++f) {
            const avc_e2e::RawVideo picture = Frames(damaged, f, 1);
            while (next < total && !avc_e2e::CompareRawVideo(picture, Frames(reference, next, 1)).empty()) ++next;
            EXPECT_LT(next, total) << "picture " << f << " is none of ffmpeg's\n" << text;
            ++next;
        }
    }
}

// The access unit with `copies` of its NAL unit number `unit` (counted from its delimiter) in its
// place: 0 removes it, 2 repeats it.
std::vector<uint8_t> WithNalUnitCopies(const std::vector<uint8_t>& access_unit, size_t unit, int copies) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= access_unit.size(); ++i) {
        if (access_unit[i] == 0 && access_unit[i + 1] == 0 && access_unit[i + 2] == 1) {
            starts.push_back(i > 0 && access_unit[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    starts.push_back(access_unit.size());
    const auto at = [&](size_t n) { return access_unit.begin() + static_cast<std::ptrdiff_t>(starts[n]); };
    std::vector<uint8_t> kept(access_unit.begin(), at(unit));
    for (int c = 0; c < copies; ++c) kept.insert(kept.end(), at(unit), at(unit + 1));
    kept.insert(kept.end(), at(unit + 1), access_unit.end());
    return kept;
}

// A picture that lost one of its slices never has all its macroblocks: it fails once its other
// slices are done, rather than holding the pictures that predict from it (and the output) for ever.
// avcdec on a stream, its pictures in the layout of `layout`.
struct Delivery {
    int code = 0;
    std::string messages;
    avc_e2e::RawVideo pictures;
};

Delivery RunTool(const std::vector<uint8_t>& stream, uint32_t threads, const avc_e2e::RawVideo& layout) {
    AvcdecOptions tool;
    tool.threads = threads;
    tool.timeout_ms = 60000;
    std::ostringstream pictures;
    std::ostringstream messages;
    Delivery delivery;
    delivery.code = RunAvcdec(tool, stream, pictures, messages, DefaultAvcdecApi());
    delivery.messages = messages.str();
    delivery.pictures = Frames(layout, 0, 0);
    const std::string bytes = pictures.str();
    delivery.pictures.bytes.assign(bytes.begin(), bytes.end());
    return delivery;
}

TEST(LostSlices, APictureMissingASliceIsLeftOutAndTheStreamGoesOn) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"slices4", "1280x720", 2 * kGop, "yuv420p", "testsrc2", std::string(kLongGop) + " --slices 4"}, &log);
    ASSERT_FALSE(path.empty()) << log;
    const std::vector<uint8_t> whole = vesk_test::ReadFileBytes(path);
    Units units = avc_test::SplitAtDelimiters(whole);
    ASSERT_EQ(units.size(), static_cast<size_t>(2 * kGop));
    avc_e2e::DecodeOptions options;
    options.threads = 4;
    avc_e2e::RawVideo reference;
    {
        avc_e2e::RawVideo layout;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(whole, options, &layout, &log)) << log;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, layout, false, &reference, &log)) << log;
    }
    // The P picture after the IDR picture (delimiter, SEI, four slices): its third slice goes.
    const std::vector<uint8_t> original = units[1];
    units[1] = WithNalUnitCopies(units[1], 4, 0);
    std::vector<uint8_t> damaged_stream;
    for (const auto& unit : units) damaged_stream.insert(damaged_stream.end(), unit.begin(), unit.end());
    for (const uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " workers");
        AvcdecOptions tool;
        tool.threads = threads;
        tool.timeout_ms = 60000;
        std::ostringstream pictures;
        std::ostringstream messages;
        const int code = RunAvcdec(tool, damaged_stream, pictures, messages, DefaultAvcdecApi());
        const std::string text = messages.str();
        EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
        EXPECT_EQ(code, 1) << text;
        EXPECT_NE(text.find("pictures lost"), std::string::npos) << text;
        avc_e2e::RawVideo damaged = Frames(reference, 0, 0);
        const std::string bytes = pictures.str();
        damaged.bytes.assign(bytes.begin(), bytes.end());
        ASSERT_GE(damaged.Frames(), static_cast<size_t>(kGop)) << text;
        EXPECT_EQ(avc_e2e::CompareRawVideo(Frames(damaged, damaged.Frames() - kGop, kGop), Frames(reference, kGop, kGop)),
                  "")
            << text;
    }
    // The same slice twice: the copy is refused and the picture decodes whole from the others, so
    // avcdec reports the refusal without saying a picture was left out, and counts none lost.
    units[1] = WithNalUnitCopies(original, 4, 2);
    std::vector<uint8_t> repeated_stream;
    for (const auto& unit : units) repeated_stream.insert(repeated_stream.end(), unit.begin(), unit.end());
    for (const uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " workers, a repeated slice");
        const Delivery run = RunTool(repeated_stream, threads, reference);
        EXPECT_EQ(run.code, 1) << run.messages;
        EXPECT_NE(run.messages.find("repeated"), std::string::npos) << run.messages;
        EXPECT_EQ(run.messages.find("left out"), std::string::npos) << run.messages;
        EXPECT_EQ(run.messages.find("pictures lost"), std::string::npos) << run.messages;
        EXPECT_EQ(avc_e2e::CompareRawVideo(run.pictures, reference), "") << run.messages;
    }
}

// Empty when every delivered picture is one of `reference`'s, in order; else which one is not.
std::string OnlyPicturesOf(const avc_e2e::RawVideo& delivered, const avc_e2e::RawVideo& reference) {
    size_t next = 0;
    for (size_t f = 0; f < delivered.Frames(); ++f) {
        const avc_e2e::RawVideo picture = Frames(delivered, f, 1);
        while (next < reference.Frames() && !avc_e2e::CompareRawVideo(picture, Frames(reference, next, 1)).empty()) ++next;
        if (next == reference.Frames()) return "picture " + std::to_string(f) + " is none of the reference's, in order";
        ++next;
    }
    return "";
}

// The long-GOP encoder's 1080i streams are field pairs: an IDR top field over a P bottom field,
// leading B pairs (the first a reference), then P pairs. Two GOPs (two encodes back to back), the
// second with a leading B pair; each access unit of the first removed in turn. A first field whose
// second never comes is counted lost with its frame, and what predicts from it waits for the next
// IDR picture; a second field without its first is refused. So no frame goes out with a wrong
// field, every picture is delivered or counted lost, and the second GOP comes out whole. Each unit
// is removed at one worker from one stream and at four from the other.
TEST(LostFields, EachFieldOfTheFirstGopRemovedInTurn) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* name;
        uint32_t code;
        int first_gop;   // frames
        int second_gop;
        uint32_t odd_unit_workers;  // the workers for odd units; even units get the other count
    };
    const Case cases[] = {{"1080i 4:2:0", 0x180, 4, 2, 4}, {"1080i 4:2:2 10-bit", 0x100, 4, 2, 1}};
    const std::string dir = vesk_test::ScratchDir();
    const size_t frame_bytes = 1920u * 1080 * 2;
    const std::vector<uint8_t> source = avc_test::LongGopSource(dir, "1920x1080", 6);
    ASSERT_EQ(source.size(), 6 * frame_bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> whole = avc_test::EncodeLongGop(c.code, source, frame_bytes, c.first_gop);
        const std::vector<uint8_t> rest(source.begin() + static_cast<std::ptrdiff_t>(c.first_gop * frame_bytes), source.end());
        const std::vector<uint8_t> second = avc_test::EncodeLongGop(c.code, rest, frame_bytes, c.second_gop);
        ASSERT_FALSE(whole.empty());
        ASSERT_FALSE(second.empty());
        const size_t first_units = avc_test::SplitAtDelimiters(whole).size();
        ASSERT_EQ(first_units, static_cast<size_t>(2 * c.first_gop)) << "one field per access unit";
        whole.insert(whole.end(), second.begin(), second.end());
        const std::string path = dir + "/fields_" + std::to_string(c.code) + ".264";
        vesk_test::WriteFileBytes(path, whole);
        const Units units = avc_test::SplitAtDelimiters(whole);
        const size_t total = static_cast<size_t>(c.first_gop + c.second_gop);

        std::string log;
        avc_e2e::DecodeOptions options;
        options.threads = 4;
        avc_e2e::RawVideo ours;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(whole, options, &ours, &log)) << log;
        avc_e2e::RawVideo reference;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, ours, false, &reference, &log)) << log;
        ASSERT_EQ(reference.Frames(), total);
        ASSERT_EQ(avc_e2e::CompareRawVideo(ours, reference), "");
        const avc_e2e::RawVideo following = Frames(reference, c.first_gop, c.second_gop);

        for (size_t removed = 0; removed < first_units; ++removed) {
            const uint32_t threads = removed % 2 == 1 ? c.odd_unit_workers : 5 - c.odd_unit_workers;
            SCOPED_TRACE("access unit " + std::to_string(removed) + " removed, " + std::to_string(threads) + " workers");
            const Delivery got = RunTool(Without(units, removed), threads, reference);
            const std::string& text = got.messages;
            EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
            EXPECT_EQ(text.find("no progress"), std::string::npos) << text;
            EXPECT_EQ(got.code, 1) << "the loss is reported\n" << text;
            EXPECT_EQ(OnlyPicturesOf(got.pictures, reference), "") << text;
            const size_t delivered = got.pictures.Frames();
            ASSERT_GE(delivered, static_cast<size_t>(c.second_gop)) << text;
            EXPECT_EQ(avc_e2e::CompareRawVideo(Frames(got.pictures, delivered - c.second_gop, c.second_gop), following), "")
                << text;
            // The first unit carries the parameter sets: decoding starts at the second GOP's.
            if (removed == 0) {
                EXPECT_NE(text.find("does not begin with a sequence parameter set"), std::string::npos) << text;
            }
            EXPECT_EQ(delivered + avc_e2e::LostCount(text), total) << "every picture delivered or counted lost\n" << text;
        }
    }
}

// A slice of the stream: where its data begins (after the NAL header) and ends, and its picture.
struct SliceSpan {
    size_t start;
    size_t end;
    size_t picture;
};

std::vector<SliceSpan> SliceSpans(const std::vector<uint8_t>& stream) {
    std::vector<size_t> starts;  // first byte after each start code
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<SliceSpan> spans;
    size_t picture = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0) --end;
        const int type = stream[starts[k]] & 0x1F;
        if ((type != 1 && type != 5) || end < starts[k] + 16) continue;
        // first_mb_in_slice 0 (ue(v) "1") starts a picture.
        if ((stream[starts[k] + 1] & 0x80) != 0 && !spans.empty()) ++picture;
        spans.push_back({starts[k] + 1, end, picture});
    }
    return spans;
}

// ffmpeg's decoding of `bytes` with every error fatal, in the layout of `layout`: false when ffmpeg
// finds an error.
bool DecodeWithoutErrors(const std::vector<uint8_t>& bytes, const std::string& path, const avc_e2e::RawVideo& layout,
                         avc_e2e::RawVideo* out) {
    vesk_test::WriteFileBytes(path, bytes);
    const vesk_test::CommandResult result =
        vesk_test::Run("ffmpeg -v error -nostdin -err_detect explode -i " + vesk_test::ShellQuote(path) +
                       " -f rawvideo -pix_fmt " + layout.PixFmt() + " -y " + vesk_test::ShellQuote(path + ".yuv") + " 2>&1");
    if (result.exitCode != 0 || !result.output.empty()) return false;
    *out = Frames(layout, 0, 0);
    out->bytes = vesk_test::ReadFileBytes(path + ".yuv");
    return true;
}

// x264's AVC-Intra 1080i pictures are MBAFF frames of several slices (CABAC in class 50, CAVLC in
// class 100). One byte of slice data changed, at fixed pseudo-random places spread over every slice:
// a damaged slice that runs into the next slice's macroblocks, or fails otherwise, costs its picture,
// which is left out whole and counted; the other pictures all come, as the undamaged decoding has
// them. A change can also leave valid slice data (a CAVLC level suffix, say), which no decoder can
// tell from the original: such a picture goes out without an error, as ffmpeg decodes it with every
// error fatal.
TEST(DamagedSlices, InterlacedAvcIntraPicturesAreLeftOutWhole) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    constexpr int kFrames = 1;
    constexpr int kChanges = 16;
    const std::vector<avc_e2e::StreamSpec> specs = {
        {"class50_1080i", "1440x1080", kFrames, "yuv420p10le", "testsrc2",
         "--input-csp i420 --output-csp i420 --input-depth 10 --output-depth 10 --avcintra-class 50 --interlaced --tff",
         avc_e2e::kInterlacedFilters},
        {"class100_1080i", "1920x1080", kFrames, "yuv422p10le", "testsrc2",
         "--input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --avcintra-class 100 --interlaced --tff",
         avc_e2e::kInterlacedFilters},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    for (size_t k = 0; k < specs.size(); ++k) {
        SCOPED_TRACE(specs[k].name);
        ASSERT_FALSE(paths[k].empty()) << log;
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(paths[k]);
        avc_e2e::DecodeOptions options;
        options.threads = 4;
        avc_e2e::RawVideo undamaged;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(stream, options, &undamaged, &log)) << log;
        avc_e2e::RawVideo reference;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(paths[k], undamaged, false, &reference, &log)) << log;
        ASSERT_EQ(avc_e2e::CompareRawVideo(undamaged, reference), "");
        ASSERT_EQ(undamaged.Frames(), static_cast<size_t>(kFrames));
        const std::vector<SliceSpan> slices = SliceSpans(stream);
        ASSERT_GE(slices.size(), static_cast<size_t>(2 * kFrames)) << "several slices per picture";
        ASSERT_EQ(slices.back().picture + 1, static_cast<size_t>(kFrames));

        std::mt19937 random(5023u + static_cast<uint32_t>(k));
        for (int change = 0; change < kChanges; ++change) {
            const SliceSpan& slice = slices[static_cast<size_t>(change) % slices.size()];
            // Past the slice header; never a byte of 3 or less, which could make a start code.
            const size_t at = slice.start + 8 + random() % (slice.end - slice.start - 8);
            std::vector<uint8_t> damaged = stream;
            do {
                damaged[at] = static_cast<uint8_t>(stream[at] ^ (1u + random() % 255u));
            } while (damaged[at] <= 3);
            for (const uint32_t threads : {1u, 4u}) {
                SCOPED_TRACE("byte " + std::to_string(at) + " of picture " + std::to_string(slice.picture) + ", " +
                             std::to_string(threads) + " workers");
                const Delivery got = RunTool(damaged, threads, undamaged);
                const std::string& text = got.messages;
                EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
                const size_t delivered = got.pictures.Frames();
                const uint64_t lost = avc_e2e::LostCount(text);
                EXPECT_EQ(delivered + lost, static_cast<size_t>(kFrames)) << text;
                if (delivered == static_cast<size_t>(kFrames)) {
                    if (avc_e2e::CompareRawVideo(got.pictures, undamaged).empty()) continue;
                    EXPECT_EQ(got.code, 0) << "a picture said to be damaged went out\n" << text;
                    avc_e2e::RawVideo valid;
                    ASSERT_TRUE(DecodeWithoutErrors(damaged, paths[k] + ".changed.264", undamaged, &valid))
                        << "a damaged picture went out\n" << text;
                    EXPECT_EQ(avc_e2e::CompareRawVideo(got.pictures, valid), "") << text;
                } else {
                    EXPECT_EQ(got.code, 1) << text;
                    ASSERT_EQ(delivered + 1, static_cast<size_t>(kFrames)) << "only the damaged picture is left out\n" << text;
                    avc_e2e::RawVideo others = Frames(undamaged, 0, slice.picture);
                    const avc_e2e::RawVideo after = Frames(undamaged, slice.picture + 1, kFrames - slice.picture - 1);
                    others.bytes.insert(others.bytes.end(), after.bytes.begin(), after.bytes.end());
                    EXPECT_EQ(avc_e2e::CompareRawVideo(got.pictures, others), "") << text;
                }
            }
        }
    }
}

// A memory input that notes the largest read avcdec asks for.
class CountingInput : public AvcdecInput {
public:
    explicit CountingInput(const std::vector<uint8_t>& bytes) : memory_(bytes) {}
    bool Read(uint64_t offset, uint8_t* data, size_t size, size_t* got) override {
        largest = std::max(largest, size);
        ++reads;
        return memory_.Read(offset, data, size, got);
    }
    size_t largest = 0;
    size_t reads = 0;

private:
    AvcdecMemoryInput memory_;
};

TEST(AvcdecInputBlocks, AFileLargerThanABlockIsReadInBlocks) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"intra100", "1920x1080", 6, "yuv422p10le", "testsrc2",
         "--avcintra-class 100 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10 --fps 30000/1001 "
         "--interlaced --tff"},
        &log);
    ASSERT_FALSE(path.empty()) << log;
    const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(path);
    ASSERT_GT(stream.size(), 2 * kAvcdecBlockBytes);
    CountingInput input(stream);
    AvcdecOptions tool;
    tool.threads = 4;
    tool.timeout_ms = 60000;
    std::ostringstream pictures;
    std::ostringstream messages;
    ASSERT_EQ(RunAvcdec(tool, input, pictures, messages, DefaultAvcdecApi()), 0) << messages.str();
    EXPECT_LE(input.largest, kAvcdecBlockBytes);
    EXPECT_GT(input.reads, stream.size() / kAvcdecBlockBytes);
    avc_e2e::RawVideo ours;
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    ASSERT_EQ(avcuGetStreamInfo(&first, &info), 0u);
    ours.width = info.width;
    ours.height = info.height;
    ours.chroma_format_idc = info.chroma_format_idc;
    ours.bit_depth = 8u + info.bit_depth_luma_minus8;
    const std::string bytes = pictures.str();
    ours.bytes.assign(bytes.begin(), bytes.end());
    avc_e2e::RawVideo reference;
    ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, ours, false, &reference, &log)) << log;
    EXPECT_EQ(avc_e2e::CompareRawVideo(ours, reference), "");
}

}  // namespace

// A file cut after any access unit: the pictures it delivers are ffmpeg's, in order, and those
// delivered and counted lost add up to the access units in the file. The pictures that the cut
// left out (B pictures shown before the last reference picture, decoded after it) are not in the
// file and not counted; with field output a first field whose second was cut off goes out alone.
TEST(CutFiles, DeliveredAndLostAddUpToTheAccessUnitsInTheFile) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string tools = "--aud --weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 ";
    const std::vector<avc_e2e::StreamSpec> specs = {
        {"cut_pyramid", "176x144", 20, "yuv420p", "testsrc2", tools + "--bframes 3 --b-pyramid normal"},
        {"cut_pyramid7", "352x288", 12, "yuv420p", "testsrc2", tools + "--bframes 7 --b-pyramid normal --b-adapt 0"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    for (size_t k = 0; k < specs.size(); ++k) {
        SCOPED_TRACE(specs[k].name);
        ASSERT_FALSE(paths[k].empty()) << log;
        const Units units = avc_test::SplitAtDelimiters(vesk_test::ReadFileBytes(paths[k]));
        ASSERT_EQ(units.size(), static_cast<size_t>(specs[k].frames));
        avc_e2e::RawVideo layout;
        layout.width = specs[k].size == "176x144" ? 176 : 352;
        layout.height = specs[k].size == "176x144" ? 144 : 288;
        avc_e2e::RawVideo reference;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(paths[k], layout, false, &reference, &log)) << log;
        std::vector<uint8_t> cut;
        for (size_t n = 1; n < units.size(); ++n) {
            cut.insert(cut.end(), units[n - 1].begin(), units[n - 1].end());
            const uint32_t threads = n % 3 == 0 ? 3 : 1;
            SCOPED_TRACE(std::to_string(n) + " access units, " + std::to_string(threads) + " workers");
            const Delivery got = RunTool(cut, threads, reference);
            EXPECT_EQ(got.pictures.Frames() + avc_e2e::LostCount(got.messages), n) << got.messages;
            EXPECT_EQ(OnlyPicturesOf(got.pictures, reference), "") << got.messages;
        }
    }

    // A 1080i field pair of the long-GOP encoder and the top field of the next pair.
    const std::string dir = vesk_test::ScratchDir();
    const size_t frame_bytes = 1920u * 1080 * 2;
    const std::vector<uint8_t> source = avc_test::LongGopSource(dir, "1920x1080", 2);
    ASSERT_EQ(source.size(), 2 * frame_bytes);
    const Units fields = avc_test::SplitAtDelimiters(avc_test::EncodeLongGop(0x180, source, frame_bytes, 2));
    ASSERT_EQ(fields.size(), 4u);
    std::vector<uint8_t> three;
    for (size_t f = 0; f < 3; ++f) three.insert(three.end(), fields[f].begin(), fields[f].end());
    AvcdecOptions tool;
    tool.threads = 2;
    tool.timeout_ms = 60000;
    tool.flags = AVCU_FLAG_FIELD_OUTPUT;
    std::ostringstream pictures;
    std::ostringstream messages;
    RunAvcdec(tool, three, pictures, messages, DefaultAvcdecApi());
    const size_t field_bytes = 1920u * 540 * 3 / 2;
    EXPECT_EQ(pictures.str().size(), 3 * field_bytes) << messages.str();
    EXPECT_EQ(avc_e2e::LostCount(messages.str()), 0u) << messages.str();
}

// Refusals that say what is missing: a unit longer than the decoder's payload buffer (one 1080
// 4:2:2 10-bit picture at QP 1 of noise) is named with its size and the buffer's; B pictures whose
// picture timing carries no output delays, in a sequence that allows fields (so that the picture
// order count does not order them), are named as such.
TEST(RefusedStreams, MessagesSayWhatIsMissing) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<avc_e2e::StreamSpec> specs = {
        {"huge_unit", "1920x1080", 1, "yuv422p10le", "testsrc2",
         "--keyint 1 --qp 1 --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10",
         "noise=alls=60:allf=t"},
        {"timing_without_delays", "176x144", 10, "yuv420p", "testsrc2",
         "--weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 --fake-interlaced --pic-struct --bframes 2"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    ASSERT_FALSE(paths[0].empty()) << log;
    ASSERT_FALSE(paths[1].empty()) << log;

    const std::vector<uint8_t> huge = vesk_test::ReadFileBytes(paths[0]);
    // The picture's one slice runs from its header byte to the end of the file.
    size_t slice = 0;
    for (size_t i = 0; i + 3 < huge.size(); ++i) {
        if (huge[i] == 0 && huge[i + 1] == 0 && huge[i + 2] == 1 && (huge[i + 3] & 0x1F) == 5) slice = i + 3;
    }
    ASSERT_NE(slice, 0u);
    const size_t unit_bytes = huge.size() - slice;
    ASSERT_GT(unit_bytes, static_cast<size_t>(kAvcuNalPayloadBytes)) << "x264 made a smaller picture";
    avc_e2e::RawVideo layout;
    layout.width = 1920;
    layout.height = 1080;
    layout.chroma_format_idc = 2;
    layout.bit_depth = 10;
    const Delivery refused = RunTool(huge, 2, layout);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.messages.find("a NAL unit of " + std::to_string(unit_bytes) +
                                    " bytes is longer than the decoder's payload buffer of 4687500 bytes"),
              std::string::npos)
        << refused.messages;
    EXPECT_EQ(refused.messages.find("damaged"), std::string::npos) << refused.messages;

    layout.width = 176;
    layout.height = 144;
    layout.chroma_format_idc = 1;
    layout.bit_depth = 8;
    const Delivery b_pictures = RunTool(vesk_test::ReadFileBytes(paths[1]), 2, layout);
    EXPECT_EQ(b_pictures.code, 1);
    EXPECT_NE(b_pictures.messages.find("B pictures whose picture timing SEI has no output delays"), std::string::npos)
        << b_pictures.messages;
    EXPECT_EQ(b_pictures.messages.find("without picture timing SEI"), std::string::npos) << b_pictures.messages;
}

// At several workers a damaged stream is answered with one error per failed unit, many in a row:
// class 50 field pairs of the long-GOP encoder come in four slices a field, and twenty bytes changed
// at fixed pseudo-random places fail about seventy units without a picture between them. Each run
// goes through them to the end, with one answer in every run: the same pictures, the same count
// lost, every field delivered or counted lost.
TEST(DamagedFields, EveryRunAtSeveralWorkersGivesOneAnswer) {
    VESK_REQUIRE_TOOL("ffmpeg");
    constexpr int kFrames = 14;
    constexpr int kRuns = 2;
    const std::string dir = vesk_test::ScratchDir();
    const size_t frame_bytes = 1920u * 1080 * 2;
    const std::vector<uint8_t> source = avc_test::LongGopSource(dir, "1920x1080", kFrames);
    ASSERT_EQ(source.size(), kFrames * frame_bytes);
    const std::vector<uint8_t> stream = avc_test::EncodeLongGop(0x100, source, frame_bytes, kFrames);
    ASSERT_FALSE(stream.empty());
    std::mt19937 random(5);
    std::vector<uint8_t> damaged = stream;
    // Past the parameter sets, so that decoding opens.
    for (int k = 0; k < 20; ++k) damaged[200 + random() % (stream.size() - 200)] ^= 0xFF;
    avc_e2e::RawVideo layout;
    layout.width = 1920;
    layout.height = 540;
    layout.chroma_format_idc = 2;
    layout.bit_depth = 10;
    std::string first_answer;
    std::vector<uint8_t> first_pictures;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        AvcdecOptions tool;
        tool.threads = 3;
        tool.timeout_ms = 60000;
        tool.flags = AVCU_FLAG_FIELD_OUTPUT;
        std::ostringstream pictures;
        std::ostringstream messages;
        EXPECT_EQ(RunAvcdec(tool, damaged, pictures, messages, DefaultAvcdecApi()), 1);
        const std::string text = messages.str();
        EXPECT_EQ(text.find("no progress"), std::string::npos) << text;
        const std::string bytes = pictures.str();
        const size_t delivered = bytes.size() / layout.FrameBytes();
        EXPECT_EQ(delivered + avc_e2e::LostCount(text), static_cast<size_t>(2 * kFrames)) << text;
        const std::string answer = text.substr(text.rfind("avcdec: ", text.find(" pictures\n")));
        if (run == 0) {
            first_answer = answer;
            first_pictures.assign(bytes.begin(), bytes.end());
        } else {
            EXPECT_EQ(answer, first_answer);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), first_pictures.begin(), first_pictures.end()));
        }
    }
}
