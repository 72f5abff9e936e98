/*
 * Checks that the values met while reading an MXF file agree with each other, and reports
 * disagreements through an error handler while checking goes on. The first acceptable value of a
 * property is stored as the reference, and later ones are compared with it. The essence label
 * found by checkEssenceContainers steers the rest, deciding which edit rates, index rates and
 * operational patterns are accepted. User stamps are examined only after an edit rate has been
 * accepted and checkStartTimecode has then built a calculator, so that order of calls matters.
 */
#include "trelkit/validation/cross_validator.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/rates.h"

using namespace trelkit;

namespace {

const unsigned char kContainerPrefix[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
const unsigned char kGenericContainer[5] = {0x0D, 0x01, 0x03, 0x01, 0x02};

// 06.0e.2b.34.04.01.01.vv.0d.01.03.01.02.<family>, vv not zero.
bool inContainerFamily(const KLVKey& key, unsigned char family) {
    for (int i = 0; i < 7; ++i) {
        if (key[i] != kContainerPrefix[i]) return false;
    }
    // Byte 7 sits between the two fixed runs, which is why this one is compared from index 8.
    // Bytes 14 and 15 are left to the callers.
    for (int i = 0; i < 5; ++i) {
        if (key[8 + i] != kGenericContainer[i]) return false;
    }
    return key[7] != 0 && key[13] == family;
}

bool isD10Container(const KLVKey& key) {
    return inContainerFamily(key, 0x01) && key[14] >= 0x01 && key[14] <= 0x06 &&
           (key[15] == 0x01 || key[15] == 0x02 || key[15] == 0x7F);
}

bool isDVContainer(const KLVKey& key) {
    static const unsigned char kinds[] = {0x01, 0x02, 0x03, 0x04, 0x3F, 0x40, 0x41, 0x50, 0x51, 0x60, 0x61, 0x62, 0x63, 0x7F};
    if (!inContainerFamily(key, 0x02) || (key[15] != 0x01 && key[15] != 0x02)) return false;
    for (unsigned char kind : kinds) {
        if (key[14] == kind) return true;
    }
    return false;
}

bool isZero(const KLVKey& key) { return key == KLVKey{}; }

// A zero denominator marks a rate that is not known yet. Testing for it also guards the division
// in timecodeBase.
bool isUnset(const MXFRational& rate) { return rate.denominator == 0; }

bool oneOf(const MXFRational& rate, std::initializer_list<MXFRational> rates) {
    for (const MXFRational& r : rates) {
        if (equalRationals(rate, r)) return true;
    }
    return false;
}

bool acceptedEditRate(TrelkitEssenceKind kind, const KLVKey& primary, const MXFRational& rate) {
    switch (kind) {
        case TrelkitEssenceKind::None:
        case TrelkitEssenceKind::Raw:
            return oneOf(rate, {RATE_23_98, RATE_24, RATE_25, RATE_29_97, RATE_30, RATE_47_95, RATE_48, RATE_50,
                                RATE_59_94, RATE_60});
        case TrelkitEssenceKind::MPEG:
        case TrelkitEssenceKind::AVC:
            return oneOf(rate, {RATE_23_98, RATE_24, RATE_25, RATE_29_97, RATE_30, RATE_50, RATE_59_94, RATE_60});
        case TrelkitEssenceKind::Proxy:
            return oneOf(rate, {RATE_23_98, RATE_25, RATE_29_97});
        case TrelkitEssenceKind::D10: {
            // Odd values of byte 14 run at 25 and even ones at 29.97; isD10Container has already
            // limited the byte to 1 through 6.
            const bool fifty = primary[14] == 0x01 || primary[14] == 0x03 || primary[14] == 0x05;
            return equalRationals(rate, fifty ? RATE_25 : RATE_29_97);
        }
        case TrelkitEssenceKind::DV: {
            const unsigned char b = primary[14];
            const bool fifty = b == 0x02 || b == 0x04 || b == 0x41 || b == 0x51;
            return equalRationals(rate, fifty ? RATE_25 : RATE_29_97);
        }
    }
    return false;
}

// Tens go in the high four bits and units in the low four, so 29 becomes 0x29. The value must be
// below 100.
unsigned char bcd(unsigned value) { return static_cast<unsigned char>(((value / 10) << 4) | (value % 10)); }

}  // namespace

// D-10 and DV are matched by pattern, the other kinds by exact label. A label of no known picture
// kind gives None, which lets checkEssenceContainers step over it when looking for the picture
// label.
TrelkitEssenceKind trelkitEssenceKind(const KLVKey& container) {
    if (isD10Container(container)) return TrelkitEssenceKind::D10;
    if (isDVContainer(container)) return TrelkitEssenceKind::DV;
    if (container == EC_MPEG_ES_VIDEO_FRAME) return TrelkitEssenceKind::MPEG;
    if (container == EC_PROXY_SUBSTREAM) return TrelkitEssenceKind::Proxy;
    if (container == EC_ORVANE_RAW) return TrelkitEssenceKind::Raw;
    if (container == EC_AVC_NAL_FRAME || container == EC_AVC_BYTE_STREAM_FRAME) return TrelkitEssenceKind::AVC;
    return TrelkitEssenceKind::None;
}

TrelkitCrossValidator::TrelkitCrossValidator() = default;
TrelkitCrossValidator::~TrelkitCrossValidator() = default;

// The handler is kept as a plain pointer and not deleted here, so it must outlive its use by the
// validator. With null, messages are dropped.
void TrelkitCrossValidator::setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }

