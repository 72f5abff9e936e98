// The picture encoder library: one encoder object per stream, reached through its virtual slots
// (slot numbers count the two destructor slots as 0 and 1), and the library's default control
// record.
//
// This stand-in writes the frames that the decoder stand-in reads (rudvek/stand_in_frame.h): the
// mode names the picture's size and sampling, every encoded frame carries the number of frames
// encoded before it since the set-up, and the picture sampled at every fourth pixel of every
// fourth line. The output is zero-filled up to its capacity; the frame never needs its last four
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane_halden_mp4stp_encoder {

constexpr int32_t kUnknownMode = static_cast<int32_t>(0x80000011u);
constexpr int32_t kNotSetUp = static_cast<int32_t>(0x80000012u);    // encode before set-up, set-up twice
constexpr int32_t kShortInput = static_cast<int32_t>(0x80000013u);  // fewer bytes than the picture
constexpr int32_t kNoRoom = static_cast<int32_t>(0x80000014u);      // the frame does not fit the output
constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80000015u);

struct BasicControl {
    int32_t c[10];
    std::string text;
    uint64_t words[4];
};

// c0..c9 = 8, 0, 10, -1, 1, 1, 0, 0, 0, 11; an empty text; four zero words.
extern const BasicControl publicBasicCtrl;

// What the process's encoder objects were asked: each accepted set-up's mode and control record,
// and how many set-ups were ended (slot 7) and objects destroyed, so callers' use can be checked.
struct EncoderSetup {
    int32_t mode = 0;
    BasicControl control{};
};
struct EncoderLog {
    std::vector<EncoderSetup> setups;
    uint32_t refusedSetups = 0;
    uint32_t terminations = 0;
    uint32_t destructions = 0;
    uint32_t destroyedWhileSetUp = 0;
};
// A copy of the log, and a fresh start.
EncoderLog ReadEncoderLog();
void ClearEncoderLog();

class CEncoderMP4_API {
public:
    CEncoderMP4_API();
    CEncoderMP4_API(const CEncoderMP4_API&) = delete;
    CEncoderMP4_API& operator=(const CEncoderMP4_API&) = delete;
    virtual ~CEncoderMP4_API();  // slots 0 and 1

    // Slot 2: sets the encoder up for a mode; 0 on success.
    virtual int32_t Initialize(int32_t mode, const BasicControl* control, int32_t reserved);
    // Slot 3: encodes the picture at `input` (width x height x 4 bytes for 4:2:2, x 6 for 4:4:4)
    // into `output`, whose capacity `outputSize` holds on entry; on success it holds the bytes
    // the frame needs.
    virtual int32_t EncodeFrame(const uint8_t* input, uint32_t inputSize, int32_t a, int32_t b, int32_t c, int32_t d,
                                uint8_t* output, uint32_t* outputSize, uint64_t e, int32_t f, int32_t g);
    // Slot 4: the text of the last failure, empty when there was none.
    virtual std::string GetErrorText() const;
    virtual int32_t Reserved5();
    virtual int32_t Reserved6();
    // Slot 7: ends the current set-up.
    virtual void Terminate();
    // Slot 8: whether the encoder is set up.
    virtual bool IsInitialized() const;

private:
    int32_t Fail(int32_t code, const char* text);

    bool m_Initialized = false;
    uint16_t m_Kind = 0;
    uint16_t m_Width = 0;
    uint16_t m_Height = 0;
    uint32_t m_FrameNumber = 0;
    std::string m_Error;
};

}  // namespace orvane_halden_mp4stp_encoder
