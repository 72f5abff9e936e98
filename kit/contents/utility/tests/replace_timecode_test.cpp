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
    // Takes the bytes by value and moves them in, so a test's source frame stays unchanged and can
    // later be compared with what the piece holds.
    explicit MemoryPiece(Bytes bytes) : mx_bytes(std::move(bytes)) {}
    ~MemoryPiece() override = default;

    long long GetSize() const override { return static_cast<long long>(mx_bytes.size()); }
    // Hands out the stored bytes without noting the access. Code that uses this pointer leaves no
    // entry in `reads` or `writes`, which is why a copy can succeed while the source's `reads`
    // stays empty. The cast is needed because the interface returns a mutable pointer from a const
    // method.
    unsigned char* GetPointer() const override { return const_cast<unsigned char*>(mx_bytes.data()); }
    int Read(unsigned long long position, void* destination, long long length) const override {
        // Noted before the checks, so a refused read also appears in the list. The list is mutable
        // because the interface declares Read const.
        reads.emplace_back(position, length);
        if (!inside(position, length) || destination == nullptr) return -1;
        std::memcpy(destination, mx_bytes.data() + position, static_cast<size_t>(length));
        return 0;
    }
    // Notes the request first and then refuses or copies. A refused write therefore counts in
    // `writes` but leaves the bytes as they were.
    int Write(unsigned long long position, const void* source, long long length) override {
        writes.emplace_back(position, length);
        // The entry just added makes `writes.size()` the 1-based number of this write: with
        // `failingWrite` 3, the third call is refused and the fourth would pass again. The size is
        // at least 1 here, so 0 never matches.
        if (writes.size() == failingWrite || !inside(position, length) || source == nullptr) return -1;
        std::memcpy(mx_bytes.data() + position, source, static_cast<size_t>(length));
        return 0;
    }
    // The remaining overrides only satisfy the abstract interface. They return fixed values and
    // move no data, so code that depended on file transfer or cloning would get nothing from this
    // piece.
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
    // Compares the length with the space left instead of adding position and length, so a huge
    // position cannot overflow the sum. The position check must come first or the subtraction
    // would wrap. A zero length exactly at the end is accepted; in a 40-byte piece, 8 bytes at 34
    // are not, as only 6 remain.
    bool inside(unsigned long long position, long long length) const {
        return length >= 0 && position <= mx_bytes.size() &&
               static_cast<unsigned long long>(length) <= mx_bytes.size() - position;
    }
    Bytes mx_bytes;
};

// Parses a timecode in the given base. A text that SetString refuses marks the test as failed and
// names the text, but the object is still returned and the test goes on.
CTimecode Timecode(const std::string& text, unsigned long base = 25, bool drop = false) {
    CTimecode tc(base, drop);
    EXPECT_EQ(tc.SetString(text), 0) << text;
    return tc;
}

// Turns the four timecode bytes of a pack into text through the kit's own CTimecode, so the DV and
// AVC helpers yield strings that compare directly with the expected lists.
std::string Text(const unsigned char* four) {
    CTimecode tc;
    tc.SetData(four);
    std::string text;
    tc.GetString(text, false);
    return text;
}

// Reads the timecode back through the kit's DIF parser. Either call failing gives "none", which
// matches no expected timecode, so a frame that cannot be parsed shows up as a plain mismatch. The
// cast is there because SetDIFData takes a non-const pointer.
std::string DvTimecode(const unsigned char* frame, unsigned long size) {
    CDIFFrame dif;
    unsigned char tc[4];
    if (dif.SetDIFData(const_cast<unsigned char*>(frame), size) != 0 || dif.GetTimecode(tc, 1) != 0) {
        return "none";
    }
    return Text(tc);
}

// The kit's first user-data unit of an AVC-Intra frame: id 0x13, data in bytes 2, 3, 5 and 6.
std::string AvcTimecode(const Bytes& frame) {
    // 42 is the end of the 8-byte unit that starts at 34, so the indexes below stay in range. Byte
    // 38 is skipped because it is a filler between the two pairs of timecode bytes.
    if (frame.size() < 42 || frame[34] != 0x13) return "none";
    const unsigned char tc[4] = {frame[36], frame[37], frame[39], frame[40]};
    return Text(tc);
}

