// Content storage and essence container data: construction values, the optional array's
// presence rules, the two coding orders, reports and UMID forms.
#include <gtest/gtest.h>

#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/keys.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

TEST(MetadataContentStorage, PresenceAndCodingOrder) {
    auto storage = ContentStorage::create();
    EXPECT_EQ(storage->getPackageCount(), 0u);
    EXPECT_FALSE(storage->hasEssenceContainerData());
    // The count of an absent array is a failure, not 0, so hasEssenceContainerData() has to be
    // asked first. The packages are required and simply count 0.
    EXPECT_EQ(Failure([&] { storage->getEssenceContainerDataCount(); }),
              "assertion failure: ContentStorage.essenceContainerData is present");
    ContentStorageFactory factory(false);
    MXFPropertyMap coded = Coded(factory, storage);
    // The packages array is coded even when it is empty: count 0, then element size 16.
    EXPECT_EQ(coded.at(keys::contentStorage::packages.key), (Bytes{0, 0, 0, 0, 0, 0, 0, 16}));
    EXPECT_EQ(coded.count(keys::contentStorage::essenceContainerData.key), 0u);

    auto data = EssenceContainerData::create();
    // An absent array accepts index 0 at most, so 1 is refused, and the data object is left
    // without an owner and can be added next.
    EXPECT_EQ(Failure([&] { storage->insertEssenceContainerDataAt(1, data); }), "assertion failure: valid index");
    EXPECT_FALSE(data->isOwned());
    storage->addEssenceContainerData(data);
    EXPECT_EQ(storage->getEssenceContainerDataCount(), 1u);
    auto package = MaterialPackage::create();
    storage->addPackage(package);
    for (bool first : {false, true}) {
        // The flag chooses which array hands over its children first: with false the package
        // leads, with true the essence container data does.
        ContentStorageFactory ordered(first);
        MXFCodedChildren children;
        Coded(ordered, storage, &children);
        ASSERT_EQ(children.size(), 2u);
        // The cast gives both branches of the conditional a common pointer type.
        EXPECT_EQ(children.front(), first ? boost::shared_ptr<MetadataRoot const>(data) : package);
    }
    // Removing the last element leaves the array present and empty, so it still codes as a batch
    // of count 0. Only removeEssenceContainerData() below makes it absent again.
    storage->removeEssenceContainerDataAt(0);
    EXPECT_TRUE(storage->hasEssenceContainerData());
    EXPECT_EQ(Coded(factory, storage).at(keys::contentStorage::essenceContainerData.key),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 16}));
    // An empty pointer is accepted here and refused at coding.
    storage->addEssenceContainerData(nullptr);
    EXPECT_EQ(Failure([&] { Coded(factory, storage); }),
              "assertion failure: ContentStorage.essenceContainerDataItem is present");
    storage->removeEssenceContainerData();
    EXPECT_FALSE(storage->hasEssenceContainerData());

    // A stored empty batch leaves the property absent.
    coded = Coded(factory, storage);
    // Coding can produce this batch, as shown above, but parsing it gives an absent array, so this
    // state does not survive a round trip.
    coded[keys::contentStorage::essenceContainerData.key] = Bytes{0, 0, 0, 0, 0, 0, 0, 16};
    ParsedSet parsed = ParseWith(factory, coded);
    EXPECT_TRUE(parsed.reports.empty());
    EXPECT_FALSE(boost::dynamic_pointer_cast<ContentStorage>(parsed.object)->hasEssenceContainerData());
    EXPECT_EQ(parsed.references.size(), 1u);  // the package
}

TEST(MetadataContentStorage, EssenceContainerData) {
    auto data = EssenceContainerData::create();
    // A new linked package UID is not all zeros: it starts with 13 fixed bytes, followed here by
    // three zeros.
    const UMID& umid = data->getLinkedPackageUID();
    EXPECT_EQ(Bytes(umid.bytes, umid.bytes + 16),
              (Bytes{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x23, 0x13, 0, 0, 0}));
    EXPECT_EQ(Failure([&] { data->getIndexSID(); }), "assertion failure: EssenceContainerData.indexSID is present");
    EssenceContainerDataFactory factory;
    MXFPropertyMap coded = Coded(factory, data);
    // Instance UID, linked package UID and body SID. The index SID is optional and absent.
    EXPECT_EQ(coded.size(), 3u);
    EXPECT_EQ(coded.at(keys::essenceContainerData::bodySID.key), Bytes(4, 0));
    // A length of 64 bytes selects the extended form, which has to come back at the same length in
    // the final comparison.
    coded[keys::essenceContainerData::linkedPackageUID.key] = Bytes(64, 0x21);
    coded[keys::essenceContainerData::indexSID.key] = Bytes{0, 0, 0, 2};
    ParsedSet parsed = ParseWith(factory, coded);
    EXPECT_TRUE(parsed.reports.empty());
    auto back = boost::dynamic_pointer_cast<EssenceContainerData>(parsed.object);
    EXPECT_TRUE(back->getLinkedPackageUID().extended);
    EXPECT_EQ(back->getIndexSID(), 2u);
    EXPECT_TRUE(Coded(factory, back) == coded);

    EXPECT_EQ(ParseWith(factory, MXFPropertyMap()).reports,
              (std::vector<std::string>{"missing EssenceContainerData.linkedPackageUID",
                                        "missing EssenceContainerData.bodySID", "missing MetadataRoot.instanceUID"}));
    EXPECT_EQ(ParseWith(*boost::make_shared<ContentStorageFactory>(false), MXFPropertyMap()).reports,
              (std::vector<std::string>{"missing ContentStorage.packages", "missing MetadataRoot.instanceUID"}));
}

}  // namespace
