// Abstract reader, writer and salvager interfaces of essence files, so that callers read, write
// and salvage without depending on the MXF library's classes. Objects come from CAVRWFactory
// (av_rw_factory.h) and are destroyed through their virtual destructor.
//
// Operations without a default are pure; the others answer the defaults given here, so an
// essence kind that lacks an operation still answers it. Results are the MXF library's status
// codes (0 success, 0xFFF8xxxx failures) unless stated. One caller at a time per object.
#pragma once

#include <string>

#include "pirrow/frame_types.h"
#include "vardo/mxf_types.h"
#include "yorrin/timecode.h"

class IStreamFileIO;
class IFileIOCallback;
class StreamPiece;
class CDescriptiveMetadata;
class ISalvageMXFNotify;
// The MXF library's write-status object for retried writes; the writers take no such setting.
class CMXFWriteStatus;

class IReadVideo {
public:
    virtual ~IReadVideo();

    virtual long SetFilename(const char* path) = 0;
    virtual long Open(IStreamFileIO* io, bool readHeader) = 0;
    virtual long Close() = 0;
    virtual long GetDVType(unsigned long* out) = 0;
    virtual long GetFrameDataSize(unsigned long* out) = 0;
    virtual long GetStartTimecode(CTimecode* out) = 0;
    virtual long GetStartUsersBit(CUsersBit* out, eSEIDataType kind) = 0;
    virtual long GetDIFData(unsigned long frame, unsigned char** out) = 0;
    virtual long ReleaseDIFData(unsigned char* data) = 0;
    virtual long GetTimecode(unsigned long frame, CTimecode* out) = 0;
    virtual long ShallRepairFile() = 0;
    virtual bool IsConsumerDV();                                         // true
    virtual long GetEndTimecode(CTimecode* out);                         // 0
    virtual long GetEndUsersBit(CUsersBit* out, eSEIDataType kind);      // 0
    virtual long GetEndCLF(unsigned char* out);                          // 0
    virtual long SetEndPosition(unsigned long frames);                   // 0
};

class IReadAudio {
public:
    virtual ~IReadAudio();

    virtual long SetFilename(const char* path) = 0;
    virtual long Open(IStreamFileIO* io, bool readHeader) = 0;
    virtual long long Read(StreamPiece* piece) = 0;
    virtual long long Seek(long long position, int whence) = 0;
    virtual long Close() = 0;
    virtual bool IsOpened() = 0;
    virtual long GetDataOffset(unsigned long* out) = 0;
    virtual long GetDataSize(long long* out) = 0;
    virtual long GetFileSize(long long* out) = 0;
    virtual long GetFileOffset(long long* out) = 0;
    virtual long ShallRepairFile() = 0;
    virtual long GetFileType(unsigned long* out);  // stores 0x20002 (audio) when out is not null; 0
    virtual bool IsReadHeader();                   // true
    virtual long ReadHeader();                     // 0
    virtual long ReadMetadata(MXFKEYTag key, unsigned short tag, void* buffer, unsigned long* size);  // 0
    virtual bool IsValidDMS();                     // false
};

class IWriteVideo {
public:
    virtual ~IWriteVideo();

    virtual long SetFilename(const char* path) = 0;
    virtual long SetVideoStandard(unsigned long code) = 0;
    virtual long Open(IStreamFileIO* io) = 0;
    virtual bool IsOpened() const = 0;
    virtual long long Write(StreamPiece* piece, int unused) = 0;
    virtual long Close() = 0;
    virtual long RegisterCallback(IFileIOCallback* callback) = 0;
    virtual long GetDataOffset(unsigned long* out) = 0;
    // Defaults: nothing done, 0 answered.
    virtual void SetIntervalRec(bool interval);
    virtual long SetDVType(unsigned long code);
    virtual long SetConsumerDV(bool consumer);
    virtual long SetWide(bool wide);
    virtual long SetUnusedOutOffset(unsigned long frames);
    virtual long SetTotalDataSize(long long size);
    virtual long SetClipType(unsigned long clipType);
    virtual long SetUMID(MXFUMIDTag umid);
    virtual long SetShotUMID(MXFUMIDTag umid);
    virtual long SetPrevDuration(long long frames);
    virtual long SetStartTimecode(long long frames, bool drop);
    virtual long SetStartTimecode(CTimecode& timecode);
    virtual long SetCreationDate(MXFTIMESTAMPTag date);
    virtual long SetModifiedDate(MXFTIMESTAMPTag date);
    virtual long long Read(StreamPiece* piece);
    virtual long DataSync();
    virtual long SetPackageName(std::string& name);
    virtual long SetDescriptiveMetadata(CDescriptiveMetadata& dms);
    virtual void DisableRewriteHeader();
    virtual void SetWriteRetry(CMXFWriteStatus* status);
    virtual long SetChannel(unsigned long channel);
};

