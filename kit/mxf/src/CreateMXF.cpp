// OP-Atom writers: the header area at the first write, the caller's essence as it comes, the
// footer and the final header at Close.
#include "vardo/create_mxf.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>

#include "MXFLog.h"
#include "WriterPieces.h"
#include "vardo/mxf_utility.h"
#include "vardo/opatom_layout.h"
#include "yorrin/timecode.h"

using namespace vardo;

namespace {

constexpr long kFailure = kMXFFormatError;
constexpr long kInvalid = kMXFInvalidArgument;
constexpr long kNotOpen = kMXFNotReady;
constexpr long kFileError = kMXFIOError;
constexpr long kUnsupported = kMXFUnsupported;
// The header piece is written at this full size, so essence starts at 0x8000 in the file. ReadBack
// uses the same value as its block size.
constexpr unsigned int kHeaderArea = 0x8000;
// The tag travels with a write and comes back in the completion callback, where it decides who
// deals with the piece: own and footer pieces are released by the writer, essence is reported to
// the user's callback.
constexpr int kTagEssence = 0;
constexpr int kTagOwn = 1;
constexpr int kTagFooter = 2;
constexpr unsigned int kMaxSoundChannels = 16;
constexpr size_t kMaxName = 255;

const char* const kBase = "CreateMXFBase";
const char* const kVideo = "CreateMXFVideo";
const char* const kAudio = "CreateMXFAudio";

// Default product UID, set by the constructor and restored by ResetParam; SetIdentification
// replaces it.
const unsigned char kProductIntra[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x08,
                                         0x0E, 0x0E, 0x01, 0x01, 0x01, 0x00, 0x00, 0x01};

// An all-zero UMID counts as not set: ApplyCommonParam then leaves the material UMID of an
// unspanned clip alone.
bool IsZero(const MXFUMIDTag& umid) {
    return std::all_of(std::begin(umid.data), std::end(umid.data), [](unsigned char b) { return b == 0; });
}

// The file operations of a writer that is not open fail and reset the parameters.
bool RefuseUnopened(CCreateMXFBase& writer, const char* function) {
    // The result is true when the call is refused, so callers can chain this with RefuseNull
    // through || and reach the null check only with an open file.
    if (writer.IsOpened()) return false;
    writer.ResetParam();
    VARDO_LOG(kBase, function, "Not Open.");
    return true;
}

// A null argument to an open writer's file operation fails and abandons the file.
bool RefuseNull(CCreateMXFBase& writer, const void* argument, const char* function) {
    if (argument) return false;
    writer.ResetParam();
    writer.FileClose();
    VARDO_LOG(kBase, function, "Invalid argument.");
    return true;
}

}  // namespace

// ---- CCreateMXFBase ----

CCreateMXFBase::CCreateMXFBase() { std::memcpy(mx_productUID, kProductIntra, sizeof mx_productUID); }

// Only releases and closes. The footer and the final header are written by Close, so a writer
// destroyed before that leaves an unfinished file.
CCreateMXFBase::~CCreateMXFBase() {
    FreePending();
    if (mx_stream && mx_opened) mx_stream->Close();
    mx_opened = false;
}

void CCreateMXFBase::FreePending() { FreePendingPieces(mx_stream, mx_pending); }

// A finished piece is matched by order, not by identity: the oldest entry of mx_pending is
// released. Each own piece must therefore be pushed in the order of the writes, and before its
// write starts. A failed status is logged here; for essence it is also passed on to the user's
// callback.
void CCreateMXFBase::CallbackForWriteComplete(unsigned long bytes, int status, int tag) {
    if (status != 0) {
        kivo_middle_common::Log log("", __func__, kBase, __LINE__, kivo_middle_common::LOG_ERROR);
        log.SetMessage("Write Callback Error. Status:%d.", status);
    }
    if (tag == kTagOwn || tag == kTagFooter) {
        ReleaseOldestPiece(mx_stream, mx_pending);
        return;
    }
    if (mx_userCallback) mx_userCallback->CallbackForWriteComplete(bytes, status, tag);
}

// Read-write and create: the value 514 of the platform this file format came from.
int CCreateMXFBase::GetOpenFlag() { return O_RDWR | O_CREAT; }

long CCreateMXFBase::SetMXFParam() { return 0; }

