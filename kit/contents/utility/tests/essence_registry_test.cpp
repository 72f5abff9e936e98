// The registry behind the clip model's hook, one-file (OP1b) recordings cut by truncate, voice
// memos with broken headers, and files that are not what a service expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <galdor/generate_writer.h>
#include <gorran/essence_registry.h>
#include <hollin/clip_handle.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/location_manager.h>
#include <hollin/mxf_data.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>
#include <mostel/datetime.h>
#include <mostel/log.h>
#include <tevish/av_rw_factory.h>
#include <vardo/mxf_utility.h>
#include <wendal/file_io.h>

#include "card_essence_support.h"
#include "card_tree_support.h"
#include "essence.h"
#include "op1b_recorder.h"
#include "op1b_source.h"
#include "registry_test_support.h"
#include "test_files.h"
#include "vesk_test/support.h"

using kivo_middle_clip_manager::CEssenceFactory;
using kivo_middle_clip_manager::CMxfData;
using kivo_middle_common::LogCapture;
using registry_test::Factory;
using registry_test::ProbeCount;
using registry_test::Truncate;
using vesk_test::ShellQuote;
namespace support = kivo_middle_clip_manager::testing_support;

namespace {

using Bytes = std::vector<uint8_t>;


// The hooks answer null before Init and serve after it; Init from several threads at once builds
// one registry. Run in a child process, so no earlier test's Init counts.
TEST(EssenceRegistry, HooksServeOnlyAfterInitFromSeveralThreads) {
    // A child that runs this test alone: an Init earlier in this process must not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Factory factory;
            bool ok = CEssenceFactory::Create(factory.f) == nullptr &&
                      CEssenceFactory::CreateThumbnailData("x.BMP", factory.f, false) == nullptr &&
                      CEssenceFactory::CreateXmlReader() == nullptr;
            std::vector<std::thread> threads;
            std::vector<int> served(6, 0);
            for (int t = 0; t < 6; ++t) {
                threads.emplace_back([&served, &factory, t] {
                    CContUtilLib::Init();
                    std::unique_ptr<kivo_middle_clip_manager::IEssence> essence(CEssenceFactory::Create(factory.f));
                    std::unique_ptr<kivo_middle_clip_manager::IThumbnailData> bmp(
                        CEssenceFactory::CreateThumbnailData("x.BMP", factory.f, false));
                    std::unique_ptr<kivo_middle_clip_manager::IThumbnailData> inMxf(
                        CEssenceFactory::CreateThumbnailData("x.MXF", factory.f, true));
                    std::unique_ptr<kivo_middle_clip_manager::IXmlReader> reader(CEssenceFactory::CreateXmlReader());
                    served[t] = essence && bmp && inMxf && reader && bmp->GetSize() == 14454;
                });
            }
            for (auto& thread : threads) thread.join();
            for (int s : served) ok = ok && s == 1;
            // A null factory gets nothing, also for the thumbnail inside a one-file clip.
            ok = ok && CEssenceFactory::Create(nullptr) == nullptr &&
                 CEssenceFactory::CreateThumbnailData("x.MXF", nullptr, true) == nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

constexpr unsigned int k2398p = 0x02000058;  // 48 frames a block
constexpr unsigned int kBlockFrames = 48;
constexpr unsigned int kRecorded = 2 * kBlockFrames + 10;

// x264 closed GOPs of four at 23.98p, each frame carrying the kit's user data (or plain 0xFF bytes
// where `withSEI` is false), and two channels of 16-bit sox sound.
struct Op1bSource {
    std::vector<op1b_test::Frame> frames;
    std::vector<Bytes> channels;
};

Op1bSource MakeSource(bool withSEI) {
    Op1bSource source;
    std::string listing;
    const unsigned int samples = static_cast<unsigned int>(DurationToAudioSample(k2398p, kRecorded, 48000));
    const std::string synth = " synth " + std::to_string(samples) + "s sine ";
    const auto files = op1b_test::RunInFolder(
        "ffmpeg -v error -f lavfi -i testsrc2=size=160x96:rate=24000/1001 -frames:v " + std::to_string(kRecorded) +
            " -pix_fmt yuv420p -f rawvideo %D/src.yuv && x264 --quiet --input-res 160x96 --fps 24000/1001 "
            "--keyint 4 --min-keyint 4 --no-scenecut --bframes 2 --b-pyramid none --b-adapt 0 --aud -o %D/lg.264 "
            "%D/src.yuv 2>/dev/null && sox -D -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw %D/ch0.raw" +
            synth + "440 && sox -D -n -r 48000 -b 16 -e signed-integer -c 1 -L -t raw %D/ch1.raw" + synth +
            "1000 && ffprobe -v error -show_entries frame=coded_picture_number,pict_type -of csv=p=0 %D/lg.264",
        {"lg.264", "ch0.raw", "ch1.raw"}, &listing);
    source.channels = {files[1], files[2]};
    std::vector<unsigned int> display;
    source.frames = op1b_test::FramesWithUserData(
        files[0], listing, kRecorded,
        [withSEI](unsigned int stored, unsigned int) {
            return withSEI ? op1b_test::UserData(stored) : Bytes(op1b_test::kUserDataSize, 0xFF);
        },
        &display);
    return source;
}

op1b_test::Recording NewRecording(const Op1bSource& source) {
    op1b_test::Recording rec;
    rec.standard = k2398p;
    rec.bytesPerSample = 2;
    for (int i = 0; i < 32; ++i) rec.umid.data[i] = static_cast<uint8_t>(0x60 + i);
    rec.packageName = "Take 1";
    rec.xml = "<Clip/>";
    rec.frames = source.frames;
    rec.channels = source.channels;
    return rec;
}

// A card names one-file clips with 8 characters before the extension.
class RegistryFiles : public mxf_test::ScratchTest {};

TEST_F(RegistryFiles, OneFileRecordingCutByTruncateIsSalvaged) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    const Op1bSource source = MakeSource(true);
    ASSERT_EQ(source.frames.size(), kRecorded);
    const std::string path = Path("CLIP0001.MXF");
    ASSERT_EQ(op1b_test::Record(path, NewRecording(source), false), 0);
    // Cut 3000 bytes before the recording's end, inside the third block's frames.
    const unsigned long long length = vesk_test::ReadFileBytes(path).size() - 3000;
    Truncate(path, length);

    CMxfData d;
    d.SetVideoInfo(0x02000058, CCodec::AvcI(100, 1080));
    ASSERT_TRUE(essence.SalvageMxfOp1b(path, {}, {}, d));
    EXPECT_GT(d.mx_ulMinDuration, 0u);
    EXPECT_LT(d.mx_ulMinDuration, kRecorded);
    EXPECT_EQ(d.mx_ulMinDuration, d.mx_ulMaxDuration);
    EXPECT_EQ(ProbeCount(path), std::to_string(d.mx_ulMinDuration));
    EXPECT_EQ(d.mx_ulVideoOffset, 0x20000u);
    EXPECT_GT(d.mx_ulVideoSize, 0u);
    EXPECT_EQ(d.mx_sAudioKind, 2);

    // The salvaged file is complete: a second salvage leaves the record alone.
    CMxfData again;
    ASSERT_TRUE(essence.SalvageMxfOp1b(path, {}, {}, again));
    EXPECT_EQ(again.mx_ulMaxDuration, 0u);
    EXPECT_EQ(again.mx_ulVideoSize, 0u);
}

// The salvage run answers 0 once it ended; a run whose finish notification reports a failure
// (frames without the kit's user data: no start timecode) must not pass as salvaged.
TEST_F(RegistryFiles, OneFileRecordingWithoutTheUserDataIsNotSalvaged) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    const std::string path = Path("NOSEI001.MXF");
    ASSERT_EQ(op1b_test::Record(path, NewRecording(MakeSource(false)), false), 0);
    const Bytes before = vesk_test::ReadFileBytes(path);
    CMxfData d;
    LogCapture log;
    EXPECT_FALSE(essence.SalvageMxfOp1b(path, {}, {}, d));
    EXPECT_EQ(log.CountMessage("Salvage Error"), 1u);
    EXPECT_EQ(d.mx_ulMaxDuration, 0u);
    EXPECT_EQ(d.mx_ulVideoSize, 0u);
    EXPECT_EQ(vesk_test::ReadFileBytes(path), before);
    // What the salvager itself says: its run ends with 0, the failure only in the notification.
    std::unique_ptr<ISalvage> salvager(CAVRWFactory::CreateSalvageInstance(CAVRWFactory::kOp1b));
    ASSERT_NE(salvager->SetFilename(path.c_str()), 0);
    CMXFOp1bSalvageCallback callback;
    EXPECT_EQ(salvager->Salvage(&callback), 0);
    EXPECT_EQ(callback.GetResult(), -2);
}

