// A stand-in for Vardo that offers its reader but not the header entry points, for the test of a
// library missing one of its names.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t Readop1b(void*, void*, uint32_t command) {
    return command == 4 ? 4 : -1;
}
