// The random index pack: the partitions of a file, BodySID then byte offset per entry, and the
// pack's overall length in its last four bytes.
#pragma once

#include <vector>

#include "vardo/mxf_types.h"

class CRandomIndex {
public:
    // Largest value a decoded pack may state; a longer one is refused.
    static constexpr unsigned long kMaxValueLength = 4ul * 1024 * 1024;

    CRandomIndex();
    virtual ~CRandomIndex();

    long AddPartitionInfo(MXF_PARTITION_INFOTag entry);  // 0
    unsigned int GetPartitionNum() const { return static_cast<unsigned int>(mx_entries.size()); }
    // 12n + 24, also recorded as the overall length.
    unsigned int GetLength();
    unsigned int GetBodySID(unsigned int index) const;         // 0xFFFFFFFF past the end
    long long GetPartitionOffset(unsigned int index) const;    // -1 past the end
    // The overall length as coded in, or decoded from, the last four bytes.
    unsigned int GetOverallLength() const { return mx_overallLength; }

    // Allocates (malloc) and codes the pack; 0xFFF8FFFE for a null `out`, 0xFFF8FFFD when it has
    // more entries than a three-byte length can state.
    long GetData(unsigned char** out);

    // Decodes a pack from the `length` bytes at `data`: the key must be KEY_RANDOM_INDEX (16
    // bytes), the stated value at least 4 and at most kMaxValueLength bytes and inside `length`.
    // (L - 4) / 12 entries are read, then the four bytes behind them as the overall length.
    // 0xFFF8FFFE otherwise, the entries unchanged.
    long SetData(const unsigned char* data, unsigned long length);

private:
    MXFKEYTag mx_key;
    std::vector<MXF_PARTITION_INFOTag> mx_entries;
    unsigned int mx_overallLength = 24;
};
