// The stand-in host exports whole Kivo cards through the bundle's volume writer: the sample card
// (a one-file long-GOP clip the bundle decodes as 8-bit 4:2:0, DV 100 and AVC-Intra 100 clips the
// host decodes itself) to AVC-Intra 100, each clip's pictures within the codec's loss of its source
// and its timecode kept; to DVCPRO 100, the DV clip passed through with its frames and DV subcode
// timecode, the others refused with a message and no file; a card whose clips differ in rate, the
// clip of the project's rate written and the other refused. Every clip's sound, whatever its depth
// and the export's, comes out with the source's samples in every format. A desktop's hidden files
// in the card's folders change neither its listing nor its export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "card_sound.h"
#include "dv_subcode.h"
#include "kivo_card_maker.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"
#include "vesk_test/support.h"

namespace {

std::string Quoted(const std::string& text) { return vesk_test::ShellQuote(text); }

std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(folder)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// `veskhost export` of `card` into the new folder `out` at the writer's format `position`: its exit
// status, and its output without the bundle's trace lines.
vesk_test::CommandResult Export(const std::string& card, const std::string& out, int position) {
    std::filesystem::create_directories(out);
    const std::string log = out + ".log";
    vesk_test::CommandResult run =
        vesk_test::Run(std::string(VESK_VESKHOST) + " export " + Quoted(VESK_BRANNIC) + " " + Quoted(card) + " " +
                       Quoted(out) + " " + std::to_string(position) + " > " + Quoted(log) + " 2>&1");
    run.output = vesk_test::Run("grep -v -e AVCU_ENC -e Plug-In -e channel= " + Quoted(log)).output;
    return run;
}

// The video file of the clip named `name` in a card folder: the one its clip XML is named after.
std::string VideoOf(const std::string& folder, const std::string& name) {
    for (const std::string& xml : FilesUnder(folder + "/CONTENTS/CLIP")) {
        if (vesk_test::Run("grep -c " + Quoted(name) + " " + Quoted(xml)).output != "0\n") {
            return folder + "/CONTENTS/VIDEO/" + std::filesystem::path(xml).stem().string() + ".MXF";
        }
    }
    return std::string();
}

// Each clip's name and start frame as `veskhost clips --json` lists them.
std::map<std::string, std::string> StartFrames(const std::string& folder) {
    const std::string json =
        vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " + Quoted(folder) +
                       " --json 2>/dev/null")
            .output;
    std::map<std::string, std::string> starts;
    for (size_t at = json.find("\"clip\": {\"name\": \""); at != std::string::npos;
         at = json.find("\"clip\": {\"name\": \"", at + 1)) {
        const size_t name = at + 18;
        const size_t frame = json.find("\"frame\": ", name);
        if (frame == std::string::npos) break;
        starts[json.substr(name, json.find('"', name) - name)] =
            json.substr(frame + 9, json.find_first_of(",}", frame + 9) - frame - 9);
    }
    return starts;
}

// ffprobe's timecode of a file (format or stream tag).
std::string ProbedTimecode(const std::string& file) {
    return vesk_test::Run("ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode -of csv=p=0 " +
                          Quoted(file) + " | grep -m1 .")
        .output;
}

// PSNR (average, dB) of the exported video file's pictures against the source file's, both decoded
// by ffmpeg as 10-bit 4:2:2 at 1920x1080, the source scaled there when smaller.
double Psnr(const std::string& exported, const std::string& source, const std::string& work) {
    const std::string raw = " -pix_fmt yuv422p10le -f rawvideo ";
    const std::string a = work + "/exported.yuv", b = work + "/source.yuv";
    vesk_test::Run("ffmpeg -y -v error -i " + Quoted(exported) + " -map 0:v" + raw + Quoted(a));
    vesk_test::Run("ffmpeg -y -v error -i " + Quoted(source) + " -map 0:v -vf scale=1920:1080:flags=bicubic" + raw +
                   Quoted(b));
    if (std::filesystem::file_size(a) != std::filesystem::file_size(b)) return 0;
    const std::string in = " -f rawvideo -pix_fmt yuv422p10le -s 1920x1080 -i ";
    const auto run = vesk_test::Run("ffmpeg -v info" + in + Quoted(a) + in + Quoted(b) +
                                    " -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    return run.output.size() > 8 ? std::stod(run.output.substr(8)) : 0;
}

class KivoCardExport : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
        m_Work = vesk_test::ScratchDir();
    }
    std::string m_Work;
};

