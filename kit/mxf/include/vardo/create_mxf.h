// OP-Atom writers: one essence (a picture stream or one sound channel) per file.
//
// File: the 32,768-byte header area, the essence as the caller hands it (AVC-Intra led by the
// 512-byte parameter-set block, which counts as essence), the footer appended at Close. With the
// header rewrite on, Close patches the final header into the first cluster; with it off the
// header written at the first Write is final and is built from the size announced with
// SetRenderingDataSize.
//
// Pieces handed to the stream carry a tag that comes back in CallbackForWriteComplete: 0 the
// caller's essence (forwarded to the registered callback), 1 pieces the writer built, 2 the
// footer (both freed by the writer).
//
// Calling order: set the parameters, Open, optionally RegisterCallback, Write..., Close. Close
// (and every failure that closes the file) resets the parameters; the file name stays. Setters
// take no lock; the file operations share one mutex.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "mostel/mutex.h"
#include "vardo/DMS/descriptive_metadata.h"
#include "vardo/mxf_types.h"
#include "wendal/file_io.h"

class COpAtomBase;
class CTimecode;

class CCreateMXFBase : public IFileIOCallback {
public:
    CCreateMXFBase();
    ~CCreateMXFBase() override;

    CCreateMXFBase(const CCreateMXFBase&) = delete;
    CCreateMXFBase& operator=(const CCreateMXFBase&) = delete;

    void CallbackForWriteComplete(unsigned long bytes, int status, int tag) override;
    // 0; 0xFFF8FFFE null stream, 0xFFF8FFFB the stream cannot open the file or take the callback.
    // An open writer answers 0 and changes nothing.
    virtual long Open(IStreamFileIO* stream, bool rewrite);
    virtual int GetOpenFlag();  // read-write, create
    virtual long SetMXFParam();
    virtual long ResetParam();
    virtual unsigned long long GetDuration();

    // 0; a null name or one over 255 bytes gives 0xFFF8FFFE and keeps the earlier name.
    long SetFilename(const char* name);
    long SetVideoStandard(unsigned int code);
    long SetClipType(unsigned int clipType);
    long SetChannel(unsigned int channel);
    long SetSamplesPerSec(unsigned int rate);  // 48000 or 96000, else 48000
    long SetUMID(MXFUMIDTag umid);
    long SetShotUMID(MXFUMIDTag umid);
    long SetPrevDuration(long long frames);  // a non-zero value makes the file spanned
    long SetStartTimecode(long long frames, bool drop);
    long SetStartTimecode(CTimecode& timecode);
    long SetCreationDate(MXFTIMESTAMPTag date);  // after Open, which takes the current time
    long SetRenderingDataSize(long long size);   // + 512 for AVC-Intra
    long SetDescriptiveMetadata(const CDescriptiveMetadata& dms);
    long SetPackageName(const std::string& name);
    // Company and product 1-16 characters, version 1-4, a non-null UID; else 0xFFF8FFFE.
    long SetIdentification(const std::string& company, const std::string& product, const std::string& version,
                           const unsigned char* productUID);

    bool IsOpened() const { return mx_opened; }
    bool IsSpanned() const { return mx_spanned; }
    long GetDataOffset(unsigned long long* out);  // 0x8000
    long GetTotalDataSize(long long* out);
    long GetTotalDuration(unsigned long long* out);
    unsigned long long GetReadBackSize() const { return static_cast<unsigned long long>(mx_totalDataSize) % 0x8000; }

    long long Write(StreamPiece* piece, int unused = 0);  // bytes or -1
    long long Read(StreamPiece* piece);                   // bytes or -1
    long long ReadBack(StreamPiece* piece);               // bytes or -1
    long DataSync();
    long RegisterCallback(IFileIOCallback* callback);
    long Close();
    long FileClose();

protected:
    // The parameters every layout takes; the derived SetMXFParam add theirs.
    long ApplyCommonParam(const char* source, bool checked);
    long long WritePiece(StreamPiece* piece, int tag, const char* source);
    // Open checks shared by the derived writers: standard, clip type, package name.
    long CheckParam(const char* source);
    long OpenWithLayout(std::unique_ptr<COpAtomBase> layout, IStreamFileIO* stream, bool rewrite,
                        const char* source);

    char mx_filename[256] = {};
    unsigned int mx_videoStandard = 0;
    unsigned int mx_compressionType = 0;
    unsigned int mx_clipType = 0x1FFFF;
    unsigned int mx_channel = 0;
    unsigned int mx_samplesPerSec = 48000;
    MXFUMIDTag mx_umid{};
    long long mx_startTimecode = 0;
    bool mx_dropFrame = false;
    MXFTIMESTAMPTag mx_creationDate{};
    long long mx_totalDataSize = 0;
    unsigned int mx_duration = 0;
    MXFUMIDTag mx_shotUMID{};
    long long mx_prevDuration = 0;
    bool mx_spanned = false;
    std::string mx_packageName;
    CDescriptiveMetadata mx_dms;
    bool mx_headerRewrite = true;
    long long mx_renderingDataSize = 0;
    IStreamFileIO* mx_stream = nullptr;
    IFileIOCallback* mx_userCallback = nullptr;
    bool mx_opened = false;
    std::unique_ptr<COpAtomBase> mx_layout;
    std::string mx_companyName{"Varnel"};
    std::string mx_productName{"Kivo"};
    std::string mx_versionString{"2.0"};
    unsigned char mx_productUID[16] = {};
    Mutex mx_lock;
    std::deque<StreamPiece*> mx_pending;

private:
    long OpenLocked(IStreamFileIO* stream, bool rewrite);
    long long WriteHeaderArea();
    void FreePending();
};

class CCreateMXFVideo : public CCreateMXFBase {
public:
    CCreateMXFVideo();
    ~CCreateMXFVideo() override;

    // Builds the AVC-Intra or DV layout first. Refuses (0xFFF8FFFF) a 720-line AVC-Intra code
    // at an interlaced standard; 0xFFF8FFFE an unknown standard or a package name over 255
    // bytes; 0xFFF8FFFA more than 16 sound channels; else the layout's or the base's status.
    long Open(IStreamFileIO* stream, bool rewrite) override;
    long SetMXFParam() override;
    long ResetParam() override;
    unsigned long long GetDuration() override;

    long SetCompType(unsigned int code);
    long SetDVType(unsigned int code) { return SetCompType(code); }
    long SetConsumerDV(bool consumer);
    long SetWide(bool wide);
    long SetUnusedOutOffset(unsigned int frames);  // 0x4E00 only: above 1 gives 0xFFF8FFFE

private:
    void ApplyCompressionRules();

    bool mx_consumerDV = false;
    bool mx_wide = false;
    bool mx_avci = false;
    unsigned int mx_unusedOutOffset = 0;
};

class CCreateMXFAudio : public CCreateMXFBase {
public:
    CCreateMXFAudio();
    ~CCreateMXFAudio() override;

    // Builds the sound layout first; refusals as CCreateMXFVideo::Open.
    long Open(IStreamFileIO* stream, bool rewrite) override;
    long SetMXFParam() override;
    long ResetParam() override;
    unsigned long long GetDuration() override;

    long SetBytesPerSample(unsigned short bytes);  // 2 or 3, else 2

private:
    unsigned short mx_bytesPerSample = 2;
};
