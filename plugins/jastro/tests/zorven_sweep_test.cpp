// The damage sweep over Jastro's own files: ffmpeg VC-3 OP-1a clips at 25 and 29.97 with two sound
// tracks (few units, 720 lines), every KLV item's length, count and key changed in turn, each copy
// listed and delivered through the Zorven bundle in this process and held to the sweep's rule:
// refused or warned naming the file, a byte and the cause, never damaged data served as good.
#include <gtest/gtest.h>

#include "vesk_test/damage_sweep.h"
#include "vesk_test/support.h"

namespace {

using namespace vesk_test::sweep;

void SweepOf(const char* rate, const char* seconds, size_t every, size_t minimumRuns) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string root = vesk_test::ScratchDir();
    ASSERT_EQ(vesk_test::Run("mkdir -p " + vesk_test::ShellQuote(root + "/clean")).exitCode, 0);
    // VC-3 at 720 lines and two stereo 24-bit sound tracks, frame-wrapped in OP-1a by ffmpeg.
    const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=") + rate +
                             ":d=" + seconds + " -f lavfi -i sine=f=440:r=48000:d=" + seconds +
                             " -map 0:v -map 1:a -map 1:a -c:v dnxhd -threads 1 -b:v 60M -pix_fmt yuv422p"
                             " -c:a pcm_s24le -ac 2 -timecode 10:00:00:00 -t " + seconds + " " +
                             vesk_test::ShellQuote(root + "/clean/clip.mxf");
    ASSERT_EQ(vesk_test::Run(make).exitCode, 0) << make;
    HostRunner runner(VESK_ZORVEN);
    ASSERT_EQ(runner.Error(), "");
    Options options;
    options.every = every;
    const SweepReport report = Sweep(runner, Fixture{root + "/clean", "clip.mxf"}, root + "/copies", options);
    EXPECT_GE(report.runs, minimumRuns);
    EXPECT_TRUE(report.failures.empty()) << report.Text(1000);
}

}  // namespace

TEST(ZorvenSweep, EveryLengthCountAndKeyOfA25FileWithTwoSoundTracks) { SweepOf("25", "0.12", 1, 100); }

TEST(ZorvenSweep, EveryLengthCountAndKeyOfA2997FileWithTwoSoundTracks) { SweepOf("30000/1001", "0.2", 1, 100); }
