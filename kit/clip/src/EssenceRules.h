// The value rules shared by the essence items and the format records: a coded value is accepted
// when the clip XML's table for it holds the code, so every stored code has a text.
#pragma once

#include <hollin/clip_status.h>
#include <hollin/refer.h>
#include <hollin/xml/xml_convert.h>

#include <iterator>

namespace kivo_middle_clip_manager {

inline bool IsValidFrameRate(unsigned long code) {
    return CXMLConvert::IsValid(CXMLConvertClip::mx_pFrameRate,
                                std::size(CXMLConvertClip::mx_pFrameRate), code);
}
inline bool IsValidVFRState(unsigned long code) {
    return CXMLConvert::IsValid(CXMLConvertClip::mx_pVRFRState,
                                std::size(CXMLConvertClip::mx_pVRFRState), code);
}
inline bool IsValidPulldown(unsigned long code) {
    return CXMLConvert::IsValid(CXMLConvertClip::mx_pPulldown,
                                std::size(CXMLConvertClip::mx_pPulldown), code);
}
inline bool IsValidAspectRatio(unsigned long code) {
    return CXMLConvert::IsValid(CXMLConvertClip::mx_pAspectRatio,
                                std::size(CXMLConvertClip::mx_pAspectRatio), code);
}
inline bool IsValidSamplingRate(unsigned long rate) {
    return CXMLConvert::IsValid(CXMLConvertClip::mx_pSamplingRate,
                                std::size(CXMLConvertClip::mx_pSamplingRate), rate);
}
inline bool IsValidBitsPerSample(unsigned long bits) {
    return CXMLConvert::IsValid(CXMLConvertClip::mx_pBitsPerSample,
                                std::size(CXMLConvertClip::mx_pBitsPerSample), bits);
}

// A format record's getter: 0xFFFCFFFA while unset (format records have no access rule).
template <class T>
long ReadFormatValue(const CValue<T>& value, T& out) {
    if (!value.IsSet()) return CLIP_ERR_NOT_SET;
    out = value.Get();
    return CLIP_SUCCESS;
}

}  // namespace kivo_middle_clip_manager
