/*
 * Turns picture requests into decoded frames on two worker threads. A request allocates the
 * frame's output buffer and queues a record; the read thread loads the frame's bytes and passes
 * the record on; the decode thread decodes into the buffer and marks the frame done, or notes why
 * it failed. Frames and queues are shared under locks that nest in one order: request, delivery,
 * decode work, read work, frame, then a queue lock. Cancelling takes both work locks, so it waits
 * for the step in hand to end. Parse has to succeed before the track list can serve requests.
 */
#include "sc_mxf_file_trelkit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <memory>

#include <boost/make_shared.hpp>

#include "drusk/vesk_string.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "mxf_file_parser_trelkit.h"

namespace {

// Parse answers with this when the header walk throws a text instead of returning a result.
constexpr int kNotSupported = 6;

}  // namespace

// Builds the locks, events and decoder settings first and starts the threads last, because both
// threads use them as soon as they run. If a step throws, the destructor does not run, so cleanup
// rests on the members' own destructors and on StartThreads joining what it started.
CScMXFFileTrelkit::CScMXFFileTrelkit(CScString path, ILornComponentFactory* factory, Vesk::IStorageCallback*,
                                     float scale)
    : CScClipEngineBase(path) {
    m_ComponentFactory = factory;
    CreateLocks();
    m_IndexReadyEvent = std::make_unique<AutoResetEvent>();
    m_DecodeEvent = std::make_unique<AutoResetEvent>();
    m_ReadEvent = std::make_unique<AutoResetEvent>();

    // Everything the threads may read is in place before they start.
    if (const uint32_t divisor = ScaleDivisorFor(scale)) {
        // Reached only for a supported scale; any other, such as 0.3, leaves the divisor at its
        // default of 1.
        m_ScaleDivisor = divisor;
    }
    m_DecoderControl = orvane_halden_mp4stp_decoder::publicBasicCtrl;
    m_DecoderControl.SetWord(0, 16);
    m_DecoderControl.SetWord(8, 16);
    m_DecoderControl.SetWord(12, 2);
    m_DecoderControl.SetWord(16, 4);
    // The divisor is kept twice, in the control block for the decoder and in m_ControlDivisor for
    // getFrameSize. DecodeFrame refuses a picture while the two differ.
    m_DecoderControl.SetWord(36, m_ScaleDivisor);
    m_ControlDivisor = m_ScaleDivisor;
    m_DecoderControl.bytes[58] = 1;
    StartThreads();
}

// The threads have to be joined first: they wait on the events and use the queues, frames, decoder
// and locks that are released below.
CScMXFFileTrelkit::~CScMXFFileTrelkit() {
    StopThreads();
    m_IndexReadyEvent.reset();
    m_DecodeEvent.reset();
    m_ReadEvent.reset();
    ClearQueues();
    if (m_Decoder.IsInitialized()) {
        m_Decoder.Terminate();
    }
    ClearTrackList();
    m_AudioBuffers.clear();
    m_AudioReadLock.Reset();
    m_FrameLock.Reset();
    m_ReadWorkLock.Reset();
    m_DecodeWorkLock.Reset();
    m_DeliveryLock.Reset();
    m_RequestLock.Reset();
    m_StorageCallback.Reset();
    m_ComponentFactory.Reset();
    m_AudioTryLock.Reset();
    m_ReadQueueLock.Reset();
    m_DecodeQueueLock.Reset();
}

// Runs the parser over this engine and prepares the sound buffers. A nonzero result returns before
// the wait, so a refused file cannot block on an index that will not come.
int32_t CScMXFFileTrelkit::Parse() {
    const auto parser = boost::make_shared<CMXFFileParserTrelkit>();
    // The parser borrows the event; the engine keeps ownership and waits on it below.
    parser->m_IndexReadyEvent = m_IndexReadyEvent.get();
    int result;
    try {
        result = parser->ParseTrelkit(this);
    } catch (const char*) {
        // The header walk's own refusals: a missing essence container, an unknown container.
        result = kNotSupported;
    }
    if (result != 0) {
        return result;
    }
    // The sound buffer sets are created only once the index has been signalled ready.
    m_IndexReadyEvent->Wait();
    CreateAudioBufferSets();
    return 0;
}

