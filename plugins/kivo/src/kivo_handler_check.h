// How the clip-XML handler's steps fail: the record names the failed step with the AAF or host
// result, the handler's source name and the line, then the step's own code is thrown.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lorn_bundle.h"
#include "frame/lornptr.h"

namespace Vesk::Impl::kivo_handler {

inline constexpr char kSource[] = "KivoMetadataHandler";

inline constexpr int32_t kFileFailed = static_cast<int32_t>(0x8AEA0003u);
inline constexpr int32_t kValueNotSet = static_cast<int32_t>(0x8AEA0005u);
inline constexpr int32_t kQueryFailed = static_cast<int32_t>(0x8AEA0006u);
inline constexpr int32_t kSlotNotMade = static_cast<int32_t>(0x8AEA0007u);
inline constexpr int32_t kMobNotAdded = static_cast<int32_t>(0x8AEA0008u);
inline constexpr int32_t kNotFound = static_cast<int32_t>(0x8AEA0009u);
inline constexpr int32_t kNotCreated = static_cast<int32_t>(0x8AEA000Au);
inline constexpr int32_t kInitializeFailed = static_cast<int32_t>(0x80000008u);
inline constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// The out-argument of an AAF call that hands out an IUnknown.
template <class T>
IUnknown** Out(LornPtr<T>& holder) {
    return reinterpret_cast<IUnknown**>(holder.OutArg());
}

// The text as the AAF calls take it; empty for an empty text.
inline std::wstring WideOf(const VeskString& text) {
    const wchar_t* wide = text.GetWCHARString();
    return wide == nullptr ? std::wstring() : std::wstring(wide);
}

// Writes `format` (with the source name and the line) and throws `code`.
[[noreturn]] inline void Fail(int32_t code, int line, const char* format) {
    g_logger.Write(kLornLogError, format, kSource, line);
    throw static_cast<int>(code);
}

// AAFFileOpenTransient under the bundle's identification. The identification's version record is
// static storage of the frame helper, so every Kivo transient file is opened under one lock.
HRESULT OpenTransientFile(IAAFFile** file);

// A timeline slot `slotId` of `mob` at `rate`, named `name`, holding a sequence of one timecode
// component of `length`. A failed step is written under `source` and throws the step's code.
void AppendTimecodeTrack(IAAFDictionary* dictionary, IAAFMob* mob, const aafRational_t& rate, aafSlotID_t slotId,
                         const wchar_t* name, aafLength_t length, const aafTimecode_t& timecode, const char* source);

}  // namespace Vesk::Impl::kivo_handler

// `format` takes the result ("0x%x"), the source name and the line.
#define KIVO_CHECK_IN(source, call, code, format)                                                        \
    do {                                                                                                 \
        const int32_t kivoResult_ = (call);                                                              \
        if (kivoResult_ < 0) {                                                                           \
            g_logger.Write(kLornLogError, format, static_cast<unsigned>(kivoResult_), source, __LINE__); \
            throw static_cast<int>(code);                                                                \
        }                                                                                                \
    } while (0)
#define KIVO_CHECK(call, code, format) KIVO_CHECK_IN(kivo_handler::kSource, call, code, format)
