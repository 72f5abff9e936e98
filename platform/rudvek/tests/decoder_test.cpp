// The decoder object's slots, set-up, decoding of stand-in frames at each divisor, its refusals,
// and the default set-up record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "rudvek/decoder_mp4.h"
#include "rudvek/stand_in_frame.h"
#include "vesk_test/vtable_slot.h"

namespace {

using vesk_test::SlotOf;

using namespace orvane_halden_mp4stp_decoder;

// Callers that reach the decoder through its virtual table depend on these positions, so adding or
// reordering virtual methods in front of one of them breaks this test even when the code still
// compiles.
TEST(RudvekDecoder, CallersFindEachOperationInItsSlot) {
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::Initialize), 2u);
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::DecodeFrame), 3u);
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::Terminate), 7u);
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::IsInitialized), 8u);
}

// A frame of the encoder stand-in's form, made here by hand: sample (i, j) holds the words
// 100 + i, 200 + j, 300 + i + j.
std::vector<uint8_t> HandFrame(uint16_t kind, uint16_t width, uint16_t height, uint32_t number = 0) {
    namespace f = orvane_halden_stand_in;
    // Room for the header comes first and stays zero until the samples are in place, because the
    // header carries their checksum.
    std::vector<uint8_t> frame(f::kHeaderSize);
    // Both counts round up, so a partial block at an edge still gets a sample: 486 rows give (486
    // + 3) / 4 = 122 sample rows, and 40x20 gives 10 x 5 samples, 300 bytes.
    for (uint32_t j = 0; j < (height + 3u) / 4u; ++j) {
        for (uint32_t i = 0; i < (width + 3u) / 4u; ++i) {
            for (uint32_t word : {100 + i, 200 + j, 300 + i + j}) {
                frame.push_back(uint8_t(word));
                frame.push_back(uint8_t(word >> 8));
            }
        }
    }
    // The checksum covers the samples alone. It has to be taken before the frame grows by its last
    // four bytes, or those would be counted in.
    f::FrameHeader header{kind, width, height, number,
                          f::Checksum(frame.data() + f::kHeaderSize, frame.size() - f::kHeaderSize)};
    f::WriteHeader(frame.data(), header);
    frame.resize(frame.size() + 4);  // the four bytes the decoder is not given
    return frame;
}

// `index` counts 16-bit little-endian words, not bytes.
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
    return uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

TEST(RudvekDecoder, StartsNotSetUpAndStaysSoUntilASetUpSucceeds) {
    CDecoderMP4_API decoder;
    EXPECT_FALSE(decoder.IsInitialized());
    BasicCtrl control = publicBasicCtrl;
    StreamInfo info{};
    DecodeStatus status{};
    const uint8_t data[8] = {};
    // Eight zero bytes are refused as a frame, and the refusal must leave the decoder not set up.
    EXPECT_EQ(decoder.Initialize(&control, data, sizeof data, &info, &status), kBadFrame);
    EXPECT_FALSE(decoder.IsInitialized());
    uint8_t out[16] = {};
    // The same bytes now answer kNotSetUp instead of kBadFrame: the missing set-up is reported
    // ahead of anything wrong with the frame.
    EXPECT_EQ(decoder.DecodeFrame(data, sizeof data, out, sizeof out, 0, 0, nullptr, 0, 0, &status, 0), kNotSetUp);
    // Terminate is also allowed on a decoder that was never set up.
    decoder.Terminate();
    EXPECT_FALSE(decoder.IsInitialized());
    EXPECT_EQ(decoder.Reserved4(), kNotImplemented);
}

