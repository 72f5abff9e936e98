// The damage sweep over a small raw clip: every KLV item's key and length and every count, offset
// and duration the file holds changed one at a time, each copy listed as a medium and delivered
// through the Pavlen bundle, and each run held to the sweep's rule (refused or warned naming the
// file, a byte and the cause; nothing damaged served as good; no byte past the file).
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "raw_clip_fixture.h"
#include "vesk_test/damage_sweep.h"
#include "vesk_test/support.h"
#include "volume_support.h"

namespace {

using namespace vesk_test::sweep;

// Two units of 2048 x 1080 raw pictures with a sound track, as the listing checks them whole.
Fixture SmallMedium(const std::string& root) {
    vantor_test::RawSpec spec;
    spec.frames = 2;
    spec.channels = 1;
    const std::string mxf = root + "/written.mxf";
    vantor_test::WriteRawClip(spec, mxf);
    tolvane_test::MediumClip clip{"C0001.MXF", "UC0001.MXF", ""};
    clip.videoType = "VANTORRAWSQ_4096_2160";
    tolvane_test::WriteMedium(root + "/clean/ZUVIZADU", {clip}, mxf);
    return Fixture{root + "/clean", "ZUVIZADU/Clip/C0001.MXF"};
}

TEST(VantorSweep, EveryLengthCountAndKeyOfARawClipWithSound) {
    const std::string root = vesk_test::ScratchDir();
    const Fixture fixture = SmallMedium(root);
    HostRunner runner(VESK_PAVLEN);
    ASSERT_EQ(runner.Error(), "");
    Options options;
    options.every = 24;
    const SweepReport report = Sweep(runner, fixture, root + "/copies", options);
    EXPECT_GT(report.runs, 100u);
    std::cout << report.runs << " damaged copies run\n";
    EXPECT_TRUE(report.failures.empty()) << report.Text(400);
}

}  // namespace
