// The one-clip set of one Pemmit MXF file. On the first request it rewrites the AAF file read
// from the file's header metadata into the track layout the host expects: the descriptor's
// length in essence units, each two-channel sound track split into two mono slots, fixed names
// and physical numbers, and timecode components with the Timecode data definition.
//
// Master-mob slot ids: 0 timecode, 1 video, 2 to 5 sound; sound track s holds channels 2s-3 and
// 2s-2 and becomes slots 2s-2 and 2s-1.
#pragma once

#include "aaf/AAF.h"
#include "drusk/vesk_string.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

class PemmitClips final : public IClips, public IAAFClips, public CLornUnknown {
public:
    explicit PemmitClips(ILornUnknown* outer) : CLornUnknown(outer) {}
    ~PemmitClips() override;
    static int32_t LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out);

    LORN_DELEGATING_UNKNOWN
    uint32_t Count() override;
    int32_t GetMetadata(uint32_t index, UTIL::ILornXmlParser** out) override;
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override;

    int32_t InitializeInstance(ILornUnknown* host) override;
    int32_t InternalQueryInterface(const lornUID& iid, void** out) override;

    // Takes over the reference the caller added.
    void SetAAFFile(IAAFFile* file) { m_File = file; }
    void SetFilePath(const VeskString& path) { m_Path = path; }

    // Frames of video as 48 kHz samples; an unknown rate is written and thrown as 0x8000FFFF.
    static uint64_t CalculateAudioSampleLength(uint64_t length, const aafRational_t& editRate);
    // A mono companion of `source`: the same clips over source slot `id`, named "A<id-1>".
    bool CreateMobSlot(aafSlotID_t id, IAAFMobSlot* source, const aafRational_t& editRate, IAAFMobSlot** out);

private:
    bool NormalizeAAF();
    bool NormalizeSoundTracks();

    IAAFFile* m_File = nullptr;
    VeskString m_Path;
    bool m_Normalized = false;
};

}  // namespace Vesk::Impl
