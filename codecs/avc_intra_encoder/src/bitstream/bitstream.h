// The writers of the coding pass: the bit writer (slice header, CAVLC syntax, I_PCM samples), the
// arithmetic coder of CABAC slice data, the slice header, NAL wrapping and the picture assembly.
#pragma once

#include <cstdint>

struct EncFrame;

// Bits gathered in a 32-bit register, stored one big-endian word at a time.
struct BitBuffer {
    int32_t byte_count;  // bytes stored in `buffer`; a multiple of 4 until flushBuffer
    int32_t bit_count;   // pending bits, 0..31
    uint32_t bits;       // pending bits, left-aligned (the oldest is bit 31)
    uint8_t* buffer;
};

// Context increments set per macroblock and read by the syntax-element coders.
enum BinCoderIncrement : int {
    kIncChromaCbpBin0 = 0,
    kIncChromaCbpBin1 = 1,
    kIncChromaPredMode = 2,
    kIncMbType = 3,
    kIncMbField = 4,
    kIncTransform8x8 = 5,
};

// The arithmetic coder of one CABAC slice; writes into the same buffer as the slice's BitBuffer.
struct BinCoder {
    uint32_t low;          // codILow, 10 significant bits
    uint32_t range;        // codIRange, 256..510 between symbols
    uint32_t word;         // output bits; a new bit enters at the least significant end
    int32_t free_bits;     // bits still free in `word`; 32 = empty
    int32_t outstanding;   // bitsOutstanding
    uint32_t shadow_range; // second range renormalised by the bit-counting symbol coder
    uint8_t* buffer;
    int32_t byte_count;
    uint8_t first_bit;     // 1 until the first output bit has been suppressed
    uint8_t increments[6];
    uint8_t contexts[1024][2];  // state index, MPS
};

// One slice's finished data, in its slice buffer.
struct SliceOutput {
    int32_t nal_offset;   // where the NAL unit starts in the slice buffer
    int32_t rbsp_length;  // slice data bytes before escaping
    int32_t nal_length;   // NAL unit bytes, start code included
    uint8_t nal_ready;    // 1: the NAL unit is built; 0: the assembly escapes the raw data
    uint8_t overflow;     // set by a slice coder that ran out of room: its data is not usable
    uint8_t pad[2];
};

// rangeTabLPS [state][(range >> 6) & 3] and transIdxLPS.
extern const uint8_t rLPS_table_64x4[64][4];
extern const uint8_t AC_next_state_LPS_64[64];

// Bit writer.
void writeUVLC2buffer(int32_t length, uint32_t value, BitBuffer* writer);
void writeLevel2buffer(int32_t length, uint32_t value, BitBuffer* writer);
void flushBuffer(BitBuffer* writer);
void alignBuffer(BitBuffer* writer, int32_t fill);

// Arithmetic coder.
void InitCABACBitstream(BinCoder* engine, const BitBuffer* writer);
void InitEngine(BinCoder* engine);
void put_one_bit(uint32_t bit, BinCoder* engine);
void put_one_bit_plus_outstanding(uint32_t bit, BinCoder* engine);
void put_one_bit_0_plus_outstanding(BinCoder* engine);
void put_one_bit_1_plus_outstanding(BinCoder* engine);
void renorm(BinCoder* engine, uint32_t low, uint32_t range);
void pass2_biari_encode_symbol_final0(BinCoder* engine);
void pass2_biari_encode_symbol_final1(BinCoder* engine);
void align(BinCoder* engine);
void flush(BinCoder* engine);
// Decision bin on a context (state index, MPS) and equiprobable bin.
void biari_encode_symbol(BinCoder* engine, uint32_t bin, uint8_t* context);
void biari_encode_symbol_eq_prob(BinCoder* engine, uint32_t bin);
// After end_of_slice_flag 1: the last two bits of low, the stop bit and alignment (then flush).
void pass2_arienco_done_encoding(BinCoder* engine);

// Slice header into `writer`: first macroblock (the pair index in MBAFF pictures), picture number.
void WriteSliceHeader(BitBuffer* writer, int32_t firstMb, int32_t mbaff, uint64_t pictureNumber, int32_t sliceQp);

// Wraps the rbsp_length bytes at the start of `slice` into a NAL unit further up in the same buffer.
void pass2_terminate_slice(uint8_t* slice, SliceOutput* output);
// qsort comparator on 32-bit values, descending.
int compare_codel_int(const void* left, const void* right);
// Assembles the ten slices into `output`, pads to the picture size; 0, 1, 2, 5 or 6.
int32_t pass2_terminate_frame(EncFrame* frame, uint8_t* output, int32_t smallPictureCheck);
