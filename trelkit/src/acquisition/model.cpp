/*
 * Turns KLV local sets carried in metadata items into acquisition metadata objects and back again.
 * On reading, a KLV reader drives a handler that gathers a set's items into a property map, and
 * the model factory builds the object when the set ends. On writing, the factory gives back such a
 * map and a primer, from which one local set per object is coded. A tag that no primer knows
 * travels inside a dark key, from which the writing side takes the tag again. An output list must
 * be in place before the reader delivers a set.
 */
#include "trelkit/acquisition/model.h"

#include <cstdio>
#include <set>

#include <boost/make_shared.hpp>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/model.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/structure.h"

using util::assertion_check;

namespace acquisition_errors {
// These are raised as warnings: the item or property concerned is handled or dropped and the work
// goes on.
const MXFUID DUPLICATE_ITEM = klvutil::conditionId(0x4C, 0x04, 0x01);
const MXFUID UNRECOGNIZED_ITEM = klvutil::conditionId(0x4C, 0x04, 0x02);
const MXFUID UNSUPPORTED_DARK_KEY = klvutil::conditionId(0x4C, 0x03, 0x02);
}  // namespace acquisition_errors

MXFAcquisitionMetadataModelFactory::MXFAcquisitionMetadataModelFactory() {
    m_Factories.reserve(3);
    m_Factories.push_back(boost::make_shared<LensUnitMetadataFactory>());
    m_Factories.push_back(boost::make_shared<CameraUnitMetadataFactory>());
    m_Factories.push_back(boost::make_shared<UserDefinedAcquisitionMetadataFactory>());
}

namespace {

// Reading skips items of any other type, and writing gives this type to each item it makes.
const uint32_t kKLVItemType = 136;

// " - " and the tag as HH.LL.
std::string tagSuffix(uint32_t tag) {
    // Tag 0x8106 gives " - 81.06": eight characters and the terminator, well within the buffer.
    char text[16];
    std::snprintf(text, sizeof text, " - %02X.%02X", (tag >> 8) & 0xFF, tag & 0xFF);
    return text;
}

// Collects each acquisition local set into a property map and hands it to the model factory when
// the set ends. Tags resolve through the set factories' primers; a tag no primer knows gets a dark
// key holding it, kept for the parser's lifetime.
class MetadataGrabber : public DullKLVHandler {
public:
    explicit MetadataGrabber(MXFMetadataFactory* factory) : m_Factory(factory) {}

    void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) { m_Errors = handler; }
    void setOutput(AcquisitionMetadataObjects* output) { m_Output = output; }

    // Declines a set the factory cannot parse. The primer maps property key to tag, so it is
    // inverted once per set key and cached; if two properties shared a tag, emplace would keep the
    // first.
    bool startLocalSet(const KLVKey& key, uint64_t, uint32_t, uint32_t) override {
        assertion_check(m_Factory != nullptr, "factory set");
        assertion_check(m_Output != nullptr, "metadata set");
        if (!m_Factory->canParse(key)) return false;
        m_Set.key = key;
        m_Set.properties.clear();
        auto found = m_TagMaps.find(key);
        if (found == m_TagMaps.end()) {
            std::map<uint16_t, KLVKey> tags;
            for (const auto& entry : m_Factory->getSetPrimer(m_Factory->getType(key))) {
                tags.emplace(entry.second, entry.first);
            }
            found = m_TagMaps.emplace(key, std::move(tags)).first;
        }
        // Points into a std::map, whose elements stay in place when maps for further set keys are
        // added.
        m_Tags = &found->second;
        m_Property = nullptr;
        return true;
    }

