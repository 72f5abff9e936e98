// The value coding's building blocks, shared by the KLV layer's and the metadata model's codings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>
#include <vector>

#include "trelkit/klv/util.h"

namespace mxfutil {
namespace detail {

using util::assertion_check;
typedef std::vector<unsigned char> bytes_t;

// Unsigned big-endian number of `octets` bytes; "successful get()" once they are read.
inline uint32_t getBigEndian(std::istream& in, unsigned octets) {
    uint32_t value = 0;
    for (unsigned i = 0; i < octets; ++i) value = value << 8 | static_cast<uint8_t>(in.get());
    assertion_check(in.good(), "successful get()");
    return value;
}

inline uint64_t getBigEndian64(std::istream& in) {
    const uint64_t high = getBigEndian(in, 4);
    return high << 32 | getBigEndian(in, 4);
}

inline void checkNothingLeft(std::istream& in) {
    assertion_check(in.rdbuf()->in_avail() <= 0, "valid external length");
}

// Count, element size, then the elements, each taking exactly element-size bytes.
template <typename T, typename GetElement>
inline void internalizeBatch(const bytes_t& bytes, std::vector<T>& value, GetElement getElement) {
    util::vector_istream in(bytes);
    const uint32_t count = getBigEndian(in, 4);
    const uint32_t size = getBigEndian(in, 4);
    value.clear();
    // No more room than the bytes left could fill: a forged count allocates nothing big.
    const uint64_t left = static_cast<uint64_t>(std::max<std::streamsize>(in.rdbuf()->in_avail(), 0));
    value.reserve(static_cast<size_t>(std::min<uint64_t>(count, left / std::max<uint32_t>(size, 1))));
    for (uint32_t i = 0; i < count; ++i) {
        const std::streampos start = in.tellg();
        value.push_back(getElement(in));
        const std::streamoff used = in.tellg() - start;
        assertion_check(used <= static_cast<std::streamoff>(size), "valid external length");
        in.seekg(static_cast<std::streamoff>(size) - used, std::ios_base::cur);
        assertion_check(in.good(), "successful seekg()");
    }
    checkNothingLeft(in);
}

inline void putBigEndian(bytes_t& out, uint64_t value, unsigned octets) {
    for (unsigned i = octets; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

template <typename T, typename PutElement>
inline void externalizeBatch(bytes_t& out, const std::vector<T>& value, bool replace, uint32_t size, PutElement putElement) {
    if (replace) out.clear();
    putBigEndian(out, value.size(), 4);
    putBigEndian(out, size, 4);
    for (const T& element : value) {
        const size_t before = out.size();
        putElement(out, element);
        assertion_check(out.size() - before == size, "valid entry externalize()");
    }
}

inline void read16(const bytes_t& bytes, unsigned char (&target)[16]) {
    util::vector_istream in(bytes);
    in.read(reinterpret_cast<char*>(target), 16);
    assertion_check(in.good(), "successful read()");
    checkNothingLeft(in);
}

template <typename T>
inline void internalizeInteger(const bytes_t& bytes, T& value) {
    util::vector_istream in(bytes);
    value = static_cast<T>(getBigEndian(in, sizeof(T)));
    checkNothingLeft(in);
}

}  // namespace detail
}  // namespace mxfutil
