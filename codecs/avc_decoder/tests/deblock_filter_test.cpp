// The deblocking pass on synthetic pictures of intra macroblocks, against a plain statement of the
// standard's filter (frame and field pictures, slices with every disable_deblocking_filter_idc,
// offsets, per-macroblock QPs, I_PCM with its QP 0, both bit depths and chroma formats, the 8x8
// transform), what a picture's pass may touch, and the boundary strengths of inter macroblocks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/picture_store.h"
#include "cpu/cpu.h"
#include "deblocking/deblocking.h"
#include "deblocking/deblocking_internal.h"
#include "macroblock/decoder_kernels.h"
#include "macroblock/macroblock.h"
#include "macroblock/slice_context.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

// ---- Reference ----

int Clip(int low, int high, int v) { return std::min(high, std::max(low, v)); }

const int kAlpha[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   4,   4,
                        5,  6,  7,  8,  9,  10, 12, 13, 15, 17, 20, 22,  25,  28,  32,  36,  40,  45,
                        50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const int kBeta[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
                       6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// tC0 for bS 3 (the only bS below 4 between intra macroblocks).
const int kTc0Bs3[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                         1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 25};

struct Sample2D {
    std::vector<int> v;
    int width = 0, height = 0;
    int& at(int x, int y) { return v[static_cast<size_t>(y * width + x)]; }
};

// One line across an edge: s(i) is p_(-i-1) for i < 0 and q_i for i >= 0.
template <typename Access>
void RefFilterLine(Access s, int bs, int qp_av, int offset_a, int offset_b, int depth, bool chroma) {
    const int index_a = Clip(0, 51, qp_av + offset_a), index_b = Clip(0, 51, qp_av + offset_b);
    const int alpha = kAlpha[index_a] << (depth - 8), beta = kBeta[index_b] << (depth - 8);
    int p[4], q[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = s(-i - 1);
        q[i] = s(i);
    }
    if (!(std::abs(p[0] - q[0]) < alpha && std::abs(p[1] - p[0]) < beta && std::abs(q[1] - q[0]) < beta)) return;
    const bool ap = std::abs(p[2] - p[0]) < beta, aq = std::abs(q[2] - q[0]) < beta;
    if (bs == 4) {
        const bool gap = std::abs(p[0] - q[0]) < ((alpha >> 2) + 2);
        if (!chroma && ap && gap) {
            s(-1) = (p[2] + 2 * p[1] + 2 * p[0] + 2 * q[0] + q[1] + 4) >> 3;
            s(-2) = (p[2] + p[1] + p[0] + q[0] + 2) >> 2;
            s(-3) = (2 * p[3] + 3 * p[2] + p[1] + p[0] + q[0] + 4) >> 3;
        } else {
            s(-1) = (2 * p[1] + p[0] + q[1] + 2) >> 2;
        }
        if (!chroma && aq && gap) {
            s(0) = (p[1] + 2 * p[0] + 2 * q[0] + 2 * q[1] + q[2] + 4) >> 3;
            s(1) = (p[0] + q[0] + q[1] + q[2] + 2) >> 2;
            s(2) = (2 * q[3] + 3 * q[2] + q[1] + q[0] + p[0] + 4) >> 3;
        } else {
            s(0) = (2 * q[1] + q[0] + p[1] + 2) >> 2;
        }
        return;
    }
    const int tc0 = kTc0Bs3[index_a] << (depth - 8);
    const int tc = chroma ? tc0 + 1 : tc0 + ap + aq;
    const int delta = Clip(-tc, tc, (((q[0] - p[0]) << 2) + (p[1] - q[1]) + 4) >> 3);
    s(-1) = Clip(0, (1 << depth) - 1, p[0] + delta);
    s(0) = Clip(0, (1 << depth) - 1, q[0] - delta);
    if (!chroma && ap) s(-2) = p[1] + Clip(-tc0, tc0, (p[2] + ((p[0] + q[0] + 1) >> 1) - 2 * p[1]) >> 1);
    if (!chroma && aq) s(1) = q[1] + Clip(-tc0, tc0, (q[2] + ((p[0] + q[0] + 1) >> 1) - 2 * q[1]) >> 1);
}

struct RefMb {
    int qp, qpc[2], slice, idc, offset_a, offset_b;
    bool t8x8;
    bool pcm = false;  // I_PCM: QP 0 of its own
};

struct RefPicture {
    int w_mbs, h_mbs, chroma_format, depth;
    bool field;
    std::vector<RefMb> mbs;
    Sample2D plane[3];
};

// The standard's order: macroblock by macroblock, vertical edges left to right, then horizontal
// edges top to bottom; every macroblock intra.
void ReferenceDeblock(RefPicture& pic) {
    const int chroma_h = pic.chroma_format == 2 ? 16 : 8;
    for (int addr = 0; addr < pic.w_mbs * pic.h_mbs; ++addr) {
        const RefMb& mb = pic.mbs[static_cast<size_t>(addr)];
        if (mb.idc == 1) continue;
        const int col = addr % pic.w_mbs, row = addr / pic.w_mbs;
        const bool left_ok = col > 0 && (mb.idc != 2 || pic.mbs[static_cast<size_t>(addr - 1)].slice == mb.slice);
        const bool top_ok = row > 0 && (mb.idc != 2 || pic.mbs[static_cast<size_t>(addr - pic.w_mbs)].slice == mb.slice);
        const RefMb* left = col > 0 ? &pic.mbs[static_cast<size_t>(addr - 1)] : nullptr;
        const RefMb* top = row > 0 ? &pic.mbs[static_cast<size_t>(addr - pic.w_mbs)] : nullptr;
        for (int plane = 0; plane < 3; ++plane) {
            const bool chroma = plane > 0;
            const int bw = chroma ? 8 : 16, bh = chroma ? chroma_h : 16;
            const int x0 = col * bw, y0 = row * bh;
            const int depth = pic.depth;
            Sample2D& s = pic.plane[plane];
            auto qp_of = [&](const RefMb* m) { return chroma ? m->qpc[plane - 1] : m->qp; };
            for (int dir = 0; dir < 2; ++dir) {
                const bool vertical = dir == 0;
                const int extent = vertical ? bw : bh;
                for (int e = 0; e * 4 < extent; ++e) {
                    // Luma edges inside 8x8 transform blocks are skipped; chroma (4x4 blocks) has an
                    // edge every 4 samples.
                    if (!chroma && mb.t8x8 && !mb.pcm && (e & 1)) continue;
                    const bool mb_edge = e == 0;
                    if (mb_edge && !(vertical ? left_ok : top_ok)) continue;
                    const RefMb* other = mb_edge ? (vertical ? left : top) : &mb;
                    const int bs = mb_edge && (vertical || !pic.field) ? 4 : 3;
                    const int qp_av = (qp_of(&mb) + qp_of(other) + 1) >> 1;
                    const int length = vertical ? bh : bw;
                    for (int n = 0; n < length; ++n) {
                        auto access = [&](int i) -> int& {
                            return vertical ? s.at(x0 + 4 * e + i, y0 + n) : s.at(x0 + n, y0 + 4 * e + i);
                        };
                        RefFilterLine(access, bs, qp_av, mb.offset_a, mb.offset_b, depth, chroma);
                    }
                }
            }
        }
    }
}

// ---- The decoder's records over the same content ----

struct Fixture {
    AvcuSeqParamSet sps{};
    AvcuPictureStore picture{};
    std::vector<AvcuMacroblock> records;
    std::vector<uint16_t> frame[3];  // the whole frame buffer (both fields for a field picture)
    int stride[3] = {};
    int frame_height[3] = {};
};

void Build(const RefPicture& ref, uint32_t structure, Fixture* f) {
    const int chroma_h = ref.chroma_format == 2 ? 16 : 8;
    f->sps.chroma_format_idc = static_cast<uint8_t>(ref.chroma_format);
    f->sps.bit_depth_luma_minus8 = static_cast<uint8_t>(ref.depth - 8);
    f->sps.bit_depth_chroma_minus8 = static_cast<uint8_t>(ref.depth - 8);
    f->sps.PicWidthInMbs = ref.w_mbs;
    // Field pictures of an interlaced sequence; frame pictures of a progressive one.
    f->sps.mb_adaptive_frame_field_flag = structure != kAvcuFrame ? 1 : 0;
    const int count = ref.w_mbs * ref.h_mbs;
    f->records.assign(static_cast<size_t>(count), AvcuMacroblock{});
    for (int i = 0; i < count; ++i) {
        const RefMb& m = ref.mbs[static_cast<size_t>(i)];
        AvcuMacroblock& r = f->records[static_cast<size_t>(i)];
        r.mb_addr = static_cast<uint16_t>(i);
        r.mb_structure = static_cast<uint8_t>(structure);
        r.mb_type = m.pcm ? 95 : 64;
        r.transform_size_8x8_flag = m.t8x8 && !m.pcm ? 1 : 0;
        r.QPY = static_cast<int8_t>(m.qp);
        r.QPc_cb = static_cast<int8_t>(m.qpc[0]);
        r.QPc_cr = static_cast<int8_t>(m.qpc[1]);
        if (i == 0 || ref.mbs[static_cast<size_t>(i - 1)].slice != m.slice) {
            r.slice_first = 1;
            r.slice_type = 2;
            r.seq_params = &f->sps;
            r.disable_deblocking_filter_idc = static_cast<uint8_t>(m.idc);
            r.FilterOffsetA = static_cast<int8_t>(m.offset_a);
            r.FilterOffsetB = static_cast<int8_t>(m.offset_b);
        }
    }
    const int fields = structure == kAvcuFrame ? 1 : 2;
    for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? 16 * ref.w_mbs : 8 * ref.w_mbs;
        const int height = (p == 0 ? 16 : chroma_h) * ref.h_mbs;
        f->stride[p] = width + 8;  // a row step wider than the picture
        f->frame_height[p] = height * fields;
        f->frame[p].assign(static_cast<size_t>(f->stride[p] * f->frame_height[p]), 7);
        const int first_row = structure == kAvcuBottomField ? 1 : 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                f->frame[p][static_cast<size_t>((y * fields + first_row) * f->stride[p] + x)] =
                    static_cast<uint16_t>(ref.plane[p].v[static_cast<size_t>(y * width + x)]);
            }
        }
        f->picture.planes[p] = f->frame[p].data() + first_row * f->stride[p];
        f->picture.plane_stride[p] = f->stride[p] * fields;
    }
    f->picture.macroblocks = f->records.data();
    f->picture.mb_count = static_cast<uint32_t>(count);
    f->picture.allocated_mbs = static_cast<uint32_t>(count);
    f->picture.structure = structure;
    f->picture.active_sps = &f->sps;
}

