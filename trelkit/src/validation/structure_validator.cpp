/*
 * Checks the partition layout of an MXF stream while passing its events on to the next handler.
 * startPartition runs the checks shared by all partitions, hands over to the header, body or
 * footer method, and only then forwards the event. The essence kind, derived from the container
 * held by the cross validator, selects the rules. Flags gathered on the way are judged in
 * endStream, and startStream clears them for the next stream. Reported findings do not stop the
 * forwarding.
 */
#include "trelkit/validation/structure_validator.h"

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"

using namespace trelkit;

namespace {

const unsigned char kPartitionPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                            0x0D, 0x01, 0x02, 0x01, 0x01};
const unsigned char HEADER = 0x02, BODY = 0x03, FOOTER = 0x04;
const unsigned char CLOSED_COMPLETE = 0x04;
// 512 bytes short of 5 MiB.
const uint64_t kLargestHeaderByteCount = 0x4FFE00;

// Byte 14 holds the partition status: 2 is closed and incomplete, 4 is closed and complete, while
// 1 and 3 are the open forms.
bool isClosed(const KLVKey& key) { return key[14] == 0x02 || key[14] == 0x04; }

}  // namespace

// Byte 7 is the registry version, so it may differ from the prefix but must not be zero. Bytes 13
// and 14 are limited to the known partition kinds and statuses, which startPartition relies on
// when it switches on byte 13.
bool isTrelkitPartitionKey(const KLVKey& key) {
    for (int i = 0; i < 13; ++i) {
        if (i != 7 && key[i] != kPartitionPrefix[i]) return false;
    }
    return key[7] != 0 && key[15] == 0 && key[13] >= HEADER && key[13] <= FOOTER && key[14] >= 0x01 && key[14] <= 0x04;
}

TrelkitStructureValidator::TrelkitStructureValidator(MXFStructureHandler* next, TrelkitCrossValidator* cross)
    : m_Next(next), m_Cross(cross) {}

TrelkitStructureValidator::~TrelkitStructureValidator() = default;

void TrelkitStructureValidator::setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }

// Without an error handler the finding is dropped, so callers can report unconditionally.
void TrelkitStructureValidator::report(bool error, const MXFUID& id, const char* message) {
    if (m_Errors == nullptr) return;
    if (error) {
        m_Errors->error(id, message);
    } else {
        m_Errors->warning(id, message);
    }
}

void TrelkitStructureValidator::runIn(uint64_t length) { m_Next->runIn(length); }

void TrelkitStructureValidator::startStream() {
    // A footer flag left over from an earlier stream would make the next stream's first footer
    // look like a duplicate.
    m_HeaderSeen = false;
    m_FooterSeen = false;
    m_RandomIndexSeen = false;
    m_InPartition = false;
    m_Cross->reset();
    m_Next->startStream();
}

void TrelkitStructureValidator::endStream(bool aborted) {
    // Absence can only be judged on a complete stream. An aborted one, one that stops inside a
    // partition, or one without a header partition gets no missing-item reports.
    if (!aborted && !m_InPartition && m_HeaderSeen) {
        if (!m_FooterSeen) report(true, DIAG_MISSING_FOOTER, "missing footer partition");
        const TrelkitEssenceKind kind = trelkitEssenceKind(m_Cross->getEssenceContainer());
        // Of the essence kinds, only MPEG and AVC are required to have a random index.
        if ((kind == TrelkitEssenceKind::MPEG || kind == TrelkitEssenceKind::AVC) && !m_RandomIndexSeen) {
            report(true, DIAG_MISSING_RANDOM_INDEX, "missing random index");
        }
    }
    m_Next->endStream(aborted);
}

void TrelkitStructureValidator::startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) {
    // Partitions cannot nest: endPartition has to clear the flag before the next one starts.
    util::assertion_check(!m_InPartition, "valid state change, entering MXF partition");
    m_InPartition = true;
    m_Cross->checkEssenceContainers(value.EssenceContainers);
    // Looked up after checkEssenceContainers, so that the kind reflects what the cross validator
    // holds once this partition's containers have been presented.
    const TrelkitEssenceKind kind = trelkitEssenceKind(m_Cross->getEssenceContainer());
    // Major version goes in the high byte, so version 1.3 becomes 0x0103.
    const auto version = static_cast<uint16_t>((value.majorVersion << 8) | value.minorVersion);
    m_Cross->checkVersion(version);

    // Zero means no fixed version is demanded here, which is the case for MPEG, Proxy and None.
    uint16_t expectedVersion = 0;
    if (kind == TrelkitEssenceKind::Raw || kind == TrelkitEssenceKind::AVC) expectedVersion = 0x0103;
    if (kind == TrelkitEssenceKind::D10 || kind == TrelkitEssenceKind::DV) expectedVersion = 0x0102;
    if (expectedVersion != 0 && version != expectedVersion) report(true, DIAG_MXF_VERSION, "unsupported MXF version");

    const uint32_t kag = value.KAGSize;
    bool kagAccepted = true;
    switch (kind) {
        case TrelkitEssenceKind::Proxy:
            kagAccepted = kag == 0;
            break;
        case TrelkitEssenceKind::D10:
        case TrelkitEssenceKind::DV:
        case TrelkitEssenceKind::MPEG:
        case TrelkitEssenceKind::Raw:
            // Any non-zero multiple of 512 passes: 512 and 1024 are accepted, 0 and 700 are not.
            kagAccepted = kag != 0 && kag % 512 == 0;
            break;
        case TrelkitEssenceKind::AVC:
            // Stricter than the group above: a KAG of 1024 passes for MPEG but is reported for
            // AVC.
            kagAccepted = kag == 512;
            break;
        case TrelkitEssenceKind::None:
            break;
    }
    if (!kagAccepted) report(true, DIAG_KLV_ALIGNMENT, "unsupported KAG value");
    // The pack size counts the pack and the fill behind it, so an aligned file lands on the grid.
    if (kag != 0 && packSize % kag != 0) report(true, DIAG_KLV_ALIGNMENT, "incorrect KLV alignment");

    m_Cross->checkOperationalPattern(value.OperationalPattern);
    // The key must be valid before byte 13 is used, because the default branch below treats
    // whatever is neither header nor body as a footer.
    util::assertion_check(isTrelkitPartitionKey(key), "valid partition key");
    switch (key[13]) {
        case HEADER:
            headerPartition(key, value, kind);
            break;
        case BODY:
            bodyPartition(value, kind);
            break;
        default:
            footerPartition(value, kind);
            break;
    }
    m_Next->startPartition(key, value, packSize);
}

