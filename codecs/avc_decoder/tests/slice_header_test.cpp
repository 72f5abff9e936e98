// Slice headers: picture set-up, reference lists and marking, output start, and the tools the
// decoder refuses.
#include <gtest/gtest.h>

#include <functional>

#include "avc_test_writer.h"
#include "macroblock/macroblock.h"
#include "parse_harness.h"

namespace {

using avc_test::Bytes;
using avc_test::ParsedUnit;
using avc_test::SliceSpec;

// Builds short streams picture by picture, parses them and compares the decoder's slice records,
// picture stores and reference lists with values worked out by hand. A test calls Open, edits sps_
// or pps_ if needed, describes pictures with Idr and Inter, and passes them to ParseSlices; Store
// then finds a picture by its decoding number. Lists in the expectations hold those decoding
// numbers as well. Result 0 means accepted, 13 a coding tool or arrangement the decoder does not
// take, 16 a header value that is invalid or contradicts its picture, and 17 a reference that is
// not there.
const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};

// A picture: delimiter, picture timing, one or more slices.
struct PictureSpec {
    // Template for all slices of the picture; Picture() overwrites first_mb_in_slice in its
    // copies.
    SliceSpec slice;
    // Removal delay and, below it, output delay for the picture timing message. They have no
    // effect when timing is false.
    uint32_t cpb = 0;
    uint32_t dpb = 0;
    // Should divide the picture's macroblock count evenly, because the share of each slice is an
    // integer division and a remainder would be left uncoded.
    int slices = 1;
    bool timing = true;
    bool buffering_period = false;
};

// Nothing here can parse until Open has run, as harness_ is null before that. One decoder then
// serves the whole test, so a test that parses a second, unrelated stream resets it first.
class SliceHeaders : public ::testing::Test {
protected:
    // With frame_mbs_only false a map unit covers two macroblock rows: Open(2, 1, false) gives a
    // frame of 2x2 macroblocks and Open(4, 3, false) one of 4x6. Calling it again replaces the
    // decoder, and pointers into the old one end with it.
    void Open(uint32_t width_mbs, uint32_t map_units, bool frame_mbs_only = true) {
        sps_ = avc_test::BasicSps(width_mbs, map_units);
        sps_.frame_mbs_only_flag = frame_mbs_only ? 1 : 0;
        // Kept in step with the flag by hand, because Picture() and the decoder's size are both
        // worked out from this derived field.
        sps_.FrameHeightInMbs = (frame_mbs_only ? 1 : 2) * map_units;
        pps_ = avc_test::BasicPps(sps_);
        harness_ = std::make_unique<avc_test::ParseHarness>(avc_test::StreamInfoFor(width_mbs, sps_.FrameHeightInMbs));
    }
    Bytes Sets() const {
        return avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps_)), avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps_, sps_))});
    }
    Bytes Picture(const PictureSpec& p) const {
        std::vector<Bytes> messages;
        // The buffering period goes in before the picture timing, the order the standard asks for
        // within an access unit.
        if (p.buffering_period) messages.push_back(avc_test::SeiMessage(0, avc_test::BufferingPeriodPayload(sps_, 900)));
        if (p.timing) messages.push_back(avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, p.cpb, p.dpb)));
        std::vector<Bytes> units = {kAud};
        if (!messages.empty()) units.push_back(avc_test::NalUnit(6, 0, avc_test::SeiRbsp(messages)));
        // A field holds half the macroblocks of its frame: 2 of the 4 in a 2x2 frame.
        const uint32_t mbs = static_cast<uint32_t>(sps_.PicWidthInMbs) * sps_.FrameHeightInMbs / (p.slice.field_pic_flag ? 2 : 1);
        const uint32_t per_slice = mbs / static_cast<uint32_t>(p.slices);
        for (int s = 0; s < p.slices; ++s) {
            SliceSpec slice = p.slice;
            // Counts in macroblocks: two slices of a 4-macroblock frame start at 0 and 2. An MBAFF
            // frame addresses pairs instead, which is why the MBAFF test uses one slice here and
            // writes its further slices itself.
            slice.first_mb_in_slice = per_slice * static_cast<uint32_t>(s);
            units.push_back(avc_test::CountedSlice(slice, sps_, pps_, per_slice));
        }
        return avc_test::Join(units);
    }
    // Slice units of the stream (sets first), pictures kept as they are.
    std::vector<ParsedUnit> ParseSlices(const std::vector<PictureSpec>& pictures) {
        // Sends the sets once, ahead of all pictures, and does not reset the decoder. The result
        // has one entry per slice, not per picture, so after a picture of two slices the indices
        // no longer match decoding numbers.
        std::vector<Bytes> parts = {Sets()};
        for (const PictureSpec& p : pictures) parts.push_back(Picture(p));
        std::vector<ParsedUnit> slices;
        for (const ParsedUnit& unit : harness_->Parse(avc_test::Join(parts), {}, false)) {
            if (unit.type == 1 || unit.type == 5) slices.push_back(unit);
        }
        return slices;
    }
    AvcuPictureStore* Store(uint32_t decode_index) {
        AvcuDecoder* d = harness_->decoder();
        for (uint32_t i = 0; i < d->picture_store_count; ++i) {
            // Stores beyond the number of pictures started have not been used yet, and what stands
            // in their decode_index must not be taken for a match.
            if (d->picture_stores[i].decode_index == decode_index && (i < d->pictures_started)) return &d->picture_stores[i];
        }
        return nullptr;
    }
    // Relies on SliceSpec's defaults for the IDR slice itself and adds a buffering period, from
    // which the delays of the following pictures count.
    static PictureSpec Idr(uint32_t cpb = 0, uint32_t dpb = 0) {
        PictureSpec p;
        p.cpb = cpb;
        p.dpb = dpb;
        p.buffering_period = true;
        return p;
    }
    // type is the slice_type value: 0 or 5 for P, 1 for B. A ref_idc of 0 makes a picture that is
    // not kept for reference.
    static PictureSpec Inter(uint32_t type, uint32_t frame_num, uint32_t cpb, uint32_t dpb, int ref_idc = 2, uint32_t refs = 1) {
        PictureSpec p;
        p.slice.nal_type = 1;
        p.slice.nal_ref_idc = ref_idc;
        p.slice.slice_type = type;
        p.slice.frame_num = frame_num;
        p.slice.num_ref_idx_override = true;
        // refs must be at least 1, since 0 would wrap around in the unsigned subtraction. List 1
        // gets one entry; a test that wants more sets the field afterwards.
        p.slice.num_ref_idx_l0_active_minus1 = refs - 1;
        p.slice.num_ref_idx_l1_active_minus1 = 0;
        p.cpb = cpb;
        p.dpb = dpb;
        return p;
    }
    AvcuSeqParamSet sps_{};
    AvcuPicParamSet pps_{};
    std::unique_ptr<avc_test::ParseHarness> harness_;
};

