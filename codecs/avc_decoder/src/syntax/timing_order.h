// Output order from picture order counts: HRD delays only say how long each picture is shown and
// where the pictures of an IDR period go among those before it.
#pragma once

#include <cstdint>

struct AvcuDecoder;
struct AvcuPictureStore;

// At the first slice of `picture` (coded as `structure`, with `frame_num`), before it enters output
// order: when its display key disagrees with the picture order counts of the pictures since the same
// IDR picture, it is put at its count's place, without repeats. Decoder lock held.
void CheckTimingAgainstCounts(AvcuDecoder* decoder, AvcuPictureStore* picture, uint32_t structure, uint32_t frame_num);

// Whether a picture may be shown `dpb_output_delay` after its removal: no later than the decoded
// picture buffer can hold it.
bool OutputDelayPossible(const AvcuDecoder* decoder, uint32_t dpb_output_delay);

// The output countdown a frame starts with: two per showing, as its pic_struct repeats it.
uint8_t RepeatCountdown(const AvcuPictureStore* frame);
