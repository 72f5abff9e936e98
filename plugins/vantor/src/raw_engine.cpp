/*
 * Reads raw pictures from a media file and develops them in the background, with one read thread
 * feeding two decode lanes. Request_Push_Back gives a frame its planes and queues a record; the
 * read thread loads the frame and passes the record to the lane picked by the sample's lowest bit;
 * that lane checks, develops and marks the frame done. The settings for development sit under one
 * mutex, and changes that need it mark both lanes to set up their developers again. Cancels first
 * take the request, delivery and work locks, so that no frame is in progress while its buffers are
 * dropped.
 */
#include "raw_engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <boost/make_shared.hpp>

#include "drusk/vesk_string.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "raw_parser.h"

namespace vantor {

namespace {

// Parse returns this when the parser throws a text instead of returning a result.
constexpr int kNotSupported = 6;
constexpr size_t kElementHeader = 24;  // key and 8-byte length before a raw picture

// The code of a working scale for a 4K picture, as construction takes it before the picture is
// known; 0.0625 takes the smallest code, any other unlisted scale the full size.
uint32_t ConstructionCode(float scale) {
    if (scale == 0.5f) return 0x7100;
    if (scale == 0.25f) return 0x8100;
    if (scale == 0.125f) return 0x9100;
    if (scale == 0.0625f) return 0xA100;
    return 0x5100;
}

// The divisor of a code. Pairs the developer does not serve (0x5100 below 4K, 0xA100 at 4K, an
// unknown code) take the nearest it does, so a size is always defined.
uint32_t DivisorOf(uint32_t code, bool fourK) {
    // Below 4K the codes from 0x7100 on divide by half as much as at 4K: 0x8100 divides by 4 for a
    // 4096-wide picture and by 2 for a 1920-wide one.
    switch (code) {
    case 0x5100: return 1;
    case 0x7100: return fourK ? 2 : 1;
    case 0x8100: return fourK ? 4 : 2;
    case 0x9100: return fourK ? 8 : 4;
    case 0xA100: return fourK ? 16 : 8;
    default: return 1;
    }
}

// Rounds up, so a remainder still gets a sample. With 0x9100 on a 2048-wide picture the divisor is
// 4, and a length of 1090 gives (1090 + 3) / 4 = 273.
uint16_t ScaledLength(uint16_t length, uint32_t code, uint32_t displayWidth) {
    const uint32_t d = DivisorOf(code, displayWidth > 4095);
    return uint16_t((uint32_t(length) + d - 1) / d);
}

// Camera values use -1 for "not given"; zero counts as given.
bool Present(int16_t value) { return value != -1; }

}  // namespace

// Builds the bits of a 32-bit float from the half's parts. The exponent bias goes from 15 to 127,
// hence the 112, and the 10-bit fraction moves up 13 places to fill 23. Exponent 15 with fraction
// 0 becomes exponent 127, which is 1.0.
float HalfToFloat(const Binary16& value) {
    const uint32_t sign = value.sign != 0 ? 0x80000000u : 0;
    const uint32_t exponent = value.exponent & 0x1F, fraction = value.mantissa & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        // The top exponent stays the top exponent: a zero fraction remains an infinity, and any
        // other fraction remains a NaN.
        bits = sign | 0x7F800000u | fraction << 13;
    } else if (exponent != 0) {
        bits = sign | (exponent + 112) << 23 | fraction << 13;
    } else if (fraction == 0) {
        bits = sign;
    } else {
        // Subnormal: normalise the fraction.
        uint32_t e = 113, f = fraction;
        // Each shift towards the hidden bit lowers the exponent by one. Fraction 1 takes ten
        // shifts, so e ends at 103 and the value is 2 to the power -24, the smallest half above
        // zero. The zero fraction is handled before, as it would loop here for ever.
        while ((f & 0x400) == 0) {
            f <<= 1;
            --e;
        }
        bits = sign | e << 23 | (f & 0x3FF) << 13;
    }
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

CScMXFFileTrelkit::CScMXFFileTrelkit(CScString path, ILornComponentFactory* factory, Vesk::IStorageCallback*,
                                     float scale)
    : CScClipEngineBase(path) {
    // CreateLocks makes its locks through this factory, so the factory has to be stored first.
    m_ComponentFactory = factory;
    CreateLocks();
    m_IndexReadyEvent = std::make_unique<AutoResetEvent>();
    for (DecodeLane& lane : m_Lanes) lane.Event = std::make_unique<AutoResetEvent>();
    m_ReadEvent = std::make_unique<AutoResetEvent>();

    // Everything the threads may read is in place before they start.
    m_WorkingScale = scale;
    // The display width is not known yet, so this code assumes 4K; Parse replaces it once the
    // tracks are read.
    m_ResolutionCode = ConstructionCode(scale);
    m_DevControl.ResolutionCode = m_ResolutionCode;
    m_DevControl.AutoWhiteBalanceSetting = 255;
    m_DevControl.WhiteBalanceSetting = 5500;
    m_DevControl.ControlValue40 = 16;
    m_DevControl.UseGPU = 1;
    m_ColorConv.Mode = 1;
    m_ColorConv.LinearZeroCode = 512;
    m_ColorConv.LinearOneCode = 5472;
    m_ColorConv.HighestCode = 65535;
    for (float& ratio : m_ColorConv.ExposureRatio) ratio = 1.0f;
    m_ColorConv.Flag184 = 1;
    m_ColorConv.RangeUpper188 = 13.109476f;
    const float cdl[10] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 1};
    std::memcpy(m_ColorConv.Cdl, cdl, sizeof cdl);
    m_ColorConv.Flag312 = 1;
    m_ColorConv.RangeLower = -0.10322580f;
    m_ColorConv.RangeUpper = 13.109476f;
    // The curve must have its full size before its address is taken. Resizing the vector later
    // would leave the pointer in the colour settings, and in each copy of them, dangling.
    BuildToneCurve();
    m_ColorConv.ToneCurve = m_ToneCurve.data();

