/*
 * Tells the host where each sample of one Pemmit MXF file lies, how long it is, and its count,
 * temporal offset and flags. The first query runs Initialize, whose CheckFile takes the counts
 * from the header metadata, the offsets from the header partition and the index layout from the
 * footer, and checks them against each other. Its failure is kept in m_InitFailure, which later
 * queries return. Pictures are then placed through index entries from getSample, sound by
 * multiplication. File bytes outside the header metadata are read through one storage callback,
 * the host's or one made here; the header metadata is opened by path.
 */
#include "pemmit_sample_mapping.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "aaf/AAF.h"
#include "frame/lorn_bundle.h"
#include "frame/key_problem.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"
#include "pemmit_build.h"
#include "pemmit_clip_values.h"
#include "pemmit_component.h"
#include "pemmit_mxf_header.h"

namespace {

const char kSource[] = "PemmitSampleMapping";
constexpr int32_t kStorageFailed = static_cast<int32_t>(0x80000006u);

}  // namespace

namespace Vesk {

PEMMITSampleMapping_StorageCallback::PEMMITSampleMapping_StorageCallback(const VeskString& path) : m_Path(path) {}

PEMMITSampleMapping_StorageCallback::~PEMMITSampleMapping_StorageCallback() {
    if (m_File >= 0 && close(m_File) != 0) {
        g_logger.Write(kLornLogError, "PEMMITSampleMapping error. CloseHandle failed. errno = 0x%d, %s(%d)", errno,
                       kSource, __LINE__);
    }
}

// Opens the file at the first need. A failed attempt is remembered, so later calls fail at once
// without trying again or writing another record.
int32_t PEMMITSampleMapping_StorageCallback::Open() {
    if (m_File >= 0) {
        return LORN_OK;
    }
    if (m_OpenTried) {
        return kStorageFailed;
    }
    m_OpenTried = true;
    // The conversion is done on a copy, which leaves m_Path as it was given. A path that cannot be
    // converted takes the same failure branch as a file that cannot be opened.
    VeskString path(m_Path);
    const char* utf8 = path.ConvertTo(kLornUTF8) >= 0 ? path.GetUTF8String() : nullptr;
    m_File = utf8 == nullptr ? -1 : open(utf8, O_RDONLY | O_CLOEXEC);
    if (m_File < 0) {
        g_logger.Write(kLornLogError, "PEMMITSampleMapping error. CreateFileW failed. errno = 0x%d, %s(%d)", errno,
                       kSource, __LINE__);
        return kStorageFailed;
    }
    return LORN_OK;
}

// Asks the file system each time and keeps no length. The seek moves the descriptor's offset,
// which is harmless because Read sets it before reading.
int32_t PEMMITSampleMapping_StorageCallback::GetLength(uint64_t* length) {
    if (length == nullptr) {
        return LORN_E_POINTER;
    }
    if (Open() != LORN_OK) {
        return kStorageFailed;
    }
    const off_t end = lseek(m_File, 0, SEEK_END);
    if (end < 0) {
        g_logger.Write(kLornLogError,
                       "PEMMITSampleMapping error. GetFileInformationByHandle failed. errno = 0x%d, %s(%d)", errno,
                       kSource, __LINE__);
        return kStorageFailed;
    }
    *length = static_cast<uint64_t>(end);
    return LORN_OK;
}

int32_t PEMMITSampleMapping_StorageCallback::Read(uint64_t offset, uint8_t* buffer, uint32_t size) {
    if (buffer == nullptr) {
        return LORN_E_POINTER;
    }
    if (Open() != LORN_OK) {
        return kStorageFailed;
    }
    // The seek and the reads below share the descriptor's single offset, so calls on one object
    // must come one after another.
    if (lseek(m_File, static_cast<off_t>(offset), SEEK_SET) < 0) {
        g_logger.Write(kLornLogError, "PEMMITSampleMapping error. SetFilePointerEx failed. errno = %d, %s(%d)", errno,
                       kSource, __LINE__);
        return kStorageFailed;
    }
    // A short read is a success: the caller's buffer keeps its zeros past the end.
    uint32_t done = 0;
    // read may deliver fewer bytes than asked for, so it is repeated until the size is reached or
    // it gives 0 at the end of the file. A call broken off by a signal is simply repeated.
    while (done < size) {
        const ssize_t got = read(m_File, buffer + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            g_logger.Write(kLornLogError, "PEMMITSampleMapping error. ReadFile failed. errno = 0x%x, %s(%d)", errno,
                           kSource, __LINE__);
            return kStorageFailed;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<uint32_t>(got);
    }
    return LORN_OK;
}

}  // namespace Vesk

namespace Vesk::Impl {

namespace {

// Frees a parsed record however its scope is left.
template <class Record, void (*Free)(Record*)>
struct Owned {
    // Whoever wants to keep the record takes it out with std::exchange, which leaves null here.
    // Free therefore has to accept null, both then and when parsing made no record.
    Record* record = nullptr;
    ~Owned() { Free(record); }
};

// Reads `size` bytes at `offset` into a zeroed buffer; a failed read is written and thrown.
void ReadAt(IStorageCallback* callback, uint64_t offset, uint8_t* buffer, uint32_t size, int line) {
    // Read reports a short read as success, so the zeros written here are what the checks see for
    // bytes past the end of the file. Without them they would judge leftover memory.
    std::memset(buffer, 0, size);
    const int32_t result = callback->Read(offset, buffer, size);
    if (result < 0) {
        g_logger.Write(kLornLogError, "File read error. LORNRESULT = 0x%x, %s(%d)", static_cast<unsigned>(result),
                       kSource, line);
        // Thrown as an int, the form in which failures travel up to the Guarded call around the
        // query or the initialisation. `line` is the caller's, so the record points at the read
        // that failed.
        throw static_cast<int>(result);
    }
}

uint64_t FileLength(IStorageCallback* callback) {
    uint64_t length = 0;
    const int32_t result = callback->GetLength(&length);
    if (result < 0) {
        g_logger.Write(kLornLogError, "File GetLength error. LORNRESULT = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
        throw static_cast<int>(result);
    }
    return length;
}

// The file offset `base` + `offset`, when it and the `size` bytes from it lie inside the essence
// element, which ends at `end`: a unit is never served from the footer, its index or fill.
bool PlaceInEssence(uint64_t end, uint64_t base, uint64_t offset, uint64_t size, uint64_t& position) {
    // The order of the tests keeps the subtraction from wrapping. With an end of 1000, a base of
    // 600 and an offset of 300 the position is 900, where 100 bytes fit and 101 do not. A size of
    // 0 asks only about the position, which may then equal the end. `position` may be written even
    // when the answer is false.
    return !__builtin_add_overflow(base, offset, &position) && position <= end && size <= end - position;
}

// Sound sample `sample` of `size` bytes from `essenceStart` on, placed as above.
bool PlaceSoundSample(uint64_t end, uint64_t essenceStart, uint64_t sample, uint64_t size, uint64_t& position) {
    uint64_t offset = 0;
    // Sample 10 of 6 bytes lies at offset 60. The multiplication is checked because the sample
    // number comes from the host and the size from the file.
    return !__builtin_mul_overflow(sample, size, &offset) && PlaceInEssence(end, essenceStart, offset, size, position);
}

bool AllZero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// A generic-container essence element's key.
bool IsEssenceElementKey(const uint8_t* key) {
    const uint8_t container[4] = {0x0d, 0x01, 0x03, 0x01};
    // Bytes 5 to 7 and 12 to 15 are not compared here, so picture and sound elements pass alike,
    // whatever their last four bytes say.
    return HasLabelPrefix(key, kKeyLength) && key[4] == 0x01 && std::memcmp(key + 8, container, 4) == 0;
}

// The first bytes of a picture as Pemmit files store them: an MPEG-2 sequence header, group or
// picture start code, or a DV frame's header DIF block (header section, sequence 0, block 0).
bool BeginsAsPicture(const uint8_t* bytes) {
    // The extension (0xB5) and user data (0xB2) start codes are accepted besides those named
    // above. Four zero bytes match neither form: MPEG needs a 1 in the third byte, DV the low six
    // bits set in the fourth. The checks further down rely on that to tell zeros from a picture.
    const bool mpeg = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 &&
                      (bytes[3] == 0xB3 || bytes[3] == 0xB8 || bytes[3] == 0x00 || bytes[3] == 0xB5 || bytes[3] == 0xB2);
    // The masks leave out the bits that may vary from frame to frame: 1F 07 00 3F passes, since 1F
    // & E0 and 07 & F0 are both 0 and 3F & 3F is 3F.
    const bool dv = (bytes[0] & 0xE0) == 0 && (bytes[1] & 0xF0) == 0 && bytes[2] == 0 && (bytes[3] & 0x3F) == 0x3F;
    return mpeg || dv;
}

uint32_t BigEndian32(const uint8_t* bytes) {
    // The bytes are widened before the shift, because a first byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

}  // namespace

// Only the numerator of the edit rate is passed on, so 30000/1001 is told from 30/1 by its 30000.
void CalculateAudioSampleLength(uint64_t length, const aafRational_t& editRate, uint64_t& samples) {
    if (!AudioSamplesOfFrames(length, editRate.numerator, samples)) {
        g_logger.Write(kLornLogError, "Unexpected video rate. %s(%d)", kSource, __LINE__);
        ReportFailure(LORN_E_UNEXPECTED, __LINE__, kSource);
    }
}

// Reads the 124 bytes of a pack with one container label and parses them. It returns true or
// throws, never false, and the record it makes belongs to the caller.
bool readPartition(IStorageCallback* callback, uint64_t offset, NLEMXFPartition** partition) {
    uint8_t buffer[124];
    ReadAt(callback, offset, buffer, sizeof buffer, __LINE__);
    const NLEMXF_ReturnCode code = ParseNLEMXFPartition(buffer, sizeof buffer, partition, ThisBuild().partitionLengths);
    if (!Succeeded(code)) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping::readPartition: ParseNLEMXFPartition failed: %d", code);
        throw static_cast<int>(LORN_E_UNEXPECTED);
    }
    return true;
}

PemmitSampleMapping::~PemmitSampleMapping() {
    // The mapping owns the tables that getSample and LoadPictureIndex put here. A slot that was
    // never filled is still null and is passed on as such.
    for (NLEMXF_IndexTable* table : m_Segments) {
        FreeNLEMXFIndexTable(table);
    }
}

int32_t PemmitSampleMapping::LornCreate(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    return LornCreateComponent<PemmitSampleMapping>(host, outer, iid, out);
}

int32_t PemmitSampleMapping::InitializeInstance(ILornUnknown* host) {
    return ReportFailure(KeepHostFactory(host, m_Factory), __LINE__, kSource);
}

int32_t PemmitSampleMapping::InternalQueryInterface(const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_ISampleMapping)) {
        *out = static_cast<ISampleMapping*>(this);
        AddRef();
        return LORN_OK;
    }
    return CLornUnknown::InternalQueryInterface(iid, out);
}

// Runs once, on the first query. A callback set by the host is used as it is; only without one is
// the file opened from m_Path.
void PemmitSampleMapping::Initialize() {
    if (!m_NeedsInit) {
        return;
    }
    // The flag has to fall before the work starts: CheckFile calls getSample, which calls
    // Initialize again and must find nothing left to do.
    m_NeedsInit = false;  // a failed initialisation is not retried
    if (!m_Callback) {
        auto* own = new (std::nothrow) PEMMITSampleMapping_StorageCallback(m_Path);
        m_Callback = own;
        if (!m_Callback) {
            g_logger.Write(kLornLogError, "Failed to init PEMMITSampleMapping_StorageCallback, %s(%d)", kSource,
                           __LINE__);
            return;
        }
    }
    // Guarded turns what CheckFile throws into a result, so thrown and returned failures both end
    // up in m_InitFailure, and m_Cause holds the words for the one record.
    const int32_t result = Guarded([&] { return CheckFile(); });
    if (result < 0) {
        // No sample of a file the mapping cannot read is answered as success, not even a count of 0.
        // One record says which file and why.
        m_InitFailure = result;
        g_logger.Write(kLornLogError, "PemmitSampleMapping: %s cannot be read: %s", PathUTF8().c_str(),
                       m_Cause.c_str());
    }
}

// The steps build on each other. The header partition gives the offsets CheckEssenceElement and
// CheckFooter start from, those two give the essence's end and the segment size, and the index
// checks need both. m_Cause is set ahead of steps that may throw, so the record has a reason even
// when the failing step gives none; steps that know better replace it through Refuse.
int32_t PemmitSampleMapping::CheckFile() {
    m_Cause = "its header metadata cannot be read";
    try {
        InitializeFromHeaderMetadata();
    } catch (...) {
        m_Cause = MXFHeaderProblem(PathUTF8());
        throw;
    }
    m_Cause = "its header partition pack at byte 0 cannot be read (a damaged copy?)";
    EssenceKind kind = EssenceKind::kUnknown;
    ReadHeaderPartition(kind);
    const uint64_t fileLength = FileLength(m_Callback.get());
    lorncheck(CheckEssenceElement(fileLength));
    lorncheck(CheckFooter(fileLength));
    // Judged only after the essence element and the footer, so a cut or damaged file is reported
    // as that first, whatever its label says.
    if (kind == EssenceKind::kUnknown) {
        m_Cause = "its essence container is not one of a Pemmit picture or sound file";
        return static_cast<int32_t>(LORN_E_UNEXPECTED);
    }
    m_IsVideo = kind == EssenceKind::kPicture;
    // Later steps need at least one edit unit: the loop over the first and last picture computes
    // m_EditUnitCount - 1, which would wrap at 0.
    if (m_EditUnitCount == 0) {
        m_Cause = HeaderMetadataPlace(PathUTF8()) + ", gives it no edit units (a damaged copy?)";
        return static_cast<int32_t>(LORN_E_FAIL);
    }
    if (!m_IsVideo) {
        lorncheck(CheckSoundCount(fileLength));
        lorncheck(CheckEssenceEndsAtFooter());
        m_Cause = "its index table at byte " + std::to_string(m_FooterOffset + 124) + " cannot be read (a damaged copy?)";
        // The entry itself is not used. The call reads and parses the first index segment, and a
        // segment that cannot be parsed throws from there with the cause set above.
        getSample(0);
        m_Cause.clear();
        return static_cast<int32_t>(LORN_OK);
    }
    lorncheck(CheckEssenceEndsAtFooter());
    lorncheck(LoadPictureIndex(fileLength));
    lorncheck(CheckPictureIndex());
    // The first and the last picture begin as pictures begin: a tail of zeros is found here, not
    // when the host reads.
    for (const uint64_t n : {uint64_t{0}, m_EditUnitCount - 1}) {
        // The entry is used without a null test because CheckPictureIndex has just found one for
        // each edit unit. In a file of one unit both passes look at the same picture.
        const std::string damage = DamagedPicture(n, EssenceStart() + getSample(n)->streamOffset);
        if (!damage.empty()) {
            return Refuse(damage);
        }
    }
    m_Cause.clear();
    return static_cast<int32_t>(LORN_OK);
}

// The partition record lives only for this call; what later steps need is copied into members.
// Without any label the kind is unknown, and CheckFile refuses the file further on.
void PemmitSampleMapping::ReadHeaderPartition(EssenceKind& kind) {
    Owned<NLEMXFPartition, FreeNLEMXFPartition> header;
    readPartition(m_Callback.get(), 0, &header.record);
    m_FooterOffset = header.record->footerPartition;
    m_HeaderDataOffset = header.record->headerByteCount + 124;
    kind = header.record->essenceContainerCount > 0 ? EssenceKindOfLabel(header.record->essenceContainers[0].bytes)
                                                    : EssenceKind::kUnknown;
}

// `end` must lie past `fileLength`, because the shortfall is their difference: a file of 1000
// bytes whose part would end at 1144 is told as 144 bytes short.
int32_t PemmitSampleMapping::Cut(uint64_t fileLength, uint64_t end, const std::string& what) {
    // A file whose structure breaks where its header says it is whole is read as a cut copy.
    // Where the part would end is no byte of this file: said as how far short it falls.
    return Refuse("it ends at byte " + std::to_string(fileLength) + ", " + std::to_string(end - fileLength) +
                  " bytes before the end of " + what + " (a cut copy?)");
}

int32_t PemmitSampleMapping::CheckEssenceElement(uint64_t fileLength) {
    // Taking the 124 off again gives back the very count from the header, even if adding it had
    // wrapped, so the comparison with the file's length sees the real number.
    const uint64_t headerBytes = m_HeaderDataOffset - 124;
    // The bytes needed besides the header metadata are the header pack's 124 and another 148: 124
    // for the body partition pack and 24 for the essence element's key and length.
    if (headerBytes > fileLength || fileLength - headerBytes < 124 + 148) {
        return Cut(fileLength, headerBytes + 124 + 148, "its header and body partitions");
    }
    uint8_t element[24];
    const uint64_t at = EssenceStart() - 24;
    ReadAt(m_Callback.get(), at, element, sizeof element, __LINE__);
    if (!IsEssenceElementKey(element)) {
        return Refuse(KeyProblemAt(element, kKeyLength, "essence element", at, fileLength));
    }
    // 0x87 announces seven length bytes, so the length field ends at byte 24 and the essence
    // begins right after it.
    if (element[16] != 0x87) {
        return Refuse("its essence element's length at byte " + std::to_string(at + 16) +
                      " is not an 8-byte BER length (a damaged copy?)");
    }
    uint64_t essenceLength = 0;
    for (int i = 17; i < 24; ++i) {
        essenceLength = essenceLength << 8 | element[i];
    }
    m_EssenceEnd = EssenceStart() + essenceLength;  // 7 length bytes: no overflow
    // The last unit ends with the element unless CheckPictureIndex later finds a unit listed
    // behind it and moves this back.
    m_LastUnitEnd = m_EssenceEnd;
    if (m_EssenceEnd > fileLength) {
        return Cut(fileLength, m_EssenceEnd, "its essence element");
    }
    // With this test passed the essence end is never past the footer, so CheckEssenceEndsAtFooter
    // can subtract the two without wrapping.
    if (m_EssenceEnd > m_FooterOffset) {
        return Refuse("its essence element runs to byte " + std::to_string(m_EssenceEnd) +
                      ", past its footer partition at byte " + std::to_string(m_FooterOffset));
    }
    return static_cast<int32_t>(LORN_OK);
}

// Needs the footer offset from the header partition and leaves m_SegmentSize and
// m_EntriesPerSegment for the index code. The 144 bytes asked for are the footer pack's 124 and 20
// for the segment's key and length. A file shorter than that is caught first, since the
// subtraction would wrap.
int32_t PemmitSampleMapping::CheckFooter(uint64_t fileLength) {
    // The footer partition pack, then the first index segment's key and 3-byte BER length.
    if (fileLength < 144 || m_FooterOffset > fileLength - 144) {
        // Two different cases: either the footer's very first byte lies past the file's end, which
        // a damaged header can cause as well as a cut, or the footer begins inside the file and is
        // cut off.
        return m_FooterOffset > fileLength ? Refuse("it ends at byte " + std::to_string(fileLength) +
                                                    ", before its footer partition, which its header puts " +
                                                    std::to_string(m_FooterOffset) +
                                                    " bytes from its start (a cut copy, or a damaged header?)")
                                           : Cut(fileLength, m_FooterOffset + 144, "its footer partition and index");
    }
    uint8_t footer[16];
    ReadAt(m_Callback.get(), m_FooterOffset, footer, sizeof footer, __LINE__);
    if (!IsFooterPartitionPackKey(footer)) {
        return Refuse(KeyProblemAt(footer, kKeyLength, "footer partition", m_FooterOffset, fileLength));
    }
    uint8_t segmentStart[20];
    ReadAt(m_Callback.get(), m_FooterOffset + 124, segmentStart, sizeof segmentStart, __LINE__);
    if (PeekUL(segmentStart) != kNLEMXFIndexTableSegment) {
        return Refuse(KeyProblemAt(segmentStart, kKeyLength, "index table segment", m_FooterOffset + 124, fileLength));
    }
    m_Cause = "its footer partition holds no index table";
    // A length field of 83 00 04 AD becomes 0x4AD = 1197. That makes a segment of 1217 bytes with
    // (1197 - 97) / 11 = 100 entries of 11 bytes.
    const uint32_t length = BigEndian32(segmentStart + 16) & 0x7CFFFFFFu;  // 0x83 prefix masked off
    // The first segment's size is used for the position of each later one, so the index is taken
    // to consist of equal segments with at most a shorter one at the end.
    m_SegmentSize = length + 20;
    m_EntriesPerSegment = length >= 97 ? (length - 97) / 11 : 0;  // a length below the fixed items holds none
    return static_cast<int32_t>(LORN_OK);
}

// Runs after CheckFooter, which has put the first index segment's start inside the file, so the
// room left for it can be taken by subtraction.
int32_t PemmitSampleMapping::CheckSoundCount(uint64_t fileLength) {
    // Sound is placed by arithmetic: the element must hold every sample the header counts.
    if (m_SegmentSize > fileLength - m_FooterOffset - 124) {
        return Cut(fileLength, m_FooterOffset + 124 + m_SegmentSize, "its footer partition and index");
    }
    if (SoundSampleSize() == 0) {
        m_Cause = HeaderMetadataPlace(PathUTF8()) + ", gives no sample size (a damaged copy?)";
        return static_cast<int32_t>(LORN_E_FAIL);
    }
    // Rounded down, so a partial sample at the end of the element does not count. The size of 0
    // that would break the division has been refused just above.
    const uint64_t held = (m_EssenceEnd - EssenceStart()) / SoundSampleSize();
    if (m_AudioSampleCount > held) {
        return Refuse("its essence element ends at byte " + std::to_string(m_EssenceEnd) + " after " +
                      std::to_string(held) + " samples, before the " + std::to_string(m_AudioSampleCount) +
                      " samples (" + std::to_string(m_EditUnitCount) +
                      " edit units) its header announces (a damaged copy?)");
    }
    // An element holding a whole edit unit more than the header counts: the header's count is served,
    // and said so.
    uint64_t more = 0;
    // A surplus smaller than one edit unit passes without a word. If the header's units make 19200
    // samples and one unit more would make 21120, an element holding 20000 is accepted silently
    // and one holding 21120 is warned about.
    if (AudioSamplesOfFrames(m_EditUnitCount + 1, m_EditRate.numerator, more) && more > m_AudioSampleCount &&
        held >= more) {
        g_logger.Write(kLornLogWarning,
                       "PemmitSampleMapping: %s: its essence element holds %llu samples, to byte %llu, more than "
                       "the %llu samples (%llu edit units) its header announces: those are served, the last "
                       "ending at byte %llu (a damaged header?)",
                       PathUTF8().c_str(), static_cast<unsigned long long>(held),
                       static_cast<unsigned long long>(m_EssenceEnd),
                       static_cast<unsigned long long>(m_AudioSampleCount),
                       static_cast<unsigned long long>(m_EditUnitCount),
                       static_cast<unsigned long long>(EssenceStart() + m_AudioSampleCount * SoundSampleSize()));
    }
    return static_cast<int32_t>(LORN_OK);
}

int32_t PemmitSampleMapping::CheckEssenceEndsAtFooter() {
    // The last picture runs to the element's end: an element length that stops short of the
    // footer, with no fill item after it, would cut that picture.
    if (m_EssenceEnd == m_FooterOffset) {
        return static_cast<int32_t>(LORN_OK);
    }
    // A gap of fewer than 16 bytes cannot hold a key, so nothing is read for it and the message
    // says that no fill item stands there. Otherwise the key right behind the essence decides.
    uint8_t after[16] = {};
    if (m_FooterOffset - m_EssenceEnd >= sizeof after) {
        ReadAt(m_Callback.get(), m_EssenceEnd, after, sizeof after, __LINE__);
        if (IsFillKey(after)) {
            return static_cast<int32_t>(LORN_OK);
        }
    }
    return Refuse("its essence element ends at byte " + std::to_string(m_EssenceEnd) + ", " +
                  std::to_string(m_FooterOffset - m_EssenceEnd) + " bytes before its footer partition, and " +
                  (m_FooterOffset - m_EssenceEnd >= sizeof after
                       ? KeyProblemAt(after, kKeyLength, "KLV fill item", m_EssenceEnd, FileLength(m_Callback.get()))
                       : std::string("the bytes between hold no KLV fill item")) +
                  " (a damaged copy?)");
}

// Reads and parses the whole index of a picture file at initialisation, so getSample later finds
// its tables ready. It relies on CheckFile having refused a count of 0.
int32_t PemmitSampleMapping::LoadPictureIndex(uint64_t fileLength) {
    // A picture file's index has an entry per edit unit: its segments end the file.
    if (m_EntriesPerSegment == 0) {
        return Refuse("its index table lists no edit unit");
    }
    // Rounded up. With 250 edit units and 100 entries to a segment there are 3 segments and a tail
    // of 50; the last takes 50 * 11 + 117 = 667 bytes, so with segments of 1217 bytes the index
    // ends 2 * 1217 + 667 = 3101 bytes after its start. The 117 are 20 bytes of key and length and
    // 97 of fixed items.
    const uint64_t segments = (m_EditUnitCount + m_EntriesPerSegment - 1) / m_EntriesPerSegment;
    const uint64_t tail = m_EditUnitCount % m_EntriesPerSegment;
    const uint64_t start = m_FooterOffset + 124;
    uint64_t end = 0;
    // The count comes from the header and may be damaged, so both steps are checked for overflow
    // before the end is compared with the file's length.
    if (__builtin_mul_overflow(segments - 1, uint64_t{m_SegmentSize}, &end) ||
        __builtin_add_overflow(end, start + (tail != 0 ? tail * 11 + 117 : m_SegmentSize), &end) ||
        end > fileLength) {
        // A whole index ending the file tells a header counting too many from a cut copy.
        if (const std::string counted = IndexCountedShort(fileLength); !counted.empty()) {
            return Refuse(counted);
        }
        return Cut(fileLength, end, "the footer partition and index its header's " + std::to_string(m_EditUnitCount) +
                                        " edit units need");
    }
    // The segments lie together in the footer: they are read at once, with the segment after the
    // last when the file holds one, which tells whether the index lists more units than the header.
    m_Cause = "its index table at byte " + std::to_string(start) + " cannot be read (a damaged copy?)";
    const uint64_t span = std::min(fileLength - start, (segments + 1) * m_SegmentSize);  // both within the file
    std::vector<uint8_t> index(static_cast<size_t>(span));
    constexpr uint64_t kPiece = uint64_t{64} << 20;  // one read up to a clip of hours
    // Read in pieces because ReadAt takes a 32-bit size; each piece is at most 64 MiB.
    for (uint64_t at = 0; at < span; at += kPiece) {
        ReadAt(m_Callback.get(), start + at, index.data() + at, static_cast<uint32_t>(std::min(kPiece, span - at)),
               __LINE__);
    }
    m_Segments.assign(static_cast<size_t>(segments), nullptr);
    // Tells getSample that the slots exist. Otherwise it would assign the vector anew and lose the
    // tables parsed below.
    m_SegmentsMade = true;
    // Runs one pass beyond the header's count. That extra pass looks for a further segment and
    // never stores its table, as m_Segments has no slot for it.
    for (uint64_t k = 0; k <= segments; ++k) {
        const uint64_t at = k * m_SegmentSize;
        if (k == segments && (at + 16 > span || PeekUL(index.data() + at) != kNLEMXFIndexTableSegment)) {
            break;  // no segment after the header's count
        }
        if (PeekUL(index.data() + at) != kNLEMXFIndexTableSegment) {
            return Refuse(KeyProblemAt(index.data() + at, kKeyLength, "index table segment", start + at, fileLength));
        }
        Owned<NLEMXF_IndexTable, FreeNLEMXFIndexTable> parsed;
        // The last segment may be shorter than the others, so the parser is offered no more bytes
        // than were read.
        const NLEMXF_ReturnCode code = ParseNLEMXFIndexTable(
            index.data() + at, static_cast<uint32_t>(std::min<uint64_t>(m_SegmentSize, span - at)), &parsed.record);
        if (k == segments) {
            // A unit past the header's count is only looked at, never served.
            if (Succeeded(code) && parsed.record->indexEntryCount > 0 &&
                parsed.record->indexStartPosition == static_cast<int64_t>(m_EditUnitCount)) {
                m_UnitAfterLast = parsed.record->indexEntries[0].streamOffset;
                m_IndexListsMore = true;
            }
            break;
        }
        if (!Succeeded(code)) {
            g_logger.Write(kLornLogError, "PemmitSampleMapping::getSample: ParseNLEMXFPartition failed: %d", code);
            throw static_cast<int>(LORN_E_UNEXPECTED);
        }
        // The table moves into the slot, and the null left behind keeps the scope's end from
        // freeing it.
        m_Segments[k] = std::exchange(parsed.record, nullptr);
    }
    // The last segment may list units past the header's count as well.
    const NLEMXF_IndexTable* last = m_Segments.back();
    // The place the unit after the last would have in this table. With 250 units and a last
    // segment starting at 200 it is 50: a table of 50 entries ends there, one of 51 or more lists
    // unit 250 as well.
    const int64_t after = static_cast<int64_t>(m_EditUnitCount) - last->indexStartPosition;
    if (after >= 0 && static_cast<uint64_t>(after) < last->indexEntryCount) {
        m_UnitAfterLast = last->indexEntries[after].streamOffset;
        m_IndexListsMore = true;
    }
    return static_cast<int32_t>(LORN_OK);
}

// Gives words only when the segments run whole to the last byte of the file and still list fewer
// units than the header: 300 announced, 250 listed, nothing after them. An empty answer makes the
// caller report a cut copy. It uses the segment size found by CheckFooter.
std::string PemmitSampleMapping::IndexCountedShort(uint64_t fileLength) {
    const uint64_t start = m_FooterOffset + 124;
    const uint64_t span = fileLength - start;  // the footer's index to the file's end
    constexpr uint64_t kLargest = uint64_t{64} << 20;
    // An index above 64 MiB is not read for this, and the caller keeps to its general wording.
    if (span > kLargest) {
        return std::string();
    }
    std::vector<uint8_t> index(static_cast<size_t>(span));
    ReadAt(m_Callback.get(), start, index.data(), static_cast<uint32_t>(span), __LINE__);
    uint64_t listed = 0, at = 0, ends = 0;
    for (; at + 20 <= span && PeekUL(index.data() + at) == kNLEMXFIndexTableSegment; at += m_SegmentSize) {
        // The segment's own length, without the 0x83 that is tested apart. The step to the next
        // segment is m_SegmentSize instead, so a shorter segment brings `ends` to `span` only if
        // it is the last thing in the file.
        const uint64_t size = (BigEndian32(index.data() + at + 16) & 0x00FFFFFFu) + 20;
        Owned<NLEMXF_IndexTable, FreeNLEMXFIndexTable> parsed;
        if (index[at + 16] != 0x83 || size > span - at ||
            !Succeeded(ParseNLEMXFIndexTable(index.data() + at, static_cast<uint32_t>(size), &parsed.record))) {
            return std::string();  // a segment the file's end cuts
        }
        listed += parsed.record->indexEntryCount;
        ends = at + size;
    }
    if (ends != span || listed >= m_EditUnitCount) {
        return std::string();
    }
    return "its header announces " + std::to_string(m_EditUnitCount) + " edit units, but its index table lists " +
           std::to_string(listed) + ", whole to the end of the file at byte " + std::to_string(fileLength) +
           " (a damaged header?)";
}

int32_t PemmitSampleMapping::CheckPictureIndex() {
    // Every edit unit has an entry, each past the one before and inside the element: an index
    // whose entries run back, out of order or past the essence describes no picture.
    const uint64_t essenceLength = m_EssenceEnd - EssenceStart();
    uint64_t previous = 0;
    // Also used for the unit after the header's count. It sees `previous` by reference, so after
    // the loop it compares with the offset of the last unit served.
    const auto misplaced = [&](uint64_t n, uint64_t offset) -> std::string {
        // An offset equal to the length is refused too, since no byte of a picture would be left
        // there.
        if (offset >= essenceLength) {
            // The offset is no byte of the file: the segment that gives it is named instead.
            return "its index table segment at byte " + std::to_string(SegmentByte(n)) + " puts edit unit " +
                   std::to_string(n) + " at offset " + std::to_string(offset) + " of its essence, past the end of its " +
                   std::to_string(essenceLength) + " bytes (a damaged index?)";
        }
        // Equal offsets are refused as well, because the unit between them would have no bytes:
        // with 0, 5000, 5000 unit 2 is the one named. Unit 0 has nothing to be compared with.
        if (n > 0 && offset <= previous) {
            return "its index table puts edit unit " + std::to_string(n) + " at byte " +
                   std::to_string(EssenceStart() + offset) + ", not after edit unit " + std::to_string(n - 1) +
                   " at byte " + std::to_string(EssenceStart() + previous) + " (a damaged index?)";
        }
        return std::string();
    };
    for (uint64_t n = 0; n < m_EditUnitCount; ++n) {
        // LoadPictureIndex has filled each slot or failed, so the table is there. The entry is
        // found by the segment's own start position, which shows up a segment that is out of its
        // place.
        const NLEMXF_IndexTable* table = m_Segments[n / m_EntriesPerSegment];
        const int64_t index = static_cast<int64_t>(n) - table->indexStartPosition;
        if (index < 0 || static_cast<uint64_t>(index) >= table->indexEntryCount) {
            return Refuse("its index table segment at byte " + std::to_string(SegmentByte(n)) +
                          " has no entry for edit unit " + std::to_string(n) + " of the " +
                          std::to_string(m_EditUnitCount) + " its header announces (a damaged index?)");
        }
        const uint64_t offset = table->indexEntries[index].streamOffset;
        if (const std::string problem = misplaced(n, offset); !problem.empty()) {
            return Refuse(problem);
        }
        previous = offset;
    }
    // An index listing a unit past the header's count, inside the essence: the header's count is
    // served, its last unit ending where the index puts the next (an entry at the essence's end
    // only closes the last unit).
    if (m_IndexListsMore && m_UnitAfterLast != essenceLength) {
        if (const std::string problem = misplaced(m_EditUnitCount, m_UnitAfterLast); !problem.empty()) {
            return Refuse(problem);
        }
        // GetSampleSize measures the last unit up to here. Without this its size would take in the
        // data of the units the header does not count.
        m_LastUnitEnd = EssenceStart() + m_UnitAfterLast;
        g_logger.Write(kLornLogWarning,
                       "PemmitSampleMapping: %s: its header announces %llu edit units, but its index table puts "
                       "edit unit %llu at byte %llu: the %llu are served, edit unit %llu ending there (a damaged "
                       "header?)",
                       PathUTF8().c_str(), static_cast<unsigned long long>(m_EditUnitCount),
                       static_cast<unsigned long long>(m_EditUnitCount),
                       static_cast<unsigned long long>(m_LastUnitEnd),
                       static_cast<unsigned long long>(m_EditUnitCount),
                       static_cast<unsigned long long>(m_EditUnitCount - 1));
    }
    return static_cast<int32_t>(LORN_OK);
}

// Answers empty when a picture begins at `at`, a byte of the file and not of the essence. All four
// bytes must lie inside the element, so a picture starting in its last three bytes counts as
// damaged.
std::string PemmitSampleMapping::DamagedPicture(uint64_t n, uint64_t at) {
    uint8_t first[4];
    ReadAt(m_Callback.get(), at, first, sizeof first, __LINE__);
    if (at <= m_EssenceEnd && m_EssenceEnd - at >= sizeof first && BeginsAsPicture(first)) {
        return std::string();
    }
    return "edit unit " + std::to_string(n) + " at byte " + std::to_string(at) + " begins with " +
           (AllZero(first, sizeof first) ? "zeros (a zero-filled copy?)" : "no picture header (a damaged copy?)");
}

// Remembers the last unit that passed, so asking for the position and then the size of the same
// sample reads the file once. A failing unit is not remembered: it is read and recorded again on
// each request.
int32_t PemmitSampleMapping::CheckPicture(uint64_t n, uint64_t at) {
    if (m_CheckedPicture == n) {
        return static_cast<int32_t>(LORN_OK);
    }
    const std::string damage = DamagedPicture(n, at);
    if (!damage.empty()) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping: %s: %s: it is not served", PathUTF8().c_str(),
                       damage.c_str());
        return static_cast<int32_t>(LORN_E_FAIL);
    }
    m_CheckedPicture = n;
    return static_cast<int32_t>(LORN_OK);
}

