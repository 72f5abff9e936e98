/*
 * Finds where an edit unit lies: index table segments turn a position into a stream offset, and
 * the partition table turns a stream or file offset into a partition. The calculator keeps plain
 * pointers to both, and its setters judge once whether each is sorted, which decides between
 * binary search and a linear scan. The initializing handlers hand over their data when the stream
 * or index ends, so order is judged on the finished lists. The offsetter uses the same lookup to
 * change stream offsets in index entries into file offsets.
 */
#include "trelkit/mxf/index_calculator.h"

#include <algorithm>

#include "trelkit/klv/util.h"

using util::assertion_check;

namespace {

bool isFooter(const KLVKey& key) { return key[13] == mxfkeys::PARTITION_FOOTER; }

void checkPartitionKey(const KLVKey& key) { assertion_check(mxfutil::isPartitionPackKey(key), "valid partition key"); }

// A segment with entries covers a half-open range: start 100 and duration 25 hold positions 100 to
// 124. For a constant size, start and duration merely tell which of two segments serves position 0
// and which the rest.
bool matches(const MXFIndexTableSegment& segment, uint32_t bodySID, long long position) {
    if (segment.BodySID != bodySID) return false;
    if (segment.EditUnitByteCount == 0) {
        return segment.IndexStartPosition <= position && position < segment.IndexStartPosition + segment.IndexDuration;
    }
    // A constant-size layout may give its first edit unit a segment (0, duration 1) of its own and
    // the rest one starting at 1; constant-size segments have no upper bound.
    if (position == 0) return segment.IndexStartPosition != 1;
    return segment.IndexStartPosition != 0 || segment.IndexDuration != 1;
}

}  // namespace

// ---- MXFIndexCalculator ------------------------------------------------------------------------

MXFIndexCalculator::MXFIndexCalculator(const MXFPartitionTable* partitions, const segments_t* segments) {
    setPartitions(partitions);
    setSegments(segments);
}

// The order is judged here and remembered, so a table that changes afterwards has to be set again.
// The table is not copied and must outlive its use by the lookups.
void MXFIndexCalculator::setPartitions(const MXFPartitionTable* partitions) {
    m_Partitions = partitions;
    m_PartitionsOrdered = m_UseOrderedSearch && (!partitions || findUnorderedPartition(partitions->partitions.begin(),
                                                                                        partitions->partitions.end()) ==
                                                                     partitions->partitions.end());
}

void MXFIndexCalculator::setSegments(const segments_t* segments) {
    m_Segments = segments;
    m_SegmentsOrdered = m_UseOrderedSearch && (!segments || segmentsInOrder(*segments));
}

// Compares neighbours by BodySID, then BodyOffset, and gives the first partition that breaks the
// order, or last. A footer may follow anything, but another kind of partition after a footer
// breaks the order, so an ordered table has its footers at the end.
MXFIndexCalculator::partition_iterator MXFIndexCalculator::findUnorderedPartition(partition_iterator first,
                                                                                  partition_iterator last) {
    if (first == last) return last;
    for (partition_iterator current = first, next = std::next(first); next != last; current = next++) {
        checkPartitionKey(next->key);
        if (isFooter(next->key)) continue;
        checkPartitionKey(current->key);
        if (isFooter(current->key) || next->value.BodySID < current->value.BodySID ||
            (next->value.BodySID == current->value.BodySID && next->value.BodyOffset < current->value.BodyOffset)) {
            return next;
        }
    }
    return last;
}

// Within one BodySID a segment breaks the order when it both starts and ends before the previous
// one, as 0 to 25 after 25 to 50 does.
bool MXFIndexCalculator::segmentsInOrder(const segments_t& segments) {
    for (size_t i = 1; i < segments.size(); ++i) {
        const MXFIndexTableSegment &previous = segments[i - 1], &current = segments[i];
        if (current.BodySID < previous.BodySID) return false;
        if (current.BodySID == previous.BodySID && current.IndexStartPosition < previous.IndexStartPosition &&
            current.IndexStartPosition + current.IndexDuration < previous.IndexStartPosition + previous.IndexDuration) {
            return false;
        }
    }
    return true;
}

const MXFIndexTableSegment& MXFIndexCalculator::segmentForEditUnit(uint32_t bodySID, long long position) const {
    assertion_check(m_Segments != nullptr, "index segments set");
    const segments_t& segments = *m_Segments;
    if (m_SegmentsOrdered) {
        // The 0 is a dummy, as the comparison reads bodySID and position from its captures. With
        // starts 0, 50 and 100, position 60 gives the bound at 100, and the segment before it,
        // starting at 50, is the one to test.
        const auto bound = std::upper_bound(segments.begin(), segments.end(), 0,
                                            [&](int, const MXFIndexTableSegment& segment) {
                                                return segment.BodySID > bodySID ||
                                                       (segment.BodySID == bodySID && segment.IndexStartPosition > position);
                                            });
        if (bound != segments.begin() && matches(*std::prev(bound), bodySID, position)) return *std::prev(bound);
    } else {
        for (const MXFIndexTableSegment& segment : segments) {
            if (matches(segment, bodySID, position)) return segment;
        }
    }
    throw util::assertion_failure("found edit unit in index");
}

