// IClip: the interface through which the kit works on one clip; ITempFile: the saving protocol a
// clip implementation offers for a group save; IClipNotify: a clip observer. Declared in their
// slot order; the clip handle and implementation come with the clip. Status means a long, 0 for
// success.
#pragma once

#include <hollin/refer.h>

#include <list>
#include <string>

// Declares, with no implementation of its own, the calls through which a clip is read, edited,
// saved and watched. CClip implements IClip by passing each call to the implementation it is bound
// to, so code holding an IClip pointer need not know which of the two it has. Data mostly leaves
// through reference arguments while the result carries the status; calls that return a count, a
// bool or a pointer have no room for one. For a group save, GetTempFile hands out each clip's
// ITempFile, and TempFileSaver runs the steps across the whole set.
class CDateTime;
class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CLocationID;
class CLocationManager;
class IAudioGetting;
class IClip;
class ICreatingClip;
class IDevice;
class INews;
class IProxy;
class IRelation;
class IScenario;
class IShootingLocation;
class ITextMemo;
class IThumbnail;
class IVideoGetting;
class IVoiceMemo;

// TempFileSaver::executeAllFiles takes a step as a long (ITempFile::*)() pointer, so a step given
// an argument or another result type could no longer be passed to it.
class ITempFile {
public:
    virtual long SaveTempFile() = 0;
    virtual long CloseTempFile() = 0;
    virtual long ReleaseFileIO() = 0;
    virtual long RenameTempFile() = 0;
    // SaveAllClip ends with this call on every clip's object, after a failed step too, so an
    // implementation must cope with a save that stopped partway.
    virtual void Reset() = 0;
    virtual long SaveNormalFile() = 0;
    // Last here, but first in the other two interfaces. Moving it shifts the virtual-table slots
    // of the methods above, and callers built against the old order would reach the wrong one.
    virtual ~ITempFile() = default;
};

class IClipNotify {
public:
    virtual ~IClipNotify() = default;
    virtual bool ClipAdded(IClip* clip) = 0;
    virtual bool ClipDeleted(IClip* clip) = 0;
    virtual bool ClipRenamed(const std::string& from, const std::string& to) = 0;
    // ICreatingClip does not derive from IClip, so this pointer gives an observer the recording
    // operations only.
    virtual bool FinishedCreating(ICreatingClip* clip) = 0;
};

// Failure codes are 32-bit patterns zero-extended in a long: 0xFFFCFFF6 is the positive number
// 4294770678, so compare a status with 0 and never test for a negative one. A pure virtual added
// here needs an override in CClip as well, or the handle becomes abstract.
class IClip {
public:
    virtual ~IClip() = default;
    virtual bool SetImp(IClip* imp, CRefer* refer) = 0;

    // Identity and timing.
    virtual long GetName(std::string& name) = 0;
    virtual long GetFormerPartOfName(std::string& part) = 0;
    virtual long GetUMID(std::string& umid) = 0;
    virtual long GetType(unsigned long& type) = 0;  // 0 video, 1 audio, 2 both
    // The unadjusted length; GetClipPlayableDuration may give one frame less, for example 100 for
    // a 50p clip of 101.
    virtual long GetDuration(unsigned long& duration) = 0;
    virtual long ResetDuration(unsigned long duration) = 0;
    virtual long GetEditUnit(unsigned long& editUnit) = 0;

    // Descriptive metadata.
    virtual long GetUserClipName(std::string& name) = 0;
    virtual long SetUserClipName(const std::string& name) = 0;
    virtual long ClearUserClipName() = 0;
    virtual long GetDataSource(unsigned long& source) = 0;
    virtual long GetShotMark(bool& mark) = 0;
    virtual long SetShotMark(bool mark) = 0;
    virtual long ClearShotMark() = 0;
    virtual long GetCreator(std::string& creator) = 0;
    virtual long SetCreator(const std::string& creator) = 0;
    virtual long ClearCreator() = 0;
    virtual long GetCreationDate(CDateTime& date) = 0;
    virtual long GetUpdatePerson(std::string& person) = 0;
    virtual long SetUpdatePerson(const std::string& person) = 0;
    virtual long ClearUpdatePerson() = 0;
    virtual long GetUpdateDate(CDateTime& date) = 0;
    virtual long GetShooter(std::string& shooter) = 0;
    virtual long SetShooter(const std::string& shooter) = 0;
    virtual long ClearShooter() = 0;
    virtual long GetStartDate(CDateTime& date) = 0;
    virtual long GetEndDate(CDateTime& date) = 0;

