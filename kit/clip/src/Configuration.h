// The two format policies and the one Config implementation over them: ConfigTemplate computes
// the rules every format shares from its policy's constants and forwards the rest.
#pragma once

#include <hollin/config.h>

#include <string>

namespace kivo_middle_clip_manager {

// Supplies the directories, extensions, lengths and limits of the two card formats and puts them
// behind the Config interface. Each policy is a set of static functions without data, and
// ConfigTemplate turns the virtual calls into calls on its policy at compile time. Rules that need
// more than a constant, such as reading a clip number, are computed in the template from the
// policy's values. A rule that differs between the formats therefore belongs in both policies, and
// a common one in the template.
class ConfigIntra {
public:
    static std::string GetClipDir() { return "/CONTENTS/CLIP/"; }
    // Empty because this format names a single clip file, the XML in the clip directory.
    static std::string GetClip2ndDir() { return ""; }
    static std::string GetVideoDir() { return "/CONTENTS/VIDEO/"; }
    static std::string GetAudioDir() { return "/CONTENTS/AUDIO/"; }
    static std::string GetVoiceDir() { return "/CONTENTS/VOICE/"; }
    static std::string GetClipExtension() { return ".XML"; }
    static std::string GetClip2ndExtension() { return ""; }
    static std::string GetAudioExtension() { return ".MXF"; }
    static const char* GetUrn() { return "urn:schemas-Ardenwick:Kivo:ClipMetadata:v"; }
    // The limit for a left eye leaves room for its partner: GetNameTo3DRight raises the first
    // digit by one, so 8999 pairs with 9999 and the number stays at 4 digits.
    static unsigned long GetMaxClipNumber(bool left) { return left ? 8999 : 9999; }
    // Must equal the 4 digits of GetNumberFigure plus the 2 characters that IsValidRandom checks;
    // audio file names are split at this position.
    static unsigned long GetClipNameLength() { return 6; }
    static unsigned long GetNumberFigure() { return 4; }
    // The channel with at least two digits ("03").
    static std::string GetAudioNumber(unsigned long channel);
    static std::string GetNewClipName(unsigned long number, const unsigned char* umid);
    // This format has no spanned names, so these calls give the empty text that also stands for
    // failure in the long-GOP policy.
    static std::string GetNewSpannedName(const std::string&, const std::string&) { return ""; }
    static std::string GetPreviousName(const std::string&, const std::string&) { return ""; }
    static std::string GetNextNumberName(const std::string&) { return ""; }
    // There is no sequence number to raise, so the name is its own maximum.
    static std::string GetMaxSequenceName(const std::string& name) { return name; }
    // Positions 4 and 5 are ASCII letters or digits.
    static bool IsValidRandom(const std::string& name);
    // The audio file holds the two channel digits after the clip name.
    static unsigned long GetAudioFileNameLength() { return 6 + 4 + 2; }
    static bool IsVersionFixed() { return false; }
    static bool CanRename() { return false; }
    static bool IsOneFile() { return false; }
};

// Keeps clip, video, audio and voice under one directory, with the XML as a second clip file in a
// directory of its own. Names have 3 digits, 3 characters from the UMID and 2 last characters that
// are random or a sequence number.
class ConfigGop {
public:
    static std::string GetClipDir() { return "/CONTENTS/AVCLIP/"; }
    static std::string GetClip2ndDir() { return "/CONTENTS/CLIP/"; }
    static std::string GetVideoDir() { return "/CONTENTS/AVCLIP/"; }
    static std::string GetAudioDir() { return "/CONTENTS/AVCLIP/"; }
    static std::string GetVoiceDir() { return "/CONTENTS/AVCLIP/"; }
    static std::string GetClipExtension() { return ".MXF"; }
    static std::string GetClip2ndExtension() { return ".XML"; }
    static std::string GetAudioExtension() { return ".MXF"; }
    static const char* GetUrn() { return "urn:schemas-Ardenwick:Kivo:ClipMetadata:LongG:v"; }
    // The eye makes no difference here; both limits are 999, the most that 3 digits can hold.
    static unsigned long GetMaxClipNumber(bool) { return 999; }
    static unsigned long GetClipNameLength() { return 8; }
    static unsigned long GetNumberFigure() { return 3; }
    // Empty because the audio file name carries no channel: the postfix becomes plain ".MXF", and
    // every channel leads to the same file name.
    static std::string GetAudioNumber(unsigned long) { return ""; }
    static std::string GetNewClipName(unsigned long number, const unsigned char* umid);
    static std::string GetNewSpannedName(const std::string& name, const std::string& umidText);
    static std::string GetPreviousName(const std::string& name, const std::string& umidText);
    static std::string GetNextNumberName(const std::string& name);
    // The first 6 characters followed by "99".
    static std::string GetMaxSequenceName(const std::string& name);
    // Positions 3 and 4 are ASCII letters or digits, position 5 an ASCII digit.
    static bool IsValidRandom(const std::string& name);
    // The clip name and ".MXF" without channel digits. This must agree with the empty
    // GetAudioNumber, or IsRightAudioFile would refuse the names built here.
    static unsigned long GetAudioFileNameLength() { return 8 + 4; }
    static bool IsVersionFixed() { return true; }
    static bool CanRename() { return true; }
    static bool IsOneFile() { return true; }
};

// A policy has to offer every static function called here, since a missing one fails to compile
// once the template is instantiated. The class adds no data members, so one object can serve all
// callers.
template <class Policy>
class ConfigTemplate : public Config {
public:
    std::string GetContentsDir() const override { return "/CONTENTS/"; }
    std::string GetClipDir() const override { return Policy::GetClipDir(); }
    std::string GetClip2ndDir() const override { return Policy::GetClip2ndDir(); }
    std::string GetVideoDir() const override { return Policy::GetVideoDir(); }
    std::string GetAudioDir() const override { return Policy::GetAudioDir(); }
    std::string GetVoiceDir() const override { return Policy::GetVoiceDir(); }
    std::string GetThumbnailDir() const override { return "/CONTENTS/ICON/"; }
    std::string GetProxyDir() const override { return "/CONTENTS/PROXY/"; }
    std::string GetClipExtension() const override { return Policy::GetClipExtension(); }
    std::string GetClip2ndExtension() const override { return Policy::GetClip2ndExtension(); }
    // Extensions carry their dot, while GetVideoFile and GetAudioFile answer "MXF" without one;
    // the two forms cannot be swapped when a path is built.
    std::string GetVideoExtension() const override { return ".MXF"; }
    std::string GetThumbnailExtension() const override { return ".BMP"; }
    const char* GetUrn() const override { return Policy::GetUrn(); }
    // Points to a string literal, as GetUrn does, so the text lives as long as the program and is
    // not freed.
    const char* GetKivoSerialNo() const override { return "KivoSerialNo."; }
    std::string GetVideoFile() const override { return "MXF"; }
    std::string GetAudioFile() const override { return "MXF"; }
    unsigned long GetMaxClipNumber(bool left) const override {
        return Policy::GetMaxClipNumber(left);
    }
    unsigned long GetClipNameLength() const override { return Policy::GetClipNameLength(); }
    std::string GetFormerPartOfName(const std::string& name) const override;
    std::string GetFormerPartOfName(unsigned long number) const override;
    // Works in the opposite direction to the policy function of the same name: it cuts the channel
    // text out of a file name, where the policy makes it from a channel number.
    std::string GetAudioNumber(const std::string& file) const override;
    // Appended to a clip name, this gives the audio file name: channel 3 yields "03.MXF" in the
    // intra format, so "0001AB" becomes "0001AB03.MXF".
    std::string GetAudioPostfix(unsigned long channel) const override {
        return Policy::GetAudioNumber(channel) + Policy::GetAudioExtension();
    }
    unsigned long GetClipNumber(const std::string& name) const override;
    std::string GetNewClipName(unsigned long number, const unsigned char* umid) const override {
        return Policy::GetNewClipName(number, umid);
    }
    std::string GetNewSpannedName(const std::string& name,
                                  const std::string& umidText) const override {
        return Policy::GetNewSpannedName(name, umidText);
    }
    std::string GetPreviousName(const std::string& name,
                                const std::string& umidText) const override {
        return Policy::GetPreviousName(name, umidText);
    }
    std::string GetNextNumberName(const std::string& name) const override {
        return Policy::GetNextNumberName(name);
    }
    std::string GetMaxSequenceName(const std::string& name) const override {
        return Policy::GetMaxSequenceName(name);
    }
    bool IsRightAudioFile(const std::string& file) const override;
    bool IsVersionFixed() const override { return Policy::IsVersionFixed(); }
    // IsValidClipName refuses number 0 by itself and does not ask this function, so a change here
    // has to be made there too.
    bool IsZeroForbidden() const override { return true; }
    bool IsValidClipName(const std::string& name) const override;
    bool CanRename() const override { return Policy::CanRename(); }
    bool HasVoiceAndProxy() const override { return true; }
    bool IsOneFile() const override { return Policy::IsOneFile(); }
};

}  // namespace kivo_middle_clip_manager
