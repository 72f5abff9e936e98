// avcdec's field output: each field of a field-coded frame is written as a picture of its own with
// half the rows of every plane, the frame's fields in output order. Checked against ffmpeg's fields
// of its frames (separatefields) on the long-GOP encoder's 1080i streams, which code every frame as
// a field pair.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "avcdec.h"
#include "longgop_streams.h"
#include "timing_damage.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

struct FieldStream {
    const char* name;
    uint32_t code;         // the encoder's format
    const char* workers;   // for the runs with units removed
};

const FieldStream kFieldStreams[] = {{"1080i 4:2:0", 0x180, "1"}, {"1080i 4:2:2 10-bit", 0x100, "4"}};
constexpr int kFrames = 5;

// The stream's layout with the height of one field.
avc_e2e::RawVideo FieldLayout(const std::vector<uint8_t>& stream) {
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    EXPECT_EQ(avcuGetStreamInfo(&first, &info), 0u);
    avc_e2e::RawVideo layout;
    layout.width = info.width;
    layout.height = info.height / 2u;
    layout.chroma_format_idc = info.chroma_format_idc;
    layout.bit_depth = 8u + info.bit_depth_luma_minus8;
    return layout;
}

// ffmpeg's fields of the frames of the stream at `path`, in the layout of `layout`.
bool FfmpegFields(const std::string& path, const avc_e2e::RawVideo& layout, avc_e2e::RawVideo* out, std::string* log) {
    const std::string fields = path + ".fields";
    const vesk_test::CommandResult result =
        vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) + " -vf separatefields -f rawvideo -pix_fmt " +
                       layout.PixFmt() + " -y " + vesk_test::ShellQuote(fields) + " 2>&1");
    *log = result.output;
    if (result.exitCode != 0) return false;
    *out = layout;
    out->bytes = vesk_test::ReadFileBytes(fields);
    return true;
}

// What avcdec delivered and said.
struct Delivery {
    int code = 0;
    avc_e2e::RawVideo fields;
    std::string messages;
};

Delivery RunFieldOutput(const std::vector<uint8_t>& stream, const char* workers, const avc_e2e::RawVideo& layout) {
    AvcdecOptions options;
    std::string error;
    EXPECT_TRUE(ParseAvcdecArguments({"--field-output", "-t", workers, "--timeout", "60000", "in.264", "out.yuv"},
                                     &options, &error))
        << error;
    std::ostringstream pictures;
    std::ostringstream messages;
    Delivery delivery;
    delivery.code = RunAvcdec(options, stream, pictures, messages, DefaultAvcdecApi());
    delivery.messages = messages.str();
    delivery.fields = layout;
    const std::string bytes = pictures.str();
    delivery.fields.bytes.assign(bytes.begin(), bytes.end());
    return delivery;
}

// The count avcdec gives in "N pictures" or "N pictures lost" (0 without the line).
uint64_t Count(const std::string& messages, const std::string& tail) {
    const size_t at = messages.find(tail);
    if (at == std::string::npos) return 0;
    size_t begin = at;
    while (begin > 0 && messages[begin - 1] >= '0' && messages[begin - 1] <= '9') --begin;
    return std::stoull(messages.substr(begin, at - begin));
}

// The field `index` of `video` as a video of its own.
avc_e2e::RawVideo Field(const avc_e2e::RawVideo& video, size_t index) {
    avc_e2e::RawVideo one;
    one.width = video.width;
    one.height = video.height;
    one.chroma_format_idc = video.chroma_format_idc;
    one.bit_depth = video.bit_depth;
    const size_t bytes = video.FrameBytes();
    one.bytes.assign(video.bytes.begin() + static_cast<std::ptrdiff_t>(index * bytes),
                     video.bytes.begin() + static_cast<std::ptrdiff_t>((index + 1) * bytes));
    return one;
}

// The long-GOP encoder's field streams of five frames (an IDR top field over a P bottom field, a
// reference B pair, a B pair, P pairs), with ffmpeg's fields of them, made once for the suite.
class FieldOutput : public ::testing::Test {
protected:
    struct Made {
        std::vector<uint8_t> stream;
        avc_e2e::RawVideo layout;
        avc_e2e::RawVideo reference;  // ffmpeg's fields
    };

    static void SetUpTestSuite() {
        made_ = new std::vector<Made>();
        if (!vesk_test::HaveTool("ffmpeg")) return;
        const std::string dir = vesk_test::ScratchDir();
        const size_t frame_bytes = 1920u * 1080 * 2;
        const std::vector<uint8_t> source = avc_test::LongGopSource(dir, "1920x1080", kFrames);
        for (const FieldStream& s : kFieldStreams) {
            Made made;
            if (source.size() == kFrames * frame_bytes) made.stream = avc_test::EncodeLongGop(s.code, source, frame_bytes, kFrames);
            if (!made.stream.empty()) {
                const std::string path = dir + "/fields_" + std::to_string(s.code) + ".264";
                vesk_test::WriteFileBytes(path, made.stream);
                made.layout = FieldLayout(made.stream);
                std::string log;
                if (!FfmpegFields(path, made.layout, &made.reference, &log)) made.stream.clear();
            }
            made_->push_back(made);
        }
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
    }

