/*
 * Finds a macroblock's neighbours by stepping back through the picture's record array, giving null
 * for those before the slice's first address. Frames without MBAFF and field pictures need one
 * call. MBAFF frames take two steps: pair-level links first, then an adjustment that picks the top
 * or bottom record of each linked pair. Records must be handled in address order, because the
 * upper-left link is read from the upper record and the pair rules read mb_structure of earlier
 * pairs.
 */
#include "macroblock/neighbours.h"

#include "macroblock/macroblock.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace {

enum : uint8_t {
    kTopField = 0,
    kBottomField = 1,
    kFrameMacroblock = 2,
};

uint32_t FlagsOf(const AvcuMacroblock* mb) {
    return (mb->mb_b != nullptr ? kAvcuNeighbourTop : 0u) | (mb->mb_a != nullptr ? kAvcuNeighbourLeft : 0u) |
           (mb->mb_d != nullptr ? kAvcuNeighbourTopLeft : 0u) | (mb->mb_c != nullptr ? kAvcuNeighbourTopRight : 0u);
}

uint32_t WidthOf(const AvcuSliceHeader* slice) { return static_cast<uint32_t>(slice->sps->PicWidthInMbs); }
uint32_t FirstOf(const AvcuSliceHeader* slice) { return static_cast<uint32_t>(static_cast<uint16_t>(slice->first_mb_addr)); }

bool IsFramePair(const AvcuMacroblock* top) { return top->mb_structure == kFrameMacroblock; }

// A neighbouring pair's record that a field top macroblock sees: the bottom record of a frame
// pair, the top record (same parity) of a field pair.
AvcuMacroblock* SameParityForTopField(AvcuMacroblock* top) {
    if (top == nullptr) return nullptr;
    return IsFramePair(top) ? top + 1 : top;
}

AvcuMacroblock* BottomOf(AvcuMacroblock* top) { return top != nullptr ? top + 1 : nullptr; }

}  // namespace

void SetMacroblockNeighbours(const AvcuSliceHeader* slice, uint32_t mb_addr, AvcuMacroblock* mb) {
    const uint32_t width = WidthOf(slice);
    const uint32_t first = FirstOf(slice);
    const uint32_t column = mb_addr % width;
    mb->mb_a = (column != 0 && mb_addr != first) ? mb - 1 : nullptr;
    mb->mb_b = mb_addr >= first + width ? mb - width : nullptr;
    if (column == width - 1) {
        mb->mb_c = nullptr;
    } else if (mb->mb_b != nullptr) {
        mb->mb_c = mb - width + 1;
    } else {
        // C can be available while B is not: with width 10 and first 13, address 22 has its B at
        // 12, before the slice, and its C at 13, the slice's first record.
        mb->mb_c = mb_addr == first + width - 1 ? slice->first_mb : nullptr;
    }
    // The upper record's left link is already null at column 0 and at the slice's first address,
    // so D needs no tests of its own.
    mb->mb_d = mb->mb_b != nullptr ? mb->mb_b->mb_a : nullptr;
    mb->neighbour_flags = FlagsOf(mb);
    mb->mb_structure = !slice->field_pic_flag ? kFrameMacroblock : (slice->bottom_field_flag ? kBottomField : kTopField);
}

void SetPairNeighbours(const AvcuSliceHeader* slice, uint32_t mb_addr, AvcuMacroblock* mb) {
    const uint32_t width = WidthOf(slice);
    const uint32_t first = FirstOf(slice);
    const uint32_t pair = mb_addr >> 1;
    AvcuMacroblock* top = mb - (mb_addr & 1);
    const uint32_t column = pair % width;
    AvcuMacroblock* a = (column != 0 && pair != first >> 1) ? top - 2 : nullptr;
    AvcuMacroblock* b = mb_addr >= first + 2 * width ? top - 2 * width : nullptr;
    AvcuMacroblock* c = nullptr;
    if (column != width - 1) {
        if (b != nullptr) {
            c = top - 2 * width + 2;
        } else if (2 * pair + 2 == first + 2 * width) {
            // The same corner counted in pairs: with width 10 and first 6, pair 12 gives 26 == 6 +
            // 20, and its upper-right pair starts at address 6.
            c = slice->first_mb;
        }
    }
    mb->mb_a = a;
    mb->mb_b = b;
    mb->mb_c = c;
    // `b` is a top record, and its mb_a still names the left pair's top record because the
    // top-macroblock adjustment leaves mb_a alone.
    mb->mb_d = b != nullptr ? b->mb_a : nullptr;
    mb->neighbour_flags = FlagsOf(mb);
}

void AdjustPairNeighbours(uint32_t mb_addr, uint8_t field_flag, AvcuMacroblock* mb) {
    if (mb_addr & 1) {
        AdjustBottomMacroblockNeighbours(mb);
        return;
    }
    // Run this once per SetPairNeighbours: the links must still be top records, or adding one
    // could step into the next pair. Null stays null in both branches, so neighbour_flags remains
    // right.
    if (field_flag) {
        mb->mb_structure = kTopField;
        mb->mb_b = SameParityForTopField(mb->mb_b);
        mb->mb_c = SameParityForTopField(mb->mb_c);
        mb->mb_d = SameParityForTopField(mb->mb_d);
    } else {
        mb->mb_structure = kFrameMacroblock;
        mb->mb_b = BottomOf(mb->mb_b);
        mb->mb_c = BottomOf(mb->mb_c);
        mb->mb_d = BottomOf(mb->mb_d);
    }
}

void AdjustBottomMacroblockNeighbours(AvcuMacroblock* mb) {
    AvcuMacroblock* own_top = mb - 1;
    AvcuMacroblock* left = mb->mb_a;  // top record of the left pair
    if (IsFramePair(own_top)) {
        mb->mb_structure = kFrameMacroblock;
        // Rows 16-31 of the pair: the left frame pair's bottom macroblock, or the left field pair
        // (whose top record holds its first rows).
        mb->mb_a = left != nullptr && IsFramePair(left) ? left + 1 : left;
        mb->mb_b = own_top;
        // The pair above and to the right of row 16 is the one to the right of this pair, which
        // comes later in address order.
        mb->mb_c = nullptr;
        // The sample above-left of row 16 is row 15 of the left pair: the top macroblock of a frame
        // pair, the bottom (odd-row) field macroblock of a field pair.
        mb->mb_d = left == nullptr ? nullptr : (IsFramePair(left) ? left : left + 1);
    } else {
        mb->mb_structure = kBottomField;
        mb->mb_a = left != nullptr && !IsFramePair(left) ? left + 1 : left;
        mb->mb_b = BottomOf(mb->mb_b);
        mb->mb_c = BottomOf(mb->mb_c);
        mb->mb_d = BottomOf(mb->mb_d);
    }
    // The frame case can turn B from null to present and C to null, so the bits are derived again.
    mb->neighbour_flags = FlagsOf(mb);
}

void SetPairNeighboursWithFieldFlag(const AvcuSliceHeader* slice, uint32_t mb_addr, uint8_t field_flag,
                                    AvcuMacroblock* mb) {
    SetPairNeighbours(slice, mb_addr, mb);
    AdjustPairNeighbours(mb_addr, field_flag, mb);
}
