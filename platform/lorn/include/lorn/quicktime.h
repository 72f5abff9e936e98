// The host's QuickTime container (CompID_qtMSPGuid) for MOV and MP4 files, read through
// libavformat and decoded through libavcodec. It lives in a library of its own so that only the
// programs that register it link the media libraries.
#pragma once

#include "lorn/lorn_unknown.h"

namespace lorn {

// Makes the container: IMediaContainer2 (and IMediaContainer) for one file, whose sample
// mapping also answers ISampleProvider2, IUncompressedImageProvider and IUncompressedAudioProvider.
int32_t CreateQuickTimeContainer(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

}  // namespace lorn
