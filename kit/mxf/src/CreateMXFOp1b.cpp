// One-file OP1b writer: streams frames and sound as they come, closes a body-partition period
// every P frames, and at Close appends footer and random index pack and patches the final
// header into the start of the file.
#include "vardo/create_mxf_op1b.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>

#include "MXFLog.h"
#include "WriterPieces.h"
#include "vardo/mxf_utility.h"
#include "vardo/op1b_layout.h"
#include "yorrin/timecode.h"

using namespace vardo;

namespace {

constexpr long kFailure = kMXFFormatError;
constexpr long kInvalid = kMXFInvalidArgument;
constexpr long kNotOpen = kMXFNotReady;
constexpr long kFileError = kMXFIOError;
constexpr long kUnsupported = kMXFUnsupported;
// Tags 1 and 2 mark pieces the writer allocated and releases on completion. Picture and sound tags
// go to the user's callback, where sound channel 0 arrives as 5, channel 1 as 6 and so on.
constexpr int kTagOwn = 1;
constexpr int kTagFooter = 2;
constexpr int kTagPicture = 4;
constexpr int kTagFirstSound = 5;
// Bytes written ahead of each frame; they count in both the picture stream and the file offset.
constexpr unsigned int kPictureKL = 20;
constexpr unsigned int kSoundKL = 24;
// Frames written with exactly this flag value are counted, and the count becomes the origin in the
// header.
constexpr unsigned char kOriginFlags = 0x3B;
constexpr size_t kMaxName = 255;
constexpr unsigned short kThumbnailBytes = 10854;
const char* const kSource = "CreateMXFOp1b";

const unsigned char kProductUltra[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x08,
                                         0x0E, 0x0E, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01};

// Frames in one body-partition period, two seconds at the nominal rate: 60 at 30 frames a second,
// 48 at 24, 100 at 50. An unknown standard gives 0, which Open refuses; the period is also used as
// a divisor.
unsigned int VideoStandardToPartitionFrame(unsigned int code) {
    switch (code) {
    case 0x0100007C:
    case 0x0200005E:
        return 60;
    case 0x010000B2:
    case 0x02000099:
        return 50;
    case 0x02000058:
        return 48;
    case 0x0200007C:
        return 120;
    case 0x020000B2:
        return 100;
    default:
        return 0;
    }
}

}  // namespace

CCreateMXFOp1b::CCreateMXFOp1b() { std::memcpy(mx_productUID, kProductUltra, sizeof mx_productUID); }

// Closes the stream without footer, index pack or final header; only Close writes those.
CCreateMXFOp1b::~CCreateMXFOp1b() {
    FreePending();
    if (mx_stream && mx_opened) mx_stream->Close();
    mx_opened = false;
}

void CCreateMXFOp1b::FreePending() { FreePendingPieces(mx_stream, mx_pending); }

// Own pieces are released oldest first, whichever piece the completion belongs to, so they must be
// queued in the order they are written. Failures are logged, and for picture and sound the status
// also reaches the user's callback.
void CCreateMXFOp1b::CallbackForWriteComplete(unsigned long bytes, int status, int tag) {
    if (status != 0) VARDO_LOG(kSource, __func__, "CallbackForWriteComplete Error.");
    if (tag == kTagOwn || tag == kTagFooter) {
        ReleaseOldestPiece(mx_stream, mx_pending);
        return;
    }
    if (mx_userCallback) mx_userCallback->CallbackForWriteComplete(bytes, status, tag);
}

// Clears the file name as well, so Close has to truncate the file before calling this.
long CCreateMXFOp1b::ResetParam() {
    std::memset(mx_filename, 0, sizeof mx_filename);
    mx_videoStandard = 0;
    mx_compressionType = 0;
    mx_bytesPerSample = 2;
    mx_clipType = 0x1FFFF;
    mx_soundChannels = 0;
    mx_creationDate = MXFTIMESTAMPTag{};
    mx_packageName.clear();
    mx_umid = MXFUMIDTag{};
    mx_originFrames = 0;
    mx_dms.ResetParam();
    mx_startTimecode = 0;
    mx_dropFrame = false;
    mx_companyName = "Varnel";
    mx_productName = "Kivo";
    mx_versionString = "3.0";
    std::memcpy(mx_productUID, kProductUltra, sizeof mx_productUID);
    mx_currentOffset = 0;
    mx_pictureBytes = 0;
    mx_soundBytes = 0;
    mx_duration = 0;
    mx_userCallback = nullptr;
    mx_partialFrames = 0;
    return 0;
}