// A sox memo: header sizes zeroed or the fmt tag broken come back readable by sox; an empty memo
// is a memo without sound.
TEST_F(RegistryFiles, VoiceMemosWithBrokenHeadersComeBack) {
    VESK_REQUIRE_TOOL("sox");
    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    const std::string made = Path("made.wav");
    ASSERT_EQ(vesk_test::Run("sox -n -r 12000 -b 16 -c 1 " + ShellQuote(made) + " synth 4 sine 440").exitCode, 0);
    const Bytes memo = vesk_test::ReadFileBytes(made);
    ASSERT_EQ(memo.size(), 44u + 96000u);
    struct Case {
        const char* name;
        size_t at;  // four bytes zeroed or overwritten
        const char* with;
    };
    const Case cases[] = {
        {"zero RIFF size", 4, nullptr},
        {"zero RIFF and data sizes", 40, nullptr},
        {"wrong fmt tag", 12, "fnt "},
        {"as recorded", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes broken = memo;
        if (c.with == nullptr) {
            std::fill(broken.begin() + 4, broken.begin() + 8, 0);
            std::fill(broken.begin() + static_cast<long>(c.at), broken.begin() + static_cast<long>(c.at) + 4, 0);
        } else if (*c.with != 0) {
            std::copy(c.with, c.with + 4, broken.begin() + static_cast<long>(c.at));
        }
        const std::string path = Path("VOICE001.wav");
        vesk_test::WriteFileBytes(path, broken);
        unsigned long rate = 1;
        unsigned long bits = 1;
        ASSERT_TRUE(essence.SalvageWave(path, rate, bits));
        EXPECT_EQ(rate, 12000u);
        EXPECT_EQ(bits, 16u);
        const auto info = vesk_test::Run("sox --i -r -b " + ShellQuote(path));
        EXPECT_EQ(info.exitCode, 0) << info.output;
        const auto sox = vesk_test::Run("sox --i -s " + ShellQuote(path));
        EXPECT_EQ(sox.exitCode, 0) << sox.output;
        EXPECT_GT(std::stoul(sox.output), 0u);
    }
    const std::string empty = Path("EMPTY001.wav");
    vesk_test::WriteFileBytes(empty, {});
    unsigned long rate = 1;
    unsigned long bits = 1;
    EXPECT_TRUE(essence.SalvageWave(empty, rate, bits));
    EXPECT_EQ(rate, 0u);
    EXPECT_EQ(bits, 0u);
}

// Empty, text and ffmpeg OP1a files: false, -1 or 0 with a record, and the file unchanged.
TEST_F(RegistryFiles, FilesOfTheWrongKindAreRefusedAndLeftAlone) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Factory factory;
    vesk_test::WriteFileBytes(Path("EMPTY001.MXF"), {});
    vesk_test::WriteFileBytes(Path("TEXTFILE.MXF"), Bytes(200000, 'x'));
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -pix_fmt "
                             "yuv420p -c:v dvvideo -f mxf " + ShellQuote(Path("OPONEA01.MXF"))).exitCode, 0);
    CEssenceRegistry::Essence essence(factory.f);
    for (const char* name : {"EMPTY001.MXF", "TEXTFILE.MXF", "OPONEA01.MXF"}) {
        SCOPED_TRACE(name);
        const std::string path = Path(name);
        const Bytes before = vesk_test::ReadFileBytes(path);
        CMxfData d;
        d.SetVideoInfo(0x4100007C, CCodec::DVCPRO25);
        d.SetClipType(true, 0);
        struct Check {
            const char* what;
            std::function<bool()> refused;
        };
        const Check checks[] = {
            {"IsConsumerDV", [&] { return !essence.IsConsumerDV(path); }},
            {"SalvageMxf", [&] { return !essence.SalvageMxf(path, {}, {}, d); }},
            {"SalvageMxfOp1b", [&] { return !essence.SalvageMxfOp1b(path, {}, {}, d); }},
            {"SalvageThumbnail", [&] { return !essence.SalvageThumbnail(Path("ICON.BMP"), path, false, false); }},
            {"ThumbnailDataInMxf::GetSize",
             [&] { return CEssenceRegistry::ThumbnailDataInMxf(path, factory.f).GetSize() == 0; }},
            {"ThumbnailDataInMxf::GetData",
             [&] {
                 std::vector<unsigned char> buffer(10854);
                 return CEssenceRegistry::ThumbnailDataInMxf(path, factory.f).GetData(buffer.data()) == -1;
             }},
            {"ThumbnailDataInMxf::SetData",
             [&] {
                 std::vector<unsigned char> bmp(10854, 1);
                 return CEssenceRegistry::ThumbnailDataInMxf(path, factory.f).SetData(0, bmp.data()) != 0;
             }},
        };
        for (const Check& check : checks) {
            SCOPED_TRACE(check.what);
            LogCapture log;
            EXPECT_TRUE(check.refused());
            EXPECT_GE(log.Count(), 1u);
            EXPECT_EQ(vesk_test::ReadFileBytes(path), before);
        }
        EXPECT_EQ(d.mx_ulMaxDuration, 0u);
        EXPECT_TRUE(d.mx_vecAudio.empty());
    }
}

