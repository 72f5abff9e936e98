// The loaders of the clip's descriptive items: relation, thumbnail, proxy (with its video and
// audio streams), shooting location, scenario, news and memos.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "XMLLoader.h"
#include "hollin/clip_error.h"
#include "hollin/items.h"
#include "hollin/proxy.h"

namespace kivo_middle_clip_manager {

// Declares loaders that collect the text and attributes of small XML subtrees into item objects or
// plain fields. A loader numbers its elements, and those numbers are the ids by which ProcValue,
// ProcAttrValue and ErrorNoElement tell them apart. Most derive from CXMLLoaderLeaves and so
// override only the hooks they need, while relation and memo read attributes and derive from
// CXMLLoader directly. The proxy loader is the one that hands parts of its subtree to child
// loaders, which receive the proxy object through their constructors. The memo loader gathers its
// values in fields and has closing steps for text and voice memos.
class CProxyImp;

// Loaders whose elements take no attribute and that create no child loader.
class CXMLLoaderLeaves : public CXMLLoader {
protected:
    using CXMLLoader::CXMLLoader;
    void ProcAttrValue(int, const char**) override {}
    // A null return means that the element gets no loader of its own. CXMLLoaderProxy replaces
    // this default, so the base does not guarantee the absence of children for its subclasses.
    CXMLLoader* CreateLoader(int) override { return nullptr; }
    void StartLoader() override {}
    void EndLoader() override {}
};

class CXMLLoaderRelation : public CXMLLoader {
public:
    explicit CXMLLoaderRelation(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int id, const char** ppAtts) override;
    void ErrorNoElement(int id) override;
    CXMLLoader* CreateLoader(int) override { return nullptr; }
    void StartLoader() override {}
    void EndLoader() override {}

private:
    bool CreateRelation(unsigned long offset);
    void ProcOffsetInShot();
    // One routine serves several text items: the caller passes the CRelation setter that takes the
    // string, and the element name to use with it. A setter must therefore take a const
    // std::string& and return a long result.
    void ProcText(long (CRelation::*setter)(const std::string&), const char* name);

    Element mx_elRelation{0, "Relation"};
    Element mx_elOffsetInShot{1, "OffsetInShot"};
    Element mx_elGlobalShotID{2, "GlobalShotID"};
    Element mx_elConnection{3, "Connection"};
    Element mx_elTop{4, "Top"};
    // The names "ClipName" and "GlobalClipID" occur under Top, Previous and Next alike, so a name
    // cannot tell which clip is meant. The id does: ClipName is 5 under Top, 9 under Previous and
    // 13 under Next. Keep the ids distinct when adding elements.
    Element mx_elTopClipName{5, "ClipName"};
    Element mx_elTopUMID{6, "GlobalClipID"};
    // The three serial elements have no initializer here, unlike their neighbours. The numbering
    // around them leaves 7, 11 and 15 unused, so do not give those ids to another element.
    Element mx_elTopSerial;
    Element mx_elPrevious{8, "Previous"};
    Element mx_elPrevClipName{9, "ClipName"};
    Element mx_elPrevUMID{10, "GlobalClipID"};
    Element mx_elPrevSerial;
    Element mx_elNext{12, "Next"};
    Element mx_elNextClipName{13, "ClipName"};
    Element mx_elNextUMID{14, "GlobalClipID"};
    Element mx_elNextSerial;
    CRelation mx_relation;
};

class CXMLLoaderThumbnail : public CXMLLoaderLeaves {
public:
    explicit CXMLLoaderThumbnail(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ErrorNoElement(int id) override;
    void StartLoader() override;

private:
    Element mx_elThumbnail{0, "Thumbnail"};
    Element mx_elFrameOffset{1, "FrameOffset"};
    Element mx_elThumbnailFormat{2, "ThumbnailFormat"};
    Element mx_elWidth{3, "Width"};
    Element mx_elHeight{4, "Height"};
    CThumbnail mx_thumbnail;
    bool mx_bActive = false;
};

class CXMLLoaderProxy : public CXMLLoaderLeaves {
public:
    explicit CXMLLoaderProxy(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ErrorNoElement(int id) override;
    // Overrides the null default of CXMLLoaderLeaves, because the video and audio streams have
    // loaders of their own. Their element names appear twice for that reason: as ids 3 and 4 here,
    // and as id 0, the root, in the child loaders.
    CXMLLoader* CreateLoader(int id) override;
    void StartLoader() override;

private:
    Element mx_elProxy{0, "Proxy"};
    Element mx_elProxyFormat{1, "ProxyFormat"};
    Element mx_elProxyElementList{2, "ProxyElementList"};
    Element mx_elProxyVideo{3, "ProxyVideo"};
    Element mx_elProxyAudio{4, "ProxyAudio"};
    // Null until a proxy has been obtained, so code that runs before then must not dereference it.
    CProxyImp* mx_pProxy = nullptr;
};

class CXMLLoaderProxyVideo : public CXMLLoaderLeaves {
public:
    CXMLLoaderProxyVideo(Argument& argument, IProxy* proxy);

protected:
    void ProcValue(int id) override;
    void ErrorNoElement(int id) override;
    void StartLoader() override;

private:
    // Marks the proxy as a whole as faulty, not the single field, and reports the text now in
    // mx_strText. It must be called while that buffer still holds the refused value.
    void invalid(const char* name) {
        mx_error.proxy = 1;
        XML_INVALID(name, mx_strText);
    }

