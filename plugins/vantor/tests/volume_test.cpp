// A Vantor raw medium through the stand-in host and veskhost: the folders the raw volume takes
// (ZUVIZADU or the folder itself, never OstrelROOT), the raw picture formats its index keeps, the
// clip XML the raw handler reads (creation date, absent DOM values, a Meta's content before its
// name) beside what the Tolvane handler makes of the same XML, the raw master clips' comments and
// identification, hostile XML, foreign MXF files, and a frame of a clip reached through its volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "drusk/vesk_string.h"
#include "faulty_dom.h"
#include "frame/ids_vantor.h"
#include "frame/lorn_strings.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "host/bundle.h"
#include "host/card.h"
#include "host/volume.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "raw_clip_fixture.h"
#include "host_buffer_delivery.h"
#include "vantor_raw_sample_provider.h"
#include "vantor_raw_volume.h"
#include "vesk_test/peak_memory.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"
#include "volume_support.h"

namespace {

using namespace vantor_test;
using driver_test::Quote;
using tolvane_test::Damage;
using tolvane_test::DamageRecorded;
using tolvane_test::kFooterFound;
using tolvane_test::kZerosFound;
using tolvane_test::BigEndianAt;
using tolvane_test::DeltaEntryArrayOf;
using tolvane_test::DeltaEntryPlace;
using tolvane_test::NumberRaised;
using tolvane_test::MediumClip;
using tolvane_test::WriteMedium;
using tolvane_test::WriteText;
using Vesk::Impl::TolvaneMetadataHandler;
using Vesk::Impl::VantorRawMetadataHandler;

const char kRawSQ[] = "VANTORRAWSQ_4096_2160";

struct Pavlen {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;
    Pavlen() {
        std::string error;
        EXPECT_EQ(vesk_host::Bundle::Load(host, VESK_PAVLEN, &bundle, &error), LORN_OK) << error;
        EXPECT_EQ(bundle->Start(), LORN_OK);
        EXPECT_EQ(bundle->Register(), LORN_OK);
    }
};

vesk_test::CommandResult RunVeskhost(const std::string& command, const std::string& rest) {
    return vesk_test::Run(Quote(VESK_VESKHOST) + " " + command + " " + Quote(VESK_PAVLEN) + " " + rest);
}

// A small 2048x1080 raw clip, written once per program.
const std::string& SmallRawClip() {
    static const std::string path = [] {
        RawSpec spec;
        spec.frames = 2;
        return ClipPath("volume_small", spec);
    }();
    return path;
}

std::vector<MediumClip> RawClips(const std::vector<std::string>& files, const char* videoType = kRawSQ) {
    std::vector<MediumClip> clips;
    for (const std::string& file : files) {
        MediumClip clip{file, "U" + file, ""};
        clip.videoType = videoType;
        clips.push_back(clip);
    }
    return clips;
}

TEST(VantorRawVolume, TakesZuvizaduOrTheFolderItselfNeverOstrelRoot) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string& mxf = SmallRawClip();
    const std::vector<MediumClip> two = RawClips({"C0001.MXF", "C0002.MXF"});
    struct Case {
        const char* name;
        std::function<void(const std::string& root)> make;
        bool supported;
    };
    const Case cases[] = {
        {"ZUVIZADU", [&](const std::string& root) { WriteMedium(root + "/ZUVIZADU", two, mxf); }, true},
        {"direct", [&](const std::string& root) { WriteMedium(root, two, mxf, "DORIDOZE.xml"); }, true},
        {"OstrelROOT", [&](const std::string& root) { WriteMedium(root + "/OstrelROOT", two, mxf); }, false},
        {"ZUVIZADU then OstrelROOT",
         [&](const std::string& root) { WriteMedium(root + "/ZUVIZADU/OstrelROOT", two, mxf); }, false},
        {"MPEG-4 formats only",
         [&](const std::string& root) {
             WriteMedium(root, RawClips({"C0001.MXF", "C0002.MXF"}, "MPEG4SStP_SQ_1920_1080_422"), mxf);
         },
         false},
        {"no Clip folder",
         [&](const std::string& root) {
             WriteMedium(root, two, mxf);
             std::filesystem::remove_all(root + "/Clip");
         },
         false},
    };
    Pavlen loaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = scratch + "/" + c.name;
        c.make(root);
        std::vector<vesk_host::VolumeAnswer> answers;
        ASSERT_EQ(vesk_host::AskVolumeComponents(*loaded.bundle, root, &answers), 0);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].component, "VantorRawMediaVolume");
        EXPECT_EQ(answers[0].supported, c.supported ? 1 : 0);
    }
    {
        // The media format holds the ZUVIZADU folder: its master clips count that index's clips.
        vesk_host::CardFacts facts;
        ASSERT_EQ(vesk_host::DescribeCard(*loaded.bundle, scratch + "/ZUVIZADU", &facts), 0);
        EXPECT_EQ(facts.rootFolder, "Clip");
        ASSERT_FALSE(facts.clips.empty());
        EXPECT_EQ(facts.clips[0].result, 0);
        EXPECT_EQ(facts.clips[0].count, 2u);
        LornPtr<Vesk::IMediaVolume> volume;
        ASSERT_EQ(loaded.host.Factory()->CreateInstance(CompID_VantorRawMediaVolume, nullptr, IID_IMediaVolume,
                                                        volume.OutArg()), 0);
        lornUID partner{};
        EXPECT_EQ(volume->GetPartnerMSPGUID(&partner), 0);
        EXPECT_TRUE(IsEqualUID(partner, CompID_VantorRawContainer));
    }
    EXPECT_EQ(loaded.bundle->Entries().canUnloadNow(loaded.host.Unknown()), 0) << "live objects left";
    for (const Case& c : {cases[0], cases[2]}) {
        const vesk_test::CommandResult run = RunVeskhost("volume", Quote(scratch + "/" + c.name));
        EXPECT_EQ(run.exitCode, c.supported ? 0 : 3) << run.output;
        EXPECT_NE(run.output.find(std::string("VantorRawMediaVolume ") + lorn::FormatUID(CompID_VantorRawMediaVolume) +
                                  ": " + (c.supported ? "supported" : "not supported")),
                  std::string::npos)
            << run.output;
    }
}

// ---- The raw handler beside the Tolvane one ----

