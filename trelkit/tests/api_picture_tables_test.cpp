// The picture lookups: container bit rates, raw element sizes and codings, stored sizes,
// subsampling, siting, proxy information, MPEG and AVC codings, and the AVC profile, level and
// AVC-Intra bit-rate recognition, with their failures and 32-bit edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klv_test_support.h"
#include "picture_test_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/picture_tables.h"

namespace {

using namespace trelkit;
using klv_test::Failure;
using namespace picture_test;
using klv_test::Text;

// The order matters: the codes array in the next test is read with the same index, so entry i here
// must be the label for entry i there. A label added or moved on one side only makes the loop
// compare unrelated pairs.
const KLVKey kRawCodings[] = {PC_ORVANE_RAW_03_01_01, PC_ORVANE_RAW_03_01_02, PC_ORVANE_RAW_03_02_01,
                              PC_ORVANE_RAW_03_02_02, PC_ORVANE_RAW_03_03_01, PC_ORVANE_RAW_03_03_02,
                              PC_ORVANE_RAW_03_04_01, PC_ORVANE_RAW_03_04_02, PC_ORVANE_RAW_04_02_01,
                              PC_ORVANE_RAW_04_03_01};

// Ties four lookups together through one profile-and-level code: element size, code to label,
// label to code, and stored size. They do not accept the same codes, so each group of failures
// marks where one lookup stops while another still answers.
TEST(TrelkitPictureTables, RawElementSizesAndCodings) {
    struct Case {
        uint16_t code;
        // Width only matters to some codes. Page is the multiple that the size plus 24 bytes must
        // land on.
        uint32_t width, size, page;
    };
    // Code 0 gives the same size as 0x321, and neither looks at the width: 1234 and 0 both pass.
    // The 0x421 and 0x431 sizes do depend on it, so each appears with 2048 and with 4096.
    const Case cases[] = {{0, 1234, 10190824, 8192},     {0x321, 0, 10190824, 8192},  {0x311, 4096, 20381672, 8192},
                          {0x322, 4096, 5091304, 4096},  {0x331, 3840, 6012904, 8192}, {0x421, 4096, 4915176, 8192},
                          {0x421, 2048, 1228776, 8192},  {0x431, 2048, 737256, 8192},  {0x431, 4096, 2949096, 8192}};
    for (const Case& c : cases) {
        // The trace prints the code in decimal, so a failure for 0x321 is reported under 801.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(rawPictureElementSize(c.code, c.width), c.size);
        // For 0x321, 10190824 + 24 = 10190848, which is 1244 pages of 8192. A changed size has to
        // keep this sum on a page boundary as well as match the table.
        EXPECT_EQ((c.size + 24) % c.page, 0u);
    }
    // 5091304 + 24 = 5091328 is 1243 pages of 4096; the odd count is why it cannot also be a
    // multiple of 8192.
    EXPECT_NE((5091304 + 24) % 8192, 0u);  // 0x322 is the one on 4096
    EXPECT_EQ(Failure([] { rawPictureElementSize(0x421, 3840); }), Assertion("supported display width"));
    EXPECT_EQ(Failure([] { rawPictureElementSize(0x431, 0); }), Assertion("supported display width"));
    // The first four codes do have a label, as the array below shows, but no element size. Knowing
    // the coding of a code therefore does not mean its size can be asked for.
    for (uint16_t code : {0x312, 0x332, 0x341, 0x342, 0x999})
        EXPECT_EQ(Failure([&] { rawPictureElementSize(code, 4096); }), Assertion("supported Orvane Raw profile and level"));

    // Codes from the label bytes 13-15; both ways; byte 7 free.
    const uint16_t codes[] = {0x311, 0x312, 0x321, 0x322, 0x331, 0x332, 0x341, 0x342, 0x421, 0x431};
    // Runs each pair in both directions. The last check overwrites byte 7 of the label with 0x7F
    // and still expects the same code, so the label lookup must not depend on that byte.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(rawProfileAndLevel(kRawCodings[i]), codes[i]);
        EXPECT_TRUE(rawPictureEssenceCoding(codes[i]).identical(kRawCodings[i]));
        EXPECT_EQ(rawPictureEssenceCoding(rawProfileAndLevel(kRawCodings[i])), kRawCodings[i]);
        EXPECT_EQ(rawProfileAndLevel(WithByte(kRawCodings[i], 7, 0x7F)), codes[i]);
    }
    // Code 0 falls back to the 0x321 label, in step with the element size above. The stored-size
    // lookups have no such fallback and reject 0.
    EXPECT_TRUE(rawPictureEssenceCoding(0).identical(PC_ORVANE_RAW_03_02_01));
    EXPECT_EQ(Failure([] { rawPictureEssenceCoding(0x313); }), Assertion("recognized profileAndLevel"));
    EXPECT_EQ(Failure([] { rawProfileAndLevel(PC_AVC_HIGH); }), Assertion("recognized profileAndLevel"));

