// In-place edits of finished files. Each edit reads the header window it needs, patches it in
// memory and writes it back only when every search and parse succeeded.
#include "vardo/modify_mxf_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "ByteOrder.h"
#include "KLV.h"
#include "MXFLog.h"
#include "SetCoding.h"
#include "vardo/DMS/varnel_frameworks.h"
#include "vardo/mxf_labels.h"
#include "wendal/file_io.h"

using namespace vardo;

namespace {

constexpr const char* kSource = "ModifyMXFHeaderData";
constexpr const char* kStreamSource = "ModifyMXFHeader";
// Runs from the event area to the end of the header. Positions found in it count from
// kEventAreaStart, not from the start of the file.
constexpr unsigned int kEventWindow = CModifyMXFHeaderData::kOneFileHeaderSize - CModifyMXFHeaderData::kEventAreaStart;
constexpr int kPieceTag = 1;

// The edit's own file-I/O objects: factory, stream file, piece allocator and one piece holding
// the window from the start of the file. Given back in reverse order.
class HeaderWindow {
public:
    // Each object is asked for only if the one before it exists, so a failure leaves all the later
    // pointers null.
    HeaderWindow() : mx_factory(CFileIOMain::GetFactory(0, nullptr, 0x8000)) {
        if (mx_factory) mx_io = mx_factory->GetStreamFileIO(0);
        if (mx_io) mx_allocator = mx_io->GetLocalStreamPieceAllocator();
    }
    ~HeaderWindow() {
        if (mx_allocator) {
            mx_allocator->Deallocate(mx_piece);
            mx_allocator->Release();
        }
        if (mx_io) {
            // The stream is closed only if Open succeeded, but it is released either way.
            if (mx_opened) mx_io->Close();
            mx_io->Release();
        }
        if (mx_factory) mx_factory->Release();
    }
    HeaderWindow(const HeaderWindow&) = delete;
    HeaderWindow& operator=(const HeaderWindow&) = delete;

    bool Open(const char* path) {
        // Testing the allocator is enough, because it can exist only when the factory and the
        // stream file do. The file is opened for reading and writing since WriteBack uses the same
        // stream.
        mx_opened = mx_allocator && mx_io->Open(path, O_RDWR);
        return mx_opened;
    }
    // The first `size` bytes of the file, in full.
    bool Read(unsigned int size) {
        // The piece is stored before the checks, so the destructor gives it back even when the
        // read fails. A file shorter than `size` fails here. Call this once per object, as only
        // one piece is kept.
        mx_piece = mx_allocator->Allocate(size);
        return mx_piece && mx_io->Seek(0, SEEK_SET) == 0 && mx_io->Read(mx_piece) == static_cast<long long>(size);
    }
    // Valid only after Read has succeeded, and only while this object lives.
    unsigned char* Bytes() const { return mx_piece->GetPointer(); }
    bool WriteBack() {
        // The whole window is rewritten from the start of the file, not just the changed bytes.
        const long long size = mx_piece->GetSize();
        return mx_io->Seek(0, SEEK_SET) == 0 && mx_io->Write(mx_piece, kPieceTag) == size;
    }

private:
    IFileIOFactory* mx_factory;
    IStreamFileIO* mx_io = nullptr;
    IStreamPieceAllocator* mx_allocator = nullptr;
    StreamPiece* mx_piece = nullptr;
    bool mx_opened = false;
};

// A set found in a window: where its key starts, where its value ends, and one of its items.
struct FoundItem {
    // All positions count from the start of the window passed to FindItem, which may itself begin
    // inside the file's header.
    size_t setPos = 0;
    size_t setEnd = 0;
    size_t valuePos = 0;
    uint16_t valueLength = 0;
};

bool FindItem(const uint8_t* window, size_t length, const MXFKEYTag& key, uint16_t tag, FoundItem& found) {
    KLVPacket set;
    // Only the first set with `key` is looked at, and it must lie wholly inside the window, since
    // callers rely on setEnd when they replace it. When the item is missing, the set's fields are
    // filled in even though the result is false.
    if (!FindKLV(window, length, key, 0, set) || !set.FitsIn(length)) return false;
    found.setPos = set.keyPos;
    found.setEnd = set.ValueEnd();
    return FindLocalItem(window, set.valuePos, found.setEnd, tag, found.valuePos, found.valueLength);
}

}  // namespace

// ---- CModifyMXFHeaderData ----

CModifyMXFHeaderData::CModifyMXFHeaderData() = default;

CModifyMXFHeaderData::~CModifyMXFHeaderData() = default;