    // The marker is looked for relative to the working folder; only its presence counts.
    VeskString marker = VeskStringUtils::CreateWCharVeskString(kUseCpuMarker, -1);
    marker.ConvertTo(kLornUTF8);
    const int opened = open(marker.GetUTF8String(), O_RDONLY | O_CLOEXEC);
    if (opened != -1) {
        // The shared lock waits while someone else holds the file exclusively, and closing the
        // descriptor gives it up again. m_UseCPU has to be settled before ChooseDevice runs below.
        flock(opened, LOCK_SH);
        m_UseCPU = true;
        close(opened);
    }
    CreateDeviceList();
    ChooseDevice();

    // A constructor that throws does not get its destructor run, and destroying a std::thread that
    // is still joinable terminates the process. The threads already started are therefore joined
    // before the exception goes on.
    try {
        m_Lanes[0].Thread = std::thread(&CScMXFFileTrelkit::DecodeThread, this, 0);
        m_Lanes[1].Thread = std::thread(&CScMXFFileTrelkit::DecodeThread, this, 1);
        m_ReadThread = std::thread(&CScMXFFileTrelkit::ReadThread, this);
    } catch (...) {
        StopThreads();  // a thread that did start must not outlive the half-built engine
        throw;
    }
}

CScMXFFileTrelkit::~CScMXFFileTrelkit() {
    // Joining comes first: after it nothing else works on the queues or the developers, so they
    // are freed below without their locks.
    StopThreads();
    ClearQueues();
    for (DecodeLane& lane : m_Lanes) DropDeveloper(lane);
    m_TrackList.clear();
    CScHeldLock audio(m_AudioBufferLock.get());
    m_AudioBuffers.clear();
}

void CScMXFFileTrelkit::CreateLocks() {
    LornPtr<ILornLock>* const locks[] = {
        std::addressof(m_Lanes[0].QueueLock), std::addressof(m_Lanes[1].QueueLock),
        std::addressof(m_ReadQueueLock),      std::addressof(m_RequestLock),
        std::addressof(m_DeliveryLock),       std::addressof(m_Lanes[0].WorkLock),
        std::addressof(m_Lanes[1].WorkLock),  std::addressof(m_ReadWorkLock),
        std::addressof(m_FrameLock),          std::addressof(m_AudioBufferLock),
        std::addressof(m_AudioReadLock)};
    for (LornPtr<ILornLock>* lock : locks) {
        lorncheck(m_ComponentFactory->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornLock,
                                                     lock->OutArg()));
    }
    // Created apart from the loop because this one is asked for through the try-lock interface.
    lorncheck(m_ComponentFactory->CreateInstance(LornCompID_CriticalSection, nullptr, IID_ILornTryLock,
                                                 m_AudioTryLock.OutArg()));
}

// Fills one output value for each 16-bit code. Code 512 maps to x = 0 and code 5472 to x = 1, the
// same zero and one codes the constructor puts in the colour settings. Codes up to 511 take the
// straight line and the rest the logarithm; both give about 0.088 at x = 0, so the curve has no
// step there. Code 5472 comes out at about 0.568.
void CScMXFFileTrelkit::BuildToneCurve() {
    m_ToneCurve.resize(65536);
    for (int i = 0; i < 65536; ++i) {
        const float x = float(i - 512) / 4960.0f;
        const double y = i <= 511 ? double(x) * 662.98828125 / 219 + 0.088165109
                                  : std::log10(double(x) * 155 / 219 + 0.037584) * 0.37016043 + 0.615642672;
        m_ToneCurve[size_t(i)] = float(y);
    }
}

