// The master clips of a two-bin pack through the host: the volume's media format hands out the
// list, and each clip's AAF file is built from its XML and its ffmpeg-written MXF file (product id
// patched in place to the accepted one).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/aaf_identification.h"
#include "frame/aaf_utils.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "pack_generator.h"
#include "pemmit_mxf_writer.h"
#include "selvik_host.h"
#include "vesk_test/support.h"

namespace {

using pemmit_test::HostString;
using pemmit_test::SelvikHost;

void Write(const std::string& path, const std::string& text) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// One bin with one clip whose video file is `video`, written from `essence`.
void MakeBin(const std::string& root, int number, const std::string& video, const std::vector<uint8_t>& essence,
             bool brokenClipList = false, const std::vector<std::string>& audio = {}) {
    char name[16];
    std::snprintf(name, sizeof name, "BIN%03d", number);
    const std::string bin = root + "/" + name;
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    for (const char* folder : {"AUDIO", "CLIPINF", "PIC", "VIDEO"}) {
        ASSERT_EQ(mkdir((bin + "/" + folder).c_str(), 0755), 0);
    }
    Write(bin + "/CLIPLIST.XML", brokenClipList ? "<ClipList><List><Clip>"
                                                : "<?xml version=\"1.0\"?>\n<ClipList><List><Clip><ClipInfFile>"
                                                  "./CLIPINF/C0001.XML</ClipInfFile></Clip></List></ClipList>\n");
    pemmit_test::ClipSpec clip;
    clip.title = "Take " + std::to_string(number);
    clip.videoFiles = {video};
    clip.audioFiles = audio;
    if (audio.empty()) {
        clip.audioCount.clear();
    }
    Write(bin + "/CLIPINF/C0001.XML", pemmit_test::ClipXml(clip));
    vesk_test::WriteFileBytes(bin + "/VIDEO/" + video, essence);
}

// A new pack root with its pack information and a bin list naming `bins` titled bins (at
// `binPath` when given, else at their usual "./BINnnn/").
void StartPack(const std::string& root, int bins, const std::string& binPath = std::string()) {
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    pemmit_test::PackSpec spec;
    for (int number = 1; number <= bins; ++number) {
        spec.bins.push_back(pemmit_test::CompleteBin(number));
        if (!binPath.empty()) {
            spec.bins.back().path = binPath;
        }
    }
    Write(root + "/BINLIST.XML", pemmit_test::TitledBinListXml(spec.bins));
    Write(root + "/LOMBERINF.XML", "<LomberInf/>");
}

// ffmpeg's OP-Atom picture file at scratch/source.mxf, its header as a card's: the accepted
// product id and the card's track ids, in place.
std::vector<uint8_t> AcceptedSource(const std::string& scratch) {
    const std::string path = scratch + "/source.mxf";
    EXPECT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 3 "
                             "-c:v mpeg2video -g 1 -f mxf_opatom " + vesk_test::ShellQuote(path))
                  .exitCode,
              0);
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    pemmit_test::SetAcceptedProductId(bytes);
    pemmit_test::LowerTrackIds(bytes);
    return bytes;
}

std::vector<pemmit_test::Packet> SourcePackets(const std::string& scratch) {
    const std::string path = vesk_test::ShellQuote(scratch + "/source.mxf");
    std::vector<pemmit_test::Packet> packets = pemmit_test::ParsePackets(
        vesk_test::Run("ffprobe -v error -show_packets -of compact -show_entries packet=pts,pos,size,flags " + path)
            .output);
    pemmit_test::AddPictureKinds(
        vesk_test::Run("ffprobe -v error -show_frames -of compact -show_entries frame=pkt_pos,pict_type " + path)
            .output,
        packets);
    return packets;
}

// That file laid out as a card's picture file, as the sample side reads it.
std::vector<uint8_t> AcceptedEssence(const std::string& scratch) {
    const std::vector<uint8_t> source = AcceptedSource(scratch);
    return pemmit_test::VideoLayout(source, SourcePackets(scratch), 1000);
}

LornPtr<Vesk::IAAFClips> ClipsOf(SelvikHost& loaded, const std::string& root) {
    LornPtr<Vesk::IMediaVolume> volume =
        loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    LornPtr<Vesk::IMediaFormat> format;
    EXPECT_EQ(volume->GetMediaFormat(HostString(root).get(), &format), LORN_OK);
    LornPtr<Vesk::IAAFClips> clips;
    if (format) {
        EXPECT_EQ(format->GetAAFMasterClips(&clips), LORN_OK);
    }
    return clips;
}

