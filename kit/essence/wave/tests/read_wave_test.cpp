/*
 * Exercises the WAVE reader against files from the library's own writer, from sox and ffmpeg, and
 * from bytes put together in memory. The tests name a file, open it, compare the header getters
 * with known values, then read the samples back, which start where Open leaves the position. The
 * failure tests also compare the log records, so the wording and order of messages are part of
 * what is pinned down. The reader is stateful: a name must be set before Open, and a close or a
 * failed Open drops both the name and the header values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sabrel/create_wave.h"
#include "sabrel/read_wave.h"
#include "wave_test_util.h"

using namespace sabrel;
using namespace wave_test;
using kivo_middle_common::LogCapture;

namespace {

// Zero defaults matter: a getter that reports success without writing leaves a 0 here, not
// garbage.
struct HeaderValues {
    unsigned long rate = 0;
    unsigned short channels = 0;
    unsigned short bits = 0;
    unsigned long fileSize = 0;
    unsigned long headerSize = 0;
    unsigned long dataSize = 0;
};

// Also called on readers that were never opened or are closed again, so these six getters must
// answer success with no file open, unlike GetFilePosition. The checks are EXPECT because gtest's
// ASSERT macros return without a value and can't be used in a function that returns one.
HeaderValues Values(CReadWAVE& reader) {
    HeaderValues v;
    EXPECT_EQ(reader.GetSamplingRate(&v.rate), kWaveSuccess);
    EXPECT_EQ(reader.GetChannels(&v.channels), kWaveSuccess);
    EXPECT_EQ(reader.GetBitsPerSample(&v.bits), kWaveSuccess);
    EXPECT_EQ(reader.GetFileSize(&v.fileSize), kWaveSuccess);
    EXPECT_EQ(reader.GetHeaderSize(&v.headerSize), kWaveSuccess);
    EXPECT_EQ(reader.GetDataSize(&v.dataSize), kWaveSuccess);
    return v;
}

// Reads from the current position, so call it right after Open to start at the first sample. A
// short read also answers success; it shows only in the caller's comparison, as zeros left at the
// end of the buffer.
Bytes ReadAllSamples(CReadWAVE& reader, size_t size) {
    Bytes out(size);
    EXPECT_EQ(reader.Read(reinterpret_cast<char*>(out.data()), size), kWaveSuccess);
    return out;
}

TEST(ReadWAVE, ReadsWhatTheWriterWrote) {
    const std::string path = vesk_test::ScratchDir() + "/memo.wav";
    const Bytes samples = SampleBytes(3000);
    {
        // The inner scope destroys the writer before the reader opens the same path. Record has
        // already closed it by then, which is what writes the header.
        CCreateWAVE writer;
        ASSERT_EQ(writer.SetSamplingRate(48000), kWaveSuccess);
        ASSERT_EQ(writer.SetBitsPerSample(24), kWaveSuccess);
        ASSERT_NO_FATAL_FAILURE(Record(writer, path, samples));
    }
    CReadWAVE reader;
    const HeaderValues before = Values(reader);
    // The header size is left out of this sum, so nothing is claimed about its value before Open.
    EXPECT_EQ(before.rate + before.channels + before.bits + before.fileSize + before.dataSize, 0u);
    ASSERT_EQ(reader.SetFilename(path.c_str()), kWaveSuccess);
    ASSERT_EQ(reader.Open(), kWaveSuccess);
    const HeaderValues v = Values(reader);
    EXPECT_EQ(v.rate, 48000u);
    EXPECT_EQ(v.channels, 1);
    EXPECT_EQ(v.bits, 24);
    EXPECT_EQ(v.fileSize, 3044u);
    EXPECT_EQ(v.headerSize, 44u);
    EXPECT_EQ(v.dataSize, 3000u);
    unsigned long position = 0;
    EXPECT_EQ(reader.GetFilePosition(&position), kWaveSuccess);
    // Open leaves the position just behind the 44-byte header, so the next Read starts with the
    // first sample.
    EXPECT_EQ(position, 44u);
    EXPECT_EQ(ReadAllSamples(reader, 3000), samples);

    // Seeking counts from the start of the file; a read past the end is short and answers 0.
    ASSERT_EQ(reader.Seek(3000, SEEK_SET), kWaveSuccess);
    // The file has 3044 bytes, so 44 remain after a seek to 3000. The 0xEE fill shows where the
    // read stopped: bytes 0 to 43 are replaced by the last samples, and byte 44 must still hold
    // the fill.
    Bytes tail(100, 0xEE);
    EXPECT_EQ(reader.Read(reinterpret_cast<char*>(tail.data()), tail.size()), kWaveSuccess);
    EXPECT_TRUE(std::equal(samples.end() - 44, samples.end(), tail.begin()));
    EXPECT_EQ(tail[44], 0xEE);
    // The name can't be changed while a file is open; the refusal leaves the reader open, so the
    // Close below still succeeds.
    EXPECT_EQ(reader.SetFilename(path.c_str()), kWaveBusy);
    EXPECT_EQ(reader.Close(), kWaveSuccess);
    EXPECT_EQ(Values(reader).rate, 0u);  // values go with the close
    EXPECT_EQ(reader.Open(), kWaveNotReady);  // and so does the name
}

// One command line of an outside tool with the header it should produce. Each command must contain
// both placeholders, because the test replaces them without checking that they were found.
struct ToolCase {
    const char* name;
    std::string command;  // %IN% raw samples, %OUT% the WAVE file
    unsigned long rate;
    unsigned short channels;
    unsigned short bits;
    uint32_t fmtSize;
    const char* extraChunk;  // a chunk expected between fmt and data
};

TEST(ReadWAVE, ReadsFilesOfOutsideWriters) {
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("ffmpeg");
    const ToolCase cases[] = {
        {"sox 16-bit stereo", "sox -t raw -r 48000 -e signed -b 16 -c 2 %IN% %OUT%", 48000, 2, 16,
         16, nullptr},
        {"sox 24-bit extensible", "sox -t raw -r 48000 -e signed -b 24 -c 1 %IN% %OUT%", 48000, 1,
         24, 40, "fact"},
        {"sox 8-bit", "sox -t raw -r 12000 -e unsigned -b 8 -c 1 %IN% %OUT%", 12000, 1, 8, 16,
         nullptr},
        {"ffmpeg 16-bit with LIST", "ffmpeg -v error -y -f s16le -ar 12000 -ac 1 -i %IN% %OUT%",
         12000, 1, 16, 16, "LIST"},
        {"ffmpeg 24-bit extensible with LIST",
         "ffmpeg -v error -y -f s24le -ar 48000 -ac 1 -i %IN% -c:a pcm_s24le %OUT%", 48000, 1, 24,
         40, "LIST"},
    };
    const std::string dir = vesk_test::ScratchDir();
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = 1200;
        // Size in bytes: 1200 frames of 16-bit stereo give 1200 * 2 * 16 / 8 = 4800, and 24-bit
        // mono gives 3600. The bit depth doubles as the seed, so cases of different depth get
        // different patterns.
        const Bytes samples = SampleBytes(frames * c.channels * c.bits / 8, c.bits);
        const std::string raw = dir + "/in.raw";
        const std::string path = dir + "/out.wav";
        vesk_test::WriteFileBytes(raw, samples);
        std::string command = c.command;
        command.replace(command.find("%IN%"), 4, vesk_test::ShellQuote(raw));
        command.replace(command.find("%OUT%"), 5, vesk_test::ShellQuote(path));
        Tool(command);
        const Bytes file = vesk_test::ReadFileBytes(path);
        // Also guards the fixed-offset read of the fmt size below, which needs at least 20 bytes.
        ASSERT_GT(file.size(), 44u);
        // Offset 16 follows "RIFF", its size, "WAVE" and "fmt ", four bytes each.
        ASSERT_EQ(U32(file, 16), c.fmtSize);  // the fixture is what the case says
        const std::string text(file.begin(), file.end());
        if (c.extraChunk) {
            ASSERT_NE(text.find(c.extraChunk), std::string::npos);
        }
        // The search starts behind the fmt chunk: 12 bytes of RIFF header, 8 of chunk header, then
        // the fmt body. That is 36 for a 16-byte body and 60 for a 40-byte one.
        const size_t dataAt = text.find("data", 12 + 8 + c.fmtSize);
        ASSERT_NE(dataAt, std::string::npos);

        CReadWAVE reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), kWaveSuccess);
        ASSERT_EQ(reader.Open(), kWaveSuccess);
        const HeaderValues v = Values(reader);
        EXPECT_EQ(v.rate, c.rate);
        EXPECT_EQ(v.channels, c.channels);
        EXPECT_EQ(v.bits, c.bits);
        EXPECT_EQ(v.fileSize, file.size());
        // The header size runs to the first sample, so it includes any chunk before the data and
        // the 8 bytes of the data chunk's own id and length. Without extra chunks that is 36 + 8 =
        // 44.
        EXPECT_EQ(v.headerSize, dataAt + 8);
        EXPECT_EQ(v.dataSize, samples.size());
        EXPECT_EQ(ReadAllSamples(reader, samples.size()), samples);
    }
}

// Chunks of odd size carry a pad byte, as RIFF has it.
TEST(ReadWAVE, SkipsOddSizedChunksWithTheirPadByte) {
    const std::string path = vesk_test::ScratchDir() + "/odd.wav";
    Bytes header = Header(0, 1, 12000, 16, 4);
    // Splits the header at 36, between the fmt chunk and the data chunk, to put a LIST chunk in
    // between.
    Bytes file(header.begin(), header.begin() + 36);
    file.reserve(header.size() + 12);  // no regrowth in insert, where GCC 12 sees a false bound
    // A LIST chunk with length 3, its three bytes and one pad byte. The literal is split because
    // "\x00abc" would be taken as a single hex escape.
    const char list[] = "LIST\x03\x00\x00\x00" "abc\x00";
    // 12 bytes: 8 of chunk header, 3 of content, 1 of padding. The literal's own terminator stays
    // out.
    file.insert(file.end(), list, list + 12);
    file.insert(file.end(), header.begin() + 36, header.end());
    const Bytes samples = {1, 2, 3, 4};
    file.insert(file.end(), samples.begin(), samples.end());
    // One byte is enough: the file has 36 + 12 + 8 + 4 = 60 bytes, so the size is 52, and the
    // other three size bytes are already 0.
    file[4] = static_cast<uint8_t>(file.size() - 8);
    vesk_test::WriteFileBytes(path, file);
    CReadWAVE reader;
    ASSERT_EQ(reader.SetFilename(path.c_str()), kWaveSuccess);
    ASSERT_EQ(reader.Open(), kWaveSuccess);
    // 44 plus the 12 bytes of the LIST chunk. A reader that ignored the pad byte would look for
    // the next chunk id one byte early and miss "data".
    EXPECT_EQ(Values(reader).headerSize, 56u);
    EXPECT_EQ(ReadAllSamples(reader, 4), samples);
}

struct BadFileCase {
    const char* name;
    Bytes bytes;
    long code;
    std::vector<std::string> messages;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The length is explicit because many of these texts hold zero bytes, where a C string would end.
Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }

TEST(ReadWAVE, BadFilesGiveTheirCodesWithoutHanging) {
    // A valid 48-byte file that most cases damage in one place; its RIFF size is 48 - 8 = 40.
    const Bytes good = Concat({Header(40, 1, 12000, 16, 4), Bytes{9, 9, 9, 9}});
    // Answers a patched copy and leaves the good file as it is. The copy doesn't grow, so a patch
    // must end within the 48 bytes.
    auto with = [&good](size_t at, Bytes patch) {
        Bytes b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    const std::string readHeader = "Can't read WAVE_header...";
    // The last chunk cases guard the search for "data". With "junk" at 36, its length of 4 takes
    // up the rest of the file and the next chunk header can't be read. The length 0xFFFFFFF0 would
    // be -16 as a signed 32-bit offset and step backwards. Zero-length chunks advance by their
    // 8-byte headers alone, from 36 to 44 to the end at 52.
    const std::vector<BadFileCase> cases = {
        {"empty", {}, kWaveFileSizeInvalid, {"File Size is 0..."}},
        {"RIFF and a size only", Text("RIFF\x10\0\0\0", 8), kWaveReadFailed,
         {"Read Error...", readHeader}},
        {"not RIFF", with(0, Text("RIFX", 4)), kWaveWrongChunk, {"This isn't RIFF file...", readHeader}},
        {"not WAVE", with(8, Text("AVI ", 4)), kWaveWrongChunk, {"This isn't WAVE file...", readHeader}},
        {"no fmt chunk", with(12, Text("data", 4)), kWaveWrongChunk,
         {"This isn't fmt chunk...", readHeader}},
        {"fmt chunk too short", with(16, {8, 0, 0, 0}), kWaveWrongChunk,
         {"This isn't fmt chunk...", readHeader}},
        {"fmt chunk cut", Bytes(good.begin(), good.begin() + 30), kWaveReadFailed,
         {"Read Error...", readHeader}},
        {"no data chunk", with(36, Text("junk", 4)), kWaveReadFailed, {"Read Error...", readHeader}},
        {"chunk length past the end", with(36, Concat({Text("LIST", 4), {0xF0, 0xFF, 0xFF, 0xFF}})),
         kWaveReadFailed, {"Read Error...", readHeader}},
        {"zero-length chunks up to the end",
         Concat({Bytes(good.begin(), good.begin() + 36), Text("junk\0\0\0\0junk\0\0\0\0", 16)}),
         kWaveReadFailed, {"Read Error...", readHeader}},
        {"RIFF size 0", with(4, {0, 0, 0, 0}), kWaveRiffSizeInvalid,
         {"FileSize in HeaderInformation is invalid..."}},
    };
    const std::string path = vesk_test::ScratchDir() + "/bad.wav";
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        vesk_test::WriteFileBytes(path, c.bytes);
        CReadWAVE reader;
        ASSERT_EQ(reader.SetFilename(path.c_str()), kWaveSuccess);
        LogCapture capture;
        EXPECT_EQ(reader.Open(), c.code);
        // Must come before the second Open, which logs a message of its own about the unset name.
        ExpectLogged(capture, "ReadWAVE", c.messages);
        EXPECT_EQ(Values(reader).rate, 0u);
        EXPECT_EQ(reader.Open(), kWaveNotReady);  // closed and without a name
    }
}

TEST(ReadWAVE, MisuseGivesItsCodes) {
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/ok.wav";
    vesk_test::WriteFileBytes(path, Concat({Header(40, 1, 12000, 16, 4), Bytes{1, 2, 3, 4}}));
    CReadWAVE reader;
    char buffer[8];
    unsigned long value = 0;
    unsigned short shortValue = 0;
    // The cases share one reader and depend on their order. The rejected names and the failed Open
    // leave it closed for the calls that follow, and only the seek case near the end opens a real
    // file. The null buffer is tried while closed, which shows that Read checks its pointer before
    // it checks for an open file.
    const std::vector<CallCase> cases = {
        {"open without a name", [&] { return reader.Open(); }, kWaveNotReady,
         {"The input filename isn't still set..."}},
        {"null name", [&] { return reader.SetFilename(nullptr); }, kWaveNullArgument,
         {"pFilename is NULL..."}},
        {"bad name", [&] { return reader.SetFilename("ok.wave"); }, kWaveInvalidValue,
         {"The value of pFileName is invalid..."}},
        {"missing file",
         [&] {
             EXPECT_EQ(reader.SetFilename((dir + "/none.wav").c_str()), kWaveSuccess);
             return reader.Open();
         },
         kWaveOpenFailed, {"Can't open...", "Can't open read_file..."}},
        {"read before open", [&] { return reader.Read(buffer, 4); }, kWaveNotReady,
         {"You must Open() before..."}},
        {"seek before open", [&] { return reader.Seek(0, SEEK_SET); }, kWaveNotReady,
         {"You must Open() before..."}},
        {"null buffer", [&] { return reader.Read(nullptr, 4); }, kWaveNullArgument,
         {"pData is NULL..."}},
        {"null rate", [&] { return reader.GetSamplingRate(nullptr); }, kWaveNullArgument,
         {"Argument is NULL..."}},
        {"null bits", [&] { return reader.GetBitsPerSample(nullptr); }, kWaveNullArgument,
         {"pusBitsPerSample is NULL..."}},
        {"null position", [&] { return reader.GetFilePosition(nullptr); }, kWaveNullArgument,
         {"pPosition is NULL..."}},
        {"position when closed", [&] { return reader.GetFilePosition(&value); },
         kWavePositionFailed, {"Can't Get Position"}},
        {"header without a file", [&] { return reader.ReadHeader(); }, kWaveHeaderNotOpened,
         {"The input file isn't still opened..."}},
        {"low-level seek without a file", [&] { return reader.FileSeek(0, SEEK_SET); },
         kWaveClosedDescriptor, {"Can't Seek..."}},
        {"low-level close without a file", [&] { return reader.FileClose(); },
         kWaveClosedDescriptor, {"Can't close..."}},
        {"seek before the start",
         [&] {
             EXPECT_EQ(reader.SetFilename(path.c_str()), kWaveSuccess);
             EXPECT_EQ(reader.Open(), kWaveSuccess);
             EXPECT_EQ(reader.GetChannels(&shortValue), kWaveSuccess);
             return reader.Seek(-1, SEEK_SET);
         },
         kWaveSeekFailed, {"Seek Error..."}},
        {"closed by the failed seek", [&] { return reader.Read(buffer, 4); }, kWaveNotReady,
         {"You must Open() before..."}},
    };
    ExpectCalls(cases, "ReadWAVE");
}

}  // namespace
