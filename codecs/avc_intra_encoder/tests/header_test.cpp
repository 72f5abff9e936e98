// Parameter sets and the frame header: every format's parameter sets read back by ffmpeg's
// trace_headers and compared with the MXF kit's table where the two name the same format; the header
// area byte for byte, both SEI units whole in trace_headers, and the kit's frame parser reading the
// caller's packs back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "enc_records.h"
#include "format_table.h"
#include "pirrow/avc_frame.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/support.h"

namespace {

using kelvar::FormatRow;

struct Encoder {
    explicit Encoder(int32_t type) : handle(AVCIntraOpenEncoderLib(type, 1)) {}
    ~Encoder() { AVCIntraCloseEncoderLib(handle); }
    AVCIntraEncoder* handle;
};

std::vector<uint8_t> ParameterSets(int32_t type) {
    Encoder e(type);
    std::vector<uint8_t> buffer(512, 0xEE);
    EXPECT_EQ(AVCIntraGetParameterSetLib(e.handle, buffer.data()), 0);
    return buffer;
}

std::vector<uint8_t> Header(int32_t type, uint64_t frameNumber, int32_t kind, const EncSeiData* sei) {
    Encoder e(type);
    std::vector<uint8_t> area(kelvar::HeaderAreaBytes(e.handle->info.height), 0xEE);
    if (sei) {
        output_aud_and_sei_specified(e.handle->frame, area.data(), kind, frameNumber, sei);
    } else {
        output_aud_and_sei(e.handle->frame, area.data(), kind, frameNumber);
    }
    return area;
}

// An I slice header with no slice data of interest, so the demuxer has a picture to hand out.
std::vector<uint8_t> DummySlice(const FormatRow& row) {
    std::vector<int> bits;
    auto u = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
    };
    auto ue = [&](uint32_t v) {
        int length = 0;
        while (((v + 1) >> length) > 1) ++length;
        u(0, length);
        u(v + 1, length + 1);
    };
    ue(0), ue(7), ue(0), u(0, 4);
    if (row.interlaced) u(0, 1);
    ue(0), u(0, 4), u(0, 1), u(0, 1), ue(0), ue(1);
    bits.push_back(1);
    while (bits.size() % 8) bits.push_back(0);
    std::vector<uint8_t> out = {0, 0, 0, 1, 0x65};
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | bits[i + k]);
        out.push_back(b);
    }
    for (int i = 0; i < 8; ++i) out.push_back(0x80);
    return out;
}

using vesk_test::TraceFields;
using Fields = TraceFields;

// One access unit: the parameter sets, a frame header and a slice.
std::vector<uint8_t> AccessUnit(const FormatRow& row, const EncSeiData* sei) {
    std::vector<uint8_t> unit = ParameterSets(row.typeCode);
    const std::vector<uint8_t> header = Header(row.typeCode, 0, 2, sei);
    unit.insert(unit.end(), header.begin(), header.end());
    const std::vector<uint8_t> slice = DummySlice(row);
    unit.insert(unit.end(), slice.begin(), slice.end());
    return unit;
}

long long First(const Fields& fields, const std::string& name) {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    ADD_FAILURE() << name << " not traced";
    return -1;
}

struct Expected {
    int profile, chromaFormat, heightMinus1, frameMbsOnly, cropBottom, aspectIdc, tick, scale, entropy, chromaOffset;
};

Expected ExpectedOf(const FormatRow& row) {
    const bool c50 = row.avcClass == 50, tall = row.height == 1088;
    Expected e{};
    e.profile = c50 ? 110 : 122;
    e.chromaFormat = c50 ? 1 : 2;
    e.heightMinus1 = row.interlaced ? 33 : (tall ? 67 : 44);
    e.frameMbsOnly = row.interlaced ? 0 : 1;
    e.cropBottom = !tall ? -1 : c50 ? (row.interlaced ? 2 : 4) : (row.interlaced ? 4 : 8);
    e.aspectIdc = c50 ? 255 : 1;
    static const int ticks[] = {1001, 1, 1001, 1, 1001, 1, 1001};
    static const int scales[] = {48000, 50, 60000, 100, 120000, 200, 240000};
    e.tick = ticks[static_cast<int>(row.rate)];
    e.scale = scales[static_cast<int>(row.rate)];
    e.entropy = c50 ? 1 : 0;
    e.chromaOffset = (c50 || !tall) ? 4 : 3;
    return e;
}

