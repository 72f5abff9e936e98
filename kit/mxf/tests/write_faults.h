// Faults injected into the writes of one file: while armed, the process's write() calls to a
// descriptor open on that file are counted from 1, and those the predicate picks fail with EIO.
// Writes to every other file go through untouched. Defined once in write_faults_test.cpp.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace mxf_test {

// (ordinal among the armed file's writes, bytes asked for, file position) -> fail this write.
using WriteFault = std::function<bool(int ordinal, size_t length, off_t position)>;

// Arms the fault for `path` while in scope; Count() tells how many writes reached the file.
class WriteFaults {
public:
    WriteFaults(const std::string& path, WriteFault fault);
    ~WriteFaults();
    WriteFaults(const WriteFaults&) = delete;
    WriteFaults& operator=(const WriteFaults&) = delete;
    int Count() const;
    int Failed() const;
};

}  // namespace mxf_test
