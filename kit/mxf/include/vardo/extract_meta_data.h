// Probe of one OP-Atom clip (a picture file and its sound files): the picture format, durations,
// data offsets and sizes, UMIDs, start timecodes, creation date, the DMS-1 values and, for DV,
// the values of the first and last DIF frames, read with plain file reads (partition packs,
// header metadata, the first bytes of the essence) and no reader object.
//
// Calling order: ExtractMetaData, then the getters. Every getter answers 0xFFF8FFF9 until an
// extraction succeeded, 0xFFF8FFFE for a null output (and, for the sound getters, an index past
// the sound files). A failed extraction leaves the object reset. No file stays open between
// calls. One caller at a time.
#pragma once

#include <string>
#include <vector>

#include "vardo/mxf_types.h"
#include "yorrin/timecode.h"

class IFileIO;
class IFileIOFactory;

class CMXFExtractMetaData {
public:
    CMXFExtractMetaData();
    virtual ~CMXFExtractMetaData();

    CMXFExtractMetaData(const CMXFExtractMetaData&) = delete;
    CMXFExtractMetaData& operator=(const CMXFExtractMetaData&) = delete;

    // 0; the picture file's failure (always 0xFFF8FFFB) or the first sound file's failure.
    long ExtractMetaData(const std::string& picturePath, const std::vector<std::string>& soundPaths);
    long ResetParam();

    // ---- Picture file ----
    long GetVideoStandard(unsigned int* out) const;
    long GetMXFVideoStandard(unsigned int* out) const { return GetVideoStandard(out); }
    long GetDVType(unsigned int* out) const;
    long GetMXFDVType(unsigned int* out) const { return GetDVType(out); }
    long GetConsumerDVFlag(bool* out) const;
    long GetMXFConsumerDVFlag(bool* out) const { return GetConsumerDVFlag(out); }
    long GetWideFlag(bool* out) const;
    long GetVideoDuration(unsigned long long* out) const;
    // The offset is delivered; 0xFFF8FFFE as well when it is not a multiple of 4.
    long GetVideoDataOffset(unsigned long long* out) const;
    long GetVideoDataSize(long long* out) const;
    long GetVideoFileSize(long long* out) const;
    long GetVideoStartTimecode(CTimecode* out) const;
    long GetVideoClipName(std::string* out) const;  // the material package's name
    long GetClipName(std::string* out) const;       // from the picture file's name
    long GetVideoFileUMID(MXFUMIDTag* out) const;
    long GetVideoMaterialUMID(MXFUMIDTag* out) const;
    long GetVideoCreationDate(MXFTIMESTAMPTag* out) const;

    // ---- The first DIF frame of a DV picture file (clear for other files) ----
    long GetDIFVideoStandard(unsigned int* out) const;  // the frame's video system (64 or 128)
    long GetDIFDVType(unsigned int* out) const;
    long GetDIFConsumerDVFlag(bool* out) const;
    long GetDIFStartTimecode(CTimecode* out) const;
    long GetDIFStartUsersBit(CUsersBit* out) const;
    long GetDIFStartUMID(unsigned char* out64) const;
    long GetDIFPulldownFrameRate(unsigned int* out) const;
    long GetDIF2332PulldownFlag(bool* out) const;
    // The UMID of the clip's last DV frame: 0; 0xFFFFFFFF for a clip duration of 0 or a picture
    // file that cannot be opened; 0xFFF8FFF9 when the picture is not DV; 0xFFF8FFFB short read.
    long GetDIFEndUMID(unsigned char* out64);

    // ---- Sound file i ----
    long GetAudioClipName(unsigned int index, std::string* out) const;
    long GetAudioStartTimecode(unsigned int index, CTimecode* out) const;
    long GetAudioFileSize(unsigned int index, long long* out) const;
    long GetAudioDataSize(unsigned int index, long long* out) const;
    long GetAudioSamplingRate(unsigned int index, unsigned int* out) const;
    long GetAudioBitsPerSample(unsigned int index, unsigned int* out) const;
    long GetAudioDataOffset(unsigned int index, unsigned int* out) const;
    long GetAudioFileUMID(unsigned int index, MXFUMIDTag* out) const;
    long GetAudioMaterialUMID(unsigned int index, MXFUMIDTag* out) const;
    // The sound file's duration in video frames.
    long GetAudioDuration(unsigned int index, unsigned int* out) const;

    // ---- Values every file of the clip must share: 0xFFF8FFF8 (text emptied, take number 0)
    // when a sound file differs ----
    long GetPackageName(std::string* out) const;
    long GetSceneNumber(std::string* out) const;
    long GetProjectNumber(std::string* out) const;
    long GetProjectName(std::string* out) const;
    long GetFirstGivenName(std::string* out) const;
    long GetFamilyName(std::string* out) const;
    long GetJobFunction(std::string* out) const;
    long GetTakeNumber(unsigned short* out) const;
    // Only an empty kind or "moving pictures and sound" is delivered.
    long GetClipKind(std::string* out) const;
    long GetMaterialUMID(MXFUMIDTag* out) const;
    long GetMXFStartTimecode(CTimecode* out) const;
    // The shortest of the picture and sound durations (even for DV 720-line).
    long GetClipDuration(unsigned long long* out) const;

