// The model coder: depth-first order, the model primer with fixed and dynamic tags, the primed-set
// order, its refusals before the target hears anything; parse -> code -> parse; the resolvers.
#include <gtest/gtest.h>

#include "metadata_test_sets.h"

// Declared by hand outside the unnamed namespace below: inside it these would name functions local
// to this file and not link to the ones the other shared object exports. The signatures must match
// the definitions there.
boost::shared_ptr<MetadataRoot> MakeItemInLibrary(uint32_t count);
const std::type_info& ItemTypeInLibrary();

namespace {

using namespace metadata_test;
using klv_test::Failure;

// The top-level objects handed to the coder in one call. It accepts a list of exactly one object,
// which must be neither null nor owned.
typedef std::vector<boost::shared_ptr<MetadataRoot>> Model;

// The uid ends up in the last byte of the instance UID, where Order() reads it back, so tests that
// check the order use small numbers, each once.
boost::shared_ptr<Item> NewItem(int uid, uint32_t count) {
    auto item = boost::make_shared<Item>();
    item->setInstanceUID(Uid(uid));
    item->count = count;
    return item;
}

boost::shared_ptr<Folder> NewFolder(int uid) {
    auto folder = boost::make_shared<Folder>();
    folder->setInstanceUID(Uid(uid));
    return folder;
}

// Folder 1: child item 2, items 3 and 4; item 3 holds folder 5 (whose child is item 6) in a
// reference dark property; folder 1 is named and names item 4 its favourite.
boost::shared_ptr<Folder> Tree() {
    auto root = NewFolder(1);
    root->name = L"root";
    root->hasName = true;
    root->setChild(NewItem(2, 20));
    root->insertItemAt(0, NewItem(3, 30));
    root->insertItemAt(1, NewItem(4, 40));
    // The favourite is a weak reference to an item that the items list already owns, so item 4 has
    // to be inserted first and is still coded only once.
    root->setFavourite(root->items[1]);
    auto inner = NewFolder(5);
    inner->setChild(NewItem(6, 60));
    // Giving the type Folder stores an object reference instead of plain bytes. The coder
    // therefore visits the folder as a set of its own and writes its UID as the property's value.
    root->items[0]->setDarkProperty<Folder>(kAttachment, inner);
    return root;
}

// Lists the sets in the order the target received them, each as the last byte of its instance UID.
// A set without that property makes at() throw.
std::vector<int> Order(const SetRecorder& target) {
    std::vector<int> out;
    for (const MXFPrimedSet& set : target.sets) out.push_back(set.properties.at(MetadataRootFactory::INSTANCE_UID_KEY)[15]);
    return out;
}

// Finds a key's tag by a linear search of the recorded primer. 0 means that the key has no entry,
// which callers can tell apart from the tags these tests use.
uint16_t TagOf(const SetRecorder& target, const KLVKey& key) {
    for (const auto& entry : target.primerEntries) {
        if (entry.second == key) return entry.first;
    }
    return 0;
}

// One coder with its own factory and recording target. The coder keeps pointers to the other two
// members, so they are declared before it, to be built first and destroyed last. A copied Code
// would have a coder still pointing into the original.
struct Code {
    ModelFactory factory;
    SetRecorder target;
    MXFMetadataModelCoder coder{&target, &factory};

