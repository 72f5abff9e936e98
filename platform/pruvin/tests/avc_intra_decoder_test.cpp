// The AVC-Intra decoder on x264's AVC-Intra frames of each class and size: its UYVY equals ffmpeg's
// decode of the same frame shifted to 8 bits, whether the frame carries its parameter sets or comes
// without them and with the kit's source pack in its user data; frames that name no format or
// another one are refused.
#include "pruvin/avc_intra_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vesk_test::ShellQuote;

struct IntraCase {
    const char* name;
    int avcClass;
    const char* size;
    const char* rate;
    bool interlaced;
    uint8_t system;  // source-pack system code of the format
    uint32_t standard, codec;
    int width, height;
};

const IntraCase kCases[] = {
    {"c50_1080i", 50, "1440x1080", "30000/1001", true, 1, 0x0100007C, 0xC900, 1440, 1080},
    {"c100_1080p", 100, "1920x1080", "25", false, 4, 0x02000099, 0xCD00, 1920, 1080},
    {"c200_720p", 200, "1280x720", "50", false, 9, 0x020000B2, 0xD200, 1280, 720},
    {"c50_720p", 50, "960x720", "60000/1001", false, 8, 0x0200007C, 0xCA00, 960, 720},
};

struct Encoded {
    Bytes unit;      // the access unit: 512-byte parameter-set block, then the kit-size frame
    Bytes expected;  // ffmpeg's decode as 8-bit UYVY
};

// One frame of the case through x264 and back through ffmpeg.
Encoded Encode(const IntraCase& c, const std::string& dir) {
    Encoded e;
    const bool is422 = c.avcClass != 50;
    const std::string stream = dir + "/" + c.name + ".264";
    const std::string raw = dir + "/" + c.name + ".yuv";
    const auto encode = vesk_test::Run(
        std::string("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=") + c.size + ":rate=" + c.rate +
        " -frames:v 1 -pix_fmt " + (is422 ? "yuv422p10le" : "yuv420p10le") +
        " -strict -1 -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --avcintra-class " + std::to_string(c.avcClass) +
        (is422 ? " --output-csp i422" : "") + " --output-depth 10" + (c.interlaced ? " --interlaced --tff" : "") +
        " -o " + ShellQuote(stream) + " - && ffmpeg -nostdin -loglevel error -i " + ShellQuote(stream) +
        " -f rawvideo -pix_fmt " + (is422 ? "yuv422p10le" : "yuv420p10le") + " " + ShellQuote(raw));
    EXPECT_EQ(encode.exitCode, 0) << encode.output;
    e.unit = vesk_test::ReadFileBytes(stream);
    const Bytes planes = vesk_test::ReadFileBytes(raw);
    const size_t w = c.width, h = c.height, cw = w / 2, ch = is422 ? h : h / 2;
    if (planes.size() != 2 * (w * h + 2 * cw * ch)) {
        ADD_FAILURE() << "ffmpeg gave " << planes.size() << " bytes";
        return e;
    }
    auto at = [&](size_t index) { return static_cast<uint8_t>((planes[2 * index] | planes[2 * index + 1] << 8) >> 2); };
    e.expected.resize(2 * w * h);
    for (size_t r = 0; r < h; ++r) {
        // 4:2:0 chroma rows alternate fields in an interlaced frame.
        const size_t cr = is422 ? r : (c.interlaced ? ((r >> 2) << 1 | (r & 1)) : r >> 1);
        for (size_t k = 0; k < cw; ++k) {
            uint8_t* p = &e.expected[2 * w * r + 4 * k];
            p[0] = at(w * h + cr * cw + k);
            p[1] = at(r * w + 2 * k);
            p[2] = at(w * h + cw * ch + cr * cw + k);
            p[3] = at(r * w + 2 * k + 1);
        }
    }
    return e;
}

// The frame behind the parameter-set block with the kit's source pack as unit 2 of its user data.
Bytes KitFrame(const IntraCase& c, const Bytes& unit) {
    Bytes frame(unit.begin() + 512, unit.end());
    const uint8_t pack[8] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(c.system | (c.avcClass / 100) << 5),
                             0xFF, 0xFF};
    std::memcpy(frame.data() + 34 + 16, pack, sizeof(pack));
    return frame;
}

::testing::AssertionResult DecodesTo(const Bytes& frame, uint32_t stype, const Encoded& e, const IntraCase& c) {
    AVCIntraDecoder* decoder = AVCIntraOpenDecoder(stype, AVCINTRA_OPEN_FRAMES);
    if (decoder == nullptr) return ::testing::AssertionFailure() << "no decoder";
    Bytes out(1920 * 1080 * 2 + 1, 0xEE);
    const int32_t decoded = AVCIntraDecodeAFrame(decoder, frame.data(), out.data(), AVCINTRA_OUTPUT_UYVY, 8);
    int32_t width = 0, height = 0;
    AVCIntraGetPictureWidth(decoder, &width);
    AVCIntraGetPictureHeight(decoder, &height);
    const int32_t closed = AVCIntraCloseDecoder(decoder);
    if (decoded != 0) return ::testing::AssertionFailure() << "decode result " << decoded;
    if (closed != 0 || width != c.width || height != c.height) {
        return ::testing::AssertionFailure() << "close " << closed << ", size " << width << "x" << height;
    }
    for (size_t i = 0; i < e.expected.size(); ++i) {
        if (out[i] != e.expected[i]) {
            const size_t row = i / (2 * c.width);
            return ::testing::AssertionFailure() << "byte " << i << " (row " << row << ", byte " << i % (2 * c.width)
                                                 << "): " << int(out[i]) << " expected " << int(e.expected[i]);
        }
    }
    if (out[e.expected.size()] != 0xEE) return ::testing::AssertionFailure() << "written past the picture";
    return ::testing::AssertionSuccess();
}

