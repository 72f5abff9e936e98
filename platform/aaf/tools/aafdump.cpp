// aafdump: prints an AAF view of a file as text (identifications, mobs, slots, segments,
// descriptors and every property present).
//
//   aafdump [--dictionary] [--no-timestamps] FILE
//
// Exit status: 0 printed, 1 the file could not be opened or dumped, 2 bad command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "aaf/Cravel.h"

namespace {

// Decodes one sequence per turn. The high bits of the lead byte give the number of following
// bytes, and a stray lead or a sequence cut off by the end of the text becomes U+FFFD and advances
// by a single byte, so decoding resumes at the very next one.
std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1, C3 & 1F gives
        // 3, and (3 << 6) | 29 gives E9.
        uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

int Usage() {
    std::fprintf(stderr, "usage: aafdump [--dictionary] [--no-timestamps] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    cravel::DumpOptions options;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dictionary") == 0) {
            options.dictionary = true;
        } else if (std::strcmp(argv[i], "--no-timestamps") == 0) {
            // A second file name ends in the usage text just as an unknown option does, and so
            // does a lone "-".
            options.timestamps = false;
        } else if (argv[i][0] == '-' || path != nullptr) {
            return Usage();
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) {
        return Usage();
    }

    IAAFFile* file = nullptr;
    const HRESULT opened = AAFFileOpenExistingRead(FromUtf8(path).c_str(), 0, &file);
    if (opened < 0) {
        std::fprintf(stderr, "aafdump: cannot open %s: %s (0x%08x)\n", path, cravel::ResultName(opened),
                     static_cast<unsigned>(opened));
        return 1;
    }
    std::string text;
    const HRESULT dumped = cravel::DumpFile(file, options, &text);
    // The file is closed and released before the result is looked at, so both outcomes of the dump
    // give it back.
    file->Close();
    file->Release();
    if (dumped < 0) {
        std::fprintf(stderr, "aafdump: cannot dump %s: %s (0x%08x)\n", path, cravel::ResultName(dumped),
                     static_cast<unsigned>(dumped));
        return 1;
    }
    // Written by size, so a zero byte in the text would not end the output early.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
