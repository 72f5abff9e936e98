// Neighbour samples of the coding pass. In MBAFF pictures line A holds the above pair's line 30 and
// line B its line 31 (chroma 2H - 2 and 2H - 1), and the left columns hold the left pair's lines in
// frame order: a field macroblock takes every other entry, a frame macroblock one half.
#include "neighbour_samples.h"

#include <cstring>

#include "enc_records.h"

namespace {

int ChromaRows(const EncSlice* s) { return s->is420 ? 8 : 16; }

uint16_t* ChromaLine(EncSlice* s, int c) { return c == 0 ? s->top_line_cb : s->top_line_cr; }
uint16_t* ChromaLeft(EncSlice* s, int c) { return c == 0 ? s->left_col_cb : s->left_col_cr; }
uint16_t* ChromaEdge(EncSlice* s, int c) { return c == 0 ? s->edge_cb : s->edge_cr; }
const uint16_t* ChromaRecon(const EncSlice* s, int c) { return s->recon_c + c * 8 * ChromaRows(s); }

// Luma line B and chroma lines B start one line plus margin after A.
uint16_t* LumaLineB(EncSlice* s) { return s->top_line_y + s->width + 16; }
uint16_t* ChromaLineB(EncSlice* s, int c) { return ChromaLine(s, c) + s->width / 2 + 16; }

// Row above (24 luma samples) and top-left from a luma line and its slot; left column from
// `count` entries of the left column starting at `first`, `step` apart.
void LoadLuma(EncSlice* s, const uint16_t* line, int first, int step) {
    uint16_t* r = s->recon_y;
    std::memcpy(r - 32, line + s->luma_x, 24 * sizeof(uint16_t));
    r[-33] = line[-1];
    for (int i = 0; i < 16; ++i) r[32 * i - 1] = s->left_col_y[first + step * i];
}

void LoadChroma(EncSlice* s, int c, const uint16_t* line, int first, int step) {
    uint16_t* e = ChromaEdge(s, c);
    std::memcpy(e, line + s->luma_x / 2, 8 * sizeof(uint16_t));
    e[-1] = line[-1];
    const uint16_t* left = ChromaLeft(s, c);
    for (int i = 0; i < ChromaRows(s); ++i) e[8 + i] = left[first + step * i];
}

// The slot takes the entry about to be overwritten at the macroblock's last column.
void StoreLine(uint16_t* line, int x, int width, const uint16_t* row) {
    line[-1] = line[x + width - 1];
    std::memcpy(line + x, row, width * sizeof(uint16_t));
}

void StoreLumaLeft(EncSlice* s, int first, int step) {
    for (int i = 0; i < 16; ++i) s->left_col_y[first + step * i] = s->recon_y[32 * i + 15];
}

void StoreChromaLeft(EncSlice* s, int c, int first, int step) {
    const uint16_t* recon = ChromaRecon(s, c);
    uint16_t* left = ChromaLeft(s, c);
    for (int i = 0; i < ChromaRows(s); ++i) left[first + step * i] = recon[8 * i + 7];
}

// Field macroblocks: line A (top) or B (bottom), left entries of their parity.
void LoadField(EncSlice* s, int bottom) {
    LoadLuma(s, bottom ? LumaLineB(s) : s->top_line_y, bottom, 2);
    for (int c = 0; c < 2; ++c) LoadChroma(s, c, bottom ? ChromaLineB(s, c) : ChromaLine(s, c), bottom, 2);
}

void StoreField(EncSlice* s, int bottom) {
    const int h = ChromaRows(s);
    StoreLine(bottom ? LumaLineB(s) : s->top_line_y, s->luma_x, 16, s->recon_y + 32 * 15);
    StoreLumaLeft(s, bottom, 2);
    for (int c = 0; c < 2; ++c) {
        StoreChromaLeft(s, c, bottom, 2);
        StoreLine(bottom ? ChromaLineB(s, c) : ChromaLine(s, c), s->luma_x / 2, 8, ChromaRecon(s, c) + 8 * (h - 1));
    }
}

}  // namespace

