// Tolvane media through the stand-in host and veskhost: which folders the volume component takes,
// the volume's facts and media format, and the master clips with the XML's comments and the
// stereoscopic pairing; frames of a clip reached through its volume; listings of whole and cut
// clips that deliver every unit they list.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "clip_fixture.h"
#include "drusk/vesk_string.h"
#include "drusk/vesk_volume.h"
#include "frame/ids_tolvane.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"
#include "host/card.h"
#include "host/volume.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "tolvane_master_clips.h"
#include "tolvane_metadata_handler.h"
#include "tolvane_sample_provider.h"
#include "vesk_test/damage_sweep.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"
#include "reading_support.h"
#include "volume_support.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;

vesk_test::CommandResult RunVeskhost(const std::string& command, const std::string& rest) {
    return vesk_test::Run(Quote(VESK_VESKHOST) + " " + command + " " + Quote(VESK_MIRREL) + " " + rest);
}

// A component of the loaded bundle, made through the host's factory.
template <class Interface>
LornPtr<Interface> Make(Mirrel& loaded, const lornUID& component, const lornUID& iid) {
    LornPtr<Interface> made;
    EXPECT_EQ(loaded.host.Factory()->CreateInstance(component, nullptr, iid, made.OutArg()), 0);
    return made;
}

const std::vector<MediumClip> kTwoClips = {{"C0001.MXF", "U1", ""}, {"C0002.MXF", "U2", ""}};

TEST(TolvaneVolume, TakesTheFoldersOfTheMediaLayout) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string& mxf = SmallClip(scratch);
    const auto medium = [&](const std::string& folder, const std::string& index = "DORIDOZE.XML") {
        WriteMedium(folder, kTwoClips, mxf, index);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& root)> make;
        bool supported;
    };
    const Case cases[] = {
        {"ZUVIZADU", [&](const std::string& root) { medium(root + "/ZUVIZADU"); }, true},
        {"OstrelROOT", [&](const std::string& root) { medium(root + "/OstrelROOT", "DORIDOZE.xml"); }, true},
        {"direct", [&](const std::string& root) { medium(root); }, true},
        {"ZUVIZADU then OstrelROOT", [&](const std::string& root) { medium(root + "/ZUVIZADU/OstrelROOT"); }, true},
        // The host's volume helper folds the case of folder names, as the card file systems do.
        {"lower-case folders",
         [&](const std::string& root) {
             medium(root + "/zuvizadu");
             std::filesystem::rename(root + "/zuvizadu/Clip", root + "/zuvizadu/clip");
         },
         true},
        {"Doridoze.xml", [&](const std::string& root) { medium(root, "Doridoze.xml"); }, false},
        {"doridoze.xml", [&](const std::string& root) { medium(root, "doridoze.xml"); }, false},
        {"no Clip folder",
         [&](const std::string& root) {
             medium(root);
             std::filesystem::remove_all(root + "/Clip");
         },
         false},
        {"index beside ZUVIZADU, not in it",
         [&](const std::string& root) {
             medium(root);
             std::filesystem::create_directories(root + "/ZUVIZADU/Clip");
         },
         false},
        {"index of no handled picture format",
         [&](const std::string& root) {
             std::vector<MediumClip> clips = kTwoClips;
             for (MediumClip& clip : clips) clip.videoType = "MPEG2_HD422";
             WriteMedium(root, clips, mxf);
         },
         false},
        {"index not XML",
         [&](const std::string& root) {
             medium(root);
             WriteText(root + "/DORIDOZE.XML", "<MediaProfile><Material");
         },
         false},
    };
    Mirrel loaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = scratch + "/" + std::string(c.name);
        c.make(root);
        std::vector<vesk_host::VolumeAnswer> answers;
        ASSERT_EQ(vesk_host::AskVolumeComponents(*loaded.bundle, root, &answers), 0);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].component, "TolvaneMediaVolume");
        EXPECT_EQ(answers[0].supported, c.supported ? 1 : 0);
    }
    EXPECT_EQ(loaded.bundle->Entries().canUnloadNow(loaded.host.Unknown()), 0) << "live objects left";
    // The same answers from the command line.
    for (const Case& c : {cases[0], cases[5]}) {
        const vesk_test::CommandResult run = RunVeskhost("volume", Quote(scratch + "/" + c.name));
        EXPECT_EQ(run.exitCode, c.supported ? 0 : 3) << run.output;
        EXPECT_NE(run.output.find(std::string("TolvaneMediaVolume {4be63f82-149b-4c0b-bd35-1449a809f095}: ") +
                                  (c.supported ? "supported" : "not supported")),
                  std::string::npos)
            << run.output;
    }
}

