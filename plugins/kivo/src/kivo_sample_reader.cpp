/*
 * Delivers decoded pictures of track 0 through a pipeline of two threads. RequestSample works out
 * which run of access units yields a picture and queues it; the reader thread loads the run's
 * bytes and passes it to the read queue; the decoder thread takes it from there, and finished
 * frames enter a cache from which ProvideSample copies them. Pictures that cannot be had are kept
 * in a set of failures, which ProvideSample turns into an exception. Each queue, the cache and
 * that set have a mutex of their own. Setup must come before requests, and Cleanup joins both
 * threads before it frees what they use.
 */
#include "kivo_sample_reader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drusk/vesk_time.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/key_problem.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_op1b_aaf.h"
#include "kivo_sample_decoder.h"
#include "macos/loader.h"
#include "vardo/mxf_utility.h"

namespace Vesk::Impl {

namespace interruption {
// Points to the stop flag of the InterruptibleThread that runs on this thread, so a wait deep
// inside the body can find it without being passed anything. It stays null on threads started in
// other ways.
thread_local const std::atomic<bool>* t_Requested = nullptr;
}  // namespace interruption

// The mutex and condition are held by reference and must outlive this object. They have to be the
// pair the body sleeps on, or the notify in Stop() would not reach it.
InterruptibleThread::InterruptibleThread(std::function<void()> body, std::mutex& wakeMutex,
                                         std::condition_variable& wake)
    : m_WakeMutex(wakeMutex), m_Wake(wake) {
    m_Thread = std::thread([this, body = std::move(body)] {
        interruption::t_Requested = &m_Requested;
        // ThreadInterrupted is the normal end of a body and stops here. Another exception leaving
        // the function of a std::thread would end the process, which is why the reader and decoder
        // loops catch the rest themselves.
        try {
            body();
        } catch (const ThreadInterrupted&) {
        }
        interruption::t_Requested = nullptr;
    });
}

InterruptibleThread::~InterruptibleThread() { Stop(); }

void InterruptibleThread::Stop() {
    m_Requested.store(true, std::memory_order_release);
    {
        // A thread that has tested its condition but is not asleep yet still holds this mutex, so
        // taking it keeps the notify from falling into that gap and being lost. It is released
        // before the join, since the woken thread needs it to leave its wait.
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        m_Wake.notify_all();
    }
    // After a first Stop() the thread is no longer joinable, so the destructor may call Stop()
    // again.
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

namespace {

constexpr int32_t kOpen = 1;
constexpr int32_t kPosition = 2;
constexpr int32_t kFrameInfo = 3;
constexpr int32_t kClose = 4;

uint64_t Milliseconds(const timeval& since) {
    timeval now;
    TimeGetNow(now);
    return static_cast<uint64_t>(TimeGetDifference(since, now));
}

// One open-query-close sequence of Vardo's reader: the close is sent on every path, since the
// reader stays with the thread that opened it until then.
class Op1bSequence {
public:
    Op1bSequence(Readop1bFunction read, const char* path, uint64_t frame) : m_Read(read) {
        m_Request.path = path;
        m_Request.frame = frame;
        m_Request.spacing = 0;
    }
    ~Op1bSequence() {
        if (m_Opened) {
            m_Read(&m_Request, &m_Info, kClose);
        }
    }
    // A copy would send a second close for the same open.
    Op1bSequence(const Op1bSequence&) = delete;
    Op1bSequence& operator=(const Op1bSequence&) = delete;

    bool Open() {
        // Set before the call, so that an open that fails is closed too.
        m_Opened = true;
        return m_Read(&m_Request, &m_Info, kOpen) >= 0;
    }
    bool Position() { return m_Read(&m_Request, &m_Info, kPosition) >= 0; }
    // The index facts of `frame`; false when Vardo cannot give them.
    bool FrameInfo(uint64_t frame, VIDEOFRAMEINFOTag& info) {
        // The query works on a copy: asking about another frame must not disturb the duration, key
        // frame and read end that Request() hands out.
        Op1bReadRequest request = m_Request;
        request.frame = frame;
        return m_Read(&request, &info, kFrameInfo) >= 0;
    }
    const Op1bReadRequest& Request() const { return m_Request; }

private:
    Readop1bFunction m_Read;
    Op1bReadRequest m_Request{};
    VIDEOFRAMEINFOTag m_Info{};
    bool m_Opened = false;
};

// Tests the pictures a batch is to deliver, not the units it reads: a batch that reads from 10,
// was requested for 15 and ends at 20 covers 15 to 19 but not 12. The caller holds the queue's
// mutex.
bool Covers(const std::deque<CompSamples_s>& queue, uint64_t sample) {
    return std::any_of(queue.begin(), queue.end(),
                       [&](const CompSamples_s& batch) { return batch.requested <= sample && sample < batch.end; });
}

}  // namespace

// The size is rounded up to 16: 17 bytes take 32, and 0 bytes take 16, so an empty run still gets
// a real pointer. Null stands for a run that is too large as well as for a lack of memory.
uint8_t* AllocateBatchData(uint64_t bytes) {
    // aligned_alloc wants a multiple of the alignment; a run is at most kBatchDataBytes.
    const uint64_t rounded = (std::max<uint64_t>(bytes, 1) + 15) & ~uint64_t{15};
    return rounded > kBatchDataBytes ? nullptr : static_cast<uint8_t*>(std::aligned_alloc(16, rounded));
}

// Pairs with std::aligned_alloc and accepts null, which is what a failed allocation leaves in a
// batch.
void FreeBatchData(uint8_t* data) { std::free(data); }

const uint8_t kPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};

// Returns an empty string when the key matches, otherwise the reason; ReadUnit and FillBatch
// follow the same convention. `head` must hold at least the 16 bytes compared.
std::string NotAPictureElement(const uint8_t* head, uint64_t at) {
    if (std::memcmp(head, kPictureKey, sizeof kPictureKey) == 0) {
        return std::string();
    }
    return KeyProblem(head, "picture element", at);
}

// Counts the leading pictures whose units all lie among the first `units` of the run, stopping at
// the first that does not. With first 10, stored places 10, 13, 11, 12 and 3 units, the bound is
// 13: picture 10 passes, picture 11 stops the count, and the result is 1 although pictures 12 and
// 13 are stored before the bound. batch.end must be set beforehand.
uint64_t PicturesWithin(const CompSamples_s& batch, uint64_t units) {
    const uint64_t pictures = std::min<uint64_t>(batch.end - batch.first, kMaxRunUnits);
    const int64_t bound = static_cast<int64_t>(batch.first + units);
    uint64_t n = 0;
    while (n < pictures && batch.stored[n] < bound) {
        ++n;
    }
    return n;
}

// Takes a reference of its own on the buffer, given back in the destructor; a null buffer is
// allowed.
SampleRange::SampleRange(uint32_t track, uint64_t first, uint64_t count, IAVBuffer* buffer, const timeval& time)
    : m_Track(track), m_First(first), m_Count(count), m_Buffer(buffer), m_Time(time) {
    if (m_Buffer != nullptr) {
        m_Buffer->AddRef();
    }
}

SampleRange::~SampleRange() {
    if (m_Buffer != nullptr) {
        m_Buffer->Release();
    }
}

// Null arguments are skipped. The buffer comes without an added reference, so it is borrowed from
// the entry and may be used only while the entry cannot be deleted, which for cached entries means
// under the cache mutex.
void SampleRange::GetSampleRange(uint32_t* track, uint64_t* first, uint64_t* count, IAVBuffer** buffer) const {
    if (track != nullptr) *track = m_Track;
    if (first != nullptr) *first = m_First;
    if (count != nullptr) *count = m_Count;
    if (buffer != nullptr) *buffer = m_Buffer;
}

// The new thread may run before this constructor returns, which is why m_Reader is set in the
// initializer list. The reader's own mutex and condition are passed because ReaderLoopStep sleeps
// on them.
ReaderThread::ReaderThread(KivoSampleReader* reader) : m_Reader(reader) {
    m_Thread = std::make_unique<InterruptibleThread>([this] { (*this)(); }, reader->ReaderWakeMutex(),
                                                     reader->ReaderWake());
}

// A failed step is logged and the loop goes on, so one bad batch does not end reading. An
// interruption is thrown on to InterruptibleThread, and its handler must stay ahead of the general
// one or the thread could not be stopped.
void ReaderThread::operator()() {
    for (;;) {
        try {
            m_Reader->ReaderLoopStep(this);
        } catch (const ThreadInterrupted&) {
            g_logger.Write(kLornLogLoad, "ReaderThread(%p)::operator decoder interrupted", static_cast<void*>(this));
            throw;
        } catch (...) {
            g_logger.Write(kLornLogError, "ReaderThread(%p)::operator unknown interruption", static_cast<void*>(this));
        }
    }
}

// Destroying the InterruptibleThread joins it, so the loop has ended when this returns. A second
// call finds nothing to do.
void ReaderThread::StopThread() { m_Thread.reset(); }

DecoderThread::DecoderThread(KivoSampleReader* reader) : m_Reader(reader) {
    m_Thread = std::make_unique<InterruptibleThread>([this] { (*this)(); }, reader->DecoderWakeMutex(),
                                                     reader->DecoderWake());
}

void DecoderThread::operator()() {
    for (;;) {
        try {
            m_Reader->DecoderLoopStep(this);
        } catch (const ThreadInterrupted&) {
            g_logger.Write(kLornLogLoad, "DecoderThread(%p)::operator decoder interrupted", static_cast<void*>(this));
            throw;
        } catch (...) {
            g_logger.Write(kLornLogError, "DecoderThread(%p)::operator unknown interruption", static_cast<void*>(this));
        }
    }
}

void DecoderThread::StopThread() { m_Thread.reset(); }

KivoSampleReader::KivoSampleReader() = default;

KivoSampleReader::~KivoSampleReader() {
    Cleanup();
    m_Factory.Reset();
    m_Mapping = nullptr;
}

// Each part is built only if it is missing, so a repeated call renews the pointers and flags but
// keeps the open file and the decoder; Cleanup() has to run before a change to another file.
// Failures are thrown as int32_t codes, and what was built by then stays for the next call or for
// Cleanup().
void KivoSampleReader::Setup(ILornComponentFactory* factory, ISampleMapping* mapping, KivoFile* file,
                             uint32_t partitionPackLength, KivoOp1BParser* parser, uint64_t flags) {
    m_Mapping = mapping;
    m_Factory = factory;
    m_PartitionPackLength = partitionPackLength;
    m_Parser = parser;
    m_LastQueuedEnd = 0;
    m_PreviousFlags = m_Flags.load();
    m_Flags = flags;
    if (m_Vardo == nullptr) {
        void* vardo = macos_dlopen(VardoLibraryPath().c_str(), RTLD_LAZY);
        if (vardo == nullptr) {
            throw static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        m_Readop1b = reinterpret_cast<Readop1bFunction>(dlsym(vardo, "Readop1b"));
        if (m_Readop1b == nullptr) {
            dlclose(vardo);
            throw static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        // Stored only once the function is found, so a set m_Vardo implies a usable m_Readop1b.
        m_Vardo = vardo;
    }
    if (file == nullptr) {
        throw static_cast<int32_t>(LORN_E_UNEXPECTED);
    }
    if (!m_File) {
        // The reader opens the path a second time because ReadUnit depends on the file position
        // between its seek and its reads; another user of the same handle would move it.
        auto own = std::make_unique<KivoFile>();
        if (!own->Open(file->Path(), true)) {
            throw static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        m_File = std::move(own);
    }
    if (!m_Decoder) {
        auto decoder = std::make_unique<KivoSampleDecoder>(factory, mapping, this, partitionPackLength);
        // The decoder becomes m_Decoder only after its own Setup succeeds. If that throws, the
        // member stays empty and the next call tries again.
        m_FrameSize = decoder->Setup(*file);
        m_Decoder = std::move(decoder);
        m_DecoderBusy = false;
    }
    // The threads come last, since they may use the file, the mapping and the decoder as soon as
    // they start.
    if (!m_ReaderThread) {
        m_ReaderThread = std::make_unique<ReaderThread>(this);
    }
    if (!m_Decoder->m_DecoderThread) {
        m_Decoder->m_DecoderThread = std::make_unique<DecoderThread>(this);
    }
}

// The numbers found are dropped: the two calls are made so that lorncheck rejects a sample the
// mapping cannot place, before a queue is searched for it.
void KivoSampleReader::MappingCheck(uint64_t sample) {
    if (m_Mapping == nullptr) {
        throw static_cast<int32_t>(LORN_E_POINTER);
    }
    uint64_t unit = 0;
    uint64_t samples = 0;
    lorncheck(m_Mapping->GetEncodedUnitContainingSample(0, sample, &unit));
    lorncheck(m_Mapping->GetEncodedUnitSizeInSamples(0, unit, &samples));
}

// The queue mutexes are taken one after another, not nested. Read() passes false for both flags,
// so that its own request, still at the head of the request queue, does not count as work by
// others.
bool KivoSampleReader::IsWorkInProgress(uint32_t, uint64_t sample, bool includeRequests, bool includeDecoding) {
    MappingCheck(sample);
    if (includeDecoding) {
        std::lock_guard<std::mutex> lock(m_DecodingQueueMutex);
        if (Covers(m_DecodingQueue, sample)) {
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_ReadQueueMutex);
        if (Covers(m_ReadQueue, sample)) {
            return true;
        }
    }
    if (includeRequests) {
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        if (Covers(m_RequestQueue, sample)) {
            return true;
        }
    }
    return false;
}

// The caller holds m_CacheMutex. The start must match exactly and the entry may be longer: an
// entry of one picture at 40 answers (40, 1) but not (40, 2), even if 41 is cached as well.
SampleRange* KivoSampleReader::FindRange(uint32_t track, uint64_t first, uint64_t count) {
    if (track != 0) {
        return nullptr;
    }
    for (SampleRange* entry : m_Cache) {
        if (entry->m_Track == track && entry->m_First == first && entry->m_Count >= count) {
            return entry;
        }
    }
    return nullptr;
}

// The entry stays in the cache and remains owned by it, so the same picture can be delivered
// again.
SampleRange* KivoSampleReader::PopRange(uint32_t track, uint64_t first, uint64_t count) {
    return FindRange(track, first, count);
}

bool KivoSampleReader::Touch(uint32_t track, uint64_t first, uint64_t count, const timeval& time) {
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    SampleRange* entry = FindRange(track, first, count);
    if (entry == nullptr) {
        return false;
    }
    // The new time keeps a frame that is asked for again from being the oldest when TrimCache
    // picks what to drop.
    entry->m_Time = time;
    return true;
}

// The cache owns the entry from here and deletes it in TrimCache or Cleanup. Nothing is trimmed
// here, so the cache can exceed kCacheFrames until the next delivery.
void KivoSampleReader::AddToCache(SampleRange* entry) {
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    m_Cache.push_back(entry);
}

size_t KivoSampleReader::CacheSize() {
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    return m_Cache.size();
}

// Call this after the queue has changed and with no queue mutex held: the sleeping side takes the
// queue mutexes while it holds the wake mutex, and the opposite order could deadlock. WakeDecoder
// follows the same rule.
void KivoSampleReader::WakeReader() {
    std::lock_guard<std::mutex> lock(m_ReaderWakeMutex);
    m_ReaderWake.notify_all();
}

void KivoSampleReader::WakeDecoder() {
    std::lock_guard<std::mutex> lock(m_DecoderWakeMutex);
    m_DecoderWake.notify_all();
}

bool KivoSampleReader::ReadQueueEmpty() {
    std::lock_guard<std::mutex> lock(m_ReadQueueMutex);
    return m_ReadQueue.empty();
}

// Each return gives 1, even when no run can be built; that failure shows up later, when
// ProvideSample finds the picture in m_Failed. The float argument is not used.
int32_t KivoSampleReader::RequestSample(uint32_t track, uint64_t b, uint64_t count, float) {
    timeval now;
    TimeGetNow(now);
    if (Touch(track, b, count, now)) {
        return 1;
    }
    {
        // Asked again: it is tried again.
        std::lock_guard<std::mutex> lock(m_FailedMutex);
        m_Failed.erase(b);
    }
    // Held from the search for work in progress until the batch is queued, so two threads asking
    // for one picture do not both queue it. It also guards m_LastQueuedEnd, which FillBatch reads
    // and sets.
    std::lock_guard<std::mutex> building(m_RequestMutex);
    if (m_Flags != 2 && IsWorkInProgress(track, b, true, true)) {
        if (!m_DecoderBusy) {
            g_logger.Write(kLornLogTrace, "KivoSampleReader(%p)::RequestSample wakeup decoder", static_cast<void*>(this));
            WakeDecoder();
        }
        return 1;
    }
    g_logger.Write(kLornLogTrace, "==ENTER KivoSampleReader(%p)::RequestSample (%d,%llu,%d)", static_cast<void*>(this),
                   static_cast<int>(track), static_cast<unsigned long long>(b), static_cast<int>(count));
    CompSamples_s batch;
    batch.track = 0;
    batch.requested = b;
    if (const std::string cause = FillBatch(b, batch); !cause.empty()) {
        g_logger.Write(kLornLogError, "Kivo Plugin: cannot read picture %llu of the MXF file %s: %s.  %s (%d)",
                       static_cast<unsigned long long>(b), m_File ? m_File->Path().c_str() : "", cause.c_str(),
                       "KivoSampleReader", __LINE__);
        // No run exists yet, so just the asked picture is marked.
        Fail(b, b + 1);
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        m_RequestQueue.push_back(batch);
    }
    g_logger.Write(kLornLogTrace, "KivoSampleReader(%p)::RequestSample wakeup reader", static_cast<void*>(this));
    WakeReader();
    return 1;
}

// Steps 3 to 7 of a request: the run of access units that decodes to `b`, from Vardo's index.
std::string KivoSampleReader::FillBatch(uint64_t b, CompSamples_s& batch) {
    if (m_Readop1b == nullptr || !m_File) {
        return "the reader is not set up";
    }
    Op1bSequence vardo(m_Readop1b, m_File->Path().c_str(), b);
    if (!vardo.Open()) {
        return "Vardo cannot open it";
    }
    if (!vardo.Position()) {
        return "its index gives no key frame for it";
    }
    const uint64_t duration = vardo.Request().duration;
    const uint64_t K = vardo.Request().keyFramePosition;
    const uint64_t anchor = vardo.Request().readEnd;
    VIDEOFRAMEINFOTag info{};
    vardo.FrameInfo(b, info);
    // The place of picture b in stored order: picture 12 with a temporal offset of 1 is unit 13.
    const int64_t stored = static_cast<int64_t>(b) + info.temporalOffset;
    uint64_t S = K;
    if (!(K == 0 && stored < 4)) {
        // Looks for a key frame up to three units before the picture's own unit. If picture 12 is
        // unit 13 and unit 12 is a key frame, S becomes 12 even when Vardo names an earlier K; if
        // none is found, S stays K.
        for (int64_t back = 1; back <= 3; ++back) {
            VIDEOFRAMEINFOTag before{};
            if (stored - back >= 0 && vardo.FrameInfo(static_cast<uint64_t>(stored - back), before) &&
                before.keyFrameOffset == 0) {
                S = static_cast<uint64_t>(stored - back);
                break;
            }
        }
    } else {
        S = 0;
    }
    const uint64_t flags = m_Flags;
    uint64_t first = S;
    uint64_t end = S + kMaxRunUnits - 1;
    bool takeAll = false;
    if (flags == 2) {
        first = K;
        end = anchor;
        takeAll = true;
    } else if (!(m_LastQueuedEnd == b || K == S)) {
        first = K;
    }
    // The skip count below is b - first and must not be negative.
    if (first > b) {
        return "its index puts the key frame it needs at unit " + std::to_string(first) + ", after it";
    }
    // A run holds at most 64 units and fits the batch buffer. A run cut short of the next key
    // frame ends the stream for the decoder, so that the pictures it holds back come out.
    bool cut = first + kMaxRunUnits < end;
    end = std::min(end, first + kMaxRunUnits);
    uint64_t total = 0;
    bool clipEnd = false;
    for (uint64_t i = first; i < end; ++i) {
        if (i >= duration) {
            end = duration;
            batch.endOfStream = 1;
            clipEnd = true;
            cut = false;
            break;
        }
        VIDEOFRAMEINFOTag unit{};
        if (!vardo.FrameInfo(i, unit)) {
            return "its index gives no unit " + std::to_string(i);
        }
        // The next key frame ends the run. The first unit and S are exempt because a run from K
        // passes over S: with first 0, S 12 and key frames at 12 and 24, the run is units 0 to 23.
        if (!takeAll && i != first && i != S && unit.keyFrameOffset == 0) {
            end = i;
            cut = false;
            break;
        }
        // Written as a subtraction because total does not exceed kBatchDataBytes, so it cannot
        // wrap, whereas a sum with a huge size could. If the very first unit is too large, end
        // equals first and the reach test below refuses the run.
        if (unit.size > kBatchDataBytes - total) {
            end = i;
            cut = true;
            break;
        }
        batch.positions[i - first] = unit.offset;
        batch.sizes[i - first] = unit.size;
        // One slot holds two kinds of facts: the offset and size belong to unit i, while this is
        // the stored place of picture i. PicturesWithin relies on that.
        batch.stored[i - first] = static_cast<int64_t>(i) + unit.temporalOffset;
        total += unit.size;
    }
    if (cut && !takeAll) {
        batch.endOfStream = 1;
    }
    batch.first = first;
    batch.end = end;
    // units is how much is read and end is where delivery stops. They differ when the clip's end
    // cuts pictures off below, so units must be set before end is lowered.
    batch.units = end - first;
    if (clipEnd) {
        // The stream ends with the header's count of units: the pictures from the first stored past
        // it on would come out of their places, and are not served.
        end = first + PicturesWithin(batch, batch.units);
    }
    if (end <= b) {
        // The run cannot reach the asked frame (a group longer than a run, or units too large).
        g_logger.Write(kLornLogError, "KivoSampleReader(%p)::RequestSample frame %llu out of reach (%llu,%llu)",
                       static_cast<void*>(this), static_cast<unsigned long long>(b),
                       static_cast<unsigned long long>(first), static_cast<unsigned long long>(end));
        return "it lies past the " + std::to_string(end - first) + " units a run reads from unit " +
               std::to_string(first);
    }
    batch.end = end;
    batch.skip = static_cast<int32_t>(b - first);
    // Set only when a run was built. A later request for exactly this picture counts as a
    // continuation.
    m_LastQueuedEnd = end;
    return std::string();
}

bool KivoSampleReader::ReaderHasWork() {
    uint64_t first = 0;
    {
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        if (m_RequestQueue.empty()) {
            return false;
        }
        first = m_RequestQueue.front().first;
    }
    // A request whose first sample already waits in the read queue waits for the decoder to take it.
    std::lock_guard<std::mutex> lock(m_ReadQueueMutex);
    // While this is false the reader sleeps although a request waits, so it has to be woken again
    // once the batch leaves the read queue.
    return !Covers(m_ReadQueue, first);
}

void KivoSampleReader::ReaderLoopStep(const ReaderThread* thread) {
    g_logger.Write(kLornLogTrace, "==ENTER Sleep ReaderThread(%p)::operator", static_cast<const void*>(thread));
    {
        std::unique_lock<std::mutex> lock(m_ReaderWakeMutex);
        interruption::Wait(m_ReaderWake, lock, [&] { return ReaderHasWork(); });
    }
    // Called after the wake mutex is released; otherwise a thread in WakeReader would be held up
    // for the whole read.
    Read();
}

void KivoSampleReader::DecoderLoopStep(const DecoderThread* thread) {
    g_logger.Write(kLornLogTrace, "==ENTER Sleep DecoderThread(%p)::operator", static_cast<const void*>(thread));
    {
        std::unique_lock<std::mutex> lock(m_DecoderWakeMutex);
        // False for as long as the decoder waits, which lets RequestSample see that it may need a
        // wake-up. If the wait is interrupted, the flag stays false.
        m_DecoderBusy = false;
        interruption::Wait(m_DecoderWake, lock, [&] { return !ReadQueueEmpty(); });
        m_DecoderBusy = true;
    }
    m_Decoder->Decode();
}

// The index gives the position of the value, so the read starts kPictureLead bytes earlier and
// checks the key and length first. `out` needs room for sizes[i] bytes. A returned reason is
// worded to follow "its unit N" in the log.
std::string KivoSampleReader::ReadUnit(const CompSamples_s& batch, uint64_t i, uint8_t* out) {
    const uint64_t position = batch.positions[i];
    const uint64_t size = batch.sizes[i];
    // Tested before the subtraction, which would wrap around for a smaller position.
    if (position < kPictureLead) {
        return "leaves no room for its key and length before its value at byte " + std::to_string(position);
    }
    const uint64_t at = position - kPictureLead;
    const std::string where = "at byte " + std::to_string(at) + " ";
    uint8_t head[kPictureLead] = {};
    if (at > INT64_MAX || !m_File->Seek(static_cast<int64_t>(at), 0) ||
        m_File->Read(sizeof head, head) != static_cast<int64_t>(sizeof head)) {
        return where + "cannot be read";
    }
    if (const std::string what = NotAPictureElement(head, at); !what.empty()) {
        return "is not a picture element: " + what;
    }
    // 0x83 is the BER form with three length bytes: 83 01 00 00 means 65536. Other forms are
    // refused even if they would give the same size.
    if (head[16] != 0x83 || BERtoSize(head + 17, 3) != size) {
        return where + "is an element of " + std::to_string(head[16] == 0x83 ? BERtoSize(head + 17, 3) : 0) +
               " bytes, its index gives " + std::to_string(size);
    }
    if (m_File->Read(size, out) != static_cast<int64_t>(size)) {
        return where + "cannot be read whole (" + std::to_string(size) + " bytes)";
    }
    return std::string();
}

// Packs the units back to back in one buffer, so a unit's place follows from the sizes before it.
// If this throws, batch.data may be set, and Read() frees it.
void KivoSampleReader::ReadBatch(CompSamples_s& batch) {
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < batch.units; ++i) {
        bytes += batch.sizes[i];
    }
    batch.data = AllocateBatchData(bytes);
    if (batch.data == nullptr) {
        throw static_cast<int32_t>(LORN_E_UNEXPECTED);
    }
    batch.total = 0;
    // Each unit is read with its key and length: bytes that are not the element the index places
    // there are never handed to the decoder as a picture.
    for (uint64_t i = 0; i < batch.units; ++i) {
        const std::string cause = ReadUnit(batch, i, batch.data + batch.total);
        if (cause.empty()) {
            batch.total += batch.sizes[i];
            continue;
        }
        // Only the pictures that need the unit fail: the stream ends before it, and those the
        // units before it give in their places are delivered.
        const uint64_t end = batch.first + PicturesWithin(batch, i);
        const char* path = m_File->Path().c_str();
        const auto unit = static_cast<unsigned long long>(batch.first + i);
        if (batch.requested >= end) {
            g_logger.Write(kLornLogError,
                           "Kivo Plugin: cannot read picture %llu of the MXF file %s: its unit %llu %s.  %s (%d)",
                           static_cast<unsigned long long>(batch.requested), path, unit, cause.c_str(),
                           "KivoSampleReader", __LINE__);
            throw static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        if (end < batch.end) {
            g_logger.Write(kLornLogError,
                           "Kivo Plugin: cannot read pictures %llu to %llu of the MXF file %s: its unit %llu %s.  "
                           "%s (%d)",
                           static_cast<unsigned long long>(end), static_cast<unsigned long long>(batch.end - 1), path,
                           unit, cause.c_str(), "KivoSampleReader", __LINE__);
            // The old batch.end is needed here, so the lost pictures are marked before it is
            // lowered.
            Fail(end, batch.end);
        }
        batch.end = end;
        batch.units = i;
        batch.endOfStream = 1;
        return;
    }
}

void KivoSampleReader::Read() {
    CompSamples_s batch;
    {
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        if (m_RequestQueue.empty()) {
            return;
        }
        // A copy is taken and the request stays queued during the read, so that RequestSample
        // still finds the picture in progress. New requests are added at the back, which keeps
        // this one at the front until it is popped below.
        batch = m_RequestQueue.front();
    }
    if (IsWorkInProgress(batch.track, batch.first, false, false)) {
        return;
    }
    timeval start;
    TimeGetNow(start);
    try {
        g_logger.Write(kLornLogTrace, "--ENTER KivoSampleReader(%p)::Read (%d,%llu,%d)", static_cast<void*>(this),
                       static_cast<int>(batch.track), static_cast<unsigned long long>(batch.first),
                       static_cast<int>(batch.end - batch.first));
        uint64_t unit = 0;
        lorncheck(m_Mapping->GetEncodedUnitContainingSample(batch.track, batch.first, &unit));
        ReadBatch(batch);
    } catch (const ThreadInterrupted&) {
        FreeBatchData(batch.data);
        g_logger.Write(kLornLogTrace, "KivoSampleReader(%p)::Read reader interrupted", static_cast<void*>(this));
        throw;
    } catch (...) {
        // A batch that cannot be read is dropped, so the reader does not take it again and again,
        // and the pictures it was to give fail.
        FreeBatchData(batch.data);
        Fail(batch.requested, batch.end);
        g_logger.Write(kLornLogError, "KivoSampleReader(%p)::Read unknown interruption", static_cast<void*>(this));
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        m_RequestQueue.pop_front();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_ReadQueueMutex);
        // From here the read queue owns the data; the local copy serves for its numbers alone.
        m_ReadQueue.push_back(batch);
    }
    g_logger.Write(kLornLogTrace, "KivoSampleReader(%p)::RequestSample wakeup decoder", static_cast<void*>(this));
    WakeDecoder();
    {
        // Removed only after the batch is in the read queue. The other way round there would be a
        // moment when neither queue held it, and the same picture could be queued twice.
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        m_RequestQueue.pop_front();
    }
    g_logger.Write(kLornLogTrace, ">>>>END   KivoSampleReader(%p)::Read took %d ms (%d, %d)", static_cast<void*>(this),
                   static_cast<int>(Milliseconds(start)), static_cast<int>(batch.first), static_cast<int>(batch.end));
}

// Returns false when the picture is not in the cache yet and throws when it is marked as failed.
// For tracks other than 0 nothing is copied and the answer is true.
bool KivoSampleReader::ProvideSample(IAVBuffer* buffer) {
    uint32_t track = 0;
    uint64_t first = 0;
    uint64_t count = 0;
    lorncheck(buffer->GetSampleRange(&track, &first, &count));
    timeval start;
    TimeGetNow(start);
    if (track == 0) {
        LornPtr<ILornBuffer> memory;
        lorncheck(buffer->GetMemory(&memory));
        if (!memory) {
            throw static_cast<int32_t>(LORN_E_POINTER);
        }
        // The copy is made under the cache lock, so that a trim on another thread cannot free the
        // frame while it is read.
        std::lock_guard<std::mutex> lock(m_CacheMutex);
        SampleRange* entry = PopRange(track, first, count);
        if (entry == nullptr) {
            // The one place that takes m_FailedMutex while holding m_CacheMutex; code that takes
            // both must keep this order. A cached frame is delivered without a look at the
            // failures.
            std::lock_guard<std::mutex> failed(m_FailedMutex);
            if (m_Failed.count(first) != 0) {
                throw static_cast<int32_t>(LORN_E_FAIL);
            }
            return false;
        }
        lorncheck(memory->Allocate(m_FrameSize, 512));
        void* destination = nullptr;
        lorncheck(memory->GetData(&destination));
        IAVBuffer* cached = nullptr;
        entry->GetSampleRange(nullptr, nullptr, nullptr, &cached);
        LornPtr<ILornBuffer> cachedMemory;
        lorncheck(cached->GetMemory(&cachedMemory));
        void* source = nullptr;
        lorncheck(cachedMemory->GetData(&source));
        if (destination == nullptr || source == nullptr) {
            throw static_cast<int32_t>(LORN_E_POINTER);
        }
        std::memcpy(destination, source, m_FrameSize);
        lorncheck(memory->SetState(kLornBufferFilled, m_FrameSize, 0));
    }
    // TrimCache locks the cache mutex itself, so the scope above must have ended.
    TrimCache();
    g_logger.Write(kLornLogTrace, "--EXIT  KivoSampleReader(%p)::ProvideSample (%d,%llu,%d) took %d ms",
                   static_cast<void*>(this), static_cast<int>(track), static_cast<unsigned long long>(first),
                   static_cast<int>(count), static_cast<int>(Milliseconds(start)));
    return true;
}

// A mark lasts until RequestSample is called for that picture again or Cleanup runs. An empty
// range marks nothing.
void KivoSampleReader::Fail(uint64_t first, uint64_t end) {
    std::lock_guard<std::mutex> lock(m_FailedMutex);
    for (uint64_t sample = first; sample < end; ++sample) {
        m_Failed.insert(sample);
    }
}

// Drops the entry with the oldest time, one per pass, until kCacheFrames remain. The loop
// condition guarantees at least one entry, so begin() + 1 is valid.
void KivoSampleReader::TrimCache() {
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    while (m_Cache.size() > kCacheFrames) {
        auto oldest = m_Cache.begin();
        for (auto it = m_Cache.begin() + 1; it != m_Cache.end(); ++it) {
            if (TimeIsOlder((*it)->m_Time, (*oldest)->m_Time)) {
                oldest = it;
            }
        }
        g_logger.Write(kLornLogTrace, "--ENTER KivoSampleReader(%p)::ProvideSample purging from cache(%d,%llu,%d)",
                       static_cast<void*>(this), static_cast<int>((*oldest)->m_Track),
                       static_cast<unsigned long long>((*oldest)->m_First), static_cast<int>((*oldest)->m_Count));
        // Deleting the entry also releases its buffer. It comes before the erase, which
        // invalidates the iterator.
        delete *oldest;
        m_Cache.erase(oldest);
    }
}

// The order matters: the reader stops first, so no new batch reaches the decoder, and both threads
// are joined before the decoder, the file and the library go. Members are emptied as they are
// freed, so the destructor may run this again. No request or delivery may run at the same time.
void KivoSampleReader::Cleanup() {
    if (m_ReaderThread) {
        m_ReaderThread->StopThread();
        m_ReaderThread.reset();
    }
    if (m_Decoder && m_Decoder->m_DecoderThread) {
        m_Decoder->m_DecoderThread->StopThread();
        m_Decoder->m_DecoderThread.reset();
    }
    m_Decoder.reset();
    if (m_File) {
        m_File->Close();
        m_File.reset();
    }
    if (m_Vardo != nullptr) {
        dlclose(m_Vardo);
        m_Vardo = nullptr;
        // The address is no longer valid once the library is closed. A null lets FillBatch refuse
        // later requests with a reason.
        m_Readop1b = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_RequestQueueMutex);
        // Requests have no data buffer until Read() copies and fills them, so there is nothing to
        // free, unlike in the two queues below.
        m_RequestQueue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_ReadQueueMutex);
        for (CompSamples_s& batch : m_ReadQueue) {
            FreeBatchData(batch.data);
        }
        m_ReadQueue.clear();
    }
    {
        // The decoding queue owns the data of its batches too (a carried batch, or one the
        // decoder was interrupted in).
        std::lock_guard<std::mutex> lock(m_DecodingQueueMutex);
        for (CompSamples_s& batch : m_DecodingQueue) {
            FreeBatchData(batch.data);
        }
        m_DecodingQueue.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_FailedMutex);
        m_Failed.clear();
    }
    std::lock_guard<std::mutex> lock(m_CacheMutex);
    for (SampleRange* entry : m_Cache) {
        delete entry;
    }
    m_Cache.clear();
}

}  // namespace Vesk::Impl
