// Probe of an OP-Atom clip with plain file reads. Every length taken from a file is checked
// against the file's size before anything is allocated or read for it.
#include "vardo/extract_meta_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "KLV.h"
#include "MXFLog.h"
#include "pirrow/dif_frame.h"
#include "vardo/Header/partition.h"
#include "vardo/Header/primer.h"
#include "vardo/mxf_labels.h"
#include "vardo/mxf_utility.h"
#include "wendal/file_io.h"

using namespace vardo;

namespace {

// Probes a picture file and its sound files and keeps what their headers, descriptors and first
// DIF frame tell, for getters to hand out. ExtractMetaData resets everything, reads the picture,
// then the sounds in the order given, and sets mx_extracted at the end; a failure clears all
// values again, and the getters answer kMXFNothing until a run succeeds. Header items are found
// through GetKeyInfo, which loads the header partition and searches it by set key and local tag,
// while essence is reached by walking the partition packs. Both picture and sound use the one
// mx_file, so it must be closed before the next file is opened. Clip-wide getters compare the
// picture's value with that of the sounds and answer kMXFMismatch when they differ.
constexpr const char* kSource = "ExtractMetaData.cpp";
// Header metadata beyond this is not an OP-Atom header the probe reads.
constexpr unsigned long long kMaxHeaderRead = 64ull * 1024 * 1024;
constexpr unsigned long kItemHeadSize = 25;  // key, BER lead and up to 8 length bytes

constexpr MXFKEYTag kProductionFramework = {
    {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x00}};

// GetAVCIFormat compares these 14 bytes and then reads the last two bytes of the 16-byte label as
// class and format.
constexpr unsigned char kAVCICodingPrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01,
                                                 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32};
constexpr MXFKEYTag kAVCIFrameLabel = {
    {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01}};
// GetClipKind lets only this text or an empty one pass.
constexpr char kAcceptedClipKind[] = "moving pictures and sound";

constexpr unsigned int k60I = 0x0100007C;
constexpr unsigned int k50I = 0x010000B2;

