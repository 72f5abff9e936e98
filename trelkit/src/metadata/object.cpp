/*
 * Handles the optional generation UID of a metadata object and gives derived factories two ways to
 * write a reference to another object. Parsing reads the UID and then hands over to
 * MetadataRootFactory, while coding runs the root first and adds the UID afterwards. A strong
 * reference also queues its target as a child; a weak one writes just the target's instance UID.
 */
#include "trelkit/metadata/object.h"

#include "trelkit/metadata/keys.h"

using util::assertion_check;


MetadataObject::~MetadataObject() = default;

void MetadataObject::setGenerationUID(const MXFUID& uid) {
    m_GenerationUID = uid;
    // Presence is tracked by this flag and not by the bytes, so a UID of whatever value counts as
    // present once set.
    m_HasGenerationUID = true;
}

const MXFUID& MetadataObject::getGenerationUID() const {
    assertion_check(m_HasGenerationUID, "MetadataObject.generationUID is present");
    return m_GenerationUID;
}

const KLVKey MetadataObjectFactory::GENERATION_UID_KEY = mxfkeys::metadataObject::generationUID.key;

MetadataObjectFactory::MetadataObjectFactory() { getSetPrimer()[GENERATION_UID_KEY] = mxfkeys::metadataObject::generationUID.tag; }

const KLVKey& MetadataObjectFactory::getSetKey() const {
    // The abstract Interchange Object.
    return mxfkeys::sets::MetadataObject;
}

void MetadataObjectFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    // The cast gives null for a null object as well as for one of another type, so one check
    // covers both.
    boost::shared_ptr<MetadataObject> metadataObject = boost::dynamic_pointer_cast<MetadataObject>(object);
    assertion_check(metadataObject != nullptr, "object is a MetadataObject");
    MXFUID uid;
    // The final false marks the UID as optional; when it is absent the object keeps its generation
    // UID unset.
    if (readProperty(properties, GENERATION_UID_KEY, "MetadataObject.generationUID", uid, false)) {
        metadataObject->setGenerationUID(uid);
    }
    MetadataRootFactory::parseProperties(properties, object, references);
}

void MetadataObjectFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    boost::shared_ptr<MetadataObject const> metadataObject = boost::dynamic_pointer_cast<MetadataObject const>(object);
    assertion_check(metadataObject != nullptr, "object is a MetadataObject");
    MetadataRootFactory::codeProperties(object, properties, children);
    if (metadataObject->hasGenerationUID()) {
        const MXFUID& uid = metadataObject->getGenerationUID();
        properties[GENERATION_UID_KEY].assign(uid.bytes, uid.bytes + 16);
    }
}

void MetadataObjectFactory::checkTarget(const boost::shared_ptr<MetadataRoot const>& target, const std::string& name) {
    // The test comes first so that the message is built just on failure. The temporary string
    // lives until the call ends, which keeps the c_str() pointer valid.
    if (!target) assertion_check(false, (name + " is present").c_str());
}

void MetadataObjectFactory::codeStrongReference(MXFPropertyMap& properties, const KLVKey& key, const std::string& name,
                                                boost::shared_ptr<MetadataRoot const> target,
                                                MXFCodedChildren& children) {
    checkTarget(target, name);
    // Queued so that the caller can code the target too; the property itself holds no more than
    // the 16 bytes of its instance UID.
    children.push_back(target);
    const MXFUID& uid = target->getInstanceUID();
    properties[key].assign(uid.bytes, uid.bytes + 16);
}

void MetadataObjectFactory::codeWeakReference(MXFPropertyMap& properties, const KLVKey& key, const std::string& name,
                                              boost::shared_ptr<MetadataRoot const> target) {
    checkTarget(target, name);
    // The target is not queued, so this call does not cause it to be coded; that is left to a
    // strong reference.
    const MXFUID& uid = target->getInstanceUID();
    properties[key].assign(uid.bytes, uid.bytes + 16);
}
