// Events, comment markers, descriptive-metadata segments and tracks: what they code to (absent,
// present and present-but-empty references; a timeline track's origin always, an event track's
// only when present), the order of their children, reports in property order, wrong lengths
// kept out, ownership of annotations and frameworks, and a small tree through the model coder
// and parser.
#include <gtest/gtest.h>

#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/metadata/events.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/tracks.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

// Writes the low bytes of value, most significant first, by shifting each one down and letting the
// cast drop the rest. Be(25, 8) gives seven zero bytes and 0x19; Be(7, 4) gives 00 00 00 07. The
// count must stay between 0 and 8, since a shift of 64 or more bits is undefined for a uint64_t.
Bytes Be(uint64_t value, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

// A framework a descriptive-metadata subsystem would derive.
class TestFramework : public DescriptiveMetadataFramework {
public:
    // make_shared needs a constructor it can reach, which the implicit public one of this class
    // provides.
    static boost::shared_ptr<TestFramework> create() { return boost::make_shared<TestFramework>(); }
};

// The bases' factories with what a derived factory supplies.
class TestFrameworkFactory : public DescriptiveMetadataFrameworkFactory {
public:
    // The object made here must be a DescriptiveMetadataFramework, because the base factory checks
    // for that type when it parses.
    boost::shared_ptr<MetadataRoot> create() override { return TestFramework::create(); }
};
// Adds nothing to its base. It exists so that the object factory below has a concrete type to
// create.
class TestObject : public DescriptiveMetadataObject {};
class TestObjectFactory : public DescriptiveMetadataObjectFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return boost::make_shared<TestObject>(); }
};

// A DMSegment set in which every value has a valid length, so it parses with no reports. The
// round-trip test compares coded output with it byte for byte, and the wrong-length test spoils
// one entry at a time. Uid(1) is the segment itself, Uid(2) the annotation it refers to and Uid(3)
// the framework.
MXFPropertyMap DMSegmentProperties() {
    MXFPropertyMap properties;
    properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(1));
    properties[keys::component::dataDefinition.key] = Bytes(16, 0x44);
    properties[keys::component::duration.key] = Be(25, 8);
    // The cast wraps -3 to its two's complement form, so the bytes are seven 0xFF and then 0xFD.
    // This shows that the position is read back as signed.
    properties[keys::event::position.key] = Be(uint64_t(-3), 8);
    // "A" and U+1F600 as a surrogate pair.
    properties[keys::event::comment.key] = Bytes{0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00};
    properties[keys::commentMarker::annotation.key] = UidBytes(Uid(2));
    // A batch starts with two four-byte numbers, the element count and the element size. Here they
    // are 2 and 4, followed by the elements 1 and 3.
    properties[keys::dmSegment::targetTrackIDs.key] = Bytes{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 3};
    properties[keys::dmSegment::dmFramework.key] = UidBytes(Uid(3));
    return properties;
}

// Parses the full set, resolves its two strong references by hand, then codes the segment again
// and expects the very same properties.
TEST(MetadataEvents, ADMSegmentParsesResolvesAndCodesBack) {
    DMSegmentFactory factory;
    const MXFPropertyMap properties = DMSegmentProperties();
    ParsedSet parsed = ParseWith(factory, properties);
    EXPECT_TRUE(parsed.reports.empty());
    auto segment = boost::dynamic_pointer_cast<DMSegment>(parsed.object);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->getPosition(), -3);
    // The pair D83D DE00 decodes as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The single wchar_t
    // here relies on a platform where that type is wide enough to hold the value.
    EXPECT_EQ(segment->getComment(), std::wstring(L"A") + wchar_t(0x1F600));
    EXPECT_EQ(segment->getTargetTrackIDs(), (std::vector<unsigned int>{1, 3}));
    EXPECT_FALSE(segment->hasAnnotation());  // pending until resolved
    ASSERT_EQ(parsed.references.size(), 2u);
    auto clip = SourceClip::create();
    auto framework = TestFramework::create();
    // Parsing hands back pending references with the UIDs they name. Matching by UID rather than
    // by position keeps the test free of any assumption about their order.
    for (const auto& [uid, reference] : parsed.references) {
        if (uid == Uid(2)) reference->resolve(clip);
        if (uid == Uid(3)) reference->resolve(framework);
    }
    // A reference is coded as the instance UID of its target. The targets therefore have to carry
    // the UIDs from the parsed set before the segment is coded, or the comparison below would
    // differ in those two values.
    clip->setInstanceUID(Uid(2));
    framework->setInstanceUID(Uid(3));
    EXPECT_EQ(segment->getAnnotation(), clip);
    EXPECT_EQ(segment->getDMFramework(), framework);
    MXFCodedChildren children;
    EXPECT_TRUE(Coded(factory, segment, &children) == properties);
    // The annotation's target comes before the framework.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children.front(), clip);
    EXPECT_EQ(children.back(), framework);
}

