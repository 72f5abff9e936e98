// The flavour of a DV frame, read from its header block and source pack, and the one a volume
// writer's DV format takes, read from the format's label: the host refuses a clip of another
// flavour before the writer sees it (consumer DV and DVCPRO 25 frames of 576 lines share their
// size, so only the flavour tells them apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veskhost {

struct DvFlavour {
    enum Family { kUnknown, kDv25, kDvcpro25, kDvcpro50, kDvcpro100_1080, kDvcpro100_720 };
    Family family = kUnknown;
    bool fifty = false;  // 50 Hz (625-line) system

    // Bytes of one frame; 0 for an unknown family.
    uint32_t FrameSize() const;
    // "DV 25 4:2:0", "DVCPRO 25 4:1:1", "DVCPRO 50", "DVCPRO 100 1080" or "DVCPRO 100 720".
    std::string Name() const;
    // Whether a writer of `format`'s flavour stores this frame under the right label: the same
    // family and system, where at 60 Hz consumer DV and DVCPRO 25 (both 4:1:1) count as one.
    bool FitsFormat(const DvFlavour& format) const;
};

// The flavour of the DV frame at `frame`; unknown when the bytes hold no DV header and source pack.
DvFlavour DvFlavourOfFrame(const uint8_t* frame, size_t size);

// The flavour of a writer's DV format label ("DV 50i", "DVCPRO 25 29.97i", "DVCPRO 100 1080i/50",
// ...); unknown for any other label.
DvFlavour DvFlavourOfFormat(const std::string& label);

}  // namespace veskhost
