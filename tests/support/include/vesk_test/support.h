// Helpers for tests: a scratch folder per test, running outside reference tools, reading files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vesk_test {

// A fresh, empty folder for the running test, under the build tree (VESK_TEST_TMP) or /tmp.
// It is left in place after the test so a failure can be inspected.
std::string ScratchDir();

// Result of a command run through the shell.
struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line. The line is built by tests from their own fixed arguments.
CommandResult Run(const std::string& commandLine);

// True when an outside program is on the PATH.
bool HaveTool(const std::string& name);

// Quotes a path for a shell command line.
std::string ShellQuote(const std::string& text);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The runs `veskhost samples` listed in OUT/trackN.txt (lines of first sample, file position, bytes,
// samples): (position, bytes) each.
std::vector<std::pair<uint64_t, uint64_t>> SampleRuns(const std::string& index);

// A timecode's frame count as ffprobe writes the timecode: "HH:MM:SS:FF", with ";" before the frames
// of a drop-frame count (two labels dropped each minute but every tenth, at 30 and 60 frames).
std::string TimecodeLabel(int64_t frame, int fps, bool drop);
// The first timecode ffprobe reports for `path` (format tag, else a stream's), or "".
std::string FfprobeTimecode(const std::string& path);
// The material package UMID ffprobe reads in the MXF file `path`, as 64 hexadecimal digits, or "".
std::string FfprobeMaterialPackageUMID(const std::string& path);
// Sets byte 13 (the instance number's first byte) of that UMID wherever the file holds it, as
// ffmpeg's random instance numbers may; answers the UMID as ffprobe then reads it, or "" when the
// file holds none.
std::string SetMaterialInstanceByte(const std::string& path, uint8_t value);

// What `veskhost clips --json` lists of clip `index`: its result, start timecode (frame -1 when
// null) and the length of its first picture and first sound track (-1 without one).
struct ListedClip {
    std::string result;
    int64_t startFrame = -1;
    int fps = 0;
    bool drop = false;
    int64_t pictureLength = -1;
    int64_t soundLength = -1;
};
ListedClip ListedClipOf(const std::string& json, int index = 0);

// ffprobe's packets of the frame-wrapped MXF file `path`, in stored order: the stream, where the
// element's key and value lie (ffprobe gives the key's place; the value follows the key and its
// BER length) and the value's size.
struct MxfPacket {
    int stream = 0;
    uint64_t key = 0, value = 0, size = 0;
    uint64_t End() const { return value + size; }
};
std::vector<MxfPacket> MxfPackets(const std::string& path);
// How many leading edit units of `packets` (`perUnit` packets each, in stored order) have every
// packet end within the first `size` bytes: the whole units of a copy cut there.
int64_t WholeUnits(const std::vector<MxfPacket>& packets, size_t perUnit, uint64_t size);

// One packet's fields as ffmpeg's trace_headers filter prints them: (name, value) in order,
// headings as ("#heading", 0).
using TraceFields = std::vector<std::pair<std::string, long long>>;
// Runs an H.264 elementary stream through trace_headers; one entry per packet (access unit).
std::vector<TraceFields> TraceHeaderPackets(const std::vector<uint8_t>& stream);
// The parameter sets ffmpeg takes as extradata from the stream's start, as trace_headers prints them
// (a stream of parameter sets alone gives no packet).
TraceFields TraceHeaderExtradata(const std::vector<uint8_t>& stream);

}  // namespace vesk_test

// Fails the current test when an outside tool that scripts/setup installs is missing.
#define VESK_REQUIRE_TOOL(name) \
    do { \
        if (!::vesk_test::HaveTool(name)) { \
            FAIL() << "outside tool '" << (name) << "' is missing; run scripts/setup"; \
        } \
    } while (0)
