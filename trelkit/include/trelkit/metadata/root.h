// The base of every header-metadata object: instance UID, a single owner, dark properties and the
// stream position of the set it was read from. Ownership changes only through the operations here,
// whose checks keep a model a tree.
#pragma once

#include <ios>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "trelkit/klv/types.h"
#include "trelkit/klv/util.h"

class MetadataRoot : public boost::enable_shared_from_this<MetadataRoot> {
public:
    MetadataRoot() = default;
    virtual ~MetadataRoot();

    void setInstanceUID(const MXFUID& uid) { m_InstanceUID = uid; }
    const MXFUID& getInstanceUID() const { return m_InstanceUID; }

    // An empty pointer stands for no object. The checks need this object's own shared pointer.
    void takeOwnership(boost::shared_ptr<MetadataRoot> object);
    void releaseOwnership(boost::shared_ptr<MetadataRoot> object);
    void swapOwnership(boost::shared_ptr<MetadataRoot> oldObject, boost::shared_ptr<MetadataRoot> newObject);
    // As above, giving up the reference held by the dark property `key`, if any.
    void swapOwnership(const KLVKey& key, boost::shared_ptr<MetadataRoot> newObject);
    // The topmost object over live owner links, this one when it is unowned.
    boost::shared_ptr<MetadataRoot> getTopOwner();
    // Whether a live owner holds this object.
    bool isOwned() const { return !m_Owner.expired(); }

    void setDarkProperty(const KLVKey& key, const std::vector<unsigned char>& bytes);
    const std::vector<unsigned char>& getDarkProperty(const KLVKey& key) const;
    void removeDarkProperty(const KLVKey& key);
    bool hasDarkProperty(const KLVKey& key) const;
    bool isReferenceDarkProperty(const KLVKey& key) const;
    // The keys of all dark properties, in key order.
    std::vector<KLVKey> getDarkPropertyKeys() const;

    // An owned reference: this object becomes the target's owner.
    template <typename T>
    void setDarkProperty(const KLVKey& key, boost::shared_ptr<T> object) {
        boost::shared_ptr<MetadataRoot> root = object;
        swapOwnership(key, root);
        m_DarkProperties[key] = root;
    }

    template <typename T>
    boost::shared_ptr<T> getDarkProperty(const KLVKey& key) const {
        const DarkValue& value = darkValue(key);
        util::assertion_check(std::holds_alternative<boost::shared_ptr<MetadataRoot>>(value),
                              "property is a reference value");
        boost::shared_ptr<T> target = boost::dynamic_pointer_cast<T>(std::get<boost::shared_ptr<MetadataRoot>>(value));
        util::assertion_check(target != nullptr, "property is a T reference value");
        return target;
    }

    void setStreampos(const std::streampos& position) { m_Streampos = position; }
    const std::streampos& getStreampos() const;
    void removeStreampos() { m_Streampos.reset(); }
    bool hasStreampos() const { return m_Streampos.has_value(); }

private:
    typedef std::variant<std::vector<unsigned char>, boost::shared_ptr<MetadataRoot>> DarkValue;

    const DarkValue& darkValue(const KLVKey& key) const;

    boost::weak_ptr<MetadataRoot> m_Owner;
    MXFUID m_InstanceUID;
    std::map<KLVKey, DarkValue> m_DarkProperties;  // byte 7 of the keys ignored
    std::optional<std::streampos> m_Streampos;
};

// A reference that a parsed set still has to install, filed under its target's instance UID.
class dangling_ref_base {
public:
    virtual ~dangling_ref_base() = default;
    virtual bool isStrong() const = 0;
    virtual void resolve(boost::shared_ptr<MetadataRoot> object) = 0;
};

template <typename Owner>
class dangling_dark_ref_t;

// A reference held in a dark property: resolving makes the property an owned reference.
template <>
class dangling_dark_ref_t<MetadataRoot> : public dangling_ref_base {
public:
    dangling_dark_ref_t(boost::shared_ptr<MetadataRoot> owner, const KLVKey& key) : m_Owner(owner), m_Key(key) {}
    bool isStrong() const override { return true; }
    void resolve(boost::shared_ptr<MetadataRoot> object) override;

private:
    boost::shared_ptr<MetadataRoot> m_Owner;
    KLVKey m_Key;
};
