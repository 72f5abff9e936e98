// Preface and identification: construction values, the primary package as a weak reference,
// children order and reports in property order.
#include <gtest/gtest.h>

#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/preface.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

// Codes a preface and an identification as they stand after construction, then parses empty
// property maps to see which properties are required and in what order they are reported. The
// preface owns its identifications and content storage and hands them on as children, while the
// primary package is only pointed at and is coded as a bare UID. A preface cannot be coded until
// it has a content storage.
TEST(MetadataPreface, DefaultsChildrenAndPrimaryPackage) {
    auto preface = Preface::create();
    EXPECT_EQ(preface->getVersion(), 0x0102);
    EXPECT_EQ(Failure([&] { preface->getObjectModelVersion(); }),
              "assertion failure: Preface.objectModelVersion is present");
    PrefaceFactory factory;
    EXPECT_EQ(Failure([&] { Coded(factory, preface); }), "assertion failure: Preface.contentStorage is present");
    auto storage = ContentStorage::create();
    auto identification = Identification::create();
    preface->setContentStorage(storage);
    preface->addIdentification(identification);
    MXFCodedChildren children;
    MXFPropertyMap coded = Coded(factory, preface, &children);
    EXPECT_EQ(coded.at(keys::preface::version.key), (Bytes{0x01, 0x02}));
    // With no schemes set, the property is still written as an empty batch: a count of 0 and the
    // element size 16.
    EXPECT_EQ(coded.at(keys::preface::dmSchemes.key), (Bytes{0, 0, 0, 0, 0, 0, 0, 16}));
    EXPECT_EQ(coded.count(keys::preface::primaryPackage.key), 0u);
    ASSERT_EQ(children.size(), 2u);
    // The storage was set first, yet it comes last: the factory fixes the order of the children,
    // not the order of the calls.
    EXPECT_EQ(children.front(), identification);
    EXPECT_EQ(children.back(), storage);

    {
        auto package = MaterialPackage::create();
        preface->setPrimaryPackage(package);
        EXPECT_FALSE(package->isOwned());
        // The reference is coded while the package is alive, because its UID is read from the
        // target.
        EXPECT_EQ(Coded(factory, preface).at(keys::preface::primaryPackage.key), UidBytes(package->getInstanceUID()));
    }
    // The package ended with the block above, as nothing owned it. The property still counts as
    // present but yields an empty pointer, and coding refuses it instead of leaving it out.
    // Callers must therefore test the pointer as well as the presence.
    EXPECT_TRUE(preface->hasPrimaryPackage());
    EXPECT_FALSE(preface->getPrimaryPackage());
    EXPECT_EQ(Failure([&] { Coded(factory, preface); }), "assertion failure: Preface.primaryPackage is present");

    IdentificationFactory identificationFactory;
    coded = Coded(identificationFactory, identification);
    // The product UID is coded as 16 zero bytes until it is set, so a new identification can be
    // coded at once.
    EXPECT_EQ(coded.at(keys::identification::productUID.key), Bytes(16, 0));
    EXPECT_EQ(coded.size(), 7u);  // instance UID and six required values
    EXPECT_EQ(Failure([&] { identification->getPlatform(); }), "assertion failure: Identification.platform is present");
}

TEST(MetadataPreface, ReportsInPropertyOrder) {
    // The object model version and primary package are missing from the map too, but being
    // optional they are not reported.
    EXPECT_EQ(ParseWith(*boost::make_shared<PrefaceFactory>(), MXFPropertyMap()).reports,
              (std::vector<std::string>{"missing Preface.lastModifiedDate", "missing Preface.version",
                                        "missing Preface.identifications", "missing Preface.contentStorage",
                                        "missing Preface.operationalPattern", "missing Preface.essenceContainers",
                                        "missing Preface.dmSchemes", "missing MetadataRoot.instanceUID"}));
    EXPECT_EQ(ParseWith(*boost::make_shared<IdentificationFactory>(), MXFPropertyMap()).reports,
              (std::vector<std::string>{"missing Identification.thisGenerationUID", "missing Identification.companyName",
                                        "missing Identification.productName", "missing Identification.versionString",
                                        "missing Identification.productUID", "missing Identification.modificationDate",
                                        "missing MetadataRoot.instanceUID"}));
    dangling_refs_t references;
    EXPECT_EQ(Failure([&] { PrefaceFactory().parseProperties({}, Identification::create(), references); }),
              "assertion failure: object is a Preface");
}

}  // namespace
