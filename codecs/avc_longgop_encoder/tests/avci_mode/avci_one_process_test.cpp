// Both builds of the AVC-Intra engine in one process: Kelvar.dylib loaded at run time beside the
// long-GOP encoder's own static copy. Kelvar exports its C API only, and neither this process nor
// the Kivo bundle (which links the long-GOP encoder) exports any of the engine's names, so neither
// copy binds to the other's: frames made by both at once equal those each makes alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "avci_mode_test_support.h"
#include "kelvar/avc_intra_encoder.h"
#include "picture_test_support.h"
#include "vesk_test/support.h"

namespace {

// Defined dynamic symbols of a binary as `nm -D` lists them.
std::set<std::string> DynamicSymbols(const std::string& path) {
    const vesk_test::CommandResult r = vesk_test::Run("nm -D --defined-only " + vesk_test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::set<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string address, kind, name;
        if (words >> address >> kind >> name && (kind == "T" || kind == "W")) names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

struct Kelvar {
    using Open = AVCIntraEncoder* (*)(int32_t, int32_t);
    using Encode = int32_t (*)(AVCIntraEncoder*, const void*, void*, uint64_t, int32_t, int32_t);
    using Close = int32_t (*)(AVCIntraEncoder*);
    Kelvar() {
        library = dlopen(KELVAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        open = reinterpret_cast<Open>(dlsym(library, "AVCIntraOpenEncoder"));
        encode = reinterpret_cast<Encode>(dlsym(library, "AVCIntraEncodeAFrame"));
        close = reinterpret_cast<Close>(dlsym(library, "AVCIntraCloseEncoder"));
    }
    ~Kelvar() {
        if (library) dlclose(library);
    }
    // The frames of a v210 sequence, one buffer after another.
    std::vector<uint8_t> Frames(int32_t code, const std::vector<std::vector<uint8_t>>& sources) const {
        AVCIntraEncoder* encoder = open(code, 3);
        std::vector<uint8_t> stream;
        if (!encoder) return stream;
        for (size_t n = 0; n < sources.size(); ++n) {
            const kelvar_test::Aligned source(sources[n]);
            kelvar_test::Aligned out(1 << 20, 0);
            if (encode(encoder, source.data, out.data, n, AVCINTRA_INPUT_V210, 1) != 0) break;
            stream.insert(stream.end(), out.data, out.data + 236032);
        }
        close(encoder);
        return stream;
    }
    void* library = nullptr;
    Open open = nullptr;
    Encode encode = nullptr;
    Close close = nullptr;
};

std::vector<uint8_t> ModeFrames(const std::vector<std::vector<uint8_t>>& sources) {
    avci_test::ModeSession session(40, 3);
    AvcuEncOutput out{};
    for (const auto& source : sources) {
        if (session.Encode(source, AVCU_SOURCE_V210, &out) != AVCU_ENC_OK) break;
    }
    return session.stream;
}

TEST(AvciModeOneProcess, KelvarAndTheModeCodeAtOnceAsAlone) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("nm");
    // Kelvar: its C API and nothing else; this process: none of the engine's names.
    const std::set<std::string> kelvar = DynamicSymbols(KELVAR_LIBRARY);
    for (const char* name : {"AVCIntraOpenEncoder", "AVCIntraEncodeAFrame", "AVCIntraEncodeAFrame_SEI", "AVCIntraCloseEncoder",
                             "AVCIntraGetParameterSet", "AVCIntraGetStreamSize", "AVCIntraGetEncoderVersion",
                             "AVCIntraGetEncoderLocalVersion", "AVCIntraGetEncoderErrorCode", "AllocateAFrame",
                             "output_aud_and_sei", "update_enc_id_pack"}) {
        EXPECT_EQ(kelvar.count(name), 1u) << name;
    }
    for (const std::string& name : kelvar) {
        EXPECT_EQ(name.find("_Z"), std::string::npos) << "a C++ name: " << name;
        EXPECT_EQ(name.find("avcu"), std::string::npos) << name;
    }
    const std::set<std::string> self = DynamicSymbols("/proc/self/exe");
    for (const char* name : {"AllocateAFrame", "AllocateASlice", "output_aud_and_sei", "update_enc_id_pack",
                             "set_enc_info_C100_C200_720_5994P_50P", "pass2_terminate_frame", "UYVY_V210ToYUV_SSE2"}) {
        EXPECT_EQ(self.count(name), 0u) << name;
    }

    // The Kivo bundle: its six entry functions only; the engine it links (through the long-GOP
    // encoder) stays local to it.
    const std::set<std::string> bundle = DynamicSymbols(VESK_BRANNIC);
    EXPECT_EQ(bundle, (std::set<std::string>{"LornStartup", "LornShutdown", "LornRegisterPlugin", "LornRegisterComponent",
                                             "LornGetClassFactory", "LornCanUnloadNow"}));
    const vesk_test::CommandResult local = vesk_test::Run("nm " + vesk_test::ShellQuote(VESK_BRANNIC) + " 2>&1");
    for (const char* name : {" AllocateAFrame\n", " avcuOpenEncoder\n", " output_aud_and_sei\n"}) {
        const size_t at = local.output.find(name);
        if (at != std::string::npos) { EXPECT_EQ(local.output[at - 1], 't') << name; }
    }

    Kelvar library;
    ASSERT_NE(library.library, nullptr) << dlerror();
    const auto sources = avci_test::Sources("testsrc2=rate=60:size=SIZE", 1280, 720, 2, AVCU_SOURCE_V210);
    ASSERT_EQ(sources.size(), 2u);
    const std::vector<uint8_t> kelvarAlone = library.Frames(40, sources);
    const std::vector<uint8_t> modeAlone = ModeFrames(sources);
    ASSERT_EQ(kelvarAlone.size(), 2u * 236032);
    ASSERT_EQ(modeAlone.size(), 2u * 236032 + 512);
    std::vector<uint8_t> kelvarTogether, modeTogether;
    std::thread other([&] { kelvarTogether = library.Frames(40, sources); });
    modeTogether = ModeFrames(sources);
    other.join();
    EXPECT_TRUE(kelvarTogether == kelvarAlone);
    EXPECT_TRUE(modeTogether == modeAlone);
    // The two builds differ where the mode differs: its header packs.
    EXPECT_NE(std::vector<uint8_t>(modeAlone.begin() + 512 + 34, modeAlone.begin() + 512 + 66),
              std::vector<uint8_t>(kelvarAlone.begin() + 34, kelvarAlone.begin() + 66));
}

}  // namespace
