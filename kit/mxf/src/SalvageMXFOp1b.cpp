// Salvage of an interrupted one-file OP1b recording: header values from the surviving header
// region, a block-by-block walk of the body, roll-out and out-of-range frames from the index
// segments, the start timecode from the first displayed frame's user data, then a new footer,
// random index pack and header region written by the OP1b layout.
#include "vardo/salvage_mxf_op1b.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ByteOrder.h"
#include "KLV.h"
#include "LocalPiece.h"
#include "MXFLog.h"
#include "mostel/thread.h"
#include "pirrow/avc_frame.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/Header/index_common.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/random_index.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "vardo/op1b_layout.h"
#include "wendal/file_io.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "SalvageMXFOp1b";
constexpr unsigned int kHeaderRegion = CSalvageMXFOp1b::kHeaderRegionSize;
constexpr unsigned int kFirstRead = 32768;
// A picture element's 16 byte key, the byte 0x83 and three length bytes.
constexpr unsigned int kPictureKL = 20;
constexpr unsigned int kSoundKL = 24;
constexpr unsigned int kANCUnit = 512;
constexpr unsigned int kMaxBlockFrames = 120;
// Upper limit for both the roll-out and the out-of-range count. A higher count is taken as a bad
// index and ignored, not as a reason to give up.
constexpr unsigned int kMaxCutFrames = 3;
constexpr unsigned char kOutOfRangeFlags = 0x3B;
constexpr unsigned int kSEISize = 512;
constexpr unsigned int kSEIOffset = 64;
constexpr unsigned int kSEIOffsetWithHeaders = 2112;
// Keeps a damaged byte count in a partition pack from leading to a huge allocation.
constexpr long long kMaxIndexBytes = 1024 * 1024;
constexpr unsigned long long kMaxFillBytes = 0x10000;
constexpr size_t kMaxPath = 255;
constexpr size_t kNameLength = 8;
constexpr size_t kNameFromEnd = 12;  // the name, then a 4-character extension
// The two framework areas adjoin: 32768 + 81920 = 114688, where the event area begins.
constexpr unsigned int kStaticAreaStart = 32768;
constexpr unsigned int kStaticAreaSize = 81920;
constexpr unsigned int kEventAreaStart = 114688;
constexpr unsigned int kEventAreaSize = 16384;
constexpr int kWriteTag = 1;

const unsigned char kProductUID[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x08,
                                       0x0E, 0x0E, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01};

void Fail(const char* function, const char* message) { VARDO_LOG(kSource, function, message); }

// Bytes read at `position` (fewer at the end of the file), or -1.
long long ReadAt(IStreamFileIO* io, long long position, unsigned char* out, unsigned long size) {
    // Offsets here are often computed from file contents, so a negative one is refused before it
    // is turned into an unsigned seek position.
    if (position < 0 || size == 0) return -1;
    LocalPiece piece(io, size);
    if (!piece.Get()) return -1;
    if (io->Seek(static_cast<unsigned long long>(position), SEEK_SET) != position) return -1;
    const long long read = io->Read(piece.Get());
    if (read <= 0) return read;
    // The copy is limited to the size asked for, so the caller's buffer is not overrun whatever
    // count the stream reports.
    const long long taken = std::min<long long>(read, static_cast<long long>(size));
    std::memcpy(out, piece.Get()->GetPointer(), static_cast<size_t>(taken));
    return taken;
}

// Counterpart of ReadAt. The file must already be open for writing, and a short write is reported
// as a failure.
bool WriteAt(IStreamFileIO* io, long long position, const unsigned char* bytes, unsigned long size) {
    LocalPiece piece(io, size);
    if (!piece.Get()) return false;
    std::memcpy(piece.Get()->GetPointer(), bytes, size);
    if (io->Seek(static_cast<unsigned long long>(position), SEEK_SET) != position) return false;
    return io->Write(piece.Get(), kWriteTag) == static_cast<long long>(size);
}

// Closes an opened stream file when the scope ends.
class OpenedFile {
public:
    OpenedFile(IStreamFileIO* io, const char* path, int flags) : mx_io(io), mx_open(io->Open(path, flags)) {}
    ~OpenedFile() { Close(); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    bool IsOpen() const { return mx_open; }
    // Closes at most once; later calls return true. WriteFile calls it directly because a failing
    // close matters there, while the destructor has no way to report one.
    bool Close() {
        if (!mx_open) return true;
        mx_open = false;
        return mx_io->Close();
    }

private:
    IStreamFileIO* mx_io;
    bool mx_open;
};

struct Heap {
    unsigned char* bytes = nullptr;
    ~Heap() { std::free(bytes); }
};

// Builds the clip type from the channel count: 4 channels give 0x10104 and 16 give 0x10110. Any
// other count gives 0, which GetHeaderParam treats as an error.
unsigned int ClipTypeOf(unsigned int channels) {
    switch (channels) {
    case 0:
    case 2:
    case 4:
    case 8:
    case 16:
        return 0x10100 | channels;
    default:
        return 0;
    }
}

// Where a private framework set starts inside its area of the header region; 0 when absent.
unsigned int FrameworkOffset(const unsigned char* header, const MXFKEYTag& key, unsigned int start,
                             unsigned int window) {
    // The search result is relative to the window, so the area's start is added. As both areas
    // start well above 0, the value 0 is free to mean absent.
    size_t at = 0;
    return FindSetStart(header + start, window, key, at) ? static_cast<unsigned int>(start + at) : 0;
}

}  // namespace

