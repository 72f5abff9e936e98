// The kit's AVC user-data units, the frame objects over them, picture ids and NAL conversion,
// on synthetic frames.
#include "pirrow/avc_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame_test_util.h"
#include "mostel/log.h"

namespace {

using kivo_middle_common::LogCapture;
using frame_test::Bytes;
using frame_test::Hex;

// Writes a unit: pack id and data bytes d0-d3 at bytes 0, 2, 3, 5, 6 (the others 0xAA).
void PutUnit(unsigned char* data, unsigned long first, unsigned unit, unsigned char id, unsigned char d0,
             unsigned char d1, unsigned char d2, unsigned char d3) {
    // Units are 8 bytes apart, so unit 2 of an area whose first unit is at 34 starts at 34 + 16 =
    // 50. Nothing is bounds-checked: the buffer must hold first + 8 * unit + 8 bytes.
    unsigned char* u = data + first + 8 * unit;
    // The filler 0xAA sits at bytes 1, 4 and 7, so a getter that copied four adjacent bytes would
    // carry one into its result and fail the comparisons below.
    const unsigned char bytes[8] = {id, 0xAA, d0, d1, 0xAA, d2, d3, 0xAA};
    std::memcpy(u, bytes, 8);
}

// A 512-byte user-data area with every unit empty.
Bytes EmptyUserData() { return Bytes(512, 0xFF); }

// Each getter has to pick its unit by position and then check the id, because an id alone is
// ambiguous: units 3 and 6 both carry 0x63, and unit 3 answers the VAUX timecode while unit 6
// answers GetRecTime.
TEST(AVCSEIData, UnitsAtTheIntraAndLongGopOffsets) {
    for (bool intra : {true, false}) {
        SCOPED_TRACE(intra ? "intra" : "long-GOP");
        // The whole grid shifts with the kind of frame: unit 6 starts at 34 + 48 = 82 for intra
        // and at 28 + 48 = 76 for long-GOP, so a wrong flag would make the getters read in the
        // middle of units.
        const unsigned long first = intra ? 34 : 28;
        Bytes data = EmptyUserData();
        PutUnit(data.data(), first, 0, 0x13, 0x01, 0x02, 0x03, 0x04);
        PutUnit(data.data(), first, 1, 0x14, 0x11, 0x12, 0x13, 0x14);
        PutUnit(data.data(), first, 2, 0x60, 0xFF, 0xFF, 0x21, 0xFF);
        PutUnit(data.data(), first, 3, 0x63, 0x21, 0x22, 0x23, 0x24);
        PutUnit(data.data(), first, 4, 0x64, 0x31, 0x32, 0x33, 0x34);
        PutUnit(data.data(), first, 5, 0x62, 0xFF, 0xC4, 0x03, 0x21);
        PutUnit(data.data(), first, 6, 0x63, 0xFF, 0x87, 0x86, 0xC5);
        CAVCSEIData sei;
        ASSERT_EQ(sei.SetSEIData(data.data(), intra), 0);
        unsigned char out[4];
        struct Read {
            // The timecode and user-bits getters share one signature, so member pointers can run
            // both through one loop. The data type then chooses between units 0 and 1 (SUBCODE)
            // and units 3 and 4 (VAUX).
            long (CAVCSEIData::*read)(unsigned char*, eSEIDataType) const;
            eSEIDataType kind;
            const char* bytes;
        } reads[] = {
            {&CAVCSEIData::GetTimecode, SEI_DATA_SUBCODE, "01020304"},
            {&CAVCSEIData::GetUsersBit, SEI_DATA_SUBCODE, "11121314"},
            {&CAVCSEIData::GetTimecode, SEI_DATA_VAUX, "21222324"},
            {&CAVCSEIData::GetUsersBit, SEI_DATA_VAUX, "31323334"},
        };
        for (const Read& r : reads) {
            ASSERT_EQ((sei.*r.read)(out, r.kind), 0);
            EXPECT_EQ(Hex(out, 4), r.bytes);
        }
        ASSERT_EQ(sei.GetSourcePack(out), 0);
        EXPECT_EQ(Hex(out, 4), "FFFF21FF");
        ASSERT_EQ(sei.GetRecDate(out), 0);
        EXPECT_EQ(Hex(out, 4), "FFC40321");
        ASSERT_EQ(sei.GetRecTime(out), 0);
        EXPECT_EQ(Hex(out, 4), "FF8786C5");
        std::vector<unsigned long> offsets;
        sei.GetTimecodeOffset(offsets);
        // Only unit 0 is reported, although unit 3 holds a timecode too. The value is a byte
        // offset from the start of the user data.
        EXPECT_EQ(offsets, std::vector<unsigned long>{first});

        const unsigned char tc[4] = {0x45, 0x23, 0x01, 0x80};
        // SetTimecode writes into the caller's buffer, so the object refers to `data` instead of a
        // copy, and `data` has to outlive it. The four bytes land at positions 2, 3, 5 and 6 of
        // unit 0.
        ASSERT_EQ(sei.SetTimecode(tc), 0);
        EXPECT_EQ(Hex(data.data() + first, 8), "13AA4523AA0180AA") << "only the data bytes change";

        // An empty unit 0 does not hide unit 3.
        data[first] = 0xFF;
        unsigned char untouched[4] = {0x5A, 0x5A, 0x5A, 0x5A};
        LogCapture log;
        // An id of 0xFF marks an empty unit. That is an ordinary case with its own return code: no
        // record is logged, and the output keeps the bytes it had before the call.
        EXPECT_EQ(sei.GetTimecode(untouched, SEI_DATA_SUBCODE), FRAME_ERR_EMPTY_PACK);
        EXPECT_EQ(Hex(untouched, 4), "5A5A5A5A");
        EXPECT_EQ(log.Count(), 0u);
        EXPECT_EQ(sei.GetTimecode(out, SEI_DATA_VAUX), 0);
    }
}

TEST(AVCSEIData, WrongIdsAndBadArguments) {
    Bytes data = EmptyUserData();
    // 0x50 is neither the empty mark 0xFF nor an id that the getters called here accept, so the
    // reads take the invalid-pack path and not the silent empty one.
    for (unsigned unit = 0; unit < 7; ++unit) PutUnit(data.data(), 34, unit, 0x50, 0, 0, 0, 0);
    // GetEncID reads unit 58, which spans bytes 34 + 464 = 498 to 505 and so still fits in the
    // 512-byte area.
    PutUnit(data.data(), 34, 58, 0x50, 0, 0, 0, 0);
    CAVCSEIData sei;
    sei.SetSEIData(data.data(), true);
    unsigned char out[4];
    ENCID_PACKTag enc{};
    // Each failure writes exactly one record with its message.
    struct Call {
        const char* message;
        std::function<long()> call;
    };
    const Call calls[] = {
        {"Invalid TimecodePack.", [&] { return sei.GetTimecode(out, SEI_DATA_SUBCODE); }},
        {"Invalid UsersbitPack.", [&] { return sei.GetUsersBit(out, SEI_DATA_VAUX); }},
        {"Invalid SourcePack.", [&] { return sei.GetSourcePack(out); }},
        {"Invalid RecDate.", [&] { return sei.GetRecDate(out); }},
        {"Invalid RecTime.", [&] { return sei.GetRecTime(out); }},
        {"Invalid EncIDPack.", [&] { return sei.GetEncID(enc); }},
        {"Invalid DataType.", [&] { return sei.GetTimecode(out, static_cast<eSEIDataType>(0)); }},
        {"Invalid argument.", [&] { return sei.GetRecDate(nullptr); }},
    };
    for (const Call& c : calls) {
        // A fresh capture for each call keeps the count of one tied to that single failure.
        LogCapture log;
        const long result = c.call();
        // The expected code follows from the wording: a message containing "argument" or
        // "DataType" stands for FRAME_ERR_INVALID_ARGUMENT, anything else for
        // FRAME_ERR_INVALID_PACK. A row added to the table has to fit this rule.
        EXPECT_EQ(result, std::string(c.message).find("argument") != std::string::npos ||
                                  std::string(c.message).find("DataType") != std::string::npos
                              ? FRAME_ERR_INVALID_ARGUMENT
                              : FRAME_ERR_INVALID_PACK)
            << c.message;
        EXPECT_TRUE(log.HasMessage(c.message)) << c.message;
        EXPECT_EQ(log.Count(), 1u) << c.message;
    }
    // Without user data, reading and writing are both refused as bad arguments. The failed
    // SetSEIData(nullptr) in between gives the object no data, so the SetTimecode after it fails
    // too and the count reaches three.
    CAVCSEIData unset;
    LogCapture log;
    EXPECT_EQ(unset.GetTimecode(out, SEI_DATA_SUBCODE), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(unset.SetSEIData(nullptr, true), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(unset.SetTimecode(out), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(log.CountMessage("Invalid argument."), 3u);
}

// GetFormat derives both values from unit 2. With d1 = 0xFF and d2 = 0x42, the top three bits give
// class 2 and the low five bits give 2, which leads to 0x010000B2 and 0xD100. Bit 3 of d2 also
// moves the codec: 0x01 yields 0xC900, but 0x08 yields 0xCA00.
TEST(AVCSEIData, FormatFromTheSourcePack) {
    struct Case {
        unsigned char d1, d2;
        long result;
        // In the long-GOP rows the bit rate sets the upper half of the codec and bit 3 of d2 the
        // lower half: rate 50 gives 0x2000C100 with d2 = 0x04 and 0x2000C200 with 0x09. Rate 24
        // has no codec, yet the standard is already stored when the call fails.
        unsigned long standard, codec;
    } cases[] = {
        // AVC-Intra: d1 = 0xFF, class in bits 5-7 of d2.
        {0xFF, 0x21, 0, 0x0100007C, 0xCD00},
        {0xFF, 0x01, 0, 0x0100007C, 0xC900},
        {0xFF, 0x42, 0, 0x010000B2, 0xD100},
        {0xFF, 0x03, 0, 0x0200005E, 0xC900},
        {0xFF, 0x24, 0, 0x02000099, 0xCD00},
        {0xFF, 0x08, 0, 0x0200007C, 0xCA00},
        {0xFF, 0x29, 0, 0x020000B2, 0xCE00},
        {0xFF, 0x49, 0, 0x020000B2, 0xD200},
        {0xFF, 0x61, FRAME_ERR_INVALID_PACK, 0x0100007C, 0},  // class 3: the standard is already set
        {0xFF, 0x05, FRAME_ERR_INVALID_PACK, 0, 0},
        // Long-GOP: d1 is the bit rate.
        {25, 0x08, 0, 0x0200007C, 0x1000C200},
        {6, 0x01, 0, 0x0100007C, 0x0400C100},
        {12, 0x02, 0, 0x010000B2, 0x0C00C100},
        {50, 0x04, 0, 0x02000099, 0x2000C100},
        {50, 0x09, 0, 0x020000B2, 0x2000C200},
        {24, 0x01, FRAME_ERR_INVALID_PACK, 0x0100007C, 0},
        {25, 0x07, FRAME_ERR_INVALID_PACK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(&c.d1, 1) + " " + Hex(&c.d2, 1));
        Bytes data = EmptyUserData();
        PutUnit(data.data(), 34, 2, 0x60, 0xFF, c.d1, c.d2, 0xFF);
        CAVCSEIData sei;
        // The intra flag is true for the long-GOP rows as well. It only places the units;
        // GetFormat tells the two families apart by d1.
        sei.SetSEIData(data.data(), true);
        // Both start at zero because the rows with the unknown systems 5 and 7 expect zero:
        // nothing is stored for them.
        unsigned long standard = 0, codec = 0;
        LogCapture log;
        EXPECT_EQ(sei.GetFormat(standard, codec), c.result);
        EXPECT_EQ(standard, c.standard);
        EXPECT_EQ(codec, c.codec);
        EXPECT_EQ(log.HasMessage("Invalid Format."), c.result != 0);
    }
}

// The 90-byte UMID sequence spread over units 7-24.
void PutUmidUnits(unsigned char* data, unsigned long first, unsigned char marker, const Bytes& umid) {
    const auto sequence = frame_test::UmidSequence(marker, umid, 0x70);
    for (unsigned n = 0; n < 18; ++n) {
        // The first byte of each group of five goes where the pack id sits, and the other four
        // take the data positions. Group 17 lands in unit 24, which ends 8 * 25 = 200 bytes after
        // the start of unit 0.
        const unsigned char* s = sequence.data() + 5 * n;
        PutUnit(data, first, 7 + n, s[0], s[1], s[2], s[3], s[4]);
    }
}

TEST(AVCSEIData, UmidGpsAndEncoderId) {
    Bytes umid(64);
    for (size_t i = 0; i < umid.size(); ++i) umid[i] = static_cast<unsigned char>(i * 3 + 1);
    Bytes data = EmptyUserData();
    PutUmidUnits(data.data(), 28, 0x40, umid);
    PutUnit(data.data(), 28, 58, 0xEF, 0x37, 0x52, 0x99, 0xA3);
    CAVCSEIData sei;
    sei.SetSEIData(data.data(), false);
    unsigned char out[64];
    ASSERT_EQ(sei.GetUMID(out), 0);
    EXPECT_EQ(Hex(out, 64), Hex(umid.data(), 64));
    ENCID_PACKTag enc{};
    ASSERT_EQ(sei.GetEncID(enc), 0);
    EXPECT_EQ(enc.ucField0, 0x07);
    // This field is a decimal number split over two bytes: the low digit of 0x37 gives the ones
    // and the high digit of 0x52 the tens, so 7 + 50 = 57.
    EXPECT_EQ(enc.ucField1, 0x07 + 10 * 5);
    EXPECT_EQ(enc.ucField2, 0x99);
    EXPECT_EQ(enc.ucField3, 0x0A);
    EXPECT_EQ(enc.ucField4, 1);
    EXPECT_EQ(enc.ucField5, 1);

    // No UMID markers: 0xFFF2FFFF without a log record; a basic marker is not enough here.
    for (unsigned char marker : {0x20, 0x41}) {
        // The units are rewritten under the same object. It reads the buffer anew on each call, so
        // no second SetSEIData is needed.
        PutUmidUnits(data.data(), 28, marker, umid);
        LogCapture log;
        EXPECT_EQ(sei.GetUMID(out), FRAME_ERR_INVALID_PACK);
        EXPECT_EQ(log.Count(), 0u);
    }
    EXPECT_EQ(sei.GetUMID(nullptr), FRAME_ERR_INVALID_ARGUMENT);

    // The GPS form: units 7, 8 and 9 carry altitude, longitude and latitude.
    std::memset(out, 0x33, sizeof out);
    // Units 7 to 9 still hold pieces of the UMID sequence, so the position lookup fails. The
    // leading label is written before that is known, so a caller has to go by the return value and
    // not by the buffer.
    EXPECT_EQ(sei.GetDummyUMID(out), FRAME_ERR_INVALID_PACK);
    EXPECT_EQ(Hex(out, 13), "060A2B340101010501010D4333");
    EXPECT_EQ(out[40], 0x33) << "no position, the rest untouched";
    PutUnit(data.data(), 28, 7, 0xE0, 0x45, 0x23, 0x31, 0xA9);
    PutUnit(data.data(), 28, 8, 0xE1, 0x00, 0x00, 0x55, 0xF3);
    PutUnit(data.data(), 28, 9, 0xE2, 0x00, 0x50, 0x42, 0x03);
    // Bytes 40 to 51 receive the data of units 7, 8 and 9 in that order, four bytes each without
    // the fillers. Byte 13 keeps the caller's 0x33, so the output is not cleared first.
    ASSERT_EQ(sei.GetDummyUMID(out), 0);
    EXPECT_EQ(Hex(out + 40, 12), "452331A9000055F300504203");
    EXPECT_EQ(out[13], 0x33);
}

// The sizes straddle the ends of two reads. Unit 0 ends at 34 + 8 = 42, so 41 refuses the timecode
// and 42 allows it. The UMID needs units 7 to 24, which end at 34 + 200 = 234. Size 10 stops
// before the first unit even begins.
TEST(AVCSEIData, SizedUserDataIsNotReadPast) {
    Bytes data = EmptyUserData();
    PutUnit(data.data(), 34, 0, 0x13, 1, 2, 3, 4);
    PutUmidUnits(data.data(), 34, 0x40, Bytes(64, 0x11));
    // Exact-size heap copies: the sanitizer catches any read behind them.
    for (unsigned long size : {10ul, 41ul, 42ul, 100ul, 233ul, 234ul}) {
        Bytes copy(data.begin(), data.begin() + static_cast<long>(size));
        CAVCSEIData sei;
        // Even 10 bytes are accepted here. The size is not held against a minimum; it limits each
        // later read.
        ASSERT_EQ(sei.SetSEIData(copy.data(), true, size), 0);
        unsigned char out[64];
        EXPECT_EQ(sei.GetTimecode(out, SEI_DATA_SUBCODE), size >= 42 ? 0 : FRAME_ERR_INVALID_ARGUMENT) << size;
        EXPECT_EQ(sei.GetUMID(out), size >= 234 ? 0 : FRAME_ERR_INVALID_ARGUMENT) << size;
        ENCID_PACKTag enc;
        // Unit 58 ends at 34 + 8 * 59 = 506, beyond all the sizes in the list.
        EXPECT_EQ(sei.GetEncID(enc), FRAME_ERR_INVALID_ARGUMENT) << size;
        EXPECT_EQ(sei.SetTimecode(out), size >= 42 ? 0 : FRAME_ERR_INVALID_ARGUMENT) << size;
    }
}

// ---- frame objects -----------------------------------------------------------------------------

// Key of the GPS set of the acquisition block.
const unsigned char kGpsKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                   0x0C, 0x02, 0x01, 0x01, 0x7F, 0x01, 0x00, 0x00};

// A GPS set at `position` of a block (altitude, longitude, latitude items after a 20-byte first item).
void PutGpsSet(unsigned char* block, unsigned long position) {
    // Only the key and the three position items are written; the length at bytes 16 to 19 and the
    // first item keep the buffer's fill. The items therefore start at 16 + 4 + 20 = 40.
    std::memcpy(block + position, kGpsKey, 16);
    const unsigned char items[24] = {0x01, 0xE2, 0x00, 0x04, 0x45, 0x23, 0x31, 0xA9, 0x02, 0xE2, 0x00, 0x04,
                                     0x00, 0x00, 0x55, 0xF3, 0x03, 0xE2, 0x00, 0x04, 0x00, 0x50, 0x42, 0x03};
    std::memcpy(block + position + 40, items, sizeof items);
}

TEST(AVCFrames, IntraFrameHandsTheRightBlockLength) {
    struct Case {
        unsigned char d2;  // system and class
        bool found;        // GPS set 5,000 bytes into the block: only in the 8,704-byte form
    } cases[] = {{0x21, true}, {0x28, false}, {0x61, true}};
    for (const Case& c : cases) {
        Bytes frame(20000, 0xFF);
        PutUnit(frame.data(), 34, 2, 0x60, 0xFF, 0xFF, c.d2, 0xFF);
        PutUnit(frame.data(), 34, 0, 0x13, 0x10, 0x20, 0x30, 0x00);
        // The block follows the 512 bytes of user data, so the set lies at byte 5,512. The frame
        // holds it in all three cases, and only the block length that is handed on decides whether
        // it is found. Class 3 (0x61) has no codec but still gets the long block.
        PutGpsSet(frame.data() + 512, 5000);
        CAVCIFrame avc;
        ASSERT_EQ(avc.SetFrameData(frame.data(), frame.size()), 0);
        unsigned char umid[64] = {};
        EXPECT_EQ(avc.GetGPSUMID(umid), c.found ? 0 : FRAME_ERR_INVALID_PACK) << int(c.d2);
        if (c.found) {
            EXPECT_EQ(Hex(umid + 40, 12), "452331A9000055F300504203");
        }
        unsigned char tc[4];
        ASSERT_EQ(avc.GetTimecode(tc, SEI_DATA_SUBCODE), 0);
        EXPECT_EQ(Hex(tc, 4), "10203000");
        std::vector<unsigned long> offsets;
        avc.GetTimecodeOffset(offsets);
        EXPECT_EQ(offsets, std::vector<unsigned long>{34});
    }
    // Too short a buffer for the block is refused.
    Bytes small(4000, 0xFF);
    CAVCIFrame avc;
    LogCapture log;
    EXPECT_EQ(avc.SetFrameData(small.data(), small.size()), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("Invalid data size."));
}

TEST(AVCFrames, LongGopFrameHandsTheRightBlockLength) {
    struct Case {
        unsigned char rate, d2;
        unsigned long gpsAt;
        bool found;
    } cases[] = {
        {50, 0x01, 5000, true},   // 0x2000C100: 8,704 bytes
        {50, 0x08, 5000, false},  // 0x2000C200: 4,608 bytes
        {50, 0x08, 4000, true},
        {6, 0x01, 400, true},     // 0x0400C100: 512 bytes
        {6, 0x01, 600, false},
        {7, 0x01, 40, false},     // unlisted bit rate: 0 bytes
    };
    for (const Case& c : cases) {
        Bytes frame(10000, 0xFF);
        // 92 is the SEI offset 64 plus the 28 of the first long-GOP unit. The 0xFF fill contains
        // no start code, which places the SEI block at the start of the frame.
        PutUnit(frame.data(), 92, 2, 0x60, 0xFF, c.rate, c.d2, 0xFF);
        PutUnit(frame.data(), 92, 3, 0x63, 0x01, 0x02, 0x03, 0x04);
        PutUnit(frame.data(), 92, 58, 0xEF, 0x01, 0x10, 0x02, 0x31);
        // A set takes 40 + 24 = 64 bytes up to the end of its latitude item. At 400 it ends at 464
        // and fits in a 512-byte block; at 600 it begins behind that block, although the frame
        // still holds it.
        PutGpsSet(frame.data() + 576, c.gpsAt);
        CAVCGFrame avc;
        // An unlisted bit rate does not fail here. The block is merely empty, so the timecode and
        // encoder id stay readable while the GPS lookup finds nothing.
        ASSERT_EQ(avc.SetFrameData(frame.data(), frame.size()), 0);
        unsigned char umid[64];
        EXPECT_EQ(avc.GetGPSUMID(umid), c.found ? 0 : FRAME_ERR_INVALID_PACK) << int(c.rate) << " " << c.gpsAt;
        unsigned char tc[4];
        ASSERT_EQ(avc.GetTimecode(tc, SEI_DATA_VAUX), 0);
        EXPECT_EQ(Hex(tc, 4), "01020304");
        ENCID_PACKTag enc{};
        ASSERT_EQ(avc.GetEncID(enc), 0);
        EXPECT_EQ(enc.ucField1, 1 + 10);
    }
    CAVCGFrame avc;
    LogCapture log;
    EXPECT_EQ(avc.SetFrameData(nullptr), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("Invalid argument."));
}

// The user data and the acquisition block of a long-GOP unit lie 64 and 576 bytes into its SEI
// block: at the unit's start, or behind the 2048-byte parameter-set block of a unit that leads with
// one (as the first unit of a stream, and the only one of a one-picture stream, does).
TEST(AVCFrames, LongGopUserDataFollowsTheParameterSetBlock) {
    // The low five bits of the byte behind the start code are the H.264 NAL unit type: 0x09 gives
    // 9 (access unit delimiter), 0x67 gives 7 (sequence parameter set) and 0x06 gives 6 (SEI).
    const Bytes delimiter = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};
    const Bytes sps = {0x00, 0x00, 0x00, 0x01, 0x67, 0x7A};
    const Bytes sei = {0x00, 0x00, 0x00, 0x01, 0x06, 0x00};
    struct Case {
        const char* what;
        std::vector<Bytes> lead;
        unsigned long userAt;
    } cases[] = {
        {"delimiter and sequence parameter set", {delimiter, sps}, 2112},
        {"sequence parameter set first", {sps}, 2112},
        {"delimiter and SEI", {delimiter, sei}, 64},
        {"SEI first", {sei}, 64},
        {"no start code", {}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes frame(12000, 0xFF);
        unsigned long at = 0;
        for (const Bytes& nal : c.lead) {
            // The units lie back to back from byte 0, so what follows the 6-byte delimiter starts
            // at 6. The delimiter does not settle the layout by itself; the unit behind it does.
            std::memcpy(frame.data() + at, nal.data(), nal.size());
            at += nal.size();
        }
        PutUnit(frame.data(), c.userAt + 28, 0, 0x13, 0x04, 0x03, 0x02, 0x01);
        PutUnit(frame.data(), c.userAt + 28, 1, 0x14, 0x11, 0x22, 0x33, 0x44);
        PutUnit(frame.data(), c.userAt + 28, 2, 0x60, 0xFF, 50, 0x01, 0xFF);
        // Rate 50 with d2 = 0x01 selects the 8,704-byte block. Behind a parameter-set block the
        // data then ends at 2112 + 512 + 8704 = 11,328, inside the 12,000 bytes of the frame.
        PutGpsSet(frame.data() + c.userAt + 512, 5000);
        for (const bool sized : {true, false}) {
            CAVCGFrame avc;
            // The form without a size has no end to check against, so its caller must guarantee a
            // long enough buffer. Both forms have to settle on the same offset.
            ASSERT_EQ(sized ? avc.SetFrameData(frame.data(), frame.size()) : avc.SetFrameData(frame.data()), 0);
            unsigned char tc[4], ub[4], umid[64];
            ASSERT_EQ(avc.GetTimecode(tc, SEI_DATA_SUBCODE), 0);
            EXPECT_EQ(Hex(tc, 4), "04030201");
            ASSERT_EQ(avc.GetUsersBit(ub, SEI_DATA_SUBCODE), 0);
            EXPECT_EQ(Hex(ub, 4), "11223344");
            EXPECT_EQ(avc.GetGPSUMID(umid), 0);
        }
    }
    // A unit that leads with parameter sets but stops before its user data.
    Bytes cut(1000, 0xFF);
    std::memcpy(cut.data(), delimiter.data(), delimiter.size());
    std::memcpy(cut.data() + delimiter.size(), sps.data(), sps.size());
    CAVCGFrame avc;
    LogCapture log;
    // The user data would begin at 2112, behind the 1,000 bytes given, so the size check has to
    // use the shifted offset.
    EXPECT_EQ(avc.SetFrameData(cut.data(), cut.size()), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("Invalid data size."));
}

// Sets the five bits starting at bit `offset` (most significant first).
void PutBits5(Bytes& frame, unsigned long offset, unsigned value) {
    for (unsigned b = 0; b < 5; ++b) {
        // The field may cross a byte boundary. For offset 71 and value 5 (00101), bit 71 is the
        // last of byte 8 and bits 72 to 75 are the top four of byte 9; bits 73 and 75 are set.
        const unsigned long bit = offset + b;
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
        if (value & (0x10 >> b)) {
            frame[bit / 8] |= mask;
        } else {
            // Zeros have to be written too, because the slice bytes are prefilled with 0x88.
            frame[bit / 8] &= static_cast<unsigned char>(~mask);
        }
    }
}

// An AVC-Intra 50 1080p29.97 frame with `slices` slices whose picture ids are given.
Bytes IntraFrameWithSlices(const std::vector<unsigned>& ids) {
    CAVCIFrame avc;
    const unsigned long size = avc.GetAVCIFrameDataSize(0x0200005E, 0xC900);
    const auto offsets = avc.GetPicIDOffsetFromSlice(0x0200005E, 0xC900);
    Bytes frame(size, 0x00);
    std::memset(frame.data(), 0xFF, 512);
    // With d1 = 0xFF, the d2 value 0x03 names the same format that the size and the offsets were
    // asked for. The two must agree, or the reader would look for the ids at other bits.
    PutUnit(frame.data(), 34, 2, 0x60, 0xFF, 0xFF, 0x03, 0xFF);
    for (size_t k = 0; k < ids.size(); ++k) {
        // Slices start at 10,000, 30,000 and so on up to 190,000 for the tenth. `offsets` has ten
        // entries, so `ids` must not be longer.
        const unsigned long at = 10000 + 20000 * k;
        const unsigned char start[5] = {0x00, 0x00, 0x00, 0x01, 0x65};
        std::memcpy(frame.data() + at, start, 5);
        std::memset(frame.data() + at + 5, 0x88, 6);
        PutBits5(frame, 8 * at + offsets[k], ids[k]);
    }
    return frame;
}

TEST(AVCFrames, PictureIdOfTenSlices) {
    struct Case {
        std::vector<unsigned> ids;
        unsigned long expected;
    } cases[] = {
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 5},
        {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 4},
        {{6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 6},
        {{5, 5, 5, 5, 4, 5, 5, 5, 5, 5}, 255},
        {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, 255},
        {{5, 5, 5, 5, 5, 5, 5, 5, 5}, 255},
    };
    // An id is reported only when ten slices agree on a value that is accepted, here 4, 5 or 6.
    // One deviating slice, an agreed 7 and a missing tenth slice each give 255.
    for (const Case& c : cases) {
        Bytes frame = IntraFrameWithSlices(c.ids);
        CAVCIFrame avc;
        ASSERT_EQ(avc.SetFrameData(frame.data(), frame.size()), 0);
        EXPECT_EQ(avc.GetPictureID(), c.expected);
        std::vector<unsigned long> offsets;
        EXPECT_EQ(avc.GetPictureIDOffset(offsets), c.ids.size() == 10 ? 0 : FRAME_ERR_INVALID_PACK);
        // The offsets found are delivered even when nine slices make the call fail.
        ASSERT_EQ(offsets.size(), c.ids.size());
        // Offsets count bits from the start of the frame: slice 1 begins at byte 30,000 and its id
        // 71 bits later, at 240,071.
        EXPECT_EQ(offsets[1], 8 * 30000ul + 71);
    }
    // Without a frame, or with only the user data.
    CAVCIFrame avc;
    std::vector<unsigned long> offsets;
    LogCapture log;
    EXPECT_EQ(avc.GetPictureIDOffset(offsets), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("m_pucFrameData is NULL"));
    EXPECT_EQ(avc.GetPictureID(), 255u);
    Bytes frame = IntraFrameWithSlices({5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    avc.SetSEIData(frame.data());
    // SetSEIData hands over the user data alone, so the slices in the same buffer are not scanned.
    EXPECT_EQ(avc.GetPictureID(), 255u);
    // A buffer cut short ends the scan at its end.
    Bytes cut(frame.begin(), frame.begin() + 150000);
    PutUnit(cut.data(), 34, 2, 0x60, 0xFF, 0xFF, 0x03, 0xFF);
    ASSERT_EQ(avc.SetFrameData(cut.data(), cut.size()), 0);
    EXPECT_EQ(avc.GetPictureIDOffset(offsets), FRAME_ERR_INVALID_PACK);
    // The seventh slice, at 130,000, is the last one inside the buffer. The eighth would start at
    // 150,000, exactly at its end.
    EXPECT_EQ(offsets.size(), 7u);
}

TEST(AVCFrames, FrameSizeTable) {
    CAVCIFrame avc;
    struct Case {
        unsigned long standard, codec, size;
    } cases[] = {
        {0x0100007C, 0xC900, 232448}, {0x010000B2, 0xC900, 280576}, {0x02000058, 0xC900, 232448},
        {0x020000B2, 0xC900, 280576}, {0x0200005E, 0xCA00, 116224}, {0x02000099, 0xCA00, 140288},
        {0x0100007C, 0xCA00, 0},      {0x0100007C, 0xCD00, 472064}, {0x010000B2, 0xCD00, 568320},
        {0x0200007C, 0xCE00, 236032}, {0x020000B2, 0xCE00, 284160}, {0x010000B2, 0xCE00, 0},
        {0x0100007C, 0xD100, 952320}, {0x02000099, 0xD100, 1143808}, {0x02000058, 0xD200, 476160},
        {0x020000B2, 0xD200, 571904}, {0x0200005F, 0xC900, 0},      {0x0200005E, 0xC800, 0},
    };
    // The codecs 0xCA00, 0xCE00 and 0xD200 give half the size of 0xC900, 0xCD00 and 0xD100, for
    // example 116,224 against 232,448. Zero means that the pair is not supported, as for
    // 0x0100007C with 0xCA00.
    for (const Case& c : cases) {
        EXPECT_EQ(avc.GetAVCIFrameDataSize(c.standard, c.codec), c.size) << std::hex << c.standard << " " << c.codec;
    }
    EXPECT_EQ(avc.GetPicIDOffsetFromSlice(0x0200005E, 0xC800), (std::array<unsigned long, 10>{}));
}

// ---- NAL conversion ----------------------------------------------------------------------------

TEST(NalConversion, SpecExampleBothWays) {
    Bytes buffer = {0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB, 0x00, 0x00, 0x00, 0x01, 0xCC};
    // Start code and size field are both 4 bytes long, so the conversion works in place and the
    // length stays the same. The first unit, AA BB, gets size 2; the second, CC, gets size 1,
    // which has the same bytes as a start code.
    ASSERT_EQ(StartcodeToSize(buffer.data(), buffer.size()), 1);
    EXPECT_EQ(Hex(buffer.data(), buffer.size()), "00000002AABB00000001CC");
    ASSERT_EQ(SizeToStartCode(buffer.data(), buffer.size()), 1);
    EXPECT_EQ(Hex(buffer.data(), buffer.size()), "00000001AABB00000001CC");
}

TEST(NalConversion, RefusesWhatItCannotConvert) {
    // Exact-size heap buffers: the sanitizer catches any access behind them.
    struct Case {
        const char* what;
        Bytes in;
        int (*convert)(unsigned char*, unsigned long);
        int result;
        const char* out;
    } cases[] = {
        {"too short", {0x00, 0x00, 0x00, 0x01}, StartcodeToSize, 0, "00000001"},
        {"no start code at the front", {0x12, 0x00, 0x00, 0x00, 0x01, 0x34}, StartcodeToSize, 0, "120000000134"},
        {"single unit", {0x00, 0x00, 0x00, 0x01, 0x09, 0x10}, StartcodeToSize, 1, "000000020910"},
        {"second size runs past the end", {0x00, 0x00, 0x00, 0x01, 0xAA, 0x00, 0x00, 0x00, 0x05, 0xBB},
         SizeToStartCode, 0, "00000001AA00000005BB"},
        {"size field cut off", {0x00, 0x00, 0x00, 0x01, 0xAA, 0x00, 0x00}, SizeToStartCode, 0, "00000001AA0000"},
        {"huge size", {0xFF, 0xFF, 0xFF, 0xFF, 0xAA}, SizeToStartCode, 0, "FFFFFFFFAA"},
        {"empty units", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, SizeToStartCode, 1, "0000000100000001"},
    };
    // SizeToStartCode has to check each size against the bytes left: in the second-size row 5 are
    // claimed and 1 remains. A size of 0xFFFFFFFF plus the 4-byte field would wrap to 3 in 32 bits
    // and must still be refused. Zero sizes are valid and simply leave adjacent start codes.
    for (Case& c : cases) {
        Bytes* heap = new Bytes(c.in);
        EXPECT_EQ(c.convert(heap->data(), heap->size()), c.result) << c.what;
        EXPECT_EQ(Hex(heap->data(), heap->size()), c.out) << c.what;
        delete heap;
    }
    EXPECT_EQ(StartcodeToSize(nullptr, 10), 0);
    EXPECT_EQ(SizeToStartCode(nullptr, 10), 0);
}

}  // namespace
