// Components, sequences, timecode components and source references: construction values and what
// they code to, values of the wrong length reported under their names with the value kept, reports
// in property order, drop frame and UMID forms, the sequence's index and ownership checks, and a
// sequence too long for 2-byte local lengths refused by the writer.
#include <gtest/gtest.h>

#include <sstream>

#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;


// Writes the low `bytes` bytes of value, most significant first. The index runs from the top byte
// down to 0, so it has to be signed for the loop to end. Be(250, 8) shifts by 56, 48 and so on
// down to 0 and gives seven 00 bytes and FA; Be(2, 4) gives 00 00 00 02. Bytes above the requested
// width are dropped without notice.
Bytes Be(uint64_t value, int bytes) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return out;
}

// A complete source clip's properties.
MXFPropertyMap SourceClipProperties() {
    // The required properties are present here with their right lengths, so a test that spoils one
    // entry can expect exactly one report. The values differ from the zeros a new clip holds,
    // which lets a test tell a value that was read from one that was kept.
    MXFPropertyMap properties;
    properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(1));
    properties[keys::component::dataDefinition.key] = Bytes(16, 0x44);
    properties[keys::component::duration.key] = Be(250, 8);
    properties[keys::sourceReference::sourcePackageID.key] = Bytes(32, 0x5A);
    properties[keys::sourceReference::sourceTrackID.key] = Be(2, 4);
    properties[keys::sourceClip::startPosition.key] = Be(10, 8);
    return properties;
}

