// Partition pack (header, body or footer) and its decoding.
//
// Coded layout (n essence-container labels), big-endian: key (16), 83 + value length 88 + 16n
// (4), MajorVersion (2), MinorVersion (2), KAGSize (4), ThisPartition, PreviousPartition,
// FooterPartition, HeaderByteCount, IndexByteCount (8 each), IndexSID (4), BodyOffset (8),
// BodySID (4), OperationalPattern (16), label count 00 00 00 n (4), label size 00 00 00 10 (4),
// the labels.
#pragma once

#include <vector>

#include "vardo/mxf_types.h"

class CPartition {
public:
    // kind 1 header, 2 body, 3 footer (any other kind is coded as a body partition); the key's
    // status byte is 1 open incomplete, 2 closed incomplete, 3 open complete, 4 closed complete.
    CPartition(unsigned int kind, bool closed, bool complete);
    virtual ~CPartition();

    long SetThisPartition(long long offset);
    long SetPreviousPartition(long long offset);
    long SetFooterPartition(long long offset);
    long SetHeaderByteCount(long long count);
    long SetIndexByteCount(long long count);
    long SetIndexSID(unsigned int sid);
    long SetBodyOffset(long long offset);
    long SetBodySID(unsigned int sid);
    long SetOperationPattern(MXFKEYTag label);
    // Appends a label; 0xFFF8FFFE once 255 are held (only the count's lowest byte is coded).
    long AddEssenceContainer(MXFKEYTag label);

    unsigned short GetMajorVersion() const { return mx_majorVersion; }
    unsigned short GetMinorVersion() const { return mx_minorVersion; }
    unsigned int GetKAGSize() const { return mx_kagSize; }
    long long GetThisPartition() const { return mx_thisPartition; }
    long long GetPreviousPartition() const { return mx_previousPartition; }
    long long GetFooterPartition() const { return mx_footerPartition; }
    long long GetIndexByteCount() const { return mx_indexByteCount; }
    unsigned int GetIndexSID() const { return mx_indexSID; }
    long long GetBodyOffset() const { return mx_bodyOffset; }
    unsigned int GetBodySID() const { return mx_bodySID; }
    MXFKEYTag GetOperationPattern() const { return mx_operationPattern; }
    MXFKEYTag GetKey() const { return mx_key; }
    // The pack's length as coded (108 + 16n), or as the decoded pack stated it.
    unsigned int GetLength() const { return mx_length; }
    unsigned int GetEssenceContainerNum() const { return static_cast<unsigned int>(mx_labels.size()); }
    long GetHeaderByteCount(long long& out) const;
    long GetIndexByteCount(long long& out) const;
    // Label `index`; 0xFFF8FFFE for a null `out` or an index past the labels.
    long GetEssenceContainer(MXFKEYTag* out, unsigned int index) const;

    bool IsOp1b() const;    // LABEL_OP1B, all 16 bytes
    bool IsOpAtom() const;  // LABEL_OPATOM or LABEL_OPATOM_SPANNED, all 16 bytes

    // Allocates (malloc) and codes the pack; the caller frees it. 0xFFF8FFFE for a null `out`.
    long GetData(unsigned char** out) const;

    // Decodes a pack (short or long BER length) from the `length` bytes at `data`. 0xFFF8FFFE,
    // the object unchanged but for the key, when the key's first 13 bytes are not those of a
    // partition pack; 0xFFF8FFFE, the object unchanged, for a null pointer or a pack whose
    // length bytes, fixed fields or labels do not fit in its value or in `length`. Only the
    // count's lowest byte is used.
    long SetData(const unsigned char* data, unsigned long length);

private:
    MXFKEYTag mx_key;
    unsigned short mx_majorVersion = 1;
    unsigned short mx_minorVersion = 3;
    unsigned int mx_kagSize = 1;
    long long mx_thisPartition = 0;
    long long mx_previousPartition = 0;
    long long mx_footerPartition = 0;
    long long mx_headerByteCount = 0;
    long long mx_indexByteCount = 0;
    unsigned int mx_indexSID = 0;
    long long mx_bodyOffset = 0;
    unsigned int mx_bodySID = 0;
    MXFKEYTag mx_operationPattern;
    unsigned char mx_batchHeader[8];
    std::vector<MXFKEYTag> mx_labels;
    unsigned int mx_length;
};
