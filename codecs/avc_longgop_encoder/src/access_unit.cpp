// Access units: the parameter-set block in front of I pictures, per field or frame the SEI block
// (delimiter or buffering period, picture timing, "UMID" and "VANC" user data) and the slice NAL
// units, zero padding to a multiple of 4; the timecodes of the user data; the per-kind QP step and
// the scene-cut test.
#include <cstdio>
#include <cstring>

#include "picture_tasks.h"

// Writes the raw message with escape bytes inserted and answers the number of bytes written, so
// the destination needs room for more than length bytes.
extern "C" int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length);

namespace longg {
namespace {

// Opens both user-data payloads; the four letters behind it, "UMID" or "VANC", tell them apart.
constexpr uint8_t kUserDataId[16] = {0xF7, 0x49, 0x3E, 0xB3, 0xD4, 0x00, 0x47, 0x96,
                                     0x86, 0x86, 0xC9, 0x70, 0x7B, 0x64, 0x37, 0x2A};
constexpr int32_t kAccessUnitLimit = 4 << 20;

bool Interlaced(const LongGEncInfo* info) { return info->field_shift != 0; }

// Length of the SEI block of a first field or frame.
int32_t FirstBlockLength(const LongGEncInfo* info) {
    // The first 64 bytes hold timing, the next 512 "UMID" and the rest "VANC": 1088 leaves 512
    // bytes for the last part, 5184 leaves 4608 and 9280 leaves 8704. The payload lengths in
    // UserData must stay within that rest.
    if (Is420(info)) return 1088;
    return info->height == 720 ? 5184 : 9280;
}

// An SEI NAL unit (start code, header 0x06) over the raw messages, escaped.
int32_t SeiNal(uint8_t* out, const uint8_t* raw, int32_t length) {
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    out[4] = 0x06;
    return 5 + SEIdata_NotWatchStreamSize(out + 5, raw, length);
}

// Picture timing payload: cpb_removal_delay and dpb_output_delay, 24 bits each.
int32_t Timing(uint8_t* raw, int32_t cpb, int32_t dpb) {
    // Payload type 1 and size 6, then both delays with the high byte first.
    const uint8_t t[8] = {0x01, 0x06, static_cast<uint8_t>(cpb >> 16), static_cast<uint8_t>(cpb >> 8), static_cast<uint8_t>(cpb),
                          static_cast<uint8_t>(dpb >> 16), static_cast<uint8_t>(dpb >> 8), static_cast<uint8_t>(dpb)};
    std::memcpy(raw, t, sizeof(t));
    return 8;
}

// Delays count two per frame, the same unit in which output_sei advances cpb_delay_count.
int32_t DpbOutputDelay(const LongGEncInfo* info) {
    if (info->gop_m == 3) return info->pps_kind[1] == 1 ? info->anchor_dpb_delay : 0;
    // After a shortened last anchor, a lone plain B at the reference-B position (the frame just
    // before that anchor) is shown one frame after it is decoded. A full reference B / B pair keeps
    // the group's delays: one fixed value for both would show them in the reverse of their order.
    if (info->delays_shortened && info->group_index == 1 && info->pps_kind[1] == 2) return 2;
    // Pictures 1, 2 and 3 of a group are decoded at 2, 4 and 6 after the anchor; adding 4, 0 and 2
    // shows them at 6, 4 and 8, so the second decoded comes out first. The -1 is never read,
    // because index 0 takes the anchor's delay.
    static constexpr int32_t kByGroup[4] = {-1, 4, 0, 2};
    return info->group_index == 0 ? info->anchor_dpb_delay : kByGroup[info->group_index & 3];
}

// Both messages are written straight into the block without escaping. That holds because the 0xFF
// bytes inside each pack leave at most two neighbouring bytes free to be zero, so no start code
// can appear; keep those fillers when changing a pack.
void UserData(const LongGEncInfo* info, uint8_t* block, int32_t length) {
    uint8_t* u = block + 64;
    std::memset(u, 0xFF, 512);
    // 0xFF 0xF8 codes the payload size as 255 + 248 = 503. With 8 bytes of head at block byte 64
    // the payload ends just before byte 575, where the closing 0x80 goes.
    const uint8_t head[8] = {0, 0, 0, 1, 0x06, 0x05, 0xFF, 0xF8};
    std::memcpy(u, head, 8);
    std::memcpy(u + 8, kUserDataId, 16);
    std::memcpy(u + 24, "UMID", 4);
    static constexpr uint8_t kTags[7] = {0x13, 0x14, 0x60, 0x63, 0x64, 0x62, 0x63};
    // Packs are eight bytes apart from block byte 92, laid out as tag, FF, d1, d2, FF, d3, d4, FF.
    // The LTC pack's data therefore falls on 94, 95, 97 and 98, and the VITC pack's, starting at
    // 116, on 118, 119, 121 and 122.
    for (int p = 0; p < 7; ++p) u[28 + 8 * p] = kTags[p];
    const LongGPicture& pic = info->pictures[info->coded_slot];
    block[94] = pic.ltc[0];
    block[95] = pic.ltc[1];
    block[97] = pic.ltc[2];
    block[98] = pic.ltc[3];
    block[111] = static_cast<uint8_t>(info->format_flags >> 8);
    block[113] = static_cast<uint8_t>(info->format_flags);
    block[114] = 0x10;
    block[118] = pic.vitc[0];
    block[119] = pic.vitc[1];
    block[121] = pic.vitc[2];
    block[122] = pic.vitc[3];
    block[556] = 0xEF;
    block[558] = 0xF4;
    block[559] = 0x10;
    block[561] = 0x00;
    block[562] = 0x00;
    block[575] = 0x80;

    uint8_t* v = block + 576;
    // Whatever the payload does not reach stays zero and trails the NAL unit, which keeps the
    // block at its fixed length.
    std::memset(v, 0, static_cast<size_t>(length - 576));
    const uint8_t vhead[6] = {0, 0, 0, 1, 0x06, 0x05};
    std::memcpy(v, vhead, 6);
    int32_t at = 6;
    int32_t payload;
    if (Is420(info)) {
        payload = 340;
    } else {
        payload = info->height == 720 ? 2900 : 5780;
    }
    // SEI sizes are coded as a run of 0xFF plus a remainder below 255: 2900 becomes eleven 0xFF
    // and 95, and 340 becomes one 0xFF and 85.
    for (int32_t rest = payload; ; rest -= 255) {
        if (rest >= 255) {
            v[at++] = 0xFF;
        } else {
            v[at++] = static_cast<uint8_t>(rest);
            break;
        }
    }
    std::memcpy(v + at, kUserDataId, 16);
    std::memcpy(v + at + 16, "VANC", 4);
    // The uuid and the four letters take 20 bytes of the payload, so only the remainder is filled.
    std::memset(v + at + 20, 0xFF, static_cast<size_t>(payload - 20));
    v[at + payload] = 0x80;
}

// The slice NAL units of slices [first, first + n) appended at `out`; their total length.
int32_t CopySlices(const LongGEncInfo* info, uint8_t* out, int32_t first, int32_t n) {
    // With a null `out` nothing is copied and only the length is summed; task_combine_stream uses
    // that to check the size before it writes.
    int32_t total = 0;
    for (int32_t i = first; i < first + n; ++i) {
        const uint8_t* nal = info->slice_buffers + static_cast<size_t>(i) * info->slice_buffer_size + info->slice_nal_offset[i];
        if (out) std::memcpy(out + total, nal, static_cast<size_t>(info->slice_nal_size[i]));
        total += info->slice_nal_size[i];
    }
    return total;
}

// Moves the QP by at most one per picture and leaves it alone within about 10 percent of the
// target: for 100000 bytes, 89999 lowers it, 110001 raises it, and sizes between keep it. The
// result stays within 10 to 51.
int32_t Step(int32_t q, int32_t size, int32_t target) {
    if (size < 9 * target / 10) --q;
    if (11 * target / 10 < size) ++q;
    return q < 10 ? 10 : (q > 51 ? 51 : q);
}

}  // namespace

void AdaptPictureQp(LongGEncInfo* info, int32_t e, int32_t f) {
    uint8_t* q = info->picture_qp;
    const int32_t* t = info->target_bytes;
    if (Interlaced(info) && info->is_i_picture) {
        q[0] = static_cast<uint8_t>(Step(q[0], 2 * e, t[0]));
        q[1] = static_cast<uint8_t>(Step(q[1], 2 * f, t[1]));
        return;
    }
    // Other pictures use the entry of their kind, and an interlaced one is measured by both fields
    // together.
    const int k = info->pps_kind[0] & 3;
    q[k] = static_cast<uint8_t>(Step(q[k], Interlaced(info) ? e + f : e, t[k]));
}

}  // namespace longg

