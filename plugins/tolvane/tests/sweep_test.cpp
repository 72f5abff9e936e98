// The damage sweep over a small Tolvane clip: every KLV item's key and length and every count,
// offset and duration the file holds changed one at a time, each copy listed as a medium and
// delivered through the Mirrel bundle, and each run held to the sweep's rule (refused or warned
// naming the file, a byte and the cause; nothing damaged served as good; no byte past the file).
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "clip_fixture.h"
#include "vesk_test/damage_sweep.h"
#include "vesk_test/support.h"
#include "volume_support.h"

namespace {

using namespace vesk_test::sweep;
using namespace tolvane_test;

// Three units of small pictures and two sound tracks at 30000/1001, whose sound lengths (1602,
// 1601, 1602 samples) the listing reads.
Fixture SmallMedium(const std::string& root) {
    ClipSpec spec;
    spec.editRate = {30000, 1001};
    spec.width = 128;
    spec.channels = 2;
    spec.frames = 3;
    const std::string mxf = root + "/written.mxf";
    WriteTolvaneClip(spec, mxf);
    WriteMedium(root + "/clean/OstrelROOT", {{"C0001.MXF", "U1", ""}}, mxf);
    return Fixture{root + "/clean", "OstrelROOT/Clip/C0001.MXF"};
}

TEST(TolvaneSweep, EveryLengthCountAndKeyOfAClipWithTwoSoundTracks) {
    const std::string root = vesk_test::ScratchDir();
    const Fixture fixture = SmallMedium(root);
    HostRunner runner(VESK_MIRREL);
    ASSERT_EQ(runner.Error(), "");
    Options options;
    options.every = 14;
    const SweepReport report = Sweep(runner, fixture, root + "/copies", options);
    EXPECT_GT(report.runs, 100u);
    std::cout << report.runs << " damaged copies run\n";
    EXPECT_TRUE(report.failures.empty()) << report.Text(400);
}

}  // namespace
