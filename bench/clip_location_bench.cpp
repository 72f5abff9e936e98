// The clip model's card listing: CLocationManager::Load of a 1000-clip intra card (clip XML,
// video, four audio channels and a thumbnail per clip: 7000 empty files) beside
// `find ROOT -type f | wc -l` over the same tree, in one run; and the worst free-number search of
// a location: 9998 numbers in use, the one free number below the start, so the search walks
// past every used number and wraps.
#include <benchmark/benchmark.h>

#include <hollin/clip_status.h>
#include <hollin/location_manager.h>
#include <wendal/file_io.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kivo_middle_clip_manager::CLIP_SUCCESS;
using kivo_middle_clip_manager::CLocation;
using kivo_middle_clip_manager::CLocationManager;
using kivo_middle_clip_manager::ILocation;

std::string Root(const char* what) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/clip_location_bench." +
           std::to_string(getpid()) + "." + what;
}

std::string ClipName(unsigned long number) {
    char name[8];
    std::snprintf(name, sizeof name, "%04luAB", number);
    return name;
}

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary); }

// A card with the contents folders of both formats and `clips` intra clips; with `full`, only
// clip files (the location lists 1000 and counts the rest by number).
bool MakeCard(const std::string& root, unsigned long clips, bool full, unsigned long skip = 0) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0);
    const bool made = factory && CLocationManager::InitEnv(root, factory) == CLIP_SUCCESS;
    if (factory) factory->Release();
    if (!made) return false;
    const std::string contents = root + "/CONTENTS/";
    for (unsigned long n = 1; n <= clips; ++n) {
        if (n == skip) continue;
        const std::string name = ClipName(n);
        Touch(contents + "CLIP/" + name + ".XML");
        if (full) continue;
        Touch(contents + "VIDEO/" + name + ".MXF");
        Touch(contents + "ICON/" + name + ".BMP");
        for (int channel = 0; channel < 4; ++channel) {
            Touch(contents + "AUDIO/" + name + "0" + std::to_string(channel) + ".MXF");
        }
    }
    return true;
}

struct Card {
    explicit Card(const char* what) : root(Root(what)) {}
    ~Card() { std::filesystem::remove_all(root); }
    std::string root;
};

void BM_LoadManager(benchmark::State& state) {
    static Card card("listing");
    static const bool made = MakeCard(card.root, 1000, false);
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0);
    if (!made || !factory) {
        state.SkipWithError("no card");
        return;
    }
    unsigned long clips = 0;
    for (auto _ : state) {
        long code = 0;
        CLocationManager* manager =
            CLocationManager::Load(card.root, factory, CLocationManager::NONE, &code);
        if (!manager) {
            state.SkipWithError("load failed");
            break;
        }
        clips = manager->GetCount();
        manager->Unload();
    }
    factory->Release();
    state.counters["clips"] = static_cast<double>(clips);
}

void BM_FindCountsFiles(benchmark::State& state) {
    static Card card("find");
    static const bool made = MakeCard(card.root, 1000, false);
    if (!made) {
        state.SkipWithError("no card");
        return;
    }
    const std::string command = "find " + card.root + " -type f | wc -l > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("find failed");
            break;
        }
    }
}

void BM_WorstUnusedNumber(benchmark::State& state) {
    // 9999 numbers less 5000: the search from 5001 finds nothing above, wraps and walks up.
    static Card card("numbers");
    static const bool made = MakeCard(card.root, 9999, true, 5000);
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0);
    CLocation location;
    if (!made || !factory ||
        location.Load(card.root, factory, ILocation::NONE, 0, nullptr) != CLIP_SUCCESS) {
        if (factory) factory->Release();
        state.SkipWithError("no location");
        return;
    }
    unsigned long number = 0;
    for (auto _ : state) {
        const bool found = location.GetUnusedNumber(5001, number);
        benchmark::DoNotOptimize(found);
    }
    if (number != 5000) state.SkipWithError("wrong number");
    location.Unload();
    factory->Release();
}

}  // namespace

BENCHMARK(BM_LoadManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindCountsFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorstUnusedNumber)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
