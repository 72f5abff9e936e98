/*
 * Flattens an MXF header model, entered at its Preface, into one TrelkitDefaultMetadata record.
 * Control runs from createTrelkitMasterMetadata through the take functions, each of which reads
 * one part of the model and fills its own fields of the shared result. Their order matters: the
 * timecode track supplies the edit rate that picture handling may need, and the picture supplies
 * the essence format by which sound is read. Structure the record depends on is tested with check,
 * while optional properties that are absent mostly leave the field's earlier value in place.
 */
#include "trelkit/api/master_metadata.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "trelkit/api/labels.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/api/utf8.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/default_metadata.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/metadata/tracks.h"

using boost::dynamic_pointer_cast;
using boost::shared_ptr;
using trelkit::findGenericSubDescriptor;
using trelkit::findPackage;
using trelkit::findSubDescriptor;

namespace {

// The text names the condition that should hold, not the fault. Callers dereference pointers
// straight after a check, so they count on control not coming back from a failed one.
void check(bool condition, const char* text) { util::assertion_check(condition, text); }

// The numbers are stored in the result's essenceFormat, so they are seen outside this file;
// renumbering them would change what readers of the record find.
enum EssenceFormat { kNone = -1, kD10 = 0, kDV = 1, kMPEG = 2, kProxy = 3, kRaw = 4, kAVC = 5 };

// Stored as it stands for the proxy format; the picture descriptor is not asked for a rate.
constexpr uint32_t kProxyBitRate = 1536000;
// A D-10 sound element carries at most eight channels.
constexpr uint32_t kMaxD10Channels = 8;

const KLVKey kProxyContainer =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x61, 0x07});
const KLVKey kRawContainer =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0E, 0x06, 0x0D, 0x03, 0x02, 0x01, 0x01, 0x00});

// Classifies a container key, the first match winning. The D-10 and DV tests are predicates, the
// others compare whole keys. The return after the failed check satisfies the compiler's need for a
// value on that path.
int essenceFormatOf(const KLVKey& container) {
    if (trelkit::isD10Container(container)) return kD10;
    if (trelkit::isDVContainer(container)) return kDV;
    if (container == trelkit::EC_MPEG_ES_VIDEO_FRAME) return kMPEG;
    if (container == kProxyContainer) return kProxy;
    if (container == kRawContainer) return kRaw;
    if (container == trelkit::EC_AVC_NAL_FRAME || container == trelkit::EC_AVC_BYTE_STREAM_FRAME) return kAVC;
    check(false, "recognized essence container");
    return kNone;
}

void takeIdentification(TrelkitDefaultMetadata& result, const Preface& preface) {
    // The count must be tested before it is used: it is unsigned, so count - 1 at zero would wrap
    // to a huge index. With three Identifications the one at index 2, the last, is taken.
    const unsigned long count = preface.getIdentificationCount();
    check(count != 0, "model has Identifications");
    const auto identification = preface.getIdentificationAt(count - 1);
    check(bool(identification), "model has an Identification");
    TrelkitProductIdentification& product = result.productIdentification;
    product.companyName = identification->getCompanyName();
    product.productName = identification->getProductName();
    // The numeric version is optional and keeps its default when absent, while the version string
    // is read regardless.
    if (identification->hasProductVersion()) product.productVersion = identification->getProductVersion();
    product.versionString = identification->getVersionString();
    product.productUID = identification->getProductUID();
}