TEST(MetadataComponents, NewSetsCodeTheirConstructionValues) {
    TimecodeComponentFactory timecodeFactory;
    auto timecode = TimecodeComponent::create();
    MXFPropertyMap properties = Coded(timecodeFactory, timecode);
    EXPECT_EQ(properties.size(), 5u);  // instance UID, data definition and the three of its own
    EXPECT_EQ(properties.at(keys::timecodeComponent::startTimecode.key), Bytes(8, 0));
    EXPECT_EQ(properties.at(keys::timecodeComponent::roundedTimecodeBase.key), Bytes(2, 0));
    EXPECT_EQ(properties.at(keys::timecodeComponent::dropFrame.key), Bytes{0});
    EXPECT_EQ(properties.at(keys::component::dataDefinition.key), Bytes(16, 0));
    // Duration is optional and starts out absent: it is left out of the coded set, not coded as
    // zero.
    EXPECT_EQ(properties.count(keys::component::duration.key), 0u);

    SourceClipFactory clipFactory;
    auto clip = SourceClip::create();
    EXPECT_FALSE(clip->getSourcePackageID().extended);
    properties = Coded(clipFactory, clip);
    // The five are the instance UID, the data definition, the package ID, the track ID and the
    // start position. Duration is again left out.
    EXPECT_EQ(properties.size(), 5u);
    // The package ID of a new clip is not extended, so it codes to 32 bytes; the extended form
    // takes 64.
    EXPECT_EQ(properties.at(keys::sourceReference::sourcePackageID.key), Bytes(32, 0));
    EXPECT_EQ(properties.at(keys::sourceReference::sourceTrackID.key), Bytes(4, 0));
    EXPECT_EQ(properties.at(keys::sourceClip::startPosition.key), Bytes(8, 0));

    // A negative start timecode in two's complement, and back.
    timecode->setStartTimecode(-2);
    timecode->setRoundedTimecodeBase(30);
    timecode->setDropFrame(true);
    timecode->setDuration(1);
    properties = Coded(timecodeFactory, timecode);
    // In 64 bits -2 is FF in the seven upper bytes and FE in the last.
    EXPECT_EQ(properties.at(keys::timecodeComponent::startTimecode.key), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(properties.at(keys::timecodeComponent::dropFrame.key), Bytes{1});
    // The coded map goes back through the same factory, so coding and parsing have to agree on
    // widths, signs and byte order for the values below to return.
    const ParsedSet back = ParseWith(timecodeFactory, properties);
    EXPECT_TRUE(back.reports.empty());
    auto parsed = boost::dynamic_pointer_cast<TimecodeComponent>(back.object);
    EXPECT_EQ(parsed->getStartTimecode(), -2);
    EXPECT_EQ(parsed->getRoundedTimecodeBase(), 30);
    EXPECT_TRUE(parsed->getDropFrame());
    EXPECT_EQ(parsed->getDuration(), 1);
    EXPECT_TRUE(parsed->getInstanceUID() == timecode->getInstanceUID());

    // Set primers: instance UID, Generation UID, the component's two, then the class's own.
    EXPECT_EQ(timecodeFactory.getSetPrimer().size(), 7u);
    // The primer gives the 2-byte local tag that stands for the 16-byte key inside a set. The tag
    // is checked by value, since a changed tag would still pass the size check.
    EXPECT_EQ(timecodeFactory.getSetPrimer().at(keys::timecodeComponent::roundedTimecodeBase.key), 0x1502);
    // Eight is the two UIDs, the component's two, the source reference's two, the start position
    // and the target track IDs. The sequence below has five: the two UIDs, the component's two and
    // its array of components.
    EXPECT_EQ(DMSourceClipFactory().getSetPrimer().size(), 8u);
    EXPECT_EQ(SequenceFactory().getSetPrimer().size(), 5u);
    EXPECT_EQ(Text(keys::timecodeComponent::roundedTimecodeBase.key), "06.0E.2B.34.01.01.01.02.04.04.01.01.02.06.00.00");
    // A set key with another version byte is still the set's.
    KLVKey otherVersion = keys::sets::TimecodeComponent;
    // Index 7 is the eighth byte of the key. The change is made to a copy, so the shared key
    // constant stays as it is.
    otherVersion[7] = 0x02;
    EXPECT_TRUE(timecodeFactory.canParse(otherVersion));
}

TEST(MetadataComponents, WrongLengthsAreReportedAndTheValueKept) {
    struct Case {
        const char* name;
        // The property to spoil. The same key later decides which of the coded values has to be
        // the construction value.
        KLVKey key;
        Bytes value;
        const char* report;  // after "invalid "
    };
    // A value that is too short fails while it is being read and reports get() or read(). One that
    // is too long is read and then reported for its length. Duration takes 8 bytes, so 7 and 9 lie
    // on either side of it; the track ID takes 4, tried with 2 and 5. The package ID has a 32-byte
    // and a 64-byte form, and both 0 and 33 bytes get the same size report.
    const Case cases[] = {
        {"duration 7", keys::component::duration.key, Bytes(7, 1),
         "Component.duration value - assertion failure: successful get()"},
        {"duration 9", keys::component::duration.key, Bytes(9, 1),
         "Component.duration value - assertion failure: valid external length"},
        {"package 0", keys::sourceReference::sourcePackageID.key, Bytes(),
         "SourceReference.sourcePackageID value - assertion failure: valid size"},
        {"package 33", keys::sourceReference::sourcePackageID.key, Bytes(33, 7),
         "SourceReference.sourcePackageID value - assertion failure: valid size"},
        {"track 2", keys::sourceReference::sourceTrackID.key, Bytes(2, 7),
         "SourceReference.sourceTrackID value - assertion failure: successful get()"},
        {"track 5", keys::sourceReference::sourceTrackID.key, Bytes(5, 7),
         "SourceReference.sourceTrackID value - assertion failure: valid external length"},
        {"start 4", keys::sourceClip::startPosition.key, Bytes(4, 7),
         "SourceClip.startPosition value - assertion failure: successful get()"},
        {"definition 15", keys::component::dataDefinition.key, Bytes(15, 7),
         "Component.dataDefinition value - assertion failure: successful read()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceClipFactory factory;
        MXFPropertyMap properties = SourceClipProperties();
        // This overwrites the good value in a map built anew for the case, so nothing carries over
        // from the case before.
        properties[c.key] = c.value;
        const ParsedSet parsed = ParseWith(factory, properties);
        // An assertion and not an expectation, because the next line reads element 0.
        ASSERT_EQ(parsed.reports.size(), 1u);
        EXPECT_EQ(parsed.reports[0], std::string("invalid ") + c.report);
        auto clip = boost::dynamic_pointer_cast<SourceClip>(parsed.object);
        // The bad one keeps its construction value; the others are read.
        const MXFPropertyMap coded = Coded(factory, clip);
        // Picks the construction value for the spoiled property and the value from the map for the
        // others. In the case "track 2" the coded track ID has to be 00 00 00 00, while the
        // package ID still has to be 32 bytes of 5A.
        auto expected = [&](const KLVKey& key, const Bytes& read, const Bytes& constructed) {
            return key == c.key ? constructed : read;
        };
        // Duration has no construction value to fall back on, so a bad one shows as an absent
        // property.
        EXPECT_EQ(clip->hasDuration(), c.key != keys::component::duration.key);
        EXPECT_EQ(coded.at(keys::sourceReference::sourcePackageID.key),
                  expected(keys::sourceReference::sourcePackageID.key, Bytes(32, 0x5A), Bytes(32, 0)));
        EXPECT_EQ(coded.at(keys::sourceReference::sourceTrackID.key),
                  expected(keys::sourceReference::sourceTrackID.key, Be(2, 4), Bytes(4, 0)));
        EXPECT_EQ(coded.at(keys::sourceClip::startPosition.key),
                  expected(keys::sourceClip::startPosition.key, Be(10, 8), Bytes(8, 0)));
        EXPECT_EQ(coded.at(keys::component::dataDefinition.key),
                  expected(keys::component::dataDefinition.key, Bytes(16, 0x44), Bytes(16, 0)));
    }

    // A 1-byte rounded timecode base; 00 19 is 25; drop frame 02 reads true and codes 01.
    TimecodeComponentFactory factory;
    MXFPropertyMap properties;
    properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(2));
    properties[keys::component::dataDefinition.key] = Bytes(16, 0);
    properties[keys::timecodeComponent::startTimecode.key] = Be(90000, 8);
    properties[keys::timecodeComponent::roundedTimecodeBase.key] = {0x19};
    properties[keys::timecodeComponent::dropFrame.key] = {0x02};
    ParsedSet parsed = ParseWith(factory, properties);
    // One report, for the base. The drop frame byte 02 is not an error, and the start timecode
    // ahead of the bad value and the flag are both read.
    ASSERT_EQ(parsed.reports.size(), 1u);
    EXPECT_EQ(parsed.reports[0],
              "invalid TimecodeComponent.roundedTimecodeBase value - assertion failure: successful get()");
    auto timecode = boost::dynamic_pointer_cast<TimecodeComponent>(parsed.object);
    // The lone byte 19 is not taken as 25; the base stays at the 0 it was constructed with.
    EXPECT_EQ(timecode->getRoundedTimecodeBase(), 0);
    EXPECT_TRUE(timecode->getDropFrame());
    EXPECT_EQ(timecode->getStartTimecode(), 90000);
    EXPECT_EQ(Coded(factory, timecode).at(keys::timecodeComponent::dropFrame.key), Bytes{1});
    // Just the base is mended, to its full 2 bytes, and the same map is parsed again. The result
    // is a new object, so `timecode` still refers to the one from the first parse.
    properties[keys::timecodeComponent::roundedTimecodeBase.key] = {0x00, 0x19};
    parsed = ParseWith(factory, properties);
    EXPECT_TRUE(parsed.reports.empty());
    EXPECT_EQ(boost::dynamic_pointer_cast<TimecodeComponent>(parsed.object)->getRoundedTimecodeBase(), 25);
}

TEST(MetadataComponents, UMIDFormsRoundTrip) {
    // The length of the value alone selects the form: 32 bytes parse as a basic UMID and 64 as an
    // extended one.
    for (size_t size : {32u, 64u}) {
        SCOPED_TRACE(size);
        SourceClipFactory factory;
        MXFPropertyMap properties = SourceClipProperties();
        Bytes umid(size);
        // The bytes run 1, 4, 7 and so on up to 94 for 32 bytes or 190 for 64. None repeats or
        // passes 255, so a lost, swapped or cut-off byte would show in the comparison.
        for (size_t i = 0; i < size; ++i) umid[i] = static_cast<unsigned char>(i * 3 + 1);
        properties[keys::sourceReference::sourcePackageID.key] = umid;
        const ParsedSet parsed = ParseWith(factory, properties);
        EXPECT_TRUE(parsed.reports.empty());
        auto clip = boost::dynamic_pointer_cast<SourceClip>(parsed.object);
        EXPECT_EQ(clip->getSourcePackageID().extended, size == 64);
        // The whole maps are compared, so the other properties of the clip have to survive the
        // trip as well.
        EXPECT_TRUE(Coded(factory, clip) == properties);
    }
}

// A set reports the class's own properties first, then those of its base classes, and the instance
// UID last. Optional ones, such as duration, are not reported when they are missing.
TEST(MetadataComponents, MissingPropertiesAreReportedInPropertyOrder) {
    struct Case {
        const char* name;
        boost::shared_ptr<MetadataRootFactory> factory;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"timecode", boost::make_shared<TimecodeComponentFactory>(),
         {"missing TimecodeComponent.startTimecode", "missing TimecodeComponent.roundedTimecodeBase",
          "missing TimecodeComponent.dropFrame", "missing Component.dataDefinition",
          "missing MetadataRoot.instanceUID"}},
        {"DM source clip", boost::make_shared<DMSourceClipFactory>(),
         {"missing SourceClip.startPosition", "missing SourceReference.sourcePackageID",
          "missing SourceReference.sourceTrackID", "missing Component.dataDefinition",
          "missing MetadataRoot.instanceUID"}},
        {"sequence", boost::make_shared<SequenceFactory>(),
         {"missing Sequence.components", "missing Component.dataDefinition", "missing MetadataRoot.instanceUID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With an empty map each required property is missing, so the list of reports shows the
        // full order in one go. Comparing vectors checks both the content and the order.
        const ParsedSet parsed = ParseWith(*c.factory, MXFPropertyMap());
        EXPECT_EQ(parsed.reports, c.reports);
    }

    // A sequence without components still reads the component's properties.
    MXFPropertyMap properties;
    properties[keys::component::dataDefinition.key] = Bytes(16, 0x31);
    properties[keys::component::duration.key] = Be(3, 8);
    SequenceFactory factory;
    const ParsedSet parsed = ParseWith(factory, properties);
    auto sequence = boost::dynamic_pointer_cast<Sequence>(parsed.object);
    EXPECT_EQ(sequence->getComponentCount(), 0u);
    EXPECT_EQ(sequence->getDuration(), 3);
    EXPECT_EQ(sequence->getDataDefinition()[0], 0x31);
}

// The array has three states that have to stay apart: absent, present but empty, and filled.
// Absent leaves no property in the coded set, while empty codes as a batch header alone.
TEST(MetadataComponents, TargetTrackIDsAbsentOrEmpty) {
    DMSourceClipFactory factory;
    MXFPropertyMap properties = SourceClipProperties();
    // The lambda holds the map by reference, so a call parses the properties as they stand at that
    // moment, including changes made after the lambda was written.
    auto parse = [&]() { return boost::dynamic_pointer_cast<DMSourceClip>(ParseWith(factory, properties).object); };
    auto clip = parse();
    EXPECT_FALSE(clip->hasTargetTrackIDs());
    // Reading an absent array fails instead of giving an empty one, so callers have to ask
    // hasTargetTrackIDs() first.
    EXPECT_EQ(Failure([&] { clip->getTargetTrackIDs(); }), "assertion failure: DMSourceClip.targetTrackIDs is present");
    EXPECT_EQ(Coded(factory, clip).count(keys::dmSourceClip::targetTrackIDs.key), 0u);

    // A batch starts with two 4-byte numbers, the count and the element size. This one has 0
    // elements of 4 bytes, and it makes the property present.
    properties[keys::dmSourceClip::targetTrackIDs.key] = {0, 0, 0, 0, 0, 0, 0, 4};
    clip = parse();
    EXPECT_TRUE(clip->hasTargetTrackIDs());
    EXPECT_TRUE(clip->getTargetTrackIDs().empty());
    EXPECT_EQ(Coded(factory, clip).at(keys::dmSourceClip::targetTrackIDs.key), Bytes({0, 0, 0, 0, 0, 0, 0, 4}));

    // Two 4-byte IDs give 16 bytes: count 2, size 4, then 00 00 00 01 and 01 02 03 04.
    clip->setTargetTrackIDs({1, 0x01020304});
    EXPECT_EQ(Coded(factory, clip).at(keys::dmSourceClip::targetTrackIDs.key),
              Bytes({0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 1, 2, 3, 4}));
    clip->removeTargetTrackIDs();
    EXPECT_FALSE(clip->hasTargetTrackIDs());
}

TEST(MetadataComponents, SequenceIndexAndOwnershipChecks) {
    auto sequence = Sequence::create(), other = Sequence::create();
    auto a = SourceClip::create();
    auto b = TimecodeComponent::create();
    sequence->addComponent(a);
    sequence->insertComponentAt(sequence->getComponentCount(), b);  // at the count: appends
    EXPECT_EQ(sequence->getComponentAt(1), b);
    auto c = SourceClip::create();
    // The count is 2, so 2 would append and 3 is past the end. The index is checked before the
    // component is taken, which leaves c free to be added to the other sequence later on.
    EXPECT_EQ(Failure([&] { sequence->insertComponentAt(3, c); }), "assertion failure: valid index");
    EXPECT_FALSE(c->isOwned());
    // Index 2 is good for an insertion, but there is no element there to get or remove.
    EXPECT_EQ(Failure([&] { sequence->getComponentAt(2); }), "assertion failure: valid index");
    EXPECT_EQ(Failure([&] { sequence->removeComponentAt(2); }), "assertion failure: valid index");

    // Owned by the other sequence: refused, both unchanged.
    EXPECT_EQ(Failure([&] { other->addComponent(a); }), "assertion failure: object is not owned");
    // The sequence that already holds the component refuses it too, so a component cannot stand
    // twice in one sequence.
    EXPECT_EQ(Failure([&] { sequence->addComponent(a); }), "assertion failure: object is not owned");
    EXPECT_EQ(other->getComponentCount(), 0u);
    EXPECT_EQ(sequence->getComponentCount(), 2u);
    EXPECT_EQ(sequence->getComponentAt(0), a);
    // Removal gives up the ownership, and that is what lets the other sequence take the component
    // on the next lines.
    sequence->removeComponentAt(0);
    EXPECT_FALSE(a->isOwned());
    other->addComponent(a);
    EXPECT_EQ(other->getComponentAt(0), a);

    // Children in array order; an empty element is refused at coding.
    SequenceFactory factory;
    MXFCodedChildren children;
    other->addComponent(c);
    const MXFPropertyMap properties = Coded(factory, other, &children);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children.front(), a);
    EXPECT_EQ(children.back(), c);
    EXPECT_EQ(properties.at(keys::sequence::components.key), UidBatch({a->getInstanceUID(), c->getInstanceUID()}));
    // Inserting an empty pointer is accepted; the failure comes when the sequence is coded, as
    // there is no instance UID to write for it.
    other->insertComponentAt(1, boost::shared_ptr<Component>());
    EXPECT_EQ(Failure([&] { Coded(factory, other); }), "assertion failure: Sequence.component is present");

    // An empty batch: an empty sequence and no report, coded as the same 8 bytes.
    MXFPropertyMap empty;
    empty[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(3));
    empty[keys::component::dataDefinition.key] = Bytes(16, 0);
    // Count 0 and element size 16, the length of a UID. The element size is written even when
    // there are no elements.
    empty[keys::sequence::components.key] = {0, 0, 0, 0, 0, 0, 0, 0x10};
    // A property unknown to the factory travels along byte for byte.
    empty[PropertyKey(0x77)] = {9, 8, 7};
    const ParsedSet parsed = ParseWith(factory, empty);
    EXPECT_TRUE(parsed.reports.empty());
    EXPECT_EQ(boost::dynamic_pointer_cast<Sequence>(parsed.object)->getComponentCount(), 0u);
    EXPECT_TRUE(parsed.object->hasDarkProperty(PropertyKey(0x77)));
    // Comparing whole maps covers both points at once: the empty batch is coded again and the
    // unknown property comes back unchanged.
    EXPECT_TRUE(Coded(factory, parsed.object) == empty);
}

// Components arriving in any order stand in the order of the batch.
TEST(MetadataComponents, ResolvedComponentsKeepBatchOrder) {
    SequenceFactory factory;
    MXFPropertyMap properties;
    properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(4));
    properties[keys::component::dataDefinition.key] = Bytes(16, 0);
    properties[keys::sequence::components.key] = UidBatch({Uid(10), Uid(11), Uid(12)});
    ParsedSet parsed = ParseWith(factory, properties);
    // Parsing leaves one open reference for each UID in the batch. The lookups below use the found
    // entries unchecked, so the test has to stop here if one is missing.
    ASSERT_EQ(parsed.references.size(), 3u);
    std::map<MXFUID, boost::shared_ptr<SourceClip>> clips;
    // An order unlike that of the batch. If components were simply appended as they arrive, they
    // would stand as 12, 10, 11.
    for (int n : {12, 10, 11}) {
        auto clip = SourceClip::create();
        clip->setInstanceUID(Uid(n));
        clips[Uid(n)] = clip;
        parsed.references.find(Uid(n))->second->resolve(clip);
    }
    auto sequence = boost::dynamic_pointer_cast<Sequence>(parsed.object);
    ASSERT_EQ(sequence->getComponentCount(), 3u);
    // Position i has to hold the clip with UID 10 + i, whatever the turn in which it was resolved.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sequence->getComponentAt(i), clips[Uid(10 + i)]);
}

