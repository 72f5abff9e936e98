// The writer set of a clip recorded as OP-Atom: entry 0 the video file's writer, entry 1 + c
// the writer of audio channel c. Spreads clip-level values over every file, answers durations,
// tells the clip model where each file's essence lies, and closes, cancels and destroys the
// files together.
#pragma once

#include <ostwin/writer_interfaces.h>

#include <vector>

namespace kivo_middle_clip_manager {
class IClip;
}

namespace kivo_middle_creator {

class MxfAtomManager : public MxfManager {
public:
    // Opens every file of `clip` (see MxfAtomCreator); `identification` may be null.
    MxfAtomManager(unsigned long prevDuration, const MXFUMIDTag& umid,
                   kivo_middle_clip_manager::IClip& clip, Hook& hook,
                   Identification* identification);
    ~MxfAtomManager() override;
    MxfAtomManager(const MxfAtomManager&) = delete;
    MxfAtomManager& operator=(const MxfAtomManager&) = delete;

    void SetDataSize(kivo_middle_clip_manager::ICreatingClip& clip) override;
    void SetDms1(Dms1& dms1) override;
    void SetShotUMID(const MXFUMIDTag& umid) override;
    void SetStartTimecode(CTimecode& timecode) override;
    // Closes every writer, then throws the first failure.
    void Close() override;
    void Cancel() override;
    MxfWriter* GetVideoWriter() override;
    EssenceWriter* GetAudioWriter(unsigned long channel) override;
    unsigned long long GetDuration() override;
    unsigned long long GetMinDuration() override;
    bool IsSameAvDuration() override;

private:
    void deleteWriters();

    std::vector<MxfWriter*> mx_writers;
};

// The function objects the manager applies to its writers (never null).
struct F_SetIdentification {
    const Identification& identification;
    void operator()(MxfWriter* writer) const;
};
struct F_SetTimecode {
    CTimecode& timecode;
    void operator()(MxfWriter* writer) const;
};
struct F_SetShotUMID {
    MXFUMIDTag umid;
    void operator()(MxfWriter* writer) const;
};
struct F_SetDms1 {
    Dms1& dms1;
    void operator()(MxfWriter* writer) const;
};
struct F_CloseMxf {
    void operator()(MxfWriter* writer) const;
};
struct F_Delete {
    void operator()(MxfWriter* writer) const;
};
struct F_NotEqualDuration {
    bool operator()(MxfWriter* a, MxfWriter* b) const;
};
struct F_CompDuration {
    bool operator()(MxfWriter* a, MxfWriter* b) const;
};

}  // namespace kivo_middle_creator
