/*
 * Recognises partition pack keys, builds condition identifiers and supplies the tables that pair
 * local tags with property keys. The tables begin as constant arrays; accessor functions turn them
 * into containers at first use and return references to those. Both default lookup maps are filled
 * from defaultPrimer(), so a single array is the source for either direction.
 */
#include "trelkit/mxf/structure.h"

#include "trelkit/klv/errors.h"

namespace mxfutil {

// Bytes 7, 13 and 14 may differ from the pattern. Byte 7 only has to be nonzero, while 13 and 14
// are held to ranges that allow 3 x 4 = 12 pairs: 0x03 with 0x04 passes, 0x05 at byte 13 does not.
bool isPartitionPackKey(const KLVKey& key) {
    const KLVKey& pattern = mxfkeys::HEADER_CLOSED_COMPLETE;
    for (size_t i : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 15}) {
        if (key[i] != pattern[i]) return false;
    }
    return key[7] != 0 && key[13] >= 0x02 && key[13] <= 0x04 && key[14] >= 0x01 && key[14] <= 0x04;
}

}  // namespace mxfutil

namespace mxf_conditions {

// Splits the low 24 bits, highest byte first: 0x010203 gives 0x01, 0x02 and 0x03. The casts drop
// anything above them.
MXFUID conditionId(uint32_t head) { return klvutil::conditionId(uint8_t(head >> 16), uint8_t(head >> 8), uint8_t(head)); }

}  // namespace mxf_conditions