// Content that the filter acts on: a flat level per 4x4 block with small noise.
void FillContent(RefPicture& pic, std::mt19937& rng) {
    const int chroma_h = pic.chroma_format == 2 ? 16 : 8;
    const int scale = 1 << (pic.depth - 8);
    std::uniform_int_distribution<int> level(40 * scale, 200 * scale), noise(-2 * scale, 2 * scale),
        step(-12 * scale, 12 * scale);
    for (int p = 0; p < 3; ++p) {
        Sample2D& s = pic.plane[p];
        s.width = (p == 0 ? 16 : 8) * pic.w_mbs;
        s.height = (p == 0 ? 16 : chroma_h) * pic.h_mbs;
        s.v.assign(static_cast<size_t>(s.width * s.height), 0);
        std::vector<int> block_level(static_cast<size_t>((s.width / 4 + 1) * (s.height / 4 + 1)));
        const int base = level(rng);
        for (int& b : block_level) b = base + step(rng);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                s.at(x, y) = Clip(0, (1 << pic.depth) - 1,
                                  block_level[static_cast<size_t>((y / 4) * (s.width / 4 + 1) + x / 4)] + noise(rng));
            }
        }
    }
}

struct PictureCase {
    const char* name;
    uint32_t structure;
    int chroma_format, depth;
    int slices;     // random slice starts
    int fixed_idc;  // -1: random per slice
};

