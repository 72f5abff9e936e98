/*
 * Checks the system items of an SDTI-CP or proxy stream and passes them on to the next handlers.
 * Within an edit unit, m_State tracks how far the metadata has progressed, so that enter can warn
 * about repeated or misplaced items. startEditUnit clears the presence flags and endEditUnit
 * judges them. m_Position counts edit units and gives the cross validator the position that
 * belongs to each user stamp.
 */
#include "trelkit/validation/system_validator.h"

#include <algorithm>

#include "trelkit/api/labels.h"

using namespace trelkit;

namespace {

const uint32_t kUMIDTag = 0x83;
const uint8_t kUserStampPresent = 0x10;

}  // namespace

// next and cross are used without a null test and must be set, whereas the structure, proxy and
// error handlers are optional. position is where counting starts.
TrelkitSystemValidator::TrelkitSystemValidator(MXFSDTICPSystemHandler* next, TrelkitCrossValidator* cross,
                                               uint64_t position)
    : m_Next(next), m_Cross(cross), m_Position(position) {}

TrelkitSystemValidator::~TrelkitSystemValidator() = default;

void TrelkitSystemValidator::setGCStructureHandler(MXFGCStructureHandler* handler) { m_NextStructure = handler; }
void TrelkitSystemValidator::setPDProxySystemHandler(MXFLissendraProxySystemHandler* handler) { m_NextProxy = handler; }
void TrelkitSystemValidator::setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }

void TrelkitSystemValidator::warning(const MXFUID& id, const char* message) {
    if (m_Errors != nullptr) m_Errors->warning(id, message);
}

// Relies on the State enumerators being declared in the order expected in the stream. Equality
// warns too, so a second picture item in one edit unit is reported. The state is updated even
// after a warning, so later items are compared with the latest one.
void TrelkitSystemValidator::enter(State state, const char* message) {
    if (m_State >= state) warning(DIAG_SYSTEM_ITEM_CONTENT, message);
    m_State = state;
}

void TrelkitSystemValidator::systemMetadata(const MXFSDTICPSystemMetadata& metadata) {
    m_SystemSeen = true;
    // The first item has no expectation to meet, and a mismatch is reported only once.
    if (m_ExpectedContinuity && !m_ContinuityReported && metadata.continuityCount != *m_ExpectedContinuity) {
        m_ContinuityReported = true;
        warning(DIAG_CONTINUITY_COUNT, "unexpected MXFSDTICPSystemMetadata.continuityCount");
    }
    // Taken from the received count rather than the expected one, so checking resumes after a
    // jump. The cast wraps: 65535 is followed by 0.
    m_ExpectedContinuity = static_cast<uint16_t>(metadata.continuityCount + 1);
    m_Cross->checkSystemEssenceContainer(metadata.essenceContainer);
    if (metadata.bitmap & kUserStampPresent) {
        m_Cross->checkUserStamp(metadata.userStamp, static_cast<int64_t>(m_Position));
    } else if (!m_UserStampReported) {
        m_UserStampReported = true;
        warning(DIAG_USER_STAMP, "missing MXFSDTICPSystemMetadata.userStamp");
    }
    enter(SYSTEM_METADATA, "unexpected system metadata");
    m_Next->systemMetadata(metadata);
}

void TrelkitSystemValidator::packageMetadata(const klvutil::local_items_t& items) {
    m_PackageSeen = true;
    enter(PACKAGE_METADATA, "unexpected package metadata");
    m_Next->packageMetadata(items);
    bool found = false;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].first != kUMIDTag) continue;
        found = true;
        // The position matters as well as the presence: a UMID at index 2 counts as found but
        // still draws this warning.
        if (i != 0) warning(DIAG_SYSTEM_ITEM_CONTENT, "UMID should be first item in package metadata");
    }
    if (!found) warning(DIAG_SYSTEM_ITEM_CONTENT, "UMID not found in package metadata");
}

void TrelkitSystemValidator::pictureMetadata(const klvutil::local_items_t& items) {
    enter(PICTURE_METADATA, "unexpected picture metadata");
    m_Next->pictureMetadata(items);
}

