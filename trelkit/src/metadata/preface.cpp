/*
 * Converts the preface and its identification records between metadata objects and property maps.
 * Each factory registers its property keys on construction, parses them through setters on the
 * object, and codes them back through the getters, with MetadataObjectFactory handling the
 * inherited part. The preface also links to other objects: it owns the identifications and the
 * content storage, but merely points at the primary package. Those links are recorded as dangling
 * references while parsing and are written as instance UIDs while coding. Optional properties are
 * guarded by a matching has method when coded, so that an absent one stays absent.
 */
#include "trelkit/metadata/preface.h"

#include <cstring>

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

// The product UID is coded without a presence test, so it is given defined bytes from the start;
// otherwise an identification whose setter was not called would write indeterminate memory.
Identification::Identification() { std::memset(m_ProductUID.bytes, 0, sizeof m_ProductUID.bytes); }
boost::shared_ptr<Identification> Identification::create() { return boost::make_shared<Identification>(); }

Preface::Preface() = default;
// Creation goes through a shared_ptr because taking ownership of the content storage or an
// identification calls shared_from_this() on the preface.
boost::shared_ptr<Preface> Preface::create() { return boost::make_shared<Preface>(); }

// ---- Preface -------------------------------------------------------------------------------------

PrefaceFactory::PrefaceFactory() {
    // The braced list holds entries of one type, so the loop can register them alike. The order
    // has no bearing on coding, which follows the calls in codeProperties. A property added to the
    // preface has to be listed here too.
    for (const MXFPropertyKey& property :
         {keys::preface::lastModifiedDate, keys::preface::version, keys::preface::objectModelVersion,
          keys::preface::primaryPackage, keys::preface::identifications, keys::preface::contentStorage,
          keys::preface::operationalPattern, keys::preface::essenceContainers, keys::preface::dmSchemes}) {
        addToPrimer(property);
    }
}

const KLVKey& PrefaceFactory::getSetKey() const { return keys::sets::Preface; }

void PrefaceFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                     dangling_refs_t& references) {
    auto preface = castTo<Preface>(object, "object is a Preface");
    parseValue<MXFTimestamp>(properties, keys::preface::lastModifiedDate.key, "Preface.lastModifiedDate", true,
                             [&](const MXFTimestamp& value) { preface->setLastModifiedDate(value); });
    // The type argument states how the bytes are read: the version is an unsigned short, while the
    // object model version below is an unsigned int. Each has to agree with the type its getter
    // returns, as that is what coding goes by.
    parseValue<unsigned short>(properties, keys::preface::version.key, "Preface.version", true,
                               [&](const unsigned short& value) { preface->setVersion(value); });
    // Optional, unlike the version above; codeProperties asks hasObjectModelVersion() before
    // writing it back.
    parseValue<unsigned int>(properties, keys::preface::objectModelVersion.key, "Preface.objectModelVersion", false,
                             [&](const unsigned int& value) { preface->setObjectModelVersion(value); });
    // Both flags are false because the primary package is optional and the reference is weak. The
    // preface must not take ownership of it, since a package already owned elsewhere would fail
    // the ownership check in MetadataRoot::swapOwnership.
    recordReference(properties, keys::preface::primaryPackage.key, "Preface.primaryPackage", preface,
                    &Preface::setPrimaryPackage, false, references, false);
    // An array of owned objects: each identification is to be added through insertIdentificationAt
    // when its reference is resolved, not during this call.
    recordReferences(properties, keys::preface::identifications.key, "Preface.identifications", preface,
                     &Preface::insertIdentificationAt, references, true);
    // Both flags are true here, in contrast to the primary package: the content storage must be
    // present and becomes owned by the preface.
    recordReference(properties, keys::preface::contentStorage.key, "Preface.contentStorage", preface,
                    &Preface::setContentStorage, true, references, true);
    parseValue<KLVKey>(properties, keys::preface::operationalPattern.key, "Preface.operationalPattern", true,
                       [&](const KLVKey& value) { preface->setOperationalPattern(value); });
    // The essence containers and the descriptive metadata schemes are lists of keys, not
    // references, so they are stored at once and add nothing to references. Both properties are
    // required.
    parseValue<std::vector<KLVKey>>(properties, keys::preface::essenceContainers.key, "Preface.essenceContainers",
                                    true, [&](const std::vector<KLVKey>& value) { preface->setEssenceContainers(value); });
    parseValue<std::vector<KLVKey>>(properties, keys::preface::dmSchemes.key, "Preface.dmSchemes", true,
                                    [&](const std::vector<KLVKey>& value) { preface->setDMSchemes(value); });
    // The same properties and references go on to the base, which reads the generation UID and
    // then calls the root factory.
    MetadataObjectFactory::parseProperties(properties, object, references);
}

