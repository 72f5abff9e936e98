// Reads one MXF file into tracks, timecode, start, duration and one sample run per media and
// edit unit. The importer never writes.
#pragma once

#include <string>

#include "mxf/mm_media.h"

class IAAFDictionary;
class IAAFFile;
class IAAFMob;
class IAAFMultipleDescriptor;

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

// What one AAF clip build counts and carries from slot to slot.
struct ClipBuildState {
    uint32_t timecodeCount = 0, soundCount = 0, pictureCount = 0;
    int64_t startTimecode = 0;  // the file's, set by its first timecode entry
};

// One entry that becomes a mob slot: a media track (with the media it plays) or a timecode track.
struct ClipTrack {
    Timeline::MTTrack* track = nullptr;
    Timeline::MTMedia* media = nullptr;
    const MXTimecodeTrack* timecodeTrack = nullptr;
    // Timecode: the sum of its components' durations; picture: the media's duration from the
    // clip's start; sound: that duration in audio samples.
    int64_t length = 0;
    uint32_t editRateNumerator = 0, editRateDenominator = 0;
    // Where the clip starts in its media (a trimmed clip's StartPosition): the media's run and
    // sample that the track's sample 0 is.
    int64_t firstUnit = 0;
    int64_t firstSample = 0;

    // `firstUnit`: the clip's start in the media's edit units.
    static ClipTrack ForMedia(Timeline::MTTrack* track, Timeline::MTMedia* media, int64_t firstUnit = 0);
    static ClipTrack ForTimecode(const MXTimecodeTrack& timecode);

    // The AAF side, built with the bundle (not part of the reader library). Each answers 0 or a
    // negative result; the descriptor builders throw it.
    int32_t AddToMobs(ClipBuildState& state, uint32_t rateNumerator, uint32_t rateDenominator, int64_t clipLength,
                      IAAFDictionary* dictionary, IAAFMob* masterMob, IAAFMob* fileSourceMob,
                      IAAFMob* importSourceMob, IAAFMultipleDescriptor* multiple) const;
    void BuildPictureDescriptor(IAAFDictionary* dictionary, IAAFMultipleDescriptor* multiple,
                                int64_t clipLength) const;
    void BuildSoundDescriptor(IAAFDictionary* dictionary, IAAFMultipleDescriptor* multiple) const;
};

// Audio samples in `duration` edit units of `trackRate` at the packed sample rate; 0 when a rate
// has a zero term.
int64_t SoundSamples(uint32_t sampleRate, int64_t duration, uint32_t trackRate);

