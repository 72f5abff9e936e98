// What the fuzz targets share: taking choices from the front of the input, and a file of the
// input's bytes for the readers that only open paths.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace vesk_fuzz {

// A broken invariant ends the run as a finding.
inline void Require(bool condition) {
    if (!condition) std::abort();
}

// The same, naming the property in the finding's output, so a trip says which one broke.
inline void Require(bool condition, const char* property) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: property broken: %s\n", property);
        std::abort();
    }
}

// Every "byte N" of `words` is one the file holds (N no larger than its size: the end is a place).
inline void NamesBytesOfTheFile(const std::string& words, uint64_t size) {
    for (size_t at = words.find("byte "); at != std::string::npos; at = words.find("byte ", at + 5)) {
        uint64_t value = 0;
        for (size_t i = at + 5; i < words.size() && words[i] >= '0' && words[i] <= '9'; ++i) {
            value = value * 10 + uint64_t(words[i] - '0');
            Require(value <= size, "a cause names only bytes the file holds");  // stops before an overflow
        }
    }
}

// True when `f` returns, false when it throws the refusal the target expects of bad input.
template <typename Refusal, typename F>
bool Completes(F f) {
    try {
        f();
        return true;
    } catch (const Refusal&) {
        return false;
    }
}

// Choices taken from the front of the input; once it runs out every choice is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}

    uint8_t Byte() {
        if (m_Size == 0) return 0;
        --m_Size;
        return *m_Data++;
    }
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return value;
    }
    const uint8_t* Data() const { return m_Data; }
    size_t Size() const { return m_Size; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
};

// A folder of this process (removed at exit) holding files of fuzz inputs.
class Scratch {
public:
    Scratch() {
        const char* base = std::getenv("VESK_TEST_TMP");
        if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
        if (base == nullptr || *base == '\0') base = "/tmp";
        m_Folder = std::filesystem::path(base) / ("vesk-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_Folder);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Writes the bytes to `name` in the folder; the file's path.
    std::string Write(const std::string& name, const uint8_t* data, size_t size) const {
        const std::string path = (m_Folder / name).string();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) std::abort();  // a harness failure, not a finding in the parser
        return path;
    }

    const std::filesystem::path& Folder() const { return m_Folder; }

    static const Scratch& Get() {
        static const Scratch scratch;
        return scratch;
    }

private:
    std::filesystem::path m_Folder;
};

}  // namespace vesk_fuzz
