// Runs a stream through the decoder's parsing stages on the test's own thread, unit by unit, and
// records what each unit left behind. Pictures are released after every unit as if they had been
// output, so that streams longer than the picture-store pool can be parsed.
#pragma once

#include <cstdint>
#include <vector>

#include "api/decoder_context.h"
#include "avc_test_writer.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace avc_test {

struct ParsedUnit {
    int type = 0;
    int32_t result = 0;
    uint32_t decode_index = 0;  // of the picture the unit belongs to
    AvcuSeqParamSet sps{};      // type 7: the version now active
    AvcuPicParamSet pps{};      // type 8: the version now current for its id
    AvcuSliceHeader slice{};    // types 1 and 5
    std::vector<int> list0;     // decode indices of the list entries (-1: none)
    std::vector<int> list1;
    // The picture after the unit.
    uint32_t decode_key = 0;
    uint32_t output_key = 0;
    uint32_t cpb_removal_delay = 0;
    uint32_t dpb_output_delay = 0;
    uint8_t pic_struct = 0;
    uint8_t has_pic_timing = 0;
    uint32_t structure = 0;
    AvcuUserData user_data{};
    uint8_t source_pack[3] = {0, 0, 0};
};

// Open parameters for a stream of the given size (4:2:0 8-bit unless said otherwise).
AvcuStreamInfo StreamInfoFor(uint32_t width_mbs, uint32_t frame_height_mbs, uint8_t chroma_format_idc = 1,
                             uint8_t bit_depth_luma_minus8 = 0);

class ParseHarness {
public:
    explicit ParseHarness(const AvcuStreamInfo& info);
    ~ParseHarness();
    ParseHarness(const ParseHarness&) = delete;
    ParseHarness& operator=(const ParseHarness&) = delete;

    // The buffers are handed over in turn (the last with end of stream); without sizes, all at once.
    // With `release_pictures` every picture is treated as output once its units are parsed.
    std::vector<ParsedUnit> Parse(const Bytes& stream, const std::vector<size_t>& buffer_sizes = {},
                                  bool release_pictures = true);
    AvcuDecoder* decoder() { return decoder_; }
    // The decode index of a store, -1 for none.
    static int IndexOf(const AvcuPictureStore* store) { return store != nullptr ? static_cast<int>(store->decode_index) : -1; }

private:
    void Record(int32_t result, std::vector<ParsedUnit>* units);
    AvcuDecoder* decoder_ = nullptr;
    AvcuNalUnit nal_{};
    AvcuSliceHeader slice_{};
};

}  // namespace avc_test
