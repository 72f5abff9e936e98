#include "kivo_sample_decoder.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drusk/vesk_time.h"
#include "frame/lorn_bundle.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "host_information.h"
#include "kivo_op1b_layout.h"
#include "kivo_sample_reader.h"
#include "vardo/mxf_utility.h"

namespace Vesk::Impl {

namespace {

constexpr uint64_t kRequested = 99;
// No picture will ever carry this number: after a failed batch every later one starts afresh.
constexpr uint64_t kNoSample = UINT64_MAX;
// The partition pack's key and length, and an essence element's.
constexpr uint64_t kKeyAndLength = 20;

// Answers in a row without a picture after which a batch is given up (each paced by 1 ms).
constexpr uint32_t kMaxIdleCalls = 10000;

// An expired wait inside the decoder, not a refusal (the word keeps the time-out bit once set, so
// the call's own error code tells).
bool TimedOut(uint32_t result, const AvcuDecoder* decoder) {
    return (result & avcuMsgError) != 0 && avcuGetErrorCode(decoder) == AVCU_ERR_TIMEOUT;
}

// A batch the decoder refused or could not finish.
struct DecodeFailed {
    uint32_t result;
};

int64_t Milliseconds(const timeval& since) {
    timeval now;
    TimeGetNow(now);
    return TimeGetDifference(since, now);
}

// A clip whose first access unit cannot be had: the record names the file and the cause, and
// set-up fails with `result`.
[[noreturn]] void Refuse(const KivoFile& file, const std::string& cause, int32_t result = LORN_E_UNEXPECTED) {
    g_logger.Write(kLornLogError, "Kivo Plugin: cannot read the MXF file %s: %s.  %s (%d)", file.Path().c_str(),
                   cause.c_str(), "KivoSampleDecoder", __LINE__);
    throw result;
}

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Where the first sequence parameter set's start code begins (the unit's size when there is none).
size_t SequenceParameterSetStart(const std::vector<uint8_t>& unit) {
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 7) {
            return i > 0 && unit[i - 1] == 0 ? i - 1 : i;
        }
    }
    return unit.size();
}

}  // namespace

KivoSampleDecoder::KivoSampleDecoder(ILornComponentFactory* factory, ISampleMapping* mapping,
                                     KivoSampleReader* reader, uint32_t partitionPackLength)
    : m_Mapping(mapping), m_Reader(reader), m_PartitionPackLength(partitionPackLength) {
    m_Factory = factory;
}

KivoSampleDecoder::~KivoSampleDecoder() {
    m_DecoderThread.reset();
    ReleaseOutputBuffer();
    if (m_Stream.decoder != nullptr) {
        avcuCloseDecoder(m_Stream.decoder);
        m_Stream.decoder = nullptr;
    }
    std::free(m_Picture.user_data);
}