class MXImporter {
public:
    explicit MXImporter(const std::string& utf8Path);
    ~MXImporter();
    MXImporter(const MXImporter&) = delete;
    MXImporter& operator=(const MXImporter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int OpenError() const { return openError_; }  // errno of the failed open
    // 0, or 0x80000008 with the failure written to the standard error stream. Never throws.
    uint32_t Import();
    // A failed import leaves partial results behind; nothing may be built from them.
    bool ImportFailed() const { return importFailed_; }
    // Why the import failed, in one line naming the file; empty while it has not failed.
    const std::string& FailureText() const { return failureText_; }
    const std::string& Path() const { return path_; }
    // A new transient AAF file describing the clip (imported first when needed); *out holds its
    // one reference on success. Built with the bundle.
    int32_t BuildAAFFile(IAAFFile** out);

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
    // What a successful import left out of the file, each naming the file and the cause: tracks
    // dropped, edit units the header announces that the file does not hold whole.
    std::vector<std::string> Warnings;

    const MXPartitionHeader* HeaderPartition() const { return headerPartition_.get(); }
    uint64_t HeaderPartitionSize() const { return headerPartitionSize_; }
    uint64_t FileSize() const { return fileSize_; }

    // Steps, in the order Import runs them.
    uint64_t ReadPartitionHeader(uint64_t offset, std::unique_ptr<MXPartitionHeader>& partition);
    void ReadMaterialPackage();
    // Refuses a file whose pictures are all of a kind the reader does not read, naming the kind
    // ("I_cPK"): its other steps would blame its wrapping or index instead.
    void CheckPictureKinds() const;
    void GetStartAndDuration();
    void GetIndexAndEssence();
    void AnalyseEssence();
    void BuildIndexTable();
    void BuildFrameWrappedIndex();
    void FindVideoTrack();
    void CheckEssence();
    void CollectClipTracks();

    void ReadData(uint8_t* buffer, uint64_t length, uint64_t offset) const;  // "AF_rD"

    // Whether the element a run of `media` starts at `position` is given by begins with that
    // media's element key; when not, *cause says where the key should be and what the file holds
    // there. One 16-byte read: delivery asks it of each unit it hands out.
    bool ElementKeyed(const MMMedia& media, uint64_t position, std::string* cause) const;
    // The element of `media` in edit unit `unit` (its key at `keyAt`, `length` bytes after its key
    // and length) must end where the next item's key begins; throws naming the unit, byte and what
    // the file holds there when not. One that reaches past the end of the file is a cut copy's,
    // unless the file holds its edit unit (ending at `unitEnd`, 0 when not known) whole.
    void CheckElementEnd(const MMMedia& media, int64_t unit, uint64_t keyAt, uint64_t klLength, uint64_t length,
                         uint64_t unitEnd) const;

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
    // The BER length of the KLV item at `position`, and its coded size.
    uint64_t GetSampleBlock(uint64_t position, uint32_t* codedSize);  // "I_gSB"
    const MXKLV* FirstSegmentAt(int64_t position) const;
    // The longest of the file package's tracks that the material package plays, at `EditRate`.
    int64_t FilePackageUnits() const;
    void TrimTimecodeTracks();
    // The edit unit of the media, at the index's rate, where the track's clip of it starts.
    int64_t ClipStart(const Timeline::MTTrack& track, const Timeline::MTMedia* media) const;
    // The first edit unit left out of the index: where it lies and why.
    void NoteShortfall(int64_t unit, uint64_t byte, std::string cause);
    // Whether edit unit k of the indexed media lies whole in the file as its index places it: each
    // element's key, a picture's coding prefix, and no zeros where the unit's last element ends;
    // the cause when not.
    bool UnitIsIntact(uint32_t k, uint64_t* byte, std::string* cause) const;
    std::string MissingVideoCause() const;
    // Where, from `from` bytes into the essence at `essence`, the next edit unit begins (its first
    // key `first` again, past elements and fill only); 0 when it does not.
    uint64_t NextUnitAt(uint64_t essence, uint64_t from, const MXKey16& first) const;

    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
    MXPrimerPack primer_;
    std::unique_ptr<MXPartitionHeader> headerPartition_;
    uint64_t fileSize_ = 0;
    uint64_t headerPartitionSize_ = 0;
    bool importFailed_ = false;
    std::string failureText_;
    struct Shortfall {
        int64_t unit = -1;
        uint64_t byte = 0;
        std::string cause;
    } shortfall_;
    // Edit unit 0's size as the essence has it, where the index's edit unit byte count differs.
    uint64_t unitBytes_ = 0;
    // An index segment without a duration covers the header's; the essence's whole units by the
    // index's unit size then say what the index places.
    bool indexCountOpen_ = false;
    int64_t essenceUnits_ = 0;
    // The first index segment's delta entries did not each place an item: elements were found by
    // their lengths.
    bool deltasSetAside_ = false;
    // What was being read, and where, when a step failed: a cause that names no byte is told it.
    void Reading(const char* what, uint64_t byte) {
        readingWhat_ = what;
        readingAt_ = byte;
    }
    const char* readingWhat_ = "";
    uint64_t firstUnitAt_ = UINT64_MAX;  // where edit unit 0 begins
    uint64_t indexUnitBytes_ = 0;        // the first index segment's edit unit byte count
    uint64_t readingAt_ = UINT64_MAX;
    // Media left out of the file's tracks, with why.
    std::vector<std::string> dropped_;
};

}  // namespace MXF
