/*
 * Implements the host's string object, which keeps its text as code points and produces UTF-8,
 * UTF-16 and wide forms on demand. Incoming text is decoded into m_Text; the getters build a
 * cached form on first use, and Changed drops these caches after each edit. m_Type does not affect
 * the stored text, only the unit in which lengths, data and search positions are given. Text from
 * other implementations of ILornString is taken in through TextOf.
 */
#include "host_string.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "components.h"
#include "utf.h"

namespace lorn {

namespace {

// Tested before a type is decoded or stored, so the switches below can let their default branch
// stand for the known types other than UTF-8 and UTF-16.
bool KnownType(_lornUnicodeType type) { return type >= kLornUTF8 && type <= kLornWideChar; }

// Callers hand text over as bytes at any address (a field of a packed record, a file buffer at an
// odd offset), so wider code units are copied out, never read in place.
template <class Unit>
std::basic_string<Unit> CopyUnits(const void* data, int32_t count) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t length = size_t(count);
    if (count < 0) {
        // Finds the terminator unit by unit; it is not counted. The little-endian bytes 41 00 42
        // 00 00 00 give a length of 2 for 16-bit units.
        length = 0;
        for (Unit unit;; ++length) {
            std::memcpy(&unit, bytes + length * sizeof(Unit), sizeof(Unit));
            if (unit == 0) {
                break;
            }
        }
    }
    std::basic_string<Unit> units(length, Unit());
    std::memcpy(units.data(), bytes, length * sizeof(Unit));
    return units;
}

// Decodes `count` code units of kind `type` (count -1: up to the terminator).
int32_t Decode(_lornUnicodeType type, const void* data, int32_t count, std::u32string* out) {
    if (!KnownType(type) || count < -1) {
        return LORN_E_INVALIDARG;
    }
    out->clear();
    // Null data is fine as long as no text is claimed: counts 0 and -1 give an empty string, a
    // positive count is an error.
    if (data == nullptr) {
        return (count == 0 || count == -1) ? LORN_OK : LORN_E_POINTER;
    }
    switch (type) {
        // Bytes have no alignment to respect, so UTF-8 is read in place, unlike the wider kinds.
        case kLornUTF8: {
            const char* text = static_cast<const char*>(data);
            *out = utf::FromUTF8(std::string_view(text, count < 0 ? utf::Length(text) : size_t(count)));
            break;
        }
        case kLornUTF16:
            *out = utf::FromUTF16(CopyUnits<char16_t>(data, count));
            break;
        default:
            *out = utf::FromUTF32(CopyUnits<char32_t>(data, count));
            break;
    }
    return LORN_OK;
}

template <class Text>
int32_t FindIn(const Text& haystack, const Text& needle, int32_t start) {
    // A start equal to the size is allowed: an empty needle is found at 3 in "abc", while start 4
    // gives -1.
    if (start < 0 || size_t(start) > haystack.size()) {
        return -1;
    }
    const size_t at = haystack.find(needle, size_t(start));
    return at == Text::npos ? -1 : static_cast<int32_t>(at);
}

}  // namespace

// A host string hands over its code points directly, without building a wide copy. Other
// implementations are read through GetWideText up to the terminator, with each wchar_t taken as
// one code point. Null counts as empty text.
std::u32string TextOf(ILornString* string) {
    if (string == nullptr) {
        return {};
    }
    void* self = nullptr;
    if (string->QueryInterface(kHostStringSelf, &self) >= 0 && self != nullptr) {
        HostString* host = static_cast<HostString*>(static_cast<ILornString*>(self));
        std::u32string text = host->Text();
        host->Release();
        return text;
    }
    const wchar_t* wide = string->GetWideText();
    if (wide == nullptr) {
        return {};
    }
    return utf::FromUTF32(std::u32string_view(reinterpret_cast<const char32_t*>(wide), utf::Length(wide)));
}

// The cast to ILornString matches the one TextOf undoes, and TextOf releases the reference added
// here.
int32_t HostString::QueryInterface(const lornUID& iid, void** out) {
    if (out != nullptr && iid == kHostStringSelf) {
        AddRef();
        *out = static_cast<ILornString*>(this);
        return LORN_OK;
    }
    return Answer(iid, out);
}

// Must follow each change of m_Text, or the getters would go on answering the old text. A pointer
// from an earlier getter must not be used once that form is built again.
void HostString::Changed() { m_HaveUTF8 = m_HaveUTF16 = m_HaveWide = false; }

const std::string& HostString::UTF8() {
    // The flag is set after the conversion, so if that throws, the next call tries again.
    if (!m_HaveUTF8) {
        m_UTF8 = utf::ToUTF8(m_Text);
        m_HaveUTF8 = true;
    }
    return m_UTF8;
}

const std::u16string& HostString::UTF16() {
    if (!m_HaveUTF16) {
        m_UTF16 = utf::ToUTF16(m_Text);
        m_HaveUTF16 = true;
    }
    return m_UTF16;
}

const std::wstring& HostString::Wide() {
    if (!m_HaveWide) {
        // One wchar_t per code point, which is why GetLength can take the size of m_Text for the
        // wide form.
        m_Wide.assign(m_Text.begin(), m_Text.end());
        m_HaveWide = true;
    }
    return m_Wide;
}