// Creates the locks one by one through the host's factory. A failure part way throws out of the
// constructor, and the smart pointers release the locks already made.
void CScMXFFileTrelkit::CreateLocks() {
    LornPtr<ILornLock>* const locks[] = {std::addressof(m_DecodeQueueLock), std::addressof(m_ReadQueueLock),
                                         std::addressof(m_RequestLock),     std::addressof(m_DeliveryLock),
                                         std::addressof(m_DecodeWorkLock),  std::addressof(m_ReadWorkLock),
                                         std::addressof(m_FrameLock),       std::addressof(m_AudioReadLock)};
    for (LornPtr<ILornLock>* lock : locks) {
        lorncheck(m_ComponentFactory->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornLock,
                                                     lock->OutArg()));
    }
    // This one is asked for by a different interface, so it cannot go through the loop above.
    lorncheck(m_ComponentFactory->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornTryLock,
                                                 m_AudioTryLock.OutArg()));
}

// Starting the second thread can throw while the first already runs. Destroying a std::thread that
// is still joinable ends the process, so the started one is stopped and joined before the
// exception goes on.
void CScMXFFileTrelkit::StartThreads() {
    try {
        m_DecodeThread = std::thread(&CScMXFFileTrelkit::DecodeThread, this);
        m_ReadThread = std::thread(&CScMXFFileTrelkit::ReadThread, this);
    } catch (...) {
        StopThreads();  // a thread that did start must not outlive the half-built engine
        throw;
    }
}

// Each flag is set before its event, so a thread woken by the event already sees the flag. The
// flags are read only after a wait, which means a thread busy with its queue works it empty before
// it leaves.
void CScMXFFileTrelkit::StopThreads() {
    m_StopDecodeThread = true;
    if (m_DecodeEvent) {
        m_DecodeEvent->Set();
    }
    m_StopReadThread = true;
    if (m_ReadEvent) {
        m_ReadEvent->Set();
    }
    // Testing joinable lets this run after a partial start, or a second time, without harm.
    for (std::thread* thread : {&m_DecodeThread, &m_ReadThread}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
}

// Looks the record up by its contents, because the threads work on a copy and not on the queued
// object. A queue without a match stays as it is.
void CScMXFFileTrelkit::RemoveRequest(std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>>& queue,
                                      const REQUEST_QUEUE_INFO& request) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if ((*it)->SameRequest(request)) {
            queue.erase(it);
            return;
        }
    }
}

// Asks for one picture, frame `first`; `count` is only carried along in the record. Tracks other
// than picture tracks and frames the map does not hold are ignored. The request lock keeps two
// callers from both finding the frame without a buffer and queueing it twice.
void CScMXFFileTrelkit::Request_Push_Back(uint32_t track, uint64_t first, uint64_t count) {
    const TrackInfo* info = GetTrack(track);
    if (info == nullptr || info->TrackType != TrackInfo::kPicture) {
        return;
    }
    CScHeldLock request(m_RequestLock.get());
    FRAMEINFO* frame = info->FrameMaps.GetFrame(first);
    if (frame == nullptr) {
        return;
    }
    CScHeldLock frameLock(m_FrameLock.get());
    // A frame with a buffer is already queued, in work or decoded, so a further request just adds
    // a reference.
    if (frame->DecodedBuffer) {
        ++frame->RefCount;
        return;
    }
    // The size is fixed with the divisor in force now. If the working scale changes before the
    // decode, DecodeFrame sees that the sizes differ and fails the picture.
    frame->DecodedSize = getFrameSize(uint16_t(info->VideoFormat.StoredWidth), uint16_t(info->VideoFormat.StoredHeight));
    frame->DecodedBuffer = std::make_unique<uint8_t[]>(frame->DecodedSize);
    frame->DecodeDone = false;
    frame->RefCount = 1;
    auto record = std::make_unique<REQUEST_QUEUE_INFO>();
    record->Track = track;
    record->Sample = first;
    record->Count = count;
    record->Offset = frame->Offset;
    record->Size = frame->Size;
    {
        CScHeldLock queue(m_ReadQueueLock.get());
        m_ReadQueue.push_back(std::move(record));
    }
    // Signalled after the record is in the queue, so the woken thread finds it.
    m_ReadEvent->Set();
}