    struct Stored {
        uint16_t code;
        uint32_t width, storedWidth, height, storedHeight;
    };
    // The padding follows the code and is not one fixed amount: 0x421 adds 16 each way (2048 to
    // 2064, 1080 to 1096), 0x431 adds 32 (4096 to 4128). The two 0x3xx rows both store 4160 x
    // 2204, although their display widths are 3840 and 4096.
    for (const Stored& s : {Stored{0x421, 2048, 2064, 1080, 1096}, Stored{0x431, 4096, 4128, 2160, 2192},
                            Stored{0x321, 3840, 4160, 2160, 2204}, Stored{0x311, 4096, 4160, 2160, 2204}}) {
        EXPECT_EQ(rawStoredWidth(s.width, s.code), s.storedWidth);
        EXPECT_EQ(rawStoredHeight(s.height, s.code), s.storedHeight);
    }
    // A known code with a wrong dimension and an unknown code fail with different messages. 0x421
    // is known, so 3840 is blamed on the width; 0x521 is blamed on the code even though 4096 is a
    // width other codes accept.
    EXPECT_EQ(Failure([] { rawStoredWidth(3840, 0x421); }), Assertion("recognized displayWidth"));
    EXPECT_EQ(Failure([] { rawStoredHeight(1080, 0x321); }), Assertion("recognized displayHeight"));
    EXPECT_EQ(Failure([] { rawStoredWidth(4096, 0x521); }), Assertion("recognized profileAndLevel"));
    EXPECT_EQ(Failure([] { rawStoredHeight(2160, 0); }), Assertion("recognized profileAndLevel"));
}

// Each case starts from one valid label and replaces one or two bytes, so a wrong result points at
// the byte that was changed.
TEST(TrelkitPictureTables, ContainerBitRates) {
    struct Case {
        KLVKey label;
        uint32_t rate;  // 0: fails
        // This pointer, not the rate, decides which branch the loops take: null means the rate is
        // compared, otherwise the call must fail with this text.
        const char* failure;
    };
    const KLVKey d10 = EC_D10_625X50I_50M_DEFINED_TEMPLATE, dv = EC_DV_IEC_525X60I_FRAME;
    // Byte 14 selects the rate in pairs: 1 and 2 give 50 Mb/s, 3 and 4 give 40, 5 and 6 give 30,
    // while 0 and 7 fall just outside. Byte 15 may be 2 or 0x7F but not 3, and byte 7 may differ
    // from the template but may not be 0.
    const Case d10Cases[] = {
        {WithByte(WithByte(d10, 14, 1), 15, 2), 50000000, nullptr},
        {WithByte(d10, 14, 2), 50000000, nullptr},
        {WithByte(d10, 14, 3), 40000000, nullptr},
        {WithByte(d10, 14, 4), 40000000, nullptr},
        {WithByte(d10, 14, 5), 30000000, nullptr},
        {WithByte(WithByte(d10, 14, 6), 15, 0x7F), 30000000, nullptr},  // picture only
        {WithByte(d10, 7, 0x05), 50000000, nullptr},
        {WithByte(d10, 7, 0), 0, "valid D-10 essence container"},
        {WithByte(d10, 14, 0), 0, "valid D-10 essence container"},
        {WithByte(d10, 14, 7), 0, "valid D-10 essence container"},
        {WithByte(d10, 15, 3), 0, "valid D-10 essence container"},
        {WithByte(d10, 13, 2), 0, "valid D-10 essence container"},  // the DV mapping
        {WithByte(d10, 0, 0x07), 0, "valid D-10 essence container"},
    };
    for (const Case& c : d10Cases) {
        SCOPED_TRACE(Text(c.label));
        // The rate is compared only in the else branch, because a failing call returns nothing to
        // compare.
        if (c.failure) EXPECT_EQ(Failure([&] { d10BitRate(c.label); }), Assertion(c.failure));
        else EXPECT_EQ(d10BitRate(c.label), c.rate);
    }
    std::vector<Case> dvCases;
    // Variants that share a rate are added by one loop: 25 Mb/s here, then 50 for 0x50 and 0x51,
    // and 100 for 0x60 to 0x63.
    for (int variant : {1, 2, 3, 4, 0x40, 0x41}) dvCases.push_back({WithByte(dv, 14, variant), 25000000, nullptr});
    for (int variant : {0x50, 0x51}) dvCases.push_back({WithByte(dv, 14, variant), 50000000, nullptr});
    for (int variant : {0x60, 0x61, 0x62, 0x63}) dvCases.push_back({WithByte(WithByte(dv, 14, variant), 15, 2), 100000000, nullptr});
    // These two variants are accepted as DV containers but have no rate of their own, so they fail
    // with a different message from the invalid labels that follow.
    for (int variant : {0x3F, 0x7F}) dvCases.push_back({WithByte(dv, 14, variant), 0, "defined DV bit rate"});
    for (int variant : {0, 5, 0x42, 0x64, 0x80})
        dvCases.push_back({WithByte(dv, 14, variant), 0, "valid DV essence container"});
    // Variant 0x7F alone reaches the missing-rate failure, but with byte 15 also 0x7F the label is
    // rejected as a container. The container check must therefore come before the rate lookup.
    dvCases.push_back({WithByte(WithByte(dv, 14, 0x7F), 15, 0x7F), 0, "valid DV essence container"});
    dvCases.push_back({WithByte(dv, 15, 0), 0, "valid DV essence container"});
    dvCases.push_back({WithByte(dv, 7, 0), 0, "valid DV essence container"});
    dvCases.push_back({EC_D10_625X50I_50M_DEFINED_TEMPLATE, 0, "valid DV essence container"});
    for (const Case& c : dvCases) {
        SCOPED_TRACE(Text(c.label));
        if (c.failure) EXPECT_EQ(Failure([&] { dvBitRate(c.label); }), Assertion(c.failure));
        else EXPECT_EQ(dvBitRate(c.label), c.rate);
    }
}

