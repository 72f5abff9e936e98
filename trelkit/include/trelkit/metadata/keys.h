// The kit's one table of header-metadata keys: the set key of every structural set class and the
// key and static local tag of every property those classes introduce. Keys compare with byte 7 (the
// version byte) ignored; the kit writes the bytes given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "trelkit/klv/types.h"

// A property key with its static local tag; tag 0: no fixed tag (the model coder assigns one).
struct MXFPropertyKey {
    // Comes before the key because every row below is a brace initializer in the order tag, key.
    // MXFSetPrimer maps the other way, from key to tag, with the same meaning for 0.
    uint16_t tag;
    KLVKey key;
};

// Pairs a set key with its class name for lookups through SET_KEYS. A new constant in namespace
// sets does not reach that table by itself; it needs its own row there.
struct MXFNamedSetKey {
    // Points at a string literal in the rows of SET_KEYS, so the text lasts as long as the program
    // and must not be freed.
    const char* name;
    KLVKey key;
};

// Pairs a property with its message name for PROPERTY_KEYS, which is also filled by hand. The name
// starts with the class that introduces the property, not with the derived class that carries it:
// the position of a DMSegment is listed as "Event.position".
struct MXFNamedPropertyKey {
    const char* name;
    MXFPropertyKey property;
};

// Copies the listed bytes to the front of a key. The list must not be longer than the key; after a
// shorter one the remaining bytes stay as a default KLVKey has them, which propertyKey relies on.
// As a constexpr function it lets the whole table be computed at compile time, so other static
// initializers can use the keys whatever order they run in.
constexpr KLVKey makeKLVKey(std::initializer_list<unsigned char> bytes) {
    KLVKey key;
    size_t i = 0;
    for (unsigned char byte : bytes) key.bytes[i++] = byte;
    return key;
}

namespace mxfkeys {

// 06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.xx.00: local sets with 2-byte tags and 2-byte lengths.
constexpr KLVKey setKey(unsigned char xx) {
    // The class number lands in byte 14, counted from 0: setKey(0x41) ends in 01.41.00. All other
    // bytes are fixed, so xx alone keeps two of these set keys apart.
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, xx, 0x00});
}

// 06.0E.2B.34.01.01.01.vv followed by the item's eight dictionary bytes.
constexpr KLVKey propertyKey(unsigned char version, std::initializer_list<unsigned char> item) {
    // Supplies bytes 0 to 7 only, with the version in byte 7. Because comparisons ignore that
    // byte, two properties must differ somewhere in their item bytes; a different version alone
    // would make them the same key in a map.
    KLVKey key = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, version});
    // Starts right behind the version byte, so that the item does not overwrite the common prefix.
    // With version 0x02 and item 06.01.01.04.05.01.00.00 the result is
    // 06.0E.2B.34.01.01.01.02.06.01.01.04.05.01.00.00. The item has to be eight bytes, trailing
    // zeros included, to fill bytes 8 to 15.
    size_t i = 8;
    for (unsigned char byte : item) key.bytes[i++] = byte;
    return key;
}

namespace sets {
// The constants in this namespace bear the names of the classes they stand for, so write them
// qualified: sets::Event is a key, while Event in the global namespace is the class. They are
// inline, which gives all translation units that include the header one shared object each.
inline constexpr KLVKey MetadataObject = setKey(0x01);
inline constexpr KLVKey Component = setKey(0x02);
// Introduces no property, so no namespace for it follows further down; what a segment carries at
// this level comes from Component and its bases.
inline constexpr KLVKey Segment = setKey(0x03);
// Event is a base class, yet it has a key like the concrete ones, since each set factory has to
// answer getSetKey().
inline constexpr KLVKey Event = setKey(0x06);
inline constexpr KLVKey CommentMarker = setKey(0x08);
inline constexpr KLVKey Sequence = setKey(0x0F);
inline constexpr KLVKey SourceReference = setKey(0x10);
inline constexpr KLVKey SourceClip = setKey(0x11);
inline constexpr KLVKey TimecodeComponent = setKey(0x14);
inline constexpr KLVKey ContentStorage = setKey(0x18);
inline constexpr KLVKey EssenceContainerData = setKey(0x23);
inline constexpr KLVKey GenericDescriptor = setKey(0x24);
inline constexpr KLVKey FileDescriptor = setKey(0x25);
inline constexpr KLVKey PictureDescriptor = setKey(0x27);
inline constexpr KLVKey CDCIPictureDescriptor = setKey(0x28);
inline constexpr KLVKey RGBAPictureDescriptor = setKey(0x29);
inline constexpr KLVKey Preface = setKey(0x2F);
inline constexpr KLVKey Identification = setKey(0x30);
inline constexpr KLVKey GenericLocator = setKey(0x31);
inline constexpr KLVKey NetworkLocator = setKey(0x32);
inline constexpr KLVKey TextLocator = setKey(0x33);
inline constexpr KLVKey GenericPackage = setKey(0x34);
// Has no property namespace below, unlike SourcePackage, which adds its descriptor to what
// GenericPackage introduces.
inline constexpr KLVKey MaterialPackage = setKey(0x36);
inline constexpr KLVKey SourcePackage = setKey(0x37);
inline constexpr KLVKey Track = setKey(0x38);
inline constexpr KLVKey EventTrack = setKey(0x39);
// Adds no property to those of Track, so it has neither an edit rate nor an origin, whereas the
// timeline and event tracks each introduce both.
inline constexpr KLVKey StaticTrack = setKey(0x3A);
inline constexpr KLVKey TimelineTrack = setKey(0x3B);
// The numbers do not follow inheritance: DMSegment derives from CommentMarker, yet has 0x41
// against 0x08. Whether a set belongs to a base class therefore cannot be told from a range of
// keys.
inline constexpr KLVKey DMSegment = setKey(0x41);
inline constexpr KLVKey SoundDescriptor = setKey(0x42);
inline constexpr KLVKey DataDescriptor = setKey(0x43);
inline constexpr KLVKey MultipleDescriptor = setKey(0x44);
inline constexpr KLVKey DMSourceClip = setKey(0x45);
inline constexpr KLVKey SubDescriptor = setKey(0x59);
// A class without properties of its own; its key alone tells it from a plain SubDescriptor.
inline constexpr KLVKey ContainerConstraintsSubDescriptor = setKey(0x67);
// Written out in full because setKey cannot produce it: bytes 10 and 11 are 04.01 instead of
// 01.01, and the bytes after them are zero, so byte 14 holds no class number.
inline constexpr KLVKey DescriptiveMetadataFramework =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00});
// Differs from the framework key in byte 11 alone, 00 against 01. As that is not the version byte,
// comparisons still keep the two apart.
inline constexpr KLVKey DescriptiveMetadataObject =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
}  // namespace sets

