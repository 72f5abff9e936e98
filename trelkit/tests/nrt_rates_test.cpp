// Port, codec, frame-rate and edit-rate vocabulary of the non-real-time metadata, and the LTC
// timecode word against the kit's 4-byte timecode form; frame-rate texts against awk's printf and
// ffprobe's rate texts.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <sstream>

#include "nrt_test_support.h"
#include "trelkit/api/timecode.h"
#include "trelkit/nrt/rates.h"
#include "trelkit/nrt/value_syntax.h"
#include "yorrin/timecode.h"

namespace {

using nrt_test::Assertion;
using nrt_test::Failure;
using nrt_test::UnderBothLocales;

// Compares the terms as they stand, so 1250/100 is not the same as 25/2. Tests use it where the
// exact form of a result matters and equalRationals where only the value does.
bool Same(const MXFRational& a, int32_t n, int32_t d) { return a.numerator == n && a.denominator == d; }

// Rates near 48, 50 and 60 count as high, and their timecode base is half the rounded rate. Other
// rates keep their rounded value as the base.
TEST(NrtRates, EditRateFunctions) {
    struct Case {
        MXFRational rate;
        bool high;
        int rounded;  // 0: fails
        const char* tcFps;
    };
    // The rows include unreduced forms such as 48000/2002 and 96/2, and -60/-1, which equals 60.
    // The rates near 48 are high and have base 24, yet checkedRoundedFrameRate refuses them. 100
    // is not high, so its base text stays 100 and is not halved.
    const Case cases[] = {{{24000, 1001}, false, 24, "24"}, {{48000, 2002}, false, 24, "24"}, {{24, 1}, false, 24, "24"},
                          {{25, 1}, false, 25, "25"},       {{30000, 1001}, false, 30, "30"}, {{30, 1}, false, 30, "30"},
                          {{48000, 1001}, true, 0, "24"},   {{48, 1}, true, 0, "24"},         {{96, 2}, true, 0, "24"},
                          {{50, 1}, true, 50, "25"},        {{60000, 1001}, true, 60, "30"},  {{60, 1}, true, 60, "30"},
                          {{-60, -1}, true, 60, "30"},      {{23, 1}, false, 0, "23"},        {{100, 1}, false, 0, "100"},
                          {{0, 1}, false, 0, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(formatRational(c.rate, '/'));
        EXPECT_EQ(lookupEditRate(c.rate), c.high);
        if (c.rounded)
            EXPECT_TRUE(Same(checkedRoundedFrameRate(c.rate), c.rounded, 1));
        else
            EXPECT_EQ(Failure([&] { checkedRoundedFrameRate(c.rate); }), Assertion("valid edit rate"));
        EXPECT_EQ(formatTcFps(c.rate), c.tcFps);
    }
    // With a zero denominator the lookup simply answers false, while the functions that must
    // return a number fail.
    EXPECT_FALSE(lookupEditRate(MXFRational{50, 0}));
    EXPECT_FALSE(lookupEditRate(MXFRational{0, 0}));
    EXPECT_EQ(Failure([] { checkedRoundedFrameRate(MXFRational{0, 0}); }), Assertion("valid edit rate"));
    EXPECT_EQ(Failure([] { formatTcFps(MXFRational{25, 0}); }), Assertion("non-zero edit rate denominator"));
    // A zero denominator is enough to equal the unset ratio, whatever the numerator; the missing
    // sampling rate, by contrast, is a different value.
    EXPECT_TRUE(equalRationals(kUnsetRatio, MXFRational{5, 0}));
    EXPECT_FALSE(equalRationals(kUnsetRatio, kNoAudioSamplingRate));
    EXPECT_TRUE(equalRationals(MXFRational{2147483647, 2147483646}, MXFRational{2147483647, 2147483646}));
    // The cross products, 2147483647 * 2147483645 and 2147483646 * 2147483646, differ by just 1
    // and need about 62 bits. Arithmetic in 32 bits or in double would not tell these two rates
    // apart reliably.
    EXPECT_FALSE(equalRationals(MXFRational{2147483647, 2147483646}, MXFRational{2147483646, 2147483645}));

    // The result is a code and not the base itself: 30, 25 and 24 give 0, 1 and 2.
    EXPECT_EQ(checkRoundedTimecodeBase(30), 0);
    EXPECT_EQ(checkRoundedTimecodeBase(25), 1);
    EXPECT_EQ(checkRoundedTimecodeBase(24), 2);
    // 48, 50 and 60 are refused as well, because a high rate has to be given by its halved base.
    for (int base : {0, 23, 48, 50, 60, 255})
        EXPECT_EQ(Failure([&] { checkRoundedTimecodeBase(static_cast<uint8_t>(base)); }),
                  Assertion("valid rounded timecode base"))
            << base;
}

// Names and codes map both ways, and every text has to match in full, apart from the audio codec,
// where only the ending counts.
TEST(NrtRates, PortsCodecsSamplingRatesRatios) {
    // The position in each array is the port's code. The two lists share names but not codes:
    // DIRECT is 4 for video and 2 for audio.
    const char* video[] = {"ANALOG-COMPONENT", "ANALOG-COMPOSITE", "DIGITAL-COMPONENT", "DIGITAL-COMPOSITE", "DIRECT",
                           "Z-PORT",           "MXF",              "SDTI",              "SDTI-CP",           "OTHERS"};
    const char* audio[] = {"ANALOG", "AES-EBU", "DIRECT", "Z-PORT", "MXF", "SDI", "SDTI", "SDTI-CP", "DIGITAL-ZNR", "OTHERS"};
    for (int32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(formatVideoPort(code), video[code]);
        EXPECT_EQ(formatAudioPort(code), audio[code]);
        EXPECT_EQ(parseVideoPort(video[code]), code);
        EXPECT_EQ(parseAudioPort(audio[code]), code);
    }
    EXPECT_EQ(parseVideoPort("DIRECT"), 4);
    EXPECT_EQ(parseAudioPort("DIRECT"), 2);
    // One step outside each end of the list, and the lowest integer, must fail before they are
    // used as an index.
    for (int32_t code : {-1, 10, INT32_MIN}) {
        EXPECT_EQ(Failure([&] { formatVideoPort(code); }), Assertion("valid VideoPort"));
        EXPECT_EQ(Failure([&] { formatAudioPort(code); }), Assertion("valid AudioPort"));
    }
    // Wrong case, a trailing space, an empty text and a name known only to the audio list are all
    // refused.
    for (const char* text : {"direct", "SDI ", "", "AES-EBU"})
        EXPECT_EQ(Failure([&] { parseVideoPort(text); }), Assertion("valid VideoPort")) << text;
    EXPECT_EQ(Failure([] { parseAudioPort("DIGITAL-COMPONENT"); }), Assertion("valid AudioPort"));

    AES3ChannelStatusData status;
    EXPECT_EQ(formatAudioCodec(16, status), "LPCM16");
    EXPECT_EQ(formatAudioCodec(24, status), "LPCM24");
    status.bytes[0] = 0x03;
    EXPECT_EQ(formatAudioCodec(24, status), "NonLPCM24");
    // 0xFD is 1111 1101 in binary, so only bit 0x02 is clear, and the codec is still written as
    // LPCM.
    status.bytes[0] = 0xFD;  // every bit but the non-audio one
    EXPECT_EQ(formatAudioCodec(16, status), "LPCM16");
    for (uint32_t bits : {0u, 20u, 32u})
        EXPECT_EQ(Failure([&] { formatAudioCodec(bits, status); }), Assertion("valid audioCodec"));
    // Only the last two characters decide the depth, so X16 and a bare 16 are read too. A single 6
    // is too short, and a trailing space moves the digits away from the end.
    EXPECT_EQ(parseAudioCodec("NonLPCM24"), 24u);
    EXPECT_EQ(parseAudioCodec("LPCM16"), 16u);
    EXPECT_EQ(parseAudioCodec("X16"), 16u);
    EXPECT_EQ(parseAudioCodec("16"), 16u);
    for (const char* text : {"6", "", "LPCM20", "LPCM16 "})
        EXPECT_EQ(Failure([&] { parseAudioCodec(text); }), Assertion("valid audioCodec")) << text;

    // The block runs once for each of the two global locales, as neither digit grouping nor a
    // decimal comma may get into the texts or their reading.
    UnderBothLocales([] {
        EXPECT_EQ(formatAudioSamplingRate(MXFRational{48000, 1}), "48000");
        // A fraction is accepted when it divides evenly: 44100 / 2 is 22050, while 1/3 below
        // fails.
        EXPECT_EQ(formatAudioSamplingRate(MXFRational{44100, 2}), "22050");
        EXPECT_EQ(formatAudioSamplingRate(MXFRational{192000, 1}), "192000");
        EXPECT_EQ(formatAudioSamplingRate(MXFRational{0, 1}), "");
        EXPECT_EQ(formatAudioSamplingRate(MXFRational{48000, 0}), "");
        // The quotient is 2147483648, one more than a signed 32-bit integer holds, so the division
        // needs a wider type.
        EXPECT_EQ(formatAudioSamplingRate(MXFRational{INT32_MIN, -1}), "2147483648");
        EXPECT_EQ(Failure([] { formatAudioSamplingRate(MXFRational{1, 3}); }),
                  Assertion("integer audio sampling rate"));

        EXPECT_TRUE(Same(parseRatio("16:9", ':'), 16, 9));
        // Without a separator the single number becomes both terms, giving 4/4 and not 4/1.
        EXPECT_TRUE(Same(parseRatio("4", ':'), 4, 4));
        // The second term is read up to its first non-digit, so "2:3" after the slash counts as 2.
        EXPECT_TRUE(Same(parseRatio("1/2:3", '/'), 1, 2));
        EXPECT_EQ(Failure([] { parseRatio(":9", ':'); }), Assertion("valid UInt32"));
        EXPECT_EQ(Failure([] { parseRatio("16:", ':'); }), Assertion("valid UInt32"));
        EXPECT_EQ(formatAspectRatio(MXFRational{16, 9}), "16:9");
        // A zero denominator is written as an empty text, the same value that the item writer
        // gives for such a ratio.
        EXPECT_EQ(formatAspectRatio(MXFRational{0, 0}), "");
        EXPECT_EQ(formatAspectRatio(MXFRational{4, 0}), "");
        // The terms come back as they were and are not reduced, although 1234567/1000 passes
        // through text.
        EXPECT_TRUE(Same(parseRatio(formatRational(MXFRational{1234567, 1000}, '/'), '/'), 1234567, 1000));

        // Digits at the start are enough and what follows is ignored, but a text without a leading
        // digit fails.
        EXPECT_EQ(parseUInt32("12abc"), 12u);
        EXPECT_EQ(parseUInt32("4294967295"), 4294967295u);
        EXPECT_EQ(Failure([] { parseUInt32("4294967296"); }), Assertion("valid UInt32"));
        EXPECT_EQ(Failure([] { parseUInt32("abc"); }), Assertion("valid UInt32"));
        EXPECT_EQ(parseHexUInt32("fFfFfFfF"), 0xFFFFFFFFu);
        // Nine hex digits need 33 bits, so the value is refused and not cut to its low 32.
        EXPECT_EQ(Failure([] { parseHexUInt32("100000000"); }), Assertion("valid UInt32 (hex)"));
        EXPECT_EQ(Failure([] { parseHexUInt32("xyz"); }), Assertion("valid UInt32 (hex)"));
    });
}

TEST(NrtRates, FrameRateTexts) {
    UnderBothLocales([] {
        // Four significant digits turn 23.976 into 23.98.
        EXPECT_EQ(formatFrameRate(MXFRational{24000, 1001}, true), "23.98p");
        // Interlaced texts give the field rate, twice the frame rate: 2 * 30000 / 1001 is 59.94.
        EXPECT_EQ(formatFrameRate(MXFRational{30000, 1001}, false), "59.94i");
        EXPECT_EQ(formatFrameRate(MXFRational{25, 1}, false), "50i");
        EXPECT_EQ(formatFrameRate(MXFRational{48000, 1001}, true), "47.95p");
        EXPECT_EQ(formatFrameRate(MXFRational{100, 1}, true), "100p");
        EXPECT_EQ(formatFrameRate(MXFRational{1, 2}, true), "0.5p");
        // A zero denominator means a variable rate, written without a scan letter.
        EXPECT_EQ(formatFrameRate(MXFRational{25, 0}, true), "variable");
        EXPECT_EQ(formatFrameRate(MXFRational{0, 0}, false), "variable");

        // Every table text reads back to its row; the scan comes from the last character.
        for (const StandardEditRate& row : standardEditRates) {
            EXPECT_EQ(formatFrameRate(row.rate, true), row.progressiveText);
            EXPECT_TRUE(equalRationals(parseFormatFps(row.progressiveText), row.rate));
            EXPECT_TRUE(parseFpsScan(row.progressiveText));
            // Some rows have no interlaced text, and their null pointer must not reach the parser
            // or the comparison.
            if (row.interlacedText) {
                EXPECT_EQ(formatFrameRate(row.rate, false), row.interlacedText);
                EXPECT_TRUE(equalRationals(parseFormatFps(row.interlacedText), row.rate));
                EXPECT_FALSE(parseFpsScan(row.interlacedText));
            }
        }
        // Only the exact texts of the table are accepted here: 23.976p is close to a row but is
        // not its text, and 100p is a text that formatFrameRate can write but the table does not
        // hold.
        for (const char* text : {"23.976p", "25P", "100p", "12.5p", "", "25"})
            EXPECT_EQ(Failure([&] { parseFormatFps(text); }), Assertion("valid formatFps")) << text;
        // The scan needs a lower-case p or i as the very last character; even a trailing space
        // hides it.
        for (const char* text : {"25P", "", "50I", "25 "})
            EXPECT_EQ(Failure([&] { parseFpsScan(text); }), Assertion("valid formatFps")) << text;

        struct Capture {
            const char* text;
            int32_t n, d;
        };
        // Texts of known rates give the exact fraction, so 59.94i becomes 30000/1001. Other
        // decimals become hundredths, over 100 for progressive and 200 for interlaced: 12.5p is
        // 1250/100 and 25.5i is 2550/200. Whole numbers keep a denominator of 1, as 100p shows.
        const Capture captures[] = {{"variable", 0, 0},     {"23.98p", 24000, 1001}, {"59.94i", 30000, 1001},
                                    {"50i", 25, 1},         {"30p", 30, 1},          {"12.5p", 1250, 100},
                                    {"25.5i", 2550, 200},   {"29.97p", 30000, 1001}, {"47.95p", 48000, 1001},
                                    {"59.94p", 60000, 1001}, {"119.88p", 120000, 1001}, {"9.99p", 999, 100}, {"119.9p", 11990, 100},
                                    {"0.5p", 50, 100},      {"100p", 100, 1},        {" 24p", 24, 1}};
        for (const Capture& c : captures) {
            SCOPED_TRACE(c.text);
            // The terms are compared unreduced, because the hundredths form is part of the
            // expected result.
            const MXFRational rate = parseCaptureFps(c.text);
            EXPECT_TRUE(Same(rate, c.n, c.d)) << rate.numerator << "/" << rate.denominator;
        }
        // The two messages show the order of the checks. "variablep" ends in a valid scan letter
        // and fails as a number, while "variable " already fails at the scan.
        EXPECT_EQ(Failure([] { parseCaptureFps("variablep"); }), Assertion("valid captureFps"));
        EXPECT_EQ(Failure([] { parseCaptureFps("variable "); }), Assertion("valid formatFps"));
        EXPECT_EQ(Failure([] { parseCaptureFps("25"); }), Assertion("valid formatFps"));
        // All of these end in p or i, so the scan check passes and the number is what gets
        // refused: exponents, nan, infinity, values too large for the 32-bit terms, and no digits
        // at all.
        for (const char* text : {"1e30p", "nanp", "infp", "1e39p", "-1e30i", "21474837p", "2147484i", "p"})
            EXPECT_EQ(Failure([&] { parseCaptureFps(text); }), Assertion("valid captureFps")) << text;
        // Just inside 32 bits.
        EXPECT_TRUE(Same(parseCaptureFps("2000000p"), 2000000, 1));
    });
}

// General notation as C's printf writes it, from awk, over a sweep of rates and both scans.
TEST(NrtRates, FrameRateTextsAgreeWithPrintf) {
    // The sweep covers rates from 1/1002 to 1234567, so every digit count below is used, and so is
    // the exponent form.
    const int32_t numerators[] = {1, 2, 3, 7, 10, 12, 15, 24, 25, 30, 48, 50, 60, 99, 100, 120, 240, 999, 1000,
                                  2997, 5994, 12345, 24000, 30000, 48000, 60000, 99999, 100000, 120000, 1234567};
    const int32_t denominators[] = {1, 2, 3, 7, 8, 10, 12, 100, 1000, 1001, 1002};
    // One awk program holds a printf for each case, so a single process writes all the lines in
    // the order in which our texts are collected.
    std::ostringstream program;
    std::vector<std::string> ours;
    program << "BEGIN {";
    for (int32_t n : numerators)
        for (int32_t d : denominators)
            for (bool progressive : {true, false}) {
                // Interlaced texts show fields, hence the doubling.
                const int32_t m = progressive ? 1 : 2;
                // Only the digit count is ours: the text comes from printf.
                const double x = double(n) * m / d;
                // This keeps at most two decimals for everyday rates: 0.5 gets two digits, 23.976
                // gets four and becomes 23.98, and 119.88 gets five. Past five digits before the
                // point, %g turns to an exponent: 1234567 is written as 1.2346e+06.
                const int digits = x < 1 ? 2 : x < 10 ? 3 : x < 100 ? 4 : 5;
                // awk computes the value in the same order as x above, first the product and then
                // the division, and appends the scan letter itself.
                program << " printf \"%." << digits << "g" << (progressive ? 'p' : 'i') << "\\n\", " << n << " * "
                        << m << " / " << d << ";";
                ours.push_back(formatFrameRate(MXFRational{n, d}, progressive));
            }
    program << " }";
    const std::string reference = nrt_test::Shell("awk '" + program.str() + "'");
    std::istringstream lines(reference);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line) && i < ours.size()) EXPECT_EQ(ours[i++], line);
    // The loop also stops when awk writes too few lines; this check keeps such a run from passing.
    EXPECT_EQ(i, ours.size());
    EXPECT_EQ(ours.size(), 30u * 11u * 2u);
}

