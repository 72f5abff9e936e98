// The stand-in long-GOP encoder (see longg_encoder_double.h).
#include "longg_encoder_double.h"

#include <avcu/avcu_encoder.h>

#include <cstdio>
#include <cstring>

// State of one encoder: inputs counts pictures taken in, emitted counts pictures handed out.
// idrPending starts true so that the first picture opens a new sequence.
struct AvcuEncoder {
    uint32_t gop = 30;
    uint32_t inputs = 0;
    uint32_t emitted = 0;
    bool flushing = false;
    bool idrPending = true;
    std::vector<uint32_t> flushOrder;
};

namespace {

// Shared by all encoders, so encode calls are numbered across them and their pictures land in one
// stream list.
std::vector<std::string> g_Calls;
std::vector<uint32_t> g_Stream;
uint32_t g_Open = 0;
int32_t g_OpenResult = 0;
uint32_t g_EncodeCalls = 0;
uint32_t g_FailCall = UINT32_MAX;
int32_t g_FailResult = 0;

// The GOP length of the mode's rate: 30 at 59.94i and 29.97p, 24 at 50i, 25p and 23.98p, 60 at
// 59.94p, 48 at 50p (720-line codes mark 59.94p with no rate bits and 50p with 4).
uint32_t GopOf(AvcuEncType mode) {
    // The low four bits choose the rate, and only code 0 also looks at bit 0x10: 0x1c0 gives 30,
    // 0x1d0 gives 60.
    switch (mode & 0xF) {
    case 0: return (mode & 0x10) != 0 ? 60 : 30;
    case 4: return 48;
    case 8: return 60;
    case 0xC: return 48;
    case 9: return 30;
    default: return 24;
    }
}

// Display number of stream picture `s` within whole groups of three: anchor, then its two B.
uint32_t DisplayOf(uint32_t s) {
    // Stream pictures 0 to 5 have display numbers 2, 0, 1, 5, 3, 4.
    const uint32_t g = s / 3, r = s % 3;
    return r == 0 ? 3 * g + 2 : 3 * g + r - 1;
}

std::string Timecode(const char* name, const AvcuTimecode* t) {
    char text[64];
    std::snprintf(text, sizeof text, "%s(%d%d:%d%d:%d%d:%d%d%s)", name, t->hour_tens, t->hour_units, t->minute_tens,
                  t->minute_units, t->second_tens, t->second_units, t->frame_tens, t->frame_units,
                  t->drop_frame ? " drop" : "");
    return text;
}

// The destination must have room for 1000 + display bytes; its size is not checked here.
void Emit(AvcuEncoder* e, uint32_t display, AvcuEncOutput* out) {
    const uint32_t s = e->emitted++;
    out->stream_ordern = s;
    out->display_order = display;
    out->stream_size = 1000 + display;
    out->first_picture_gop = 0;
    // Flags are set only at a group's start, 2 for a new sequence and 1 otherwise. A request made
    // by avcuSetIDR after picture 10 of a 30-picture group therefore waits for picture 30.
    if (s % e->gop == 0) {
        out->first_picture_gop = e->idrPending ? 2 : 1;
        e->idrPending = false;
    }
    std::memset(out->p_destination, 0, out->stream_size);
    std::memcpy(out->p_destination, &display, 4);
    g_Stream.push_back(display);
}

}  // namespace

