#include "trelkit/metadata/object.h"

#include <cstring>

using util::assertion_check;

namespace {

KLVKey keyOf(std::initializer_list<unsigned char> bytes) {
    KLVKey key;
    std::memcpy(key.bytes, bytes.begin(), 16);
    return key;
}

}  // namespace

MetadataObject::~MetadataObject() = default;

void MetadataObject::setGenerationUID(const MXFUID& uid) {
    m_GenerationUID = uid;
    m_HasGenerationUID = true;
}

const MXFUID& MetadataObject::getGenerationUID() const {
    assertion_check(m_HasGenerationUID, "MetadataObject.generationUID is present");
    return m_GenerationUID;
}

const KLVKey MetadataObjectFactory::GENERATION_UID_KEY =
    keyOf({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x05, 0x20, 0x07, 0x01, 0x08, 0x00, 0x00, 0x00});

MetadataObjectFactory::MetadataObjectFactory() { getSetPrimer()[GENERATION_UID_KEY] = 0x0102; }

const KLVKey& MetadataObjectFactory::getSetKey() const {
    // The abstract Interchange Object.
    static const KLVKey key =
        keyOf({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00});
    return key;
}

void MetadataObjectFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    boost::shared_ptr<MetadataObject> metadataObject = boost::dynamic_pointer_cast<MetadataObject>(object);
    assertion_check(metadataObject != nullptr, "object is a MetadataObject");
    MXFUID uid;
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
