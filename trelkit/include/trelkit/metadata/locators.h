// The small sets below a descriptor: sub-descriptors (the abstract base, and the container
// constraints sub-descriptor, which has no property) and locators (network and text, one string
// each).
#pragma once

#include <string>

#include "trelkit/metadata/object.h"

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

class SubDescriptorFactory : public MetadataObjectFactory {
public:
    const std::type_info& getType() const override { return typeid(SubDescriptor); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};

class ContainerConstraintsSubDescriptorFactory : public SubDescriptorFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return ContainerConstraintsSubDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(ContainerConstraintsSubDescriptor); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};

class GenericLocatorFactory : public MetadataObjectFactory {
public:
    const std::type_info& getType() const override { return typeid(GenericLocator); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};

class NetworkLocatorFactory : public GenericLocatorFactory {
public:
    NetworkLocatorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return NetworkLocator::create(); }
    const std::type_info& getType() const override { return typeid(NetworkLocator); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};

class TextLocatorFactory : public GenericLocatorFactory {
public:
    TextLocatorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return TextLocator::create(); }
    const std::type_info& getType() const override { return typeid(TextLocator); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};
