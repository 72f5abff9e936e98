// The raw clip engine: one object per open raw MXF clip. It keeps the Tolvane engine's track
// records, frame map and request records, and develops pictures through the raw developer
// library instead of decoding them: one read thread and two decode threads (even frames on the
// first, odd on the second), each decode thread with its own developer. Construction picks the
// OpenCL development device and prepares the development records; destruction stops and joins
// the three threads before anything they use is freed.
#pragma once

#include <CL/cl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auto_reset_event.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "frame_map_list.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_lock.h"
#include "sc_clip_engine_base.h"
#include "sc_string.h"
#include "trelkit/klv/types.h"
#include "trelkit/metadata/values.h"
#include "vostrel/raw_dev.h"

namespace vantor {

struct RawFormat;

// Camera values of one frame as the raw build keeps them. A 16-bit value of -1 and a mode of 255
// mean absent.
struct CAMERA_METADATA {
    int16_t IsoSensitivity = -1;
    int16_t ExposureIndex = -1;
    int16_t WhiteBalance = -1;
    uint8_t CdlGamma = 255;
    std::vector<Binary16> AscCdl;
    std::string CameraAttributes;
    int32_t CaptureFrameRate[2] = {-1, -1};
    uint8_t AutoWhiteBalanceMode = 255;
    uint8_t GammaCode[2] = {255, 255};
    UserDefinedValues UserDefined;
    bool Valid = false;
};

enum METADATA_TYPE : uint32_t { kCameraUnitMetadata = 0, kUserDefinedMetadata = 1 };

// Raw video formats.
enum : uint32_t { VF_Unknown = 0 };

// IEEE 754 binary16 to binary32, subnormals, infinities and NaN included.
float HalfToFloat(const Binary16& value);

// The settings both decode threads develop with, copied together.
struct DevelopmentSettings {
    orvane_raw_dev::RawDevControl3 Control;
    orvane_raw_dev::RawDevControlColorConv ColorConv;
};

class CScMXFFileTrelkit final : public CScClipEngineBase {
public:
    // The marker file that forces a CPU device, relative to the working folder.
    static constexpr const wchar_t* kUseCpuMarker =
        L"Users/Shared/Library/Application Support/Orvane/OrvaneRawDev/UseCPU.dat";

    // Throws the negative host result as an int when a lock object cannot be created. The
    // callback is not kept.
    CScMXFFileTrelkit(CScString path, ILornComponentFactory* factory, Vesk::IStorageCallback* callback,
                      float scale);
    CScMXFFileTrelkit(const CScMXFFileTrelkit&) = delete;
    CScMXFFileTrelkit& operator=(const CScMXFFileTrelkit&) = delete;
    ~CScMXFFileTrelkit() override;

    // 0 parsed, 1 the file cannot be read as a stream, 6 not a supported raw clip. Never waits for
    // an index the file does not have.
    int32_t Parse() override;

    // OpenCL devices.
    void CreateDeviceList();
    // 1 for a null name, else 0 with the device's name written.
    static int64_t GetDeviceName(const cl_device_id& device, std::wstring* name);

    // Working scale to resolution code; both developers re-initialise when the code changes.
    void SetWorkingScaleFactor(float scale) override;
    // `length` developed at the current resolution code, rounded up.
    uint16_t getScaledLength(uint16_t length) const;
    uint32_t GetBytesPerPixel() const { return 2; }
    // Takes the raw format the parser recognised.
    void ApplyRawFormat(const RawFormat& format);
    // Resolves a Saltor-format clip's camera; no effect on other formats.
    void SetQuilletCameraType(bool type);
    void SetVideoLineMap(const std::vector<int32_t>& map);
    void getVideoLineMap(std::vector<int32_t>& out) const;
    // Deletes every queued request; only the destructor calls it, after the threads have ended.
    void ClearQueues();

    // A copy of the development records, taken under the settings lock.
    DevelopmentSettings Settings() const;
    uint32_t ResolutionCode() const;
    // Whether the settings changed since each thread last initialised its developer.
    bool ReinitPending(int thread) const;

    // Camera values of frame `frame` of the picture track; the setters ignore a frame the map
    // does not hold, the getter answers an invalid record for it.
    void SetCameraMetadata(uint64_t frame, const CAMERA_METADATA& values);
    void SetUserDefinedMetadata(uint64_t frame, const CAMERA_METADATA& values);
    CAMERA_METADATA GetAllCameraMetadata(uint64_t frame) const;
    // Brings the development settings up to date with camera-unit values.
    void CheckIfNewCameraData(METADATA_TYPE type, const CAMERA_METADATA& values);

    // Picture requests. A look-ahead request holds no count on the frame.
    void Request_Push_Back(uint32_t track, uint64_t sample, uint64_t count, bool lookAhead);
    void CancelPrefetchRange(uint32_t track, uint64_t sample, uint64_t count) override;
    void CancelAllPrefetchRange() override;

