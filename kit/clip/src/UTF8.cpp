// Character counts of UTF-8 texts by their first bytes.
#include <hollin/utf8.h>

namespace kivo_middle_clip_manager {

namespace {

// Bytes of the character that starts with `lead`; 0 for a byte no character starts with.
unsigned long characterBytes(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

}  // namespace

bool CUTF8::IsValidLength(const std::string& text, unsigned long max) {
    if (text.size() <= max) return true;
    unsigned long characters = 0;
    for (std::string::size_type at = 0; at < text.size();) {
        const unsigned long bytes = characterBytes(static_cast<unsigned char>(text[at]));
        if (bytes == 0) return false;
        if (++characters > max) return false;
        at += bytes;
    }
    return true;
}

bool CUTF8::GetLength(const std::string& text, unsigned long& characters) {
    characters = 0;
    for (std::string::size_type at = 0; at < text.size();) {
        const unsigned long bytes = characterBytes(static_cast<unsigned char>(text[at]));
        if (bytes == 0) return false;
        ++characters;
        at += bytes;
    }
    return true;
}

}  // namespace kivo_middle_clip_manager
