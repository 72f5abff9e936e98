// The clip XML of one-file (OP1b) clips: a reader that serves the XML kept in the file like a
// file, the compound writer that writes a new one-file clip, and the modifier that rewrites only
// the XML of an existing one.
#pragma once

#include <cstdint>
#include <string>

#include <gorran/essence_registry.h>

class CCreateMXFOp1b;
class CReadMXFOp1b;
class IStreamFileIO;

class CEssenceRegistry::XmlReader : public kivo_middle_clip_manager::IXmlReader {
public:
    XmlReader();
    ~XmlReader() override;

    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Starts over on the new file: position 0, no copy of an earlier file's XML.
    bool Open(const char* path, IFileIOFactory* factory) override;
    bool Seek(unsigned long long position) override;
    long Read(void* buffer, unsigned long size) override;
    long GetDataSize() override;
    unsigned long GetBufferSize() override;
    bool Close() override;

private:
    void dropCopy();

    CReadMXFOp1b* mx_op1bReader;
    IStreamFileIO* mx_streamIO = nullptr;
    std::uint64_t mx_position = 0;
    unsigned char* mx_xmlCopy = nullptr;
};

class CEssenceRegistry::CompoundWriter : public kivo_middle_clip_manager::ICompoundWriter {
public:
    // The XML a one-file clip can hold: its size travels as 16 bits.
    static constexpr unsigned long kMaxXmlSize = 0xFFFF;

    // Presets the writer from the clip's MXF parameters; throws CEssenceRegistry::Exception when
    // one is refused (nothing is left allocated then).
    explicit CompoundWriter(kivo_middle_clip_manager::IClip& clip);
    ~CompoundWriter() override;

    CompoundWriter(const CompoundWriter&) = delete;
    CompoundWriter& operator=(const CompoundWriter&) = delete;

    bool Open(const char* path) override;
    // `size` on success; -1 (nothing written) on failure or for kMaxXmlSize + 1 bytes or more.
    long WriteXml(const void* xml, unsigned long size) override;
    bool Close() override;
    bool IsOpened() override;
    bool WriteThumbnail(const void* bmp) override;
    long WriteVideo(StreamPiece* piece, unsigned char temporalOffset, unsigned char keyFrameOffset,
                    unsigned char flags) override;
    long WriteAudio(StreamPiece* piece, unsigned char channel) override;
    bool SetStartTimecode(CTimecode& timecode) override;
    bool SetPackageName(const std::string& name) override;
    bool SetDescriptiveMetadata(CDescriptiveMetadata& metadata) override;
    unsigned long GetInterleaveFrame() override;
    bool RegisterCallback(IFileIOCallback* callback) override;
    unsigned long long GetCurrentOffset() override;

private:
    void release();

    CCreateMXFOp1b* mx_op1bWriter;
    IStreamFileIO* mx_streamIO = nullptr;
    kivo_middle_clip_manager::IClip& mx_clip;
};

// Rewrites the XML of an existing one-file clip in place; every other operation does nothing.
class CEssenceRegistry::XmlModifier : public kivo_middle_clip_manager::ICompoundWriter {
public:
    XmlModifier() = default;
    ~XmlModifier() override = default;

    bool Open(const char* path) override;
    // `size` on success; -1 (file unchanged) on failure or for more than 0xFFFF bytes.
    long WriteXml(const void* xml, unsigned long size) override;
    bool Close() override;
    bool IsOpened() override;
    bool WriteThumbnail(const void* bmp) override;
    long WriteVideo(StreamPiece* piece, unsigned char temporalOffset, unsigned char keyFrameOffset,
                    unsigned char flags) override;
    long WriteAudio(StreamPiece* piece, unsigned char channel) override;
    bool SetStartTimecode(CTimecode& timecode) override;
    bool SetPackageName(const std::string& name) override;
    bool SetDescriptiveMetadata(CDescriptiveMetadata& metadata) override;
    unsigned long GetInterleaveFrame() override;
    bool RegisterCallback(IFileIOCallback* callback) override;
    unsigned long long GetCurrentOffset() override;

private:
    std::string mx_path;
};
