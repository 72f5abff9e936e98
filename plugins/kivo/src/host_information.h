// What the Kivo bundle asks about its surroundings: where its run-time libraries are, how many
// processors the codecs may use, and the host project's video format and edit rate.
#pragma once

#include <string>

#include "aaf/AAFTypes.h"
#include "frame/lornptr.h"
#include "lorn/lorn_factory.h"

namespace Vesk::Impl {

class HostInformation {
public:
    explicit HostInformation(const LornPtr<ILornComponentFactory>& factory) : m_Factory(factory) {}

    // Callers append "Vardo.dylib", "Kelvar.dylib" or "Tovrin.dylib".
    static const char* GetLibraryPath() { return "@rpath/"; }
    // Processors into first and second (the codecs' thread count), 0 into third; answers 1.
    static uint32_t GetNumberOfCores(uint32_t& first, uint32_t& second, uint32_t& third);

    int32_t GetSupportedVideoEditRate(lornRational32* out);
    // 1080p 1, 1080i 2, 720p 3, 576p 4, 576i 5, 486p 6, 486i 7.
    int32_t GetSupportedVideoFormat(int32_t* out);

private:
    LornPtr<ILornComponentFactory> m_Factory;
};

// An edit unit ("1001/30000", seconds per frame) or a plain rate ("48000") as a rate: the part
// after the slash over the part before it; parts without leading digits read as 0.
void ConvertEditRate(const std::string& text, aafRational_t& out);

}  // namespace Vesk::Impl
