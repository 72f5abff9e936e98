/*
 * Converts timeline, event and static tracks between metadata objects and property maps.
 * TrackFactory handles what they share: an ID, an optional number and name, and one owned segment.
 * The derived factories check the concrete type, add their edit rate and origin where they have
 * them, and pass the rest to TrackFactory, which passes on to MetadataObjectFactory. When parsing,
 * own properties are read before the base is called; when coding, the base goes first.
 */
#include "trelkit/metadata/tracks.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

Track::~Track() = default;

// A track takes ownership of its segment through shared_from_this(), hence creation straight into
// a shared_ptr.
boost::shared_ptr<TimelineTrack> TimelineTrack::create() { return boost::make_shared<TimelineTrack>(); }
boost::shared_ptr<EventTrack> EventTrack::create() { return boost::make_shared<EventTrack>(); }
boost::shared_ptr<StaticTrack> StaticTrack::create() { return boost::make_shared<StaticTrack>(); }

// ---- Track ---------------------------------------------------------------------------------------

TrackFactory::TrackFactory() {
    // Because this runs as the base constructor, the timeline and event factories need to add just
    // their own keys, and StaticTrackFactory none.
    addToPrimer(keys::track::trackID);
    addToPrimer(keys::track::trackNumber);
    addToPrimer(keys::track::trackName);
    addToPrimer(keys::track::segment);
}

const KLVKey& TrackFactory::getSetKey() const { return keys::sets::Track; }

void TrackFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                   dangling_refs_t& references) {
    // Accepts whatever derives from Track; telling the kinds of track apart is left to the derived
    // factories.
    auto track = castTo<Track>(object, "object is a Track");
    parseValue<unsigned>(properties, keys::track::trackID.key, "Track.trackID", true,
                         [&](const unsigned& value) { track->setTrackID(value); });
    // The number and the name are optional, while the ID is required. A track without them parses
    // normally, and codeProperties then leaves them out again.
    parseValue<unsigned>(properties, keys::track::trackNumber.key, "Track.trackNumber", false,
                         [&](const unsigned& value) { track->setTrackNumber(value); });
    parseValue<std::wstring>(properties, keys::track::trackName.key, "Track.trackName", false,
                             [&](const std::wstring& value) { track->setTrackName(value); });
    // Required and owned, as the two true flags say. Only the reference is noted now; setSegment
    // is to be called when the segment object is available.
    recordReference(properties, keys::track::segment.key, "Track.segment", track, &Track::setSegment, true,
                    references, true);
    MetadataObjectFactory::parseProperties(properties, object, references);
}

// The segment is the last child, after whatever dark properties own.
void TrackFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                  MXFCodedChildren& children) {
    auto track = castTo<Track>(object, "object is a Track");
    MetadataObjectFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::track::trackID.key, track->getTrackID());
    // The has method decides and not the value, so a number that was set explicitly to 0 is not
    // filtered out here by being 0.
    if (track->hasTrackNumber()) codeValue(properties, keys::track::trackNumber.key, track->getTrackNumber());
    if (track->hasTrackName()) codeValue(properties, keys::track::trackName.key, track->getTrackName());
    // No guard: a track must have a segment, and a null one fails with the message "Track.segment
    // is present".
    codeStrongReference(properties, keys::track::segment.key, "Track.segment", track->getSegment(), children);
}

// ---- TimelineTrack -------------------------------------------------------------------------------

TimelineTrackFactory::TimelineTrackFactory() {
    // The timeline and event factories take these two keys from separate scopes, so the entries
    // here do not cover event tracks.
    addToPrimer(keys::timelineTrack::editRate);
    addToPrimer(keys::timelineTrack::origin);
}

const KLVKey& TimelineTrackFactory::getSetKey() const { return keys::sets::TimelineTrack; }

void TimelineTrackFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                           dangling_refs_t& references) {
    // The check sits ahead of the base call because an EventTrack or StaticTrack would pass the
    // cast to Track there.
    auto track = castTo<TimelineTrack>(object, "object is a TimelineTrack");
    parseValue<MXFRational>(properties, keys::timelineTrack::editRate.key, "TimelineTrack.editRate", true,
                            [&](const MXFRational& value) { track->setEditRate(value); });
    // The origin is required here and read as a signed long long, so a negative value can be
    // represented. For event tracks the same property is optional.
    parseValue<long long>(properties, keys::timelineTrack::origin.key, "TimelineTrack.origin", true,
                          [&](const long long& value) { track->setOrigin(value); });
    TrackFactory::parseProperties(properties, object, references);
}

// The origin is always coded, also when it is 0.
void TimelineTrackFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                          MXFCodedChildren& children) {
    auto track = castTo<TimelineTrack>(object, "object is a TimelineTrack");
    // Codes the ID, number, name and segment. The steps after it write plain values, so the
    // segment remains the last child.
    TrackFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::timelineTrack::editRate.key, track->getEditRate());
    codeValue(properties, keys::timelineTrack::origin.key, track->getOrigin());
}

// ---- EventTrack ----------------------------------------------------------------------------------

EventTrackFactory::EventTrackFactory() {
    // Registration does not depend on use: the origin is listed even though a given event track
    // may lack it.
    addToPrimer(keys::eventTrack::editRate);
    addToPrimer(keys::eventTrack::origin);
}

const KLVKey& EventTrackFactory::getSetKey() const { return keys::sets::EventTrack; }

void EventTrackFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                        dangling_refs_t& references) {
    auto track = castTo<EventTrack>(object, "object is a EventTrack");
    parseValue<MXFRational>(properties, keys::eventTrack::editRate.key, "EventTrack.editRate", true,
                            [&](const MXFRational& value) { track->setEditRate(value); });
    // The false flag is the difference from a timeline track: an event track without an origin is
    // accepted.
    parseValue<long long>(properties, keys::eventTrack::origin.key, "EventTrack.origin", false,
                          [&](const long long& value) { track->setOrigin(value); });
    TrackFactory::parseProperties(properties, object, references);
}

void EventTrackFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                       MXFCodedChildren& children) {
    auto track = castTo<EventTrack>(object, "object is a EventTrack");
    TrackFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::eventTrack::editRate.key, track->getEditRate());
    // Kept out of the map when absent, so that an event track read without an origin is not
    // written back with one. Do not copy the unconditional form used for timeline tracks.
    if (track->hasOrigin()) codeValue(properties, keys::eventTrack::origin.key, track->getOrigin());
}

// ---- StaticTrack ---------------------------------------------------------------------------------

const KLVKey& StaticTrackFactory::getSetKey() const { return keys::sets::StaticTrack; }

void StaticTrackFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                         dangling_refs_t& references) {
    // The result is dropped because a static track has no properties of its own to set. The call
    // still matters, as it stops a timeline or event track from being treated as a static one.
    castTo<StaticTrack>(object, "object is a StaticTrack");
    TrackFactory::parseProperties(properties, object, references);
}

void StaticTrackFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                        MXFCodedChildren& children) {
    // The same check before coding; without it a TimelineTrack would be coded through this factory
    // and lose its edit rate and origin.
    castTo<StaticTrack>(object, "object is a StaticTrack");
    TrackFactory::codeProperties(object, properties, children);
}