// Each output pixel is the sample of the stored pixel (x d, y d), clamped into the picture; the
// output covers the picture taken up to multiples of 16.
TEST(RudvekDecoder, RebuildsThePictureAtEachDivisor) {
    struct Case {
        uint16_t kind, width, height;
        uint32_t divisor, outWidth, outHeight;
    };
    // The output size is the rounded-up picture divided by the divisor: 720x486 becomes 720x496,
    // and at 16 that is 45x31.
    const Case cases[] = {
        {1, 40, 20, 1, 48, 32}, {1, 40, 20, 2, 24, 16}, {2, 40, 20, 4, 12, 8},
        {2, 40, 20, 16, 3, 2},  {1, 720, 486, 16, 45, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.width << "x" << c.height << " /" << c.divisor);
        const std::vector<uint8_t> frame = HandFrame(c.kind, c.width, c.height);
        BasicCtrl control = publicBasicCtrl;
        // The word at byte offset 36 of the control record is the divisor.
        control.SetWord(36, c.divisor);
        StreamInfo info{};
        DecodeStatus status{};
        CDecoderMP4_API decoder;
        ASSERT_EQ(decoder.Initialize(&control, frame.data(), uint32_t(frame.size() - 4), &info, &status), 0);
        EXPECT_TRUE(decoder.IsInitialized());
        // Set-up also describes the stream: byte 19 tells the kind, and width and height follow as
        // little-endian pairs at 22 and 24.
        EXPECT_EQ(info.bytes[19], c.kind == 1 ? 2 : 3);
        EXPECT_EQ(info.bytes[22] | info.bytes[23] << 8, c.width);
        EXPECT_EQ(info.bytes[24] | info.bytes[25] << 8, c.height);
        // Kind 1 stores two words a pixel, kind 2 three.
        const size_t perPixel = c.kind == 1 ? 4 : 6;
        ASSERT_EQ(CDecoderMP4_API::DecodedSize(c.kind, c.width, c.height, c.divisor),
                  size_t(c.outWidth) * c.outHeight * perPixel);
        // The fill makes a skipped pixel show: it would read 0xEEEE, far above any word HandFrame
        // writes here.
        std::vector<uint8_t> out(size_t(c.outWidth) * c.outHeight * perPixel, 0xEE);
        ASSERT_EQ(decoder.DecodeFrame(frame.data(), uint32_t(frame.size() - 4), out.data(), uint32_t(out.size()), 0,
                                      0, nullptr, 0, 0, &status, 0),
                  0);
        for (uint32_t y = 0; y < c.outHeight; ++y) {
            for (uint32_t x = 0; x < c.outWidth; ++x) {
                // The clamp matters where the output passes the picture's edge: at width 40 and
                // divisor 1, x = 47 reads pixel 39, which is sample 9.
                const uint32_t i = std::min<uint32_t>(x * c.divisor, c.width - 1u) / 4;
                const uint32_t j = std::min<uint32_t>(y * c.divisor, c.height - 1u) / 4;
                // The index is in words, as WordAt takes it: for kind 2 at 12 pixels a row, pixel
                // (3, 1) starts at 15 * 6 / 2 = 45.
                const size_t at = (size_t(y) * c.outWidth + x) * perPixel / 2;
                if (c.kind == 1) {
                    // In kind 1 a pixel's first word alternates: even columns carry the sample's
                    // first word, odd columns its third. The second word is in every pixel.
                    ASSERT_EQ(WordAt(out, at), x % 2 == 0 ? 100 + i : 300 + i + j) << x << "," << y;
                    ASSERT_EQ(WordAt(out, at + 1), 200 + j) << x << "," << y;
                } else {
                    ASSERT_EQ(WordAt(out, at), 100 + i) << x << "," << y;
                    ASSERT_EQ(WordAt(out, at + 1), 200 + j) << x << "," << y;
                    ASSERT_EQ(WordAt(out, at + 2), 300 + i + j) << x << "," << y;
                }
            }
        }
    }
}

