// The primer pack: always the same 118 local tags, 2152 bytes, in five groups.
#pragma once

#include "vardo/Header/header_base.h"

class CPrimer : public CMXFHeaderBase {
public:
    static constexpr unsigned int kEntryCount = 118;
    static constexpr unsigned int kEntrySize = 18;
    static constexpr unsigned int kPackLength = 28 + kEntryCount * kEntrySize;  // 2152

    CPrimer();

    long GetData(unsigned char** out) override;

    // Each writes its group of entries (local tag big-endian, 16-byte UL) at *buffer + offset
    // and answers the offset behind them; 0, nothing written, for a null buffer.
    // Groups: static tags 1 (30 entries), 2 (30), 3 (15); AVC sub-descriptor tags (16);
    // descriptive metadata and private frameworks (27).
    unsigned int GetStaticLocalTag1(unsigned char** buffer, unsigned int offset) const;
    unsigned int GetStaticLocalTag2(unsigned char** buffer, unsigned int offset) const;
    unsigned int GetStaticLocalTag3(unsigned char** buffer, unsigned int offset) const;
    unsigned int GetDynamicLocalTag(unsigned char** buffer, unsigned int offset) const;
    unsigned int GetDMS1LocalTag(unsigned char** buffer, unsigned int offset) const;
};

// The table the primer codes, in order: entry i of `count`.
const MXFLOCALTAGENTRYTag* GetPrimerEntries(unsigned int* count);