// One block of the body as the scan found it.
struct CSalvageMXFOp1b::Block {
    // Offset and BodySID of each pack in file order, ready to be appended to the random index.
    std::vector<MXF_PARTITION_INFOTag> partitions;
    unsigned int frames = 0;
    // Counts keys and lengths as well as the picture data.
    long long videoBytes = 0;
    // Offset just behind the block, set only together with complete.
    long long end = 0;
    // Stays false on every early return of ScanBlock, so a block that is cut off anywhere is left
    // out as a whole.
    bool complete = false;
};

CSalvageMXFOp1b::CSalvageMXFOp1b() : mx_randomIndex(std::make_unique<CRandomIndex>()) {}

// The io object came from the factory, so it is released first and the factory last.
CSalvageMXFOp1b::~CSalvageMXFOp1b() {
    mx_writer.reset();
    if (mx_io) mx_io->Release();
    if (mx_factory) mx_factory->Release();
}

// ---- File name and header region ----

bool CSalvageMXFOp1b::SetFilename(const char* path) {
    // A running salvage holds the same lock, so the name cannot change under it. The old state is
    // cleared before the path is checked; after a refused path there is no header and Salvage
    // fails.
    Mutex::Guard guard(mx_lock);
    mx_header.reset();
    mx_packageName.clear();
    std::memset(mx_filename, 0, sizeof mx_filename);
    if (!path) {
        Fail("SetFilename", "Invalid argument.");
        return false;
    }
    const size_t length = std::strlen(path);
    // The package name is cut from the path: a shorter one has none.
    if (length > kMaxPath || length < kNameFromEnd) {
        Fail("SetFilename", "Invalid FileName.");
        return false;
    }
    // The terminating zero is not copied; it comes from the memset above.
    std::memcpy(mx_filename, path, length);
    return InitParam();
}

// Factory and io object are created once and reused for later names. The whole header region must
// be readable, so a shorter file is refused here.
bool CSalvageMXFOp1b::InitParam() {
    if (!mx_factory) mx_factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    if (!mx_factory) return false;
    if (!mx_io) mx_io = mx_factory->GetStreamFileIO(0);
    if (!mx_io) return false;
    std::unique_ptr<unsigned char[]> header(new (std::nothrow) unsigned char[kHeaderRegion]);
    if (!header) return false;
    {
        OpenedFile file(mx_io, mx_filename, O_RDONLY);
        if (!file.IsOpen()) {
            Fail("InitParam", "Open Error.");
            return false;
        }
        if (ReadAt(mx_io, 0, header.get(), kHeaderRegion) != kHeaderRegion) {
            Fail("InitParam", "Read Error.");
            return false;
        }
    }
    // Stored only after a full read, so a non-null mx_header means that the named file was opened
    // and its header region is in memory.
    mx_header = std::move(header);
    const size_t length = std::strlen(mx_filename);
    // Takes 8 characters starting 12 from the end: a path ending in CLIP0001.MXF gives CLIP0001.
    mx_packageName.assign(mx_filename + length - kNameFromEnd, kNameLength);
    mx_videoDataSize = 0;
    mx_audioDataSize = 0;
    return true;
}

// Answers from the copy that SetFilename read. A salvage does not refresh that copy, so the name
// has to be set again to see the new state.
bool CSalvageMXFOp1b::IsCompletedFile() const {
    if (!mx_header) return false;
    // Only a partition pack's FooterPartition says the recording was closed.
    if (std::memcmp(mx_header.get(), KEY_HEADER_PARTITION.data, 13) != 0) return false;
    return GetU64(mx_header.get() + 44) != 0;
}

long CSalvageMXFOp1b::GetStartUMID(unsigned char* out64) const {
    if (!out64) return kMXFInvalidArgument;
    std::memcpy(out64, mx_startUMID, sizeof mx_startUMID);
    return kMXFSuccess;
}

// ---- The run ----