// Takes duration, edit rate and start timecode from the first timeline track whose data definition
// is 12M timecode. Other tracks are passed over, but once a timecode track is found its structure
// has to be right: a Sequence holding exactly one TimecodeComponent.
void takeTimecodeTrack(TrelkitDefaultMetadata& result, const GenericPackage& material) {
    for (unsigned long i = 0; i < material.getTrackCount(); ++i) {
        const auto track = dynamic_pointer_cast<const TimelineTrack>(material.getTrackAt(i));
        if (!track) continue;
        const auto segment = track->getSegment();
        check(bool(segment), "TimelineTrack has Segment");
        if (!(segment->getDataDefinition() == trelkit::DD_TIMECODE_12M)) continue;
        check(segment->hasDuration(), "TIMECODE Track Segment has duration");
        result.duration = segment->getDuration();
        const auto sequence = dynamic_pointer_cast<const Sequence>(segment);
        check(bool(sequence), "TIMECODE Track Segment is a Sequence");
        check(sequence->getComponentCount() == 1, "TIMECODE Track Sequence has 1 Component");
        const auto timecode = dynamic_pointer_cast<const TimecodeComponent>(sequence->getComponentAt(0));
        check(bool(timecode), "TIMECODE Track has a TimecodeComponent");
        // The edit rate belongs to the track, not to the timecode component. takeMPEGAndAVC later
        // uses it to derive an AVC profile and level, so this function has to run before
        // takePicture.
        result.editRate = track->getEditRate();
        result.startTimecode = timecode->getStartTimecode();
        result.dropFrame = timecode->getDropFrame();
        return;
    }
    // Reached only when the loop ran out of tracks, since a timecode track returns from inside it.
    check(false, "MaterialPackage has a TIMECODE Track");
}

// The non-real-time text of the first text-based framework on a descriptive-metadata track.
void takeDescriptiveMetadata(TrelkitDefaultMetadata& result, const Preface& preface, const GenericPackage& material) {
    const std::vector<KLVKey>& schemes = preface.getDMSchemes();
    // A Preface that does not list the text-based scheme simply has no such text, and that is no
    // error. Once the scheme is listed, a matching framework must turn up or the check after the
    // loop fails.
    if (std::find(schemes.begin(), schemes.end(), trelkit::DMS_TEXT_BASED) == schemes.end()) return;
    bool found = false;
    for (unsigned long i = 0; i < material.getTrackCount(); ++i) {
        const auto track = dynamic_pointer_cast<const StaticTrack>(material.getTrackAt(i));
        if (!track) continue;
        const auto segment = track->getSegment();
        check(bool(segment), "StaticTrack has Segment");
        if (!(segment->getDataDefinition() == trelkit::DD_DESCRIPTIVE_METADATA)) continue;
        const auto sequence = dynamic_pointer_cast<const Sequence>(segment);
        check(bool(sequence), "Descriptive Metadata Track Segment is a Sequence");
        check(sequence->getComponentCount() == 1, "Descriptive Metadata Track Sequence has 1 Component");
        const auto dmSegment = dynamic_pointer_cast<const DMSegment>(sequence->getComponentAt(0));
        check(bool(dmSegment), "Descriptive Metadata Track has a DMSegment");
        // A segment without a framework, or with one of another kind, does not end the search; a
        // later static track may still hold the text-based one.
        if (!dmSegment->hasDMFramework()) continue;
        const auto framework = dynamic_pointer_cast<const TextBasedDMFramework>(dmSegment->getDMFramework());
        if (!framework) continue;
        // Set before the payload is examined: the final check asks only that a text-based
        // framework exists, not that its text was usable.
        found = true;
        const auto object = framework->getTextBasedObject();
        // A payload under another scheme leaves the result's text untouched, yet the break still
        // ends the search, so later tracks are not consulted.
        if (const auto utf8 = dynamic_pointer_cast<const UTF8TextBasedSet>(object)) {
            if (utf8->getTextBasedMetadataPayloadSchemeID() == trelkit::NRT_METADATA_PAYLOAD_SCHEME_ID)
                result.nrtDescriptiveMetadata = utf8->getUTF8TextData();
            break;
        }
        // UTF-16 text is converted, so the field holds UTF-8 whichever set the file used.
        if (const auto utf16 = dynamic_pointer_cast<const UTF16TextBasedSet>(object)) {
            if (utf16->getTextBasedMetadataPayloadSchemeID() == trelkit::NRT_METADATA_PAYLOAD_SCHEME_ID)
                result.nrtDescriptiveMetadata = util::utf8::from_wide(utf16->getUTF16TextData());
            break;
        }
    }
    check(found, "MaterialPackage has a Descriptive Metadata Track");
}

