// Reader of one-file OP1b clips: video, ANC data and every sound channel of a clip in one file,
// cut into blocks of a fixed number of frames, with the clip XML and the thumbnail in the kit's
// private static and event frameworks of the 131,072-byte header region.
//
// The reader never walks the essence: it keeps the header region, finds the partitions through
// the random index pack at the end of the file and computes every position from the index
// segment of the frame's block. For block k of a clip with A sound channels, the random index
// entries (4 + 2A) k + 1 ... hold: the video essence partition (frames as KLVs with a 4-byte BER
// length), the video index partition, the ANC partition, the ANC index partition, then per
// channel the sound partition (one element with an 8-byte BER length) and the partition after
// it.
//
// Every position and count read from the file is checked against the file size and a cap
// before it is used; a file that does not hold what a query needs answers an error.
#pragma once

#include <cstdint>
#include <memory>

#include "mostel/mutex.h"
#include "pirrow/frame_types.h"
#include "vardo/mxf_types.h"
#include "yorrin/timecode.h"

class IStreamFileIO;
class CRandomIndex;
class CIndexCommon;
class CVarnelFrameworkStatic;
class CVarnelFrameworkEvent;

// One video frame: where its essence bytes are (behind key and length) and its index entry.
struct VIDEOFRAMEINFOTag {
    uint64_t offset;
    uint64_t size;
    int8_t temporalOffset;
    int8_t keyFrameOffset;
    uint8_t flags;
};

// One channel's sound element of the block holding a frame.
struct AUDIODATAINFOTag {
    uint64_t offset;       // first sample byte of the block's element
    uint64_t size;         // sample bytes of the block and channel
    uint64_t frameOffset;  // where the frame's first sample starts inside those bytes
};

// One frame's ANC element.
struct ANCDATAINFOTag {
    uint64_t offset;  // behind key and length
    uint64_t size;    // the element's value length
    uint8_t hasData;  // 1 when the length exceeds 8
};

class CReadMXFOp1b {
public:
    // Caps on sizes taken from a file.
    static constexpr unsigned int kMaxHeaderSize = 16u * 1024 * 1024;
    static constexpr unsigned int kMaxIndexByteCount = 1024 * 1024;

    CReadMXFOp1b();
    virtual ~CReadMXFOp1b();

    CReadMXFOp1b(const CReadMXFOp1b&) = delete;
    CReadMXFOp1b& operator=(const CReadMXFOp1b&) = delete;

    // Under the lock: opens `path` read-only on `io`, takes the header region, the header values,
    // both private frameworks, the random index pack and block 0's video index. 0;
    // 0xFFF8FFFE null argument; 0xFFF8FFFB the file cannot be opened or read (also while a file
    // is open: the open one stays as it is); 0xFFF8FFFD no object; 0xFFF8FFFF format (not OP1b,
    // header values, frameworks, random index pack, index); 0xFFF8FFF9 duration 0. Every failure
    // closes the file and writes one error record naming Open.
    long Open(const char* path, IStreamFileIO* io);
    // Under the lock: closes the file; 0. What was read stays until the next Open.
    long Close();
    // Every value 0; frees the header region, random index, index segment and frameworks.
    void ResetParam();
    bool IsOpen() const { return mx_io != nullptr; }

    unsigned int GetDuration() const { return mx_duration; }
    unsigned int GetOrigin() const { return mx_origin; }
    unsigned int GetPartitionFrame() const { return mx_framesPerBlock; }
    unsigned int GetVideoStandard() const { return mx_videoStandard; }
    unsigned int GetCompressionType() const { return mx_compressionType; }
    unsigned char GetAudioCh() const { return mx_audioChannels; }
    unsigned int GetSamplingRate() const { return mx_samplingRate; }
    unsigned char GetBytesPerSample() const { return mx_bytesPerSample; }
    unsigned int GetXMLOffset() const { return mx_xmlOffset; }
    unsigned long long GetAudioDataSize() const { return mx_bytesPerSample * mx_audioSamples; }
    unsigned int GetContainerDuration() const { return mx_containerDuration; }

    // The open file's header region size from its first 80 bytes (partition pack and
    // HeaderByteCount, rounded up to 4); 0 when no file is open, the bytes cannot be read or the
    // size exceeds the file or kMaxHeaderSize.
    unsigned int GetHeaderSize();
    // Copies the held header region; 1, or 0 for a null out or without a header region.
    int GetHeaderData(unsigned char* out) const;
    unsigned int GetHeldHeaderSize() const { return mx_headerSize; }

