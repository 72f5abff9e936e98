// Edit units to file offsets in two steps: an edit unit of a body stream to its stream offset (the
// index table segments) and a stream offset to the partition whose essence holds it (the partition
// packs). The file offset of stream offset s in partition p is
//   s + runIn + p.offset + p.packSize + HeaderByteCount + IndexByteCount - BodyOffset.
// The calculator borrows both lists from its owner, which fills them through the two initializing
// handlers; bisection is used only where a list was found in order when it was filled.
#pragma once

#include <cstdint>
#include <vector>

#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/structure_coding.h"

struct MXFPartitionInfo {
    KLVKey key;
    uint64_t offset = 0;  // ThisPartition: counted from the first byte after the run-in
    MXFPartitionValue value;
    uint64_t packSize = 0;  // the pack and its fill item: HeaderByteCount starts behind them
};

struct MXFPartitionTable {
    uint64_t runIn = ~uint64_t(0);  // all ones until the structure has been read
    std::vector<MXFPartitionInfo> partitions;
};

class MXFIndexCalculator {
public:
    typedef std::vector<MXFPartitionInfo>::const_iterator partition_iterator;
    typedef std::vector<MXFIndexTableSegment> segments_t;

    // Fills the owner's table; at endStream the calculator (if any) is pointed at it.
    class InitializingStructureHandler : public MXFStructureHandler {
    public:
        InitializingStructureHandler(MXFPartitionTable* table, MXFIndexCalculator* calculator)
            : m_Table(table), m_Calculator(calculator) {}

        void runIn(uint64_t length) override;
        void startStream() override;  // run-in 0 unless runIn came first; empties the table
        void endStream(bool aborted) override;
        void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
        void endPartition(const KLVKey&) override {}
        void randomIndex(const MXFRandomIndex&) override {}

    private:
        MXFPartitionTable* m_Table;
        bool m_RunInSeen = false;
        MXFIndexCalculator* m_Calculator;
    };

    // Fills the owner's segment list; at endIndex the calculator (if any) is pointed at it.
    class InitializingIndexHandler : public MXFIndexHandler {
    public:
        InitializingIndexHandler(segments_t* segments, MXFIndexCalculator* calculator)
            : m_Segments(segments), m_Calculator(calculator) {}

        void startIndex() override { m_Segments->clear(); }
        void endIndex() override;
        void handle(const MXFIndexTableSegment& segment) override { m_Segments->push_back(segment); }

    private:
        segments_t* m_Segments;
        MXFIndexCalculator* m_Calculator;
    };

    // Ordered search on; the order flags are those of the given lists (either may be null).
    MXFIndexCalculator(const MXFPartitionTable* partitions, const segments_t* segments);
    virtual ~MXFIndexCalculator() = default;

    // Failures throw util::assertion_failure: "index segments set", "found edit unit in index" (also
    // for an entry the segment does not hold), "valid CBE index segment", "valid CBE index start position".
    uint64_t streamOffsetOfEditUnit(uint32_t bodySID, long long position) const;
    const MXFIndexTableSegment& segmentForEditUnit(uint32_t bodySID, long long position) const;
    // "partitions set", "found partition for streamOffset", "valid partition key".
    const MXFPartitionInfo& partitionForStreamOffset(uint32_t bodySID, uint64_t streamOffset) const;
    // The partition holding the byte before `fileOffset` (an end offset); "found partition for fileOffset".
    const MXFPartitionInfo& partitionForFileOffset(uint64_t fileOffset) const;
    // The first partition that breaks the (BodySID, BodyOffset) order, footers last; or `last`.
    static partition_iterator findUnorderedPartition(partition_iterator first, partition_iterator last);
    static bool segmentsInOrder(const segments_t& segments);

    // The setters recompute the list's order flag; the lists stay the caller's.
    void setPartitions(const MXFPartitionTable* partitions);
    void setSegments(const segments_t* segments);
    void setUseOrderedSearch(bool use) { m_UseOrderedSearch = use; }
    const MXFPartitionTable* getPartitions() const { return m_Partitions; }
    bool partitionsOrdered() const { return m_PartitionsOrdered; }
    bool segmentsOrdered() const { return m_SegmentsOrdered; }

private:
    bool m_UseOrderedSearch = true;
    const MXFPartitionTable* m_Partitions = nullptr;
    bool m_PartitionsOrdered = true;
    const segments_t* m_Segments = nullptr;
    bool m_SegmentsOrdered = true;
};

// Hands each segment on with every index entry's stream offset replaced by its file offset; the
// target and the calculator are borrowed.
class MXFIndexOffsetter : public MXFIndexHandler {
public:
    MXFIndexOffsetter(MXFIndexHandler* target, const MXFIndexCalculator* calculator)
        : m_Target(target), m_Calculator(calculator) {}

    void startIndex() override { m_Target->startIndex(); }
    void endIndex() override { m_Target->endIndex(); }
    void handle(const MXFIndexTableSegment& segment) override;  // "partitions set"

private:
    MXFIndexHandler* m_Target;
    const MXFIndexCalculator* m_Calculator;
};
