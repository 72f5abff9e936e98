// The metadata-object level of the set factories: the optional Generation UID.
#include <gtest/gtest.h>

#include "metadata_test_sets.h"
#include "trelkit/metadata/object.h"

namespace {

using namespace metadata_test;
using klv_test::Failure;

// Runs one property map through three parses, with the Generation UID absent, present and one byte
// too long, and codes the first two results back. Note adds no properties and NoteFactory supplies
// just its creator, type and set key, so each value seen comes from the metadata-object level or
// the root beneath it. The steps depend on their order, because each one changes the map that the
// step before it left. The abstract level is then called directly, with an object of another
// class.
class Note : public MetadataObject {};

class NoteFactory : public MetadataObjectFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return boost::make_shared<Note>(); }
    const std::type_info& getType() const override { return typeid(Note); }
    const KLVKey& getSetKey() const override { return kNoteSet; }
    const KLVKey kNoteSet = SetKey(4);
};

TEST(MetadataObjects, GenerationUIDIsOptional) {
    NoteFactory factory;
    MXFMetadataFactory& frame = factory;
    EXPECT_EQ(frame.getSetPrimer(typeid(Note)).at(MetadataObjectFactory::GENERATION_UID_KEY), 0x0102);
    // The two entries are the Generation UID and the instance UID inherited from the root level.
    EXPECT_EQ(frame.getSetPrimer(typeid(Note)).size(), 2u);
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(errors);

    MXFPrimedSet set;
    set.key = factory.kNoteSet;
    set.properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(Uid(1));
    const auto absent = boost::dynamic_pointer_cast<Note>(factory.parse(set).first);
    EXPECT_FALSE(absent->hasGenerationUID());
    EXPECT_EQ(Failure([&] { absent->getGenerationUID(); }), "assertion failure: MetadataObject.generationUID is present");
    EXPECT_EQ(factory.code(absent).first.properties.count(MetadataObjectFactory::GENERATION_UID_KEY), 0u);
    EXPECT_TRUE(errors->reports.empty());

    set.properties[MetadataObjectFactory::GENERATION_UID_KEY] = UidBytes(Uid(2));
    const auto present = boost::dynamic_pointer_cast<Note>(factory.parse(set).first);
    EXPECT_EQ(present->getGenerationUID(), Uid(2));
    const MXFCodeResult coded = factory.code(present);
    // Comparing whole maps proves that both UIDs come out byte for byte and that coding adds
    // nothing else.
    EXPECT_EQ(coded.first.properties, set.properties);
    EXPECT_TRUE(coded.first.key.identical(SetKey(4)));
    present->removeGenerationUID();
    EXPECT_FALSE(present->hasGenerationUID());

    // The value grows from 16 bytes to 17. It is reported and dropped, and the parse still returns
    // an object, with the property absent.
    set.properties[MetadataObjectFactory::GENERATION_UID_KEY].push_back(0);
    const auto invalid = boost::dynamic_pointer_cast<Note>(factory.parse(set).first);
    EXPECT_FALSE(invalid->hasGenerationUID());
    ASSERT_EQ(errors->reports.size(), 1u);
    EXPECT_EQ(errors->reports[0].id, metadata_errors::INVALID_PROPERTY);
    EXPECT_EQ(errors->reports[0].message,
              "invalid MetadataObject.generationUID value - assertion failure: valid external length");

    // The abstract level's own type and key, and its class check.
    EXPECT_TRUE(factory.MetadataObjectFactory::getType() == typeid(MetadataObject));
    // The qualified call bypasses the override in NoteFactory, which would answer with SetKey(4).
    EXPECT_EQ(klv_test::Text(factory.MetadataObjectFactory::getSetKey()), "06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.01.00");
    dangling_refs_t references;
    EXPECT_EQ(Failure([&] { factory.parseProperties(set.properties, boost::make_shared<Item>(), references); }),
              "assertion failure: object is a MetadataObject");
    MXFPropertyMap properties;
    MXFCodedChildren children;
    EXPECT_EQ(Failure([&] { factory.codeProperties(boost::make_shared<Item>(), properties, children); }),
              "assertion failure: object is a MetadataObject");
}

}  // namespace
