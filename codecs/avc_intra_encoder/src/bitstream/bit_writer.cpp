// The bit writer and the arithmetic coder of the coding pass. Both gather bits in a 32-bit register
// and store whole big-endian words.
#include <algorithm>
#include <cstring>

#include "bitstream/bitstream.h"

namespace {

// Writes byte by byte, so the order doesn't depend on the host and `at` needs no alignment. Four
// bytes are always written, even when the caller counts fewer.
inline void StoreWord(uint8_t* at, uint32_t word) {
    at[0] = static_cast<uint8_t>(word >> 24);
    at[1] = static_cast<uint8_t>(word >> 16);
    at[2] = static_cast<uint8_t>(word >> 8);
    at[3] = static_cast<uint8_t>(word);
}

inline uint32_t LoadWord(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// Appends `length` bits whose lowest 32 are `value` (higher ones zero); length + bit_count < 96.
void Append(int32_t length, uint32_t value, BitBuffer* w) {
    const int32_t t = w->bit_count + length;
    if (t < 32) {
        w->bits |= value << (32 - t);
        w->bit_count = t;
    } else if (t == 32) {
        StoreWord(w->buffer + w->byte_count, w->bits | value);
        w->byte_count += 4;
        w->bits = 0;
        w->bit_count = 0;
    } else if (t < 64) {
        // The top bits of `value` complete the word and the rest wait, left-aligned. With 30 bits
        // pending and length 7, t is 37: value >> 5 supplies 2 bits, and value << 27 keeps the
        // other 5.
        StoreWord(w->buffer + w->byte_count, w->bits | value >> (t - 32));
        w->byte_count += 4;
        w->bit_count = t - 32;
        w->bits = value << (64 - t);
    } else {
        // The first word completes with zeros only: the value sits in the last 32 of the t bits.
        StoreWord(w->buffer + w->byte_count, w->bits);
        // Reached only when length exceeds 32. With 30 pending and length 40, t is 70: this word
        // takes 6 zeros and the top 26 bits of `value`, leaving 6 bits pending.
        StoreWord(w->buffer + w->byte_count + 4, value >> (t - 64));
        w->byte_count += 8;
        w->bit_count = t - 64;
        w->bits = t > 64 ? value << (96 - t) : 0;
    }
}

// Step 1 of the coder's output: one bit into the word, the word stored when full.
inline void EnterBit(uint32_t bit, BinCoder* e) {
    e->word = e->word << 1 | bit;
    if (--e->free_bits == 0) {
        StoreWord(e->buffer + e->byte_count, e->word);
        e->byte_count += 4;
        e->word = 0;
        e->free_bits = 32;
    }
}

// `count` copies of `bit`, filling and storing whole words at a time.
void EnterRun(uint32_t bit, int32_t count, BinCoder* e) {
    while (count > 0) {
        const int32_t k = std::min(count, e->free_bits);
        // k can be 32, so the mask and the shift of the word are done in 64 bits; a 32-bit shift
        // by 32 is undefined.
        const uint64_t ones = bit ? (uint64_t{1} << k) - 1 : 0;
        e->word = static_cast<uint32_t>(uint64_t{e->word} << k | ones);
        e->free_bits -= k;
        count -= k;
        if (e->free_bits == 0) {
            StoreWord(e->buffer + e->byte_count, e->word);
            e->byte_count += 4;
            e->word = 0;
            e->free_bits = 32;
        }
    }
}

// One RenormE step on the engine's own low and range.
inline void RenormStep(BinCoder* e) {
    // Below 256 the next output bit is settled as 0, and from 512 up as 1. In between, a later
    // carry could still change it, so it is only counted as outstanding. Each case leaves low
    // under 512, so doubling keeps it within 10 bits.
    if (e->low < 256) {
        put_one_bit_0_plus_outstanding(e);
    } else if (e->low >= 512) {
        e->low -= 512;
        put_one_bit_1_plus_outstanding(e);
    } else {
        e->low -= 256;
        ++e->outstanding;
    }
    e->range <<= 1;
    e->low <<= 1;
}

}  // namespace

const uint8_t rLPS_table_64x4[64][4] = {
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

// Indexed by the state before the LPS. States 0 to 62 never lead to 63, so contexts that start in
// 0..62 stay there.
const uint8_t AC_next_state_LPS_64[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

void writeUVLC2buffer(int32_t length, uint32_t value, BitBuffer* writer) {
    // Only the low `length` bits count: higher ones would spill into the pending bits.
    if (length < 32) value &= (uint32_t{1} << length) - 1;
    Append(length, value, writer);
}

void writeLevel2buffer(int32_t length, uint32_t value, BitBuffer* writer) {
    if (length < 32) value &= (uint32_t{1} << length) - 1;
    Append(length, value, writer);
}

void flushBuffer(BitBuffer* writer) {
    if (writer->bit_count == 0) return;
    StoreWord(writer->buffer + writer->byte_count, writer->bits);
    // Counts only the bytes that hold bits, so 11 pending bits add 2, although StoreWord writes
    // four. byte_count may then stop being a multiple of 4, so this belongs at the end of the
    // writing.
    writer->byte_count += (writer->bit_count + 7) / 8;
    writer->bits = 0;
    writer->bit_count = 0;
}

void alignBuffer(BitBuffer* writer, int32_t fill) {
    const int32_t a = writer->bit_count % 8;
    if (a == 0) return;
    const int32_t n = 8 - a;
    Append(n, fill ? (uint32_t{1} << n) - 1 : 0, writer);
}

void InitCABACBitstream(BinCoder* engine, const BitBuffer* writer) {
    engine->buffer = writer->buffer;
    // The writer must be byte-aligned and flushed first, because its pending bits aren't read
    // here. With byte_count 6, the engine resumes at byte 4 with two bytes back in the word and 16
    // bits free. From then on the engine's own byte_count is the current one.
    const int32_t c = writer->byte_count % 4;
    engine->byte_count = writer->byte_count - c;
    if (c == 0) {
        engine->word = 0;
        engine->free_bits = 32;
        return;
    }
    // The partial word's bytes are taken back; the junk above them is shifted out before the store.
    engine->word = static_cast<uint32_t>(static_cast<int32_t>(LoadWord(writer->buffer + engine->byte_count)) >> (32 - 8 * c));
    engine->free_bits = 32 - 8 * c;
}

void InitEngine(BinCoder* engine) {
    engine->low = 0;
    engine->range = 510;
    engine->outstanding = 0;
    engine->shadow_range = 510;
    engine->first_bit = 1;
}

void put_one_bit(uint32_t bit, BinCoder* engine) { EnterBit(bit, engine); }

void put_one_bit_plus_outstanding(uint32_t bit, BinCoder* engine) {
    if (engine->first_bit) {
        engine->first_bit = 0;  // the first bit of a coded stretch is never written
    } else {
        EnterBit(bit, engine);
    }
    // Outstanding bits are the opposite of the bit that settles them: with three waiting, a 1
    // gives 1000 and a 0 gives 0111. They are written even when the first bit itself is
    // suppressed.
    EnterRun(bit ^ 1u, engine->outstanding, engine);
    engine->outstanding = 0;
}

void put_one_bit_0_plus_outstanding(BinCoder* engine) { put_one_bit_plus_outstanding(0, engine); }
void put_one_bit_1_plus_outstanding(BinCoder* engine) { put_one_bit_plus_outstanding(1, engine); }

void renorm(BinCoder* engine, uint32_t low, uint32_t range) {
    engine->low = low;
    engine->range = range;
    while (engine->range < 256) RenormStep(engine);
}

void pass2_biari_encode_symbol_final0(BinCoder* engine) {
    // The range was at least 256, so it is now at least 254 and one step is enough.
    engine->range -= 2;
    if (engine->range < 256) RenormStep(engine);
}

// Takes the top 2 of the range as the new interval; renorm then needs seven steps to bring 2 up to
// 256.
void pass2_biari_encode_symbol_final1(BinCoder* engine) { renorm(engine, engine->low + engine->range - 2, 2); }

void biari_encode_symbol(BinCoder* engine, uint32_t bin, uint8_t* context) {
    uint32_t state = context[0];
    const uint32_t mps = context[1];
    const uint32_t lps = rLPS_table_64x4[state][(engine->range >> 6) & 3];
    uint32_t low = engine->low;
    // The MPS keeps the lower part of the interval and leaves low alone; the LPS takes the top
    // `lps` values, so low moves up past the MPS part.
    uint32_t range = engine->range - lps;
    if (bin != mps) {
        low += range;
        range = lps;
        if (state == 0) context[1] = static_cast<uint8_t>(mps ^ 1u);
        state = AC_next_state_LPS_64[state];
    } else if (state < 62) {
        ++state;
    }
    context[0] = static_cast<uint8_t>(state);
    renorm(engine, low, range);
}

void biari_encode_symbol_eq_prob(BinCoder* engine, uint32_t bin) {
    // Doubling low replaces halving the range, so range stays as it was and the thresholds are
    // twice those of RenormStep. With low 300, range 400 and bin 1, low becomes 1000, then 488,
    // with one more bit outstanding.
    engine->low <<= 1;
    if (bin) engine->low += engine->range;
    if (engine->low >= 1024) {
        engine->low -= 1024;
        put_one_bit_1_plus_outstanding(engine);
    } else if (engine->low < 512) {
        put_one_bit_0_plus_outstanding(engine);
    } else {
        engine->low -= 512;
        ++engine->outstanding;
    }
}

void pass2_arienco_done_encoding(BinCoder* engine) {
    // This bit goes out with the outstanding ones, which settles them all, so the next two can be
    // written directly.
    put_one_bit_plus_outstanding((engine->low >> 9) & 1u, engine);
    put_one_bit((engine->low >> 8) & 1u, engine);
    put_one_bit(1, engine);
    align(engine);
}

void align(BinCoder* engine) {
    const int32_t a = engine->free_bits % 8;
    if (a == 0) return;
    engine->word <<= a;
    // With fewer than 8 bits free, the shift has just filled the word, so it is stored. Otherwise
    // whole bytes stay in it for flush.
    if (engine->free_bits < 8) {
        StoreWord(engine->buffer + engine->byte_count, engine->word);
        engine->byte_count += 4;
        engine->word = 0;
        engine->free_bits = 32;
    } else {
        engine->free_bits -= a;
    }
}

void flush(BinCoder* engine) {
    // An empty word has nothing to store, and shifting it by 32 would be undefined.
    if (engine->free_bits >= 32) return;
    StoreWord(engine->buffer + engine->byte_count, engine->word << engine->free_bits);
    engine->byte_count += (32 - engine->free_bits + 7) / 8;
    engine->word = 0;
    engine->free_bits = 32;
}
