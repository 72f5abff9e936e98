/*
 * Turns an interrupted single-essence recording into a closed MXF file, in place. The essence is
 * taken to start at 0x8000; its usable length comes from the file size, less a tail that is cut
 * unless mx_keepTail is set, rounded down to whole frames or frame pairs. Salvage drives the run:
 * open, measure, read metadata from the first and last video unit, build a layout object, write
 * its header and footer around the data, truncate. The setters and the base class's members must
 * be filled before that, while the getters for timecode, users bits and UMIDs hand out what the
 * run has read.
 */
#include "vardo/salvage_mxf.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ByteOrder.h"
#include "MXFLog.h"
#include "pirrow/avc_frame.h"
#include "pirrow/dif_frame.h"
#include "vardo/mxf_utility.h"
#include "vardo/opatom_layout.h"
#include "vardo/read_mxf_base.h"
#include "yorrin/timecode.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "SalvageMXF";
constexpr long long kHeaderArea = 0x8000;
constexpr unsigned int kAVCIArea = 512;
constexpr int kTagOwn = 1;
constexpr int kTagFooter = 2;

// With these two standards a pair of frames is the smallest piece kept, so frame counts stay even
// and GetVideoParam reads and trims by two frames at a time.
bool TwoFramesPerUnit(unsigned int standard) { return standard == 0x0200007C || standard == 0x020000B2; }

// Owns the malloc-style block that the layout hands out through a pointer argument, so that every
// early return in Salvage frees it.
struct Buffer {
    unsigned char* bytes = nullptr;
    ~Buffer() { std::free(bytes); }
};

}  // namespace

CSalvageMXF::CSalvageMXF(bool keepTail) : mx_keepTail(keepTail) {}

CSalvageMXF::~CSalvageMXF() = default;

// Reading and writing are both needed, because the frames are read from the same file whose header
// and footer are replaced.
int CSalvageMXF::GetOpenFlag() { return O_RDWR; }

long CSalvageMXF::ResetParam() { return 0; }

long CSalvageMXF::SetFileType(unsigned int type) {
    mx_fileType = type;
    return 0;
}
long CSalvageMXF::SetCompType(unsigned int code) {
    mx_compType = code;
    mx_compressionType = code;
    return 0;
}
long CSalvageMXF::SetWide(bool wide) {
    mx_wide = wide;
    return 0;
}
// An unsupported size becomes 2 and still reports success. The value is later a divisor, so zero
// must not get through here.
long CSalvageMXF::SetBytesPerSample(unsigned short bytes) {
    mx_bytesPerSample = (bytes == 2 || bytes == 3) ? bytes : 2;
    return 0;
}
// Rates other than 48000 and 96000 become 48000. The base class is given the corrected rate, not
// the argument, so both sides calculate with the same number.
long CSalvageMXF::SetSamplesPerSec(unsigned int rate) {
    mx_samplingRate = (rate == 48000 || rate == 96000) ? rate : 48000;
    CCreateMXFBase::SetSamplesPerSec(mx_samplingRate);
    return 0;
}
long CSalvageMXF::SetMaterialDuration(unsigned int frames) {
    mx_materialDuration = frames;
    return 0;
}

// Number of bytes at the end of an interrupted file that are not to be used. An unknown file type
// is logged and gives 0, which means that nothing is cut.
unsigned long CSalvageMXF::GetCutSize(unsigned int fileType, unsigned int clipType) {
    if (fileType == CReadMXFBase::kFileTypeAudio) {
        return (clipType == 0x10002 || clipType == 0x10102) ? 262144 : 131072;
    }
    if (fileType == CReadMXFBase::kFileTypeVideo) return 4194304;
    VARDO_LOG(kSource, "GetCutSize", "Invalid FileType.");
    return 0;
}

