/*
 * Reads and writes metadata as local sets whose two-byte tags a primer maps to full keys. The base
 * parser gathers one set at a time into a map from key to bytes and passes it to handleSet when
 * the set ends; the metadata parser adds the primer pack, which must come before the sets, and
 * warnings about unusual coding. The coder goes the other way: its primer fills a map from key to
 * tag, with which the sets are then coded. Both sides keep a state number that enforces this
 * order, and the last two coders merely extend the primer.
 */
#include "trelkit/mxf/metadata_coding.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "../klv/coding_detail.h"
#include "stream_detail.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/packs.h"

using util::assertion_check;

namespace mxfutil {

// Tag 0x3C0A prints as 3C.0A, five characters and the terminator, which fill the buffer exactly.
std::string printTag(uint16_t tag) {
    char text[6];
    std::snprintf(text, sizeof text, "%02X.%02X", tag >> 8, tag & 0xFF);
    return text;
}

}  // namespace mxfutil

namespace {

std::string printEntry(const MXFPrimerEntry& entry) {
    std::ostringstream text;
    text << entry;
    return text.str();
}

// A forged length reserves no more than the bound ahead; the vector grows as bytes arrive.
void reserveAhead(std::vector<unsigned char>& bytes, uint64_t length) {
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(length, mxfutil::detail::kReserveAhead)));
}

}  // namespace

// ---- MXFPrimedSetParser ------------------------------------------------------------------------

void MXFPrimedSetParser::report(bool asError, uint32_t condition, const std::string& text) {
    // Without a handler reports are dropped. Parsing goes on the same way in either case.
    if (!m_Errors) return;
    const MXFUID id = mxf_conditions::conditionId(condition);
    if (asError) {
        m_Errors->error(id, text);
    } else {
        m_Errors->warning(id, text);
    }
}

// The state runs from 0 (idle) over 1 (awaiting the primer) and 2 (in the primer pack) to 3 (ready
// for a set) and 4 (in a set). Derived classes call this first and then set their own starting
// state, as the assertion needs 0.
void MXFPrimedSetParser::startStream(bool) { assertion_check(m_State == 0, "before start"); }

void MXFPrimedSetParser::endStream(bool) {
    m_State = 0;
    m_Locator = nullptr;
    m_Property = nullptr;
}

// A set with another tag type is refused in any state, but one with tag type 1 before the primer
// is known fails the assertion, whether or not wantsSet would take it.
bool MXFPrimedSetParser::startLocalSet(const KLVKey& key, uint64_t, uint32_t tagType, uint32_t) {
    if (tagType != 1) return false;
    assertion_check(m_State == 3, "before primed set");
    if (!wantsSet(key)) return false;
    m_Set.key = key;
    m_Set.properties.clear();
    m_ItemPositions.clear();
    m_Set.position = std::streampos(std::streamoff(-1));
    m_Property = nullptr;
    m_State = 4;
    return true;
}

bool MXFPrimedSetParser::startLocalItem(uint32_t tag, uint64_t length, unsigned char*&) {
    assertion_check(m_State == 4, "in primed set");
    const std::map<uint16_t, KLVKey>& primer = getPrimer();
    // A tag wider than 16 bits counts as missing; cutting it down could match an unrelated primer
    // entry.
    const auto found = tag <= 0xFFFF ? primer.find(static_cast<uint16_t>(tag)) : primer.end();
    if (found == primer.end()) {
        report(false, mxf_conditions::TAG_MISSING_IN_PRIMER,
               "tag missing in primer - " + mxfutil::printTag(static_cast<uint16_t>(tag)));
        return false;
    }
    // The first value of a repeated property is kept, and the later item is refused with a
    // warning.
    const auto inserted = m_Set.properties.emplace(found->second, std::vector<unsigned char>());
    if (!inserted.second) {
        report(false, mxf_conditions::REPEATED_PROPERTY,
               "unexpected repeated property - " + mxfutil::printTag(static_cast<uint16_t>(tag)));
        return false;
    }
    // A std::map does not move its elements on insertion, so this pointer holds while further
    // properties are added.
    m_Property = &inserted.first->second;
    reserveAhead(*m_Property, length);
    // Without a locator no position is kept, and itemPosition gives -1.
    if (m_Locator) m_ItemPositions[found->second] = std::streamoff(m_Locator->getPosition());
    return true;
}

std::streamoff MXFPrimedSetParser::itemPosition(const KLVKey& key) const {
    const auto found = m_ItemPositions.find(key);
    return found == m_ItemPositions.end() ? -1 : found->second;
}

void MXFPrimedSetParser::value(const unsigned char* data, uint64_t size) {
    assertion_check(m_State == 4 && m_Property != nullptr, "in primed set");
    // A value may arrive in several pieces, so each one is appended.
    m_Property->insert(m_Property->end(), data, data + size);
}

