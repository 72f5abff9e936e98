// avcdec INPUT OUTPUT: decodes an Annex B file into raw pictures (see AvcdecUsage).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

#include "avcdec.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    AvcdecOptions options;
    std::string error;
    if (!ParseAvcdecArguments(arguments, &options, &error)) {
        std::cerr << "avcdec: " << error << "\n" << AvcdecUsage();
        return 2;
    }
    std::ifstream in(options.input, std::ios::binary);
    if (!in) {
        std::cerr << "avcdec: cannot read " << options.input << "\n";
        return 2;
    }
    // Straight into the vector in large blocks (not character by character); a regular file's size
    // is known, so one block takes it all.
    std::vector<uint8_t> input;
    std::error_code size_error;
    const auto size = std::filesystem::file_size(options.input, size_error);
    const size_t block = size_error ? size_t{1} << 20 : static_cast<size_t>(size) + 1;
    for (size_t held = 0;; held = input.size()) {
        input.resize(held + block);
        in.read(reinterpret_cast<char*>(input.data() + held), static_cast<std::streamsize>(block));
        input.resize(held + static_cast<size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) {
        std::cerr << "avcdec: cannot read " << options.input << "\n";
        return 2;
    }
    std::ofstream file;
    std::ostream* out = &std::cout;
    if (options.output != "-") {
        file.open(options.output, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "avcdec: cannot write " << options.output << "\n";
            return 2;
        }
        out = &file;
    }
    const int code = RunAvcdec(options, input, *out, std::cerr, DefaultAvcdecApi());
    out->flush();
    if (!*out) {
        std::cerr << "avcdec: writing " << options.output << " failed\n";
        return 2;
    }
    return code;
}
