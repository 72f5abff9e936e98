// The adapters CAVRWFactory hands out: each owns exactly one MXF-library object, made with the
// adapter and destroyed with it, and forwards every call to it (counts and frame numbers narrowed
// to the library's 32-bit values). Beyond forwarding, the OP1b video reader turns display frame
// numbers into coding positions before it asks for a frame's timecode or user bits.
#pragma once

#include <memory>
#include <string>

#include "tevish/av_rw_interfaces.h"

class CReadMXFVideo;
class CReadMXFAudio;
class CReadMXFOp1b;
class CCreateMXFVideo;
class CCreateMXFAudio;
class CSalvageMXF;
class CSalvageMXFOp1b;

class IReadMXFVideo : public IReadVideo {
public:
    IReadMXFVideo();
    ~IReadMXFVideo() override;

    long SetFilename(const char* path) override;
    long Open(IStreamFileIO* io, bool readHeader) override;
    long Close() override;
    long GetDVType(unsigned long* out) override;
    long GetFrameDataSize(unsigned long* out) override;
    long GetStartTimecode(CTimecode* out) override;
    long GetStartUsersBit(CUsersBit* out, eSEIDataType kind) override;
    long GetDIFData(unsigned long frame, unsigned char** out) override;
    long ReleaseDIFData(unsigned char* data) override;
    long GetTimecode(unsigned long frame, CTimecode* out) override;
    long ShallRepairFile() override;  // 0
    bool IsConsumerDV() override;
    long GetEndTimecode(CTimecode* out) override;
    long GetEndUsersBit(CUsersBit* out, eSEIDataType kind) override;
    long GetEndCLF(unsigned char* out) override;
    long SetEndPosition(unsigned long frames) override;

    // Further operations of the reader.
    long long Read(StreamPiece* piece);
    long ReadHeader();
    long SetFrameDataSize(unsigned long size);
    long SetDataOffset(unsigned long offset);
    long GetAVCIHeaderSize(unsigned long* out);
    long GetSEIData(unsigned long frame, unsigned char** out);
    long ReleaseSEIData(unsigned char* data);
    long GetFrameData(unsigned long frame, unsigned char** out);
    long ReleaseFrameData(unsigned char* data);
    long GetDIFDataSize(unsigned long* out);
    long GetStartUMID(unsigned char* out64);
    long GetEndUMID(unsigned char* out64);
    long GetVideoStandard(unsigned long* out);
    long GetTotalFrame(unsigned long* out);
    long Seek(unsigned long frame);
    bool IsOpened();
    bool IsReadHeader();
    bool IsValidDMS();
    long ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* length, long long* offset);
    long GetFileOffset(long long* out);
    long GetFileType(unsigned long* out);
    long GetFileSize(long long* out);
    long GetDataSize(long long* out);
    long GetDataOffset(unsigned long* out);

private:
    std::unique_ptr<CReadMXFVideo> mx_reader;
};

// Reader of a one-file OP1b clip behind the video-reader interface. Frame numbers are display
// positions; the timecode and user bits are read from the frame stored at the coding position.
// DV-only operations answer 0xFFF8FFFE with an error record.
class IReadMXFVideo1b : public IReadVideo {
public:
    IReadMXFVideo1b();
    ~IReadMXFVideo1b() override;

    long SetFilename(const char* path) override;  // -1 for null, else 0
    long Open(IStreamFileIO* io, bool readHeader) override;
    long Close() override;
    long GetDVType(unsigned long* out) override;
    long GetFrameDataSize(unsigned long* out) override;
    long GetStartTimecode(CTimecode* out) override;
    long GetStartUsersBit(CUsersBit* out, eSEIDataType kind) override;
    long GetDIFData(unsigned long frame, unsigned char** out) override;
    long ReleaseDIFData(unsigned char* data) override;
    // -1 for a null output or a frame without index entry (the timecode is left unchanged).
    long GetTimecode(unsigned long frame, CTimecode* out) override;
    long ShallRepairFile() override;  // 0
    bool IsConsumerDV() override;     // false
    long GetEndTimecode(CTimecode* out) override;
    long GetEndUsersBit(CUsersBit* out, eSEIDataType kind) override;
    long GetEndCLF(unsigned char* out) override;  // 0xFFF8FFF9
    long SetEndPosition(unsigned long frames) override;

    // Coding position of display frame `frame`: origin + frame + its temporal offset; -1 when the
    // frame has no index entry.
    long long GetCodingPosition(unsigned long frame);
    CReadMXFOp1b& GetReader() { return *mx_reader; }

private:
    long UsersBitAt(unsigned long frame, CUsersBit* out, eSEIDataType kind);

    std::unique_ptr<CReadMXFOp1b> mx_reader;
    unsigned long long mx_lastFrame = 0;
    std::string mx_filename;
};

class IReadMXFAudio : public IReadAudio {
public:
    IReadMXFAudio();
    ~IReadMXFAudio() override;

    long SetFilename(const char* path) override;
    long Open(IStreamFileIO* io, bool readHeader) override;
    long long Read(StreamPiece* piece) override;
    long long Seek(long long position, int whence) override;
    long Close() override;
    bool IsOpened() override;
    long GetDataOffset(unsigned long* out) override;
    long GetDataSize(long long* out) override;
    long GetFileSize(long long* out) override;
    long GetFileOffset(long long* out) override;
    long ShallRepairFile() override;  // 0
    long GetFileType(unsigned long* out) override;
    bool IsReadHeader() override;
    long ReadHeader() override;
    long ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* size) override;
    bool IsValidDMS() override;

private:
    std::unique_ptr<CReadMXFAudio> mx_reader;
};

class ICreateMXFVideo : public IWriteVideo {
public:
    ICreateMXFVideo();
    ~ICreateMXFVideo() override;

