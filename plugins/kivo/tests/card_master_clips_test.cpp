// Master clips of a card recorded through the clip-writer library: one per clip, with the facts
// outside tools read from the same files; proxies beside them; the clip's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/AAFDataDefs.h"
#include "aaf/Cravel.h"
#include "drusk/vesk_umid.h"
#include "frame/ids_kivo.h"
#include "frame/key_problem.h"
#include "frame/lornids.h"
#include "host/host_components.h"
#include "kivo_aaf_steps.h"
#include "kivo_card_maker.h"
#include "kivo_master_clips.h"
#include "kivo_mxf_container.h"
#include "kivo_op1b_layout.h"
#include "kivo_sample_provider.h"
#include "kivo_test_host.h"
#include "master_clips_fixture.h"
#include "mxf_test_util.h"
#include "proxy_xml.h"
#include "aaf_fixture.h"
#include "drusk/log_sink.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::KivoTestHost;
using Vesk::Impl::KivoMasterClips;
using namespace Vesk::Impl::kivo_aaf;

// ffprobe's answers for a file, by key.
std::map<std::string, std::string> Probe(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -select_streams 0 -show_entries "
                                    "stream=nb_frames,duration_ts:format_tags=timecode,material_package_umid "
                                    "-of default=noprint_wrappers=1 " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// The frames of a probed picture stream: nb_frames where the container counts them.
long long FramesOf(const std::map<std::string, std::string>& probe) {
    const auto counted = probe.find("nb_frames");
    if (counted != probe.end() && counted->second != "N/A") return std::stoll(counted->second);
    return std::stoll(probe.at("duration_ts"));
}

// Frames of a 29.97 drop-frame "HH:MM:SS;FF" counted the published way.
long long DropFrames(const std::string& tc) {
    const int h = std::stoi(tc.substr(0, 2)), m = std::stoi(tc.substr(3, 2)), s = std::stoi(tc.substr(6, 2)),
              f = std::stoi(tc.substr(9, 2));
    const int minutes = 60 * h + m;
    return (3600LL * h + 60 * m + s) * 30 + f - 2LL * (minutes - minutes / 10);
}

aafMobID_t MobIdOf(std::string hex) {
    if (hex.rfind("0x", 0) == 0) hex = hex.substr(2);
    aafMobID_t id{};
    EXPECT_EQ(Vesk::GetMobIDFromString(hex.c_str(), id), 0) << hex;
    return id;
}

bool SameId(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Track {
    std::wstring name;
    aafRational_t rate{0, 0};
    aafLength_t length = 0;
};

std::vector<Track> TracksOf(IAAFMob* mob) {
    std::vector<Track> tracks;
    LornPtr<IEnumAAFMobSlots> slots;
    EXPECT_EQ(mob->GetSlots(&slots), 0);
    for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
        Track track;
        aafUInt32 bytes = 0;
        if (slot->GetNameBufLen(&bytes) == 0) track.name = NameOf(slot.get());
        if (auto timeline = Query<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)) {
            timeline->GetEditRate(&track.rate);
        }
        LornPtr<IAAFSegment> segment;
        slot->GetSegment(&segment);
        if (auto component = Query<IAAFComponent>(segment.get(), IID_IAAFComponent)) {
            component->GetLength(&track.length);
        }
        tracks.push_back(track);
    }
    return tracks;
}

std::vector<LornPtr<IAAFMob>> MobsOf(IAAFFile* file, aafMobKind_t kind) {
    std::vector<LornPtr<IAAFMob>> mobs;
    LornPtr<IEnumAAFMobs> all = MobsOfKind(HeaderOf(file).get(), kind);
    for (LornPtr<IAAFMob> mob; Next(all.get(), mob);) mobs.push_back(mob);
    return mobs;
}

// Sets every Duration, ContainerDuration and IndexDuration of the MXF file to what `raise` makes of it.
void RaiseDurations(const std::string& path, const std::function<uint64_t(uint64_t)>& raise) {
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    ASSERT_GT(vesk_test::RaiseDurations(bytes, [&](int64_t old) { return static_cast<int64_t>(raise(uint64_t(old))); }),
              0)
        << path;
    vesk_test::WriteFileBytes(path, bytes);
}

// Zeros from byte `from` of the file to its end, the file keeping its size.
void ZeroTail(const std::string& path, uint64_t from) {
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    ASSERT_LT(from, bytes.size());
    vesk_test::WriteFileBytes(path, vesk_test::ZeroFilledFrom(bytes, from));
}

// The sample card, recorded once per test process.
const std::string& SampleCard() {
    static const std::string card = [] {
        const std::string root = mxf_test::ProcessFolder("kivo-card") + "/card";
        std::filesystem::remove_all(root);
        const std::string error = kivo_card::MakeSampleCard(root);
        EXPECT_EQ(error, "");
        return error.empty() ? root : std::string();
    }();
    return card;
}

// The sample card's folder goes when the tests of the process are done.
class RemoveSampleCard : public ::testing::Environment {
public:
    void TearDown() override { std::filesystem::remove_all(mxf_test::ProcessFolder("kivo-card")); }
};
::testing::Environment* const kRemoveSampleCard = ::testing::AddGlobalTestEnvironment(new RemoveSampleCard);

class KivoCardClips : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "ffprobe", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
        ASSERT_TRUE(vesk_host::RegisterHostComponents());
        m_LiveBefore = cravel::LiveObjectCount();
        m_Object = m_Host.Create<Vesk::IAAFClips2>(CompID_KivoMasterClips, IID_IAAFClips2);
        ASSERT_TRUE(m_Object);
    }
    void TearDown() override {
        m_Object.Reset();
        EXPECT_EQ(cravel::LiveObjectCount(), m_LiveBefore);
    }
    KivoMasterClips* Clips() { return static_cast<KivoMasterClips*>(m_Object.get()); }

    KivoTestHost m_Host;
    LornPtr<Vesk::IAAFClips2> m_Object;
    int m_LiveBefore = 0;
};

TEST_F(KivoCardClips, EveryClipOfTheCardIsOneMasterClipWithItsFilesFacts) {
    const std::string card = SampleCard();
    ASSERT_FALSE(card.empty());
    Clips()->SetRootPath(VeskString((card + "/").c_str()));
    Clips()->QueryMCs();
    ASSERT_EQ(m_Object->Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        VeskString listed(Clips()->Clips()[i]);
        listed.ConvertTo(kLornUTF8);
        const std::string entry = listed.GetUTF8String();
        SCOPED_TRACE(entry);
        const std::string base = std::filesystem::path(entry).stem().string();
        const bool oneFile = entry.find("/AVCLIP/") != std::string::npos;
        const std::string video = oneFile ? entry : card + "/CONTENTS/VIDEO/" + base + ".MXF";
        const auto probe = Probe(video);
        const long long frames = FramesOf(probe);
        LornPtr<IAAFFile> file;
        ASSERT_EQ(m_Object->GetMetadata(i, &file), 0);
        ASSERT_TRUE(file);
        const auto masters = MobsOf(file.get(), kAAFMasterMob);
        ASSERT_EQ(masters.size(), 1u);
        aafMobID_t id{};
        ASSERT_EQ(masters[0]->GetMobID(&id), 0);
        const std::vector<Track> tracks = TracksOf(masters[0].get());
        ASSERT_FALSE(tracks.empty());
        const Track& picture = tracks[0];
        EXPECT_EQ(picture.length, frames);
        EXPECT_EQ(picture.rate.numerator, 30000);
        EXPECT_EQ(picture.rate.denominator, 1001);
        if (oneFile) {
            // The one-file clip's id is its clip XML's; its sound runs at the sampling rate.
            EXPECT_TRUE(SameId(id, MobIdOf(kivo_card::kOneFileClipId)));
            EXPECT_EQ(frames, 4);
            file->Close();
            continue;
        }
        // The video file's own master mob, not the handler's: the material package's id.
        EXPECT_TRUE(SameId(id, MobIdOf(probe.at("TAG:material_package_umid"))));
        EXPECT_EQ(frames, 3);
        size_t channels = 0;
        for (const auto& f : std::filesystem::directory_iterator(card + "/CONTENTS/AUDIO")) {
            channels += f.path().filename().string().rfind(base, 0) == 0 ? 1 : 0;
        }
        size_t timeline = 0;
        for (const Track& track : tracks) {
            if (track.rate.numerator == 0) continue;
            ++timeline;
            // Sound at the picture's rate and length.
            EXPECT_EQ(track.rate.numerator, 30000);
            EXPECT_EQ(track.rate.denominator, 1001);
            EXPECT_EQ(track.length, frames);
        }
        EXPECT_EQ(timeline, channels + 1);
        EXPECT_EQ(tracks.size(), channels + 2);  // and the handler's essence marks
        // The handler's comments merged in.
        bool named = false;
        for (const auto& [name, value] : kivo_test::CommentsOf(masters[0].get())) {
            named = named || (name == L"UserClipName" && (value == L"harbour dv" || value == L"harbour avci"));
        }
        EXPECT_TRUE(named);
        // The start timecode on the source-file mob is the files' own.
        const std::string tc = probe.at("TAG:timecode");
        std::vector<aafPosition_t> starts;
        for (const auto& mob : MobsOf(file.get(), kAAFAllMob)) {
            LornPtr<IEnumAAFMobSlots> slots;
            mob->GetSlots(&slots);
            for (LornPtr<IAAFMobSlot> slot; Next(slots.get(), slot);) {
                LornPtr<IAAFSegment> segment;
                slot->GetSegment(&segment);
                LornPtr<IAAFComponent> first;
                if (auto sequence = Query<IAAFSequence>(segment.get(), IID_IAAFSequence)) {
                    sequence->GetComponentAt(0, &first);
                }
                if (auto timecode = Query<IAAFTimecode>(first.get(), IID_IAAFTimecode)) {
                    aafTimecode_t value{};
                    timecode->GetTimecode(&value);
                    starts.push_back(value.startFrame);
                }
            }
        }
        EXPECT_NE(std::find(starts.begin(), starts.end(), DropFrames(tc)), starts.end()) << tc;
        file->Close();
    }
    // A root given without its closing separator finds the same files.
    LornPtr<Vesk::IAAFClips2> again = m_Host.Create<Vesk::IAAFClips2>(CompID_KivoMasterClips, IID_IAAFClips2);
    static_cast<KivoMasterClips*>(again.get())->SetRootPath(VeskString(card.c_str()));
    static_cast<KivoMasterClips*>(again.get())->QueryMCs();
    ASSERT_EQ(again->Count(), 3u);
    LornPtr<IAAFFile> file;
    ASSERT_EQ(again->GetMetadata(1u, &file), 0);
    file->Close();
}