TEST_F(KivoCardExport, TheSampleCardExportsWholeToAvcIntra100AndItsDvClipToDvcpro100) {
    const std::string card = m_Work + "/card";
    ASSERT_EQ(kivo_card::MakeSampleCard(card), "");
    const std::map<std::string, std::string> starts = StartFrames(card);
    ASSERT_EQ(starts.size(), 3u);

    // AVC-Intra 100 (the third 1080i/59.94 format): every clip coded from 10-bit 4:2:2 pictures.
    const std::string out = m_Work + "/avci";
    auto run = Export(card, out, 2);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("8-bit YCbCr 4:2:0 320x176 pictures converted to 10-bit YCbCr 4:2:2 1920x1080"),
              std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3 clips written, 0 refused\n"), std::string::npos) << run.output;
    // The export lists the clips with the sources' start frames; its files are told apart by them.
    EXPECT_EQ(StartFrames(out), starts);
    struct Case {
        const char* name;
        std::string source;
        unsigned frames;
        double psnr;  // least average: the one-file clip is scaled up 6 times, so less than the others
        bool sameTimecode;  // the one-file source's own timecode track disagrees with its clip XML
    } cases[] = {{"Harbour take", card + "/CONTENTS/AVCLIP/LONGGOP1.MXF", 4, 45, false},
                 {"harbour dv", VideoOf(card, "harbour dv"), 3, 55, true},
                 {"harbour avci", VideoOf(card, "harbour avci"), 3, 55, true}};
    ASSERT_EQ(FilesUnder(out + "/CONTENTS/VIDEO").size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = VideoOf(out, c.name);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        run = vesk_test::Run("ffprobe -v error -select_streams v -count_frames -show_entries "
                             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + Quoted(file));
        EXPECT_EQ(run.output, "h264,1920,1080," + std::to_string(c.frames) + "\n");
        const double psnr = Psnr(file, c.source, m_Work);
        std::printf("%s: PSNR against the source %.2f dB\n", c.name, psnr);
        EXPECT_GT(psnr, c.psnr);
        // The one-file source's start is checked by the listing above (its XML's, which the bundle reads).
        if (c.sameTimecode) {
            EXPECT_EQ(ProbedTimecode(file), ProbedTimecode(c.source));
        }
    }

    // DVCPRO 100: the DV clip's frames as stored, with their subcode; no DV coder for the others.
    const std::string dv = m_Work + "/dv";
    run = Export(card, dv, 0);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("clip 0 (Harbour take) refused: its pictures are decoded by the bundle; the writer's "
                              "format DVCPRO 100 1080i/59.94 takes DV frames as a card stores them"),
              std::string::npos) << run.output;
    EXPECT_NE(run.output.find("clip 2 (harbour avci) refused: its pictures are stored as AVC-Intra;"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1 clips written, 2 refused: Harbour take, harbour avci\n"), std::string::npos)
        << run.output;
    const std::vector<std::string> dvVideo = FilesUnder(dv + "/CONTENTS/VIDEO");
    ASSERT_EQ(dvVideo.size(), 1u);
    EXPECT_EQ(FilesUnder(dv + "/CONTENTS/AUDIO").size(), 2u);
    const std::string source = VideoOf(card, "harbour dv");
    const std::string md5 = " -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6";
    EXPECT_EQ(vesk_test::Run("ffmpeg -v error -i " + Quoted(dvVideo[0]) + md5).output,
              vesk_test::Run("ffmpeg -v error -i " + Quoted(source) + md5).output);
    EXPECT_EQ(kivo_test::SubcodeTimecode(dvVideo[0], m_Work), kivo_test::SubcodeTimecode(source, m_Work));
    EXPECT_EQ(ProbedTimecode(dvVideo[0]), ProbedTimecode(source));
    EXPECT_EQ(ProbedTimecode(dvVideo[0]), "01:02:03;04\n");
    EXPECT_EQ(StartFrames(dv), (std::map<std::string, std::string>{{"harbour dv", starts.at("harbour dv")}}));
}

// A card copied by a desktop to a disk that keeps no resource forks has a "._" companion beside each
// of its files, and the desktop's own hidden files in its folders: none of them is the card's. The
// sample card with them in every folder (VIDEO, AUDIO, CLIP, ICON, AVCLIP and the others) lists as it
// does without them, with nothing to say, and exports whole.
TEST_F(KivoCardExport, ADesktopsHiddenFilesAreNotTheCards) {
    const std::string card = m_Work + "/card";
    ASSERT_EQ(kivo_card::MakeSampleCard(card), "");
    const auto list = [&] {
        return vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " + Quoted(card) +
                              " --json 2> " + Quoted(m_Work + "/clips.err"));
    };
    const vesk_test::CommandResult plain = list();
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const std::map<std::string, std::string> starts = StartFrames(card);
    ASSERT_EQ(starts.size(), 3u);

    // An AppleDouble file: its magic number and version, the rest as a desktop leaves it.
    std::vector<uint8_t> companion(4096, 0);
    const uint8_t header[] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00, 'M', 'a', 'c', ' ', 'O', 'S', ' ', 'X'};
    std::copy(std::begin(header), std::end(header), companion.begin());
    std::vector<std::filesystem::path> folders{card};
    for (const auto& e : std::filesystem::recursive_directory_iterator(card)) {
        if (e.is_directory()) folders.push_back(e.path());
    }
    std::set<std::string> companioned;
    for (const std::filesystem::path& folder : folders) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.is_regular_file()) files.push_back(e.path());
        }
        for (const std::filesystem::path& file : files) {
            vesk_test::WriteFileBytes((folder / ("._" + file.filename().string())).string(), companion);
            companioned.insert(folder.filename().string());
        }
        vesk_test::WriteFileBytes((folder / ".DS_Store").string(), std::vector<uint8_t>(6148, 0));
    }
    for (const char* folder : {"VIDEO", "AUDIO", "CLIP", "ICON", "AVCLIP"}) {
        EXPECT_TRUE(companioned.count(folder)) << folder;
    }

    const vesk_test::CommandResult hidden = list();
    EXPECT_EQ(hidden.exitCode, 0) << vesk_test::Run("cat " + Quoted(m_Work + "/clips.err")).output;
    EXPECT_EQ(hidden.output, plain.output);
    EXPECT_EQ(vesk_test::Run("cat " + Quoted(m_Work + "/clips.err")).output, "");

    const std::string out = m_Work + "/avci";
    const vesk_test::CommandResult run = Export(card, out, 2);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("3 clips written, 0 refused\n"), std::string::npos) << run.output;
    EXPECT_EQ(StartFrames(out), starts);
}

