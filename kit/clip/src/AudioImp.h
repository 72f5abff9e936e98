// The audio item of one channel. Editable from construction until the clip seals it; the index
// type, chosen by the clip from its format, decides whether the byte position and size may be set.
#pragma once

#include <hollin/audio.h>

#include <string>

namespace kivo_middle_clip_manager {

class CAudioImp : public IAudioGetting, public IAudioSetting, public CComponentImp {
public:
    enum IndexType : int {
        INDEX_DEFAULT = 0,        // any start byte offset
        INDEX_ZERO_FORBIDDEN = 1, // a zero start byte offset is refused
        INDEX_ONE_FILE = 2,       // neither start byte offset nor data size can be set
    };

    CAudioImp(unsigned long channel, const std::string& fileName, CRefer& parent, IndexType type);
    ~CAudioImp() override;

    bool SetImp(IAudioGetting* imp, CRefer* refer) override;
    long GetFileName(std::string& name) override;
    long GetChannelNo(unsigned long& channel) override;
    long GetSamplingRate(unsigned long& rate) override;
    long GetBitsPerSample(unsigned long& bits) override;
    long GetStartByteOffset(unsigned long& offset) override;
    long GetDataSize(unsigned long long& size) override;

    bool SetImp(IAudioSetting* imp, CRefer* refer) override;
    long SetSamplingRate(unsigned long rate) override;
    long SetBitsPerSample(unsigned long bits) override;
    long SetStartByteOffset(unsigned long offset) override;
    long SetDataSize(unsigned long long size) override;

    bool isPermittedToSet() override;
    // The clip's end of editing; nothing makes the item editable again.
    void Seal() { mx_bEditable = false; }
    // The clip took a new name: its files moved with it.
    void SetFileName(const std::string& name) { mx_strFileName = name; }

private:
    CValue<unsigned long> mx_bitsPerSample;
    CValue<unsigned long> mx_samplingRate;
    CValue<unsigned long> mx_startByteOffset;
    CValue<unsigned long long> mx_dataSize;
    std::string mx_strFileName;
    unsigned long mx_ulChannel;
    bool mx_bEditable;
    IndexType mx_eIndexType;
};

}  // namespace kivo_middle_clip_manager