// Runs a command that should create `file` in `dir` and returns the file's content. A failing
// command is reported with its output but does not stop the test, so callers check the size or
// unit count of the result themselves.
Bytes Made(const std::string& dir, const std::string& command, const std::string& file) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return vesk_test::ReadFileBytes(dir + "/" + file);
}

// ffmpeg's frame md5 sums of a file's decoded pictures.
std::string Pictures(const std::string& path, const std::string& format = "") {
    // `format` stands before `-i`, so ffmpeg takes it as an option of the input and not of the
    // output.
    const auto run = vesk_test::Run("ffmpeg -v error " + format + " -i " + ShellQuote(path) + " -f framemd5 -");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string sums;
    size_t start = 0;
    // Walks the output line by line; text after the last line break is ignored. Header lines start
    // with '#', and in the others the checksum is the last comma-separated field. Keeping just
    // that field leaves out timestamps and packet sizes, so two files compare equal when their
    // decoded pictures do.
    for (size_t end; (end = run.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line[0] != '#' && line.find(',') != std::string::npos) sums += line.substr(line.rfind(',') + 1) + "\n";
    }
    return sums;
}

// Strips the line break a command prints after its value, so the output can be compared with a
// plain string.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The timecode-pack positions of one DV frame as the kit places them.
std::vector<unsigned long> DvPackPositions(unsigned long system, unsigned long comp) {
    // The positions are byte offsets within one frame. The callers search them with binary_search
    // and upper_bound, so they have to be in ascending order.
    std::vector<unsigned long> positions;
    EXPECT_EQ(CDIFFrame().GetTimecodeOffset(system, comp, positions), 0);
    return positions;
}

// ffmpeg writes its timecode into every subcode pack of both subcode blocks; a card's frames hold
// it only at the kit's positions, so the other packs of ffmpeg's frames are emptied.
void KeepOnlyKitPacks(Bytes& frames, unsigned long frameSize, const std::vector<unsigned long>& kit) {
    // Steps through whole frames; a remainder shorter than `frameSize` is left alone.
    for (unsigned long frame = 0; frame + frameSize <= frames.size(); frame += frameSize) {
        // A DIF sequence is 150 blocks of 80 bytes, 12000 in all. Its first block is the header,
        // and the two subcode blocks follow at 80 and 160.
        for (unsigned long sequence = 0; sequence < frameSize; sequence += 12000) {
            for (unsigned long block : {80ul, 160ul}) {
                for (unsigned long pack = 0; pack < 6; ++pack) {
                    // Each subcode block has a 3-byte block id, then six groups of a 3-byte id and
                    // a 5-byte pack. The first pack thus lies 6 bytes in and the next ones 8 bytes
                    // apart: pack 0 of the first block is at 86, pack 5 of the second at 160 + 6 +
                    // 40 = 206.
                    const unsigned long at = sequence + block + 6 + 8 * pack;
                    if (!std::binary_search(kit.begin(), kit.end(), at)) {
                        // Five bytes of 0xFF mark a pack as empty; the 3-byte id in front of it is
                        // kept.
                        std::fill_n(frames.begin() + static_cast<long>(frame + at), 5, 0xFF);
                    }
                }
            }
        }
    }
}

// One DV format with its running timecode. The length of `expected` also sets how many frames
// ffmpeg makes, and `frameSize` is a multiple of the 12000-byte sequence: 144000 is 12 sequences,
// 480000 is 40.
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

