/*
 * Moves events, comment markers, descriptive metadata segments and two descriptive metadata base
 * types between property maps and objects. A level handles its own properties and hands the same
 * object, map and reference or child list to its base factory, so a DMSegment passes through the
 * DMSegment, CommentMarker, Event and Segment levels. Parsing handles the own level before the
 * base, while coding runs the base first. References found in parsing are recorded to be connected
 * once their targets exist; in coding, their targets go into the child list and become sets of
 * their own.
 */
#include "trelkit/metadata/events.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

// Defaulted out of line, so the bodies of these destructors are emitted in this one translation
// unit.
Event::~Event() = default;
DescriptiveMetadataFramework::~DescriptiveMetadataFramework() = default;
DescriptiveMetadataObject::~DescriptiveMetadataObject() = default;

boost::shared_ptr<CommentMarker> CommentMarker::create() { return boost::make_shared<CommentMarker>(); }
boost::shared_ptr<DMSegment> DMSegment::create() { return boost::make_shared<DMSegment>(); }

// ---- Event ---------------------------------------------------------------------------------------

EventFactory::EventFactory() {
    // A key that is parsed below must also be in the primer. MetadataRootFactory::parseProperties
    // keeps a property with an unlisted key as dark, and the model coder takes fixed tags from
    // this same table.
    addToPrimer(keys::event::position);
    addToPrimer(keys::event::comment);
}

// CommentMarkerFactory and DMSegmentFactory override this, so their sets are matched and written
// under their own keys although their properties also pass through this class.
const KLVKey& EventFactory::getSetKey() const { return keys::sets::Event; }

void EventFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                   dangling_refs_t& references) {
    auto event = castTo<Event>(object, "object is a Event");
    // Position and comment are optional, which is why codeProperties asks hasPosition and
    // hasComment before it writes them.
    parseValue<long long>(properties, keys::event::position.key, "Event.position", false,
                          [&](const long long& value) { event->setPosition(value); });
    parseValue<std::wstring>(properties, keys::event::comment.key, "Event.comment", false,
                             [&](const std::wstring& value) { event->setComment(value); });
    SegmentFactory::parseProperties(properties, object, references);
}

void EventFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                  MXFCodedChildren& children) {
    auto event = castTo<Event>(object, "object is a Event");
    SegmentFactory::codeProperties(object, properties, children);
    // An event read without a position is written without one; no default value is made up for it.
    if (event->hasPosition()) codeValue(properties, keys::event::position.key, event->getPosition());
    if (event->hasComment()) codeValue(properties, keys::event::comment.key, event->getComment());
}

// ---- CommentMarker -------------------------------------------------------------------------------

CommentMarkerFactory::CommentMarkerFactory() { addToPrimer(keys::commentMarker::annotation); }

// The inherited canParse compares against this key, so this factory does not claim DMSegment sets,
// even though DMSegmentFactory builds on it.
const KLVKey& CommentMarkerFactory::getSetKey() const { return keys::sets::CommentMarker; }

void CommentMarkerFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                           dangling_refs_t& references) {
    auto marker = castTo<CommentMarker>(object, "object is a CommentMarker");
    // The property holds only the UID of the annotation, whose set may not have been read yet. The
    // setter is therefore stored with the reference and called when the target turns up.
    recordReference(properties, keys::commentMarker::annotation.key, "CommentMarker.annotation", marker,
                    &CommentMarker::setAnnotation, true, references, false);
    EventFactory::parseProperties(properties, object, references);
}

void CommentMarkerFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                          MXFCodedChildren& children) {
    auto marker = castTo<CommentMarker>(object, "object is a CommentMarker");
    EventFactory::codeProperties(object, properties, children);
    // Without an annotation the marker adds neither a property nor a child at this level. With
    // one, the target must also reach the children, or its UID would be written without the set it
    // names.
    if (marker->hasAnnotation()) {
        codeStrongReference(properties, keys::commentMarker::annotation.key, "CommentMarker.annotation",
                            marker->getAnnotation(), children);
    }
}