void TrelkitCrossValidator::warning(const MXFUID& id, const std::string& message) {
    if (m_Errors != nullptr) m_Errors->warning(id, message);
}

void TrelkitCrossValidator::error(const MXFUID& id, const std::string& message) {
    if (m_Errors != nullptr) m_Errors->error(id, message);
}

void TrelkitCrossValidator::checkEssenceContainers(const std::vector<KLVKey>& batch) {
    // The set removes duplicates and order, so batches are compared by content alone.
    const std::set<KLVKey> given(batch.begin(), batch.end());
    if (!m_Containers.empty()) {
        if (given != m_Containers) error(DIAG_ESSENCE_CONTAINER, "unexpected essenceContainers value");
        checkSystemAgainstContainers();
        return;
    }
    TrelkitEssenceKind kind = TrelkitEssenceKind::None;
    // The first supported label in the set's sort order becomes the primary one, whatever its
    // place in the batch.
    for (const KLVKey& label : given) {
        kind = trelkitEssenceKind(label);
        if (kind != TrelkitEssenceKind::None) {
            m_Primary = label;
            break;
        }
    }
    if (kind == TrelkitEssenceKind::None) {
        // The container set stays empty, so the next batch is again a first one.
        error(DIAG_ESSENCE_CONTAINER, "unsupported essenceContainers value");
        checkSystemAgainstContainers();
        return;
    }
    m_Containers.insert(m_Primary);
    if (kind == TrelkitEssenceKind::D10) {
        m_Companion = m_Primary;  // the sound rides in the D-10 container itself
    } else {
        const KLVKey& sound = kind == TrelkitEssenceKind::Proxy ? EC_ALAW_CUSTOM : EC_AES3_FRAME;
        // Sound is expected only if its label was given, so a picture label alone is accepted;
        // m_Companion then stays as it was.
        if (given.count(sound) != 0) {
            m_Companion = sound;
            m_Containers.insert(sound);
        }
        if ((kind == TrelkitEssenceKind::MPEG || kind == TrelkitEssenceKind::Raw || kind == TrelkitEssenceKind::AVC) &&
            given.count(EC_ANC) != 0) {
            m_Containers.insert(EC_ANC);
        }
        // The multiple wrappings label is expected only beside at least two others. MPEG with AES3
        // draws just a warning, adding the multiple label passes, and MPEG with the multiple label
        // alone fails the comparison below.
        if (m_Containers.size() >= 2) {
            if (given.count(EC_MULTIPLE_WRAPPINGS) != 0) {
                m_Containers.insert(EC_MULTIPLE_WRAPPINGS);
            } else if (kind != TrelkitEssenceKind::Proxy) {
                warning(DIAG_ESSENCE_CONTAINER, "unexpected essenceContainers value (missing MULTIPLE_ESSENCE)");
            }
        }
    }
    // Any label not collected above makes the sets differ. The collected set remains the reference
    // even then, so later batches are held to it and not to what was given here.
    if (given != m_Containers) error(DIAG_ESSENCE_CONTAINER, "unsupported essenceContainers value");
    checkSystemAgainstContainers();
}