uint64_t KivoSampleDecoder::Setup(KivoFile& file) {
    if (m_Mapping == nullptr) {
        throw static_cast<int32_t>(LORN_E_POINTER);
    }
    uint64_t unit = 0;
    uint64_t size = 0;
    uint64_t position = 0;
    const int32_t mapped = [&] {
        int32_t result = m_Mapping->GetEncodedUnitContainingSample(0, 0, &unit);
        if (result >= 0) result = m_Mapping->GetEncodedUnitSizeInBytes(0, unit, &size);
        if (result >= 0) result = m_Mapping->GetEncodedUnitPosition(0, unit, &position);
        return result;
    }();
    // The unit's size comes from the index as the clip was loaded; the file may have been cut
    // since, so what it holds now bounds every read and allocation too.
    Op1bFileView view;
    const bool viewed = ViewOf(file, view);
    // The first picture partition is where the random index pack puts it: an entry that leads
    // elsewhere is the cause to name.
    const std::string placed = viewed ? RandomIndexProblem(view) : std::string();
    if (mapped < 0) {
        Refuse(file, placed.empty() ? "its index gives no first picture partition" : placed, mapped);
    }
    if (!viewed) {
        Refuse(file, "its size cannot be had");
    }
    if (!placed.empty()) {
        Refuse(file, placed);
    }
    // The partition pack, then the first access unit as a KLV item with a 4-byte BER length whose
    // value must lie inside the unit and inside the file.
    const uint64_t lead = kKeyAndLength + m_PartitionPackLength + kKeyAndLength;
    if (size < lead) {
        Refuse(file, "its first picture partition (" + Bytes(size) + ") is too short for a partition pack and an "
                     "access unit");
    }
    if (position > view.size || lead > view.size - position) {
        Refuse(file, "its first access unit's key and length at byte " + std::to_string(position + lead - kKeyAndLength) +
                         " lie past the end of the file (" + Bytes(view.size) + ")");
    }
    uint8_t item[kKeyAndLength];
    if (!view.read(position + lead - kKeyAndLength, kKeyAndLength, item)) {
        Refuse(file, "its first access unit's key and length at byte " + std::to_string(position + lead - kKeyAndLength) +
                         " cannot be read");
    }
    if (const std::string what = NotAPictureElement(item, position + lead - kKeyAndLength); !what.empty()) {
        Refuse(file, "its first access unit is not a picture element: " + what);
    }
    const uint64_t length = BERtoSize(item + 17, 3);
    if (length == 0) {
        Refuse(file, "its first access unit is empty");
    }
    if (length > size - lead) {
        Refuse(file, "its first access unit claims " + Bytes(length) + ", more than its partition holds (" +
                         Bytes(size - lead) + ")");
    }
    if (length > view.size - position - lead) {
        Refuse(file, "its first access unit claims " + Bytes(length) + " from byte " + std::to_string(position + lead) +
                         ", past the end of the file (" + Bytes(view.size) + ")");
    }
    std::vector<uint8_t> access(length);
    if (!view.read(position + lead, length, access.data())) {
        Refuse(file, "its first access unit (" + Bytes(length) + " from byte " + std::to_string(position + lead) +
                         ") cannot be read");
    }
    m_Stream.data = access.data();
    m_Stream.size = static_cast<uint32_t>(length);

    m_Picture.user_data = static_cast<AvcuUserData*>(std::aligned_alloc(16, 80));
    if (m_Picture.user_data == nullptr) {
        throw static_cast<int32_t>(LORN_E_UNEXPECTED);
    }
    // The decoder reads the facts from a buffer that begins with the sequence parameter set; an
    // access unit begins with its delimiter (and may carry SEI before the set).
    AvcuStreamBuffer fromSps = m_Stream;
    const size_t sps = SequenceParameterSetStart(access);
    fromSps.data = access.data() + sps;
    fromSps.size = static_cast<uint32_t>(access.size() - sps);
    avcuGetStreamInfo(&fromSps, &m_Info);
    if (m_Info.chroma_format_idc == 1) {
        m_Info.output_fourcc = AVCU_FOURCC_YV12;
        m_FrameSize = static_cast<uint64_t>(static_cast<double>(m_Info.width) * 1.5 * m_Info.height);
    } else {
        m_Info.output_fourcc = AVCU_FOURCC_V210;
        m_FrameSize = static_cast<uint64_t>((2u * m_Info.width + 47u) / 48u) * 64u * m_Info.height;
    }
    uint32_t cores = 0;
    uint32_t threads = 0;
    uint32_t unused = 0;
    HostInformation::GetNumberOfCores(cores, threads, unused);
    m_Info.thread_count = static_cast<uint8_t>(threads > 255 ? 255 : threads);
    m_Info.timeout_ms = kDecoderTimeoutMs;
    m_Info.flags = kDecoderOpenFlags;
    m_Stream.end_of_stream = 0;
    m_CurrentSample = 0;
    m_Restart = false;
    m_Carried = 0;
    m_PreviousFlags = kRequested;
    AvcuDecoder* decoder = nullptr;
    avcuOpenDecoder(&m_Info, &decoder);
    m_Stream.data = nullptr;
    m_Stream.size = 0;
    if (decoder == nullptr) {
        if (m_Info.width == 0 || m_Info.height == 0) {
            Refuse(file, "its first access unit holds no sequence parameter set the decoder reads");
        }
        Refuse(file, "the decoder does not open the stream of its first access unit (" + std::to_string(m_Info.width) +
                         " x " + std::to_string(m_Info.height) + ", chroma format " +
                         std::to_string(m_Info.chroma_format_idc) + ")");
    }
    m_Stream.decoder = decoder;
    return m_FrameSize;
}

