// D-10 streams: MPEG-2 4:2:2 intra pictures at 30, 40 or 50 Mbit/s in 525- or 625-line systems with
// eight AES3 sound channels, in content packages of a system item, a picture element and a sound
// element, each region padded to a fixed size on a 512-byte KAG. The parameters of each line
// standard and bit rate, the content-package layout with its index segment, and the package
// metadata of the system item.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "trelkit/klv/types.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/values.h"
#include "trelkit/klv/filters.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/index_values.h"
#include "trelkit/mxf/sdti_cp.h"

namespace mxfkeys {
// rr in byte 14 (labels) or 15 (coding): 01 625/50, 02 525/50, 03 625/40, 04 525/40, 05 625/30, 06 525/30.
inline constexpr KLVKey D10_ESSENCE_CONTAINER_DEFINED =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x00, 0x01});
inline constexpr KLVKey D10_ESSENCE_CONTAINER_EXTENDED =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x00, 0x02});
inline constexpr KLVKey D10_PICTURE_ESSENCE_CODING =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x00});
inline constexpr KLVKey D10_PICTURE_ELEMENT =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00});
inline constexpr KLVKey D10_SOUND_ELEMENT =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x10, 0x00});
inline constexpr KLVKey CAPTURE_GAMMA_625 =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00});
inline constexpr KLVKey CAPTURE_GAMMA_525 =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x02, 0x00, 0x00});
}  // namespace mxfkeys

struct MXFD10PictureLayout {
    int32_t storedHeight = 0, sampledHeight = 0, displayHeight = 0, displayYOffset = 0;
    std::vector<int32_t> videoLineMap;
};

// AES3 element sizes: 4 header bytes and 32 bytes per sample (eight channels of 4 bytes).
class MXFD10SoundParameters {
public:
    virtual ~MXFD10SoundParameters() = default;
    virtual uint32_t maxElementSize() const { return 32 * maxSampleCount() + 4; }
    virtual uint32_t elementSize(int64_t frame) const { return 32 * sampleCount(frame) + 4; }
    virtual uint32_t maxSampleCount() const = 0;
    virtual uint32_t sampleCount(int64_t frame) const = 0;
    virtual uint32_t sequenceCount(int64_t frame) const = 0;
};

class RegularSoundParameters : public MXFD10SoundParameters {
public:
    // "integer sample count per frame" unless 48000 is a multiple of the rate.
    explicit RegularSoundParameters(uint32_t frameRate);
    uint32_t maxSampleCount() const override { return m_Samples; }
    uint32_t sampleCount(int64_t) const override { return m_Samples; }
    uint32_t sequenceCount(int64_t) const override { return 0; }

private:
    uint32_t m_Samples;
};

// 1602, 1601, 1602, 1601, 1602 samples over a five-frame sequence.
class NTSCSoundParameters : public MXFD10SoundParameters {
public:
    uint32_t maxSampleCount() const override { return 1602; }
    uint32_t sampleCount(int64_t frame) const override;
    uint32_t sequenceCount(int64_t frame) const override;
};

class MXFD10Parameters {
public:
    virtual ~MXFD10Parameters() = default;
    virtual KLVKey essenceContainer(bool extended) const = 0;
    virtual MXFRational editRate() const = 0;
    virtual const MXFD10SoundParameters& soundParameters() const = 0;
    virtual uint8_t contentPackageRate() const = 0;
    virtual uint32_t pictureElementSize() const = 0;
    virtual const MXFD10PictureLayout& pictureLayout() const = 0;
    virtual KLVKey pictureEssenceCoding() const = 0;
    virtual KLVKey captureGamma() const = 0;

    // Any of the six D-10 container labels, template byte and version ignored: "valid D-10 essenceContainer".
    static std::unique_ptr<MXFD10Parameters> create(const KLVKey& essenceContainer);
};

class RegularParameters : public MXFD10Parameters {
public:
    RegularParameters(uint32_t bitRate, uint32_t frameRate);
    KLVKey essenceContainer(bool extended) const override;
    MXFRational editRate() const override;
    const MXFD10SoundParameters& soundParameters() const override { return m_Sound; }
    uint8_t contentPackageRate() const override;
    uint32_t pictureElementSize() const override;
    const MXFD10PictureLayout& pictureLayout() const override;
    KLVKey pictureEssenceCoding() const override;
    KLVKey captureGamma() const override;

private:
    uint32_t m_BitRate;
    uint32_t m_FrameRate;
    RegularSoundParameters m_Sound;
};

class NTSCParameters : public MXFD10Parameters {
public:
    explicit NTSCParameters(uint32_t bitRate) : m_BitRate(bitRate) {}
    KLVKey essenceContainer(bool extended) const override;
    MXFRational editRate() const override { return {30000, 1001}; }
    const MXFD10SoundParameters& soundParameters() const override { return m_Sound; }
    uint8_t contentPackageRate() const override { return 0x07; }
    uint32_t pictureElementSize() const override;
    const MXFD10PictureLayout& pictureLayout() const override;
    KLVKey pictureEssenceCoding() const override;
    KLVKey captureGamma() const override { return mxfkeys::CAPTURE_GAMMA_525; }

private:
    uint32_t m_BitRate;
    NTSCSoundParameters m_Sound;
};

