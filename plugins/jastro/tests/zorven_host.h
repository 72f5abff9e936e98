// The Zorven bundle loaded into a stand-in host of its own, and the ffmpeg files the tests read.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "aaf/AAF.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"
#include "lorn/lorn_string.h"

namespace zorven_test {

struct ZorvenHost {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;

    // Call inside ASSERT_NO_FATAL_FAILURE.
    void Load(bool start = true, bool registered = true);

    template <class Interface>
    LornPtr<Interface> Create(const lornUID& componentId, const lornUID& iid, int32_t* result = nullptr) {
        LornPtr<Interface> object;
        const int32_t r = host.Factory()->CreateInstance(componentId, nullptr, iid, object.OutArg());
        if (result != nullptr) *result = r;
        return object;
    }
};

// A host string holding UTF-8 text.
LornPtr<ILornString> HostString(const std::string& utf8);
std::string Utf8(ILornString* text);

struct Op1aOptions {
    int soundTracks = 1;     // stereo 24-bit PCM tracks
    bool timecode = true;    // 10:00:00:00
    const char* seconds = "0.2";
    const char* rate = "25";
    const char* bitrate = "36M";  // one VC-3 1080p rate ffmpeg offers at that frame rate
    const char* size = "1920x1080";
};
// VC-3 1080p and PCM, frame-wrapped in OP-1a by ffmpeg.
std::string MakeOp1a(const std::string& path, const Op1aOptions& options = {});

// The AAF dump (no time stamps) of the volume's master clip `index`; the result of GetMetadata in
// *result.
std::string MasterClipDump(ZorvenHost& zorven, const std::string& folder, uint32_t index, int32_t* result);
std::string DumpText(IAAFFile* file);

// The mob id text the dump shows for a 32-byte UMID given as 64 hexadecimal digits, with its
// instance byte 13 replaced when `instance` is not negative.
std::string MobIDText(const std::string& umidHex, int instance = -1);

}  // namespace zorven_test
