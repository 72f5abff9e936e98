/*
 * Checks how a log record is built and delivered: SetMessage and the stream operator fill it, and
 * its destruction hands it to the current sink, here a LogCapture. Each test therefore ends the
 * record's life, with an inner block or a temporary, before it reads the capture. Captures nest,
 * with the innermost one receiving the records.
 */
#include "mostel/log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

using kivo_middle_common::Hex;
using kivo_middle_common::Log;
using kivo_middle_common::LogCapture;
using kivo_middle_common::LogRecord;

TEST(LogTest, RecordCarriesPositionLevelAndFormattedMessage) {
    LogCapture capture;
    {
        Log log("", "Open", "CreateWAVE", 120, 0);
        log.SetMessage("Can't open %s (%d).", "A.WAV", 2);
        EXPECT_EQ(capture.Count(), 0u) << "written only when the record goes away";
    }
    ASSERT_EQ(capture.Count(), 1u);
    const LogRecord r = capture.Records()[0];
    EXPECT_EQ(r.category, "");
    EXPECT_EQ(r.function, "Open");
    EXPECT_EQ(r.file, "CreateWAVE");
    EXPECT_EQ(r.line, 120);
    EXPECT_EQ(r.level, 0);
    EXPECT_EQ(r.message, "Can't open A.WAV (2).");
}

TEST(LogTest, StreamedTextFollowsTheMessageAndSetMessageReplaces) {
    LogCapture capture;
    {
        Log log("cat", "Check", "Clip", 7, 1);
        log.SetMessage("first");
        // This call discards "first" and leaves "x=", to which the stream then adds 12, "
        // expected=" and 0xFFF8FFFE.
        log.SetMessage("x%s", "=");
        log << 12 << " expected=" << Hex(0xFFF8FFFEUL);
    }
    {
        Log log(nullptr, nullptr, nullptr, 0, 0);  // null texts are empty
        log << std::string(300, 'a');               // longer than any small buffer
    }
    const std::vector<LogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, "cat");
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].message, "x=12 expected=0xFFF8FFFE");
    EXPECT_EQ(records[1].function, "");
    EXPECT_EQ(records[1].message, std::string(300, 'a'));
    EXPECT_TRUE(capture.HasMessage("x=12 expected=0xFFF8FFFE"));
    // HasMessage compares whole messages, so a mere prefix does not match.
    EXPECT_FALSE(capture.HasMessage("x=12"));
}

TEST(LogTest, LongFormattedMessageIsKeptWhole) {
    LogCapture capture;
    // With the two brackets the result is 1002 characters, enough to expose truncation by a fixed
    // formatting buffer.
    const std::string name(1000, 'n');
    { Log("", "f", "F", 1, 0).SetMessage("<%s>", name.c_str()); }
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_EQ(capture.Records()[0].message, "<" + name + ">");
}

TEST(LogTest, HexPrintsEightUpperCaseDigits) {
    // Short values are padded with zeros to eight digits, and the last case loses its bit 32, so
    // 0x1FFFFFFFF prints as 0xFFFFFFFF.
    const struct {
        unsigned long value;
        const char* text;
    } cases[] = {{0, "0x00000000"}, {1, "0x00000001"}, {0xFFF8FFFFUL, "0xFFF8FFFF"},
                 {0xabcUL, "0x00000ABC"}, {0x1FFFFFFFFUL, "0xFFFFFFFF"}};  // held as 32 bits
    for (const auto& c : cases) {
        std::ostringstream out;
        Hex(c.value).Print(out);
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(LogTest, CaptureRestoresThePreviousSinkAndCollectsFromManyThreads) {
    LogCapture outer;
    {
        LogCapture inner;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i) Log("", "worker", "T", t, 0) << "m" << t;
            });
        }
        // Joining first guarantees that each temporary record has been destroyed and delivered: 4
        // threads x 50 records = 200, 50 of them from thread 3.
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(inner.Count(), 200u);
        EXPECT_EQ(inner.CountMessage("m3"), 50u);
    }
    Log("", "after", "T", 1, 0) << "back";
    ASSERT_EQ(outer.Count(), 1u);
    EXPECT_EQ(outer.Records()[0].message, "back");
    outer.Clear();
    EXPECT_EQ(outer.Count(), 0u);
}
