// UTF-8 / UTF-16 conversion against iconv: equal output on valid text, and the invalid forms
// iconv refuses are refused here too.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "mxf_test_util.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

using namespace mxf_test;

namespace {

const char* const kValidTexts[] = {
    "abc",
    "",
    "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln",                          // Latin-1 range
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",                // Cyrillic
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88",  // CJK, kana
    "\xF0\x9F\x98\x80 emoji \xF0\x9F\x8E\xAC!",                        // surrogate pairs
    "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",  // form boundaries
    "\xE2\x80\x8Bzero\xE2\x80\x8Bwidth \xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
};

// iconv's conversion of `bytes` from one encoding to another; empty on failure.
bool Iconv(const std::string& from, const std::string& to, const Bytes& bytes, Bytes& out) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string in = dir + "/in.bin";
    const std::string result = dir + "/out.bin";
    vesk_test::WriteFileBytes(in, bytes);
    const auto run = vesk_test::Run("iconv -f " + from + " -t " + to + " " + vesk_test::ShellQuote(in) + " > " +
                                    vesk_test::ShellQuote(result));
    if (run.exitCode != 0) return false;
    out = vesk_test::ReadFileBytes(result);
    return true;
}

Bytes AsBytes(const std::vector<unsigned short>& units) {
    Bytes b;
    for (unsigned short u : units) {
        b.push_back(static_cast<uint8_t>(u));  // little-endian, the machine's order here
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}

TEST(TextConversion, EqualsIconvOnValidText) {
    VESK_REQUIRE_TOOL("iconv");
    ASSERT_EQ(std::endian::native, std::endian::little);
    for (const char* text : kValidTexts) {
        SCOPED_TRACE(text);
        const std::string s(text);
        Bytes reference;
        ASSERT_TRUE(Iconv("UTF-8", "UTF-16LE", Bytes(s.begin(), s.end()), reference));

        const unsigned int counted = UTF8ToUTF16(text, nullptr);
        ASSERT_EQ(counted, reference.size());
        std::vector<unsigned short> units(counted / 2 + 1, 0xAAAA);
        ASSERT_EQ(UTF8ToUTF16(text, units.data()), counted);
        EXPECT_EQ(units.back(), 0xAAAA);  // no terminator written
        units.back() = 0;
        EXPECT_EQ(AsBytes(std::vector<unsigned short>(units.begin(), units.end() - 1)), reference);

        // And back: UTF-16 to UTF-8 gives the original bytes, as iconv does.
        Bytes backReference;
        ASSERT_TRUE(Iconv("UTF-16LE", "UTF-8", reference, backReference));
        const unsigned int bytes = UTF16ToUTF8(units.data(), nullptr);
        ASSERT_EQ(bytes, backReference.size());
        std::string back(bytes, '\0');
        ASSERT_EQ(UTF16ToUTF8(units.data(), back.data()), bytes);
        EXPECT_EQ(back, s);
    }
}

TEST(TextConversion, RefusesWhatIconvRefuses) {
    VESK_REQUIRE_TOOL("iconv");
    const char* const invalid[] = {
        "\xC0\xAF",          // overlong '/'
        "\xC1\xBF",          // overlong
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xF0\x80\x80\xAF",  // overlong four-byte form
        "\xED\xA0\x80",      // encoded high surrogate
        "\xED\xBF\xBF",      // encoded low surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "a\x80z",            // stray continuation byte
        "\xE6\x97",          // cut at the end
        "\xE6\x97z",         // missing continuation byte
    };
    for (const char* text : invalid) {
        SCOPED_TRACE(ToHex(reinterpret_cast<const uint8_t*>(text), std::string(text).size()));
        EXPECT_EQ(UTF8ToUTF16(text, nullptr), 0xFFFFFFFFu);
        Bytes ignored;
        const std::string s(text);
        EXPECT_FALSE(Iconv("UTF-8", "UTF-16LE", Bytes(s.begin(), s.end()), ignored));
    }
    EXPECT_EQ(UTF8ToUTF16(nullptr, nullptr), 0xFFFFFFFFu);

    const std::vector<std::vector<unsigned short>> invalid16 = {
        {0xDC00, 0},          // low surrogate alone
        {0x0041, 0xD83D, 0},  // high surrogate at the end
        {0xD83D, 0x0041, 0},  // high surrogate followed by a plain unit
        {0xD83D, 0xD83D, 0xDE00, 0},
    };
    for (const auto& units : invalid16) {
        EXPECT_EQ(UTF16ToUTF8(units.data(), nullptr), 0xFFFFFFFFu);
        Bytes ignored;
        EXPECT_FALSE(Iconv("UTF-16LE", "UTF-8", AsBytes(std::vector<unsigned short>(units.begin(), units.end() - 1)),
                           ignored));
    }
    EXPECT_EQ(UTF16ToUTF8(nullptr, nullptr), 0xFFFFFFFFu);
}

TEST(TextConversion, KnownSizes) {
    EXPECT_EQ(UTF8ToUTF16("abc", nullptr), 6u);
    EXPECT_EQ(UTF8ToUTF16("\xF0\x9F\x98\x80", nullptr), 4u);
    const unsigned short pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(UTF16ToUTF8(pair, nullptr), 4u);
    const unsigned short mixed[] = {0x41, 0x3B1, 0x65E5, 0};
    EXPECT_EQ(UTF16ToUTF8(mixed, nullptr), 6u);
}

}  // namespace
