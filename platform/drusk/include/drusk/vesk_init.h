// Start and end of a bundle's use of the host utility library.
#pragma once

#include "lorn/lorn_factory.h"

// Keeps the host's component factory while at least one user has initialised the library.
// LORN_E_POINTER for a null factory.
int32_t VeskInitialize(ILornComponentFactory* factory);
// Ends one initialisation; the last one lets the factory go. Extra calls do nothing.
void VeskTerminate();

namespace drusk {
// Number of initialisations not yet ended.
int32_t InitializationCount();
}  // namespace drusk
