// The index calculator: edit units to stream offsets and stream offsets to partitions on made-up
// tables, searched in order and linearly alike; the initializing handlers and the offsetter; and on
// ffmpeg's files, each edit unit's file offset against the file's own packets and ffprobe's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/reader.h"
#include "trelkit/mxf/index_calculator.h"

namespace {

using namespace klv_test;

// The calculator and its handlers take a pointer to a list of this type, so a test's list has to
// outlive the calculator that reads it.
typedef std::vector<MXFIndexTableSegment> Segments;

// Duration and offsets are set independently, so a case can announce five edit units and hold
// three entries. A nonzero editUnitBytes makes a constant-size segment, which the cases leave
// without entries; zero leaves the lookup to the entries.
MXFIndexTableSegment Segment(uint32_t bodySID, long long start, long long duration, uint32_t editUnitBytes,
                             std::vector<uint64_t> offsets = {}) {
    MXFIndexTableSegment segment;
    segment.BodySID = bodySID;
    segment.IndexStartPosition = start;
    segment.IndexDuration = duration;
    segment.EditUnitByteCount = editUnitBytes;
    for (uint64_t offset : offsets) {
        MXFIndexTableSegment::IndexEntry entry;
        entry.StreamOffset = offset;
        segment.IndexEntryArray.push_back(entry);
    }
    return segment;
}

// The offset goes into both offset and ThisPartition: the calculator's tables are searched by the
// first, while the initializing handler is given only key, value and pack size and has to take the
// offset from the second. A BodySID of 0 marks a partition without essence in these tables.
MXFPartitionInfo Partition(unsigned char kind, uint64_t offset, uint32_t bodySID, uint64_t bodyOffset,
                           uint64_t packSize = 512, uint64_t headerBytes = 0, uint64_t indexBytes = 0) {
    MXFPartitionInfo p;
    p.key = mxfkeys::packKey(kind, mxfkeys::CLOSED_COMPLETE);
    p.offset = offset;
    p.value.ThisPartition = offset;
    p.value.BodySID = bodySID;
    p.value.BodyOffset = bodyOffset;
    p.value.HeaderByteCount = headerBytes;
    p.value.IndexByteCount = indexBytes;
    p.packSize = packSize;
    return p;
}

const unsigned char H = mxfkeys::PARTITION_HEADER, B = mxfkeys::PARTITION_BODY, F = mxfkeys::PARTITION_FOOTER;

// The answer as text: the number, or the failure.
template <typename F>
std::string Answer(F&& lookup) {
    // Only the assertion failure becomes text; another exception leaves the lambda and fails the
    // test. The lookup has to yield a number for std::to_string, which is why partition lookups
    // return the offset field rather than the partition.
    try {
        return std::to_string(lookup());
    } catch (const util::assertion_failure& failure) {
        return failure.what();
    }
}

// The answers are compared as whole strings, so the wording of the calculator's conditions is part
// of what is tested: rewording one there means changing it here.
std::string Failed(const char* condition) { return std::string("assertion failure: ") + condition; }

// Each case runs with ordered search asked for and with it switched off, and both must give the
// same answers. A list that is out of order has to be answered correctly even when ordered search
// was asked for.
TEST(MXFIndexCalculator, EditUnitsToStreamOffsets) {
    struct Case {
        const char* name;
        Segments segments;
        // What segmentsInOrder must say of the list, whatever search is asked for.
        bool ordered;
        std::vector<std::pair<long long, std::string>> lookups;  // edit unit of BodySID 1, answer
    };
    const std::string notFound = Failed("found edit unit in index");
    // With a constant size the offset is a product: edit unit 7 lies at 7 * 4096 = 28672, and a
    // duration of 0 sets no upper end, so edit unit 1000000 is answered too. With the first edit
    // unit apart, edit unit 10 lies at 5000 + 9 * 4096 = 41864. With entries, the start position
    // is subtracted first: edit unit 10 in the segment from 8 is entry 2, hence 300, and edit unit
    // 14 is one past the last segment, 12 + 2.
    const Case cases[] = {
        {"constant size", {Segment(1, 0, 0, 4096)}, true, {{0, "0"}, {7, "28672"}, {1000000, "4096000000"}}},
        {"constant size, first edit unit apart",
         {Segment(1, 0, 1, 5000), Segment(1, 1, 0, 4096)},
         true,
         {{0, "0"}, {1, "5000"}, {2, "9096"}, {10, std::to_string(5000 + 9 * 4096)}}},
        {"constant size starting at 2", {Segment(1, 2, 0, 4096)}, true,
         {{3, Failed("valid CBE index start position")}}},
        {"constant size from 1 without its first edit unit", {Segment(1, 1, 0, 4096)}, true, {{0, notFound}, {3, notFound}}},
        {"constant size from 1 after a segment of two", {Segment(1, 0, 2, 0, {0, 5000}), Segment(1, 1, 0, 4096)}, true,
         {{3, Failed("valid CBE index segment")}}},
        {"variable size",
         {Segment(1, 0, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7}), Segment(1, 8, 4, 0, {100, 200, 300, 400}),
          Segment(1, 12, 2, 0, {500, 600})},
         true,
         {{10, "300"}, {8, "100"}, {11, "400"}, {12, "500"}, {13, "600"}, {14, notFound}, {-1, notFound}}},
        {"variable size, a gap", {Segment(1, 8, 4, 0, {100, 200, 300, 400})}, true, {{7, notFound}, {12, notFound}}},
        // Segments that announce more edit units than they hold entries for.
        {"entries stop short", {Segment(1, 0, 5, 0, {10, 20, 30})}, true, {{2, "30"}, {3, notFound}, {4, notFound}}},
        {"no entries", {Segment(1, 0, 5, 0)}, true, {{0, notFound}}},
        {"other body streams",
         {Segment(0, 0, 3, 0, {1, 2, 3}), Segment(1, 0, 3, 0, {10, 20, 30}), Segment(2, 0, 3, 0, {7, 8, 9})},
         true,
         {{1, "20"}, {3, notFound}}},
        {"no segment of the stream", {Segment(2, 0, 3, 0, {7, 8, 9})}, true, {{0, notFound}}},
        // Out of order: a later stream first; the first match of the list serves.
        {"unordered streams",
         {Segment(2, 0, 3, 0, {7, 8, 9}), Segment(1, 4, 2, 0, {40, 50}), Segment(1, 0, 4, 0, {0, 10, 20, 30})},
         false,
         {{1, "10"}, {5, "50"}, {6, notFound}}},
        {"unordered start positions", {Segment(1, 4, 2, 0, {40, 50}), Segment(1, 0, 4, 0, {0, 10, 20, 30})}, false,
         {{3, "30"}, {4, "40"}}},
        // A later segment starting earlier but reaching further is not out of order.
        {"overlapping", {Segment(1, 4, 2, 0, {40, 50}), Segment(1, 0, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7})}, true,
         {{7, "7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This is the verdict on the list alone; segmentsOrdered below also depends on the switch,
        // so it is false for a well-ordered list once ordered search is off.
        EXPECT_EQ(MXFIndexCalculator::segmentsInOrder(c.segments), c.ordered);
        for (bool ordered : {true, false}) {
            MXFIndexCalculator calculator(nullptr, nullptr);
            calculator.setUseOrderedSearch(ordered);
            calculator.setSegments(&c.segments);
            EXPECT_EQ(calculator.segmentsOrdered(), ordered && c.ordered);
            for (const auto& [position, expected] : c.lookups) {
                EXPECT_EQ(Answer([&] { return calculator.streamOffsetOfEditUnit(1, position); }), expected)
                    << "edit unit " << position << (ordered ? ", ordered search" : ", linear search");
            }
        }
    }
    // A calculator that was never given a list fails on that condition, not with the answer for an
    // edit unit that no segment holds.
    MXFIndexCalculator none(nullptr, nullptr);
    EXPECT_EQ(Answer([&] { return none.streamOffsetOfEditUnit(1, 0); }), Failed("index segments set"));
}

// Runs both searches over the same tables, as for the edit units, and also pins down where
// findUnorderedPartition sees the order break.
TEST(MXFIndexCalculator, StreamOffsetsToPartitions) {
    struct Case {
        const char* name;
        std::vector<MXFPartitionInfo> partitions;
        // An empty table counts as ordered, since its break index 0 equals its size.
        size_t unordered;  // index of the partition that breaks the order, or the size
        std::vector<std::tuple<uint32_t, uint64_t, std::string>> lookups;  // BodySID, stream offset, partition offset
    };
    const std::string notFound = Failed("found partition for streamOffset");
    // A partition serves from its BodyOffset up to the next one of the same stream: 999999 still
    // belongs to the partition at 6144, 1000000 to the one at 1006144. The last partition has no
    // upper limit, so 5000000 is answered as well; the search does not know where the stream ends.
    // In the backwards case offset 800 gives the partition at 1000, though the one at 0 begins at
    // exactly 800, because the search from the end meets a BodyOffset of 0 first.
    const Case cases[] = {
        {"two body partitions",
         {Partition(H, 0, 0, 0), Partition(B, 6144, 1, 0), Partition(B, 1006144, 1, 1000000), Partition(F, 2000000, 0, 0)},
         4,
         {{1, 0, "6144"}, {1, 999999, "6144"}, {1, 1000000, "1006144"}, {1, 5000000, "1006144"}, {2, 0, notFound}}},
        {"essence in the header partition", {Partition(H, 0, 1, 0), Partition(F, 9000, 0, 0)}, 2,
         {{1, 100, "0"}, {2, 0, notFound}}},
        {"two streams",
         {Partition(H, 0, 0, 0), Partition(B, 1000, 1, 0), Partition(B, 2000, 2, 0), Partition(B, 3000, 2, 500),
          Partition(F, 4000, 0, 0)},
         5,
         {{1, 700, "1000"}, {2, 499, "2000"}, {2, 500, "3000"}}},
        // A stream's first partition beginning past the offset asked for.
        {"offset before the stream", {Partition(B, 0, 1, 100), Partition(F, 1000, 0, 0)}, 2, {{1, 99, notFound}}},
        {"footer not last",
         {Partition(H, 0, 0, 0), Partition(B, 1000, 1, 0), Partition(F, 3000, 0, 0), Partition(B, 4000, 1, 800)},
         3,
         {{1, 799, "1000"}, {1, 800, "4000"}}},
        {"stream order broken",
         {Partition(B, 0, 2, 0), Partition(B, 1000, 1, 0), Partition(F, 3000, 0, 0)},
         1,
         {{2, 10, "0"}, {1, 10, "1000"}}},
        // Searched from the end, the last partition of the stream that begins early enough.
        {"body offsets backwards",
         {Partition(B, 0, 1, 800), Partition(B, 1000, 1, 0), Partition(F, 3000, 0, 0)},
         1,
         {{1, 799, "1000"}, {1, 800, "1000"}}},
        {"empty", {}, 0, {{1, 0, notFound}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MXFPartitionTable table;
        table.runIn = 0;
        table.partitions = c.partitions;
        // The function returns an iterator to the first partition that breaks the order, or the
        // end, so the distance from the beginning equals the size when the whole table is in
        // order.
        EXPECT_EQ(MXFIndexCalculator::findUnorderedPartition(table.partitions.begin(), table.partitions.end()) -
                      table.partitions.begin(),
                  std::ptrdiff_t(c.unordered));
        for (bool ordered : {true, false}) {
            MXFIndexCalculator calculator(nullptr, nullptr);
            calculator.setUseOrderedSearch(ordered);
            calculator.setPartitions(&table);
            // One break anywhere is enough to give up ordered search for the whole table, even if
            // the stream asked for lies before the break.
            EXPECT_EQ(calculator.partitionsOrdered(), ordered && c.unordered == c.partitions.size());
            for (const auto& [sid, offset, expected] : c.lookups) {
                EXPECT_EQ(Answer([&] { return calculator.partitionForStreamOffset(sid, offset).offset; }), expected)
                    << "BodySID " << sid << " offset " << offset << (ordered ? ", ordered search" : ", linear search");
            }
        }
    }
    // Keys are checked where the order or the search looks at them.
    MXFPartitionTable table;
    // Streams and body offsets are in order here, so the replaced key is the only thing that can
    // make the order check fail.
    table.partitions = {Partition(B, 0, 1, 0), Partition(B, 1000, 1, 10)};
    table.partitions[1].key = mxfkeys::PRIMER_PACK;
    // The calculator is built inside the lambda so that a failure is caught whether the
    // constructor or partitionsOrdered raises it.
    EXPECT_EQ(Answer([&] { return MXFIndexCalculator(&table, nullptr).partitionsOrdered(); }), Failed("valid partition key"));
    MXFIndexCalculator linear(nullptr, nullptr);
    linear.setUseOrderedSearch(false);
    linear.setPartitions(&table);
    // The partition with the wrong key is the one found: its BodyOffset 10 is the last one not
    // above 20. The linear search answers from BodySID and BodyOffset without rejecting the key.
    EXPECT_EQ(Answer([&] { return linear.partitionForStreamOffset(1, 20).offset; }), "1000");
    MXFIndexCalculator none(nullptr, nullptr);
    EXPECT_EQ(Answer([&] { return none.partitionForStreamOffset(1, 0).offset; }), Failed("partitions set"));
    EXPECT_EQ(Answer([&] { return none.partitionForFileOffset(1).offset; }), Failed("partitions set"));
}

// The partition found is the last one that begins strictly before the file offset. An offset equal
// to a partition's start still belongs to the one before, so 5000 gives 0 and 5001 gives 5000, and
// the first byte of the first partition has none.
TEST(MXFIndexCalculator, FileOffsetsToPartitions) {
    MXFPartitionTable table;
    table.partitions = {Partition(H, 0, 0, 0), Partition(B, 5000, 1, 0)};
    // No segments are given, as a lookup by file offset needs the partitions only.
    MXFIndexCalculator calculator(&table, nullptr);
    struct Case {
        uint64_t runIn;
        uint64_t fileOffset;
        std::string partition;
    };
    // File offsets count the run-in and partition offsets do not. With a run-in of 8 the second
    // partition begins at file offset 5008, which still gives 0, and 5009 is the first offset to
    // give 5000.
    const Case cases[] = {
        {0, 0, Failed("found partition for fileOffset")},
        {0, 1, "0"},
        {0, 5000, "0"},
        {0, 5001, "5000"},
        {0, 999999, "5000"},
        {8, 8, Failed("found partition for fileOffset")},
        {8, 9, "0"},
        {8, 5008, "0"},
        {8, 5009, "5000"},
    };
    for (const Case& c : cases) {
        // The calculator was built before this change and has to see it, so it must read the
        // run-in through its pointer at each lookup; a value kept from construction would break
        // the cases with a run-in.
        table.runIn = c.runIn;
        EXPECT_EQ(Answer([&] { return calculator.partitionForFileOffset(c.fileOffset).offset; }), c.partition)
            << "run-in " << c.runIn << ", file offset " << c.fileOffset;
    }
}

// Keeps the order of the calls as text and a copy of each segment, so that the segments can be
// examined after the handler or parser that passed them on is done.
class SegmentRecorder : public MXFIndexHandler {
public:
    std::string events;
    Segments segments;
    void startIndex() override { events += "start "; }
    void endIndex() override { events += "end"; }
    void handle(const MXFIndexTableSegment& segment) override {
        events += "segment ";
        segments.push_back(segment);
    }
};

// Follows one table and one list through their life: filled by the handlers, read by the
// calculator, turned into file offsets by the offsetter, then emptied and filled again for a
// second stream.
TEST(MXFIndexCalculator, InitializingHandlersAndOffsetter) {
    MXFPartitionTable table;
    Segments segments;
    // The calculator and the two handlers share these objects: they are empty now, and what the
    // handlers add later is what the calculator searches.
    MXFIndexCalculator calculator(&table, &segments);
    MXFIndexCalculator::InitializingStructureHandler structure(&table, &calculator);
    MXFIndexCalculator::InitializingIndexHandler index(&segments, &calculator);
    // Until a stream starts, the run-in holds the largest value as a mark that none has been
    // reported, which keeps it apart from a real run-in of 0.
    EXPECT_EQ(table.runIn, ~uint64_t(0));

    // Header 0 (pack 512, header 1024, index 512), body at 3072 (pack 512, index 1024) from stream
    // offset 4096, footer.
    structure.runIn(8);
    // The run-in is reported before the stream starts, so startStream must keep the 8 it finds and
    // must put 0 only where none was reported.
    structure.startStream();
    const std::vector<MXFPartitionInfo> given = {Partition(H, 0, 1, 0, 512, 1024, 512), Partition(B, 3072, 1, 4096, 512, 0, 1024),
                                                 Partition(F, 9000, 0, 0, 512)};
    for (const MXFPartitionInfo& p : given) {
        structure.startPartition(p.key, p.value, p.packSize);
        structure.endPartition(p.key);
    }
    // An empty random index must leave the table as it is; three partitions are still expected
    // below.
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
    EXPECT_EQ(table.runIn, 8u);
    ASSERT_EQ(table.partitions.size(), 3u);
    // startPartition was given no offset, so this one comes from ThisPartition in the pack's
    // value.
    EXPECT_EQ(table.partitions[1].offset, 3072u);
    EXPECT_EQ(table.partitions[1].packSize, 512u);
    EXPECT_TRUE(table.partitions[1].key == given[1].key);
    EXPECT_EQ(table.partitions[1].value.BodyOffset, 4096u);
    EXPECT_EQ(calculator.getPartitions(), &table);
    EXPECT_TRUE(calculator.partitionsOrdered());

    index.startIndex();
    // The three entries lie in different partitions: 0 and 4000 in the header partition, 4096
    // exactly at the BodyOffset of the body partition. The offsetter therefore has to look up the
    // partition for each entry, not once for each segment.
    index.handle(Segment(1, 0, 3, 0, {0, 4000, 4096}));
    index.handle(Segment(1, 3, 1, 0, {5000}));
    index.endIndex();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_TRUE(calculator.segmentsOrdered());
    EXPECT_EQ(calculator.streamOffsetOfEditUnit(1, 3), 5000u);

    // Entries to file offsets: run-in + partition + pack + header + index - body offset.
    SegmentRecorder out;
    MXFIndexOffsetter offsetter(&out, &calculator);
    offsetter.startIndex();
    for (const MXFIndexTableSegment& segment : segments) offsetter.handle(segment);
    offsetter.handle(Segment(1, 0, 0, 4096));  // no entries: unchanged
    offsetter.endIndex();
    // Start, end and each segment are passed on one for one, including the segment without
    // entries.
    EXPECT_EQ(out.events, "start segment segment segment end");
    ASSERT_EQ(out.segments.size(), 3u);
    // In numbers, first is 2056 and second is 520, so the entries become 2056, 6056, 4616 and
    // 5520. The body partition's BodyOffset is subtracted because the entries count from the start
    // of the stream, not of the partition. The file offsets need not rise with the stream offsets,
    // as these made-up partitions do not follow from each other's sizes.
    const uint64_t first = 8 + 512 + 1024 + 512, second = 8 + 3072 + 512 + 1024 - 4096;
    const uint64_t expected[] = {first, first + 4000, second + 4096, second + 5000};
    for (size_t i = 0; i < 4; ++i) {
        // The first segment has three entries, so i / 3 and i % 3 reach its entries 0 to 2 and
        // then entry 0 of the second segment.
        EXPECT_EQ(out.segments[i / 3].IndexEntryArray[i % 3].StreamOffset, expected[i]) << i;
    }
    EXPECT_EQ(out.segments[2].EditUnitByteCount, 4096u);
    EXPECT_TRUE(out.segments[2].IndexEntryArray.empty());
    // The copies are handed on; the owner's segments keep their stream offsets.
    EXPECT_EQ(segments[1].IndexEntryArray[0].StreamOffset, 5000u);

    // A new stream without a run-in starts at 0 and empties the table; without ordered search
    // nothing counts as ordered.
    calculator.setUseOrderedSearch(false);
    // No run-in is reported this time, so the 8 of the first stream must not survive.
    structure.startStream();
    EXPECT_EQ(table.runIn, 0u);
    EXPECT_TRUE(table.partitions.empty());
    structure.startPartition(given[0].key, given[0].value, given[0].packSize);
    structure.endStream(true);
    EXPECT_FALSE(calculator.partitionsOrdered());
    index.startIndex();
    EXPECT_TRUE(segments.empty());
    index.endIndex();
    EXPECT_FALSE(calculator.segmentsOrdered());
    SegmentRecorder nothing;
    MXFIndexOffsetter offsetter2(&nothing, &calculator);
    offsetter2.handle(Segment(1, 0, 1, 0, {0}));
    // The table now holds the header partition alone, with run-in, partition offset and BodyOffset
    // all 0, which leaves 2048. The offsetter works here without a preceding startIndex.
    EXPECT_EQ(nothing.segments.at(0).IndexEntryArray[0].StreamOffset, 0u + 0 + 512 + 1024 + 512);

    // Handlers without a calculator only fill the lists.
    MXFPartitionTable other;
    MXFIndexCalculator::InitializingStructureHandler alone(&other, nullptr);
    alone.startStream();
    // The pack size differs from the 512 in given[1], so the check below shows that it is taken
    // from the argument.
    alone.startPartition(given[1].key, given[1].value, 1024);
    alone.endStream(false);
    EXPECT_EQ(other.partitions.at(0).packSize, 1024u);
    EXPECT_EQ(calculator.getPartitions(), &table);

    MXFIndexCalculator unset(nullptr, nullptr);
    MXFIndexOffsetter withoutPartitions(&nothing, &unset);
    EXPECT_EQ(Failure([&] { withoutPartitions.handle(Segment(1, 0, 1, 0, {0})); }), Failed("partitions set"));
}

// ---- ffmpeg's files -----------------------------------------------------------------------------

// Long GOPs (B pictures, so pictures of many sizes) and enough edit units for three body
// partitions, each behind the index of the one before.
const Sample kPartitioned{"op1a_partitioned",
                          "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=sample_rate=48000 "
                          "-frames:v 560 -c:v mpeg2video -g 12 -bf 2 -c:a pcm_s16le -ac 1 -shortest -f mxf %F"};

// D-10 of several edit units (the shared sample has one): a system item first in each, and a
// constant-size index.
const Sample kD10{"d10_three_units",
                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000:duration=0.16 "
                  "-frames:v 4 -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 "
                  "-rc_init_occupancy 1200000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
                  "-c:a pcm_s16le -ar 48000 -ac 2 -f mxf_d10 %F"};

// As ffprobe reports them and the test below relies on: pos is the offset of the packet's key,
// size the length of its value without key and length field.
struct VideoPacket {
    uint64_t pos = 0, size = 0;
};

// Reads lines of the form name=value and relies on one pos and one size for each packet, in either
// order. A failing ffprobe is recorded as a test failure, but whatever it printed is still parsed.
std::vector<VideoPacket> ProbeVideoPackets(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size "
                                    "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<VideoPacket> packets;
    std::istringstream lines(run.output);
    std::string line;
    VideoPacket packet;
    int fields = 0;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        // The value is converted before the name is looked at, so a value that does not begin with
        // a number throws here, whichever field it belongs to.
        const uint64_t value = std::stoull(line.substr(equals + 1));
        if (name == "pos") packet.pos = value, ++fields;
        if (name == "size") packet.size = value, ++fields;
        // The second field completes a packet; the count goes back to 0 so that the next pos and
        // size make a new one.
        if (fields == 2) packets.push_back(packet), fields = 0;
    }
    return packets;
}

// The file's partitions and index segments as a plain scan finds them.
struct Scanned {
    std::vector<Packet> packets;
    // Lets a computed file offset be tested for being exactly the start of a packet: one that is
    // off by a byte is not found.
    std::map<size_t, size_t> byOffset;  // packet index by key offset
    MXFPartitionTable table;
    std::map<uint64_t, uint64_t> fills;  // fill item size behind each partition pack, by partition offset
    Segments segments;
    uint64_t essenceEnd = 0;  // the footer's offset
};

// Partitions and segments go through the same initializing handlers as in the test above, without
// a calculator. Calculators built on the result point into out, so it has to outlive them.
void ScanFile(const Bytes& file, Scanned& out) {
    out.packets = Walk(file);
    const std::vector<Packet>& packets = out.packets;
    MXFIndexCalculator::InitializingStructureHandler structure(&out.table, nullptr);
    SegmentRecorder found;
    ErrorRecorder errors;
    // With no run-in reported the table's run-in becomes 0, so the offsets computed from it count
    // from the first byte of the file, as the packets' offsets do.
    structure.startStream();
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        out.byOffset[p.offset] = i;
        if (mxfutil::isPartitionPackKey(p.key)) {
            MXFPartitionValue value;
            mxfutil::internalize(Bytes(file.begin() + p.valueOffset, file.begin() + p.offset + p.size), value);
            const bool fill = i + 1 < packets.size() && mxfutil::isFillItemKey(packets[i + 1].key);
            const uint64_t fillSize = fill ? packets[i + 1].size : 0;
            out.fills[p.offset] = fillSize;
            // The pack size includes the fill item behind the pack, because HeaderByteCount and
            // IndexByteCount begin only after it. Without the fill, the computed offsets would
            // come out too low by its size.
            structure.startPartition(p.key, value, p.size + fillSize);
            structure.endPartition(p.key);
            // Without a footer essenceEnd stays 0, and the last edit unit would then find no
            // picture and fail the test.
            if (p.key[13] == mxfkeys::PARTITION_FOOTER) out.essenceEnd = p.offset;
        } else if (p.key == mxfkeys::INDEX_TABLE_SEGMENT) {
            // Each index segment is parsed by itself from a copy of its packet, key included. The
            // recorder is shared, so the segments gather in file order, and the errors of all of
            // them are checked once after the loop.
            MXFIndexParser parser(&found);
            parser.setErrorHandler(&errors);
            const Bytes one(file.begin() + p.offset, file.begin() + p.offset + p.size);
            MemoryStream in(one, true);
            GenericKLVReader reader(&parser);
            reader.setErrorHandler(&errors);
            reader.read(in);
        }
    }
    structure.endStream(false);
    EXPECT_EQ(ReportText(errors.reports), "");
    MXFIndexCalculator::InitializingIndexHandler index(&out.segments, nullptr);
    index.startIndex();
    for (const MXFIndexTableSegment& segment : found.segments) index.handle(segment);
    index.endIndex();
}

// An essence element with another value in byte 12, such as sound, does not count, so an edit unit
// may hold further elements beside its one picture.
bool IsPicture(const KLVKey& key) {
    return mxfkeys::GC_ESSENCE_ELEMENT.matches(key) && (key[12] == 0x15 || key[12] == 0x05);
}

// Each edit unit's file offset is the key of its first element; between it and the next edit unit
// lies one picture element, ffprobe's video packet of that number.
TEST(MXFIndexCalculator, FfmpegEditUnitsAtTheirPackets) {
    VESK_REQUIRE_TOOL("ffprobe");
    for (const Sample* sample : {&kSamples[0], &kD10, &kPartitioned}) {
        SCOPED_TRACE(sample->name);
        const std::string& path = SampleFile(*sample);
        const Bytes file = FileBytes(path);
        Scanned scan;
        ScanFile(file, scan);
        ASSERT_FALSE(scan.segments.empty());
        // The first segment's stream stands for the file; the lookups below ask for this BodySID
        // alone.
        const uint32_t sid = scan.segments[0].BodySID;
        const MXFIndexCalculator calculator(&scan.table, &scan.segments);
        // Ordered search is on without being asked for, and these two checks make sure that it is
        // what the samples exercise.
        ASSERT_TRUE(calculator.partitionsOrdered());
        ASSERT_TRUE(calculator.segmentsOrdered());
        const std::vector<VideoPacket> video = ProbeVideoPackets(path);
        // The last edit unit is reached as video.size() - 1 below, which would wrap around with no
        // packets.
        ASSERT_GE(video.size(), 1u);

        std::vector<uint64_t> offsets;
        std::set<uint64_t> partitionsUsed;
        for (size_t n = 0; n < video.size(); ++n) {
            const uint64_t s = calculator.streamOffsetOfEditUnit(sid, static_cast<long long>(n));
            const MXFPartitionInfo& p = calculator.partitionForStreamOffset(sid, s);
            partitionsUsed.insert(p.offset);
            // Run-in, partition, pack with fill, header and index add up to where the partition's
            // essence begins; s less BodyOffset is how far into that essence the edit unit lies.
            // The offsetter must arrive at the same sum, which is checked further down.
            const uint64_t offset = s + scan.table.runIn + p.offset + p.packSize + p.value.HeaderByteCount +
                                    p.value.IndexByteCount - p.value.BodyOffset;
            offsets.push_back(offset);
            // Counting the pack alone lands the fill item's size earlier, never on an element.
            const uint64_t fill = scan.fills.at(p.offset);
            // With no fill the check below would look at the edit unit's own offset and find its
            // essence element there.
            ASSERT_GT(fill, 0u);
            const auto alone = scan.byOffset.find(offset - fill);
            EXPECT_TRUE(alone == scan.byOffset.end() || !mxfkeys::GC_ESSENCE_ELEMENT.matches(scan.packets[alone->second].key))
                << "edit unit " << n;
        }
        if (sample == &kPartitioned) {
            // Only partitions after the first of a stream have a BodyOffset above 0, so using
            // several is what puts the subtraction to the test.
            EXPECT_GE(partitionsUsed.size(), 3u);
        }
        if (sample == &kD10) {
            EXPECT_EQ(video.size(), 3u);
        }
        // The footer ends the last edit unit, so that offsets[n + 1] exists for each edit unit in
        // the loop.
        offsets.push_back(scan.essenceEnd);
        for (size_t n = 0; n < video.size(); ++n) {
            SCOPED_TRACE("edit unit " + std::to_string(n));
            const auto first = scan.byOffset.find(offsets[n]);
            ASSERT_NE(first, scan.byOffset.end());
            const KLVKey& key = scan.packets[first->second].key;
            EXPECT_TRUE(mxfkeys::GC_ESSENCE_ELEMENT.matches(key) || mxfkeys::GC_SYSTEM_ITEM.matches(key)) << Text(key);
            std::vector<const Packet*> pictures;
            // The range may run across index segments, fill items and partition packs where an
            // edit unit is the last of its partition, so only pictures are counted.
            for (size_t k = first->second; k < scan.packets.size() && scan.packets[k].offset < offsets[n + 1]; ++k) {
                if (IsPicture(scan.packets[k].key)) pictures.push_back(&scan.packets[k]);
            }
            ASSERT_EQ(pictures.size(), 1u);
            EXPECT_EQ(pictures[0]->offset, video[n].pos);
            EXPECT_EQ(pictures[0]->offset + pictures[0]->size - pictures[0]->valueOffset, video[n].size);
        }

        // The offsetter's entries are the same file offsets.
        SegmentRecorder offset;
        MXFIndexOffsetter offsetter(&offset, &calculator);
        size_t entries = 0;
        for (const MXFIndexTableSegment& segment : scan.segments) offsetter.handle(segment);
        for (const MXFIndexTableSegment& segment : offset.segments) {
            for (size_t i = 0; i < segment.IndexEntryArray.size(); ++i, ++entries) {
                // The entry's edit unit is the segment's start plus its place in the array; at()
                // throws if a segment holds entries beyond the end of the list.
                EXPECT_EQ(segment.IndexEntryArray[i].StreamOffset, offsets.at(segment.IndexStartPosition + i));
            }
        }

        const MXFIndexTableSegment& last = calculator.segmentForEditUnit(sid, static_cast<long long>(video.size() - 1));
        if (last.EditUnitByteCount != 0) {
            EXPECT_EQ(entries, 0u);  // constant size
            // The checks below depend on entries that run out, which a constant-size index does
            // not have.
            continue;
        }
        EXPECT_GE(entries, video.size());
        // Past the last edit unit, and with the last segment's entries one short.
        const long long end = static_cast<long long>(video.size());
        EXPECT_EQ(Answer([&] { return calculator.streamOffsetOfEditUnit(sid, end); }), Failed("found edit unit in index"));
        Segments cut = scan.segments;
        for (MXFIndexTableSegment& segment : cut) {
            // IndexDuration stays as it was, so the segment still announces the last edit unit but
            // holds no entry for it, and the lookup must fail instead of reading past the array.
            // Each segment that ends there is cut, or an uncut one could still answer.
            if (segment.IndexStartPosition + segment.IndexDuration == end) segment.IndexEntryArray.pop_back();
        }
        const MXFIndexCalculator shortened(&scan.table, &cut);
        EXPECT_EQ(Answer([&] { return shortened.streamOffsetOfEditUnit(sid, end - 1); }), Failed("found edit unit in index"));
        // With a single edit unit, end - 2 would be -1. Otherwise the edit unit before the missing
        // one must be answered as before.
        if (end >= 2) {
            EXPECT_EQ(shortened.streamOffsetOfEditUnit(sid, end - 2), calculator.streamOffsetOfEditUnit(sid, end - 2));
        }
    }
}

}  // namespace