void MXFPrimedSetParser::endLocalSet(const KLVKey&) {
    // The end of a set that was refused arrives with the state still at 3 and is ignored.
    if (m_State != 4) return;
    // The state is put back before handleSet runs, so a set can follow even if the handler throws.
    // The position stored below is the one reached at the end of the set, not its start.
    m_State = 3;
    m_Property = nullptr;
    if (m_Locator) m_Set.position = m_Locator->getPosition();
    handleSet(m_Set);
}

// ---- MXFMetadataParser -------------------------------------------------------------------------

void MXFMetadataParser::startStream(bool accurateLengths) {
    MXFPrimedSetParser::startStream(accurateLengths);
    m_PrimerBytes.clear();
    m_Primer.clear();
    m_Form = 0x80;
    m_FormChanged = false;
    m_State = 1;
    m_Handler->startMetadata();
}

void MXFMetadataParser::endStream(bool aborted) {
    MXFPrimedSetParser::endStream(aborted);
    m_Handler->endMetadata();
}

// The flag makes startLocalSet warn once for a non-standard form instead of at each set, until
// this is called again.
void MXFMetadataParser::changeBERLengthForm(uint8_t form) {
    m_Form = form;
    m_FormChanged = true;
}

bool MXFMetadataParser::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*&) {
    // One primer pack is taken per stream: once the state has left 1, a further pack is refused.
    if (m_State != 1 || key != mxfkeys::PRIMER_PACK) return false;
    m_PrimerBytes.clear();
    reserveAhead(m_PrimerBytes, length);
    m_State = 2;
    return true;
}

void MXFMetadataParser::value(const unsigned char* data, uint64_t size) {
    if (m_State == 2) {
        m_PrimerBytes.insert(m_PrimerBytes.end(), data, data + size);
        return;
    }
    MXFPrimedSetParser::value(data, size);
}

void MXFMetadataParser::endFixedLengthPack(const KLVKey& key) {
    if (m_State != 2 || key != mxfkeys::PRIMER_PACK) return;
    std::vector<MXFPrimerEntry> entries;
    try {
        mxfutil::internalize(m_PrimerBytes, entries);
    } catch (const util::assertion_failure& failure) {
        report(false, mxf_conditions::INVALID_PRIMER_VALUE, std::string("invalid primer value - ") + failure.what());
        // A primer that cannot be decoded is replaced as a whole by the default one, with a
        // warning, so the sets after it can still be read.
        entries = mxfprimers::defaultPrimer();
    }
    // Assigning a new vector gives the memory back, where clear would keep the capacity.
    m_PrimerBytes = std::vector<unsigned char>();
    takePrimer(entries);
    m_State = 3;
    MXFMetadataPrimer handed;
    handed.reserve(entries.size());
    for (const MXFPrimerEntry& entry : entries) handed.emplace_back(entry.localTag, entry.key);
    m_Handler->primer(handed);
}

// Compares the entries with the static primer and with each other. The differences are warnings;
// apart from conflicting repeats of a tag, the entries are used as given, even where they depart
// from the static primer.
void MXFMetadataParser::takePrimer(const std::vector<MXFPrimerEntry>& entries) {
    const std::map<uint16_t, KLVKey>& staticTags = mxfprimers::defaultPrimerByTag();
    const std::map<KLVKey, uint16_t>& staticKeys = mxfprimers::defaultPrimerByKey();
    std::map<KLVKey, uint16_t> tagOfKey;
    m_Primer.clear();
    for (const MXFPrimerEntry& entry : entries) {
        const auto staticTag = staticTags.find(entry.localTag);
        if (staticTag != staticTags.end() && staticTag->second != entry.key) {
            report(false, mxf_conditions::NON_STANDARD_PRIMER_KEY, "non-standard primer key - " + printEntry(entry));
        }
        const auto staticKey = staticKeys.find(entry.key);
        if (staticKey != staticKeys.end() && staticKey->second != entry.localTag) {
            report(false, mxf_conditions::NON_STANDARD_PRIMER_TAG, "non-standard primer tag - " + printEntry(entry));
        }
        // The first entry for a tag wins, since emplace leaves an existing one alone. If tag
        // 0x8001 is listed with two keys, the second brings a warning and is not used.
        const auto tag = m_Primer.emplace(entry.localTag, entry.key);
        if (!tag.second && tag.first->second != entry.key) {
            report(false, mxf_conditions::INCONSISTENT_PRIMER_KEY, "inconsistent primer key - " + printEntry(entry));
        }
        // This reverse map serves the check alone. Two tags for one key are warned of, yet both
        // remain usable.
        const auto key = tagOfKey.emplace(entry.key, entry.localTag);
        if (!key.second && key.first->second != entry.localTag) {
            report(false, mxf_conditions::INCONSISTENT_PRIMER_TAG, "inconsistent primer tag - " + printEntry(entry));
        }
    }
}