    // ---- File-level operations (the file object must be open) ----
    static unsigned int GetDIFSize(unsigned int videoStandard, unsigned int compressionType);
    // Total length of the KLV item whose 25 first bytes are given; 0 for a BER form over 8
    // length bytes or a length that does not fit 64 bits.
    static unsigned long long GetPartitionSize(const unsigned char* bytes);
    unsigned long long GetDataOffset(IFileIO* io);       // 0 on failure
    long long GetMXFBodyDataSize(IFileIO* io);           // 0 on failure (error record)
    long GetKeyInfo(IFileIO* io, MXFKEYTag key, unsigned short tag, long long* offset, unsigned long long* length);
    long ReadMetadata(IFileIO* io, MXFKEYTag key, unsigned short tag, void* buffer, unsigned long capacity);
    long GetAVCIFormat(IFileIO* io, unsigned int* videoStandard, unsigned int* compressionType);
    long Get720PFormat(IFileIO* io, unsigned int* videoStandard);
    long GetDVWideFlag(IFileIO* io, bool* wide);
    long GetMXFFileFormat(IFileIO* io, unsigned int* kind, unsigned int* videoStandard, unsigned int* compressionType,
                          bool* consumerDV, bool* wide, bool* avcIntra);
    long GetPrimerPackData(IFileIO* io, std::vector<MXFLOCALTAGENTRYTag>& list);
    static unsigned short GetLocalTag(const std::vector<MXFLOCALTAGENTRYTag>& list, const MXFKEYTag& label);
    long GetDMSData(IFileIO* io, std::string* jobFunction, std::string* familyName, std::string* firstGivenName,
                    std::string* projectNumber, std::string* projectName, unsigned short* takeNumber,
                    std::string* clipKind, std::string* sceneNumber);
    long GetVideoInformation(const std::string& path);
    long GetAudioInformation(const std::string& path);

private:
    struct DMSValues {
        std::string jobFunction, familyName, firstGivenName, projectNumber, projectName;
        unsigned short takeNumber = 0;
        std::string clipKind, sceneNumber;
    };
    struct SoundValues {
        long long duration = 0;  // samples
        unsigned int dataOffset = 0;
        long long dataSize = 0;
        long long fileSize = 0;
        std::string packageName;
        CTimecode startTimecode;
        MXFUMIDTag fileUMID{};
        MXFUMIDTag materialUMID{};
        unsigned int bitsPerSample = 0;
        unsigned int samplingRate = 0;
        DMSValues dms;
    };

    long ReadValue(IFileIO* io, const MXFKEYTag& key, unsigned short tag, void* buffer, unsigned long capacity,
                   unsigned long* length);
    long ReadPartitionAt(IFileIO* io, unsigned long long position, unsigned long long* packLength,
                         long long* headerBytes, long long* indexBytes, MXFKEYTag* firstLabel,
                         bool* opAtom = nullptr);
    // 0 for a file whose header partition names OP-Atom; 0xFFF8FFFF ("No OpAtom.") for any other
    // pattern, whose one-file layout the probe's walk would misread; the pack's read errors.
    long CheckOpAtom(IFileIO* io, const char* function);
    long FindEssence(IFileIO* io, unsigned long long* elementPosition, unsigned char* lead17);
    long long FileSize(IFileIO* io);
    bool ReadAt(IFileIO* io, unsigned long long position, void* out, unsigned long size);
    long Fail(long status);
    long ReadDIFValues();
    long Sound(unsigned int index, const SoundValues** out, const void* output) const;
    template <typename Field>
    long Agreement(std::string* out, Field field) const;

    IFileIOFactory* mx_factory = nullptr;
    IFileIO* mx_file = nullptr;
    bool mx_extracted = false;
    std::string mx_clipName;
    std::string mx_picturePath;
    unsigned int mx_videoStandard = 0;
    unsigned int mx_compressionType = 0;
    bool mx_consumerDV = false;
    bool mx_wide = false;
    bool mx_avcIntra = false;
    unsigned long long mx_duration = 0;
    unsigned long long mx_dataOffset = 0;
    long long mx_dataSize = 0;
    long long mx_fileSize = 0;
    std::string mx_packageName;
    CTimecode mx_startTimecode;
    MXFUMIDTag mx_fileUMID{};
    MXFUMIDTag mx_materialUMID{};
    MXFTIMESTAMPTag mx_creationDate{};
    DMSValues mx_dms;
    unsigned int mx_difVideoStandard = 0;
    unsigned int mx_difCompressionType = 0;
    bool mx_difConsumerDV = false;
    CTimecode mx_difStartTimecode;
    CUsersBit mx_difStartUsersBit;
    unsigned char mx_difStartUMID[64] = {};
    unsigned char mx_difEndUMID[64] = {};
    unsigned int mx_difPulldownFrameRate = 0;
    bool mx_dif2332Pulldown = false;
    std::vector<SoundValues> mx_sounds;
};
