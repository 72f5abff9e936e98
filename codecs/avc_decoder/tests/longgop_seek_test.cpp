// Seeking, reset and B-slice skipping on long-GOP streams: a decode restarted at a GOP start
// (reset, optional forward seek, input from there) equals the sequential decode from that picture
// on, deblocked; backward seeks give their result words and re-deliver the stored pictures; with B
// slices skipped the output is ffmpeg's frames less the B pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "avcu/avcu_decoder.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

using Picture = std::vector<uint8_t>;

struct Session {
    std::vector<Picture> pictures;
    std::vector<uint32_t> words;  // result word of each call that delivered a picture
    bool failed = false;
    std::string log;
};

// Called after each delivered picture with the count so far; may seek or reset. Returning a byte
// offset >= 0 restarts the input there, after the stream's parameter sets (a reset drops them).
using Hook = std::function<long(AvcuDecoder*, size_t written)>;

// The sequence and picture parameter set units at the start of the stream.
std::vector<uint8_t> ParameterSets(const std::vector<uint8_t>& stream) {
    size_t begin = std::string::npos;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        const int type = stream[i + 3] & 0x1F;
        const size_t start = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
        if (type == 7 && begin == std::string::npos) begin = start;
        if (type != 7 && type != 8 && begin != std::string::npos) {
            return {stream.begin() + static_cast<long>(begin), stream.begin() + static_cast<long>(start)};
        }
        i += 2;
    }
    return {};
}

Session Drive(const std::vector<uint8_t>& stream, uint32_t threads, uint32_t flags, const Hook& hook) {
    Session session;
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&first, &info) != 0) {
        session.failed = true;
        session.log = "no SPS";
        return session;
    }
    info.thread_count = static_cast<uint8_t>(threads);
    info.flags = flags;
    info.timeout_ms = 5000;
    AvcuDecoder* decoder = nullptr;
    if (avcuOpenDecoder(&info, &decoder) != 0) {
        session.failed = true;
        session.log = "open failed";
        return session;
    }
    const size_t chroma_w = info.chroma_format_idc == 0 ? 0 : info.width / 2u;
    const size_t chroma_h = info.chroma_format_idc == 1 ? info.height / 2u : (info.chroma_format_idc ? info.height : 0u);
    const size_t bytes = (static_cast<size_t>(info.width) * info.height + 2 * chroma_w * chroma_h) *
                         (info.bit_depth_luma_minus8 > 0 ? 2 : 1);
    Picture buffer(bytes + 16);
    AvcuPicture picture{buffer.data(), nullptr, 0};
    // The input in 700-byte buffers, so that pictures come out while input remains.
    std::vector<uint8_t> restarted;
    const std::vector<uint8_t>* input = &stream;
    size_t position = 0;
    bool pending = true;
    AvcuStreamBuffer next{};
    auto prepare = [&]() {
        const size_t size = std::min<size_t>(700, input->size() - position);
        next = AvcuStreamBuffer{decoder, input->data() + position, static_cast<uint32_t>(size),
                                static_cast<uint8_t>(position + size == input->size() ? 1 : 0), position};
        position += size;
        pending = true;
    };
    prepare();
    for (int calls = 0; calls < 100000; ++calls) {
        AvcuStreamBuffer call{decoder, nullptr, 0, 0, 0};
        if (pending) call = next;
        const uint32_t word = avcuDecodeStream(&call, &picture);
        if (word & avcuMsgError) {
            session.failed = true;
            session.log = "error code " + std::to_string(avcuGetErrorCode(decoder));
            break;
        }
        if (pending && !(word & avcuMsgBufferRefused)) pending = false;
        if (word & avcuMsgPictureReady) {
            session.pictures.emplace_back(buffer.begin(), buffer.begin() + static_cast<long>(bytes));
            session.words.push_back(word);
            const long restart = hook ? hook(decoder, session.pictures.size()) : -1;
            if (restart >= 0) {
                restarted = ParameterSets(stream);
                restarted.insert(restarted.end(), stream.begin() + restart, stream.end());
                input = &restarted;
                position = 0;
                prepare();
                continue;
            }
        }
        if (word & avcuMsgEndOfStream) break;
        if ((word & avcuMsgEmptyStreamBuffer) && !pending && position < input->size()) prepare();
    }
    avcuCloseDecoder(decoder);
    return session;
}