TEST(RudvekDecoder, RefusesDamagedFramesWrongStreamsAndWrongOutputsLeavingTheOutput) {
    const std::vector<uint8_t> good = HandFrame(1, 40, 20);
    const uint32_t goodSize = uint32_t(good.size() - 4);
    struct Case {
        const char* name;
        // A change may alter the frame, the size passed for it, or the output size passed, in that
        // order.
        std::function<void(std::vector<uint8_t>&, uint32_t&, uint32_t&)> change;
        int32_t expected;
    };
    const uint32_t outSize = 48 * 32 * 4;
    // The 40x24 frame also rounds up to 48x32, so its output size is right and only the comparison
    // with the stream set up can refuse it.
    const Case cases[] = {
        {"magic", [](auto& f, auto&, auto&) { f[0] ^= 1; }, kBadFrame},
        {"sample", [](auto& f, auto&, auto&) { f[40] ^= 0x10; }, kBadFrame},
        {"checksum", [](auto& f, auto&, auto&) { f[17] ^= 0x80; }, kBadFrame},
        {"kind 3", [](auto& f, auto&, auto&) { f[4] = 3; }, kBadFrame},
        {"width 0", [](auto& f, auto&, auto&) { f[6] = f[7] = 0; }, kBadFrame},
        {"one byte short", [](auto&, auto& size, auto&) { --size; }, kBadFrame},
        {"header only", [](auto&, auto& size, auto&) { size = 18; }, kBadFrame},
        {"other size", [](auto& f, auto&, auto&) { f = HandFrame(1, 40, 24); }, kWrongStream},
        {"other kind", [](auto& f, auto&, auto&) { f = HandFrame(2, 40, 20); }, kWrongStream},
        {"output short", [](auto&, auto&, auto& out) { --out; }, kWrongOutput},
        {"output long", [](auto&, auto&, auto& out) { ++out; }, kWrongOutput},
    };
    BasicCtrl control = publicBasicCtrl;
    StreamInfo info{};
    DecodeStatus status{};
    CDecoderMP4_API decoder;
    ASSERT_EQ(decoder.Initialize(&control, good.data(), goodSize, &info, &status), 0);
    // A second set-up without Terminate is refused, yet the first one stays in force: the
    // kWrongStream and kWrongOutput answers below depend on it.
    EXPECT_EQ(decoder.Initialize(&control, good.data(), goodSize, &info, &status), kNotSetUp);
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = good;
        uint32_t size = goodSize;
        uint32_t out = outSize;
        c.change(frame, size, out);
        // Only the 40x24 frame changes length, so its size is taken anew; sizes a case shortened
        // on purpose are kept.
        if (size == goodSize && frame.size() != good.size()) size = uint32_t(frame.size() - 4);
        // One spare byte keeps the "output long" size within the buffer.
        std::vector<uint8_t> output(outSize + 1, 0xEE);
        EXPECT_EQ(decoder.DecodeFrame(frame.data(), size, output.data(), out, 0, 0, nullptr, 0, 0, &status, 0),
                  c.expected)
            << c.name;
        // Every byte must still be the fill, so a refused call wrote nothing.
        EXPECT_EQ(std::count(output.begin(), output.end(), 0xEE), long(output.size())) << c.name;
        // A damaged frame cannot set a decoder up either.
        if (c.expected == kBadFrame) {
            // A new object is needed, since the one already set up would answer kNotSetUp whatever
            // the frame.
            CDecoderMP4_API fresh;
            EXPECT_EQ(fresh.Initialize(&control, frame.data(), size, &info, &status), kBadFrame) << c.name;
            EXPECT_FALSE(fresh.IsInitialized());
        }
    }
    // The frame is good here, so the divisor alone causes the refusal.
    for (uint32_t divisor : {0u, 3u, 32u}) {
        CDecoderMP4_API fresh;
        BasicCtrl odd = publicBasicCtrl;
        odd.SetWord(36, divisor);
        EXPECT_EQ(fresh.Initialize(&odd, good.data(), goodSize, &info, &status), kBadControl) << divisor;
    }
}

TEST(RudvekDecoder, DefaultRecordHoldsItsWordsLittleEndian) {
    // Words past the fifteen listed are zero by aggregate initialization, and the loop checks them
    // too.
    const uint32_t expected[22] = {6, 0, 10, 1, 1, 0, 0, 0, 0xFFFFFFFFu, 1, 1, 0, 0, 0, 0x00010000u};
    for (size_t i = 0; i < 22; ++i) {
        EXPECT_EQ(publicBasicCtrl.Word(4 * i), expected[i]) << i;
    }
    EXPECT_EQ(publicBasicCtrl.bytes[8], 10);
    EXPECT_EQ(publicBasicCtrl.bytes[58], 1);  // the one byte of word 14 that is set
    // The change is made to a copy, so the shared default keeps its values for the other tests.
    BasicCtrl control = publicBasicCtrl;
    control.SetWord(36, 0x01020304u);
    EXPECT_EQ(control.bytes[36], 4);
    EXPECT_EQ(control.bytes[39], 1);
    EXPECT_EQ(control.Word(36), 0x01020304u);
}

}  // namespace