// A proxy of `frames` 29.97p pictures and two sound streams, as ffmpeg writes MP4 or MOV.
void WriteProxy(const std::string& path, unsigned frames) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const auto run = vesk_test::Run(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30000/1001 -f lavfi -i sine=f=440:r=48000 "
        "-f lavfi -i sine=f=660:r=48000 -map 0 -map 1 -map 2 -frames:v " + std::to_string(frames) +
        " -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -timecode 01:00:00:00 " + vesk_test::ShellQuote(path));
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::wstring> CommentNames(IAAFMob* mob) {
    std::vector<std::wstring> names;
    for (const auto& [name, value] : kivo_test::CommentsOf(mob)) names.push_back(name);
    return names;
}

bool Has(const std::vector<std::wstring>& names, const std::wstring& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A proxy becomes the master clip of its clip XML: the card's track names, silent tracks for the
// clip's audio the proxy lacks, the clip's id, and the clip's rate when the proxy runs at half.
TEST_F(KivoCardClips, ProxiesBecomeMasterClipsOfTheirClipXml) {
    const std::string card = vesk_test::ScratchDir() + "/card";
    const struct {
        const char* what;
        const char* file;
        int audio;
        const char* codec;
        const char* editUnit;
        std::vector<std::wstring> tracks;
        aafRational_t rate;
        aafLength_t length;
    } cases[] = {
        {"MP4, two channels", "P1.MP4", 2, "AVC-I_1080/59.94i", "1001/30000", {L"V1", L"A1", L"A2"}, {30000, 1001}, 6},
        {"MOV, four channels", "P2.MOV", 4, "AVC-I_1080/59.94i", "1001/30000",
         {L"V1", L"A1", L"A2", L"A3", L"A4"}, {30000, 1001}, 6},
        {"720p/59.94 clip, 29.97p proxy", "P3.MP4", 2, "AVC-I_720/59.94p", "1001/60000", {L"V1", L"A1", L"A2"},
         {60000, 1001}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = card + "/CONTENTS/PROXY/" + c.file;
        WriteProxy(path, 6);
        kivo_test::ProxyClip xml;
        xml.audio = c.audio;
        xml.codec = c.codec;
        xml.editUnit = c.editUnit;
        xml.metadata = "<Memo><Offset>2</Offset><Person>Ann</Person><Text>Gull</Text></Memo>";
        WriteText(card + "/CONTENTS/CLIP/" + std::string(c.file).substr(0, 2) + ".XML", ProxyXml(xml));
        LornPtr<IAAFFile> file;
        ASSERT_EQ(Clips()->GetProxyMetadata(VeskString(path.c_str()), &file), 0);
        const auto masters = MobsOf(file.get(), kAAFMasterMob);
        ASSERT_EQ(masters.size(), 1u);
        aafMobID_t id{};
        ASSERT_EQ(masters[0]->GetMobID(&id), 0);
        EXPECT_TRUE(SameId(id, MobIdOf(kivo_test::kClipId)));
        std::vector<std::wstring> names;
        for (const Track& track : TracksOf(masters[0].get())) {
            // The essence marks are the third track, between the picture and sound tracks.
            if (track.name.empty() || track.name.rfind(L"V", 0) == 0 || track.name.rfind(L"A", 0) == 0) {
                if (!track.name.empty()) names.push_back(track.name);
            }
            if (track.name == L"V1") {
                EXPECT_EQ(track.rate.numerator, c.rate.numerator);
                EXPECT_EQ(track.rate.denominator, c.rate.denominator);
                EXPECT_EQ(track.length, c.length);
            }
        }
        EXPECT_EQ(names, c.tracks);
        const std::vector<std::wstring> comments = CommentNames(masters[0].get());
        EXPECT_TRUE(Has(comments, L"Video File Format"));
        EXPECT_TRUE(Has(comments, L"Video"));
        EXPECT_FALSE(Has(comments, L"Audio"));
        EXPECT_FALSE(Has(comments, L"Frame Rate"));
        // The physical mob under it bears the derived id.
        const auto physical = MobsOf(file.get(), kAAFPhysicalMob);
        ASSERT_FALSE(physical.empty());
        aafMobID_t physicalId{};
        ASSERT_EQ(physical[0]->GetMobID(&physicalId), 0);
        EXPECT_TRUE(SameId(physicalId, DerivedMobID(MobIdOf(kivo_test::kClipId))));
        file->Close();
    }
}

// Without a clip XML the id is the one kept in the proxy file's last 76 bytes.
TEST_F(KivoCardClips, AProxyWithoutItsClipXmlTakesTheIdAtItsEnd) {
    const std::string folder = vesk_test::ScratchDir();
    const std::string path = folder + "/LOOSE.MP4";
    WriteProxy(path, 4);
    const std::string umid = "060A2B340101010501010D2013000000ABCDEF0112233445566778899AABBCCD";
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    for (size_t i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(std::stoi(umid.substr(2 * i, 2), nullptr, 16)));
    bytes.insert(bytes.end(), 44, 0);
    vesk_test::WriteFileBytes(path, bytes);
    LornPtr<IAAFFile> file;
    ASSERT_EQ(Clips()->GetProxyMetadata(VeskString(path.c_str()), &file), 0);
    const auto masters = MobsOf(file.get(), kAAFMasterMob);
    ASSERT_EQ(masters.size(), 1u);
    aafMobID_t id{};
    ASSERT_EQ(masters[0]->GetMobID(&id), 0);
    EXPECT_TRUE(SameId(id, MobIdOf(umid)));
    file->Close();

    // A file too short to hold the id is refused; one just long enough is read from its start.
    aafMobID_t read{};
    WriteText(folder + "/short.MP4", std::string(60, 'x'));
    EXPECT_EQ(Clips()->GetProxyMobID(VeskString((folder + "/short.MP4").c_str()), read), LORN_E_UNEXPECTED);
    WriteText(folder + "/exact.MP4", std::string(76, '\0'));
    EXPECT_EQ(Clips()->GetProxyMobID(VeskString((folder + "/exact.MP4").c_str()), read), 0);
    EXPECT_EQ(Clips()->GetProxyMobID(VeskString((folder + "/none.MP4").c_str()), read), LORN_E_UNEXPECTED);
}

// The clean-up reads names through 256 bytes: 63 characters and the terminator fit.
TEST_F(KivoCardClips, CommentCleanUpKeepsTwoAndRefusesOverlongNames) {
    LornPtr<IAAFFile> file = aaffix::NewFile();
    LornPtr<IAAFDictionary> dictionary = aaffix::DictionaryOf(file.get());
    LornPtr<IAAFMob> mob = aaffix::NewMasterMob(dictionary.get(), aaffix::MobId(4), L"proxy");
    for (const wchar_t* name : {L"Video File Format", L"Audio", L"Video", L"Frame Rate"}) {
        ASSERT_EQ(mob->AppendComment(const_cast<wchar_t*>(name), L"x"), 0);
    }
    const std::wstring longest(63, L'n');
    ASSERT_EQ(mob->AppendComment(const_cast<wchar_t*>(longest.c_str()), L"x"), 0);
    ASSERT_EQ(Clips()->CleanupProxyMetadata(mob.get()), 0);
    EXPECT_EQ(CommentNames(mob.get()), (std::vector<std::wstring>{L"Video File Format", L"Video"}));
    const std::wstring overlong(64, L'n');
    ASSERT_EQ(mob->AppendComment(const_cast<wchar_t*>(overlong.c_str()), L"x"), 0);
    EXPECT_LT(Clips()->CleanupProxyMetadata(mob.get()), 0);
    EXPECT_EQ(Clips()->CleanupProxyMetadata(nullptr), LORN_E_INVALIDARG);
    file->Close();
}

// A proxy and the high-resolution clip of one clip XML share the master mob id: the OP-Atom clip's
// (its XML carries the material package's UMID) and the one-file clip's.
TEST_F(KivoCardClips, AProxyTakesTheIdOfItsClip) {
    const std::string source = SampleCard();
    ASSERT_FALSE(source.empty());
    const std::string card = vesk_test::ScratchDir() + "/card";
    std::string opAtom;
    for (const auto& entry : std::filesystem::directory_iterator(source + "/CONTENTS/CLIP")) {
        opAtom = entry.path().stem().string();
    }
    std::filesystem::create_directories(card + "/CONTENTS/CLIP");
    std::filesystem::copy_file(source + "/CONTENTS/CLIP/" + opAtom + ".XML", card + "/CONTENTS/CLIP/" + opAtom + ".XML");
    one_file_test::ClipXmlSpec xml;
    xml.clipId = kivo_card::kOneFileClipId;
    xml.offset = xml.shotId = "";
    WriteText(card + "/CONTENTS/CLIP/LONGGOP1.XML", one_file_test::ClipXml(xml));
    const struct {
        std::string name;
        aafMobID_t id;
    } cases[] = {
        {opAtom, MobIdOf(Probe(source + "/CONTENTS/VIDEO/" + opAtom + ".MXF").at("TAG:material_package_umid"))},
        {"LONGGOP1", MobIdOf(kivo_card::kOneFileClipId)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string proxy = card + "/CONTENTS/PROXY/" + c.name + ".MP4";
        WriteProxy(proxy, 3);
        LornPtr<IAAFFile> file;
        ASSERT_EQ(Clips()->GetProxyMetadata(VeskString(proxy.c_str()), &file), 0);
        const auto masters = MobsOf(file.get(), kAAFMasterMob);
        ASSERT_EQ(masters.size(), 1u);
        aafMobID_t id{};
        ASSERT_EQ(masters[0]->GetMobID(&id), 0);
        EXPECT_TRUE(SameId(id, c.id));
        file->Close();
    }
}

// The one-file clip's samples come decoded from the bundle's own provider: every frame delivered.
TEST_F(KivoCardClips, TheOneFileClipPlays) {
    const std::string card = SampleCard();
    ASSERT_FALSE(card.empty());
    auto container = m_Host.Create<Vesk::IMediaContainer>(CompID_KivoMXFContainer, IID_IMediaContainer);
    ASSERT_TRUE(container);
    const std::string path = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
    ASSERT_EQ(container->SetFilePath(kivo_test::HostString(m_Host.Host(), path).get()), 0);
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container->GetSampleMapping(&mapping), 0);
    LornPtr<Vesk::ISampleProvider2> provider;
    ASSERT_EQ(mapping->QueryInterface(IID_ISampleProvider2, provider.OutArg()), 0);
    ASSERT_EQ(provider->Setup(0), 0);
    uint64_t frames = 0;
    ASSERT_EQ(mapping->GetNumberOfSamples(0, &frames), 0);
    EXPECT_EQ(frames, 4u);
    std::vector<uint64_t> sizes;
    for (uint64_t frame = 0; frame < frames; ++frame) {
        LornPtr<Vesk::IAVBuffer> buffer;
        ASSERT_EQ(m_Host.Host().Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg()), 0);
        buffer->SetSampleRange(0, frame, 1);
        ASSERT_EQ(provider->PrefetchSampleRange(0, frame, 1, 0), 0);
        int32_t delivered = Vesk::Impl::kKivoFrameNotReady;
        // Bounded by the decoder's progress: a frame comes once the reader and decoder reach it.
        for (int tries = 0; tries < 600000 && delivered == Vesk::Impl::kKivoFrameNotReady; ++tries) {
            delivered = provider->ProvideSampleRange(buffer.get(), 0);
            if (delivered == Vesk::Impl::kKivoFrameNotReady) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(delivered, 0) << frame;
        LornPtr<ILornBuffer> memory;
        uint64_t size = 0;
        ASSERT_EQ(buffer->GetMemory(&memory), 0);
        ASSERT_EQ(memory->GetState(nullptr, nullptr, &size, nullptr), 0);
        sizes.push_back(size);
    }
    EXPECT_EQ(provider->Cleanup(0), 0);
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_GT(sizes[0], 320u * 176u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), sizes[0]), 4);
}

