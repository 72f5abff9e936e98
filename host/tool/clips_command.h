// veskhost clips and veskhost samples: a bundle's master clips as AAF dumps, and the samples of
// one file read through its container's sample mapping.
#pragma once

#include "host/bundle.h"

int PrintClips(vesk_host::Bundle& bundle, const char* folder);
int WriteSamples(vesk_host::Bundle& bundle, const char* file, const char* outFolder);
