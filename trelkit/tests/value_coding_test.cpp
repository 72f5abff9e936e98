/*
 * Checks how metadata values are turned into big-endian bytes and back, together with the streams,
 * assertions, key printing and UUID creation beside that coding. Decoding goes through
 * `internalize` and encoding through `externalize`, whose last argument chooses between replacing
 * the output vector (true) and appending to it (false). Refusals are mostly compared by their full
 * assertion text, so rewording an assertion or changing which check fires first breaks these
 * tests. The UUID test swaps a process-wide source and has to put an empty one back at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "klv_test_support.h"
#include "macos/cfuuid.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/value_coding.h"
#include "vesk_test/support.h"

namespace {

using klv_test::Bytes;
using klv_test::Failure;

// Decodes into a throwaway value and returns only the failure text, which is empty when decoding
// succeeds. The type must be named by the caller, as it can't be deduced from the bytes.
template <typename T>
std::string DecodeFailure(const Bytes& bytes) {
    return Failure([&] {
        T value{};
        mxfutil::internalize(bytes, value);
    });
}

TEST(KitUtilities, AssertionCarriesItsConditionText) {
    EXPECT_NO_THROW(util::assertion_check(true, "x"));
    EXPECT_EQ(Failure([] { util::assertion_check(false, "handler is present"); }), "assertion failure: handler is present");
}

TEST(KitUtilities, ByteVectorAndArrayStreams) {
    Bytes sink = {9};
    {
        // The inner block destroys the stream before `sink` is compared, so output still buffered
        // in it has reached the vector by then. The 9 already there must survive, as the device
        // appends.
        util::byte_vector_ostream out{util::byte_vector_device(sink)};
        out << "ab";
        // The explicit count carries the zero byte through; `<<` on a character pointer would stop
        // at it.
        out.write("\0c", 2);
    }
    EXPECT_EQ(sink, (Bytes{9, 'a', 'b', 0, 'c'}));

    const char data[] = "0123456789";
    // The length 10 leaves the literal's terminating zero outside the stream.
    util::array_istream in(data, 10);
    in.seekg(4);
    char got[3] = {};
    in.read(got, 3);
    EXPECT_EQ(std::string(got, 3), "456");
}

TEST(KitUtilities, VectorStreamSeeksOnlyWithinItsBytes) {
    const Bytes bytes = {1, 2, 3, 4};
    util::vector_istream in(bytes);
    // Position 4 is one past the last byte and still a legal target, with nothing left to read
    // there. Position 5 is the first one refused.
    in.seekg(4);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.rdbuf()->in_avail(), 0);
    in.seekg(2);
    EXPECT_EQ(in.get(), 3);
    // Seeking on the buffer rather than the stream leaves the stream's fail bit alone, so the
    // `get` below can still run. After reading the 3 at offset 2 the position is 3, hence the 4.
    EXPECT_EQ(in.rdbuf()->pubseekpos(5), std::streampos(-1));
    EXPECT_EQ(in.rdbuf()->pubseekoff(-1, std::ios_base::beg), std::streampos(-1));
    EXPECT_EQ(in.get(), 4);  // the failed seeks left the position

    const Bytes none;
    util::vector_istream empty(none);
    // With no bytes even offset 0 is refused, unlike the end position of a non-empty vector.
    EXPECT_EQ(empty.rdbuf()->pubseekoff(0, std::ios_base::beg), std::streampos(-1));
    empty.get();
    EXPECT_TRUE(empty.fail());
}

// Fixed-size values: exact size decodes, one byte short and one byte over fail their checks.
TEST(ValueCoding, FixedSizesAreExact) {
    // Too few bytes fail in the read itself: `get()` for the numbers and the flag, `read()` for
    // the 16-byte keys and identifiers. Surplus bytes fail the length check instead, so the text
    // tells which side of the exact size was missed.
    const std::string get = "assertion failure: successful get()";
    const std::string read = "assertion failure: successful read()";
    const std::string length = "assertion failure: valid external length";
    EXPECT_EQ(DecodeFailure<uint16_t>(Bytes(3)), length);
    EXPECT_EQ(DecodeFailure<int16_t>(Bytes(1)), get);
    EXPECT_EQ(DecodeFailure<uint8_t>(Bytes(2)), length);
    EXPECT_EQ(DecodeFailure<int32_t>(Bytes(3)), get);
    EXPECT_EQ(DecodeFailure<MXFRational>(Bytes(7)), get);
    EXPECT_EQ(DecodeFailure<MXFRational>(Bytes(9)), length);
    EXPECT_EQ(DecodeFailure<bool>(Bytes()), get);
    EXPECT_EQ(DecodeFailure<KLVKey>(Bytes(15)), read);
    EXPECT_EQ(DecodeFailure<KLVKey>(Bytes(17)), length);
    EXPECT_EQ(DecodeFailure<MXFUID>(Bytes(15)), read);
    EXPECT_EQ(DecodeFailure<MXFUID>(Bytes(17)), length);
    EXPECT_EQ(DecodeFailure<Decimal16>(Bytes(3)), length);

    int16_t s16 = 0;
    mxfutil::internalize(Bytes{0xFF, 0xFE}, s16);
    EXPECT_EQ(s16, -2);
    int32_t s32 = 0;
    mxfutil::internalize(Bytes{0x80, 0, 0, 1}, s32);
    EXPECT_EQ(s32, INT32_MIN + 1);
    MXFRational r;
    // 0x7530 is 30000 and 0x03E9 is 1001, numerator first.
    mxfutil::internalize(Bytes{0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9}, r);
    EXPECT_EQ(r.numerator, 30000);
    EXPECT_EQ(r.denominator, 1001);
    bool flag = false;
    // True is not limited to the byte 1.
    mxfutil::internalize(Bytes{0x40}, flag);
    EXPECT_TRUE(flag);
    // Empty input is a valid text and must clear the old contents; a zero byte inside a text is
    // kept and does not end it.
    std::string text = "old";
    mxfutil::internalize(Bytes{}, text);
    EXPECT_EQ(text, "");
    mxfutil::internalize(Bytes{'a', 0, 'b'}, text);
    EXPECT_EQ(text, std::string("a\0b", 3));
}

TEST(ValueCoding, Decimal16) {
    Decimal16 d;
    // The top four bits are a signed exponent and the low twelve an unsigned mantissa. In 0xF001
    // the nibble F is -1 and the rest is 1; 0x7FFF gives 7 and 4095; the nibble 8 is the lowest
    // exponent, -8.
    mxfutil::internalize(Bytes{0xF0, 0x01}, d);
    EXPECT_EQ(d.exponent, -1);
    EXPECT_EQ(d.mantissa, 1);
    mxfutil::internalize(Bytes{0x7F, 0xFF}, d);
    EXPECT_EQ(d.exponent, 7);
    EXPECT_EQ(d.mantissa, 4095);
    mxfutil::internalize(Bytes{0x80, 0x00}, d);
    EXPECT_EQ(d.exponent, -8);
}

// A batch starts with a four-byte element count and a four-byte element size, then the elements.
// The reader must step by the stated size, which may exceed what the type needs.
TEST(ValueCoding, Batches) {
    // Element size 12: each rational from the first 8 bytes, the other 4 skipped.
    Bytes wide = {0, 0, 0, 2, 0, 0, 0, 12};
    for (int i = 1; i <= 2; ++i) {
        klv_test::Append(wide, {0, 0, 0, i, 0, 0, 0, 10 * i, 0xEE, 0xEE, 0xEE, 0xEE});
    }
    std::vector<MXFRational> rationals;
    mxfutil::internalize(wide, rationals);
    ASSERT_EQ(rationals.size(), 2u);
    EXPECT_EQ(rationals[1].numerator, 2);
    EXPECT_EQ(rationals[1].denominator, 20);

    const std::string length = "assertion failure: valid external length";
    // The eight data bytes agree with the header, 2 x 4, but an element of 4 bytes cannot hold an
    // 8-byte rational. The next case has no elements and one stray byte, which is refused as
    // surplus; the third ends after the numerator.
    EXPECT_EQ(DecodeFailure<std::vector<MXFRational>>(Bytes{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2}), length);
    EXPECT_EQ(DecodeFailure<std::vector<MXFRational>>(Bytes{0, 0, 0, 0, 0, 0, 0, 8, 7}), length);
    EXPECT_EQ(DecodeFailure<std::vector<MXFRational>>(Bytes{0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1}),
              "assertion failure: successful get()");
    // The nine data bytes hold one whole rational and one byte of a second. The caller's vector
    // keeps the element decoded before the failure, and its small capacity shows that the claimed
    // count was not used to reserve memory.
    std::vector<MXFRational> forged;
    EXPECT_ANY_THROW(mxfutil::internalize(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9}, forged));
    EXPECT_EQ(forged.size(), 1u);
    EXPECT_LE(forged.capacity(), 2u);
    // Both bytes of the value are present, but the skip over the third byte of the element would
    // pass the end, so the seek fails and not the read.
    EXPECT_EQ(DecodeFailure<std::vector<Binary16>>(Bytes{0, 0, 0, 1, 0, 0, 0, 3, 0, 0}),
              "assertion failure: successful seekg()");
    // A forged count reserves nothing big and fails on the missing bytes.
    EXPECT_EQ(DecodeFailure<std::vector<MXFRational>>(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 8}),
              "assertion failure: successful get()");

    Bytes out = {1, 2, 3};
    // An empty batch still writes its header, including the element size: 8 for a rational, 2 for
    // a `Binary16`.
    mxfutil::externalize(out, std::vector<MXFRational>{}, true);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0, 8}));
    mxfutil::externalize(out, std::vector<Binary16>{}, true);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
    // One sign bit, five exponent bits and ten mantissa bits, all set, give 0xFFFF. Exponent 15
    // alone is 15 << 10, or 0x3C00. Appending leaves the empty batch's eight bytes in front.
    Binary16 all;
    all.sign = true;
    all.exponent = 0x1F;
    all.mantissa = 0x3FF;
    Binary16 one;
    one.exponent = 15;
    mxfutil::externalize(out, std::vector<Binary16>{all, one}, false);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0xFF, 0xFF, 0x3C, 0x00}));

    // Round trips through both batch codings.
    const std::vector<MXFRational> rates = {{25, 1}, {-30000, 1001}};
    mxfutil::externalize(out, rates, true);
    std::vector<MXFRational> back;
    mxfutil::internalize(out, back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].numerator, -30000);
    Bytes halves;
    mxfutil::externalize(halves, std::vector<Binary16>{all, one}, true);
    std::vector<Binary16> halvesBack;
    mxfutil::internalize(halves, halvesBack);
    ASSERT_EQ(halvesBack.size(), 2u);
    EXPECT_TRUE(halvesBack[0].sign);
    EXPECT_EQ(halvesBack[0].mantissa, 0x3FF);
    EXPECT_EQ(halvesBack[1].exponent, 15);
}

TEST(ValueCoding, ThirtyTwoBitWriters) {
    Bytes out = {9, 9};
    mxfutil::externalize<uint32_t>(out, 0x01020304u, true);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
    // Negative values are written in two's complement, so -2 ends in 0xFE.
    mxfutil::externalize<int32_t>(out, -2, false);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE}));
}

// A null `failure` marks valid input, which must decode to `text` and encode back to the same
// bytes. For the other rows `text` is not looked at.
TEST(ValueCoding, Utf16Texts) {
    struct Case {
        Bytes bytes;
        std::wstring text;
        const char* failure;
    };
    // The pair D83D DE00 becomes one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, so
    // `wchar_t` must hold a whole code point. The failing rows are an odd byte count, a trailing
    // surrogate on its own, a leading one at the end, and a leading one followed by an ordinary
    // character.
    const Case cases[] = {
        {{0x00, 0x41, 0x00, 0x42}, L"AB", nullptr},
        {{0xD8, 0x3D, 0xDE, 0x00}, std::wstring(1, wchar_t(0x1F600)), nullptr},
        {{0x00, 0x00}, std::wstring(1, L'\0'), nullptr},
        {{}, L"", nullptr},
        {{0x00, 0x41, 0x00}, L"", "correct size of UTF-16 string"},
        {{0xDC, 0x00}, L"", "expected UTF-16 character or leading surrogate"},
        {{0xD8, 0x00}, L"", "expected UTF-16 trailing surrogate"},
        {{0xD8, 0x00, 0x00, 0x41}, L"", "expected UTF-16 trailing surrogate"},
    };
    for (const Case& c : cases) {
        std::wstring text = L"old";
        const std::string failure = Failure([&] { mxfutil::internalize(c.bytes, text); });
        if (c.failure) {
            EXPECT_EQ(failure, std::string("assertion failure: ") + c.failure);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(text, c.text);
            Bytes back;
            mxfutil::externalize(back, text, true);
            EXPECT_EQ(back, c.bytes);
        }
    }
    // The writer is looser than the reader: it writes the lone surrogate 0xDC00 as it stands,
    // though the reader refuses those bytes. What it does refuse is a value above 0x10FFFF, of
    // which 0x110000 is the first.
    Bytes out = {7};
    mxfutil::externalize(out, std::wstring{wchar_t(0xE9), wchar_t(0xDC00)}, false);
    EXPECT_EQ(out, (Bytes{7, 0x00, 0xE9, 0xDC, 0x00}));
    EXPECT_EQ(Failure([&] { mxfutil::externalize(out, std::wstring(1, wchar_t(0x110000)), true); }),
              "assertion failure: expected legal UTF-32 code point");
}

// The writer agrees with iconv on valid text, supplementary planes included; the reader takes
// iconv's bytes back.
TEST(ValueCoding, Utf16MatchesIconv) {
    VESK_REQUIRE_TOOL("iconv");
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF0\x90\x8D\x88 z\xE4\xB8\xAD";
    // The same text as `utf8`, one element per code point; change both together.
    const std::wstring text = {L'C', L'a', L'f', wchar_t(0xE9), L' ', wchar_t(0x20AC), L' ', wchar_t(0x1F600),
                               L' ', wchar_t(0x10348), L' ', L'z', wchar_t(0x4E2D)};
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/in.txt", Bytes(utf8.begin(), utf8.end()));
    // Naming UTF-16BE fixes the byte order and keeps iconv from adding a byte order mark, which
    // the writer does not produce.
    const auto run = vesk_test::Run("iconv -f UTF-8 -t UTF-16BE " + vesk_test::ShellQuote(dir + "/in.txt") + " > " +
                                    vesk_test::ShellQuote(dir + "/out.bin"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Bytes expected = vesk_test::ReadFileBytes(dir + "/out.bin");
    Bytes coded;
    mxfutil::externalize(coded, text, true);
    EXPECT_EQ(coded, expected);
    std::wstring back;
    mxfutil::internalize(expected, back);
    EXPECT_EQ(back, text);
}

TEST(KeyPrinting, DottedUpperCaseAndStreamStateKept) {
    const KLVKey key = {{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0xAB}};
    std::ostringstream out;
    // A key is printed in hexadecimal with zero padding, so the 10 after it shows whether those
    // settings leaked: a base left at hexadecimal would print A, and a lost fill would replace the
    // star.
    out << std::setfill('*') << std::dec;
    out << key << ' ' << std::setw(3) << 10;
    EXPECT_EQ(out.str(), "06.0E.2B.34.01.01.01.01.01.01.15.02.00.00.00.AB *10");
}

TEST(Uuids, NewOnesAreDistinctVersion4AndFailureHasItsText) {
    std::set<MXFUID> seen;
    for (int i = 0; i < 200; ++i) {
        const MXFUID uuid = util::create_uuid();
        // The high half of byte 6 holds the version, and the top two bits of byte 8 must be 10,
        // the standard variant.
        EXPECT_EQ(uuid[6] >> 4, 4);
        EXPECT_EQ(uuid[8] & 0xC0, 0x80);
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);

    // This source sets no version or variant bits, so getting 0 to 15 back shows that
    // `create_uuid` passes the source's bytes on in order and unaltered.
    macos::SetUUIDSourceForTesting([](uint8_t bytes[16]) {
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
        return true;
    });
    MXFUID fixed;
    util::create_uuid(fixed);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fixed[i], i);
    // A source returning false stands for a failed creation, which must raise the assertion and
    // not yield an identifier.
    macos::SetUUIDSourceForTesting([](uint8_t*) { return false; });
    EXPECT_EQ(Failure([] { util::create_uuid(); }), "assertion failure: CFUUIDCreate() succeeded");
    // The source outlives this test, so the failing one must not stay in place for tests that run
    // later in the process.
    macos::SetUUIDSourceForTesting({});
}

}  // namespace