// 4,096 UIDs need 65,544 bytes, past what a 2-byte local length holds.
TEST(MetadataComponents, ASequenceTooLongForItsSetFailsAtCoding) {
    auto sequence = Sequence::create();
    // A batch takes 8 bytes and 16 for each UID. With 4,095 components that is 65,528, which still
    // fits under the limit of 65,535; one more makes 65,544. The two counts stand right on either
    // side of the limit.
    for (int i = 0; i < 4095; ++i) sequence->addComponent(SourceClip::create());
    MXFFormatMetadataModelFactory factory;
    // The output has to hold at least the 65,520 bytes of UIDs, which shows that the longest
    // fitting sequence was written in full.
    EXPECT_GT(ModelBytes(factory, sequence).size(), 4095u * 16);
    sequence->addComponent(SourceClip::create());
    EXPECT_EQ(Failure([&] { ModelBytes(factory, sequence); }), "assertion failure: enough octets");
}

TEST(MetadataComponents, ClassChecks) {
    auto timecode = TimecodeComponent::create();
    dangling_refs_t references;
    MXFPropertyMap properties;
    MXFCodedChildren children;
    EXPECT_EQ(Failure([&] { SequenceFactory().parseProperties(SourceClipProperties(), timecode, references); }),
              "assertion failure: object is a Sequence");
    EXPECT_EQ(Failure([&] { SourceClipFactory().codeProperties(timecode, properties, children); }),
              "assertion failure: object is a SourceClip");
    // The class is checked before anything is written, so a refused object leaves the caller's map
    // empty.
    EXPECT_TRUE(properties.empty());
    // A plain source clip is not enough for this factory, even though it has the properties that
    // the two kinds of clip share.
    EXPECT_EQ(Failure([&] { DMSourceClipFactory().parseProperties(SourceClipProperties(), SourceClip::create(), references); }),
              "assertion failure: object is a DMSourceClip");
    EXPECT_EQ(Failure([&] { timecode->getDuration(); }), "assertion failure: Component.duration is present");
}

}  // namespace