// DV thumbnails rebuilt from the clip's video file, and the consumer-DV test of that file.
TEST_F(RegistryFiles, ThumbnailRebuiltFromTheDvFileAndConsumerDv) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Factory factory;
    CEssenceRegistry::Essence essence(factory.f);
    // The kit's writer marks a 525-line consumer DV file; ffmpeg's 625-line 50 Mb/s file is none.
    const Bytes dv = support::Made(dir_, "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                                         "-frames:v 2 -pix_fmt yuv411p -c:v dvvideo -f dv " +
                                             ShellQuote(Path("sd.dv")),
                                   "sd.dv");
    ASSERT_EQ(dv.size(), 240000u);
    for (const bool consumer : {true, false}) {
        CCreateMXFVideo video;
        video.SetVideoStandard(0x0100007C);
        video.SetClipType(0x10100);
        video.SetCompType(0x400);
        video.SetConsumerDV(consumer);
        support::Wrap(video, Path(consumer ? "V525.MXF" : "P525.MXF"), dv, 120000);
    }
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 "
                             "-pix_fmt yuv422p -c:v dvvideo -f mxf_opatom " + ShellQuote(Path("V625.MXF")))
                  .exitCode, 0);
    EXPECT_TRUE(essence.IsConsumerDV(Path("V525.MXF")));
    EXPECT_FALSE(essence.IsConsumerDV(Path("P525.MXF")));
    EXPECT_FALSE(essence.IsConsumerDV(Path("V625.MXF")));

    // The rebuilt BMP is the thumbnail writer's BMP of the file's first frame, over an older one.
    vesk_test::WriteFileBytes(Path("ICON.BMP"), Bytes(20000, 0x55));
    ASSERT_TRUE(essence.SalvageThumbnail(Path("ICON.BMP"), Path("V625.MXF"), true, false));
    {
        kivo_middle_bitmap::GenerateWriter writer(true, Path("REF.BMP"), factory.f, false);
        ASSERT_TRUE(writer.WriteDvFromFile(Path("V625.MXF").c_str()));
    }
    const Bytes bmp = vesk_test::ReadFileBytes(Path("ICON.BMP"));
    EXPECT_EQ(bmp.size(), 14454u);
    EXPECT_EQ(bmp, vesk_test::ReadFileBytes(Path("REF.BMP")));
    const auto id = vesk_test::Run("identify -format '%m %w %h' " + ShellQuote(Path("ICON.BMP")));
    EXPECT_EQ(id.output, "BMP3 80 60");
    // A one-file clip keeps its thumbnail inside the MXF file: nothing is written.
    EXPECT_TRUE(essence.SalvageThumbnail(Path("NONE.BMP"), Path("V625.MXF"), false, true));
    EXPECT_FALSE(std::filesystem::exists(Path("NONE.BMP")));
}