void TrelkitCrossValidator::checkSystemAgainstContainers() {
    // The system item and the container batch may come in either order. Both checks call this, and
    // it does nothing until each side is known.
    if (isZero(m_SystemContainer) || m_Containers.empty()) return;
    // A single container must be named directly; with two or more the system item has to carry the
    // multiple wrappings label.
    const KLVKey& expected = m_Containers.size() == 1 ? *m_Containers.begin() : EC_MULTIPLE_WRAPPINGS;
    if (m_SystemContainer != expected) {
        error(DIAG_ESSENCE_CONTAINER, "unexpected MXFSDTICPSystemMetadata.essenceContainer value");
    }
}

void TrelkitCrossValidator::checkSystemEssenceContainer(const KLVKey& container) {
    if (!isZero(m_SystemContainer)) {
        if (container != m_SystemContainer) {
            error(DIAG_ESSENCE_CONTAINER, "unexpected MXFSDTICPSystemMetadata.essenceContainer value");
        }
        return;
    }
    m_SystemContainer = container;
    checkSystemAgainstContainers();
}

void TrelkitCrossValidator::checkVersion(uint16_t version) {
    // Zero means no version has been seen. A zero argument is reported and not stored, so the next
    // call is again a first one.
    if (m_Version == 0) {
        if (version != 0) {
            m_Version = version;
        } else {
            error(DIAG_MXF_VERSION, "unexpected MXF version");
        }
    } else if (version != m_Version) {
        error(DIAG_MXF_VERSION, "inconsistent MXF version");
    }
}

void TrelkitCrossValidator::checkOperationalPattern(const KLVKey& pattern) {
    bool accepted;
    // Before a picture label is known either pattern passes, and a pattern accepted then is not
    // looked at again once the label arrives.
    if (isZero(m_Primary)) {
        accepted = pattern == OP_1A_MULTI_TRACK || pattern == OP_ORVANE_PRIVATE;
    } else if (trelkitEssenceKind(m_Primary) == TrelkitEssenceKind::Proxy) {
        accepted = pattern == OP_ORVANE_PRIVATE;
    } else {
        accepted = pattern == OP_1A_MULTI_TRACK;
    }
    if (!accepted) error(DIAG_OPERATIONAL_PATTERN, "unsupported operationalPattern value");
}

namespace {

// The first non-zero identifier becomes the reference; 0 and any other are reported.
void checkStreamID(uint32_t& stored, uint32_t sid, const std::function<void()>& report) {
    if (stored == 0) {
        if (sid != 0) {
            stored = sid;
        } else {
            report();
        }
    } else if (sid != stored) {
        report();
    }
}

}  // namespace

void TrelkitCrossValidator::checkBodySID(uint32_t sid) {
    // Body and index identifiers each have their own reference and are not compared with each
    // other.
    checkStreamID(m_BodySID, sid, [&] { error(DIAG_BODY_SID, "unexpected bodySID value"); });
}

void TrelkitCrossValidator::checkIndexSID(uint32_t sid) {
    checkStreamID(m_IndexSID, sid, [&] { error(DIAG_INDEX_SID, "unexpected indexSID value"); });
}

void TrelkitCrossValidator::checkEditRate(const MXFRational& rate) {
    if (isUnset(m_EditRate)) {
        // A rejected rate is not stored, so the next track gets the same chance to set the
        // reference.
        if (acceptedEditRate(trelkitEssenceKind(m_Primary), m_Primary, rate)) {
            m_EditRate = rate;
        } else {
            error(DIAG_UNEXPECTED_VALUE, "unsupported TimelineTrack.editRate value");
        }
    } else if (isUnset(rate) || !equalRationals(rate, m_EditRate)) {
        error(DIAG_UNEXPECTED_VALUE, "unexpected TimelineTrack.editRate value");
    }
}

