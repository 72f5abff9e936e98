// The avcdec tool's decoding loop and command line, over a decoder with stand-in reading handlers.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "avcdec.h"
#include "fake_stream.h"

namespace {

using fake_stream::Join;
using fake_stream::Picture;

uint32_t FakeStreamInfo(const AvcuStreamBuffer* buffer, AvcuStreamInfo* info) {
    if (buffer == nullptr || info == nullptr) return 6;
    *info = fake_stream::SmallStream(0);
    info->thread_count = 0;
    info->timeout_ms = 0;
    return 0;
}

uint32_t FakeOpen(const AvcuStreamInfo* params, AvcuDecoder** decoder) {
    static const AvcuDecoderServices services = fake_stream::Services();
    return OpenDecoderWithServices(params, &services, decoder);
}

AvcdecApi FakeApi() {
    AvcdecApi api = DefaultAvcdecApi();
    api.get_stream_info = FakeStreamInfo;
    api.open = FakeOpen;
    return api;
}

AvcdecOptions Parse(std::vector<std::string> arguments) {
    AvcdecOptions options;
    std::string error;
    arguments.push_back("in.264");
    arguments.push_back("out.yuv");
    EXPECT_TRUE(ParseAvcdecArguments(arguments, &options, &error)) << error;
    return options;
}

// Values of the pictures in a rawvideo yuv420p file of 64 x 32 pictures, checking each is uniform.
std::vector<int> PictureValues(const std::string& bytes) {
    const size_t picture = 64 * 32 * 3 / 2;
    EXPECT_EQ(bytes.size() % picture, 0u);
    std::vector<int> values;
    for (size_t offset = 0; offset + picture <= bytes.size(); offset += picture) {
        const int value = static_cast<uint8_t>(bytes[offset]);
        EXPECT_EQ(static_cast<uint8_t>(bytes[offset + 64 * 32 - 1]), value);
        EXPECT_EQ(static_cast<uint8_t>(bytes[offset + 64 * 32]), value + 1) << "Cb plane right after Y";
        EXPECT_EQ(static_cast<uint8_t>(bytes[offset + 64 * 32 + 32 * 16]), value + 2) << "Cr plane after Cb";
        values.push_back(value);
    }
    return values;
}

const std::vector<uint8_t> kStream =
    Join({Picture(0, 10), Picture(2, 12), Picture(1, 11), Picture(3, 13), Picture(4, 14)});

TEST(Avcdec, WritesPicturesInOutputOrderWhateverTheBufferSplit) {
    for (const char* split : {"", "4", "8,4,12"}) {
        SCOPED_TRACE(split);
        AvcdecOptions options = std::string(split).empty() ? Parse({"-t", "2"}) : Parse({"-t", "2", "--split", split});
        std::ostringstream output;
        std::ostringstream log;
        EXPECT_EQ(RunAvcdec(options, kStream, output, log, FakeApi()), 0) << log.str();
        EXPECT_EQ(PictureValues(output.str()), (std::vector<int>{10, 11, 12, 13, 14}));
    }
}

TEST(Avcdec, NativeFormatWritesTheWritersLayout) {
    AvcdecOptions options = Parse({"--format", "yv12"});
    std::ostringstream output;
    std::ostringstream log;
    EXPECT_EQ(RunAvcdec(options, kStream, output, log, FakeApi()), 0) << log.str();
    const std::string bytes = output.str();
    ASSERT_EQ(bytes.size(), 5u * (64 * 32 * 3 / 2));
    EXPECT_EQ(static_cast<uint8_t>(bytes[64 * 32]), 12) << "yv12 puts Cr first";
}

TEST(Avcdec, ScriptedResetAndSeek) {
    // After two pictures: reset and start again from the third unit (byte 8).
    AvcdecOptions options = Parse({"--reset-after", "2:8"});
    std::ostringstream output;
    std::ostringstream log;
    EXPECT_EQ(RunAvcdec(options, kStream, output, log, FakeApi()), 0) << log.str();
    // The restarted stream (slots 1, 3, 4) has gaps before each picture; the flush at the end of the
    // stream passes them, so 11, 13 and 14 follow.
    const std::vector<int> values = PictureValues(output.str());
    EXPECT_EQ(values, (std::vector<int>{10, 11, 11, 13, 14}));
    EXPECT_NE(log.str().find("reset to byte 8: 0"), std::string::npos) << log.str();
}

// The decoder counts pictures lost since open or the last reset: avcdec keeps what was counted
// before a reset. Here the decoder has counted 5 before the reset and none after it.
uint32_t g_lost_since_reset = 0;

TEST(Avcdec, PicturesLostBeforeAResetAreCounted) {
    AvcdecApi api = FakeApi();
    api.lost_pictures = [](const AvcuDecoder*) { return g_lost_since_reset; };
    api.reset = [](AvcuDecoder* decoder) {
        g_lost_since_reset = 0;
        return avcuResetDecoder(decoder);
    };
    g_lost_since_reset = 5;
    std::ostringstream output;
    std::ostringstream log;
    EXPECT_EQ(RunAvcdec(Parse({"--reset-after", "2:8"}), kStream, output, log, api), 1) << log.str();
    EXPECT_EQ(PictureValues(output.str()), (std::vector<int>{10, 11, 11, 13, 14}));
    EXPECT_NE(log.str().find("avcdec: 5 pictures lost"), std::string::npos) << log.str();
}

// A B picture refused for want of an order names what is missing: the stream may have a picture
// order count of type 0 that is out of range, which is not a stream without one.
TEST(Avcdec, BPicturesWithoutAnOrderAreNamedByWhatIsMissing) {
    AvcdecApi api = FakeApi();
    api.decode = [](AvcuStreamBuffer*, AvcuPicture*) { return static_cast<uint32_t>(avcuMsgError | avcuMsgEndOfStream); };
    api.error_code = [](const AvcuDecoder*) { return static_cast<uint32_t>(AVCU_ERR_STREAM); };
    api.refused_tools = [](const AvcuDecoder*) { return static_cast<uint32_t>(AVCU_TOOL_B_WITHOUT_TIMING); };
    std::ostringstream output;
    std::ostringstream log;
    EXPECT_EQ(RunAvcdec(Parse({}), kStream, output, log, api), 1);
    EXPECT_NE(log.str().find("the stream uses B pictures without picture timing SEI that their picture order count "
                             "does not order (it is not type 0 in a sequence of frames, or is outside the range the "
                             "decoder follows), which the decoder does not decode"),
              std::string::npos)
        << log.str();
}

TEST(Avcdec, ReportsDecoderErrorsAndStreamsWithoutSps) {
    std::ostringstream output;
    std::ostringstream log;
    const std::vector<uint8_t> failing = Join({Picture(0, 1, fake_stream::kFatal)});
    EXPECT_EQ(RunAvcdec(Parse({}), failing, output, log, FakeApi()), 1);
    EXPECT_NE(log.str().find("decoding failed (code 9)"), std::string::npos) << log.str();
    // The decoder as built cannot parse parameter sets yet: avcdec says so and stops.
    log.str("");
    const std::vector<uint8_t> stream = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E, 0, 0, 1, 0x68};
    EXPECT_EQ(RunAvcdec(Parse({}), stream, output, log, DefaultAvcdecApi()), 2);
    EXPECT_NE(log.str().find("no sequence parameter set"), std::string::npos);
}