// Returns the parameters to their defaults but leaves the file name, stream, layout and open state
// alone; ending those is the work of FileClose. Error paths call both, so after a failure the
// parameters have to be set again before the next Open.
long CCreateMXFBase::ResetParam() {
    mx_videoStandard = 0;
    mx_compressionType = 0;
    mx_clipType = 0x1FFFF;
    mx_channel = 0;
    mx_samplesPerSec = 48000;
    mx_umid = MXFUMIDTag{};
    mx_startTimecode = 0;
    mx_dropFrame = false;
    mx_creationDate = MXFTIMESTAMPTag{};
    mx_totalDataSize = 0;
    mx_duration = 0;
    mx_shotUMID = MXFUMIDTag{};
    mx_prevDuration = 0;
    mx_spanned = false;
    mx_packageName.clear();
    mx_dms.ResetParam();
    mx_headerRewrite = true;
    mx_renderingDataSize = 0;
    mx_userCallback = nullptr;
    mx_companyName = "Varnel";
    mx_productName = "Kivo";
    mx_versionString = "2.0";
    std::memcpy(mx_productUID, kProductIntra, sizeof mx_productUID);
    return 0;
}

// The stored value is filled in by SetMXFParam. The video and audio writers calculate theirs from
// the bytes counted so far instead.
unsigned long long CCreateMXFBase::GetDuration() { return mx_duration; }

long CCreateMXFBase::SetFilename(const char* name) {
    if (!name || std::strlen(name) > kMaxName) {
        VARDO_LOG(kBase, __func__, "Invalid argument.");
        return kInvalid;
    }
    // The copy below leaves out the terminating zero, so the cleared buffer has to supply it.
    // Clearing also removes the tail of a longer earlier name.
    std::memset(mx_filename, 0, sizeof mx_filename);
    std::memcpy(mx_filename, name, std::strlen(name));
    return 0;
}

long CCreateMXFBase::SetVideoStandard(unsigned int code) {
    mx_videoStandard = code;
    return 0;
}
long CCreateMXFBase::SetClipType(unsigned int clipType) {
    mx_clipType = clipType;
    return 0;
}
long CCreateMXFBase::SetChannel(unsigned int channel) {
    mx_channel = channel;
    return 0;
}
long CCreateMXFBase::SetSamplesPerSec(unsigned int rate) {
    // A rate other than 96000 becomes 48000 without an error.
    mx_samplesPerSec = rate == 96000 ? 96000 : 48000;
    return 0;
}
long CCreateMXFBase::SetUMID(MXFUMIDTag umid) {
    mx_umid = umid;
    return 0;
}
long CCreateMXFBase::SetShotUMID(MXFUMIDTag umid) {
    mx_shotUMID = umid;
    return 0;
}
// A duration other than zero marks the clip as spanned, and zero takes the mark back. For a
// spanned clip ApplyCommonParam sets this duration as filler and puts the shot UMID in place of
// the material UMID.
long CCreateMXFBase::SetPrevDuration(long long frames) {
    mx_prevDuration = frames;
    mx_spanned = frames != 0;
    return 0;
}
long CCreateMXFBase::SetStartTimecode(long long frames, bool drop) {
    mx_startTimecode = frames;
    mx_dropFrame = drop;
    return 0;
}
long CCreateMXFBase::SetStartTimecode(CTimecode& timecode) {
    mx_startTimecode = timecode.GetTotalFrame();
    mx_dropFrame = timecode.IsDrop();
    return 0;
}
long CCreateMXFBase::SetCreationDate(MXFTIMESTAMPTag date) {
    mx_creationDate = date;
    return 0;
}
// Close compares this size with the bytes counted, and the count includes the block that
// WriteHeaderArea puts ahead of AVC-Intra essence, so that block is added here. The compression
// type must be set first, or the addition is missed.
long CCreateMXFBase::SetRenderingDataSize(long long size) {
    mx_renderingDataSize = IsAVCI(mx_compressionType) ? size + kAVCIHeaderSize : size;
    return 0;
}
long CCreateMXFBase::SetDescriptiveMetadata(const CDescriptiveMetadata& dms) {
    mx_dms = dms;
    return 0;
}
long CCreateMXFBase::SetPackageName(const std::string& name) {
    mx_packageName = name;
    return 0;
}
long CCreateMXFBase::SetIdentification(const std::string& company, const std::string& product,
                                       const std::string& version, const unsigned char* productUID) {
    // The check comes before the first assignment, so a refused call leaves the earlier
    // identification whole.
    if (!IsValidIdentification(company, product, version, productUID)) {
        VARDO_LOG(kBase, __func__, "Invalid argument.");
        return kInvalid;
    }
    mx_companyName = company;
    mx_productName = product;
    mx_versionString = version;
    std::memcpy(mx_productUID, productUID, sizeof mx_productUID);
    return 0;
}

