// Output writers against ffmpeg: planes made by ffmpeg are written in each layout, ffmpeg reads the
// result back, and the planes it gets must follow the writer's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/output_formats.h"
#include "vesk_test/support.h"

namespace {

using vesk_test::ReadFileBytes;
using vesk_test::Run;
using vesk_test::ShellQuote;
using vesk_test::WriteFileBytes;

// Three planes of samples held as 16-bit values whatever the depth, with rows packed tightly, so
// width[p] is also the row stride. frame only borrows the sample memory.
struct Planes {
    uint32_t width[3] = {};
    uint32_t height[3] = {};
    std::vector<uint16_t> samples[3];
    AvcuFrameBuffer frame{};

    uint16_t& At(int p, uint32_t x, uint32_t y) { return samples[p][static_cast<size_t>(y) * width[p] + x]; }
    // Refills the plane pointers on each call, because copying a Planes or resizing its vectors
    // leaves the old ones pointing elsewhere. The result is valid only while this object lives and
    // its vectors keep their storage.
    const AvcuFrameBuffer* Frame() {
        for (int p = 0; p < 3; ++p) {
            frame.plane[p] = samples[p].data();
            frame.width[p] = width[p];
            frame.height[p] = height[p];
        }
        return &frame;
    }
};

bool IsTenBit(const std::string& pix_fmt) { return pix_fmt.find("10le") != std::string::npos; }

// Splits a raw ffmpeg file into planes, without row padding. Chroma is taken as half width,
// rounded up, in every format; only 4:2:0 also halves the height.
Planes Parse(const std::vector<uint8_t>& bytes, const std::string& pix_fmt, uint32_t w, uint32_t h) {
    Planes planes;
    // A prefix test, so yuv420p10le counts as half height too.
    const bool half_height = pix_fmt.rfind("yuv420p", 0) == 0;
    const uint32_t bytes_per_sample = IsTenBit(pix_fmt) ? 2 : 1;
    size_t offset = 0;
    for (int p = 0; p < 3; ++p) {
        planes.width[p] = p == 0 ? w : (w + 1) / 2;
        planes.height[p] = p == 0 || !half_height ? h : (h + 1) / 2;
        const size_t count = static_cast<size_t>(planes.width[p]) * planes.height[p];
        planes.samples[p].resize(count);
        for (size_t i = 0; i < count; ++i, offset += bytes_per_sample) {
            EXPECT_LT(offset + bytes_per_sample - 1, bytes.size());
            // EXPECT_LT does not stop the loop, so this return keeps a short file from being read
            // past its end. The planes not reached keep size 0, and the size checks in ExpectPlane
            // then stop the comparison.
            if (offset + bytes_per_sample > bytes.size()) return planes;
            // Ten-bit samples are stored low byte first: bytes 0xFF 0x03 give 1023.
            planes.samples[p][i] =
                bytes_per_sample == 2 ? static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8) : bytes[offset];
        }
    }
    EXPECT_EQ(offset, bytes.size()) << "layout size";
    return planes;
}

// Makes one frame of ffmpeg's testsrc2 pattern in the wanted format. The samples are returned in
// memory, so a later call may overwrite source.raw.
Planes MakeWithFfmpeg(const std::string& pix_fmt, uint32_t w, uint32_t h) {
    const std::string path = vesk_test::ScratchDir() + "/source.raw";
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto result = Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -pix_fmt " +
                            pix_fmt + " -f rawvideo " + ShellQuote(path));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return Parse(ReadFileBytes(path), pix_fmt, w, h);
}

// Has ffmpeg read `bytes` as `input_options` and give them back as `pix_fmt` planes.
Planes ReadBack(const std::vector<uint8_t>& bytes, const std::string& input_options, const std::string& pix_fmt,
                uint32_t w, uint32_t h) {
    const std::string dir = vesk_test::ScratchDir();
    WriteFileBytes(dir + "/written.bin", bytes);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto result = Run("ffmpeg -v error -y " + input_options + " -s " + size + " -i " +
                            ShellQuote(dir + "/written.bin") + " -f rawvideo -pix_fmt " + pix_fmt + " " +
                            ShellQuote(dir + "/back.raw"));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return Parse(ReadFileBytes(dir + "/back.raw"), pix_fmt, w, h);
}