    Element mx_elProxyVideo{0, "ProxyVideo"};
    Element mx_elCodec{1, "ProxyVideoCodec"};
    Element mx_elBitRate{2, "ProxyVideoBitRate"};
    Element mx_elFrameRate{3, "ProxyFrameRate"};
    Element mx_elResolution{4, "ProxyResolution"};
    Element mx_elAspectRatio{5, "AspectRatio"};
    Element mx_elOnScreenTimecode{6, "OnScreenTimecode"};
    IProxy* mx_pProxy;
    CProxyVideo mx_video;
    bool mx_bActive = false;
};

class CXMLLoaderProxyAudio : public CXMLLoaderLeaves {
public:
    CXMLLoaderProxyAudio(Argument& argument, CProxyImp* proxy);

    // From `start`, skips blanks and finds the next item up to a blank or the end.
    static bool GetItem(const std::string& text, std::size_t start, std::size_t& position,
                        std::size_t& length);

protected:
    void ProcValue(int id) override;
    void ErrorNoElement(int id) override;
    void StartLoader() override;

private:
    void ProcOriginalChannel();

    Element mx_elProxyAudio{0, "ProxyAudio"};
    Element mx_elCodec{1, "ProxyAudioCodec"};
    Element mx_elBitRate{2, "ProxyAudioBitRate"};
    Element mx_elSamplingRate{3, "ProxySamplingRate"};
    Element mx_elOriginalChannel{4, "OriginalChannel"};
    // Passed in by the creator and held as a plain pointer. The class declares no destructor that
    // would free it, so the proxy must outlive this loader.
    CProxyImp* mx_pProxy;
    CProxyAudio mx_audio;
    bool mx_bActive = false;
};

class CXMLLoaderLocation : public CXMLLoaderLeaves {
public:
    explicit CXMLLoaderLocation(Argument& argument);

