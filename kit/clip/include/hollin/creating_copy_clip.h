// New clips made from existing ones, as recordings the caller finishes with Register or gives up:
// an exact copy (same UMID and, where free, the same name), a conversion, a move of the essence
// files into a new clip, and a trimmed range. A copy handle can also overwrite the attachments
// and descriptive values of one clip with those of another, with backups that come back unless
// the overwrite is registered.
#pragma once

#include <hollin/clip_group.h>
#include <hollin/creating_clip_handle.h>
#include <hollin/memo.h>
#include <hollin/proxy.h>

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CCreatingClipImp;

// One attachment file moved aside to its backup name: the path with its last character "~".
class CFileBackup {
public:
    CFileBackup(IFileIOFactory* factory, const std::string& path)
        : mx_pFactory(factory), mx_strPath(path) {}
    std::string GetBackupName() const;
    bool Backup();   // path to backup name
    bool Restore();  // backup name to path
    bool Clear();    // the backup file removed

private:
    IFileIOFactory* mx_pFactory;
    std::string mx_strPath;
};

// The values of one text or voice memo, made again on another clip by Create.
class CMemoData {
public:
    unsigned long GetID() const { return mx_ulID; }
    bool IsText() const { return mx_bText; }
    long Set(unsigned long id, CTextMemo& memo);
    long Set(unsigned long id, CVoiceMemo& memo);
    long Create(IClip& clip) const;

private:
    unsigned long mx_ulID = 0;
    bool mx_bText = true;
    std::string mx_strText;
    unsigned long mx_ulBitsPerSample = 0;
    unsigned long mx_ulSamplingRate = 0;
    unsigned long mx_ulOffset = 0;
    bool mx_bOffset = false;
    std::string mx_strPerson;
    bool mx_bPerson = false;
    unsigned long mx_ulRecCondition = 0;
    bool mx_bRecCondition = false;
};

class CThumbnailData {
public:
    long Set(IThumbnail& thumbnail);  // a failure leaves it absent
    long Create(IClip& clip) const;   // nothing when absent
    bool IsPresent() const { return mx_bPresent; }

private:
    bool mx_bPresent = false;
    unsigned long mx_ulFrameOffset = 0;
    unsigned long mx_ulWidth = 0;
    unsigned long mx_ulHeight = 0;
};

class CProxyData {
public:
    static constexpr unsigned long MAX_CHANNEL = 4;
    long Set(IProxy& proxy);
    // A proxy from the kept format; the class-wide proxy format is put back afterwards.
    long Create(IClip& clip) const;
    bool IsPresent() const { return mx_bPresent; }

private:
    bool mx_bPresent = false;
    CProxyFormat mx_format;
    std::vector<unsigned long> mx_vecOriginal[MAX_CHANNEL];
};

class CCreatingCopyClip : public CCreatingClip {
public:
    CCreatingCopyClip() : CCreatingClip(0, 0, 0) {}
    ~CCreatingCopyClip() override;

    // The exact copy of `source` in `destination`'s location of its format.
    virtual long Initialize(IClip& source, CLocationManager& destination);
    // Overwrite mode: `source`'s memos, thumbnail and proxy replace `target`'s now, its other
    // descriptive values at Register; with `backupFiles` the target's attachment files are
    // moved aside until then. Dropped before Register, the target gets its own back.
    long InitializeForOverwrite(IClip& source, IClip& target, bool backupFiles);

    long Register(IClip& clip) override;
    long RegisterTemp() override;

protected:
    bool isOverwriteMode() const { return mx_pTargetClip && mx_pSourceClip; }
    // The clip this handle made, while it records; null otherwise.
    CCreatingClipImp* creatingImp();

    // Convert, move and trim: a new clip with a new UMID and name for a source with video and
    // readable audio channels.
    long initializeNormal(IClip& source, CLocationManager& destination);
    long copyMetadata(IClip& source, CCreatingClipImp& clip);
    long copyRelation(IClip& source);
    long copyDataSource(IClip& source);
    long copyDuration(IClip& source);
    long copyVideoMetadata(IClip& source);
    long copyAudioMetadata(IClip& source);
    long copyDescriptiveMetadata(IClip& from, IClip& to);
    long copyNoAttach(IClip& from, IClip& to);
    long copyAccess(IClip& from, IClip& to);
    long copyDevice(IClip& from, IClip& to);
    long copyShoot(IClip& from, IClip& to);
    long copyScenario(IClip& from, IClip& to);
    long copyNews(IClip& from, IClip& to);
    long copyMemo(IClip& from, IClip& to);
    long copyThumbnail(IClip& from, IClip& to);
    long copyProxy(IClip& from, IClip& to);
    // A handle on the source kept in the handle; a failure is only logged.
    void createSrcClip(IClip& source);
    // An earlier overwrite rolled back and an earlier clip let go.
    void restart();

    std::unique_ptr<CClip> mx_pTargetClip;
    std::unique_ptr<CClip> mx_pSourceClip;

private:
    long backupMetadata(IClip& target);
    long backupFile(IClip& target);
    long deleteAttach(IClip& target);
    long deleteMetadata(IClip& target);
    long registerOverwrite(IClip& clip);
    long rollback();
    void endOverwrite();

    std::list<CMemoData> mx_listMemoData;
    CProxyData mx_proxyData;
    CThumbnailData mx_thumbnailData;
    std::vector<CFileBackup> mx_vecFileBackup;
    // The backups actually made, which a rollback restores.
    std::size_t mx_ulBackedUp = 0;
};

// A new clip with all the metadata a copy takes but the relation, UMID and dates.
class CCreatingConvertClip : public CCreatingCopyClip {
public:
    long Initialize(IClip& source, CLocationManager& destination) override;
};

// A new clip into which the source's essence, thumbnail and voice-memo files are renamed; the
// source goes once the new clip is registered. Until then the files go back to the source
// when the move fails, is cancelled or its handle is dropped.
class CCreatingMoveClip : public CCreatingCopyClip {
public:
    ~CCreatingMoveClip() override;
    long Initialize(IClip& source, CLocationManager& destination) override;
    long Register(IClip& clip) override;
    long RegisterTemp() override;
    long Cancel() override;

private:
    long moveFiles(IClip& source);
    long moveFile(const std::string& from, const std::string& to, IFileIOFactory* factory);
    void moveBack();

    // Renamed files, source path first, in the order they moved.
    std::vector<std::pair<std::string, std::string>> mx_vecMoved;
};

// A new clip for a trimmed range: essence values, data source, descriptive items, memos and
// user area, without duration, thumbnail or proxy.
class CCreatingTrimClip : public CCreatingCopyClip {
public:
    long Initialize(IClip& source, CLocationManager& destination) override;
    // Voice memos go; text memos outside [start, end] go, the others count from `start`.
    long PruneMemo(unsigned long start, unsigned long end);
};

}  // namespace kivo_middle_clip_manager
