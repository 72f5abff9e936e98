// The bit reader and the Annex B scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "avc_test_writer.h"
#include "cpu/cpu.h"
#include "parse_harness.h"
#include "syntax/bit_reader.h"
#include "syntax/nal_unit.h"

namespace {

using avc_test::BitWriter;
using avc_test::Bytes;

struct Reader {
    explicit Reader(const Bytes& bytes) : words(avc_test::PayloadWords(bytes)) {
        InitBitReader(words.data(), static_cast<uint32_t>(bytes.size()), &bits);
    }
    std::vector<uint32_t> words;
    AvcuBitReader bits;
};

TEST(BitReader, ReadsBitsAcrossWordsAndThenOnes) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    Reader r(bytes);
    EXPECT_EQ(ReadBits(&r.bits, 0), 0u);
    EXPECT_EQ(r.bits.bit_pos, 31) << "n = 0 consumes nothing";
    EXPECT_EQ(ReadBits(&r.bits, 32), 0x12345678u);
    EXPECT_EQ(r.bits.end_of_data, 0);
    EXPECT_EQ(ReadBits(&r.bits, 4), 0x9u);
    EXPECT_EQ(ReadBits(&r.bits, 8), 0xA0u);
    // The rest of the last word is its zero padding; after it every bit is one.
    EXPECT_EQ(ReadBits(&r.bits, 20), 0u);
    EXPECT_EQ(r.bits.end_of_data, 1);
    EXPECT_EQ(ReadBits(&r.bits, 7), 0x7Fu);
    EXPECT_EQ(ReadBit(&r.bits), 1u);

    // A read that straddles two words.
    Reader straddle(Bytes{0xFF, 0x00, 0xFF, 0x01, 0x80, 0, 0, 0});
    ReadBits(&straddle.bits, 28);
    EXPECT_EQ(ReadBits(&straddle.bits, 8), 0x18u);

