// The small sets below a descriptor: sub-descriptors (the abstract base, and the container
// constraints sub-descriptor, which has no property) and locators (network and text, one string
// each).
#pragma once

#include <string>

#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"

// Declares the objects for sub-descriptors and locators together with their factories, in two
// parallel hierarchies: a set's factory derives from the factory of the set's base class. The
// concrete factories make an empty object through the set's static create() and hand it on as a
// MetadataRoot pointer, so it must be cast back to its own class before its properties can be
// reached.
class SubDescriptor : public MetadataObject {
public:
    SubDescriptor() = default;
    ~SubDescriptor() override;
};

class ContainerConstraintsSubDescriptor : public SubDescriptor {
public:
    static boost::shared_ptr<ContainerConstraintsSubDescriptor> create();
};

class GenericLocator : public MetadataObject {
public:
    GenericLocator() = default;
    ~GenericLocator() override;
};

class NetworkLocator : public GenericLocator {
public:
    static boost::shared_ptr<NetworkLocator> create();

    void setURLString(const std::wstring& url) { m_URLString = url; }
    const std::wstring& getURLString() const { return m_URLString; }

private:
    // Starts empty and has no presence flag, so a URL that was never set looks the same as one set
    // to an empty string.
    std::wstring m_URLString;
};

class TextLocator : public GenericLocator {
public:
    static boost::shared_ptr<TextLocator> create();

    void setLocatorName(const std::wstring& name) { m_LocatorName = name; }
    const std::wstring& getLocatorName() const { return m_LocatorName; }

private:
    std::wstring m_LocatorName;
};

// Adds no create() of its own; the concrete factories derived from it supply one.
class SubDescriptorFactory : public MetadataObjectFactory {
public:
    const std::type_info& getType() const override { return typeid(SubDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class ContainerConstraintsSubDescriptorFactory : public SubDescriptorFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return ContainerConstraintsSubDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(ContainerConstraintsSubDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class GenericLocatorFactory : public MetadataObjectFactory {
public:
    const std::type_info& getType() const override { return typeid(GenericLocator); }
    TRELKIT_SET_FACTORY_STEPS
};

class NetworkLocatorFactory : public GenericLocatorFactory {
public:
    // Declared because this set introduces a property to enter in the primer. The base
    // constructors run first, so inherited entries are already there.
    // ContainerConstraintsSubDescriptorFactory has nothing to enter and needs no such constructor.
    NetworkLocatorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return NetworkLocator::create(); }
    const std::type_info& getType() const override { return typeid(NetworkLocator); }
    TRELKIT_SET_FACTORY_STEPS
};

class TextLocatorFactory : public GenericLocatorFactory {
public:
    TextLocatorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return TextLocator::create(); }
    const std::type_info& getType() const override { return typeid(TextLocator); }
    TRELKIT_SET_FACTORY_STEPS
};