// ---- DMSegment -----------------------------------------------------------------------------------

DMSegmentFactory::DMSegmentFactory() {
    // The base constructors have already run, so the primer of a DMSegment ends up holding the
    // event and comment marker keys as well as these two.
    addToPrimer(keys::dmSegment::targetTrackIDs);
    addToPrimer(keys::dmSegment::dmFramework);
}

const KLVKey& DMSegmentFactory::getSetKey() const { return keys::sets::DMSegment; }

void DMSegmentFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                       dangling_refs_t& references) {
    auto segment = castTo<DMSegment>(object, "object is a DMSegment");
    parseValue<std::vector<unsigned int>>(properties, keys::dmSegment::targetTrackIDs.key, "DMSegment.targetTrackIDs",
                                          false,
                                          [&](const std::vector<unsigned int>& value) { segment->setTargetTrackIDs(value); });
    // The framework's entry joins the same list as the annotation's, which the base call below
    // adds, so one segment can wait for two targets at once.
    recordReference(properties, keys::dmSegment::dmFramework.key, "DMSegment.dmFramework", segment,
                    &DMSegment::setDMFramework, true, references, false);
    CommentMarkerFactory::parseProperties(properties, object, references);
}

// The annotation's target becomes a child before the framework.
void DMSegmentFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                      MXFCodedChildren& children) {
    auto segment = castTo<DMSegment>(object, "object is a DMSegment");
    // Calling the base first fixes the order of the children, and the model coder writes them in
    // that order, each followed by its own descendants. A segment with annotation A and framework
    // F gives segment, A, whatever A owns, then F.
    CommentMarkerFactory::codeProperties(object, properties, children);
    if (segment->hasTargetTrackIDs()) {
        codeValue(properties, keys::dmSegment::targetTrackIDs.key, segment->getTargetTrackIDs());
    }
    // Target tracks and framework are tested separately, so a segment may carry either one without
    // the other.
    if (segment->hasDMFramework()) {
        codeStrongReference(properties, keys::dmSegment::dmFramework.key, "DMSegment.dmFramework",
                            segment->getDMFramework(), children);
    }
}

// ---- Descriptive-metadata bases ------------------------------------------------------------------

const KLVKey& DescriptiveMetadataFrameworkFactory::getSetKey() const {
    return keys::sets::DescriptiveMetadataFramework;
}

void DescriptiveMetadataFrameworkFactory::parseProperties(const MXFPropertyMap& properties,
                                                          boost::shared_ptr<MetadataRoot> object,
                                                          dangling_refs_t& references) {
    // The result is dropped because this level has no properties to set; the cast serves as a
    // check that the object has the expected type before the base works on it.
    castTo<DescriptiveMetadataFramework>(object, "object is a DescriptiveMetadataFramework");
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void DescriptiveMetadataFrameworkFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                         MXFPropertyMap& properties, MXFCodedChildren& children) {
    castTo<DescriptiveMetadataFramework>(object, "object is a DescriptiveMetadataFramework");
    MetadataObjectFactory::codeProperties(object, properties, children);
}

// A concrete descriptive object needs a factory with its own key, since one factory answers for a
// single set key and a single type.
const KLVKey& DescriptiveMetadataObjectFactory::getSetKey() const { return keys::sets::DescriptiveMetadataObject; }

void DescriptiveMetadataObjectFactory::parseProperties(const MXFPropertyMap& properties,
                                                       boost::shared_ptr<MetadataRoot> object,
                                                       dangling_refs_t& references) {
    // Properties that no derived factory has put in the primer are not lost here: the root level
    // stores them on the object as dark properties.
    castTo<DescriptiveMetadataObject>(object, "object is a DescriptiveMetadataObject");
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void DescriptiveMetadataObjectFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                      MXFPropertyMap& properties, MXFCodedChildren& children) {
    castTo<DescriptiveMetadataObject>(object, "object is a DescriptiveMetadataObject");
    MetadataObjectFactory::codeProperties(object, properties, children);
}