using namespace longg;

extern "C" {

// The flag bits of flag_bytes survive in the top bits of each byte and the digits are packed below
// them. An unknown rate code answers 1 and leaves just the copied flag bytes.
int32_t Calc_TimeCode(const EncTimecode* tc, uint8_t bytes[4]) {
    std::memcpy(bytes, tc->flag_bytes, 4);
    // Above a base of 30 two successive pictures share one timecode: counts 6 and 7 both add 3
    // frames.
    int64_t n = tc->picture_base <= 30 ? tc->start_frame + tc->picture_count : tc->start_frame + tc->picture_count / 2;
    int64_t frames, seconds, minutes, hours;
    switch (tc->rate_code) {
    case 3: {
        // Drop-frame day: 24 hours of 107892 frames. The remainder of a negative count is
        // negative, so one day is added back.
        n %= 2589408;
        if (n < 0) n += 2589408;
        hours = n / 107892;
        const int64_t r = n % 107892;
        const int64_t ten = r / 17982, q = r % 17982;
        if (q > 1799) {
            // A ten-minute block has one full minute of 1800 frames and nine of 1798 that skip
            // numbers 0 and 1. Frame 1800 gives k = 0 and reads minute 1, second 0, frame 2; frame
            // 1828 gives k = 28 and reads second 1, frame 0.
            const int64_t k = (q - 1800) % 1798;
            minutes = 10 * ten + (q - 1800) / 1798 + 1;
            if (k > 27) {
                frames = (k - 28) % 30;
                seconds = (k - 28) / 30 + 1;
            } else {
                frames = k + 2;
                seconds = 0;
            }
        } else {
            frames = q % 30;
            seconds = q / 30;
            minutes = 10 * ten;
        }
        break;
    }
    case 2:
    case 4:
    case 8: {
        const int64_t rate = tc->rate_code == 2 ? 30 : (tc->rate_code == 4 ? 25 : 24);
        const int64_t day = rate * 86400;
        n %= day;
        if (n < 0) n += day;
        frames = n % rate;
        seconds = n / rate % 60;
        minutes = n / (rate * 60) % 60;
        hours = n / (rate * 3600);
        break;
    }
    default: return 1;
    }
    // Tens are masked to their field width so that they cannot run into the flag bits: 29 frames
    // become 0x29, or 0x69 with flag bit 0x40 set.
    auto bcd = [](int64_t v, int tens_bits) { return static_cast<uint8_t>(((v / 10) & ((1 << tens_bits) - 1)) << 4 | (v % 10)); };
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0xC0) | bcd(frames, 2));
    bytes[1] = static_cast<uint8_t>((bytes[1] & 0x80) | bcd(seconds, 3));
    bytes[2] = static_cast<uint8_t>((bytes[2] & 0x80) | bcd(minutes, 3));
    bytes[3] = static_cast<uint8_t>((bytes[3] & 0xC0) | bcd(hours, 2));
    return 0;
}