void CScMXFFileTrelkit::CreateDeviceList() {
    m_devices_gpu.clear();
    m_devices_cpu.clear();
    cl_uint count = 0;
    // OpenCL is asked twice, first for the count and then for the entries. With no platform both
    // lists stay empty, and ChooseDevice then settles on a null device.
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) return;
    std::vector<cl_platform_id> platforms(count);
    if (clGetPlatformIDs(count, platforms.data(), nullptr) != CL_SUCCESS) return;
    for (cl_platform_id platform : platforms) {
        for (const cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU), cl_device_type(CL_DEVICE_TYPE_CPU)}) {
            cl_uint devices = 0;
            // A platform without devices of this type is no error for the whole list; the search
            // goes on with the next type or platform.
            if (clGetDeviceIDs(platform, type, 0, nullptr, &devices) != CL_SUCCESS || devices == 0) continue;
            std::vector<cl_device_id> ids(devices);
            if (clGetDeviceIDs(platform, type, devices, ids.data(), nullptr) != CL_SUCCESS) continue;
            for (cl_device_id id : ids) {
                if (type == CL_DEVICE_TYPE_CPU) {
                    m_devices_cpu.push_back(id);
                    continue;
                }
                std::wstring name;
                if (GetDeviceName(id, &name) == 0) m_devices_gpu.push_back(id);
            }
        }
    }
}

// Returns nonzero only for a null name. A failed query still returns 0 and puts a substitute text
// in the name.
int64_t CScMXFFileTrelkit::GetDeviceName(const cl_device_id& device, std::wstring* name) {
    if (name == nullptr) return 1;
    // The all-ones handle stands for automatic choice and is no real device, so it must not reach
    // OpenCL.
    if (reinterpret_cast<uintptr_t>(device) == ~uintptr_t(0)) {
        *name = L"Auto(Experimental)";
        return 0;
    }
    char text[256] = {};
    // One byte less than the array is offered, so the zeroed last byte always ends the text for
    // the loop below.
    if (clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof text - 1, text, nullptr) != CL_SUCCESS) {
        *name = L"CL error device";
        return 0;
    }
    name->clear();
    // Going through unsigned char keeps bytes above 127 from being sign-extended into large wide
    // characters.
    for (const char* c = text; *c != 0; ++c) name->push_back(wchar_t(static_cast<unsigned char>(*c)));
    if (name->empty()) *name = L"No name";
    return 0;
}

// Without a request for the CPU, the first GPU wins, then the first CPU device. If neither exists
// the device is null and UseGPU stays 1; Develop switches it off when the developer reports that
// there is no GPU.
void CScMXFFileTrelkit::ChooseDevice() {
    cl_device_id device = nullptr;
    uint8_t gpu = 1;
    if (m_UseCPU) {
        // Asked for the CPU: without a CPU device, develop without one rather than on a GPU.
        device = m_devices_cpu.empty() ? nullptr : m_devices_cpu.front();
        gpu = 0;
    } else if (!m_devices_gpu.empty()) {
        device = m_devices_gpu.front();
    } else if (!m_devices_cpu.empty()) {
        device = m_devices_cpu.front();
        gpu = 0;
    }
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    m_Device = device;
    m_DevControl.Device = device;
    m_DevControl.UseGPU = gpu;
}

int32_t CScMXFFileTrelkit::Parse() {
    const auto parser = boost::make_shared<CMXFFileParserTrelkit>();
    parser->m_IndexReadyEvent = m_IndexReadyEvent.get();
    int result;
    try {
        result = parser->ParseTrelkit(this);
    } catch (const char*) {
        // The header walk's own refusals: no essence container data, an unknown container.
        result = kNotSupported;
    }
    // The parse has ended: the event is set, or there is nothing to wait for.
    if (result != 0) return result;
    // Waited for only after a successful parse; a failed one returned above, since its event may
    // not come. The audio buffer sets are made after the wait.
    m_IndexReadyEvent->Wait();
    CreateAudioBufferSets();
    // Now that the picture's width is known, the working scale gives its true code.
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    // A scale of 0.5 was constructed as 0x7100; for a 1920-wide picture it now becomes 0x8100,
    // which divides by 2 there. A scale without a code here, such as 0.0625, keeps the code from
    // construction.
    if (const uint32_t code = CodeFor(m_WorkingScale)) ApplyCode(code);
    return 0;
}

// Returns 0 for a scale that has no code, and the callers then change nothing. The exact float
// comparisons work because the listed scales are powers of two, which a float holds without
// rounding.
uint32_t CScMXFFileTrelkit::CodeFor(float scale) const {
    const bool fourK = m_DisplayWidth > 4095;
    if (scale == 1.0f) return fourK ? 0x5100 : 0x7100;
    if (scale == 0.5f) return fourK ? 0x7100 : 0x8100;
    if (scale == 0.25f) return fourK ? 0x8100 : 0x9100;
    if (scale == 0.125f) return fourK ? 0x9100 : 0xA100;
    return 0;
}