uint64_t MXFIndexCalculator::streamOffsetOfEditUnit(uint32_t bodySID, long long position) const {
    const MXFIndexTableSegment& r = segmentForEditUnit(bodySID, position);
    if (r.EditUnitByteCount == 0) {
        // A segment may announce more edit units than it has entries for.
        const auto entry = static_cast<unsigned long long>(position - r.IndexStartPosition);
        assertion_check(entry < r.IndexEntryArray.size(), "found edit unit in index");
        return r.IndexEntryArray[entry].StreamOffset;
    }
    // The first edit unit has a size of its own here: with 300 bytes for it and 200 for the
    // others, position 3 lies at 2 * 200 + 300 = 700.
    if (r.IndexStartPosition == 1) {
        const MXFIndexTableSegment& s = segmentForEditUnit(bodySID, 0);
        assertion_check(s.IndexStartPosition == 0 && s.IndexDuration == 1, "valid CBE index segment");
        return static_cast<uint64_t>(position - 1) * r.EditUnitByteCount + s.EditUnitByteCount;
    }
    assertion_check(r.IndexStartPosition == 0, "valid CBE index start position");
    return static_cast<uint64_t>(position) * r.EditUnitByteCount;
}

// Gives the last partition of this BodySID whose BodyOffset is not past streamOffset: with
// BodyOffsets 0, 1000 and 2000, offset 1500 gives the one at 1000. There is no upper bound, so an
// offset beyond the last partition's data still gives that partition.
const MXFPartitionInfo& MXFIndexCalculator::partitionForStreamOffset(uint32_t bodySID, uint64_t streamOffset) const {
    assertion_check(m_Partitions != nullptr, "partitions set");
    const std::vector<MXFPartitionInfo>& partitions = m_Partitions->partitions;
    const auto holds = [&](const MXFPartitionInfo& p) {
        return p.value.BodySID == bodySID && p.value.BodyOffset <= streamOffset;
    };
    if (m_PartitionsOrdered) {
        const auto bound = std::upper_bound(partitions.begin(), partitions.end(), 0, [&](int, const MXFPartitionInfo& p) {
            checkPartitionKey(p.key);
            // Footers sort after the rest whatever their BodySID, in step with
            // findUnorderedPartition.
            return isFooter(p.key) || p.value.BodySID > bodySID ||
                   (p.value.BodySID == bodySID && p.value.BodyOffset > streamOffset);
        });
        if (bound != partitions.begin() && holds(*std::prev(bound))) return *std::prev(bound);
    } else {
        const auto found = std::find_if(partitions.rbegin(), partitions.rend(), holds);
        if (found != partitions.rend()) return *found;
    }
    throw util::assertion_failure("found partition for streamOffset");
}

// Needs the partitions sorted by offset and has no linear fallback. The result starts strictly
// before fileOffset: without a run-in and with partitions at 0 and 4096, offset 4096 gives the one
// at 0, and offset 0 fails the assertion.
const MXFPartitionInfo& MXFIndexCalculator::partitionForFileOffset(uint64_t fileOffset) const {
    assertion_check(m_Partitions != nullptr, "partitions set");
    const std::vector<MXFPartitionInfo>& partitions = m_Partitions->partitions;
    const uint64_t runIn = m_Partitions->runIn;
    const auto bound = std::lower_bound(partitions.begin(), partitions.end(), fileOffset,
                                        [&](const MXFPartitionInfo& p, uint64_t offset) { return runIn + p.offset < offset; });
    assertion_check(bound != partitions.begin(), "found partition for fileOffset");
    return *std::prev(bound);
}

// ---- The initializing handlers -----------------------------------------------------------------

void MXFIndexCalculator::InitializingStructureHandler::runIn(uint64_t length) {
    m_Table->runIn = length;
    m_RunInSeen = true;
}

void MXFIndexCalculator::InitializingStructureHandler::startStream() {
    // A run-in length may arrive before the stream starts and must survive this reset. The flag is
    // then dropped, so a following stream without a run-in begins at 0.
    if (!m_RunInSeen) m_Table->runIn = 0;
    m_RunInSeen = false;
    m_Table->partitions.clear();
}

void MXFIndexCalculator::InitializingStructureHandler::endStream(bool) {
    if (m_Calculator) m_Calculator->setPartitions(m_Table);
}

void MXFIndexCalculator::InitializingStructureHandler::startPartition(const KLVKey& key, const MXFPartitionValue& value,
                                                                      uint64_t packSize) {
    m_Table->partitions.push_back({key, value.ThisPartition, value, packSize});
}

void MXFIndexCalculator::InitializingIndexHandler::endIndex() {
    if (m_Calculator) m_Calculator->setSegments(m_Segments);
}

// ---- MXFIndexOffsetter -------------------------------------------------------------------------

void MXFIndexOffsetter::handle(const MXFIndexTableSegment& segment) {
    MXFIndexTableSegment copy = segment;
    for (MXFIndexTableSegment::IndexEntry& entry : copy.IndexEntryArray) {
        // The lookup checks that the partitions are set.
        const MXFPartitionInfo& p = m_Calculator->partitionForStreamOffset(copy.BodySID, entry.StreamOffset);
        // The lookup gives a BodyOffset no greater than the entry's offset. Entry 1500 in a
        // partition at 4096 with BodyOffset 1000, a 120-byte pack, no header bytes and 512 index
        // bytes becomes 4096 + 120 + 512 + 500 = 5228, plus the run-in.
        entry.StreamOffset += m_Calculator->getPartitions()->runIn + p.offset + p.packSize + p.value.HeaderByteCount +
                              p.value.IndexByteCount - p.value.BodyOffset;
    }
    m_Target->handle(copy);
}
