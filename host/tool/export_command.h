// veskhost export: a card's master clips exported through the bundle's volume writer to a folder.
#pragma once

#include <cstdint>

#include "host/bundle.h"

// Every master clip of `card`, read as its essence files deliver them, handed to the partner
// volume writer of the card's volume component with the project set to the first clip's raster,
// scan and rate; `videoFormat` is the position chosen in the writer's video-format list. Pictures
// go to the volume writer as it asks for them (10-bit YCbCr 4:2:2 at the project's raster:
// decoded ones converted, stored ones the bundle does not decode decoded by the host), or as
// stored DV frames to its DV formats. A volume without a volume writer has each clip exported by a
// new instance of the bundle's container writer into "TARGET/<clip name>.mxf", its pictures
// described at the project's raster. A clip that cannot be exported is refused with a message and
// leaves no file; the others are written, and a last line counts both. A clip the bundle cannot read
// is named as its records name it. 0 when every clip was written, 5 when every listed clip was
// written but the bundle recorded an error or warning while the export ran (media it does not list,
// a medium cut short), 3 when no volume component supports the card (or nothing can write it), 2
// when `formatGiven` and the clips go through a container writer (which has no format list), 1 when
// a clip was refused or on a failure (with a message).
int ExportClips(vesk_host::Bundle& bundle, const char* card, const char* target, uint32_t videoFormat,
                bool formatGiven);
