// One error record of the kit's log per failure: empty category, the failing function, the
// source file's name and line, level 0, a fixed message.
#pragma once

#include "mostel/log.h"

#define VARDO_LOG(source, function, message)                                                  \
    do {                                                                                      \
        kivo_middle_common::Log vardoLog_("", function, source, __LINE__,                     \
                                          kivo_middle_common::LOG_ERROR);                     \
        vardoLog_.SetMessage("%s", message);                                                  \
    } while (0)

// A level-1 record: something the caller asked for was not done, but nothing failed.
#define VARDO_NOTICE(source, function, message)                                               \
    do {                                                                                      \
        kivo_middle_common::Log vardoLog_("", function, source, __LINE__,                     \
                                          kivo_middle_common::LOG_NOTICE);                    \
        vardoLog_.SetMessage("%s", message);                                                  \
    } while (0)
