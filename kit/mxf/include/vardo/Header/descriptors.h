// Essence descriptors: what the essence of a file package is.
//
// CCDCIEssenceDescriptor (key byte 14 = 28): DV-based and AVC long-GOP pictures;
// CMPEGEssenceDescriptor (51): AVC-Intra pictures, coded with the same items; CAESEssenceDescriptor
// (47): AES3 sound; CDataEssenceDescriptor (5C): ANC data; CMultipleDescriptor (44): several
// essences of one file; CH264EssenceSubDescriptor (6E): AVC coding parameters hung below a
// picture descriptor. The picture descriptors derive their picture items from the video-standard
// code and the compression type given at construction; a pair they do not describe leaves the
// items not yet set at their defaults (SetPictureParam answers 0xFFF8FFFE, the constructor
// ignores it).
#pragma once

#include "vardo/Header/header_base.h"

class CCDCIEssenceDescriptor : public CMXFHeaderBase {
public:
    // 189 bytes, 12 + 16 n more once n sub-descriptors are added.
    CCDCIEssenceDescriptor(unsigned int videoStandard, unsigned int compressionType, bool consumer);

    long GetData(unsigned char** out) override;

    long SetWide(bool wide);  // aspect 16/9, else 4/3
    long SetDuration(long long duration);
    long SetLinkedTrackID(unsigned int trackID);
    long SetEssenceContainer(MXFKEYTag label);
    // Appends a sub-descriptor UID; the item is coded from the first one on. 0xFFF8FFFE once
    // 255 are held.
    long AddSubDescriptor(MXFKEYTag subDescriptorUID);
    // Picture items from the two codes; then the sample rate from the video standard. 0, or
    // 0xFFF8FFFE for a pair not described (the sample rate is left alone then).
    virtual long SetPictureParam();

    MXFRATIONALTag GetSampleRate() const { return mx_sampleRate; }

protected:
    CCDCIEssenceDescriptor(unsigned int videoStandard, unsigned int compressionType, bool consumer,
                           const MXFKEYTag& key);

    unsigned int mx_videoStandard;
    unsigned int mx_compressionType;
    bool mx_consumer;

    unsigned int mx_linkedTrackID = 0;
    MXFRATIONALTag mx_sampleRate{0, 0};
    long long mx_containerDuration = 0;
    MXFKEYTag mx_essenceContainer{};
    unsigned char mx_frameLayout = 1;
    unsigned int mx_storedWidth = 720;
    unsigned int mx_storedHeight = 240;
    MXFRATIONALTag mx_aspectRatio{4, 3};
    int mx_lineMap[2] = {23, 285};
    MXFKEYTag mx_pictureCoding{};
    unsigned int mx_componentDepth = 8;
    unsigned int mx_horizontalSubsampling = 4;
    unsigned int mx_verticalSubsampling = 1;
    CMXFUIDBatch mx_subDescriptors;

private:
    unsigned int ComputeLength() const;
};

class CMPEGEssenceDescriptor : public CCDCIEssenceDescriptor {
public:
    // The picture descriptor (consumer off) under the MPEG key, then its own SetPictureParam.
    CMPEGEssenceDescriptor(unsigned int videoStandard, unsigned int compressionType);

    // Aspect 16/9, essence container LABEL_AVCI_CLIP, picture coding cleared, then the AVC-Intra
    // geometry and label; 0xFFF8FFFE when no label applies (geometry already set stays).
    long SetPictureParam() override;
};

class CAESEssenceDescriptor : public CMXFHeaderBase {
public:
    CAESEssenceDescriptor();  // 139 bytes: 48 kHz, 16 bits, one channel, LABEL_AES_CLIP

    long GetData(unsigned char** out) override;

    // 16 or 24: block align 2 or 3, bytes per second block align x sampling-rate numerator.
    // Any other value: -1, nothing changed.
    long SetQuantizationBits(unsigned int bits);
    long SetAudioSamplingRate(MXFRATIONALTag rate);  // also recomputes the bytes per second
    long SetSampleRate(MXFRATIONALTag rate);
    long SetDuration(long long duration);
    long SetLinkedTrackID(unsigned int trackID);
    long SetEssenceContainer(MXFKEYTag label);

private:
    unsigned int mx_linkedTrackID = 0;
    MXFRATIONALTag mx_sampleRate{48000, 1};
    long long mx_containerDuration = 0;
    MXFKEYTag mx_essenceContainer;
    MXFRATIONALTag mx_audioSamplingRate{48000, 1};
    unsigned char mx_locked = 1;
    unsigned int mx_channelCount = 1;
    unsigned int mx_quantizationBits = 16;
    unsigned short mx_blockAlign = 2;
    unsigned int mx_averageBytesPerSecond = 96000;
};

class CDataEssenceDescriptor : public CMXFHeaderBase {
public:
    explicit CDataEssenceDescriptor(unsigned int videoStandard);  // 92 bytes, LABEL_DATA_ANC_FRAME

    long GetData(unsigned char** out) override;

    long SetDuration(long long duration);
    long SetSampleRate(MXFRATIONALTag rate);
    long SetLinkedTrackID(unsigned int trackID);

private:
    unsigned int mx_linkedTrackID = 0;
    MXFRATIONALTag mx_sampleRate;
    long long mx_containerDuration = 0;
};

class CMultipleDescriptor : public CMXFHeaderBase {
public:
    explicit CMultipleDescriptor(unsigned int videoStandard);  // 84 + 16 n bytes

    long GetData(unsigned char** out) override;

    // Appends a file descriptor's UID; 0xFFF8FFFE once 255 are held.
    long AddSubDescriptorID(MXFKEYTag descriptorUID);
    long SetEssenceContainer(MXFKEYTag label);

private:
    MXFRATIONALTag mx_sampleRate;
    MXFKEYTag mx_essenceContainer{};
    CMXFUIDBatch mx_subDescriptors;
};

class CH264EssenceSubDescriptor : public CMXFHeaderBase {
public:
    CH264EssenceSubDescriptor(unsigned int videoStandard, unsigned int compressionType);  // 123 bytes

    long GetData(unsigned char** out) override;

    long SetGOPParam(unsigned short maxGOPSize, unsigned short maxBPictureCount);
    long SetConstantBPictureFlag(bool constant);
    long SetMaxRefFrames(unsigned char frames);
    // True for the 1080-line long-GOP codes at 0x0200007C or 0x020000B2.
    bool IsRatex2() const;
    // GOP, B pictures, reference frames and decoding delay by video standard; profile, bit
    // rates, coding kind and level by compression type. 0 when the standard or the compression
    // type is not described (the rest keeps its defaults), else 1.
    long SetPictureParam();

    unsigned int GetAverageBitRate() const { return mx_averageBitRate; }

private:
    unsigned int mx_videoStandard;
    unsigned int mx_compressionType;

    unsigned char mx_constantBPicture = 0;
    unsigned char mx_codingKind = 0;
    unsigned char mx_lowClosedGOP = 0;
    unsigned char mx_lowIdenticalGOP = 0;
    unsigned short mx_maxGOPSize = 0;
    unsigned short mx_maxBPictureCount = 4;
    unsigned int mx_maxBitRate = 25000000;
    unsigned char mx_profile = 122;
    unsigned char mx_profileConstraint = 0;
    unsigned char mx_level = 30;
    unsigned char mx_decodingDelay = 2;
    unsigned char mx_maxRefFrames = 2;
    unsigned char mx_spsFlag = 0x30;
    unsigned char mx_ppsFlag = 0x30;
    unsigned int mx_averageBitRate = 25000000;
};
