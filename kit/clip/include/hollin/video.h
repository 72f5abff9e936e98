// The video essence item of a clip: IVideoGetting for reading, IVideoSetting for writing, their
// handles (unbound, they answer 0xFFFCFFF6 through a process-wide null object), and
// CVideoFormat, the plain record a recorder fills to describe the video of a clip to come.
#pragma once

#include <hollin/refer.h>
#include <mostel/codec.h>
#include <yorrin/timecode.h>

#include <string>

namespace kivo_middle_clip_manager {

// Splits access to a clip's video essence into a reading and a writing interface, so code that
// holds only the reading side has no setter to call. Each interface is paired with a
// CReferer-based handle that implements it and picks its target through getImp. Values come back
// through reference parameters while the long result carries the status, so test the status before
// using a value. CVideoFormat implements neither interface and holds its own values, so it needs
// no clip to be bound.
class IVideoGetting {
public:
    virtual ~IVideoGetting() = default;
    // Takes the answering object in two roles, as the interface to call and as the CRefer whose
    // reference is held; false means no binding was made.
    virtual bool SetImp(IVideoGetting* imp, CRefer* refer) = 0;
    virtual long GetFileName(std::string& name) = 0;
    virtual long GetCodec(CCodec& codec) = 0;
    virtual long GetFrameRate(unsigned long& frameRate) = 0;
    // `second` is the play rate (before the slash of the XML text), `first` the rate after it.
    virtual long GetVFRRatio(unsigned long& first, unsigned long& second, unsigned long& state) = 0;
    virtual long GetStartTimecode(CTimecode& timecode) = 0;
    virtual long GetEndTimecode(CTimecode& timecode) = 0;
    virtual long GetStartBinaryGroup(unsigned long& bits) = 0;
    virtual long GetPulldown(unsigned long& pulldown) = 0;
    virtual long GetAspectRatio(unsigned long& aspect) = 0;
    virtual long GetUnusedOffset(unsigned long& offset) = 0;
    virtual long GetStartByteOffset(unsigned long& offset) = 0;
    virtual long GetDataSize(unsigned long long& size) = 0;
    virtual long GetValidAudioFlag(bool& flag) = 0;
    // The answer is a plain bool with no status beside it, so a false cannot be told apart from a
    // failed query.
    virtual bool IsConsumerDV() = 0;
};

// Fewer values can be cleared than set: start binary group, pulldown, aspect ratio and unused
// offset have a Clear method, while the codec, the frame rate and the others can only be replaced.
// The file name has no setter here.
class IVideoSetting {
public:
    virtual ~IVideoSetting() = default;
    virtual bool SetImp(IVideoSetting* imp, CRefer* refer) = 0;
    virtual long SetCodec(const CCodec& codec) = 0;
    virtual long SetFrameRate(unsigned long frameRate) = 0;
    virtual long SetVFRRatio(unsigned long first, unsigned long second, unsigned long state) = 0;
    virtual long SetStartTimecode(const CTimecode& timecode) = 0;
    virtual long SetEndTimecode(const CTimecode& timecode) = 0;
    virtual long SetStartBinaryGroup(unsigned long bits) = 0;
    virtual long ClearStartBinaryGroup() = 0;
    virtual long SetPulldown(unsigned long pulldown) = 0;
    virtual long ClearPulldown() = 0;
    virtual long SetAspectRatio(unsigned long aspect) = 0;
    virtual long ClearAspectRatio() = 0;
    virtual long SetUnusedOffset(unsigned long offset) = 0;
    virtual long ClearUnusedOffset() = 0;
    virtual long SetStartByteOffset(unsigned long offset) = 0;
    virtual long SetDataSize(unsigned long long size) = 0;
    virtual long SetValidAudioFlag(bool flag) = 0;
};

class CVideoGetting : public CReferer<IVideoGetting> {
public:
    // Needed because the copy constructor declared below stops the language from supplying a
    // default one.
    CVideoGetting() = default;
    // Declaring the copy also suppresses the implicit move, so a moved handle goes through this
    // copy as well.
    CVideoGetting(const CVideoGetting& other) = default;
    long GetFileName(std::string& name) override;
    long GetCodec(CCodec& codec) override;
    long GetFrameRate(unsigned long& frameRate) override;
    long GetVFRRatio(unsigned long& first, unsigned long& second, unsigned long& state) override;
    long GetStartTimecode(CTimecode& timecode) override;
    long GetEndTimecode(CTimecode& timecode) override;
    long GetStartBinaryGroup(unsigned long& bits) override;
    long GetPulldown(unsigned long& pulldown) override;
    long GetAspectRatio(unsigned long& aspect) override;
    long GetUnusedOffset(unsigned long& offset) override;
    long GetStartByteOffset(unsigned long& offset) override;
    long GetDataSize(unsigned long long& size) override;
    long GetValidAudioFlag(bool& flag) override;
    bool IsConsumerDV() override;
    // Overrides the base lookup so that an unbound handle still yields an object to call, and the
    // methods above can forward without a null test.
    IVideoGetting* getImp() override;
};

class CVideoSetting : public CReferer<IVideoSetting> {
public:
    CVideoSetting() = default;
    CVideoSetting(const CVideoSetting& other) = default;
    long SetCodec(const CCodec& codec) override;
    long SetFrameRate(unsigned long frameRate) override;
    long SetVFRRatio(unsigned long first, unsigned long second, unsigned long state) override;
    long SetStartTimecode(const CTimecode& timecode) override;
    long SetEndTimecode(const CTimecode& timecode) override;
    long SetStartBinaryGroup(unsigned long bits) override;
    long ClearStartBinaryGroup() override;
    long SetPulldown(unsigned long pulldown) override;
    long ClearPulldown() override;
    long SetAspectRatio(unsigned long aspect) override;
    long ClearAspectRatio() override;
    long SetUnusedOffset(unsigned long offset) override;
    long ClearUnusedOffset() override;
    long SetStartByteOffset(unsigned long offset) override;
    long SetDataSize(unsigned long long size) override;
    long SetValidAudioFlag(bool flag) override;
    IVideoSetting* getImp() override;
};

// The video format of a clip about to be recorded; the same value rules as the video item,
// without the format-type rule for the codec.
class CVideoFormat {
public:
    CVideoFormat();
    long GetCodec(CCodec& codec) const;
    long GetFrameRate(unsigned long& frameRate) const;
    long GetVFRRatio(unsigned long& first, unsigned long& second, unsigned long& state) const;
    long GetPulldown(unsigned long& pulldown) const;
    long GetAspectRatio(unsigned long& aspect) const;
    long SetCodec(const CCodec& codec);
    long SetFrameRate(unsigned long frameRate);
    long SetVFRRatio(unsigned long first, unsigned long second, unsigned long state);
    long SetPulldown(unsigned long pulldown);
    long SetAspectRatio(unsigned long aspect);
    // One call covers the whole ratio; IVideoSetting has no counterpart, so a ratio set there can
    // only be overwritten.
    void ClearVFRRatio();
    void ClearPulldown();
    void ClearAspectRatio();
    // Both flag methods return void: either bool is acceptable, and there is no unset state to
    // report.
    void SetValidAudioFlag(bool flag);
    void GetValidAudioFlag(bool& flag) const;

private:
    CCodec mx_codec;
    // The codec is held as a bare CCodec and not in a CValue, so whether it was set needs a flag
    // of its own.
    bool mx_bCodecSet;
    CValue<unsigned long> mx_frameRate;
    CValue<unsigned long> mx_vfrFirst;
    CValue<unsigned long> mx_vfrSecond;
    CValue<unsigned long> mx_vfrState;
    CValue<unsigned long> mx_pulldown;
    CValue<unsigned long> mx_aspectRatio;
    bool mx_bValidAudio;
};

}  // namespace kivo_middle_clip_manager
