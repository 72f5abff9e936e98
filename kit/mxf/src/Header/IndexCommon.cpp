/*
 * Builds, codes and parses an index table segment, which tells where edit units lie in the stream.
 * Callers set the scalar values and append delta and index entries, then GetData renders them as
 * tagged items; SetData does the reverse from raw bytes. The slice count decides how many offsets
 * an index entry carries and so its coded size. GetIndexEntry looks up an edit unit in the stored
 * entries and needs a period set first.
 */
#include "vardo/Header/index_common.h"

#include <cstring>

#include "KLV.h"
#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

// Key, length and instance UID take 40 bytes, three 8-byte items take 12 each and three 4-byte
// items 8 each: 40 + 36 + 24 = 100.
constexpr unsigned int kBaseLength = 100;
constexpr unsigned int kSliceCountItem = 5;
constexpr unsigned int kArrayItemHeader = 12;  // tag, length, count, entry size
constexpr unsigned int kDeltaEntrySize = 6;
constexpr unsigned int kMaxItemValue = 0xFFFF;

}  // namespace

// The arrays are coded when unit size varies or there is more than one element. One picture and
// two audio channels give 3, so arrays are on; one picture of constant size needs none. The sum is
// widened to 64 bits so large counts cannot wrap.
CIndexCommon::CIndexCommon(unsigned int pictures, unsigned int audioChannels, unsigned int dataElements,
                           bool variableSize)
    : CMXFHeaderBase(KEY_INDEX, kBaseLength),
      mx_audioChannels(audioChannels),
      mx_arrays(variableSize || static_cast<unsigned long long>(pictures) + audioChannels + dataElements > 1) {
    // Computed here because the base class is initialised before mx_arrays, on which the length
    // depends.
    mx_length = ComputeLength();
}

// Must match what GetData writes, byte for byte. With arrays on, one slice offset, 2 deltas and 3
// entries it gives 100 + 5 + 24 + 12 + 3 * 15 = 186. Entries stored while arrays are off are not
// coded, so they do not count.
unsigned int CIndexCommon::ComputeLength() const {
    unsigned long long length = kBaseLength + (mx_nsl != 0 ? kSliceCountItem : 0);
    if (mx_arrays) {
        length += 2 * kArrayItemHeader + kDeltaEntrySize * static_cast<unsigned long long>(mx_deltaEntries.size()) +
                  IndexEntrySize() * static_cast<unsigned long long>(mx_indexEntries.size());
    }
    return length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(length);
}

long CIndexCommon::SetEditRate(MXFRATIONALTag rate) {
    mx_editRate = rate;
    return kMXFSuccess;
}

long CIndexCommon::SetStartPosition(long long position) {
    mx_startPosition = position;
    return kMXFSuccess;
}

long CIndexCommon::SetEditUnitByteCount(unsigned int count) {
    mx_editUnitByteCount = count;
    return kMXFSuccess;
}

long CIndexCommon::SetIndexSID(unsigned int sid) {
    mx_indexSID = sid;
    return kMXFSuccess;
}

long CIndexCommon::SetBodySID(unsigned int sid) {
    mx_bodySID = sid;
    return kMXFSuccess;
}

long CIndexCommon::SetDuration(long long duration) {
    mx_duration = duration;
    return kMXFSuccess;
}

long CIndexCommon::SetStartIndexFrame(unsigned int period) {
    mx_period = period;
    return kMXFSuccess;
}

// Takes the number of slices but stores the number of offsets, one fewer, as the first slice needs
// none. Call it before AddIndexEntry, which fills only the offsets in force at that time.
long CIndexCommon::SetSliceCount(unsigned char slices) {
    if (slices == 0 || slices > kMaxSliceOffsets + 1) return kMXFInvalidArgument;
    mx_nsl = slices - 1u;
    mx_length = ComputeLength();
    return kMXFSuccess;
}

