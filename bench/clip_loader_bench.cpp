// Clip XML loading: CClipLoader::Load over 1000 generated intra clip XML files (version 3.2,
// every element a clip can carry: relation, video, two audio channels, metadata, memos,
// thumbnail, proxy and a user area), each into a fresh clip with its essence items, beside
// `xmllint --stream --noout` over the same files in one process, in one run.
#include <benchmark/benchmark.h>

#include <hollin/proxy.h>
#include <hollin/xml/clip_loader.h>
#include <wendal/file_io.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClipImp.h"
#include "clip_document.h"
#include "fake_location.h"

namespace {

using namespace kivo_middle_clip_manager;
using testing_support::ClipDocument;
using testing_support::FakeLocation;

constexpr int kFiles = 1000;

struct Files {
    Files() {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/clip_loader_bench." +
              std::to_string(getpid());
        std::filesystem::create_directories(dir);
        const std::string text = ClipDocument(0, 4);
        for (int n = 1; n <= kFiles; ++n) {
            char name[16];
            std::snprintf(name, sizeof name, "%04dAB", n);
            std::string file = text;
            file.replace(file.find("0001AB"), 6, name);  // the clip's own name
            paths.push_back(dir + "/" + name + ".XML");
            names.push_back(name);
            std::ofstream(paths.back(), std::ios::binary) << file;
        }
    }
    ~Files() { std::filesystem::remove_all(dir); }
    std::string dir;
    std::vector<std::string> paths;
    std::vector<std::string> names;
};

Files& TheFiles() {
    static Files files;
    return files;
}

bool SetProxyFormat() {
    CProxyFormat format;
    return format.SetFileFormat(0) == 0 && format.SetVideoCodec(0) == 0 &&
           format.SetAudioCodec(0) == 0 && format.SetBitRate(1500000, 64000) == 0 &&
           format.SetFrameRate(0) == 0 && format.SetResolution(352, 240) == 0 &&
           format.SetOnScreenTimecode(true) == 0 && format.SetAudioChannel(0) == 0 &&
           CProxy::SetFormat(format) == 0;
}

// One clip as a card scan leaves it: video, two audio channels, thumbnail, voice memo 1, proxy.
long LoadOne(const Files& files, int index, IFileIOFactory* factory) {
    CClipImp* clip = new CClipImp(files.names[index], *new FakeLocation(files.dir, factory, false),
                                  false);
    CProxy proxy;
    long result = clip->CreateVideoImp();
    if (result == 0) result = clip->CreateAudioImp();
    if (result == 0) result = clip->CreateAudioImp();
    if (result == 0) result = clip->CreateThumbnailImp();
    if (result == 0) result = clip->CreateVoiceMemoImp(1);
    if (result == 0) result = clip->CreateProxy(proxy);
    if (result == 0) {
        CClipError error;
        result = CClipLoader(false, factory).Load(files.paths[index], *clip, 0, error);
    }
    clip->Release();
    return result;
}

void BM_ClipLoaderLoad1000(benchmark::State& state) {
    Files& files = TheFiles();
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (!factory || !SetProxyFormat()) {
        state.SkipWithError("no factory or proxy format");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            if (LoadOne(files, i, factory) != 0) {
                state.SkipWithError("a load did not answer 0");
                break;
            }
        }
    }
    factory->Release();
    state.counters["files"] = kFiles;
}

void BM_XmllintStream1000(benchmark::State& state) {
    Files& files = TheFiles();
    const std::string command = "cd " + files.dir + " && xmllint --stream --noout *.XML";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
    }
    state.counters["files"] = kFiles;
}

}  // namespace

BENCHMARK(BM_ClipLoaderLoad1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintStream1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