    static std::vector<Made>* made_;
};

std::vector<FieldOutput::Made>* FieldOutput::made_ = nullptr;

TEST_F(FieldOutput, EachFieldIsWrittenAsFfmpegSeparatesIt) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (size_t k = 0; k < std::size(kFieldStreams); ++k) {
        SCOPED_TRACE(kFieldStreams[k].name);
        const Made& made = (*made_)[k];
        ASSERT_FALSE(made.stream.empty()) << "the encoder or ffmpeg failed";
        ASSERT_EQ(made.reference.Frames(), 2u * kFrames);
        for (const char* workers : {"1", "4"}) {
            SCOPED_TRACE(std::string(workers) + " workers");
            const Delivery got = RunFieldOutput(made.stream, workers, made.layout);
            EXPECT_EQ(got.code, 0) << got.messages;
            EXPECT_NE(got.messages.find("avcdec: 10 pictures\n"), std::string::npos) << got.messages;
            EXPECT_EQ(avc_e2e::CompareRawVideo(got.fields, made.reference), "");
        }
    }
}

// Where the first slice of an access unit begins (its delimiter and SEI come before).
size_t FirstSlice(const std::vector<uint8_t>& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        const uint8_t type = unit[i + 3] & 0x1F;
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (type == 1 || type == 5)) {
            return i > 0 && unit[i - 1] == 0 ? i - 1 : i;
        }
    }
    return unit.size();
}

// Fields delivered and fields counted lost add up to the fields in the file, also where the first
// field of a frame is missing (its second is refused; the first is not in the file, so not counted):
// a reference B pair's, a P pair's, and the second IDR picture's of two streams back to back; and
// where a field's slice and the next field's delimiter and SEI are cut out, so that the next field
// comes with the timing of the one before it (a second field, or a first field of another frame,
// which is placed by its picture order count then rather than written at another's); and where a
// field's picture timing SEI is dropped (a second field takes the place after its first, any other
// field its count's place: nothing is lost). Every field delivered is one of ffmpeg's, in order.
TEST_F(FieldOutput, FieldsDeliveredAndLostAddUp) {
    VESK_REQUIRE_TOOL("ffmpeg");
    enum Cut { kUnit, kToNext, kTiming };
    struct Row {
        const char* what;
        int copies;      // the stream back to back
        size_t removed;  // access unit (one field each)
        Cut cut = kUnit;  // the unit; its slice with the next unit's delimiter and SEI; its SEI
        int code = 1;
    };
    const Row rows[] = {{"first field of the reference B pair", 1, 2},
                        {"first field of the first P pair", 1, 6},
                        {"first field of the second IDR picture", 2, 2 * kFrames},
                        {"B pair's second field, the P pair's first field takes its timing", 1, 5, kToNext, 0},
                        {"reference B pair's first field, its second takes its timing", 1, 2, kToNext},
                        {"P pair's first field, its second takes its timing", 1, 6, kToNext},
                        {"reference B pair's second field without timing: placed after its first", 1, 3, kTiming, 0},
                        {"B pair's first field without timing: placed by its count", 1, 4, kTiming, 0},
                        {"P pair's first field without timing: placed by its count", 1, 6, kTiming, 0}};
    for (size_t k = 0; k < std::size(kFieldStreams); ++k) {
        SCOPED_TRACE(kFieldStreams[k].name);
        const Made& made = (*made_)[k];
        ASSERT_FALSE(made.stream.empty()) << "the encoder or ffmpeg failed";
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            std::vector<std::vector<uint8_t>> units;
            for (int c = 0; c < row.copies; ++c) {
                for (auto& unit : avc_test::SplitAtDelimiters(made.stream)) units.push_back(std::move(unit));
            }
            ASSERT_EQ(units.size(), 2u * kFrames * row.copies);
            std::vector<uint8_t> stream;
            for (size_t u = 0; u < units.size(); ++u) {
                auto begin = units[u].begin();
                auto end = units[u].end();
                if (u == row.removed && row.cut == kTiming) {
                    const std::vector<uint8_t> kept = avc_test::WithoutSei(units[u]);
                    stream.insert(stream.end(), kept.begin(), kept.end());
                    continue;
                }
                if (u == row.removed && row.cut == kToNext) end = begin + static_cast<std::ptrdiff_t>(FirstSlice(units[u]));
                if (u == row.removed + 1 && row.cut == kToNext) begin += static_cast<std::ptrdiff_t>(FirstSlice(units[u]));
                if (u != row.removed || row.cut == kToNext) stream.insert(stream.end(), begin, end);
            }
            const Delivery got = RunFieldOutput(stream, kFieldStreams[k].workers, made.layout);
            EXPECT_EQ(got.code, row.code) << got.messages;
            const size_t delivered = got.fields.Frames();
            EXPECT_EQ(Count(got.messages, " pictures\n"), delivered) << got.messages;
            // A field removed is not in the file: its place is passed over, nothing is counted for it.
            const size_t in_file = units.size() - (row.cut == kTiming ? 0 : 1);
            EXPECT_EQ(delivered + Count(got.messages, " pictures lost"), in_file) << got.messages;
            size_t next = 0;
            for (size_t f = 0; f < delivered; ++f) {
                while (next < units.size() &&
                       !avc_e2e::CompareRawVideo(Field(got.fields, f), Field(made.reference, next % made.reference.Frames())).empty()) {
                    ++next;
                }
                EXPECT_LT(next, units.size()) << "field " << f << " is none of ffmpeg's, in order";
                ++next;
            }
        }
    }
}