// Byte offsets of the access units of IDR pictures (the GOP starts), with the number of access
// units before each.
struct GopStart {
    size_t offset;
    size_t pictures_before;
};

std::vector<GopStart> FindGopStarts(const std::vector<uint8_t>& stream) {
    std::vector<GopStart> starts;
    size_t units = 0;
    size_t last_aud = 0;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        const int type = stream[i + 3] & 0x1F;
        const size_t start = i > 0 && stream[i - 1] == 0 ? i - 1 : i;
        if (type == 9) {
            last_aud = start;
            ++units;
        } else if (type == 5 && (starts.empty() || starts.back().offset != last_aud)) {
            starts.push_back({last_aud, units - 1});
        }
        i += 2;
    }
    return starts;
}

std::string Describe(const Session& got, const std::vector<Picture>& want) {
    std::ostringstream out;
    out << "got " << got.pictures.size() << " pictures, want " << want.size();
    for (size_t i = 0; i < std::min(got.pictures.size(), want.size()); ++i) {
        if (got.pictures[i] != want[i]) {
            out << "; picture " << i << " differs";
            break;
        }
    }
    if (got.failed) out << "; " << got.log;
    out << "; got pictures as sequential indices:";
    for (const Picture& picture : got.pictures) {
        const auto at = std::find(want.begin(), want.end(), picture);
        out << " " << (at == want.end() ? -1 : static_cast<long>(at - want.begin()));
    }
    return out.str();
}

class LongGopSeek : public ::testing::Test {
protected:
    void MakeStream(const std::string& name, const std::string& pix_fmt, const std::string& extra) {
        const std::string dir = vesk_test::ScratchDir();
        std::string log;
        path_ = avc_e2e::MakeStream(
            dir,
            {name, "96x64", 28, pix_fmt, "testsrc2",
             "--aud --nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --weightp 0 --no-weightb "
             "--direct spatial --partitions i4x4,i8x8 --keyint 7 --min-keyint 7 --no-scenecut "
             "--bframes 2 --b-pyramid normal --ref 3 " + extra},
            &log);
        ASSERT_FALSE(path_.empty()) << log;
        stream_ = vesk_test::ReadFileBytes(path_);
        const Session sequential = Drive(stream_, 1, 0, nullptr);
        ASSERT_FALSE(sequential.failed) << sequential.log;
        reference_ = sequential.pictures;
        ASSERT_EQ(reference_.size(), 28u);
        gops_ = FindGopStarts(stream_);
        ASSERT_GE(gops_.size(), 3u);
    }

    std::vector<Picture> From(size_t first) const {
        return {reference_.begin() + static_cast<long>(std::min(first, reference_.size())), reference_.end()};
    }

    std::string path_;
    std::vector<uint8_t> stream_;
    std::vector<Picture> reference_;
    std::vector<GopStart> gops_;
};

