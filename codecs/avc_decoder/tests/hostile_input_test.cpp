// Hostile headers through the decoder API: each ends in its own error, reads nothing it
// should not (the tests run under the address and undefined-behaviour sanitizers), and leaves a
// decoder that decodes a good stream after a reset.
#include <gtest/gtest.h>

#include <functional>

#include "decode_session.h"
#include "parse_harness.h"
#include "syntax/sei.h"

namespace {

using avc_test::Bytes;
using avc_test::DecodeSession;
using avc_test::SliceSpec;

// Also put after the header-only units below, where its start code marks where the short unit
// ends.
const Bytes kAud = {0, 0, 0, 1, 0x09, 0xF0};

// Builds the units of a 2x2-macroblock stream from one pair of parameter sets. A case that needs
// other headers copies the struct and changes a field, and the units made from the copy then agree
// with each other.
struct Streams {
    AvcuSeqParamSet sps = avc_test::BasicSps(2, 2);
    AvcuPicParamSet pps = avc_test::BasicPps(sps);
    Bytes Sps() const { return avc_test::NalUnit(7, 3, avc_test::SpsRbsp(sps)); }
    Bytes Pps() const { return avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps)); }
    // Only an IDR picture gets the buffering period message, and it goes before the picture timing
    // message in the same SEI unit. Both payloads are written from the SPS, because its HRD fields
    // set the widths of the delay fields.
    Bytes Timing(uint32_t cpb, bool idr) const {
        std::vector<Bytes> messages;
        if (idr) messages.push_back(avc_test::SeiMessage(0, avc_test::BufferingPeriodPayload(sps, 900)));
        messages.push_back(avc_test::SeiMessage(1, avc_test::PicTimingPayload(sps, cpb, 0)));
        return avc_test::NalUnit(6, 0, avc_test::SeiRbsp(messages));
    }
    // The default SliceSpec is the IDR slice. The parameter sets are not included, so a caller
    // must send Sps() and Pps() first.
    Bytes Idr() const { return avc_test::Join({kAud, Timing(0, true), avc_test::CountedSlice(SliceSpec{}, sps, pps, 4)}); }
    Bytes P(const SliceSpec& slice) const { return avc_test::Join({kAud, Timing(2, false), avc_test::CountedSlice(slice, sps, pps, 4)}); }
    // An IDR picture and a P picture referring to it, with their own parameter sets, so the stream
    // depends on nothing sent before the reset. The P slice has the values of PSlice(), which is
    // declared after this struct.
    Bytes Good() const {
        SliceSpec p;
        p.nal_type = 1;
        p.nal_ref_idc = 2;
        p.slice_type = 5;
        p.frame_num = 1;
        return avc_test::Join({Sps(), Pps(), Idr(), P(p)});
    }
};

// A valid P slice to follow Idr(): frame_num is 1 because the IDR picture before it is a reference
// with frame_num 0. The cases below spoil one property of it, so the expected error can be put
// down to that property.
SliceSpec PSlice() {
    SliceSpec p;
    p.nal_type = 1;
    p.nal_ref_idc = 2;
    p.slice_type = 5;
    p.frame_num = 1;
    return p;
}

// An SPS whose seq_parameter_set_id is a code of `zeros` leading zeros.
Bytes SpsWithLongCode(int zeros) {
    // These three bytes are the fixed fields ahead of seq_parameter_set_id, so the zeros that
    // follow belong to its code.
    avc_test::BitWriter bits;
    bits.U(100, 8);
    bits.U(0, 8);
    bits.U(40, 8);
    // A code of n leading zeros has n more bits after its one. For 40, only the 24 zeros and the
    // trailing bits follow, so the code is both too long for 32 bits and cut off by the end of the
    // unit.
    bits.U(0, zeros);
    bits.U(1, 1);
    bits.U(0, 24);
    bits.TrailingBits();
    return avc_test::NalUnit(7, 3, bits.bytes());
}