// The 80x60 BMP file of a clip: read whole, written in place without truncating.
TEST_F(RegistryFiles, ThumbnailDataOfABmpFile) {
    Factory factory;
    CEssenceRegistry::ThumbnailData data(Path("T.BMP"), factory.f);
    EXPECT_EQ(data.GetSize(), 14454u);
    std::vector<unsigned char> buffer(14454);
    {
        LogCapture log;
        EXPECT_EQ(data.GetData(buffer.data()), -1);  // no file yet
        ASSERT_EQ(log.Count(), 1u);
        EXPECT_EQ(log.Records()[0].message, "Open");
        EXPECT_EQ(log.Records()[0].level, kivo_middle_common::LOG_NOTICE);
        EXPECT_EQ(log.Records()[0].file, "EssenceRegistry");
        log.Clear();
        EXPECT_EQ(data.GetData(nullptr), -1);
        EXPECT_TRUE(log.HasMessage("Argument"));
        EXPECT_EQ(data.SetData(0, nullptr), -1);
    }
    std::vector<unsigned char> first(14454);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(data.SetData(99, first.data()), 0);
    EXPECT_EQ(vesk_test::ReadFileBytes(Path("T.BMP")), Bytes(first.begin(), first.end()));
    ASSERT_EQ(data.GetData(buffer.data()), 0);
    EXPECT_EQ(buffer, first);
    // A longer file keeps its tail; a shorter one cannot be read whole.
    Bytes longer(20000, 0xAA);
    vesk_test::WriteFileBytes(Path("T.BMP"), longer);
    ASSERT_EQ(data.SetData(0, first.data()), 0);
    std::copy(first.begin(), first.end(), longer.begin());
    EXPECT_EQ(vesk_test::ReadFileBytes(Path("T.BMP")), longer);
    vesk_test::WriteFileBytes(Path("S.BMP"), Bytes(100, 1));
    LogCapture log;
    EXPECT_EQ(CEssenceRegistry::ThumbnailData(Path("S.BMP"), factory.f).GetData(buffer.data()), -1);
    EXPECT_TRUE(log.HasMessage("Read"));
    EXPECT_EQ(CEssenceRegistry::ThumbnailData(Path("S.BMP"), nullptr).GetData(buffer.data()), -1);
    EXPECT_TRUE(log.HasMessage("Argument"));
}