// Checks a unit's end by what stands at the next unit's start, so it is called only for units that
// have a successor. Like CheckPicture it remembers just the last unit that passed.
int32_t PemmitSampleMapping::CheckPictureEnd(uint64_t n, uint64_t at, uint64_t next) {
    if (m_CheckedPictureEnd == n) {
        return static_cast<int32_t>(LORN_OK);
    }
    uint8_t first[4] = {};
    if (next <= m_EssenceEnd && m_EssenceEnd - next >= sizeof first) {
        ReadAt(m_Callback.get(), next, first, sizeof first, __LINE__);
        // Zeros are accepted as an end: this unit is still served, and the next one is refused by
        // CheckPicture when it is asked for itself. The beginning of a label key is accepted as
        // well.
        if (BeginsAsPicture(first) || AllZero(first, sizeof first) || HasLabelPrefix(first, sizeof first)) {
            m_CheckedPictureEnd = n;
            return static_cast<int32_t>(LORN_OK);
        }
    }
    g_logger.Write(kLornLogError,
                   "PemmitSampleMapping: %s: edit unit %llu at byte %llu ends where its index table puts edit unit "
                   "%llu, at byte %llu, but no picture begins there (a damaged index?): it is not served",
                   PathUTF8().c_str(), static_cast<unsigned long long>(n), static_cast<unsigned long long>(at),
                   static_cast<unsigned long long>(n + 1), static_cast<unsigned long long>(next));
    return static_cast<int32_t>(LORN_E_FAIL);
}