// The caller must already hold m_SettingsLock, which is not recursive and so is not taken again
// here. The lanes are marked only when the code differs, because setting up a developer again for
// the same code would be wasted work.
void CScMXFFileTrelkit::ApplyCode(uint32_t code) {
    m_ResolutionCode = code;
    if (code != m_DevControl.ResolutionCode) {
        m_DevControl.ResolutionCode = code;
        m_DevControl.ResolutionSubCode = 0;
        for (DecodeLane& lane : m_Lanes) lane.Reinit = true;
    }
}

// A scale without a code is ignored as a whole: the former scale and code both stay in force.
void CScMXFFileTrelkit::SetWorkingScaleFactor(float scale) {
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    if (const uint32_t code = CodeFor(scale)) {
        m_WorkingScale = scale;
        ApplyCode(code);
    }
}

uint16_t CScMXFFileTrelkit::getScaledLength(uint16_t length) const {
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    return ScaledLength(length, m_ResolutionCode, m_DisplayWidth);
}

// Size of one plane at two bytes a sample; callers multiply by three. A 4096 x 2160 picture at
// 0x7100 gives 2048 * 1080 * 2 = 4423680 bytes. Track 0 must exist, as it is used unchecked. The
// code is a parameter, so the method takes no settings lock and can size planes for a copied set
// of settings.
uint64_t CScMXFFileTrelkit::PlaneBytes(uint32_t code) const {
    const TrackInfo* track = GetTrack(0);
    const uint64_t width = ScaledLength(uint16_t(track->VideoFormat.DisplayWidth), code, m_DisplayWidth);
    const uint64_t height = ScaledLength(uint16_t(track->VideoFormat.DisplayHeight), code, m_DisplayWidth);
    return width * height * 2;
}

void CScMXFFileTrelkit::ApplyRawFormat(const RawFormat& format) {
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    m_Vid_Format = format.VidFormat;
    m_CameraKind = format.CameraKind;
    m_DevControl.CameraModelCode = format.CameraModelCode;
    if (format.HighFrameRate) m_DevControl.ResolutionSubCode = 0;
}

// Only formats 5 and 6 are refined: 5 becomes 7 or, with type true, 9, and 6 becomes 8 or 10. A
// second call therefore finds another format and does nothing. The camera code gains 1 below 4096
// wide, so type true at 2048 gives 0x31.
void CScMXFFileTrelkit::SetQuilletCameraType(bool type) {
    const uint32_t format = m_Vid_Format;
    if (format != 5 && format != 6) return;
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    m_CameraKind = type ? 3 : 2;
    m_DevControl.CameraModelCode = (type ? 0x30u : 0x20u) + (m_DisplayWidth < 4096 ? 1u : 0u);
    m_Vid_Format = 2 * uint32_t(type) + (format == 5 ? 7 : 8);
}

void CScMXFFileTrelkit::SetVideoLineMap(const std::vector<int32_t>& map) { m_VideoLineMap = map; }

void CScMXFFileTrelkit::getVideoLineMap(std::vector<int32_t>& out) const {
    out.clear();
    out.insert(out.end(), m_VideoLineMap.begin(), m_VideoLineMap.end());
}

// Takes no queue locks, so it must run only when the threads are gone, as in the destructor.
void CScMXFFileTrelkit::ClearQueues() {
    m_ReadQueue.clear();
    for (DecodeLane& lane : m_Lanes) lane.Queue.clear();
}

// Returns both sets as they stood at one moment. The copy's tone curve pointer still leads into
// this engine, so the copy must not be used after the engine is destroyed.
DevelopmentSettings CScMXFFileTrelkit::Settings() const {
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    return {m_DevControl, m_ColorConv};
}

// Takes the settings lock itself; calling it with that lock held would deadlock.
uint32_t CScMXFFileTrelkit::ResolutionCode() const {
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    return m_ResolutionCode;
}

bool CScMXFFileTrelkit::ReinitPending(int thread) const {
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    return m_Lanes[thread].Reinit;
}

// Replaces the frame's camera values but carries its user-defined ones over, because
// SetUserDefinedMetadata may have stored them earlier. A frame that track 0 does not have is
// ignored, and no entry is made for it. The new values then go to CheckIfNewCameraData, which may
// change the settings for development.
void CScMXFFileTrelkit::SetCameraMetadata(uint64_t frame, const CAMERA_METADATA& values) {
    const TrackInfo* track = GetTrack(0);
    FRAMEINFO* info = track != nullptr ? track->FrameMaps.GetFrame(frame) : nullptr;
    if (info == nullptr) return;
    CAMERA_METADATA& kept = m_CameraMetadata[frame];
    const UserDefinedValues userDefined = kept.UserDefined;
    kept = values;
    kept.UserDefined = userDefined;
    kept.Valid = true;
    info->HasCameraMetadata = true;
    CheckIfNewCameraData(kCameraUnitMetadata, values);
}