// Covers several MPEG lookups keyed by the same profile-and-level value. Their sets of known
// values differ: 0x48 has a coding but no subsampling and no HD width.
TEST(TrelkitPictureTables, MPEGGeometryCodingsAndSiting) {
    struct Sub {
        bool studio;
        uint16_t profileAndLevel;
        bool rgb, avc;
        SubsamplingPair expected;
    };
    // With avc set, the profile sits in the high byte and the level in the low byte: 122 * 256 +
    // 41 is profile 122, level 41, and gives {2, 1}. A low byte of 0 is accepted too, so only the
    // profile decides. With studio and rgb both set, even the value 0 gives {1, 1}.
    const Sub subs[] = {{false, 0x44, false, false, {2, 2}},       {false, 0x46, false, false, {2, 2}},
                        {false, 0x82, false, false, {2, 1}},       {false, 0x85, false, false, {2, 1}},
                        {true, 0xE1, false, false, {2, 1}},        {true, 0, true, false, {1, 1}},
                        {false, 44 * 256 + 10, false, true, {1, 1}}, {false, 244 * 256, false, true, {1, 1}},
                        {false, 66 * 256, false, true, {2, 2}},    {false, 77 * 256, false, true, {2, 2}},
                        {false, 88 * 256, false, true, {2, 2}},    {false, 100 * 256 + 41, false, true, {2, 2}},
                        {false, 110 * 256, false, true, {2, 2}},   {false, 122 * 256 + 41, false, true, {2, 1}}};
    for (const Sub& s : subs) EXPECT_EQ(mpegSubsampling(s.studio, s.profileAndLevel, s.rgb, s.avc), s.expected);
    // The last pair is the MPEG-2 value 0x44 read as AVC: its high byte is 0, which is no known
    // profile. The avc flag therefore changes how the number is read as well as which table is
    // used.
    for (auto bad : {std::make_pair(0x48, false), std::make_pair(0x00, false), std::make_pair(118 * 256, true),
                     std::make_pair(0x44, true)})
        EXPECT_EQ(Failure([&] { mpegSubsampling(false, bad.first, false, bad.second); }),
                  Assertion("recognized profileAndLevel"));

    // The stored heights are whole rows of 16 lines: 1080 becomes 68 * 16 = 1088 and 1556 becomes
    // 98 * 16 = 1568, while 720 and 2160 already fit. It is still a fixed list and not a rounding
    // formula, since 576 is 36 * 16 and is refused below.
    for (auto [display, stored] : {std::pair{540u, 544u}, {720u, 720u}, {1080u, 1088u}, {1556u, 1568u}, {2160u, 2160u}})
        EXPECT_EQ(mpegStoredHeight(display), stored);
    EXPECT_EQ(Failure([] { mpegStoredHeight(576); }), Assertion("recognized displayHeight"));

    struct Coding {
        bool studio;
        uint16_t profileAndLevel;
        bool half;
        const char* label;
    };
    // For 0x44, setting half replaces bytes 8 to 10 and turns the last byte from 00 into 01. For
    // 0x46 byte 7 changes as well, so a half label cannot be made by patching the full one. The
    // studio row with half set still gets a label from the 04.01.02 group.
    const Coding codings[] = {
        {false, 0x44, false, "06.0E.2B.34.04.01.01.03.04.01.02.02.01.03.03.00"},
        {false, 0x46, false, "06.0E.2B.34.04.01.01.08.04.01.02.02.01.05.03.00"},
        {false, 0x48, false, "06.0E.2B.34.04.01.01.03.04.01.02.02.01.01.11.00"},
        {false, 0x82, false, "06.0E.2B.34.04.01.01.03.04.01.02.02.01.04.03.00"},
        {false, 0x85, false, "06.0E.2B.34.04.01.01.03.04.01.02.02.01.02.03.00"},
        {false, 0x44, true, "06.0E.2B.34.04.01.01.03.0E.06.41.02.01.03.03.01"},
        {false, 0x46, true, "06.0E.2B.34.04.01.01.03.0E.06.41.02.01.05.03.01"},
        {false, 0x82, true, "06.0E.2B.34.04.01.01.03.0E.06.41.02.01.04.03.01"},
        {true, 0xE1, false, "06.0E.2B.34.04.01.01.03.04.01.02.02.01.20.10.01"},
        {true, 0xE4, true, "06.0E.2B.34.04.01.01.03.04.01.02.02.01.20.10.04"},
        {true, 0xEB, false, "06.0E.2B.34.04.01.01.0B.04.01.02.02.01.20.10.05"},
        {true, 0xEC, false, "06.0E.2B.34.04.01.01.0B.04.01.02.02.01.20.10.06"},
    };
    for (const Coding& c : codings) {
        const KLVKey label = mpegPictureEssenceCoding(c.studio, c.profileAndLevel, c.half);
        EXPECT_EQ(Text(label), c.label);
        // The studio flag must be recoverable from the label alone.
        EXPECT_EQ(isMPEG4StudioProfileCoding(label), c.studio);
    }
    // 0x48 and 0x85 have a coding only without half. The last entry shows that studio and
    // non-studio values are separate sets: 0x82 is known only when studio is false.
    for (auto bad : {std::tuple{false, 0x48, true}, std::tuple{false, 0x85, true}, std::tuple{false, 0x47, false},
                     std::tuple{true, 0xE5, false}, std::tuple{true, 0x82, false}})
        EXPECT_EQ(Failure([&] { mpegPictureEssenceCoding(std::get<0>(bad), std::get<1>(bad), std::get<2>(bad)); }),
                  Assertion("recognized profileAndLevel"));

    // Only {2, 2} is shown to depend on the second argument: 0x0103 gives 6, the two lower values
    // give 0xFF. {0, 0} also gives 0xFF without failing, whereas a nonzero pair outside the known
    // ones fails.
    EXPECT_EQ(colourSiting({2, 2}, 0x0102), 0xFF);
    EXPECT_EQ(colourSiting({2, 2}, 0x0101), 0xFF);
    EXPECT_EQ(colourSiting({2, 2}, 0x0103), 6);
    EXPECT_EQ(colourSiting({2, 1}, 0x0102), 0);
    EXPECT_EQ(colourSiting({1, 1}, 0x0103), 0);
    EXPECT_EQ(colourSiting({0, 0}, 0x0103), 0xFF);
    for (SubsamplingPair bad : {SubsamplingPair{4, 1}, SubsamplingPair{3, 1}, SubsamplingPair{1, 2}})
        EXPECT_EQ(Failure([&] { colourSiting(bad, 0x0103); }), Assertion("recognized MPEG subsampling"));

    EXPECT_EQ(mpegHDWidth(0x44), 1440u);
    EXPECT_EQ(mpegHDWidth(0x46), 1440u);
    EXPECT_EQ(mpegHDWidth(0x82), 1920u);
    // 0x144 has the low byte of a known value, so the whole 16-bit number has to be compared.
    for (uint16_t bad : {0x48, 0x85, 0x144})
        EXPECT_EQ(Failure([&] { mpegHDWidth(bad); }), Assertion("recognized profileAndLevel"));
}

