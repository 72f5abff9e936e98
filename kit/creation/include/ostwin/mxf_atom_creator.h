// The OP-Atom writers of a clip being recorded: one video file and one file per audio channel,
// at the paths the clip model names, each with the clip's UMID and previous duration. Every
// failure throws and leaves no writer and no library writer behind.
#pragma once

#include <ostwin/writer_interfaces.h>

#include <string>
#include <vector>

class IFileIOFactory;

namespace kivo_middle_clip_manager {
class IClip;
}

namespace kivo_middle_creator {

class MxfAtomCreator {
public:
    MxfAtomCreator(unsigned long prevDuration, const MXFUMIDTag& umid,
                   kivo_middle_clip_manager::IClip& clip);
    // The video writer, then the audio writers in channel order; the caller owns them. Throws
    // "Long GOP is not support" for a long-GOP clip before any file is opened.
    std::vector<MxfWriter*> GetMxfWriter(Hook& hook);

private:
    void getAtomWriter(Hook& hook, std::vector<MxfWriter*>& writers);
    void getVideo(Hook& hook, std::vector<MxfWriter*>& writers);
    void getAudio(std::vector<MxfWriter*>& writers);

    unsigned long long mx_prevDuration;
    MXFUMIDTag mx_umid;
    kivo_middle_clip_manager::IClip* mx_clip;
};

class MxfVideoCreator {
public:
    MxfVideoCreator() = default;
    void SetUMID(const MXFUMIDTag& umid) { mx_umid = umid; }
    void SetPrevDuration(unsigned long frames) { mx_prevDuration = frames; }
    MxfWriter* GetMxfWriter(kivo_middle_clip_manager::IClip& clip, Hook& hook);

private:
    unsigned long long mx_prevDuration = 0;
    MXFUMIDTag mx_umid{};
};

class MxfAudioCreator {
public:
    MxfAudioCreator();
    void SetUMID(const MXFUMIDTag& umid) { mx_umid = umid; }
    void SetPrevDuration(unsigned long frames) { mx_prevDuration = frames; }
    void SetMxfAudioFilePath(const std::string& path);
    void SetChannel(unsigned long channel, unsigned long channelCount, bool withVideo);
    void SetVideoStandard(unsigned long code);
    void SetBytesPerSample(unsigned long bytes);
    // Audio samples in `frames` video frames at the video standard; 0 when it is unset.
    unsigned long GetAudioSample(unsigned long frames) const;
    MxfWriter* GetMxfWriter(IFileIOFactory* factory);

private:
    void checkMxfAudioCreatorParameter() const;
    void setDefaltUMID();

    unsigned long long mx_videoStandard = 0;
    unsigned int mx_bytesPerSample = 2;
    std::string mx_filePath;
    unsigned long long mx_clipType = 0x10001;
    unsigned long long mx_channel = 0;
    unsigned long long mx_prevDuration = 0;
    MXFUMIDTag mx_umid{};
};

}  // namespace kivo_middle_creator