// Reads the bytes of queued frames in order and hands each record to the decode thread.
void CScMXFFileTrelkit::ReadThread() {
    for (;;) {
        m_ReadEvent->Wait();
        if (m_StopReadThread) {
            return;
        }
        // One wake-up works the queue empty, since several Set calls made before the thread waits
        // again can count as one.
        for (;;) {
            CScHeldLock work(m_ReadWorkLock.get());
            REQUEST_QUEUE_INFO head;
            {
                CScHeldLock queue(m_ReadQueueLock.get());
                if (m_ReadQueue.empty()) {
                    break;
                }
                // The head is copied and stays queued until its work is over; the queue lock is
                // held only for the copy, so new requests can be added during the read.
                head = *m_ReadQueue.front();
            }
            FRAMEINFO* frame = RequestFrame(head.Track, head.Sample);
            // A frame that cannot be read is handed to the decode step unread, which fails it.
            // The work lock keeps cancels off this frame's read buffer; deliveries do not wait.
            if (frame != nullptr && !ReadFrame(*frame)) {
                frame->DropRead();
            }
            auto next = std::make_unique<REQUEST_QUEUE_INFO>(head);
            if (frame != nullptr) {
                next->Offset = frame->Offset;
                next->Size = frame->Size;
            }
            {
                CScHeldLock queue(m_DecodeQueueLock.get());
                m_DecodeQueue.push_back(std::move(next));
            }
            m_DecodeEvent->Set();
            // The record leaves this queue only after it has joined the decode queue. The work
            // lock is still held, so a cancel cannot come between the two steps.
            CScHeldLock queue(m_ReadQueueLock.get());
            RemoveRequest(m_ReadQueue, head);
        }
    }
}