long CIndexCommon::GetDeltaEntry(unsigned int index, MXFDELTAENTRYTag& out) const {
    if (index >= mx_deltaEntries.size()) return kMXFInvalidArgument;
    out = mx_deltaEntries[index];
    return kMXFSuccess;
}

long CIndexCommon::GetIndexEntryAt(unsigned int index, MXFINDEXENTRYTag& out) const {
    if (index >= mx_indexEntries.size()) return kMXFInvalidArgument;
    out = mx_indexEntries[index];
    return kMXFSuccess;
}

long CIndexCommon::AddIndexEntry(signed char temporalOffset, signed char keyFrameOffset, unsigned char flags,
                                 long long streamOffset, unsigned int firstSliceOffset, unsigned int sliceStep) {
    MXFINDEXENTRYTag entry{};
    entry.temporalOffset = temporalOffset;
    entry.keyFrameOffset = keyFrameOffset;
    entry.flags = flags;
    entry.streamOffset = streamOffset;
    // Two offsets with a first of 1000 and a step of 200 become 1000 and 1200. A first offset of
    // zero leaves them all zero.
    if (firstSliceOffset != 0) {
        for (unsigned int i = 0; i < mx_nsl; ++i) entry.sliceOffset[i] = firstSliceOffset + i * sliceStep;
    }
    mx_indexEntries.push_back(entry);
    mx_length = ComputeLength();
    return kMXFSuccess;
}

long CIndexCommon::AddDeltaEntry(signed char posTableIndex, unsigned char slice, unsigned int elementDelta) {
    mx_deltaEntries.push_back(MXFDELTAENTRYTag{posTableIndex, slice, elementDelta});
    mx_length = ComputeLength();
    return kMXFSuccess;
}

// Treats the stored entries as one repeating period. The period comes from SetStartIndexFrame, as
// SetData does not supply it, and out is written only on success.
long CIndexCommon::GetIndexEntry(unsigned int editUnit, MXFINDEXENTRYTag& out) const {
    if (mx_period == 0) return kMXFNotReady;
    if (mx_indexEntries.empty()) return kMXFNothing;
    const int32_t unit = static_cast<int32_t>(editUnit);
    const int32_t first = static_cast<int32_t>(mx_startPosition);
    // Inclusive end, summed in 64 bits so it cannot overflow. Start 10 and duration 5 accept units
    // 10 to 14; a duration of zero accepts none.
    const int64_t last = static_cast<int64_t>(first) + static_cast<int32_t>(mx_duration) - 1;
    if (unit < first || unit > last) return kMXFInvalidArgument;
    // With a period of 15, edit unit 31 uses entry 1.
    const unsigned int index = editUnit % mx_period;
    if (index >= mx_indexEntries.size()) return kMXFNothing;
    const MXFINDEXENTRYTag& entry = mx_indexEntries[index];
    out = MXFINDEXENTRYTag{};
    out.temporalOffset = entry.temporalOffset;
    out.keyFrameOffset = entry.keyFrameOffset;
    out.flags = entry.flags;
    out.streamOffset = entry.streamOffset;
    std::memcpy(out.sliceOffset, entry.sliceOffset, sizeof(uint32_t) * mx_nsl);
    return kMXFSuccess;
}