// Rates and aspect ratios are matched by value and not by their terms: 60000/2002 must act as
// 30000/1001, and below 50/2 with 32/18 must act as 25 with 16:9.
TEST(TrelkitPictureTables, ProxyPicture) {
    EXPECT_EQ(proxyStoredHeight(RATE_23_98), 240u);
    EXPECT_EQ(proxyStoredHeight(RATE_29_97), 240u);
    EXPECT_EQ(proxyStoredHeight(MXFRational{60000, 2002}), 240u);
    EXPECT_EQ(proxyStoredHeight(RATE_25), 288u);
    // 30 is close to 29.97 but is refused, so the match is exact. The zero denominators need care,
    // because 0/0 would equal every rate if fractions were compared by cross-multiplying.
    for (MXFRational bad : {RATE_50, RATE_30, MXFRational{25, 0}, MXFRational{0, 0}})
        EXPECT_EQ(Failure([&] { proxyStoredHeight(bad); }), Assertion("valid editRate"));

    struct Case {
        MXFRational rate, aspect;
        std::vector<unsigned char> middle;  // bytes 8-15
    };
    // For one rate, the two aspect ratios differ only in the second of these bytes. 23.98 has a
    // 16:9 row only; its 4:3 combination is among the failures below.
    const Case cases[] = {
        {RATE_23_98, ASPECT_16_9, {0x05, 0x14, 0x57, 0x70, 0x28, 0x58, 0x20, 0xf0}},
        {RATE_29_97, ASPECT_4_3, {0x05, 0x0c, 0x5d, 0x4c, 0x28, 0x58, 0x20, 0xf0}},
        {RATE_29_97, ASPECT_16_9, {0x05, 0x14, 0x5d, 0x4c, 0x28, 0x58, 0x20, 0xf0}},
        {RATE_25, ASPECT_4_3, {0x05, 0x08, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20}},
        {MXFRational{50, 2}, MXFRational{32, 18}, {0x05, 0x10, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20}},
    };
    for (const Case& c : cases) {
        const auto info = proxyDecoderSpecificInfo(c.rate, c.aspect);
        // Eight leading bytes and two trailing ones are common to every case, so the result is 8 +
        // 8 + 2 = 18 bytes. The lambda is called on the spot so that the finished vector can be
        // const.
        const std::vector<unsigned char> expected = [&] {
            std::vector<unsigned char> all = {0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x20};
            all.insert(all.end(), c.middle.begin(), c.middle.end());
            all.push_back(0xa3);
            all.push_back(0x1f);
            return all;
        }();
        EXPECT_EQ(std::vector<unsigned char>(info.begin(), info.end()), expected);
    }
    for (auto bad : {std::pair{RATE_23_98, ASPECT_4_3}, std::pair{RATE_50, ASPECT_16_9},
                     std::pair{RATE_25, MXFRational{0, 0}}, std::pair{RATE_25, MXFRational{1, 1}}})
        EXPECT_EQ(Failure([&] { proxyDecoderSpecificInfo(bad.first, bad.second); }),
                  Assertion("valid combination of editRate and aspectRatio"));
}