void TrelkitSystemValidator::soundMetadata(const klvutil::local_items_t& items) {
    enter(SOUND_METADATA, "unexpected sound metadata");
    m_Next->soundMetadata(items);
}

void TrelkitSystemValidator::dataMetadata(const klvutil::local_items_t& items) {
    enter(DATA_METADATA, "unexpected data metadata");
    m_Next->dataMetadata(items);
}

void TrelkitSystemValidator::controlData(uint32_t tag, const std::vector<unsigned char>& bytes) {
    enter(CONTROL_ELEMENT, "unexpected control element");
    m_Next->controlData(tag, bytes);
}

void TrelkitSystemValidator::startEssence(uint64_t kagSize) {
    // The structure handler is optional, so these events are forwarded only when one is set, while
    // the state is tracked either way.
    if (m_NextStructure != nullptr) m_NextStructure->startEssence(kagSize);
    m_State = IN_ESSENCE;
}

void TrelkitSystemValidator::endEssence() {
    if (m_NextStructure != nullptr) m_NextStructure->endEssence();
    m_State = OUTSIDE_ESSENCE;
}

void TrelkitSystemValidator::startEditUnit() {
    if (m_NextStructure != nullptr) m_NextStructure->startEditUnit();
    m_State = EDIT_UNIT_STARTED;
    // Presence is tracked per edit unit; without this reset, metadata from the previous unit would
    // hide a missing item in this one.
    m_SystemSeen = false;
    m_PackageSeen = false;
}

void TrelkitSystemValidator::endEditUnit() {
    if (m_NextStructure != nullptr) m_NextStructure->endEditUnit();
    // A proxy item advanced the position itself and carries no SDTI-CP metadata.
    if (m_State != PROXY_SYSTEM_ITEM) {
        // Advanced only here, at the end of the unit, so the user stamp check in systemMetadata
        // sees the position of the current unit.
        ++m_Position;
        if (!m_SystemSeen) warning(DIAG_SYSTEM_ITEM_CONTENT, "missing system metadata");
        if (!m_PackageSeen) warning(DIAG_SYSTEM_ITEM_CONTENT, "missing package metadata");
    }
    // Set last, because the test above needs the state left by the unit's own items.
    m_State = EDIT_UNIT_ENDED;
}

void TrelkitSystemValidator::startSlice() {
    if (m_NextStructure != nullptr) m_NextStructure->startSlice();
}
void TrelkitSystemValidator::endSlice() {
    if (m_NextStructure != nullptr) m_NextStructure->endSlice();
}
void TrelkitSystemValidator::startCBEDelta(uint64_t elementSize) {
    if (m_NextStructure != nullptr) m_NextStructure->startCBEDelta(elementSize);
}
void TrelkitSystemValidator::endCBEDelta() {
    if (m_NextStructure != nullptr) m_NextStructure->endCBEDelta();
}
void TrelkitSystemValidator::startVBEDelta(uint64_t elementSize) {
    if (m_NextStructure != nullptr) m_NextStructure->startVBEDelta(elementSize);
}
void TrelkitSystemValidator::endVBEDelta() {
    if (m_NextStructure != nullptr) m_NextStructure->endVBEDelta();
}

void TrelkitSystemValidator::systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>& timecodes) {
    if (m_NextProxy != nullptr) m_NextProxy->systemItem(frameCount, timecodes);
    for (const MXFProxyTimecode& timecode : timecodes) {
        // Builds a 17-byte stamp, the form checkUserStamp takes, with 0x81 in front of the
        // timecode bytes. Bytes the timecode does not fill stay zero.
        std::array<unsigned char, 17> stamp{};
        stamp[0] = 0x81;
        std::copy(timecode.begin(), timecode.end(), stamp.begin() + 1);
        m_Cross->checkUserStamp(stamp, static_cast<int64_t>(m_Position));
        // One proxy item can cover several frames: starting at position 10, three timecodes are
        // checked at 10, 11 and 12, leaving 13 for the next item.
        ++m_Position;
    }
    // With no timecodes the loop moves nothing, so the frame count keeps the position in step.
    if (timecodes.empty()) m_Position += frameCount;
    // Tells endEditUnit not to advance the position again or ask for system and package metadata.
    m_State = PROXY_SYSTEM_ITEM;
}