// The source package that the essence container data link, else the first; an all-zero link
// (no essence container data) links none.
shared_ptr<const SourcePackage> chooseSourcePackage(const ContentStorage& storage, const UMID& linked) {
    const bool linking = std::any_of(std::begin(linked.bytes), std::end(linked.bytes), [](unsigned char b) { return b != 0; });
    shared_ptr<const SourcePackage> first;
    for (unsigned long i = 0; i < storage.getPackageCount(); ++i) {
        const auto package = dynamic_pointer_cast<const SourcePackage>(storage.getPackageAt(i));
        if (!package) continue;
        // A linked package wins wherever it stands. With source packages A, B and C and a link to
        // C, A is remembered but C is returned; a link that matches none of them gives A. Without
        // any source package the result is null, which the caller checks.
        if (linking && package->getPackageUID() == linked) return package;
        if (!first) first = package;
    }
    return first;
}

// Fills the picture's shape from the generic descriptor. It comes before takeMPEGAndAVC because
// the AVC level and the half-resolution flag are worked out from displaySize and progressive.
void takeGeometry(TrelkitDefaultMetadata& result, const PictureDescriptor& picture) {
    result.aspectRatio = picture.getAspectRatio();
    result.progressive = picture.getFrameLayout() == 0;
    // Width and height each fall back on their own from display to sampled to stored. A descriptor
    // with no display width, a sampled width of 1920 and a display height of 1080 gives 1920 by
    // 1080.
    result.displaySize.first = picture.hasDisplayWidth()   ? picture.getDisplayWidth()
                               : picture.hasSampledWidth() ? picture.getSampledWidth()
                                                           : picture.getStoredWidth();
    result.displaySize.second = picture.hasDisplayHeight()   ? picture.getDisplayHeight()
                                : picture.hasSampledHeight() ? picture.getSampledHeight()
                                                             : picture.getStoredHeight();
    const std::vector<int>& lineMap = picture.getVideoLineMap();
    // A short or empty line map is accepted and the missing entries become 0: a map holding just
    // 21 gives 21 and 0.
    result.videoLineMap.first = lineMap.size() > 0 ? lineMap[0] : 0;
    result.videoLineMap.second = lineMap.size() > 1 ? lineMap[1] : 0;
}

// Decides between XYZ and RGB from the first three component codes, then finds the bit depth. Any
// layout that does not start with the XYZ codes counts as RGB.
void takeRGBA(TrelkitDefaultMetadata& result, const RGBAPictureDescriptor& rgba) {
    const RGBALayout& layout = rgba.getPixelLayout();
    const auto code = [&](int i) { return layout.components[i].code; };
    const bool xyz = code(0) == 0xD9 && code(1) == 0xDA && code(2) == 0xD8;
    result.xyzPictureEssence = xyz;
    result.rgbPictureEssence = !xyz;
    const uint8_t depth = layout.components[0].depth;
    // Builds the layout that a plain three-component picture of this depth would have. Comparing
    // the whole layout rejects mixed depths, another component order or extra components, for
    // which the first depth alone would be misleading.
    RGBALayout expected;
    const uint8_t codes[3] = {uint8_t(xyz ? 0xD9 : 0x47), uint8_t(xyz ? 0xDA : 0x42), uint8_t(xyz ? 0xD8 : 0x52)};
    for (int i = 0; i < 3; ++i) expected.components[i] = {codes[i], depth};
    if (depth != 0 && layout == expected) {
        result.componentDepth = depth;
    } else if (rgba.hasComponentMaxReferenceLevel()) {
        const uint32_t max = rgba.getComponentMaxReferenceLevel();
        // Second source for the depth, the white level: an RGB maximum of 940 gives 10 and 3760
        // gives 12, while XYZ uses 1023 and 3960. Any other maximum leaves 0, meaning the depth is
        // not known.
        result.componentDepth = max == (xyz ? 3960u : 3760u) ? 12 : max == (xyz ? 1023u : 940u) ? 10 : 0;
    } else {
        result.componentDepth = 0;
    }
    // Components of this kind are all at full resolution, so both directions are 1.
    result.subsampling = {1, 1};
}

