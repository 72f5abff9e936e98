// The proxy item: its two file names, file format, one video sub-item and up to four audio
// sub-items. Sub-items count their references into the proxy, the proxy into its clip.
#pragma once

#include <hollin/items.h>

#include <string>
#include <vector>

namespace kivo_middle_clip_manager {

class CProxyVideoImp : public IProxyVideo, public CComponentImp {
public:
    explicit CProxyVideoImp(CRefer& proxy);
    ~CProxyVideoImp() override;

    long GetCodec(unsigned long& codec) override;
    long GetBitRate(unsigned long& rate) override;
    long GetFrameRate(unsigned long& rate) override;
    long GetResolution(unsigned long& width, unsigned long& height) override;
    long GetAspectRatio(unsigned long& aspect) override;
    long GetOnScreenTimecode(bool& on) override;
    long SetCodec(unsigned long codec) override;
    long SetBitRate(unsigned long rate) override;
    long SetFrameRate(unsigned long rate) override;
    long SetResolution(unsigned long width, unsigned long height) override;
    long SetAspectRatio(unsigned long aspect) override;
    long SetOnScreenTimecode(bool on) override;
    bool SetImp(IProxyVideo* imp, CRefer* refer) override;

private:
    CValue<unsigned long> mx_codec;
    CValue<unsigned long> mx_bitRate;
    CValue<unsigned long> mx_frameRate;
    CValue<unsigned long> mx_width;
    unsigned long mx_ulHeight = 0;
    CValue<unsigned long> mx_aspectRatio;
    CValue<bool> mx_onScreenTimecode;
};

class CProxyAudioImp : public IProxyAudio, public CComponentImp {
public:
    explicit CProxyAudioImp(CRefer& proxy);
    ~CProxyAudioImp() override;

    long GetCodec(unsigned long& codec) override;
    long GetBitRate(unsigned long& rate) override;
    long GetSamplingRate(unsigned long& rate) override;
    long GetOriginalChannel(std::vector<unsigned long>& channels) override;
    long SetCodec(unsigned long codec) override;
    long SetBitRate(unsigned long rate) override;
    long SetSamplingRate(unsigned long rate) override;
    long SetOriginalChannel(std::vector<unsigned long>& channels) override;
    bool SetImp(IProxyAudio* imp, CRefer* refer) override;

private:
    CValue<unsigned long> mx_codec;
    CValue<unsigned long> mx_bitRate;
    CValue<unsigned long> mx_samplingRate;
    std::vector<unsigned long> mx_vOriginalChannels;  // ascending; empty while unset
};

class CProxyFormat;

class CProxyImp : public IProxy, public CComponentImp {
public:
    static constexpr unsigned long MAX_AUDIO = 4;

    CProxyImp(const std::string& avFileName, const std::string& rtmFileName,
              unsigned long fileFormat, CRefer& clip);
    ~CProxyImp() override;

    long GetAVFileName(std::string& name) override;
    long GetRTMFileName(std::string& name) override;
    long GetVideo(IProxyVideo& video) override;
    long GetAudioChannel(unsigned long& count) override;
    long GetAudio(unsigned long channel, IProxyAudio& audio) override;
    long GetFileFormat(unsigned long& format) override;
    bool SetImp(IProxy* imp, CRefer* refer) override;
    // Cuts off the proxy together with its video and audio items.
    void ForbidAccess() override;

    // Appends an audio item with every value unset (no access check); 0xFFFCFFED past four.
    long CreateAudio(IProxyAudio& audio);
    // The clip's files got new names.
    void SetFileNames(const std::string& avFileName, const std::string& rtmFileName);
    void SetFileFormat(unsigned long format) { mx_ulFileFormat = format; }
    // Fills the video item and appends the audio items from a valid format: one channel stands
    // for the clip's first two, each further one for the clip channel of its own number.
    long ApplyFormat(const CProxyFormat& format);

private:
    std::string mx_strAVFileName;
    std::string mx_strRTMFileName;
    unsigned long mx_ulFileFormat;
    CProxyVideoImp* mx_pVideo;
    std::vector<CProxyAudioImp*> mx_vAudio;
};

}  // namespace kivo_middle_clip_manager