// The stand-in host lists the card's master clips as JSON jq reads, with the files' own UMIDs, and
// writes the one-file clip's frames as decoded through the bundle, which are ffmpeg's decode of the
// file without deblocking; ffmpeg makes PNGs of them.
TEST_F(KivoCardClips, TheHostListsTheCardAndWritesTheOneFileClipsFrames) {
    for (const char* tool : {"jq", "identify"}) VESK_REQUIRE_TOOL(tool);
    const std::string card = SampleCard();
    ASSERT_FALSE(card.empty());
    const std::string tool = std::string(VESK_VESKHOST) + " ";
    const std::string bundle = vesk_test::ShellQuote(VESK_BRANNIC) + " ";
    const std::string json = vesk_test::ScratchDir() + "/clips.json";
    // The log goes to the error stream; the document alone to the file.
    auto run = vesk_test::Run("(" + tool + "clips " + bundle + vesk_test::ShellQuote(card) + " --json > " +
                              vesk_test::ShellQuote(json) + " 2>/dev/null)");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = vesk_test::Run("jq -e '.clips | length == 3 and all(.result == \"0x00000000\")' " + vesk_test::ShellQuote(json));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    run = vesk_test::Run("jq -r '.clips[].clip.mobId' " + vesk_test::ShellQuote(json));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto& entry : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) {
        const std::string umid = Probe(entry.path().string()).at("TAG:material_package_umid").substr(2);
        EXPECT_NE(run.output.find(umid), std::string::npos) << umid << "\n" << run.output;
    }

    const std::string folder = vesk_test::ScratchDir();
    run = vesk_test::Run(tool + "frames " + bundle + vesk_test::ShellQuote(card + "/CONTENTS/AVCLIP/LONGGOP1.MXF") + " " +
                         vesk_test::ShellQuote(folder + "/frames.yv12") + " 0 3");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> frames = vesk_test::ReadFileBytes(folder + "/frames.yv12");
    EXPECT_EQ(frames.size(), 2u * 320 * 176 * 3 / 2);
    // The bundle's decoder is opened without deblocking: its pictures are ffmpeg's decode of the
    // file with the loop filter skipped, exactly (the chroma planes in YV12's order, V first).
    const std::string reference = folder + "/reference.yuv";
    run = vesk_test::Run("ffmpeg -v error -y -skip_loop_filter all -threads 1 -i " +
                         vesk_test::ShellQuote(card + "/CONTENTS/AVCLIP/LONGGOP1.MXF") +
                         " -map 0:v:0 -vf \"select=eq(n\\,0)+eq(n\\,3),shuffleplanes=0:2:1\" -vsync 0 "
                         "-f rawvideo -pix_fmt yuv420p " + vesk_test::ShellQuote(reference));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> expected = vesk_test::ReadFileBytes(reference);
    EXPECT_EQ(expected.size(), frames.size());
    EXPECT_TRUE(expected == frames) << "the frames differ from ffmpeg's decode without deblocking";
    run = vesk_test::Run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 320x176 -i " +
                         vesk_test::ShellQuote(folder + "/frames.yv12") + " -vf shuffleplanes=0:2:1 " +
                         vesk_test::ShellQuote(folder + "/frame%d.png") + " && identify " +
                         vesk_test::ShellQuote(folder + "/frame2.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("PNG 320x176"), std::string::npos) << run.output;
}

// A one-file clip whose first access unit claims the largest length its BER length can give (16 MiB
// - 1, far more than its partition holds) is refused when the stand-in host sets its provider up:
// the bundle's record names the file and the cause, and veskhost fails at once.
TEST_F(KivoCardClips, TheHostIsToldWhyAOneFileClipCannotBeSetUp) {
    const std::string source = SampleCard();
    ASSERT_FALSE(source.empty());
    const std::string folder = vesk_test::ScratchDir();
    const std::string card = folder + "/card";
    std::filesystem::copy(source, card, std::filesystem::copy_options::recursive);
    const std::string clip = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
    Vesk::Impl::KivoOp1BLayout layout;
    ASSERT_EQ(layout.LoadMXF(m_Host.Host().Factory(), VeskString(clip.c_str())), 0);
    ASSERT_FALSE(layout.videoList.empty());
    const auto& unit = layout.videoList.front();
    const uint64_t lead = 20 + layout.partitionPackLength + 20;
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(clip);
    ASSERT_GT(bytes.size(), unit.dataOffset + lead);
    for (uint64_t at = unit.dataOffset + lead - 3; at < unit.dataOffset + lead; ++at) bytes[at] = 0xFF;
    vesk_test::WriteFileBytes(clip, bytes);

    const auto run = vesk_test::Run(std::string(VESK_VESKHOST) + " frames " + vesk_test::ShellQuote(VESK_BRANNIC) + " " +
                                    vesk_test::ShellQuote(clip) + " " + vesk_test::ShellQuote(folder + "/frames.yv12") +
                                    " 0 3");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Kivo Plugin: cannot read the MXF file " + clip + ": its first access unit claims "
                              "16777215 bytes, more than its partition holds (" +
                              std::to_string(unit.dataSize - lead) + " bytes)."),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("veskhost: Setup failed with 0x8000FFFF"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("frame 0:"), std::string::npos) << run.output;
}

// The one-file clip at `clip` with the offset of its random index pack's entry `entry` set to
// `change(offset)`.
void RipEntryChanged(const std::string& clip, size_t entry, const std::function<uint64_t(uint64_t)>& change) {
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(clip);
    ASSERT_GE(bytes.size(), 4u);
    uint64_t length = 0;
    for (size_t i = bytes.size() - 4; i < bytes.size(); ++i) length = length << 8 | bytes[i];
    ASSERT_LE(length, bytes.size());
    const size_t pack = bytes.size() - size_t(length);
    const size_t ber = bytes[pack + 16] < 0x80 ? 1 : 1 + (bytes[pack + 16] & 0x7F);
    const size_t at = pack + 16 + ber + 12 * entry + 4;
    ASSERT_LE(at + 8, bytes.size() - 4);
    uint64_t offset = 0;
    for (size_t i = 0; i < 8; ++i) offset = offset << 8 | bytes[at + i];
    offset = change(offset);
    for (size_t i = 8; i-- > 0; offset >>= 8) bytes[at + i] = uint8_t(offset);
    vesk_test::WriteFileBytes(clip, bytes);
}