// Only remembers the value; the file is changed by Save.
long CModifyMXFHeaderData::SetShotUMID(MXFUMIDTag umid) {
    mx_shotUMID = umid;
    return kMXFSuccess;
}

long CModifyMXFHeaderData::Save(const char* path) {
    if (!path) {
        VARDO_LOG(kSource, "Save", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    HeaderWindow file;
    if (!file.Open(path)) {
        VARDO_LOG(kSource, "Save", "Open Error.");
        return kMXFIOError;
    }
    if (!file.Read(kOpAtomWindow)) {
        VARDO_LOG(kSource, "Save", "Read Error.");
        return kMXFIOError;
    }
    FoundItem uid;
    // The stored item must have exactly the size of the new UMID, because it is overwritten in
    // place and nothing behind it can move.
    if (!FindItem(file.Bytes(), kOpAtomWindow, KEY_MATERIAL_PACKAGE, 0x4401, uid) ||
        uid.valueLength != sizeof mx_shotUMID.data) {
        VARDO_LOG(kSource, "Save", "GetKeyParam Error.");
        return kMXFFormatError;
    }
    std::memcpy(file.Bytes() + uid.valuePos, mx_shotUMID.data, sizeof mx_shotUMID.data);
    if (!file.WriteBack()) {
        VARDO_LOG(kSource, "Save", "Write Error.");
        return kMXFIOError;
    }
    return kMXFSuccess;
}

// Changes the event's start position and its thumbnail together. Both edits are made in memory, so
// if the thumbnail step fails the new position does not reach the file either.
long CModifyMXFHeaderData::ModifyThumbnailData(const char* path, const unsigned char* bmp, long long position,
                                               unsigned short size) {
    if (!path || !bmp || size != kThumbnailSize) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    HeaderWindow file;
    if (!file.Open(path)) return kMXFIOError;
    if (!file.Read(kOneFileHeaderSize)) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "Read Error.");
        return kMXFIOError;
    }
    // Points into the piece that WriteBack stores, so edits made through it need no copying back.
    unsigned char* window = file.Bytes() + kEventAreaStart;

    FoundItem start;
    if (!FindItem(window, kEventWindow, KEYDMSEGMENT, 0x0601, start) || start.valueLength != 8) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "GetKeyParam Error.");
        return kMXFFormatError;
    }
    if (static_cast<long long>(GetU64(window + start.valuePos)) != position) {
        PutU64(window + start.valuePos, static_cast<uint64_t>(position));
    }

    FoundItem uid;
    // This item serves only to locate the framework set: setPos and setEnd are used below, the
    // item's own value is not.
    if (!FindItem(window, kEventWindow, KEY_VARNEL_EVENT_FRAMEWORK, 0x3C0A, uid)) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "GetKeyParam Error.");
        return kMXFFormatError;
    }
    CVarnelFrameworkEvent framework;
    // The new set takes the old one's place exactly, so the stored thumbnail must be as large.
    if (framework.SetData(window + uid.setPos, kEventWindow - uid.setPos) != kMXFSuccess ||
        framework.SetThumbnailData(bmp, size) != kMXFSuccess || framework.GetLength() != uid.setEnd - uid.setPos) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "DMS SetData Error.");
        return kMXFFormatError;
    }
    if (framework.MemSet(window, static_cast<unsigned int>(uid.setPos)) == 0) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "DMS SetData Error.");
        return kMXFFormatError;
    }
    if (!file.WriteBack()) {
        VARDO_LOG(kSource, "ModifyThumbnailData", "Write Error.");
        return kMXFIOError;
    }
    return kMXFSuccess;
}