TEST(TolvaneVolume, FactsMediaFormatAndSequences) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/DECK7";
    WriteMedium(root + "/ZUVIZADU", kTwoClips, SmallClip(scratch));
    Mirrel loaded;
    {
        vesk_host::CardFacts facts;
        ASSERT_EQ(vesk_host::DescribeCard(*loaded.bundle, root, &facts), 0);
        EXPECT_EQ(facts.component, "TolvaneMediaVolume");
        EXPECT_EQ(facts.infoResult, 0);
        // The facts are those of the folder the host named, not of the media folder inside it.
        EXPECT_EQ(facts.nameResult, 0);
        EXPECT_EQ(facts.name, "DECK7");
        EXPECT_EQ(facts.serialResult, 0);
        EXPECT_EQ(facts.serialNumber, VeskVolume(VeskString(root.c_str())).GetVolumeSerialNumber());
        EXPECT_EQ(facts.typeResult, 0);
        EXPECT_EQ(facts.assetTimeResult, 0);
        EXPECT_EQ(facts.assetTime, 0u);
        EXPECT_EQ(facts.deviceSerialResult, 0);
        EXPECT_EQ(facts.deviceSerial, "");
        ASSERT_TRUE(facts.hasInfo2);
        EXPECT_EQ(facts.spanning, 0);
        EXPECT_EQ(facts.unlimitedStreams, 0);
        EXPECT_EQ(facts.streamCount, 1u);
        EXPECT_EQ(facts.rootFolderResult, 0);
        EXPECT_EQ(facts.rootFolder, "Clip");
        EXPECT_FALSE(facts.hasInfo3);
        EXPECT_EQ(facts.formatResult, 0);
        EXPECT_EQ(facts.supportUMIDs, 1);
        EXPECT_EQ(facts.supportEDLs, 0);
        EXPECT_EQ(facts.hasEDLs, 0);
        EXPECT_EQ(facts.aafSupported, 1);
        ASSERT_FALSE(facts.clips.empty());
        // The clips of the index inside ZUVIZADU: the media format holds that folder.
        EXPECT_EQ(facts.clips[0].result, 0);
        EXPECT_EQ(facts.clips[0].count, 2u);
    }

    auto volume = Make<Vesk::IMediaVolume>(loaded, CompID_TolvaneMediaVolume, IID_IMediaVolume);
    lornUID partner{};
    EXPECT_EQ(volume->GetPartnerMSPGUID(&partner), 0);
    EXPECT_TRUE(IsEqualUID(partner, CompID_TolvaneContainer));
    EXPECT_EQ(volume->GetPartnerMSPGUID(nullptr), LORN_E_INVALIDARG);

    LornPtr<Vesk::IMediaFormat> format;
    const VeskString path(root.c_str());
    ASSERT_EQ(volume->GetMediaFormat(path.InArg(), &format), 0);
    auto* sentinel = reinterpret_cast<Vesk::ISequences*>(0x60);
    Vesk::ISequences* sequences = sentinel;
    EXPECT_EQ(format->GetSequences(&sequences), LORN_E_NOTIMPL);
    EXPECT_EQ(sequences, sentinel);

    auto made = Make<Vesk::ISequences>(loaded, CompID_TolvaneSequences, IID_ISequences);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Count(), 0u);
    UTIL::ILornXmlParser* parser = nullptr;
    EXPECT_EQ(made->GetMetadata(0, &parser), LORN_E_NOTIMPL);

    volume.Reset();
    format.Reset();
    made.Reset();
    EXPECT_EQ(loaded.bundle->Entries().canUnloadNow(loaded.host.Unknown()), 0) << "live objects left";
}

// The value of the first tagged value `name` in `text`, or "(none)".
std::string TaggedValue(const std::string& text, const std::string& name) {
    const size_t at = text.find("Name: \"" + name + "\"");
    if (at == std::string::npos) return "(none)";
    const size_t value = text.find("Value: String \"", at);
    if (value == std::string::npos) return "(none)";
    const size_t begin = value + 15;
    return text.substr(begin, text.find('"', begin) - begin);
}

// The dump of each clip `veskhost clips` printed, by index; the failing ones hold their line.
std::map<int, std::string> ClipDumps(const std::string& output) {
    std::map<int, std::string> dumps;
    size_t at = output.find("Clip 0: ");
    while (at != std::string::npos) {
        const int index = std::stoi(output.substr(at + 5));
        const size_t next = output.find("\nClip " + std::to_string(index + 1) + ": ", at);
        dumps[index] = output.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
        at = next == std::string::npos ? next : next + 1;
    }
    return dumps;
}

const char kCommentedClip[] = R"(  <Device manufacturer="" modelName="M1" serialNo="7"/>
  <UserDescriptiveMetadata>
    <Meta name="cameraprocessdiscriminationcode" content="A1"/>
    <Meta name="Unset" content=""/>
    <Meta name="Scene" content="12 &amp; 13"/>
  </UserDescriptiveMetadata>
  <AcquisitionRecord>
    <Group name="CameraUnitMetadataSet">
      <Item name="NeutralDensityFilterWheelSetting" value="2"/>
      <Item name="ISOSensitivity" value="800"/>
    </Group>
  </AcquisitionRecord>
  <cdl:ColorCorrection>
    <cdl:SOPNode>
      <cdl:Slope>1.1 1.0 0.9</cdl:Slope>
      <cdl:Offset>0.0 0.1 0.0</cdl:Offset>
      <cdl:Power>1.0 1.0 1.2</cdl:Power>
    </cdl:SOPNode>
    <cdl:SatNode><cdl:Saturation>0.8</cdl:Saturation></cdl:SatNode>
  </cdl:ColorCorrection>)";

// A medium of every kind of clip the master clips tell apart, in index order.
const std::vector<MediumClip> kMixedClips = {
    {"C0001_L.MXF", "UL1", ""},
    {"C0002.MXF", "U2", kCommentedClip},
    {"C0001_R.MXF", "UR1", ""},
    {"C0003_L.MXF", "UL3", ""},                                        // its partner is not in the index
    {"C0004.MXF", "U4", "", false},                                    // the file is missing
    {"C0005_R.MXF", "UR5", R"(<Stereoscopic3D pairWith="P5" eye="right"/>)"},  // paired, no component record
    {"L.MXF", "UL6", R"(<Stereoscopic3D eye="left"/>)"},             // too short a name for a partner
};

