// The AVC-Intra encoder's transform, quantisation and intra prediction kernels, one row per member
// and build (plain "c", "sse2", "ssse3"), each timed over the calls one 1080-line class 100 frame
// makes (8160 macroblocks of 4:2:2: four luma 8x8 blocks and one chroma call per macroblock; the
// analysis pass's transform and quantisation kernels and source transforms once per macroblock, its
// reference lines and luma costs once per 8x8 block, its chroma costs and predictors once per
// macroblock), on one thread; the vector rows carry their speed-up
// over the plain row. Times are the thread's processor time, so load elsewhere does not count. Beside
// them x264's AVC-Intra class 100 encode of ten 1080-line frames, run once as a whole process on one
// thread (start-up and file reading included): its processor time per frame, and the wall time.
// Inputs come from 16 prepared sets used in turn; in-place kernels work on their own output again
// (their time does not depend on the values).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "cpu/cpu.h"
#include "enc_records.h"
#include "kernels/kernel_builds.h"
#include "kernels/quant_offsets.h"

namespace {

// Measures kernels through a table of named builds, then an external encoder for scale. main calls
// Register, which adds one benchmark per member and build; when the library runs one, Row looks
// the build up, loops over a frame's worth of calls and reports the time. The rows share state:
// inputs are built once and read by all builds, gScratch and gLine6 carry one kernel's output into
// later rows, and the plain time is kept in a map. The plain row of a member must therefore run
// before its vector rows, or they show no speed-up.
constexpr int kMacroblocks = 120 * 68;
// Four 8x8 blocks in each of the 8160 macroblocks give 32640 calls per frame.
constexpr int kLumaBlocks = 4 * kMacroblocks;
constexpr int kSets = 16;  // distinct inputs, used in turn
constexpr int kToolFrames = 10;

// Plain-build seconds per frame, keyed by member name without the build suffix. The library may
// run a benchmark several times while it settles the iteration count, and each run overwrites the
// entry, so the last one counts.
std::map<std::string, double>& PlainSecondsPerFrame() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Finds a build by name and answers null when the name is unknown or the processor lacks one of
// its required features. The mask test needs all the bits: with required 0b110 and a processor
// word of 0b010 the AND gives 0b010, which differs, so the build is refused.
const KelvarKernelBuild* BuildNamed(const std::string& name) {
    int count = 0;
    const KelvarKernelBuild* builds = KelvarKernelBuilds(&count);
    for (int i = 0; i < count; ++i)
        if (name == builds[i].name && (builds[i].required & cpu_feature_word()) == builds[i].required) return &builds[i];
    return nullptr;
}

// The settings are filled on the first call and kept for the life of the program, so the matrix
// pointers taken from them below stay valid.
const EncInfo& Class100() {
    static const EncInfo info = [] {
        EncInfo i{};
        kelvar::FillEncInfo(33, &i);
        return i;
    }();
    return info;
}

// Inputs of one macroblock: residuals of moderate size, as a picture at a working QP gives.
struct Inputs {
    std::vector<uint8_t> source8, prediction8, chromaSource8, chromaPrediction8;
    std::vector<uint16_t> source, prediction, chromaSource, chromaPrediction;
    std::vector<uint16_t> lumaLine, lumaLine8, chromaEdges;
    std::vector<int32_t> lumaCoefficients, chromaCoefficients, lumaDct, chromaDct, chromaDc;
    // The analysis pass's: the source transforms of the 8-bit copies and the 8-bit chroma edges.
    alignas(16) int16_t lumaSource6[4 * 64];
    alignas(16) int16_t chromaSource6[256];
    std::vector<uint8_t> chromaEdges8;
    Inputs() {
        std::mt19937 rng(60);
        // Draws a value within spread of base and clamps it to the sample range. With spread 20
        // the remainder is 0 to 40, so the offset runs from -20 to 20; base 250 with the largest
        // draw gives 270, stored as 255.
        auto near = [&](int base, int spread, int max) { return std::clamp(base + static_cast<int>(rng() % (2 * spread + 1)) - spread, 0, max); };
        for (int i = 0; i < 32 * 16; ++i) source8.push_back(static_cast<uint8_t>(rng() % 256));
        for (int i = 0; i < 16 * 16; ++i) prediction8.push_back(static_cast<uint8_t>(near(source8[i], 20, 255)));
        for (int i = 0; i < 8 * 32; ++i) chromaSource8.push_back(static_cast<uint8_t>(rng() % 256));
        for (int i = 0; i < 8 * 32; ++i) chromaPrediction8.push_back(static_cast<uint8_t>(near(chromaSource8[i], 20, 255)));
        for (int i = 0; i < 16 * 8; ++i) source.push_back(static_cast<uint16_t>(rng() % 1024));
        // The prediction has 256 entries but the source 128, so the index wraps: entry 130 is
        // drawn near source[2]. Without the wrap the read would run past the source.
        for (int i = 0; i < 32 * 8; ++i) prediction.push_back(static_cast<uint16_t>(near(source[i % 128], 80, 1023)));
        for (int i = 0; i < 8 * 32; ++i) chromaSource.push_back(static_cast<uint16_t>(rng() % 1024));
        for (int i = 0; i < 8 * 32; ++i) chromaPrediction.push_back(static_cast<uint16_t>(near(chromaSource[i], 80, 1023)));
        lumaLine.assign(kLumaEdgeEntries, 0);
        lumaLine8.assign(kLumaEdgeEntries, 0);
        // Entries 0 to 4 stay zero. The 8-bit line is the 10-bit one without its two low bits, so
        // 1023 becomes 255 and both depths describe the same edge.
        for (int k = 5; k < kLumaEdgeEntries; ++k) lumaLine[k] = static_cast<uint16_t>(rng() % 1024), lumaLine8[k] = lumaLine[k] >> 2;
        // Both ends of the line repeat their outermost sample: entries 5 and 6 take the value of
        // 7, and 32 takes that of 31. The 8-bit line was derived before this, so it needs the same
        // copies of its own.
        lumaLine[5] = lumaLine[6] = lumaLine[7];
        lumaLine[32] = lumaLine[31];
        lumaLine8[5] = lumaLine8[6] = lumaLine8[7];
        lumaLine8[32] = lumaLine8[31];
        for (int k = 0; k < 64; ++k) chromaEdges.push_back(static_cast<uint16_t>(rng() % 1024));
        // Centred on zero and scaled: the values run from -4096 to 4088 in steps of 8. The chroma
        // ones below run from -2048 to 2044 in steps of 4.
        for (int k = 0; k < 64; ++k) lumaCoefficients.push_back((static_cast<int32_t>(rng() % 1024) - 512) * 8);
        for (int k = 0; k < 256; ++k) chromaCoefficients.push_back((static_cast<int32_t>(rng() % 1024) - 512) * 4);
        // The transforms write through raw pointers, so the vectors must have their full size
        // before the calls.
        lumaDct.resize(64);
        chromaDct.resize(256);
        chromaDc.resize(16);
        // The plain transforms make the coefficients whichever build is timed later, so the
        // quantiser rows of all builds start from the same numbers.
        pass2_sub8x8_dct_C(lumaDct.data(), source.data(), prediction.data());
        pass2_sub4x4_dct_C(chromaDct.data(), chromaSource.data(), chromaPrediction.data(), chromaDc.data(), 1);
        // The call needs somewhere to put these two results; just the transform in lumaSource6 is
        // kept.
        int32_t texture = 0, spread = 0;
        kAnalysisKernels_C.luma8x8hadamard_orig(source8.data(), &texture, &spread, lumaSource6);
        kAnalysisKernels_C.chroma4x4hadmard(chromaSource8.data(), chromaSource6, 1);
        for (int k = 0; k < 64; ++k) chromaEdges8.push_back(static_cast<uint8_t>(rng() % 256));
    }
};

// Built on first use and never resized, so references handed to the rows stay valid.
const std::vector<Inputs>& InputSets() {
    static const std::vector<Inputs> sets(kSets);
    return sets;
}

// The thread's processor time, so the speed-up does not move with the machine's load.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Times `calls` calls of `run(call)` per iteration (one frame); records or compares against the
// plain row of the same member, by processor time.
template <typename Run>
void Row(benchmark::State& state, const std::string& member, const std::string& buildName, int calls, Run run) {
    const KelvarKernelBuild* build = BuildNamed(buildName);
    // A build the processor cannot run becomes an error row. Returning here also keeps its
    // instructions from being executed and leaves the speed-up map alone.
    if (build == nullptr) {
        for (auto _ : state) state.SkipWithError("this processor does not run the build");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        // The clock is read once before and once after the whole frame, so its own cost is spread
        // over thousands of kernel calls.
        const double start = ThreadSeconds();
        for (int call = 0; call < calls; ++call) run(*build, call);
        // Makes the compiler treat the kernels' writes to gScratch as observed, so they are
        // finished before the second clock reading and cannot be dropped as unused.
        benchmark::ClobberMemory();
        const double used = ThreadSeconds() - start;
        // The rows are registered with manual timing, so the library reports this value and needs
        // it in each iteration. The same figure is summed for the speed-up.
        state.SetIterationTime(used);
        seconds += used;
    }
    const double perFrame = seconds / static_cast<double>(state.iterations());
    if (buildName == "c") {
        PlainSecondsPerFrame()[member] = perFrame;
    } else if (PlainSecondsPerFrame().count(member) != 0) {
        // Plain time over this build's time, so above 1 is faster: 2.4 ms against 0.6 ms gives 4.
        // The counter is left out when the plain row has not run, for instance because a filter
        // excluded it.
        state.counters["speedup"] = PlainSecondsPerFrame()[member] / perFrame;
    }
}

// Scratch of one call: levels, coefficients, DC values, destination samples.
struct Scratch {
    alignas(16) int16_t levels[4 * 64];
    alignas(16) int16_t chromaLevels[16 * 16];
    alignas(16) int16_t dc16[16];
    alignas(16) int16_t dcLevels[16];
    alignas(16) int32_t coefficients[16 * 16];
    alignas(16) int32_t dc[16];
    // Nine rows of 32 samples. An 8x8 block at offset 33 (row 1, column 1) then has a row above
    // it, with samples to its upper right, and a column to its left, all inside the array.
    alignas(16) uint16_t block[32 * 9];
    alignas(16) uint8_t block8[16 * 16];
    alignas(16) uint16_t chroma[8 * 32];
    uint16_t edge[kLumaEdgeEntries];
};
// Shared by all rows and not reset between them, so a kernel may start from what an earlier row
// left. As a namespace-scope object it starts zeroed, which is what an in-place kernel sees when a
// filter runs it alone.
Scratch gScratch;
// Written by the pass1_getLumaEdge6bit rows and read by the 6-bit predictor rows, which are
// registered after them for the same build.
LumaEdge6bit gLine6;

const int32_t* LumaMatrix() { return &Class100().lumaQuant[4][0][0]; }     // QP index 28 (QP 16)
// Callers also index this pointer as a flat array: the DC kernels take single entries, 0 and 16,
// in place of the whole matrix.
const int32_t* ChromaMatrix() { return &Class100().chromaQuant[4][0][0]; }
// Goes to the quantisers and also picks the row of both offset tables. A change of QP has to
// change this and the two matrix indices above together.
constexpr int kPer = 4;

// Adds the kernel rows at run time, since their names are made from member, slot and build.
// Nothing is timed here: the closures run later, from main.
void Register() {
    // The entry's neighbours: the block keeps its row above and left column between calls.
    std::mt19937 rng(61);
    for (uint16_t& v : gScratch.block) v = static_cast<uint16_t>(rng() % 1024);
    // The plain build comes first because the vector rows divide its recorded time by their own.
    const char* builds[] = {"c", "sse2", "ssse3"};
    auto add = [](const std::string& name, auto fn) {
        // Manual timing makes the library use the processor time Row hands it, both in the report
        // and towards the 0.2 second minimum.
        benchmark::RegisterBenchmark(name.c_str(), fn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
    };
    for (const char* b : builds) {
        const std::string build = b;
        // Call 17 reads set 1, so a frame goes round the sets many times.
        auto in = [](int call) -> const Inputs& { return InputSets()[call % kSets]; };
        // Analysis pass.
        add("pass1_sub8x8_dct/" + build, [=](benchmark::State& s) {
            Row(s, "pass1_sub8x8_dct", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                k.pass1_sub8x8_dct(gScratch.levels, in(c).source8.data(), in(c).prediction8.data());
            });
        });
        add("pass1_quant_8x8/" + build, [=](benchmark::State& s) {
            Row(s, "pass1_quant_8x8", build, kMacroblocks, [&](const KelvarKernelBuild& k, int) {
                k.pass1_quant_8x8(gScratch.levels, kPer, LumaMatrix(), Y_LevelOffset_p[kPer]);
            });
        });
        add("pass1_sub4x4_dct_and_quant/" + build, [=](benchmark::State& s) {
            Row(s, "pass1_sub4x4_dct_and_quant", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                k.pass1_sub4x4_dct_and_quant(gScratch.chromaLevels, in(c).chromaSource8.data(), in(c).chromaPrediction8.data(),
                                             gScratch.dc16, kPer, ChromaMatrix(), C_LevelOffset_p[kPer], 1);
            });
        });
        add("pass1_DCTransAndQuant422/" + build, [=](benchmark::State& s) {
            Row(s, "pass1_DCTransAndQuant422", build, kMacroblocks, [&](const KelvarKernelBuild& k, int) {
                // The DC kernel takes one matrix entry and one offset instead of tables, and works
                // on dc16, the array handed to the transform row above.
                k.pass1_DCTransAndQuant422(gScratch.dc16, kPer, ChromaMatrix()[0], C_LevelOffset_p[kPer][0]);
            });
        });
        // Coding pass, luma.
        if (build != "ssse3") {
            // The separate transform and quantiser are timed for "c" and "sse2", and the fused
            // kernel further down for "c" and "ssse3". The plain build has both, so each vector
            // row finds its own plain time.
            add("pass2_sub8x8_dct/" + build, [=](benchmark::State& s) {
                Row(s, "pass2_sub8x8_dct", build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    k.pass2_sub8x8_dct(gScratch.coefficients, in(c).source.data(), in(c).prediction.data());
                });
            });
            add("pass2_quant_and_dequant_8x8/" + build, [=](benchmark::State& s) {
                // The coefficients are copied in first (the same copy in every build's row).
                Row(s, "pass2_quant_and_dequant_8x8", build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    // The copy is inside the timed part, so it pulls the speed-up towards 1: if it
                    // costs 1 unit and the kernels 9 and 2, the row shows 10 / 3, about 3.3,
                    // rather than 4.5.
                    std::copy(in(c).lumaDct.begin(), in(c).lumaDct.end(), gScratch.coefficients);
                    k.pass2_quant_and_dequant_8x8(gScratch.coefficients, gScratch.levels, kPer, LumaMatrix(), Y_LevelOffset_p[kPer]);
                });
            });
        }
        if (build != "sse2") {
            add("pass2_sub_dct_quant_and_dequant_8x8/" + build, [=](benchmark::State& s) {
                Row(s, "pass2_sub_dct_quant_and_dequant_8x8", build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    // The kernel's return value is handed to the library so the compiler cannot
                    // treat it as unused.
                    benchmark::DoNotOptimize(k.pass2_sub_dct_quant_and_dequant_8x8(gScratch.coefficients, in(c).source.data(),
                                                                                   in(c).prediction.data(), gScratch.levels, kPer,
                                                                                   LumaMatrix(), Y_LevelOffset_p[kPer]));
                });
            });
        }
        add("pass2_add8x8_idct/" + build, [=](benchmark::State& s) {
            Row(s, "pass2_add8x8_idct", build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                // The coefficients come from a const set and need no fresh copy; the samples in
                // block are updated again and again.
                k.pass2_add8x8_idct(gScratch.block, in(c).lumaCoefficients.data());
            });
        });
        // Coding pass, chroma 4:2:2.
        add("pass2_sub4x4_dct/" + build, [=](benchmark::State& s) {
            Row(s, "pass2_sub4x4_dct", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                k.pass2_sub4x4_dct(gScratch.coefficients, in(c).chromaSource.data(), in(c).chromaPrediction.data(), gScratch.dc, 1);
            });
        });
        add("pass2_quant_and_dequant_4x4/" + build, [=](benchmark::State& s) {
            Row(s, "pass2_quant_and_dequant_4x4", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                std::copy(in(c).chromaDct.begin(), in(c).chromaDct.end(), gScratch.coefficients);
                k.pass2_quant_and_dequant_4x4(gScratch.coefficients, gScratch.chromaLevels, kPer, ChromaMatrix(),
                                              C_LevelOffset_p[kPer], 1);
            });
        });
        add("pass2_DCTransAndQuant422/" + build, [=](benchmark::State& s) {
            Row(s, "pass2_DCTransAndQuant422", build, kMacroblocks, [&](const KelvarKernelBuild& k, int) {
                // This kernel takes two matrix entries and a doubled offset, while the analysis
                // pass's DC kernel takes one entry and the offset as it stands. The two argument
                // lists are not interchangeable.
                k.pass2_DCTransAndQuant422(gScratch.dc, gScratch.dcLevels, kPer, ChromaMatrix()[0], ChromaMatrix()[16],
                                           2 * C_LevelOffset_p[kPer][0]);
            });
        });
        add("pass2_add4x4_idct/" + build, [=](benchmark::State& s) {
            Row(s, "pass2_add4x4_idct", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                k.pass2_add4x4_idct(gScratch.chroma, in(c).chromaCoefficients.data(), gScratch.dc, 1);
            });
        });
        // Prediction: the entry with its filtering over the nine modes in turn, then every slot.
        if (build != "c") {
            add("pass2_intrapred_luma8x8/" + build, [=](benchmark::State& s) {
                EncSlice slice{};
                // The table is filled before timing starts, from this build's own feature bits
                // rather than the processor's full set. If the build is unavailable the bits are
                // 0, and Row then stops before the slice is used.
                kelvar::FillKernelTable(&slice, 0, BuildNamed(build) ? BuildNamed(build)->required | CPU_FEATURE_GENERIC : 0);
                Row(s, "pass2_intrapred_luma8x8", build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    // Offset 33 leaves the neighbours in front of the block. The row is an average
                    // over the modes: 32640 calls are 3626 rounds of nine plus six, so modes 0 to
                    // 5 run once more than 6 to 8.
                    k.pass2_intrapred_luma8x8(&slice, gScratch.block + 33, c % 9, 15);
                });
            });
        } else {
            add("pass2_intrapred_luma8x8/" + build, [=](benchmark::State& s) {
                Row(s, "pass2_intrapred_luma8x8", build, kLumaBlocks, [&](const KelvarKernelBuild&, int c) {
                    // The plain function takes no slice, so it is called directly and the build
                    // passed by Row goes unused.
                    pass2_intrapred_luma8x8_C(gScratch.block + 33, c % 9, 15);
                });
            });
        }
        // The position in this list is also the index into the kernel tables, so the order must
        // match theirs. The first nine follow H.264's 8x8 mode numbers, and the last three are DC
        // variants.
        static const char* kLumaSlots[12] = {"v", "h", "dc", "ddl", "ddr", "vr", "hd", "vl", "hu", "dc_top", "dc_left", "dc_512"};
        for (int slot = 0; slot < 12; ++slot) {
            const std::string p2 = std::string("pass2_predict_8x8_") + kLumaSlots[slot];
            add(p2 + "/" + build, [=](benchmark::State& s) {
                Row(s, p2, build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    // Writes from the start of block, so the row and column that the entry above
                    // reads as neighbours are overwritten too.
                    k.pass2_predict_8x8[slot](gScratch.block, in(c).lumaLine.data());
                });
            });
            const std::string p1 = std::string("pass1_predict_8x8_") + kLumaSlots[slot] + "_8bit";
            add(p1 + "/" + build, [=](benchmark::State& s) {
                Row(s, p1, build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    k.pass1_predict_8x8_8bit[slot](gScratch.block8, in(c).lumaLine8.data());
                });
            });
        }
        // Again the index into the tables, but in H.264's chroma order: slot 0 is dc here and v in
        // the luma list.
        static const char* kChromaSlots[7] = {"dc", "h", "v", "p", "dc_top", "dc_left", "dc_512"};
        for (int slot = 0; slot < 7; ++slot) {
            const std::string name = std::string("pass2_predict_c422_") + kChromaSlots[slot];
            add(name + "/" + build, [=](benchmark::State& s) {
                Row(s, name, build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                    // The 64 entries serve as two edges of 32, and each pointer starts one entry
                    // in, so index -1 is still inside the array for both.
                    k.pass2_predict_c422[slot](gScratch.chroma, in(c).chromaEdges.data() + 1, in(c).chromaEdges.data() + 33);
                });
            });
        }
        // Analysis kernels: source transforms and reference lines once per macroblock and block, the
        // costs of every candidate (up to nine luma slots per block, four chroma slots per macroblock).
        add("luma8x8hadamard_orig/" + build, [=](benchmark::State& s) {
            Row(s, "luma8x8hadamard_orig", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                int32_t texture = 0, spread = 0;
                k.analysis->luma8x8hadamard_orig(in(c).source8.data(), &texture, &spread, gScratch.levels);
                // Summing the two results uses both of them, so neither store can be dropped.
                benchmark::DoNotOptimize(texture + spread);
            });
        });
        add("chroma4x4hadmard/" + build, [=](benchmark::State& s) {
            Row(s, "chroma4x4hadmard", build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                benchmark::DoNotOptimize(k.analysis->chroma4x4hadmard(in(c).chromaSource8.data(), gScratch.chromaLevels, 1));
            });
        });
        add("pass1_getLumaEdge6bit/" + build, [=](benchmark::State& s) {
            auto slice = std::make_unique<EncSlice>();
            // Fills the area with a repeating byte pattern before timing starts; the product wraps
            // at 256, so index 7 gives 259, stored as 3.
            for (size_t i = 0; i < sizeof(slice->pass1_luma_area); ++i) slice->pass1_luma_area[i] = static_cast<uint8_t>(i * 37);
            Row(s, "pass1_getLumaEdge6bit", build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                // The block number cycles through 0 to 3, the four 8x8 blocks of a macroblock. The
                // result in gLine6 stays behind for the 6-bit rows.
                k.analysis->pass1_getLumaEdge6bit(slice.get(), c % 4, &gLine6, 15);
            });
        });
        for (int slot = 0; slot < 12; ++slot) {
            const std::string name = std::string("pass1_predict_8x8_") + kLumaSlots[slot] + "_6bit";
            add(name + "/" + build, [=](benchmark::State& s) {
                Row(s, name, build, kLumaBlocks, [&](const KelvarKernelBuild& k, int c) {
                    // The cost is the return value, so it must be consumed here. The edge line is
                    // whatever the last pass1_getLumaEdge6bit row left, and is the same for all
                    // calls of the frame.
                    benchmark::DoNotOptimize(k.analysis->pass1_predict_8x8_6bit[slot](in(c).lumaSource6, &gLine6));
                });
            });
        }
        for (int slot = 0; slot < 7; ++slot) {
            const std::string cost = std::string("pass1_hadamard_c422_") + kChromaSlots[slot];
            add(cost + "/" + build, [=](benchmark::State& s) {
                Row(s, cost, build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                    // The 8-bit edges start 8 bytes into each half of 32, which leaves 8 valid
                    // bytes in front of each pointer and 24 from it onwards.
                    benchmark::DoNotOptimize(k.analysis->pass1_hadamard_c422[slot](in(c).chromaSource6, in(c).chromaEdges8.data() + 8,
                                                                                   in(c).chromaEdges8.data() + 40));
                });
            });
            const std::string pred = std::string("pass1_pred_c422_") + kChromaSlots[slot];
            add(pred + "/" + build, [=](benchmark::State& s) {
                Row(s, pred, build, kMacroblocks, [&](const KelvarKernelBuild& k, int c) {
                    k.analysis->pass1_pred_c422[slot](gScratch.block8, in(c).chromaEdges8.data() + 8, in(c).chromaEdges8.data() + 40);
                });
            });
        }
    }
}