// The offset is fixed and known before anything is written. For AVC-Intra the parameter block lies
// at this offset, ahead of the caller's first piece, since it counts as data.
long CCreateMXFBase::GetDataOffset(unsigned long long* out) {
    if (out) *out = kHeaderArea;
    return 0;
}
long CCreateMXFBase::GetTotalDataSize(long long* out) {
    if (out) *out = mx_totalDataSize;
    return 0;
}
long CCreateMXFBase::GetTotalDuration(unsigned long long* out) {
    if (out) *out = GetDuration();
    return 0;
}

long CCreateMXFBase::CheckParam(const char* source) {
    // A rate with numerator 0 marks a video standard that has no edit rate, such as the 0 left by
    // ResetParam.
    if (GetVideoEditRate(mx_videoStandard).numerator == 0) {
        VARDO_LOG(source, "Open", "Invalid video standard.");
        return kInvalid;
    }
    if (GetSoundTrackNum(mx_clipType) > kMaxSoundChannels) {
        VARDO_LOG(source, "Open", "Unsupported clip type.");
        return kUnsupported;
    }
    if (mx_packageName.size() > kMaxName) {
        VARDO_LOG(source, "Open", "Invalid argument.");
        return kInvalid;
    }
    return 0;
}

long CCreateMXFBase::Open(IStreamFileIO* stream, bool rewrite) {
    Mutex::Guard guard(mx_lock);
    return OpenLocked(stream, rewrite);
}

long CCreateMXFBase::OpenLocked(IStreamFileIO* stream, bool rewrite) {
    mx_totalDataSize = 0;
    if (!stream) {
        VARDO_LOG(kBase, "Open", "Invalid argument.");
        return kInvalid;
    }
    if (mx_opened) return 0;
    // The date is taken at opening, so one given through SetCreationDate takes effect only when it
    // is set after Open.
    mx_creationDate = GetCurrentTimeMXF();
    if (!stream->Open(mx_filename, GetOpenFlag())) {
        VARDO_LOG(kBase, "Open", "Open Error.");
        ResetParam();
        // mx_opened is still false here, so this does not close the stream; it releases pending
        // pieces and drops the layout.
        FileClose();
        return kFileError;
    }
    mx_stream = stream;
    mx_opened = true;
    // The writer puts itself between the stream and the user's callback, because it has to see the
    // completion of its own pieces to release them.
    if (!stream->RegisterCallback(this)) {
        VARDO_LOG(kBase, "Open", "RegisterCallback Error.");
        ResetParam();
        FileClose();
        return kFileError;
    }
    // True means a provisional header that Close replaces. False means the first header is already
    // final, so it is built from the size given to SetRenderingDataSize.
    mx_headerRewrite = rewrite;
    return 0;
}

// Takes ownership of the layout and brings it to the initialized state before the file is opened,
// so a layout that cannot be set up leaves the stream untouched.
long CCreateMXFBase::OpenWithLayout(std::unique_ptr<COpAtomBase> layout, IStreamFileIO* stream, bool rewrite,
                                    const char* source) {
    // Without this check a second call would replace the layout that the open file is being
    // written with.
    if (mx_opened) return 0;
    mx_layout = std::move(layout);
    const long initialized = mx_layout->Initialize();
    if (initialized != 0) {
        VARDO_LOG(source, "Open", "Initialize Error.");
        ResetParam();
        FileClose();
        return initialized;
    }
    const long opened = CCreateMXFBase::Open(stream, rewrite);
    // A null stream is refused by OpenLocked without any cleanup, so the layout stored above has
    // to be dropped here. After other failures the cleanup runs a second time, with nothing left
    // to close.
    if (opened != 0) {
        VARDO_LOG(source, "Open", "Open Error.");
        ResetParam();
        FileClose();
    }
    return opened;
}