TEST(PemmitMasterClips, BuildsEachClipOfATwoBinPack) {
    VESK_REQUIRE_TOOL("ffmpeg");
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string scratch = vesk_test::ScratchDir();
    const int liveBefore = cravel::LiveObjectCount();
    const std::vector<uint8_t> essence = AcceptedEssence(scratch);
    const std::string root = scratch + "/pack";
    ASSERT_NO_FATAL_FAILURE(StartPack(root, 2));
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 1, "C0001V01.MXF", essence));
    // A name outside ASCII survives the locator's URL.
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 2, "C\xc3\x89" "0001V01.MXF", essence));

    LornPtr<Vesk::IAAFClips> clips = ClipsOf(loaded, root);
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        LornPtr<IAAFFile> file;
        ASSERT_EQ(clips->GetMetadata(i, &file), LORN_OK);
        ASSERT_TRUE(file);
        std::string dump;
        cravel::DumpOptions options;
        options.timestamps = false;
        ASSERT_EQ(cravel::DumpFile(file.get(), options, &dump), 0);
        // The clip's name and comments, its picture slot, and no master timecode slot.
        EXPECT_NE(dump.find("Name: \"Bin " + std::to_string(i + 1) + " Take " + std::to_string(i + 1) + "\""),
                  std::string::npos)
            << dump;
        EXPECT_NE(dump.find("\"Manufacturer\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("\"_videobasename\""), std::string::npos) << dump;
        const size_t master = dump.find("MasterMob");
        ASSERT_NE(master, std::string::npos);
        const size_t next = dump.find("\n    [", master);
        const std::string masterText = dump.substr(master, next == std::string::npos ? std::string::npos : next - master);
        EXPECT_EQ(masterText.find("Timecode"), std::string::npos) << masterText;
        EXPECT_NE(masterText.find("SlotName: \"V1\""), std::string::npos) << dump;
        file->Close();
    }
    IAAFFile* none = nullptr;
    EXPECT_EQ(clips->GetMetadata(2, &none), LORN_E_BOUNDS);
    EXPECT_EQ(clips->GetMetadata(0, nullptr), LORN_E_INVALIDARG);
    clips.Reset();
    EXPECT_EQ(cravel::LiveObjectCount(), liveBefore);
}

// ffmpeg draws the instance number of its package UMIDs at random: a video file whose material
// package id already holds 0xA1 in byte 13, the value the clip's source-file mob is derived with,
// still gives the clip, with that mob at 0xA2 beside the master.
TEST(PemmitMasterClips, VideoFileIdAlreadyHoldingTheDerivedByte) {
    VESK_REQUIRE_TOOL("ffmpeg");
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string scratch = vesk_test::ScratchDir();
    const std::string patched = scratch + "/patched.mxf";
    vesk_test::WriteFileBytes(patched, AcceptedEssence(scratch));
    const std::string umid = vesk_test::SetMaterialInstanceByte(patched, 0xA1);
    ASSERT_EQ(umid.size(), 64u);
    ASSERT_EQ(std::stoi(umid.substr(26, 2), nullptr, 16), 0xA1);
    const std::string root = scratch + "/pack";
    ASSERT_NO_FATAL_FAILURE(StartPack(root, 1));
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 1, "C0001V01.MXF", vesk_test::ReadFileBytes(patched)));

    LornPtr<Vesk::IAAFClips> clips = ClipsOf(loaded, root);
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->Count(), 1u);
    LornPtr<IAAFFile> file;
    ASSERT_EQ(clips->GetMetadata(0, &file), LORN_OK);
    ASSERT_TRUE(file);
    LornPtr<IAAFMob> master;
    ASSERT_EQ(Vesk::AAFUtils::GetMasterMob(file.get(), &master), 0);
    aafMobID_t id{};
    ASSERT_EQ(master->GetMobID(&id), 0);
    EXPECT_EQ(id.instanceHigh, 0xA1);
    id.instanceHigh = 0xA2;
    LornPtr<IAAFHeader> header;
    ASSERT_EQ(file->GetHeader(&header), 0);
    LornPtr<IAAFMob> derived;
    EXPECT_EQ(header->LookupMob(id, &derived), 0);
    file->Close();
}