bool MXFMetadataParser::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    if (m_FormChanged && m_Form != 0x83) {
        report(false, mxf_conditions::NON_STANDARD_LENGTH,
               "non-standard BER length form" + klvutil::hexByteSuffix(m_Form));
        m_FormChanged = false;
    }
    m_LengthType = lengthType;
    m_LargestItem = 0;
    // Types 1 and 3 can be judged at once. BER lengths (type 0) wait for endLocalSet, because
    // whether they are needed depends on the largest item.
    if (lengthType == 1 || lengthType == 3) {
        report(false, mxf_conditions::NON_STANDARD_LENGTH,
               std::string("non-standard local item length type - ") + (lengthType == 1 ? "Fixed 1 byte" : "Fixed 4 byte"));
    }
    return MXFPrimedSetParser::startLocalSet(key, length, tagType, lengthType);
}

bool MXFMetadataParser::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {
    // Counted before the tag is looked up, so items that are then refused count as well.
    m_LargestItem = std::max(m_LargestItem, length);
    return MXFPrimedSetParser::startLocalItem(tag, length, buffer);
}

void MXFMetadataParser::endLocalSet(const KLVKey& key) {
    // A two-byte length reaches 65535, so BER is accepted without a warning when some item of the
    // set is larger than that.
    if (m_LengthType == 0 && m_LargestItem <= 0xFFFF) {
        report(false, mxf_conditions::NON_STANDARD_LENGTH, "non-standard local item length type - BER");
    }
    MXFPrimedSetParser::endLocalSet(key);
}

// ---- MXFMetadataCoder --------------------------------------------------------------------------

MXFMetadataCoder::MXFMetadataCoder(KLVHandler* output)
    : m_Monitor(new KLVMonitor(output)), m_Filler(new KLVFiller(m_Monitor.get())) {}

MXFMetadataCoder::~MXFMetadataCoder() = default;

void MXFMetadataCoder::startMetadata() {
    assertion_check(m_State == 0, "before start");
    m_State = 1;
    m_Tags.clear();
    m_Filler->setLocator(m_Monitor->getLocator());
    m_Filler->startStream(true);
    m_Filler->changeBERLengthForm(0x83);
    m_Filler->setFilling(0, 0, 0);
    // Opened without alignment; primedSet closes this item at the Preface and may ask for
    // alignment there.
    m_Filler->startFilledItem();
}

void MXFMetadataCoder::primer(const MXFMetadataPrimer& entries) { codePrimer(entries); }

// Checks the entries in both directions before a byte of the pack is written. The same pair given
// twice passes and is written twice, while one tag with two keys, or one key with two tags,
// throws.
void MXFMetadataCoder::codePrimer(const MXFMetadataPrimer& entries) {
    assertion_check(m_State == 1, "before primer");
    m_State = 2;
    std::map<uint16_t, KLVKey> keys;
    for (const auto& entry : entries) {
        const auto key = keys.emplace(entry.first, entry.second);
        assertion_check(key.first->second == entry.second, "consistent primer tag -> key");
        const auto tag = m_Tags.emplace(entry.second, entry.first);
        assertion_check(tag.first->second == entry.first, "consistent primer key -> tag");
    }
    KLVHandler& out = *m_Filler;
    unsigned char* slot = nullptr;
    // The pack holds an 8-byte count and entry size, then a 2-byte tag and a 16-byte key for each
    // entry: 3 entries give 8 + 54 = 62.
    if (out.startFixedLengthPack(mxfkeys::PRIMER_PACK, 8 + 18 * static_cast<uint64_t>(entries.size()), slot)) {
        std::vector<unsigned char> bytes;
        mxfutil::detail::putBigEndian(bytes, entries.size(), 4);
        mxfutil::detail::putBigEndian(bytes, 18, 4);
        out.value(bytes.data(), bytes.size());
        for (const auto& entry : entries) {
            bytes.clear();
            mxfutil::detail::putBigEndian(bytes, entry.first, 2);
            out.value(bytes.data(), bytes.size());
            out.value(entry.second.bytes, 16);
        }
    }
    out.endFixedLengthPack(mxfkeys::PRIMER_PACK);
}

void MXFMetadataCoder::primedSet(const MXFPrimedSet& set) {
    assertion_check(m_State == 2, "before primed set");
    if (set.key == mxfkeys::sets::Preface) {
        const auto version = set.properties.find(mxfkeys::preface::version.key);
        if (version != set.properties.end()) {
            try {
                uint16_t number = 0;
                mxfutil::internalize(version->second, number);
                // From this version on, the gap between the primer and the Preface is aligned to
                // 512 bytes. The filling must be set before the filled item is closed, and is
                // turned off again below so that it does not affect later items.
                if (number >= 0x0103) m_Filler->setFilling(0, 512, 0);
            } catch (const util::assertion_failure&) {
                // An undecodable version asks for no alignment.
            }
        }
        m_Filler->endFilledItem();
        m_Filler->setFilling(0, 0, 0);
        m_Filler->startFilledItem();
    }
    codeLocalSet(set, 0x83);
}

