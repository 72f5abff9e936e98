// The audio essence item of one channel: IAudioGetting for reading, IAudioSetting for writing,
// their handles (unbound, they answer 0xFFFCFFF6 through a process-wide null object), and
// CAudioFormat, the plain record a recorder fills to describe the audio of a clip to come.
#pragma once

#include <hollin/refer.h>

#include <string>

namespace kivo_middle_clip_manager {

class IAudioGetting {
public:
    virtual ~IAudioGetting() = default;
    virtual bool SetImp(IAudioGetting* imp, CRefer* refer) = 0;
    virtual long GetFileName(std::string& name) = 0;
    virtual long GetChannelNo(unsigned long& channel) = 0;
    virtual long GetSamplingRate(unsigned long& rate) = 0;
    virtual long GetBitsPerSample(unsigned long& bits) = 0;
    virtual long GetStartByteOffset(unsigned long& offset) = 0;
    virtual long GetDataSize(unsigned long long& size) = 0;
};

class IAudioSetting {
public:
    virtual ~IAudioSetting() = default;
    virtual bool SetImp(IAudioSetting* imp, CRefer* refer) = 0;
    virtual long SetSamplingRate(unsigned long rate) = 0;
    virtual long SetBitsPerSample(unsigned long bits) = 0;
    virtual long SetStartByteOffset(unsigned long offset) = 0;
    virtual long SetDataSize(unsigned long long size) = 0;
};

class CAudioGetting : public CReferer<IAudioGetting> {
public:
    CAudioGetting() = default;
    CAudioGetting(const CAudioGetting& other) = default;
    long GetFileName(std::string& name) override;
    long GetChannelNo(unsigned long& channel) override;
    long GetSamplingRate(unsigned long& rate) override;
    long GetBitsPerSample(unsigned long& bits) override;
    long GetStartByteOffset(unsigned long& offset) override;
    long GetDataSize(unsigned long long& size) override;
    IAudioGetting* getImp() override;
};

class CAudioSetting : public CReferer<IAudioSetting> {
public:
    CAudioSetting() = default;
    CAudioSetting(const CAudioSetting& other) = default;
    long SetSamplingRate(unsigned long rate) override;
    long SetBitsPerSample(unsigned long bits) override;
    long SetStartByteOffset(unsigned long offset) override;
    long SetDataSize(unsigned long long size) override;
    IAudioSetting* getImp() override;
};

// The audio format of a clip about to be recorded: the item's sampling-rate and sample-size rules.
class CAudioFormat {
public:
    long GetSamplingRate(unsigned long& rate) const;
    long GetBitsPerSample(unsigned long& bits) const;
    long SetSamplingRate(unsigned long rate);
    long SetBitsPerSample(unsigned long bits);

private:
    CValue<unsigned long> mx_samplingRate;
    CValue<unsigned long> mx_bitsPerSample;
};

}  // namespace kivo_middle_clip_manager