namespace mxfprimers {

namespace {

using namespace mxfkeys;

// Table order: header-metadata tags, then the index table segment's own.
constexpr MXFPropertyKey kDefaultPrimer[] = {
    metadataRoot::instanceUID, metadataObject::generationUID,
    preface::lastModifiedDate, preface::version, preface::objectModelVersion, preface::primaryPackage,
    preface::identifications, preface::contentStorage, preface::operationalPattern, preface::essenceContainers,
    preface::dmSchemes,
    identification::thisGenerationUID, identification::companyName, identification::productName,
    identification::productVersion, identification::versionString, identification::productUID,
    identification::modificationDate, identification::toolkitVersion, identification::platform,
    component::dataDefinition, component::duration, sequence::components, sourceReference::sourcePackageID,
    sourceReference::sourceTrackID, sourceClip::startPosition, timecodeComponent::startTimecode,
    timecodeComponent::roundedTimecodeBase, timecodeComponent::dropFrame, event::position, event::comment,
    dmSegment::targetTrackIDs, dmSegment::dmFramework, dmSourceClip::targetTrackIDs,
    contentStorage::packages, contentStorage::essenceContainerData,
    essenceContainerData::linkedPackageUID, essenceContainerData::indexSID, essenceContainerData::bodySID,
    genericDescriptor::locators,
    fileDescriptor::linkedTrackID, fileDescriptor::sampleRate, fileDescriptor::containerDuration,
    fileDescriptor::essenceContainer, fileDescriptor::codec,
    pictureDescriptor::signalStandard, pictureDescriptor::frameLayout, pictureDescriptor::storedWidth,
    pictureDescriptor::storedHeight, pictureDescriptor::storedF2Offset, pictureDescriptor::sampledWidth,
    pictureDescriptor::sampledHeight, pictureDescriptor::sampledXOffset, pictureDescriptor::sampledYOffset,
    pictureDescriptor::displayHeight, pictureDescriptor::displayWidth, pictureDescriptor::displayXOffset,
    pictureDescriptor::displayYOffset, pictureDescriptor::displayF2Offset, pictureDescriptor::aspectRatio,
    pictureDescriptor::activeFormatDescriptor, pictureDescriptor::videoLineMap,
    pictureDescriptor::alphaTransparency, pictureDescriptor::captureGamma,
    pictureDescriptor::imageAlignmentOffset, pictureDescriptor::imageStartOffset,
    pictureDescriptor::imageEndOffset, pictureDescriptor::fieldDominance, pictureDescriptor::pictureEssenceCoding,
    pictureDescriptor::colourPrimaries, pictureDescriptor::codingEquations,
    cdciPictureDescriptor::componentDepth, cdciPictureDescriptor::horizontalSubsampling,
    cdciPictureDescriptor::verticalSubsampling, cdciPictureDescriptor::colourSiting,
    cdciPictureDescriptor::reversedByteOrder, cdciPictureDescriptor::paddingBits,
    cdciPictureDescriptor::alphaSamplingDepth, cdciPictureDescriptor::blackReferenceLevel,
    cdciPictureDescriptor::whiteReferenceLevel, cdciPictureDescriptor::colourRange,
    rgbaPictureDescriptor::componentMaxReferenceLevel, rgbaPictureDescriptor::componentMinReferenceLevel,
    rgbaPictureDescriptor::alphaMaxReferenceLevel, rgbaPictureDescriptor::alphaMinReferenceLevel,
    rgbaPictureDescriptor::scanningDirection, rgbaPictureDescriptor::pixelLayout, rgbaPictureDescriptor::palette,
    rgbaPictureDescriptor::paletteLayout,
    soundDescriptor::audioSamplingRate, soundDescriptor::locked, soundDescriptor::audioReferenceLevel,
    soundDescriptor::electroSpatialFormulation, soundDescriptor::channelCount, soundDescriptor::quantizationBits,
    soundDescriptor::dialNorm, soundDescriptor::soundEssenceCompression,
    dataDescriptor::dataEssenceCoding, multipleDescriptor::subDescriptors,
    track::trackID, track::trackNumber, track::trackName, track::segment,
    timelineTrack::editRate, timelineTrack::origin, eventTrack::editRate, eventTrack::origin,
    genericPackage::packageUID, genericPackage::name, genericPackage::packageCreationDate,
    genericPackage::packageModifiedDate, genericPackage::tracks, sourcePackage::descriptor,
    networkLocator::urlString, textLocator::locatorName,
    indexSegment::editUnitByteCount, indexSegment::sliceCount, indexSegment::deltaEntryArray,
    indexSegment::indexEntryArray, indexSegment::indexEditRate, indexSegment::indexStartPosition,
    indexSegment::indexDuration, indexSegment::posTableCount,
};

// Kept apart from the default table because it lists the index segment's own indexSID and bodySID,
// where the other has those of essenceContainerData. A property added to one table does not appear
// in the other.
constexpr MXFPropertyKey kIndexPrimer[] = {
    metadataRoot::instanceUID, indexSegment::editUnitByteCount, indexSegment::indexSID, indexSegment::bodySID,
    indexSegment::sliceCount, indexSegment::deltaEntryArray, indexSegment::indexEntryArray,
    indexSegment::indexEditRate, indexSegment::indexStartPosition, indexSegment::indexDuration,
    indexSegment::posTableCount,
};

}  // namespace

// The map is built at the first call and lives until the program ends, so callers may keep the
// reference. C++ lets one thread initialise a local static while others wait, and the map is const
// afterwards.
const std::map<uint16_t, KLVKey>& indexPrimer() {
    static const std::map<uint16_t, KLVKey> primer = [] {
        std::map<uint16_t, KLVKey> made;
        // emplace() keeps the first entry for a tag and silently drops a later one, so a tag used
        // twice would hide a property.
        for (const MXFPropertyKey& property : kIndexPrimer) made.emplace(property.tag, property.key);
        return made;
    }();
    return primer;
}

// A vector keeps the order of the array and would keep repeated tags too, which the maps below
// cannot. The array is constexpr, so it is ready even when this is called while other static
// objects are being set up.
const std::vector<MXFPrimerEntry>& defaultPrimer() {
    static const std::vector<MXFPrimerEntry> primer = [] {
        std::vector<MXFPrimerEntry> made;
        made.reserve(std::size(kDefaultPrimer));
        for (const MXFPropertyKey& property : kDefaultPrimer) made.push_back({property.tag, property.key});
        return made;
    }();
    return primer;
}

// Finds the key for a local tag. Calling defaultPrimer() inside the initialiser completes that
// list first, so the accessors can be called in any order.
const std::map<uint16_t, KLVKey>& defaultPrimerByTag() {
    static const std::map<uint16_t, KLVKey> primer = [] {
        std::map<uint16_t, KLVKey> made;
        for (const MXFPrimerEntry& entry : defaultPrimer()) made.emplace(entry.localTag, entry.key);
        return made;
    }();
    return primer;
}

// The reverse lookup, from key to local tag. It relies on distinct keys: if one key stood under
// two tags, the earlier entry would win here, while defaultPrimerByTag() would still know both.
const std::map<KLVKey, uint16_t>& defaultPrimerByKey() {
    static const std::map<KLVKey, uint16_t> primer = [] {
        std::map<KLVKey, uint16_t> made;
        for (const MXFPrimerEntry& entry : defaultPrimer()) made.emplace(entry.key, entry.localTag);
        return made;
    }();
    return primer;
}

}  // namespace mxfprimers