// A card whose names are all shown in lower case (a card file system mounted so, or a copy by a tool
// that lowers them) is the card: its clips are found and their files opened by the names the card
// has, whatever the case its clip XML names them in. The sample card lowered lists as before with
// nothing to say, and exports whole.
TEST_F(KivoCardExport, ACardWithEveryNameLoweredListsAndExportsWhole) {
    const std::string card = m_Work + "/card";
    ASSERT_EQ(kivo_card::MakeSampleCard(card), "");
    const std::map<std::string, std::string> starts = StartFrames(card);
    ASSERT_EQ(starts.size(), 3u);
    // Deepest first, so that a folder is renamed after what it holds.
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(card)) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.string() > b.string(); });
    size_t lowered = 0;
    for (const std::filesystem::path& entry : entries) {
        std::string name = entry.filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == entry.filename().string()) continue;
        std::filesystem::rename(entry, entry.parent_path() / name);
        ++lowered;
    }
    ASSERT_GT(lowered, 10u);
    ASSERT_TRUE(std::filesystem::exists(card + "/contents/avclip/longgop1.mxf"));

    const vesk_test::CommandResult listed =
        vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + Quoted(VESK_BRANNIC) + " " + Quoted(card) + " 2>&1 >/dev/null");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output.find("Kivo Plugin"), std::string::npos) << listed.output;
    EXPECT_EQ(StartFrames(card), starts);

    const std::string out = m_Work + "/avci";
    const vesk_test::CommandResult run = Export(card, out, 2);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("3 clips written, 0 refused\n"), std::string::npos) << run.output;
    EXPECT_EQ(StartFrames(out), starts);
}

