// Text over a host string, and helpers that make and compare such texts.
#pragma once

#include "lorn/lorn_string.h"

class VeskString {
public:
    VeskString();                        // empty
    VeskString(const VeskString& other);  // a copy of the text in a string of its own
    VeskString(VeskString&& other) noexcept;
    explicit VeskString(const char* utf8);
    explicit VeskString(const uint16_t* utf16);
    explicit VeskString(const wchar_t* wide);
    // take 1: takes over the caller's reference; take 0: adds one of its own. Either way the
    // host string itself is wrapped, not copied.
    VeskString(ILornString* string, int take);
    // A copy of `string`'s text, as text of kind `type`.
    VeskString(_lornUnicodeType type, ILornString* string);
    ~VeskString();

    VeskString& operator=(const VeskString& other);
    VeskString& operator=(VeskString&& other) noexcept;
    VeskString& operator+=(const VeskString& other);
    bool operator==(const VeskString& other) const;
    bool operator!=(const VeskString& other) const { return !(*this == other); }
    bool operator<(const VeskString& other) const;

    int32_t ConvertTo(_lornUnicodeType type);
    // NUL-terminated text, valid until the string changes; never null.
    const char* GetUTF8String() const;
    const uint16_t* GetUTF16String() const;
    const wchar_t* GetWCHARString() const;

    // The host string, lent (may be null when an OutArg call left nothing).
    ILornString* InArg() const { return m_String; }
    // Drops the current string and receives one from a host call.
    ILornString** OutArg();

    // Appends `count` code units of the string's own kind (count -1: NUL-terminated).
    int32_t Append(const void* data, int32_t count);
    int32_t Assign(const VeskString& other);
    int32_t Assign(_lornUnicodeType type, ILornString* string);
    void Clear();
    bool IsEmpty() const;
    int32_t GetNumCharacters() const;  // code units of the string's kind
    int32_t GetCodePointCount() const;
    _lornUnicodeType GetUnicodeType() const;
    // Position (code units of the string's kind) of `text` at or after `start`, or -1.
    int32_t FindString(const VeskString& text, int32_t start) const;

    // A new, empty host string with one reference.
    static int32_t CreateString(ILornString** out);

private:
    ILornString* Ensure();
    ILornString* m_String;
};

class VeskStringUtils {
public:
    // length: code units, or -1 for NUL-terminated text.
    static VeskString CreateVeskString(const char* utf8, int32_t length);
    static VeskString CreateVeskString(const uint16_t* utf16, int32_t length);
    static VeskString CreateWCharVeskString(const wchar_t* wide, int32_t length);
    // `count` code units of `string`'s kind from `start` (clipped to the text); count -1: to the end.
    static VeskString GetSubString(const VeskString& string, int32_t start, int32_t count);
    // Non-zero on a match; caseSensitive 0 folds ASCII letters.
    static int32_t IsStartWith(const VeskString& string, const VeskString& text, int32_t caseSensitive);
    static int32_t IsEndWith(const VeskString& string, const VeskString& text, int32_t caseSensitive);
    // The file's name as shown to a person: the path's last part, without its folder, as wide text.
    static VeskString GetFileCaption(const VeskString& path);
};