// The one-file clip's refusals name the file and the cause: a picture past its last (which one was
// asked and how many there are), a copy cut short or zero-filled from inside its pictures (where
// it ends, without the random index pack that closes a whole file), and a random index entry that
// does not lead to its partition (the entry, its byte and what the file holds there).
TEST_F(KivoCardClips, AOneFileClipsRefusalsNameTheFileAndTheCause) {
    const std::string source = SampleCard();
    ASSERT_FALSE(source.empty());
    const std::string folder = vesk_test::ScratchDir();
    const uint64_t size = std::filesystem::file_size(source + "/CONTENTS/AVCLIP/LONGGOP1.MXF");
    // The random index pack's entries (their offsets) and where they stand.
    const std::vector<uint8_t> whole = vesk_test::ReadFileBytes(source + "/CONTENTS/AVCLIP/LONGGOP1.MXF");
    uint64_t packLength = 0;
    for (size_t i = whole.size() - 4; i < whole.size(); ++i) packLength = packLength << 8 | whole[i];
    const uint64_t pack = whole.size() - packLength;
    const uint64_t firstEntry = pack + 16 + (whole[pack + 16] < 0x80 ? 1 : 1 + (whole[pack + 16] & 0x7F));
    std::vector<uint64_t> rip;
    for (uint64_t at = firstEntry; at + 12 <= whole.size() - 4; at += 12) {
        uint64_t offset = 0;
        for (uint64_t i = 4; i < 12; ++i) offset = offset << 8 | whole[at + i];
        rip.push_back(offset);
    }
    ASSERT_GE(rip.size(), 3u);
    const auto ripChanged = [](size_t entry, std::function<uint64_t(uint64_t)> change) {
        return [entry, change](const std::string& clip) { RipEntryChanged(clip, entry, change); };
    };
    const auto ripEntry = [&](size_t entry) {
        return "the MXF file @: its random index pack's entry " + std::to_string(entry) + " (at byte " +
               std::to_string(firstEntry + 12 * entry) + ") places a partition ";
    };
    const auto ripWords = [&](size_t entry, uint64_t offset, const std::string& found) {
        return ripEntry(entry) + "at byte " + std::to_string(offset) + ", where the file holds " + found + ".";
    };
    // No byte past the end is named as one of the file's.
    const auto ripPast = [&](size_t entry, uint64_t offset) {
        return ripEntry(entry) + std::to_string(offset) + " bytes into the file, past its end (" + std::to_string(size) +
               " bytes).";
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
        std::string command;  // "frames N" or "clips"
        std::string said;     // after "Kivo Plugin: cannot read ", @ standing for the file
        int exitCode;
    } cases[] = {
        {"picture 4 of 4", nullptr, "frames 4", "picture 4 of the MXF file @: it holds 4 pictures.", 1},
        {"cut inside its pictures", [](const std::string& clip) { std::filesystem::resize_file(clip, 150000); },
         "clips", "the MXF file @: it ends at byte 150000 without the random index pack its last 4 bytes should "
         "close (a cut copy?).", 4},
        {"zero-filled from inside its pictures", [](const std::string& clip) { ZeroTail(clip, 150000); }, "clips",
         "the MXF file @: it ends at byte " + std::to_string(size) + " without the random index pack its last 4 "
         "bytes should close (a cut copy?).", 4},
        // A random index entry that leads elsewhere than to its partition: every partition is placed
        // by them, so the listing and the frames name the entry, its byte and what stands there.
        {"the picture partition's random index entry 1 byte on", ripChanged(1, [](uint64_t o) { return o + 1; }),
         "clips", ripWords(1, rip[1] + 1, "bytes that begin no key"), 4},
        {"the picture partition's random index entry 1 byte on, frames", ripChanged(1, [](uint64_t o) { return o + 1; }),
         "frames 0", ripWords(1, rip[1] + 1, "bytes that begin no key"), 1},
        {"the header partition's random index entry 6 bytes on", ripChanged(0, [](uint64_t o) { return o + 6; }),
         "clips", ripWords(0, rip[0] + 6, "bytes that begin no key"), 4},
        {"an index partition's random index entry x1000", ripChanged(2, [](uint64_t o) { return o * 1000; }), "clips",
         ripPast(2, rip[2] * 1000), 4},
        {"an index partition's random index entry all ones, frames", ripChanged(2, [](uint64_t) { return ~uint64_t(0); }),
         "frames 0", ripPast(2, ~uint64_t(0)), 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = folder + "/card" + std::to_string(n++);
        std::filesystem::copy(source, card, std::filesystem::copy_options::recursive);
        const std::string clip = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
        if (c.damage) c.damage(clip);
        const std::string tool = std::string(VESK_VESKHOST) + " ", bundle = vesk_test::ShellQuote(VESK_BRANNIC) + " ";
        const auto run = c.command == "clips"
                             ? vesk_test::Run(tool + "clips " + bundle + vesk_test::ShellQuote(card) + " --json")
                             : vesk_test::Run(tool + c.command.substr(0, c.command.find(' ')) + " " + bundle +
                                              vesk_test::ShellQuote(clip) + " " +
                                              vesk_test::ShellQuote(card + "-frames.yv12") +
                                              c.command.substr(c.command.find(' ')));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        std::string said = c.said;
        said.replace(said.find('@'), 1, clip);
        EXPECT_NE(run.output.find("Kivo Plugin: cannot read " + said), std::string::npos) << run.output;
        if (c.command == "clips") {
            EXPECT_EQ(vesk_test::ListedClipOf(run.output, 0).result, "0x8000FFFF") << run.output;
        }
    }
}

// The one-file clip damaged inside, through veskhost: its listing, its mapping for `samples` and
// its frames. Header durations doubled or one lower than the index's count, index entries pointing
// back, past the partition's essence (entry 0 among them) or swapped with their neighbour, and
// sound edit units that no longer fill their element (3-byte samples indexed as 1-byte ones) are
// found in the index tables: the clip is refused when listed and its mapping when asked for, each
// with a record naming the file, the unit, the byte and the cause, none of them below zero. A unit
// whose key is zeroed or overwritten by a partition pack lists whole (the listing reads no unit):
// frame 0, which does not need it, is delivered as the whole clip's, and frame 3 fails at once
// with a record naming the picture asked for, the unit, its byte and what stands there, instead of
// waiting for a picture that never comes.
TEST_F(KivoCardClips, AOneFileClipDamagedInsideIsRefusedOrFailsAtOnce) {
    const std::string source = SampleCard();
    ASSERT_FALSE(source.empty());
    const std::string original = source + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
    Vesk::Impl::KivoOp1BLayout layout;
    ASSERT_EQ(layout.LoadMXF(m_Host.Host().Factory(), VeskString(original.c_str())), 0);
    ASSERT_EQ(layout.videoList.size(), 1u);
    ASSERT_FALSE(layout.audioList.empty());
    const auto& sound = layout.audioList.front();
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(original);
    // The picture partition's essence, its index entries and its units' keys.
    const uint64_t essence = layout.videoList[0].dataOffset + 20 + layout.partitionPackLength;
    const uint64_t essenceEnd = layout.videoList[0].dataOffset + layout.videoList[0].dataSize;
    const std::vector<vesk_test::IndexSegmentPlaces> segments = vesk_test::IndexSegmentsOf(bytes);
    ASSERT_FALSE(segments.empty());
    const vesk_test::IndexSegmentPlaces video = segments.front();
    ASSERT_EQ(video.entryCount, 4u);
    // The sound segments index by edit-unit size: the entries are the pictures'.
    const std::vector<uint64_t> offsetPlaces = vesk_test::IndexStreamOffsetPlaces(bytes);
    ASSERT_EQ(offsetPlaces.size(), 4u);
    const auto streamOffset = [&](uint32_t entry) {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | bytes[offsetPlaces[entry] + size_t(i)];
        return value;
    };
    const auto unitAt = [&](uint32_t entry) { return std::to_string(essence + streamOffset(entry) - streamOffset(0)); };
    std::vector<uint64_t> pictureKeys;
    for (uint64_t key : vesk_test::EssenceElementKeys(bytes)) {
        if (bytes[key + 12] == 0x15) pictureKeys.push_back(key);
    }
    ASSERT_EQ(pictureKeys.size(), 4u);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string listed;  // the listing's refusal after "Kivo Plugin: cannot read the MXF file @: "; empty: listed whole
        std::string frames;  // the record of frame 3 after "Kivo Plugin: cannot read "; empty: delivered
    };
    const uint64_t back = streamOffset(0), past = streamOffset(0) + 1000000;
    const auto putOffset = [&](std::vector<uint8_t>& b, uint32_t entry, uint64_t value) {
        vesk_test::SetStreamOffset(b, offsetPlaces[entry], value);
    };
    const Case cases[] = {
        {"whole", nullptr, "", ""},
        {"durations doubled",
         [](std::vector<uint8_t>& b) {
             EXPECT_GT(vesk_test::RaiseDurations(b, [](int64_t d) { return 2 * d; }), 0);
         },
         "its header announces 8 pictures, its index holds 4 (from byte " +
             std::to_string(layout.videoList[0].dataOffset + layout.videoList[0].dataSize) + ").",
         ""},
        // The header partition's alone: its index segments keep theirs.
        {"header durations one lower",
         [&](std::vector<uint8_t>& b) {
             std::vector<uint8_t> lowered = b;
             EXPECT_GT(vesk_test::RaiseDurations(lowered, [](int64_t d) { return d - 1; }), 0);
             std::copy_n(lowered.begin(), layout.videoList[0].dataOffset, b.begin());
         },
         "its header announces 3 pictures, its index holds 4: unit 3 at byte " + unitAt(3) +
             " lies past its header's count.",
         ""},
        {"index entry pointing back to 0", [&](std::vector<uint8_t>& b) { putOffset(b, 2, back); },
         "its index places unit 2 at byte " + std::to_string(essence) + ", not after unit 1 at byte " + unitAt(1) + ".",
         ""},
        // A million bytes on, past the file's end: no byte of the file is named for it.
        {"index entry past the end", [&](std::vector<uint8_t>& b) { putOffset(b, 2, past); },
         "its index places unit 2 past the end of the file (its partition's essence ends at byte " +
             std::to_string(essenceEnd) + ").",
         ""},
        {"index entry 0 past the end", [&](std::vector<uint8_t>& b) { putOffset(b, 0, past); },
         "its index places unit 1 at stream offset " + std::to_string(streamOffset(1)) +
             ", before unit 0 at stream offset " + std::to_string(past) + " (byte " + std::to_string(essence) + ").",
         ""},
        {"index entry swapped with its neighbour",
         [&](std::vector<uint8_t>& b) {
             const uint64_t one = video.entries + video.entrySize, two = one + video.entrySize;
             std::swap_ranges(b.begin() + int64_t(one), b.begin() + int64_t(two), b.begin() + int64_t(two));
         },
         "its index places unit 2 at byte " + unitAt(1) + ", not after unit 1 at byte " + unitAt(2) + ".", ""},
        {"sound index edit units halved",
         [&](std::vector<uint8_t>& b) {
             EXPECT_GT(vesk_test::ChangeEditUnitByteCounts(b, [](int64_t bytes) { return bytes == 3 ? 1 : bytes; }), 0);
         },
         "the index of sound channel 1 gives " + std::to_string(sound.index->GetDuration()) +
             " edit units of 1 bytes, its element at byte " + std::to_string(sound.dataOffset - 24) + " holds " +
             std::to_string(sound.dataSize) + " bytes.",
         ""},
        // Picture 0 needs unit 0 alone and is delivered; picture 3 (unit 1) and the pictures
        // stored after the damaged unit fail.
        {"zeros over unit 1's key",
         [&](std::vector<uint8_t>& b) { std::fill_n(b.begin() + int64_t(pictureKeys[1]), 16, uint8_t{0}); }, "",
         "picture 3 of the MXF file @: its unit 1 is not a picture element: the file holds zeros where its picture "
         "element key should be, at byte " + std::to_string(pictureKeys[1]) + "."},
        {"partition pack over unit 2's key",
         [&](std::vector<uint8_t>& b) { EXPECT_GT(vesk_test::PasteHeaderPartitionPack(b, pictureKeys[2]), 0u); }, "",
         "picture 3 of the MXF file @: its unit 2 is not a picture element: the file holds a partition pack where its "
         "picture element key should be, at byte " + std::to_string(pictureKeys[2]) + "."},
    };
    const std::string tool = std::string(VESK_VESKHOST) + " ", bundle = vesk_test::ShellQuote(VESK_BRANNIC) + " ";
    const std::string scratch = vesk_test::ScratchDir();
    std::vector<uint8_t> wholeFrames;  // frames 0 and 3 of the whole clip
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = scratch + "/" + std::to_string(&c - cases);
        std::filesystem::copy(source, card, std::filesystem::copy_options::recursive);
        const std::string clip = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
        if (c.damage) {
            std::vector<uint8_t> damaged = bytes;
            c.damage(damaged);
            ASSERT_NE(damaged, bytes);
            vesk_test::WriteFileBytes(clip, damaged);
        }
        const auto named = [&](std::string text) {
            if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, clip);
            return text;
        };
        const auto listing = vesk_test::Run(tool + "clips " + bundle + vesk_test::ShellQuote(card) + " --json");
        const vesk_test::ListedClip listed = vesk_test::ListedClipOf(listing.output, 0);
        // The mapping lists no tracks, so samples reaches none of the stored essence, whole or not;
        // it is asked for where the index refuses it.
        const auto samples = c.listed.empty() ? vesk_test::CommandResult{}
                                              : vesk_test::Run(tool + "samples " + bundle + vesk_test::ShellQuote(clip) +
                                                               " " + vesk_test::ShellQuote(card + "-samples"));
        const auto start = std::chrono::steady_clock::now();
        const auto frames = vesk_test::Run(tool + "frames " + bundle + vesk_test::ShellQuote(clip) + " " +
                                           vesk_test::ShellQuote(card + "-frames.yv12") + " 0 3");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << c.name << ": clips exit " << listing.exitCode << ", pictures " << listed.pictureLength
                  << "; samples exit " << samples.exitCode << "; frames exit " << frames.exitCode << " in " << seconds
                  << " s\n";
        // No frame waits out the host's patience for a picture that never comes.
        EXPECT_EQ(frames.output.find("still not decoded"), std::string::npos) << frames.output;
        if (!c.listed.empty()) {
            EXPECT_EQ(samples.exitCode, 1) << samples.output;
            EXPECT_EQ(samples.output.find("Track 0: "), std::string::npos) << samples.output;
            const std::string record = "Kivo Plugin: cannot read the MXF file " + clip + ": " + c.listed;
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(listed.result, "0x8000FFFF") << listing.output;
            EXPECT_NE(listing.output.find(record), std::string::npos) << record << "\n" << listing.output;
            EXPECT_NE(samples.output.find(record), std::string::npos) << record << "\n" << samples.output;
            EXPECT_NE(frames.output.find(record), std::string::npos) << record << "\n" << frames.output;
            EXPECT_EQ(frames.exitCode, 1) << frames.output;
            EXPECT_EQ(frames.output.find("frame 0:"), std::string::npos) << frames.output;
            continue;
        }
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_EQ(listed.result, "0x00000000") << listing.output;
        EXPECT_EQ(listed.pictureLength, 4) << listing.output;
        const std::vector<uint8_t> delivered = vesk_test::ReadFileBytes(card + "-frames.yv12");
        constexpr size_t kFrame = 320 * 176 * 3 / 2;
        if (c.frames.empty()) {
            EXPECT_EQ(frames.exitCode, 0) << frames.output;
            EXPECT_EQ(delivered.size(), 2 * kFrame);
            if (wholeFrames.empty()) wholeFrames = delivered;
            continue;
        }
        // Frame 0 as the whole clip's; frame 3 fails at once.
        ASSERT_EQ(wholeFrames.size(), 2 * kFrame);
        EXPECT_EQ(frames.exitCode, 1) << frames.output;
        EXPECT_TRUE(delivered.size() == kFrame && std::equal(delivered.begin(), delivered.end(), wholeFrames.begin()))
            << frames.output;
        EXPECT_NE(frames.output.find("Kivo Plugin: cannot read " + named(c.frames)), std::string::npos)
            << named(c.frames) << "\n" << frames.output;
        EXPECT_NE(frames.output.find("veskhost: " + clip + ": frame 3 not delivered: 0x80000008 (failed)"),
                  std::string::npos)
            << frames.output;
    }
}

