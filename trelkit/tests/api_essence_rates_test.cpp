// Edit-rate and essence-format helpers: content package rates, container labels and their
// refusals, DV frame sizes, and system-item timecode stamps checked against the kit's own
// 4-byte timecode form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/api/essence_rates.h"
#include "trelkit/api/labels.h"
#include "trelkit/metadata/default_metadata.h"
#include "yorrin/timecode.h"

namespace {

using klv_test::Failure;
using namespace trelkit;

// Runs tables of cases through the rate, label, frame-size and timecode-stamp functions and
// compares the results with literal codes and bytes. Calls meant to be refused go through Failure,
// which gives the assertion text, or an empty string when the call succeeds. Most stamp cases go
// through Build, which turns a rate, flags and positions into metadata and a matching calculator;
// FixedSplit stands in for that calculator where a test needs chosen fields. The rates listed here
// are addressed by index in the per-format table.
const MXFRational kKnownRates[10] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
                                     {48000, 1001}, {48, 1}, {50, 1}, {60000, 1001}, {60, 1}};

std::string RateText(const MXFRational& rate) {
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

// Each 1001-based rate has the code of its rounded whole rate plus one: 30/1 gives 6 and
// 30000/1001 gives 7.
TEST(TrelkitEssenceRates, ContentPackageRates) {
    struct Case {
        MXFRational rate;
        int code;  // -1: refused
    };
    // Rates match as ratios: 48000/2002 is taken as 24000/1001 because 48000 * 1001 equals 24000 *
    // 2002. The cross products of 0/0 are zero against every rate, so it needs a refusal of its
    // own or it would match.
    const Case cases[] = {
        {{24000, 1001}, 3}, {{24, 1}, 2},   {{25, 1}, 4},    {{30000, 1001}, 7}, {{30, 1}, 6},
        {{48000, 1001}, 9}, {{48, 1}, 8},   {{50, 1}, 10},   {{60000, 1001}, 13}, {{60, 1}, 12},
        {{50, 2}, 4},       {{48000, 2002}, 3}, {{-25, -1}, 4},  // equal by cross products
        {{25, 0}, -1},      {{0, 0}, -1},   {{23, 1}, -1},   {{100, 1}, -1},     {{30001, 1001}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RateText(c.rate));
        if (c.code < 0)
            EXPECT_EQ(Failure([&] { contentPackageRate(c.rate); }), "assertion failure: valid edit rate");
        else
            EXPECT_EQ(contentPackageRate(c.rate), c.code);
    }
}

// Copies from index 0 with no check on the count, so a caller has to list exactly the 16 bytes
// that the comparisons read.
KLVKey Label(std::initializer_list<unsigned char> bytes) {
    KLVKey key;
    size_t i = 0;
    for (unsigned char b : bytes) key.bytes[i++] = b;
    return key;
}

TEST(TrelkitEssenceRates, PictureEssenceContainerLabels) {
    struct Case {
        uint32_t format;
        int32_t bitRate;
        MXFRational rate;
        KLVKey label;
    };
    // These labels differ only at index 7, the version byte, and at 13 to 15, so just those four
    // bytes are parameters.
    const auto ec = [](unsigned char v, unsigned char a, unsigned char b, unsigned char c) {
        return Label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, v, 0x0d, 0x01, 0x03, 0x01, 0x02, a, b, c});
    };
    const KLVKey raw = Label({0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x06, 0x0e, 0x06, 0x0d, 0x03, 0x02, 0x01, 0x01, 0x00});
    // For format 0 the byte at index 14 steps through bit rate and rate: 50 Mb/s gives 1 and 2, 40
    // gives 3 and 4, 30 gives 5 and 6, with 25/1 on the odd value. Format 1 has the opposite
    // order, 2 for 25/1.
    const Case cases[] = {
        {0, 50000000, {25, 1}, ec(0x01, 0x01, 0x01, 0x01)},
        {0, 50000000, {30000, 1001}, ec(0x01, 0x01, 0x02, 0x01)},
        {0, 40000000, {50, 2}, ec(0x01, 0x01, 0x03, 0x01)},
        {0, 40000000, {30000, 1001}, ec(0x01, 0x01, 0x04, 0x01)},
        {0, 30000000, {25, 1}, ec(0x01, 0x01, 0x05, 0x01)},
        {0, 30000000, {30000, 1001}, ec(0x01, 0x01, 0x06, 0x01)},
        {1, 25000000, {25, 1}, ec(0x01, 0x02, 0x02, 0x01)},
        {1, 25000000, {30000, 1001}, ec(0x01, 0x02, 0x01, 0x01)},
        {2, 0, {60000, 1001}, ec(0x02, 0x04, 0x60, 0x01)},
        {3, 0, {24000, 1001}, ec(0x02, 0x04, 0x61, 0x07)},
        {4, 0, {48000, 1001}, raw},
        {5, 123, {24, 1}, ec(0x0a, 0x10, 0x60, 0x01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.bitRate) + " " + RateText(c.rate));
        const KLVKey label = pictureEssenceContainer(c.format, c.bitRate, c.rate);
        // Byte for byte: the version byte is part of what the file holds.
        EXPECT_EQ(std::vector<unsigned char>(label.bytes, label.bytes + 16),
                  std::vector<unsigned char>(c.label.bytes, c.label.bytes + 16));
    }
}

