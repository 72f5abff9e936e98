// The binding to the clip-writer library Tovrin ("Tovrin.dylib", loaded at run time): the
// library handle, its 29 entry points resolved by name, and one forwarding method per entry
// point the plug-in calls. One binding serves the whole process; the volume writers count their
// uses of it, the first creates it and the last destroys it.
#pragma once

#include <tovrin/tovrin.h>

#include <cstdint>

namespace Vesk {

inline constexpr char ERRORLOG[] = "errlog";
inline constexpr char COMPANY_NAME[] = "Varnel";
inline constexpr char PRODUCT[] = "Kivo";
inline constexpr char VERSION[] = "4.0";

// Every entry point, in the order the binding resolves them.
#define KIVO_TOVRIN_ENTRY_POINTS(X)                                                                               \
    X(TvrSetIdentification) X(TvrGetNewHandle) X(TvrSetFormat) X(TvrSetChannel) X(TvrSetBitsPerSample)           \
    X(TvrSetShotMark) X(TvrSetPerson) X(TvrSetUserClipName) X(TvrSetReporter) X(TvrSetPurpose) X(TvrSetObject)   \
    X(TvrSetProgramName) X(TvrSetSceneNo) X(TvrSetTakeNo) X(TvrSetManufacturer) X(TvrSetSerialNo)                \
    X(TvrSetModelName) X(TvrSetTextMemo) X(TvrSetStartTimecode) X(TvrOpen) X(TvrWriteVideo) X(TvrWriteAudio)     \
    X(TvrWriteVideo1b) X(TvrWriteAudio1b) X(TvrSetThumbnailOffset) X(TvrNextClip) X(TvrClose) X(TvrCancel)       \
    X(TvrSetLogDirectory)

class KivoTovrinWrapper {
public:
    // A new binding; null only when allocation gives nothing. A constructor failure frees the
    // object and passes its exception (int 0x8000FFFF) on.
    static KivoTovrinWrapper* CreateInstance();

    // Loads the library from the support-library folder and resolves every entry point; throws
    // 0x8000FFFF (as int) when the library does not load or a name does not resolve.
    KivoTovrinWrapper();
    virtual ~KivoTovrinWrapper();
    KivoTovrinWrapper(const KivoTovrinWrapper&) = delete;
    KivoTovrinWrapper& operator=(const KivoTovrinWrapper&) = delete;

    bool IsInitialized() const { return m_Library != nullptr; }

    // The library's answers, unchanged.
    int32_t TvrSetLogDirectory(const char* folder);
    int32_t TvrSetIdentification(const char* company, const char* product, const char* version,
                                 const uint8_t* productUid16);
    TvrHandleTag* TvrGetNewHandle();
    int32_t TvrSetUserClipName(TvrHandleTag* handle, const char* name);
    int32_t TvrSetBitsPerSample(TvrHandleTag* handle, TvrBitsPerSample bits);
    int32_t TvrSetFormat(TvrHandleTag* handle, TvrFrameRate rate, TvrDrop drop, TvrCompression compression);
    int32_t TvrSetChannel(TvrHandleTag* handle, uint32_t channels);
    int32_t TvrSetStartTimecode(TvrHandleTag* handle, const uint8_t* bcd4);
    int32_t TvrOpen(TvrHandleTag* handle, const char* path, const char* secondPath);
    int32_t TvrWriteVideo(TvrHandleTag* handle, const uint8_t* data, uint32_t size);
    int32_t TvrWriteAudio(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size);
    int32_t TvrWriteVideo1b(TvrHandleTag* handle, const uint8_t* data, uint32_t size, int8_t temporalOffset,
                            int8_t keyFrameOffset, uint8_t frameType);
    int32_t TvrWriteAudio1b(TvrHandleTag* handle, uint32_t track, const uint8_t* data, uint32_t size);
    int32_t TvrSetThumbnailOffset(TvrHandleTag* handle, uint32_t frame);
    int32_t TvrNextClip(TvrHandleTag* handle, const char* path, const char* secondPath);
    int32_t TvrClose(TvrHandleTag* handle);
    int32_t TvrCancel(TvrHandleTag* handle);

private:
    void* m_Library = nullptr;
#define KIVO_TOVRIN_POINTER(name) decltype(&::name) m_##name = nullptr;
    KIVO_TOVRIN_ENTRY_POINTS(KIVO_TOVRIN_POINTER)
#undef KIVO_TOVRIN_POINTER
};

// The one binding (null while none exists) and the number of volume writers using it.
extern KivoTovrinWrapper* gKivoSDKWrapper;
extern int32_t gKivoSDKWrapperCnt;

// The library file the binding loads ("@rpath/Tovrin.dylib" unless a test names another; null
// restores it). Set it before a binding is created.
void SetTovrinLibraryForTesting(const char* path);

}  // namespace Vesk
