// The video item of a clip. Editable from construction until the clip seals it (end of a
// successful load, a salvage, or the end of a recording's essence); sealed, every setter answers
// 0xFFFCFFFB. After sealing, the first reading of the codec checks once whether a DVCPRO25 clip at
// 59.94i is really consumer DV.
#pragma once

#include <hollin/video.h>

#include <string>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

class CVideoImp : public IVideoGetting, public IVideoSetting, public CComponentImp {
public:
    // Format type 1 is long-GOP, 0xFFFFFFFF undetermined (a clip read from its XML), anything
    // else a known format that is not long-GOP. The factory is used only by the consumer-DV check.
    static constexpr unsigned long FORMAT_UNDETERMINED = 0xFFFFFFFF;
    static constexpr unsigned long FORMAT_LONG_GOP = 1;

    CVideoImp(unsigned long formatType, const std::string& fileName, CRefer& parent,
              IFileIOFactory* factory);
    ~CVideoImp() override;

    bool SetImp(IVideoGetting* imp, CRefer* refer) override;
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

    bool SetImp(IVideoSetting* imp, CRefer* refer) override;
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

    bool isPermittedToSet() override;

    bool isLongGopFormat() const { return mx_ulFormatType == FORMAT_LONG_GOP; }
    bool IsLongGop() const;
    // Run by the lazy check and, directly, by loading and salvage.
    void CheckConsumerDV();
    // Hours to 23, minutes and seconds to 59, frames below 30, whatever the rate.
    bool isValudTc(const CTimecode& timecode) const;
    // The clip's end of editing; nothing makes the item editable again.
    void Seal() { mx_bEditable = false; }
    // The clip took a new name: its files moved with it.
    void SetFileName(const std::string& name) { mx_strFileName = name; }

private:
    long clearValue(CValue<unsigned long>& value);

    CCodec mx_codec;
    bool mx_bCodecSet;
    CValue<unsigned long> mx_frameRate;
    CValue<unsigned long> mx_vfrSecond;
    CValue<unsigned long> mx_vfrFirst;
    CValue<unsigned long> mx_vfrState;
    CValue<unsigned long> mx_startBinaryGroup;
    CValue<unsigned long> mx_pulldown;
    CValue<unsigned long> mx_aspectRatio;
    CValue<unsigned long> mx_unusedOffset;
    CValue<unsigned long> mx_startByteOffset;
    CValue<unsigned long long> mx_dataSize;
    bool mx_bValidAudio;
    bool mx_bConsumerDVChecked;
    CTimecode mx_startTimecode;
    bool mx_bStartTimecodeSet;
    CTimecode mx_endTimecode;
    bool mx_bEndTimecodeSet;
    unsigned long mx_ulFormatType;
    std::string mx_strFileName;
    bool mx_bEditable;
    IFileIOFactory* mx_pFileIOFactory;
};

}  // namespace kivo_middle_clip_manager
