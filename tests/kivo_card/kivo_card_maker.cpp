// kivo_card_maker CARD: records the sample Kivo card into the folder CARD (which must not exist):
// a DV 100 clip of two channels and an AVC-Intra 100 clip of four, exported through the
// clip-writer library, and a one-file long-GOP clip. The essence is made in a temporary folder
// (under TMPDIR), removed at the end. Exit status 0, 1 with the reason, 2 for a usage error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "kivo_card_maker.h"

namespace {

const char kUsage[] =
    "usage: kivo_card_maker CARD\n"
    "  records the sample Kivo card (a DV 100 clip, an AVC-Intra 100 clip and a one-file long-GOP\n"
    "  clip) into the folder CARD, which must not exist\n"
    "  --help  print this text\n";

// A folder of its own under the system's temporary folder, removed when the holder goes.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code failed;
        std::string pattern = (std::filesystem::temp_directory_path(failed) / "kivo_card_maker.XXXXXX").string();
        if (!failed && mkdtemp(pattern.data()) != nullptr) {
            m_Path = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Anything that looks like an option is one (a folder whose name begins with "-" is given as "./-name").
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
        if (argc >= 2 && argv[1][0] == '-') {
            std::fprintf(stderr, "kivo_card_maker: unknown option %s\n", argv[1]);
        }
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* folder = argv[1];
    if (std::filesystem::exists(folder)) {
        std::fprintf(stderr, "kivo_card_maker: %s exists\n", folder);
        return 1;
    }
    const ScratchFolder scratch;
    if (scratch.Path().empty()) {
        std::fprintf(stderr, "kivo_card_maker: cannot make a temporary folder for the essence\n");
        return 1;
    }
    const std::string error =
        kivo_card::MakeSampleCard(std::filesystem::absolute(folder).string(), 3, scratch.Path());
    if (!error.empty()) {
        std::fprintf(stderr, "kivo_card_maker: %s\n", error.c_str());
        return 1;
    }
    std::printf("kivo_card_maker: recorded %s\n", folder);
    return 0;
}
