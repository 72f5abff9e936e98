/*
 * Turns the shared vocabulary list into the definitions that the header declares.
 */
#include "kivo_vocabulary.h"

namespace Vesk {

#define KIVO_TEXT(name, text) const lornUTF16LiteralToUTF16 name(CFSTR(text));
#include "kivo_vocabulary.inc"
#undef KIVO_TEXT

}  // namespace Vesk
