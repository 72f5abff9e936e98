// What the Tolvane and the raw clip engines share: the clip's track records with their frame map
// and sound element lists, the file's descriptors, and the sound path (sample ranges of one audio
// track copied into the track's rotating delivery slots on the caller's thread). Each engine
// creates the lock objects in its own order and adds its picture work; the sample providers reach
// both through this base.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/lornptr.h"
#include "frame_map_list.h"
#include "lorn/lorn_lock.h"
#include "sc_file_reader.h"
#include "sc_string.h"

// One audio edit unit.
struct SAMPLEINFO {
    uint64_t FirstSample = 0;  // of the unit, in the track
    uint64_t Offset = 0;       // of the unit's sound data
    uint64_t SampleCount = 0;
    uint64_t Size = 0;         // bytes of sound data
    uint64_t KeyOffset = 0;    // of the unit's sound element key
    std::atomic<bool> Keyed{false};  // the key there was found to be the track's
    std::unique_ptr<uint8_t[]> EncodedData;  // export only
    uint64_t EncodedSize = 0;
};

// One queued picture request; two are the same request when Track, Sample and Count are equal.
struct REQUEST_QUEUE_INFO {
    uint32_t Track = 0;
    uint64_t Sample = 0;
    uint64_t Count = 0;
    uint64_t Offset = 0;  // the frame's Offset
    uint32_t Size = 0;    // the frame's Size

    bool SameRequest(const REQUEST_QUEUE_INFO& other) const {
        return Track == other.Track && Sample == other.Sample && Count == other.Count;
    }
};

// Three decoded-audio slots of one audio track; an empty slot has Track, FirstSample and Count -1.
struct DECODED_AUDIO_BUFFER_SET {
    struct Slot {
        int32_t Track = -1;
        int64_t FirstSample = -1;
        int64_t Count = -1;
        std::unique_ptr<uint8_t[]> Buffer;
        uint64_t Capacity = 0;
        uint64_t DataSize = 0;
    };
    Slot Slots[3];
    uint32_t CurrentSlot = 0;
};

// The picture track's format (GetVideoFormat hands out its address).
struct TrackVideoFormat {
    uint64_t Compression = 0x7000;
    uint64_t EditRateDenominator = 0;
    uint64_t EditRateNumerator = 0;
    uint64_t SampleCount = 0;
    uint32_t StoredWidth = 0;
    uint32_t StoredHeight = 0;  // doubled unless the picture is stored as full frames
    uint32_t DisplayWidth = 0;
    uint32_t DisplayHeight = 0;
    uint32_t AspectRatioNumerator = 0;
    uint32_t AspectRatioDenominator = 0;
    int16_t Origin = 0;
    uint32_t FrameRateCode = 0;  // 1 24000/1001, 2 24, 3 25, 4 30000/1001, 5 30, 6 48000/1001, 7 48, 8 50, 9 60000/1001, 10 60
};

// An audio track's format (GetAudioFormat hands out its address).
struct TrackAudioFormat {
    uint64_t AudioFormatTag = 4096;
    uint32_t Channels = 0;
    uint32_t QuantizationBits = 0;
    uint64_t SamplingRate = 0;
    uint64_t BlockAlign = 0;
    uint32_t BitsPerBlock = 0;
    uint64_t AudioSampleCount = 0;
    uint64_t SamplesBeforeOrigin = 0;
    uint32_t NonAudio = 0;  // the channel status marks the track as not audio
};

struct TrackInfo {
    static constexpr uint16_t kPicture = 'V';
    static constexpr uint16_t kSound = 'A';

    uint32_t LinkedTrackID = 0xFFFFFFFFu;  // picture: the descriptor's linked track id
    uint32_t AudioTrackNumber = 0;         // audio: 1, 2, ... in file order; picture: 0
    uint16_t TrackType = kPicture;
    TrackVideoFormat VideoFormat;
    CScFrameMapList FrameMaps;  // picture: one record per frame
    TrackAudioFormat AudioFormat;
    std::vector<std::unique_ptr<SAMPLEINFO>> SampleMap;  // audio: one record per edit unit
    // The key of the track's element in edit unit 0: every unit's element begins with it.
    std::array<uint8_t, 16> ElementKey{};
    bool ElementKeyKnown = false;
};

// Holds a host lock for a scope; without a lock object there is nothing to hold.
class CScHeldLock {
public:
    explicit CScHeldLock(ILornLock* lock) : m_Lock(lock) {
        if (m_Lock != nullptr) m_Lock->Lock();
    }
    ~CScHeldLock() {
        if (m_Lock != nullptr) m_Lock->Unlock();
    }
    CScHeldLock(const CScHeldLock&) = delete;
    CScHeldLock& operator=(const CScHeldLock&) = delete;

private:
    ILornLock* m_Lock;
};