// Checks the bytes read for one frame, sets the decoder up if needed and decodes into the frame's
// buffer. Failures are thrown as text, which DecodeThread stores as the frame's Failure.
void CScMXFFileTrelkit::DecodeFrame(FRAMEINFO& frame) {
    namespace dec = orvane_halden_mp4stp_decoder;
    const auto check = [](bool condition, const char* text) {
        if (!condition) {
            throw std::runtime_error(std::string("it does not decode (\"") + text + "\" fails)");
        }
    };
    if (frame.ReadBuffer == nullptr) throw std::runtime_error("it cannot be read from the file");
    // Position of the frame inside the read buffer: with Offset 5000 and ReadOffset 4096 it is
    // 904. Should Offset lie before ReadOffset, the unsigned difference wraps to a huge value and
    // the next check refuses it.
    const uint64_t at = frame.Offset - frame.ReadOffset;
    check(at < frame.ReadSize, "frame within the bytes read");
    // Only an element that begins with the picture element's key is the picture of this unit.
    const TrackInfo* picture = GetTrack(0);
    if (picture != nullptr && picture->ElementKeyKnown &&
        (frame.ReadSize - at < picture->ElementKey.size() ||
         !std::equal(picture->ElementKey.begin(), picture->ElementKey.end(), frame.ReadBuffer.get() + at))) {
        throw std::runtime_error(ElementKeyProblem(*picture, frame.Offset));
    }
    const uint64_t length = GetRealDataLength(frame.ReadBuffer.get() + at, size_t(frame.ReadSize - at));
    // At least 4 is needed because 4 is subtracted below; a smaller length would wrap around.
    check(length > 3, "sufficient input buffer");
    check(m_EssenceHeaderLength + length <= frame.ReadSize - at, "element within the bytes read");
    const uint8_t* data = frame.ReadBuffer.get() + at + m_EssenceHeaderLength;
    // The decoder is given the element's data without its last four bytes: a length of 1000
    // becomes 996.
    const uint32_t size = uint32_t(length - 4);
    // The exchange reads and clears the flag in one step, so a scale change arriving later sets it
    // again and is picked up by the next frame.
    if (m_DecoderNeedsReset.exchange(false) && m_Decoder.IsInitialized()) {
        m_Decoder.Terminate();
    }
    if (!m_Decoder.IsInitialized()) {
        const bool ycbcr = m_PictureKind == 1;
        m_DecoderControl.SetWord(12, ycbcr ? 2 : 3);
        m_DecoderControl.SetWord(16, ycbcr ? 4 : 3);
        m_DecoderControl.SetWord(20, 1);
        m_DecoderControl.SetWord(24, ycbcr ? 0 : 2);
        m_DecoderControl.SetWord(28, ycbcr ? 2 : 0);
        m_DecoderControl.SetWord(36, m_ControlDivisor);
        check(m_Decoder.Initialize(&m_DecoderControl, data, size, &m_DecoderStreamInfo, &m_DecoderStatus) == 0,
              "decoder initialized successfully");
        check(m_DecoderStreamInfo.bytes[19] == (ycbcr ? 2 : 3), "supported chroma format");
    }
    // The decoder reports its dimensions low byte first: 0x80, 0x07 gives 0x0780, or 1920.
    const uint16_t width = uint16_t(m_DecoderStreamInfo.bytes[22] | m_DecoderStreamInfo.bytes[23] << 8);
    const uint16_t height = uint16_t(m_DecoderStreamInfo.bytes[24] | m_DecoderStreamInfo.bytes[25] << 8);
    // Compares what the decoder will write with what was allocated. A buffer made for 1920x1080 at
    // divisor 2 with 4 bytes a pixel holds 2088960 bytes; at divisor 1 the picture needs 8355840,
    // so it is refused before anything is written.
    check(m_DecoderControl.Word(36) == m_ControlDivisor && getFrameSize(width, height) == frame.DecodedSize,
          "correct output buffer");
    check(m_Decoder.DecodeFrame(data, size, frame.DecodedBuffer.get(), uint32_t(frame.DecodedSize), 0, 0, nullptr,
                                0, 0, &m_DecoderStatus, 0) == 0,
          "decoded frame successfully");
}

