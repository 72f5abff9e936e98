// File steps both AVC thumbnail makers share: the BMP file they write, read back whole.
#pragma once

#include <vector>

namespace kivo_middle_bitmap {

// Header and `pixelBytes` pixel rows of an 80-pixel-wide BMP of `height` rows as the whole file at
// `path` (truncated first). True when every pixel byte was written.
bool WriteAvcBmpFile(const char* path, const unsigned char* pixels, int height);

// The first `count` bytes of the file at `path`; empty when it cannot be read in full.
std::vector<unsigned char> ReadFileStart(const char* path, unsigned long count);

}  // namespace kivo_middle_bitmap
