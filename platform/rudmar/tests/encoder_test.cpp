// The encoder object's slots and default record, its frames as the decoder stand-in reads them
// back (every mode's picture, each frame numbered, at every compressed size the writer uses), and
// its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rudmar/encoder_mp4.h"
#include "rudvek/decoder_mp4.h"
#include "rudvek/stand_in_frame.h"
#include "vesk_test/vtable_slot.h"

namespace {

using vesk_test::SlotOf;

using namespace orvane_halden_mp4stp_encoder;
namespace dec = orvane_halden_mp4stp_decoder;

// 16-bit words, pixel (x, y) component c = (7x + 13y + 101c + seed) mod 1024.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height, uint32_t wordsPerPixel, uint32_t seed) {
    // Two bytes for each 16-bit word.
    std::vector<uint8_t> bytes(size_t(width) * height * wordsPerPixel * 2);
    size_t at = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < wordsPerPixel; ++c) {
                // Words stay below 1024, so both bytes carry data. With x = 4, y = 0, c = 1 and
                // seed 500 the word is 28 + 101 + 500 = 629, stored as 0x75, 0x02.
                const uint16_t word = uint16_t((7 * x + 13 * y + 101 * c + seed) % 1024);
                bytes[at++] = uint8_t(word);
                bytes[at++] = uint8_t(word >> 8);
            }
        }
    }
    return bytes;
}

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
    // `index` counts 16-bit words, not bytes; the low byte comes first, as Picture writes it.
    return uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

TEST(RudmarEncoder, CallersFindEachOperationInItsSlot) {
    // Callers depend on these positions, so adding, removing or reordering a virtual method ahead
    // of one of them must fail here.
    EXPECT_EQ(SlotOf(&CEncoderMP4_API::Initialize), 2u);
    EXPECT_EQ(SlotOf(&CEncoderMP4_API::EncodeFrame), 3u);
    EXPECT_EQ(SlotOf(&CEncoderMP4_API::GetErrorText), 4u);
    EXPECT_EQ(SlotOf(&CEncoderMP4_API::Terminate), 7u);
    EXPECT_EQ(SlotOf(&CEncoderMP4_API::IsInitialized), 8u);
    const int32_t expected[10] = {8, 0, 10, -1, 1, 1, 0, 0, 0, 11};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(publicBasicCtrl.c[i], expected[i]) << i;
    EXPECT_TRUE(publicBasicCtrl.text.empty());
    for (uint64_t word : publicBasicCtrl.words) EXPECT_EQ(word, 0u);
}