int32_t output_sei(LongGEncInfo* info, uint8_t* destination, int32_t type) {
    const int32_t length = type == 2 ? 64 : FirstBlockLength(info);
    std::memset(destination, 0, 64);
    uint8_t raw[32];
    int32_t n = 0;
    const int32_t step = Interlaced(info) ? 1 : 2;
    if (type == 1) {
        const uint8_t buffering[7] = {0x00, 0x05, info->sei_buffering[0], info->sei_buffering[1], info->sei_buffering[2], 0x00, 0x10};
        std::memcpy(raw, buffering, sizeof(buffering));
        n = 7;
        // Removal is counted from the previous buffering period also at a later IDR picture (0 only
        // at the stream's first picture): a delay of 0 there would put its removal, and every time
        // after it, back at the previous I picture's.
        n += Timing(raw + n, info->cpb_delay_count, info->i_dpb_delay);
        raw[n++] = 0x80;
        SeiNal(destination, raw, n);
        // Later removal delays count from this buffering period: one step per field, or two per
        // progressive frame.
        info->cpb_delay_count = step;
    } else {
        const uint8_t aud[6] = {0, 0, 0, 1, 0x09, static_cast<uint8_t>(info->slice_type == 0 ? 0x30 : 0x50)};
        std::memcpy(destination, aud, sizeof(aud));
        n = Timing(raw, info->cpb_delay_count, DpbOutputDelay(info));
        raw[n++] = 0x80;
        SeiNal(destination + 6, raw, n);
        info->cpb_delay_count += step;
    }
    if (type != 2) UserData(info, destination, length);
    return length;
}