    // A payload that is a whole number of words switches to ones right after its last word; reading
    // its last bit is not yet running past it.
    Reader exact(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    ReadBits(&exact.bits, 32);
    EXPECT_EQ(ReadBits(&exact.bits, 31), 0x05060708u >> 1);
    EXPECT_EQ(ReadBit(&exact.bits), 0u);
    EXPECT_EQ(exact.bits.end_of_data, 0);
    EXPECT_EQ(ReadBit(&exact.bits), 1u);
    EXPECT_EQ(exact.bits.end_of_data, 1);
    EXPECT_EQ(ReadBits(&exact.bits, 32), 0xFFFFFFFFu);
    Reader straddle_end(Bytes{1, 2, 3, 4});
    ReadBits(&straddle_end.bits, 30);
    EXPECT_EQ(ReadBits(&straddle_end.bits, 4), 0x3u);
    EXPECT_EQ(straddle_end.bits.end_of_data, 1) << "two of the four bits lie beyond the unit";

    Reader empty(Bytes{});
    EXPECT_EQ(empty.bits.end_of_data, 1) << "a unit of only its header byte";
    EXPECT_EQ(ReadUnsignedExpGolomb(&empty.bits), 0u);
}

TEST(BitReader, ExpGolombCodes) {
    const uint32_t values[] = {0, 1, 2, 3, 7, 254, 255, 65535, 0x7FFFFFFEu, 0xFFFFFFFEu};
    BitWriter w;
    for (uint32_t v : values) w.Ue(v);
    const int32_t signed_values[] = {0, 1, -1, 127, -128, INT32_MAX, -INT32_MAX};
    for (int32_t v : signed_values) w.Se(v);
    w.TrailingBits();
    Reader r(w.bytes());
    for (uint32_t v : values) EXPECT_EQ(ReadUnsignedExpGolomb(&r.bits), v);
    for (int32_t v : signed_values) EXPECT_EQ(ReadSignedExpGolomb(&r.bits), v);
    EXPECT_EQ(r.bits.end_of_data, 0);

    // 32 leading zeros cannot be a 32-bit value: the reader gives up on the unit.
    BitWriter too_long;
    too_long.U(0, 32);
    too_long.U(0xFF, 8);
    Reader bad(too_long.bytes());
    EXPECT_EQ(ReadUnsignedExpGolomb(&bad.bits), 0xFFFFFFFFu);
    EXPECT_EQ(bad.bits.end_of_data, 1);
}

TEST(BitReader, MoreRbspData) {
    struct Case {
        Bytes bytes;
        int skip;  // bits read first
        uint8_t more;
    };
    const Case cases[] = {
        {{0x80}, 0, 0},                   // only the stop bit
        {{0x80, 0x00, 0x00}, 0, 0},       // trailing zero bytes do not count
        {{0x40}, 0, 1},                   // a zero bit before the stop bit
        {{0xC0}, 0, 1},                   // a one bit, then the stop bit
        {{0x81, 0x80}, 0, 1},             // data after a one bit
        {{0xAB, 0xCD, 0xEF, 0x12, 0x80}, 32, 0},
        {{0xAB, 0xCD, 0xEF, 0x12, 0x80, 0, 0, 0}, 32, 0},
        {{0xAB, 0xCD, 0xEF, 0x12, 0x80, 0, 0, 1}, 32, 1},
        {{0x12, 0x34, 0x58}, 20, 0},
        {{0x12, 0x34, 0x58}, 19, 1},
        // Long runs of zero bytes after the stop bit (padded pictures), and a one bit far on.
        {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
        {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0, 1},
        {{0x12, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0}, 8, 1},
        {{0x12, 0x80, 0x00, 0x01}, 8, 1},
        {{0x12, 0x80, 0x00, 0x00}, 8, 0},
        // The next bit is the last of its word.
        {{0x00, 0x00, 0x00, 0x01, 0x80}, 31, 1},
        {{0x00, 0x00, 0x00, 0x01}, 31, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x80}, 31, 1},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        ReadBits(&r.bits, static_cast<uint32_t>(c.skip));
        const AvcuBitReader before = r.bits;
        EXPECT_EQ(MoreRbspData(&r.bits), c.more) << c.bytes.size() << " bytes, " << c.skip << " bits read";
        EXPECT_EQ(std::memcmp(&before, &r.bits, sizeof(before)), 0) << "the reader does not move";
    }
}

// The scanner over an opened decoder, so that units that end a picture start the next one.
class Scanner : public ::testing::Test {
protected:
    Scanner() : harness_(avc_test::StreamInfoFor(4, 2)) {
        payload_.resize(kAvcuNalPayloadBytes);
        nal_.payload = payload_.data();
    }
    int32_t Extract(const Bytes& input, bool whole_units = false, bool end_of_stream = false) {
        AvcuDecoder* d = harness_.decoder();
        d->input = input.data();
        d->input_left = static_cast<uint32_t>(input.size());
        d->whole_nal_units = whole_units ? 1 : 0;
        d->end_of_stream = end_of_stream ? 1 : 0;
        return ExtractNalUnit(d, &nal_);
    }
    Bytes Payload() const {
        Bytes bytes;
        for (uint32_t i = 0; i < nal_.payload_size; ++i) bytes.push_back(payload_[(i & ~3u) + 3 - (i & 3u)]);
        return bytes;
    }
    avc_test::ParseHarness harness_;
    std::vector<uint8_t> payload_;
    AvcuNalUnit nal_{};
};

TEST_F(Scanner, EmulationPreventionAndStartCodes) {
    // 03 after two zeros is dropped; the 01 after it is data, as the 03 reset the zero count.
    EXPECT_EQ(Extract({0, 0, 1, 0x06, 0xAA, 0, 0, 3, 0, 0, 3, 1, 0xBB, 0, 0, 0, 1, 0x09}), kAvcuNalReady);
    EXPECT_EQ(nal_.nal_unit_type, 6);
    EXPECT_EQ(Payload(), (Bytes{0xAA, 0, 0, 0, 0, 1, 0xBB})) << "three zeros of the start code leave the payload";
    // A fourth leading zero stays in the payload.
    EXPECT_EQ(Extract({0, 0, 1, 0x06, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 1, 0x09}), kAvcuNalReady);
    EXPECT_EQ(Payload(), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0}));
    const uint32_t* words = reinterpret_cast<const uint32_t*>(payload_.data());
    EXPECT_EQ(words[1], 0u) << "the last word is padded with zeros";
}

TEST_F(Scanner, BufferEndsAndWholeUnits) {
    const Bytes cut = {0, 0, 0, 1, 0x06, 0x11, 0x22};
    EXPECT_EQ(Extract(cut), kAvcuNalNeedsInput);
    EXPECT_EQ(Extract({0x33, 0, 0, 1, 0x09}), kAvcuNalReady);
    EXPECT_EQ(Payload(), (Bytes{0x11, 0x22, 0x33})) << "the unit continues with the next buffer";
    EXPECT_EQ(Extract(cut, true), kAvcuNalReady);
    EXPECT_EQ(Payload(), (Bytes{0x11, 0x22})) << "whole-unit buffers end their last unit";
    // A start code whose 01 ends the buffer keeps its unit.
    EXPECT_EQ(Extract({0x80, 0, 0, 1}), kAvcuNalNeedsInput);
    EXPECT_EQ(Extract({0x06, 0x44, 0x55}, false, true), kAvcuNalReady);
    EXPECT_EQ(nal_.nal_unit_type, 6);
    EXPECT_EQ(Payload(), (Bytes{0x44, 0x55}));
    EXPECT_EQ(Extract({}), kAvcuNalInputUsedUp);
}

