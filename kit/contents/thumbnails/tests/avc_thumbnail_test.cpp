// AVC thumbnails. Long-GOP: x264 streams stored in the kit's one-file (OP1b) clips give a BMP and a
// patched clip thumbnail equal to the colour arithmetic and 80x45 sampling applied to ffmpeg's
// decode of the first picture without the loop filter. AVC-Intra: x264 frames in the kit's OP-Atom
// files give the letterboxed 80x60 BMP of ffmpeg's decode. Refusals: short clips, other frame
// offsets, garbage and oversized streams. The decoder additions the library exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "avc_bmp_pixels.h"
#include "avc_stream_fixtures.h"
#include "avcu/avcu_decoder.h"
#include "galdor/avc_create_icon.h"
#include "galdor/avc_decoder_exports.h"
#include "mostel/log.h"
#include "vardo/create_mxf.h"
#include "vardo/mxf_utility.h"
#include "vardo/read_mxf_op1b.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

// The decoder's own (C++) kernel, exported beside the plain entry of the same name.
int32_t CombineChromaSamples_LX_16x8_8bit(const int16_t* residual, const uint16_t* pred, int32_t step, uint16_t* dst);

namespace {

using Bytes = std::vector<uint8_t>;
using kivo_middle_bitmap::CAvcgCreateIcon;
using kivo_middle_bitmap::CAvciCreateIcon;
using kivo_middle_bitmap::ICON_INFO_Tag;
using vesk_test::ShellQuote;

// ---- the colour arithmetic, as the thumbnail format states it ----

uint8_t Level(long long fixed)
{
    long long v = fixed / 65536;
    v = v < 4 ? 4 : v > 1019 ? 1019 : v;
    return static_cast<uint8_t>(v / 4);
}

// Expected BGR rows: 80x45 samples of a picture given as 10-bit U, Y0, V, Y1 per pixel pair.
template <typename PairAt>
Bytes ExpectedRows(int width, int height, int rows, int firstStored, PairAt pairAt)
{
    Bytes out(static_cast<size_t>(rows) * 240, 0);
    for (int k = 0; k < 45; ++k) {
        for (int x = 0; x < 80; ++x) {
            const int column = (width / 80) * x;
            const auto p = pairAt((height / 45) * k, column / 2);
            const long long y = (column & 1) ? p[3] : p[1];
            uint8_t* px = &out[static_cast<size_t>(firstStored - k) * 240 + 3 * x];
            px[0] = Level((p[1] + p[3]) * 32768LL + 118894LL * (p[0] - 512) + 32768);
            px[1] = Level(y * 65536 - 12002LL * (p[0] - 512) - 29994LL * (p[2] - 512) + 32768);
            px[2] = Level((p[1] + p[3]) * 32768LL + 100902LL * (p[2] - 512) + 32768);
        }
    }
    return out;
}

TEST(AvcThumbnailPixels, ColourArithmeticOfAPixelPair)
{
    struct Case {
        kivo_middle_bitmap::UyvyPair pair;
        int n;
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {{512, 64, 512, 64}, 0, 16, 16, 16},         // black
        {{512, 940, 512, 940}, 0, 235, 235, 235},    // white
        {{1023, 1023, 1023, 1023}, 0, 254, 174, 254},  // over 1019: 254
        {{0, 0, 0, 0}, 0, 1, 82, 1},                  // negative: 4, the byte 1
        {{600, 500, 400, 520}, 1, 167, 138, 84},     // green of the second pixel
    };
    for (const Case& c : cases) {
        unsigned char bgr[3] = {};
        kivo_middle_bitmap::PairToBgr(c.pair, c.n, bgr);
        EXPECT_EQ(bgr[0], c.b);
        EXPECT_EQ(bgr[1], c.g);
        EXPECT_EQ(bgr[2], c.r);
    }
    EXPECT_EQ(kivo_middle_bitmap::CheckValue(-7), 4);
    EXPECT_EQ(kivo_middle_bitmap::CheckValue(1020), 1019);
    EXPECT_EQ(kivo_middle_bitmap::CheckValue(500), 500);
}

// ---- fixtures ----

using avc_fixtures::AccessUnits;
using avc_fixtures::StreamFile;

void WriteOp1b(const std::string& path, unsigned int standard, unsigned int compType, const std::vector<Bytes>& units)
{
    ASSERT_TRUE(avc_fixtures::WriteOneFileClip(path, standard, compType, units));
}

Bytes Encode(const std::string& dir, const std::string& name, const std::string& size, const std::string& rate,
             int frames, const std::string& pixFmt, const std::string& x264Options)
{
    const std::string stream = dir + "/" + name + ".264";
    const auto r = vesk_test::Run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=" + size + ":rate=" + rate +
                                  " -frames:v " + std::to_string(frames) + " -pix_fmt " + pixFmt +
                                  " -strict -1 -f yuv4mpegpipe - | x264 --quiet --demuxer y4m " + x264Options + " -o " +
                                  ShellQuote(stream) + " - 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vesk_test::ReadFileBytes(stream);
}

// ffmpeg's first picture of a stream file as raw planes of `pixFmt`.
Bytes FirstPicture(const std::string& path, const std::string& pixFmt, bool skipLoopFilter)
{
    const std::string raw = path + ".first." + pixFmt;
    const auto r = vesk_test::Run(std::string("ffmpeg -nostdin -loglevel error -y ") +
                                  (skipLoopFilter ? "-skip_loop_filter all " : "") + "-i " + ShellQuote(path) +
                                  " -frames:v 1 -f rawvideo -pix_fmt " + pixFmt + " " + ShellQuote(raw));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vesk_test::ReadFileBytes(raw);
}

struct Planes {
    const Bytes& bytes;
    int width, height;
    bool tenBit, chroma422;
    int Sample(int plane, int x, int y) const
    {
        const size_t cw = width / 2;
        const size_t ch = chroma422 ? height : height / 2;
        const size_t offset = plane == 0 ? 0 : static_cast<size_t>(width) * height + (plane - 1) * cw * ch;
        const size_t index = offset + static_cast<size_t>(y) * (plane == 0 ? width : cw) + x;
        return tenBit ? bytes[2 * index] | bytes[2 * index + 1] << 8 : bytes[index];
    }
};

// Expected rows from decoded planes: `chromaRow(row)` picks the chroma row of a luma row, `level`
// turns a decoded sample into the 10-bit value the arithmetic takes.
template <typename ChromaRow, typename Level>
Bytes ExpectedFromPlanes(const Planes& p, int rows, int firstStored, ChromaRow chromaRow, Level level)
{
    return ExpectedRows(p.width, p.height, rows, firstStored, [&](int row, int pair) {
        const int c = chromaRow(row);
        return std::array<int, 4>{level(p.Sample(1, pair, c)), level(p.Sample(0, 2 * pair, row)),
                                  level(p.Sample(2, pair, c)), level(p.Sample(0, 2 * pair + 1, row))};
    });
}

// The BMP file: its size, its height field and its pixel rows.
void ExpectBmp(const Bytes& bmp, size_t size, int height, const Bytes& pixels)
{
    ASSERT_EQ(bmp.size(), size);
    EXPECT_EQ(bmp[22], height);
    EXPECT_TRUE(Bytes(bmp.begin() + 54, bmp.end()) == pixels);
}

// ---- long-GOP ----

struct LongGopCase {
    const char* name;
    const char* size;
    int width, height;
    bool tenBit422;
    bool interlaced;
    unsigned int standard, compType;
};

const LongGopCase kLongGopCases[] = {
    {"1080p_8bit", "1920x1080", 1920, 1080, false, false, 0x02000099, 0x1000C100},
    {"720p_10bit_422", "1280x720", 1280, 720, true, false, 0x020000B2, 0x1000C200},
    {"1080i_8bit_1440", "1440x1080", 1440, 1080, false, true, 0x010000B2, 0x1000C100},
};

std::string LongGopOptions(const LongGopCase& c)
{
    std::string options = "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 8000 --vbv-bufsize 8000 --weightp 0 "
                          "--no-weightb --direct spatial --partitions i4x4,i8x8 --bframes 2 --keyint 30";
    if (c.tenBit422) options += " --profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10";
    if (c.interlaced) options += " --interlaced --tff";
    return options;
}

TEST(AvcgCreateIcon, OneFileClipsGetTheFirstPictureOfFfmpegsDecode)
{
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    for (const LongGopCase& c : kLongGopCases) {
        SCOPED_TRACE(c.name);
        const std::string pixFmt = c.tenBit422 ? "yuv422p10le" : "yuv420p";
        const Bytes stream = Encode(dir, c.name, c.size, "25", 6, pixFmt, LongGopOptions(c));
        const std::vector<Bytes> units = AccessUnits(stream);
        ASSERT_EQ(units.size(), 6u);
        const std::string mxf = dir + "/" + c.name + ".mxf";
        WriteOp1b(mxf, c.standard, c.compType, units);

        const Bytes raw = FirstPicture(dir + "/" + c.name + ".264", pixFmt, true);
        const Planes planes{raw, c.width, c.height, c.tenBit422, c.tenBit422};
        // 8-bit samples are taken x 4; 10-bit ones pass the decoder's v210 range 4..1019.
        const Bytes expected = ExpectedFromPlanes(
            planes, 45, 44, [&](int row) { return c.tenBit422 ? row : row / 2; },
            [&](int v) { return c.tenBit422 ? std::clamp(v, 4, 1019) : 4 * v; });

        const std::string bmpPath = dir + "/" + c.name + ".bmp";
        vesk_test::WriteFileBytes(bmpPath, Bytes(20000, 0x55));  // a longer file is truncated
        CAvcgCreateIcon icon;
        ASSERT_TRUE(icon.CreateIcon(ICON_INFO_Tag{mxf, bmpPath, 0}));
        EXPECT_EQ(icon.GetWidth(), c.width);
        EXPECT_EQ(icon.GetHeight(), c.height);
        const Bytes bmp = vesk_test::ReadFileBytes(bmpPath);
        ExpectBmp(bmp, 10854, 45, expected);

        // The clip's own thumbnail is the same BMP.
        StreamFile file;
        CReadMXFOp1b reader;
        ASSERT_EQ(reader.Open(mxf.c_str(), file.io), 0);
        ASSERT_EQ(reader.GetThumbnailDataSize(), 10854);
        Bytes stored(10854);
        ASSERT_EQ(reader.GetThumbnailData(stored.data()), 0);
        reader.Close();
        EXPECT_TRUE(stored == bmp);
    }
}

TEST(AvcgCreateIcon, RefusesShortClipsOtherOffsetsGarbageAndOversizedPictures)
{
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const LongGopCase& c = kLongGopCases[0];
    const Bytes stream = Encode(dir, "small", "320x240", "25", 6, "yuv420p", LongGopOptions(c));
    const std::vector<Bytes> units = AccessUnits(stream);
    ASSERT_EQ(units.size(), 6u);

    const std::string four = dir + "/four.mxf";
    WriteOp1b(four, c.standard, c.compType, std::vector<Bytes>(units.begin(), units.begin() + 4));
    CAvcgCreateIcon icon;
    EXPECT_FALSE(icon.CreateIcon(ICON_INFO_Tag{four, dir + "/four.bmp", 0}));
    const std::string six = dir + "/six.mxf";
    WriteOp1b(six, c.standard, c.compType, units);
    EXPECT_FALSE(icon.CreateIcon(ICON_INFO_Tag{six, dir + "/offset.bmp", 1}));
    EXPECT_NE(vesk_test::Run("test -e " + ShellQuote(dir + "/offset.bmp")).exitCode, 0);
    ASSERT_TRUE(icon.CreateIcon(ICON_INFO_Tag{six, dir + "/six.bmp", 0}));

    kivo_middle_common::LogCapture log;
    unsigned char out[10800];
    // Parameter sets of the stream, then garbage where the pictures were.
    Bytes garbage(units[0].begin(), units[0].begin() + 64);
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<uint8_t>(random()));
    EXPECT_EQ(icon.CreateBmpData(garbage.data(), garbage.size(), out), -1);
    EXPECT_TRUE(log.HasMessage("DecodeStream Error."));

