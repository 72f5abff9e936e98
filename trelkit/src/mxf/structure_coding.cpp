/*
 * Writes and checks the partition structure of an MXF stream. MXFStructureCoder turns partition
 * and random index events into KLV packs, works out the offsets itself from the locator and
 * records them in m_Partitions, from which the random index is later written.
 * MXFStructureValidator stands in front of another handler: it follows the order of events in
 * m_State, compares declared values with what it observes, reports differences and then forwards
 * the event. Both start their partition list afresh in startStream, so that call has to come
 * before the first partition.
 */
#include "trelkit/mxf/structure_coding.h"

#include <sstream>

#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"

using mxfutil::bytes_t;
using util::assertion_check;

namespace {

// Looks at byte 13 alone, so the caller must also establish that the key is a partition pack key.
bool isFooterKey(const KLVKey& key) { return key[13] == mxfkeys::PARTITION_FOOTER; }
bool isHeaderKey(const KLVKey& key) { return key[13] == mxfkeys::PARTITION_HEADER; }

// The partition pack versions this layer implements: 1.2 and 1.3.
constexpr uint16_t kMajorVersion = 1, kFirstMinor = 2, kLastMinor = 3;

}  // namespace

namespace mxfutil {

// Bytes 12 and 13 must each lie in 1 to 3. OP1a, with 1 and 1, qualifies; OP-Atom, with 0x10 in
// byte 12, does not. The validator uses this to reject a run-in.
bool isGeneralizedOperationalPattern(const KLVKey& label) {
    return mxfkeys::OPERATIONAL_PATTERN.matches(label) && label[12] >= 1 && label[12] <= 3 && label[13] >= 1 &&
           label[13] <= 3;
}

}  // namespace mxfutil

// ---- MXFStructureCoder -------------------------------------------------------------------------

MXFStructureCoder::MXFStructureCoder(KLVMonitor* monitor, KLVStreamPadder* metadataPadder, KLVStreamPadder* indexPadder)
    : m_Filler(monitor), m_Locator(monitor->getLocator()), m_MetadataPadder(metadataPadder), m_IndexPadder(indexPadder) {}

void MXFStructureCoder::runIn(uint64_t) {}

// Clearing the list makes the first partition of the new stream get 0 as its PreviousPartition.
void MXFStructureCoder::startStream() {
    m_Partitions.clear();
    m_Filler.setLocator(m_Locator);
    m_Filler.startStream(true);
}

void MXFStructureCoder::endStream(bool aborted) { m_Filler.endStream(aborted); }