// Reads n bytes, most significant first: 01 00 gives 256, and n = 0 gives 0. n must not exceed 8,
// or the leading bytes are shifted out.
unsigned long long BigEndian(const unsigned char* p, unsigned int n) {
    unsigned long long v = 0;
    for (unsigned int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The label of a DMS-1 item, from the library's own primer table.
MXFKEYTag PrimerLabel(unsigned short tag) {
    // The library's tag serves only to find the label. A file may assign another local tag to the
    // same label, so GetDMSData looks the label up again in the file's own primer.
    unsigned int count = 0;
    const MXFLOCALTAGENTRYTag* entries = GetPrimerEntries(&count);
    for (unsigned int i = 0; i < count; ++i) {
        if (entries[i].localTag == tag) return entries[i].ul;
    }
    return MXFKEYTag{};
}

// UTF-16 big-endian up to the first zero unit; false for text that does not convert.
bool Utf16BEToUtf8(const unsigned char* bytes, unsigned long length, std::string& out) {
    std::vector<unsigned short> units;
    // The bound i + 1 < length drops an odd last byte: 5 bytes give the units at 0 and 2.
    for (unsigned long i = 0; i + 1 < length; i += 2) {
        const unsigned short u = static_cast<unsigned short>((bytes[i] << 8) | bytes[i + 1]);
        if (u == 0) break;
        units.push_back(u);
    }
    // UTF16ToUTF8 gets no length, so the units need a terminating zero even when the file's text
    // has none.
    units.push_back(0);
    // The call with a null output only measures; the second call converts and must report the same
    // size.
    const unsigned int size = UTF16ToUTF8(units.data(), nullptr);
    if (size == 0xFFFFFFFFu) return false;
    std::string text(size, '\0');
    // Empty text skips the second call and still counts as converted; out changes only on success.
    if (size && UTF16ToUTF8(units.data(), text.data()) != size) return false;
    out = text;
    return true;
}

// Text without a zero byte is taken to its full length.
std::string TextUpToZero(const unsigned char* bytes, unsigned long length) {
    const unsigned char* end = std::find(bytes, bytes + length, 0);
    return std::string(bytes, end);
}

void SetTimecode(CTimecode& tc, unsigned int videoStandard, unsigned char drop, unsigned long long frames) {
    // Starting from a fresh object keeps nothing of an earlier clip's timecode.
    tc = CTimecode();
    tc.SetVideoStd(ConvertTCVideoStd(videoStandard));
    tc.SetDropFlag(drop, false);
    tc.SetTotalFrame(static_cast<unsigned long>(frames));
}

// Closes the file on each way out of the scope that holds it. It does not release the object,
// which stays with the probe.
struct FileCloser {
    IFileIO* io;
    ~FileCloser() {
        if (io) io->Close();
    }
};

}  // namespace

CMXFExtractMetaData::CMXFExtractMetaData() {
    mx_factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    // Without a factory mx_file is not assigned here; the methods that open a file test it for
    // null first.
    if (mx_factory) mx_file = mx_factory->GetFileIO(true);
    ResetParam();
}

CMXFExtractMetaData::~CMXFExtractMetaData() {
    // The file goes before the factory that produced it.
    if (mx_file) mx_file->Release();
    if (mx_factory) mx_factory->Release();
}

// Runs in the constructor, at the start of each extraction and after a failed one. A newly added
// value must be cleared here too, or it would carry over from the previous clip.
long CMXFExtractMetaData::ResetParam() {
    mx_extracted = false;
    mx_clipName.clear();
    mx_picturePath.clear();
    mx_videoStandard = 0;
    mx_compressionType = 0;
    mx_consumerDV = false;
    mx_wide = false;
    mx_avcIntra = false;
    mx_duration = 0;
    mx_dataOffset = 0;
    mx_dataSize = 0;
    mx_fileSize = 0;
    mx_packageName.clear();
    mx_startTimecode = CTimecode();
    mx_startTimecode.SetTotalFrame(0);
    mx_fileUMID = MXFUMIDTag{};
    mx_materialUMID = MXFUMIDTag{};
    mx_creationDate = MXFTIMESTAMPTag{};
    mx_dms = DMSValues{};
    mx_difVideoStandard = 0;
    mx_difCompressionType = 0;
    mx_difConsumerDV = false;
    mx_difStartTimecode = CTimecode();
    mx_difStartTimecode.SetTotalFrame(0);
    mx_difStartUsersBit = CUsersBit();
    std::memset(mx_difStartUMID, 0, sizeof mx_difStartUMID);
    std::memset(mx_difEndUMID, 0, sizeof mx_difEndUMID);
    mx_difPulldownFrameRate = 0;
    mx_dif2332Pulldown = false;
    mx_sounds.clear();
    return kMXFSuccess;
}

// The index used by the sound getters is the position in soundPaths, because each successful file
// appends one entry.
long CMXFExtractMetaData::ExtractMetaData(const std::string& picturePath, const std::vector<std::string>& soundPaths) {
    ResetParam();
    long result = GetVideoInformation(picturePath);
    if (result != kMXFSuccess) {
        ResetParam();
        VARDO_LOG(kSource, "ExtractMetaData", "GetVideoInformation Error.");
        return result;
    }
    for (const std::string& path : soundPaths) {
        result = GetAudioInformation(path);
        if (result != kMXFSuccess) {
            // One unreadable sound file discards the picture's values as well, so no half-filled
            // result can be queried.
            ResetParam();
            VARDO_LOG(kSource, "ExtractMetaData", "GetAudioInformation Error.");
            return result;
        }
    }
    // Set last, since this flag opens the getters.
    mx_extracted = true;
    return kMXFSuccess;
}

// ---- File reads ----

bool CMXFExtractMetaData::ReadAt(IFileIO* io, unsigned long long position, void* out, unsigned long size) {
    // A seek that lands anywhere else counts as a failure, as does a position too large for a
    // signed 64-bit offset.
    if (io->Seek(position, SEEK_SET) != static_cast<long long>(position)) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    unsigned long done = 0;
    // Read may deliver less than asked, so the loop continues until size bytes are there. End of
    // file or an error before that fails the whole read, and the buffer may then be partly filled.
    while (done < size) {
        const long n = io->Read(bytes + done, size - done);
        if (n <= 0) return false;
        done += static_cast<unsigned long>(n);
    }
    return true;
}

// Leaves the file position at the end, which does no harm to ReadAt because it seeks before
// reading. A negative result means failure, and callers must test for it before casting to
// unsigned.
long long CMXFExtractMetaData::FileSize(IFileIO* io) { return io->Seek(0, SEEK_END); }

// Total length of a KLV item, for any key: 16 key bytes, the length field and the value. A short
// length byte 0x50 gives 17 + 80 = 97; 0x83 00 01 00 gives 17 + 3 + 256 = 276. The caller must
// supply the bytes of the length field too, and 0 means the length cannot be used.
unsigned long long CMXFExtractMetaData::GetPartitionSize(const unsigned char* bytes) {
    if (!bytes) return 0;
    const unsigned char lead = bytes[16];
    if (!(lead & 0x80)) return 17ull + lead;
    const unsigned int n = lead & 0x7F;
    // More than 8 length bytes would not fit the 64-bit result.
    if (n > 8) return 0;
    const unsigned long long value = BigEndian(bytes + 17, n);
    // Keeps the sum below from wrapping round to a small, plausible length.
    if (value > ~0ull - 17 - n) return 0;
    return 17ull + n + value;
}

// The partition pack at `position`: its total length, byte counts and first essence container
// label. 0xFFF8FFFB short read (also a length past the end of the file); 0xFFF8FFFD a pack that
// does not decode.
long CMXFExtractMetaData::ReadPartitionAt(IFileIO* io, unsigned long long position, unsigned long long* packLength,
                                          long long* headerBytes, long long* indexBytes, MXFKEYTag* firstLabel,
                                          bool* opAtom) {
    // 25 bytes cover the longest length field GetPartitionSize accepts, so its input is complete
    // whatever the lead byte says.
    unsigned char head[kItemHeadSize];
    if (!ReadAt(io, position, head, sizeof head)) return kMXFIOError;
    const unsigned long long total = GetPartitionSize(head);
    const long long fileSize = FileSize(io);
    // The order matters: position is checked against the file size first, so the subtraction in
    // the last test cannot wrap.
    if (total == 0 || fileSize < 0 || position > static_cast<unsigned long long>(fileSize) ||
        total > static_cast<unsigned long long>(fileSize) - position) {
        return kMXFIOError;
    }
    const auto limit = static_cast<unsigned long long>(fileSize);
    // Bounds the allocation. kMXFAllocationFailed stands for an oversized or undecodable pack here
    // as well as for lack of memory.
    if (total > kMaxHeaderRead) return kMXFAllocationFailed;
    std::unique_ptr<unsigned char[]> pack(new (std::nothrow) unsigned char[total]);
    if (!pack) return kMXFAllocationFailed;
    if (!ReadAt(io, position, pack.get(), static_cast<unsigned long>(total))) return kMXFIOError;
    CPartition partition(1, true, true);
    if (partition.SetData(pack.get(), static_cast<unsigned long>(total)) != kMXFSuccess) return kMXFAllocationFailed;
    long long header = 0, index = 0;
    partition.GetHeaderByteCount(header);
    partition.GetIndexByteCount(index);
    // Callers cast these counts to unsigned, where a negative one would become a huge length.
    if (header < 0 || index < 0) return kMXFAllocationFailed;
    // The pack's length as the walk counts it: a KLV fill item behind the pack (alignment to a
    // KAG above 1) belongs to it, since the byte counts start behind the fill.
    unsigned long long span = total;
    // Cleared first, since fewer than 25 bytes may be read near the end of the file.
    unsigned char fill[kItemHeadSize] = {};
    const unsigned long long behind = position + total;
    // A fill item needs at least a key and one length byte. The subtraction is valid because the
    // pack was shown to end within the file.
    if (limit - behind >= 17) {
        const unsigned long want = static_cast<unsigned long>(std::min<unsigned long long>(kItemHeadSize, limit - behind));
        // Fill is optional: if the bytes cannot be read or are no fill item, the span stays that
        // of the pack alone.
        if (ReadAt(io, behind, fill, want)) {
            const unsigned long long fillSize = FillItemLength(fill, want, 0);
            // A pack of 124 bytes followed by a fill item of 388 gives a span of 512. Fill that
            // would run past the end of the file is not counted.
            if (fillSize != 0 && fillSize <= limit - behind) span += fillSize;
        }
    }
    // Each output may be null, so callers ask only for what they need.
    if (packLength) *packLength = span;
    if (headerBytes) *headerBytes = header;
    if (indexBytes) *indexBytes = index;
    // A pack without a container label is still a success.
    if (firstLabel && partition.GetEssenceContainer(firstLabel, 0) != kMXFSuccess) *firstLabel = MXFKEYTag{};
    if (opAtom) *opAtom = partition.IsOpAtom();
    return kMXFSuccess;
}

long CMXFExtractMetaData::CheckOpAtom(IFileIO* io, const char* function) {
    bool opAtom = false;
    // Read and decode errors pass through unchanged; kMXFFormatError is kept for a pack that
    // decodes but is not OP-Atom.
    const long result = ReadPartitionAt(io, 0, nullptr, nullptr, nullptr, nullptr, &opAtom);
    if (result != kMXFSuccess) return result;
    if (opAtom) return kMXFSuccess;
    VARDO_LOG(kSource, function, "No OpAtom.");
    return kMXFFormatError;
}

// Walks header partition, header metadata and index, the body partition pack and its own
// counts to the first essence element; delivers its position and first 17 bytes.
long CMXFExtractMetaData::FindEssence(IFileIO* io, unsigned long long* elementPosition, unsigned char* lead17) {
    const long long fileSize = FileSize(io);
    if (fileSize < 0) return kMXFIOError;
    const auto limit = static_cast<unsigned long long>(fileSize);
    unsigned long long position = 0;
    // With a span of 512, 15,872 header bytes and no index, the first pass ends at 16,384; a body
    // pack with a span of 512 and zero counts then puts the essence element at 16,896.
    for (int pack = 0; pack < 2; ++pack) {
        unsigned long long length = 0;
        long long header = 0, index = 0;
        const long result = ReadPartitionAt(io, position, &length, &header, &index, nullptr);
        if (result != kMXFSuccess) return result;
        const auto h = static_cast<unsigned long long>(header);
        const auto x = static_cast<unsigned long long>(index);
        // Each part is compared with what the parts before it leave of the file, so neither the
        // sums nor the subtractions can wrap, and position stays within the file.
        if (length > limit - position || h > limit - position - length || x > limit - position - length - h) {
            return kMXFIOError;
        }
        position += length + h + x;
    }
    // The element's position is delivered only after its first 17 bytes could be read; a walk that
    // ends at the end of the file fails here.
    if (!ReadAt(io, position, lead17, 17)) return kMXFIOError;
    *elementPosition = position;
    return kMXFSuccess;
}

// Position of the first essence byte. 0 can serve as the failure value because a real offset is at
// least 17.
unsigned long long CMXFExtractMetaData::GetDataOffset(IFileIO* io) {
    if (!io) return 0;
    unsigned long long position = 0;
    unsigned char lead[17];
    if (FindEssence(io, &position, lead) != kMXFSuccess) return 0;
    // Key and lead byte take 17 bytes, a long-form length adds its own: an element at 16,896 with
    // lead 0x83 has its data at 16,896 + 17 + 3 = 16,916.
    return position + 17 + ((lead[16] & 0x80) ? (lead[16] & 0x7F) : 0);
}

// Value length of the first essence element, as its length field states it; it is not compared
// with the file size here.
long long CMXFExtractMetaData::GetMXFBodyDataSize(IFileIO* io) {
    if (!io) {
        VARDO_LOG(kSource, "GetMXFBodyDataSize", "Invalid argument.");
        return 0;
    }
    unsigned long long position = 0;
    unsigned char lead[17];
    const long result = FindEssence(io, &position, lead);
    if (result != kMXFSuccess) {
        VARDO_LOG(kSource, "GetMXFBodyDataSize", result == kMXFIOError ? "Read Error." : "SetData Error.");
        return 0;
    }
    // A short-form length answers 0 without a log entry.
    if (!(lead[16] & 0x80)) return 0;
    const unsigned int n = lead[16] & 0x7F;
    unsigned char bytes[8];
    // Up to 8 length bytes fit the local buffer, so n is tested before the read.
    if (n == 0 || n > 8 || !ReadAt(io, position + 17, bytes, n)) {
        VARDO_LOG(kSource, "GetMXFBodyDataSize", "Read Error.");
        return 0;
    }
    const unsigned long long size = BigEndian(bytes, n);
    // A length beyond the signed 64-bit range would turn negative in the result, so it becomes 0.
    return size > 0x7FFFFFFFFFFFFFFFull ? 0 : static_cast<long long>(size);
}

// Finds an item in the header metadata and delivers the place and length of its value. Each call
// loads the header partition again, so a lookup costs a full header read; the outputs change only
// on success.
long CMXFExtractMetaData::GetKeyInfo(IFileIO* io, MXFKEYTag key, unsigned short tag, long long* offset,
                                     unsigned long long* length) {
    if (!io || !offset || !length) return kMXFInvalidArgument;
    unsigned long long packLength = 0;
    long long header = 0;
    const long result = ReadPartitionAt(io, 0, &packLength, &header, nullptr, nullptr);
    if (result != kMXFSuccess) return result;
    const long long fileSize = FileSize(io);
    const auto h = static_cast<unsigned long long>(header);
    // packLength cannot exceed the file size, because ReadPartitionAt bounds the pack and its fill
    // by it; the subtraction is therefore valid.
    if (fileSize < 0 || h > static_cast<unsigned long long>(fileSize) - packLength) return kMXFIOError;
    const unsigned long long size = packLength + h;
    // Also keeps the size within the unsigned int that GetKeyParam takes.
    if (size > kMaxHeaderRead) return kMXFAllocationFailed;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size]);
    if (!bytes) return kMXFAllocationFailed;
    // Reading from position 0 makes offsets in the buffer equal to offsets in the file, so the
    // result can go to ReadAt as it is.
    if (!ReadAt(io, 0, bytes.get(), static_cast<unsigned long>(size))) return kMXFIOError;
    long long at = 0;
    unsigned long long itemLength = 0;
    // An absent item ends as kMXFFormatError, which distinguishes it from a read error.
    if (!GetKeyParam(bytes.get(), static_cast<unsigned int>(size), key, tag, &at, &itemLength)) return kMXFFormatError;
    *offset = at;
    *length = itemLength;
    return kMXFSuccess;
}

