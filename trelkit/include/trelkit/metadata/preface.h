// The root of a header, the preface (dates, versions, the identifications and content storage it
// owns, the primary package it names without owning, pattern and container labels), and the
// identification of one application that made or changed the file.
#pragma once

#include <string>
#include <vector>

#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/object.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/metadata/values.h"

// A new identification has a new generation UID, then one reading of the kit's clock.
class Identification : public MetadataObject {
public:
    Identification();
    static boost::shared_ptr<Identification> create();

    // Required values have no presence check: the getter returns whatever the member holds, set or
    // not, and the setter replaces it by copy.
    TRELKIT_REQUIRED_VALUE(MXFUID, ThisGenerationUID, m_ThisGenerationUID)
    TRELKIT_REQUIRED_VALUE(std::wstring, CompanyName, m_CompanyName)
    TRELKIT_REQUIRED_VALUE(std::wstring, ProductName, m_ProductName)
    TRELKIT_OPTIONAL_VALUE(MXFProductVersion, ProductVersion, m_ProductVersion, "Identification.productVersion")
    TRELKIT_REQUIRED_VALUE(std::wstring, VersionString, m_VersionString)
    TRELKIT_REQUIRED_VALUE(MXFUID, ProductUID, m_ProductUID)
    TRELKIT_REQUIRED_VALUE(MXFTimestamp, ModificationDate, m_ModificationDate)
    TRELKIT_OPTIONAL_VALUE(MXFProductVersion, ToolkitVersion, m_ToolkitVersion, "Identification.toolkitVersion")
    TRELKIT_OPTIONAL_VALUE(std::wstring, Platform, m_Platform, "Identification.platform")

private:
    MXFUID m_ThisGenerationUID;
    std::wstring m_CompanyName, m_ProductName;
    // Absent until set. Reading it while absent fails the check "Identification.productVersion is
    // present", so callers test hasProductVersion first.
    OptionalValue<MXFProductVersion> m_ProductVersion;
    std::wstring m_VersionString;
    MXFUID m_ProductUID;  // zero
    MXFTimestamp m_ModificationDate;
    OptionalValue<MXFProductVersion> m_ToolkitVersion;
    OptionalValue<std::wstring> m_Platform;
};

class Preface : public MetadataObject {
public:
    Preface();
    // Prefer this to a preface on the stack: taking ownership of identifications or a content
    // storage needs the preface's own shared pointer.
    static boost::shared_ptr<Preface> create();

    TRELKIT_REQUIRED_VALUE(MXFTimestamp, LastModifiedDate, m_LastModifiedDate)
    TRELKIT_REQUIRED_VALUE(unsigned short, Version, m_Version)
    TRELKIT_OPTIONAL_VALUE(unsigned int, ObjectModelVersion, m_ObjectModelVersion, "Preface.objectModelVersion")

    void setPrimaryPackage(boost::shared_ptr<GenericPackage> package) { m_PrimaryPackage.set(package); }
    // Two different outcomes for a missing package: the check fails when the reference was never
    // set or was removed, but an empty pointer comes back when it was set and the package has
    // since been destroyed. So hasPrimaryPackage does not replace a null test.
    boost::shared_ptr<GenericPackage> getPrimaryPackage() { return m_PrimaryPackage.get("Preface.primaryPackage"); }
    boost::shared_ptr<GenericPackage const> getPrimaryPackage() const {
        return m_PrimaryPackage.get("Preface.primaryPackage");
    }
    bool hasPrimaryPackage() const { return m_PrimaryPackage.has(); }
    // Drops only the reference; the package stays with its owner.
    void removePrimaryPackage() { m_PrimaryPackage.remove(); }

    // The index may equal the count, which appends: with two identifications, 2 is accepted and 3
    // fails "valid index". Ownership is taken before the list changes, so a failed ownership check
    // leaves the list as it was.
    void insertIdentificationAt(unsigned long index, boost::shared_ptr<Identification> identification) {
        m_Identifications.insertAt(*this, index, identification);
    }
    // Releases ownership first, then erases, so every later identification moves down by one
    // index.
    void removeIdentificationAt(unsigned long index) { m_Identifications.removeAt(*this, index); }
    void addIdentification(boost::shared_ptr<Identification> identification) {
        m_Identifications.add(*this, identification);
    }
    boost::shared_ptr<Identification> getIdentificationAt(unsigned long index) { return m_Identifications.getAt(index); }
    boost::shared_ptr<Identification const> getIdentificationAt(unsigned long index) const {
        return m_Identifications.getAt(index);
    }
    unsigned long getIdentificationCount() const { return m_Identifications.getCount(); }

    // The old storage is given up and the new one taken in a single swap before the pointer is
    // replaced. An empty pointer leaves the preface without a storage, and the getters then return
    // empty instead of failing a check.
    void setContentStorage(boost::shared_ptr<ContentStorage> storage) { m_ContentStorage.set(*this, storage); }
    boost::shared_ptr<ContentStorage> getContentStorage() { return m_ContentStorage.get(); }
    boost::shared_ptr<ContentStorage const> getContentStorage() const { return m_ContentStorage.get(); }

    // The label lists are replaced whole. To add one label, copy the list, extend the copy and set
    // it again.
    TRELKIT_REQUIRED_VALUE(KLVKey, OperationalPattern, m_OperationalPattern)
    TRELKIT_REQUIRED_VALUE(std::vector<KLVKey>, EssenceContainers, m_EssenceContainers)
    TRELKIT_REQUIRED_VALUE(std::vector<KLVKey>, DMSchemes, m_DMSchemes)

private:
    MXFTimestamp m_LastModifiedDate;
    // Decimal 258. Without an initializer a plain integer member would start out indeterminate.
    unsigned short m_Version = 0x0102;
    OptionalValue<unsigned int> m_ObjectModelVersion;
    // Weak because an object has a single owner: a strong reference here would claim a package
    // that belongs elsewhere in the tree.
    WeakReference<GenericPackage> m_PrimaryPackage;
    StrongReferenceArray<Identification> m_Identifications;
    StrongReference<ContentStorage> m_ContentStorage;
    KLVKey m_OperationalPattern;
    std::vector<KLVKey> m_EssenceContainers, m_DMSchemes;
};

class PrefaceFactory : public MetadataObjectFactory {
public:
    PrefaceFactory();
    boost::shared_ptr<MetadataRoot> create() override { return Preface::create(); }
    const std::type_info& getType() const override { return typeid(Preface); }
    // Declares the set key, parse and code overrides; their definitions must change together with
    // the properties above.
    TRELKIT_SET_FACTORY_STEPS
};

class IdentificationFactory : public MetadataObjectFactory {
public:
    IdentificationFactory();
    boost::shared_ptr<MetadataRoot> create() override { return Identification::create(); }
    const std::type_info& getType() const override { return typeid(Identification); }
    TRELKIT_SET_FACTORY_STEPS
};