void KivoSampleDecoder::NewOutputBuffer(uint32_t track) {
    LornPtr<IAVBuffer> buffer;
    lorncheck(m_Factory->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg()));
    lorncheck(buffer->SetSampleRange(track, m_CurrentSample, 1));
    LornPtr<ILornBuffer> memory;
    lorncheck(buffer->GetMemory(&memory));
    lorncheck(memory->Allocate(m_FrameSize, 16));
    void* data = nullptr;
    lorncheck(memory->GetData(&data));
    if (data == nullptr) {
        throw static_cast<int32_t>(LORN_E_POINTER);
    }
    m_Picture.data = static_cast<uint8_t*>(data);
    m_Output = buffer.detach();
}

void KivoSampleDecoder::ReleaseOutputBuffer() {
    if (m_Output != nullptr) {
        m_Output->Release();
        m_Output = nullptr;
    }
    m_Picture.data = nullptr;
}

void KivoSampleDecoder::Cache(uint32_t track) {
    timeval now;
    TimeGetNow(now);
    if (!m_Reader->Touch(track, m_CurrentSample, 1, now)) {
        m_Output->SetSampleRange(track, m_CurrentSample, 1);
        m_Reader->AddToCache(new SampleRange(track, m_CurrentSample, 1, m_Output, now));
        g_logger.Write(kLornLogTrace, "KivoSampleDecoder(%p)::Decode cached frame %d", static_cast<void*>(this),
                       static_cast<int>(m_CurrentSample));
    }
    ReleaseOutputBuffer();
}

void KivoSampleDecoder::DropBatch(const uint8_t* data) {
    std::lock_guard<std::mutex> lock(m_Reader->m_DecodingQueueMutex);
    auto& queue = m_Reader->m_DecodingQueue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->data == data) {
            FreeBatchData(it->data);
            queue.erase(it);
            return;
        }
    }
}

void KivoSampleDecoder::DropCarried() {
    std::lock_guard<std::mutex> lock(m_Reader->m_DecodingQueueMutex);
    for (CompSamples_s& batch : m_Reader->m_DecodingQueue) {
        FreeBatchData(batch.data);
    }
    m_Reader->m_DecodingQueue.clear();
    m_Carried = 0;
}

void KivoSampleDecoder::FailUndecoded(const CompSamples_s& batch) {
    m_Reader->Fail(batch.requested, batch.end);
    std::lock_guard<std::mutex> lock(m_Reader->m_DecodingQueueMutex);
    for (const CompSamples_s& queued : m_Reader->m_DecodingQueue) {
        m_Reader->Fail(queued.requested, queued.end);
    }
}

void KivoSampleDecoder::Restart() {
    avcuResetDecoder(m_Stream.decoder);
    m_Stream.data = nullptr;
    m_Stream.size = 0;
    ReleaseOutputBuffer();
    m_CurrentSample = kNoSample;
    m_Restart = false;
    // Every batch of the decoding queue is this one or one whose data went with the reset.
    DropCarried();
}

void KivoSampleDecoder::DropCarriedIfDone(const uint8_t* current) {
    std::lock_guard<std::mutex> lock(m_Reader->m_DecodingQueueMutex);
    auto& queue = m_Reader->m_DecodingQueue;
    if (!queue.empty() && queue.front().data != current && queue.front().end <= m_CurrentSample) {
        FreeBatchData(queue.front().data);
        queue.pop_front();
        m_Carried = 0;
    }
}

