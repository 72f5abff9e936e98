// Status codes of the clip model: 0 is success, the rest lie in the 0xFFFCxxxx range, held as a
// 32-bit pattern zero-extended in a long.
#pragma once

namespace kivo_middle_clip_manager {

enum : long {
    CLIP_SUCCESS = 0,
    CLIP_ERR_INTERNAL = 0xFFFCFFFF,
    CLIP_ERR_INVALID_ARG = 0xFFFCFFFE,
    CLIP_ERR_NULL_POINTER = 0xFFFCFFFD,
    CLIP_ERR_NO_MEMORY = 0xFFFCFFFC,
    CLIP_ERR_ACCESS = 0xFFFCFFFB,
    CLIP_ERR_NOT_SET = 0xFFFCFFFA,
    CLIP_ERR_NO_AUDIO = 0xFFFCFFF9,
    CLIP_ERR_EXISTS = 0xFFFCFFF8,
    CLIP_ERR_NOTIFY = 0xFFFCFFF7,
    CLIP_ERR_UNBOUND = 0xFFFCFFF6,
    CLIP_ERR_NOT_AVAILABLE = 0xFFFCFFEA,
};

}  // namespace kivo_middle_clip_manager
