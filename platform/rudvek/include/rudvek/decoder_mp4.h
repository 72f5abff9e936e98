// The picture decoder library: one decoder object per stream, reached through its virtual slots
// (slot numbers below count the two destructor slots as 0 and 1), and the library's default
// set-up record. Records cross the interface as explicit little-endian bytes.
//
// So far the object keeps its set-up state (slots 7 and 8); set-up and decoding (slots 2 and 3)
// answer kNotImplemented and leave the object not set up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_halden_mp4stp_decoder {

// What slots 2 to 6 answer while they do nothing.
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80000001u);

// The set-up record: twenty-two 32-bit words, little-endian (88 bytes).
struct BasicCtrl {
    uint8_t bytes[88];

    uint32_t Word(size_t offset) const;               // the word at byte `offset` (a multiple of 4)
    void SetWord(size_t offset, uint32_t value);
};

// What a set-up reports about the stream (44 bytes): byte 19 the chroma format (2 = 4:2:2,
// 3 = 4:4:4), the 16-bit little-endian values at bytes 22 and 24 the decoded width and height.
struct StreamInfo {
    uint8_t bytes[44];
};

// The status record handed to set-up and to every decode (72 bytes).
struct DecodeStatus {
    uint8_t bytes[72];
};

// Words 6, 0, 10, 1, 1, 0, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0, 0, 0x00010000 and seven zeros.
extern const BasicCtrl publicBasicCtrl;

class CDecoderMP4_API {
public:
    CDecoderMP4_API();
    CDecoderMP4_API(const CDecoderMP4_API&) = delete;
    CDecoderMP4_API& operator=(const CDecoderMP4_API&) = delete;
    virtual ~CDecoderMP4_API();  // slots 0 and 1

    // Slot 2: sets the decoder up for a stream from its first frame; 0 on success.
    virtual int32_t Initialize(const BasicCtrl* control, const uint8_t* data, uint32_t size, StreamInfo* info,
                               DecodeStatus* status);
    // Slot 3: decodes one frame into `out`; 0 on success.
    virtual int32_t DecodeFrame(const uint8_t* data, uint32_t size, uint8_t* out, uint32_t outSize, int32_t a,
                                int32_t b, void* c, int32_t d, int32_t e, DecodeStatus* status, int32_t f);
    // Slots 4 to 6: kept so the later slots stay in place.
    virtual int32_t Reserved4();
    virtual int32_t Reserved5();
    virtual int32_t Reserved6();
    // Slot 7: ends the current set-up; afterwards IsInitialized answers false.
    virtual void Terminate();
    // Slot 8: whether the decoder is set up.
    virtual bool IsInitialized() const;

private:
    bool m_Initialized = false;
};

}  // namespace orvane_halden_mp4stp_decoder