// The counterpart of SetCameraMetadata: only the user-defined part is replaced, so the two can
// come in either order.
void CScMXFFileTrelkit::SetUserDefinedMetadata(uint64_t frame, const CAMERA_METADATA& values) {
    const TrackInfo* track = GetTrack(0);
    FRAMEINFO* info = track != nullptr ? track->FrameMaps.GetFrame(frame) : nullptr;
    if (info == nullptr) return;
    CAMERA_METADATA& kept = m_CameraMetadata[frame];
    kept.UserDefined = values.UserDefined;
    kept.Valid = true;
    info->HasCameraMetadata = true;
    CheckIfNewCameraData(kUserDefinedMetadata, values);
}

// A frame with no entry yields a default record, and looking it up does not add one to the map.
CAMERA_METADATA CScMXFFileTrelkit::GetAllCameraMetadata(uint64_t frame) const {
    const auto found = m_CameraMetadata.find(frame);
    return found != m_CameraMetadata.end() ? found->second : CAMERA_METADATA();
}

// Takes new camera values into the settings for development, and only those of the camera unit.
// Everything is compared before anything is written, so a run of frames with equal values does not
// force the developers to be set up again for each one.
void CScMXFFileTrelkit::CheckIfNewCameraData(METADATA_TYPE type, const CAMERA_METADATA& values) {
    if (type != kCameraUnitMetadata) return;
    std::lock_guard<std::mutex> settings(m_SettingsLock);
    orvane_raw_dev::RawDevControl3& control = m_DevControl;
    orvane_raw_dev::RawDevControlColorConv& colour = m_ColorConv;
    // An ISO of 0 gives no ratio and fewer than ten CDL values no CDL: both keep the settings.
    const bool ratioGiven = Present(values.ExposureIndex) && Present(values.IsoSensitivity) &&
                            values.IsoSensitivity != 0;
    // An exposure index of 1600 at ISO 800 gives a ratio of 2.0.
    const float ratio = ratioGiven ? float(values.ExposureIndex) / float(values.IsoSensitivity) : 0.0f;
    const bool cdlGiven = values.AscCdl.size() >= 10;
    // The field is a signed 16-bit number, so a value above 32767 arrives negative; the step
    // through uint16_t turns -25536 back into 40000.
    const uint32_t whiteBalance = uint32_t(uint16_t(values.WhiteBalance));

    bool differs = (Present(values.WhiteBalance) && whiteBalance != control.WhiteBalanceSetting) ||
                   (ratioGiven && ratio != colour.ExposureRatio[0]) ||
                   (values.AutoWhiteBalanceMode != 255 &&
                    values.AutoWhiteBalanceMode != control.AutoWhiteBalanceSetting);
    for (size_t i = 0; cdlGiven && i < 10; ++i) differs = differs || HalfToFloat(values.AscCdl[i]) != colour.Cdl[i];
    if (!differs) return;

    if (values.AutoWhiteBalanceMode != 255) control.AutoWhiteBalanceSetting = values.AutoWhiteBalanceMode;
    for (size_t i = 0; cdlGiven && i < 10; ++i) colour.Cdl[i] = HalfToFloat(values.AscCdl[i]);
    if (Present(values.WhiteBalance)) control.WhiteBalanceSetting = whiteBalance;
    if (ratioGiven) {
        for (float& value : colour.ExposureRatio) value = ratio;
    }
    for (DecodeLane& lane : m_Lanes) lane.Reinit = true;
}

// An initialised developer is shut down before it is destroyed. The caller must keep the lane's
// decode thread away, either by its work lock or by having joined it.
void CScMXFFileTrelkit::DropDeveloper(DecodeLane& lane) {
    if (lane.RawDev && lane.RawDev->isInitialized()) lane.RawDev->deinitialize();
    lane.RawDev.reset();
}

// Puts a frame on its way: planes are allocated, a record goes to the read queue and the read
// thread is woken. Tracks that are not pictures and samples without a frame are ignored. A
// look-ahead request takes no reference, while a real one counts as one.
void CScMXFFileTrelkit::Request_Push_Back(uint32_t track, uint64_t sample, uint64_t count, bool lookAhead) {
    const TrackInfo* info = GetTrack(track);
    if (info == nullptr || info->TrackType != TrackInfo::kPicture) return;
    CScHeldLock request(m_RequestLock.get());
    FRAMEINFO* frame = info->FrameMaps.GetFrame(sample);
    if (frame == nullptr) return;
    const uint64_t size = 3 * PlaneBytes(ResolutionCode());
    CScHeldLock frameLock(m_FrameLock.get());
    // Existing planes mean that the frame is already requested or done, so it is not queued twice;
    // only the reference is added.
    if (frame->DecodedBuffer) {
        if (!lookAhead) ++frame->RefCount;
        return;
    }
    frame->DecodedBuffer = std::make_unique<uint8_t[]>(size);
    frame->DecodedSize = size;
    frame->DecodeDone = false;
    frame->RefCount = lookAhead ? 0 : 1;
    auto record = std::make_unique<REQUEST_QUEUE_INFO>();
    record->Track = track;
    record->Sample = sample;
    record->Count = count;
    record->Offset = frame->Offset;
    record->Size = frame->Size;
    {
        CScHeldLock queue(m_ReadQueueLock.get());
        m_ReadQueue.push_back(std::move(record));
    }
    // Set after the record is queued, so the woken thread finds it.
    m_ReadEvent->Set();
}

