// The picture decoder library: one decoder object per stream, reached through its virtual slots
// (slot numbers below count the two destructor slots as 0 and 1), and the library's default
// set-up record. Records cross the interface as explicit little-endian bytes.
//
// This stand-in reads the frames of the encoder stand-in (rudvek/stand_in_frame.h): set-up takes
// the picture's kind and size from the first frame and the scale divisor from word 36 of the
// set-up record; a decode rebuilds the picture at that divisor, each dimension taken up to a
// multiple of 16 and divided with the remainder counting as one more, every output pixel the
// nearest sample at or before it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane_halden_mp4stp_decoder {

// What slots 4 to 6 answer: they do nothing.
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80000001u);
// Set-up and decode failures.
constexpr int32_t kBadFrame = static_cast<int32_t>(0x80000002u);     // not a frame, or damaged
constexpr int32_t kNotSetUp = static_cast<int32_t>(0x80000003u);     // decode before set-up, set-up twice
constexpr int32_t kWrongStream = static_cast<int32_t>(0x80000004u);  // kind or size differ from the set-up's
constexpr int32_t kWrongOutput = static_cast<int32_t>(0x80000005u);  // no output, or not the picture's size
constexpr int32_t kBadControl = static_cast<int32_t>(0x80000006u);   // divisor not 1, 2, 4, 8 or 16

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

    // Slot 2: sets the decoder up for a stream from its first frame; 0 on success. Fills byte 19
    // of `info` with the chroma format (2 for kind 1, 3 for kind 2) and bytes 22 and 24 with the
    // stored width and height.
    virtual int32_t Initialize(const BasicCtrl* control, const uint8_t* data, uint32_t size, StreamInfo* info,
                               DecodeStatus* status);
    // Slot 3: decodes one frame into `out`, which must be exactly the decoded size; 0 on success.
    // On failure `out` is left as it was.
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

    // Bytes of a picture of width x height decoded at `divisor`.
    static size_t DecodedSize(uint16_t kind, uint16_t width, uint16_t height, uint32_t divisor);

private:
    bool m_Initialized = false;
    uint16_t m_Kind = 0;
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;
    uint32_t m_Divisor = 1;
};

}  // namespace orvane_halden_mp4stp_decoder
