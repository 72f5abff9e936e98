/*
 * Edits MXF files held in memory as byte vectors, finding its places by walking the KLV items: a
 * 16-byte key, a length field, then the value. The walks step from one item to the next by the
 * decoded length and end quietly at an item that does not fit, so a damaged length hides what
 * follows it. Edits overwrite bytes where they lie and only CutAt changes the size, so positions
 * found before an edit still point at the same fields after it. Functions that take the vector by
 * value return an altered copy, while those that take it by non-const reference change the
 * caller's bytes.
 */
#include "vesk_test/mxf_damage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "frame/key_problem.h"

namespace vesk_test {

namespace {

// Reads n bytes as a big-endian number, so 01 02 gives 258. The caller guarantees that n bytes are
// readable and that n is at most 8.
uint64_t Be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// The value length of the KLV whose length field starts at `at`, and that field's size; false
// when it does not fit in the file.
bool Length(const std::vector<uint8_t>& b, size_t at, uint64_t* length, size_t* fieldSize) {
    if (at >= b.size()) return false;
    if (b[at] < 0x80) {
        *length = b[at];
        *fieldSize = 1;
        return true;
    }
    // Long form: the low seven bits count the length bytes that follow. 83 00 00 58 gives n = 3,
    // length 88 and field size 4.
    const int n = b[at] & 0x7F;
    // A count of 0 gives no length, and more than 8 bytes would not fit in uint64_t. Only the
    // field itself is checked against the file here; callers check the value.
    if (n == 0 || n > 8 || at + 1 + size_t(n) > b.size()) return false;
    *length = Be(&b[at + 1], n);
    *fieldSize = 1 + size_t(n);
    return true;
}

// Items 8-15 of the labels (the version byte 7 differs between writers).
const uint8_t kDuration[8] = {0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00};
const uint8_t kContainerDuration[8] = {0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};
const uint8_t kIndexDuration[8] = {0x07, 0x02, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00};

// Calls `visit(key position, value position, value length)` for each KLV item from the start,
// up to bytes that begin no item.
void ForEachItem(const std::vector<uint8_t>& b, const std::function<void(size_t, size_t, uint64_t)>& visit) {
    size_t at = 0;
    while (at + 17 <= b.size() && Vesk::HasLabelPrefix(&b[at], 4)) {
        uint64_t length = 0;
        size_t field = 0;
        // Compares with the bytes that remain instead of adding, since an 8-byte length could wrap
        // the sum around.
        if (!Length(b, at + 16, &length, &field) || length > b.size() - (at + 16 + field)) break;
        visit(at, at + 16 + field, length);
        at = at + 16 + field + length;
    }
}

}  // namespace

std::vector<uint8_t> CutAt(const std::vector<uint8_t>& bytes, uint64_t size) {
    // A size past the end is clamped, giving a full copy.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + int64_t(std::min<uint64_t>(size, bytes.size())));
}

std::vector<uint8_t> ZeroFilledFrom(std::vector<uint8_t> bytes, uint64_t offset) {
    if (offset < bytes.size()) std::fill(bytes.begin() + int64_t(offset), bytes.end(), 0);
    return bytes;
}

// Passes each 8-byte duration in the local sets through `change`, which may also lower it, and
// returns how many were rewritten. Sets are read in file order because a primer pack decides which
// tags mean a duration in the sets after it.
int RaiseDurations(std::vector<uint8_t>& b, const std::function<int64_t(int64_t)>& change) {
    // The static tags, until a primer pack says otherwise.
    std::map<uint16_t, bool> durationTags = {{0x0202, true}, {0x3002, true}, {0x3f0d, true}};
    int changed = 0;
    size_t at = 0;
    while (at + 17 <= b.size() && Vesk::HasLabelPrefix(&b[at], 4)) {
        uint64_t length = 0;
        size_t field = 0;
        if (!Length(b, at + 16, &length, &field) || length > b.size() - (at + 16 + field)) break;
        const size_t value = at + 16 + field;
        const uint8_t* key = &b[at];
        if (key[4] == 0x02 && key[5] == 0x05 && key[13] == 0x05 && length >= 8) {
            // Primer pack: a batch of (local tag, label).
            const uint64_t count = Be(&b[value], 4), size = Be(&b[value + 4], 4);
            // The count comes from 4 bytes, so count * 18 cannot overflow 64 bits; two entries
            // need 8 + 36 = 44 bytes. A pack that fails this test leaves the earlier tags in
            // force.
            if (size == 18 && 8 + count * 18 <= length) {
                durationTags.clear();
                for (uint64_t i = 0; i < count; ++i) {
                    const uint8_t* entry = &b[value + 8 + i * 18];
                    const uint8_t* label = entry + 2;
                    if (std::memcmp(label + 8, kDuration, 8) == 0 || std::memcmp(label + 8, kContainerDuration, 8) == 0 ||
                        std::memcmp(label + 8, kIndexDuration, 8) == 0) {
                        durationTags[uint16_t(Be(entry, 2))] = true;
                    }
                }
                durationTags[0x3f0d] = true;  // index segments use their fixed tags
            }
        } else if (key[4] == 0x02 && key[5] == 0x53) {
            // A local set: 2-byte tags and 2-byte lengths.
            for (size_t item = value; item + 4 <= value + length;) {
                const uint16_t tag = uint16_t(Be(&b[item], 2));
                const size_t size = size_t(Be(&b[item + 2], 2));
                // An item that overruns its set ends this set only; the outer walk still goes on
                // to the next KLV.
                if (item + 4 + size > value + length) break;
                // The size test keeps the 8-byte write below inside the item. Presence in the map
                // is what counts, not the stored bool.
                if (size == 8 && durationTags.count(tag)) {
                    const int64_t raised = change(int64_t(Be(&b[item + 4], 8)));
                    for (int i = 0; i < 8; ++i) b[item + 4 + size_t(i)] = uint8_t(uint64_t(raised) >> (56 - 8 * i));
                    ++changed;
                }
                item += 4 + size;
            }
        }
        at = value + length;
    }
    return changed;
}

std::vector<uint64_t> IndexStreamOffsetPlaces(const std::vector<uint8_t>& b) {
    std::vector<uint64_t> places;
    for (const IndexSegmentPlaces& segment : IndexSegmentsOf(b)) {
        // The stream offset takes 8 bytes from byte 3 of an entry, hence the minimum of 11.
        // Entries at 1000 with size 11 give 1003, 1014 and so on. An array that runs past the file
        // is skipped whole.
        if (segment.entries == 0 || segment.entrySize < 11 ||
            segment.entries + uint64_t{segment.entryCount} * segment.entrySize > b.size()) {
            continue;
        }
        for (uint64_t i = 0; i < segment.entryCount; ++i) places.push_back(segment.entries + i * segment.entrySize + 3);
    }
    return places;
}

// Writes 8 bytes big-endian without a range check, so `place` should come from
// IndexStreamOffsetPlaces on bytes of the same size.
void SetStreamOffset(std::vector<uint8_t>& bytes, uint64_t place, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[place + size_t(i)] = uint8_t(value >> (56 - 8 * i));
}

// Patch bytes that would fall past the end are dropped; the vector never grows.
std::vector<uint8_t> Overwritten(std::vector<uint8_t> bytes, uint64_t offset, const std::vector<uint8_t>& patch) {
    for (size_t i = 0; i < patch.size() && offset + i < bytes.size(); ++i) bytes[offset + i] = patch[i];
    return bytes;
}

std::vector<uint8_t> ZerosOver(std::vector<uint8_t> bytes, uint64_t offset, uint64_t count) {
    if (offset < bytes.size()) {
        // Clamping to the remaining bytes avoids forming offset + count, which could wrap for a
        // huge count.
        std::fill_n(bytes.begin() + int64_t(offset), std::min<uint64_t>(count, bytes.size() - offset), 0);
    }
    return bytes;
}

// Needs `key` to be the position of a KLV whose length is in the long form. The new length keeps
// the same number of bytes, so nothing moves: 83 00 00 58 with by = -8 becomes 83 00 00 50.
std::vector<uint8_t> LengthChanged(std::vector<uint8_t> bytes, uint64_t key, int64_t by) {
    const size_t count = bytes.at(key + 16) & 0x7F;
    uint64_t length = Be(&bytes.at(key + 17), int(count));
    length = uint64_t(int64_t(length) + by);
    // Fills from the last byte backwards; bits that do not fit in the field are lost.
    for (size_t i = count; i-- > 0; length >>= 8) bytes[key + 17 + i] = uint8_t(length);
    return bytes;
}

// Lowers every duration by one, then copies the index segments back from the original, so they
// keep their values while the other sets disagree with them. Finding no duration at all fails the
// calling test.
std::vector<uint8_t> HeaderDurationsLowered(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> lowered = bytes;
    EXPECT_GT(RaiseDurations(lowered, [](int64_t d) { return d - 1; }), 0);
    for (size_t at = 0; at + 17 <= bytes.size();) {
        uint64_t length = 0;
        size_t field = 0;
        if (!Length(bytes, at + 16, &length, &field)) break;
        const size_t end = at + 16 + field + size_t(length);
        if (end > bytes.size()) break;
        if (Vesk::IsIndexSegmentKey(&bytes[at])) {
            std::copy(bytes.begin() + int64_t(at), bytes.begin() + int64_t(end), lowered.begin() + int64_t(at));
        }
        at = end;
    }
    return lowered;
}

std::vector<uint8_t> PartitionPackOver(std::vector<uint8_t> bytes, uint64_t offset) {
    std::vector<uint8_t> pack = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                 0x0d, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00, 0x83, 0x00, 0x00, 88};
    // 20 bytes of key and length plus 88 zero bytes make an item of 108 bytes whose length field
    // matches its value.
    pack.resize(pack.size() + 88, 0);
    return Overwritten(std::move(bytes), offset, pack);
}

