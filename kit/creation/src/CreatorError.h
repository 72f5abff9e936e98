// Throwing the kit's exceptions from the clip creator: a message (error type 0 unless given) or
// the status code of a failed call, recorded with the raising function, the source named by the
// file's kSource constant, and the line.
#pragma once

#include <mostel/exception.h>

#define OSTWIN_THROW(message)                                                           \
    throw kivo_middle_common::Exception("", __func__, kSource, __LINE__, (message), \
                                        kivo_middle_common::ERROR_GENERAL)
#define OSTWIN_THROW_TYPED(message, type) \
    throw kivo_middle_common::Exception("", __func__, kSource, __LINE__, (message), (type))
#define OSTWIN_THROW_CODE(code) \
    throw kivo_middle_common::Exception("", __func__, kSource, __LINE__, static_cast<long>(code))
// Throws the status of a call that answered non-zero.
#define OSTWIN_CHECK(call)                              \
    do {                                                \
        const long ostwin_status_ = (call);             \
        if (ostwin_status_ != 0) OSTWIN_THROW_CODE(ostwin_status_); \
    } while (0)

class StreamPiece;

namespace kivo_middle_creator {

// Gives a stream piece that no allocator is known for back to the kit's stream-piece allocator
// (which takes back any piece an allocator or stream file of this platform handed out).
void DestroyPiece(StreamPiece* piece);

}  // namespace kivo_middle_creator
