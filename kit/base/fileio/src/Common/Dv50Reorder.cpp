/*
 * Turns a reorder pattern into a list of copy runs and plays that list over a frame. BuildRuns
 * walks the source blocks in order and works out where each one lands; Dv50ReorderRuns picks one
 * of four finished lists, and Dv50Reorder copies by it through a scratch buffer. A run holds no
 * source offset, so the runs must be used in list order, starting at the frame's first byte.
 */
#include "Dv50Reorder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace wendal {
namespace {

// DIF layout of one DVCPRO50 channel: sequences of 150 blocks of 80 bytes; blocks 0-5 header,
// subcode and VAUX, then nine groups of one audio block and fifteen video blocks.
constexpr int64_t kBlockSize = 80;
constexpr int64_t kBlocksPerSequence = 150;
constexpr int64_t kSequenceSize = kBlockSize * kBlocksPerSequence;
constexpr int kSegmentsPerSequence = 27;
constexpr int kBlocksPerSegment = 5;
constexpr int kReorderedSequences = 10;  // only these take part, also in a 625-line channel
constexpr int kGroupSize = 5;

bool IsVideoBlock(int block) { return block >= 6 && (block - 6) % 16 != 0; }

// Index (0-134) of a video block among the video blocks of its sequence.
int VideoIndex(int block) { return (block - 6) / 16 * 15 + (block - 6) % 16 - 1; }

// Offset, within its channel, of video segment `segment` (numbered 27 x sequence + segment).
int64_t SegmentOffset(int segment) {
    int sequence = segment / kSegmentsPerSequence;
    int video = segment % kSegmentsPerSequence * kBlocksPerSegment;
    // Steps over the six leading blocks and one audio block per group: segment 28 is sequence 1,
    // video 5, block 12, offset 12960. Fifteen video blocks hold three whole segments, so a
    // segment never straddles an audio block.
    int block = 6 + video / 15 * 16 + 1 + video % 15;
    return sequence * kSequenceSize + block * kBlockSize;
}

// One place back is taken as four places forward, which keeps the remainder from going negative:
// segment 7 goes to 8 with pattern 1 and to 6 with pattern 2. Ten sequences hold 270 segments, a
// multiple of five, so no target falls outside them.
int TargetSegment(int segment, int pattern) {
    int position = segment % kGroupSize;
    int step = pattern == 1 ? 1 : kGroupSize - 1;
    return segment - position + (position + step) % kGroupSize;
}

std::vector<ReorderRun> BuildRuns(int pattern, int sequences) {
    std::vector<ReorderRun> runs;
    auto add = [&runs](int64_t destination, int32_t length) {
        // Adjoining targets share a run. With pattern 1, segments 0 and 1 go to 960 and 1360 and
        // make one run of 800 bytes; segment 2 lands beyond an audio block, at 1840, and starts
        // another.
        if (!runs.empty() && runs.back().destination + runs.back().length == destination) {
            runs.back().length += length;
        } else {
            runs.push_back({destination, length});
        }
    };
    const int64_t channelSize = sequences * kSequenceSize;
    for (int channel = 0; channel < 2; ++channel) {
        const int64_t base = channel * channelSize;
        for (int sequence = 0; sequence < sequences; ++sequence) {
            for (int block = 0; block < kBlocksPerSequence; ++block) {
                const int64_t source = base + sequence * kSequenceSize + block * kBlockSize;
                if (sequence >= kReorderedSequences || !IsVideoBlock(block)) {
                    add(source, kBlockSize);
                    continue;
                }
                const int video = VideoIndex(block);
                if (video % kBlocksPerSegment != 0) continue;  // moved with its segment's first block
                const int segment = sequence * kSegmentsPerSequence + video / kBlocksPerSegment;
                add(base + SegmentOffset(TargetSegment(segment, pattern)),
                    kBlockSize * kBlocksPerSegment);
            }
        }
    }
    return runs;
}

}  // namespace

const ReorderRun* Dv50ReorderRuns(int pattern, long long frameSize, size_t* count) {
    static const std::vector<ReorderRun> tables[4] = {
        BuildRuns(1, 10), BuildRuns(2, 10), BuildRuns(1, 12), BuildRuns(2, 12)};
    if (pattern != 1 && pattern != 2) return nullptr;
    int index;
    if (frameSize == kDv50FrameSize525) index = 0;
    else if (frameSize == kDv50FrameSize625) index = 2;
    else return nullptr;
    const std::vector<ReorderRun>& table = tables[index + pattern - 1];
    if (count) *count = table.size();
    return table.data();
}

int Dv50Reorder(unsigned char* buffer, long long size, int pattern) {
    // Tested before the buffer and size, so a short read without a pattern still succeeds.
    if (pattern != 1 && pattern != 2) return 0;
    size_t count = 0;
    const ReorderRun* runs = Dv50ReorderRuns(pattern, size, &count);
    if (!buffer || !runs) return -1;
    // Targets can lie ahead of bytes not yet read, so copying within the buffer itself would
    // overwrite them.
    auto* scratch = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (!scratch) return -1;
    const unsigned char* source = buffer;
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(scratch + runs[i].destination, source, static_cast<size_t>(runs[i].length));
        source += runs[i].length;
    }
    std::memcpy(buffer, scratch, static_cast<size_t>(size));
    std::free(scratch);
    return 0;
}

}  // namespace wendal
