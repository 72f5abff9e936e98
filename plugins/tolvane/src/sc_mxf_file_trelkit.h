// CScMXFFileTrelkit, the clip engine: one object per open MXF clip file. Construction creates the
// host lock objects and events and starts the read and decode threads; destruction stops and
// joins both threads before anything they use is freed. The parse step fills the track list,
// the frame map and the audio element lists; afterwards they are only read, without locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "auto_reset_event.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_lock.h"
#include "rudvek/decoder_mp4.h"
#include "sc_clip_engine_base.h"

class CScMXFFileTrelkit final : public CScClipEngineBase {
public:
    // Throws the negative host result as an int when a lock object cannot be created; whatever
    // was built is released again. The callback is not kept.
    CScMXFFileTrelkit(CScString path, ILornComponentFactory* factory, Vesk::IStorageCallback* callback,
                      float scale);
    CScMXFFileTrelkit(const CScMXFFileTrelkit&) = delete;
    CScMXFFileTrelkit& operator=(const CScMXFFileTrelkit&) = delete;
    ~CScMXFFileTrelkit() override;

    int32_t Parse() override;

    void SetStorageCallback(Vesk::IStorageCallback* callback);

    // Camera values of frame `frame` of the picture track (track 0). The setters ignore a frame
    // the map does not hold; the getter answers an invalid record for it.
    void SetCameraMetadata(uint64_t frame, const CAMERA_METADATA& values);
    void SetUserDefinedMetadata(uint64_t frame, const CAMERA_METADATA& values);
    CAMERA_METADATA GetAllCameraMetadata(uint64_t frame) const;

    void ClearTrackList();
    void ClearQueues();

    void Request_Push_Back(uint32_t track, uint64_t first, uint64_t count);
    void CancelPrefetchRange(uint32_t track, uint64_t first, uint64_t count) override;
    void CancelAllPrefetchRange() override;
    void SetWorkingScaleFactor(float scale) override;
    // Decoded picture bytes at the current divisor.
    uint32_t getFrameSize(uint16_t width, uint16_t height) const;

    // The decoder divisor for a working scale: 1, 0.5, 0.25, 0.125, 0.0625 -> 1, 2, 4, 8, 16;
    // 0 for any other scale.
    static uint32_t ScaleDivisorFor(float scale);

    // Filled by the parse step, read-only afterwards.
    uint32_t m_ScaleDivisor = 1;
    orvane_halden_mp4stp_decoder::BasicCtrl m_DecoderControl{};
    orvane_halden_mp4stp_decoder::StreamInfo m_DecoderStreamInfo{};
    orvane_halden_mp4stp_decoder::DecodeStatus m_DecoderStatus{};
    orvane_halden_mp4stp_decoder::CDecoderMP4_API m_Decoder;
    std::atomic<bool> m_DecoderNeedsReset{true};
    std::atomic<uint32_t> m_ControlDivisor{1};  // the divisor word of m_DecoderControl, as set
    int32_t m_PictureKind = 0;           // 1 YCbCr (4:2:2, 4 bytes a pixel), 2 RGB (4:4:4, 6); 0 before parsing
    bool m_IsStudioProfile = false;
    uint32_t m_ComponentDepth = 10;

    // Guarded by the queue locks.
    std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>> m_ReadQueue;
    std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>> m_DecodeQueue;

    // Lock objects besides the base's; CreateLocks gives the creation order.
    LornPtr<ILornLock> m_DecodeQueueLock;
    LornPtr<ILornLock> m_ReadQueueLock;
    LornPtr<ILornLock> m_RequestLock;
    LornPtr<ILornLock> m_DecodeWorkLock;
    LornPtr<ILornLock> m_ReadWorkLock;

    std::unique_ptr<AutoResetEvent> m_IndexReadyEvent;
    std::unique_ptr<AutoResetEvent> m_DecodeEvent;
    std::unique_ptr<AutoResetEvent> m_ReadEvent;

private:
    void CreateLocks();
    void StartThreads();
    // Asks both threads to stop, wakes them and waits until they have left their loops.
    void StopThreads();
    void DecodeThread();
    void ReadThread();
    FRAMEINFO* PictureFrame(uint64_t frame) const;
    void DecodeFrame(FRAMEINFO& frame);
    // Removes the first record equal to `request` from the queue. Under its queue lock.
    static void RemoveRequest(std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>>& queue,
                              const REQUEST_QUEUE_INFO& request);

    LornPtr<ILornComponentFactory> m_ComponentFactory;
    LornPtr<Vesk::IStorageCallback> m_StorageCallback;  // stays empty: reads go to the descriptors
    std::thread m_DecodeThread;
    std::thread m_ReadThread;
    std::atomic<bool> m_StopDecodeThread{false};
    std::atomic<bool> m_StopReadThread{false};
};
