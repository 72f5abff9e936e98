// Loading libraries by the names the code gives them: "@rpath/Name.dylib" is looked for next to
// the image that asks, then along that image's run paths; "@loader_path/" means the asking
// image's folder and "@executable_path/" the program's.
#pragma once

#include <string>

extern "C" {
// dlopen() with the names above resolved for the calling image. When no candidate exists the
// bare name goes to dlopen(), so dlerror() explains the failure.
void* macos_dlopen(const char* path, int mode);
}

namespace macos {

// The file `path` stands for when loaded from the image holding `callerAddress`: `path` itself
// when it has no "@" prefix, the first existing candidate otherwise, or empty when none exists.
std::string ResolveImagePath(const char* path, const void* callerAddress);

}  // namespace macos
