#include "sc_string.h"

#include <cstdarg>
#include <cwchar>
#include <memory>
#include <new>

namespace {

// Only ASCII letters fold: the C library's tolower is undefined for values above 255, and the
// texts compared here (folder and file names of the medium) are ASCII where case matters.
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c; }

}  // namespace

CScString::CScString(const wchar_t* text) : m_Text(text) {}

int32_t CScString::CompareNoCase(const wchar_t* text) const {
    const wchar_t* mine = m_Text.c_str();
    for (size_t i = 0;; ++i) {
        const wchar_t a = mine[i];
        const wchar_t b = text[i];
        if (a != b) {
            const wchar_t fa = FoldAscii(a);
            const wchar_t fb = FoldAscii(b);
            if (fa != fb) {
                return fa < fb ? -1 : 1;
            }
        }
        if (a == L'\0') {
            return 0;  // both ended together
        }
    }
}

int32_t CScString::Find(const wchar_t* text, int32_t start) const {
    if (text == nullptr || start < 0 || start >= GetLength()) {
        return -1;
    }
    const size_t at = m_Text.find(text, static_cast<size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int32_t>(at);
}

int32_t CScString::ReverseFind(wchar_t character) const {
    if (character == L'\0') {
        return GetLength();
    }
    const size_t at = m_Text.rfind(character);
    return at == std::wstring::npos ? -1 : static_cast<int32_t>(at);
}

CScString CScString::Left(int32_t count) const {
    CScString result;
    if (count > 0) {
        result.m_Text = m_Text.substr(0, static_cast<size_t>(count));
    }
    return result;
}

CScString CScString::Right(int32_t count) const {
    CScString result;
    if (count >= GetLength()) {
        result.m_Text = m_Text;
    } else if (count > 0) {
        result.m_Text = m_Text.substr(m_Text.size() - static_cast<size_t>(count));
    }
    return result;
}

void CScString::Format(const wchar_t* format, ...) {
    size_t size = 256;
    for (;;) {
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[size]);
        if (!buffer) {
            return;
        }
        va_list args;
        va_start(args, format);
        const int written = std::vswprintf(buffer.get(), size, format, args);
        va_end(args);
        if (written >= 0 && static_cast<size_t>(written) < size) {
            m_Text.assign(buffer.get());  // up to the first NUL, which %lc may have put inside
            return;
        }
        // The wide form reports only failure (-1) when the result does not fit, so this mostly
        // doubles; the cap ends formats that fail at every size.
        size = written < 0 ? size * 2 : static_cast<size_t>(written) + 1;
        if (size > kFormatCap) {
            return;
        }
    }
}

int32_t CScString::Replace(const wchar_t* find, const wchar_t* replacement) {
    const std::wstring from(find);
    const std::wstring to(replacement);
    if (from == to || from.empty() || m_Text.empty()) {
        return 0;
    }
    std::wstring result;
    size_t position = 0;
    for (size_t at = m_Text.find(from); at != std::wstring::npos; at = m_Text.find(from, position)) {
        result.append(m_Text, position, at - position).append(to);
        position = at + from.size();
    }
    result.append(m_Text, position, std::wstring::npos);
    m_Text.swap(result);
    return 0;
}
