// Header and footer layouts of the library's OP-Atom files: one essence (a picture stream or one
// sound channel) per file, behind a header area of exactly 32,768 bytes.
//
// Header area, in order: header partition pack; primer, preface, identification, content
// storage, essence container data, material package with its timecode track, sequence and
// component, per picture track and per sound channel a track, sequence, filler component (only
// when spanned) and source clip, the DMS-1 clip and scene groups when set; the file package, its
// track, sequence, source clip and the descriptor; the index segment(s); a fill item; the body
// partition pack; the essence element key with an 8-byte BER length (0x87 and seven bytes). The
// essence starts at byte 32,768; the footer (footer partition pack and the same index segments)
// follows it. No random index pack is written.
//
// A layout describes the whole clip (every picture track and sound channel) in its material
// package and its own essence in its file package. Construct, Initialize once, set values while
// the file is written, SetDuration and SetDataSize with the final values, then GetFooterData
// and GetHeaderData; the caller frees the buffers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vardo/mxf_types.h"

class CDescriptiveMetadata;
class CDMSClip;
class CDMSScene;
class CPartition;
class CPrimer;
class CPreface;
class CIdentification;
class CContentStorage;
class CEssenceContainerData;
class CMaterialPackage;
class CFilePackage;
class CTrack;
class CSequence;
class CSourceComponent;
class CTimecodeComponent;
class CFillerComponent;
class CFiller;
class CIndexCommon;
class CMXFHeaderBase;
class CMPEGEssenceDescriptor;
class CCDCIEssenceDescriptor;
class CAESEssenceDescriptor;

class COpAtomBase {
public:
    static constexpr unsigned int kHeaderSize = 0x8000;

    // clipTracks: picture tracks in bits 8-11 (the layouts plan for at most 2), sound channels in
    // the low byte (at most 16); a header that does not fit 32,768 bytes is refused when coded.
    // samplingRate: 48000 or 96000, anything else is taken as 48000. spanned: the clip
    // continues a previous file (LABEL_OPATOM_SPANNED, material sequences start with a filler).
    COpAtomBase(unsigned int videoStandard, unsigned int clipTracks, unsigned int samplingRate, bool spanned);
    virtual ~COpAtomBase();

    COpAtomBase(const COpAtomBase&) = delete;
    COpAtomBase& operator=(const COpAtomBase&) = delete;

    // Builds and links every set; 0, or the layout's failure (-1: no essence-container label).
    // A second call starts over with new sets.
    virtual long Initialize();
    // Material side: timecode CalcTimecodeDuration(frames + filler), picture sequences frames +
    // filler and source clips frames, sound sequences and clips in audio samples. The layouts
    // then set their file side.
    virtual long SetDuration(long long frames);
    // Footer position 32,768 + essenceBytes in the three partition packs, the essence length.
    virtual long SetDataSize(long long essenceBytes);
    virtual long SetStartTimecode(long long frames, bool dropFrame);
    virtual long SetCreationDate(MXFTIMESTAMPTag date);  // both packages
    // The preface, the identification and both packages.
    virtual long SetModifiedDate(MXFTIMESTAMPTag date);
    virtual long SetPackageName(const std::string& name);  // CMaterialPackage::SetPackageName's result
    // The material package UMID; each material source clip refers to a UMID derived from it
    // (byte 10 = 06 picture / 08 sound, low six bits of byte 23 advanced by 1 + the track's
    // index); the layouts give their own track's derived UMID to the file package.
    virtual long SetUMID(MXFUMIDTag umid);
    virtual long SetMaterialDuration(long long frames);  // the material side of SetDuration
    virtual long ChangeMaterialUMID(MXFUMIDTag umid);    // the material package UMID only
    // Every material filler component gets `frames` (in audio samples for sound); SetDuration
    // adds them to the material sequences.
    virtual long SetFillerDuration(long long frames);
    // A new DMS-1 clip group (static metadata) and/or scene group (event metadata) replaces the
    // earlier one; a failing Initialize of a group is answered. Both must be set before the
    // header is coded.
    virtual long SetDMS(CDescriptiveMetadata& dms);
    // Allocates the 32,768-byte header area. The DM schemes and tracks of the groups are listed
    // once, so every call gives the same header. 0xFFF8FFFE for a null out, 0xFFF8FFFC before
    // Initialize, 0xFFF8FFFD when the parts do not fit 32,768 bytes or one cannot be coded.
    virtual long GetHeaderData(unsigned char** out) = 0;
    virtual unsigned int GetHeaderSize();  // 32,768
    // Footer partition pack and index segment(s). 0xFFF8FFFE null out, 0xFFF8FFFF before
    // Initialize, 0xFFF8FFFD when a part cannot be coded.
    virtual long GetFooterData(unsigned char** out) = 0;
    virtual unsigned int GetFooterSize() = 0;

