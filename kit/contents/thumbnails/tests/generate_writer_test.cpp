// The thumbnail writer storing BMPs through the kit's stream file I/O.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "galdor/bitmap_generator.h"
#include "galdor/generate_writer.h"
#include "mostel/log.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

using kivo_middle_bitmap::GenerateWriter;

namespace {

// Codes one 25 fps 720x576 4:2:0 picture, which gives a DV frame of 144000 bytes (0x23280); the
// short-frame message further down quotes that size. The exit code is checked with EXPECT, so a
// failed ffmpeg run still reaches the read and the caller goes on with whatever came back.
std::vector<uint8_t> PalDvFrame()
{
    const std::string path = vesk_test::ScratchDir() + "/frame.dv";
    const auto r = vesk_test::Run("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1 "
                                  "-pix_fmt yuv420p -c:v dvvideo -f dv " + vesk_test::ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vesk_test::ReadFileBytes(path);
}

// Releases the factory at scope end. Each test declares it before the writers and the stream file
// I/O taken from it, so those go first and the factory last.
struct Factory {
    IFileIOFactory* f = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    ~Factory() { f->Release(); }
};

// Format, width, height, bits per channel and file size in one string, so a single comparison
// covers both the header and the length on disk.
std::string Identify(const std::string& path)
{
    const auto id = vesk_test::Run("identify -format '%m %w %h %z %B' " + vesk_test::ShellQuote(path));
    EXPECT_EQ(id.exitCode, 0) << id.output;
    return id.output;
}

TEST(GenerateWriter, WritesDvThumbnailFilesAndReportsFailedWrites)
{
    const auto frame = PalDvFrame();
    Factory factory;
    const std::string dir = vesk_test::ScratchDir();

    // An existing longer file is truncated and overwritten.
    vesk_test::WriteFileBytes(dir + "/a.bmp", std::vector<uint8_t>(20000, 0x55));
    {
        GenerateWriter writer(false, dir + "/a.bmp", factory.f, false);
        EXPECT_TRUE(writer.WriteDv(frame.data(), frame.size()));
    }
    // 14454 is the 54 header bytes plus 80 x 60 x 3 pixel bytes. Without truncation the old
    // 20000-byte length would show here.
    EXPECT_EQ(Identify(dir + "/a.bmp"), "BMP3 80 60 8 14454");

    // No path: the BMP stays in the piece.
    {
        GenerateWriter writer(false, "", factory.f, false);
        ASSERT_TRUE(writer.WriteDv(frame.data(), frame.size()));
        const auto file = vesk_test::ReadFileBytes(dir + "/a.bmp");
        StreamPiece* piece = writer.GetStreamPiece();
        // a.bmp came from the same frame, so equality covers the headers as well as the pixels,
        // and the piece must be exactly as long as the file.
        EXPECT_EQ(std::vector<uint8_t>(piece->GetPointer(), piece->GetPointer() + piece->GetSize()), file);
    }
    // A full disk, a short frame and the 80x45 piece of a one-file clip are refused, each with
    // one error record from where the failure was found.
    {
        kivo_middle_common::LogCapture log;
        // The write runs while the arguments are evaluated, so its records are already in the log
        // when the body starts. The message is compared as a prefix, which leaves out values that
        // follow it. A failed ASSERT leaves only the lambda, before its Clear, and the records
        // then stay in the log.
        const auto refusedOnce = [&log](bool answer, const char* function, const std::string& message) {
            EXPECT_FALSE(answer);
            const auto records = log.Records();
            std::string all;
            for (const auto& r : records) {
                all += r.function + ": " + r.message + "\n";
            }
            ASSERT_EQ(records.size(), 1u) << all;
            EXPECT_EQ(records[0].function, function);
            EXPECT_EQ(records[0].level, kivo_middle_common::LOG_ERROR);
            EXPECT_EQ(records[0].message.substr(0, message.size()), message);
            log.Clear();
        };
        // On Linux /dev/full opens normally and fails writes with ENOSPC, so this reaches the
        // write step rather than the open step. It leaves two records, which is why refusedOnce
        // does not fit.
        GenerateWriter full(false, "/dev/full", factory.f, false);
        // The file layer names the file and the system's cause first.
        EXPECT_FALSE(full.WriteDv(frame.data(), frame.size()));
        {
            const auto records = log.Records();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].function, "Write");
            EXPECT_EQ(records[0].message, "/dev/full: No space left on device");
            EXPECT_EQ(records[1].function, "Write");
            // The 34 characters end just after the equals sign and its space; the result printed
            // behind them is left open.
            EXPECT_EQ(records[1].message.substr(0, 34), "mx_io->Write(piece, 0, nullptr) = ");
            log.Clear();
        }
        // One byte short: 143999 is 0x2327F against 144000, 0x23280. The refusal comes from the
        // decode, so the full device is not reached and adds no record.
        refusedOnce(full.WriteDv(frame.data(), frame.size() - 1), "getDvData",
                    "frameSize = 0x0002327F expected = 0x00023280");
        refusedOnce(full.WriteDv(nullptr, frame.size()), "WriteDv", "difFrame is null pointer");
        // A wide writer's piece holds 54 + 80 x 45 x 3 = 10854 bytes, while the DV path makes the
        // 14454-byte 80x60 BMP even here, so the copy into the piece is what fails.
        GenerateWriter wide(false, dir + "/w.bmp", factory.f, true);
        EXPECT_TRUE(wide.isWide());
        refusedOnce(wide.WriteDv(frame.data(), frame.size()), "SetToStreamPiece", "piece->Write = ");
        // Matters only if the size check in refusedOnce returned early; otherwise the log is
        // already empty.
        log.Clear();
        GenerateWriter noFolder(false, dir + "/missing/x.bmp", factory.f, false);
        EXPECT_FALSE(noFolder.WriteDv(frame.data(), frame.size()));
        {
            const auto records = log.Records();
            ASSERT_EQ(records.size(), 2u);
            EXPECT_EQ(records[0].function, "Open");
            EXPECT_EQ(records[0].message, dir + "/missing/x.bmp: cannot be created: No such file or directory");
            EXPECT_EQ(records[1].function, "Write");
            EXPECT_EQ(records[1].message, "Cannot open the thumbnail file");
            log.Clear();
        }
        // Construction with a null factory logs nothing: the one record counted here comes from
        // the write, which finds no piece.
        GenerateWriter empty(false, dir + "/e.bmp", nullptr, false);
        refusedOnce(empty.WriteDv(frame.data(), frame.size()), "createIconFile", "mx_piece is null pointer");
    }
    // The same calls through the free function, which answers 0 or -1 and works with the caller's
    // file I/O and buffer. Both are used again after the failed write to /dev/full.
    IStreamFileIO* io = factory.f->GetStreamFileIO(0);
    std::vector<unsigned char> buffer(14454);
    StreamPiece* piece = wendal::BorrowStreamPiece(buffer.data(), buffer.size());
    EXPECT_EQ(BmpCreateIconFile(frame.data(), frame.size(), true, io, piece, (dir + "/b.bmp").c_str(), false), 0);
    EXPECT_EQ(BmpCreateIconFile(frame.data(), frame.size(), true, io, piece, "/dev/full", false), -1);
    EXPECT_EQ(BmpCreateIconFile(nullptr, frame.size(), true, io, piece, (dir + "/c.bmp").c_str(), false), -1);
    // Gives back only the piece; its memory belongs to the vector, which frees it.
    wendal::FreeBorrowedPiece(piece);
    io->Release();
    EXPECT_EQ(Identify(dir + "/b.bmp"), "BMP3 80 60 8 14454");
}