// Returns the bytes written or -1. When the write fails, the parameters are already reset and the
// file closed, so a caller has only to return and must not use mx_layout any more.
long long CCreateMXFBase::WritePiece(StreamPiece* piece, int tag, const char* source) {
    if (!piece || !mx_stream) return -1;
    // The size is read before the write, because the completion callback can release an own piece
    // once it is written; the pointer must not be used after that.
    const long long size = piece->GetSize();
    if (mx_stream->Write(piece, tag, nullptr) != size) {
        VARDO_LOG(source, "Write", "Write Error.");
        ResetParam();
        FileClose();
        return -1;
    }
    return size;
}

// Runs from the first Write and returns 0 or -1. It writes the header piece and, for AVC-Intra,
// the parameter block. All failures after the allocator is asked leave the file closed.
long long CCreateMXFBase::WriteHeaderArea() {
    AllocatorScope allocator(mx_stream);
    StreamPiece* header = allocator ? allocator->Allocate(kHeaderArea) : nullptr;
    if (!header) {
        VARDO_LOG(kBase, "Write", "Allocate Error.");
        ResetParam();
        FileClose();
        return -1;
    }
    if (mx_headerRewrite) {
        // The data size is not known yet, so 0 stands in. The duration, UMID, timecode and the
        // rest are applied by SetMXFParam when Close builds the final header.
        mx_layout->SetDataSize(0);
        if (mx_companyName.size()) {
            mx_layout->SetIdentification(mx_companyName, mx_productName, mx_versionString, mx_productUID);
        }
    } else {
        // SetMXFParam derives duration and data size from mx_totalDataSize, so the announced size
        // is lent to that field for the call. It must return to 0 before essence is counted, or
        // the total would come out too large by the announced size.
        mx_totalDataSize = mx_renderingDataSize;
        const long prepared = SetMXFParam();
        mx_totalDataSize = 0;
        if (prepared != 0) {
            // Until it is pushed onto mx_pending, the piece is unknown to FileClose and has to be
            // given back by hand. The same holds for the header data failure below.
            allocator->Deallocate(header);
            ResetParam();
            FileClose();
            return -1;
        }
    }
    MallocScope bytes;
    if (mx_layout->GetHeaderData(&bytes.bytes) != 0 || !bytes.bytes) {
        VARDO_LOG(kBase, "Write", "GetHeaderData Error.");
        allocator->Deallocate(header);
        ResetParam();
        FileClose();
        return -1;
    }
    // The layout's header must fit in the 0x8000 bytes allocated; the piece is written at full
    // size even when the header is shorter.
    std::memcpy(header->GetPointer(), bytes.bytes, mx_layout->GetHeaderSize());
    // Pushed before the write, so that the completion callback finds it. From here on FileClose
    // releases it on failure.
    mx_pending.push_back(header);
    if (WritePiece(header, kTagOwn, kBase) != kHeaderArea) return -1;

    if (IsAVCI(mx_compressionType)) {
        unsigned char block[kAVCIHeaderSize];
        GetAVCIHeader(mx_videoStandard, mx_compressionType, block);
        StreamPiece* parameterSets = allocator->Allocate(kAVCIHeaderSize);
        if (!parameterSets) {
            VARDO_LOG(kBase, "Write", "Allocate Error.");
            ResetParam();
            FileClose();
            return -1;
        }
        std::memcpy(parameterSets->GetPointer(), block, kAVCIHeaderSize);
        mx_pending.push_back(parameterSets);
        if (WritePiece(parameterSets, kTagOwn, kBase) != kAVCIHeaderSize) return -1;
        // The parameter block is part of the essence container, so it counts as data, while the
        // header area does not. A first piece of 1000 bytes then brings the total to 1000 +
        // kAVCIHeaderSize.
        mx_totalDataSize += kAVCIHeaderSize;
    }
    return 0;
}

// The tag argument is ignored: the caller's pieces go out with kTagEssence. They are not put on
// mx_pending, so the writer does not release them; the user's callback is told when they are done.
long long CCreateMXFBase::Write(StreamPiece* piece, int) {
    Mutex::Guard guard(mx_lock);
    if (RefuseUnopened(*this, __func__) || RefuseNull(*this, piece, __func__)) return -1;
    // A count of zero marks the first write, which has to put the header area in front.
    if (mx_totalDataSize == 0 && WriteHeaderArea() != 0) return -1;
    const long long size = piece->GetSize();
    if (WritePiece(piece, kTagEssence, kBase) != size) return -1;
    mx_totalDataSize += size;
    return size;
}

