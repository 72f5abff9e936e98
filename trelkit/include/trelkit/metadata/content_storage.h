// The content storage below the preface: every package of the file and, when present, one
// essence container data set per container, tying its stream IDs to a package by UMID (a plain
// value: nothing resolves or checks it).
#pragma once

#include "trelkit/metadata/object.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/metadata/values.h"

// Keeps two ordered, owned lists: the packages and the essence container data sets, which link a
// package UMID to a body stream ID and, optionally, an index stream ID. The package list may be
// empty but has no absent state; the other list can be missing altogether. The link is held by
// value, so removing a package leaves its data set in place and the caller has to remove both. Two
// factories create the objects, and the one for the storage is told the coding order of the two
// lists when it is built.
class EssenceContainerData : public MetadataObject {
public:
    static boost::shared_ptr<EssenceContainerData> create();

    TRELKIT_REQUIRED_VALUE(UMID, LinkedPackageUID, m_LinkedPackageUID)
    TRELKIT_OPTIONAL_VALUE(unsigned int, IndexSID, m_IndexSID, "EssenceContainerData.indexSID")
    TRELKIT_REQUIRED_VALUE(unsigned int, BodySID, m_BodySID)

private:
    UMID m_LinkedPackageUID;  // a new basic UMID
    // Optional where the body ID is a plain number: having no index ID is a state of its own,
    // apart from a stored 0.
    OptionalValue<unsigned int> m_IndexSID;
    unsigned int m_BodySID = 0;
};

class ContentStorage : public MetadataObject {
public:
    static boost::shared_ptr<ContentStorage> create();

    // Packages from this index on move back by one, so indexes noted earlier may no longer fit.
    void insertPackageAt(unsigned long index, boost::shared_ptr<GenericPackage> package) {
        m_Packages.insertAt(*this, index, package);
    }
    void removePackageAt(unsigned long index) { m_Packages.removeAt(*this, index); }
    void addPackage(boost::shared_ptr<GenericPackage> package) { m_Packages.add(*this, package); }
    boost::shared_ptr<GenericPackage> getPackageAt(unsigned long index) { return m_Packages.getAt(index); }
    boost::shared_ptr<GenericPackage const> getPackageAt(unsigned long index) const { return m_Packages.getAt(index); }
    unsigned long getPackageCount() const { return m_Packages.getCount(); }

    // The first insertion also makes the list present; there is no separate call to create it.
    void insertEssenceContainerDataAt(unsigned long index, boost::shared_ptr<EssenceContainerData> data) {
        m_EssenceContainerData.insertAt(*this, index, data);
    }
    // Taking out the last entry leaves a present list with a count of 0;
    // removeEssenceContainerData() is what makes it absent.
    void removeEssenceContainerDataAt(unsigned long index) {
        m_EssenceContainerData.removeAt(*this, index, kEssenceContainerData);
    }
    void addEssenceContainerData(boost::shared_ptr<EssenceContainerData> data) {
        m_EssenceContainerData.add(*this, data);
    }
    boost::shared_ptr<EssenceContainerData> getEssenceContainerDataAt(unsigned long index) {
        return m_EssenceContainerData.getAt(index, kEssenceContainerData);
    }
    boost::shared_ptr<EssenceContainerData const> getEssenceContainerDataAt(unsigned long index) const {
        return m_EssenceContainerData.getAt(index, kEssenceContainerData);
    }
    // Ask hasEssenceContainerData() first, as the count belongs to a present list.
    unsigned long getEssenceContainerDataCount() const { return m_EssenceContainerData.getCount(kEssenceContainerData); }
    bool hasEssenceContainerData() const { return m_EssenceContainerData.has(); }
    void removeEssenceContainerData() { m_EssenceContainerData.remove(*this); }

private:
    // One spelling of the property's name for the calls that work on a present list; adding,
    // inserting and dropping the whole list do not take it.
    static constexpr const char* kEssenceContainerData = "ContentStorage.essenceContainerData";
    // Held by base type, so one list can mix package kinds in a single order.
    StrongReferenceArray<GenericPackage> m_Packages;
    OptionalStrongReferenceArray<EssenceContainerData> m_EssenceContainerData;
};

// With `essenceContainerDataFirst` the essence container data sets are coded before the packages.
class ContentStorageFactory : public MetadataObjectFactory {
public:
    // explicit keeps a bare bool from turning into a factory by conversion.
    explicit ContentStorageFactory(bool essenceContainerDataFirst);
    boost::shared_ptr<MetadataRoot> create() override { return ContentStorage::create(); }
    const std::type_info& getType() const override { return typeid(ContentStorage); }
    TRELKIT_SET_FACTORY_STEPS

private:
    // const, so a factory keeps one order for life; coding both ways takes two factory objects.
    const bool m_EssenceContainerDataFirst;
};

class EssenceContainerDataFactory : public MetadataObjectFactory {
public:
    EssenceContainerDataFactory();
    boost::shared_ptr<MetadataRoot> create() override { return EssenceContainerData::create(); }
    const std::type_info& getType() const override { return typeid(EssenceContainerData); }
    TRELKIT_SET_FACTORY_STEPS
};