// Reads the value of one item into the caller's buffer. An empty value succeeds with length 0, and
// length is written only on success.
long CMXFExtractMetaData::ReadValue(IFileIO* io, const MXFKEYTag& key, unsigned short tag, void* buffer,
                                    unsigned long capacity, unsigned long* length) {
    if (!io || !buffer || capacity == 0) return kMXFInvalidArgument;
    long long offset = 0;
    unsigned long long size = 0;
    const long result = GetKeyInfo(io, key, tag, &offset, &size);
    if (result != kMXFSuccess) return result;
    // A value larger than the buffer is refused, not cut, so the capacity also acts as an upper
    // limit on the item's size.
    if (size > capacity) return kMXFInvalidArgument;
    if (size && !ReadAt(io, static_cast<unsigned long long>(offset), buffer, static_cast<unsigned long>(size))) {
        return kMXFIOError;
    }
    if (length) *length = static_cast<unsigned long>(size);
    return kMXFSuccess;
}

// Does not tell how many bytes were delivered, so it suits tests for presence or items of known
// size.
long CMXFExtractMetaData::ReadMetadata(IFileIO* io, MXFKEYTag key, unsigned short tag, void* buffer,
                                       unsigned long capacity) {
    return ReadValue(io, key, tag, buffer, capacity, nullptr);
}

// ---- Format ----

long CMXFExtractMetaData::Get720PFormat(IFileIO* io, unsigned int* videoStandard) {
    if (!io || !videoStandard) return kMXFInvalidArgument;
    unsigned char rate[8];
    unsigned long length = 0;
    const long result = ReadValue(io, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x3001, rate, sizeof rate, &length);
    // The capacity already refuses more than 8 bytes; this catches a shorter value, whose missing
    // bytes would be undefined.
    if (result != kMXFSuccess || length != 8) return result != kMXFSuccess ? result : kMXFFormatError;
    const MXFRATIONALTag editRate{static_cast<int32_t>(BigEndian(rate, 4)), static_cast<int32_t>(BigEndian(rate + 4, 4))};
    *videoStandard = EditRateToVideoStd(editRate, 0);
    return kMXFSuccess;
}

long CMXFExtractMetaData::GetDVWideFlag(IFileIO* io, bool* wide) {
    if (!io || !wide) return kMXFInvalidArgument;
    unsigned char ratio[8];
    unsigned long length = 0;
    const long result = ReadValue(io, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x320E, ratio, sizeof ratio, &length);
    if (result != kMXFSuccess || length != 8) return result != kMXFSuccess ? result : kMXFFormatError;
    // Cross-multiplying avoids a division and accepts unreduced ratios: 16:9 gives 144 on both
    // sides, 1920:1080 gives 17,280 on both, and 4:3 gives 36 against 48. The 64-bit products of
    // 32-bit numbers cannot overflow.
    const unsigned long long num = BigEndian(ratio, 4);
    const unsigned long long den = BigEndian(ratio + 4, 4);
    *wide = den != 0 && num * 9 == den * 16;
    return kMXFSuccess;
}

// Derives standard and compression type from the coding label and the edit rate. A label outside
// the cases below is no error: both outputs become 0 and the call succeeds.
long CMXFExtractMetaData::GetAVCIFormat(IFileIO* io, unsigned int* videoStandard, unsigned int* compressionType) {
    if (!io || !videoStandard || !compressionType) return kMXFInvalidArgument;
    unsigned char coding[16];
    unsigned long codingLength = 0;
    long result = ReadValue(io, KEY_MPEG_ESSENCE_DESCRIPTOR, 0x3201, coding, sizeof coding, &codingLength);
    if (result != kMXFSuccess) return result;
    unsigned char rate[8];
    unsigned long rateLength = 0;
    result = ReadValue(io, KEY_MPEG_ESSENCE_DESCRIPTOR, 0x3001, rate, sizeof rate, &rateLength);
    if (result != kMXFSuccess) return result;
    // Shorter values are refused because the fixed positions below would read bytes that were
    // never filled.
    if (codingLength != 16 || rateLength != 8) return kMXFFormatError;
    const MXFRATIONALTag editRate{static_cast<int32_t>(BigEndian(rate, 4)), static_cast<int32_t>(BigEndian(rate + 4, 4))};
    const unsigned int fromRate = EditRateToVideoStd(editRate, 0);

    unsigned int standard = 0, type = 0;
    if (std::memcmp(coding, kAVCICodingPrefix, sizeof kAVCICodingPrefix) == 0) {
        const unsigned char avcClass = coding[14];
        const unsigned char format = coding[15];
        if (avcClass == 0x21 || avcClass == 0x31) {
            // The class byte picks between two compression types for the same format byte.
            const bool c50 = avcClass == 0x21;
            switch (format) {
            case 0x08:
            // These format bytes do not settle the standard, so it comes from the edit rate; for
            // 0x01 and 0x02 the byte itself settles it. A label ending in 21 02 gives k50I and
            // 0xC900.
            case 0x09: standard = fromRate; type = c50 ? 0xCA00 : 0xCE00; break;
            case 0x01: standard = k60I; type = c50 ? 0xC900 : 0xCD00; break;
            case 0x02: standard = k50I; type = c50 ? 0xC900 : 0xCD00; break;
            case 0x03:
            case 0x04: standard = fromRate; type = c50 ? 0xC900 : 0xCD00; break;
            default: break;
            }
        }
    }
    *videoStandard = standard;
    *compressionType = type;
    return kMXFSuccess;
}

