// Date and GPS position of an extended UMID. The time-zone table is the common base's
// (CDateTime::CodeToTimezone), so the UMID writers and this reader cannot disagree.
#include <hollin/umid_metadata.h>

#include <mostel/datetime.h>
#include <nollan/umid.h>

#include <ctime>

namespace kivo_middle_clip_manager {

namespace {

// Reads position and date out of an extended UMID. The constructor settles once whether there is
// anything to read: a null or basic UMID leaves mx_pUmid null, and both getters then return false.
// Otherwise each getter fetches its own pack from the owned object, rejects what it can't use and
// converts the rest.
constexpr unsigned int kNoTime = 255;

}  // namespace

CUMIDMetadata::CUMIDMetadata(const unsigned char* umid) : mx_pUmid(nullptr) {
    if (!umid || CUmidBasic::IsBasicUmid(umid)) return;
    mx_pUmid = CUmid::GetInstanceExtended(umid);
}

CUMIDMetadata::~CUMIDMetadata() { delete mx_pUmid; }

bool CUMIDMetadata::GetGPSData(long& altitude, double& longitude, double& latitude,
                               unsigned long& source) const {
    if (!mx_pUmid) return false;
    SUmidSpatialCoordinates coordinates{};
    if (!mx_pUmid->GetSptlCoord(&coordinates)) return false;
    if (coordinates.ulAltitudeBase != 1 && coordinates.ulAltitudeBase != 2) return false;
    altitude = static_cast<long>(coordinates.ulAltitude);
    // Base 2 makes the altitude negative: 120 gives -120.
    if (coordinates.ulAltitudeBase == 2) altitude = -altitude;
    // The two flags work in opposite senses: when set, one makes the longitude negative, the other
    // keeps the latitude positive.
    longitude = coordinates.bLongitudinalFlag ? -coordinates.dLongitudinal
                                              : coordinates.dLongitudinal;
    latitude = coordinates.bLatitudeFlag ? coordinates.dLatitude : -coordinates.dLatitude;
    switch (coordinates.uiKindofObject) {
    case 0:
        source = 1;
        break;
    case 1:
        source = 2;
        break;
    default:
        source = 0;
        break;
    }
    return true;
}

bool CUMIDMetadata::GetDate(CDateTime& date) const {
    if (!mx_pUmid) return false;
    SUmidTimeDate stamp{};
    if (!mx_pUmid->GetTimeDate(&stamp) || stamp.uiCountRate == kNoTime) return false;
    tm calendar{};
    // tm counts years from 1900 and months from 0, so 2024 and 3 become 124 and 2.
    calendar.tm_year = static_cast<int>(stamp.uiYear) - 1900;
    calendar.tm_mon = static_cast<int>(stamp.uiMonth) - 1;
    calendar.tm_mday = static_cast<int>(stamp.uiDay);
    calendar.tm_hour = static_cast<int>(stamp.uiHour);
    calendar.tm_min = static_cast<int>(stamp.uiMinute);
    calendar.tm_sec = static_cast<int>(stamp.uiSecond);
    calendar.tm_isdst = -1;
    long minutes = 0;
    // The zone code is converted before date is touched, so a code that fails leaves date as it
    // was.
    if (!convertToTimeDiff(stamp.uiTimeZone, minutes)) return false;
    return date.SetLocalTimeByUtc(calendar, minutes) == 0;
}

bool CUMIDMetadata::convertToTimeDiff(unsigned long code, long& minutes) const {
    return CDateTime::CodeToTimezone(code, minutes);
}

}  // namespace kivo_middle_clip_manager