// The 80x45 thumbnail inside a one-file clip: read, and replaced in place with its frame offset.
TEST_F(RegistryFiles, ThumbnailDataInsideAOneFileClip) {
    op1b_test::Op1bClip clip = op1b_test::ClipOf(op1b_test::PlainFrames(8), op1b_test::PlainChannels(8));
    clip.thumbnail.assign(10854, 0);
    for (size_t i = 0; i < clip.thumbnail.size(); ++i) clip.thumbnail[i] = static_cast<uint8_t>(i * 3);
    const std::string path = Path("ONEFILE1.MXF");
    vesk_test::WriteFileBytes(path, op1b_test::BuildOp1bFile(clip).bytes);
    Factory factory;
    CEssenceRegistry::ThumbnailDataInMxf data(path, factory.f);
    ASSERT_EQ(data.GetSize(), 10854u);
    std::vector<unsigned char> buffer(10854);
    ASSERT_EQ(data.GetData(buffer.data()), 0);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), clip.thumbnail);
    EXPECT_EQ(data.GetData(nullptr), -1);
    std::vector<unsigned char> replaced(10854, 0x5A);
    const size_t length = vesk_test::ReadFileBytes(path).size();
    ASSERT_EQ(data.SetData(5, replaced.data()), 0);
    EXPECT_EQ(vesk_test::ReadFileBytes(path).size(), length);
    ASSERT_EQ(data.GetData(buffer.data()), 0);
    EXPECT_EQ(buffer, replaced);
}