// Makes a short DV stream per format, replaces the timecode frame by frame with one
// CReplaceTimecode, and checks the accesses, the changed bytes and the result. Each list of
// expected values crosses a second, minute, hour or day boundary, a dropped frame number or a pair
// of equal values, except the plain counts of dv50_625 and hd1080_60i.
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
        // The frames start out with 20:00:00:00, which occurs in none of the expected lists, so a
        // frame left unreplaced cannot pass.
        Bytes frames = Made(dir,
                            std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.source +
                                " -frames:v " + std::to_string(count) + " -pix_fmt " + c.pixels +
                                " -c:v dvvideo -timecode 20:00:00:00 -threads 3 -f dv " + ShellQuote(in),
                            std::string(c.name) + ".dv");
        // Guards the slicing below: every frame is cut out at `f * frameSize`, so the stream must
        // hold exactly the wanted number of frames.
        ASSERT_EQ(frames.size(), count * c.frameSize);
        const std::vector<unsigned long> positions = DvPackPositions(c.system, c.comp);
        KeepOnlyKitPacks(frames, c.frameSize, positions);
        vesk_test::WriteFileBytes(in, frames);

        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(c.codec, CFrameRate(c.frameRate)), 0);
        replace.SetTimecode(c.start);
        Bytes rewritten;
        for (size_t f = 0; f < count; ++f) {
            // Each frame gets a piece of its own, so offsets count from the start of the frame.
            // Only `replace` lives across the loop, and it carries the running timecode on.
            MemoryPiece piece(Bytes(frames.begin() + static_cast<long>(f * c.frameSize),
                                    frames.begin() + static_cast<long>((f + 1) * c.frameSize)));
            ASSERT_EQ(replace.ReplaceTimecode(&piece), 0);
            // Whole two-block windows, one per DIF sequence, each read before it is written.
            ASSERT_EQ(piece.writes.size(), c.frameSize / 12000);
            // Equal lists mean that each window was read at the same place and with the same
            // length as it was written. Without the read, the other bytes of the window would be
            // lost.
            EXPECT_EQ(piece.reads, piece.writes);
            for (size_t s = 0; s < piece.writes.size(); ++s) {
                // 160 bytes from offset 80 cover exactly the two subcode blocks of sequence `s`;
                // for `s` = 2 the window starts at 24080.
                EXPECT_EQ(piece.writes[s], std::make_pair(12000ull * s + 80, 160ll));
            }
            EXPECT_EQ(DvTimecode(piece.bytes().data(), c.frameSize), c.expected[f]) << "frame " << f;
            // Only the packs at the kit's positions changed.
            unsigned long changed = 0;
            for (unsigned long at = 0; at < c.frameSize; ++at) {
                if (piece.bytes()[at] != frames[f * c.frameSize + at]) {
                    // upper_bound finds the first pack that starts behind `at`, so the one before
                    // it is the only pack that can contain the byte. With a pack at 86, bytes 86
                    // to 90 pass and a change at 91 fails. If no pack starts at or before `at`,
                    // the first condition fails before std::prev could step out of range.
                    const auto pack = std::upper_bound(positions.begin(), positions.end(), at);
                    ASSERT_TRUE(pack != positions.begin() && at < *std::prev(pack) + 5) << at;
                    ++changed;
                }
            }
            // Without this the loop above would also pass for a frame in which nothing was
            // written.
            EXPECT_GT(changed, 0u);
            rewritten.insert(rewritten.end(), piece.bytes().begin(), piece.bytes().end());
        }
        vesk_test::WriteFileBytes(out, rewritten);
        // Asks a reader independent of the kit for the first frame's timecode. For the drop-frame
        // case it puts a semicolon before the frames, so the expected text is kept apart from the
        // kit's own notation.
        EXPECT_EQ(Trimmed(vesk_test::Run("mediainfo --Inform='Video;%TimeCode_FirstFrame%' " +
                                         ShellQuote(out)).output),
                  c.firstByMediainfo);
    }
}