long long CCreateMXFBase::Read(StreamPiece* piece) {
    Mutex::Guard guard(mx_lock);
    if (RefuseUnopened(*this, __func__) || RefuseNull(*this, piece, __func__)) return -1;
    const long long n = mx_stream->Read(piece, nullptr);
    // Both an empty read and a failed one abandon the file; a short read is returned as it is.
    if (n == 0 || n == -1) {
        ResetParam();
        FileClose();
        VARDO_LOG(kBase, __func__, "Read Error.");
        return -1;
    }
    return n;
}

// Takes back the tail beyond the last full 0x8000 block, so that the caller can complete the block
// and write it again. With 100000 bytes written, 100000 % 32768 = 1696: the piece must be exactly
// 1696 bytes, the file is positioned at their start and the count falls to 98304. A tail of zero
// returns 0 with nothing read.
long long CCreateMXFBase::ReadBack(StreamPiece* piece) {
    Mutex::Guard guard(mx_lock);
    if (RefuseUnopened(*this, __func__) || RefuseNull(*this, piece, __func__)) return -1;
    const long long n = mx_totalDataSize % kHeaderArea;
    if (n == 0) return 0;
    auto fail = [this](const char* message) {
        ResetParam();
        FileClose();
        VARDO_LOG(kBase, "ReadBack", message);
        return -1LL;
    };
    if (piece->GetSize() != n) return fail("ReadBack Error.");
    // The offset is negative, counted back from the end of the file, and is passed in its two's
    // complement form.
    if (mx_stream->Seek(static_cast<unsigned long long>(-n), SEEK_END) < 0) return fail("Seek Error.");
    const long long read = mx_stream->Read(piece, nullptr);
    if (read != n) return fail("Read Error.");
    // The read has moved the position back to the end. Without this second seek the next Write
    // would append after the tail instead of replacing it.
    if (mx_stream->Seek(static_cast<unsigned long long>(-n), SEEK_END) < 0) return fail("Seek Error.");
    mx_totalDataSize -= n;
    return read;
}

long CCreateMXFBase::DataSync() {
    Mutex::Guard guard(mx_lock);
    if (RefuseUnopened(*this, __func__)) return kNotOpen;
    if (!mx_stream->DataSync()) {
        ResetParam();
        FileClose();
        VARDO_LOG(kBase, __func__, "DataSync Error.");
        return kFileError;
    }
    return 0;
}

// Works only while the file is open. ResetParam forgets the callback, so it must be registered
// again after each Open.
long CCreateMXFBase::RegisterCallback(IFileIOCallback* callback) {
    Mutex::Guard guard(mx_lock);
    if (RefuseUnopened(*this, __func__)) return kNotOpen;
    if (RefuseNull(*this, callback, __func__)) return kInvalid;
    mx_userCallback = callback;
    return 0;
}

// Can be called repeatedly: mx_opened keeps the stream from being closed twice. Pending pieces are
// released first, while the stream they are returned to is still open. A failed close is logged
// but does not change the result.
long CCreateMXFBase::FileClose() {
    FreePending();
    if (mx_stream && mx_opened && !mx_stream->Close()) VARDO_LOG(kBase, __func__, "FileClose Error.");
    mx_opened = false;
    mx_layout.reset();
    return 0;
}

