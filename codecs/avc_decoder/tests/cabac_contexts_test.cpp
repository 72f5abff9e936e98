// Context initialisation: every slot of every slice type, SliceQPY and cabac_init_idc against the
// standard's tables in the standard's own order, through every build; the builds against each other
// on random and extreme input; the choice of build by the processor-feature word.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cabac/cabac_contexts.h"
#include "cabac/cabac_init_kernels.h"
#include "cabac_mn_reference.h"
#include "cpu/cpu.h"

namespace {

enum SliceKind { kI, kP, kB };

// Slot -> ctxIdx for each slice type (-1: the type does not initialise the slot; -2: the spare
// slot, initialised from (0, 0)), written from the slot table.
std::array<int, kAvcuCabacContextSlots> SlotMap(SliceKind kind) {
    std::array<int, kAvcuCabacContextSlots> map;
    map.fill(-1);
    auto rows = [&map](int slot, int ctx, int count) {
        for (int i = 0; i < count; ++i) map[slot + i] = ctx + i;
    };
    if (kind == kP) rows(0, 11, 3);
    if (kind == kB) rows(0, 24, 3);
    rows(3, 70, 3);
    if (kind == kI) rows(6, 3, 8);
    if (kind == kP) rows(6, 14, 7);
    if (kind == kB) rows(6, 27, 9);
    rows(15, 399, 3);
    rows(18, 73, 4);
    rows(22, 77, 8);
    rows(30, 60, 4);
    rows(34, 68, 1);
    rows(35, 69, 1);
    rows(36, 64, 4);
    if (kind == kP) rows(40, 21, 3);
    if (kind == kB) rows(40, 36, 4);
    rows(44, 436, 15);
    rows(59, 451, 9);
    rows(68, 277, 61);
    rows(129, 338, 61);
    rows(190, 402, 15);
    rows(205, 417, 9);
    rows(214, 105, 61);
    rows(275, 166, 61);
    rows(336, 85, 20);
    rows(356, 426, 10);
    rows(366, 227, 49);
    if (kind != kI) {
        rows(415, 54, 6);
        // With m and n both 0 the preliminary state is 0 at every QP and is clipped to 1, so this
        // slot always holds 62 << 1 = 124.
        map[421] = -2;
        rows(422, 40, 7);
        rows(429, 47, 7);
    }
    return map;
}

// 9.3.1.1 written out: preCtxState, then pStateIdx and valMPS.
uint8_t StandardState(int slice_qp, int m, int n) {
    const int qp = slice_qp < 0 ? 0 : (slice_qp > 51 ? 51 : slice_qp);
    // The shift must round a negative product towards minus infinity, as the standard's >> does; a
    // division by 16 would round towards zero and give some contexts a state one off.
    int pre = ((m * qp) >> 4) + n;
    if (pre < 1) pre = 1;
    if (pre > 126) pre = 126;
    const int p_state = pre <= 63 ? 63 - pre : pre - 64;
    const int val_mps = pre <= 63 ? 0 : 1;
    // The low bit holds valMPS and the bits above it pStateIdx. After the clip to 1..126 pStateIdx
    // is at most 62, so the result never exceeds 125.
    return static_cast<uint8_t>((p_state << 1) | val_mps);
}

using Init = void (*)(int, AvcuCabacContexts*, int);

// Running a build whose instructions the processor lacks would end the whole test program, so
// those builds are dropped by name. Builds with other names are kept unconditionally.
std::vector<const AvcuCabacInitKernels*> BuildsThisProcessorRuns() {
    int count = 0;
    const AvcuCabacInitKernels* const* builds = CabacInitKernelBuilds(&count);
    const unsigned word = cpu_feature_word();
    std::vector<const AvcuCabacInitKernels*> usable;
    for (int i = 0; i < count; ++i) {
        const std::string name = builds[i]->name;
        if (name == "ssse3" && !(word & CPU_FEATURE_SSSE3)) continue;
        if (name == "avx" && !(word & CPU_FEATURE_AVX)) continue;
        usable.push_back(builds[i]);
    }
    return usable;
}

void RunBuild(const AvcuCabacInitKernels* build, SliceKind kind, int slice_qp, int idc, AvcuCabacContexts* contexts) {
    if (kind == kI) {
        build->init_i(slice_qp, contexts);
    } else if (kind == kP) {
        build->init_p(slice_qp, contexts, idc);
    } else {
        build->init_b(slice_qp, contexts, idc);
    }
}

TEST(CabacContexts, EverySlotEqualsTheStandardForEverySliceQpAndInitIdc) {
    const std::vector<const AvcuCabacInitKernels*> builds = BuildsThisProcessorRuns();
    ASSERT_FALSE(builds.empty());
    for (const AvcuCabacInitKernels* build : builds) {
        SCOPED_TRACE(build->name);
        for (SliceKind kind : {kI, kP, kB}) {
            const std::array<int, kAvcuCabacContextSlots> map = SlotMap(kind);
            for (int idc = 0; idc < (kind == kI ? 1 : 3); ++idc) {
                const int column = kind == kI ? 0 : 1 + idc;
                // Every value SliceQPY can hold as a signed byte: -12..51 in use, the rest clipped.
                for (int slice_qp = -128; slice_qp <= 127; ++slice_qp) {
                    AvcuCabacContexts contexts;
                    // 0xEE (238) lies above 125, the largest state the formula can give, so a slot
                    // still holding it was not written. That lets the test prove that slots mapped
                    // to -1 are left alone.
                    std::memset(contexts.slot, 0xEE, sizeof(contexts.slot));
                    RunBuild(build, kind, slice_qp, idc, &contexts);
                    for (uint32_t s = 0; s < kAvcuCabacContextSlots; ++s) {
                        uint8_t expected = 0xEE;
                        if (map[s] == -2) {
                            expected = StandardState(slice_qp, 0, 0);
                        } else if (map[s] >= 0) {
                            const int8_t* mn = avc_test::kStandardContextMn[map[s]][column];
                            expected = StandardState(slice_qp, mn[0], mn[1]);
                        }
                        ASSERT_EQ(contexts.slot[s], expected)
                            << "slice " << kind << " idc " << idc << " SliceQPY " << slice_qp << " slot " << s;
                    }
                }
            }
        }
    }
}

TEST(CabacContexts, WorkedValues) {
    AvcuCabacContexts contexts;
    InitCabacContextsI(26, &contexts);
    EXPECT_EQ(contexts.slot[3], 104);
    EXPECT_EQ(contexts.slot[4], 14);
    EXPECT_EQ(contexts.slot[5], 11);
    EXPECT_EQ(contexts.slot[6], 92);
    InitCabacContextsI(-12, &contexts);
    // SliceQPY -12 is clipped to 0. Slots 3 and 5 have m = 0, so their states are the same as at
    // 26.
    EXPECT_EQ(contexts.slot[3], 104);
    EXPECT_EQ(contexts.slot[5], 11);
    for (int qp : {0, 51}) {
        InitCabacContextsP(qp, &contexts, 1);
        // 124 is the lower clip (pStateIdx 62, valMPS 0) and 125 the upper one (pStateIdx 62,
        // valMPS 1). Slots 288, 302 and 421 sit at the lower clip at both ends of the QP range,
        // while slot 287 swings from one clip to the other.
        EXPECT_EQ(contexts.slot[288], 124) << qp;
        EXPECT_EQ(contexts.slot[302], 124) << qp;
        EXPECT_EQ(contexts.slot[421], 124) << qp;
        EXPECT_EQ(contexts.slot[287], qp == 0 ? 124 : 125);
    }
    AvcuCabacContexts low;
    AvcuCabacContexts zero;
    // The arrays need no clearing before the comparison, because B initialises every slot.
    InitCabacContextsB(-12, &low, 2);
    InitCabacContextsB(0, &zero, 2);
    EXPECT_EQ(std::memcmp(low.slot, zero.slot, sizeof(low.slot)), 0);
    AvcuCabacContexts high;
    AvcuCabacContexts top;
    InitCabacContextsB(127, &high, 2);
    InitCabacContextsB(51, &top, 2);
    EXPECT_EQ(std::memcmp(high.slot, top.slot, sizeof(high.slot)), 0);
}

TEST(CabacContexts, InitIdcAboveTwoStaysInsideTheTables) {
    AvcuCabacContexts clamped;
    AvcuCabacContexts two;
    // P leaves some slots unwritten, so both arrays start from the same bytes; otherwise the
    // comparison would read indeterminate values.
    std::memset(clamped.slot, 0, sizeof(clamped.slot));
    std::memset(two.slot, 0, sizeof(two.slot));
    InitCabacContextsP(30, &clamped, 200);
    InitCabacContextsP(30, &two, 2);
    EXPECT_EQ(std::memcmp(clamped.slot, two.slot, sizeof(two.slot)), 0);
}

TEST(CabacContexts, ThreeSlotRoutine) {
    const int8_t mn[6] = {0, 11, 1, 55, 0, 69};
    uint8_t dest[4] = {0, 0, 0, 0xEE};
    // At QP 26 the preliminary states are 11, (26 >> 4) + 55 = 56, and 69. They give (63 - 11) <<
    // 1 = 104, (63 - 56) << 1 = 14 and ((69 - 64) << 1) | 1 = 11. The fourth byte shows that
    // nothing is written past the third slot.
    cabad_initialize_context(26, mn, dest);
    EXPECT_EQ(dest[0], 104);
    EXPECT_EQ(dest[1], 14);
    EXPECT_EQ(dest[2], 11);
    EXPECT_EQ(dest[3], 0xEE);
}

// The run kernels against the portable one, byte for byte, on random pairs over the whole signed
// byte range, on the extremes, at every qp, for every length around the vector widths and from
// unaligned places.
TEST(CabacContexts, SimdRunKernelsMatchThePortableOne) {
    std::vector<std::pair<const char*, void (*)(int32_t, const int8_t*, uint32_t, uint8_t*)>> kernels;
#if defined(__x86_64__)
    const unsigned word = cpu_feature_word();
    if (word & CPU_FEATURE_SSSE3) kernels.push_back({"ssse3", CabacInitRunSsse3});
    if (word & CPU_FEATURE_AVX) kernels.push_back({"avx", CabacInitRunAvx});
#endif
    if (kernels.empty()) GTEST_SKIP() << "no SIMD build runs on this processor";
    std::mt19937 random(7);
    // These values push the sum far outside a byte: 127 * 51 >> 4 is 404, plus 127 makes 531, and
    // the negative end reaches -536. A kernel that wraps or saturates too early before the clip
    // differs here.
    const int8_t extremes[] = {-128, -127, -1, 0, 1, 63, 64, 126, 127};
    for (int pattern = 0; pattern < 3; ++pattern) {
        std::vector<int8_t> mn(2 * 64 + 2);
        for (size_t i = 0; i < mn.size(); ++i) {
            if (pattern == 0) mn[i] = static_cast<int8_t>(random());
            if (pattern == 1) mn[i] = extremes[random() % 9];
            // The pairs are (127, -128), so the sum runs from -128 at QP 0, clipped to 1, to 276
            // at QP 51, clipped to 126.
            if (pattern == 2) mn[i] = (i % 2) ? -128 : 127;
        }
        for (int32_t qp = 0; qp <= 51; ++qp) {
            for (uint32_t count = 0; count <= 40; ++count) {
                for (uint32_t skew = 0; skew < 2; ++skew) {
                    // The two extra bytes are guards: both follow the output when skew is 0, and
                    // one stands on each side when it is 1. Comparing whole vectors therefore also
                    // catches stray writes, including any at count 0.
                    std::vector<uint8_t> expected(count + 2, 0xEE);
                    CabacInitRunPortable(qp, mn.data() + 2 * skew, count, expected.data() + skew);
                    for (const auto& [name, kernel] : kernels) {
                        std::vector<uint8_t> got(count + 2, 0xEE);
                        kernel(qp, mn.data() + 2 * skew, count, got.data() + skew);
                        ASSERT_EQ(got, expected) << name << " qp " << qp << " count " << count << " pattern " << pattern;
                    }
                }
            }
        }
    }
}

TEST(CabacContexts, FeatureWordChoosesTheBuild) {
    EXPECT_STREQ(CabacInitKernelsFor(CPU_FEATURE_GENERIC)->name, "portable");
    int count = 0;
    CabacInitKernelBuilds(&count);
    // The named SIMD builds can be asked for only where more than the portable one is compiled in.
    // Choosing a build does not run it, so these checks hold on any processor.
    if (count > 1) {
        EXPECT_STREQ(CabacInitKernelsFor(CPU_FEATURE_GENERIC | CPU_FEATURE_SSE2 | CPU_FEATURE_SSSE3)->name, "ssse3");
        EXPECT_STREQ(CabacInitKernelsFor(CPU_FEATURE_GENERIC | CPU_FEATURE_SSSE3 | CPU_FEATURE_AVX | CPU_FEATURE_AVX2)->name,
                     "avx");
    }
    // The dispatching routines follow the mask at the next call, and give the same bytes.
    AvcuCabacContexts forced;
    AvcuCabacContexts chosen;
    cpu_set_feature_mask(CPU_FEATURE_GENERIC);
    EXPECT_STREQ(CabacInitKernelsFor(cpu_feature_word())->name, "portable");
    InitCabacContextsB(33, &forced, 1);
    // This lifts the mask again, for the second half of the comparison and for later tests in the
    // same process. The checks since it was set are EXPECTs, which do not return early and leave
    // it in place.
    cpu_set_feature_mask(~0u);
    InitCabacContextsB(33, &chosen, 1);
    EXPECT_EQ(std::memcmp(forced.slot, chosen.slot, sizeof(forced.slot)), 0);
    if (count > 1 && (cpu_feature_word() & CPU_FEATURE_AVX)) {
        EXPECT_STREQ(CabacInitKernelsFor(cpu_feature_word())->name, "avx");
    }
}

}  // namespace
