// Slice header, NAL wrapping of a slice and the assembly of the ten slices into one picture of the
// class's exact size.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitstream/bitstream.h"
#include "enc_records.h"

namespace {

// ue(v) as (length, code).
inline void UnsignedCode(uint32_t v, int32_t* length, uint32_t* code) {
    // The code is v + 1 with one leading zero fewer than it has bits, so right-aligned x already
    // holds those zeros. For v = 3, x is 100 in binary, bits is 3, and 00100 goes out in 5 bits.
    // The largest uint32_t would wrap x to 0, for which the clz builtin is undefined.
    const uint32_t x = v + 1;
    const int32_t bits = 32 - __builtin_clz(x);
    *length = 2 * bits - 1;
    *code = x;
}

// Signed values alternate as 1, -1, 2, -2 onto 1, 2, 3, 4, with 0 staying 0.
inline uint32_t SignedToUnsigned(int32_t v) {
    return v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * static_cast<int64_t>(v));
}

constexpr uint8_t kStartAndHeader[5] = {0, 0, 0, 1, 0x65};

}  // namespace

void WriteSliceHeader(BitBuffer* writer, int32_t firstMb, int32_t mbaff, uint64_t pictureNumber, int32_t sliceQp) {
    int32_t length;
    uint32_t code;
    // In an MBAFF picture first_mb_in_slice counts macroblock pairs, hence the halving.
    UnsignedCode(static_cast<uint32_t>(mbaff ? firstMb / 2 : firstMb), &length, &code);
    writeUVLC2buffer(length, code, writer);
    // slice_type 7, pic_parameter_set_id 0, frame_num 0, [field_pic_flag 0], idr_pic_id 3..5,
    // pic_order_cnt_lsb 0, no_output_of_prior_pics_flag 0, long_term_reference_flag 0.
    const uint32_t idr = 3 + static_cast<uint32_t>((pictureNumber + 2) % 3);
    // The identifiers 3..5 become codes 4..6, all five bits long, so the fields have fixed places:
    // type from bit 16, set at bit 15, identifier from bit 6. MBAFF inserts field_pic_flag above
    // the identifier, which moves just the first two up. Consecutive picture numbers get different
    // identifiers, as consecutive IDR pictures must.
    const uint32_t typeAndSet = (0x8u << 16 | 1u << 15) << (mbaff ? 1 : 0);
    writeUVLC2buffer(mbaff ? 24 : 23, typeAndSet | (idr + 1) << 6, writer);
    UnsignedCode(SignedToUnsigned(sliceQp - 26), &length, &code);
    writeUVLC2buffer(length + 3, code << 3 | 2u, writer);  // disable_deblocking_filter_idc 1
}

void pass2_terminate_slice(uint8_t* slice, SliceOutput* output) {
    // The escaped copy starts at the next multiple of 16 behind the raw bytes, so 100 raw bytes
    // put it at 112 and source and destination don't overlap. The slice's area must have room for
    // both.
    const int32_t p = (output->rbsp_length + 15) & ~15;
    std::memcpy(slice + p, kStartAndHeader, 5);
    output->nal_offset = p;
    output->nal_length = 5 + SEIdata_NotWatchStreamSize(slice + p + 5, slice, output->rbsp_length);
    output->nal_ready = 1;
}

int compare_codel_int(const void* left, const void* right) {
    return *static_cast<const int32_t*>(right) - *static_cast<const int32_t*>(left);
}

int32_t pass2_terminate_frame(EncFrame* frame, uint8_t* output, int32_t smallPictureCheck) {
    const int32_t headerBytes = kelvar::HeaderAreaBytes(frame->height);
    const int64_t budget = frame->pictureBudget;
    int64_t total = 0;
    int32_t pairs[10][2];
    bool overflow = false;
    for (int k = 0; k < 10; ++k) {
        const SliceOutput& s = frame->sliceOutputs[k];
        total += s.rbsp_length;
        pairs[k][0] = s.rbsp_length;
        pairs[k][1] = k;
        overflow |= s.overflow != 0;
    }
    std::qsort(pairs, 10, sizeof(pairs[0]), compare_codel_int);
    // Longest slice first, stored before any return so that a rejected picture also leaves its
    // order behind.
    for (int k = 0; k < 10; ++k) frame->sliceOrder[k] = static_cast<uint8_t>(pairs[k][1]);
    // Division truncates, so with a budget of 1000 a total of 1059 passes and 1060 returns 5. This
    // test comes before the overflow test and takes precedence over it.
    if (total * 100 / budget > 105) return 5;
    // A slice coder that ran out of room left no usable data behind.
    if (overflow) return 1;

    uint8_t* out = output + headerBytes;
    int64_t written = 0;
    for (int k = 0; k < 10; ++k) {
        const SliceOutput& s = frame->sliceOutputs[k];
        const uint8_t* slice = frame->bitstream + static_cast<size_t>(frame->frameSize) * k;
        const int64_t remaining = budget - written;
        if (s.nal_ready) {
            if (remaining < s.nal_length) return 1;
            std::memcpy(out + written, slice + s.nal_offset, static_cast<size_t>(s.nal_length));
            written += s.nal_length;
        } else {
            // The escaping call takes no limit, so the escaped size is measured and checked before
            // anything is written.
            const int64_t length = 5 + kelvar::EscapedLength(slice, s.rbsp_length);
            if (remaining < length) return 1;
            std::memcpy(out + written, kStartAndHeader, 5);
            SEIdata_NotWatchStreamSize(out + written + 5, slice, s.rbsp_length);
            written += length;
        }
    }
    const bool checkSmall = smallPictureCheck != 0 && frame->frameQp != 3;
    int64_t zeroWords = 0;
    if (frame->is420) {
        int64_t bins = 0;
        for (int k = 0; k < 10; ++k) bins += frame->binCounts[k];
        // CABAC allows at most 32/3 bins per byte plus 120 per macroblock here, which gives the
        // least byte count, rounded up. The 10 here and 50 of the 52 below discount the slices'
        // headers and start codes. With 3600 macroblocks, 1000000 bins and 53200 bytes written,
        // needed is 53240 and 30 words follow.
        const int64_t needed = (96 * bins - 11520 * static_cast<int64_t>(frame->mbsPerFrame) + 1023) / 1024 - 10;
        zeroWords = std::max<int64_t>(0, (needed - written + 52) / 3);
        if (written + 3 * zeroWords > budget) return 1;
    }
    // Padding words count towards the fill, and the lower limits are tested before those words are
    // written.
    const int64_t percent = (written + 3 * zeroWords) * 100 / budget;
    if (checkSmall && percent < 50) return 6;
    if (checkSmall && percent < 85) return 2;
    for (int64_t n = 0; n < zeroWords; ++n) {
        out[written++] = 0;
        out[written++] = 0;
        out[written++] = 3;
    }
    // Zero bytes may trail the last NAL unit, so they fill the picture to frameSize. The budget
    // must not exceed frameSize less the header area, or the size could go negative and convert to
    // a huge one.
    std::memset(out + written, 0, static_cast<size_t>(frame->frameSize - headerBytes - written));
    return 0;
}
