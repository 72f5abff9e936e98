// Stand-ins for Vardo: without KIVO_STUB_EMPTY_HEADER it offers its reader but not the header entry
// points; with it, every name, a reader that opens any file and an empty header. The commands
// received are kept for the test to read.
#include <cstdint>
#include <vector>

#define STUB_ENTRY extern "C" __attribute__((visibility("default")))

namespace {
std::vector<uint32_t> g_commands;
}

STUB_ENTRY const std::vector<uint32_t>* StubCommands() { return &g_commands; }

STUB_ENTRY int32_t Readop1b(void*, void*, uint32_t command) {
    g_commands.push_back(command);
#ifdef KIVO_STUB_EMPTY_HEADER
    return command == 1 ? 1 : command == 4 ? 4 : -1;
#else
    return command == 4 ? 4 : -1;
#endif
}

#ifdef KIVO_STUB_EMPTY_HEADER
STUB_ENTRY uint32_t Readop1bHeaderSize() { return 0; }
STUB_ENTRY int32_t Readop1bHeader(unsigned char*) { return 0; }
#endif