TEST(PruvinX264, FramesWithAndWithoutParameterSetsDecodeAsFfmpeg) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    for (const IntraCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const Encoded e = Encode(c, dir);
        ASSERT_EQ(e.unit.size(), 512 + GetFrameDataSize(c.standard, c.codec));

        uint32_t stype = 0;
        ASSERT_EQ(AVCIntraGetStype(e.unit.data(), &stype), 0);
        EXPECT_EQ(stype & 0xFFFF, c.codec);
        EXPECT_TRUE(DecodesTo(e.unit, stype, e, c));

        const Bytes frame = KitFrame(c, e.unit);
        uint32_t packType = 0;
        ASSERT_EQ(AVCIntraGetStype(frame.data(), &packType), 0);
        EXPECT_EQ(packType, stype);
        EXPECT_TRUE(DecodesTo(frame, packType, e, c));

        // The kit's own parameter-set block in front: classes 100 and 200 may share its sequence
        // parameter set, and the frame's source pack then names the class.
        Bytes kitUnit(512);
        ASSERT_TRUE(GetAVCIHeader(c.standard, c.codec, kitUnit.data()));
        kitUnit.insert(kitUnit.end(), frame.begin(), frame.end());
        uint32_t kitType = 0;
        ASSERT_EQ(AVCIntraGetStype(kitUnit.data(), &kitType), 0);
        EXPECT_EQ(kitType, stype);
    }
}

TEST(PruvinX264, RefusesFramesThatNameNoFormatOrAnother) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const IntraCase& c = kCases[3];
    const Encoded e = Encode(c, dir);
    ASSERT_FALSE(e.unit.empty());
    uint32_t stype = 0;
    ASSERT_EQ(AVCIntraGetStype(e.unit.data(), &stype), 0);

    // Without parameter sets and with an empty source pack nothing names the format (x264's own
    // user data holds a source pack of a format of its choosing).
    Bytes bare(e.unit.begin() + 512, e.unit.end());
    std::memset(bare.data() + 34 + 16, 0xFF, 8);
    uint32_t none = 0;
    EXPECT_EQ(AVCIntraGetStype(bare.data(), &none), AVCINTRA_ERR_FORMAT);

    Bytes out(1920 * 1080 * 2);
    AVCIntraDecoder* decoder = AVCIntraOpenDecoder(stype, AVCINTRA_OPEN_FRAMES);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(AVCIntraDecodeAFrame(decoder, bare.data(), out.data(), 1, 8), AVCINTRA_ERR_FORMAT);
    EXPECT_EQ(AVCIntraDecodeAFrame(decoder, e.unit.data(), out.data(), 2, 8), AVCINTRA_ERR_ARGUMENT);
    EXPECT_EQ(AVCIntraDecodeAFrame(decoder, e.unit.data(), out.data(), 1, 10), AVCINTRA_ERR_ARGUMENT);
    EXPECT_EQ(AVCIntraDecodeAFrame(decoder, nullptr, out.data(), 1, 8), AVCINTRA_ERR_NULL);
    EXPECT_EQ(AVCIntraCloseDecoder(decoder), 0);

    // A decoder of another format refuses the frame instead of reading past it.
    AVCIntraDecoder* other = AVCIntraOpenDecoder(0x0005'0000 | 0xCE00, AVCINTRA_OPEN_FRAMES);  // 720p 30 class 100
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(AVCIntraDecodeAFrame(other, e.unit.data(), out.data(), 1, 8), AVCINTRA_ERR_MISMATCH);
    EXPECT_EQ(AVCIntraCloseDecoder(other), 0);

    EXPECT_EQ(AVCIntraOpenDecoder(stype, 2), nullptr);
    EXPECT_EQ(AVCIntraOpenDecoder(0x0008'0000 | 0xC900, 1), nullptr);  // no standard 8
    EXPECT_EQ(AVCIntraOpenDecoder(0x0001'0000 | 0xCA00, 1), nullptr);  // no 720-line interlaced format
    EXPECT_EQ(AVCIntraGetStype(nullptr, &none), AVCINTRA_ERR_NULL);
    EXPECT_EQ(AVCIntraCloseDecoder(nullptr), AVCINTRA_ERR_NULL);
    int32_t width = 0;
    EXPECT_EQ(AVCIntraGetPictureWidth(nullptr, &width), AVCINTRA_ERR_NULL);
}

}  // namespace
