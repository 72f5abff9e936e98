/*
 * Derives identifiers from nothing but their input, so equal input gives equal bytes. A tape name
 * is hashed into four words, the words seed four engines, and the generator takes its bytes from
 * those engines in turn. The UMID path uses none of that: it packs a fixed label, an instance
 * number and the material number side by side. A change to a constant, a byte order or the number
 * of draws changes the identifiers that come out.
 */
#include "repeatable_ids.h"

#include <cstring>

#include "trelkit/klv/util.h"
#include "trelkit/klv/value_coding.h"

namespace util {

namespace jenkins {

namespace {

// k must stay within 1 to 31, since a shift by 32 is undefined; the callers pass 4 to 25.
inline uint32_t Rotate(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= c; a ^= Rotate(c, 4);  c += b;
    b -= a; b ^= Rotate(a, 6);  a += c;
    c -= b; c ^= Rotate(b, 8);  b += a;
    a -= c; a ^= Rotate(c, 16); c += b;
    b -= a; b ^= Rotate(a, 19); a += c;
    c -= b; c ^= Rotate(b, 4);  b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
    c ^= b; c -= Rotate(b, 14);
    a ^= c; a -= Rotate(c, 11);
    b ^= a; b -= Rotate(a, 25);
    c ^= b; c -= Rotate(b, 16);
    a ^= c; a -= Rotate(c, 4);
    b ^= a; b -= Rotate(a, 14);
    c ^= b; c -= Rotate(b, 24);
}

// Bytes [k, k + count) as a little-endian word, count 0 to 4.
inline uint32_t Word(const unsigned char* k, size_t count) {
    uint32_t word = 0;
    for (size_t i = 0; i < count; ++i) {
        word |= uint32_t(k[i]) << (8 * i);
    }
    return word;
}

}  // namespace

void hashlittle2(std::pair<uint32_t, uint32_t>& state, const unsigned char* first, const unsigned char* last) {
    size_t length = static_cast<size_t>(last - first);
    uint32_t a = 0xdeadbeefu + static_cast<uint32_t>(length) + state.first;
    uint32_t b = a;
    uint32_t c = a + state.second;
    const unsigned char* k = first;
    // A last block of exactly 12 bytes is left for the final mixing: 24 bytes take one round here
    // and 12 below. Only empty input reaches the tail with length 0.
    while (length > 12) {
        a += Word(k, 4);
        b += Word(k + 4, 4);
        c += Word(k + 8, 4);
        Mix(a, b, c);
        length -= 12;
        k += 12;
    }
    if (length == 0) {
        // Nothing left for the final mixing: the values stand as they are.
        state = {c, b};
        return;
    }
    // The last 1 to 12 bytes, short words filled from the low end.
    a += Word(k, length < 4 ? length : 4);
    if (length > 4) {
        b += Word(k + 4, length < 8 ? length - 4 : 4);
    }
    if (length > 8) {
        c += Word(k + 8, length - 8);
    }
    Final(a, b, c);
    state = {c, b};
}

void hashlittle2(std::pair<uint32_t, uint32_t>& state, std::vector<unsigned char>::const_iterator first,
                 std::vector<unsigned char>::const_iterator last) {
    // Dereferencing the end iterator of an empty range is undefined, so such a range goes on as a
    // null pointer and length 0.
    const unsigned char* begin = first == last ? nullptr : &*first;
    hashlittle2(state, begin, begin + (last - first));
}

}  // namespace jenkins

minstd_engine::minstd_engine(uint32_t word) {
    const int32_t v = static_cast<int32_t>(word);
    m_State = v == 0 ? 1 : static_cast<int32_t>(v % kModulus);  // C++ remainders take the sign of v
}

uint32_t minstd_engine::operator()() {
    // The product needs 64 bits. A negative state leaves a negative remainder, which is lifted
    // into range: state -1 gives -16807, then 2147466840.
    int64_t next = (16807 * static_cast<int64_t>(m_State)) % kModulus;
    if (next < 0) {
        next += kModulus;
    }
    if (next == 0) {
        next = kModulus;
    }
    m_State = static_cast<int32_t>(next);
    return static_cast<uint32_t>(next);
}

rng_vector::rng_vector() { m_Engines.emplace_back(1u); }

uint32_t rng_vector::operator()() {
    const uint32_t draw = m_Engines[m_Position]();
    // With four engines the 17 draws of one identifier end on engine 0, so the next identifier
    // starts at engine 1.
    m_Position = (m_Position + 1) % m_Engines.size();
    return draw;
}

namespace {

// The draw is scaled down by the largest power of two that leaves at least 32 draws per byte
// value over the engine's range of 2^31 - 2 values: 1024.
constexpr uint32_t ByteFactor() {
    uint32_t range = 2147483646u;
    uint32_t factor = 1;
    while (range / 256 / 32 >= 256) {
        range /= 2;
        factor *= 2;
    }
    return factor;
}

static_assert(ByteFactor() == 1024);

}  // namespace

unsigned char uniform_smallint::operator()(rng_vector& engines) const {
    const uint32_t draw = engines();  // 1 to 2^31 - 1
    // Draw 16807 gives 16806 / 1024 = 16, so byte 16.
    return static_cast<unsigned char>(((draw - 1) / ByteFactor()) % 256);
}

}  // namespace util

