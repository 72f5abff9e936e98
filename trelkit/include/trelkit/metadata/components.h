// The timeline's structural components: the abstract component and segment, the sequence (an
// ordered list of owned components), the timecode component, and the source references that point
// into another package by its UMID and a track ID (source clip, descriptive-metadata source clip).
// A source reference is a value: nothing checks that the package or track it names exists.
#pragma once

#include <vector>

#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/metadata/values.h"

// Builds a timeline out of typed components that share a data definition and an optional duration.
// A sequence owns an ordered list of components through base pointers, so clips, timecode and
// further sequences can sit side by side in it. Source references add a package UMID and a track
// ID, source clips a start position, and the descriptive-metadata variant an optional list of
// target tracks. The factories below mirror this hierarchy: base constructors run first, getType()
// names the class of its level, and the concrete factories also make the object.
class Component : public MetadataObject {
public:
    Component() = default;
    ~Component() override;

    void setDataDefinition(const KLVKey& key) { m_DataDefinition = key; }
    const KLVKey& getDataDefinition() const { return m_DataDefinition; }

    void setDuration(const long long& duration) { m_Duration.set(duration); }
    // The reference comes from the optional's own storage, so copy the value if it must outlast a
    // later set or removal. Absent is not the same as a stored 0: test hasDuration() first.
    const long long& getDuration() const { return m_Duration.get("Component.duration"); }
    bool hasDuration() const { return m_Duration.has(); }
    void removeDuration() { m_Duration.remove(); }

private:
    KLVKey m_DataDefinition;
    OptionalValue<long long> m_Duration;
};

class Segment : public Component {
public:
    Segment() = default;
    ~Segment() override;
};

class Sequence : public Segment {
public:
    static boost::shared_ptr<Sequence> create();

    // Calls that change the list hand the array this sequence as the owner, while reads need just
    // the index.
    void insertComponentAt(unsigned long index, boost::shared_ptr<Component> component) {
        m_Components.insertAt(*this, index, component);
    }
    void removeComponentAt(unsigned long index) { m_Components.removeAt(*this, index); }
    void addComponent(boost::shared_ptr<Component> component) { m_Components.add(*this, component); }
    boost::shared_ptr<Component> getComponentAt(unsigned long index) { return m_Components.getAt(index); }
    // On a const sequence the component comes back as a pointer to const, so read-only access
    // reaches down to the children.
    boost::shared_ptr<Component const> getComponentAt(unsigned long index) const { return m_Components.getAt(index); }
    unsigned long getComponentCount() const { return m_Components.getCount(); }

private:
    // Not the optional kind of array: there is no absent state to test for, and an empty sequence
    // is simply one with a count of 0.
    StrongReferenceArray<Component> m_Components;
};

class TimecodeComponent : public Segment {
public:
    static boost::shared_ptr<TimecodeComponent> create();

    // A frame count, not packed digits: at 25 frames per second 01:00:00:00 is 25 * 3600 = 90000.
    void setStartTimecode(const long long& frames) { m_StartTimecode = frames; }
    const long long& getStartTimecode() const { return m_StartTimecode; }
    void setRoundedTimecodeBase(const unsigned short& base) { m_RoundedTimecodeBase = base; }
    const unsigned short& getRoundedTimecodeBase() const { return m_RoundedTimecodeBase; }
    void setDropFrame(const bool& dropFrame) { m_DropFrame = dropFrame; }
    const bool& getDropFrame() const { return m_DropFrame; }

private:
    long long m_StartTimecode = 0;
    // Whole frames per second, so 30 for a 29.97 rate. It is 0 until set; check it before
    // dividing.
    unsigned short m_RoundedTimecodeBase = 0;
    // Independent of the base: setting one does not touch the other.
    bool m_DropFrame = false;
};

class SourceReference : public Segment {
public:
    SourceReference();  // the all-zero basic UMID: no new one is made
    ~SourceReference() override;

