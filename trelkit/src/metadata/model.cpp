/*
 * Builds an object tree from a stream of primed sets and turns such a tree back into a primer and
 * sets. The parser expects startMetadata, then wantsPrimedSet and primedSet per set, then
 * endMetadata; it matches references to objects by UID in either order of arrival and hands the
 * objects left without an owner to its handler. The coder walks the tree from its single root,
 * collects the sets and the keys they use, and sends the primer before the first set. Both rely on
 * a factory for the conversion of single sets.
 */
#include "trelkit/metadata/model.h"

#include <algorithm>
#include <deque>
#include <sstream>

using metadata_errors::printUID;
using util::assertion_check;

namespace metadata_keys {

namespace {

const unsigned char kPrimedSetOrder[16] = {0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1,
                                           0xC3, 0xD2, 0x00, 0x02, 0x9C, 0xAD, 0x11, 0xE0};

KLVKey primedSetOrderKey() {
    KLVKey key;
    std::memcpy(key.bytes, kPrimedSetOrder, 16);
    return key;
}

}  // namespace

// Bytes 7, 10 and 11 are not compared, so keys that differ from PRIMED_SET_ORDER only there count
// as private too. Private keys are kept out of the primer.
bool isPrivateKey(const KLVKey& key) {
    return std::memcmp(key.bytes, kPrimedSetOrder, 7) == 0 && key[8] == 0xC3 && key[9] == 0xD2 &&
           std::memcmp(key.bytes + 12, kPrimedSetOrder + 12, 4) == 0;
}

const KLVKey PRIMED_SET_ORDER = primedSetOrderKey();

}  // namespace metadata_keys

// Both pointers must be non-null, as they are used without a check; the error handler, in
// contrast, may be absent.
MXFMetadataModelParser::MXFMetadataModelParser(MXFMetadataModelHandler* handler, MXFMetadataFactory* factory)
    : m_Handler(handler), m_Factory(factory) {}

void MXFMetadataModelParser::warning(const MXFUID& code, const std::string& text) {
    if (m_ErrorHandler) m_ErrorHandler->warning(code, text);
}

void MXFMetadataModelParser::error(const MXFUID& code, const std::string& text) {
    if (m_ErrorHandler) m_ErrorHandler->error(code, text);
}

void MXFMetadataModelParser::startMetadata() {
    // Drops what an earlier run left behind, so one parser can read several models in turn.
    m_Unowned.clear();
    m_Pending.clear();
    m_Objects.clear();
    m_Handler->startMetadata();
}

bool MXFMetadataModelParser::wantsPrimedSet(const KLVKey& setKey) {
    // This call must come before primedSet for the same key: a model factory remembers the
    // matching factory here and parse relies on that.
    if (m_Factory->canParse(setKey)) return true;
    std::ostringstream text;
    text << "unrecognized (dark) metadata - " << setKey;
    warning(metadata_errors::UNRECOGNIZED_SET, text.str());
    return false;
}

void MXFMetadataModelParser::primedSet(const MXFPrimedSet& set) {
    MXFParseResult result = m_Factory->parse(set);
    assertion_check(result.first != nullptr, "factory has created object");
    // The object is registered before its references are examined, so a set that refers to its own
    // UID finds itself.
    add(result.first);
    for (auto& entry : result.second) {
        // The entry is stored first and removed only after a successful resolve, so a refused
        // reference stays pending and counts as dangling at the end.
        const auto pending = m_Pending.insert(entry);
        const auto known = m_Objects.find(entry.first);
        if (known != m_Objects.end() && resolve(*entry.second, known->second, true)) m_Pending.erase(pending);
    }
}

