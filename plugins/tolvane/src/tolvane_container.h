// TolvaneContainer: the component one Tolvane clip file is examined and opened through: its
// support test, the sample mappings the host reads it with, and its file extension. TolvaneClips
// is the set of one clip that carries its AAF master clip.
#pragma once

#include <string>

#include "aaf/AAFTypes.h"

#include "frame/ids_tolvane.h"
#include "frame_map_list.h"
#include "media_container_base.h"
#include "tolvane_sample_provider.h"

class IAAFHeader;
class IAAFMob;

namespace Vesk::Impl {

class TolvaneContainer final : public MediaContainerBase<TolvaneSampleProvider> {
public:
    explicit TolvaneContainer(ILornUnknown* outer) : MediaContainerBase(outer, CompID_TolvaneSampleProvider) {}
    ~TolvaneContainer() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    int32_t GetAAFMasterClips(IAAFClips** out) override;
    // Records why a master clip of a file the engine parsed could not be built, naming the file,
    // the byte its header metadata begins at and the failure.
    void HeaderRefused(int32_t result);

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
    // The name of a capture-gamma code; empty for a code not in the table. The raw build knows
    // a few more codes.
    static std::wstring GammaName(uint8_t family, uint8_t index, bool raw = false);

private:
    IAAFFile* m_SourceFile = nullptr;
    IAAFHeader* m_SourceHeader = nullptr;
    IAAFFile* m_ClipFile = nullptr;
};

// The set of one clip a container hands its AAF master clip out in; each bundle derives its own
// class from it.
class ClipSetOfOne : public IClips, public IAAFClips, public CLornUnknown {
public:
    ~ClipSetOfOne() override;

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override { return 1; }
    int32_t GetMetadata(uint32_t index, UTIL::ILornXmlParser** out) override;
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Takes over one reference.
    void SetClipFile(IAAFFile* file);

protected:
    explicit ClipSetOfOne(ILornUnknown* outer) : CLornUnknown(outer) {}

private:
    IAAFFile* m_ClipFile = nullptr;
    LornPtr<ILornComponentFactory> m_ComponentFactory;
};

class TolvaneClips final : public ClipSetOfOne {
public:
    explicit TolvaneClips(ILornUnknown* outer) : ClipSetOfOne(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

// Decimal digits of `value` and "numerator<separator>denominator", whatever the user's locale.
std::wstring getUInt(uint64_t value);
std::wstring getRational(int32_t numerator, int32_t denominator, char separator);

// The mob's comments of a frame's camera values, in their order; the raw build adds the auto
// white balance mode and knows a few more gamma codes. Throws a negative AAF result.
void AppendCameraComments(IAAFMob* mob, const CAMERA_METADATA& camera, bool raw);
// The comment text of a gamma-for-CDL value; empty for a value not in the table.
std::wstring CdlGammaName(uint8_t value, bool raw);
// A timecode slot "TC1" of one timecode component at `slotId`, through the header's dictionary;
// 0 or a negative code, each failure logged under `source`.
int32_t AddTimecodeSlot(IAAFHeader* header, const char* source, IAAFMob* mob, uint32_t slotId, int64_t length,
                        const aafTimecode_t& timecode, const aafRational_t& editRate);
// Numbers the mob's slots 1, 1, 1, 2, 3, ...: 0, 0x8AEA0009 (no slot count) or 0x8AEA0005,
// failures logged under `source`.
int32_t NumberPhysicalTracks(IAAFMob* mob, const char* source);
// A label in MXF byte order as an AAF identifier: bytes 8 to 15 as the three leading fields
// (big-endian), bytes 0 to 7 last.
aafUID_t LabelToAUID(const uint8_t label[16]);

}  // namespace Vesk::Impl