// A card of a 1080i/25 one-file clip of 10-bit 4:2:2 (delivered in the writer's form) and a DV 100
// clip at 59.94i: the one-file clip (the first, so the project's) exported to AVC-Intra 100 with its
// timecode; the DV clip refused for its rate, no file of it left.
TEST_F(KivoCardExport, AClipOfAnotherRateIsRefusedAndTheOthersKeepTheirTimecode) {
    const std::string card = m_Work + "/card";
    one_file_test::ClipXmlSpec xml;
    xml.offset = "";
    xml.shotId = "";
    xml.duration = "2";
    xml.editUnit = "1/25";
    const one_file_test::ClipSpec spec = one_file_test::Interlaced1080(2, 2, one_file_test::ClipXml(xml));
    // The clip writer makes the card's folders.
    std::filesystem::create_directories(card);
    ASSERT_EQ(kivo_card::ExportClip(card, {"harbour dv", 3, 2, 16, {0x04, 0x03, 0x02, 0x01}}, 2), "");
    const std::string source = card + "/CONTENTS/AVCLIP/INTRA001.MXF";
    ASSERT_EQ(one_file_test::WriteClip(source, spec, one_file_test::Encode(spec)), 0);
    const std::map<std::string, std::string> starts = StartFrames(card);
    ASSERT_EQ(starts.size(), 2u);

    const std::string out = m_Work + "/out";
    const auto run = Export(card, out, 2);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("clip 0: 2 frames, 2 sound tracks"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("clip 1 (harbour dv) refused: its rate is 30000/1001, the export's 25/1; no file written"),
              std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 clips written, 1 refused: harbour dv\n"), std::string::npos) << run.output;
    const std::vector<std::string> video = FilesUnder(out + "/CONTENTS/VIDEO");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(FilesUnder(out + "/CONTENTS/AUDIO").size(), 2u);
    EXPECT_EQ(FilesUnder(out + "/CONTENTS/CLIP").size(), 1u);
    // ffprobe reads the source's timecode in the export; re-import lists the same start frame.
    EXPECT_EQ(ProbedTimecode(video[0]), ProbedTimecode(source));
    EXPECT_EQ(ProbedTimecode(source), "01:00:00:00\n");
    std::map<std::string, std::string> oneFile = starts;
    oneFile.erase("harbour dv");
    EXPECT_EQ(StartFrames(out), oneFile);
    EXPECT_EQ(oneFile.begin()->second, "90000");
    EXPECT_GT(Psnr(video[0], source, m_Work), 40);
}

// ---- start timecodes ----

// The clip XML of the clip whose user clip name is `name` in a card folder; empty when none.
std::string ClipXmlOf(const std::string& folder, const std::string& name) {
    for (const std::string& xml : FilesUnder(folder + "/CONTENTS/CLIP")) {
        if (vesk_test::Run("grep -c " + Quoted("<UserClipName>" + name + "<") + " " + Quoted(xml)).output != "0\n") {
            return xml;
        }
    }
    return std::string();
}

// The clip XML's start timecode text.
std::string XmlStart(const std::string& xml) {
    return vesk_test::Run("sed -n 's:.*<StartTimecode>\\(.*\\)</StartTimecode>.*:\\1:p' " + Quoted(xml)).output;
}

// The picture file a clip XML belongs to: its one-file clip, else its video file.
std::string PictureFileOf(const std::string& xml) {
    const std::filesystem::path path(xml);
    const std::string contents = path.parent_path().parent_path().string();
    const std::string oneFile = contents + "/AVCLIP/" + path.stem().string() + ".MXF";
    return std::filesystem::exists(oneFile) ? oneFile : contents + "/VIDEO/" + path.stem().string() + ".MXF";
}

// The card's rate (0 1080i/59.94, 1 1080i/50) and the formats of its list it is exported to.
struct StartsCase {
    const char* what;
    int32_t rate;
    int firstFormat, lastFormat;
};

void PrintTo(const StartsCase& c, std::ostream* out) { *out << c.what; }

class KivoCardExportStarts : public KivoCardExport, public ::testing::WithParamInterface<StartsCase> {};

// DV 100 and AVC-Intra 100 clips of 1, 2 and 3 frames, each with a start of its own, exported to every
// format of the card's rate (0 DVCPRO 100, which takes the DV clips alone, 1 and 2 AVC-Intra 50 and
// 100, 3 and 4 AVC-LongG422 25 and 50): every written clip starts where its source does, in its clip
// XML, in ffprobe's reading of its file and in the bundle's listing. A one-picture long-GOP stream
// leads with its parameter sets, ahead of the user data that holds the timecode.
TEST_P(KivoCardExportStarts, EveryClipKeepsItsStartInEveryFormat) {
    const int32_t rate = GetParam().rate;
    struct Clip {
        const char* name;
        int32_t compression;  // 3 DV 100, 7 AVC-Intra 100
        unsigned frames;
        uint8_t timecode[4];  // BCD frames, seconds, minutes, hours
        const char* text;
    } clips[] = {
        {"dv 1", 3, 1, {0x00, 0x01, 0x00, 0x14}, "14:00:01:00"},
        {"dv 2", 3, 2, {0x12, 0x34, 0x56, 0x07}, "07:56:34:12"},
        {"dv 3", 3, 3, {0x20, 0x59, 0x59, 0x23}, "23:59:59:20"},
        {"avci 1", 7, 1, {0x03, 0x00, 0x01, 0x00}, "00:01:00:03"},
        {"avci 2", 7, 2, {0x17, 0x45, 0x30, 0x10}, "10:30:45:17"},
        {"avci 3", 7, 3, {0x01, 0x00, 0x00, 0x09}, "09:00:00:01"},
    };
    const std::string card = m_Work + "/card";
    std::filesystem::create_directories(card);
    for (const Clip& clip : clips) {
        kivo_card::Export e{clip.name, clip.compression, 2, 16, {}, rate};
        std::copy(clip.timecode, clip.timecode + 4, e.timecode);
        ASSERT_EQ(kivo_card::ExportClip(card, e, clip.frames, m_Work), "") << clip.name;
        ASSERT_EQ(XmlStart(ClipXmlOf(card, clip.name)), std::string(clip.text) + "\n") << clip.name;
    }
    const std::map<std::string, std::string> starts = StartFrames(card);
    ASSERT_EQ(starts.size(), std::size(clips));
    for (int format = GetParam().firstFormat; format <= GetParam().lastFormat; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string out = m_Work + "/out" + std::to_string(format);
        const auto run = Export(card, out, format);
        // DVCPRO 100 takes the DV clips alone.
        const size_t written = format == 0 ? 3 : std::size(clips);
        EXPECT_EQ(run.exitCode, written == std::size(clips) ? 0 : 1) << run.output;
        EXPECT_NE(run.output.find(std::to_string(written) + " clips written, " +
                                  std::to_string(std::size(clips) - written) + " refused"),
                  std::string::npos)
            << run.output;
        std::map<std::string, std::string> expected;
        for (const Clip& clip : clips) {
            if (format == 0 && clip.compression != 3) continue;
            SCOPED_TRACE(clip.name);
            expected[clip.name] = starts.at(clip.name);
            const std::string xml = ClipXmlOf(out, clip.name);
            ASSERT_FALSE(xml.empty()) << run.output;
            EXPECT_EQ(XmlStart(xml), std::string(clip.text) + "\n");
            const std::string source = ProbedTimecode(PictureFileOf(ClipXmlOf(card, clip.name)));
            EXPECT_NE(source, "");
            EXPECT_EQ(ProbedTimecode(PictureFileOf(xml)), source);
        }
        EXPECT_EQ(StartFrames(out), expected);
    }
}

std::string StartsName(const ::testing::TestParamInfo<StartsCase>& info) { return info.param.what; }

// One instantiation each, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(LongGAt2997, KivoCardExportStarts,
                         ::testing::Values(StartsCase{"LongGAt2997", 0, 3, 4}), StartsName);