TEST_F(Scanner, UnitsAfterSlicesStartPictures) {
    AvcuDecoder* d = harness_.decoder();
    const uint32_t started = d->pictures_started;
    d->prev_nal_unit_type = 1;
    // A delimiter after slice data starts a picture and is not copied; the SEI after it is.
    EXPECT_EQ(Extract({0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x09}), kAvcuNalReady);
    EXPECT_EQ(nal_.nal_unit_type, 6);
    EXPECT_EQ(d->pictures_started, started + 1);
    d->prev_nal_unit_type = 5;
    EXPECT_EQ(Extract({0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x09}), kAvcuNalReady);
    EXPECT_EQ(d->pictures_started, started + 2) << "an SEI after slices starts a picture and is copied";
    EXPECT_EQ(Extract({0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x09}), kAvcuNalReady);
    EXPECT_EQ(d->pictures_started, started + 2) << "but not after another SEI";
}

TEST_F(Scanner, AUnitLargerThanThePayloadBufferIsRefusedAndSkipped) {
    Bytes stream = {0, 0, 1, 0x65};
    stream.resize(stream.size() + kAvcuNalPayloadBytes + 16, 0x5A);
    const Bytes next = {0, 0, 1, 0x06, 0x77, 0x80, 0, 0, 1, 0x09};
    stream.insert(stream.end(), next.begin(), next.end());
    EXPECT_EQ(Extract(stream), kAvcuNalTooLarge);
    AvcuDecoder* d = harness_.decoder();
    // Read to its end, so that its size can be told: from the header byte to the next start code.
    EXPECT_EQ(d->oversized_units, 1u);
    EXPECT_EQ(d->oversized_unit_bytes, 1u + kAvcuNalPayloadBytes + 16);
    EXPECT_EQ(ExtractNalUnit(d, &nal_), kAvcuNalReady) << "scanning goes on after the refused unit";
    EXPECT_EQ(nal_.nal_unit_type, 6);
    EXPECT_EQ(Payload(), (Bytes{0x77, 0x80}));

    // The same unit across buffer ends, past the point where it was given up, and at the end of
    // the stream.
    const size_t cut = kAvcuNalPayloadBytes + 8;
    EXPECT_EQ(Extract(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut))), kAvcuNalNeedsInput);
    const Bytes rest(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
    EXPECT_EQ(Extract(rest), kAvcuNalTooLarge);
    EXPECT_EQ(d->oversized_units, 2u);
    EXPECT_EQ(d->oversized_unit_bytes, 1u + kAvcuNalPayloadBytes + 16);
    EXPECT_EQ(ExtractNalUnit(d, &nal_), kAvcuNalReady);
    const Bytes last(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(next.size()));
    EXPECT_EQ(Extract(last, false, true), kAvcuNalTooLarge);
    EXPECT_EQ(d->oversized_units, 3u);
    EXPECT_EQ(d->oversized_unit_bytes, 1u + kAvcuNalPayloadBytes + 16);
}

// A task record's payload starts small and grows to the unit it holds, across buffer ends too; a
// unit over the largest size is still refused, and the payload stays usable.
TEST_F(Scanner, AGrowingPayloadHoldsLargeUnitsWhole) {
    AvcuNalUnit fixed = nal_;
    nal_ = AvcuNalUnit{};
    nal_.payload = static_cast<uint8_t*>(cpu_aligned_alloc(kAvcuNalPayloadFirstBytes, 16));
    nal_.payload_capacity = kAvcuNalPayloadFirstBytes;
    auto grown_payload = [&] {
        Bytes bytes;
        for (uint32_t i = 0; i < nal_.payload_size; ++i) bytes.push_back(nal_.payload[(i & ~3u) + 3 - (i & 3u)]);
        return bytes;
    };
    Bytes body(300001);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + 1);
    Bytes stream = {0, 0, 1, 0x65};
    stream.insert(stream.end(), body.begin(), body.end());
    const Bytes next = {0, 0, 1, 0x09};
    stream.insert(stream.end(), next.begin(), next.end());
    const size_t cut = 100003;  // mid-unit
    EXPECT_EQ(Extract(Bytes(stream.begin(), stream.begin() + cut)), kAvcuNalNeedsInput);
    EXPECT_EQ(Extract(Bytes(stream.begin() + cut, stream.end())), kAvcuNalReady);
    EXPECT_EQ(nal_.nal_unit_type, 5);
    EXPECT_EQ(grown_payload(), body);
    EXPECT_GE(nal_.payload_capacity, body.size() + 4);
    EXPECT_LE(nal_.payload_capacity, 4 * body.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(nal_.payload) % 16, 0u);

    Bytes huge = {0, 0, 1, 0x65};
    huge.resize(huge.size() + kAvcuNalPayloadBytes + 16, 0x5A);
    const Bytes sei = {0, 0, 1, 0x06, 0x77, 0x80, 0, 0, 1, 0x09};
    huge.insert(huge.end(), sei.begin(), sei.end());
    EXPECT_EQ(Extract(huge), kAvcuNalTooLarge);
    EXPECT_EQ(nal_.payload_capacity, kAvcuNalPayloadBytes);
    EXPECT_EQ(ExtractNalUnit(harness_.decoder(), &nal_), kAvcuNalReady);
    EXPECT_EQ(grown_payload(), (Bytes{0x77, 0x80}));
    cpu_aligned_free(nal_.payload);
    nal_ = fixed;
}

