// Packages: construction values (a new basic UMID, two clock readings), UMID forms, reports in
// property order, an empty track batch, and where the descriptor goes among the children.
#include <gtest/gtest.h>

#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/packages.h"

namespace {

using namespace klv_test;
using namespace metadata_test;
namespace keys = mxfkeys;

// Builds packages, codes them to property maps and parses those maps back, checking what
// construction fills in and what the factories refuse or report. A source package must have a
// descriptor before it can be coded. After a parse the descriptor is just a dangling reference,
// which the test resolves by hand before coding again. The factory's constructor flag decides
// whether the descriptor goes before or after the tracks among the coded children.
TEST(MetadataPackages, NewPackagesAndUMIDForms) {
    int readings = 0;
    // Each reading is one second later than the last, so the order of the readings shows: creation
    // takes 1700000000 and modification 1700000001.
    util::SetUTCClockForTesting([&] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + readings++));
    });
    auto package = SourcePackage::create();
    // The lambda refers to the local counter, so it must be replaced before this function returns.
    util::SetUTCClockForTesting({});
    const Bytes label{0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0F, 0x23, 0x13, 0, 0, 0};
    const UMID& umid = package->getPackageUID();
    EXPECT_FALSE(umid.extended);
    EXPECT_EQ(Bytes(umid.bytes, umid.bytes + 16), label);
    // The 16 bytes after the label differ from package to package, so the test asks just that they
    // are not all zero and that two packages compare unequal.
    EXPECT_NE(Bytes(umid.bytes + 16, umid.bytes + 32), Bytes(16, 0));
    EXPECT_FALSE(MaterialPackage::create()->getPackageUID() == umid);
    // 2023-11-14 22:13:20, then a second later.
    EXPECT_TRUE(package->getPackageCreationDate() == MXFTimestamp(2023, 11, 14, 22, 13, 20, 0));
    EXPECT_TRUE(package->getPackageModifiedDate() == MXFTimestamp(2023, 11, 14, 22, 13, 21, 0));
    EXPECT_EQ(Failure([&] { package->getName(); }), "assertion failure: GenericPackage.name is present");

    SourcePackageFactory factory(false);
    EXPECT_EQ(Failure([&] { Coded(factory, package); }), "assertion failure: SourcePackage.descriptor is present");
    package->setDescriptor(CDCIPictureDescriptor::create());
    MXFPropertyMap coded = Coded(factory, package);
    EXPECT_EQ(coded.count(keys::genericPackage::name.key), 0u);
    // No tracks still gives a batch: a count of 0, then the element size 16. The property is
    // required, so leaving it out would be reported on parsing.
    EXPECT_EQ(coded.at(keys::genericPackage::tracks.key), (Bytes{0, 0, 0, 0, 0, 0, 0, 16}));

    // 64 bytes come back as they were; 33 are reported and the construction UMID stays.
    coded[keys::genericPackage::packageUID.key] = Bytes(64, 0x5A);
    ParsedSet parsed = ParseWith(factory, coded);
    EXPECT_TRUE(parsed.reports.empty());
    auto back = boost::dynamic_pointer_cast<SourcePackage>(parsed.object);
    EXPECT_TRUE(back->getPackageUID().extended);
    EXPECT_EQ(back->getTrackCount(), 0u);
    // Resolving installs a fresh descriptor with its own instance UID. It is given the original's
    // UID next, otherwise the coded reference would differ and the map comparison would fail.
    parsed.references.begin()->second->resolve(CDCIPictureDescriptor::create());
    back->getDescriptor()->setInstanceUID(package->getDescriptor()->getInstanceUID());
    EXPECT_TRUE(Coded(factory, back) == coded);
    coded[keys::genericPackage::packageUID.key] = Bytes(33, 0x5A);
    parsed = ParseWith(factory, coded);
    ASSERT_EQ(parsed.reports.size(), 1u);
    // Finding the text at position 0 makes this a prefix test, which leaves the cause after the
    // dash open.
    EXPECT_EQ(parsed.reports[0].rfind("invalid GenericPackage.packageUID value - ", 0), 0u);
    const UMID& kept = boost::dynamic_pointer_cast<SourcePackage>(parsed.object)->getPackageUID();
    EXPECT_EQ(Bytes(kept.bytes, kept.bytes + 16), label);
}

TEST(MetadataPackages, ReportsAndClassChecks) {
    // The reports run from the source package level through the generic package to the root, so
    // each level reads its own properties before it calls its base. The absent name and Generation
    // UID are optional and go unreported.
    EXPECT_EQ(ParseWith(*boost::make_shared<SourcePackageFactory>(false), MXFPropertyMap()).reports,
              (std::vector<std::string>{"missing SourcePackage.descriptor", "missing GenericPackage.packageUID",
                                        "missing GenericPackage.packageCreationDate",
                                        "missing GenericPackage.packageModifiedDate", "missing GenericPackage.tracks",
                                        "missing MetadataRoot.instanceUID"}));
    dangling_refs_t references;
    EXPECT_EQ(Failure([&] { MaterialPackageFactory().parseProperties({}, SourcePackage::create(), references); }),
              "assertion failure: object is a MaterialPackage");
    auto material = MaterialPackage::create();
    // The empty element is accepted here and refused only when the package is coded.
    material->addTrack(nullptr);
    MaterialPackageFactory factory;
    EXPECT_EQ(Failure([&] { Coded(factory, material); }), "assertion failure: GenericPackage.track is present");
}

TEST(MetadataPackages, DescriptorAfterOrBeforeTheTracks) {
    auto package = SourcePackage::create();
    auto track = TimelineTrack::create();
    track->setSegment(Sequence::create());
    package->addTrack(track);
    auto descriptor = CDCIPictureDescriptor::create();
    package->setDescriptor(descriptor);
    for (bool descriptorFirst : {false, true}) {
        SourcePackageFactory factory(descriptorFirst);
        MXFCodedChildren children;
        const MXFPropertyMap coded = Coded(factory, package, &children);
        ASSERT_EQ(children.size(), 2u);
        // The cast gives both arms of the conditional a common pointer type, since a descriptor
        // pointer and a track pointer have none.
        EXPECT_EQ(children.front(), descriptorFirst ? boost::shared_ptr<MetadataRoot const>(descriptor) : track);
        EXPECT_EQ(children.back(), descriptorFirst ? boost::shared_ptr<MetadataRoot const>(track) : descriptor);
        // The six are the instance UID, package UID, two dates, tracks and descriptor, and the
        // flag does not change them.
        EXPECT_EQ(coded.size(), 6u);
    }
}

}  // namespace
