// The location handle CLocation (unbound, it answers through a process-wide null location) and
// the location manager of a card root: one location per clip format, the root's clip count,
// its clip names and the preparation of an empty root.
#pragma once

#include <hollin/location.h>
#include <hollin/refer.h>

#include <map>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {

class CClipName;

// The committed clips of a whole card root, which bounds how many clips may be created.
class ClipCount {
public:
    virtual unsigned long GetCount() = 0;
    virtual ~ClipCount() = default;
};

class CLocation : public CReferer<ILocation> {
public:
    CLocation() = default;
    // The copy is bound to the same location and holds its own reference.
    CLocation(const CLocation& other) = default;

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
    // A bound handle answers 0xFFFCFFF0; a failed load leaves the handle unbound.
    long Load(const std::string& path, IFileIOFactory* factory, RightLeft side,
              unsigned long format, ClipCount* counter) override;
    // Unloads the location and lets it go; 0xFFFCFFF6 when unbound.
    long Unload() override;
    // A new handle on the same location, owned by the caller; null when unbound.
    ILocation* Clone() override;
    long SetCreationNumber(unsigned long number) override;
    long GetRightLeft(RightLeft& side) override;
    long GetSize(const std::string& name, unsigned long long& bytes) override;
    long GetTempClipFileName(const std::string& name, std::string& path) override;
    long RenameTempClipFile(const std::string& name, bool flag) override;
    long DeleteTempClipFile(const std::string& name) override;
    long IsTempClipFile(const std::string& name, bool& temp) override;
    long FileRepair(const std::string& name) override;
    long GetPlayInfo(const std::string& name, ClipPlayInfo& info) override;
    IFileIOFactory* GetFileIOFactory() override;
    long Rename(std::string& name, const std::string& base, const std::string& shotUmid) override;
    long RenameSpannedName(std::string& name, const std::string& shotUmid) override;
    bool GetUnusedNumber(unsigned long start, unsigned long& number) override;
    bool IsOneFile() override;

    ILocation* getImp() override;
};

// Thrown by the manager's constructor with the code of the failed load.
class LocationException {
public:
    explicit LocationException(long code) : mx_lCode(code) {}
    long GetCode() const { return mx_lCode; }

private:
    long mx_lCode;
};

class CLocationManager : public ClipCount {
public:
    enum RightLeft : int { NONE = 0, LEFT = 1, RIGHT = 2 };

    // A manager of the root, or null with the format-0 load's code in *code. The caller gives
    // it back with Unload.
    static CLocationManager* Load(const std::string& path, IFileIOFactory* factory, RightLeft side,
                                  long* code);
    // Makes the contents folders of both formats under `path` (CInitEnv).
    static long InitEnv(const std::string& path, IFileIOFactory* factory);

    // Loads both formats; throws LocationException when format 0 fails. A failed format 1 is
    // left out.
    CLocationManager(const std::string& path, IFileIOFactory* factory, RightLeft side);
    ~CLocationManager() override;
    CLocationManager(const CLocationManager&) = delete;
    CLocationManager& operator=(const CLocationManager&) = delete;

    unsigned long GetCount() override;
    CLocation* GetLocation(unsigned long format);
    bool SetCreationNumber(unsigned long format, unsigned long number);
    bool GetClipNameList(std::vector<CClipName>& names);
    // Unloads every location and deletes the manager.
    void Unload();

private:
    std::map<unsigned long, CLocation*> mx_mapLocation;
};

}  // namespace kivo_middle_clip_manager