    // A sequence parameter set of 16384x16384 pixels: refused before anything is allocated.
    const Bytes huge = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x33, 0xDA, 0x00, 0x10, 0x00,
                        0x00, 0x80, 0x19, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x38, 0x80};
    AvcuStreamBuffer probe{};
    probe.data = huge.data();
    probe.size = static_cast<uint32_t>(huge.size());
    AvcuStreamInfo info{};
    ASSERT_EQ(avcuGetStreamInfo(&probe, &info), 0u);
    ASSERT_EQ(info.pic_width_in_mbs_minus1, 1023u);
    ASSERT_EQ(info.pic_height_in_map_units_minus1, 1023u);
    log.Clear();
    EXPECT_EQ(icon.CreateBmpData(huge.data(), huge.size(), out), -1);
    EXPECT_TRUE(log.HasMessage("Picture size Error."));
    EXPECT_EQ(icon.CreateBmpData(nullptr, 10, out), 0);
}

// ---- AVC-Intra ----

struct IntraCase {
    const char* name;
    int avcClass;
    const char* size;
    const char* rate;
    bool interlaced;
    uint8_t system;  // source-pack system code
    unsigned int standard, codec;
    int width, height;
};

const IntraCase kIntraCases[] = {
    {"c50_1080i", 50, "1440x1080", "30000/1001", true, 1, 0x0100007C, 0xC900, 1440, 1080},
    {"c100_1080i", 100, "1920x1080", "25", true, 2, 0x010000B2, 0xCD00, 1920, 1080},
    {"c200_720p", 200, "1280x720", "50", false, 9, 0x020000B2, 0xD200, 1280, 720},
    {"c50_720p", 50, "960x720", "60000/1001", false, 8, 0x0200007C, 0xCA00, 960, 720},
};

