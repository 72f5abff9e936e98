// Picture order counts are the stream's own order; HRD delays only say how long each picture is
// shown. A display key that puts a picture elsewhere among the pictures since its IDR picture (before
// one with a lower count, at or after one with a higher, or further off than the pictures between
// them could be shown for) is damaged timing: the picture is put at its count's place, without
// repeats. A single changed bit of a delay used to write wrong pictures (B lists and output followed
// the keys) or leave the output waiting at a key nothing would fill.
#include "syntax/timing_order.h"

#include "api/decoder_context.h"
#include "syntax/parameter_sets.h"
#include "syntax/reference_lists.h"

namespace {

constexpr int64_t kMostFramePlaces = 6;  // a frame shown over six fields
// Removals of pictures in a row may come together, or even go back a little, and then catch up
// (encoders give pictures of a pulldown the removals of others): a few frames' places either way.
constexpr int32_t kMostRemovalStep = 4 * kMostFramePlaces;
constexpr uint32_t kMostMembers = 256;

uint32_t PlacesOf(const AvcuPictureStore* picture, uint32_t structure) {
    return structure == kAvcuFrame ? FramePlaces(picture) : 1;
}

struct Member {
    AvcuPictureStore* picture;  // null for one written whose store may be reused
    uint32_t structure;
    uint32_t key;  // the display key it is judged by: its delays' while it may still move
    bool fixed;    // may no longer move
    bool damaged;
    int32_t poc;
    uint32_t timed_places;  // a frame's places as its timing gives them
    bool placed = false;    // damaged, and placed by its count in this judging
    bool guessed = false;   // fixed at a place given by its count, not by its delays
};

// Whether a member's key bounds the place of a damaged one: a key its timing gives that agrees, a
// place that is final, or one given by count before (two pictures placed by count between the same
// pair would otherwise take one place, and one of them be lost).
bool Bounds(const Member& t) { return !t.damaged || t.fixed || t.placed; }

// A fixed member takes the places it will be shown for, as a written one does (once if placed by
// its count), so that judging does not depend on whether it has been written yet.
Member StoreMember(AvcuPictureStore* picture, uint32_t structure, uint32_t key, bool fixed, bool damaged) {
    Member m{picture, structure, key, fixed, damaged, picture->poc, fixed ? FramePlaces(picture) : TimedFramePlaces(picture)};
    m.guessed = fixed && picture->timing_damaged;
    return m;
}

// The places a member takes as it is judged: as its timing gives them, once if placed by its count.
uint32_t PlacesOf(const Member& m) {
    if (m.structure != kAvcuFrame) return 1;
    return m.damaged ? 2 : m.timed_places;
}

// Whether the keys of `x` and `t` agree with their counts: the higher count after the lower by at
// least the lower's places, and no further than the pictures the counts leave room for could be shown
// for (`count_step`: the common step of counts seen so far, 0 if none yet).
bool KeysAgree(const Member& x, const Member& t, uint32_t count_step) {
    const int64_t counts = int64_t{x.poc} - t.poc;
    if (counts == 0) return false;
    const Member& low = counts > 0 ? t : x;
    const Member& high = counts > 0 ? x : t;
    const int64_t apart = static_cast<int32_t>(high.key - low.key);
    const int64_t gap = counts > 0 ? counts : -counts;
    const int64_t pictures = count_step != 0 ? (gap + count_step - 1) / count_step : gap;
    const bool frames = x.structure == kAvcuFrame || t.structure == kAvcuFrame;
    // A guessed place says nothing of how long the pictures between were shown.
    return apart >= PlacesOf(low) && (x.guessed || t.guessed || apart <= (frames ? kMostFramePlaces : 1) * pictures);
}

// Whether x, agreeing with every member, is after the nearest undamaged member below it by count by
// fewer places than the pictures whose counts lie between them would be shown for.
bool RoomShort(const Member* members, uint32_t count, const Member& x, uint32_t count_step) {
    if (x.structure != kAvcuFrame) return false;
    // Until the stream shows its step, the usual two a frame (a step that is in truth smaller only
    // leaves fewer pictures between).
    if (count_step == 0) count_step = 2;
    const Member* lower = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const Member& t = members[i];
        if (&t == &x || t.damaged || t.poc >= x.poc) continue;
        if (lower == nullptr || t.poc > lower->poc) lower = &t;
    }
    if (lower == nullptr || lower->structure != kAvcuFrame) return false;
    const int64_t between = (int64_t{x.poc} - lower->poc) / count_step - 1;
    const int64_t apart = static_cast<int32_t>(x.key - lower->key);
    return between > 0 && apart < PlacesOf(*lower) + 2 * between;
}

