// veskhost frames: pictures of one clip as its container's sample provider delivers them.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"

// Sets up the provider of `clip`'s container, asks for each frame of `frames` in turn and writes
// each delivered buffer, unchanged, to `out` one after the other; prints one line per frame
// ("frame N: BYTES bytes"). 0, 3 when no volume component supports the clip's folders, 1 on a
// failure or a frame that is not delivered.
int WriteFrames(vesk_host::Bundle& bundle, const char* clip, const char* out, const std::vector<uint64_t>& frames);

// Asks `provider` (set up) for `frame` of track 0 and waits until it is delivered (a decode takes
// milliseconds; a minute without it counts as lost); its bytes in `out`. 0 or the last answer.
int32_t DeliverFrame(lorn::Host& host, Vesk::ISampleProvider* provider, uint64_t frame, std::vector<uint8_t>& out);

// The mapping's sample provider: its ISampleProvider2 as a host asks first, else the plain
// ISampleProvider that some providers answer alone. The query's failure otherwise.
int32_t QuerySampleProvider(Vesk::ISampleMapping* mapping, LornPtr<Vesk::ISampleProvider>* out);