// Access units of an Annex B stream, each starting at its access unit delimiter.
std::vector<Bytes> AccessUnits(const Bytes& stream) {
    // A four-byte start code followed by the NAL header byte of an access unit delimiter (type 9).
    const Bytes aud = {0x00, 0x00, 0x00, 0x01, 0x09};
    std::vector<size_t> starts;
    // Moving on by one byte after a hit lets the search find the next delimiter instead of the
    // same one.
    for (auto at = stream.begin(); (at = std::search(at, stream.end(), aud.begin(), aud.end())) != stream.end(); ++at) {
        starts.push_back(static_cast<size_t>(at - stream.begin()));
    }
    // The end of the stream closes the last unit. Without any delimiter this is the sole entry and
    // no units come back; bytes in front of the first delimiter belong to no unit.
    starts.push_back(stream.size());
    std::vector<Bytes> units;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        units.emplace_back(stream.begin() + static_cast<long>(starts[i]),
                           stream.begin() + static_cast<long>(starts[i + 1]));
    }
    return units;
}

// x264 leads each AVC-Intra frame with a 512-byte block of parameter sets; a card's frame starts
// behind it, with the kit's user data at byte 34.
constexpr size_t kParameterBlock = 512;

// The timecodes that `count` calls write into small AVC-Intra frames, one after the other.
std::vector<std::string> Written(CReplaceTimecode& replace, size_t count) {
    std::vector<std::string> written;
    for (size_t i = 0; i < count; ++i) {
        // 64 zero bytes leave room for the 8-byte unit at 34. Since byte 34 starts as 0 and not
        // 0x13, a call that writes nothing reads back as "none".
        MemoryPiece piece(Bytes(64, 0));
        EXPECT_EQ(replace.ReplaceTimecode(&piece), 0);
        written.push_back(AvcTimecode(piece.bytes()));
    }
    return written;
}

// One encoder setting with its expected timecodes. The first of them is also the start value, and
// their number sets how many frames are encoded.
struct AvcCase {
    const char* name;
    const char* size;
    const char* rate;
    const char* csp;
    const char* x264;  // class and scanning
    unsigned long frameRate;
    std::vector<std::string> expected;
};

