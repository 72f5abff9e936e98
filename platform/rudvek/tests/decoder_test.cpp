// The decoder object's slots, its set-up state and the default set-up record.
#include <gtest/gtest.h>

#include <cstring>

#include "rudvek/decoder_mp4.h"

namespace {

using namespace orvane_halden_mp4stp_decoder;

// A pointer to a virtual member holds 1 + the slot's byte offset in the table (Itanium C++ ABI).
template <class F>
size_t SlotOf(F member) {
    static_assert(sizeof(F) == 2 * sizeof(void*));
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    return (words[0] - 1) / sizeof(void*);
}

TEST(RudvekDecoder, CallersFindEachOperationInItsSlot) {
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::Initialize), 2u);
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::DecodeFrame), 3u);
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::Terminate), 7u);
    EXPECT_EQ(SlotOf(&CDecoderMP4_API::IsInitialized), 8u);
}

TEST(RudvekDecoder, StartsNotSetUpAndStaysSoUntilASetUpSucceeds) {
    CDecoderMP4_API decoder;
    EXPECT_FALSE(decoder.IsInitialized());
    BasicCtrl control = publicBasicCtrl;
    StreamInfo info{};
    DecodeStatus status{};
    const uint8_t data[8] = {};
    EXPECT_EQ(decoder.Initialize(&control, data, sizeof data, &info, &status), kNotImplemented);
    EXPECT_FALSE(decoder.IsInitialized());
    EXPECT_EQ(decoder.DecodeFrame(data, sizeof data, nullptr, 0, 0, 0, nullptr, 0, 0, &status, 0), kNotImplemented);
    decoder.Terminate();
    EXPECT_FALSE(decoder.IsInitialized());
}

TEST(RudvekDecoder, DefaultRecordHoldsItsWordsLittleEndian) {
    const uint32_t expected[22] = {6, 0, 10, 1, 1, 0, 0, 0, 0xFFFFFFFFu, 1, 1, 0, 0, 0, 0x00010000u};
    for (size_t i = 0; i < 22; ++i) {
        EXPECT_EQ(publicBasicCtrl.Word(4 * i), expected[i]) << i;
    }
    EXPECT_EQ(publicBasicCtrl.bytes[8], 10);
    EXPECT_EQ(publicBasicCtrl.bytes[58], 1);  // the one byte of word 14 that is set
    BasicCtrl control = publicBasicCtrl;
    control.SetWord(36, 0x01020304u);
    EXPECT_EQ(control.bytes[36], 4);
    EXPECT_EQ(control.bytes[39], 1);
    EXPECT_EQ(control.Word(36), 0x01020304u);
}

}  // namespace
