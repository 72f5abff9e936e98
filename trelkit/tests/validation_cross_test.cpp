// The cross validator and the system item validator driven call by call: container batches and
// their companions, edit rates by kind, proxy index rates, the start timecode against user stamps,
// versions, patterns and stream identifiers; continuity counts, user stamps, element order, the
// UMID's place and positions. Then the structure validator's call-order faults.
#include <gtest/gtest.h>

#include <functional>

#include "klv_test_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit/validation/cross_validator.h"
#include "trelkit/validation/index_validator.h"
#include "trelkit/validation/structure_validator.h"
#include "trelkit/validation/system_validator.h"
#include "validation_test_support.h"

namespace {

using namespace trelkit;
using klv_test::ErrorRecorder;
using klv_test::Failure;
using Lines = std::vector<std::string>;
using validation_test::Findings;

// The same 50 Mb/s family in its 625-line and 525-line forms. Both are D-10 labels, yet the edit
// rate test expects 25 to pass for the first and to be unsupported for the second, which takes
// 29.97.
const KLVKey D10_50 = EC_D10_625X50I_50M_DEFINED_TEMPLATE;
const KLVKey D10_525 = EC_D10_525X60I_50M_DEFINED_TEMPLATE;

// One validator with its own recorder. The validator is handed the recorder's address, so the
// recorder is declared first: members are destroyed in reverse order and it outlives the validator
// that reports into it.
struct Cross {
    ErrorRecorder errors;
    TrelkitCrossValidator cross;
    Cross() { cross.setErrorHandler(&errors); }
    // Drains the recorder: a second call returns only what was reported since the first, which
    // lets one test check findings stage by stage. The lines read "severity CODE message", in the
    // order reported.
    Lines take() {
        Lines lines = Findings(errors.reports);
        errors.reports.clear();
        return lines;
    }
};

// Labels are compared as text so that a failed expectation prints readable keys.
std::string Text(const KLVKey& key) { return klv_test::Text(key); }

// Each case feeds its batches in turn to one validator, then checks the findings and the primary
// and companion labels it settled on. An expected companion of KLVKey{} means that none was taken.
TEST(TrelkitCrossValidator, ContainerBatchesPrimaryAndCompanion) {
    const char* const unsupported = "error ESSENCE_CONTAINER unsupported essenceContainers value";
    const char* const unexpected = "error ESSENCE_CONTAINER unexpected essenceContainers value";
    const char* const noMultiple = "warning ESSENCE_CONTAINER unexpected essenceContainers value (missing MULTIPLE_ESSENCE)";
    KLVKey otherVersion = EC_AES3_FRAME;
    otherVersion[7] = 0x7F;  // the version byte is never compared
    struct Case {
        const char* name;
        std::vector<std::vector<KLVKey>> batches;
        Lines findings;
        KLVKey primary, companion;
    };
    // A finding does not always keep a label out. D-10 with AES3 is reported, yet D-10 stays the
    // primary; ANC beside DV is reported and leaves the companion empty. ANC beside raw is
    // accepted but is still no companion. When a later batch differs from the first, the labels
    // from the first stay in force.
    const Case cases[] = {
        {"MPEG and AES3 without multiple wrappings", {{EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME}}, {noMultiple},
         EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME},
        {"with it", {{EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS, EC_MPEG_ES_VIDEO_FRAME}}, {}, EC_MPEG_ES_VIDEO_FRAME,
         EC_AES3_FRAME},
        {"D-10 alone is its own companion", {{D10_50}}, {}, D10_50, D10_50},
        {"D-10 with AES3", {{D10_50, EC_AES3_FRAME}}, {unsupported}, D10_50, D10_50},
        {"AES3 alone leaves the kind unset, the next batch is a first one",
         {{EC_AES3_FRAME}, {EC_AVC_BYTE_STREAM_FRAME}}, {unsupported}, EC_AVC_BYTE_STREAM_FRAME, KLVKey{}},
        {"a later batch without ANC",
         {{EC_AVC_NAL_FRAME, EC_AES3_FRAME, EC_ANC, EC_MULTIPLE_WRAPPINGS}, {EC_AVC_NAL_FRAME, EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS}},
         {unexpected}, EC_AVC_NAL_FRAME, EC_AES3_FRAME},
        {"same batch in another order and version byte",
         {{EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS}, {EC_MULTIPLE_WRAPPINGS, otherVersion, EC_MPEG_ES_VIDEO_FRAME}},
         {}, EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME},
        {"ANC is no DV companion", {{EC_DV_IEC_625X50I_FRAME, EC_ANC, EC_MULTIPLE_WRAPPINGS}}, {unsupported},
         EC_DV_IEC_625X50I_FRAME, KLVKey{}},
        {"proxy takes A-law and needs no multiple wrappings", {{EC_PROXY_SUBSTREAM, EC_ALAW_CUSTOM}}, {},
         EC_PROXY_SUBSTREAM, EC_ALAW_CUSTOM},
        {"proxy with AES3", {{EC_PROXY_SUBSTREAM, EC_AES3_FRAME}}, {unsupported}, EC_PROXY_SUBSTREAM, KLVKey{}},
        {"raw with ANC", {{EC_ORVANE_RAW, EC_ANC, EC_MULTIPLE_WRAPPINGS}}, {}, EC_ORVANE_RAW, KLVKey{}},
    };
    for (const Case& c : cases) {
        Cross v;
        // The batches of a case share one validator because the second is judged against what the
        // first left behind: AES3 alone leaves nothing, so the AVC batch after it draws no
        // "unexpected" finding.
        for (const auto& batch : c.batches) v.cross.checkEssenceContainers(batch);
        EXPECT_EQ(v.take(), c.findings) << c.name;
        EXPECT_EQ(Text(v.cross.getEssenceContainer()), Text(c.primary)) << c.name;
        EXPECT_EQ(Text(v.cross.getCompanionEssenceContainer()), Text(c.companion)) << c.name;
    }
}

// Changes one byte of a known label at a time to pin down which bytes decide the kind.
TEST(TrelkitCrossValidator, KindsOfContainerLabels) {
    // The key is taken by value, so the shared label constants stay as they are.
    const auto with = [](KLVKey key, int at, unsigned char value) {
        key[at] = value;
        return key;
    };
    // For D-10 the last byte may hold a value such as 0x7F and the kind stands, while changes to
    // byte 14 or byte 7 lose it. Byte 7 therefore matters here, although the batch test lets an
    // AES3 label differ in it.
    EXPECT_EQ(trelkitEssenceKind(with(D10_50, 15, 0x7F)), TrelkitEssenceKind::D10);
    EXPECT_EQ(trelkitEssenceKind(with(D10_50, 14, 0x07)), TrelkitEssenceKind::None);
    EXPECT_EQ(trelkitEssenceKind(with(D10_50, 7, 0x00)), TrelkitEssenceKind::None);
    // Clip wrapping does not take a label out of the DV kind. Unlike D-10, a DV label is also held
    // to its last byte, so 0x7F there gives None.
    EXPECT_EQ(trelkitEssenceKind(EC_DV_DVBASED_720X50P_100M_CLIP), TrelkitEssenceKind::DV);
    EXPECT_EQ(trelkitEssenceKind(with(EC_DV_IEC_525X60I_FRAME, 14, 0x05)), TrelkitEssenceKind::None);
    EXPECT_EQ(trelkitEssenceKind(with(EC_DV_IEC_525X60I_FRAME, 15, 0x7F)), TrelkitEssenceKind::None);
    // Only the elementary stream form of MPEG is used as a picture container in these tests; the
    // PES form has no kind.
    EXPECT_EQ(trelkitEssenceKind(EC_MPEG_PES_VIDEO_FRAME), TrelkitEssenceKind::None);
    EXPECT_EQ(trelkitEssenceKind(EC_AVC_NAL_FRAME), TrelkitEssenceKind::AVC);
    EXPECT_EQ(trelkitEssenceKind(EC_ORVANE_RAW), TrelkitEssenceKind::Raw);
}

// Holds the container announced by system items against the partition's container set, in both
// orders of arrival.
TEST(TrelkitCrossValidator, SystemContainerAgainstTheContainerSet) {
    const char* const wrong = "error ESSENCE_CONTAINER unexpected MXFSDTICPSystemMetadata.essenceContainer value";
    struct Case {
        const char* name;
        std::vector<KLVKey> batch;
        std::vector<KLVKey> system;  // one per system item
        bool systemFirst;
        Lines findings;
    };
    // A set with several labels has to be announced as multiple wrappings. Naming just its picture
    // container is wrong, while a D-10 set has to be announced by its own label.
    const std::vector<KLVKey> two = {EC_MPEG_ES_VIDEO_FRAME, EC_AES3_FRAME, EC_MULTIPLE_WRAPPINGS};
    const Case cases[] = {
        {"D-10 item of a D-10 set", {D10_50}, {D10_50, D10_50}, false, {}},
        {"multiple wrappings in a D-10 set", {D10_50}, {EC_MULTIPLE_WRAPPINGS}, false, {wrong}},
        {"multiple wrappings in a two-label set", two, {EC_MULTIPLE_WRAPPINGS}, false, {}},
        {"the picture container in a two-label set", two, {EC_MPEG_ES_VIDEO_FRAME}, false, {wrong}},
        {"a later item announcing another container", two, {EC_MULTIPLE_WRAPPINGS, EC_AES3_FRAME}, false, {wrong}},
        // The system container outlives reset; the next stream's first batch is held against it.
        {"item before the partition pack", {D10_50}, {EC_MULTIPLE_WRAPPINGS}, true, {wrong}},
    };
    for (const Case& c : cases) {
        Cross v;
        if (c.systemFirst) {
            for (const KLVKey& s : c.system) v.cross.checkSystemEssenceContainer(s);
            // The items come first here and find no container set to be compared with, so the one
            // finding expected has to come from the batch check after the reset.
            v.cross.reset();
            v.cross.checkEssenceContainers(c.batch);
        } else {
            // The usual order: the container set is known, so each item is judged as it arrives.
            // In the row with a second, differing item the first passes and only the second is
            // reported.
            v.cross.checkEssenceContainers(c.batch);
            for (const KLVKey& s : c.system) v.cross.checkSystemEssenceContainer(s);
        }
        EXPECT_EQ(v.take(), c.findings) << c.name;
    }
}

// Which rates are supported depends on the container kind, and the first supported rate becomes
// the reference that later ones must equal.
TEST(TrelkitCrossValidator, EditRatesByKind) {
    const char* const unsupported = "error UNEXPECTED_VALUE unsupported TimelineTrack.editRate value";
    const char* const unexpected = "error UNEXPECTED_VALUE unexpected TimelineTrack.editRate value";
    KLVKey dv50 = EC_DV_DVBASED_625X50I_50M_FRAME;
    struct Case {
        const char* name;
        std::vector<KLVKey> batch;  // empty: no kind
        std::vector<MXFRational> rates;
        Lines findings;
    };
    // Equality is by value: 60000/1001 and 120000/2002 match since 60000 x 2002 and 120000 x 1001
    // are both 120120000. Bare cross-multiplication would also make 0/0 equal to 25/1, both
    // products being 0, so the 0/0 row guards against that. In the last row 48 must not be stored,
    // or the 25 after it would bring a second finding.
    const Case cases[] = {
        {"no kind: 48/1", {}, {RATE_48}, {}},
        {"no kind: 12/1", {}, {{12, 1}}, {unsupported}},
        {"raw 47.95", {EC_ORVANE_RAW}, {RATE_47_95}, {}},
        {"AVC 48", {EC_AVC_NAL_FRAME}, {RATE_48}, {unsupported}},
        {"MPEG 59.94 twice, equal as rationals", {EC_MPEG_ES_VIDEO_FRAME}, {RATE_59_94, {120000, 2002}}, {}},
        {"MPEG 25 then 50", {EC_MPEG_ES_VIDEO_FRAME}, {RATE_25, RATE_50}, {unexpected}},
        {"MPEG 25 then 0/0", {EC_MPEG_ES_VIDEO_FRAME}, {RATE_25, {0, 0}}, {unexpected}},
        {"proxy 24", {EC_PROXY_SUBSTREAM}, {RATE_24}, {unsupported}},
        {"proxy 23.98", {EC_PROXY_SUBSTREAM}, {RATE_23_98}, {}},
        {"D-10 625 at 25", {D10_50}, {RATE_25}, {}},
        {"D-10 525 at 25", {D10_525}, {RATE_25}, {unsupported}},
        {"D-10 525 at 29.97", {D10_525}, {RATE_29_97}, {}},
        {"DV-based 625 50 Mb/s at 25", {dv50}, {RATE_25}, {}},
        {"DV 525 at 25", {EC_DV_IEC_525X60I_FRAME}, {RATE_25}, {unsupported}},
        {"an unsupported rate leaves it unset", {EC_AVC_NAL_FRAME}, {RATE_48, RATE_25}, {unsupported}},
    };
    for (const Case& c : cases) {
        Cross v;
        // Rows without a kind skip the call altogether, so they say nothing about how an empty
        // batch is judged.
        if (!c.batch.empty()) v.cross.checkEssenceContainers(c.batch);
        for (const MXFRational& r : c.rates) v.cross.checkEditRate(r);
        EXPECT_EQ(v.take(), c.findings) << c.name;
    }
}

// Index rates and the timeline rate share one reference, whichever comes first. A proxy is the
// exception: its index rate is a fixed partner of the edit rate, not a copy of it.
TEST(TrelkitCrossValidator, IndexEditRates) {
    const char* const unexpected = "error UNEXPECTED_VALUE unexpected indexEditRate value";
    const char* const unsupported = "error UNEXPECTED_VALUE unsupported indexEditRate value";
    const char* const timeline = "error UNEXPECTED_VALUE unexpected TimelineTrack.editRate value";
    struct Case {
        const char* name;
        std::vector<KLVKey> batch;
        MXFRational timelineBefore;  // 0/0: none
        std::vector<MXFRational> index;
        MXFRational timelineAfter;
        Lines findings;
    };
    const std::vector<KLVKey> proxy = {EC_PROXY_SUBSTREAM};
    // At 25/1 an index rate of 1/2 spans 50 frames, and at 30000/1001 a rate of 500/1001 spans 60,
    // so each proxy index unit lasts two seconds' worth of timecode. In the row without a kind,
    // 1/2 and 30 pass and 7/1 does not; had 30 been stored, the timeline's 25 would have been
    // reported as well.
    const Case cases[] = {
        {"proxy at 25 takes 1/2", proxy, RATE_25, {RATIO_1_2}, {}, {}},
        {"proxy at 25 refuses 500/1001", proxy, RATE_25, {RATIO_500_1001}, {}, {unexpected}},
        {"proxy at 29.97 takes 500/1001 only", proxy, RATE_29_97, {RATIO_500_1001, RATIO_1_2}, {}, {unexpected}},
        {"proxy without a rate takes either", proxy, {}, {RATIO_1_2, RATIO_500_1001}, {}, {}},
        {"proxy refuses its edit rate as index rate", proxy, RATE_25, {RATE_25}, {}, {unexpected}},
        {"no kind: table or proxy rates, nothing stored", {}, {}, {RATIO_1_2, RATE_30, {7, 1}}, RATE_25, {unexpected}},
        {"the first index rate becomes the reference", {EC_AVC_NAL_FRAME}, {}, {RATE_50}, RATE_25,
         {timeline}},
        {"an unsupported index rate", {EC_AVC_NAL_FRAME}, {}, {RATE_48}, {}, {unsupported}},
        {"index unlike the timeline", {EC_MPEG_ES_VIDEO_FRAME}, RATE_25, {RATE_25, RATE_30}, {}, {unexpected}},
    };
    for (const Case& c : cases) {
        Cross v;
        if (!c.batch.empty()) v.cross.checkEssenceContainers(c.batch);
        // The zero denominator marks a rate that is not sent. The timeline rate can be given
        // before or after the index rates because the order decides which of the two is blamed for
        // a mismatch: AVC with index rate 50 first and timeline rate 25 after it yields a
        // TimelineTrack finding, not an index one.
        if (c.timelineBefore.denominator != 0) v.cross.checkEditRate(c.timelineBefore);
        for (const MXFRational& r : c.index) v.cross.checkIndexEditRate(r);
        if (c.timelineAfter.denominator != 0) v.cross.checkEditRate(c.timelineAfter);
        EXPECT_EQ(v.take(), c.findings) << c.name;
    }
}

// Version and stream identifiers are held to the first usable value; the operational pattern is
// held to the container kind once that is known.
TEST(TrelkitCrossValidator, VersionsPatternsAndStreamIdentifiers) {
    struct Case {
        const char* name;
        // Each row is a short script of calls. The comma operator runs them strictly from left to
        // right, which matters because the first value becomes the reference.
        std::function<void(TrelkitCrossValidator&)> calls;
        Lines findings;
    };
    // Versions carry the major number in the high byte, so 0x0102 is 1.2. Zero is reported and not
    // kept: bodySID 0, 1, 1, 2 gives one finding for the 0 and one for the 2, with 1 as the
    // reference in between. A mismatch does not replace the reference either.
    const Case cases[] = {
        {"1.2 then 1.3", [](auto& c) { c.checkVersion(0x0102), c.checkVersion(0x0103); },
         {"error MXF_VERSION inconsistent MXF version"}},
        {"first version 0, then 1.3 becomes it", [](auto& c) { c.checkVersion(0), c.checkVersion(0x0103), c.checkVersion(0x0103); },
         {"error MXF_VERSION unexpected MXF version"}},
        {"OP1a or the private pattern before a kind",
         [](auto& c) { c.checkOperationalPattern(OP_1A_MULTI_TRACK), c.checkOperationalPattern(OP_ORVANE_PRIVATE); }, {}},
        {"OP1a in a proxy file",
         [](auto& c) { c.checkEssenceContainers({EC_PROXY_SUBSTREAM}), c.checkOperationalPattern(OP_1A_MULTI_TRACK); },
         {"error OPERATIONAL_PATTERN unsupported operationalPattern value"}},
        {"the private pattern in an MPEG file",
         [](auto& c) { c.checkEssenceContainers({EC_MPEG_ES_VIDEO_FRAME}), c.checkOperationalPattern(OP_ORVANE_PRIVATE); },
         {"error OPERATIONAL_PATTERN unsupported operationalPattern value"}},
        {"another pattern before a kind", [](auto& c) { c.checkOperationalPattern(EC_ANC); },
         {"error OPERATIONAL_PATTERN unsupported operationalPattern value"}},
        {"bodySID 0 then 1 then 2", [](auto& c) { c.checkBodySID(0), c.checkBodySID(1), c.checkBodySID(1), c.checkBodySID(2); },
         {"error BODY_SID unexpected bodySID value", "error BODY_SID unexpected bodySID value"}},
        {"indexSID 2 then 0", [](auto& c) { c.checkIndexSID(2), c.checkIndexSID(0); },
         {"error INDEX_SID unexpected indexSID value"}},
        {"reset forgets the references",
         [](auto& c) { c.checkVersion(0x0102), c.checkBodySID(1), c.reset(), c.checkVersion(0x0103), c.checkBodySID(2); }, {}},
    };
    for (const Case& c : cases) {
        Cross v;
        c.calls(v.cross);
        EXPECT_EQ(v.take(), c.findings) << c.name;
    }
}

// Builds a user stamp from its leading bytes: type, frames, seconds, minutes, hours, the last four
// as binary-coded decimal with flag bits on top. Bytes left out of the first five are zero, so
// Stamp({0x81}) is 00:00:00:00. The head must not exceed 17 bytes, the size of the array, and
// whatever it holds past the fifth is overwritten by the fill.
std::array<unsigned char, 17> Stamp(std::initializer_list<unsigned char> head) {
    std::array<unsigned char, 17> stamp{};
    std::copy(head.begin(), head.end(), stamp.begin());
    for (size_t i = 5; i < 17; ++i) stamp[i] = 0xA5;  // bytes 5 to 16 are not compared
    return stamp;
}

// Each stamp is compared with the timecode computed from the start timecode, the origin and the
// stamp's position, at the edit rate in force.
TEST(TrelkitCrossValidator, UserStampsAgainstTheStartTimecode) {
    const std::string inconsistent =
        "warning USER_STAMP inconsistent user stamp and TimecodeComponent.startTimecode, expected user stamp '";
    struct Case {
        const char* name;
        MXFRational rate;
        // All three count frames: 90000 at 25/1 is 3600 seconds, or 01:00:00:00. A duration of -1
        // sets no end.
        int64_t start, origin, duration;
        bool drop;
        // Each stamp goes with the position of its edit unit.
        std::vector<std::pair<std::array<unsigned char, 17>, int64_t>> stamps;
        Lines findings;
    };
    // With origin 10, position 5 lies before the start and is not examined, while position 12 is
    // frame 2, hence 01:00:00:02. At 29.97 drop frame, frame 1800 opens minute one, whose numbers
    // 00 and 01 are skipped: 00:01:00;02, with 0x42 being the drop flag 0x40 plus 02. At 25/1 a
    // day has 2160000 frames, so one past the last is 00:00:00:00 again.
    const Case cases[] = {
        {"25/1 at 01:00:00:00", RATE_25, 90000, 0, -1, false, {{Stamp({0x81, 0x00, 0x00, 0x00, 0x01}), 0}}, {}},
        {"one frame off, reported once", RATE_25, 90000, 0, -1, false,
         {{Stamp({0x81, 0x01, 0x00, 0x00, 0x01}), 0}, {Stamp({0x81, 0x09, 0x00, 0x00, 0x01}), 1}},
         {inconsistent + "01:00:00:00', actual '01:00:00:01'"}},
        {"position counts from the origin", RATE_25, 90000, 10, -1, false,
         {{Stamp({0x81, 0x09, 0x09, 0x00, 0x01}), 5}, {Stamp({0x81, 0x02, 0x00, 0x00, 0x01}), 12}}, {}},
        {"past the duration goes unexamined", RATE_25, 90000, 0, 2, false, {{Stamp({0x81, 0x09, 0x09, 0x00, 0x01}), 2}}, {}},
        {"class 1 ignores the flags in seconds, minutes and hours bit 6", RATE_25, 90000, 0, -1, false,
         {{Stamp({0x81, 0x00, 0x80, 0x80, 0x41}), 0}}, {}},
        {"the colour-frame bit of the frames byte counts", RATE_25, 90000, 0, -1, false,
         {{Stamp({0x81, 0x80, 0x00, 0x00, 0x01}), 0}},
         {inconsistent + "01:00:00:00', actual '01:00:00:00'"}},
        {"type byte 0x80", RATE_25, 0, 0, -1, false,
         {{Stamp({0x80, 0x00, 0x00, 0x00, 0x00}), 0}, {Stamp({0x80, 0x00, 0x00, 0x00, 0x00}), 1}},
         {"warning USER_STAMP expected SMPTE 12M user stamp"}},
        {"29.97 drop frame at 00:01:00;02", RATE_29_97, 1800, 0, -1, true, {{Stamp({0x81, 0x42, 0x00, 0x01, 0x00}), 0}}, {}},
        {"drop frame flag missing", RATE_29_97, 1800, 0, -1, true, {{Stamp({0x81, 0x02, 0x00, 0x01, 0x00}), 0}},
         {inconsistent + "00:01:00;02', actual '00:01:00:02'"}},
        {"59.94 second of a pair in the seconds byte", RATE_59_94, 1, 0, -1, true,
         {{Stamp({0x81, 0x40, 0x80, 0x00, 0x00}), 0}}, {}},
        {"59.94 pair flag missing", RATE_59_94, 3, 0, -1, true, {{Stamp({0x81, 0x41, 0x00, 0x00, 0x00}), 0}},
         {inconsistent + "00:00:00;01', actual '00:00:00,01'"}},
        {"50/1: pair flag in the hours byte", RATE_50, 1, 0, -1, false, {{Stamp({0x81, 0x00, 0x00, 0x00, 0x80}), 0}}, {}},
        {"50/1 first of a pair", RATE_50, 0, 0, -1, false, {{Stamp({0x81, 0x00, 0x00, 0x00, 0x80}), 0}},
         {inconsistent + "00:00:00.00', actual '00:00:00:00'"}},
        {"drop frame at 25", RATE_25, 0, 0, -1, true, {{Stamp({0x81, 0x09, 0x09, 0x09, 0x09}), 0}},
         {"error UNEXPECTED_VALUE invalid timecode drop frame rate"}},
        {"the day wraps", RATE_25, 24 * 90000 - 1, 0, -1, false, {{Stamp({0x81, 0x00, 0x00, 0x00, 0x00}), 1}}, {}},
    };
    // At 50 and 59.94 two frames share a number and a flag bit tells them apart, in the hours byte
    // at 50 and in the seconds byte at 59.94. The last separator of the text shows which one is
    // meant: '.' or ',' for the first of a pair, ':' or ';' for the second, with ',' and ';' for
    // drop frame. A colour-frame mismatch does not show, so both texts can read the same.
    for (const Case& c : cases) {
        Cross v;
        // The rate goes in before the start timecode and the stamps, since frame numbers mean
        // nothing without it.
        v.cross.checkEditRate(c.rate);
        v.cross.checkStartTimecode(c.start, c.origin, c.duration, c.drop);
        for (const auto& [stamp, position] : c.stamps) v.cross.checkUserStamp(stamp, position);
        EXPECT_EQ(v.take(), c.findings) << c.name;
    }

    // Stamps wait for an edit rate; a new start timecode allows a new report.
    Cross v;
    v.cross.checkStartTimecode(90000, 0, -1, false);
    v.cross.checkUserStamp(Stamp({0x80}), 0);
    v.cross.checkEditRate(RATE_25);
    v.cross.checkUserStamp(Stamp({0x80}), 0);
    v.cross.checkStartTimecode(90000, 0, -1, false);
    v.cross.checkUserStamp(Stamp({0x81, 0x01, 0x00, 0x00, 0x01}), 0);
    v.cross.checkStartTimecode(90000, 0, -1, false);
    v.cross.checkUserStamp(Stamp({0x81, 0x01, 0x00, 0x00, 0x01}), 0);
    EXPECT_EQ(v.take().size(), 2u);
}

// A digit that is not decimal raises an assertion failure instead of a finding, so a caller has to
// expect an exception here and not just a report.
TEST(TrelkitCrossValidator, MalformedTimecodeDataThrows) {
    Cross v;
    v.cross.checkEditRate(RATE_25);
    v.cross.checkStartTimecode(0, 0, -1, false);
    // 0x0A has 10 as its units digit, which no binary-coded decimal byte can hold.
    EXPECT_EQ(Failure([&] { v.cross.checkUserStamp(Stamp({0x81, 0x0A, 0x00, 0x00, 0x00}), 0); }),
              "assertion failure: valid decimal units");
    // The formatter takes the four timecode bytes alone, without the type byte.
    const unsigned char hoursFirst[4] = {0x0A, 0x00, 0x00, 0x0B};
    EXPECT_EQ(Failure([&] { v.cross.formatTimecodeStamp(hoursFirst); }), "assertion failure: valid decimal units");
    // The bytes run from frames to hours, the reverse of the text: 24 59 59 23 reads 23:59:59:24.
    const unsigned char fine[4] = {0x24, 0x59, 0x59, 0x23};
    EXPECT_EQ(v.cross.formatTimecodeStamp(fine), "23:59:59:24");
    Cross unset;
    // The rate decides which byte holds the pair flag, so the same four bytes cannot be formatted
    // before a rate is known.
    EXPECT_EQ(Failure([&] { unset.cross.formatTimecodeStamp(fine); }), "assertion failure: non-zero edit rate denominator");
    // Every accepted rate has a base of 24, 25 or 30: 47.95 counts pairs at 24.
    Cross rate48;
    // The raw kind is set first because 47.95 is among the rates it supports.
    rate48.cross.checkEssenceContainers({EC_ORVANE_RAW});
    rate48.cross.checkEditRate(RATE_47_95);
    rate48.cross.checkStartTimecode(0, 0, -1, false);
    // Position 1 is the second frame of pair 0, so the expected text ends in ":00". The stamp
    // carries no pair flag and reads as the first frame, ".00".
    rate48.cross.checkUserStamp(Stamp({0x81, 0x00, 0x00, 0x00, 0x00}), 1);
    EXPECT_EQ(rate48.take(), Lines{"warning USER_STAMP inconsistent user stamp and TimecodeComponent.startTimecode, "
                                   "expected user stamp '00:00:00:00', actual '00:00:00.00'"});
}

// The caller's SDTI-CP, structure and proxy handlers: each call as a word.
class Trace : public MXFSDTICPSystemHandler, public MXFGCStructureHandler, public MXFLissendraProxySystemHandler {
public:
    // One string for three interfaces, so the order of calls across them can be checked too. Case
    // matters: "P" is package metadata and "p" is picture metadata.
    std::string calls;
    void systemMetadata(const MXFSDTICPSystemMetadata&) override { calls += "S"; }
    void packageMetadata(const klvutil::local_items_t&) override { calls += "P"; }
    void pictureMetadata(const klvutil::local_items_t&) override { calls += "p"; }
    void soundMetadata(const klvutil::local_items_t&) override { calls += "s"; }
    void dataMetadata(const klvutil::local_items_t&) override { calls += "d"; }
    void controlData(uint32_t, const std::vector<unsigned char>&) override { calls += "c"; }
    void startEssence(uint64_t) override { calls += "["; }
    void endEssence() override { calls += "]"; }
    void startEditUnit() override { calls += "<"; }
    void endEditUnit() override { calls += ">"; }
    // Slices and deltas leave no mark, which keeps the expected strings to essence, edit units and
    // their elements.
    void startSlice() override {}
    void endSlice() override {}
    void startCBEDelta(uint64_t) override {}
    void endCBEDelta() override {}
    void startVBEDelta(uint64_t) override {}
    void endVBEDelta() override {}
    void systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>&) override {
        // The frame count follows the letter, so a proxy item of 3 frames reads "x3".
        calls += "x" + std::to_string(frameCount);
    }
};

