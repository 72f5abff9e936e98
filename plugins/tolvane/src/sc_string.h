// CScString: the bundle's wide string (4-byte wchar_t). The text never holds a NUL of its own;
// operations stop at the first NUL of what they are given.
#pragma once

#include <cstdint>
#include <string>

class CScString {
public:
    CScString() = default;
    CScString(const CScString& other) = default;
    CScString(const wchar_t* text);  // NUL-terminated; implicit, as the callers pass literals
    ~CScString() = default;
    CScString& operator=(const CScString& other) = default;

    // Valid until the string changes.
    operator const wchar_t*() const { return m_Text.c_str(); }
    int32_t GetLength() const { return static_cast<int32_t>(m_Text.size()); }
    bool IsEmpty() const { return m_Text.empty(); }

    // -1, 0 or 1 after folding ASCII letters; a proper prefix compares as smaller.
    int32_t CompareNoCase(const wchar_t* text) const;
    // First occurrence of `text` at or after `start`; -1 for a null text or a start outside the string.
    int32_t Find(const wchar_t* text, int32_t start) const;
    // Last occurrence of `character` (the NUL answers the length), or -1.
    int32_t ReverseFind(wchar_t character) const;
    // The first / last `count` characters; a negative count gives an empty string.
    CScString Left(int32_t count) const;
    CScString Right(int32_t count) const;
    // Replaces the text with the formatted result; keeps the old text when the result needs more
    // than kFormatCap characters (terminator included) or no buffer can be had.
    void Format(const wchar_t* format, ...);
    // Replaces every occurrence of `find`, left to right without overlaps; always 0.
    int32_t Replace(const wchar_t* find, const wchar_t* replacement);

    static constexpr size_t kFormatCap = size_t(1) << 20;

private:
    std::wstring m_Text;
};
