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
#include "clip_document.h"
#include "fake_location.h"

namespace kivo_middle_clip_manager::testing_support {

constexpr long kContent = 0xFFFCFFF3;
constexpr long kBroken = 0xFFFCFFF4;
constexpr long kNoFile = 0xFFFCFFF5;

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
        if (essence.video) {
            ASSERT_EQ(clip->CreateVideoImp(), 0);
        }
        for (unsigned long channel = 0; channel < essence.audioChannels; ++channel) {
            bool empty = false;
            for (unsigned long e : essence.emptyAudio) empty = empty || e == channel;
            ASSERT_EQ(empty ? clip->CreateEmptyAudio() : clip->CreateAudioImp(), 0);
        }
        if (essence.thumbnail) {
            ASSERT_EQ(clip->CreateThumbnailImp(), 0);
        }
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

// Replaces the one occurrence of `from` (a fixture without it fails the test).
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace kivo_middle_clip_manager::testing_support
