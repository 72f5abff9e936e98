// The mode's formats, parameter sets, header area, encoder-ID report, frame fit and adaptive
// quantisation update.
#include <algorithm>
#include <cstring>

#include "avci_mode/avci_mode.h"

namespace longg {
namespace {

// A mode code, the engine row holding the same raster, sizes, format byte, EncID bytes and level,
// and the rate code and picture base of its timecodes.
struct AvciRow {
    // Mode code as held in EncInfo::typeCode; FindRow searches by it.
    uint32_t code;
    // Row number handed to the engine for sizes and parameter sets; it can differ from the code,
    // as 259 does for code 5.
    int32_t engineRow;
    // Rate code for Calc_TimeCode: 3 is drop-frame 30, 4 is 25 and 8 is 24 frames a second.
    uint8_t tcRate;
    // Picture base for Calc_TimeCode; above 30, two pictures share a timecode.
    uint8_t tcBase;
};

// clang-format off
constexpr AvciRow kRows[] = {
    {1, 1, 3, 30},    {2, 2, 4, 25},    {3, 3, 3, 30},    {4, 4, 4, 25},    {5, 259, 8, 24},  {6, 267, 3, 60},
    {7, 266, 4, 50},  {8, 8, 3, 60},    {9, 9, 4, 50},    {10, 256, 8, 24}, {11, 258, 3, 30}, {12, 265, 3, 120},
    {13, 257, 4, 25}, {14, 264, 4, 100},
    {33, 33, 3, 30},  {34, 34, 4, 25},  {35, 35, 3, 30},  {36, 36, 4, 25},  {37, 263, 8, 24}, {38, 271, 3, 60},
    {39, 270, 4, 50}, {40, 40, 3, 60},  {41, 41, 4, 50},  {42, 260, 8, 24}, {43, 262, 3, 30}, {44, 269, 3, 120},
    {45, 261, 4, 25}, {46, 268, 4, 100},
    {65, 65, 3, 30},  {66, 66, 4, 25},  {67, 67, 3, 30},  {68, 68, 4, 25},  {69, 277, 8, 24}, {70, 279, 3, 60},
    {71, 278, 4, 50}, {72, 72, 3, 60},  {73, 73, 4, 50},  {74, 272, 8, 24}, {75, 274, 3, 30}, {76, 276, 3, 120},
    {77, 273, 4, 25}, {78, 275, 4, 100},
};
// clang-format on

const AvciRow* FindRow(uint32_t code) {
    for (const AvciRow& row : kRows) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

bool FillFromRow(uint32_t code, EncInfo* info) {
    const AvciRow* row = FindRow(code);
    if (!row || !kelvar::FillEncInfo(row->engineRow, info)) return false;
    // typeCode must end up as the mode code, not the engine row, because set_sps_pps looks the row
    // up by it.
    info->typeCode = static_cast<int32_t>(code);
    return true;
}

// A five-byte pack (tag, d1..d4) as tag, FF, d1, d2, FF, d3, d4, FF.
void WritePack(uint8_t* at, uint8_t tag, const uint8_t d[4]) {
    // The fixed 0xFF bytes keep zero data bytes from forming a start code, so packs need no
    // escaping.
    const uint8_t bytes[8] = {tag, 0xFF, d[0], d[1], 0xFF, d[2], d[3], 0xFF};
    std::memcpy(at, bytes, sizeof bytes);
}

// Start code and the NAL header of an IDR slice with the highest reference priority.
constexpr uint8_t kStartAndHeader[5] = {0, 0, 0, 1, 0x65};

// Slices one after another from `out`; false as soon as one would pass `budget`.
bool WriteSlices(const EncFrame* frame, uint8_t* out, int64_t budget, int64_t* written) {
    // Each slice has its own frameSize bytes in the bitstream buffer. A slice marked nal_ready is
    // copied as it stands; any other is still raw and gets its header and escaping here. After a
    // false return the slices that fitted remain in `out`.
    for (int k = 0; k < 10; ++k) {
        const SliceOutput& s = frame->sliceOutputs[k];
        const uint8_t* slice = frame->bitstream + static_cast<size_t>(frame->frameSize) * k;
        const int64_t remaining = budget - *written;
        if (s.nal_ready) {
            if (remaining < s.nal_length) return false;
            std::memcpy(out + *written, slice + s.nal_offset, static_cast<size_t>(s.nal_length));
            *written += s.nal_length;
        } else {
            // The escaped length is worked out before anything is written, so the budget check
            // comes ahead of the copy.
            const int64_t length = 5 + kelvar::EscapedLength(slice, s.rbsp_length);
            if (remaining < length) return false;
            std::memcpy(out + *written, kStartAndHeader, 5);
            SEIdata_NotWatchStreamSize(out + *written + 5, slice, s.rbsp_length);
            *written += length;
        }
    }
    return true;
}

}  // namespace

// Accepts just codes 40 to 46 and 72 to 78, read from typeCode, and answers 1 for the rest.
int32_t set_enc_info_C100_C200_720_5994p_50p(EncInfo* info) {
    const auto code = static_cast<uint32_t>(info->typeCode);
    if (!((code >= 40 && code <= 46) || (code >= 72 && code <= 78))) return 1;
    return FillFromRow(code, info) ? 0 : 1;
}

bool FillAvciInfo(uint32_t code, EncInfo* info) {
    // Stored first because the next call takes its code from this field; codes it refuses are then
    // looked up directly.
    info->typeCode = static_cast<int32_t>(code);
    if (set_enc_info_C100_C200_720_5994p_50p(info) == 0) return true;
    return FillFromRow(code, info);
}

// An unknown code gives 0 for both, and Calc_TimeCode rejects rate code 0.
void AvciTimecodeRate(uint32_t code, uint8_t* rateCode, uint8_t* pictureBase) {
    const AvciRow* row = FindRow(code);
    *rateCode = row ? row->tcRate : 0;
    *pictureBase = row ? row->tcBase : 0;
}

void set_sps_pps(const EncInfo* info, uint8_t* destination) {
    const AvciRow* row = FindRow(static_cast<uint32_t>(info->typeCode));
    kelvar::WriteParameterSets(row ? row->engineRow : 0, destination);
}

// `unit` points behind the parameter sets in frame 0. The engine must write first, because the
// mode then overwrites bytes 34 to 505 with its own packs.
void WriteAvciHeader(EncFrame* frame, uint8_t* unit, uint64_t frameNumber, const uint8_t ltc[4], const uint8_t vitc[4]) {
    // The engine writes the filler or delimiter, the UMID SEI frame and the VANC SEI; the packs
    // between are the mode's.
    output_aud_and_sei(frame, unit, 0, frameNumber);
    std::memset(unit + 34, 0xFF, 498 - 34);
    WritePack(unit + 34, 0x13, ltc);
    const uint8_t zeros[4] = {0, 0, 0, 0};
    WritePack(unit + 42, 0x14, zeros);
    const uint8_t source[8] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF, frame->formatByte, 0x10, 0xFF};
    std::memcpy(unit + 50, source, sizeof source);
    WritePack(unit + 58, 0x63, vitc);
    // The ID byte cycles through three values by frame number. Bytes 500 and 504 of this pack are
    // completed by update_enc_id_pack once the final QP is known.
    const uint8_t id[8] = {0xEF, 0xFF, 0x04, 0x01, 0xFF, frame->encId[frameNumber % 3],
                           static_cast<uint8_t>(frameNumber == 0 ? 8 : 0), 0xFF};
    std::memcpy(unit + 498, id, sizeof id);
}

void update_enc_id_pack(uint8_t* destination, int32_t pass1Run, int32_t raises, int32_t copies, int32_t qpAtMaximum,
                        uint64_t frameNumber) {
    uint8_t* unit = destination + (frameNumber == 0 ? kAvciParameterSetBytes : 0);
    // The number of QP raises goes in the high four bits: two raises give 0x24.
    unit[500] = static_cast<uint8_t>(raises << 4 | 4);
    // Flags are added with OR, so the 8 that frame 0 already carries is kept.
    unit[504] = static_cast<uint8_t>(unit[504] | (copies ? 8 : 0) | (pass1Run ? 4 : 0) | (qpAtMaximum ? 2 : 0));
}

// The result is a set of bits that Retry reads: 1 too large, 2 too small, 4 far enough off to
// estimate the QP again. Hence 0 fits, 1 or 5 overflows, and 2 or 6 leaves too much room.
int32_t pass2_terminate_frame(EncFrame* frame, uint8_t* destination, int32_t qp, int32_t watched, uint64_t frameNumber) {
    const int32_t lead = frameNumber == 0 ? kAvciParameterSetBytes : 0;
    const int32_t headerBytes = kelvar::HeaderAreaBytes(frame->height) + lead;
    const int64_t budget = frame->pictureBudget;
    int64_t total = 0;
    bool overflow = false;
    for (const SliceOutput& s : frame->sliceOutputs) {
        total += s.rbsp_length;
        overflow |= s.overflow != 0;
    }
    // Tested on raw sizes before any copying; whole percents are compared, so 111 is the first
    // that answers 5.
    if (total * 100 / budget > 110) return 5;
    // A slice coder that ran out of room left no usable data behind.
    if (overflow) return 1;
    uint8_t* out = destination + headerBytes;
    int64_t written = 0;
    if (!WriteSlices(frame, out, budget, &written)) return 1;
    if (frame->is420) {
        // cabac_zero_words keep the bins per byte within the standard's limit.
        int64_t bins = 0;
        for (int32_t b : frame->binCounts) bins += b;
        // With 6120 macroblocks and 1500000 bins the division gives 71775, so needed is 71765. If
        // 71700 bytes are written, (65 + 52) / 3 adds 39 words, or 117 bytes. A negative need adds
        // none.
        const int64_t needed = (96 * bins - 11520 * static_cast<int64_t>(frame->mbsPerFrame) + 1023) / 1024 - 10;
        const int64_t zeroWords = std::max<int64_t>(0, (needed - written + 52) / 3);
        if (written + 3 * zeroWords > budget) return 1;
        for (int64_t n = 0; n < zeroWords; ++n) {
            out[written++] = 0;
            out[written++] = 0;
            out[written++] = 3;
        }
    }
    // Zeros up to the constant unit size; this relies on pictureBudget being no larger than
    // frameSize less the header area.
    std::memset(out + written, 0, static_cast<size_t>(frame->frameSize + lead - headerBytes - written));
    const int64_t fill = written * 100 / budget;
    // An underfilled unit is accepted when the caller will not try a lower QP, or when QP 3 has
    // been reached. Otherwise 89 percent answers 2 and 69 percent answers 6.
    if (fill >= 90 || watched == 0 || qp == 3) return 0;
    return fill >= 70 ? 2 : 6;
}

// Derives the adaptive quantisation settings from the statistics of the frame just coded, for use
// by the next one. It reads frameQp, so it must run after the retries have settled it.
void update_aqc_avci(AvciFrame* f) {
    const int32_t mbs = f->frame->mbsPerFrame;
    int32_t cumulative[kAvciHistogramBins];
    int32_t running = 0;
    for (int b = 0; b < kAvciHistogramBins; ++b) {
        for (const auto& histogram : f->histograms) running += histogram[b];
        cumulative[b] = running;
    }
    auto firstReaching = [&](int32_t count) {
        for (int b = 0; b < kAvciHistogramBins; ++b) {
            if (cumulative[b] >= count) return b;
        }
        return kAvciHistogramBins - 1;
    };
    // The bins where the running count reaches one tenth and nine tenths of the macroblocks, for
    // example 816 and 7344 of 8160. Their distance measures the spread without the extremes.
    const int low = firstReaching(mbs / 10);
    const int high = firstReaching(mbs - mbs / 10);
    f->aq_base = static_cast<uint8_t>(low);
    f->aq_span = static_cast<uint8_t>(high - low);
    int32_t counted = 0;
    for (uint16_t c : f->activity) counted += c;
    // Truncated to a whole number: no counted macroblocks give 3, half of them give 1, all of them
    // give 0.
    f->aq_factor = static_cast<uint8_t>(static_cast<int>(3.0 * (mbs - counted) / mbs));
    const int qp = f->frame->frameQp;
    if (qp <= 8) {
        f->aq_strength = 0;
        return;
    }
    static constexpr uint8_t kStrength[12] = {1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 6};
    // One table step for every 8 bins of spread; twelve entries cover spans up to 95.
    const int s = kStrength[(high - low) >> 3];
    // From QP 9 to 14 the strength ramps up to its full value: with s = 6, QP 11 gives (18 + 3) /
    // 6 = 3 and QP 14 gives 6.
    f->aq_strength = static_cast<uint8_t>(qp > 14 ? s : (s * (qp - 8) + 3) / 6);
}

}  // namespace longg