TEST(TolvaneMasterClips, CommentsAndStereoscopicPairsThroughVeskhost) {
    VESK_REQUIRE_TOOL("jq");
    VESK_REQUIRE_TOOL("xmllint");
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/medium";
    WriteMedium(root + "/OstrelROOT", kMixedClips, SmallClip(scratch));
    for (const std::string xml : {"/OstrelROOT/DORIDOZE.XML", "/OstrelROOT/Clip/C0002M01.XML"}) {
        EXPECT_EQ(vesk_test::Run("xmllint --noout " + Quote(root + xml)).exitCode, 0) << xml;
    }

    // The log records go to standard error: only the listing is kept.
    const vesk_test::CommandResult json = vesk_test::Run("(" + Quote(VESK_VESKHOST) + " clips " + Quote(VESK_MIRREL) +
                                                         " " + Quote(root) + " --json 2>/dev/null) > " +
                                                         Quote(scratch + "/clips.json"));
    EXPECT_EQ(json.exitCode, 4) << "one clip fails: " << json.output;
    const vesk_test::CommandResult listed = vesk_test::Run(
        "jq -e -r '.clips[] | \"\\(.index) \\(.result) \\(.clip.comments // [] | map(.name + \"=\" + .value) | "
        "join(\";\"))\"' " + Quote(scratch + "/clips.json"));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::map<int, std::string> lines;
    std::istringstream in(listed.output);
    for (std::string line; std::getline(in, line);) lines[std::stoi(line)] = line;
    ASSERT_EQ(lines.size(), kMixedClips.size()) << listed.output;
    EXPECT_EQ(lines[4], "4 0x80000008 ");
    for (int i : {0, 1, 2, 3, 5, 6}) EXPECT_NE(lines[i].find(" 0x00000000 "), std::string::npos) << lines[i];
    // After the container's own comments: user metadata in document order (empty values left out,
    // two names renamed), then the colour-decision values.
    const std::string expected =
        ";CameraProcessDiscrimination=A1;Scene=12 & 13;NeutralDensityFilterWheel=2;ISOSensitivity=800;"
        "cdl-Slope=1.1 1.0 0.9;cdl-Offset=0.0 0.1 0.0;cdl-Power=1.0 1.0 1.2;cdl-Saturation=0.8";
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), expected.size())), expected) << lines[1];
    EXPECT_EQ(lines[0].find("cdl-"), std::string::npos) << lines[0];

    const vesk_test::CommandResult dump = RunVeskhost("clips", Quote(root));
    EXPECT_EQ(dump.exitCode, 4) << dump.output;
    std::map<int, std::string> clips = ClipDumps(dump.output);
    ASSERT_EQ(clips.size(), kMixedClips.size()) << dump.output;
    // The transient file carries the plug-in's identification.
    for (const char* part : {"CompanyName: \"Orvane Corporation\"", "ProductName: \"MVP_MSP_OrvaneTolvane_64bit\"",
                             "Platform: \"MacOS X\""}) {
        EXPECT_NE(clips[1].find(part), std::string::npos) << part << "\n" << clips[1].substr(0, 2000);
    }
    struct Stereo {
        int index;
        const char* group;
        const char* channel;
        const char* name;
    };
    const Stereo paired[] = {
        {0, "UL1|UR1", "MONOCULAR_LEFT", "C0001"},
        {2, "UL1|UR1", "MONOCULAR_RIGHT", "C0001"},
        {5, "P5|UR5", "MONOCULAR_RIGHT", ""},
    };
    for (const Stereo& s : paired) {
        SCOPED_TRACE(s.index);
        EXPECT_NE(clips[s.index].find("MobAttributeList[3]:"), std::string::npos) << clips[s.index];
        EXPECT_EQ(TaggedValue(clips[s.index], "_S3D_GROUP_NAME"), s.group);
        EXPECT_EQ(TaggedValue(clips[s.index], "_S3D_CHANNEL"), s.channel);
        EXPECT_EQ(TaggedValue(clips[s.index], "_S3D_CLIP_NAME"), s.name);
    }
    for (int i : {1, 3, 6}) EXPECT_EQ(clips[i].find("MobAttributeList"), std::string::npos) << i;
}

// The component's own copy, to look at the clip list the pairing writes into.
TEST(TolvaneMasterClips, PairingIsMadeOnceAndRefusalsLeaveNothing) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/medium";
    WriteMedium(root, kMixedClips, SmallClip(scratch));
    const int32_t live = CLornUnknown::GetActiveObjectCount();
    {
        OwnComponents own;
        LornPtr<Vesk::IMediaVolume> volume;
        ASSERT_EQ(own.host.Factory()->CreateInstance(CompID_TolvaneMediaVolume, nullptr, IID_IMediaVolume,
                                                     volume.OutArg()), 0);
        const VeskString path(root.c_str());
        ASSERT_EQ(volume->IsVolumeSupported(path.InArg()), 1);
        LornPtr<Vesk::IMediaFormat> format;
        ASSERT_EQ(volume->GetMediaFormat(path.InArg(), &format), 0);
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(format->GetAAFMasterClips(&clips), 0);
        auto* object = dynamic_cast<Vesk::Impl::TolvaneMasterClips*>(clips.get());
        ASSERT_NE(object, nullptr);
        const auto& list = object->Handler()->GetClipList();
        ASSERT_EQ(clips->Count(), kMixedClips.size());

        const auto fetch = [&](uint32_t index) {
            IAAFFile* file = nullptr;
            const int32_t result = clips->GetMetadata(index, &file);
            if (file != nullptr) {
                file->Close();
                file->Release();
            }
            return result;
        };
        for (uint32_t index : {0u, 2u, 0u, 2u}) {
            ASSERT_EQ(fetch(index), 0) << index;
            for (uint32_t clip : {0u, 2u}) {
                EXPECT_EQ(list[clip].doridozeClip.components.elements.size(), 1u) << "after " << index;
            }
        }
        EXPECT_EQ(list[0].nonRealTimeMetadataXml.pairWith, L"UR1");
        EXPECT_EQ(list[2].nonRealTimeMetadataXml.pairWith, L"UL1");
        EXPECT_EQ(fetch(3), 0);
        EXPECT_TRUE(list[3].nonRealTimeMetadataXml.pairWith.empty());

        auto* sentinel = reinterpret_cast<IAAFFile*>(0x60);
        IAAFFile* file = sentinel;
        EXPECT_EQ(clips->GetMetadata(uint32_t(kMixedClips.size()), &file), LORN_E_BOUNDS);
        EXPECT_EQ(file, sentinel);
        EXPECT_EQ(clips->GetMetadata(0, static_cast<IAAFFile**>(nullptr)), LORN_E_INVALIDARG);
        file = sentinel;
        EXPECT_EQ(clips->GetMetadata(4, &file), LORN_E_FAIL) << "a missing file";
        EXPECT_EQ(file, nullptr);

        // The runtime failing to make this component's transient file, or to copy the clip into
        // it (the container's own come first): that failure, and no file.
        const struct {
            cravel::FailingCall call;
            HRESULT result;
        } injected[] = {{cravel::FailingCall::OpenTransient, AAFRESULT_NOMEMORY},
                        {cravel::FailingCall::SaveCopyAs, AAFRESULT_NOT_OPEN}};
        for (const auto& failing : injected) {
            cravel::FailNthCall(failing.call, 2, failing.result);
            file = sentinel;
            EXPECT_EQ(clips->GetMetadata(1, &file), failing.result);
            EXPECT_EQ(file, nullptr);
            cravel::FailNthCall(failing.call, 0, 0);
        }
        EXPECT_EQ(fetch(1), 0);
    }
    EXPECT_EQ(CLornUnknown::GetActiveObjectCount(), live) << "live objects left";
}

