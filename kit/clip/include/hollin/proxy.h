// The proxy: handles of the proxy item and its video and audio sub-items, the proxy format record
// with the class-wide format a clip creates its proxy from, and the proxy's values as texts.
#pragma once

#include <hollin/items.h>

#include <string>
#include <vector>

namespace kivo_middle_clip_manager {

// All proxy parameters as one value. Fields with a set flag start unset; the rest start at MP4,
// MPEG-4, AAC and 24000 samples per second.
class CProxyFormat {
public:
    long SetFileFormat(unsigned long code);
    long SetVideoCodec(unsigned long code);
    long SetAudioCodec(unsigned long code);
    long SetBitRate(unsigned long video, unsigned long audio);  // neither may be 0
    long SetFrameRate(unsigned long code);
    long SetResolution(unsigned long code);  // a resolution code: width << 16 | height
    long SetResolution(unsigned long width, unsigned long height);
    long SetAspectRatio(unsigned long code);
    long SetOnScreenTimecode(bool on);
    long SetAudioChannel(unsigned long count);  // 0 to 4
    long SetSamplingRate(unsigned long code);

    // Every field but the aspect ratio has a value.
    bool IsValid() const;

    unsigned long GetFileFormat() const { return mx_ulFileFormat; }
    unsigned long GetVideoCodec() const { return mx_ulVideoCodec; }
    unsigned long GetAudioCodec() const { return mx_ulAudioCodec; }
    unsigned long GetVideoBitRate() const { return mx_videoBitRate.Get(); }
    unsigned long GetAudioBitRate() const { return mx_audioBitRate.Get(); }
    unsigned long GetFrameRate() const { return mx_frameRate.Get(); }
    void GetResolution(unsigned long& width, unsigned long& height) const;
    bool HasAspectRatio() const { return mx_aspectRatio.IsSet(); }
    unsigned long GetAspectRatio() const { return mx_aspectRatio.Get(); }
    bool GetOnScreenTimecode() const { return mx_onScreenTimecode.Get(); }
    unsigned long GetAudioChannel() const { return mx_audioChannel.Get(); }
    unsigned long GetSamplingRate() const { return mx_ulSamplingRate; }

private:
    unsigned long mx_ulFileFormat = 0;
    unsigned long mx_ulVideoCodec = 0;
    unsigned long mx_ulAudioCodec = 0;
    CValue<unsigned long> mx_videoBitRate;
    CValue<unsigned long> mx_audioBitRate;
    CValue<unsigned long> mx_frameRate;
    CValue<unsigned long> mx_resolution;
    CValue<unsigned long> mx_aspectRatio;
    CValue<bool> mx_onScreenTimecode;
    CValue<unsigned long> mx_audioChannel;
    unsigned long mx_ulSamplingRate = 24000;
};

// Handles; bound to nothing they answer 0xFFFCFFF6 through their null objects.
class CProxy : public CReferer<IProxy> {
public:
    CProxy() = default;
    CProxy(const CProxy& other) = default;
    long GetAVFileName(std::string& name) override;
    long GetRTMFileName(std::string& name) override;
    long GetVideo(IProxyVideo& video) override;
    long GetAudioChannel(unsigned long& count) override;
    long GetAudio(unsigned long channel, IProxyAudio& audio) override;
    long GetFileFormat(unsigned long& format) override;
    IProxy* getImp() override;

    // The class-wide format a clip creates its proxy from: only a valid record is taken whole.
    static long SetFormat(CProxyFormat& format);
    static long GetFormat(CProxyFormat& format);  // 0xFFFCFFFA while never set
};

class CProxyVideo : public CReferer<IProxyVideo> {
public:
    CProxyVideo() = default;
    CProxyVideo(const CProxyVideo& other) = default;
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
    IProxyVideo* getImp() override;
};

class CProxyAudio : public CReferer<IProxyAudio> {
public:
    CProxyAudio() = default;
    CProxyAudio(const CProxyAudio& other) = default;
    long GetCodec(unsigned long& codec) override;
    long GetBitRate(unsigned long& rate) override;
    long GetSamplingRate(unsigned long& rate) override;
    long GetOriginalChannel(std::vector<unsigned long>& channels) override;
    long SetCodec(unsigned long codec) override;
    long SetBitRate(unsigned long rate) override;
    long SetSamplingRate(unsigned long rate) override;
    long SetOriginalChannel(std::vector<unsigned long>& channels) override;
    IProxyAudio* getImp() override;
};

// The proxy's values as the clip XML writes them, read at each call; empty when a read fails.
class CProxyString {
public:
    explicit CProxyString(IProxy& proxy) : mx_proxy(proxy) {}
    std::string GetFileFormat();
    std::string GetAudioChannel();
    std::string GetVideoCodec();
    std::string GetVideoBitRate();
    std::string GetFrameRate();
    std::string GetResolution();  // "352x240"
    std::string GetAspectRatio();
    std::string GetOnScreenTimecode();  // "ON" or "OFF"
    std::string GetAudioCodec();        // of audio channel 0
    std::string GetAudioBitRate();
    std::string GetSamplingRate();

private:
    IProxy& mx_proxy;
};

}  // namespace kivo_middle_clip_manager
