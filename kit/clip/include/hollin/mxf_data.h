// CMxfData: what the clip model and an essence service tell each other about one clip's MXF
// essence during a salvage or a duration reset. Built on its user's stack; fields are public
// because the essence service fills most of them directly.
#pragma once

#include <mostel/codec.h>
#include <vardo/mxf_types.h>
#include <yorrin/timecode.h>

#include <vector>

class CDateTime;

namespace kivo_middle_clip_manager {

class CMxfData {
public:
    struct AudioEntry {
        unsigned long long channel;
        unsigned long long offset;  // byte offset of the essence data in its file
        unsigned long long size;    // bytes of essence data
    };

    CMxfData();

    // Widens [min, max] to hold `duration`.
    void SetDuration(unsigned long duration);
    // The clip duration a salvage sets from `duration` frames: with video, rounded down to the
    // standard's frame pairing (4 at 23.98p, 2 at the 30- and 25-frame progressive bases);
    // without video, the 48 kHz samples that many frames span at 30000/1001.
    unsigned long getDuration(unsigned long duration) const;
    // Copies 64 bytes from each pointer that is not null.
    void SetBodyUMID(const unsigned char* start, const unsigned char* end);
    // The recording date held in the first or last frame's extended UMID.
    bool GetStartDate(CDateTime& date) const;
    bool GetEndDate(CDateTime& date) const;
    void SetUMID(const MXFUMIDTag& umid);
    void GetUMID(MXFUMIDTag& umid) const;
    // Clip type code for the channel count (0, 1, 2, 4 or 8; 0 only with video).
    bool SetClipType(bool video, unsigned long channels);
    // Takes the timecode with the video standard and drop flag of SetVideoInfo's standard;
    // SetVideoInfo must come first.
    bool SetTimecode(const CTimecode& timecode);
    // Keeps the standard (and its MXF form without bits 30-31) and answers the essence type code.
    unsigned long SetVideoInfo(unsigned long standard, const CCodec& codec);

    unsigned long long mx_ulMinDuration;
    unsigned long long mx_ulMaxDuration;
    unsigned long long mx_ulVideoOffset;
    unsigned long long mx_ulVideoSize;
    CTimecode mx_timecode;
    unsigned long long mx_ulUsersBit;
    unsigned char mx_startUmid[64];
    unsigned char mx_endUmid[64];
    MXFUMIDTag mx_umid;
    long long mx_lVideoStandard;
    long long mx_lMxfVideoStandard;
    unsigned long long mx_ulDvType;
    unsigned long long mx_ulClipType;
    bool mx_bWide;
    short mx_sAudioKind;
    std::vector<AudioEntry> mx_vecAudio;
};

}  // namespace kivo_middle_clip_manager
