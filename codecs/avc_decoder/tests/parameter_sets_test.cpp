// Sequence and picture parameter sets: final scaling lists, versions per id, refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "avc_test_writer.h"
#include "parse_harness.h"

namespace {

using avc_test::Bytes;
using avc_test::ParsedUnit;
using avc_test::SliceSpec;

// Strips a four-byte start code and the one-byte unit header. It fits only units built with the
// long start code and at least five bytes long.
Bytes Payload(const Bytes& unit) { return Bytes(unit.begin() + 5, unit.end()); }

// Serializes a set and parses the bytes again, so the tests see what the parser derives and not
// just the fields they wrote.
AvcuSeqParamSet ParsedSps(const AvcuSeqParamSet& written) {
    AvcuSeqParamSet sps;
    EXPECT_TRUE(avc_test::ParseSpsPayload(Payload(avc_test::NalUnit(7, 3, avc_test::SpsRbsp(written))), &sps));
    return sps;
}

// The PPS is written and parsed against an SPS, since its scaling lists may fall back to those of
// the sequence. Pass the parsed SPS where its final lists matter.
AvcuPicParamSet ParsedPps(const AvcuPicParamSet& written, const AvcuSeqParamSet& sps) {
    AvcuPicParamSet pps;
    EXPECT_TRUE(avc_test::ParsePpsPayload(Payload(avc_test::NalUnit(8, 3, avc_test::PpsRbsp(written, sps))), sps, &pps));
    return pps;
}

bool Equal16(const uint8_t* list, const uint8_t* expected) { return std::memcmp(list, expected, 16) == 0; }
bool Equal64(const uint8_t* list, const uint8_t* expected) { return std::memcmp(list, expected, 64) == 0; }
// 16 is the neutral weight, the value lists take when no matrix is sent.
bool Flat(const uint8_t* list, int size) {
    for (int i = 0; i < size; ++i) {
        if (list[i] != 16) return false;
    }
    return true;
}

// Repeats seven rising values: first = 3 gives 3 to 9, then 3 again. No entry is 0 for the starts
// used here, which matters because the tests use an all-zero list to ask for the default.
void Fill(uint8_t* list, int size, uint8_t first) {
    for (int i = 0; i < size; ++i) list[i] = static_cast<uint8_t>(first + i % 7);
}

TEST(ScalingLists, SequenceLevelRules) {
    AvcuSeqParamSet main = avc_test::BasicSps(2, 2);
    main.profile_idc = 77;
    main.chroma_format_idc = 2;  // not sent for Main: it becomes 4:2:0
    const AvcuSeqParamSet parsed_main = ParsedSps(main);
    EXPECT_EQ(parsed_main.chroma_format_idc, 1);
    EXPECT_EQ(parsed_main.bit_depth_luma_minus8, 0);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(Flat(parsed_main.ScalingList4x4[i], 16) && Flat(parsed_main.ScalingList8x8[i], 64));

    // A matrix without any list: fall-back rule A gives the defaults.
    AvcuSeqParamSet defaults = avc_test::BasicSps(2, 2);
    // The matrix is announced but no list flag is set, so each list has to come from the fall-back
    // rule.
    defaults.seq_scaling_matrix_present_flag = 1;
    const AvcuSeqParamSet parsed_defaults = ParsedSps(defaults);
    for (int i = 0; i < 6; ++i) {
        // Lists 0 to 2 are the intra ones and 3 to 5 the inter ones, each group with its own
        // default.
        EXPECT_TRUE(Equal16(parsed_defaults.ScalingList4x4[i], i < 3 ? kAvcuDefault4x4Intra : kAvcuDefault4x4Inter)) << i;
    }
    EXPECT_TRUE(Equal64(parsed_defaults.ScalingList8x8[0], kAvcuDefault8x8Intra));
    EXPECT_TRUE(Equal64(parsed_defaults.ScalingList8x8[1], kAvcuDefault8x8Inter));

    // Lists asking for the default take it whatever their position: 1 intra, 4 inter; absent lists
    // copy the list before them.
    AvcuSeqParamSet coded = defaults;
    coded.seq_scaling_list_present_flag[0] = 1;
    Fill(coded.ScalingList4x4[0], 16, 3);
    coded.seq_scaling_list_present_flag[1] = 1;
    std::memset(coded.ScalingList4x4[1], 0, 16);
    coded.seq_scaling_list_present_flag[4] = 1;
    std::memset(coded.ScalingList4x4[4], 0, 16);
    // Flags 0 to 5 belong to the 4x4 lists and those from 6 on to the 8x8 lists, so flag 7
    // announces ScalingList8x8[1].
    coded.seq_scaling_list_present_flag[7] = 1;
    Fill(coded.ScalingList8x8[1], 64, 40);
    const AvcuSeqParamSet parsed = ParsedSps(coded);
    EXPECT_TRUE(Equal16(parsed.ScalingList4x4[0], coded.ScalingList4x4[0]));
    EXPECT_TRUE(Equal16(parsed.ScalingList4x4[1], kAvcuDefault4x4Intra));
    // List 2 is absent and copies list 1, which had itself become the default, not the coded list
    // 0.
    EXPECT_TRUE(Equal16(parsed.ScalingList4x4[2], kAvcuDefault4x4Intra));
    // List 3 opens the inter group, so when absent it takes the inter default instead of copying
    // list 2.
    EXPECT_TRUE(Equal16(parsed.ScalingList4x4[3], kAvcuDefault4x4Inter));
    EXPECT_TRUE(Equal16(parsed.ScalingList4x4[4], kAvcuDefault4x4Inter));
    EXPECT_TRUE(Equal16(parsed.ScalingList4x4[5], kAvcuDefault4x4Inter));
    EXPECT_TRUE(Equal64(parsed.ScalingList8x8[1], coded.ScalingList8x8[1]));
}

// Runs the same picture-level matrix over an SPS without and with its own lists. Only the source
// of the fall-back differs: the standard defaults under rule A, the sequence's lists under rule B.
TEST(ScalingLists, PictureLevelFallBackRulesAAndB) {
    for (const bool sequence_matrix : {false, true}) {
        SCOPED_TRACE(sequence_matrix ? "rule B" : "rule A");
        AvcuSeqParamSet sps = avc_test::BasicSps(2, 2);
        if (sequence_matrix) {
            sps.seq_scaling_matrix_present_flag = 1;
            for (int i = 0; i < 6; ++i) {
                sps.seq_scaling_list_present_flag[i] = 1;
                // Each list starts at a different value, 10 to 15, so taking the wrong sequence
                // list cannot pass unnoticed.
                Fill(sps.ScalingList4x4[i], 16, static_cast<uint8_t>(10 + i));
            }
            sps.seq_scaling_list_present_flag[6] = sps.seq_scaling_list_present_flag[7] = 1;
            Fill(sps.ScalingList8x8[0], 64, 30);
            Fill(sps.ScalingList8x8[1], 64, 50);
        }
        const AvcuSeqParamSet parsed_sps = ParsedSps(sps);
        AvcuPicParamSet pps = avc_test::BasicPps(parsed_sps);
        // A picture-level matrix covers the 8x8 lists only when the 8x8 transform is on; without
        // this flag their fall-back would not be exercised.
        pps.transform_8x8_mode_flag = 1;
        pps.pic_scaling_matrix_present_flag = 1;
        pps.pic_scaling_list_present_flag[1] = 1;
        Fill(pps.ScalingList4x4[1], 16, 90);
        const AvcuPicParamSet parsed = ParsedPps(pps, parsed_sps);
        EXPECT_TRUE(Equal16(parsed.ScalingList4x4[0], sequence_matrix ? parsed_sps.ScalingList4x4[0] : kAvcuDefault4x4Intra));
        EXPECT_TRUE(Equal16(parsed.ScalingList4x4[1], pps.ScalingList4x4[1]));
        EXPECT_TRUE(Equal16(parsed.ScalingList4x4[2], pps.ScalingList4x4[1])) << "an absent list copies the one before";
        EXPECT_TRUE(Equal16(parsed.ScalingList4x4[3], sequence_matrix ? parsed_sps.ScalingList4x4[3] : kAvcuDefault4x4Inter));
        // Lists 4 and 5 are both absent, so the fall-back taken by list 3 is handed on twice.
        EXPECT_TRUE(Equal16(parsed.ScalingList4x4[5], parsed.ScalingList4x4[3]));
        // Both 8x8 lists fall back on their own, intra and inter; neither copies the other.
        EXPECT_TRUE(Equal64(parsed.ScalingList8x8[0], sequence_matrix ? parsed_sps.ScalingList8x8[0] : kAvcuDefault8x8Intra));
        EXPECT_TRUE(Equal64(parsed.ScalingList8x8[1], sequence_matrix ? parsed_sps.ScalingList8x8[1] : kAvcuDefault8x8Inter));

        // Without a picture-level matrix the set takes the sequence's lists; a set that ends after
        // its fixed fields has no 8x8 transform and one chroma offset.
        AvcuPicParamSet plain = avc_test::BasicPps(parsed_sps);
        plain.chroma_qp_index_offset = -4;
        plain.second_chroma_qp_index_offset = -4;
        const AvcuPicParamSet parsed_plain = ParsedPps(plain, parsed_sps);
        EXPECT_EQ(parsed_plain.transform_8x8_mode_flag, 0);
        EXPECT_EQ(parsed_plain.second_chroma_qp_index_offset, -4);
        EXPECT_EQ(std::memcmp(parsed_plain.ScalingList4x4, parsed_sps.ScalingList4x4, sizeof(parsed_plain.ScalingList4x4)), 0);
        EXPECT_TRUE(Equal64(parsed_plain.ScalingList8x8[1], parsed_sps.ScalingList8x8[1]));
    }
}

// Parameter sets and one-slice pictures through the parsing stages.
class Versions : public ::testing::Test {
protected:
    // The members are initialized in declaration order, so sps_ must stay declared before pps_,
    // which is built from it.
    Versions() : harness_(avc_test::StreamInfoFor(2, 2)), sps_(avc_test::BasicSps(2, 2)), pps_(avc_test::BasicPps(sps_)) {}
    // Serializes sps_ as it stands at the call. Tests edit sps_ or pps_ between calls to get a new
    // version; streams already built keep the old contents.
    Bytes Sps() const { return avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps_)); }
    Bytes Pps() const { return avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps_, sps_)); }
    // An access unit delimiter, type 9. It marks the start of the next picture, so sets sent after
    // it belong to that picture.
    Bytes Aud() const { return {0, 0, 0, 1, 0x09, 0xF0}; }
    // A delimiter and one IDR slice. Giving neighbouring IDR pictures different ids keeps them
    // apart as separate pictures.
    Bytes IdrPicture(uint32_t idr_pic_id) const {
        SliceSpec slice;
        slice.idr_pic_id = idr_pic_id;
        return avc_test::Join({Aud(), avc_test::CountedSlice(slice, sps_, pps_, 4)});
    }
    // Counts the versions the decoder holds for one id. Records are chained in two directions:
    // next_id leads to other ids, next_version to further versions of the same id. An id that is
    // not listed gives 0.
    int VersionsOf(bool sps, uint32_t id) {
        int count = 0;
        if (sps) {
            for (AvcuSeqParamSet* r = harness_.decoder()->sps_list; r != nullptr; r = r->next_id) {
                if (r->seq_parameter_set_id != id) continue;
                for (AvcuSeqParamSet* v = r; v != nullptr; v = v->next_version) ++count;
                break;
            }
        } else {
            for (AvcuPicParamSet* r = harness_.decoder()->pps_list; r != nullptr; r = r->next_id) {
                if (r->pic_parameter_set_id != id) continue;
                for (AvcuPicParamSet* v = r; v != nullptr; v = v->next_version) ++count;
                break;
            }
        }
        return count;
    }
    // Keeps only the coded slices, type 1 for non-IDR and 5 for IDR, so indexes in the tests count
    // pictures and not units.
    std::vector<ParsedUnit> Slices(const std::vector<ParsedUnit>& units) {
        std::vector<ParsedUnit> slices;
        for (const ParsedUnit& unit : units) {
            if (unit.type == 1 || unit.type == 5) slices.push_back(unit);
        }
        return slices;
    }
    avc_test::ParseHarness harness_;
    AvcuSeqParamSet sps_;
    AvcuPicParamSet pps_;
};

