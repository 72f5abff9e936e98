/*
 * Opens the header metadata of an MXF file as an AAF file, tells picture files from sound files by
 * their first essence container label, and finds words for why a file gives no header metadata.
 * OpenMXFHeader fills an MXFHeaderFile, whose Close undoes it. After a failure MXFHeaderProblem
 * asks MXFFileProblem first, then walks the metadata items, then falls back on
 * HeaderMetadataPlace. These text functions share no state with the opened file: they take the
 * path, open the file again and read the 124-byte header partition pack afresh.
 */
#include "pemmit_mxf_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "drusk/vesk_string.h"
#include "frame/file_problem.h"
#include "frame/key_problem.h"
#include "frame/custom_raw_storage.h"
#include "frame/lorn_bundle.h"
#include "pemmit_handler_check.h"

namespace Vesk::Impl {

// The header goes before the file it came from is closed. A second call finds both pointers empty
// and does nothing, which matters because OpenMXFHeader may call this on failure and the
// destructor calls it again. The cached storage is left alone here.
void MXFHeaderFile::Close() noexcept {
    header.Reset();
    if (file) {
        if (opened) {
            file->Close();
        }
        file.Reset();
    }
    opened = false;
}

// When this fails before the file is open, `out` may keep a cached storage or an unopened file,
// which its destructor releases. Only a failing GetHeader closes the file here, and it alone
// answers kNotFound.
int32_t OpenMXFHeader(const std::string& path, const char* source, MXFHeaderFile& out) {
    const VeskString text(path.c_str());
    const wchar_t* widePath = text.GetWCHARString();
    CCustomRawStorage* custom = nullptr;
    // A path that gives no wide string and a constructor that throws both end as a null pointer,
    // so one branch below reports them and no exception leaves this function.
    try {
        custom = widePath == nullptr
                     ? nullptr
                     : new CCustomRawStorage(widePath, kAAFFileAccess_read, kAAFFileExistence_existing);
    } catch (...) {
        custom = nullptr;
    }
    if (custom == nullptr) {
        g_logger.Write(kLornLogError, "Error in CCustomRawStorage, %s(%d)", source, __LINE__);
        return handler::kFileNotMade;
    }
    LornPtr<IAAFRawStorage> storage;
    *&storage = static_cast<IAAFRawStorage*>(custom);  // the new storage's own reference
    // The cache is two pages of 0x10000 bytes (64 KiB) each. Both results run through one
    // variable, so a failure of either call is reported by the same branch.
    int32_t result = AAFCreateRawStorageCached(storage.get(), 2, 0x10000, &out.cachedStorage);
    if (result >= 0) {
        result = AAFCreateAAFFileOnRawStorage(out.cachedStorage.get(), kAAFFileExistence_existing, kAAFFileAccess_read,
                                              nullptr, 0, nullptr, &out.file);
    }
    if (result < 0) {
        g_logger.Write(kLornLogError, "Error in AAFCreateRawStorageCached, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), source, __LINE__);
        return handler::kFileNotMade;
    }
    // From here the file reads through `out.cachedStorage`, which lives as long as `out`, so the
    // local holder is no longer needed.
    storage.Reset();
    result = out.file->Open();
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable create AAF file object, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), source, __LINE__);
        return handler::kFileNotMade;
    }
    // Set only after Open has succeeded, because Close calls the file's own Close on the strength
    // of this flag.
    out.opened = true;
    result = out.file->GetHeader(&out.header);
    if (result < 0) {
        g_logger.Write(kLornLogError, "Unable to retrieve AAF file object header, AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), source, __LINE__);
        out.Close();
        return handler::kNotFound;
    }
    return LORN_OK;
}

namespace {

// Compared over all 16 bytes, so a label that differs only in byte 7 is another label: the second
// row has 0x02 there, the other two 0x01.
const uint8_t kPictureContainers[][16] = {
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x01, 0x02},  // DV25 525
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x02},  // MPEG-2
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x02},  // DV25 625
};
const uint8_t kSoundContainer[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0d, 0x01, 0x03, 0x01, 0x02, 0x06, 0x04, 0x00};

// The header partition pack as a Pemmit file lays it out: key, 4-byte BER length, the 88 bytes of
// its fields and batch header, one essence container label.
constexpr size_t kHeaderPackSize = 124;
// 16 bytes of key, 4 of length and 88 of fields make 108; the 16 bytes of one label bring the pack
// to 124.
constexpr size_t kFirstLabel = 108;

