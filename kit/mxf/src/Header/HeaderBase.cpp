/*
 * Gives header sets a fresh instance UID and a way to append their coded bytes to a larger buffer,
 * and keeps the bounded, ordered UID lists through which sets refer to others.
 */
#include "vardo/Header/header_base.h"

#include <cstdlib>
#include <cstring>

#include "vardo/mxf_types.h"
#include "vardo/mxf_utility.h"

CMXFHeaderBase::CMXFHeaderBase(const MXFKEYTag& key, unsigned int length)
    : mx_key(key), mx_length(length), mx_instanceUID() {
    CreateUUID(mx_instanceUID);
}

CMXFHeaderBase::~CMXFHeaderBase() = default;

long CMXFHeaderBase::GetInstanceID(MXFKEYTag& out) const {
    out = mx_instanceUID;
    return vardo::kMXFSuccess;
}

long CMXFHeaderBase::ReleaseData(unsigned char* buffer) {
    std::free(buffer);
    return vardo::kMXFSuccess;
}

// Returns the offset just past the set, so calls can be chained, or 0 on failure. The caller must
// provide the room.
unsigned int CMXFHeaderBase::MemSet(unsigned char* buffer, unsigned int offset) {
    if (!buffer) return 0;
    unsigned char* coded = nullptr;
    if (GetData(&coded) != vardo::kMXFSuccess) return 0;
    // Read after GetData, because coding can update the length.
    const unsigned int length = GetLength();
    if (length > 0) std::memcpy(buffer + offset, coded, length);
    std::free(coded);
    return offset + length;
}

long CMXFUIDBatch::Add(const MXFKEYTag& uid) {
    if (mx_items.size() >= kMaxItems) return vardo::kMXFInvalidArgument;
    mx_items.push_back(uid);
    return vardo::kMXFSuccess;
}

bool CMXFUIDBatch::Replace(const MXFKEYTag& from, const MXFKEYTag& to) {
    for (MXFKEYTag& item : mx_items) {
        if (item == from) {
            item = to;
            return true;
        }
    }
    return false;
}

void CMXFUIDBatch::CodeHeader(unsigned char out[8]) const {
    std::memset(out, 0, 8);
    if (mx_items.empty() && mx_zeroWhileEmpty) return;
    // Three items give 0 0 0 3 0 0 0 16: the count, then the entry size.
    out[3] = static_cast<unsigned char>(mx_items.size());
    out[7] = 16;
}
