// Loading clip XML in tests: a location double that names every file of a clip under a scratch
// folder, a clip implementation built on it with the essence items a case needs, a generator of
// complete documents for each configuration and version, and a load that captures the log.
#pragma once

#include <gtest/gtest.h>

#include <hollin/clip_error.h>
#include <hollin/location.h>
#include <hollin/proxy.h>
#include <hollin/xml/clip_loader.h>
#include <mostel/log.h>
#include <vesk_test/support.h>
#include <wendal/file_io.h>

#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ClipImp.h"

namespace kivo_middle_clip_manager::testing_support {

constexpr long kContent = 0xFFFCFFF3;
constexpr long kBroken = 0xFFFCFFF4;
constexpr long kNoFile = 0xFFFCFFF5;

// File names of one clip under a folder; everything else answers "not available".
class FakeLocation : public ILocation {
public:
    FakeLocation(const std::string& dir, IFileIOFactory* factory, bool oneFile)
        : mx_dir(dir), mx_factory(factory), mx_oneFile(oneFile) {}
    long GetClipNameList(std::vector<std::string>&) override { return kNA; }
    unsigned long GetClipCount() override { return 0; }
    long GetClipName(unsigned long, std::string&) override { return kNA; }
    long GetFormerPartOfName(const std::string& name, std::string& part) override {
        part = name.substr(0, 4);
        return 0;
    }
    long GetClipFileName(const std::string& name, std::string& path) override {
        return named(path, name + (mx_oneFile ? ".MXF" : ".XML"));
    }
    long GetClip2ndFileName(const std::string&, std::string&) override { return kNA; }
    long GetVideoFileName(const std::string& name, std::string& path) override {
        return named(path, name + "V.MXF");
    }
    long GetAudioChannel(const std::string&, unsigned long&) override { return kNA; }
    long GetAudioFileName(const std::string& name, unsigned long channel,
                          std::string& path) override {
        return named(path, name + "A" + std::to_string(channel) + ".MXF");
    }
    long GetVoiceMemoIDList(const std::string&, std::list<unsigned long>&) override { return kNA; }
    long GetVoiceFileName(const std::string& name, unsigned long memo, std::string& path) override {
        return named(path, name + "M" + std::to_string(memo) + ".WAV");
    }
    long GetThumbnailFileName(const std::string& name, std::string& path) override {
        return named(path, name + ".BMP");
    }
    long GetProxyAVFileName(const std::string& name, std::string& path) override {
        return named(path, name + "S.MP4");
    }
    long GetProxyRTMFileName(const std::string& name, std::string& path) override {
        return named(path, name + "R.BIN");
    }
    long CreateClip(const unsigned char*, std::string&) override { return kNA; }
    long CreateClip(const unsigned char*, ILocation&, std::string&) override { return kNA; }
    long Create3DLeftClip(const unsigned char*, ILocation&, std::string&) override { return kNA; }
    long CreateNamedClip(const std::string&) override { return kNA; }
    long CreateVideoFileName(const std::string&) override { return 0; }
    long CreateAudioFileName(const std::string&, unsigned long) override { return 0; }
    long CreateVoiceFileName(const std::string&, unsigned long) override { return 0; }
    long CreateThumbnailFileName(const std::string&) override { return 0; }
    long CreateProxyFileName(const std::string&, unsigned long) override { return 0; }
    long SetProxyFileFormat(const std::string&, unsigned long) override { return 0; }
    long ClipDeleted(const std::string&) override { return 0; }
    long DeleteVoice(const std::string&, unsigned long) override { return 0; }
    long DeleteThumbnail(const std::string&) override { return 0; }
    long DeleteProxy(const std::string&) override { return 0; }
    long Commit(const std::string&) override { return 0; }
    long Cancel(const std::string&) override { return 0; }
    long Load(const std::string&, IFileIOFactory*, RightLeft, unsigned long,
              ClipCount*) override {
        return kNA;
    }
    long Unload() override { return 0; }
    ILocation* Clone() override { return new FakeLocation(mx_dir, mx_factory, mx_oneFile); }
    long SetCreationNumber(unsigned long) override { return 0; }
    long GetRightLeft(RightLeft& side) override {
        side = NONE;
        return 0;
    }
    long GetSize(const std::string&, unsigned long long&) override { return kNA; }
    long GetTempClipFileName(const std::string& name, std::string& path) override {
        return named(path, name + ".TMP");
    }
    long RenameTempClipFile(const std::string&, bool) override { return kNA; }
    long DeleteTempClipFile(const std::string&) override { return kNA; }
    long IsTempClipFile(const std::string&, bool& temp) override {
        temp = false;
        return 0;
    }
    long FileRepair(const std::string&) override { return 0; }
    long GetPlayInfo(const std::string&, ClipPlayInfo&) override { return kNA; }
    IFileIOFactory* GetFileIOFactory() override { return mx_factory; }
    long Rename(std::string&, const std::string&, const std::string&) override { return kNA; }
    long RenameSpannedName(std::string&, const std::string&) override { return kNA; }
    bool GetUnusedNumber(unsigned long, unsigned long&) override { return false; }
    bool IsOneFile() override { return mx_oneFile; }

private:
    static constexpr long kNA = 0xFFFCFFEA;
    long named(std::string& path, const std::string& file) const {
        path = mx_dir + "/" + file;
        return 0;
    }
    std::string mx_dir;
    IFileIOFactory* mx_factory;
    bool mx_oneFile;
};

// The essence items a clip has before its XML is read, as a card scan would have made them.
struct Essence {
    bool video = true;
    unsigned long audioChannels = 2;  // intra only: one-file clips get theirs from the XML
    std::vector<unsigned long> emptyAudio;  // channel slots left empty
    bool thumbnail = true;
    std::vector<unsigned long> voiceMemos = {1};
    bool proxy = false;  // a proxy with a video and no audio stream yet
};

// One clip implementation over a location double; released with the fixture.
class ClipUnderTest {
public:
    ClipUnderTest(const std::string& dir, const std::string& name, unsigned long configuration,
                  bool noAV = false, bool keepAllTexts = false)
        : mx_factory(CFileIOMain::GetFactory(0, nullptr, 0x8000)) {
        ILocation* location = new FakeLocation(dir, mx_factory, configuration == 1);
        clip = noAV ? new CClipImpNoAV(name, *location, keepAllTexts)
                    : new CClipImp(name, *location, keepAllTexts);
    }
    ~ClipUnderTest() {
        clip->Release();
        mx_factory->Release();
    }
    ClipUnderTest(const ClipUnderTest&) = delete;
    ClipUnderTest& operator=(const ClipUnderTest&) = delete;

