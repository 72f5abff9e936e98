// CScString against the standard library: searches and cuts against std::wstring, formatting
// against swprintf, case-blind comparison, replacement and the format cap.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "sc_string.h"

namespace {

// std::wstring's answer for a search, as CScString reports it.
int32_t Reference(size_t at) { return at == std::wstring::npos ? -1 : static_cast<int32_t>(at); }

TEST(ScString, FindAndReverseFindAgreeWithStdWstring) {
    struct Case {
        const wchar_t* text;
        const wchar_t* find;
        int32_t start;
    };
    // No row searches for an empty string at or past the end of the text, because there CScString
    // and std::wstring disagree. Those cases follow as plain literals.
    const Case cases[] = {
        {L"abc", L"", 0},   {L"abc", L"c", 3},      {L"abc", L"c", 2},     {L"abcabc", L"bc", 2},
        {L"abc", L"x", 0},  {L"a/b/c", L"/", 2},    {L"abc", L"abcd", 0},  {L"aaaa", L"aa", 1},
        {L"Clip/0001", L"/", 0}, {L"\u00e9t\u00e9", L"\u00e9", 1},
    };
    for (const Case& c : cases) {
        const CScString s(c.text);
        const std::wstring w(c.text);
        EXPECT_EQ(s.Find(c.find, c.start), Reference(w.find(c.find, c.start))) << c.text << " " << c.find;
    }
    // Starts outside the string and a null text.
    EXPECT_EQ(CScString(L"abc").Find(L"a", -1), -1);
    // std::wstring would answer 3 here and 0 for the empty text below. CScString finds nothing
    // once the start reaches the length, not even an empty string.
    EXPECT_EQ(CScString(L"abc").Find(L"", 3), -1);
    EXPECT_EQ(CScString(L"").Find(L"", 0), -1);
    EXPECT_EQ(CScString(L"abc").Find(nullptr, 0), -1);

    for (const wchar_t* text : {L"a/b/c", L"abc", L"/", L""}) {
        for (wchar_t c : {L'/', L'x', L'a'}) {
            EXPECT_EQ(CScString(text).ReverseFind(c), Reference(std::wstring(text).rfind(c))) << text << " " << int(c);
        }
    }
    EXPECT_EQ(CScString(L"a/b/c").ReverseFind(L'/'), 3);
    // The terminator counts as findable, so the answer is the length, 5. std::wstring's rfind
    // would give npos, which keeps this case out of the loop above.
    EXPECT_EQ(CScString(L"a/b/c").ReverseFind(L'\0'), 5);
}

TEST(ScString, LeftAndRightAgreeWithSubstr) {
    const std::wstring w = L"abc";
    const CScString s(w.c_str());
    for (int32_t count = -5; count <= 10; ++count) {
        // The sign is tested first because a negative count converted to size_t would be huge and
        // clamp to 3 instead of 0. So -5 gives 0, 2 gives 2 and 10 gives 3.
        const size_t n = count < 0 ? 0 : std::min<size_t>(count, w.size());
        EXPECT_EQ(std::wstring(s.Left(count)), w.substr(0, n)) << count;
        EXPECT_EQ(std::wstring(s.Right(count)), w.substr(w.size() - n)) << count;
    }
    EXPECT_TRUE(s.Left(-5).IsEmpty());
    EXPECT_EQ(std::wstring(s.Right(2)), L"bc");
    // Left and Right return new strings; the source still has all its characters.
    EXPECT_EQ(s.GetLength(), 3);
}

TEST(ScString, CompareNoCaseFoldsAsciiOnly) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int32_t expected;
    };
    // The expected values are exact results, not just signs: CompareNoCase must return -1, 0 or 1.
    // A text that is a prefix of the other sorts below it.
    const Case cases[] = {
        {L"Clip", L"CLIP", 0},
        {L"DORIDOZE", L"DORIDOZE.XML", -1},
        {L"ab", L"a", 1},
        {L"", L"", 0},
        {L"a", L"B", -1},   // folded: a < b
        {L"[", L"a", -1},   // '[' (0x5B) stays below 'a' (0x61); folding 'A'-'Z' only
        {L"\u00c9", L"\u00e9", -1},   // beyond ASCII nothing folds: compared by value
        {L"\u0416", L"\u0436", -1},
        {L"\U0001F600x", L"\U0001F600X", 0},
        {L"\U0001F600", L"\u00ff", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CScString(c.a).CompareNoCase(c.b), c.expected) << int(c.a[0]) << " vs " << int(c.b[0]);
    }
}

