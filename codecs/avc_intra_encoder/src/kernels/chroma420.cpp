// 4:2:2 to 4:2:0 chroma conversion: column bands, plane planning, padding and the plain chain forms.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bands.h"
#include "chroma420_kernels.h"
#include "conversion_stages.h"

namespace kelvar {
namespace {

// Zero counts as positive, which does no harm: both users multiply the result by a magnitude that
// is 0 when their argument is 0.
inline int32_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

// J / m rounded, within one unit: |J| x M >> 10, + 2, >> 2, sign put back.
inline int32_t DivideRounded(int32_t j, int32_t multiplier) {
    // Rounding the magnitude and then restoring the sign keeps the result symmetric about zero,
    // which shifting a negative value would not. The effective divisor is 4096 / multiplier: with
    // a multiplier of 512, j = 100 gives 50, then 52 >> 2 = 13, and j = -100 gives -13.
    return Sign(j) * ((((std::abs(j) * multiplier) >> 10) + 2) >> 2);
}

// The range of a 10-bit sample after 512 is subtracted, so adding 512 back always lands in
// 0..1023.
inline int32_t Lim(int32_t v) { return std::clamp(v, -512, 511); }

// S / 16 rounded to nearest, halves toward zero.
inline int32_t R16(int32_t s) { return Sign(s) * ((std::abs(s) + 7) >> 4); }

// Walks one column downwards, deriving output row k from source row 2k and the output row before
// it, and testing each odd source row against what the restored rows predict. It returns false at
// the first odd row more than 2 levels off, leaving the rows written so far in place. n must be
// even.
bool RestoreOne(const uint16_t* y, size_t stride, int n, uint16_t* out, size_t outStride, const ChainWeights& w) {
    // Row 0 passes through unchanged and anchors the recursion.
    out[0] = y[0];
    int32_t prev = y[0] - 512;
    // Captures prev by reference, so it has to be called before prev moves on to the new row.
    auto predict = [&](int32_t even) { return Lim(DivideRounded(w.predictPrev * prev + w.predictEven * even, w.multiplier)); };
    for (int k = 1; k < n / 2; ++k) {
        const int32_t odd = y[(2 * k - 1) * stride] - 512;
        const int32_t even = y[(2 * k) * stride] - 512;
        if (std::abs(odd - predict(even)) > 2) return false;
        // Solves 8 x even = restorePrev x prev + D x restored for the restored row, where D is
        // 4096 / multiplier.
        const int32_t restored = Lim(DivideRounded(8 * even - w.restorePrev * prev, w.multiplier));
        out[k * outStride] = static_cast<uint16_t>(restored + 512);
        prev = restored;
    }
    // The last odd row has no even row below it, so it stands in for that neighbour itself. With n
    // = 540 the loop tests rows 1 to 537 and this tests row 539.
    const int32_t last = y[(n - 1) * stride] - 512;
    return std::abs(last - predict(last)) <= 2;
}

void FilterOne(const uint16_t* y, size_t stride, int n, uint16_t* out, size_t outStride, const ChainWeights& w) {
    // Clamping the index repeats the edge rows. With n = 540, k = 0 reads row 0 for row -1, and k
    // = 269 reads row 539 for row 540.
    auto x = [&](int i) { return static_cast<int32_t>(y[std::clamp(i, 0, n - 1) * stride]) - 512; };
    for (int k = 0; k < n / 2; ++k) {
        const int32_t s = w.taps[0] * x(2 * k - 1) + w.taps[1] * x(2 * k) + w.taps[2] * x(2 * k + 1) + w.taps[3] * x(2 * k + 2);
        out[k * outStride] = static_cast<uint16_t>(std::clamp(R16(s) + 512, 0, 1023));
    }
}

// Geometry of one conversion. Both offsets count 16-bit samples from slice->picture, not bytes,
// and address Cb; Cr follows directly after the Cb plane.
struct ChromaPlan {
    bool interlaced;
    int width;        // chroma samples per row
    int sourceRows;   // 1080 or 720
    int outputRows;   // rows of each output plane (544, 540 or 360)
    // Bands receive whole blocks of this many columns. Both values are multiples of 8, so the
    // vector chains, which step eight columns, stay inside their band.
    int blockColumns; // 16 or 32
    size_t sourceCb;
    size_t outputCb;
    bool pad;         // rows 540..543 take row 539
};

// In the two narrower layouts the output ends exactly where the source begins: 1566720 + 2 x 720 x
// 544 = 2350080 and 691200 + 2 x 480 x 360 = 1036800. A larger output plane would overwrite source
// rows.
ChromaPlan PlanOf(bool tall, bool fullWidth) {
    if (tall) {
        if (fullWidth) return {true, 960, 1080, 540, 16, 4423680, 2350080, false};
        return {true, 720, 1080, 544, 16, 2350080, 1566720, true};
    }
    if (fullWidth) return {false, 640, 720, 360, 32, 1958400, 1036800, false};
    return {false, 480, 720, 360, 32, 1036800, 691200, false};
}

// Runs the chains of the band's columns of one plane: both fields, or the whole column.
template <typename Run>
bool PlaneChains(const ChromaPlan& plan, const uint16_t* source, uint16_t* output, int firstColumn, int columns, Run run) {
    const size_t w = static_cast<size_t>(plan.width);
    if (!plan.interlaced) return run(source + firstColumn, w, plan.sourceRows, output + firstColumn, w, columns, ChainKind::P);
    // Each field is a chain of its own with doubled strides: 540 source rows become 270 output
    // rows, written back interleaved.
    for (int field = 0; field < 2; ++field) {
        if (!run(source + field * w + firstColumn, 2 * w, plan.sourceRows / 2, output + field * w + firstColumn, 2 * w, columns,
                 field == 0 ? ChainKind::T : ChainKind::B)) {
            return false;
        }
    }
    return true;
}

// Has to follow the chains, since row 539 is the last row they write. Only the band's own columns
// are touched, so bands do not write into each other's padding.
void PadColumns(const ChromaPlan& plan, uint16_t* output, int firstColumn, int columns) {
    const size_t w = static_cast<size_t>(plan.width);
    for (int row = 540; row < 544; ++row) {
        std::memcpy(output + row * w + firstColumn, output + 539 * w + firstColumn, columns * sizeof(uint16_t));
    }
}

// Runs `run` over Cb, then Cr, of the band's columns; false at the first failure.
template <typename Run>
bool BandChains(EncSlice* slice, bool tall, int band, int bands, bool fullWidth, Run run) {
    const ChromaPlan plan = PlanOf(tall, fullWidth);
    // For example, 720 / 16 = 45 blocks over 4 bands gives 12, 11, 11 and 11, so band 1 starts at
    // column 192 and has 176 columns. A band without blocks does nothing and succeeds.
    const BandRange blocks = BandOf(plan.width / plan.blockColumns, band, bands);
    const int firstColumn = blocks.first * plan.blockColumns, columns = blocks.count * plan.blockColumns;
    for (int plane = 0; plane < 2; ++plane) {
        const uint16_t* source = slice->picture + plan.sourceCb + plane * static_cast<size_t>(plan.width) * plan.sourceRows;
        uint16_t* output = slice->picture + plan.outputCb + plane * static_cast<size_t>(plan.width) * plan.outputRows;
        if (!PlaneChains(plan, source, output, firstColumn, columns, run)) return false;
        if (plan.pad) PadColumns(plan, output, firstColumn, columns);
    }
    return true;
}

void Restore(EncSlice* slice, bool tall, int band, int bands, int fullWidth, RestoreChainsFn chains) {
    // The flag is cleared again if a chain in either plane rejects the source. The band's output
    // may then be partly written, for instance with Cb complete and Cr not.
    slice->bandFlags[band] = 1;
    if (!BandChains(slice, tall, band, bands, fullWidth != 0, chains)) slice->bandFlags[band] = 0;
}

void Filter(EncSlice* slice, bool tall, int band, int bands, int fullWidth, FilterChainsFn chains) {
    // The filter cannot fail, so the wrapper answers true to suit BandChains, and bandFlags is
    // left alone.
    BandChains(slice, tall, band, bands, fullWidth != 0,
               [chains](const uint16_t* s, size_t ss, int n, uint16_t* o, size_t os, int c, ChainKind k) {
                   chains(s, ss, n, o, os, c, k);
                   return true;
               });
}

}  // namespace

// Stops at the first column that fails. The vector form in chroma420_body.h gives up per group of
// eight columns, so what is left in the output after a failure can differ.
bool RestoreChainsC(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride, int columns,
                    ChainKind kind) {
    const ChainWeights w = WeightsOf(kind);
    for (int c = 0; c < columns; ++c) {
        if (!RestoreOne(source + c, sourceStride, n, output + c, outputStride, w)) return false;
    }
    return true;
}

void FilterChainsC(const uint16_t* source, size_t sourceStride, int n, uint16_t* output, size_t outputStride, int columns,
                   ChainKind kind) {
    const ChainWeights w = WeightsOf(kind);
    for (int c = 0; c < columns; ++c) FilterOne(source + c, sourceStride, n, output + c, outputStride, w);
}

// The Dub entries restore and report through bandFlags, the Pic entries filter. The arguments are
// band, number of bands and the full-width flag; the bool selects 1080 or 720 rows.
void Dub1080i_422To420_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { Restore(s, true, k, n, f, RestoreChainsC); }
void Pic1080i_422To420_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { Filter(s, true, k, n, f, FilterChainsC); }
void Dub720p_422To420_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { Restore(s, false, k, n, f, RestoreChainsC); }
void Pic720p_422To420_C(EncSlice* s, int32_t k, int32_t n, int32_t f) { Filter(s, false, k, n, f, FilterChainsC); }

}  // namespace kelvar

