// ILocation: the in-memory index of one contents tree of one clip format on a card root, in slot
// order. Results are long statuses (0 for success) unless declared otherwise. The location
// handle and implementation come with the locations.
#pragma once

#include <list>
#include <string>
#include <vector>

// Declares the abstract contract through which clips of one contents tree are looked up, created,
// renamed and deleted. Callers work on the handle CLocation, which implements the same interface
// and passes calls to the location it is bound to, so code taking an ILocation accepts either.
// Load binds a handle before the clip operations can reach a real location, and Unload ends that
// binding. Most operations find their clip by name.
class IFileIOFactory;

namespace kivo_middle_clip_manager {

// Only declared here, because location_manager.h defines it and itself includes this header.
class ClipCount;
class ClipPlayInfo;

// CLocation overrides every operation below, so a new pure virtual one needs an override there
// too, or the handle becomes abstract and can't be created.
class ILocation {
public:
    // The location's place in a 3D pair, stored as a 32-bit value.
    enum RightLeft : int { NONE = 0, LEFT = 1, RIGHT = 2 };

    // Clone hands out handles as ILocation pointers; deleting one must reach the handle's
    // destructor, which gives its reference back.
    virtual ~ILocation() = default;
    virtual long GetClipNameList(std::vector<std::string>& names) = 0;
    // Counts this location alone, while the ClipCount given to Load covers the whole card root.
    virtual unsigned long GetClipCount() = 0;
    virtual long GetClipName(unsigned long index, std::string& name) = 0;
    virtual long GetFormerPartOfName(const std::string& name, std::string& part) = 0;
    virtual long GetClipFileName(const std::string& name, std::string& path) = 0;
    virtual long GetClip2ndFileName(const std::string& name, std::string& path) = 0;
    virtual long GetVideoFileName(const std::string& name, std::string& path) = 0;
    virtual long GetAudioChannel(const std::string& name, unsigned long& channels) = 0;
    virtual long GetAudioFileName(const std::string& name, unsigned long channel,
                                  std::string& path) = 0;
    virtual long GetVoiceMemoIDList(const std::string& name, std::list<unsigned long>& ids) = 0;
    virtual long GetVoiceFileName(const std::string& name, unsigned long memo,
                                  std::string& path) = 0;
    virtual long GetThumbnailFileName(const std::string& name, std::string& path) = 0;
    virtual long GetProxyAVFileName(const std::string& name, std::string& path) = 0;
    virtual long GetProxyRTMFileName(const std::string& name, std::string& path) = 0;
    // No length comes with the umid pointer, so the caller must supply a complete buffer.
    virtual long CreateClip(const unsigned char* umid, std::string& name) = 0;
    virtual long CreateClip(const unsigned char* umid, ILocation& second, std::string& name) = 0;
    virtual long Create3DLeftClip(const unsigned char* umid, ILocation& right,
                                  std::string& name) = 0;
    virtual long CreateNamedClip(const std::string& name) = 0;
    virtual long CreateVideoFileName(const std::string& name) = 0;
    virtual long CreateAudioFileName(const std::string& name, unsigned long channel) = 0;
    virtual long CreateVoiceFileName(const std::string& name, unsigned long memo) = 0;
    virtual long CreateThumbnailFileName(const std::string& name) = 0;
    virtual long CreateProxyFileName(const std::string& name, unsigned long format) = 0;
    virtual long SetProxyFileFormat(const std::string& name, unsigned long format) = 0;
    virtual long ClipDeleted(const std::string& name) = 0;
    virtual long DeleteVoice(const std::string& name, unsigned long memo) = 0;
    virtual long DeleteThumbnail(const std::string& name) = 0;
    virtual long DeleteProxy(const std::string& name) = 0;
    virtual long Commit(const std::string& name) = 0;
    virtual long Cancel(const std::string& name) = 0;
    // CLocationManager and CLocationID declare their own RightLeft enums with equal values, but
    // passing one of those as side needs a cast.
    virtual long Load(const std::string& path, IFileIOFactory* factory, RightLeft side,
                      unsigned long format, ClipCount* counter) = 0;
    virtual long Unload() = 0;
    // On a handle this shares the location instead of copying its index, so changes made through
    // one handle show through the other.
    virtual ILocation* Clone() = 0;
    virtual long SetCreationNumber(unsigned long number) = 0;
    virtual long GetRightLeft(RightLeft& side) = 0;
    virtual long GetSize(const std::string& name, unsigned long long& bytes) = 0;
    virtual long GetTempClipFileName(const std::string& name, std::string& path) = 0;
    virtual long RenameTempClipFile(const std::string& name, bool flag) = 0;
    virtual long DeleteTempClipFile(const std::string& name) = 0;
    virtual long IsTempClipFile(const std::string& name, bool& temp) = 0;
    virtual long FileRepair(const std::string& name) = 0;
    virtual long GetPlayInfo(const std::string& name, ClipPlayInfo& info) = 0;
    virtual IFileIOFactory* GetFileIOFactory() = 0;
    // The name is passed by non-const reference, so the caller's string can change; pass a copy if
    // the old name is still needed.
    virtual long Rename(std::string& name, const std::string& base,
                        const std::string& shotUmid) = 0;
    virtual long RenameSpannedName(std::string& name, const std::string& shotUmid) = 0;
    // True means success here, the reverse of the long statuses, where 0 does.
    virtual bool GetUnusedNumber(unsigned long start, unsigned long& number) = 0;
    virtual bool IsOneFile() = 0;
};

}  // namespace kivo_middle_clip_manager
