// Conversions between host strings and standard wide strings.
#pragma once

#include <string>

#include "frame/lornptr.h"
#include "lorn/lorn_string.h"

namespace Vesk {

// The text of `s` (the caller keeps its reference); empty for null.
std::wstring GetWStringFromILornString(ILornString* s);
// The same, consuming the caller's reference.
std::wstring GetWStringFromILornStringAndRelease(ILornString* s);
// A new host string holding `w` as UTF-16 text.
LornPtr<ILornString> GetILornStringFromWString(const std::wstring& w);
// `w` as UTF-8, converted by a host string.
std::string GetStringFromWString(const std::wstring& w);

namespace Impl {
// A new host string holding `w` as UTF-32 text.
LornPtr<ILornString> GetILornStringFromWString(const std::wstring& w);
}  // namespace Impl

}  // namespace Vesk