void SetNeighbourBuffers(EncSlice* s) {
    s->recon_y = s->recon_area + 33;
    s->edge_cb = s->edge_area[0] + 1;
    s->edge_cr = s->edge_area[1] + 1;
    const int lines = s->interlaced ? 2 : 1, h = s->is420 ? 8 : 16;
    uint16_t* at = s->lineBuffers;
    s->left_col_y = at;
    at += 16 * lines;
    s->top_line_y = at + 1;
    at += 1 + lines * (s->width + 16);
    s->top_line_cb = at + 1;
    at += 1 + lines * (s->width / 2 + 16);
    s->top_line_cr = at + 1;
    at += 1 + lines * (s->width / 2 + 16);
    s->left_col_cb = at;
    s->left_col_cr = at + h * lines;
}

void LoadNeighbour_NoMBAFF(EncSlice* s) {
    LoadLuma(s, s->top_line_y, 0, 1);
    for (int c = 0; c < 2; ++c) LoadChroma(s, c, ChromaLine(s, c), 0, 1);
}

void StoreCodedPel_NoMBAFF(EncSlice* s) {
    const int h = ChromaRows(s);
    StoreLine(s->top_line_y, s->luma_x, 16, s->recon_y + 32 * 15);
    StoreLumaLeft(s, 0, 1);
    for (int c = 0; c < 2; ++c) {
        StoreChromaLeft(s, c, 0, 1);
        StoreLine(ChromaLine(s, c), s->luma_x / 2, 8, ChromaRecon(s, c) + 8 * (h - 1));
    }
}

void LoadNeighbour_MBAFF_TopField(EncSlice* s) { LoadField(s, 0); }
void LoadNeighbour_MBAFF_BottomField(EncSlice* s) { LoadField(s, 1); }
void StoreCodedPel_MBAFF_TopField(EncSlice* s) { StoreField(s, 0); }
void StoreCodedPel_MBAFF_BottomField(EncSlice* s) { StoreField(s, 1); }

void LoadNeighbour_MBAFF_TopFrame(EncSlice* s) {
    LoadLuma(s, LumaLineB(s), 0, 1);
    for (int c = 0; c < 2; ++c) LoadChroma(s, c, ChromaLineB(s, c), 0, 1);
}

void StoreCodedPel_MBAFF_TopFrame(EncSlice* s) {
    const int h = ChromaRows(s);
    // The bottom macroblock's top-left is the left pair's line 15 (chroma H - 1), about to go.
    s->top_line_y[-1] = s->left_col_y[15];
    StoreLumaLeft(s, 0, 1);
    for (int c = 0; c < 2; ++c) {
        ChromaLine(s, c)[-1] = ChromaLeft(s, c)[h - 1];
        StoreChromaLeft(s, c, 0, 1);
    }
}

void LoadNeighbour_MBAFF_BottomFrame(EncSlice* s) {
    const int h = ChromaRows(s);
    uint16_t* r = s->recon_y;
    // Above: the pair's own top macroblock, still in the work areas.
    std::memcpy(r - 32, r + 32 * 15, 16 * sizeof(uint16_t));
    r[-33] = s->top_line_y[-1];
    for (int i = 0; i < 16; ++i) r[32 * i - 1] = s->left_col_y[16 + i];
    for (int c = 0; c < 2; ++c) {
        uint16_t* e = ChromaEdge(s, c);
        std::memcpy(e, ChromaRecon(s, c) + 8 * (h - 1), 8 * sizeof(uint16_t));
        e[-1] = ChromaLine(s, c)[-1];
        const uint16_t* left = ChromaLeft(s, c);
        for (int i = 0; i < h; ++i) e[8 + i] = left[h + i];
    }
}

void StoreCodedPel_MBAFF_BottomFrame(EncSlice* s) {
    const int h = ChromaRows(s);
    StoreLumaLeft(s, 16, 1);
    StoreLine(s->top_line_y, s->luma_x, 16, s->recon_y + 32 * 14);
    StoreLine(LumaLineB(s), s->luma_x, 16, s->recon_y + 32 * 15);
    for (int c = 0; c < 2; ++c) {
        StoreChromaLeft(s, c, h, 1);
        StoreLine(ChromaLine(s, c), s->luma_x / 2, 8, ChromaRecon(s, c) + 8 * (h - 2));
        StoreLine(ChromaLineB(s, c), s->luma_x / 2, 8, ChromaRecon(s, c) + 8 * (h - 1));
    }
}
