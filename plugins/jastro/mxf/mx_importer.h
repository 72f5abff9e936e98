// Reads one MXF file into tracks, timecode, start, duration and one sample run per media and
// edit unit. The importer never writes.
#pragma once

#include <string>

#include "mxf/mm_media.h"

namespace MXF {

struct MXTimecodeComponent {
    int64_t duration = 0;
    int64_t startTimecode = 0;
};

struct MXTimecodeTrack {
    std::string name;
    uint32_t editRate = 0;
    uint16_t roundedTimecodeBase = 0;
    uint8_t dropFrame = 0;
    std::vector<MXTimecodeComponent> components;
};

// The essence of one partition.
struct MXEssenceRange {
    uint64_t bodyOffset = 0;
    uint64_t filePosition = 0;
    int64_t length = 0;
};

// One track of the imported clip with the media it plays.
struct ClipTrack {
    Timeline::MTTrack* track = nullptr;
    Timeline::MTMedia* media = nullptr;
};

class MXImporter {
public:
    explicit MXImporter(const std::string& utf8Path);
    ~MXImporter();
    MXImporter(const MXImporter&) = delete;
    MXImporter& operator=(const MXImporter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // 0, or 0x80000008 with the failure written to the standard error stream. Never throws.
    uint32_t Import();

    // Results.
    std::vector<std::unique_ptr<MMTrack>> Tracks;
    uint32_t PictureTrackCount = 0;
    std::vector<std::unique_ptr<MXTimecodeTrack>> TimecodeTracks;
    std::vector<std::unique_ptr<MMMedia>> Media;
    std::vector<ClipTrack> ClipTracks;
    uint8_t MaterialPackageUID[32] = {};
    std::string ClipName;
    uint32_t Wrapping = 0;
    bool OP1aStream = false;
    bool SingleCBRIndex = false;
    std::vector<MXEssenceRange> EssenceRanges;
    int64_t Start = 0, Duration = 0, IndexedDuration = 0;
    uint32_t EditRate = 0, IndexEditRate = 0;
    MXGroup IndexSegments;
    int64_t ComputedEditUnits = 0;
    uint32_t BodySID = 0;

    const MXPartitionHeader* HeaderPartition() const { return headerPartition_.get(); }
    uint64_t HeaderPartitionSize() const { return headerPartitionSize_; }
    uint64_t FileSize() const { return fileSize_; }

    // Steps, in the order Import runs them.
    uint64_t ReadPartitionHeader(uint64_t offset, std::unique_ptr<MXPartitionHeader>& partition);
    void ReadMaterialPackage();
    void GetStartAndDuration();
    void GetIndexAndEssence();
    void AnalyseEssence();
    void BuildIndexTable();
    void BuildFrameWrappedIndex();
    void FindVideoTrack();
    void CheckEssence();
    void CollectClipTracks();

    void ReadData(uint8_t* buffer, uint64_t length, uint64_t offset) const;  // "AF_rD"

private:
    struct RipEntry {
        uint32_t bodySID;
        uint64_t offset;
    };
    void Run();
    uint64_t GetPartitionHeaderSize(uint64_t offset, std::vector<uint8_t>& head);
    std::unique_ptr<MXTimecodeTrack> MakeTimecodeTrack(const MXTrack& track, const char* emptyName);
    std::unique_ptr<MMMedia> MakeMedia(const MXTrack& track, uint32_t bodySID, const MXKLV* descriptor);
    void LinkMedia(MMMedia& media, const MXKey& package);
    bool ReadRandomIndexPack(std::vector<RipEntry>* entries, uint64_t* start);
    uint64_t UnknownRangeEnd(uint64_t rangeStart);
    uint64_t GetSampleBlock(uint64_t position);  // "I_gSB"
    const MXKLV* FirstSegmentAt(int64_t position) const;
    void TrimTimecodeTracks();

    std::string path_;
    int fd_ = -1;
    MXPrimerPack primer_;
    std::unique_ptr<MXPartitionHeader> headerPartition_;
    uint64_t fileSize_ = 0;
    uint64_t headerPartitionSize_ = 0;
};

}  // namespace MXF