using namespace kelvar;

extern "C" {
// These differ from the plain entries only in the chain function; planning, banding and padding
// are shared.
void Dub1080i_422To420_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { Restore(s, true, k, n, f, RestoreChainsSse2); }
void Pic1080i_422To420_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { Filter(s, true, k, n, f, FilterChainsSse2); }
void Dub720p_422To420_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { Restore(s, false, k, n, f, RestoreChainsSse2); }
void Pic720p_422To420_SSE2(EncSlice* s, int32_t k, int32_t n, int32_t f) { Filter(s, false, k, n, f, FilterChainsSse2); }
void Dub1080i_422To420_SSSE3(EncSlice* s, int32_t k, int32_t n, int32_t f) { Restore(s, true, k, n, f, RestoreChainsSsse3); }
void Pic1080i_422To420_SSSE3(EncSlice* s, int32_t k, int32_t n, int32_t f) { Filter(s, true, k, n, f, FilterChainsSsse3); }
void Dub720p_422To420_SSSE3(EncSlice* s, int32_t k, int32_t n, int32_t f) { Restore(s, false, k, n, f, RestoreChainsSsse3); }
void Pic720p_422To420_SSSE3(EncSlice* s, int32_t k, int32_t n, int32_t f) { Filter(s, false, k, n, f, FilterChainsSsse3); }
}