    // Opens the property that value() then fills. An unknown tag is entered in the cached tag map,
    // so the next set with the same key finds it there and the warning is not repeated.
    // User-defined sets get no such warning.
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*&) override {
        const uint16_t localTag = static_cast<uint16_t>(tag);
        auto known = m_Tags->find(localTag);
        if (known == m_Tags->end()) {
            if (m_Set.key != acquisition_keys::USER_DEFINED && m_Errors) {
                m_Errors->warning(acquisition_errors::UNRECOGNIZED_ITEM,
                                  "unrecognized acquisition metadata item" + tagSuffix(localTag));
            }
            known = m_Tags->emplace(localTag, acquisition_keys::darkKey(localTag)).first;
        }
        // The first value of a repeated tag wins: emplace leaves the existing entry alone, and
        // m_Property stays null for the second one.
        const auto inserted = m_Set.properties.emplace(known->second, std::vector<unsigned char>());
        if (!inserted.second) {
            if (m_Errors) {
                m_Errors->warning(acquisition_errors::DUPLICATE_ITEM,
                                  "duplicate acquisition metadata item" + tagSuffix(localTag));
            }
            return false;
        }
        m_Property = &inserted.first->second;
        m_Property->reserve(length);
        return true;
    }

    // Appends, so a value may arrive in several pieces; without an open property the bytes are
    // dropped.
    void value(const unsigned char* data, uint64_t size) override {
        if (m_Property != nullptr) m_Property->insert(m_Property->end(), data, data + size);
    }

    void endLocalItem(uint32_t) override { m_Property = nullptr; }

    // Applies the same test as startLocalSet, so a declined set yields no object. The zero
    // instance UID is added only when the set brought none, and the coder takes it out again
    // before writing.
    void endLocalSet(const KLVKey& key) override {
        if (!m_Factory->canParse(key)) return;
        // Sets in items seldom carry an instance UID, which the set factories require.
        m_Set.properties.emplace(MetadataRootFactory::INSTANCE_UID_KEY, std::vector<unsigned char>(16, 0));
        const boost::shared_ptr<AcquisitionMetadataObject> object =
            boost::dynamic_pointer_cast<AcquisitionMetadataObject>(m_Factory->parse(m_Set).first);
        assertion_check(object != nullptr, "is acquisition metadata");
        m_Output->push_back(object);
    }

private:
    MXFMetadataFactory* m_Factory;
    MXFPrimedSet m_Set;
    boost::shared_ptr<ErrorHandler> m_Errors;
    // Set key to tag to property key; grows by the dark keys met while reading.
    std::map<KLVKey, std::map<uint16_t, KLVKey>> m_TagMaps;
    std::map<uint16_t, KLVKey>* m_Tags = nullptr;
    // Points into m_Set.properties while an accepted item is open, null otherwise.
    std::vector<unsigned char>* m_Property = nullptr;
    AcquisitionMetadataObjects* m_Output = nullptr;
};

class MXFAcquisitionMetadataModelParserImpl : public MXFAcquisitionMetadataModelParser {
public:
    MXFAcquisitionMetadataModelParserImpl() : m_Grabber(&m_Factory) {}

    void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) override {
        m_Errors = handler;
        m_Factory.setErrorHandler(handler);
        m_Grabber.setErrorHandler(handler);
    }

    // Objects come back in the order their sets end, across all items. An exception abandons the
    // whole result, including objects already built.
    AcquisitionMetadataObjects parse(const MXFMetadataItems& items) override {
        AcquisitionMetadataObjects result;
        m_Grabber.setOutput(&result);
        // The grabber points at the local result, so the pointer is cleared on every way out, also
        // by exception.
        struct Unset {
            MetadataGrabber& grabber;
            ~Unset() { grabber.setOutput(nullptr); }
        } unset{m_Grabber};
        GenericKLVReader reader(&m_Grabber);
        if (m_Errors) reader.setErrorHandler(m_Errors.get());
        for (const auto& item : items) {
            if (item.first != kKLVItemType || item.second.empty()) continue;
            util::vector_istream in(item.second);
            reader.read(in);
        }
        return result;
    }

private:
    // The grabber holds the factory's address: the factory is built first.
    MXFAcquisitionMetadataModelFactory m_Factory;
    MetadataGrabber m_Grabber;
    boost::shared_ptr<ErrorHandler> m_Errors;
};