void CScMXFFileTrelkit::ReadThread() {
    for (;;) {
        m_ReadEvent->Wait();
        if (m_StopReadThread) return;
        for (;;) {
            // Taken anew for each record, so a cancel can get in between two frames but not during
            // one.
            CScHeldLock work(m_ReadWorkLock.get());
            REQUEST_QUEUE_INFO head;
            {
                CScHeldLock queue(m_ReadQueueLock.get());
                if (m_ReadQueue.empty()) break;
                head = *m_ReadQueue.front();
            }
            FRAMEINFO* frame = RequestFrame(head.Track, head.Sample);
            // A frame that cannot be read goes on unread; its decode thread fails it.
            if (frame != nullptr && !ReadFrame(*frame)) frame->DropRead();
            auto next = std::make_unique<REQUEST_QUEUE_INFO>(head);
            if (frame != nullptr) {
                // The lane gets the frame's current offset and size instead of those noted when
                // the request was made.
                next->Offset = frame->Offset;
                next->Size = frame->Size;
            }
            // Even samples go to lane 0 and odd ones to lane 1, so neighbouring frames can be
            // developed at the same time. Sample 7 goes to lane 1.
            DecodeLane& lane = m_Lanes[(frame != nullptr ? frame->Sample : head.Sample) & 1];
            {
                CScHeldLock queue(lane.QueueLock.get());
                lane.Queue.push_back(std::move(next));
            }
            lane.Event->Set();
            // The record stays in the read queue until the lane has its copy. The lane's queue
            // lock is already released here, so the thread does not hold two queue locks at once.
            CScHeldLock queue(m_ReadQueueLock.get());
            for (auto it = m_ReadQueue.begin(); it != m_ReadQueue.end(); ++it) {
                if ((*it)->SameRequest(head)) {
                    m_ReadQueue.erase(it);
                    break;
                }
            }
        }
    }
}

// Returns an empty text when the key matches and also when it cannot be checked; a missing read
// buffer is left for Develop to refuse.
std::string CScMXFFileTrelkit::FrameKeyProblem(const FRAMEINFO& frame) {
    const TrackInfo* picture = GetTrack(0);
    if (picture == nullptr || !picture->ElementKeyKnown || !frame.ReadBuffer || frame.Offset < frame.ReadOffset) {
        return std::string();
    }
    const uint64_t at = frame.Offset - frame.ReadOffset;
    // The first test must come before the subtraction, which is unsigned and would wrap if the
    // frame began past the end of the data read. The length test likewise protects the comparison.
    if (at <= frame.ReadSize && frame.ReadSize - at >= picture->ElementKey.size() &&
        std::equal(picture->ElementKey.begin(), picture->ElementKey.end(), frame.ReadBuffer.get() + at)) {
        return std::string();
    }
    return ElementKeyProblem(*picture, frame.Offset);
}

