// The essences and the clip XML of one clip, as its file set reports them.
#include <hollin/clip_play_info.h>

#include <wendal/file_io.h>

namespace kivo_middle_clip_manager {

namespace {

// The medium type whose readers take the second clip XML.
constexpr unsigned long kSecondXmlMedia = 3;

}  // namespace

void ClipPlayInfo::SetClipFileName(const std::string& clipFile, const std::string& secondFile,
                                   IFileIOFactory* factory) {
    mx_bAnotherXml = !secondFile.empty();
    if (factory && mx_bAnotherXml && factory->GetMediaType() == kSecondXmlMedia) {
        mx_strClipFileName = secondFile;
    } else {
        mx_strClipFileName = clipFile;
    }
}

void ClipPlayInfo::SetChannel(unsigned char count) { mx_vecAudio.resize(count, false); }

void ClipPlayInfo::SetChannelOn(unsigned char channel) {
    if (channel < mx_vecAudio.size()) mx_vecAudio[channel] = true;
}

unsigned char ClipPlayInfo::GetChannel() const {
    return static_cast<unsigned char>(mx_vecAudio.size());
}

bool ClipPlayInfo::HasAudio(unsigned char channel) const {
    return channel < mx_vecAudio.size() && mx_vecAudio[channel];
}

bool ClipPlayInfo::IsValid() const { return mx_bVideo || !mx_vecAudio.empty(); }

}  // namespace kivo_middle_clip_manager
