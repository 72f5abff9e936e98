// Shots made at test time on card roots recorded through the root library: clips of chosen
// durations and frame rates, relations written through the clip model, the kit's events caught by
// a registered listener, xmllint's reading of the clip files, and a stand-in for the essence
// service that salvage asks.
#pragma once

#include <derrin/shot.h>
#include <derrin/shot_holder.h>

#include <hollin/clip_utility.h>
#include <hollin/essence_factory.h>
#include <hollin/items.h>
#include <hollin/mxf_data.h>
#include <hollin/proxy.h>
#include <mostel/netcom.h>

#include "../../roots/tests/root_test_support.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kivo_middle_shot_manager::testing {

using namespace kivo_middle_clip_manager;
using namespace kivo_middle_clip_manager::roots_testing;
using kivo_middle_common::LogCapture;

constexpr long long kBase = 1700000000;

// Gives the recording the values of a 1080-line DV clip of `duration` frames at `frameRate`.
inline void Fill(CCreatingClip& recording, unsigned long duration, unsigned long frameRate) {
    FillRecording(recording);
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetFrameRate(frameRate), 0);
    // Room for every frame: a clip whose essence is too short is in error.
    ASSERT_EQ(video.SetDataSize(duration * 2000000ULL), 0);
    ASSERT_EQ(recording.SetDuration(duration), 0);
}

// Records one clip into the root; the registered clip is bound to `clip`.
inline void RecordInto(IRoot& root, CClip& clip, long long created, unsigned long duration = 3,
                       unsigned long frameRate = 0x8100007C) {
    CDateTime::OverrideClock(created, 0);
    CCreatingClip recording(1, 0, 0);
    ASSERT_EQ(root.CreateClip(recording, nullptr, nullptr), 0);
    Fill(recording, duration, frameRate);
    ASSERT_EQ(recording.Register(clip), 0);
}

// Records an AVC-Intra clip with the given basic UMID (32 bytes) into a folder through a left-eye
// root, the only kind of 3D root that records; answers the clip's name.
inline std::string RecordEye(const std::string& folder, const std::string& umid32,
                             long long created, unsigned long duration = 3) {
    CRoot recorder;
    EXPECT_EQ(recorder.Initialize(CKivoRootAttribute(folder, "REC", 1, ROOT_3D_LEFT, 32768)), 0);
    CDateTime::OverrideClock(created, 0);
    CCreatingClip recording(1, 0, 0);
    EXPECT_EQ(recorder.CreateClip(recording, reinterpret_cast<const unsigned char*>(umid32.data()),
                                  nullptr),
              0);
    Fill(recording, duration, 0x8100007C);
    CVideoSetting video;
    EXPECT_EQ(recording.GetVideoSetting(video), 0);
    EXPECT_EQ(video.SetCodec(CCodec::AvcI(100, 1080)), 0);
    CClip clip;
    EXPECT_EQ(recording.Register(clip), 0);
    const std::string name = NameOf(clip);
    clip.release();
    EXPECT_EQ(recorder.Unload(), 0);
    return name;
}

// The process-wide proxy format, which a clip needs before it can have a proxy.
inline void SetProxyFormat() {
    CProxyFormat format;
    ASSERT_EQ(format.SetFileFormat(1), 0);
    ASSERT_EQ(format.SetBitRate(1500, 64), 0);
    ASSERT_EQ(format.SetFrameRate(0), 0);
    ASSERT_EQ(format.SetResolution(0x016000F0UL), 0);
    ASSERT_EQ(format.SetOnScreenTimecode(true), 0);
    ASSERT_EQ(format.SetAudioChannel(1), 0);
    ASSERT_EQ(CProxy::SetFormat(format), 0);
}

// A card root of its own folder: a Kivo card with a serial number, or a plain SD root.
struct Card {
    std::string folder;
    std::unique_ptr<CRootAttribute> attribute;
    CRoot root;

    Card(const std::string& path, const std::string& serialNo, bool sd = false)
        : folder(MakeRootFolder(path)) {
        if (sd) {
            attribute = std::make_unique<CSdRootAttribute>(folder, 32768);
        } else {
            attribute = std::make_unique<CKivoRootAttribute>(folder, serialNo, 1, ROOT_2D, 32768);
        }
        EXPECT_EQ(root.Initialize(*attribute), 0);
    }
    std::string XmlOf(const std::string& name) const {
        return folder + "/CONTENTS/CLIP/" + name + ".XML";
    }
};