// A picture the decoder cannot decode costs that picture: the ones after it are still written, and
// the run ends with exit code 1 and the reason.
TEST(Avcdec, PicturesAroundAFailedOneAreWrittenAndTheExitCodeSaysOne) {
    std::ostringstream output;
    std::ostringstream log;
    const std::vector<uint8_t> stream = Join({Picture(0, 10), Picture(1, 11, fake_stream::kFatal), Picture(2, 12)});
    EXPECT_EQ(RunAvcdec(Parse({}), stream, output, log, FakeApi()), 1) << log.str();
    EXPECT_EQ(PictureValues(output.str()), (std::vector<int>{10, 12})) << log.str();
    EXPECT_NE(log.str().find("decoding failed (code 9)"), std::string::npos) << log.str();
}

// Answers that carry only an error, one per failed unit, come many in a row at several workers when
// a stream is damaged: the run goes on through them to the pictures after them. A decoder that does
// nothing but repeat an error (more of them than the units handed over hold) still ends the run.
int g_error_answers = 0;

TEST(Avcdec, AnswersThatReportAnErrorAreProgress) {
    AvcdecApi api = FakeApi();
    api.decode = [](AvcuStreamBuffer* buffer, AvcuPicture* picture) -> uint32_t {
        if (buffer->size == 0 && g_error_answers != 0) {
            if (g_error_answers > 0) --g_error_answers;
            return avcuMsgError;
        }
        return avcuDecodeStream(buffer, picture);
    };
    std::vector<std::vector<uint8_t>> units;
    std::vector<int> values;
    for (int i = 0; i < 100; ++i) {
        units.push_back(Picture(static_cast<uint8_t>(i), static_cast<uint8_t>(10 + i)));
        values.push_back(10 + i);
    }
    const std::vector<uint8_t> stream = Join(units);
    std::ostringstream output;
    std::ostringstream log;
    g_error_answers = 80;  // more than the 64 answers in a row that bring nothing
    EXPECT_EQ(RunAvcdec(Parse({}), stream, output, log, api), 1) << log.str();
    EXPECT_EQ(log.str().find("no progress"), std::string::npos) << log.str();
    EXPECT_EQ(PictureValues(output.str()), values);

    output.str("");
    log.str("");
    g_error_answers = -1;  // for ever
    EXPECT_EQ(RunAvcdec(Parse({}), stream, output, log, api), 1);
    EXPECT_NE(log.str().find("the decoder makes no progress"), std::string::npos);
    g_error_answers = 0;
}

