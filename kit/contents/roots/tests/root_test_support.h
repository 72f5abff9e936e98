// Card roots made at test time: contents trees prepared by the root library, clips recorded into
// them through a root (1080-line DV clip XML over a small video file), an observer that keeps
// what the root tells it, a load that stops when asked, and xmllint's reading of clip files.
#pragma once

#include <hollin/clip_handle.h>
#include <hollin/clip_status.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/video.h>
#include <hollin/xml/xml_convert.h>
#include <mostel/codec.h>
#include <mostel/datetime.h>
#include <mostel/log.h>
#include <nollan/umid.h>
#include <tarnel/root.h>
#include <wendal/file_io.h>

#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::roots_testing {

using Lines = std::vector<std::string>;
// The codes as the roots answer them, zero-extended.
constexpr long kNotAvailable = 0xFFFBFFFB;
constexpr long kNotLoaded = 0xFFFBFFF8;
constexpr long kStopped = 0xFFFBFFF7;
constexpr long kLoadFailed = 0xFFFBFFFA;
constexpr long kNoClip = 0xFFFBFFF9;
constexpr long kRightRoot = 0xFFFBFFFE;
constexpr long kScan = 0xFFFCFFEB;

// A fresh folder with the contents tree of both clip formats.
inline std::string MakeRootFolder(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    EXPECT_EQ(CRoot::InitEnv(folder, factory), 0);
    factory->Release();
    return folder;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string NameOf(IClip& clip) {
    std::string name;
    EXPECT_EQ(clip.GetName(name), 0);
    return name;
}

// The 32 bytes of a new basic UMID of the given eye.
// Never the same UMID twice in one test process: two made within one 1/48000 s tick differ only by
// six random bits, and tests that make several in a row rely on them being distinct.
inline std::string NewUmid(UMID_LR_TYPE eye) {
    static std::set<std::string> issued;
    for (;;) {
        CUmidBasic umid;
        unsigned char bytes[32] = {};
        EXPECT_TRUE(umid.CreateBasicUmid(6, eye) && umid.GetBasicUmid(bytes));
        std::string text(reinterpret_cast<const char*>(bytes), sizeof bytes);
        if (issued.insert(text).second) return text;
    }
}

// Gives the recording's clip the values of a three-frame 1080-line DV clip over a 4 KiB file.
inline void FillRecording(CCreatingClip& recording) {
    CVideoGetting getting;
    std::string path;
    ASSERT_EQ(recording.GetVideoGetting(getting), 0);
    ASSERT_EQ(getting.GetFileName(path), 0);
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::DVCPROHD), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    ASSERT_EQ(video.SetStartByteOffset(32768), 0);
    ASSERT_EQ(video.SetDataSize(3 * 480000), 0);
    ASSERT_EQ(video.SetValidAudioFlag(true), 0);
    ASSERT_EQ(recording.SetDuration(3), 0);
    ASSERT_EQ(recording.SetDataSource(1), 0);
}

// Records one clip into the root, created at `created` (UTC seconds); its name, or "" on failure.
inline std::string Record(IRoot& root, long long created, const std::string* name = nullptr,
                          const unsigned char* umid = nullptr) {
    CDateTime::OverrideClock(created, 0);
    CCreatingClip recording(1, 0, 0);
    long status = root.CreateClip(recording, umid, name);
    EXPECT_EQ(status, 0);
    if (status != 0) return "";
    FillRecording(recording);
    CClip clip;
    status = recording.Register(clip);
    EXPECT_EQ(status, 0);
    return status == 0 ? NameOf(clip) : "";
}

// Tells every notice of the root as a line: "loaded A B", "unloaded A B".
class Observer : public IRootNotify {
public:
    Lines lines;
    IRoot* unloadedRoot = nullptr;
    bool Loaded(CClipIterator& clips) override {
        lines.push_back("loaded" + Names(clips));
        return true;
    }
    bool Unloaded(IRoot* root, CClipIterator& clips) override {
        unloadedRoot = root;
        lines.push_back("unloaded" + Names(clips));
        return true;
    }
    static std::string Names(CClipIterator& clips) {
        std::string text;
        for (clips.Reset(); clips.IsValid(); clips.Next()) text += " " + NameOf(*clips.Get());
        return text;
    }
};

// Asks to stop once it has been asked `allowed` times.
class StopAfter : public CState {
public:
    explicit StopAfter(unsigned allowed) : mx_allowed(allowed) {}
    bool IsStopRequested() const override { return ++mx_asked > mx_allowed; }
    unsigned asked() const { return mx_asked; }

private:
    unsigned mx_allowed;
    mutable unsigned mx_asked = 0;
};

inline Lines ListNames(IRoot& root, long expected = 0) {
    CClipIterator clips;
    EXPECT_EQ(root.GetClipList(clips), expected);
    Lines names;
    for (; clips.IsValid(); clips.Next()) names.push_back(NameOf(*clips.Get()));
    return names;
}

// The clip names of the root's clip files, ordered by the creation date xmllint reads from each
// file and then by name, as `sort` orders the lines (dates share one zone, so text order is
// time order).
inline Lines XmlOrder(const std::string& root) {
    const auto listed = vesk_test::Run(
        "cd " + vesk_test::ShellQuote(root + "/CONTENTS/CLIP") +
        " && for f in *.XML; do [ -e \"$f\" ] || continue; printf '%s %s\\n' \"$(xmllint --xpath "
        "\"string(//*[local-name()='CreationDate'])\" \"$f\")\" \"${f%.XML}\"; done | LC_ALL=C sort");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    Lines names;
    std::istringstream in(listed.output);
    for (std::string date, name; in >> date >> name;) names.push_back(name);
    return names;
}

}  // namespace kivo_middle_clip_manager::roots_testing
