// veskhost card: the volume facts, media format answers and clip counts of one card.
#pragma once

#include "host/bundle.h"

// Prints what the bundle tells about FOLDER; 0 when a volume component took it, 3 when none did,
// 1 on a host failure.
int PrintCard(vesk_host::Bundle& bundle, const char* folder);
