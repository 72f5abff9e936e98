// Coding of packs and local sets into a buffer of exactly the coded size: the 16-byte key, the
// four-byte BER length (0x83 and three bytes), then big-endian values. The writer refuses to
// step past its buffer; a coding that does not end exactly at the buffer's end is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ByteOrder.h"
#include "vardo/Header/header_base.h"
#include "vardo/mxf_types.h"

namespace vardo {

// Bytes of key and length in front of every value the library codes.
constexpr uint32_t kKeyAndLengthSize = 20;
// Largest value a three-byte BER length can state.
constexpr uint32_t kMaxValueLength = 0xFFFFFF;

class SetWriter {
public:
    SetWriter(uint8_t* buffer, size_t size) : mx_buffer(buffer), mx_size(size) {}

    void Bytes(const void* source, size_t n) {
        if (uint8_t* p = Take(n)) std::memcpy(p, source, n);
    }
    void Zeros(size_t n) {
        if (uint8_t* p = Take(n)) std::memset(p, 0, n);
    }
    void U8(uint8_t v) {
        if (uint8_t* p = Take(1)) *p = v;
    }
    void U16(uint16_t v) {
        if (uint8_t* p = Take(2)) PutU16(p, v);
    }
    void U32(uint32_t v) {
        if (uint8_t* p = Take(4)) PutU32(p, v);
    }
    void U64(uint64_t v) {
        if (uint8_t* p = Take(8)) PutU64(p, v);
    }
    void Key(const MXFKEYTag& key) { Bytes(key.data, sizeof key.data); }
    void Umid(const MXFUMIDTag& umid) { Bytes(umid.data, sizeof umid.data); }
    void Timestamp(const MXFTIMESTAMPTag& t) {
        U16(t.year);
        U8(t.month);
        U8(t.day);
        U8(t.hour);
        U8(t.minute);
        U8(t.second);
        U8(t.quarterMilliSecond);
    }
    void Rational(const MXFRATIONALTag& r) {
        U32(static_cast<uint32_t>(r.numerator));
        U32(static_cast<uint32_t>(r.denominator));
    }
    // UTF-16 code units written big-endian.
    void Utf16(const uint16_t* units, size_t count) {
        for (size_t i = 0; i < count; ++i) U16(units[i]);
    }

    // A batch of UIDs: its eight header bytes, then the items.
    void Batch(const CMXFUIDBatch& batch) {
        uint8_t header[8];
        batch.CodeHeader(header);
        Bytes(header, sizeof header);
        for (unsigned int i = 0; i < batch.Count(); ++i) Key(batch.Item(i));
    }

    // Key and four-byte BER length of a pack or set of `totalSize` bytes.
    void Header(const MXFKEYTag& key, uint32_t totalSize) {
        Key(key);
        U8(0x83);
        if (uint8_t* p = Take(3)) PutU24(p, totalSize - kKeyAndLengthSize);
    }
    // Tag and length of a local item.
    void Item(uint16_t tag, uint16_t length) {
        U16(tag);
        U16(length);
    }

    size_t Position() const { return mx_position; }
    bool Complete() const { return !mx_overrun && mx_position == mx_size; }

private:
    uint8_t* Take(size_t n) {
        if (mx_overrun || n > mx_size - mx_position) {
            mx_overrun = true;
            return nullptr;
        }
        uint8_t* p = mx_buffer + mx_position;
        mx_position += n;
        return p;
    }

    uint8_t* mx_buffer;
    size_t mx_size;
    size_t mx_position = 0;
    bool mx_overrun = false;
};

// Allocates `size` bytes with malloc, lets `code` fill them through a SetWriter and hands the
// buffer to `*out`. kMXFInvalidArgument for a null `out`, kMXFAllocationFailed when the buffer
// cannot be had or the coding does not fill it exactly (nothing is handed out then).
template <class Code>
long RenderInto(unsigned char** out, size_t size, Code&& code) {
    if (!out) return kMXFInvalidArgument;
    auto* buffer = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (!buffer) return kMXFAllocationFailed;
    SetWriter writer(buffer, size);
    code(writer);
    if (!writer.Complete()) {
        std::free(buffer);
        return kMXFAllocationFailed;
    }
    *out = buffer;
    return kMXFSuccess;
}

// A local set of `length` bytes: key and length, the instance UID item that every set opens
// with, then the items `code` writes. Results as RenderInto.
template <class Code>
long RenderSet(unsigned char** out, const MXFKEYTag& key, uint32_t length, const MXFKEYTag& instanceUID,
               Code&& code) {
    return RenderInto(out, length, [&](SetWriter& w) {
        w.Header(key, length);
        w.Item(0x3C0A, 16);
        w.Key(instanceUID);
        code(w);
    });
}

}  // namespace vardo
