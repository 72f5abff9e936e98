// veskhost samples and frames as whole processes on whole media of several bundles: a 2-second VC-3
// 1080p25 OP-1a file with two stereo sound tracks through Zorven, and the sample Kivo card's DV 100
// video file (samples) and one-file long-GOP clip (frames 0-3) through Brannic. The rows time what
// a user runs, so a change to a bundle's or the host's checks shows before and after.
//
// VESK_BENCH_VESKHOST and VESK_BENCH_BUNDLES (a folder of Name.bundle) time another build's tool
// and bundles on the same media, for example main's beside a branch's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

const std::string& Veskhost() {
    static const std::string path = Env("VESK_BENCH_VESKHOST", VESK_VESKHOST);
    return path;
}

std::string Bundle(const char* name, const char* builtPath) {
    const std::string folder = Env("VESK_BENCH_BUNDLES", "");
    return folder.empty() ? builtPath : folder + "/" + name + ".bundle";
}

// The media, made once per process under $TMPDIR and removed at exit.
struct Media {
    std::string root, jastro, kivoVideo, kivoOneFile;
    bool ok = false;
    Media() {
        const char* tmp = std::getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/veskhost_media_bench." + std::to_string(getpid());
        jastro = root + "/jastro/clip.mxf";
        const std::string card = root + "/card";
        ok = std::system(("mkdir -p " + root + "/jastro " + root + "/work && "
                          "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=2 -f lavfi "
                          "-i sine=f=440:r=48000:d=2 -map 0:v -map 1:a -map 1:a -c:v dnxhd -b:v 36M -pix_fmt yuv422p "
                          "-c:a pcm_s24le -ac 2 -timecode 10:00:00:00 -t 2 " + jastro +
                          " && VESK_TEST_TMP=" + root + "/work " + KIVO_CARD_MAKER + " " + card + " > /dev/null")
                             .c_str()) == 0;
        // The card's first video file and its one-file clip.
        kivoVideo = First(card + "/CONTENTS/VIDEO/*.MXF");
        kivoOneFile = First(card + "/CONTENTS/AVCLIP/*.MXF");
        ok = ok && !kivoVideo.empty() && !kivoOneFile.empty();
    }
    ~Media() { std::system(("rm -rf " + root).c_str()); }
    static std::string First(const std::string& pattern) {
        std::string path;
        if (FILE* p = popen(("ls " + pattern + " 2>/dev/null | head -1").c_str(), "r")) {
            char line[4096];
            if (std::fgets(line, sizeof line, p)) path = line;
            pclose(p);
        }
        while (!path.empty() && path.back() == '\n') path.pop_back();
        return path;
    }
};

Media& TheMedia() {
    static Media media;
    return media;
}

void RunTimed(benchmark::State& state, const std::string& command) {
    if (!TheMedia().ok) {
        state.SkipWithError("the media could not be made");
        return;
    }
    for (auto _ : state) {
        if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
}

void BM_SamplesJastroOp1a(benchmark::State& state) {
    RunTimed(state, Veskhost() + " samples " + Bundle("Zorven", VESK_ZORVEN) + " " + TheMedia().jastro + " " +
                        TheMedia().root + "/out-jastro");
}
BENCHMARK(BM_SamplesJastroOp1a)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SamplesKivoVideoFile(benchmark::State& state) {
    RunTimed(state, Veskhost() + " samples " + Bundle("Brannic", VESK_BRANNIC) + " " + TheMedia().kivoVideo + " " +
                        TheMedia().root + "/out-kivo");
}
BENCHMARK(BM_SamplesKivoVideoFile)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FramesKivoOneFile4(benchmark::State& state) {
    RunTimed(state, Veskhost() + " frames " + Bundle("Brannic", VESK_BRANNIC) + " " + TheMedia().kivoOneFile + " " +
                        TheMedia().root + "/frames.yuv 0 1 2 3");
}
BENCHMARK(BM_FramesKivoOneFile4)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
