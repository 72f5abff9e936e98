// Reader of an OP-Atom picture file: DV-based (DV25, DV50, DVCPRO HD) or AVC-Intra, fixed-size
// frames one after another in one clip-wrapped element. The header read derives the frame size,
// video standard and compression type from the essence container; frames are then found by
// arithmetic. Per-frame timecode, user bits, UMID and CLF come from the DV subcode and AUX packs
// or from the AVC-Intra user data. Frame positions are computed in 64 bits.
#pragma once

#include "pirrow/frame_types.h"
#include "vardo/read_mxf_base.h"

class CTimecode;
class CUsersBit;

class CReadMXFVideo : public CReadMXFBase {
public:
    // Bytes of the AVC-Intra parameter-set area in front of the first frame, and of the user
    // data at the start of each AVC-Intra frame.
    static constexpr unsigned int kAVCIHeaderSize = 512;
    static constexpr unsigned int kSEIDataSize = 512;
    // GetDIFData always hands out a buffer of this size.
    static constexpr unsigned int kDIFBufferSize = 576000;

    CReadMXFVideo();
    ~CReadMXFVideo() override;

    // The base header read, then SetVideoFormat. 0xFFF8FFF9 for an empty essence (the file left
    // open); a failing SetVideoFormat closes the file and returns its code: 0xFFF8FFFF when the
    // descriptor or an item it needs is missing.
    long ReadHeader() override;
    // The base Close; frame data size and data offset become 0.
    long Close() override;

    // Format values from the essence container and descriptor. 0xFFF8FFFC header not read;
    // 0xFFF8FFFF a container or picture coding not in the tables, or the descriptor, its
    // SampleRate or its picture coding absent (never 0xFFF8FFF9, which is the empty essence's).
    long SetVideoFormat();

    long GetVideoStandard(unsigned long* out);
    long GetCompType(unsigned long* out);
    long GetDVType(unsigned long* out);
    long GetFrameDataSize(unsigned long* out);
    long GetTotalFrame(unsigned long* out);
    long GetAVCIHeaderSize(unsigned long* out);
    unsigned int GetVideoStandard() const { return mx_videoStandard; }
    unsigned int GetCompType() const { return mx_compType; }
    unsigned int GetFrameDataSize() const { return mx_frameDataSize; }
    unsigned int GetDuration() const { return mx_duration; }
    bool IsConsumerDV() const { return mx_consumerDV; }
    bool IsAVCI() const { return mx_avci; }

    long SetEndPosition(unsigned int frames);
    void SetDataOffset(unsigned int offset) { mx_dataOffset = offset; }
    void SetFrameDataSize(unsigned int size) { mx_frameDataSize = size; }
    // Bytes of one DIF frame: two frames for the progressive standards. 0xFFF8FFFF for AVC-Intra.
    long GetDIFDataSize(unsigned long* out);

    // Under the lock: to the frame's first byte. 0xFFF8FFFC (file closed) when not set up;
    // 0xFFF8FFFB (file closed) when the seek fails.
    long Seek(unsigned int frame);

    // Buffers from malloc, given back through the Release functions.
    long GetFrameData(unsigned int frame, unsigned char** out);
    long GetDIFData(unsigned int frame, unsigned char** out);
    long GetSEIData(unsigned int frame, unsigned char** out);
    long ReleaseFrameData(unsigned char* data);
    long ReleaseDIFData(unsigned char* data);
    long ReleaseSEIData(unsigned char* data);

    long GetTimecode(unsigned int frame, CTimecode* out);
    long GetStartTimecode(CTimecode* out);
    long GetEndTimecode(CTimecode* out);
    long GetDIFTimecode(unsigned int frame, CTimecode* out);
    long GetAVCITimecode(unsigned int frame, CTimecode* out);

    long GetDIFUsersBit(unsigned int frame, CUsersBit* out, eSEIDataType kind);
    long GetAVCIUsersBit(unsigned int frame, CUsersBit* out, eSEIDataType kind);
    long GetStartUsersBit(CUsersBit* out, eSEIDataType kind);
    long GetEndUsersBit(CUsersBit* out, eSEIDataType kind);

    // The frame's basic or extended UMID: the caller's buffer must hold 64 bytes.
    long GetDIFUMID(unsigned int frame, unsigned char* out);
    long GetAVCIUMID(unsigned int frame, unsigned char* out);
    long GetStartUMID(unsigned char* out);
    long GetEndUMID(unsigned char* out);

    long GetDIFCLF(unsigned int frame, unsigned char* out);
    long GetEndCLF(unsigned char* out);

private:
    long long FrameStart(unsigned int frame) const;
    long ReadFrameBytes(unsigned int frame, unsigned long size, unsigned long bufferSize, const char* function,
                        const char* allocateMessage, unsigned char** out);

    unsigned int mx_videoStandard = 0;
    unsigned int mx_compType = 0;
    unsigned int mx_frameDataSize = 0;
    unsigned int mx_duration = 0;
    bool mx_consumerDV = false;
    unsigned int mx_endPosition = 0;
    bool mx_avci = false;
};
