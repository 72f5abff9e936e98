/*
 * Each unit goes through extraction, acquisition of a picture store when none is current,
 * decoding, then a snapshot. The members nal_ and slice_ and the decoder's current picture are
 * reused from unit to unit, so Record has to copy what it needs before the next extraction
 * overwrites them. The decoder is opened once per harness, and what it has learned carries over
 * between calls to Parse.
 */
#include "parse_harness.h"

#include <stdexcept>

#include "cpu/cpu.h"
#include "syntax/nal_unit.h"

namespace avc_test {

AvcuStreamInfo StreamInfoFor(uint32_t width_mbs, uint32_t frame_height_mbs, uint8_t chroma_format_idc,
                             uint8_t bit_depth_luma_minus8) {
    // Value initialisation zeroes the fields not set below, such as flags, which callers may fill
    // in afterwards.
    AvcuStreamInfo info{};
    info.thread_count = 1;
    // 6 by 4 macroblocks give 96 by 64 samples.
    info.width = static_cast<uint16_t>(16 * width_mbs);
    info.height = static_cast<uint16_t>(16 * frame_height_mbs);
    info.timeout_ms = 5000;
    info.level_idc = 40;
    info.chroma_format_idc = chroma_format_idc;
    info.pic_width_in_mbs_minus1 = width_mbs - 1;
    info.pic_height_in_map_units_minus1 = frame_height_mbs - 1;
    // With frame macroblocks only, a map unit is one macroblock row, so the height above needs no
    // halving.
    info.frame_mbs_only_flag = 1;
    info.bit_depth_luma_minus8 = bit_depth_luma_minus8;
    info.bit_depth_chroma_minus8 = bit_depth_luma_minus8;
    return info;
}

ParseHarness::ParseHarness(const AvcuStreamInfo& info) {
    if (avcuOpenDecoder(&info, &decoder_) != 0) throw std::runtime_error("decoder did not open");
    // One buffer serves every unit; Record reads it back as 32-bit words, which the alignment
    // allows.
    nal_.payload = static_cast<uint8_t*>(cpu_aligned_alloc(kAvcuNalPayloadBytes, 16));
}

ParseHarness::~ParseHarness() {
    cpu_aligned_free(nal_.payload);
    avcuCloseDecoder(decoder_);
}

void ParseHarness::Record(int32_t result, std::vector<ParsedUnit>* units) {
    ParsedUnit unit;
    unit.type = nal_.nal_unit_type;
    unit.result = result;
    const AvcuPictureStore* picture = decoder_->picture;
    // No picture is current when acquiring a store failed; the picture fields then keep their
    // defaults.
    if (picture != nullptr) {
        unit.decode_index = picture->decode_index;
        unit.decode_key = picture->decode_key;
        unit.output_key = picture->output_key;
        unit.cpb_removal_delay = picture->cpb_removal_delay;
        unit.dpb_output_delay = picture->dpb_output_delay;
        unit.pic_struct = picture->pic_struct;
        unit.has_pic_timing = picture->has_pic_timing;
        unit.structure = picture->structure;
        unit.user_data = picture->user_data;
        for (int i = 0; i < 3; ++i) unit.source_pack[i] = picture->source_pack[i];
    }
    if (unit.type == 7 && picture != nullptr && picture->active_sps != nullptr) unit.sps = *picture->active_sps;
    if (unit.type == 8 && picture != nullptr) {
        AvcuBitReader bits;
        // The id is the first code in a picture parameter set, so a fresh reader at the start of
        // the payload finds it.
        InitBitReader(reinterpret_cast<const uint32_t*>(nal_.payload), nal_.payload_size, &bits);
        const uint32_t id = ReadUnsignedExpGolomb(&bits);
        if (const AvcuPicParamSet* pps = FindPicParamSet(decoder_->pps_list, id, picture->decode_index)) unit.pps = *pps;
    }
    // Units that were too large or found no store were never decoded, so for them slice_ still
    // holds what an earlier decode left; look at the result first.
    if (unit.type == 1 || unit.type == 5) {
        unit.slice = slice_;
        const int n0 = slice_.num_ref_idx_l0_active_minus1 + 1;
        const int n1 = slice_.num_ref_idx_l1_active_minus1 + 1;
        // Type 0 is P and type 1 is B. An active count minus one of 2 gives three entries, with
        // empty ones listed as -1.
        if (slice_.slice_type == 0 || slice_.slice_type == 1) {
            for (int i = 0; i < n0; ++i) unit.list0.push_back(IndexOf(slice_.RefPicList0[i]));
        }
        if (slice_.slice_type == 1) {
            for (int i = 0; i < n1; ++i) unit.list1.push_back(IndexOf(slice_.RefPicList1[i]));
        }
    }
    units->push_back(unit);
}

std::vector<ParsedUnit> ParseHarness::Parse(const Bytes& stream, const std::vector<size_t>& buffer_sizes,
                                            bool release_pictures) {
    std::vector<ParsedUnit> units;
    std::vector<size_t> sizes = buffer_sizes;
    if (sizes.empty()) sizes.push_back(stream.size());
    LockDecoder(decoder_);
    size_t offset = 0;
    for (size_t b = 0; b < sizes.size() && offset <= stream.size(); ++b) {
        // The last buffer takes all that remains whatever its stated size: sizes 300 and 300 over
        // 1000 bytes give 300, then 700. Earlier sizes are clipped to what is left.
        const size_t size = b + 1 == sizes.size() ? stream.size() - offset : std::min(sizes[b], stream.size() - offset);
        decoder_->input = stream.data() + offset;
        decoder_->input_left = static_cast<uint32_t>(size);
        decoder_->end_of_stream = b + 1 == sizes.size() ? 1 : 0;
        offset += size;
        for (;;) {
            const int32_t extracted = ExtractNalUnit(decoder_, &nal_);
            if (extracted == kAvcuNalTooLarge) {
                Record(kAvcuCodeUnsupported, &units);
                continue;
            }
            // Any other status means this buffer has no further complete unit, so the next one is
            // handed over.
            if (extracted != kAvcuNalReady) break;
            if (decoder_->picture == nullptr && AcquirePictureStore(decoder_) != 0) {
                // The unit is recorded as waiting and then skipped, not retried.
                Record(kAvcuResultWaitStore, &units);
                continue;
            }
            const int32_t result = DecodeNalUnit(decoder_, &nal_, &slice_);
            if (result == 0 && (nal_.nal_unit_type == 1 || nal_.nal_unit_type == 5)) {
                decoder_->picture->nal_ref_idc = nal_.nal_ref_idc;
                decoder_->picture->nal_unit_type = static_cast<uint32_t>(nal_.nal_unit_type);
            }
            Record(result, &units);
            if (release_pictures) {
                for (uint32_t i = 0; i < decoder_->picture_store_count; ++i) {
                    AvcuPictureStore* store = &decoder_->picture_stores[i];
                    // The current picture keeps its hold because more of its slices may follow.
                    // Reference marking is left alone, so pictures still used for reference stay
                    // in the pool.
                    if (store == decoder_->picture) continue;
                    store->holds = 0;
                    store->reference_users = 0;
                }
                // The pool reuses a store only once the output has passed its key; the largest
                // signed 32-bit value puts the output beyond them.
                decoder_->output_position = 0x7FFFFFFF;
            }
        }
    }
    UnlockDecoder(decoder_);
    return units;
}

}  // namespace avc_test