    long SetIdentification(const std::string& company, const std::string& product, const std::string& version,
                           const unsigned char* productUID);  // 0

    // 32,768 - header partition - header metadata - index - body partition - 24, or 0 when
    // that is negative.
    unsigned int GetFillerSize();
    // Bytes of the base's header-metadata sets: primer up to the DMS-1 groups.
    unsigned int GetHeaderMetadataSize();
    // Codes those sets at buffer + offset (room for GetHeaderMetadataSize bytes); the offset
    // behind them, 0 for a null buffer or a set that cannot be coded.
    unsigned int MXFMemSetHeaderMetadata(unsigned char* buffer, unsigned int offset);

protected:
    struct MaterialTrack;

    // The file side the layouts share: the file track (ID, number, edit rate), its sequence and
    // source clip with the file's track code, and the descriptor (owned by the layout).
    void BuildFileSide(unsigned int trackCode, unsigned int trackID, unsigned int trackNumber,
                       MXFRATIONALTag editRate, CMXFHeaderBase* descriptor);
    // SIDs, the essence-container label and the element key of the layout, then the byte counts.
    void FinishInitialize(const MXFKEYTag& containerLabel, const MXFKEYTag& elementKey);
    // The derived UMID of picture track `index` or sound channel `index`.
    MXFUMIDTag DerivedUMID(bool picture, unsigned int index) const;
    void SetFileUMID(MXFUMIDTag umid);
    void SetFileDuration(long long duration);
    // Sound samples of `frames` frames that follow the filler duration's frames in the shot.
    long long SpanSamples(long long frames) const;

    long RenderHeader(unsigned char** out);
    long RenderFooter(unsigned char** out);
    unsigned int FooterSize() const;
    unsigned int IndexBytes() const;
    unsigned int FileSideBytes() const;
    void UpdateByteCounts();

    unsigned int mx_videoStandard;
    unsigned int mx_pictureTracks;
    unsigned int mx_soundTracks;
    unsigned int mx_samplingRate;
    bool mx_spanned;
    MXFUMIDTag mx_umid{};

    std::unique_ptr<CPartition> mx_headerPartition;
    std::unique_ptr<CPartition> mx_bodyPartition;
    std::unique_ptr<CPartition> mx_footerPartition;
    std::unique_ptr<CPrimer> mx_primer;
    std::unique_ptr<CPreface> mx_preface;
    std::unique_ptr<CIdentification> mx_identification;
    std::unique_ptr<CContentStorage> mx_contentStorage;
    std::unique_ptr<CEssenceContainerData> mx_essenceContainerData;
    std::unique_ptr<CMaterialPackage> mx_materialPackage;
    std::unique_ptr<CTrack> mx_timecodeTrack;
    std::unique_ptr<CSequence> mx_timecodeSequence;
    std::unique_ptr<CTimecodeComponent> mx_timecodeComponent;
    std::vector<MaterialTrack> mx_pictures;
    std::vector<MaterialTrack> mx_sounds;
    std::unique_ptr<CFilePackage> mx_filePackage;
    std::unique_ptr<CTrack> mx_fileTrack;
    std::unique_ptr<CSequence> mx_fileSequence;
    std::unique_ptr<CSourceComponent> mx_fileClip;
    CMXFHeaderBase* mx_descriptor = nullptr;  // owned by the layout
    std::vector<std::unique_ptr<CIndexCommon>> mx_indexSegments;
    std::unique_ptr<CFiller> mx_filler;
    MXFKEYTag mx_elementKey{};
    unsigned char mx_elementLength[8] = {0x87, 0, 0, 0, 0, 0, 0, 0};
    unsigned int mx_headerMetadataBytes = 0;
    unsigned int mx_indexBytes = 0;
    long long mx_fillerDuration = 0;