// A handler of class `Handler` made on `host` with one empty record, or over `folder`.
template <class Handler>
struct MadeHandler {
    LornPtr<Vesk::Impl::IMetadata> object;
    Handler* handler = nullptr;
    MadeHandler(ILornUnknown* host, const std::string& folder) {
        EXPECT_EQ(Handler::LornCreate(host, nullptr, Vesk::Impl::IID_IMetadata,
                                      reinterpret_cast<void**>(object.OutArg())), 0);
        handler = static_cast<Handler*>(object.get());
        EXPECT_EQ(handler->SetVolume(VeskString(folder.c_str()).InArg()), 0);
    }
    const std::vector<TOLVANE_XML>& Read(bool clipMetadata = true) {
        const std::wstring index = handler->GetDORIDOZEXMLPath();
        EXPECT_EQ(handler->DOMParseProc(Vesk::GetILornStringFromWString(index).get(), clipMetadata), 0);
        return handler->GetClipList();
    }
};

std::vector<std::wstring> VideoTypes(const std::vector<TOLVANE_XML>& clips) {
    std::vector<std::wstring> types;
    for (const TOLVANE_XML& clip : clips) types.push_back(clip.doridozeClip.videoType);
    return types;
}

TEST(VantorRawMetadataHandler, KeepsTheSixRawFormatsOnly) {
    const std::string volume = vesk_test::ScratchDir() + "/formats";
    const std::vector<std::wstring> raw = {L"SALTORRAWSQ_4096_2160",   L"SALTORRAWLite_4096_2160",
                                           L"VANTORRAWHFRSQ_4096_2160", L"VANTORRAWSQ_4096_2160",
                                           L"VANTORRAWLite_4096_2160",  L"SALTORRAWSQ_2048_1080"};
    const std::vector<std::wstring> mpeg4 = {
        L"MPEG4SStP_Lite_1920_1080_422",   L"MPEG4SStP_SQ_1920_1080_422",  L"MPEG4SStP_SQ_1280_720_422",
        L"MPEG4SStP_Lite_1280_720_422",    L"MPEG4SStP_SQ_1920_1080_444RGB", L"MPEG4SStP_HQ_1920_1080_444RGB12",
        L"MPEG4SStP_HQ_1920_1080_444RGB"};
    std::vector<MediumClip> clips;
    // Interleaved, with near misses the exact comparison refuses.
    const auto add = [&](const std::wstring& type) {
        MediumClip clip{"C" + std::to_string(clips.size()) + ".MXF", "U", ""};
        clip.videoType = std::string(type.begin(), type.end());
        clips.push_back(clip);
    };
    for (size_t i = 0; i < mpeg4.size(); ++i) {
        if (i < raw.size()) add(raw[i]);
        add(mpeg4[i]);
    }
    for (const char* miss : {"vantorrawsq_4096_2160", "VANTORRAWSQ_4096_2160 ", "VANTORRAW"}) {
        clips.push_back({"X.MXF", "U", "", true, miss});
    }
    std::filesystem::create_directories(volume + "/Clip");
    WriteText(volume + "/DORIDOZE.XML", tolvane_test::IndexXml(clips));

    lorn::Host host;
    MadeHandler<VantorRawMetadataHandler> rawHandler(host.Unknown(), volume);
    EXPECT_EQ(VideoTypes(rawHandler.Read(false)), raw);
    MadeHandler<TolvaneMetadataHandler> tolvaneHandler(host.Unknown(), volume);
    EXPECT_EQ(VideoTypes(tolvaneHandler.Read(false)), mpeg4);
}

using Record = TOLVANE_XML::NONREALTIMEMETADATAXML;
using Metas = std::vector<std::pair<std::wstring, std::wstring>>;

Metas MetasOf(const Record& record) {
    Metas out;
    for (const auto& meta : record.userDescriptiveMetadata.metas) out.emplace_back(meta.name, meta.value);
    return out;
}

// The clip XML `body` read by a handler of class `Handler` into a fresh record, as the clip walk
// of DOMParseProc does, on the stand-in host's DOM.
template <class Handler>
Record ReadClipXml(const std::string& body) {
    static int serial = 0;
    const std::string path = Scratch() + "/clip" + std::to_string(++serial) + ".xml";
    WriteText(path, tolvane_test::ClipXml(body));
    lorn::Host host;
    MadeHandler<Handler> made(host.Unknown(), Scratch());
    made.handler->GetClipList().emplace_back();
    LornPtr<UTIL::ILornXmlParser> parser;
    EXPECT_EQ(host.Factory()->CreateInstance(CompID_LornXmlReader, nullptr, IID_ILornXmlParser, parser.OutArg()), 0);
    EXPECT_EQ(parser->OpenFile(VeskString(path.c_str()).InArg()), 0);
    LornPtr<UTIL::ILornXmlDomElement> root;
    EXPECT_EQ(parser->GetDocumentElement(&root), 0);
    EXPECT_EQ(made.handler->GetNext(root.get(), 0), 0);
    parser->Close();
    return made.handler->GetClipList()[0].nonRealTimeMetadataXml;
}

// Attribute values written as this are answered by the DOM as absent.
const char kAbsent[] = "#absent";

