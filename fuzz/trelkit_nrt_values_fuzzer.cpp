// The value texts of the Trelkit non-real-time metadata: the input text goes to every reader of
// numbers, keywords, labels, UMIDs, date-times, ports, codecs, frame rates, ratios and timecode
// words. A reader may only refuse with util::assertion_failure (the timecode word also with the
// calculator's own refusals); what it accepts must write back to a text that reads the same.
//
// Input: any text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz_common.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/rates.h"
#include "trelkit/nrt/value_syntax.h"

namespace {

using vesk_fuzz::Require;

// Only util::assertion_failure counts as a refusal and gives false. Another exception type passes
// through to the caller, which TimecodeWords relies on to see the calculator's std::runtime_error.
template <typename F>
bool Try(F f) {
    return vesk_fuzz::Completes<util::assertion_failure>(f);
}

// Values are compared, not texts, so a reader may accept more than one spelling of a value.
// Formatting runs inside the second Try, so a writer that refuses an accepted value fails the
// check too.
template <typename T, typename Parse, typename Format>
void RoundTrip(const std::string& text, Parse parse, Format format) {
    T value{};
    if (!Try([&] { value = parse(text); })) return;
    T again{};
    Require(Try([&] { again = parse(format(value)); }));
    Require(again == value);
}

void Numbers(const std::string& text) {
    RoundTrip<uint8_t>(text, parseUInt8, [](uint8_t v) { return formatUnsigned(v); });
    RoundTrip<uint16_t>(text, parseUInt16, [](uint16_t v) { return formatUnsigned(v); });
    RoundTrip<uint16_t>(text, parseUInt16Hex, formatHex16);
    RoundTrip<uint64_t>(text, parseUInt64, formatUnsigned);
    RoundTrip<uint32_t>(text, parseUInt32, [](uint32_t v) { return formatUnsigned(v); });
    RoundTrip<uint32_t>(text, parseHexUInt32, [](uint32_t v) {
        // Most significant byte first, the order in which hex digits are read: 0x01020304 becomes
        // 01 02 03 04.
        const unsigned char bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        return formatHexBytes(bytes, 4);
    });
}

void Keywords(const std::string& text) {
    bool flag = false;
    // Keywords must come back as the very input text, so a reader that took a second spelling,
    // such as other letter case, would fail here.
    if (Try([&] { flag = parseBoolean(text); })) Require(text == (flag ? "true" : "false"));
    if (Try([&] { flag = parseRotaryShutterMode(text); })) Require(formatOnOff(flag) == text);
    for (bool allowNone : {false, true}) {
        uint32_t code = 0;
        if (Try([&] { code = parseTargetMaterialStatus(text, allowNone); }))
            Require(formatTargetMaterialStatus(code, allowNone) == text);
    }
    RoundTrip<uint8_t>(text, parseGammaForCDL, formatGammaForCDL);
    int32_t port = 0;
    if (Try([&] { port = parseVideoPort(text); })) Require(formatVideoPort(port) == text);
    if (Try([&] { port = parseAudioPort(text); })) Require(formatAudioPort(port) == text);
    uint32_t bits = 0;
    if (Try([&] { bits = parseAudioCodec(text); })) {
        // Here the code is compared, not the text. The second parse stands outside Try, so a
        // refusal of the written name ends the run.
        AES3ChannelStatusData status;
        Require(parseAudioCodec(formatAudioCodec(bits, status)) == bits);
    }
}

void Labels(const std::string& text) {
    KLVKey label;
    // Key equality leaves out byte 7, so identical() is used for the stricter comparison.
    if (Try([&] { label = parseLabel(text); })) Require(parseLabel(formatLabelHex(label)).identical(label));
    if (const std::optional<KLVKey> named = findLabelByName(text)) Require(formatLabel(*named) == text);
    UMID umid;
    if (Try([&] { umid = parseBasicUMID(text); })) Require(parseBasicUMID(formatUMID(umid)) == umid);
}

void Dates(const std::string& text) {
    MXFTimestamp date;
    (void)zoneDesignator(text);
    if (!Try([&] { date = parseDateTime(text); })) return;
    // The written text carries no fractions of a second, so they are cleared before the
    // comparison.
    date.quarterMilliseconds = 0;
    MXFTimestamp again;
    Require(Try([&] { again = parseDateTime(formatDateTime(date, "Z")); }));
    Require(again == date);
}

void FrameRates(const std::string& text) {
    bool progressive = false;
    // The scan read here is needed to write the rate back. When it is refused, progressive stays
    // false for the capture rate below.
    if (Try([&] { progressive = parseFpsScan(text); })) {
        MXFRational rate;
        if (Try([&] { rate = parseFormatFps(text); })) Require(formatFrameRate(rate, progressive) == text);
    }
    MXFRational capture;
    // A capture rate may parse with a zero denominator, which must not reach formatFrameRate. The
    // result is dropped: the call just has to return.
    if (Try([&] { capture = parseCaptureFps(text); }) && capture.denominator != 0)
        (void)formatFrameRate(capture, progressive);
    for (char separator : {':', '/'}) {
        MXFRational ratio;
        if (Try([&] { ratio = parseRatio(text, separator); })) {
            (void)formatAspectRatio(ratio);
            (void)lookupEditRate(ratio);
            // These two may refuse a ratio that parsed, while the two calls above must take it.
            Try([&] { checkedRoundedFrameRate(ratio); });
            Try([&] { formatAudioSamplingRate(ratio); });
        }
    }
}

// The calculator's refusals of a word it cannot count.
bool CalculatorRefusal(const std::runtime_error& failure) {
    const std::string what = failure.what();
    // The exception type is too broad to accept alone, so the exact message decides.
    return what == "valid drop frame rate" || what == "valid timecode";
}

void TimecodeWords(const std::string& text) {
    struct Base {
        uint8_t base;
        bool half;
        MXFRational rate, dropRate;
    };
    // With half set, the rate is twice the base: 30 gives 60/1, or 60000/1001 with drop frame. A
    // drop rate of {0, 0} marks a base that has none.
    const Base bases[] = {{24, false, {24, 1}, {0, 0}},          {24, true, {48, 1}, {0, 0}},
                          {25, false, {25, 1}, {0, 0}},          {25, true, {50, 1}, {0, 0}},
                          {30, false, {30, 1}, {30000, 1001}},   {30, true, {60, 1}, {60000, 1001}},
                          {50, false, {50, 1}, {0, 0}}};
    for (const Base& b : bases) {
        bool drop = false;
        uint32_t count = 0;
        try {
            if (!Try([&] { count = parseLtcValue(b.base, b.half, text, drop); })) continue;
        } catch (const std::runtime_error& failure) {
            Require(CalculatorRefusal(failure));
            continue;
        }
        // Base 50 is in the table to be refused, so a word accepted for it is a failure.
        Require(b.base != 50);
        const MXFRational rate = drop ? b.dropRate : b.rate;
        // A drop flag accepted for a base without a drop rate, such as 25, selects {0, 0} and
        // fails here.
        Require(rate.denominator != 0);
        const std::string word = formatLtcValue(rate, drop, count);
        // Starts as the opposite of the expected flag, so a parse that leaves it unset is caught.
        bool dropAgain = !drop;
        Require(parseLtcValue(b.base, b.half, word, dropAgain) == count && dropAgain == drop);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer inputs are skipped; exactly 4096 bytes still run.
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Numbers(text);
    Keywords(text);
    Labels(text);
    Dates(text);
    FrameRates(text);
    TimecodeWords(text);
    return 0;
}
