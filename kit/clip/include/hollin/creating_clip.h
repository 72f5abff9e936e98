// ICreatingClip: the operations only a clip being recorded offers, in slot order. The creating
// handle and implementation come with recording.
#pragma once

#include <string>

// Declares the recording calls that IClip lacks, again with no implementation. CCreatingClip
// inherits both interfaces, so a single handle takes ordinary clip edits as well as these. The
// setters fill in a clip that the handle's Initialize has already reserved, and Register or Cancel
// ends the recording. A status call answers 0xFFFCFFF6 while the handle is unbound and 0xFFFCFFFB
// once it has finished.
class CDateTime;
class IFileIOFactory;

namespace kivo_middle_clip_manager {

class IAudioSetting;
class IClip;
class ICompoundWriter;
class IProxy;
class IVideoSetting;
class IVoiceMemo;

class ICreatingClip {
public:
    virtual ~ICreatingClip() = default;
    virtual long SetDuration(unsigned long duration) = 0;
    virtual long SetDataSource(unsigned long source) = 0;
    virtual long SetStartDate(const CDateTime& date) = 0;
    virtual long SetEndDate(const CDateTime& date) = 0;
    virtual long GetVideoSetting(IVideoSetting& item) = 0;
    virtual long GetAudioSetting(unsigned long channel, IAudioSetting& item) = 0;
    virtual long SetRealTimeData(unsigned long data) = 0;
    virtual long GetSubVoiceMemo(unsigned long id, IVoiceMemo& item) = 0;
    virtual long DeleteCreatingSubVoiceMemo() = 0;
    virtual long GetSubProxy(IProxy& item) = 0;
    virtual long DeleteSubProxy() = 0;
    virtual long Register(IClip& clip) = 0;
    virtual long RegisterTemp() = 0;
    virtual long Register3DRight(IClip& clip) = 0;
    virtual long Cancel() = 0;
    virtual IFileIOFactory* GetSubFileIOFactory() = 0;
    virtual long Reinitialize(IClip& clip) = 0;
    virtual long Get3DRightUMID(std::string& umid) = 0;
    virtual long Get3DRightName(std::string& name) = 0;
    virtual long GetRenewName(std::string& name) = 0;
    virtual ICompoundWriter* GetCompoundWriter() = 0;
    // Neither split-size call reports a status; CCreatingClip starts from 0x400000 until
    // SetSplitSize is used.
    virtual unsigned long GetSplitSize() = 0;
    virtual void SetSplitSize(unsigned long size) = 0;
};

}  // namespace kivo_middle_clip_manager