TEST(VantorRawMetadataHandler, ClipXmlBesideTheTolvaneReading) {
    lorn::AnswerAttributeValuesAsAbsent(kAbsent);
    struct Case {
        const char* name;
        std::string body;
        std::function<void(const Record& raw, const Record& tolvane)> check;
    };
    const Case cases[] = {
        {"creation date kept as written",
         R"(<CreationDate value="2026-12-15T10:11:12+09:00"/><Duration value="2"/>)",
         [](const Record& raw, const Record& tolvane) {
             EXPECT_EQ(raw.creationDate, L"2026-12-15T10:11:12+09:00");
             EXPECT_EQ(tolvane.creationDate, L"");
         }},
        {"creation date without attributes, then a later one",
         R"(<CreationDate/><Inner><CreationDate other="x"/></Inner>)",
         [](const Record& raw, const Record&) { EXPECT_EQ(raw.creationDate, L""); }},
        {"the later creation date wins",
         R"(<CreationDate value="A"/><Inner><CreationDate value="B"/></Inner>)",
         [](const Record& raw, const Record&) { EXPECT_EQ(raw.creationDate, L"B"); }},
        {"content before name",
         R"(<UserDescriptiveMetadata><Meta content="12" name="Scene"/><Meta name="Take" content="3"/>
            <Meta content="orphan"/><Meta content="#absent" name="NoValue"/></UserDescriptiveMetadata>)",
         [](const Record& raw, const Record& tolvane) {
             EXPECT_EQ(MetasOf(raw), (Metas{{L"Scene", L"12"}, {L"Take", L"3"}, {L"NoValue", L""}}));
             EXPECT_EQ(MetasOf(tolvane), (Metas{{L"Scene", L""}, {L"Take", L"3"}, {L"NoValue", L""}}));
         }},
        {"absent manufacturer",
         R"(<Device manufacturer="#absent" modelName="M1" serialNo="7"/>)",
         [](const Record& raw, const Record& tolvane) {
             EXPECT_EQ(raw.device.manufacturer, L"Orvane");
             EXPECT_EQ(tolvane.device.manufacturer, L"Orvane");
             EXPECT_EQ(raw.device.modelName, L"M1");
         }},
        {"absent model, serial and software leave the fields",
         R"(<Device modelName="M1" serialNo="7"><Element hardware="WIN" software="1.0"/></Device>
            <Device modelName="#absent" serialNo="#absent"><Element hardware="#absent" software="2.0"/>
              <Element hardware="PACKAGE    " software="#absent"/></Device>)",
         [](const Record& raw, const Record& tolvane) {
             EXPECT_EQ(raw.device.modelName, L"M1");
             EXPECT_EQ(raw.device.serialNo, L"7");
             EXPECT_EQ(raw.device.hardware, L"PACKAGE    ");
             EXPECT_EQ(raw.device.software, L"1.0");
             EXPECT_EQ(tolvane.device.modelName, L"");
             EXPECT_EQ(tolvane.device.serialNo, L"");
             EXPECT_EQ(tolvane.device.software, L"");
         }},
        {"acquisition items keep the strict order; colour decisions still read",
         R"(<AcquisitionRecord><Group name="G"><Item value="9" name="ISOSensitivity"/>
              <Item name="WhiteBalance" value="5600"/></Group></AcquisitionRecord>
            <cdl:Slope>1.1 1.0 0.9</cdl:Slope>)",
         [](const Record& raw, const Record& tolvane) {
             EXPECT_EQ(MetasOf(raw), (Metas{{L"ISOSensitivity", L""}, {L"WhiteBalance", L"5600"}}));
             EXPECT_EQ(MetasOf(raw), MetasOf(tolvane));
             EXPECT_EQ(raw.cdlSlope, L"1.1 1.0 0.9");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ReadClipXml<VantorRawMetadataHandler>(c.body), ReadClipXml<TolvaneMetadataHandler>(c.body));
    }
    lorn::AnswerAttributeValuesAsAbsent("");
}

// The hostile documents of the Tolvane volume, read by the raw handler: nothing outside the
// volume is opened and the reading ends without a crash.
TEST(VantorRawMetadataHandler, HostileXmlOpensNothingOffTheVolume) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string volume = scratch + "/hostile";
    const std::string secret = scratch + "/secret.txt";
    WriteText(secret, "SECRET");
    WriteText(scratch + "/outside/C0001M01.XML",
              tolvane_test::ClipXml(R"(<UserDescriptiveMetadata><Meta name="Leak" content="1"/></UserDescriptiveMetadata>)"));
    const std::string material = std::string("<Material videoType=\"") + kRawSQ + "\" ";
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 100000; ++i) deep += "</a>";
    std::filesystem::create_directories(volume + "/Clip");
    WriteText(volume + "/DORIDOZE.XML",
              "<?xml version=\"1.0\"?>\n<MediaProfile><Contents>" + material +
                  "uri=\"./Clip/../../outside/C0001.MXF\"><RelevantInfo type=\"XML\" "
                  "uri=\"./Clip/../../outside/C0001M01.XML\"/></Material>" +
                  material + "uri=\"Clip/../../etc/x\"><RelevantInfo type=\"XML\" uri=\"" + scratch +
                  "/outside/C0001M01.XML\"/></Material>" + material +
                  "uri=\"./Clip/C0003.MXF\"><RelevantInfo type=\"XML\" uri=\"./Clip/C0003M01.XML\"/></Material>" +
                  material +
                  "uri=\"./Clip/C0004.MXF\"><RelevantInfo type=\"XML\" uri=\"./Clip/C0004M01.XML\"/></Material>" +
                  "</Contents></MediaProfile>\n");
    WriteText(volume + "/Clip/C0003M01.XML",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE NonRealTimeMeta [<!ENTITY ext SYSTEM \"file://" + secret +
                  "\">]>\n<NonRealTimeMeta><CreationDate value=\"&ext;\"/><Device modelName=\"read\"/>"
                  "</NonRealTimeMeta>\n");
    WriteText(volume + "/Clip/C0004M01.XML", "<?xml version=\"1.0\"?>\n<NonRealTimeMeta>" + deep + "</NonRealTimeMeta>\n");

    tolvane_test::FaultyHost host;
    MadeHandler<VantorRawMetadataHandler> made(&host, volume);
    const std::vector<TOLVANE_XML>& clips = made.Read();
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[0].doridozeClip.clipPath, L"");
    EXPECT_EQ(clips[1].doridozeClip.clipPath, L"");
    for (const TOLVANE_XML& clip : clips) {
        EXPECT_TRUE(clip.nonRealTimeMetadataXml.userDescriptiveMetadata.metas.empty());
        EXPECT_EQ(clip.nonRealTimeMetadataXml.creationDate.find(L"SECRET"), std::wstring::npos);
    }
    for (const std::string& opened : host.log.opened) {
        EXPECT_EQ(opened.rfind(volume + "/", 0), 0u) << opened;
        EXPECT_EQ(opened.find(".."), std::string::npos) << opened;
    }
    EXPECT_EQ(host.log.opened.size(), 3u);  // the index, C0003's and C0004's XML
}

// ---- Master clips through veskhost ----

