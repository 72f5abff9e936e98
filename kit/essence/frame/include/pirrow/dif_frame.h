// Metadata packs of one DV DIF frame held in the caller's memory: subcode timecode and user
// bits, VAUX source, recording date and time and binary-group packs, and the UMID spread over
// two runs of VAUX packs. For 720-line DVCPRO HD frames (two pictures per frame) the second
// picture's packs are reached with the picture selector 2.
#pragma once

#include <vector>

#include "pirrow/frame_types.h"

class CDIFFrame {
public:
    // Video-system codes.
    static constexpr unsigned long kSystem60Hz = 64;
    static constexpr unsigned long kSystem50Hz = 128;
    // Compression codes.
    static constexpr unsigned long kCompDV25 = 0x0400;
    static constexpr unsigned long kCompDV50 = 0x4800;
    static constexpr unsigned long kCompHD1080 = 0x4D00;
    static constexpr unsigned long kCompHD720 = 0x4E00;

    CDIFFrame();
    virtual ~CDIFFrame();

    // Keeps the pointer (not owned). The one-argument form trusts the caller that the buffer
    // holds the frame size the source pack announces; with `bufferSize` every read and write is
    // checked against it and a short buffer is refused with FRAME_ERR_INVALID_ARGUMENT.
    long SetDIFData(unsigned char* frame);
    long SetDIFData(unsigned char* frame, unsigned long bufferSize);
    long ResetDIFData();

    long GetVideoSystem(unsigned long* out) const;
    long GetCompType(unsigned long* out) const;
    long GetConsumerDVFlag(bool* out) const;
    long GetVideoFormat(unsigned long* system, unsigned long* comp, bool* consumer) const;
    // Frame size from the source pack; 0 without a frame or for an unlisted format.
    unsigned long GetDIFDataSize() const;
    // Start of the second picture of a 720-line DVCPRO HD frame; 0 otherwise.
    unsigned long GetSecondFrameOffset() const;

    // Pack readers; `picture` 2 selects the second picture, any other value the first.
    long GetTimecode(unsigned char* out4, unsigned long picture) const;
    long GetUsersBit(unsigned char* out4, eSEIDataType kind, unsigned long picture) const;
    // The subcode user bits as GetUsersBit reads them, without a record when the frame has no such
    // pack: frames a camera did not make (an editor's or a converter's) often carry none.
    long FindUsersBit(unsigned char* out4, unsigned long picture) const;
    long GetRecDate(unsigned char* out4, unsigned long picture) const;
    long GetRecTime(unsigned char* out4, unsigned long picture) const;
    long GetCLF(unsigned char* out, unsigned long picture) const;
    long Get2332PulldownFlag(bool* out) const;
    long GetPulldownFrameRate(unsigned char* out) const;

    // Writes the 32-byte basic or 64-byte extended UMID of the frame.
    long GetUMID(unsigned char* out) const;
    bool IsValidUMID() const;

    // Stamps a timecode into every subcode timecode position of one picture (720-line DVCPRO HD
    // frames only).
    long SetTimecode(const unsigned char* tc4, unsigned long picture);
    // Timecode-pack positions of a format (system 64 or 128, a compression code), read from no frame.
    long GetTimecodeOffset(unsigned long system, unsigned long comp, std::vector<unsigned long>& out) const;

private:
    bool fits(unsigned long offset, unsigned long count) const;
    long readSourcePack(unsigned long offset, unsigned char* pack5, const char* function) const;
    long readFormat(unsigned long& system, unsigned long& comp) const;
    long readPack(unsigned long offset, unsigned char id, unsigned char* out4, const char* wrongId,
                  const char* function) const;
    unsigned long pictureOffset(unsigned long picture) const;
    long findUmid(unsigned char* out, unsigned& count, bool quiet) const;

    unsigned char* mx_frame;
    unsigned long mx_size;  // bytes the caller vouches for
};
