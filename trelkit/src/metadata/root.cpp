/*
 * Keeps the ownership tree of metadata objects and the dark properties, which are stored by key as
 * raw bytes or as an owned object. Owners hold their objects by shared_ptr while m_Owner points
 * back weakly, so the two links form no cycle. Changes of a dark property pass through
 * swapOwnership before the map is touched.
 */
#include "trelkit/metadata/root.h"

using util::assertion_check;

MetadataRoot::~MetadataRoot() = default;

void MetadataRoot::takeOwnership(boost::shared_ptr<MetadataRoot> object) {
    swapOwnership(boost::shared_ptr<MetadataRoot>(), object);
}

void MetadataRoot::releaseOwnership(boost::shared_ptr<MetadataRoot> object) {
    swapOwnership(object, boost::shared_ptr<MetadataRoot>());
}

void MetadataRoot::swapOwnership(boost::shared_ptr<MetadataRoot> oldObject, boost::shared_ptr<MetadataRoot> newObject) {
    if (oldObject) {
        // shared_from_this() needs this object to be held by a shared_ptr already, so ownership
        // cannot be changed from a constructor.
        const boost::shared_ptr<MetadataRoot> self = shared_from_this();
        assertion_check(oldObject->m_Owner.lock() == self, "current owner is this");
    }
    // An object has at most one owner. If A owns B and B owns C, then C taking A fails below
    // because A is C's top owner; an unowned object taking itself fails the same way. The links
    // change only after these checks.
    assertion_check(!newObject || !newObject->isOwned(), "object is not owned");
    // newObject is unowned, so it can only be an ancestor by being the top owner.
    if (newObject) assertion_check(newObject != getTopOwner(), "object does not own this");
    if (oldObject) oldObject->m_Owner.reset();
    if (newObject) newObject->m_Owner = shared_from_this();
}

void MetadataRoot::swapOwnership(const KLVKey& key, boost::shared_ptr<MetadataRoot> newObject) {
    boost::shared_ptr<MetadataRoot> oldObject;
    // A missing key or a raw byte value leaves oldObject null, so there is nothing to release. The
    // map itself is left for the caller to update.
    const auto found = m_DarkProperties.find(key);
    if (found != m_DarkProperties.end() && std::holds_alternative<boost::shared_ptr<MetadataRoot>>(found->second)) {
        oldObject = std::get<boost::shared_ptr<MetadataRoot>>(found->second);
    }
    swapOwnership(oldObject, newObject);
}

boost::shared_ptr<MetadataRoot> MetadataRoot::getTopOwner() {
    boost::shared_ptr<MetadataRoot> current = shared_from_this();
    while (boost::shared_ptr<MetadataRoot> owner = current->m_Owner.lock()) current = owner;
    return current;
}

void MetadataRoot::setDarkProperty(const KLVKey& key, const std::vector<unsigned char>& bytes) {
    // Must precede the assignment, which overwrites the old reference and with it the means to
    // find the object to release.
    swapOwnership(key, boost::shared_ptr<MetadataRoot>());
    m_DarkProperties[key] = bytes;
}

const MetadataRoot::DarkValue& MetadataRoot::darkValue(const KLVKey& key) const {
    const auto found = m_DarkProperties.find(key);
    assertion_check(found != m_DarkProperties.end(), "property is present");
    return found->second;
}

const std::vector<unsigned char>& MetadataRoot::getDarkProperty(const KLVKey& key) const {
    const DarkValue& value = darkValue(key);
    assertion_check(std::holds_alternative<std::vector<unsigned char>>(value), "property is a non-reference value");
    return std::get<std::vector<unsigned char>>(value);
}

void MetadataRoot::removeDarkProperty(const KLVKey& key) {
    // Released before erasing for the same reason; with an unknown key both steps do nothing.
    swapOwnership(key, boost::shared_ptr<MetadataRoot>());
    m_DarkProperties.erase(key);
}

bool MetadataRoot::hasDarkProperty(const KLVKey& key) const { return m_DarkProperties.count(key) != 0; }

bool MetadataRoot::isReferenceDarkProperty(const KLVKey& key) const {
    // An absent key fails the check in darkValue instead of giving false, so ask hasDarkProperty
    // first.
    return std::holds_alternative<boost::shared_ptr<MetadataRoot>>(darkValue(key));
}

std::vector<KLVKey> MetadataRoot::getDarkPropertyKeys() const {
    std::vector<KLVKey> keys;
    keys.reserve(m_DarkProperties.size());
    for (const auto& property : m_DarkProperties) keys.push_back(property.first);
    return keys;
}

const std::streampos& MetadataRoot::getStreampos() const {
    assertion_check(m_Streampos.has_value(), "streampos is present");
    return *m_Streampos;
}

void dangling_dark_ref_t<MetadataRoot>::resolve(boost::shared_ptr<MetadataRoot> object) {
    // A null object also fails the check below, so a null target is not stored.
    boost::shared_ptr<MetadataRoot> target = boost::dynamic_pointer_cast<MetadataRoot>(object);
    assertion_check(target != nullptr, "object is value type");
    m_Owner->setDarkProperty<MetadataRoot>(m_Key, target);
}