    void setSourcePackageID(const UMID& umid) { m_SourcePackageID = umid; }
    const UMID& getSourcePackageID() const { return m_SourcePackageID; }
    void setSourceTrackID(const unsigned int& trackID) { m_SourceTrackID = trackID; }
    const unsigned int& getSourceTrackID() const { return m_SourceTrackID; }

private:
    // A track ID has meaning only inside the package named here, so change both when the reference
    // moves to another package.
    UMID m_SourcePackageID;
    unsigned int m_SourceTrackID = 0;
};

// Also the base of DMSourceClip, so a dynamic_cast to SourceClip accepts both; test for the
// derived class first where they differ.
class SourceClip : public SourceReference {
public:
    static boost::shared_ptr<SourceClip> create();

    void setStartPosition(const long long& position) { m_StartPosition = position; }
    const long long& getStartPosition() const { return m_StartPosition; }

private:
    long long m_StartPosition = 0;
};

// Absent and present-but-empty track IDs are different states and code differently.
class DMSourceClip : public SourceClip {
public:
    static boost::shared_ptr<DMSourceClip> create();

    void setTargetTrackIDs(const std::vector<unsigned int>& trackIDs) { m_TargetTrackIDs.set(trackIDs); }
    // Do not hold this reference across a set or removal of the list, which may replace or end the
    // vector it names.
    const std::vector<unsigned int>& getTargetTrackIDs() const {
        return m_TargetTrackIDs.get("DMSourceClip.targetTrackIDs");
    }
    bool hasTargetTrackIDs() const { return m_TargetTrackIDs.has(); }
    // Differs from setting an empty vector: after this call hasTargetTrackIDs() is false, after
    // setting an empty list it is true.
    void removeTargetTrackIDs() { m_TargetTrackIDs.remove(); }

private:
    OptionalValue<std::vector<unsigned int>> m_TargetTrackIDs;
};

class ComponentFactory : public MetadataObjectFactory {
public:
    ComponentFactory();
    // typeid is given a class name, not an object, so this works although Component has no
    // create().
    const std::type_info& getType() const override { return typeid(Component); }
    TRELKIT_SET_FACTORY_STEPS
};

// Declares no constructor, so what ComponentFactory's constructor sets up is passed on unchanged
// to the factories below.
class SegmentFactory : public ComponentFactory {
public:
    const std::type_info& getType() const override { return typeid(Segment); }
    TRELKIT_SET_FACTORY_STEPS
};

class SequenceFactory : public SegmentFactory {
public:
    SequenceFactory();
    // The result is converted to the root pointer type: shared_ptr returns cannot be covariant, so
    // the override must keep the base signature.
    boost::shared_ptr<MetadataRoot> create() override { return Sequence::create(); }
    const std::type_info& getType() const override { return typeid(Sequence); }
    TRELKIT_SET_FACTORY_STEPS
};

class TimecodeComponentFactory : public SegmentFactory {
public:
    TimecodeComponentFactory();
    boost::shared_ptr<MetadataRoot> create() override { return TimecodeComponent::create(); }
    const std::type_info& getType() const override { return typeid(TimecodeComponent); }
    TRELKIT_SET_FACTORY_STEPS
};

// An intermediate level without create(), as SourceReference has none; the clip factories below
// make the objects.
class SourceReferenceFactory : public SegmentFactory {
public:
    SourceReferenceFactory();
    const std::type_info& getType() const override { return typeid(SourceReference); }
    TRELKIT_SET_FACTORY_STEPS
};

class SourceClipFactory : public SourceReferenceFactory {
public:
    SourceClipFactory();
    boost::shared_ptr<MetadataRoot> create() override { return SourceClip::create(); }
    const std::type_info& getType() const override { return typeid(SourceClip); }
    TRELKIT_SET_FACTORY_STEPS
};

class DMSourceClipFactory : public SourceClipFactory {
public:
    // Runs after the component, source reference and source clip constructors, so what those set
    // up is already in place.
    DMSourceClipFactory();
    boost::shared_ptr<MetadataRoot> create() override { return DMSourceClip::create(); }
    // Needed along with create(): without the two overrides this factory would report and build a
    // plain SourceClip.
    const std::type_info& getType() const override { return typeid(DMSourceClip); }
    TRELKIT_SET_FACTORY_STEPS
};