// Takes at most 8 bytes, since more would shift the first ones out. The bytes 00 01 2C give 1,
// then 1 * 256 + 44 = 300.
uint64_t BigEndian(const uint8_t* bytes, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// The problem of a header partition pack whose 4-byte BER length disagrees with the label batch
// its fields announce; empty when they agree.
std::string PackLengthProblem(const uint8_t* pack) {
    // 0x83 announces three length bytes, which are the ones read from byte 17 on.
    if (pack[16] != 0x83) {
        return "its header partition pack's length at byte 16 is not a 4-byte BER length (a damaged copy?)";
    }
    // With one label of 16 bytes the fields make 88 + 1 * 16 = 104, and the 20 bytes of key and
    // length before them complete the 124.
    const uint64_t length = BigEndian(pack + 17, 3);
    const uint64_t labels = BigEndian(pack + 100, 4), labelSize = BigEndian(pack + 104, 4);
    const uint64_t fields = 88 + labels * labelSize;  // 32-bit factors: no overflow
    if (length == fields) {
        return std::string();
    }
    return "its header partition pack gives a length of " + std::to_string(length) +
           " bytes at byte 16, but the fields and essence container labels it holds make " + std::to_string(fields) +
           " (a damaged copy?)";
}

// Reads the header partition pack from the start of an open file (what of it the file holds) and
// the file's size: the bytes read.
ssize_t ReadHeaderPack(int descriptor, uint8_t (&pack)[kHeaderPackSize], uint64_t* size) {
    // A failed read gives -1, so callers compare the count as a signed number. The seek that finds
    // the size moves the descriptor's offset, which disturbs nobody because the reads here use
    // pread.
    const ssize_t got = pread(descriptor, pack, sizeof pack, 0);
    const off_t end = lseek(descriptor, 0, SEEK_END);
    *size = end < 0 ? 0 : static_cast<uint64_t>(end);
    return got;
}

}  // namespace

// The sample mapping passes the label of its parsed partition through this same function, so both
// ways of asking about a file give the same kind.
EssenceKind EssenceKindOfLabel(const uint8_t* label) {
    for (const auto& picture : kPictureContainers) {
        if (std::memcmp(label, picture, 16) == 0) {
            return EssenceKind::kPicture;
        }
    }
    return std::memcmp(label, kSoundContainer, 16) == 0 ? EssenceKind::kSound : EssenceKind::kUnknown;
}

EssenceKind MXFEssenceKind(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return EssenceKind::kUnknown;
    }
    uint8_t pack[kHeaderPackSize] = {};
    const ssize_t got = pread(descriptor, pack, sizeof pack, 0);
    close(descriptor);
    // With a label count of 0 the bytes at 108 belong to whatever follows the pack, so they are
    // not compared.
    if (got != static_cast<ssize_t>(sizeof pack) || ClassifyKey(pack) != KeyFound::kPartitionPack ||
        BigEndian(pack + 100, 4) == 0) {
        return EssenceKind::kUnknown;
    }
    return EssenceKindOfLabel(pack + kFirstLabel);
}

// The first problem found is the one told. The key is judged before the size, so a short file that
// does not begin as MXF is described by its wrong key and not as a cut copy.
std::string MXFFileProblem(const std::string& path) {
    if (std::string problem = FileProblem(path); !problem.empty()) {
        return problem;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return "it cannot be opened";
    }
    uint8_t pack[kHeaderPackSize] = {};
    uint64_t size = 0;
    const ssize_t got = ReadHeaderPack(descriptor, pack, &size);
    close(descriptor);
    // Byte 13 of a partition pack's key tells the header's (2) from a body's or the footer's.
    if (got >= 16 && !IsHeaderPartitionPackKey(pack)) {
        return KeyProblemAt(pack, kKeyLength, "header partition pack", 0, size);
    }
    if (got < static_cast<ssize_t>(sizeof pack)) {
        return "it holds only " + std::to_string(size) +
               " bytes, fewer than the 124 of its header partition pack (a cut copy?)";
    }
    if (std::string problem = PackLengthProblem(pack); !problem.empty()) {
        return problem;
    }
    // The header byte count stands 32 bytes into the fields, at 20 + 32 = 52. It is compared by
    // subtraction because adding 124 to a damaged count could wrap: a count of 900 in a file of
    // 1000 leaves 100 bytes, too few for the pack.
    const uint64_t headerBytes = BigEndian(pack + 52, 8);
    if (headerBytes > size || size - headerBytes < sizeof pack) {
        return "it ends at byte " + std::to_string(size) + ", before the end of its header metadata (a cut copy?)";
    }
    return std::string();
}

