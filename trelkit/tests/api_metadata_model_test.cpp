// Header-metadata models made from master metadata: the round trip back through the master
// metadata derivation for every format, repeatable models from a counting generator and a still
// clock, the packages' tracks, the descriptors' values and every refusal.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "model_test_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/metadata_model.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/text_based.h"
#include "trelkit/metadata/tracks.h"

namespace {

using boost::dynamic_pointer_cast;
using boost::make_shared;
using boost::shared_ptr;
using klv_test::Failure;
using namespace model_test;
using namespace trelkit;

// ---- Round trip --------------------------------------------------------------------------------

TEST(TrelkitMetadataModel, RoundTripGivesTheMasterMetadataBack) {
    // The clock lives for the whole test body, so it is in place before the first model is made
    // and gone before the next test starts.
    StillClock clock;
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> m;
    };
    // Each clip is built once and serves both as the input of the model and as the expected
    // result, so a new case needs only a name and a clip. The paired rows differ in one builder
    // argument, such as scan type, channel count or version, so a value lost on one branch only is
    // still noticed.
    const Case cases[] = {
        {"D-10 4 channels", D10(4)},
        {"D-10 8 channels", D10(8)},
        {"DV", DV()},
        {"MPEG-2 progressive", MPEG2(true)},
        {"MPEG-2 interlaced", MPEG2(false)},
        {"MPEG-4 YCbCr 1.2", Studio("ycbcr", 0x0102)},
        {"MPEG-4 YCbCr 1.3", Studio("ycbcr", 0x0103)},
        {"MPEG-4 RGB", Studio("rgb", 0x0103)},
        {"MPEG-4 XYZ", Studio("xyz", 0x0103)},
        {"proxy", Proxy()},
        {"raw", Raw()},
        {"AVC-Intra 100", AVCIntra100()},
        {"AVC long GOP", AVCLongGOP()},
    };
    for (const Case& c : cases) {
        // The trace adds the case name to each failure raised in this turn of the loop, which the
        // expectation below would not show.
        SCOPED_TRACE(c.name);
        const shared_ptr<Preface> preface = Model(c.m);
        // The derivation sees nothing but the Preface, so a value can match only if the model
        // really stored it. Comparing text lets one expectation cover all that MasterText writes
        // out.
        const shared_ptr<TrelkitMasterMetadata> back = createTrelkitMasterMetadata(preface);
        EXPECT_EQ(MasterText(*back), MasterText(*c.m));
    }
}

// ---- Repeatable models -------------------------------------------------------------------------

TEST(TrelkitMetadataModel, CountingGeneratorAndStillClockGiveRepeatableModels) {
    StillClock clock;
    const auto m = AVCLongGOP();
    // Only the creation date is cleared. The last-modified date stays as the clip gave it, so the
    // two date checks below cover both paths within one model: one date filled in, the other
    // passed through.
    m->creationDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 0);  // now, from the clock
    const auto generator = make_shared<CountingGenerator>();
    const shared_ptr<Preface> preface = createTrelkitMetadataModel(m, generator);
    // These numbers pin the order in which UIDs are drawn. The generation UID takes number 3
    // although it identifies no set, so the content storage gets 4 rather than 3. One more draw
    // placed early in the creation would shift every later number.
    EXPECT_EQ(UidNumber(preface->getInstanceUID()), 1u);
    const auto identification = preface->getIdentificationAt(0);
    EXPECT_EQ(UidNumber(identification->getInstanceUID()), 2u);
    EXPECT_EQ(UidNumber(identification->getThisGenerationUID()), 3u);
    EXPECT_EQ(UidNumber(preface->getContentStorage()->getInstanceUID()), 4u);
    EXPECT_EQ(UidNumber(preface->getContentStorage()->getEssenceContainerDataAt(0)->getInstanceUID()), 5u);
    // Every set drew one UID: the model's sets number 1 to the count, less the generation UID.
    const auto material = findPackage<MaterialPackage>(preface->getContentStorage());
    // The zeroed creation date has become the clock's time, 1 January 2026 at midnight.
    EXPECT_TRUE(material->getPackageCreationDate() == MXFTimestamp(2026, 1, 1, 0, 0, 0, 0));
    EXPECT_TRUE(preface->getLastModifiedDate() == m->lastModifiedDate);

    const klv_test::Bytes first = CodedModel(preface);
    // A new generator is needed because the first one has moved on: reusing it would continue its
    // numbering and give different UIDs. The creation date is filled in again too, so a running
    // clock could also make the bytes differ.
    const klv_test::Bytes second = CodedModel(createTrelkitMetadataModel(m, make_shared<CountingGenerator>()));
    // Two empty results would compare equal, so this check keeps the comparison below from passing
    // on nothing.
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "two creations from one master metadata differ";
    // A generator that counts from elsewhere gives other bytes.
    const auto shifted = make_shared<CountingGenerator>();
    // Setting the count ahead changes only the UIDs. The difference in bytes then proves that the
    // UIDs reach the coded model, which the equality above could not show by itself.
    shifted->count = 100;
    EXPECT_FALSE(CodedModel(createTrelkitMetadataModel(m, shifted)) == first);
}

