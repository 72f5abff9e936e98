// Master clips of MXF files written by ffmpeg and by our test writer, checked against ffprobe and
// mediainfo; damaged files and the clip set's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "aaf/Cravel.h"
#include "frame/lornids.h"
#include "mxf/mx_importer.h"
#include "test_mxf_writer.h"
#include "vesk_test/support.h"
#include "zorven_host.h"
#include "zorven_ids.h"

namespace {

using vesk_test::ShellQuote;
using zorven_test::HostString;
using zorven_test::ZorvenHost;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string Tool(const std::string& command) {
    const vesk_test::CommandResult r = vesk_test::Run(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The material package UMID as ffprobe reports it, 64 hexadecimal digits.
// The instance byte a derived mob gets: its own value, or the next one when the package UMID's byte 13
// already holds it (two mobs must not share an id).
int DerivedInstance(const std::string& umidHex, int wanted) {
    return std::stoi(umidHex.substr(26, 2), nullptr, 16) == wanted ? wanted + 1 : wanted;
}

std::string Mediainfo(const std::string& inform, const std::string& path) {
    return Tool("mediainfo --Inform=" + ShellQuote(inform) + " " + ShellQuote(path));
}

std::string Mkdir(const std::string& path) {
    EXPECT_EQ(vesk_test::Run("mkdir -p " + ShellQuote(path)).exitCode, 0);
    return path;
}

TEST(ZorvenMasterClips, Op1aClipsMatchFfprobeAndMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    for (int sounds : {1, 2}) {
        SCOPED_TRACE(sounds);
        const std::string folder = Mkdir(vesk_test::ScratchDir() + "/sounds" + std::to_string(sounds));
        const std::string path = zorven_test::MakeOp1a(folder + "/a.mxf", {sounds, true, "0.2"});
        int32_t result = -1;
        const std::string dump = zorven_test::MasterClipDump(loaded, folder, 0, &result);
        ASSERT_EQ(result, LORN_OK);

        // Three mobs whose ids come from the material package's UMID, named after the file.
        const std::string umid = vesk_test::FfprobeMaterialPackageUMID(path);
        ASSERT_EQ(umid.size(), 64u);
        const std::string fileMob = zorven_test::MobIDText(umid, DerivedInstance(umid, 0xB1));
        const std::string importMob = zorven_test::MobIDText(umid, DerivedInstance(umid, 0xA1));
        EXPECT_EQ(Count(dump, "MobID: " + zorven_test::MobIDText(umid) + "\n"), 1u) << dump;
        EXPECT_EQ(Count(dump, "MobID: " + fileMob + "\n"), 1u);
        EXPECT_EQ(Count(dump, "MobID: " + importMob + "\n"), 1u);
        EXPECT_EQ(Count(dump, "SourceID: " + fileMob + "\n"), 1u + sounds);
        EXPECT_EQ(Count(dump, "SourceID: " + importMob + "\n"), 1u + sounds);
        EXPECT_EQ(Count(dump, "Name: \"a\"\n"), 3u);

        // ffmpeg gives the material and the file package a timecode track each: slots 1 and 2 hold
        // them in the import source mob, the picture and sound slots follow in every mob.
        EXPECT_EQ(Count(dump, "DataDefinition: Timecode\n"), 2u);
        EXPECT_EQ(Count(dump, "SlotID: 3\n          SlotName: \"V1\""), 3u);
        EXPECT_EQ(Count(dump, "SlotID: 4\n          SlotName: \"A1\""), 3u);
        EXPECT_EQ(Count(dump, "SlotID: 5\n          SlotName: \"A2\""), sounds == 2 ? 3u : 0u);
        // The file source mob's references start at 10:00:00:00.
        EXPECT_EQ(Count(dump, "StartTime: 900000\n"), 1u + sounds);
        EXPECT_EQ(Count(dump, "Length: 12960000\n"), 3u + sounds);
        EXPECT_EQ(Count(dump, "URLString: \"file://" + path + "\""), 2u);

        // Descriptors against mediainfo.
        const std::string frames = Mediainfo("Video;%FrameCount%", path);
        EXPECT_EQ(Mediainfo("Video;%Width%x%Height% %ScanType% %DisplayAspectRatio/String%", path),
                  "1920x1080 Progressive 16:9");
        EXPECT_NE(dump.find("StoredWidth: 1920\n"), std::string::npos);
        EXPECT_NE(dump.find("DisplayHeight: 1080\n            DisplayWidth: 1920\n"), std::string::npos);
        EXPECT_NE(dump.find("FrameLayout: FullFrame\n"), std::string::npos);
        EXPECT_NE(dump.find("ImageAspectRatio: 16/9\n"), std::string::npos);
        EXPECT_NE(dump.find("SampleRate: 25/1\n            Length: " + frames + "\n"), std::string::npos) << frames;
        EXPECT_EQ(Count(dump, "EssenceBox: {PositionX: -800/1, PositionY: -450/1, Width: 1600/1, Height: 900/1}"), 1u);
        EXPECT_EQ(Count(dump, "ValidBox: {PositionX: -800/1, PositionY: -450/1, Width: 1600/1, Height: 900/1}"), 1u);
        const std::string audio = Mediainfo("Audio;%Channels% %SamplingRate% %BitDepth% %SamplingCount%\\n", path);
        const std::string firstAudio = audio.substr(0, audio.find('\n'));
        EXPECT_EQ(firstAudio, "2 48000 24 " + std::to_string(48000 * std::stoi(frames) / 25));
        const std::string pcm = "SampleRate: 48000/1\n            Length: " + firstAudio.substr(firstAudio.rfind(' ') + 1) +
                                "\n            AudioSamplingRate: 48000/1\n            Channels: 2\n"
                                "            QuantizationBits: 24\n            BlockAlign: 6\n"
                                "            AverageBPS: 288000\n";
        EXPECT_EQ(Count(dump, pcm), static_cast<size_t>(sounds)) << dump;
    }
}

// ffmpeg draws the package UMID's instance bytes at random: a file whose byte 13 already holds a
// derived mob's value still gives a clip of three mobs with distinct ids, the master's unchanged.
TEST(ZorvenMasterClips, PackageInstanceByteEqualToADerivedMob) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string scratch = vesk_test::ScratchDir();
    const std::string made = zorven_test::MakeOp1a(scratch + "/made.mxf", {1, true, "0.08"});
    const std::string original = vesk_test::FfprobeMaterialPackageUMID(made);
    ASSERT_EQ(original.size(), 64u);
    for (const char* instance : {"B1", "A1"}) {
        SCOPED_TRACE(instance);
        // The material package's UMID wherever the file holds it, with byte 13 replaced.
        std::string umid = original;
        umid.replace(26, 2, instance);
        const std::string folder = Mkdir(scratch + "/" + instance);
        const std::string path = folder + "/a.mxf";
        vesk_test::WriteFileBytes(path, vesk_test::ReadFileBytes(made));
        ASSERT_EQ(vesk_test::SetMaterialInstanceByte(path, static_cast<uint8_t>(std::stoi(instance, nullptr, 16))),
                  umid);

        int32_t result = -1;
        const std::string dump = zorven_test::MasterClipDump(loaded, folder, 0, &result);
        ASSERT_EQ(result, LORN_OK);
        const std::string master = zorven_test::MobIDText(umid);
        const std::string fileMob = zorven_test::MobIDText(umid, instance == std::string("B1") ? 0xB2 : 0xB1);
        const std::string importMob = zorven_test::MobIDText(umid, instance == std::string("A1") ? 0xA2 : 0xA1);
        EXPECT_EQ(Count(dump, "MobID: " + master + "\n"), 1u) << dump;
        EXPECT_EQ(Count(dump, "MobID: " + fileMob + "\n"), 1u);
        EXPECT_EQ(Count(dump, "MobID: " + importMob + "\n"), 1u);
        EXPECT_EQ(Count(dump, "SourceID: " + fileMob + "\n"), 2u);
        EXPECT_EQ(Count(dump, "SourceID: " + importMob + "\n"), 2u);
    }
}

// Field-stored pictures: the descriptor holds the file's field sizes, two of which make mediainfo's
// frame.
TEST(ZorvenMasterClips, InterlacedClipMatchesMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string folder = vesk_test::ScratchDir();
    const std::string path = folder + "/i.mxf";
    ASSERT_EQ(vesk_test::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.12 "
                             "-c:v dnxhd -b:v 120M -flags +ildct -field_order tt -pix_fmt yuv422p " +
                             ShellQuote(path))
                  .exitCode,
              0);
    EXPECT_EQ(Mediainfo("Video;%Width%x%Height% %ScanType%", path), "1920x1080 Interlaced");
    int32_t result = -1;
    const std::string dump = zorven_test::MasterClipDump(loaded, folder, 0, &result);
    ASSERT_EQ(result, LORN_OK);
    EXPECT_NE(dump.find("StoredHeight: 544\n            StoredWidth: 1920\n            DisplayHeight: 540\n"
                        "            DisplayWidth: 1920\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("FrameLayout: SeparateFields\n"), std::string::npos);
    EXPECT_NE(dump.find("ValidBox: {PositionX: -800/1, PositionY: -450/1, Width: 1600/1, Height: 900/1}"),
              std::string::npos);
}

TEST(ZorvenMasterClips, FilesWithoutTimecodeAndUpperCaseNames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string folder = Mkdir(vesk_test::ScratchDir() + "/clips");
    // In name order: the file with timecode is built first.
    zorven_test::MakeOp1a(folder + "/a.mxf", {1, true, "0.08"});
    zorven_test::MakeOp1a(folder + "/b.mxf", {1, false, "0.08"});
    ASSERT_EQ(vesk_test::Run("cp " + ShellQuote(folder + "/a.mxf") + " " + ShellQuote(folder + "/C.MXF")).exitCode, 0);
    ASSERT_EQ(vesk_test::Run("cp " + ShellQuote(folder + "/a.mxf") + " " + ShellQuote(folder + "/.d.mxf")).exitCode, 0);

    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_TesselMediaVolume, IID_IMediaVolume);
    LornPtr<Vesk::IMediaFormat> format;
    ASSERT_EQ(volume->GetMediaFormat(HostString(folder).get(), &format), LORN_OK);
    LornPtr<Vesk::IAAFClips> clips;
    ASSERT_EQ(format->GetAAFMasterClips(&clips), LORN_OK);
    ASSERT_EQ(clips->Count(), 3u);
    LornPtr<Vesk::IClips> plain;
    ASSERT_EQ(clips->QueryInterface(IID_IClips, plain.OutArg()), LORN_OK);
    EXPECT_EQ(plain->Count(), 3u);
    LornPtr<UTIL::ILornXmlParser> parser;
    EXPECT_EQ(plain->GetMetadata(0, &parser), LORN_E_FAIL);

    // The host's order; each clip found by its name.
    std::map<std::string, std::string> dumps;
    for (uint32_t i = 0; i < 3; ++i) {
        int32_t result = -1;
        const std::string dump = zorven_test::MasterClipDump(loaded, folder, i, &result);
        ASSERT_EQ(result, LORN_OK) << i;
        for (const char* name : {"a", "b", "C"}) {
            if (dump.find(std::string("Name: \"") + name + "\"") != std::string::npos) dumps[name] = dump;
        }
    }
    ASSERT_EQ(dumps.size(), 3u);
    EXPECT_EQ(Count(dumps["a"], "StartTime: 900000\n"), 2u);
    // ffmpeg writes timecode tracks starting at 0 when it is given none: the file source mob's
    // references start at 0, whatever the file built before had.
    EXPECT_EQ(Count(dumps["b"], "StartTime: 900000\n"), 0u);
    EXPECT_EQ(Count(dumps["b"], "StartTime: 0\n"), 6u);
    // "C.MXF" is a.mxf under another name.
    std::string renamed = std::regex_replace(dumps["C"], std::regex("C\\.MXF"), "a.mxf");
    renamed = std::regex_replace(renamed, std::regex("Name: \"C\""), "Name: \"a\"");
    const std::regex generation("GenerationAUID: \\{[^}]*\\}");
    EXPECT_EQ(std::regex_replace(renamed, generation, ""), std::regex_replace(dumps["a"], generation, ""));

    // veskhost prints the same clips.
    const vesk_test::CommandResult printed =
        vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + VESK_ZORVEN + " " + ShellQuote(folder) + " 2>/dev/null");
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_EQ(Count(printed.output, "Clips 3\n"), 1u) << printed.output;
    EXPECT_EQ(Count(printed.output, "Clip 2: 0x00000000\n"), 1u);
    for (const auto& [name, dump] : dumps) {
        EXPECT_EQ(Count(printed.output, std::regex_replace(dump, generation, "")), 0u);  // own GenerationAUIDs
        EXPECT_NE(printed.output.find(dump.substr(dump.find("  Mobs[3]:"))), std::string::npos) << name;
    }

    // Out of range: *out untouched.
    IAAFFile* file = reinterpret_cast<IAAFFile*>(0x40);
    EXPECT_EQ(clips->GetMetadata(3, &file), LORN_E_BOUNDS);
    EXPECT_EQ(file, reinterpret_cast<IAAFFile*>(0x40));
    EXPECT_EQ(clips->GetMetadata(0, nullptr), LORN_E_INVALIDARG);
}

// Damaged files and files the reader refuses: no clip, no container view, no mapping, and every
// AAF object made on the way is gone again.
TEST(ZorvenMasterClips, BadFilesGiveNoClipAndLeaveNoAAFObjects) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string root = vesk_test::ScratchDir();
    const std::string good = zorven_test::MakeOp1a(root + "/good.mxf", {1, true, "0.08"});
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> content;
        const char* command;
        int32_t result;  // the importer's answer, passed on to the host
    };
    const std::vector<Case> cases = {
        {"empty", {}, nullptr, LORN_E_FAIL},
        {"cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6000), nullptr, LORN_E_FAIL},
        {"opatom", {}, "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.08 "
                       "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom ", LORN_E_FAIL},
    };
    const int baseline = cravel::LiveObjectCount();
    EXPECT_EQ(baseline, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Mkdir(root + "/" + c.name);
        const std::string path = folder + "/clip.mxf";
        if (c.command != nullptr) {
            ASSERT_EQ(vesk_test::Run(c.command + ShellQuote(path)).exitCode, 0);
        } else {
            vesk_test::WriteFileBytes(path, c.content);
        }
        testing::internal::CaptureStderr();
        int32_t result = 0;
        const std::string dump = zorven_test::MasterClipDump(loaded, folder, 0, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dump, "");

        LornPtr<Vesk::IMediaContainer3> container =
            loaded.Create<Vesk::IMediaContainer3>(CompID_SampleCamMovContainer, IID_IMediaContainer3);
        ASSERT_TRUE(container);
        ASSERT_EQ(container->SetFilePath(HostString(path).get()), LORN_OK);
        Vesk::IAAFClips* clips = reinterpret_cast<Vesk::IAAFClips*>(0x40);
        EXPECT_EQ(container->GetAAFMasterClips(&clips), LORN_E_FAIL);
        EXPECT_EQ(clips, nullptr);
        // Asked again, the same importer builds nothing from what its failed import reached.
        clips = reinterpret_cast<Vesk::IAAFClips*>(0x40);
        EXPECT_EQ(container->GetAAFMasterClips(&clips), LORN_E_FAIL);
        EXPECT_EQ(clips, nullptr);
        Vesk::ISampleMapping* mapping = reinterpret_cast<Vesk::ISampleMapping*>(0x40);
        EXPECT_EQ(container->GetSampleMapping(&mapping), LORN_E_FAIL);
        EXPECT_EQ(mapping, nullptr);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(errors.empty());
        container.Reset();
        EXPECT_EQ(cravel::LiveObjectCount(), baseline);
        EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
    }
}