// Two x264 frames in the kit's form (no parameter sets, the source pack in the user data) in an
// OP-Atom file.
void WriteOpAtom(const std::string& path, const IntraCase& c, const std::vector<Bytes>& units)
{
    StreamFile file;
    CCreateMXFVideo writer;
    ASSERT_EQ(writer.SetFilename(path.c_str()), 0);
    writer.SetVideoStandard(c.standard);
    writer.SetCompType(c.codec);
    writer.SetClipType(0x102);
    MXFUMIDTag umid{};
    for (size_t i = 0; i < sizeof(umid); ++i) reinterpret_cast<uint8_t*>(&umid)[i] = static_cast<uint8_t>(i + 1);
    writer.SetUMID(umid);
    ASSERT_EQ(writer.Open(file.io, true), 0);
    for (const Bytes& unit : units) {
        Bytes frame(unit.begin() + 512, unit.end());
        const uint8_t pack[8] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(c.system | (c.avcClass / 100) << 5),
                                 0xFF, 0xFF};
        std::memcpy(frame.data() + 34 + 16, pack, sizeof(pack));
        ASSERT_EQ(file.Put(frame, [&](StreamPiece* p) { return writer.Write(p); }), static_cast<long long>(frame.size()));
    }
    ASSERT_EQ(writer.Close(), 0);
}