TEST(DeblockPicture, MatchesTheReferenceOnIntraPictures) {
    const PictureCase cases[] = {
        {"frame420_8", kAvcuFrame, 1, 8, 1, 0},
        {"frame422_10", kAvcuFrame, 2, 10, 1, 0},
        {"top_field420_8", kAvcuTopField, 1, 8, 1, 0},
        {"bottom_field422_10", kAvcuBottomField, 2, 10, 1, 0},
        {"slices_idc2_420", kAvcuFrame, 1, 8, 4, 2},
        {"slices_idc2_422_field", kAvcuBottomField, 2, 10, 4, 2},
        {"slices_mixed_idc_420", kAvcuFrame, 1, 8, 5, -1},
        {"slices_mixed_idc_422_10", kAvcuTopField, 2, 10, 5, -1},
        {"all_idc1", kAvcuFrame, 1, 8, 3, 1},
    };
    std::mt19937 rng(2024);
    for (const PictureCase& c : cases) {
        int changed = 0;
        for (int trial = 0; trial < 6; ++trial) {
            SCOPED_TRACE(::testing::Message() << c.name << " trial " << trial);
            RefPicture ref{};
            ref.w_mbs = 3 + trial % 2;
            ref.h_mbs = 3;
            ref.chroma_format = c.chroma_format;
            ref.depth = c.depth;
            ref.field = c.structure != kAvcuFrame;
            const int count = ref.w_mbs * ref.h_mbs;
            std::vector<int> starts{0};
            std::uniform_int_distribution<int> start_dist(1, count - 1);
            while (static_cast<int>(starts.size()) < c.slices) starts.push_back(start_dist(rng));
            std::sort(starts.begin(), starts.end());
            const int qp_low = c.depth == 10 ? -12 : 0;
            std::uniform_int_distribution<int> qp_dist(qp_low, 51), offset_dist(-6, 6), idc_dist(0, 2),
                chroma_offset(-12, 12);
            const int cb_offset = chroma_offset(rng), cr_offset = chroma_offset(rng);
            int slice = -1, idc = 0, offset_a = 0, offset_b = 0;
            for (int i = 0; i < count; ++i) {
                if (std::find(starts.begin(), starts.end(), i) != starts.end()) {
                    ++slice;
                    idc = c.fixed_idc >= 0 ? c.fixed_idc : idc_dist(rng);
                    offset_a = 2 * offset_dist(rng);
                    offset_b = 2 * offset_dist(rng);
                }
                // Mostly QPs where the filter acts, some where it cannot.
                const int qp = trial % 3 == 0 ? qp_dist(rng) : std::uniform_int_distribution<int>(28, 51)(rng);
                const bool pcm = rng() % 6 == 0;
                const int mb_qp = pcm ? 0 : qp;
                RefMb mb{mb_qp,
                         {ChromaQp(mb_qp, cb_offset, 6 * (c.depth - 8)), ChromaQp(mb_qp, cr_offset, 6 * (c.depth - 8))},
                         slice, idc, offset_a, offset_b, (rng() & 1) != 0, pcm};
                ref.mbs.push_back(mb);
            }
            FillContent(ref, rng);
            Fixture fixture;
            Build(ref, c.structure, &fixture);
            Fixture stepped;
            Build(ref, c.structure, &stepped);
            const std::vector<uint16_t> before = fixture.frame[0];
            ASSERT_EQ(DeblockMacroblockRun(&fixture.picture, nullptr), 0u);
            // A row pass that stopped at some macroblock (inside a slice whose settings differ from
            // the defaults the picture's pass starts with), then the picture's pass from there.
            const uint32_t split = static_cast<uint32_t>(start_dist(rng));
            DeblockRun run;
            ASSERT_TRUE(StartDeblockRun(&stepped.picture, nullptr, &run));
            DeblockRunMacroblocks(&stepped.picture, &run, 0, split);
            stepped.picture.filtered_mbs = split;
            ASSERT_EQ(DeblockMacroblockRun(&stepped.picture, nullptr), 0u);
            ReferenceDeblock(ref);
            Fixture expected;
            Build(ref, c.structure, &expected);
            for (const Fixture* result : {&fixture, &stepped}) {
                SCOPED_TRACE(result == &stepped ? "stopped at " + std::to_string(split) + " and resumed" : "one pass");
                for (int p = 0; p < 3; ++p) {
                    const auto diff = std::mismatch(result->frame[p].begin(), result->frame[p].end(), expected.frame[p].begin());
                    const long at = diff.first - result->frame[p].begin();
                    ASSERT_TRUE(diff.first == result->frame[p].end())
                        << "plane " << p << " x " << at % result->stride[p] << " y " << at / result->stride[p] << ": "
                        << *diff.first << " expected " << *diff.second;
                }
            }
            if (c.fixed_idc == 1) {
                EXPECT_EQ(fixture.frame[0], before);
            } else if (fixture.frame[0] != before) {
                ++changed;
            }
        }
        // The content and QPs must make the filter act.
        if (c.fixed_idc != 1) {
            EXPECT_GE(changed, 4) << c.name;
        }
    }
}

