// The value rules shared by the essence items and the format records: a coded value is accepted
// when the clip XML's table for it holds the code, so every stored code has a text.
#pragma once

#include <hollin/clip_status.h>
#include <hollin/refer.h>
#include <hollin/xml/xml_convert.h>

#include <cstddef>

namespace kivo_middle_clip_manager {

// Whether one of the table's entries holds `code`.
template <std::size_t N>
bool IsInTable(const CXMLConvert::Pair (&table)[N], unsigned long code) {
    return CXMLConvert::IsValid(table, N, code);
}

inline bool IsValidFrameRate(unsigned long code) {
    return IsInTable(CXMLConvertClip::mx_pFrameRate, code);
}
inline bool IsValidVFRState(unsigned long code) {
    return IsInTable(CXMLConvertClip::mx_pVRFRState, code);
}
inline bool IsValidPulldown(unsigned long code) {
    return IsInTable(CXMLConvertClip::mx_pPulldown, code);
}
inline bool IsValidAspectRatio(unsigned long code) {
    return IsInTable(CXMLConvertClip::mx_pAspectRatio, code);
}
inline bool IsValidSamplingRate(unsigned long rate) {
    return IsInTable(CXMLConvertClip::mx_pSamplingRate, rate);
}
inline bool IsValidBitsPerSample(unsigned long bits) {
    return IsInTable(CXMLConvertClip::mx_pBitsPerSample, bits);
}

// A format record's getter: 0xFFFCFFFA while unset (format records have no access rule).
template <class T>
long ReadFormatValue(const CValue<T>& value, T& out) {
    if (!value.IsSet()) return CLIP_ERR_NOT_SET;
    out = value.Get();
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
