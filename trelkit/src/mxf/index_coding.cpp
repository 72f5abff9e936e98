/*
 * Reads index table segments from KLV local sets and writes them back. The parser lets its base
 * class gather a set's properties, decodes them into a segment, notes lengths that do not fit
 * their counts, warns of fields that contradict each other and hands the segment to its handler.
 * The coder turns a segment into tagged items and sends them as a local set through a filler and a
 * monitor to the output. It needs startIndex before the first segment, and endIndex closes the
 * stream and allows a new start.
 */
#include "trelkit/mxf/index_coding.h"

#include <algorithm>
#include <string>
#include <vector>

#include "trelkit/klv/writer.h"
#include "trelkit/metadata/value_coding.h"

using util::assertion_check;

namespace {

// Reports go to the parser's handler, which the parser does not own.
boost::shared_ptr<ErrorHandler> unowned(ErrorHandler* errors) {
    // The empty deleter lets readProperty take its shared_ptr without the handler being deleted at
    // the end. A null handler gives a pointer that tests false.
    return boost::shared_ptr<ErrorHandler>(errors, [](ErrorHandler*) {});
}

bool isZero(const MXFUID& uid) {
    return std::all_of(uid.bytes, uid.bytes + 16, [](unsigned char byte) { return byte == 0; });
}

// The caller must make sure that at + count lies within bytes, and count may be at most 8 or the
// top bytes are shifted out. Bytes 01 02 give 258.
uint64_t bigEndian(const std::vector<unsigned char>& bytes, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// What an array item's count and entry size say against its length, in words after the
// property's name and byte; empty when they agree. Entries take at least `least` bytes; with
// `exact` the entries must fill the item, else bytes after the last one are let be.
std::string arrayDamage(const std::vector<unsigned char>& value, uint64_t least, bool exact) {
    if (value.size() < 8) {
        return "is " + std::to_string(value.size()) + " bytes long, too short for its count and entry size";
    }
    // Both numbers have at most 32 bits, so their product below fits in 64 bits and cannot wrap.
    // An item of 26 bytes that counts 3 entries of 6 bytes agrees: 26 - 8 = 18 = 3 * 6.
    const uint64_t count = bigEndian(value, 0, 4), size = bigEndian(value, 4, 4), held = value.size() - 8;
    // With no entries the stated size does not matter.
    if (count > 0 && size < least) {
        return "gives entries of " + std::to_string(size) + " bytes, where each takes at least " +
               std::to_string(least);
    }
    if (count * size > held || (exact && count * size != held)) {
        return "counts " + std::to_string(count) + " entries of " + std::to_string(size) + " bytes, but holds " +
               std::to_string(held) + " bytes of entries";
    }
    return std::string();
}

}  // namespace

// The first property of `set` whose bytes do not hold what it counts, into the segment's damage.
void MXFIndexParser::checkLengths(const MXFPrimedSet& set, MXFIndexTableSegment& segment) const {
    using namespace mxfkeys::indexSegment;
    const MXFPropertyMap& p = set.properties;
    // Keeps the first damage found and drops later ones, so the order of the checks below decides
    // which one is told. An unknown position leaves the byte out of the text and DamageAt at -1.
    const auto damaged = [&](const KLVKey& key, const char* name, const std::string& words) {
        if (words.empty() || !segment.Damage.empty()) return;
        const std::streamoff at = itemPosition(key);
        segment.DamageAt = at;
        segment.Damage = std::string("the ") + name + (at >= 0 ? " at byte " + std::to_string(at) : std::string()) +
                         " " + words;
    };
    const struct {
        const KLVKey& key;
        const char* name;
        size_t size;
    } fixed[] = {
        {mxfkeys::metadataRoot::instanceUID.key, "InstanceUID", 16},
        {indexEditRate.key, "IndexEditRate", 8},
        {indexStartPosition.key, "IndexStartPosition", 8},
        {indexDuration.key, "IndexDuration", 8},
        {editUnitByteCount.key, "EditUnitByteCount", 4},
        {indexSID.key, "IndexSID", 4},
        {bodySID.key, "BodySID", 4},
        {sliceCount.key, "SliceCount", 1},
        {posTableCount.key, "PosTableCount", 1},
    };
    // These stay 0 when the property is absent or has the wrong length. The fixed-size properties
    // are checked before the arrays because the least size of an index entry depends on both
    // counts.
    uint64_t slices = 0, positions = 0;
    for (const auto& property : fixed) {
        const auto found = p.find(property.key);
        if (found == p.end()) continue;
        if (found->second.size() != property.size) {
            damaged(property.key, property.name,
                    "is " + std::to_string(found->second.size()) + " bytes long, where it takes " +
                        std::to_string(property.size));
        } else if (property.key == sliceCount.key) {
            slices = found->second[0];
        } else if (property.key == posTableCount.key) {
            positions = found->second[0];
        }
    }
    if (const auto found = p.find(deltaEntryArray.key); found != p.end()) {
        // A delta entry takes 1 + 1 + 4 = 6 bytes. The match must be exact, in line with the
        // decoding of this array, which checks for bytes left over.
        damaged(deltaEntryArray.key, "DeltaEntryArray", arrayDamage(found->second, 6, true));
    }
    if (const auto found = p.find(indexEntryArray.key); found != p.end()) {
        // An index entry takes 1 + 1 + 1 + 8 = 11 bytes, then 4 for each slice and 8 for each
        // position: with 2 slices and 1 position that is 27.
        damaged(indexEntryArray.key, "IndexEntryArray", arrayDamage(found->second, 11 + 4 * slices + 8 * positions, false));
    }
}

// ---- MXFIndexParser ----------------------------------------------------------------------------

void MXFIndexParser::startStream(bool accurateLengths) {
    // The base class asserts that the state is still 0, so it has to run before the state is set
    // here.
    MXFPrimedSetParser::startStream(accurateLengths);
    m_Form = 0x80;
    m_State = 3;  // no primer: the static one serves
    m_Handler->startIndex();
}

void MXFIndexParser::endStream(bool aborted) {
    MXFPrimedSetParser::endStream(aborted);
    // The base class drops its own locator as well, so one has to be set again for the next
    // stream. The handler hears endIndex after an aborted stream too.
    m_Where = nullptr;
    m_Handler->endIndex();
}

void MXFIndexParser::setLocator(Locator* locator) {
    MXFPrimedSetParser::setLocator(locator);
    m_Where = locator;
}

bool MXFIndexParser::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    // Told after the key and length: the key stands their size before.
    m_SetPosition = -1;
    if (m_Where != nullptr && (m_Form == 1 || m_Form > 0x80)) {
        const std::streamoff here = m_Where->getPosition();
        // Goes back over the 16-byte key and the length field to the start of the set. With form
        // 0x83 the field has 4 bytes, so position 1020 gives 1000. Other forms than those tested
        // leave the position at -1.
        const std::streamoff header = 16 + std::streamoff(klvutil::berFieldSize(m_Form));
        if (here >= header) m_SetPosition = here - header;
    }
    return MXFPrimedSetParser::startLocalSet(key, length, tagType, lengthType);
}