TEST_F(Versions, SlicesSeeTheSetsOfTheirPicture) {
    const Bytes first = avc_test::Join({Sps(), Pps(), IdrPicture(0)});
    // A changed SPS followed by a PPS identical to the one before: the repeat is kept, bound to the
    // new SPS, or the slices would still be parsed with the old one.
    sps_.max_num_ref_frames = 4;
    const Bytes second = avc_test::Join({Aud(), Sps(), Pps(), avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4)});
    pps_.chroma_qp_index_offset = pps_.second_chroma_qp_index_offset = 3;
    // Only the PPS changes this time; the SPS is sent again with the contents it had in the second
    // picture.
    const Bytes third = avc_test::Join({Aud(), Sps(), Pps(), avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4)});
    // All three pictures are parsed before anything is checked, so the first slice can still show
    // 2 reference frames only if its SPS version was kept and not overwritten.
    const std::vector<ParsedUnit> slices = Slices(harness_.Parse(avc_test::Join({first, second, third}), {}, false));
    ASSERT_EQ(slices.size(), 3u);
    for (const ParsedUnit& s : slices) EXPECT_EQ(s.result, 0);
    EXPECT_EQ(slices[0].slice.sps->max_num_ref_frames, 2);
    EXPECT_EQ(slices[0].slice.pps->chroma_qp_index_offset, 0);
    EXPECT_EQ(slices[1].slice.sps->max_num_ref_frames, 4);
    EXPECT_EQ(slices[1].slice.pps->chroma_qp_index_offset, 0);
    EXPECT_EQ(slices[2].slice.sps->max_num_ref_frames, 4);
    EXPECT_EQ(slices[2].slice.pps->chroma_qp_index_offset, 3);
    // Equal pointers, not just equal contents, show that the repeat made no new version.
    EXPECT_EQ(slices[2].slice.sps, slices[1].slice.sps) << "the repeated SPS was dropped";
}

