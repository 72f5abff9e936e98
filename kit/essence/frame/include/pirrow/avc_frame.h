// The kit's metadata in compressed AVC frames: the user-data SEI units (timecode, user bits,
// source pack, recording date and time, clip UMID, GPS, encoder id), the acquisition-metadata
// block, the picture id of AVC-Intra slices, and NAL form conversion.
#pragma once

#include <array>
#include <vector>

#include "pirrow/frame_types.h"

class CAVCSEIType2;

// Encoder-id pack values (from data bytes d0-d3 of the pack).
struct ENCID_PACKTag {
    unsigned char ucField0;  // d0 & 0x0F
    unsigned char ucField1;  // (d0 & 0x0F) + 10 x (d1 >> 4)
    unsigned char ucField2;  // d2
    unsigned char ucField3;  // d3 >> 4
    unsigned char ucField4;  // bit 1 of d3
    unsigned char ucField5;  // bit 0 of d3
};

// The user-data units: 8 bytes each, byte 0 the pack id, bytes 2, 3, 5 and 6 the data bytes.
class CAVCSEIData {
public:
    CAVCSEIData();
    virtual ~CAVCSEIData();

    // Keeps the pointer (not owned); the first unit is at 34 for AVC-Intra, else 28. The
    // two-argument form trusts the caller's 512-byte user-data area; with `size` each unit is
    // checked against it.
    long SetSEIData(unsigned char* data, bool intra);
    long SetSEIData(unsigned char* data, bool intra, unsigned long size);

    long GetTimecode(unsigned char* out4, eSEIDataType kind) const;
    long GetUsersBit(unsigned char* out4, eSEIDataType kind) const;
    long GetSourcePack(unsigned char* out4) const;
    long GetRecDate(unsigned char* out4) const;
    long GetRecTime(unsigned char* out4) const;
    // Video-standard code and compression code from the source pack.
    long GetFormat(unsigned long& standard, unsigned long& codec) const;
    long GetEncID(ENCID_PACKTag& pack) const;
    long GetUMID(unsigned char* out64) const;
    long GetDummyUMID(unsigned char* out64) const;
    long SetTimecode(const unsigned char* tc4);
    long GetTimecodeOffset(std::vector<unsigned long>& out) const;

private:
    long readUnit(unsigned unit, unsigned char id, unsigned char* out4, const char* wrongId,
                  const char* function) const;
    bool hasUnits(unsigned first, unsigned count) const;

    unsigned char* mx_data;
    unsigned long mx_firstUnit;
    unsigned long mx_size;
};

class CAVCIFrame {
public:
    CAVCIFrame();
    virtual ~CAVCIFrame();

    // The whole frame (user data at its start, acquisition block at byte 512). With `size`
    // every read is kept within the buffer.
    long SetFrameData(unsigned char* frame);
    long SetFrameData(unsigned char* frame, unsigned long size);
    // Only the user data (the object then has no frame).
    long SetSEIData(unsigned char* data);
    long SetSEIType2(unsigned char* data, unsigned length);
    long ResetFrameData();

    long SetTimecode(const unsigned char* tc4);
    long GetUMID(unsigned char* out64) const;
    long GetRecTime(unsigned char* out4) const;
    long GetRecDate(unsigned char* out4) const;
    long GetFormat(unsigned long& standard, unsigned long& codec) const;
    long GetUsersBit(unsigned char* out4, eSEIDataType kind) const;
    long GetTimecode(unsigned char* out4, eSEIDataType kind) const;
    long GetGPSUMID(unsigned char* out64);
    long GetTimecodeOffset(std::vector<unsigned long>& out) const;

    // Bytes of an AVC-Intra frame of a video standard and codec; 0 when not listed.
    unsigned long GetAVCIFrameDataSize(unsigned long standard, unsigned long codec) const;
    // Bit offsets of the picture-id field of the ten slices (all zero for an unlisted codec).
    std::array<unsigned long, 10> GetPicIDOffsetFromSlice(unsigned long standard, unsigned long codec) const;
    // Bit positions of the picture-id field of each slice of the frame.
    long GetPictureIDOffset(std::vector<unsigned long>& out) const;
    // The picture id (4 to 6) shared by all ten slices; 255 otherwise.
    unsigned long GetPictureID() const;

private:
    CAVCIFrame(const CAVCIFrame&) = delete;
    CAVCIFrame& operator=(const CAVCIFrame&) = delete;

    long attach(unsigned char* frame, unsigned long size, bool sized);
    unsigned long scanLimit(unsigned long standard, unsigned long codec) const;

    unsigned char* m_pucFrameData;
    unsigned long mx_frameSize;
    CAVCSEIData* mx_seiData;
    CAVCSEIType2* mx_seiType2;
};

class CAVCGFrame {
public:
    CAVCGFrame();
    virtual ~CAVCGFrame();

    // The whole frame (user data at byte 64, acquisition block at byte 576; both 2048 bytes later
    // in a unit that leads with the parameter-set block).
    long SetFrameData(unsigned char* frame);
    long SetFrameData(unsigned char* frame, unsigned long size);
    long SetSEIData(unsigned char* data);
    long SetSEIType2(unsigned char* data, unsigned length);

    long SetTimecode(const unsigned char* tc4);
    long GetUMID(unsigned char* out64) const;
    long GetEncID(ENCID_PACKTag& pack) const;
    long GetRecTime(unsigned char* out4) const;
    long GetRecDate(unsigned char* out4) const;
    long GetFormat(unsigned long& standard, unsigned long& codec) const;
    long GetSourcePack(unsigned char* out4) const;
    long GetUsersBit(unsigned char* out4, eSEIDataType kind) const;
    long GetTimecode(unsigned char* out4, eSEIDataType kind) const;
    long GetGPSUMID(unsigned char* out64);

private:
    CAVCGFrame(const CAVCGFrame&) = delete;
    CAVCGFrame& operator=(const CAVCGFrame&) = delete;

    long attach(unsigned char* frame, unsigned long size, bool sized);

    CAVCSEIData* mx_seiData;
    CAVCSEIType2* mx_seiType2;
};

// In place: start-code NAL units (00 00 00 01) to 4-byte big-endian size prefixes. 1 when at
// least one unit was converted; 0 (buffer untouched) when the buffer does not begin with a start
// code or is too short.
int StartcodeToSize(unsigned char* buffer, unsigned long length);
// In place: size prefixes back to start codes. 1 on success; 0 for a null buffer or a size that
// runs past the end (the units before it stay converted).
int SizeToStartCode(unsigned char* buffer, unsigned long length);
