// Loads the header region (header partition pack and header metadata) of any MXF file by path
// and classifies it, without keeping the file open.
#pragma once

#include "mostel/mutex.h"

class CReadMXFHeader {
public:
    CReadMXFHeader();
    virtual ~CReadMXFHeader();

    CReadMXFHeader(const CReadMXFHeader&) = delete;
    CReadMXFHeader& operator=(const CReadMXFHeader&) = delete;

    // Reads the header region of the file at `path`. 0; 0xFFF8FFFE for a null path or a header
    // partition pack that does not decode; 0xFFF8FFFB when the file cannot be opened or read;
    // 0xFFF8FFFF when the pack states a header region larger than the file; 0xFFF8FFFD when no
    // buffer can be had.
    long ReadHeader(const char* path);

    // Bytes of the header region: the partition pack plus its HeaderByteCount.
    unsigned int GetHeaderSize() const { return mx_headerSize; }
    // 0 OP-Atom, 1 OP-Atom spanned, 2 OP1a, 3 OP1b, -1 any other label.
    int GetOperationalPattern() const { return mx_operationalPattern; }
    bool IsConsumerDV() const { return mx_consumerDV; }
    bool IsValidDMS() const { return mx_validDMS; }
    bool IsReadHeader() const { return mx_headerRead; }
    // Copies the header region (GetHeaderSize() bytes); 1, or 0 without a header or `out`.
    int GetHeaderData(unsigned char* out) const;

    // Largest header region accepted.
    static constexpr unsigned int kMaxHeaderSize = 64u * 1024 * 1024;

private:
    Mutex mx_mutex;
    bool mx_consumerDV = false;
    bool mx_validDMS = false;
    unsigned int mx_headerSize = 0;
    unsigned char* mx_header = nullptr;
    bool mx_headerRead = false;
    int mx_operationalPattern = -1;
};