TEST_F(SliceHeaders, SliceTypes) {
    Open(2, 2);
    const std::pair<uint32_t, int32_t> cases[] = {{7, 0}, {2, 0}, {3, 13}, {8, 13}, {4, 13}, {9, 13}, {10, 16}, {0, 16}};
    for (const auto& [type, result] : cases) {
        SCOPED_TRACE(type);
        avcuResetDecoder(harness_->decoder());
        PictureSpec p = Idr();
        p.slice.slice_type = type;
        const std::vector<ParsedUnit> slices = ParseSlices({p});
        ASSERT_EQ(slices.size(), 1u);
        EXPECT_EQ(slices[0].result, result);
        if (result == 0) {
            EXPECT_EQ(slices[0].slice.slice_type, 2);
        }
    }
}

TEST_F(SliceHeaders, FramePicturesAndTheirSlices) {
    Open(2, 2);
    PictureSpec p = Idr(0, 0);
    p.slices = 2;
    const std::vector<ParsedUnit> slices = ParseSlices({p});
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].result, 0);
    EXPECT_EQ(slices[1].result, 0);
    AvcuPictureStore* picture = Store(0);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->frame_buffer, nullptr);
    EXPECT_EQ(picture->frame_buffer->users, 1) << "the second slice takes no frame buffer";
    EXPECT_EQ(picture->mb_count, 4u);
    // Still the full count after both slices: parsing the headers does not count macroblocks off.
    EXPECT_EQ(picture->mbs_remaining, 4);
    EXPECT_EQ(picture->structure, kAvcuFrame);
    EXPECT_EQ(picture->planes[0], picture->frame_buffer->plane[0]);
    // Two macroblocks of 16 luma samples.
    EXPECT_EQ(picture->plane_stride[0], 32);
    EXPECT_EQ(slices[1].slice.first_mb_addr, 2);
    // The slice's macroblock pointer leads into the array of its picture at the slice's own
    // address.
    EXPECT_EQ(slices[1].slice.first_mb, picture->macroblocks + 2);
    EXPECT_EQ(slices[1].slice.SliceQPY, 26);
    EXPECT_EQ(picture->reference_marking, kAvcuReference);
    // Summed over all buffers, so a buffer taken for the second slice would show up even if the
    // picture did not point to it.
    int buffers_in_use = 0;
    for (uint32_t i = 0; i < harness_->decoder()->frame_buffer_count; ++i) buffers_in_use += harness_->decoder()->frame_buffers[i].users;
    EXPECT_EQ(buffers_in_use, 1);

    // A later slice that disagrees with its picture.
    Bytes stray = Picture(Idr());
    SliceSpec other;
    // A start address other than 0 makes this a continuation of the IDR picture, but its frame_num
    // of 3 does not match that picture.
    other.first_mb_in_slice = 2;
    other.frame_num = 3;
    stray = avc_test::Join({stray, avc_test::CountedSlice(other, sps_, pps_, 2)});
    avcuResetDecoder(harness_->decoder());
    const std::vector<ParsedUnit> units = harness_->Parse(avc_test::Join({Sets(), stray}), {}, false);
    EXPECT_EQ(units.back().result, 16);
}