    // Metadata items: each getting and creating operation binds the caller's handle.
    virtual long GetShootingLocation(IShootingLocation& item) = 0;
    virtual long CreateShootingLocation(IShootingLocation& item) = 0;
    virtual long DeleteShootingLocation() = 0;
    virtual long GetRelation(IRelation& item) = 0;
    virtual long CreateRelation(unsigned long kind, IRelation& item) = 0;
    virtual long DeleteRelation() = 0;
    virtual long GetVideoGetting(IVideoGetting& item) = 0;
    // A count, not a status: 0 also comes from an unbound handle.
    virtual unsigned long GetAudioChannel() = 0;
    virtual long GetAudioGetting(unsigned long channel, IAudioGetting& item) = 0;
    virtual long GetRealTimeData(unsigned long& data) = 0;
    virtual long GetDevice(IDevice& item) = 0;
    virtual long CreateDevice(IDevice& item) = 0;
    virtual long DeleteDevice() = 0;
    virtual long GetScenario(IScenario& item) = 0;
    virtual long CreateScenario(IScenario& item) = 0;
    virtual long DeleteScenario() = 0;
    virtual long GetNews(INews& item) = 0;
    virtual long CreateNews(INews& item) = 0;
    virtual long DeleteNews() = 0;
    virtual unsigned long GetTextMemoCount() = 0;
    virtual long GetTextMemoIDList(std::list<unsigned long>& ids) = 0;
    virtual long GetTextMemo(unsigned long id, ITextMemo& item) = 0;
    virtual long CreateTextMemo(ITextMemo& item) = 0;
    virtual long DeleteMemo(unsigned long id) = 0;
    virtual unsigned long GetVoiceMemoCount() = 0;
    virtual long GetVoiceMemoIDList(std::list<unsigned long>& ids) = 0;
    virtual long GetVoiceMemo(unsigned long id, IVoiceMemo& item) = 0;
    virtual long CreateVoiceMemo(IVoiceMemo& item) = 0;
    virtual long GetThumbnail(IThumbnail& item) = 0;
    virtual long CreateThumbnail(IThumbnail& item) = 0;
    virtual long DeleteThumbnail() = 0;
    virtual long GetProxy(IProxy& item) = 0;
    virtual long CreateProxy(IProxy& item) = 0;
    virtual long DeleteProxy() = 0;

    // Life cycle.
    virtual long Delete() = 0;
    // On a clip being recorded, this, Delete, SaveInTwoLocation and Clone answer 0xFFFCFFEA.
    virtual long Load() = 0;
    // CCreatingClip adds a Save with two arguments, which would hide this one there without its
    // using-declaration.
    virtual long Save(CDateTime* creationDate, CDateTime* updateDate, bool flag) = 0;
    virtual long SaveInTwoLocation(CLocationManager& second) = 0;
    virtual long Unload() = 0;
    virtual long RegisterNotify(IClipNotify* notify) = 0;
    virtual long UnregisterNotify(IClipNotify* notify) = 0;
    virtual long Clone(IClip& other) = 0;

    // Card and location.
    virtual long GetKivoSerialNo(std::string& serial) = 0;
    virtual long SetKivoSerialNo(const std::string& serial) = 0;
    virtual long GetSlotNumber(unsigned long& slot) = 0;
    virtual long Is3DRightLocation(bool& right) = 0;
    virtual long SetLocationID(const CLocationID* id) = 0;
    virtual const CLocationID* GetLocationID() = 0;

    // State.
    virtual long GetSize(unsigned long long& bytes) = 0;
    // An unbound handle answers false here and to CanPlay, so false alone does not prove a good
    // clip.
    virtual bool IsError() = 0;
    virtual bool IsValidVersion() = 0;
    virtual bool CanPlay() = 0;
    virtual bool CanSalvage() = 0;
    virtual long Salvage() = 0;
    virtual IFileIOFactory* GetFileIOFactory() = 0;
    virtual long GetDimensionType(unsigned long& type) = 0;  // 0 2D, 1 left, 2 right eye
    virtual bool IsLongGop() = 0;
    virtual long GetAttachedXmlFile(std::string& name) = 0;

    // User area and saving protocol.
    virtual long GetUserArea(std::string& area) = 0;
    virtual long SetUserArea(const std::string& area) = 0;
    virtual long ClearUserArea() = 0;
    // Null from an unbound handle, so check it before running a step.
    virtual ITempFile* GetTempFile() = 0;
};

}  // namespace kivo_middle_clip_manager