// Gathers coding parameters for the MPEG and AVC formats from up to three sources: the MPEG
// descriptor, then the MPEG-4 and AVC sub-descriptors. The blocks run in that order and write the
// same fields, so a value given by a later one replaces an earlier one. Changing their order would
// change which source wins.
void takeMPEGAndAVC(TrelkitDefaultMetadata& result, const shared_ptr<const PictureDescriptor>& picture) {
    const int format = result.essenceFormat;
    const bool hasCoding = picture->hasPictureEssenceCoding();
    if (format == kMPEG && hasCoding)
        result.mpeg4StudioProfile = trelkit::isMPEG4StudioProfileCoding(picture->getPictureEssenceCoding());
    const auto mpeg = dynamic_pointer_cast<const MPEGVideoDescriptor>(picture);
    const auto mpeg4 = findGenericSubDescriptor<MPEG4VideoSubDescriptor>(picture);
    const auto avc = findGenericSubDescriptor<AVCVideoSubDescriptor>(picture);
    // Two complementary tests: AVC needs the MPEG descriptor or the AVC sub-descriptor, and the
    // other formats need the MPEG descriptor or the MPEG-4 one. Without either there would be
    // nothing to read the coding from.
    check(format == kAVC || mpeg || mpeg4, "model has a MPEGVideoDescriptor or a MPEG4VideoSubDescriptor");
    check(format != kAVC || mpeg || avc, "model has a MPEGVideoDescriptor or a AVCVideoSubDescriptor");

    if (mpeg) {
        const bool intra =
            format == kAVC && hasCoding && trelkit::MASK_PC_AVC_INTRA.matches(picture->getPictureEssenceCoding());
        // Optional properties are copied only when present. The intra defaults below fill gaps and
        // never override: an intra coding whose descriptor states a maxGOP of 12 keeps 12, and one
        // that states none gets 1.
        if (mpeg->hasBitRate()) result.bitRate = mpeg->getBitRate();
        if (mpeg->hasSingleSequence()) result.singleSequence = mpeg->getSingleSequence();
        // An intra coding has no B pictures and one-picture GOPs, whatever the descriptor leaves out.
        if (mpeg->hasConstantBFrames()) result.constantBFrames = mpeg->getConstantBFrames();
        else if (intra) result.constantBFrames = true;
        if (mpeg->hasLowDelay()) result.lowDelay = mpeg->getLowDelay();
        else if (intra) result.lowDelay = true;
        if (mpeg->hasClosedGOP()) result.closedGOP = mpeg->getClosedGOP();
        else if (intra) result.closedGOP = true;
        if (mpeg->hasIdenticalGOP()) result.identicalGOP = mpeg->getIdenticalGOP();
        else if (intra) result.identicalGOP = true;
        if (mpeg->hasMaxGOP()) result.maxGOP = mpeg->getMaxGOP();
        else if (intra) result.maxGOP = 1;
        if (mpeg->hasBPictureCount()) result.bPictureCount = mpeg->getBPictureCount();
        else if (intra) result.bPictureCount = 0;
        // A stated profile and level is used as it is. Otherwise, for AVC with a coding key, both
        // are derived from the key, the picture's size and scan, and the rates.
        if (mpeg->hasProfileAndLevel()) {
            result.profileAndLevel = mpeg->getProfileAndLevel();
        } else if (format == kAVC && hasCoding) {
            const KLVKey& coding = picture->getPictureEssenceCoding();
            uint8_t profile = 0, constraint = 0;
            trelkit::avcCodingProfile(coding, result.editRate, profile, constraint, result.bitRate);
            result.profileConstraint = constraint;
            // Must follow avcCodingProfile, because the level is looked up for the profile
            // obtained there.
            const uint8_t level = trelkit::avcLevel(profile, result.displaySize.first, result.displaySize.second,
                                                    result.progressive, result.editRate, result.bitRate, coding);
            // The profile goes in the high byte and the level in the low one: profile 122 and
            // level 41 give 122 * 256 + 41 = 31273. The AVC block below packs them the same way.
            result.profileAndLevel = uint16_t(profile * 256 + level);
        }
    }
    if (mpeg4) {
        if (mpeg4->hasBitRate()) result.bitRate = mpeg4->getBitRate();
        if (mpeg4->hasSingleSequence()) result.singleSequence = mpeg4->getSingleSequence();
        if (mpeg4->hasConstantBVOPs()) result.constantBFrames = mpeg4->getConstantBVOPs();
        if (mpeg4->hasLowDelay()) result.lowDelay = mpeg4->getLowDelay();
        if (mpeg4->hasClosedGOV()) result.closedGOP = mpeg4->getClosedGOV();
        if (mpeg4->hasIdenticalGOV()) result.identicalGOP = mpeg4->getIdenticalGOV();
        if (mpeg4->hasMaxGOV()) result.maxGOP = mpeg4->getMaxGOV();
        if (mpeg4->hasBVOPCount()) result.bPictureCount = mpeg4->getBVOPCount();
        if (mpeg4->hasProfileAndLevel()) result.profileAndLevel = mpeg4->getProfileAndLevel();
    }
    if (avc) {
        if (avc->hasMaximumBitRate()) result.bitRate = avc->getMaximumBitRate();
        if (avc->hasConstantBPicture()) result.constantBFrames = avc->getConstantBPicture();
        if (avc->hasClosedGOP()) result.closedGOP = avc->getClosedGOP();
        if (avc->hasIdenticalGOP()) result.identicalGOP = avc->getIdenticalGOP();
        if (avc->hasMaxGOP()) result.maxGOP = avc->getMaxGOP();
        if (avc->hasBPictureCount()) result.bPictureCount = avc->getBPictureCount();
        // Written even when both properties are missing, so the sub-descriptor replaces whatever
        // the MPEG block stored or derived. An absent half counts as zero: profile 100 without a
        // level gives 25600.
        result.profileAndLevel = uint16_t((avc->hasProfile() ? avc->getProfile() * 256 : 0) +
                                          (avc->hasLevel() ? avc->getLevel() : 0));
        if (avc->hasProfileConstraint()) result.profileConstraint = avc->getProfileConstraint();
        result.decodingDelay = avc->getDecodingDelay();
        if (avc->hasMaximumRefFrames()) result.maximumRefFrames = avc->getMaximumRefFrames();
        if (avc->hasSequenceParameterSetFlag()) result.sequenceParameterSetFlag = avc->getSequenceParameterSetFlag();
        if (avc->hasPictureParameterSetFlag()) result.pictureParameterSetFlag = avc->getPictureParameterSetFlag();
    }
    // An interlaced height is that of one field, hence the two limits: 540 lines are half
    // resolution when progressive but full when interlaced, where 270 is the half.
    result.halfVerticalResolution = result.displaySize.second == (result.progressive ? 540u : 270u);
}