// The proxy index has its own slow rate, tied to the picture rate. At 25, a rate of 1/2 spans 50
// frames per index unit; 500/1001 spans 60 frames at 30000/1001 and 48 at 24000/1001. While the
// edit rate is unset, either is accepted.
bool TrelkitCrossValidator::isProxyIndexRate(const MXFRational& rate) const {
    if (equalRationals(m_EditRate, RATE_25)) return equalRationals(rate, RATIO_1_2);
    if (equalRationals(m_EditRate, RATE_29_97) || equalRationals(m_EditRate, RATE_23_98)) {
        return equalRationals(rate, RATIO_500_1001);
    }
    return equalRationals(rate, RATIO_1_2) || equalRationals(rate, RATIO_500_1001);
}

void TrelkitCrossValidator::checkIndexEditRate(const MXFRational& rate) {
    const TrelkitEssenceKind kind = trelkitEssenceKind(m_Primary);
    // With the kind still open, both ordinary and proxy index rates pass, and nothing is stored,
    // since a proxy rate must not become the edit rate.
    if (isZero(m_Primary)) {
        if (!acceptedEditRate(TrelkitEssenceKind::None, m_Primary, rate) && !isProxyIndexRate(rate)) {
            error(DIAG_UNEXPECTED_VALUE, "unexpected indexEditRate value");
        }
    } else if (kind == TrelkitEssenceKind::Proxy) {
        if (!isProxyIndexRate(rate)) error(DIAG_UNEXPECTED_VALUE, "unexpected indexEditRate value");
    } else if (isUnset(m_EditRate)) {
        // For the other kinds index and track share one rate, so whichever is accepted first
        // becomes the reference for both.
        if (acceptedEditRate(kind, m_Primary, rate)) {
            m_EditRate = rate;
        } else {
            error(DIAG_UNEXPECTED_VALUE, "unsupported indexEditRate value");
        }
    } else if (isUnset(rate) || !equalRationals(rate, m_EditRate)) {
        error(DIAG_UNEXPECTED_VALUE, "unexpected indexEditRate value");
    }
}

bool TrelkitCrossValidator::isHighRate() const {
    return equalRationals(m_EditRate, RATE_47_95) || equalRationals(m_EditRate, RATE_48) ||
           equalRationals(m_EditRate, RATE_50) || equalRationals(m_EditRate, RATE_59_94) ||
           equalRationals(m_EditRate, RATE_60);
}

// Rounds the rate to whole frames and halves the high ones, which count in pairs: 30000/1001 gives
// 30, and 60000/1001 gives 60 and then 30. The edit rate must be set, or the division has a zero
// denominator.
uint8_t TrelkitCrossValidator::timecodeBase() const {
    auto base = static_cast<int64_t>(static_cast<double>(m_EditRate.numerator) / m_EditRate.denominator + 0.5);
    if (isHighRate()) base >>= 1;
    return static_cast<uint8_t>(base);
}

void TrelkitCrossValidator::checkStartTimecode(int64_t startTimecode, int64_t origin, int64_t duration, bool dropFrame) {
    // Without an edit rate there is no timecode base, so nothing is stored and the call must be
    // repeated once a rate is known.
    if (isUnset(m_EditRate)) return;
    m_StartTimecode = startTimecode;
    m_Origin = origin;
    m_Duration = duration;
    m_DropFrame = dropFrame;
    const uint8_t base = timecodeBase();
    // Drop frame is accepted only on a base that is a multiple of 30, so 29.97 and 59.94 qualify
    // and 25 does not.
    if (dropFrame && base % 30 != 0) {
        error(DIAG_UNEXPECTED_VALUE, "invalid timecode drop frame rate");
        m_Calculator.reset();  // user stamps then go unexamined
    } else {
        m_Calculator.reset(createTimecodeCalculator(base, dropFrame, isHighRate()));
    }
    // Each new start timecode allows one more stamp warning.
    m_StampReported = false;
}

