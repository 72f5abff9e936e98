// The result-word protocol of avcuDecodeStream, output order, seek and reset, with task handlers
// that read a stand-in stream (fake_stream.h).
#include <gtest/gtest.h>

#include <vector>

#include "api/decoder_context.h"
#include "fake_stream.h"
#include "syntax/parameter_sets.h"

namespace {

using fake_stream::Block;
using fake_stream::Join;
using fake_stream::Picture;

class DecodeProtocol : public ::testing::Test {
protected:
    void Open(uint8_t threads = 2, uint32_t flags = 0, uint32_t timeout_ms = 2000, bool count_deblocking = false) {
        services_ = fake_stream::Services(count_deblocking);
        const AvcuStreamInfo info = fake_stream::SmallStream(threads, 0, flags, timeout_ms);
        ASSERT_EQ(OpenDecoderWithServices(&info, &services_, &decoder_), 0u);
        // 64 x 32 4:2:0 planar: rows of 64 and 32 bytes.
        picture_bytes_.assign(64 * 32 + 2 * 32 * 16, 0xEE);
        picture_ = AvcuPicture{picture_bytes_.data(), &user_data_, 0};
    }
    void TearDown() override {
        if (decoder_ != nullptr) {
            EXPECT_EQ(avcuCloseDecoder(decoder_), 0u);
        }
    }
    uint32_t Decode(const std::vector<uint8_t>* data, bool end_of_stream = false, uint64_t user_value = 0) {
        AvcuStreamBuffer buffer{decoder_, data != nullptr ? data->data() : nullptr,
                                data != nullptr ? static_cast<uint32_t>(data->size()) : 0u,
                                static_cast<uint8_t>(end_of_stream), user_value};
        return avcuDecodeStream(&buffer, &picture_);
    }
    // Takes the picture of `word`, then calls without data until end of stream, collecting the value
    // of every picture written. Stops at an error unless `through_errors`.
    std::vector<int> RunToEnd(uint32_t word, bool through_errors = false, int max_calls = 500) {
        std::vector<int> values;
        for (int i = 0;; ++i) {
            if (word & avcuMsgPictureReady) values.push_back(picture_bytes_[0]);
            if ((word & avcuMsgEndOfStream) || ((word & avcuMsgError) && !through_errors) || i == max_calls) break;
            word = Decode(nullptr);
        }
        EXPECT_TRUE(word & avcuMsgEndOfStream) << std::hex << word;
        return values;
    }
    AvcuDecoderServices services_{};
    AvcuDecoder* decoder_ = nullptr;
    std::vector<uint8_t> picture_bytes_;
    AvcuUserData user_data_{};
    AvcuPicture picture_{};
};

TEST_F(DecodeProtocol, PicturesComeOutInOutputOrderWithTheirValuesAndUserData) {
    Open(3);
    // Decoding order I0 P3 B1 B2 P6 B4 B5, as a reordering stream would have them.
    const std::vector<uint8_t> stream =
        Join({Picture(0, 10, fake_stream::kReference), Picture(3, 13, fake_stream::kReference), Picture(1, 11),
              Picture(2, 12), Picture(6, 16, fake_stream::kReference), Picture(4, 14), Picture(5, 15)});
    uint32_t word = Decode(&stream, true, 0xABCDEF);
    std::vector<int> values;
    std::vector<uint64_t> user_values;
    for (int calls = 0; calls < 100 && !(word & (avcuMsgEndOfStream | avcuMsgError)); ++calls) {
        if (word & avcuMsgPictureReady) {
            values.push_back(picture_bytes_[0]);
            user_values.push_back(picture_.user_value);
            EXPECT_EQ(user_data_.bytes[0], 1);
            EXPECT_EQ(user_data_.bytes[1], picture_bytes_[0]);
            // Planar 8-bit: Y rows, then Cb rows, then Cr rows.
            EXPECT_EQ(picture_bytes_[64 * 32 - 1], picture_bytes_[0]);
            EXPECT_EQ(picture_bytes_[64 * 32], picture_bytes_[0] + 1);
            EXPECT_EQ(picture_bytes_[64 * 32 + 32 * 16], picture_bytes_[0] + 2);
        } else {
            EXPECT_EQ(picture_.user_value, 0u);
        }
        word = Decode(nullptr);
    }
    if (word & avcuMsgPictureReady) values.push_back(picture_bytes_[0]);
    EXPECT_EQ(word & avcuMsgError, 0u) << avcuGetErrorCode(decoder_);
    EXPECT_TRUE(word & avcuMsgEndOfStream);
    EXPECT_EQ(values, (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
    for (uint64_t value : user_values) EXPECT_EQ(value, 0xABCDEFu);
}

TEST_F(DecodeProtocol, NewBufferWhilePreviousIsUnreadIsRefusedThenIgnored) {
    Open(2);
    // The block unit stops reading after the first picture, so the last unit stays unread.
    const std::vector<uint8_t> first = Join({Picture(0, 20), Block(), Picture(1, 21)});
    const std::vector<uint8_t> second = Join({Picture(2, 22)});
    uint32_t word = Decode(&first);
    ASSERT_TRUE(word & avcuMsgPictureReady) << std::hex << word;
    EXPECT_EQ(picture_bytes_[0], 20);
    word = Decode(&second);
    EXPECT_EQ(word, static_cast<uint32_t>(avcuMsgBufferRefused));
    // Passed again while the refusal stands: a call without data, the buffer is not taken.
    word = Decode(&second);
    EXPECT_EQ(word, static_cast<uint32_t>(avcuMsgBufferRefused));
    EXPECT_EQ(decoder_->input_left, 4u);
    EXPECT_EQ(decoder_->input, first.data() + 8);
}

TEST_F(DecodeProtocol, EndOfStreamWordStaysUntilReset) {
    Open(2);
    const std::vector<uint8_t> stream = Join({Picture(0, 30), Picture(1, 31)});
    uint32_t word = Decode(&stream, true, 5);
    EXPECT_EQ(RunToEnd(word), (std::vector<int>{30, 31}));
    for (int i = 0; i < 3; ++i) {
        picture_.user_value = 99;
        word = Decode(&stream, false, 7);
        EXPECT_TRUE(word & avcuMsgEndOfStream);
        EXPECT_FALSE(word & avcuMsgBufferRefused) << "returned before looking at the buffer";
        EXPECT_FALSE(word & avcuMsgPictureReady);
        EXPECT_EQ(picture_.user_value, 0u);
    }
    ASSERT_EQ(avcuResetDecoder(decoder_), 0u);
    const std::vector<uint8_t> again = Join({Picture(0, 40)});
    Decode(&again, true);
    EXPECT_EQ(picture_bytes_[0], 40);
}

TEST_F(DecodeProtocol, CallWithoutProgressReturnsAfterItsTimeOut) {
    Open(2, 0, 300);
    // No store ever becomes free for the first unit: nothing can be read, written or reported.
    const std::vector<uint8_t> stuck = Join({Block(), Picture(0, 1)});
    uint32_t word = Decode(&stuck);
    EXPECT_EQ(word & (avcuMsgError | avcuMsgLockFailed), static_cast<uint32_t>(avcuMsgError | avcuMsgLockFailed));
    EXPECT_EQ(avcuGetErrorCode(decoder_), 12u);
    // Still stuck: the time-out bit stays until reset and no picture comes.
    word = Decode(nullptr);
    EXPECT_TRUE(word & avcuMsgLockFailed);
    EXPECT_FALSE(word & avcuMsgPictureReady);
    // The decoder stays usable after a reset.
    ASSERT_EQ(avcuResetDecoder(decoder_), 0u);
    const std::vector<uint8_t> good = Join({Picture(0, 50)});
    word = Decode(&good, true);
    EXPECT_TRUE(word & avcuMsgPictureReady) << std::hex << word;
    EXPECT_EQ(picture_bytes_[0], 50);
}

TEST_F(DecodeProtocol, FatalTaskResultReportsErrorAndWorkersLiveOn) {
    Open(2);
    const std::vector<uint8_t> stream = Join({Picture(0, 60, fake_stream::kFatal)});
    uint32_t word = Decode(&stream);
    ASSERT_TRUE(word & avcuMsgError) << std::hex << word;
    EXPECT_EQ(avcuGetErrorCode(decoder_), 9u);  // internal 15: a PPS that never came
    EXPECT_EQ(decoder_->live_workers, 2);
    ASSERT_EQ(avcuResetDecoder(decoder_), 0u);
    const std::vector<uint8_t> good = Join({Picture(0, 61), Picture(1, 62)});
    EXPECT_EQ(RunToEnd(Decode(&good, true)), (std::vector<int>{61, 62}));
}

TEST_F(DecodeProtocol, FailedPictureIsSkippedWhenTheStreamIsFlushed) {
    Open(2);
    const std::vector<uint8_t> stream =
        Join({Picture(0, 70), Picture(1, 71, fake_stream::kFatal), Picture(2, 72)});
    EXPECT_EQ(RunToEnd(Decode(&stream, true), true), (std::vector<int>{70, 72}));
}

TEST_F(DecodeProtocol, NullPictureRecordOrDataIsAnError) {
    Open(1);
    const std::vector<uint8_t> stream = Join({Picture(0, 1)});
    AvcuStreamBuffer buffer{decoder_, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    EXPECT_EQ(avcuDecodeStream(&buffer, nullptr), static_cast<uint32_t>(avcuMsgError));
    EXPECT_EQ(avcuGetErrorCode(decoder_), 6u);
    AvcuPicture no_data{nullptr, nullptr, 0};
    EXPECT_EQ(avcuDecodeStream(&buffer, &no_data), static_cast<uint32_t>(avcuMsgError));
    EXPECT_EQ(avcuGetErrorCode(decoder_), 6u);
    AvcuStreamBuffer null_data{decoder_, nullptr, 4, 0, 0};
    EXPECT_EQ(avcuDecodeStream(&null_data, &picture_), static_cast<uint32_t>(avcuMsgError));
    EXPECT_EQ(avcuGetErrorCode(decoder_), 7u);
    AvcuStreamBuffer no_decoder{nullptr, stream.data(), 4, 0, 0};
    EXPECT_EQ(avcuDecodeStream(&no_decoder, &picture_), static_cast<uint32_t>(avcuMsgError));
    EXPECT_EQ(avcuDecodeStream(nullptr, &picture_), static_cast<uint32_t>(avcuMsgError));
    // Without a user-data record the picture is still delivered.
    picture_.user_data = nullptr;
    const uint32_t word = Decode(&stream, true);
    EXPECT_TRUE(word & avcuMsgPictureReady);
}

TEST_F(DecodeProtocol, DoubledFrameIsWrittenTwice) {
    Open(2);
    const std::vector<uint8_t> stream =
        Join({Picture(0, 80, fake_stream::kDoubled), Picture(2, 81), Picture(3, 82)});
    EXPECT_EQ(RunToEnd(Decode(&stream, true)), (std::vector<int>{80, 80, 81, 82}));
}

TEST_F(DecodeProtocol, ForwardSeekSkipsPicturesBackwardSeekWritesStoredOnesAgain) {
    Open(2);
    decoder_->sps_list->valid = 1;  // as if the stream's SPS had been parsed
    const std::vector<uint8_t> stream =
        Join({Picture(0, 90), Picture(1, 91), Picture(2, 92), Picture(3, 93), Picture(4, 94), Picture(5, 95),
              Picture(6, 96), Picture(7, 97)});
    // The buffer may be reported used up before the first picture is written: call on for it.
    uint32_t word = Decode(&stream);
    for (int i = 0; i < 20 && !(word & avcuMsgPictureReady); ++i) word = Decode(nullptr);
    ASSERT_TRUE(word & avcuMsgPictureReady) << std::hex << word;
    EXPECT_EQ(picture_bytes_[0], 90);
    EXPECT_EQ(avcuSeekStream(decoder_, 2), 0u);  // past 91 and 92
    std::vector<int> values;
    for (int i = 0; i < 20 && values.size() < 3; ++i) {
        word = Decode(nullptr);
        if (word & avcuMsgPictureReady) values.push_back(picture_bytes_[0]);
    }
    EXPECT_EQ(values, (std::vector<int>{93, 94, 95}));
    // Back by two: 94 and 95 again, the first flagged as followed by more.
    EXPECT_EQ(avcuSeekStream(decoder_, -2), 1u);
    std::vector<uint32_t> words;
    values.clear();
    for (int i = 0; i < 20 && values.size() < 3; ++i) {
        word = Decode(nullptr);
        if (word & avcuMsgPictureReady) {
            values.push_back(picture_bytes_[0]);
            words.push_back(word & (avcuMsgPictureReady | avcuMsgMoreReoutput));
        }
    }
    EXPECT_EQ(values, (std::vector<int>{94, 95, 96}));
    EXPECT_EQ(words, (std::vector<uint32_t>{0x2001, 0x0001, 0x0001}));
    // Back beyond the first picture: stops at the first output key. The forward seek may have passed
    // over 91 before a worker decoded it; then only 90 can be written again and the seek says so.
    const uint32_t back = avcuSeekStream(decoder_, -50);
    ASSERT_TRUE(back == 1u || back == 2u) << back;
    values.clear();
    for (int i = 0; i < 20 && values.size() < 2; ++i) {
        word = Decode(nullptr);
        if (word & avcuMsgPictureReady) values.push_back(picture_bytes_[0]);
    }
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0], 90);
    if (back == 1u) {
        EXPECT_EQ(values, (std::vector<int>{90, 91}));
    }
}

TEST_F(DecodeProtocol, SeekBeforeAnySpsIsRememberedAndSkipBRefusesSeeking) {
    Open(1);
    EXPECT_EQ(avcuSeekStream(decoder_, 0), 0u);
    EXPECT_EQ(avcuSeekStream(decoder_, 3), 0u);
    EXPECT_EQ(decoder_->pending_skip, 3u);
    EXPECT_EQ(avcuSeekStream(decoder_, -4), 0u);
    EXPECT_EQ(decoder_->pending_skip, 0u);
    EXPECT_EQ(avcuCloseDecoder(decoder_), 0u);
    decoder_ = nullptr;
    Open(1, AVCU_FLAG_SKIP_B_SLICES);
    EXPECT_EQ(avcuSeekStream(decoder_, 1), 10u);
}

TEST_F(DecodeProtocol, DeblockingRunsUnlessSwitchedOff) {
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off);
        fake_stream::DeblockCalls() = 0;
        Open(2, off ? AVCU_FLAG_NO_DEBLOCKING : 0u, 2000, true);
        const std::vector<uint8_t> stream = Join({Picture(0, 1), Picture(1, 2), Picture(2, 3)});
        EXPECT_EQ(RunToEnd(Decode(&stream, true)).size(), 3u);
        EXPECT_EQ(fake_stream::DeblockCalls(), off ? 0 : 3);
        EXPECT_EQ(avcuCloseDecoder(decoder_), 0u);
        decoder_ = nullptr;
    }
}