// Writes nothing itself, since Initialize makes one record from m_Cause. Checks that run after
// initialisation therefore write their own records instead of calling this.
int32_t PemmitSampleMapping::Refuse(const std::string& cause) {
    m_Cause = cause;
    return static_cast<int32_t>(LORN_E_FAIL);
}

// Gives an empty string when the path cannot be converted, so it can stand in a record without a
// test.
std::string PemmitSampleMapping::PathUTF8() const {
    VeskString path(m_Path);
    return path.ConvertTo(kLornUTF8) >= 0 && path.GetUTF8String() != nullptr ? path.GetUTF8String() : std::string();
}

// Takes the edit unit count and edit rate, and for sound the bits, channels and sample count, from
// the first file mob's first slot. A file that cannot be opened throws, but a failure further in
// is only recorded; CheckFile then judges what was read, refusing a count of 0.
void PemmitSampleMapping::InitializeFromHeaderMetadata() {
    VeskString path(m_Path);
    lorncheck(path.ConvertTo(kLornUTF8));
    MXFHeaderFile mxf;
    const std::string utf8 = path.GetUTF8String() == nullptr ? "" : path.GetUTF8String();
    if (const int32_t opened = OpenMXFHeader(utf8, kSource, mxf); opened < 0) {
        m_Cause = MXFHeaderProblem(utf8);
        throw static_cast<int>(opened);
    }
    // What the header metadata gives before a failing step is kept.
    const int32_t result = Guarded([&] {
        LornPtr<IAAFIdentification> identification;
        // Without an identification the rest is left unread, and this is no error here.
        if (mxf.header->GetIdentificationAt(0, &identification) < 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        // Limits the search to file mobs, of which only the first is used; its slot 0 must hold a
        // sequence, whose first component gives the length.
        aafSearchCrit_t criterion{};
        criterion.searchTag = kAAFByMobKind;
        criterion.tags.mobKind = kAAFFileMob;
        LornPtr<IEnumAAFMobs> mobs;
        lorncheck(mxf.header->GetMobs(&criterion, &mobs));
        LornPtr<IAAFMob> mob;
        lorncheck(mobs->NextOne(&mob));
        LornPtr<IAAFMobSlot> slot;
        lorncheck(mob->GetSlotAt(0, &slot));
        LornPtr<IAAFSegment> segment;
        lorncheck(slot->GetSegment(&segment));
        LornPtr<IAAFSequence> sequence;
        lorncheck(segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()));
        LornPtr<IAAFComponent> component;
        lorncheck(sequence->GetComponentAt(0, &component));
        aafLength_t length = 0;
        lorncheck(component->GetLength(&length));
        // A length is signed in AAF. A negative one is counted as 0, since the cast would turn it
        // into an enormous count.
        m_EditUnitCount = length < 0 ? 0 : static_cast<uint64_t>(length);
        LornPtr<IAAFTimelineMobSlot> timeline;
        lorncheck(slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutArg()));
        lorncheck(timeline->GetEditRate(&m_EditRate));
        LornPtr<IAAFSourceMob> source;
        lorncheck(mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()));
        LornPtr<IAAFEssenceDescriptor> descriptor;
        lorncheck(source->GetEssenceDescriptor(&descriptor));
        LornPtr<IAAFSoundDescriptor> sound;
        // A descriptor without the sound interface is no failure: the sound members keep their
        // values, as they are not used to place pictures.
        if (descriptor->QueryInterface(IID_IAAFSoundDescriptor, sound.OutArg()) >= 0 && sound) {
            lorncheck(sound->GetQuantizationBits(&m_BitsPerSample));
            lorncheck(sound->GetChannelCount(&m_ChannelCount));
            // Needs the count and the edit rate, so it comes after both have been read above.
            CalculateAudioSampleLength(m_EditUnitCount, m_EditRate, m_AudioSampleCount);
        }
        return static_cast<int32_t>(LORN_OK);
    });
    if (result != 0) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping::initUsingRawStorage error. AAFResult = 0x%x, %s(%d)",
                       static_cast<unsigned>(result), kSource, __LINE__);
    }
}

