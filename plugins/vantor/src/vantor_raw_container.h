// VantorRawContainer: the component one Vantor raw clip file is examined and opened through. Its
// support test, mappings and extension table are the Tolvane container's; its AAF master clip is
// built object by object in an AAF file of its own from the facts the raw sample provider reads
// (master and file source mobs, an RGBA and a PCM descriptor per track in a multiple descriptor,
// a locator, timecode and the raw format's and camera's comments). VantorRawClips is the set of
// one clip that carries it.
#pragma once

#include <cstdint>
#include <string>

#include "aaf/AAFTypes.h"
#include "frame/ids_vantor.h"
#include "tolvane_container.h"
#include "vantor_raw_sample_provider.h"

class IAAFDataDef;
class IAAFDictionary;
class IAAFEssenceDescriptor;
class IAAFFile;
class IAAFHeader;
class IAAFMob;
class IAAFMultipleDescriptor;
class IAAFSequence;
class IAAFSourceMob;

namespace Vesk::Impl {

class VantorRawContainer final : public MediaContainerBase<VantorRawSampleProvider> {
public:
    explicit VantorRawContainer(ILornUnknown* outer) : MediaContainerBase(outer, CompID_VantorRawSampleProvider) {}
    ~VantorRawContainer() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    int32_t GetAAFMasterClips(IAAFClips** out) override;

    // A new transient AAF file (an earlier one released) with its header and dictionary kept:
    // 0, 0x8AEA0003 (no file) or 0x8AEA0009 (no header or dictionary), each with its record.
    int32_t InitializeAAF();
    // The master clip in the file InitializeAAF left: 0, or throws a negative result.
    int32_t UpdateAAF();
    // A timeline slot of an empty sequence of `dataDef`, named "" with origin 0; the sequence
    // into `out` (one reference). Throws.
    void CreateEmptyTimelineSlot(IAAFMob* mob, aafRational_t editRate, IAAFDataDef* dataDef, uint32_t slot,
                                 IAAFSequence** out);
    // The master mob's slot `slot` at the picture rate: one source clip to that slot of the file
    // source mob from `startPosition` to the picture's end. `length` is not consulted. Throws.
    void GenerateMasterSlot(IAAFDataDef* dataDef, uint32_t slot, uint64_t length, uint64_t startPosition);
    // The picture's RGBA descriptor into the multiple descriptor: 0, or throws (0x8AEA0006 and
    // 0x8AEA0005 with their records). The arguments select nothing.
    int32_t CreateDigitalDescriptor(IAAFSourceMob* sourceMob, uint32_t track);
    // The PCM descriptor of sound track `track` into the multiple descriptor: 0, or throws.
    int32_t CreatePCMDescriptor(IAAFSourceMob* sourceMob, uint32_t track);
    // A network locator to the clip file on `descriptor`: 0, or 0x8000FFFF with its record.
    int32_t AppendLocator(IAAFEssenceDescriptor* descriptor);
    // Lets go of what one build held, the AAF file excepted.
    void CleanUpAAF();

    // Numbers the mob's slots 1, 1, 1, 2, 3, ...: 0, 0x8AEA0009 (no slot count) or 0x8AEA0005.
    static int32_t SetPhysicalTrack(IAAFMob* mob);
    // Adds a timecode slot "TC1" to the mob through the container's own file: 0 or a negative code.
    int32_t AddTimecode(IAAFMob* mob, uint32_t slotId, int64_t length, const aafTimecode_t& timecode,
                        const aafRational_t& editRate);

    // The "Video" comment's text of a raw format; empty for a format not in the table.
    static std::wstring RawFormatName(uint32_t vidFormat);
    // Timecode frames per second of an edit rate: the integer quotient, the 1001-based rates
    // rounded up to 24, 30, 48 and 60.
    static uint16_t TimecodeRate(const aafRational_t& editRate);
    // The raw camera record in the shared record the comments are written from.
    static CAMERA_METADATA CommentRecord(const vantor::CAMERA_METADATA& camera);

private:
    VantorRawSampleProvider* Provider() const { return static_cast<VantorRawSampleProvider*>(m_SampleProvider); }
    // The picture track's edit rate and sample count; throws 0x8000FFFF without a picture format.
    aafRational_t PictureRate() const;
    uint64_t PictureSamples() const;
    void AppendComments();

    IAAFFile* m_AAFFile = nullptr;
    IAAFHeader* m_Header = nullptr;
    IAAFDictionary* m_Dictionary = nullptr;
    IAAFMob* m_MasterMob = nullptr;
    IAAFMob* m_FileSourceMob = nullptr;
    IAAFSourceMob* m_SourceMob = nullptr;  // the file source mob's source face
    IAAFMultipleDescriptor* m_MultipleDescriptor = nullptr;
};

class VantorRawClips final : public ClipSetOfOne {
public:
    explicit VantorRawClips(ILornUnknown* outer) : ClipSetOfOne(outer) {}
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);
};

}  // namespace Vesk::Impl
