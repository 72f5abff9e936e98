// The card vocabulary every Kivo component names folders, clip-XML elements, labels and extensions
// with: UTF-16 constants converted once while the bundle loads.
#pragma once

#include "frame/utf16_constants.h"

namespace Vesk {

#define KIVO_TEXT(name, text) extern const lornUTF16LiteralToUTF16 name;
#include "kivo_vocabulary.inc"
#undef KIVO_TEXT

}  // namespace Vesk