extern "C" {

int32_t avcuOpenEncoder(AvcuEncInfo* info, AvcuEncoder** encoder) {
    if (info == nullptr || encoder == nullptr) return AVCU_ENC_ERR_NULL;
    char text[32];
    std::snprintf(text, sizeof text, "open(%x)", info->enc_mode);
    // Recorded before the forced failure, so a refused open is listed too, though it leaves g_Open
    // alone.
    g_Calls.push_back(text);
    *encoder = nullptr;
    if (g_OpenResult != 0) return g_OpenResult;
    *encoder = new AvcuEncoder;
    (*encoder)->gop = GopOf(info->enc_mode);
    ++g_Open;
    return AVCU_ENC_OK;
}

int32_t avcuEncodeStream(AvcuEncInput* input, AvcuEncOutput* output) {
    // The number is taken before the null checks, so a call refused for its arguments uses one up
    // as well.
    const uint32_t call = g_EncodeCalls++;
    if (input == nullptr || output == nullptr || input->encoder == nullptr || output->p_destination == nullptr) {
        return AVCU_ENC_ERR_NULL;
    }
    AvcuEncoder* e = input->encoder;
    // A size of zero with AVCU_ENC_OK means that no picture is ready, or that the flush has run
    // dry.
    output->stream_size = 0;
    // A timeout is reported only after the picture is coded. Other failures return before the
    // input is counted, so sending the same picture again gives it the number it would have had.
    const bool late = call == g_FailCall && g_FailResult == AVCU_ENC_ERR_TIMEOUT;
    if (call == g_FailCall && !late) return g_FailResult;
    if (input->p_source == nullptr) {
        // The order is worked out once, on the first call without a source; each flush call then
        // hands out one picture. After 8 inputs, 6 are out and the whole groups are done, leaving
        // 7 and then 6. After 7 inputs, 5 are out, leaving 4 and then 6.
        if (!e->flushing) {
            e->flushing = true;
            // What is left: the whole groups' pictures in their order, then the last, partial
            // group with its last picture as the anchor.
            const uint32_t whole = e->inputs - e->inputs % 3;
            for (uint32_t s = e->emitted; s < whole; ++s) e->flushOrder.push_back(DisplayOf(s));
            if (whole < e->inputs) {
                e->flushOrder.push_back(e->inputs - 1);
                for (uint32_t d = whole; d + 1 < e->inputs; ++d) e->flushOrder.push_back(d);
            }
        }
        if (!e->flushOrder.empty()) {
            const uint32_t display = e->flushOrder.front();
            e->flushOrder.erase(e->flushOrder.begin());
            Emit(e, display, output);
        }
        return late ? AVCU_ENC_ERR_TIMEOUT : AVCU_ENC_OK;
    }
    // Flushing is final: an encoder takes no more pictures after it.
    if (e->flushing) return AVCU_ENC_ERR_NULL;
    ++e->inputs;
    // The third input brings out the first picture, display number 2, which has just arrived. From
    // then on each input brings out one, two behind.
    if (e->inputs >= 3) Emit(e, DisplayOf(e->emitted), output);
    return late ? AVCU_ENC_ERR_TIMEOUT : AVCU_ENC_OK;
}

int32_t avcuSetTC(AvcuEncoder* encoder, AvcuTimecode* timecode) {
    if (encoder == nullptr) return AVCU_ENC_ERR_NULL_ENCODER;
    g_Calls.push_back(Timecode("tc", timecode));
    return AVCU_ENC_OK;
}

int32_t avcuSetVITC(AvcuEncoder* encoder, AvcuTimecode* timecode) {
    if (encoder == nullptr) return AVCU_ENC_ERR_NULL_ENCODER;
    g_Calls.push_back(Timecode("vitc", timecode));
    return AVCU_ENC_OK;
}

int32_t avcuSetIDR(AvcuEncoder* encoder) {
    if (encoder == nullptr) return AVCU_ENC_ERR_NULL_ENCODER;
    g_Calls.push_back("idr");
    encoder->idrPending = true;
    return AVCU_ENC_OK;
}

int32_t avcuCloseEncoder(AvcuEncoder* encoder) {
    if (encoder == nullptr) return AVCU_ENC_ERR_NULL_ENCODER;
    g_Calls.push_back("close");
    // Pictures not yet flushed are lost with the encoder.
    delete encoder;
    --g_Open;
    return AVCU_ENC_OK;
}

}  // extern "C"

namespace kivo_test {

// g_Open is left alone because encoders still open will lower it when they close; from zero the
// unsigned count would wrap.
void LongGDouble::Reset() {
    g_Calls.clear();
    g_Stream.clear();
    g_OpenResult = 0;
    g_EncodeCalls = 0;
    g_FailCall = UINT32_MAX;
    g_FailResult = 0;
}

void LongGDouble::FailOpen(int32_t result) { g_OpenResult = result; }

void LongGDouble::FailEncode(uint32_t call, int32_t result) {
    // Only one failure is held at a time: a later call replaces it. Calls are counted from the
    // last Reset, not from here.
    g_FailCall = call;
    g_FailResult = result;
}

std::vector<std::string> LongGDouble::Calls() { return g_Calls; }
std::vector<uint32_t> LongGDouble::StreamOrder() { return g_Stream; }
uint32_t LongGDouble::OpenEncoders() { return g_Open; }

}  // namespace kivo_test
