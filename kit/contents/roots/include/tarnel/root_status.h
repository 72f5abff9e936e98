// Status codes of the card roots: 0 is success, the rest lie in the 0xFFFBxxxx range, held as a
// 32-bit pattern zero-extended in a long. -1 (every bit set) is a refusal.
#pragma once

namespace kivo_middle_clip_manager {

enum : long {
    ROOT_SUCCESS = 0,
    ROOT_ERR_REFUSED = -1,
    ROOT_ERR_NULL_POINTER = 0xFFFBFFFF,    // a required object is missing
    ROOT_ERR_RIGHT_ROOT = 0xFFFBFFFE,      // a two-root recording asked of a right-eye root
    ROOT_ERR_NO_LOCATION = 0xFFFBFFFD,     // no location manager to create or copy a clip in
    ROOT_ERR_NO_MEMORY = 0xFFFBFFFC,
    ROOT_ERR_NOT_AVAILABLE = 0xFFFBFFFB,   // nothing to forward to, or refused in this state
    ROOT_ERR_LOAD_FAILED = 0xFFFBFFFA,     // loaded, but at least one clip failed
    ROOT_ERR_NO_CLIP = 0xFFFBFFF9,
    ROOT_ERR_NOT_LOADED = 0xFFFBFFF8,      // the clip list of a root not loaded yet
    ROOT_ERR_STOPPED = 0xFFFBFFF7,         // the caller's state asked the load to stop
};

}  // namespace kivo_middle_clip_manager
