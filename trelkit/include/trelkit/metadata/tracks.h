// The tracks of a package: the abstract track (ID, number, name and one owned segment) and its
// timeline, event and static kinds. Readers tell timeline tracks apart by run-time type. Nothing
// here checks that the track IDs of one package differ.
#pragma once

#include <string>

#include "trelkit/metadata/components.h"
#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/metadata/values.h"

// Models a package's tracks and pairs each class with a factory that reports its run-time type.
// The common values and the segment live in the base; the timeline and event kinds add an edit
// rate and an origin, while the static kind adds no fields. The factories mirror this hierarchy,
// so constructing a concrete factory first runs the base track factory's constructor. Each
// concrete factory then makes its object through the matching static create().
class Track : public MetadataObject {
public:
    Track() = default;
    ~Track() override;

    TRELKIT_REQUIRED_VALUE(unsigned, TrackID, m_TrackID)
    TRELKIT_OPTIONAL_VALUE(unsigned, TrackNumber, m_TrackNumber, "Track.trackNumber")
    TRELKIT_OPTIONAL_VALUE(std::wstring, TrackName, m_TrackName, "Track.trackName")

    void setSegment(boost::shared_ptr<Segment> segment) { m_Segment.set(*this, segment); }
    boost::shared_ptr<Segment> getSegment() { return m_Segment.get(); }
    // A const track yields a pointer to a const segment, so read-only access to the track extends
    // to what it owns.
    boost::shared_ptr<Segment const> getSegment() const { return m_Segment.get(); }

private:
    // A plain number has no unset state: 0 may be the default or a stored 0.
    unsigned m_TrackID = 0;
    OptionalValue<unsigned> m_TrackNumber;
    OptionalValue<std::wstring> m_TrackName;
    StrongReference<Segment> m_Segment;
};

class TimelineTrack : public Track {
public:
    static boost::shared_ptr<TimelineTrack> create();

    TRELKIT_REQUIRED_VALUE(MXFRational, EditRate, m_EditRate)
    TRELKIT_REQUIRED_VALUE(long long, Origin, m_Origin)

private:
    MXFRational m_EditRate;  // 0/0
    // Starts at 0 with no way to mark it absent, unlike the event track's optional origin.
    long long m_Origin = 0;
};

class EventTrack : public Track {
public:
    static boost::shared_ptr<EventTrack> create();

    TRELKIT_REQUIRED_VALUE(MXFRational, EditRate, m_EditRate)
    TRELKIT_OPTIONAL_VALUE(long long, Origin, m_Origin, "EventTrack.origin")

private:
    MXFRational m_EditRate;  // 0/0
    OptionalValue<long long> m_Origin;
};

class StaticTrack : public Track {
public:
    static boost::shared_ptr<StaticTrack> create();
};

class TrackFactory : public MetadataObjectFactory {
public:
    TrackFactory();
    // Names the base class; create() is overridden only in the concrete factories below.
    const std::type_info& getType() const override { return typeid(Track); }
    TRELKIT_SET_FACTORY_STEPS
};

class TimelineTrackFactory : public TrackFactory {
public:
    TimelineTrackFactory();
    // The returned pointer converts to the root type and shares ownership. Keep the class here the
    // same as in getType().
    boost::shared_ptr<MetadataRoot> create() override { return TimelineTrack::create(); }
    const std::type_info& getType() const override { return typeid(TimelineTrack); }
    TRELKIT_SET_FACTORY_STEPS
};

class EventTrackFactory : public TrackFactory {
public:
    EventTrackFactory();
    boost::shared_ptr<MetadataRoot> create() override { return EventTrack::create(); }
    const std::type_info& getType() const override { return typeid(EventTrack); }
    TRELKIT_SET_FACTORY_STEPS
};

class StaticTrackFactory : public TrackFactory {
public:
    // No constructor is declared, so only the inherited set-up runs.
    boost::shared_ptr<MetadataRoot> create() override { return StaticTrack::create(); }
    const std::type_info& getType() const override { return typeid(StaticTrack); }
    TRELKIT_SET_FACTORY_STEPS
};
