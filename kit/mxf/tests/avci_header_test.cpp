// The 512-byte AVC-Intra blocks against outside tools: ffmpeg's header trace must find in each
// block the profile, chroma format, depth, size, crop, rate and field coding its format names,
// and AVC-Intra slices from x264 placed behind the block must decode to the same pictures as
// x264's own stream.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mxf_test_util.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

using namespace mxf_test;

using vesk_test::ShellQuote;

namespace {

struct Standard {
    unsigned int code;
    const char* name;
    bool interlaced;
    int rateNum, rateDen;  // pictures (frames) per second
};

const Standard kStandards[] = {
    {0x0100007C, "60I", true, 30000, 1001}, {0x010000B2, "50I", true, 25, 1},
    {0x0200007C, "60P", false, 60000, 1001}, {0x020000B2, "50P", false, 50, 1},
    {0x0200005E, "30P", false, 30000, 1001}, {0x02000099, "25P", false, 25, 1},
    {0x02000058, "24P", false, 24000, 1001},
};

struct Code {
    unsigned int code;
    int avcClass;
    bool lines1080;
};

const Code kCodes[] = {
    {0xC900, 50, true}, {0xCA00, 50, false}, {0xCD00, 100, true},
    {0xCE00, 100, false}, {0xD100, 200, true}, {0xD200, 200, false},
};

struct Format {
    Standard standard;
    Code code;
};

std::vector<Format> FormatsWithABlock() {
    std::vector<Format> formats;
    for (const Standard& s : kStandards) {
        for (const Code& c : kCodes) {
            if (s.interlaced && !c.lines1080) continue;  // no 720-line interlaced formats
            formats.push_back({s, c});
        }
    }
    return formats;
}

std::string FormatName(const testing::TestParamInfo<Format>& info) {
    const Format& f = info.param;
    return std::string(f.code.lines1080 ? "1080_" : "720_") + f.standard.name + "_C" + std::to_string(f.code.avcClass);
}

// The first value of a syntax element in ffmpeg's header trace ("name  bits = value").
long TraceValue(const std::string& trace, const std::string& name) {
    const std::string word = " " + name + " ";
    for (size_t at = trace.find(word); at != std::string::npos; at = trace.find(word, at + 1)) {
        const size_t lineEnd = trace.find('\n', at);
        const size_t equals = trace.find(" = ", at);
        if (equals != std::string::npos && equals < lineEnd) return std::stol(trace.substr(equals + 3));
    }
    return -1;
}

// Splits an Annex B stream into NAL units (without start codes).
std::vector<Bytes> NalUnits(const Bytes& stream) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) starts.push_back(i + 3);
    }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0) --end;  // trailing zero bytes
        units.emplace_back(stream.begin() + starts[k], stream.begin() + end);
    }
    return units;
}

