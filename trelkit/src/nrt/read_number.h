// One number read from the start of a text through a classic-locale stream.
#pragma once

#include <ios>
#include <string>

#include "trelkit/klv/util.h"
#include "trelkit/nrt/value_syntax.h"

namespace nrt_detail {

// Valid when the stream has neither failed nor broken; what follows the number is not read.
template <typename T>
T ReadNumber(const std::string& text, const char* condition, bool hex = false) {
    Durnwell::istringstream_classic in(text);
    if (hex) in >> std::hex;
    T value{};
    in >> value;
    util::assertion_check(!in.fail() && !in.bad(), condition);
    return value;
}

}  // namespace nrt_detail
