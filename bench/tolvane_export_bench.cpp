// Tolvane export: edit units per second of a 1080p25 export (Brenn-SQ pictures of 1,875,000 bytes,
// two 24-bit sound tracks) through the export writer, beside ffmpeg copying an intra MPEG-2 MXF
// file of about the same size into a new MXF file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "mxf_export_writer.h"

namespace {

// Times two ways of writing a 50-frame MXF file and reports frames per second for both. The export
// case builds a writer and its tracks in each pass, starts the file, then hands over one picture
// and two sound buffers per frame before asking for the edit unit, and ends with the footer. The
// ffmpeg case prepares its source file outside the timed loop, so only the copy is measured. Both
// work in the one folder that Dir() creates.
constexpr uint64_t kFrames = 50;
// At 25 frames per second this is 1,875,000 * 8 * 25 = 375,000,000 bits per second, the rate that
// the ffmpeg source is encoded at.
constexpr uint64_t kPictureBytes = 1875000;
// One frame of sound is 48000 / 25 = 1920 samples of 3 bytes, which makes 5760 bytes.
constexpr uint64_t kSoundBytes = 1920 * 3;

std::string Dir() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane_export_bench." + std::to_string(getpid());
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

// Allocates a new array on each call, because the pointer goes straight to SetEncodedBuffer and
// the caller keeps no copy of it.
uint8_t* Filled(uint64_t size, uint8_t value) {
    auto* data = new uint8_t[size];
    std::memset(data, value, size);
    return data;
}

void BM_TolvaneExport(benchmark::State& state) {
    const std::string path = Dir() + "/export";
    for (auto _ : state) {
        CScMXFFileTrelkitWrite writer{VeskString(path.c_str())};
        auto* picture = new TrackInfo;
        picture->VideoFormat.EditRateNumerator = 25;
        picture->VideoFormat.EditRateDenominator = 1;
        picture->VideoFormat.SampleCount = kFrames;
        picture->VideoFormat.DisplayWidth = 1920;
        picture->VideoFormat.DisplayHeight = 1080;
        picture->VideoFormat.AspectRatioNumerator = 16;
        picture->VideoFormat.AspectRatioDenominator = 9;
        picture->FrameMaps.CreateFrameGroup(0, 0, kFrames);
        // One entry per frame, so the map agrees with SampleCount and with the group created for
        // frames 0 to 49.
        for (uint64_t i = 0; i < kFrames; ++i) picture->FrameMaps.Push_Back(0, std::make_unique<FRAMEINFO>());
        writer.m_TrackList.push_back(picture);
        // The sound tracks must follow the picture in the list: the picture is track 0 and these
        // become tracks 1 and 2, the numbers SetEncodedBuffer is given below.
        for (int t = 0; t < 2; ++t) {
            auto* sound = new TrackInfo;
            sound->TrackType = TrackInfo::kSound;
            for (uint64_t i = 0; i < kFrames; ++i) sound->SampleMap.push_back(std::make_unique<SAMPLEINFO>());
            writer.m_TrackList.push_back(sound);
        }
        writer.m_Progressive = true;
        if (writer.WriteTrelkit() != 0) state.SkipWithError("WriteTrelkit failed");
        for (uint64_t f = 0; f < kFrames; ++f) {
            writer.SetEncodedBuffer(0, f, Filled(kPictureBytes, uint8_t(f)), kPictureBytes);
            for (uint32_t t = 1; t <= 2; ++t) writer.SetEncodedBuffer(t, f, Filled(kSoundBytes, uint8_t(t)), kSoundBytes);
            if (writer.WriteEditUnit() != 0) state.SkipWithError("WriteEditUnit failed");
        }
        writer.WriteEditUnit();
        if (writer.WriteFileFooter() != 0) state.SkipWithError("WriteFileFooter failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
}
BENCHMARK(BM_TolvaneExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegMxfCopy(benchmark::State& state) {
    const std::string in = Dir() + "/mpeg2.mxf", out = Dir() + "/copy.mxf";
    // With -g 1 every picture is intra, and the 15M buffer equals one frame's share of the bit
    // rate (375M / 25).
    const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi "
                             "-i sine=frequency=997:sample_rate=48000 -frames:v " + std::to_string(kFrames) +
                             " -c:v mpeg2video -g 1 -b:v 375M -minrate 375M -maxrate 375M -bufsize 15M "
                             "-c:a pcm_s24le -shortest '" + in + "'";
    if (std::system(make.c_str()) != 0) state.SkipWithError("ffmpeg could not make the MPEG-2 file");
    const std::string copy = "ffmpeg -v error -nostdin -y -i '" + in + "' -c copy -f mxf '" + out + "'";
    for (auto _ : state) {
        if (std::system(copy.c_str()) != 0) state.SkipWithError("ffmpeg copy failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kFrames));
}
// Wall-clock time is needed because ffmpeg works in a child process.
BENCHMARK(BM_FfmpegMxfCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