    void Prepare(const Essence& essence) {
        if (essence.video) ASSERT_EQ(clip->CreateVideoImp(), 0);
        for (unsigned long channel = 0; channel < essence.audioChannels; ++channel) {
            bool empty = false;
            for (unsigned long e : essence.emptyAudio) empty = empty || e == channel;
            ASSERT_EQ(empty ? clip->CreateEmptyAudio() : clip->CreateAudioImp(), 0);
        }
        if (essence.thumbnail) ASSERT_EQ(clip->CreateThumbnailImp(), 0);
        for (unsigned long id : essence.voiceMemos) ASSERT_EQ(clip->CreateVoiceMemoImp(id), 0);
        if (essence.proxy) {
            CProxyFormat format;
            ASSERT_EQ(format.SetFileFormat(0), 0);
            ASSERT_EQ(format.SetVideoCodec(0), 0);
            ASSERT_EQ(format.SetAudioCodec(0), 0);
            ASSERT_EQ(format.SetBitRate(1500000, 64000), 0);
            ASSERT_EQ(format.SetFrameRate(0), 0);
            ASSERT_EQ(format.SetResolution(352, 240), 0);
            ASSERT_EQ(format.SetOnScreenTimecode(true), 0);
            ASSERT_EQ(format.SetAudioChannel(0), 0);
            ASSERT_EQ(CProxy::SetFormat(format), 0);
            CProxy proxy;
            ASSERT_EQ(clip->CreateProxy(proxy), 0);
        }
    }

    IFileIOFactory* factory() const { return mx_factory; }

