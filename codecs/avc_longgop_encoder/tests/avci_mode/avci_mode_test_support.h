// An AVC-Intra mode session for the tests: the encoder opened through the API, its slice records
// handing each coded macroblock's reconstruction to a picture, its frame fit watched (and, when a
// script is given, answered by the script after the real fit has written the unit), the units
// and the reconstruction kept for the strict decode of the whole stream.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "avci_mode/avci_mode.h"
#include "avcu/avcu_decoder.h"
#include "coding_pass_bench.h"
#include "picture_test_support.h"
#include "vesk_test/e2e_decode.h"

namespace avci_test {

struct Row {
    uint32_t code;
    int32_t avcClass;
    int32_t width;
    int32_t height;
    uint8_t formatByte;
    int32_t frameBytes;
    uint8_t encId[3];
    int32_t budget;
    int32_t level;
    int32_t cabac;
    uint8_t tcRate;
    int32_t tcBase;
};

// One frame-fit call: where it wrote, at which QP, watched or not, the real answer, the answer
// given, and the unit it left (parameter-set lead and frame bytes).
struct FitCall {
    const uint8_t* target;
    int32_t qp;
    int32_t watched;
    int32_t real;
    int32_t answered;
    std::vector<uint8_t> unit;
};

struct ModeSession {
    ModeSession(uint32_t code, int threads);
    ~ModeSession();
    ModeSession(const ModeSession&) = delete;
    ModeSession& operator=(const ModeSession&) = delete;

    int SourceWidth(uint32_t sourceFormat) const;
    int SourceHeight() const { return info.height == 1088 ? 1080 : info.height; }
    // Encodes one source (packed as `sourceFormat` says); keeps the unit and the reconstruction.
    int32_t Encode(const std::vector<uint8_t>& source, uint32_t sourceFormat, AvcuEncOutput* out);
    std::string Record() const;

    AvcuEncoder* encoder = nullptr;
    EncInfo info{};
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> units;
    std::vector<int> attempts;  // frame-fit calls per frame
    std::vector<int> qps;       // frame QP after each frame
    std::vector<FitCall> calls; // of the last frame
    std::vector<int32_t> script;  // answers for the next frame-fit calls; the real answer once empty
    std::vector<uint16_t> recon;
    avc_e2e::RawVideo expected;
    bool overrun = false;
};

// `frames` pictures of an ffmpeg source graph (SIZE stands for the raster), packed as v210 or YV16;
// their planes at 10 bits (8-bit samples shifted up) when asked.
std::vector<std::vector<uint8_t>> Sources(const std::string& lavfi, int width, int height, int frames, uint32_t kind,
                                          std::vector<kelvar_test::Planes>* planes = nullptr);
// The same in two steps, so that one ffmpeg run (kelvar_test::DrawSources) draws the sources of
// several requests: the request of a source, then its pictures packed from the bytes drawn.
kelvar_test::SourceRequest SourceWanted(const std::string& lavfi, int width, int height, int frames, uint32_t kind);
std::vector<std::vector<uint8_t>> PackSources(const std::vector<uint8_t>& bytes, const kelvar_test::SourceRequest& request,
                                              uint32_t kind, std::vector<kelvar_test::Planes>* planes = nullptr);
// The camera user data the project's decoder hands out with each picture of the session's stream.
std::vector<AvcuUserData> DecodedUserData(const std::vector<uint8_t>& stream);
// PSNR of the session's current reconstruction against a 4:2:2 source of the coded raster: luma, Cb, Cr.
std::array<double, 3> ReconstructionPsnr(const ModeSession& session, const kelvar_test::Planes& source);

}  // namespace avci_test