// The frame lines of framemd5 output (sizes and hashes of the decoded pictures) and its
// "#dimensions" line.
std::vector<std::string> PictureLines(const std::string& framemd5) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < framemd5.size()) {
        size_t end = framemd5.find('\n', start);
        if (end == std::string::npos) end = framemd5.size();
        const std::string line = framemd5.substr(start, end - start);
        if (!line.empty() && (line[0] != '#' || line.rfind("#dimensions", 0) == 0)) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// ffmpeg's header trace of each format's block (by standard and compression code), or why there is none.
// The blocks are traced one after another in one ffmpeg run, each from its sequence parameter set to
// the next block's (every block holds its own two sets), as an ffmpeg start costs more than its work.
struct BlockTrace {
    std::string text;
    std::string failure;
};

using FormatKey = std::pair<unsigned int, unsigned int>;

const std::map<FormatKey, BlockTrace>& BlockTraces() {
    static const std::map<FormatKey, BlockTrace> traces = [] {
        std::map<FormatKey, BlockTrace> out;
        std::vector<FormatKey> traced;  // the formats whose block is in the file, in its order
        Bytes blocks;
        for (const Format& f : FormatsWithABlock()) {
            const FormatKey key{f.standard.code, f.code.code};
            Bytes block(kAVCIHeaderSize);
            if (!GetAVCIHeader(key.first, key.second, block.data())) {
                out[key].failure = "GetAVCIHeader failed";
                continue;
            }
            blocks.insert(blocks.end(), block.begin(), block.end());
            traced.push_back(key);
        }
        const std::string path = vesk_test::ScratchDir() + "/blocks.h264";
        vesk_test::WriteFileBytes(path, blocks);
        // Blocks alone hold no picture, so ffmpeg may end with an error after tracing them.
        const auto trace =
            vesk_test::Run("ffmpeg -hide_banner -f h264 -i " + ShellQuote(path) + " -c copy -bsf:v trace_headers -f null -");
        const std::string& t = trace.output;
        const std::string start = "] Sequence Parameter Set\n";
        std::vector<size_t> starts;
        for (size_t at = t.find(start); at != std::string::npos; at = t.find(start, at + 1)) starts.push_back(at);
        for (size_t n = 0; n < traced.size(); ++n) {
            BlockTrace& b = out[traced[n]];
            if (starts.size() != traced.size()) {
                b.failure = std::to_string(starts.size()) + " sequence parameter sets traced in " + std::to_string(traced.size()) +
                            " blocks:\n" + t;
            } else {
                b.text = t.substr(starts[n], n + 1 < starts.size() ? starts[n + 1] - starts[n] : std::string::npos);
            }
        }
        return out;
    }();
    return traces;
}

class AVCIBlock : public testing::TestWithParam<Format> {};

TEST_P(AVCIBlock, HeaderTraceNamesTheFormat) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Format f = GetParam();
    const BlockTrace& trace = BlockTraces().at({f.standard.code, f.code.code});
    ASSERT_EQ(trace.failure, "");
    const std::string& t = trace.text;
    ASSERT_NE(t.find("Sequence Parameter Set"), std::string::npos) << t;
    ASSERT_NE(t.find("Picture Parameter Set"), std::string::npos) << t;

    const bool class50 = f.code.avcClass == 50;
    EXPECT_EQ(TraceValue(t, "profile_idc"), class50 ? 110 : 122);  // High 10 Intra / High 4:2:2 Intra
    EXPECT_EQ(TraceValue(t, "constraint_set3_flag"), 1);              // intra profile
    EXPECT_EQ(TraceValue(t, "chroma_format_idc"), class50 ? 1 : 2);
    EXPECT_EQ(TraceValue(t, "bit_depth_luma_minus8"), 2);
    EXPECT_EQ(TraceValue(t, "bit_depth_chroma_minus8"), 2);

    const long frameMbsOnly = TraceValue(t, "frame_mbs_only_flag");
    EXPECT_EQ(frameMbsOnly, f.standard.interlaced ? 0 : 1);
    if (f.standard.interlaced) {
        EXPECT_EQ(TraceValue(t, "mb_adaptive_frame_field_flag"), 1);
    }

    const long width = (TraceValue(t, "pic_width_in_mbs_minus1") + 1) * 16;
    const long codedHeight = (TraceValue(t, "pic_height_in_map_units_minus1") + 1) * 16 * (2 - frameMbsOnly);
    long cropBottom = 0;
    if (TraceValue(t, "frame_cropping_flag") == 1) {
        const long cropUnitY = (class50 ? 2 : 1) * (2 - frameMbsOnly);
        cropBottom = TraceValue(t, "frame_crop_bottom_offset") * cropUnitY;
        EXPECT_EQ(TraceValue(t, "frame_crop_top_offset"), 0);
    }
    EXPECT_EQ(width, f.code.lines1080 ? (class50 ? 1440 : 1920) : (class50 ? 960 : 1280));
    EXPECT_EQ(codedHeight - cropBottom, f.code.lines1080 ? 1080 : 720);

    // Frame rate from the timing information: time_scale / (2 * num_units_in_tick).
    const long tick = TraceValue(t, "num_units_in_tick");
    const long scale = TraceValue(t, "time_scale");
    EXPECT_EQ(TraceValue(t, "fixed_frame_rate_flag"), 1);
    EXPECT_EQ(static_cast<long long>(scale) * f.standard.rateDen,
              2LL * tick * f.standard.rateNum);

    // The picture parameter set: CABAC for class 50, CAVLC for the others.
    EXPECT_EQ(TraceValue(t, "entropy_coding_mode_flag"), class50 ? 1 : 0);
}