long CIndexCommon::GetData(unsigned char** out) {
    if (!out) return kMXFInvalidArgument;
    const unsigned long long deltaBytes = 8 + kDeltaEntrySize * static_cast<unsigned long long>(mx_deltaEntries.size());
    // Without slice offsets an entry takes 11 bytes, so 8 + 11 * 5957 = 65535 makes 5957 entries
    // the most a segment can hold.
    const unsigned long long indexBytes =
        8 + IndexEntrySize() * static_cast<unsigned long long>(mx_indexEntries.size());
    // Array items state their length in two bytes.
    if (mx_arrays && (deltaBytes > kMaxItemValue || indexBytes > kMaxItemValue)) return kMXFAllocationFailed;
    // After SetData the stored length is that of the bytes read, skipped items included, so it is
    // worked out afresh for what is rendered here.
    mx_length = ComputeLength();
    return RenderSet(out, mx_key, mx_length, mx_instanceUID, [&](SetWriter& w) {
        w.Item(0x3F0B, 8);
        w.Rational(mx_editRate);
        w.Item(0x3F0C, 8);
        w.U64(static_cast<uint64_t>(mx_startPosition));
        w.Item(0x3F0D, 8);
        w.U64(static_cast<uint64_t>(mx_duration));
        w.Item(0x3F05, 4);
        w.U32(mx_editUnitByteCount);
        w.Item(0x3F06, 4);
        w.U32(mx_indexSID);
        w.Item(0x3F07, 4);
        w.U32(mx_bodySID);
        // Left out when zero, as ComputeLength assumes. It has to precede the index entries, whose
        // size a reader derives from it.
        if (mx_nsl != 0) {
            w.Item(0x3F08, 1);
            w.U8(static_cast<uint8_t>(mx_nsl));
        }
        if (!mx_arrays) return;
        w.Item(0x3F09, static_cast<uint16_t>(deltaBytes));
        w.U32(static_cast<uint32_t>(mx_deltaEntries.size()));
        w.U32(kDeltaEntrySize);
        for (const MXFDELTAENTRYTag& delta : mx_deltaEntries) {
            w.U8(static_cast<uint8_t>(delta.posTableIndex));
            w.U8(delta.slice);
            w.U32(delta.elementDelta);
        }
        w.Item(0x3F0A, static_cast<uint16_t>(indexBytes));
        w.U32(static_cast<uint32_t>(mx_indexEntries.size()));
        w.U32(IndexEntrySize());
        for (const MXFINDEXENTRYTag& entry : mx_indexEntries) {
            w.U8(static_cast<uint8_t>(entry.temporalOffset));
            w.U8(static_cast<uint8_t>(entry.keyFrameOffset));
            w.U8(entry.flags);
            w.U64(static_cast<uint64_t>(entry.streamOffset));
            for (unsigned int i = 0; i < mx_nsl; ++i) w.U32(entry.sliceOffset[i]);
        }
    });
}

