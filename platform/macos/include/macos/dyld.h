// The list of images loaded into the process: the main program at index 0, then every shared
// object in load order. An image's header is the address it is mapped at (its ELF header here),
// the same address dladdr() reports as dli_fbase for code inside it.
#pragma once

#include <cstdint>

struct mach_header;

extern "C" {
uint32_t _dyld_image_count(void);
// Null past the last image.
const struct mach_header* _dyld_get_image_header(uint32_t index);
// The image's path as it was loaded (the program's own path for index 0); null past the last image.
const char* _dyld_get_image_name(uint32_t index);
}