bool KivoSampleDecoder::ContinuesInReadQueue(uint64_t end) {
    std::lock_guard<std::mutex> lock(m_Reader->m_ReadQueueMutex);
    return !m_Reader->m_ReadQueue.empty() && m_Reader->m_ReadQueue.front().requested == end;
}

void KivoSampleDecoder::Decode() {
    CompSamples_s batch;
    {
        std::lock_guard<std::mutex> lock(m_Reader->m_ReadQueueMutex);
        if (m_Reader->m_ReadQueue.empty()) {
            return;
        }
        batch = m_Reader->m_ReadQueue.front();
    }
    {
        std::lock_guard<std::mutex> lock(m_Reader->m_DecodingQueueMutex);
        m_Reader->m_DecodingQueue.push_back(batch);
    }
    {
        std::lock_guard<std::mutex> lock(m_Reader->m_ReadQueueMutex);
        m_Reader->m_ReadQueue.pop_front();
    }
    // A request waiting for this batch to leave the read queue may be read now.
    m_Reader->WakeReader();
    timeval start;
    TimeGetNow(start);
    g_logger.Write(kLornLogTrace, "--ENTER KivoSampleDecoder(%p)::Decode (%d,%llu,%d)", static_cast<void*>(this),
                   static_cast<int>(batch.track), static_cast<unsigned long long>(batch.first),
                   static_cast<int>(batch.end));
    const uint64_t requested = batch.requested;
    try {
        DecodeRun(batch, m_Reader->Flags());
    } catch (const ThreadInterrupted&) {
        g_logger.Write(kLornLogTrace, "KivoSampleDecoder(%p)::Decode decoder interrupted", static_cast<void*>(this));
        // The batch stays in the decoding queue, whose clean-up frees its data.
        avcuResetDecoder(m_Stream.decoder);
        m_Stream.data = nullptr;
        m_Stream.size = 0;
        ReleaseOutputBuffer();
        throw;
    } catch (const DecodeFailed& failed) {
        // Refused or damaged stream: the batch is dropped, and the pictures it and the batches
        // going with it were to give fail rather than keep the host waiting.
        FailUndecoded(batch);
        g_logger.Write(kLornLogError, "KivoSampleDecoder(%p)::Decode dropped (%d,%llu,%d) result 0x%x error %u",
                       static_cast<void*>(this), static_cast<int>(batch.track),
                       static_cast<unsigned long long>(batch.first), static_cast<int>(batch.end), failed.result,
                       avcuGetErrorCode(m_Stream.decoder));
        Restart();
    } catch (...) {
        FailUndecoded(batch);
        g_logger.Write(kLornLogError, "KivoSampleDecoder(%p)::Decode unknown interruption", static_cast<void*>(this));
        Restart();
    }
    g_logger.Write(kLornLogTrace, ">>>>END   KivoSampleDecoder(%p)::Decode (%d frames) took %d ms",
                   static_cast<void*>(this), static_cast<int>(m_CurrentSample - requested),
                   static_cast<int>(Milliseconds(start)));
}