    // Position and size of a frame's essence and its index entry fields. 0xFFF8FFF9 frame not
    // below the container duration or index entry missing; 0xFFF8FFFF the block's index cannot
    // be read or its positions are inconsistent.
    long GetVideoInfo(unsigned int frame, VIDEOFRAMEINFOTag& out);
    // As GetVideoInfo, with the size taken from the element's BER length in the file;
    // 0xFFF8FFFB when it cannot be read.
    long GetVideoInfoFiller(unsigned int frame, VIDEOFRAMEINFOTag& out);
    long GetVideoIndexEntry(unsigned int frame, MXFINDEXENTRYTag& out);
    // frame + its temporal offset; -1 when GetVideoInfo fails.
    long GetCodingPosition(unsigned int frame);
    // 0xFFF8FFFF no sound channels or positions missing; 0xFFF8FFFE frame not below the duration
    // or channel out of range.
    long GetAudioInfo(unsigned int frame, unsigned char channel, AUDIODATAINFOTag& out);
    // 0xFFF8FFFF frame not below the duration, no file, or the ANC partitions cannot be read.
    long GetANCInfo(unsigned int frame, ANCDATAINFOTag& out);

    // The 512 bytes of the frame's user data: at the frame's offset + 2112 when its index flags
    // are 0x40 or 0xC4, else + 64. 0xFFF8FFFE no file or null out; 0xFFF8FFFB short read; the
    // frame lookup's error.
    long GetSEIType1(unsigned int frame, unsigned char* out);
    // The frame's timecode / user bits of the given kind from its user data; set only on
    // success. 0xFFF8FFFE no file; 0xFFF8FFF9 pack absent; the SEI parser's other codes.
    long GetTimecode(unsigned int frame, CTimecode& out, eSEIDataType kind);
    long GetUsersBit(unsigned int frame, CUsersBit& out, eSEIDataType kind);
    // The start timecode of the clip (rounded base and drop flag of the timecode component).
    CTimecode GetStartTimecode() const;
    // The material package's PackageUID; 1, or 0 without a header region.
    int GetMaterialUID(MXFUMIDTag& out) const;

    unsigned short GetXMLDataSize() const;
    long GetXMLData(unsigned char* out) const;  // 0xFFF8FFFE null out, 0xFFF8FFFC no framework
    unsigned short GetThumbnailDataSize() const;
    unsigned short GetThumbnailWidth() const;
    unsigned short GetThumbnailHeight() const;
    unsigned char GetThumbnailType() const;  // 255 without the framework
    long GetThumbnailData(unsigned char* out) const;

    // True when the header holds item 0x8001 in a DMS-1 clip or scene framework set.
    bool IsValidDMS() const;
    // Bytes of the BER length of the first video (0), ANC (1) or sound (2) element; 0 when the
    // element there has another key, or for another kind.
    unsigned int GetBERLength(unsigned int kind);
    // Notice records: a title line and the 16 bytes in two lines of eight.
    void DebugDump(const unsigned char* bytes) const;

private:
    bool ReadAt(long long position, unsigned char* out, unsigned long size);
    long long PartitionOffset(unsigned long long entry) const;
    long GetHeaderParam();
    long GetMetadata();
    unsigned int GetFrameworkOffset(const MXFKEYTag& key) const;
    long GetRandomIndex();
    long LoadVideoIndex(unsigned int block);
    long ReadIndexSegment(long long partitionOffset, CIndexCommon& segment);
    long LocateElement(unsigned int frame, long long& element, MXFINDEXENTRYTag& entry);
    unsigned int GetLastBlockSize();
    unsigned int GetANCDataSize();
    unsigned long long BlockBase(unsigned int block) const;
    void CloseFile();

    unsigned int mx_duration = 0;
    unsigned int mx_origin = 0;
    unsigned int mx_videoStandard = 0;
    unsigned int mx_compressionType = 0;
    unsigned char mx_audioChannels = 0;
    unsigned long long mx_audioSamples = 0;
    unsigned int mx_samplingRate = 0;
    unsigned char mx_bytesPerSample = 0;
    unsigned int mx_framesPerBlock = 0;
    long long mx_startTimecode = 0;
    unsigned short mx_roundedTimecodeBase = 0;
    unsigned char mx_dropFrame = 0;
    unsigned int mx_containerDuration = 0;
    unsigned int mx_headerSize = 0;
    unsigned int mx_packLength = 0;
    unsigned char* mx_header = nullptr;
    std::unique_ptr<CRandomIndex> mx_randomIndex;
    std::unique_ptr<CIndexCommon> mx_videoIndex;
    int mx_currentBlock = -1;
    unsigned long long mx_essenceStart = 0;
    unsigned int mx_ancElementSize = 0;
    unsigned int mx_xmlOffset = 0;
    unsigned int mx_lastBlockAudioSize = 0;
    long long mx_fileSize = 0;
    IStreamFileIO* mx_io = nullptr;
    Mutex mx_mutex;
    std::unique_ptr<CVarnelFrameworkStatic> mx_static;
    std::unique_ptr<CVarnelFrameworkEvent> mx_event;
};
