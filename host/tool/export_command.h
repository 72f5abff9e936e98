// veskhost export: a card's master clips exported through the bundle's volume writer to a folder.
#pragma once

#include <cstdint>

#include "host/bundle.h"

// Every master clip of `card`, read as its essence files deliver them, handed to the partner
// volume writer of the card's volume component with the project set to the first clip's raster,
// scan and rate; `videoFormat` is the position chosen in the writer's video-format list. A volume
// without a volume writer has each clip exported by a new instance of the bundle's container
// writer into "TARGET/<clip name>.mxf", its pictures described at the project's raster. 0, 3
// when no volume component supports the card (or nothing can write it), 1 on a failure (with a
// message).
int ExportClips(vesk_host::Bundle& bundle, const char* card, const char* target, uint32_t videoFormat);
