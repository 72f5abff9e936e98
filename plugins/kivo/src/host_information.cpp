/*
 * Asks the system for the processor count and the host's settings object for the project's video
 * format and edit rate, and turns edit-unit text into a rate. The two settings queries each create
 * a new settings object through the factory and run inside Guarded, since failures on the way are
 * thrown as int results. The processor count and the text conversion need neither factory nor
 * host.
 */
#include "host_information.h"

#include <cstdlib>

#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "lorn/lorn_settings.h"
#include "kivo_component.h"
#include "macos/sysctl.h"

namespace Vesk::Impl {

namespace {

// Thrown when the factory reports success but hands back no object.
constexpr int32_t kNoSettings = static_cast<int32_t>(0xA0000069u);

// Answers 0 when the query fails, which the caller takes as unknown before trying its next source.
int ProcessorCount(int which) {
    int name[2] = {CTL_HW, which};
    int count = 0;
    size_t size = sizeof count;
    if (sysctl(name, 2, &count, &size, nullptr, 0) != 0) {
        return 0;
    }
    return count;
}

LornPtr<IHostSettings> CreateSettings(const LornPtr<ILornComponentFactory>& factory) {
    if (!factory) {
        throw static_cast<int>(LORN_E_POINTER);
    }
    LornPtr<IHostSettings> settings;
    lorncheck(factory->CreateInstance(CompID_HostSettings, nullptr, IID_IHostSettings, settings.OutArg()));
    if (!settings) {
        throw static_cast<int>(kNoSettings);
    }
    return settings;
}

}  // namespace

uint32_t HostInformation::GetNumberOfCores(uint32_t& first, uint32_t& second, uint32_t& third) {
    // Available processors come first, then the installed number, then 1, so the codecs are never
    // told 0 threads.
    int count = ProcessorCount(HW_AVAILCPU);
    if (count <= 0) {
        count = ProcessorCount(HW_NCPU);
    }
    if (count <= 0) {
        count = 1;
    }
    first = static_cast<uint32_t>(count);
    second = static_cast<uint32_t>(count);
    third = 0;
    return 1;
}

int32_t HostInformation::GetSupportedVideoEditRate(lornRational32* out) {
    return Guarded([&] {
        LornPtr<IHostSettings> settings = CreateSettings(m_Factory);
        lorncheck(settings->GetRationalSetting(VeskHostSetting_VideoEditRate, 16, out));
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t HostInformation::GetSupportedVideoFormat(int32_t* out) {
    return Guarded([&] {
        LornPtr<IHostSettings> settings = CreateSettings(m_Factory);
        // Defaults stand when the host has no value.
        int32_t height = 1080;
        lorncheck(settings->GetUInt32Setting(VeskHostSetting_VideoImageHeight, 16, &height));
        int32_t progressive = 1;
        lorncheck(settings->GetBooleanSetting(VeskHostSetting_VideoIsProgressive, 16, &progressive));
        const bool p = progressive != 0;
        int32_t code;
        // out is written only for a listed pair: height 576 with progressive 0 gives 5, while 720
        // interlaced or an unlisted height returns LORN_E_UNEXPECTED and leaves it alone.
        switch (height) {
        case 1080: code = p ? 1 : 2; break;
        case 720:
            if (!p) {
                return static_cast<int32_t>(LORN_E_UNEXPECTED);
            }
            code = 3;
            break;
        case 576: code = p ? 4 : 5; break;
        case 486: code = p ? 6 : 7; break;
        default: return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        *out = code;
        return static_cast<int32_t>(LORN_OK);
    });
}

void ConvertEditRate(const std::string& text, aafRational_t& out) {
    std::string first;
    std::string second;
    bool slash = false;
    for (char c : text) {
        if (c == '/') {
            slash = true;
        } else {
            (slash ? second : first) += c;
        }
    }
    // Without a slash the text is the rate itself: "48000" becomes 48000 over 1. With one,
    // "1001/30000" leaves 1001 in first and 30000 in second, giving 30000 over 1001.
    if (!slash) {
        second = first;
        first = '1';
    }
    out.numerator = std::atoi(second.c_str());
    out.denominator = std::atoi(first.c_str());
}

}  // namespace Vesk::Impl