class MXFAcquisitionMetadataModelCoderImpl : public MXFAcquisitionMetadataModelCoder {
public:
    void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) override {
        m_Errors = handler;
        m_Factory.setErrorHandler(handler);
    }

    // Writes one item per object, in order. A null object and a type the factory cannot code fail
    // with the same condition text.
    MXFMetadataItems code(const AcquisitionMetadataObjects& objects) override {
        MXFMetadataItems items;
        for (const auto& object : objects) {
            assertion_check(object != nullptr, "valid acquisition metadata type");
            // typeid of the object itself, not of the pointer, gives the derived type by which the
            // factory is chosen.
            const std::type_info& type = typeid(static_cast<const AcquisitionMetadataObject&>(*object));
            assertion_check(m_Factory.canCode(type), "valid acquisition metadata type");
            MXFPrimedSet set = m_Factory.code(object).first;
            // A copy for this object: the dark tags added below do not carry over to the next one.
            MXFSetPrimer primer = m_Factory.getSetPrimer(type);
            for (const KLVKey& key : object->getDarkPropertyKeys()) {
                if (metadata_keys::isPrivateKey(key)) continue;
                if (acquisition_keys::isDarkKey(key)) {
                    primer[key] = acquisition_keys::darkKeyTag(key);
                    continue;
                }
                // A local set names a property only by a tag, which such a key does not hold.
                if (m_Errors) {
                    m_Errors->warning(acquisition_errors::UNSUPPORTED_DARK_KEY,
                                      "unsupported dark acquisition metadata key" + klvutil::keySuffix(key));
                }
                // Left in, a key the primer lacks would make writeSet throw and lose the whole
                // result.
                set.properties.erase(key);
            }
            const auto uid = set.properties.find(MetadataRootFactory::INSTANCE_UID_KEY);
            if (uid != set.properties.end() && uid->second == std::vector<unsigned char>(16, 0)) {
                set.properties.erase(uid);
            }
            items.emplace_back(kKLVItemType, std::vector<unsigned char>());
            writeSet(items.back().second, set, primer);
        }
        return items;
    }

private:
    // The order hint's keys first, in its order, then the rest in key order; instruction entries
    // are never written.
    static void writeSet(std::vector<unsigned char>& out, const MXFPrimedSet& set, const MXFSetPrimer& primer) {
        // With properties A, B, C and the hint C, A the order becomes C, A, B. A hinted key the
        // set does not hold is passed over below.
        std::vector<KLVKey> order;
        const auto hint = set.properties.find(mxfkeys::PROPERTY_ORDER_HINT);
        if (hint != set.properties.end()) mxfutil::internalize(hint->second, order);
        const std::set<KLVKey> hinted(order.begin(), order.end());
        // The std::set drops repeats, so a smaller size shows that the hint names a key twice,
        // which would write its item twice.
        assertion_check(hinted.size() == order.size(), "no repeated properties in order hint");
        for (const auto& property : set.properties) {
            if (hinted.count(property.first) == 0) order.push_back(property.first);
        }
        klvutil::local_items_t localItems;
        for (const KLVKey& key : order) {
            const auto property = set.properties.find(key);
            if (property == set.properties.end() || metadata_keys::isPrivateKey(key)) continue;
            const auto tag = primer.find(key);
            assertion_check(tag != primer.end(), "valid property key");
            localItems.emplace_back(tag->second, property->second);
        }
        util::byte_vector_ostream stream(out);
        GenericKLVWriter writer(stream);
        writer.startStream(true);
        // In BER, 0x83 announces three length bytes, enough for 16,777,215; the same form is
        // passed to codeLocalSet.
        writer.changeBERLengthForm(0x83);
        klvutil::codeLocalSet(writer, set.key, localItems, 0x83);
        writer.endStream(false);
        stream.flush();
    }

    MXFAcquisitionMetadataModelFactory m_Factory;
    boost::shared_ptr<ErrorHandler> m_Errors;
};

}  // namespace

// Each call gives a separate parser with its own tag maps. Until an error handler is set, the
// grabber's warnings are silently dropped.
boost::shared_ptr<MXFAcquisitionMetadataModelParser> createMXFAcquisitionMetadataModelParser() {
    return boost::make_shared<MXFAcquisitionMetadataModelParserImpl>();
}

boost::shared_ptr<MXFAcquisitionMetadataModelCoder> createMXFAcquisitionMetadataModelCoder() {
    return boost::make_shared<MXFAcquisitionMetadataModelCoderImpl>();
}