// A stream of varied units: emulation prevention bytes, three- and four-byte start codes, units the
// decoder skips, zero bytes before start codes.
Bytes VariedStream() {
    Bytes stream;
    const Bytes units[] = {
        {0, 0, 0, 1, 0x09, 0xF0},
        {0, 0, 0, 1, 0x67, 0x64, 0, 0x1E, 0xAC, 0, 0, 3, 0, 0, 3, 1, 0x22},
        {0, 0, 1, 0x68, 0xEE, 0x38, 0x80},
        {0, 0, 1, 0x06, 0x05, 0x10, 0, 0, 3, 2, 0xFF, 0x80, 0},
        {0, 0, 0, 1, 0x0C, 0xFF, 0xFF},  // filler data: skipped
        {0, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 3, 0, 0x21, 0x40},
        {0, 0, 1, 0x41, 0x9A, 0, 0, 3, 1, 0x7F},
        {0, 0, 0, 0, 1, 0x01, 0x9E, 0x11},
    };
    for (const Bytes& unit : units) stream.insert(stream.end(), unit.begin(), unit.end());
    return stream;
}

struct Delivered {
    int type;
    Bytes payload;
    bool operator==(const Delivered&) const = default;
};

class Splits : public Scanner {
protected:
    std::vector<Delivered> Run(const Bytes& stream, const std::vector<size_t>& cuts, bool whole_units) {
        std::vector<Delivered> delivered;
        size_t from = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const size_t to = i < cuts.size() ? cuts[i] : stream.size();
            const Bytes buffer(stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(to));
            from = to;
            AvcuDecoder* d = harness_.decoder();
            d->input = buffer.data();
            d->input_left = static_cast<uint32_t>(buffer.size());
            d->whole_nal_units = whole_units ? 1 : 0;
            d->end_of_stream = i == cuts.size() ? 1 : 0;
            while (ExtractNalUnit(d, &nal_) == kAvcuNalReady) delivered.push_back({nal_.nal_unit_type, Payload()});
        }
        return delivered;
    }
};

TEST_F(Splits, TheSameUnitsForEverySplitPoint) {
    const Bytes stream = VariedStream();
    const std::vector<Delivered> whole = Run(stream, {}, false);
    ASSERT_EQ(whole.size(), 6u);
    EXPECT_EQ(whole[1].type, 8);
    EXPECT_EQ(whole[0].payload, (Bytes{0x64, 0, 0x1E, 0xAC, 0, 0, 0, 0, 1, 0x22}));
    EXPECT_EQ(whole[5].payload, (Bytes{0x9E, 0x11}));
    for (size_t a = 1; a < stream.size(); ++a) {
        ASSERT_EQ(Run(stream, {a}, false), whole) << "split at " << a;
        for (size_t b = a + 1; b < stream.size(); b += 3) ASSERT_EQ(Run(stream, {a, b}, false), whole) << a << ", " << b;
    }
    // Whole-unit buffers: every buffer ends where a unit ends.
    std::vector<size_t> unit_ends;
    for (const avc_test::Unit& unit : avc_test::SplitUnits(stream)) unit_ends.push_back(unit.offset + unit.size);
    unit_ends.pop_back();
    EXPECT_EQ(Run(stream, unit_ends, true), whole);
    for (size_t end : unit_ends) EXPECT_EQ(Run(stream, {end}, true), whole) << "one buffer ends at " << end;
}

}  // namespace