// The set's length is written before its items, so it is summed up in a first pass. The second
// pass must skip the same properties and choose the same length sizes, or the stated length would
// not match the bytes.
void MXFMetadataCoder::codeLocalSet(const MXFPrimedSet& set, uint8_t form) {
    const klvutil::LocalSetCoding coding = klvutil::localSetCoding(set.key);
    assertion_check(coding.tagType == 1, "supported tag type");
    const bool ber = coding.lengthType == 0;
    static const unsigned kFixedLengthSize[] = {0, 1, 2, 4};
    uint64_t length = 0;
    for (const auto& property : set.properties) {
        if (mxfkeys::PRIVATE_KEY_FAMILY.matches(property.first)) continue;
        const uint64_t size = property.second.size();
        // Two bytes of tag, the length field and the value: under BER a 10-byte value takes 2 + 1
        // + 10 = 13 bytes and a 200-byte one 2 + 4 + 200 = 206.
        length += 2 + (ber ? (size <= 127 ? 1 : 4) : kFixedLengthSize[coding.lengthType]) + size;
    }
    KLVHandler& out = *m_Filler;
    if (out.startLocalSet(set.key, length, 1, coding.lengthType)) {
        std::vector<KLVKey> order;
        const auto hint = set.properties.find(mxfkeys::PROPERTY_ORDER_HINT);
        // Hinted properties come first, in the order of the hint, and the rest follow in key
        // order. A hinted key that the set lacks is passed over in the loop below.
        if (hint != set.properties.end()) mxfutil::internalize(hint->second, order);
        const std::set<KLVKey> hinted(order.begin(), order.end());
        // A key named twice would be written twice, though the length counts it once.
        assertion_check(hinted.size() == order.size(), "no repeated properties in order hint");
        for (const auto& property : set.properties) {
            if (hinted.count(property.first) == 0) order.push_back(property.first);
        }
        for (const KLVKey& key : order) {
            const auto property = set.properties.find(key);
            if (property == set.properties.end() || mxfkeys::PRIVATE_KEY_FAMILY.matches(key)) continue;
            const auto tag = m_Tags.find(key);
            // A property can be written only if the primer given earlier lists its key.
            assertion_check(tag != m_Tags.end(), "valid property key");
            const std::vector<unsigned char>& bytes = property->second;
            // The forms match the 1 and 4 bytes counted above, with the same limit of 127.
            if (ber) out.changeBERLengthForm(bytes.size() > 127 ? 0x83 : 0x01);
            unsigned char* slot = nullptr;
            if (out.startLocalItem(tag->second, bytes.size(), slot) && !bytes.empty()) {
                out.value(bytes.data(), bytes.size());
            }
            out.endLocalItem(tag->second);
        }
    }
    out.endLocalSet(set.key);
    // The items have changed the length form, so it is put back for the key and length of what
    // follows.
    if (ber) out.changeBERLengthForm(form);
}

void MXFMetadataCoder::endMetadata() {
    m_Filler->setFilling(0, 0, 0);
    m_Filler->endFilledItem();
    m_State = 0;
    m_Filler->endStream(false);
}

// Puts the default primer ahead of the given entries. An entry that repeats a default pair is
// written twice, and one that contradicts a default pair fails in codePrimer.
void MXFFormatMetadataCoder::primer(const MXFMetadataPrimer& entries) {
    MXFMetadataPrimer all;
    for (const MXFPrimerEntry& entry : mxfprimers::defaultPrimer()) all.emplace_back(entry.localTag, entry.key);
    all.insert(all.end(), entries.begin(), entries.end());
    codePrimer(all);
}

// Adds the tags that MXFIndexCoder writes, so that index segments can be read with this primer
// too. A tag already given is left with its own key; the others take theirs from the default
// primer.
void MXFMetadataPlusIndexPrimerCoder::primer(const MXFMetadataPrimer& entries) {
    static const uint16_t kIndexTags[] = {0x3C0A, 0x3F05, 0x3F06, 0x3F07, 0x3F08,
                                          0x3F09, 0x3F0A, 0x3F0B, 0x3F0C, 0x3F0D};
    MXFMetadataPrimer all = entries;
    for (uint16_t tag : kIndexTags) {
        const bool given = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == tag; });
        if (!given) all.emplace_back(tag, mxfprimers::defaultPrimerByTag().at(tag));
    }
    codePrimer(all);
}
