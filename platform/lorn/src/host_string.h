// The host's string object.
#pragma once

#include <string>

#include "lorn/lorn_string.h"
#include "refcounted.h"

namespace lorn {

// Host-private interface id under which a host string answers with itself.
inline constexpr lornUID kHostStringSelf{0x6b1d93c2, 0x41a7, 0x4c0e, {0x9e, 0x53, 0x2f, 0x71, 0x0a, 0xc4, 0x18, 0x5d}};

class HostString final : public RefCounted<ILornString> {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override;
    int32_t Assign(_lornUnicodeType type, ILornString* source) override;
    _lornUnicodeType GetUnicodeType() override { return m_Type; }
    uint32_t GetLength() override;
    const void* GetData() override;
    int32_t SetCharacters(_lornUnicodeType type, const wchar_t* chars, uint32_t count) override;
    int32_t SetText(_lornUnicodeType type, const void* data, int32_t count) override;
    int32_t AppendText(_lornUnicodeType type, const void* data, int32_t count) override;
    int32_t ConvertTo(_lornUnicodeType type) override;
    uint32_t GetCodePointCount() override { return static_cast<uint32_t>(m_Text.size()); }
    int32_t Clear() override;
    const uint16_t* GetUTF16Text() override;
    const wchar_t* GetWideText() override;
    int32_t Compare(ILornString* other, int32_t* result) override;
    int32_t Find(ILornString* what, int32_t start) override;
    const char* GetUTF8Text() override;
    uint32_t IsEmpty() override { return m_Text.empty() ? 1 : 0; }

    const std::u32string& Text() const { return m_Text; }

private:
    void Changed();
    const std::string& UTF8();
    const std::u16string& UTF16();
    const std::wstring& Wide();

    std::u32string m_Text;  // code points
    _lornUnicodeType m_Type = kLornUTF16;
    // Forms handed out, made on request and dropped when the text changes.
    std::string m_UTF8;
    std::u16string m_UTF16;
    std::wstring m_Wide;
    bool m_HaveUTF8 = false;
    bool m_HaveUTF16 = false;
    bool m_HaveWide = false;
};

// The text of any host string as code points (empty for null).
std::u32string TextOf(ILornString* string);

}  // namespace lorn
