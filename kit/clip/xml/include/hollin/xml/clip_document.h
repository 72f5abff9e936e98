// The text of a clip's XML: CClipDocument writes one clip of the clip model in the lowest schema
// version that holds it (the long-GOP configuration has one fixed version), in complete or
// temporary mode, and for a save to two places the second text with blank card serial numbers.
// It touches no file: the clip writers write what it built.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <hollin/xml/xml_convert.h>
#include <hollin/xml/xml_document.h>

namespace kivo_middle_clip_manager {

class CClipImp;
class Config;
class IProxy;
class IProxyAudio;
class IProxyVideo;
class IShootingLocation;

class CClipDocument {
public:
    // `blankSerial`: the relation's card serial numbers are written empty (a save through a
    // factory other than the clip's own). `dual`: a second text is built too (SaveClipDual).
    CClipDocument(bool blankSerial, bool dual);
    ~CClipDocument();
    CClipDocument(const CClipDocument&) = delete;
    CClipDocument& operator=(const CClipDocument&) = delete;

    // Builds the texts; `complete` false is the temporary save of a clip being recorded. 0, or
    // the code of the first failure, after which the texts must not be written.
    long SetClip(CClipImp& clip, bool complete);
    const std::string& GetXMLString() const { return mx_pDocument->GetString(); }
    const std::string& GetXMLSubString() const;

    // Where the user area begins in the main text; false when the clip has none. The clip's
    // record is the writer's to set, once the text is in the clip's own file.
    bool GetUserAreaPosition(unsigned long& position) const;

    static XML_VERSION GetVersion(CClipImp& clip);
    static bool isVersion2_0(CClipImp& clip);
    static bool isVersion3_0(CClipImp& clip);
    static bool isVersion3_1(CClipImp& clip);
    static bool isVersion3_2(CClipImp& clip);

private:
    // Each step ends what it started, or raises the failure's code to SetClip.
    std::vector<std::string> RootAttributes(const Config& config, CClipImp& clip);
    void SaveClip(CClipImp& clip);
    void SaveClipDual(CClipImp& clip);
    void SaveClipHead(CXMLDocument& document, CClipImp& clip, bool clipName,
                      const std::vector<std::string>& root);
    void SaveEssenceList(CClipImp& clip, bool oneFile);
    void SaveRelation(CXMLDocument& document, CClipImp& clip, bool blankSerial);
    void SaveUserArea(CClipImp& clip);
    void SaveClipMetadata(CClipImp& clip);
    void SaveAccess(CClipImp& clip);
    void SaveDevice(CClipImp& clip);
    void SaveShoot(CClipImp& clip, unsigned long dataSource);
    void SaveLocation(IShootingLocation& location);
    void SaveScenario(CClipImp& clip);
    void SaveNews(CClipImp& clip);
    void SaveMemo(CClipImp& clip);
    void SaveThumbnail(CClipImp& clip);
    void SaveProxy(CClipImp& clip);
    void SaveProxyVideo(IProxyVideo& video);
    void SaveProxyAudio(IProxyAudio& audio);

    std::unique_ptr<CXMLDocument> mx_pDocument;
    std::unique_ptr<CXMLDocument> mx_pSubDocument;
    bool mx_bComplete = true;
    bool mx_bBlankSerial;
    bool mx_bUserArea = false;
    unsigned long mx_ulUserAreaPos = 0;
};

}  // namespace kivo_middle_clip_manager
