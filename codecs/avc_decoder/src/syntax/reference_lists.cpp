// Reference lists and marking. The candidates of a list are the pictures of the decoding-order
// chain that count as references: P lists take them in decoding order, B lists in display order
// around the current picture, by picture order count (display keys only where counts are missing).
#include "syntax/reference_lists.h"

#include <utility>

#include "api/decoder_context.h"
#include "syntax/parameter_sets.h"
#include "syntax/syntax_reader.h"

namespace {

// Chains are bounded by the picture-store pool; a walk longer than this has met a damaged link.
constexpr int kMaxWalk = 4096;

bool IsField(const AvcuSliceHeader* slice) { return slice->field_pic_flag != 0; }

uint32_t Parity(const AvcuSliceHeader* slice) { return slice->bottom_field_flag ? kAvcuBottomField : kAvcuTopField; }

// PicNum of a picture as seen from the current slice.
int64_t PicNum(const AvcuPictureStore* picture, const AvcuSliceHeader* slice) {
    int64_t frame_num_wrap = picture->frame_num;
    if (picture->frame_num > slice->frame_num) frame_num_wrap -= slice->sps->MaxFrameNum;
    if (!IsField(slice)) return frame_num_wrap;
    return picture->structure == Parity(slice) ? 2 * frame_num_wrap + 1 : 2 * frame_num_wrap;
}

// Reference pictures a list can draw on: everything decoded before the current picture since the
// last IDR, most recent first. The pool bounds their number.
constexpr int kMaxCandidates = 256;

struct Candidates {
    AvcuPictureStore* pictures[kMaxCandidates];
    int count = 0;
};

void CollectReferences(AvcuPictureStore* current, uint32_t decode_index, Candidates* out) {
    int walked = 0;
    for (AvcuPictureStore* p = current->older; p != nullptr && p != current && walked < kMaxWalk; p = p->older, ++walked) {
        if (CountsAsReference(p, decode_index) && out->count < kMaxCandidates) out->pictures[out->count++] = p;
    }
}

// Where a picture comes in display order: its display key, or with `by_count` its picture order
// count.
int64_t DisplayPlace(const AvcuPictureStore* picture, bool by_count) {
    return by_count ? int64_t{picture->poc} : int64_t{picture->display_key};
}

// B lists follow picture order counts, the stream's own order, wherever the current picture and every
// candidate have one from the same IDR picture on; display keys (from timing that damage can change)
// only where they do not. A reference that lost its timing has no display key: without counts such
// lists cannot be ordered. False then.
bool OrderByCount(const Candidates& references, const AvcuPictureStore* current, bool* by_count) {
    bool counted = current->poc_set != 0;
    bool unshown = current->unshown != 0;
    for (int i = 0; i < references.count; ++i) {
        const AvcuPictureStore* p = references.pictures[i];
        unshown = unshown || p->unshown;
        counted = counted && p->poc_set && p->poc_epoch == current->poc_epoch;
    }
    *by_count = counted;
    return counted || !unshown;
}

// Display order around the current picture: list 0 takes the earlier pictures, closest first, then
// the later ones; list 1 the other way round.
void OrderByDisplay(const Candidates& references, const AvcuPictureStore* current, bool later_first, bool by_count,
                    Candidates* out) {
    Candidates earlier;
    Candidates later;
    const int64_t here = DisplayPlace(current, by_count);
    for (int i = 0; i < references.count; ++i) {
        AvcuPictureStore* p = references.pictures[i];
        Candidates& side = DisplayPlace(p, by_count) < here ? earlier : later;
        side.pictures[side.count++] = p;
    }
    // Insertion sorts: earlier descending, later ascending; ties keep decoding order.
    for (int i = 1; i < earlier.count; ++i) {
        for (int j = i; j > 0 && DisplayPlace(earlier.pictures[j - 1], by_count) < DisplayPlace(earlier.pictures[j], by_count);
             --j) {
            std::swap(earlier.pictures[j - 1], earlier.pictures[j]);
        }
    }
    for (int i = 1; i < later.count; ++i) {
        for (int j = i; j > 0 && DisplayPlace(later.pictures[j - 1], by_count) > DisplayPlace(later.pictures[j], by_count);
             --j) {
            std::swap(later.pictures[j - 1], later.pictures[j]);
        }
    }
    out->count = 0;
    const Candidates* sides[2] = {later_first ? &later : &earlier, later_first ? &earlier : &later};
    for (const Candidates* side : sides) {
        for (int i = 0; i < side->count; ++i) out->pictures[out->count++] = side->pictures[i];
    }
}

// A frame's list and a field's list each draw only on pictures coded like the current one; a
// picture coded the other way (a field pair as a frame reference, or a frame as two field
// references) is not handled: -1.
bool MixedCoding(const Candidates& ordered, bool field) {
    for (int i = 0; i < ordered.count; ++i) {
        if ((ordered.pictures[i]->structure == kAvcuFrame) == field) return true;
    }
    return false;
}

// Frames take the candidates in order.
int FrameList(const Candidates& ordered, AvcuPictureStore** list) {
    if (MixedCoding(ordered, false)) return -1;
    int count = 0;
    for (int i = 0; i < ordered.count && count < kAvcuRefListEntries; ++i) list[count++] = ordered.pictures[i];
    return count;
}

// Fields alternate parities, starting with the current field's; when one parity runs out the
// other's remaining fields follow. Frames never enter a field list.
int FieldList(const Candidates& ordered, uint32_t parity, AvcuPictureStore** list) {
    if (MixedCoding(ordered, true)) return -1;
    int cursor[2] = {0, 0};
    int count = 0;
    auto next_of = [&](uint32_t wanted) {
        while (cursor[wanted] < ordered.count && ordered.pictures[cursor[wanted]]->structure != wanted) ++cursor[wanted];
        return cursor[wanted] < ordered.count ? ordered.pictures[cursor[wanted]++] : nullptr;
    };
    while (count < kAvcuRefListEntries) {
        AvcuPictureStore* p = next_of(parity);
        if (p != nullptr) {
            parity ^= 1;
        } else {
            p = next_of(parity ^ 1);
        }
        if (p == nullptr) break;
        list[count++] = p;
    }
    return count;
}

bool SameList(AvcuPictureStore* const* a, AvcuPictureStore* const* b, int count) {
    for (int i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// A list 1 that equals list 0 and has more than one entry starts with its first two exchanged.
void ExchangeWhenEqual(AvcuSliceHeader* slice, int count0, int count1) {
    if (count1 > 1 && count0 == count1 && SameList(slice->RefPicList0, slice->RefPicList1, count1)) {
        AvcuPictureStore* first = slice->RefPicList1[0];
        slice->RefPicList1[0] = slice->RefPicList1[1];
        slice->RefPicList1[1] = first;
    }
}

void ClearList(AvcuPictureStore** list) {
    for (int i = 0; i < kAvcuRefListEntries; ++i) list[i] = nullptr;
}

AvcuPictureStore* FindShortTermPicture(AvcuPictureStore* current, int64_t pic_num, const AvcuSliceHeader* slice) {
    int walked = 0;
    for (AvcuPictureStore* p = current->older; p != nullptr && p != current && walked < kMaxWalk; p = p->older, ++walked) {
        if (PicNum(p, slice) == pic_num && CountsAsReference(p, current->decode_index)) return p;
    }
    return nullptr;
}

void MarkUnused(AvcuPictureStore* picture, const AvcuPictureStore* current) {
    picture->reference_marking++;
    picture->unused_decode_index = current->decode_index;
    picture->unused_key = current->output_key;
}

// Keeps max_num_ref_frames reference frames (or twice as many fields) with the current picture and
// marks every earlier reference unused.
void SlidingWindow(AvcuPictureStore* current, const AvcuSliceHeader* slice) {
    const int frames = slice->sps->max_num_ref_frames > 0 ? slice->sps->max_num_ref_frames : 1;
    int count = 2 * frames - (IsField(slice) && slice->bottom_field_flag ? 1 : 2);
    AvcuPictureStore* p = current->older;
    int walked = 0;
    while (p != nullptr && count != 0 && walked++ < kMaxWalk) {
        // A picture none of whose slices was parsed (marking 0) is no reference and takes no place.
        if (p->reference_marking == kAvcuReference) count -= p->structure == kAvcuFrame ? 2 : 1;
        p = p->older;
    }
    if (count != 0) return;
    for (; p != nullptr && walked++ < kMaxWalk; p = p->older) {
        if (p->reference_marking == kAvcuReference) MarkUnused(p, current);
    }
}

void MarkPicNumUnused(AvcuPictureStore* current, int64_t pic_num, const AvcuSliceHeader* slice) {
    int walked = 0;
    for (AvcuPictureStore* p = current->older; p != nullptr && p != current && walked < kMaxWalk; p = p->older, ++walked) {
        if (p->reference_marking == kAvcuReference && PicNum(p, slice) == pic_num) {
            MarkUnused(p, current);
            return;
        }
    }
}

}  // namespace

bool CountsAsReference(const AvcuPictureStore* picture, uint32_t current_decode_index) {
    return picture->reference_marking == kAvcuReference ||
           (picture->reference_marking == kAvcuReferenceMarkedUnused && current_decode_index <= picture->unused_decode_index);
}

void LinkInOutputOrder(AvcuPictureStore* picture, AvcuPictureStore* anchor, bool at_end) {
    if (anchor == nullptr) return;
    AvcuPictureStore* after = nullptr;
    AvcuPictureStore* before = nullptr;
    int walked = 0;
    if (at_end) {
        after = anchor;
        while (after->next_in_output != nullptr && walked++ < kMaxWalk) after = after->next_in_output;
    } else if (anchor->output_key < picture->output_key) {
        after = anchor;
        while (after->next_in_output != nullptr && after->next_in_output->output_key < picture->output_key &&
               walked++ < kMaxWalk) {
            after = after->next_in_output;
        }
    } else {
        before = anchor;
        while (before->prev_in_output != nullptr && before->prev_in_output->output_key > picture->output_key &&
               walked++ < kMaxWalk) {
            before = before->prev_in_output;
        }
    }
    if (after != nullptr) {
        before = after->next_in_output;
    } else {
        after = before->prev_in_output;
    }
    picture->prev_in_output = after;
    picture->next_in_output = before;
    if (after != nullptr) after->next_in_output = picture;
    if (before != nullptr) before->prev_in_output = picture;
}

void InsertInOutputOrder(AvcuPictureStore* picture, bool idr) { LinkInOutputOrder(picture, picture->older, idr); }

// Only the decoding chain is cut: list construction and marking must not reach the pictures before
// the IDR. The IDR stays in the output chain behind them, so output without picture timing waits for
// it instead of jumping past it while it is still being decoded (a picture was lost that way).
void CutIdrPicture(AvcuPictureStore* picture) {
    // Every picture before an IDR picture stops being a reference: nothing after it can select them,
    // so their stores may be reused once they are output.
    int walked = 0;
    for (AvcuPictureStore* p = picture->older; p != nullptr && p != picture && walked < kMaxWalk; p = p->older, ++walked) {
        if (p->reference_marking == kAvcuReference) MarkUnused(p, picture);
    }
    if (picture->older != nullptr) picture->older->newer = picture->newer;
    if (picture->newer != nullptr) picture->newer->older = picture->older;
    picture->older = picture->newer = nullptr;
}

int BuildInitialReferenceLists(AvcuSliceHeader* slice) {
    AvcuPictureStore* current = slice->picture;
    ClearList(slice->RefPicList0);
    ClearList(slice->RefPicList1);
    if (slice->slice_type == 1) {
        if (IsField(slice)) return ConstructReferencePictureListForBFields(current, slice);
        Candidates references;
        CollectReferences(current, current->decode_index, &references);
        bool by_count = false;
        if (!OrderByCount(references, current, &by_count)) return -1;
        Candidates ordered;
        OrderByDisplay(references, current, false, by_count, &ordered);
        const int count0 = FrameList(ordered, slice->RefPicList0);
        OrderByDisplay(references, current, true, by_count, &ordered);
        const int count1 = FrameList(ordered, slice->RefPicList1);
        if (count0 < 0 || count1 < 0) return -1;
        ExchangeWhenEqual(slice, count0, count1);
        return count0 < count1 ? count0 : count1;
    }
    Candidates references;
    CollectReferences(current, current->decode_index, &references);
    if (IsField(slice)) return FieldList(references, Parity(slice), slice->RefPicList0);
    return FrameList(references, slice->RefPicList0);
}

int ConstructReferencePictureListForBFields(AvcuPictureStore* picture, AvcuSliceHeader* slice) {
    Candidates references;
    CollectReferences(picture, picture->decode_index, &references);
    bool by_count = false;
    if (!OrderByCount(references, picture, &by_count)) return -1;
    Candidates ordered;
    OrderByDisplay(references, picture, false, by_count, &ordered);
    const int count0 = FieldList(ordered, Parity(slice), slice->RefPicList0);
    OrderByDisplay(references, picture, true, by_count, &ordered);
    const int count1 = FieldList(ordered, Parity(slice), slice->RefPicList1);
    if (count0 < 0 || count1 < 0) return -1;
    ExchangeWhenEqual(slice, count0, count1);
    return count0 < count1 ? count0 : count1;
}

int32_t ModifyRefPicList(AvcuBitReader* bits, int list, AvcuSliceHeader* slice, AvcuPictureStore* picture, bool apply) {
    AvcuPictureStore** entries = list == 0 ? slice->RefPicList0 : slice->RefPicList1;
    const int n = 1 + (list == 0 ? slice->num_ref_idx_l0_active_minus1 : slice->num_ref_idx_l1_active_minus1);
    AvcuSyntaxReader reader{bits};
    int32_t result = 0;
    if (reader.Flag()) {  // ref_pic_list_modification_flag_lX
        const int64_t max_pic_num = static_cast<int64_t>(slice->sps->MaxFrameNum) * (IsField(slice) ? 2 : 1);
        int64_t pic_num_pred = slice->CurrPicNum;
        int ref_idx = 0;
        for (;;) {
            const uint32_t idc = reader.Ue(3);
            if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
            if (idc == 3) break;
            // Each operation fills one index: more than the list holds cannot be right.
            if (ref_idx >= n) return kAvcuCodeSliceHeaderValue;
            if (idc == 2) {
                reader.Ue(0xFFFFFFFEu);  // long_term_pic_num
                result = kAvcuCodeUnsupported;
                ++ref_idx;
                continue;
            }
            const uint32_t abs_diff = reader.Ue(static_cast<uint32_t>(max_pic_num - 1));
            if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
            if (!apply || result != 0) {
                ++ref_idx;
                continue;
            }
            if (picture->older == nullptr) return kAvcuCodeNoReference;
            int64_t no_wrap;
            if (idc == 0) {
                no_wrap = pic_num_pred - (abs_diff + 1);
                if (no_wrap < 0) no_wrap += max_pic_num;
            } else {
                no_wrap = pic_num_pred + (abs_diff + 1);
                if (no_wrap >= max_pic_num) no_wrap -= max_pic_num;
            }
            pic_num_pred = no_wrap;
            const int64_t pic_num = no_wrap > slice->CurrPicNum ? no_wrap - max_pic_num : no_wrap;
            // A picture the decoder does not hold (from before where decoding began, or lost) leaves
            // its entry empty: only macroblocks that predict from it are refused, as they are read.
            AvcuPictureStore* target = FindShortTermPicture(picture, pic_num, slice);
            for (int i = n; i > ref_idx; --i) entries[i] = entries[i - 1];
            entries[ref_idx++] = target;
            int kept = ref_idx;
            for (int i = ref_idx; i <= n; ++i) {
                AvcuPictureStore* entry = entries[i];
                const bool same = entry != nullptr && CountsAsReference(entry, picture->decode_index) &&
                                  PicNum(entry, slice) == pic_num;
                if (!same) entries[kept++] = entry;
            }
        }
    }
    for (int i = n; i < kAvcuRefListEntries; ++i) entries[i] = nullptr;
    return result;
}

int32_t DecRefPicMarking(AvcuBitReader* bits, bool idr, AvcuSliceHeader* slice, bool apply) {
    AvcuSyntaxReader reader{bits};
    AvcuPictureStore* current = slice->picture;
    if (idr) {
        slice->no_output_of_prior_pics_flag = reader.Flag();
        slice->long_term_reference_flag = reader.Flag();
        return slice->long_term_reference_flag ? int32_t{kAvcuCodeUnsupported} : 0;
    }
    if (!reader.Flag()) {  // adaptive_ref_pic_marking_mode_flag
        if (apply) SlidingWindow(current, slice);
        return 0;
    }
    const int64_t max_pic_num = static_cast<int64_t>(slice->sps->MaxFrameNum) * (IsField(slice) ? 2 : 1);
    int32_t result = 0;
    for (;;) {
        const uint32_t operation = reader.Ue(6);
        if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
        if (operation == 0) break;
        slice->memory_management_control_operation = static_cast<uint8_t>(operation);
        if (operation == 1 || operation == 3) {
            slice->difference_of_pic_nums_minus1 = reader.Ue(static_cast<uint32_t>(max_pic_num - 1));
        }
        if (operation == 2) reader.Ue(0xFFFFFFFEu);  // long_term_pic_num
        if (operation == 3 || operation == 6) reader.Ue(0xFFFFFFFEu);  // long_term_frame_idx
        if (operation == 4) reader.Ue(16);  // max_long_term_frame_idx_plus1
        if (!reader.Ok()) return kAvcuCodeSliceHeaderValue;
        // Long-term references and the reset of operation 5 are not decoded.
        if (operation == 2 || operation == 3 || operation == 5 || operation == 6) result = kAvcuCodeUnsupported;
        if (operation == 1 && apply && result == 0) {
            const int64_t pic_num = slice->CurrPicNum - (static_cast<int64_t>(slice->difference_of_pic_nums_minus1) + 1);
            MarkPicNumUnused(current, pic_num, slice);
        }
    }
    return result;
}
