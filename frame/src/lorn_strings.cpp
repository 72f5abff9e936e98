/*
 * Converts between std::wstring and the host's ILornString. Reading goes through a VeskString of
 * wide characters; writing goes through MakeString, where the callers differ only in the kind of
 * text they ask for.
 */
#include "frame/lorn_strings.h"

#include <climits>

#include "drusk/vesk_string.h"

namespace Vesk {

namespace {

std::wstring WideText(const VeskString& text) {
    // Pointer and count are used together, so a null character inside the text does not cut it
    // short.
    return std::wstring(text.GetWCHARString(), static_cast<size_t>(text.GetNumCharacters()));
}

// `type` chooses the kind of text the host string keeps.
LornPtr<ILornString> MakeString(const std::wstring& w, _lornUnicodeType type) {
    if (w.size() > size_t(INT32_MAX)) {
        throw static_cast<int>(LORN_E_INVALIDARG);
    }
    LornPtr<ILornString> string;
    VeskString::CreateString(&string);
    string->SetCharacters(type, w.c_str(), static_cast<uint32_t>(w.size()));
    return string;
}

}  // namespace

std::wstring GetWStringFromILornString(ILornString* s) {
    const VeskString text(kLornWideChar, s);
    return WideText(text);
}

std::wstring GetWStringFromILornStringAndRelease(ILornString* s) {
    // The text is taken before the release, which may give up the last reference to `s`.
    const VeskString text(kLornWideChar, s);
    if (s != nullptr) {
        s->Release();
    }
    return WideText(text);
}

LornPtr<ILornString> GetILornStringFromWString(const std::wstring& w) { return MakeString(w, kLornUTF16); }

std::string GetStringFromWString(const std::wstring& w) {
    LornPtr<ILornString> string = MakeString(w, kLornUTF8);
    const char* text = string->GetUTF8Text();
    // The bytes belong to `string`, so they are copied before it goes out of scope.
    return text != nullptr ? std::string(text) : std::string();
}

namespace Impl {

LornPtr<ILornString> GetILornStringFromWString(const std::wstring& w) { return MakeString(w, kLornUTF32); }

}  // namespace Impl

}  // namespace Vesk
