// A clip double for the free functions on IClip: name, UMID, duration and video are the test's;
// every other operation answers 0xFFFCFFEA (or false, 0, null) and is never asked.
#pragma once

#include <hollin/clip.h>
#include <hollin/clip_status.h>
#include <hollin/items.h>
#include <hollin/video.h>

#include <list>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {

// Lets a test drive code that takes an IClip with answers of its own choosing. The test fills the
// public fields and hands the object over; the getters read those fields at the time of the call,
// so a field changed between two calls shows in the next answer. Name, UMID, duration and user
// area each pair a value with a status: status 0 copies the value out, another status is returned
// with the caller's output left alone. Setting or clearing the user area writes the field that
// reading it returns, and these calls are logged in order. The pointers are borrowed and never
// deleted here.
class FakeClip : public IClip {
public:
    // Returned with the output parameters untouched, so code that strays onto an operation the
    // test did not set up meets an error status instead of a plausible value.
    static constexpr long kUnanswered = CLIP_ERR_NOT_AVAILABLE;

    std::string name;
    std::string umid;
    unsigned long duration = 0;
    // Each status gates its own getter alone: a nonzero umidStatus makes GetUMID fail while
    // GetName and GetDuration still answer. That lets a test fail one step of a sequence at a
    // time.
    long nameStatus = 0, umidStatus = 0, durationStatus = 0;
    IVideoGetting* video = nullptr;  // bound on request; null answers 0xFFFCFFFA
    // Handed to SetImp together with video and otherwise unread; it stays null unless the test
    // sets it.
    CRefer* videoRefer = nullptr;
    long videoStatus = 0;            // answered after a successful binding

    long GetName(std::string& out) override {
        // The copy depends on the status, so a caller that reads its string after a failure finds
        // what it had put there itself.
        if (nameStatus == 0) out = name;
        return nameStatus;
    }
    long GetUMID(std::string& out) override {
        if (umidStatus == 0) out = umid;
        return umidStatus;
    }
    long GetDuration(unsigned long& out) override {
        if (durationStatus == 0) out = duration;
        return durationStatus;
    }
    // Both pointers are returned as they stand, null until the test sets them, and the objects
    // behind them must outlive the calls made through this clip.
    IFileIOFactory* factory = nullptr;
    ITempFile* tempFile = nullptr;
    std::string userArea;
    // SetUserArea and ClearUserArea ignore this status and return 0, so a test can make reading
    // fail while writing still works.
    long userAreaStatus = 0;   // what GetUserArea answers
    // Grows by one entry a call and is never emptied here, so a test can check both the order and
    // the number of calls.
    std::vector<std::string> userAreaCalls;

    IFileIOFactory* GetFileIOFactory() override { return factory; }
    ITempFile* GetTempFile() override { return tempFile; }
    long GetUserArea(std::string& area) override {
        // Logged before the status is looked at, so a refused read leaves its entry too.
        userAreaCalls.push_back("get");
        if (userAreaStatus == 0) area = userArea;
        return userAreaStatus;
    }
    long SetUserArea(const std::string& area) override {
        // An area "ab" is logged as "set ab". An empty one gives "set " with the trailing space,
        // which tells it apart from "clear" although both leave userArea empty.
        userAreaCalls.push_back("set " + area);
        userArea = area;
        return 0;
    }
    long ClearUserArea() override {
        userAreaCalls.push_back("clear");
        userArea.clear();
        return 0;
    }
    // Three outcomes, checked in this order: no video leaves the item untouched, a binding refused
    // by SetImp is an invalid argument, and otherwise videoStatus is the answer. A nonzero
    // videoStatus therefore reports a failure on an item that has already been bound.
    long GetVideoGetting(IVideoGetting& item) override {
        if (!video) return CLIP_ERR_NOT_SET;
        return item.SetImp(video, videoRefer) ? videoStatus : CLIP_ERR_INVALID_ARG;
    }