// Finishes the file in a fixed order: parameters from the real byte count, footer at the current
// end, then the final header over the provisional one. The footer must precede the seek to the
// start, since it is appended at the current position.
long CCreateMXFBase::Close() {
    Mutex::Guard guard(mx_lock);
    if (!mx_opened) return 0;
    // No essence means that no header was written either, so there is nothing to finish.
    if (mx_totalDataSize == 0) {
        ResetParam();
        FileClose();
        return 0;
    }
    const long prepared = SetMXFParam();
    if (prepared != 0) {
        VARDO_LOG(kBase, __func__, "SetMXFParam Error.");
        ResetParam();
        FileClose();
        return prepared;
    }
    AllocatorScope allocator(mx_stream);
    if (!allocator) {
        ResetParam();
        FileClose();
        return kFileError;
    }
    const unsigned int headerSize = mx_layout->GetHeaderSize();
    const unsigned int footerSize = mx_layout->GetFooterSize();
    MallocScope footerBytes;
    const long footerStatus = mx_layout->GetFooterData(&footerBytes.bytes);
    if (footerStatus != 0 || !footerBytes.bytes) {
        VARDO_LOG(kBase, __func__, "GetFooterData Error.");
        ResetParam();
        FileClose();
        return footerStatus != 0 ? footerStatus : kFailure;
    }
    StreamPiece* footer = allocator->Allocate(footerSize);
    if (!footer) {
        ResetParam();
        FileClose();
        return kFileError;
    }
    std::memcpy(footer->GetPointer(), footerBytes.bytes, footerSize);
    mx_pending.push_back(footer);
    if (WritePiece(footer, kTagFooter, kBase) != footerSize) return kFileError;

    // The header on disk was built from the announced size and is not touched again. If the
    // written size differs, the header is wrong for this file, so the call fails although the
    // footer is in place.
    if (!mx_headerRewrite) {
        const bool same = mx_renderingDataSize == mx_totalDataSize;
        if (!same) VARDO_LOG(kBase, __func__, "Different DataSize.");
        ResetParam();
        FileClose();
        return same ? 0 : kFailure;
    }

    if (mx_stream->Seek(0, SEEK_SET) < 0) {
        VARDO_LOG(kBase, __func__, "Seek Error.");
        ResetParam();
        FileClose();
        return kFileError;
    }
    MallocScope headerBytes;
    const long headerStatus = mx_layout->GetHeaderData(&headerBytes.bytes);
    if (headerStatus != 0 || !headerBytes.bytes) {
        VARDO_LOG(kBase, __func__, "GetHeaderData Error.");
        ResetParam();
        FileClose();
        return headerStatus != 0 ? headerStatus : kFailure;
    }
    // The header is rewritten as part of a whole cluster, but not beyond header and essence. With
    // a header of 32768 bytes, a cluster of 262144 and 100000 bytes of essence, the maximum is
    // 262144 and the minimum then gives 132768.
    unsigned long long size = std::max<unsigned long long>(mx_stream->GetClusterSize(), headerSize);
    size = std::min<unsigned long long>(size, headerSize + static_cast<unsigned long long>(mx_totalDataSize));
    StreamPiece* cluster = allocator->Allocate(static_cast<unsigned long>(size));
    if (!cluster) {
        ResetParam();
        FileClose();
        return kFileError;
    }
    mx_pending.push_back(cluster);
    // A piece of just the header size holds no essence, so there is nothing to preserve and the
    // read is skipped.
    if (size != headerSize) {
        const long long read = RetryFirstClusterRead(mx_stream, cluster, mx_stream->Read(cluster, nullptr));
        if (read != static_cast<long long>(size)) {
            VARDO_LOG(kBase, __func__, "First Cluster Read Error.");
            ResetParam();
            FileClose();
            return kFileError;
        }
    }
    // Only the header part is replaced; the rest of the piece keeps the essence just read, which
    // goes back unchanged.
    std::memcpy(cluster->GetPointer(), headerBytes.bytes, headerSize);
    // The read moved the position, so the write needs a new seek to 0.
    if (mx_stream->Seek(0, SEEK_SET) < 0 || WritePiece(cluster, kTagOwn, kBase) != static_cast<long long>(size)) {
        // A failed WritePiece has already closed the file, a failed seek has not; this tells the
        // two apart.
        if (mx_opened) {
            ResetParam();
            FileClose();
        }
        return kFileError;
    }
    ResetParam();
    FileClose();
    return 0;
}

// Sets what picture and sound have in common. With checked true the first failing setter is logged
// and ends the call; with false the statuses are dropped and the result is 0.
long CCreateMXFBase::ApplyCommonParam(const char* source, bool checked) {
    auto step = [&](long status, const char* message) {
        if (status != 0 && checked) VARDO_LOG(source, "SetMXFParam", message);
        return checked ? status : 0;
    };
    long status = step(mx_layout->SetStartTimecode(mx_startTimecode, mx_dropFrame), "SetStartTimecode Error.");
    if (status != 0) return status;
    mx_layout->SetCreationDate(mx_creationDate);
    mx_layout->SetModifiedDate(mx_creationDate);
    if ((status = step(mx_layout->SetUMID(mx_umid), "SetUMID Error.")) != 0) return status;
    // A spanned clip needs both the shared material UMID and the filler for the part before it. An
    // unspanned clip takes the shot UMID only if one was set.
    if (mx_spanned) {
        if ((status = step(mx_layout->ChangeMaterialUMID(mx_shotUMID), "ChangeMaterialUMID Error.")) != 0) return status;
        if ((status = step(mx_layout->SetFillerDuration(mx_prevDuration), "SetFillerDuration Error.")) != 0) return status;
    } else if (!IsZero(mx_shotUMID)) {
        if ((status = step(mx_layout->ChangeMaterialUMID(mx_shotUMID), "ChangeMaterialUMID Error.")) != 0) return status;
    }
    // The identification belongs in the header whichever header mode is used.
    if (!mx_companyName.empty()) {
        mx_layout->SetIdentification(mx_companyName, mx_productName, mx_versionString, mx_productUID);
    }
    return 0;
}