// Each mode's frames decode (at divisor 1) into the picture's samples, carry their numbers from 0
// after every set-up, and fit the smallest compressed frame of their raster without its last
// four bytes.
TEST(RudmarEncoder, FramesDecodeBackNumberedAndFitTheirCompressedSize) {
    struct Case {
        int32_t mode;
        uint16_t kind, width, height;
        uint32_t compressedSize;  // the smallest the writer asks of this raster
    };
    // One mode for each of the four kind and size pairs that the encoder's mode table can give.
    const Case cases[] = {
        {206, 1, 1920, 1080, 937500},
        {208, 1, 1280, 720, 468750},
        {300, 2, 1920, 1080, 1875000},
        {1200, 2, 2048, 1080, 1875000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // 16-bit words per pixel: a 4:2:2 pixel has its own Y and one of Cb or Cr, an RGB pixel
        // has three.
        const uint32_t words = c.kind == 1 ? 2 : 3;
        CEncoderMP4_API encoder;
        ASSERT_EQ(encoder.Initialize(c.mode, &publicBasicCtrl, 0), 0) << encoder.GetErrorText();
        ASSERT_TRUE(encoder.IsInitialized());
        // Lives through both frames but is set up from the first only, so the second shows that a
        // later frame of the same kind and size decodes without a new set-up.
        dec::CDecoderMP4_API decoder;
        for (uint32_t frame = 0; frame < 2; ++frame) {
            // The changed seed gives the second frame different samples, so output left over from
            // the first would not pass.
            const std::vector<uint8_t> picture = Picture(c.width, c.height, words, frame * 500);
            // The non-zero filling lets the check of the tail below prove that the encoder itself
            // cleared those bytes.
            std::vector<uint8_t> compressed(c.compressedSize, 0xEE);
            uint32_t size = c.compressedSize;
            ASSERT_EQ(encoder.EncodeFrame(picture.data(), uint32_t(picture.size()), 0, 0, 0, 0, compressed.data(),
                                          &size, 0, 0, 0),
                      0);
            // Leaves the last four bytes outside the frame, since the reader and the decoder are
            // given four bytes less than the buffer.
            EXPECT_LE(size, c.compressedSize - 4);
            for (size_t i = size; i < compressed.size(); ++i) ASSERT_EQ(compressed[i], 0) << i;
            orvane_halden_stand_in::FrameHeader header;
            ASSERT_TRUE(orvane_halden_stand_in::ReadFrame(compressed.data(), c.compressedSize - 4, &header));
            EXPECT_EQ(header.frameNumber, frame);
            EXPECT_EQ(header.kind, c.kind);

            dec::BasicCtrl control = dec::publicBasicCtrl;
            // The divisor sits at byte 36 of the record. At 1 the output has one pixel for each
            // stored pixel, plus the padding up to a multiple of 16.
            control.SetWord(36, 1);
            dec::StreamInfo info{};
            dec::DecodeStatus status{};
            if (!decoder.IsInitialized()) {
                ASSERT_EQ(decoder.Initialize(&control, compressed.data(), c.compressedSize - 4, &info, &status), 0);
            }
            // DecodeFrame accepts only the exact output size. Here 1080 lines become 1088, while
            // 1920 is already a multiple of 16.
            const uint32_t outWidth = (c.width + 15u) & ~15u, outHeight = (c.height + 15u) & ~15u;
            std::vector<uint8_t> out(size_t(outWidth) * outHeight * words * 2);
            ASSERT_EQ(decoder.DecodeFrame(compressed.data(), c.compressedSize - 4, out.data(), uint32_t(out.size()),
                                          0, 0, nullptr, 0, 0, &status, 0),
                      0);
            // Every pixel of the stored picture comes back as the sample of its 4 x 4 block.
            for (uint32_t y = 0; y < c.height; y += 3) {
                // Steps of 3 lines and 5 pixels share no factor with 4, so the walk reaches every
                // position within the 4 x 4 blocks, and both even and odd pixels, without
                // comparing the whole picture.
                for (uint32_t x = 0; x < c.width; x += 5) {
                    // The top left pixel of the block: (5, 3) maps to (4, 0).
                    const uint32_t sx = x / 4 * 4, sy = y / 4 * 4;
                    // Output lines are outWidth pixels long and input lines c.width, so the two
                    // indexes use different strides.
                    const size_t outAt = (size_t(y) * outWidth + x) * words;
                    const size_t inAt = (size_t(sy) * c.width + sx) * words;
                    if (c.kind == 1) {
                        // The sample's pair at sx holds Cb, Y, Cr.
                        const size_t pairAt = (size_t(sy) * c.width + sx) * 2;
                        // Output word 0 is Cb on even pixels and Cr on odd ones. For x = 5 the
                        // sample is at sx = 4, and its Cr is the third word of that pair.
                        ASSERT_EQ(WordAt(out, outAt), WordAt(picture, pairAt + (x % 2 == 0 ? 0 : 2)));
                        // The sample keeps a single Y, so all pixels of the block share the one
                        // from its first pixel.
                        ASSERT_EQ(WordAt(out, outAt + 1), WordAt(picture, pairAt + 1));
                    } else {
                        for (uint32_t k = 0; k < 3; ++k) {
                            ASSERT_EQ(WordAt(out, outAt + k), WordAt(picture, inAt + k)) << x << "," << y;
                        }
                    }
                }
            }
        }
        // Without this the next Initialize would be refused, and the frame number would not
        // restart.
        encoder.Terminate();
        EXPECT_FALSE(encoder.IsInitialized());
        ASSERT_EQ(encoder.Initialize(c.mode, &publicBasicCtrl, 0), 0);
        const std::vector<uint8_t> picture = Picture(c.width, c.height, words, 0);
        std::vector<uint8_t> compressed(c.compressedSize);
        uint32_t size = c.compressedSize;
        ASSERT_EQ(encoder.EncodeFrame(picture.data(), uint32_t(picture.size()), 0, 0, 0, 0, compressed.data(), &size,
                                      0, 0, 0),
                  0);
        orvane_halden_stand_in::FrameHeader header;
        // This time the reader gets exactly the size that EncodeFrame reported, which shows that
        // the frame is complete within it.
        ASSERT_TRUE(orvane_halden_stand_in::ReadFrame(compressed.data(), size, &header));
        EXPECT_EQ(header.frameNumber, 0u);
    }
}

TEST(RudmarEncoder, RefusesUnknownModesShortInputsAndOutputsWithoutRoom) {
    CEncoderMP4_API encoder;
    // More than the 345622 bytes that a 1280 x 720 frame asks for, so the refusals of the set-up
    // and of the input cannot come from lack of room.
    std::vector<uint8_t> out(1000000);
    uint32_t size = uint32_t(out.size());
    const std::vector<uint8_t> picture = Picture(1280, 720, 2, 0);
    EXPECT_EQ(encoder.EncodeFrame(picture.data(), uint32_t(picture.size()), 0, 0, 0, 0, out.data(), &size, 0, 0, 0),
              kNotSetUp);
    // 99 and 1203 lie just outside the accepted numbers and 110 in a gap between them.
    for (int32_t mode : {0, 99, 110, 1203, -1}) {
        EXPECT_EQ(encoder.Initialize(mode, &publicBasicCtrl, 0), kUnknownMode) << mode;
        EXPECT_FALSE(encoder.IsInitialized());
        EXPECT_FALSE(encoder.GetErrorText().empty());
    }
    ASSERT_EQ(encoder.Initialize(208, &publicBasicCtrl, 0), 0);
    // A successful set-up clears the text that the refused modes left behind.
    EXPECT_TRUE(encoder.GetErrorText().empty());
    // The refusal leaves the first set-up in force, and the calls below rely on it.
    EXPECT_EQ(encoder.Initialize(208, &publicBasicCtrl, 0), kNotSetUp);
    // A single missing byte is enough to be refused.
    EXPECT_EQ(encoder.EncodeFrame(picture.data(), uint32_t(picture.size() - 1), 0, 0, 0, 0, out.data(), &size, 0, 0,
                                  0),
              kShortInput);
    // The frame needs 18 + 320 x 180 x 6 bytes, and four more the decoder is not given.
    const uint32_t needed = 18 + 320 * 180 * 6 + 4;
    // `needed` is 345622. Capacities 0 and 3 are below the four reserved bytes; 345621 leaves
    // 345617 for a frame of 345618.
    for (uint32_t capacity : {0u, 3u, needed - 1}) {
        size = capacity;
        EXPECT_EQ(encoder.EncodeFrame(picture.data(), uint32_t(picture.size()), 0, 0, 0, 0, out.data(), &size, 0, 0,
                                      0),
                  kNoRoom)
            << capacity;
        EXPECT_FALSE(encoder.GetErrorText().empty());
    }
    // The smallest accepted capacity, which pins the limit from the other side.
    size = needed;
    EXPECT_EQ(encoder.EncodeFrame(picture.data(), uint32_t(picture.size()), 0, 0, 0, 0, out.data(), &size, 0, 0, 0),
              0);
    // The reported size leaves out the four extra bytes: 345618.
    EXPECT_EQ(size, needed - 4);
}

TEST(RudmarEncoder, LogsEachSetUpWithItsControlRecordAndEveryEnd) {
    // The log belongs to the whole process, so entries from encoders in other tests must go first.
    ClearEncoderLog();
    {
        BasicControl control = publicBasicCtrl;
        control.c[0] = 16;
        control.c[4] = 3;
        control.words[2] = 7;
        // Declared in the inner block so that its destructor has run before the log is read again
        // below.
        CEncoderMP4_API encoder;
        EXPECT_EQ(encoder.Initialize(99, &control, 0), kUnknownMode);
        ASSERT_EQ(encoder.Initialize(1001, &control, 0), 0);
        EXPECT_EQ(encoder.Initialize(1001, &control, 0), kNotSetUp);
        encoder.Terminate();
        ASSERT_EQ(encoder.Initialize(100, &publicBasicCtrl, 0), 0);
        // A copy taken while the encoder is alive, hence no destructions yet.
        const EncoderLog log = ReadEncoderLog();
        ASSERT_EQ(log.setups.size(), 2u);
        EXPECT_EQ(log.setups[0].mode, 1001);
        // The caller's changed values must appear here, while the second entry shows the default
        // 8; each entry keeps its own record.
        EXPECT_EQ(log.setups[0].control.c[0], 16);
        EXPECT_EQ(log.setups[0].control.c[4], 3);
        EXPECT_EQ(log.setups[0].control.words[2], 7u);
        EXPECT_EQ(log.setups[1].mode, 100);
        EXPECT_EQ(log.setups[1].control.c[0], 8);
        // The unknown mode 99 and the repeated set-up of 1001.
        EXPECT_EQ(log.refusedSetups, 2u);
        EXPECT_EQ(log.terminations, 1u);
        EXPECT_EQ(log.destructions, 0u);
    }
    const EncoderLog log = ReadEncoderLog();
    EXPECT_EQ(log.destructions, 1u);
    EXPECT_EQ(log.destroyedWhileSetUp, 1u) << "the second set-up was never ended";
    ClearEncoderLog();
    EXPECT_TRUE(ReadEncoderLog().setups.empty());
}

}  // namespace
