// The standard's arithmetic encoder (InitEncoder, EncodeDecision, EncodeBypass, EncodeTerminate and
// EncodeFlush of 9.3.4.2 to 9.3.4.5), with tables of its own in the standard's layout, so that the
// tests can write CABAC slice data bin by bin.
#pragma once

#include <cstdint>
#include <vector>

#include "avc_test_writer.h"

namespace avc_test {

class CabacEncoder {
public:
    // Writes into `bits` from where it stands; the contexts start from the packed state bytes given
    // (the decoder's initialisation) and follow the encoded bins.
    CabacEncoder(BitWriter* bits, const uint8_t* context_states, size_t context_count);
    void EncodeDecision(size_t context, uint32_t bin);
    void EncodeBypass(uint32_t bin);
    // `value` as k-th order Exp-Golomb bins in bypass mode (the suffix of a UEGk binarisation).
    void EncodeExpGolombBypass(uint32_t value, int k);
    // A 1 flushes: the arithmetic code ends, its last bit 1 standing as the rbsp_stop_one_bit or
    // before the pcm_alignment_zero_bit bits.
    void EncodeTerminate(uint32_t bin);
    // Starts the arithmetic code again (after the samples of an I_PCM macroblock).
    void Restart();
    // The packed state byte of a context now.
    uint8_t State(size_t context) const;
    // The longest run of outstanding bits met so far (bits whose value waited on a later carry).
    uint32_t LongestOutstanding() const { return longest_outstanding_; }
    // codILow and codIRange now.
    uint32_t Low() const { return low_; }
    uint32_t Range() const { return range_; }

private:
    void PutBit(uint32_t bit);
    void RenormE();
    void Flush();
    BitWriter* bits_;
    uint32_t low_ = 0;
    uint32_t range_ = 510;
    uint32_t outstanding_ = 0;
    uint32_t longest_outstanding_ = 0;
    bool first_bit_ = true;
    std::vector<uint8_t> p_state_;
    std::vector<uint8_t> val_mps_;
};

// mvd_lX: truncated unary prefix (cMax 9) in the contexts from `base` (bin 0 at base + increment,
// bins 1 to 3 at base + 3 to 5, later bins at base + 6), Exp-Golomb suffix of order 3, sign.
void EncodeMvd(CabacEncoder& encoder, size_t base, int increment, int32_t value);

// Slice data of a CABAC slice as the loops read it: cabac_alignment_one_bit bits, then the
// arithmetic code; Finish() ends it with end_of_slice_flag 1 and the RBSP trailing bits.
class CabacSliceWriter {
public:
    CabacSliceWriter(BitWriter* bits, const uint8_t* context_states, size_t context_count);
    CabacEncoder& encoder() { return encoder_; }
    void EndOfSlice(bool end) { encoder_.EncodeTerminate(end ? 1 : 0); }
    void Finish();

private:
    BitWriter* bits_;
    CabacEncoder encoder_;
};

}  // namespace avc_test
