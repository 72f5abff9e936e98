// The engine's tables, built from the standard's rangeTabLPS and transIdxLPS / transIdxMPS, and its
// out-of-line procedures.
#include "cabac/cabac_engine.h"

namespace {

constexpr uint8_t kRangeTabLps[64][4] = {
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

// The new pStateIdx after an LPS, indexed by the old one. The LPS moves states down the scale by
// uneven steps: 62 falls to 38, 10 to 8, while 0 stays at 0, where BuildTables flips valMPS
// instead.
constexpr uint8_t kTransIdxLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// transIdxMPS: one state up, 62 and 63 staying.
constexpr uint8_t TransIdxMps(uint32_t p) { return static_cast<uint8_t>(p >= 62 ? p : p + 1); }

struct Tables {
    uint8_t range_lps[256];
    uint8_t next_mps[128];
    uint8_t next_lps[128];
};

constexpr Tables BuildTables() {
    Tables t{};
    for (uint32_t p = 0; p < 64; ++p) {
        for (uint32_t q = 0; q < 4; ++q) t.range_lps[(p << 2) | q] = kRangeTabLps[p][q];
        for (uint32_t mps = 0; mps < 2; ++mps) {
            // A packed state holds pStateIdx in its upper bits and valMPS in bit 0. State 1
            // (pStateIdx 0, valMPS 1) goes to 3 after an MPS and to 0 after an LPS.
            const uint32_t s = (p << 1) | mps;
            t.next_mps[s] = static_cast<uint8_t>((TransIdxMps(p) << 1) | mps);
            // State 63 is terminal: it maps to itself.
            const uint32_t lps_mps = (p == 0) ? (mps ^ 1u) : mps;
            t.next_lps[s] = p == 63 ? static_cast<uint8_t>(s) : static_cast<uint8_t>((kTransIdxLps[p] << 1) | lps_mps);
        }
    }
    return t;
}

constexpr Tables kTables = BuildTables();

constexpr AvcuCursorTables BuildCursorTables() {
    AvcuCursorTables t{};
    for (uint32_t s = 0; s < 128; ++s) {
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t lps = kRangeTabLps[s >> 1][q];
            // The largest entry is 240, so the value fits the nine bits 63..55 and lines up with
            // the cursor's range word.
            t.range_lps[(s << 2) | q] = uint64_t{lps} << 55;
            // Every entry is at least 2, so the loop ends after at most 7 doublings (2 << 7 =
            // 256). An entry of 6 takes 6 and becomes 384.
            uint8_t shift = 0;
            while ((lps << shift) < 256) ++shift;
            t.renorm_shift_lps[(s << 2) | q] = shift;
            t.range_lps_renorm[(s << 2) | q] = uint64_t{lps << shift} << 55;
            // range - rLPS is below 256 exactly when range is below 256 + rLPS. With state 0 and
            // range 400 the column is 2 and rLPS 208: 400 is below 464, so the MPS range 192
            // doubles to 384. The largest sum, 496, still fits nine bits.
            t.mps_doubles_below[(s << 2) | q] = uint64_t{256 + lps} << 55;
        }
        // Built by OR onto the zeroed table. States 0 and 1 share the row 0xF0D0B080, from which
        // the cursor shifts out the byte for its column.
        for (uint32_t q = 0; q < 4; ++q) t.range_lps_row[s] |= uint32_t{kRangeTabLps[s >> 1][q]} << (8 * q);
        // The two outcomes sit side by side so that Decision can add its LPS bit to 2 x state
        // instead of choosing between two tables.
        t.next_state[2 * s] = kTables.next_mps[s];
        t.next_state[2 * s + 1] = kTables.next_lps[s];
    }
    return t;
}

}  // namespace

// These references and the cursor's table are filled at compile time, so they are usable from
// other files' static initialisers.
const uint8_t (&RangeTabLps)[256] = kTables.range_lps;
const uint8_t (&NextStateMps)[128] = kTables.next_mps;
const uint8_t (&NextStateLps)[128] = kTables.next_lps;
// The header's earlier extern declaration gives this constant external linkage; constexpr alone
// would keep it local to this file.
constexpr AvcuCursorTables kAvcuCursorTables = BuildCursorTables();

AvcuBitReader ReaderAfterBits(AvcuBitReader start, uint32_t taken) {
    AvcuBitReader reader = start;
    // Far from the end of the unit every word boundary crossed was a plain refill: the position is
    // computed. Near the end the bits are read again one at a time, which leaves the reader (its
    // end_of_data flag included) exactly as the engine's own procedures would.
    const uint32_t bits = static_cast<uint32_t>(31 - start.bit_pos) + taken;
    const uint32_t words = bits / 32;
    // bytes_left counts from the start of the current word, so the test leaves at least 8 bytes
    // from the word the reader lands on.
    if (!start.end_of_data && start.bytes_left >= 4 * words + 8) {
        reader.next_word += words;
        reader.bytes_left -= 4 * words;
        if (words != 0) reader.word = *reader.next_word;
        // bit_pos is the next unread bit, counted down from 31. From bit_pos 20, taking 30 bits
        // gives 11 + 30 = 41: one word on, 9 bits into it, bit_pos 22.
        reader.bit_pos = 31 - static_cast<int32_t>(bits % 32);
        return reader;
    }
    for (uint32_t i = 0; i < taken; ++i) ReadBit(&reader);
    return reader;
}

AvcuReaderBits ReadWordAhead(AvcuBitReader reader) {
    // A statement of its own, because the braces below are evaluated left to right: read inside
    // them, the bits would come after the reader had been copied, and the copy would not have
    // advanced.
    const uint32_t bits = ReadBits(&reader, 32);
    return {reader, bits};
}

void InitCabacDecodingEngine(AvcuBitReader* reader, AvcuCabacEngine* engine) {
    engine->reader = reader;
    engine->codIRange = 510;
    engine->codIOffset = static_cast<int16_t>(ReadBits(reader, 9));
}

uint32_t DecodeDecisionCabac(AvcuCabacEngine* engine, uint8_t* context, AvcuBitReader* reader) {
    return DecodeDecisionInline(engine, context, reader);
}

uint32_t DecodeBypassCabac(AvcuCabacEngine* engine, AvcuBitReader* reader) {
    int32_t offset = engine->codIOffset;
    // The range is passed by value and stays as it is, so only the offset is stored back. With
    // range 300, offset 200 and a next bit of 1, the offset becomes 401, the bin is 1 and 101
    // remains.
    const uint32_t bin = BypassBin(engine->codIRange, offset, reader);
    engine->codIOffset = static_cast<int16_t>(offset);
    return bin;
}

uint32_t DecodeTerminateCabac(AvcuCabacEngine* engine, AvcuBitReader* reader) {
    int32_t range = engine->codIRange - 2;
    int32_t offset = engine->codIOffset;
    uint32_t bin = 1;
    if (offset < range) {
        bin = 0;
        // One doubling is enough: a range of at least 256 is still at least 254 after the
        // subtraction, and 254 becomes 508.
        if (range < 256) {
            range *= 2;
            offset = offset * 2 + static_cast<int32_t>(ReadBit(reader));
        }
    }
    // On a 1 the range is stored 2 lower without renormalising and the offset is unchanged, so
    // InitCabacDecodingEngine has to run before further bins are decoded.
    engine->codIRange = static_cast<int16_t>(range);
    engine->codIOffset = static_cast<int16_t>(offset);
    return bin;
}