// A record whose QPs lie above 51 (never parsed so, but a record may be left stale) is filtered as
// at QP 51 and reads no thresholds from outside the table.
TEST(DeblockPicture, QpsAboveTheRangeFilterAsTheTopQp) {
    std::mt19937 rng(5);
    RefPicture ref{};
    ref.w_mbs = 3;
    ref.h_mbs = 2;
    ref.chroma_format = 1;
    ref.depth = 8;
    for (int i = 0; i < ref.w_mbs * ref.h_mbs; ++i) ref.mbs.push_back(RefMb{51, {51, 51}, 0, 0, 0, 0, false});
    FillContent(ref, rng);
    Fixture top, above;
    Build(ref, kAvcuFrame, &top);
    Build(ref, kAvcuFrame, &above);
    for (AvcuMacroblock& r : above.records) r.QPY = r.QPc_cb = r.QPc_cr = 120;
    ASSERT_EQ(DeblockMacroblockRun(&top.picture, nullptr), 0u);
    ASSERT_EQ(DeblockMacroblockRun(&above.picture, nullptr), 0u);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(above.frame[p], top.frame[p]) << "plane " << p;
}

// ---- What a picture's pass touches ----

// A frame buffer whose every row has a page of its own, behind a page that holds no samples, with
// rows of margin above and below. Only the rows of the picture being filtered are accessible: the
// other field's lines, the margins and whatever lies left of column 0 fault when touched. A fault
// is noted and its page opened, so that the pass runs on and the test can say where it reached.
class GuardedFrame {
public:
    static constexpr int kMarginRows = 4;