// Classifies the container first, since the later choices depend on the format, then reads shape,
// sampling and coding in turn.
void takePicture(TrelkitDefaultMetadata& result, const shared_ptr<const PictureDescriptor>& picture) {
    const KLVKey& container = picture->getEssenceContainer();
    result.essenceFormat = essenceFormatOf(container);
    takeGeometry(result, *picture);
    const auto cdci = dynamic_pointer_cast<const CDCIPictureDescriptor>(picture);
    const auto rgba = dynamic_pointer_cast<const RGBAPictureDescriptor>(picture);
    // Raw essence may use any picture descriptor; the other formats need a CDCI or RGBA one, the
    // source of component depth and subsampling below.
    check(result.essenceFormat == kRaw || cdci || rgba, "model has appropriate PictureDescriptor");
    if (cdci) {
        result.rgbPictureEssence = false;
        result.componentDepth = cdci->getComponentDepth();
        result.subsampling.first = cdci->getHorizontalSubsampling();
        // An absent vertical subsampling leaves the default in the result, while the horizontal
        // value is read unconditionally.
        if (cdci->hasVerticalSubsampling()) result.subsampling.second = cdci->getVerticalSubsampling();
    } else if (rgba) {
        takeRGBA(result, *rgba);
    }
    // For D-10 and DV the bit rate follows from the container key alone, so no coding descriptor
    // is needed. MPEG and AVC go to the default branch.
    switch (result.essenceFormat) {
    case kD10: result.bitRate = trelkit::d10BitRate(container); break;
    case kDV: result.bitRate = trelkit::dvBitRate(container); break;
    case kProxy:
        result.bitRate = kProxyBitRate;
        // Only the presence of this property is tested here; its contents are not read.
        check(picture->hasDarkProperty(trelkit::KEY_ORVANE_PICTURE_PROPERTY), "PictureDescriptor has decoderSpecificInfo");
        break;
    case kRaw:
        check(picture->hasPictureEssenceCoding(), "PictureDescriptor has pictureEssenceCoding");
        result.profileAndLevel = trelkit::rawProfileAndLevel(picture->getPictureEssenceCoding());
        break;
    default: takeMPEGAndAVC(result, picture); break;
    }
}

