// The driver: writes a caller's clip, pulled edit unit by edit unit from its TrelkitSource, as a
// complete OP1a file through a TrelkitWriter. D-10, DV, MPEG-4 Studio Profile, raw camera pictures
// and AVC-Intra have constant bytes per edit unit, all essence in the header partition and one
// index segment; MPEG-2 long GOP goes into body partitions cut at I-pictures about every ten
// seconds; long-GOP AVC stays in the header partition with its index segments in the footer.
// Failures are util::assertion_failure ("writer is present", "valid essence format" ...) or pass
// through from the layers below; nothing is rolled back.
#pragma once

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"

boost::shared_ptr<TrelkitDriver> createTrelkitDriver(boost::shared_ptr<TrelkitSource> source);

// Answers every question with the inner master metadata's answer; a base for filters that
// change a few.
class DullMetadataFilter : public TrelkitMasterMetadata {
public:
    explicit DullMetadataFilter(boost::shared_ptr<TrelkitMasterMetadata> inner) : m_Inner(inner) {}

    uint16_t getVersion() override { return m_Inner->getVersion(); }
    TrelkitProductIdentification getProductIdentification() override { return m_Inner->getProductIdentification(); }
    MXFTimestamp getCreationDate() override { return m_Inner->getCreationDate(); }
    MXFTimestamp getLastModifiedDate() override { return m_Inner->getLastModifiedDate(); }
    int getEssenceFormat() override { return m_Inner->getEssenceFormat(); }
    UMID getMaterialPackageUID() override { return m_Inner->getMaterialPackageUID(); }
    UMID getSourcePackageUID() override { return m_Inner->getSourcePackageUID(); }
    std::wstring getSourcePackageName() override { return m_Inner->getSourcePackageName(); }
    MXFRational getEditRate() override { return m_Inner->getEditRate(); }
    std::string getNRTDescriptiveMetadata() override { return m_Inner->getNRTDescriptiveMetadata(); }
    uint32_t getBitRate() override { return m_Inner->getBitRate(); }
    bool isProgressive() override { return m_Inner->isProgressive(); }
    std::pair<uint32_t, uint32_t> getDisplaySize() override { return m_Inner->getDisplaySize(); }
    std::pair<int32_t, int32_t> getVideoLineMap() override { return m_Inner->getVideoLineMap(); }
    MXFRational getAspectRatio() override { return m_Inner->getAspectRatio(); }
    bool isRGBPictureEssence() override { return m_Inner->isRGBPictureEssence(); }
    bool isXYZPictureEssence() override { return m_Inner->isXYZPictureEssence(); }
    uint32_t getComponentDepth() override { return m_Inner->getComponentDepth(); }
    std::pair<uint32_t, uint32_t> getSubsampling() override { return m_Inner->getSubsampling(); }
    bool isMPEG4StudioProfile() override { return m_Inner->isMPEG4StudioProfile(); }
    bool isSingleSequence() override { return m_Inner->isSingleSequence(); }
    bool isConstantBFrames() override { return m_Inner->isConstantBFrames(); }
    bool isLowDelay() override { return m_Inner->isLowDelay(); }
    bool isClosedGOP() override { return m_Inner->isClosedGOP(); }
    bool isIdenticalGOP() override { return m_Inner->isIdenticalGOP(); }
    uint16_t getMaxGOP() override { return m_Inner->getMaxGOP(); }
    uint16_t getBPictureCount() override { return m_Inner->getBPictureCount(); }
    uint16_t getProfileAndLevel() override { return m_Inner->getProfileAndLevel(); }
    uint8_t getProfileConstraint() override { return m_Inner->getProfileConstraint(); }
    uint8_t getDecodingDelay() override { return m_Inner->getDecodingDelay(); }
    uint8_t getMaximumRefFrames() override { return m_Inner->getMaximumRefFrames(); }
    uint8_t getSequenceParameterSetFlag() override { return m_Inner->getSequenceParameterSetFlag(); }
    uint8_t getPictureParameterSetFlag() override { return m_Inner->getPictureParameterSetFlag(); }
    bool isHalfVerticalResolution() override { return m_Inner->isHalfVerticalResolution(); }
    uint32_t getChannelCount() override { return m_Inner->getChannelCount(); }
    uint32_t getQuantizationBits() override { return m_Inner->getQuantizationBits(); }
    MXFRational getAudioSamplingRate(uint32_t channel) override { return m_Inner->getAudioSamplingRate(channel); }
    AES3ChannelStatusData getFixedChannelStatusData(uint32_t channel) override {
        return m_Inner->getFixedChannelStatusData(channel);
    }
    bool hasANCData() override { return m_Inner->hasANCData(); }
    bool isDropFrame() override { return m_Inner->isDropFrame(); }
    int64_t getStartTimecode() override { return m_Inner->getStartTimecode(); }
    int64_t getOrigin() override { return m_Inner->getOrigin(); }
    int64_t getDuration() override { return m_Inner->getDuration(); }
    uint32_t getIndexSID() override { return m_Inner->getIndexSID(); }
    uint32_t getBodySID() override { return m_Inner->getBodySID(); }

private:
    boost::shared_ptr<TrelkitMasterMetadata> m_Inner;
};

namespace trelkit {

// Whether an Annex B access unit's first slice is IDR, I or SI; "valid AVC access unit" when it
// has no slice, "valid AVC NAL" for a start code at the end or a set forbidden bit, "successful
// read()" for a NAL header or slice header cut short.
bool isAVCRandomAccessUnit(const unsigned char* begin, const unsigned char* end);

}  // namespace trelkit
