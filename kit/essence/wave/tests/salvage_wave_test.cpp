/*
 * Checks the repair of recordings that were cut off before their header was written. Salvage works
 * on the file in place: it overwrites the first 44 bytes with a default header, 12000 Hz mono
 * 16-bit, and leaves the length and the remaining bytes alone. The header declares everything but
 * the last 32768 bytes, so a file needs at least 32768 + 44 = 32812 bytes. The results are
 * compared byte for byte, then read through sox and the library's reader.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "sabrel/create_wave.h"
#include "sabrel/read_wave.h"
#include "sabrel/salvage_wave.h"
#include "wave_test_util.h"

using namespace sabrel;
using namespace wave_test;
using kivo_middle_common::LogCapture;

namespace {

// The 44 zero bytes match the placeholder that StartRecording writes ahead of the samples.
Bytes Concat44(const Bytes& samples) {
    Bytes out(44);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

TEST(SalvageWAVE, WritesADefaultHeaderForAllButTheLast32KiB) {
    const std::string path = vesk_test::ScratchDir() + "/cut.wav";
    const Bytes content = SampleBytes(100000);
    vesk_test::WriteFileBytes(path, content);
    CSalvageWAVE salvager;
    LogCapture capture;
    ASSERT_EQ(salvager.Salvage(path.c_str()), kWaveSuccess);
    EXPECT_EQ(capture.Count(), 0u);
    const Bytes file = vesk_test::ReadFileBytes(path);
    ASSERT_EQ(file.size(), 100000u);  // not truncated
    // Worked from the length: 100000 - 32768 = 67232 bytes are declared, so the RIFF size is 67232
    // - 8 = 67224 and the data size 67232 - 44 = 67188.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), Header(67224, 1, 12000, 16, 67188));
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), content.begin() + 44));
}

// A recording interrupted before its header was written, cut at several lengths: what the
// salvage keeps is read back sample for sample by sox and by the reader.
TEST(SalvageWAVE, InterruptedRecordingsBecomeReadable) {
    VESK_REQUIRE_TOOL("sox");
    const std::string dir = vesk_test::ScratchDir();
    const std::string recording = dir + "/REC.WAV";
    const Bytes samples = SampleBytes(120000);
    {
        CCreateWAVE writer;
        ASSERT_NO_FATAL_FAILURE(StartRecording(writer, recording, samples));
        writer.Clear();  // interrupted: closed without a header
    }
    ASSERT_EQ(vesk_test::ReadFileBytes(recording), Concat44(samples));

    // From the smallest length accepted, which keeps no samples, through one that keeps a single
    // odd byte, up to the whole recording of 44 + 120000 bytes.
    for (size_t length : {size_t{32812}, size_t{32813}, size_t{50001}, size_t{77777},
                          size_t{100000}, size_t{120044}}) {
        SCOPED_TRACE(length);
        const std::string path = dir + "/cut" + std::to_string(length) + ".wav";
        Bytes cut = vesk_test::ReadFileBytes(recording);
        cut.resize(length);
        vesk_test::WriteFileBytes(path, cut);
        ASSERT_EQ(CSalvageWAVE().Salvage(path.c_str()), kWaveSuccess);
        EXPECT_EQ(vesk_test::ReadFileBytes(path).size(), length);

        // Unsigned, so a length below 32812 in the list would wrap around.
        const size_t kept = length - 32768 - 44;
        // Two bytes per sample under the default header. For 50001 bytes, 17189 are kept: sox
        // counts 8594 whole samples and drops the odd byte, while the reader below returns all
        // 17189.
        const size_t wholeSamples = kept / 2;
        EXPECT_EQ(Tool("sox --i -s " + vesk_test::ShellQuote(path)), std::to_string(wholeSamples));
        EXPECT_EQ(SoxRawSamples(path), Bytes(samples.begin(), samples.begin() + wholeSamples * 2));

        CReadWAVE reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), kWaveSuccess);
        ASSERT_EQ(reader.Open(), kWaveSuccess);
        unsigned long dataSize = 0;
        EXPECT_EQ(reader.GetDataSize(&dataSize), kWaveSuccess);
        EXPECT_EQ(dataSize, kept);
        Bytes read(kept);
        // An empty vector's data() may be null, and Read refuses a null buffer.
        if (kept > 0) {
            EXPECT_EQ(reader.Read(reinterpret_cast<char*>(read.data()), kept), kWaveSuccess);
        }
        EXPECT_EQ(read, Bytes(samples.begin(), samples.begin() + kept));
    }
}

TEST(SalvageWAVE, FailuresGiveTheirCodes) {
    const std::string dir = vesk_test::ScratchDir();
    struct Case {
        const char* name;
        std::string path;
        size_t size;  // of the file made first, when the path is set
        long code;
        std::string message;
    };
    // The MXF file really exists, so its refusal rests on the name. 32811 is one byte short of the
    // smallest length that the test above salvages.
    const Case cases[] = {
        {"MXF name", dir + "/clip.MXF", 100000, kWaveInvalidValue, "The value of pFileName is invalid..."},
        {"missing", dir + "/none.wav", 0, kWaveOpenFailed, "Can't open..."},
        {"32800 bytes", dir + "/short.wav", 32800, kWaveFileSizeInvalid, "File Size is invalid..."},
        {"32811 bytes", dir + "/short2.wav", 32811, kWaveFileSizeInvalid, "File Size is invalid..."},
        {"empty", dir + "/empty.wav", 0, kWaveFileSizeInvalid, "File Size is invalid..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "missing" and "empty" both have size 0, so the name decides which of them gets a file.
        if (c.size > 0 || std::string(c.name) == "empty") {
            vesk_test::WriteFileBytes(c.path, Bytes(c.size, 7));
        }
        LogCapture capture;
        EXPECT_EQ(CSalvageWAVE().Salvage(c.path.c_str()), c.code);
        ExpectLogged(capture, "SalvageWAVE", {c.message});
        if (c.size > 0) {  // left as it was
            EXPECT_EQ(vesk_test::ReadFileBytes(c.path), Bytes(c.size, 7));
        }
    }
    // Null is tried apart from the table because its path is a std::string, which can't hold a
    // null pointer.
    LogCapture capture;
    EXPECT_EQ(CSalvageWAVE().Salvage(nullptr), kWaveNullArgument);
    ExpectLogged(capture, "SalvageWAVE", {"pcFileName is NULL..."});
}

}  // namespace