TEST(GenerateWriter, Rgb565PicturesWideAndLetterboxed)
{
    // Each pixel a different word; row 0 holds 0xFFFF.
    std::vector<unsigned char> rgb(7200);
    for (int r = 0; r < 45; ++r) {
        for (int x = 0; x < 80; ++x) {
            // From row 1 on the words run from 560 to 3599 * 7 = 25193, so they fit 16 bits
            // without wrapping and a shifted row or column shows. They are stored low byte first.
            const unsigned w = r == 0 ? 0xFFFF : (r * 80 + x) * 7;
            rgb[2 * (80 * r + x)] = w & 0xFF;
            rgb[2 * (80 * r + x) + 1] = (w >> 8) & 0xFF;
        }
    }
    const std::string dir = vesk_test::ScratchDir();
    Factory factory;
    {
        GenerateWriter wide(false, dir + "/w.bmp", factory.f, true);
        EXPECT_TRUE(wide.WriteAvc(rgb.data()));
        GenerateWriter narrow(false, dir + "/n.bmp", factory.f, false);
        EXPECT_TRUE(narrow.WriteAvc(rgb.data()));
    }
    EXPECT_EQ(Identify(dir + "/w.bmp"), "BMP3 80 45 8 10854");
    EXPECT_EQ(Identify(dir + "/n.bmp"), "BMP3 80 60 8 14454");
    // ffmpeg reads the pictures back top row first.
    for (const auto& [name, rows, first] : {std::tuple{"w", 45, 0}, std::tuple{"n", 60, 8}}) {
        const std::string raw = dir + "/" + name + ".rgb";
        ASSERT_EQ(vesk_test::Run("ffmpeg -loglevel error -y -i " + vesk_test::ShellQuote(dir + "/" + name + ".bmp") +
                                 " -pix_fmt rgb24 -f rawvideo " + vesk_test::ShellQuote(raw)).exitCode, 0);
        const auto px = vesk_test::ReadFileBytes(raw);
        ASSERT_EQ(px.size(), static_cast<size_t>(rows) * 240);
        for (int r = 0; r < 45; ++r) {
            for (int x = 0; x < 80; ++x) {
                const unsigned w = rgb[2 * (80 * r + x)] | (rgb[2 * (80 * r + x) + 1] << 8);
                const uint8_t* p = px.data() + ((first + r) * 80 + x) * 3;
                // RGB565 widened by shifting, with the low bits left zero, so 0xFFFF becomes 248,
                // 252, 248 and not 255. Row 1, column 0 holds 560 (0x0230) and gives 0, 68, 128.
                ASSERT_EQ(p[0], (w >> 8) & 0xF8);
                ASSERT_EQ(p[1], (w >> 3) & 0xFC);
                ASSERT_EQ(p[2], (w << 3) & 0xFF);
            }
        }
        // Checks the bars: rows 0 to 7 and 53 to 59 of the narrow picture. The wide one has none,
        // so every row is skipped.
        for (int r = 0; r < rows; ++r) {
            if (r >= first && r < first + 45) {
                continue;
            }
            for (int i = 0; i < 240; ++i) {
                ASSERT_EQ(px[r * 240 + i], 0) << name << " row " << r;
            }
        }
    }
}

}  // namespace

