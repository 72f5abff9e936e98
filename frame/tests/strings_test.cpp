// Wide-string helpers over host strings and the UTF-16 constant holders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/lorn_strings.h"
#include "frame/utf16_constants.h"
#include "lorn/host.h"

namespace {

// Reads up to the terminating zero and needs a non-null pointer, which is why the callers check
// for null first where one could come.
std::u16string Text(const unsigned short* units) { return std::u16string(reinterpret_cast<const char16_t*>(units)); }

TEST(WideStrings, RoundTripThroughHostStrings) {
    // The last text holds a character beyond U+FFFF, which takes two units in UTF-16 and one in
    // UTF-32, so both ways of storing it are put to the test.
    const std::wstring texts[] = {L"", L"CLIPINF", L"Gr\u00f6\u00dfe \u20ac", L"A\U0001D11EB"};
    for (const std::wstring& text : texts) {
        LornPtr<ILornString> utf16 = Vesk::GetILornStringFromWString(text);
        EXPECT_EQ(utf16->GetUnicodeType(), kLornUTF16);
        EXPECT_EQ(Vesk::GetWStringFromILornString(utf16.get()), text);

        LornPtr<ILornString> utf32 = Vesk::Impl::GetILornStringFromWString(text);
        EXPECT_EQ(utf32->GetUnicodeType(), kLornUTF32);
        EXPECT_EQ(Vesk::GetWStringFromILornString(utf32.get()), text);
    }
    // A null host string reads as empty text and is no error.
    EXPECT_EQ(Vesk::GetWStringFromILornString(nullptr), L"");
}

TEST(WideStrings, Utf8ConversionGivesTheEncodedBytes) {
    EXPECT_EQ(Vesk::GetStringFromWString(L"ZUVIZADU/DORIDOZE.XML"), "ZUVIZADU/DORIDOZE.XML");
    // Two, three and four bytes for the three characters, nine in all.
    EXPECT_EQ(Vesk::GetStringFromWString(L"\u00e9\u20ac\U0001D11E"), "\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e");
}

TEST(WideStrings, AndReleaseConsumesTheCallersReference) {
    LornPtr<ILornString> string = Vesk::GetILornStringFromWString(L"PROXY");
    ILornString* extra = string.get();
    // The call below releases what it is given, so it gets a reference of its own and the holder
    // keeps the first.
    extra->AddRef();
    EXPECT_EQ(Vesk::GetWStringFromILornStringAndRelease(extra), L"PROXY");
    // Only the holder's reference is left.
    extra->AddRef();
    // The count can be seen only in what Release returns, hence the added reference: 1 left means
    // the helper gave back exactly one.
    EXPECT_EQ(extra->Release(), 1u);
}

TEST(Utf16Constants, ConvertOnFirstUse) {
    struct Case {
        CFStringRef string;
        std::u16string expected;
    } cases[] = {
        {CFSTR(""), u""},
        {CFSTR("BINLIST.XML"), u"BINLIST.XML"},
        {CFSTR("Gr\u00f6\u00dfe \U0001D11E"), u"Gr\u00f6\u00dfe \U0001D11E"},
    };
    for (const Case& c : cases) {
        CFSringRefToUTF16 constant(c.string);
        const unsigned short* first = constant;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Text(first), c.expected);
        const unsigned short* second = constant;
        EXPECT_EQ(first, second);  // converted once, same buffer afterwards
    }
}

TEST(Utf16Constants, NullStringReadsAsEmptyText) {
    CFSringRefToUTF16 constant(nullptr);
    const unsigned short* text = constant;
    ASSERT_NE(text, nullptr);
    // The pointer is valid and leads to a terminator, so users of a constant need no null check.
    EXPECT_EQ(text[0], 0);
}

TEST(Utf16Constants, LiteralHolderConvertsAtOnceAndThrowsItsTexts) {
    lornUTF16LiteralToUTF16 literal(CFSTR("VIDEO"));
    EXPECT_EQ(Text(literal), u"VIDEO");

    const char* thrown = nullptr;
    // The exception is a plain C string, so it is caught by that type; any other type would escape
    // and fail the test.
    try {
        lornUTF16LiteralToUTF16 missing(nullptr);
    } catch (const char* text) {
        thrown = text;
    }
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown,
                 "lornUTF16LiteralToUTF16::lornUTF16LiteralToUTF16(lornStringLiteralRef rhs) failed with rhs == 0!");
}

}  // namespace