    GuardedFrame(int width, int frame_rows, int first_row, int row_pitch)
        : width_(width), frame_rows_(frame_rows), page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        bytes_ = 2 * page_ * static_cast<size_t>(frame_rows + 2 * kMarginRows);
        void* map = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
        if (base_ == nullptr) return;
        for (int y = first_row; y < frame_rows; y += row_pitch) mprotect(Row(y), page_, PROT_READ | PROT_WRITE);
    }
    ~GuardedFrame() {
        if (base_ != nullptr) munmap(base_, bytes_);
    }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;

    bool ok() const { return base_ != nullptr && width_ * sizeof(uint16_t) <= page_; }
    uint16_t* Row(int y) const {
        return reinterpret_cast<uint16_t*>(base_ + (2 * static_cast<size_t>(y + kMarginRows) + 1) * page_);
    }
    int32_t Stride() const { return static_cast<int32_t>(page_ / sizeof(uint16_t) * 2); }
    bool Holds(const void* address) const {
        const uint8_t* a = static_cast<const uint8_t*>(address);
        return base_ != nullptr && a >= base_ && a < base_ + bytes_;
    }
    // Frame row and column of a faulting address (columns below 0 lie left of the row).
    std::string Where(const void* address) const {
        const size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(address) - base_);
        const long page = static_cast<long>(offset / page_);
        const long in_page = static_cast<long>(offset % page_) / static_cast<long>(sizeof(uint16_t));
        const long row = page / 2 - kMarginRows;  // a row's page, or the empty page before it
        const long column = page % 2 == 1 ? in_page : in_page - static_cast<long>(page_ / sizeof(uint16_t));
        return "frame row " + std::to_string(row) + " column " + std::to_string(column);
    }
    void Open(const void* address) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        mprotect(reinterpret_cast<void*>(a - a % page_), page_, PROT_READ | PROT_WRITE);
    }

private:
    int width_, frame_rows_;
    size_t page_;
    size_t bytes_ = 0;
    uint8_t* base_ = nullptr;
};

// The frames the handler serves and the first fault it saw.
const GuardedFrame* g_guarded[3] = {};
const void* volatile g_fault = nullptr;
int volatile g_fault_plane = -1;
struct sigaction g_previous_segv;

void NoteFault(int signal, siginfo_t* info, void* context) {
    for (int p = 0; p < 3; ++p) {
        if (g_guarded[p] != nullptr && g_guarded[p]->Holds(info->si_addr)) {
            if (g_fault == nullptr) {
                g_fault = info->si_addr;
                g_fault_plane = p;
            }
            g_guarded[p]->Open(info->si_addr);
            return;
        }
    }
    // Not ours: as the process would have taken it.
    sigaction(SIGSEGV, &g_previous_segv, nullptr);
    (void)signal;
    (void)context;
}

// A field's pass reads and writes that field's lines only, and a frame's its own rows: the other
// field of the frame may be reconstructed or filtered by another worker at the same time, and above
// the first row and left of the first column of a plane lie the planes before it. Intra pictures,
// so every edge inside is filtered and the picture's top and left edges are the ones left alone,
// with every kernel build the processor runs; the samples must also match the reference.
TEST(DeblockPicture, TouchesOnlyThePicturesOwnLines) {
    struct Case {
        const char* name;
        uint32_t structure;
        int chroma_format, depth;
    };
    const Case cases[] = {
        {"top_field420_8", kAvcuTopField, 1, 8},
        {"bottom_field420_8", kAvcuBottomField, 1, 8},
        {"top_field422_10", kAvcuTopField, 2, 10},
        {"bottom_field422_10", kAvcuBottomField, 2, 10},
        {"frame420_8", kAvcuFrame, 1, 8},
        {"frame422_10", kAvcuFrame, 2, 10},
    };
    int count = 0;
    const AvcuDecoderKernels* const* builds = DecoderKernelBuilds(&count);
    const unsigned word = cpu_feature_word();
    struct sigaction note = {};
    note.sa_sigaction = NoteFault;
    note.sa_flags = SA_SIGINFO;
    sigemptyset(&note.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &note, &g_previous_segv), 0);
    std::mt19937 rng(120);
    for (int b = 0; b < count; ++b) {
        const AvcuDecoderKernels* build = builds[b];
        if ((build->required & word) != build->required) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << build->name << " " << c.name);
            RefPicture ref{};
            ref.w_mbs = 3;
            ref.h_mbs = 2;
            ref.chroma_format = c.chroma_format;
            ref.depth = c.depth;
            ref.field = c.structure != kAvcuFrame;
            std::uniform_int_distribution<int> qp(30, 45);
            for (int i = 0; i < ref.w_mbs * ref.h_mbs; ++i) {
                const int mb_qp = qp(rng);
                ref.mbs.push_back(RefMb{mb_qp, {mb_qp, mb_qp}, 0, 0, 0, 0, i % 2 == 1});
            }
            FillContent(ref, rng);
            Fixture fixture;
            Build(ref, c.structure, &fixture);
            ReferenceDeblock(ref);
            Fixture expected;
            Build(ref, c.structure, &expected);

            // The same picture moved into guarded frames.
            const int fields = c.structure == kAvcuFrame ? 1 : 2;
            const int first_row = c.structure == kAvcuBottomField ? 1 : 0;
            std::vector<std::unique_ptr<GuardedFrame>> frames;
            for (int p = 0; p < 3; ++p) {
                const int width = p == 0 ? 16 * ref.w_mbs : 8 * ref.w_mbs;
                frames.push_back(std::make_unique<GuardedFrame>(width, fixture.frame_height[p], first_row, fields));
                ASSERT_TRUE(frames.back()->ok());
                for (int y = first_row; y < fixture.frame_height[p]; y += fields) {
                    std::memcpy(frames.back()->Row(y), fixture.frame[p].data() + y * fixture.stride[p],
                                width * sizeof(uint16_t));
                }
                fixture.picture.planes[p] = frames.back()->Row(first_row);
                fixture.picture.plane_stride[p] = frames.back()->Stride() * fields;
                g_guarded[p] = frames.back().get();
            }
            AvcuSliceHeader slice{};
            slice.kernels = build;
            slice.sps = &fixture.sps;
            g_fault = nullptr;
            g_fault_plane = -1;
            DeblockMacroblockRun(&fixture.picture, &slice);
            for (const GuardedFrame*& guarded : g_guarded) guarded = nullptr;
            EXPECT_EQ(g_fault, nullptr) << "plane " << g_fault_plane << " touched at "
                                        << (g_fault != nullptr ? frames[g_fault_plane]->Where(g_fault) : "");
            for (int p = 0; p < 3; ++p) {
                const int width = p == 0 ? 16 * ref.w_mbs : 8 * ref.w_mbs;
                for (int y = first_row; y < fixture.frame_height[p]; y += fields) {
                    const uint16_t* row = frames[p]->Row(y);
                    const uint16_t* want = expected.frame[p].data() + y * expected.stride[p];
                    ASSERT_TRUE(std::equal(row, row + width, want)) << "plane " << p << " frame row " << y;
                }
            }
        }
    }
    sigaction(SIGSEGV, &g_previous_segv, nullptr);
}