// A recorded 59.94i DV 100 clip whose recording stopped: 14 frames recorded, no duration in the
// clip XML; the picture file is left for the caller to cut. The clip's name and picture file.
struct StoppedRecording {
    std::string name;
    std::string videoFile;
};

StoppedRecording RecordThenStop(kivo_middle_clip_manager::testing_support::Card& card, const std::string& dir) {
    using namespace kivo_middle_clip_manager;
    StoppedRecording stopped;
    auto manager = std::unique_ptr<CLocationManager>(
        CLocationManager::Load(card.root, &card.factory, CLocationManager::NONE, nullptr));
    EXPECT_TRUE(manager);
    if (!manager) return stopped;
    std::string umid;
    {
        CCreatingClip recording(1, 0, 0);
        EXPECT_EQ(recording.Initialize(*manager, nullptr, nullptr), 0);
        EXPECT_EQ(recording.GetName(stopped.name), 0);
        EXPECT_EQ(recording.GetUMID(umid), 0);
        {
            CVideoGetting getting;
            EXPECT_EQ(recording.GetVideoGetting(getting), 0);
            EXPECT_EQ(getting.GetFileName(stopped.videoFile), 0);
        }
        CVideoSetting video;
        EXPECT_EQ(recording.GetVideoSetting(video), 0);
        // 14 frames of 1080i DV, the picture file as the kit's writer records it.
        EXPECT_EQ(registry_test::WriteHdDvPicture(dir, stopped.videoFile, umid).size(),
                  registry_test::kHdFrames * registry_test::kHdFrame);

        EXPECT_EQ(recording.SetDuration(14), 0);
        EXPECT_EQ(recording.SetDataSource(0), 0);
        CDateTime start;
        EXPECT_EQ(start.SetLocalTimeString("2026-12-14T09:30:00+09:00"), 0);
        EXPECT_EQ(recording.SetStartDate(start), 0);
        EXPECT_EQ(recording.SetEndDate(start), 0);
        EXPECT_EQ(video.SetCodec(CCodec::DVCPROHD), 0);
        EXPECT_EQ(video.SetFrameRate(0x8100007C), 0);  // 59.94i, drop frame
        CTimecode timecode;
        EXPECT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
        EXPECT_EQ(video.SetStartTimecode(timecode), 0);
        EXPECT_EQ(video.SetStartByteOffset(32768), 0);
        EXPECT_EQ(video.SetDataSize(14 * registry_test::kHdFrame), 0);
        CClip clip;
        EXPECT_EQ(recording.Register(clip), 0);
    }
    manager.release()->Unload();

    // The recording stopped: no duration in the clip XML.
    const std::string clipFile = card.contents() + "CLIP/" + stopped.name + ".XML";
    Bytes xml = vesk_test::ReadFileBytes(clipFile);
    std::string text(xml.begin(), xml.end());
    const size_t at = text.find("<Duration>14<");
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) text.replace(at, 13, "<Duration>0<");
    vesk_test::WriteFileBytes(clipFile, Bytes(text.begin(), text.end()));
    return stopped;
}

