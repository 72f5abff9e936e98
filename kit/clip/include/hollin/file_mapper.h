// Paths and names of one card root and one clip format (CFileMapper), the contents scan that
// tells an observer which clips and files lie on the medium, the format index of a clip
// (FormatConfig), the preparation of an empty medium (CInitEnv) and the pairing of a clip name
// with its location (CClipName).
//
// Name and path operations answer an empty string or false on failure and write no records.
// Everything on the medium is reached through the file-I/O factory passed in; nothing here
// touches the file system directly.
#pragma once

#include <string>

class IFileIOFactory;
class CCodec;

namespace kivo_middle_clip_manager {

class Config;
class CLocationManager;
class CVideoFormat;
class IClip;
class ILocation;

// What the contents scan reports. `name` is an upper-case clip name, `number` its clip number
// as the file name gives it (0xFFFFFFFF for a one-file clip whose name carries no number).
class IScanObserver {
public:
    virtual ~IScanObserver() = default;
    virtual bool NotifyClip(const std::string& name, unsigned long number, bool oneFile) = 0;
    virtual bool NotifyAudio(const std::string& name, unsigned long number,
                             unsigned long channel) = 0;
    virtual bool NotifyVoiceMemo(const std::string& name, unsigned long number,
                                 unsigned long memo) = 0;
    virtual bool NotifyThumbnail(const std::string& name, unsigned long number) = 0;
    // `isAV`: a video and audio file of `format` (0 ".MP4", 1 ".MOV"); else the RTM file.
    virtual bool NotifyProxy(const std::string& name, unsigned long number, bool isAV,
                             unsigned long format) = 0;
    virtual bool NotifyVideo(const std::string& name, unsigned long number) = 0;
};

class CFileMapper {
public:
    // `format` is 0 (intra) or 1 (long-GOP); an empty path means ".".
    CFileMapper(const std::string& path, unsigned long format);

    static const std::string mxs_strVoiceExtension;     // ".WAV"
    static const std::string mxs_strProxyMP4Extension;  // ".MP4"
    static const std::string mxs_strProxyMOVExtension;  // ".MOV"
    static const std::string mxs_strProxyRTMExtension;  // ".BIN"
    static const std::string mxs_strTempClip;           // ".XM~"
    static const char* const mxs_pcMemoIDFormat;        // "%.2lu"
    static const unsigned long mxs_ulMemoIDFigure;      // 2

    // The format rules, unchanged.
    std::string GetMaxSequenceName(const std::string& name) const;
    unsigned long GetMaxClipNumber(bool left) const;
    std::string GetFormerPartOfName(unsigned long number) const;
    std::string GetFormerPartOfName(const std::string& name) const;
    bool CanRename() const;
    bool IsValidClipName(const std::string& name) const;
    bool IsOneFile() const;

    // Folders: the root followed by the format's folder, ending in "/".
    std::string GetClipDirectory() const;
    std::string GetClip2ndDirectory() const;  // empty: the format has no second clip file
    std::string GetVideoDirectory() const;
    std::string GetAudioDirectory() const;
    std::string GetVoiceDirectory() const;
    std::string GetThumbnailDirectory() const;
    std::string GetProxyDirectory() const;

    // Full paths of the files of clip `name`; empty where the format or argument has none.
    std::string GenerateClipFileName(const std::string& name) const;
    std::string GenerateClip2ndFileName(const std::string& name) const;
    std::string GenerateTempClipFileName(const std::string& name) const;
    std::string GenerateVideoFileName(const std::string& name) const;
    std::string GenerateAudioFileName(const std::string& name, unsigned long channel) const;
    std::string GenerateVoiceFileName(const std::string& name, unsigned long memo) const;
    std::string GenerateThumbnailFileName(const std::string& name) const;
    std::string GenerateProxyAVFileName(const std::string& name, unsigned long format) const;
    std::string GenerateProxyRTMFileName(const std::string& name) const;

    // Names and numbers.
    void GetNewClipName(unsigned long number, const unsigned char* umid, std::string& name) const;
    bool RenewClipName(std::string& name, const std::string& umidText) const;
    void ConvertNextNumber(std::string& name) const;
    // The spanned name after `name`'s family position; long-GOP only (names of 7 or more).
    bool GetNextClipName(const std::string& name, const std::string& umidText,
                         std::string& next) const;
    // The value of the leading digits of the number part; 0 when there are none.
    unsigned long GetClipNumber(const std::string& name) const;
    // True for a name of the format's length whose number part is digits and not 0.
    bool GetClipNumberFromClipName(const std::string& name, unsigned long& number) const;
    bool IsRightDirectory(const std::string& entry) const;
    static bool EqualNoCase(char a, char b);