// One connection as a clip names another: clip name, UMID and serial number.
struct Link {
    std::string name, umid, serialNo;
};

inline Link LinkTo(IClip& clip) {
    Link link;
    EXPECT_EQ(clip.GetName(link.name), 0);
    EXPECT_EQ(clip.GetUMID(link.umid), 0);
    EXPECT_EQ(clip.GetKivoSerialNo(link.serialNo), 0);
    return link;
}

// Writes a new relation into the clip (nothing saved): a null link leaves that connection empty.
inline void WriteRelation(IClip& clip, unsigned long offset, const std::string& shotUMID,
                          const Link* top, const Link* prev, const Link* next) {
    if (CRelation old; clip.GetRelation(old) == 0) {
        ASSERT_EQ(clip.DeleteRelation(), 0);
    }
    CRelation relation;
    ASSERT_EQ(clip.CreateRelation(offset, relation), 0);
    ASSERT_EQ(relation.SetShotUMID(shotUMID), 0);
    if (top) {
        ASSERT_EQ(relation.SetTopUMID(top->umid), 0);
        if (!clip.IsLongGop()) {
            ASSERT_EQ(relation.SetTopClipName(top->name), 0);
            ASSERT_EQ(relation.SetTopKivoSerialNo(top->serialNo), 0);
        }
    }
    if (prev) {
        ASSERT_EQ(relation.SetPrevUMID(prev->umid), 0);
        if (!clip.IsLongGop()) {
            ASSERT_EQ(relation.SetPrevClipName(prev->name), 0);
            ASSERT_EQ(relation.SetPrevKivoSerialNo(prev->serialNo), 0);
        }
    }
    if (next) {
        ASSERT_EQ(relation.SetNextUMID(next->umid), 0);
        if (!clip.IsLongGop()) {
            ASSERT_EQ(relation.SetNextClipName(next->name), 0);
            ASSERT_EQ(relation.SetNextKivoSerialNo(next->serialNo), 0);
        }
    }
}

// Writes a chain over the clips: offsets follow the durations, every clip names the first as
// top and its neighbours as previous and next.
inline void WriteChain(const std::vector<IClip*>& clips, const std::string& shotUMID,
                       bool save = true) {
    const Link top = LinkTo(*clips.front());
    unsigned long offset = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        Link prev, next;
        if (i > 0) prev = LinkTo(*clips[i - 1]);
        if (i + 1 < clips.size()) next = LinkTo(*clips[i + 1]);
        WriteRelation(*clips[i], offset, shotUMID, &top, i > 0 ? &prev : nullptr,
                      i + 1 < clips.size() ? &next : nullptr);
        unsigned long duration = 0;
        ASSERT_EQ(clips[i]->GetDuration(duration), 0);
        offset += duration;
        if (save) {
            ASSERT_EQ(clips[i]->Save(nullptr, nullptr, false), 0);
        }
    }
}

// A new shot UMID, unlike every other this process made. Tests run under an overridden clock,
// where the UMID's time of day is the same for all and only six random bits would tell two
// apart: a running count takes the place of the time of day.
inline std::string ShotUmidText(unsigned materialType = 13) {
    std::unique_ptr<CUmid> umid(CUmid::CreateUmid(materialType, 7, UMID_LR_NONE));
    unsigned char text[65] = {};
    EXPECT_TRUE(umid && umid->GetBasicUmidText(text));
    static unsigned made = 0;
    char count[9];
    std::snprintf(count, sizeof count, "%08X", ++made);
    std::string result(reinterpret_cast<const char*>(text), 64);
    return result.replace(32, 8, count);  // bytes 16 to 19
}

// The kit's events as a listener receives them, in order.
class EventLog {
public:
    EventLog() { EXPECT_TRUE(CNetComInterface::AddListener(&EventLog::receive, this)); }
    ~EventLog() { CNetComInterface::RemoveListener(&EventLog::receive, this); }
    std::vector<std::pair<int, void*>> Events() {
        std::lock_guard<std::mutex> lock(mx_mutex);
        return mx_events;
    }

private:
    static void receive(int event, void* data, void* context) {
        auto* self = static_cast<EventLog*>(context);
        std::lock_guard<std::mutex> lock(self->mx_mutex);
        self->mx_events.emplace_back(event, data);
    }
    std::mutex mx_mutex;
    std::vector<std::pair<int, void*>> mx_events;
};

