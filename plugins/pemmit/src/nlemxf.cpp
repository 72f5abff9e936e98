/*
 * Parses MXF partition packs and index table segments from memory into C-style records, and reads
 * and writes BER lengths. Both parsers move a cursor through memRead, which checks the buffer's
 * end and turns big-endian numbers round. Running off the buffer usually throws NLEMXF_EOFError
 * while other failures come back as return codes, so a caller has to handle both. An index segment
 * is also held to its declared length by SegmentReader, with ReadItem choosing the field by tag. A
 * record may be handed over partly filled, and the matching Free function releases it in that
 * state too.
 */
#include "nlemxf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/key_problem.h"

namespace Vesk::Impl {

// Replace the two pointers as a pair, and not while records are outstanding, since a block from
// fAlloc goes back through fFree. A replacement fFree must accept null: a partition without labels
// passes it a null essenceContainers.
void* (*fAlloc)(size_t size) = std::malloc;
void (*fFree)(void* block) = std::free;

namespace {

// The twelve bytes after 06.0e.2b.34 of each key PeekUL knows, with its kind.
struct KnownKey {
    uint8_t tail[12];
    NLEMXF_KeyKind kind;
};

#define NLEMXF_PACK(a, b) {0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, a, b, 0x00}
#define NLEMXF_SET(a) {0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, a, 0x00}

// Several keys can share one kind, as the three body partition keys do, so the kind alone does not
// tell which key was met.
const KnownKey kKeys[] = {
    {NLEMXF_PACK(0x02, 0x01), kNLEMXFHeaderPartition},
    {NLEMXF_PACK(0x02, 0x02), kNLEMXFHeaderPartition},
    {NLEMXF_PACK(0x05, 0x01), kNLEMXFPrimerPack},
    {NLEMXF_SET(0x2f), kNLEMXFPreface},
    {NLEMXF_SET(0x18), kNLEMXFContentStorage},
    {NLEMXF_SET(0x37), kNLEMXFFilePackage},
    {NLEMXF_SET(0x3b), kNLEMXFTrack},
    {NLEMXF_SET(0x0f), kNLEMXFSequence},
    {NLEMXF_SET(0x11), kNLEMXFSourceClip},
    {NLEMXF_SET(0x14), kNLEMXFTimecode12M},
    {NLEMXF_SET(0x29), kNLEMXFRGBADescriptor},
    {NLEMXF_SET(0x28), kNLEMXFCDCIDescriptor},
    {NLEMXF_SET(0x42), kNLEMXFSoundDescriptor},
    {NLEMXF_SET(0x36), kNLEMXFMaterialPackage},
    {NLEMXF_SET(0x30), kNLEMXFIdentification},
    {NLEMXF_PACK(0x03, 0x01), kNLEMXFBodyPartition},
    {NLEMXF_PACK(0x03, 0x02), kNLEMXFBodyPartition},
    {NLEMXF_PACK(0x03, 0x04), kNLEMXFBodyPartition},
    {NLEMXF_PACK(0x04, 0x02), kNLEMXFFooterPartition},
    {NLEMXF_PACK(0x04, 0x04), kNLEMXFFooterPartition},
    {{0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}, kNLEMXFFill},
    {{0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00}, kNLEMXFIndexTableSegment},
    {NLEMXF_PACK(0x11, 0x01), kNLEMXFRandomIndexPack},
};

#undef NLEMXF_PACK
#undef NLEMXF_SET

// A cursor at or past the end gives 0; a plain subtraction would turn negative and become a huge
// unsigned count.
uint64_t BytesLeft(const uint8_t* cursor, const uint8_t* end) {
    return cursor < end ? static_cast<uint64_t>(end - cursor) : 0;
}

template <class T>
T Read(const uint8_t*& cursor, const uint8_t* end) {
    T value{};
    memRead(cursor, &value, sizeof value, true, end);
    return value;
}

// The zeroing lets a half-filled record be freed, because arrays not yet reached are null and
// their counts 0. No constructor runs, so T must be plain data.
template <class T>
T* Allocate(size_t count) {
    void* block = fAlloc(count * sizeof(T));
    if (block != nullptr) {
        std::memset(block, 0, count * sizeof(T));
    }
    return static_cast<T*>(block);
}

// Reads the segment's items against its remaining length: a part the remaining length does not
// cover ends the parse (a success with what was read).
class SegmentReader {
public:
    // The cursor is held by reference, so reads here move the caller's own cursor, from which
    // ParseNLEMXFIndexTable later works out the bytes consumed. The end and the remaining length
    // are separate limits, as a segment may declare more than the buffer holds.
    SegmentReader(const uint8_t*& cursor, const uint8_t* end, uint64_t remaining)
        : m_Cursor(cursor), m_End(end), m_Remaining(remaining) {}

