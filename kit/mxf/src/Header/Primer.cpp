/*
 * Writes the MXF primer pack, the table that maps two-byte local tags to their labels. GetData
 * first renders the header, the entry count and size and a zeroed table, then has five group
 * writers fill that table in place. Each writer takes the byte offset where its group starts and
 * returns the offset behind it, so the calls form a chain whose final value is checked against the
 * pack length.
 */
#include "vardo/Header/primer.h"

#include "SetCoding.h"
#include "vardo/mxf_labels.h"

using namespace vardo;

namespace {

// First entry and size of each group in the table.
struct Group {
    unsigned int first;
    unsigned int count;
};
constexpr Group kStatic1{0, 30};
constexpr Group kStatic2{30, 30};
constexpr Group kStatic3{60, 15};
constexpr Group kDynamic{75, 16};
constexpr Group kDescriptive{91, 27};
// Only the end of the last group is checked here, 91 + 27 = 118; the other groups must be kept
// gapless by hand.
static_assert(kDescriptive.first + kDescriptive.count == CPrimer::kEntryCount);

unsigned int WriteGroup(unsigned char** buffer, unsigned int offset, Group group) {
    // A return of 0 breaks the offset chain, so the final comparison in GetData fails.
    if (!buffer || !*buffer) return 0;
    const MXFLOCALTAGENTRYTag* entries = GetPrimerEntries(nullptr);
    unsigned char* p = *buffer + offset;
    for (unsigned int i = 0; i < group.count; ++i, p += CPrimer::kEntrySize) {
        const MXFLOCALTAGENTRYTag& entry = entries[group.first + i];
        PutU16(p, entry.localTag);
        std::memcpy(p + 2, entry.ul.data, sizeof entry.ul.data);
    }
    return offset + group.count * CPrimer::kEntrySize;
}

}  // namespace

CPrimer::CPrimer() : CMXFHeaderBase(KEY_PRIMER, kPackLength) {}

unsigned int CPrimer::GetStaticLocalTag1(unsigned char** buffer, unsigned int offset) const {
    return WriteGroup(buffer, offset, kStatic1);
}
unsigned int CPrimer::GetStaticLocalTag2(unsigned char** buffer, unsigned int offset) const {
    return WriteGroup(buffer, offset, kStatic2);
}
unsigned int CPrimer::GetStaticLocalTag3(unsigned char** buffer, unsigned int offset) const {
    return WriteGroup(buffer, offset, kStatic3);
}
unsigned int CPrimer::GetDynamicLocalTag(unsigned char** buffer, unsigned int offset) const {
    return WriteGroup(buffer, offset, kDynamic);
}
unsigned int CPrimer::GetDMS1LocalTag(unsigned char** buffer, unsigned int offset) const {
    return WriteGroup(buffer, offset, kDescriptive);
}

long CPrimer::GetData(unsigned char** out) {
    const long result = RenderInto(out, kPackLength, [&](SetWriter& w) {
        w.Header(mx_key, kPackLength);
        w.U32(kEntryCount);
        w.U32(kEntrySize);
        w.Zeros(kEntryCount * kEntrySize);  // filled by the group writers below
    });
    if (result != kMXFSuccess) return result;
    // 16 key bytes, 4 length bytes, then the entry count and the entry size at 4 bytes each.
    unsigned int offset = 28;
    offset = GetStaticLocalTag1(out, offset);
    offset = GetStaticLocalTag2(out, offset);
    offset = GetStaticLocalTag3(out, offset);
    offset = GetDynamicLocalTag(out, offset);
    offset = GetDMS1LocalTag(out, offset);
    return offset == kPackLength ? kMXFSuccess : kMXFAllocationFailed;
}
