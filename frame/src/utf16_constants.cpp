/*
 * Turns CoreFoundation strings into null-terminated UTF-16 buffers. Two wrappers share ToUTF16 and
 * own the buffer it allocates, so a converted pointer is good only while its wrapper lives.
 * CFSringRefToUTF16 converts on first use and falls back to empty text, while
 * lornUTF16LiteralToUTF16 converts in its constructor and throws on failure.
 */
#include "frame/utf16_constants.h"

#include <new>

namespace {

const unsigned short kEmpty[1] = {0};

// A UTF-16 buffer of 2L + 2 bytes holding the text and its terminator, or null.
unsigned short* ToUTF16(CFStringRef string, size_t* bytes) {
    const CFIndex length = CFStringGetLength(string);
    if (string == nullptr || length < 0) {
        return nullptr;
    }
    // Two bytes for each UTF-16 unit and two for the terminator: a length of 5 gives 12 bytes, or
    // 6 array elements.
    const size_t size = 2 * size_t(length) + 2;
    unsigned short* buffer = new (std::nothrow) unsigned short[size_t(length) + 1];
    if (buffer == nullptr) {
        return nullptr;
    }
    if (!CFStringGetCString(string, reinterpret_cast<char*>(buffer), CFIndex(size), kCFStringEncodingUnicode)) {
        delete[] buffer;
        return nullptr;
    }
    if (buffer[length] != 0) {
        buffer[length] = 0;
    }
    *bytes = size;
    return buffer;
}

}  // namespace

CFSringRefToUTF16::CFSringRefToUTF16(CFStringRef string) noexcept : m_String(string) {}

CFSringRefToUTF16::~CFSringRefToUTF16() { delete[] m_UTF16; }

void CFSringRefToUTF16::Convert() noexcept {
    size_t size = 0;
    m_UTF16 = ToUTF16(m_String, &size);
    m_Size = m_UTF16 != nullptr ? size : 0;
    mConvertToUTF16Succeeded = m_UTF16 != nullptr;
}

void CFSringRefToUTF16::CreateUTF16FromCFStringRef() {
    // Several threads may ask at once and still cause a single conversion. A failed one is not
    // tried again, because Convert returns normally and the flag counts as done.
    std::call_once(m_Once, [this] { Convert(); });
}

CFSringRefToUTF16::operator unsigned short const*() {
    CreateUTF16FromCFStringRef();
    // A constant that cannot be converted reads as empty text rather than stopping the process.
    return mConvertToUTF16Succeeded ? m_UTF16 : kEmpty;
}

lornUTF16LiteralToUTF16::lornUTF16LiteralToUTF16(lornStringLiteralRef rhs) : mStrngRef(rhs) {
    // What is thrown is a string literal, so a handler has to catch const char*.
    if (rhs == nullptr) {
        throw "lornUTF16LiteralToUTF16::lornUTF16LiteralToUTF16(lornStringLiteralRef rhs) failed with rhs == 0!";
    }
    ConvertStringRefToUTF16();
}

lornUTF16LiteralToUTF16::~lornUTF16LiteralToUTF16() { delete[] mUTF16; }

void lornUTF16LiteralToUTF16::ConvertStringRefToUTF16() {
    // A repeated call keeps the existing buffer, so pointers already handed out stay good.
    if (mUTF16 != nullptr) {
        return;
    }
    if (mStrngRef == nullptr) {
        throw "lornUTF16LiteralToUTF16::ConvertStringRefToUTF16 failed with mStrngRef == 0!";
    }
    size_t size = 0;
    mUTF16 = ToUTF16(mStrngRef, &size);
    if (mUTF16 == nullptr) {
        throw "lornUTF16LiteralToUTF16::ConvertStringRefToUTF16 failed because CFStringGetCString return FALSE!";
    }
}

lornUTF16LiteralToUTF16::operator unsigned short const*() const {
    if (mUTF16 == nullptr) {
        throw "lornUTF16LiteralToUTF16: mUTF16 was NULL!";
    }
    return mUTF16;
}