uint32_t Gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The step of counts between pictures coded like `x`, learned from its predecessor in decoding order
// once x has been judged (x's own step is not known when it is).
void LearnCountStep(AvcuDecoder* decoder, const AvcuPictureStore* x, uint32_t structure) {
    const AvcuPictureStore* older = x->older;
    if (older == nullptr || !older->poc_set || older->poc_epoch != x->poc_epoch) return;
    if ((older->structure == kAvcuFrame) != (structure == kAvcuFrame)) return;
    const int64_t gap = int64_t{x->poc} - older->poc;
    const uint32_t step = static_cast<uint32_t>(gap < 0 ? -gap : gap);
    if (step == 0 || step > 0xFFFF) return;
    const bool frames = structure == kAvcuFrame;
    uint32_t& known = frames ? decoder->frame_count_step : decoder->field_count_step;
    uint8_t& held = frames ? decoder->frame_step_held : decoder->field_step_held;
    const uint32_t common = Gcd(known, step);
    if (common == known) {
        if (held != 0xFF) held++;
    } else {
        known = common;
        held = 0;
    }
}

// The count step once it has held over three more pictures (one pair alone gives a multiple of it).
uint32_t KnownCountStep(const AvcuDecoder* decoder, uint32_t structure) {
    const bool frames = structure == kAvcuFrame;
    return (frames ? decoder->frame_step_held : decoder->field_step_held) >= 3
               ? (frames ? decoder->frame_count_step : decoder->field_count_step)
               : 0;
}

bool IsOutputTaskOf(const AvcuTask* task, const AvcuPictureStore* picture) {
    return task->kind == kAvcuTaskOutputPicture && task->slice.picture == picture;
}

void RekeyTasks(AvcuTaskHeap* heap, const AvcuPictureStore* picture, uint32_t key) {
    bool changed = false;
    for (uint32_t i = 0; i < heap->count; ++i) {
        if (IsOutputTaskOf(heap->items[i], picture)) {
            heap->items[i]->order_key = key;
            changed = true;
        }
    }
    if (!changed) return;
    AvcuTask* items[256];
    const uint32_t count = heap->count;
    for (uint32_t i = 0; i < count; ++i) items[i] = heap->items[i];
    heap->count = 0;
    for (uint32_t i = 0; i < count; ++i) PushTask(heap, items[i]);
}

// The key a picture's output runs at: a pair written as one frame at its first field's place.
uint32_t TaskKey(const AvcuDecoder* decoder, const AvcuPictureStore* picture, uint32_t key) {
    return picture->structure == kAvcuBottomField && !decoder->field_output ? key - 1 : key;
}

// Gives a picture already in output order, and not yet written, the display key `key`: its place
// in the output chain and its queued output.
void Replace(AvcuDecoder* decoder, AvcuPictureStore* picture, uint32_t key) {
    AvcuPictureStore* prev = picture->prev_in_output;
    AvcuPictureStore* next = picture->next_in_output;
    if (prev != nullptr) prev->next_in_output = next;
    if (next != nullptr) next->prev_in_output = prev;
    picture->prev_in_output = picture->next_in_output = nullptr;
    picture->display_key = picture->output_key = key;
    LinkInOutputOrder(picture, prev != nullptr ? prev : next, false);
    RekeyTasks(&decoder->task_queue->order_heap, picture, TaskKey(decoder, picture, key));
    RekeyTasks(&decoder->task_queue->deferred_heap, picture, TaskKey(decoder, picture, key));
}

// Moves a picture to `key` (see Replace), a frame with its repeats.
void MovePicture(AvcuDecoder* decoder, AvcuPictureStore* picture, uint32_t key) {
    Replace(decoder, picture, key);
    AvcuFrameBuffer* frame = picture->frame_buffer;
    if (frame == nullptr) return;
    if (frame->output_ready) frame->output_key = TaskKey(decoder, picture, key);
    if (picture->structure == kAvcuFrame) frame->output_countdown = RepeatCountdown(picture);
}