// Class variant labels: family byte 14 (0x21, 0x31, 0x32), variant byte 15.
KLVKey IntraClass(unsigned char family, unsigned char variant) {
    // Takes any byte values, including undefined ones such as family 0x33 or variant 0x05, which
    // the failure checks rely on.
    return WithByte(WithByte(PC_AVC_INTRA_CLASS50_1080X59I, 14, family), 15, variant);
}

TEST(TrelkitPictureTables, AVCCodingsAndProfiles) {
    // Profile rows: each coding gives its profile and constraint and leaves a plain bit rate alone.
    struct Row {
        KLVKey label;
        uint8_t profile, constraint;
    };
    // The constraint is what separates codings of the same profile: 110 with 0x10 is the Intra
    // coding, 110 with 0 is the plain one. The way back to a label needs both values.
    const Row rows[] = {{PC_AVC_BASELINE, 66, 0x80},        {PC_AVC_MAIN, 77, 0x40},
                        {PC_AVC_EXTENDED, 88, 0x20},        {PC_AVC_HIGH, 100, 0x20},
                        {PC_AVC_HIGH_10_INTRA, 110, 0x10},  {PC_AVC_HIGH_10, 110, 0},
                        {PC_AVC_HIGH_422_INTRA, 122, 0x10}, {PC_AVC_HIGH_422, 122, 0},
                        {PC_AVC_HIGH_444_INTRA, 244, 0x10}, {PC_AVC_HIGH_444_PREDICTIVE, 244, 0},
                        {PC_AVC_CAVLC_444_INTRA, 44, 0x10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(Text(row.label));
        // The starting values are chosen so that an untouched output shows: 0xEE is no expected
        // constraint, and 12345 must survive because these codings carry no rate of their own.
        uint8_t profile = 0, constraint = 0xEE;
        uint32_t bitRate = 12345;
        avcCodingProfile(WithByte(row.label, 7, 0x01), RATE_29_97, profile, constraint, bitRate);
        EXPECT_EQ(profile, row.profile);
        EXPECT_EQ(constraint, row.constraint);
        EXPECT_EQ(bitRate, 12345u);
        EXPECT_EQ(avcIntraBitRate(row.label, RATE_29_97), 0u);
        // Back through the coding choice (not an AVC-Intra class: any picture).
        EXPECT_TRUE(avcPictureEssenceCoding(row.profile, row.constraint, 1920, 1080, true, RATE_25, 1).identical(row.label));
    }

    // Every class variant: its bits per frame at the rounded-up rate, and both ways.
    struct Variant {
        unsigned char variant;
        uint32_t height;
        bool progressive;
        MXFRational rate;
        // Indexed by f, like families and profiles below, so the three arrays must keep the same
        // order.
        uint32_t bits[3];
    };
    const Variant variants[] = {
        {0x01, 540, false, RATE_29_97, {1785856, 3702784, 7544832}},
        {0x02, 540, false, RATE_25, {2170880, 4472832, 9076736}},
        {0x03, 1080, true, RATE_29_97, {1785856, 3702784, 7544832}},
        {0x04, 1080, true, RATE_25, {2170880, 4472832, 9076736}},
        {0x08, 720, true, RATE_59_94, {888832, 1847296, 3768320}},
        {0x09, 720, true, RATE_50, {1081344, 2232320, 4534272}},
    };
    const unsigned char families[3] = {0x21, 0x31, 0x32};
    const uint8_t profiles[3] = {110, 122, 122};
    for (const Variant& v : variants) {
        for (int f = 0; f < 3; ++f) {
            const KLVKey label = IntraClass(families[f], v.variant);
            SCOPED_TRACE(Text(label));
            // Rounds up in integers: for 30000/1001, (30000 + 1000) / 1001 gives 30, so the class
            // rate is 30 * 1785856 = 53575680 for the first variant. Plain division would give 29.
            const uint32_t fps = uint32_t((int64_t(v.rate.numerator) + v.rate.denominator - 1) / v.rate.denominator);
            const uint32_t expected = fps * v.bits[f];
            EXPECT_EQ(avcIntraBitRate(label, v.rate), expected);
            uint8_t profile = 0, constraint = 0;
            // Starts at 1 so that the class rate has to be written; the profile rows above needed
            // the opposite.
            uint32_t bitRate = 1;
            avcCodingProfile(label, v.rate, profile, constraint, bitRate);
            EXPECT_EQ(profile, profiles[f]);
            EXPECT_EQ(constraint, 0x10);
            EXPECT_EQ(bitRate, expected);
            // The first family uses the narrower pictures, 960 or 1440, and the other two the full
            // 1280 or 1920.
            const uint32_t width = f == 0 ? (v.height == 720 ? 960 : 1440) : (v.height == 720 ? 1280 : 1920);
            // Families 0x31 and 0x32 both yield profile 122 with constraint 0x10, and the same
            // size and rate, so the bit rate alone tells them apart: at 30 frames, 111083520
            // against 226344960.
            const KLVKey chosen = avcPictureEssenceCoding(profile, constraint, width, v.height, v.progressive, v.rate, bitRate);
            EXPECT_TRUE(chosen.identical(label)) << Text(chosen);
        }
    }
    // 60000/1001 at 1080p shares variant 03 with 30000/1001 (class 100: 3702784 x 60).
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x31, 0x03), RATE_59_94), 60u * 3702784);
    // 60 * 3702784 = 222167040 lies close to the 226344960 of family 0x32 at 30 frames, so the
    // edit rate has to be taken into account when the family is chosen.
    EXPECT_TRUE(avcPictureEssenceCoding(122, 0x10, 1920, 1080, true, RATE_59_94, 60u * 3702784)
                    .identical(IntraClass(0x31, 0x03)));
    // Class 50 at 540 interlaced: variant 01; progressive, no rule: High 10 Intra; a class 100
    // rate under High 10 is no class 50: High 10 Intra.
    EXPECT_TRUE(avcPictureEssenceCoding(110, 0x10, 1440, 540, true, RATE_29_97, 30u * 1785856).identical(PC_AVC_HIGH_10_INTRA));
    EXPECT_TRUE(avcPictureEssenceCoding(110, 0x10, 1920, 1080, true, RATE_29_97, 30u * 3702784).identical(PC_AVC_HIGH_10_INTRA));
    EXPECT_TRUE(avcPictureEssenceCoding(122, 0x10, 1920, 1080, true, RATE_29_97, 1000).identical(PC_AVC_HIGH_422_INTRA));
    // The bit rate is exactly 24 frames of the class size, but no variant covers 24 frames per
    // second, so the general Intra coding is chosen. Constraint 0x30 still counts as Intra because
    // it contains the 0x10 bit.
    EXPECT_TRUE(avcPictureEssenceCoding(122, 0x30, 1920, 1080, true, RATE_24, 24u * 3702784).identical(PC_AVC_HIGH_422_INTRA));
    EXPECT_EQ(Failure([] { avcPictureEssenceCoding(118, 0, 1920, 1080, true, RATE_25, 0); }), Assertion("recognized profile"));

    // Unknown variants, codings and rates.
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x21, 0x05), RATE_25), 0u);
    // An unknown variant is not a failure: the family byte still gives the profile, and the
    // caller's bit rate of 777 is left as it was. An unknown family, as in the loop below, does
    // fail.
    uint8_t profile = 0, constraint = 0;
    uint32_t bitRate = 777;
    avcCodingProfile(IntraClass(0x21, 0x05), RATE_25, profile, constraint, bitRate);
    EXPECT_EQ(profile, 110);
    EXPECT_EQ(bitRate, 777u);
    // A zero denominator or a negative rate gives 0, meaning no class rate, and does not raise an
    // assertion.
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x31, 0x01), MXFRational{25, 0}), 0u);
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x31, 0x01), MXFRational{-25, 1}), 0u);
    for (const KLVKey& bad : {PC_AVC_CONSTRAINED_BASELINE, PC_MPEG2_422PHL_LONG_GOP, IntraClass(0x33, 0x01)})
        EXPECT_EQ(Failure([&] { avcCodingProfile(bad, RATE_25, profile, constraint, bitRate); }),
                  Assertion("supported AVC picture essence coding"));
}