// A 1080-line clip of a medium, reached by veskhost through the volume that holds it, decodes to
// what the provider delivers in this process.
TEST(TolvaneVolume, FramesOfAClipReachedThroughItsVolume) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/medium";
    ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.channels = 2;
    spec.frames = 3;
    const std::string mxf = scratch + "/hd.mxf";
    WriteTolvaneClip(spec, mxf);
    WriteMedium(root + "/ZUVIZADU", {{"C0001.MXF", "U1", ""}}, mxf);
    const std::string clip = root + "/ZUVIZADU/Clip/C0001.MXF";
    const vesk_test::CommandResult run =
        RunVeskhost("frames", Quote(clip) + " " + Quote(scratch + "/frames.raw") + " 0 2");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Bytes delivered = vesk_test::ReadFileBytes(scratch + "/frames.raw");

    lorn::Host host;
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(Vesk::Impl::TolvaneSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleMapping,
                                                            mapping.OutArg()), 0);
    auto* provider = static_cast<Vesk::Impl::TolvaneSampleProvider*>(mapping.get());
    provider->SetFilePath(VeskString(clip.c_str()));
    ASSERT_EQ(provider->Setup(0), 0);
    Bytes expected;
    for (uint64_t frame : {uint64_t(0), uint64_t(2)}) {
        Bytes picture;
        ASSERT_EQ(provider->PrefetchSampleRange(0, frame, 1, 0), 0);
        ASSERT_EQ(DeliverSamples(host, provider, 0, frame, 1, &picture), 0);
        // The first Cb word of the stand-in picture holds the frame number.
        ASSERT_GE(picture.size(), 2u);
        EXPECT_EQ(picture[0] | picture[1] << 8, int(frame));
        expected.insert(expected.end(), picture.begin(), picture.end());
    }
    provider->Cleanup(0);
    EXPECT_EQ(delivered.size(), expected.size());
    EXPECT_TRUE(delivered == expected);
}