TEST(TrelkitEssenceRates, EditRatesAllowedPerFormat) {
    // Indexes into kKnownRates.
    const std::vector<std::vector<int>> allowed = {
        {2, 3},                       // D-10
        {2, 3},                       // DV
        {0, 1, 2, 3, 4, 7, 8, 9},     // MPEG
        {0, 2, 3},                    // proxy
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // raw
        {0, 1, 2, 3, 4, 7, 8, 9},     // AVC
    };
    // Formats 0 and 1 get a bit rate they accept, so a refusal in the loop can only come from the
    // rate.
    const int32_t bitRates[] = {50000000, 25000000, 0, 0, 0, 0};
    for (uint32_t format = 0; format < 6; ++format) {
        for (int r = 0; r < 10; ++r) {
            SCOPED_TRACE(std::to_string(format) + " " + RateText(kKnownRates[r]));
            bool expected = false;
            for (int i : allowed[format]) expected |= i == r;
            const std::string failure =
                Failure([&] { pictureEssenceContainer(format, bitRates[format], kKnownRates[r]); });
            EXPECT_EQ(failure, expected ? "" : "assertion failure: valid edit rate");
        }
    }
}

// Pins the order of the checks as well as their texts: format, then edit rate, then bit rate.
TEST(TrelkitEssenceRates, RefusedContainers) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* failure;
    };
    // Format 6 with 0/0 reports the format, and format 1 at 24/1 with 25000001 reports the rate.
    // The system item refuses format 3 at 25/1, which pictureEssenceContainer accepts, so that
    // rule is the system item's own. Format 0 has its bit rate checked even when sound is present.
    const Case cases[] = {
        {"format 6", [] { pictureEssenceContainer(6, 50000000, {25, 1}); }, "valid essence format"},
        {"format 6 at a bad rate", [] { pictureEssenceContainer(6, 0, {0, 0}); }, "valid essence format"},
        {"DV at 24/1 before its bit rate", [] { pictureEssenceContainer(1, 25000000 + 1, {24, 1}); }, "valid edit rate"},
        {"DV bit rate", [] { pictureEssenceContainer(1, 50000000, {25, 1}); }, "valid bit rate"},
        {"D-10 45 Mb/s", [] { pictureEssenceContainer(0, 45000000, {25, 1}); }, "valid bit rate"},
        {"D-10 at 0/0", [] { pictureEssenceContainer(0, 50000000, {0, 0}); }, "valid edit rate"},
        {"proxy at 24/1", [] { pictureEssenceContainer(3, 0, {24, 1}); }, "valid edit rate"},
        {"system item for proxy", [] { systemItemEssenceContainer(3, 0, {25, 1}, false, false); }, "valid essence format"},
        {"system item for format 7", [] { systemItemEssenceContainer(7, 0, {25, 1}, true, true); }, "valid essence format"},
        {"system item D-10 bit rate", [] { systemItemEssenceContainer(0, 1, {25, 1}, true, false); }, "valid bit rate"},
        {"system item MPEG at 48/1", [] { systemItemEssenceContainer(2, 0, {48, 1}, false, false); }, "valid edit rate"},
        {"DV frame size at 24/1", [] { dvFrameSize({24, 1}); }, "valid edit rate"},
        {"DV frame size at 25/0", [] { dvFrameSize({25, 0}); }, "valid edit rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure(c.call), std::string("assertion failure: ") + c.failure);
    }
}

