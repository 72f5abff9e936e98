// Writing clip XML in tests: a clip filled through the clip model's setters with every item kind,
// the schema check and value reads through xmllint, and a write into a string.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include <hollin/items.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>
#include <hollin/video.h>
#include <hollin/audio.h>
#include <hollin/xml/clip_document.h>
#include <hollin/xml/clip_writer.h>
#include <mostel/codec.h>
#include <mostel/datetime.h>
#include <vesk_test/support.h>
#include <yorrin/timecode.h>

#include <functional>
#include <string>
#include <vector>

#include "clip_loader_support.h"

namespace kivo_middle_clip_manager::testing_support {

constexpr long kMissing = 0xFFFCFFFA;
constexpr long kInternal = 0xFFFCFFFF;

// What a full clip holds beyond its essence items.
struct Filling {
    unsigned long configuration = 0;        // 0 intra, 1 long GOP
    CCodec codec = CCodec::DVCPRO50;
    unsigned long frameRate = 0x8100007C;   // 59.94i drop frame
    unsigned long dataSource = 0;
    bool continuity = false;                // a previous clip with a continuity flag
    bool proxy = true;
    unsigned long proxyChannels = 2;
    std::string userArea;                   // empty: none
    long long updateSeconds = 1700000000;
};

inline const char* ClipName(unsigned long configuration) {
    return configuration == 1 ? "001AA0AA" : "0001AB";
}

// The essence items a full clip needs before its values are set, or before a load (which
// needs the proxy item that Fill makes itself).
inline Essence EssenceFor(const Filling& f, bool load = false) {
    Essence e;
    e.audioChannels = f.configuration == 1 ? 0 : 2;
    e.proxy = load && f.proxy;
    return e;
}

// The class-wide proxy format: MPEG-4 video at 1000000 bit/s, "29.97", SIF_NTSC, 16:9, and AAC
// channels at 64000 bit/s and 24000 Hz, in an MP4 (file format 0) or MOV (1) file.
inline void SetProxyFormat(unsigned long channels, unsigned long fileFormat = 0) {
    CProxyFormat format;
    ASSERT_EQ(format.SetFileFormat(fileFormat), 0);
    ASSERT_EQ(format.SetVideoCodec(0), 0);
    ASSERT_EQ(format.SetAudioCodec(0), 0);
    ASSERT_EQ(format.SetBitRate(1000000, 64000), 0);
    ASSERT_EQ(format.SetFrameRate(0), 0);
    ASSERT_EQ(format.SetResolution(352, 240), 0);
    ASSERT_EQ(format.SetAspectRatio(1), 0);
    ASSERT_EQ(format.SetOnScreenTimecode(true), 0);
    ASSERT_EQ(format.SetAudioChannel(channels), 0);
    ASSERT_EQ(format.SetSamplingRate(24000), 0);
    ASSERT_EQ(CProxy::SetFormat(format), 0);
}

// The class-wide proxy format belongs to the whole process and the rest of a test program expects
// it unset: cases that set it run their body in a child process.
inline void InChild(void (*body)()) {
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An MP4 proxy of that format, channel n made from original channels n and n + 2.
inline void MakeProxy(CClipImp& clip, unsigned long channels) {
    SetProxyFormat(channels);
    CProxy proxy;
    ASSERT_EQ(clip.CreateProxy(proxy), 0);
    for (unsigned long channel = 0; channel < channels; ++channel) {
        CProxyAudio audio;
        ASSERT_EQ(proxy.GetAudio(channel, audio), 0);
        std::vector<unsigned long> original = {channel, channel + 2};
        ASSERT_EQ(audio.SetOriginalChannel(original), 0);
    }
}

inline CDateTime Date(long long seconds, long offset = 540) {
    CDateTime date;
    EXPECT_EQ(date.SetTime(seconds, 0, offset), 0);
    return date;
}

// Sets every value of the clip's items; the clip was prepared with EssenceFor(f).
inline void Fill(CClipImp& clip, const Filling& f) {
    ASSERT_EQ(clip.SetUMID(kClipUmid), 0);
    CVideoSetting video;
    ASSERT_EQ(clip.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(f.codec), 0);
    ASSERT_EQ(video.SetFrameRate(f.frameRate), 0);
    CTimecode start;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:02:03:04", start));
    ASSERT_EQ(video.SetStartTimecode(start), 0);
    ASSERT_EQ(video.SetStartBinaryGroup(0x12AB), 0);
    ASSERT_EQ(video.SetValidAudioFlag(true), 0);
    if (f.configuration == 0) {
        ASSERT_EQ(video.SetAspectRatio(0x20000), 0);
        ASSERT_EQ(video.SetStartByteOffset(65536), 0);
        ASSERT_EQ(video.SetDataSize(123456789012ULL), 0);
        for (unsigned long channel = 0; channel < clip.GetAudioChannel(); ++channel) {
            CAudioSetting audio;
            ASSERT_EQ(clip.GetAudioSetting(channel, audio), 0);
            ASSERT_EQ(audio.SetSamplingRate(48000), 0);
            ASSERT_EQ(audio.SetBitsPerSample(24), 0);
            ASSERT_EQ(audio.SetStartByteOffset(4096 + channel), 0);
            ASSERT_EQ(audio.SetDataSize(1000000 + channel), 0);
        }
    } else {
        ASSERT_EQ(clip.CreateAudioImpOneFile(4), 0);
        CAudioSetting audio;
        ASSERT_EQ(clip.GetAudioSetting(0, audio), 0);
        ASSERT_EQ(audio.SetSamplingRate(48000), 0);
        ASSERT_EQ(audio.SetBitsPerSample(16), 0);
        ASSERT_EQ(clip.SetRealTimeData(1), 0);
    }
    ASSERT_EQ(clip.SetDuration(300), 0);
    ASSERT_EQ(clip.SetDataSource(f.dataSource), 0);
    ASSERT_EQ(clip.SetShotMark(true), 0);
    ASSERT_EQ(clip.SetUserClipName("Harbour & <tide>"), 0);
    ASSERT_EQ(clip.SetCreator("Creator A"), 0);
    ASSERT_EQ(clip.SetUpdatePerson("Editor B"), 0);
    ASSERT_EQ(clip.SetCreationDate(Date(1690000000)), 0);
    ASSERT_EQ(clip.SetUpdateDate(Date(f.updateSeconds)), 0);
    ASSERT_EQ(clip.SetShooter("Shooter C"), 0);
    ASSERT_EQ(clip.SetStartDate(Date(1690000100, -300)), 0);
    ASSERT_EQ(clip.SetEndDate(Date(1690000400, -300)), 0);

    CRelation relation;
    ASSERT_EQ(clip.CreateRelation(12, relation), 0);
    ASSERT_EQ(relation.SetShotUMID(kShotUmid), 0);
    if (f.configuration == 0) {
        ASSERT_EQ(relation.SetTopClipName("0001AA"), 0);
        ASSERT_EQ(relation.SetTopKivoSerialNo("SER-TOP"), 0);
        ASSERT_EQ(relation.SetNextClipName("0001AC"), 0);
        ASSERT_EQ(relation.SetNextKivoSerialNo("SER-NEXT"), 0);
    }
    ASSERT_EQ(relation.SetTopUMID(kShotUmid), 0);
    ASSERT_EQ(relation.SetNextUMID(kShotUmid), 0);
    if (f.continuity) {
        if (f.configuration == 0) {
            ASSERT_EQ(relation.SetPrevClipName("0001AA"), 0);
            ASSERT_EQ(relation.SetPrevKivoSerialNo("SER-PREV"), 0);
        }
        ASSERT_EQ(relation.SetPrevUMID(kShotUmid), 0);
        ASSERT_EQ(relation.SetPrevContinuousFlag(true), 0);
    }

    CDevice device;
    ASSERT_EQ(clip.CreateDevice(device), 0);
    ASSERT_EQ(device.SetManufacturer("Maker"), 0);
    ASSERT_EQ(device.SetSerialNo("SN-1"), 0);
    ASSERT_EQ(device.SetModelName("Model X"), 0);
    CShootingLocation location;
    ASSERT_EQ(clip.CreateShootingLocation(location), 0);
    ASSERT_EQ(location.SetAltitude(12), 0);
    ASSERT_EQ(location.SetLongitude(139.25), 0);
    ASSERT_EQ(location.SetLatitude(-35.5), 0);
    ASSERT_EQ(location.SetSource(0), 0);
    ASSERT_EQ(location.SetPlaceName("Quay"), 0);
    CScenario scenario;
    ASSERT_EQ(clip.CreateScenario(scenario), 0);
    ASSERT_EQ(scenario.SetProgramName("Evening"), 0);
    ASSERT_EQ(scenario.SetSceneNo(7), 0);
    ASSERT_EQ(scenario.SetTakeNo(3), 0);
    CNews news;
    ASSERT_EQ(clip.CreateNews(news), 0);
    ASSERT_EQ(news.SetReporter("Reporter D"), 0);
    ASSERT_EQ(news.SetPurpose("Report"), 0);
    ASSERT_EQ(news.SetObject("Tide"), 0);
    CTextMemo memo;
    ASSERT_EQ(clip.CreateTextMemo(memo), 0);
    ASSERT_EQ(memo.SetText("First memo"), 0);
    ASSERT_EQ(memo.SetOffset(25), 0);
    ASSERT_EQ(memo.SetPerson("Person E"), 0);
    CVoiceMemo voice;
    ASSERT_EQ(clip.GetVoiceMemo(1, voice), 0);
    ASSERT_EQ(voice.SetOffset(50), 0);
    ASSERT_EQ(voice.SetSamplingRate(12000), 0);
    ASSERT_EQ(voice.SetBitsPerSample(16), 0);
    ASSERT_EQ(voice.SetRecCondition(1), 0);
    CThumbnail thumbnail;
    ASSERT_EQ(clip.GetThumbnail(thumbnail), 0);
    ASSERT_EQ(thumbnail.SetFrameOffset(10), 0);
    ASSERT_EQ(thumbnail.SetWidth(80), 0);
    if (f.proxy) MakeProxy(clip, f.proxyChannels);
    if (!f.userArea.empty()) {
        ASSERT_EQ(clip.SetUserArea(f.userArea), 0);
    }
}

// The text of a save of the clip, and its result.
struct Written {
    long result = 0;
    std::string text;
    std::vector<std::string> messages;
};

inline Written WriteDocument(CClipImp& clip, bool complete, bool blankSerial = false) {
    Written w;
    kivo_middle_common::LogCapture capture;
    CClipDocument document(blankSerial, false);
    w.result = document.SetClip(clip, complete);
    w.text = document.GetXMLString();
    for (const auto& record : capture.Records()) w.messages.push_back(record.message);
    return w;
}

inline std::string SchemaOf(const std::string& text) {
    static const char* const kVersions[] = {"1.0", "2.0", "3.0", "3.1", "3.2"};
    if (text.find("LongG:v1.0") != std::string::npos) return "longg-1.0";
    for (int v = 4; v >= 1; --v) {
        if (text.find(std::string("ClipMetadata:v") + kVersions[v] + "\"") != std::string::npos) {
            return std::string("intra-") + kVersions[v];
        }
    }
    return "intra-1.0";
}

// xmllint's verdicts on a written file: well formed, and valid against its version's schema.
inline void ExpectValid(const std::string& path) {
    const auto bytes = vesk_test::ReadFileBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const auto wellFormed = vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(wellFormed.exitCode, 0) << wellFormed.output;
    const std::string schema =
        std::string(HOLLIN_XML_TEST_DATA) + "/schemas/" + SchemaOf(text) + ".rng";
    const auto valid = vesk_test::Run("xmllint --noout --relaxng " + vesk_test::ShellQuote(schema) +
                                      " " + vesk_test::ShellQuote(path) + " 2>&1");
    EXPECT_EQ(valid.exitCode, 0) << SchemaOf(text) << ": " << valid.output;
}

// The string value of an XPath over the file, namespaces ignored by local-name().
inline std::string XPath(const std::string& path, const std::string& expression) {
    const auto r = vesk_test::Run("xmllint --xpath " + vesk_test::ShellQuote("string(" + expression + ")") +
                                  " " + vesk_test::ShellQuote(path) + " 2>/dev/null");
    std::string value = r.output;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// "/a/b" as a namespace-blind path.
inline std::string Path(const std::string& slashes) {
    std::string out;
    std::size_t at = 0;
    while (at < slashes.size()) {
        const std::size_t next = slashes.find('/', at + 1);
        const std::string step = slashes.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        const std::size_t bracket = step.find('[');
        const std::string name = step.substr(0, bracket);
        out += "/*[local-name()='" + name + "']" + (bracket == std::string::npos ? "" : step.substr(bracket));
        at = next == std::string::npos ? slashes.size() : next;
    }
    return out;
}

}  // namespace kivo_middle_clip_manager::testing_support

namespace kivo_middle_clip_manager::testing_support {

// A filled clip in a scratch folder of its own, changed by the case.
class FilledClip {
public:
    // `medium`: the clip's own file-I/O factory in place of the real one (not owned).
    explicit FilledClip(const Filling& f, const std::function<void(CClipImp&)>& change = {},
                        IFileIOFactory* medium = nullptr)
        : dir(vesk_test::ScratchDir()), mx_clip(dir, ClipName(f.configuration), f.configuration) {
        if (medium) {
            mx_clip.clip->Release();
            mx_clip.clip = new CClipImp(ClipName(f.configuration),
                                        *new FakeLocation(dir, medium, f.configuration == 1), false);
        }
        mx_clip.Prepare(EssenceFor(f));
        Fill(*mx_clip.clip, f);
        if (change) change(*mx_clip.clip);
    }
    CClipImp& operator*() { return *mx_clip.clip; }
    CClipImp* operator->() { return mx_clip.clip; }
    std::string path() const { return dir + "/" + name() + ".XML"; }
    std::string name() const { std::string n; mx_clip.clip->GetName(n); return n; }

    const std::string dir;

private:
    ClipUnderTest mx_clip;
};

inline CVideoSetting VideoOf(CClipImp& clip) {
    CVideoSetting video;
    EXPECT_EQ(clip.GetVideoSetting(video), 0);
    return video;
}

inline CRelation RelationOf(CClipImp& clip) {
    CRelation relation;
    EXPECT_EQ(clip.GetRelation(relation), 0);
    return relation;
}

inline CShootingLocation LocationOf(CClipImp& clip) {
    CShootingLocation location;
    EXPECT_EQ(clip.GetShootingLocation(location), 0);
    return location;
}

// The one line of `text` holding `needle` without its indentation, or "" when none does.
inline std::string LineWith(const std::string& text, const std::string& needle) {
    const std::size_t at = text.find(needle);
    if (at == std::string::npos) return "";
    const std::size_t begin = text.rfind('\n', at) + 1;
    std::size_t first = text.find_first_not_of(' ', begin);
    return text.substr(first, text.find('\n', at) - first);
}

}  // namespace kivo_middle_clip_manager::testing_support
