// Reading helpers shared by the MXF value codings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <istream>

#include "trelkit/klv/util.h"

namespace mxfutil {
namespace detail {

// A forged count reserves no more than this many bytes ahead of what has been read.
constexpr uint64_t kReserveAhead = 1u << 20;

inline size_t reserveFor(uint64_t count, uint64_t elementSize) {
    return static_cast<size_t>(std::min<uint64_t>(count, kReserveAhead / std::max<uint64_t>(elementSize, 1)));
}

// Element bytes beyond those read are skipped by reading them, so pipes work as well as files.
inline void skipRest(std::istream& in, uint64_t size, uint64_t used) {
    util::assertion_check(used <= size, "valid external length");
    for (uint64_t left = size - used; left > 0;) {
        const std::streamsize step = static_cast<std::streamsize>(std::min<uint64_t>(left, 1u << 16));
        in.ignore(step);
        util::assertion_check(in.gcount() == step, "successful seekg()");
        left -= static_cast<uint64_t>(step);
    }
}

}  // namespace detail
}  // namespace mxfutil
