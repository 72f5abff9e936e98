// The Trelkit MPEG-2 and AVC indexers over any picture elements: an element may be refused with the
// kit's exception, never crash; every edit unit whose picture was taken gets exactly one entry, at
// the stream offset it was given.
//
// Built twice, one indexer per target (FUZZ_AVC: the AVC indexer, else the MPEG-2 one), so that the
// fuzzer never spends its runs on a choice byte. Input: an elementary stream, cut into picture
// elements before each access unit delimiter (AVC) or before each sequence, GOP or picture header
// that follows a picture header (MPEG-2).
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "fuzz_common.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/avc_indexer.h"
#include "trelkit/mxf/mpeg_indexer.h"

namespace {

using vesk_fuzz::Require;

class Next : public DullGCStructureHandler, public MXFGCEssenceHandler {
public:
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};

std::vector<size_t> Cuts(const uint8_t* data, size_t size, bool avc) {
    std::vector<size_t> cuts = {0};
    bool picture = false;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        if (avc) {
            if ((code & 0x1F) == 9 && i > cuts.back()) cuts.push_back(i);
        } else if (code == 0xB3 || code == 0xB8 || code == 0x00) {
            if (picture) {
                cuts.push_back(i);
                picture = false;
            }
            picture = picture || code == 0x00;
        }
    }
    cuts.push_back(size);
    return cuts;
}

template <class Indexer>
void Run(Indexer& indexer, MXFIndexTableSegment& segment, InputLocator& locator, const uint8_t* data,
         const std::vector<size_t>& cuts, bool avc) {
    std::vector<uint64_t> taken;
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
        const size_t begin = cuts[c], end = cuts[c + 1];
        locator.setPosition(std::streamoff(begin));
        indexer.startEditUnit();
        bool picture = true;
        try {
            indexer.pictureElement(mxfkeys::MPEG_PICTURE_ELEMENT, data + begin, end - begin);
        } catch (const util::assertion_failure&) {
            picture = false;
        }
        try {
            indexer.endEditUnit();
        } catch (const util::assertion_failure&) {
            Require(avc);
            if (picture) return;  // a picture of no known type stopped a batch
            continue;             // "has picture element"
        }
        // The MPEG-2 indexer gives an edit unit without a picture the previous picture's entry.
        Require(!avc || picture);
        taken.push_back(begin);
    }
    if constexpr (std::is_same_v<Indexer, MXFAVCIndexer>) {
        try {
            indexer.flush();
        } catch (const util::assertion_failure&) {
            return;  // a picture of no known type
        }
    }
    Require(segment.IndexEntryArray.size() == taken.size());
    Require(segment.IndexDuration == static_cast<long long>(taken.size()));
    for (size_t i = 0; i < taken.size(); ++i) Require(segment.IndexEntryArray[i].StreamOffset == taken[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZ_AVC
    constexpr bool avc = true;
    using Indexer = MXFAVCIndexer;
#else
    constexpr bool avc = false;
    using Indexer = MXFMPEGIndexer;
#endif
    const std::vector<size_t> cuts = Cuts(data, size, avc);
    Next next;
    InputLocator locator;
    MXFIndexTableSegment segment;
    Indexer indexer(next, next, locator, segment);
    Run(indexer, segment, locator, data, cuts, avc);
    return 0;
}