void TrelkitStructureValidator::headerPartition(const KLVKey& key, const MXFPartitionValue& value,
                                                TrelkitEssenceKind kind) {
    m_HeaderSeen = true;
    // Kept because footerPartition needs the header's open or closed status later.
    m_HeaderKey = key;
    if (key[14] != CLOSED_COMPLETE) report(false, DIAG_PARTITION_STATUS, "open or incomplete partition status");
    if (value.HeaderByteCount > kLargestHeaderByteCount) {
        report(true, DIAG_HEADER_BYTE_COUNT, "unsupported headerByteCount value");
    }
    // D10 and DV have their stream IDs checked even when zero. For other kinds a zero ID means the
    // partition carries no such stream, so the check is skipped.
    const bool always = kind == TrelkitEssenceKind::D10 || kind == TrelkitEssenceKind::DV;
    if (always || value.BodySID != 0) m_Cross->checkBodySID(value.BodySID);
    if (always || value.IndexSID != 0) m_Cross->checkIndexSID(value.IndexSID);
    if (kind == TrelkitEssenceKind::AVC) {
        // For AVC the header may carry body SID 0 or 2 and index SID 0 or 1.
        if (value.BodySID != 0 && value.BodySID != 2) report(true, DIAG_BODY_SID, "unexpected bodySID value");
        if (value.IndexSID > 1) report(true, DIAG_INDEX_SID, "unexpected indexSID value");
    }
}

void TrelkitStructureValidator::bodyPartition(const MXFPartitionValue& value, TrelkitEssenceKind kind) {
    if (kind == TrelkitEssenceKind::D10 || kind == TrelkitEssenceKind::DV || kind == TrelkitEssenceKind::Raw ||
        kind == TrelkitEssenceKind::AVC) {
        // Reporting does not end the method: Raw and AVC partitions still go through the checks
        // below.
        report(true, DIAG_PARTITION_KIND, "unexpected body partition");
    }
    if (kind == TrelkitEssenceKind::MPEG || kind == TrelkitEssenceKind::Raw || kind == TrelkitEssenceKind::AVC) {
        // Only a warning, unlike the oversized header metadata in headerPartition, which is an
        // error.
        if (value.HeaderByteCount != 0) report(false, DIAG_HEADER_BYTE_COUNT, "non-zero headerByteCount value");
        m_Cross->checkBodySID(value.BodySID);
        if (value.IndexSID != 0) m_Cross->checkIndexSID(value.IndexSID);
    }
}

void TrelkitStructureValidator::footerPartition(const MXFPartitionValue& value, TrelkitEssenceKind kind) {
    if (m_FooterSeen) report(true, DIAG_PARTITION_KIND, "unexpected footer partition");
    m_FooterSeen = true;
    if (kind == TrelkitEssenceKind::D10 || kind == TrelkitEssenceKind::DV) {
        // m_HeaderKey is filled by headerPartition, so a D10 or DV footer depends on a header
        // partition having come first.
        util::assertion_check(isTrelkitPartitionKey(m_HeaderKey), "valid partition key");
        // The index SID is questioned only if the header was closed. With an open header, a footer
        // index SID passes without a warning.
        if (isClosed(m_HeaderKey) && value.IndexSID != 0) report(false, DIAG_INDEX_SID, "non-zero indexSID value");
    } else if (kind == TrelkitEssenceKind::MPEG || kind == TrelkitEssenceKind::Raw || kind == TrelkitEssenceKind::AVC) {
        if (value.IndexSID != 0) m_Cross->checkIndexSID(value.IndexSID);
    }
}

void TrelkitStructureValidator::endPartition(const KLVKey& key) {
    util::assertion_check(m_InPartition, "valid state change, leaving MXF partition");
    m_InPartition = false;
    m_Next->endPartition(key);
}

void TrelkitStructureValidator::randomIndex(const MXFRandomIndex& index) {
    // The random index belongs after a partition has ended, so it must not arrive between
    // startPartition and endPartition.
    util::assertion_check(!m_InPartition, "valid state, between MXF partitions");
    m_RandomIndexSeen = true;
    m_Next->randomIndex(index);
}