// A damaged picture's place by its count, between the nearest undamaged pictures below and above it
// by count: where the keys between them put its count, else as far from the one it has as the
// count step gives a frame's two places or a field's one.
// The undamaged members furthest apart by count: keys per count as the stream shows them, repeats
// included. False without two such members.
bool MeasureRate(const Member* members, uint32_t count, const Member* except, int64_t* keys, int64_t* counts) {
    const Member* first = nullptr;
    const Member* last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const Member& t = members[i];
        if (t.damaged || t.guessed || &t == except) continue;
        if (first == nullptr || t.poc < first->poc) first = &t;
        if (last == nullptr || t.poc > last->poc) last = &t;
    }
    if (first == nullptr || last->poc <= first->poc || static_cast<int32_t>(last->key - first->key) <= 0) {
        return false;
    }
    *keys = static_cast<int32_t>(last->key - first->key);
    *counts = int64_t{last->poc} - first->poc;
    return true;
}

// Where the pictures of earlier IDR periods given so far end: a picture of this period placed by
// its count with none below it goes no earlier (the output may have passed it already).
struct Floor {
    bool set = false;
    uint32_t key = 0;
};

void RaiseFloor(Floor* floor, uint32_t end) {
    if (!floor->set || static_cast<int32_t>(end - floor->key) > 0) floor->key = end;
    floor->set = true;
}

uint32_t AboveFloor(const Floor& floor, uint32_t key, const Member* higher, int64_t own) {
    if (!floor.set || static_cast<int32_t>(key - floor.key) >= 0) return key;
    if (higher != nullptr && static_cast<int32_t>(higher->key - floor.key) < own) return key;
    return floor.key;
}

// The members that bound x's place: the nearest by count below and above it.
void BoundsOf(const Member* members, uint32_t count, const Member& x, const Member** lower, const Member** higher) {
    *lower = *higher = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const Member& t = members[i];
        if (!Bounds(t) || &t == &x) continue;
        if (t.poc < x.poc && (*lower == nullptr || t.poc > (*lower)->poc)) *lower = &t;
        if (t.poc > x.poc && (*higher == nullptr || t.poc < (*higher)->poc)) *higher = &t;
    }
}

uint32_t CountPlace(const AvcuDecoder* decoder, const Member* members, uint32_t count, const Member& x,
                    uint32_t count_step, const Floor& floor) {
    const Member* lower = nullptr;
    const Member* higher = nullptr;
    BoundsOf(members, count, x, &lower, &higher);
    const int32_t poc = x.poc;
    const int64_t own = x.structure == kAvcuFrame ? 2 : 1;  // placed by its count: shown once
    // Keys per count: as the undamaged pictures furthest apart have them (repeats included), else as
    // the last IDR period had them, else a frame's two places or a field's one per count step.
    int64_t keys = x.structure == kAvcuFrame ? 2 : 1;
    int64_t counts = count_step != 0 ? count_step : keys;
    if (!MeasureRate(members, count, &x, &keys, &counts) && decoder->rate_counts != 0 &&
        (x.structure == kAvcuFrame) == (decoder->rate_structure == kAvcuFrame)) {
        keys = decoder->rate_keys;
        counts = decoder->rate_counts;
    }
    if (lower != nullptr) {
        const int64_t floor = PlacesOf(*lower);
        int64_t apart = (int64_t{poc} - lower->poc) * keys / counts;
        if (higher != nullptr) {
            const int64_t room = static_cast<int32_t>(higher->key - lower->key);
            apart = room * (int64_t{poc} - lower->poc) / (int64_t{higher->poc} - lower->poc);
            if (apart > room - own) apart = room - own;
        }
        if (apart < floor) apart = floor;
        // A field pair's places keep one parity: a first field starts where a frame would.
        const uint32_t start = lower->key - (lower->structure == kAvcuBottomField ? 1 : 0);
        uint32_t key = lower->key + static_cast<uint32_t>(apart);
        if (x.structure != kAvcuFrame && ((key - start) & 1) != (x.structure == kAvcuBottomField ? 1u : 0u)) key++;
        return key;
    }
    if (higher != nullptr) {
        int64_t apart = (int64_t{higher->poc} - poc) * keys / counts;
        if (apart < own) apart = own;
        if (x.structure == kAvcuTopField && (apart & 1) != 0) apart++;
        uint32_t key = higher->key - static_cast<uint32_t>(apart);
        // Nothing below it to go by: never later than it is (an IDR picture shown as it is removed).
        if (static_cast<int32_t>(x.picture->display_key - key) < 0) key = x.picture->display_key;
        return AboveFloor(floor, key, higher, own);
    }
    return AboveFloor(floor, x.key, nullptr, own);
}

