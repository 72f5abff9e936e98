// One index table segment (KEY_INDEX): coded by the writers, decoded by the one-file readers.
//
// Coded (d delta entries, n index entries, NSL = slices - 1): key, 83 + length, 3C0A instance
// UID, 3F0B edit rate, 3F0C start position, 3F0D duration, 3F05 edit-unit byte count, 3F06
// IndexSID, 3F07 BodySID, 3F08 NSL (only when not 0), then with the entry arrays on 3F09 the
// delta entries (6 bytes each) and 3F0A the index entries (11 + 4 NSL bytes each). Size: 100,
// + 5 with a slice count, + 24 + 6 d + n (11 + 4 NSL) with the arrays.
#pragma once

#include <vector>

#include "vardo/Header/header_base.h"

class CIndexCommon : public CMXFHeaderBase {
public:
    // Most slice offsets an entry holds (NSL).
    static constexpr unsigned int kMaxSliceOffsets = 16;

    // The entry arrays are on with `variableSize` or when the three counts add up to more than
    // one; otherwise the segment describes its stream by the edit-unit byte count alone.
    CIndexCommon(unsigned int pictures, unsigned int audioChannels, unsigned int dataElements, bool variableSize);

    long GetData(unsigned char** out) override;

    long SetEditRate(MXFRATIONALTag rate);
    long SetStartPosition(long long position);
    long SetEditUnitByteCount(unsigned int count);
    long SetIndexSID(unsigned int sid);
    long SetBodySID(unsigned int sid);
    long SetDuration(long long duration);
    // The partition period: edit units each segment of the file covers (used by GetIndexEntry).
    long SetStartIndexFrame(unsigned int period);
    // NSL = slices - 1; 1 to 17 slices, else 0xFFF8FFFE and nothing changes.
    long SetSliceCount(unsigned char slices);

    MXFRATIONALTag GetEditRate() const { return mx_editRate; }
    long long GetDuration() const { return mx_duration; }
    long long GetStartPosition() const { return mx_startPosition; }
    unsigned int GetIndexSID() const { return mx_indexSID; }
    unsigned int GetBodySID() const { return mx_bodySID; }
    unsigned int GetAudioChNum() const { return mx_audioChannels; }
    unsigned int GetEditUnitByteCount() const { return mx_editUnitByteCount; }
    unsigned char GetSliceCount() const { return static_cast<unsigned char>(mx_nsl + 1); }
    unsigned int GetIndexEntryNum() const { return static_cast<unsigned int>(mx_indexEntries.size()); }
    unsigned int GetDeltaEntryNum() const { return static_cast<unsigned int>(mx_deltaEntries.size()); }
    // Entry `index` in stored order; 0xFFF8FFFE past the end.
    long GetDeltaEntry(unsigned int index, MXFDELTAENTRYTag& out) const;
    // Index entry `index` in stored order, whatever the segment's start and period; 0xFFF8FFFE
    // past the end.
    long GetIndexEntryAt(unsigned int index, MXFINDEXENTRYTag& out) const;

    // Appends an entry; with NSL and `firstSliceOffset` not 0 its slice offsets are
    // firstSliceOffset + i x sliceStep, otherwise 0. 0.
    long AddIndexEntry(signed char temporalOffset, signed char keyFrameOffset, unsigned char flags,
                       long long streamOffset, unsigned int firstSliceOffset = 0, unsigned int sliceStep = 0);
    long AddDeltaEntry(signed char posTableIndex, unsigned char slice, unsigned int elementDelta);  // 0

    // The entry of `editUnit`: entry editUnit mod period. 0xFFF8FFFC without a period,
    // 0xFFF8FFF9 without entries or when the segment holds no such entry, 0xFFF8FFFE when the
    // edit unit lies outside start .. start + duration - 1.
    long GetIndexEntry(unsigned int editUnit, MXFINDEXENTRYTag& out) const;

    // Decodes a segment from the `length` bytes at `data` (short or long BER length). Items are
    // walked within the set and the buffer; entries are read only as far as their item reaches.
    // 0xFFF8FFFE for a null pointer, another key (which stays in the object), a set that does
    // not fit, or a slice count over 17 (NSL over 16).
    long SetData(const unsigned char* data, unsigned long length);

private:
    unsigned int IndexEntrySize() const { return 11 + 4u * mx_nsl; }
    unsigned int ComputeLength() const;

    unsigned int mx_audioChannels;
    bool mx_arrays;
    MXFRATIONALTag mx_editRate{0, 0};
    long long mx_startPosition = 0;
    long long mx_duration = 0;
    unsigned int mx_editUnitByteCount = 0;
    unsigned int mx_indexSID = 1;
    unsigned int mx_bodySID = 2;
    unsigned int mx_nsl = 0;
    unsigned int mx_period = 0;
    std::vector<MXFDELTAENTRYTag> mx_deltaEntries;
    std::vector<MXFINDEXENTRYTag> mx_indexEntries;
};