// ---- Packages and tracks ---------------------------------------------------------------------

struct TrackRow {
    std::string kind;  // "timeline" or "static"
    uint32_t id;
    // Holds 0xDEAD when the track has no number at all. That keeps a missing number apart from a
    // stored zero, which the tracks of the material package are expected to carry.
    uint32_t number;
    KLVKey dataDefinition;
};

// Flattens a package into rows in track order, so that order, IDs, numbers and data definitions
// can be compared in one go. A track counts as static only if the cast to StaticTrack succeeds;
// whatever else it is gets listed as timeline.
std::vector<TrackRow> TracksOf(const GenericPackage& package) {
    std::vector<TrackRow> rows;
    for (unsigned long i = 0; i < package.getTrackCount(); ++i) {
        const auto track = package.getTrackAt(i);
        rows.push_back({dynamic_pointer_cast<const StaticTrack>(track) ? "static" : "timeline", track->getTrackID(),
                        track->hasTrackNumber() ? track->getTrackNumber() : 0xDEAD, track->getSegment()->getDataDefinition()});
    }
    return rows;
}

// Writes one entry per track, with the ID in decimal and the number as eight hex digits: a picture
// track with ID 2 and number 0x15010500 becomes "picture 2 15010500; ". The expected strings in
// the track test depend on this exact form, including the space after the last semicolon.
std::string TrackText(const std::vector<TrackRow>& rows) {
    std::ostringstream out;
    out << std::hex;
    for (const TrackRow& row : rows) {
        // A data definition outside this list prints as "?", which no expected string contains, so
        // an unknown kind of track fails the comparison instead of slipping by.
        const char* kind = row.dataDefinition == DD_TIMECODE_12M          ? "tc"
                           : row.dataDefinition == DD_PICTURE              ? "picture"
                           : row.dataDefinition == DD_SOUND                ? "sound"
                           : row.dataDefinition == DD_DATA                 ? "data"
                           : row.dataDefinition == DD_DESCRIPTIVE_METADATA ? "dm"
                                                                           : "?";
        // The number base sticks to the stream, so it is switched for each field: left in hex,
        // track ID 10 would print as "a". The width holds for one output only and must be set
        // again for each row.
        out << (row.kind == "static" ? "static " : "") << kind << " " << std::dec << row.id << " " << std::hex
            << std::setw(8) << std::setfill('0') << row.number << "; ";
    }
    return out.str();
}

