// A bench for the coding pass: a frame record with slice records of one kernel set, pictures drawn
// into the frame's planes, a stand-in analysis pass that takes the frame/field flags, QP offsets
// and modes at random from the fetch's candidate lists, the slice coders run on worker threads, the
// picture assembly, and the reconstruction each coded macroblock hands to the observer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "enc_records.h"
#include "mb_setup.h"
#include "vesk_test/e2e_decode.h"

namespace kelvar_test {

// What a macroblock of a drawn picture holds (grey is 512; a bump is one luma sample 3 above it, a
// block one quarter of the macroblock 300 above it).
enum class Content { kGrey, kFlat, kGradient, kSoftNoise, kSpike, kCheckerboard, kNoise, kGreyBump, kGreyBlock };

struct PassBench {
    PassBench(int32_t typeCode, int threads, unsigned int featureWord);
    ~PassBench();
    PassBench(const PassBench&) = delete;
    PassBench& operator=(const PassBench&) = delete;

    // The slice of the macroblock(s) at a frame-raster position.
    int32_t SliceOf(int32_t column, int32_t row) const;
    MacroblockInfo* Info(int32_t address) const { return reinterpret_cast<MacroblockInfo*>(frame->mbInfo) + address; }
    int32_t ChromaHeight() const { return info.is420 ? info.height / 2 : info.height; }
    size_t PictureSamples() const { return static_cast<size_t>(info.width) * info.height + 2 * (info.width / 2) * ChromaHeight(); }

    // Draws every macroblock with the content `pick` gives for its address (frame raster position).
    void Draw(const std::function<Content(int32_t column, int32_t row)>& pick, uint32_t seed);
    // The stand-in analysis: field flags (fieldChance of a field pair), QP offsets from `offset`
    // (by address), modes from the candidate lists.
    void Plan(uint32_t seed, double fieldChance, const std::function<int32_t(int32_t address)>& offset);
    // Position, availability and fetch of one macroblock in slice record `slice` (its pair's field
    // flags set).
    void Fetch(EncSlice* slice, int32_t address);
    // Codes the ten slices at `sliceQp` on the bench's threads and assembles the picture behind its
    // header area; answers the assembly's result (or 1 when a slice passed its limit without it).
    int32_t Code(int32_t sliceQp, uint64_t pictureNumber, std::vector<uint8_t>* picture);
    // The observer's reconstruction in ffmpeg's raw layout, cropped to the displayed lines.
    avc_e2e::RawVideo Reconstruction() const;
    // The parameter sets of the bench's format (512 bytes).
    std::vector<uint8_t> ParameterSets() const;

    int32_t typeCode;
    EncInfo info{};
    EncFrame* frame = nullptr;
    std::vector<EncSlice*> slices;
    std::vector<uint16_t> recon;  // the planes as the observer saw them
    std::vector<int32_t> sliceResults;
    std::vector<Content> contents;  // by macroblock column and row of the frame raster
    std::vector<int32_t> binsAfter;  // CABAC: the slice's bin counter after each macroblock
};

// Copies the reconstruction of the slice's current macroblock (recon_y, recon_c) into a picture's
// planes (luma, then Cb and Cr of `chromaHeight` rows); a field macroblock takes every other row.
void StoreReconstruction(const EncSlice* slice, bool field, int32_t chromaHeight, uint16_t* planes);
// A picture's planes in ffmpeg's raw layout, cropped to the displayed lines.
avc_e2e::RawVideo RawPicture(const EncInfo& info, const uint16_t* planes);
// ffmpeg (every error fatal) and the project's decoder both decode `stream` to `expected`; the
// stream goes to a scratch file named after `name`, removed when both agree.
::testing::AssertionResult DecodesToReconstruction(const std::vector<uint8_t>& stream, const avc_e2e::RawVideo& expected,
                                                   const std::string& name);

// A stream and the reconstruction it must decode to; `name` names its scratch file.
struct CodedStream {
    std::vector<uint8_t> stream;
    avc_e2e::RawVideo expected;
    std::string name;
};
// DecodesToReconstruction of several streams, all decoded by one ffmpeg run (an ffmpeg start costs
// more than decoding a few pictures); one result per stream.
std::vector<::testing::AssertionResult> AllDecodeToReconstruction(const std::vector<CodedStream>& streams);

// ffmpeg's decode of an elementary stream with every error fatal (-err_detect explode).
bool DecodeStrictlyWithFfmpeg(const std::string& path, const avc_e2e::RawVideo& layout, avc_e2e::RawVideo* out,
                              std::string* log);
// The same for several streams in one ffmpeg run: any message fails them all.
bool DecodeStrictlyWithFfmpeg(const std::vector<std::string>& paths, const std::vector<avc_e2e::RawVideo>& layouts,
                              std::vector<avc_e2e::RawVideo>* out, std::string* log);

// `frames` pictures of an ffmpeg source graph, SIZE in it standing for width x height, in the raw
// layout of `pixFmt`.
struct SourceRequest {
    std::string lavfi;
    int width, height, frames;
    std::string pixFmt;
};
// The raw pictures of every request, drawn in one ffmpeg run; a failed run fails the calling test.
std::vector<std::vector<uint8_t>> DrawSources(const std::vector<SourceRequest>& requests);

}  // namespace kelvar_test