// Turns one loaded frame into three planes and returns false if any step fails. The decode thread
// calls it with the lane's work lock held, which keeps a cancel from taking the developer or the
// buffers away.
bool CScMXFFileTrelkit::Develop(DecodeLane& lane, FRAMEINFO& frame) {
    if (!frame.ReadBuffer || frame.Offset < frame.ReadOffset) return false;
    const uint64_t at = frame.Offset - frame.ReadOffset;
    // The element must lie wholly in the read buffer. With Offset 5000 and ReadOffset 4096 it
    // starts at byte 904 and its picture at 928, after the 24-byte header.
    if (frame.Size < kElementHeader || at > frame.ReadSize || frame.ReadSize - at < frame.Size) return false;

    DevelopmentSettings copy;
    bool reinit;
    {
        std::lock_guard<std::mutex> settings(m_SettingsLock);
        // Development runs on this copy, so a change made meanwhile cannot alter the settings
        // halfway through a frame. The settings lock is released before the frame lock is taken
        // below: DecodeThread takes them the other way round, and holding both here could
        // deadlock.
        copy = {m_DevControl, m_ColorConv};
        reinit = lane.Reinit;
        lane.Reinit = false;  // a change from now on is seen at the next frame
    }
    // Planes made for another code are made again for this one.
    const uint64_t size = 3 * PlaneBytes(copy.Control.ResolutionCode);
    if (frame.DecodedSize != size) {
        CScHeldLock frameLock(m_FrameLock.get());
        frame.DecodedBuffer = std::make_unique<uint8_t[]>(size);
        frame.DecodedSize = size;
    }
    // Made on first use, and again after CancelAllPrefetchRange has dropped it.
    if (!lane.RawDev) lane.RawDev = std::make_unique<orvane_raw_dev::OrvaneRawDevInternal>();
    orvane_raw_dev::OrvaneRawDevInternal& dev = *lane.RawDev;
    if (reinit && dev.isInitialized()) dev.deinitialize();
    if (!dev.isInitialized()) {
        int32_t result = dev.initialize(&copy.Control, &copy.ColorConv);
        if (result == orvane_raw_dev::kNoGPU) {
            // No GPU to develop on: from now on every initialisation goes without it, this one too.
            {
                std::lock_guard<std::mutex> settings(m_SettingsLock);
                m_DevControl.UseGPU = 0;
            }
            copy.Control.UseGPU = 0;
            result = dev.initialize(&copy.Control, &copy.ColorConv);
        }
        if (result != 0) {
            std::lock_guard<std::mutex> settings(m_SettingsLock);
            // The mark was cleared above, so a failed set-up puts it back for the next frame. The
            // "or" keeps a mark that another thread has set in the meantime.
            lane.Reinit = lane.Reinit || reinit;
            return false;
        }
    }
    const uint32_t plane = uint32_t(frame.DecodedSize / 3);
    uint8_t* planes = frame.DecodedBuffer.get();
    orvane_raw_dev::RawDevBuffer in{{frame.ReadBuffer.get() + at + kElementHeader, nullptr, nullptr},
                                    {uint32_t(frame.Size - kElementHeader), 0, 0}};
    // The planes lie one after another in a single buffer. The third offset is computed in 64 bits
    // because twice the plane size could exceed 32 bits.
    orvane_raw_dev::RawDevBuffer out{{planes, planes + plane, planes + 2 * uint64_t(plane)}, {plane, plane, plane}};
    return dev.process(&in, &out) == 0;
}

// Works through one lane's queue, a frame at a time under the lane's work lock. A frame ends as
// done whether it developed or not; a failure is told by its Failure text.
void CScMXFFileTrelkit::DecodeThread(int index) {
    DecodeLane& lane = m_Lanes[index];
    for (;;) {
        lane.Event->Wait();
        if (lane.Stop) return;
        for (;;) {
            CScHeldLock work(lane.WorkLock.get());
            REQUEST_QUEUE_INFO head;
            {
                CScHeldLock queue(lane.QueueLock.get());
                if (lane.Queue.empty()) break;
                head = *lane.Queue.front();
            }
            if (FRAMEINFO* frame = RequestFrame(head.Track, head.Sample)) {
                bool develop;
                {
                    CScHeldLock frameLock(m_FrameLock.get());
                    // The planes may have gone since the request was queued; the frame then gets
                    // new ones with one reference. ResolutionCode takes the settings lock inside
                    // the frame lock here, which fixes the order of the two.
                    if (!frame->DecodedBuffer) {
                        frame->DecodedSize = 3 * PlaneBytes(ResolutionCode());
                        frame->DecodedBuffer = std::make_unique<uint8_t[]>(frame->DecodedSize);
                        frame->DecodeDone = false;
                        frame->RefCount = 1;
                    }
                    develop = !frame->DecodeDone;
                    // Once the planes are done the frame may be released and asked for again, and
                    // the read thread then fills the read buffer anew: drop it before that can be.
                    if (!develop) frame->DropRead();
                }
                // Until DecodeDone no one else touches the planes; the work lock keeps cancels off.
                if (develop) {
                    // A frame that cannot be read or developed is done, not "not ready" for ever, and
                    // not delivered: no stand-in picture goes out as if it were the file's.
                    std::string failure = FrameKeyProblem(*frame);
                    // A key problem found first is kept as the reason, and development is not
                    // tried.
                    if (failure.empty() && !Develop(lane, *frame)) {
                        failure = frame->ReadBuffer ? "it does not develop" : "it cannot be read from the file";
                    }
                    // Recorded before the frame is done: whoever sees it done finds it in the record.
                    {
                        std::lock_guard<std::mutex> developed(m_DevelopedLock);
                        m_Developed.emplace_back(index, head.Sample);
                    }
                    if (m_BeforeDoneForTesting) m_BeforeDoneForTesting(head.Sample);
                    CScHeldLock frameLock(m_FrameLock.get());
                    frame->DropRead();
                    // Set under the same hold of the frame lock as DecodeDone, so a reader with
                    // that lock does not see a done frame without its failure.
                    frame->Failure = failure;
                    frame->DecodeDone = true;
                }
            }
            CScHeldLock queue(lane.QueueLock.get());
            for (auto it = lane.Queue.begin(); it != lane.Queue.end(); ++it) {
                if ((*it)->SameRequest(head)) {
                    lane.Queue.erase(it);
                    break;
                }
            }
        }
    }
}