TEST_F(SliceHeaders, FieldPairsShareAFrameBuffer) {
    Open(2, 1, false);
    PictureSpec top = Idr(0, 0);
    top.slice.field_pic_flag = true;
    PictureSpec bottom = top;
    bottom.buffering_period = false;
    bottom.slice.nal_type = 1;
    bottom.slice.bottom_field_flag = true;
    // Fields lie one key apart where frames lie two apart.
    bottom.cpb = 1;
    const std::vector<ParsedUnit> slices = ParseSlices({top, bottom});
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].result, 0);
    EXPECT_EQ(slices[1].result, 0);
    AvcuPictureStore* first = Store(0);
    AvcuPictureStore* second = Store(1);
    ASSERT_NE(first->frame_buffer, nullptr);
    EXPECT_EQ(second->frame_buffer, first->frame_buffer);
    // Each field is a picture of its own in the stores and counts as one user of the common
    // buffer.
    EXPECT_EQ(first->frame_buffer->users, 2);
    EXPECT_EQ(first->mb_count, 2u) << "half the frame's macroblocks";
    EXPECT_EQ(second->structure, kAvcuBottomField);
    // The bottom field starts one luma line, 32 bytes, below the top field.
    EXPECT_EQ(second->planes[0], first->planes[0] + 32);
    // Chroma lines of 16 bytes, doubled, because a field steps over the lines of the other parity.
    EXPECT_EQ(second->plane_stride[1], 32);
    EXPECT_EQ(second->plane_height[0], 16u);

    // A bottom field coded first has no top field to share with.
    avcuResetDecoder(harness_->decoder());
    // Same field as an opening picture, this time with parity bottom; the decoder takes a field
    // pair only with the top field first.
    PictureSpec lone = Idr(0, 0);
    lone.slice.field_pic_flag = true;
    lone.slice.bottom_field_flag = true;
    EXPECT_EQ(ParseSlices({lone}).at(0).result, 13);
}

TEST_F(SliceHeaders, MbaffSlicesAddressPairs) {
    Open(4, 3, false);
    // Set after Open, which rebuilds sps_, and before Sets() writes it into the stream.
    sps_.mb_adaptive_frame_field_flag = 1;
    PictureSpec p = Idr();
    p.slices = 1;
    std::vector<Bytes> parts = {Sets(), Picture(p)};
    SliceSpec second;
    // Pair 10 begins at macroblock 2 * 10 = 20, and the slice's four macroblocks, 20 to 23, finish
    // the frame of 24.
    second.first_mb_in_slice = 10;
    parts.push_back(avc_test::CountedSlice(second, sps_, pps_, 4));
    second.first_mb_in_slice = 12;  // pair 12 is the 25th and 26th macroblock of 24
    parts.push_back(avc_test::CountedSlice(second, sps_, pps_, 4));
    const std::vector<ParsedUnit> units = harness_->Parse(avc_test::Join(parts), {}, false);
    ASSERT_GE(units.size(), 3u);
    // The two hand-written slices are the last two units, whatever comes before them.
    const ParsedUnit& tenth_pair = units[units.size() - 2];
    EXPECT_EQ(tenth_pair.result, 0);
    EXPECT_EQ(tenth_pair.slice.MbaffFrameFlag, 1);
    EXPECT_EQ(tenth_pair.slice.first_mb_addr, 20);
    EXPECT_EQ(units.back().result, 16);
}

