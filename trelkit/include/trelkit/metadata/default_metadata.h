// The kit's concrete master metadata: a plain record of a clip's values with neutral defaults.
// Its producers (the extraction from a model, the non-real-time metadata parser) assign the public
// fields directly; everything else only reads it through the interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "trelkit/api/interfaces.h"

// Carries a clip's technical and descriptive values from the code that finds them to the code that
// reads them through TrelkitMasterMetadata. The inline getters hand back a copy of a single field
// without checks, so a field that a producer skips comes out at its start value. The two
// per-channel getters differ: they look up a vector and fall back to a default past its end. Since
// producers write the fields directly, keeping related fields in step is up to them.
class TrelkitDefaultMetadata : public TrelkitMasterMetadata {
public:
    // The argument changes nothing.
    explicit TrelkitDefaultMetadata(int);
    ~TrelkitDefaultMetadata() override;

    // None of the getters is const, so code that holds a const object has to read the fields
    // instead.
    uint16_t getVersion() override { return version; }
    TrelkitProductIdentification getProductIdentification() override { return productIdentification; }
    MXFTimestamp getCreationDate() override { return creationDate; }
    MXFTimestamp getLastModifiedDate() override { return lastModifiedDate; }
    int getEssenceFormat() override { return essenceFormat; }
    UMID getMaterialPackageUID() override { return materialPackageUID; }
    UMID getSourcePackageUID() override { return sourcePackageUID; }
    // Returned by value, so a call copies the whole string; keep the result instead of calling
    // again in a loop.
    std::wstring getSourcePackageName() override { return sourcePackageName; }
    MXFRational getEditRate() override { return editRate; }
    std::string getNRTDescriptiveMetadata() override { return nrtDescriptiveMetadata; }
    uint32_t getBitRate() override { return bitRate; }
    bool isProgressive() override { return progressive; }
    std::pair<uint32_t, uint32_t> getDisplaySize() override { return displaySize; }
    std::pair<int32_t, int32_t> getVideoLineMap() override { return videoLineMap; }
    MXFRational getAspectRatio() override { return aspectRatio; }
    bool isRGBPictureEssence() override { return rgbPictureEssence; }
    bool isXYZPictureEssence() override { return xyzPictureEssence; }
    uint32_t getComponentDepth() override { return componentDepth; }
    std::pair<uint32_t, uint32_t> getSubsampling() override { return subsampling; }
    bool isMPEG4StudioProfile() override { return mpeg4StudioProfile; }
    bool isSingleSequence() override { return singleSequence; }
    bool isConstantBFrames() override { return constantBFrames; }
    bool isLowDelay() override { return lowDelay; }
    bool isClosedGOP() override { return closedGOP; }
    bool isIdenticalGOP() override { return identicalGOP; }
    uint16_t getMaxGOP() override { return maxGOP; }
    uint16_t getBPictureCount() override { return bPictureCount; }
    uint16_t getProfileAndLevel() override { return profileAndLevel; }
    // C++ streams treat uint8_t as a character: convert to int before printing, or a value of 65
    // shows as A.
    uint8_t getProfileConstraint() override { return profileConstraint; }
    uint8_t getDecodingDelay() override { return decodingDelay; }
    uint8_t getMaximumRefFrames() override { return maximumRefFrames; }
    uint8_t getSequenceParameterSetFlag() override { return sequenceParameterSetFlag; }
    uint8_t getPictureParameterSetFlag() override { return pictureParameterSetFlag; }
    bool isHalfVerticalResolution() override { return halfVerticalResolution; }
    uint32_t getChannelCount() override { return channelCount; }
    uint32_t getQuantizationBits() override { return quantizationBits; }
    // 0/1 past the stored rates.
    MXFRational getAudioSamplingRate(uint32_t channel) override;
    // The default block (01 then 23 zeros) past the stored ones.
    AES3ChannelStatusData getFixedChannelStatusData(uint32_t channel) override;
    bool hasANCData() override { return ancData; }
    bool isDropFrame() override { return dropFrame; }
    int64_t getStartTimecode() override { return startTimecode; }
    int64_t getOrigin() override { return origin; }
    int64_t getDuration() override { return duration; }
    uint32_t getIndexSID() override { return indexSID; }
    uint32_t getBodySID() override { return bodySID; }

    uint16_t version = 0;
    TrelkitProductIdentification productIdentification;
    // The zeros are spelled out, so the start value does not depend on the type's default
    // constructor. No calendar date has month 0 or day 0, so it cannot pass for a real one.
    MXFTimestamp creationDate{0, 0, 0, 0, 0, 0, 0};
    MXFTimestamp lastModifiedDate{0, 0, 0, 0, 0, 0, 0};
    // Stays at -1 until assigned, so code that switches on the format needs a branch for it.
    int32_t essenceFormat = -1;
    UMID materialPackageUID;  // basic, 32 zero bytes
    UMID sourcePackageUID;    // basic, 32 zero bytes
    std::wstring sourcePackageName;
    // Check the denominator before dividing: an unassigned rate has 0 there.
    MXFRational editRate;  // 0/0
    std::string nrtDescriptiveMetadata;
    uint32_t bitRate = 0;
    bool progressive = false;
    std::pair<uint32_t, uint32_t> displaySize{0, 0};
    // Signed, unlike the display size, and fixed at two numbers, whereas the picture descriptor
    // keeps its line map in a vector of any length.
    std::pair<int32_t, int32_t> videoLineMap{0, 0};
    MXFRational aspectRatio;  // 0/0
    // Separate from the XYZ flag: both can be false, and nothing here keeps both from being true.
    bool rgbPictureEssence = false;
    bool xyzPictureEssence = false;
    uint32_t componentDepth = 0;
    // Starts at 0 and 0, which are not usable factors, so check before dividing a picture size by
    // them.
    std::pair<uint32_t, uint32_t> subsampling{0, 0};
    bool mpeg4StudioProfile = false;
    bool singleSequence = false;
    bool constantBFrames = false;
    bool lowDelay = false;
    bool closedGOP = false;
    bool identicalGOP = false;
    uint16_t maxGOP = 0;
    uint16_t bPictureCount = 0;
    uint16_t profileAndLevel = 0;
    uint8_t profileConstraint = 0;
    uint8_t decodingDelay = 0;
    uint8_t maximumRefFrames = 0;
    // Starts at 0xFF where the neighbouring numbers start at 0, so a test against 0 does not find
    // an unassigned flag.
    uint8_t sequenceParameterSetFlag = 0xFF;
    uint8_t pictureParameterSetFlag = 0xFF;
    bool halfVerticalResolution = false;
    // Not tied to the size of the per-channel vectors. With a count of 4 and two stored rates,
    // channels 0 and 1 get their own rates and channels 2 and 3 get 0/1.
    uint32_t channelCount = 0;
    uint32_t quantizationBits = 0;
    std::vector<MXFRational> audioSamplingRates;
    // Looked up by channel like the rates, but the two vectors are filled separately and can
    // differ in length.
    std::vector<AES3ChannelStatusData> fixedChannelStatusData;
    bool ancData = false;
    bool dropFrame = false;
    int64_t startTimecode = 0;
    int64_t origin = 0;
    // Starts at -1, which keeps an unassigned length apart from a real length of 0.
    int64_t duration = -1;
    uint32_t indexSID = 0;
    uint32_t bodySID = 0;
};
