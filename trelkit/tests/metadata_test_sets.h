// Set classes made for the tests: a folder with a name, one strong child, a strong batch of items
// and a weak favourite; an item with a required count. Their factories and a model factory over
// both, with a reference dark property that the model factory can be told about.
#pragma once

#include <boost/make_shared.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/metadata/model.h"
#include "trelkit/metadata/model_factory.h"

namespace metadata_test {

using klv_test::Bytes;

// Writes the low byte of n into byte 14, so two set keys differ in that byte alone. The cast drops
// higher bits: 257 would give the same key as 1.
inline KLVKey SetKey(int n) {
    KLVKey key = {{0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x7F, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00}};
    key[14] = static_cast<unsigned char>(n);
    return key;
}

// Spreads n big-endian over bytes 13 and 14, so 0x0102 is stored as 01 02 and values from 0 to
// 65535 stay distinct.
inline KLVKey PropertyKey(int n) {
    KLVKey key = {{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x7F, 0x7F, 0x7F, 0x02, 0x00, 0x00, 0x00, 0x00}};
    key[13] = static_cast<unsigned char>(n >> 8);
    key[14] = static_cast<unsigned char>(n);
    return key;
}

// Only the last byte varies, so n must stay within 0 to 255 to be distinct. The leading A0 keeps
// Uid(0) from being all zeros.
inline MXFUID Uid(int n) {
    unsigned char bytes[16] = {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes[15] = static_cast<unsigned char>(n);
    return MXFUID::fromBytes(bytes);
}

// The 16 raw bytes with no header in front, the form in which a single reference and an instance
// UID are stored. Several references go through UidBatch instead.
inline Bytes UidBytes(const MXFUID& uid) { return Bytes(uid.bytes, uid.bytes + 16); }

// Puts a count and an element size before the UIDs, four bytes each, so two UIDs take 8 + 2 * 16 =
// 40 bytes.
inline Bytes UidBatch(std::initializer_list<MXFUID> uids) {
    Bytes out;
    mxfutil::externalize(out, std::vector<MXFUID>(uids), true);
    return out;
}

// Namespace-level constants have internal linkage, so each test source that includes this header
// gets its own copies, built in the order written here.
const KLVKey kFolderSet = SetKey(1);
const KLVKey kItemSet = SetKey(2);
const KLVKey kName = PropertyKey(1);      // tag 4001
const KLVKey kChild = PropertyKey(2);     // tag 4002
const KLVKey kItems = PropertyKey(3);     // tag 4003
const KLVKey kFavourite = PropertyKey(4);  // no fixed tag
const KLVKey kCount = PropertyKey(5);     // tag 4101
const KLVKey kAttachment = PropertyKey(6);  // unknown to the factories: a reference when declared so

class Item : public MetadataRoot {
public:
    uint32_t count = 0;
};

class Folder : public MetadataRoot {
public:
    std::wstring name;
    // Tells a missing name from an empty one. The factory codes the name only when this is true,
    // so a test that fills in name by hand must set it too.
    bool hasName = false;
    boost::shared_ptr<Item> child;
    std::vector<boost::shared_ptr<Item>> items;
    // Does not keep its item alive. The item must also be held elsewhere, for instance as child or
    // in items, or the pointer expires.
    boost::weak_ptr<Item> favourite;
    // Records that the setter ran, not that the target still exists: it stays true after the weak
    // pointer has expired.
    bool hasFavourite = false;
    std::vector<unsigned long> insertIndices;  // as the resolvers asked

    void setChild(boost::shared_ptr<Item> item) {
        // Must come before the assignment, while child still holds the old item, because the call
        // needs both the old and the new one.
        swapOwnership(child, item);
        child = item;
    }
    // An index equal to the size appends; a larger one fails before anything changes. With two
    // items, index 2 is accepted and index 3 is not.
    void insertItemAt(unsigned long index, boost::shared_ptr<Item> item) {
        util::assertion_check(index <= items.size(), "valid index");
        takeOwnership(item);
        items.insert(items.begin() + static_cast<long>(index), item);
        insertIndices.push_back(index);
    }
    // Makes no ownership call, unlike the two setters above, since a weak reference does not own
    // its target.
    void setFavourite(boost::shared_ptr<Item> item) {
        favourite = item;
        hasFavourite = true;
    }
};

class ItemFactory : public MetadataRootFactory {
public:
    ItemFactory() { getSetPrimer()[kCount] = 0x4101; }
    boost::shared_ptr<MetadataRoot> create() override { return boost::make_shared<Item>(); }
    const std::type_info& getType() const override { return typeid(Item); }
    const KLVKey& getSetKey() const override { return kItemSet; }

    // The cast ties this factory to Item objects. The final true makes the count required, where
    // the folder's factory passes false for its optional properties. The base class then gets the
    // same map for its own properties.
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override {
        boost::shared_ptr<Item> item = boost::dynamic_pointer_cast<Item>(object);
        util::assertion_check(item != nullptr, "object is a Item");
        readProperty(properties, kCount, "Item.count", item->count, true);
        MetadataRootFactory::parseProperties(properties, object, references);
    }
    // The base class fills the map first and the count is added to it. The count is written even
    // when zero: 7 becomes 00 00 00 07.
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override {
        boost::shared_ptr<Item const> item = boost::dynamic_pointer_cast<Item const>(object);
        util::assertion_check(item != nullptr, "object is a Item");
        MetadataRootFactory::codeProperties(object, properties, children);
        mxfutil::externalize<uint32_t>(properties[kCount], item->count, true);
    }
};

class FolderFactory : public MetadataRootFactory {
public:
    FolderFactory() {
        getSetPrimer()[kName] = 0x4001;
        getSetPrimer()[kChild] = 0x4002;
        getSetPrimer()[kItems] = 0x4003;
        // Zero stands for a key without a fixed tag, while the three keys above have theirs.
        getSetPrimer()[kFavourite] = 0;
    }
    boost::shared_ptr<MetadataRoot> create() override { return boost::make_shared<Folder>(); }
    const std::type_info& getType() const override { return typeid(Folder); }
    const KLVKey& getSetKey() const override { return kFolderSet; }

    // Only the name is read at once. References are recorded in the list together with the setter
    // to call, because the target objects may not have been created yet; the folder's pointers are
    // filled when the list is resolved. The flag before the list is true for the strong child and
    // false for the weak favourite.
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override {
        boost::shared_ptr<Folder> folder = boost::dynamic_pointer_cast<Folder>(object);
        util::assertion_check(folder != nullptr, "object is a Folder");
        folder->hasName = readProperty(properties, kName, "Folder.name", folder->name, false);
        recordReference(properties, kChild, "Folder.child", folder, &Folder::setChild, true, references, false);
        recordReferences(properties, kItems, "Folder.items", folder, &Folder::insertItemAt, references, false);
        recordReference(properties, kFavourite, "Folder.favourite", folder, &Folder::setFavourite, false, references,
                        false);
        MetadataRootFactory::parseProperties(properties, object, references);
    }
    // Strong targets are written as UIDs and also pushed to children, so that they get coded as
    // sets of their own. An item that is both child and list member is pushed twice.
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override {
        boost::shared_ptr<Folder const> folder = boost::dynamic_pointer_cast<Folder const>(object);
        util::assertion_check(folder != nullptr, "object is a Folder");
        MetadataRootFactory::codeProperties(object, properties, children);
        if (folder->hasName) mxfutil::externalize(properties[kName], folder->name, true);
        if (folder->child) {
            properties[kChild] = UidBytes(folder->child->getInstanceUID());
            children.push_back(folder->child);
        }
        // An empty list leaves the property out altogether instead of writing a batch with count
        // 0.
        if (!folder->items.empty()) {
            std::vector<MXFUID> uids;
            for (const auto& item : folder->items) {
                uids.push_back(item->getInstanceUID());
                children.push_back(item);
            }
            mxfutil::externalize(properties[kItems], uids, true);
        }
        // An expired favourite writes nothing. A live one gives only its UID and is not added to
        // children, so its set appears only if a strong reference leads to it.
        if (boost::shared_ptr<Item> favourite = folder->favourite.lock()) {
            properties[kFavourite] = UidBytes(favourite->getInstanceUID());
        }
    }
};

class ModelFactory : public MXFMetadataModelFactory {
public:
    // Read afresh on each query, so a test can switch it after the factory has been built.
    bool attachmentIsReference = false;
    std::vector<boost::shared_ptr<MXFMetadataFactory>> factories{boost::make_shared<FolderFactory>(),
                                                                 boost::make_shared<ItemFactory>()};

    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return factories; }
    // The set key is ignored: the attachment counts as a reference in whichever set it turns up.
    bool isReferenceDarkProperty(const KLVKey&, const KLVKey& propertyKey) override {
        return attachmentIsReference && propertyKey == kAttachment;
    }
};

// Holds the instance UID and nothing else, which is enough because every folder property is
// optional. Tests add the properties they need to the result.
inline MXFPrimedSet FolderSet(const MXFUID& uid) {
    MXFPrimedSet set;
    set.key = kFolderSet;
    set.properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(uid);
    return set;
}

// Includes the count because ItemFactory requires it; erase that property to get a set that lacks
// it.
inline MXFPrimedSet ItemSet(const MXFUID& uid, uint32_t count) {
    MXFPrimedSet set;
    set.key = kItemSet;
    set.properties[MetadataRootFactory::INSTANCE_UID_KEY] = UidBytes(uid);
    mxfutil::externalize<uint32_t>(set.properties[kCount], count, true);
    return set;
}

// Receives the model: the objects of each `model` call.
class ModelRecorder : public MXFMetadataModelHandler {
public:
    std::vector<std::string> events;
    // Replaced by each call, so only the last model remains here, while events keeps an entry with
    // the object count for each one.
    std::vector<boost::shared_ptr<MetadataRoot>> objects;

    void startMetadata() override { events.push_back("start"); }
    void endMetadata() override { events.push_back("end"); }
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& model) override {
        events.push_back("model(" + std::to_string(model.size()) + ")");
        objects = model;
    }
};

// Receives coded header metadata.
class SetRecorder : public MXFMetadataHandler {
public:
    std::vector<std::string> events;
    // Holds the entries of the latest primer only; an earlier one shows up just as an event.
    MXFMetadataPrimer primerEntries;
    std::vector<MXFPrimedSet> sets;

    void startMetadata() override { events.push_back("start"); }
    void endMetadata() override { events.push_back("end"); }
    void primer(const MXFMetadataPrimer& entries) override {
        events.push_back("primer");
        primerEntries = entries;
    }
    // Accepts every key, so that no set is filtered out before it is recorded.
    bool wantsPrimedSet(const KLVKey&) override { return true; }
    // The event carries no key, so events shows the order of calls while sets holds copies of the
    // contents in the same order.
    void primedSet(const MXFPrimedSet& set) override {
        events.push_back("set");
        sets.push_back(set);
    }
};

}  // namespace metadata_test