// ffprobe's rate texts for ffmpeg's own rate names and fractions (48000/2002 reduced by it) read
// as our table's rows, with their formatFps texts and timecode bases.
TEST(NrtRates, RatesAsFfprobeWritesThem) {
    // The rate is spelled as ffmpeg accepts it, by name or as a fraction; the other fields are
    // what our functions must give for the text that ffprobe prints.
    struct Case {
        const char* ffmpegRate;
        const char* formatFps;
        const char* tcFps;
        bool high;
    };
    const Case cases[] = {{"ntsc-film", "23.98p", "24", false}, {"film", "24p", "24", false},
                          {"pal", "25p", "25", false},          {"ntsc", "29.97p", "30", false},
                          {"30", "30p", "30", false},           {"48000/1001", "47.95p", "24", true},
                          {"48", "48p", "24", true},            {"50", "50p", "25", true},
                          {"60000/1001", "59.94p", "30", true}, {"60", "60p", "30", true},
                          {"48000/2002", "23.98p", "24", false}, {"120000/2002", "59.94p", "30", true}};
    // One ffprobe call for each case, joined by semicolons, so the output has one line per case in
    // table order.
    std::string command;
    for (const Case& c : cases)
        command += std::string("ffprobe -v error -f lavfi -i 'testsrc=size=16x16:rate=") + c.ffmpegRate +
                   ":duration=0.1' -show_entries stream=r_frame_rate -of csv=p=0;";
    std::istringstream lines(nrt_test::Shell(command));
    std::string text;
    for (const Case& c : cases) {
        // A missing line would pair later cases with the wrong rate, so the test stops here.
        ASSERT_TRUE(std::getline(lines, text)) << c.ffmpegRate;
        SCOPED_TRACE(std::string(c.ffmpegRate) + " " + text);
        const MXFRational rate = parseRatio(text, '/');
        EXPECT_EQ(formatFrameRate(rate, true), c.formatFps);
        EXPECT_TRUE(equalRationals(parseFormatFps(c.formatFps), rate));
        EXPECT_EQ(formatTcFps(rate), c.tcFps);
        EXPECT_EQ(lookupEditRate(rate), c.high);
        // The text is also read back as a capture rate, which must find the 1001 fraction again
        // and not settle for hundredths such as 2398/100.
        EXPECT_TRUE(equalRationals(parseCaptureFps(formatFrameRate(rate, true)), rate));
    }
}

