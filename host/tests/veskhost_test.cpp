// The veskhost tool's table of a bundle.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vesk_test/support.h"

namespace {

const std::string kTool = vesk_test::ShellQuote(VESK_VESKHOST);

TEST(VeskhostInfo, PrintsThePluginAndComponentTable) {
    const std::string image = VESK_FIXTURE_BUNDLE;
    const std::string folder = image.substr(0, image.rfind("/Contents/MacOS"));
    const vesk_test::CommandResult result = vesk_test::Run(kTool + " info " + vesk_test::ShellQuote(folder));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* expected : {
             "Plug-in      SandrelPemmit Plug-In",
             "  id         {0192ac72-6474-42c7-9fe4-cc34146d4228}",
             "  version    3.7",
             "  vendor     Quorrel Technology, Inc. {de75c3cf-e649-4f97-a0b4-859beaeb15a0}",
             "  description SandrelPemmit * Media Volume & Media Stream Plug-in (MVP & MSP)",
             "  components 8",
             "0      PemmitMediaVolume         3.7      {a7e7d900-7c74-45f3-be3e-b9b185997480}  "
             "{5590397e-0f4a-4878-8328-d6120191582a}  {52ab377d-36af-4fed-b5e0-2de6b3432477} Boolean 0",
             "3      PemmitDocumentHandler     3.7      {ab2ecd8c-21c8-4196-b8bf-4b5e04b68bd6}  "
             "{b63e5a80-01ec-4b26-93ea-65970204ebd4}  -",
             "7      PemmitSampleMapping       3.7      {809e375d-48a8-4803-8996-44743cd6c41c}  "
             "{576206be-77c6-4fb7-b711-9c1a2ecaca3d}  -",
         }) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
}

TEST(VeskhostInfo, ReportsUsageAndFailures) {
    const vesk_test::CommandResult usage = vesk_test::Run(kTool);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: veskhost info BUNDLE"), std::string::npos) << usage.output;
    EXPECT_NE(usage.output.find("veskhost volume BUNDLE FOLDER"), std::string::npos) << usage.output;

    // frames takes frame numbers only.
    for (const char* frames : {"", " x", " 3 -1", " 2x"}) {
        const vesk_test::CommandResult bad = vesk_test::Run(kTool + " frames B C O" + frames);
        EXPECT_EQ(bad.exitCode, 2) << frames;
        EXPECT_NE(bad.output.find("veskhost frames BUNDLE CLIP OUT N..."), std::string::npos) << bad.output;
    }

    const vesk_test::CommandResult missing = vesk_test::Run(kTool + " info /nonexistent/Nothing.bundle");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("veskhost: no bundle image at /nonexistent/Nothing.bundle"), std::string::npos)
        << missing.output;
}

TEST(VeskhostVolume, AsksTheVolumeComponentAboutAFolder) {
    const std::string card = vesk_test::ScratchDir() + "/My Card";
    for (const std::string& folder : {card, card + "/CONTENTS", card + "/CONTENTS/CLIP"}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    const std::string bundle = vesk_test::ShellQuote(VESK_VOLUME_BUNDLE);
    const vesk_test::CommandResult none = vesk_test::Run(kTool + " volume " + bundle + " " + vesk_test::ShellQuote(card));
    EXPECT_EQ(none.exitCode, 3) << none.output;
    EXPECT_NE(none.output.find("FixtureMediaVolume {1d0f7a32-55c1-4e8b-9f20-3a610c7e4293}: not supported"),
              std::string::npos)
        << none.output;

    vesk_test::WriteFileBytes(card + "/CONTENTS/CLIP/0001AB.XML", {'<', 'a', '/', '>'});
    const vesk_test::CommandResult yes = vesk_test::Run(kTool + " volume " + bundle + " " + vesk_test::ShellQuote(card));
    EXPECT_EQ(yes.exitCode, 0) << yes.output;
    EXPECT_NE(yes.output.find("FixtureMediaVolume {1d0f7a32-55c1-4e8b-9f20-3a610c7e4293}: supported"),
              std::string::npos)
        << yes.output;

    // A bundle without a volume component says so.
    const vesk_test::CommandResult noVolume =
        vesk_test::Run(kTool + " volume " + vesk_test::ShellQuote(VESK_FIXTURE_BUNDLE) + " " + vesk_test::ShellQuote(card));
    EXPECT_EQ(noVolume.exitCode, 1) << noVolume.output;
    EXPECT_NE(noVolume.output.find("veskhost: the bundle has no volume component"), std::string::npos)
        << noVolume.output;
}

}  // namespace