    // A signed fixed-point number: the plus or minus letter, an integer part no larger than
    // `maximum`, and exactly `decimals` digits after a point; the value is scaled by
    // 10^decimals.
    static bool StringToNumber(const std::string& text, long& value, char plus, char minus,
                               long maximum, unsigned long decimals);

protected:
    void ProcValue(int id) override;
    // The empty body means that an absent location element raises no error through this hook. The
    // news loader does the same, whereas the scenario loader has a handler for missing elements.
    void ErrorNoElement(int) override {}
    void StartLoader() override;
    void EndLoader() override;

private:
    Element mx_elLocation{0, "Location"};
    Element mx_elAltitude{1, "Altitude"};
    Element mx_elLongitude{2, "Longitude"};
    Element mx_elLatitude{3, "Latitude"};
    Element mx_elSource{4, "Source"};
    Element mx_elPlaceName{5, "PlaceName"};
    CShootingLocation mx_location;
};

class CXMLLoaderScenario : public CXMLLoaderLeaves {
public:
    explicit CXMLLoaderScenario(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ErrorNoElement(int id) override;
    void StartLoader() override;

private:
    Element mx_elScenario{0, "Scenario"};
    Element mx_elProgramName{1, "ProgramName"};
    // The trailing dot belongs to the element name, here and in "TakeNo."; without it the name
    // would be a different one.
    Element mx_elSceneNo{2, "SceneNo."};
    Element mx_elTakeNo{3, "TakeNo."};
    CScenario mx_scenario;
};

class CXMLLoaderNews : public CXMLLoaderLeaves {
public:
    explicit CXMLLoaderNews(Argument& argument);

protected:
    void ProcValue(int id) override;
    void ErrorNoElement(int) override {}
    void StartLoader() override;
    void EndLoader() override;

private:
    Element mx_elNews{0, "News"};
    Element mx_elReporter{1, "Reporter"};
    Element mx_elPurpose{2, "Purpose"};
    Element mx_elObject{3, "Object"};
    CNews mx_news;
};

class CMemoImp;

class CXMLLoaderMemo : public CXMLLoader {
public:
    // The id set is taken by non-const reference, so it belongs to the caller and must outlive the
    // loader. Ids put into it stay visible to whoever else holds the same set.
    CXMLLoaderMemo(Argument& argument, std::set<unsigned long>& memoIDs);

protected:
    void ProcValue(int id) override;
    void ProcAttrValue(int id, const char** ppAtts) override;
    void ErrorNoElement(int id) override;
    CXMLLoader* CreateLoader(int) override { return nullptr; }
    void StartLoader() override {}
    void EndLoader() override;

private:
    void ProcAttrMemo(const char** ppAtts);
    // The pointer is passed by reference here and in endLoaderVoice, so these steps can hand a
    // memo object back to their caller. endLoaderCommon takes it by value and can only work on a
    // memo that already exists.
    void endLoaderText(CMemoImp*& memo);
    void endLoaderVoice(CMemoImp*& memo);
    void endLoaderCommon(CMemoImp* memo);
    // A table code held with its stored flag; an unknown text is an invalid memo value.
    void holdCode(const CXMLConvert::Pair* table, unsigned long count, const char* name,
                  unsigned long& code, bool& stored);

    Element mx_elMemo{0, "Memo"};
    Element mx_elOffset{1, "Offset"};
    Element mx_elPerson{2, "Person"};
    Element mx_elText{3, "Text"};
    Element mx_elVoice{4, "Voice"};
    Element mx_elVoiceFormat{5, "VoiceFormat"};
    Element mx_elVoiceSamplingRate{6, "VoiceSamplingRate"};
    Element mx_elVoiceBitsPerSample{7, "VoiceBitsPerSample"};
    Element mx_elRecCondition{8, "RecCondition"};

    std::set<unsigned long>& mx_setMemoID;
    CMemoError mx_memoError;
    unsigned long mx_ulMemoID = 0;
    // Kept apart from the id because 0 is also the initial value of mx_ulMemoID and so cannot show
    // whether an id was read. The stored flags below do the same for their numbers.
    bool mx_bMemoIDValid = false;
    unsigned long mx_ulOffset = 0;
    bool mx_bOffsetStored = false;
    std::string mx_strPerson;
    std::string mx_strText2;  // the memo text ("Text"); the buffer holds the current leaf
    unsigned long mx_ulSamplingRate = 0;
    bool mx_bSamplingRateStored = false;
    unsigned long mx_ulBitsPerSample = 0;
    bool mx_bBitsPerSampleStored = false;
    unsigned long mx_ulRecCondition = 0;
    bool mx_bRecConditionStored = false;
};

}  // namespace kivo_middle_clip_manager