// Clip-wrapped files in one folder: veskhost lists each with the importer's own answer, and each
// message names its file, so two such files give two different lines.
TEST(ZorvenMasterClips, ClipWrappedFilesAreNamedAndKeepTheImportersAnswer) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string folder = vesk_test::ScratchDir();
    const std::string first = folder + "/first.mxf", second = folder + "/second.mxf";
    ASSERT_EQ(vesk_test::Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.08 "
                             "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom " + ShellQuote(first))
                  .exitCode,
              0);
    ASSERT_EQ(vesk_test::Run("cp " + ShellQuote(first) + " " + ShellQuote(second)).exitCode, 0);
    const vesk_test::CommandResult printed =
        vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + VESK_ZORVEN + " " + ShellQuote(folder));
    EXPECT_EQ(printed.exitCode, 4) << printed.output;
    EXPECT_EQ(Count(printed.output, "Clips 2\n"), 1u) << printed.output;
    for (const char* line : {"Clip 0: 0x80000008\n", "Clip 1: 0x80000008\n"}) {
        EXPECT_EQ(Count(printed.output, line), 1u) << line << printed.output;
    }
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(Count(printed.output, "I_BIT: Essence of " + path +
                                            " is clip-wrapped: only frame-wrapped files are read\n"),
                  1u)
            << path << printed.output;
    }
}

