// Records of the essence registry: empty category, the operation's name and the source file
// "EssenceRegistry". Each failing step writes one record where it is found.
#pragma once

#include <mostel/log.h>

#define GORRAN_REGISTRY_LOG(level, ...)                                                           \
    do {                                                                                          \
        kivo_middle_common::Log gorranLog_("", __func__, "EssenceRegistry", __LINE__, (level));   \
        gorranLog_.SetMessage(__VA_ARGS__);                                                       \
    } while (0)

#define GORRAN_SALVAGE_ERROR() GORRAN_REGISTRY_LOG(kivo_middle_common::LOG_ERROR, "Salvage Error")