namespace {

TEST(GenerateWriter, DvOpAtomFileThumbnails)
{
    const auto frame = PalDvFrame();
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/v.dv", frame);
    // Stream copy keeps the coded DV frame as it is, so a thumbnail made from the MXF can be
    // compared byte for byte with one made from the frame in memory.
    ASSERT_EQ(vesk_test::Run("ffmpeg -loglevel error -y -i " + vesk_test::ShellQuote(dir + "/v.dv") +
                             " -c:v copy -f mxf_opatom " + vesk_test::ShellQuote(dir + "/V.MXF")).exitCode, 0);
    vesk_test::WriteFileBytes(dir + "/text.mxf", std::vector<uint8_t>{'n', 'o', 't', '\n'});
    vesk_test::WriteFileBytes(dir + "/empty.mxf", {});
    // A readable MXF file with the same DV picture but another operational pattern, so it must be
    // refused for its layout, not for its essence.
    ASSERT_EQ(vesk_test::Run("ffmpeg -loglevel error -y -i " + vesk_test::ShellQuote(dir + "/v.dv") +
                             " -c:v copy -f mxf " + vesk_test::ShellQuote(dir + "/op1a.mxf")).exitCode, 0);
    const auto op1a = vesk_test::ReadFileBytes(dir + "/op1a.mxf");
    Factory factory;
    {
        GenerateWriter writer(false, dir + "/f.bmp", factory.f, false);
        // The same writer then takes the bad files. f.bmp is compared only after them, so the
        // comparison also shows that a refused source leaves the earlier thumbnail in place.
        EXPECT_TRUE(writer.WriteDvFromFile((dir + "/V.MXF").c_str()));
        // Files that are no DV OP-Atom file: false with one record from the reader's step, the
        // file unchanged.
        for (const char* bad : {"text.mxf", "missing.mxf", "empty.mxf", "op1a.mxf"}) {
            SCOPED_TRACE(bad);
            kivo_middle_common::LogCapture log;
            EXPECT_FALSE(writer.WriteDvFromFile((dir + "/" + bad).c_str()));
            // The read-write layer below writes records of its own; this library writes one.
            std::vector<kivo_middle_common::LogRecord> records;
            for (const auto& r : log.Records()) {
                if (r.file == "bitmap_generator.cpp" || r.file == "generate_writer.cpp") {
                    records.push_back(r);
                }
            }
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].function, "getDvDataFromFile");
            EXPECT_NE(records[0].message.find("expected = 0x00000000"), std::string::npos) << records[0].message;
        }
        EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/empty.mxf"), std::vector<uint8_t>{});
        EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/op1a.mxf"), op1a);
        GenerateWriter direct(false, dir + "/d.bmp", factory.f, false);
        EXPECT_TRUE(direct.WriteDv(frame.data(), frame.size()));
        GenerateWriter pointerOnly(false, dir + "/p.bmp", factory.f, false);
        // Without a size the writer cannot tell a short buffer, so the pointer must lead to a
        // whole frame.
        EXPECT_TRUE(pointerOnly.WriteDv(frame.data()));
    }
    // The file's frame gives the same thumbnail as the frame itself.
    EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/f.bmp"), vesk_test::ReadFileBytes(dir + "/d.bmp"));
    EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/p.bmp"), vesk_test::ReadFileBytes(dir + "/d.bmp"));

    const SFileInfo* info = reinterpret_cast<const SFileInfo*>(&factory);  // ignored by this platform
    EXPECT_EQ(BmpCreateIconFile(factory.f, info, (dir + "/V.MXF").c_str(), 0, false, factory.f,
                                (dir + "/g.bmp").c_str()), 0);
    EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/g.bmp"), vesk_test::ReadFileBytes(dir + "/d.bmp"));
    EXPECT_EQ(BmpCreateIconFile(factory.f, info, (dir + "/V.MXF").c_str(), 0, false, factory.f, "/dev/full"), -1);
    EXPECT_EQ(BmpCreateIconFile(factory.f, info, (dir + "/text.mxf").c_str(), 0, false, factory.f,
                                (dir + "/h.bmp").c_str()), -1);
    // Differs from the successful call in the null info and the output name, and the null alone is
    // enough for -1.
    EXPECT_EQ(BmpCreateIconFile(factory.f, nullptr, (dir + "/V.MXF").c_str(), 0, false, factory.f,
                                (dir + "/h.bmp").c_str()), -1);
    // Comes last because text.mxf was tried twice, by the writer and by the free function; neither
    // may have changed it.
    EXPECT_EQ(vesk_test::ReadFileBytes(dir + "/text.mxf"), (std::vector<uint8_t>{'n', 'o', 't', '\n'}));
}

}  // namespace
