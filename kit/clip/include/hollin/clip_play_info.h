// ClipPlayInfo: which essences of a clip exist (video, audio channels) and which clip XML to read.
// Filled once by the clip's file set, read once by the clip's load.
#pragma once

#include <string>
#include <vector>

class IFileIOFactory;

namespace kivo_middle_clip_manager {

class ClipPlayInfo {
public:
    // On media of type 3 the second clip XML, when there is one, is the one to read.
    void SetClipFileName(const std::string& clipFile, const std::string& secondFile,
                         IFileIOFactory* factory);
    const std::string& GetClipFileName() const { return mx_strClipFileName; }
    bool HasAnotherXml() const { return mx_bAnotherXml; }
    void SetVideo() { mx_bVideo = true; }
    bool HasVideo() const { return mx_bVideo; }
    // Sets the channel list's length; new channels are off.
    void SetChannel(unsigned char count);
    // Channels beyond the list are outside the record and ignored.
    void SetChannelOn(unsigned char channel);
    unsigned char GetChannel() const;
    bool HasAudio(unsigned char channel) const;
    // Video, or a channel list that is not empty (even with every channel off).
    bool IsValid() const;

private:
    std::string mx_strClipFileName;
    bool mx_bVideo = false;
    std::vector<bool> mx_vecAudio;
    bool mx_bAnotherXml = false;
};

}  // namespace kivo_middle_clip_manager