// ---- Boundary strengths of single edges ----

// An inter 16x16 macroblock predicting every block from `ref` with vector (mvx, mvy) in list 0.
AvcuMacroblock InterMb(uint8_t ref, int16_t mvx, int16_t mvy, uint8_t structure = 2) {
    AvcuMacroblock mb{};
    mb.mb_type = 20;
    mb.mb_structure = structure;
    for (int q = 0; q < 4; ++q) mb.pred_flag_l0[q] = 1;
    for (int b = 0; b < 16; ++b) {
        mb.ref_pic_id_l0[b] = ref;
        mb.mv_l0[b][0] = mvx;
        mb.mv_l0[b][1] = mvy;
    }
    return mb;
}

void MakeBi(AvcuMacroblock* mb, uint8_t ref1, int16_t mvx, int16_t mvy) {
    for (int q = 0; q < 4; ++q) mb->pred_flag_l1[q] = 1;
    for (int b = 0; b < 16; ++b) {
        mb->ref_pic_id_l1[b] = ref1;
        mb->mv_l1[b][0] = mvx;
        mb->mv_l1[b][1] = mvy;
    }
}

TEST(DeblockStrength, TopMacroblockEdgeCases) {
    struct Case {
        const char* name;
        AvcuMacroblock q, p;
        int mv_threshold;
        uint32_t structure;
        bool mixed;
        uint8_t expected[4];
    };
    AvcuMacroblock intra{};
    intra.mb_type = 64;
    intra.mb_structure = 2;
    AvcuMacroblock intra_field = intra;
    intra_field.mb_structure = 0;
    AvcuMacroblock coded_q = InterMb(1, 0, 0);
    coded_q.coded_mask_luma = 1u << 1;  // block 1: segment 1 of the top edge
    AvcuMacroblock coded_p = InterMb(1, 0, 0);
    coded_p.coded_mask_luma = 1u << 14;  // block 14 sits above block 4 (segment 2)
    AvcuMacroblock bi_a = InterMb(1, 0, 0);
    MakeBi(&bi_a, 2, 8, 0);
    AvcuMacroblock bi_swapped = InterMb(2, 8, 0);  // the same two pictures, the lists crossed
    MakeBi(&bi_swapped, 1, 0, 0);
    AvcuMacroblock bi_same_pictures = InterMb(3, 0, 0);
    MakeBi(&bi_same_pictures, 3, 4, 0);
    AvcuMacroblock bi_same_crossed = InterMb(3, 4, 0);
    MakeBi(&bi_same_crossed, 3, 0, 0);
    const Case cases[] = {
        {"same motion", InterMb(1, 5, 5), InterMb(1, 5, 5), 4, kAvcuFrame, false, {0, 0, 0, 0}},
        {"coefficients in q", coded_q, InterMb(1, 0, 0), 4, kAvcuFrame, false, {0, 2, 0, 0}},
        {"coefficients in p", InterMb(1, 0, 0), coded_p, 4, kAvcuFrame, false, {0, 0, 2, 0}},
        {"vertical 2 in a frame", InterMb(1, 0, 2), InterMb(1, 0, 0), 4, kAvcuFrame, false, {0, 0, 0, 0}},
        {"vertical 2 in a field", InterMb(1, 0, 2, 0), InterMb(1, 0, 0, 0), 2, kAvcuTopField, false, {1, 1, 1, 1}},
        {"horizontal 4", InterMb(1, 4, 0), InterMb(1, 0, 0), 4, kAvcuFrame, false, {1, 1, 1, 1}},
        {"horizontal 3", InterMb(1, 3, 0), InterMb(1, 0, 0), 4, kAvcuFrame, false, {0, 0, 0, 0}},
        {"other picture", InterMb(2, 0, 0), InterMb(1, 0, 0), 4, kAvcuFrame, false, {1, 1, 1, 1}},
        {"one against two vectors", bi_a, InterMb(1, 0, 0), 4, kAvcuFrame, false, {1, 1, 1, 1}},
        {"two pictures, lists crossed", bi_a, bi_swapped, 4, kAvcuFrame, false, {0, 0, 0, 0}},
        {"one picture twice, crossed", bi_same_pictures, bi_same_crossed, 4, kAvcuFrame, false, {0, 0, 0, 0}},
        {"frame against field", InterMb(1, 0, 0), InterMb(1, 0, 0, 1), 4, kAvcuFrame, true, {1, 1, 1, 1}},
        {"intra in a frame", InterMb(1, 0, 0), intra, 4, kAvcuFrame, false, {4, 4, 4, 4}},
        {"intra in a field picture", intra_field, intra_field, 2, kAvcuBottomField, false, {3, 3, 3, 3}},
        {"intra over a field pair", intra, intra_field, 4, kAvcuFrame, true, {3, 3, 3, 3}},
    };
    DeblockParams params{};
    for (const Case& c : cases) {
        uint8_t bs[4] = {9, 9, 9, 9};
        DeriveBoundaryStrengthsHorizontal(bs, 0, c.mv_threshold, c.structure, &params, &c.q, &c.p, c.mixed);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(bs[k], c.expected[k]) << c.name << " segment " << k;
    }
}