// ---- CCreateMXFVideo ----

CCreateMXFVideo::CCreateMXFVideo() = default;
CCreateMXFVideo::~CCreateMXFVideo() = default;

// Both bits of a mask must be set for its rule to apply. 0x4E00 & 0xC000 is 0x4000, so the first
// rule fails; 0x4E00 & 0x0C00 is 0x0C00, so the second turns wide on and consumer DV off.
void CCreateMXFVideo::ApplyCompressionRules() {
    if ((mx_compressionType & 0xC000) == 0xC000) {
        mx_consumerDV = false;
        mx_wide = true;
        mx_avci = true;
    } else if ((mx_compressionType & 0x0C00) == 0x0C00) {
        mx_consumerDV = false;
        mx_wide = true;
    }
}

long CCreateMXFVideo::SetCompType(unsigned int code) {
    mx_compressionType = code;
    ApplyCompressionRules();
    return 0;
}
long CCreateMXFVideo::SetConsumerDV(bool consumer) {
    mx_consumerDV = consumer;
    return 0;
}
long CCreateMXFVideo::SetWide(bool wide) {
    mx_wide = wide;
    return 0;
}
// Has an effect only with type 0x4E00, so SetCompType must come first; for other types the value
// is ignored and 0 returned. The offset may be 0 or 1.
long CCreateMXFVideo::SetUnusedOutOffset(unsigned int frames) {
    if (mx_compressionType != 0x4E00) return 0;
    if (frames > 1) {
        VARDO_LOG(kVideo, __func__, "Invalid argument.");
        return kInvalid;
    }
    mx_unusedOutOffset = frames;
    return 0;
}

long CCreateMXFVideo::ResetParam() {
    CCreateMXFBase::ResetParam();
    mx_consumerDV = false;
    mx_wide = false;
    mx_avci = false;
    mx_unusedOutOffset = 0;
    return 0;
}

unsigned long long CCreateMXFVideo::GetDuration() {
    return static_cast<unsigned long long>(DataSizeToDuration(mx_totalDataSize, mx_videoStandard, mx_compressionType));
}

long CCreateMXFVideo::Open(IStreamFileIO* stream, bool rewrite) {
    if (mx_opened) return 0;
    // Applied again because SetWide or SetConsumerDV may have been called after SetCompType and
    // must not override what the type demands.
    ApplyCompressionRules();
    long status = CheckParam(kVideo);
    if (status == 0 && mx_avci && (mx_compressionType & 0x200) && !IsProgressive(mx_videoStandard)) {
        // A 720-line picture exists only at the progressive rates.
        VARDO_LOG(kVideo, __func__, "CheckFormat Error.");
        status = kFailure;
    }
    if (status != 0) {
        ResetParam();
        return status;
    }
    std::unique_ptr<COpAtomBase> layout;
    if (mx_avci) {
        layout = std::make_unique<COpAtomPictureAVCI>(mx_videoStandard, mx_compressionType, mx_clipType, mx_channel,
                                                      mx_samplesPerSec, IsSpanned());
    } else {
        layout = std::make_unique<COpAtomPictureCDCI>(mx_videoStandard, mx_compressionType, mx_clipType, mx_channel,
                                                      mx_samplesPerSec, IsSpanned(), mx_consumerDV,
                                                      mx_unusedOutOffset);
    }
    return OpenWithLayout(std::move(layout), stream, rewrite, kVideo);
}