// Every user_data_payload_byte of each SEI unit, counted; and each unit's stop bit.
std::vector<int> SeiPayloadCounts(const Fields& fields) {
    std::vector<int> counts;
    bool inSei = false;
    for (const auto& [name, value] : fields) {
        if (name.rfind("#Supplemental", 0) == 0) {
            counts.push_back(0);
            inSei = true;
        } else if (name.rfind("#", 0) == 0 && name != "#User Data Unregistered") {
            inSei = false;
        } else if (inSei && name.rfind("user_data_payload_byte", 0) == 0) {
            ++counts.back();
        }
    }
    return counts;
}

TEST(KelvarParameterSets, EveryFormatReadsBackInTraceHeaders) {
    VESK_REQUIRE_TOOL("ffmpeg");
    int count = 0;
    const FormatRow* rows = kelvar::FormatRows(&count);
    // All formats in one stream, one access unit each: every unit activates its own parameter sets.
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> unit = AccessUnit(rows[i], nullptr);
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    const std::vector<Fields> packets = vesk_test::TraceHeaderPackets(stream);
    ASSERT_EQ(static_cast<int>(packets.size()), count);
    for (int i = 0; i < count; ++i) {
        const FormatRow& row = rows[i];
        SCOPED_TRACE(row.typeCode);
        const Fields& fields = packets[i];
        const Expected e = ExpectedOf(row);
        EXPECT_EQ(First(fields, "profile_idc"), e.profile);
        EXPECT_EQ(First(fields, "constraint_set3_flag"), 1);
        EXPECT_EQ(First(fields, "level_idc"), row.levelIdc);
        EXPECT_EQ(First(fields, "chroma_format_idc"), e.chromaFormat);
        EXPECT_EQ(First(fields, "bit_depth_luma_minus8"), 2);
        EXPECT_EQ(First(fields, "pic_width_in_mbs_minus1"), row.width / 16 - 1);
        EXPECT_EQ(First(fields, "pic_height_in_map_units_minus1"), e.heightMinus1);
        EXPECT_EQ(First(fields, "frame_mbs_only_flag"), e.frameMbsOnly);
        EXPECT_EQ(First(fields, "frame_cropping_flag"), e.cropBottom >= 0 ? 1 : 0);
        if (e.cropBottom >= 0) {
            EXPECT_EQ(First(fields, "frame_crop_bottom_offset"), e.cropBottom);
        }
        EXPECT_EQ(First(fields, "aspect_ratio_idc"), e.aspectIdc);
        if (e.aspectIdc == 255) {
            EXPECT_EQ(First(fields, "sar_width"), 3);
            EXPECT_EQ(First(fields, "sar_height"), 4);
        }
        EXPECT_EQ(First(fields, "video_full_range_flag"), 1);
        EXPECT_EQ(First(fields, "matrix_coefficients"), 1);
        EXPECT_EQ(First(fields, "num_units_in_tick"), e.tick);
        EXPECT_EQ(First(fields, "time_scale"), e.scale);
        EXPECT_EQ(First(fields, "entropy_coding_mode_flag"), e.entropy);
        EXPECT_EQ(First(fields, "chroma_qp_index_offset"), e.chromaOffset);
        EXPECT_EQ(First(fields, "second_chroma_qp_index_offset"), e.chromaOffset);
        EXPECT_EQ(First(fields, "transform_8x8_mode_flag"), 1);
        // Scaling lists 1, 2 and 6 present, each coded in full.
        int deltas = 0;
        for (const auto& [name, value] : fields) deltas += name.rfind("delta_scale", 0) == 0;
        EXPECT_EQ(deltas, 16 + 16 + 64);
        // Both SEI units whole: 481 bytes after the identifier, then 5764 or 2884.
        const std::vector<int> sei = SeiPayloadCounts(fields);
        ASSERT_EQ(sei.size(), 2u);
        EXPECT_EQ(sei[0], 481);
        EXPECT_EQ(sei[1], row.height == 1088 ? 5764 : 2884);
    }
}