// Replaces the XML inside the static framework set, which may grow or shrink. The fill item behind
// it takes up the difference, so nothing after the static area moves.
long CModifyMXFHeaderData::ModifyXMLData(const char* path, const unsigned char* xml, unsigned short size) {
    if (!path || !xml || size == 0) {
        VARDO_LOG(kSource, "ModifyXMLData", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    HeaderWindow file;
    if (!file.Open(path)) return kMXFIOError;
    if (!file.Read(kOneFileHeaderSize)) {
        VARDO_LOG(kSource, "ModifyXMLData", "Read Error.");
        return kMXFIOError;
    }
    unsigned char* window = file.Bytes() + kStaticAreaStart;
    const unsigned int windowSize = kOneFileHeaderSize - kStaticAreaStart;

    FoundItem uid;
    if (!FindItem(window, windowSize, KEY_VARNEL_STATIC_FRAMEWORK, 0x3C0A, uid)) {
        VARDO_LOG(kSource, "ModifyXMLData", "GetKeyParam Error.");
        return kMXFFormatError;
    }
    CVarnelFrameworkStatic framework;
    if (framework.SetData(window + uid.setPos, windowSize - uid.setPos, true) != kMXFSuccess) {
        VARDO_LOG(kSource, "ModifyXMLData", "DMS SetData Error.");
        return kMXFFormatError;
    }
    const long result = framework.SetXMLData(xml, size);
    // The new set and a fill item behind it must end the static area exactly.
    const size_t fillPos = uid.setPos + framework.GetLength();
    // Relative to the window, like fillPos, so that the two can be compared.
    const size_t areaEnd = kStaticAreaEnd - kStaticAreaStart;
    // The first test must come first: these are unsigned, and a set reaching past the area would
    // make the subtraction wrap to a huge number. The second keeps room for the fill item's key
    // and length, so a set that fills the area completely is refused too.
    if (fillPos > areaEnd || areaEnd - fillPos < kKeyAndLengthSize) {
        VARDO_LOG(kSource, "ModifyXMLData", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    if (framework.MemSet(window, static_cast<unsigned int>(uid.setPos)) == 0) {
        VARDO_LOG(kSource, "ModifyXMLData", "DMS SetData Error.");
        return kMXFFormatError;
    }
    unsigned char* fill = window + fillPos;
    std::memcpy(fill, KEY_FILL.data, sizeof KEY_FILL.data);
    // 0x83 announces a length in the three bytes that follow. With 500 bytes left and a
    // kKeyAndLengthSize of 20, that length is 480. The fill's value keeps its old bytes, as the
    // contents of a fill item carry no meaning.
    fill[16] = 0x83;
    PutU24(fill + 17, static_cast<uint32_t>(areaEnd - fillPos - kKeyAndLengthSize));
    if (!file.WriteBack()) {
        VARDO_LOG(kSource, "ModifyXMLData", "Write Error.");
        return kMXFIOError;
    }
    return result;
}

// ---- CModifyMXFHeader ----

CModifyMXFHeader::CModifyMXFHeader() = default;

CModifyMXFHeader::~CModifyMXFHeader() = default;

// Save both reads the metadata and writes through the same stream, so it needs read and write
// access.
int CModifyMXFHeader::GetOpenFlag() { return O_RDWR; }

long CModifyMXFHeader::SetShotUMID(MXFUMIDTag umid) {
    mx_shotUMID = umid;
    return kMXFSuccess;
}

// Unlike CModifyMXFHeaderData::Save, this asks where the item lies and writes just those bytes.
// The caller keeps ownership of `io`; FileClose runs on every path once Open has been tried.
long CModifyMXFHeader::Save(IStreamFileIO* io) {
    if (!io) {
        VARDO_LOG(kStreamSource, "Save", "Invalid argument.");
        return kMXFInvalidArgument;
    }
    const long opened = Open(io, true);
    if (opened != kMXFSuccess) {
        FileClose();
        VARDO_LOG(kStreamSource, "Save", "Save Error");
        return opened;
    }
    unsigned long length = 0;
    long long offset = 0;
    // No data buffer is passed, because only the item's length and place in the file are needed.
    if (ReadMetadata(KEY_MATERIAL_PACKAGE, 0x4401, nullptr, &length, &offset) != kMXFSuccess ||
        length != sizeof mx_shotUMID.data) {
        FileClose();
        VARDO_LOG(kStreamSource, "Save", "Save Error");
        return kMXFFormatError;
    }
    IStreamPieceAllocator* allocator = io->GetLocalStreamPieceAllocator();
    StreamPiece* piece = allocator ? allocator->Allocate(sizeof mx_shotUMID.data) : nullptr;
    bool written = false;
    if (piece) {
        std::memcpy(piece->GetPointer(), mx_shotUMID.data, sizeof mx_shotUMID.data);
        // The steps depend on each other from left to right: a failed seek prevents the write, and
        // success also requires a full write and a completed sync.
        written = io->Seek(static_cast<unsigned long long>(offset), SEEK_SET) == offset &&
                  io->Write(piece, kPieceTag) == static_cast<long long>(sizeof mx_shotUMID.data) && io->DataSync();
    }
    // The piece and its allocator are given back before FileClose, whether or not the write
    // succeeded.
    if (allocator) {
        allocator->Deallocate(piece);
        allocator->Release();
    }
    FileClose();
    if (!written) {
        VARDO_LOG(kStreamSource, "Save", "Save Error");
        return kMXFIOError;
    }
    return kMXFSuccess;
}