namespace metadataRoot {
// Equals propertyKey(0x01, ...) with the item 01.01.15.02.00.00.00.00.
// MetadataRootFactory::INSTANCE_UID_KEY has the same bytes, so the two must change together.
// Strong references elsewhere in the header carry this UID of their target, which is how pending
// references find their object.
inline constexpr MXFPropertyKey instanceUID{0x3C0A, makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00})};
}  // namespace metadataRoot
namespace metadataObject {
// Links an object to the Identification whose thisGenerationUID has the same value, and so to the
// program run that last changed it. The two keys are distinct: byte 12 is 08 here and 01 there.
inline constexpr MXFPropertyKey generationUID{0x0102, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x08, 0x00, 0x00, 0x00})};
}  // namespace metadataObject
namespace preface {
inline constexpr MXFPropertyKey lastModifiedDate{0x3B02, propertyKey(0x02, {0x07, 0x02, 0x01, 0x10, 0x02, 0x04, 0x00, 0x00})};
// Easily confused with objectModelVersion below: the keys differ in byte 12 alone, 05 against 04,
// and the tags are 0x3B05 and 0x3B07.
inline constexpr MXFPropertyKey version{0x3B05, propertyKey(0x02, {0x03, 0x01, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey objectModelVersion{0x3B07, propertyKey(0x02, {0x03, 0x01, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00})};
// Refers to a package that the content storage already owns. In the MXF model this is a weak
// reference, so it must not count as a second owner.
inline constexpr MXFPropertyKey primaryPackage{0x3B08, propertyKey(0x04, {0x06, 0x01, 0x01, 0x04, 0x01, 0x08, 0x00, 0x00})};
// An ordered list that serves as the file's history: a program that modifies the file appends its
// Identification behind the earlier ones.
inline constexpr MXFPropertyKey identifications{0x3B06, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x04, 0x00, 0x00})};
// The way from the preface to all packages: it owns the one ContentStorage set, which in turn owns
// them.
inline constexpr MXFPropertyKey contentStorage{0x3B03, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x00})};
inline constexpr MXFPropertyKey operationalPattern{0x3B09, propertyKey(0x05, {0x01, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00})};
// Collects the container labels used in the whole file, while FileDescriptor.essenceContainer
// names the label of a single descriptor.
inline constexpr MXFPropertyKey essenceContainers{0x3B0A, propertyKey(0x05, {0x01, 0x02, 0x02, 0x10, 0x02, 0x01, 0x00, 0x00})};
// Separated from essenceContainers by byte 13 alone, 02 against 01. Both hold a batch of labels,
// so swapping them would decode without complaint and give wrong contents.
inline constexpr MXFPropertyKey dmSchemes{0x3B0B, propertyKey(0x05, {0x01, 0x02, 0x02, 0x10, 0x02, 0x02, 0x00, 0x00})};
}  // namespace preface
namespace identification {
// The value that MetadataObject.generationUID points back to; it has to be different for each
// Identification in the file.
inline constexpr MXFPropertyKey thisGenerationUID{0x3C09, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey companyName{0x3C01, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00})};
inline constexpr MXFPropertyKey productName{0x3C02, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x03, 0x01, 0x00, 0x00})};
// Holds the version as a structure of numbers; versionString on the next row is the text meant for
// display.
inline constexpr MXFPropertyKey productVersion{0x3C03, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x04, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey versionString{0x3C04, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x05, 0x01, 0x00, 0x00})};
inline constexpr MXFPropertyKey productUID{0x3C05, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x07, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey modificationDate{0x3C06, propertyKey(0x02, {0x07, 0x02, 0x01, 0x10, 0x02, 0x03, 0x00, 0x00})};
// This set takes tags 0x3C01 to 0x3C09, and the next one, 0x3C0A, is instanceUID, which belongs to
// every set. The high byte of a tag is thus no proof of the set it occurs in.
inline constexpr MXFPropertyKey toolkitVersion{0x3C07, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x0A, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey platform{0x3C08, propertyKey(0x02, {0x05, 0x20, 0x07, 0x01, 0x06, 0x01, 0x00, 0x00})};
}  // namespace identification
namespace contentStorage {
// A batch of strong references, so the storage owns the packages; other sets reach a package
// without owning it.
inline constexpr MXFPropertyKey packages{0x1901, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0x00, 0x00})};
// Shares its name with the namespace that follows, but lies one scope deeper. As
// contentStorage::essenceContainerData it is the list of references; essenceContainerData:: on its
// own leads to the properties of the sets in that list.
inline constexpr MXFPropertyKey essenceContainerData{0x1902, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x05, 0x02, 0x00, 0x00})};
}  // namespace contentStorage
namespace essenceContainerData {
// Carries the target's GenericPackage.packageUID, not its instance UID, so it has to be matched
// against packages by that property.
inline constexpr MXFPropertyKey linkedPackageUID{0x2701, propertyKey(0x02, {0x06, 0x01, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00})};
// Number of the stream that holds the index table, as bodySID is that of the essence. The two must
// not be equal within a file, or partitions could not tell index from essence. Both tags begin
// with 0x3F, as does that of MultipleDescriptor.subDescriptors.
inline constexpr MXFPropertyKey indexSID{0x3F06, propertyKey(0x04, {0x01, 0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey bodySID{0x3F07, propertyKey(0x04, {0x01, 0x03, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00})};
}  // namespace essenceContainerData
namespace genericPackage {
// The package's lasting identity, a 32-byte UMID. The 16-byte instance UID that the set also has
// serves references within one header only.
inline constexpr MXFPropertyKey packageUID{0x4401, propertyKey(0x01, {0x01, 0x01, 0x15, 0x10, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey name{0x4402, propertyKey(0x01, {0x01, 0x03, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00})};
// The tags run against the order of the rows: creation has 0x4405 and modification 0x4404. Both
// values are timestamps, so an exchange would not show up as a decoding error.
inline constexpr MXFPropertyKey packageCreationDate{0x4405, propertyKey(0x02, {0x07, 0x02, 0x01, 0x10, 0x01, 0x03, 0x00, 0x00})};
inline constexpr MXFPropertyKey packageModifiedDate{0x4404, propertyKey(0x02, {0x07, 0x02, 0x01, 0x10, 0x02, 0x05, 0x00, 0x00})};
// Owns the tracks, in order. A track's ID must be unique within this list, as other sets name
// tracks by that number.
inline constexpr MXFPropertyKey tracks{0x4403, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0x00, 0x00})};
}  // namespace genericPackage
namespace sourcePackage {
inline constexpr MXFPropertyKey descriptor{0x4701, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x03, 0x00, 0x00})};
}  // namespace sourcePackage
namespace track {
// The number by which other sets name a track, among them SourceReference.sourceTrackID,
// FileDescriptor.linkedTrackID and the target track IDs of descriptive metadata. Changing it means
// changing those as well.
inline constexpr MXFPropertyKey trackID{0x4801, propertyKey(0x02, {0x01, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00})};
// Not an identifier like trackID: in a source package it ties the track to its essence elements in
// the body, whose keys end in these four bytes.
inline constexpr MXFPropertyKey trackNumber{0x4804, propertyKey(0x02, {0x01, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey trackName{0x4802, propertyKey(0x02, {0x01, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00})};
// A single strong reference. A track with several pieces in a row therefore points to a Sequence,
// which holds them in order.
inline constexpr MXFPropertyKey segment{0x4803, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00, 0x00})};
}  // namespace track
namespace timelineTrack {
// Timeline and event tracks each have an editRate key of their own: byte 11 is 05 here and 02
// there, and the tags are 0x4B01 and 0x4901. A rate stored under the other key would not be found.
inline constexpr MXFPropertyKey editRate{0x4B01, propertyKey(0x02, {0x05, 0x30, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey origin{0x4B02, propertyKey(0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x03, 0x00, 0x00})};
}  // namespace timelineTrack
namespace eventTrack {
inline constexpr MXFPropertyKey editRate{0x4901, propertyKey(0x02, {0x05, 0x30, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00})};
// Separate from the timeline track's origin, with byte 13 as 0B instead of 03. The version also
// differs, 05 against 02, but that affects only the bytes written.
inline constexpr MXFPropertyKey origin{0x4902, propertyKey(0x05, {0x07, 0x02, 0x01, 0x03, 0x01, 0x0B, 0x00, 0x00})};
}  // namespace eventTrack
namespace component {
inline constexpr MXFPropertyKey dataDefinition{0x0201, propertyKey(0x02, {0x04, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00})};
// Counts edit units of the enclosing track, not seconds: 250 at an edit rate of 25/1 lasts 10
// seconds, and at 50/1 only 5.
inline constexpr MXFPropertyKey duration{0x0202, propertyKey(0x02, {0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00})};
}  // namespace component
namespace sequence {
// The order of this batch is the order in time, so it has to survive reading and writing. The
// components' durations add up to that of the sequence.
inline constexpr MXFPropertyKey components{0x1001, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0x00, 0x00})};
}  // namespace sequence
namespace sourceReference {
// Names the source by its package UID, so the package may lie outside this file. It identifies a
// track only together with sourceTrackID, whose key differs in byte 12.
inline constexpr MXFPropertyKey sourcePackageID{0x1101, propertyKey(0x02, {0x06, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey sourceTrackID{0x1102, propertyKey(0x02, {0x06, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00})};
}  // namespace sourceReference
namespace sourceClip {
// The point in the source track where the clip begins, in edit units; the clip's length comes from
// Component.duration.
inline constexpr MXFPropertyKey startPosition{0x1201, propertyKey(0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00})};
}  // namespace sourceClip
namespace timecodeComponent {
// A count of frames, not a packed hours-to-frames value: 01:00:00:00 at a base of 25 is 3600 * 25
// = 90000.
inline constexpr MXFPropertyKey startTimecode{0x1501, propertyKey(0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00})};
// The frame rate as a whole number, since timecode counts whole frames: 30000/1001, about 29.97,
// becomes 30.
inline constexpr MXFPropertyKey roundedTimecodeBase{0x1502, propertyKey(0x02, {0x04, 0x04, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00})};
// Tells whether frame numbers are skipped to keep timecode near real time. At a base of 30,
// numbers 00 and 01 are left out in 54 of the 60 minutes of an hour, 108 in all; no picture is
// dropped.
inline constexpr MXFPropertyKey dropFrame{0x1503, propertyKey(0x01, {0x04, 0x04, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00})};
}  // namespace timecodeComponent
namespace event {
// Where the event happens, in edit units of its track; it goes with Event's long long member, so
// both are signed 64-bit values.
inline constexpr MXFPropertyKey position{0x0601, propertyKey(0x02, {0x07, 0x02, 0x01, 0x03, 0x03, 0x03, 0x00, 0x00})};
inline constexpr MXFPropertyKey comment{0x0602, propertyKey(0x02, {0x05, 0x30, 0x04, 0x04, 0x01, 0x00, 0x00, 0x00})};
}  // namespace event
namespace commentMarker {
// Holds the UID of one SourceReference set, which the marker owns; the text of the marker itself
// is Event.comment.
inline constexpr MXFPropertyKey annotation{0x0901, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x0A, 0x00, 0x00})};
}  // namespace commentMarker
namespace dmSegment {
// DMSegment and DMSourceClip both have a targetTrackIDs, but as two properties: byte 11 is 05 here
// and 06 there, with tags 0x6102 and 0x6103. Neither class inherits it from the other, so each
// factory must use its own key.
inline constexpr MXFPropertyKey targetTrackIDs{0x6102, propertyKey(0x04, {0x01, 0x07, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00})};
// Has the lower tag although it stands second; the rows are not sorted by tag, and nothing should
// search them as if they were.
inline constexpr MXFPropertyKey dmFramework{0x6101, propertyKey(0x05, {0x06, 0x01, 0x01, 0x04, 0x02, 0x0C, 0x00, 0x00})};
}  // namespace dmSegment
namespace dmSourceClip {
inline constexpr MXFPropertyKey targetTrackIDs{0x6103, propertyKey(0x05, {0x01, 0x07, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00})};
}  // namespace dmSourceClip
namespace genericDescriptor {
// Owns locators, which are hints on where to find essence outside the file; their order is the
// order in which to try them.
inline constexpr MXFPropertyKey locators{0x2F01, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x03, 0x00, 0x00})};
// The one row with tag 0. A reader can match the tag found in a file to this key only through that
// file's primer pack. The fixed tags in this table all stay below 0x8000, where the range that MXF
// keeps for tags assigned per file begins.
inline constexpr MXFPropertyKey genericSubDescriptors{0x0000, propertyKey(0x09, {0x06, 0x01, 0x01, 0x04, 0x06, 0x10, 0x00, 0x00})};
}  // namespace genericDescriptor
namespace fileDescriptor {
// Ties the descriptor to a track of its package through Track.trackID. This is needed under a
// MultipleDescriptor, where several descriptors describe one package.
inline constexpr MXFPropertyKey linkedTrackID{0x3006, propertyKey(0x05, {0x06, 0x01, 0x01, 0x03, 0x05, 0x00, 0x00, 0x00})};
// The rate of the container's edit units, which for sound can differ from the audio sampling rate:
// with one frame of sound per unit it may be 25/1 while SoundDescriptor.audioSamplingRate is
// 48000/1.
inline constexpr MXFPropertyKey sampleRate{0x3001, propertyKey(0x01, {0x04, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00})};
// Measured in units of sampleRate above, so the two are read together: 1500 at 25/1 is one minute.
inline constexpr MXFPropertyKey containerDuration{0x3002, propertyKey(0x01, {0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey essenceContainer{0x3004, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x01, 0x02, 0x00, 0x00})};
inline constexpr MXFPropertyKey codec{0x3005, propertyKey(0x02, {0x06, 0x01, 0x01, 0x04, 0x01, 0x03, 0x00, 0x00})};
}  // namespace fileDescriptor
namespace pictureDescriptor {
// The tags of this namespace fill 0x3201 to 0x321A without a gap, though not in row order, so look
// a tag up here before giving it to a new property.
inline constexpr MXFPropertyKey signalStandard{0x3215, propertyKey(0x05, {0x04, 0x05, 0x01, 0x13, 0x00, 0x00, 0x00, 0x00})};
// Decides how the heights below are to be read: where the layout stores the two fields apart, they
// count the lines of one field, 540 for a picture of 1080 lines.
inline constexpr MXFPropertyKey frameLayout{0x320C, propertyKey(0x01, {0x04, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00})};
// The stored rectangle is the outermost one and includes padding added for coding; the sampled and
// displayed rectangles lie within it.
inline constexpr MXFPropertyKey storedWidth{0x3203, propertyKey(0x01, {0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey storedHeight{0x3202, propertyKey(0x01, {0x04, 0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey storedF2Offset{0x3216, propertyKey(0x05, {0x04, 0x01, 0x03, 0x02, 0x08, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey sampledWidth{0x3205, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey sampledHeight{0x3204, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x07, 0x00, 0x00, 0x00})};
// Relative to the stored rectangle, whereas the display offsets further down are relative to the
// sampled one. Adding them up gives the display position within the stored picture.
inline constexpr MXFPropertyKey sampledXOffset{0x3206, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x09, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey sampledYOffset{0x3207, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x0A, 0x00, 0x00, 0x00})};
// Height comes before width in this pair, in rows and tags alike, while the stored and sampled
// pairs put width first. Take care when copying rows.
inline constexpr MXFPropertyKey displayHeight{0x3208, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x0B, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey displayWidth{0x3209, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x0C, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey displayXOffset{0x320A, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x0D, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey displayYOffset{0x320B, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x0E, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey displayF2Offset{0x3217, propertyKey(0x05, {0x04, 0x01, 0x03, 0x02, 0x07, 0x00, 0x00, 0x00})};
// The shape of the whole displayed picture, not of one pixel: 1920 by 1080 square pixels give
// 16/9.
inline constexpr MXFPropertyKey aspectRatio{0x320E, propertyKey(0x01, {0x04, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey activeFormatDescriptor{0x3218, propertyKey(0x05, {0x04, 0x01, 0x03, 0x02, 0x09, 0x00, 0x00, 0x00})};
// A batch of line numbers, one for each field, that gives the line where the stored picture
// begins.
inline constexpr MXFPropertyKey videoLineMap{0x320D, propertyKey(0x02, {0x04, 0x01, 0x03, 0x02, 0x05, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey alphaTransparency{0x320F, propertyKey(0x02, {0x05, 0x20, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00})};
// Despite what the name suggests, the value is a label naming a transfer characteristic, not a
// number. Its key shares bytes 8 to 12 with the two colour labels at the end of this namespace.
inline constexpr MXFPropertyKey captureGamma{0x3210, propertyKey(0x02, {0x04, 0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x00})};
inline constexpr MXFPropertyKey imageAlignmentOffset{0x3211, propertyKey(0x02, {0x04, 0x18, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey imageStartOffset{0x3213, propertyKey(0x02, {0x04, 0x18, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey imageEndOffset{0x3214, propertyKey(0x02, {0x04, 0x18, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey fieldDominance{0x3212, propertyKey(0x02, {0x04, 0x01, 0x03, 0x01, 0x06, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey pictureEssenceCoding{0x3201, propertyKey(0x02, {0x04, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey codingEquations{0x321A, propertyKey(0x02, {0x04, 0x01, 0x02, 0x01, 0x01, 0x03, 0x01, 0x00})};
// Bytes 8 to 12 match those of codingEquations, and byte 13, 06 against 03, separates them. The
// version is 09, so the written key differs there too.
inline constexpr MXFPropertyKey colourPrimaries{0x3219, propertyKey(0x09, {0x04, 0x01, 0x02, 0x01, 0x01, 0x06, 0x01, 0x00})};
}  // namespace pictureDescriptor
namespace cdciPictureDescriptor {
inline constexpr MXFPropertyKey componentDepth{0x3301, propertyKey(0x02, {0x04, 0x01, 0x05, 0x03, 0x0A, 0x00, 0x00, 0x00})};
// Works as a pair with verticalSubsampling: 2 and 1 mean 4:2:2, 2 and 2 mean 4:2:0, 1 and 1 mean
// 4:4:4.
inline constexpr MXFPropertyKey horizontalSubsampling{0x3302, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x05, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey verticalSubsampling{0x3308, propertyKey(0x02, {0x04, 0x01, 0x05, 0x01, 0x10, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey colourSiting{0x3303, propertyKey(0x01, {0x04, 0x01, 0x05, 0x01, 0x06, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey reversedByteOrder{0x330B, propertyKey(0x05, {0x03, 0x01, 0x02, 0x01, 0x0A, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey paddingBits{0x3307, propertyKey(0x02, {0x04, 0x18, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey alphaSamplingDepth{0x3309, propertyKey(0x02, {0x04, 0x01, 0x05, 0x03, 0x07, 0x00, 0x00, 0x00})};
// This level, whiteReferenceLevel and colourRange depend on componentDepth. Usual video levels at
// 8 bits are 16, 235 and 225, the last being the number of steps from 16 to 240 inclusive; at 10
// bits they are 64, 940 and 897.
inline constexpr MXFPropertyKey blackReferenceLevel{0x3304, propertyKey(0x01, {0x04, 0x01, 0x05, 0x03, 0x03, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey whiteReferenceLevel{0x3305, propertyKey(0x01, {0x04, 0x01, 0x05, 0x03, 0x04, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey colourRange{0x3306, propertyKey(0x02, {0x04, 0x01, 0x05, 0x03, 0x05, 0x00, 0x00, 0x00})};
}  // namespace cdciPictureDescriptor
namespace rgbaPictureDescriptor {
// RGB levels are given as a maximum and a minimum, with separate properties for alpha, so the CDCI
// black and white levels do not apply to these sets.
inline constexpr MXFPropertyKey componentMaxReferenceLevel{0x3406, propertyKey(0x05, {0x04, 0x01, 0x05, 0x03, 0x0B, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey componentMinReferenceLevel{0x3407, propertyKey(0x05, {0x04, 0x01, 0x05, 0x03, 0x0C, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey alphaMaxReferenceLevel{0x3408, propertyKey(0x05, {0x04, 0x01, 0x05, 0x03, 0x0D, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey alphaMinReferenceLevel{0x3409, propertyKey(0x05, {0x04, 0x01, 0x05, 0x03, 0x0E, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey scanningDirection{0x3405, propertyKey(0x05, {0x04, 0x01, 0x04, 0x04, 0x01, 0x00, 0x00, 0x00})};
// A list of component codes, each followed by its depth in bits; it fixes the order and size of
// the components in a pixel.
inline constexpr MXFPropertyKey pixelLayout{0x3401, propertyKey(0x02, {0x04, 0x01, 0x05, 0x03, 0x06, 0x00, 0x00, 0x00})};
// Cannot be read without paletteLayout, which describes the entries in the way pixelLayout
// describes pixels.
inline constexpr MXFPropertyKey palette{0x3403, propertyKey(0x02, {0x04, 0x01, 0x05, 0x03, 0x08, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey paletteLayout{0x3404, propertyKey(0x02, {0x04, 0x01, 0x05, 0x03, 0x09, 0x00, 0x00, 0x00})};
}  // namespace rgbaPictureDescriptor
namespace soundDescriptor {
// The rate of the sound samples themselves; FileDescriptor.sampleRate is the one that counts
// container units.
inline constexpr MXFPropertyKey audioSamplingRate{0x3D03, propertyKey(0x05, {0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0x00, 0x00})};
// Tells whether the number of samples is locked to the picture rate, as with 48000 / 25 = 1920
// samples in each frame.
inline constexpr MXFPropertyKey locked{0x3D02, propertyKey(0x04, {0x04, 0x02, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey audioReferenceLevel{0x3D04, propertyKey(0x01, {0x04, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey electroSpatialFormulation{0x3D05, propertyKey(0x01, {0x04, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00})};
// Together with quantizationBits this gives the size of uncompressed sound: 2 channels of 24 bits
// take 6 bytes per sampling instant, or 288000 bytes a second at 48000 Hz.
inline constexpr MXFPropertyKey channelCount{0x3D07, propertyKey(0x05, {0x04, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey quantizationBits{0x3D01, propertyKey(0x04, {0x04, 0x02, 0x03, 0x03, 0x04, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey dialNorm{0x3D0C, propertyKey(0x05, {0x04, 0x02, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00})};
inline constexpr MXFPropertyKey soundEssenceCompression{0x3D06, propertyKey(0x02, {0x04, 0x02, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00})};
}  // namespace soundDescriptor
namespace dataDescriptor {
// The only property this class introduces; the container label, rate and duration come from
// FileDescriptor.
inline constexpr MXFPropertyKey dataEssenceCoding{0x3E01, propertyKey(0x03, {0x04, 0x03, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00})};
}  // namespace dataDescriptor
namespace multipleDescriptor {
// Holds full file descriptors, one for each essence track. GenericDescriptor.genericSubDescriptors
// is a different list, of SubDescriptor sets that add detail to one descriptor; the keys part at
// byte 13, 0B against 10.
inline constexpr MXFPropertyKey subDescriptors{0x3F01, propertyKey(0x04, {0x06, 0x01, 0x01, 0x04, 0x06, 0x0B, 0x00, 0x00})};
}  // namespace multipleDescriptor
namespace networkLocator {
// A locator that a program can follow, in contrast to TextLocator.locatorName, which is free text
// for a person to read.
inline constexpr MXFPropertyKey urlString{0x4001, propertyKey(0x01, {0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00})};
}  // namespace networkLocator
namespace textLocator {
inline constexpr MXFPropertyKey locatorName{0x4101, propertyKey(0x02, {0x01, 0x04, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00})};
}  // namespace textLocator

// Every set key above with its class name, abstract classes included.
inline constexpr MXFNamedSetKey SET_KEYS[] = {
    {"MetadataObject", sets::MetadataObject},
    {"Component", sets::Component},
    {"Segment", sets::Segment},
    {"Event", sets::Event},
    {"CommentMarker", sets::CommentMarker},
    {"Sequence", sets::Sequence},
    {"SourceReference", sets::SourceReference},
    {"SourceClip", sets::SourceClip},
    {"TimecodeComponent", sets::TimecodeComponent},
    {"ContentStorage", sets::ContentStorage},
    {"EssenceContainerData", sets::EssenceContainerData},
    {"GenericDescriptor", sets::GenericDescriptor},
    {"FileDescriptor", sets::FileDescriptor},
    {"PictureDescriptor", sets::PictureDescriptor},
    {"CDCIPictureDescriptor", sets::CDCIPictureDescriptor},
    {"RGBAPictureDescriptor", sets::RGBAPictureDescriptor},
    {"Preface", sets::Preface},
    {"Identification", sets::Identification},
    {"GenericLocator", sets::GenericLocator},
    {"NetworkLocator", sets::NetworkLocator},
    {"TextLocator", sets::TextLocator},
    {"GenericPackage", sets::GenericPackage},
    {"MaterialPackage", sets::MaterialPackage},
    {"SourcePackage", sets::SourcePackage},
    {"Track", sets::Track},
    {"EventTrack", sets::EventTrack},
    {"StaticTrack", sets::StaticTrack},
    {"TimelineTrack", sets::TimelineTrack},
    {"DMSegment", sets::DMSegment},
    {"SoundDescriptor", sets::SoundDescriptor},
    {"DataDescriptor", sets::DataDescriptor},
    {"MultipleDescriptor", sets::MultipleDescriptor},
    {"DMSourceClip", sets::DMSourceClip},
    {"SubDescriptor", sets::SubDescriptor},
    {"ContainerConstraintsSubDescriptor", sets::ContainerConstraintsSubDescriptor},
    {"DescriptiveMetadataFramework", sets::DescriptiveMetadataFramework},
    {"DescriptiveMetadataObject", sets::DescriptiveMetadataObject},
};

// Every property key above, named as in messages ("Set.property"), in set order.
inline constexpr MXFNamedPropertyKey PROPERTY_KEYS[] = {
    {"MetadataRoot.instanceUID", metadataRoot::instanceUID},
    {"MetadataObject.generationUID", metadataObject::generationUID},
    {"Preface.lastModifiedDate", preface::lastModifiedDate},
    {"Preface.version", preface::version},
    {"Preface.objectModelVersion", preface::objectModelVersion},
    {"Preface.primaryPackage", preface::primaryPackage},
    {"Preface.identifications", preface::identifications},
    {"Preface.contentStorage", preface::contentStorage},
    {"Preface.operationalPattern", preface::operationalPattern},
    {"Preface.essenceContainers", preface::essenceContainers},
    {"Preface.dmSchemes", preface::dmSchemes},
    {"Identification.thisGenerationUID", identification::thisGenerationUID},
    {"Identification.companyName", identification::companyName},
    {"Identification.productName", identification::productName},
    {"Identification.productVersion", identification::productVersion},
    {"Identification.versionString", identification::versionString},
    {"Identification.productUID", identification::productUID},
    {"Identification.modificationDate", identification::modificationDate},
    {"Identification.toolkitVersion", identification::toolkitVersion},
    {"Identification.platform", identification::platform},
    {"ContentStorage.packages", contentStorage::packages},
    {"ContentStorage.essenceContainerData", contentStorage::essenceContainerData},
    {"EssenceContainerData.linkedPackageUID", essenceContainerData::linkedPackageUID},
    {"EssenceContainerData.indexSID", essenceContainerData::indexSID},
    {"EssenceContainerData.bodySID", essenceContainerData::bodySID},
    {"GenericPackage.packageUID", genericPackage::packageUID},
    {"GenericPackage.name", genericPackage::name},
    {"GenericPackage.packageCreationDate", genericPackage::packageCreationDate},
    {"GenericPackage.packageModifiedDate", genericPackage::packageModifiedDate},
    {"GenericPackage.tracks", genericPackage::tracks},
    {"SourcePackage.descriptor", sourcePackage::descriptor},
    {"Track.trackID", track::trackID},
    {"Track.trackNumber", track::trackNumber},
    {"Track.trackName", track::trackName},
    {"Track.segment", track::segment},
    {"TimelineTrack.editRate", timelineTrack::editRate},
    {"TimelineTrack.origin", timelineTrack::origin},
    {"EventTrack.editRate", eventTrack::editRate},
    {"EventTrack.origin", eventTrack::origin},
    {"Component.dataDefinition", component::dataDefinition},
    {"Component.duration", component::duration},
    {"Sequence.components", sequence::components},
    {"SourceReference.sourcePackageID", sourceReference::sourcePackageID},
    {"SourceReference.sourceTrackID", sourceReference::sourceTrackID},
    {"SourceClip.startPosition", sourceClip::startPosition},
    {"TimecodeComponent.startTimecode", timecodeComponent::startTimecode},
    {"TimecodeComponent.roundedTimecodeBase", timecodeComponent::roundedTimecodeBase},
    {"TimecodeComponent.dropFrame", timecodeComponent::dropFrame},
    {"Event.position", event::position},
    {"Event.comment", event::comment},
    {"CommentMarker.annotation", commentMarker::annotation},
    {"DMSegment.targetTrackIDs", dmSegment::targetTrackIDs},
    {"DMSegment.dmFramework", dmSegment::dmFramework},
    {"DMSourceClip.targetTrackIDs", dmSourceClip::targetTrackIDs},
    {"GenericDescriptor.locators", genericDescriptor::locators},
    {"GenericDescriptor.genericSubDescriptors", genericDescriptor::genericSubDescriptors},
    {"FileDescriptor.linkedTrackID", fileDescriptor::linkedTrackID},
    {"FileDescriptor.sampleRate", fileDescriptor::sampleRate},
    {"FileDescriptor.containerDuration", fileDescriptor::containerDuration},
    {"FileDescriptor.essenceContainer", fileDescriptor::essenceContainer},
    {"FileDescriptor.codec", fileDescriptor::codec},
    {"PictureDescriptor.signalStandard", pictureDescriptor::signalStandard},
    {"PictureDescriptor.frameLayout", pictureDescriptor::frameLayout},
    {"PictureDescriptor.storedWidth", pictureDescriptor::storedWidth},
    {"PictureDescriptor.storedHeight", pictureDescriptor::storedHeight},
    {"PictureDescriptor.storedF2Offset", pictureDescriptor::storedF2Offset},
    {"PictureDescriptor.sampledWidth", pictureDescriptor::sampledWidth},
    {"PictureDescriptor.sampledHeight", pictureDescriptor::sampledHeight},
    {"PictureDescriptor.sampledXOffset", pictureDescriptor::sampledXOffset},
    {"PictureDescriptor.sampledYOffset", pictureDescriptor::sampledYOffset},
    {"PictureDescriptor.displayHeight", pictureDescriptor::displayHeight},
    {"PictureDescriptor.displayWidth", pictureDescriptor::displayWidth},
    {"PictureDescriptor.displayXOffset", pictureDescriptor::displayXOffset},
    {"PictureDescriptor.displayYOffset", pictureDescriptor::displayYOffset},
    {"PictureDescriptor.displayF2Offset", pictureDescriptor::displayF2Offset},
    {"PictureDescriptor.aspectRatio", pictureDescriptor::aspectRatio},
    {"PictureDescriptor.activeFormatDescriptor", pictureDescriptor::activeFormatDescriptor},
    {"PictureDescriptor.videoLineMap", pictureDescriptor::videoLineMap},
    {"PictureDescriptor.alphaTransparency", pictureDescriptor::alphaTransparency},
    {"PictureDescriptor.captureGamma", pictureDescriptor::captureGamma},
    {"PictureDescriptor.imageAlignmentOffset", pictureDescriptor::imageAlignmentOffset},
    {"PictureDescriptor.imageStartOffset", pictureDescriptor::imageStartOffset},
    {"PictureDescriptor.imageEndOffset", pictureDescriptor::imageEndOffset},
    {"PictureDescriptor.fieldDominance", pictureDescriptor::fieldDominance},
    {"PictureDescriptor.pictureEssenceCoding", pictureDescriptor::pictureEssenceCoding},
    {"PictureDescriptor.codingEquations", pictureDescriptor::codingEquations},
    {"PictureDescriptor.colourPrimaries", pictureDescriptor::colourPrimaries},
    {"CDCIPictureDescriptor.componentDepth", cdciPictureDescriptor::componentDepth},
    {"CDCIPictureDescriptor.horizontalSubsampling", cdciPictureDescriptor::horizontalSubsampling},
    {"CDCIPictureDescriptor.verticalSubsampling", cdciPictureDescriptor::verticalSubsampling},
    {"CDCIPictureDescriptor.colourSiting", cdciPictureDescriptor::colourSiting},
    {"CDCIPictureDescriptor.reversedByteOrder", cdciPictureDescriptor::reversedByteOrder},
    {"CDCIPictureDescriptor.paddingBits", cdciPictureDescriptor::paddingBits},
    {"CDCIPictureDescriptor.alphaSamplingDepth", cdciPictureDescriptor::alphaSamplingDepth},
    {"CDCIPictureDescriptor.blackReferenceLevel", cdciPictureDescriptor::blackReferenceLevel},
    {"CDCIPictureDescriptor.whiteReferenceLevel", cdciPictureDescriptor::whiteReferenceLevel},
    {"CDCIPictureDescriptor.colourRange", cdciPictureDescriptor::colourRange},
    {"RGBAPictureDescriptor.componentMaxReferenceLevel", rgbaPictureDescriptor::componentMaxReferenceLevel},
    {"RGBAPictureDescriptor.componentMinReferenceLevel", rgbaPictureDescriptor::componentMinReferenceLevel},
    {"RGBAPictureDescriptor.alphaMaxReferenceLevel", rgbaPictureDescriptor::alphaMaxReferenceLevel},
    {"RGBAPictureDescriptor.alphaMinReferenceLevel", rgbaPictureDescriptor::alphaMinReferenceLevel},
    {"RGBAPictureDescriptor.scanningDirection", rgbaPictureDescriptor::scanningDirection},
    {"RGBAPictureDescriptor.pixelLayout", rgbaPictureDescriptor::pixelLayout},
    {"RGBAPictureDescriptor.palette", rgbaPictureDescriptor::palette},
    {"RGBAPictureDescriptor.paletteLayout", rgbaPictureDescriptor::paletteLayout},
    {"SoundDescriptor.audioSamplingRate", soundDescriptor::audioSamplingRate},
    {"SoundDescriptor.locked", soundDescriptor::locked},
    {"SoundDescriptor.audioReferenceLevel", soundDescriptor::audioReferenceLevel},
    {"SoundDescriptor.electroSpatialFormulation", soundDescriptor::electroSpatialFormulation},
    {"SoundDescriptor.channelCount", soundDescriptor::channelCount},
    {"SoundDescriptor.quantizationBits", soundDescriptor::quantizationBits},
    {"SoundDescriptor.dialNorm", soundDescriptor::dialNorm},
    {"SoundDescriptor.soundEssenceCompression", soundDescriptor::soundEssenceCompression},
    {"DataDescriptor.dataEssenceCoding", dataDescriptor::dataEssenceCoding},
    {"MultipleDescriptor.subDescriptors", multipleDescriptor::subDescriptors},
    {"NetworkLocator.urlString", networkLocator::urlString},
    {"TextLocator.locatorName", textLocator::locatorName},
};

}  // namespace mxfkeys