// What the host cannot have from a file through a mapping is said, with the file, and fails: the
// OP-Atom files' pictures are stored essence only (samples copies them), and the one-file clip's
// mapping lists no tracks (its pictures come through frames, its sound not at all).
TEST_F(KivoCardClips, TheHostSaysWhatAFilesMappingDoesNotDeliver) {
    const std::string card = SampleCard();
    ASSERT_FALSE(card.empty());
    const std::string tool = std::string(VESK_VESKHOST) + " ";
    const std::string bundle = vesk_test::ShellQuote(VESK_BRANNIC) + " ";
    const std::string out = vesk_test::ScratchDir();
    std::string atom;
    for (const auto& entry : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) atom = entry.path().string();
    ASSERT_FALSE(atom.empty());
    auto run = vesk_test::Run(tool + "frames " + bundle + vesk_test::ShellQuote(atom) + " " +
                              vesk_test::ShellQuote(out + "/atom.bin") + " 0");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("veskhost: " + atom + ": no decoded pictures here: its container's sample mapping has no "
                              "sample provider, so the bundle delivers its stored essence only; veskhost samples copies "
                              "that\n"),
              std::string::npos)
        << run.output;
    run = vesk_test::Run(tool + "samples " + bundle + vesk_test::ShellQuote(atom) + " " + vesk_test::ShellQuote(out + "/atom"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Track 0: properties"), std::string::npos) << run.output;

    const std::string oneFile = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
    run = vesk_test::Run(tool + "samples " + bundle + vesk_test::ShellQuote(oneFile) + " " +
                         vesk_test::ShellQuote(out + "/one"));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Tracks 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("veskhost: " + oneFile + ": its container's sample mapping lists no tracks, so none of its "
                              "stored essence, sound included, is reachable here; its pictures come decoded from the "
                              "container's sample provider (veskhost frames)\n"),
              std::string::npos)
        << run.output;
}

