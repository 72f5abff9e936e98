// The importer's result independent of MXF: tracks of clips that point at media, and media
// that know their essence parameters and where each sample lies in the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Timeline {

struct MTSampleRun {
    int64_t position = 0;     // file position of the run's first byte
    uint32_t bytes = 0;
    uint32_t samples = 0;
    int64_t firstSample = 0;  // samples in all earlier runs
};

class MTTrack;

class MTMedia {
public:
    virtual ~MTMedia() = default;
    virtual uint32_t GetKind() const = 0;  // 2 picture, 3 sound
    virtual MTTrack* GetTrack() const = 0;
    virtual int64_t GetDuration() const = 0;
    virtual int64_t GetOrigin() const = 0;
    virtual int64_t GetStartPosition() const = 0;
    virtual uint32_t GetEssenceKind() const = 0;
    virtual uint32_t GetCoding() const = 0;
    virtual uint32_t GetRunCount() const = 0;
    virtual void ReserveRuns(uint64_t count) = 0;
    virtual void AddRun(int64_t position, uint32_t bytes, uint32_t samples) = 0;
    virtual const MTSampleRun& LastRun() const = 0;  // "MT_M_lIE"
    virtual const MTSampleRun* RunsBegin() const = 0;
    virtual const MTSampleRun* RunsEnd() const = 0;
    // The run holding a sample, or RunsEnd() when it lies beyond every run.
    virtual const MTSampleRun* FindRun(int64_t sample) const = 0;
    virtual void LimitDuration(int64_t length) = 0;
    virtual bool IsIndexed() const = 0;
};

class MTPictureMedia : public virtual MTMedia {
public:
    virtual uint32_t GetFormatCode() const = 0;
    virtual void Prepare() = 0;
    virtual uint32_t GetDisplayWidth() const = 0;
    virtual uint32_t GetDisplayHeight() const = 0;
    virtual uint32_t GetStoredWidth() const = 0;
    virtual uint32_t GetStoredHeight() const = 0;
    virtual int32_t GetDisplayYOffset() const = 0;
    virtual uint32_t GetAspectRatio() const = 0;
    virtual uint32_t GetTransferCode() const = 0;
    virtual bool IsInterlaced() const = 0;
    virtual uint32_t GetComponentDepth() const = 0;
    virtual uint32_t GetFieldDominance() const = 0;
};

class MTSoundMedia : public virtual MTMedia {
public:
    virtual uint32_t GetFormatCode() const = 0;  // "MSouM_gUPP"
    virtual void Prepare() = 0;
    virtual uint32_t GetSampleRate() const = 0;
    virtual uint32_t GetChannelCount() const = 0;
    virtual uint32_t GetQuantizationBits() const = 0;
    virtual uint32_t GetBlockAlign() const = 0;
    virtual uint32_t GetCadenceLength() const = 0;
    virtual bool ConstantQuery0() const { return false; }
    virtual uint32_t ConstantQuery1() const { return 0; }
    virtual uint32_t ConstantQuery2() const { return 0; }
};

struct MTClip {
    int64_t start = 0;
    int64_t duration = 0;
    MTMedia* media = nullptr;  // not owned
    uint8_t sourcePackageID[32] = {};
    int32_t sourceTrackID = -1;
};

class MTTrack {
public:
    virtual ~MTTrack() = default;
    uint32_t GetKind() const { return kind_; }
    uint32_t GetEditRate() const { return editRate_; }
    const std::string& GetName() const { return name_; }
    std::vector<MTClip>& Clips() { return clips_; }
    const std::vector<MTClip>& Clips() const { return clips_; }
    bool HasMedia() const;
    MTMedia* GetMedia() const;
    // Fits the clips to [start, start + length) and answers the origin of the media at start.
    int64_t Cut(int64_t start, int64_t length);

protected:
    uint32_t kind_ = 0;
    uint32_t editRate_ = 0;
    std::string name_;
    std::vector<MTClip> clips_;
};

}  // namespace Timeline