// Whether member `at`, taken as damaged, has room at its count's place between the members that
// bound it.
bool RoomAtCount(const AvcuDecoder* decoder, Member* members, uint32_t count, uint32_t at, uint32_t count_step,
                 const Floor& floor) {
    Member& x = members[at];
    const bool was = x.damaged;
    x.damaged = true;
    const uint32_t key = CountPlace(decoder, members, count, x, count_step, floor);
    x.damaged = was;
    const Member* lower = nullptr;
    const Member* higher = nullptr;
    BoundsOf(members, count, x, &lower, &higher);
    const int32_t own = x.structure == kAvcuFrame ? 2 : 1;
    return (lower == nullptr || static_cast<int32_t>(key - lower->key) >= static_cast<int32_t>(PlacesOf(*lower))) &&
           (higher == nullptr || static_cast<int32_t>(higher->key - key) >= own);
}

// A first field without timing followed by its timed second field: an IDR picture's, whose keys
// are of decoding order, on another scale than those of the fields after it. Not yet written, it
// moves to just before its second field, and output starts there.
void PlaceFirstFieldBySecond(AvcuDecoder* decoder, AvcuPictureStore* second, uint32_t structure, uint32_t frame_num) {
    AvcuPictureStore* first = second->older;
    if (structure != kAvcuBottomField || !second->keys_from_delays || decoder->decode_order_output || first == nullptr ||
        first->structure != kAvcuTopField || first->frame_num != frame_num || first->keys_from_delays ||
        first->written || !first->first_slice_done || first->nal_unit_type != 5) {
        return;
    }
    const uint32_t old_key = first->output_key;
    first->decode_key = second->decode_key - 1;
    first->keys_from_delays = 1;
    Replace(decoder, first, second->display_key - 1);
    if (decoder->next_output_picture == first && decoder->output_start_key == old_key) {
        StartOutputAt(decoder, first);
        decoder->leading_window = first->decode_key < first->output_key ? 1 : 0;
    }
}

}  // namespace

bool OutputDelayPossible(const AvcuDecoder* decoder, uint32_t dpb_output_delay) {
    return dpb_output_delay <= kMostFramePlaces * (int64_t{decoder->dpb_size} + 1);
}

uint8_t RepeatCountdown(const AvcuPictureStore* frame) {
    if (frame->timing_damaged || frame->active_sps == nullptr || !frame->active_sps->pic_struct_present_flag) return 2;
    return frame->pic_struct == 7 ? 4 : (frame->pic_struct == 8 ? 6 : 2);
}