void CScMXFFileTrelkit::DecodeThread() {
    for (;;) {
        m_DecodeEvent->Wait();
        if (m_StopDecodeThread) {
            return;
        }
        for (;;) {
            CScHeldLock work(m_DecodeWorkLock.get());
            REQUEST_QUEUE_INFO head;
            {
                CScHeldLock queue(m_DecodeQueueLock.get());
                if (m_DecodeQueue.empty()) {
                    break;
                }
                head = *m_DecodeQueue.front();
            }
            if (FRAMEINFO* frame = RequestFrame(head.Track, head.Sample)) {
                bool decode;
                {
                    CScHeldLock frameLock(m_FrameLock.get());
                    // A queued frame may come without an output buffer; it then gets one here,
                    // with a single reference.
                    if (!frame->DecodedBuffer) {
                        const TrackInfo* info = GetTrack(head.Track);
                        frame->DecodedSize = getFrameSize(uint16_t(info->VideoFormat.StoredWidth),
                                                          uint16_t(info->VideoFormat.StoredHeight));
                        frame->DecodedBuffer = std::make_unique<uint8_t[]>(frame->DecodedSize);
                        frame->DecodeDone = false;
                        frame->RefCount = 1;
                    }
                    decode = !frame->DecodeDone;
                    // Once the picture is done the frame may be released and asked for again, and
                    // the read thread then fills the read buffer anew: drop it before that can be.
                    if (!decode) {
                        frame->DropRead();
                    }
                }
                // Until DecodeDone no one else touches the buffer; the work lock keeps cancels off.
                if (decode) {
                    // A frame that arrives without its bytes gets one more read here before it is
                    // given up.
                    if (!frame->ReadBuffer && !ReadFrame(*frame)) {
                        frame->DropRead();
                    }
                    // A picture that cannot be read or decoded is not delivered: no stand-in
                    // picture goes out as if it were the file's.
                    std::string failure;
                    try {
                        DecodeFrame(*frame);
                    } catch (const std::exception& e) {
                        failure = e.what();
                    } catch (...) {
                        failure = "it does not decode";
                    }
                    if (failure.empty() && !frame->ReadBuffer) failure = "it cannot be read from the file";
                    CScHeldLock frameLock(m_FrameLock.get());
                    // Failure and DecodeDone change under the same lock, so whoever sees the frame
                    // done also sees its outcome. DecodeDone is set for failed pictures too; an
                    // empty Failure marks success.
                    frame->DropRead();
                    frame->Failure = failure;
                    frame->DecodeDone = true;
                }
            }
            CScHeldLock queue(m_DecodeQueueLock.get());
            RemoveRequest(m_DecodeQueue, head);
        }
    }
}

// Cancels frame `first` only; the count is not used. A finished picture is dropped at once, a
// waiting one together with its queue record. With both work locks held, neither thread is using
// the frame's buffers.
void CScMXFFileTrelkit::CancelPrefetchRange(uint32_t track, uint64_t first, uint64_t) {
    CScHeldLock request(m_RequestLock.get());
    CScHeldLock delivery(m_DeliveryLock.get());
    CScHeldLock decodeWork(m_DecodeWorkLock.get());
    CScHeldLock readWork(m_ReadWorkLock.get());
    FRAMEINFO* frame = RequestFrame(track, first);
    if (frame == nullptr) {
        return;
    }
    CScHeldLock frameLock(m_FrameLock.get());
    if (frame->DecodeDone) {
        frame->DropDecoded();
    }
    for (auto* queue : {&m_ReadQueue, &m_DecodeQueue}) {
        ILornLock* lock = queue == &m_ReadQueue ? m_ReadQueueLock.get() : m_DecodeQueueLock.get();
        CScHeldLock held(lock);
        for (auto it = queue->begin(); it != queue->end(); ++it) {
            if ((*it)->Track == track && (*it)->Sample == first) {
                frame->DropDecoded();
                frame->DropRead();
                queue->erase(it);
                // The erase has invalidated the iterator, so the loop must end here.
                break;
            }
        }
    }
}

// Takes the locks in the same order as CancelPrefetchRange; a different order could deadlock the
// two. Finished pictures go first, then everything still queued, and last the decoder, which the
// next DecodeFrame sets up again from its own data.
void CScMXFFileTrelkit::CancelAllPrefetchRange() {
    CScHeldLock request(m_RequestLock.get());
    CScHeldLock delivery(m_DeliveryLock.get());
    CScHeldLock decodeWork(m_DecodeWorkLock.get());
    CScHeldLock readWork(m_ReadWorkLock.get());
    CScHeldLock frameLock(m_FrameLock.get());
    if (GetTrackType(0) == TrackInfo::kPicture) {
        for (const auto& group : m_TrackList[0]->FrameMaps.Groups) {
            for (const auto& frame : group->Frames) {
                if (frame->DecodeDone) {
                    frame->DropDecoded();
                }
            }
        }
    }
    for (auto* queue : {&m_ReadQueue, &m_DecodeQueue}) {
        CScHeldLock held(queue == &m_ReadQueue ? m_ReadQueueLock.get() : m_DecodeQueueLock.get());
        for (const auto& record : *queue) {
            if (FRAMEINFO* frame = RequestFrame(record->Track, record->Sample)) {
                frame->DropDecoded();
                frame->DropRead();
            }
        }
        queue->clear();
    }
    // Workers are held off by the work locks, so the decoder is ours here.
    if (m_Decoder.IsInitialized()) {
        m_Decoder.Terminate();
    }
}