// Looks the size up by name, so it works without an open stream. It gives -1 when stat fails, and
// callers have to test for that before they use the result.
long long CSalvageMXF::FileLength() {
    struct stat info {};
    if (::stat(mx_filename, &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

// Estimates the frame count from the file size alone, without reading any essence. For a 104857600
// byte video file the cut tail and the header area leave 100630528 bytes; at 480000 bytes a frame
// that is 209 whole frames, or 208 where frames come in pairs. On an error the output is left
// untouched.
long CSalvageMXF::GetDuration(unsigned long* out) {
    if (!out) {
        VARDO_LOG(kSource, "GetDuration", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    const bool video = mx_fileType == CReadMXFBase::kFileTypeVideo;
    if ((!video && mx_fileType != CReadMXFBase::kFileTypeAudio) || mx_videoStandard == 0 || mx_filename[0] == 0 ||
        (video && mx_compType == 0)) {
        VARDO_LOG(kSource, "GetDuration", "Invalid Format.");
        return kMXFNotReady;
    }
    long long length = FileLength();
    if (length < 0) return kMXFIOError;
    if (!mx_keepTail) length -= static_cast<long long>(GetCutSize(mx_fileType, mx_clipType));
    length -= kHeaderArea;
    // A file shorter than the header area plus the cut tail counts as empty: the result is success
    // with 0 frames, not an error.
    if (length < 0) length = 0;
    if (video) {
        const bool avci = (mx_compType & 0xC000) == 0xC000;
        // This compression family has 512 bytes in front of the first frame which belong to no
        // frame. GetVideoParam leaves out the same area.
        if (avci) length = length > kAVCIArea ? length - kAVCIArea : 0;
        const unsigned int frame = ::GetFrameDataSize(mx_videoStandard, mx_compType);
        if (frame == 0) return kMXFNotReady;
        long long frames = length / frame;
        if (TwoFramesPerUnit(mx_videoStandard)) frames &= ~1LL;
        *out = static_cast<unsigned long>(frames);
        return kMXFSuccess;
    }
    const unsigned int frames = AudioSampleToDuration(mx_videoStandard, length / mx_bytesPerSample, mx_samplingRate);
    if (frames == 0xFFFFFFFFu) {
        VARDO_LOG(kSource, "GetDuration", "AudioSampleToDuration Error.");
        return kMXFFormatError;
    }
    *out = frames;
    return kMXFSuccess;
}

// Folds every error into 0, so a caller that must tell an empty file from a failure needs the
// other overload.
unsigned long long CSalvageMXF::GetDuration() {
    unsigned long frames = 0;
    return GetDuration(&frames) == kMXFSuccess ? frames : 0;
}

// Trims mx_dataSize to whole units, sets mx_duration, then reads the first and last unit for their
// metadata. The stream must be open. kMXFNothing means less than one unit; a read error comes
// after size and duration are already set, so Salvage can go on without the metadata.
long CSalvageMXF::GetVideoParam() {
    mx_avci = (mx_compType & 0xC000) == 0xC000;
    const long long area = mx_avci ? kAVCIArea : 0;
    const unsigned int frame = ::GetFrameDataSize(mx_videoStandard, mx_compType);
    const unsigned long long unit = TwoFramesPerUnit(mx_videoStandard) ? 2ull * frame : frame;
    // A frame size of 0 also ends here, which keeps the division below from dividing by zero.
    if (unit == 0 || mx_dataSize - area < static_cast<long long>(unit)) return kMXFNothing;
    const long long units = (mx_dataSize - area) / static_cast<long long>(unit);
    // With 1000512 bytes, a 512 byte area and 480000 byte units, two units fit and the size
    // becomes 960512.
    mx_dataSize = units * static_cast<long long>(unit) + area;
    mx_duration = static_cast<unsigned int>(TwoFramesPerUnit(mx_videoStandard) ? units * 2 : units);

    IStreamPieceAllocator* allocator = mx_stream->GetLocalStreamPieceAllocator();
    if (!allocator) return kMXFIOError;
    StreamPiece* piece = allocator->Allocate(static_cast<unsigned long>(unit));
    // Reads one unit by its index into the shared piece. A failed allocation shows up here as a
    // failed read, so the parsers are not reached with a null piece.
    auto readUnit = [&](long long index) {
        const long long at = kHeaderArea + area + index * static_cast<long long>(unit);
        return piece && mx_stream->Seek(static_cast<unsigned long long>(at), SEEK_SET) == at &&
               mx_stream->Read(piece, nullptr) == static_cast<long long>(unit);
    };
    long result = kMXFSuccess;
    // What the parsers do not find stays zero: a salvage does not depend on frame metadata.
    if (!readUnit(0)) {
        result = kMXFIOError;
    } else if (mx_avci) {
        CAVCIFrame parser;
        parser.SetSEIData(piece->GetPointer());
        parser.GetTimecode(mx_startTC, SEI_DATA_SUBCODE);
        parser.GetUsersBit(mx_startUB, SEI_DATA_SUBCODE);
        parser.GetUMID(mx_startUMID);
    } else {
        CDIFFrame parser;
        parser.SetDIFData(piece->GetPointer(), static_cast<unsigned long>(unit));
        parser.GetConsumerDVFlag(&mx_consumerDV);
        parser.GetTimecode(mx_startTC, static_cast<unsigned long>(-1));
        parser.GetUsersBit(mx_startUB, SEI_DATA_SUBCODE, static_cast<unsigned long>(-1));
        parser.GetUMID(mx_startUMID);
    }
    // The last unit overwrites the first in the same piece, so everything wanted from the first
    // must have been copied out by now. With a single unit the same bytes are read twice.
    if (result == kMXFSuccess) {
        if (!readUnit(units - 1)) {
            result = kMXFIOError;
        } else if (mx_avci) {
            CAVCIFrame parser;
            parser.SetSEIData(piece->GetPointer());
            parser.GetUMID(mx_endUMID);
        } else {
            CDIFFrame parser;
            parser.SetDIFData(piece->GetPointer(), static_cast<unsigned long>(unit));
            parser.GetUMID(mx_endUMID);
        }
    }
    allocator->Deallocate(piece);
    allocator->Release();
    CTimecode timecode;
    timecode.SetVideoStd(ConvertTCVideoStd(mx_videoStandard));
    // Bytes that do not form a valid timecode leave mx_startTimecode and mx_dropFrame as they
    // were; the salvage does not fail for that.
    if (timecode.SetData(mx_startTC) == 0) {
        unsigned long frames = 0;
        if (timecode.GetTotalFrame(&frames) == 0) {
            mx_startTimecode = static_cast<long long>(frames);
            mx_dropFrame = timecode.IsDrop();
        }
    }
    return result;
}

// Creates the layout that fits the essence and passes it all values for the header and footer. For
// video it must run after GetVideoParam, which settles mx_avci, mx_consumerDV, the start timecode
// and the trimmed size. A nonzero mx_prevDuration marks a spanned clip, which also gets the shared
// material UMID and a filler of that length.
long CSalvageMXF::BuildLayout() {
    const bool spanned = mx_prevDuration != 0;
    const bool video = mx_fileType == CReadMXFBase::kFileTypeVideo;
    const char* name = video ? "CreateVideoHeader" : "CreateAudioHeader";
    if (video && mx_avci) {
        mx_layout = std::make_unique<COpAtomPictureAVCI>(mx_videoStandard, mx_compType, mx_clipType, mx_channel,
                                                         mx_samplingRate, spanned);
    } else if (video) {
        mx_layout = std::make_unique<COpAtomPictureCDCI>(mx_videoStandard, mx_compType, mx_clipType, mx_channel,
                                                         mx_samplingRate, spanned, mx_consumerDV, 0);
    } else {
        mx_layout = std::make_unique<COpAtomSound>(mx_videoStandard, mx_clipType, mx_channel, 8u * mx_bytesPerSample,
                                                   mx_samplingRate, spanned);
    }
    auto step = [&](long status, const char* message) {
        if (status != 0) VARDO_LOG(kSource, name, message);
        return status;
    };
    long status = step(mx_layout->Initialize(), "Initialize Error.");
    if (status != 0) return status;
    mx_layout->SetCreationDate(mx_creationDate);
    mx_layout->SetModifiedDate(mx_creationDate);
    if ((status = step(mx_layout->SetStartTimecode(mx_startTimecode, mx_dropFrame), "SetStartTimecode Error.")))
        return status;
    if ((status = step(mx_layout->SetUMID(mx_umid), "SetUMID Error."))) return status;
    if ((status = step(mx_layout->SetDuration(mx_duration), "SetDuration Error."))) return status;
    if ((status = step(mx_layout->SetDataSize(mx_dataSize), "SetDataSize Error."))) return status;
    if (mx_materialDuration != 0) mx_layout->SetMaterialDuration(mx_materialDuration);
    if (video && !mx_avci) {
        // The cast holds because this condition is the same one under which a COpAtomPictureCDCI
        // was created above.
        auto* cdci = static_cast<COpAtomPictureCDCI*>(mx_layout.get());
        if ((status = step(cdci->SetWide(mx_wide), "SetWide Error."))) return status;
    }
    status = mx_layout->SetPackageName(mx_packageName);
    // A refused package name stops only an audio file; for video the status is dropped and the
    // build goes on.
    if (!video && (status = step(status, "SetPackageName Error."))) return status;
    if (spanned) {
        if ((status = step(mx_layout->ChangeMaterialUMID(mx_shotUMID), "ChangeMaterialUMID Error."))) return status;
        if ((status = step(mx_layout->SetFillerDuration(mx_prevDuration), "SetFillerDuration Error.")))
            return status;
    }
    return 0;
}

long CSalvageMXF::Salvage() {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (!factory) return kMXFAllocationFailed;
    IStreamFileIO* io = factory->GetStreamFileIO(0);
    // The common way out once the factory exists: the file is closed before its io object is
    // released, the factory goes last, and mx_stream is cleared so that it does not point at a
    // released object.
    auto finish = [&](long result) {
        FileClose();
        mx_stream = nullptr;
        if (io) io->Release();
        factory->Release();
        return result;
    };
    if (!io) return finish(kMXFAllocationFailed);
    long status = Open(io, true);
    if (status != 0) {
        VARDO_LOG(kSource, "Salvage", "Open Error.");
        return finish(status);
    }
    const long long length = FileLength();
    mx_dataSize = length - kHeaderArea;
    if (!mx_keepTail) mx_dataSize -= static_cast<long long>(GetCutSize(mx_fileType, mx_clipType));
    const bool video = mx_fileType == CReadMXFBase::kFileTypeVideo;
    if (length >= 0 && mx_dataSize > 0 && video) {
        // Less than one whole frame is no data either.
        if (GetVideoParam() == kMXFNothing) mx_dataSize = 0;
    } else if (length >= 0 && mx_dataSize > 0) {
        // Bytes become samples, then frames, then samples again, so that the data ends on a frame
        // boundary. At 1920 samples a frame and 2 bytes a sample, 260 frames give 998400 bytes.
        const unsigned int frames =
            AudioSampleToDuration(mx_videoStandard, mx_dataSize / mx_bytesPerSample, mx_samplingRate);
        const long long samples = DurationToAudioSample(mx_videoStandard, frames, mx_samplingRate);
        if (frames == 0xFFFFFFFFu || samples < 0) {
            VARDO_LOG(kSource, "Salvage", "AudioSampleToDuration Error.");
            return finish(kMXFFormatError);
        }
        mx_duration = frames;
        mx_dataSize = samples * mx_bytesPerSample;
    }
    // An unreadable size, an empty file and less than one video unit all meet here, before any
    // header or footer is written.
    if (length < 0 || mx_dataSize <= 0) {
        VARDO_LOG(kSource, "Salvage", "No Data.");
        mx_dataSize = 0;
        return finish(kMXFNothing);
    }
    status = BuildLayout();
    if (status != 0) return finish(status);

    IStreamPieceAllocator* allocator = mx_stream->GetLocalStreamPieceAllocator();
    if (!allocator) return finish(kMXFIOError);
    // The piece is entered in mx_pending before the seek, so it is on record even when the seek
    // fails. A short write counts as a failure.
    auto writeAt = [&](long long at, unsigned char* bytes, unsigned int size, int tag) {
        StreamPiece* piece = allocator->Allocate(size);
        if (!piece) return false;
        std::memcpy(piece->GetPointer(), bytes, size);
        mx_pending.push_back(piece);
        if (mx_stream->Seek(static_cast<unsigned long long>(at), SEEK_SET) != at) return false;
        return WritePiece(piece, tag, kSource) == static_cast<long long>(size);
    };
    const unsigned int headerSize = mx_layout->GetHeaderSize();
    const unsigned int footerSize = mx_layout->GetFooterSize();
    Buffer header;
    Buffer footer;
    // Header and footer are both rendered before the first write, so a layout error cannot leave
    // the file with only one of them.
    if ((status = mx_layout->GetHeaderData(&header.bytes)) != 0 || !header.bytes) {
        VARDO_LOG(kSource, "Salvage", "GetHeaderData Error.");
        allocator->Release();
        return finish(status ? status : kMXFFormatError);
    }
    if ((status = mx_layout->GetFooterData(&footer.bytes)) != 0 || !footer.bytes) {
        VARDO_LOG(kSource, "Salvage", "GetFooterData Error.");
        allocator->Release();
        return finish(status ? status : kMXFFormatError);
    }
    // The footer goes directly behind the trimmed data: a 32768 byte header and 960512 data bytes
    // put it at 993280. If the header write fails, the footer is not tried.
    if (!writeAt(0, header.bytes, headerSize, kTagOwn) ||
        !writeAt(headerSize + mx_dataSize, footer.bytes, footerSize, kTagFooter)) {
        VARDO_LOG(kSource, "Salvage", "Write Error.");
        allocator->Release();
        return finish(kMXFIOError);
    }
    allocator->Release();
    // The stream is closed first, since the truncation below works on the file by its name.
    finish(0);
    // Nothing of the interrupted recording may follow the footer.
    if (!TruncateMXFFile(mx_filename, headerSize + mx_dataSize + footerSize)) {
        VARDO_LOG(kSource, "Salvage", "Truncate Error.");
        return kMXFIOError;
    }
    return 0;
}

long CSalvageMXF::GetDataOffset(unsigned long* out) {
    if (!out) return kMXFInvalidArgument;
    *out = 0x8000;
    return 0;
}

// After a run this is the trimmed size; it is 0 if the run found no data.
long CSalvageMXF::GetDataSize(long long* out) {
    if (!out) return kMXFInvalidArgument;
    *out = mx_dataSize;
    return 0;
}

long CSalvageMXF::GetStartTimecode(CTimecode* out) {
    if (!out) {
        VARDO_LOG(kSource, "GetStartTimecode", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    out->SetVideoStd(ConvertTCVideoStd(mx_videoStandard));
    const long result = out->SetData(mx_startTC);
    if (result != 0) VARDO_LOG(kSource, "GetStartTimecode", "SetData Error.");
    return result;
}

long CSalvageMXF::GetStartUsersBit(CUsersBit* out) {
    if (!out) {
        VARDO_LOG(kSource, "GetStartUsersBit", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    const long result = out->SetData(mx_startUB);
    if (result != 0) VARDO_LOG(kSource, "GetStartUsersBit", "SetData Error.");
    return result;
}

// Copies the whole member, so the caller's buffer must be at least that large. The bytes are zero
// if the first unit had no UMID.
long CSalvageMXF::GetStartUMID(unsigned char* out64) {
    if (!out64) {
        VARDO_LOG(kSource, "GetStartUMID", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    std::memcpy(out64, mx_startUMID, sizeof mx_startUMID);
    return 0;
}

long CSalvageMXF::GetEndUMID(unsigned char* out64) {
    if (!out64) {
        VARDO_LOG(kSource, "GetEndUMID", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    std::memcpy(out64, mx_endUMID, sizeof mx_endUMID);
    return 0;
}

// Opens the file separately and for reading only, so it can be asked before a salvage. Any failure
// to open or read, including a file shorter than 0x8000 bytes, gives false.
bool CSalvageMXF::IsCompletedFile() {
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (!factory) return false;
    IFileIO* file = factory->GetFileIO(0);
    bool completed = false;
    if (file && file->Open(mx_filename, O_RDONLY)) {
        unsigned char area[kHeaderArea];
        // Only a partition pack's FooterPartition counts: other bytes there say nothing.
        static const unsigned char kPartitionPrefix[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                                         0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
        if (file->Read(area, sizeof area) == static_cast<long>(sizeof area) &&
            std::memcmp(area, kPartitionPrefix, sizeof kPartitionPrefix) == 0) {
            // FooterPartition lies at 44: key 16, length 4, two version numbers 4, KAG size 4,
            // then ThisPartition and PreviousPartition with 8 each. A recording that was never
            // closed has 0 there.
            completed = GetU64(area + 44) != 0;
        }
        file->Close();
    }
    if (file) file->Release();
    factory->Release();
    return completed;
}
