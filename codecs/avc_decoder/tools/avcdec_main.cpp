// avcdec INPUT OUTPUT: decodes an Annex B file into raw pictures (see AvcdecUsage).
#include <fstream>
#include <iostream>
#include <iterator>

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
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
