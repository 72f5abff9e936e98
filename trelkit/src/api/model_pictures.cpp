// The picture descriptors of a created model and their sub-descriptors.
#include <boost/make_shared.hpp>

#include "model_build.h"
#include "trelkit/api/descriptor_presets.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/classifier_names.h"
#include "trelkit/nrt/rates.h"

using boost::shared_ptr;

namespace trelkit::model {
namespace {

void check(bool condition, const char* text) { util::assertion_check(condition, text); }

typedef std::pair<uint32_t, uint32_t> Size;

// The picture parameters every coded picture descriptor works out before it sets anything.
struct Working {
    // For interlaced pictures the height is that of one field, such as 540 for 1080 lines.
    Size display;
    MXFRational aspectRatio;
    SubsamplingPair subsampling;
    uint32_t depth = 0;
    uint16_t profileAndLevel = 0;
};

// Answers by exact size and gives 0/1 for sizes it does not list. Sizes of 1440 by 1080 count as
// 16/9 because their pixels are not square. The film sizes are plain reduced fractions: 2048/1080
// divided by 8 is 256/135, and 2048/1556 divided by 4 is 512/389. Interlaced pictures match only
// at field height, so 1920 by 1080 gives 0/1 there.
MXFRational defaultAspectRatio(const Size& display, bool progressive) {
    const Size wide[] = {{1440, 1080}, {1440, 540}, {1280, 720}, {1920, 1080}, {1920, 540}};
    const Size wideFields[] = {{1440, 540}, {1920, 540}};
    if (progressive) {
        for (const Size& size : wide)
            if (display == size) return {16, 9};
        if (display == Size{2048, 1080}) return {256, 135};
        if (display == Size{2048, 1556}) return {512, 389};
    } else {
        for (const Size& size : wideFields)
            if (display == size) return {16, 9};
    }
    return {0, 1};
}

// A reference level of a depth in 32 bits: what a wider shift leaves in the low 32 bits, so an
// absurd depth gives a wrong level rather than an undefined shift.
uint32_t shifted(uint32_t value, uint32_t shift) { return shift >= 32 ? 0 : uint32_t(uint64_t(value) << shift); }

// A ratio is left as given unless it is 0 over a non-zero denominator.
bool isUnsetRatio(const MXFRational& ratio) { return ratio.numerator == 0 && ratio.denominator != 0; }

// Replaces missing master values with defaults. It changes nothing in the build and draws no UID,
// so a descriptor and its sub-descriptor can each call it and get the same values. The order
// matters: the aspect ratio needs the size, and the derived profile and level needs size,
// subsampling and depth.
Working workingValues(ModelBuild& build) {
    TrelkitMasterMetadata& m = build.metadata;
    const bool progressive = m.isProgressive();
    const bool mpeg4 = m.isMPEG4StudioProfile();
    const bool xyz = m.isXYZPictureEssence();
    Working working;
    working.display = m.getDisplaySize();
    // Only a size with both parts zero counts as missing. The width then follows from the profile
    // and level, and the height is 1080 for progressive or 540 for one field. Half vertical
    // resolution halves that to 540 or 270.
    if (working.display == Size{0, 0}) {
        working.display.first = mpegHDWidth(m.getProfileAndLevel());
        working.display.second = (progressive ? 1080u : 540u) >> (m.isHalfVerticalResolution() ? 1 : 0);
    }
    working.aspectRatio = m.getAspectRatio();
    // Looks up the size settled above, so a defaulted size also gets its matching ratio.
    if (isUnsetRatio(working.aspectRatio)) working.aspectRatio = defaultAspectRatio(working.display, progressive);
    working.subsampling = m.getSubsampling();
    if (working.subsampling == SubsamplingPair{0, 0}) {
        working.subsampling = mpegSubsampling(mpeg4, m.getProfileAndLevel(), mpeg4 && (m.isRGBPictureEssence() || xyz),
                                              build.format == kAVC);
    }
    working.depth = m.getComponentDepth();
    // The first match wins: XYZ gives 12 bits, MPEG-4 studio profile or AVC gives 10, and the rest
    // gives 8. An XYZ picture in the studio profile therefore gets 12, not 10.
    if (working.depth == 0) working.depth = xyz ? 12 : (mpeg4 || build.format == kAVC) ? 10 : 8;
    working.profileAndLevel = m.getProfileAndLevel();
    // Only the MPEG-4 studio profile has its level worked out from the picture. For other coding a
    // zero stays zero.
    if (working.profileAndLevel == 0 && mpeg4) {
        working.profileAndLevel =
            mpeg4StudioProfileLevel(working.display.first, working.display.second, progressive, working.subsampling.first,
                                    working.subsampling.second, working.depth, m.getEditRate(), m.getBitRate());
    }
    return working;
}

std::vector<int> lineMapOf(const std::pair<int32_t, int32_t>& lines) { return {lines.first, lines.second}; }

// A given map wins unless both of its lines are 0. Otherwise the height decides before the scan
// does, so 720 lines give 26 and 0 even for interlaced input. Of the remaining heights,
// progressive pictures get 42 and 0, having no second field, and interlaced ones get 21 and 584.
std::vector<int> codedLineMap(TrelkitMasterMetadata& m, const Working& working) {
    const std::pair<int32_t, int32_t> given = m.getVideoLineMap();
    if (given != std::pair<int32_t, int32_t>{0, 0}) return lineMapOf(given);
    if (working.display.second == 1556) return {32, 0};
    if (working.display.second == 720) return {26, 0};
    return m.isProgressive() ? std::vector<int>{42, 0} : std::vector<int>{21, 584};
}

// XYZ is judged by depth alone and never reaches the size cases. Both 1080 and 540 are listed
// because an interlaced height is that of one field. A width of 2048 at those heights gives 0
// instead of 4.
uint8_t signalStandard(bool xyz, const Working& working) {
    if (xyz) return working.depth == 12 ? 7 : 0;
    switch (working.display.second) {
    case 1080:
    case 540: return working.display.first == 2048 ? 0 : 4;
    case 720: return 5;
    default: return 0;
    }
}

void fillFileValues(ModelBuild& build, FileDescriptor& descriptor) {
    // The track ID is recorded while the source package is filled, so this must run after that.
    descriptor.setLinkedTrackID(build.pictureTrackID);
    descriptor.setSampleRate(build.metadata.getEditRate());
    // Only AVC states a container duration, and it includes the pictures ahead of the origin:
    // origin 10 and duration 100 give 110. The unsigned sum wraps on extreme values instead of
    // being undefined.
    if (build.format == kAVC) {
        descriptor.setContainerDuration(
            static_cast<int64_t>(uint64_t(build.metadata.getOrigin()) + uint64_t(build.metadata.getDuration())));
    }
    descriptor.setEssenceContainer(build.container);
}

// Sets the values that MPEG, CDCI and RGBA descriptors have in common. Sampled and displayed areas
// are the same here, both at offset 0, while the stored height comes from mpegStoredHeight() and
// may differ from them. The last argument is for XYZ pictures in an RGBA descriptor and affects
// only the capture gamma.
void fillGeometry(ModelBuild& build, PictureDescriptor& picture, const Working& working, bool xyzRGBA) {
    TrelkitMasterMetadata& m = build.metadata;
    const bool progressive = m.isProgressive();
    picture.setSignalStandard(signalStandard(m.isXYZPictureEssence(), working));
    // Layout 0 is a full frame and 1 is separate fields, which is why the heights below are field
    // heights for interlaced pictures.
    picture.setFrameLayout(progressive ? 0 : 1);
    picture.setStoredWidth(working.display.first);
    picture.setStoredHeight(mpegStoredHeight(working.display.second));
    // Properties about a second field are set only when there is one. The display F2 offset and
    // the field dominance below follow the same rule.
    if (!progressive) picture.setStoredF2Offset(0);
    picture.setSampledWidth(working.display.first);
    picture.setSampledHeight(working.display.second);
    picture.setSampledXOffset(0);
    picture.setSampledYOffset(0);
    picture.setDisplayHeight(working.display.second);
    picture.setDisplayWidth(working.display.first);
    picture.setDisplayXOffset(0);
    picture.setDisplayYOffset(0);
    if (!progressive) picture.setDisplayF2Offset(0);
    picture.setAspectRatio(working.aspectRatio);
    picture.setVideoLineMap(codedLineMap(m, working));
    picture.setCaptureGamma(xyzRGBA ? TC_DCDM : TC_BT709);
    picture.setImageAlignmentOffset(0);
    picture.setImageStartOffset(0);
    picture.setImageEndOffset(0);
    if (!progressive) picture.setFieldDominance(1);
    if (build.format == kAVC) {
        // For AVC the profile is the high byte of the 16-bit value and the level the low one, so
        // 0x7A29 passes 0x7A here.
        picture.setPictureEssenceCoding(avcPictureEssenceCoding(uint8_t(working.profileAndLevel >> 8),
                                                                m.getProfileConstraint(), working.display.first,
                                                                working.display.second, progressive, m.getEditRate(),
                                                                m.getBitRate()));
    } else {
        // These are the two heights workingValues() produces for half vertical resolution. A
        // height of 540 is half height only when progressive, since for interlaced pictures it is
        // a full field.
        const bool halfHeight = working.display.second == (progressive ? 540u : 270u);
        picture.setPictureEssenceCoding(
            mpegPictureEssenceCoding(m.isMPEG4StudioProfile(), working.profileAndLevel, halfHeight));
    }
}

void fillCDCIValues(ModelBuild& build, CDCIPictureDescriptor& cdci, const Working& working) {
    cdci.setComponentDepth(working.depth);
    cdci.setHorizontalSubsampling(working.subsampling.first);
    cdci.setVerticalSubsampling(working.subsampling.second);
    cdci.setColourSiting(colourSiting(working.subsampling, build.metadata.getVersion()));
    cdci.setReversedByteOrder(false);
    cdci.setPaddingBits(0);
    if (working.depth == 0) return;
    // A depth below 8 would make the unsigned subtraction below wrap to a huge shift.
    check(working.depth > 7, "recognized componentDepth");
    // The 8-bit levels are scaled by the extra bits. At 10 bits the shift is 2, giving black 64,
    // white 940 and a colour range of 897. At 8 bits they are 16, 235 and 225.
    const uint32_t shift = working.depth - 8;
    cdci.setBlackReferenceLevel(shifted(16, shift));
    cdci.setWhiteReferenceLevel(shifted(235, shift));
    cdci.setColourRange(shifted(224, shift) + 1);
}

// Refuses a value that does not fit one byte instead of cutting it. AVC's two-byte form must
// therefore not be sent through here.
uint8_t profileAndLevelByte(uint16_t profileAndLevel) {
    check(profileAndLevel < 0x100, "valid profile and level");
    return uint8_t(profileAndLevel);
}

void fillMPEGValues(TrelkitMasterMetadata& m, MPEGVideoDescriptor& mpeg, const Working& working) {
    mpeg.setSingleSequence(m.isSingleSequence());
    mpeg.setConstantBFrames(m.isConstantBFrames());
    // Content type 1 is progressive and 2 is interlaced. The MPEG-4 and AVC sub-descriptors use
    // the same two values.
    mpeg.setCodedContentType(m.isProgressive() ? 1 : 2);
    mpeg.setLowDelay(m.isLowDelay());
    mpeg.setClosedGOP(m.isClosedGOP());
    mpeg.setIdenticalGOP(m.isIdenticalGOP());
    mpeg.setMaxGOP(m.getMaxGOP());
    mpeg.setBPictureCount(m.getBPictureCount());
    mpeg.setBitRate(m.getBitRate());
    mpeg.setProfileAndLevel(profileAndLevelByte(working.profileAndLevel));
}

// Stores the same master values as fillMPEGValues(), under the MPEG-4 names in which a VOP is a
// picture and a GOV a group of them. A new value for one of the two probably belongs in the other
// as well.
void fillMPEG4Values(TrelkitMasterMetadata& m, MPEG4VideoSubDescriptor& mpeg4, const Working& working) {
    mpeg4.setSingleSequence(m.isSingleSequence());
    mpeg4.setConstantBVOPs(m.isConstantBFrames());
    mpeg4.setCodedContentType(m.isProgressive() ? 1 : 2);
    mpeg4.setLowDelay(m.isLowDelay());
    mpeg4.setClosedGOV(m.isClosedGOP());
    mpeg4.setIdenticalGOV(m.isIdenticalGOP());
    mpeg4.setMaxGOV(m.getMaxGOP());
    mpeg4.setBVOPCount(m.getBPictureCount());
    mpeg4.setBitRate(m.getBitRate());
    mpeg4.setProfileAndLevel(profileAndLevelByte(working.profileAndLevel));
}

// 0xFF asks for the kit's choice: parameter sets in every picture of a one-picture GOP, else at
// the GOP starts.
uint8_t parameterSetFlag(uint8_t flag, uint16_t maxGOP) {
    if (flag != 0xFF) return flag;
    return maxGOP == 1 ? 0x20 : 0x30;
}

void fillAVCValues(TrelkitMasterMetadata& m, AVCVideoSubDescriptor& avc) {
    // The two bytes are split below into profile and level: 0x7A29 gives profile 0x7A and level
    // 0x29.
    const uint16_t profileAndLevel = m.getProfileAndLevel();
    avc.setConstantBPicture(m.isConstantBFrames());
    avc.setCodedContentKind(m.isProgressive() ? 1 : 2);
    avc.setClosedGOP(m.isClosedGOP());
    avc.setIdenticalGOP(m.isIdenticalGOP());
    avc.setMaxGOP(m.getMaxGOP());
    avc.setBPictureCount(m.getBPictureCount());
    avc.setMaximumBitRate(m.getBitRate());
    avc.setProfile(uint8_t(profileAndLevel >> 8));
    avc.setProfileConstraint(m.getProfileConstraint());
    avc.setLevel(uint8_t(profileAndLevel));
    avc.setDecodingDelay(m.getDecodingDelay());
    avc.setMaximumRefFrames(m.getMaximumRefFrames());
    avc.setSequenceParameterSetFlag(parameterSetFlag(m.getSequenceParameterSetFlag(), m.getMaxGOP()));
    avc.setPictureParameterSetFlag(parameterSetFlag(m.getPictureParameterSetFlag(), m.getMaxGOP()));
}

void fillRGBAValues(TrelkitMasterMetadata& m, RGBAPictureDescriptor& rgba, const Working& working) {
    const bool xyz = m.isXYZPictureEssence();
    const uint32_t depth = working.depth;
    if (depth != 0) {
        // The levels of RGB pictures are shifted by depth less 8, which would wrap for smaller
        // depths.
        check(depth > 7, "recognized componentDepth");
        // RGB uses the video range, so 10 bits give 940 and 64. XYZ starts at 0 and normally uses
        // all codes, so 10 bits give 1023. At 12 bits its maximum is 3960 instead of 4095.
        rgba.setComponentMaxReferenceLevel(xyz ? (depth == 12 ? 3960u : shifted(1, depth) - 1) : shifted(235, depth - 8));
        rgba.setComponentMinReferenceLevel(xyz ? 0u : shifted(16, depth - 8));
    }
    RGBALayout layout;
    const uint8_t codes[3] = {uint8_t(xyz ? 0xD9 : 'G'), uint8_t(xyz ? 0xDA : 'B'), uint8_t(xyz ? 0xD8 : 'R')};
    // All three components share one depth, and the slots are filled in the order G, B, R. XYZ
    // puts its own codes in the same slots.
    for (int i = 0; i < 3; ++i) layout.components[i] = {codes[i], uint8_t(depth)};
    rgba.setPixelLayout(layout);
}

// There is one constraints object in a build, and an earlier step may already have attached it.
// The ownership test keeps it from being listed under two descriptors. Without such an object this
// does nothing.
void addConstraintsIfFree(ModelBuild& build, GenericDescriptor& descriptor) {
    if (build.constraints && !build.constraints->isOwned()) descriptor.addGenericSubDescriptor(build.constraints);
}

// The preset already holds the format's fixed values and the container label it was created with.
// Only the values that differ from file to file are added, and the aspect ratio is taken as given,
// with no default.
void fillPresetDescriptor(ModelBuild& build, CDCIPictureDescriptor& cdci) {
    build.identify(cdci);
    cdci.setLinkedTrackID(build.pictureTrackID);
    cdci.setAspectRatio(build.metadata.getAspectRatio());
}

// Describes a picture of fixed width 352 whose stored height follows from the edit rate. It does
// not use workingValues(), so the master display size, depth and subsampling have no effect here.
void fillProxyDescriptor(ModelBuild& build, CDCIPictureDescriptor& cdci) {
    TrelkitMasterMetadata& m = build.metadata;
    const MXFRational editRate = m.getEditRate();
    build.identify(cdci);
    cdci.setLinkedTrackID(build.pictureTrackID);
    cdci.setSampleRate(editRate);
    cdci.setEssenceContainer(build.container);
    // Proxy pictures must be progressive, as the frame layout set next is always the full-frame
    // one.
    check(m.isProgressive(), "valid frame layout");
    cdci.setFrameLayout(0);
    cdci.setStoredWidth(352);
    cdci.setStoredHeight(proxyStoredHeight(editRate));
    cdci.setAspectRatio(m.getAspectRatio());
    std::vector<int> lineMap = lineMapOf(m.getVideoLineMap());
    if (lineMap == std::vector<int>{0, 0}) {
        if (equalRationals(editRate, {30000, 1001})) lineMap = {23, 286};
        else if (equalRationals(editRate, {25, 1})) lineMap = {23, 336};
    }
    cdci.setVideoLineMap(lineMap);
    cdci.setPictureEssenceCoding(PC_MPEG4_20_02_04);
    cdci.setComponentDepth(8);
    cdci.setHorizontalSubsampling(2);
    // The decoder set-up bytes depend on the edit rate and aspect ratio, so they are made for each
    // model and stored as a dark property.
    const auto info = proxyDecoderSpecificInfo(editRate, m.getAspectRatio());
    cdci.setDarkProperty(KEY_ORVANE_PICTURE_PROPERTY, std::vector<unsigned char>(info.begin(), info.end()));
}

void fillMPEGDescriptor(ModelBuild& build, MPEGVideoDescriptor& mpeg) {
    const Working working = workingValues(build);
    build.identify(mpeg);
    fillFileValues(build, mpeg);
    fillGeometry(build, mpeg, working, false);
    fillCDCIValues(build, mpeg, working);
    // Intra AVC also uses this descriptor class, but its profile and level take two bytes and
    // would fail the one-byte check in fillMPEGValues().
    if (build.format != kAVC) fillMPEGValues(build.metadata, mpeg, working);
}

void fillCodedCDCIDescriptor(ModelBuild& build, CDCIPictureDescriptor& cdci) {
    const Working working = workingValues(build);
    build.identify(cdci);
    addConstraintsIfFree(build, cdci);
    // At most one of these two is present: mpeg4 for studio profile MPEG, avc for long GOP AVC.
    // The sub-descriptor is attached before it is filled, and fillPictureDescriptors() gives it
    // its UID and values afterwards.
    if (build.mpeg4) cdci.addGenericSubDescriptor(build.mpeg4);
    if (build.avc) cdci.addGenericSubDescriptor(build.avc);
    fillFileValues(build, cdci);
    fillGeometry(build, cdci, working, false);
    fillCDCIValues(build, cdci, working);
}

void fillRGBADescriptor(ModelBuild& build, RGBAPictureDescriptor& rgba) {
    const Working working = workingValues(build);
    build.identify(rgba);
    addConstraintsIfFree(build, rgba);
    // No null test is needed, since createPictureDescriptors() creates the RGBA descriptor and
    // this sub-descriptor together.
    rgba.addGenericSubDescriptor(build.mpeg4);
    fillFileValues(build, rgba);
    fillGeometry(build, rgba, working, build.metadata.isXYZPictureEssence());
    fillRGBAValues(build.metadata, rgba, working);
}

// Raw pictures have their own size rules and skip workingValues(). The stored size is worked out
// from the display size and the profile and level, and the displayed picture then sits in the
// middle of it.
void fillRawDescriptor(ModelBuild& build, PictureDescriptor& raw) {
    TrelkitMasterMetadata& m = build.metadata;
    Size display = m.getDisplaySize();
    // A missing size becomes 4096 by 2160, which then also selects the default ratio and line map
    // below.
    if (display == Size{0, 0}) display = {4096, 2160};
    MXFRational aspectRatio = m.getAspectRatio();
    if (isUnsetRatio(aspectRatio)) {
        // 4096/2160 divided by 16 is 256/135. A size that is not listed gets 0/1.
        aspectRatio = display == Size{4096, 2160}   ? MXFRational{256, 135}
                      : display == Size{3840, 2160} ? MXFRational{16, 9}
                                                    : MXFRational{0, 1};
    }
    const uint16_t profileAndLevel = m.getProfileAndLevel() != 0 ? m.getProfileAndLevel() : 0x321;
    const Size stored{rawStoredWidth(display.first, profileAndLevel), rawStoredHeight(display.second, profileAndLevel)};

    build.identify(raw);
    addConstraintsIfFree(build, raw);
    raw.setLinkedTrackID(build.pictureTrackID);
    raw.setSampleRate(m.getEditRate());
    raw.setEssenceContainer(build.container);
    // Raw pictures must be progressive, so there are no values for a second field.
    check(m.isProgressive(), "valid frame layout");
    raw.setFrameLayout(0);
    raw.setStoredWidth(stored.first);
    raw.setStoredHeight(stored.second);
    raw.setSampledWidth(stored.first);
    raw.setSampledHeight(stored.second);
    raw.setSampledXOffset(0);
    raw.setSampledYOffset(0);
    raw.setDisplayWidth(display.first);
    raw.setDisplayHeight(display.second);
    // Half of the surplus goes on each side: a stored width of 4224 for a display width of 4096
    // would give an offset of 64. The unsigned difference relies on the stored size being no
    // smaller than the display size.
    raw.setDisplayXOffset(int(uint32_t(stored.first - display.first) / 2));
    raw.setDisplayYOffset(int(uint32_t(stored.second - display.second) / 2));
    raw.setAspectRatio(aspectRatio);
    std::vector<int> lineMap = lineMapOf(m.getVideoLineMap());
    // The default applies to the two listed sizes only. Others keep 0 and 0.
    if (lineMap == std::vector<int>{0, 0} && (display == Size{4096, 2160} || display == Size{3840, 2160})) lineMap = {42, 0};
    raw.setVideoLineMap(lineMap);
    raw.setPictureEssenceCoding(rawPictureEssenceCoding(m.getProfileAndLevel()));
}

}  // namespace

// Decides which descriptor objects the model has, without filling them or drawing UIDs. The
// pointers left empty and cdciKind then steer fillPictureDescriptors(). The container label,
// version switch and intra AVC flag must be known before this runs.
void createPictureDescriptors(ModelBuild& build) {
    TrelkitMasterMetadata& m = build.metadata;
    switch (build.format) {
    case kD10:
        build.cdciKind = CDCIKind::kPreset;
        build.cdci = createD10PictureDescriptor(build.container);
        break;
    case kDV:
        build.cdciKind = CDCIKind::kPreset;
        build.cdci = createDVPictureDescriptor(build.container, m.getVersion());
        break;
    case kMPEG: {
        if (!m.isMPEG4StudioProfile()) {
            build.mpeg = MPEGVideoDescriptor::create();
            break;
        }
        const bool rgbOrXYZ = m.isRGBPictureEssence() || m.isXYZPictureEssence();
        // Created ahead of the choice below because both the RGBA and the CDCI descriptor may take
        // it. Before version 1.3 there is none.
        if (build.versionSwitch) build.constraints = ContainerConstraintsSubDescriptor::create();
        // RGB and XYZ pictures get an RGBA descriptor in every version. Other studio profile
        // pictures get a CDCI descriptor with a sub-descriptor from version 1.3 on, and a plain
        // MPEG descriptor before it.
        if (rgbOrXYZ) {
            build.rgba = RGBAPictureDescriptor::create();
            build.mpeg4 = MPEG4VideoSubDescriptor::create();
        } else if (build.versionSwitch) {
            build.cdciKind = CDCIKind::kCoded;
            build.cdci = CDCIPictureDescriptor::create();
            build.mpeg4 = MPEG4VideoSubDescriptor::create();
        } else {
            build.mpeg = MPEGVideoDescriptor::create();
        }
        break;
    }
    case kProxy:
        build.cdciKind = CDCIKind::kProxy;
        build.cdci = CDCIPictureDescriptor::create();
        break;
    case kRaw: build.raw = PictureDescriptor::create(); break;
    case kAVC:
        if (build.intraAVC) {
            build.mpeg = MPEGVideoDescriptor::create();
        } else {
            // Long GOP AVC gets the constraints object whatever the version, unlike MPEG.
            build.constraints = ContainerConstraintsSubDescriptor::create();
            build.cdciKind = CDCIKind::kCoded;
            build.cdci = CDCIPictureDescriptor::create();
            build.avc = AVCVideoSubDescriptor::create();
        }
        break;
    }
}

// Goes by which objects exist rather than by the format. The order fixes the UIDs: constraints
// first, then the main picture descriptor, then its MPEG-4 or AVC sub-descriptor. Swapping two
// steps would change the UIDs in the written file though the structure stayed the same.
void fillPictureDescriptors(ModelBuild& build) {
    if (build.constraints) build.identify(*build.constraints);
    if (build.cdciKind == CDCIKind::kPreset) fillPresetDescriptor(build, *build.cdci);
    if (build.cdciKind == CDCIKind::kProxy) fillProxyDescriptor(build, *build.cdci);
    if (build.mpeg) fillMPEGDescriptor(build, *build.mpeg);
    if (build.cdciKind == CDCIKind::kCoded) fillCodedCDCIDescriptor(build, *build.cdci);
    if (build.rgba) fillRGBADescriptor(build, *build.rgba);
    if (build.mpeg4) {
        // Worked out afresh, with the same result the main descriptor used, so both state the same
        // profile and level.
        const Working working = workingValues(build);
        build.identify(*build.mpeg4);
        fillMPEG4Values(build.metadata, *build.mpeg4, working);
    }
    if (build.avc) {
        build.identify(*build.avc);
        fillAVCValues(build.metadata, *build.avc);
    }
    if (build.raw) fillRawDescriptor(build, *build.raw);
}

}  // namespace trelkit::model
