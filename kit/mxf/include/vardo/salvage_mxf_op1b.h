// Repair of an interrupted one-file OP1b recording. The header region and the body blocks that
// reached the medium are intact; the final header, footer and random index pack are missing.
// The salvager walks the body block by block on a worker thread, keeps every complete block
// less the roll-out frames of the last one, and closes the file with a new header region, a
// footer and a random index pack behind the last complete block; nothing of the interrupted
// block stays behind the footer.
//
// The footer and random index pack are written (and the file cut behind them) before the header
// region is replaced: a run that fails while writing leaves a file that can be salvaged again.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "mostel/mutex.h"
#include "vardo/mxf_types.h"
#include "yorrin/timecode.h"

class COp1bBase;
class CIndexCommon;
class CRandomIndex;
class CVarnelFrameworkStatic;
class CVarnelFrameworkEvent;
class IFileIOFactory;
class IStreamFileIO;

// The caller's observer of a salvage run, called on the worker thread: kind 2 progress in
// percent; kind 1 the end, value 0 salvaged, -1 cancelled, -2 failed. Notify must not call back
// into the salvager other than Cancel.
class ISalvageMXFNotify {
public:
    virtual ~ISalvageMXFNotify() = default;
    virtual void Notify(unsigned long kind, long value) = 0;
};

class CSalvageMXFOp1b {
public:
    static constexpr unsigned int kHeaderRegionSize = 0x20000;
    static constexpr unsigned long kNotifyFinish = 1;
    static constexpr unsigned long kNotifyProgress = 2;

    CSalvageMXFOp1b();
    virtual ~CSalvageMXFOp1b();

    CSalvageMXFOp1b(const CSalvageMXFOp1b&) = delete;
    CSalvageMXFOp1b& operator=(const CSalvageMXFOp1b&) = delete;

    // Names the file and reads its header region. False for a null path, a path over 255 bytes or
    // under 12 (the package name is the 8 characters before the 4-character extension), a file
    // that cannot be opened or holds fewer than 131,072 bytes; the held header region is dropped
    // then.
    bool SetFilename(const char* path);
    // Runs the salvage on a worker thread and returns when it ended: 0, with the outcome in the
    // finish notification; 0xFFF8FFFE for a null notify. Throws
    // kivo_middle_common::ThreadException when the thread cannot be started.
    long Salvage(ISalvageMXFNotify* notify);
    // Asks a running salvage to stop; honoured up to the moment the file is rewritten.
    void Cancel();
    // True when the held header region begins with a partition pack that names a footer.
    bool IsCompletedFile() const;

    // What the last run found.
    unsigned int GetDuration() const { return mx_duration; }
    long long GetVideoDataSize() const { return mx_videoDataSize; }
    long long GetAudioDataSize() const { return mx_audioDataSize; }
    unsigned int GetVideoStandard() const { return mx_videoStandard; }
    unsigned int GetCompType() const { return mx_compType; }
    unsigned char GetBytesPerSample() const { return mx_bytesPerSample; }
    unsigned int GetClipType() const { return mx_clipType; }
    unsigned int GetOrigin() const { return mx_origin; }
    unsigned long long GetDataOffset() const { return kHeaderRegionSize; }
    MXFTIMESTAMPTag GetCreationDate() const { return mx_creationDate; }
    MXFUMIDTag GetUMID() const { return mx_umid; }
    CTimecode GetStartTimecode() const { return mx_startTimecode; }
    CUsersBit GetStartUsersBit() const { return mx_startUsersBit; }
    // Copies the 64-byte UMID of the first displayed frame; 0xFFF8FFFE for a null out.
    long GetStartUMID(unsigned char* out64) const;
    // The package name taken from the path.
    const std::string& GetPackageName() const { return mx_packageName; }

private:
    struct Block;

    bool InitParam();
    void SalvageExec();
    bool SalvageFile();
    bool GetHeaderParam();
    bool GetFrameworks();
    bool GetFileParam(IStreamFileIO* io);
    bool ScanBlock(IStreamFileIO* io, long long position, bool first, Block& block);
    bool GetIndex(IStreamFileIO* io, long long offset, unsigned int period, CIndexCommon& segment);
    bool CutRollOut(IStreamFileIO* io);
    bool GetOrigin(IStreamFileIO* io, CIndexCommon& firstSegment);
    bool GetStartSEI(IStreamFileIO* io, const CIndexCommon& firstSegment);
    bool BuildWriter();
    bool WriteFile(const unsigned char* header, const unsigned char* tail, unsigned int tailSize);
    void Progress(long long percent);

    Mutex mx_lock;
    std::string mx_packageName;
    CTimecode mx_startTimecode;
    CUsersBit mx_startUsersBit;
    std::unique_ptr<COp1bBase> mx_writer;
    char mx_filename[256] = {};
    IFileIOFactory* mx_factory = nullptr;
    IStreamFileIO* mx_io = nullptr;
    std::unique_ptr<unsigned char[]> mx_header;
    long long mx_fileSize = 0;
    long long mx_newEnd = 0;
    unsigned int mx_duration = 0;
    unsigned int mx_fullDuration = 0;
    long long mx_videoDataSize = 0;
    long long mx_audioDataSize = 0;
    unsigned int mx_videoStandard = 0;
    unsigned int mx_compType = 0;
    unsigned char mx_bytesPerSample = 0;
    unsigned int mx_clipType = 0x1FFFF;
    unsigned int mx_audioChannels = 0;
    unsigned int mx_origin = 0;
    MXFUMIDTag mx_umid{};
    MXFTIMESTAMPTag mx_creationDate{};
    unsigned char mx_startUMID[64] = {};
    unsigned char mx_dropFrame = 0;
    unsigned int mx_startTimecodeFrames = 0;
    std::unique_ptr<CRandomIndex> mx_randomIndex;
    long long mx_footerPosition = 0;
    std::unique_ptr<CVarnelFrameworkStatic> mx_static;
    std::unique_ptr<CVarnelFrameworkEvent> mx_event;
    ISalvageMXFNotify* mx_notify = nullptr;
    bool mx_failed = false;
    std::atomic<bool> mx_cancelled{false};
    long long mx_progress = 0;
    // Scan state.
    unsigned int mx_packLength = 0;
    unsigned int mx_framesPerBlock = 0;
};