namespace {

// Where the header metadata's items stop leading one to the next: the first place where a key
// should begin and none does, or a length that runs past the header metadata's end. Empty when
// every item leads to the next and the last ends where the header metadata does.
std::string HeaderItemsProblem(int descriptor, uint64_t size, uint64_t end) {
    constexpr uint64_t kStart = kHeaderPackSize;
    // Header metadata above 64 MiB is not walked; the empty answer makes the caller use its
    // general sentence.
    constexpr uint64_t kLargest = uint64_t{64} << 20;
    if (end > size || end - kStart > kLargest) {
        return std::string();
    }
    // The bytes after the header metadata too, so that what stands at its end is told.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, end + kKeyLength) - kStart));
    if (pread(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(kStart)) != static_cast<ssize_t>(bytes.size())) {
        return std::string();
    }
    uint64_t previous = 0;
    // Each pass moves on by at least 17 bytes, a key and one length byte, so damaged lengths
    // cannot keep the loop in place.
    for (uint64_t at = kStart; at < end;) {
        const uint8_t* key = bytes.data() + (at - kStart);
        const size_t held = static_cast<size_t>(std::min<uint64_t>(kKeyLength, kStart + bytes.size() - at));
        const KeyFound found = ClassifyKey(key, held);
        if (found == KeyFound::kZeros || found == KeyFound::kNoKey || found == KeyFound::kFileEnd) {
            return "its header metadata cannot be read: " + KeyProblemAt(key, held, "header metadata item", at, size) +
                   (at > kStart ? ", after the item at byte " + std::to_string(previous) : std::string()) +
                   " (a damaged copy?)";
        }
        // Too few bytes remain for a key and a length byte. The walk ends without a finding of its
        // own.
        if (end - at < kKeyLength + 1) {
            break;
        }
        const uint8_t first = key[kKeyLength];
        // A first byte below 0x80 is the length itself; otherwise its low seven bits count the
        // length bytes that follow. For 83 00 01 2C the field takes 4 bytes and gives 300, so an
        // item at 124 has its value at 144 and the next item at 444. The form 0x80 gives no
        // length, and more than 8 length bytes would not fit the 64-bit value.
        const uint64_t fieldSize = first < 0x80 ? 1 : 1 + (first & 0x7Fu);
        if (first == 0x80 || fieldSize > 9 || end - at < kKeyLength + fieldSize) {
            return "its header metadata item at byte " + std::to_string(at) + " has no BER length at byte " +
                   std::to_string(at + kKeyLength) + " (a damaged copy?)";
        }
        const uint64_t length = first < 0x80 ? first : BigEndian(key + kKeyLength + 1, static_cast<int>(fieldSize - 1));
        const uint64_t value = at + kKeyLength + fieldSize;
        // The test above has kept `value` at or before `end`, so this subtraction cannot wrap,
        // while value + length could.
        if (length > end - value) {
            return "its header metadata item at byte " + std::to_string(at) + " gives a length of " +
                   std::to_string(length) + " bytes, past the end of its header metadata at byte " + std::to_string(end) +
                   " (a damaged copy?)";
        }
        previous = at;
        at = value + length;
    }
    return std::string();
}

}  // namespace

// Never answers with an empty string, so it is meant for a file already known to have failed: when
// no single cause is found, the metadata as a whole is named.
std::string MXFHeaderProblem(const std::string& path) {
    if (std::string problem = MXFFileProblem(path); !problem.empty()) {
        return problem;
    }
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return "it cannot be opened";
    }
    uint8_t pack[kHeaderPackSize] = {};
    uint64_t size = 0;
    const ssize_t got = ReadHeaderPack(descriptor, pack, &size);
    // MXFFileProblem found the pack whole and the header metadata inside the file.
    const uint64_t end = got == static_cast<ssize_t>(sizeof pack) ? kHeaderPackSize + BigEndian(pack + 52, 8) : 0;
    // An `end` of 0 stands for a pack that could not be read again; the walk is then left out.
    std::string problem = end != 0 ? HeaderItemsProblem(descriptor, size, end) : std::string();
    close(descriptor);
    if (problem.empty()) {
        problem = HeaderMetadataPlace(path) + ", cannot be read as a whole (a damaged copy?)";
    }
    return problem;
}

std::string HeaderMetadataPlace(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return "its header metadata";
    }
    uint8_t pack[kHeaderPackSize] = {};
    uint64_t size = 0;
    const ssize_t got = ReadHeaderPack(descriptor, pack, &size);
    close(descriptor);
    // An unread pack is given the largest count, which the next test turns down. A count of 8192
    // would be told as byte 124 to byte 8316.
    const uint64_t bytes = got == static_cast<ssize_t>(sizeof pack) ? BigEndian(pack + 52, 8) : ~uint64_t{0};
    if (size < kHeaderPackSize || bytes > size - kHeaderPackSize) {
        return "its header metadata";
    }
    return "its header metadata, from byte " + std::to_string(kHeaderPackSize) + " to byte " +
           std::to_string(kHeaderPackSize + bytes);
}

}  // namespace Vesk::Impl
