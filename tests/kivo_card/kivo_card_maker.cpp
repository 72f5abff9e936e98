// kivo_card_maker CARD: records the sample Kivo card into the folder CARD (which must not exist):
// a DV 100 clip of two channels and an AVC-Intra 100 clip of four, exported through the
// clip-writer library, and a one-file long-GOP clip. Exit status 0, or 1 with the reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kivo_card_maker.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kivo_card_maker CARD\n");
        return 2;
    }
    if (std::filesystem::exists(argv[1])) {
        std::fprintf(stderr, "kivo_card_maker: %s exists\n", argv[1]);
        return 1;
    }
    const std::string error = kivo_card::MakeSampleCard(std::filesystem::absolute(argv[1]).string());
    if (!error.empty()) {
        std::fprintf(stderr, "kivo_card_maker: %s\n", error.c_str());
        return 1;
    }
    std::printf("kivo_card_maker: recorded %s\n", argv[1]);
    return 0;
}
