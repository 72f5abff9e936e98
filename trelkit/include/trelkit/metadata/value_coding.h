// The value codings of header-metadata properties beside those of the KLV layer: numbers of 8 and
// 64 bits, timestamps, UMIDs, product versions, RGBA layouts and batches (a 4-byte count, a 4-byte
// element size, the elements).
#pragma once

#include <vector>

#include "trelkit/klv/value_coding.h"
#include "trelkit/metadata/values.h"

namespace mxfutil {

template <> void internalize<signed char>(const bytes_t& bytes, signed char& value);
template <> void internalize<long long>(const bytes_t& bytes, long long& value);
template <> void internalize<MXFTimestamp>(const bytes_t& bytes, MXFTimestamp& value);
template <> void internalize<UMID>(const bytes_t& bytes, UMID& value);
template <> void internalize<MXFProductVersion>(const bytes_t& bytes, MXFProductVersion& value);
template <> void internalize<RGBALayout>(const bytes_t& bytes, RGBALayout& value);
template <> void internalize<std::vector<MXFUID>>(const bytes_t& bytes, std::vector<MXFUID>& value);
template <> void internalize<std::vector<KLVKey>>(const bytes_t& bytes, std::vector<KLVKey>& value);
template <> void internalize<std::vector<unsigned int>>(const bytes_t& bytes, std::vector<unsigned int>& value);
template <> void internalize<std::vector<int>>(const bytes_t& bytes, std::vector<int>& value);
// Each element's first byte; the rest of an element is skipped.
template <> void internalize<std::vector<unsigned char>>(const bytes_t& bytes, std::vector<unsigned char>& value);

template <> void externalize<long long>(bytes_t& out, const long long& value, bool replace);
template <> void externalize<MXFTimestamp>(bytes_t& out, const MXFTimestamp& value, bool replace);
template <> void externalize<MXFProductVersion>(bytes_t& out, const MXFProductVersion& value, bool replace);
template <> void externalize<std::vector<MXFUID>>(bytes_t& out, const std::vector<MXFUID>& value, bool replace);
template <> void externalize<std::vector<KLVKey>>(bytes_t& out, const std::vector<KLVKey>& value, bool replace);
template <> void externalize<std::vector<unsigned char>>(bytes_t& out, const std::vector<unsigned char>& value,
                                                        bool replace);

}  // namespace mxfutil