// Encodes real frames with x264, replaces the timecode, and compares bytes and decoded pictures
// with the original. It then copies a timecode from one frame to another.
TEST(ReplaceTimecode, AvcIntraFramesChangeOnlyInTheirTimecodeUnit) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<AvcCase> cases = {
        {"class50", "1440x1080", "25", "i420", "--avcintra-class 50 --interlaced --tff", 0x010000B2,
         {"09:59:59:24", "10:00:00:00"}},
        {"class100", "1280x720", "50", "i422", "--avcintra-class 100", 0x020000B2,
         {"00:00:00:24", "00:00:00:24", "00:00:01:00"}},
        {"class200", "1280x720", "60000/1001", "i422", "--avcintra-class 200", 0x0200007C,
         {"13:14:15:29", "13:14:15:29", "13:14:16:00"}},
    };
    const std::string dir = vesk_test::ScratchDir();
    for (const AvcCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = dir + "/" + c.name + ".yuv";
        const std::string in = std::string(c.name) + ".264";
        const std::string pixels = std::string("yuv") + (std::string(c.csp) == "i420" ? "420" : "422") + "p10le";
        const Bytes stream = Made(
            dir,
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(c.size) + ":rate=" + c.rate +
                " -frames:v " + std::to_string(c.expected.size()) + " -pix_fmt " + pixels + " -f rawvideo " +
                ShellQuote(raw) + " && x264 --quiet " + c.x264 + " --threads 3 --input-res " + c.size +
                " --fps " + c.rate + " --input-csp " + c.csp + " --input-depth 10 --output-depth 10 --output-csp " +
                c.csp + " -o " + ShellQuote(dir + "/" + in) + " " + ShellQuote(raw) + " 2>&1",
            in);
        const std::vector<Bytes> units = AccessUnits(stream);
        // Confirms one access unit per picture, so `units[f]` belongs to `expected[f]`.
        ASSERT_EQ(units.size(), c.expected.size());

        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(CCodec::AvcI(100, 1080), CFrameRate(c.frameRate)), 0);
        // Parsed in base 30 for every case. The 25 fps case still goes from 09:59:59:24 to
        // 10:00:00:00, because counting follows the base of the format that was set.
        replace.SetTimecode(Timecode(c.expected.front(), 30));
        Bytes rewritten;
        for (size_t f = 0; f < units.size(); ++f) {
            const Bytes frame(units[f].begin() + kParameterBlock, units[f].end());
            MemoryPiece piece(frame);
            ASSERT_EQ(replace.ReplaceTimecode(&piece), 0);
            // The AVC unit is written whole, so no read is needed first, unlike the DV windows.
            EXPECT_TRUE(piece.reads.empty());
            EXPECT_EQ(piece.writes, (std::vector<std::pair<unsigned long long, long long>>{{34, 8}}));
            EXPECT_EQ(AvcTimecode(piece.bytes()), c.expected[f]) << "frame " << f;
            const unsigned char* pack = piece.bytes().data() + 34;
            EXPECT_EQ(pack[0], 0x13);
            // The AND is 0xFF only if all three filler bytes are. They stand between and behind
            // the pairs of timecode bytes.
            EXPECT_EQ(pack[1] & pack[4] & pack[7], 0xFF);
            // Together with the next check this leaves bytes 34 to 41 as the only ones that may
            // differ from the encoder's frame.
            EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 34, piece.bytes().begin()));
            EXPECT_TRUE(std::equal(frame.begin() + 42, frame.end(), piece.bytes().begin() + 42));
            // Puts the parameter sets back in front of the frame, as the decoder needs them to
            // read the rewritten stream.
            rewritten.insert(rewritten.end(), units[f].begin(), units[f].begin() + kParameterBlock);
            rewritten.insert(rewritten.end(), piece.bytes().begin(), piece.bytes().end());
        }
        vesk_test::WriteFileBytes(dir + "/new_" + in, rewritten);
        EXPECT_EQ(Pictures(dir + "/new_" + in), Pictures(dir + "/" + in));

        // The first frame's timecode copied into the second; the running timecode stays.
        MemoryPiece first(Bytes(units[0].begin() + kParameterBlock, units[0].end()));
        MemoryPiece second(Bytes(units[1].begin() + kParameterBlock, units[1].end()));
        replace.SetTimecode(Timecode("05:06:07:08", 30));
        ASSERT_EQ(replace.ReplaceTimecode(&first), 0);
        // Set to another value between writing the first frame and copying it, so 05:06:07:08 in
        // the second frame can only come from the first.
        replace.SetTimecode(Timecode("20:00:00:00", 30));
        ASSERT_EQ(replace.CopyTimecode(&first, &second), 0);
        EXPECT_EQ(AvcTimecode(second.bytes()), "05:06:07:08");
        EXPECT_EQ(second.writes, (std::vector<std::pair<unsigned long long, long long>>{{34, 8}}));
        // The one write is from the ReplaceTimecode call above, so the copy added none.
        EXPECT_TRUE(first.writes.size() == 1 && first.reads.empty());  // the source is only copied
        // The next write still gives the start value: copying neither replaces nor advances the
        // running timecode.
        EXPECT_EQ(Written(replace, 1).front(), "20:00:00:00");
    }
}

