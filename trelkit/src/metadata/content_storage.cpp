/*
 * Moves ContentStorage and EssenceContainerData objects to and from MXF property maps, with one
 * factory for each class. The constructors register the property keys with the primer. On parsing,
 * plain values go to setters at once, while links to other sets are only recorded in the
 * references, to be turned into inserted objects later. On coding, values go into the property map
 * and linked objects are passed on through the children list. Both directions also run the
 * MetadataObjectFactory step, last when parsing and first when coding.
 */
#include "trelkit/metadata/content_storage.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

boost::shared_ptr<EssenceContainerData> EssenceContainerData::create() {
    return boost::make_shared<EssenceContainerData>();
}
boost::shared_ptr<ContentStorage> ContentStorage::create() { return boost::make_shared<ContentStorage>(); }

// ---- ContentStorage ------------------------------------------------------------------------------

ContentStorageFactory::ContentStorageFactory(bool essenceContainerDataFirst)
    : m_EssenceContainerDataFirst(essenceContainerDataFirst) {
    // An MXF primer maps the short local tags used inside a set to full property keys, so a
    // property added to the parse and code methods has to be registered here as well.
    addToPrimer(keys::contentStorage::packages);
    addToPrimer(keys::contentStorage::essenceContainerData);
}

const KLVKey& ContentStorageFactory::getSetKey() const { return keys::sets::ContentStorage; }

// An empty essence container data batch leaves the property absent: it becomes present with the
// first element resolved.
void ContentStorageFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    auto storage = castTo<ContentStorage>(object, "object is a ContentStorage");
    // The inserts run after this method has returned. The target is therefore given as the shared
    // pointer and a member function, not as a lambda over locals. The closing true marks packages
    // as required, in step with codeProperties, which writes them without a presence test.
    recordReferences(properties, keys::contentStorage::packages.key, "ContentStorage.packages", storage,
                     &ContentStorage::insertPackageAt, references, true);
    recordReferences(properties, keys::contentStorage::essenceContainerData.key, "ContentStorage.essenceContainerData",
                     storage, &ContentStorage::insertEssenceContainerDataAt, references, false);
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void ContentStorageFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    auto storage = castTo<ContentStorage>(object, "object is a ContentStorage");
    MetadataObjectFactory::codeProperties(object, properties, children);
    // Each step is held in a lambda so that the order can be chosen further down; nothing is coded
    // until the lambda is called.
    auto packages = [&] {
        codeStrongReferences(properties, keys::contentStorage::packages.key, "ContentStorage.package",
                             storage->getPackageCount(),
                             [&](unsigned long index) { return storage->getPackageAt(index); }, children);
    };
    auto essenceContainerData = [&] {
        // A batch that was empty when parsed is absent here, so it is left out again and not
        // written as an empty array.
        if (!storage->hasEssenceContainerData()) return;
        codeStrongReferences(properties, keys::contentStorage::essenceContainerData.key,
                             "ContentStorage.essenceContainerDataItem", storage->getEssenceContainerDataCount(),
                             [&](unsigned long index) { return storage->getEssenceContainerDataAt(index); },
                             children);
    };
    // The flag sets the order in which the two arrays are coded and their objects handed to
    // children. With one package and one data item, true gives the item and then the package,
    // false the package and then the item.
    if (m_EssenceContainerDataFirst) essenceContainerData();
    packages();
    if (!m_EssenceContainerDataFirst) essenceContainerData();
}

// ---- EssenceContainerData ------------------------------------------------------------------------

EssenceContainerDataFactory::EssenceContainerDataFactory() {
    addToPrimer(keys::essenceContainerData::linkedPackageUID);
    addToPrimer(keys::essenceContainerData::indexSID);
    addToPrimer(keys::essenceContainerData::bodySID);
}

const KLVKey& EssenceContainerDataFactory::getSetKey() const { return keys::sets::EssenceContainerData; }

void EssenceContainerDataFactory::parseProperties(const MXFPropertyMap& properties,
                                                  boost::shared_ptr<MetadataRoot> object, dangling_refs_t& references) {
    auto data = castTo<EssenceContainerData>(object, "object is a EssenceContainerData");
    parseValue<UMID>(properties, keys::essenceContainerData::linkedPackageUID.key,
                     "EssenceContainerData.linkedPackageUID", true,
                     [&](const UMID& value) { data->setLinkedPackageUID(value); });
    // The index SID is the one property here that may be missing. The setter then gives no value
    // and codeProperties relies on hasIndexSID to leave it out again.
    parseValue<unsigned int>(properties, keys::essenceContainerData::indexSID.key, "EssenceContainerData.indexSID",
                             false, [&](const unsigned int& value) { data->setIndexSID(value); });
    parseValue<unsigned int>(properties, keys::essenceContainerData::bodySID.key, "EssenceContainerData.bodySID", true,
                             [&](const unsigned int& value) { data->setBodySID(value); });
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void EssenceContainerDataFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                 MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto data = castTo<EssenceContainerData>(object, "object is a EssenceContainerData");
    MetadataObjectFactory::codeProperties(object, properties, children);
    // The linked package UID and the body SID are coded without a presence test, so both must have
    // been set before the object gets here.
    codeValue(properties, keys::essenceContainerData::linkedPackageUID.key, data->getLinkedPackageUID());
    if (data->hasIndexSID()) codeValue(properties, keys::essenceContainerData::indexSID.key, data->getIndexSID());
    codeValue(properties, keys::essenceContainerData::bodySID.key, data->getBodySID());
}
