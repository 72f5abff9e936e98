// The recording clip-writer library (tovrin_recording.cpp) as the tests drive it: the binding
// loads it by file name; this handle keeps it loaded and reads its record of calls.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo_test {

class TovrinDouble {
public:
    // `file`: the double's library file; the binding must be pointed at the same file.
    explicit TovrinDouble(const char* file) : m_Library(dlopen(file, RTLD_NOW)) {
        if (m_Library == nullptr) throw std::runtime_error(std::string("cannot load ") + file);
        m_Calls = reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(m_Library, "KivoTovrinDoubleCalls"));
        m_Fail = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(m_Library, "KivoTovrinDoubleFail"));
        m_Reset = reinterpret_cast<void (*)()>(dlsym(m_Library, "KivoTovrinDoubleReset"));
        if (m_Calls == nullptr || m_Fail == nullptr || m_Reset == nullptr) {
            dlclose(m_Library);
            throw std::runtime_error("not the recording double");
        }
        m_Reset();
    }
    ~TovrinDouble() {
        m_Reset();
        dlclose(m_Library);
    }
    TovrinDouble(const TovrinDouble&) = delete;
    TovrinDouble& operator=(const TovrinDouble&) = delete;

    // Every call so far, as "TvrOpen(h1, \"/card\", \"serial\")"; handles are h1, h2, ... in
    // the order they were made; sample calls show their byte counts.
    std::vector<std::string> Calls() const {
        std::string all(m_Calls(nullptr, 0), '\0');
        m_Calls(all.data(), all.size());
        std::vector<std::string> calls;
        size_t from = 0;
        for (size_t end; (end = all.find('\n', from)) != std::string::npos; from = end + 1) {
            calls.push_back(all.substr(from, end - from));
        }
        return calls;
    }
    // `name` answers `status` from now on (TvrGetNewHandle answers null); 0 undoes it.
    void Fail(const char* name, int32_t status) const { m_Fail(name, status); }
    // Forgets calls and failures.
    void Reset() const { m_Reset(); }

private:
    void* m_Library;
    size_t (*m_Calls)(char*, size_t) = nullptr;
    void (*m_Fail)(const char*, int32_t) = nullptr;
    void (*m_Reset)() = nullptr;
};

}  // namespace kivo_test
