// The hook through which the clip model obtains essence services it does not implement itself:
// salvage of MXF and WAVE files, the consumer-DV test, reading and writing the clip XML held
// inside a one-file MXF clip, and thumbnails. The contents utility registers its implementation
// once at start-up; until then every factory call answers null, and every user tests for it.
//
// Every object a factory call hands out belongs to the caller, who deletes it.
#pragma once

#include <string>
#include <vector>

class CTimecode;
class CDescriptiveMetadata;
class IFileIOCallback;
class IFileIOFactory;
class StreamPiece;

namespace kivo_middle_clip_manager {

class CMxfData;
class IClip;

class IEssence {
public:
    virtual ~IEssence() = default;
    // Rebuilds the header of an interrupted WAVE recording; 0 in either out value means the file
    // holds no audio.
    virtual bool SalvageWave(const std::string& path, unsigned long& samplingRate,
                             unsigned long& bitsPerSample) = 0;
    virtual bool SalvageThumbnail(const std::string& thumbnailFile, const std::string& videoFile,
                                  bool wide, bool longGop) = 0;
    // `audioFiles` and `channels` run in parallel; the record travels both ways.
    virtual bool SalvageMxf(const std::string& videoFile, const std::vector<std::string>& audioFiles,
                            const std::vector<unsigned long>& channels, CMxfData& record) = 0;
    virtual bool SalvageMxfOp1b(const std::string& videoFile,
                                const std::vector<std::string>& audioFiles,
                                const std::vector<unsigned long>& channels, CMxfData& record) = 0;
    // Whether SalvageMxf of these files would keep at least one frame, judged from the files'
    // lengths without changing them; true where that cannot be told.
    virtual bool KeepsAFrame(const std::string& /*videoFile*/, const std::vector<std::string>& /*audioFiles*/,
                             const std::vector<unsigned long>& /*channels*/, const CMxfData& /*record*/) {
        return true;
    }
    virtual bool ResetDuration(const std::string& videoFile,
                               const std::vector<std::string>& audioFiles,
                               const std::vector<unsigned long>& channels, unsigned long duration,
                               CMxfData& record) = 0;
    virtual bool IsConsumerDV(const std::string& videoFile) = 0;
};

// The one-file MXF writer.
class ICompoundWriter {
public:
    virtual ~ICompoundWriter() = default;
    virtual bool Open(const char* path) = 0;
    // Bytes written; fewer than `size` is a failure. One-file clips hold at most 65535 bytes.
    virtual long WriteXml(const void* data, unsigned long size) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpened() = 0;
    virtual bool WriteThumbnail(const void* bmp) = 0;
    // Bytes written or -1.
    virtual long WriteVideo(StreamPiece* piece, unsigned char temporalOffset,
                            unsigned char keyFrameOffset, unsigned char flags) = 0;
    virtual long WriteAudio(StreamPiece* piece, unsigned char channel) = 0;
    virtual bool SetStartTimecode(CTimecode& timecode) = 0;
    virtual bool SetPackageName(const std::string& name) = 0;
    virtual bool SetDescriptiveMetadata(CDescriptiveMetadata& metadata) = 0;
    // Video frames per body partition.
    virtual unsigned long GetInterleaveFrame() = 0;
    virtual bool RegisterCallback(IFileIOCallback* callback) = 0;
    virtual unsigned long long GetCurrentOffset() = 0;
};

// A reader of one clip XML text.
class IXmlReader {
public:
    virtual ~IXmlReader() = default;
    virtual bool Open(const char* path, IFileIOFactory* factory) = 0;
    virtual bool Seek(unsigned long long position) = 0;
    // Bytes read, 0 at the end, negative on failure.
    virtual long Read(void* buffer, unsigned long size) = 0;
    // Bytes of XML text, negative when unknown.
    virtual long GetDataSize() = 0;
    virtual unsigned long GetBufferSize() = 0;
    virtual bool Close() = 0;
};

class IThumbnailData {
public:
    virtual ~IThumbnailData() = default;
    virtual unsigned long GetSize() = 0;
    virtual long GetData(unsigned char* buffer) = 0;  // 0 on success
    virtual long SetData(unsigned long frameOffset, const unsigned char* data) = 0;
};

class CEssenceFactory {
public:
    virtual ~CEssenceFactory() = default;

    // The registered object is not owned; it must outlive every user. A later call replaces it.
    static void Register(CEssenceFactory* factory);

    // Null while nothing is registered; else the registered creator's answer.
    static IEssence* Create(IFileIOFactory* factory);
    static ICompoundWriter* CreateWriter(IClip& clip, bool flag);
    static IXmlReader* CreateXmlReader();
    static IThumbnailData* CreateThumbnailData(const std::string& path, IFileIOFactory* factory,
                                               bool inMxf);

    // The creators a registered implementation provides.
    virtual IEssence* create(IFileIOFactory* factory) = 0;
    virtual ICompoundWriter* createWriter(IClip& clip, bool flag) = 0;
    virtual IXmlReader* createXmlReader() = 0;
    virtual IThumbnailData* createThumbnailData(const std::string& path, IFileIOFactory* factory,
                                                bool inMxf) = 0;

private:
    static CEssenceFactory* mxs_pFactory;
};

}  // namespace kivo_middle_clip_manager