TEST_F(Versions, RepeatsAreDroppedAndUnusedVersionsFreed) {
    Bytes stream;
    for (uint32_t i = 0; i < 5; ++i) stream = avc_test::Join({stream, Sps(), Pps(), IdrPicture(i)});
    harness_.Parse(stream, {}, false);
    EXPECT_EQ(VersionsOf(true, 0), 1) << "the same SPS before every IDR";
    EXPECT_EQ(VersionsOf(false, 0), 1);

    // A PPS that changes with every picture: versions pile up only while pictures that may select
    // them are still being decoded.
    for (int round = 0; round < 6; ++round) {
        // The offsets 1 to 6 differ from each other and from the 0 of the first stream, so no PPS
        // in this loop is dropped as a repeat.
        pps_.chroma_qp_index_offset = pps_.second_chroma_qp_index_offset = static_cast<int8_t>(round + 1);
        harness_.Parse(avc_test::Join({Aud(), Pps(), avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4)}), {}, false);
    }
    // One version from the first stream and six from the loop. None has been freed, because no
    // picture counts as decoded yet.
    EXPECT_EQ(VersionsOf(false, 0), 7);
    // Every picture so far is decoded; the next picture starts with the delimiter below.
    AvcuDecoder* d = harness_.decoder();
    // Sets by hand the mark that lets old versions go. Without it the next picture would find all
    // seven still in use.
    for (uint32_t i = 0; i < d->picture_store_count; ++i) d->picture_stores[i].decoded = 1;
    pps_.chroma_qp_index_offset = pps_.second_chroma_qp_index_offset = 9;
    const std::vector<ParsedUnit> last =
        Slices(harness_.Parse(avc_test::Join({Aud(), Pps(), avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4)}), {}, false));
    // One of the seven old versions remains, and the new PPS with offset 9 is the second.
    EXPECT_EQ(VersionsOf(false, 0), 2) << "the head stays; the rest was freed";
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].slice.pps->chroma_qp_index_offset, 9);
}