void TrelkitCrossValidator::checkUserStamp(const std::array<unsigned char, 17>& stamp, int64_t position) {
    if (m_StampReported || !m_Calculator || position < m_Origin || isUnset(m_EditRate)) return;
    // A duration of -1 means the end is unknown, so only the origin limits the range.
    if (m_Duration != -1 && position >= m_Origin + m_Duration) return;
    if (stamp[0] != 0x81) {
        m_StampReported = true;
        warning(DIAG_USER_STAMP, "expected SMPTE 12M user stamp");
        return;
    }
    // The offset from the origin is added to the start timecode. At 25 with origin 10 and start
    // 90000, position 15 gives 90005, which is 01:00:00:05.
    const auto count = static_cast<uint32_t>(position - m_Origin + m_StartTimecode);
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0, pair = 0;
    m_Calculator->split(static_cast<uint32_t>(m_Calculator->normalize(static_cast<int32_t>(count))), hours, minutes,
                        seconds, frames, &pair);
    // The tens of hours and frames have two bits and those of minutes and seconds three. Larger
    // values would run into the flag bits set below.
    util::assertion_check(hours < 30 && minutes < 80 && seconds < 80 && frames < 40, "valid tens");
    const uint8_t timecodeClass = checkRoundedTimecodeBase(timecodeBase());

    unsigned char expected[8] = {bcd(frames), bcd(seconds), bcd(minutes), bcd(hours), 0, 0, 0, 0};
    // The flag for the second frame of a pair sits in the top bit of the hours byte for class 1
    // and of the seconds byte otherwise.
    if (pair != 0) expected[timecodeClass == 1 ? 3 : 1] |= 0x80;
    if (m_DropFrame) expected[0] |= 0x40;

    unsigned char actual[8] = {stamp[1], stamp[2], stamp[3], stamp[4], 0, 0, 0, 0};
    // The masks clear flag bits in the seconds, minutes and hours bytes that the expected stamp
    // does not model, and keep the top bit where the pair flag lives.
    if (timecodeClass == 1) {
        actual[1] &= 0x7F;
        actual[2] &= 0x7F;
        actual[3] &= 0xBF;
    } else {
        actual[2] &= 0x7F;
        actual[3] &= 0x3F;
    }
    // With no handler the mismatch is not marked as reported, so a handler attached later can
    // still receive it.
    if (std::equal(expected, expected + 8, actual) || m_Errors == nullptr) return;
    m_StampReported = true;
    warning(DIAG_USER_STAMP, "inconsistent user stamp and TimecodeComponent.startTimecode, expected user stamp '" +
                                 formatTimecodeStamp(expected) + "', actual '" + formatTimecodeStamp(actual) + "'");
}

std::string TrelkitCrossValidator::formatTimecodeStamp(const unsigned char* bytes) const {
    util::assertion_check(m_EditRate.denominator != 0, "non-zero edit rate denominator");
    for (int i = 3; i >= 0; --i) util::assertion_check((bytes[i] & 0x0F) <= 9, "valid decimal units");
    const unsigned hours = (bytes[3] & 0x0F) + 10 * ((bytes[3] >> 4) & 0x03);
    const unsigned minutes = (bytes[2] & 0x0F) + 10 * ((bytes[2] >> 4) & 0x07);
    const unsigned seconds = (bytes[1] & 0x0F) + 10 * ((bytes[1] >> 4) & 0x07);
    const unsigned frames = (bytes[0] & 0x0F) + 10 * ((bytes[0] >> 4) & 0x03);
    const bool pair = (checkRoundedTimecodeBase(timecodeBase()) == 1 ? bytes[3] : bytes[1]) & 0x80;
    const bool drop = bytes[0] & 0x40;
    char separator = drop ? ';' : ':';
    // At high rates a dot or comma marks the first frame of a pair, and the colon or semicolon the
    // second. Frames byte 0x69 is frame 29 with the drop bit, so a second frame is written as
    // ";29".
    if (isHighRate() && !pair) separator = drop ? ',' : '.';
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", hours, minutes, seconds, separator, frames);
    return text;
}

KLVKey TrelkitCrossValidator::getEssenceContainer() { return m_Primary; }
KLVKey TrelkitCrossValidator::getCompanionEssenceContainer() { return m_Companion; }

void TrelkitCrossValidator::reset() {
    m_Containers.clear();
    m_Version = 0;
    m_BodySID = 0;
    m_IndexSID = 0;
    m_EditRate = MXFRational{};
    m_Primary = KLVKey{};
    m_Companion = KLVKey{};
    m_StartTimecode = 0;
    m_Origin = 0;
    // Here -1 stands for an open end, as checkUserStamp expects; 0 would put every position past
    // the end.
    m_Duration = -1;
    m_DropFrame = false;
    // Without a calculator checkUserStamp ignores stamps until checkStartTimecode builds a new
    // one.
    m_Calculator.reset();
    m_StampReported = false;
}