// Reset in mid-decode, seek forward by 0..2 pictures (remembered until the SPS comes) and decode
// from each GOP start: the pictures from there on equal the sequential decode, the skipped
// reference pictures still deblocked for the ones that predict from them.
TEST_F(LongGopSeek, ResetAndSeekFromEachGopStartEqualsSequentialDecode) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    for (const char* format : {"yuv420p", "yuv422p10le"}) {
        SCOPED_TRACE(format);
        MakeStream(std::string("gops_") + format, format,
                   std::string(format) == "yuv420p"
                       ? ""
                       : "--profile high422 --input-csp i422 --output-csp i422 --input-depth 10 --output-depth 10");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(avc_e2e::MatchesFfmpeg(path_));
        for (const GopStart& gop : gops_) {
            for (int skip = 0; skip <= 2; ++skip) {
                const uint32_t threads = (gop.pictures_before + static_cast<size_t>(skip)) % 2 == 0 ? 1u : 3u;
                const Session restarted = Drive(stream_, threads, 0, [&](AvcuDecoder* decoder, size_t written) {
                    if (written != 2) return -1L;
                    EXPECT_EQ(avcuResetDecoder(decoder), 0u);
                    EXPECT_EQ(avcuSeekStream(decoder, skip), 0u);
                    return static_cast<long>(gop.offset);
                });
                std::vector<Picture> want(reference_.begin(), reference_.begin() + 2);
                const std::vector<Picture> tail = From(gop.pictures_before + static_cast<size_t>(skip));
                want.insert(want.end(), tail.begin(), tail.end());
                EXPECT_TRUE(!restarted.failed && restarted.pictures == want)
                    << "GOP at picture " << gop.pictures_before << ", skip " << skip << ", threads " << threads
                    << ": " << Describe(restarted, want);
            }
        }
    }
}

// A forward seek while decoding (the SPS known) drops the pictures passed over; the rest are
// exact, including those predicted from passed-over reference pictures.
TEST_F(LongGopSeek, ForwardSeekInMidStreamSkipsExactly) {
    VESK_REQUIRE_TOOL("x264");
    MakeStream("forward", "yuv420p", "");
    if (HasFatalFailure()) return;
    for (size_t after : {1u, 3u, 6u}) {
        for (int count : {1, 3}) {
            const Session session = Drive(stream_, 2, 0, [&](AvcuDecoder* decoder, size_t written) {
                if (written == after) {
                    EXPECT_EQ(avcuSeekStream(decoder, count), 0u);
                }
                return -1L;
            });
            std::vector<Picture> want(reference_.begin(), reference_.begin() + static_cast<long>(after));
            const std::vector<Picture> tail = From(after + static_cast<size_t>(count));
            want.insert(want.end(), tail.begin(), tail.end());
            EXPECT_TRUE(!session.failed && session.pictures == want)
                << "seek " << count << " after " << after << ": " << Describe(session, want);
        }
    }
}

// Backward seeks: pictures still stored are queued again (result 1) and delivered with 0x2001
// while more follow, then 0x0001; a seek past the first output picture stops there; a seek
// beyond the stored pictures answers 2.
TEST_F(LongGopSeek, BackwardSeekResultWordsAndPictures) {
    VESK_REQUIRE_TOOL("x264");
    MakeStream("backward", "yuv420p", "");
    if (HasFatalFailure()) return;
    {
        uint32_t result = 99;
        const Session session = Drive(stream_, 1, 0, [&](AvcuDecoder* decoder, size_t written) {
            if (written == 6) result = avcuSeekStream(decoder, -2);
            return -1L;
        });
        ASSERT_EQ(result, 1u);
        std::vector<Picture> want(reference_.begin(), reference_.begin() + 6);
        want.push_back(reference_[4]);
        want.push_back(reference_[5]);
        want.insert(want.end(), reference_.begin() + 6, reference_.end());
        EXPECT_TRUE(!session.failed && session.pictures == want) << Describe(session, want);
        ASSERT_GE(session.words.size(), 8u);
        EXPECT_EQ(session.words[6] & (avcuMsgPictureReady | avcuMsgMoreReoutput),
                  avcuMsgPictureReady | avcuMsgMoreReoutput);
        EXPECT_EQ(session.words[7] & avcuMsgMoreReoutput, 0u);
        EXPECT_NE(session.words[7] & avcuMsgPictureReady, 0u);
    }
    {
        // Back past the start: stops at the first output picture, re-delivering the two written.
        uint32_t result = 99;
        const Session session = Drive(stream_, 1, 0, [&](AvcuDecoder* decoder, size_t written) {
            if (written == 2) result = avcuSeekStream(decoder, -50);
            return -1L;
        });
        ASSERT_EQ(result, 1u);
        std::vector<Picture> want(reference_.begin(), reference_.begin() + 2);
        want.insert(want.end(), reference_.begin(), reference_.end());
        EXPECT_TRUE(!session.failed && session.pictures == want) << Describe(session, want);
    }
    {
        // Near the end the first pictures' stores have been recycled: 2, and decoding goes on.
        uint32_t result = 99;
        const Session session = Drive(stream_, 1, 0, [&](AvcuDecoder* decoder, size_t written) {
            if (written == 27) result = avcuSeekStream(decoder, -27);
            return -1L;
        });
        EXPECT_EQ(result, 2u);
        EXPECT_FALSE(session.failed) << session.log;
        EXPECT_GE(session.pictures.size(), reference_.size());
        EXPECT_EQ(session.pictures.back(), reference_.back());
    }
    {
        // Seeking is refused while B slices are skipped.
        uint32_t result = 99;
        Drive(stream_, 1, AVCU_FLAG_SKIP_B_SLICES, [&](AvcuDecoder* decoder, size_t written) {
            if (written == 1) result = avcuSeekStream(decoder, -1);
            return -1L;
        });
        EXPECT_EQ(result, 10u);
    }
}

