// Constant strings: length in UTF-16 code units and text in each encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "macos/cfstring.h"

namespace {

TEST(CFString, LengthCountsUtf16CodeUnits) {
    EXPECT_EQ(CFStringGetLength(CFSTR("")), 0);
    EXPECT_EQ(CFStringGetLength(CFSTR("CLIPINF")), 7);
    // U+00E9 and U+20AC take one unit each and U+1D11E a surrogate pair: 1 + 1 + 2.
    EXPECT_EQ(CFStringGetLength(CFSTR("\u00e9\u20ac\U0001D11E")), 4);  // the clef takes two units
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
}

TEST(CFString, SameLiteralIsOneConstant) {
    CFStringRef first = CFSTR("PIC");
    // Reads the fields directly, so bytes must be the length without a terminator, here 3.
    EXPECT_EQ(std::string(first->utf8, first->bytes), "PIC");
}

TEST(CFString, TextInEachEncoding) {
    CFStringRef text = CFSTR("A\u00e9\U0001D11E");
    char buffer[64];

    ASSERT_TRUE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "A\xc3\xa9\xf0\x9d\x84\x9e");

    // Nonzero filler proves that the call writes the terminator itself; leftover zeros could end
    // the string by chance.
    std::memset(buffer, 0x7f, sizeof buffer);
    ASSERT_TRUE(CFStringGetCString(text, buffer, 10, kCFStringEncodingUnicode));  // 4 units and the terminator
    const std::u16string utf16(reinterpret_cast<const char16_t*>(buffer));
    EXPECT_EQ(utf16, u"A\u00e9\U0001D11E");

    // Three code points and the terminator at 4 bytes each fill the 16 bytes exactly.
    ASSERT_TRUE(CFStringGetCString(text, buffer, 16, kCFStringEncodingUTF32));
    EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(buffer)), U"A\u00e9\U0001D11E");
}

TEST(CFString, RefusesWhatDoesNotFit) {
    char buffer[64];
    CFStringRef text = CFSTR("A\u00e9");
    EXPECT_FALSE(CFStringGetCString(text, buffer, 5, kCFStringEncodingUnicode));  // needs 6 bytes
    // The text takes 1 + 2 bytes, so it would fit but for its terminator.
    EXPECT_FALSE(CFStringGetCString(text, buffer, 3, kCFStringEncodingUTF8));     // needs 4 bytes
    // There is ample room here; the refusal comes from U+00E9, which ASCII cannot express.
    EXPECT_FALSE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(CFSTR("ok"), buffer, sizeof buffer, kCFStringEncodingASCII));
    // A value outside the four handled encodings reaches the default case.
    EXPECT_FALSE(CFStringGetCString(text, buffer, sizeof buffer, 0x12345));
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(text, nullptr, sizeof buffer, kCFStringEncodingUTF8));
    // The sign has to be tested before the conversion to size_t, where -1 would become a huge size
    // and pass.
    EXPECT_FALSE(CFStringGetCString(text, buffer, -1, kCFStringEncodingUTF8));
}

}  // namespace
