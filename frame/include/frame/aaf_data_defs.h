// The frame's own names for AAF identifiers under their older names: every DDEF_ name holds the
// data definition shown, so DDEF_Picture, DDEF_Sound and DDEF_Timecode find the legacy picture,
// sound and timecode definitions that older files and the host's own clips carry.
#pragma once

#include "aaf/AAFDataDefs.h"
#include "aaf/AAFTypeDefUIDs.h"

inline constexpr aafUID_t DDEF_Picture = kAAFDataDef_LegacyPicture;
inline constexpr aafUID_t DDEF_Sound = kAAFDataDef_LegacySound;
inline constexpr aafUID_t DDEF_Timecode = kAAFDataDef_LegacyTimecode;
inline constexpr aafUID_t DDEF_Matte = kAAFDataDef_Matte;
inline constexpr aafUID_t DDEF_PictureWithMatte = kAAFDataDef_PictureWithMatte;
inline constexpr aafUID_t DDEF_Edgecode = kAAFDataDef_Edgecode;
inline constexpr aafUID_t DDEF_Unknown = kAAFDataDef_Unknown;
// The data-essence track definition {01030202-0300-0000-060E2B3404010101}.
inline constexpr aafUID_t kAAFDataDef_Data = kAAFDataDef_DataEssence;
inline constexpr aafUID_t kAAFTypeID_MobID = kAAFTypeID_MobIDType;