// The offsets in the given value are not copied blindly: PreviousPartition and ThisPartition are
// replaced, and FooterPartition is checked and, for a footer, filled in.
void MXFStructureCoder::startPartition(const KLVKey& key, const MXFPartitionValue& given, uint64_t packSize) {
    MXFPartitionValue value = given;
    const uint32_t kag = value.KAGSize;
    // A KAG size of 0 must skip these checks, as the remainder would divide by zero.
    if (kag != 0) {
        assertion_check(value.HeaderByteCount % kag == 0, "header byte count is a multiple of KAG size");
        assertion_check(value.IndexByteCount % kag == 0, "index byte count is a multiple of KAG size");
    }
    value.PreviousPartition = m_Partitions.empty() ? 0 : m_Partitions.back().ByteOffset;
    // The position has to be read before the pack is written, because it is the offset of the
    // pack's first byte.
    value.ThisPartition = static_cast<uint64_t>(std::streamoff(m_Filler.getLocator()->getPosition()));
    assertion_check(mxfutil::isPartitionPackKey(key), "valid partition key");
    if (isFooterKey(key)) {
        assertion_check(value.FooterPartition == 0 || value.FooterPartition == value.ThisPartition,
                        "valid footer partition offset");
        // A footer may be passed with FooterPartition 0: at position 5000 it is written as 5000.
        // Any non-zero value other than its own offset has already failed the assertion.
        value.FooterPartition = value.ThisPartition;
    } else {
        // Header and body partitions may leave the footer offset at 0, but a value that is given
        // must point forward.
        assertion_check(value.FooterPartition == 0 || value.FooterPartition > value.ThisPartition,
                        "valid footer partition offset");
    }
    if (packSize != 0) {
        m_Filler.setFilling(1, kag, packSize);
    } else {
        m_Filler.setFilling(0, kag, 0);
    }
    // Feeds both the next partition's PreviousPartition and the final random index.
    m_Partitions.push_back({value.BodySID, value.ThisPartition});

    // Both padders are dereferenced for each partition, so neither may be null. They share the
    // filler's locator and the partition's KAG size, and each gets its own declared byte count,
    // even when that is 0.
    for (auto [padder, count] : {std::pair{m_MetadataPadder, value.HeaderByteCount}, std::pair{m_IndexPadder, value.IndexByteCount}}) {
        padder->setLocator(m_Filler.getLocator());
        padder->setFilling(1, kag, count);
    }

    bytes_t bytes;
    mxfutil::externalize(bytes, value, false);
    m_Filler.startFilledItem();
    // 0x83 is the BER long form with three length bytes, so the length field takes four bytes
    // whatever the pack's size.
    m_Filler.changeBERLengthForm(0x83);
    klvutil::codeFixedLengthPack(m_Filler, key, bytes);
    m_Filler.endFilledItem();
}

void MXFStructureCoder::endPartition(const KLVKey&) {}

// The index passed in is ignored. The one written comes from the offsets recorded in
// startPartition, so it agrees with the partitions as they were really placed.
void MXFStructureCoder::randomIndex(const MXFRandomIndex&) {
    MXFRandomIndex written;
    written.entries = m_Partitions;
    bytes_t bytes;
    // The length form is given here and to the filler, and the two must agree: the pack's value
    // ends with its overall size, which includes the length field.
    mxfutil::externalize(bytes, written, 0x83);
    m_Filler.changeBERLengthForm(0x83);
    klvutil::codeFixedLengthPack(m_Filler, mxfkeys::RANDOM_INDEX_PACK, bytes);
}

// ---- MXFStructureValidator ---------------------------------------------------------------------

MXFStructureHandler* MXFStructureValidator::handler() const {
    assertion_check(m_Handler != nullptr, "handler is present");
    return m_Handler;
}

// Delivered as a warning, one level above the method's name; warning() likewise delivers an error.
// Without an error handler both stay silent.
void MXFStructureValidator::notice(uint32_t condition, const std::string& text) {
    if (m_Errors) m_Errors->warning(mxf_conditions::conditionId(condition), text);
}

void MXFStructureValidator::warning(uint32_t condition, const std::string& text) {
    if (m_Errors) m_Errors->error(mxf_conditions::conditionId(condition), text);
}

// The states are 0 idle, 1 after run-in, 2 stream started, 3 inside a header or body partition, 4
// after one, 5 inside the footer, 6 after it and 7 after the random index.
void MXFStructureValidator::runIn(uint64_t length) {
    assertion_check(m_State == 0, "before run-in");
    m_State = 1;
    m_RunIn = length;
    handler()->runIn(length);
}

void MXFStructureValidator::startStream() {
    assertion_check(m_State == 0 || m_State == 1, "before start");
    // Without a runIn call the length left from an earlier stream must not be used.
    if (m_State == 0) m_RunIn = 0;
    m_State = 2;
    const std::streamoff position = m_Locator ? std::streamoff(m_Locator->getPosition()) : 0;
    // With no locator the position counts as 0, so a non-zero run-in requires a locator.
    assertion_check(position == std::streamoff(m_RunIn), "correct runIn");
    m_Partitions.clear();
    m_AnnouncedFooter = 0;
    m_HeaderNamesFooter = false;
    m_RandomIndexSeen = false;
    handler()->startStream();
}

