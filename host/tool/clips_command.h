// veskhost clips and veskhost samples: a bundle's master clips as AAF dumps, and the samples of
// one file read through its container's sample mapping.
#pragma once

#include <cstdint>

#include "aaf/AAF.h"
#include "host/bundle.h"

// Writes "veskhost: WHAT failed with 0x..." to the error stream and answers 1.
int Fail(const char* what, int32_t result);
// Prints the file's AAF dump without timestamps and closes the file; 0, or 1 when the dump fails.
int PrintAAFDump(IAAFFile* file);

int PrintClips(vesk_host::Bundle& bundle, const char* folder);
int WriteSamples(vesk_host::Bundle& bundle, const char* file, const char* outFolder);
