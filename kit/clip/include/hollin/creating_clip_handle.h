// The handle of a clip being recorded: a clip handle that also offers the operations of a
// recording, from Initialize (which reserves the clip in its location) to Register or Cancel.
// A clip never registered leaves no reservation and no file once its last handle lets go.
#pragma once

#include <hollin/audio.h>
#include <hollin/clip_handle.h>
#include <hollin/creating_clip.h>
#include <hollin/video.h>

#include <string>

namespace kivo_middle_clip_manager {

class CLocationManager;
class ILocation;

class CCreatingClip : public CClip, public ICreatingClip {
public:
    static constexpr unsigned long DEFAULT_SPLIT_SIZE = 0x400000;

    CCreatingClip(unsigned long videoCount, unsigned long audioCount, unsigned long formatType);
    ~CCreatingClip() override;
    CCreatingClip(const CCreatingClip&) = delete;
    CCreatingClip& operator=(const CCreatingClip&) = delete;

    // `umid`: null for a new UMID, else the 32 bytes of a basic UMID; `name`: a wished name.
    long Initialize(CLocationManager& main, CLocationManager& second, const unsigned char* umid);
    long Initialize(CLocationManager& main, const unsigned char* umid, const std::string* name);

    // Not possible on a clip being recorded (0xFFFCFFEA).
    long Delete() override;
    long Load() override;
    long SaveInTwoLocation(CLocationManager& second) override;
    long Clone(IClip& other) override;
    using CClip::Save;
    virtual long Save(CDateTime* creationDate, CDateTime* updateDate);
    bool IsLongGop() override;
    void release() override;
    IClip* getImp() override;

    virtual long CommonInitialize(ILocation& location, ILocation* second,
                                  const unsigned char* umid, const std::string* name);

    long SetDuration(unsigned long duration) override;
    long SetDataSource(unsigned long source) override;
    long SetStartDate(const CDateTime& date) override;
    long SetEndDate(const CDateTime& date) override;
    long GetVideoSetting(IVideoSetting& item) override;
    long GetAudioSetting(unsigned long channel, IAudioSetting& item) override;
    long SetRealTimeData(unsigned long data) override;
    long GetSubVoiceMemo(unsigned long id, IVoiceMemo& item) override;
    long DeleteCreatingSubVoiceMemo() override;
    long GetSubProxy(IProxy& item) override;
    long DeleteSubProxy() override;
    long Register(IClip& clip) override;
    long RegisterTemp() override;
    long Register3DRight(IClip& clip) override;
    long Cancel() override;
    IFileIOFactory* GetSubFileIOFactory() override;
    long Reinitialize(IClip& clip) override;
    long Get3DRightUMID(std::string& umid) override;
    long Get3DRightName(std::string& name) override;
    long GetRenewName(std::string& name) override;
    ICompoundWriter* GetCompoundWriter() override;
    unsigned long GetSplitSize() override;
    void SetSplitSize(unsigned long size) override;

    virtual unsigned long getFormatType();

protected:
    // The bound clip's recording face; the null object (0xFFFCFFF6 unbound, 0xFFFCFFFB finished).
    ICreatingClip* getImpCreating();
    bool isFinished() const { return mx_bFinished; }
    // A clip that a subclass made and bound itself: its recording face, and the handle open.
    void setCreatingFace(ICreatingClip* face) {
        mx_pCreatingImp = face;
        mx_bFinished = false;
    }

    unsigned long mx_ulVideoCount;
    unsigned long mx_ulAudioCount;
    unsigned long mx_ulFormatType;
    unsigned long mx_ulSplitSize = DEFAULT_SPLIT_SIZE;

private:
    ICreatingClip* mx_pCreatingImp = nullptr;
    bool mx_bFinished = false;
};

// A recording whose channel counts and essence formats come from settings shared by the whole
// process, set before Initialize.
class CCreatingAVClip : public CCreatingClip {
public:
    CCreatingAVClip() : CCreatingClip(0, 0, 0) {}

    // video < 2, audio <= 16, not both 0; else 0xFFFCFFFE.
    static long SetAVChannel(unsigned long video, unsigned long audio);
    static void GetAVChannel(unsigned long& video, unsigned long& audio);
    // A format needs its codec and frame rate (video), sampling rate and bits (audio).
    static long SetVideoFormat(CVideoFormat& format);
    static long SetAudioFormat(CAudioFormat& format);

    long CommonInitialize(ILocation& location, ILocation* second, const unsigned char* umid,
                          const std::string* name) override;
    unsigned long getFormatType() override;

private:
    long fillItems();

    static unsigned long mx_ulVideoChannel;
    static unsigned long mx_ulAudioChannel;
    static CVideoFormat mxs_videoFormat;
    static CAudioFormat mxs_audioFormat;
};

}  // namespace kivo_middle_clip_manager
