// The file mapper of both formats: paths, name tests, the contents folders CInitEnv makes (as
// `find` lists them) and scans of trees of empty files made here, with the bad names the scan
// must pass over, mixed case, non-ASCII and 255-byte names and missing folders.
#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <hollin/file_mapper.h>
#include <hollin/location_manager.h>
#include <hollin/video.h>

#include "card_tree_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FaultFactory;
using testing_support::Find;
using testing_support::MakeFile;
using testing_support::MakeFiles;
using testing_support::RecordingObserver;
using Lines = std::vector<std::string>;

// Checks how CFileMapper turns a root, a format number and a clip name into paths, which names it
// takes as clips, and what a scan reports. Format 0 spreads a clip over one folder for each kind
// of file, while format 1 keeps picture and sound in a single MXF file under AVCLIP. The path and
// name tests touch no disk; the others build scratch trees, mostly after InitEnv has made the
// folders. Scan results pass through a RecordingObserver, whose text lines are compared with the
// expected ones.
TEST(FileMapper, PathsOfBothFormats) {
    const CFileMapper intra("/Volumes/CARD", 0);
    const CFileMapper gop("/Volumes/CARD", 1);
    struct Row {
        std::string answer;
        const char* expected;
    } rows[] = {
        {CFileMapper("", 0).GetClipDirectory(), "./CONTENTS/CLIP/"},
        {intra.GetClipDirectory(), "/Volumes/CARD/CONTENTS/CLIP/"},
        {intra.GetClip2ndDirectory(), ""},
        {gop.GetClip2ndDirectory(), "/Volumes/CARD/CONTENTS/CLIP/"},
        {intra.GenerateClipFileName("0001AB"), "/Volumes/CARD/CONTENTS/CLIP/0001AB.XML"},
        {intra.GenerateClip2ndFileName("0001AB"), ""},
        {intra.GenerateTempClipFileName("0001AB"), "/Volumes/CARD/CONTENTS/CLIP/0001AB.XM~"},
        {intra.GenerateVideoFileName("0001AB"), "/Volumes/CARD/CONTENTS/VIDEO/0001AB.MXF"},
        {intra.GenerateAudioFileName("0001AB", 15), "/Volumes/CARD/CONTENTS/AUDIO/0001AB15.MXF"},
        {intra.GenerateAudioFileName("0001AB", 3), "/Volumes/CARD/CONTENTS/AUDIO/0001AB03.MXF"},
        {intra.GenerateAudioFileName("0001AB", 16), ""},
        {intra.GenerateVoiceFileName("0001AB", 99), "/Volumes/CARD/CONTENTS/VOICE/0001AB99.WAV"},
        {intra.GenerateVoiceFileName("0001AB", 7), "/Volumes/CARD/CONTENTS/VOICE/0001AB07.WAV"},
        {intra.GenerateVoiceFileName("0001AB", 100), ""},
        {intra.GenerateThumbnailFileName("0001AB"), "/Volumes/CARD/CONTENTS/ICON/0001AB.BMP"},
        {intra.GenerateProxyAVFileName("0001AB", 0), "/Volumes/CARD/CONTENTS/PROXY/0001AB.MP4"},
        {intra.GenerateProxyAVFileName("0001AB", 1), "/Volumes/CARD/CONTENTS/PROXY/0001AB.MOV"},
        {intra.GenerateProxyRTMFileName("0001AB"), "/Volumes/CARD/CONTENTS/PROXY/0001AB.BIN"},
        {gop.GenerateClipFileName("001AB5CD"), "/Volumes/CARD/CONTENTS/AVCLIP/001AB5CD.MXF"},
        {gop.GenerateClip2ndFileName("001AB5CD"), "/Volumes/CARD/CONTENTS/CLIP/001AB5CD.XML"},
        {gop.GenerateTempClipFileName("001AB5CD"), "/Volumes/CARD/CONTENTS/CLIP/001AB5CD.XM~"},
        {gop.GenerateVideoFileName("001AB5CD"), "/Volumes/CARD/CONTENTS/AVCLIP/001AB5CD.MXF"},
        {gop.GenerateAudioFileName("001AB5CD", 0), "/Volumes/CARD/CONTENTS/AVCLIP/001AB5CD.MXF"},
        {gop.GenerateAudioFileName("001AB5CD", 15), "/Volumes/CARD/CONTENTS/AVCLIP/001AB5CD.MXF"},
        {gop.GenerateVoiceFileName("001AB5CD", 2), "/Volumes/CARD/CONTENTS/AVCLIP/001AB5CD02.WAV"},
        {gop.GenerateThumbnailFileName("001AB5CD"), "/Volumes/CARD/CONTENTS/ICON/001AB5CD.BMP"},
    };
    // The answers were computed while the table was being built, so this loop only compares. An
    // expected empty string means the mapper has no such path, as for audio 16 or voice memo 100,
    // the first numbers past their ranges.
    for (const Row& row : rows) EXPECT_EQ(row.answer, row.expected);
}