TEST_F(SliceHeaders, SlidingWindowMarking) {
    Open(2, 2);
    // With room for two references, the third picture pushes out the IDR and the fourth pushes out
    // picture 1.
    sps_.max_num_ref_frames = 2;
    PictureSpec fourth = Inter(0, 3, 6, 0, 2, 2);
    fourth.slices = 2;
    const std::vector<ParsedUnit> slices =
        ParseSlices({Idr(), Inter(0, 1, 2, 0, 2, 2), Inter(0, 2, 4, 0, 2, 2), fourth});
    ASSERT_EQ(slices.size(), 5u);
    for (const ParsedUnit& s : slices) ASSERT_EQ(s.result, 0);
    const AvcuPictureStore* first_p = Store(1);
    // Picture 1 is not simply dropped. It changes to a marked state and remembers the decoding
    // number and output key of the picture that retired it, here picture 3.
    EXPECT_EQ(first_p->reference_marking, kAvcuReferenceMarkedUnused);
    EXPECT_EQ(first_p->unused_decode_index, Store(3)->decode_index);
    EXPECT_EQ(first_p->unused_key, Store(3)->output_key);
    EXPECT_EQ(Store(0)->unused_decode_index, Store(2)->decode_index) << "the IDR went with the third picture";
    // Picture 3 may still refer to picture 1, since marking takes effect only for the pictures
    // after it. The list runs from the nearest PicNum down: 2, then 1.
    EXPECT_EQ(slices[3].list0, (std::vector<int>{2, 1}));
    EXPECT_EQ(slices[4].list0, (std::vector<int>{2, 1})) << "the second slice still finds what its picture marked";
}

TEST_F(SliceHeaders, BListsFollowPictureOrderCounts) {
    Open(2, 2);
    // Takes the spec by value, so the picture passed in keeps its own count.
    auto counted = [](PictureSpec p, uint32_t poc) {
        p.slice.pic_order_cnt_lsb = poc;
        return p;
    };
    // I (display 2, count 0), P (display 8, count 6), B between them (display 4, count 2).
    PictureSpec b = counted(Inter(1, 2, 4, 0, 0, 2), 2);
    // Inter gives list 1 a single entry; two are needed here to see its order.
    b.slice.num_ref_idx_l1_active_minus1 = 1;
    const PictureSpec p = counted(Inter(0, 1, 2, 6), 6);
    std::vector<ParsedUnit> slices = ParseSlices({Idr(0, 2), p, b});
    ASSERT_EQ(slices.size(), 3u);
    ASSERT_EQ(slices[2].result, 0);
    // List 0 starts with pictures before the B in display order (count 0), list 1 with those after
    // it (count 6), and each goes on with the other side.
    EXPECT_EQ(slices[2].list0, (std::vector<int>{0, 1}));
    EXPECT_EQ(slices[2].list1, (std::vector<int>{1, 0}));

    // The B picture's output delay damaged so that its display key lies past the P picture's: the
    // counts still put it between them.
    avcuResetDecoder(harness_->decoder());
    PictureSpec late_b = b;
    // The display key becomes 4 + 12 = 16, past the P picture's 8. Lists ordered by keys would put
    // both references on the same side.
    late_b.dpb = 12;
    slices = ParseSlices({Idr(0, 2), p, late_b});
    ASSERT_EQ(slices[2].result, 0);
    EXPECT_EQ(slices[2].list0, (std::vector<int>{0, 1}));
    EXPECT_EQ(slices[2].list1, (std::vector<int>{1, 0}));

    // A B picture with one reference only: both lists hold it, nothing is exchanged.
    avcuResetDecoder(harness_->decoder());
    // The standard swaps the first two entries of list 1 when it equals list 0, but only if it has
    // more than one entry.
    slices = ParseSlices({Idr(0, 4), counted(Inter(1, 1, 2, 0, 0, 1), 2)});
    ASSERT_EQ(slices[1].result, 0);
    EXPECT_EQ(slices[1].list0, (std::vector<int>{0}));
    EXPECT_EQ(slices[1].list1, (std::vector<int>{0}));

    // Output in decoding order does not change what the B lists hold.
    avcuResetDecoder(harness_->decoder());
    // Set after the reset, as the reset comes first in each part, and put back to 0 once the
    // stream is parsed.
    harness_->decoder()->decode_order_output = 1;
    slices = ParseSlices({Idr(0, 2), p, b});
    harness_->decoder()->decode_order_output = 0;
    EXPECT_EQ(slices[2].list0, (std::vector<int>{0, 1}));
    EXPECT_EQ(slices[2].list1, (std::vector<int>{1, 0}));
}