long CSalvageMXFOp1b::Salvage(ISalvageMXFNotify* notify) {
    // The return value only says that the run took place. Its outcome reaches the caller through
    // the kNotifyFinish notification.
    if (!notify) {
        Fail("Salvage", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    mx_notify = notify;
    // Cleared here rather than on the worker, so a Cancel made once Salvage runs is not lost.
    mx_cancelled = false;
    kivo_middle_common::Thread<CSalvageMXFOp1b> worker(this, &CSalvageMXFOp1b::SalvageExec);
    // The call blocks until the worker ends, so a Cancel has to come from another thread or from
    // within a notification.
    worker.Join();
    return kMXFSuccess;
}

// Only sets a flag. The run looks at it before each block of the scan and once more just before
// the file is written.
void CSalvageMXFOp1b::Cancel() { mx_cancelled = true; }

void CSalvageMXFOp1b::Progress(long long percent) {
    mx_progress = percent;
    if (mx_notify) mx_notify->Notify(kNotifyProgress, static_cast<long>(percent));
}

void CSalvageMXFOp1b::SalvageExec() {
    bool salvaged = false;
    try {
        salvaged = SalvageFile();
    } catch (const std::bad_alloc&) {
        Fail("SalvageExec", "Allocate Error.");
        mx_failed = true;
    }
    if (!salvaged) mx_progress = 0;
    // 0 is success, -1 cancelled, -2 failed. Once Cancel has been called, a run that fails for
    // some other reason reports -1 too.
    const long value = salvaged ? 0 : mx_cancelled ? -1 : -2;
    mx_notify->Notify(kNotifyFinish, value);
}

bool CSalvageMXFOp1b::SalvageFile() {
    // Held for the whole run, so SetFilename waits. All results are reset first, so nothing from
    // an earlier run gets into the new header, and mx_failed stays true until the last step has
    // succeeded.
    Mutex::Guard guard(mx_lock);
    mx_duration = 0;
    mx_fullDuration = 0;
    mx_videoDataSize = 0;
    mx_audioDataSize = 0;
    mx_origin = 0;
    mx_footerPosition = 0;
    mx_newEnd = 0;
    mx_startTimecode = CTimecode();
    mx_startUsersBit = CUsersBit();
    mx_startTimecodeFrames = 0;
    mx_dropFrame = 0;
    std::memset(mx_startUMID, 0, sizeof mx_startUMID);
    mx_failed = true;
    mx_progress = 0;
    mx_writer.reset();

    if (!mx_header || !mx_io) return false;
    if (!GetHeaderParam()) return false;
    if (!GetFileParam(mx_io)) return false;
    if (mx_duration == 0) {
        Fail("SalvageFile", "Duration is 0.");
        return false;
    }
    if (!BuildWriter()) return false;

    // Everything is rendered before the file is touched.
    Heap header;
    // The size must match exactly: the body stays where it is, right behind the header region, and
    // WriteFile replaces just that many bytes.
    if (mx_writer->GetHeaderData(&header.bytes) != 0 || !header.bytes ||
        mx_writer->GetHeaderSize() != kHeaderRegion) {
        Fail("SalvageFile", "Write Header Error.");
        return false;
    }
    Heap footer;
    Heap rip;
    const unsigned int footerSize = mx_writer->GetFooterSize();
    const unsigned int ripSize = mx_randomIndex->GetLength();
    if (mx_writer->GetFooterData(&footer.bytes) != 0 || !footer.bytes || mx_randomIndex->GetData(&rip.bytes) != 0 ||
        !rip.bytes) {
        Fail("SalvageFile", "Write Footer Error.");
        return false;
    }
    // Footer and random index pack go into one buffer and are written in one call, with the pack
    // last, as MXF requires of it.
    std::vector<unsigned char> tail(footer.bytes, footer.bytes + footerSize);
    tail.insert(tail.end(), rip.bytes, rip.bytes + ripSize);

    // A cancel is honoured up to here; from now on the run finishes what it starts.
    if (mx_cancelled) return false;
    if (!WriteFile(header.bytes, tail.data(), static_cast<unsigned int>(tail.size()))) return false;
    mx_progress = 100;
    mx_failed = false;
    return true;
}

bool CSalvageMXFOp1b::WriteFile(const unsigned char* header, const unsigned char* tail, unsigned int tailSize) {
    // Footer and random index pack first, and the file cut behind them: until the header region is
    // replaced the file still reads as an interrupted recording and can be salvaged again.
    long long size = -1;
    {
        OpenedFile file(mx_io, mx_filename, O_RDWR);
        if (!file.IsOpen() || !WriteAt(mx_io, mx_footerPosition, tail, tailSize)) {
            Fail("SalvageFile", "Write Footer Error.");
            return false;
        }
        mx_newEnd = mx_footerPosition + tailSize;
        // The size is taken while the file is open, but the cut waits until it is closed. A failed
        // seek gives a negative size, and then the file is truncated in any case.
        size = mx_io->Seek(0, SEEK_END);
        if (!file.Close()) {
            Fail("SalvageFile", "Write Footer Error.");
            return false;
        }
    }
    if ((size < 0 || size > mx_newEnd) && !TruncateMXFFile(mx_filename, mx_newEnd)) {
        Fail("SalvageFile", "TruncateMXFFile Error.");
        return false;
    }
    // The last write of the run. The close is checked too, because an error can still show up at
    // that point.
    OpenedFile file(mx_io, mx_filename, O_RDWR);
    if (!file.IsOpen() || !WriteAt(mx_io, 0, header, kHeaderRegion) || !file.Close()) {
        Fail("SalvageFile", "Write Header Error.");
        return false;
    }
    return true;
}

// ---- Header values ----

bool CSalvageMXFOp1b::GetHeaderParam() {
    const unsigned char* header = mx_header.get();
    mx_videoStandard = GetVideoStandardFromHeader(header, kHeaderRegion);
    if (mx_videoStandard == 0) {
        Fail("GetHeaderParam", "GetVideoStandard Error.");
        return false;
    }
    mx_compType = GetCompTypeLongGFromHeader(header, kHeaderRegion);
    if (mx_compType == 0) {
        Fail("GetHeaderParam", "GetCompType Error.");
        return false;
    }
    // One AES descriptor is counted per channel. With none, the recording is video only, and the
    // sample size stays 0 and is not looked for.
    mx_audioChannels = GetKeyNum(header, kHeaderRegion, KEY_AES_ESSENCE_DESCRIPTOR);
    mx_bytesPerSample = 0;
    if (mx_audioChannels != 0) {
        mx_bytesPerSample = static_cast<unsigned char>(GetBytesPerSampleFromHeader(header, kHeaderRegion));
        if (mx_bytesPerSample == 0) {
            Fail("GetHeaderParam", "GetBytesPerSample Error.");
            return false;
        }
    }
    // An unsupported channel count is stored as 0x1FFFF and ends the run without a log entry.
    mx_clipType = ClipTypeOf(mx_audioChannels);
    if (mx_clipType == 0) {
        mx_clipType = 0x1FFFF;
        return false;
    }
    mx_umid = GetMaterialUIDFromHeader(header, kHeaderRegion);
    static const MXFUMIDTag kZeroUMID{};
    if (mx_umid == kZeroUMID) {
        Fail("GetHeaderParam", "GetUMID Error.");
        return false;
    }
    long long offset = 0;
    unsigned long long size = 0;
    mx_creationDate = MXFTIMESTAMPTag{};
    if (GetKeyParam(header, kHeaderRegion, KEY_MATERIAL_PACKAGE, 0x4405, &offset, &size) && size == 8) {
        const unsigned char* d = header + offset;
        mx_creationDate = {GetU16(d), d[2], d[3], d[4], d[5], d[6], d[7]};
    }
    static const unsigned char kZeroDate[8] = {};
    // The size is tested first, so the offset is used only for an 8 byte property. A date of all
    // zeros counts as missing and ends the run.
    if (size != 8 || std::memcmp(header + offset, kZeroDate, 8) == 0) {
        Fail("GetHeaderParam", "GetCreationTime Error.");
        return false;
    }
    if (!GetFrameworks()) {
        Fail("GetHeaderParam", "GetMetadata Error.");
        return false;
    }
    return true;
}

// Both sets are needed, since BuildWriter takes the XML from one and the thumbnail from the other.
// They are parsed into locals and stored only when both succeed, so the members are never a mix of
// two files.
bool CSalvageMXFOp1b::GetFrameworks() {
    const unsigned char* header = mx_header.get();
    const unsigned int staticAt = FrameworkOffset(header, KEY_VARNEL_STATIC_FRAMEWORK, kStaticAreaStart, kStaticAreaSize);
    const unsigned int eventAt = FrameworkOffset(header, KEY_VARNEL_EVENT_FRAMEWORK, kEventAreaStart, kEventAreaSize);
    if (staticAt == 0 || eventAt == 0) return false;
    auto staticSet = std::make_unique<CVarnelFrameworkStatic>();
    auto eventSet = std::make_unique<CVarnelFrameworkEvent>();
    if (staticSet->SetData(header + staticAt, kHeaderRegion - staticAt, false) != kMXFSuccess ||
        eventSet->SetData(header + eventAt, kHeaderRegion - eventAt) != kMXFSuccess) {
        return false;
    }
    mx_static = std::move(staticSet);
    mx_event = std::move(eventSet);
    return true;
}

// ---- The body ----

namespace {

// The body partition pack at `position` with `bodySID`, whose index byte count is sane; false
// for anything else (the block is then not complete).
bool ReadPack(IStreamFileIO* io, long long position, long long fileSize, unsigned int packLength,
              unsigned int bodySID, long long* indexBytes) {
    // A computed position may lie behind a file that was cut off; that is an ordinary end of the
    // scan, not an error.
    if (position >= fileSize) return false;
    std::vector<unsigned char> bytes(packLength);
    if (ReadAt(io, position, bytes.data(), packLength) != packLength) return false;
    // The first 13 bytes name a partition pack and the 14th tells body from header and footer. The
    // 15th, open or closed status, is deliberately left out of the comparison here.
    if (std::memcmp(bytes.data(), KEY_BODY_PARTITION.data, 13) != 0 || bytes[13] != KEY_BODY_PARTITION.data[13]) {
        return false;
    }
    CPartition pack(2, true, true);
    // Each pack must be as long as the header's, because the scan adds this one length to get from
    // a pack to its contents.
    if (pack.SetData(bytes.data(), packLength) != kMXFSuccess || pack.GetLength() != packLength ||
        pack.GetBodySID() != bodySID) {
        return false;
    }
    const long long count = pack.GetIndexByteCount();
    if (count < 0 || count > kMaxIndexBytes) return false;
    if (indexBytes) *indexBytes = count;
    return true;
}

// A fill item at `position` (from a writer that leaves it out of the index byte count) is
// stepped over.
long long SkipFill(IStreamFileIO* io, long long position) {
    // 25 bytes hold a 16 byte key and the longest length field of 9 bytes; 17 is the least that
    // can be a fill item. If there is no acceptable fill, the position comes back unchanged and
    // the next pack check decides.
    unsigned char head[25];
    const long long read = ReadAt(io, position, head, sizeof head);
    if (read < 17) return position;
    const uint64_t length = FillItemLength(head, static_cast<size_t>(read), 0);
    if (length == 0 || length > kMaxFillBytes) return position;
    return position + static_cast<long long>(length);
}

}  // namespace

// Follows the fixed order of a block: pictures (BodySID 1), index, ancillary data (2), index, then
// for each channel sound (3 and up) and another index partition. False means the whole run must
// stop; true with complete unset only means that the usable body ends before this block.
bool CSalvageMXFOp1b::ScanBlock(IStreamFileIO* io, long long position, bool first, Block& block) {
    const unsigned int p = mx_packLength;
    if (!ReadPack(io, position, mx_fileSize, p, 1, nullptr)) return true;
    block.partitions.push_back({position, 1});
    long long at = position + p;
    while (at < mx_fileSize) {
        unsigned char kl[kPictureKL];
        // Pictures vary in size, so they are followed from key to key. Anything else ends the
        // loop, be it the next partition pack or damage; the pack check further down tells which.
        if (ReadAt(io, at, kl, sizeof kl) != kPictureKL || std::memcmp(kl, KEY_MPEG_ESSENCE_FRAME.data, 16) != 0 ||
            kl[16] != 0x83) {
            break;
        }
        if (block.frames == kMaxBlockFrames) {
            Fail("GetFileParam", "Invalid Partition Frame.");
            return false;
        }
        // Three length bytes, high byte first: 01 00 00 is 65536, so the next key is 65556 bytes
        // further on.
        const long long length = (static_cast<long long>(kl[17]) << 16) | (kl[18] << 8) | kl[19];
        at += length + kPictureKL;
        block.videoBytes += length + kPictureKL;
        ++block.frames;
    }
    // The first block sets the frame count that later blocks are measured against.
    if (first) mx_framesPerBlock = block.frames;
    // Only the last block may be shorter than the first.
    if (block.frames == 0 || block.frames > mx_framesPerBlock) return true;
    const long long samples = DurationToAudioSample(mx_videoStandard, block.frames, 48000);
    if (samples < 0) return true;
    const long long soundBytes = samples * mx_bytesPerSample;

    long long indexBytes = 0;
    if (!ReadPack(io, at, mx_fileSize, p, 0, &indexBytes)) return true;
    block.partitions.push_back({at, 0});
    at = SkipFill(io, at + p + indexBytes);
    if (!ReadPack(io, at, mx_fileSize, p, 2, nullptr)) return true;
    block.partitions.push_back({at, 2});
    // This part and the sound are not read but stepped over by calculation: 12 frames take 6144
    // bytes here. A pack found at the expected place confirms the size.
    at += p + static_cast<long long>(kANCUnit) * block.frames;
    if (!ReadPack(io, at, mx_fileSize, p, 0, &indexBytes)) return true;
    block.partitions.push_back({at, 0});
    at += p + indexBytes;
    for (unsigned int k = 0; k < mx_audioChannels; ++k) {
        if (!ReadPack(io, at, mx_fileSize, p, k + 3, nullptr)) return true;
        block.partitions.push_back({at, k + 3});
        at += p + kSoundKL + soundBytes;
        if (!ReadPack(io, at, mx_fileSize, p, 0, &indexBytes)) return true;
        block.partitions.push_back({at, 0});
        at += p + indexBytes;
    }
    // The last index segment has no pack behind it to confirm it, so its end is compared with the
    // file size.
    if (at > mx_fileSize) return true;
    block.end = at;
    block.complete = true;
    return true;
}

bool CSalvageMXFOp1b::GetFileParam(IStreamFileIO* io) {
    OpenedFile file(io, mx_filename, O_RDONLY);
    if (!file.IsOpen()) {
        Fail("GetFileParam", "Open Error.");
        return false;
    }
    // Every bounds check of the scan uses this size, so it has to be set before the first block is
    // read.
    mx_fileSize = io->Seek(0, SEEK_END);
    std::vector<unsigned char> first(kFirstRead);
    const long long read = mx_fileSize > 0 ? ReadAt(io, 0, first.data(), kFirstRead) : -1;
    if (read <= 0) {
        Fail("GetFileParam", "Read Error.");
        return false;
    }
    CPartition headerPack(1, true, true);
    if (headerPack.SetData(first.data(), static_cast<unsigned long>(read)) != kMXFSuccess) {
        Fail("GetFileParam", "Read Error.");
        return false;
    }
    // The length of the header's pack is taken as the length of all packs in the file.
    mx_packLength = headerPack.GetLength();

    // The header partition takes entry 0. In the first block the picture partition is therefore
    // entry 1 and its index partition entry 2, which the GetIndex call below relies on.
    std::vector<MXF_PARTITION_INFOTag> partitions{{0, 0}};
    long long position = kHeaderRegion;
    bool firstBlock = true;
    bool lastBlock = false;
    while (position < mx_fileSize && !lastBlock) {
        if (mx_cancelled) return false;
        Block block;
        if (!ScanBlock(io, position, firstBlock, block)) return false;
        // An incomplete block is dropped entirely. mx_footerPosition still points behind the last
        // complete one, so the new footer overwrites the remains.
        if (!block.complete) break;
        // A short block ends the recording.
        lastBlock = block.frames < mx_framesPerBlock;
        firstBlock = false;
        partitions.insert(partitions.end(), block.partitions.begin(), block.partitions.end());
        mx_duration += block.frames;
        mx_videoDataSize += block.videoBytes;
        mx_footerPosition = block.end;
        position = block.end;
        // The scan accounts for the first 90 percent; the index work then reports 95.
        Progress(position * 90 / mx_fileSize);
    }
    // Without a complete block there is no index to look at.
    if (mx_duration == 0) {
        Fail("GetFileParam", "Duration is 0.");
        return false;
    }
    // Covers one channel and all scanned frames, as it is calculated before CutRollOut shortens
    // mx_duration.
    mx_audioDataSize = DurationToAudioSample(mx_videoStandard, mx_duration, 48000) * mx_bytesPerSample;
    mx_randomIndex = std::make_unique<CRandomIndex>();
    for (const MXF_PARTITION_INFOTag& entry : partitions) mx_randomIndex->AddPartitionInfo(entry);

    // CutRollOut finds the last block by counting back from the end of the random index, so the
    // footer's own entry may be added only after it. GetStartSEI needs mx_origin and so follows
    // GetOrigin.
    if (!CutRollOut(io)) return false;
    CIndexCommon firstSegment(1, 0, 0, true);
    if (!GetIndex(io, mx_randomIndex->GetPartitionOffset(2), mx_framesPerBlock, firstSegment)) {
        Fail("GetFileParam", "GetIndex Error.");
        return false;
    }
    GetOrigin(io, firstSegment);
    if (!GetStartSEI(io, firstSegment)) return false;
    mx_randomIndex->AddPartitionInfo({mx_footerPosition, 0});
    file.Close();
    Progress(95);
    return true;
}

// Loads the index segment behind the pack at the offset. False covers a missing pack, an empty or
// short index and a segment without entries, so callers can expect at least one entry.
bool CSalvageMXFOp1b::GetIndex(IStreamFileIO* io, long long offset, unsigned int period, CIndexCommon& segment) {
    long long indexBytes = 0;
    if (period == 0 || !ReadPack(io, offset, mx_fileSize, mx_packLength, 0, &indexBytes) || indexBytes == 0) {
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(indexBytes));
    if (ReadAt(io, offset + mx_packLength, bytes.data(), static_cast<unsigned long>(indexBytes)) != indexBytes) {
        return false;
    }
    if (segment.SetData(bytes.data(), static_cast<unsigned long>(indexBytes)) != kMXFSuccess) return false;
    segment.SetStartIndexFrame(period);
    return segment.GetIndexEntryNum() > 0 && segment.GetDuration() > 0;
}

namespace {

// Entries the segment holds for its own edit units.
unsigned int EntryCount(const CIndexCommon& segment) {
    // The limit of one block's frames keeps a wrong duration from making the loops over the
    // entries run long.
    return static_cast<unsigned int>(
        std::min<long long>(segment.GetIndexEntryNum(), std::min<long long>(segment.GetDuration(), kMaxBlockFrames)));
}

}  // namespace

bool CSalvageMXFOp1b::CutRollOut(IStreamFileIO* io) {
    // A block has 4 partitions plus 2 per channel. With 4 channels and two blocks there are 25
    // entries, and 25 - 3 - 8 = 14 is the index partition behind the last block's pictures: entry
    // 0 is the header, 1 to 12 the first block, 13 the pictures.
    const unsigned int count = mx_randomIndex->GetPartitionNum();
    const unsigned int perBlock = 4 + 2 * mx_audioChannels;
    // Kept before the cut, because the container still holds the frames that the shown duration
    // leaves out.
    mx_fullDuration = mx_duration;
    CIndexCommon segment(1, 0, 0, true);
    if (count < 1 + perBlock ||
        !GetIndex(io, mx_randomIndex->GetPartitionOffset(count - 3 - 2 * mx_audioChannels), mx_framesPerBlock,
                  segment)) {
        Fail("GetFileParam", "GetIndex Error.");
        return false;
    }
    const unsigned int start = static_cast<unsigned int>(segment.GetStartPosition());
    unsigned int rollOut = 0;
    // Counts back from the last entry while the temporal offset is positive, that is while the
    // frame to show is stored further on. Offsets ending in 0, 1, 2 give a roll-out of two, and
    // 300 frames become 298.
    for (unsigned int i = EntryCount(segment); i-- > 0;) {
        MXFINDEXENTRYTag entry{};
        if (segment.GetIndexEntry(start + i, entry) != kMXFSuccess || entry.temporalOffset <= 0) break;
        ++rollOut;
    }
    if (rollOut > kMaxCutFrames) {
        Fail("GetFileParam", "Invalid RollOutFrame.");
    } else {
        mx_duration -= std::min(rollOut, mx_duration);
    }
    return true;
}

// The number of entries flagged out of range becomes the origin, the count of leading frames not
// shown. An implausible count is logged and replaced by 0, and the run goes on.
bool CSalvageMXFOp1b::GetOrigin(IStreamFileIO*, CIndexCommon& firstSegment) {
    const unsigned int start = static_cast<unsigned int>(firstSegment.GetStartPosition());
    unsigned int outOfRange = 0;
    const unsigned int entries = EntryCount(firstSegment);
    for (unsigned int i = 0; i < entries; ++i) {
        MXFINDEXENTRYTag entry{};
        if (firstSegment.GetIndexEntry(start + i, entry) == kMXFSuccess && entry.flags == kOutOfRangeFlags) {
            ++outOfRange;
        }
    }
    if (outOfRange > kMaxCutFrames) {
        Fail("GetFileParam", "Invalid  OutOfRangeFrame.");
        outOfRange = 0;
    }
    mx_origin = outOfRange;
    return true;
}

bool CSalvageMXFOp1b::GetStartSEI(IStreamFileIO* io, const CIndexCommon& firstSegment) {
    const unsigned int start = static_cast<unsigned int>(firstSegment.GetStartPosition());
    const long long entries = EntryCount(firstSegment);
    MXFINDEXENTRYTag atOrigin{};
    MXFINDEXENTRYTag shown{};
    // The index is in display order for this field: the frame shown at the origin is stored
    // temporalOffset entries further on. With origin 2 and offset 1 it is stored frame 3, whose
    // own entry gives the byte position.
    const long long displayed = firstSegment.GetIndexEntry(start + mx_origin, atOrigin) == kMXFSuccess
                                    ? static_cast<long long>(mx_origin) + atOrigin.temporalOffset
                                    : -1;
    if (displayed < 0 || displayed >= entries ||
        firstSegment.GetIndexEntry(start + static_cast<unsigned int>(displayed), shown) != kMXFSuccess ||
        shown.streamOffset < 0 || shown.streamOffset > mx_fileSize) {
        Fail("GetFileParam", "GetIndex Error.");
        return false;
    }
    // Both flag values contain the bit for a sequence header; in such a frame the user data starts
    // 2048 bytes later.
    const unsigned int skip = (shown.flags == 0xC4 || shown.flags == 0x40) ? kSEIOffsetWithHeaders : kSEIOffset;
    // The stream offset counts from the first picture's key in the first block, so the header
    // region, the partition pack and the picture's own key and length are added.
    const long long at = kHeaderRegion + mx_packLength + kPictureKL + shown.streamOffset;
    std::vector<unsigned char> bytes(skip + kSEISize);
    const long long read = at < mx_fileSize ? ReadAt(io, at, bytes.data(), skip + kSEISize) : -1;
    if (read <= 0) {
        Fail("GetFileParam", "Read Error.");
        return false;
    }
    // A read that ends before the user data leaves nothing to parse. The test also keeps read -
    // skip positive for the unsigned argument below.
    bool found = read > skip;
    unsigned char timecode[4] = {};
    unsigned char usersBit[4] = {};
    if (found) {
        CAVCSEIData parser;
        parser.SetSEIData(bytes.data() + skip, false, static_cast<unsigned long>(read - skip));
        found = parser.GetTimecode(timecode, SEI_DATA_SUBCODE) == FRAME_OK &&
                parser.GetUsersBit(usersBit, SEI_DATA_SUBCODE) == FRAME_OK;
        // A missing UMID is replaced by zeros and accepted, unlike a missing timecode or users
        // bits, which end the run.
        if (parser.GetUMID(mx_startUMID) != FRAME_OK) std::memset(mx_startUMID, 0, sizeof mx_startUMID);
    }
    CTimecode startTimecode;
    startTimecode.SetVideoStd(ConvertTCVideoStd(mx_videoStandard));
    unsigned long frames = 0;
    // The members are set only after every step here has succeeded, so a failed run leaves them in
    // their reset state.
    if (!found || startTimecode.SetData(timecode) != 0 || startTimecode.GetTotalFrame(&frames) != 0) {
        Fail("GetFileParam", "GetStartTimecode Error.");
        return false;
    }
    mx_startTimecode = startTimecode;
    mx_startTimecodeFrames = static_cast<unsigned int>(frames);
    mx_dropFrame = startTimecode.IsDrop() ? 1 : 0;
    mx_startUsersBit.SetData(usersBit);
    return true;
}

// ---- The new header region and footer ----

bool CSalvageMXFOp1b::BuildWriter() {
    auto fail = [](const char* message) {
        Fail("SalvageFile", message);
        return false;
    };
    // Collects what GetHeaderParam and GetFileParam found, so both must have succeeded. Nothing is
    // written to the file here; SalvageFile renders and writes later.
    mx_writer = std::make_unique<COp1bBase>(mx_videoStandard, mx_compType, mx_bytesPerSample, mx_clipType);
    COp1bBase& w = *mx_writer;
    if (w.Initialize(false) != 0) return fail("Initialize Error.");
    w.SetCreationDate(mx_creationDate);
    w.SetModifiedDate(mx_creationDate);
    if (w.SetPackageName(mx_packageName) != 0) return fail("SetPackageName Error.");
    w.SetUMID(mx_umid);
    w.SetOrigin(mx_origin);
    w.SetDuration(mx_duration);
    w.SetStartTimecode(mx_startTimecodeFrames, mx_dropFrame != 0);
    w.SetFooterPartitionParam(mx_footerPosition);
    w.SetIdentification("Varnel", "Kivo", "3.0", kProductUID);
    // Needed only after a roll-out cut: with 300 stored and 298 shown frames, the container keeps
    // 300 while the duration says 298.
    if (mx_fullDuration != mx_duration) w.SetContainerDuration(mx_fullDuration);

    // The XML and the thumbnail are carried over from the old header. Either one being empty ends
    // the run, before the file has been changed.
    const unsigned short xmlSize = mx_static ? mx_static->GetXMLSize() : 0;
    if (xmlSize == 0) return fail("XML Size Invalid.");
    std::vector<unsigned char> xml(xmlSize);
    if (mx_static->GetXMLData(xml.data()) != 0) return fail("GetXMLData Error.");
    if (w.SetXMLData(xml.data(), xmlSize) != 0) return fail("SetXMLData Error.");

    const unsigned short thumbnailSize = mx_event ? mx_event->GetThumbnailSize() : 0;
    if (thumbnailSize == 0) return fail("ThumbnailSize Size Invalid.");
    std::vector<unsigned char> thumbnail(thumbnailSize);
    if (mx_event->GetThumbnailData(thumbnail.data()) != 0) return fail("GetXMLData Error.");
    if (w.SetThumbnailData(thumbnail.data(), thumbnailSize, static_cast<unsigned short>(mx_event->GetThumbnailWidth()),
                           static_cast<unsigned short>(mx_event->GetThumbnailHeight()),
                           mx_event->GetThumbnailFormatType()) != 0) {
        return fail("SetThumbnailData Error.");
    }
    // The footer's previous partition is the last one kept before it.
    const unsigned int entries = mx_randomIndex->GetPartitionNum();
    // The last entry is the footer itself, added at the end of GetFileParam, so the partition
    // before it is at entries - 2.
    w.SetFooterPrevPartitionPos(entries >= 2 ? mx_randomIndex->GetPartitionOffset(entries - 2) : 0);
    return true;
}