// The clip model through its hook: a recorded clip whose recording was cut (clip XML without a
// duration, the picture file cut by truncate) is salvaged by the registered registry.
TEST_F(RegistryFiles, TheClipModelSalvagesAnInterruptedRecordingThroughTheRegistry) {
    VESK_REQUIRE_TOOL("ffmpeg");
    using namespace kivo_middle_clip_manager;
    CContUtilLib::Init();
    support::Card card({});
    const StoppedRecording stopped = RecordThenStop(card, dir_);
    ASSERT_FALSE(stopped.name.empty());
    const std::string& name = stopped.name;
    const std::string& videoFile = stopped.videoFile;
    // The picture file cut inside frame 13.
    registry_test::CutHdDvPicture(videoFile);

    CLocation fresh;
    ASSERT_EQ(fresh.Load(card.root, &card.factory, ILocation::NONE, 0, nullptr), 0);
    CClip again;
    ASSERT_EQ(again.Initialize(CClipName(name, &fresh)), 0);
    again.Load();
    ASSERT_TRUE(again.CanSalvage());
    ASSERT_EQ(again.Salvage(), 0);
    unsigned long duration = 0;
    ASSERT_EQ(again.GetDuration(duration), 0);
    EXPECT_EQ(duration, 3u);
    EXPECT_EQ(ProbeCount(videoFile), "3");
    // The thumbnail was rebuilt from the salvaged picture file.
    const std::string icon = card.contents() + "ICON/" + name + ".BMP";
    const auto id = vesk_test::Run("identify -format '%m %w %h %B' " + ShellQuote(icon));
    EXPECT_EQ(id.output, "BMP3 80 60 14454") << id.output;
}

// The salvage keeps the whole frames before the last 4 MiB of the picture file. A recording that
// stopped before one whole frame lies past them cannot be salvaged, and says so before the salvage
// is tried; one frame more and it is salvaged to that frame.
TEST_F(RegistryFiles, ARecordingTooShortToKeepAFrameCannotBeSalvaged) {
    VESK_REQUIRE_TOOL("ffmpeg");
    using namespace kivo_middle_clip_manager;
    CContUtilLib::Init();
    const struct {
        const char* name;
        unsigned long long length;  // of the picture file
        unsigned long kept;         // frames; 0: not salvageable
    } kCases[] = {
        {"5 frames", 32768 + 5 * registry_test::kHdFrame, 0},
        {"inside frame 10", 32768 + 9 * registry_test::kHdFrame + 1000, 0},
        {"10 frames", 32768 + 10 * registry_test::kHdFrame, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        support::Card card({});
        const StoppedRecording stopped = RecordThenStop(card, dir_);
        ASSERT_FALSE(stopped.name.empty());
        registry_test::Truncate(stopped.videoFile, c.length);
        const Bytes cut = vesk_test::ReadFileBytes(stopped.videoFile);

        CLocation fresh;
        ASSERT_EQ(fresh.Load(card.root, &card.factory, ILocation::NONE, 0, nullptr), 0);
        CClip again;
        ASSERT_EQ(again.Initialize(CClipName(stopped.name, &fresh)), 0);
        EXPECT_EQ(static_cast<unsigned long>(again.Load()), 0xFFFCFFE2ul);
        EXPECT_EQ(again.CanSalvage(), c.kept != 0);
        if (c.kept == 0) {
            EXPECT_EQ(static_cast<unsigned long>(again.Salvage()), 0xFFFCFFE1ul);
            EXPECT_TRUE(vesk_test::ReadFileBytes(stopped.videoFile) == cut);  // left as it was
            continue;
        }
        ASSERT_EQ(again.Salvage(), 0);
        unsigned long duration = 0;
        ASSERT_EQ(again.GetDuration(duration), 0);
        EXPECT_EQ(duration, c.kept);
        EXPECT_EQ(ProbeCount(stopped.videoFile), std::to_string(c.kept));
    }
}

}  // namespace
