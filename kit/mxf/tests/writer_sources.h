// Essence made by outside encoders and handed to the OP-Atom writers, shared by the writer,
// reader and salvage tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "assembled_files.h"
#include "vardo/create_mxf.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"

namespace mxf_test {

constexpr unsigned int k525i = 0x0100007C;
constexpr unsigned int k720p50 = 0x020000B2;
constexpr unsigned int kDV25Frame = 120000;  // one DV25 525/60 frame

inline std::string PlainHex(const MXFUMIDTag& umid) {
    std::string hex = ToHex(umid.data, sizeof umid.data);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    return hex;
}

inline Bytes Encoded(const std::string& name, const std::string& commands) {
    const std::string dir = ProcessFolder("writer-" + name);
    std::string line = commands;
    for (size_t at; (at = line.find("%D")) != std::string::npos;) line.replace(at, 2, vesk_test::ShellQuote(dir));
    const auto run = vesk_test::Run(line);
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
    Bytes bytes = vesk_test::ReadFileBytes(dir + "/" + name);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return bytes;
}

inline const Bytes& SourceDV() {  // three DV25 525/60 frames
    static const Bytes bytes = Encoded("source.dv",
                                       "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 "
                                       "-pix_fmt yuv411p -c:v dvvideo -f dv %D/source.dv");
    return bytes;
}
inline const Bytes& SourceAVCI() {  // two AVC-Intra 100 720p50 frames, each led by its 512-byte block
    static const Bytes bytes = Encoded(
        "source.264",
        "ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=50 -frames:v 2 -pix_fmt yuv422p10le "
        "-f rawvideo %D/source.yuv && x264 --quiet --avcintra-class 100 --input-res 1280x720 --fps 50 "
        "--input-csp i422 --input-depth 10 --output-depth 10 --output-csp i422 -o %D/source.264 %D/source.yuv");
    return bytes;
}
inline const Bytes& SourcePCM() {  // 8008 mono 24-bit samples
    static const Bytes bytes = Encoded(
        "source.raw", "sox -n -r 48000 -b 24 -e signed-integer -c 1 -L -t raw %D/source.raw synth 8008s sine 440");
    return bytes;
}

// Hands `bytes` to the writer in pieces of `chunk` bytes; the sum of the results, or -1.
inline long long WriteAll(CCreateMXFBase& writer, IStreamFileIO* io, const Bytes& bytes, size_t chunk) {
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    long long total = 0;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = std::min(chunk, bytes.size() - at);
        StreamPiece* piece = allocator->Allocate(n);
        std::memcpy(piece->GetPointer(), bytes.data() + at, n);
        const long long written = writer.Write(piece);
        allocator->Deallocate(piece);
        if (written != static_cast<long long>(n)) {
            total = -1;
            break;
        }
        total += written;
    }
    allocator->Release();
    return total;
}

// Settings of the tests' picture files, for a writer or a salvager: the standard, one picture
// with two sound channels at 525/60 and four otherwise, the compression and the UMID.
template <class Writer>
void ApplyPictureSettings(Writer& writer, unsigned int standard, unsigned int compType, const MXFUMIDTag& umid) {
    writer.SetVideoStandard(standard);
    writer.SetClipType(standard == k525i ? 0x102 : 0x104);
    writer.SetCompType(compType);
    writer.SetUMID(umid);
}

// Settings of the tests' sound files, for a writer or a salvager: channel 1 of a 525/60 clip with
// two channels, 24-bit samples.
template <class Writer>
void ApplySoundSettings(Writer& writer, const MXFUMIDTag& umid) {
    writer.SetVideoStandard(k525i);
    writer.SetClipType(0x102);
    writer.SetChannel(1);
    writer.SetBytesPerSample(3);
    writer.SetUMID(umid);
}

// Names the file, opens the set-up writer on `io` (header rewrite on), hands it `essence` in pieces
// of `chunk` bytes and closes it; fails at the first step that does. The stream file must outlive
// the writer.
inline ::testing::AssertionResult WriteEssence(CCreateMXFBase& writer, IStreamFileIO* io, const std::string& path,
                                               const Bytes& essence, size_t chunk) {
    if (writer.SetFilename(path.c_str()) != 0) return ::testing::AssertionFailure() << "name refused: " << path;
    if (const long opened = writer.Open(io, true); opened != 0) {
        return ::testing::AssertionFailure() << "Open: " << std::hex << opened;
    }
    const long long written = WriteAll(writer, io, essence, chunk);
    if (written != static_cast<long long>(essence.size())) {
        return ::testing::AssertionFailure() << "written " << written << " of " << essence.size();
    }
    if (const long closed = writer.Close(); closed != 0) {
        return ::testing::AssertionFailure() << "Close: " << std::hex << closed;
    }
    return ::testing::AssertionSuccess();
}

// Each of `expected` occurs in `text`.
inline void ExpectContains(const std::string& text, const std::vector<std::string>& expected) {
    for (const std::string& e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
}

inline std::vector<std::string> FrameHashes(const std::string& input, const std::string& options = "") {
    const auto run = vesk_test::Run("ffmpeg -v error " + input + " " + options + " -f framemd5 -");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> hashes;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ',')) fields.push_back(field);
        if (fields.size() >= 6) hashes.push_back(fields[4] + fields[5]);
    }
    return hashes;
}

}  // namespace mxf_test