class CScClipEngineBase {
public:
    // Results of GetDecodedBuffer.
    static constexpr int32_t kNotReady = 0x0AEA0065;
    static constexpr int32_t kNoSuchFrame = static_cast<int32_t>(0x8AEA0098u);
    // GetAudioDecodedBuffer while another delivery runs.
    static constexpr int32_t kAudioBusy = 0x0AEA0066;
    // GetDecodedBuffer of a picture that was not delivered (FRAMEINFO::Failure says why).
    static constexpr int32_t kFrameNotDelivered = static_cast<int32_t>(0x80000008u);

    explicit CScClipEngineBase(CScString path) : m_FilePath(std::move(path)) {}
    CScClipEngineBase(const CScClipEngineBase&) = delete;
    CScClipEngineBase& operator=(const CScClipEngineBase&) = delete;
    // Closes the descriptors; the derived engine has stopped its threads by then.
    virtual ~CScClipEngineBase();

    // Reads the clip's layout: 0 parsed, 1 the file cannot be read as a stream, 6 not a supported
    // clip. Called once, before any request.
    virtual int32_t Parse() = 0;

    // The decoded picture of `sample`: 0, kNotReady until it is decoded, kNoSuchFrame for a
    // sample the picture track does not hold, kFrameNotDelivered for one that could not be read
    // or decoded. The buffer stays the engine's and valid until its ReleaseDecodeBuffer, cancels
    // included.
    int32_t GetDecodedBuffer(uint8_t** out, uint64_t* size, uint32_t track, uint64_t sample, uint64_t count);
    // Gives a hand-out back and drops one request's count; the last count frees the picture.
    void ReleaseDecodeBuffer(uint32_t track, uint64_t sample);
    // Why picture `sample` was not delivered, and the byte of its element; empty when it was.
    std::string FrameFailure(uint32_t track, uint64_t sample, uint64_t* byte) const;

    // The 16 bytes at `offset` of the file; false when they cannot be read.
    bool ReadKey(uint64_t offset, std::array<uint8_t, 16>* key);
    // Empty when the element whose key lies at `offset` begins with `track`'s element key (or that
    // key is not known); else what the file holds where that key should be, in words.
    std::string ElementKeyProblem(const TrackInfo& track, uint64_t offset);
    // The same against `expected`, the key of a `kind` ("picture", "sound") element.
    std::string KeyProblem(const std::array<uint8_t, 16>& expected, const char* kind, uint64_t offset);
    // Reads up to `count` bytes at `offset` of the file into `bytes`; answers how many it holds
    // there (fewer where it ends).
    size_t HeldAt(uint64_t offset, uint8_t* bytes, size_t count);
    // The file's size; 0 when it cannot be had.
    uint64_t FileSize();
    // The same for sound element `index` of `track`, read once: after a first good answer the
    // element is not read again. A failure is also recorded, naming the file, unit and byte.
    bool SoundElementKeyed(uint32_t track, size_t index);

    // Picture work as the sample providers drive it.
    virtual void CancelPrefetchRange(uint32_t track, uint64_t first, uint64_t count) = 0;
    virtual void CancelAllPrefetchRange() = 0;
    virtual void SetWorkingScaleFactor(float scale) = 0;

    uint32_t GetNumberOfTracks() const { return static_cast<uint32_t>(m_TrackList.size()); }
    // Null for an index not below the track count.
    TrackInfo* GetTrack(uint32_t index) const;
    uint16_t GetTrackType(uint32_t index) const;
    // 0 for index 0 and for an index not below the track count.
    uint32_t GetAudioChannelsOnTrack(uint32_t index) const;
    uint64_t GetNumberOfSamples(uint32_t index) const;
    bool IsValidSample(uint32_t index, uint64_t sample) const;
    // Null unless the track is of that kind.
    TrackVideoFormat* GetVideoFormat(uint32_t index) const;
    TrackAudioFormat* GetAudioFormat(uint32_t index) const;

    // The descriptors of the path, opened read-only under a shared advisory lock on first use;
    // -1 while the path cannot be opened (tried again on the next call).
    int GetFileHandle();
    int GetAudioFileHandle();

    // The value length of the KLV element at `bytes` (`available` bytes readable there): short
    // form below 0x80, 0x80 as 0, else 1 to 8 big-endian length bytes. Throws the int 6 when
    // the key and length do not fit in `available` or the length has more than 8 bytes.
    static uint64_t GetRealDataLength(const uint8_t* bytes, size_t available);
    // The same for the element at a file offset, reading only its key and length through the
    // picture descriptor, with the key and length's own size in *headerLength when asked; throws
    // the int 6 when they cannot be read.
    uint64_t GetAudioFrameSize(uint64_t offset, uint64_t* headerLength = nullptr);

