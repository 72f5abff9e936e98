// Exporting one clip as one OP1a MXF file: CScMXFFileTrelkitWrite holds the clip's tracks and the
// encoded units until they are written and moves the kit's driver one edit unit at a time;
// CMXFFileWriterTrelkit is the source the driver pulls them from, with the clip's master metadata
// (constant-size studio-profile pictures, one AES3 element per audio track, a timecode stamp per
// edit unit).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "aaf/AAFTypes.h"
#include "drusk/vesk_string.h"
#include "sc_mxf_file_trelkit.h"
#include "trelkit/api/interfaces.h"
#include "trelkit/api/timecode.h"
#include "trelkit/metadata/default_metadata.h"
#include "trelkit_export_filter.h"

class CMXFFileWriterTrelkit;

class CScMXFFileTrelkitWrite {
public:
    explicit CScMXFFileTrelkitWrite(VeskString path);
    virtual ~CScMXFFileTrelkitWrite();
    CScMXFFileTrelkitWrite(const CScMXFFileTrelkitWrite&) = delete;
    CScMXFFileTrelkitWrite& operator=(const CScMXFFileTrelkitWrite&) = delete;

    void ClearTrackList();
    // The path with ".mxf" appended, always.
    std::wstring GetFilePath() const;
    void SetMasterMobID(const aafMobID_t& id) { m_MasterMobID = id; }
    void SetSourceMobID(const aafMobID_t& id) { m_SourceMobID = id; }
    // Takes over `data` (an array). 0; 0x80000003 for a track or sample out of range (the array is
    // then freed, so it is never lost). A unit that already holds bytes gives them up first.
    uint32_t SetEncodedBuffer(uint32_t track, uint64_t sample, uint8_t* data, uint64_t size);
    bool IsVideoTrack(uint32_t track) const;
    bool IsAudioTrack(uint32_t track) const;
    uint32_t GetAudioTrackCnt() const;
    uint32_t GetTotalTrackCnt() const { return static_cast<uint32_t>(m_TrackList.size()); }
    // Null for a track or sample out of range.
    FRAMEINFO* GetVideoFrame(uint32_t track, uint64_t sample) const;
    SAMPLEINFO* GetAudioFrame(uint32_t track, uint64_t sample) const;
    void DeAllocateWriteBuffer(uint32_t track, uint64_t sample);

    // 0; 6 for a failure of the kit, the file or the source; an int thrown by the host unchanged.
    // Writing before WriteTrelkit gives 6.
    uint32_t WriteTrelkit();
    uint32_t WriteEditUnit();
    uint32_t WriteFileFooter();
    // Why the last of those failed: the file's path, the kit's text and the system's cause.
    const std::string& LastFailure() const { return m_LastFailure; }

    VeskString m_FilePath;
    std::string m_LastFailure;
    std::vector<TrackInfo*> m_TrackList;
    aafMobID_t m_MasterMobID{};
    aafMobID_t m_SourceMobID{};
    uint32_t m_PictureFormat = 1;   // YCbCr 4:2:2
    uint32_t m_BitRateQuality = 1;  // the middle quality
    bool m_Progressive = false;
    bool m_DropFrame = false;
    int64_t m_StartTimecode = 0;
    boost::shared_ptr<CMXFFileWriterTrelkit> m_Source;
    boost::shared_ptr<TrelkitDriver> m_Driver;

private:
    TrackInfo* Track(uint32_t track) const;
};

// The MPEG-4 profile-and-level byte for the picture; 0 when nothing fits. The pair is not used.
uint8_t getFERROWBRENNProfileAndLevel(std::pair<uint32_t, uint32_t> displaySize, bool progressive,
                                      std::pair<int32_t, int32_t> unused, uint32_t depth, MXFRational rate,
                                      uint32_t bitRate, bool rgb);

class CMXFFileWriterTrelkit : public TrelkitSource {
public:
    CMXFFileWriterTrelkit(CScMXFFileTrelkitWrite* file, bool extendedPackageUMID);
    ~CMXFFileWriterTrelkit() override;

    boost::shared_ptr<TrelkitMasterMetadata> getMasterMetadata() override;
    boost::shared_ptr<MXFUIDGenerator> getInstanceUIDGenerator() override;
    bool hasPictureMetadata() override { return false; }
    bool useSingleBodyPartition() override;
    bool isCBEVideoEssence() override { return true; }
    bool isSeekable() override { return false; }
    void seekEditUnit(int64_t editUnit) override;
    bool nextEditUnit() override;
    std::array<unsigned char, 17> getUserStamp() override;
    MXFLocalItems getPackageMetadata() override;
    MXFLocalItems getPictureMetadata() override;
    boost::shared_ptr<TrelkitSourceBuffer> getD10PictureElement() override;
    boost::shared_ptr<TrelkitSourceBuffer> getD10SoundElement() override;
    boost::shared_ptr<TrelkitSourceBuffer> getDVCompoundElement() override;
    boost::shared_ptr<TrelkitSourceBuffer> getMPEGHDPictureElement() override;
    boost::shared_ptr<TrelkitSourceBuffer> getOrvaneRawPictureElement() override;
    boost::shared_ptr<TrelkitSourceBuffer> getAVCPictureElement() override;
    boost::shared_ptr<TrelkitSourceBuffer> getAES3SoundElement(uint32_t channel) override;
    boost::shared_ptr<TrelkitSourceBuffer> getANCDataElement() override { return m_ANCData; }

    virtual void initialize(CScMXFFileTrelkitWrite* file);
    virtual std::vector<unsigned char> getXMLMetadata();
    virtual uint64_t getPrimaryElementSize();

    const boost::shared_ptr<TrelkitDefaultMetadata>& metadata() const { return m_MasterMetadata; }

private:
    bool nextEditUnitUnguarded();
    void requireInitialized() const;
    void requireData() const;
    const boost::shared_ptr<TrelkitDefaultBuffer>& picture(int format, const char* text) const;

    CScMXFFileTrelkitWrite* m_pFile = nullptr;
    bool m_ExtendedPackageUMID = false;
    std::unique_ptr<TimecodeCalculator> m_TimecodeCalculator;
    boost::shared_ptr<TrelkitDefaultMetadata> m_MasterMetadata;
    boost::shared_ptr<MXFUIDGenerator> m_UIDGenerator;
    std::vector<unsigned char> m_XMLMetadata;
    int64_t m_EditUnit = -1;
    uint8_t m_TimecodeBase = 0;
    unsigned char m_UserStamp[8] = {};
    UMID m_PackageUMID;
    boost::shared_ptr<TrelkitDefaultBuffer> m_PictureBuffer;
    std::vector<boost::shared_ptr<TrelkitDefaultBuffer>> m_SoundBuffers;
    boost::shared_ptr<TrelkitSourceBuffer> m_ANCData;
    MXFLocalItems m_PictureMetadata;
};
