// The recording date and the GPS position held in an extended UMID.
#pragma once

class CDateTime;
class CUmid;

namespace kivo_middle_clip_manager {

class CUMIDMetadata {
public:
    // `umid` is 64 bytes; a basic UMID (or bytes no extended UMID can be made of) leaves the
    // object empty, and every query of an empty object answers false.
    explicit CUMIDMetadata(const unsigned char* umid);
    virtual ~CUMIDMetadata();
    CUMIDMetadata(const CUMIDMetadata&) = delete;
    CUMIDMetadata& operator=(const CUMIDMetadata&) = delete;

    // Altitude in metres (negative below the reference), longitude east and latitude north
    // positive; source 1 or 2 for the UMID's source codes 0 and 1, else 0. False without usable
    // coordinates; out values written before that stay written.
    bool GetGPSData(long& altitude, double& longitude, double& latitude,
                    unsigned long& source) const;
    // The UMID's time stamp in its own zone. False without a time or with a zone code that names
    // no zone.
    bool GetDate(CDateTime& date) const;
    // Minutes east of UTC of a 6-bit time-zone code; false for codes that name no zone.
    bool convertToTimeDiff(unsigned long code, long& minutes) const;

private:
    CUmid* mx_pUmid;
};

}  // namespace kivo_middle_clip_manager
