/*
 * Converts network locators, text locators and the container constraints sub-descriptor between
 * property maps and objects. The two locator factories each handle one required string and share
 * GenericLocatorFactory as their base, while the sub-descriptor factories carry no properties of
 * their own. Calls run up the class chain to MetadataObjectFactory with the same object and
 * containers, so one object is filled, or one map built, by several levels.
 */
#include "trelkit/metadata/locators.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"

namespace keys = mxfkeys;

SubDescriptor::~SubDescriptor() = default;
GenericLocator::~GenericLocator() = default;

// Returns an object with no values from a set yet; the inherited parse creates one like this and
// then fills it.
boost::shared_ptr<ContainerConstraintsSubDescriptor> ContainerConstraintsSubDescriptor::create() {
    return boost::make_shared<ContainerConstraintsSubDescriptor>();
}
boost::shared_ptr<NetworkLocator> NetworkLocator::create() { return boost::make_shared<NetworkLocator>(); }
boost::shared_ptr<TextLocator> TextLocator::create() { return boost::make_shared<TextLocator>(); }

// ---- Sub-descriptors -----------------------------------------------------------------------------

const KLVKey& SubDescriptorFactory::getSetKey() const { return keys::sets::SubDescriptor; }

void SubDescriptorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                           dangling_refs_t& references) {
    // Called for the type check; there is nothing to set at this level, so the result is not kept.
    castTo<SubDescriptor>(object, "object is a SubDescriptor");
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void SubDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                          MXFCodedChildren& children) {
    castTo<SubDescriptor>(object, "object is a SubDescriptor");
    MetadataObjectFactory::codeProperties(object, properties, children);
}

// This key is what tells the set apart, since its properties are handled just like those of any
// other sub-descriptor.
const KLVKey& ContainerConstraintsSubDescriptorFactory::getSetKey() const {
    return keys::sets::ContainerConstraintsSubDescriptor;
}

void ContainerConstraintsSubDescriptorFactory::parseProperties(const MXFPropertyMap& properties,
                                                               boost::shared_ptr<MetadataRoot> object,
                                                               dangling_refs_t& references) {
    // Checked again here because the base only asks for a SubDescriptor, which a different kind of
    // sub-descriptor would also satisfy.
    castTo<ContainerConstraintsSubDescriptor>(object, "object is a ContainerConstraintsSubDescriptor");
    SubDescriptorFactory::parseProperties(properties, object, references);
}

void ContainerConstraintsSubDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                              MXFPropertyMap& properties, MXFCodedChildren& children) {
    castTo<ContainerConstraintsSubDescriptor>(object, "object is a ContainerConstraintsSubDescriptor");
    // Nothing is added to the map or the children here, so what gets written comes from the base
    // levels, including dark properties kept from parsing.
    SubDescriptorFactory::codeProperties(object, properties, children);
}

// ---- Locators ------------------------------------------------------------------------------------

const KLVKey& GenericLocatorFactory::getSetKey() const { return keys::sets::GenericLocator; }

void GenericLocatorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    // Confirms that the object is a locator of some kind; the derived factory has already cast it
    // to the exact type.
    castTo<GenericLocator>(object, "object is a GenericLocator");
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void GenericLocatorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    castTo<GenericLocator>(object, "object is a GenericLocator");
    MetadataObjectFactory::codeProperties(object, properties, children);
}

// Without this entry the URL would be stored a second time as a dark property, and the model coder
// would find no fixed tag for it in this set's primer.
NetworkLocatorFactory::NetworkLocatorFactory() { addToPrimer(keys::networkLocator::urlString); }

const KLVKey& NetworkLocatorFactory::getSetKey() const { return keys::sets::NetworkLocator; }

void NetworkLocatorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    auto locator = castTo<NetworkLocator>(object, "object is a NetworkLocator");
    // The argument true marks the URL as required, unlike the optional properties in the event
    // factories. The setter runs through the callback, so the locator is changed only when a value
    // is delivered.
    parseValue<std::wstring>(properties, keys::networkLocator::urlString.key, "NetworkLocator.urlString", true,
                             [&](const std::wstring& value) { locator->setURLString(value); });
    GenericLocatorFactory::parseProperties(properties, object, references);
}

void NetworkLocatorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    auto locator = castTo<NetworkLocator>(object, "object is a NetworkLocator");
    GenericLocatorFactory::codeProperties(object, properties, children);
    // Written without a has-check because the property is required: a network locator set carries
    // it even if the string is empty.
    codeValue(properties, keys::networkLocator::urlString.key, locator->getURLString());
}

// Adds to the primer the base constructors have begun, which already holds the instance UID.
TextLocatorFactory::TextLocatorFactory() { addToPrimer(keys::textLocator::locatorName); }

const KLVKey& TextLocatorFactory::getSetKey() const { return keys::sets::TextLocator; }

void TextLocatorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                         dangling_refs_t& references) {
    auto locator = castTo<TextLocator>(object, "object is a TextLocator");
    // Required in the same way as the URL of a network locator, and reported under the name given
    // here.
    parseValue<std::wstring>(properties, keys::textLocator::locatorName.key, "TextLocator.locatorName", true,
                             [&](const std::wstring& value) { locator->setLocatorName(value); });
    GenericLocatorFactory::parseProperties(properties, object, references);
}

void TextLocatorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                        MXFCodedChildren& children) {
    auto locator = castTo<TextLocator>(object, "object is a TextLocator");
    // The base goes first, so the instance UID and dark properties are in the map before the
    // locator name is added.
    GenericLocatorFactory::codeProperties(object, properties, children);
    codeValue(properties, keys::textLocator::locatorName.key, locator->getLocatorName());
}