namespace {

// A proxy through the host's QuickTime container: the AAF view, the tracks, and every picture as
// ffmpeg decodes it.
TEST(VeskhostProxy, PrintsTheViewAndWritesThePictures) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const std::string proxy = dir + "/0002CD.MP4";
    auto run = vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i "
                              "sine=r=48000 -t 1 -map 0 -map 1 -c:v libx264 -g 10 -pix_fmt yuv420p -c:a aac "
                              "-timecode 10:00:00:00 " + vesk_test::ShellQuote(proxy));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string out = dir + "/pictures.yuv";
    run = vesk_test::Run(kTool + " proxy " + vesk_test::ShellQuote(proxy) + " " + vesk_test::ShellQuote(out));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* expected : {"MasterMob", "Video File Format", "Track 0: picture, 1 channel(s), 25 samples, 3 key",
                                 "Track 1: sound, 1 channel(s)", "Wrote 25 pictures"}) {
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    }
    const std::string reference = dir + "/reference.yuv";
    run = vesk_test::Run("ffmpeg -v error -y -i " + vesk_test::ShellQuote(proxy) +
                         " -map 0:v -pix_fmt yuv420p -f rawvideo " + vesk_test::ShellQuote(reference));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(vesk_test::ReadFileBytes(out) == vesk_test::ReadFileBytes(reference));

    const std::string junk = dir + "/JUNK.MOV";
    vesk_test::WriteFileBytes(junk, std::vector<uint8_t>(5000, 0x5a));
    EXPECT_EQ(vesk_test::Run(kTool + " proxy " + vesk_test::ShellQuote(junk)).exitCode, 3);
}

}  // namespace

namespace {

// What veskhost says of what it cannot ask a bundle about, and of a clip or file the bundle
// refuses: the path, the cause in words, and an exit status for each.
TEST(VeskhostMessages, NameThePathAndTheCause) {
    const std::string dir = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(dir + "/junk.mxf", std::vector<uint8_t>(200, 0x5a));
    const std::string bundle = vesk_test::ShellQuote(VESK_ZORVEN);
    const struct {
        const char* name;
        std::string arguments;
        int exitCode;
        std::vector<std::string> lines;
    } cases[] = {
        {"clips of a missing folder", "clips " + bundle + " " + dir + "/none", 1,
         {"veskhost: cannot list " + dir + "/none: No such file or directory\n"}},
        {"clips of a file", "clips " + bundle + " " + dir + "/junk.mxf", 1,
         {"veskhost: cannot list " + dir + "/junk.mxf: it is not a folder\n"}},
        {"a clip refused", "clips " + bundle + " " + dir + " --json", 4,
         {"{\"index\": 0, \"result\": \"0x80000008\", \"error\": \"GetMetadata failed with 0x80000008 (failed)\", "
          "\"clip\": null}",
          "veskhost: clip 0 of " + dir + ": GetMetadata failed with 0x80000008 (failed)\n"}},
        {"samples of a missing file", "samples " + bundle + " " + dir + "/none.mxf " + dir + "/out", 1,
         {"veskhost: cannot read " + dir + "/none.mxf: No such file or directory\n"}},
        {"samples of a refused file", "samples " + bundle + " " + dir + "/junk.mxf " + dir + "/out", 1,
         {"veskhost: GetSampleMapping failed with 0x80000008 (failed) for " + dir + "/junk.mxf\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vesk_test::CommandResult r = vesk_test::Run(kTool + " " + c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        for (const std::string& line : c.lines) EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
        // Nothing was asked of a bundle about a path that is not there.
        if (c.exitCode == 1 && c.lines[0].find("cannot") != std::string::npos) {
            EXPECT_EQ(r.output.find("Container File Path"), std::string::npos) << r.output;
        }
    }
}

}  // namespace
