// Contract checks of the launcher's library: they hold in every build type.
#pragma once

namespace merrow_ulvin {

[[noreturn]] void UlvinAssertFailed(const char* function, const char* file, unsigned line, const char* condition);

}  // namespace merrow_ulvin

#define ULVIN_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) \
                 : ::merrow_ulvin::UlvinAssertFailed(__func__, __FILE__, __LINE__, #condition))