// Frames of a "HH:MM:SS:FF" or "HH:MM:SS;FF" timecode counting `fps` frames a second.
long long TimecodeFrames(const std::string& tc, int fps, bool drop) {
    if (drop) return DropFrames(tc);
    return (3600LL * std::stoi(tc.substr(0, 2)) + 60 * std::stoi(tc.substr(3, 2)) + std::stoi(tc.substr(6, 2))) * fps +
           std::stoi(tc.substr(9, 2));
}

std::string XPathText(const std::string& file, const std::string& name) {
    std::string text = vesk_test::Run("xmllint --xpath \"string(//*[local-name()='" + name + "'])\" " +
                                      vesk_test::ShellQuote(file))
                           .output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Every place a card clip's start timecode and id are read gives the same ones: the stand-in host's
// listing (the clip's first frame's timecode, the master mob's id), the clip XML and ffprobe's
// reading of the clip's MXF file (its timecode, the material package's UMID), for the DV 100,
// AVC-Intra 100 and one-file clips of the sample card.
TEST_F(KivoCardClips, EveryPlaceReadsOneStartTimecodeAndOneIdOfAClip) {
    for (const char* tool : {"jq", "xmllint"}) VESK_REQUIRE_TOOL(tool);
    const std::string card = SampleCard();
    ASSERT_FALSE(card.empty());
    const std::string folder = vesk_test::ScratchDir(), json = folder + "/clips.json";
    auto run = vesk_test::Run("(" + std::string(VESK_VESKHOST) + " clips " + vesk_test::ShellQuote(VESK_BRANNIC) + " " +
                              vesk_test::ShellQuote(card) + " --json > " + vesk_test::ShellQuote(json) + " 2>/dev/null)");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = vesk_test::Run("jq -r '.clips[].clip | \"\\(.mobId) \\(.startTimecode.frame) \\(.startTimecode.fps) "
                         "\\(.startTimecode.drop)\"' " + vesk_test::ShellQuote(json));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    struct Listed {
        long long frame = -1;
        int fps = 0;
        std::string drop;
    };
    std::map<std::string, Listed> listed;
    std::istringstream lines(run.output);
    for (std::string id; lines >> id;) lines >> listed[id].frame >> listed[id].fps >> listed[id].drop;
    ASSERT_EQ(listed.size(), 3u) << run.output;

    // Each clip's MXF file and clip XML; the one-file clip carries its XML inside its file.
    std::vector<std::pair<std::string, std::string>> clips;
    for (const auto& entry : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO")) {
        clips.emplace_back(entry.path().string(), card + "/CONTENTS/CLIP/" + entry.path().stem().string() + ".XML");
    }
    const std::string oneFile = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
    const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(oneFile);
    const std::string content(bytes.begin(), bytes.end());
    const size_t from = content.find("<?xml"), to = content.find("</KivoMain>", from);
    ASSERT_NE(to, std::string::npos);
    const std::string inner = content.substr(from, to + std::strlen("</KivoMain>") - from);
    WriteText(folder + "/LONGGOP1.XML", inner);
    clips.emplace_back(oneFile, folder + "/LONGGOP1.XML");
    ASSERT_EQ(clips.size(), 3u);

    for (const auto& [mxf, xml] : clips) {
        SCOPED_TRACE(mxf);
        const auto probe = Probe(mxf);
        const std::string umid = probe.at("TAG:material_package_umid").substr(2), tc = probe.at("TAG:timecode");
        ASSERT_EQ(tc.size(), 11u) << tc;
        EXPECT_EQ(XPathText(xml, "GlobalClipID"), umid);
        const auto found = listed.find(umid);
        ASSERT_NE(found, listed.end()) << umid << " not listed:\n" << run.output;
        const bool drop = tc[8] == ';';
        EXPECT_EQ(found->second.drop, drop ? "true" : "false");
        EXPECT_EQ(found->second.frame, TimecodeFrames(tc, found->second.fps, drop)) << tc;
        std::string written = tc;
        written[8] = ':';
        EXPECT_EQ(XPathText(xml, "StartTimecode"), written);
    }
}

// A one-file clip placed in its shot (master clip led by fillers of its offset) is listed from the
// shot's start: its first picture's timecode, which ffprobe reads in its file and its clip XML
// gives, less the offset.
TEST_F(KivoCardClips, AOneFileClipInItsShotIsListedFromItsShotsStart) {
    VESK_REQUIRE_TOOL("jq");
    const struct {
        const char* offset;
        const char* shot;
    } cases[] = {{"", ""}, {"0", one_file_test::kShotId}, {"10", one_file_test::kShotId}};
    const std::string folder = vesk_test::ScratchDir();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("offset in shot \"") + c.offset + "\"");
        const std::string card = folder + "/card" + std::to_string(n++), mxf = card + "/CONTENTS/AVCLIP/LONGGOP1.MXF";
        // A card is known by these three folders.
        for (const char* sub : {"AVCLIP", "VIDEO", "AUDIO", "CLIP"}) std::filesystem::create_directories(card + "/CONTENTS/" + sub);
        one_file_test::ClipXmlSpec xml;
        xml.clipId = kivo_card::kOneFileClipId;
        xml.offset = c.offset;
        xml.shotId = c.shot;
        xml.duration = "4";
        xml.editUnit = "1001/30000";
        xml.startTimecode = "01:02:03:04";
        one_file_test::ClipSpec spec = one_file_test::Progressive420(4, 2, one_file_test::ClipXml(xml));
        spec.umid = kivo_card::kOneFileClipId;
        spec.startTimecode = (3600 + 2 * 60 + 3) * 30 + 4;
        ASSERT_EQ(one_file_test::WriteClip(mxf, spec, one_file_test::Encode(spec)), 0);
        const auto run = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + vesk_test::ShellQuote(VESK_BRANNIC) +
                                        " " + vesk_test::ShellQuote(card) + " --json 2>/dev/null | jq -r '.clips[0].clip "
                                        "| \"\\(.startTimecode.frame) \\(.tracks[0].length)\"'");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string tc = Probe(mxf).at("TAG:timecode");
        EXPECT_EQ(tc, "01:02:03:04");
        // The master clip's picture: the offset's fillers, then the clip's four frames.
        EXPECT_EQ(run.output, std::to_string(TimecodeFrames(tc, 30, false) - std::atoi(c.offset)) + " " +
                                  std::to_string(4 + std::atoi(c.offset)) + "\n");
    }
}

// A container whose view of its file holds two clips (two material packages).
class TwoClipContainer final : public Vesk::IMediaContainer {
public:
    explicit TwoClipContainer(KivoTestHost& host) : m_Host(host) {
        m_View = aaffix::NewFile();
        LornPtr<IAAFDictionary> dictionary = aaffix::DictionaryOf(m_View.get());
        LornPtr<IAAFHeader> header = aaffix::HeaderOf(m_View.get());
        for (uint8_t n : {1, 2}) {
            LornPtr<IAAFMob> mob = aaffix::NewMasterMob(dictionary.get(), aaffix::MobId(n), L"clip");
            EXPECT_EQ(header->AddMob(mob.get()), 0);
        }
    }
    ~TwoClipContainer() { m_View->Close(); }
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override {
        const uint32_t left = --m_Refs;
        if (left == 0) delete this;
        return left;
    }
    int32_t IsContainerSupported() override { return 1; }
    int32_t IsAAFSupported() override { return 1; }
    int32_t GetMasterClips(ILornString*, Vesk::IClips**) override { return LORN_E_NOTIMPL; }
    int32_t GetAAFMasterClips(Vesk::IAAFClips** out) override {
        LornPtr<Vesk::IAAFClips> clips = m_Host.Create<Vesk::IAAFClips>(CompID_KivoClips, IID_IAAFClips);
        static_cast<Vesk::Impl::KivoClips*>(clips.get())->SetAAFFile(m_View.get());
        *out = clips.detach();
        return 0;
    }
    int32_t SetFilePath(ILornString*) override { return 0; }
    int32_t GetSampleMapping(Vesk::ISampleMapping**) override { return LORN_E_NOTIMPL; }
    int32_t SetAttributeCallback(Vesk::IAttributeCallback*) override { return 0; }

private:
    KivoTestHost& m_Host;
    LornPtr<IAAFFile> m_View;
    uint32_t m_Refs = 1;
};