TEST(FileMapper, NumbersAndNames) {
    const CFileMapper intra("/R", 0);
    const CFileMapper gop("/R", 1);
    // 77 is a marker that none of the names below contains, so the checks can tell an output that
    // was written from one that was left alone.
    unsigned long number = 77;
    // Four digits that parse to 0 are refused, but the output is still written. A non-digit among
    // them, as in "00X1AB" below, is refused with the output untouched.
    EXPECT_FALSE(intra.GetClipNumberFromClipName("0000AB", number));
    EXPECT_EQ(number, 0u);
    number = 77;
    EXPECT_FALSE(intra.GetClipNumberFromClipName("00X1AB", number));
    EXPECT_EQ(number, 77u);
    // Format 0 wants four digits and two more characters, so seven characters are one too many.
    // Lower-case letters pass, as "0123ab" shows.
    EXPECT_FALSE(intra.GetClipNumberFromClipName("0001ABC", number));
    EXPECT_TRUE(intra.GetClipNumberFromClipName("0123ab", number));
    EXPECT_EQ(number, 123u);
    // Format 1 reads three digits, which makes 999 its greatest number.
    EXPECT_TRUE(gop.GetClipNumberFromClipName("999AB5CD", number));
    EXPECT_EQ(number, 999u);
    // This variant has no way to refuse: "12AB56" fits neither format and still gives its leading
    // 12, and a name that starts with no digit gives 0.
    EXPECT_EQ(intra.GetClipNumber("12AB56"), 12u);
    EXPECT_EQ(gop.GetClipNumber("MYCLIP"), 0u);

    // Case is ignored but the whole name must match, so one character more or one fewer is
    // refused.
    EXPECT_TRUE(intra.IsRightDirectory("CONTENTS"));
    EXPECT_TRUE(intra.IsRightDirectory("contents"));
    EXPECT_TRUE(intra.IsRightDirectory("Contents"));
    EXPECT_FALSE(intra.IsRightDirectory("CONTENTS2"));
    EXPECT_FALSE(intra.IsRightDirectory("CONTENT"));

    const std::string umidText = testing_support::UmidText();
    std::string next;
    // The last two digits count upwards within the same number, 98 to 99. After 99 there is no
    // next name and the call fails instead of moving on to number 002.
    EXPECT_TRUE(gop.GetNextClipName("001XY798", umidText, next));
    EXPECT_EQ(next, "001XY799");
    EXPECT_FALSE(gop.GetNextClipName("001XY799", umidText, next));
    // "CD" is no counter, so the name is built anew: the number 001 is kept and the rest comes
    // from the UMID.
    ASSERT_TRUE(gop.GetNextClipName("001AB5CD", umidText, next));
    EXPECT_EQ(next, "001AA001");  // the UMID's characters ("AA0" for material number 0), then 01
    EXPECT_FALSE(intra.GetNextClipName("0001AB", umidText, next));

    std::string name = "001AB5CD";
    // A renewed name ends in 00, one below the 01 that GetNextClipName starts with, so it can be
    // the first of a series.
    EXPECT_TRUE(gop.RenewClipName(name, umidText));
    EXPECT_EQ(name, "001AA000");
    name = "0001AB";
    EXPECT_FALSE(intra.RenewClipName(name, umidText));
    EXPECT_EQ(name, "0001AB");
    name = "001AB5CD";
    // Raises the leading number by one and keeps the rest, the opposite of RenewClipName, which
    // keeps the number.
    gop.ConvertNextNumber(name);
    EXPECT_EQ(name, "002AB5CD");
}