// An interlaced stream coded as frames (MBAFF) has no fields to write apart: its pictures stay
// whole with field output.
// The 1080i 4:2:0 field stream with each access unit (a field) removed, each SEI unit removed, and
// each HRD delay of every field's picture timing changed (to 0, by +2, its top bit flipped; the
// tables of x264 streams flip every bit), in field output: every field written is one of ffmpeg's, in order; nothing stalls; the
// worker counts write the same and count the same; and the fields written and counted lost add up
// to the fields in the file (a field whose timing is missing or damaged is shown at its picture
// order count's place, so none is lost).
TEST_F(FieldOutput, EveryUnitSeiAndTimingDelayOfAFieldStream) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Made& made = (*made_)[0];
    ASSERT_FALSE(made.stream.empty()) << "the encoder or ffmpeg failed";
    const std::string path = vesk_test::ScratchDir() + "/timing_fields.264";
    vesk_test::WriteFileBytes(path, made.stream);
    struct Row {
        timing_damage::Copy copy;
        size_t fields;
        std::vector<const char*> workers;
    };
    std::vector<Row> rows;
    const std::vector<std::vector<uint8_t>> units = avc_test::SplitAtDelimiters(made.stream);
    ASSERT_EQ(units.size(), 2u * kFrames);
    // The first unit holds the parameter sets: without it nothing is decoded.
    for (size_t removed = 1; removed < units.size(); ++removed) {
        timing_damage::Copy copy{"field " + std::to_string(removed) + " removed", {}};
        for (size_t u = 0; u < units.size(); ++u) {
            if (u != removed) copy.stream.insert(copy.stream.end(), units[u].begin(), units[u].end());
        }
        rows.push_back({copy, units.size() - 1, {"1", "2", "3"}});
    }
    // Two SEI units a field: timing (with the buffering period in the first field's) and camera user
    // data. The stream's first field without any timing has keys of decoding order, on another scale
    // than the fields after it: its second field places it.
    std::vector<timing_damage::Copy> removals = timing_damage::SeiRemovals(made.stream);
    ASSERT_EQ(removals.size(), 2 * units.size());
    for (const timing_damage::Copy& removal : removals) rows.push_back({removal, units.size(), {"1", "2"}});
    const std::vector<timing_damage::Copy> delays = timing_damage::DelayCopies(path, made.stream, {23});
    ASSERT_GE(delays.size(), 4u * units.size()) << "ffmpeg read no picture timing";
    for (const timing_damage::Copy& copy : delays) rows.push_back({copy, units.size(), {"1", "2"}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.copy.what);
        std::vector<Delivery> runs;
        for (const char* workers : row.workers) runs.push_back(RunFieldOutput(row.copy.stream, workers, made.layout));
        for (const Delivery& got : runs) {
            EXPECT_EQ(got.messages.find("did not answer"), std::string::npos) << got.messages;
            const size_t delivered = got.fields.Frames();
            EXPECT_EQ(delivered + Count(got.messages, " pictures lost"), row.fields) << got.messages;
            size_t next = 0;
            for (size_t f = 0; f < delivered; ++f) {
                while (next < made.reference.Frames() &&
                       !avc_e2e::CompareRawVideo(Field(got.fields, f), Field(made.reference, next)).empty()) {
                    ++next;
                }
                ASSERT_LT(next, made.reference.Frames()) << "field " << f << " is none of ffmpeg's, in order\n" << got.messages;
                ++next;
            }
        }
        for (size_t r = 1; r < runs.size(); ++r) {
            EXPECT_TRUE(runs[r].fields.bytes == runs[0].fields.bytes) << "the worker counts wrote different fields\n"
                                                                      << runs[0].messages << runs[r].messages;
            EXPECT_EQ(Count(runs[r].messages, " pictures lost"), Count(runs[0].messages, " pictures lost"));
        }
    }
}

TEST_F(FieldOutput, PicturesCodedAsFramesStayWhole) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"mbaff", "64x64", 4, "yuv420p", "testsrc2", "--keyint 1 --interlaced --tff", avc_e2e::kInterlacedFilters}, &log);
    ASSERT_FALSE(path.empty()) << log;
    avc_e2e::DecodeOptions options;
    options.extra_flags = AVCU_FLAG_FIELD_OUTPUT;
    EXPECT_TRUE(avc_e2e::MatchesFfmpeg(path, options));
}

}  // namespace
