// Constant strings in the manner of CoreFoundation: CFSTR("...") literals, their length in UTF-16
// code units, and their text in a chosen encoding.
#pragma once

#include <cstddef>
#include <cstdint>

typedef long CFIndex;
typedef unsigned char Boolean;
typedef uint32_t CFStringEncoding;

inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingUnicode = 0x0100;  // UTF-16, processor byte order
inline constexpr CFStringEncoding kCFStringEncodingUTF16 = 0x0100;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFStringEncoding kCFStringEncodingUTF32 = 0x0c000100;

// A constant string: UTF-8 text compiled into the image.
struct CFStringConstant {
    const char* utf8;
    size_t bytes;
};
typedef const CFStringConstant* CFStringRef;

// One constant object per literal, made without running code.
#define CFSTR(text)                                                              \
    ([]() noexcept -> CFStringRef {                                              \
        static constexpr CFStringConstant kConstant{"" text, sizeof(text) - 1}; \
        return &kConstant;                                                       \
    }())

// Length in UTF-16 code units; 0 for a null string.
CFIndex CFStringGetLength(CFStringRef string);

// Writes the text and a terminator (one code unit of the encoding) into the buffer. False when the
// string or buffer is null, the encoding is not supported, the text cannot be expressed in it,
// or buffer and terminator do not fit into bufferSize bytes.
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
