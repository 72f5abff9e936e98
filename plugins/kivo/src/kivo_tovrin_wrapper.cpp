// Loading Tovrin and forwarding to it (see kivo_tovrin_wrapper.h).
#include "kivo_tovrin_wrapper.h"

#include <dlfcn.h>

#include <new>
#include <string>

#include "host_information.h"
#include "lorn/lorn_types.h"
#include "macos/loader.h"

namespace Vesk {

// Binds a dynamic library at run time and passes calls through to it. Construction picks a path,
// opens the library and looks up its entry points, so an object that exists has all its function
// pointers set and the forwarding methods call them without a check. The methods add no state,
// locking or error translation. CreateInstance does not store its result in the global pointer or
// touch the count; both are left to the callers.
KivoTovrinWrapper* gKivoSDKWrapper = nullptr;
int32_t gKivoSDKWrapperCnt = 0;

namespace {

// Empty means the default library path. It is read only during construction, so a later change
// leaves an existing binding as it is.
std::string g_TovrinLibrary;

}  // namespace

void SetTovrinLibraryForTesting(const char* path) { g_TovrinLibrary = path == nullptr ? std::string() : path; }

KivoTovrinWrapper* KivoTovrinWrapper::CreateInstance() {
    // A throwing constructor frees the allocation itself before the exception passes on.
    return new (std::nothrow) KivoTovrinWrapper();
}

KivoTovrinWrapper::KivoTovrinWrapper() {
    // The file name is appended with no separator, so the folder string has to end with its own.
    const std::string path = g_TovrinLibrary.empty()
                                 ? std::string(Impl::HostInformation::GetLibraryPath()) + "Tovrin.dylib"
                                 : g_TovrinLibrary;
    m_Library = macos_dlopen(path.c_str(), RTLD_LAZY);
    if (m_Library == nullptr) {
        // Thrown as int because handlers match the exact type: 0x8000FFFF arrives as -2147418113,
        // and a handler for an unsigned type would not catch it.
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    // The destructor does not run for a constructor that throws: close the library here.
#define KIVO_TOVRIN_RESOLVE(name)                                                \
    m_##name = reinterpret_cast<decltype(m_##name)>(dlsym(m_Library, #name));    \
    if (m_##name == nullptr) {                                                   \
        dlclose(m_Library);                                                      \
        m_Library = nullptr;                                                     \
        throw static_cast<int>(LORN_E_UNEXPECTED);                               \
    }
    // Expands to one lookup block per listed name. The first name not found closes the library and
    // throws, so one missing entry point rejects the whole library, even if no method here calls
    // it.
    KIVO_TOVRIN_ENTRY_POINTS(KIVO_TOVRIN_RESOLVE)
#undef KIVO_TOVRIN_RESOLVE
}

// The function pointers are unusable once the library is closed, so finish work on open handles
// before deleting the binding; nothing here closes them.
KivoTovrinWrapper::~KivoTovrinWrapper() {
    if (m_Library != nullptr) {
        dlclose(m_Library);
        m_Library = nullptr;
    }
}

int32_t KivoTovrinWrapper::TvrSetLogDirectory(const char* folder) { return m_TvrSetLogDirectory(folder); }

int32_t KivoTovrinWrapper::TvrSetIdentification(const char* company, const char* product, const char* version,
                                                const uint8_t* productUid16) {
    return m_TvrSetIdentification(company, product, version, productUid16);
}

// The handle is not recorded here: the caller keeps it and passes it to the later calls.
TvrHandleTag* KivoTovrinWrapper::TvrGetNewHandle() { return m_TvrGetNewHandle(); }

int32_t KivoTovrinWrapper::TvrSetUserClipName(TvrHandleTag* handle, const char* name) {
    return m_TvrSetUserClipName(handle, name);
}

int32_t KivoTovrinWrapper::TvrSetBitsPerSample(TvrHandleTag* handle, TvrBitsPerSample bits) {
    return m_TvrSetBitsPerSample(handle, bits);
}

int32_t KivoTovrinWrapper::TvrSetFormat(TvrHandleTag* handle, TvrFrameRate rate, TvrDrop drop,
                                        TvrCompression compression) {
    return m_TvrSetFormat(handle, rate, drop, compression);
}

int32_t KivoTovrinWrapper::TvrSetChannel(TvrHandleTag* handle, uint32_t channels) {
    return m_TvrSetChannel(handle, channels);
}

int32_t KivoTovrinWrapper::TvrSetStartTimecode(TvrHandleTag* handle, const uint8_t* bcd4) {
    return m_TvrSetStartTimecode(handle, bcd4);
}

int32_t KivoTovrinWrapper::TvrOpen(TvrHandleTag* handle, const char* path, const char* secondPath) {
    return m_TvrOpen(handle, path, secondPath);
}

int32_t KivoTovrinWrapper::TvrWriteVideo(TvrHandleTag* handle, const uint8_t* data, uint32_t size) {
    return m_TvrWriteVideo(handle, data, size);
}

int32_t KivoTovrinWrapper::TvrWriteAudio(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size) {
    return m_TvrWriteAudio(handle, track, data, size);
}

// Both offsets are signed bytes, so callers must keep them within -128 to 127; a wider value such
// as 130 would silently arrive as -126.
int32_t KivoTovrinWrapper::TvrWriteVideo1b(TvrHandleTag* handle, const uint8_t* data, uint32_t size,
                                           int8_t temporalOffset, int8_t keyFrameOffset, uint8_t frameType) {
    return m_TvrWriteVideo1b(handle, data, size, temporalOffset, keyFrameOffset, frameType);
}

int32_t KivoTovrinWrapper::TvrWriteAudio1b(TvrHandleTag* handle, uint32_t track, const uint8_t* data,
                                           uint32_t size) {
    return m_TvrWriteAudio1b(handle, track, data, size);
}

int32_t KivoTovrinWrapper::TvrSetThumbnailOffset(TvrHandleTag* handle, uint32_t frame) {
    return m_TvrSetThumbnailOffset(handle, frame);
}

int32_t KivoTovrinWrapper::TvrNextClip(TvrHandleTag* handle, const char* path, const char* secondPath) {
    return m_TvrNextClip(handle, path, secondPath);
}

// Ends work on the handle only; the library stays loaded for others.
int32_t KivoTovrinWrapper::TvrClose(TvrHandleTag* handle) { return m_TvrClose(handle); }

int32_t KivoTovrinWrapper::TvrCancel(TvrHandleTag* handle) { return m_TvrCancel(handle); }

}  // namespace Vesk
