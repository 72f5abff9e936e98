// Host strings: text kinds, conversions, malformed input, search and comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lorn/host.h"
#include "vesk_test/vtable_slot.h"

namespace {

using vesk_test::SlotOf;

// Holds one host string for a scope and releases it at the end. Calls that take a string pointer
// need the `string` member, since the arrow operator covers method calls alone. Copying would make
// two owners of one reference, so keep it in one place.
struct StringRef {
    StringRef() { EXPECT_EQ(lorn::CreateString(&string), LORN_OK); }
    ~StringRef() { string->Release(); }
    ILornString* operator->() const { return string; }
    ILornString* string = nullptr;
};

TEST(HostString, KeepsTextOfEachKindAndConvertsOnRequest) {
    // The four characters take 1 + 2 + 3 + 4 = 10 units in UTF-8. In UTF-16 they take 1 + 1 + 1 +
    // 2 = 5, as the clef needs a surrogate pair. The wide count of 4 expects a four-byte wchar_t.
    const char* utf8 = "A\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e";  // A, e-acute, euro, a non-BMP clef
    struct Case {
        _lornUnicodeType type;
        uint32_t length;  // code units of that kind
    } cases[] = {{kLornUTF8, 10}, {kLornUTF16, 5}, {kLornUTF32, 4}, {kLornWideChar, 4}};
    for (const Case& c : cases) {
        StringRef s;
        ASSERT_EQ(s->SetText(kLornUTF8, utf8, -1), LORN_OK);
        ASSERT_EQ(s->ConvertTo(c.type), LORN_OK);
        EXPECT_EQ(s->GetUnicodeType(), c.type);
        EXPECT_EQ(s->GetLength(), c.length);
        EXPECT_EQ(s->GetCodePointCount(), 4u);
        // The three getters must agree whatever kind the string now holds, so reading in another
        // kind needs no ConvertTo first.
        EXPECT_STREQ(s->GetUTF8Text(), utf8);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s->GetUTF16Text())), u"A\u00e9\u20ac\U0001D11E");
        EXPECT_EQ(std::wstring(s->GetWideText()), L"A\u00e9\u20ac\U0001D11E");
    }
}

TEST(HostString, SetCharactersKeepsWideInputAsTheChosenKind) {
    for (_lornUnicodeType type : {kLornUTF8, kLornUTF16, kLornUTF32, kLornWideChar}) {
        StringRef s;
        const std::wstring text = L"Clip\u00e9";
        // The length counts wide characters: "Clip" and the accented letter make 5, though the
        // UTF-8 form checked below has 6 bytes.
        ASSERT_EQ(s->SetCharacters(type, text.data(), uint32_t(text.size())), LORN_OK);
        EXPECT_EQ(s->GetUnicodeType(), type);
        EXPECT_EQ(std::wstring(s->GetWideText()), text);
        EXPECT_STREQ(s->GetUTF8Text(), "Clip\xc3\xa9");
    }
}

TEST(HostString, MalformedInputBecomesReplacementCharacters) {
    // Bytes sit in a std::string so they can be passed with a count. The first literal is split in
    // two because "b" is a hex digit and would otherwise be read as part of the \xff escape. An
    // overlong pair or an encoded surrogate yields one replacement character, not one per byte.
    struct Case {
        _lornUnicodeType type;
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {kLornUTF8, "a\xff" "b", L"a\uFFFDb"},
        {kLornUTF8, "a\xc3", L"a\uFFFD"},                 // cut short
        {kLornUTF8, "\xc0\xaf", L"\uFFFD"},              // overlong
        {kLornUTF8, "\xed\xa0\x80z", L"\uFFFDz"},         // encoded surrogate
        {kLornUTF8, "\xe2\x82z", L"\uFFFDz"},             // broken sequence resynchronises
    };
    for (const Case& c : cases) {
        StringRef s;
        ASSERT_EQ(s->SetText(c.type, c.bytes.data(), int32_t(c.bytes.size())), LORN_OK);
        EXPECT_EQ(std::wstring(s->GetWideText()), c.expected) << c.bytes;
    }
    // 0xD800 opens a surrogate pair, but "y" cannot close it. The lone unit is replaced and "y"
    // must survive. The final 0 ends the text, because the length passed is -1.
    const char16_t loneSurrogate[] = {u'x', 0xD800, u'y', 0};
    StringRef s16;
    ASSERT_EQ(s16->SetText(kLornUTF16, loneSurrogate, -1), LORN_OK);
    EXPECT_EQ(std::wstring(s16->GetWideText()), L"x\uFFFDy");
    // One past 0x10FFFF, the last Unicode code point.
    const char32_t tooLarge[] = {0x110000, U'q', 0};
    StringRef s32;
    ASSERT_EQ(s32->SetText(kLornUTF32, tooLarge, -1), LORN_OK);
    EXPECT_EQ(std::wstring(s32->GetWideText()), L"\uFFFDq");
}