// Sizes are measured first and bytes written afterwards, so a failed unit leaves the destination
// untouched. The order number and buffered_count move on in both cases, since the picture has left
// the queue either way.
void task_combine_stream(LongGEncInfo* info, int32_t, int32_t) {
    AvcuEncOutput* out = info->output;
    if (info->coded_slot < 0 || out == nullptr) return;
    const int32_t n = info->geometry->slices_per_picture;
    const bool fields = Interlaced(info);
    const bool failed = SliceFailed(info, n);
    const int32_t c = info->is_i_picture ? kParameterSetBytes : 0;
    const int32_t first_slices = CopySlices(info, nullptr, 0, n);
    const int32_t second_slices = fields ? CopySlices(info, nullptr, n, n) : 0;
    const int32_t first_block = FirstBlockLength(info);
    const int64_t e = first_block + first_slices;
    const int64_t f = fields ? 64 + second_slices : 0;
    // The 4 is the largest padding that can follow.
    const int64_t whole = c + e + f + 4;
    // coded_display_no counts fields when interlaced; the shift turns it into a frame number.
    out->display_order = static_cast<uint32_t>(info->coded_display_no >> info->field_shift);
    out->stream_ordern = static_cast<uint32_t>(info->stream_order++);
    out->first_picture_gop = static_cast<uint32_t>(info->idr_flag + info->is_i_picture);
    --info->buffered_count;
    if (failed || whole > kAccessUnitLimit) {
        out->stream_size = 0;
        info->stream_failed = 1;
        return;
    }
    uint8_t* d = out->p_destination;
    if (info->is_i_picture) std::memcpy(d, info->ps_store, kParameterSetBytes);
    int32_t at = c;
    at += output_sei(info, d + at, info->is_i_picture ? 1 : 0);
    at += CopySlices(info, d + at, 0, n);
    if (fields) {
        at += output_sei(info, d + at, 2);
        at += CopySlices(info, d + at, n, n);
    }
    // Adds one to four bytes, never none: a length of 1001 gets 3 and a length of 1000 gets 4.
    const int32_t pad = 4 - at % 4;
    std::memset(d + at, 0, static_cast<size_t>(pad));
    at += pad;
    // The sizes passed on leave out the parameter sets and the padding, so neither influences the
    // QP.
    AdaptPictureQp(info, static_cast<int32_t>(e), static_cast<int32_t>(f));
    out->stream_size = static_cast<uint32_t>(at);
}

void task_detect_scene_change(LongGEncInfo* info, int32_t, int32_t) {
    if (info->is_i_picture || info->coded_slot < 0) return;
    const LongGPicture& pic = info->pictures[info->coded_slot];
    uint32_t sum = 0;
    for (int t = 0; t < info->thread_count; ++t) sum += static_cast<uint32_t>(pic.me_cost_per_thread[t]);
    const uint32_t metric = sum / static_cast<uint32_t>(info->geometry->mbs_per_picture);
    // At most one cut while the flag is set; later pictures leave last_cut_metric as it was.
    if (info->scene_cut_in_gop) return;
    // Both limits must be passed: after a metric of 6000 the next has to exceed 7200, while after
    // 2000 anything above 6000 will do.
    if (metric > 6000 && static_cast<double>(metric) > 1.2 * static_cast<double>(info->last_cut_metric)) {
        std::fputs("scene change\n", stdout);
        std::fflush(stdout);
        info->is_i_picture = 1;
        info->pps_kind[0] = 0;
        info->pps_kind[1] = 1;
        info->gop_phase = info->position;
        info->scene_cut_in_gop = 1;
        if (info->idr_request) {
            info->idr_flag = 1;
            info->idr_request = 0;
            info->idr_position = info->position;
            // With position 30, gop_m 3 and interlaced fields this gives (30 + 2) << 1 = 64, a
            // field number; idr_input_count keeps the frame number 32.
            info->idr_display_no = (info->position + info->gop_m - 1) << info->field_shift;
            info->idr_input_count = info->position + info->gop_m - 1;
        }
    }
    // Despite the name, this holds the metric of the last picture tested, whether or not it was a
    // cut.
    info->last_cut_metric = static_cast<int32_t>(metric);
}

}  // extern "C"