    long SetFilename(const char* path) override;
    long SetVideoStandard(unsigned long code) override;
    long Open(IStreamFileIO* io) override;  // with the header rewrite at close
    bool IsOpened() const override;
    long long Write(StreamPiece* piece, int unused) override;
    long Close() override;
    long RegisterCallback(IFileIOCallback* callback) override;
    long GetDataOffset(unsigned long* out) override;
    long SetDVType(unsigned long code) override;
    long SetConsumerDV(bool consumer) override;
    long SetWide(bool wide) override;
    long SetUnusedOutOffset(unsigned long frames) override;
    long SetClipType(unsigned long clipType) override;
    long SetUMID(MXFUMIDTag umid) override;
    long SetShotUMID(MXFUMIDTag umid) override;
    long SetPrevDuration(long long frames) override;
    long SetStartTimecode(long long frames, bool drop) override;
    long SetStartTimecode(CTimecode& timecode) override;
    long SetCreationDate(MXFTIMESTAMPTag date) override;
    long long Read(StreamPiece* piece) override;
    long DataSync() override;
    long SetPackageName(std::string& name) override;
    long SetDescriptiveMetadata(CDescriptiveMetadata& dms) override;
    long SetChannel(unsigned long channel) override;

private:
    std::unique_ptr<CCreateMXFVideo> mx_writer;
};

class ICreateMXFAudio : public IWriteAudio {
public:
    ICreateMXFAudio();
    ~ICreateMXFAudio() override;

    long SetFilename(const char* path) override;
    long Open(IStreamFileIO* io) override;  // with the header rewrite at close
    bool IsOpened() const override;
    long long Write(StreamPiece* piece, int unused) override;
    long Close() override;
    long RegisterCallback(IFileIOCallback* callback) override;
    long GetDataOffset(unsigned long* out) override;
    long SetVideoStandard(unsigned long code) override;
    long SetClipType(unsigned long clipType) override;
    long SetUMID(MXFUMIDTag umid) override;
    long SetShotUMID(MXFUMIDTag umid) override;
    long SetPrevDuration(long long frames) override;
    long SetStartTimecode(long long frames, bool drop) override;
    long SetStartTimecode(CTimecode& timecode) override;
    long SetCreationDate(MXFTIMESTAMPTag date) override;
    long long Read(StreamPiece* piece) override;
    long DataSync() override;
    long SetPackageName(std::string& name) override;
    long SetDescriptiveMetadata(CDescriptiveMetadata& dms) override;
    long SetChannel(unsigned long channel) override;
    long SetBytesPerSample(unsigned long bytes) override;

private:
    std::unique_ptr<CCreateMXFAudio> mx_writer;
};

// OP-Atom salvager: `resetDuration` false repairs an interrupted file, true resets the duration
// of a complete one.
class ISalvageMXF : public ISalvage {
public:
    explicit ISalvageMXF(bool resetDuration);
    ~ISalvageMXF() override;

    long SetFilename(const char* path) override;
    long SetVideoStandard(unsigned long code) override;
    long SetChannel(unsigned long channel) override;
    long Salvage() override;
    long GetDuration(unsigned long* out) override;
    long GetDataOffset(unsigned long* out) override;
    long GetDataSize(long long* out) override;
    long GetStartTimecode(CTimecode* out) override;
    long GetStartUsersBit(CUsersBit* out) override;
    long SetFileType(unsigned long type) override;
    long SetClipType(unsigned long clipType) override;
    long SetUMID(MXFUMIDTag umid) override;
    long SetDVType(unsigned long code) override;
    long SetWide(bool wide) override;
    long SetStartTimecode(CTimecode& timecode) override;
    long SetPackageName(std::string& name) override;
    long SetMaterialDuration(unsigned long frames) override;
    long GetStartDIFUMID(unsigned char* out64) override;
    long GetEndDIFUMID(unsigned char* out64) override;
    long SetBytesPerSample(unsigned long bytes) override;
    using ISalvage::GetDataOffset;
    using ISalvage::GetDuration;
    using ISalvage::GetStartTimecode;
    using ISalvage::GetStartUsersBit;
    using ISalvage::Salvage;

private:
    std::unique_ptr<CSalvageMXF> mx_salvager;
};

// OP1b salvager. SetFilename answers -1 when the salvager took the file (it opened it and read
// its header region) and 0 when it did not: callers treat a non-zero answer as acceptance.
class ISalvageMXFOp1b : public ISalvage {
public:
    ISalvageMXFOp1b();
    ~ISalvageMXFOp1b() override;

    long SetFilename(const char* path) override;
    long Salvage(ISalvageMXFNotify* notify) override;
    void Cancel();
    bool IsCompletedFile() override;
    unsigned long long GetDuration() override;
    unsigned long long GetVideoDataSize() override;
    unsigned long long GetAudioDataSize() override;
    unsigned long GetVideoStandard() override;
    unsigned long GetCompType() override;
    unsigned char GetBytesPerSample() override;
    unsigned long GetClipType() override;
    unsigned long long GetDataOffset() override;
    unsigned long GetOrigin() override;
    MXFUMIDTag GetUMID() override;
    MXFTIMESTAMPTag GetCreationDate() override;
    CTimecode GetStartTimecode() override;
    CUsersBit GetStartUsersBit() override;
    // The first 32 bytes (the basic UMID) of the first frame's UMID.
    MXFUMIDTag GetStartUMID() override;
    using ISalvage::GetDataOffset;
    using ISalvage::GetDuration;
    using ISalvage::GetStartTimecode;
    using ISalvage::GetStartUsersBit;
    using ISalvage::Salvage;

private:
    std::unique_ptr<CSalvageMXFOp1b> mx_salvager;
};