// Writes `planes` through `writer` into a buffer of exactly the layout's size, followed by guard bytes
// that must stay untouched.
std::vector<uint8_t> Write(AvcuPictureWriter writer, uint32_t fourcc, uint32_t bit_depth_minus8, Planes& planes,
                           uint32_t field_mode = 0) {
    AvcuOutputTarget target{};
    for (int p = 0; p < 3; ++p) {
        target.width[p] = planes.width[p];
        target.height[p] = planes.height[p];
    }
    // A field has half the rows, so the size is worked out from halved heights: 8 luma rows become
    // 4 and 4 chroma rows become 2. The full heights are put back before the writer runs.
    if (field_mode != 0) {
        for (uint32_t& height : target.height) height /= 2;
    }
    const size_t size = OutputPictureBytes(fourcc, bit_depth_minus8, target.width, target.height);
    // The extra 64 bytes turn a write beyond the computed size into a visible change of 0xA5
    // instead of a heap overrun.
    std::vector<uint8_t> buffer(size + 64, 0xA5);
    target.data = buffer.data();
    if (field_mode != 0) {
        for (int p = 0; p < 3; ++p) target.height[p] = planes.height[p];  // rows come from the field
    }
    EXPECT_EQ(writer(planes.Frame(), field_mode, &target), 0u);
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << "written past the layout at " << i;
    // Drops the guard, so the size the callers check is the layout's own size.
    buffer.resize(size);
    return buffer;
}

// Compares one plane with the source after passing each source sample through rule, which states
// what the writer does to values. The ASSERTs on the sizes leave this function early, so At never
// indexes outside a plane; the calling test goes on.
void ExpectPlane(Planes& actual, Planes& expected, int p, uint16_t (*rule)(uint16_t), const char* what) {
    ASSERT_EQ(actual.width[p], expected.width[p]);
    ASSERT_EQ(actual.height[p], expected.height[p]);
    int mismatches = 0;
    for (uint32_t y = 0; y < expected.height[p]; ++y) {
        for (uint32_t x = 0; x < expected.width[p]; ++x) {
            const uint16_t want = rule(expected.At(p, x, y));
            // Only the first five mismatches are printed, which keeps a wholly wrong plane from
            // flooding the log; one is enough to fail the test.
            if (actual.At(p, x, y) != want && ++mismatches <= 5) {
                ADD_FAILURE() << what << " plane " << p << " at " << x << "," << y << ": " << actual.At(p, x, y)
                              << " != " << want;
            }
        }
    }
}

uint16_t Same(uint16_t v) { return v; }
uint16_t ClampV210(uint16_t v) { return std::clamp<uint16_t>(v, 4, 1019); }
// Drops the low two bits without rounding: 1023 gives 255, 512 gives 128 and 3 gives 0. The min
// matters only for inputs above 1023.
uint16_t TenToEight(uint16_t v) { return static_cast<uint16_t>(std::min(v >> 2, 255)); }

TEST(OutputWriters, V210RowsAndValuesAsFfmpegDecodesThem) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        uint32_t width;
        uint32_t height;
        size_t row_bytes;
        size_t zero_tail;
    };
    // v210 packs 6 pixels into 16 bytes and pads rows to a multiple of 128 bytes, which is 48
    // pixels. 1920 is 40 such blocks, exactly 5120 bytes. 1280 needs 27 blocks, 3456 bytes; its
    // pixels fill 214 groups of 16, or 3424 bytes, so the last 32 must be zero.
    const Case cases[] = {{1920, 16, 5120, 0}, {1280, 720, 3456, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        Planes planes = MakeWithFfmpeg("yuv422p10le", c.width, c.height);
        // Extremes: every sample is clamped to 4..1019.
        planes.At(0, 0, 0) = 0;
        planes.At(0, 1, 0) = 1023;
        planes.At(1, 0, 0) = 1023;
        planes.At(2, 0, 0) = 0;
        // Puts an out-of-range value in the very last luma sample, so clamping is also checked
        // where 1280 ends in a partly filled group.
        planes.At(0, c.width - 1, c.height - 1) = 1;
        const std::vector<uint8_t> written = Write(WritePictureV210, AVCU_FOURCC_V210, 2, planes);
        ASSERT_EQ(written.size(), c.row_bytes * c.height);
        const uint32_t first_word = written[0] | written[1] << 8 | written[2] << 16 | static_cast<uint32_t>(written[3]) << 24;
        // Three 10-bit samples sit in one little-endian word from bit 0 up: Cb 1023 clamped to
        // 1019, then Y 0 and Cr 0 both raised to 4.
        EXPECT_EQ(first_word, 1019u | 4u << 10 | 4u << 20) << "Cb0, Y0, Cr0 of the first word";
        for (uint32_t row = 0; row < c.height; ++row) {
            for (size_t i = c.row_bytes - c.zero_tail; i < c.row_bytes; ++i) ASSERT_EQ(written[row * c.row_bytes + i], 0);
        }
        Planes back = ReadBack(written, "-f v210", "yuv422p10le", c.width, c.height);
        for (int p = 0; p < 3; ++p) ExpectPlane(back, planes, p, ClampV210, "v210");
    }
}

