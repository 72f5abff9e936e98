// Why a file a bundle was told to read cannot be its essence or list, in words for its failure
// records: a refusal names the file and the cause, not only a result code.
#pragma once

#include <string>

namespace Vesk {

// Empty when `path` (UTF-8) names a regular file that opens for reading and holds at least one
// byte; otherwise the cause: the system's text for a failed look-up or open ("No such file or
// directory", "Permission denied"), "a folder, not a file", "not a regular file" or "an empty file
// (0 bytes)".
std::string FileProblem(const std::string& path);

}  // namespace Vesk