TEST(PemmitMasterClips, ABrokenClipListHidesNoLaterBin) {
    VESK_REQUIRE_TOOL("ffmpeg");
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string scratch = vesk_test::ScratchDir();
    const std::vector<uint8_t> essence = AcceptedEssence(scratch);
    const std::string root = scratch + "/pack";
    ASSERT_NO_FATAL_FAILURE(StartPack(root, 2));
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 1, "C0001V01.MXF", essence, true));
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 2, "C0001V01.MXF", essence));
    drusk::LogCapture capture;
    LornPtr<Vesk::IAAFClips> clips = ClipsOf(loaded, root);
    ASSERT_TRUE(clips);
    EXPECT_EQ(clips->Count(), 1u);
    bool logged = false;
    for (const drusk::LogRecord& record : capture.Records()) {
        logged = logged || record.text.find("Pemmit MVP plug-in get error code") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    LornPtr<IAAFFile> file;
    ASSERT_EQ(clips->GetMetadata(0, &file), LORN_OK);
    file->Close();
}

// Whether a record of the capture holds every one of `parts`.
bool Recorded(const drusk::LogCapture& capture, const std::vector<std::string>& parts) {
    for (const drusk::LogRecord& record : capture.Records()) {
        bool all = true;
        for (const std::string& part : parts) {
            all = all && record.text.find(part) != std::string::npos;
        }
        if (all) {
            return true;
        }
    }
    return false;
}

// A clip whose sound file the container cannot take fails, and a record names that file and why.
TEST(PemmitMasterClips, ARefusedSoundFileIsNamedWithItsCause) {
    VESK_REQUIRE_TOOL("ffmpeg");
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string scratch = vesk_test::ScratchDir();
    const std::vector<uint8_t> essence = AcceptedEssence(scratch);
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* cause;
    } cases[] = {
        {"missing", [](const std::string&) {}, "No such file or directory"},
        {"empty", [](const std::string& path) { vesk_test::WriteFileBytes(path, {}); }, "an empty file (0 bytes)"},
        {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }, "a folder, not a file"},
        {"not MXF", [](const std::string& path) { vesk_test::WriteFileBytes(path, std::vector<uint8_t>(4096, 0x5a)); },
         "the file holds bytes that begin no key where its header partition pack key should be, at byte 0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string root = scratch + "/pack" + std::to_string(n++);
        ASSERT_NO_FATAL_FAILURE(StartPack(root, 1));
        ASSERT_NO_FATAL_FAILURE(MakeBin(root, 1, "C0001V01.MXF", essence, false, {"C0001A01.MXF"}));
        const std::string sound = root + "/BIN001/AUDIO/C0001A01.MXF";
        ASSERT_NO_FATAL_FAILURE(c.make(sound));
        LornPtr<Vesk::IAAFClips> clips = ClipsOf(loaded, root);
        ASSERT_TRUE(clips);
        ASSERT_EQ(clips->Count(), 1u);
        drusk::LogCapture capture;
        LornPtr<IAAFFile> file;
        EXPECT_EQ(clips->GetMetadata(0, &file), LORN_E_FAIL);
        EXPECT_FALSE(file);
        EXPECT_TRUE(Recorded(capture, {"The clip's MXF file " + sound + " was refused: " + c.cause, "0x80000008"}));
        // After the container's refusal record.
        EXPECT_TRUE(Recorded(capture, {"This MXF file is not supported."}));
    }
}

}  // namespace

namespace {

std::string Wide(IAAFIdentification* identification,
                 HRESULT (IAAFIdentification::*get)(aafCharacter*, aafUInt32)) {
    aafCharacter text[256] = {};
    EXPECT_EQ((identification->*get)(text, sizeof text), 0);
    std::string narrow;
    for (const aafCharacter* c = text; *c != 0; ++c) {
        narrow += static_cast<char>(*c);
    }
    return narrow;
}

// Caldus hands the host the clip XML's AAF file alone, under the host SDK's identification; the
// volume handed to the handler is everything before the entry's last "//".
TEST(CaldusMasterClips, HandOverTheClipXmlFileAlone) {
    VESK_REQUIRE_TOOL("ffmpeg");
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load(true, true, VESK_CALDUS));
    const std::string scratch = vesk_test::ScratchDir();
    const std::vector<uint8_t> essence = AcceptedEssence(scratch);
    // A root whose own path holds "//": the entry's last one, where the bin is joined on, counts.
    const std::string root = scratch + "/cards//pack";
    ASSERT_EQ(mkdir((scratch + "/cards").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(StartPack(root, 1));
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 1, "C0001V01.MXF", essence));
    // A clip entry that leads with "/", so the bin's "//" is the entry's last.
    Write(root + "/BIN001/CLIPLIST.XML", "<?xml version=\"1.0\"?>\n<ClipList><List><Clip><ClipInfFile>"
                                         "/CLIPINF/C0001.XML</ClipInfFile></Clip></List></ClipList>\n");
    // A second pack whose entries hold no "//" at all.
    const std::string plain = scratch + "/plain";
    ASSERT_NO_FATAL_FAILURE(StartPack(plain, 1, "BIN001/"));
    ASSERT_NO_FATAL_FAILURE(MakeBin(plain, 1, "C0001V01.MXF", essence));
    Write(plain + "/BIN001/CLIPLIST.XML", "<?xml version=\"1.0\"?>\n<ClipList><List><Clip><ClipInfFile>"
                                          "CLIPINF/C0001.XML</ClipInfFile></Clip></List></ClipList>\n");