TEST(KelvarParameterSets, BufferLayoutAndTheMxfKitsTable) {
    const std::vector<uint8_t> ps40 = ParameterSets(40);
    const uint8_t pps40[] = {0, 0, 0, 1, 0x68, 0xCE, 0x31, 0x12, 0x11};
    EXPECT_EQ(std::memcmp(ps40.data() + 256, pps40, sizeof pps40), 0);
    EXPECT_EQ(ps40[6 + 5], 122);
    EXPECT_EQ(ps40[6 + 7], 41);
    const uint8_t aud[] = {0, 0, 0, 1, 0x09, 0x10};
    EXPECT_EQ(std::memcmp(ps40.data(), aud, 6), 0);
    const uint8_t pps50[] = {0x68, 0xEE, 0x31, 0x12, 0x11}, pps100[] = {0x68, 0xCE, 0x33, 0x48, 0xD0};
    EXPECT_EQ(std::memcmp(ParameterSets(1).data() + 260, pps50, 5), 0);
    EXPECT_EQ(std::memcmp(ParameterSets(67).data() + 260, pps100, 5), 0);
    EXPECT_EQ(ParameterSets(67)[266], 0);

    // (type code, the kit's video standard, the kit's compression code)
    struct Pair {
        int32_t type;
        unsigned standard, compression;
    };
    const unsigned k60I = 0x0100007C, k50I = 0x010000B2, k24P = 0x02000058, k30P = 0x0200005E, k60P = 0x0200007C,
                   k25P = 0x02000099, k50P = 0x020000B2;
    const Pair pairs[] = {{1, k60I, 0xC900},   {2, k50I, 0xC900},   {3, k30P, 0xC900},   {4, k25P, 0xC900},
                          {259, k24P, 0xC900}, {266, k50P, 0xC900}, {267, k60P, 0xC900}, {8, k60P, 0xCA00},
                          {9, k50P, 0xCA00},   {256, k24P, 0xCA00}, {257, k25P, 0xCA00}, {258, k30P, 0xCA00},
                          {33, k60I, 0xCD00},  {34, k50I, 0xCD00},  {35, k30P, 0xCD00},  {36, k25P, 0xCD00},
                          {263, k24P, 0xCD00}, {270, k50P, 0xCD00}, {271, k60P, 0xCD00}, {40, k60P, 0xCE00},
                          {41, k50P, 0xCE00},  {260, k24P, 0xCE00}, {261, k25P, 0xCE00}, {262, k30P, 0xCE00},
                          {65, k60I, 0xD100},  {66, k50I, 0xD100},  {67, k30P, 0xD100},  {68, k25P, 0xD100},
                          {277, k24P, 0xD100}, {278, k50P, 0xD100}, {279, k60P, 0xD100}, {72, k60P, 0xD200},
                          {73, k50P, 0xD200},  {272, k24P, 0xD200}, {273, k25P, 0xD200}, {274, k30P, 0xD200}};
    for (const Pair& p : pairs) {
        uint8_t kit[512];
        ASSERT_TRUE(GetAVCIHeader(p.standard, p.compression, kit)) << p.type;
        const std::vector<uint8_t> ours = ParameterSets(p.type);
        EXPECT_EQ(std::memcmp(kit, ours.data(), 512), 0) << "type code " << p.type;
    }
}