TEST(DeblockStrength, VerticalAndInternalEdges) {
    DeblockParams params{};
    AvcuMacroblock intra{};
    intra.mb_type = 64;
    intra.mb_structure = 0;  // field macroblock: its left edge is still strong
    uint8_t bs[4];
    DeriveBoundaryStrengthsVertical(bs, 0, 2, &params, &intra, &intra, false);
    for (uint8_t v : bs) EXPECT_EQ(v, 4);
    DeriveBoundaryStrengthsVertical(bs, 8, 2, &params, &intra, nullptr, false);
    for (uint8_t v : bs) EXPECT_EQ(v, 3);
    // Inside one partition the vectors agree; a coded block on either side of x = 4 gives 2.
    AvcuMacroblock inter = InterMb(1, 0, 0);
    inter.coded_mask_luma = 1u << 3;  // block 3: column 1, row 1
    DeriveBoundaryStrengthsVertical(bs, 4, 4, &params, &inter, nullptr, false);
    const uint8_t expected[4] = {0, 2, 0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bs[k], expected[k]) << k;
    // Two partitions side by side (8x16) with vectors 4 apart.
    inter.coded_mask_luma = 0;
    for (int b : {4, 5, 6, 7, 12, 13, 14, 15}) inter.mv_l0[b][0] = 4;
    DeriveBoundaryStrengthsVertical(bs, 8, 4, &params, &inter, nullptr, false);
    for (uint8_t v : bs) EXPECT_EQ(v, 1);
}