const char kCommentedClip[] = R"(  <CreationDate value="2026-12-15T10:11:12+09:00"/>
  <Device manufacturer="" modelName="V1" serialNo="7"/>
  <UserDescriptiveMetadata>
    <Meta name="cameraprocessdiscriminationcode" content="A1"/>
    <Meta content="12" name="Scene"/>
    <Meta name="ISOSensitivity" content="800"/>
    <Meta name="rawwhitecodevalue" content="940"/>
    <Meta name="RAWBLACKCODEVALUE" content="64"/>
    <Meta name="RawGrayCodeValue" content="400"/>
    <Meta name="effectivemarkercoverage" content="90"/>
    <Meta name="EffectiveMarkerAspectRatio" content="2.39"/>
    <Meta name="Unset" content=""/>
  </UserDescriptiveMetadata>
  <AcquisitionRecord>
    <Group name="CameraUnitMetadataSet">
      <Item name="NeutralDensityFilterWheelSetting" value="2"/>
      <Item name="WHITEBALANCE" value="5600"/>
      <Item name="RotaryShutterMode" value="On"/>
      <Item name="ExposureIndexOfPhotoMeter" value="800"/>
    </Group>
  </AcquisitionRecord>
  <cdl:ColorCorrection><cdl:SOPNode><cdl:Slope>1.1 1.0 0.9</cdl:Slope><cdl:Power>1 1 1</cdl:Power></cdl:SOPNode>
    <cdl:SatNode><cdl:Saturation>0.8</cdl:Saturation></cdl:SatNode></cdl:ColorCorrection>)";

TEST(VantorRawMasterClips, CommentsIdentificationAndForeignFilesThroughVeskhost) {
    VESK_REQUIRE_TOOL("jq");
    VESK_REQUIRE_TOOL("xmllint");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/medium";
    const std::string media = root + "/ZUVIZADU";
    std::vector<MediumClip> clips = RawClips({"C0001.MXF", "C0002.MXF", "T0003.MXF", "F0004.MXF"});
    clips[1].clipXml = kCommentedClip;
    WriteMedium(media, clips, SmallRawClip());
    // A Tolvane file and an ffmpeg file under raw formats' names.
    std::filesystem::copy_file(tolvane_test::SmallClip(scratch), media + "/Clip/T0003.MXF",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=0.2 "
                             "-c:v mpeg2video -f mxf " + Quote(media + "/Clip/F0004.MXF")).exitCode, 0);
    for (const std::string xml : {"/DORIDOZE.XML", "/Clip/C0002M01.XML"}) {
        EXPECT_EQ(vesk_test::Run("xmllint --noout " + Quote(media + xml)).exitCode, 0) << xml;
    }

    const std::string json = scratch + "/clips.json";
    const vesk_test::CommandResult listed =
        vesk_test::Run("(" + Quote(VESK_VESKHOST) + " clips " + Quote(VESK_PAVLEN) + " " + Quote(root) +
                       " --json 2>/dev/null) > " + Quote(json));
    EXPECT_EQ(listed.exitCode, 4) << "the foreign files fail: " << listed.output;
    const vesk_test::CommandResult lines = vesk_test::Run(
        "jq -e -r '.clips[] | \"\\(.result) \\(.clip.comments // [] | map(.name + \"=\" + .value) | join(\";\"))\"' " +
        Quote(json));
    ASSERT_EQ(lines.exitCode, 0) << lines.output;
    std::vector<std::string> rows;
    std::istringstream in(lines.output);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << lines.output;
    EXPECT_EQ(rows[2], "0x80000008 ");
    EXPECT_EQ(rows[3], "0x80000008 ");
    // The container's own comments come first and are the same for both clips (one file); the
    // XML's follow: the creation date first, then the user metadata less the nine camera names
    // (written in mixed case in the fixture), renamed where the Tolvane build renames, and no
    // colour-decision values.
    ASSERT_EQ(rows[0].rfind("0x00000000 ", 0), 0u) << rows[0];
    const std::string container = rows[0].substr(11);
    const std::string expected = "0x00000000 " + container + (container.empty() ? "" : ";") +
                                 "CreationDate=2026-12-15T10:11:12+09:00;CameraProcessDiscrimination=A1;Scene=12;"
                                 "NeutralDensityFilterWheel=2";
    EXPECT_EQ(rows[1], expected);

    const vesk_test::CommandResult dump = RunVeskhost("clips", Quote(root));
    EXPECT_EQ(dump.exitCode, 4) << dump.output;
    const size_t second = dump.output.find("Clip 1: 0x00000000");
    ASSERT_NE(second, std::string::npos) << dump.output;
    const std::string clip = dump.output.substr(second, dump.output.find("Clip 2: ") - second);
    EXPECT_NE(clip.find("ProductName: \"MVP_MSP_OrvaneRaw_64bit\"\n      ProductVersion: {major: 2, minor: 2008, "),
              std::string::npos)
        << clip.substr(0, 3000);
    EXPECT_EQ(clip.find("OrvaneTolvane"), std::string::npos);
    EXPECT_EQ(clip.find("cdl-"), std::string::npos);
}

// A raw clip of a medium, reached by veskhost through the volume that holds it, gives the frame
// the provider delivers in this process: 2048x1080 16-bit RGB.
TEST(VantorRawVolume, AFrameOfAClipReachedThroughItsVolume) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/medium";
    WriteMedium(root + "/ZUVIZADU", RawClips({"C0001.MXF"}), SmallRawClip());
    const std::string clip = root + "/ZUVIZADU/Clip/C0001.MXF";
    const vesk_test::CommandResult run = RunVeskhost("frames", Quote(clip) + " " + Quote(scratch + "/frame.raw") + " 1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const Bytes delivered = vesk_test::ReadFileBytes(scratch + "/frame.raw");
    EXPECT_EQ(delivered.size(), 2048u * 1080u * 6u);

    lorn::Host host;
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(Vesk::Impl::VantorRawSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleMapping,
                                                              mapping.OutArg()), 0);
    auto* provider = static_cast<Vesk::Impl::VantorRawSampleProvider*>(mapping.get());
    provider->SetFilePath(VeskString(clip.c_str()));
    ASSERT_EQ(provider->PrefetchSampleRange(0, 1, 1, 0), 0);
    Bytes expected;
    ASSERT_EQ(tolvane_test::DeliverSamples(host, provider, 0, 1, 1, &expected), 0);
    EXPECT_EQ(delivered.size(), expected.size());
    EXPECT_TRUE(delivered == expected);
}