TEST(AvciCreateIcon, OpAtomFramesGetTheLetterboxedPictureOfFfmpegsDecode)
{
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    for (const IntraCase& c : kIntraCases) {
        SCOPED_TRACE(c.name);
        const bool is422 = c.avcClass != 50;
        const std::string pixFmt = is422 ? "yuv422p10le" : "yuv420p10le";
        const Bytes stream = Encode(dir, c.name, c.size, c.rate, 2, pixFmt,
                                    "--avcintra-class " + std::to_string(c.avcClass) + (is422 ? " --output-csp i422" : "") +
                                        " --output-depth 10" + (c.interlaced ? " --interlaced --tff" : ""));
        const std::vector<Bytes> units = AccessUnits(stream);
        ASSERT_EQ(units.size(), 2u);
        const std::string mxf = dir + "/" + c.name + ".mxf";
        WriteOpAtom(mxf, c, units);

        // The second frame, as ffmpeg decodes it alone.
        const std::string second = dir + "/" + c.name + ".second.264";
        vesk_test::WriteFileBytes(second, units[1]);
        const Bytes raw = FirstPicture(second, pixFmt, false);
        const Planes planes{raw, c.width, c.height, true, is422};
        // The decoder hands out 8-bit samples (10 bits >> 2), taken x 4; 4:2:0 chroma by field.
        const Bytes expected = ExpectedFromPlanes(
            planes, 60, 52,
            [&](int row) { return is422 ? row : c.interlaced ? ((row >> 2) << 1 | (row & 1)) : row >> 1; },
            [](int v) { return 4 * (v >> 2); });

        const std::string bmpPath = dir + "/" + c.name + ".bmp";
        CAvciCreateIcon icon;
        ASSERT_TRUE(icon.CreateIcon(ICON_INFO_Tag{mxf, bmpPath, 1}));
        EXPECT_EQ(icon.GetWidth(), c.width);
        EXPECT_EQ(icon.GetHeight(), c.height);
        ExpectBmp(vesk_test::ReadFileBytes(bmpPath), 14454, 60, expected);

        // A frame past the clip is refused.
        EXPECT_FALSE(icon.CreateIcon(ICON_INFO_Tag{mxf, dir + "/past.bmp", 2}));

        if (c.avcClass == 50 && !c.interlaced) {
            // Frames of this small format whose source packs name 1080-line class 200 (a frame
            // over six times longer): refused without reading past the frame.
            IntraCase lying = c;
            lying.system = 3;
            lying.avcClass = 200;
            const std::string liar = dir + "/lying.mxf";
            WriteOpAtom(liar, lying, units);
            EXPECT_FALSE(icon.CreateIcon(ICON_INFO_Tag{liar, dir + "/lying.bmp", 0}));
        }
    }
}