// Ends the file but keeps the parameters and counters, which Close still needs afterwards. A
// second call finds mx_opened false and leaves the stream alone.
long CCreateMXFOp1b::FileClose() {
    FreePending();
    if (mx_stream && mx_opened && !mx_stream->Close()) VARDO_LOG(kSource, __func__, "FileClose Error.");
    mx_opened = false;
    mx_layout.reset();
    return 0;
}

// ---- Setters ----

long CCreateMXFOp1b::SetVideoStandard(unsigned int code) {
    mx_videoStandard = code;
    // The period follows from the standard and is kept beside it; an unknown code is accepted here
    // and refused at Open.
    mx_partitionFrames = VideoStandardToPartitionFrame(code);
    return 0;
}
long CCreateMXFOp1b::SetCompType(unsigned int code) {
    mx_compressionType = code;
    return 0;
}
long CCreateMXFOp1b::SetBytesPerSample(unsigned char bytes) {
    if (bytes != 2 && bytes != 3) return kInvalid;
    mx_bytesPerSample = bytes;
    return 0;
}
long CCreateMXFOp1b::SetClipType(unsigned int clipType) {
    mx_clipType = clipType;
    // The low byte is the channel count and bits 8 to 11 must be 1: 0x104 gives 4 channels and is
    // accepted. The values are stored even when the result is kUnsupported, and Open checks them
    // again. The default 0x1FFFF has 0xF there, so a clip type must be set before Open.
    mx_soundChannels = clipType & 0xFF;
    return ((clipType >> 8) & 0xF) == 1 ? 0 : kUnsupported;
}
long CCreateMXFOp1b::SetUMID(MXFUMIDTag umid) {
    mx_umid = umid;
    return 0;
}
long CCreateMXFOp1b::SetStartTimecode(CTimecode& timecode) {
    mx_startTimecode = timecode.GetTotalFrame();
    mx_dropFrame = timecode.IsDrop();
    return 0;
}
long CCreateMXFOp1b::SetStartTimecode(long long frames, bool drop) {
    mx_startTimecode = frames;
    mx_dropFrame = drop;
    return 0;
}
long CCreateMXFOp1b::SetDescriptiveMetadata(const CDescriptiveMetadata& dms) {
    mx_dms = dms;
    return 0;
}
long CCreateMXFOp1b::SetPackageName(const std::string& name) {
    mx_packageName = name;
    return 0;
}
long CCreateMXFOp1b::SetIdentification(const std::string& company, const std::string& product,
                                       const std::string& version, const unsigned char* productUID) {
    if (!IsValidIdentification(company, product, version, productUID)) return kInvalid;
    mx_companyName = company;
    mx_productName = product;
    mx_versionString = version;
    std::memcpy(mx_productUID, productUID, sizeof mx_productUID);
    return 0;
}
long CCreateMXFOp1b::SetXMLData(const unsigned char* xml, unsigned short size) {
    // The layout exists only from Open until the file is closed, so this and the thumbnail setters
    // must be called in between. The header is built again at Close, so a call after the first
    // frame still counts.
    if (!mx_layout) return kNotOpen;
    return mx_layout->SetXMLData(xml, size);
}
long CCreateMXFOp1b::SetThumbnailData(const unsigned char* data, unsigned short size, unsigned short width,
                                      unsigned short height, unsigned char format) {
    if (!mx_layout) return kNotOpen;
    if (format != 0) return kUnsupported;
    return mx_layout->SetThumbnailData(data, size, width, height, format);
}
long CCreateMXFOp1b::SetThumbnailPosition(unsigned int position) {
    if (!mx_layout) return kNotOpen;
    return mx_layout->SetThumbnailPosition(position);
}

// ---- Open ----