INSTANTIATE_TEST_SUITE_P(LongGAt25, KivoCardExportStarts, ::testing::Values(StartsCase{"LongGAt25", 1, 3, 4}),
                         StartsName);
INSTANTIATE_TEST_SUITE_P(IntraAndDvAt2997, KivoCardExportStarts,
                         ::testing::Values(StartsCase{"IntraAndDvAt2997", 0, 0, 2}), StartsName);
INSTANTIATE_TEST_SUITE_P(IntraAndDvAt25, KivoCardExportStarts,
                         ::testing::Values(StartsCase{"IntraAndDvAt25", 1, 0, 2}), StartsName);

// ---- sound ----

// A card whose clips' sound the export hands on: the export takes its first clip's depth.
struct SoundCard {
    const char* what;
    std::function<std::string(const std::string& root)> make;  // empty, or what went wrong
    unsigned exportBits;
    struct Clip {
        const char* name;
        bool dv;  // stored as DV: the only clips a DV format takes
    };
    std::vector<Clip> clips;
};

void PrintTo(const SoundCard& card, std::ostream* out) { *out << card.what; }

class KivoCardExportSound : public KivoCardExport, public ::testing::WithParamInterface<SoundCard> {};

// To every format of the 1080i/59.94 list (0 DVCPRO 100, 1 AVC-Intra 50, 2 AVC-Intra 100, 3 and 4
// AVC-LongG422 25 and 50), each clip the format takes is written, and ffmpeg reads each channel of it
// with the source's samples at the export's depth: equal where the export is as deep or deeper (16 to
// 24 bits), within half a 16-bit step where 24-bit sound went to 16 bits.
TEST_P(KivoCardExportSound, EveryClipsSoundComesOutWithItsSamples) {
    const SoundCard& c = GetParam();
    const std::string card = m_Work + "/card";
    ASSERT_EQ(c.make(card), "");
    for (int format = 0; format <= 4; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string out = m_Work + "/out" + std::to_string(format);
        const auto run = Export(card, out, format);
        size_t taken = 0;
        for (const SoundCard::Clip& clip : c.clips) taken += format != 0 || clip.dv ? 1 : 0;
        EXPECT_EQ(run.exitCode, taken == c.clips.size() ? 0 : 1) << run.output;
        EXPECT_NE(run.output.find(std::to_string(taken) + " clips written, " +
                                  std::to_string(c.clips.size() - taken) + " refused"),
                  std::string::npos)
            << run.output;
        for (const SoundCard::Clip& clip : c.clips) {
            SCOPED_TRACE(clip.name);
            const std::vector<kivo_test::SoundChannel> exported = kivo_test::ClipSound(out, clip.name);
            if (format == 0 && !clip.dv) {
                EXPECT_TRUE(exported.empty());
                continue;
            }
            const std::vector<kivo_test::SoundChannel> source = kivo_test::ClipSound(card, clip.name);
            ASSERT_FALSE(source.empty());
            ASSERT_EQ(exported.size(), source.size());
            for (size_t ch = 0; ch < source.size(); ++ch) {
                const int from = kivo_test::SoundDepth(source[ch]), to = kivo_test::SoundDepth(exported[ch]);
                EXPECT_EQ(to, static_cast<int>(c.exportBits));
                const std::vector<int32_t> a = kivo_test::SoundSamples(source[ch], m_Work + "/a.s24");
                const std::vector<int32_t> b = kivo_test::SoundSamples(exported[ch], m_Work + "/b.s24");
                // The source's samples at the export's depth: as they are, or rounded to 16 bits.
                std::vector<int32_t> expected = a;
                if (from == 24 && to == 16) {
                    for (int32_t& v : expected) v = std::min((v + 128) >> 8, 32767) * 256;
                }
                const int32_t largest = kivo_test::LargestDifference(a, b);
                std::printf("%s, format %d, %s channel %zu: %d-bit to %d-bit, %zu samples (source %zu), largest "
                            "difference %d (of 256 a 16-bit step)\n",
                            c.what, format, clip.name, ch, from, to, b.size(), a.size(), largest);
                ASSERT_GT(a.size(), 0u);
                EXPECT_EQ(b.size(), a.size());
                EXPECT_EQ(kivo_test::LargestDifference(expected, b), 0);
                EXPECT_LT(largest, from == 24 && to == 16 ? 256 : 1);
            }
        }
    }
}