TEST(MetadataEvents, ReferencesAbsentPresentOrEmpty) {
    DMSegmentFactory factory;
    auto segment = DMSegment::create();
    MXFPropertyMap coded = Coded(factory, segment);
    // The data definition is coded although nothing has set it, while the optional properties stay
    // out of the map.
    EXPECT_EQ(coded.size(), 2u);  // instance UID and data definition
    EXPECT_EQ(Failure([&] { segment->getAnnotation(); }), "assertion failure: CommentMarker.annotation is present");
    EXPECT_EQ(Failure([&] { segment->getDMFramework(); }), "assertion failure: DMSegment.dmFramework is present");
    EXPECT_EQ(Failure([&] { segment->getPosition(); }), "assertion failure: Event.position is present");
    EXPECT_EQ(Failure([&] { segment->getComment(); }), "assertion failure: Event.comment is present");
    EXPECT_EQ(Failure([&] { segment->getTargetTrackIDs(); }), "assertion failure: DMSegment.targetTrackIDs is present");

    // Present and empty codes nothing: the check fails.
    segment->setAnnotation(nullptr);
    // A null annotation counts as present, so the getter returns null instead of failing as it did
    // above. Coding is stricter, because a null target has no UID to write.
    EXPECT_TRUE(segment->hasAnnotation());
    EXPECT_FALSE(segment->getAnnotation());
    EXPECT_EQ(Failure([&] { Coded(factory, segment); }), "assertion failure: CommentMarker.annotation is present");
    // Takes the null annotation away first, so that the next failure can come from the framework
    // alone.
    segment->removeAnnotation();
    segment->setDMFramework(nullptr);
    EXPECT_EQ(Failure([&] { Coded(factory, segment); }), "assertion failure: DMSegment.dmFramework is present");
    segment->removeDMFramework();
    EXPECT_FALSE(segment->hasDMFramework());

    // An empty batch is present and codes as count 0, size 4.
    segment->setTargetTrackIDs({});
    coded = Coded(factory, segment);
    EXPECT_EQ(coded.at(keys::dmSegment::targetTrackIDs.key), (Bytes{0, 0, 0, 0, 0, 0, 0, 4}));
    MXFPropertyMap properties = coded;
    const ParsedSet parsed = ParseWith(factory, properties);
    auto back = boost::dynamic_pointer_cast<DMSegment>(parsed.object);
    // The eight header bytes with no elements after them are a valid value, so an empty batch
    // survives the round trip and stays distinct from an absent one.
    ASSERT_TRUE(back->hasTargetTrackIDs());
    EXPECT_TRUE(back->getTargetTrackIDs().empty());
}

// A framework or annotation has at most one owner. Setting one that is already owned fails and
// leaves both holders as they were; replacing it, removing it or setting null releases it for
// another owner.
TEST(MetadataEvents, OwnershipMovesOnlyWhenReleased) {
    auto first = DMSegment::create();
    auto second = DMSegment::create();
    auto framework = TestFramework::create();
    auto other = TestFramework::create();
    first->setDMFramework(framework);
    EXPECT_EQ(Failure([&] { second->setDMFramework(framework); }), "assertion failure: object is not owned");
    EXPECT_FALSE(second->hasDMFramework());
    // Even the current owner cannot set its own framework again: the new value is checked for an
    // owner before the old one is released. The next check shows that the failed call did not drop
    // it.
    EXPECT_EQ(Failure([&] { first->setDMFramework(first->getDMFramework()); }),
              "assertion failure: object is not owned");
    EXPECT_EQ(first->getDMFramework(), framework);
    first->setDMFramework(other);  // releases the first framework
    second->setDMFramework(framework);
    EXPECT_EQ(second->getDMFramework(), framework);
    second->removeDMFramework();
    EXPECT_FALSE(framework->isOwned());

    auto marker = CommentMarker::create();
    auto clip = SourceClip::create();
    marker->setAnnotation(clip);
    EXPECT_EQ(Failure([&] { first->setAnnotation(clip); }), "assertion failure: object is not owned");
    EXPECT_EQ(Failure([&] { marker->setAnnotation(marker->getAnnotation()); }),
              "assertion failure: object is not owned");
    marker->setAnnotation(nullptr);  // releases the clip, stays present
    EXPECT_TRUE(marker->hasAnnotation());
    // This same call failed above while the marker still held the clip. It succeeds now because
    // setting null released it.
    first->setAnnotation(clip);
    EXPECT_EQ(first->getAnnotation(), clip);
}