long CCreateMXFOp1b::Open(const char* path, IStreamFileIO* stream) {
    Mutex::Guard guard(mx_lock);
    mx_currentOffset = 0;
    mx_pictureBytes = 0;
    mx_soundBytes = 0;
    mx_duration = 0;
    if (!path || !stream || std::strlen(path) > kMaxName) {
        VARDO_LOG(kSource, __func__, "Invalid argument.");
        return kInvalid;
    }
    if (mx_opened) return 0;
    // Parameters the layout cannot describe are refused before the file is touched.
    if (mx_partitionFrames == 0 || mx_packageName.size() > kMaxName) {
        VARDO_LOG(kSource, __func__, "Invalid argument.");
        return kInvalid;
    }
    if (mx_soundChannels > COp1bBase::kMaxSoundChannels || ((mx_clipType >> 8) & 0xF) != 1) {
        VARDO_LOG(kSource, __func__, "Unsupported clip type.");
        return kUnsupported;
    }
    if ((mx_compressionType & 0x200) && !IsProgressive(mx_videoStandard)) {
        VARDO_LOG(kSource, __func__, "CheckFormat Error.");
        return kFailure;
    }
    if (!stream->Open(path, O_RDWR | O_CREAT)) {
        VARDO_LOG(kSource, __func__, "Open Error.");
        return kFileError;
    }
    mx_stream = stream;
    mx_opened = true;
    // Close needs the path after the stream is closed, to cut off a padding byte. The cleared
    // buffer supplies the terminating zero that the copy leaves out.
    std::memset(mx_filename, 0, sizeof mx_filename);
    std::memcpy(mx_filename, path, std::strlen(path));
    stream->RegisterCallback(this);
    mx_creationDate = GetCurrentTimeMXF();
    // These four parameters reach the layout only here, so they must be set before Open. The
    // others are passed on by SetMXFParam whenever a header is prepared.
    mx_layout = std::make_unique<COp1bBase>(mx_videoStandard, mx_compressionType, mx_bytesPerSample, mx_clipType);
    const long initialized = mx_layout->Initialize(false);
    if (initialized != 0) {
        VARDO_LOG(kSource, __func__, "Initialize Error.");
        FileClose();
        return initialized;
    }
    static const unsigned char kDummy[6] = {'D', 'u', 'm', 'm', 'y', 0};
    // The layout gets placeholder XML and an all-zero 80 by 45 thumbnail, so both are present even
    // if the caller sets none. The caller's own data has to be set after Open. The size of 6
    // includes the terminating zero.
    mx_layout->SetXMLData(kDummy, sizeof kDummy);
    const std::unique_ptr<unsigned char[]> thumbnail(new unsigned char[kThumbnailBytes]());
    return mx_layout->SetThumbnailData(thumbnail.get(), kThumbnailBytes, 80, 45, 0);
}

// ---- Pieces ----

long long CCreateMXFOp1b::WritePiece(StreamPiece* piece, int tag) {
    if (!piece || !mx_stream) return -1;
    const long long size = piece->GetSize();
    if (mx_stream->Write(piece, tag, nullptr) != size) {
        FileClose();
        return -1;
    }
    return size;
}

// Copies the bytes into a piece from the stream's allocator, so the caller may free its buffer at
// once. Null bytes ask for zeros, as used for padding. The piece is queued before the write, so
// that the completion callback can release it.
long long CCreateMXFOp1b::WriteOwn(const unsigned char* bytes, unsigned long size, int tag) {
    AllocatorScope allocator(mx_stream);
    StreamPiece* piece = allocator ? allocator->Allocate(size) : nullptr;
    if (!piece) return -1;
    if (bytes) {
        std::memcpy(piece->GetPointer(), bytes, size);
    } else {
        std::memset(piece->GetPointer(), 0, size);
    }
    mx_pending.push_back(piece);
    return WritePiece(piece, tag);
}

