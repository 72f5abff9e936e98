// Everything of a one-file OP1b clip besides the essence bytes: partition packs, the header
// metadata, the private static (clip XML) and event (thumbnail) frameworks, the DMS-1 groups,
// the index segments, the ANC edit units and the random index pack. No file I/O: every piece is
// rendered on request into a malloc'd buffer that the caller frees.
//
// One picture track (AVC long-GOP, frame wrapped, body SID 1, index SID 101), one ANC track
// (body SID 2, index SID 102) and up to 16 sound channels (body SID 2 + k, index SID 102 + k).
// Header area: 131,072 bytes (pack and metadata in the first 32,768, the static framework from
// 32,768, the event framework from 114,688, each area closed by a fill item).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vardo/mxf_types.h"

class CDescriptiveMetadata;
class CDMSClip;
class CDMSScene;
class CDMSVarnelStatic;
class CDMSVarnelEvent;
class CPartition;
class CPrimer;
class CPreface;
class CIdentification;
class CContentStorage;
class CEssenceContainerData;
class CMaterialPackage;
class CFilePackage;
class CCDCIEssenceDescriptor;
class CH264EssenceSubDescriptor;
class CDataEssenceDescriptor;
class CAESEssenceDescriptor;
class CFiller;
class CIndexCommon;
class CRandomIndex;
class CMXFHeaderBase;

class COp1bBase {
public:
    static constexpr unsigned int kHeaderSize = 0x20000;
    static constexpr unsigned int kMaxSoundChannels = 16;
    static constexpr unsigned int kANCUnitSize = 512;

    COp1bBase(unsigned int videoStandard, unsigned int compressionType, unsigned char bytesPerSample,
              unsigned int clipType);
    virtual ~COp1bBase();

    COp1bBase(const COp1bBase&) = delete;
    COp1bBase& operator=(const COp1bBase&) = delete;

    // Creates and links every set. keepSegments: closed index segments go to the footer.
    // 0xFFF8FFFA for more than 16 sound channels, 0xFFF8FFFE for an unknown video standard.
    long Initialize(bool keepSegments);

    unsigned int GetHeaderSize() const { return kHeaderSize; }
    // 0xFFF8FFFD when the metadata or a framework does not fit its area.
    long GetHeaderData(unsigned char** out);

    unsigned int GetBodyPartitionSize(bool withIndex, bool picture);
    long GetBodyPartitionDataVideo(unsigned char** out, bool withIndex);
    long GetBodyPartitionDataAudio(unsigned char** out, bool withIndex, unsigned char channel);
    unsigned int GetBodyPartitionSizeANCData(unsigned int frames);
    long GetBodyPartitionDataANCData(unsigned char** out, long long offset, unsigned int frames);
    long SetBodyPartitionParamVideo(long long offset, long long bodyOffset, unsigned int frames, bool withIndex,
                                    bool withEssence);
    long SetBodyPartitionParamAudio(long long offset, long long bodyOffset, unsigned int frames,
                                    unsigned char channel, bool withIndex, bool withEssence);
    // The body pack's index byte count = picture segment length + size (a fill item after it).
    long AddFillerSize(unsigned int size);
    long AddIndexEntry(signed char temporalOffset, signed char keyFrameOffset, unsigned char flags,
                       long long streamOffset);
    // Element key and BER length: 20 bytes for the picture (0x30100), 24 for sound (0x30001 + k),
    // 20 for ANC (0x32000); other codes write nothing. 0xFFF8FFFE for a null out.
    long GetKLData(unsigned int trackCode, long long size, unsigned char* out);

    long SetFooterPartitionParam(long long offset);
    unsigned int GetFooterSize();
    long GetFooterData(unsigned char** out);
    unsigned int GetRandomIndexSize();
    long GetRandomIndexData(unsigned char** out);

    long SetXMLData(const unsigned char* xml, unsigned short size);
    long SetThumbnailData(const unsigned char* data, unsigned short size, unsigned short width,
                          unsigned short height, unsigned char format);
    long SetThumbnailPosition(unsigned int position);
    long SetDMS(CDescriptiveMetadata& dms);