class IWriteAudio {
public:
    virtual ~IWriteAudio();

    virtual long SetFilename(const char* path) = 0;
    virtual long Open(IStreamFileIO* io) = 0;
    virtual bool IsOpened() const = 0;
    virtual long long Write(StreamPiece* piece, int unused) = 0;
    virtual long Close() = 0;
    virtual long RegisterCallback(IFileIOCallback* callback) = 0;
    virtual long GetDataOffset(unsigned long* out) = 0;
    // Defaults: nothing done, 0 answered.
    virtual long SetVideoStandard(unsigned long code);
    virtual long SetClipType(unsigned long clipType);
    virtual long SetUMID(MXFUMIDTag umid);
    virtual long SetShotUMID(MXFUMIDTag umid);
    virtual long SetPrevDuration(long long frames);
    virtual long SetStartTimecode(long long frames, bool drop);
    virtual long SetStartTimecode(CTimecode& timecode);
    virtual long SetCreationDate(MXFTIMESTAMPTag date);
    virtual long SetModifiedDate(MXFTIMESTAMPTag date);
    virtual long long Read(StreamPiece* piece);
    virtual long DataSync();
    virtual long SetPackageName(std::string& name);
    virtual long SetDescriptiveMetadata(CDescriptiveMetadata& dms);
    virtual void DisableRewriteHeader();
    virtual void SetWriteRetry(CMXFWriteStatus* status);
    virtual long SetChannel(unsigned long channel);
    virtual long SetBytesPerSample(unsigned long bytes);
    virtual long SetTotalDataSize(long long size);
};

// OP-Atom salvage, duration reset and OP1b salvage behind one interface; every operation has a
// default (nothing done, 0 answered, unless stated).
class ISalvage {
public:
    virtual ~ISalvage();

    virtual long SetFilename(const char* path);
    virtual long SetVideoStandard(unsigned long code);
    virtual long SetChannel(unsigned long channel);
    virtual long Salvage();
    virtual long GetDuration(unsigned long* out);
    virtual long GetDataOffset(unsigned long* out);
    virtual long GetDataSize(long long* out);
    virtual long GetStartTimecode(CTimecode* out);
    virtual long GetStartUsersBit(CUsersBit* out);
    virtual long SetVideoFilename(const char* path);
    virtual long SetFileType(unsigned long type);
    virtual long SetClipType(unsigned long clipType);
    virtual long SetUMID(MXFUMIDTag umid);
    virtual long SetDVType(unsigned long code);
    virtual long SetWide(bool wide);
    virtual long SetStartTimecode(CTimecode& timecode);
    virtual long SetPackageName(std::string& name);
    virtual long SetMaterialDuration(unsigned long frames);
    virtual long GetStartDIFUMID(unsigned char* out64);  // -1
    virtual long GetEndDIFUMID(unsigned char* out64);    // -1
    virtual long SetBytesPerSample(unsigned long bytes);
    virtual void IsResetDuration();                      // nothing
    virtual bool IsCompletedFile();                      // false
    virtual long Salvage(ISalvageMXFNotify* notify);
    virtual unsigned long long GetDuration();
    virtual unsigned long long GetVideoDataSize();
    virtual unsigned long long GetAudioDataSize();
    virtual unsigned long GetVideoStandard();
    virtual unsigned long GetCompType();
    virtual unsigned char GetBytesPerSample();
    virtual unsigned long GetClipType();
    virtual unsigned long long GetDataOffset();
    virtual unsigned long GetOrigin();
    virtual MXFUMIDTag GetUMID();                 // all zero
    virtual MXFTIMESTAMPTag GetCreationDate();    // all zero
    virtual CTimecode GetStartTimecode();         // as constructed
    virtual CUsersBit GetStartUsersBit();         // as constructed
    virtual MXFUMIDTag GetStartUMID();            // all zero
};