// With full false this prepares the provisional header, when duration and footer position are
// still unknown. With full true it prepares the footer and the final header at Close.
long CCreateMXFOp1b::SetMXFParam(bool full) {
    if (!mx_layout) return kNotOpen;
    mx_layout->SetCreationDate(mx_creationDate);
    mx_layout->SetModifiedDate(mx_creationDate);
    mx_layout->SetPackageName(mx_packageName);
    mx_layout->SetUMID(mx_umid);
    mx_layout->SetOrigin(mx_originFrames);
    // The identification belongs in every header written.
    mx_layout->SetIdentification(mx_companyName, mx_productName, mx_versionString, mx_productUID);
    if (full) {
        mx_layout->SetDMS(mx_dms);
        mx_layout->SetDuration(mx_duration);
        mx_layout->SetStartTimecode(mx_startTimecode, mx_dropFrame);
        // The footer will start at the current offset, so this must run after the last partition
        // is written and directly before the footer.
        mx_layout->SetFooterPartitionParam(mx_currentOffset);
        if (mx_soundChannels > 0) {
            // mx_soundBytes counts a single channel, so the expected size is for one channel too.
            // For 60 frames of 0x0100007C: 60 / 5 * 8008 = 96096 samples, at 3 bytes 288288. A
            // difference is only reported; the file is still completed.
            const long long expected =
                DurationToAudioSample(mx_videoStandard, mx_duration, 48000) * static_cast<long long>(mx_bytesPerSample);
            if (expected != mx_soundBytes) {
                kivo_middle_common::Log log("", __func__, kSource, __LINE__, kivo_middle_common::LOG_NOTICE);
                log.SetMessage("Audio data size differs from an expected value. Diff = %d.",
                               static_cast<int>(expected - mx_soundBytes));
            }
        }
    } else {
        mx_layout->SetStartTimecode(mx_startTimecode, mx_dropFrame);
    }
    return 0;
}

// Writes a provisional header of fixed size. Close can put the final one over it without moving
// any essence, because both take kHeaderSize bytes.
long CCreateMXFOp1b::WriteHeader() {
    if (!mx_stream) return kNotOpen;
    SetMXFParam(false);
    MallocScope header;
    const long status = mx_layout->GetHeaderData(&header.bytes);
    if (status != 0) return status;
    if (WriteOwn(header.bytes, COp1bBase::kHeaderSize, kTagOwn) != COp1bBase::kHeaderSize) return kFileError;
    mx_currentOffset += COp1bBase::kHeaderSize;
    return 0;
}

// Called with (false, true) to open a period before its frames, and with (true, false) to write
// the index after them. The partition is described by its own file offset and the picture bytes so
// far, so both counters must be up to date.
bool CCreateMXFOp1b::WritePicturePartition(bool withIndex, bool withEssence) {
    if (!mx_layout || !mx_stream) return false;
    // A short last period has set mx_partialFrames; otherwise the period is full.
    const unsigned int frames = mx_partialFrames ? static_cast<unsigned int>(mx_partialFrames) : mx_partitionFrames;
    if (mx_layout->SetBodyPartitionParamVideo(mx_currentOffset, mx_pictureBytes, frames, withIndex, withEssence) != 0) {
        return false;
    }
    const unsigned int size = mx_layout->GetBodyPartitionSize(withIndex, true);
    // Fills up to a multiple of 4, but with room for the 20 bytes of key and length that a fill
    // item needs. A size of 1022 leaves 2, so the fill is 22 and the total 1044. The fill is 21 to
    // 23 bytes, or none.
    const unsigned int fill = size % 4 ? 24 - size % 4 : 0;
    // The layout has to know the fill before it builds the partition's bytes below.
    if (withIndex) mx_layout->AddFillerSize(fill);
    MallocScope data;
    if (mx_layout->GetBodyPartitionDataVideo(&data.bytes, withIndex) != 0) return false;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size + fill]());
    std::memcpy(bytes.get(), data.bytes, size);
    if (fill) {
        unsigned char* item = bytes.get() + size;
        static const unsigned char kFillKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                                   0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
        std::memcpy(item, kFillKey, 16);
        // A length in long form: 0x83 announces three length bytes. The first two stay zero from
        // the cleared buffer, and the last holds what follows the 20 bytes, 2 for a fill of 22.
        item[16] = 0x83;
        item[19] = static_cast<unsigned char>(fill - 20);
    }
    if (WriteOwn(bytes.get(), size + fill, kTagOwn) != static_cast<long long>(size + fill)) return false;
    mx_currentOffset += size + fill;
    return true;
}