void CheckTimingAgainstCounts(AvcuDecoder* decoder, AvcuPictureStore* picture, uint32_t structure, uint32_t frame_num) {
    // Pictures this one settles: those before it in decoding order with a lower count, or of another
    // IDR period (or any, without a count of its own).
    for (uint32_t i = 0; i < decoder->picture_store_count && decoder->keys_by_delays; ++i) {
        AvcuPictureStore* t = &decoder->picture_stores[i];
        if (t != picture && !t->order_settled && t->first_slice_done &&
            (!picture->poc_set || !t->poc_set || t->poc_epoch != picture->poc_epoch || t->poc < picture->poc)) {
            t->order_settled = 1;
            t->settles_with = picture->decode_index;
        }
    }
    PlaceFirstFieldBySecond(decoder, picture, structure, frame_num);
    if (!picture->poc_set) return;
    const uint32_t count_step = KnownCountStep(decoder, structure);
    LearnCountStep(decoder, picture, structure);
    if (!picture->keys_from_delays || decoder->decode_order_output) return;
    picture->timing_key = picture->display_key;

    // The pictures since the same IDR picture placed so far, the new one last: those written (whose
    // stores may be reused already, so that which are left would depend on the workers' pace), then
    // those still in stores. A frame not yet settled and not yet written may still move, and which
    // of two that disagree is damaged is told by the others; the rest keep their places.
    Member members[kMostMembers];
    uint32_t count = 0;
    bool open = false;
    Floor floor;
    for (const AvcuWrittenPicture& w : decoder->written) {
        if (w.set && w.poc_epoch != picture->poc_epoch) RaiseFloor(&floor, w.key + (w.structure == kAvcuFrame ? w.places : 1u));
        if (!w.set || w.poc_epoch != picture->poc_epoch) continue;
        members[count] = {nullptr, w.structure, w.key, true, w.forced != 0, w.poc, w.places};
        members[count++].guessed = w.guessed != 0;
    }
    for (uint32_t i = 0; i < decoder->picture_store_count && count + 1 < kMostMembers; ++i) {
        AvcuPictureStore* t = &decoder->picture_stores[i];
        if (t == picture || t->written || !t->first_slice_done || !t->poc_set || !t->keys_from_delays || t->left_out ||
            t->unshown || t->lost_reference) {
            continue;
        }
        if (t->poc_epoch != picture->poc_epoch) {
            RaiseFloor(&floor, t->display_key + PlacesOf(t, t->structure));
            continue;
        }
        // An IDR picture (both fields) is settled by the first picture after it, whose delays count
        // from its own (a damaged delay of the IDR picture moves both alike): it stays open to the
        // rest.
        const AvcuPictureStore* first = t->older;
        const bool idr = t->nal_unit_type == 5 ||
                         (t->structure == kAvcuBottomField && first != nullptr && first->nal_unit_type == 5 &&
                          first->structure == kAvcuTopField && first->frame_num == t->frame_num);
        const bool movable = !t->order_settled || t->settles_with == picture->decode_index || idr;
        open = open || (movable && t->timing_damaged);
        members[count++] = StoreMember(t, t->structure, movable ? t->timing_key : t->display_key, !movable, t->timing_forced != 0);
    }
    const uint32_t newest = count;
    Member& x = members[count++];
    x = StoreMember(picture, structure, picture->display_key, false, false);
    // A picture is shown no earlier than it is removed, and no later than the decoded picture buffer
    // can hold it: six places a frame it holds. Removals follow decoding order, a few frames' places
    // at most from the last. A delay that says otherwise is damaged whatever the other pictures say,
    // and with a removal delay the display key counted from it.
    const AvcuPictureStore* older = picture->older;
    const int32_t removal_step = older != nullptr ? static_cast<int32_t>(picture->decode_key - older->decode_key) : 0;
    const bool removal_damaged = older != nullptr && older->keys_from_delays && older->poc_set &&
                                 older->poc_epoch == picture->poc_epoch &&
                                 (removal_step > kMostRemovalStep || removal_step < -kMostRemovalStep);
    x.damaged = removal_damaged || picture->timing_lost || !OutputDelayPossible(decoder, picture->dpb_output_delay);
    picture->timing_forced = x.damaged ? 1 : 0;
    if (removal_damaged) {
        // Put where it would follow its predecessor: the pictures after it count their removals
        // from it, and those of a buffering period it begins their delays too.
        picture->decode_key = older->decode_key + PlacesOf(older, older->structure);
        if (picture->period_start) decoder->decode_key_base = picture->decode_key;
    }
    bool agree = !x.damaged;
    for (uint32_t i = 0; i < newest && agree; ++i) agree = KeysAgree(x, members[i], count_step);
    picture->place_unsure = agree && RoomShort(members, count, x, count_step) ? 1 : 0;
    // The new picture may leave too little room below one placed before it.
    for (uint32_t i = 0; i < newest && agree; ++i) {
        if (!members[i].fixed && RoomShort(members, count, members[i], count_step)) members[i].picture->place_unsure = 1;
    }
    if (picture->nal_unit_type == 5 && !x.damaged) {
        // Nothing of its period can judge an IDR picture's delay yet: one shorter than the last IDR
        // picture's waits for the picture after it.
        if (decoder->idr_output_delay != 0 && picture->dpb_output_delay + 1 < decoder->idr_output_delay) {
            picture->place_unsure = 1;
        }
        decoder->idr_output_delay = picture->dpb_output_delay + 1;
    }
    if (agree) {
        int64_t keys = 0;
        int64_t counts = 0;
        if (MeasureRate(members, count, nullptr, &keys, &counts) && keys <= 0x7FFFFFFF && counts <= 0x7FFFFFFF) {
            decoder->rate_keys = static_cast<int32_t>(keys);
            decoder->rate_counts = static_cast<int32_t>(counts);
            decoder->rate_structure = structure;
        }
        if (!open) return;
    }

    // The pictures that disagree with most others go first (of equals the one decoded last), until
    // the rest agree. One that disagreed as much with the picture taken as that one did with it only
    // lost a tie: it stays open to moving, and its output waits, until later pictures tell.
    uint32_t conflicts[kMostMembers];
    bool tied[kMostMembers] = {};
    for (;;) {
        uint32_t worst = count;
        uint32_t worst_conflicts = 0;
        for (uint32_t i = 0; i < count; ++i) {
            conflicts[i] = 0;
            if (members[i].damaged || members[i].fixed) continue;
            for (uint32_t j = 0; j < count; ++j) {
                if (j != i && !members[j].damaged && !KeysAgree(members[i], members[j], count_step)) conflicts[i]++;
            }
            if (conflicts[i] != 0 &&
                (conflicts[i] > worst_conflicts ||
                 (conflicts[i] == worst_conflicts && members[i].picture->decode_index > members[worst].picture->decode_index))) {
                worst = i;
                worst_conflicts = conflicts[i];
            }
        }
        if (worst == count) break;
        // Judged as it stood (a picture placed by its count takes fewer places).
        uint32_t rival = count;
        for (uint32_t i = 0; i < count; ++i) {
            if (i != worst && !members[i].damaged && conflicts[i] == worst_conflicts &&
                !KeysAgree(members[i], members[worst], count_step)) {
                tied[i] = true;
                tied[worst] = true;
                if (rival == count) rival = i;
            }
        }
        // Of a tie, the one with no room at its count's place keeps its own: placed there it would
        // take a place another holds (and one of them be lost).
        if (rival != count && !RoomAtCount(decoder, members, count, worst, count_step, floor) &&
            RoomAtCount(decoder, members, count, rival, count_step, floor)) {
            worst = rival;
        }
        members[worst].damaged = true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        AvcuPictureStore* p = members[i].picture;
        if (!tied[i] || members[i].fixed) continue;
        if (p->settles_with == picture->decode_index) p->order_settled = 0;
        p->place_unsure = 1;
    }
    // Damaged members are placed by count from the lowest count up, each bounded by those below it.
    uint32_t order[kMostMembers];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = i;
        while (at > 0 && members[order[at - 1]].poc > members[i].poc) {
            order[at] = order[at - 1];
            at--;
        }
        order[at] = i;
    }
    bool moved = false;
    for (uint32_t n = 0; n < count; ++n) {
        Member& m = members[order[n]];
        if (m.fixed) continue;
        AvcuPictureStore* p = m.picture;
        uint32_t key = m.damaged ? CountPlace(decoder, members, count, m, count_step, floor) : m.key;
        // A place by count is a guess until a picture of higher count has come: not written before.
        if (m.damaged) p->place_unsure = 1;
        // A pair stays whole: a damaged second field takes the place after its first (placed before
        // it, by its lower count), a damaged first field the place before an undamaged second.
        if (m.damaged && m.structure == kAvcuBottomField) {
            const AvcuPictureStore* top = p->older;
            if (top != nullptr && top->structure == kAvcuTopField && top->first_slice_done &&
                top->frame_num == (p == picture ? frame_num : p->frame_num)) {
                key = top->display_key + 1;
            }
        } else if (m.damaged && m.structure == kAvcuTopField) {
            for (uint32_t j = 0; j < count; ++j) {
                const Member& second = members[j];
                if (second.picture != nullptr && !second.damaged && second.structure == kAvcuBottomField &&
                    second.picture->older == p &&
                    (second.picture == picture ? frame_num : second.picture->frame_num) == p->frame_num) {
                    key = second.key - 1;
                }
            }
        }
        if (m.damaged) {
            m.key = key;
            m.placed = true;
        }
        if (m.damaged != (p->timing_damaged != 0)) {
            if (m.damaged) {
                decoder->damaged_timing++;
            } else if (decoder->damaged_timing != 0) {
                decoder->damaged_timing--;
            }
            p->timing_damaged = m.damaged ? 1 : 0;
        }
        if (p == picture) {
            p->display_key = p->output_key = key;
        } else if (p->display_key != key || (p->structure == kAvcuFrame && p->frame_buffer != nullptr &&
                                             p->frame_buffer->output_countdown != RepeatCountdown(p))) {
            MovePicture(decoder, p, key);
            moved = true;
        }
    }
    // Output starts at the lowest place of the pictures given so far (the new one moves it back
    // itself once it is in output order): in the start window, or before anything is written when
    // output began at an IDR picture (moved back only: the start may be of an earlier period).
    const bool unwritten = !decoder->wrote_any && !decoder->started_at_i;
    if (moved && (decoder->leading_window || unwritten)) {
        AvcuPictureStore* first = nullptr;
        for (uint32_t i = 0; i < newest; ++i) {
            AvcuPictureStore* p = members[i].picture;
            if (p == nullptr) continue;
            if (first == nullptr || static_cast<int32_t>(p->output_key - first->output_key) < 0) first = p;
        }
        if (first != nullptr &&
            (decoder->leading_window || static_cast<int32_t>(first->output_key - decoder->output_start_key) < 0)) {
            StartOutputAt(decoder, first);
        }
    }
}