// Each flag is set before its event, or a woken thread could miss it and wait again. The flag is
// looked at only after a wait, so a thread busy with its queue empties it first. Threads that did
// not start are not joinable and are skipped, which lets the constructor call this halfway.
void CScMXFFileTrelkit::StopThreads() {
    for (DecodeLane& lane : m_Lanes) {
        lane.Stop = true;
        if (lane.Event) lane.Event->Set();
    }
    m_StopReadThread = true;
    if (m_ReadEvent) m_ReadEvent->Set();
    for (std::thread* thread : {&m_Lanes[0].Thread, &m_Lanes[1].Thread, &m_ReadThread}) {
        if (thread->joinable()) thread->join();
    }
}

// The locks a cancel holds, in order: requests and deliveries wait, and the work in progress ends.
class CScMXFFileTrelkit::CancelLocks {
public:
    explicit CancelLocks(const CScMXFFileTrelkit& engine)
        : m_Request(engine.m_RequestLock.get()),
          m_Delivery(engine.m_DeliveryLock.get()),
          m_DecodeWork(engine.m_Lanes[0].WorkLock.get()),
          m_DecodeWork2(engine.m_Lanes[1].WorkLock.get()),
          m_ReadWork(engine.m_ReadWorkLock.get()) {}

private:
    // Members are initialised in the order declared here, whatever the order of the constructor's
    // list, so this line decides the locking order. Getting a work lock means waiting for the
    // frame in progress on that thread.
    CScHeldLock m_Request, m_Delivery, m_DecodeWork, m_DecodeWork2, m_ReadWork;
};

// Pairs each queue with its own lock; nothing is locked here, so the caller takes the lock before
// touching the queue.
std::array<std::pair<std::deque<std::unique_ptr<REQUEST_QUEUE_INFO>>*, ILornLock*>, 3> CScMXFFileTrelkit::Queues() {
    return {{{&m_ReadQueue, m_ReadQueueLock.get()},
             {&m_Lanes[0].Queue, m_Lanes[0].QueueLock.get()},
             {&m_Lanes[1].Queue, m_Lanes[1].QueueLock.get()}}};
}

// Cancels the one sample named; the third argument is not used. Planes already done are dropped,
// and a frame still queued loses its planes and read buffer along with its record.
void CScMXFFileTrelkit::CancelPrefetchRange(uint32_t track, uint64_t sample, uint64_t) {
    const CancelLocks held(*this);
    FRAMEINFO* frame = RequestFrame(track, sample);
    if (frame == nullptr) return;
    CScHeldLock frameLock(m_FrameLock.get());
    if (frame->DecodeDone) frame->DropDecoded();
    for (const auto& [queue, lock] : Queues()) {
        // The queue lock is taken inside the frame lock, the same order as in Request_Push_Back.
        CScHeldLock held(lock);
        for (auto it = queue->begin(); it != queue->end(); ++it) {
            if ((*it)->Track == track && (*it)->Sample == sample) {
                frame->DropDecoded();
                frame->DropRead();
                queue->erase(it);
                // Erasing invalidates the iterators of a deque, so the search ends here; at most
                // one record goes from each queue.
                break;
            }
        }
    }
}

void CScMXFFileTrelkit::CancelAllPrefetchRange() {
    const CancelLocks held(*this);
    {
        CScHeldLock frameLock(m_FrameLock.get());
        // Frames already done are no longer in a queue, so they are found through the track's
        // frame groups; those still waiting are reached through the queues below.
        if (GetTrackType(0) == TrackInfo::kPicture) {
            for (const auto& group : m_TrackList[0]->FrameMaps.Groups) {
                for (const auto& frame : group->Frames) {
                    if (frame->DecodeDone) frame->DropDecoded();
                }
            }
        }
        for (const auto& [queue, lock] : Queues()) {
            CScHeldLock held(lock);
            for (const auto& record : *queue) {
                // The buffers are dropped before the queue is cleared, because the records are
                // what leads to these frames.
                if (FRAMEINFO* frame = RequestFrame(record->Track, record->Sample)) {
                    frame->DropDecoded();
                    frame->DropRead();
                }
            }
            queue->clear();
        }
    }
    // The work locks keep the decode threads off their developers here.
    for (DecodeLane& lane : m_Lanes) DropDeveloper(lane);
}

// The lane keeps ownership, and the pointer is null until the lane's first development and after a
// cancel of everything.
orvane_raw_dev::OrvaneRawDevInternal* CScMXFFileTrelkit::Developer(int thread) const {
    return m_Lanes[thread].RawDev.get();
}

// Returns a copy, since the decode threads may append to the record as soon as the lock is
// released. It includes frames that failed.
std::vector<std::pair<int, uint64_t>> CScMXFFileTrelkit::Developed() const {
    std::lock_guard<std::mutex> developed(m_DevelopedLock);
    return m_Developed;
}

}  // namespace vantor