    LornPtr<Vesk::IAAFClips> clips = ClipsOf(loaded, root);
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->Count(), 1u);
    LornPtr<IAAFFile> first, second;
    ASSERT_EQ(clips->GetMetadata(0, &first), LORN_OK);
    ASSERT_EQ(clips->GetMetadata(0, &second), LORN_OK);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    LornPtr<IAAFHeader> header;
    ASSERT_EQ(first->GetHeader(&header), 0);
    LornPtr<IAAFIdentification> identification;
    ASSERT_EQ(header->GetIdentificationAt(0, &identification), 0);
    EXPECT_EQ(Wide(identification.get(), &IAAFIdentification::GetCompanyName), "Quorrel");
    EXPECT_EQ(Wide(identification.get(), &IAAFIdentification::GetProductName), "Quorrel Media Access");
    EXPECT_EQ(Wide(identification.get(), &IAAFIdentification::GetProductVersionString), "1.0.0.1");
    EXPECT_EQ(Wide(identification.get(), &IAAFIdentification::GetPlatform), "MacOS");
    aafUID_t product{};
    ASSERT_EQ(identification->GetProductID(&product), 0);
    EXPECT_EQ(std::memcmp(&product, &Vesk::QUORREL_VESK_PRODUCT, sizeof product), 0);
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    ASSERT_EQ(cravel::DumpFile(first.get(), options, &dump), 0);
    // The handler's mobs, its timecode slot kept, and nothing read from the MXF file: no
    // picture descriptor, no imported source mob.
    // (The bin title is the handler's: the volume handed over ends without the list's "/".)
    EXPECT_NE(dump.find("Name: \" Take 1\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("EssenceDescription: ImportDescriptor"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Timecode"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("CDCIDescriptor"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("MPEGVideoDescriptor"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("StoredHeight"), std::string::npos) << dump;
    first->Close();
    second->Close();

    // An entry without "//".
    LornPtr<Vesk::IAAFClips> plainClips = ClipsOf(loaded, plain);
    ASSERT_TRUE(plainClips);
    ASSERT_EQ(plainClips->Count(), 1u);
    drusk::LogCapture capture;
    LornPtr<IAAFFile> none;
    EXPECT_EQ(plainClips->GetMetadata(0, &none), static_cast<int32_t>(0x8AEA0002u));
    EXPECT_FALSE(none);
    bool recorded = false;
    for (const drusk::LogRecord& record : capture.Records()) {
        recorded = recorded || record.text.rfind("Failed to get path separator,PemmitMasterClips(", 0) == 0;
    }
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(Recorded(capture, {"The clip entry " + plain + "/BIN001/CLIPINF/C0001.XML holds no \"//\""}));
    IAAFFile* untouched = reinterpret_cast<IAAFFile*>(0x40);
    EXPECT_EQ(clips->GetMetadata(1, &untouched), LORN_E_BOUNDS);
    EXPECT_EQ(untouched, reinterpret_cast<IAAFFile*>(0x40));
    EXPECT_EQ(clips->GetMetadata(0, nullptr), LORN_E_INVALIDARG);

    // A clip file broken after the listing: the parser's failure, with its text.
    Write(root + "/BIN001/CLIPINF/C0001.XML", "<Clip><Title>");
    capture.Clear();
    const int32_t broken = clips->GetMetadata(0, &none);
    EXPECT_LT(broken, 0);
    EXPECT_FALSE(none);
    bool parserText = false;
    for (const drusk::LogRecord& record : capture.Records()) {
        parserText = parserText || (record.text.find(", PemmitMasterClips(") != std::string::npos && record.level == 1);
    }
    EXPECT_TRUE(parserText);
}

// Clip entries without a leading "/" leave Caldus's volume (all before the entry's last "//") at
// the pack root, where no bin folder is named: every clip fails, and the records name the entry,
// the volume it gave and the bin list looked for.
TEST(CaldusMasterClips, AnEntryWithoutALeadingSlashNamesThePathsItTried) {
    VESK_REQUIRE_TOOL("ffmpeg");
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load(true, true, VESK_CALDUS));
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/pack";
    ASSERT_NO_FATAL_FAILURE(StartPack(root, 1));
    ASSERT_NO_FATAL_FAILURE(MakeBin(root, 1, "C0001V01.MXF", AcceptedEssence(scratch)));  // "./CLIPINF/C0001.XML"
    LornPtr<Vesk::IAAFClips> clips = ClipsOf(loaded, root);
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->Count(), 1u);
    drusk::LogCapture capture;
    LornPtr<IAAFFile> file;
    EXPECT_EQ(clips->GetMetadata(0, &file), static_cast<int32_t>(0x8AEA0005u));
    EXPECT_FALSE(file);
    EXPECT_TRUE(Recorded(capture, {"Unable to GetBinTitle, AAFResult = 0x80000008"}));
    EXPECT_TRUE(Recorded(capture, {"Unable to read the bin list BINLIST.XML for the volume " + root + ":",
                                   "names no bin folder"}));
    EXPECT_TRUE(Recorded(capture, {"The clip entry " + root + "//BIN001/./CLIPINF/C0001.XML gives the volume " + root +
                                   " (all before its last \"//\")"}));
}

}  // namespace

