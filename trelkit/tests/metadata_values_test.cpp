// Header-metadata property values: every type both ways, with the failures of damaged values, the
// kit's clock and new UMIDs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "klv_test_support.h"
#include "macos/cfuuid.h"
#include "trelkit/metadata/value_coding.h"
#include "vesk_test/support.h"

namespace {

using klv_test::Bytes;
using klv_test::Failure;

// Full failure texts, compared exactly so that a test shows which check stopped the decoding. Too
// many bytes or too small an element size end in kLength, too few in kGet or kRead depending on
// how the value is read, and kSize belongs to UMIDs.
const std::string kLength = "assertion failure: valid external length";
const std::string kGet = "assertion failure: successful get()";
const std::string kRead = "assertion failure: successful read()";
const std::string kSize = "assertion failure: valid size";

// Decodes inside the callable handed to Failure and returns the text it reports. T appears only in
// the body, so callers must name it.
template <typename T>
std::string DecodeFailure(const Bytes& bytes) {
    return Failure([&] {
        T value{};
        mxfutil::internalize(bytes, value);
    });
}

// Does not catch anything: a decoding failure leaves this function and fails the calling test.
template <typename T>
T Decoded(const Bytes& bytes) {
    T value{};
    mxfutil::internalize(bytes, value);
    return value;
}

template <typename T>
Bytes Encoded(const T& value) {
    Bytes out = {0xEE};  // replaced: the coders empty the vector first when asked to
    mxfutil::externalize(out, value, true);
    return out;
}

// The eight bytes that open a batch: count, then element size, both big-endian. The false argument
// appends, so Header(2, 16) is 00 00 00 02 00 00 00 10.
Bytes Header(uint32_t count, uint32_t size) {
    Bytes out;
    mxfutil::externalize<uint32_t>(out, count, false);
    mxfutil::externalize<uint32_t>(out, size, false);
    return out;
}

// Gives each position its own value, so a shifted or swapped read shows up: Counting(0x10, 16)
// runs from 10 to 1F. Values wrap after FF.
Bytes Counting(int first, size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(first + i);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Freezes the UUID source at 16 bytes counting up from `first` while alive.
struct FrozenUUIDs {
    // Every request gets the same 16 bytes, so two UIDs made while this is alive are equal.
    explicit FrozenUUIDs(int first) {
        macos::SetUUIDSourceForTesting([first](uint8_t bytes[16]) {
            for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(first + i);
            return true;
        });
    }
    // An empty function puts the normal source back. Without this, later tests would keep getting
    // identical UIDs.
    ~FrozenUUIDs() { macos::SetUUIDSourceForTesting({}); }
};

TEST(MetadataValues, NumbersUseEveryByteOfTheirValue) {
    // Five bytes leave one over after the number has been read, while three run out during the
    // read, hence two different failures.
    EXPECT_EQ(DecodeFailure<uint32_t>(Bytes(5)), kLength);
    EXPECT_EQ(DecodeFailure<uint32_t>(Bytes(3)), kGet);
    EXPECT_EQ(Decoded<uint32_t>({0x80, 0, 0, 1}), 0x80000001u);
    EXPECT_EQ(Decoded<signed char>({0xFF}), -1);
    EXPECT_EQ(DecodeFailure<signed char>({}), kGet);
    EXPECT_EQ(DecodeFailure<signed char>({1, 2}), kLength);
    EXPECT_EQ(Decoded<int>({0xFF, 0xFF, 0xFF, 0xFE}), -2);
    // A byte of 2 must count as true, so the decoder may not compare with 1.
    EXPECT_TRUE(Decoded<bool>({0x02}));
    EXPECT_FALSE(Decoded<bool>({0x00}));

    EXPECT_EQ(Decoded<long long>({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), -2);
    EXPECT_EQ(Decoded<long long>({1, 2, 3, 4, 5, 6, 7, 8}), 0x0102030405060708LL);
    EXPECT_EQ(DecodeFailure<long long>(Bytes(7)), kGet);
    EXPECT_EQ(DecodeFailure<long long>(Bytes(9)), kLength);
    // Two's complement: subtracting one from the magnitude gives 01 02 03 04 05 06 07 08, and
    // inverting each byte gives FE down to F7.
    EXPECT_EQ(Encoded<long long>(-0x0102030405060709LL), (Bytes{0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7}));

    const MXFRational rate = Decoded<MXFRational>({0, 0, 0, 0x19, 0, 0, 0, 1});
    EXPECT_EQ(rate.numerator, 25);
    EXPECT_EQ(rate.denominator, 1);
    Bytes ntsc;
    // True starts the vector afresh and false appends, so the two numbers end up side by side:
    // 30000 is 0x7530 and 1001 is 0x03E9.
    mxfutil::externalize<int32_t>(ntsc, 30000, true);
    mxfutil::externalize<int32_t>(ntsc, 1001, false);
    EXPECT_EQ(ntsc, (Bytes{0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0x03, 0xE9}));
}

TEST(MetadataValues, ProductVersionTimestampAndLayout) {
    const MXFProductVersion version{1, 2, 3, 4, 5};
    const Bytes coded = Encoded(version);
    EXPECT_EQ(coded, (Bytes{0, 1, 0, 2, 0, 3, 0, 4, 0, 5}));
    EXPECT_EQ(Decoded<MXFProductVersion>(coded), version);
    EXPECT_EQ(DecodeFailure<MXFProductVersion>(Bytes(9)), kGet);
    EXPECT_EQ(DecodeFailure<MXFProductVersion>(Bytes(11)), kLength);

    // The year takes two bytes, 2026 being 07 EA, and the other six fields one each, which makes
    // eight.
    const MXFTimestamp stamp(2026, 12, 14, 21, 30, 15, 249);
    const Bytes stampBytes = Encoded(stamp);
    EXPECT_EQ(stampBytes, (Bytes{0x07, 0xEA, 12, 14, 21, 30, 15, 249}));
    EXPECT_EQ(Decoded<MXFTimestamp>(stampBytes), stamp);
    // Tries each shorter length from 0 to 7, so a cut within any field has to be noticed.
    for (size_t n = 0; n < 8; ++n) EXPECT_EQ(DecodeFailure<MXFTimestamp>(Bytes(n)), kGet) << n;
    EXPECT_EQ(DecodeFailure<MXFTimestamp>(Bytes(9)), kLength);

    Bytes layoutBytes = {0x52, 0x08, 0x47, 0x08, 0x42, 0x08};
    // Pads the three code and depth pairs with zeros to the fixed 16 bytes, so the fourth
    // component reads as code 0.
    layoutBytes.resize(16);
    const RGBALayout layout = Decoded<RGBALayout>(layoutBytes);
    EXPECT_EQ(layout.components[0].code, 'R');
    EXPECT_EQ(layout.components[2].depth, 8);
    EXPECT_EQ(layout.components[3].code, 0);
    EXPECT_EQ(DecodeFailure<RGBALayout>(Bytes(15)), kGet);
    EXPECT_EQ(DecodeFailure<RGBALayout>(Bytes(17)), kLength);
}

TEST(MetadataValues, Utf16StringsWithSurrogates) {
    // A character above FFFF needs a surrogate pair: 1F600 less 10000 is F600, its upper ten bits
    // 3D give D83D and its lower ten bits 200 give DE00.
    const std::wstring text = {L'A', static_cast<wchar_t>(0x1F600)};
    EXPECT_EQ(Encoded(text), (Bytes{0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}));
    EXPECT_EQ(Decoded<std::wstring>({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}), text);
    // Three bytes cannot be split into whole 16-bit units.
    EXPECT_EQ(DecodeFailure<std::wstring>(Bytes(3)), "assertion failure: correct size of UTF-16 string");
}

TEST(MetadataValues, UmidsAreBasicOrExtended) {
    // Lengths of 33, 0 and 63 are all refused on size: only 32 and 64 are valid, and nothing is
    // cut or padded to fit.
    EXPECT_EQ(DecodeFailure<UMID>(Bytes(33)), kSize);
    EXPECT_EQ(DecodeFailure<UMID>({}), kSize);
    EXPECT_EQ(DecodeFailure<UMID>(Bytes(63)), kSize);
    const Bytes extended = Counting(1, 64);
    const UMID read64 = Decoded<UMID>(extended);
    EXPECT_TRUE(read64.extended);
    EXPECT_EQ(read64.size(), 64u);
    EXPECT_EQ(Bytes(read64.bytes, read64.bytes + read64.size()), extended);
    const UMID read32 = Decoded<UMID>(Counting(9, 32));
    EXPECT_FALSE(read32.extended);
    EXPECT_EQ(Bytes(read32.bytes, read32.bytes + read32.size()), Counting(9, 32));
    // The first 32 bytes of both agree, so the comparison must also take the extended form into
    // account.
    EXPECT_FALSE(read32 == Decoded<UMID>(Counting(9, 64)));
}

TEST(MetadataValues, BatchesTakeTheirElementSizeFromTheHeader) {
    // Element size 20: four bytes skipped after each UID.
    const Bytes wide = Cat({Header(2, 20), Counting(0x10, 16), Bytes(4, 0xAA), Counting(0x40, 16), Bytes(4, 0xBB)});
    // Eight bytes of header and two elements of 20.
    ASSERT_EQ(wide.size(), 48u);
    const std::vector<MXFUID> uids = Decoded<std::vector<MXFUID>>(wide);
    ASSERT_EQ(uids.size(), 2u);
    EXPECT_EQ(Bytes(uids[0].bytes, uids[0].bytes + 16), Counting(0x10, 16));
    EXPECT_EQ(Bytes(uids[1].bytes, uids[1].bytes + 16), Counting(0x40, 16));

    struct Case {
        const char* name;
        Bytes bytes;
        std::string failure;
    };
    // Where the bytes run out decides the failure. An element size of 8 cannot hold a 16-byte UID,
    // a count of 1 over two UIDs leaves 16 bytes unread, and 18 bytes with element size 20 cover
    // the UID but only two of the four bytes to skip. The count of 2^31-1 must end in a failed
    // read; reserving room for it first would ask for about 34 GB.
    const Case cases[] = {
        {"element size 8", Cat({Header(1, 8), Counting(0, 16)}), kLength},
        {"count 3 over two", Cat({Header(3, 16), Counting(0, 32)}), kRead},
        {"count 1 over two", Cat({Header(1, 16), Counting(0, 32)}), kLength},
        {"short header", Bytes(7), kGet},
        {"2^31-1 in 8 bytes", Header(0x7FFFFFFF, 16), kRead},
        {"cut skip", Cat({Header(1, 20), Counting(0, 18)}), "assertion failure: successful seekg()"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeFailure<std::vector<MXFUID>>(c.bytes), c.failure) << c.name;
    // A count of zero with a valid element size is an empty list, not an error.
    EXPECT_TRUE(Decoded<std::vector<MXFUID>>({0, 0, 0, 0, 0, 0, 0, 0x10}).empty());

    const std::vector<KLVKey> keys = {klv_test::Key({1}), klv_test::Key({2, 3})};
    const Bytes keyBytes = Encoded(keys);
    EXPECT_EQ(keyBytes.size(), 40u);
    EXPECT_EQ(Bytes(keyBytes.begin(), keyBytes.begin() + 8), Header(2, 16));
    const std::vector<KLVKey> keysBack = Decoded<std::vector<KLVKey>>(keyBytes);
    ASSERT_EQ(keysBack.size(), 2u);
    EXPECT_TRUE(keysBack[1].identical(keys[1]));

    EXPECT_EQ(Decoded<std::vector<unsigned int>>(Cat({Header(2, 4), {0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}})),
              (std::vector<unsigned int>{7, 0xFFFFFFFF}));
    // Elements of six bytes: four are read as the number and two are skipped.
    EXPECT_EQ(Decoded<std::vector<int>>(Cat({Header(2, 6), {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0, 21, 0, 0}})),
              (std::vector<int>{-2, 21}));
    // Four bytes do follow, but the stated element size of 3 is too small for an int and decides
    // the result.
    EXPECT_EQ(DecodeFailure<std::vector<int>>(Cat({Header(1, 3), {0, 0, 0, 1}})), kLength);
    // The same huge count as in the table above, but plain numbers end in kGet where UIDs end in
    // kRead.
    EXPECT_EQ(DecodeFailure<std::vector<unsigned int>>(Cat({Header(0x7FFFFFFF, 4)})), kGet);

    // Bytes: the first of each element, the rest skipped.
    EXPECT_EQ(Decoded<std::vector<unsigned char>>(Cat({Header(3, 2), {1, 9, 2, 9, 3, 9}})), (Bytes{1, 2, 3}));
    // An element size of 0 leaves no room for even one byte, so it is refused although a byte
    // follows.
    EXPECT_EQ(DecodeFailure<std::vector<unsigned char>>(Cat({Header(1, 0), {1}})), kLength);
    EXPECT_EQ(DecodeFailure<std::vector<unsigned char>>(Cat({Header(2, 1), {1}})), kGet);
    const Bytes palette = {0, 0x80, 0xFF};
    EXPECT_EQ(Encoded(palette), Cat({Header(3, 1), palette}));
    EXPECT_EQ(Decoded<std::vector<unsigned char>>(Encoded(palette)), palette);
    const std::vector<MXFUID> noUids;
    // An empty batch still states its element size: 00 00 00 00 00 00 00 10.
    EXPECT_EQ(Encoded(noUids), Header(0, 16));
    EXPECT_EQ(Decoded<std::vector<MXFUID>>(Encoded(uids)).size(), 2u);
}

TEST(MetadataValues, DefaultsComeFromTheUuidSourceAndTheClock) {
    {
        // Must outlive the default-constructed values in this block, since their constructors draw
        // on the UUID source.
        FrozenUUIDs frozen(0x40);
        const MXFUID uid;
        EXPECT_EQ(Bytes(uid.bytes, uid.bytes + 16), Counting(0x40, 16));
        const UMID basic;
        const Bytes expected = Cat({{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x23, 0x13,
                                     0x00, 0x00, 0x00},
                                    Counting(0x40, 16)});
        EXPECT_FALSE(basic.extended);
        EXPECT_EQ(Bytes(basic.bytes, basic.bytes + basic.size()), expected);
        // Starts out basic, so the flag has to be set before makeUMID runs: byte 12 then becomes
        // 33 instead of 13. The second argument goes to byte 10, and bytes 16 to 31 again come
        // from the frozen source.
        UMID extended;
        extended.extended = true;
        makeUMID(extended, 0x0D);
        EXPECT_EQ(extended.bytes[10], 0x0D);
        EXPECT_EQ(extended.bytes[12], 0x33);
        EXPECT_EQ(Bytes(extended.bytes + 16, extended.bytes + 32), Counting(0x40, 16));
    }
    // Stands outside the block on purpose: with the source still frozen the two would be equal.
    EXPECT_NE(MXFUID(), MXFUID());

    // The kit's clock against the system's own calendar, for a time just before a full second.
    const long long epochSeconds = 1797283815;  // a Monday in December 2026
    // Stops the clock 999 ms into the second, so rounding up would show as 16 seconds instead of
    // 15.
    util::SetUTCClockForTesting([epochSeconds] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(epochSeconds * 1000 + 999));
    });
    const MXFTimestamp now;
    // Reset before the assertions below, because a failed ASSERT returns from the test at once and
    // would leave the clock fixed for later ones.
    util::SetUTCClockForTesting({});
    // An independent calendar to compare with. The @ form for seconds since 1970 is GNU date
    // syntax; here it yields 2026 12 14 21 30 15.
    const vesk_test::CommandResult date =
        vesk_test::Run("date -u -d @" + std::to_string(epochSeconds) + " '+%Y %m %d %H %M %S'");
    ASSERT_EQ(date.exitCode, 0) << date.output;
    int y, mo, d, h, mi, s;
    // %d reads zero-padded fields as decimal. All six must be read, or the variables used below
    // would be uninitialised.
    ASSERT_EQ(std::sscanf(date.output.c_str(), "%d %d %d %d %d %d", &y, &mo, &d, &h, &mi, &s), 6);
    EXPECT_EQ(now, MXFTimestamp(y, mo, d, h, mi, s, 0));  // the fraction is dropped

    // Uses the real clock again, so only a lower bound for the year can be checked.
    const MXFTimestamp real;
    EXPECT_GE(real.year, 2024);
}

}  // namespace
