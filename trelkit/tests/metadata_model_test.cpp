// The set factory frame, the model factory and the model parser and coder, over the tests' own set
// classes: every parser report with its code, references in stored order whatever the arrival
// order, the coder's order and primer, and parse -> code -> parse.
#include <gtest/gtest.h>

#include <cstdio>

#include "metadata_test_sets.h"

namespace {

using namespace metadata_test;
using klv_test::Failure;

// "warning 07 backward strong reference - ...": the kind, the code's item byte and the text; any
// code outside 4C 4F 00 nn 95 D8 11 E1 BB B2 10 9A DD 4A C6 8C shows as "??".
std::vector<std::string> Reports(const klv_test::ErrorRecorder& errors) {
    std::vector<std::string> out;
    for (const auto& report : errors.reports) {
        const MXFUID expected = metadata_errors::code(report.id[3]);
        // Two hex digits and the terminating zero.
        char nn[3];
        std::snprintf(nn, sizeof nn, "%02X", report.id[3]);
        out.push_back(report.kind + " " + (report.id == expected ? std::string(nn) : "??") + " " + report.message);
    }
    return out;
}

std::string Printed(const MXFUID& uid) { return metadata_errors::printUID(uid); }

// One parser run with its collaborators. The parser is given plain addresses of the factory and
// the recorder, so both are declared before it and outlive it; a copied Parse would have a parser
// still pointing at the original's members.
struct Parse {
    ModelFactory factory;
    ModelRecorder models;
    // Shared ownership is needed because the factory holds its handler only weakly: this pointer
    // keeps the recorder alive, while the parser gets the same recorder as a raw pointer. Reports
    // from both therefore land in one list, in the order they occur.
    boost::shared_ptr<klv_test::ErrorRecorder> errors = boost::make_shared<klv_test::ErrorRecorder>();
    MXFMetadataModelParser parser{&models, &factory};

    Parse() {
        factory.setErrorHandler(errors);
        parser.setErrorHandler(errors.get());
    }

    // Feeds the sets in the given order, which is the arrival order the tests vary. The primer can
    // be empty because the sets already carry full property keys. wantsPrimedSet must come before
    // primedSet for every set, since primedSet asserts that the key was accepted; a refused set is
    // skipped.
    void Run(const std::vector<MXFPrimedSet>& sets) {
        parser.startMetadata();
        parser.primer(MXFMetadataPrimer());
        for (const MXFPrimedSet& set : sets) {
            if (parser.wantsPrimedSet(set.key)) parser.primedSet(set);
        }
        parser.endMetadata();
    }

    // Null both when nothing was delivered and when the first delivered object is not a Folder, so
    // callers check it or rely on a Folder being first.
    boost::shared_ptr<Folder> Root() const {
        return models.objects.empty() ? nullptr : boost::dynamic_pointer_cast<Folder>(models.objects.front());
    }
};

// Takes the set by value, so the caller's set stays as it was. The order of the UIDs is the stored
// order of the batch, and an empty list stores a batch without elements.
MXFPrimedSet WithItems(MXFPrimedSet set, std::initializer_list<MXFUID> uids) {
    set.properties[kItems] = UidBatch(uids);
    return set;
}

MXFPrimedSet WithChild(MXFPrimedSet set, const MXFUID& uid) {
    set.properties[kChild] = UidBytes(uid);
    return set;
}

TEST(MetadataModelParser, RootFirstAndEverythingReachableGivesOneObjectAndNoReport) {
    Parse p;
    MXFPrimedSet root = WithChild(WithItems(FolderSet(Uid(1)), {Uid(3), Uid(4)}), Uid(2));
    // One two-byte character, high byte first: 0x0041 is "A".
    root.properties[kName] = {0x00, 0x41};
    // Only the root gets a position, so the test can tell a position that was carried over (4096)
    // from one that was never set (the child).
    root.position = std::streampos(std::streamoff(4096));
    p.Run({root, ItemSet(Uid(2), 20), ItemSet(Uid(3), 30), ItemSet(Uid(4), 40)});
    // The streamed operand is evaluated only when the expectation fails, that is when there is at
    // least one report, so index 0 exists.
    EXPECT_TRUE(Reports(*p.errors).empty()) << Reports(*p.errors)[0];
    EXPECT_EQ(p.models.events, (std::vector<std::string>{"start", "model(1)", "end"}));
    const boost::shared_ptr<Folder> folder = p.Root();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->getInstanceUID(), Uid(1));
    EXPECT_EQ(folder->name, L"A");
    EXPECT_EQ(std::streamoff(folder->getStreampos()), 4096);
    ASSERT_NE(folder->child, nullptr);
    EXPECT_EQ(folder->child->count, 20u);
    ASSERT_EQ(folder->items.size(), 2u);
    EXPECT_EQ(folder->items[1]->count, 40u);
    // Ownership is set along with the reference: the item is in the folder's list and also names
    // the folder as its top owner.
    EXPECT_EQ(folder->items[1]->getTopOwner(), folder);
    EXPECT_FALSE(folder->child->hasStreampos());
}

