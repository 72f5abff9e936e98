// SEI messages: picture timing keys, buffering period restarts and the camera user data.
#include <gtest/gtest.h>

#include "avc_test_writer.h"
#include "parse_harness.h"
#include "syntax/sei.h"
#include "vesk_test/support.h"
#include "x264_streams.h"

namespace {

using avc_test::Bytes;
using avc_test::CameraPacks;
using avc_test::ParsedUnit;
using avc_test::SliceSpec;

// Writes SEI messages into small streams, runs them through the decoder's parser and checks the
// result codes, keys and user data recorded for the unit. The fixture keeps one decoder and a pair
// of parameter sets. Payload writers and Sets() read sps_ at the moment they are called, so a test
// edits sps_ before it builds anything from it. ParseSei resets the decoder, sends the sets, the
// SEI and a slice, and returns the record of the SEI unit. The last test works without the
// fixture, on an x264 stream that gets user data injected into its pictures.
class Sei : public ::testing::Test {
protected:
    Sei() : harness_(avc_test::StreamInfoFor(2, 2)), sps_(avc_test::BasicSps(2, 2)), pps_(avc_test::BasicPps(sps_)) {}
    // Written afresh on each call from the current sps_ and pps_, so a change a test makes to them
    // reaches the next stream.
    Bytes Sets() const {
        return avc_test::Join({avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps_)), avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps_, sps_))});
    }
    static Bytes SeiUnit(const std::vector<Bytes>& messages) { return avc_test::NalUnit(6, 0, avc_test::SeiRbsp(messages)); }
    // The result and picture state of the SEI unit of a stream: sets, the SEI, a slice.
    ParsedUnit ParseSei(const std::vector<Bytes>& messages) {
        // Cases run one after another on the same decoder; without the reset, user data or timing
        // from one could show up in the next.
        avcuResetDecoder(harness_.decoder());
        const std::vector<ParsedUnit> units =
            harness_.Parse(avc_test::Join({Sets(), SeiUnit(messages), avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4)}));
        // Returns the first SEI unit, so all messages under test go into one unit.
        for (const ParsedUnit& unit : units) {
            if (unit.type == 6) return unit;
        }
        // The ASSERT macros return without a value and cannot be used here, so the failure is
        // recorded and an empty record goes back to the caller.
        ADD_FAILURE() << "no SEI unit";
        return {};
    }
    avc_test::ParseHarness harness_;
    // Must stay declared before pps_: members are initialised in order of declaration, and pps_ is
    // built from sps_.
    AvcuSeqParamSet sps_;
    AvcuPicParamSet pps_;
};

TEST_F(Sei, KeysFromPictureTiming) {
    const Bytes second_picture = avc_test::Join(
        {Bytes{0, 0, 0, 1, 0x09, 0xF0}, SeiUnit({avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, 2, 0))}),
         [&] {
             // The lambda is called on the spot, which lets the slice have its fields changed
             // inside the initialiser list.
             SliceSpec slice;
             slice.nal_type = 1;
             slice.frame_num = 1;
             return avc_test::CountedSlice(slice, sps_, pps_, 4);
         }()});
    for (const bool decode_order : {false, true}) {
        SCOPED_TRACE(decode_order ? "decode-order output" : "output order");
        AvcuDecoder* d = harness_.decoder();
        avcuResetDecoder(d);
        // Set after the reset and away from zero, so that a key computed from the base (106) can
        // be told from a bare delay (6).
        d->decode_key_base = 100;
        d->decode_order_output = decode_order ? 1 : 0;
        const Bytes stream = avc_test::Join(
            {Sets(),
             SeiUnit({avc_test::SeiMessage(0, avc_test::BufferingPeriodPayload(sps_, 9000)),
                      avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps_, 6, 4))}),
             avc_test::CountedSlice(SliceSpec{}, sps_, pps_, 4), second_picture});
        std::vector<ParsedUnit> sei;
        // Collects the SEI units of both pictures, the buffering period one first; the size check
        // below guards the indexing.
        for (const ParsedUnit& unit : harness_.Parse(stream, {}, false)) {
            if (unit.type == 6) sei.push_back(unit);
        }
        ASSERT_EQ(sei.size(), 2u);
        EXPECT_EQ(sei[0].result, 0);
        EXPECT_EQ(sei[0].has_pic_timing, 1);
        if (decode_order) {
            // Output in decoding order takes no place from the delays: the keys stay those of
            // decoding order, two a frame.
            EXPECT_EQ(sei[0].decode_key, 0u);
            EXPECT_EQ(sei[0].output_key, 0u);
            EXPECT_EQ(sei[1].decode_key, 2u);
            EXPECT_EQ(d->decode_key_base, 100u);
            continue;
        }
        // Base 100 plus removal delay 6 gives decode key 106; output delay 4 on top of that gives
        // output key 110.
        EXPECT_EQ(sei[0].decode_key, 106u);
        EXPECT_EQ(sei[0].output_key, 110u);
        // The base has moved from 100 to the first picture's key 106, so removal delay 2 gives 108
        // and not 102.
        EXPECT_EQ(sei[1].decode_key, 108u) << "the first picture after the buffering period set the base";
        EXPECT_EQ(d->decode_key_base, 106u);
    }
}