TEST(TrelkitMetadataModel, TrackIDsAndNumbers) {
    StillClock clock;
    auto mpegNoSound = MPEG2(true);
    // Zero channels must leave out the sound tracks altogether, so the expected text ends after
    // the picture track.
    AddSound(*mpegNoSound, 0, 24);
    auto raw = Raw();
    AddSound(*raw, 0, 24);
    raw->ancData = false;
    auto many = MPEG2(true);
    // 255 is the highest count tried here that is accepted; the refusal test shows 256 being
    // turned down. Ancillary data is switched off next so that the last track of the package is a
    // sound track.
    AddSound(*many, 255, 24);
    many->ancData = false;
    auto d10 = D10(4);
    d10->ancData = true;  // ignored: D-10 has no data track
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> m;
        std::string material, source;
    };
    // Material tracks carry number zero, while source tracks carry the essence numbers. In the
    // sound numbers the second byte is the count of sound tracks and the last byte the index from
    // zero: four channels of MPEG-2 run from 16040300 to 16040303. D-10 puts its four channels in
    // a single sound track. The static track of long-GOP AVC appears in the material package only.
    const Case cases[] = {
        {"D-10", d10, "tc 1 00000000; picture 2 00000000; sound 3 00000000; ",
         "tc 1 00000000; picture 2 05010100; sound 3 06011000; "},
        {"DV with 2 channels", DV(),
         "tc 1 00000000; picture 2 00000000; sound 3 00000000; sound 4 00000000; data 5 00000000; ",
         "tc 1 00000000; picture 2 18010100; sound 3 16020300; sound 4 16020301; data 5 18010100; "},
        {"MPEG-2 with 4 channels and ANC", MPEG2(false),
         "tc 1 00000000; picture 2 00000000; sound 3 00000000; sound 4 00000000; sound 5 00000000; sound 6 00000000; "
         "data 7 00000000; ",
         "tc 1 00000000; picture 2 15010500; sound 3 16040300; sound 4 16040301; sound 5 16040302; sound 6 16040303; "
         "data 7 17010201; "},
        {"MPEG-2 without sound", mpegNoSound, "tc 1 00000000; picture 2 00000000; ",
         "tc 1 00000000; picture 2 15010500; "},
        {"proxy", Proxy(),
         "tc 1 00000000; picture 2 00000000; sound 3 00000000; sound 4 00000000; sound 5 00000000; sound 6 00000000; ",
         "tc 1 00000000; picture 2 15010700; sound 3 16040a00; sound 4 16040a01; sound 5 16040a02; sound 6 16040a03; "},
        {"raw", raw, "tc 1 00000000; picture 2 00000000; ", "tc 1 00000000; picture 2 15017f00; "},
        {"long-GOP AVC", AVCLongGOP(),
         "tc 1 00000000; picture 2 00000000; sound 3 00000000; sound 4 00000000; sound 5 00000000; sound 6 00000000; "
         "sound 7 00000000; sound 8 00000000; sound 9 00000000; sound 10 00000000; static dm 11 00000000; ",
         "tc 1 00000000; picture 2 15010500; sound 3 16080300; sound 4 16080301; sound 5 16080302; sound 6 16080303; "
         "sound 7 16080304; sound 8 16080305; sound 9 16080306; sound 10 16080307; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preface = Model(c.m);
        const auto storage = preface->getContentStorage();
        // The material package is expected at index 0 and the source package at index 1. These two
        // assertions end the test early, because the lines after them index the storage and
        // dereference the cast pointers.
        ASSERT_EQ(storage->getPackageCount(), 2u);
        const auto material = dynamic_pointer_cast<const MaterialPackage>(storage->getPackageAt(0));
        const auto source = dynamic_pointer_cast<const SourcePackage>(storage->getPackageAt(1));
        ASSERT_TRUE(material && source);
        EXPECT_EQ(TrackText(TracksOf(*material)), c.material);
        EXPECT_EQ(TrackText(TracksOf(*source)), c.source);
        // Each material clip names the source package and its own track ID.
        for (unsigned long i = 1; i < material->getTrackCount(); ++i) {
            // The loop starts at 1 to pass over the timecode track, whose sequence holds a
            // timecode component and not a clip.
            const auto sequence = dynamic_pointer_cast<const Sequence>(material->getTrackAt(i)->getSegment());
            const auto clip = dynamic_pointer_cast<const SourceClip>(sequence->getComponentAt(0));
            // The static metadata track of long-GOP AVC holds a DMSegment, so the cast gives null
            // and there is no source reference to check.
            if (!clip) continue;
            EXPECT_TRUE(clip->getSourcePackageID() == c.m->sourcePackageUID);
            EXPECT_EQ(clip->getSourceTrackID(), material->getTrackAt(i)->getTrackID());
        }
    }
    // 255 channels: the last sound track of the source package is 16.ff.03.fe.
    const auto source = findPackage<SourcePackage>(Model(many)->getContentStorage());
    // One timecode track, one picture track and 255 sound tracks make 257. The assertion protects
    // the reads at index 256 below. That track has ID 257, since IDs start at 1, and its number
    // ends in fe because the 255th channel has index 254.
    ASSERT_EQ(source->getTrackCount(), 257u);
    EXPECT_EQ(source->getTrackAt(256)->getTrackNumber(), 0x16FF03FEu);
    EXPECT_EQ(source->getTrackAt(256)->getTrackID(), 257u);
}

// Origin, duration and start timecode of each package's timecode track.
struct TimecodeFacts {
    // The case table and TimecodeOf both fill this struct by position, so reordering the fields
    // would silently swap values of the same type. Durations and start are counted in frames at
    // the track's rate.
    int64_t origin, sequenceDuration, componentDuration, start;
    uint16_t base;
    bool dropFrame;
};