TEST(KelvarHeader, DefaultHeaderBytes) {
    const std::vector<uint8_t> h0 = Header(1, 0, 2, nullptr), h4 = Header(1, 4, 2, nullptr);
    const uint8_t filler[] = {0, 0, 0, 1, 0x0C, 0x80}, aud[] = {0, 0, 0, 1, 0x09, 0x10};
    EXPECT_EQ(std::memcmp(h0.data(), filler, 6), 0);
    EXPECT_EQ(std::memcmp(h4.data(), aud, 6), 0);
    EXPECT_EQ(h4[503], 101);
    EXPECT_EQ(h4[504], 44);
    EXPECT_EQ(Header(1, 3, 0, nullptr)[503], 5);
    EXPECT_EQ(Header(1, 5, 4, nullptr)[503], 21);
    EXPECT_EQ(Header(1, 5, 4, nullptr)[504], 76);
    const uint8_t source[] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0x10, 0xFF};
    EXPECT_EQ(std::memcmp(h4.data() + 50, source, 8), 0);
    EXPECT_EQ(Header(35, 1, 2, nullptr)[56], 0xFF);
    const uint8_t tc[] = {0x13, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(h4.data() + 34, tc, 8), 0);
    for (int i = 90; i < 498; ++i) ASSERT_EQ(h4[i], 0xFF) << i;
    EXPECT_EQ(h4[511], 0x80);
    EXPECT_EQ(h4[540], 0xAA);
    EXPECT_EQ(std::memcmp(h4.data() + 557, "VANC", 4), 0);
    EXPECT_EQ(h4[6321], 0x80);
    EXPECT_EQ(h4[6320], 0xFF);
    EXPECT_EQ(h4[6322], 0);
    const std::vector<uint8_t> h720 = Header(40, 1, 2, nullptr);
    EXPECT_EQ(h720[529], 0x5F);
    EXPECT_EQ(h720[3430], 0x80);
    for (int i = 3431; i < 5120; ++i) ASSERT_EQ(h720[i], 0) << i;
    uint8_t pack[512];
    std::memcpy(pack, h4.data(), 512);
    update_enc_id_pack(pack);
    EXPECT_EQ(pack[504], 46);
}

// A 64-byte UMID in the 18 packs: five-byte groups with 44 44 40 at 6-8 and the UMID in the data
// bytes from 9 on.
void PutUmid(EncSeiData& sei, const uint8_t* umid) {
    uint8_t sequence[90];
    int taken = 0;
    for (int pos = 0; pos < 90; ++pos) {
        if (pos % 5 == 0) {
            sequence[pos] = static_cast<uint8_t>(0x70 + pos / 5);
        } else if (pos >= 6 && pos <= 8) {
            sequence[pos] = pos == 8 ? 0x40 : 0x44;
        } else if (pos >= 9 && taken < 64) {
            sequence[pos] = umid[taken++];
        } else {
            sequence[pos] = 0;
        }
    }
    for (int n = 0; n < 18; ++n) {
        const uint8_t* s = sequence + 5 * n;
        const uint8_t packed[8] = {s[0], 0xFF, s[1], s[2], 0xFF, s[3], s[4], 0xFF};
        std::memcpy(sei.packs + 35 + 8 * n, packed, 8);
    }
}

