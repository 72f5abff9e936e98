// At one worker the decoder gives one answer: the same damaged stream and the same calls, seeks
// included, give the same pictures, seek results and counts in every run, however the machine
// schedules the worker against the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "avcdec.h"
#include "vesk_test/support.h"

namespace {

struct Answer {
    int code = 0;
    std::string pictures;
    std::string messages;  // avcdec's log without its error lines

    bool operator==(const Answer& other) const {
        return code == other.code && pictures == other.pictures && messages == other.messages;
    }
};

// Where and how often errors are reported says nothing of the result: what is compared is the
// pictures, the seek results, the counts and the exit code.
std::string WithoutErrorLines(const std::string& log) {
    std::istringstream lines(log);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("decoding failed") == std::string::npos) kept += line + "\n";
    }
    return kept;
}

// Streams from the decoder's fuzz target, less its four option bytes, with the calls that gave two
// answers from run to run.
TEST(OneWorker, DamagedStreamsGiveOneAnswerInEveryRun) {
    struct Case {
        const char* file;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"seek_back_onto_failed_picture_1",
         {"--field-output", "-f", "planar", "--split", "799,2398", "--seek-after", "1:-2"}},
        {"seek_back_onto_failed_picture_2", {"--whole-nal-units", "--seek-after", "1:-2"}},
        {"split_unit_failing_a_written_picture", {"--skip-b", "-f", "planar", "--split", "1"}},
    };
    constexpr int kRuns = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = vesk_test::ReadFileBytes(std::string(AVCU_TEST_REGRESSIONS) + "/" + c.file);
        ASSERT_GT(file.size(), 4u);
        const std::vector<uint8_t> stream(file.begin() + 4, file.end());
        std::vector<std::string> arguments = c.arguments;
        for (const char* more : {"-t", "1", "--timeout", "60000", "in.264", "out.yuv"}) arguments.push_back(more);
        AvcdecOptions options;
        std::string error;
        ASSERT_TRUE(ParseAvcdecArguments(arguments, &options, &error)) << error;

        // The runs go four at a time: decoders beside each other vary the timing all the more.
        std::vector<Answer> answers(kRuns);
        std::atomic<int> next{0};
        auto runs = [&] {
            for (int i = next++; i < kRuns; i = next++) {
                std::ostringstream pictures;
                std::ostringstream log;
                answers[i].code = RunAvcdec(options, stream, pictures, log, DefaultAvcdecApi());
                answers[i].pictures = pictures.str();
                answers[i].messages = WithoutErrorLines(log.str());
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back(runs);
        for (std::thread& thread : threads) thread.join();
        const Answer& first = answers[0];
        EXPECT_NE(first.messages.find(" pictures\n"), std::string::npos) << first.messages;
        int differing = 0;
        for (int i = 1; i < kRuns && differing < 3; ++i) {
            if (answers[i] == first) continue;
            ++differing;
            ADD_FAILURE() << "run " << i << " differs: " << answers[i].messages << "the first run: " << first.messages;
        }
    }
}

}  // namespace
