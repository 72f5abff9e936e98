/*
 * Checks the reordering of 50 Mb/s DV frames that a stream file applies while reading. Frames from
 * ffmpeg's encoder are read with one pattern and compared block by block with the source, using
 * the position IDs inside the data. They are then stored unchanged and read with the opposite
 * pattern, which must give the original bytes back. Further tests cover pieces of a wrong size and
 * the tables of runs behind the reordering, which must fill each byte of a frame exactly once.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Dv50Reorder.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBlock = 80;
// 150 blocks of 80 bytes make 12000 bytes. Two channels of 10 sequences give 240000 bytes, two of
// 12 give 288000, the two frame sizes in kFormats.
constexpr size_t kSequence = 150 * kBlock;

struct Format {
    const char* name;
    const char* ffmpegInput;  // picture size and rate of ffmpeg's DV encoder at 50 Mb/s
    size_t frameSize;
    int sequences;  // per channel
};

const Format kFormats[] = {
    {"525", "testsrc=size=720x480:rate=30000/1001", 240000, 10},
    {"625", "testsrc=size=720x576:rate=25", 288000, 12},
};

// Writes to a fixed name, source.dv, which callers may open again afterwards. A second call with
// the same folder overwrites it (-y). -an leaves out sound, and the raw dv format adds no
// container, so the file size is frames times frame size.
Bytes EncodeDv(const std::string& dir, const std::string& input, const std::string& pixFmt,
               int frames) {
    const std::string path = dir + "/source.dv";
    const auto result = vesk_test::Run(
        "ffmpeg -v error -y -f lavfi -i " + input + " -frames:v " + std::to_string(frames) +
        " -pix_fmt " + pixFmt + " -c:v dvvideo -an -f dv " + vesk_test::ShellQuote(path));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return vesk_test::ReadFileBytes(path);
}

// Reads `path` frame by frame through a stream file with the given pattern.
Bytes ReadWithPattern(const std::string& path, size_t frameSize, int pattern) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 32768);
    IStreamFileIO* stream = factory->GetStreamFileIO(0);
    IStreamPieceAllocator* allocator = stream->GetLocalStreamPieceAllocator();
    Bytes out;
    EXPECT_TRUE(stream->Open(path.c_str(), O_RDONLY));
    for (;;) {
        // A new piece for each round, because a read at the end of the file shrinks the piece it
        // was given. The pattern has to be set before Read, which applies it.
        StreamPiece* piece = allocator->Allocate(frameSize);
        EXPECT_EQ(piece->SetShufflingPattern(pattern), 0);
        const long long n = stream->Read(piece, nullptr);
        if (n > 0) {
            EXPECT_EQ(n, static_cast<long long>(frameSize));
            out.insert(out.end(), piece->GetPointer(), piece->GetPointer() + piece->GetSize());
        }
        allocator->Deallocate(piece);
        // Ends on 0 at the end of the file and on -1 after a refusal alike; callers notice a
        // refusal by the size of the result.
        if (n != static_cast<long long>(frameSize)) break;
    }
    allocator->Release();
    stream->Release();
    factory->Release();
    return out;
}

// Writes bytes through a stream file, one frame per piece.
void WriteFrames(const std::string& path, const Bytes& bytes, size_t frameSize) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 32768);
    IStreamFileIO* stream = factory->GetStreamFileIO(0);
    IStreamPieceAllocator* allocator = stream->GetLocalStreamPieceAllocator();
    ASSERT_TRUE(stream->Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
    // The size of bytes must be a multiple of frameSize, since each round copies a whole frame.
    for (size_t at = 0; at < bytes.size(); at += frameSize) {
        // No pattern is set on this piece, so the bytes reach the file in the order given.
        StreamPiece* piece = allocator->Allocate(frameSize);
        ASSERT_EQ(piece->Write(0, bytes.data() + at, static_cast<long long>(frameSize)), 0);
        EXPECT_EQ(stream->Write(piece, 0, nullptr), static_cast<long long>(frameSize));
        allocator->Deallocate(piece);
    }
    allocator->Release();
    stream->Release();
    factory->Release();
}

// Six leading blocks are followed by nine groups of 16, each led by a block that is not video.
// Blocks 6 and 22 are therefore fixed and 7 to 21 are video, which makes 9 * 15 = 135 video blocks
// per sequence.
bool IsVideoBlock(size_t block) { return block >= 6 && (block - 6) % 16 != 0; }
// Numbers the video blocks of a sequence from 0 to 134, skipping the leader of each group: block 7
// gives 0, 21 gives 14, 23 gives 15 and 149 gives 134. Valid only where IsVideoBlock is true.
size_t VideoIndex(size_t block) { return (block - 6) / 16 * 15 + (block - 6) % 16 - 1; }

// Checks a reordered frame against the frame it came from using the IDs that the encoder put
// into every DIF block (sequence, channel, block number): blocks outside the video segments of
// the first ten sequences stay; every segment moves one place on (pattern 1) or back (pattern 2)
// within its group of five, keeping its five blocks in order.
void CheckReorderedFrame(const uint8_t* original, const uint8_t* reordered, const Format& format,
                         int pattern) {
    const size_t channelSize = format.frameSize / 2;
    int moved = 0;
    for (size_t channel = 0; channel < 2; ++channel) {
        for (int sequence = 0; sequence < format.sequences; ++sequence) {
            for (size_t block = 0; block < 150; ++block) {
                // For channel 1, sequence 2, block 7 of a 240000-byte frame this is 120000 + 24000
                // + 560 = 144560.
                const size_t at = channel * channelSize + sequence * kSequence + block * kBlock;
                const uint8_t* id = reordered + at;
                // The 288000-byte frame has 12 sequences, and the last two of each channel stay as
                // they are.
                if (sequence >= 10 || !IsVideoBlock(block)) {
                    ASSERT_EQ(std::memcmp(original + at, reordered + at, kBlock), 0)
                        << "fixed block moved: channel " << channel << " sequence " << sequence
                        << " block " << block;
                    continue;
                }
                // The upper three bits of the first ID byte give the kind of block; 4 is video.
                ASSERT_EQ(id[0] >> 5, 4) << "not a video block";
                ASSERT_EQ((id[1] >> 3) & 1, static_cast<int>(channel));
                // Segments are counted through the whole channel, 135 / 5 = 27 per sequence. The
                // ID travels with the block, so it still names the place the block came from.
                const int sourceSegment = (id[1] >> 4) * 27 + id[2] / 5;
                const int here = sequence * 27 + static_cast<int>(VideoIndex(block)) / 5;
                const int position = sourceSegment % 5;
                // Four places on within a group of five is the same as one place back, and it
                // keeps the remainder from going negative.
                const int step = pattern == 1 ? 1 : 4;
                // With pattern 1, segment 3 must be found at 4 and segment 4 at 0; with pattern 2,
                // segment 0 is found at 4. Groups may cross a sequence border: segments 25 and 26
                // belong to sequence 0, 27 to 29 to sequence 1.
                ASSERT_EQ(here, sourceSegment - position + (position + step) % 5)
                    << "channel " << channel << " sequence " << sequence << " block " << block;
                ASSERT_EQ(id[2] % 5, VideoIndex(block) % 5);
                ++moved;
            }
        }
    }
    // Guards against a loop that skipped blocks: 2700 video blocks must have been checked.
    EXPECT_EQ(moved, 2 * 10 * 135);
}

TEST(Dv50Reorder, RestoresFramesOfTheDvEncoder) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string dir = vesk_test::ScratchDir();
        const Bytes original = EncodeDv(dir, format.ffmpegInput, "yuv422p", 2);
        ASSERT_EQ(original.size(), 2 * format.frameSize);
        for (int pattern : {1, 2}) {
            SCOPED_TRACE(pattern);
            const Bytes reordered = ReadWithPattern(dir + "/source.dv", format.frameSize, pattern);
            ASSERT_EQ(reordered.size(), original.size());
            // A read that ignored the pattern would return the source unchanged, and the way back
            // could then not show the mistake.
            EXPECT_NE(reordered, original);
            for (size_t frame = 0; frame < 2; ++frame) {
                CheckReorderedFrame(original.data() + frame * format.frameSize,
                                    reordered.data() + frame * format.frameSize, format, pattern);
            }
            const std::string stored = dir + "/reordered.dv";
            WriteFrames(stored, reordered, format.frameSize);
            // 3 - pattern turns 1 into 2 and 2 into 1: each pattern undoes the other.
            EXPECT_EQ(ReadWithPattern(stored, format.frameSize, 3 - pattern), original);
        }
    }
}

TEST(Dv50Reorder, RefusesPiecesThatAreNotDv50Frames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    // A 25 Mb/s frame of the same encoder: 120000 bytes.
    const Bytes dv25 = EncodeDv(dir, kFormats[0].ffmpegInput, "yuv411p", 1);
    ASSERT_EQ(dv25.size(), 120000u);
    const std::string path = dir + "/odd.bin";
    // A 25 Mb/s frame, half of a 288000-byte frame, and sizes one block below or above the two
    // valid ones. Being a multiple of 80 is thus not enough to be accepted.
    for (size_t size : {size_t{120000}, size_t{144000}, size_t{239920}, size_t{240080},
                        size_t{288080}}) {
        Bytes bytes(size);
        // Sizes above 120000 bytes keep zeros behind the copied frame.
        std::memcpy(bytes.data(), dv25.data(), std::min(size, dv25.size()));
        vesk_test::WriteFileBytes(path, bytes);
        for (int pattern : {0, 1, 2}) {
            IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 32768);
            IStreamFileIO* stream = factory->GetStreamFileIO(0);
            IStreamPieceAllocator* allocator = stream->GetLocalStreamPieceAllocator();
            ASSERT_TRUE(stream->Open(path.c_str(), O_RDONLY));
            StreamPiece* piece = allocator->Allocate(size);
            piece->SetShufflingPattern(pattern);
            const long long n = stream->Read(piece, nullptr);
            // Pattern 0 reads the same sizes in full, so it is the reordering that refuses them
            // and not the read.
            EXPECT_EQ(n, pattern == 0 ? static_cast<long long>(size) : -1)
                << size << " bytes, pattern " << pattern;
            if (pattern == 0) {
                EXPECT_EQ(std::memcmp(piece->GetPointer(), bytes.data(), size), 0);
            }
            allocator->Deallocate(piece);
            allocator->Release();
            stream->Release();
            factory->Release();
        }
    }
}

// Each run fills a stretch of the target frame. Counting the hits on every target byte finds gaps
// and overlaps that the total alone would miss, for instance one block written twice and another
// not at all.
TEST(Dv50Reorder, RunTablesCoverEveryByteOnce) {
    for (long long size : {240000LL, 288000LL}) {
        for (int pattern : {1, 2}) {
            size_t count = 0;
            const wendal::ReorderRun* runs = wendal::Dv50ReorderRuns(pattern, size, &count);
            ASSERT_NE(runs, nullptr);
            std::vector<int> covered(static_cast<size_t>(size));
            long long total = 0;
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].length % 80, 0);
                for (int32_t k = 0; k < runs[i].length; ++k) ++covered[runs[i].destination + k];
                total += runs[i].length;
            }
            EXPECT_EQ(total, size);
            // As many ones as there are bytes means that no byte has a count of 0 or 2.
            EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), size);
        }
    }
    size_t count = 7;
    EXPECT_EQ(wendal::Dv50ReorderRuns(3, 240000, &count), nullptr);
    EXPECT_EQ(wendal::Dv50ReorderRuns(1, 144000, &count), nullptr);
    EXPECT_EQ(wendal::Dv50Reorder(nullptr, 240000, 1), -1);
}

}  // namespace