// The type comes from the argument, not from the source. TextOf returns a copy, so a string may be
// assigned to itself.
int32_t HostString::Assign(_lornUnicodeType type, ILornString* source) {
    if (!KnownType(type)) {
        return LORN_E_INVALIDARG;
    }
    if (source == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        m_Text = TextOf(source);
        m_Type = type;
        Changed();
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

// Counted in units of the current type: the single character U+1F600 is 4 in UTF-8, 2 in UTF-16
// and 1 in the wide form.
uint32_t HostString::GetLength() {
    try {
        switch (m_Type) {
            case kLornUTF8:
                return static_cast<uint32_t>(UTF8().size());
            case kLornUTF16:
                return static_cast<uint32_t>(UTF16().size());
            default:
                return static_cast<uint32_t>(m_Text.size());
        }
    } catch (...) {
        return 0;
    }
}

const void* HostString::GetData() {
    switch (m_Type) {
        case kLornUTF8:
            return GetUTF8Text();
        case kLornUTF16:
            return GetUTF16Text();
        default:
            return GetWideText();
    }
}

// The characters are wide whatever the type says; the type only selects the form reported later.
int32_t HostString::SetCharacters(_lornUnicodeType type, const wchar_t* chars, uint32_t count) {
    if (!KnownType(type)) {
        return LORN_E_INVALIDARG;
    }
    if (chars == nullptr && count != 0) {
        return LORN_E_POINTER;
    }
    try {
        m_Text = count == 0 ? std::u32string()
                            : utf::FromUTF32(std::u32string_view(reinterpret_cast<const char32_t*>(chars), count));
        m_Type = type;
        Changed();
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

int32_t HostString::SetText(_lornUnicodeType type, const void* data, int32_t count) {
    try {
        // Decoded into a local first, so a refused type or count leaves the string as it was.
        std::u32string text;
        const int32_t result = Decode(type, data, count, &text);
        if (result < 0) {
            return result;
        }
        m_Text = std::move(text);
        m_Type = type;
        Changed();
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

// Here the type describes the incoming data alone; the string keeps its own type, so a UTF-8
// string stays UTF-8 after UTF-16 text is added.
int32_t HostString::AppendText(_lornUnicodeType type, const void* data, int32_t count) {
    try {
        std::u32string text;
        const int32_t result = Decode(type, data, count, &text);
        if (result < 0) {
            return result;
        }
        m_Text += text;
        Changed();
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

int32_t HostString::ConvertTo(_lornUnicodeType type) {
    if (!KnownType(type)) {
        return LORN_E_INVALIDARG;
    }
    // The caches depend on m_Text and not on the type, so they stay valid.
    m_Type = type;
    return LORN_OK;
}

int32_t HostString::Clear() {
    m_Text.clear();
    Changed();
    return LORN_OK;
}

const uint16_t* HostString::GetUTF16Text() {
    try {
        return reinterpret_cast<const uint16_t*>(UTF16().c_str());
    } catch (...) {
        // A failed conversion gives an empty terminated text and not null, so callers can read the
        // result without a check.
        static const uint16_t empty = 0;
        return &empty;
    }
}

const wchar_t* HostString::GetWideText() {
    try {
        return Wide().c_str();
    } catch (...) {
        return L"";
    }
}

const char* HostString::GetUTF8Text() {
    try {
        return UTF8().c_str();
    } catch (...) {
        return "";
    }
}

int32_t HostString::Compare(ILornString* other, int32_t* result) {
    if (result == nullptr) {
        return LORN_E_POINTER;
    }
    try {
        // A null string compares as empty text. The order is by code point, so U+1F600 follows
        // U+FF5E, although its first UTF-16 unit, D83D, is smaller.
        const std::u32string theirs = TextOf(other);
        const int order = m_Text.compare(theirs);
        *result = order < 0 ? -1 : (order > 0 ? 1 : 0);
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

// Start and result count units of the current type, so the needle is converted to the same form:
// "!" in "é!" is found at 2 in UTF-8 and at 1 in UTF-16.
int32_t HostString::Find(ILornString* what, int32_t start) {
    try {
        const std::u32string needle = TextOf(what);
        switch (m_Type) {
            case kLornUTF8:
                return FindIn(UTF8(), utf::ToUTF8(needle), start);
            case kLornUTF16:
                return FindIn(UTF16(), utf::ToUTF16(needle), start);
            default:
                return FindIn(m_Text, needle, start);
        }
    } catch (...) {
        return -1;
    }
}

int32_t CreateString(ILornString** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = new (std::nothrow) HostString();
    return *out == nullptr ? LORN_E_OUTOFMEMORY : LORN_OK;
}

}  // namespace lorn

namespace lorn {

int32_t NewString(const std::string& utf8, ILornString** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    HostString* string = new (std::nothrow) HostString();
    if (string == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    // The length is passed along, so decoding does not search for a terminator.
    const int32_t result = string->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size()));
    if (result < 0) {
        string->Release();
        return result;
    }
    *out = string;
    return LORN_OK;
}

// Independent of the string's current type. There is no result code, so an allocation failure
// reaches the caller as an exception.
std::string UTF8Of(ILornString* string) { return utf::ToUTF8(TextOf(string)); }

}  // namespace lorn
