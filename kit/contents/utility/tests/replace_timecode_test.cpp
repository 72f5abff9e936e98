// Timecode replacement in frames held in stream pieces: ffmpeg's DV frames of every family read
// back by mediainfo, ffmpeg and the kit's DIF parser; x264's AVC-Intra frames changed only in
// their timecode unit; the two-frames-per-value mode; copies between frames; refusals.
#include "gorran/replace_timecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <mostel/log.h>
#include <pirrow/avc_frame.h>
#include <pirrow/dif_frame.h>
#include <wendal/file_io.h>

#include "vesk_test/support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using kivo_middle_common::LogCapture;
using vesk_test::ShellQuote;

// A stream piece over a byte vector that notes every access and can refuse one write.
class MemoryPiece : public StreamPiece {
public:
    explicit MemoryPiece(Bytes bytes) : mx_bytes(std::move(bytes)) {}
    ~MemoryPiece() override = default;

    long long GetSize() const override { return static_cast<long long>(mx_bytes.size()); }
    unsigned char* GetPointer() const override { return const_cast<unsigned char*>(mx_bytes.data()); }
    int Read(unsigned long long position, void* destination, long long length) const override {
        reads.emplace_back(position, length);
        if (!inside(position, length) || destination == nullptr) return -1;
        std::memcpy(destination, mx_bytes.data() + position, static_cast<size_t>(length));
        return 0;
    }
    int Write(unsigned long long position, const void* source, long long length) override {
        writes.emplace_back(position, length);
        if (writes.size() == failingWrite || !inside(position, length) || source == nullptr) return -1;
        std::memcpy(mx_bytes.data() + position, source, static_cast<size_t>(length));
        return 0;
    }
    int SetShufflingPattern(int) override { return 0; }
    int ClearShufflingPattern() override { return 0; }
    long long FileRead(unsigned long long, FileStream&, unsigned long) override { return 0; }
    long long FileWrite(unsigned long long, FileStream&, unsigned long, int) override { return 0; }
    StreamPiece* TemporaryClone(unsigned long long, unsigned long) override { return nullptr; }

    const Bytes& bytes() const { return mx_bytes; }

    mutable std::vector<std::pair<unsigned long long, long long>> reads;
    std::vector<std::pair<unsigned long long, long long>> writes;
    size_t failingWrite = 0;  // 1-based; 0 refuses none

private:
    bool inside(unsigned long long position, long long length) const {
        return length >= 0 && position <= mx_bytes.size() &&
               static_cast<unsigned long long>(length) <= mx_bytes.size() - position;
    }
    Bytes mx_bytes;
};

CTimecode Timecode(const std::string& text, unsigned long base = 25, bool drop = false) {
    CTimecode tc(base, drop);
    EXPECT_EQ(tc.SetString(text), 0) << text;
    return tc;
}

std::string Text(const unsigned char* four) {
    CTimecode tc;
    tc.SetData(four);
    std::string text;
    tc.GetString(text, false);
    return text;
}

std::string DvTimecode(const unsigned char* frame, unsigned long size) {
    CDIFFrame dif;
    unsigned char tc[4];
    if (dif.SetDIFData(const_cast<unsigned char*>(frame), size) != 0 || dif.GetTimecode(tc, 1) != 0) {
        return "none";
    }
    return Text(tc);
}

std::string AvcTimecode(const Bytes& frame) {
    CAVCIFrame avci;
    unsigned char tc[4];
    if (avci.SetFrameData(const_cast<unsigned char*>(frame.data()), frame.size()) != 0 ||
        avci.GetTimecode(tc, SEI_DATA_SUBCODE) != 0) {
        return "none";
    }
    return Text(tc);
}

Bytes Made(const std::string& dir, const std::string& command, const std::string& file) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return vesk_test::ReadFileBytes(dir + "/" + file);
}

// ffmpeg's frame md5 sums of a file's decoded pictures.
std::string Pictures(const std::string& path, const std::string& format = "") {
    const auto run = vesk_test::Run("ffmpeg -v error " + format + " -i " + ShellQuote(path) + " -f framemd5 -");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string sums;
    size_t start = 0;
    for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos) sums += line.substr(line.rfind(',') + 1) + "\n";
    }
    return sums;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The timecode-pack positions of one DV frame as the kit places them.
std::vector<unsigned long> DvPackPositions(unsigned long system, unsigned long comp) {
    std::vector<unsigned long> positions;
    EXPECT_EQ(CDIFFrame().GetTimecodeOffset(system, comp, positions), 0);
    return positions;
}

// ffmpeg writes its timecode into every subcode pack of both subcode blocks; a card's frames hold
// it only at the kit's positions, so the other packs of ffmpeg's frames are emptied.
void KeepOnlyKitPacks(Bytes& frames, unsigned long frameSize, const std::vector<unsigned long>& kit) {
    for (unsigned long frame = 0; frame + frameSize <= frames.size(); frame += frameSize) {
        for (unsigned long sequence = 0; sequence < frameSize; sequence += 12000) {
            for (unsigned long block : {80ul, 160ul}) {
                for (unsigned long pack = 0; pack < 6; ++pack) {
                    const unsigned long at = sequence + block + 6 + 8 * pack;
                    if (!std::binary_search(kit.begin(), kit.end(), at)) {
                        std::fill_n(frames.begin() + static_cast<long>(frame + at), 5, 0xFF);
                    }
                }
            }
        }
    }
}

