// CLocationImp: the in-memory index of one contents tree of one clip format. It lists the clips
// the contents scan finds, keeps the records of clips being created, counts the clip numbers in
// use and chooses the next one, and answers every file question of a clip through the clip's
// CClipLocation. Reached only through CLocation handles; one caller at a time.
#pragma once

#include <hollin/file_mapper.h>
#include <hollin/location.h>
#include <hollin/refer.h>

#include <map>
#include <set>
#include <string>

namespace kivo_middle_clip_manager {

class CClipLocation;

class CLocationImp : public ILocation, public CRefer, public IScanObserver {
public:
    CLocationImp();
    ~CLocationImp() override;

    long GetClipNameList(std::vector<std::string>& names) override;
    unsigned long GetClipCount() override;
    long GetClipName(unsigned long index, std::string& name) override;
    long GetFormerPartOfName(const std::string& name, std::string& part) override;
    long GetClipFileName(const std::string& name, std::string& path) override;
    long GetClip2ndFileName(const std::string& name, std::string& path) override;
    long GetVideoFileName(const std::string& name, std::string& path) override;
    long GetAudioChannel(const std::string& name, unsigned long& channels) override;
    long GetAudioFileName(const std::string& name, unsigned long channel,
                          std::string& path) override;
    long GetVoiceMemoIDList(const std::string& name, std::list<unsigned long>& ids) override;
    long GetVoiceFileName(const std::string& name, unsigned long memo, std::string& path) override;
    long GetThumbnailFileName(const std::string& name, std::string& path) override;
    long GetProxyAVFileName(const std::string& name, std::string& path) override;
    long GetProxyRTMFileName(const std::string& name, std::string& path) override;
    long CreateClip(const unsigned char* umid, std::string& name) override;
    long CreateClip(const unsigned char* umid, ILocation& second, std::string& name) override;
    long Create3DLeftClip(const unsigned char* umid, ILocation& right, std::string& name) override;
    long CreateNamedClip(const std::string& name) override;
    long CreateVideoFileName(const std::string& name) override;
    long CreateAudioFileName(const std::string& name, unsigned long channel) override;
    long CreateVoiceFileName(const std::string& name, unsigned long memo) override;
    long CreateThumbnailFileName(const std::string& name) override;
    long CreateProxyFileName(const std::string& name, unsigned long format) override;
    long SetProxyFileFormat(const std::string& name, unsigned long format) override;
    long ClipDeleted(const std::string& name) override;
    long DeleteVoice(const std::string& name, unsigned long memo) override;
    long DeleteThumbnail(const std::string& name) override;
    long DeleteProxy(const std::string& name) override;
    long Commit(const std::string& name) override;
    long Cancel(const std::string& name) override;
    long Load(const std::string& path, IFileIOFactory* factory, RightLeft side,
              unsigned long format, ClipCount* counter) override;
    long Unload() override;
    ILocation* Clone() override { return nullptr; }
    long SetCreationNumber(unsigned long number) override;
    long GetRightLeft(RightLeft& side) override;
    long GetSize(const std::string& name, unsigned long long& bytes) override;
    long GetTempClipFileName(const std::string& name, std::string& path) override;
    long RenameTempClipFile(const std::string& name, bool flag) override;
    long DeleteTempClipFile(const std::string& name) override;
    long IsTempClipFile(const std::string& name, bool& temp) override;
    long FileRepair(const std::string& name) override;
    long GetPlayInfo(const std::string& name, ClipPlayInfo& info) override;
    IFileIOFactory* GetFileIOFactory() override { return mx_pFileIOFactory; }
    long Rename(std::string& name, const std::string& base, const std::string& shotUmid) override;
    long RenameSpannedName(std::string& name, const std::string& shotUmid) override;
    bool GetUnusedNumber(unsigned long start, unsigned long& number) override;
    bool IsOneFile() override;

    bool NotifyClip(const std::string& name, unsigned long number, bool oneFile) override;
    bool NotifyAudio(const std::string& name, unsigned long number, unsigned long channel) override;
    bool NotifyVoiceMemo(const std::string& name, unsigned long number,
                         unsigned long memo) override;
    bool NotifyThumbnail(const std::string& name, unsigned long number) override;
    bool NotifyProxy(const std::string& name, unsigned long number, bool isAV,
                     unsigned long format) override;
    bool NotifyVideo(const std::string& name, unsigned long number) override;

private:
    using ClipMap = std::map<std::string, CClipLocation*>;

    CClipLocation* findClip(const std::string& name);
    CClipLocation* findCreatingClip(const std::string& name);
    // The committed record of a scanned file's clip; without one the name becomes unlisted.
    CClipLocation* scannedClip(const std::string& name, unsigned long number);

    void countNumber(unsigned long number);
    void uncountNumber(unsigned long number);
    void releaseNumber(const std::string& name);
    bool isOverMaxClip();
    bool IsUsedClipName(const std::string& name) const;
    // A wished clip name that stays inside the card's folders and that the scan would accept.
    bool isAcceptableName(const std::string& name) const;
    // No held name (other than `self`) is `candidate` or lies in its spanned family.
    bool isFreeFamily(const std::string& candidate, const std::string& self) const;
    void CreateClipLocation(const std::string& name, unsigned long number);
    // The checks every reservation of a new clip with a UMID begins with, recorded under the
    // reserving operation's name.
    long checkNewClip(const char* function, const unsigned char* umid, bool proxyFolder);
    // Moves a record of `map` to a new name, renaming its files.
    long moveRecord(const char* function, ClipMap& map, const std::string& from,
                    const std::string& to);

    unsigned long getUsableNumber(unsigned long number);
    bool getNextNumber(unsigned long low, unsigned long high, unsigned long& number);
    bool nextInGaps(std::map<unsigned long long, unsigned long long>::const_iterator from,
                    unsigned long until, unsigned long max, unsigned long& number);
    bool getUnusedNumber(unsigned long start, ILocation& right, unsigned long& number);

    ClipMap mx_mapClipLocation;
    ClipMap mx_mapCreatingClipLocation;
    std::map<unsigned long long, unsigned long long> mx_mapClipNumber;
    std::set<std::string> mx_setUnlistedClipName;
    bool mx_bHasCreationNumber;
    unsigned long long mx_ulCreationNumber;
    bool mx_bUnloaded;
    IFileIOFactory* mx_pFileIOFactory;
    RightLeft mx_eRightLeft;
    CFileMapper* mx_pFileMapper;
    ClipCount* mx_pClipCount;
};

}  // namespace kivo_middle_clip_manager
