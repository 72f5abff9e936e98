// The track side of a package: track (key byte 14 = 3B), sequence (0F), source clip (11),
// timecode component (14) and filler component (09).
//
// Track codes name one track of a layout: always the bits 0x30000, plus 0x1000 for timecode
// (0x31000), the picture track number n in bits 8-11 (0x30000 + 0x100 n), the sound channel
// number c in the low byte (0x30000 + c) or 0x2000 for data (0x32000). A code "lies within" a
// mask when it has no bits outside it; sequences and components take their data definition
// from the first mask the code lies within.
#pragma once

#include "vardo/Header/header_base.h"

class CTrack : public CMXFHeaderBase {
public:
    CTrack();  // 100 bytes; edit rate 0/0 until set

    long GetData(unsigned char** out) override;

    long SetTrackID(unsigned int trackID);
    long SetTrackNumber(unsigned int trackNumber);
    long SetOrigin(long long origin);
    long SetEditRate(MXFRATIONALTag rate);
    long SetSequence(MXFKEYTag sequenceUID);

    unsigned int GetTrackID() const { return mx_trackID; }
    unsigned int GetTrackNumber() const { return mx_trackNumber; }

private:
    unsigned int mx_trackID = 0;
    unsigned int mx_trackNumber = 0;
    MXFRATIONALTag mx_editRate{0, 0};
    long long mx_origin = 0;
    MXFKEYTag mx_sequence{};
};

class CSequence : public CMXFHeaderBase {
public:
    // Data definition by the first mask the code lies within: 0x31000 timecode, 0x30F00
    // picture, 0x300FF sound, 0x32000 data; a code within none codes a zero label.
    explicit CSequence(unsigned int trackCode);  // 84 + 16 n bytes for n components

    long GetData(unsigned char** out) override;

    long SetDuration(long long duration);
    // Appends a component's instance UID (the length becomes 84 + 16 n); 0xFFF8FFFE once 255
    // are held.
    long AddComponent(MXFKEYTag componentUID);

    long long GetDuration() const { return mx_duration; }

private:
    MXFKEYTag mx_dataDefinition;
    long long mx_duration = 0;
    CMXFUIDBatch mx_components;
};

class CSourceComponent : public CMXFHeaderBase {
public:
    // Data definition: 0x30F00 picture, 0x300FF sound, 0x32000 data; any other code (timecode
    // included) codes a zero label.
    explicit CSourceComponent(unsigned int trackCode);  // 128 bytes

    long GetData(unsigned char** out) override;

    long SetTrackID(unsigned int sourceTrackID);
    long SetDuration(long long duration);
    long SetStartPosition(long long position);
    long SetPackageID(MXFUMIDTag sourcePackageID);
    long GetPackageID(MXFUMIDTag& out) const;  // 0

    long long GetDuration() const { return mx_duration; }

private:
    MXFKEYTag mx_dataDefinition;
    long long mx_startPosition = 0;
    long long mx_duration = 0;
    MXFUMIDTag mx_sourcePackage{};
    unsigned int mx_sourceTrackID = 0;
};

class CTimecodeComponent : public CMXFHeaderBase {
public:
    // Rounded base 25 for 0x010000B2, 0x02000099 and 0x020000B2 (drop frame 0), 24 for
    // 0x02000058, 30 for every other code (drop frame 1 for both).
    explicit CTimecodeComponent(unsigned int videoStandard);  // 95 bytes

    long GetData(unsigned char** out) override;

    long SetDuration(long long duration);
    // The start in frames and the drop-frame flag; the 25-frame standards always keep flag 0.
    long SetStartTimecode(long long frames, bool dropFrame);

    long long GetDuration() const { return mx_duration; }
    unsigned short GetRoundedTimecodeBase() const { return mx_base; }
    bool IsDropFrame() const { return mx_dropFrame != 0; }

private:
    bool mx_25Frame;
    long long mx_duration = 0;
    unsigned short mx_base;
    long long mx_start = 0;
    unsigned char mx_dropFrame;
};

class CFillerComponent : public CMXFHeaderBase {
public:
    // Picture data definition when the code lies within 0x30F00, else sound. A sampling rate
    // other than 48000 or 96000 counts as 48000.
    CFillerComponent(unsigned int videoStandard, unsigned int trackCode, unsigned int samplingRate);  // 72 bytes

    long GetData(unsigned char** out) override;

    // Frames for a picture track; for a sound track the audio samples `frames` frames span at
    // the kept rate (DurationToAudioSample).
    long SetDuration(long long frames);

    long long GetDuration() const { return mx_duration; }

private:
    unsigned int mx_videoStandard;
    unsigned int mx_trackCode;
    unsigned int mx_samplingRate;
    bool mx_picture;
    long long mx_duration = 0;
};