void KivoSampleDecoder::DecodeRun(CompSamples_s& batch, uint64_t flags) {
    AvcuDecoder* const decoder = m_Stream.decoder;
    if (flags == 2) {
        g_logger.Write(kLornLogTrace, "KivoSampleDecoder(%p)::Decode resetting decoder", static_cast<void*>(this));
        if (m_Reader->PreviousFlags() != 2) {
            avcuResetDecoder(decoder);
        }
    } else if (flags == 0 && batch.requested != m_CurrentSample) {
        avcuResetDecoder(decoder);
    } else if (m_Carried == 0 && flags == 1 && batch.requested != m_CurrentSample) {
        avcuResetDecoder(decoder);
        m_Restart = true;
    }
    m_Stream.data = batch.data;
    m_Stream.size = static_cast<uint32_t>(batch.total);
    m_Stream.end_of_stream = static_cast<uint8_t>(batch.endOfStream != 0);
    if (flags == 2 || ((m_PreviousFlags == 0 || m_PreviousFlags == kRequested) && batch.skip != 0)) {
        avcuSeekStream(decoder, batch.skip);
        g_logger.Write(kLornLogTrace, "KivoSampleDecoder(%p)::Decode skipping %d samples", static_cast<void*>(this),
                       batch.skip);
    }
    if (flags == 0 || flags == 2 || m_PreviousFlags == kRequested) {
        m_CurrentSample = batch.requested;
    }
    m_PreviousFlags = flags;
    if (m_Restart) {
        m_CurrentSample = batch.requested;
        avcuSeekStream(decoder, batch.skip);
        m_Restart = false;
    }
    g_logger.Write(kLornLogTrace, "KivoSampleDecoder(%p)::Decode end of stream %d", static_cast<void*>(this),
                   batch.endOfStream);

    bool carriedThis = false;
    timeval progress;
    TimeGetNow(progress);
    uint32_t idle = 0;
    for (uint64_t i = m_CurrentSample; i < batch.end;) {
        if (m_Output == nullptr) {
            NewOutputBuffer(batch.track);
        }
        interruption::Point();
        m_LastResult = avcuDecodeStream(&m_Stream, &m_Picture);
        m_Stream.size = 0;
        // An expired wait means the decoder is still at work (a slow machine): it is asked
        // again, and a stop request is seen at the interruption point. Any other error is a
        // refusal.
        const bool waited = TimedOut(m_LastResult, decoder);
        if ((m_LastResult & avcuMsgError) && !waited) {
            throw DecodeFailed{m_LastResult};
        }
        if (m_LastResult & avcuMsgPictureReady) {
            g_logger.Write(kLornLogTrace, "KivoSampleDecoder(%p)::Decode (frame %d) took %d ms",
                           static_cast<void*>(this), static_cast<int>(m_CurrentSample),
                           static_cast<int>(Milliseconds(progress)));
            TimeGetNow(progress);
            ++i;
            Cache(batch.track);
            if (flags == 2) {
                m_Restart = true;
                break;
            }
            ++m_CurrentSample;
        }
        if (m_LastResult & avcuMsgEmptyStreamBuffer) {
            g_logger.Write(kLornLogTrace, ">>>>END   KivoSampleDecoder(%p)::Decode _message&avcuMsgEmptyStreamBuffer",
                           static_cast<void*>(this));
            if (!m_Restart && flags == 1 && !m_Reader->ReadQueueEmpty()) {
                if (m_Carried == 0) {
                    if (ContinuesInReadQueue(batch.end)) {
                        if (m_CurrentSample != batch.end) {
                            ++m_Carried;
                            carriedThis = true;
                        }
                        break;
                    }
                    m_Restart = true;
                } else {
                    DropCarriedIfDone(batch.data);
                }
            }
        }
        if (m_LastResult & avcuMsgEndOfStream) {
            g_logger.Write(kLornLogTrace, ">>>>END   KivoSampleDecoder(%p)::Decode _message&avcuMsgEndOfStream",
                           static_cast<void*>(this));
            break;
        }
        if ((m_LastResult & avcuMsgPictureReady) || waited) {
            idle = 0;
        } else if (++idle >= 2) {
            // The decoder answers at once while it has nothing to give: pace the calls, and give
            // the batch up when its pictures never come.
            if (idle > kMaxIdleCalls) {
                throw DecodeFailed{m_LastResult};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (m_Carried != 0 && !carriedThis) {
        DropCarriedIfDone(batch.data);
    }
    // A run that ended the stream leaves the decoder flushed: it starts afresh for the next one.
    if (!m_Restart && !(m_LastResult & avcuMsgEndOfStream) && batch.endOfStream == 0) {
        if (!carriedThis) {
            // Done with its data, whether or not every picture came.
            m_Stream.data = nullptr;
            DropBatch(batch.data);
        }
    } else {
        avcuResetDecoder(decoder);
        m_Stream.data = nullptr;
        DropCarried();
    }
}

}  // namespace Vesk::Impl
