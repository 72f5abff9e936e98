// What the descriptive-metadata groups share: references by instance UID, and measuring and
// coding their sets back to back.
#pragma once

#include <cstdlib>
#include <initializer_list>

#include "vardo/Header/header_base.h"

namespace vardo {

inline MXFKEYTag IdOf(const CMXFHeaderBase& set) {
    MXFKEYTag id{};
    set.GetInstanceID(id);
    return id;
}

inline unsigned int SumLengths(std::initializer_list<const CMXFHeaderBase*> sets) {
    unsigned int total = 0;
    for (const CMXFHeaderBase* set : sets) total += set->GetLength();
    return total;
}

// Codes the sets at buffer + offset in order; the offset behind them, 0 for a null buffer or a
// set that cannot be coded.
inline unsigned int CodeSets(unsigned char* buffer, unsigned int offset, std::initializer_list<CMXFHeaderBase*> sets) {
    if (!buffer) return 0;
    for (CMXFHeaderBase* set : sets) {
        offset = set->MemSet(buffer, offset);
        if (offset == 0) return 0;
    }
    return offset;
}

// The sets coded into one malloc block handed to `*out`.
inline long CodeGroup(unsigned char** out, std::initializer_list<CMXFHeaderBase*> sets) {
    if (!out) return kMXFInvalidArgument;
    unsigned int total = 0;
    for (const CMXFHeaderBase* set : sets) total += set->GetLength();
    auto* buffer = static_cast<unsigned char*>(std::malloc(total == 0 ? 1 : total));
    if (!buffer) return kMXFAllocationFailed;
    if (CodeSets(buffer, 0, sets) != total) {
        std::free(buffer);
        return kMXFAllocationFailed;
    }
    *out = buffer;
    return kMXFSuccess;
}

}  // namespace vardo
