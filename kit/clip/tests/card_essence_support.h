// Real essence for clips on card trees: 1080-line DV frames made by ffmpeg and PCM made by sox,
// wrapped by the MXF kit's OP-Atom writers, and what ffprobe reads back from the files.
#pragma once

#include <mostel/datetime.h>
#include <nollan/umid.h>
#include <vardo/create_mxf.h>
#include <wendal/file_io.h>

#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {

using Bytes = std::vector<uint8_t>;
constexpr unsigned int k5994i = 0x0100007C;
constexpr unsigned int kDV100At1080 = 0x4D00;
constexpr unsigned long kFrames = 3;
constexpr unsigned long kSamples = 4805;  // 3 frames of 30000/1001 at 48 kHz: 1602 + 1601 + 1602

inline Bytes Made(const std::string& dir, const std::string& command, const std::string& file) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return vesk_test::ReadFileBytes(dir + "/" + file);
}

// Three 1280x1080 DV frames at 30000/1001, made in `work`.
inline Bytes MakeDV(const std::string& work) {
    std::filesystem::create_directories(work);
    return Made(work,
                "ffmpeg -v error -f lavfi -i testsrc=size=1280x1080:rate=30000/1001 "
                "-frames:v 3 -pix_fmt yuv422p -c:v dvvideo -threads 3 -f dv " +
                    vesk_test::ShellQuote(work + "/hd.dv"),
                "hd.dv");
}

// kSamples of 16-bit little-endian PCM at 48 kHz, a sine per channel, made in `work`.
inline Bytes MakePcm(const std::string& work, unsigned channel) {
    std::filesystem::create_directories(work);
    const std::string raw = "a" + std::to_string(channel) + ".raw";
    return Made(work,
                "sox -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw " +
                    vesk_test::ShellQuote(work + "/" + raw) + " synth " +
                    std::to_string(kSamples) + "s sine " + std::to_string(440 * (channel + 1)),
                raw);
}

inline MXFUMIDTag UmidTag(const std::string& text) {
    MXFUMIDTag tag{};
    std::unique_ptr<CUmid> umid(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(text.c_str())));
    EXPECT_TRUE(umid && umid->GetBasicUmid(tag.data));
    return tag;
}

// Opens `writer` on a stream file of `path`, hands it `essence` in frame-sized pieces, closes it.
inline void Wrap(CCreateMXFBase& writer, const std::string& path, const Bytes& essence,
                 size_t piece) {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    ASSERT_EQ(writer.SetFilename(path.c_str()), 0);
    ASSERT_EQ(writer.Open(io, true), 0);
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    for (size_t at = 0; at < essence.size(); at += piece) {
        const size_t n = std::min(piece, essence.size() - at);
        StreamPiece* p = allocator->Allocate(n);
        std::memcpy(p->GetPointer(), essence.data() + at, n);
        EXPECT_EQ(writer.Write(p), static_cast<long long>(n));
        allocator->Deallocate(p);
    }
    allocator->Release();
    EXPECT_EQ(writer.Close(), 0);
    io->Release();
    factory->Release();
}

inline void WriteDVFile(const std::string& path, const Bytes& dv, const std::string& umid) {
    CCreateMXFVideo video;
    video.SetVideoStandard(k5994i);
    video.SetClipType(0x102);
    video.SetCompType(kDV100At1080);
    video.SetUMID(UmidTag(umid));
    Wrap(video, path, dv, dv.size() / kFrames);
}

inline void WritePcmFile(const std::string& path, unsigned channel, const Bytes& pcm,
                         const std::string& umid) {
    CCreateMXFAudio audio;
    audio.SetVideoStandard(k5994i);
    audio.SetClipType(0x102);
    audio.SetChannel(channel);
    audio.SetBytesPerSample(2);
    audio.SetUMID(UmidTag(umid));
    Wrap(audio, path, pcm, 3202);
}

// ffprobe's numbers for the first stream of a kind ("v" or "a"): "<field>=<value>" lines.
inline std::string Probe(const std::string& path, const char* kind, const std::string& entries) {
    const auto run = vesk_test::Run("ffprobe -v error -count_packets -select_streams " +
                                    std::string(kind) + ":0 -show_entries " + entries +
                                    " -of default=noprint_wrappers=1 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

inline unsigned long long Field(const std::string& probe, const std::string& name) {
    unsigned long long sum = 0;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "=", 0) == 0) sum += std::stoull(line.substr(name.size() + 1));
    return sum;
}

}  // namespace kivo_middle_clip_manager::testing_support
