// The kit's identity, written into the Identification set of every model the kit creates.
#pragma once

#include <string>

#include "trelkit/metadata/values.h"

// 4.2.0.84.1
MXFProductVersion getTrelkitToolkitVersion();
// "Orvane Trelkit (MacOS X)"
std::wstring getTrelkitPlatform();