TEST(MetadataModelParser, BatchTargetsEndInStoredOrderWhateverTheirArrival) {
    // After the owner: third, first, second.
    Parse after;
    after.Run({WithItems(FolderSet(Uid(1)), {Uid(11), Uid(12), Uid(13)}), ItemSet(Uid(13), 3), ItemSet(Uid(11), 1),
               ItemSet(Uid(12), 2)});
    EXPECT_TRUE(Reports(*after.errors).empty());
    ASSERT_EQ(after.Root()->items.size(), 3u);
    // The counts were chosen as 1, 2, 3 in stored order, so index i must hold i + 1.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(after.Root()->items[i]->count, i + 1);
    // The places used as the targets arrived: 13 goes to index 0 of the empty list, 11 to index 0
    // before it, and 12 to index 1 between the two. Appending and sorting afterwards would give
    // the same list but not these indices.
    EXPECT_EQ(after.Root()->insertIndices, (std::vector<unsigned long>{0, 0, 1}));

}

TEST(MetadataModelParser, EachReportWithItsCodeAndText) {
    // One run: the sets in arrival order, the complete list of reports in the order they are made,
    // and the number of objects delivered. Reports about single sets come first; those about the
    // whole model, 09 and then 08, follow at the end.
    struct Case {
        const char* name;
        std::vector<MXFPrimedSet> sets;
        std::vector<std::string> reports;
        // Counts the objects left without an owner, not the sets. In "backward strong reference"
        // three sets arrive, the item ends up owned by folder 2, and folders 1 and 2 remain, which
        // gives 2.
        size_t modelSize;
    };
    // Sixteen different bytes, so that the printed form below fixes the byte order and the
    // grouping and not just the digits.
    unsigned char printable[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const MXFUID p = MXFUID::fromBytes(printable);
    const std::string P = "00112233-4455-6677-8899-aabbccddeeff";
    const std::string U2 = Printed(Uid(2)), U3 = Printed(Uid(3)), U9 = Printed(Uid(9));
    // Some outcomes are easy to misread. A reference refused with 05 or 06 stays unresolved and is
    // reported again as dangling. "unreferenced" leaves two items over, yet 08 is reported once
    // and names the first. In "first not root" the item that arrived first becomes owned by the
    // later folder, which causes 0A; an unowned Item arriving first, as in the missing property
    // case, does not.
    const Case cases[] = {
        {"backward strong reference",
         {FolderSet(Uid(1)), ItemSet(p, 1), WithChild(FolderSet(Uid(2)), p)},
         {"warning 07 backward strong reference - " + P, "warning 08 unreferenced objects - " + U2},
         2},
        {"duplicate",
         {WithItems(FolderSet(Uid(1)), {Uid(2)}), ItemSet(Uid(2), 1), ItemSet(Uid(2), 2)},
         {"error 04 duplicate MetadataRoot.instanceUID - " + U2, "warning 08 unreferenced objects - " + U2},
         2},
        {"owned target",
         {WithItems(WithChild(FolderSet(Uid(1)), Uid(2)), {Uid(2)}), ItemSet(Uid(2), 1)},
         {"error 05 referenced object is already owned - " + U2, "warning 09 model has dangling references - " + U2},
         1},
        {"wrong class",
         {WithChild(FolderSet(Uid(1)), Uid(3)), FolderSet(Uid(3))},
         {"error 06 invalid reference - " + U3 + " - assertion failure: object is value type",
          "warning 09 model has dangling references - " + U3, "warning 08 unreferenced objects - " + U3},
         2},
        {"dangling",
         {WithItems(FolderSet(Uid(1)), {Uid(9), Uid(3)}), ItemSet(Uid(3), 1)},
         {"warning 09 model has dangling references - " + U9},
         1},
        {"first not root",
         {ItemSet(Uid(2), 1), WithChild(FolderSet(Uid(1)), Uid(2))},
         {"warning 07 backward strong reference - " + U2, "error 0A first object is not model root"},
         1},
        {"unreferenced",
         {FolderSet(Uid(1)), ItemSet(Uid(2), 1), ItemSet(Uid(3), 1)},
         {"warning 08 unreferenced objects - " + U2},
         3},
        {"missing and invalid properties",
         {[] {
              MXFPrimedSet set = ItemSet(Uid(1), 1);
              // Both faults sit in one set, to show that a missing property does not stop the next
              // one from being checked and that the object is still delivered.
              set.properties.erase(kCount);
              // Makes the value 17 bytes. Too long a value fails on its length, while one that is
              // too short fails on the read.
              set.properties[MetadataRootFactory::INSTANCE_UID_KEY].push_back(0);
              return set;
          }()},
         {"error 02 missing Item.count",
          "error 03 invalid MetadataRoot.instanceUID value - assertion failure: valid external length"},
         1},
        {"batch count 2^31-1 in 8 bytes",
         {[] {
              MXFPrimedSet set = FolderSet(Uid(1));
              // Four bytes of count, 0x7FFFFFFF, then four bytes of element length, 0x10, and no
              // element at all. The header announces nearly 32 GiB, and the result must be an
              // ordinary invalid value report when the first element cannot be read.
              set.properties[kItems] = {0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x10};
              return set;
          }()},
         {"error 03 invalid Folder.items value - assertion failure: successful read()"},
         1},
    };
    for (const Case& c : cases) {
        // A new factory, parser and recorder for each case, because the factory remembers its
        // choices and the recorder accumulates reports.
        Parse run;
        run.Run(c.sets);
        EXPECT_EQ(Reports(*run.errors), c.reports) << c.name;
        EXPECT_EQ(run.models.objects.size(), c.modelSize) << c.name;
    }
}

TEST(MetadataModelParser, SpecialCases) {
    // A duplicate's references resolve to the first object of that UID.
    Parse duplicate;
    duplicate.Run({ItemSet(Uid(2), 1), ItemSet(Uid(2), 2), WithChild(FolderSet(Uid(1)), Uid(2))});
    ASSERT_EQ(duplicate.models.objects.size(), 2u);
    EXPECT_EQ(boost::dynamic_pointer_cast<Item>(duplicate.models.objects[0])->count, 2u);  // the unowned second
    // The folder arrived third but stands at index 1, because the first item became its child and
    // left the list of unowned objects.
    EXPECT_EQ(duplicate.models.objects[1]->getInstanceUID(), Uid(1));

    // A weak reference to an owned object: no ownership report, the owner stays.
    Parse weak;
    MXFPrimedSet root = WithItems(FolderSet(Uid(1)), {Uid(2)});
    root.properties[kFavourite] = UidBytes(Uid(2));
    weak.Run({root, ItemSet(Uid(2), 7)});
    EXPECT_TRUE(Reports(*weak.errors).empty());
    // Both references lead to the same object; the weak one must not be counted as a second owner,
    // which would give report 05.
    EXPECT_EQ(weak.Root()->favourite.lock(), weak.Root()->items[0]);

    // A set key no factory parses.
    Parse unknown;
    MXFPrimedSet other = FolderSet(Uid(5));
    other.key = SetKey(9);
    unknown.Run({FolderSet(Uid(1)), other});
    EXPECT_EQ(Reports(*unknown.errors),
              (std::vector<std::string>{"warning 01 unrecognized (dark) metadata - "
                                        "06.0E.2B.34.02.53.01.01.0D.7F.7F.7F.01.01.09.00"}));
    EXPECT_EQ(unknown.models.objects.size(), 1u);

    // Asking for the set without wantsPrimedSet first.
    Parse unasked;
    // The key itself is one the factory can parse. What is missing is the wantsPrimedSet call that
    // selects a factory for it.
    unasked.parser.startMetadata();
    EXPECT_EQ(Failure([&] { unasked.parser.primedSet(FolderSet(Uid(1))); }), "assertion failure: can handle set key");

    // Backward batch: three warnings naming the targets in UID order, stored order kept.
    Parse before;
    before.Run({WithItems(FolderSet(Uid(1)), {}), ItemSet(Uid(12), 2), ItemSet(Uid(13), 3), ItemSet(Uid(11), 1),
                WithItems(FolderSet(Uid(5)), {Uid(13), Uid(11), Uid(12)})});
    EXPECT_EQ(Reports(*before.errors),
              (std::vector<std::string>{"warning 07 backward strong reference - " + Printed(Uid(11)),
                                        "warning 07 backward strong reference - " + Printed(Uid(12)),
                                        "warning 07 backward strong reference - " + Printed(Uid(13)),
                                        "warning 08 unreferenced objects - " + Printed(Uid(5))}));
    // The three items are owned by now, so folder 5 follows the root directly.
    const auto folder = boost::dynamic_pointer_cast<Folder>(before.models.objects[1]);
    ASSERT_EQ(folder->items.size(), 3u);
    EXPECT_EQ(folder->items[0]->count, 3u);
    EXPECT_EQ(folder->items[1]->count, 1u);
    EXPECT_EQ(folder->items[2]->count, 2u);
    EXPECT_TRUE(boost::dynamic_pointer_cast<Folder>(before.models.objects[0])->items.empty());

    // Without error handlers nothing is reported and nothing fails.
    ModelFactory factory;
    ModelRecorder models;
    MXFMetadataModelParser silent(&models, &factory);
    silent.startMetadata();
    // This set would give 02 for the missing count, and the second set with the same UID would
    // give 04. Both objects must still be delivered.
    MXFPrimedSet bad = ItemSet(Uid(2), 1);
    bad.properties.erase(kCount);
    for (const MXFPrimedSet& set : {bad, ItemSet(Uid(2), 1)}) {
        if (silent.wantsPrimedSet(set.key)) silent.primedSet(set);
    }
    EXPECT_NO_THROW(silent.endMetadata());
    EXPECT_EQ(models.objects.size(), 2u);
}

TEST(MetadataModelParser, DeclaredReferenceDarkPropertiesBecomeOwnedReferences) {
    Parse p;
    p.factory.attachmentIsReference = true;
    MXFPrimedSet root = FolderSet(Uid(1));
    root.properties[kAttachment] = UidBytes(Uid(2));
    MXFPrimedSet broken = FolderSet(Uid(3));
    // One byte short of a UID, so the declared reference cannot be read.
    broken.properties[kAttachment] = Bytes(15);
    // The broken folder also has a proper child. Item 4 becoming owned shows that the rest of the
    // set is still parsed, which leaves folder 3 as the only unreferenced object.
    p.Run({root, ItemSet(Uid(2), 5), WithChild(broken, Uid(4)), ItemSet(Uid(4), 1)});
    std::ostringstream key;
    key << kAttachment;
    EXPECT_EQ(Reports(*p.errors),
              (std::vector<std::string>{"error 03 invalid reference dark property (" + key.str() +
                                            ") value - assertion failure: successful read()",
                                        "warning 08 unreferenced objects - " + Printed(Uid(3))}));
    const boost::shared_ptr<Folder> folder = p.Root();
    ASSERT_TRUE(folder->isReferenceDarkProperty(kAttachment));
    EXPECT_EQ(folder->getDarkProperty<Item>(kAttachment)->count, 5u);
    EXPECT_FALSE(p.models.objects[1]->isReferenceDarkProperty(kAttachment));
    // A value that cannot be read as a reference is not lost: it stays an ordinary dark property
    // with its original bytes.
    EXPECT_EQ(p.models.objects[1]->getDarkProperty(kAttachment), Bytes(15));
}

TEST(MetadataFactories, SetFactoryFrame) {
    ItemFactory items;
    EXPECT_TRUE(items.canParse(kItemSet));
    KLVKey version = kItemSet;
    // Byte 7 is ignored when a set key is matched, whereas the change to byte 5 below makes it a
    // different key.
    version[7] = 0x02;
    EXPECT_TRUE(items.canParse(version));
    KLVKey ber = kItemSet;
    ber[5] = 0x13;
    EXPECT_FALSE(items.canParse(ber));
    MXFMetadataFactory& frame = items;
    EXPECT_TRUE(frame.getType(version) == typeid(Item));
    EXPECT_EQ(Failure([&] { frame.getType(kFolderSet); }), "assertion failure: expected set key");
    EXPECT_EQ(Failure([&] { frame.getSetPrimer(typeid(Folder)); }), "assertion failure: expected type");
    // The type must be exactly the factory's own; the general MetadataRoot is refused just like
    // the unrelated Folder.
    EXPECT_EQ(Failure([&] { frame.getSetKey(typeid(MetadataRoot)); }), "assertion failure: expected type");
    EXPECT_EQ(items.getSetPrimer(typeid(Item)).at(MetadataRootFactory::INSTANCE_UID_KEY), 0x3C0A);

    // Known keys differing in byte 7 are known; unknown ones travel as dark properties.
    MXFPrimedSet set = ItemSet(Uid(1), 3);
    KLVKey count7 = kCount;
    count7[7] = 0x09;
    // Removed first, so that the variant key is the only entry for the count and the value 4 can
    // come from nowhere else.
    set.properties.erase(kCount);
    set.properties[count7] = {0, 0, 0, 4};
    set.properties[PropertyKey(0x77)] = {1, 2, 3};
    const MXFParseResult parsed = items.parse(set);
    EXPECT_EQ(boost::dynamic_pointer_cast<Item>(parsed.first)->count, 4u);
    EXPECT_EQ(parsed.first->getDarkPropertyKeys().size(), 1u);
    EXPECT_FALSE(parsed.first->hasStreampos());
    const MXFCodeResult coded = items.code(parsed.first);
    EXPECT_TRUE(coded.first.key.identical(kItemSet));
    EXPECT_EQ(coded.first.properties.at(PropertyKey(0x77)), (Bytes{1, 2, 3}));
    // The instance UID, the count and the dark property. The variant count key was recognised, so
    // it does not come back as a second dark property.
    EXPECT_EQ(coded.first.properties.size(), 3u);
    EXPECT_EQ(std::streamoff(coded.first.position), -1);

    // Reference dark properties are coded as UIDs and listed as children in key order.
    const boost::shared_ptr<Item> owner = boost::make_shared<Item>(), a = boost::make_shared<Item>(),
                                  b = boost::make_shared<Item>();
    // Set in the order 0x92, 0x91, so that children listed as {b, a} can only come from key order
    // and not from insertion order.
    owner->setDarkProperty<Item>(PropertyKey(0x92), a);
    owner->setDarkProperty<Item>(PropertyKey(0x91), b);
    const MXFCodeResult withChildren = items.code(owner);
    EXPECT_EQ(withChildren.second, (MXFCodedChildren{b, a}));
    EXPECT_EQ(withChildren.first.properties.at(PropertyKey(0x92)), UidBytes(a->getInstanceUID()));
    // An empty reference has no UID to write, so coding the whole object fails instead of leaving
    // the property out.
    owner->setDarkProperty<Item>(PropertyKey(0x93), boost::shared_ptr<Item>());
    EXPECT_EQ(Failure([&] { items.code(owner); }), "assertion failure: property is a T reference value");

    // The error handler is held weakly: once gone, reports stop.
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    items.setErrorHandler(errors);
    MXFPrimedSet noUid = ItemSet(Uid(1), 3);
    noUid.properties.erase(MetadataRootFactory::INSTANCE_UID_KEY);
    const MXFParseResult fresh = items.parse(noUid);
    // Without a usable UID in the set, the object keeps one of its own that differs from the
    // set's, and parsing goes on.
    EXPECT_NE(fresh.first->getInstanceUID(), Uid(1));
    MXFPrimedSet shortUid = ItemSet(Uid(1), 3);
    shortUid.properties[MetadataRootFactory::INSTANCE_UID_KEY].pop_back();
    EXPECT_NE(items.parse(shortUid).first->getInstanceUID(), Uid(1));
    EXPECT_EQ(Reports(*errors), (std::vector<std::string>{"error 02 missing MetadataRoot.instanceUID",
                                                          "error 03 invalid MetadataRoot.instanceUID value - "
                                                          "assertion failure: successful read()"}));
    // Drops the only owning pointer, so the factory's weak one expires and the next missing UID is
    // reported to nobody.
    errors.reset();
    EXPECT_NO_THROW(items.parse(noUid));
}

// Accepts every key (and Item objects) but is never asked, because it stands after the others.
class Greedy : public ItemFactory {
public:
    // Counts the questions, so a test can tell whether a walk of the factory list got this far.
    int asked = 0;
    bool canParse(const KLVKey&) override {
        ++asked;
        return true;
    }
};

TEST(MetadataFactories, ModelFactoryChoosesTheFirstAndRemembers) {
    ModelFactory model;
    auto greedy = boost::make_shared<Greedy>();
    model.factories.push_back(greedy);
    model.factories.push_back(nullptr);  // after the accepting ones: never looked at

    // parse, getType and getSetPrimer do not search the list themselves. They need an earlier
    // canParse or canCode to have chosen a factory, even for a key the model could handle.
    EXPECT_EQ(Failure([&] { model.parse(ItemSet(Uid(1), 1)); }), "assertion failure: can handle set key");
    EXPECT_EQ(Failure([&] { model.getType(kItemSet); }), "assertion failure: can handle set key");
    EXPECT_EQ(Failure([&] { model.getSetPrimer(typeid(Item)); }), "assertion failure: can handle type");
    EXPECT_TRUE(model.canParse(kItemSet));
    EXPECT_TRUE(model.getType(kItemSet) == typeid(Item));
    // The choice by key serves coding its type without walking the list again.
    model.factories.clear();
    // Answered from the choice made by canParse above, since the list is empty. Folder and key 9
    // were never chosen, so they are refused below.
    EXPECT_TRUE(model.canCode(typeid(Item)));
    EXPECT_EQ(model.getSetKey(typeid(Item)), kItemSet);
    EXPECT_EQ(greedy->asked, 0);
    EXPECT_FALSE(model.canCode(typeid(Folder)));
    EXPECT_FALSE(model.canParse(SetKey(9)));

    // A type derived from a set class has no factory of its own.
    class Derived : public Item {};
    ModelFactory plain;
    EXPECT_TRUE(plain.canCode(typeid(Item)));
    EXPECT_FALSE(plain.canCode(typeid(Derived)));
    EXPECT_EQ(Failure([&] { plain.code(boost::make_shared<Derived>()); }), "assertion failure: can handle type");
    // canCode makes parsing of that factory's key possible.
    EXPECT_NO_THROW(plain.parse(ItemSet(Uid(1), 1)));

    // An empty element before the accepting factory.
    ModelFactory holed;
    // Walking the list fails at an empty element as soon as it gets there. The empty element in
    // the first model did no harm because the walk had already ended at an accepting factory.
    holed.factories.insert(holed.factories.begin(), nullptr);
    EXPECT_EQ(Failure([&] { holed.canParse(kItemSet); }), "assertion failure: factory is present");

    // The last factory answers the keys no earlier one takes, and gets the handler weakly.
    ModelFactory last;
    last.factories.push_back(greedy);
    EXPECT_TRUE(last.canParse(SetKey(9)));
    EXPECT_GT(greedy->asked, 0);
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    // Passed on to the factories in the list, as greedy's own handler shows.
    last.setErrorHandler(errors);
    EXPECT_EQ(greedy->getErrorHandler(), errors);
    errors.reset();
    EXPECT_EQ(greedy->getErrorHandler(), nullptr);
}

}  // namespace
