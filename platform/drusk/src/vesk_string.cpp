/*
 * Wraps a reference-counted host string object in a value type and adds helpers for cutting and
 * matching text. A wrapper owns one reference and releases it on destruction; copying makes a new
 * host object with the same content, while moving hands the pointer over and leaves the source
 * null. A null pointer is treated as an empty string, and appending, assigning or converting first
 * obtains an object through Ensure. Comparisons work on the wide form, so strings in different
 * encodings can be equal.
 */
#include "drusk/vesk_string.h"

#include <utility>

#include "lorn/host.h"

namespace {

// Returns null when the host creates nothing, which is why callers test the pointer before use.
ILornString* NewString() {
    ILornString* string = nullptr;
    lorn::CreateString(&string);
    return string;
}

size_t UnitBytes(_lornUnicodeType type) {
    switch (type) {
        case kLornUTF8:
            return 1;
        case kLornUTF16:
            return 2;
        default:
            return 4;
    }
}

// The text's code points as wide characters (wchar_t holds 32-bit code points here).
const wchar_t* Wide(ILornString* string, uint32_t* count) {
    if (string == nullptr) {
        *count = 0;
        return L"";
    }
    *count = string->GetCodePointCount();
    return string->GetWideText();
}

// Folds A to Z and leaves other characters alone, so É and é stay different even when case is
// ignored.
wchar_t FoldASCII(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool SameRun(const wchar_t* a, const wchar_t* b, uint32_t count, bool caseSensitive) {
    for (uint32_t i = 0; i < count; ++i) {
        if (caseSensitive ? a[i] != b[i] : FoldASCII(a[i]) != FoldASCII(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

VeskString::VeskString() : m_String(NewString()) {}

VeskString::VeskString(const VeskString& other) : m_String(NewString()) {
    if (m_String != nullptr && other.m_String != nullptr) {
        m_String->Assign(other.m_String->GetUnicodeType(), other.m_String);
    }
}

// The source is left null, which its other methods accept, so it can still be assigned to or
// destroyed.
VeskString::VeskString(VeskString&& other) noexcept : m_String(std::exchange(other.m_String, nullptr)) {}

VeskString::VeskString(const char* utf8) : m_String(NewString()) {
    if (m_String != nullptr) {
        m_String->SetText(kLornUTF8, utf8, -1);
    }
}

VeskString::VeskString(const uint16_t* utf16) : m_String(NewString()) {
    if (m_String != nullptr) {
        m_String->SetText(kLornUTF16, utf16, -1);
    }
}

VeskString::VeskString(const wchar_t* wide) : m_String(NewString()) {
    if (m_String != nullptr) {
        m_String->SetText(kLornWideChar, wide, -1);
    }
}

// With `take` 0 the wrapper adds a reference of its own; otherwise it adopts the caller's, who
// must not release it again.
VeskString::VeskString(ILornString* string, int take) : m_String(string) {
    if (m_String != nullptr && take == 0) {
        m_String->AddRef();
    }
}

VeskString::VeskString(_lornUnicodeType type, ILornString* string) : m_String(NewString()) {
    if (m_String == nullptr) {
        return;
    }
    if (string != nullptr) {
        m_String->Assign(type, string);
    } else {
        m_String->ConvertTo(type);
    }
}

VeskString::~VeskString() {
    if (m_String != nullptr) {
        m_String->Release();
    }
}

// Copies content rather than sharing the host object, so a later change to one leaves the other
// alone.
VeskString& VeskString::operator=(const VeskString& other) {
    if (this != &other) {
        Assign(other);
    }
    return *this;
}

VeskString& VeskString::operator=(VeskString&& other) noexcept {
    if (this != &other) {
        if (m_String != nullptr) {
            m_String->Release();
        }
        m_String = std::exchange(other.m_String, nullptr);
    }
    return *this;
}

VeskString& VeskString::operator+=(const VeskString& other) {
    uint32_t count = 0;
    const wchar_t* text = Wide(other.m_String, &count);
    if (count != 0 && Ensure() != nullptr) {
        // Copied first: `other` may be this very string.
        const std::wstring copy(text, count);
        m_String->AppendText(kLornWideChar, copy.data(), static_cast<int32_t>(copy.size()));
    }
    return *this;
}

bool VeskString::operator==(const VeskString& other) const {
    uint32_t ours = 0;
    uint32_t theirs = 0;
    const wchar_t* a = Wide(m_String, &ours);
    const wchar_t* b = Wide(other.m_String, &theirs);
    return ours == theirs && SameRun(a, b, ours, true);
}

// Orders by code point value, and a prefix comes before the longer string: "ab" < "abc". The cast
// makes the comparison unsigned whether or not wchar_t is signed.
bool VeskString::operator<(const VeskString& other) const {
    uint32_t ours = 0;
    uint32_t theirs = 0;
    const wchar_t* a = Wide(m_String, &ours);
    const wchar_t* b = Wide(other.m_String, &theirs);
    for (uint32_t i = 0; i < ours && i < theirs; ++i) {
        if (a[i] != b[i]) {
            return uint32_t(a[i]) < uint32_t(b[i]);
        }
    }
    return ours < theirs;
}

// Replaces a pointer given up by a move or OutArg. It may still return null when creation fails,
// which the methods with a result code report as LORN_E_OUTOFMEMORY.
ILornString* VeskString::Ensure() {
    if (m_String == nullptr) {
        m_String = NewString();
    }
    return m_String;
}

int32_t VeskString::ConvertTo(_lornUnicodeType type) {
    ILornString* string = Ensure();
    return string == nullptr ? LORN_E_OUTOFMEMORY : string->ConvertTo(type);
}

const char* VeskString::GetUTF8String() const { return m_String != nullptr ? m_String->GetUTF8Text() : ""; }

const uint16_t* VeskString::GetUTF16String() const {
    // Static, so the returned address stays valid after the call.
    static const uint16_t empty = 0;
    return m_String != nullptr ? m_String->GetUTF16Text() : &empty;
}

const wchar_t* VeskString::GetWCHARString() const { return m_String != nullptr ? m_String->GetWideText() : L""; }

// Lets a function that returns a string through a pointer fill this wrapper. The old reference is
// dropped first because the callee overwrites the pointer, and the one it stores is released by
// the destructor.
ILornString** VeskString::OutArg() {
    if (m_String != nullptr) {
        m_String->Release();
        m_String = nullptr;
    }
    return &m_String;
}

// The data must be in the encoding the string currently holds, since that type is passed along
// with it.
int32_t VeskString::Append(const void* data, int32_t count) {
    ILornString* string = Ensure();
    return string == nullptr ? LORN_E_OUTOFMEMORY : string->AppendText(string->GetUnicodeType(), data, count);
}

int32_t VeskString::Assign(const VeskString& other) {
    ILornString* string = Ensure();
    if (string == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    if (other.m_String == nullptr) {
        return string->Clear();
    }
    // Two wrappers can hold the same host object through the `take` constructor, so pointers are
    // compared, not wrappers.
    if (other.m_String == string) {
        return LORN_OK;
    }
    return string->Assign(other.m_String->GetUnicodeType(), other.m_String);
}

int32_t VeskString::Assign(_lornUnicodeType type, ILornString* source) {
    ILornString* string = Ensure();
    if (string == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    return source == nullptr ? string->Clear() : string->Assign(type, source);
}

void VeskString::Clear() {
    if (m_String != nullptr) {
        m_String->Clear();
    }
}

bool VeskString::IsEmpty() const { return m_String == nullptr || m_String->GetCodePointCount() == 0; }

// Counts code units, as GetSubString relies on, so this may exceed GetCodePointCount: a UTF-16
// surrogate pair is two here and one there.
int32_t VeskString::GetNumCharacters() const {
    return m_String != nullptr ? static_cast<int32_t>(m_String->GetLength()) : 0;
}

int32_t VeskString::GetCodePointCount() const {
    return m_String != nullptr ? static_cast<int32_t>(m_String->GetCodePointCount()) : 0;
}

_lornUnicodeType VeskString::GetUnicodeType() const {
    return m_String != nullptr ? m_String->GetUnicodeType() : kLornUTF16;
}

// A null string behaves as empty: it contains just the empty text, at position 0.
int32_t VeskString::FindString(const VeskString& text, int32_t start) const {
    if (m_String == nullptr) {
        return (start == 0 && text.IsEmpty()) ? 0 : -1;
    }
    if (text.m_String == nullptr) {
        const VeskString empty;
        return m_String->Find(empty.m_String, start);
    }
    return m_String->Find(text.m_String, start);
}

int32_t VeskString::CreateString(ILornString** out) { return lorn::CreateString(out); }

VeskString VeskStringUtils::CreateVeskString(const char* utf8, int32_t length) {
    VeskString string;
    if (ILornString* host = string.InArg()) {
        host->SetText(kLornUTF8, utf8, length);
    }
    return string;
}

VeskString VeskStringUtils::CreateVeskString(const uint16_t* utf16, int32_t length) {
    VeskString string;
    if (ILornString* host = string.InArg()) {
        host->SetText(kLornUTF16, utf16, length);
    }
    return string;
}

VeskString VeskStringUtils::CreateWCharVeskString(const wchar_t* wide, int32_t length) {
    VeskString string;
    if (ILornString* host = string.InArg()) {
        host->SetText(kLornWideChar, wide, length);
    }
    return string;
}

// Start and count are in code units of the source's type and are clamped. Length 10, start 8,
// count 5 gives from 8, available 2 and take 2; a negative start becomes 0 and a negative count
// runs to the end.
VeskString VeskStringUtils::GetSubString(const VeskString& string, int32_t start, int32_t count) {
    VeskString part;
    ILornString* source = string.InArg();
    ILornString* target = part.InArg();
    if (source == nullptr || target == nullptr) {
        return part;
    }
    const _lornUnicodeType type = source->GetUnicodeType();
    // Done before the copy, so an empty part also has the source's encoding.
    target->ConvertTo(type);
    const int64_t length = source->GetLength();
    const int64_t from = start < 0 ? 0 : (start > length ? length : start);
    const int64_t available = length - from;
    const int64_t take = (count < 0 || count > available) ? available : count;
    if (take > 0) {
        const uint8_t* data = static_cast<const uint8_t*>(source->GetData());
        target->SetText(type, data + from * int64_t(UnitBytes(type)), static_cast<int32_t>(take));
    }
    return part;
}

int32_t VeskStringUtils::IsStartWith(const VeskString& string, const VeskString& text, int32_t caseSensitive) {
    uint32_t length = 0;
    uint32_t prefix = 0;
    const wchar_t* a = Wide(string.InArg(), &length);
    const wchar_t* b = Wide(text.InArg(), &prefix);
    return prefix <= length && SameRun(a, b, prefix, caseSensitive != 0) ? 1 : 0;
}

// Keeps what follows the last slash: "/a/b.mov" gives "b.mov", "/a/" gives an empty string, and a
// path without a slash comes back whole.
VeskString VeskStringUtils::GetFileCaption(const VeskString& path) {
    uint32_t length = 0;
    const wchar_t* text = Wide(path.InArg(), &length);
    uint32_t from = length;
    while (from > 0 && text[from - 1] != L'/') {
        --from;
    }
    return CreateWCharVeskString(text + from, static_cast<int32_t>(length - from));
}

int32_t VeskStringUtils::IsEndWith(const VeskString& string, const VeskString& text, int32_t caseSensitive) {
    uint32_t length = 0;
    uint32_t suffix = 0;
    const wchar_t* a = Wide(string.InArg(), &length);
    const wchar_t* b = Wide(text.InArg(), &suffix);
    // The length test must come first: with a longer suffix the unsigned subtraction would wrap
    // and point outside the text.
    return suffix <= length && SameRun(a + (length - suffix), b, suffix, caseSensitive != 0) ? 1 : 0;
}
