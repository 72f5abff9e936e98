// Why a card's OP-Atom file cannot be served as the whole clip its header metadata announces: a
// copy cut short, one whose tail was zero-filled, one whose durations promise more edit units than
// its essence element holds. The host's generic container maps only what the essence holds, so
// the clip is refused rather than listed at the header's length.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAF.h"

namespace Vesk::Impl {

// What the header metadata announces of the file's one essence stream: the most edit units any
// picture or sound track or the descriptor gives, counted at the descriptor's sample rate.
struct KivoAnnouncedEssence {
    bool known = false;
    bool sound = false;
    aafRational_t rate{0, 1};
    uint64_t units = 0;
    uint64_t descriptorUnits = 0;  // the file descriptor's own length; 0 when it gives none
    // A sound descriptor's channels, bits and block align; 0 when it gives none.
    uint32_t channels = 0, bits = 0, blockAlign = 0;
};

// Read from the file's AAF view; `known` stays false when the view has no file descriptor.
KivoAnnouncedEssence AnnouncedEssence(IAAFHeader* header);

// The cause, in words, why the OP-Atom file at `path` (UTF-8) holds less than it announces; empty
// when it begins with its header partition pack, its footer partition and index are where its
// header partition puts them, its items lead from one to the next up to the footer (no bytes
// that begin no key, no partition pack away from the place it names), its essence holds every
// announced edit unit, a single element of pictures is filled by its index's edit units exactly
// as many times as its descriptor announces, its sound samples are as long as its sound descriptor's
// block align, its channels and bits and its index's edit units say, and its first and last
// pictures begin as their coding's pictures begin.
// Reads the partition packs, the KLV keys and index segments, and the first bytes of two pictures
// (of every picture only once the file is found damaged).
std::string OpAtomDamage(const std::string& path, const KivoAnnouncedEssence& announced);

// Where the header metadata of the file at `path` (UTF-8) stands, as a failure record names it:
// "its header metadata from byte <a> to byte <b>" (its header partition's header byte count from
// the end of its header partition pack, cut at the end of the file); empty when the file does not
// begin with a header partition pack.
std::string HeaderMetadataPlace(const std::string& path);

// Why the header metadata of the file at `path` (UTF-8) cannot be read, as far as its items show:
// the first item whose length does not end where a key begins, or where the header metadata
// stands when its items lead from one to the next; empty when the file does not begin with a
// header partition pack.
std::string HeaderMetadataProblem(const std::string& path);

}  // namespace Vesk::Impl
