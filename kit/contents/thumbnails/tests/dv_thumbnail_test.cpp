// DV thumbnails against ffmpeg's own decode of the same frame scaled to 80x60, and the BMP
// written into stream pieces checked by ImageMagick's identify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "galdor/bitmap_generator.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

using kivo_middle_bitmap::BitmapGenerator;
using vesk_test::ShellQuote;

namespace {

struct Family {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixfmt;
    unsigned long frameBytes;
    double bound;  // mean error against ffmpeg: 4:1:1 chroma cells are 32 pixels wide
    bool hd;       // BT.709 colours
};

const Family kFamilies[] = {
    {"525 4:1:1", "720x480", "30000/1001", "yuv411p", 120000, 20.0, false},
    {"625 4:1:1", "720x576", "25", "yuv411p", 144000, 20.0, false},
    {"625 4:2:0", "720x576", "25", "yuv420p", 144000, 15.0, false},
    {"525 50 Mb/s", "720x480", "30000/1001", "yuv422p", 240000, 15.0, false},
    {"625 50 Mb/s", "720x576", "25", "yuv422p", 288000, 15.0, false},
    {"1080i50", "1440x1080", "25", "yuv422p", 576000, 18.0, true},
    {"1080i60", "1280x1080", "30000/1001", "yuv422p", 480000, 18.0, true},
    {"720p50", "960x720", "50", "yuv422p", 288000, 15.0, true},
    {"720p60", "960x720", "60000/1001", "yuv422p", 240000, 15.0, true},
};

// A test picture with detail at the scale of 8x8 blocks (so a misplaced block shows) but no
// finer, as a thumbnail made of block means cannot follow finer detail.
const char* const kPicture = "testsrc2=size=90x72";

// ffmpeg's start-up costs more than coding or scaling a DV frame, so one ffmpeg run serves every
// family a test needs: one input and one output each. The decodes run on one thread each (many
// run at once); the encoder keeps its threads, as its 720-line frames depend on them.

// A family's pictures (90x72 sources in `graph`, at the family's rate) scaled to its raster.
std::string Scaled(const Family& f, const std::string& graph, const std::string& filter = "")
{
    return graph + ":rate=" + f.rate + ",scale=" + f.size + ":flags=bicubic" + filter;
}

struct DvFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// `frames` DV frames of each family coded from its lavfi graph; one file per family, in order.
std::vector<DvFile> EncodeDv(const std::vector<Family>& families, const std::vector<std::string>& graphs, int frames = 1)
{
    const std::string dir = vesk_test::ScratchDir();
    std::string inputs, outputs;
    std::vector<DvFile> files(families.size());
    for (size_t k = 0; k < families.size(); ++k) {
        files[k].path = dir + "/frame" + std::to_string(k) + ".dv";
        // The sources end after the frames taken, so no input runs ahead of the others. The thread
        // count is given: on one thread ffmpeg codes a 720-line pair's second picture otherwise.
        inputs += " -f lavfi -i " + ShellQuote(graphs[k] + ",trim=end_frame=" + std::to_string(frames));
        outputs += " -map " + std::to_string(k) + ":v -frames:v " + std::to_string(frames) + " -pix_fmt " +
                   families[k].pixfmt + " -c:v dvvideo -threads 2 -f dv " + ShellQuote(files[k].path);
    }
    const auto r = vesk_test::Run("ffmpeg -loglevel error -y" + inputs + outputs);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (DvFile& file : files) file.bytes = vesk_test::ReadFileBytes(file.path);
    return files;
}

std::vector<Family> AllFamilies() { return std::vector<Family>(std::begin(kFamilies), std::end(kFamilies)); }

// The test picture at each family's raster.
std::vector<std::string> Pictures(const std::vector<Family>& families, const std::string& filter = "")
{
    std::vector<std::string> graphs;
    for (const Family& f : families) graphs.push_back(Scaled(f, kPicture, filter));
    return graphs;
}

// ffmpeg's decode of every picture of each file, each scaled to 80 x height (area), top-down BGR
// rows; `heights[k]` and `families[k]` belong to `paths[k]`. The scaler's default fast path drops
// a level of luma in an 18:1 reduction (1080 rows to 60) and its fast colour conversion adds more,
// reading 3 to 4 levels low in every channel; the accurate path keeps the decoded levels.
std::vector<std::vector<uint8_t>> ReferenceBgr(const std::vector<Family>& families, const std::vector<std::string>& paths,
                                               const std::vector<int>& heights)
{
    std::string inputs, outputs;
    std::vector<std::string> outs;
    for (size_t k = 0; k < paths.size(); ++k) {
        outs.push_back(paths[k] + "." + std::to_string(k) + ".bgr");
        inputs += " -threads 1 -i " + ShellQuote(paths[k]);
        outputs += " -map " + std::to_string(k) + ":v -filter:v " +
                   ShellQuote("scale=80:" + std::to_string(heights[k]) +
                              ":flags=area+accurate_rnd+full_chroma_int:in_color_matrix=" +
                              (families[k].hd ? "bt709" : "bt601")) +
                   " -threads 1 -pix_fmt bgr24 -f rawvideo " + ShellQuote(outs.back());
    }
    const auto r = vesk_test::Run("ffmpeg -loglevel error -y" + inputs + outputs);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::vector<uint8_t>> pictures;
    for (const std::string& out : outs) pictures.push_back(vesk_test::ReadFileBytes(out));
    return pictures;
}

// Picture `n` of 80 x `height` BGR pictures laid one after another.
std::vector<uint8_t> PictureOf(const std::vector<uint8_t>& pictures, int height, int n)
{
    const size_t size = static_cast<size_t>(height) * 240;
    if (pictures.size() < (n + 1) * size) return {};
    return std::vector<uint8_t>(pictures.begin() + n * size, pictures.begin() + (n + 1) * size);
}

// Mean absolute difference of our bottom-up rows [first, first + rows) against top-down rows.
double MeanError(const unsigned char* ours, int first, int rows, const std::vector<uint8_t>& ref)
{
    if (ref.size() != static_cast<size_t>(rows) * 240) {
        ADD_FAILURE() << "reference size " << ref.size();
        return 1e9;
    }
    double sum = 0;
    for (int r = 0; r < rows; ++r) {
        const unsigned char* a = ours + (first + rows - 1 - r) * 240;
        const uint8_t* b = ref.data() + r * 240;
        for (int i = 0; i < 240; ++i) {
            sum += std::abs(int(a[i]) - int(b[i]));
        }
    }
    return sum / (rows * 240.0);
}

struct OwnedBitmap {
    unsigned char* p;
    ~OwnedBitmap() { delete[] p; }
};

TEST(DvThumbnail, EveryFamilyFollowsFfmpegDecode)
{
    const std::vector<Family> families = AllFamilies();
    const auto files = EncodeDv(families, Pictures(families));
    // Each file scaled to 60 rows and, for the letterboxed picture, to 45.
    std::vector<Family> twice;
    std::vector<std::string> paths;
    std::vector<int> heights;
    for (size_t k = 0; k < families.size(); ++k) {
        for (int height : {60, 45}) {
            twice.push_back(families[k]);
            paths.push_back(files[k].path);
            heights.push_back(height);
        }
    }
    const auto refs = ReferenceBgr(twice, paths, heights);
    for (size_t k = 0; k < families.size(); ++k) {
        const Family& f = families[k];
        SCOPED_TRACE(f.name);
        const auto& frame = files[k].bytes;
        ASSERT_EQ(frame.size(), f.frameBytes);
        OwnedBitmap bmp{BitmapGenerator::getDvData(frame.data(), frame.size(), false, false)};
        ASSERT_NE(bmp.p, nullptr);
        const auto& ref = refs[2 * k];
        const double err = MeanError(bmp.p, 0, 60, ref);
        std::printf("%s: mean error %.2f\n", f.name, err);
        EXPECT_LT(err, f.bound);
        // The bound tells placement apart: the picture upside down is far outside it.
        std::vector<uint8_t> flipped(ref.size());
        for (int r = 0; r < 60; ++r) {
            std::copy(ref.begin() + r * 240, ref.begin() + (r + 1) * 240, flipped.begin() + (59 - r) * 240);
        }
        EXPECT_GT(MeanError(bmp.p, 0, 60, flipped), 2 * f.bound);

        // Wide: the 16:9 picture letterboxed into rows 7..51, the rest black.
        OwnedBitmap wide{BitmapGenerator::getDvData(frame.data(), frame.size(), true, false)};
        ASSERT_NE(wide.p, nullptr);
        for (int row : {0, 6, 52, 59}) {
            for (int i = 0; i < 240; ++i) {
                ASSERT_EQ(wide.p[row * 240 + i], 0) << "row " << row;
            }
        }
        const double wideErr = MeanError(wide.p, 7, 45, refs[2 * k + 1]);
        std::printf("%s: wide mean error %.2f\n", f.name, wideErr);
        EXPECT_LT(wideErr, f.bound);
    }
}

// ffmpeg writes each 720-line picture on its own as channels 0 and 1. A recorded frame carries
// the second picture in channels 2 and 3, whose shuffling places every video block one chunk of
// five blocks later within each run of five chunks. This moves ffmpeg's second picture there and
// numbers its channels 2 and 3 (the FSP bit of every DIF block ID cleared).
std::vector<uint8_t> AsRecordedFrame(const std::vector<uint8_t>& encoded, unsigned long pictureBytes)
{
    std::vector<uint8_t> out = encoded;
    const unsigned long channel = pictureBytes / 2;
    auto chunk = [&](std::vector<uint8_t>& buf, int g) {
        const int ch = g / 270;
        const int s = (g % 270) / 27;
        const int k = 5 * (g % 27);
        return buf.data() + pictureBytes + ch * channel + s * 12000 + 480 + 1280 * (k / 15) + 80 * (k % 15 + 1);
    };
    std::vector<uint8_t> source = encoded;
    for (int g = 0; g < 540; ++g) {
        const int to = (g % 5 == 4) ? g - 4 : g + 1;
        std::copy(chunk(source, g), chunk(source, g) + 400, chunk(out, to));
    }
    for (unsigned long block = pictureBytes; block < 2 * pictureBytes; block += 80) {
        out[block + 1] &= ~0x04;
    }
    return out;
}

TEST(DvThumbnail, BothPicturesOfA720pFrame)
{
    // The second picture is the negative of the first, so each must match its own reference.
    const std::vector<Family> families = {kFamilies[7], kFamilies[8]};
    const auto files = EncodeDv(families, Pictures(families, ",negate=enable='eq(n,1)'"), 2);
    // Both files as coded, then both as recorded frames.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> paths;
    for (size_t k = 0; k < families.size(); ++k) {
        ASSERT_EQ(files[k].bytes.size(), 2 * families[k].frameBytes) << families[k].name;
        frames.push_back(AsRecordedFrame(files[k].bytes, families[k].frameBytes));
        paths.push_back(files[k].path);
    }
    for (size_t k = 0; k < families.size(); ++k) {
        paths.push_back(files[k].path + ".recorded.dv");
        vesk_test::WriteFileBytes(paths.back(), frames[k]);
    }
    const auto refs = ReferenceBgr({families[0], families[1], families[0], families[1]}, paths, {60, 60, 60, 60});
    for (size_t k = 0; k < families.size(); ++k) {
        const Family& f = families[k];
        SCOPED_TRACE(f.name);
        const auto& frame = frames[k];
        const auto& recorded = refs[2 + k];
        // ffmpeg reads the recorded frame's second picture as the picture it encoded: the order
        // above is the one its decoder expects of channels 2 and 3, not one this test made up.
        ASSERT_EQ(recorded.size(), 2 * 14400u);
        EXPECT_EQ(PictureOf(recorded, 60, 1), PictureOf(refs[k], 60, 1));
        const auto before = frame;
        for (int picture : {0, 1}) {
            OwnedBitmap bmp{BitmapGenerator::getDvData(frame.data(), frame.size(), false, picture == 1)};
            ASSERT_NE(bmp.p, nullptr);
            const double own = MeanError(bmp.p, 0, 60, PictureOf(recorded, 60, picture));
            const double other = MeanError(bmp.p, 0, 60, PictureOf(recorded, 60, 1 - picture));
            std::printf("%s picture %d: mean error %.2f (other picture %.2f)\n", f.name, picture, own, other);
            EXPECT_LT(own, f.bound);
            EXPECT_GT(other, 2 * f.bound);
        }
        EXPECT_EQ(frame, before);  // the in-place steps ran on a private copy
        // The second picture needs the whole frame.
        EXPECT_EQ(BitmapGenerator::getDvData(frame.data(), f.frameBytes, false, true), nullptr);
    }
}

TEST(DvThumbnail, SolidColoursWithinTwoOfFfmpeg)
{
    // Dark grey to light, and saturated, so an offset or a wrong gain in any channel shows.
    const char* const colours[] = {"0x3060A0", "0xE0C020", "0x202020", "0x20C040"};
    std::vector<Family> families;
    std::vector<std::string> graphs;
    for (const char* colour : colours) {
        for (const Family& f : kFamilies) {
            families.push_back(f);
            graphs.push_back(Scaled(f, std::string("color=c=") + colour + ":size=90x72"));
        }
    }
    const auto files = EncodeDv(families, graphs);
    std::vector<std::string> paths;
    for (const DvFile& file : files) paths.push_back(file.path);
    const auto refs = ReferenceBgr(families, paths, std::vector<int>(families.size(), 60));
    for (size_t k = 0; k < families.size(); ++k) {
        const Family& f = families[k];
        SCOPED_TRACE(std::string(f.name) + " " + colours[k / std::size(kFamilies)]);
        const auto& frame = files[k].bytes;
        ASSERT_EQ(frame.size(), f.frameBytes);
        OwnedBitmap bmp{BitmapGenerator::getDvData(frame.data(), frame.size(), false, false)};
        ASSERT_NE(bmp.p, nullptr);
        const auto& ref = refs[k];
        ASSERT_EQ(ref.size(), 14400u);
        int worst = 0;
        for (int i = 0; i < 14400; ++i) {
            worst = std::max(worst, std::abs(int(bmp.p[i]) - int(ref[i])));
        }
        EXPECT_LE(worst, 2);
    }
}

TEST(DvThumbnail, ShortOrMissingFramesAreRefusedAndTheFrameStaysUnchanged)
{
    const std::vector<Family> families = AllFamilies();
    const auto files = EncodeDv(families, Pictures(families));
    for (size_t k = 0; k < families.size(); ++k) {
        const Family& f = families[k];
        SCOPED_TRACE(f.name);
        const auto& frame = files[k].bytes;
        ASSERT_EQ(frame.size(), f.frameBytes);
        // A heap copy of exactly the short length, so the sanitizer sees any read past it.
        std::vector<uint8_t> shortFrame(frame.begin(), frame.end() - 80);
        EXPECT_EQ(BitmapGenerator::getDvData(shortFrame.data(), shortFrame.size(), false, false), nullptr);
        BitmapGenerator empty(shortFrame.data(), shortFrame.size(), false, false);
        EXPECT_FALSE(empty.HasBitmap());

        const auto before = frame;
        BitmapGenerator full(frame.data(), frame.size(), false, false);
        EXPECT_TRUE(full.HasBitmap());
        EXPECT_EQ(frame, before);
    }
    EXPECT_EQ(BitmapGenerator::getDvData(nullptr, 144000, false, false), nullptr);
    // A frame whose packs cannot be read is taken as 525-line 4:1:1 and needs its 120000 bytes.
    std::vector<uint8_t> blank(120000, 0);
    OwnedBitmap fallback{BitmapGenerator::getDvData(blank.data(), blank.size(), false, false)};
    EXPECT_NE(fallback.p, nullptr);
    std::vector<uint8_t> blankShort(119999, 0);
    EXPECT_EQ(BitmapGenerator::getDvData(blankShort.data(), blankShort.size(), false, false), nullptr);
}

TEST(DvThumbnail, BmpInAStreamPieceIsWhatIdentifyReads)
{
    const auto files = EncodeDv({kFamilies[2]}, Pictures({kFamilies[2]}));
    const auto& frame = files[0].bytes;
    BitmapGenerator gen(frame.data(), frame.size(), false, false);
    ASSERT_TRUE(gen.HasBitmap());
    EXPECT_EQ(gen.GetFileSize(), 14454u);

    std::vector<unsigned char> buffer(14454, 0xEE);
    StreamPiece* piece = wendal::BorrowStreamPiece(buffer.data(), buffer.size());
    ASSERT_NE(piece, nullptr);
    EXPECT_TRUE(gen.SetToStreamPiece(piece));
    wendal::FreeBorrowedPiece(piece);

    const std::string bmpPath = vesk_test::ScratchDir() + "/thumb.bmp";
    vesk_test::WriteFileBytes(bmpPath, std::vector<uint8_t>(buffer.begin(), buffer.end()));
    const auto id = vesk_test::Run("identify -precision 4 -format '%m %w %h %z %B %x %y %U' " + ShellQuote(bmpPath));
    ASSERT_EQ(id.exitCode, 0) << id.output;
    EXPECT_EQ(id.output.rfind("BMP3 80 60 8 14454 28.3", 0), 0u) << id.output;
    EXPECT_NEAR(std::stod(id.output.substr(19)), 28.34, 1e-6) << id.output;
    EXPECT_NE(id.output.find("PixelsPerCentimeter"), std::string::npos) << id.output;
    // The file's pixels are the generator's rows as ffmpeg reads them back.
    const std::string raw = bmpPath + ".bgr";
    ASSERT_EQ(vesk_test::Run("ffmpeg -loglevel error -y -i " + ShellQuote(bmpPath) +
                  " -vf vflip -pix_fmt bgr24 -f rawvideo " + ShellQuote(raw)).exitCode, 0);
    OwnedBitmap rows{BitmapGenerator::getDvData(frame.data(), frame.size(), false, false)};
    EXPECT_EQ(vesk_test::ReadFileBytes(raw), std::vector<uint8_t>(rows.p, rows.p + 14400));

    // A piece of the wide size cannot hold the 80x60 BMP: refused, not half written.
    std::vector<unsigned char> small(10854, 0);
    StreamPiece* smallPiece = wendal::BorrowStreamPiece(small.data(), small.size());
    EXPECT_FALSE(gen.SetToStreamPiece(smallPiece));
    wendal::FreeBorrowedPiece(smallPiece);
    EXPECT_FALSE(gen.SetToStreamPiece(nullptr));
    EXPECT_EQ(gen.GetNewStreamPiece(nullptr), nullptr);
}

}  // namespace