TEST(Avcdec, CommandLine) {
    const AvcdecOptions options =
        Parse({"-t", "3", "-f", "v210", "--whole-nal-units", "--decode-order", "--field-output", "--skip-b",
               "--no-deblocking", "--timeout", "250", "--split", "100,7", "--seek-after", "5:-2",
               "--reset-after", "1:0", "-v"});
    EXPECT_EQ(options.threads, 3u);
    EXPECT_EQ(options.format, "v210");
    EXPECT_EQ(options.flags, AVCU_FLAG_WHOLE_NAL_UNITS | AVCU_FLAG_DECODE_ORDER_OUTPUT | AVCU_FLAG_FIELD_OUTPUT |
                                 AVCU_FLAG_SKIP_B_SLICES | AVCU_FLAG_NO_DEBLOCKING);
    EXPECT_EQ(options.timeout_ms, 250u);
    EXPECT_EQ(options.split, (std::vector<uint32_t>{100, 7}));
    ASSERT_EQ(options.actions.size(), 2u);
    EXPECT_EQ(options.actions[0].kind, AvcdecAction::kReset);  // ordered by picture count
    EXPECT_EQ(options.actions[1].value, -2);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.input, "in.264");

    const std::vector<std::vector<std::string>> bad = {
        {"in"},
        {"in", "out", "extra"},
        {"-t", "256", "in", "out"},
        {"-f", "nv12", "in", "out"},
        {"--split", "0", "in", "out"},
        {"--split", "4,,4", "in", "out"},
        {"--seek-after", "3", "in", "out"},
        {"--reset-after", "3:-1", "in", "out"},
        {"--timeout", "in", "out"},
        {"--bogus", "in", "out"},
        {"in", "out", "-t"},
    };
    for (const auto& arguments : bad) {
        AvcdecOptions ignored;
        std::string error;
        EXPECT_FALSE(ParseAvcdecArguments(arguments, &ignored, &error)) << arguments[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
