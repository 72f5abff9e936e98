// The long-GOP encoder per 1080-line picture. Whole encoding through the API (conversion, analysis,
// motion search, slice coding, access units) of 1080i 4:2:2 class 50 and 1080p 4:2:0 class 12 with
// one and with all workers, beside x264 on the same pictures with the same GOP (M, N) and VBV: the
// frame time of --preset veryfast, and the luma PSNR (ffmpeg's psnr filter) of --preset medium at the
// bytes our stream took. Then the picture conversion alone (the converters called directly, and
// through the pool), the motion search and the transform kernels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "avcu/avcu_decoder.h"
#include "avcu/avcu_encoder.h"
#include "kernels/input_conversion.h"
#include "kernels/transform_quant.h"
#include "motion_estimation.h"

namespace {

// Each benchmark prepares its input, times one path and reports per-picture figures; where a
// thread argument is taken, 0 means every worker. The x264 comparison is a chain: MaterialFor
// makes and caches the pictures, EncodeStream turns them into a stream file, the size of that
// stream sets the bitrate given to x264, and LumaPsnr scores both streams against the same planar
// file. Input generation and opening the encoder stay outside the timed regions. The benchmarks
// share files under /tmp with fixed names, so two runs of this program at once would overwrite
// each other's.
constexpr int kToolFrames = 10;

// The cap of 16 keeps the count well inside the int8_t field it is cast to when the encoder is
// opened.
int AllThreads() { return std::min(16, static_cast<int>(GetOnlineProcessorCount())); }

// Random 10-bit v210 and 8-bit YV16 pictures, 16-byte aligned.
uint8_t* Picture(bool yv16) {
    // YV16 takes two bytes per pixel, 4,147,200 in all. A v210 line packs 6 pixels into 16 bytes,
    // so 1920 pixels take 5120. Both totals are multiples of 16, as aligned_alloc expects.
    const size_t bytes = yv16 ? 1920 * 1080 * 2 : 5120 * 1080;
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, bytes));
    // Fixed seeds give the same picture on every run, so timings can be compared between runs.
    std::mt19937 rng(yv16 ? 2 : 1);
    for (size_t i = 0; i < bytes; i += 4) {
        // A v210 word holds three 10-bit samples and leaves its top two bits zero; for YV16 any
        // four bytes are valid samples.
        const uint32_t w = yv16 ? rng() : (rng() % 1024) | ((rng() % 1024) << 10) | ((rng() % 1024) << 20);
        std::memcpy(p + i, &w, 4);
    }
    return p;
}

void BM_Conversion(benchmark::State& state, uint32_t code, uint32_t format) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    AvcuEncInfo info{static_cast<int8_t>(threads), code};
    AvcuEncoder* encoder = nullptr;
    if (avcuOpenEncoder(&info, &encoder) != 0) {
        // Nothing has been allocated yet at this point, so returning after the error leaks
        // nothing.
        for (auto _ : state) state.SkipWithError("open failed");
        return;
    }
    uint8_t* source = Picture(format == AVCU_SOURCE_YV16);
    auto* destination = static_cast<uint8_t*>(std::aligned_alloc(16, 4 << 20));
    AvcuEncInput in{encoder, source, format};
    AvcuEncOutput out{destination, 0, 0, 0, 0};
    // The same source and destination serve every iteration, so neither filling nor allocating a
    // picture is part of the time.
    for (auto _ : state) avcuEncodeStream(&in, &out);
    state.counters["threads"] = threads;
    // kIsRate divides the iteration count by the elapsed time; one iteration is one picture, so
    // the result is pictures per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    std::free(destination);
    std::free(source);
    avcuCloseEncoder(encoder);
}

