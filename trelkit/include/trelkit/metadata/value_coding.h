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
// Each element's first 24 bytes; the rest of an element is skipped.
template <> void internalize<std::vector<AES3ChannelStatusData>>(const bytes_t& bytes,
                                                                 std::vector<AES3ChannelStatusData>& value);

template <> void externalize<uint8_t>(bytes_t& out, const uint8_t& value, bool replace);
template <> void externalize<signed char>(bytes_t& out, const signed char& value, bool replace);
template <> void externalize<uint16_t>(bytes_t& out, const uint16_t& value, bool replace);
template <> void externalize<int16_t>(bytes_t& out, const int16_t& value, bool replace);
// 01 for true, 00 for false.
template <> void externalize<bool>(bytes_t& out, const bool& value, bool replace);
template <> void externalize<MXFRational>(bytes_t& out, const MXFRational& value, bool replace);
template <> void externalize<KLVKey>(bytes_t& out, const KLVKey& value, bool replace);
template <> void externalize<MXFUID>(bytes_t& out, const MXFUID& value, bool replace);
// The bytes of its form: 32 or 64.
template <> void externalize<UMID>(bytes_t& out, const UMID& value, bool replace);
template <> void externalize<RGBALayout>(bytes_t& out, const RGBALayout& value, bool replace);
template <> void externalize<std::vector<int>>(bytes_t& out, const std::vector<int>& value, bool replace);
template <> void externalize<std::vector<unsigned int>>(bytes_t& out, const std::vector<unsigned int>& value,
                                                       bool replace);
template <> void externalize<long long>(bytes_t& out, const long long& value, bool replace);
template <> void externalize<MXFTimestamp>(bytes_t& out, const MXFTimestamp& value, bool replace);
template <> void externalize<MXFProductVersion>(bytes_t& out, const MXFProductVersion& value, bool replace);
template <> void externalize<std::vector<MXFUID>>(bytes_t& out, const std::vector<MXFUID>& value, bool replace);
template <> void externalize<std::vector<KLVKey>>(bytes_t& out, const std::vector<KLVKey>& value, bool replace);
template <> void externalize<std::vector<unsigned char>>(bytes_t& out, const std::vector<unsigned char>& value,
                                                        bool replace);
template <> void externalize<std::vector<AES3ChannelStatusData>>(bytes_t& out,
                                                                 const std::vector<AES3ChannelStatusData>& value,
                                                                 bool replace);
// The string's bytes as they stand: no length, no terminator.
template <> void externalize<std::string>(bytes_t& out, const std::string& value, bool replace);

}  // namespace mxfutil
