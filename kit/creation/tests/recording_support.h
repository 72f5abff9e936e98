// Clips recorded through the OP-Atom manager onto card trees made at test time: the clip's
// items set as a recorder sets them, essence made by ffmpeg, x264 and sox, and the manager, hook
// and bitmap writer of one recording.
#pragma once

#include <ostwin/bitmap_writer.h>
#include <ostwin/identification.h>
#include <ostwin/mxf_atom_manager.h>
#include <ostwin/write_hook.h>

#include <hollin/audio.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/items.h>
#include <hollin/video.h>
#include <mostel/codec.h>
#include <mostel/exception.h>
#include <vardo/mxf_types.h>
#include <wendal/file_io.h>

#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_tree_support.h"
#include "creation_test_support.h"

namespace ostwin_test {

using kivo_middle_clip_manager::CAudioGetting;
using kivo_middle_clip_manager::CAudioSetting;
using kivo_middle_clip_manager::CCreatingClip;
using kivo_middle_clip_manager::CVideoGetting;
using kivo_middle_clip_manager::CVideoSetting;
using kivo_middle_clip_manager::testing_support::Card;
using Bytes = std::vector<uint8_t>;

constexpr unsigned long k5994iDrop = 0x8100007C;
constexpr unsigned long kDvFrame = 480000;  // 1080-line DVCPRO HD at 59.94i
// Where a 1080-line 59.94i DVCPRO HD frame keeps the two runs of its UMID packs.
constexpr unsigned long kUmidRuns[2] = {348273, 468273};

// Spreads a UMID over the frame's two runs of 0x70 packs: 44 44 `marker` (0x40 extended, 0x20
// basic), then the UMID bytes in the data positions of the eighteen packs.
inline void PutUmid(std::vector<uint8_t>& frame, const unsigned char* umid, std::size_t size, unsigned char marker) {
    unsigned char sequence[90] = {};
    for (int k = 0; k < 18; ++k) sequence[5 * k] = 0x70;
    sequence[6] = sequence[7] = 0x44;
    sequence[8] = marker;
    std::size_t taken = 0;
    for (unsigned pos = 9; pos < 90 && taken < size; ++pos)
        if (pos % 5 != 0) sequence[pos] = umid[taken++];
    std::memcpy(frame.data() + kUmidRuns[0], sequence, 45);
    std::memcpy(frame.data() + kUmidRuns[1], sequence + 45, 45);
}

// A folder for fixtures made once per test process and shared by its tests (a test's own scratch
// folder is emptied when the test asks for it again).
inline std::string SharedDir(const std::string& name) {
    const char* root = std::getenv("VESK_TEST_TMP");
    const std::string dir = std::string(root && *root ? root : "/tmp") + "/shared-" + name + "-" +
                            std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

inline Bytes MadeBy(const std::string& command, const std::string& file) {
    const auto run = vesk_test::Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return vesk_test::ReadFileBytes(file);
}

// `frames` 1280x1080 DVCPRO HD frames at 30000/1001 with the timecode `timecode`.
inline Bytes MakeDV(const std::string& work, unsigned frames, const std::string& timecode) {
    std::filesystem::create_directories(work);
    const std::string file = work + "/hd.dv";
    return MadeBy("ffmpeg -y -v error -f lavfi -i testsrc=size=1280x1080:rate=30000/1001 -frames:v " +
                      std::to_string(frames) + " -pix_fmt yuv422p -c:v dvvideo -threads 3 -timecode '" +
                      timecode + "' -f dv " + vesk_test::ShellQuote(file),
                  file);
}

// `samples` of little-endian PCM at 48 kHz, `bits` 16 or 24, a sine per channel.
inline Bytes MakePcm(const std::string& work, unsigned channel, unsigned bits, unsigned long samples) {
    std::filesystem::create_directories(work);
    const std::string file = work + "/a" + std::to_string(channel) + ".raw";
    return MadeBy("sox -n -r 48000 -b " + std::to_string(bits) + " -e signed-integer -c 1 -L -t raw " +
                      vesk_test::ShellQuote(file) + " synth " + std::to_string(samples) + "s sine " +
                      std::to_string(440 * (channel + 1)),
                  file);
}

// Sets the items of a recording: the video codec, rate and aspect, and one audio item per entry
// of `bits`.
inline void Describe(CCreatingClip& clip, const CCodec& codec, unsigned long rate, unsigned long aspect,
                     const std::vector<unsigned long>& bits) {
    CVideoSetting video;
    ASSERT_EQ(clip.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(codec), 0);
    ASSERT_EQ(video.SetFrameRate(rate), 0);
    ASSERT_EQ(video.SetAspectRatio(aspect), 0);
    for (unsigned long c = 0; c < bits.size(); ++c) {
        CAudioSetting audio;
        ASSERT_EQ(clip.GetAudioSetting(c, audio), 0);
        ASSERT_EQ(audio.SetSamplingRate(48000), 0);
        ASSERT_EQ(audio.SetBitsPerSample(bits[c]), 0);
    }
}

inline std::string VideoPath(CCreatingClip& clip) {
    CVideoGetting video;
    std::string path;
    EXPECT_EQ(clip.GetVideoGetting(video), 0);
    EXPECT_EQ(video.GetFileName(path), 0);
    return path;
}

inline std::string AudioPath(CCreatingClip& clip, unsigned long channel) {
    CAudioGetting audio;
    std::string path;
    EXPECT_EQ(clip.GetAudioGetting(channel, audio), 0);
    EXPECT_EQ(audio.GetFileName(path), 0);
    return path;
}

// A recording on its own card: `channels` audio items, described by the test.
struct Recording {
    explicit Recording(unsigned long channels, unsigned long format = 0, const std::string& fresh = "")
        : card({}, 0, nullptr, fresh), clip(1, channels, format) {
        EXPECT_EQ(clip.CommonInitialize(card.location, nullptr, nullptr, nullptr), 0);
    }
    ~Recording() { clip.Cancel(); }
    Card card;
    CCreatingClip clip;
};

// Writes `count` pieces of `size` bytes from `bytes` through `writer`; each answer must be the size.
inline void Feed(kivo_middle_creator::EssenceWriter& writer, CountingAllocator& allocator, const Bytes& bytes,
                 std::size_t size) {
    for (std::size_t at = 0; at < bytes.size(); at += size) {
        const std::size_t n = std::min(size, bytes.size() - at);
        kivo_middle_creator::TransmitBuffer buffer(&allocator, bytes.data() + at, n);
        ASSERT_EQ(writer.Write(buffer), static_cast<long long>(n)) << "at " << at;
    }
}

// ffprobe's fields ("<name>=<value>" lines) of the first stream of `kind`, or of the format.
inline std::string Probe(const std::string& path, const std::string& arguments) {
    const auto run = vesk_test::Run("ffprobe -v error " + arguments + " -of default=noprint_wrappers=1 " +
                                    vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// The message of the kit exception `call` throws, "" when none; a status-code exception gives
// "code", or "code <value>" with `withCode`.
inline std::string Message(const std::function<void()>& call, bool withCode = false) {
    try {
        call();
    } catch (const kivo_middle_common::Exception& e) {
        if (!e.HasCode()) return e.GetMessage();
        return withCode ? "code " + std::to_string(e.GetCode()) : "code";
    }
    return "";
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace ostwin_test