// The converters called directly on this thread, one band: what a frame costs without the pool.
void BM_Kernels(benchmark::State& state, bool yv16, bool c420) {
    uint8_t* source = Picture(yv16);
    // Room for a 4:2:2 picture of 16-bit samples: 1920x1088 luma and as many chroma samples again,
    // two bytes each. The staging buffer below is sized for the chroma of 1080 lines alone.
    auto* slot = static_cast<uint16_t*>(std::aligned_alloc(16, 1920 * 1088 * 2 * 2));
    auto* staging = static_cast<uint16_t*>(std::aligned_alloc(16, 1920 * 1080 * 2));
    const ConvertSource s{source, 1080};
    // Luma starts at sample 0, the chroma planes at 2,088,960 and 3,133,440. Only the 4:2:0 step
    // uses these pointers; the spacing stays that of 4:2:2, so its smaller chroma planes leave
    // gaps.
    uint16_t* const planes[3] = {slot, slot + 1920 * 1088, slot + 1920 * 1088 + 960 * 1088};
    for (auto _ : state) {
        (yv16 ? convertYV16ToYUV : convertV210ToYUV)(&s, slot, c420 ? staging : nullptr, 0, 1);
        // 4:2:0 takes two passes: the first leaves 4:2:2 chroma in staging, and this one reads it
        // to fill the planes, so the order matters. For 4:2:2 the first pass gets a null staging
        // pointer and is the whole job.
        if (c420) convert422To420_1080i(staging, planes, 0, 1);
        benchmark::ClobberMemory();
    }
    std::free(staging);
    std::free(slot);
    std::free(source);
}

void BM_V210To422_Kernels(benchmark::State& state) { BM_Kernels(state, false, false); }
void BM_V210To420_Kernels(benchmark::State& state) { BM_Kernels(state, false, true); }
void BM_YV16To420_Kernels(benchmark::State& state) { BM_Kernels(state, true, true); }

void BM_V210To422(benchmark::State& state) { BM_Conversion(state, 0x100, AVCU_SOURCE_V210); }
void BM_V210To420(benchmark::State& state) { BM_Conversion(state, 0x180, AVCU_SOURCE_V210); }
void BM_YV16To420(benchmark::State& state) { BM_Conversion(state, 0x180, AVCU_SOURCE_YV16); }

// x264 over ten frames of ffmpeg's testsrc2, once, as a whole process; reports seconds per frame.
void BM_X264Veryfast(benchmark::State& state, bool tenBit422) {
    const std::string threads = std::to_string(state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0)));
    // MaterialFor writes the same path with the same ffmpeg arguments, so whichever runs last
    // leaves the same pictures there.
    const std::string yuv = std::string("/tmp/longg_bench_") + (tenBit422 ? "422p10.yuv" : "420p.yuv");
    const std::string prepare = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                                std::to_string(kToolFrames) + (tenBit422 ? " -pix_fmt yuv422p10le" : " -pix_fmt yuv420p") +
                                " -f rawvideo -y " + yuv;
    if (std::system(prepare.c_str()) != 0) {
        for (auto _ : state) state.SkipWithError("ffmpeg could not prepare the x264 input");
        return;
    }
    const std::string command = "x264 --quiet --no-progress --preset veryfast --threads " + threads +
                                " --input-res 1920x1080 --fps 25 --keyint 30 --bframes 2" +
                                (tenBit422 ? " --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10" : " --input-csp i420") +
                                " -o /dev/null " + yuv + " 2>/dev/null";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError(("failed: " + command).c_str());
        // The clock spans the whole process, start-up and file reading included. A run of 0.5 s
        // over ten frames is reported as 50 ms per frame.
        state.SetIterationTime(seconds / kToolFrames);
    }
}


// ten testsrc2 pictures at 1080 lines, as v210 (4:2:2 10-bit formats) or YV16, and the same
// pictures as the planar file x264 reads (yuv422p10le or yuv420p).
struct Material {
    // The buffers live until the process ends. Copying a Material copies only the pointers, so
    // copies share the pictures.
    std::vector<uint8_t*> pictures;
    std::string planar;
    // Size of one picture, not of the whole set.
    size_t bytes = 0;
};