// Each of these fails the clip with 0x80000008 and hands nothing out.
TEST_F(KivoCardClips, AClipWithAMissingOrBrokenPartFails) {
    const std::string source = SampleCard();
    ASSERT_FALSE(source.empty());
    // `cause`: the file (in CONTENTS, @ standing for the clip's name) named with why it cannot be
    // read, after the "wasn't recognized" record; only where the file itself is the reason.
    const struct {
        const char* what;
        std::function<void(const std::string& card, const std::string& base)> damage;
        const char* logged;
        const char* cause;
    } cases[] = {
        {"no AUDIO folder", [](const std::string& card, const std::string&) {
             std::filesystem::remove_all(card + "/CONTENTS/AUDIO");
         }, "Kivo Plugin: cannot read the sound file", nullptr},
        {"no video file", [](const std::string& card, const std::string& base) {
             std::filesystem::remove(card + "/CONTENTS/VIDEO/" + base + ".MXF");
         }, "wasn't recognized as a supported Kivo MXF file", "VIDEO/@.MXF: No such file or directory."},
        {"empty video file", [](const std::string& card, const std::string& base) {
             std::filesystem::resize_file(card + "/CONTENTS/VIDEO/" + base + ".MXF", 0);
         }, "wasn't recognized as a supported Kivo MXF file", "VIDEO/@.MXF: an empty file (0 bytes)."},
        {"truncated video file", [](const std::string& card, const std::string& base) {
             std::filesystem::resize_file(card + "/CONTENTS/VIDEO/" + base + ".MXF", 2000);
         }, "wasn't recognized as a supported Kivo MXF file", "VIDEO/@.MXF: it ends at byte 2000, "},
        {"truncated sound file", [](const std::string& card, const std::string& base) {
             std::filesystem::resize_file(card + "/CONTENTS/AUDIO/" + base + "00.MXF", 3000);
         }, "wasn't recognized as a supported Kivo MXF file", "AUDIO/@00.MXF: it ends at byte 3000, "},
        {"malformed clip XML", [](const std::string& card, const std::string& base) {
             WriteText(card + "/CONTENTS/CLIP/" + base + ".XML", "<KivoMain><ClipContent><Duration>3</Dur");
         }, nullptr, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = vesk_test::ScratchDir() + "/card" + std::to_string(n++);
        std::filesystem::copy(source, card, std::filesystem::copy_options::recursive);
        std::string base;
        for (const auto& entry : std::filesystem::directory_iterator(card + "/CONTENTS/CLIP")) {
            const std::string name = entry.path().stem().string();
            base = base.empty() || name < base ? name : base;
        }
        ASSERT_FALSE(base.empty());
        c.damage(card, base);
        LornPtr<Vesk::IAAFClips2> clips = m_Host.Create<Vesk::IAAFClips2>(CompID_KivoMasterClips, IID_IAAFClips2);
        auto* list = static_cast<KivoMasterClips*>(clips.get());
        list->SetRootPath(VeskString(card.c_str()));
        list->QueryMCs();
        ASSERT_EQ(clips->Count(), 3u);
        drusk::LogCapture log;
        IAAFFile* file = reinterpret_cast<IAAFFile*>(0x40);
        // The entries after the one-file clip are the clip XMLs in name order.
        EXPECT_EQ(clips->GetMetadata(1u, &file), LORN_E_FAIL);
        EXPECT_EQ(file, nullptr);
        if (c.logged != nullptr) {
            bool found = false;
            for (const drusk::LogRecord& record : log.Records()) found = found || record.text.find(c.logged) != std::string::npos;
            EXPECT_TRUE(found) << c.logged;
        }
        std::string unread = "Kivo Plugin: cannot read the MXF file " + card + "/CONTENTS/" + (c.cause ? c.cause : "");
        if (const size_t at = unread.find('@'); at != std::string::npos) unread.replace(at, 1, base);
        size_t causes = 0;
        for (const drusk::LogRecord& record : log.Records()) {
            if (record.text.find("Kivo Plugin: cannot read the MXF file") == std::string::npos) continue;
            ++causes;
            EXPECT_EQ(record.level, kLornLogError);
            if (c.cause != nullptr) {
                EXPECT_EQ(record.text.rfind(unread, 0), 0u) << record.text;
            }
        }
        EXPECT_EQ(causes, c.cause != nullptr ? 1u : 0u);
    }

    drusk::LogCapture log;
    LornPtr<Vesk::IMediaContainer> two;
    two = new TwoClipContainer(m_Host);
    two->Release();
    IAAFFile* file = nullptr;
    EXPECT_EQ(Clips()->GetAAFFile(two, VeskString("/card/CONTENTS/VIDEO/X.MXF"), &file), LORN_E_FAIL);
    EXPECT_EQ(file, nullptr);
    bool found = false;
    for (const drusk::LogRecord& record : log.Records()) found = found || record.text.find("Expected 1 clip, got 2.") == 0;
    EXPECT_TRUE(found);
}

// The DV 100 clip of the sample card (1080i/59.94, three pictures, two sound files), whole and
// damaged, through veskhost. Whole: the listing's start timecode and length are ffprobe's reading
// of the video file, and `samples` delivers every picture and sound sample at the bytes ffprobe
// finds them. A video or sound file cut inside its essence or its footer, zero-filled from inside
// its essence (keeping its size), or whose durations announce more than its essence holds is read
// as a cut copy: the clip is refused in the listing and the file in `samples`, each with a record
// naming the file and why. So is damage inside a whole file, told as damage, not a cut: index
// edit units of half the pictures' size (3 of them would be served from the first half of the
// essence), the header partition pack pasted over the essence's key, the fill item's key over it
// (what stands there named), and a header partition pack whose kind or length is wrong; files cut
// inside their header partition pack are cut copies.
// A clip lacking its video file or one of its sound files is refused with a record naming the
// missing file.
TEST_F(KivoCardClips, ListingsOfWholeAndDamagedClipsAreDeliverable) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string source = SampleCard();
    ASSERT_FALSE(source.empty());
    const std::string scratch = vesk_test::ScratchDir();
    std::string video;  // the clip's DV video file, by its name in the card
    for (const auto& file : std::filesystem::directory_iterator(source + "/CONTENTS/VIDEO")) {
        const std::string codec = vesk_test::Run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                                                 vesk_test::ShellQuote(file.path().string()))
                                      .output;
        if (codec.rfind("dvvideo", 0) == 0) video = file.path().filename().string();
    }
    ASSERT_FALSE(video.empty());
    const std::string base = video.substr(0, video.size() - 4);
    const std::string sound = base + "00.MXF", secondSound = base + "01.MXF";  // its sound files
    ASSERT_TRUE(std::filesystem::exists(source + "/CONTENTS/AUDIO/" + sound));
    ASSERT_TRUE(std::filesystem::exists(source + "/CONTENTS/AUDIO/" + secondSound));

    // The files hold their pictures and sound as one clip-wrapped element each: ffprobe places each
    // packet at its bytes, and the footer partition follows the last.
    const auto packetsOf = [](const std::string& path) {
        std::vector<std::pair<uint64_t, uint64_t>> packets;  // position, size
        std::istringstream probe(vesk_test::Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries "
                                                "packet=pos,size " + vesk_test::ShellQuote(path))
                                     .output);
        for (std::string line; std::getline(probe, line);) {
            unsigned long long size = 0, pos = 0;
            if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2) packets.emplace_back(pos, size);
        }
        return packets;
    };
    const std::vector<std::pair<uint64_t, uint64_t>> pictures = packetsOf(source + "/CONTENTS/VIDEO/" + video);
    const std::vector<std::pair<uint64_t, uint64_t>> sounds = packetsOf(source + "/CONTENTS/AUDIO/" + sound);
    ASSERT_EQ(pictures.size(), 3u);
    ASSERT_FALSE(sounds.empty());
    const std::vector<uint8_t> videoBytes = vesk_test::ReadFileBytes(source + "/CONTENTS/VIDEO/" + video);
    const std::vector<uint8_t> soundBytes = vesk_test::ReadFileBytes(source + "/CONTENTS/AUDIO/" + sound);
    const uint64_t videoFooter = pictures.back().first + pictures.back().second;
    const uint64_t soundFooter = sounds.back().first + sounds.back().second;
    const auto footerAt = [](const std::vector<uint8_t>& bytes, uint64_t at) {
        static const uint8_t kFooterKey[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                               0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x04};
        return at + sizeof kFooterKey <= bytes.size() && std::equal(kFooterKey, std::end(kFooterKey), bytes.begin() + int64_t(at));
    };
    ASSERT_TRUE(footerAt(videoBytes, videoFooter));
    ASSERT_TRUE(footerAt(soundBytes, soundFooter));
    // Sound samples of 16 bits, one channel a file.
    uint64_t soundSamples = 0;
    for (const auto& packet : sounds) soundSamples += packet.second / 2;
    ASSERT_EQ(soundSamples, 4804u);  // three pictures' worth at 48 kHz: 8008 samples every five pictures

    const auto cut = [](uint64_t size) { return [size](const std::string& path) { std::filesystem::resize_file(path, size); }; };
    const auto zeroFrom = [](uint64_t from) { return [from](const std::string& path) { ZeroTail(path, from); }; };
    const auto remove = [](const std::string& path) { std::filesystem::remove(path); };
    const auto doubled = [](const std::string& path) { RaiseDurations(path, [](uint64_t d) { return 2 * d; }); };
    const auto huge = [](const std::string& path) { RaiseDurations(path, [](uint64_t) { return uint64_t{1} << 40; }); };
    const auto zeros = [](uint64_t footer) {
        return "it has no footer partition at byte " + std::to_string(footer) +
               ", where its header partition puts it (zeros there)";
    };
    // Every index segment's edit-unit size halved; the header partition pack over the essence's key.
    const auto halveEditUnits = [](const std::string& path) {
        std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
        ASSERT_GT(vesk_test::ChangeEditUnitByteCounts(bytes, [](int64_t count) { return count / 2; }), 0);
        vesk_test::WriteFileBytes(path, bytes);
    };
    const std::vector<uint64_t> videoKeys = vesk_test::EssenceElementKeys(videoBytes);
    ASSERT_EQ(videoKeys.size(), 1u);
    const uint64_t videoEssenceKey = videoKeys.front();
    const auto packOverEssence = [videoEssenceKey](const std::string& path) {
        std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
        ASSERT_GT(vesk_test::PasteHeaderPartitionPack(bytes, videoEssenceKey), 0u);
        vesk_test::WriteFileBytes(path, bytes);
    };
    const auto overwrite = [](uint64_t at, std::vector<uint8_t> patch) {
        return [at, patch](const std::string& path) {
            vesk_test::WriteFileBytes(path, vesk_test::Overwritten(vesk_test::ReadFileBytes(path), at, patch));
        };
    };
    const std::vector<uint8_t> fillKey(Vesk::kFillKey, Vesk::kFillKey + Vesk::kKeyLength);
    // The header partition pack's 4-byte BER length, 16 more than its 104 bytes.
    ASSERT_EQ(std::vector<uint8_t>(videoBytes.begin() + 16, videoBytes.begin() + 20),
              (std::vector<uint8_t>{0x83, 0x00, 0x00, 104}));
    struct Case {
        const char* name;
        std::string file;  // the damaged file, in CONTENTS; empty for the whole clip
        std::function<void(const std::string&)> damage;
        std::string cause;  // what the refusal says after the file's path; @CARD stands for the card
    };
    const std::string videoFile = "VIDEO/" + video, soundFile = "AUDIO/" + sound;
    const Case cases[] = {
        {"whole", "", nullptr, ""},
        {"video cut inside picture 3", videoFile, cut(pictures[2].first + pictures[2].second / 2),
         " cannot be listed: it ends at byte " + std::to_string(pictures[2].first + pictures[2].second / 2) + ", " +
             std::to_string(videoFooter - (pictures[2].first + pictures[2].second / 2)) +
             " bytes before its footer partition (a cut copy?)"},
        {"video cut inside its footer index", videoFile, cut(videoBytes.size() - 10),
         " cannot be listed: it ends at byte " + std::to_string(videoBytes.size() - 10) +
             ", 10 bytes before the end of its footer partition and index (a cut copy?)"},
        {"sound cut inside its sound", soundFile, cut(sounds.back().first + 1),
         " cannot be listed: it ends at byte " + std::to_string(sounds.back().first + 1) + ", " +
             std::to_string(soundFooter - (sounds.back().first + 1)) + " bytes before its footer partition (a cut copy?)"},
        {"video zero-filled from inside picture 2", videoFile,
         zeroFrom(pictures[1].first + pictures[1].second / 2),
         " cannot be listed: " + zeros(videoFooter) + "; picture 2 at byte " + std::to_string(pictures[2].first) +
             " does not begin as DV pictures begin (zeros) (a cut copy?)"},
        {"sound zero-filled from inside its sound", soundFile, zeroFrom(sounds.front().first + 100),
         " cannot be listed: " + zeros(soundFooter) + " (a cut copy?)"},
        {"video durations doubled", videoFile, doubled,
         " cannot be listed: its header announces 6 pictures, its essence holds 3 from byte " +
             std::to_string(pictures.front().first) + " (a cut copy?)"},
        {"video durations 2^40", videoFile, huge,
         " cannot be listed: its header announces 1099511627776 pictures, its essence holds 3 from byte " +
             std::to_string(pictures.front().first) + " (a cut copy?)"},
        {"sound durations doubled", soundFile, doubled,
         " cannot be listed: its header announces 9608 samples, its essence holds 4804 from byte " +
             std::to_string(sounds.front().first) + " (a cut copy?)"},
        {"video index edit units halved", videoFile, halveEditUnits,
         " cannot be listed: its index gives edit units of 240000 bytes: its 3 pictures fill 720000 bytes, its "
         "essence element at byte " + std::to_string(pictures.front().first) + " holds 1440000"},
        {"partition pack over the video's essence key", videoFile, packOverEssence,
         " cannot be listed: at byte " + std::to_string(videoEssenceKey) + ", where picture 0's essence element "
         "should begin (before its footer partition at byte " + std::to_string(videoFooter) + "), stands a partition "
         "pack that names byte 0 as its place"},
        {"fill key over the video's essence key", videoFile, overwrite(videoEssenceKey, fillKey),
         " cannot be listed: the file holds a KLV fill item where its picture 0 essence element key should be, at "
         "byte " + std::to_string(videoEssenceKey) + " (before its footer partition at byte " +
             std::to_string(videoFooter) + ")"},
        {"video header partition pack's kind changed", videoFile, overwrite(13, {0x05}),
         ": its header partition pack is damaged: the file holds another item's key where its header partition pack "
         "key should be, at byte 0"},
        {"video header partition pack's length 16 more", videoFile, overwrite(19, {104 + 16}),
         ": its header partition pack is damaged: its length at byte 16 gives 120 bytes, its items take 104"},
        {"video cut to 17 bytes", videoFile, cut(17), ": it ends at byte 17, inside its header partition pack (a cut copy?)"},
        {"video cut to 1 byte", videoFile, cut(1),
         ": it ends at byte 1, inside its header partition pack's key and length (a cut copy?)"},
        {"sound cut to 16 bytes", soundFile, cut(16),
         ": it ends at byte 16, inside its header partition pack's key and length (a cut copy?)"},
        {"video file missing", videoFile, remove, ": No such file or directory."},
        {"second sound file missing", "AUDIO/" + secondSound, remove,
         " of track A2 of the clip @CARD/CONTENTS/CLIP/" + base + ".XML: No such file or directory."},
    };
    int clipIndex = -1;  // the clip's entry in the listing of the whole card
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = scratch + "/" + std::to_string(&c - cases);
        std::filesystem::copy(source, card, std::filesystem::copy_options::recursive);
        const std::string path = card + "/CONTENTS/" + (c.file.empty() ? videoFile : c.file);
        if (c.damage) c.damage(path);
        std::string cause = c.cause;
        if (const size_t at = cause.find("@CARD"); at != std::string::npos) cause.replace(at, 5, card);

        // The output holds the listing and the bundle's records.
        const vesk_test::CommandResult listing = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + VESK_BRANNIC +
                                                                " " + vesk_test::ShellQuote(card) + " --json");
        const auto samplesOf = [&](const std::string& file, const std::string& out) {
            return vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + VESK_BRANNIC + " " +
                                  vesk_test::ShellQuote(file) + " " + vesk_test::ShellQuote(out));
        };
        const vesk_test::CommandResult samples = samplesOf(path, card + "-out");
        if (!c.file.empty()) {
            ASSERT_GE(clipIndex, 0);
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(vesk_test::ListedClipOf(listing.output, clipIndex).result, "0x80000008") << listing.output;
            // The other clips of the card are listed as they were.
            for (int other = 0; other < 3; ++other) {
                if (other != clipIndex) {
                    EXPECT_EQ(vesk_test::ListedClipOf(listing.output, other).result, "0x00000000");
                }
            }
            EXPECT_NE(listing.output.find(path + cause), std::string::npos) << listing.output;
            EXPECT_NE(listing.output.find("veskhost: the bundle recorded"), std::string::npos) << listing.output;
            if (!std::filesystem::exists(path)) {
                // The missing file cannot be read; the clip's video, when there, still can.
                EXPECT_NE(samples.exitCode, 0) << samples.output;
                if (c.file != videoFile) {
                    const auto pictures = samplesOf(card + "/CONTENTS/" + videoFile, card + "-video");
                    EXPECT_EQ(pictures.exitCode, 0) << pictures.output;
                    EXPECT_NE(pictures.output.find("Track 0: properties 1025, 3 samples"), std::string::npos);
                }
                continue;
            }
            EXPECT_NE(samples.exitCode, 0) << samples.output;
            EXPECT_EQ(samples.output.find("Track 0: "), std::string::npos) << samples.output;
            const std::string read = " cannot be read" + cause.substr(cause.find(':'));
            EXPECT_NE(samples.output.find(path + read), std::string::npos) << samples.output;
            continue;
        }
        ASSERT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_EQ(listing.output.find("recorded"), std::string::npos) << listing.output;
        const size_t named = listing.output.find("\"name\": \"harbour dv\"");
        const size_t entry = listing.output.rfind("{\"index\": ", named);
        ASSERT_NE(entry, std::string::npos) << listing.output;
        clipIndex = std::stoi(listing.output.substr(entry + 10));
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output, clipIndex);
        EXPECT_EQ(clip.result, "0x00000000");
        EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), vesk_test::FfprobeTimecode(path))
            << listing.output;
        EXPECT_EQ(clip.pictureLength, int64_t(pictures.size())) << listing.output;
        EXPECT_EQ(clip.soundLength, int64_t(pictures.size())) << listing.output;

        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        EXPECT_NE(samples.output.find("Track 0: properties 1025, 3 samples"), std::string::npos) << samples.output;
        const std::vector<uint8_t> delivered = vesk_test::ReadFileBytes(card + "-out/track0.raw");
        const auto [position, size] = pictures.back();
        ASSERT_GE(delivered.size(), size);
        ASSERT_LE(position + size, videoBytes.size());
        EXPECT_TRUE(std::equal(delivered.end() - int64_t(size), delivered.end(), videoBytes.begin() + int64_t(position)));
        // Every sound sample, as the file holds them.
        const auto heard = samplesOf(card + "/CONTENTS/" + soundFile, card + "-sound");
        ASSERT_EQ(heard.exitCode, 0) << heard.output;
        EXPECT_NE(heard.output.find(" " + std::to_string(soundSamples) + " samples, "), std::string::npos) << heard.output;
        const std::vector<uint8_t> sample = vesk_test::ReadFileBytes(card + "-sound/track0.raw");
        ASSERT_EQ(sample.size(), 2 * soundSamples);
        EXPECT_TRUE(std::equal(sample.begin(), sample.end(), soundBytes.begin() + int64_t(sounds.front().first)));
    }
}

}  // namespace
