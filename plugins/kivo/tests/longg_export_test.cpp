// The stand-in host exports a clip the bundle decodes to AVC-LongG through the encoder linked into
// the bundle and the real clip-writer library: ffprobe reads the one-file result with the clip's
// pictures and scan, ffmpeg decodes every picture strictly and close to what the encoder was given,
// and the bundle plays the export back exactly as ffmpeg decodes it without loop filter. Cards of
// clips of every short length export whole to both long-GOP formats, each clip with its pictures and
// the writer's sound of its frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "card_sound.h"
#include "kivo_card_maker.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"
#include "vesk_test/support.h"

namespace {

std::string Quoted(const std::string& text) { return vesk_test::ShellQuote(text); }

// The MXF files anywhere under `folder`.
std::vector<std::string> MxfFilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file() && e.path().extension() == ".MXF") files.push_back(e.path().string());
    }
    return files;
}

TEST(KivoLongGExport, DecodedOneFileClipExportsThroughTheLinkedEncoder) {
    for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    // Eight 10-bit 4:2:2 1080i/25 frames of testsrc2 with two channels, on a card of their own:
    // leading B pictures, P and B pictures and the flush's reordered tail.
    constexpr unsigned kFrames = 8;
    const std::string work = vesk_test::ScratchDir();
    const std::string card = work + "/card";
    one_file_test::ClipXmlSpec xml;
    xml.offset = "";
    xml.shotId = "";
    xml.duration = std::to_string(kFrames);
    xml.editUnit = "1/25";
    xml.startTimecode = "00:10:00:00";
    const one_file_test::ClipSpec spec = one_file_test::Interlaced1080(kFrames, 2, one_file_test::ClipXml(xml));
    const one_file_test::Essence essence = one_file_test::Encode(spec);
    for (const char* folder : {"AVCLIP", "VIDEO", "AUDIO", "CLIP"}) {
        std::filesystem::create_directories(card + "/CONTENTS/" + folder);
    }
    const std::string source = card + "/CONTENTS/AVCLIP/LONGG001.MXF";
    ASSERT_EQ(one_file_test::WriteClip(source, spec, essence), 0);
    const std::string tool = std::string(VESK_VESKHOST) + " ";
    const std::string bundle = Quoted(VESK_BRANNIC) + " ";
    const size_t v210Frame = 5120u * 1080;
    const std::string yuv = " -pix_fmt yuv422p10le -f rawvideo ";
    vesk_test::CommandResult run;

    // "AVC-LongG422 50 1080i/50", the fifth of the writer's 1080i/25 list.
    const std::string out = work + "/out";
    std::filesystem::create_directories(out);
    run = vesk_test::Run(tool + "export " + bundle + Quoted(card) + " " + Quoted(out) + " 4 2>&1 | grep -v AVCU_ENC");
    ASSERT_NE(run.output.find("clip 0: 8 frames, 2 sound tracks"), std::string::npos) << run.output;
    const std::vector<std::string> files = MxfFilesUnder(out);
    ASSERT_EQ(files.size(), 1u) << "one file holds the pictures and the sound";
    const std::string file = Quoted(files[0]);

    // ffprobe: one H.264 stream of 1080 lines, 10-bit 4:2:2, top field first, every picture there,
    // the clip's start as the file's timecode. (The kit's OP1b files draw a warning about the
    // material track's reference on stderr, which is left out; the runner joins stderr outside.)
    const std::string probe = "ffprobe -v error -strict 1 ";
    run = vesk_test::Run("(" + probe + "-select_streams v -count_frames -show_entries "
                         "stream=codec_name,width,height,pix_fmt,field_order,nb_read_frames -of csv=p=0 " + file +
                         " 2>/dev/null)");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "h264,1920,1080,yuv422p10le,tt,8\n");
    run = vesk_test::Run("(" + probe + "-show_entries format_tags=timecode -of csv=p=0 " + file + " 2>/dev/null)");
    EXPECT_EQ(run.output, "00:10:00:00\n");
    // In display order the schedule's picture kinds: two leading B pictures before the IDR picture,
    // the only key picture, then anchors three apart and the last picture an anchor of its own.
    run = vesk_test::Run(probe + "-select_streams v -show_entries frame=key_frame,pict_type -of csv=p=0 " + file +
                         " 2>/dev/null | tr -d '\\n'");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "0,B,0,B,1,I,0,B,0,B,0,P,0,B,0,P,");

    // ffmpeg decodes every picture without error, near what the encoder was given: the bundle's
    // decode of the source, which is ffmpeg's without loop filter.
    const std::string decoded = work + "/decoded.yuv", given = work + "/given.yuv";
    run = vesk_test::Run("ffmpeg -v error -strict 1 -err_detect explode -xerror -i " + file + " -map 0:v" + yuv +
                         Quoted(decoded));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(std::filesystem::file_size(decoded), size_t{kFrames} * 1920 * 1080 * 2 * 2);
    run = vesk_test::Run("ffmpeg -v error -skip_loop_filter all -i " + Quoted(source) + " -map 0:v" + yuv +
                         Quoted(given));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string raw = " -f rawvideo -pix_fmt yuv422p10le -s 1920x1080 -i ";
    run = vesk_test::Run("ffmpeg -v info" + raw + Quoted(decoded) + raw + Quoted(given) +
                         " -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    std::printf("AVC-LongG 50: PSNR against the encoder's input %s", run.output.c_str());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(std::stod(run.output.substr(8)), 35.0) << run.output;

    // The bundle plays the export back as ffmpeg decodes it without loop filter, bit for bit.
    const std::string played = work + "/played.v210", reference = work + "/reference.v210";
    std::string numbers;
    for (unsigned f = 0; f < kFrames; ++f) numbers += " " + std::to_string(f);
    run = vesk_test::Run(tool + "frames " + bundle + file + " " + Quoted(played) + numbers + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // ffmpeg decodes the stream as its H.264 parser cuts it, one field a packet: from the MXF
    // demuxer's whole-frame packets it reads the IDR frame's second (P) field otherwise, and the
    // B pictures on it, where this decoder, avcdec and the encoder's reconstruction agree.
    run = vesk_test::Run("ffmpeg -v error -i " + file + " -map 0:v -c copy -f h264 - 2>/dev/null | ffmpeg -v error "
                         "-strict 1 -skip_loop_filter all -f h264 -i - -c:v v210 -f rawvideo " + Quoted(reference));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> playedBytes = vesk_test::ReadFileBytes(played);
    const std::vector<uint8_t> referenceBytes = vesk_test::ReadFileBytes(reference);
    ASSERT_EQ(playedBytes.size(), kFrames * v210Frame);
    ASSERT_EQ(referenceBytes.size(), kFrames * v210Frame);
    for (unsigned f = 0; f < kFrames; ++f) {
        const auto at = static_cast<std::ptrdiff_t>(f * v210Frame);
        EXPECT_TRUE(std::equal(playedBytes.begin() + at, playedBytes.begin() + at + v210Frame, referenceBytes.begin() + at))
            << "frame " << f;
    }

    // The bundle lists the export with the clip's length.
    run = vesk_test::Run(tool + "clips " + bundle + Quoted(out) + " --json 2>/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t picture = run.output.find("\"kind\": \"picture\"");
    ASSERT_NE(picture, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"length\": 8", picture), std::string::npos) << run.output;
}