bool CCreateMXFOp1b::WriteANCPartitions() {
    if (!mx_layout || !mx_stream) return false;
    const unsigned int frames = mx_partialFrames ? static_cast<unsigned int>(mx_partialFrames) : mx_partitionFrames;
    // Size and data must be asked for with the same frame count, since the size decides how many
    // bytes are taken from the data.
    const unsigned int size = mx_layout->GetBodyPartitionSizeANCData(frames);
    MallocScope data;
    if (mx_layout->GetBodyPartitionDataANCData(&data.bytes, mx_currentOffset, frames) != 0) return false;
    if (WriteOwn(data.bytes, size, kTagOwn) != static_cast<long long>(size)) return false;
    mx_currentOffset += size;
    return true;
}

// Ends a period after its last frame: first the picture index, then the ancillary data. Each
// starts at the offset the previous one left behind.
bool CCreateMXFOp1b::ClosePeriod() {
    if (!WritePicturePartition(true, false)) {
        VARDO_LOG(kSource, "WriteVideo", "Write VideoPartition Error.");
        return false;
    }
    if (!WriteANCPartitions()) {
        VARDO_LOG(kSource, "WriteVideo", "Write ANCPartition Error.");
        return false;
    }
    return true;
}

// ---- Essence ----

long long CCreateMXFOp1b::WriteVideo(StreamPiece* piece, signed char temporalOffset, signed char keyFrameOffset,
                                     unsigned char flags) {
    Mutex::Guard guard(mx_lock);
    if (!mx_opened || !piece || !mx_layout || mx_partitionFrames == 0) {
        FileClose();
        VARDO_LOG(kSource, __func__, "Error.");
        return -1;
    }
    // No frame counted yet means that the file is still empty, so the header goes first.
    if (mx_duration == 0 && WriteHeader() != 0) {
        VARDO_LOG(kSource, __func__, "Write Header Error.");
        FileClose();
        return -1;
    }
    // True on the first frame of each period: with a period of 60, at frames 0, 60 and 120.
    if (mx_duration % mx_partitionFrames == 0 && !WritePicturePartition(false, true)) {
        VARDO_LOG(kSource, __func__, "Write VideoPartition Error.");
        return -1;
    }
    const long long size = piece->GetSize();
    // Zero bytes to the next multiple of 4: 1001 bytes need 3, 1000 need none. The length written
    // before the frame includes them, so they belong to the element.
    const long long pad = (4 - size % 4) % 4;
    const long long padded = size + pad;
    unsigned char kl[kPictureKL];
    mx_layout->GetKLData(0x30100, padded, kl);
    if (WriteOwn(kl, kPictureKL, kTagOwn) != kPictureKL) {
        VARDO_LOG(kSource, __func__, "Write KLData Error.");
        return -1;
    }
    if (WritePiece(piece, kTagPicture) != size) {
        VARDO_LOG(kSource, __func__, "Write Video Error.");
        return -1;
    }
    if (pad > 0 && WriteOwn(nullptr, static_cast<unsigned long>(pad), kTagOwn) != pad) {
        // An unpadded frame would shift every later element: the frame is not indexed.
        VARDO_LOG(kSource, __func__, "Write Padding Error.");
        return -1;
    }
    if (flags == kOriginFlags) ++mx_originFrames;
    // Indexed only after the whole element is written, and before the counter moves, so the entry
    // holds the position where this frame's key starts in the picture stream.
    mx_layout->AddIndexEntry(temporalOffset, keyFrameOffset, flags, mx_pictureBytes);
    mx_pictureBytes += padded + kPictureKL;
    // Both counters grow by key, length and padded frame, but partitions add to mx_currentOffset
    // alone.
    mx_currentOffset += padded + kPictureKL;
    ++mx_duration;
    // The count already includes this frame, so the last frame of a period closes it at once and
    // sound can follow.
    if (mx_duration % mx_partitionFrames == 0 && !ClosePeriod()) return -1;
    // On success the result includes the padding and may exceed the size of the caller's piece.
    return padded;
}