// Counts a sound descriptor's quantization, keeping the first one seen.
void takeQuantization(TrelkitDefaultMetadata& result, const SoundDescriptor& sound) {
    // Zero serves as the mark for no descriptor seen yet. Two descriptors of 24 bits pass, whereas
    // 24 followed by 16 fails the check.
    if (result.quantizationBits == 0) result.quantizationBits = sound.getQuantizationBits();
    else check(result.quantizationBits == sound.getQuantizationBits(), "SoundDescriptor has consistent quantizationBits");
}

// Adds up the sound channels under the rules of the format that takePicture stored. Each channel
// gets its own entry in audioSamplingRates, so the size of that list keeps step with channelCount.
void takeSound(TrelkitDefaultMetadata& result, const std::vector<shared_ptr<const SoundDescriptor>>& sounds) {
    bool taken = false;
    for (const auto& sound : sounds) {
        switch (result.essenceFormat) {
        case kD10: {
            // D-10 describes all its channels in one descriptor, so a second is refused. For the
            // same reason the fields are assigned here and not accumulated: four channels at 48000
            // Hz give a list of four equal rates.
            check(!taken, "SoundDescriptor not already found");
            taken = true;
            const uint32_t channels = sound->getChannelCount();
            check(channels <= kMaxD10Channels, "valid D-10 channelCount");
            result.channelCount = channels;
            result.quantizationBits = sound->getQuantizationBits();
            result.audioSamplingRates.assign(channels, sound->getAudioSamplingRate());
            break;
        }
        // Proxy descriptors are stereo pairs and add up: two of them give four channels and four
        // sampling rates.
        case kProxy:
            check(sound->getChannelCount() == 2, "SoundDescriptor has 2 channels");
            result.channelCount += 2;
            takeQuantization(result, *sound);
            result.audioSamplingRates.insert(result.audioSamplingRates.end(), 2, sound->getAudioSamplingRate());
            break;
        // The remaining formats carry one channel per AES3 descriptor. A sound descriptor of
        // another type is skipped without being counted; the break leaves the switch, and the loop
        // goes on with the next one.
        default: {
            const auto aes3 = dynamic_pointer_cast<const AES3AudioDescriptor>(sound);
            if (!aes3) break;
            check(aes3->getChannelCount() == 1, "AES3AudioDescriptor has 1 channel");
            result.channelCount += 1;
            takeQuantization(result, *aes3);
            result.audioSamplingRates.push_back(aes3->getAudioSamplingRate());
            if (aes3->hasFixedChannelStatusData()) {
                const auto& blocks = aes3->getFixedChannelStatusData();
                check(blocks.size() == aes3->getChannelCount(), "AES3AudioDescriptor has consistent fixedChannelStatusData");
                result.fixedChannelStatusData.insert(result.fixedChannelStatusData.end(), blocks.begin(), blocks.end());
            } else {
                // A channel without status data still gets a default entry, so that entry n
                // belongs to channel n. With data on the first and third of three descriptors, the
                // list has three entries and the second is the default.
                result.fixedChannelStatusData.push_back(AES3ChannelStatusData());
            }
            break;
        }
        }
    }
}

}  // namespace