namespace {

const unsigned char kSeedUID[16] = {0x5b, 0x1e, 0x93, 0x0c, 0x47, 0xd2, 0x4a, 0x86,
                                    0xb3, 0x29, 0x6f, 0xe0, 0x18, 0x75, 0xc4, 0x3d};

// 06 0A 2B 34 01 01 01 05 01 01, material type 0x0D, method 0x21.
const unsigned char kUMIDLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x21};

}  // namespace

const MXFUID RepeatableUIDGenerator::seedUID = MXFUID::fromBytes(kSeedUID);

RepeatableUIDGenerator::RepeatableUIDGenerator() : TrelkitRandomUIDGeneratorBase<util::rng_vector>(seedUID) {}

UMID createFERROWBRENNUMID(uint32_t type, uint32_t instance, const MXFUID& material) {
    util::assertion_check(instance < (1u << 24), "valid instance number");
    UMID umid;
    umid.extended = type == 1;
    // In the extended form bytes 32 to 63 keep these zeros, as nothing below writes them.
    std::memset(umid.bytes, 0, sizeof umid.bytes);
    std::memcpy(umid.bytes, kUMIDLabel, sizeof kUMIDLabel);
    // Counts the bytes after it: 0x33 is 51, or 64 - 13, and 0x13 is 19, or 32 - 13.
    umid.bytes[12] = umid.extended ? 0x33 : 0x13;
    umid.bytes[13] = static_cast<unsigned char>(instance >> 16);
    umid.bytes[14] = static_cast<unsigned char>(instance >> 8);
    umid.bytes[15] = static_cast<unsigned char>(instance);
    std::memcpy(umid.bytes + 16, material.bytes, 16);
    return umid;
}

MXFUID createFERROWBRENNTapeSourceUUID(const std::wstring& tapeName) {
    util::assertion_check(tapeName.size() >= 2, "usable seed");
    // An odd length gives the extra character to the second half: 5 characters split into 2 and 3.
    const size_t half = tapeName.size() / 2;
    uint32_t words[4];
    for (int part = 0; part < 2; ++part) {
        const std::wstring text = part == 0 ? tapeName.substr(0, half) : tapeName.substr(half);
        mxfutil::bytes_t bytes;
        mxfutil::externalize(bytes, text, true);
        // Each half starts from a fresh zero state, so a name with two equal halves yields the
        // same pair of words twice.
        std::pair<uint32_t, uint32_t> state(0, 0);
        util::jenkins::hashlittle2(state, bytes.cbegin(), bytes.cend());
        words[2 * part] = state.first;
        words[2 * part + 1] = state.second;
    }
    RepeatableUIDGenerator generator;
    generator.engines()->seed(words, words + 4);
    return generator.create();
}