void MXFStructureValidator::endStream(bool aborted) {
    // A reader needs one way to find the footer: a random index or an offset in the header. An
    // aborted stream is excused.
    if (!aborted && !m_RandomIndexSeen && !m_HeaderNamesFooter) {
        warning(mxf_conditions::MISSING_RANDOM_INDEX, "missing random index or non-zero footerPartition in the header partition pack");
    }
    m_State = 0;
    // The locator is dropped with the stream and has to be set again before the next one if
    // offsets are to be checked.
    m_Locator = nullptr;
    handler()->endStream(aborted);
}

// The branches exclude each other, so at most one report is made. Version 2.0 is incompatible and
// 1.1 is earlier, both errors; 1.4 is later and gives a warning.
void MXFStructureValidator::checkVersion(const MXFPartitionValue& value) {
    std::ostringstream text;
    const auto describe = [&](const char* kind) {
        text << kind << " - " << value.majorVersion << "." << value.minorVersion << " (implemented " << kMajorVersion << "."
             << kFirstMinor << "-" << kMajorVersion << "." << kLastMinor << ")";
        return text.str();
    };
    if (value.majorVersion > 255 || value.minorVersion > 255) {
        warning(mxf_conditions::INVALID_VERSION, describe("invalid version"));
    } else if (value.majorVersion != kMajorVersion) {
        warning(mxf_conditions::INVALID_VERSION, describe("incompatible version"));
    } else if (value.minorVersion < kFirstMinor) {
        warning(mxf_conditions::OTHER_VERSION, describe("earlier version"));
    } else if (value.minorVersion > kLastMinor) {
        notice(mxf_conditions::OTHER_VERSION, describe("later version"));
    }
}

void MXFStructureValidator::checkOffsets(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) {
    // The locator already stands behind the pack, and offsets do not count the run-in. With a
    // run-in of 100, a pack of 124 bytes and position 224, the offset is 0.
    const uint64_t offset = static_cast<uint64_t>(std::streamoff(m_Locator->getPosition())) - packSize - m_RunIn;
    if (offset != value.ThisPartition) notice(mxf_conditions::INCORRECT_THIS_PARTITION, "incorrect thisPartition");
    const uint64_t previous = m_Partitions.empty() ? 0 : m_Partitions.back().ByteOffset;
    if (value.PreviousPartition != previous) {
        notice(mxf_conditions::INCORRECT_PREVIOUS_PARTITION, "incorrect previousPartition");
    }
    if (isFooterKey(key)) {
        if (value.FooterPartition != offset) notice(mxf_conditions::INCORRECT_FOOTER_PARTITION, "incorrect footerPartition");
        if (m_AnnouncedFooter != 0 && m_AnnouncedFooter != offset) {
            notice(mxf_conditions::INCORRECT_FOOTER_PARTITION, "incorrect previous footerPartition");
        }
    } else if (value.FooterPartition != 0) {
        if (m_AnnouncedFooter != 0 && m_AnnouncedFooter != value.FooterPartition) {
            notice(mxf_conditions::INCORRECT_FOOTER_PARTITION, "inconsistent footerPartition");
        }
        // The latest announced offset replaces the former one, so the footer is compared with the
        // last non-zero announcement.
        m_AnnouncedFooter = value.FooterPartition;
    }
    // The observed offset is stored, not the declared one, so a wrong ThisPartition does not cause
    // further reports for the next partition or the random index.
    m_Partitions.push_back({value.BodySID, offset});
}