// Gives the index entry of edit unit `n`, or null when there is none. The entry lies in a table
// owned by m_Segments, so the pointer stays good as long as the mapping does and must not be freed
// by the caller.
const NLEMXF_IndexEntry* PemmitSampleMapping::getSample(uint64_t n) {
    Initialize();
    if (n >= Count()) {
        return nullptr;
    }
    const uint64_t fileLength = FileLength(m_Callback.get());
    if (m_EntriesPerSegment == 0) {
        return nullptr;
    }
    const uint64_t segments = (m_EditUnitCount + m_EntriesPerSegment - 1) / m_EntriesPerSegment;
    // Picture files arrive with their slots filled by LoadPictureIndex; this branch serves the
    // others, whose index is read a segment at a time.
    if (!m_SegmentsMade) {
        // No slot for a segment the file cannot hold.
        const uint64_t first = m_FooterOffset + 124;
        // Rounded up, so a shorter last segment gets its slot: 3101 bytes with segments of 1217
        // give (3101 + 1216) / 1217 = 3. A header announcing far too many units thus cannot make
        // the vector larger than the file warrants.
        const uint64_t room = fileLength > first ? (fileLength - first + m_SegmentSize - 1) / m_SegmentSize : 0;
        m_Segments.assign(static_cast<size_t>(std::min(segments, room)), nullptr);
        m_SegmentsMade = true;
    }
    const uint64_t s = n / m_EntriesPerSegment;
    if (s >= segments) {
        return nullptr;
    }
    const uint64_t offset = m_FooterOffset + 124 + s * m_SegmentSize;
    const uint64_t tail = m_EditUnitCount % m_EntriesPerSegment;
    // Only the last segment can be shorter. Reading a full segment's size there could run past the
    // end of the file, which the next test would refuse.
    const uint64_t size = s + 1 == segments && tail != 0 ? tail * 11 + 117 : m_SegmentSize;
    if (s >= m_Segments.size() || offset + size > fileLength) {
        g_logger.Write(kLornLogError, "Index segment %llu of %s ends past the end of the file, %s(%d)",
                       static_cast<unsigned long long>(s), PathUTF8().c_str(), kSource, __LINE__);
        return nullptr;
    }
    // A segment is read and parsed on its first use and kept for later calls.
    if (m_Segments[s] == nullptr) {
        std::vector<uint8_t> buffer(static_cast<size_t>(size));
        ReadAt(m_Callback.get(), offset, buffer.data(), static_cast<uint32_t>(size), __LINE__);
        Owned<NLEMXF_IndexTable, FreeNLEMXFIndexTable> parsed;
        const NLEMXF_ReturnCode code = ParseNLEMXFIndexTable(buffer.data(), buffer.size(), &parsed.record);
        if (!Succeeded(code)) {
            g_logger.Write(kLornLogError, "PemmitSampleMapping::getSample: ParseNLEMXFPartition failed: %d", code);
            throw static_cast<int>(LORN_E_UNEXPECTED);
        }
        m_Segments[s] = std::exchange(parsed.record, nullptr);
    }
    const NLEMXF_IndexTable* table = m_Segments[s];
    // With 100 entries to a segment, unit 230 falls in segment 2, and if that table starts at 200
    // it is entry 30.
    const int64_t index = static_cast<int64_t>(n) - table->indexStartPosition;
    if (index < 0 || static_cast<uint64_t>(index) >= table->indexEntryCount) {
        return nullptr;
    }
    return &table->indexEntries[index];
}

