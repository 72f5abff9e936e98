// The stand-in host exports a clip the bundle decodes to AVC-Intra through the real coder and the
// real clip-writer library: each class's files are read by ffprobe and mediainfo, decode without
// errors in ffmpeg close to the source, and list through the bundle with the clip's length.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "one_file_fixtures.h"
#include "one_file_xml.h"
#include "vesk_test/support.h"

namespace {

std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path().string());
    return files;
}

std::string Quoted(const std::string& text) { return vesk_test::ShellQuote(text); }

TEST(KivoIntraExport, DecodedOneFileClipExportsPerClass) {
    for (const char* tool : {"ffmpeg", "ffprobe", "mediainfo", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    // A two-frame 10-bit 4:2:2 1080i/25 one-file clip of testsrc2 on a card of its own.
    const std::string work = vesk_test::ScratchDir();
    const std::string card = work + "/card";
    one_file_test::ClipXmlSpec xml;
    xml.offset = "";
    xml.shotId = "";
    xml.duration = "2";
    xml.editUnit = "1/25";
    xml.startTimecode = "00:10:00:00";
    const one_file_test::ClipSpec spec = one_file_test::Interlaced1080(2, 2, one_file_test::ClipXml(xml));
    const one_file_test::Essence essence = one_file_test::Encode(spec);
    // A card has its picture, sound and clip folders, empty here.
    for (const char* folder : {"AVCLIP", "VIDEO", "AUDIO", "CLIP"}) {
        std::filesystem::create_directories(card + "/CONTENTS/" + folder);
    }
    const std::string source = card + "/CONTENTS/AVCLIP/INTRA001.MXF";
    ASSERT_EQ(one_file_test::WriteClip(source, spec, essence), 0);
    const std::string tool = std::string(VESK_VESKHOST) + " ";
    const std::string bundle = Quoted(VESK_BRANNIC) + " ";
    const std::string decode = " -pix_fmt yuv422p10le -f rawvideo ";
    vesk_test::CommandResult run;  // the last outside command

    struct Case {
        const char* what;
        int position;  // in the writer's 1080i/25 list
        const char* mediainfoFormat;
        unsigned width;  // coded: class 50 keeps 1440 of the 1920 samples a line
        double psnr;     // least average against the source (class 50: 4:2:0, rescaled by another filter)
    } cases[] = {{"class 50", 1, "AVC", 1440, 25.0}, {"class 100", 2, "AVC", 1920, 40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = work + "/out" + std::to_string(c.position);
        std::filesystem::create_directories(out);
        run = vesk_test::Run(tool + "export " + bundle + Quoted(card) + " " + Quoted(out) + " " +
                             std::to_string(c.position) + " 2>&1 | grep -v AVCU_ENC");
        ASSERT_NE(run.output.find("clip 0: 2 frames, 2 sound tracks"), std::string::npos) << run.output;
        const std::vector<std::string> video = FilesUnder(out + "/CONTENTS/VIDEO");
        ASSERT_EQ(video.size(), 1u);
        const std::string file = Quoted(video[0]);
        run = vesk_test::Run("ffprobe -v error -select_streams v -count_frames -show_entries "
                             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + file);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("h264,"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(",2\n"), std::string::npos) << run.output;
        run = vesk_test::Run("mediainfo --Inform='Video;%Format% %Height% %BitDepth%' " + file);
        EXPECT_EQ(run.output, std::string(c.mediainfoFormat) + " 1080 10\n") << run.output;
        // Every frame decodes without errors; its distance to the source is recorded and bounded.
        const std::string decoded = work + "/decoded" + std::to_string(c.position) + ".yuv";
        run = vesk_test::Run("ffmpeg -v error -err_detect explode -i " + file + decode + Quoted(decoded));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(std::filesystem::file_size(decoded), 2u * c.width * 1080 * 2 * 2);
        const std::string size = " -s " + std::to_string(c.width) + "x1080 ";
        const std::string reference = work + "/source" + std::to_string(c.width) + ".yuv";
        run = vesk_test::Run("ffmpeg -v error -i " + Quoted(source) + " -map 0:v -vf scale=" + std::to_string(c.width) +
                             ":1080" + decode + Quoted(reference));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        run = vesk_test::Run("ffmpeg -v info -f rawvideo -pix_fmt yuv422p10le" + size + "-i " + Quoted(decoded) +
                             " -f rawvideo -pix_fmt yuv422p10le" + size + "-i " + Quoted(reference) +
                             " -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
        std::printf("%s: PSNR against the source %s", c.what, run.output.c_str());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_GT(std::stod(run.output.substr(8)), c.psnr) << run.output;
        // The bundle lists the export with the clip's length and sound.
        run = vesk_test::Run(tool + "clips " + bundle + Quoted(out) + " --json 2>/dev/null");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const size_t picture = run.output.find("\"kind\": \"picture\"");
        ASSERT_NE(picture, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\"length\": 2", picture), std::string::npos) << run.output;
        // The clip's start, 00:10:00:00 at 25.
        EXPECT_NE(run.output.find("\"startTimecode\": {\"frame\": 15000, \"fps\": 25, \"drop\": false}"),
                  std::string::npos)
            << run.output;
    }
}

}  // namespace