void MXFStructureValidator::startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) {
    assertion_check(mxfutil::isPartitionPackKey(key), "is partition");
    switch (m_State) {
        case 2:
            if (!isHeaderKey(key)) warning(mxf_conditions::UNEXPECTED_PARTITION, "missing header partition");
            break;
        case 4:
            if (isHeaderKey(key)) warning(mxf_conditions::UNEXPECTED_PARTITION, "unexpected header partition");
            break;
        case 6:
            warning(mxf_conditions::UNEXPECTED_PARTITION, "unexpected partition");
            break;
        case 7:
            warning(mxf_conditions::MISSING_RANDOM_INDEX, "unexpected partition");
            break;
        default:
            assertion_check(false, "before partition");
    }
    // Set even after an order error was reported, so that endPartition finds the state it expects.
    m_State = isFooterKey(key) ? 5 : 3;
    if (m_RunIn != 0 && mxfutil::isGeneralizedOperationalPattern(value.OperationalPattern)) {
        warning(mxf_conditions::INVALID_RUN_IN, "generalized operational pattern with run-in");
    }
    checkVersion(value);
    if (m_Locator) checkOffsets(key, value, packSize);
    if (value.KAGSize != 0) {
        if (value.HeaderByteCount % value.KAGSize != 0) {
            notice(mxf_conditions::HEADER_BYTE_COUNT_NOT_KAG, "headerByteCount is not a multiple of kagSize");
        }
        if (value.IndexByteCount % value.KAGSize != 0) {
            notice(mxf_conditions::INDEX_BYTE_COUNT_NOT_KAG, "indexByteCount is not a multiple of kagSize");
        }
    }
    // Both must be zero or both non-zero: IndexSID 2 with an IndexByteCount of 0 is reported.
    if ((value.IndexSID == 0) != (value.IndexByteCount == 0)) {
        notice(mxf_conditions::INCONSISTENT_INDEX_SID, "inconsistent indexSID and indexByteCount");
    }
    if (value.BodySID == 0 && value.BodyOffset != 0) {
        notice(mxf_conditions::INCONSISTENT_BODY_SID, "inconsistent bodySID and bodyOffset");
    }
    if (isFooterKey(key) && value.BodySID != 0) notice(mxf_conditions::INCONSISTENT_BODY_SID, "non-zero bodySID in footer");
    // Remembered for endStream, which accepts a missing random index if the header gives the
    // footer's offset.
    if (isHeaderKey(key)) m_HeaderNamesFooter = value.FooterPartition != 0;
    handler()->startPartition(key, value, packSize);
}

void MXFStructureValidator::endPartition(const KLVKey& key) {
    if (m_State == 5) {
        assertion_check(mxfutil::isPartitionPackKey(key), "valid partition key");
        assertion_check(isFooterKey(key), "is footer partition");
        m_State = 6;
    } else if (m_State == 3) {
        assertion_check(mxfutil::isPartitionPackKey(key) && !isFooterKey(key), "is header or body partition");
        m_State = 4;
    } else {
        assertion_check(false, "in partition");
    }
    handler()->endPartition(key);
}

void MXFStructureValidator::randomIndex(const MXFRandomIndex& index) {
    m_RandomIndexSeen = true;
    // State 2 means no partition has come yet, state 7 that an index was already seen. Both are
    // reported and processing goes on, whereas an index inside an open partition is a caller's
    // error.
    if (m_State == 2 || m_State == 7) {
        warning(mxf_conditions::MISSING_RANDOM_INDEX, "unexpected random index");
    } else {
        assertion_check(m_State == 4 || m_State == 6, "before random index");
    }
    m_State = 7;
    // m_Partitions is filled only while a locator is present, so without one there is nothing to
    // compare with. Order matters: entries must match position by position.
    if (m_Locator) {
        bool same = index.entries.size() == m_Partitions.size();
        for (size_t i = 0; same && i < m_Partitions.size(); ++i) {
            same = index.entries[i].BodySID == m_Partitions[i].BodySID && index.entries[i].ByteOffset == m_Partitions[i].ByteOffset;
        }
        if (!same) notice(mxf_conditions::INVALID_RANDOM_INDEX, "incorrect random index value");
    }
    handler()->randomIndex(index);
}
