// Property values as big-endian bytes: one decoder (internalize) and one encoder (externalize)
// per value type. A decoder uses the value's bytes exactly; failures throw util::assertion_failure
// and may leave the output partly written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trelkit/klv/types.h"

namespace mxfutil {

typedef std::vector<unsigned char> bytes_t;

template <typename T>
void internalize(const bytes_t& bytes, T& value);

// Appends the coded value to `out`, emptying it first when `replace` is true.
template <typename T>
void externalize(bytes_t& out, const T& value, bool replace);

template <> void internalize<KLVKey>(const bytes_t& bytes, KLVKey& value);
template <> void internalize<MXFUID>(const bytes_t& bytes, MXFUID& value);
template <> void internalize<int16_t>(const bytes_t& bytes, int16_t& value);
template <> void internalize<uint16_t>(const bytes_t& bytes, uint16_t& value);
template <> void internalize<uint8_t>(const bytes_t& bytes, uint8_t& value);
template <> void internalize<int32_t>(const bytes_t& bytes, int32_t& value);
template <> void internalize<uint32_t>(const bytes_t& bytes, uint32_t& value);
template <> void internalize<MXFRational>(const bytes_t& bytes, MXFRational& value);
template <> void internalize<std::vector<MXFRational>>(const bytes_t& bytes, std::vector<MXFRational>& value);
template <> void internalize<std::vector<Binary16>>(const bytes_t& bytes, std::vector<Binary16>& value);
template <> void internalize<std::string>(const bytes_t& bytes, std::string& value);
template <> void internalize<std::wstring>(const bytes_t& bytes, std::wstring& value);
template <> void internalize<Decimal16>(const bytes_t& bytes, Decimal16& value);
template <> void internalize<bool>(const bytes_t& bytes, bool& value);

template <> void externalize<uint32_t>(bytes_t& out, const uint32_t& value, bool replace);
template <> void externalize<int32_t>(bytes_t& out, const int32_t& value, bool replace);
template <> void externalize<std::wstring>(bytes_t& out, const std::wstring& value, bool replace);
template <> void externalize<std::vector<MXFRational>>(bytes_t& out, const std::vector<MXFRational>& value, bool replace);
template <> void externalize<std::vector<Binary16>>(bytes_t& out, const std::vector<Binary16>& value, bool replace);

}  // namespace mxfutil