    long SetStartTimecode(long long frames, bool drop);
    long SetDuration(long long frames);
    long SetOrigin(long long frames);
    long SetUMID(MXFUMIDTag umid);
    long SetPackageName(const std::string& name);
    long SetCreationDate(MXFTIMESTAMPTag date);
    long SetModifiedDate(MXFTIMESTAMPTag date);
    long SetIdentification(const std::string& company, const std::string& product, const std::string& version,
                           const unsigned char* productUID);

    // One 512-byte ANC edit unit without a packet / with `payload` (at most 470 bytes): 1, or 0
    // and nothing written for a null pointer or an oversized payload.
    static int CreateDummyANC(unsigned char* out);
    static int CreateANCData(const unsigned char* payload, unsigned int size, unsigned char* out);

    long SetFooterPartitionPos(long long footer, long long previous);
    long SetFooterPrevPartitionPos(long long previous);
    long SetContainerDuration(long long frames);

    unsigned int GetHeaderMetadataSize();
    unsigned int MXFMemSetHeaderMetadata(unsigned char* buffer, unsigned int offset);

    unsigned int GetSoundChannels() const { return mx_soundChannels; }

private:
    struct TrackSet;

    void NewPictureSegment();
    void NewANCSegment();
    void NewSoundSegment(unsigned int channel);
    void RetireSegment(std::unique_ptr<CIndexCommon>& segment);
    long long LastPartition() const;
    void ListDMSOnce();

    unsigned int mx_videoStandard;
    unsigned int mx_compressionType;
    unsigned char mx_bytesPerSample;
    unsigned int mx_clipType;
    unsigned int mx_soundChannels;
    bool mx_initialized = false;
    bool mx_keepSegments = false;
    unsigned int mx_framesIndexed = 0;
    long long mx_origin = 0;
    long long mx_duration = 0;
    unsigned int mx_thumbnailPosition = 0;
    unsigned int mx_extraIndexBytes = 0;

    std::unique_ptr<CPartition> mx_headerPartition;
    std::unique_ptr<CPartition> mx_bodyPartition;
    std::unique_ptr<CPartition> mx_footerPartition;
    std::unique_ptr<CPrimer> mx_primer;
    std::unique_ptr<CPreface> mx_preface;
    std::unique_ptr<CIdentification> mx_identification;
    std::unique_ptr<CContentStorage> mx_contentStorage;
    std::vector<std::unique_ptr<CEssenceContainerData>> mx_containers;
    std::unique_ptr<CMaterialPackage> mx_materialPackage;
    std::vector<std::unique_ptr<CFilePackage>> mx_filePackages;
    std::vector<std::unique_ptr<TrackSet>> mx_materialTracks;  // timecode, picture, ANC, sound...
    std::vector<std::unique_ptr<TrackSet>> mx_fileTracks;      // the same order
    std::unique_ptr<CCDCIEssenceDescriptor> mx_pictureDescriptor;
    std::unique_ptr<CH264EssenceSubDescriptor> mx_avcDescriptor;
    std::unique_ptr<CDataEssenceDescriptor> mx_dataDescriptor;
    std::vector<std::unique_ptr<CAESEssenceDescriptor>> mx_soundDescriptors;
    std::unique_ptr<CDMSClip> mx_dmsClip;
    std::unique_ptr<CDMSScene> mx_dmsScene;
    bool mx_clipListed = false;
    bool mx_sceneListed = false;
    std::unique_ptr<CDMSVarnelStatic> mx_static;
    std::unique_ptr<CDMSVarnelEvent> mx_event;
    std::unique_ptr<CIndexCommon> mx_pictureSegment;
    std::unique_ptr<CIndexCommon> mx_ancSegment;
    std::vector<std::unique_ptr<CIndexCommon>> mx_soundSegments;
    std::vector<std::unique_ptr<CIndexCommon>> mx_keptSegments;
    std::unique_ptr<CRandomIndex> mx_randomIndex;
};
