// Path helpers of the utility library: a file's base name, and file URLs.
#pragma once

#include <string>

#include "lorn/lorn_string.h"

namespace Vesk {

// The file name of `path` without its folder and without its extension (the text after the last
// "." of the name, unless the name starts with it), as a new host string (one reference).
// LORN_E_POINTER for a null argument.
int32_t VeskSplitPath(ILornString* path, ILornString** out);

// The file URL of an absolute path: "file://" and the path with every byte other than letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded (UTF-8 bytes of non-ASCII characters
// included), as a new host string (one reference). LORN_E_INVALIDARG for an empty or relative
// path, LORN_E_POINTER for a null argument.
int32_t MakeURLPathFromFilePath(ILornString* path, ILornString** url);

}  // namespace Vesk

namespace drusk {

// The same URL from UTF-8 text; empty for an empty or relative path.
std::string FileURLFromPath(const std::string& path);
// The path of a file URL ("file://" with an empty or "localhost" host), percent-decoded; false
// for other URLs and malformed escapes.
bool PathFromFileURL(const std::string& url, std::string* path);

}  // namespace drusk