    // Sound of audio track `track` (1, 2, ...), samples [first, first + count), into the track's
    // next delivery slot, read on the calling thread. Results: 0; kAudioBusy while another
    // delivery runs; 0x80000003 for a track that is not audio, a first sample past the track or
    // a count whose bytes do not fit in 64 bits; 0x80000008 when an element could not be read or
    // does not begin with its track's element key (its bytes are zeros); else what
    // `copy` answered. `copy`, when given, receives the delivered bytes before the delivery
    // ends, so no later delivery or clean-up can change the slot under it.
    using AudioCopy = std::function<int32_t(const uint8_t* bytes, uint64_t size)>;
    int32_t GetAudioDecodedBuffer(uint8_t** out, uint64_t* size, uint32_t track, uint64_t first, uint64_t count,
                                  const AudioCopy& copy = {});
    // Set `index` (audio track - 1); an index not below the set count is ignored. The caller
    // holds m_AudioBufferLock where the engine has one.
    void SetupAudioBuffers(uint32_t index, uint64_t length);
    void ClearupAudioBuffers(uint32_t index);
    // The same under m_AudioBufferLock, where the engine has one.
    void SetupAudioBuffer(uint32_t index, uint64_t length);
    void ClearupAudioBuffer(uint32_t index);
    // One empty slot set per audio track, in track order, under m_AudioBufferLock where the
    // engine has one.
    void CreateAudioBufferSets();
    // The element of audio track `track` holding `sample`, found from a guess by samples per
    // picture frame; -1 when none does.
    int64_t FindAudioElement(uint32_t track, uint64_t sample) const;
    // Made on the first delivery; none while elements are read directly.
    std::unique_ptr<CScFileReader> m_AudioReader;
    bool m_AudioReaderChosen = false;

    // Filled by the parse step, read-only afterwards.
    // Where the parse's refusals a user can act on go, as one line each; set before Parse (the
    // sample providers log them). Without a sink they are dropped.
    std::function<void(const std::string&)> m_RefusalSink;
    void Refuse(const std::string& message) const {
        if (m_RefusalSink) {
            m_RefusalSink(message);
            m_RefusalRecorded = true;
        }
    }
    // Where a delivery that is refused (an element whose key is not its track's) is said, as one
    // line naming the file, unit and byte; set before Parse. Without a sink it is dropped.
    std::function<void(const std::string&)> m_DeliverySink;
    // A refusal naming the file went to the sink: its users need not say it again.
    mutable bool m_RefusalRecorded = false;
    // The file's path in UTF-8, for messages.
    std::string PathText() const;
    CScString m_FilePath;
    std::vector<std::unique_ptr<TrackInfo>> m_TrackList;  // picture track first, then audio in file order
    std::vector<std::unique_ptr<DECODED_AUDIO_BUFFER_SET>> m_AudioBuffers;  // audio track t uses t - 1
    uint64_t m_EssenceHeaderLength = 0;  // key and length before an essence value
    int32_t m_FrameLayout = 0;           // 1 full frames, 2 otherwise; 0 before parsing
    int32_t m_BitRate = 0;
    // What the parse step found wrong with the file, in words for a record: why it refused the
    // file, or, after a parse that succeeded, why fewer edit units are served than the header
    // announces; empty when nothing was found, or no words for it.
    std::string m_ParseProblem;
    // After a parse that succeeded with every unit the header announces: what the listing must
    // say of a header announcing fewer units than the index places (which count is taken).
    std::string m_ParseNote;
    // Where the header metadata the parse read begins (after its partition pack), for words about
    // it; 0 before parsing.
    uint64_t m_HeaderMetadataAt = 0;

    // The sound path's lock objects, created by the derived engine. m_AudioBufferLock, where the
    // engine makes one, serialises the slot sets' set-up, clean-up and filling.
    LornPtr<ILornLock> m_AudioBufferLock;
    LornPtr<ILornLock> m_AudioReadLock;
    LornPtr<ILornTryLock> m_AudioTryLock;
    // The picture delivery's lock objects, also created by the derived engine: one delivery at a
    // time, and a frame record's decoded buffer, done flag and counts.
    LornPtr<ILornLock> m_DeliveryLock;
    LornPtr<ILornLock> m_FrameLock;

protected:
    // The frame record of `sample` on `track` when that is the picture track; else null.
    FRAMEINFO* RequestFrame(uint32_t track, uint64_t sample) const;
    // Reads the frame's element into a new read buffer (kept when it has one); false when the
    // read fell short.
    bool ReadFrame(FRAMEINFO& frame);

private:
    int OpenShared(int* descriptor);

    std::mutex m_FileLock;  // the lazy opens
    int m_hFile = -1;
    int m_hAudioFile = -1;
};