// Each case spoils one field of otherwise good sets, sends them with a slice, and checks both the
// refusal code of the set and the code the slice then gets.
TEST_F(Versions, RefusedSets) {
    struct Case {
        const char* name;
        std::function<void(AvcuSeqParamSet&, AvcuPicParamSet&)> edit;
        int32_t set_result;    // of the first refused set
        int32_t slice_result;  // of a slice that selects it
    };
    // In this table 11 goes with values out of range and 13 with slice groups and redundant
    // pictures, which H.264 allows but this decoder refuses. A slice gets 14 when the SPS is
    // missing or refused, and 15 when the PPS was refused with 11. For the last case, -27 + 26
    // gives a QP of -1.
    const Case cases[] = {
        {"two slice groups", [](AvcuSeqParamSet&, AvcuPicParamSet& p) { p.num_slice_groups_minus1 = 1; }, 13, 13},
        {"redundant pictures", [](AvcuSeqParamSet&, AvcuPicParamSet& p) { p.redundant_pic_cnt_present_flag = 1; }, 13, 13},
        {"PPS names an SPS never sent", [](AvcuSeqParamSet&, AvcuPicParamSet& p) { p.seq_parameter_set_id = 3; }, 14, 14},
        {"SPS id 32", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.seq_parameter_set_id = 32; }, 11, 14},
        {"chroma format 4", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.chroma_format_idc = 4; }, 11, 14},
        {"bit depth 15", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.bit_depth_luma_minus8 = 7; }, 11, 14},
        {"log2_max_frame_num 17", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.log2_max_frame_num = 17; }, 11, 14},
        {"POC type 3", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.pic_order_cnt_type = 3; }, 11, 14},
        {"33 CPB specs", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.hrd.cpb_cnt_minus1 = 32; }, 11, 14},
        {"crop past the picture", [](AvcuSeqParamSet& s, AvcuPicParamSet&) {
             s.frame_cropping_flag = 1;
             // Cropping counts in units of two rows for 4:2:0 frames, so 16 removes 32 rows, the
             // full height of a picture two macroblocks high.
             s.frame_crop_bottom_offset = 16;
         }, 11, 14},
        {"4096 macroblocks wide", [](AvcuSeqParamSet& s, AvcuPicParamSet&) { s.pic_width_in_mbs_minus1 = 4095; }, 11, 14},
        {"33 default references", [](AvcuSeqParamSet&, AvcuPicParamSet& p) { p.num_ref_idx_l0_default_active_minus1 = 32; }, 11, 15},
        {"weighted_bipred_idc 3", [](AvcuSeqParamSet&, AvcuPicParamSet& p) { p.weighted_bipred_idc = 3; }, 11, 15},
        {"QP 25 below range", [](AvcuSeqParamSet&, AvcuPicParamSet& p) { p.pic_init_qp_minus26 = -27; }, 11, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvcuDecoder* d = harness_.decoder();
        // Clears the sets of the case before. Otherwise the slice could find an older good set
        // under the same id and be accepted.
        avcuResetDecoder(d);
        AvcuSeqParamSet sps = avc_test::BasicSps(2, 2);
        AvcuPicParamSet pps = avc_test::BasicPps(sps);
        c.edit(sps, pps);
        // The slice is written from the unedited fixture sets, so its bytes are the same in every
        // case and its result depends only on what happened to the sets.
        const Bytes stream = avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)),
                                             avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps)), Aud(),
                                             avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4)});
        const std::vector<ParsedUnit> units = harness_.Parse(stream);
        // Four units go in but three come back: the delimiter gets no entry, so index 2 is the
        // slice.
        ASSERT_EQ(units.size(), 3u);
        // The SPS comes first, so its code counts if it was refused; otherwise the fault was in
        // the PPS and its code is taken.
        const int32_t set_result = units[0].result != 0 ? units[0].result : units[1].result;
        EXPECT_EQ(set_result, c.set_result);
        EXPECT_EQ(units[2].result, c.slice_result);
    }
}