// Cross validator records of the user stamps it is given.
class StampLog : public TrelkitCrossValidator {
public:
    std::vector<int64_t> positions;
    // Notes the position before handing the stamp on, so stamps that the base class passes over in
    // silence are logged as well.
    void checkUserStamp(const std::array<unsigned char, 17>& stamp, int64_t position) override {
        positions.push_back(position);
        TrelkitCrossValidator::checkUserStamp(stamp, position);
    }
};

// A system validator wired to a logging cross validator and a tracing handler. It takes the
// addresses of both, so it is declared last: built after them and destroyed before them.
struct SystemRun {
    ErrorRecorder errors;
    StampLog cross;
    Trace next;
    TrelkitSystemValidator system;
    // The argument is the position given to the first edit unit. One trace stands in for all three
    // downstream handlers, and one recorder gathers the reports of both validators in a single
    // sequence.
    explicit SystemRun(uint64_t position = 0) : system(&next, &cross, position) {
        cross.setErrorHandler(&errors);
        system.setErrorHandler(&errors);
        system.setGCStructureHandler(&next);
        system.setPDProxySystemHandler(&next);
        // Essence is already started when a test gets the object, so each trace begins with "[".
        system.startEssence(512);
    }
    // One edit unit: 'S' system metadata (continuity `count`), 'P' package metadata with the UMID
    // first, 'p' picture metadata, 'c' control data.
    void editUnit(const std::string& elements, uint16_t count = 0, bool stamp = true) {
        // Letters other than these four are skipped without complaint, so a typing slip in a test
        // string would go unnoticed.
        system.startEditUnit();
        for (char e : elements) {
            if (e == 'S') {
                MXFSDTICPSystemMetadata m;
                // The two bitmaps differ in bit 0x10, which announces the user stamp. The stamp
                // field is filled either way, so the bitmap alone makes it count as missing.
                m.bitmap = stamp ? 0x58 : 0x48;
                m.continuityCount = count;
                m.essenceContainer = EC_MPEG_ES_VIDEO_FRAME;
                m.userStamp = Stamp({0x81});
                system.systemMetadata(m);
            } else if (e == 'P') {
                // Tag 0x83 holds the 32-byte UMID, which has to lead the package metadata.
                system.packageMetadata({{0x83, std::vector<unsigned char>(32)}});
            } else if (e == 'p') {
                system.pictureMetadata({});
            } else if (e == 'c') {
                system.controlData(1, {});
            }
        }
        system.endEditUnit();
    }
    Lines take() {
        Lines lines = Findings(errors.reports);
        errors.reports.clear();
        return lines;
    }
};