    bool SetImp(IClip*, CRefer*) override { return false; }
    long GetFormerPartOfName(std::string&) override { return kUnanswered; }
    long GetType(unsigned long&) override { return kUnanswered; }
    long ResetDuration(unsigned long) override { return kUnanswered; }
    long GetEditUnit(unsigned long&) override { return kUnanswered; }
    long GetUserClipName(std::string&) override { return kUnanswered; }
    long SetUserClipName(const std::string&) override { return kUnanswered; }
    long ClearUserClipName() override { return kUnanswered; }
    long GetDataSource(unsigned long&) override { return kUnanswered; }
    long GetShotMark(bool&) override { return kUnanswered; }
    long SetShotMark(bool) override { return kUnanswered; }
    long ClearShotMark() override { return kUnanswered; }
    long GetCreator(std::string&) override { return kUnanswered; }
    long SetCreator(const std::string&) override { return kUnanswered; }
    long ClearCreator() override { return kUnanswered; }
    long GetCreationDate(CDateTime&) override { return kUnanswered; }
    long GetUpdatePerson(std::string&) override { return kUnanswered; }
    long SetUpdatePerson(const std::string&) override { return kUnanswered; }
    long ClearUpdatePerson() override { return kUnanswered; }
    long GetUpdateDate(CDateTime&) override { return kUnanswered; }
    long GetShooter(std::string&) override { return kUnanswered; }
    long SetShooter(const std::string&) override { return kUnanswered; }
    long ClearShooter() override { return kUnanswered; }
    long GetStartDate(CDateTime&) override { return kUnanswered; }
    long GetEndDate(CDateTime&) override { return kUnanswered; }
    long GetShootingLocation(IShootingLocation&) override { return kUnanswered; }
    long CreateShootingLocation(IShootingLocation&) override { return kUnanswered; }
    long DeleteShootingLocation() override { return kUnanswered; }
    long GetRelation(IRelation&) override { return kUnanswered; }
    long CreateRelation(unsigned long, IRelation&) override { return kUnanswered; }
    long DeleteRelation() override { return kUnanswered; }
    // A count has no room for an error status, so the answer is 0 and a loop over the channels
    // does nothing. The text and voice memo counts below work the same way.
    unsigned long GetAudioChannel() override { return 0; }
    long GetAudioGetting(unsigned long, IAudioGetting&) override { return kUnanswered; }
    long GetRealTimeData(unsigned long&) override { return kUnanswered; }
    long GetDevice(IDevice&) override { return kUnanswered; }
    long CreateDevice(IDevice&) override { return kUnanswered; }
    long DeleteDevice() override { return kUnanswered; }
    long GetScenario(IScenario&) override { return kUnanswered; }
    long CreateScenario(IScenario&) override { return kUnanswered; }
    long DeleteScenario() override { return kUnanswered; }
    long GetNews(INews&) override { return kUnanswered; }
    long CreateNews(INews&) override { return kUnanswered; }
    long DeleteNews() override { return kUnanswered; }
    unsigned long GetTextMemoCount() override { return 0; }
    long GetTextMemoIDList(std::list<unsigned long>&) override { return kUnanswered; }
    long GetTextMemo(unsigned long, ITextMemo&) override { return kUnanswered; }
    long CreateTextMemo(ITextMemo&) override { return kUnanswered; }
    long DeleteMemo(unsigned long) override { return kUnanswered; }
    unsigned long GetVoiceMemoCount() override { return 0; }
    long GetVoiceMemoIDList(std::list<unsigned long>&) override { return kUnanswered; }
    long GetVoiceMemo(unsigned long, IVoiceMemo&) override { return kUnanswered; }
    long CreateVoiceMemo(IVoiceMemo&) override { return kUnanswered; }
    long GetThumbnail(IThumbnail&) override { return kUnanswered; }
    long CreateThumbnail(IThumbnail&) override { return kUnanswered; }
    long DeleteThumbnail() override { return kUnanswered; }
    long GetProxy(IProxy&) override { return kUnanswered; }
    long CreateProxy(IProxy&) override { return kUnanswered; }
    long DeleteProxy() override { return kUnanswered; }
    long Delete() override { return kUnanswered; }
    long Load() override { return kUnanswered; }
    long Save(CDateTime*, CDateTime*, bool) override { return kUnanswered; }
    long SaveInTwoLocation(CLocationManager&) override { return kUnanswered; }
    long Unload() override { return kUnanswered; }
    long RegisterNotify(IClipNotify*) override { return kUnanswered; }
    long UnregisterNotify(IClipNotify*) override { return kUnanswered; }
    long Clone(IClip&) override { return kUnanswered; }
    long GetKivoSerialNo(std::string&) override { return kUnanswered; }
    long SetKivoSerialNo(const std::string&) override { return kUnanswered; }
    long GetSlotNumber(unsigned long&) override { return kUnanswered; }
    long Is3DRightLocation(bool&) override { return kUnanswered; }
    long SetLocationID(const CLocationID*) override { return kUnanswered; }
    const CLocationID* GetLocationID() override { return nullptr; }
    long GetSize(unsigned long long&) override { return kUnanswered; }
    // These flags are plain defaults and not one coherent state: the clip reports no error and yet
    // no valid version, and it can be neither played nor salvaged.
    bool IsError() override { return false; }
    bool IsValidVersion() override { return false; }
    bool CanPlay() override { return false; }
    bool CanSalvage() override { return false; }
    long Salvage() override { return kUnanswered; }
    long GetDimensionType(unsigned long&) override { return kUnanswered; }
    bool IsLongGop() override { return false; }
    long GetAttachedXmlFile(std::string&) override { return kUnanswered; }
};

}  // namespace kivo_middle_clip_manager::testing_support