void MXFMetadataModelParser::add(const boost::shared_ptr<MetadataRoot>& object) {
    const MXFUID& uid = object->getInstanceUID();
    // The first object keeps the UID. A duplicate is reported and stays among the unowned objects,
    // but waiting references are not connected to it.
    if (!m_Objects.emplace(uid, object).second) {
        error(metadata_errors::DUPLICATE_UID, "duplicate MetadataRoot.instanceUID - " + printUID(uid));
        m_Unowned.push_back(object);
        return;
    }
    const auto range = m_Pending.equal_range(uid);
    // Several references may wait for one UID. Erasing returns the next iterator, which keeps the
    // loop valid.
    for (auto it = range.first; it != range.second;) {
        if (resolve(*it->second, object, false)) {
            it = m_Pending.erase(it);
        } else {
            ++it;
        }
    }
    // Tested after the loop, since a waiting strong reference may just have given the object an
    // owner. If P names C and is read first, C is owned by now and is not listed.
    if (!object->isOwned()) m_Unowned.push_back(object);
}

bool MXFMetadataModelParser::resolve(dangling_ref_base& reference, const boost::shared_ptr<MetadataRoot>& target,
                                     bool backward) {
    const std::string uid = printUID(target->getInstanceUID());
    // An object can have one owner, so a second strong reference is refused, while weak ones may
    // share a target. A strong reference to an object read earlier works but draws a warning.
    if (reference.isStrong()) {
        if (target->isOwned()) {
            error(metadata_errors::ALREADY_OWNED, "referenced object is already owned - " + uid);
            return false;
        }
        if (backward) warning(metadata_errors::BACKWARD_REFERENCE, "backward strong reference - " + uid);
    }
    try {
        reference.resolve(target);
        // A target that the reference rejects ends up in the catch block, so one bad reference is
        // reported and reading continues.
        return true;
    } catch (const util::assertion_failure& failure) {
        error(metadata_errors::INVALID_REFERENCE, "invalid reference - " + uid + " - " + failure.what());
        return false;
    }
}

void MXFMetadataModelParser::endMetadata() {
    if (!m_Pending.empty()) {
        warning(metadata_errors::DANGLING_REFERENCES,
                "model has dangling references - " + printUID(m_Pending.begin()->first));
    }
    // Must run before the owned objects are removed. The first object was listed on arrival, and a
    // later set may have claimed it through a backward reference.
    if (!m_Unowned.empty() && m_Unowned.front()->isOwned()) {
        error(metadata_errors::FIRST_NOT_ROOT, "first object is not model root");
    }
    m_Unowned.erase(std::remove_if(m_Unowned.begin(), m_Unowned.end(),
                                   [](const boost::shared_ptr<MetadataRoot>& object) { return object->isOwned(); }),
                    m_Unowned.end());
    // Element 0 is taken as the root, so the warning names element 1, the first extra object. All
    // the remaining objects still go to the handler.
    if (m_Unowned.size() >= 2) {
        warning(metadata_errors::UNREFERENCED_OBJECTS, "unreferenced objects - " + printUID(m_Unowned[1]->getInstanceUID()));
    }
    if (!m_Unowned.empty()) m_Handler->model(m_Unowned);
    m_Handler->endMetadata();
}

namespace {

// 0 for a UID the order does not list, else 1 + its first position: unlisted sets come first.
size_t rank(const std::vector<MXFUID>& order, const MXFUID& uid) {
    const auto found = std::find(order.begin(), order.end(), uid);
    return found == order.end() ? 0 : static_cast<size_t>(found - order.begin()) + 1;
}

// Fixed tags first; then, in key order, a dynamic tag from 0x8000 up for every key without one and
// for every key whose fixed tag an earlier key already has (sets of different kinds may share one).
MXFMetadataPrimer buildPrimer(const std::map<KLVKey, uint16_t>& modelPrimer) {
    std::map<uint16_t, KLVKey> byTag;
    std::vector<KLVKey> dynamic;
    for (const auto& entry : modelPrimer) {
        // The emplace fails if the tag is already taken, and the key then falls through to the
        // dynamic list.
        if (entry.second != 0 && byTag.emplace(entry.second, entry.first).second) continue;
        dynamic.push_back(entry.first);
    }
    // Kept in 32 bits so that 0xFFFF plus one does not wrap to 0. If a fixed tag already occupies
    // 0x8000, the first dynamic key gets 0x8001.
    uint32_t last = 0x7FFF;
    for (const KLVKey& key : dynamic) {
        assertion_check(last != 0xFFFF, "dynamic tag available");
        uint32_t tag = last + 1;
        while (tag <= 0xFFFF && byTag.count(static_cast<uint16_t>(tag))) ++tag;
        assertion_check(tag <= 0xFFFF, "dynamic tag available");
        byTag[static_cast<uint16_t>(tag)] = key;
        last = tag;
    }
    MXFMetadataPrimer primer;
    primer.reserve(byTag.size());
    for (const auto& entry : byTag) primer.emplace_back(entry.first, entry.second);
    return primer;
}

}  // namespace