// Classifies a file by the first essence container label of its header partition. The outputs are
// written together at the end, so a failure leaves them as they were.
long CMXFExtractMetaData::GetMXFFileFormat(IFileIO* io, unsigned int* kind, unsigned int* videoStandard,
                                           unsigned int* compressionType, bool* consumerDV, bool* wide,
                                           bool* avcIntra) {
    if (!io || !kind || !videoStandard || !compressionType || !consumerDV || !wide || !avcIntra) {
        return kMXFInvalidArgument;
    }
    long result = CheckOpAtom(io, "GetMXFFileFormat");
    if (result != kMXFSuccess) return result;
    MXFKEYTag label{};
    result = ReadPartitionAt(io, 0, nullptr, nullptr, nullptr, &label);
    if (result != kMXFSuccess) return result;

    struct Row {
        const MXFKEYTag* label;
        unsigned int standard;
        unsigned int type;
        bool consumer;
    };
    static const Row kDVRows[] = {
        {&LABEL_DV25_60I, k60I, 0x400, false},   {&LABEL_DV25_50I, k50I, 0x400, false},
        {&LABEL_DV50_60I, k60I, 0x4800, false},  {&LABEL_DV50_50I, k50I, 0x4800, false},
        {&LABEL_DV25_CO_60I, k60I, 0x400, true}, {&LABEL_DV25_CO_50I, k50I, 0x400, true},
    };
    // The picture value of the kind is preset; only the sound label changes it.
    unsigned int k = 0x20001, standard = 0, type = 0;
    bool consumer = false, isWide = false, avci = false;
    bool known = true;
    const Row* dv = nullptr;
    for (const Row& row : kDVRows) {
        if (label == *row.label) dv = &row;
    }
    if (dv) {
        standard = dv->standard, type = dv->type, consumer = dv->consumer;
        GetDVWideFlag(io, &isWide);  // absent: not wide
    } else if (std::memcmp(label.data, LABEL_DVHD_1080_60I.data, 15) == 0) {
        // This case compares just the first 15 bytes of the label, so the last byte may have any
        // value.
        standard = k60I, type = 0x4D00, isWide = true;
    } else if (label == LABEL_DVHD_1080_50I) {
        standard = k50I, type = 0x4D00, isWide = true;
    } else if (label == LABEL_DVHD_720_60P || label == LABEL_DVHD_720_50P) {
        // With standard 0, GetDIFSize answers 0 and ReadDIFValues skips the frame, so the clip can
        // still be probed.
        Get720PFormat(io, &standard);  // a failed read leaves the standard 0
        type = 0x4E00, isWide = true;
    } else if (label == LABEL_AVCI_CLIP) {
        const long avciResult = GetAVCIFormat(io, &standard, &type);
        // Unlike the 720-line case, a missing descriptor item fails the whole classification here.
        if (avciResult != kMXFSuccess) return avciResult;
        // The flag also makes GetVideoInformation take the duration from the MPEG descriptor
        // instead of the CDCI one.
        isWide = true, avci = true;
    } else if (label == kAVCIFrameLabel) {
        // Standard and type stay 0, and type 0 keeps GetVideoInformation from reading a DIF frame.
        isWide = true;
    } else if (label == LABEL_AES_CLIP) {
        k = 0x20002;
    } else {
        known = false;
    }
    if (!known) return kMXFFormatError;
    *kind = k;
    *videoStandard = standard;
    *compressionType = type;
    *consumerDV = consumer;
    *wide = isWide;
    *avcIntra = avci;
    return kMXFSuccess;
}

// Bytes of one DIF frame, or 0 for a combination that has none; callers take 0 as the sign to
// leave DIF data alone.
unsigned int CMXFExtractMetaData::GetDIFSize(unsigned int videoStandard, unsigned int compressionType) {
    const bool p25 = videoStandard == 0x02000099 || videoStandard == 0x020000B2;
    const bool p30 = videoStandard == 0x02000058 || videoStandard == 0x0200005E || videoStandard == 0x0200007C;
    switch (compressionType) {
    case 0x400: return videoStandard == k60I ? 120000 : videoStandard == k50I ? 144000 : 0;
    case 0x4800: return videoStandard == k60I ? 240000 : videoStandard == k50I ? 288000 : 0;
    case 0x4D00:
    case 0x4E00:
        // The frames of these two types are four times the size of the 0x400 ones: 4 * 120000 =
        // 480000 and 4 * 144000 = 576000.
        if (videoStandard == k60I || p30) return 480000;
        if (videoStandard == k50I || p25) return 576000;
        return 0;
    default: return 0;
    }
}

// ---- Descriptive metadata ----

long CMXFExtractMetaData::GetPrimerPackData(IFileIO* io, std::vector<MXFLOCALTAGENTRYTag>& list) {
    // Walks the KLV items from the start of the file until the primer key turns up, then decodes
    // its entries into list. Reaching the end without one is a failure, and list is replaced only
    // once the pack has been checked.
    if (!io) return kMXFInvalidArgument;
    const long long fileSize = FileSize(io);
    if (fileSize < 0) return kMXFAllocationFailed;
    const auto limit = static_cast<unsigned long long>(fileSize);
    unsigned long long position = 0;
    while (position + 17 <= limit) {
        unsigned char head[kItemHeadSize] = {};
        // Near the end of the file fewer than 25 bytes may remain, and asking for more would make
        // ReadAt fail.
        const unsigned long want = static_cast<unsigned long>(std::min<unsigned long long>(kItemHeadSize, limit - position));
        if (!ReadAt(io, position, head, want)) return kMXFAllocationFailed;
        // The length field must lie within the bytes actually read; otherwise the zeros of the
        // cleared buffer would pass as length bytes.
        if ((head[16] & 0x80) && 17u + (head[16] & 0x7F) > want) return kMXFAllocationFailed;
        const unsigned long long total = GetPartitionSize(head);
        // An accepted total is at least 17, so the walk moves forward on each pass and must end.
        if (total == 0 || total > limit - position) return kMXFAllocationFailed;
        MXFKEYTag key;
        std::memcpy(key.data, head, 16);
        if (key == KEY_PRIMER) {
            if (total > kMaxHeaderRead) return kMXFAllocationFailed;
            std::unique_ptr<unsigned char[]> item(new (std::nothrow) unsigned char[total]);
            if (!item || !ReadAt(io, position, item.get(), static_cast<unsigned long>(total))) {
                return kMXFAllocationFailed;
            }
            const unsigned long long valueStart = 17u + ((head[16] & 0x80) ? (head[16] & 0x7F) : 0);
            // Cannot wrap, because total was computed as this same start plus the value length.
            const unsigned long long valueLength = total - valueStart;
            // The value opens with two 32-bit numbers, the entry count and the entry size.
            if (valueLength < 8) return kMXFAllocationFailed;
            const unsigned char* value = item.get() + valueStart;
            const unsigned long long count = BigEndian(value, 4);
            const unsigned long long itemSize = BigEndian(value + 4, 4);
            // An entry is a 2-byte tag and a 16-byte label. Dividing the room instead of
            // multiplying the count avoids overflow: a value of 188 bytes holds at most 180 / 18 =
            // 10 entries.
            if (itemSize != 18 || count > (valueLength - 8) / 18) return kMXFAllocationFailed;
            list.clear();
            for (unsigned long long i = 0; i < count; ++i) {
                const unsigned char* entry = value + 8 + 18 * i;
                MXFLOCALTAGENTRYTag e;
                e.localTag = static_cast<uint16_t>((entry[0] << 8) | entry[1]);
                std::memcpy(e.ul.data, entry + 2, 16);
                list.push_back(e);
            }
            return kMXFSuccess;
        }
        position += total;
    }
    return kMXFAllocationFailed;
}

