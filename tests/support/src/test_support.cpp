/*
 * Gives tests scratch directories, captured shell commands, whole-file reads and writes, and
 * values read from media files by ffprobe and ffmpeg. The media helpers build a command with
 * ShellQuote, hand it to Run and pick values out of the printed text, so a missing or failing tool
 * mostly shows up as an empty result, not as an error. ReadFileBytes and WriteFileBytes, in
 * contrast, throw when a file cannot be opened.
 */
#include "vesk_test/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace vesk_test {

// Returns an empty directory named after the running test. Each call deletes what an earlier call
// in the same test left there, so take the path once, before writing files.
std::string ScratchDir() {
    const char* root = std::getenv("VESK_TEST_TMP");
    fs::path base = root && *root ? fs::path(root) : fs::temp_directory_path() / "vesk-tests";
    std::string name = "scratch";
    // No test is current outside a test body and its fixture, for example in suite set-up; the
    // name then stays "scratch".
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
    }
    for (char& c : name) {
        // Parameterised tests have slashes in their names, which would otherwise create nested
        // directories: A/B.C/0 becomes A_B.C_0.
        if (c == '/' || c == ' ') c = '_';
    }
    fs::path dir = base / name;
    std::error_code ec;
    // Removal errors are ignored, but create_directories throws when the directory cannot be made.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

CommandResult Run(const std::string& commandLine) {
    CommandResult result;
    // In a list or pipeline the redirect applies to the last command only.
    std::string line = commandLine + " 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A normal exit gives the shell's status, 127 when the command is not found; an end by signal
    // gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Formats a frame count as hours, minutes, seconds and frames. Hours do not wrap at 24, and a rate
// of zero or less gives an empty string.
std::string TimecodeLabel(int64_t frame, int fps, bool drop) {
    if (fps <= 0) return "";
    // Drop-frame skips labels, not frames, so the frame number is raised by the labels skipped so
    // far. At rates that are not multiples of 30 nothing is skipped, though the semicolon is still
    // printed.
    if (drop && fps % 30 == 0) {
        const int64_t dropped = fps / 15;  // labels skipped at each minute but every tenth
        const int64_t perMinute = int64_t{fps} * 60 - dropped;
        const int64_t perTenMinutes = int64_t{fps} * 600 - dropped * 9;
        const int64_t tens = frame / perTenMinutes, rest = frame % perTenMinutes;
        // At 30 fps 2 labels are dropped, with 1798 frames per minute and 17982 per ten minutes.
        // Frame 1800 gives (1800 - 2) / 1798 = 1 skip, so 1802, shown as 00:01:00;02. Subtracting
        // `dropped` allows for the first minute of each ten, which keeps all its labels.
        frame += dropped * 9 * tens + (rest < dropped ? 0 : dropped * ((rest - dropped) / perMinute));
    }
    char text[48];  // room for any int64_t frame, so no label is cut
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(frame / (int64_t{fps} * 3600)),
                  static_cast<long long>(frame / (int64_t{fps} * 60) % 60), static_cast<long long>(frame / fps % 60),
                  drop ? ';' : ':', static_cast<long long>(frame % fps));
    return text;
}

// Tries the container's tags before the streams' and takes the first line shaped like a timecode.
// The shape test matters because Run mixes error text into the output.
std::string FfprobeTimecode(const std::string& path) {
    for (const char* entries : {"format_tags=timecode", "stream_tags=timecode"}) {
        const CommandResult probe = Run(std::string("ffprobe -v quiet -show_entries ") + entries + " -of csv=p=0 " +
                                        ShellQuote(path));
        std::istringstream lines(probe.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() >= 11 && line[2] == ':') return line.substr(0, 11);
        }
    }
    return "";
}

std::string FfprobeMaterialPackageUMID(const std::string& path) {
    const std::string tag =
        Run("ffprobe -v error -show_entries format_tags=material_package_umid -of csv=p=0 " + ShellQuote(path)).output;
    // 66 characters are "0x" and 64 hex digits, the 32 bytes of the UMID; the prefix is removed.
    return tag.size() >= 66 && tag.compare(0, 2, "0x") == 0 ? tag.substr(2, 64) : std::string();
}

