// Base of every header-metadata set and descriptive-metadata set of the library.
//
// A set is coded as one KLV item: its 16-byte key, a four-byte BER length (0x83 and the value
// length in three bytes), then its local items (2-byte tag, 2-byte length, big-endian value) in a
// fixed order, the instance UID (tag 0x3C0A) first. Each set draws a fresh instance UID at
// construction; other sets refer to it by that UID.
//
// Derived sets keep the recorded length current whenever a setter changes their size, so
// GetLength() is right at any time, also through a base pointer.
#pragma once

#include <vector>

#include "vardo/mxf_types.h"

class CMXFHeaderBase {
public:
    virtual ~CMXFHeaderBase();

    // Allocates (malloc) a buffer of exactly GetLength() bytes, codes the set into it and stores
    // it in `*out`; the caller frees it (ReleaseData or free). 0xFFF8FFFE for a null `out`.
    virtual long GetData(unsigned char** out) = 0;

    // Coded size of the set in bytes: key, length and value.
    unsigned int GetLength() const { return mx_length; }
    // Copies the instance UID; 0.
    long GetInstanceID(MXFKEYTag& out) const;
    // Frees a buffer from GetData; 0.
    long ReleaseData(unsigned char* buffer);
    // Codes the set and copies it to buffer + offset, which must have room for GetLength() bytes.
    // Answers offset + GetLength(); 0 for a null buffer or when the set cannot be coded.
    unsigned int MemSet(unsigned char* buffer, unsigned int offset);

    CMXFHeaderBase(const CMXFHeaderBase&) = delete;
    CMXFHeaderBase& operator=(const CMXFHeaderBase&) = delete;

protected:
    // `length` is the set's coded size as constructed.
    CMXFHeaderBase(const MXFKEYTag& key, unsigned int length);

    MXFKEYTag mx_key;
    unsigned int mx_length;
    MXFKEYTag mx_instanceUID;
};

// A batch of 16-byte UIDs or labels as a set codes it: count (4 bytes), item size (4 bytes,
// 16), then the items in insertion order. Only the count's lowest byte is kept, so a batch holds
// at most 255 items; a 256th is refused rather than coded with a wrong count.
class CMXFUIDBatch {
public:
    // With `zeroWhileEmpty` an empty batch codes all eight header bytes as zero (item size 0).
    explicit CMXFUIDBatch(bool zeroWhileEmpty = false) : mx_zeroWhileEmpty(zeroWhileEmpty) {}

    static constexpr unsigned int kMaxItems = 255;

    // 0, or 0xFFF8FFFE when the batch is full.
    long Add(const MXFKEYTag& uid);
    // Puts `to` in the place of the first item equal to `from`; false when there is none.
    bool Replace(const MXFKEYTag& from, const MXFKEYTag& to);
    unsigned int Count() const { return static_cast<unsigned int>(mx_items.size()); }
    const MXFKEYTag& Item(unsigned int index) const { return mx_items[index]; }
    // Bytes of the coded batch: 8 + 16 n.
    unsigned int CodedLength() const { return 8 + 16 * Count(); }
    // The eight header bytes as coded.
    void CodeHeader(unsigned char out[8]) const;

private:
    std::vector<MXFKEYTag> mx_items;
    bool mx_zeroWhileEmpty;
};