    // Folders on the medium.
    bool MakeContentsDir(IFileIOFactory* factory) const;
    bool MakeProxyDir(IFileIOFactory* factory) const;

    // The scan: clips first, then (intra) audio, voice and thumbnails, then proxies, then
    // (intra) videos. The single scans need a factory.
    bool Scan(IFileIOFactory* factory, IScanObserver& observer) const;
    bool ConfirmDirectory(IFileIOFactory* factory) const;
    bool ScanClip(IFileIOFactory* factory, IScanObserver& observer) const;
    bool ScanAudio(IFileIOFactory* factory, IScanObserver& observer) const;
    bool ScanVoice(IFileIOFactory* factory, IScanObserver& observer) const;
    bool ScanThumbnail(IFileIOFactory* factory, IScanObserver& observer) const;
    void ScanProxy(IFileIOFactory* factory, IScanObserver& observer) const;
    bool ScanVideo(IFileIOFactory* factory, IScanObserver& observer) const;

    // File-name tests of the scans: the clip name (upper case) and number of a file name.
    bool GetClipNameFromClip(const std::string& file, std::string& name,
                             unsigned long& number) const;
    bool GetClipNameFromVideo(const std::string& file, std::string& name,
                              unsigned long& number) const;
    bool GetClipNameFromAudio(const std::string& file, std::string& name, unsigned long& number,
                              unsigned long& channel) const;
    bool GetClipNameFromVoice(const std::string& file, std::string& name, unsigned long& number,
                              unsigned long& memo) const;
    bool GetClipNameFromThumbnail(const std::string& file, std::string& name,
                                  unsigned long& number) const;
    bool GetClipNameFromProxyAV(const std::string& file, std::string& name, unsigned long& number,
                                unsigned long& format) const;
    bool GetClipNameFromProxyRTM(const std::string& file, std::string& name,
                                 unsigned long& number) const;
    bool GetClipNameFromFileName(const std::string& file, std::string& name,
                                 unsigned long& number) const;
    bool GetClipNameFromFileNameNormal(const std::string& file, std::string& name,
                                       unsigned long& number) const;
    bool GetClipNameFromFileNameOneFile(const std::string& file, std::string& name,
                                        unsigned long& number) const;

private:
    // Lists `folder`, calling `visit` with each entry name; false when it cannot be opened.
    template <class Visit>
    bool forEachEntry(IFileIOFactory* factory, const std::string& folder, Visit visit) const;

    std::string mx_strRootPath;
    Config* mx_pConfig;
};

// The format index of a clip: 0 intra, 1 long-GOP.
class FormatConfig {
public:
    // 0 for a path shorter than 4 characters or ending exactly in ".XML" or ".XM~".
    explicit FormatConfig(const std::string& clipPath);
    explicit FormatConfig(CVideoFormat& format);
    explicit FormatConfig(IClip& clip);

    unsigned long GetFormatType() const { return mx_ulFormatType; }
    bool IsOneFile() const { return mx_ulFormatType == 1; }
    Config* GetConfiguration() const;

private:
    static unsigned long typeOfCodec(long status, const CCodec& codec);
    unsigned long long mx_ulFormatType;
};

// Makes the contents folders of both formats under a card root.
class CInitEnv {
public:
    explicit CInitEnv(IFileIOFactory* factory) : mx_pFactory(factory) {}
    // 0; 0xFFFCFFFE for an empty path or a null factory; 0xFFFCFFEC when a folder cannot be made.
    long Execute(const std::string& rootPath);

private:
    IFileIOFactory* mx_pFactory;
};

// A clip name and the location that holds it (not owned; copies share it).
class CClipName {
public:
    CClipName(const std::string& name, ILocation* location)
        : mx_strClipName(name), mx_pLocation(location) {}
    // The clip's name (empty when GetName fails) and the manager's location of its format.
    CClipName(IClip& clip, CLocationManager& manager);

    const std::string& GetClipName() const { return mx_strClipName; }
    ILocation* GetLocation() const { return mx_pLocation; }
    // A new handle on the location that the caller owns, or null without a location.
    ILocation* CloneLocation() const;

private:
    std::string mx_strClipName;
    ILocation* mx_pLocation;
};

}  // namespace kivo_middle_clip_manager
