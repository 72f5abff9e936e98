// One OP-Atom MXF file of a clip being recorded (the video file or one audio channel's file),
// written by a library writer through a stream file of its own. Adds the frame hook, the
// read-back of a trailing partial cluster, values cached at Close and the shot-UMID patch of a
// closed file.
#pragma once

#include <ostwin/writer_interfaces.h>

class CCreateMXFBase;
class IFileIOFactory;
class IStreamFileIO;

namespace kivo_middle_creator {

class MxfAtomWriter : public MxfWriter {
public:
    static constexpr unsigned long kFileNameSize = 256;

    // Takes `mxf` (parameters set) on success; on failure it stays with the caller. Throws "Mxf is
    // 0", "FileIOFactory is 0", "FileIO is 0", "FileName is 0", "FileName is too long" (256 bytes
    // or more) or the library's Open status.
    MxfAtomWriter(CCreateMXFBase* mxf, IFileIOFactory* factory, unsigned long fileKind,
                  const char* fileName, Hook* hook);
    ~MxfAtomWriter() override;
    MxfAtomWriter(const MxfAtomWriter&) = delete;
    MxfAtomWriter& operator=(const MxfAtomWriter&) = delete;

    long long Write(TransmitBuffer& buffer) override;
    // Caches duration, offset and size, then finishes the file; a failing finish is thrown (its
    // status) after the cache is filled. Nothing when the file is not open.
    void Close() override;
    unsigned long long GetReadBackSize() override;
    bool ReadBack(StreamPiece* piece) override;
    bool WriteBack() override;
    bool DataSync() override;
    bool RegisterCallback(IFileIOCallback* callback) override;
    bool MayWrite() const override { return true; }
    unsigned long long GetUnit() const override { return 0; }
    unsigned long long GetCurrentOffset() override { return 0; }

    unsigned long long GetDuration() override;
    unsigned long long GetDataOffset() override;
    unsigned long long GetDataSize() override;
    void SetShotUmid(const MXFUMIDTag& umid) override;
    void SetStartTimecode(CTimecode& timecode) override;
    void SetIdentification(const Identification& identification) override;
    void SetDms1(Dms1& dms1) override;

    const char* GetFileName() const { return mx_fileName; }

private:
    void modifyHeader(const MXFUMIDTag& umid);
    void releaseStream();

    CCreateMXFBase* mx_mxf = nullptr;
    IFileIOFactory* mx_fileIOFactory = nullptr;
    IStreamFileIO* mx_fileIO = nullptr;
    Hook* mx_hook = nullptr;
    StreamPiece* mx_readBackPiece = nullptr;
    long long mx_readBackBytes = 0;  // bytes ReadBack took out of the file into the held piece
    char mx_fileName[kFileNameSize] = {};
    unsigned long long mx_duration = 0;
    unsigned long long mx_dataOffset = 0;
    unsigned long long mx_dataSize = 0;
};

}  // namespace kivo_middle_creator