// Relies on the timecode track being the first in its package and the timecode component the first
// in its sequence. The track test pins the former: each expected text there begins with "tc 1".
TimecodeFacts TimecodeOf(const GenericPackage& package) {
    const auto track = dynamic_pointer_cast<const TimelineTrack>(package.getTrackAt(0));
    const auto sequence = dynamic_pointer_cast<const Sequence>(track->getSegment());
    const auto timecode = dynamic_pointer_cast<const TimecodeComponent>(sequence->getComponentAt(0));
    return {track->getOrigin(), sequence->getDuration(), timecode->getDuration(), timecode->getStartTimecode(),
            timecode->getRoundedTimecodeBase(), timecode->getDropFrame()};
}

// The material package has origin 0, 100 frames and start 90000 in both versions. The source
// package keeps origin 10. In version 0x0102 it also keeps 100 frames and start 90000, but in
// 0x0103 it counts the 10 frames before the origin as well: the duration is 100 + 10 = 110 and the
// start 90000 - 10 = 89990.
TEST(TrelkitMetadataModel, TimecodeOriginAndDurationByVersion) {
    StillClock clock;
    struct Case {
        uint16_t version;
        // The expected timecode base is this rate rounded to a whole number: 30000/1001 gives 30,
        // 24000/1001 gives 24 and 60000/1001 gives 60. Drop-frame is a separate flag and does not
        // follow from the rate.
        MXFRational rate;
        int format;
        bool dropFrame;
        TimecodeFacts material, source;
    };
    // Start 90000, origin 10, duration 100.
    const Case cases[] = {
        {0x0102, {25, 1}, 2, false, {0, 100, 100, 90000, 25, false}, {10, 100, 100, 90000, 25, false}},
        {0x0103, {25, 1}, 2, false, {0, 100, 100, 90000, 25, false}, {10, 110, 110, 89990, 25, false}},
        {0x0103, {30000, 1001}, 2, true, {0, 100, 100, 90000, 30, true}, {10, 110, 110, 89990, 30, true}},
        {0x0103, {24000, 1001}, 2, false, {0, 100, 100, 90000, 24, false}, {10, 110, 110, 89990, 24, false}},
        {0x0103, {60000, 1001}, 5, true, {0, 100, 100, 90000, 60, true}, {10, 110, 110, 89990, 60, true}},
        {0x0103, {50, 1}, 5, false, {0, 100, 100, 90000, 50, false}, {10, 110, 110, 89990, 50, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.rate.numerator));
        // The number only picks the builder: 2 takes the MPEG-2 clip, anything else the long-GOP
        // AVC clip. The version, rate, drop-frame flag and origin are then overwritten, while the
        // start and duration come from the builder.
        auto m = c.format == 2 ? MPEG2(true) : AVCLongGOP();
        m->version = c.version;
        m->editRate = c.rate;
        m->dropFrame = c.dropFrame;
        m->origin = 10;
        const auto storage = Model(m)->getContentStorage();
        // Both pairs must have the same type for the braced list to be deduced. The order follows
        // the storage: material package first, source package second.
        for (const auto& [package, expected] : {std::pair{storage->getPackageAt(0), c.material},
                                                std::pair{storage->getPackageAt(1), c.source}}) {
            const TimecodeFacts got = TimecodeOf(*package);
            EXPECT_EQ(got.origin, expected.origin);
            EXPECT_EQ(got.sequenceDuration, expected.sequenceDuration);
            EXPECT_EQ(got.componentDuration, expected.componentDuration);
            EXPECT_EQ(got.start, expected.start);
            EXPECT_EQ(got.base, expected.base);
            EXPECT_EQ(got.dropFrame, expected.dropFrame);
            // The picture track and its clip share the package's origin and duration.
            const auto picture = dynamic_pointer_cast<const TimelineTrack>(package->getTrackAt(1));
            EXPECT_EQ(picture->getOrigin(), expected.origin);
            EXPECT_TRUE(picture->getEditRate().numerator == c.rate.numerator);
            const auto sequence = dynamic_pointer_cast<const Sequence>(picture->getSegment());
            // The clip must be as long as its timecode, so in version 0x0103 the source picture
            // clip has 110 frames and the material one 100.
            EXPECT_EQ(sequence->getComponentAt(0)->getDuration(), expected.sequenceDuration);
        }
    }
}