// A whole clip and damaged copies of it through veskhost: cut (inside a picture, inside the last
// sound element, right after it, inside the first picture), zero-filled from inside a picture or a
// sound element to the end (the size kept), its header's durations doubled or raised to 2^40, and
// the file missing. The listing's start timecode is ffprobe's, its length counts the edit units
// whose every packet (where ffprobe finds them in the whole file) lies before the damage, and a
// shortened listing exits 5 with a warning naming the file, the unit and the cause; `samples`
// delivers every listed unit (the last one's sound where ffprobe finds it), `frames` the last
// one, and the first unlisted picture is refused with a record of how many there are. A copy with
// no whole unit, or no file, is refused naming the file and the cause.
TEST(TolvaneMasterClips, ListingsOfWholeAndDamagedClipsAreDeliverable) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    ClipSpec spec;
    spec.editRate = {30000, 1001};  // five-unit sound cadence
    spec.width = 128;  // narrow pictures keep the units small
    spec.channels = 2;
    spec.frames = 7;
    spec.startTimecode = 108000 + 15;  // 01:00:00:15 counted at 30
    const std::string whole = scratch + "/whole.mxf";
    WriteTolvaneClip(spec, whole);
    const Bytes bytes = vesk_test::ReadFileBytes(whole);
    const std::vector<vesk_test::MxfPacket> packets = vesk_test::MxfPackets(whole);
    ASSERT_EQ(packets.size(), 21u);  // 7 units of a picture and two sound elements
    const vesk_test::MxfPacket& picture3 = packets[9];
    const vesk_test::MxfPacket& picture4 = packets[12];
    const vesk_test::MxfPacket& lastSound4 = packets[14];
    ASSERT_EQ(picture4.stream, 0);
    ASSERT_EQ(lastSound4.stream, 2);
    const auto cut = [&](uint64_t size) { return Bytes(bytes.begin(), bytes.begin() + int64_t(size)); };
    const auto durations = [&](int64_t value) {  // 0 doubles each duration
        Bytes raised = bytes;
        EXPECT_GT(vesk_test::RaiseDurations(raised, [&](int64_t old) { return value == 0 ? 2 * old : value; }), 0);
        return raised;
    };
    // A unit that does not begin where the index puts it is named with the byte where its key
    // should be and what the copy holds there.
    const std::string footer = ", where its element 0 of 4 should begin" + kFooterFound;
    const struct Case {
        const char* name;
        Bytes copy;  // none: the file is missing
        uint64_t intact;  // bytes before the damage
        Damage damage;  // what the record of a shortened or refused listing says
    } cases[] = {
        {"whole", bytes, bytes.size(), {}},
        {"cut inside a picture", cut(picture4.value + picture4.size / 2), picture4.value + picture4.size / 2,
         {"it ends at byte " + std::to_string(picture4.value + picture4.size / 2) +
          ", inside edit unit 4 of the 7 its header announces (a cut copy?)"}},
        {"cut inside the last sound element", cut(lastSound4.End() - 1), lastSound4.End() - 1,
         {"it ends at byte " + std::to_string(lastSound4.End() - 1) + ", inside edit unit 4 of the 7"}},
        {"cut after a whole unit", cut(lastSound4.End()), lastSound4.End(),
         {"it ends at byte " + std::to_string(lastSound4.End()) + ", inside edit unit 5 of the 7"}},
        {"cut inside the first picture", cut(packets[0].value + 10), packets[0].value + 10,
         {"it ends at byte " + std::to_string(packets[0].value + 10) + ", before its first edit unit is whole"}},
        {"zero-filled from inside a picture", vesk_test::ZeroFilledFrom(bytes, picture3.value + picture3.size / 2),
         picture3.value + picture3.size / 2,
         {"edit unit 3 of the 7 its header announces is not whole: at byte ",
          ", where its element 2 of 4 should begin" + kZerosFound, packets[10].key}},
        {"zero-filled from inside the last sound element", vesk_test::ZeroFilledFrom(bytes, lastSound4.value + 10),
         lastSound4.value + 10,
         {"edit unit 4 of the 7 its header announces is not whole: at byte ",
          ", where the KLV item after it should begin" + kZerosFound}},
        {"zero-filled from inside the first picture", vesk_test::ZeroFilledFrom(bytes, packets[0].value + 10),
         packets[0].value + 10,
         {"edit unit 0 of the 7 its header announces is not whole: at byte ",
          ", where its element 2 of 4 should begin" + kZerosFound, packets[1].key}},
        {"header durations doubled", durations(0), bytes.size(),
         {"edit unit 7 of the 14 its header announces is not whole: at byte ", footer}},
        {"header durations of 2^40", durations(int64_t(1) << 40), bytes.size(),
         {"edit unit 7 of the 1099511627776 its header announces is not whole: at byte ", footer}},
        {"clip file missing", {}, 0, {"No such file or directory"}},
    };
    const auto recorded = [&](const std::string& log, const std::string& lead, const Case& c) {
        return DamageRecorded(log, lead, c.damage, bytes, c.copy, c.intact);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch + "/" + std::to_string(&c - cases);
        const std::string copy = folder + ".mxf";
        vesk_test::WriteFileBytes(copy, c.copy);
        WriteMedium(folder + "/OstrelROOT", {{"C0001.MXF", "U1", "", !c.copy.empty()}}, copy);
        const std::string path = folder + "/OstrelROOT/Clip/C0001.MXF";
        const int64_t units = c.copy.empty() ? 0 : vesk_test::WholeUnits(packets, 3, c.intact);
        int64_t sound = 0;
        for (int64_t u = 0; u < units; ++u) sound += int64_t(packets[size_t(u) * 3 + 1].size / 3);

        // The output holds the listing and the bundle's records.
        const vesk_test::CommandResult listing = RunVeskhost("clips", Quote(folder) + " --json");
        const std::string& log = listing.output;
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        const vesk_test::CommandResult samples =
            RunVeskhost("samples", Quote(path) + " " + Quote(folder + "/out"));
        if (units == 0) {
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(clip.result, "0x80000008") << listing.output;
            EXPECT_TRUE(recorded(log, path + " cannot be listed: ", c)) << log;
            EXPECT_NE(samples.exitCode, 0) << samples.output;
            EXPECT_EQ(samples.output.find(" samples, "), std::string::npos) << samples.output;
            if (!c.copy.empty()) {
                EXPECT_TRUE(recorded(samples.output, path + " cannot be read: ", c)) << samples.output;
            }
            continue;
        }
        // A shortened listing says why, and its listing does not end as a clean one.
        EXPECT_EQ(listing.exitCode, c.damage.cause.empty() ? 0 : 5) << listing.output;
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        if (c.damage.cause.empty()) {
            EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), vesk_test::FfprobeTimecode(copy))
                << listing.output;
        }
        EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), "01:00:00:15");
        EXPECT_EQ(clip.pictureLength, units) << listing.output;
        EXPECT_EQ(clip.soundLength, sound) << listing.output;
        EXPECT_EQ(recorded(log, path + " is listed with its first " + std::to_string(units) + " edit units, the whole ones: ", c),
                  !c.damage.cause.empty())
            << log;
        EXPECT_EQ(log.find("recorded") != std::string::npos, !c.damage.cause.empty()) << log;

        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        const std::string n = std::to_string(units);
        EXPECT_NE(samples.output.find("Track 0: properties 1025, " + n + " samples, " + n + " runs"), std::string::npos)
            << samples.output;
        EXPECT_NE(samples.output.find("Track 2: properties 16386, " + std::to_string(sound) + " samples, " + n + " runs"),
                  std::string::npos)
            << samples.output;
        // The last listed unit's sound is where ffprobe finds it, and its bytes are the file's.
        std::ifstream runs(folder + "/out/track2.txt");
        unsigned long long first = 0, position = 0, size = 0, count = 0;
        while (runs >> first >> position >> size >> count) {
        }
        const vesk_test::MxfPacket& last = packets[size_t(units - 1) * 3 + 2];
        EXPECT_EQ(position, last.value);
        EXPECT_EQ(size, last.size);
        const Bytes delivered = vesk_test::ReadFileBytes(folder + "/out/track2.raw");
        ASSERT_GE(delivered.size(), size);
        EXPECT_TRUE(std::equal(delivered.end() - int64_t(size), delivered.end(), bytes.begin() + int64_t(position)));

        // The last listed picture decodes as itself: its first Cb word holds its number. The next
        // one is not there.
        const vesk_test::CommandResult frame = RunVeskhost(
            "frames", Quote(path) + " " + Quote(folder + "/last.raw") + " " + std::to_string(units - 1) + " " + n);
        EXPECT_NE(frame.exitCode, 0) << frame.output;
        EXPECT_NE(frame.output.find("frame " + std::to_string(units - 1) + ": "), std::string::npos) << frame.output;
        EXPECT_NE(frame.output.find(path + " has no picture " + n + ": it holds " + n + " (0 to " +
                                    std::to_string(units - 1) + ")"),
                  std::string::npos)
            << frame.output;
        EXPECT_EQ(frame.output.find("frame " + n + ": "), std::string::npos) << frame.output;
        const Bytes picture = vesk_test::ReadFileBytes(folder + "/last.raw");
        ASSERT_GE(picture.size(), 2u);
        EXPECT_EQ(picture[0] | picture[1] << 8, units - 1);
    }
}