// A count has to be one more than the last, modulo 65536, and may start anywhere. The break is
// reported once per run: 7, 9, 20, 3 has three wrong steps and one finding.
TEST(TrelkitSystemValidator, ContinuityCounts) {
    const char* const jump = "warning CONTINUITY_COUNT unexpected MXFSDTICPSystemMetadata.continuityCount";
    struct Case {
        std::vector<uint16_t> counts;
        Lines findings;
    };
    const Case cases[] = {
        {{7, 8, 9}, {}},
        {{7, 9}, {jump}},
        {{7, 9, 20, 3}, {jump}},
        {{65534, 65535, 0, 1}, {}},
        {{40000}, {}},
    };
    for (const Case& c : cases) {
        SystemRun run;
        for (uint16_t count : c.counts) run.editUnit("SP", count);
        EXPECT_EQ(run.take(), c.findings) << ::testing::PrintToString(c.counts);
        // One "[" plus the four characters "<SP>" for each unit; endEssence is not called, so
        // there is no "]". The check also shows that a unit with a wrong count is still passed on.
        EXPECT_EQ(run.next.calls.size(), 1 + 4 * c.counts.size());
    }
}

// Covers the order of elements within an edit unit, those that must be present, and the UMID's
// place in the package metadata.
TEST(TrelkitSystemValidator, ElementsOfAnEditUnit) {
    const char* const content = "warning SYSTEM_ITEM_CONTENT ";
    struct Case {
        const char* name;
        std::vector<std::string> units;
        Lines findings;
    };
    const auto w = [&](const char* m) { return content + std::string(m); };
    const Case cases[] = {
        {"in order", {"SPpc", "SP"}, {}},
        {"package before system", {"PS"}, {w("unexpected system metadata")}},
        {"two pictures", {"SPpp"}, {w("unexpected picture metadata")}},
        {"control then picture", {"SPcp"}, {w("unexpected picture metadata")}},
        {"picture alone", {"p"}, {w("missing system metadata"), w("missing package metadata")}},
        {"no package", {"S", "SP"}, {w("missing package metadata")}},
    };
    for (const Case& c : cases) {
        SystemRun run;
        // The count rises with each unit so that no continuity warning mixes with the findings
        // under test.
        uint16_t count = 0;
        for (const std::string& u : c.units) run.editUnit(u, count++);
        EXPECT_EQ(run.take(), c.findings) << c.name;
    }

    SystemRun run;
    // Two units without a stamp in a row, for which a single warning is expected.
    run.editUnit("SP", 0, false);
    run.editUnit("SP", 1, false);
    run.system.startEditUnit();
    // Here the UMID is present but second. The call after it is faulty twice over: it is a second
    // package in the same unit and it has no UMID at all.
    run.system.packageMetadata({{0x81, {1}}, {0x83, std::vector<unsigned char>(32)}});
    run.system.packageMetadata({{0x81, {1}}});
    run.system.endEditUnit();
    run.system.endEssence();
    EXPECT_EQ(run.take(), (Lines{"warning USER_STAMP missing MXFSDTICPSystemMetadata.userStamp",
                                 w("UMID should be first item in package metadata"), w("unexpected package metadata"),
                                 w("UMID not found in package metadata"), w("missing system metadata")}));
    // The validator observes and does not filter: both faulty packages still reach the next
    // handler.
    EXPECT_EQ(run.next.calls, "[<SP><SP><PP>]");
}

