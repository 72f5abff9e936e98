// avcdec INPUT OUTPUT: decodes an Annex B file into raw pictures (see AvcdecUsage).
#include <fstream>
#include <iostream>
#include <vector>

#include "avcdec.h"

namespace {

// The input file, read a block at a time where avcdec asks.
class FileInput : public AvcdecInput {
public:
    explicit FileInput(std::ifstream& file) : file_(file) {}
    bool Read(uint64_t offset, uint8_t* data, size_t size, size_t* got) override {
        *got = 0;
        file_.clear();
        // Reading on from where the last read ended needs no seek, so pipes work too.
        if (offset != next_ && !file_.seekg(static_cast<std::streamoff>(offset))) return false;
        file_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
        *got = static_cast<size_t>(file_.gcount());
        next_ = offset + *got;
        return !file_.bad();
    }

private:
    std::ifstream& file_;
    uint64_t next_ = 0;
};

}  // namespace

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
    FileInput input(in);
    const int code = RunAvcdec(options, input, *out, std::cerr, DefaultAvcdecApi());
    out->flush();
    if (!*out) {
        std::cerr << "avcdec: writing " << options.output << " failed\n";
        return 2;
    }
    return code;
}