// Damage inside a whole clip, its size kept, through veskhost: zeros over picture 5's stand-in
// header (its key whole), zeros or a partition pack over picture 5's key, over the first sound
// element of unit 5 (whose length the listing reads for the varying cadence) or over the second
// sound element of unit 1 (which it does not), and the index's edit unit byte count halved or
// doubled, the length of the first sound element of unit 0 or 1 (whose counts size every track's
// sound) 16 bytes short or long, and header durations one lower than the index's. No picture that
// cannot be read or decoded, and no element whose key is not its track's, is delivered, nor a
// stand-in for it: `samples` and `frames` fail at once (exit 1), naming the file, the unit and the
// byte, after delivering the units before it as the file holds them. A damaged key or length the
// listing reads, or an index whose unit size is not the essence's, lists the whole units before it
// with a warning naming the file, unit, byte and cause (exit 5), or, at unit 0, refuses the clip
// naming them (exit 4). A header shorter than the index is listed as the header says, with a
// warning saying so (exit 5).
TEST(TolvaneMasterClips, DamageInsideAClipIsNeverDelivered) {
    const std::string scratch = vesk_test::ScratchDir();
    ClipSpec spec;
    spec.editRate = {30000, 1001};  // five-unit sound cadence, lengths read at listing
    spec.width = 128;
    spec.channels = 2;
    spec.frames = 7;
    const std::string whole = scratch + "/whole.mxf";
    WriteTolvaneClip(spec, whole);
    const Bytes bytes = vesk_test::ReadFileBytes(whole);
    const std::vector<vesk_test::MxfPacket> packets = vesk_test::MxfPackets(whole);
    ASSERT_EQ(packets.size(), 21u);  // 7 units of a picture and two sound elements
    const vesk_test::MxfPacket& picture5 = packets[15];
    const vesk_test::MxfPacket& sound5 = packets[16];  // track 1's element of unit 5
    const vesk_test::MxfPacket& sound1 = packets[5];   // track 2's element of unit 1
    const vesk_test::MxfPacket& first0 = packets[1];   // track 1's element of unit 0
    const vesk_test::MxfPacket& first1 = packets[4];   // track 1's element of unit 1
    ASSERT_EQ(first0.stream, 1);
    ASSERT_EQ(first1.stream, 1);
    ASSERT_EQ(picture5.stream, 0);
    ASSERT_EQ(sound5.stream, 1);
    ASSERT_EQ(sound1.stream, 2);
    const uint64_t unit = packets[3].key - packets[0].key;
    const auto unitBytes = [&](double by) {
        Bytes copy = bytes;
        EXPECT_GT(vesk_test::ChangeEditUnitByteCounts(copy, [&](int64_t u) { return int64_t(double(u) * by); }), 0);
        return copy;
    };
    const auto keyWords = [](const char* found, const char* kind, uint64_t key) {
        return std::string("the file holds ") + found + " where its " + kind + " element key should be, at byte " +
               std::to_string(key);
    };
    const auto sizeWords = [&](double by) {
        return "edit unit 1 of the 7 its header announces is not where its index puts it: the index gives edit "
               "units of " +
               std::to_string(uint64_t(double(unit) * by)) + " bytes, but edit unit 0 takes " + std::to_string(unit);
    };
    // The record of a listing shortened to `units`, after the file's name.
    const auto shortened = [](int64_t units, const std::string& cause) {
        return " is listed with its first " + std::to_string(units) + " edit units, the whole ones: " + cause;
    };
    const auto lengthWords = [](uint64_t u, const vesk_test::MxfPacket& sound, int64_t by) {
        return "edit unit " + std::to_string(u) + " of the 7 its header announces is not whole: its sound element at byte " +
               std::to_string(sound.key) + " gives a length of " + std::to_string(int64_t(sound.size) + by) +
               " bytes, but the file holds bytes that begin no key where the next item's key should be, at byte " +
               std::to_string(int64_t(sound.End()) + by) + ": its length is damaged";
    };
    // The index's delta entry count raised or lowered by one: its entries no longer fill its item.
    const DeltaEntryPlace deltas = DeltaEntryArrayOf(bytes);
    ASSERT_NE(deltas.array, 0u);
    const uint64_t deltaCount = BigEndianAt(bytes, deltas.array, 4);
    const uint64_t deltaSize = BigEndianAt(bytes, deltas.array + 4, 4);
    ASSERT_EQ(deltaCount, 4u);  // system item, picture and two sound elements
    const auto countWords = [&](int64_t by) {
        return " cannot be listed: its index table segment at byte " + std::to_string(deltas.segment) +
               " is damaged: the DeltaEntryArray at byte " + std::to_string(deltas.array) + " counts " +
               std::to_string(int64_t(deltaCount) + by) + " entries of " + std::to_string(deltaSize) +
               " bytes, but holds " + std::to_string(deltaCount * deltaSize) + " bytes of entries";
    };
    // Delta entry k's element delta (after each entry's two index bytes), and a copy with it set.
    const auto deltaAt = [&](int k) { return deltas.array + 8 + uint64_t(k) * deltaSize + 2; };
    const auto deltaSet = [&](int k, uint64_t value) {
        return NumberRaised(bytes, deltaAt(k), int64_t(value) - int64_t(BigEndianAt(bytes, deltaAt(k), 4)));
    };
    const uint64_t bodyStart = packets[0].key - BigEndianAt(bytes, deltaAt(1), 4);
    const auto placedWords = [&](const std::string& element, uint64_t at, const std::string& found) {
        return " cannot be listed: its index table segment at byte " + std::to_string(deltas.segment) + " places " +
               element + " at byte " + std::to_string(at) + ", where the file holds " + found;
    };
    // The first AES3 sound descriptor given `channels` channels, found by walking the file's items
    // and the set's local items.
    const auto soundChannels = [&](uint32_t channels) {
        Bytes copy = bytes;
        for (const vesk_test::sweep::Item& item : vesk_test::sweep::ItemsOf(bytes)) {
            if (item.length < 4 || bytes[item.key + 4] != 0x02 || bytes[item.key + 5] != 0x53 || bytes[item.key + 14] != 0x47) {
                continue;
            }
            for (uint64_t at = item.value; at + 4 <= item.value + item.length;) {
                const uint64_t size = BigEndianAt(bytes, at + 2, 2);
                if (BigEndianAt(bytes, at, 2) == 0x3D07 && size == 4) {
                    return NumberRaised(copy, at + 4, int64_t(channels) - int64_t(BigEndianAt(bytes, at + 4, 4)));
                }
                at += 4 + size;
            }
        }
        ADD_FAILURE() << "no AES3 descriptor's ChannelCount";
        return copy;
    };
    const struct Case {
        const char* name;
        Bytes copy;
        int64_t listed;       // units listed; none: the clip is refused
        std::string warning;  // the listing's record after the file's name, or none
        int failedTrack;      // the track `samples` fails on, or -1
        uint64_t failedUnit;
        std::string refusal;  // what the delivery's record says
    } cases[] = {
        {"whole", bytes, 7, "", -1, 0, ""},
        {"zeros over picture 5's header", vesk_test::ZerosOver(bytes, picture5.value, 64), 7, "", 0, 5,
         "it does not decode"},
        {"zeros over picture 5's key", vesk_test::ZerosOver(bytes, picture5.key, 16), 7, "", 0, 5,
         keyWords("zeros", "picture", picture5.key)},
        {"a partition pack over picture 5", vesk_test::PartitionPackOver(bytes, picture5.key), 7, "", 0, 5,
         keyWords("a partition pack", "picture", picture5.key)},
        {"zeros over unit 5's first sound key", vesk_test::ZerosOver(bytes, sound5.key, 16), 5,
         shortened(5, "edit unit 5 of the 7 its header announces is not whole: " + keyWords("zeros", "sound", sound5.key)),
         -1, 0, ""},
        {"a partition pack over unit 5's first sound element", vesk_test::PartitionPackOver(bytes, sound5.key), 5,
         shortened(5, "edit unit 5 of the 7 its header announces is not whole: " +
                          keyWords("a partition pack", "sound", sound5.key)),
         -1, 0, ""},
        {"zeros over unit 1's second sound key", vesk_test::ZerosOver(bytes, sound1.key, 16), 7, "", 2, 1,
         keyWords("zeros", "sound", sound1.key)},
        {"edit unit byte count halved", unitBytes(0.5), 1, shortened(1, sizeWords(0.5)), -1, 0, ""},
        {"edit unit byte count doubled", unitBytes(2), 1, shortened(1, sizeWords(2)), -1, 0, ""},
        {"unit 0's first sound length 16 bytes short", vesk_test::LengthChanged(bytes, first0.key, -16), 0,
         " cannot be listed: " + lengthWords(0, first0, -16), -1, 0, ""},
        {"unit 0's first sound length 16 bytes long", vesk_test::LengthChanged(bytes, first0.key, 16), 0,
         " cannot be listed: " + lengthWords(0, first0, 16), -1, 0, ""},
        {"unit 1's first sound length 16 bytes short", vesk_test::LengthChanged(bytes, first1.key, -16), 1,
         shortened(1, lengthWords(1, first1, -16)), -1, 0, ""},
        {"header durations one lower than the index's", vesk_test::HeaderDurationsLowered(bytes), 6,
         ": its header announces 6 edit units where its index table segment at byte " + std::to_string(deltas.segment) +
             " places 7: the header's 6 are listed", -1, 0, ""},
        {"header durations of 0", vesk_test::HeaderDurationsLowered(bytes, 7), 7,
         ": its header announces 0 edit units where its index table segment at byte " + std::to_string(deltas.segment) +
             " places 7: the index's 7 are listed", -1, 0, ""},
        {"the index's delta entry count one more than its item holds", NumberRaised(bytes, deltas.array, 1), 0,
         countWords(1), -1, 0, ""},
        {"the index's delta entry count one less than its item holds", NumberRaised(bytes, deltas.array, -1), 0,
         countWords(-1), -1, 0, ""},
        // A delta entry moved onto another element: every unit's key there reads as unit 0's, so
        // only the element's kind tells it.
        {"the second sound track's delta entry 0 (the system item)", deltaSet(3, 0), 0,
         placedWords("sound track 2's element", bodyStart, "a system item's key"), -1, 0, ""},
        {"the second sound track's delta entry the picture's", deltaSet(3, packets[0].key - bodyStart), 0,
         placedWords("sound track 2's element", packets[0].key, "a picture element's key"), -1, 0, ""},
        {"the picture's delta entry the first sound track's", deltaSet(1, packets[1].key - bodyStart), 0,
         placedWords("its picture element", packets[1].key, "a sound element's key"), -1, 0, ""},
        {"the second sound track's delta entry the first's", deltaSet(3, packets[1].key - bodyStart), 0,
         " cannot be listed: its index table segment at byte " + std::to_string(deltas.segment) +
             " places sound tracks 1 and 2 at one element, at byte " + std::to_string(packets[1].key),
         -1, 0, ""},
        // AES3 sound of two channels in one track is a kind this reader does not read: named so.
        {"the first sound descriptor of 2 channels", soundChannels(2), 0,
         " cannot be listed: its sound descriptor (sub-descriptor 1 of its file package) is AES3 sound of 2 channels "
         "in one track: sound tracks of one channel each are read (and D-10's)",
         -1, 0, ""},
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch + "/" + std::to_string(&c - cases);
        const std::string copy = folder + ".mxf";
        vesk_test::WriteFileBytes(copy, c.copy);
        WriteMedium(folder + "/OstrelROOT", {{"C0001.MXF", "U1", ""}}, copy);
        const std::string path = folder + "/OstrelROOT/Clip/C0001.MXF";
        int64_t sound = 0;
        for (int64_t u = 0; u < c.listed; ++u) sound += int64_t(packets[size_t(u) * 3 + 1].size / 3);

        const vesk_test::CommandResult listing = RunVeskhost("clips", Quote(folder) + " --json");
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        const vesk_test::CommandResult samples = RunVeskhost("samples", Quote(path) + " " + Quote(folder + "/out"));
        if (c.listed == 0) {
            // Nothing is listed or delivered; both name the file and the cause.
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(clip.result, "0x80000008") << listing.output;
            EXPECT_NE(listing.output.find(path + c.warning), std::string::npos) << listing.output;
            EXPECT_EQ(samples.exitCode, 1) << samples.output;
            EXPECT_EQ(samples.output.find(" samples, "), std::string::npos) << samples.output;
            const std::string cause = c.warning.substr(c.warning.find(": ") + 2);
            EXPECT_NE(samples.output.find(path + " cannot be read: " + cause), std::string::npos) << samples.output;
            return;
        }
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(clip.pictureLength, c.listed) << listing.output;
        EXPECT_EQ(clip.soundLength, sound) << listing.output;
        EXPECT_EQ(listing.exitCode, c.warning.empty() ? 0 : 5) << listing.output;
        if (!c.warning.empty()) {
            EXPECT_NE(listing.output.find(path + c.warning), std::string::npos) << listing.output;
        }

        EXPECT_EQ(samples.exitCode, c.failedTrack < 0 ? 0 : 1) << samples.output;
        if (c.failedTrack == 0) {
            EXPECT_NE(samples.output.find("OstrelSampleMapping: " + path + ": picture 5 (its element at byte " +
                                          std::to_string(picture5.key) + ") is not delivered: " + c.refusal),
                      std::string::npos)
                << samples.output;
        } else if (c.failedTrack > 0) {
            EXPECT_NE(samples.output.find("OstrelSampleMapping: " + path + ": edit unit " +
                                          std::to_string(c.failedUnit) +
                                          " of sound track " + std::to_string(c.failedTrack) + " is not delivered: " +
                                          c.refusal),
                      std::string::npos)
                << samples.output;
        }
        // What is delivered before a failure: each picture decoded as itself (its first Cb word
        // holds its number), each sound element where the file holds it, with its bytes.
        const int64_t pictures = c.failedTrack == 0 ? int64_t(c.failedUnit) : c.listed;
        ASSERT_TRUE(std::filesystem::exists(folder + "/out/track0.raw")) << samples.output;
        const Bytes decoded = vesk_test::ReadFileBytes(folder + "/out/track0.raw");
        const size_t pictureSize = pictures > 0 ? decoded.size() / size_t(pictures) : 0;
        ASSERT_EQ(vesk_test::SampleRuns(folder + "/out/track0.txt").size(), size_t(pictures));
        for (int64_t p = 0; p < pictures; ++p) {
            const size_t at = size_t(p) * pictureSize;
            EXPECT_EQ(decoded[at] | decoded[at + 1] << 8, p) << p;
        }
        for (int track = 1; track <= 2 && c.failedTrack != 0; ++track) {
            const auto runs = vesk_test::SampleRuns(folder + "/out/track" + std::to_string(track) + ".txt");
            ASSERT_EQ(runs.size(), size_t(track == c.failedTrack ? int64_t(c.failedUnit) : c.listed)) << track;
            ASSERT_TRUE(std::filesystem::exists(folder + "/out/track" + std::to_string(track) + ".raw")) << track;
            const Bytes delivered = vesk_test::ReadFileBytes(folder + "/out/track" + std::to_string(track) + ".raw");
            size_t at = 0;
            for (size_t u = 0; u < runs.size(); ++u) {
                const vesk_test::MxfPacket& packet = packets[u * 3 + size_t(track)];
                EXPECT_EQ(runs[u].first, packet.value) << track << " " << u;
                EXPECT_EQ(runs[u].second, packet.size) << track << " " << u;
                ASSERT_LE(at + runs[u].second, delivered.size());
                const auto from = delivered.begin() + int64_t(at);
                EXPECT_TRUE(std::equal(from, from + int64_t(runs[u].second), c.copy.begin() + int64_t(runs[u].first)))
                    << track << " " << u;
                at += runs[u].second;
            }
        }

        // `frames` of the last listed picture and, where it fails, of picture 5: at once, not
        // after the host's minute of patience.
        const uint64_t asked = c.failedTrack == 0 ? 5 : uint64_t(c.listed - 1);
        const vesk_test::CommandResult frame =
            RunVeskhost("frames", Quote(path) + " " + Quote(folder + "/f.raw") + " " + std::to_string(asked));
        // The host gives up on a picture that never comes only after its wait, and says so.
        EXPECT_EQ(frame.output.find("still not decoded"), std::string::npos) << frame.output;
        if (c.failedTrack == 0) {
            EXPECT_EQ(frame.exitCode, 1) << frame.output;
            EXPECT_NE(frame.output.find(path + ": picture 5 (its element at byte " + std::to_string(picture5.key) +
                                        ") is not delivered: " + c.refusal),
                      std::string::npos)
                << frame.output;
            EXPECT_EQ(frame.output.find("frame 5: "), std::string::npos) << frame.output;
        } else {
            EXPECT_EQ(frame.exitCode, 0) << frame.output;
            ASSERT_TRUE(std::filesystem::exists(folder + "/f.raw")) << frame.output;
            const Bytes picture = vesk_test::ReadFileBytes(folder + "/f.raw");
            ASSERT_GE(picture.size(), 2u);
            EXPECT_EQ(picture[0] | picture[1] << 8, int(asked));
        }
    }();
}