TEST_F(SliceHeaders, FieldListsAlternateParities) {
    Open(2, 1, false);
    auto field = [](PictureSpec p, bool bottom) {
        p.slice.field_pic_flag = true;
        p.slice.bottom_field_flag = bottom;
        return p;
    };
    PictureSpec first_bottom = field(Idr(1, 0), true);
    first_bottom.buffering_period = false;
    first_bottom.slice.nal_type = 1;
    // Decoding numbers are 0 and 1 for the fields of the first frame, 2 and 3 for those of the
    // second.
    const std::vector<ParsedUnit> slices = ParseSlices(
        {field(Idr(0, 0), false), first_bottom, field(Inter(0, 1, 2, 0, 2, 2), false), field(Inter(0, 1, 3, 0, 2, 2), true)});
    ASSERT_EQ(slices.size(), 4u);
    for (const ParsedUnit& s : slices) ASSERT_EQ(s.result, 0);
    EXPECT_EQ(slices[2].list0, (std::vector<int>{0, 1})) << "top field: previous frame's top, then its bottom";
    // For bottom field 3 the only earlier bottom field is 1, so it leads; then comes the nearest
    // top field, 2. Field 0 would be third, but the list has two entries.
    EXPECT_EQ(slices[3].list0, (std::vector<int>{1, 2})) << "second field: same parity first, then the first field";
}

TEST_F(SliceHeaders, ListModification) {
    Open(2, 2);
    sps_.max_num_ref_frames = 3;
    struct Case {
        // Pairs of operation and value, in bitstream form: 0 subtracts value + 1 from the running
        // picture number, 1 adds value + 1, 2 names a long-term picture.
        std::vector<std::pair<uint32_t, uint32_t>> operations;
        std::vector<int> list;
        int32_t result;
    };
    // The current frame_num is 2, and picture 1 and the IDR have numbers 1 and 0. Operation {0, 1}
    // gives 2 - 2 = 0 and brings the IDR to the front; {1, 0} after it gives 0 + 1 = 1, picture 1,
    // for the second place. {0, 5} gives 2 - 6 = -4, which matches no picture even after wrapping.
    const Case cases[] = {
        {{}, {1, 0}, 0},
        {{{0, 0}}, {1, 0}, 0},          // PicNum CurrPicNum - 1 to the front, its duplicate dropped
        {{{0, 1}}, {0, 1}, 0},
        {{{0, 1}, {1, 0}}, {0, 1}, 0},  // the second operation continues from the first
        {{{0, 5}}, {}, 17},             // no such picture
        {{{0, 1}, {1, 0}, {0, 0}}, {}, 16},  // more operations than entries
        {{{4, 0}}, {}, 16},
        {{{2, 0}}, {}, 13},             // long-term
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operations.size());
        avcuResetDecoder(harness_->decoder());
        PictureSpec p = Inter(0, 2, 4, 0, 2, 2);
        // Only list 0 is modified, the one list a P slice has.
        p.slice.modifications[0] = c.operations;
        const std::vector<ParsedUnit> slices = ParseSlices({Idr(), Inter(0, 1, 2, 0), p});
        ASSERT_EQ(slices.size(), 3u);
        EXPECT_EQ(slices[2].result, c.result);
        // The list is compared only for accepted slices, so the refused cases leave theirs empty
        // in the table.
        if (c.result == 0) {
            EXPECT_EQ(slices[2].list0, c.list);
        }
    }
}

