// CClipLocation: the record of one clip's files on the medium, owned by the clip's location.
// Thumbnail, voice-memo and proxy files change in two phases: an addition or deletion is
// recorded first and made final by Commit or undone by Cancel. Video and audio files are
// recorded only while the clip is being created (the new-clip mark). Paths come from the
// location's file mapper; files are reached through the location's factory.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CFileMapper;
class ClipPlayInfo;

enum CComponentState : unsigned long long {
    STATE_NONE = 0,
    STATE_EXISTS = 1,
    STATE_CREATED = 2,
    STATE_DELETED = 3,
};

class CClipLocation {
public:
    CClipLocation(const std::string& name, IFileIOFactory* factory, CFileMapper* mapper);

    void GetClipPath(std::string& path) const;
    void GetClip2ndPath(std::string& path) const;
    void GetTempClipPath(std::string& path) const;
    long GetVideoPath(std::string& path) const;
    long GetAudioPath(unsigned long channel, std::string& path) const;
    long GetVoicePath(unsigned long memo, std::string& path) const;
    long GetThumbnailPath(std::string& path) const;
    long GetProxyAVPath(std::string& path) const;
    long GetProxyRTMPath(std::string& path) const;

    unsigned long GetAudioChannel() const;
    void GetVoiceMemoIDList(std::list<unsigned long>& ids) const;
    bool IsTempClipFile() const;
    long GetFiles(std::vector<std::string>& files) const;
    void GetPlayInfo(ClipPlayInfo& info) const;

    long CreateVideoFileName();
    long CreateAudioFileName(unsigned long channel);
    long CreateVoiceFileName(unsigned long memo);
    long CreateThumbnailFileName();
    long CreateProxyFileName(unsigned long format);
    long SetProxyFileFormat(unsigned long format);
    // Puts `format` first; false when it was not listed.
    bool addProxyFileFormat(unsigned long format);

    long DeleteThumbnail();
    long DeleteVoice(unsigned long memo);
    long DeleteProxy();
    long DeleteTempClipFile();
    long Delete();
    // Deletes the non-empty paths in order and stops at the first that cannot be deleted.
    bool DeleteFiles(const std::vector<std::string>& paths) const;

    long Commit();
    long Cancel();
    // Renames the clip and its files (long-GOP): 0, or 0xFFFCFFE6 when a file cannot be renamed,
    // with the files already renamed put back and the old name kept.
    long SetClipName(const std::string& name);
    long RenameTempClipFile(bool toSecond);
    long FileRepair();

    // What the location's scan found on the medium, and the end of creation for scanned clips.
    void SetVideo() { mx_bVideo = true; }
    void AddAudioChannel(unsigned long channel) { mx_setAudioChannel.insert(channel); }
    void SetVoiceMemo(unsigned long memo) { mx_mapVoiceMemo[memo] = STATE_EXISTS; }
    void SetThumbnail() { mx_eThumbnail = STATE_EXISTS; }
    void SetProxyAV(unsigned long format);
    void SetProxyRTM() { mx_eProxyRTM = STATE_EXISTS; }
    void SetExisting() { mx_bCreating = false; }
    const std::string& GetClipName() const { return mx_strClipName; }

private:
    // Ends the pending changes: files in state `dropped` are deleted (state none), those in
    // state `kept` exist from now on (Commit: deleted and created; Cancel: the reverse).
    long settle(CComponentState dropped, CComponentState kept);
    std::string currentProxyAVPath() const;
    // The thumbnail (when asked), voice-memo, RTM and listed proxy AV files of the records that
    // are not in state none.
    void recordedFiles(bool thumbnail, std::vector<std::string>& paths) const;
    // The listed proxy AV files, the list emptied.
    void takeProxyAVFiles(std::vector<std::string>& paths);
    // The five files a long-GOP rename moves, for the current name.
    std::vector<std::string> renamedFiles() const;
    bool renameFiles(const std::vector<std::string>& from, const std::vector<std::string>& to,
                     std::vector<std::size_t>& renamed) const;

    bool mx_bCreating;
    std::string mx_strClipName;
    bool mx_bVideo;
    std::set<unsigned long long> mx_setAudioChannel;
    std::map<unsigned long long, CComponentState> mx_mapVoiceMemo;
    CComponentState mx_eThumbnail;
    CComponentState mx_eProxyAV;
    CComponentState mx_eProxyRTM;
    IFileIOFactory* mx_pFileIOFactory;
    std::deque<unsigned long long> mx_dequeProxyFormat;
    CFileMapper* mx_pFileMapper;
};

}  // namespace kivo_middle_clip_manager
