// The media model built from MXF header objects: material tracks and the media of source tracks.
#pragma once

#include "mxf/mx_klv.h"
#include "timeline/mt_media.h"

namespace MXF {

class MMTrack : public Timeline::MTTrack {
public:
    explicit MMTrack(const MXTrack& track);  // "M_MT_Cst"
    bool IsValid() const { return kind_ != 0 && !clips_.empty(); }
    // A picture or sound track whose edit rate has a zero term, or one the model cannot hold: its
    // rate as stored ("0/0"); such a track has no clips. Empty for a usable rate.
    const std::string& UnusableRate() const { return unusableRate_; }

private:
    std::string unusableRate_;
};

// Why a rate with these terms is no edit rate to count units by, or empty: a zero term, or one
// the packed model cannot hold.
std::string EditRateProblem(const MXRatio& rate);
// "30000/1001".
std::string RateText(const MXRatio& rate);

class MMMedia : public virtual Timeline::MTMedia {
public:
    uint32_t GetKind() const override { return kind_; }
    Timeline::MTTrack* GetTrack() const override { return track_; }
    int64_t GetDuration() const override { return duration_; }
    int64_t GetOrigin() const override { return origin_; }
    int64_t GetStartPosition() const override { return startPosition_; }
    uint32_t GetEssenceKind() const override { return essenceKind_; }
    uint32_t GetCoding() const override { return coding_; }
    uint32_t GetRunCount() const override { return uint32_t(runs_.size()); }
    void ReserveRuns(uint64_t count) override { runs_.reserve(count); }
    void AddRun(int64_t position, uint32_t bytes, uint32_t samples) override;
    const Timeline::MTSampleRun& LastRun() const override;
    const Timeline::MTSampleRun* RunsBegin() const override { return runs_.data(); }
    const Timeline::MTSampleRun* RunsEnd() const override { return runs_.data() + runs_.size(); }
    const Timeline::MTSampleRun* FindRun(int64_t sample) const override;
    void LimitDuration(int64_t length) override;
    bool IsIndexed() const override { return duration_ > 0 && !runs_.empty() && coding_ != 13; }
    void SetTrack(Timeline::MTTrack* track) { track_ = track; }

    uint32_t Wrapping() const { return wrapping_; }
    int32_t TrackID() const { return trackID_; }
    int32_t TrackNumber() const { return trackNumber_; }
    uint32_t BodySID() const { return bodySID_; }
    bool IsUsable() const { return trackID_ != -1 && trackNumber_ != -1; }
    uint32_t SourceEditRate() const { return sourceEditRate_; }
    // A picture element longer than an edit unit: the container holds the essence
    // clip-wrapped, whatever its label says.
    void SetClipWrapped() { wrapping_ = 2; }

    // Element layout within an edit unit, found in the first edit unit.
    int32_t deltaEntryIndex = -1;
    uint32_t elementOffset = 0;
    uint32_t klLength = 0;
    uint64_t elementLength = 0;

protected:
    MMMedia(const MXTrack& source, uint32_t kind, uint32_t bodySID);
    uint32_t kind_;
    Timeline::MTTrack* track_ = nullptr;
    int64_t duration_ = 0, origin_ = 0, startPosition_ = 0;
    uint32_t essenceKind_ = 0, coding_ = 13;
    std::vector<Timeline::MTSampleRun> runs_;
    int64_t totalSamples_ = 0;
    int64_t constantSamples_ = 0;
    uint32_t wrapping_ = 0;
    int32_t trackID_ = -1, trackNumber_ = -1;
    uint32_t bodySID_ = 0;
    uint32_t sourceEditRate_ = 0;
};

class MMPictureMedia : public MMMedia, public Timeline::MTPictureMedia {
public:
    // A null descriptor fails, so a track without one drops its media.
    MMPictureMedia(const MXTrack& source, const MXKLV* descriptor, uint32_t bodySID);  // "MM_PM_const"
    void LimitDuration(int64_t length) override;
    uint32_t GetFormatCode() const override { return 1; }
    void Prepare() override {}
    uint32_t GetDisplayWidth() const override { return displayWidth_; }
    uint32_t GetDisplayHeight() const override { return displayHeight_; }
    uint32_t GetStoredWidth() const override { return storedWidth_; }
    uint32_t GetStoredHeight() const override { return storedHeight_; }
    int32_t GetDisplayYOffset() const override { return displayYOffset_; }
    uint32_t GetAspectRatio() const override { return aspectRatio_; }
    uint32_t GetTransferCode() const override { return transferCode_; }
    bool IsInterlaced() const override { return interlaced_; }
    uint32_t GetComponentDepth() const override { return componentDepth_; }
    uint32_t GetFieldDominance() const override { return fieldDominance_; }
    uint32_t FixedFrameSize() const { return fixedFrameSize_; }
    // The descriptor's PictureEssenceCoding as dotted bytes, empty when it has none.
    const std::string& CodingLabel() const { return codingLabel_; }
    // The descriptor's EssenceContainer as dotted bytes, and the kind of pictures it maps, in
    // words ("D-10", "MPEG video elementary stream", "VC-3", "another kind").
    const std::string& ContainerLabel() const { return containerLabel_; }
    const std::string& ContainerKind() const { return containerKind_; }

private:
    uint32_t storedWidth_ = 0, storedHeight_ = 0, displayWidth_ = 0, displayHeight_ = 0;
    int32_t displayYOffset_ = 0;
    uint32_t componentDepth_ = 0, aspectRatio_ = 0, transferCode_ = 1, fieldDominance_ = 1;
    bool interlaced_ = false;
    uint32_t fixedFrameSize_ = 0;
    std::string codingLabel_;
    std::string containerLabel_, containerKind_;
};

class MMSoundMedia : public MMMedia, public Timeline::MTSoundMedia {
public:
    MMSoundMedia(const MXTrack& source, const MXKLV* descriptor, uint32_t bodySID);  // "MM_SM_const"
    uint32_t GetFormatCode() const override;
    void Prepare() override {}
    uint32_t GetSampleRate() const override { return sampleRate_; }
    uint32_t GetChannelCount() const override { return channels_; }
    uint32_t GetQuantizationBits() const override { return bits_; }
    uint32_t GetBlockAlign() const override { return blockAlign_; }
    uint32_t GetCadenceLength() const override { return cadence_; }
    // The descriptor's EssenceContainer as dotted bytes.
    const std::string& ContainerLabel() const { return containerLabel_; }

private:
    uint32_t sampleRate_ = 0, channels_ = 0, bits_ = 0, blockAlign_ = 0, cadence_ = 0;
    std::string containerLabel_;
};

// A label as dotted lower-case bytes ("06.0e.2b.34...."), as messages name it.
std::string DottedLabel(const MXKey16& label);
// The kind of pictures a picture essence container maps, in words ("D-10", "VC-3", "another kind").
std::string PictureContainerKind(const MXKey16& container);

}  // namespace MXF