// ---- the decoder additions ----

TEST(GaldorDecoderExports, VersionErrorCodesAndKernelEntries)
{
    uint8_t version[4] = {};
    EXPECT_EQ(avcuGetDecVer(nullptr), 6u);
    EXPECT_EQ(avcuGetDecVer(version), 0u);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{1, 0, 0, 12}));
    EXPECT_EQ(avcuGetDecErrCode(nullptr), 6u);

    // A stream buffer naming no data but a byte count: the error bit and code 7.
    const Bytes sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x33, 0xDA, 0x0A, 0x11, 0x90,
                       0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x38, 0x80};  // 160x128
    AvcuStreamBuffer buffer{};
    buffer.data = sps.data();
    buffer.size = static_cast<uint32_t>(sps.size());
    AvcuStreamInfo info{};
    ASSERT_EQ(avcuGetStreamInfo(&buffer, &info), 0u);
    info.thread_count = 1;
    ASSERT_EQ(avcuOpenDecoder(&info, &buffer.decoder), 0u);
    Bytes picture(160 * 128 * 2);
    AvcuPicture out{};
    out.data = picture.data();
    buffer.data = nullptr;
    EXPECT_EQ(avcuDecodeStream(&buffer, &out), static_cast<uint32_t>(avcuMsgError));
    EXPECT_EQ(avcuGetDecErrCode(buffer.decoder), 7u);
    EXPECT_EQ(avcuCloseDecoder(buffer.decoder), 0u);

    // The plain kernel entries are exported under their own names and pass on to the decoder's.
    void* self = dlopen(nullptr, RTLD_NOW);
    for (const char* name : {"CombineChromaSamples_LX_16x8_8bit", "CombineChromaSamples_Bi_16x16_8bit",
                             "CombineChromaSamples_Bi_16x8_8bit", "CombineChromaSamples_LX_16x8_10bit",
                             "CombineChromaSamples_Bi_16x16_10bit", "CombineChromaSamples_Bi_16x8_10bit",
                             "DecodeInterPredictionSamplesChroma_LX_LX_16x8_422_16u"}) {
        EXPECT_NE(dlsym(self, name), nullptr) << name;
    }
    using Single = int32_t (*)(const int16_t*, const uint16_t*, int32_t, uint16_t*);
    auto entry = reinterpret_cast<Single>(dlsym(self, "CombineChromaSamples_LX_16x8_8bit"));
    ASSERT_NE(entry, nullptr);
    std::mt19937 random(3);
    std::vector<int16_t> residual(128);
    std::vector<uint16_t> pred(128);
    for (auto& r : residual) r = static_cast<int16_t>(static_cast<int>(random() % 1024) - 512);
    for (auto& p : pred) p = static_cast<uint16_t>(random() % 256);
    std::vector<uint16_t> viaEntry(16 * 16, 0xABCD), direct(16 * 16, 0xABCD);
    EXPECT_EQ(entry(residual.data(), pred.data(), 16, viaEntry.data()), 0);
    ::CombineChromaSamples_LX_16x8_8bit(residual.data(), pred.data(), 16, direct.data());
    EXPECT_EQ(viaEntry, direct);
    EXPECT_NE(std::count(viaEntry.begin(), viaEntry.end(), 255), 0);  // clipped at 255
    dlclose(self);

    struct Lists {
        bool top, bottom;
        uint32_t code;
    };
    for (const Lists& l : {Lists{false, false, 21}, Lists{false, true, 25}, Lists{true, false, 37}, Lists{true, true, 41}}) {
        EXPECT_EQ(ChromaCodeOfLists(l.top, l.bottom), l.code);
    }
}

}  // namespace