namespace {

// veskhost on a one-clip pack whose video file is whole, or a copy cut before its footer partition,
// inside its first index segment or inside its last: a file `samples` reads is listed with
// ffprobe's start timecode and frame count, and one it refuses is refused by `clips` too, each
// naming the file and the cause.
TEST(PemmitMasterClips, VeskhostListsWhatSamplesDelivers) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    const std::vector<uint8_t> source = AcceptedSource(scratch);
    const std::vector<pemmit_test::Packet> packets = SourcePackets(scratch);
    ASSERT_EQ(packets.size(), 3u);
    // The card's layout: the footer partition pack (124 bytes) at `footer`, then index segments of
    // two entries (97 + 2 x 11 bytes of value after a 20-byte key and length) and one of one.
    const std::vector<uint8_t> whole = pemmit_test::VideoLayout(source, packets, 2);
    const size_t footer = whole.size() - 124 - (20 + 97 + 22) - (20 + 97 + 11);
    ASSERT_EQ(whole[footer + 13], 0x04);  // a footer partition pack's key
    const std::string wholePath = scratch + "/whole.mxf";
    vesk_test::WriteFileBytes(wholePath, whole);
    const std::string timecode = vesk_test::FfprobeTimecode(wholePath);
    ASSERT_FALSE(timecode.empty());
    const struct Case {
        const char* name;
        size_t size;
        std::string cause;  // empty: listed
    } cases[] = {
        {"whole", whole.size(), ""},
        {"cut before the footer", footer - 10, "it ends at byte " + std::to_string(footer - 10)},
        {"cut inside the first index segment", footer + 124 + 40, "it ends at byte " + std::to_string(footer + 164)},
        {"cut inside the last index segment", whole.size() - 5, "it ends at byte " + std::to_string(whole.size() - 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = scratch + "/pack" + std::to_string(&c - cases);
        ASSERT_NO_FATAL_FAILURE(StartPack(root, 1));
        ASSERT_NO_FATAL_FAILURE(
            MakeBin(root, 1, "C0001V01.MXF", std::vector<uint8_t>(whole.begin(), whole.begin() + int64_t(c.size))));
        const std::string path = root + "/BIN001/VIDEO/C0001V01.MXF";
        const vesk_test::CommandResult listing = vesk_test::Run(std::string(VESK_VESKHOST) + " clips " + VESK_SELVIK +
                                                                " " + vesk_test::ShellQuote(root) + " --json");
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        const vesk_test::CommandResult samples =
            vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + VESK_SELVIK + " " + vesk_test::ShellQuote(path) +
                           " " + vesk_test::ShellQuote(root + "/out"));
        if (!c.cause.empty()) {
            EXPECT_NE(clip.result, "0x00000000") << listing.output;
            EXPECT_NE(listing.output.find(path + " cannot be listed: " + c.cause), std::string::npos) << listing.output;
            EXPECT_NE(samples.exitCode, 0) << samples.output;
            EXPECT_NE(samples.output.find(path + " cannot be read: " + c.cause), std::string::npos) << samples.output;
            continue;
        }
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), timecode) << listing.output;
        EXPECT_EQ(clip.pictureLength, 3) << listing.output;
        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        EXPECT_NE(samples.output.find("Track 0: properties 1025, 3 samples, 3 runs"), std::string::npos)
            << samples.output;
    }
}

}  // namespace
