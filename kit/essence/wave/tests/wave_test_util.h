// Helpers of the WAVE tests: sample patterns, header fields and outside readers' answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mostel/log.h"
#include "sabrel/create_wave.h"
#include "vesk_test/support.h"

namespace wave_test {

using Bytes = std::vector<uint8_t>;

// Deterministic sample bytes that are not periodic at any small length.
inline Bytes SampleBytes(size_t count, uint32_t seed = 1) {
    Bytes bytes(count);
    uint32_t state = seed * 2654435761u + 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345;
        b = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

inline uint32_t U32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The 44-byte header this library writes.
inline Bytes Header(uint32_t riffSize, uint16_t channels, uint32_t rate, uint16_t bits,
                    uint32_t dataSize) {
    Bytes h;
    h.reserve(44);  // no regrowth in insert, where GCC 12 sees a false bound
    auto text = [&h](const char* s) { h.insert(h.end(), s, s + 4); };
    auto u32 = [&h](uint32_t v) { for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&h](uint16_t v) { h.push_back(static_cast<uint8_t>(v)); h.push_back(static_cast<uint8_t>(v >> 8)); };
    text("RIFF");
    u32(riffSize);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(static_cast<uint16_t>(bits / 8 * channels));
    u16(bits);
    text("data");
    u32(dataSize);
    return h;
}

// Sample bytes as sox decodes them, in the file's own encoding.
inline Bytes SoxRawSamples(const std::string& path) {
    const std::string raw = path + ".raw";
    const auto result = vesk_test::Run("sox " + vesk_test::ShellQuote(path) + " -t raw " +
                                       vesk_test::ShellQuote(raw));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return vesk_test::ReadFileBytes(raw);
}

inline std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

inline std::string Tool(const std::string& commandLine) {
    const auto result = vesk_test::Run(commandLine);
    EXPECT_EQ(result.exitCode, 0) << commandLine << "\n" << result.output;
    return Trim(result.output);
}

// Asserts that exactly the given messages were logged, in order, each as an error record of the
// given source file with an empty category.
inline void ExpectLogged(const kivo_middle_common::LogCapture& capture, const std::string& file,
                         const std::vector<std::string>& messages) {
    const auto records = capture.Records();
    std::vector<std::string> got;
    for (const auto& r : records) {
        got.push_back(r.message);
        EXPECT_EQ(r.file, file) << r.message;
        EXPECT_EQ(r.level, 0) << r.message;
        EXPECT_EQ(r.category, "") << r.message;
        EXPECT_FALSE(r.function.empty()) << r.message;
        EXPECT_GT(r.line, 0) << r.message;
    }
    EXPECT_EQ(got, messages);
}

// Opens `path` on the writer and writes the 44 bytes of placeholder the header will overwrite,
// then `samples`; the recording stays open.
inline void StartRecording(CCreateWAVE& writer, const std::string& path, const Bytes& samples) {
    ASSERT_EQ(writer.SetFilename(path.c_str()), sabrel::kWaveSuccess);
    ASSERT_EQ(writer.Open(), sabrel::kWaveSuccess);
    const Bytes placeholder(44);
    ASSERT_EQ(writer.Write(reinterpret_cast<const char*>(placeholder.data()), 44), sabrel::kWaveSuccess);
    ASSERT_EQ(writer.Write(reinterpret_cast<const char*>(samples.data()), samples.size()),
              sabrel::kWaveSuccess);
}

// A whole recording of `samples`: started as above, then closed, which writes the header.
inline void Record(CCreateWAVE& writer, const std::string& path, const Bytes& samples) {
    ASSERT_NO_FATAL_FAILURE(StartRecording(writer, path, samples));
    ASSERT_EQ(writer.Close(), sabrel::kWaveSuccess);
}

// One call with the status it must answer and the messages it must log.
struct CallCase {
    const char* name;
    std::function<long()> call;
    long code;
    std::vector<std::string> messages;
};

// Runs the calls in order, each under its own capture, records checked as ExpectLogged does.
inline void ExpectCalls(const std::vector<CallCase>& cases, const std::string& file) {
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(c.call(), c.code);
        ExpectLogged(capture, file, c.messages);
    }
}

}  // namespace wave_test
