// Count and GetMetadata of every clip of a 200-clip Kivo card through the Brannic bundle, in clips
// per second, beside mediainfo reading the same essence files in one run. The card is one DV 100
// clip of two channels exported through the clip-writer library, copied under 199 more names
// (x264-free: ffmpeg and sox needed at run time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "kivo_card_maker.h"
#include "loaded_bundle.h"

namespace {

constexpr int kClips = 200;

std::string Folder() {
    const char* dir = std::getenv("TMPDIR");
    static const std::string folder =
        std::string(dir && *dir ? dir : "/tmp") + "/kivo_card_clips_bench." + std::to_string(getpid());
    return folder;
}

// The card's root, or empty when it could not be made.
const std::string& Card() {
    static const std::string card = [] {
        namespace fs = std::filesystem;
        const std::string root = Folder() + "/card";
        const kivo_card::Export clip = {"bench", 3, 2, 16, {0x00, 0x00, 0x00, 0x01}};
        if (!kivo_card::ExportClip(root, clip, 3).empty()) return std::string();
        std::atexit([] { fs::remove_all(Folder()); });
        const fs::path contents = fs::path(root) / "CONTENTS";
        std::string base;
        for (const auto& entry : fs::directory_iterator(contents / "CLIP")) base = entry.path().stem().string();
        for (int n = 1; n < kClips; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "B%05d", n);
            fs::copy_file(contents / "CLIP" / (base + ".XML"), contents / "CLIP" / (std::string(name) + ".XML"));
            fs::copy_file(contents / "VIDEO" / (base + ".MXF"), contents / "VIDEO" / (std::string(name) + ".MXF"));
            for (const char* channel : {"00", "01"}) {
                fs::copy_file(contents / "AUDIO" / (base + channel + ".MXF"),
                              contents / "AUDIO" / (std::string(name) + channel + ".MXF"));
            }
        }
        return root;
    }();
    return card;
}

vesk_bench::LoadedBundle& Brannic() {
    static vesk_bench::LoadedBundle loaded(VESK_BRANNIC);
    return loaded;
}

// The card's master clips as the host lists them; the number built, or -1 when a step fails.
int ListClips() {
    LornPtr<Vesk::IMediaVolume> volume;
    LornPtr<ILornString> path;
    LornPtr<Vesk::IMediaFormat> format;
    LornPtr<Vesk::IAAFClips> clips;
    if (Brannic().host.Factory()->CreateInstance(CompID_KivoMediaVolume, nullptr, IID_IMediaVolume,
                                                 volume.OutArg()) < 0 ||
        lorn::CreateString(&path) < 0 || path->SetText(kLornUTF8, Card().c_str(), -1) < 0 ||
        volume->GetMediaFormat(path.get(), &format) < 0 || format->GetAAFMasterClips(&clips) < 0) {
        return -1;
    }
    const uint32_t count = clips->Count();
    int built = 0;
    for (uint32_t i = 0; i < count; ++i) {
        LornPtr<IAAFFile> file;
        if (clips->GetMetadata(i, &file) < 0 || !file) return -1;
        file->Close();
        ++built;
    }
    return built;
}

void BM_BrannicCountAndGetMetadata(benchmark::State& state) {
    if (Card().empty() || !Brannic().ok) {
        state.SkipWithError("the card or the bundle is missing");
        return;
    }
    int built = 0;
    for (auto _ : state) {
        built = ListClips();
        if (built != kClips) {
            state.SkipWithError("a master clip failed");
            return;
        }
    }
    state.counters["clips_per_second"] =
        benchmark::Counter(static_cast<double>(kClips) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BrannicCountAndGetMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();

// mediainfo over the same video and sound files, all in one run.
void BM_MediainfoOnTheSameFiles(benchmark::State& state) {
    if (Card().empty()) {
        state.SkipWithError("the card is missing");
        return;
    }
    const std::string command = "cd '" + Card() + "/CONTENTS' && mediainfo VIDEO/*.MXF AUDIO/*.MXF > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mediainfo failed");
            return;
        }
    }
    state.counters["clips_per_second"] =
        benchmark::Counter(static_cast<double>(kClips) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediainfoOnTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