// The position advances by one for an ordinary edit unit and by the frame count for a proxy item.
TEST(TrelkitSystemValidator, PositionsOfStampsAndProxyItems) {
    SystemRun run(100);
    run.cross.checkEssenceContainers({EC_MPEG_ES_VIDEO_FRAME});
    run.cross.checkEditRate(RATE_25);
    run.cross.checkStartTimecode(90000, 0, -1, false);
    run.editUnit("SP", 0);  // 81 00 00 00 00 at position 100: 01:00:04:00 was due
    EXPECT_EQ(run.take(), (Lines{"warning USER_STAMP inconsistent user stamp and TimecodeComponent.startTimecode, "
                                 "expected user stamp '01:00:04:00', actual '00:00:00:00'"}));
    // This stamp is wrong as well, but the mismatch has been reported already and stays quiet from
    // here on, which is why the later take() comes back empty.
    run.editUnit("SP", 1);
    run.system.startEditUnit();
    // Three timecodes are checked at positions 102, 103 and 104, and the next unit then starts at
    // 105.
    run.system.systemItem(3, {{0x00, 0x00, 0x00, 0x00}, {0x01}, {0x02}});
    run.system.endEditUnit();
    run.system.startEditUnit();
    // The frame count, not the number of timecodes, moves the position: no stamp is checked here,
    // yet 105 becomes 110 for the last unit.
    run.system.systemItem(5, {});
    run.system.endEditUnit();
    run.editUnit("SP", 2);
    EXPECT_EQ(run.cross.positions, (std::vector<int64_t>{100, 101, 102, 103, 104, 110}));
    EXPECT_EQ(run.take(), Lines{});  // a proxy edit unit is not asked for system or package metadata
    EXPECT_EQ(run.next.calls, "[<SP><SP><x3><x5><SP>");
}

