// Status codes of the shot library: 0 is success, the rest lie in the 0xFFFAxxxx range, held as
// a 32-bit pattern zero-extended in a long. -1 (every bit set) is a refusal where stated.
#pragma once

namespace kivo_middle_shot_manager {

enum : long {
    SHOT_SUCCESS = 0,
    SHOT_ERR_REFUSED = -1,
    SHOT_ERR_GENERAL = 0xFFFAFFFF,           // no location, failed reconnection, no relation
    SHOT_ERR_INVALID_ARG = 0xFFFAFFFE,       // e.g. a shot UMID that is not 64 characters
    SHOT_ERR_NO_CLIP = 0xFFFAFFFD,           // an item without clip, or a null item
    SHOT_ERR_NO_MEMORY = 0xFFFAFFFC,
    SHOT_ERR_NOT_ALLOWED = 0xFFFAFFFB,       // empty shot, unbound handle, not markable
    SHOT_ERR_DELETED = 0xFFFAFFFA,
    SHOT_ERR_DELETE_CLIP = 0xFFFAFFF9,
    SHOT_ERR_HAS_RELATION = 0xFFFAFFF8,
    SHOT_ERR_CANNOT_ADD = 0xFFFAFFF7,
    SHOT_ERR_HANDLE_REFUSED = 0xFFFAFFF5,
    SHOT_ERR_CREATE_RELATION = 0xFFFAFFF4,
    SHOT_ERR_NOT_FOUND = 0xFFFAFFF3,
    SHOT_ERR_TAIL_NOT_REMOVABLE = 0xFFFAFFEE,
    SHOT_ERR_JOIN = 0xFFFAFFED,
    SHOT_ERR_CREATING = 0xFFFAFFEC,
    SHOT_ERR_NOTHING_SALVAGED = 0xFFFAFFEB,
    SHOT_ERR_INVALID_VERSION = 0xFFFAFFEA,
    SHOT_ERR_CLIP_IN_ERROR = 0xFFFAFFE9,
    SHOT_ERR_CARD_INIT = 0xFFFAFFE8,
    SHOT_ERR_PROXY = 0xFFFAFFE7,
    SHOT_ERR_CANNOT_SALVAGE = 0xFFFAFFE6,
};

// The bits that every code of the kit's ranges has set.
constexpr long SHOT_KIT_CODE_MASK = 0xFFFA0000;

}  // namespace kivo_middle_shot_manager