namespace D10Layout {
inline uint64_t alignToKAG(uint64_t size) { return (size + 511) / 512 * 512; }
// An element with its fill item: 40 bytes of keys and 4-byte BER lengths.
inline uint64_t regionSize(uint64_t elementSize) { return alignToKAG(elementSize + 40); }
inline uint64_t systemItemSize() { return 512; }
uint64_t pictureRegionSize(const MXFD10Parameters& parameters);
uint64_t soundRegionSize(const MXFD10Parameters& parameters);
uint64_t contentPackageSize(const MXFD10Parameters& parameters);
// Constant bytes per edit unit, with the three regions as delta entries.
MXFIndexTableSegment indexTableSegment(const MXFD10Parameters& parameters, uint32_t indexSID, uint32_t bodySID);
}  // namespace D10Layout

struct D10PackageMetadata {
    std::optional<UMID> umid;
    std::optional<std::vector<unsigned char>> klvMetadata;
};

// Tag 83h the UMID, 88h the KLV metadata.
klvutil::local_items_t makeD10PackageMetadata(const D10PackageMetadata& metadata);
// "valid size" for a UMID of neither 32 nor 64 bytes; later elements replace earlier ones.
D10PackageMetadata parseD10PackageMetadata(const klvutil::local_items_t& elements);

// The events of a D-10 stream, one content package as systemItem, pictureElement, soundElement.
class MXFD10EssenceHandler {
public:
    virtual ~MXFD10EssenceHandler() = default;
    virtual void startEssence(uint64_t kagSize) = 0;
    virtual void endEssence() = 0;
    virtual void systemItem(const MXFSDTICPSystemMetadata& metadata, const klvutil::local_items_t& packageMetadata) = 0;
    virtual void pictureElement(const unsigned char* data, uint64_t size) = 0;
    virtual void soundElement(const unsigned char* data, uint64_t size) = 0;
};

// Writes content packages to its output (borrowed) through a generic-container muxer; the parameters
// come from the first system item's container label and stay.
class MXFD10EssenceCoder : public MXFD10EssenceHandler {
public:
    explicit MXFD10EssenceCoder(KLVHandler* output);

    // Each region is padded to its layout size whatever the size passed.
    void startEssence(uint64_t kagSize) override;
    void endEssence() override;
    void systemItem(const MXFSDTICPSystemMetadata& metadata, const klvutil::local_items_t& packageMetadata) override;
    void pictureElement(const unsigned char* data, uint64_t size) override;
    void soundElement(const unsigned char* data, uint64_t size) override;

    const MXFD10Parameters& getParameters() const;  // "parameters are present"

private:
    MXFGCMuxer m_Muxer;
    MXFSDTICPSystemCoder m_System;
    std::unique_ptr<MXFD10Parameters> m_Parameters;
};

// Every KLV event fed to it goes to its generic-container splitter, whose events reach the handler
// (borrowed, outliving the parser).
class MXFD10EssenceParser : public KLVForwarder {
public:
    explicit MXFD10EssenceParser(MXFD10EssenceHandler* handler);
    KLVHandler* target() override { return &m_Splitter; }
    void setErrorHandler(ErrorHandler* errors);

private:
    class MXFD10StructureForwarder : public DullGCStructureHandler {
    public:
        explicit MXFD10StructureForwarder(MXFD10EssenceHandler* handler) : m_Handler(handler) {}
        void startEssence(uint64_t kagSize) override { m_Handler->startEssence(kagSize); }
        void endEssence() override { m_Handler->endEssence(); }

    private:
        MXFD10EssenceHandler* m_Handler;
    };
    class MXFD10SystemForwarder : public MXFSDTICPSystemHandler {
    public:
        explicit MXFD10SystemForwarder(MXFD10EssenceHandler* handler) : m_Handler(handler) {}
        void systemMetadata(const MXFSDTICPSystemMetadata& metadata) override { m_Metadata = metadata; }
        void packageMetadata(const klvutil::local_items_t& items) override { m_Handler->systemItem(m_Metadata, items); }
        void pictureMetadata(const klvutil::local_items_t&) override {}
        void soundMetadata(const klvutil::local_items_t&) override {}
        void dataMetadata(const klvutil::local_items_t&) override {}
        void controlData(uint32_t, const std::vector<unsigned char>&) override {}

    private:
        MXFD10EssenceHandler* m_Handler;
        MXFSDTICPSystemMetadata m_Metadata;
    };
    class MXFD10EssenceForwarder : public MXFGCEssenceHandler {
    public:
        explicit MXFD10EssenceForwarder(MXFD10EssenceHandler* handler) : m_Handler(handler) {}
        bool wantsEssence(const KLVKey& key, uint64_t, unsigned char*&) override {
            return key == mxfkeys::D10_PICTURE_ELEMENT || key == mxfkeys::D10_SOUND_ELEMENT;
        }
        void pictureElement(const KLVKey&, const unsigned char* data, uint64_t size) override { m_Handler->pictureElement(data, size); }
        void soundElement(const KLVKey&, const unsigned char* data, uint64_t size) override { m_Handler->soundElement(data, size); }
        void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
        void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
        void changeBERLengthForm(uint8_t) override {}

    private:
        MXFD10EssenceHandler* m_Handler;
    };

    MXFD10StructureForwarder m_Structure;
    MXFD10SystemForwarder m_System;
    MXFD10EssenceForwarder m_Essence;
    MXFSDTICPSystemParser m_SystemParser;
    MXFGCSplitter m_Splitter;
};