TEST(StreamInfo, FactsOnlyFromAParseableSequenceSet) {
    AvcuSeqParamSet sps = avc_test::BasicSps(120, 68);
    sps.frame_cropping_flag = 1;
    // 68 macroblock rows are 1088 lines; a crop of 4 units of two lines leaves the 1080 expected
    // below.
    sps.frame_crop_bottom_offset = 4;
    // The short start code and header after the SPS mark where it ends. The call needs that mark,
    // as the next case shows.
    const Bytes good = avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)), {0, 0, 1, 0x68}});
    AvcuStreamBuffer buffer{nullptr, good.data(), static_cast<uint32_t>(good.size()), 0, 0};
    AvcuStreamInfo info{};
    ASSERT_EQ(avcuGetStreamInfo(&buffer, &info), 0u);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_EQ(info.time_scale, 50u);

    // The same good SPS with nothing behind it: its end cannot be told from a cut, and the call
    // answers 8.
    const Bytes without_start_code_after = avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps));
    buffer.data = without_start_code_after.data();
    buffer.size = static_cast<uint32_t>(without_start_code_after.size());
    EXPECT_EQ(avcuGetStreamInfo(&buffer, &info), 8u);

    sps.pic_order_cnt_type = 3;
    const Bytes broken = avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)), {0, 0, 1, 0x68}});
    buffer.data = broken.data();
    buffer.size = static_cast<uint32_t>(broken.size());
    // A leftover value, so that the 0 expected below proves a failed call clears the result
    // instead of leaving old facts in it.
    info.width = 7;
    EXPECT_EQ(avcuGetStreamInfo(&buffer, &info), 8u) << "a set that cannot be parsed gives no facts";
    EXPECT_EQ(info.width, 0);

    // A complete SPS follows here, yet the call still answers 8: the sequence set has to be the
    // first unit in the buffer.
    const Bytes pps_first = avc_test::Join({{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80}, good});
    buffer.data = pps_first.data();
    buffer.size = static_cast<uint32_t>(pps_first.size());
    EXPECT_EQ(avcuGetStreamInfo(&buffer, &info), 8u);
}

}  // namespace
