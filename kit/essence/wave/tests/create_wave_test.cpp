/*
 * Tests the WAVE writer against exact file bytes, outside audio tools and expected log records,
 * and the name rule across writer, reader and salvager. Most tests record into a scratch folder
 * and compare the 44 header bytes with sizes worked out from the file length: the RIFF size is the
 * length less 8, the data size the length less 44. The rest drive the calls into refusal or
 * failure and check the code, the records and the state the writer is left in.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sabrel/create_wave.h"
#include "sabrel/read_wave.h"
#include "sabrel/salvage_wave.h"
#include "wave_test_util.h"

namespace fs = std::filesystem;
using namespace sabrel;
using namespace wave_test;
using kivo_middle_common::LogCapture;

namespace {

TEST(CreateWAVE, WritesTheHeaderOverThePlaceholder) {
    const std::string path = vesk_test::ScratchDir() + "/memo.wav";
    const Bytes samples = SampleBytes(24000);
    CCreateWAVE writer;
    Record(writer, path, samples);

    const Bytes file = vesk_test::ReadFileBytes(path);
    // 24000 sample bytes and the 44-byte header; the RIFF size is then 24044 - 8 = 24036.
    ASSERT_EQ(file.size(), 24044u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 44), Header(24036, 1, 12000, 16, 24000));
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), samples);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. Only the owner may read and write a new
    // recording.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// No setting is made before Open, so the header also shows the defaults: one channel, 12000 Hz, 16
// bits. With no samples the file is the header alone, and its RIFF size is 44 - 8 = 36.
TEST(CreateWAVE, CloseRightAfterOpenLeavesAnEmptyRecording) {
    const std::string path = vesk_test::ScratchDir() + "/E.WAV";
    CCreateWAVE writer;
    ASSERT_EQ(writer.SetFilename(path.c_str()), kWaveSuccess);
    ASSERT_EQ(writer.Open(), kWaveSuccess);
    // Starts at 99 so that the 0 expected below must have been stored by the call.
    unsigned long position = 99;
    EXPECT_EQ(writer.GetFilePosition(&position), kWaveSuccess);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(writer.Open(), kWaveSuccess);  // open already: nothing changes
    EXPECT_EQ(writer.Close(), kWaveSuccess);
    EXPECT_EQ(writer.Close(), kWaveSuccess);  // not open
    EXPECT_EQ(vesk_test::ReadFileBytes(path), Header(36, 1, 12000, 16, 0));
}

// An existing file is opened without truncation: the header covers the whole file.
TEST(CreateWAVE, ExistingFileKeepsItsLength) {
    const std::string path = vesk_test::ScratchDir() + "/old.wav";
    vesk_test::WriteFileBytes(path, Bytes(1000, 0x55));
    CCreateWAVE writer;
    Record(writer, path, SampleBytes(100));
    const Bytes file = vesk_test::ReadFileBytes(path);
    ASSERT_EQ(file.size(), 1000u);
    // The new header and samples cover only the first 144 bytes, yet the sizes describe all 1000:
    // 1000 - 8 = 992 and 1000 - 44 = 956.
    EXPECT_EQ(U32(file, 4), 992u);
    EXPECT_EQ(U32(file, 40), 956u);
}

// A rate and sample size that the writer accepts; the channel count is 1 throughout.
struct FormatCase {
    unsigned long rate;
    unsigned short bits;
};

// Three independent programs read each file, so a header that is wrong in the same way in the
// writer and in the test helpers would still be noticed.
TEST(CreateWAVE, OutsideReadersAgreeOnFormatLengthAndSamples) {
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const FormatCase cases[] = {{12000, 16}, {12000, 8}, {48000, 16}, {48000, 24}, {12000, 24}};
    const std::string dir = vesk_test::ScratchDir();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bits) + " bits");
        const size_t sampleCount = c.rate / 4;  // a quarter of a second
        // Bytes, not samples: 12000 Hz gives 3000 samples, which take 3000 bytes at 8 bits, 6000
        // at 16 and 9000 at 24.
        const Bytes samples = SampleBytes(sampleCount * c.bits / 8, c.rate + c.bits);
        const std::string path = dir + "/m" + std::to_string(c.rate) + "_" + std::to_string(c.bits) + ".wav";
        CCreateWAVE writer;
        ASSERT_EQ(writer.SetSamplingRate(c.rate), kWaveSuccess);
        ASSERT_EQ(writer.SetBitsPerSample(c.bits), kWaveSuccess);
        ASSERT_EQ(writer.SetChannels(1), kWaveSuccess);
        Record(writer, path, samples);
        const std::string q = vesk_test::ShellQuote(path);

        EXPECT_EQ(Tool("sox --i -r " + q), std::to_string(c.rate));
        EXPECT_EQ(Tool("sox --i -c " + q), "1");
        EXPECT_EQ(Tool("sox --i -b " + q), std::to_string(c.bits));
        EXPECT_EQ(Tool("sox --i -s " + q), std::to_string(sampleCount));
        // Compares the decoded samples as well, since correct header fields alone would not show
        // that the data starts at the right byte.
        EXPECT_EQ(SoxRawSamples(path), samples);

        EXPECT_EQ(Tool("ffprobe -v error -of csv=p=0 -show_entries "
                       "stream=sample_rate,channels,bits_per_sample,duration_ts " + q),
                  std::to_string(c.rate) + ",1," + std::to_string(c.bits) + "," +
                      std::to_string(sampleCount));

        // The last field is the length in milliseconds, 250 for the quarter second in every case.
        EXPECT_EQ(Tool("mediainfo --Inform='Audio;%SamplingRate%|%Channels%|%BitDepth%|%Duration%' " + q),
                  std::to_string(c.rate) + "|1|" + std::to_string(c.bits) + "|250");
    }
}

TEST(CreateWAVE, SettingsAreCheckedAndFrozenWhileOpen) {
    const std::string dir = vesk_test::ScratchDir();
    CCreateWAVE writer;
    LogCapture capture;
    // Each value is refused by its own setter, before any file is involved.
    EXPECT_EQ(writer.SetSamplingRate(44100), kWaveInvalidValue);
    EXPECT_EQ(writer.SetChannels(2), kWaveInvalidValue);
    EXPECT_EQ(writer.SetBitsPerSample(12), kWaveInvalidValue);
    ExpectLogged(capture, "CreateWAVE",
                 {"The Vaule of ulSamplingRate is invalid...", "The Vaule of usChannels is invalid...",
                  "The Vaule of usBitsPerSample is invalid..."});
    // Empties the capture so that the count of four below covers only the calls made while the
    // file is open.
    capture.Clear();

    const std::string path = dir + "/frozen.wav";
    ASSERT_EQ(writer.SetFilename(path.c_str()), kWaveSuccess);
    ASSERT_EQ(writer.Open(), kWaveSuccess);
    // These values are accepted when no file is open, so kWaveBusy can only come from the open
    // recording.
    EXPECT_EQ(writer.SetSamplingRate(48000), kWaveBusy);
    EXPECT_EQ(writer.SetChannels(1), kWaveBusy);
    EXPECT_EQ(writer.SetBitsPerSample(24), kWaveBusy);
    EXPECT_EQ(writer.SetFilename((dir + "/other.wav").c_str()), kWaveBusy);
    EXPECT_EQ(capture.CountMessage("Can't Set untill Close()"), 4u);
    EXPECT_EQ(writer.Close(), kWaveSuccess);
    // The refused settings left no trace: the header still has the default rate and sample size,
    // and the refused name produced no file.
    EXPECT_EQ(vesk_test::ReadFileBytes(path), Header(36, 1, 12000, 16, 0));
    EXPECT_FALSE(fs::exists(dir + "/other.wav"));
}

// After a recording the sample format goes back to 16 bits while the rate stays; the header of
// the next recording is consistent with what it states.
TEST(CreateWAVE, ReuseAfterClose) {
    const std::string dir = vesk_test::ScratchDir();
    CCreateWAVE writer;
    ASSERT_EQ(writer.SetSamplingRate(48000), kWaveSuccess);
    ASSERT_EQ(writer.SetBitsPerSample(24), kWaveSuccess);
    Record(writer, dir + "/first.wav", SampleBytes(30));
    // 30 sample bytes, ten samples of 24 bits, and the 44-byte header.
    EXPECT_EQ(Bytes(vesk_test::ReadFileBytes(dir + "/first.wav")).size(), 74u);
    EXPECT_EQ(writer.Open(), kWaveNotReady);  // the name went with the close
    Record(writer, dir + "/second.wav", SampleBytes(20));
    const Bytes second = vesk_test::ReadFileBytes(dir + "/second.wav");
    // 20 + 44 - 8 = 56. The rate of 48000 was set before the first recording, while the 24 bits
    // have given way to 16.
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 44), Header(56, 1, 48000, 16, 20));
    EXPECT_EQ(Bytes(vesk_test::ReadFileBytes(dir + "/first.wav")).size(), 74u);
    // Offset 34 holds the bits per sample. The first file keeps its 24, so neither the refused
    // Open nor the second recording wrote to it.
    EXPECT_EQ(U16(vesk_test::ReadFileBytes(dir + "/first.wav"), 34), 24);
}

TEST(CreateWAVE, FailuresGiveTheirCodesAndRecords) {
    const std::string dir = vesk_test::ScratchDir();
    CCreateWAVE writer;
    const char data[4] = {1, 2, 3, 4};
    unsigned long position = 0;
    // The order of the cases matters: the writer is shared, and the last case checks the state
    // left behind by the one before it.
    const std::vector<CallCase> cases = {
        {"open without a name", [&] { return writer.Open(); }, kWaveNotReady,
         {"The output filename isn't still set..."}},
        {"null name", [&] { return writer.SetFilename(nullptr); }, kWaveNullArgument,
         {"pcFilename is NULL..."}},
        {"bad name", [&] { return writer.SetFilename("memo.wv"); }, kWaveInvalidValue,
         {"The value of pFilename is invalid..."}},
        {"write before open", [&] { return writer.Write(data, 4); }, kWaveNotReady,
         {"You must Open() before..."}},
        {"null data", [&] { return writer.Write(nullptr, 4); }, kWaveNullArgument,
         {"pDataTrans is NULL..."}},
        {"null position", [&] { return writer.GetFilePosition(nullptr); }, kWaveNullArgument,
         {"pPosition is NULL..."}},
        {"position when closed", [&] { return writer.GetFilePosition(&position); },
         kWavePositionFailed, {"Can't Get Position"}},
        {"missing folder",
         [&] {
             // The name itself is valid, so it is accepted here; the missing folder is noticed
             // only by Open. Two records are expected for that one failure, a general one and then
             // the writer's own.
             EXPECT_EQ(writer.SetFilename((dir + "/none/x.wav").c_str()), kWaveSuccess);
             return writer.Open();
         },
         kWaveOpenFailed, {"Can't open...", "Can't open output_file..."}},
        {"name gone after failed open", [&] { return writer.Open(); }, kWaveNotReady,
         {"The output filename isn't still set..."}},
    };
    ExpectCalls(cases, "CreateWAVE");
}

TEST(CreateWAVE, FailedWriteClosesTheRecording) {
    const std::string link = vesk_test::ScratchDir() + "/full.wav";
    // On Linux /dev/full can be opened but fails each write with "no space left". The link gives
    // it a name ending in ".wav", which SetFilename requires.
    fs::create_symlink("/dev/full", link);
    CCreateWAVE writer;
    ASSERT_EQ(writer.SetFilename(link.c_str()), kWaveSuccess);
    ASSERT_EQ(writer.Open(), kWaveSuccess);
    // Created after Open, so that only the records of the failing Write are compared.
    LogCapture capture;
    const Bytes samples = SampleBytes(4096);
    EXPECT_EQ(writer.Write(reinterpret_cast<const char*>(samples.data()), samples.size()),
              kWaveWriteFailed);
    ExpectLogged(capture, "CreateWAVE", {"Write Error..."});
    capture.Clear();
    // A single byte is refused with kWaveNotReady instead of kWaveWriteFailed, which shows that
    // the failure closed the file and no further write was tried.
    EXPECT_EQ(writer.Write(reinterpret_cast<const char*>(samples.data()), 1), kWaveNotReady);
    EXPECT_EQ(writer.Close(), kWaveSuccess);  // closed already
    EXPECT_EQ(writer.Open(), kWaveNotReady);   // and without a name
}

// Writer and reader share one column because both also take ".mxf"; the salvager takes ".wav"
// alone.
struct NameCase {
    std::string name;
    bool writerAndReader;
    bool salvager;
};

// The cases sit on both sides of each limit: ".wav" has 4 characters and fails, "a.wav" has 5 and
// passes; 507 + 4 = 511 characters pass, 508 + 4 = 512 fail.
TEST(WaveNames, AcceptedNames) {
    const NameCase cases[] = {
        {"a.wav", true, true},     {"memo.WAV", true, true},   {"x.WaV", true, true},
        {"clip.MXF", true, false}, {"clip.mxf", true, false},  {".wav", false, false},
        {"memo.wa", false, false}, {"memo.wavx", false, false}, {"memo.mp3", false, false},
        {std::string(507, 'n') + ".wav", true, true},
        {std::string(508, 'n') + ".wav", false, false},
    };
    for (const NameCase& c : cases) {
        // The long names are traced by their length to keep the output readable.
        SCOPED_TRACE(c.name.size() > 20 ? std::to_string(c.name.size()) + " characters" : c.name);
        LogCapture quiet;
        CCreateWAVE writer;
        CReadWAVE reader;
        const long expected = c.writerAndReader ? kWaveSuccess : kWaveInvalidValue;
        EXPECT_EQ(writer.SetFilename(c.name.c_str()), expected);
        EXPECT_EQ(reader.SetFilename(c.name.c_str()), expected);
        // The salvager checks the name before it looks for the file (none of these exists).
        ASSERT_NE(::access(c.name.c_str(), F_OK), 0);
        // An accepted name therefore gets as far as opening and gives kWaveOpenFailed, while a
        // refused one stops at kWaveInvalidValue. The 511-character name also fails to open, as
        // Linux file systems commonly limit one name to 255 bytes.
        EXPECT_EQ(CSalvageWAVE().Salvage(c.name.c_str()),
                  c.salvager ? kWaveOpenFailed : kWaveInvalidValue);
    }
}

}  // namespace