TEST(TrelkitMetadataModel, PrefaceIdentificationAndContainerData) {
    StillClock clock;
    auto m = MPEG2(true);
    const auto preface = Model(m);
    EXPECT_EQ(preface->getVersion(), 0x0103);
    EXPECT_TRUE(preface->getOperationalPattern() == OP_1A_MULTI_TRACK);
    // Vector equality also checks length and order, so the label for multiple wrappings must come
    // last, after those for picture and sound.
    const std::vector<KLVKey> containers = {EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS};
    EXPECT_TRUE(preface->getEssenceContainers() == containers);
    EXPECT_TRUE(preface->getDMSchemes().empty());
    // This property lists the sets of the text metadata, which this clip does not carry. The
    // long-GOP AVC test checks the opposite case.
    EXPECT_FALSE(preface->hasDarkProperty(KEY_ORVANE_DARK_PROPERTY_0002));
    EXPECT_FALSE(preface->hasPrimaryPackage());
    ASSERT_EQ(preface->getIdentificationCount(), 1u);
    const auto identification = preface->getIdentificationAt(0);
    EXPECT_TRUE(identification->getCompanyName() == L"Vesk tests");
    EXPECT_TRUE(identification->getToolkitVersion() == (MXFProductVersion{4, 2, 0, 84, 1}));
    EXPECT_TRUE(identification->getPlatform() == L"Orvane Trelkit (MacOS X)");
    EXPECT_TRUE(identification->getModificationDate() == m->lastModifiedDate);
    const auto data = preface->getContentStorage()->getEssenceContainerDataAt(0);
    EXPECT_TRUE(data->getLinkedPackageUID() == m->sourcePackageUID);
    EXPECT_EQ(data->getIndexSID(), 2u);
    EXPECT_EQ(data->getBodySID(), 1u);

    // Unset values: dates become the clock's time, an empty name and a zero version stay unset.
    m->creationDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 0);
    m->lastModifiedDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 0);
    m->sourcePackageName.clear();
    m->productIdentification.productVersion = {};
    const auto unset = Model(m);
    const MXFTimestamp now(2026, 1, 1, 0, 0, 0, 0);
    EXPECT_TRUE(unset->getLastModifiedDate() == now);
    EXPECT_FALSE(unset->getIdentificationAt(0)->hasProductVersion());
    const auto source = findPackage<SourcePackage>(unset->getContentStorage());
    EXPECT_FALSE(source->hasName());
    EXPECT_TRUE(source->getPackageCreationDate() == now);
    EXPECT_TRUE(source->getPackageModifiedDate() == now);
    // Any non-zero byte keeps the date as given.
    m->creationDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 1);
    // Only the last field is 1 here, so a zero year, month and day is not enough for a date to
    // count as unset; all fields must be zero.
    EXPECT_TRUE(findPackage<SourcePackage>(Model(m)->getContentStorage())->getPackageCreationDate() == m->creationDate);

    // The proxy format's own operational pattern.
    EXPECT_TRUE(Model(Proxy())->getOperationalPattern() == OP_ORVANE_PRIVATE);
}