// The first matching entry wins; 0 means the file's primer does not list the label.
unsigned short CMXFExtractMetaData::GetLocalTag(const std::vector<MXFLOCALTAGENTRYTag>& list,
                                                const MXFKEYTag& label) {
    for (const MXFLOCALTAGENTRYTag& e : list) {
        if (e.ul == label) return e.localTag;
    }
    return 0;
}

// Reads the descriptive items into those outputs that are not null. A missing or unreadable item
// leaves its output unchanged and is no error; the call fails only for a null file or a primer
// that cannot be read.
long CMXFExtractMetaData::GetDMSData(IFileIO* io, std::string* jobFunction, std::string* familyName,
                                     std::string* firstGivenName, std::string* projectNumber,
                                     std::string* projectName, unsigned short* takeNumber, std::string* clipKind,
                                     std::string* sceneNumber) {
    if (!io) return kMXFInvalidArgument;
    unsigned char uid[16];
    // Only the success of these three reads counts, as proof that the framework is present; the
    // bytes in uid are overwritten and not used.
    const bool production = ReadMetadata(io, kProductionFramework, 0x3C0A, uid, sizeof uid) == kMXFSuccess;
    const bool clip = ReadMetadata(io, KEYCLIPFRAMEWORK, 0x3C0A, uid, sizeof uid) == kMXFSuccess;
    const bool scene = ReadMetadata(io, KEYSCENEFRAMEWORK, 0x3C0A, uid, sizeof uid) == kMXFSuccess;

    std::vector<MXFLOCALTAGENTRYTag> primer;
    const long result = GetPrimerPackData(io, primer);
    // The primer is required even when none of the frameworks is present.
    if (result != kMXFSuccess) return result;

    // Reads one item found by its label; false leaves the output as it was.
    unsigned char value[400];
    // Goes from the library's tag to the label and from there to the file's tag. The readers below
    // share the value buffer, so the result must be used before the next call.
    auto read = [&](const MXFKEYTag& set, unsigned short libraryTag, unsigned long capacity, unsigned long& length) {
        const unsigned short tag = GetLocalTag(primer, PrimerLabel(libraryTag));
        if (tag == 0) return false;
        // Clears what a longer earlier item left behind.
        std::memset(value, 0, sizeof value);
        return ReadValue(io, set, tag, value, capacity, &length) == kMXFSuccess;
    };
    auto utf16 = [&](std::string* out, const MXFKEYTag& set, unsigned short libraryTag, unsigned long capacity) {
        unsigned long length = 0;
        std::string text;
        // Assigned only after reading and converting have both succeeded, so a bad text does not
        // erase the output.
        if (out && read(set, libraryTag, capacity, length) && Utf16BEToUtf8(value, length, text)) *out = text;
    };
    auto plain = [&](std::string* out, const MXFKEYTag& set, unsigned short libraryTag) {
        unsigned long length = 0;
        if (out && read(set, libraryTag, 32, length)) *out = TextUpToZero(value, length);
    };
    if (clip || production) {
        // The last argument is a byte limit: 120 bytes are 60 UTF-16 units, and a longer item is
        // skipped, not shortened.
        utf16(jobFunction, KEYPARTICIPANT, 0x8007, 120);
        utf16(familyName, KEYPERSON, 0x800A, 120);
        utf16(firstGivenName, KEYPERSON, 0x800B, 120);
        plain(projectNumber, KEYPROJECT, 0x800E);
        utf16(projectName, KEYPROJECT, 0x800F, 400);
        unsigned long length = 0;
        // The number is two bytes, high byte first: 00 07 is take 7. An item of one byte is
        // ignored.
        if (takeNumber && read(KEYCLIPFRAMEWORK, 0x8010, 2, length) && length == 2) {
            *takeNumber = static_cast<unsigned short>((value[0] << 8) | value[1]);
        }
        utf16(clipKind, KEYCLIPFRAMEWORK, 0x8012, 60);
    }
    if (scene) plain(sceneNumber, KEYSCENEFRAMEWORK, 0x8011);
    return kMXFSuccess;
}

// ---- Picture and sound files ----

long CMXFExtractMetaData::Fail(long status) {
    mx_file->Close();
    return status;
}

// Fills the picture's members directly, so a failure midway leaves some of them set;
// ExtractMetaData clears them. Once the file is open, each failing return must go through Fail, or
// the file would stay open for the next one.
long CMXFExtractMetaData::GetVideoInformation(const std::string& path) {
    if (!mx_file) return kMXFIOError;
    const size_t slash = path.rfind('/');
    mx_clipName = slash == std::string::npos ? path : path.substr(slash + 1);
    // Removes up to four characters from the seventh on, so a six-character name loses its
    // extension: ABCDEF.MXF becomes ABCDEF.
    if (mx_clipName.size() > 6) mx_clipName.erase(6, 4);
    // Kept because GetDIFEndUMID opens the picture file again later.
    mx_picturePath = path;
    if (!mx_file->Open(path.c_str(), O_RDONLY)) return kMXFIOError;
    IFileIO* io = mx_file;

    unsigned int kind = 0;
    if (GetMXFFileFormat(io, &kind, &mx_videoStandard, &mx_compressionType, &mx_consumerDV, &mx_wide, &mx_avcIntra) !=
        kMXFSuccess) {
        // The detailed status is dropped; a picture file that is not recognised reports
        // kMXFIOError.
        return Fail(kMXFIOError);
    }
    unsigned char bytes[400];
    unsigned long length = 0;
    // The duration sits in the descriptor that matches the coding, so the format must be known
    // first.
    const MXFKEYTag& descriptor = mx_avcIntra ? KEY_MPEG_ESSENCE_DESCRIPTOR : KEY_CDCI_ESSENCE_DESCRIPTOR;
    if (ReadValue(io, descriptor, 0x3002, bytes, 8, &length) != kMXFSuccess || length != 8) return Fail(kMXFIOError);
    mx_duration = BigEndian(bytes, 8);
    mx_dataOffset = GetDataOffset(io);
    // Required, since the DIF frame is read at this offset.
    if (mx_dataOffset == 0) return Fail(kMXFIOError);
    mx_dataSize = GetMXFBodyDataSize(io);
    mx_fileSize = FileSize(io);
    if (mx_fileSize < 0) return Fail(kMXFIOError);

    if (ReadValue(io, KEY_MATERIAL_PACKAGE, 0x4402, bytes, 400, &length) != kMXFSuccess ||
        !Utf16BEToUtf8(bytes, length, mx_packageName)) {
        return Fail(kMXFIOError);
    }
    unsigned char start[8], drop[1], base[2];
    unsigned long startLength = 0, dropLength = 0, baseLength = 0;
    if (ReadValue(io, KEY_TIMECODE_COMPONENT, 0x1501, start, 8, &startLength) != kMXFSuccess ||
        ReadValue(io, KEY_TIMECODE_COMPONENT, 0x1503, drop, 1, &dropLength) != kMXFSuccess ||
        ReadValue(io, KEY_TIMECODE_COMPONENT, 0x1502, base, 2, &baseLength) != kMXFSuccess || startLength != 8 ||
        dropLength != 1) {
        return Fail(kMXFIOError);
    }
    // Uses the standard found by GetMXFFileFormat, which must therefore run earlier.
    SetTimecode(mx_startTimecode, mx_videoStandard, drop[0], BigEndian(start, 8));

    // The UMIDs are read straight into their members; the length tests refuse shorter ones, which
    // would leave the rest of the 32 bytes unset.
    if (ReadValue(io, KEY_FILE_PACKAGE, 0x4401, mx_fileUMID.data, 32, &length) != kMXFSuccess || length != 32 ||
        ReadValue(io, KEY_MATERIAL_PACKAGE, 0x4401, mx_materialUMID.data, 32, &length) != kMXFSuccess ||
        length != 32 || ReadValue(io, KEY_MATERIAL_PACKAGE, 0x4405, bytes, 8, &length) != kMXFSuccess ||
        length != 8) {
        return Fail(kMXFIOError);
    }
    // The timestamp is 8 bytes: a 2-byte year with the high byte first, then single bytes down to
    // quarter milliseconds.
    mx_creationDate.year = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    mx_creationDate.month = bytes[2];
    mx_creationDate.day = bytes[3];
    mx_creationDate.hour = bytes[4];
    mx_creationDate.minute = bytes[5];
    mx_creationDate.second = bytes[6];
    mx_creationDate.quarterMilliSecond = bytes[7];

    // Type 0 and AVC-Intra clips carry no DIF frame for the probe to read.
    if (!mx_avcIntra && mx_compressionType != 0 && ReadDIFValues() != kMXFSuccess) return Fail(kMXFIOError);

    if (GetDMSData(io, &mx_dms.jobFunction, &mx_dms.familyName, &mx_dms.firstGivenName, &mx_dms.projectNumber,
                   &mx_dms.projectName, &mx_dms.takeNumber, &mx_dms.clipKind, &mx_dms.sceneNumber) != kMXFSuccess) {
        return Fail(kMXFIOError);
    }
    mx_file->Close();
    return kMXFSuccess;
}