// One session serves the whole table, so state that survives a reset shows up as a failure of the
// good stream or of a later case.
TEST(HostileInput, HeadersEndInTheirErrors) {
    const Streams s;
    struct Case {
        const char* name;
        // Builds the stream when the case runs. The lambdas capture s by reference, so the table
        // must not outlive it.
        std::function<Bytes()> stream;
        // In this table 13 goes with faulty SEI units, 8 with a missing SPS, 9 with a missing PPS,
        // and 15 with the rest.
        uint32_t error;
    };
    const Case cases[] = {
        {"truncated SPS", [&] { return Bytes{0, 0, 0, 1, 0x67, 0x64, 0, 0x28}; }, 15},
        {"SPS id 40", [&] {
             // Changes a copy, so that s stays valid for the other cases and for the good stream.
             Streams t = s;
             t.sps.seq_parameter_set_id = 40;
             return t.Sps();
         }, 15},
        {"exp-Golomb code of 40 leading zeros", [&] { return SpsWithLongCode(40); }, 15},
        {"SPS of only its header byte", [&] { return avc_test::Join({{0, 0, 0, 1, 0x67}, kAud}); }, 15},
        {"PPS of only its header byte", [&] { return avc_test::Join({s.Sps(), {0, 0, 0, 1, 0x68}, kAud}); }, 15},
        {"SEI of only its header byte", [&] { return avc_test::Join({s.Sps(), s.Pps(), {0, 0, 0, 1, 0x06}, s.Idr()}); }, 13},
        {"slice of only its header byte", [&] { return avc_test::Join({s.Sps(), s.Pps(), kAud, {0, 0, 0, 1, 0x65}, kAud}); }, 15},
        {"PPS naming an SPS never sent", [&] { return s.Pps(); }, 8},
        {"slice naming a PPS never sent", [&] {
             SliceSpec slice;
             slice.pps_id = 5;
             return avc_test::Join({s.Sps(), s.Pps(), kAud, avc_test::CountedSlice(slice, s.sps, s.pps, 4)});
         }, 9},
        {"first_mb_in_slice beyond the picture", [&] {
             // The picture has 2x2 = 4 macroblocks at addresses 0 to 3, so 4 is the first address
             // outside it.
             SliceSpec slice;
             slice.first_mb_in_slice = 4;
             return avc_test::Join({s.Sps(), s.Pps(), kAud, avc_test::CountedSlice(slice, s.sps, s.pps, 4)});
         }, 15},
        {"first_mb_in_slice beyond 16 bits", [&] {
             // Cut to 16 bits, 70000 would become 4464, so the range has to be judged on the full
             // value.
             SliceSpec slice;
             slice.first_mb_in_slice = 70000;
             return avc_test::Join({s.Sps(), s.Pps(), kAud, avc_test::CountedSlice(slice, s.sps, s.pps, 4)});
         }, 15},
        {"cabac_init_idc 3", [&] {
             SliceSpec p = PSlice();
             p.cabac_init_idc = 3;
             return avc_test::Join({s.Sps(), s.Pps(), s.Idr(), s.P(p)});
         }, 15},
        {"slice QP 52", [&] {
             // The delta is added to the PPS's starting QP of 26: 26 + 26 = 52, one above the
             // 8-bit maximum of 51.
             SliceSpec slice;
             slice.slice_qp_delta = 26;
             return avc_test::Join({s.Sps(), s.Pps(), kAud, avc_test::CountedSlice(slice, s.sps, s.pps, 4)});
         }, 15},
        {"deblocking offset 7", [&] {
             // The offset is limited to -6 to 6, so 7 is the first value too large.
             SliceSpec slice;
             slice.slice_alpha_c0_offset_div2 = 7;
             return avc_test::Join({s.Sps(), s.Pps(), kAud, avc_test::CountedSlice(slice, s.sps, s.pps, 4)});
         }, 15},
        {"17 references in a frame slice", [&] {
             SliceSpec p = PSlice();
             // Without the override flag the slice would take its count from the PPS and the 16
             // below would not be sent. The field is one less than the count, so 16 means 17
             // references where a frame slice may have 16.
             p.num_ref_idx_override = true;
             p.num_ref_idx_l0_active_minus1 = 16;
             return avc_test::Join({s.Sps(), s.Pps(), s.Idr(), s.P(p)});
         }, 15},
        {"modification_of_pic_nums_idc 4", [&] {
             SliceSpec p = PSlice();
             p.modifications[0] = {{4, 0}};
             return avc_test::Join({s.Sps(), s.Pps(), s.Idr(), s.P(p)});
         }, 15},
        {"abs_diff_pic_num_minus1 beyond MaxPicNum", [&] {
             SliceSpec p = PSlice();
             // Operation 0 subtracts a picture number difference, which has to stay within
             // MaxPicNum.
             p.modifications[0] = {{0, 1000}};
             return avc_test::Join({s.Sps(), s.Pps(), s.Idr(), s.P(p)});
         }, 15},
        {"SP slice", [&] {
             SliceSpec p = PSlice();
             p.slice_type = 3;
             return avc_test::Join({s.Sps(), s.Pps(), s.Idr(), s.P(p)});
         }, 15},
        {"SEI message past its unit", [&] {
             // The message declares type 5 and 200 bytes, but only four bytes are left in the
             // unit.
             Bytes rbsp = {5, 200, 1, 2, 3, 0x80};
             return avc_test::Join({s.Sps(), s.Pps(), avc_test::NalUnit(6, 0, rbsp), s.Idr()});
         }, 13},
        {"camera user data of 18 bytes", [&] {
             // The 16 UUID bytes identify the message as camera user data, and just two bytes
             // follow them, which makes 18.
             const Bytes payload(kAvcuCameraUserDataUuid, kAvcuCameraUserDataUuid + 16);
             return avc_test::Join({s.Sps(), s.Pps(),
                                    avc_test::NalUnit(6, 0, avc_test::SeiRbsp({avc_test::SeiMessage(5, avc_test::Join({payload, {1, 2}}))})),
                                    s.Idr()});
         }, 13},
        {"SPS larger than the decoder", [&] {
             Streams t = s;
             // The coded field and the derived width have to change together, 40 + 1 = 41, because
             // the slice writer is given the same SPS. The session was opened for a width of 2.
             t.sps.pic_width_in_mbs_minus1 = 40;
             t.sps.PicWidthInMbs = 41;
             return avc_test::Join({t.Sps(), t.Pps(), t.Idr()});
         }, 15},
        {"NAL unit larger than the payload buffer", [&] {
             Bytes big = {0, 0, 0, 1, 0x65};
             // The filler contains no zero bytes, so no start code can appear inside it and the
             // unit runs on to the delimiter after it, past the buffer size.
             big.resize(big.size() + kAvcuNalPayloadBytes + 100, 0x5A);
             return avc_test::Join({s.Sps(), s.Pps(), kAud, big, kAud});
         }, 15},
    };
    avc_test::StageOptions options;
    DecodeSession session(avc_test::StreamInfoFor(2, 2), avc_test::StageServices(options));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(avcuResetDecoder(session.decoder()), 0u);
        const avc_test::SessionResult hostile = session.Run(c.stream(), 0);
        ASSERT_FALSE(hostile.errors.empty());
        // Only the first error is compared, since units after the faulty one may fail as a
        // consequence.
        EXPECT_EQ(hostile.errors.front(), c.error);
        // Usable after a reset.
        ASSERT_EQ(avcuResetDecoder(session.decoder()), 0u);
        const avc_test::SessionResult good = session.Run(s.Good(), 5);
        EXPECT_TRUE(good.errors.empty());
        EXPECT_TRUE(good.ended);
        EXPECT_EQ(good.pictures, (std::vector<int>{10, 11}));
    }
}

}  // namespace