TEST(KelvarHeader, CallersPacksReadBackThroughTheKitsFrameParser) {
    EncSeiData sei{};
    std::memset(sei.packs, 0xFF, sizeof sei.packs);
    const uint8_t tc[5] = {0x13, 0x12, 0x34, 0x56, 0x07}, ub[5] = {0x14, 1, 2, 3, 4};
    const uint8_t date[5] = {0x62, 0x11, 0x12, 0x13, 0x14}, time[5] = {0x63, 0x21, 0x22, 0x23, 0x24};
    std::memcpy(sei.packs, tc, 5);
    std::memcpy(sei.packs + 5, ub, 5);
    std::memcpy(sei.packs + 25, date, 5);
    std::memcpy(sei.packs + 30, time, 5);
    uint8_t umid[64];
    for (int i = 0; i < 64; ++i) umid[i] = static_cast<uint8_t>(3 * i + 1);
    PutUmid(sei, umid);
    std::vector<uint8_t> frame = Header(33, 7, 2, &sei);

    CAVCIFrame parser;
    ASSERT_EQ(parser.SetFrameData(frame.data(), frame.size()), FRAME_OK);
    unsigned char out[64];
    ASSERT_EQ(parser.GetTimecode(out, SEI_DATA_SUBCODE), FRAME_OK);
    EXPECT_EQ(std::memcmp(out, tc + 1, 4), 0);
    ASSERT_EQ(parser.GetUsersBit(out, SEI_DATA_SUBCODE), FRAME_OK);
    EXPECT_EQ(std::memcmp(out, ub + 1, 4), 0);
    ASSERT_EQ(parser.GetRecDate(out), FRAME_OK);
    EXPECT_EQ(std::memcmp(out, date + 1, 4), 0);
    ASSERT_EQ(parser.GetRecTime(out), FRAME_OK);
    EXPECT_EQ(std::memcmp(out, time + 1, 4), 0);
    ASSERT_EQ(parser.GetUMID(out), FRAME_OK);
    EXPECT_EQ(std::memcmp(out, umid, 64), 0);
    unsigned long standard = 0, codec = 0;
    ASSERT_EQ(parser.GetFormat(standard, codec), FRAME_OK);
    EXPECT_EQ(codec, 0xCD00u);
    CAVCSEIData packs;
    ASSERT_EQ(packs.SetSEIData(frame.data(), true, 512), FRAME_OK);
    ENCID_PACKTag id{};
    ASSERT_EQ(packs.GetEncID(id), FRAME_OK);
    EXPECT_EQ(id.ucField2, 69);  // frame 7: variant 1 of type code 33
    EXPECT_EQ(id.ucField3, 2);   // input kind
}

TEST(KelvarHeader, VancDataIsEscapedAndTheUnitStaysWhole) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const uint8_t data[] = {0x00, 0x00, 0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x03};
    EncSeiData sei{};
    std::memset(sei.packs, 0xFF, sizeof sei.packs);
    sei.vanc_data = data;
    sei.vanc_length = 3;
    std::vector<uint8_t> h = Header(2, 0, 2, &sei);
    const uint8_t expected[] = {0x00, 0x00, 0x03, 0x01, 0x80, 0xFF};
    EXPECT_EQ(std::memcmp(h.data() + 561, expected, sizeof expected), 0);
    // One inserted 03: the stop bit one byte later.
    EXPECT_EQ(h[6321], 0xFF);
    EXPECT_EQ(h[6322], 0x80);
    EXPECT_EQ(h[6323], 0);

    sei.vanc_length = sizeof data;
    std::vector<uint8_t> stream;
    const int32_t types[] = {2, 41};
    for (int32_t type : types) {
        const FormatRow& row = *kelvar::FindFormatRow(type);
        h = Header(type, 1, 2, &sei);
        const int at = row.height == 1088 ? 561 : 550;
        const uint8_t escaped[] = {0, 0, 3, 1, 0x42, 0, 0, 3, 0, 0, 3, 3, 0x80};
        EXPECT_EQ(std::memcmp(h.data() + at, escaped, sizeof escaped), 0);
        const std::vector<uint8_t> unit = AccessUnit(row, &sei);
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    const std::vector<Fields> packets = vesk_test::TraceHeaderPackets(stream);
    ASSERT_EQ(packets.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const FormatRow& row = *kelvar::FindFormatRow(types[i]);
        const std::vector<int> counts = SeiPayloadCounts(packets[i]);
        ASSERT_EQ(counts.size(), 2u);
        EXPECT_EQ(counts[1], row.height == 1088 ? 5764 : 2884) << types[i];
        int stops = 0;
        for (const auto& [name, value] : packets[i]) stops += name == "rbsp_stop_one_bit";
        EXPECT_GE(stops, 5) << types[i];  // delimiter, both parameter sets and both SEI units
    }
    EXPECT_EQ(kelvar::EscapedLength(data, sizeof data), 12);
}

}  // namespace