    // Runs the whole start, model, end sequence and returns the failure text, or an empty string
    // if nothing failed.
    std::string Run(const Model& model) {
        return Failure([&] {
            coder.startMetadata();
            coder.model(model);
            coder.endMetadata();
        });
    }
};

TEST(MetadataModelCoder, DepthFirstWithFixedAndDynamicTags) {
    Code c;
    const auto root = Tree();
    root->setDarkProperty(PropertyKey(0x50), Bytes{7});
    // A copy of the order key with one byte changed stays in the private family but is not taken
    // as an order, so the sets keep their depth-first sequence.
    KLVKey hint = metadata_keys::PRIMED_SET_ORDER;
    hint[11] = 0x01;  // another key of the private family
    root->setDarkProperty(hint, Bytes{1});
    ASSERT_EQ(c.Run({root}), "");
    EXPECT_EQ(c.target.events.front(), "start");
    EXPECT_EQ(c.target.events[1], "primer");
    EXPECT_EQ(c.target.events.back(), "end");
    // Start, primer, six sets and end make nine events.
    EXPECT_EQ(c.target.events.size(), 9u);
    // Each object is followed by everything below it before its next sibling: item 3 brings folder
    // 5 and that folder's child 6 before item 4 is reached.
    EXPECT_EQ(Order(c.target), (std::vector<int>{1, 2, 3, 5, 6, 4}));

    // Fixed tags as the set primers give them, dynamic ones from 0x8000 in key order; the private
    // key is coded in its set (the set writer leaves it out) but has no primer entry.
    const MXFMetadataPrimer expected = {
        {0x3C0A, MetadataRootFactory::INSTANCE_UID_KEY}, {0x4001, kName},      {0x4002, kChild},
        {0x4003, kItems}, {0x4101, kCount}, {0x8000, kFavourite}, {0x8001, kAttachment}, {0x8002, PropertyKey(0x50)}};
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(c.target.primerEntries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(c.target.primerEntries[i].first, expected[i].first) << i;
        EXPECT_TRUE(c.target.primerEntries[i].second.identical(expected[i].second)) << i;
    }
    EXPECT_EQ(c.target.sets[0].properties.at(hint), Bytes{1});
    // References are written as the UID of their target, for the weak favourite here as for the
    // attachment below. The indices follow the order above: sets[2] is item 3 and sets[3] is
    // folder 5.
    EXPECT_EQ(c.target.sets[0].properties.at(kFavourite), UidBytes(Uid(4)));
    EXPECT_EQ(c.target.sets[2].properties.at(kAttachment), UidBytes(Uid(5)));
    EXPECT_TRUE(c.target.sets[3].key.identical(kFolderSet));

    // Coding changed nothing.
    EXPECT_FALSE(root->isOwned());
    // The referenced folder still hangs on item 3 as an object with its child, although its set
    // held only a UID.
    EXPECT_EQ(root->items[0]->getDarkProperty<Folder>(kAttachment)->child->count, 60u);
}

// A folder factory whose name has a fixed tag among the dynamic ones.
class HighNameFolderFactory : public FolderFactory {
public:
    // 0x8000 is the first tag the coder would hand out itself, so it has to step over it: the
    // favourite moves to 0x8001 and the attachment to 0x8002.
    HighNameFolderFactory() { getSetPrimer()[kName] = 0x8000; }
};

// An item factory whose primer gives `key` the tag `tag`.
class RetaggedItemFactory : public ItemFactory {
public:
    // Overwrites the key's tag if the item primer already has one and leaves the other entries
    // alone.
    RetaggedItemFactory(const KLVKey& key, uint16_t tag) { getSetPrimer()[key] = tag; }
};

TEST(MetadataModelCoder, FixedTagsAmongDynamicOnesAndSharedFixedTags) {
    Code high;
    // Slot 0 of the model factory holds the folder factory and slot 1 the item factory; the tests
    // swap them by index.
    high.factory.factories[0] = boost::make_shared<HighNameFolderFactory>();
    ASSERT_EQ(high.Run({Tree()}), "");
    EXPECT_EQ(TagOf(high.target, kName), 0x8000);
    EXPECT_EQ(TagOf(high.target, kFavourite), 0x8001);
    EXPECT_EQ(TagOf(high.target, kAttachment), 0x8002);

    // Two keys on one fixed tag: the first key keeps it, the second gets a dynamic one, and the
    // sets go through the primer's tags and back unchanged.
    Code shared;
    // Items now claim 0x4001 for their count, the tag folders use for their name. The root folder
    // is coded first, so the name keeps the tag.
    shared.factory.factories[1] = boost::make_shared<RetaggedItemFactory>(kCount, 0x4001);
    ASSERT_EQ(shared.Run({Tree()}), "");
    EXPECT_EQ(TagOf(shared.target, kName), 0x4001);
    EXPECT_EQ(TagOf(shared.target, kCount), 0x8001);  // after the favourite's, in key order
    std::map<uint16_t, KLVKey> byTag;
    for (const auto& entry : shared.target.primerEntries) {
        // emplace() reports false for a tag already present, so this fails if two keys were left
        // on the same tag.
        EXPECT_TRUE(byTag.emplace(entry.first, entry.second).second) << entry.first;
    }
    ModelFactory readBack;
    // Makes the parser treat the attachment's bytes as a reference, so that folder 5 is joined to
    // item 3 instead of being left over as a second top-level object.
    readBack.attachmentIsReference = true;
    ModelRecorder models;
    MXFMetadataModelParser parser(&models, &readBack);
    parser.startMetadata();
    for (const MXFPrimedSet& set : shared.target.sets) {
        MXFPrimedSet local;
        local.key = set.key;
        for (const auto& property : set.properties) {
            // Private keys have no primer entry, so the lookup below would give 0 for them.
            if (metadata_keys::isPrivateKey(property.first)) continue;
            const uint16_t tag = TagOf(shared.target, property.first);
            ASSERT_NE(tag, 0);
            // Goes from key to tag and back to key, as writing and reading through the primer
            // would. A tag shared by two keys would put the value under the wrong one.
            local.properties[byTag.at(tag)] = property.second;
        }
        ASSERT_TRUE(parser.wantsPrimedSet(local.key));
        parser.primedSet(local);
    }
    parser.endMetadata();
    // Just the root is delivered on its own; the other objects were attached to their owners.
    ASSERT_EQ(models.objects.size(), 1u);
    const auto root = boost::dynamic_pointer_cast<Folder>(models.objects[0]);
    EXPECT_EQ(root->name, L"root");
    EXPECT_EQ(root->child->count, 20u);
    EXPECT_EQ(root->items[1]->count, 40u);
}

TEST(MetadataModelCoder, RefusalsComeBeforeTheTargetHearsAnything) {
    const auto owned = NewItem(9, 1);
    NewFolder(8)->takeOwnership(owned);  // its owner is gone at once: owned only while held
    const auto owner = NewFolder(7);
    // The child stays owned because owner lives to the end of the test, which the "owned" case
    // depends on.
    owner->setChild(NewItem(10, 1));

    // An order may sit on any object of the tree, but only one object may carry it. Here both the
    // root and its child do.
    const auto twoOrders = Tree();
    twoOrders->setDarkProperty(metadata_keys::PRIMED_SET_ORDER, UidBatch({Uid(1)}));
    twoOrders->child->setDarkProperty(metadata_keys::PRIMED_SET_ORDER, UidBatch({Uid(2)}));

    const auto referenceOrder = Tree();
    referenceOrder->setDarkProperty<Item>(metadata_keys::PRIMED_SET_ORDER, NewItem(11, 1));

    const auto unknownClass = Tree();
    // No factory handles this class, so the coder has nothing to turn such an object into a set
    // with.
    class Stranger : public MetadataRoot {};
    unknownClass->child->setDarkProperty<Stranger>(kAttachment, boost::make_shared<Stranger>());

    const auto crowded = NewFolder(1);
    // The bound is inclusive: 0x8001 keys, 32769, for the 32768 dynamic tags from 0x8000 to
    // 0xFFFF, so exactly one key is left without a tag.
    for (int i = 0; i <= 0x8000; ++i) crowded->setDarkProperty(PropertyKey(0x100 + i), Bytes{1});

    struct Case {
        const char* name;
        Model model;
        std::string failure;
        bool retagInstanceUID;
    };
    const Case cases[] = {
        {"two objects", {NewFolder(1), NewFolder(2)}, "valid model", false},
        {"none", {}, "valid model", false},
        {"empty", {nullptr}, "valid model", false},
        {"owned", {owner->child}, "valid model", false},
        {"two orders", {twoOrders}, "single primed set order", false},
        {"order held as a reference", {referenceOrder}, "property is a non-reference value", false},
        {"unknown class", {unknownClass}, "can handle object", false},
        {"3C0A and 3C0B", {Tree()}, "consistent primer entry", true},
        {"no dynamic tag left", {crowded}, "dynamic tag available", false},
    };
    // Each case gets a fresh Code, so a changed factory or recorded event cannot carry over to the
    // next.
    for (const Case& c : cases) {
        Code code;
        if (c.retagInstanceUID) {
            // Items now give the instance UID the tag 0x3C0B while folders give it 0x3C0A. One key
            // with two fixed tags is refused, unlike two keys on one tag, where the later key gets
            // a dynamic tag.
            code.factory.factories[1] =
                boost::make_shared<RetaggedItemFactory>(MetadataRootFactory::INSTANCE_UID_KEY, 0x3C0B);
        }
        // Calls model() directly, without startMetadata(), so an event could only come from
        // model() itself having reached the target before it refused.
        EXPECT_EQ(Failure([&] { code.coder.model(c.model); }), "assertion failure: " + c.failure) << c.name;
        EXPECT_TRUE(code.target.events.empty()) << c.name;
    }
    EXPECT_FALSE(owned->isOwned());

    // 0x8000 dynamic keys exactly still fit.
    crowded->removeDarkProperty(PropertyKey(0x100));
    Code fits;
    EXPECT_EQ(fits.Run({crowded}), "");
    EXPECT_EQ(fits.target.primerEntries.back().first, 0xFFFF);
}

TEST(MetadataModelCoder, PrimedSetOrderPutsTheListedSetsLast) {
    Code c;
    const auto root = Tree();
    // The order sits on item 4 rather than on the root, yet rules the whole tree. Unlisted sets 1,
    // 3 and 5 come first, depth-first, then 4, 6 and 2 as listed. The second 6 changes nothing, as
    // the first mention fixes its place, and 99, which matches no set, is ignored.
    root->items[1]->setDarkProperty(metadata_keys::PRIMED_SET_ORDER, UidBatch({Uid(4), Uid(6), Uid(2), Uid(6), Uid(99)}));
    ASSERT_EQ(c.Run({root}), "");
    EXPECT_EQ(Order(c.target), (std::vector<int>{1, 3, 5, 4, 6, 2}));
    for (const auto& entry : c.target.primerEntries) EXPECT_FALSE(metadata_keys::isPrivateKey(entry.second));
}

TEST(MetadataModelCoder, ParseCodeParseKeepsPropertiesAndDarkProperties) {
    // The sets as the coder writes them, with dark properties of every kind.
    Code first;
    const auto root = Tree();
    root->setDarkProperty(PropertyKey(0x60), Bytes{});
    // An empty value and one of 70000 bytes, more than a two-byte length can express (65535), have
    // to survive the round trip.
    root->setDarkProperty(PropertyKey(0x61), Bytes(70000, 0x5A));
    root->child->setDarkProperty(PropertyKey(0x62), Bytes{0, 1, 2});
    ASSERT_EQ(first.Run({root}), "");

    auto Reparse = [](const std::vector<MXFPrimedSet>& sets, bool attachmentIsReference) {
        // Held by pointer because the coder inside points at its sibling members, so the object
        // must stay where it was built.
        auto result = std::make_unique<Code>();
        result->factory.attachmentIsReference = attachmentIsReference;
        ModelRecorder models;
        // Declared before the parser, which is given only the raw pointer.
        auto errors = boost::make_shared<klv_test::ErrorRecorder>();
        MXFMetadataModelParser parser(&models, &result->factory);
        parser.setErrorHandler(errors.get());
        parser.startMetadata();
        for (const MXFPrimedSet& set : sets) {
            if (parser.wantsPrimedSet(set.key)) parser.primedSet(set);
        }
        parser.endMetadata();
        // The message part is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(errors->reports.empty()) << errors->reports.front().message;
        EXPECT_EQ(result->Run(models.objects), "");
        return result;
    };
    // Read with the attachment as a reference, the tree comes back whole and codes the same.
    const auto second = Reparse(first.target.sets, true);
    // The sets are compared one by one by index, so both lists must first be known to have the
    // same length.
    ASSERT_EQ(second->target.sets.size(), first.target.sets.size());
    for (size_t i = 0; i < first.target.sets.size(); ++i) {
        EXPECT_TRUE(second->target.sets[i].key.identical(first.target.sets[i].key)) << i;
        EXPECT_EQ(second->target.sets[i].properties, first.target.sets[i].properties) << i;
    }
    EXPECT_EQ(second->target.primerEntries, first.target.primerEntries);
    EXPECT_EQ(second->target.sets[0].properties.at(PropertyKey(0x61)), Bytes(70000, 0x5A));
}

TEST(MetadataModelCoder, AHeaderOfThousandsOfSetsArrivingBackwards) {
    // Items before and after their folder, the later ones in reverse: all end in stored order.
    const int n = 3000;
    std::vector<MXFUID> uids;
    for (int i = 0; i < n; ++i) {
        // The index is spread over two bytes to keep the UIDs distinct beyond 255: 2999 is 0x0BB7
        // and gives 0x0B, 0xB7. The remaining bytes are zero.
        unsigned char bytes[16] = {0xB0, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        uids.push_back(MXFUID::fromBytes(bytes));
    }
    std::vector<MXFPrimedSet> sets;
    // Items 0 to 1499 arrive before any set refers to them, then the folder listing all 3000, then
    // items 2999 down to 1500. Each item's count equals its index, so its place in the folder can
    // be checked afterwards.
    for (int i = 0; i < n / 2; ++i) sets.push_back(ItemSet(uids[i], i));
    MXFPrimedSet root = FolderSet(Uid(1));
    mxfutil::externalize(root.properties[kItems], uids, true);
    sets.push_back(root);
    for (int i = n - 1; i >= n / 2; --i) sets.push_back(ItemSet(uids[i], i));

    ModelFactory factory;
    ModelRecorder models;
    MXFMetadataModelParser parser(&models, &factory);
    parser.startMetadata();
    for (const MXFPrimedSet& set : sets) {
        if (parser.wantsPrimedSet(set.key)) parser.primedSet(set);
    }
    parser.endMetadata();
    ASSERT_EQ(models.objects.size(), 1u);
    const auto folder = boost::dynamic_pointer_cast<Folder>(models.objects[0]);
    ASSERT_EQ(folder->items.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(folder->items[i]->count, static_cast<uint32_t>(i)) << i;

    Code code;
    ASSERT_EQ(code.Run(models.objects), "");
    ASSERT_EQ(code.target.sets.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(code.target.sets[0].properties.at(kItems), root.properties.at(kItems));
    for (int i = 0; i < n; ++i) {
        // Offset by one because the folder's set comes first. The items follow in stored order,
        // not in the order in which they arrived.
        ASSERT_EQ(code.target.sets[i + 1].properties, ItemSet(uids[i], i).properties) << i;
    }
}

TEST(MetadataModelCoder, ObjectsMadeInAnotherSharedObjectAreCoded) {
    // Their type record is another object than this executable's, of the same type.
    const boost::shared_ptr<MetadataRoot> made = MakeItemInLibrary(77);
    // The test proves something only if the two type records have different addresses; otherwise
    // even a comparison by address would pass.
    ASSERT_NE(&ItemTypeInLibrary(), &typeid(Item));
    const auto root = NewFolder(1);
    // Stored under the base class, so the coder has to find the factory from the object's actual
    // type, comparing types and not the addresses of their records.
    root->setDarkProperty<MetadataRoot>(kAttachment, made);
    Code c;
    ASSERT_EQ(c.Run({root}), "");
    ASSERT_EQ(c.target.sets.size(), 2u);
    EXPECT_TRUE(c.target.sets[1].key.identical(kItemSet));
    // The count is written as four bytes, most significant first.
    EXPECT_EQ(c.target.sets[1].properties.at(kCount), (Bytes{0, 0, 0, 77}));
    ItemFactory items;
    EXPECT_TRUE(items.canCode(ItemTypeInLibrary()));
}

// A folder of another class whose favourite has a fixed tag.
class FixedFolder : public Folder {};
class FixedFolderFactory : public FolderFactory {
public:
    // Adds to the tags inherited from the folder primer, so name, child and items keep theirs.
    FixedFolderFactory() { getSetPrimer()[kFavourite] = 0x4004; }
    boost::shared_ptr<MetadataRoot> create() override { return boost::make_shared<FixedFolder>(); }
    const std::type_info& getType() const override { return typeid(FixedFolder); }
    const KLVKey& getSetKey() const override { return kFixedFolderSet; }
    // Static because getSetKey() returns a reference, which must outlive the call.
    static const KLVKey kFixedFolderSet;
};
const KLVKey FixedFolderFactory::kFixedFolderSet = SetKey(3);

TEST(MetadataModelCoder, AFixedTagWinsOverNoneUntilADarkPropertyComesLater) {
    // Root (favourite without fixed tag) -> item 3 -> fixed folder 5 (favourite tagged 4004) -> item 6.
    auto Model = [](bool darkFavouriteLast) {
        const auto root = Tree();
        auto fixed = boost::make_shared<FixedFolder>();
        fixed->setInstanceUID(Uid(5));
        fixed->setChild(NewItem(6, 60));
        fixed->setFavourite(fixed->child);
        // Takes the place of the plain folder 5 that Tree() put under the same key.
        root->items[0]->setDarkProperty<FixedFolder>(kAttachment, fixed);
        // Item 6 is visited after folder 5, so here the favourite's key turns up once more, as a
        // plain dark property, after its fixed tag was found.
        if (darkFavouriteLast) fixed->child->setDarkProperty(kFavourite, Bytes{1});
        return root;
    };
    for (bool darkFavouriteLast : {false, true}) {
        Code c;
        c.factory.factories.push_back(boost::make_shared<FixedFolderFactory>());
        ASSERT_EQ(c.Run({Model(darkFavouriteLast)}), "");
        EXPECT_EQ(Order(c.target), (std::vector<int>{1, 2, 3, 5, 6, 4}));
        // The root's favourite has no fixed tag, and folder 5 then supplies 0x4004. If item 6
        // later holds the same key as a dark property, the key falls back to a dynamic tag, and
        // being the first in key order it gets 0x8000.
        EXPECT_EQ(TagOf(c.target, kFavourite), darkFavouriteLast ? 0x8000 : 0x4004) << darkFavouriteLast;
    }
}

TEST(MetadataResolvers, InstallInStoredOrderAndRefuseWhatTheyCannot) {
    const auto folder = NewFolder(1);
    typedef dangling_vector_ref_t<Folder, Item> element_t;
    boost::shared_ptr<element_t> previous;
    std::vector<boost::shared_ptr<element_t>> elements;
    for (int i = 0; i < 4; ++i) {
        // Each element is linked to the one before it, which lets it work out its index from how
        // many earlier elements are already resolved.
        previous = make_dangling_vector_ref(folder, &Folder::insertItemAt, previous, true);
        elements.push_back(previous);
    }
    const int arrival[] = {3, 1, 0, 2};
    for (int i : arrival) elements[i]->resolve(NewItem(10 + i, i));
    ASSERT_EQ(folder->items.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(folder->items[i]->count, i);
    // Element 3 goes in at 0, then 1 at 0 in front of it, then 0 at 0. Element 2 finds 0 and 1 in
    // place and goes in at 2, before 3.
    EXPECT_EQ(folder->insertIndices, (std::vector<unsigned long>{0, 0, 0, 2}));
    // An element can be resolved only once; the refused second attempt leaves the folder's list as
    // it was.
    EXPECT_EQ(Failure([&] { elements[1]->resolve(NewItem(20, 9)); }), "assertion failure: is still dangling");
    EXPECT_EQ(folder->items.size(), 4u);

    // The wrong class leaves an element unresolved; an owned target too.
    auto single = make_dangling_vector_ref(folder, &Folder::insertItemAt, boost::shared_ptr<element_t>(), true);
    EXPECT_EQ(Failure([&] { single->resolve(NewFolder(30)); }), "assertion failure: object is value type");
    EXPECT_EQ(Failure([&] { single->resolve(folder->items[0]); }), "assertion failure: object is not owned");
    EXPECT_EQ(Failure([&] { single->resolve(folder); }), "assertion failure: object is value type");
    // The refused attempts did not use the reference up. With no predecessor it inserts at index
    // 0, ahead of the four existing items.
    single->resolve(NewItem(31, 31));
    EXPECT_EQ(folder->items.front()->count, 31u);

    // A single strong reference resolved twice: the second time the target is owned.
    auto child = make_dangling_ref(folder, &Folder::setChild, true);
    EXPECT_TRUE(child->isStrong());
    const auto item = NewItem(40, 4);
    child->resolve(item);
    EXPECT_EQ(folder->child, item);
    EXPECT_EQ(Failure([&] { child->resolve(item); }), "assertion failure: object is not owned");
    auto favourite = make_dangling_ref(folder, &Folder::setFavourite, false);
    EXPECT_FALSE(favourite->isStrong());
    favourite->resolve(item);
    // A weak reference takes no ownership, so it accepts an item that already has an owner and may
    // be resolved again.
    favourite->resolve(item);
    EXPECT_EQ(folder->favourite.lock(), item);
    EXPECT_EQ(Failure([&] { favourite->resolve(NewFolder(41)); }), "assertion failure: object is value type");
}

// A factory of sets that may be written with BER lengths.
class BERItemFactory : public ItemFactory {
public:
    // Lets the factory use 0x13 in byte 5 of the set key as well as the usual 0x53, both when
    // parsing and when coding.
    bool allowBERLengths() override { return true; }
};

TEST(MetadataFactories, BERLengthSets) {
    BERItemFactory factory;
    KLVKey ber = kItemSet;
    ber[5] = 0x13;
    EXPECT_TRUE(factory.canParse(ber));
    KLVKey other = ber;
    // Permission covers the 0x13 form only; another value in byte 5 is still refused.
    other[5] = 0x33;
    EXPECT_FALSE(factory.canParse(other));
    const auto item = NewItem(1, 1);
    // 0xFFFF is the longest value a two-byte length can hold, so the usual key is kept. At 70000
    // bytes the factory switches to the BER form.
    item->setDarkProperty(PropertyKey(0x70), Bytes(0xFFFF));
    EXPECT_EQ(factory.code(item).first.key[5], 0x53);
    item->setDarkProperty(PropertyKey(0x70), Bytes(70000));
    EXPECT_EQ(factory.code(item).first.key[5], 0x13);
    ItemFactory plain;
    EXPECT_FALSE(plain.canParse(ber));
    // Without the permission the key stays at 0x53, even though the item still holds the
    // 70000-byte value.
    EXPECT_EQ(plain.code(item).first.key[5], 0x53);
}

}  // namespace