// Picture timing with pic_struct and clock timestamps in their several forms.
Bytes PicTimingWithClocks(const AvcuSeqParamSet& sps, uint32_t pic_struct, int timestamps) {
    // Writes the payload field by field. The number of timestamps has to match what pic_struct
    // implies, since the reader derives the count from pic_struct and finds none in the message;
    // the caller passes 7 with two timestamps.
    avc_test::BitWriter bits;
    bits.U(4, sps.hrd.cpb_removal_delay_length_minus1 + 1);
    bits.U(2, sps.hrd.dpb_output_delay_length_minus1 + 1);
    bits.U(pic_struct, 4);
    for (int i = 0; i < timestamps; ++i) {
        bits.Flag(true);  // clock_timestamp_flag
        bits.U(1, 2);     // ct_type
        bits.Flag(false);
        bits.U(4, 5);
        // Even timestamps take the full form, with seconds, minutes and hours unflagged; odd ones
        // take the form where a flag precedes each part. Two timestamps therefore cover both
        // branches: with a 24-bit time offset they take 61 and 64 bits.
        const bool full = i % 2 == 0;
        bits.Flag(full);
        bits.Flag(false);
        bits.Flag(false);
        bits.U(24, 8);  // n_frames
        if (full) {
            bits.U(12, 6);
            bits.U(34, 6);
            bits.U(5, 5);
        } else {
            bits.Flag(true);  // seconds
            bits.U(59, 6);
            bits.Flag(true);  // minutes
            bits.U(1, 6);
            bits.Flag(true);  // hours
            bits.U(23, 5);
        }
        // The value needs 21 bits, so time_offset_length must be at least that for it to fit; the
        // test below uses 24.
        bits.U(0x123456, sps.hrd.time_offset_length);
    }
    // A payload that ends inside a byte is closed with a one bit and then zeros; one that already
    // ends on a byte boundary gets nothing added.
    if (!bits.Aligned()) {
        bits.U(1, 1);
        bits.AlignWithZeros();
    }
    return bits.bytes();
}

TEST_F(Sei, ClockTimestampsAreReadToTheEndOfTheMessage) {
    // Both fields decide how the timing message is laid out, so they are set before the payload
    // and the sets are written; the parser then reads it with the same lengths as the writer.
    sps_.pic_struct_present_flag = 1;
    sps_.hrd.time_offset_length = 24;
    const Bytes timing = PicTimingWithClocks(sps_, 7, 2);
    const Bytes user_data = avc_test::CameraUserDataPayload(CameraPacks{});
    ParsedUnit unit = ParseSei({avc_test::SeiMessage(1, timing), avc_test::SeiMessage(5, user_data)});
    EXPECT_EQ(unit.result, 0);
    EXPECT_EQ(unit.pic_struct, 7);
    EXPECT_EQ(unit.cpb_removal_delay, 4u);
    EXPECT_EQ(unit.user_data.bytes[0], 1) << "the message after the timing is found";
    // The same timestamps in a message a byte too short: they are read, and run past it.
    const Bytes short_timing(timing.begin(), timing.end() - 2);
    // Two bytes were cut off. At most seven of those bits are padding, so at least nine belong to
    // the last time offset and the reader runs out of message there.
    unit = ParseSei({avc_test::SeiMessage(1, short_timing), avc_test::SeiMessage(5, user_data)});
    EXPECT_EQ(unit.result, 20);
}