// Builds the record from the top of the model down: Preface, storage, material package, source
// package, descriptor. The Preface is checked before its first use, and so is each object fetched
// on the way that the rest cannot do without.
shared_ptr<TrelkitMasterMetadata> createTrelkitMasterMetadata(shared_ptr<const Preface> preface) {
    auto result = boost::make_shared<TrelkitDefaultMetadata>(0);
    check(bool(preface), "model starts with Preface");
    result->lastModifiedDate = preface->getLastModifiedDate();
    result->version = preface->getVersion();
    takeIdentification(*result, *preface);

    const auto storage = preface->getContentStorage();
    check(bool(storage), "model has a ContentStorage");
    // Essence container data is optional, and only the first entry is used. Its link is a
    // preliminary sourcePackageUID that steers chooseSourcePackage further down.
    if (storage->hasEssenceContainerData() && storage->getEssenceContainerDataCount() != 0) {
        const auto data = storage->getEssenceContainerDataAt(0);
        check(bool(data), "model has valid EssenceContainerData");
        result->sourcePackageUID = data->getLinkedPackageUID();
        // A missing index SID is recorded as 0.
        result->indexSID = data->hasIndexSID() ? data->getIndexSID() : 0;
        result->bodySID = data->getBodySID();
    }

    const auto material = findPackage<MaterialPackage>(storage);
    check(bool(material), "model has a MaterialPackage");
    result->materialPackageUID = material->getPackageUID();
    takeTimecodeTrack(*result, *material);
    takeDescriptiveMetadata(*result, *preface, *material);

    const auto source = chooseSourcePackage(*storage, result->sourcePackageUID);
    check(bool(source), "model has a SourcePackage");
    // Overwrites the link with the UID of the package really chosen, so that the record names an
    // existing package even when the link matched none.
    result->sourcePackageUID = source->getPackageUID();
    result->creationDate = source->getPackageCreationDate();
    if (source->hasName()) result->sourcePackageName = source->getName();
    // The loop condition stops at the first timeline track, and the origin comes from that one
    // alone.
    shared_ptr<const TimelineTrack> timeline;
    for (unsigned long i = 0; i < source->getTrackCount() && !timeline; ++i)
        timeline = dynamic_pointer_cast<const TimelineTrack>(source->getTrackAt(i));
    check(bool(timeline), "SourcePackage has a TimelineTrack");
    result->origin = timeline->getOrigin();

    // A null descriptor, or one of an unrelated type, matches none of the branches below. The
    // picture and sound fields then keep their defaults and no check fails.
    const auto descriptor = source->getDescriptor();
    shared_ptr<const PictureDescriptor> picture;
    std::vector<shared_ptr<const SoundDescriptor>> sounds;
    shared_ptr<const ANCDataDescriptor> anc;
    // A MultipleDescriptor must contain a picture, whereas a lone SoundDescriptor is accepted
    // without one. Sounds are collected in descriptor order, which becomes the channel order of
    // the result.
    if (const auto multiple = dynamic_pointer_cast<const MultipleDescriptor>(descriptor)) {
        picture = findSubDescriptor<PictureDescriptor>(multiple);
        check(bool(picture), "model has a PictureDescriptor");
        for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i)
            if (const auto sound = dynamic_pointer_cast<const SoundDescriptor>(multiple->getSubDescriptorAt(i)))
                sounds.push_back(sound);
        anc = findSubDescriptor<ANCDataDescriptor>(multiple);
    } else if (const auto single = dynamic_pointer_cast<const PictureDescriptor>(descriptor)) {
        picture = single;
    } else if (const auto sound = dynamic_pointer_cast<const SoundDescriptor>(descriptor)) {
        sounds.push_back(sound);
    }
    // Has to precede takeSound, which picks its channel rules by the essenceFormat set here. Sound
    // without a picture is read under the format the result was constructed with.
    if (picture) takePicture(*result, picture);
    // Records presence only. ANC data is looked for inside a MultipleDescriptor, so with a single
    // descriptor this is false.
    result->ancData = bool(anc);
    takeSound(*result, sounds);
    return result;
}