// One 10-bit planar picture (little-endian samples) with a moving texture, so the slices
// carry real residual data.
Bytes TestPicture(int width, int height, bool chroma422) {
    Bytes out;
    auto plane = [&](int w, int h, int seed) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int v = 64 + ((x * 7 + y * 3 + seed) % 256) * 3 + ((x / 16 + y / 16) % 2) * 40;
                out.push_back(static_cast<uint8_t>(v));
                out.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
    };
    plane(width, height, 0);
    plane(width / 2, chroma422 ? height : height / 2, 50);
    plane(width / 2, chroma422 ? height : height / 2, 120);
    return out;
}

TEST_P(AVCIBlock, EncodedSlicesDecodeBehindTheBlock) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const Format f = GetParam();
    const bool class50 = f.code.avcClass == 50;
    // x264 writes 720-line class 200 only at 50 and 59.94 pictures a second; the other 720-line
    // class-200 blocks are the class-100 ones, so they are checked with class-100 slices.
    int encodeClass = f.code.avcClass;
    if (encodeClass == 200 && !f.code.lines1080 && f.standard.rateNum != 50 && f.standard.rateNum != 60000) {
        encodeClass = 100;
    }
    const int width = f.code.lines1080 ? (class50 ? 1440 : 1920) : (class50 ? 960 : 1280);
    const int height = f.code.lines1080 ? 1080 : 720;
    const std::string dir = vesk_test::ScratchDir();
    const std::string picture = dir + "/picture.yuv";
    const std::string own = dir + "/x264.h264";
    const std::string ours = dir + "/block.h264";
    vesk_test::WriteFileBytes(picture, TestPicture(width, height, !class50));
    const std::string csp = class50 ? "i420" : "i422";
    const auto encode = vesk_test::Run(
        "x264 --quiet --threads 1 --avcintra-class " + std::to_string(encodeClass) +
        (f.standard.interlaced ? " --interlaced --tff" : "") + " --input-res " + std::to_string(width) + "x" +
        std::to_string(height) + " --input-csp " + csp + " --output-csp " + csp +
        " --input-depth 10 --output-depth 10 --fps " + std::to_string(f.standard.rateNum) + "/" +
        std::to_string(f.standard.rateDen) + " --frames 1 -o " + ShellQuote(own) + " " + ShellQuote(picture));
    ASSERT_EQ(encode.exitCode, 0) << encode.output;
    // x264 pads every frame to the format's fixed size behind its own 512-byte parameter-set block.
    if (encodeClass == f.code.avcClass) {
        EXPECT_EQ(vesk_test::ReadFileBytes(own).size(), GetFrameDataSize(f.standard.code, f.code.code) + kAVCIHeaderSize);
    }

    // Our block, then x264's units without its own delimiter and parameter sets.
    Bytes stream(kAVCIHeaderSize);
    ASSERT_TRUE(GetAVCIHeader(f.standard.code, f.code.code, stream.data()));
    int slices = 0;
    for (const Bytes& unit : NalUnits(vesk_test::ReadFileBytes(own))) {
        const int type = unit.empty() ? 0 : unit[0] & 0x1F;
        if (type == 7 || type == 8 || type == 9) continue;
        if (type == 1 || type == 5) ++slices;
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    ASSERT_GT(slices, 0);
    vesk_test::WriteFileBytes(ours, stream);

    const std::string expected = dir + "/x264.md5";
    const std::string decoded = dir + "/block.md5";
    const auto run = vesk_test::Run("ffmpeg -v error -xerror -threads 1 -i " + ShellQuote(own) + " -threads 1 -i " + ShellQuote(ours) +
                                    " -map 0:v -f framemd5 " + ShellQuote(expected) + " -map 1:v -f framemd5 " +
                                    ShellQuote(decoded));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Same pictures, pixel for pixel. (The class-50 blocks state a sample aspect ratio of 3:4
    // where x264 writes 4:3, so the header lines are not compared.)
    const auto asString = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    const auto pictures = PictureLines(asString(vesk_test::ReadFileBytes(decoded)));
    EXPECT_EQ(pictures.size(), 2u);  // dimensions and one frame
    EXPECT_EQ(pictures, PictureLines(asString(vesk_test::ReadFileBytes(expected))));
}

void PrintTo(const Format& f, std::ostream* out) {
    *out << std::hex << "standard 0x" << f.standard.code << ", compression 0x" << f.code.code;
}

INSTANTIATE_TEST_SUITE_P(Formats, AVCIBlock, testing::ValuesIn(FormatsWithABlock()), FormatName);

}  // namespace