const std::map<uint16_t, KLVKey>& MXFIndexParser::getPrimer() { return mxfprimers::defaultPrimerByTag(); }

bool MXFIndexParser::wantsSet(const KLVKey& key) { return key == mxfkeys::INDEX_TABLE_SEGMENT; }

void MXFIndexParser::handleSet(const MXFPrimedSet& set) {
    using namespace mxfkeys::indexSegment;
    // Runs from the base class when a set ends. A missing required property is reported as an
    // error, yet the segment goes on with the field's initial value; a missing optional one is
    // passed over silently.
    const boost::shared_ptr<ErrorHandler> errors = unowned(getErrorHandler());
    const MXFPropertyMap& p = set.properties;
    MXFIndexTableSegment segment;
    segment.Position = m_SetPosition;
    mxfutil::readProperty(mxfkeys::metadataRoot::instanceUID.key, true, p, segment.InstanceUID, errors, "instanceUID");
    mxfutil::readProperty(indexEditRate.key, true, p, segment.IndexEditRate, errors, "indexEditRate");
    mxfutil::readProperty(indexStartPosition.key, true, p, segment.IndexStartPosition, errors, "indexStartPosition");
    mxfutil::readProperty(indexDuration.key, true, p, segment.IndexDuration, errors, "indexDuration");
    mxfutil::readProperty(editUnitByteCount.key, false, p, segment.EditUnitByteCount, errors, "editUnitByteCount");
    mxfutil::readProperty(indexSID.key, false, p, segment.IndexSID, errors, "indexSID");
    mxfutil::readProperty(bodySID.key, true, p, segment.BodySID, errors, "bodySID");
    mxfutil::readProperty(sliceCount.key, false, p, segment.SliceCount, errors, "sliceCount");
    mxfutil::readProperty(posTableCount.key, false, p, segment.PosTableCount, errors, "posTableCount");
    mxfutil::readProperty(deltaEntryArray.key, false, p, segment.DeltaEntryArray, errors, "deltaEntryArray");
    // Index entries cannot go through readProperty, as their layout depends on SliceCount and
    // PosTableCount, which must be decoded by now.
    const auto entries = p.find(indexEntryArray.key);
    if (entries != p.end()) {
        // Bytes after the last entry are not looked at.
        try {
            // Decoded aside and swapped in on success, so a failure leaves the segment without
            // entries instead of with some of them.
            mxfutil::index_entries_t decoded;
            util::vector_istream in(entries->second);
            mxfutil::internalize(in, decoded, segment.SliceCount, segment.PosTableCount);
            segment.IndexEntryArray.swap(decoded);
        } catch (const util::assertion_failure& failure) {
            report(true, mxf_conditions::INVALID_PROPERTY,
                   std::string("invalid indexEntryArray value - ") + failure.what());
        }
    }

    checkLengths(set, segment);

    // These contradictions are warnings and the segment is still handed on. A segment is expected
    // to have either a constant edit unit size or entries, not both and not neither.
    const bool hasEntries = !segment.IndexEntryArray.empty();
    if (segment.IndexDuration == 0 && segment.EditUnitByteCount == 0) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent indexDuration and editUnitByteCount");
    }
    if (hasEntries && static_cast<long long>(segment.IndexEntryArray.size()) != segment.IndexDuration) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent indexDuration and indexEntryArray");
    }
    // This also warns of a constant-size segment starting at 1, a layout that MXFIndexCalculator
    // accepts.
    if (segment.EditUnitByteCount != 0 && segment.IndexStartPosition != 0) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent editUnitByteCount and indexStartPosition");
    }
    if ((segment.EditUnitByteCount == 0) != hasEntries) {
        report(false, mxf_conditions::INCONSISTENT_INDEX, "inconsistent editUnitByteCount and indexEntryArray");
    }
    const auto& array = segment.IndexEntryArray;
    // Unlike the warnings above, a mismatch here throws. Entries decoded above were built with
    // these same counts, and an empty array passes.
    assertion_check(mxfutil::findSliceCountMismatch(array.begin(), array.end(), segment.SliceCount) == array.end(),
                    "valid sliceOffsets");
    assertion_check(mxfutil::findPosTableCountMismatch(array.begin(), array.end(), segment.PosTableCount) == array.end(),
                    "valid posTables");
    m_Handler->handle(segment);
}