TEST(ScString, FormatEqualsSwprintf) {
    std::wstring long300(300, L'x');
    for (int i = 0; i < 300; i += 7) {
        // Every seventh character varies (index 7 becomes 'h', index 28 'c'), so a piece lost or
        // repeated when the text outgrows a buffer shows up in the comparison.
        long300[i] = static_cast<wchar_t>(L'a' + i % 26);
    }
    struct Case {
        const wchar_t* format;
        int number;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"%d:%ls", 42, L"clip"},
        {L"%08d-%ls", -7, L"\u00e9\U0001F600"},
        {L"%d%ls", 1, long300.c_str()},     // 301 characters: past the first buffer
        {L"%1000d|%ls", 5, L"end"},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> expected(4096);
        const int n = std::swprintf(expected.data(), expected.size(), c.format, c.number, c.text);
        // swprintf returns a negative number when its buffer is too small, and n is used as a
        // length below. The longest case needs 1004 characters.
        ASSERT_GT(n, 0);
        // Earlier text shows that Format replaces the contents rather than appending to them.
        CScString s(L"old");
        s.Format(c.format, c.number, c.text);
        EXPECT_EQ(std::wstring(s), std::wstring(expected.data(), n)) << c.format;
        EXPECT_EQ(s.GetLength(), n);
    }
    CScString s;
    s.Format(L"%ls", long300.c_str());
    EXPECT_EQ(s.GetLength(), 300);
    EXPECT_EQ(std::wstring(s), long300);
}

TEST(ScString, FormatKeepsTheOldTextPastItsCap) {
    const int cap = static_cast<int>(CScString::kFormatCap);
    CScString s(L"kept");
    // The width comes from the argument, so this makes exactly cap characters before the
    // terminator.
    s.Format(L"%*d", cap, 1);  // needs cap + 1 characters with the terminator
    EXPECT_EQ(std::wstring(s), L"kept");
    s.Format(L"%*d", cap - 1, 1);  // fits exactly
    EXPECT_EQ(s.GetLength(), cap - 1);
    // The number is right-aligned: cap - 2 spaces, then the digit in the last place.
    EXPECT_EQ(static_cast<const wchar_t*>(s)[cap - 2], L'1');
}

TEST(ScString, ReplaceEveryOccurrenceWithoutOverlap) {
    struct Case {
        const wchar_t* text;
        const wchar_t* find;
        const wchar_t* replacement;
        const wchar_t* expected;
    };
    // The search resumes after each match and never rereads inserted text: "aaa" becomes "ba", and
    // replacing "a" with "a" ends. An empty search string changes nothing.
    const Case cases[] = {
        {L"aaaa", L"aa", L"b", L"bb"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"banana", L"a", L"a", L"banana"},
        {L"banana", L"a", L"", L"bnn"},
        {L"banana", L"", L"x", L"banana"},
        {L"", L"a", L"b", L""},
        {L"a/b/c", L"/", L"\\\\", L"a\\\\b\\\\c"},
        {L"Clip", L"Clip", L"CLIP/Sub", L"CLIP/Sub"},
    };
    for (const Case& c : cases) {
        CScString s(c.text);
        // The result is 0 even where text was replaced, so it is no count of replacements.
        EXPECT_EQ(s.Replace(c.find, c.replacement), 0);
        EXPECT_EQ(std::wstring(s), c.expected) << c.text;
    }
}

TEST(ScString, CopiesAreIndependent) {
    CScString a(L"one");
    CScString b(a);
    CScString c;
    c = a;
    // The new text has the same length, so a write into a shared buffer would show in b and c.
    a.Replace(L"one", L"two");
    EXPECT_EQ(std::wstring(a), L"two");
    EXPECT_EQ(std::wstring(b), L"one");
    EXPECT_EQ(std::wstring(c), L"one");
    CScString& same = c;
    c = same;  // assignment to itself keeps the text
    EXPECT_EQ(std::wstring(c), L"one");
}

}  // namespace