TEST(OutputWriters, UyvyFromEightBit420DoublesChromaLines) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Planes planes = MakeWithFfmpeg("yuv420p", 64, 32);
    planes.At(0, 5, 5) = 300;  // saturates to 255
    const std::vector<uint8_t> written = Write(WritePictureUyvy420, AVCU_FOURCC_UYVY, 0, planes);
    ASSERT_EQ(written.size(), 64u * 2 * 32);
    // Reading back as 4:2:2 keeps all 32 chroma lines, so the doubling stays visible instead of
    // being scaled down again.
    Planes back = ReadBack(written, "-f rawvideo -pix_fmt uyvy422", "yuv422p", 64, 32);
    // The source still holds 300 here; it is set to the saturated value so that the plain Same
    // rule fits.
    planes.At(0, 5, 5) = 255;
    ExpectPlane(back, planes, 0, Same, "luma");
    for (int p = 1; p < 3; ++p) {
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(back.At(p, x, y), planes.At(p, x, y / 2)) << p << " " << x << "," << y;
        }
    }
}

TEST(OutputWriters, UyvyFromTenBit422KeepsTheHighEightBits) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Planes planes = MakeWithFfmpeg("yuv422p10le", 96, 16);
    planes.At(0, 0, 0) = 1023;
    planes.At(1, 0, 0) = 512;
    const std::vector<uint8_t> written = Write(WritePictureUyvy422, AVCU_FOURCC_UYVY, 2, planes);
    EXPECT_EQ(written[0], 128);  // U of 512
    EXPECT_EQ(written[1], 255);  // Y of 1023
    Planes back = ReadBack(written, "-f rawvideo -pix_fmt uyvy422", "yuv422p", 96, 16);
    for (int p = 0; p < 3; ++p) ExpectPlane(back, planes, p, TenToEight, "uyvy 10-bit");
}

TEST(OutputWriters, Yv12PutsCrBeforeCb) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Planes planes = MakeWithFfmpeg("yuv420p", 80, 48);
    const std::vector<uint8_t> written = Write(WritePictureYv12, AVCU_FOURCC_YV12, 0, planes);
    ASSERT_EQ(written.size(), 80u * 48 * 3 / 2);
    // The YV12 tag makes ffmpeg take the second plane of the file as Cr. If the writer put Cb
    // first, planes 1 and 2 would come back exchanged and the comparison would fail.
    Planes back = ReadBack(written, "-f rawvideo -pix_fmt yuv420p -tag:v YV12", "yuv420p", 80, 48);
    for (int p = 0; p < 3; ++p) ExpectPlane(back, planes, p, Same, "yv12");
}

TEST(OutputWriters, PlanarFormsMatchRawvideoLayouts) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* pix_fmt;
        uint32_t width;
        uint32_t height;
        AvcuPictureWriter writer;
        uint32_t bit_depth_minus8;
    };
    // The 8-bit writer pads rows to 16 bytes, while raw video has no padding. These widths give
    // luma and chroma rows that are already multiples of 16, such as 1440 and 720, so the two
    // layouts coincide.
    const Case cases[] = {
        {"yuv420p", 1440, 8, WritePicturePlanar8, 0},  // luma rows of 1,440 bytes, chroma of 720
        {"yuv422p", 64, 16, WritePicturePlanar8, 0},
        {"yuv420p10le", 64, 16, WritePicturePlanar16, 2},
        {"yuv422p10le", 48, 8, WritePicturePlanar16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pix_fmt);
        Planes planes = MakeWithFfmpeg(c.pix_fmt, c.width, c.height);
        const std::vector<uint8_t> written = Write(c.writer, 0, c.bit_depth_minus8, planes);
        Planes back = ReadBack(written, std::string("-f rawvideo -pix_fmt ") + c.pix_fmt, c.pix_fmt, c.width, c.height);
        for (int p = 0; p < 3; ++p) ExpectPlane(back, planes, p, Same, c.pix_fmt);
    }
}

