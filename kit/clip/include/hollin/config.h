// The folder, file and naming rules of the two card formats: format index 0 is the intra format
// (a clip XML plus separate MXF essence files), 1 the long-GOP format (one MXF file per clip).
// Callers reach the rules only through the process-wide object GetConfiguration answers; the
// objects are immutable and may be used from any thread. Folders are relative to a card root
// and begin and end with "/".
#pragma once

#include <string>

namespace kivo_middle_clip_manager {

class Config {
public:
    virtual ~Config() = default;

    virtual std::string GetContentsDir() const = 0;
    virtual std::string GetClipDir() const = 0;
    virtual std::string GetClip2ndDir() const = 0;  // empty: no second clip file
    virtual std::string GetVideoDir() const = 0;
    virtual std::string GetAudioDir() const = 0;
    virtual std::string GetVoiceDir() const = 0;
    virtual std::string GetThumbnailDir() const = 0;
    virtual std::string GetProxyDir() const = 0;
    virtual std::string GetClipExtension() const = 0;
    virtual std::string GetClip2ndExtension() const = 0;
    virtual std::string GetVideoExtension() const = 0;
    virtual std::string GetThumbnailExtension() const = 0;
    // The clip XML namespace without its version.
    virtual const char* GetUrn() const = 0;
    // The element name of a connected clip's card serial number.
    virtual const char* GetKivoSerialNo() const = 0;
    // The essence-file format values the clip XML records.
    virtual std::string GetVideoFile() const = 0;
    virtual std::string GetAudioFile() const = 0;
    // The highest clip number; `left` for the left location of a 3D pair.
    virtual unsigned long GetMaxClipNumber(bool left) const = 0;
    virtual unsigned long GetClipNameLength() const = 0;
    // The clip-number characters that open a name (the name must be longer than them).
    virtual std::string GetFormerPartOfName(const std::string& name) const = 0;
    // A number zero-padded to the clip-number width (a wider number is written in full).
    virtual std::string GetFormerPartOfName(unsigned long number) const = 0;
    // The channel part of an audio file name IsRightAudioFile accepted.
    virtual std::string GetAudioNumber(const std::string& file) const = 0;
    virtual std::string GetAudioPostfix(unsigned long channel) const = 0;
    // The clip number of a name; GetMaxClipNumber(false) + 1 when its number part is not digits.
    virtual unsigned long GetClipNumber(const std::string& name) const = 0;
    // Name generation; an empty answer where the format has no such name or the input is unusable.
    virtual std::string GetNewClipName(unsigned long number, const unsigned char* umid) const = 0;
    virtual std::string GetNewSpannedName(const std::string& name,
                                          const std::string& umidText) const = 0;
    virtual std::string GetPreviousName(const std::string& name,
                                        const std::string& umidText) const = 0;
    virtual std::string GetNextNumberName(const std::string& name) const = 0;
    // The greatest name of a spanned family (the name itself where the format has none).
    virtual std::string GetMaxSequenceName(const std::string& name) const = 0;
    virtual bool IsRightAudioFile(const std::string& file) const = 0;
    virtual bool IsVersionFixed() const = 0;
    virtual bool IsZeroForbidden() const = 0;
    virtual bool IsValidClipName(const std::string& name) const = 0;
    virtual bool CanRename() const = 0;
    virtual bool HasVoiceAndProxy() const = 0;
    virtual bool IsOneFile() const = 0;
};

// The rules of format `index` (0 intra, 1 long-GOP); null for any other index. Never deleted.
Config* GetConfiguration(unsigned long index);

// The intra configuration's rules of the same names.
class Configuration {
public:
    static const char* GetKivoSerialNo();
    static bool IsValidClipName(const std::string& name);
    static std::string GetAudioFile();
    static std::string GetVideoFile();
};

}  // namespace kivo_middle_clip_manager
