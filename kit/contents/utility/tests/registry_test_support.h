// What the contents utility's tests on real files share: a file I/O factory for the test's life,
// cutting a file as an interrupted recording leaves it, ffprobe's frame count, and the picture
// file of a 1080i DV clip.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <vardo/create_mxf.h>
#include <wendal/file_io.h>

#include "card_essence_support.h"
#include "vesk_test/support.h"

namespace registry_test {

struct Factory {
    IFileIOFactory* f = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    ~Factory() { f->Release(); }
    Factory() = default;
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;
};

inline void Truncate(const std::string& path, unsigned long long length) {
    ASSERT_EQ(vesk_test::Run("truncate -s " + std::to_string(length) + " " + vesk_test::ShellQuote(path)).exitCode, 0);
}

// Frames ffprobe decodes from the first stream of a kind ("v" or "a"). The count is the last line:
// ffprobe may note things about the file before it.
inline std::string ProbeCount(const std::string& path, const char* kind = "v") {
    const auto run = vesk_test::Run("ffprobe -v error -count_frames -select_streams " + std::string(kind) +
                                    ":0 -show_entries stream=nb_read_frames -of default=nw=1:nk=1 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string last;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) last = line;
    }
    return last;
}

// The picture file of a 59.94i 1080-line DV clip as the kit's writer records it: kHdFrames
// frames of ffmpeg's 1280x1080 DV, made in `dir` as "hd.dv", wrapped into `path`. Returns them.
constexpr unsigned long kHdFrame = 480000;
constexpr unsigned int kHdFrames = 14;

inline std::vector<uint8_t> WriteHdDvPicture(const std::string& dir, const std::string& path,
                                             const std::string& umid) {
    namespace support = kivo_middle_clip_manager::testing_support;
    const auto dv = support::Made(dir,
                                  "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x1080:rate=30000/1001 -frames:v " +
                                      std::to_string(kHdFrames) + " -pix_fmt yuv422p -c:v dvvideo -threads 3 -f dv " +
                                      vesk_test::ShellQuote(dir + "/hd.dv"),
                                  "hd.dv");
    EXPECT_EQ(dv.size(), kHdFrames * kHdFrame);
    CCreateMXFVideo writer;
    writer.SetVideoStandard(0x0100007C);
    writer.SetClipType(0x10100);
    writer.SetCompType(0x4D00);
    writer.SetUMID(support::UmidTag(umid));
    support::Wrap(writer, path, dv, kHdFrame);
    return dv;
}

// Cuts that picture file inside frame 13 as a stopped recording leaves it. The salvage distrusts
// the last 4 MiB: (12 frames and 1000 bytes - 4 MiB) / 480000 leaves 3 frames.
inline void CutHdDvPicture(const std::string& path) { Truncate(path, 32768 + 12 * kHdFrame + 1000); }

}  // namespace registry_test