TEST(OutputWriters, EightBitPlanarRowsAreWholeGroupsOfSixteen) {
    // 40 x 4 4:2:0: luma rows of 48 bytes, chroma rows (20 samples) of 32 bytes, padding zero.
    Planes planes;
    const uint32_t widths[3] = {40, 20, 20};
    const uint32_t heights[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        planes.width[p] = widths[p];
        planes.height[p] = heights[p];
        // Planes get the flat values 10, 11 and 12, so a byte at the start of a plane tells which
        // plane was written there.
        planes.samples[p].assign(widths[p] * heights[p], static_cast<uint16_t>(10 + p));
    }
    planes.At(0, 39, 3) = 0xFFFF;  // a negative 16-bit value saturates to 0
    const std::vector<uint8_t> written = Write(WritePicturePlanar8, 0, 0, planes);
    // Four luma rows of 48 bytes and two planes of two 32-byte rows: 192 + 128 = 320.
    ASSERT_EQ(written.size(), 4u * 48 + 2 * 2 * 32);
    EXPECT_EQ(written[0], 10);
    EXPECT_EQ(written[39], 10);
    EXPECT_EQ(written[40], 0);
    // The last sample of luma row 3, the one set to 0xFFFF: read as signed it is -1, so it goes to
    // 0 and not to 255.
    EXPECT_EQ(written[3 * 48 + 39], 0);
    EXPECT_EQ(written[4 * 48], 11);
    EXPECT_EQ(written[4 * 48 + 20], 0);
    EXPECT_EQ(written[4 * 48 + 2 * 32], 12);
}

TEST(OutputWriters, FieldModesWriteEveryOtherRow) {
    // Rows numbered by value; chroma rows offset by 100.
    Planes planes;
    for (int p = 0; p < 3; ++p) {
        planes.width[p] = p == 0 ? 16 : 8;
        planes.height[p] = p == 0 ? 8 : 4;
        planes.samples[p].resize(planes.width[p] * planes.height[p]);
        for (uint32_t y = 0; y < planes.height[p]; ++y) {
            for (uint32_t x = 0; x < planes.width[p]; ++x) planes.At(p, x, y) = static_cast<uint16_t>(y + (p ? 100 : 0));
        }
    }
    // Mode 1 takes the even rows and mode 2 the odd ones, so parity is the first source row of the
    // field.
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        const uint32_t parity = mode - 1;
        const std::vector<uint8_t> planar16 = Write(WritePicturePlanar16, 0, 2, planes, mode);
        ASSERT_EQ(planar16.size(), 2u * (16 * 4 + 2 * 8 * 2));
        // A luma row is 16 samples of 2 bytes. The values stay below 256, so the low byte alone
        // identifies the row: in mode 2, output row 3 must hold 7.
        for (uint32_t row = 0; row < 4; ++row) EXPECT_EQ(planar16[row * 32], 2 * row + parity);
        // Chroma starts after the field's 4 x 32 luma bytes, with rows of 8 samples or 16 bytes.
        for (uint32_t row = 0; row < 2; ++row) EXPECT_EQ(planar16[128 + row * 16], 100 + 2 * row + parity);
        const std::vector<uint8_t> uyvy = Write(WritePictureUyvy420, AVCU_FOURCC_UYVY, 0, planes, mode);
        ASSERT_EQ(uyvy.size(), 2u * 16 * 4);
        for (uint32_t row = 0; row < 4; ++row) {
            EXPECT_EQ(uyvy[row * 32 + 1], 2 * row + parity) << "luma of the field";
            // Chroma lines are doubled within the field, not across the frame: in mode 2 the four
            // output rows carry 101, 101, 103, 103.
            EXPECT_EQ(uyvy[row * 32], 100 + 2 * (row / 2) + parity) << "chroma of the field";
        }
    }
}

}  // namespace
