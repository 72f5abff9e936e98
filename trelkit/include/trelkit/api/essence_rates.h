// Edit-rate and essence-format helpers: the SDTI-CP content package rate of an edit rate, the
// essence container labels of the system item and of the picture, the DV-DIF frame size and the
// 17-byte timecode stamp of a system item. Essence formats are the master metadata's codes (0 D-10,
// 1 DV, 2 MPEG, 3 proxy, 4 raw, 5 AVC). Stateless; failures are util::assertion_failure.
#pragma once

#include <cstdint>

#include "trelkit/api/interfaces.h"
#include "trelkit/api/timecode.h"
#include "trelkit/klv/types.h"
#include "trelkit/mxf/sdti_cp.h"

namespace trelkit {

// Rate index in bits 1-5, bit 0 for the 1000/1001 rates; "valid edit rate" off the ten known rates.
uint8_t contentPackageRate(const MXFRational& editRate);

// The multiple-wrappings label when DV, MPEG, raw or AVC carry sound or ANC; D-10 keeps its own
// label whatever it carries. Proxy and unknown formats: "valid essence format".
KLVKey systemItemEssenceContainer(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate,
                                  bool hasSound, bool hasANC);

// Checks the format ("valid essence format"), then the format's edit rates ("valid edit rate"),
// then the D-10 and DV bit rates ("valid bit rate").
KLVKey pictureEssenceContainer(uint32_t essenceFormat, int32_t bitRate, const MXFRational& editRate);

uint32_t dvFrameSize(const MXFRational& editRate);  // 144000 at 25/1, 120000 at 30000/1001

// SMPTE 12M timecode of edit unit `index` counted from the metadata's start timecode less its
// origin: 0x81, frames, seconds, minutes, hours in BCD (drop-frame in bit 6 of the frames, the
// sub-frame in bit 7 of the hours at base 25, else of the seconds), then twelve zeros.
MXFSDTICPStamp buildTimecodeStamp(const TimecodeCalculator& calculator, TrelkitMasterMetadata& metadata,
                                  uint32_t index);

}  // namespace trelkit