// A card of 16-bit two-channel DV 100 clips named "length N", one of each length, at the card's
// rate (0 1080i/59.94, 1 1080i/50), exported whole to a long-GOP format of the writer's list.
struct LengthsCase {
    const char* what;
    int32_t rate;
    int format;  // 3 AVC-LongG422 25, 4 AVC-LongG422 50
    std::vector<unsigned> lengths;
};

void PrintTo(const LengthsCase& c, std::ostream* out) { *out << c.what; }

class KivoLongGLengths : public ::testing::TestWithParam<LengthsCase> {};

// Every clip is written: ffprobe counts its pictures and ffmpeg decodes them without error, and
// ffmpeg reads each channel with the writer's samples of those frames (8008 every five frames at
// 29.97, as 1600, 3204, 4804 and 6408 within the five; 1920 a frame at 25), the source's exactly.
TEST_P(KivoLongGLengths, EveryClipExportsWithItsPicturesAndSound) {
    for (const char* tool : {"ffmpeg", "ffprobe"}) VESK_REQUIRE_TOOL(tool);
    const LengthsCase& c = GetParam();
    const std::string work = vesk_test::ScratchDir();
    const std::string card = work + "/card";
    std::filesystem::create_directories(card);
    for (const unsigned n : c.lengths) {
        const std::string name = "length " + std::to_string(n);
        kivo_card::Export clip{name.c_str(), 3, 2, 16, {0x00, 0x00, 0x00, 0x01}};
        clip.rate = c.rate;
        ASSERT_EQ(kivo_card::ExportClip(card, clip, n), "") << name;
    }
    const std::string out = work + "/out";
    std::filesystem::create_directories(out);
    const vesk_test::CommandResult run =
        vesk_test::Run(std::string(VESK_VESKHOST) + " export " + Quoted(VESK_BRANNIC) + " " + Quoted(card) + " " +
                       Quoted(out) + " " + std::to_string(c.format) + " 2>&1 | grep -v -e AVCU_ENC -e Plug-In");
    EXPECT_NE(run.output.find(std::to_string(c.lengths.size()) + " clips written, 0 refused\n"), std::string::npos)
        << run.output;
    // Both long-GOP formats code 10-bit 4:2:2: every clip XML labels its codec so, with its class.
    const std::string codec = std::string("<Codec Class=\"") + (c.format == 3 ? "25" : "50") + "\">AVC-LongG422</Codec>";
    size_t labelled = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (e.path().extension() != ".XML") continue;
        const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(e.path().string());
        const std::string text(bytes.begin(), bytes.end());
        if (text.find("<Codec") == std::string::npos) continue;
        EXPECT_NE(text.find(codec), std::string::npos) << e.path();
        ++labelled;
    }
    EXPECT_EQ(labelled, c.lengths.size());
    const uint64_t cadence[5] = {0, 1600, 3204, 4804, 6408};
    for (const unsigned n : c.lengths) {
        const std::string name = "length " + std::to_string(n);
        SCOPED_TRACE(name);
        const std::vector<kivo_test::SoundChannel> exported = kivo_test::ClipSound(out, name);
        const std::vector<kivo_test::SoundChannel> source = kivo_test::ClipSound(card, name);
        ASSERT_EQ(exported.size(), 2u);
        ASSERT_EQ(source.size(), 2u);
        // (The kit's OP1b files draw a warning about the material track's reference, which is left out.)
        const std::string file = Quoted(exported[0].file);
        EXPECT_EQ(vesk_test::Run("(ffprobe -v error -select_streams v -count_frames -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 " + file + " 2>/dev/null)")
                      .output,
                  std::to_string(n) + "\n");
        EXPECT_EQ(vesk_test::Run("(ffmpeg -v error -nostdin -xerror -i " + file +
                                 " -map 0:v -f null - 2>&1) | grep -v 'material track strong ref'")
                      .output,
                  "");
        const uint64_t samples = c.rate == 1 ? 1920u * n : n / 5 * 8008 + cadence[n % 5];
        for (size_t ch = 0; ch < 2; ++ch) {
            const std::vector<int32_t> a = kivo_test::SoundSamples(source[ch], work + "/a.s24");
            const std::vector<int32_t> b = kivo_test::SoundSamples(exported[ch], work + "/b.s24");
            EXPECT_EQ(a.size(), samples) << "channel " << ch;
            EXPECT_EQ(b.size(), samples) << "channel " << ch;
            EXPECT_EQ(kivo_test::LargestDifference(a, b), 0) << "channel " << ch;
        }
    }
}

std::string LengthsName(const ::testing::TestParamInfo<LengthsCase>& info) { return info.param.what; }

// One instantiation each, so that they run side by side. 29.97: every length from 1 to 11 frames.
INSTANTIATE_TEST_SUITE_P(Rate2997Format3, KivoLongGLengths,
                         ::testing::Values(LengthsCase{"LongG25At2997", 0, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}),
                         LengthsName);
// The other format takes the same sound and labels: every place in the 5-frame sound cadence, and in
// the 3-picture one of the pictures, once.
INSTANTIATE_TEST_SUITE_P(Rate2997Format4, KivoLongGLengths,
                         ::testing::Values(LengthsCase{"LongG50At2997", 0, 4, {1, 2, 3, 4, 5, 8}}),
                         LengthsName);
INSTANTIATE_TEST_SUITE_P(Rate25, KivoLongGLengths,
                         ::testing::Values(LengthsCase{"LongG25At25", 1, 3, {1, 2, 3, 6}},
                                           LengthsCase{"LongG50At25", 1, 4, {1, 4, 5, 7}}),
                         LengthsName);

}  // namespace