// Covers absent optional properties, values of the wrong length and objects of the wrong type.
TEST(MetadataEvents, ReportsAndWrongLengths) {
    // Only the inherited data definition is required.
    MXFPropertyMap onlyUID;
    onlyUID[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(1));
    DMSegmentFactory factory;
    ParsedSet parsed = ParseWith(factory, onlyUID);
    EXPECT_EQ(parsed.reports, std::vector<std::string>{"missing Component.dataDefinition"});
    auto segment = boost::dynamic_pointer_cast<DMSegment>(parsed.object);
    EXPECT_FALSE(segment->hasPosition() || segment->hasComment() || segment->hasAnnotation() ||
                 segment->hasTargetTrackIDs() || segment->hasDMFramework());

    // One property to spoil, the bad value to give it and the name expected in the report.
    struct Case {
        KLVKey key;
        Bytes value;
        const char* name;
    };
    // The position needs 8 bytes and gets 7, the comment has an odd count for two-byte units, and
    // the references need 16 bytes and get 15 and 17. The batch announces one element of four
    // bytes, but two bytes follow its header.
    const Case cases[] = {
        {keys::event::position.key, Bytes(7, 1), "Event.position"},
        {keys::event::comment.key, Bytes{0, 0x41, 0}, "Event.comment"},
        {keys::commentMarker::annotation.key, Bytes(15, 1), "CommentMarker.annotation"},
        {keys::dmSegment::targetTrackIDs.key, Bytes{0, 0, 0, 1, 0, 0, 0, 4, 0, 0}, "DMSegment.targetTrackIDs"},
        {keys::dmSegment::dmFramework.key, Bytes(17, 1), "DMSegment.dmFramework"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MXFPropertyMap properties = DMSegmentProperties();
        properties[c.key] = c.value;
        parsed = ParseWith(factory, properties);
        ASSERT_EQ(parsed.reports.size(), 1u);
        // rfind with start position 0 can match at the very beginning or not at all, so this is a
        // prefix test. The reason after the dash is left open and printed if the check fails.
        EXPECT_EQ(parsed.reports[0].rfind(std::string("invalid ") + c.name + " value - ", 0), 0u) << parsed.reports[0];
        segment = boost::dynamic_pointer_cast<DMSegment>(parsed.object);
        // In each comparison the property is expected to be absent exactly when it is the one
        // spoiled, so a bad value must not disturb its neighbours.
        EXPECT_EQ(segment->hasPosition(), c.key != keys::event::position.key);
        EXPECT_EQ(segment->hasComment(), c.key != keys::event::comment.key);
        EXPECT_EQ(segment->hasTargetTrackIDs(), c.key != keys::dmSegment::targetTrackIDs.key);
        const bool referenceBroken =
            c.key == keys::commentMarker::annotation.key || c.key == keys::dmSegment::dmFramework.key;
        // Unresolved references read as absent whether they were valid or not, so the has methods
        // cannot tell the difference here. The number of pending references can: a value of the
        // wrong length leaves one instead of two.
        EXPECT_EQ(parsed.references.size(), referenceBroken ? 1u : 2u);
    }

    dangling_refs_t references;
    // Each factory checks the type of the object it is handed. A CommentMarker is not enough for
    // the DMSegment factory, even though a segment has the marker's annotation too.
    EXPECT_EQ(Failure([&] { factory.parseProperties(onlyUID, CommentMarker::create(), references); }),
              "assertion failure: object is a DMSegment");
    MXFCodedChildren children;
    EXPECT_EQ(Failure([&] { CommentMarkerFactory().codeProperties(SourceClip::create(), onlyUID, children); }),
              "assertion failure: object is a CommentMarker");
    EXPECT_EQ(Failure([&] { TestFrameworkFactory().parseProperties(onlyUID, segment, references); }),
              "assertion failure: object is a DescriptiveMetadataFramework");
}

TEST(MetadataEvents, PrimersAndSetKeys) {
    // Collects the local tags of a factory's primer. They are sorted because the primer is not
    // ordered by tag, and the expected lists are written in ascending order.
    auto tags = [](MetadataRootFactory& factory) {
        std::vector<unsigned> found;
        for (const auto& entry : factory.getSetPrimer()) found.push_back(entry.second);
        std::sort(found.begin(), found.end());
        return found;
    };
    DMSegmentFactory segment;
    // A primer covers inherited properties as well as the class's own, and it lists them whether
    // or not a given set uses them. There are nine tags here against the eight entries in
    // DMSegmentProperties.
    EXPECT_EQ(tags(segment), (std::vector<unsigned>{0x0102, 0x0201, 0x0202, 0x0601, 0x0602, 0x0901, 0x3C0A, 0x6101,
                                                    0x6102}));
    TestObjectFactory object;
    EXPECT_EQ(tags(object), (std::vector<unsigned>{0x0102, 0x3C0A}));
    // The set keys of the object and framework bases differ in one byte, the one at index 11: 0x00
    // here and 0x01 for the framework.
    EXPECT_EQ(Text(object.getSetKey()), Text(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04,
                                                  0x00, 0x00, 0x00, 0x00, 0x00})));
    EXPECT_EQ(Text(TestFrameworkFactory().getSetKey()),
              Text(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00})));
    // The concrete sets below are told apart by the byte at index 14, so a wrong value would make
    // one kind of set pass for another.
    EXPECT_EQ(segment.getSetKey().bytes[14], 0x41);
    EXPECT_EQ(CommentMarkerFactory().getSetKey().bytes[14], 0x08);
    EXPECT_EQ(EventTrackFactory().getSetKey().bytes[14], 0x39);
    EXPECT_EQ(StaticTrackFactory().getSetKey().bytes[14], 0x3A);
    EXPECT_EQ(TimelineTrackFactory().getSetKey().bytes[14], 0x3B);
    TimelineTrackFactory timeline;
    EXPECT_EQ(tags(timeline), (std::vector<unsigned>{0x0102, 0x3C0A, 0x4801, 0x4802, 0x4803, 0x4804, 0x4B01, 0x4B02}));
}