    std::unique_ptr<CDMSClip> mx_dmsClip;
    std::unique_ptr<CDMSScene> mx_dmsScene;

private:
    void ListDescriptiveMetadata();
    void ApplyDataSize(long long essenceBytes);

    bool mx_clipSchemeListed = false;
    bool mx_sceneSchemeListed = false;
    bool mx_clipTrackListed = false;
    bool mx_sceneTrackListed = false;
    MXFKEYTag mx_listedClipTrack{};
    MXFKEYTag mx_listedSceneTrack{};
};

// AVC-Intra picture file: CMPEGEssenceDescriptor, KEY_MPEG_ESSENCE_CLIP, LABEL_AVCI_CLIP; two
// index segments: edit unit 0 of frame size + 512 bytes (the parameter-set block), then edit
// units from 1 of the frame size.
class COpAtomPictureAVCI : public COpAtomBase {
public:
    COpAtomPictureAVCI(unsigned int videoStandard, unsigned int compressionType, unsigned int clipTracks,
                       unsigned int pictureIndex, unsigned int samplingRate, bool spanned);
    ~COpAtomPictureAVCI() override;

    long Initialize() override;
    // The base with `frames`; file sequence, source clip and descriptor `frames`; the second
    // index segment frames - 1 (0 for an empty clip).
    long SetDuration(long long frames) override;
    long SetUMID(MXFUMIDTag umid) override;
    long GetHeaderData(unsigned char** out) override;
    long GetFooterData(unsigned char** out) override;
    unsigned int GetFooterSize() override;

private:
    unsigned int mx_compressionType;
    unsigned int mx_pictureIndex;
    std::unique_ptr<CMPEGEssenceDescriptor> mx_mpegDescriptor;
};

// DV-based picture file: CCDCIEssenceDescriptor, KEY_DV_ESSENCE_CLIP, the DV label of the
// format; one index segment of the frame size. `outOffset` frames at the end of the file are
// left out of the material package.
class COpAtomPictureCDCI : public COpAtomBase {
public:
    COpAtomPictureCDCI(unsigned int videoStandard, unsigned int compressionType, unsigned int clipTracks,
                       unsigned int pictureIndex, unsigned int samplingRate, bool spanned, bool consumer,
                       unsigned int outOffset);
    ~COpAtomPictureCDCI() override;

    // -1 for a compression type and video standard without a clip-wrapped DV label.
    long Initialize() override;
    // The base with frames - outOffset, the file side with `frames`.
    long SetDuration(long long frames) override;
    long SetUMID(MXFUMIDTag umid) override;
    long GetHeaderData(unsigned char** out) override;
    long GetFooterData(unsigned char** out) override;
    unsigned int GetFooterSize() override;

    long SetWide(bool wide);  // the descriptor's aspect ratio (kept until Initialize); 0

private:
    unsigned int mx_compressionType;
    unsigned int mx_pictureIndex;
    bool mx_consumer;
    unsigned int mx_outOffset;
    bool mx_wide = false;
    std::unique_ptr<CCDCIEssenceDescriptor> mx_cdciDescriptor;
};

// Sound file of one channel: CAESEssenceDescriptor, KEY_AES_ESSENCE_CLIP, LABEL_AES_CLIP; one
// index segment of the bytes per sample. bitsPerSample 16 or 24 (any other value is 16).
class COpAtomSound : public COpAtomBase {
public:
    COpAtomSound(unsigned int videoStandard, unsigned int clipTracks, unsigned int channelIndex,
                 unsigned int bitsPerSample, unsigned int samplingRate, bool spanned);
    ~COpAtomSound() override;

    long Initialize() override;
    // The base with `frames`, the file side in audio samples.
    long SetDuration(long long frames) override;
    long SetUMID(MXFUMIDTag umid) override;
    long GetHeaderData(unsigned char** out) override;
    long GetFooterData(unsigned char** out) override;
    unsigned int GetFooterSize() override;

private:
    unsigned int mx_channelIndex;
    unsigned int mx_bitsPerSample;
    std::unique_ptr<CAESEssenceDescriptor> mx_aesDescriptor;
};