// A clip the volume's index names twice is listed once, with a warning naming it (exit 5).
TEST(TolvaneMasterClips, AClipNamedTwiceIsListedOnce) {
    const std::string scratch = vesk_test::ScratchDir();
    WriteMedium(scratch + "/OstrelROOT", {{"C0001.MXF", "U1", ""}, {"C0002.MXF", "U2", ""}, {"C0001.MXF", "U1", ""}},
                SmallClip(scratch));
    const vesk_test::CommandResult listing = RunVeskhost("clips", Quote(scratch) + " --json");
    EXPECT_EQ(listing.exitCode, 5) << listing.output;
    const size_t first = listing.output.find("\"name\": \"C0001.MXF\"");
    EXPECT_NE(first, std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("\"name\": \"C0001.MXF\"", first + 1), std::string::npos) << listing.output;
    EXPECT_EQ(vesk_test::ListedClipOf(listing.output, 1).result, "0x00000000") << listing.output;
    EXPECT_EQ(vesk_test::ListedClipOf(listing.output, 2).result, "") << listing.output;
    EXPECT_NE(listing.output.find("TolvaneMetadataHandler: " + scratch +
                                  "/OstrelROOT/Clip/C0001.MXF is named more than once in the volume's clip index; "
                                  "it is listed once"),
              std::string::npos)
        << listing.output;
}

}  // namespace
