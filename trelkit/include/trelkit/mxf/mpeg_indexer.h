// Index entries of a generic-container MPEG-2 video stream, made while it is written: the picture
// headers at the start of each picture element drive the GOP's anchor state, and every edit unit
// gets one entry from that state.
#pragma once

#include <cstdint>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/index_values.h"

struct MPEGPictureInfo {
    uint8_t sequenceHeader = 0;
    uint8_t closedGOP = 0;
    uint8_t brokenLink = 0;  // kept, not used
    uint8_t reference = 0;   // set for AVC reference pictures
    uint8_t pictureCodingType = 0;  // 1 I, 2 P, 3 B
    uint16_t temporalReference = 0;
};

// The state after the latest picture. Coded positions count pictures in stream order from 0;
// anchorDisplay is a display position. Never reset: one indexer serves one stream.
class MPEGIndexer {
public:
    virtual ~MPEGIndexer() = default;

    // "expected MPEG-2 picture_coding_type" after the position has advanced.
    void addPicture(const MPEGPictureInfo& picture);
    // The index entry of the latest picture, offsets wrapped to 8 bits.
    MXFIndexTableSegment::IndexEntry entry() const;

    int64_t current = -1;
    int64_t keyFrame = -1;
    int64_t lastI = -1;
    int64_t lastAnchor = -1;
    int64_t anchorDisplay = -1;
    uint8_t flags = 0;
};

namespace mxfkeys {
// The picture element of the generic container's picture item (byte 7 takes no part).
inline constexpr KLVKey MPEG_PICTURE_ELEMENT =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});
}  // namespace mxfkeys

// Interposed between the driver and the writer's structure and essence handlers: passes every
// event on and appends one entry per edit unit to the segment (borrowed, kept alive by the creator).
class MXFMPEGIndexer : public MXFGCIndexer, public MXFGCEssenceHandler {
public:
    MXFMPEGIndexer(MXFGCStructureHandler& structure, MXFGCEssenceHandler& essence, Locator& locator,
                   MXFIndexTableSegment& segment);

    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    // A matching element's first picture header goes to the state before the element is passed on.
    void pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void changeBERLengthForm(uint8_t form) override;

    void indexEditUnit(uint64_t streamPosition, const std::vector<uint32_t>& sliceOffsets) override;

    // The element's first picture header and the sequence and GOP headers before it: "valid MPEG-2
    // frame buffer", "valid MPEG-2 group_of_pictures_header", "valid MPEG-2 picture_header".
    static MPEGPictureInfo parsePictureHeaders(const unsigned char* begin, const unsigned char* end);

    const MPEGIndexer& getIndexer() const { return m_Indexer; }

private:
    MXFGCEssenceHandler& m_Next;
    MXFIndexTableSegment& m_Segment;
    MPEGIndexer m_Indexer;
};