long long CCreateMXFOp1b::WriteAudio(StreamPiece* piece, unsigned char channel) {
    Mutex::Guard guard(mx_lock);
    if (!mx_opened || mx_soundChannels == 0 || !mx_layout || !piece || channel >= mx_soundChannels ||
        mx_partitionFrames == 0) {
        FileClose();
        VARDO_LOG(kSource, __func__, "Error.");
        return -1;
    }
    // Sound follows the frames of its period, one piece per channel from channel 0 up. If channel
    // 0 arrives in mid-period, this is the short last one: after 150 frames with a period of 60,
    // 30 remain. Later channels skip this, so the period is closed once. mx_partialFrames stays
    // set until ResetParam, so no further period may follow.
    if (channel == 0 && mx_duration % mx_partitionFrames != 0) {
        mx_partialFrames = static_cast<int>(mx_duration % mx_partitionFrames);
        if (!ClosePeriod()) return -1;
    }
    const unsigned int frames = mx_partialFrames ? static_cast<unsigned int>(mx_partialFrames) : mx_partitionFrames;
    // Sound essence partition.
    {
        // All channels of a period pass the same mx_soundBytes, because it moves on only after the
        // last channel.
        if (mx_layout->SetBodyPartitionParamAudio(mx_currentOffset, mx_soundBytes, frames, channel, false, true) != 0) {
            VARDO_LOG(kSource, __func__, "Write AudioPartition Error.");
            return -1;
        }
        const unsigned int size = mx_layout->GetBodyPartitionSize(false, false);
        MallocScope data;
        if (mx_layout->GetBodyPartitionDataAudio(&data.bytes, false, channel) != 0 ||
            WriteOwn(data.bytes, size, kTagOwn) != size) {
            VARDO_LOG(kSource, __func__, "Write AudioPartition Error.");
            return -1;
        }
        mx_currentOffset += size;
    }
    const long long h = piece->GetSize();
    unsigned char kl[kSoundKL];
    mx_layout->GetKLData(0x30001 + channel, h, kl);
    if (WriteOwn(kl, kSoundKL, kTagOwn) != kSoundKL) {
        VARDO_LOG(kSource, __func__, "Write KLData Error.");
        return -1;
    }
    if (WritePiece(piece, kTagFirstSound + channel) != h) {
        VARDO_LOG(kSource, __func__, "Write Audio Error.");
        return -1;
    }
    // Must be brought up to date here, since the index partition below states its own position in
    // the file.
    mx_currentOffset += h + kSoundKL;
    // Sound index partition of the channel.
    {
        if (mx_layout->SetBodyPartitionParamAudio(mx_currentOffset, 0, frames, channel, true, false) != 0) {
            VARDO_LOG(kSource, __func__, "Write AudioPartition Error.");
            return -1;
        }
        const unsigned int size = mx_layout->GetBodyPartitionSize(true, false);
        MallocScope data;
        if (mx_layout->GetBodyPartitionDataAudio(&data.bytes, true, channel) != 0 ||
            WriteOwn(data.bytes, size, kTagOwn) != size) {
            VARDO_LOG(kSource, __func__, "Write AudioPartition Error.");
            return -1;
        }
        mx_currentOffset += size;
    }
    // Counted once per period, with the last channel's size standing for all, so the channels must
    // deliver equal amounts. Key and length are left out, unlike in the picture count.
    if (channel + 1u == mx_soundChannels) mx_soundBytes += h;
    return h;
}

// ---- Callback registration and close ----

long CCreateMXFOp1b::RegisterCallback(IFileIOCallback* callback) {
    Mutex::Guard guard(mx_lock);
    // Refusal leaves an open file as it is. Since ResetParam drops the callback, it has to be
    // registered after each Open.
    if (!callback || !mx_opened) {
        VARDO_LOG(kSource, __func__, "Error.");
        return kFailure;
    }
    mx_userCallback = callback;
    return 0;
}