// The first DIF frame's values. A pack the frame does not carry leaves its value clear; only a
// frame that cannot be read fails. Nothing is read for a format without a DIF frame size.
long CMXFExtractMetaData::ReadDIFValues() {
    // Depends on mx_videoStandard, mx_compressionType and mx_dataOffset, and on mx_file still
    // being open.
    const unsigned int size = GetDIFSize(mx_videoStandard, mx_compressionType);
    if (size == 0) return kMXFSuccess;
    std::unique_ptr<unsigned char[]> frame(new (std::nothrow) unsigned char[size]);
    if (!frame) return kMXFAllocationFailed;
    if (!ReadAt(mx_file, mx_dataOffset, frame.get(), size)) return kMXFIOError;
    CDIFFrame dif;
    if (dif.SetDIFData(frame.get(), size) != FRAME_OK) return kMXFFormatError;
    unsigned long system = 0, comp = 0;
    bool consumer = false;
    if (dif.GetVideoSystem(&system) == FRAME_OK) mx_difVideoStandard = static_cast<unsigned int>(system);
    if (dif.GetCompType(&comp) == FRAME_OK) mx_difCompressionType = static_cast<unsigned int>(comp);
    if (dif.GetConsumerDVFlag(&consumer) == FRAME_OK) mx_difConsumerDV = consumer;
    unsigned char four[4];
    // The standard comes from the file's header, not from the DIF frame, and is set even when the
    // frame has no timecode.
    mx_difStartTimecode.SetVideoStd(ConvertTCVideoStd(mx_videoStandard));
    if (dif.GetTimecode(four, 1) == FRAME_OK) mx_difStartTimecode.SetData(four);
    if (dif.GetUsersBit(four, SEI_DATA_SUBCODE, 1) == FRAME_OK) mx_difStartUsersBit.SetData(four);
    unsigned char umid[64] = {};
    // Goes through a local buffer so that a failed GetUMID cannot leave half a UMID in the member.
    if (dif.GetUMID(umid) == FRAME_OK) std::memcpy(mx_difStartUMID, umid, sizeof umid);
    bool pulldown = false;
    if (dif.Get2332PulldownFlag(&pulldown) == FRAME_OK) mx_dif2332Pulldown = pulldown;
    unsigned char rate = 0;
    if (dif.GetPulldownFrameRate(&rate) == FRAME_OK) mx_difPulldownFrameRate = rate;
    return kMXFSuccess;
}

// Collects into a local entry and appends it only when all reads have succeeded. In contrast to
// the picture reader, most failures keep their own status.
long CMXFExtractMetaData::GetAudioInformation(const std::string& path) {
    if (!mx_file) return kMXFIOError;
    if (!mx_file->Open(path.c_str(), O_RDONLY)) return kMXFIOError;
    IFileIO* io = mx_file;
    SoundValues sound;
    unsigned char bytes[400];
    unsigned long length = 0;
    // A non-zero size demands exactly that many bytes, 0 accepts any length up to the capacity.
    // Results land in the shared bytes and length, so they must be decoded before the next read.
    auto read = [&](const MXFKEYTag& key, unsigned short tag, unsigned long capacity, unsigned long size) {
        long result = ReadValue(io, key, tag, bytes, capacity, &length);
        if (result == kMXFSuccess && size && length != size) result = kMXFFormatError;
        return result;
    };
    long result = CheckOpAtom(io, "GetAudioInformation");
    if (result != kMXFSuccess) return Fail(result);
    result = read(KEY_AES_ESSENCE_DESCRIPTOR, 0x3002, 8, 8);
    if (result != kMXFSuccess) return Fail(result);
    sound.duration = static_cast<long long>(BigEndian(bytes, 8));
    const unsigned long long offset = GetDataOffset(io);
    // The entry keeps the offset in 32 bits, so a larger one is refused instead of being cut.
    if (offset == 0 || offset > 0xFFFFFFFFull) return Fail(kMXFFormatError);
    sound.dataOffset = static_cast<unsigned int>(offset);
    sound.dataSize = GetMXFBodyDataSize(io);
    sound.fileSize = FileSize(io);
    if (sound.fileSize < 0) return Fail(kMXFIOError);
    if ((result = read(KEY_MATERIAL_PACKAGE, 0x4402, 400, 0)) != kMXFSuccess) return Fail(result);
    if (!Utf16BEToUtf8(bytes, length, sound.packageName)) return Fail(kMXFFormatError);
    if ((result = read(KEY_TIMECODE_COMPONENT, 0x1502, 2, 2)) != kMXFSuccess) return Fail(result);
    // Saved now because the next read overwrites bytes.
    const unsigned int base = static_cast<unsigned int>(BigEndian(bytes, 2));
    if ((result = read(KEY_TIMECODE_COMPONENT, 0x1501, 8, 8)) != kMXFSuccess) return Fail(result);
    const unsigned long long start = BigEndian(bytes, 8);
    if ((result = read(KEY_TIMECODE_COMPONENT, 0x1503, 1, 1)) != kMXFSuccess) return Fail(result);
    const unsigned char drop = bytes[0];
    // A sound file gives no video standard, so one is chosen from the timecode base: 24 and 25
    // have their own, and any other base, such as 30, takes k60I.
    sound.startTimecode.SetVideoStd(base == 24 ? 0x02000058 : base == 25 ? k50I : k60I);
    sound.startTimecode.SetDropFlag(drop, false);
    sound.startTimecode.SetTotalFrame(static_cast<unsigned long>(start));
    if ((result = read(KEY_FILE_PACKAGE, 0x4401, 32, 32)) != kMXFSuccess) return Fail(result);
    std::memcpy(sound.fileUMID.data, bytes, 32);
    if ((result = read(KEY_MATERIAL_PACKAGE, 0x4401, 32, 32)) != kMXFSuccess) return Fail(result);
    std::memcpy(sound.materialUMID.data, bytes, 32);
    if ((result = read(KEY_AES_ESSENCE_DESCRIPTOR, 0x3D01, 4, 4)) != kMXFSuccess) return Fail(result);
    sound.bitsPerSample = static_cast<unsigned int>(BigEndian(bytes, 4));
    if ((result = read(KEY_AES_ESSENCE_DESCRIPTOR, 0x3D03, 8, 8)) != kMXFSuccess) return Fail(result);
    // The item is a ratio of two 32-bit numbers and only the first is kept: 00 00 BB 80 00 00 00
    // 01 gives 48000.
    sound.samplingRate = static_cast<unsigned int>(BigEndian(bytes, 4));
    DMSValues& d = sound.dms;
    result = GetDMSData(io, &d.jobFunction, &d.familyName, &d.firstGivenName, &d.projectNumber, &d.projectName,
                        &d.takeNumber, &d.clipKind, &d.sceneNumber);
    if (result != kMXFSuccess) return Fail(result);
    // The entry's index is fixed here; the sound getters count in this order.
    mx_sounds.push_back(sound);
    mx_file->Close();
    return kMXFSuccess;
}