// Where the file holds the keys of elements of generic-container item `item` (0x15 picture, 0x16
// sound), in file order.
std::vector<uint64_t> ElementKeys(const Bytes& bytes, uint8_t item) {
    std::vector<uint64_t> keys = vesk_test::EssenceElementKeys(bytes);
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](uint64_t at) { return bytes[at + 12] != item; }), keys.end());
    return keys;
}

// Damage inside a whole raw clip, its size kept, through veskhost: a partition pack over picture 1,
// zeros or a partition pack over the sound element of unit 1 (whose length the listing reads for
// the sound cadence), zeros over that of unit 5 (which it does not: neither a cadence unit nor the
// last, whose keys the listing checks), the index's edit unit byte count halved, the length of unit
// 0's sound element 16 bytes short, and header durations one lower than the index's. No element
// whose key is not its track's is delivered, nor a stand-in for it: `samples` and `frames` fail at
// once (exit 1), naming the file, the unit and the byte, after delivering the units before it as
// the file holds them. A damaged sound element the listing reads, or an index whose unit size is
// not the essence's, refuses the clip naming the file and cause (exit 4). A header shorter than
// the index is listed as the header says, with a warning saying so (exit 5).
TEST(VantorRawVolume, DamageInsideAClipIsNeverDelivered) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    RawSpec spec;
    spec.frames = 7;
    spec.channels = 1;
    const std::string whole = scratch + "/whole.mxf";
    WriteRawClip(spec, whole);
    const Bytes bytes = vesk_test::ReadFileBytes(whole);
    const std::vector<uint64_t> pictures = ElementKeys(bytes, 0x15), sounds = ElementKeys(bytes, 0x16);
    ASSERT_EQ(pictures.size(), 7u);
    ASSERT_EQ(sounds.size(), 7u);
    // Where ffprobe finds the sound, which it alone reads.
    std::vector<vesk_test::MxfPacket> soundPackets;
    for (const vesk_test::MxfPacket& packet : vesk_test::MxfPackets(whole)) {
        if (packet.stream == 1) soundPackets.push_back(packet);
    }
    ASSERT_EQ(soundPackets.size(), 7u);
    ASSERT_EQ(soundPackets[1].key, sounds[1]);
    const uint64_t unit = pictures[1] - pictures[0];
    Bytes halved = bytes;
    ASSERT_GT(vesk_test::ChangeEditUnitByteCounts(halved, [](int64_t u) { return u / 2; }), 0);
    const auto keyWords = [](const char* found, const char* kind, uint64_t key) {
        return std::string("the file holds ") + found + " where its " + kind + " element key should be, at byte " +
               std::to_string(key);
    };
    // The index's delta entry count raised by one: its entries no longer fill its item.
    const DeltaEntryPlace deltas = DeltaEntryArrayOf(bytes);
    ASSERT_NE(deltas.array, 0u);
    const uint64_t deltaCount = BigEndianAt(bytes, deltas.array, 4);
    const uint64_t deltaSize = BigEndianAt(bytes, deltas.array + 4, 4);
    ASSERT_EQ(deltaCount, 3u);  // system item, picture and sound element
    const struct Case {
        const char* name;
        Bytes copy;
        std::string refused;  // the listing's cause, or none
        int failedTrack;      // the track `samples` fails on, or -1
        uint64_t failedUnit;
        std::string refusal;  // what the delivery's record says
        std::string warning = "";  // the listing's record after the file's name, or none
        int64_t listed = 7;
    } cases[] = {
        {"whole", bytes, "", -1, 0, ""},
        {"a partition pack over picture 1", vesk_test::PartitionPackOver(bytes, pictures[1]), "", 0, 1,
         keyWords("a partition pack", "picture", pictures[1])},
        {"zeros over unit 1's sound key", vesk_test::ZerosOver(bytes, sounds[1], 16),
         "edit unit 1 of the 7 its header announces is not whole: " + keyWords("zeros", "sound", sounds[1]), -1, 0, ""},
        {"a partition pack over unit 1's sound element", vesk_test::PartitionPackOver(bytes, sounds[1]),
         "edit unit 1 of the 7 its header announces is not whole: " + keyWords("a partition pack", "sound", sounds[1]),
         -1, 0, ""},
        {"zeros over unit 5's sound key", vesk_test::ZerosOver(bytes, sounds[5], 16), "", 1, 5,
         keyWords("zeros", "sound", sounds[5])},
        {"edit unit byte count halved", halved,
         "edit unit 1 of the 7 its header announces is not where its index puts it: the index gives edit units of " +
             std::to_string(unit / 2) + " bytes, but edit unit 0 takes " + std::to_string(unit),
         -1, 0, ""},
        {"unit 0's sound length 16 bytes short", vesk_test::LengthChanged(bytes, sounds[0], -16),
         "edit unit 0 of the 7 its header announces is not whole: its sound element at byte " +
             std::to_string(sounds[0]) + " gives a length of " + std::to_string(soundPackets[0].size - 16) +
             " bytes, but the file holds bytes that begin no key where the next item's key should be, at byte " +
             std::to_string(soundPackets[0].End() - 16) + ": its length is damaged",
         -1, 0, ""},
        {"header durations one lower than the index's", vesk_test::HeaderDurationsLowered(bytes), "", -1, 0, "",
         ": its header announces 6 edit units where its index table segment at byte " + std::to_string(deltas.segment) +
             " places 7: the header's 6 are listed", 6},
        {"header durations of 0", vesk_test::HeaderDurationsLowered(bytes, 7), "", -1, 0, "",
         ": its header announces 0 edit units where its index table segment at byte " + std::to_string(deltas.segment) +
             " places 7: the index's 7 are listed", 7},
        {"the index's delta entry count one more than its item holds", NumberRaised(bytes, deltas.array, 1),
         "its index table segment at byte " + std::to_string(deltas.segment) + " is damaged: the DeltaEntryArray at byte " +
             std::to_string(deltas.array) + " counts " + std::to_string(deltaCount + 1) + " entries of " +
             std::to_string(deltaSize) + " bytes, but holds " + std::to_string(deltaCount * deltaSize) +
             " bytes of entries",
         -1, 0, ""},
    };
    for (const Case& c : cases) [&] {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch + "/" + std::to_string(&c - cases);
        const std::string copy = folder + ".mxf";
        vesk_test::WriteFileBytes(copy, c.copy);
        WriteMedium(folder + "/ZUVIZADU", RawClips({"C0001.MXF"}), copy);
        const std::string path = folder + "/ZUVIZADU/Clip/C0001.MXF";

        const vesk_test::CommandResult listing = RunVeskhost("clips", Quote(folder) + " --json");
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        const vesk_test::CommandResult samples = RunVeskhost("samples", Quote(path) + " " + Quote(folder + "/out"));
        const uint64_t asked = c.failedTrack == 0 ? c.failedUnit : uint64_t(c.listed - 1);
        const vesk_test::CommandResult frame =
            RunVeskhost("frames", Quote(path) + " " + Quote(folder + "/f.raw") + " " + std::to_string(asked));
        // At once, not after the host's minute of patience (which it says it waited out).
        EXPECT_EQ(frame.output.find("still not decoded"), std::string::npos) << frame.output;
        if (!c.refused.empty()) {
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(clip.result, "0x80000008") << listing.output;
            EXPECT_NE(listing.output.find("Raw clip not supported (6): " + c.refused), std::string::npos)
                << listing.output;
            EXPECT_NE(listing.output.find(", " + path + "\n"), std::string::npos) << listing.output;
            for (const vesk_test::CommandResult* run : {&samples, &frame}) {
                EXPECT_NE(run->exitCode, 0) << run->output;
                EXPECT_EQ(run->output.find(" samples, "), std::string::npos) << run->output;
                EXPECT_NE(run->output.find(path + " cannot be read: " + c.refused), std::string::npos) << run->output;
            }
            return;
        }
        EXPECT_EQ(listing.exitCode, c.warning.empty() ? 0 : 5) << listing.output;
        if (!c.warning.empty()) {
            EXPECT_NE(listing.output.find("VantorRawContainer: " + path + c.warning), std::string::npos)
                << listing.output;
        }
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(clip.pictureLength, c.listed) << listing.output;

        EXPECT_EQ(samples.exitCode, c.failedTrack < 0 ? 0 : 1) << samples.output;
        if (c.failedTrack == 0) {
            EXPECT_NE(samples.output.find("OstrelSampleMapping: " + path + ": picture 1 (its element at byte " +
                                          std::to_string(pictures[1]) + ") is not delivered: " + c.refusal),
                      std::string::npos)
                << samples.output;
        } else if (c.failedTrack > 0) {
            EXPECT_NE(samples.output.find("OstrelSampleMapping: " + path + ": edit unit " +
                                          std::to_string(c.failedUnit) +
                                          " of sound track 1 is not delivered: " + c.refusal),
                      std::string::npos)
                << samples.output;
        }
        EXPECT_EQ(vesk_test::SampleRuns(folder + "/out/track0.txt").size(),
                  c.failedTrack == 0 ? c.failedUnit : size_t(c.listed));
        if (c.failedTrack != 0) {
            // Each sound element delivered where the file holds it, with its bytes.
            const auto runs = vesk_test::SampleRuns(folder + "/out/track1.txt");
            ASSERT_EQ(runs.size(), c.failedTrack == 1 ? c.failedUnit : size_t(c.listed));
            ASSERT_TRUE(std::filesystem::exists(folder + "/out/track1.raw")) << samples.output;
            const Bytes delivered = vesk_test::ReadFileBytes(folder + "/out/track1.raw");
            size_t at = 0;
            for (size_t u = 0; u < runs.size(); ++u) {
                EXPECT_EQ(runs[u].first, soundPackets[u].value) << u;
                EXPECT_EQ(runs[u].second, soundPackets[u].size) << u;
                ASSERT_LE(at + runs[u].second, delivered.size());
                const auto from = delivered.begin() + int64_t(at);
                EXPECT_TRUE(std::equal(from, from + int64_t(runs[u].second), c.copy.begin() + int64_t(runs[u].first)))
                    << u;
                at += runs[u].second;
            }
        }
        if (c.failedTrack == 0) {
            EXPECT_EQ(frame.exitCode, 1) << frame.output;
            EXPECT_NE(frame.output.find(path + ": picture 1 (its element at byte " + std::to_string(pictures[1]) +
                                        ") is not delivered: " + c.refusal),
                      std::string::npos)
                << frame.output;
            EXPECT_EQ(frame.output.find("frame 1: "), std::string::npos) << frame.output;
        } else {
            EXPECT_EQ(frame.exitCode, 0) << frame.output;
            EXPECT_NE(frame.output.find("frame " + std::to_string(asked) + ": " +
                                        std::to_string(spec.width * spec.height * 6) + " bytes"),
                      std::string::npos)
                << frame.output;
        }
    }();
}