TEST(HostString, ReadsWideTextFromAnyByteAddress) {
    // Text handed over as bytes need not sit at its code unit's alignment (a field inside a packed
    // record, a file buffer at an odd offset).
    const std::u16string utf16 = u"Clip\u00e9\U0001D11E";
    const std::u32string utf32 = U"Clip\u00e9\U0001D11E";
    const std::wstring expected = L"Clip\u00e9\U0001D11E";
    // The wide row reuses the UTF-32 units, which fits where wchar_t has four bytes.
    struct Case {
        _lornUnicodeType type;
        const void* units;
        size_t unitSize;
        size_t count;
    } cases[] = {{kLornUTF16, utf16.c_str(), 2, utf16.size()},
                 {kLornUTF32, utf32.c_str(), 4, utf32.size()},
                 {kLornWideChar, utf32.c_str(), 4, utf32.size()}};
    // With the buffer itself aligned, the offset alone decides the misalignment. The longest text
    // is 7 units of 4 bytes with its terminator, so 28 bytes at offset 3 end at 31, well inside
    // 64.
    alignas(8) unsigned char buffer[64];
    for (const Case& c : cases) {
        // Tries the offsets that break alignment: 1 for two-byte units, and 1, 2 and 3 for
        // four-byte units.
        for (size_t offset = 1; offset < c.unitSize; ++offset) {
            // Non-zero filler, so a read that misses the terminator does not meet a stray zero and
            // pass by luck.
            std::memset(buffer, 0xAB, sizeof(buffer));
            std::memcpy(buffer + offset, c.units, (c.count + 1) * c.unitSize);  // with the terminator
            StringRef counted;
            ASSERT_EQ(counted->SetText(c.type, buffer + offset, int32_t(c.count)), LORN_OK);
            EXPECT_EQ(std::wstring(counted->GetWideText()), expected) << c.type << " at " << offset;
            StringRef terminated;
            ASSERT_EQ(terminated->SetText(c.type, buffer + offset, -1), LORN_OK);
            ASSERT_EQ(terminated->AppendText(c.type, buffer + offset, 4), LORN_OK);  // "Clip" again
            EXPECT_EQ(std::wstring(terminated->GetWideText()), expected + L"Clip")
                << c.type << " at " << offset;
        }
    }
}

TEST(HostString, RefusesBadArguments) {
    StringRef s;
    // Kinds 0 and 5 lie just outside the accepted values.
    EXPECT_EQ(s->SetText(0, "x", -1), LORN_E_INVALIDARG);
    EXPECT_EQ(s->SetText(5, "x", -1), LORN_E_INVALIDARG);
    // -1 asks for terminated text. Other negative lengths are errors.
    EXPECT_EQ(s->SetText(kLornUTF8, "x", -2), LORN_E_INVALIDARG);
    // Null with a positive count is an error, while null with -1 further down means empty text.
    EXPECT_EQ(s->SetText(kLornUTF8, nullptr, 3), LORN_E_POINTER);
    EXPECT_EQ(s->SetCharacters(kLornUTF16, nullptr, 2), LORN_E_POINTER);
    EXPECT_EQ(s->ConvertTo(9), LORN_E_INVALIDARG);
    EXPECT_EQ(s->Assign(kLornUTF8, nullptr), LORN_E_POINTER);
    EXPECT_EQ(s->Compare(nullptr, nullptr), LORN_E_POINTER);
    EXPECT_EQ(lorn::CreateString(nullptr), LORN_E_POINTER);
    // Empty text from nothing is fine.
    EXPECT_EQ(s->SetText(kLornUTF8, nullptr, -1), LORN_OK);
    EXPECT_EQ(s->GetCodePointCount(), 0u);
    EXPECT_STREQ(s->GetUTF8Text(), "");
}

