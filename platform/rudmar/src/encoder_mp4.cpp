// The encoder object of the stand-in frames and the default control record.
#include "rudmar/encoder_mp4.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "rudvek/stand_in_frame.h"

namespace orvane_halden_mp4stp_encoder {

namespace {

using namespace orvane_halden_stand_in;

// Picture kind and size that a mode number resolves to, in the 16-bit widths the frame header
// stores.
struct ModeFormat {
    uint16_t kind, width, height;
};

// The picture each mode number stands for.
bool FormatOf(int32_t mode, ModeFormat* format) {
    // Only the listed numbers are accepted, so gaps such as 110 fail. On failure `*format` stays
    // unwritten, so a caller must test the result before reading it.
    switch (mode) {
        case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107: case 111: case 112:
        case 200: case 201: case 202: case 203: case 204: case 205: case 206: case 207: case 400: case 401:
            *format = {kKindYCbCr422, 1920, 1080};
            return true;
        case 108: case 109: case 208: case 209:
            *format = {kKindYCbCr422, 1280, 720};
            return true;
        case 300: case 301: case 302: case 303: case 304: case 305: case 306: case 307:
        case 500: case 501: case 502: case 503: case 504: case 505: case 506: case 507: case 508: case 509:
        case 611: case 612: case 613:
        case 1000: case 1001: case 1002: case 1003: case 1004: case 1005: case 1006: case 1007:
        case 1111: case 1112: case 1113:
            *format = {kKindRGB444, 1920, 1080};
            return true;
        case 1200: case 1201: case 1202:
            *format = {kKindRGB444, 2048, 1080};
            return true;
        default:
            return false;
    }
}

// Guards g_Log, which all encoder objects in the process share.
std::mutex g_LogLock;
EncoderLog g_Log;

// Applies `change` to the log while holding the lock. The mutex is not recursive, so `change` must
// not call Record, ReadEncoderLog or ClearEncoderLog.
template <class Change>
void Record(Change change) {
    const std::lock_guard<std::mutex> hold(g_LogLock);
    change(g_Log);
}

}  // namespace

EncoderLog ReadEncoderLog() {
    const std::lock_guard<std::mutex> hold(g_LogLock);
    // The copy is made before `hold` releases the lock, so the caller gets a consistent snapshot.
    return g_Log;
}

void ClearEncoderLog() {
    const std::lock_guard<std::mutex> hold(g_LogLock);
    g_Log = EncoderLog();
}

const BasicControl publicBasicCtrl = {{8, 0, 10, -1, 1, 1, 0, 0, 0, 11}, std::string(), {0, 0, 0, 0}};

CEncoderMP4_API::CEncoderMP4_API() = default;
CEncoderMP4_API::~CEncoderMP4_API() {
    Record([this](EncoderLog& log) {
        ++log.destructions;
        // m_Initialized is still true here when a set-up was not ended by Terminate.
        log.destroyedWhileSetUp += m_Initialized ? 1 : 0;
    });
}

int32_t CEncoderMP4_API::Fail(int32_t code, const char* text) {
    // The text stays until the next successful Initialize or EncodeFrame; Terminate does not clear
    // it.
    m_Error = text;
    return code;
}

int32_t CEncoderMP4_API::Initialize(int32_t mode, const BasicControl* control, int32_t) {
    ModeFormat format;
    // An encoder that is already set up is refused before the mode is looked at, so even an
    // unknown mode then yields kNotSetUp.
    if (m_Initialized || !FormatOf(mode, &format)) {
        Record([](EncoderLog& log) { ++log.refusedSetups; });
        return m_Initialized ? Fail(kNotSetUp, "already set up") : Fail(kUnknownMode, "unknown mode");
    }
    // A null control is logged as an all-zero record, not as publicBasicCtrl. The control is only
    // logged; it has no effect on the frames.
    Record([&](EncoderLog& log) { log.setups.push_back({mode, control != nullptr ? *control : BasicControl{}}); });
    m_Kind = format.kind;
    m_Width = format.width;
    m_Height = format.height;
    m_FrameNumber = 0;
    m_Initialized = true;
    m_Error.clear();
    return 0;
}

int32_t CEncoderMP4_API::EncodeFrame(const uint8_t* input, uint32_t inputSize, int32_t, int32_t, int32_t, int32_t,
                                     uint8_t* output, uint32_t* outputSize, uint64_t, int32_t, int32_t) {
    if (!m_Initialized) return Fail(kNotSetUp, "not set up");
    const size_t pixelBytes = m_Kind == kKindYCbCr422 ? 4 : 6;
    // Widening to size_t first keeps the product out of int arithmetic. 1920 x 1080 in 4:2:2 needs
    // 8294400 bytes.
    if (input == nullptr || inputSize < size_t(m_Width) * m_Height * pixelBytes) {
        return Fail(kShortInput, "input shorter than the picture");
    }
    const size_t needed = kHeaderSize + PayloadSize(m_Width, m_Height);
    // Testing for less than 4 first keeps the unsigned subtraction from wrapping. A 1920 x 1080
    // frame needs 18 + 480 x 270 x 6 = 777618 bytes, so the capacity must be at least 777622.
    if (output == nullptr || outputSize == nullptr || *outputSize < 4 || *outputSize - 4 < needed) {
        return Fail(kNoRoom, "output too small");
    }
    uint8_t* to = output + kHeaderSize;
    const size_t lineBytes = size_t(m_Width) * pixelBytes;
    for (uint32_t y = 0; y < m_Height; y += 4) {
        const uint8_t* line = input + y * lineBytes;
        for (uint32_t x = 0; x < m_Width; x += 4) {
            // Kind 1: x is even, so the pair at x holds Cb, its Y, Cr.
            std::memcpy(to, line + x * pixelBytes, 6);
            to += 6;
        }
    }
    // `*outputSize` still holds the capacity here, so this must run before the frame's size
    // replaces it.
    std::fill(to, output + *outputSize, uint8_t(0));
    FrameHeader header;
    header.kind = m_Kind;
    header.width = m_Width;
    header.height = m_Height;
    // Refused calls return earlier and use up no number.
    header.frameNumber = m_FrameNumber++;
    // Covers the samples only, so they must already be in place.
    header.checksum = Checksum(output + kHeaderSize, needed - kHeaderSize);
    WriteHeader(output, header);
    *outputSize = static_cast<uint32_t>(needed);
    m_Error.clear();
    return 0;
}

std::string CEncoderMP4_API::GetErrorText() const { return m_Error; }
int32_t CEncoderMP4_API::Reserved5() { return kNotImplemented; }
int32_t CEncoderMP4_API::Reserved6() { return kNotImplemented; }

void CEncoderMP4_API::Terminate() {
    // Counted even when no set-up is active.
    Record([](EncoderLog& log) { ++log.terminations; });
    m_Initialized = false;
}

bool CEncoderMP4_API::IsInitialized() const { return m_Initialized; }

}  // namespace orvane_halden_mp4stp_encoder