TEST(TrelkitPictureTables, IntraBitRateStaysWithin32Bits) {
    // 0x7FFFFFFF/2 rounds up to 2^30 frames per second: far past 32 bits, so no class rate.
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x21, 0x01), MXFRational{0x7FFFFFFF, 2}), 0u);
    // In this case a product cut to 32 bits would be 4285890560 and look like a real rate. In the
    // case before it the low 32 bits happen to be 0, so that one alone could not reveal a cut.
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x32, 0x02), MXFRational{0x7FFFFFFF, 1}), 0u);
    // The largest rate still within 32 bits: 4294967295 / 888832 = 4832 frames per second.
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x21, 0x08), MXFRational{4832, 1}), 4832u * 888832u);
    // One frame more gives 4833 * 888832 = 4295725056, just over the 4294967295 limit. Both rates
    // belong to no real variant, so the bit-rate lookup does not check the rate against the label.
    EXPECT_EQ(avcIntraBitRate(IntraClass(0x21, 0x08), MXFRational{4833, 1}), 0u);
    uint8_t profile = 0, constraint = 0;
    uint32_t bitRate = 50000000;
    // Rejecting the class rate must leave the caller's value in place, not overwrite it with 0.
    avcCodingProfile(IntraClass(0x21, 0x01), MXFRational{0x7FFFFFFF, 2}, profile, constraint, bitRate);
    EXPECT_EQ(bitRate, 50000000u);
    // A picture whose size wraps 32 bits finds no level.
    EXPECT_EQ(avcLevel(100, 0xFFFFFFF0u, 0xFFFFFFF0u, true, RATE_25, 1000, PC_AVC_HIGH), 0);
    // Interlaced heights are doubled, and 2 * 0x80000000 is 0 in 32 bits. Such a picture would
    // then seem to have no macroblocks and fit the lowest level.
    EXPECT_EQ(avcLevel(100, 16, 0x80000000u, false, RATE_25, 1000, PC_AVC_HIGH), 0);
}