// A structure handler that counts the calls that reach it.
class Counted : public DullMXFStructureHandler {
public:
    // Stream starts and ends are not counted, so a header partition opened and closed gives 2.
    int calls = 0;
    void startPartition(const KLVKey&, const MXFPartitionValue&, uint64_t) override { ++calls; }
    void endPartition(const KLVKey&) override { ++calls; }
    void randomIndex(const MXFRandomIndex&) override { ++calls; }
};

// Checks three things for each script of calls: what it throws, what was reported before that, and
// how many calls got through to the next handler.
TEST(TrelkitStructureValidator, CallOrderAndPartitionKeyFaults) {
    KLVKey header = klv_test::Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00});
    MXFPartitionValue avc;
    // Version 1.2 and a KAG of 1 are both refused for this AVC partition. The same two findings
    // therefore appear in each row that gets as far as checking a partition, and they show whether
    // the checks ran before a throw.
    avc.majorVersion = 1;
    avc.minorVersion = 2;
    avc.KAGSize = 1;
    avc.OperationalPattern = OP_1A_MULTI_TRACK;
    avc.EssenceContainers = {EC_AVC_BYTE_STREAM_FRAME};
    struct Case {
        const char* name;
        std::function<void(TrelkitStructureValidator&)> calls;
        std::string failure;
        Lines findings;
        // Calls that reached the next handler. A start refused for its key counts 0, as the throw
        // comes before the call is handed on.
        int passed;
    };
    // Byte 13 of a partition key tells header (0x02) from footer (0x04), and byte 14 holds the
    // status. Both are given a value here that the validator does not accept.
    KLVKey kind5 = header;
    kind5[13] = 0x05;
    KLVKey status5 = header;
    status5[14] = 0x05;
    // In the row with two starts the second one throws on the state alone, before any check, so
    // the two findings appear once. Ending the stream reports the missing footer and random index
    // only when the argument is false and the partition has been closed; inside an open partition
    // neither value adds a finding.
    const Case cases[] = {
        {"endPartition without a start", [&](auto& s) { s.startStream(), s.endPartition(header); },
         "assertion failure: valid state change, leaving MXF partition", {}, 0},
        {"two starts", [&](auto& s) { s.startStream(), s.startPartition(header, avc, 1024), s.startPartition(header, avc, 1024); },
         "assertion failure: valid state change, entering MXF partition",
         {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 1},
        {"random index inside a partition", [&](auto& s) { s.startStream(), s.startPartition(header, avc, 1024), s.randomIndex({}); },
         "assertion failure: valid state, between MXF partitions",
         {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 1},
        {"kind 05 throws after its reports", [&](auto& s) { s.startStream(), s.startPartition(kind5, avc, 1000); },
         "assertion failure: valid partition key",
         {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 0},
        {"status 05", [&](auto& s) { s.startStream(), s.startPartition(status5, avc, 1000); },
         "assertion failure: valid partition key",
         {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 0},
        {"endStream(true) inside a partition", [&](auto& s) { s.startStream(), s.startPartition(header, avc, 1024), s.endStream(true); },
         "", {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 1},
        {"endStream(false) inside a partition", [&](auto& s) { s.startStream(), s.startPartition(header, avc, 1024), s.endStream(false); },
         "", {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 1},
        {"endStream(true) after a header", [&](auto& s) { s.startStream(), s.startPartition(header, avc, 1024), s.endPartition(header), s.endStream(true); },
         "", {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value"}, 2},
        {"endStream(false) after a header",
         [&](auto& s) { s.startStream(), s.startPartition(header, avc, 1024), s.endPartition(header), s.endStream(false); }, "",
         {"error MXF_VERSION unsupported MXF version", "error KLV_ALIGNMENT unsupported KAG value",
          "error MISSING_FOOTER missing footer partition", "error MISSING_RANDOM_INDEX missing random index"}, 2},
    };
    for (const Case& c : cases) {
        ErrorRecorder errors;
        TrelkitCrossValidator cross;
        cross.setErrorHandler(&errors);
        Counted next;
        TrelkitStructureValidator structure(&next, &cross);
        structure.setErrorHandler(&errors);
        // Failure gives the assertion's text, or an empty string when nothing was thrown. The
        // recorder sits outside the call, so reports made before a throw can still be read.
        EXPECT_EQ(Failure([&] { c.calls(structure); }), c.failure) << c.name;
        EXPECT_EQ(Findings(errors.reports), c.findings) << c.name;
        EXPECT_EQ(next.calls, c.passed) << c.name;
    }

    // A D-10 or DV footer needs a header key, from this stream or an earlier one.
    MXFPartitionValue dv = avc;
    dv.EssenceContainers = {EC_DV_IEC_625X50I_FRAME};
    dv.KAGSize = 512;
    // The footer key is the header key with only the kind byte changed.
    KLVKey footer = header;
    footer[13] = 0x04;
    TrelkitCrossValidator cross;
    Counted next;
    TrelkitStructureValidator structure(&next, &cross);
    structure.startStream();
    // This validator has seen no header key yet, so the footer is refused although the key itself
    // is well formed.
    EXPECT_EQ(Failure([&] { structure.startPartition(footer, dv, 512); }), "assertion failure: valid partition key");
    // A fresh validator, so the state left by the throw above plays no part.
    TrelkitStructureValidator second(&next, &cross);
    second.startStream();
    second.startPartition(header, dv, 512);
    second.endPartition(header);
    // Starting another stream does not drop the header key: the footer is accepted with no header
    // in this second stream.
    second.startStream();
    EXPECT_EQ(Failure([&] { second.startPartition(footer, dv, 512); }), "");
}

// The caller's index handler: each call as a word.
class IndexTrace : public MXFIndexHandler {
public:
    // Each segment leaves its BodySID as a number, so two segments with 0 and 1 between start and
    // end read "[01]".
    std::string calls;
    void startIndex() override { calls += "["; }
    void endIndex() override { calls += "]"; }
    void handle(const MXFIndexTableSegment& segment) override { calls += std::to_string(segment.BodySID); }
};

// The index validator hands a segment's rate and identifiers to the cross validator, then passes
// the segment on.
TEST(TrelkitIndexValidator, SegmentsGoToTheCrossValidatorAndOn) {
    Cross v;
    IndexTrace next;
    TrelkitIndexValidator index(&next, &v.cross);
    // Both validators report into the same recorder, so their findings come out in one order.
    index.setErrorHandler(&v.errors);
    v.cross.checkEssenceContainers({EC_MPEG_ES_VIDEO_FRAME});
    // Makes 1 the reference, so the first segment's BodySID 0 is the mismatch and the second's 1
    // is not.
    v.cross.checkBodySID(1);
    MXFIndexTableSegment segment;
    segment.IndexEditRate = RATE_29_97;
    segment.IndexSID = 2;
    segment.BodySID = 0;
    index.startIndex();
    // IndexSID has no reference yet, so 2 is taken as one here and the 3 of the next segment is
    // reported against it.
    index.handle(segment);
    segment.BodySID = 1;
    segment.IndexSID = 3;
    index.handle(segment);
    index.endIndex();
    EXPECT_EQ(v.take(), (Lines{"error BODY_SID unexpected bodySID value", "error INDEX_SID unexpected indexSID value"}));
    // Both segments arrive downstream although each drew a finding.
    EXPECT_EQ(next.calls, "[01]");
    // The first segment's rate became the reference the timeline is held against.
    v.cross.checkEditRate(RATE_25);
    EXPECT_EQ(v.take(), Lines{"error UNEXPECTED_VALUE unexpected TimelineTrack.editRate value"});
}

}  // namespace