// 30000/1001 and 60000/1001 are swept both with and without drop frame.
struct LtcRate {
    MXFRational rate;
    bool drop;
};

// parse(format(n)) = n within 2 of every minute start of the day; at whole-frame rates the word's
// bytes are the kit's 4-byte timecode form of the same count.
TEST(NrtRates, LtcWordRoundTripsAllDay) {
    const LtcRate rates[] = {{{24, 1}, false},         {{25, 1}, false},         {{30, 1}, false},
                             {{30000, 1001}, true},    {{30000, 1001}, false},   {{50, 1}, false},
                             {{60000, 1001}, true},    {{60000, 1001}, false},   {{48, 1}, false},
                             {{24000, 1001}, false}};
    // The counts prove at the end that the nested loops really ran and that the byte comparison
    // was not skipped.
    size_t compared = 0, matchedBytes = 0;
    UnderBothLocales([&] {
        for (const LtcRate& r : rates) {
            SCOPED_TRACE(formatRational(r.rate, '/') + (r.drop ? " drop" : ""));
            // The base is the halved one for high rates, so 60000/1001 gives 30, and half tells
            // the reader and the calculator that each count is one of two per base frame.
            const uint8_t base = parseUInt16(formatTcFps(r.rate)) & 0xFF;
            const bool half = lookupEditRate(r.rate);
            const std::unique_ptr<TimecodeCalculator> calculator(createTimecodeCalculator(base, r.drop, half));
            const uint32_t day = calculator->getFramesPerDay();
            for (int minute = 0; minute < 24 * 60; ++minute) {
                // Minute starts are where drop-frame counting skips numbers, so the frames around
                // them are the ones most likely to go wrong.
                const int64_t start = calculator->compose(uint8_t(minute / 60), uint8_t(minute % 60), 0, 0, 0);
                for (int64_t delta = -2; delta <= 2; ++delta) {
                    // Adding a day before the remainder keeps the count from going negative: at
                    // minute 0 a delta of -2 gives the last but one frame of the day.
                    const uint32_t n = uint32_t((start + delta + day) % day);
                    const std::string word = formatLtcValue(r.rate, r.drop, n);
                    // Starts as the opposite of the expected flag, so the check passes only if the
                    // parser really sets it.
                    bool drop = !r.drop;
                    ASSERT_EQ(parseLtcValue(base, half, word, drop), n) << word;
                    ASSERT_EQ(drop, r.drop);
                    ++compared;
                    // At the high rates the word also carries a field flag, so only whole-frame
                    // rates are compared with the 4-byte form.
                    if (half) continue;
                    CTimecode timecode(base, r.drop);
                    ASSERT_EQ(timecode.SetTotalFrame(n), 0);
                    unsigned char bytes[4];
                    timecode.GetData(bytes);
                    ASSERT_EQ(formatHexBytes(bytes, 4), word) << n;
                    ++matchedBytes;
                }
            }
            // Counts beyond a day wrap into it.
            EXPECT_EQ(formatLtcValue(r.rate, r.drop, day + 7), formatLtcValue(r.rate, r.drop, 7));
        }
    });
    // Two locales, ten rates, 1440 minutes and five deltas make 144000 words. Six of the ten rates
    // are not high, which leaves 86400 byte comparisons.
    EXPECT_EQ(compared, 2u * 10u * 1440u * 5u);
    EXPECT_EQ(matchedBytes, 2u * 6u * 1440u * 5u);
}