inline std::string XPath(const std::string& file, const std::string& path) {
    const auto run = vesk_test::Run("xmllint --xpath " + vesk_test::ShellQuote("string(" + path + ")") +
                                    " " + vesk_test::ShellQuote(file));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string text = run.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The local-name path of a relation value: "Connection/Top/ClipName" and the like.
inline std::string RelationPath(const std::string& path) {
    std::string xpath = "/*[local-name()='KivoMain']/*[local-name()='ClipContent']/*[local-name()='Relation']";
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
        xpath += "/*[local-name()='" + part + "']";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return xpath;
}

inline std::vector<std::string> ShotClipNames(IShot& shot) {
    CClipIterator clips;
    EXPECT_EQ(shot.GetClipList(clips), 0);
    std::vector<std::string> names;
    for (; clips.IsValid(); clips.Next()) names.push_back(NameOf(*clips.Get()));
    return names;
}

inline std::vector<std::vector<std::string>> HolderShots(CShotHolder& holder) {
    std::list<CShotImp*> shots;
    holder.GetShotList(shots);
    std::vector<std::vector<std::string>> names;
    for (CShotImp* shot : shots) names.push_back(ShotClipNames(*shot));
    std::sort(names.begin(), names.end());
    return names;
}

inline unsigned long OffsetOf(IClip& clip) {
    CRelation relation;
    unsigned long offset = 0xFFFFFFFF;
    if (clip.GetRelation(relation) == 0) relation.GetOffsetInShot(offset);
    return offset;
}

// Rewrites a saved clip file as a recording cut off before it ended: duration 0.
inline void CutOff(const std::string& xmlPath, unsigned long duration) {
    std::string text = ReadText(xmlPath);
    const std::string element = "<Duration>" + std::to_string(duration) + "<";
    const std::size_t at = text.find(element);
    ASSERT_NE(at, std::string::npos) << text;
    WriteText(xmlPath, text.replace(at, element.size(), "<Duration>0<"));
}

// Stands in for the essence service of salvage: the MXF salvage of a video file whose name
// holds `salvageable` reports `frames` frames; every other one fails. Thumbnails always come
// back.
class StandInEssence : public IEssence {
public:
    StandInEssence(const std::string& salvageable, unsigned long frames,
                   std::vector<std::string>& asked)
        : mx_salvageable(salvageable), mx_frames(frames), mx_asked(asked) {}
    bool SalvageWave(const std::string&, unsigned long&, unsigned long&) override { return false; }
    bool SalvageThumbnail(const std::string&, const std::string&, bool, bool) override {
        return true;
    }
    bool SalvageMxf(const std::string& video, const std::vector<std::string>&,
                    const std::vector<unsigned long>&, CMxfData& record) override {
        mx_asked.push_back(video.substr(video.rfind('/') + 1));
        if (mx_salvageable.empty() || video.find(mx_salvageable) == std::string::npos)
            return false;
        record.SetDuration(mx_frames);
        record.mx_ulVideoOffset = 32768;
        record.mx_ulVideoSize = mx_frames * 480000ULL;
        return CXMLConvert::StrToTC("01:00:00:00", record.mx_timecode);
    }
    bool SalvageMxfOp1b(const std::string&, const std::vector<std::string>&,
                        const std::vector<unsigned long>&, CMxfData&) override {
        return false;
    }
    bool ResetDuration(const std::string&, const std::vector<std::string>&,
                       const std::vector<unsigned long>&, unsigned long, CMxfData&) override {
        return false;
    }
    bool IsConsumerDV(const std::string&) override { return false; }

private:
    std::string mx_salvageable;
    unsigned long mx_frames;
    std::vector<std::string>& mx_asked;
};

class StandInFactory : public CEssenceFactory {
public:
    StandInFactory() { Register(this); }
    ~StandInFactory() override { Register(nullptr); }
    std::string salvageable;
    unsigned long frames = 0;
    std::vector<std::string> asked;

protected:
    IEssence* create(IFileIOFactory* factory) override {
        return factory ? new StandInEssence(salvageable, frames, asked) : nullptr;
    }
    ICompoundWriter* createWriter(IClip&, bool) override { return nullptr; }
    IXmlReader* createXmlReader() override { return nullptr; }
    IThumbnailData* createThumbnailData(const std::string&, IFileIOFactory*, bool) override {
        return nullptr;
    }
};

}  // namespace kivo_middle_shot_manager::testing