TEST(MetadataTracks, OriginsAndWhatTracksCode) {
    auto sequence = Sequence::create();
    sequence->setInstanceUID(Uid(9));

    TimelineTrackFactory timelineFactory;
    auto timeline = TimelineTrack::create();
    // A track cannot be coded without a segment, unlike its track ID, edit rate and origin, which
    // are written as zeros when never set.
    EXPECT_EQ(Failure([&] { Coded(timelineFactory, timeline); }), "assertion failure: Track.segment is present");
    timeline->setSegment(sequence);
    MXFCodedChildren children;
    MXFPropertyMap coded = Coded(timelineFactory, timeline, &children);
    EXPECT_EQ(coded.size(), 5u);  // instance UID, track ID, segment, edit rate, origin 0
    EXPECT_EQ(coded.at(keys::timelineTrack::origin.key), Bytes(8, 0));
    EXPECT_EQ(coded.at(keys::timelineTrack::editRate.key), Bytes(8, 0));
    EXPECT_EQ(coded.at(keys::track::trackID.key), Bytes(4, 0));
    EXPECT_EQ(coded.at(keys::track::segment.key), UidBytes(Uid(9)));
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children.front(), sequence);
    timeline->setOrigin(-1);
    timeline->setEditRate({30000, 1001});
    timeline->setTrackNumber(0x15010500);
    timeline->setTrackName(L"V1");
    coded = Coded(timelineFactory, timeline);
    EXPECT_EQ(coded.at(keys::timelineTrack::origin.key), Bytes(8, 0xFF));
    // The numerator comes first, then the denominator, four bytes each: 30000 is 0x7530 and 1001
    // is 0x03E9.
    EXPECT_EQ(coded.at(keys::timelineTrack::editRate.key), (Bytes{0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9}));
    EXPECT_EQ(coded.at(keys::track::trackNumber.key), (Bytes{0x15, 0x01, 0x05, 0x00}));
    EXPECT_EQ(coded.at(keys::track::trackName.key), (Bytes{0, 'V', 0, '1'}));
    ParsedSet parsed = ParseWith(timelineFactory, coded);
    EXPECT_TRUE(parsed.reports.empty());
    auto back = boost::dynamic_pointer_cast<TimelineTrack>(parsed.object);
    EXPECT_EQ(back->getOrigin(), -1);
    EXPECT_EQ(back->getEditRate().numerator, 30000);
    EXPECT_EQ(back->getTrackName(), L"V1");
    ASSERT_EQ(parsed.references.size(), 1u);
    // A fresh sequence is needed because the first one still belongs to the other track. Giving it
    // the same UID is enough for equal output, since the segment property holds nothing but that
    // UID.
    auto again = Sequence::create();
    again->setInstanceUID(Uid(9));
    parsed.references.begin()->second->resolve(again);
    EXPECT_TRUE(Coded(timelineFactory, back) == coded);

    // An event track codes its origin only when present.
    EventTrackFactory eventFactory;
    auto event = EventTrack::create();
    auto other = Sequence::create();
    event->setSegment(other);
    EXPECT_EQ(Coded(eventFactory, event).count(keys::eventTrack::origin.key), 0u);
    EXPECT_EQ(Failure([&] { event->getOrigin(); }), "assertion failure: EventTrack.origin is present");
    event->setOrigin(0);
    // An origin set to 0 is present and coded as eight zero bytes, which keeps it distinct from an
    // origin that was never set.
    EXPECT_EQ(Coded(eventFactory, event).at(keys::eventTrack::origin.key), Bytes(8, 0));

    // The segment moves ownership; an owned one cannot go to a second track.
    EXPECT_EQ(Failure([&] { event->setSegment(sequence); }), "assertion failure: object is not owned");
    // Releases the sequence so that the event track can take it. Taking it in turn releases the
    // event track's earlier segment, as the check on its owner shows.
    timeline->setSegment(nullptr);
    event->setSegment(sequence);
    EXPECT_FALSE(other->isOwned());
    EXPECT_EQ(event->getSegment(), sequence);
}