TEST(TrelkitPictureTables, AVCLevels) {
    struct Case {
        uint8_t profile;
        uint32_t width, height;
        bool progressive;
        MXFRational rate;
        uint32_t bitRate;
        KLVKey coding;
        // 0 means that no level fits.
        uint8_t level;
    };
    // The general search gives the lowest level whose limits hold for picture size, macroblocks
    // per second and bit rate together. 128 x 96 is 8 * 6 = 48 macroblocks, and one bit per second
    // over 64000 moves it from level 10 to 11. The class rows pass a bit rate of 0, which the
    // search itself answers with 0, so a nonzero level there proves the shortcut was taken.
    const Case cases[] = {
        // 120 x 68 = 8160 macroblocks at 25: 204000; High 10 factor 3000: level 40 holds 60 Mb/s, 41 150 Mb/s.
        {110, 1920, 1080, true, RATE_25, 100000000, PC_AVC_HIGH_10, 41},
        {110, 1920, 1080, true, RATE_25, 60000000, PC_AVC_HIGH_10, 40},
        {110, 1920, 1080, true, RATE_25, 150000001, PC_AVC_HIGH_10, 50},  // 42 has 41's bit rate
        // Interlaced 540-line fields count 1080 lines (68 macroblock rows).
        {100, 1920, 540, false, RATE_25, 20000000, PC_AVC_HIGH, 40},
        {100, 1920, 540, true, RATE_25, 20000000, PC_AVC_HIGH, 32},
        {100, 1280, 720, true, RATE_59_94, 20000000, PC_AVC_HIGH, 32},
        {66, 128, 96, true, RATE_25, 64000, PC_AVC_BASELINE, 10},
        {66, 128, 96, true, RATE_25, 64001, PC_AVC_BASELINE, 11},
        {66, 176, 144, true, RATE_25, 64000, PC_AVC_BASELINE, 11},  // 2475 macroblocks a second
        {122, 4096, 2160, true, RATE_60, 100000000, PC_AVC_HIGH_422, 52},
        {122, 8192, 4320, true, RATE_60, 100000000, PC_AVC_HIGH_422, 0},
        {100, 1920, 1080, true, RATE_48, 10000000, PC_AVC_HIGH, 0},  // no frame rate of the list
        {100, 1920, 1080, true, RATE_25, 0, PC_AVC_HIGH, 0},
        {0, 1920, 1080, true, RATE_25, 1000, PC_AVC_HIGH, 0},
        {118, 1920, 1080, true, RATE_25, 1000, PC_AVC_HIGH, 0},  // no bit-rate factor
        // Class shortcuts, whatever the bit rate.
        {110, 1440, 540, false, RATE_29_97, 0, IntraClass(0x21, 0x01), 40},
        {110, 1920, 1080, true, RATE_50, 0, IntraClass(0x21, 0x04), 42},
        {110, 1280, 720, true, RATE_59_94, 0, IntraClass(0x21, 0x08), 32},
        {122, 1920, 540, false, RATE_25, 0, IntraClass(0x31, 0x02), 41},
        {122, 1920, 1080, true, RATE_59_94, 0, IntraClass(0x31, 0x03), 42},
        {122, 1280, 720, true, RATE_50, 0, IntraClass(0x31, 0x09), 41},
        {122, 1920, 1080, true, RATE_50, 0, IntraClass(0x32, 0x04), 50},
        {122, 1920, 1080, true, RATE_23_98, 0, IntraClass(0x32, 0x03), 41},
        {122, 1280, 720, true, RATE_59_94, 0, IntraClass(0x32, 0x08), 41},
        // Outside the shortcuts: the general search (24/1 and 48/1 are no class rates).
        {110, 1440, 540, false, RATE_24, 24u * 1785856, IntraClass(0x21, 0x01), 40},
        {110, 1440, 540, false, RATE_48, 48u * 1785856, IntraClass(0x21, 0x01), 0},
        {110, 1440, 540, false, RATE_24, 0, IntraClass(0x21, 0x01), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.profile) << " " << c.width << "x" << c.height << " " << c.bitRate);
        // Both levels are cast to int because uint8_t is a character type and would be printed as
        // a character when the check fails.
        EXPECT_EQ(int(avcLevel(c.profile, c.width, c.height, c.progressive, c.rate, c.bitRate, c.coding)), int(c.level));
    }
}

}  // namespace