uint32_t PemmitSampleMapping::GetNumberOfTracks() { return 1; }

int32_t PemmitSampleMapping::GetNumberOfChannels(uint32_t, uint32_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    // The queries share this shape: the output pointer is tested, Initialize runs if it has not
    // yet, its stored failure is returned, and Guarded turns anything thrown inside into a result
    // code for the host.
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        *out = m_IsVideo ? 1 : m_ChannelCount;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetNumberOfSamples(uint32_t, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        *out = Count();
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSamplePosition(uint32_t, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        // Count() is in edit units for pictures and in sound samples for sound, and `sample` is
        // meant in the same unit.
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        uint64_t position = 0;
        if (!m_IsVideo) {
            // The whole sample must lie inside the essence, not just its first byte.
            if (!PlaceSoundSample(m_EssenceEnd, EssenceStart(), sample, SoundSampleSize(), position)) {
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            *out = position;
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        // A size of 0 asks only whether the start lies in the essence, as the length is not known
        // here; GetSampleSize tests that.
        if (entry == nullptr || !PlaceInEssence(m_EssenceEnd, EssenceStart(), entry->streamOffset, 0, position)) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // A unit whose bytes do not begin as a picture ends the query here, before `*out` is
        // written.
        lorncheck(CheckPicture(sample, position));
        *out = position;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSampleSize(uint32_t, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        uint64_t position = 0;
        if (!m_IsVideo) {
            // The position is not handed out. The call is made so that a sample reaching past the
            // essence gets a failure and not a size.
            if (!PlaceSoundSample(m_EssenceEnd, EssenceStart(), sample, SoundSampleSize(), position)) {
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            *out = SoundSampleSize();
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr || !PlaceInEssence(m_EssenceEnd, EssenceStart(), entry->streamOffset, 0, position)) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        // The last sample runs to the end of the essence element, or to where the index puts the unit
        // after the header's count.
        uint64_t end = m_LastUnitEnd;
        // `start` and `end` must count from the same origin. For the last unit both are bytes of
        // the file; for the others both are replaced by offsets in the essence. With the essence
        // at 20000, units at 5000 and 9000 give 4000 bytes; a last unit at 9000, byte 29000,
        // ending at 32000 gives 3000.
        uint64_t start = position;
        if (sample + 1 < Count()) {
            // The next entry may lie in another segment. `entry` stays good meanwhile, because
            // loading a segment fills its slot and moves no table already there.
            const NLEMXF_IndexEntry* next = getSample(sample + 1);
            if (next == nullptr) {
                return static_cast<int32_t>(LORN_E_FAIL);
            }
            end = next->streamOffset;
            start = entry->streamOffset;
        }
        // Offsets that run backwards, or a sample running past the essence element, describe no sample.
        if (end < start || !PlaceInEssence(m_EssenceEnd, position, 0, end - start, position)) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        lorncheck(CheckPicture(sample, position));
        // The last unit has no successor to look at; its end is the essence's end or the one
        // CheckPictureIndex has set.
        if (sample + 1 < Count()) {
            lorncheck(CheckPictureEnd(sample, position, position + (end - start)));
        }
        *out = end - start;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSampleTemporalOffset(uint32_t track, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            g_logger.Write(kLornLogError,
                           "GetSampleTemporalOffset _isvideo=%d ,_isvideo=%d,sample = 0x%x, "
                           "_videoSampleNumber=0x%x,%s(%d)",
                           m_IsVideo, m_IsVideo, static_cast<unsigned>(sample), static_cast<unsigned>(m_EditUnitCount),
                           kSource, __LINE__);
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        if (track != 0) {
            return static_cast<int32_t>(LORN_OK);
        }
        // The entry's offset is signed and is handed out widened to 64 bits: -1 leaves as
        // 0xFFFFFFFFFFFFFFFF, which the host has to read back as a signed number.
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        *out = static_cast<uint64_t>(static_cast<int64_t>(entry->temporalOffset));
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetSampleProperties(uint32_t track, uint64_t sample, uint64_t* properties,
                                                 uint32_t* extra) {
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        if (properties == nullptr) {
            return static_cast<int32_t>(LORN_E_INVALIDARG);
        }
        if (extra != nullptr) {
            *extra = 0;
        }
        if (track != 0) {
            *properties = 2;
            return static_cast<int32_t>(LORN_OK);
        }
        const NLEMXF_IndexEntry* entry = getSample(sample);
        if (entry == nullptr) {
            return static_cast<int32_t>(LORN_E_FAIL);
        }
        uint64_t value = 1;
        // Only the bits under 0x30 decide. Flags of 0x00 give 0x401, 0x22 falls under 0x20 and
        // gives 0x801, and both 0x10 and 0x30 take the default and give 0x1001. `extra` stays 0 in
        // the first case and becomes 2 in the other two.
        switch (entry->flags & 0x30) {
            case 0x00:
                value |= 0x400;
                break;
            case 0x20:
                value |= 0x800;
                if (extra != nullptr) {
                    *extra = 2;
                }
                break;
            default:
                value |= 0x1000;
                if (extra != nullptr) {
                    *extra = 2;
                }
                break;
        }
        *properties = value;
        return static_cast<int32_t>(LORN_OK);
    });
}

// Counts from `sample` to the end, the sample itself included: for sample 240 of 250 it is 10. No
// sizes or positions are looked at.
int32_t PemmitSampleMapping::GetNumberOfContiguousSamples(uint32_t, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        if (sample >= Count()) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        *out = Count() - sample;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetNumberOfContiguousBytes(uint32_t track, uint64_t sample, uint64_t* out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Initialize();
        if (m_InitFailure < 0) {
            return m_InitFailure;
        }
        // Runs of bytes are given for sound alone, where samples have one size and follow each
        // other without gaps.
        if (m_IsVideo) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        if (sample >= m_AudioSampleCount) {
            return static_cast<int32_t>(LORN_E_BOUNDS);
        }
        uint64_t samples = 0;
        uint64_t size = 0;
        uint64_t position = 0;
        // These are the public queries themselves, so their checks apply here too; lorncheck
        // passes on a failure of any of the three, and `*out` is then left unwritten.
        lorncheck(GetNumberOfContiguousSamples(track, sample, &samples));
        lorncheck(GetSampleSize(track, sample, &size));
        lorncheck(GetSamplePosition(track, sample, &position));
        // Only the whole samples the essence element holds from here on are contiguous.
        const uint64_t held = size == 0 ? 0 : (m_EssenceEnd - position) / size;
        *out = std::min(samples, held) * size;
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t PemmitSampleMapping::GetEncodedUnitSizeInBytes(uint32_t track, uint64_t unit, uint64_t* out) {
    // An encoded unit is treated as one sample, so its number is used as a sample number and the
    // same checks apply.
    return GetSampleSize(track, unit, out);
}

// Belongs before the first query. Initialize runs only once, so a callback set later serves the
// reads from then on, while the counts and offsets found through the earlier one stay.
int32_t PemmitSampleMapping::SetStorageCallback(IStorageCallback* callback) {
    if (callback == nullptr) {
        return LORN_E_POINTER;
    }
    if (m_Callback) {
        g_logger.Write(kLornLogError, "PemmitSampleMapping::SetStorageCallback.  Replacing existing callback. %s(%d)",
                       kSource, __LINE__);
    }
    m_Callback = callback;
    return LORN_OK;
}

// The queries from here on are not offered. They answer LORN_E_NOTIMPL without looking at their
// arguments, and leave the output untouched.
int32_t PemmitSampleMapping::GetSampleStride(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetSampleDependency(uint32_t, uint64_t, uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetNumberOfEncodedUnits(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitStride(uint32_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitPosition(uint32_t, uint64_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitSizeInSamples(uint32_t, uint64_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitFirstSample(uint32_t, uint64_t, uint64_t*) { return LORN_E_NOTIMPL; }
int32_t PemmitSampleMapping::GetEncodedUnitContainingSample(uint32_t, uint64_t, uint64_t*) {
    return LORN_E_NOTIMPL;
}
int32_t PemmitSampleMapping::GetNumberOfContiguousEncodedUnits(uint32_t, uint64_t, uint64_t*) {
    return LORN_E_NOTIMPL;
}
int32_t PemmitSampleMapping::RegisterSampleRangeHint(uint32_t, uint64_t, uint64_t, uint32_t*) {
    return LORN_E_NOTIMPL;
}
int32_t PemmitSampleMapping::UnregisterSampleRangeHint(uint32_t) { return LORN_E_NOTIMPL; }

}  // namespace Vesk::Impl
