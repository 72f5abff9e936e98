// Whole-frame comparison helpers of the AVC-Intra benchmarks: ten frames of ffmpeg's testsrc2 (plain
// or with temporal noise) as v210 in memory and as 4:2:2 and 1440-wide 4:2:0 files, ffmpeg's PSNR of
// a coded file against the 4:2:2 source, and x264 --avcintra-class over the same frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu.h"

namespace avci_bench {

inline std::string TempFile(const char* name) { return std::string("/tmp/avci_bench_") + name; }


inline int AllThreads() { return std::min(10, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))); }


constexpr int kClipFrames = 10;

struct Clip {
    int width, height;
    std::string v210, yuv422, yuv420;  // files: our input, x264's 4:2:2 input and PSNR reference, x264's 4:2:0 input
    std::vector<uint8_t*> frames;      // v210 frames in memory
};

inline std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

inline Clip MakeClip(bool noisy, int width, int height) {
    const std::string name = (noisy ? "testsrc2_noise_" : "testsrc2_") + Size(width, height);
    Clip c{width, height, TempFile((name + ".v210").c_str()), TempFile((name + "_422p10.yuv").c_str()),
           TempFile((name + "_420p10.yuv").c_str()), {}};
    const std::string source = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=" + Size(width, height) +
                               ":rate=25 -frames:v " + std::to_string(kClipFrames) +
                               (noisy ? " -vf format=yuv422p10le,noise=alls=12:allf=t" : "");
    if (std::system((source + " -pix_fmt yuv422p10le -f rawvideo -y " + c.yuv422).c_str()) != 0) return c;
    const std::string raw = "ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt yuv422p10le -s " + Size(width, height) +
                            " -i " + c.yuv422;
    if (std::system((raw + " -c:v v210 -f rawvideo -y " + c.v210).c_str()) != 0) return c;
    // Class 50 (x264's input) exists only at 1080 lines.
    if (height == 1080 && std::system((raw + " -vf scale=1440:1080 -pix_fmt yuv420p10le -f rawvideo -y " + c.yuv420).c_str()) != 0)
        return c;
    FILE* f = std::fopen(c.v210.c_str(), "rb");
    if (!f) return c;
    // v210 rows: 48 pixels in each 128-byte block.
    const size_t rowBytes = (static_cast<size_t>(width) + 47) / 48 * 128, frameBytes = rowBytes * height;
    for (int i = 0; i < kClipFrames; ++i) {
        auto* frame = static_cast<uint8_t*>(cpu_aligned_alloc(frameBytes, 16));
        if (std::fread(frame, 1, frameBytes, f) != frameBytes) {
            cpu_aligned_free(frame);
            break;
        }
        c.frames.push_back(frame);
    }
    std::fclose(f);
    return c;
}


// PSNR (average over the planes and frames) of a decodable file against the 4:2:2 source, both at
// the clip's size in 4:2:2 and paired frame by frame (an elementary stream's own time base would pair them by
// time). The samples are taken as limited range whatever the stream signals: our class 50 sequence
// header marks full range, and the scaler would otherwise expand the samples. -1 when ffmpeg fails.
inline double Psnr(const std::string& coded, const Clip& clip) {
    const std::string log = coded + ".psnr";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel info -i " + coded +
                                " -f rawvideo -pix_fmt yuv422p10le -s " + Size(clip.width, clip.height) + " -i " + clip.yuv422 +
                                " -lavfi \"[0:v]setpts=N/(25*TB),setparams=range=tv,scale=" + std::to_string(clip.width) + ":" +
                                std::to_string(clip.height) + ":flags=bicubic,format=yuv422p10le[a];[1:v]setpts=N/(25*TB)[b];[a][b]psnr\" -f null - 2> " + log;
    if (std::system(command.c_str()) != 0) return -1;
    FILE* f = std::fopen(log.c_str(), "r");
    double value = -1;
    char line[1024];
    while (f && std::fgets(line, sizeof line, f)) {
        const char* at = std::strstr(line, " average:");
        if (std::strstr(line, "PSNR") && at) value = std::atof(at + 9);
    }
    if (f) std::fclose(f);
    return value;
}

// x264 over the clip, once, as a whole process; answers its seconds, -1 on failure.
inline double RunX264(int avcClass, int threads, const Clip& clip, const std::string& output) {
    const bool c50 = avcClass == 50, hd = clip.height == 1080, interlaced = hd && avcClass != 200;
    const std::string command = "x264 --quiet --no-progress --threads " + std::to_string(threads) + " --input-res " +
                                (c50 ? "1440x1080 --input-csp i420 " + clip.yuv420
                                     : Size(clip.width, clip.height) + " --input-csp i422 --output-csp i422 " + clip.yuv422) +
                                " --input-depth 10 --output-depth 10 --fps " + (hd ? "25" : "50") + " --avcintra-class " +
                                std::to_string(avcClass) + (interlaced ? " --interlaced --tff" : "") + " -o " + output + " 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}


}  // namespace avci_bench
