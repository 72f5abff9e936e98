// The reader of a one-file (OP1b) clip's pictures: host requests become batches (runs of
// compressed access units) that a reader thread reads from the file and a decoder thread decodes
// into a cache of decoded frames, from which the host's buffers are filled.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "kivo_file.h"
#include "kivo_threads.h"
#include "lorn/lorn_factory.h"
#include "vardo/readop1b.h"

namespace Vesk::Impl {

class KivoOp1BParser;
class KivoSampleDecoder;
class KivoSampleReader;

// A decoded frame in the cache (and the key of a request).
class SampleRange {
public:
    // Takes one reference to `buffer`, released when the entry is deleted.
    SampleRange(uint32_t track, uint64_t first, uint64_t count, IAVBuffer* buffer, const timeval& time);
    ~SampleRange();
    SampleRange(const SampleRange&) = delete;
    SampleRange& operator=(const SampleRange&) = delete;

    // Writes each non-null out; the buffer without a new reference.
    void GetSampleRange(uint32_t* track, uint64_t* first, uint64_t* count, IAVBuffer** buffer) const;

    uint32_t m_Track;
    uint64_t m_First;
    uint64_t m_Count;
    IAVBuffer* m_Buffer;
    timeval m_Time;  // of decoding, or of the last request that found it
};

inline constexpr uint32_t kMaxRunUnits = 64;
inline constexpr uint64_t kBatchDataBytes = 0x7800000;  // 120 MiB
inline constexpr size_t kCacheFrames = 60;

// One batch: a run of access units of track 0 read for one request. The data buffer belongs to
// the queue the record stands in (request records have none).
struct CompSamples_s {
    uint32_t track = 0;
    uint64_t requested = 0;  // the sample the host asked for
    uint64_t first = 0;      // first sample (file index) of the run
    uint64_t end = 0;        // one past its last picture
    uint64_t units = 0;      // access units read from `first` on (pictures past `end` may need them)
    int32_t skip = 0;        // pictures the decoder drops before the requested one
    int32_t endOfStream = 0; // the run reaches the clip's last frame
    uint64_t total = 0;      // bytes read
    uint8_t* data = nullptr; // 16-byte aligned, room for the run (at most kBatchDataBytes)
    uint64_t positions[kMaxRunUnits] = {};
    uint64_t sizes[kMaxRunUnits] = {};
    // The unit each picture of the run is stored as, by the index's temporal offsets.
    int64_t stored[kMaxRunUnits] = {};
};

// The pictures from the run's first on, in display order, whose units all stand among its first
// `units`: a stream ended after those units gives these pictures, each in its place.
uint64_t PicturesWithin(const CompSamples_s& batch, uint64_t units);

// A picture's essence element: its key and 4-byte BER length stand before the bytes the index gives.
inline constexpr uint64_t kPictureLead = 20;
extern const uint8_t kPictureKey[16];
// Why the 16 bytes at `head`, read at byte `at`, are not a picture element's key (what the file
// holds there); empty when they are.
std::string NotAPictureElement(const uint8_t* head, uint64_t at);

uint8_t* AllocateBatchData(uint64_t bytes);
void FreeBatchData(uint8_t* data);

// The threads: each starts on construction and runs its loop until StopThread.
class ReaderThread {
public:
    explicit ReaderThread(KivoSampleReader* reader);
    void operator()();
    void StopThread();

private:
    KivoSampleReader* m_Reader;
    std::unique_ptr<InterruptibleThread> m_Thread;
};

class DecoderThread {
public:
    explicit DecoderThread(KivoSampleReader* reader);
    void operator()();
    void StopThread();

private:
    KivoSampleReader* m_Reader;
    std::unique_ptr<InterruptibleThread> m_Thread;
};

class KivoSampleReader {
public:
    KivoSampleReader();
    ~KivoSampleReader();
    KivoSampleReader(const KivoSampleReader&) = delete;
    KivoSampleReader& operator=(const KivoSampleReader&) = delete;