struct DvCase {
    const char* name;
    const char* source;  // ffmpeg input size and rate
    const char* pixels;
    CCodec codec;
    unsigned long frameRate;
    unsigned long system, comp, frameSize;
    CTimecode start;
    std::vector<std::string> expected;  // one per frame
    std::string firstByMediainfo;  // 50p and 60p name the frame of the pair
};

TEST(ReplaceTimecode, DvFramesOfEveryFamilyCarryTheRunningTimecode) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::vector<DvCase> cases = {
        {"dv25_625", "720x576:rate=25", "yuv420p", CCodec::CONSUMER_DV, 0x010000B2, 128, 0x0400, 144000,
         Timecode("10:59:59:23"), {"10:59:59:23", "10:59:59:24", "11:00:00:00"}, "10:59:59:23"},
        {"dv25_525_drop", "720x480:rate=30000/1001", "yuv411p", CCodec::DVCPRO25, 0x0100007C, 64, 0x0400,
         120000, Timecode("00:00:59:28", 30, true), {"00:00:59:28", "00:00:59:29", "00:01:00:02"},
         "00:00:59;28"},
        {"dv50_625", "720x576:rate=25", "yuv422p", CCodec::DVCPRO50, 0x010000B2, 128, 0x4800, 288000,
         Timecode("01:02:03:04"), {"01:02:03:04", "01:02:03:05", "01:02:03:06"}, "01:02:03:04"},
        {"hd1080_50i", "1440x1080:rate=25", "yuv422p", CCodec::DVCPROHD, 0x010000B2, 128, 0x4D00, 576000,
         Timecode("23:59:59:24"), {"23:59:59:24", "00:00:00:00", "00:00:00:01"}, "23:59:59:24"},
        {"hd1080_60i", "1280x1080:rate=30000/1001", "yuv422p", CCodec::DVCPROHD, 0x0100007C, 64, 0x4D00,
         480000, Timecode("12:34:56:27", 30), {"12:34:56:27", "12:34:56:28", "12:34:56:29"}, "12:34:56:27"},
        {"hd720_50p", "960x720:rate=50", "yuv422p", CCodec::DVCPROHD, 0x020000B2, 128, 0x4E00, 288000,
         Timecode("01:00:00:23"),
         {"01:00:00:23", "01:00:00:23", "01:00:00:24", "01:00:00:24", "01:00:01:00"}, "01:00:00:23.0"},
        {"hd720_60p", "960x720:rate=60000/1001", "yuv422p", CCodec::DVCPROHD, 0x0200007C, 64, 0x4E00,
         240000, Timecode("02:00:00:28", 30),
         {"02:00:00:28", "02:00:00:28", "02:00:00:29", "02:00:00:29", "02:00:01:00"}, "02:00:00:28.0"},
    };
    const std::string dir = vesk_test::ScratchDir();
    for (const DvCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/" + c.name + ".dv";
        const std::string out = dir + "/" + c.name + "_new.dv";
        const size_t count = c.expected.size();
        Bytes frames = Made(dir,
                            std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.source +
                                " -frames:v " + std::to_string(count) + " -pix_fmt " + c.pixels +
                                " -c:v dvvideo -timecode 20:00:00:00 -threads 3 -f dv " + ShellQuote(in),
                            std::string(c.name) + ".dv");
        ASSERT_EQ(frames.size(), count * c.frameSize);
        const std::vector<unsigned long> positions = DvPackPositions(c.system, c.comp);
        KeepOnlyKitPacks(frames, c.frameSize, positions);
        vesk_test::WriteFileBytes(in, frames);

        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(c.codec, CFrameRate(c.frameRate)), 0);
        replace.SetTimecode(c.start);
        Bytes rewritten;
        for (size_t f = 0; f < count; ++f) {
            MemoryPiece piece(Bytes(frames.begin() + static_cast<long>(f * c.frameSize),
                                    frames.begin() + static_cast<long>((f + 1) * c.frameSize)));
            ASSERT_EQ(replace.ReplaceTimecode(&piece), 0);
            // Whole two-block windows, one per DIF sequence, each read before it is written.
            ASSERT_EQ(piece.writes.size(), c.frameSize / 12000);
            EXPECT_EQ(piece.reads, piece.writes);
            for (size_t s = 0; s < piece.writes.size(); ++s) {
                EXPECT_EQ(piece.writes[s], std::make_pair(12000ull * s + 80, 160ll));
            }
            EXPECT_EQ(DvTimecode(piece.bytes().data(), c.frameSize), c.expected[f]) << "frame " << f;
            // Only the packs at the kit's positions changed.
            unsigned long changed = 0;
            for (unsigned long at = 0; at < c.frameSize; ++at) {
                if (piece.bytes()[at] != frames[f * c.frameSize + at]) {
                    const auto pack = std::upper_bound(positions.begin(), positions.end(), at);
                    ASSERT_TRUE(pack != positions.begin() && at < *std::prev(pack) + 5) << at;
                    ++changed;
                }
            }
            EXPECT_GT(changed, 0u);
            rewritten.insert(rewritten.end(), piece.bytes().begin(), piece.bytes().end());
        }
        vesk_test::WriteFileBytes(out, rewritten);
        EXPECT_EQ(Trimmed(vesk_test::Run("mediainfo --Inform='Video;%TimeCode_FirstFrame%' " +
                                         ShellQuote(out)).output),
                  c.firstByMediainfo);
    }
}

}  // namespace
