// Basic types of the host's component framework: identifiers, result codes and text and log kinds.
#pragma once

#include <cstdint>

// A 16-byte identifier of interfaces, classes, components, plug-ins, value types and attributes:
// a 32-bit number, two 16-bit numbers (all three in the processor's byte order) and 8 bytes.
// Identifiers are only ever compared in full.
struct lornUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    bool operator==(const lornUID& other) const = default;
};

// A rational of the framework: numerator then denominator.
struct lornRational32 {
    int32_t numerator;
    int32_t denominator;

    bool operator==(const lornRational32& other) const = default;
};

// Results across the host boundary: 0 success, positive statuses pass, negative values are failures.
enum : int32_t {
    LORN_OK = 0,
    LORN_E_NOTIMPL = static_cast<int32_t>(0x80000001u),
    LORN_E_OUTOFMEMORY = static_cast<int32_t>(0x80000002u),
    LORN_E_INVALIDARG = static_cast<int32_t>(0x80000003u),
    LORN_E_NOINTERFACE = static_cast<int32_t>(0x80000004u),
    LORN_E_POINTER = static_cast<int32_t>(0x80000005u),
    LORN_E_FAIL = static_cast<int32_t>(0x80000008u),
    LORN_E_BOUNDS = static_cast<int32_t>(0x8000000Cu),
    LORN_E_UNEXPECTED = static_cast<int32_t>(0x8000FFFFu),
    LORN_E_NOAGGREGATION = static_cast<int32_t>(0x80040110u),
    LORN_E_CLASSNOTAVAILABLE = static_cast<int32_t>(0x80040111u),
};

// Text kinds of host strings. Callers pass plain numbers, so the type is a plain integer.
using _lornUnicodeType = int32_t;
inline constexpr _lornUnicodeType kLornUTF8 = 1;
inline constexpr _lornUnicodeType kLornUTF16 = 2;
inline constexpr _lornUnicodeType kLornUTF32 = 3;
inline constexpr _lornUnicodeType kLornWideChar = 4;  // wchar_t, 32-bit code units here

// Log levels are bit values.
using _lornDebugLevel = int32_t;
inline constexpr _lornDebugLevel kLornLogError = 1;
inline constexpr _lornDebugLevel kLornLogWarning = 2;
inline constexpr _lornDebugLevel kLornLogUnload = 4;
inline constexpr _lornDebugLevel kLornLogTrace = 8;
inline constexpr _lornDebugLevel kLornLogLoad = 16;