// Items absent from the set keep the object's present values, and a repeated item overrides the
// earlier one.
long CIndexCommon::SetData(const unsigned char* data, unsigned long length) {
    if (!data || length < 16) return kMXFInvalidArgument;
    std::memcpy(mx_key.data, data, sizeof mx_key.data);
    if (mx_key != KEY_INDEX) return kMXFInvalidArgument;
    KLVPacket set;
    // The value must lie wholly inside the buffer, because the loop below is bounded by its end
    // alone.
    if (!ReadKLV(data, length, 0, set) || !set.FitsIn(length)) return kMXFInvalidArgument;

    // Decoded into a copy so that a segment refused half-way leaves the object as it was.
    MXFKEYTag instanceUID = mx_instanceUID;
    MXFRATIONALTag editRate = mx_editRate;
    long long startPosition = mx_startPosition;
    long long duration = mx_duration;
    unsigned int editUnitByteCount = mx_editUnitByteCount;
    unsigned int indexSID = mx_indexSID;
    unsigned int bodySID = mx_bodySID;
    unsigned int nsl = mx_nsl;
    std::vector<MXFDELTAENTRYTag> deltas = mx_deltaEntries;
    std::vector<MXFINDEXENTRYTag> entries = mx_indexEntries;
    bool arrays = mx_arrays;

    const size_t end = set.ValueEnd();
    size_t pos = set.valuePos;
    while (pos < end) {
        // With room for tag and length assured, end - value below cannot go under zero.
        if (end - pos < 4) return kMXFInvalidArgument;
        const uint16_t tag = GetU16(data + pos);
        const uint16_t itemLength = GetU16(data + pos + 2);
        const size_t value = pos + 4;
        if (itemLength > end - value) return kMXFInvalidArgument;
        const unsigned char* v = data + value;
        // Longer items are accepted; the surplus is passed over because pos advances by the stated
        // item length.
        auto needs = [&](uint16_t width) { return itemLength >= width; };
        switch (tag) {
        case 0x3C0A:
            if (!needs(16)) return kMXFInvalidArgument;
            std::memcpy(instanceUID.data, v, 16);
            break;
        case 0x3F05:
        case 0x3F06:
        case 0x3F07: {
            if (!needs(4)) return kMXFInvalidArgument;
            const uint32_t number = GetU32(v);
            (tag == 0x3F05 ? editUnitByteCount : tag == 0x3F06 ? indexSID : bodySID) = number;
            break;
        }
        case 0x3F08:
            if (!needs(1)) return kMXFInvalidArgument;
            // Keeps later writes to sliceOffset within the array.
            if (v[0] > kMaxSliceOffsets) return kMXFInvalidArgument;
            nsl = v[0];
            break;
        case 0x3F0B:
            if (!needs(8)) return kMXFInvalidArgument;
            editRate = MXFRATIONALTag{static_cast<int32_t>(GetU32(v)), static_cast<int32_t>(GetU32(v + 4))};
            break;
        case 0x3F0C:
        case 0x3F0D:
            if (!needs(8)) return kMXFInvalidArgument;
            (tag == 0x3F0C ? startPosition : duration) = static_cast<long long>(GetU64(v));
            break;
        case 0x3F09: {
            if (!needs(8)) return kMXFInvalidArgument;
            const uint32_t count = GetU32(v);
            // An item length of 20 leaves 12 bytes, room for 2 deltas, so a stated count of 5
            // still yields 2.
            const size_t fits = (itemLength - 8u) / kDeltaEntrySize;
            const size_t n = count < fits ? count : fits;
            deltas.clear();
            // Even an empty array turns array coding on for the next GetData.
            arrays = true;
            for (size_t i = 0; i < n; ++i) {
                const unsigned char* e = v + 8 + i * kDeltaEntrySize;
                deltas.push_back(MXFDELTAENTRYTag{static_cast<int8_t>(e[0]), e[1], GetU32(e + 2)});
            }
            break;
        }
        case 0x3F0A: {
            if (!needs(8)) return kMXFInvalidArgument;
            const uint32_t count = GetU32(v);
            // Uses the slice count read so far, so that item must come before this one. One offset
            // gives 15-byte entries.
            const size_t entrySize = 11 + 4u * nsl;
            const size_t fits = (itemLength - 8u) / entrySize;
            const size_t n = count < fits ? count : fits;
            entries.clear();
            // The capped count keeps this allocation in proportion to the item's length, whatever
            // count is stated.
            entries.reserve(n);
            arrays = true;
            for (size_t i = 0; i < n; ++i) {
                const unsigned char* e = v + 8 + i * entrySize;
                MXFINDEXENTRYTag entry{};
                entry.temporalOffset = static_cast<int8_t>(e[0]);
                entry.keyFrameOffset = static_cast<int8_t>(e[1]);
                entry.flags = e[2];
                entry.streamOffset = static_cast<int64_t>(GetU64(e + 3));
                for (unsigned int s = 0; s < nsl; ++s) entry.sliceOffset[s] = GetU32(e + 11 + 4 * s);
                entries.push_back(entry);
            }
            break;
        }
        default: break;  // an item this segment does not hold (a position table, ...) is stepped over
        }
        pos = value + itemLength;
    }

    // Reached only when the whole set has parsed, so these members change together.
    mx_instanceUID = instanceUID;
    mx_editRate = editRate;
    mx_startPosition = startPosition;
    mx_duration = duration;
    mx_editUnitByteCount = editUnitByteCount;
    mx_indexSID = indexSID;
    mx_bodySID = bodySID;
    mx_nsl = nsl;
    mx_deltaEntries.swap(deltas);
    mx_indexEntries.swap(entries);
    mx_arrays = arrays;
    mx_length = static_cast<unsigned int>(set.ValueEnd());
    return kMXFSuccess;
}
