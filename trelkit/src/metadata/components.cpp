/*
 * Translates structural metadata such as sequences, timecode and source clips to and from property
 * maps looked up by key. The factories form a chain that mirrors the classes: parseProperties
 * handles its own level and then calls its base, while codeProperties calls the base first and
 * then adds its own properties. One object travels up the chain, and each level casts it to its
 * own type. The constructors register the property keys for the primer. Child components are
 * recorded in the list of references during parsing, not followed there.
 */
#include "trelkit/metadata/components.h"

#include <cstring>

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

Component::~Component() = default;
Segment::~Segment() = default;

// Zeroed so that a reference coded before its package is set writes zero bytes.
SourceReference::SourceReference() { std::memset(m_SourcePackageID.bytes, 0, sizeof m_SourcePackageID.bytes); }
SourceReference::~SourceReference() = default;

boost::shared_ptr<Sequence> Sequence::create() { return boost::make_shared<Sequence>(); }
boost::shared_ptr<TimecodeComponent> TimecodeComponent::create() { return boost::make_shared<TimecodeComponent>(); }
boost::shared_ptr<SourceClip> SourceClip::create() { return boost::make_shared<SourceClip>(); }
boost::shared_ptr<DMSourceClip> DMSourceClip::create() { return boost::make_shared<DMSourceClip>(); }

// ---- Component and Segment -----------------------------------------------------------------------

ComponentFactory::ComponentFactory() {
    // Base constructors run first, so a derived factory registers these keys before its own. A
    // property added to the methods below needs an entry here too: MXF local sets store a 2-byte
    // tag, and the primer maps that tag to the full key.
    addToPrimer(keys::component::dataDefinition);
    addToPrimer(keys::component::duration);
}

const KLVKey& ComponentFactory::getSetKey() const { return keys::sets::Component; }

void ComponentFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                       dangling_refs_t& references) {
    auto component = castTo<Component>(object, "object is a Component");
    // The flag after the name is true for the properties that codeProperties writes in every case,
    // and false for those it writes only when set, such as the duration. The lambda captures
    // component by reference, so it is valid only until this method returns.
    parseValue<KLVKey>(properties, keys::component::dataDefinition.key, "Component.dataDefinition", true,
                       [&](const KLVKey& value) { component->setDataDefinition(value); });
    parseValue<long long>(properties, keys::component::duration.key, "Component.duration", false,
                          [&](const long long& value) { component->setDuration(value); });
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void ComponentFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                      MXFCodedChildren& children) {
    auto component = castTo<Component>(object, "object is a Component");
    MetadataObjectFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::component::dataDefinition.key, component->getDataDefinition());
    // A component without a duration gets no such property, rather than a special number.
    // getDuration() is called only after hasDuration() has confirmed one.
    if (component->hasDuration()) codeValue(properties, keys::component::duration.key, component->getDuration());
}

const KLVKey& SegmentFactory::getSetKey() const { return keys::sets::Segment; }

void SegmentFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                     dangling_refs_t& references) {
    // Segment adds no properties of its own. The cast is made for its type check alone, and the
    // result is dropped.
    castTo<Segment>(object, "object is a Segment");
    ComponentFactory::parseProperties(properties, object, references);
}

void SegmentFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                    MXFCodedChildren& children) {
    // As in parsing, only the type check matters here; ComponentFactory supplies the properties.
    castTo<Segment>(object, "object is a Segment");
    ComponentFactory::codeProperties(object, properties, children);
}

// ---- Sequence ------------------------------------------------------------------------------------

SequenceFactory::SequenceFactory() { addToPrimer(keys::sequence::components); }

const KLVKey& SequenceFactory::getSetKey() const { return keys::sets::Sequence; }

void SequenceFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                      dangling_refs_t& references) {
    auto sequence = castTo<Sequence>(object, "object is a Sequence");
    // The map identifies the components but does not contain them, and their objects may not exist
    // yet. The sequence and its insert method are therefore handed over with the references. Order
    // matters, because the components of a sequence follow one another in time.
    recordReferences(properties, keys::sequence::components.key, "Sequence.components", sequence,
                     &Sequence::insertComponentAt, references, true);
    SegmentFactory::parseProperties(properties, object, references);
}

// More than 4,095 components do not fit the set's 2-byte local lengths: the writer refuses the set.
void SequenceFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                     MXFCodedChildren& children) {
    auto sequence = castTo<Sequence>(object, "object is a Sequence");
    SegmentFactory::codeProperties(object, properties, children);
    // A reference takes 16 bytes and the batch header 8: 4,095 components give 65,520 + 8 = 65,528
    // bytes, within the limit of 65,535, while 4,096 give 65,544. The sequence must not change
    // during this call, since the lambda fetches components by index.
    codeStrongReferences(properties, keys::sequence::components.key, "Sequence.component",
                         sequence->getComponentCount(),
                         [&](unsigned long index) { return sequence->getComponentAt(index); }, children);
}

// ---- TimecodeComponent ---------------------------------------------------------------------------

TimecodeComponentFactory::TimecodeComponentFactory() {
    addToPrimer(keys::timecodeComponent::startTimecode);
    addToPrimer(keys::timecodeComponent::roundedTimecodeBase);
    addToPrimer(keys::timecodeComponent::dropFrame);
}

const KLVKey& TimecodeComponentFactory::getSetKey() const { return keys::sets::TimecodeComponent; }

void TimecodeComponentFactory::parseProperties(const MXFPropertyMap& properties,
                                               boost::shared_ptr<MetadataRoot> object, dangling_refs_t& references) {
    auto timecode = castTo<TimecodeComponent>(object, "object is a TimecodeComponent");
    // The start is a frame count, not packed digits: at base 25, a value of 90,000 means
    // 01:00:00:00.
    parseValue<long long>(properties, keys::timecodeComponent::startTimecode.key, "TimecodeComponent.startTimecode",
                          true, [&](const long long& value) { timecode->setStartTimecode(value); });
    // The base is a whole number even where the frame rate is not: 30000/1001 frames per second
    // goes with 30.
    parseValue<unsigned short>(properties, keys::timecodeComponent::roundedTimecodeBase.key,
                               "TimecodeComponent.roundedTimecodeBase", true,
                               [&](const unsigned short& value) { timecode->setRoundedTimecodeBase(value); });
    // Drop frame changes how a count is labelled, not the count itself: at base 30, frame 1,800
    // reads 00:01:00:00 without it and 00:01:00;02 with it.
    parseValue<bool>(properties, keys::timecodeComponent::dropFrame.key, "TimecodeComponent.dropFrame", true,
                     [&](const bool& value) { timecode->setDropFrame(value); });
    SegmentFactory::parseProperties(properties, object, references);
}

void TimecodeComponentFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                              MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto timecode = castTo<TimecodeComponent>(object, "object is a TimecodeComponent");
    SegmentFactory::codeProperties(object, properties, children);
    // These three are written without a test, matching the three reads above that are flagged
    // true. Leaving one out here would produce a set that lacks a property the parser asks for.
    codeValue(properties, keys::timecodeComponent::startTimecode.key, timecode->getStartTimecode());
    codeValue(properties, keys::timecodeComponent::roundedTimecodeBase.key, timecode->getRoundedTimecodeBase());
    codeValue(properties, keys::timecodeComponent::dropFrame.key, timecode->getDropFrame());
}

// ---- Source references ---------------------------------------------------------------------------

SourceReferenceFactory::SourceReferenceFactory() {
    // The clip factories further down rely on these entries too, as their property chain runs
    // through this level.
    addToPrimer(keys::sourceReference::sourcePackageID);
    addToPrimer(keys::sourceReference::sourceTrackID);
}