// A clip the volume's index names twice is listed once, with a warning naming it (exit 5).
TEST(VantorRawMasterClips, AClipNamedTwiceIsListedOnce) {
    const std::string scratch = vesk_test::ScratchDir();
    RawSpec spec;
    spec.frames = 1;
    const std::string mxf = scratch + "/clip.mxf";
    WriteRawClip(spec, mxf);
    WriteMedium(scratch + "/ZUVIZADU", RawClips({"C0001.MXF", "C0001.MXF"}), mxf);
    const vesk_test::CommandResult listing = RunVeskhost("clips", Quote(scratch) + " --json");
    EXPECT_EQ(listing.exitCode, 5) << listing.output;
    EXPECT_EQ(vesk_test::ListedClipOf(listing.output, 0).result, "0x00000000") << listing.output;
    EXPECT_EQ(vesk_test::ListedClipOf(listing.output, 1).result, "") << listing.output;
    EXPECT_NE(listing.output.find("VantorRawMetadataHandler: " + scratch +
                                  "/ZUVIZADU/Clip/C0001.MXF is named more than once in the volume's clip index; "
                                  "it is listed once"),
              std::string::npos)
        << listing.output;
}

}  // namespace

// A clip whose display size no camera gives or its frames cannot carry is refused at parse with 6,
// named in a logged message: veskhost lists it as failed, and its frames command says why it
// delivers none, quickly and without sizing anything from the header (the 65535 x 10922 clip, just
// under 4 GiB a developed picture, once made it take 8 GB and more than a minute).
TEST(VantorRawVolume, ClipsOfSizesNoCameraGivesAreRefusedThroughVeskhost) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string root = scratch + "/medium";
    const std::string media = root + "/ZUVIZADU";
    WriteMedium(media, RawClips({"C0001.MXF", "C0002.MXF", "C0003.MXF", "C0004.MXF", "C0005.MXF", "C0006.MXF"}),
                SmallRawClip());
    const auto tagged = [](uint8_t tag, uint32_t value) {
        return Bytes{0x32, tag, 0x00, 0x04, uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                     uint8_t(value)};
    };
    const struct {
        const char* file;
        uint32_t width, height;
        const char* message;
    } kRefused[] = {
        {"C0002.MXF", 0, 1080, "Raw picture of 0 x 1080 not supported (6)"},
        {"C0003.MXF", 2048, 0, "Raw picture of 2048 x 0 not supported (6)"},
        {"C0004.MXF", 70000, 1080, "Raw picture of 70000 x 1080 not supported (6)"},
        {"C0005.MXF", 65535, 10922, "Raw picture of 65535 x 10922 not supported (6): a raw picture has sides of"},
        {"C0006.MXF", 8192, 4320, "Raw picture of 8192 x 4320 not supported (6): its frames of"},
    };
    for (const auto& c : kRefused) {
        const std::string path = media + "/Clip/" + c.file;
        Bytes bytes = vesk_test::ReadFileBytes(path);
        for (const auto& [tag, from, to] : {std::tuple{uint8_t(0x09), 2048u, c.width}, {uint8_t(0x08), 1080u, c.height}}) {
            const Bytes before = tagged(tag, from), after = tagged(tag, to);
            size_t replaced = 0;
            for (auto at = std::search(bytes.begin(), bytes.end(), before.begin(), before.end()); at != bytes.end();
                 at = std::search(at, bytes.end(), before.begin(), before.end()), ++replaced) {
                at = std::copy(after.begin(), after.end(), at);
            }
            ASSERT_GT(replaced, 0u) << c.file;
        }
        vesk_test::WriteFileBytes(path, bytes);
    }

    const vesk_test::CommandResult listed = RunVeskhost("clips", Quote(root));
    EXPECT_EQ(listed.exitCode, 4) << listed.output;
    EXPECT_NE(listed.output.find("Clip 0: 0x00000000\n"), std::string::npos) << listed.output.substr(0, 2000);
    for (size_t i = 0; i < std::size(kRefused); ++i) {
        SCOPED_TRACE(kRefused[i].file);
        EXPECT_NE(listed.output.find("Clip " + std::to_string(i + 1) + ": 0x80000008\n"), std::string::npos);
        const std::string named = kRefused[i].message;
        const size_t at = listed.output.find(named);
        ASSERT_NE(at, std::string::npos) << listed.output.substr(0, 2000);
        EXPECT_NE(listed.output.find(std::string("/Clip/") + kRefused[i].file + "\n", at), std::string::npos);

        const std::string out = scratch + "/frames.raw";
        const vesk_test::MeasuredRun frames = vesk_test::RunMeasured(
            Quote(VESK_VESKHOST) + " frames " + Quote(VESK_PAVLEN) + " " + Quote(media + "/Clip/" + kRefused[i].file) +
            " " + Quote(out) + " 0 1");
        EXPECT_NE(frames.exitCode, 0) << frames.output;
        EXPECT_NE(frames.output.find(named), std::string::npos) << frames.output;
        EXPECT_EQ(frames.output.find("frame 0:"), std::string::npos) << frames.output;
        // The sanitizers' own share included.
        EXPECT_LT(frames.peakKiB, 400u * 1024) << frames.output;
        std::error_code absent;
        EXPECT_EQ(std::filesystem::file_size(out, absent) == 0 || absent, true);
    }
}