// Frame types in output order from ffprobe.
std::vector<char> PictureTypes(const std::string& path) {
    const vesk_test::CommandResult result = vesk_test::Run(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " +
        vesk_test::ShellQuote(path));
    std::vector<char> types;
    for (char c : result.output) {
        if (c == 'I' || c == 'P' || c == 'B') types.push_back(c);
    }
    return types;
}

// With B slices skipped our output is ffmpeg's frames without the B pictures (x264 never predicts
// P pictures from B pictures, so the rest is exact).
TEST(LongGopSkipB, EqualsFfmpegLessBPictures) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("x264");
    const std::string dir = vesk_test::ScratchDir();
    const char* const variants[][3] = {
        {"skipb_pyr", "yuv420p", "--bframes 3 --b-pyramid strict --ref 3"},
        {"skipb_422", "yuv422p10le",
         "--bframes 2 --b-pyramid none --ref 2 --profile high422 --input-csp i422 --output-csp i422 "
         "--input-depth 10 --output-depth 10"},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v[0]);
        std::string log;
        const std::string path = avc_e2e::MakeStream(
            dir,
            {v[0], "96x64", 12, v[1], "mandelbrot",
             std::string("--aud --nal-hrd vbr --pic-struct --vbv-maxrate 4000 --vbv-bufsize 4000 --weightp 0 "
                         "--no-weightb --direct spatial --partitions i4x4,i8x8 --keyint 30 ") + v[2]},
            &log);
        ASSERT_FALSE(path.empty()) << log;
        const std::vector<char> types = PictureTypes(path);
        ASSERT_EQ(types.size(), 12u);
        ASSERT_NE(std::count(types.begin(), types.end(), 'B'), 0);
        avc_e2e::DecodeOptions options;
        options.threads = 2;
        options.extra_flags = AVCU_FLAG_SKIP_B_SLICES;
        avc_e2e::RawVideo ours;
        ASSERT_TRUE(avc_e2e::DecodeWithAvcu(vesk_test::ReadFileBytes(path), options, &ours, &log)) << log;
        avc_e2e::RawVideo all;
        ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, ours, false, &all, &log)) << log;
        ASSERT_EQ(all.Frames(), types.size());
        avc_e2e::RawVideo reference = all;
        reference.bytes.clear();
        const size_t frame = all.FrameBytes();
        for (size_t f = 0; f < types.size(); ++f) {
            if (types[f] == 'B') continue;
            reference.bytes.insert(reference.bytes.end(), all.bytes.begin() + static_cast<long>(f * frame),
                                   all.bytes.begin() + static_cast<long>((f + 1) * frame));
        }
        EXPECT_EQ(avc_e2e::CompareRawVideo(ours, reference), "");
    }
}

}  // namespace