// Replaces byte 13 in every copy of the UMID in the file, so that places repeating it still match,
// then returns the UMID as ffprobe now reads it. The result is empty when no UMID was read or its
// bytes do not occur in the file.
std::string SetMaterialInstanceByte(const std::string& path, uint8_t value) {
    const std::string original = FfprobeMaterialPackageUMID(path);
    if (original.empty()) return "";
    std::vector<uint8_t> from;
    for (size_t i = 0; i < 32; ++i) {
        from.push_back(static_cast<uint8_t>(std::stoi(original.substr(2 * i, 2), nullptr, 16)));
    }
    std::vector<uint8_t> to = from;
    to[13] = value;
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t replaced = 0;
    for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
         at = std::search(at + 32, bytes.end(), from.begin(), from.end())) {
        std::copy(to.begin(), to.end(), at);
        ++replaced;
    }
    if (replaced == 0) return "";
    WriteFileBytes(path, bytes);
    return FfprobeMaterialPackageUMID(path);
}

namespace {

// The number or word after `key` at or after `from`, up to the next ',' or '}'.
std::string ValueAfter(const std::string& text, const std::string& key, size_t from, size_t end) {
    // `end` limits where the key may start, so a key belonging to a later clip is not taken.
    const size_t at = text.find(key, from);
    if (at == std::string::npos || at >= end) return "";
    const size_t start = at + key.size();
    return text.substr(start, text.find_first_of(",}", start) - start);
}

// Absent and null values give `otherwise`; any other text that does not start with a number makes
// stoll throw.
int64_t Number(const std::string& text, int64_t otherwise) {
    if (text.empty() || text == "null") return otherwise;
    return std::stoll(text);
}

}  // namespace

// Finds values by plain text search, so it depends on the exact spacing and line breaks of the
// listing. An index that is not listed gives a default clip.
ListedClip ListedClipOf(const std::string& json, int index) {
    ListedClip clip;
    const size_t at = json.find("{\"index\": " + std::to_string(index) + ",");
    if (at == std::string::npos) return clip;
    // The clip ends where the next one starts. For the last clip find returns npos, and min turns
    // that into the text's size.
    const size_t end = std::min(json.find("\n  {\"index\": ", at + 1), json.size());
    const std::string result = ValueAfter(json, "\"result\": ", at, end);
    clip.result = result.size() > 2 ? result.substr(1, result.size() - 2) : result;
    const size_t start = json.find("\"startTimecode\": ", at);
    // 17 is the length of the key text with its colon and space. A missing key gives npos, which
    // fails the first test.
    if (start < end && json.compare(start + 17, 4, "null") != 0) {
        clip.startFrame = Number(ValueAfter(json, "\"frame\": ", start, end), -1);
        clip.fps = static_cast<int>(Number(ValueAfter(json, "\"fps\": ", start, end), 0));
        clip.drop = ValueAfter(json, "\"drop\": ", start, end) == "true";
    }
    for (const auto& [kind, length] : {std::pair{"picture", &clip.pictureLength}, std::pair{"sound", &clip.soundLength}}) {
        const size_t track = json.find(std::string("\"kind\": \"") + kind + "\"", at);
        // A missing track leaves the field's default, while a track with a null or absent length
        // gives -1.
        if (track < end) *length = Number(ValueAfter(json, "\"length\": ", track, end), -1);
    }
    return clip;
}

std::vector<MxfPacket> MxfPackets(const std::string& path) {
    const CommandResult probe = Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries "
                                    "packet=stream_index,pos,size " + ShellQuote(path));
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<MxfPacket> packets;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        int stream = 0;
        unsigned long long size = 0, pos = 0;
        // ffprobe writes the size before the position.
        if (std::sscanf(line.c_str(), "%d,%llu,%llu", &stream, &size, &pos) != 3 || pos + 16 >= bytes.size()) continue;
        // The position is that of the KLV key, so the length field starts 16 bytes on. At position
        // 1000 a first byte of 0x83 puts the value at 1000 + 17 + 3 = 1020.
        const uint8_t ber = bytes[pos + 16];
        packets.push_back({stream, pos, pos + 17 + (ber < 0x80 ? 0 : ber & 0x7F), size});
    }
    return packets;
}