// ---- MXFIndexCoder -----------------------------------------------------------------------------

MXFIndexCoder::MXFIndexCoder(KLVHandler* output)
    : m_Monitor(new KLVMonitor(output)), m_Filler(new KLVFiller(m_Monitor.get())) {}

MXFIndexCoder::~MXFIndexCoder() = default;

void MXFIndexCoder::startIndex() {
    assertion_check(!m_Started, "before start");
    m_Started = true;
    m_Filler->setLocator(m_Monitor->getLocator());
    m_Filler->startStream(true);
    m_Filler->changeBERLengthForm(0x83);
    // The filled item opened here stays open until the first segment or endIndex closes it, so one
    // is open whenever a segment arrives.
    m_Filler->setFilling(0, m_Alignment, 0);
    m_Filler->startFilledItem();
}

void MXFIndexCoder::handle(const MXFIndexTableSegment& segment) {
    using namespace mxfkeys::indexSegment;
    assertion_check(m_Started, "before index table segment");
    m_Filler->endFilledItem();
    m_Filler->startFilledItem();

    // When set, zero or empty values of four optional properties are written out too.
    // PosTableCount and DeltaEntryArray do not follow it and are left out when zero or empty.
    const bool all = codesDefaultProperties();
    MXFLocalItems items;
    // A segment without an InstanceUID gets a new one each time it is coded, so coding it twice
    // gives different bytes.
    mxfutil::appendProperty(0x3C0A, true, items, isZero(segment.InstanceUID) ? util::create_uuid() : segment.InstanceUID);
    mxfutil::appendProperty(indexEditRate.tag, true, items, segment.IndexEditRate);
    mxfutil::appendProperty(indexStartPosition.tag, true, items, segment.IndexStartPosition);
    mxfutil::appendProperty(indexDuration.tag, true, items, segment.IndexDuration);
    mxfutil::appendProperty(editUnitByteCount.tag, all || segment.EditUnitByteCount != 0, items,
                            segment.EditUnitByteCount);
    mxfutil::appendProperty(indexSID.tag, all || segment.IndexSID != 0, items, segment.IndexSID);
    mxfutil::appendProperty(bodySID.tag, true, items, segment.BodySID);
    mxfutil::appendProperty(sliceCount.tag, all || segment.SliceCount != 0, items, segment.SliceCount);
    mxfutil::appendProperty(posTableCount.tag, segment.PosTableCount != 0, items, segment.PosTableCount);
    mxfutil::appendProperty(deltaEntryArray.tag, !segment.DeltaEntryArray.empty(), items, segment.DeltaEntryArray);
    mxfutil::appendProperty(indexEntryArray.tag, all || !segment.IndexEntryArray.empty(), items,
                            segment.IndexEntryArray);

    klvutil::local_items_t coded;
    coded.reserve(items.size());
    // The values are moved, not copied, so items must not be read after this loop.
    for (MXFLocalItem& item : items) coded.emplace_back(item.tag, std::move(item.value));
    klvutil::codeLocalSet(*m_Filler, mxfkeys::INDEX_TABLE_SEGMENT, coded, 0x83);
}

void MXFIndexCoder::endIndex() {
    // Alignment is turned off before the last filled item is closed, so it does not apply after
    // the last segment.
    m_Filler->setFilling(0, 0, 0);
    m_Filler->endFilledItem();
    m_Started = false;
    m_Filler->endStream(false);
}
