// The Trelkit KLV reader over any bytes, read as a file (seekable) and as a pipe (not seekable),
// into a writer and into a header verifier over the same bytes. Failures must be the reader's own
// exceptions; what the writer copies must be the input's bytes up to where reading stopped; a
// read that succeeds must copy the input whole and verify against it.
//
// Input: the stream's bytes, nothing else.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"

namespace {

// Reads `in` into a writer; true when the read ended normally. The copy goes to `copy`.
bool CopyThrough(std::istream& in, std::string& copy) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    klv_test::ErrorRecorder errors;
    GenericKLVReader reader(&writer);
    reader.setErrorHandler(&errors);
    bool read = false;
    try {
        reader.read(in);
        read = true;
    } catch (const klvutil::parse_error&) {
        // Warnings may come first; the parse error is reported once, last.
        if (errors.reports.empty() || errors.reports.back().kind != "fatalError") std::abort();
        for (size_t i = 0; i + 1 < errors.reports.size(); ++i) {
            if (errors.reports[i].kind == "fatalError") std::abort();
        }
    } catch (const util::assertion_failure&) {
    }
    if (errors.starts != 1 || errors.ends != 1) std::abort();
    copy = out.str();
    return read;
}

void CheckCopy(const uint8_t* data, size_t size, bool read, const std::string& copy) {
    if (copy.size() > size || std::memcmp(copy.data(), data, copy.size()) != 0) std::abort();
    if (read && copy.size() != size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vesk_fuzz::Scratch::Get().Write("input.klv", data, size);
    std::string copy;
    bool fileRead = false;
    {
        std::ifstream file(path, std::ios::binary);
        fileRead = CopyThrough(file, copy);
        CheckCopy(data, size, fileRead, copy);
    }
    klv_test::MemoryStream pipe(data, size, false);
    const bool pipeRead = CopyThrough(pipe, copy);
    CheckCopy(data, size, pipeRead, copy);
    if (fileRead != pipeRead) std::abort();

    // Header verification of the input against itself.
    std::ifstream source(path, std::ios::binary);
    std::ifstream against(path, std::ios::binary);
    VerifyingKLVHandler verifier(against, nullptr);
    GenericKLVReader reader(&verifier);
    try {
        reader.read(source);
    } catch (const klvutil::parse_error&) {
        if (fileRead) std::abort();
    } catch (const util::assertion_failure&) {
        if (fileRead) std::abort();
    } catch (const VerifyingKLVHandler::exception&) {
        std::abort();  // the same bytes cannot differ
    }
    return 0;
}
