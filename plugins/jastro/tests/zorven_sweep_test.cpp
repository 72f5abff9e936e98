// The damage sweep over Jastro's own files: ffmpeg VC-3 OP-1a clips at 25 and 29.97 with two sound
// tracks (few units, 720 lines), every KLV item's length, count and key changed in turn, each copy
// listed and delivered through the Zorven bundle in this process and held to the sweep's rule:
// refused or warned naming the file, a byte and the cause, never damaged data served as good.
// The broad tables keep every item and every (field, change) pair but only every 64th of the rest;
// the last table takes every change of what sets the 29.97 sound cadence (the sound lengths of
// units 1 to 4) and of every delta entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "vesk_test/damage_sweep.h"
#include "vesk_test/support.h"

namespace {

using namespace vesk_test::sweep;

// A clean clip of `seconds` at `rate`: VC-3 at 720 lines and two stereo 24-bit sound tracks,
// frame-wrapped in OP-1a by ffmpeg, alone in ROOT/clean.
Fixture MakeFixture(const std::string& root, const char* rate, const char* seconds) {
    EXPECT_EQ(vesk_test::Run("mkdir -p " + vesk_test::ShellQuote(root + "/clean")).exitCode, 0);
    const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=") + rate +
                             ":d=" + seconds + " -f lavfi -i sine=f=440:r=48000:d=" + seconds +
                             " -map 0:v -map 1:a -map 1:a -c:v dnxhd -threads 1 -b:v 60M -pix_fmt yuv422p"
                             " -c:a pcm_s24le -ac 2 -timecode 10:00:00:00 -t " + seconds + " " +
                             vesk_test::ShellQuote(root + "/clean/clip.mxf");
    EXPECT_EQ(vesk_test::Run(make).exitCode, 0) << make;
    return Fixture{root + "/clean", "clip.mxf"};
}

void SweepOf(const char* rate, const char* seconds, size_t minimumRuns) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string root = vesk_test::ScratchDir();
    const Fixture fixture = MakeFixture(root, rate, seconds);
    HostRunner runner(VESK_ZORVEN);
    ASSERT_EQ(runner.Error(), "");
    Options options;
    options.every = 64;
    const SweepReport report = Sweep(runner, fixture, root + "/copies", options);
    EXPECT_GE(report.runs, minimumRuns) << report.Text(0);
    EXPECT_TRUE(report.failures.empty()) << report.Text(1000);
}

}  // namespace

TEST(ZorvenSweep, EveryItemOfA25FileWithTwoSoundTracks) { SweepOf("25", "0.08", 100); }

TEST(ZorvenSweep, EveryItemOfA2997FileWithTwoSoundTracks) { SweepOf("30000/1001", "0.1669", 100); }

// Every change of the sound lengths of units 1 to 4 (which set how many samples every unit holds)
// and of each delta entry of the index, through the same rule.
TEST(ZorvenSweep, CadenceLengthsAndDeltaEntriesOfA2997File) {
    VESK_REQUIRE_TOOL("ffmpeg");
    namespace fs = std::filesystem;
    const std::string root = vesk_test::ScratchDir();
    const Fixture fixture = MakeFixture(root, "30000/1001", "0.1669");
    HostRunner runner(VESK_ZORVEN);
    ASSERT_EQ(runner.Error(), "");
    const std::string cleanFile = fixture.folder + "/" + fixture.file;
    const Bytes clean = vesk_test::ReadFileBytes(cleanFile);
    const RunResult cleanRun = runner.Run(fixture.folder, cleanFile);
    ASSERT_TRUE(CleanRunProblems(cleanRun).empty()) << cleanRun.Summary();
    ASSERT_EQ(cleanRun.tracks.size(), 3u) << cleanRun.Summary();
    runner.SetSampleLimit(cleanRun.tracks[1].ends.size() + 16);

    // Each sound element's edit unit: the how-manieth element of its key it is.
    std::map<uint64_t, int> unitOf;
    std::map<std::string, int> seen;
    for (const Item& item : ItemsOf(clean))
        if (item.name.rfind("sound element", 0) == 0) unitOf[item.key] = seen[item.name]++;
    ASSERT_EQ(seen.size(), 2u);

    Options options;
    options.kinds = {FieldKind::kLength, FieldKind::kDeltaEntry};
    size_t runs = 0, cadence = 0, deltas = 0;
    std::string failures;
    for (const Mutation& m : Mutations(clean, options)) {
        const bool delta = m.field.kind == FieldKind::kDeltaEntry;
        const auto unit = unitOf.find(m.item.key);
        if (!delta && (unit == unitOf.end() || unit->second < 1 || unit->second > 4)) continue;
        const std::string folder = root + "/copies/m" + std::to_string(runs++);
        const RunResult run = runner.Run(folder, PlaceCopy(fixture, folder, m.Apply(clean)));
        ++(delta ? deltas : cadence);
        for (const std::string& b : RuleBreaks(run, cleanRun, m)) failures += m.label + ": " + b + "\n  " + run.Summary() + "\n";
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    EXPECT_GE(cadence, 8u * 5);  // two tracks, four units, every number but the largest at least
    EXPECT_GE(deltas, 4u * 5);
    EXPECT_EQ(failures, "");
}
