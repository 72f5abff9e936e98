// A stand-in AVC-Intra coder library for the export tests, loaded by the same file name as the
// real one: it answers each type code's frame size and "codes" a frame as a stamped block of that
// size (frame number, input kind, flag, the source's first bytes), keeps a record of its calls
// and fails a chosen frame with a chosen result.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#define DOUBLE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Encoder {
    int32_t type;
    uint32_t size;
};

struct TypeSize {
    int32_t type;
    uint32_t size;
};

// Class 50: 1440x1080 and 960x720; class 100 and 200: 1920x1080 and 1280x720.
constexpr TypeSize kSizes[] = {
    {1, 232448},   {2, 280576},   {3, 232448},   {4, 280576},   {8, 116224},   {9, 140288},
    {33, 472064},  {34, 568320},  {35, 472064},  {36, 568320},  {40, 236032},  {41, 284160},
    {65, 952320},  {66, 1143808}, {67, 952320},  {68, 1143808}, {72, 476160},  {73, 571904},
    {256, 116224}, {257, 140288}, {258, 116224}, {259, 232448}, {260, 236032}, {261, 284160},
    {262, 236032}, {263, 472064}, {272, 476160}, {273, 571904}, {274, 476160}, {277, 952320},
};

std::string g_Log;
uint64_t g_FailFrame = UINT64_MAX;
int32_t g_FailResult = 0;

void Record(const char* format, long long a, long long b = 0, long long c = 0) {
    char line[96];
    std::snprintf(line, sizeof line, format, a, b, c);
    g_Log += line;
    g_Log += '\n';
}

}  // namespace

DOUBLE_API Encoder* AVCIntraOpenEncoder(int32_t type, int32_t threads) {
    Record("open(%lld, %lld)", type, threads);
    if (threads < 1) return nullptr;
    for (const TypeSize& t : kSizes) {
        if (t.type == type) return new Encoder{type, t.size};
    }
    return nullptr;
}

DOUBLE_API int32_t AVCIntraGetStreamSize(Encoder* encoder, int32_t* size) {
    if (encoder == nullptr || size == nullptr) return 1;
    *size = static_cast<int32_t>(encoder->size);
    return 0;
}

DOUBLE_API int32_t AVCIntraEncodeAFrame(Encoder* encoder, const void* source, void* output, uint64_t frame,
                                        int32_t kind, int32_t flag) {
    Record("encode(%lld, %lld, %lld)", static_cast<long long>(frame), kind, flag);
    if (encoder == nullptr || source == nullptr || output == nullptr) return 8;
    if (frame == g_FailFrame) return g_FailResult;
    auto* out = static_cast<uint8_t*>(output);
    std::memset(out, 0, encoder->size);
    std::memcpy(out, &frame, 8);
    out[8] = static_cast<uint8_t>(kind);
    out[9] = static_cast<uint8_t>(flag);
    std::memcpy(out + 16, source, 16);
    return 0;
}

DOUBLE_API int32_t AVCIntraCloseEncoder(Encoder* encoder) {
    Record("close(%lld)", encoder == nullptr ? -1 : encoder->type);
    delete encoder;
    return 0;
}

// Test controls.
DOUBLE_API size_t KivoKelvarDoubleCalls(char* out, size_t room) {
    if (out != nullptr) std::memcpy(out, g_Log.data(), room < g_Log.size() ? room : g_Log.size());
    return g_Log.size();
}

DOUBLE_API void KivoKelvarDoubleFail(uint64_t frame, int32_t result) {
    g_FailFrame = frame;
    g_FailResult = result;
}

DOUBLE_API void KivoKelvarDoubleReset() {
    g_Log.clear();
    g_FailFrame = UINT64_MAX;
    g_FailResult = 0;
}