TEST(TrelkitEssenceRates, SystemItemContainersAndDVFrameSizes) {
    struct Case {
        uint32_t format;
        int32_t bitRate;
        MXFRational rate;
        bool sound;
        bool anc;
        KLVKey label;
    };
    // With sound or anc set, formats 1, 2, 4 and 5 change to the multiple-wrappings label. Format
    // 0 keeps its own template label even with both set.
    const Case cases[] = {
        {0, 50000000, {25, 1}, true, true, EC_D10_625X50I_50M_DEFINED_TEMPLATE},
        {0, 30000000, {30000, 1001}, false, false, EC_D10_525X60I_30M_DEFINED_TEMPLATE},
        {1, 25000000, {25, 1}, false, false, EC_DV_IEC_625X50I_FRAME},
        {1, 25000000, {25, 1}, true, false, EC_MULTIPLE_WRAPPINGS},
        {2, 0, {50, 1}, false, false, EC_MPEG_ES_VIDEO_FRAME},
        {2, 0, {50, 1}, false, true, EC_MULTIPLE_WRAPPINGS},
        {4, 0, {48, 1}, false, false, EC_ORVANE_RAW},
        {4, 0, {48, 1}, true, true, EC_MULTIPLE_WRAPPINGS},
        {5, 0, {25, 1}, false, false, EC_AVC_BYTE_STREAM_FRAME},
        {5, 0, {25, 1}, true, false, EC_MULTIPLE_WRAPPINGS},
        // With sound the picture's label is not consulted, so a refused rate does not matter.
        {5, 0, {48, 1}, true, false, EC_MULTIPLE_WRAPPINGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + RateText(c.rate) + (c.sound ? " sound" : "") + (c.anc ? " anc" : ""));
        const KLVKey label = systemItemEssenceContainer(c.format, c.bitRate, c.rate, c.sound, c.anc);
        EXPECT_EQ(std::vector<unsigned char>(label.bytes, label.bytes + 16),
                  std::vector<unsigned char>(c.label.bytes, c.label.bytes + 16));
    }
    // The table compares against this same constant, so a wrong version byte in it would go
    // unnoticed there; the literal catches it.
    EXPECT_EQ(EC_MULTIPLE_WRAPPINGS.bytes[7], 0x03);
    EXPECT_EQ(dvFrameSize({25, 1}), 144000u);
    EXPECT_EQ(dvFrameSize({50, 2}), 144000u);
    EXPECT_EQ(dvFrameSize({30000, 1001}), 120000u);
}

using Stamp = std::vector<unsigned char>;

// Returns the whole stamp as a vector so that it compares directly. The rate's denominator must
// not be zero, because it is a divisor here before the stamp code sees it.
Stamp Build(const MXFRational& rate, bool drop, bool doubled, int64_t start, int64_t origin, uint32_t index) {
    TrelkitDefaultMetadata metadata(0);
    metadata.editRate = rate;
    metadata.dropFrame = drop;
    metadata.startTimecode = start;
    metadata.origin = origin;
    // Rounds to the nearest whole rate, then halves it when two edit units share one timecode
    // frame. 60000/1001 gives (60000 + 500) / 1001 = 60, then 30.
    const uint8_t fps = static_cast<uint8_t>((rate.numerator + rate.denominator / 2) / rate.denominator / (doubled ? 2 : 1));
    std::unique_ptr<TimecodeCalculator> calculator(createTimecodeCalculator(fps, drop, doubled));
    const MXFSDTICPStamp stamp = buildTimecodeStamp(*calculator, metadata, index);
    return Stamp(stamp.begin(), stamp.end());
}