// A raw clip, whole and in damaged copies, through veskhost. Whole: the listing's start timecode
// is ffprobe's reading of the file (the 01:02:30:00 of its metadata), its length the edit units
// ffprobe finds; `samples` reads every unit, the last one's sound where ffprobe finds it, `frames`
// develops the last unit and refuses the next with a record of how many there are. Damaged: the
// raw build serves no unit of a copy that holds fewer than its header announces (cut inside a
// picture or a sound element, zero-filled from inside one to the end with its size kept, its
// header's durations doubled or raised to 2^40) and says where the file ends or which unit does not
// begin where the index puts it, naming the file, in the listing, `samples` and `frames` alike; a
// missing file is named with its cause.
TEST(VantorRawVolume, ListingsOfWholeAndDamagedClipsAreDeliverable) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string scratch = vesk_test::ScratchDir();
    RawSpec spec;
    spec.frames = 3;
    spec.channels = 1;
    const std::string whole = scratch + "/whole.mxf";
    WriteRawClip(spec, whole);
    const Bytes bytes = vesk_test::ReadFileBytes(whole);
    // ffprobe passes the raw pictures' private elements over and finds the sound: one element a
    // unit, the unit's last.
    std::vector<vesk_test::MxfPacket> sounds;
    for (const vesk_test::MxfPacket& packet : vesk_test::MxfPackets(whole)) {
        if (packet.stream == 1) sounds.push_back(packet);
    }
    ASSERT_EQ(sounds.size(), 3u);
    const std::string units = vesk_test::Run("(ffprobe -v error -select_streams 0 -show_entries stream=duration_ts "
                                             "-of csv=p=0 " + Quote(whole) + " 2>/dev/null)").output;
    ASSERT_EQ(std::stoll(units), spec.frames) << units;
    const auto cut = [&](uint64_t size) { return Bytes(bytes.begin(), bytes.begin() + int64_t(size)); };
    const auto durations = [&](int64_t value) {  // 0 doubles each duration
        Bytes raised = bytes;
        EXPECT_GT(vesk_test::RaiseDurations(raised, [&](int64_t old) { return value == 0 ? 2 * old : value; }), 0);
        return raised;
    };
    const auto ends = [](uint64_t size, int unit) {
        return "it ends at byte " + std::to_string(size) + ", inside edit unit " + std::to_string(unit) +
               " of the 3 its header announces (a cut copy?)";
    };
    const uint64_t inPicture1 = sounds[0].End() + (sounds[1].key - sounds[0].End()) / 2;
    const uint64_t inSound1 = sounds[1].value + sounds[1].size / 2;
    const std::string footer = ", where its element 0 of 3 should begin" + kFooterFound;
    const struct Case {
        const char* name;
        Bytes copy;  // none: the file is missing
        uint64_t intact;  // bytes before the damage
        Damage damage;  // what the records of a refused copy say
    } cases[] = {
        {"whole", bytes, bytes.size(), {}},
        {"cut inside the picture of unit 1", cut(inPicture1), inPicture1, {ends(inPicture1, 1)}},
        {"cut inside the sound of unit 1", cut(inSound1), inSound1, {ends(inSound1, 1)}},
        {"cut inside the first picture", cut(sounds[0].key - 100), sounds[0].key - 100, {ends(sounds[0].key - 100, 0)}},
        {"zero-filled from inside the picture of unit 1", vesk_test::ZeroFilledFrom(bytes, inPicture1), inPicture1,
         {"edit unit 1 of the 3 its header announces is not whole: at byte ",
          ", where its element 2 of 3 should begin" + kZerosFound, sounds[1].key}},
        {"zero-filled from inside the sound of unit 1", vesk_test::ZeroFilledFrom(bytes, inSound1), inSound1,
         {"edit unit 1 of the 3 its header announces is not whole: at byte ",
          ", where the KLV item after it should begin" + kZerosFound}},
        {"header durations doubled", durations(0), bytes.size(),
         {"edit unit 3 of the 6 its header announces is not whole: at byte ", footer}},
        {"header durations of 2^40", durations(int64_t(1) << 40), bytes.size(),
         {"edit unit 3 of the 1099511627776 its header announces is not whole: at byte ", footer}},
        {"clip file missing", {}, 0, {"No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scratch + "/" + std::to_string(&c - cases);
        const std::string copy = folder + ".mxf";
        vesk_test::WriteFileBytes(copy, c.copy);
        std::vector<MediumClip> clips = RawClips({"C0001.MXF"});
        clips[0].writeFile = !c.copy.empty();
        WriteMedium(folder + "/ZUVIZADU", clips, copy);
        const std::string path = folder + "/ZUVIZADU/Clip/C0001.MXF";
        const auto recorded = [&](const std::string& log, const std::string& lead) {
            return DamageRecorded(log, lead, c.damage, bytes, c.copy, c.intact);
        };

        // The outputs hold the bundle's records too.
        const vesk_test::CommandResult listing = RunVeskhost("clips", Quote(folder) + " --json");
        const vesk_test::ListedClip clip = vesk_test::ListedClipOf(listing.output);
        const vesk_test::CommandResult samples = RunVeskhost("samples", Quote(path) + " " + Quote(folder + "/out"));
        const std::string last = std::to_string(spec.frames - 1), n = std::to_string(spec.frames);
        const vesk_test::CommandResult frame =
            RunVeskhost("frames", Quote(path) + " " + Quote(folder + "/last.raw") + " " + last + " " + n);
        if (!c.damage.cause.empty()) {
            EXPECT_EQ(listing.exitCode, 4) << listing.output;
            EXPECT_EQ(clip.result, "0x80000008") << listing.output;
            if (c.copy.empty()) {
                EXPECT_TRUE(recorded(listing.output, "VantorRawMasterClips: " + path + " cannot be listed: "))
                    << listing.output;
            } else {
                EXPECT_TRUE(recorded(listing.output, "Raw clip not supported (6): ")) << listing.output;
                EXPECT_NE(listing.output.find(", " + path + "\n"), std::string::npos) << listing.output;
            }
            for (const vesk_test::CommandResult* run : {&samples, &frame}) {
                EXPECT_NE(run->exitCode, 0) << run->output;
                EXPECT_EQ(run->output.find(" samples, "), std::string::npos) << run->output;
                EXPECT_EQ(run->output.find("frame "), std::string::npos) << run->output;
                if (!c.copy.empty()) { EXPECT_TRUE(recorded(run->output, path + " cannot be read: ")) << run->output; }
            }
            continue;
        }
        ASSERT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_EQ(listing.output.find("recorded"), std::string::npos) << listing.output;
        EXPECT_EQ(clip.result, "0x00000000") << listing.output;
        EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), vesk_test::FfprobeTimecode(copy))
            << listing.output;
        EXPECT_EQ(vesk_test::TimecodeLabel(clip.startFrame, clip.fps, clip.drop), "01:02:30:00");
        EXPECT_EQ(clip.pictureLength, spec.frames) << listing.output;
        EXPECT_EQ(clip.soundLength, spec.frames) << listing.output;  // sound slots count picture units

        ASSERT_EQ(samples.exitCode, 0) << samples.output;
        EXPECT_NE(samples.output.find("Track 0: properties 1025, " + n + " samples, " + n + " runs"), std::string::npos)
            << samples.output;
        EXPECT_NE(samples.output.find("Track 1: properties 16386, " + std::to_string(spec.frames * UnitSamples(spec)) +
                                      " samples, " + n + " runs"),
                  std::string::npos)
            << samples.output;
        // The last unit's sound is where ffprobe finds it, and its bytes are the file's.
        std::ifstream runs(folder + "/out/track1.txt");
        unsigned long long first = 0, position = 0, size = 0, count = 0;
        while (runs >> first >> position >> size >> count) {
        }
        EXPECT_EQ(position, sounds.back().value);
        EXPECT_EQ(size, sounds.back().size);
        const Bytes delivered = vesk_test::ReadFileBytes(folder + "/out/track1.raw");
        ASSERT_GE(delivered.size(), size);
        EXPECT_TRUE(std::equal(delivered.end() - int64_t(size), delivered.end(), bytes.begin() + int64_t(position)));

        // The last unit is developed; the next one is not there.
        EXPECT_NE(frame.exitCode, 0) << frame.output;
        EXPECT_NE(frame.output.find("frame " + last + ": " + std::to_string(spec.width * spec.height * 6) + " bytes"),
                  std::string::npos)
            << frame.output;
        EXPECT_NE(frame.output.find(path + " has no picture " + n + ": it holds " + n + " (0 to " + last + ")"),
                  std::string::npos)
            << frame.output;
        EXPECT_EQ(frame.output.find("frame " + n + ": "), std::string::npos) << frame.output;
    }
}
