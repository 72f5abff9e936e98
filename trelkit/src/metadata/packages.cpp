/*
 * Converts material and source packages between metadata objects and property maps. What both
 * kinds share, such as UID, name, dates and tracks, is handled by GenericPackageFactory, which in
 * turn relies on MetadataObjectFactory. Parsing sets plain values at once but records tracks and
 * the descriptor in the list of dangling references, because their objects may not exist yet.
 * Coding writes values and appends owned objects to the children list, whose order depends on the
 * order of the calls.
 */
#include "trelkit/metadata/packages.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

GenericPackage::~GenericPackage() = default;

// Packages have to live in a shared_ptr, since MetadataRoot uses shared_from_this() when it takes
// ownership of a track or descriptor.
boost::shared_ptr<MaterialPackage> MaterialPackage::create() { return boost::make_shared<MaterialPackage>(); }
boost::shared_ptr<SourcePackage> SourcePackage::create() { return boost::make_shared<SourcePackage>(); }

// ---- GenericPackage ------------------------------------------------------------------------------

GenericPackageFactory::GenericPackageFactory() {
    // A new property needs an entry here as well as a matching step in both parseProperties and
    // codeProperties.
    addToPrimer(keys::genericPackage::packageUID);
    addToPrimer(keys::genericPackage::name);
    addToPrimer(keys::genericPackage::packageCreationDate);
    addToPrimer(keys::genericPackage::packageModifiedDate);
    addToPrimer(keys::genericPackage::tracks);
}

const KLVKey& GenericPackageFactory::getSetKey() const { return keys::sets::GenericPackage; }

void GenericPackageFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    auto package = castTo<GenericPackage>(object, "object is a GenericPackage");
    // The flag after the property name tells whether the property is required. The name is the
    // optional one here, which is why codeProperties asks hasName() before coding it.
    parseValue<UMID>(properties, keys::genericPackage::packageUID.key, "GenericPackage.packageUID", true,
                     [&](const UMID& value) { package->setPackageUID(value); });
    parseValue<std::wstring>(properties, keys::genericPackage::name.key, "GenericPackage.name", false,
                             [&](const std::wstring& value) { package->setName(value); });
    parseValue<MXFTimestamp>(properties, keys::genericPackage::packageCreationDate.key,
                             "GenericPackage.packageCreationDate", true,
                             [&](const MXFTimestamp& value) { package->setPackageCreationDate(value); });
    parseValue<MXFTimestamp>(properties, keys::genericPackage::packageModifiedDate.key,
                             "GenericPackage.packageModifiedDate", true,
                             [&](const MXFTimestamp& value) { package->setPackageModifiedDate(value); });
    // Nothing is inserted yet: the map holds just instance UIDs, so the insert method is handed
    // over for use once the track objects are known.
    recordReferences(properties, keys::genericPackage::tracks.key, "GenericPackage.tracks", package,
                     &GenericPackage::insertTrackAt, references, true);
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void GenericPackageFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    auto package = castTo<GenericPackage>(object, "object is a GenericPackage");
    // Run before the tracks are coded, so that children owned by dark properties come ahead of the
    // tracks in the children list.
    MetadataObjectFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::genericPackage::packageUID.key, package->getPackageUID());
    if (package->hasName()) codeValue(properties, keys::genericPackage::name.key, package->getName());
    codeValue(properties, keys::genericPackage::packageCreationDate.key, package->getPackageCreationDate());
    codeValue(properties, keys::genericPackage::packageModifiedDate.key, package->getPackageModifiedDate());
    // The lambda supplies the track for each index. Tracks are owned, so they end up in children
    // as well as being referred to by UID in the property.
    codeStrongReferences(properties, keys::genericPackage::tracks.key, "GenericPackage.track",
                         package->getTrackCount(), [&](unsigned long index) { return package->getTrackAt(index); },
                         children);
}

// ---- MaterialPackage -----------------------------------------------------------------------------

const KLVKey& MaterialPackageFactory::getSetKey() const { return keys::sets::MaterialPackage; }

void MaterialPackageFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                             dangling_refs_t& references) {
    // Called for its check alone. A SourcePackage would pass the GenericPackage cast in the base
    // factory, so the wrong kind of package has to be stopped here.
    castTo<MaterialPackage>(object, "object is a MaterialPackage");
    GenericPackageFactory::parseProperties(properties, object, references);
}

void MaterialPackageFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                            MXFCodedChildren& children) {
    // The same guard for coding, placed before the base call so that a wrong object leaves
    // properties and children untouched.
    castTo<MaterialPackage>(object, "object is a MaterialPackage");
    GenericPackageFactory::codeProperties(object, properties, children);
}

// ---- SourcePackage -------------------------------------------------------------------------------

SourcePackageFactory::SourcePackageFactory(bool descriptorFirst) : m_DescriptorFirst(descriptorFirst) {
    // The base constructor has already added the properties shared by all packages, so the
    // descriptor is the one entry left to add.
    addToPrimer(keys::sourcePackage::descriptor);
}

const KLVKey& SourcePackageFactory::getSetKey() const { return keys::sets::SourcePackage; }

void SourcePackageFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                           dangling_refs_t& references) {
    auto package = castTo<SourcePackage>(object, "object is a SourcePackage");
    // Parsing does not consult m_DescriptorFirst: the descriptor is recorded ahead of the tracks
    // in either case.
    recordReference(properties, keys::sourcePackage::descriptor.key, "SourcePackage.descriptor", package,
                    &SourcePackage::setDescriptor, true, references, true);
    GenericPackageFactory::parseProperties(properties, object, references);
}

void SourcePackageFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                          MXFCodedChildren& children) {
    auto package = castTo<SourcePackage>(object, "object is a SourcePackage");
    // Exactly one of the two base calls runs, and the flag picks which side of the descriptor it
    // falls on. For a package with two tracks and no dark children, false gives track, track,
    // descriptor in children, and true gives descriptor, track, track.
    if (!m_DescriptorFirst) GenericPackageFactory::codeProperties(object, properties, children);
    // The descriptor is mandatory: a null one fails in checkTarget with the message
    // "SourcePackage.descriptor is present".
    codeStrongReference(properties, keys::sourcePackage::descriptor.key, "SourcePackage.descriptor",
                        package->getDescriptor(), children);
    if (m_DescriptorFirst) GenericPackageFactory::codeProperties(object, properties, children);
}