// Builds each of the two materials on first use and returns the cached one afterwards. Only
// success is cached: after a failure the picture list is still empty, so callers must test for
// that, and the next call tries again.
const Material& MaterialFor(bool ten_bit_422) {
    static Material m[2];
    Material& r = m[ten_bit_422 ? 0 : 1];
    if (!r.pictures.empty()) return r;
    const std::string raw = std::string("/tmp/longg_bench_src_") + (ten_bit_422 ? "v210" : "yv16");
    r.planar = std::string("/tmp/longg_bench_") + (ten_bit_422 ? "422p10.yuv" : "420p.yuv");
    const std::string input = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                              std::to_string(kToolFrames);
    const std::string make_raw = input + (ten_bit_422 ? " -pix_fmt yuv422p10le -c:v v210 -f rawvideo -y " : " -pix_fmt yuv422p -f rawvideo -y ") + raw;
    const std::string make_planar = input + (ten_bit_422 ? " -pix_fmt yuv422p10le" : " -pix_fmt yuv420p") + " -f rawvideo -y " + r.planar;
    if (std::system(make_raw.c_str()) != 0 || std::system(make_planar.c_str()) != 0) return r;
    std::ifstream in(raw, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r.bytes = ten_bit_422 ? 5120 * 1080 : 1920 * 1080 * 2;
    // Only whole pictures are taken. A v210 file of 12,000,000 bytes would give two, since the
    // third would end at 16,588,800.
    for (int i = 0; i < kToolFrames && (i + 1) * r.bytes <= all.size(); ++i) {
        auto* p = static_cast<uint8_t*>(std::aligned_alloc(16, r.bytes));
        std::memcpy(p, all.data() + i * r.bytes, r.bytes);
        r.pictures.push_back(p);
    }
    return r;
}

struct Target {
    uint32_t code;
    bool ten_bit_422;
    bool interlaced;
    // m is the distance between anchor pictures and n the GOP length; x264 gets m - 1 as its
    // B-picture count, so 3 becomes 2.
    int m, n;
    // These two go only to the x264 command line; our encoder is told nothing but the code.
    int kbps, vbv_kbit;
    // Kept as text because x264 takes the fraction as it is. BM_AgainstX264 derives the numeric
    // rate from the interlaced flag, so a new target must agree with both.
    const char* fps;
};
// The divisions are integer ones and round down: 74,999 kbit/s and a buffer of 37,499 kbit.
constexpr Target kClass50i{0x100, true, true, 3, 30, 74999808 / 1000, 37499904 / 1000, "30000/1001"};
constexpr Target kClass12p{0x18C, false, false, 4, 48, 35999744 / 1000, 28800000 / 1000, "50"};

// Encodes `pictures` pictures (the material cycled) and flushes; bytes of the stream, written to
// `path` when given.
uint64_t EncodeStream(const Target& t, int threads, int pictures, const std::string& path, double* seconds) {
    // A return of 0 means no material, no encoder or no output. On the early returns *seconds is
    // left untouched, so the caller sets it beforehand.
    const Material& m = MaterialFor(t.ten_bit_422);
    if (m.pictures.empty()) return 0;
    AvcuEncInfo info{static_cast<int8_t>(threads), t.code};
    AvcuEncoder* encoder = nullptr;
    if (avcuOpenEncoder(&info, &encoder) != 0) return 0;
    auto* destination = static_cast<uint8_t*>(std::aligned_alloc(16, 4 << 20));
    std::FILE* out = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    uint64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    // The 16 extra calls are an upper limit for draining. With 30 pictures, calls 0 to 29 carry a
    // source and calls 30 to 45 at most pass null to flush.
    for (int i = 0; i < pictures + 16; ++i) {
        const bool flush = i >= pictures;
        AvcuEncInput in{encoder, flush ? nullptr : m.pictures[i % m.pictures.size()],
                        t.ten_bit_422 ? static_cast<uint32_t>(AVCU_SOURCE_V210) : static_cast<uint32_t>(AVCU_SOURCE_YV16)};
        AvcuEncOutput o{destination, 0, 0, 0, 0};
        avcuEncodeStream(&in, &o);
        // An empty result ends the loop only while flushing. Earlier it must not, because an
        // encoder that reorders B pictures can take one in before it has anything to put out.
        if (o.stream_size == 0 && flush) break;
        total += o.stream_size;
        if (out) std::fwrite(destination, 1, o.stream_size, out);
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out) std::fclose(out);
    std::free(destination);
    avcuCloseEncoder(encoder);
    return total;
}

std::string X264Command(const Target& t, const Material& m, const std::string& preset, int threads, int kbps,
                        const std::string& output) {
    // One builder serves the speed run and the quality run, so they differ only in preset and
    // output. The average bitrate comes from the caller, while the VBV limits come from the
    // target.
    return "x264 --quiet --no-progress --preset " + preset + " --threads " + std::to_string(threads) +
           " --input-res 1920x1080 --fps " + t.fps + " --keyint " + std::to_string(t.n) + " --min-keyint " + std::to_string(t.n) +
           " --bframes " + std::to_string(t.m - 1) + " --b-pyramid none --bitrate " + std::to_string(kbps) + " --vbv-maxrate " +
           std::to_string(t.kbps) + " --vbv-bufsize " + std::to_string(t.vbv_kbit) + (t.interlaced ? " --tff" : "") +
           (t.ten_bit_422 ? " --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10" : " --input-csp i420") +
           " -o " + output + " " + m.planar + " 2>/dev/null";
}

// Luma PSNR of a stream against the planar source (ffmpeg's psnr filter, average), picture by
// picture in order whatever the two inputs' rates (leading B pictures kept).
double LumaPsnr(const std::string& stream, const Target& t, const Material& m, int pictures) {
    const std::string pix = t.ten_bit_422 ? "yuv422p10le" : "yuv420p";
    const std::string log = stream + ".psnr";
    // The psnr filter prints its summary on stderr at info level, hence the log level and the
    // redirection. The reference is looped without end because it has ten pictures and the stream
    // more; -frames:v sets where the comparison stops.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel info -strict 1 -i " + stream + " -f rawvideo -pix_fmt " + pix +
                                " -s 1920x1080 -stream_loop -1 -i " + m.planar + " -frames:v " + std::to_string(pictures) +
                                " -lavfi '[0:v]format=" + pix + ",settb=1/25,setpts=N[a];[1:v]settb=1/25,setpts=N[b];[a][b]psnr' -f null - 2> " + log;
    // A result of 0 stands for a failed measurement, not for a real PSNR.
    if (std::system(command.c_str()) != 0) return 0;
    std::ifstream in(log);
    std::string line;
    double y = 0;
    while (std::getline(in, line)) {
        const auto at = line.find(" y:");
        // The number starts three characters after the match and atof stops at the next space, so
        // " y:41.25 u:44.10" gives 41.25. If several lines match, the last one counts.
        if (line.find("PSNR") != std::string::npos && at != std::string::npos) y = std::atof(line.c_str() + at + 3);
    }
    return y;
}

// Frame time of x264 veryfast with the same GOP and VBV at our rate, and PSNR at equal bytes against
// x264 medium; our own figures beside them.
void BM_AgainstX264(benchmark::State& state, Target t) {
    const int threads = state.range(0) == 0 ? AllThreads() : static_cast<int>(state.range(0));
    const Material& m = MaterialFor(t.ten_bit_422);
    // Must stay in step with the loop command below: the ten-picture file played once and repeated
    // twice makes 30.
    constexpr int kPictures = 30;
    const std::string ours = "/tmp/longg_bench_ours.264";
    for (auto _ : state) {
        double seconds = 0;
        const uint64_t bytes = EncodeStream(t, threads, kPictures, ours, &seconds);
        if (bytes == 0) {
            state.SkipWithError("encoding failed");
            continue;
        }
        const double rate_fps = t.interlaced ? 30000.0 / 1001 : 50.0;
        // The bitrate x264 needs to spend the same bytes. For example, 7,500,000 bytes over 30
        // pictures are 2000 kbit each, which at 29.97 pictures per second makes 59,940 kbit/s.
        const int kbps = static_cast<int>(bytes * 8.0 / 1000 / kPictures * rate_fps);
        // x264 reads the ten pictures; it is timed per picture over a 30-picture run of them.
        const std::string loop = "ffmpeg -nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt " +
                                 std::string(t.ten_bit_422 ? "yuv422p10le" : "yuv420p") + " -s 1920x1080 -stream_loop 2 -i " +
                                 m.planar + " -f rawvideo -y " + m.planar + ".30";
        if (std::system(loop.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        // A copy, so that the cached material keeps naming the ten-picture file, which LumaPsnr
        // loops by itself.
        Material looped = m;
        looped.planar = m.planar + ".30";
        const auto start = std::chrono::steady_clock::now();
        if (std::system(X264Command(t, looped, "veryfast", threads, kbps, "/dev/null").c_str()) != 0) state.SkipWithError("x264 failed");
        const double x264_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The medium run is outside the clock; it only supplies the stream for the PSNR and size
        // comparison.
        if (std::system(X264Command(t, looped, "medium", threads, kbps, "/tmp/longg_bench_x264.264").c_str()) != 0) {
            state.SkipWithError("x264 failed");
        }
        const double our_psnr = LumaPsnr(ours, t, m, kPictures);
        const double x264_psnr = LumaPsnr("/tmp/longg_bench_x264.264", t, m, kPictures);
        // Opened at the end, so that tellg gives the file size.
        std::ifstream x264_file("/tmp/longg_bench_x264.264", std::ios::binary | std::ios::ate);
        state.SetIterationTime(seconds / kPictures);
        state.counters["threads"] = threads;
        state.counters["fps"] = kPictures / seconds;
        state.counters["x264_veryfast_fps"] = kPictures / x264_seconds;
        // Both times cover 30 pictures, so the ratio of seconds is the speed ratio: above 1 our
        // encoder is the faster, and 1.2 s against 0.6 s gives 2.
        state.counters["fps_ratio"] = x264_seconds / seconds;
        state.counters["psnr_y"] = our_psnr;
        state.counters["x264_medium_psnr_y"] = x264_psnr;
        state.counters["psnr_gap_db"] = our_psnr - x264_psnr;
        // The PSNR gap is a fair comparison only while this stays near 1, since x264 may miss the
        // bitrate it was asked for.
        state.counters["bytes_ratio"] = static_cast<double>(x264_file.tellg()) / static_cast<double>(bytes);
    }
}

}  // namespace

// Motion search and transform kernels per 1080-line picture on one thread: the P and B searches of
// a frame and of one field over testsrc2-like random texture moved by (0, -8), the block cost
// plain against SSE2 for 30 candidates per macroblock, and the 8x8 transform and quantiser over
// the picture's 32,640 luma 8x8 blocks, plain against SSE2.
std::vector<uint16_t> NoisePlane(int seed) {
    // 1088 lines are 68 whole rows of 16-line macroblocks; 1080 would cut the last row short.
    std::vector<uint16_t> plane(1920 * 1088);
    std::mt19937 rng(seed);
    for (auto& s : plane) s = static_cast<uint16_t>(rng() % 1024);
    return plane;
}

void BM_MotionSearch(benchmark::State& state) {
    const bool field = state.range(0) == 1, b = state.range(1) == 1;
    static const std::vector<uint16_t> ref = NoisePlane(3), ref1 = NoisePlane(4);
    static const std::vector<uint16_t> src = [] {
        std::vector<uint16_t> s(1920 * 1088);
        for (size_t i = 0; i < s.size(); ++i) s[i] = i >= 8 * 1920 ? ref[i - 8 * 1920] : 0;
        return s;
    }();
    std::vector<MbAnalysis> mbs(120 * 68);
    const MeRegion region{src.data(), 1920, 1088, 0, 1088, 2};
    for (auto _ : state) {
        int32_t cost = 0;
        if (b) {
            // The second reference is unrelated noise from another seed, so only the first holds
            // the shifted copy of the source.
            motion_estimation_b_picture(&region, ref.data(), {1, 0}, ref1.data(), {2, 0}, mbs.data(), field);
        } else {
            motion_estimation_p_picture(&region, ref.data(), {1, 0}, mbs.data(), field, 0, &cost);
        }
        benchmark::DoNotOptimize(cost);
    }
}

void BM_BlockCost(benchmark::State& state) {
    const longg::MotionKernels& k = state.range(0) ? longg::kMotionKernelsSse2 : longg::kMotionKernelsC;
    static const std::vector<uint16_t> ref = NoisePlane(5);
    uint8_t source[256];
    for (int i = 0; i < 256; ++i) source[i] = static_cast<uint8_t>(i & 63);
    for (auto _ : state) {
        int32_t sum = 0;
        for (int mb = 0; mb < 8160; ++mb) {
            // Walks the macroblocks in raster order, 120 to a row. Macroblock 121 is row 1, column
            // 1, at sample 16 * 1920 + 16 = 30,736.
            const uint16_t* at = ref.data() + (mb / 120) * 16 * 1920 + (mb % 120) * 16;
            for (int c = 0; c < 30; ++c) sum += k.sad16x16(source, at, 1920, 4);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(k.build);
}

void BM_Transform8x8AndQuantiser(benchmark::State& state) {
    const longg::TransformKernels& k = state.range(0) ? longg::kTransformKernelsSse2 : longg::kTransformKernelsC;
    std::vector<int16_t> residual(1920 * 1088);
    std::mt19937 rng(6);
    // The remainder is made signed before 1023 is taken off, otherwise small values would wrap
    // around. The result runs from -1023 to 1023, the full range of a 10-bit difference.
    for (auto& r : residual) r = static_cast<int16_t>(static_cast<int>(rng() % 2047) - 1023);
    int32_t mf[64], offsets[64] = {};
    // A plain ramp from 8000 to 10,331 gives each coefficient its own multiplier.
    for (int i = 0; i < 64; ++i) mf[i] = 8000 + 37 * i;
    for (auto _ : state) {
        alignas(16) int32_t coeffs[64];
        alignas(16) int16_t levels[64];
        for (int block = 0; block < 32640; ++block) {
            // 240 blocks to a row and 136 rows make the 32,640. Block 241 is row 1, column 1, at
            // sample 8 * 1920 + 8 = 15,368.
            k.fdct8x8(residual.data() + (block / 240) * 8 * 1920 + (block % 240) * 8, 1920, coeffs);
            k.quantise(coeffs, levels, 64, 20, mf, offsets);
            benchmark::DoNotOptimize(levels);
        }
    }
    state.SetLabel(k.build);
}

// Manual time is required because the function sets its own iteration time, and a single iteration
// is enough as each one encodes 30 pictures and starts several outside processes.
BENCHMARK_CAPTURE(BM_AgainstX264, class50_1080i, kClass50i)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AgainstX264, class12_1080p, kClass12p)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The first argument selects field search, the second the B search.
BENCHMARK(BM_MotionSearch)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockCost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform8x8AndQuantiser)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To422_Kernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To420_Kernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV16To420_Kernels)->Unit(benchmark::kMillisecond);
// Real time is used because work done on pool threads would not appear in the CPU time of the
// calling thread. The direct kernel runs above stay on one thread and do not need it.
BENCHMARK(BM_V210To422)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V210To420)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YV16To420)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264Veryfast, yuv422p10, true)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_X264Veryfast, yuv420p, false)->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
