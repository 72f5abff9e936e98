// The segments of event and descriptive-metadata tracks: an event (a position and a comment), a
// comment marker (adds an owned annotation), a descriptive-metadata segment (adds the IDs of the
// tracks it describes and an owned framework), and the two abstract bases descriptive-metadata
// sets build on. The marker's and segment's references may be absent, present, or present and
// empty; each state codes differently.
#pragma once

#include <string>
#include <vector>

#include "trelkit/metadata/components.h"
#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"

// Represents what event tracks carry, with the factories that turn such sets into objects and
// back. Event, CommentMarker and DMSegment form one chain of inheritance, so a DMSegment also
// carries the position, comment and annotation of its bases, and the factories mirror that chain
// step by step. A factory names the class it serves through getType(); those for concrete classes
// build the object through create(). Owned references sit in holders that are told the owning
// object whenever a reference is set or removed.
class Event : public Segment {
public:
    Event() = default;
    ~Event() override;

    TRELKIT_OPTIONAL_VALUE(long long, Position, m_Position, "Event.position")
    TRELKIT_OPTIONAL_VALUE(std::wstring, Comment, m_Comment, "Event.comment")

private:
    OptionalValue<long long> m_Position;
    OptionalValue<std::wstring> m_Comment;
};

class CommentMarker : public Event {
public:
    static boost::shared_ptr<CommentMarker> create();

    // The holder receives *this along with the target because a strong reference ties the target
    // to its one owner.
    void setAnnotation(boost::shared_ptr<SourceReference> annotation) { m_Annotation.set(*this, annotation); }
    // The text names the property for the holder; it matches the row in mxfkeys::PROPERTY_KEYS, so
    // keep the two alike.
    boost::shared_ptr<SourceReference> getAnnotation() { return m_Annotation.get("CommentMarker.annotation"); }
    boost::shared_ptr<SourceReference const> getAnnotation() const {
        return m_Annotation.get("CommentMarker.annotation");
    }
    bool hasAnnotation() const { return m_Annotation.has(); }
    void removeAnnotation() { m_Annotation.remove(*this); }

private:
    OptionalStrongReference<SourceReference> m_Annotation;
};

// Common base through which a DMSegment can hold a framework without knowing its concrete class.
class DescriptiveMetadataFramework : public MetadataObject {
public:
    DescriptiveMetadataFramework() = default;
    ~DescriptiveMetadataFramework() override;
};

class DescriptiveMetadataObject : public MetadataObject {
public:
    DescriptiveMetadataObject() = default;
    ~DescriptiveMetadataObject() override;
};

class DMSegment : public CommentMarker {
public:
    static boost::shared_ptr<DMSegment> create();

    TRELKIT_OPTIONAL_VALUE(std::vector<unsigned int>, TargetTrackIDs, m_TargetTrackIDs, "DMSegment.targetTrackIDs")

    void setDMFramework(boost::shared_ptr<DescriptiveMetadataFramework> framework) {
        m_DMFramework.set(*this, framework);
    }
    boost::shared_ptr<DescriptiveMetadataFramework> getDMFramework() {
        return m_DMFramework.get("DMSegment.dmFramework");
    }
    boost::shared_ptr<DescriptiveMetadataFramework const> getDMFramework() const {
        return m_DMFramework.get("DMSegment.dmFramework");
    }
    bool hasDMFramework() const { return m_DMFramework.has(); }
    void removeDMFramework() { m_DMFramework.remove(*this); }

private:
    OptionalValue<std::vector<unsigned int>> m_TargetTrackIDs;
    OptionalStrongReference<DescriptiveMetadataFramework> m_DMFramework;
};

// Has no create() of its own; the derived factories of concrete classes supply it.
class EventFactory : public SegmentFactory {
public:
    EventFactory();
    const std::type_info& getType() const override { return typeid(Event); }
    TRELKIT_SET_FACTORY_STEPS
};

class CommentMarkerFactory : public EventFactory {
public:
    CommentMarkerFactory();
    boost::shared_ptr<MetadataRoot> create() override { return CommentMarker::create(); }
    const std::type_info& getType() const override { return typeid(CommentMarker); }
    TRELKIT_SET_FACTORY_STEPS
};

class DMSegmentFactory : public CommentMarkerFactory {
public:
    DMSegmentFactory();
    // Without this override the inherited create() would build a plain CommentMarker for a
    // DMSegment set.
    boost::shared_ptr<MetadataRoot> create() override { return DMSegment::create(); }
    const std::type_info& getType() const override { return typeid(DMSegment); }
    TRELKIT_SET_FACTORY_STEPS
};

// Leaves create() out, so the factory of a concrete framework has to derive from this one and add
// it.
class DescriptiveMetadataFrameworkFactory : public MetadataObjectFactory {
public:
    const std::type_info& getType() const override { return typeid(DescriptiveMetadataFramework); }
    TRELKIT_SET_FACTORY_STEPS
};

class DescriptiveMetadataObjectFactory : public MetadataObjectFactory {
public:
    const std::type_info& getType() const override { return typeid(DescriptiveMetadataObject); }
    TRELKIT_SET_FACTORY_STEPS
};