// The identifications, then the content storage, become children; the primary package does not.
void PrefaceFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                    MXFCodedChildren& children) {
    auto preface = castTo<Preface>(object, "object is a Preface");
    // Has to come before the owned objects below, so that children contributed by the root factory
    // stay ahead of them in the list.
    MetadataObjectFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::preface::lastModifiedDate.key, preface->getLastModifiedDate());
    // No type is named on the coding side, so codeValue works from what the getter returns.
    // Changing the return type of getVersion() would change the coded form and break the match
    // with the unsigned short read in parseProperties.
    codeValue(properties, keys::preface::version.key, preface->getVersion());
    if (preface->hasObjectModelVersion()) {
        codeValue(properties, keys::preface::objectModelVersion.key, preface->getObjectModelVersion());
    }
    // The guard is needed because codeWeakReference fails its target check on null, while a
    // preface without a primary package is valid.
    if (preface->hasPrimaryPackage()) {
        codeWeakReference(properties, keys::preface::primaryPackage.key, "Preface.primaryPackage",
                          preface->getPrimaryPackage());
    }
    // This call and the next one append to children, so swapping them would change the order in
    // which the owned objects are handed on.
    codeStrongReferences(properties, keys::preface::identifications.key, "Preface.identification",
                         preface->getIdentificationCount(),
                         [&](unsigned long index) { return preface->getIdentificationAt(index); }, children);
    // There is no guard, as the content storage is mandatory; a null pointer fails the check in
    // codeStrongReference.
    codeStrongReference(properties, keys::preface::contentStorage.key, "Preface.contentStorage",
                        preface->getContentStorage(), children);
    codeValue(properties, keys::preface::operationalPattern.key, preface->getOperationalPattern());
    // Written without testing for an empty list, because parseProperties requires both this
    // property and the schemes. Skipping empty lists would produce a preface that it could not
    // accept.
    codeValue(properties, keys::preface::essenceContainers.key, preface->getEssenceContainers());
    codeValue(properties, keys::preface::dmSchemes.key, preface->getDMSchemes());
}

// ---- Identification ------------------------------------------------------------------------------

IdentificationFactory::IdentificationFactory() {
    // Same scheme as in PrefaceFactory: the loop merely registers keys with their tags, and
    // whether a property is optional is decided in parseProperties.
    for (const MXFPropertyKey& property :
         {keys::identification::thisGenerationUID, keys::identification::companyName, keys::identification::productName,
          keys::identification::productVersion, keys::identification::versionString, keys::identification::productUID,
          keys::identification::modificationDate, keys::identification::toolkitVersion, keys::identification::platform}) {
        addToPrimer(property);
    }
}

const KLVKey& IdentificationFactory::getSetKey() const { return keys::sets::Identification; }

void IdentificationFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    auto id = castTo<Identification>(object, "object is a Identification");
    // This is a required value of the identification itself, under its own key. It is separate
    // from the optional generation UID that the base factory reads for the same object.
    parseValue<MXFUID>(properties, keys::identification::thisGenerationUID.key, "Identification.thisGenerationUID",
                       true, [&](const MXFUID& value) { id->setThisGenerationUID(value); });
    parseValue<std::wstring>(properties, keys::identification::companyName.key, "Identification.companyName", true,
                             [&](const std::wstring& value) { id->setCompanyName(value); });
    parseValue<std::wstring>(properties, keys::identification::productName.key, "Identification.productName", true,
                             [&](const std::wstring& value) { id->setProductName(value); });
    // The product version is optional, whereas the version string below is required, so a reader
    // can count on the text but not on the structured form.
    parseValue<MXFProductVersion>(properties, keys::identification::productVersion.key,
                                  "Identification.productVersion", false,
                                  [&](const MXFProductVersion& value) { id->setProductVersion(value); });
    parseValue<std::wstring>(properties, keys::identification::versionString.key, "Identification.versionString",
                             true, [&](const std::wstring& value) { id->setVersionString(value); });
    parseValue<MXFUID>(properties, keys::identification::productUID.key, "Identification.productUID", true,
                       [&](const MXFUID& value) { id->setProductUID(value); });
    parseValue<MXFTimestamp>(properties, keys::identification::modificationDate.key, "Identification.modificationDate",
                             true, [&](const MXFTimestamp& value) { id->setModificationDate(value); });
    // The toolkit version and the platform are optional as well; each has a has method that
    // codeProperties consults.
    parseValue<MXFProductVersion>(properties, keys::identification::toolkitVersion.key,
                                  "Identification.toolkitVersion", false,
                                  [&](const MXFProductVersion& value) { id->setToolkitVersion(value); });
    parseValue<std::wstring>(properties, keys::identification::platform.key, "Identification.platform", false,
                             [&](const std::wstring& value) { id->setPlatform(value); });
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void IdentificationFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    auto id = castTo<Identification>(object, "object is a Identification");
    // An identification refers to no other object in its own properties, so whatever reaches
    // children here comes from the base call.
    MetadataObjectFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::identification::thisGenerationUID.key, id->getThisGenerationUID());
    codeValue(properties, keys::identification::companyName.key, id->getCompanyName());
    codeValue(properties, keys::identification::productName.key, id->getProductName());
    // Testing first keeps an unset version out of the map instead of coding a made-up value; the
    // toolkit version and platform below follow the same rule.
    if (id->hasProductVersion()) codeValue(properties, keys::identification::productVersion.key, id->getProductVersion());
    codeValue(properties, keys::identification::versionString.key, id->getVersionString());
    codeValue(properties, keys::identification::productUID.key, id->getProductUID());
    codeValue(properties, keys::identification::modificationDate.key, id->getModificationDate());
    if (id->hasToolkitVersion()) codeValue(properties, keys::identification::toolkitVersion.key, id->getToolkitVersion());
    if (id->hasPlatform()) codeValue(properties, keys::identification::platform.key, id->getPlatform());
}