TEST_F(SliceHeaders, AdaptiveMarking) {
    Open(2, 2);
    // Room for four references, so none of the pictures here leaves through the sliding window and
    // each change comes from an operation.
    sps_.max_num_ref_frames = 4;
    // I0, b (non-reference), P1 (frame_num 1), P2 marking P1 unused, P3 naming frame_num 1 again:
    // P1 is already unused and the b is no reference, so nothing changes.
    PictureSpec p2 = Inter(0, 2, 8, 0);
    p2.slice.adaptive_ref_pic_marking = true;
    // Operation 1 names a picture by its distance: frame_num 2 - (0 + 1) = 1, which is P1. The b
    // picture has frame_num 1 as well, but as a non-reference it must not be hit.
    p2.slice.mmco = {{1, 0, 0}};
    PictureSpec p3 = Inter(0, 3, 10, 0);
    p3.slice.adaptive_ref_pic_marking = true;
    // 3 - (1 + 1) = 1 names P1 a second time. Operation 4 follows, and the slice record shows it
    // as the last one read.
    p3.slice.mmco = {{1, 1, 0}, {4, 1, 0}};
    const std::vector<ParsedUnit> slices = ParseSlices({Idr(), Inter(0, 1, 2, 0, 0), Inter(0, 1, 4, 0), p2, p3});
    ASSERT_EQ(slices.size(), 5u);
    for (const ParsedUnit& s : slices) ASSERT_EQ(s.result, 0);
    // Stores are numbered in decoding order: 0 is I0, 1 the b, 2 P1, 3 P2.
    EXPECT_EQ(Store(2)->reference_marking, kAvcuReferenceMarkedUnused);
    // Still P2's number: the repeated marking by P3 must not overwrite who retired the picture
    // first.
    EXPECT_EQ(Store(2)->unused_decode_index, Store(3)->decode_index);
    EXPECT_EQ(Store(1)->reference_marking, kAvcuNonReference);
    EXPECT_EQ(Store(0)->reference_marking, kAvcuReference);
    EXPECT_EQ(Store(3)->reference_marking, kAvcuReference);
    EXPECT_EQ(slices[4].slice.memory_management_control_operation, 4);
    EXPECT_EQ(slices[4].slice.difference_of_pic_nums_minus1, 1u);
}

TEST_F(SliceHeaders, AnIdrCutsThePicturesBeforeIt) {
    Open(2, 2);
    PictureSpec second_idr = Idr(0, 0);
    second_idr.slice.idr_pic_id = 1;
    const std::vector<ParsedUnit> slices = ParseSlices({Idr(), Inter(0, 1, 2, 0), second_idr, Inter(0, 1, 2, 0, 2, 2)});
    ASSERT_EQ(slices.size(), 4u);
    for (const ParsedUnit& s : slices) ASSERT_EQ(s.result, 0);
    // The P slice asks for two references, but only the new IDR can be used. The second place
    // stays empty as -1 and the slice is still accepted.
    EXPECT_EQ(slices[3].list0, (std::vector<int>{2, -1})) << "nothing before the IDR";
    const AvcuPictureStore* idr = Store(2);
    // The chain between references is cut in both directions, so a search from either side cannot
    // cross the IDR.
    EXPECT_EQ(idr->older, nullptr);
    EXPECT_EQ(Store(1)->newer, nullptr);
    // It stays in the output chain behind the pictures before it.
    EXPECT_EQ(idr->prev_in_output, Store(1));
    EXPECT_EQ(Store(1)->next_in_output, idr);
    // Its keys continue from the picture before it, which its picture timing restarted at 0.
    EXPECT_EQ(idr->decode_key, Store(1)->decode_key + 2);
    EXPECT_EQ(Store(3)->decode_key, idr->decode_key + 2);
}

