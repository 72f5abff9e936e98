// Length rules of the clip XML's UTF-8 texts: every text limit of the clip model counts
// characters, told apart by their first byte only (following bytes are not examined).
#pragma once

#include <string>

namespace kivo_middle_clip_manager {

class CUTF8 {
public:
    // True for a text of at most `max` bytes; a longer one must have at most `max` characters and
    // no invalid first byte (0x80-0xBF, 0xF8 and above) among them.
    static bool IsValidLength(const std::string& text, unsigned long max);
    // Counts the characters; false at an invalid first byte, with the count before it. A last
    // character cut short by the end of the text still counts.
    static bool GetLength(const std::string& text, unsigned long& characters);
};

}  // namespace kivo_middle_clip_manager