int ChangeEditUnitByteCounts(std::vector<uint8_t>& b, const std::function<int64_t(int64_t)>& change) {
    int changed = 0;
    for (const IndexSegmentPlaces& segment : IndexSegmentsOf(b)) {
        // Position 0 marks a segment without this item; a real one lies after a key and so is
        // never 0.
        if (segment.editUnitByteCount == 0) continue;
        const uint64_t count = uint64_t(change(int64_t(Be(&b[segment.editUnitByteCount], 4))));
        for (int i = 0; i < 4; ++i) b[segment.editUnitByteCount + size_t(i)] = uint8_t(count >> (24 - 8 * i));
        ++changed;
    }
    return changed;
}

// Lists the index segments in file order, including those where neither item is found, so callers
// must check a position before using it.
std::vector<IndexSegmentPlaces> IndexSegmentsOf(const std::vector<uint8_t>& b) {
    std::vector<IndexSegmentPlaces> segments;
    ForEachItem(b, [&](size_t key, size_t value, uint64_t length) {
        if (!Vesk::IsIndexSegmentKey(&b[key])) return;
        IndexSegmentPlaces segment;
        for (size_t item = value; item + 4 <= value + length;) {
            const uint16_t tag = uint16_t(Be(&b[item], 2));
            const size_t size = size_t(Be(&b[item + 2], 2));
            if (item + 4 + size > value + length) break;
            if (tag == 0x3f05 && size == 4) segment.editUnitByteCount = item + 4;
            // The array starts with a 4-byte count and a 4-byte entry size. With the 4 bytes of
            // tag and length before them, the entries begin at item + 12.
            if (tag == 0x3f0a && size >= 8) {
                segment.entryCount = uint32_t(Be(&b[item + 4], 4));
                segment.entrySize = uint32_t(Be(&b[item + 8], 4));
                segment.entries = segment.entryCount != 0 ? item + 12 : 0;
            }
            item += 4 + size;
        }
        segments.push_back(segment);
    });
    return segments;
}