TEST_F(DecodeProtocol, StoresAreRecycledOverALongStream) {
    Open(2);
    // 60 pictures through 24 stores; frame buffers are given back as stores are reused.
    std::vector<std::vector<uint8_t>> units;
    for (int i = 0; i < 60; ++i) units.push_back(Picture(static_cast<uint8_t>(i), static_cast<uint8_t>(i + 100)));
    const std::vector<uint8_t> stream = Join(units);
    const std::vector<int> values = RunToEnd(Decode(&stream, true));
    ASSERT_EQ(values.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(values[i], i + 100);
    int frames_in_use = 0;
    for (uint32_t i = 0; i < decoder_->frame_buffer_count; ++i) frames_in_use += decoder_->frame_buffers[i].users;
    EXPECT_LE(frames_in_use, 24);
}

TEST_F(DecodeProtocol, DefaultDecoderRefusesASequenceSetItCannotParse) {
    const AvcuStreamInfo info = fake_stream::SmallStream(2);
    ASSERT_EQ(avcuOpenDecoder(&info, &decoder_), 0u);
    picture_bytes_.assign(4096, 0);
    picture_ = AvcuPicture{picture_bytes_.data(), nullptr, 0};
    const std::vector<uint8_t> stream = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 1, 0x68};
    uint32_t word = Decode(&stream, true);
    EXPECT_TRUE(word & avcuMsgError);
    EXPECT_EQ(avcuGetErrorCode(decoder_), 15u);
    // A damaged unit does not stop the decoder: the rest of the stream is read to its end.
    for (int i = 0; i < 20 && !(word & avcuMsgEndOfStream); ++i) word = Decode(nullptr);
    EXPECT_TRUE(word & avcuMsgEndOfStream);
    EXPECT_EQ(avcuResetDecoder(decoder_), 0u);
    AvcuStreamBuffer buffer{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo facts;
    EXPECT_EQ(avcuGetStreamInfo(&buffer, &facts), 8u);
    EXPECT_EQ(avcuGetStreamInfo(nullptr, &facts), 6u);
    EXPECT_EQ(avcuGetStreamInfo(&buffer, nullptr), 6u);
}

TEST(DecodeClose, CloseAfterATimedOutCallReleasesEverything) {
    const AvcuDecoderServices services = fake_stream::Services();
    const AvcuStreamInfo info = fake_stream::SmallStream(2, 0, 0, 20);
    AvcuDecoder* decoder = nullptr;
    ASSERT_EQ(OpenDecoderWithServices(&info, &services, &decoder), 0u);
    std::vector<uint8_t> bytes(4096);
    AvcuPicture picture{bytes.data(), nullptr, 0};
    const std::vector<uint8_t> stream = Join({fake_stream::Slow(250), Block(), Picture(0, 1)});
    AvcuStreamBuffer buffer{decoder, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    const uint32_t word = avcuDecodeStream(&buffer, &picture);
    EXPECT_TRUE(word & avcuMsgError);
    EXPECT_EQ(avcuGetErrorCode(decoder), 12u);
    // A worker is still inside the slow task: the pause times out, yet everything is released
    // (the leak checker and the thread count tests watch this).
    EXPECT_EQ(avcuCloseDecoder(decoder), 12u);
}

}  // namespace
