// Why a one-file (OP1b) clip cannot be served as the clip its header and clip XML announce, found
// from its index tables alone (no essence is read): a video index segment whose entries do not
// rise through its partition's essence, or that announces more pictures than it indexes; a sound
// element that its index's edit-unit size and duration do not fill exactly; header durations
// other than the count of pictures the index places, clip XML durations above it. The reader
// places every picture by these tables and ends its stream at the header's count, so a clip that
// fails is refused rather than served with pictures that never come or come from the wrong bytes.
#pragma once

#include <cstdint>
#include <string>

namespace Vesk::Impl {

// The cause, in words, naming the unit and its byte; empty when the index tables hold together
// (or cannot be read at all: the clip's other checks name that). `headerPictures` is the duration
// the reader works with (its header's), `listedPictures` the one the clip is listed with (its
// clip XML's); 0 for either leaves it unchecked.
std::string OneFileDamage(const std::string& path, uint64_t headerPictures, uint64_t listedPictures);

}  // namespace Vesk::Impl