TEST_F(SliceHeaders, OutputStartsWithTheFirstPicture) {
    Open(2, 2);
    std::vector<ParsedUnit> slices = ParseSlices({Idr(0, 4), Inter(0, 1, 2, 6)});
    AvcuDecoder* d = harness_->decoder();
    EXPECT_EQ(d->output_started, 1);
    // The IDR's output key, 0 + 4, sets the starting position; the later P picture with key 2 + 6
    // = 8 does not move it.
    EXPECT_EQ(d->output_position, 4u);
    EXPECT_EQ(d->first_output_key, 4u);
    EXPECT_EQ(d->next_output_picture, Store(0));

    // A forward seek before the first picture moves the start.
    avcuResetDecoder(d);
    // Done after the reset and before any picture is parsed, so the seek can only be noted and is
    // applied when the first picture arrives.
    ASSERT_EQ(avcuSeekStream(d, 3), 0u);
    slices = ParseSlices({Idr(0, 4)});
    // Start key 4 plus three frames of two keys each is 10, and the skip that was waiting has been
    // used up.
    EXPECT_EQ(d->output_position, 10u);
    EXPECT_EQ(d->pending_skip, 0u);
}

TEST_F(SliceHeaders, ToolsOutsideTheDecoderAreRefused) {
    struct Case {
        const char* name;
        // Changes one or more of the sets and the picture under test; the loop hands it plain sets
        // and a plain P picture with one reference.
        std::function<void(AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec&)> edit;
        int32_t result;
    };
    const Case cases[] = {
        {"CAVLC P slice", [](AvcuSeqParamSet&, AvcuPicParamSet& pps, PictureSpec&) { pps.entropy_coding_mode_flag = 0; }, 13},
        {"weighted P prediction", [](AvcuSeqParamSet&, AvcuPicParamSet& pps, PictureSpec&) { pps.weighted_pred_flag = 1; }, 13},
        {"P slice of an MBAFF frame", [](AvcuSeqParamSet& sps, AvcuPicParamSet&, PictureSpec&) {
             // One map unit of two rows keeps the frame at two macroblock rows, so the size still
             // fits the decoder and the MBAFF P slice is what gets refused.
             sps.frame_mbs_only_flag = 0;
             sps.mb_adaptive_frame_field_flag = 1;
             sps.pic_height_in_map_units_minus1 = 0;
             sps.FrameHeightInMbs = 2;
         }, 13},
        {"implicit B weights", [](AvcuSeqParamSet&, AvcuPicParamSet& pps, PictureSpec& p) {
             // The weighting mode concerns B slices only, so the picture has to become one.
             pps.weighted_bipred_idc = 2;
             p.slice.slice_type = 1;
         }, 13},
        {"explicit B weights", [](AvcuSeqParamSet&, AvcuPicParamSet& pps, PictureSpec& p) {
             pps.weighted_bipred_idc = 1;
             p.slice.slice_type = 1;
         }, 13},
        {"temporal direct", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             p.slice.slice_type = 1;
             p.slice.direct_spatial_mv_pred_flag = false;
         }, 13},
        // Without delays, B pictures follow picture order count type 0; other types give no order.
        {"B without picture timing or order count", [](AvcuSeqParamSet& sps, AvcuPicParamSet&, PictureSpec& p) {
             // With type 2, output order equals decoding order and no order counts are sent; with
             // the timing message left out as well, nothing places the B picture.
             sps.pic_order_cnt_type = 2;
             p.slice.slice_type = 1;
             p.timing = false;
         }, 13},
        {"long-term list modification", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) { p.slice.modifications[0] = {{2, 0}}; }, 13},
        {"MMCO 2", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             // Operations 2, 3 and 6 deal with long-term references and 5 drops all references;
             // each is refused as a tool. 7 is not defined at all, hence 16 in its case.
             p.slice.adaptive_ref_pic_marking = true;
             p.slice.mmco = {{2, 0, 0}};
         }, 13},
        {"MMCO 3", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             p.slice.adaptive_ref_pic_marking = true;
             p.slice.mmco = {{3, 0, 0}};
         }, 13},
        {"MMCO 5", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             p.slice.adaptive_ref_pic_marking = true;
             p.slice.mmco = {{5, 0, 0}};
         }, 13},
        {"MMCO 6", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             p.slice.adaptive_ref_pic_marking = true;
             p.slice.mmco = {{6, 0, 0}};
         }, 13},
        {"MMCO 7", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             p.slice.adaptive_ref_pic_marking = true;
             p.slice.mmco = {{7, 0, 0}};
         }, 16},
        {"MMCO 4 alone", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) {
             // Accepted: with value 0 this operation allows no long-term pictures, which is the
             // state the decoder is in anyway.
             p.slice.adaptive_ref_pic_marking = true;
             p.slice.mmco = {{4, 0, 0}};
         }, 0},
        {"SPS wider than the decoder", [](AvcuSeqParamSet& sps, AvcuPicParamSet&, PictureSpec&) {
             // Both the coded and the derived width are changed, because the SPS writer and
             // Picture() need to agree. The decoder was opened for two macroblocks.
             sps.pic_width_in_mbs_minus1 = 2;
             sps.PicWidthInMbs = 3;
         }, 13},
        {"4:2:2 in a 4:2:0 decoder", [](AvcuSeqParamSet& sps, AvcuPicParamSet&, PictureSpec&) {
             // The chroma format is only sent for the high profiles, so the profile has to change
             // along with it; the same goes for bit depth and lossless mode below.
             sps.profile_idc = 122;
             sps.chroma_format_idc = 2;
         }, 13},
        {"10-bit in an 8-bit decoder", [](AvcuSeqParamSet& sps, AvcuPicParamSet&, PictureSpec&) {
             sps.profile_idc = 110;
             sps.bit_depth_luma_minus8 = sps.bit_depth_chroma_minus8 = 2;
         }, 13},
        {"lossless", [](AvcuSeqParamSet& sps, AvcuPicParamSet&, PictureSpec&) {
             sps.profile_idc = 244;
             sps.qpprime_y_zero_transform_bypass_flag = 1;
         }, 13},
        {"P slice in an IDR unit", [](AvcuSeqParamSet&, AvcuPicParamSet&, PictureSpec& p) { p.slice.nal_type = 5; }, 16},
    };
    // One decoder of 2x2 macroblocks serves all cases; the edited sets meet a decoder whose size
    // and format were fixed beforehand.
    Open(2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        avcuResetDecoder(harness_->decoder());
        // Starts from plain sets again, since the previous case left its edited ones behind.
        sps_ = avc_test::BasicSps(2, 2);
        pps_ = avc_test::BasicPps(sps_);
        PictureSpec p = Inter(5, 1, 2, 0, 2, 1);
        c.edit(sps_, pps_, p);
        // The first picture is always a plain IDR picture the decoder takes.
        const AvcuSeqParamSet sps = sps_;
        const AvcuPicParamSet pps = pps_;
        // Sets() and Picture() read the members, so the edited sets are put aside while the first
        // picture is written with plain ones.
        sps_ = avc_test::BasicSps(2, 2);
        pps_ = avc_test::BasicPps(sps_);
        const Bytes first = avc_test::Join({Sets(), Picture(Idr())});
        sps_ = sps;
        pps_ = pps;
        std::vector<ParsedUnit> slices;
        // The edited sets go out between the two pictures. ParseSlices sends sets only at the
        // start, which is why the stream is joined and filtered here.
        for (const ParsedUnit& unit : harness_->Parse(avc_test::Join({first, Sets(), Picture(p)}), {}, false)) {
            if (unit.type == 1 || unit.type == 5) slices.push_back(unit);
        }
        ASSERT_EQ(slices.size(), 2u);
        // Shows that the refusal belongs to the second picture and that the stream was good up to
        // there.
        EXPECT_EQ(slices[0].result, 0);
        EXPECT_EQ(slices[1].result, c.result);
    }
}

TEST_F(SliceHeaders, ReferencesThatCannotBeThere) {
    Open(2, 2);
    // A stream starting at a P picture has nothing to refer to.
    std::vector<ParsedUnit> slices = ParseSlices({Inter(0, 1, 2, 0)});
    // The decoder has no picture to put in list 0, so the slice fails as a missing reference and
    // not as a refused tool.
    EXPECT_EQ(slices.at(0).result, 17);

    // A P P picture refers to a field pair as a frame.
    Open(2, 1, false);
    PictureSpec top = Idr();
    top.slice.field_pic_flag = true;
    PictureSpec bottom = top;
    bottom.slice.nal_type = 1;
    bottom.slice.bottom_field_flag = true;
    bottom.buffering_period = false;
    bottom.cpb = 1;
    // The pair has decoding numbers 0 and 1 and shares one frame buffer, but the P picture that
    // follows is a frame.
    slices = ParseSlices({top, bottom, Inter(0, 1, 2, 0)});
    ASSERT_EQ(slices.size(), 3u);
    // The references exist, so the result is not 17: using two separately coded fields as one
    // reference frame is what the decoder refuses.
    EXPECT_EQ(slices[2].result, 13);
}

}  // namespace