// The word is four bytes of decimal digits in the order frames, seconds, minutes, hours, with the
// flags placed in spare high bits.
TEST(NrtRates, LtcWords) {
    bool drop = true;
    // 90000 frames at 25 are 3600 seconds, exactly one hour, so only the last byte is set.
    EXPECT_EQ(formatLtcValue(MXFRational{25, 1}, false, 90000), "00000001");
    EXPECT_EQ(parseLtcValue(25, false, "00000001", drop), 90000u);
    EXPECT_FALSE(drop);
    // The field flag: byte 3 at base 25, byte 1 at 30.
    EXPECT_EQ(formatLtcValue(MXFRational{50, 1}, false, 1), "00000080");
    EXPECT_EQ(parseLtcValue(25, true, "00000080", drop), 1u);
    // In the first byte 0x40 is the drop-frame flag, and 0x80 in the second marks the odd count of
    // a pair.
    EXPECT_EQ(formatLtcValue(MXFRational{60000, 1001}, true, 1), "40800000");
    EXPECT_EQ(parseLtcValue(30, true, "40800000", drop), 1u);
    EXPECT_TRUE(drop);
    // An hour at 30 has 108000 numbers, and drop frame skips 2 in 54 of its 60 minutes: 108000 -
    // 108 = 107892.
    EXPECT_EQ(parseLtcValue(30, false, "40000001", drop), 107892u);  // 01:00:00;00 drop frame
    EXPECT_TRUE(drop);
    // Frame 29 of 23:59:59 without drop is the last frame of the day, one less than 30 * 86400.
    EXPECT_EQ(parseLtcValue(30, false, "29595923", drop), 30 * 86400u - 1);

    // Reset here so that the check after the failures can show that none of them changed the
    // caller's flag, not even the word whose drop bit is set.
    drop = false;
    // The digits are decimal, so an A in a frame or hour byte is refused even though it is valid
    // hex.
    EXPECT_EQ(Failure([&] { parseLtcValue(25, false, "0A000000", drop); }), Assertion("valid decimal units"));
    EXPECT_EQ(Failure([&] { parseLtcValue(25, false, "0000000A", drop); }), Assertion("valid decimal units"));
    // 50 has to be given as base 25 with the half flag set.
    EXPECT_EQ(Failure([&] { parseLtcValue(50, false, "00000001", drop); }), Assertion("valid rounded timecode base"));
    EXPECT_EQ(Failure([&] { parseLtcValue(25, false, "zz", drop); }), Assertion("valid UInt32 (hex)"));
    // The drop bit is set in the word, but drop frame does not exist at base 25.
    EXPECT_EQ(Failure([&] { parseLtcValue(25, false, "40000001", drop); }), "valid drop frame rate");
    EXPECT_EQ(Failure([&] { parseLtcValue(0, false, "00000000", drop); }), "non-zero frame rate");
    // Frames at base 25 run from 0 to 24, so the word is well formed and its time is not.
    EXPECT_EQ(Failure([&] { parseLtcValue(25, false, "25000000", drop); }), "valid timecode");  // frame 25
    EXPECT_FALSE(drop);

    EXPECT_EQ(Failure([] { formatLtcValue(MXFRational{25, 0}, false, 0); }),
              Assertion("non-zero edit rate denominator"));
    EXPECT_EQ(Failure([] { formatLtcValue(MXFRational{23, 1}, false, 0); }), Assertion("valid rounded timecode base"));
    EXPECT_EQ(Failure([] { formatLtcValue(MXFRational{25, 1}, true, 0); }), "valid drop frame rate");
}

}  // namespace