TEST_F(Sei, CameraUserData) {
    const uint8_t other_uuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CameraPacks short_source;
    // A source byte 3 of 255 goes with the 497-byte form, other values with the 503-byte form. The
    // next two packs use size_adjust to add or remove the 6 bytes of difference, so that size and
    // source byte contradict each other.
    short_source.source[3] = 0xFF;
    CameraPacks long_with_short_source = short_source;
    long_with_short_source.size_adjust = 6;
    CameraPacks short_with_long_source;
    short_with_long_source.size_adjust = -6;
    CameraPacks vanc;
    vanc.umid_tag = false;
    CameraPacks bad_second_pack;
    bad_second_pack.user_bits[0] = 0x15;
    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        int32_t result;
        uint8_t stored;  // byte 0 of the user data
    };
    // Three outcomes are told apart: accepted and stored (0, 1), passed over without error because
    // the data is of another kind (0, 0), and malformed (20, 0). The two shortest cases hold 16 +
    // 2 bytes and less than a UUID. The last case shows that messages of other types are stepped
    // over by their size; type 300 does not fit one byte and is coded as 255 + 45.
    const Case cases[] = {
        {"503 bytes", {avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(CameraPacks{}))}, 0, 1},
        {"497 bytes, source byte 3 255", {avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(short_source))}, 0, 1},
        {"503 bytes, source byte 3 255", {avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(long_with_short_source))}, 20, 0},
        {"497 bytes, source byte 3 25", {avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(short_with_long_source))}, 20, 0},
        {"VANC tag", {avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(vanc))}, 0, 0},
        {"another UUID", {avc_test::SeiMessage(5, avc_test::UserDataPayload(other_uuid, Bytes(300, 7)))}, 0, 0},
        {"18 bytes", {avc_test::SeiMessage(5, avc_test::UserDataPayload(other_uuid, Bytes(2, 7)))}, 20, 0},
        {"12 bytes", {avc_test::SeiMessage(5, Bytes(12, 7))}, 20, 0},
        {"wrong second pack", {avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(bad_second_pack))}, 20, 0},
        {"filler, recovery point, unknown type",
         {avc_test::SeiMessage(3, Bytes(9, 0xFF)), avc_test::SeiMessage(6, {0x84}), avc_test::SeiMessage(300, Bytes(4, 1)),
          avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(CameraPacks{}))},
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedUnit unit = ParseSei(c.messages);
        EXPECT_EQ(unit.result, c.result);
        EXPECT_EQ(unit.user_data.bytes[0], c.stored);
        // The name is made a std::string because comparing two char pointers would compare
        // addresses, not text.
        if (std::string(c.name) == "wrong second pack") {
            EXPECT_EQ(unit.user_data.bytes[19], 5) << "the timecode read before the bad pack stays";
        }
    }

    // The fields of the packs, at their places.
    const ParsedUnit unit = ParseSei({avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(CameraPacks{}))});
    const uint8_t* b = unit.user_data.bytes;
    // Decimal digits are stored one to a byte, tens first: bytes 18 and 19 hold 1 and 5 for 15.
    // Byte 19 is also the one checked after the wrong second pack.
    const std::vector<uint8_t> timecode(b + 16, b + 30);
    EXPECT_EQ(timecode, (std::vector<uint8_t>{0, 0, 1, 5, 0, 3, 4, 0, 5, 6, 0, 0, 1, 2}));
    EXPECT_EQ(std::vector<uint8_t>(b + 32, b + 40), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(std::vector<uint8_t>(b + 48, b + 54), (std::vector<uint8_t>{4, 5, 3, 7, 2, 1}));
    EXPECT_EQ(b[64], 1);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(b[67], 1);
    EXPECT_EQ(std::vector<uint8_t>(b + 68, b + 75), (std::vector<uint8_t>{2, 1, 2, 0, 7, 2, 4}));
    EXPECT_EQ(unit.source_pack[0], 25);
    EXPECT_EQ(unit.source_pack[1], 0x1F);
    EXPECT_EQ(unit.source_pack[2], 0xC0);
}

TEST_F(Sei, AMessageRunningPastItsUnit) {
    Bytes rbsp = avc_test::SeiRbsp({avc_test::SeiMessage(5, avc_test::CameraUserDataPayload(CameraPacks{}))});
    // The cut is made after the message was written, so its size field still announces the full
    // payload while 40 bytes of the unit, its trailing bits among them, are gone.
    rbsp.resize(rbsp.size() - 40);
    avcuResetDecoder(harness_.decoder());
    const std::vector<ParsedUnit> units = harness_.Parse(avc_test::Join({Sets(), avc_test::NalUnit(6, 0, rbsp)}));
    // SPS, PPS and the SEI; no slice follows here, so the SEI is the last unit.
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2].result, 20);
}

TEST(SeiInjector, CameraUserDataOfEveryPictureLandsInItsRecord) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    std::string log;
    // Weighted prediction is switched off because the decoder refuses such slices. HRD signalling
    // needs the VBV settings beside it and makes x264 write buffering period and picture timing
    // messages.
    const std::string path = avc_test::MakeX264Stream(vesk_test::ScratchDir(), "plain",
                                                      {"64x64", 25, 6, "yuv420p", "--bframes 2 --weightp 0 --no-weightb --nal-hrd vbr --vbv-maxrate 500 --vbv-bufsize 500"},
                                                      &log);
    ASSERT_FALSE(path.empty()) << log;
    const Bytes stream = avc_test::InjectCameraUserData(vesk_test::ReadFileBytes(path), [](int picture) {
        CameraPacks packs;
        // Packs the picture number as two decimal digits, one per nibble: 12 would become 0x12.
        // The parser splits them into bytes 18 and 19, which the loop below joins again.
        packs.timecode[2] = static_cast<uint8_t>(((picture / 10) << 4) | (picture % 10));
        return packs;
    });
    avc_test::ParseHarness harness(avc_test::StreamInfoFor(4, 4));
    int pictures = 0;
    for (const ParsedUnit& unit : harness.Parse(stream)) {
        if (unit.type != 1 && unit.type != 5) continue;
        ASSERT_EQ(unit.result, 0);
        EXPECT_EQ(unit.user_data.bytes[0], 1);
        // Ties each record to its own picture: user data landing one picture early or late would
        // give a number other than decode_index.
        EXPECT_EQ(unit.user_data.bytes[18] * 10 + unit.user_data.bytes[19], static_cast<int>(unit.decode_index));
        ++pictures;
    }
    // Slices are counted, so six also requires that each picture was coded as a single slice.
    EXPECT_EQ(pictures, 6);
}

}  // namespace
