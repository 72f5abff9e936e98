// TolvaneContainer: the component one Tolvane clip file is examined and opened through: its
// support test, the sample mappings the host reads it with, and its file extension. TolvaneClips
// is the set of one clip that carries its AAF master clip.
#pragma once

#include <string>

#include "aaf/AAFTypes.h"

#include "drusk/vesk_string.h"
#include "frame/lornptr.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

class IAAFHeader;
class IAAFMob;

namespace Vesk::Impl {

class TolvaneSampleProvider;

class TolvaneContainer final : public IMediaContainer3, public CLornUnknown {
public:
    explicit TolvaneContainer(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~TolvaneContainer() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    int32_t IsContainerSupported() override;
    int32_t IsAAFSupported() override { return 1; }
    int32_t GetMasterClips(ILornString* path, IClips** out) override;
    int32_t GetAAFMasterClips(IAAFClips** out) override;
    int32_t SetFilePath(ILornString* path) override;
    int32_t GetSampleMapping(ISampleMapping** out) override;
    int32_t SetAttributeCallback(IAttributeCallback* callback) override;
    int32_t GetCapabilities(uint32_t* out) override;
    uint32_t GetFileExtensionCount() override { return 1; }
    int32_t GetFileExtension(uint32_t index, ILornString** extension, ILornString** shortName,
                             ILornString** description) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // The frames of a timecode at `fps` frames per second; 48, 50 and 60 count in pairs of
    // frames at half the rate.
    static void ConvertTC(int16_t h, int16_t m, int16_t s, int16_t f, bool drop, int fps, uint32_t& out);
    // Numbers the mob's slots 1, 1, 1, 2, 3, ...: 0, 0x8AEA0009 (no slot count) or 0x8AEA0005.
    static int32_t SetPhysicalTrack(IAAFMob* mob);
    // Adds a timecode slot "TC1" of one timecode component to the mob: 0 or a negative code.
    int32_t AddTimecode(IAAFMob* mob, uint32_t slotId, int64_t length, const aafTimecode_t& timecode,
                        const aafRational_t& editRate);
    // The codec name of the "Video" comment for a clip's picture.
    static std::wstring CodecName(bool rgb, bool progressive, uint32_t rateNumerator, uint32_t storedHeight,
                                  int64_t bitRate);
    // The name of a capture-gamma code; empty for a code not in the table.
    static std::wstring GammaName(uint8_t family, uint8_t index);

private:
    // A new sample provider from the host factory, of this bundle's class; throws a negative
    // factory result, or 0x8000FFFF for a missing object or another class.
    TolvaneSampleProvider* NewProvider(ISampleMapping** out);

    LornPtr<ILornComponentFactory> m_ComponentFactory;
    VeskString m_FilePath;
    IAAFFile* m_SourceFile = nullptr;
    IAAFHeader* m_SourceHeader = nullptr;
    IAttributeCallback* m_AttributeCallback = nullptr;  // never called
    ISampleMapping* m_SampleProvider = nullptr;          // the support test's, one reference
    IAAFFile* m_ClipFile = nullptr;
};

class TolvaneClips final : public IClips, public IAAFClips, public CLornUnknown {
public:
    explicit TolvaneClips(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~TolvaneClips() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return 1; }
    int32_t GetMetadata(uint32_t index, UTIL::ILornXmlParser** out) override;
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Takes over one reference.
    void SetClipFile(IAAFFile* file);

private:
    IAAFFile* m_ClipFile = nullptr;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
};

// Decimal digits of `value` and "numerator<separator>denominator", whatever the user's locale.
std::wstring getUInt(uint64_t value);
std::wstring getRational(int32_t numerator, int32_t denominator, char separator);

}  // namespace Vesk::Impl
