// What the source units of the clip implementation share: the record of an answer outside the
// expected set, and the access test every clip operation begins with.
#pragma once

#include <hollin/clip_status.h>

#include "ClipLog.h"

namespace kivo_middle_clip_manager {

// Another component answered outside the set its caller expects.
inline long internalFault(long code, const char* function) {
    HOLLIN_LOG_AT(function, kivo_middle_common::LOG_ERROR,
                  "Hollin module error occurred(errCode = 0x%lx).",
                  static_cast<unsigned long>(code));
    return code;
}

// A location answer that is neither success nor a lost medium is the kit's own fault.
inline long locationFault(long status, const char* function) {
    if (status == CLIP_SUCCESS || status == CLIP_ERR_ACCESS) return status;
    return internalFault(status, function);
}

}  // namespace kivo_middle_clip_manager

// Every operation of an unloaded or deleted clip answers `failure` after one record.
#define CLIP_ACCESS_OR(failure) \
    HOLLIN_REFUSE_IF(!mx_bAccessible, failure, "Can't access object.")
#define CLIP_ACCESS() CLIP_ACCESS_OR(CLIP_ERR_ACCESS)