    bool Covers(uint64_t size) const { return m_Remaining >= size; }
    bool Done() const { return m_Remaining == 0; }
    uint64_t Remaining() const { return m_Remaining; }
    uint64_t BufferLeft() const { return BytesLeft(m_Cursor, m_End); }

    // False when the part is not covered; the end of the buffer throws.
    template <class T>
    bool Part(T& value) {
        // The segment limit is tested before the buffer limit, which decides between a quiet end
        // and an exception. With 3 bytes of segment left, a 4-byte part returns false and the
        // cursor stays where it was.
        if (!Covers(sizeof value)) {
            return false;
        }
        memRead(m_Cursor, &value, sizeof value, true, m_End);
        m_Remaining -= sizeof value;
        return true;
    }
    bool Bytes(void* destination, size_t size) {
        if (!Covers(size)) {
            return false;
        }
        memRead(m_Cursor, destination, size, false, m_End);
        m_Remaining -= size;
        return true;
    }
    bool Skip(uint64_t size) {
        if (!Covers(size)) {
            return false;
        }
        // This has to come before the cursor moves, because no memRead stands behind a skip to
        // catch the end of the buffer.
        if (BufferLeft() < size) {
            throw NLEMXF_EOFError;
        }
        m_Cursor += size;
        m_Remaining -= size;
        return true;
    }

private:
    const uint8_t*& m_Cursor;
    const uint8_t* m_End;
    uint64_t m_Remaining;
};

// Kept apart from the return code because a segment that ends early is still a success: kEnd stops
// the item loop while the result stays NLEMXF_Success.
enum class Step { kGoOn, kEnd };

// How many items of `itemSize` both the segment and the buffer still hold: an array is never
// allocated beyond what can be read into it.
uint32_t ItemsThatFit(const SegmentReader& reader, uint32_t count, uint32_t itemSize) {
    // With a count of 1000, 60 bytes of segment, 50 bytes of buffer and 6-byte items, 50 / 6 gives
    // 8. The result never exceeds count, so the cast loses nothing.
    const uint64_t bytes = std::min(reader.Remaining(), reader.BufferLeft());
    return static_cast<uint32_t>(std::min<uint64_t>(count, bytes / itemSize));
}

NLEMXF_ReturnCode ReadDeltaEntries(SegmentReader& reader, NLEMXF_IndexTable& table, Step& step) {
    uint32_t count = 0;
    if (!reader.Part(count) || !reader.Part(table.deltaEntryItemSize)) {
        step = Step::kEnd;
        return NLEMXF_Success;
    }
    // Tested before the item size, so an empty array is accepted whatever size it states.
    if (count == 0) {
        return NLEMXF_Success;
    }
    if (table.deltaEntryItemSize != 6) {
        step = Step::kEnd;
        return NLEMXF_Unsupported;
    }
    const uint32_t fit = ItemsThatFit(reader, count, 6);
    if (fit > 0) {
        table.deltaEntries = Allocate<NLEMXF_DeltaEntry>(fit);
        if (table.deltaEntries == nullptr) {
            step = Step::kEnd;
            return NLEMXF_OutOfMemory;
        }
    }
    // The loop runs to count rather than fit so that a shortage is noticed. With a count of 5 and
    // 20 bytes of segment in a large buffer, fit is 3; at i = 3 only 2 bytes remain, and the parse
    // ends with three entries.
    for (uint32_t i = 0; i < count; ++i) {
        if (i == fit) {
            // An entry the segment covers but the buffer does not: the data ends here.
            if (reader.Covers(6)) {
                throw NLEMXF_EOFError;
            }
            step = Step::kEnd;
            return NLEMXF_Success;
        }
        NLEMXF_DeltaEntry& entry = table.deltaEntries[i];
        if (!reader.Part(entry.posTableIndex) || !reader.Part(entry.slice) || !reader.Part(entry.elementDelta)) {
            step = Step::kEnd;
            return NLEMXF_Success;
        }
        table.deltaEntryCount = i + 1;
    }
    return NLEMXF_Success;
}

// One index entry; false when a part is not covered or the buffer ends inside it.
bool ReadIndexEntry(SegmentReader& reader, const NLEMXF_IndexTable& table, NLEMXF_IndexEntry& entry,
                    NLEMXF_ReturnCode& result) {
    // The catch turns memRead's exception into false, so a buffer that ends inside an index entry
    // ends the parse quietly. The result changes only when an allocation fails; false with the
    // result still a success means the data ran out.
    try {
        if (!reader.Part(entry.temporalOffset) || !reader.Part(entry.keyFrameOffset) || !reader.Part(entry.flags) ||
            !reader.Part(entry.streamOffset)) {
            return false;
        }
        // The slice and position-table counts come from items read earlier in the segment and fix
        // how many values follow the entry's fixed parts.
        if (table.sliceCount > 0) {
            entry.sliceOffsets = Allocate<uint32_t>(table.sliceCount);
            if (entry.sliceOffsets == nullptr) {
                result = NLEMXF_OutOfMemory;
                return false;
            }
            for (uint8_t s = 0; s < table.sliceCount; ++s) {
                if (!reader.Part(entry.sliceOffsets[s])) {
                    return false;
                }
            }
        }
        if (table.posTableCount > 0) {
            entry.posTable = Allocate<NLEMXF_Rational>(table.posTableCount);
            if (entry.posTable == nullptr) {
                result = NLEMXF_OutOfMemory;
                return false;
            }
            for (uint8_t p = 0; p < table.posTableCount; ++p) {
                if (!reader.Part(entry.posTable[p].numerator) || !reader.Part(entry.posTable[p].denominator)) {
                    return false;
                }
            }
        }
        return true;
    } catch (const char*) {
        return false;
    }
}

NLEMXF_ReturnCode ReadIndexEntries(SegmentReader& reader, NLEMXF_IndexTable& table, Step& step) {
    uint32_t count = 0;
    if (!reader.Part(count) || !reader.Part(table.indexEntryItemSize)) {
        step = Step::kEnd;
        return NLEMXF_Success;
    }
    if (count == 0) {
        return NLEMXF_Success;
    }
    // The entries' layout comes from the slice and position-table counts; an item size that
    // disagrees with it cannot be read.
    const uint32_t itemSize = 11u + 4u * table.sliceCount + 8u * table.posTableCount;
    // One slice and one position table give 11 + 4 + 8 = 23 bytes. If the items carrying those
    // counts come after the entries, the counts are still 0 here, the expected size is 11, and a
    // stated 23 is refused as unsupported.
    if (table.indexEntryItemSize != itemSize) {
        step = Step::kEnd;
        return NLEMXF_Unsupported;
    }
    const uint32_t fit = ItemsThatFit(reader, count, itemSize);
    if (fit > 0) {
        table.indexEntries = Allocate<NLEMXF_IndexEntry>(fit);
        if (table.indexEntries == nullptr) {
            step = Step::kEnd;
            return NLEMXF_OutOfMemory;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (reader.Done()) {
            return NLEMXF_Success;
        }
        NLEMXF_ReturnCode result = NLEMXF_Success;
        // Unlike the delta entries, a buffer that is too short ends the parse as a success here.
        // The check also keeps the loop off indexEntries when nothing fitted and it was never
        // allocated.
        if (i == fit) {
            step = Step::kEnd;
            return result;
        }
        NLEMXF_IndexEntry& entry = table.indexEntries[i];
        if (!ReadIndexEntry(reader, table, entry, result)) {
            // Only entries read completely are kept (and freed later).
            fFree(entry.sliceOffsets);
            fFree(entry.posTable);
            entry = NLEMXF_IndexEntry{};
            step = Step::kEnd;
            return result;
        }
        // Raised only after a complete entry, since FreeNLEMXFIndexTable trusts this count when it
        // releases the arrays inside the entries.
        table.indexEntryCount = i + 1;
    }
    return NLEMXF_Success;
}

// One local item of the segment.
NLEMXF_ReturnCode ReadItem(SegmentReader& reader, uint16_t tag, NLEMXF_IndexTable& table, Step& step) {
    // Read for each tag, because it stands before the value, but only the default case uses it;
    // the known tags go by the size of their field or by the array's own count.
    uint16_t length = 0;
    if (!reader.Part(length)) {
        step = Step::kEnd;
        return NLEMXF_Success;
    }
    bool read = true;
    switch (tag) {
        case 0x3c0a:
            read = reader.Bytes(table.instanceUID, sizeof table.instanceUID);
            break;
        case 0x3f0b:
            read = reader.Part(table.indexEditRateNumerator) && reader.Part(table.indexEditRateDenominator);
            break;
        case 0x3f0c:
            read = reader.Part(table.indexStartPosition);
            break;
        case 0x3f0d:
            read = reader.Part(table.indexDuration);
            break;
        case 0x3f05:
            read = reader.Part(table.editUnitByteCount);
            break;
        case 0x3f06:
            read = reader.Part(table.indexSID);
            break;
        case 0x3f07:
            read = reader.Part(table.bodySID);
            break;
        case 0x3f08:
            read = reader.Part(table.sliceCount);
            break;
        case 0x3f0e:
            read = reader.Part(table.posTableCount);
            break;
        case 0x3f09:
            return ReadDeltaEntries(reader, table, step);
        case 0x3f0a:
            return ReadIndexEntries(reader, table, step);
        default:
            // Stepping over an unknown item by its length puts the cursor on the next tag, so
            // segments with extra items still parse.
            read = reader.Skip(length);
            break;
    }
    if (!read) {
        step = Step::kEnd;
    }
    return NLEMXF_Success;
}

}  // namespace

// The check comes before the copy, so when this throws, neither the cursor nor the destination has
// changed.
void memRead(const uint8_t*& cursor, void* destination, size_t count, bool swap, const uint8_t* end) {
    if (BytesLeft(cursor, end) < count) {
        throw NLEMXF_EOFError;
    }
    std::memcpy(destination, cursor, count);
    cursor += count;
    if (swap) {
        SwapInPlace(destination, count);
    }
}

// The reversal does not ask for the host's byte order, so big-endian data comes out right on a
// little-endian host. Other sizes are left alone, which lets one-byte fields go through the same
// swapping read.
void SwapInPlace(void* value, size_t size) {
    if (size == 2 || size == 4 || size == 8) {
        uint8_t* bytes = static_cast<uint8_t*>(value);
        std::reverse(bytes, bytes + size);
    }
}

// The bytes 83 00 01 00 give a value of 256 and a size of 4, the first byte included. On failure
// value and size are not written, so callers set them beforehand, but the cursor may already have
// passed the first byte.
NLEMXF_ReturnCode ReadBERLength(const uint8_t** cursor, uint64_t bufferSize, uint64_t* value, uint32_t* size) {
    if (cursor == nullptr || *cursor == nullptr || value == nullptr || size == nullptr) {
        return NLEMXF_NullPointer;
    }
    if (bufferSize == 0) {
        return NLEMXF_ShortBuffer;
    }
    const uint8_t first = *(*cursor)++;
    // Must be tested before the count is taken: 0x80 would otherwise pass as a long form with no
    // length bytes and yield a length of 0.
    if (first == 0x80) {
        return NLEMXF_IndefiniteLength;
    }
    if (first < 0x80) {
        *value = first;
        *size = 1;
        return NLEMXF_Success;
    }
    const uint32_t count = first & 0x7f;
    // More than eight length bytes would not fit the 64-bit result.
    if (count > 8) {
        return NLEMXF_Unsupported;
    }
    // The length bytes follow the first one inside the buffer.
    if (count > bufferSize - 1) {
        return NLEMXF_ShortBuffer;
    }
    uint64_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        result = result << 8 | *(*cursor)++;
    }
    *value = result;
    *size = count + 1;
    return NLEMXF_Success;
}

NLEMXF_ReturnCode MakeBERLength(uint8_t* output, uint32_t outputSize, uint32_t berSize, uint64_t value) {
    if (output == nullptr) {
        return NLEMXF_NullPointer;
    }
    if (berSize < 1 || berSize > 9) {
        return NLEMXF_BadLengthSize;
    }
    if (berSize > outputSize) {
        return NLEMXF_OutputTooSmall;
    }
    const uint32_t available = berSize <= 2 ? 1 : berSize - 1;
    // Starts at 1 because a value of 0 still takes a byte; 256 needs two.
    uint32_t needed = 1;
    for (uint64_t rest = value >> 8; rest != 0; rest >>= 8) {
        ++needed;
    }
    if (needed > available) {
        return NLEMXF_OutputTooSmall;
    }
    if (berSize <= 2) {
        output[0] = static_cast<uint8_t>(value);
        return NLEMXF_Success;
    }
    // The long form fills the whole width with leading zeros: 256 in a berSize of 4 becomes 83 00
    // 01 00.
    output[0] = static_cast<uint8_t>(0x80 | available);
    for (uint32_t i = 0; i < available; ++i) {
        output[1 + i] = static_cast<uint8_t>(value >> (8 * (available - 1 - i)));
    }
    return NLEMXF_Success;
}

// Takes no length, so the caller must know that 16 bytes are readable; both parsers check this
// first. The tail is compared whole, so a key that differs in one byte is kNLEMXFOther.
NLEMXF_KeyKind PeekUL(const uint8_t* cursor) {
    if (!HasLabelPrefix(cursor, sizeof kLabelPrefix)) {
        return kNLEMXFOther;
    }
    for (const KnownKey& key : kKeys) {
        if (std::memcmp(cursor + 4, key.tail, sizeof key.tail) == 0) {
            return key.kind;
        }
    }
    return kNLEMXFOther;
}

// The record is stored in *partition before anything is read, so after an error code or an
// exception the caller still has it to free. Whatever *partition held before is overwritten. The
// pack's key is copied without being checked, so the caller must already know that the buffer
// starts with a partition.
NLEMXF_ReturnCode ParseNLEMXFPartition(const uint8_t* buffer, uint64_t size, NLEMXFPartition** partition,
                                       PartitionLengthForm lengths) {
    if (buffer == nullptr || partition == nullptr) {
        return NLEMXF_NullPointer;
    }
    NLEMXFPartition* record = Allocate<NLEMXFPartition>(1);
    *partition = record;
    if (record == nullptr) {
        return NLEMXF_OutOfMemory;
    }
    const uint8_t* cursor = buffer;
    const uint8_t* end = buffer + size;
    memRead(cursor, record->key.bytes, 16, false, end);
    const bool fourBytes = lengths == PartitionLengthForm::FourBytes;
    if (fourBytes) {
        // Taken whole, 0x83 marker included: another BER form shifts every later field.
        record->length = Read<uint32_t>(cursor, end);
    } else {
        uint64_t length = 0;
        uint32_t lengthSize = 0;
        ReadBERLength(&cursor, BytesLeft(cursor, end), &length, &lengthSize);
        record->length = static_cast<uint32_t>(length);
    }
    record->majorVersion = Read<uint16_t>(cursor, end);
    record->minorVersion = Read<uint16_t>(cursor, end);
    record->kagSize = Read<uint32_t>(cursor, end);
    record->thisPartition = Read<uint64_t>(cursor, end);
    record->previousPartition = Read<uint64_t>(cursor, end);
    record->footerPartition = Read<uint64_t>(cursor, end);
    record->headerByteCount = Read<uint64_t>(cursor, end);
    record->indexByteCount = Read<uint64_t>(cursor, end);
    record->indexSID = Read<uint32_t>(cursor, end);
    record->bodyOffset = Read<uint64_t>(cursor, end);
    record->bodySID = Read<uint32_t>(cursor, end);
    memRead(cursor, record->operationalPattern.bytes, 16, false, end);
    record->essenceContainerCount = Read<uint32_t>(cursor, end);
    record->essenceContainerItemSize = Read<uint32_t>(cursor, end);
    if (record->essenceContainerItemSize != 16) {
        return NLEMXF_Unsupported;
    }
    if (record->essenceContainerCount > 0) {
        // Labels the buffer cannot hold would end the read anyway: no allocation for them.
        if (BytesLeft(cursor, end) / 16 < record->essenceContainerCount) {
            throw NLEMXF_EOFError;
        }
        record->essenceContainers = Allocate<NLEMXF_UL>(record->essenceContainerCount);
        if (record->essenceContainers == nullptr) {
            return NLEMXF_OutOfMemory;
        }
        for (uint32_t i = 0; i < record->essenceContainerCount; ++i) {
            memRead(cursor, record->essenceContainers[i].bytes, 16, false, end);
        }
    }
    uint64_t skipped = 0;  // fill bytes past the cursor
    if (BytesLeft(cursor, end) >= 16 && PeekUL(cursor) == kNLEMXFFill) {
        cursor += 16;
        uint64_t fillLength = 0;
        if (fourBytes) {
            // The mask clears the 0x83 marker from the four bytes read as one number: 0x83000100
            // becomes 0x100, a fill of 256 bytes.
            fillLength = Read<uint32_t>(cursor, end) & 0x7CFFFFFFu;
        } else {
            uint32_t fillSize = 0;
            const NLEMXF_ReturnCode read = ReadBERLength(&cursor, BytesLeft(cursor, end), &fillLength, &fillSize);
            if (!Succeeded(read)) {
                return read;
            }
        }
        // The fill may run past the buffer. With a fill of 1000 and 300 bytes left, the cursor
        // moves 300 and skipped ends as 700, so the offset below comes out as if the whole fill
        // had been in memory.
        skipped = std::min(fillLength, BytesLeft(cursor, end));
        cursor += skipped;
        skipped = fillLength - skipped;
    }
    // The index table follows the pack, its fill and the header metadata. With the partition at 0,
    // 512 bytes of pack and fill and a headerByteCount of 16384, the offset is 16896. In the BER
    // form the field keeps the zero from Allocate.
    if (fourBytes && record->indexByteCount != 0) {
        record->indexTableOffset = record->thisPartition + record->headerByteCount +
                                   static_cast<uint64_t>(cursor - buffer) + skipped;
    }
    return NLEMXF_Success;
}

// *table must be null on entry; a table already there is left alone and reported as
// NLEMXF_AlreadyParsed. Once the new record is stored, it is the caller's to free, even if the
// parse then fails or throws.
NLEMXF_ReturnCode ParseNLEMXFIndexTable(const uint8_t* buffer, uint64_t size, NLEMXF_IndexTable** table,
                                        uint32_t* consumed) {
    if (table == nullptr) {
        return NLEMXF_NullPointer;
    }
    if (*table != nullptr) {
        return NLEMXF_AlreadyParsed;
    }
    if (buffer == nullptr || size < 16 || PeekUL(buffer) != kNLEMXFIndexTableSegment) {
        return NLEMXF_NotIndexSegment;
    }
    NLEMXF_IndexTable* record = Allocate<NLEMXF_IndexTable>(1);
    if (record == nullptr) {
        return NLEMXF_OutOfMemory;
    }
    *table = record;
    const uint8_t* cursor = buffer;
    const uint8_t* end = buffer + size;
    memRead(cursor, record->key.bytes, 16, false, end);
    uint64_t length = 0;
    uint32_t lengthSize = 0;
    // A length that cannot be read counts as 0, so the loop below does not run and the caller gets
    // a table holding little more than its key.
    if (!Succeeded(ReadBERLength(&cursor, BytesLeft(cursor, end), &length, &lengthSize))) {
        length = 0;
    }
    // Stored in the nine-byte form whatever form the segment used: a length of 256 is kept as 88
    // followed by eight bytes ending in 01 00.
    MakeBERLength(record->length, sizeof record->length, 9, length);
    SegmentReader reader(cursor, end, length);
    Step step = Step::kGoOn;
    NLEMXF_ReturnCode result = NLEMXF_Success;
    while (!reader.Done() && step == Step::kGoOn && Succeeded(result)) {
        uint16_t tag = 0;
        if (!reader.Part(tag)) {
            break;
        }
        result = ReadItem(reader, tag, *record, step);
    }
    // Added to rather than set, so one counter can total several segments; the caller must
    // initialise it. An exception leaves it unchanged.
    if (consumed != nullptr) {
        *consumed += static_cast<uint32_t>(cursor - buffer);
    }
    return result;
}

void FreeNLEMXFPartition(NLEMXFPartition* partition) {
    if (partition == nullptr) {
        return;
    }
    fFree(partition->essenceContainers);
    fFree(partition);
}

// Each index entry owns its two arrays, so they are released before the block of entries that
// points to them.
void FreeNLEMXFIndexTable(NLEMXF_IndexTable* table) {
    if (table == nullptr) {
        return;
    }
    fFree(table->deltaEntries);
    if (table->indexEntries != nullptr) {
        for (uint32_t i = 0; i < table->indexEntryCount; ++i) {
            fFree(table->indexEntries[i].sliceOffsets);
            fFree(table->indexEntries[i].posTable);
        }
    }
    fFree(table->indexEntries);
    fFree(table);
}

}  // namespace Vesk::Impl