// Processor time of finished child processes (the shell and x264).
double ChildSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// x264's class 100 encode of ten 1080-line 4:2:2 10-bit frames on one thread, once.
void BM_X264AvcIntraClass100(benchmark::State& state) {
    const std::string yuv = "/tmp/avci_kernels_bench_in422.yuv";
    const std::string prepare = "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                                std::to_string(kToolFrames) + " -pix_fmt yuv422p10le -f rawvideo -y " + yuv;
    // The input is made before the first ChildSeconds reading, so ffmpeg's time is not charged to
    // x264.
    if (std::system(prepare.c_str()) != 0) {
        for (auto _ : state) state.SkipWithError("ffmpeg could not prepare the x264 input");
        return;
    }
    const std::string command = "x264 --quiet --no-progress --threads 1 --input-res 1920x1080 --input-csp i422 --output-csp i422"
                                " --input-depth 10 --output-depth 10 --fps 25 --avcintra-class 100 -o /dev/null " +
                                yuv + " 2>/dev/null";
    for (auto _ : state) {
        const double before = ChildSeconds();
        const auto start = std::chrono::steady_clock::now();
        // Returns after the shell and x264 have ended, which is what makes their time show up in
        // the second ChildSeconds reading.
        const int rc = std::system(command.c_str());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (rc != 0) state.SkipWithError("x264 failed");
        // Processor time for all ten frames divided by ten: 5 seconds in total is reported as 500
        // ms per frame. The wall counter is scaled to milliseconds by hand because the library's
        // unit setting does not apply to counters.
        state.SetIterationTime((ChildSeconds() - before) / kToolFrames);
        state.counters["wall_ms_per_frame"] = 1000 * wall / kToolFrames;
    }
    std::remove(yuv.c_str());
}

}  // namespace

// One iteration is fixed, as a run is a whole encode. This registration happens before main
// starts, so it precedes the kernel rows.
BENCHMARK(BM_X264AvcIntraClass100)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The rows must exist before the library selects and runs benchmarks, so this comes ahead of
    // RunSpecifiedBenchmarks.
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