// ---- Getters ----

#define VARDO_PROBE_GETTER(name, type, field)              \
    long CMXFExtractMetaData::name(type* out) const {      \
        if (!mx_extracted) return kMXFNothing;             \
        if (!out) return kMXFInvalidArgument;              \
        *out = field;                                      \
        return kMXFSuccess;                                \
    }

// These getters test for a finished extraction before they test the pointer, so a null output on
// an empty probe still answers kMXFNothing. GetVideoClipName gives the package name stored in the
// file, while GetClipName gives the one cut from the file's path.
VARDO_PROBE_GETTER(GetVideoStandard, unsigned int, mx_videoStandard)
VARDO_PROBE_GETTER(GetDVType, unsigned int, mx_compressionType)
VARDO_PROBE_GETTER(GetConsumerDVFlag, bool, mx_consumerDV)
VARDO_PROBE_GETTER(GetWideFlag, bool, mx_wide)
VARDO_PROBE_GETTER(GetVideoDuration, unsigned long long, mx_duration)
VARDO_PROBE_GETTER(GetVideoDataSize, long long, mx_dataSize)
VARDO_PROBE_GETTER(GetVideoFileSize, long long, mx_fileSize)
VARDO_PROBE_GETTER(GetVideoStartTimecode, CTimecode, mx_startTimecode)
VARDO_PROBE_GETTER(GetVideoClipName, std::string, mx_packageName)
VARDO_PROBE_GETTER(GetClipName, std::string, mx_clipName)
VARDO_PROBE_GETTER(GetVideoFileUMID, MXFUMIDTag, mx_fileUMID)
VARDO_PROBE_GETTER(GetVideoMaterialUMID, MXFUMIDTag, mx_materialUMID)
VARDO_PROBE_GETTER(GetVideoCreationDate, MXFTIMESTAMPTag, mx_creationDate)
VARDO_PROBE_GETTER(GetDIFVideoStandard, unsigned int, mx_difVideoStandard)
VARDO_PROBE_GETTER(GetDIFDVType, unsigned int, mx_difCompressionType)
VARDO_PROBE_GETTER(GetDIFConsumerDVFlag, bool, mx_difConsumerDV)
VARDO_PROBE_GETTER(GetDIFStartTimecode, CTimecode, mx_difStartTimecode)
VARDO_PROBE_GETTER(GetDIFStartUsersBit, CUsersBit, mx_difStartUsersBit)
VARDO_PROBE_GETTER(GetDIFPulldownFrameRate, unsigned int, mx_difPulldownFrameRate)
VARDO_PROBE_GETTER(GetDIF2332PulldownFlag, bool, mx_dif2332Pulldown)

#undef VARDO_PROBE_GETTER

long CMXFExtractMetaData::GetVideoDataOffset(unsigned long long* out) const {
    // The offset is written before its alignment is judged: 16,916 succeeds, while 16,921 is
    // delivered together with kMXFInvalidArgument. Callers that can handle any offset may use the
    // value in spite of the status.
    if (!mx_extracted) return kMXFNothing;
    if (!out) return kMXFInvalidArgument;
    *out = mx_dataOffset;
    return mx_dataOffset % 4 ? kMXFInvalidArgument : kMXFSuccess;
}

// Writes 64 bytes, so out64 must have that much room. They are zeros if the first frame delivered
// no UMID.
long CMXFExtractMetaData::GetDIFStartUMID(unsigned char* out64) const {
    if (!mx_extracted) return kMXFNothing;
    if (!out64) return kMXFInvalidArgument;
    std::memcpy(out64, mx_difStartUMID, sizeof mx_difStartUMID);
    return kMXFSuccess;
}

// Common checks of the sound getters; output is only tested for null and never written. The
// pointer handed back leads into mx_sounds and is valid until the next extraction clears the list.
long CMXFExtractMetaData::Sound(unsigned int index, const SoundValues** out, const void* output) const {
    if (!mx_extracted) return kMXFNothing;
    if (!output || index >= mx_sounds.size()) return kMXFInvalidArgument;
    *out = &mx_sounds[index];
    return kMXFSuccess;
}

// Passes the caller's pointer through Sound so that state, null and index are checked in one
// place; out is written only when all three hold.
#define VARDO_SOUND_GETTER(name, type, field)                                  \
    long CMXFExtractMetaData::name(unsigned int index, type* out) const {      \
        const SoundValues* s = nullptr;                                        \
        const long result = Sound(index, &s, out);                             \
        if (result != kMXFSuccess) return result;                              \
        *out = s->field;                                                       \
        return kMXFSuccess;                                                    \
    }

// The values come from the sound's own file, not from a comparison with the picture.
VARDO_SOUND_GETTER(GetAudioClipName, std::string, packageName)
VARDO_SOUND_GETTER(GetAudioStartTimecode, CTimecode, startTimecode)
VARDO_SOUND_GETTER(GetAudioFileSize, long long, fileSize)
VARDO_SOUND_GETTER(GetAudioDataSize, long long, dataSize)
VARDO_SOUND_GETTER(GetAudioSamplingRate, unsigned int, samplingRate)
VARDO_SOUND_GETTER(GetAudioBitsPerSample, unsigned int, bitsPerSample)
VARDO_SOUND_GETTER(GetAudioFileUMID, MXFUMIDTag, fileUMID)
VARDO_SOUND_GETTER(GetAudioMaterialUMID, MXFUMIDTag, materialUMID)

#undef VARDO_SOUND_GETTER

long CMXFExtractMetaData::GetAudioDataOffset(unsigned int index, unsigned int* out) const {
    // Follows the rule of GetVideoDataOffset: an offset that is no multiple of 4 is delivered, but
    // with an error status.
    const SoundValues* s = nullptr;
    const long result = Sound(index, &s, out);
    if (result != kMXFSuccess) return result;
    *out = s->dataOffset;
    return s->dataOffset % 4 ? kMXFInvalidArgument : kMXFSuccess;
}

// Converts the sound's sample count with its own sampling rate but the picture's video standard,
// so that GetClipDuration can compare it with the picture's frame count.
long CMXFExtractMetaData::GetAudioDuration(unsigned int index, unsigned int* out) const {
    const SoundValues* s = nullptr;
    const long result = Sound(index, &s, out);
    if (result != kMXFSuccess) return result;
    *out = AudioSampleToDuration(mx_videoStandard, s->duration, s->samplingRate);
    return kMXFSuccess;
}