    // Binds Vardo, opens the reader's own file on `file`'s path, sets up the decoder (reading its
    // first access unit through `file`) and starts both threads; a second call keeps what exists.
    // Failures are thrown.
    void Setup(ILornComponentFactory* factory, ISampleMapping* mapping, KivoFile* file, uint32_t partitionPackLength,
               KivoOp1BParser* parser, uint64_t flags);
    // Queues a batch for `first` unless it is cached or being worked on; 1.
    int32_t RequestSample(uint32_t track, uint64_t first, uint64_t count, float rate);
    // Copies a cached frame into the host's buffer; false when the range is not cached. A frame
    // whose last request failed (its record names the cause) throws 0x80000008.
    bool ProvideSample(IAVBuffer* buffer);
    bool IsWorkInProgress(uint32_t track, uint64_t sample, bool includeRequests, bool includeDecoding);
    // The first cache entry of track 0 with this first sample and at least `count` samples;
    // neither removes it. The pointer is only good while the entry stays (under the cache lock).
    SampleRange* FindRange(uint32_t track, uint64_t first, uint64_t count);
    SampleRange* PopRange(uint32_t track, uint64_t first, uint64_t count);
    void TrimCache();
    void Read();
    void Cleanup();

    // For the decoder and the threads.
    uint64_t Flags() const { return m_Flags.load(); }
    uint64_t PreviousFlags() const { return m_PreviousFlags.load(); }
    ILornComponentFactory* Factory() const { return m_Factory.get(); }
    uint64_t FrameSize() const { return m_FrameSize; }
    // Null until Setup has opened the decoder.
    const KivoSampleDecoder* Decoder() const { return m_Decoder.get(); }
    // One turn of each thread's loop: wait for work, then read or decode one batch.
    void ReaderLoopStep(const ReaderThread* thread);
    void DecoderLoopStep(const DecoderThread* thread);
    void WakeReader();
    void WakeDecoder();
    std::mutex& ReaderWakeMutex() { return m_ReaderWakeMutex; }
    std::condition_variable& ReaderWake() { return m_ReaderWake; }
    std::mutex& DecoderWakeMutex() { return m_DecoderWakeMutex; }
    std::condition_variable& DecoderWake() { return m_DecoderWake; }
    bool ReadQueueEmpty();
    // The cached frame's time becomes `time`; false when there is none.
    bool Touch(uint32_t track, uint64_t first, uint64_t count, const timeval& time);
    void AddToCache(SampleRange* entry);
    size_t CacheSize();
    // The samples first .. end - 1 of track 0 cannot be delivered by the requests made for them:
    // they answer a failure until they are asked for again.
    void Fail(uint64_t first, uint64_t end);

    std::mutex m_ReadQueueMutex;
    std::deque<CompSamples_s> m_ReadQueue;
    std::mutex m_DecodingQueueMutex;
    std::deque<CompSamples_s> m_DecodingQueue;

private:
    // The run for `b`; empty, or why there is none.
    std::string FillBatch(uint64_t b, CompSamples_s& batch);
    bool ReaderHasWork();
    // Reads the run's units; a damaged one ends the run before it (the pictures that need it
    // fail, named in a record), or fails the requested picture by a throw.
    void ReadBatch(CompSamples_s& batch);
    // Why unit `i` of the run cannot be had, in words after "its unit N"; empty when its element
    // stands where the index places it, of the index's size, its value read to `out`.
    std::string ReadUnit(const CompSamples_s& batch, uint64_t i, uint8_t* out);
    void MappingCheck(uint64_t sample);

    std::mutex m_ReaderWakeMutex;
    std::condition_variable m_ReaderWake;
    std::mutex m_DecoderWakeMutex;
    std::condition_variable m_DecoderWake;

    std::mutex m_RequestQueueMutex;
    std::deque<CompSamples_s> m_RequestQueue;
    std::mutex m_CacheMutex;
    std::vector<SampleRange*> m_Cache;
    std::mutex m_FailedMutex;
    std::set<uint64_t> m_Failed;

    std::atomic<uint64_t> m_Flags{0};
    std::atomic<uint64_t> m_PreviousFlags{0};
    std::atomic<uint64_t> m_LastQueuedEnd{0};
    // The provider's own mapping: the reader lives inside the provider, so it holds no reference
    // (one would keep the provider alive for ever).
    ISampleMapping* m_Mapping = nullptr;
    LornPtr<ILornComponentFactory> m_Factory;
    std::unique_ptr<KivoFile> m_File;
    uint32_t m_PartitionPackLength = 0;
    KivoOp1BParser* m_Parser = nullptr;
    uint64_t m_FrameSize = 0;
    std::unique_ptr<KivoSampleDecoder> m_Decoder;
    std::unique_ptr<ReaderThread> m_ReaderThread;
    std::atomic<bool> m_DecoderBusy{false};
    // Requests are built on host threads, one at a time, each a whole open-query-close sequence.
    std::mutex m_RequestMutex;
    void* m_Vardo = nullptr;
    Readop1bFunction m_Readop1b = nullptr;
};

}  // namespace Vesk::Impl
