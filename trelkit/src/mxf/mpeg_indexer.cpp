#include "trelkit/mxf/mpeg_indexer.h"

#include "trelkit/klv/util.h"

using util::assertion_check;

void MPEGIndexer::addPicture(const MPEGPictureInfo& p) {
    ++current;
    flags = p.reference ? 0x04 : 0x00;
    switch (p.pictureCodingType) {
        case 1:
            if (p.closedGOP) {
                keyFrame = current;
                if (p.sequenceHeader) flags |= 0x80;
            } else {
                // B pictures after an open-GOP I picture depend on the previous GOP.
                keyFrame = lastI;
            }
            if (p.sequenceHeader) flags |= 0x40;
            lastI = lastAnchor = current;
            anchorDisplay = current + p.temporalReference;
            break;
        case 2:
            flags |= 0x22;
            lastAnchor = current;
            anchorDisplay = lastI + p.temporalReference;
            keyFrame = lastI;
            break;
        case 3:
            flags |= 0x33;
            // Right after a closed-GOP I picture a B picture predicts backward only.
            if (keyFrame == lastAnchor) flags &= 0x17;
            if (keyFrame < 0) flags |= 0x08;
            break;
        default: assertion_check(false, "expected MPEG-2 picture_coding_type");
    }
}

MXFIndexTableSegment::IndexEntry MPEGIndexer::entry() const {
    MXFIndexTableSegment::IndexEntry e;
    // The offset leads from a display slot to the picture stored for it. For I, P, B, B with
    // references 0, 3, 1, 2 the P picture is number 1 but is shown in slot 3, so entries 1 and 2
    // get 1 and entry 3 gets 1 - 3 = -2.
    const int64_t temporal = current != anchorDisplay ? 1 : lastAnchor - anchorDisplay;
    const int64_t key = current == lastI ? 0 : keyFrame - current;
    e.TemporalOffset = static_cast<int8_t>(static_cast<uint8_t>(temporal & 0xFF));
    e.KeyFrameOffset = static_cast<int8_t>(static_cast<uint8_t>(key & 0xFF));
    e.Flags = flags;
    return e;
}

MXFMPEGIndexer::MXFMPEGIndexer(MXFGCStructureHandler& structure, MXFGCEssenceHandler& essence, Locator& locator,
                               MXFIndexTableSegment& segment)
    : MXFGCIndexer(&structure, &locator), m_Next(essence), m_Segment(segment) {}

bool MXFMPEGIndexer::wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    return m_Next.wantsEssence(key, length, buffer);
}

void MXFMPEGIndexer::pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    if (key == mxfkeys::MPEG_PICTURE_ELEMENT) m_Indexer.addPicture(parsePictureHeaders(data, data + size));
    m_Next.pictureElement(key, data, size);
}

void MXFMPEGIndexer::soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    m_Next.soundElement(key, data, size);
}

void MXFMPEGIndexer::dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    m_Next.dataElement(key, data, size);
}

void MXFMPEGIndexer::compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) {
    m_Next.compoundElement(key, data, size);
}

void MXFMPEGIndexer::changeBERLengthForm(uint8_t form) { m_Next.changeBERLengthForm(form); }

void MXFMPEGIndexer::indexEditUnit(uint64_t streamPosition, const std::vector<uint32_t>& sliceOffsets) {
    MXFIndexTableSegment::IndexEntry e = m_Indexer.entry();
    e.StreamOffset = streamPosition;
    e.SliceOffsets = sliceOffsets;
    m_Segment.IndexEntryArray.push_back(e);
    ++m_Segment.IndexDuration;
}

MPEGPictureInfo MXFMPEGIndexer::parsePictureHeaders(const unsigned char* begin, const unsigned char* end) {
    MPEGPictureInfo info;
    // With all ones in the window, a start code matches only after four bytes have really been
    // read. Starting from zero, a buffer opening with 01 B3 would already match.
    uint32_t window = 0xFFFFFFFF;
    const unsigned char* at = begin;
    for (;;) {
        assertion_check(at < end, "valid MPEG-2 frame buffer");
        window = window << 8 | *at++;
        if (window == 0x000001B3) {
            info.sequenceHeader = 1;
            window = 0xFFFFFFFF;
        } else if (window == 0x000001B8) {
            assertion_check(end - at >= 4, "valid MPEG-2 group_of_pictures_header");
            info.closedGOP = (at[3] >> 6) & 1;
            info.brokenLink = (at[3] >> 5) & 1;
            window = 0xFFFFFFFF;
        } else if (window == 0x00000100) {
            assertion_check(end - at >= 2, "valid MPEG-2 picture_header");
            // The reference is ten bits across two bytes, followed by three bits of coding type.
            // Bytes 00 D0 give reference 3 and type 2, a P picture.
            info.temporalReference = static_cast<uint16_t>(at[0] << 2 | at[1] >> 6);
            info.pictureCodingType = (at[1] >> 3) & 0x07;
            return info;
        }
    }
}
