// How a structural set holds each kind of property, with the checks its accessors make, and the
// coding steps its factory takes for each kind. A set class keeps one holder per property and
// forwards its accessors to it, passing its own name in messages ("Preface.objectModelVersion");
// strong references also pass the set itself, whose ownership checks run before anything changes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "trelkit/metadata/factory.h"

namespace metadata_properties {

// "<name> is present" unless `present`.
inline void checkPresent(bool present, const char* name) {
    if (!present) util::assertion_check(false, (std::string(name) + " is present").c_str());
}

inline void checkIndex(bool valid) { util::assertion_check(valid, "valid index"); }

}  // namespace metadata_properties

// A value that counts only while present; removing it releases what it holds.
template <typename T>
class OptionalValue {
public:
    void set(const T& value) { m_Value = value; }
    const T& get(const char* name) const {
        metadata_properties::checkPresent(m_Value.has_value(), name);
        return *m_Value;
    }
    bool has() const { return m_Value.has_value(); }
    void remove() { m_Value.reset(); }

private:
    std::optional<T> m_Value;
};

// Owns its target (an empty pointer: none).
template <typename Target>
class StrongReference {
public:
    void set(MetadataRoot& owner, boost::shared_ptr<Target> target) {
        owner.swapOwnership(m_Target, target);
        m_Target = target;
    }
    boost::shared_ptr<Target> get() const { return m_Target; }

private:
    boost::shared_ptr<Target> m_Target;
};

// An owned target that may also be absent: present-but-empty (set to an empty pointer) stays
// distinct from absent and codes differently.
template <typename Target>
class OptionalStrongReference {
public:
    void set(MetadataRoot& owner, boost::shared_ptr<Target> target) {
        owner.swapOwnership(m_Present ? m_Target : boost::shared_ptr<Target>(), target);
        m_Target = target;
        m_Present = true;
    }
    boost::shared_ptr<Target> get(const char* name) const {
        metadata_properties::checkPresent(m_Present, name);
        return m_Target;
    }
    bool has() const { return m_Present; }
    void remove(MetadataRoot& owner) {
        if (!m_Present) return;
        if (m_Target) owner.releaseOwnership(m_Target);
        m_Target.reset();
        m_Present = false;
    }

private:
    boost::shared_ptr<Target> m_Target;
    bool m_Present = false;
};

// Neither owns nor keeps its target alive; stays present after the target is gone.
template <typename Target>
class WeakReference {
public:
    void set(boost::shared_ptr<Target> target) {
        m_Target = target;
        m_Present = true;
    }
    boost::shared_ptr<Target> get(const char* name) const {
        metadata_properties::checkPresent(m_Present, name);
        return m_Target.lock();
    }
    bool has() const { return m_Present; }
    void remove() {
        m_Target.reset();
        m_Present = false;
    }

private:
    boost::weak_ptr<Target> m_Target;
    bool m_Present = false;
};

// An ordered list of owned targets; empty pointers may stand in it.
template <typename Target>
class StrongReferenceArray {
public:
    void insertAt(MetadataRoot& owner, unsigned long index, boost::shared_ptr<Target> target) {
        metadata_properties::checkIndex(index <= m_Elements.size());
        owner.takeOwnership(target);
        insertOwned(index, target);
    }
    void removeAt(MetadataRoot& owner, unsigned long index) {
        metadata_properties::checkIndex(index < m_Elements.size());
        owner.releaseOwnership(m_Elements[index]);
        m_Elements.erase(m_Elements.begin() + static_cast<long>(index));
    }
    void add(MetadataRoot& owner, boost::shared_ptr<Target> target) { insertAt(owner, m_Elements.size(), target); }
    boost::shared_ptr<Target> getAt(unsigned long index) const {
        metadata_properties::checkIndex(index < m_Elements.size());
        return m_Elements[index];
    }
    unsigned long getCount() const { return m_Elements.size(); }

protected:
    void insertOwned(unsigned long index, boost::shared_ptr<Target> target) {
        m_Elements.insert(m_Elements.begin() + static_cast<long>(index), target);
    }
    // Releases every element and empties the list.
    void clear(MetadataRoot& owner) {
        for (const auto& element : m_Elements) owner.releaseOwnership(element);
        m_Elements.clear();
    }

private:
    std::vector<boost::shared_ptr<Target>> m_Elements;
};

// As the array, while present: an insertion at 0 makes an absent array present; removing the
// property releases every element.
template <typename Target>
class OptionalStrongReferenceArray : private StrongReferenceArray<Target> {
    typedef StrongReferenceArray<Target> Array;

public:
    void insertAt(MetadataRoot& owner, unsigned long index, boost::shared_ptr<Target> target) {
        metadata_properties::checkIndex(index == 0 || (m_Present && index <= Array::getCount()));
        owner.takeOwnership(target);
        m_Present = true;
        Array::insertOwned(index, target);
    }
    void add(MetadataRoot& owner, boost::shared_ptr<Target> target) {
        insertAt(owner, m_Present ? Array::getCount() : 0, target);
    }
    void removeAt(MetadataRoot& owner, unsigned long index, const char* name) {
        metadata_properties::checkPresent(m_Present, name);
        Array::removeAt(owner, index);
    }
    boost::shared_ptr<Target> getAt(unsigned long index, const char* name) const {
        metadata_properties::checkPresent(m_Present, name);
        return Array::getAt(index);
    }
    unsigned long getCount(const char* name) const {
        metadata_properties::checkPresent(m_Present, name);
        return Array::getCount();
    }
    bool has() const { return m_Present; }
    void remove(MetadataRoot& owner) {
        if (!m_Present) return;
        Array::clear(owner);
        m_Present = false;
    }

private:
    bool m_Present = false;
};

// The accessors of a required value held in `member`: set copies, get returns the stored value.
#define TRELKIT_REQUIRED_VALUE(Type, Name, member)          \
    void set##Name(const Type& value) { member = value; } \
    const Type& get##Name() const { return member; }

// The accessors of an optional value held in an OptionalValue `member`; `text` is its name in
// messages ("Set.property").
#define TRELKIT_OPTIONAL_VALUE(Type, Name, member, text)          \
    void set##Name(const Type& value) { member.set(value); }    \
    const Type& get##Name() const { return member.get(text); } \
    bool has##Name() const { return member.has(); }            \
    void remove##Name() { member.remove(); }

// The per-set operations a set factory supplies beside create and getType.
#define TRELKIT_SET_FACTORY_STEPS                                                                  \
    const KLVKey& getSetKey() const override;                                                      \
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object, \
                         dangling_refs_t& references) override;                                   \
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,  \
                        MXFCodedChildren& children) override;
