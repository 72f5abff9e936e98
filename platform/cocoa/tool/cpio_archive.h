// Gzip-compressed ASCII cpio ("070707") archives: packing a folder tree and unpacking one safely.
#pragma once

#include <string>

namespace ditto {

// Each answers false after writing one line "ditto: <entry>: <reason>" to standard error.
bool Pack(const std::string& source, const std::string& archive, bool keepParent);
// Nothing outside the destination is ever written: names are checked, folders are entered without
// following links, links may not point out, and special files are refused.
bool Unpack(const std::string& archive, const std::string& destination);

}  // namespace ditto