// An unsupported scale keeps the divisor in use. The new divisor is stored before the reset flag,
// so the decode thread, once it sees the flag, sets the decoder up with the new value.
void CScMXFFileTrelkit::SetWorkingScaleFactor(float scale) {
    if (const uint32_t divisor = ScaleDivisorFor(scale)) {
        m_ScaleDivisor = divisor;
    }
    if (m_ControlDivisor != m_ScaleDivisor) {
        m_ControlDivisor = m_ScaleDivisor;
        m_DecoderNeedsReset = true;
    }
}

// Each side is rounded up to a multiple of 16 and then divided. For 1920x1080 at divisor 2 that is
// 1920x1088, then 960x544, giving 2088960 bytes at 4 bytes a pixel.
uint32_t CScMXFFileTrelkit::getFrameSize(uint16_t width, uint16_t height) const {
    const uint32_t d = m_ControlDivisor;
    const auto scaled = [d](uint16_t length) {
        const uint16_t aligned = uint16_t((uint32_t(length) + 15u) & ~15u);
        return uint16_t((aligned + d - 1) / d);
    };
    return uint32_t(scaled(width)) * scaled(height) * (m_PictureKind == 1 ? 4u : 6u);
}

FRAMEINFO* CScMXFFileTrelkit::PictureFrame(uint64_t frame) const {
    return m_TrackList.empty() ? nullptr : m_TrackList[0]->FrameMaps.GetFrame(frame);
}

// The cast assigns just the camera part of the frame record, so user-defined values set earlier
// survive; SetUserDefinedMetadata does the reverse.
void CScMXFFileTrelkit::SetCameraMetadata(uint64_t frame, const CAMERA_METADATA& values) {
    if (FRAMEINFO* info = PictureFrame(frame)) {
        static_cast<CameraValues&>(*info) = values;
        info->HasCameraMetadata = true;
    }
}

void CScMXFFileTrelkit::SetUserDefinedMetadata(uint64_t frame, const CAMERA_METADATA& values) {
    if (FRAMEINFO* info = PictureFrame(frame)) {
        static_cast<UserDefinedValues&>(*info) = values;
        info->HasCameraMetadata = true;
    }
}

// Joins both parts into one record. Valid is true once either setter has run for the frame, even
// if the other part was never set.
CAMERA_METADATA CScMXFFileTrelkit::GetAllCameraMetadata(uint64_t frame) const {
    CAMERA_METADATA values;
    if (const FRAMEINFO* info = PictureFrame(frame)) {
        static_cast<CameraValues&>(values) = *info;
        static_cast<UserDefinedValues&>(values) = *info;
        values.Valid = info->HasCameraMetadata;
    }
    return values;
}

void CScMXFFileTrelkit::SetStorageCallback(Vesk::IStorageCallback*) {}

void CScMXFFileTrelkit::ClearTrackList() { m_TrackList.clear(); }

// Takes no locks. The destructor calls it after joining the threads; a call while they run would
// need both queue locks.
void CScMXFFileTrelkit::ClearQueues() {
    m_ReadQueue.clear();
    m_DecodeQueue.clear();
}

// Exact comparison works because these scales are powers of two, which a float holds exactly.
// Callers read 0 as a request to keep the current divisor.
uint32_t CScMXFFileTrelkit::ScaleDivisorFor(float scale) {
    if (scale == 1.0f) return 1;
    if (scale == 0.5f) return 2;
    if (scale == 0.25f) return 4;
    if (scale == 0.125f) return 8;
    if (scale == 0.0625f) return 16;
    return 0;
}
