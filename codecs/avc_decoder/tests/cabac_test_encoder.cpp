/*
 * Turns bins into CABAC bits by narrowing an interval, held as low_ and range_, and sending each
 * leading bit to the BitWriter once it is settled. Context-coded and terminating bins shrink
 * range_ and renormalise, while bypass bins only double low_. Both routes share PutBit and the
 * count of outstanding bits, so bins must be encoded in exactly the order they are to be read. A
 * slice is aligned first, then encoded, then ended once with a terminating 1.
 */
#include "cabac_test_encoder.h"

namespace avc_test {
namespace {

// rangeTabLPS[pStateIdx][qCodIRangeIdx], transIdxLPS and transIdxMPS (Tables 9-44 and 9-45).
const uint8_t kRangeTabLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
const uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};
// States climb to 62 and stay there; 63 maps to itself here and in the LPS table, so it never
// adapts.
uint8_t TransIdxMps(uint8_t p) { return p < 62 ? static_cast<uint8_t>(p + 1) : p; }

}  // namespace

CabacEncoder::CabacEncoder(BitWriter* bits, const uint8_t* context_states, size_t context_count)
    : bits_(bits), p_state_(context_count), val_mps_(context_count) {
    for (size_t i = 0; i < context_count; ++i) {
        // The packed byte is state * 2 + MPS: 125 unpacks to state 62 with MPS 1.
        p_state_[i] = context_states[i] >> 1;
        val_mps_[i] = context_states[i] & 1;
    }
}

uint8_t CabacEncoder::State(size_t context) const { return static_cast<uint8_t>((p_state_[context] << 1) | val_mps_[context]); }

void CabacEncoder::PutBit(uint32_t bit) {
    // The starting interval lies below 512, so the first bit could only be 0 and is dropped rather
    // than written.
    if (first_bit_) {
        first_bit_ = false;
    } else {
        bits_->U(bit, 1);
    }
    // Outstanding bits are the inverse of the bit that settles them: with two waiting, a 1 writes
    // 100 and a 0 writes 011.
    for (; outstanding_ > 0; --outstanding_) bits_->U(1 - bit, 1);
}

void CabacEncoder::RenormE() {
    while (range_ < 256) {
        if (low_ < 256) {
            PutBit(0);
        } else if (low_ >= 512) {
            low_ -= 512;
            PutBit(1);
        } else {
            // The interval straddles 512, so the bit depends on a later carry; it is counted now
            // and written by a later PutBit.
            low_ -= 256;
            if (++outstanding_ > longest_outstanding_) longest_outstanding_ = outstanding_;
        }
        range_ <<= 1;
        low_ <<= 1;
    }
}

void CabacEncoder::EncodeDecision(size_t context, uint32_t bin) {
    uint8_t& p = p_state_[context];
    uint8_t& mps = val_mps_[context];
    // Between bins range_ is 256 to 510, so these two bits pick the column. At 510 and state 0 the
    // LPS takes 240 and the MPS keeps 270.
    const uint32_t range_lps = kRangeTabLps[p][(range_ >> 6) & 3];
    range_ -= range_lps;
    if (bin != mps) {
        low_ += range_;
        range_ = range_lps;
        // The MPS flips only on an LPS in state 0, so this test must come before p is overwritten.
        if (p == 0) mps = static_cast<uint8_t>(1 - mps);
        p = kTransIdxLps[p];
    } else {
        p = TransIdxMps(p);
    }
    RenormE();
}

void CabacEncoder::EncodeBypass(uint32_t bin) {
    // Doubling low_ instead of halving range_ leaves range_ unchanged, which is why the thresholds
    // are 512 and 1024, twice those of RenormE.
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
        PutBit(1);
        low_ -= 1024;
    } else if (low_ < 512) {
        PutBit(0);
    } else {
        low_ -= 512;
        if (++outstanding_ > longest_outstanding_) longest_outstanding_ = outstanding_;
    }
}

void CabacEncoder::EncodeExpGolombBypass(uint32_t value, int k) {
    // Value 10 with k 3 gives a 1 (leaving 2, k 4), then 0, then the four bits 0010.
    while (value >= (1u << k)) {
        EncodeBypass(1);
        value -= 1u << k;
        ++k;
    }
    EncodeBypass(0);
    while (k-- > 0) EncodeBypass((value >> k) & 1u);
}

void CabacEncoder::EncodeTerminate(uint32_t bin) {
    range_ -= 2;
    if (bin) {
        low_ += range_;
        Flush();
    } else {
        RenormE();
    }
}

void CabacEncoder::Flush() {
    // A range of 2 makes RenormE shift seven times, to 256, before the last three bits go out.
    range_ = 2;
    RenormE();
    PutBit((low_ >> 9) & 1);
    bits_->U(((low_ >> 7) & 3) | 1, 2);
}

// The contexts keep their adapted states; only the arithmetic code starts over.
void CabacEncoder::Restart() {
    low_ = 0;
    range_ = 510;
    outstanding_ = 0;
    first_bit_ = true;
}

void EncodeMvd(CabacEncoder& encoder, size_t base, int increment, int32_t value) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    const uint32_t prefix = magnitude < 9 ? magnitude : 9;
    // A prefix of 9 has no closing 0. For -19 this writes nine 1s, then suffix 10, then sign 1.
    for (uint32_t bin = 0; bin < prefix + (prefix < 9 ? 1u : 0u); ++bin) {
        const size_t slot = bin == 0 ? base + static_cast<size_t>(increment) : base + (bin < 4 ? bin + 2 : 6);
        encoder.EncodeDecision(slot, bin < prefix ? 1u : 0u);
    }
    if (magnitude >= 9) encoder.EncodeExpGolombBypass(magnitude - 9, 3);
    if (magnitude != 0) encoder.EncodeBypass(value < 0 ? 1u : 0u);
}

CabacSliceWriter::CabacSliceWriter(BitWriter* bits, const uint8_t* context_states, size_t context_count)
    : bits_(bits), encoder_((bits->AlignWithOnes(), bits), context_states, context_count) {}

void CabacSliceWriter::Finish() {
    encoder_.EncodeTerminate(1);
    // The flush has already written the stop bit as its final 1, so only zeros remain to be added.
    bits_->AlignWithZeros();
}

}  // namespace avc_test
