// Framework string constants as NUL-terminated UTF-16 text.
#pragma once

#include <cstddef>
#include <mutex>

#include "macos/cfstring.h"

typedef CFStringRef lornStringLiteralRef;

// Converts on first use, once, whichever thread comes first; never-used constants allocate nothing.
class CFSringRefToUTF16 {
public:
    explicit CFSringRefToUTF16(CFStringRef string) noexcept;
    ~CFSringRefToUTF16();
    CFSringRefToUTF16(const CFSringRefToUTF16&) = delete;
    CFSringRefToUTF16& operator=(const CFSringRefToUTF16&) = delete;

    // The buffer this constant owns; callers copy the text and do not keep the pointer.
    operator unsigned short const*();
    void CreateUTF16FromCFStringRef();

private:
    void Convert() noexcept;

    CFStringRef m_String;
    size_t m_Size = 0;                  // bytes of the buffer, 0 until converted
    unsigned short* m_UTF16 = nullptr;  // null until converted
    bool mConvertToUTF16Succeeded = false;
    std::once_flag m_Once;
};

// Converts at construction; failures are thrown as pointers to constant texts.
class lornUTF16LiteralToUTF16 {
public:
    explicit lornUTF16LiteralToUTF16(lornStringLiteralRef rhs);
    ~lornUTF16LiteralToUTF16();
    lornUTF16LiteralToUTF16(const lornUTF16LiteralToUTF16&) = delete;
    lornUTF16LiteralToUTF16& operator=(const lornUTF16LiteralToUTF16&) = delete;

    void ConvertStringRefToUTF16();
    operator unsigned short const*() const;

private:
    lornStringLiteralRef mStrngRef;
    unsigned short* mUTF16 = nullptr;
};