// Compares one text of the picture with the same text of the sounds. The field argument selects it
// and returns a reference into the stored values, so the text is copied only into out.
template <typename Field>
long CMXFExtractMetaData::Agreement(std::string* out, Field field) const {
    if (!mx_extracted) return kMXFNothing;
    if (!out) return kMXFInvalidArgument;
    const std::string& mine = field(mx_dms, mx_packageName);
    for (const SoundValues& s : mx_sounds) {
        // The comparison is exact: a sound without the item differs from a picture that has it.
        // With no sounds the picture's value is the answer.
        if (field(s.dms, s.packageName) != mine) {
            out->clear();
            return kMXFMismatch;
        }
    }
    *out = mine;
    return kMXFSuccess;
}

// The expression may use d or package; the casts to void silence the warning for the one it leaves
// unused.
#define VARDO_AGREEMENT_GETTER(name, expression)                                                    \
    long CMXFExtractMetaData::name(std::string* out) const {                                        \
        return Agreement(out, [](const DMSValues& d, const std::string& package) -> const std::string& { \
            (void)d;                                                                                \
            (void)package;                                                                          \
            return expression;                                                                      \
        });                                                                                         \
    }

// On a mismatch these getters empty the output string, whereas GetMaterialUMID and
// GetMXFStartTimecode leave theirs untouched.
VARDO_AGREEMENT_GETTER(GetPackageName, package)
VARDO_AGREEMENT_GETTER(GetSceneNumber, d.sceneNumber)
VARDO_AGREEMENT_GETTER(GetProjectNumber, d.projectNumber)
VARDO_AGREEMENT_GETTER(GetProjectName, d.projectName)
VARDO_AGREEMENT_GETTER(GetFirstGivenName, d.firstGivenName)
VARDO_AGREEMENT_GETTER(GetFamilyName, d.familyName)
VARDO_AGREEMENT_GETTER(GetJobFunction, d.jobFunction)

#undef VARDO_AGREEMENT_GETTER

long CMXFExtractMetaData::GetClipKind(std::string* out) const {
    const long result = Agreement(out, [](const DMSValues& d, const std::string&) -> const std::string& {
        return d.clipKind;
    });
    // Must come before out is dereferenced below, because Agreement is what refuses a null
    // pointer.
    if (result != kMXFSuccess) return result;
    // The files may agree and still be refused: a kind other than the accepted one counts as a
    // mismatch, while a clip that states none passes with an empty text.
    if (!out->empty() && *out != kAcceptedClipKind) {
        out->clear();
        return kMXFMismatch;
    }
    return kMXFSuccess;
}

long CMXFExtractMetaData::GetTakeNumber(unsigned short* out) const {
    if (!mx_extracted) return kMXFNothing;
    if (!out) return kMXFInvalidArgument;
    // A file without a take number keeps the initial value of its entry, and that value is
    // compared like a real one.
    for (const SoundValues& s : mx_sounds) {
        if (s.dms.takeNumber != mx_dms.takeNumber) {
            *out = 0;
            return kMXFMismatch;
        }
    }
    *out = mx_dms.takeNumber;
    return kMXFSuccess;
}

long CMXFExtractMetaData::GetMaterialUMID(MXFUMIDTag* out) const {
    if (!mx_extracted) return kMXFNothing;
    if (!out) return kMXFInvalidArgument;
    // The UMID ties the files together as one clip, so a single sound with another material UMID
    // is enough to refuse it.
    for (const SoundValues& s : mx_sounds) {
        if (s.materialUMID != mx_materialUMID) return kMXFMismatch;
    }
    *out = mx_materialUMID;
    return kMXFSuccess;
}

long CMXFExtractMetaData::GetMXFStartTimecode(CTimecode* out) const {
    if (!mx_extracted) return kMXFNothing;
    if (!out) return kMXFInvalidArgument;
    for (const SoundValues& s : mx_sounds) {
        // Frame count and drop flag decide; the video standard is left out because for sounds it
        // is only estimated from the timecode base.
        if (s.startTimecode.GetTotalFrame() != mx_startTimecode.GetTotalFrame() ||
            s.startTimecode.GetDropFlag() != mx_startTimecode.GetDropFlag()) {
            return kMXFMismatch;
        }
    }
    *out = mx_startTimecode;
    return kMXFSuccess;
}

// The clip is as long as its shortest file, counted in picture frames: a picture of 100 and a
// sound worth 98 give 98.
long CMXFExtractMetaData::GetClipDuration(unsigned long long* out) const {
    if (!mx_extracted) return kMXFNothing;
    if (!out) return kMXFInvalidArgument;
    unsigned long long duration = mx_duration;
    for (unsigned int i = 0; i < mx_sounds.size(); ++i) {
        unsigned int frames = 0;
        // The status can be ignored: the probe is extracted, the index is in range and the pointer
        // is not null, which is all that Sound checks.
        GetAudioDuration(i, &frames);
        duration = std::min<unsigned long long>(duration, frames);
    }
    // Rounds down to an even count so that the clip ends on a whole DIF frame: 101 becomes 100.
    if (mx_compressionType == 0x4E00) duration &= ~1ull;
    *out = duration;
    return kMXFSuccess;
}

// A 720-line DV frame holds two pictures: the clip's last picture lies in DIF frame
// (duration - 1) / 2, not at duration - 1 frame sizes.
long CMXFExtractMetaData::GetDIFEndUMID(unsigned char* out64) {
    // Opens the picture file again and reads the DIF frame holding the clip's last picture. The
    // clip duration is used, so a shorter sound moves that frame forward; out64 is written only on
    // success.
    if (!mx_extracted) return kMXFNothing;
    if (!out64 || !mx_file) return kMXFInvalidArgument;
    unsigned long long duration = 0;
    GetClipDuration(&duration);
    // Has to come before duration - 1 below, which would wrap for 0.
    if (duration == 0) return 0xFFFFFFFF;
    const unsigned int size = GetDIFSize(mx_videoStandard, mx_compressionType);
    // Clips without DIF frames have no such UMID, which is reported as kMXFNothing and not as a
    // read error.
    if (size == 0 || mx_avcIntra) return kMXFNothing;
    std::unique_ptr<unsigned char[]> frame(new (std::nothrow) unsigned char[size]);
    if (!frame) return 0xFFFFFFFF;
    if (!mx_file->Open(mx_picturePath.c_str(), O_RDONLY)) return 0xFFFFFFFF;
    // Created only after Open has succeeded, so the returns below close the file and those above
    // have nothing to close.
    FileCloser closer{mx_file};
    const unsigned int picture = GetFrameDataSize(mx_videoStandard, mx_compressionType);
    // Falls back to 1 when the picture size is 0 or does not divide the frame, which also avoids
    // dividing by zero. A frame of 480000 bytes with pictures of 240000 gives 2.
    const unsigned long long picturesPerFrame = picture && size % picture == 0 ? size / picture : 1;
    const unsigned long long last = (duration - 1) / picturesPerFrame;
    // For 100 pictures at two per frame, last is 99 / 2 = 49, and the read starts 49 * 480000
    // bytes behind the data offset. The product is computed in 64 bits, as long clips exceed 32.
    if (!ReadAt(mx_file, mx_dataOffset + last * size, frame.get(), size)) return kMXFIOError;
    CDIFFrame dif;
    unsigned char umid[64] = {};
    if (dif.SetDIFData(frame.get(), size) != FRAME_OK || dif.GetUMID(umid) != FRAME_OK) return kMXFFormatError;
    std::memcpy(mx_difEndUMID, umid, sizeof umid);
    std::memcpy(out64, umid, sizeof umid);
    return kMXFSuccess;
}