std::vector<uint64_t> EssenceElementKeys(const std::vector<uint8_t>& b) {
    std::vector<uint64_t> keys;
    ForEachItem(b, [&](size_t key, size_t, uint64_t) {
        // ForEachItem visits only items with a whole key in range, so these key bytes can be read
        // without another check.
        if (b[key + 4] != 0x01 || b[key + 5] != 0x02) return;
        const bool generic = b[key + 8] == 0x0d && b[key + 9] == 0x01 && b[key + 10] == 0x03 && b[key + 11] == 0x01;
        // A maker's own element (the raw camera's pictures) keeps the item type in byte 12 too.
        const bool maker = b[key + 8] == 0x0e && b[key + 11] == 0x03;
        if (generic || maker) keys.push_back(key);
    });
    return keys;
}

// Copies the file's first KLV over the bytes at `at` and returns its full size, or 0 with nothing
// changed when it does not fit.
uint64_t PasteHeaderPartitionPack(std::vector<uint8_t>& b, uint64_t at) {
    uint64_t length = 0;
    size_t field = 0;
    if (b.size() < 17 || !Length(b, 16, &length, &field)) return 0;
    const uint64_t pack = 16 + field + length;
    // The first test must come first: it keeps b.size() - pack from wrapping below zero.
    if (pack > b.size() || at > b.size() - pack) return 0;
    // A separate copy is needed because the target may overlap the source when `at` is less than
    // `pack`.
    const std::vector<uint8_t> copy(b.begin(), b.begin() + int64_t(pack));
    std::copy(copy.begin(), copy.end(), b.begin() + int64_t(at));
    return pack;
}

}  // namespace vesk_test
