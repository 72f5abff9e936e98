// Prints the tape-source identifier of each argument (UTF-8), one hexadecimal line each.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "repeatable_ids.h"

int main(int argc, char** argv) {
    // mbstowcs decodes by LC_CTYPE, and a program starts in the "C" locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    for (int i = 1; i < argc; ++i) {
        // A character takes at least one byte, so the byte count plus a terminator is room enough.
        std::wstring name(std::strlen(argv[i]) + 1, L'\0');
        const size_t n = std::mbstowcs(name.data(), argv[i], name.size());
        if (n == static_cast<size_t>(-1)) {
            std::fprintf(stderr, "not UTF-8: %s\n", argv[i]);
            return 1;
        }
        // Drops the unused zeros, which would otherwise be part of the name.
        name.resize(n);
        const MXFUID id = createFERROWBRENNTapeSourceUUID(name);
        for (unsigned char byte : id.bytes) {
            std::printf("%02x", byte);
        }
        std::printf("\n");
    }
    return 0;
}