// A random record whose motion is alike within each partition of its type, as the parser leaves
// it: intra, P_Skip, 16x16, 16x8, 8x16, 8x8 (every block its own) and B_Skip (every quadrant).
AvcuMacroblock RandomMb(std::mt19937& rng, uint8_t structure) {
    static const uint32_t kTypes[] = {64, 147, 20, 21, 22, 3, 227};
    static const int16_t kComponents[] = {0, 0, 1, 2, 3, 4, -4, 5};
    AvcuMacroblock mb{};
    mb.mb_structure = structure;
    mb.mb_type = kTypes[rng() % 7];
    mb.coded_mask_luma = static_cast<uint16_t>(rng() & rng() & rng() & 0xffff);
    // Partition of each block: one per partition of the type.
    int part[16];
    for (int b = 0; b < 16; ++b) {
        const int quadrant = b >> 2;
        switch (mb.mb_type) {
        case 21: part[b] = quadrant >> 1; break;  // 16x8: quadrants 0, 1 above 2, 3
        case 22: part[b] = quadrant & 1; break;
        case 3: part[b] = b; break;
        case 227: part[b] = quadrant; break;
        default: part[b] = 0; break;
        }
    }
    struct Motion {
        uint8_t flags, ref[2];
        int16_t mv[2][2];
    } motion[16];
    for (Motion& m : motion) {
        m.flags = static_cast<uint8_t>(1 + rng() % 3);
        for (int l = 0; l < 2; ++l) {
            m.ref[l] = static_cast<uint8_t>(1 + rng() % 2);
            for (int c = 0; c < 2; ++c) m.mv[l][c] = kComponents[rng() % 8];
        }
    }
    // Flags go by quadrant: blocks of an 8x8 type share their quadrant's.
    for (int b = 0; b < 16; ++b) {
        const Motion& m = motion[part[b]];
        const uint8_t flags = motion[part[b & ~3]].flags;
        mb.pred_flag_l0[b >> 2] = flags & 1;
        mb.pred_flag_l1[b >> 2] = (flags >> 1) & 1;
        mb.ref_pic_id_l0[b] = m.ref[0];
        mb.ref_pic_id_l1[b] = m.ref[1];
        for (int c = 0; c < 2; ++c) {
            mb.mv_l0[b][c] = m.mv[0][c];
            mb.mv_l1[b][c] = m.mv[1][c];
        }
    }
    return mb;
}

TEST(DeblockStrength, WholeDirectionsMatchTheSegmentRule) {
    std::mt19937 rng(77);
    DeblockParams params{};
    int strengths[5] = {};
    for (int trial = 0; trial < 4000; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        const AvcuMacroblock q = RandomMb(rng, 2);
        AvcuMacroblock p = trial % 5 == 0 ? q : RandomMb(rng, trial % 8 == 7 ? 0 : 2);
        if (trial % 5 == 0) p.coded_mask_luma = static_cast<uint16_t>(rng() & rng() & 0xffff);
        const bool field_p = p.mb_structure != 2;
        const int mv_threshold = trial % 3 == 0 ? 2 : 4;
        for (bool vertical : {true, false}) {
            const bool mixed = !vertical && field_p;
            const bool strong = vertical || !field_p;
            const uint32_t edges = trial % 4 == 0 ? 5u : 15u;
            const bool with_p = trial % 11 != 0;
            uint32_t rows[4];
            const uint32_t any = deblock::DirectionStrengths(&q, with_p ? &p : nullptr, vertical, mixed, strong,
                                                             mv_threshold, edges, rows);
            for (int e = 0; e < 4; ++e) {
                uint8_t expected[4] = {0, 0, 0, 0};
                if (((edges >> e) & 1) != 0 && (e != 0 || with_p)) {
                    if (vertical) {
                        DeriveBoundaryStrengthsVertical(expected, 4 * e, mv_threshold, &params, &q, &p, false);
                    } else {
                        DeriveBoundaryStrengthsHorizontal(expected, 4 * e, mv_threshold, kAvcuFrame, &params, &q, &p,
                                                          mixed);
                    }
                }
                uint8_t got[4];
                std::memcpy(got, &rows[e], sizeof got);
                for (int k = 0; k < 4; ++k) {
                    EXPECT_EQ(got[k], expected[k]) << (vertical ? "vertical" : "horizontal") << " edge " << e
                                                   << " segment " << k;
                    ++strengths[expected[k]];
                }
                EXPECT_EQ((any >> e) & 1, (expected[0] | expected[1] | expected[2] | expected[3]) != 0 ? 1u : 0u);
            }
        }
    }
    // Every bS turns up often.
    for (int bs = 0; bs <= 4; ++bs) EXPECT_GT(strengths[bs], 500) << "bS " << bs;
}

TEST(DeblockPicture, RefusesNullPointers) {
    AvcuPictureStore picture{};
    DeblockParams params{};
    AvcuMacroblock mb{};
    EXPECT_EQ(DeblockMacroblock_420(nullptr, &params, &mb), kDeblockNullPointer);
    EXPECT_EQ(DeblockMacroblock_422(&picture, nullptr, &mb), kDeblockNullPointer);
    EXPECT_EQ(DeblockMacroblock_420(&picture, &params, nullptr), kDeblockNullPointer);
    EXPECT_EQ(DeblockMacroblock_422(&picture, &params, &mb), kDeblockNullPointer);  // no records or planes
    EXPECT_EQ(DeblockMacroblockRun(nullptr, nullptr), 0u);
    EXPECT_EQ(DeblockMacroblockRun(&picture, nullptr), 0u);
}

}  // namespace