// A text item in the header metadata becomes comments of the master mob.
TEST(ZorvenMasterClips, TextItemBecomesComments) {
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    jastro_test::OpAtomOptions options;
    options.frames.assign(3, jastro_test::Vc3Frame(4096, 0x5a));
    options.textItem =
        "<?xml version=\"1.0\"?><Clip><Item value=\"before\" column=\"Ignored\"/>"
        "<Metadata><Item value=\"A-Cam\" column=\"Camera\"/><Item column=\"Late\" value=\"x\"/>"
        "<Item value=\"Take 3\" value=\"Other\" column=\"Take\" column=\"Shot\"/></Metadata>"
        "<After value=\"kept\" column=\"Note\"/></Clip>";
    const std::string folder = vesk_test::ScratchDir();
    vesk_test::WriteFileBytes(folder + "/text.mxf", jastro_test::BuildOpAtom(options));
    int32_t result = -1;
    const std::string dump = zorven_test::MasterClipDump(loaded, folder, 0, &result);
    ASSERT_EQ(result, LORN_OK) << dump;
    // Only inside "Metadata" (and after it); a column before the value, a second value and a
    // pair before the element add nothing; a second column repeats the value.
    const std::string comments =
        "      UserComments[4]:\n"
        "        [0] TaggedValue\n          Name: \"Camera\"\n          Value: String \"A-Cam\"\n"
        "        [1] TaggedValue\n          Name: \"Take\"\n          Value: String \"Take 3\"\n"
        "        [2] TaggedValue\n          Name: \"Shot\"\n          Value: String \"Take 3\"\n"
        "        [3] TaggedValue\n          Name: \"Note\"\n          Value: String \"kept\"\n";
    EXPECT_EQ(Count(dump, comments), 1u) << dump;
    // The writer's file has no timecode track: the picture takes slot 1.
    EXPECT_EQ(Count(dump, "DataDefinition: Timecode\n"), 0u);
    EXPECT_EQ(Count(dump, "SlotID: 1\n          SlotName: \"V1\""), 3u);
    EXPECT_EQ(dump.find("Ignored"), std::string::npos);
    EXPECT_EQ(dump.find("Late"), std::string::npos);
    EXPECT_EQ(dump.find("Other"), std::string::npos);
}

}  // namespace
