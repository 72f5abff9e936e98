/*
 * Builds the whole header metadata tree of a file, from the Preface down to tracks and
 * descriptors, out of one set of master metadata. createModel() first derives the values that
 * depend on the essence format, then creates the objects, and only then fills them in. The shared
 * ModelBuild carries the derived values, the UID source and the source package's track IDs from
 * step to step. Each identify() call draws the next UID, so the order of the fill calls decides
 * which object gets which UID. Descriptors are filled after the source tracks, because they link
 * to those tracks by ID.
 */
#include "trelkit/api/metadata_model.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "model_build.h"
#include "trelkit/api/edit_unit_layout.h"
#include "trelkit/api/essence_rates.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/toolkit.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/metadata/tracks.h"
#include "trelkit/metadata/value_coding.h"

using boost::shared_ptr;

namespace trelkit::model {
namespace {

void check(bool condition, const char* text) { util::assertion_check(condition, text); }

// Origin plus duration, or start less origin: wrapping rather than undefined on extreme values.
int64_t wrappingSum(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrappingDifference(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }

// An all-zero timestamp means that no date was given. No real date has month 0, so none can be
// mistaken for it.
bool isZero(const MXFTimestamp& t) {
    return t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 && t.second == 0 &&
           t.quarterMilliseconds == 0;
}

bool isZero(const MXFProductVersion& v) {
    return v.major == 0 && v.minor == 0 && v.patch == 0 && v.build == 0 && v.release == 0;
}

// The last four bytes of an element key form the number of the source track that describes it:
// bytes 01 02 03 04 give 0x01020304.
uint32_t bigEndianTail(const KLVKey& key) {
    return uint32_t(key[12]) << 24 | uint32_t(key[13]) << 16 | uint32_t(key[14]) << 8 | key[15];
}

// Interlaced heights are those of one field, so 1920 by 1080 interlaced is looked up as 1920 by
// 540. The 720-line sizes match whatever the scan flag says.
bool isIntraAVCSize(const std::pair<uint32_t, uint32_t>& size, bool progressive) {
    const uint32_t fullHeight = progressive ? 1080 : 540;
    const std::pair<uint32_t, uint32_t> sizes[] = {{1920, fullHeight}, {1440, fullHeight}, {1280, 720}, {960, 720}};
    return std::find(std::begin(sizes), std::end(sizes), size) != std::end(sizes);
}

// The GC formats number sound tracks in one byte of the element key: more than 255 channels
// would repeat keys, so they are refused rather than cut to the low byte.
uint32_t soundTrackCount(ModelBuild& build) {
    // D10 has one sound track whatever the channel count is. The proxy format insists on 8
    // channels and spreads them over 4 tracks. The other formats get one track for each channel,
    // and zero channels give none.
    const uint32_t channels = build.metadata.getChannelCount();
    switch (build.format) {
    case kD10: return 1;
    case kProxy:
        check(channels == 8, "valid channelCount");
        return 4;
    default:
        check(channels <= 255, "valid channelCount");
        return channels;
    }
}

struct ElementKeys {
    KLVKey picture;
    KLVKey sound;
    KLVKey data;
};

// The sound keys of all formats but D10 are mask values that serve as templates: createModel()
// replaces bytes 13 and 15 with the track count and index. DV uses one key for picture and data,
// so both of its tracks get the same number.
ElementKeys elementKeys(int format) {
    switch (format) {
    case kD10: return {EK_D10_PICTURE, EK_D10_SOUND, EK_ANC_DATA};
    case kDV: return {EK_DV_DIF, MASK_EK_AES3_FRAME.value, EK_DV_DIF};
    case kProxy: return {EK_MPEG_PICTURE_CUSTOM, MASK_EK_ALAW_CUSTOM.value, EK_ANC_DATA};
    case kRaw: return {EK_ORVANE_RAW_PICTURE, MASK_EK_AES3_FRAME.value, EK_ANC_DATA};
    default: return {EK_MPEG_PICTURE_FRAME, MASK_EK_AES3_FRAME.value, EK_ANC_DATA};
    }
}

// One track with its sequence and component, created together and filled later.
template <typename TrackT, typename ComponentT>
struct TrackParts {
    // The initializers run for each new TrackParts, so resizing a vector of them creates separate
    // objects for every element. Copying a TrackParts shares its objects instead.
    shared_ptr<TrackT> track = TrackT::create();
    shared_ptr<Sequence> sequence = Sequence::create();
    shared_ptr<ComponentT> component = ComponentT::create();
};
typedef TrackParts<TimelineTrack, TimecodeComponent> TimecodeParts;
typedef TrackParts<TimelineTrack, SourceClip> ClipParts;
typedef TrackParts<StaticTrack, DMSegment> DMParts;

struct PackageParts {
    TimecodeParts timecode;
    ClipParts picture;
    std::vector<ClipParts> sounds;
    std::vector<ClipParts> data;  // none or one
};

// Reads soundTracks and dataTrack, so both must be set first. It is called once for each package,
// since the two packages must not share track objects.
PackageParts createPackageParts(const ModelBuild& build) {
    PackageParts parts;
    parts.sounds.resize(build.soundTracks);
    if (build.dataTrack) parts.data.resize(1);
    return parts;
}

// Tracks are added in the same order in which createModel() fills them, so their IDs rise along
// the package's track list.
void addTracks(GenericPackage& package, const PackageParts& parts) {
    package.addTrack(parts.timecode.track);
    package.addTrack(parts.picture.track);
    for (const ClipParts& sound : parts.sounds) package.addTrack(sound.track);
    for (const ClipParts& data : parts.data) package.addTrack(data.track);
}

// The values every timeline track of one package shares.
struct TrackValues {
    MXFRational editRate;
    int64_t origin;
    int64_t duration;
};

void fillTimelineTrack(ModelBuild& build, TimelineTrack& track, uint32_t& counter, uint32_t number,
                       const TrackValues& values, shared_ptr<Sequence> sequence) {
    build.identify(track);
    // The counter is raised before use, so the first track of a package gets ID 1. On return it
    // still holds the ID just given, and callers read it as such.
    track.setTrackID(++counter);
    track.setTrackNumber(number);
    track.setEditRate(values.editRate);
    track.setOrigin(values.origin);
    track.setSegment(sequence);
}

// Track type does not matter here: the sequence takes the same data definition and duration as its
// single component, and the caller must pass matching values to both.
void fillSequence(ModelBuild& build, Sequence& sequence, const KLVKey& dataDefinition, int64_t duration,
                  shared_ptr<Component> component) {
    build.identify(sequence);
    sequence.setDataDefinition(dataDefinition);
    sequence.setDuration(duration);
    sequence.addComponent(component);
}

void fillTimecodeTrack(ModelBuild& build, TimecodeParts& parts, uint32_t& counter, const TrackValues& values,
                       int64_t startTimecode) {
    fillTimelineTrack(build, *parts.track, counter, 0, values, parts.sequence);
    fillSequence(build, *parts.sequence, DD_TIMECODE_12M, values.duration, parts.component);
    TimecodeComponent& timecode = *parts.component;
    build.identify(timecode);
    timecode.setDataDefinition(DD_TIMECODE_12M);
    timecode.setDuration(values.duration);
    // Must come before the division below.
    check(values.editRate.denominator != 0, "non-zero edit rate denominator");
    // Rounds the rate to the nearest whole number of frames: 30000/1001 is 29.97, plus 0.5 is
    // 30.47, cut to 30, while 25/1 stays 25. The step through int64_t keeps a large rate from
    // being an out-of-range conversion straight from double to 16 bits.
    timecode.setRoundedTimecodeBase(
        static_cast<uint16_t>(static_cast<int64_t>(double(values.editRate.numerator) / values.editRate.denominator + 0.5)));
    timecode.setStartTimecode(startTimecode);
    timecode.setDropFrame(build.metadata.isDropFrame());
}

// A material package's clip names the source package and this track's own ID; a source
// package's clip ends the chain and keeps the zero reference it was created with.
void fillClipTrack(ModelBuild& build, ClipParts& parts, uint32_t& counter, uint32_t number, const KLVKey& dataDefinition,
                   const TrackValues& values, const UMID* sourcePackage) {
    fillTimelineTrack(build, *parts.track, counter, number, values, parts.sequence);
    fillSequence(build, *parts.sequence, dataDefinition, values.duration, parts.component);
    SourceClip& clip = *parts.component;
    build.identify(clip);
    clip.setDataDefinition(dataDefinition);
    clip.setDuration(values.duration);
    // Using this track's own ID as the source track ID works only because both packages number
    // timecode, picture, sound and data tracks in the same order from 1. Picture is track 2 in
    // both, for example. A track added to one package ahead of these would break the links.
    if (sourcePackage) {
        clip.setStartPosition(0);
        clip.setSourcePackageID(*sourcePackage);
        clip.setSourceTrackID(counter);
    }
}

// A static track has no time line, so no edit rate, origin or duration is set. It is filled after
// the clip tracks of the material package and so takes the last ID, which leaves the matching of
// clip track IDs intact.
void fillDMTrack(ModelBuild& build, DMParts& parts, uint32_t& counter, Preface& preface,
                 shared_ptr<TextBasedDMFramework> framework) {
    build.identify(*parts.track);
    parts.track->setTrackID(++counter);
    parts.track->setTrackNumber(0);
    parts.track->setSegment(parts.sequence);
    build.identify(*parts.sequence);
    parts.sequence->setDataDefinition(DD_DESCRIPTIVE_METADATA);
    parts.sequence->addComponent(parts.component);
    build.identify(*parts.component);
    parts.component->setDataDefinition(DD_DESCRIPTIVE_METADATA);
    // Only the link is made here. The framework gets its UID and contents later, in
    // fillTextBasedMetadata().
    parts.component->setDMFramework(framework);
    preface.setDMSchemes({DMS_TEXT_BASED});
}

// The framework and its text set, listed by instance UID under the Preface's dark property.
void fillTextBasedMetadata(ModelBuild& build, Preface& preface, TextBasedDMFramework& framework) {
    const auto text = UTF8TextBasedSet::create();
    // Both objects need their instance UIDs before the batch below is written, since it copies
    // them.
    build.identify(framework);
    framework.setTextBasedObject(text);
    build.identify(*text);
    text->setTextBasedMetadataPayloadSchemeID(NRT_METADATA_PAYLOAD_SCHEME_ID);
    text->setTextMIMEMediaType(L"text/xml");
    text->setTextLanguageCode(L"und");
    text->setUTF8TextData(build.metadata.getNRTDescriptiveMetadata());

    std::vector<unsigned char> batch;
    // The batch starts with its entry count, 2, and its entry size, 16 bytes. The UIDs of the
    // framework and the text set follow, in that order.
    mxfutil::externalize<uint32_t>(batch, 2, true);
    mxfutil::externalize<uint32_t>(batch, 16, false);
    for (const MXFUID& uid : {framework.getInstanceUID(), text->getInstanceUID()}) {
        const size_t before = batch.size();
        mxfutil::externalize(batch, uid, false);
        // The header has already promised 16 bytes an entry, so a UID written at another size
        // would make the batch unreadable.
        check(batch.size() - before == 16, "valid entry externalize()");
    }
    preface.setDarkProperty(KEY_ORVANE_DARK_PROPERTY_0002, batch);
}

void fillIdentification(ModelBuild& build, Identification& identification, const MXFTimestamp& modified) {
    build.identify(identification);
    // This is a second UID drawn straight after the instance UID. Moving it would shift the UIDs
    // of all objects filled later.
    identification.setThisGenerationUID(build.generator.create());
    const TrelkitProductIdentification product = build.metadata.getProductIdentification();
    identification.setCompanyName(product.companyName);
    identification.setProductName(product.productName);
    // An all-zero version counts as not given, and the property is then left unset.
    if (!isZero(product.productVersion)) identification.setProductVersion(product.productVersion);
    identification.setVersionString(product.versionString);
    identification.setProductUID(product.productUID);
    identification.setToolkitVersion(getTrelkitToolkitVersion());
    identification.setPlatform(getTrelkitPlatform());
    identification.setModificationDate(modified);
}

shared_ptr<Preface> createModel(ModelBuild& build) {
    TrelkitMasterMetadata& m = build.metadata;
    const int format = m.getEssenceFormat();
    check(format >= 0 && format <= 5, "supported essence format");
    build.format = format;
    // Intra coding needs a listed size as well as a GOP of one picture. Interlaced 1920 by 540
    // with a maximum GOP of 1 qualifies, but the same size with 15 does not. An unset size of 0 by
    // 0 is not listed, so it makes the stream long GOP.
    build.intraAVC = format == kAVC && isIntraAVCSize(m.getDisplaySize(), m.isProgressive()) && m.getMaxGOP() == 1;
    build.longGOPAVC = format == kAVC && !build.intraAVC;
    build.container = pictureEssenceContainer(uint32_t(format), int32_t(m.getBitRate()), m.getEditRate());
    build.versionSwitch = m.getVersion() >= 0x0103;

    // The objects, created before any property is set.
    const auto preface = Preface::create();
    const auto identification = Identification::create();
    const auto storage = ContentStorage::create();
    const auto containerData = EssenceContainerData::create();
    const auto material = MaterialPackage::create();
    build.soundTracks = soundTrackCount(build);
    // DV has a data track in every case. MPEG, raw and AVC have one only when there is ANC data,
    // and D10 and proxy have none.
    build.dataTrack = format == kDV || (build.isANCCapableFormat() && m.hasANCData());
    PackageParts materialParts = createPackageParts(build);
    std::vector<DMParts> dmParts(build.longGOPAVC ? 1 : 0);
    createSoundAndDataDescriptors(build);
    createPictureDescriptors(build);
    const shared_ptr<TextBasedDMFramework> framework = build.longGOPAVC ? TextBasedDMFramework::create() : nullptr;
    const auto source = SourcePackage::create();
    PackageParts sourceParts = createPackageParts(build);

    // Set ahead of the other properties because the container data and the material clips read
    // this UID back from the source package.
    source->setPackageUID(m.getSourcePackageUID());
    // The clock is read once, so that creation and modification dates agree when neither was
    // given.
    const MXFTimestamp now = util::utc_now();
    const MXFTimestamp creation = isZero(m.getCreationDate()) ? now : m.getCreationDate();
    const MXFTimestamp modified = isZero(m.getLastModifiedDate()) ? now : m.getLastModifiedDate();
    const ElementKeys keys = elementKeys(format);
    const uint32_t channels = m.getChannelCount();

    build.identify(*preface);
    preface->setLastModifiedDate(modified);
    preface->setVersion(m.getVersion());
    preface->addIdentification(identification);
    preface->setContentStorage(storage);
    preface->setOperationalPattern(format == kProxy ? OP_ORVANE_PRIVATE : OP_1A_MULTI_TRACK);
    preface->setEssenceContainers(essenceContainerBatch(uint32_t(format), int32_t(m.getBitRate()), m.getEditRate(),
                                                        channels != 0, build.isANCCapableFormat() && m.hasANCData()));

    fillIdentification(build, *identification, modified);

    build.identify(*storage);
    storage->addPackage(material);
    storage->addPackage(source);
    storage->addEssenceContainerData(containerData);

    build.identify(*containerData);
    containerData->setLinkedPackageUID(source->getPackageUID());
    containerData->setIndexSID(m.getIndexSID());
    containerData->setBodySID(m.getBodySID());

    build.identify(*material);
    material->setPackageUID(m.getMaterialPackageUID());
    material->setPackageCreationDate(creation);
    material->setPackageModifiedDate(modified);
    addTracks(*material, materialParts);
    for (const DMParts& dm : dmParts) material->addTrack(dm.track);

    const UMID sourceUID = source->getPackageUID();
    const TrackValues materialValues{m.getEditRate(), 0, m.getDuration()};
    // With two sound tracks and a data track, the IDs run: timecode 1, picture 2, sound 3 and 4,
    // data 5. Descriptive metadata, if present, takes 6.
    uint32_t counter = 0;
    fillTimecodeTrack(build, materialParts.timecode, counter, materialValues, m.getStartTimecode());
    fillClipTrack(build, materialParts.picture, counter, 0, DD_PICTURE, materialValues, &sourceUID);
    for (ClipParts& sound : materialParts.sounds)
        fillClipTrack(build, sound, counter, 0, DD_SOUND, materialValues, &sourceUID);
    for (ClipParts& data : materialParts.data) fillClipTrack(build, data, counter, 0, DD_DATA, materialValues, &sourceUID);
    for (DMParts& dm : dmParts) fillDMTrack(build, dm, counter, *preface, framework);

    build.identify(*source);
    const std::wstring name = m.getSourcePackageName();
    if (!name.empty()) source->setName(name);
    source->setPackageCreationDate(creation);
    source->setPackageModifiedDate(modified);
    addTracks(*source, sourceParts);
    // The descriptor is attached while still empty. The package shares the object, so the values
    // filled in further down reach it.
    source->setDescriptor(sourcePackageDescriptor(build));

    const int64_t origin = m.getOrigin();
    // From version 1.3 on, the source tracks also count the material ahead of the origin: origin
    // 10 and duration 100 give 110. Earlier versions keep 100.
    const TrackValues sourceValues{m.getEditRate(), origin,
                                   build.versionSwitch ? wrappingSum(origin, m.getDuration()) : m.getDuration()};
    // Restarted so that source track IDs match the ones the material clips already refer to.
    counter = 0;
    const int64_t start = m.getStartTimecode();
    // From version 1.3 on, the timecode starts earlier by the origin. With start 1000 and origin
    // 10 it begins at 990, so position 10 still reads 1000.
    fillTimecodeTrack(build, sourceParts.timecode, counter, sourceValues, build.versionSwitch ? wrappingDifference(start, origin) : start);
    fillClipTrack(build, sourceParts.picture, counter, bigEndianTail(keys.picture), DD_PICTURE, sourceValues, nullptr);
    build.pictureTrackID = counter;
    for (uint32_t k = 0; k < build.soundTracks; ++k) {
        // Bytes 12 and 14 come from the key, byte 13 is the number of sound tracks and byte 15 the
        // index from 0. The third of four tracks thus ends in 04, key byte 14, 02.
        const uint32_t number =
            uint32_t(keys.sound[12]) << 24 | (build.soundTracks & 0xFF) << 16 | uint32_t(keys.sound[14]) << 8 | (k & 0xFF);
        fillClipTrack(build, sourceParts.sounds[k], counter, number, DD_SOUND, sourceValues, nullptr);
        // Kept in track order, so entry k belongs to sound track k.
        build.soundTrackIDs.push_back(counter);
    }
    for (ClipParts& data : sourceParts.data) {
        fillClipTrack(build, data, counter, bigEndianTail(keys.data), DD_DATA, sourceValues, nullptr);
        build.dataTrackID = counter;
    }

    // These calls need the track IDs recorded above, and their order decides which descriptor
    // draws which UID.
    fillMultipleDescriptor(build);
    fillPictureDescriptors(build);
    fillSoundAndDataDescriptors(build);
    // Runs last, so the two text objects draw their UIDs after everything else and a model without
    // them keeps the same UIDs elsewhere.
    if (framework) fillTextBasedMetadata(build, *preface, *framework);
    return preface;
}

}  // namespace
}  // namespace trelkit::model

shared_ptr<Preface> createTrelkitMetadataModel(shared_ptr<TrelkitMasterMetadata> metadata,
                                               shared_ptr<MXFUIDGenerator> generator) {
    util::assertion_check(bool(metadata), "metadata is present");
    util::assertion_check(bool(generator), "instanceUID generator is present");
    // ModelBuild holds plain references. The shared pointers passed in keep both objects alive
    // until the model is done.
    trelkit::model::ModelBuild build(*metadata, *generator);
    return trelkit::model::createModel(build);
}

shared_ptr<Preface> createTrelkitMetadataModel(shared_ptr<TrelkitMasterMetadata> metadata) {
    return createTrelkitMetadataModel(metadata, boost::make_shared<TrelkitDefaultUIDGenerator>());
}