TEST(TrelkitMetadataModel, LongGOPAVCCarriesTheTextMetadata) {
    StillClock clock;
    const auto m = AVCLongGOP();
    // The generator is kept in a variable because its final count is needed below to tell which
    // UIDs were drawn last.
    const auto generator = make_shared<CountingGenerator>();
    const auto preface = createTrelkitMetadataModel(m, generator);
    EXPECT_TRUE(preface->getDMSchemes() == std::vector<KLVKey>{DMS_TEXT_BASED});
    const auto material = findPackage<MaterialPackage>(preface->getContentStorage());
    // The text track follows all the sound tracks, so it is looked up from the end and stays found
    // if the channel count changes.
    const auto track = dynamic_pointer_cast<const StaticTrack>(material->getTrackAt(material->getTrackCount() - 1));
    ASSERT_TRUE(track);
    const auto sequence = dynamic_pointer_cast<const Sequence>(track->getSegment());
    // Neither the sequence nor its segment may state a duration, since the track is static and
    // covers no stretch of the timeline.
    EXPECT_FALSE(sequence->hasDuration());
    const auto segment = dynamic_pointer_cast<const DMSegment>(sequence->getComponentAt(0));
    ASSERT_TRUE(segment);
    EXPECT_FALSE(segment->hasDuration());
    const auto framework = dynamic_pointer_cast<const TextBasedDMFramework>(segment->getDMFramework());
    ASSERT_TRUE(framework);
    const auto text = dynamic_pointer_cast<const UTF8TextBasedSet>(framework->getTextBasedObject());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getUTF8TextData(), m->nrtDescriptiveMetadata);
    EXPECT_TRUE(text->getTextMIMEMediaType() == L"text/xml");
    EXPECT_TRUE(text->getTextLanguageCode() == L"und");
    EXPECT_TRUE(text->getTextBasedMetadataPayloadSchemeID() == NRT_METADATA_PAYLOAD_SCHEME_ID);
    // The framework and its text set draw the last two UIDs; the Preface lists them in that order.
    EXPECT_EQ(UidNumber(framework->getInstanceUID()), generator->count - 1);
    EXPECT_EQ(UidNumber(text->getInstanceUID()), generator->count);
    // The property is coded as a batch: a four-byte big-endian item count of 2, a four-byte item
    // length of 16, then the two UIDs, 40 bytes in all. The framework must come before its text
    // set.
    std::vector<unsigned char> batch = {0, 0, 0, 2, 0, 0, 0, 16};
    batch.insert(batch.end(), framework->getInstanceUID().bytes, framework->getInstanceUID().bytes + 16);
    batch.insert(batch.end(), text->getInstanceUID().bytes, text->getInstanceUID().bytes + 16);
    EXPECT_TRUE(preface->getDarkProperty(KEY_ORVANE_DARK_PROPERTY_0002) == batch);

    // The same clip with one-picture GOPs is intra AVC: no track, scheme or list.
    m->maxGOP = 1;
    const auto intra = Model(m);
    EXPECT_TRUE(intra->getDMSchemes().empty());
    EXPECT_FALSE(intra->hasDarkProperty(KEY_ORVANE_DARK_PROPERTY_0002));
    const auto intraMaterial = findPackage<MaterialPackage>(intra->getContentStorage());
    // Every track is examined, not just the last, so a static track left anywhere in the package
    // would be found.
    for (unsigned long i = 0; i < intraMaterial->getTrackCount(); ++i)
        EXPECT_FALSE(dynamic_pointer_cast<const StaticTrack>(intraMaterial->getTrackAt(i)));
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(TrelkitMetadataModel, RefusesBadMasterMetadata) {
    StillClock clock;
    typedef std::function<void(TrelkitDefaultMetadata&)> Edit;
    struct Case {
        const char* name;
        // A function rather than a finished clip, so that each case edits a fresh object and no
        // change leaks into another row.
        std::function<shared_ptr<TrelkitDefaultMetadata>()> make;
        Edit edit;
        std::string text;
    };
    const auto none = [](TrelkitDefaultMetadata&) {};
    // The text is the part of the message after the common prefix, and an empty text means that
    // the clip must be accepted. The last row is that control case. D-10 words its channel check
    // differently from the other formats. The row with a zero display size sets two values,
    // because only then does the size depend on the profile.
    const Case cases[] = {
        {"format 6", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.essenceFormat = 6; }, "supported essence format"},
        {"format not set", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.essenceFormat = -1; }, "supported essence format"},
        {"edit rate 0/0", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.editRate = {0, 0}; }, "valid edit rate"},
        {"proxy at 24/1", Proxy, [](TrelkitDefaultMetadata& m) { m.editRate = {24, 1}; }, "valid edit rate"},
        {"D-10 at 45 Mb/s", [] { return D10(4); }, [](TrelkitDefaultMetadata& m) { m.bitRate = 45000000; }, "valid bit rate"},
        {"proxy with 7 channels", Proxy, [](TrelkitDefaultMetadata& m) { m.channelCount = 7; }, "valid channelCount"},
        {"MPEG-2 with 256 channels", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { AddSound(m, 256, 24); }, "valid channelCount"},
        {"DV with 300 channels", DV, [](TrelkitDefaultMetadata& m) { AddSound(m, 300, 24); }, "valid channelCount"},
        {"AVC with 0x10000 channels", AVCLongGOP, [](TrelkitDefaultMetadata& m) { m.channelCount = 0x10000; }, "valid channelCount"},
        {"depth 7", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.componentDepth = 7; }, "recognized componentDepth"},
        {"RGB depth 7", [] { return Studio("rgb", 0x0103); }, [](TrelkitDefaultMetadata& m) { m.componentDepth = 7; }, "recognized componentDepth"},
        {"D-10 with 2 channels", [] { return D10(4); }, [](TrelkitDefaultMetadata& m) { m.channelCount = 2; }, "valid audioChannels count"},
        {"D-10 without sound", [] { return D10(4); }, [](TrelkitDefaultMetadata& m) { m.channelCount = 0; }, "valid audioChannels count"},
        // Over a byte: the picture coding lookup, which knows byte values only, refuses it before the
        // descriptor's own check ("valid profile and level") is reached.
        {"MPEG-2 profile and level 0x182", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.profileAndLevel = 0x182; }, "recognized profileAndLevel"},
        {"MPEG-4 profile and level 0x1E3", [] { return Studio("ycbcr", 0x0103); }, [](TrelkitDefaultMetadata& m) { m.profileAndLevel = 0x1E3; }, "recognized profileAndLevel"},
        {"MPEG-4 RGB profile and level 0x1E3", [] { return Studio("rgb", 0x0102); }, [](TrelkitDefaultMetadata& m) { m.profileAndLevel = 0x1E3; }, "recognized profileAndLevel"},
        {"interlaced proxy", Proxy, [](TrelkitDefaultMetadata& m) { m.progressive = false; }, "valid frame layout"},
        {"interlaced raw", Raw, [](TrelkitDefaultMetadata& m) { m.progressive = false; }, "valid frame layout"},
        {"MPEG-2 size left to an unknown profile", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.displaySize = {0, 0}; m.profileAndLevel = 0x48; }, "recognized profileAndLevel"},
        {"unknown display height", [] { return MPEG2(true); }, [](TrelkitDefaultMetadata& m) { m.displaySize = {1920, 1000}; }, "recognized displayHeight"},
        {"whole clip", [] { return MPEG2(true); }, none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = c.make();
        c.edit(*m);
        shared_ptr<Preface> preface;
        // The assignment happens only if Model returns, so after a refusal the pointer is still
        // null. The expectation on the pointer below depends on that.
        const std::string failure = Failure([&] { preface = Model(m); });
        EXPECT_EQ(failure, c.text.empty() ? "" : "assertion failure: " + c.text);
        EXPECT_EQ(bool(preface), c.text.empty()) << "a model comes back only without a failure";
    }
    // Missing arguments are refused with messages of their own, and the one-argument form reports
    // missing metadata in the same words as the two-argument form.
    EXPECT_EQ(Failure([] { createTrelkitMetadataModel(nullptr, make_shared<CountingGenerator>()); }),
              "assertion failure: metadata is present");
    EXPECT_EQ(Failure([] { createTrelkitMetadataModel(MPEG2(true), nullptr); }),
              "assertion failure: instanceUID generator is present");
    EXPECT_EQ(Failure([] { createTrelkitMetadataModel(nullptr); }), "assertion failure: metadata is present");
}