const KLVKey& SourceReferenceFactory::getSetKey() const { return keys::sets::SourceReference; }

void SourceReferenceFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                             dangling_refs_t& references) {
    // For a SourceClip this is reached from SourceClipFactory with the same object; the cast works
    // because the clip is also a SourceReference.
    auto reference = castTo<SourceReference>(object, "object is a SourceReference");
    // Package and track are kept as plain IDs and not added to references, unlike the components
    // of a Sequence. Nothing here looks the package up, and in MXF it may well be in another file.
    parseValue<UMID>(properties, keys::sourceReference::sourcePackageID.key, "SourceReference.sourcePackageID", true,
                     [&](const UMID& value) { reference->setSourcePackageID(value); });
    parseValue<unsigned int>(properties, keys::sourceReference::sourceTrackID.key, "SourceReference.sourceTrackID",
                             true, [&](const unsigned int& value) { reference->setSourceTrackID(value); });
    SegmentFactory::parseProperties(properties, object, references);
}

void SourceReferenceFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                            MXFCodedChildren& children) {
    auto reference = castTo<SourceReference>(object, "object is a SourceReference");
    SegmentFactory::codeProperties(object, properties, children);
    // Both IDs go out even if they were never set; the package ID is then the zeros from the
    // constructor.
    codeValue(properties, keys::sourceReference::sourcePackageID.key, reference->getSourcePackageID());
    codeValue(properties, keys::sourceReference::sourceTrackID.key, reference->getSourceTrackID());
}

SourceClipFactory::SourceClipFactory() { addToPrimer(keys::sourceClip::startPosition); }

const KLVKey& SourceClipFactory::getSetKey() const { return keys::sets::SourceClip; }

void SourceClipFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                        dangling_refs_t& references) {
    auto clip = castTo<SourceClip>(object, "object is a SourceClip");
    // First step of a longer chain: the start position is set here, then package and track, then
    // data definition and duration, before MetadataObjectFactory handles the rest.
    parseValue<long long>(properties, keys::sourceClip::startPosition.key, "SourceClip.startPosition", true,
                          [&](const long long& value) { clip->setStartPosition(value); });
    SourceReferenceFactory::parseProperties(properties, object, references);
}

void SourceClipFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                       MXFCodedChildren& children) {
    auto clip = castTo<SourceClip>(object, "object is a SourceClip");
    // After this call the map holds what the source reference, segment and component levels
    // contribute, and only the start position is still to be added.
    SourceReferenceFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::sourceClip::startPosition.key, clip->getStartPosition());
}

DMSourceClipFactory::DMSourceClipFactory() { addToPrimer(keys::dmSourceClip::targetTrackIDs); }

// The set is identified by its own key, although it carries the properties of a SourceClip as
// well.
const KLVKey& DMSourceClipFactory::getSetKey() const { return keys::sets::DMSourceClip; }

void DMSourceClipFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                          dangling_refs_t& references) {
    auto clip = castTo<DMSourceClip>(object, "object is a DMSourceClip");
    // The flag is false because the list is optional, in line with the hasTargetTrackIDs() test
    // when coding.
    parseValue<std::vector<unsigned int>>(properties, keys::dmSourceClip::targetTrackIDs.key,
                                          "DMSourceClip.targetTrackIDs", false,
                                          [&](const std::vector<unsigned int>& value) { clip->setTargetTrackIDs(value); });
    SourceClipFactory::parseProperties(properties, object, references);
}

void DMSourceClipFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                         MXFCodedChildren& children) {
    auto clip = castTo<DMSourceClip>(object, "object is a DMSourceClip");
    SourceClipFactory::codeProperties(object, properties, children);
    // Without a list the property is left out altogether, and getTargetTrackIDs() is not called.
    if (clip->hasTargetTrackIDs()) {
        codeValue(properties, keys::dmSourceClip::targetTrackIDs.key, clip->getTargetTrackIDs());
    }
}