// A card of a 16-bit DV 100 clip and a 24-bit AVC-Intra 100 clip of `frames` frames, in that order
// or the other.
std::string MixedCard(const std::string& root, bool dvFirst, unsigned frames) {
    std::filesystem::create_directories(root);
    const kivo_card::Export dv{"sound dv", 3, 2, 16, {0x00, 0x00, 0x00, 0x01}};
    const kivo_card::Export avci{"sound avci", 7, 2, 24, {0x00, 0x00, 0x00, 0x01}};
    for (const kivo_card::Export& clip : dvFirst ? std::vector{dv, avci} : std::vector{avci, dv}) {
        if (std::string error = kivo_card::ExportClip(root, clip, frames); !error.empty()) return error;
    }
    return std::string();
}

std::string SoundCardName(const ::testing::TestParamInfo<SoundCard>& info) { return info.param.what; }

// One frame on the DV-first card, two on the other: the long-GOP sound ends after 1 and 2 frames of
// the 29.97 cadence, where the writer holds fewer and more samples than the host delivers. (One
// instantiation each, so that the three run side by side.)
INSTANTIATE_TEST_SUITE_P(DvFirst, KivoCardExportSound,
                         ::testing::Values(SoundCard{"DvFirst16Bit",
                                                     [](const std::string& root) { return MixedCard(root, true, 1); },
                                                     16,
                                                     {{"sound dv", true}, {"sound avci", false}}}),
                         SoundCardName);
INSTANTIATE_TEST_SUITE_P(IntraFirst, KivoCardExportSound,
                         ::testing::Values(SoundCard{"IntraFirst24Bit",
                                                     [](const std::string& root) { return MixedCard(root, false, 2); },
                                                     24,
                                                     {{"sound avci", false}, {"sound dv", true}}}),
                         SoundCardName);
// The sample card: a 24-bit one-file clip first, then a 16-bit DV clip and a 24-bit AVC-Intra one.
INSTANTIATE_TEST_SUITE_P(Sample, KivoCardExportSound,
                         ::testing::Values(SoundCard{"SampleCard",
                                                     [](const std::string& root) {
                                                         return kivo_card::MakeSampleCard(root);
                                                     },
                                                     24,
                                                     {{"Harbour take", false},
                                                      {"harbour dv", true},
                                                      {"harbour avci", false}}}),
                         SoundCardName);

}  // namespace