long CCreateMXFVideo::SetMXFParam() {
    if (!mx_layout) {
        VARDO_LOG(kVideo, __func__, "m_pOpAtomBase is NULL.");
        return kNotOpen;
    }
    // Picture parameters are applied unchecked; failures of these setters do not stop the header
    // from being built.
    ApplyCommonParam(kVideo, false);
    // The duration comes from mx_totalDataSize, which holds the real count at Close and the
    // announced size while WriteHeaderArea prepares a final header.
    const long long frames = DataSizeToDuration(mx_totalDataSize, mx_videoStandard, mx_compressionType);
    mx_duration = static_cast<unsigned int>(frames);
    long status = mx_layout->SetDuration(frames);
    if (status != 0) {
        VARDO_LOG(kVideo, __func__, "SetDuration Error.");
        return status;
    }
    mx_layout->SetDataSize(mx_totalDataSize);
    // The wide flag is set only on the CDCI layout; for AVC-Intra, Open created the other layout
    // class, and this step is skipped.
    if (!mx_avci) {
        auto* cdci = dynamic_cast<COpAtomPictureCDCI*>(mx_layout.get());
        if (!cdci) {
            VARDO_LOG(kVideo, __func__, "Error.");
            return kFailure;
        }
        cdci->SetWide(mx_wide);
    }
    mx_layout->SetPackageName(mx_packageName);
    status = mx_layout->SetDMS(mx_dms);
    if (status != 0) {
        VARDO_LOG(kVideo, __func__, "SetDMS Error.");
        return status;
    }
    return 0;
}

// ---- CCreateMXFAudio ----

CCreateMXFAudio::CCreateMXFAudio() { mx_samplesPerSec = 48000; }
CCreateMXFAudio::~CCreateMXFAudio() = default;

long CCreateMXFAudio::SetBytesPerSample(unsigned short bytes) {
    // A width other than 2 or 3 becomes 2, which also keeps the division in GetDuration away from
    // zero.
    mx_bytesPerSample = (bytes == 2 || bytes == 3) ? bytes : 2;
    return 0;
}

long CCreateMXFAudio::ResetParam() {
    CCreateMXFBase::ResetParam();
    mx_bytesPerSample = 2;
    return 0;
}

unsigned long long CCreateMXFAudio::GetDuration() {
    // The 4 extra samples let a slightly short track reach its last frame. At 0x0100007C five
    // frames take 8008 samples: with 8005 present, 8009 gives 5 frames, where 8005 alone would
    // give 4.
    return AudioSampleToDuration(mx_videoStandard, mx_totalDataSize / mx_bytesPerSample + 4, mx_samplesPerSec);
}

long CCreateMXFAudio::Open(IStreamFileIO* stream, bool rewrite) {
    if (mx_opened) return 0;
    const long status = CheckParam(kAudio);
    if (status != 0) {
        ResetParam();
        return status;
    }
    auto layout = std::make_unique<COpAtomSound>(mx_videoStandard, mx_clipType, mx_channel, mx_bytesPerSample * 8u,
                                                 mx_samplesPerSec, IsSpanned());
    return OpenWithLayout(std::move(layout), stream, rewrite, kAudio);
}

long CCreateMXFAudio::SetMXFParam() {
    if (!mx_layout) {
        VARDO_LOG(kAudio, __func__, "m_pOpAtomBase is NULL.");
        return kNotOpen;
    }
    const unsigned long long duration = GetDuration();
    // This is the value AudioSampleToDuration returns for a video standard it does not know, so it
    // must not reach the header as a duration.
    if (duration == 0xFFFFFFFFull) {
        VARDO_LOG(kAudio, __func__, "GetDuration Error.");
        return kFailure;
    }
    mx_duration = static_cast<unsigned int>(duration);
    long status = ApplyCommonParam(kAudio, true);
    if (status != 0) return status;
    if ((status = mx_layout->SetDuration(static_cast<long long>(duration))) != 0) {
        VARDO_LOG(kAudio, __func__, "SetDuration Error.");
        return status;
    }
    if ((status = mx_layout->SetDataSize(mx_totalDataSize)) != 0) {
        VARDO_LOG(kAudio, __func__, "SetDataSize Error.");
        return status;
    }
    if ((status = mx_layout->SetPackageName(mx_packageName)) != 0) {
        VARDO_LOG(kAudio, __func__, "SetPackageName Error.");
        return status;
    }
    if ((status = mx_layout->SetDMS(mx_dms)) != 0) {
        VARDO_LOG(kAudio, __func__, "SetDMS Error.");
        return status;
    }
    return 0;
}