TEST(FormatConfig, FromPathsAndVideoFormats) {
    // Upper-case .XML and .XM~ give type 0 and .MXF gives type 1. Case counts here, unlike in the
    // folder test: "a.xml" comes out as 1. An empty path falls back to 0.
    struct Row {
        const char* path;
        unsigned long type;
    } rows[] = {{"/X/CONTENTS/CLIP/0001AB.XML", 0},   {"/X/CONTENTS/CLIP/0001AB.XM~", 0},
                {"/X/CONTENTS/AVCLIP/001AB5CD.MXF", 1}, {"a.xml", 1},
                {".XM", 0},                             {"", 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(FormatConfig(std::string(row.path)).GetFormatType(), row.type) << row.path;
        EXPECT_EQ(FormatConfig(std::string(row.path)).IsOneFile(), row.type == 1) << row.path;
    }
    CVideoFormat none;
    // A video format without a codec also falls back to type 0. The SetCodec calls below are
    // asserted because a codec that was not taken would leave that same default to be judged.
    EXPECT_EQ(FormatConfig(none).GetFormatType(), 0u);
    CVideoFormat longGop;
    ASSERT_EQ(longGop.SetCodec(CCodec::AvcLongG(50, 1080)), CLIP_SUCCESS);
    EXPECT_EQ(FormatConfig(longGop).GetFormatType(), 1u);
    EXPECT_EQ(FormatConfig(longGop).GetConfiguration(), GetConfiguration(1));
    CVideoFormat intra;
    ASSERT_EQ(intra.SetCodec(CCodec::AvcI(100, 1080)), CLIP_SUCCESS);
    EXPECT_EQ(FormatConfig(intra).GetFormatType(), 0u);
}

TEST(CClipName, PairsANameWithItsLocation) {
    // A name may stand without a location: cloning then answers null and the name itself stays
    // readable.
    const CClipName empty("0001AB", nullptr);
    EXPECT_EQ(empty.CloneLocation(), nullptr);
    EXPECT_EQ(empty.GetClipName(), "0001AB");
}

TEST(InitEnv, MakesExactlyTheContentsFoldersOfBothFormats) {
    const std::string root = vesk_test::ScratchDir();
    FaultFactory factory;
    ASSERT_EQ(CLocationManager::InitEnv(root, &factory), CLIP_SUCCESS);
    // The root is not part of the listing, and the expected names are in alphabetical order.
    EXPECT_EQ(Find(root, "-type d"),
              (Lines{"CONTENTS", "CONTENTS/AUDIO", "CONTENTS/AVCLIP", "CONTENTS/CLIP",
                     "CONTENTS/ICON", "CONTENTS/PROXY", "CONTENTS/VIDEO", "CONTENTS/VOICE"}));
    EXPECT_TRUE(Find(root, "-type f").empty());
    // A second run finds everything in place.
    EXPECT_EQ(CLocationManager::InitEnv(root, &factory), CLIP_SUCCESS);
}

TEST(InitEnv, RefusesBadArgumentsAndReportsFoldersItCannotMake) {
    const std::string root = vesk_test::ScratchDir();
    FaultFactory factory;
    EXPECT_EQ(CLocationManager::InitEnv("", &factory), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(CLocationManager::InitEnv(root, nullptr), CLIP_ERR_INVALID_ARG);
    MakeFile(root + "/plain");
    // "plain" is an ordinary file, so no folder can be made beneath it.
    EXPECT_EQ(CLocationManager::InitEnv(root + "/plain/card", &factory), CLIP_ERR_MAKE_DIR);
    // The long-GOP pass failing after the intra one leaves the intra folders in place.
    factory.faults().mkdirPath = "AVCLIP";
    EXPECT_EQ(CLocationManager::InitEnv(root + "/card", &factory), CLIP_ERR_MAKE_DIR);
    // Seven are CONTENTS itself and its AUDIO, CLIP, ICON, PROXY, VIDEO and VOICE folders; AVCLIP
    // is the one that could not be made.
    EXPECT_EQ(Find(root + "/card", "-type d").size(), 7u);
}

// Scans `root` with the mapper of `format` and answers what the observer was told, in order.
Lines scan(const std::string& root, unsigned long format, bool* result = nullptr) {
    FaultFactory factory;
    RecordingObserver observer;
    const bool scanned = CFileMapper(root, format).Scan(&factory, observer);
    // The flag is optional, so a test that cares about the reported lines alone can leave it out.
    if (result) *result = scanned;
    return observer.lines;
}

TEST(FileMapperScan, IntraTreeReportsExactlyTheFilesOfClips) {
    const std::string root = vesk_test::ScratchDir();
    FaultFactory factory;
    ASSERT_EQ(CLocationManager::InitEnv(root, &factory), CLIP_SUCCESS);
    // The refused names sit just outside the rules: number 0, audio channel 16, a one-digit
    // channel, three voice digits, a wrong extension for the folder. "0001Ä" takes six bytes in
    // UTF-8, the right length, so it must fail on its characters. The name of 251 letters reaches
    // 255 bytes with ".MXF".
    MakeFiles(root + "/CONTENTS", {
        // reported
        "CLIP/0001ab.xml", "CLIP/0002CD.XML", "AUDIO/0001AB00.MXF", "AUDIO/0001AB07.mxf",
        "AUDIO/0001AB15.MXF", "VOICE/0001AB05.WAV", "VOICE/0001ab99.wav", "ICON/0001AB.BMP",
        "PROXY/0001AB.MP4", "PROXY/0002CD.mov", "PROXY/0001AB.BIN", "VIDEO/0001AB.MXF",
        "VIDEO/0003EF.MXF",
        // never reported
        "CLIP/0000AB.XML", "CLIP/0001AB.XM~", "CLIP/01AB.XML", "CLIP/0001A_.XML",
        "CLIP/0001ABC.XML", "CLIP/MYCLIP.XML", "CLIP/0001AB.XML.bak", "CLIP/0001Ä.XML",
        "AUDIO/0001AB16.MXF", "AUDIO/0001AB7.MXF", "AUDIO/0001ABx1.MXF", "AUDIO/0001AB01.WAV",
        "VOICE/0001AB5X.WAV", "VOICE/0001AB100.WAV", "VOICE/0001AB01.MXF", "ICON/0001AB.JPG",
        "ICON/0001AB1.BMP", "PROXY/0001AB.MP3", "PROXY/0001AB.MP4.BIN", "VIDEO/0001 B.MXF",
        "VIDEO/" + std::string(251, 'A') + ".MXF"});
    bool result = false;
    const Lines lines = scan(root, 0, &result);
    EXPECT_TRUE(result);
    // Clips come first, then audio, voice, thumbnails, proxies and videos, in that order.
    const Lines kinds = {"clip", "audio", "voice", "icon", "proxy", "video"};
    std::size_t lastKind = 0;
    for (const std::string& line : lines) {
        std::string kind = line.substr(0, line.find(' '));
        // RTM files lie in the PROXY folder beside the AV files and may be reported between them,
        // so both kinds share one rank.
        if (kind == "rtm") kind = "proxy";
        const std::size_t at = std::find(kinds.begin(), kinds.end(), kind) - kinds.begin();
        // The rank may stay or rise but not fall. A kind missing from the list would rank 6, past
        // the end; the comparison of the sorted lines below catches it.
        EXPECT_GE(at, lastKind) << line;
        lastKind = at;
    }
    Lines sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    // Within a folder the order is left open, hence the sorting. Lines sort as text, so channel 15
    // stands before 7. The last proxy field is 0 for MP4 and 1 for MOV, and lower-case file names
    // are reported in upper case.
    EXPECT_EQ(sorted, (Lines{"audio 0001AB 1 0", "audio 0001AB 1 15", "audio 0001AB 1 7",
                             "clip 0001AB 1 0", "clip 0002CD 2 0", "icon 0001AB 1",
                             "proxy 0001AB 1 0", "proxy 0002CD 2 1", "rtm 0001AB 1 0",
                             "video 0001AB 1", "video 0003EF 3", "voice 0001AB 1 5",
                             "voice 0001AB 1 99"}));
}

TEST(FileMapperScan, LongGopTreeReadsOnlyItsClipAndProxyFolders) {
    const std::string root = vesk_test::ScratchDir();
    FaultFactory factory;
    ASSERT_EQ(CLocationManager::InitEnv(root, &factory), CLIP_SUCCESS);
    const std::string longName(251, 'L');
    MakeFiles(root + "/CONTENTS",
              {"AVCLIP/MYCLIP.MXF", "AVCLIP/001ab5cd.mxf", "AVCLIP/" + longName + ".MXF",
               "AVCLIP/001AB5CD01.WAV", "AVCLIP/.MXF", "AVCLIP/MY CLIP.MXF", "AVCLIP/clipÄ.MXF",
               "AVCLIP/MYCLIP.XML", "PROXY/001AB5CD.MP4", "PROXY/001AB5CD.BIN",
               // folders of the intra format, never read by this scan
               "ICON/001AB5CD.BMP", "VIDEO/001AB5CD.MXF", "AUDIO/001AB5CD.MXF",
               "VOICE/001AB5CD01.WAV"});
    bool result = false;
    Lines lines = scan(root, 1, &result);
    EXPECT_TRUE(result);
    std::sort(lines.begin(), lines.end());
    std::string upperLong(251, 'L');
    // 4294967295 is the greatest 32-bit value and is reported for names without a clip number,
    // such as MYCLIP. The name with a space, the one with a non-ASCII letter and the bare ".MXF"
    // are missing from the lines.
    EXPECT_EQ(lines, (Lines{"clip 001AB5CD 1 1", "clip " + upperLong + " 4294967295 1",
                            "clip MYCLIP 4294967295 1", "proxy 001AB5CD 1 0",
                            "rtm 001AB5CD 1 0"}));
    // The intra scan of the same tree sees none of these files as its own.
    EXPECT_TRUE(scan(root, 0).empty());
}

TEST(FileMapperScan, MissingFoldersAndLowerCaseContents) {
    const std::string root = vesk_test::ScratchDir();
    FaultFactory factory;
    // InitEnv is left out on purpose: these trees hold just the folders their files need.
    MakeFile(root + "/lower/contents/CLIP/0001AB.XML");
    EXPECT_TRUE(CFileMapper(root + "/lower", 0).ConfirmDirectory(&factory));
    MakeFile(root + "/other/CONTENTS2/CLIP/0001AB.XML");
    EXPECT_FALSE(CFileMapper(root + "/other", 0).ConfirmDirectory(&factory));

    // The files named "x" are there to bring their folders into being; no scan reports them.
    MakeFiles(root + "/CONTENTS", {"CLIP/0001AB.XML", "AUDIO/x", "ICON/x", "VIDEO/x", "VOICE/x",
                                   "AVCLIP/001AB5CD.MXF"});
    bool result = false;
    // No PROXY folder: neither format fails.
    EXPECT_EQ(scan(root, 0, &result), (Lines{"clip 0001AB 1 0"}));
    EXPECT_TRUE(result);
    EXPECT_EQ(scan(root, 1, &result), (Lines{"clip 001AB5CD 1 1"}));
    EXPECT_TRUE(result);
    // Without VOICE the intra scan fails after reporting its clips; long-GOP does not care.
    vesk_test::Run("rm -r " + vesk_test::ShellQuote(root + "/CONTENTS/VOICE"));
    // The flag is what shows the failure here: the lines are the same as in the complete scan
    // above, so a caller cannot judge by them.
    EXPECT_EQ(scan(root, 0, &result), (Lines{"clip 0001AB 1 0"}));
    EXPECT_FALSE(result);
    scan(root, 1, &result);
    EXPECT_TRUE(result);
    // No contents folder at all, or a root that cannot be listed.
    EXPECT_TRUE(scan(root + "/CONTENTS", 0, &result).empty());
    EXPECT_FALSE(result);
    EXPECT_TRUE(scan(root + "/none", 1, &result).empty());
    EXPECT_FALSE(result);
    RecordingObserver observer;
    // Without a factory the scan answers false instead of using the pointer.
    EXPECT_FALSE(CFileMapper(root, 0).Scan(nullptr, observer));
}

}  // namespace
}  // namespace kivo_middle_clip_manager