// Counts the leading groups of `perUnit` packets that lie wholly within `size` bytes. With two per
// unit, ends at 100, 200, 300 and 400 and size 350, the result is 1. An incomplete last group is
// not counted, and perUnit 0 gives 0 instead of looping forever.
int64_t WholeUnits(const std::vector<MxfPacket>& packets, size_t perUnit, uint64_t size) {
    int64_t units = 0;
    for (size_t first = 0; perUnit > 0 && first + perUnit <= packets.size(); first += perUnit, ++units) {
        for (size_t i = first; i < first + perUnit; ++i) {
            if (packets[i].End() > size) return units;
        }
    }
    return units;
}

bool HaveTool(const std::string& name) {
    return Run("command -v " + ShellQuote(name) + " >/dev/null").exitCode == 0;
}

// Within single quotes the shell takes everything literally except the quote itself, which is
// written by closing the quotes, adding an escaped quote and opening them again.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Reads lines of four numbers and keeps the second and third. Reading stops at the first text that
// is not a number, and an unreadable file gives an empty list.
std::vector<std::pair<uint64_t, uint64_t>> SampleRuns(const std::string& index) {
    std::ifstream in(index);
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    unsigned long long first = 0, position = 0, bytes = 0, samples = 0;
    while (in >> first >> position >> bytes >> samples) runs.emplace_back(position, bytes);
    return runs;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Block reads, the first of the size the end position tells (pipes and growing files go on
    // in blocks): a byte-wise iterator took seconds per 1080-line fixture in sanitizer builds.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // Seeking fails on a pipe and sets error flags; they are cleared before and after the rewind
    // so that reading can still start.
    in.clear();
    in.seekg(0);
    in.clear();
    std::streamsize block = end > 0 ? static_cast<std::streamsize>(end) : std::streamsize{1} << 20;
    std::vector<uint8_t> bytes;
    while (in.peek() != std::ifstream::traits_type::eof()) {
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(block));
        in.read(reinterpret_cast<char*>(bytes.data() + at), block);
        // Trims the block to what was really read, as the last one is usually short.
        bytes.resize(at + static_cast<size_t>(in.gcount()));
        block = std::streamsize{1} << 20;
    }
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// trace_headers' lines of a stream: the extradata's fields first (empty when there is none), then
// one entry per packet.
std::vector<TraceFields> TraceHeaderLines(const std::vector<uint8_t>& stream) {
    // ScratchDir empties the test's directory, so files the test put there earlier are gone after
    // this call.
    const std::string path = ScratchDir() + "/stream.h264";
    WriteFileBytes(path, stream);
    const auto result = Run("ffmpeg -hide_banner -loglevel verbose -f h264 -i " + ShellQuote(path) +
                            " -c copy -bsf:v trace_headers -f null - 2>&1");
    // Entry 0 exists from the start to take the fields printed before the first "Packet:" line, so
    // callers may use front() and erase it even when ffmpeg printed nothing.
    std::vector<TraceFields> packets(1);
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("[trace_headers") == std::string::npos) continue;
        const std::string text = line.substr(line.find("] ") + 2);
        if (text.rfind("Packet:", 0) == 0) {
            packets.emplace_back();
            continue;
        }
        const size_t eq = line.rfind(" = ");
        if (eq == std::string::npos) {
            // Lines without a value are headings; they are kept in order, marked with "#" and
            // given 0.
            packets.back().emplace_back("#" + text, 0);
            continue;
        }
        // The text starts with a bit position and then the field name; the value follows the last
        // equals sign of the line.
        std::istringstream words(text);
        std::string position, name;
        words >> position >> name;
        packets.back().emplace_back(name, std::stoll(line.substr(eq + 3)));
    }
    return packets;
}

}  // namespace

std::vector<TraceFields> TraceHeaderPackets(const std::vector<uint8_t>& stream) {
    std::vector<TraceFields> packets = TraceHeaderLines(stream);
    packets.erase(packets.begin());
    return packets;
}

TraceFields TraceHeaderExtradata(const std::vector<uint8_t>& stream) { return TraceHeaderLines(stream).front(); }

}  // namespace vesk_test