// The one-argument form draws its UIDs from the operating system: two models differ in every UID
// yet describe the same clip.
TEST(TrelkitMetadataModel, DefaultGeneratorMakesFreshUIDs) {
    StillClock clock;
    const auto m = DV();
    const auto first = createTrelkitMetadataModel(m);
    const auto second = createTrelkitMetadataModel(m);
    EXPECT_NE(first->getInstanceUID(), second->getInstanceUID());
    EXPECT_NE(first->getIdentificationAt(0)->getThisGenerationUID(), second->getIdentificationAt(0)->getThisGenerationUID());
    // The text must match although the UIDs differ, so no freshly drawn UID may find its way into
    // the derived master metadata.
    EXPECT_EQ(MasterText(*createTrelkitMasterMetadata(first)), MasterText(*createTrelkitMasterMetadata(second)));
}

// Whole clips of every format with a few getters each redrawn from their edges and usual values:
// every creation makes a model that codes and derives back, or fails with the kit's assertion;
// nothing else (the sanitizers watch for undefined arithmetic).
TEST(TrelkitMetadataModel, DrawnMasterMetadataGivesAModelOrACheck) {
    StillClock clock;
    // The fixed seed gives the same run of raw numbers each time, so a failure can be repeated.
    // Adding or removing a draw changes everything drawn after it.
    std::mt19937 random(84);
    // The list must not be empty, because its size is the divisor. The parameter is generic so
    // that one helper serves rates, sizes, counts and times.
    const auto pick = [&](auto values) { return values[random() % values.size()]; };
    // True about one time in five. With 22 possible edits per clip that makes four or five on
    // average, and under one clip in a hundred stays untouched.
    const auto sometimes = [&] { return random() % 5 == 0; };
    const std::vector<std::function<shared_ptr<TrelkitDefaultMetadata>()>> clips = {
        [] { return D10(4); }, [] { return D10(8); }, DV, [] { return MPEG2(true); }, [] { return MPEG2(false); },
        [] { return Studio("ycbcr", 0x0102); }, [] { return Studio("ycbcr", 0x0103); }, [] { return Studio("rgb", 0x0103); },
        [] { return Studio("xyz", 0x0102); }, Proxy, Raw, AVCIntra100, AVCLongGOP};
    // Besides usual rates, the list has zeros on either side, the largest 32-bit numerator and a
    // pair of negatives whose quotient is 25. The aspect ratio and the audio sampling rates draw
    // from it too.
    const std::vector<MXFRational> rates = {{25, 1}, {30000, 1001}, {24000, 1001}, {24, 1}, {50, 1}, {60000, 1001},
                                            {48, 1}, {0, 0}, {0, 1}, {25, 0}, {0x7FFFFFFF, 1}, {-25, -1}};
    const std::vector<uint32_t> widths = {0, 352, 720, 960, 1280, 1440, 1920, 2048, 3840, 4096, 0xFFFFFFFF};
    const std::vector<uint32_t> heights = {0, 243, 270, 288, 540, 720, 1080, 1556, 2160, 0xFFFFFFFF};
    const std::vector<uint32_t> counts = {0, 1, 2, 4, 7, 8, 256, 300, 0xFFFFFFFF};
    const std::vector<uint32_t> depths = {0, 7, 8, 10, 12, 16, 40, 0xFFFFFFFF};
    const std::vector<uint16_t> levels = {0, 0x44, 0x46, 0x82, 0xE3, 0x100, 0x321, 0x6E29, 0x642A, 0xFFFF};
    const std::vector<uint32_t> bitRates = {0, 25000000, 30000000, 40000000, 50000000, 111820800, 0xFFFFFFFF};
    // The extremes aim at the sums made from these values: in version 0x0103 the source duration
    // is origin plus duration, and 10 plus the largest value does not fit in int64_t. The smallest
    // value is written as a subtraction because its hex literal would be unsigned.
    const std::vector<int64_t> times = {0, 10, -1, 0x7FFFFFFFFFFFFFFF, -0x7FFFFFFFFFFFFFFF - 1};
    int made = 0, refused = 0;
    for (int i = 0; i < 600; ++i) {
        auto m = clips[random() % clips.size()]();
        // Gives -1 to 6, which includes both values the refusal test expects to be turned down.
        // The cast comes before the subtraction, since the generator's unsigned 0 minus 1 would
        // wrap round.
        if (sometimes()) m->essenceFormat = int(random() % 8) - 1;
        if (sometimes()) m->editRate = pick(rates);
        if (sometimes()) m->version = pick(std::vector<uint16_t>{0x0102, 0x0103, 0, 0xFFFF});
        if (sometimes()) m->bitRate = pick(bitRates);
        if (sometimes()) m->progressive = !m->progressive;
        if (sometimes()) m->displaySize = {pick(widths), pick(heights)};
        if (sometimes()) m->aspectRatio = pick(rates);
        if (sometimes()) m->rgbPictureEssence = !m->rgbPictureEssence;
        if (sometimes()) m->xyzPictureEssence = !m->xyzPictureEssence;
        if (sometimes()) m->mpeg4StudioProfile = !m->mpeg4StudioProfile;
        if (sometimes()) m->componentDepth = pick(depths);
        if (sometimes()) m->subsampling = {pick(std::vector<uint32_t>{0, 1, 2, 4, 0xFFFFFFFF}), pick(std::vector<uint32_t>{0, 1, 2})};
        if (sometimes()) m->maxGOP = pick(std::vector<uint16_t>{0, 1, 15, 0xFFFF});
        if (sometimes()) m->profileAndLevel = pick(levels);
        if (sometimes()) m->halfVerticalResolution = !m->halfVerticalResolution;
        if (sometimes()) AddSound(*m, pick(std::vector<uint32_t>{0, 1, 2, 4, 8}), pick(std::vector<uint32_t>{0, 16, 24, 0xFFFFFFFF}));
        // Set after AddSound, so the count can disagree with the sound values already in the clip.
        // The next line likewise gives eight equal sampling rates whatever the count is.
        if (sometimes()) m->channelCount = pick(counts);
        if (sometimes()) m->audioSamplingRates.assign(8, pick(rates));
        if (sometimes()) m->ancData = !m->ancData;
        if (sometimes()) m->startTimecode = pick(times);
        if (sometimes()) m->origin = pick(times);
        if (sometimes()) m->duration = pick(times);
        shared_ptr<Preface> preface;
        try {
            preface = Model(m);
        } catch (const util::assertion_failure&) {
            ++refused;
            continue;
        }
        ++made;
        // Stands outside the try blocks on purpose of the rule above: a model that was made must
        // also code, so even the kit's assertion is a failure here.
        EXPECT_FALSE(CodedModel(preface).empty());
        // Deriving back may be refused, since a drawn model can hold values the derivation does
        // not accept. The result is not compared; the call must merely return or raise the kit's
        // assertion.
        try {
            createTrelkitMasterMetadata(preface);
        } catch (const util::assertion_failure&) {
        }
    }
    // Both outcomes are reached often enough to mean something.
    EXPECT_GT(made, 150) << refused;
    EXPECT_GT(refused, 150) << made;
}

}  // namespace