namespace {

// The texts are stateless: four threads writing and reading at once under a comma global locale
// agree with one thread alone under the classic one.
TEST(NrtRates, ThreadsWriteAndReadAtOnce) {
    // The output depends on the seed alone, so the same call can be made alone and among other
    // threads and then compared as one string.
    auto work = [](int seed) {
        std::string out;
        for (uint32_t i = 0; i < 2000; ++i) {
            // The stride scatters the counts over the day. The modulus is the day without drop,
            // 2592000, while a drop-frame day has 24 * 107892 = 2589408 frames, so the highest
            // counts also exercise the wrap.
            const uint32_t n = (i * 7919u + uint32_t(seed)) % (30 * 86400u);
            const std::string word = formatLtcValue(MXFRational{30000, 1001}, true, n);
            bool drop = false;
            out += word + formatUnsigned(parseLtcValue(30, false, word, drop));
            // This instant is 23:30 on 29 February 2012 in UTC, so the conversion crosses a day, a
            // month and a leap day.
            out += formatDateTime(parseDateTime("2012-03-01T00:30:00+01:00"), "Z");
            // A word has eight hex digits, so four of them make the 32 digits of a 16-byte label.
            out += formatFrameRate(parseCaptureFps("59.94i"), false) + formatLabel(parseLabel(word + word + word + word));
        }
        return out;
    };
    // The reference is made first, one seed after another, before the comma locale is set.
    std::vector<std::string> alone;
    for (int t = 0; t < 4; ++t) alone.push_back(work(t));
    // Sized ahead, so each thread assigns to its own element and the vector never moves while they
    // run.
    std::vector<std::string> together(4);
    {
        // The global locale belongs to the whole process and is set before the first thread
        // starts. The inner block ends only after every join, so it is not changed back while a
        // thread still formats.
        nrt_test::GlobalLocale comma(true);
        std::vector<std::thread> threads;
        // The seed is captured by value, because the loop variable moves on while the thread is
        // starting.
        for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { together[t] = work(t); });
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(together, alone);
}

}  // namespace