// Checks which frame rates write a value twice: 50p and 59.94p do, while 50i, 25p and 23.98p move
// on with each frame. In the drop-frame case 00:00:59:29 is followed by 00:01:00:02, as frame
// numbers 00 and 01 are left out at that minute.
TEST(ReplaceTimecode, FiftyAndSixtyProgressiveWriteEachValueTwice) {
    const struct {
        unsigned long frameRate;
        CTimecode start;
        std::vector<std::string> expected;
    } cases[] = {
        {0x020000B2, Timecode("00:00:00:23"),  // 50p
         {"00:00:00:23", "00:00:00:23", "00:00:00:24", "00:00:00:24", "00:00:01:00", "00:00:01:00"}},
        {0x0200007C, Timecode("00:00:59:29", 30, true),  // 59.94p, drop frame
         {"00:00:59:29", "00:00:59:29", "00:01:00:02", "00:01:00:02", "00:01:00:03", "00:01:00:03"}},
        {0x010000B2, Timecode("00:00:00:23"),  // 50i: one value per frame
         {"00:00:00:23", "00:00:00:24", "00:00:01:00", "00:00:01:01", "00:00:01:02", "00:00:01:03"}},
        {0x02000099, Timecode("00:00:00:23"),  // 25p
         {"00:00:00:23", "00:00:00:24", "00:00:01:00", "00:00:01:01", "00:00:01:02", "00:00:01:03"}},
        {0x02000058, Timecode("00:00:00:22", 24),  // 23.98p
         {"00:00:00:22", "00:00:00:23", "00:00:01:00", "00:00:01:01", "00:00:01:02", "00:00:01:03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(CCodec::AvcI(100, 720), CFrameRate(c.frameRate)), 0);
        replace.SetTimecode(c.start);
        EXPECT_EQ(Written(replace, 6), c.expected);
        // A new start begins a new pair.
        replace.SetTimecode(c.start);
        EXPECT_EQ(Written(replace, 1).front(), c.expected.front());
        // `expected[1]` is the start value again for the paired rates and one frame later for the
        // others, so one check fits both modes.
        EXPECT_EQ(Written(replace, 1).front(), c.expected[1]);
    }
}

TEST(ReplaceTimecode, DvSystemFollowsTheNominalRate) {
    const struct {
        unsigned long frameRate;
        unsigned long sequences;  // 10 for the 60 Hz system, 12 for 50 Hz
    } cases[] = {{0x02000058, 10}, {0x02000099, 12}, {0x0200005E, 10}, {0x010000B2, 12}, {0x0100007C, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(CCodec::DVCPRO25, CFrameRate(c.frameRate)), 0);
        // The buffer always has room for 12 sequences. With the 10-sequence system the last two
        // must stay untouched, which the number of writes shows.
        MemoryPiece piece(Bytes(144000, 0xFF));
        ASSERT_EQ(replace.ReplaceTimecode(&piece), 0);
        ASSERT_EQ(piece.writes.size(), c.sequences);
        EXPECT_EQ(piece.writes.back().first, 12000 * (c.sequences - 1) + 80);
        // Four packs in the first half of the sequences, two in the second.
        EXPECT_EQ(std::count(piece.bytes().begin(), piece.bytes().end(), 0x13), 3 * c.sequences);
    }
}

// The running timecode gets the format's timecode base whichever comes first; without a format
// nothing is written.
TEST(ReplaceTimecode, RunningTimecodeTakesTheStandardOfTheFormat) {
    CTimecode baseless;  // as a caller may take it from a frame: digits only
    // The digits are binary-coded decimal with the frames first, so 0x24 is frame 24.
    const unsigned char digits[4] = {0x24, 0x00, 0x00, 0x00};
    ASSERT_EQ(baseless.SetData(digits), 0);
    {
        CReplaceTimecode replace;
        MemoryPiece piece(Bytes(64, 0));
        EXPECT_EQ(replace.ReplaceTimecode(&piece), -1);  // a default timecode has no base to count in
        EXPECT_TRUE(piece.writes.empty() && piece.reads.empty());
        replace.SetTimecode(Timecode("00:00:00:23", 25));
        EXPECT_EQ(replace.ReplaceTimecode(&piece), 0);  // no offsets: nothing written, one frame on
        EXPECT_TRUE(piece.writes.empty() && piece.reads.empty());
        ASSERT_EQ(replace.SetFormat(CCodec::AvcI(50, 1080), CFrameRate(0x010000B2)), 0);
        // Starts at :24 although :23 was set, because the call without a format already moved the
        // timecode on. In base 25, frame 24 is followed by the next second.
        EXPECT_EQ(Written(replace, 2), (std::vector<std::string>{"00:00:00:24", "00:00:01:00"}));
    }
    {
        CReplaceTimecode replace;
        replace.SetTimecode(baseless);
        ASSERT_EQ(replace.SetFormat(CCodec::AvcI(50, 1080), CFrameRate(0x010000B2)), 0);
        EXPECT_EQ(Written(replace, 2), (std::vector<std::string>{"00:00:00:24", "00:00:01:00"}));
    }
    {
        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(CCodec::AvcI(50, 1080), CFrameRate(0x010000B2)), 0);
        // Same calls as in the block before but in the opposite order; the result has to be the
        // same.
        replace.SetTimecode(baseless);
        EXPECT_EQ(Written(replace, 2), (std::vector<std::string>{"00:00:00:24", "00:00:01:00"}));
    }
}

// Lets reads and writes fail at chosen places and checks the return value, how far the work got
// and the log. Each block has its own LogCapture, so a record is counted only in the block that
// caused it. `replace` is shared, which makes the timecode left by one failure visible in the next
// block.
TEST(ReplaceTimecode, FailedPieceAccessStopsWithARecord) {
    const auto expectRecord = [](const LogCapture& log, const std::string& function, const std::string& text) {
        const auto records = log.Records();
        // Stops only this lambda, not the test, but keeps `records[0]` from being read when
        // nothing was logged.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].function, function);
        EXPECT_EQ(records[0].file, "ReplaceTimecode");
        EXPECT_EQ(records[0].level, kivo_middle_common::LOG_ERROR);
        EXPECT_EQ(records[0].category, "");
        EXPECT_EQ(records[0].message, text);
    };
    CReplaceTimecode replace;
    ASSERT_EQ(replace.SetFormat(CCodec::CONSUMER_DV, CFrameRate(0x010000B2)), 0);
    replace.SetTimecode(Timecode("01:00:00:00"));
    {
        // A piece that ends inside the third DIF sequence: two windows written, then the read fails.
        LogCapture log;
        // The third window needs bytes 24080 to 24239, and the piece ends at 24100. The windows at
        // 80 and 12080 fit.
        MemoryPiece piece(Bytes(24100, 0xFF));
        EXPECT_EQ(replace.ReplaceTimecode(&piece), -1);
        EXPECT_EQ(piece.writes.size(), 2u);
        EXPECT_EQ(DvTimecode(piece.bytes().data(), piece.bytes().size()), "01:00:00:00");
        // The last pack of the second sequence's second subcode block: 160 + 6 + 5 × 8 = 206.
        EXPECT_EQ(piece.bytes()[12000 + 206], 0x13);
        expectRecord(log, "replaceTimecode", "pStreamPiece->Read( offset, buf, size ) == 0=0 expected=0x00000001");
    }
    {
        // The third window's write fails: the later windows are not touched, the timecode stays.
        LogCapture log;
        MemoryPiece piece(Bytes(144000, 0xFF));
        piece.failingWrite = 3;
        EXPECT_EQ(replace.ReplaceTimecode(&piece), -1);
        EXPECT_EQ(piece.writes.size(), 3u);
        // Two finished sequences with four packs each. The refused third write is listed in
        // `writes` but changed no byte.
        EXPECT_EQ(std::count(piece.bytes().begin(), piece.bytes().end(), 0x13), 8);
        expectRecord(log, "replaceTimecode", "pStreamPiece->Write( offset, buf, size ) == 0=0 expected=0x00000001");
        MemoryPiece next(Bytes(144000, 0xFF));
        ASSERT_EQ(replace.ReplaceTimecode(&next), 0);
        // Still the start value after two failed calls: the timecode moves on only when a frame
        // has been completed.
        EXPECT_EQ(DvTimecode(next.bytes().data(), 144000), "01:00:00:00");
    }
    {
        // A refused format keeps the one before.
        EXPECT_EQ(replace.SetFormat(CCodec::AvcLongG(50, 1080), CFrameRate(0x010000B2)), 0xFFF2FFFE);
        EXPECT_EQ(replace.SetFormat(CCodec::DVCPRO25, CFrameRate(0x0100007C)), 0);
        EXPECT_EQ(replace.SetFormat(CCodec::AvcI(100, 1080), CFrameRate(0x0100007C)), 0);
        // The write at 34 checked below shows that the AVC-Intra format set just before is still
        // in force after this refusal.
        EXPECT_EQ(replace.SetFormat(CCodec(3, 25), CFrameRate(0x0100007C)), 0xFFF2FFFE);
        LogCapture log;
        // Too short for the unit, which would end at 42, so the write is refused.
        MemoryPiece piece(Bytes(40, 0));
        EXPECT_EQ(replace.ReplaceTimecode(&piece), -1);
        EXPECT_EQ(piece.writes, (std::vector<std::pair<unsigned long long, long long>>{{34, 8}}));
        expectRecord(log, "replaceTimecode",
                     "pStreamPiece->Write( mx_vcTCOffset[i], pucTC, writeSize ) == 0=0 expected=0x00000001");
    }
    {
        LogCapture log;
        MemoryPiece piece(Bytes(64, 0));
        EXPECT_EQ(replace.CopyTimecode(nullptr, &piece), -1);
        expectRecord(log, "CopyTimecode", "src is null pointer");
    }
    {
        LogCapture log;
        MemoryPiece piece(Bytes(64, 0));
        EXPECT_EQ(replace.CopyTimecode(&piece, nullptr), -1);
        expectRecord(log, "CopyTimecode", "dst is null pointer");
    }
}

// Gives CopyTimecode sources that are empty, too short or without a timecode. The status of the
// failing step must come back unchanged, and the target must not be touched.
TEST(ReplaceTimecode, CopyRefusesSourcesWithoutAReadableTimecode) {
    struct Case {
        const char* name;
        CCodec codec;
        Bytes source;
        long status;
        const char* record;
    };
    Bytes emptyPack(144000, 0xFF);  // DV frame whose first subcode pack is empty
    Bytes avcEmpty(512 + 8704, 0xFF);  // user data and acquisition block, all empty
    // The record shows the status as an unsigned decimal number: 0xFFF2FFFB is 4294115323 and
    // 0xFFF2FFFE is 4294115326. The text also names the step that refused, so the empty DV source
    // stops at SetDIFData while the five-byte one gets as far as GetTimecode.
    const std::vector<Case> cases = {
        {"dv empty pack", CCodec::DVCPRO25, emptyPack, 0xFFF2FFFB,
         "difFrame.GetTimecode( tc )=4294115323 expected=0x00000000"},
        {"dv short", CCodec::DVCPRO25, Bytes{0x1F, 0x07, 0x00, 0x3F, 0x78}, 0xFFF2FFFE,
         "difFrame.GetTimecode( tc )=4294115326 expected=0x00000000"},
        {"dv empty", CCodec::DVCPRO25, Bytes{}, 0xFFF2FFFE,
         "difFrame.SetDIFData( buf )=4294115326 expected=0x00000000"},
        {"avc short", CCodec::AvcI(100, 1080), Bytes(42, 0x13), 0xFFF2FFFE,
         "avciFrame.SetFrameData( buf )=4294115326 expected=0x00000000"},
        {"avc empty pack", CCodec::AvcI(100, 1080), avcEmpty, 0xFFF2FFFB,
         "avciFrame.GetTimecode( tc )=4294115323 expected=0x00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReplaceTimecode replace;
        ASSERT_EQ(replace.SetFormat(c.codec, CFrameRate(0x0100007C)), 0);
        MemoryPiece source(c.source);
        MemoryPiece target(Bytes(144000, 0xAA));
        LogCapture log;
        EXPECT_EQ(replace.CopyTimecode(&source, &target), c.status);
        // The source is judged before any access to the target, so a refused copy leaves the
        // target frame whole.
        EXPECT_TRUE(target.writes.empty() && target.reads.empty());
        const auto records = log.Records();
        ASSERT_FALSE(records.empty());
        // Only the last record is compared, so records logged earlier in the same call do not
        // matter.
        EXPECT_EQ(records.back().message, c.record);
        EXPECT_EQ(records.back().function, "CopyTimecode");
    }
}

}  // namespace
