// The rule every caller-facing text of a clip and its items meets: at most `max` characters as
// the clip XML counts them, and nothing XML 1.0 cannot carry (such a text would be written, and
// the next load of the clip XML would fail and lose the clip's metadata).
#pragma once

#include <hollin/utf8.h>
#include <hollin/xml/xml_convert.h>

#include <string>

namespace kivo_middle_clip_manager {

inline bool IsValidItemText(const std::string& text, unsigned long max) {
    return CUTF8::IsValidLength(text, max) && CXMLConvert::IsXMLText(text);
}

}  // namespace kivo_middle_clip_manager
