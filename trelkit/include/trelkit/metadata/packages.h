// The packages of a header: the abstract generic package (UMID, name, dates and owned tracks), the
// material package and the source package with its owned essence descriptor. Readers walk tracks
// and descriptors through the const accessors and tell the kinds apart by run-time type.
#pragma once

#include <string>

#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/metadata/tracks.h"
#include "trelkit/metadata/values.h"

// A new package has a new basic UMID and two readings of the kit's clock, creation first.
class GenericPackage : public MetadataObject {
public:
    GenericPackage() = default;
    ~GenericPackage() override;

    TRELKIT_REQUIRED_VALUE(UMID, PackageUID, m_PackageUID)
    TRELKIT_OPTIONAL_VALUE(std::wstring, Name, m_Name, "GenericPackage.name")
    TRELKIT_REQUIRED_VALUE(MXFTimestamp, PackageCreationDate, m_PackageCreationDate)
    TRELKIT_REQUIRED_VALUE(MXFTimestamp, PackageModifiedDate, m_PackageModifiedDate)

    void insertTrackAt(unsigned long index, boost::shared_ptr<Track> track) { m_Tracks.insertAt(*this, index, track); }
    void removeTrackAt(unsigned long index) { m_Tracks.removeAt(*this, index); }
    void addTrack(boost::shared_ptr<Track> track) { m_Tracks.add(*this, track); }
    boost::shared_ptr<Track> getTrackAt(unsigned long index) { return m_Tracks.getAt(index); }
    boost::shared_ptr<Track const> getTrackAt(unsigned long index) const { return m_Tracks.getAt(index); }
    unsigned long getTrackCount() const { return m_Tracks.getCount(); }

private:
    UMID m_PackageUID;
    OptionalValue<std::wstring> m_Name;
    MXFTimestamp m_PackageCreationDate;
    MXFTimestamp m_PackageModifiedDate;
    StrongReferenceArray<Track> m_Tracks;
};

class MaterialPackage : public GenericPackage {
public:
    static boost::shared_ptr<MaterialPackage> create();
};

class SourcePackage : public GenericPackage {
public:
    static boost::shared_ptr<SourcePackage> create();

    void setDescriptor(boost::shared_ptr<GenericDescriptor> descriptor) { m_Descriptor.set(*this, descriptor); }
    boost::shared_ptr<GenericDescriptor> getDescriptor() { return m_Descriptor.get(); }
    boost::shared_ptr<GenericDescriptor const> getDescriptor() const { return m_Descriptor.get(); }

private:
    StrongReference<GenericDescriptor> m_Descriptor;
};

class GenericPackageFactory : public MetadataObjectFactory {
public:
    GenericPackageFactory();
    const std::type_info& getType() const override { return typeid(GenericPackage); }
    TRELKIT_SET_FACTORY_STEPS
};

class MaterialPackageFactory : public GenericPackageFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return MaterialPackage::create(); }
    const std::type_info& getType() const override { return typeid(MaterialPackage); }
    TRELKIT_SET_FACTORY_STEPS
};

// With `descriptorFirst` the descriptor (and what it owns) is coded before the tracks.
class SourcePackageFactory : public GenericPackageFactory {
public:
    explicit SourcePackageFactory(bool descriptorFirst);
    boost::shared_ptr<MetadataRoot> create() override { return SourcePackage::create(); }
    const std::type_info& getType() const override { return typeid(SourcePackage); }
    TRELKIT_SET_FACTORY_STEPS

private:
    const bool m_DescriptorFirst;
};