void MXFMetadataModelCoder::model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) {
    // The model must be one tree: a single root that nothing else owns.
    assertion_check(objects.size() == 1 && objects.front() != nullptr && !objects.front()->isOwned(), "valid model");
    std::deque<boost::shared_ptr<MetadataRoot const>> work{objects.front()};
    std::map<KLVKey, uint16_t> modelPrimer;
    std::vector<std::pair<MXFUID, MXFPrimedSet>> sets;
    std::vector<MXFUID> order;
    while (!work.empty()) {
        const boost::shared_ptr<MetadataRoot const> object = work.front();
        work.pop_front();
        const std::type_info& type = typeid(*object);
        // Has to precede code and getSetPrimer, which in a model factory look the type up in a
        // cache that canCode fills.
        assertion_check(m_Factory->canCode(type), "can handle object");
        MXFCodeResult coded = m_Factory->code(object);
        for (const auto& entry : m_Factory->getSetPrimer(type)) {
            // Keys the set does not use are skipped, so the primer lists only what is written.
            if (metadata_keys::isPrivateKey(entry.first) || coded.first.properties.count(entry.first) == 0) continue;
            const auto known = modelPrimer.find(entry.first);
            // A 0 means no fixed tag so far, so a later set that knows one may replace it. Two
            // different fixed tags for one key are an error.
            if (known == modelPrimer.end() || known->second == 0) {
                modelPrimer[entry.first] = entry.second;
            } else {
                assertion_check(entry.second == 0 || entry.second == known->second, "consistent primer entry");
            }
        }
        for (const KLVKey& key : object->getDarkPropertyKeys()) {
            // The value of this property is a list of UIDs giving the order of the sets. It is
            // read here for the sort below, and a second one after a non-empty list is refused.
            if (key == metadata_keys::PRIMED_SET_ORDER) {
                assertion_check(order.empty(), "single primed set order");
                mxfutil::internalize(object->getDarkProperty(key), order);
            } else if (!metadata_keys::isPrivateKey(key)) {
                modelPrimer[key] = 0;
            }
        }
        // Moved only now, because the primer loop above still reads the properties.
        sets.emplace_back(object->getInstanceUID(), std::move(coded.first));
        // Putting the children at the front gives a depth-first walk: a root with children A and
        // B, where A owns A1, yields root, A, A1, B.
        work.insert(work.begin(), coded.second.begin(), coded.second.end());
    }
    if (!order.empty()) {
        // The stable sort keeps tree order among unlisted sets. With sets R, A, B, C and the order
        // B, A, the ranks are 0, 2, 1, 0 and the result is R, C, B, A.
        std::stable_sort(sets.begin(), sets.end(), [&order](const auto& a, const auto& b) {
            return rank(order, a.first) < rank(order, b.first);
        });
    }
    // Dynamic tags depend on the keys of the whole model, which is why the sets were held back
    // until now.
    const MXFMetadataPrimer primer = buildPrimer(modelPrimer);
    m_Target->primer(primer);
    for (const auto& set : sets) m_Target->primedSet(set.second);
}