    CClipImp* clip;

private:
    IFileIOFactory* mx_factory;
};

// The names of every flag the record holds: clip flags by name, video flags as "video.x",
// channel flags as "audio<n>.x" and memo flags as "memo<id>.x"; sorted as listed here.
inline std::vector<std::string> FlagsOf(const CClipError& e) {
    std::vector<std::string> flags;
    auto add = [&](bool set, const std::string& name) {
        if (set) flags.push_back(name);
    };
    add(e.essenceMissing, "essenceMissing");
    add(e.tempFileFound, "tempFileFound");
    add(e.loadedFromTemp, "loadedFromTemp");
    add(e.xmlBroken, "xmlBroken");
    add(e.invalidVersion, "invalidVersion");
    add(e.unknownItem, "unknownItem");
    add(e.recError, "recError");
    add(e.clipName, "clipName");
    add(e.globalClipID, "globalClipID");
    add(e.duration, "duration");
    add(e.editUnit, "editUnit");
    add(e.relation, "relation");
    add(e.data, "data");
    add(e.userArea, "userArea");
    add(e.userClipName, "userClipName");
    add(e.dataSource, "dataSource");
    add(e.shotMark, "shotMark");
    add(e.device, "device");
    add(e.scenario, "scenario");
    add(e.news, "news");
    add(e.memo, "memo");
    add(e.proxy, "proxy");
    add(e.creator, "creator");
    add(e.creationDate, "creationDate");
    add(e.lastUpdatePerson, "lastUpdatePerson");
    add(e.lastUpdateDate, "lastUpdateDate");
    add(e.shooter, "shooter");
    add(e.startDate, "startDate");
    add(e.endDate, "endDate");
    add(e.location, "location");
    add(e.thumbnail, "thumbnail");
    add(e.thumbnailFile, "thumbnailFile");
    add(e.thumbnailValue, "thumbnailValue");
    add(e.videoError.noElement, "video.noElement");
    add(e.videoError.videoFormat, "video.videoFormat");
    add(e.videoError.codec, "video.codec");
    add(e.videoError.activeLine, "video.activeLine");
    add(e.videoError.frameRate, "video.frameRate");
    add(e.videoError.timecodeType, "video.timecodeType");
    add(e.videoError.vfrRatio, "video.vfrRatio");
    add(e.videoError.reserved, "video.reserved");
    add(e.videoError.startTimecode, "video.startTimecode");
    add(e.videoError.endTimecode, "video.endTimecode");
    add(e.videoError.startBinaryGroup, "video.startBinaryGroup");
    add(e.videoError.pulldown, "video.pulldown");
    add(e.videoError.aspectRatio, "video.aspectRatio");
    add(e.videoError.unusedOffset, "video.unusedOffset");
    add(e.videoError.startByteOffset, "video.startByteOffset");
    add(e.videoError.dataSize, "video.dataSize");
    add(e.videoError.validAudioFlag, "video.validAudioFlag");
    for (const auto& [channel, a] : e.audioErrors) {
        const std::string p = "audio" + std::to_string(channel) + ".";
        add(a.noElement, p + "noElement");
        add(a.reserved, p + "reserved");
        add(a.noEmptyElement, p + "noEmptyElement");
        add(a.channel, p + "channel");
        add(a.audioFormat, p + "audioFormat");
        add(a.samplingRate, p + "samplingRate");
        add(a.bitsPerSample, p + "bitsPerSample");
        add(a.startByteOffset, p + "startByteOffset");
        add(a.dataSize, p + "dataSize");
        if (!a.IsError()) flags.push_back(p + "(empty record)");
    }
    for (const auto& [id, m] : e.memoErrors) {
        const std::string p = "memo" + std::to_string(id) + ".";
        add(m.textAndVoice, p + "textAndVoice");
        add(m.noTextNoVoice, p + "noTextNoVoice");
        add(m.sameMemoID, p + "sameMemoID");
        add(m.notInXml, p + "notInXml");
        add(m.voiceFileMissing, p + "voiceFileMissing");
        add(m.invalidValue, p + "invalidValue");
        if (!m.IsError()) flags.push_back(p + "(empty record)");
    }
    return flags;
}

// The notices and errors a load wrote, one text each.
struct Loaded {
    long result = 0;
    CClipError error;
    std::vector<std::string> messages;
    bool Logged(const std::string& message) const {
        for (const std::string& m : messages) {
            if (m == message) return true;
        }
        return false;
    }
    std::string All() const {
        std::string all;
        for (const std::string& m : messages) all += m + "\n";
        return all;
    }
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline Loaded LoadPath(ClipUnderTest& clip, const std::string& path, unsigned long configuration,
                       bool noAV = false) {
    Loaded loaded;
    kivo_middle_common::LogCapture capture;
    CClipLoader loader(noAV, clip.factory());
    loaded.result = loader.Load(path, *clip.clip, configuration, loaded.error);
    for (const auto& record : capture.Records()) loaded.messages.push_back(record.message);
    return loaded;
}

inline const char* const kClipUmid =
    "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FF";
inline const char* const kShotUmid =
    "060A2B340101010501010D4313000000C5D4E3F2A1B0978685746352413020FE";

// The namespace attributes of a document of a configuration (0 intra, 1 long-GOP) and version
// index.
inline std::string RootAttributes(unsigned long configuration, int version) {
    static const char* const kVersions[] = {"1.0", "2.0", "3.0", "3.1", "3.2"};
    const std::string xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const std::string urn = "urn:schemas-Ardenwick:Kivo:ClipMetadata:";
    if (configuration == 1) return xsi + " xmlns=\"" + urn + "LongG:v1.0\"";
    if (version == 0) return xsi;
    return xsi + " xmlns=\"" + urn + "v" + kVersions[version] + "\"";
}

// A complete document of a configuration and version index whose every value the clip model
// accepts for the clip "0001AB" with Essence's default items; the values are those the
// per-version tests read back.
inline std::string ClipDocument(unsigned long configuration, int version) {
    const bool longGop = configuration == 1;
    const int v = longGop ? 4 : version;
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    d += "<KivoMain " + RootAttributes(configuration, version) + ">\n<ClipContent>\n";
    if (!longGop) d += "<ClipName>0001AB</ClipName>\n";
    d += std::string("<GlobalClipID>") + kClipUmid + "</GlobalClipID>\n";
    d += "<Duration>300</Duration>\n<EditUnit>1001/30000</EditUnit>\n";
    auto link = [&](const char* name, const char* umid) {
        std::string attrs = std::string(name) == "Previous" && v >= 2 ? " ContinuousFlag=\"true\"" : "";
        std::string l = std::string("<") + name + attrs + ">";
        if (!longGop) l += "<ClipName>0001AB</ClipName>";
        l += std::string("<GlobalClipID>") + umid + "</GlobalClipID>";
        if (!longGop) l += "<KivoSerialNo.>SERIAL-01</KivoSerialNo.>";
        return l + "</" + name + ">\n";
    };
    d += "<Relation>\n<OffsetInShot>7</OffsetInShot>\n";
    d += std::string("<GlobalShotID>") + kShotUmid + "</GlobalShotID>\n<Connection>\n";
    d += link("Top", kShotUmid) + link("Previous", kShotUmid) + link("Next", kClipUmid);
    d += "</Connection>\n</Relation>\n";
    d += longGop ? "<EssenceList Anything=\"ignored\">\n<UnusedOffset>3</UnusedOffset>\n"
                 : "<EssenceList>\n";
    if (longGop) {
        d += "<Video>\n<Codec Class=\"50\">AVC-LongG50</Codec>\n<ActiveLine>1080</ActiveLine>\n"
             "<FrameRate>59.94i</FrameRate>\n"
             "<VFRRatio VRFRState=\"constant\">24/30</VFRRatio>\n"
             "<TimecodeType>Drop</TimecodeType>\n<StartTimecode>01:00:00:00</StartTimecode>\n"
             "<EndTimecode>01:00:10:00</EndTimecode>\n<StartBinaryGroup>89ABCDEF</StartBinaryGroup>\n"
             "<Pulldown>2:3</Pulldown>\n</Video>\n<Data>ANC</Data>\n"
             "<Audio>\n<Channel>4</Channel>\n<SamplingRate>48000</SamplingRate>\n"
             "<BitsPerSample>24</BitsPerSample>\n</Audio>\n";
    } else {
        const char* codec = v <= 1 ? "<Codec>DV50_422</Codec>"
                            : v == 2 ? "<Codec>DV100_1080/59.94i</Codec>"
                                     : "<Codec Class=\"100\">AVC-I_1080/59.94i</Codec>";
        d += std::string("<Video ValidAudioFlag=\"true\">\n<VideoFormat>MXF</VideoFormat>\n") +
             codec + "\n<FrameRate DropFrameFlag=\"true\">59.94i</FrameRate>\n";
        if (v >= 2) d += "<VFRRatio VRFRState=\"variable\">24/30</VFRRatio>\n";
        d += "<StartTimecode>01:00:00:00</StartTimecode>\n"
             "<StartBinaryGroup>89ABCDEF</StartBinaryGroup>\n<Pulldown>2:3</Pulldown>\n"
             "<AspectRatio>16:9</AspectRatio>\n<UnusedOffset>5</UnusedOffset>\n"
             "<VideoIndex>\n<StartByteOffset>32768</StartByteOffset>\n"
             "<DataSize>1000000</DataSize>\n</VideoIndex>\n</Video>\n";
        for (const char* bits : {"16", "24"}) {
            d += std::string("<Audio>\n<AudioFormat>MXF</AudioFormat>\n"
                             "<SamplingRate>48000</SamplingRate>\n<BitsPerSample>") +
                 bits +
                 "</BitsPerSample>\n<AudioIndex>\n<StartByteOffset>32768</StartByteOffset>\n"
                 "<DataSize>2880000</DataSize>\n</AudioIndex>\n</Audio>\n";
        }
    }
    d += "</EssenceList>\n<ClipMetadata>\n<UserClipName>Clip &amp; name</UserClipName>\n"
         "<DataSource>RENDERING</DataSource>\n<ShotMark>true</ShotMark>\n"
         "<Access>\n<Creator>A. Creator</Creator>\n"
         "<CreationDate>2026-12-14T09:30:00+09:00</CreationDate>\n"
         "<LastUpdatePerson>B. Editor</LastUpdatePerson>\n"
         "<LastUpdateDate>2026-12-14T10:00:00+09:00</LastUpdateDate>\n</Access>\n"
         "<Device>\n<Manufacturer>Maker</Manufacturer>\n<SerialNo.>SN-1</SerialNo.>\n"
         "<ModelName>Model</ModelName>\n</Device>\n"
         "<Shoot>\n<Shooter>C. Shooter</Shooter>\n"
         "<StartDate>2026-12-14T09:30:00+09:00</StartDate>\n"
         "<EndDate>2026-12-14T09:40:00+09:00</EndDate>\n"
         "<Location>\n<Altitude>+120</Altitude>\n<Longitude>E139.69170</Longitude>\n"
         "<Latitude>N35.68950</Latitude>\n<Source>CAPTURED</Source>\n"
         "<PlaceName>Tokyo</PlaceName>\n</Location>\n</Shoot>\n"
         "<Scenario>\n<ProgramName>Program</ProgramName>\n<SceneNo.>12</SceneNo.>\n"
         "<TakeNo.>3</TakeNo.>\n</Scenario>\n"
         "<News>\n<Reporter>Reporter</Reporter>\n<Purpose>Purpose</Purpose>\n"
         "<Object>Object</Object>\n</News>\n"
         "<MemoList>\n<Memo MemoID=\"0\">\n<Offset>10</Offset>\n<Person>D. Person</Person>\n"
         "<Text>Hello</Text>\n</Memo>\n<Memo MemoID=\"1\">\n<Offset>20</Offset>\n<Voice>\n"
         "<VoiceFormat>WAV</VoiceFormat>\n<VoiceSamplingRate>12000</VoiceSamplingRate>\n"
         "<VoiceBitsPerSample>16</VoiceBitsPerSample>\n<RecCondition>STILL</RecCondition>\n"
         "</Voice>\n</Memo>\n</MemoList>\n";
    d += std::string("<Thumbnail>\n<FrameOffset>12</FrameOffset>\n") +
         "<ThumbnailFormat>BMP</ThumbnailFormat>\n<Width>80</Width>\n<Height>" +
         (longGop ? "45" : "60") + "</Height>\n</Thumbnail>\n";
    if (v >= 1) {
        const bool v32 = v >= 4;
        d += std::string("<Proxy>\n<ProxyFormat>") + (v32 ? "MOV" : "MP4") +
             "</ProxyFormat>\n<ProxyElementList>\n<ProxyVideo>\n<ProxyVideoCodec>" +
             (v32 ? "AVC" : "MPEG-4") + "</ProxyVideoCodec>\n<ProxyVideoBitRate>" +
             (v32 ? "3000000" : "1500000") + "</ProxyVideoBitRate>\n<ProxyFrameRate>" +
             (v32 ? "59.94" : v == 3 ? "23.98" : "29.97") + "</ProxyFrameRate>\n<ProxyResolution>" +
             (v32 ? "1280x720" : "SIF_NTSC") +
             "</ProxyResolution>\n<AspectRatio>16:9</AspectRatio>\n"
             "<OnScreenTimecode>ON</OnScreenTimecode>\n</ProxyVideo>\n";
        const int streams = v32 ? 4 : 2;
        for (int i = 0; i < streams; ++i) {
            d += std::string("<ProxyAudio>\n<ProxyAudioCodec>") + (v32 && i == 0 ? "LPCM" : "AAC") +
                 "</ProxyAudioCodec>\n<ProxyAudioBitRate>" + (v32 && i == 0 ? "1536000" : "64000") +
                 "</ProxyAudioBitRate>\n<ProxySamplingRate>" + (v32 && i == 0 ? "48000" : "24000") +
                 "</ProxySamplingRate>\n<OriginalChannel>" + (i == 0 ? "3 1 2" : std::to_string(i + 3)) +
                 "</OriginalChannel>\n</ProxyAudio>\n";
        }
        d += "</ProxyElementList>\n</Proxy>\n";
    }
    d += "</ClipMetadata>\n</ClipContent>\n";
    if (v >= 2) d += "<UserArea>\n<Note>kept as written</Note>\n</UserArea>\n";
    return d + "</KivoMain>\n";
}

// Replaces the one occurrence of `from` (a fixture without it fails the test).
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace kivo_middle_clip_manager::testing_support