    // For tests: the developer of decode thread 0 or 1 (null when it has none), and which thread
    // developed each frame, in order. Read while the threads are idle.
    orvane_raw_dev::OrvaneRawDevInternal* Developer(int thread) const;
    std::vector<std::pair<int, uint64_t>> Developed() const;
    // For tests: called on a decode thread with the frame's sample after its development is
    // recorded and before the frame is done, holding no lock but the thread's work lock. Set
    // while the threads are idle.
    void SetBeforeDoneForTesting(std::function<void(uint64_t sample)> hook) { m_BeforeDoneForTesting = std::move(hook); }

    // OpenCL devices and the camera kind.
    std::vector<cl_device_id> m_devices_gpu;
    std::vector<cl_device_id> m_devices_cpu;
    cl_device_id m_Device = nullptr;
    bool m_UseCPU = false;
    std::atomic<uint32_t> m_Vid_Format{VF_Unknown};
    uint32_t m_CameraKind = 0;
    int32_t m_EssenceContainerKind = -1;

    // Picture facts of the header metadata.
    uint32_t m_WhiteReferenceLevel = uint32_t(-1);
    uint32_t m_BlackReferenceLevel = uint32_t(-1);
    uint32_t m_ColourRange = uint32_t(-1);
    uint32_t m_HorizontalSubsampling = 0;
    uint32_t m_VerticalSubsampling = 0;
    uint8_t m_ColourSiting = 0;
    uint32_t m_CdciComponentDepth = 0;
    KLVKey m_PictureEssenceCoding{};
    uint32_t m_AspectRatio[2] = {};
    uint32_t m_DisplayHeight = 0;
    uint32_t m_DisplayWidth = 0;
    int64_t m_DisplayXOffset = 0;
    int64_t m_DisplayYOffset = 0;
    uint32_t m_SampledHeight = 0;
    uint32_t m_SampledWidth = 0;
    int64_t m_SampledXOffset = 0;
    int64_t m_SampledYOffset = 0;
    uint32_t m_StoredHeight = 0;
    uint32_t m_StoredWidth = 0;
    int64_t m_FrameLayoutCode = 0;
    uint8_t m_CaptureGammaUID[16] = {};
    std::vector<int32_t> m_VideoLineMap;
    uint32_t m_AudioQuantizationBits = 0;
    UMID m_MaterialPackageUMID;
    UMID m_SourcePackageUMID;
    bool m_IsDropFrame = false;
    uint64_t m_StartTimecode = 0;

    // The tone curve the colour-conversion record points at.
    std::vector<float> m_ToneCurve;

private:
    struct DecodeLane {
        std::unique_ptr<AutoResetEvent> Event;
        std::thread Thread;
        std::atomic<bool> Stop{false};
        LornPtr<ILornLock> QueueLock;
        LornPtr<ILornLock> WorkLock;
        std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>> Queue;
        std::unique_ptr<orvane_raw_dev::OrvaneRawDevInternal> RawDev;
        bool Reinit = true;  // under m_SettingsLock
    };

    class CancelLocks;
    // The read queue and the two decode queues, each with its lock.
    std::array<std::pair<std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>>*, ILornLock*>, 3> Queues();
    void CreateLocks();
    void ChooseDevice();
    void BuildToneCurve();
    void StopThreads();
    void ReadThread();
    void DecodeThread(int lane);
    // The resolution code of a working scale for the clip's width; 0 for an unlisted scale.
    uint32_t CodeFor(float scale) const;
    // Sets the code; re-initialises both developers when it changes. Under m_SettingsLock.
    void ApplyCode(uint32_t code);
    // Bytes of one developed plane of the picture track at `code`.
    uint64_t PlaneBytes(uint32_t code) const;
    // Develops the frame on `lane`'s developer; false when it could not be developed.
    bool Develop(DecodeLane& lane, FRAMEINFO& frame);
    // Empty when the frame's read bytes begin with the picture element's key (or it has none to
    // judge); else what the file holds there, in words.
    std::string FrameKeyProblem(const FRAMEINFO& frame);
    void DropDeveloper(DecodeLane& lane);

    LornPtr<ILornComponentFactory> m_ComponentFactory;

    std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>> m_ReadQueue;
    DecodeLane m_Lanes[2];

    // Lock objects besides the lanes' and the base's; CreateLocks gives the creation order.
    LornPtr<ILornLock> m_ReadQueueLock;
    LornPtr<ILornLock> m_RequestLock;
    LornPtr<ILornLock> m_ReadWorkLock;

    std::unique_ptr<AutoResetEvent> m_IndexReadyEvent;
    std::unique_ptr<AutoResetEvent> m_ReadEvent;
    std::thread m_ReadThread;
    std::atomic<bool> m_StopReadThread{false};

    // The development records, the code and the re-initialisation flags.
    mutable std::mutex m_SettingsLock;
    orvane_raw_dev::RawDevControl3 m_DevControl{};
    orvane_raw_dev::RawDevControlColorConv m_ColorConv{};
    uint32_t m_ResolutionCode = 0x5100;
    float m_WorkingScale = 1.0f;

    std::map<uint64_t, CAMERA_METADATA> m_CameraMetadata;  // by frame
    mutable std::mutex m_DevelopedLock;
    std::vector<std::pair<int, uint64_t>> m_Developed;
    std::function<void(uint64_t)> m_BeforeDoneForTesting;
};

}  // namespace vantor
