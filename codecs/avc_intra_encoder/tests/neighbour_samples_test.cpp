// Neighbour samples: whole small pictures (progressive and MBAFF with random field pairs, 4:2:0
// and 4:2:2) coded macroblock by macroblock with a known reconstruction; every loaded border
// sample must be the picture's sample next to the macroblock's own rows (the row above in the
// macroblock's field for field macroblocks), as the standard's neighbour locations give it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "enc_records.h"
#include "neighbour_samples.h"

namespace {

// Codes small random pictures in macroblock order and checks the borders each load puts around the
// macroblock. RunPicture derives a Geometry for luma and one for chroma from the pair's position
// and its field or frame choice, loads, compares with the picture, writes the picture's samples as
// the reconstruction and stores them. Later loads get their borders from what earlier stores left
// in the slice record and its line buffers, so load, check, fill and store must keep this order.
// The expected values come straight from the picture, without a second model of the neighbour
// rules.
struct Geometry {
    int first;  // frame row of row 0
    int step;   // 1 frame, 2 field
    int above;  // frame row above row 0
};

void RunPicture(bool mbaff, bool is420, uint32_t seed) {
    constexpr int w = 64, h = 96;
    // H is the chroma height of a macroblock and ch that of the plane: 8 and 48 for 4:2:0, 16 and
    // 96 for 4:2:2.
    const int ch = is420 ? h / 2 : h, H = is420 ? 8 : 16;
    std::mt19937 rng(seed);
    std::vector<uint16_t> y(w * h), cb(w / 2 * ch), cr(w / 2 * ch);
    for (auto* plane : {&y, &cb, &cr})
        for (uint16_t& v : *plane) v = static_cast<uint16_t>(rng() % 1024);
    auto slice = std::make_unique<EncSlice>();
    EncSlice* s = slice.get();
    s->width = w;
    s->height = h;
    s->interlaced = mbaff;
    s->is420 = is420;
    // 0x7777 lies above the 10-bit range of the planes (0..1023), so a border read from a line
    // entry that was not stored cannot match by chance.
    std::vector<uint16_t> lines(4096, 0x7777);
    s->lineBuffers = lines.data();
    SetNeighbourBuffers(s);
    // 96 lines give 3 rows of pairs in MBAFF and 6 rows of macroblocks otherwise.
    const int pairs = mbaff ? h / 32 : h / 16;
    for (int py = 0; py < pairs; ++py) {
        for (int mx = 0; mx < w / 16; ++mx) {
            // Drawn once per pair, since both members must be of the same kind.
            const bool field = mbaff && rng() % 2;
            for (int member = 0; member < (mbaff ? 2 : 1); ++member) {
                SCOPED_TRACE(testing::Message() << (mbaff ? "MBAFF" : "progressive") << (is420 ? " 4:2:0" : " 4:2:2")
                                                << " row " << py << " column " << mx << " member " << member
                                                << (field ? " field" : " frame"));
                const int x = 16 * mx;
                Geometry g, c;
                if (!mbaff) {
                    // In the first row above is -1, which turns the checks of the upper border
                    // off.
                    g = {16 * py, 1, 16 * py - 1};
                    c = {H * py, 1, H * py - 1};
                } else if (field) {
                    // Field members take alternate rows, and the row above is two up, in the same
                    // field. With py = 1 and member = 1 the rows are 33, 35 to 63 and the row
                    // above is 31. In the first pair row both members get a negative value.
                    g = {32 * py + member, 2, 32 * py + member - 2};
                    c = {2 * H * py + member, 2, 2 * H * py + member - 2};
                } else {
                    // A bottom frame macroblock has a row above even in the first pair row: py = 0
                    // and member = 1 start at row 16, and row 15 belongs to the top member stored
                    // just before.
                    g = {32 * py + 16 * member, 1, 32 * py + 16 * member - 1};
                    c = {2 * H * py + H * member, 1, 2 * H * py + H * member - 1};
                }
                s->luma_x = x;
                void (*load)(EncSlice*) = LoadNeighbour_NoMBAFF;
                void (*store)(EncSlice*) = StoreCodedPel_NoMBAFF;
                if (mbaff) {
                    load = field ? (member ? LoadNeighbour_MBAFF_BottomField : LoadNeighbour_MBAFF_TopField)
                                 : (member ? LoadNeighbour_MBAFF_BottomFrame : LoadNeighbour_MBAFF_TopFrame);
                    store = field ? (member ? StoreCodedPel_MBAFF_BottomField : StoreCodedPel_MBAFF_TopField)
                                  : (member ? StoreCodedPel_MBAFF_BottomFrame : StoreCodedPel_MBAFF_TopFrame);
                }
                load(s);
                const uint16_t* r = s->recon_y;
                if (x > 0) {
                    // recon_y has a stride of 32, so the left sample of row i sits one before that
                    // row. The expected row follows the current macroblock's own geometry,
                    // whatever kind the left pair is.
                    for (int i = 0; i < 16; ++i) ASSERT_EQ(r[32 * i - 1], y[(g.first + g.step * i) * w + x - 1]) << "left " << i;
                    for (int k = 0; k < 2; ++k) {
                        const std::vector<uint16_t>& plane = k ? cr : cb;
                        const uint16_t* e = k ? s->edge_cr : s->edge_cb;
                        // The chroma edge arrays hold the corner at -1, the row above at 0..7 and
                        // the left column from 8 on.
                        for (int i = 0; i < H; ++i)
                            ASSERT_EQ(e[8 + i], plane[(c.first + c.step * i) * (w / 2) + x / 2 - 1]) << "chroma left " << k << " " << i;
                    }
                }
                if (g.above >= 0) {
                    // The top-right samples count only where a macroblock above-right exists and
                    // the macroblock may use them (never a bottom frame macroblock).
                    const bool topRight = x + 16 < w && !(mbaff && !field && member == 1);
                    // 24 samples are the 16 above and 8 above-right; they end at r[-9], clear of
                    // the left sample of row 0 at r[-1].
                    for (int j = 0; j < (topRight ? 24 : 16); ++j) ASSERT_EQ(r[j - 32], y[g.above * w + x + j]) << "above " << j;
                    if (x > 0) { ASSERT_EQ(r[-33], y[g.above * w + x - 1]) << "top-left"; }
                    for (int k = 0; k < 2; ++k) {
                        const std::vector<uint16_t>& plane = k ? cr : cb;
                        const uint16_t* e = k ? s->edge_cr : s->edge_cb;
                        for (int j = 0; j < 8; ++j) ASSERT_EQ(e[j], plane[c.above * (w / 2) + x / 2 + j]) << "chroma above " << j;
                        if (x > 0) {
                            ASSERT_EQ(e[-1], plane[c.above * (w / 2) + x / 2 - 1]) << "chroma top-left " << k;
                        }
                    }
                }
                // The macroblock's reconstruction, then its store.
                uint16_t* out = s->recon_y;
                for (int i = 0; i < 16; ++i)
                    for (int j = 0; j < 16; ++j) out[32 * i + j] = y[(g.first + g.step * i) * w + x + j];
                // recon_c is packed with a stride of 8, Cb first and Cr after its 8 * H samples.
                for (int k = 0; k < 2; ++k)
                    for (int i = 0; i < H; ++i)
                        for (int j = 0; j < 8; ++j)
                            s->recon_c[k * 8 * H + 8 * i + j] = (k ? cr : cb)[(c.first + c.step * i) * (w / 2) + x / 2 + j];
                store(s);
            }
        }
    }
}

TEST(KelvarNeighbourSamples, LoadsGiveThePicturesNeighbours) {
    // Four seeds for each of the four formats, so the MBAFF runs meet varied mixes of field and
    // frame pairs.
    for (const bool mbaff : {false, true})
        for (const bool is420 : {false, true})
            for (uint32_t seed = 1; seed <= 4; ++seed) RunPicture(mbaff, is420, 22202 + seed);
}

}  // namespace