// The position is start + index - origin, wrapped to one day. Start 90000, origin 10 and index 647
// give 90637, which at 25/1 is 3625 seconds and 12 frames, or 01:00:25:12.
TEST(TrelkitEssenceRates, TimecodeStamps) {
    struct Case {
        MXFRational rate;
        bool drop;
        bool doubled;
        int64_t start;
        int64_t origin;
        uint32_t index;
        // After 0x81 come frames, seconds, minutes and hours, two decimal digits to a byte, so
        // 01:00:25:12 is 12 25 00 01.
        Stamp head;  // bytes 0-4
    };
    // Drop-frame skips labels 00 and 01 at each minute except every tenth. Frame 1800 is therefore
    // labelled 02 at one minute, giving 0x42 with the flag, and ten minutes hold 10 * 1800 - 9 * 2
    // = 17982 frames.
    const Case cases[] = {
        {{25, 1}, false, false, 0, 0, 90000, {0x81, 0x00, 0x00, 0x00, 0x01}},
        {{25, 1}, false, false, 90000, 10, 10 + 25 * 25 + 12, {0x81, 0x12, 0x25, 0x00, 0x01}},
        // A day wraps: 24:00:00:00 is 00:00:00:00.
        {{25, 1}, false, false, 24 * 3600 * 25 - 1, 0, 2, {0x81, 0x01, 0x00, 0x00, 0x00}},
        // The origin behind the start: counts before it wrap to the previous day's end.
        {{25, 1}, false, false, 0, 1, 0, {0x81, 0x24, 0x59, 0x59, 0x23}},
        // 50/1: the odd edit unit of a frame sets bit 7 of the hours.
        {{50, 1}, false, true, 0, 0, 1, {0x81, 0x00, 0x00, 0x00, 0x80}},
        {{50, 1}, false, true, 0, 0, 2 * (3600 * 25 + 61 * 25 + 7) + 1, {0x81, 0x07, 0x01, 0x01, 0x81}},
        {{50, 1}, false, true, 0, 0, 2 * (3600 * 25 + 61 * 25 + 7), {0x81, 0x07, 0x01, 0x01, 0x01}},
        // 59.94 drop-frame: the sub-frame in bit 7 of the seconds, drop-frame in bit 6 of the frames.
        {{60000, 1001}, true, true, 0, 0, 2 * 1800 + 1, {0x81, 0x42, 0x80, 0x01, 0x00}},
        {{60000, 1001}, true, true, 0, 0, 2 * 1800, {0x81, 0x42, 0x00, 0x01, 0x00}},
        // 29.97 drop-frame at ten minutes keeps label 00.
        {{30000, 1001}, true, false, 0, 0, 17982, {0x81, 0x40, 0x00, 0x10, 0x00}},
        {{24, 1}, false, false, 0, 0, 23 * 3600 * 24 + 59 * 60 * 24 + 58 * 24 + 23, {0x81, 0x23, 0x58, 0x59, 0x23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RateText(c.rate) + " index " + std::to_string(c.index));
        Stamp expected = c.head;
        // Bytes 5 to 16 must be zero, and comparing whole vectors also fixes the stamp's length at
        // 17.
        expected.resize(17, 0);
        EXPECT_EQ(Build(c.rate, c.drop, c.doubled, c.start, c.origin, c.index), expected);
    }
}

TEST(TrelkitEssenceRates, StampsAgreeWithTheKitTimecode) {
    struct Case {
        MXFRational rate;
        unsigned long base;
        bool drop;
    };
    const Case cases[] = {{{24, 1}, 24, false}, {{25, 1}, 25, false}, {{30000, 1001}, 30, true}};
    for (const Case& c : cases) {
        // A drop-frame day is 144 ten-minute blocks of 17982 frames, which makes 2589408.
        const uint32_t day = c.drop ? 2589408u : 24u * 3600u * c.base;
        // The step shares no factor with 24, 25 or 30, so the samples move through the frame
        // numbers and do not stay on one.
        for (uint32_t count = 0; count < day; count += 997) {
            SCOPED_TRACE(RateText(c.rate) + " count " + std::to_string(count));
            CTimecode timecode(c.base, c.drop);
            ASSERT_EQ(timecode.SetTotalFrame(count), 0);
            unsigned char four[4] = {};
            ASSERT_EQ(timecode.GetData(four), 0);
            const Stamp stamp = Build(c.rate, c.drop, false, count, 0, 0);
            // The leading 0x81 has no counterpart in the 4-byte form, so the comparison starts at
            // byte 1. The assertion stops the test at the first difference.
            ASSERT_EQ(Stamp(stamp.begin() + 1, stamp.begin() + 5), Stamp(four, four + 4));
        }
    }
}

// Gives the same four fields whatever the frame count, so a test can hand the stamp code values
// that no count would produce, such as minutes 80.
class FixedSplit : public RegularTimecodeCalculator {
public:
    FixedSplit(uint8_t h, uint8_t m, uint8_t s, uint8_t f) : RegularTimecodeCalculator(25, 1), m_Fields{h, m, s, f} {}
    void split(uint32_t, uint8_t& hours, uint8_t& minutes, uint8_t& seconds, uint8_t& frames,
               uint8_t* subFrame) const override {
        hours = m_Fields[0];
        minutes = m_Fields[1];
        seconds = m_Fields[2];
        frames = m_Fields[3];
        if (subFrame) *subFrame = 0;
    }

private:
    uint8_t m_Fields[4];
};

TEST(TrelkitEssenceRates, RefusedStamps) {
    struct Case {
        const char* name;
        FixedSplit calculator;
        MXFRational rate;
        const char* failure;
    };
    // The largest tens digits are 2 for hours, 7 for minutes and seconds and 3 for frames. They
    // are checked first, then the denominator, then the base. The calculator is built with (25, 1)
    // throughout, so the last two refusals come from the metadata's rate.
    const Case cases[] = {
        {"hours 30", FixedSplit(30, 0, 0, 0), {25, 1}, "valid tens"},
        {"minutes 80", FixedSplit(0, 80, 0, 0), {25, 1}, "valid tens"},
        {"seconds 80", FixedSplit(0, 0, 80, 0), {25, 1}, "valid tens"},
        {"frames 40", FixedSplit(0, 0, 0, 40), {25, 1}, "valid tens"},
        {"tens before the rate", FixedSplit(0, 0, 0, 40), {25, 0}, "valid tens"},
        {"zero denominator", FixedSplit(29, 79, 79, 39), {25, 0}, "non-zero edit rate denominator"},
        {"0/0", FixedSplit(0, 0, 0, 0), {0, 0}, "non-zero edit rate denominator"},
        {"base 15", FixedSplit(0, 0, 0, 0), {15, 1}, "valid rounded timecode base"},
        {"base 50 at 100/1", FixedSplit(0, 0, 0, 0), {100, 1}, "valid rounded timecode base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrelkitDefaultMetadata metadata(0);
        metadata.editRate = c.rate;
        // Calls the stamp function directly because Build would itself divide by the zero
        // denominators in this table.
        EXPECT_EQ(Failure([&] { buildTimecodeStamp(c.calculator, metadata, 0); }),
                  std::string("assertion failure: ") + c.failure);
    }
    // The largest fields that fit their tens bits are written as they are.
    TrelkitDefaultMetadata metadata(0);
    metadata.editRate = {25, 1};
    const MXFSDTICPStamp stamp = buildTimecodeStamp(FixedSplit(29, 79, 79, 39), metadata, 0);
    // The inner parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Stamp(stamp.begin(), stamp.begin() + 5), (Stamp{0x81, 0x39, 0x79, 0x79, 0x29}));
}

}  // namespace