TEST(HostString, AppendAssignFindAndCompare) {
    StringRef path;
    StringRef part;
    ASSERT_EQ(path->SetText(kLornUTF8, "CONTENTS/CLIP/", -1), LORN_OK);
    // The count of 10 stops after "0001AB.XML" and leaves "junk" out.
    ASSERT_EQ(path->AppendText(kLornUTF8, "0001AB.XMLjunk", 10), LORN_OK);
    EXPECT_STREQ(path->GetUTF8Text(), "CONTENTS/CLIP/0001AB.XML");

    ASSERT_EQ(part->SetText(kLornUTF8, "CLIP", -1), LORN_OK);
    // "CONTENTS/" has 9 characters, so the match is at 9, and a search from 10 is already past it.
    // The start positions -1 and 1000 give -1 and are not clamped; clamping -1 to 0 would have
    // found 9.
    EXPECT_EQ(path->Find(part.string, 0), 9);
    EXPECT_EQ(path->Find(part.string, 10), -1);
    EXPECT_EQ(path->Find(part.string, -1), -1);
    EXPECT_EQ(path->Find(part.string, 1000), -1);

    // Positions count code units of the string's own kind.
    StringRef accented;
    ASSERT_EQ(accented->SetText(kLornUTF8, "\xc3\xa9t\xc3\xa9", -1), LORN_OK);
    StringRef t;
    ASSERT_EQ(t->SetText(kLornUTF8, "t", -1), LORN_OK);
    // The accented letter before "t" takes two UTF-8 units, giving 2. After the conversion it
    // takes one, giving 1, so positions must not be kept across ConvertTo.
    EXPECT_EQ(accented->Find(t.string, 0), 2);
    accented->ConvertTo(kLornUTF16);
    EXPECT_EQ(accented->Find(t.string, 0), 1);

    StringRef copy;
    // The copy is wide and the source is UTF-8, so the equal result below shows that the
    // comparison is by text, not by kind.
    ASSERT_EQ(copy->Assign(kLornWideChar, path.string), LORN_OK);
    EXPECT_EQ(copy->GetUnicodeType(), kLornWideChar);
    int32_t order = 99;
    ASSERT_EQ(copy->Compare(path.string, &order), LORN_OK);
    EXPECT_EQ(order, 0);
    ASSERT_EQ(copy->Compare(part.string, &order), LORN_OK);
    // After the shared "C", "O" sorts after "L". The sign alone is checked, since the size of the
    // result is not fixed.
    EXPECT_GT(order, 0);
    ASSERT_EQ(part->Compare(copy.string, &order), LORN_OK);
    EXPECT_LT(order, 0);
}

TEST(HostString, SlotFortyNineAnswersWhetherTheTextIsEmpty) {
    // These numbers pin positions in the interface's table of virtual functions. Binary callers
    // reach a method by its position, so adding or moving a declaration ahead of these would break
    // them.
    EXPECT_EQ(SlotOf(&ILornString::GetUTF8Text), 17u);
    EXPECT_EQ(SlotOf(&ILornString::IsEmpty), 49u);
    StringRef s;
    // Non-zero means empty. The test does not tie the answer to 1.
    EXPECT_NE(s->IsEmpty(), 0u) << "a new string";
    ASSERT_EQ(s->SetText(kLornUTF8, "/tmp/clip", -1), LORN_OK);
    EXPECT_EQ(s->IsEmpty(), 0u);
    ASSERT_EQ(s->SetText(kLornUTF8, " ", -1), LORN_OK);
    EXPECT_EQ(s->IsEmpty(), 0u) << "white space is text";
    ASSERT_EQ(s->Clear(), LORN_OK);
    EXPECT_NE(s->IsEmpty(), 0u) << "cleared";
    EXPECT_EQ(s->UnusedSlot30(), LORN_E_NOTIMPL);
}

}  // namespace
