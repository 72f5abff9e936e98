// The plain OP1b entry points and the objects behind them, made when the library is loaded and
// destroyed (reader first, then the stream file and the factory) when it is unloaded.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "vardo/mxf_types.h"
#include "vardo/readop1b.h"
#include "wendal/file_io.h"

namespace {

constexpr unsigned long kClusterSize = 0x8000;

// One reader for the whole process. A thread that opens a file owns the reader until the file is
// closed; every call holds `mutex` while it runs, and calls of other threads wait for the owner
// to finish its sequence.
class Op1bService {
public:
    Op1bService()
        : pFactory(CFileIOMain::GetFactory(0, nullptr, kClusterSize)),
          pFileIO(pFactory ? pFactory->GetStreamFileIO(0) : nullptr),
          ReadMXFOp1b(new CReadMXFOp1b) {}

    ~Op1bService() {
        delete ReadMXFOp1b;
        if (pFileIO) pFileIO->Release();
        if (pFactory) pFactory->Release();
    }

    Op1bService(const Op1bService&) = delete;
    Op1bService& operator=(const Op1bService&) = delete;

    // Runs `call` once no other thread owns the reader, then keeps or gives up the ownership by
    // whether a file is open afterwards.
    template <class Call>
    auto Run(Call&& call) {
        std::unique_lock<std::mutex> lock(mx_mutex);
        const std::thread::id self = std::this_thread::get_id();
        mx_released.wait(lock, [&] { return !mx_owned || mx_owner == self; });
        auto result = call(*ReadMXFOp1b, pFileIO);
        if (ReadMXFOp1b->IsOpen()) {
            mx_owned = true;
            mx_owner = self;
        } else if (mx_owned) {
            mx_owned = false;
            mx_released.notify_all();
        }
        return result;
    }

private:
    IFileIOFactory* pFactory;
    IStreamFileIO* pFileIO;
    CReadMXFOp1b* ReadMXFOp1b;

    std::mutex mx_mutex;
    std::condition_variable mx_released;
    bool mx_owned = false;
    std::thread::id mx_owner;
};

Op1bService g_service;

constexpr int32_t kOpen = 1;
constexpr int32_t kPosition = 2;
constexpr int32_t kFrameInfo = 3;
constexpr int32_t kClose = 4;
constexpr int32_t kUnknown = 5;

int32_t Position(CReadMXFOp1b& reader, Op1bReadRequest& request, VIDEOFRAMEINFOTag& info) {
    const unsigned int duration = reader.GetDuration();
    request.duration = duration;
    if (request.frame > duration || duration == 0) {
        reader.Close();
        return -20;
    }
    const unsigned int frame = static_cast<unsigned int>(request.frame);
    VIDEOFRAMEINFOTag asked{};
    if (reader.GetVideoInfo(frame, asked) != 0) return -21;
    const long long coded = static_cast<long long>(frame) + asked.temporalOffset;
    if (coded < 0 || coded > UINT32_MAX || reader.GetVideoInfo(static_cast<unsigned int>(coded), info) != 0) {
        return -22;
    }
    // A leading B picture may point before the clip's first frame.
    long long key = coded + info.keyFrameOffset;
    if (key < 0) key = 0;
    request.keyFramePosition = static_cast<uint32_t>(key);
    const unsigned long long spacing = request.spacing == 1 ? 4 : 3;
    request.readEnd = spacing * (static_cast<unsigned long long>(coded) / spacing + 1);
    return kPosition;
}

}  // namespace

VARDO_ENTRY_POINT int32_t Readop1b(Op1bReadRequest* request, VIDEOFRAMEINFOTag* info, uint32_t command) {
    return g_service.Run([&](CReadMXFOp1b& reader, IStreamFileIO* io) -> int32_t {
        switch (command) {
        case kOpen:
            if (!request) return -1;
            return reader.Open(request->path, io) == 0 ? kOpen : -1;
        case kPosition:
            if (!request || !info) return -21;
            return Position(reader, *request, *info);
        case kFrameInfo:
            if (!request || !info || request->frame > UINT32_MAX) return -3;
            return reader.GetVideoInfo(static_cast<unsigned int>(request->frame), *info) == 0 ? kFrameInfo : -3;
        case kClose:
            reader.Close();
            return kClose;
        default:
            return kUnknown;
        }
    });
}

VARDO_ENTRY_POINT uint32_t Readop1bHeaderSize() {
    return g_service.Run([](CReadMXFOp1b& reader, IStreamFileIO*) -> uint32_t { return reader.GetHeaderSize(); });
}

VARDO_ENTRY_POINT int32_t Readop1bHeader(unsigned char* buffer) {
    return g_service.Run([&](CReadMXFOp1b& reader, IStreamFileIO*) -> int32_t {
        if (!buffer || !reader.IsOpen()) return 0;
        return reader.GetHeaderData(buffer);
    });
}