long CCreateMXFOp1b::Close() {
    Mutex::Guard guard(mx_lock);
    if (!mx_opened) return 0;
    // Without a frame no header was written, so the file is closed with nothing to complete.
    if (mx_duration == 0) {
        FileClose();
        ResetParam();
        return 0;
    }
    // With sound, WriteAudio closes a short last period when channel 0 arrives. Without sound
    // nothing else would, and its frames would lack an index.
    if (mx_soundChannels == 0 && mx_partitionFrames && mx_duration % mx_partitionFrames != 0) {
        mx_partialFrames = static_cast<int>(mx_duration % mx_partitionFrames);
        if (!ClosePeriod()) return kFileError;
    }
    SetMXFParam(true);

    MallocScope footer;
    const long footerStatus = mx_layout->GetFooterData(&footer.bytes);
    if (footerStatus != 0) {
        VARDO_LOG(kSource, __func__, "GetFooterData Error.");
        FileClose();
        return footerStatus;
    }
    const unsigned int footerSize = mx_layout->GetFooterSize();
    if (WriteOwn(footer.bytes, footerSize, kTagFooter) != footerSize) {
        VARDO_LOG(kSource, __func__, "Write Footer Error.");
        return kFileError;
    }
    mx_currentOffset += footerSize;

    MallocScope rip;
    const long ripStatus = mx_layout->GetRandomIndexData(&rip.bytes);
    if (ripStatus != 0) {
        VARDO_LOG(kSource, __func__, "GetRandomIndexData Error.");
        FileClose();
        return ripStatus;
    }
    const unsigned int ripSize = mx_layout->GetRandomIndexSize();
    // At an odd offset the index pack is written with one zero byte more, which is cut off again
    // after closing. From offset 1000001 a pack of 100 bytes takes 101, and the file ends at
    // 1000101.
    const bool padded = mx_currentOffset % 2 != 0;
    std::unique_ptr<unsigned char[]> ripBytes(new unsigned char[ripSize + 1]());
    std::memcpy(ripBytes.get(), rip.bytes, ripSize);
    const unsigned int ripPiece = ripSize + (padded ? 1 : 0);
    if (WriteOwn(ripBytes.get(), ripPiece, kTagFooter) != ripPiece) {
        VARDO_LOG(kSource, __func__, "Write RIP Error.");
        return kFileError;
    }
    mx_currentOffset += ripPiece;

    MallocScope header;
    const long headerStatus = mx_layout->GetHeaderData(&header.bytes);
    if (headerStatus != 0) {
        VARDO_LOG(kSource, __func__, "GetHeaderData Error.");
        FileClose();
        return headerStatus;
    }
    // The header is rewritten within a whole cluster, limited to the file's length so that the
    // read can be complete.
    unsigned long long size = std::max<unsigned long long>(mx_stream->GetClusterSize(), COp1bBase::kHeaderSize);
    size = std::min<unsigned long long>(size, static_cast<unsigned long long>(mx_currentOffset));
    {
        AllocatorScope allocator(mx_stream);
        StreamPiece* cluster = allocator ? allocator->Allocate(static_cast<unsigned long>(size)) : nullptr;
        if (!cluster) {
            FileClose();
            return kFileError;
        }
        mx_pending.push_back(cluster);
        // The cluster is read from the start of the file first, because it may reach beyond the
        // header and those bytes must go back unchanged. A failed seek is passed on as a failed
        // read.
        const long long read = RetryFirstClusterRead(
            mx_stream, cluster, mx_stream->Seek(0, SEEK_SET) < 0 ? -1 : mx_stream->Read(cluster, nullptr));
        if (read != static_cast<long long>(size)) {
            VARDO_LOG(kSource, __func__, "Read First Cluster Error.");
            FileClose();
            return kFileError;
        }
        std::memcpy(cluster->GetPointer(), header.bytes, COp1bBase::kHeaderSize);
        // The read moved the position, so it is set back to 0 before the write.
        if (mx_stream->Seek(0, SEEK_SET) < 0 || WritePiece(cluster, kTagOwn) != static_cast<long long>(size)) {
            VARDO_LOG(kSource, __func__, "Write Header Error.");
            FileClose();
            return kFileError;
        }
    }
    const long long length = mx_currentOffset;
    // The truncation works on the path, so the stream is closed first; the offset and the file
    // name survive FileClose.
    FileClose();
    // Removes the extra zero byte, because the random index pack must be the last thing in the
    // file.
    if (padded && !TruncateMXFFile(mx_filename, length - 1)) {
        VARDO_LOG(kSource, __func__, "Truncate Error.");
        return kFileError;
    }
    ResetParam();
    return 0;
}