// Reports follow a fixed property order: the concrete track's own properties, then those of Track,
// then the instance UID.
TEST(MetadataTracks, ReportsInPropertyOrder) {
    struct Case {
        const char* name;
        boost::shared_ptr<MetadataRootFactory> factory;
        std::vector<std::string> reports;
    };
    // With an empty set, these lists show which properties are required. The origin is required
    // for a timeline track but not for an event track, and a static track has neither an origin
    // nor an edit rate.
    const Case cases[] = {
        {"timeline", boost::make_shared<TimelineTrackFactory>(),
         {"missing TimelineTrack.editRate", "missing TimelineTrack.origin", "missing Track.trackID",
          "missing Track.segment", "missing MetadataRoot.instanceUID"}},
        {"event", boost::make_shared<EventTrackFactory>(),
         {"missing EventTrack.editRate", "missing Track.trackID", "missing Track.segment",
          "missing MetadataRoot.instanceUID"}},
        {"static", boost::make_shared<StaticTrackFactory>(),
         {"missing Track.trackID", "missing Track.segment", "missing MetadataRoot.instanceUID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseWith(*c.factory, MXFPropertyMap()).reports, c.reports);
    }

    MXFPropertyMap properties;
    properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(1));
    properties[keys::track::trackID.key] = Be(7, 4);
    properties[keys::track::segment.key] = UidBytes(Uid(2));
    // Four values of the wrong length beside a valid UID, track ID and segment. The edit rate and
    // origin need 8 bytes, the track number needs 4, and the name needs an even count.
    properties[keys::eventTrack::editRate.key] = Bytes(7, 1);
    properties[keys::eventTrack::origin.key] = Bytes(9, 1);
    properties[keys::track::trackNumber.key] = Bytes(3, 1);
    properties[keys::track::trackName.key] = Bytes(3, 1);
    EventTrackFactory factory;
    ParsedSet parsed = ParseWith(factory, properties);
    // The edit rate is required, yet a bad value is reported once, as invalid, and not also as
    // missing.
    ASSERT_EQ(parsed.reports.size(), 4u);
    const char* names[] = {"EventTrack.editRate", "EventTrack.origin", "Track.trackNumber", "Track.trackName"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(parsed.reports[i].rfind(std::string("invalid ") + names[i] + " value - ", 0), 0u) << parsed.reports[i];
    }
    auto track = boost::dynamic_pointer_cast<EventTrack>(parsed.object);
    // Bad values do not stop the rest from being read. The rejected edit rate leaves the
    // denominator at its initial 0.
    EXPECT_EQ(track->getTrackID(), 7u);
    EXPECT_EQ(track->getEditRate().denominator, 0);
    EXPECT_FALSE(track->hasOrigin() || track->hasTrackNumber() || track->hasTrackName());
    EXPECT_EQ(parsed.references.size(), 1u);

    dangling_refs_t references;
    // Sibling track types are not interchangeable, even though the properties of Track are common
    // to both.
    EXPECT_EQ(Failure([&] { factory.parseProperties(properties, TimelineTrack::create(), references); }),
              "assertion failure: object is a EventTrack");
    EXPECT_EQ(Failure([&] { StaticTrackFactory().parseProperties(properties, EventTrack::create(), references); }),
              "assertion failure: object is a StaticTrack");
}

}  // namespace
