// DV DIF frame packs. Offsets are from the start of the frame; a pack is an id byte and four
// data bytes, id 0xFF marking an empty pack.
#include "pirrow/dif_frame.h"

#include <climits>
#include <cstring>

#include "frame_log.h"

namespace {

// Reads packs from a DV frame in a borrowed buffer and can write timecode packs back into it.
// SetDIFData supplies the frame, and nearly every pack read goes through readPack, which checks
// bounds, emptiness and id in that order. The source pack tells the system and compression, and
// from these follow the frame size, the start of a second picture and the places of the UMID.
// SetTimecode is the one method that changes the frame, while GetTimecodeOffset computes positions
// from its arguments alone.
const unsigned long kHeaderFlags = 4;  // bit 0 clear: consumer DV
const unsigned long kTimecodePack = 110;
const unsigned long kUserBitsPack = 118;
const unsigned long kSourcePack = 448;
const unsigned long kRecDatePack = 458;
const unsigned long kRecTimePack = 463;
const unsigned long kBinaryGroupPack = 468;

const unsigned char kIdTimecode = 0x13;
const unsigned char kIdUserBits = 0x14;
const unsigned char kIdSource = 0x60;
const unsigned char kIdRecDate = 0x62;
const unsigned char kIdRecTime = 0x63;
const unsigned char kIdBinaryGroup = 0x64;
const unsigned char kIdEmpty = 0xFF;

const unsigned long kSequenceBytes = 12000;  // one DIF sequence: 150 blocks of 80 bytes
const unsigned long kPacksPerRun = 9;
// Nine packs of an id and four data bytes make 45 bytes; findUmid joins two such runs into 90.
const unsigned long kRunBytes = kPacksPerRun * 5;

// Whole-frame sizes, 0 for an unknown combination. For kCompHD720 the size covers both pictures,
// which is why GetSecondFrameOffset halves it.
unsigned long FrameSize(unsigned long system, unsigned long comp) {
    const bool is60 = system == CDIFFrame::kSystem60Hz;
    if (!is60 && system != CDIFFrame::kSystem50Hz) return 0;
    switch (comp) {
    case CDIFFrame::kCompDV25: return is60 ? 120000 : 144000;
    case CDIFFrame::kCompDV50: return is60 ? 240000 : 288000;
    case CDIFFrame::kCompHD1080:
    case CDIFFrame::kCompHD720: return is60 ? 480000 : 576000;
    default: return 0;
    }
}

// Compression code of the STYPE bits; 0 when not listed.
unsigned long CompressionOf(unsigned stype) {
    switch (stype) {
    case 0: case 1: case 3: return CDIFFrame::kCompDV25;
    case 2: case 4: case 5: case 8: case 9: return CDIFFrame::kCompDV50;
    case 20: case 21: return CDIFFrame::kCompHD1080;
    case 24: return CDIFFrame::kCompHD720;
    default: return 0;
    }
}

// Timecode positions per DIF sequence: two in every sequence, four in the first half of each
// group of G sequences.
unsigned long GroupOf(unsigned long system) {
    return system == CDIFFrame::kSystem60Hz ? 10 : system == CDIFFrame::kSystem50Hz ? 12 : 0;
}

}  // namespace

CDIFFrame::CDIFFrame() : mx_frame(nullptr), mx_size(0) {}

CDIFFrame::~CDIFFrame() = default;

// With ULONG_MAX as the size the bounds checks practically never fail, so the caller has to
// guarantee that a complete frame lies behind the pointer.
long CDIFFrame::SetDIFData(unsigned char* frame) { return SetDIFData(frame, ULONG_MAX); }

long CDIFFrame::SetDIFData(unsigned char* frame, unsigned long bufferSize) {
    PIRROW_REQUIRE_ARGUMENTS(frame);
    mx_frame = frame;
    mx_size = bufferSize;
    return FRAME_OK;
}

// Forgets the frame without freeing it; the buffer belongs to the caller.
long CDIFFrame::ResetDIFData() {
    mx_frame = nullptr;
    mx_size = 0;
    return FRAME_OK;
}

// Compares by subtraction because offset + count could overflow. With 100 bytes, offset 96 and
// count 5 fail, since only 4 bytes remain.
bool CDIFFrame::fits(unsigned long offset, unsigned long count) const {
    return offset <= mx_size && count <= mx_size - offset;
}

// Copies the four data bytes without the id, and leaves `out4` untouched on failure. The caller
// passes its own name so that the log record carries it; a null `function` suppresses logging, and
// `wrongId` may then be null as well.
long CDIFFrame::readPack(unsigned long offset, unsigned char id, unsigned char* out4, const char* wrongId,
                         const char* function) const {
    if (!fits(offset, 5)) {
        if (function) pirrow_detail::LogError(function, __FILE_NAME__, __LINE__, "Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    const unsigned char* pack = mx_frame + offset;
    // An empty pack is an ordinary state, so it gets its own result code and is not logged.
    if (pack[0] == kIdEmpty) return FRAME_ERR_EMPTY_PACK;
    if (pack[0] != id) {
        if (function) pirrow_detail::LogError(function, __FILE_NAME__, __LINE__, wrongId);
        return FRAME_ERR_INVALID_PACK;
    }
    std::memcpy(out4, pack + 1, 4);
    return FRAME_OK;
}

long CDIFFrame::readSourcePack(unsigned long offset, unsigned char* pack4, const char* function) const {
    return readPack(offset, kIdSource, pack4, "Invalid SourcePack.", function);
}

// System and compression from the source pack, without log records.
long CDIFFrame::readFormat(unsigned long& system, unsigned long& comp) const {
    unsigned char pack[4];
    const long result = readSourcePack(kSourcePack, pack, nullptr);
    if (result != FRAME_OK) return result;
    // pack[2] is frame byte 451. For 0x34, bit 0x20 selects 50 Hz and the low five bits give 20,
    // which is kCompHD1080. With an unlisted code `system` is still set although the call fails.
    system = (pack[2] & 0x20) ? kSystem50Hz : kSystem60Hz;
    comp = CompressionOf(pack[2] & 0x1F);
    return comp == 0 ? FRAME_ERR_INVALID_ARGUMENT : FRAME_OK;
}

// Clears the output before reading, so a caller that ignores a failure sees 0 and not an old
// value.
long CDIFFrame::GetVideoSystem(unsigned long* out) const {
    PIRROW_REQUIRE_ARGUMENTS(out && mx_frame);
    *out = 0;
    unsigned char pack[4];
    const long result = readSourcePack(kSourcePack, pack, __func__);
    if (result != FRAME_OK) return result;
    *out = (pack[2] & 0x20) ? kSystem50Hz : kSystem60Hz;
    return FRAME_OK;
}

long CDIFFrame::GetCompType(unsigned long* out) const {
    PIRROW_REQUIRE_ARGUMENTS(out && mx_frame);
    *out = 0;
    unsigned char pack[4];
    const long result = readSourcePack(kSourcePack, pack, __func__);
    if (result != FRAME_OK) return result;
    const unsigned long comp = CompressionOf(pack[2] & 0x1F);
    if (comp == 0) {
        PIRROW_ERROR("Invalid CompressionType.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    *out = comp;
    return FRAME_OK;
}

long CDIFFrame::GetConsumerDVFlag(bool* out) const {
    PIRROW_REQUIRE_ARGUMENTS(out && mx_frame);
    if (!fits(kHeaderFlags, 1)) {
        PIRROW_ERROR("Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    *out = (mx_frame[kHeaderFlags] & 0x01) == 0;
    return FRAME_OK;
}

// Stops at the first failure, so the outputs of the later steps are then left as the caller had
// them.
long CDIFFrame::GetVideoFormat(unsigned long* system, unsigned long* comp, bool* consumer) const {
    long result = GetVideoSystem(system);
    if (result != FRAME_OK) return result;
    result = GetCompType(comp);
    if (result != FRAME_OK) return result;
    return GetConsumerDVFlag(consumer);
}

// The size follows from the source pack and is not compared with the buffer size. Any failure
// gives 0.
unsigned long CDIFFrame::GetDIFDataSize() const {
    if (!mx_frame) return 0;
    unsigned long system = 0, comp = 0;
    if (readFormat(system, comp) != FRAME_OK) return 0;
    return FrameSize(system, comp);
}

// 240000 for 60 Hz and 288000 for 50 Hz. The result 0 covers both a failure and a format without a
// second picture.
unsigned long CDIFFrame::GetSecondFrameOffset() const {
    if (!mx_frame) return 0;
    unsigned long system = 0, comp = 0;
    if (readFormat(system, comp) != FRAME_OK || comp != kCompHD720) return 0;
    return FrameSize(system, comp) / 2;
}

// Any picture number other than 2 means the first picture. Number 2 also falls back to the first
// one when the frame is not kCompHD720, so the getters do not report that case.
unsigned long CDIFFrame::pictureOffset(unsigned long picture) const {
    return picture == 2 ? GetSecondFrameOffset() : 0;
}

long CDIFFrame::GetTimecode(unsigned char* out4, unsigned long picture) const {
    PIRROW_REQUIRE_ARGUMENTS(out4 && mx_frame);
    return readPack(pictureOffset(picture) + kTimecodePack, kIdTimecode, out4, "Invalid TimecodePack.", __func__);
}

// The two kinds are stored in different packs with different ids, at offsets 118 and 468. Both
// offset and id have to be switched together, or readPack rejects the pack.
long CDIFFrame::GetUsersBit(unsigned char* out4, eSEIDataType kind, unsigned long picture) const {
    PIRROW_REQUIRE_ARGUMENTS(out4 && mx_frame);
    unsigned long offset;
    unsigned char id;
    if (kind == SEI_DATA_SUBCODE) {
        offset = kUserBitsPack;
        id = kIdUserBits;
    } else if (kind == SEI_DATA_VAUX) {
        offset = kBinaryGroupPack;
        id = kIdBinaryGroup;
    } else {
        PIRROW_ERROR("Invalid DataType.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    return readPack(pictureOffset(picture) + offset, id, out4, "Invalid UsersbitPack.", __func__);
}

// Reads the same pack as GetUsersBit with SEI_DATA_SUBCODE, but without log records for a missing
// pack, which suits a mere probe.
long CDIFFrame::FindUsersBit(unsigned char* out4, unsigned long picture) const {
    PIRROW_REQUIRE_ARGUMENTS(out4 && mx_frame);
    return readPack(pictureOffset(picture) + kUserBitsPack, kIdUserBits, out4, nullptr, nullptr);
}

long CDIFFrame::GetRecDate(unsigned char* out4, unsigned long picture) const {
    PIRROW_REQUIRE_ARGUMENTS(out4 && mx_frame);
    return readPack(pictureOffset(picture) + kRecDatePack, kIdRecDate, out4, "Invalid RecDatePack.", __func__);
}

long CDIFFrame::GetRecTime(unsigned char* out4, unsigned long picture) const {
    PIRROW_REQUIRE_ARGUMENTS(out4 && mx_frame);
    return readPack(pictureOffset(picture) + kRecTimePack, kIdRecTime, out4, "Invalid RecTimePack.", __func__);
}

long CDIFFrame::GetCLF(unsigned char* out, unsigned long picture) const {
    PIRROW_REQUIRE_ARGUMENTS(out && mx_frame);
    unsigned char pack[4];
    const long result = readSourcePack(pictureOffset(picture) + kSourcePack, pack, __func__);
    if (result != FRAME_OK) return result;
    *out = (pack[1] >> 4) & 0x03;
    return FRAME_OK;
}

// The flag is bit 0x40 in the first data byte of the pack that GetUsersBit returns raw for
// SEI_DATA_VAUX. It is read from the first picture only.
long CDIFFrame::Get2332PulldownFlag(bool* out) const {
    PIRROW_REQUIRE_ARGUMENTS(out && mx_frame);
    unsigned char pack[4];
    const long result = readPack(kBinaryGroupPack, kIdBinaryGroup, pack, "Invalid BinaryGroupPack.", __func__);
    if (result != FRAME_OK) return result;
    *out = (pack[0] & 0x40) != 0;
    return FRAME_OK;
}

long CDIFFrame::GetPulldownFrameRate(unsigned char* out) const {
    PIRROW_REQUIRE_ARGUMENTS(out && mx_frame);
    unsigned char pack[4];
    const long result = readPack(kBinaryGroupPack, kIdBinaryGroup, pack, "Invalid BinaryGroupPack.", __func__);
    if (result != FRAME_OK) return result;
    *out = static_cast<unsigned char>((pack[1] >> 4) * 10 + (pack[1] & 0x0F));
    return FRAME_OK;
}

// The UMID bytes into `out` (64 bytes of room); `count` receives 32 or 64.
long CDIFFrame::findUmid(unsigned char* out, unsigned& count, bool quiet) const {
    if (!out || !mx_frame) return FRAME_ERR_INVALID_ARGUMENT;
    unsigned long system = 0, comp = 0;
    bool consumer = false;
    if (quiet) {
        const long result = readFormat(system, comp);
        if (result != FRAME_OK) return result;
        if (!fits(kHeaderFlags, 1)) return FRAME_ERR_INVALID_ARGUMENT;
        consumer = (mx_frame[kHeaderFlags] & 0x01) == 0;
    } else {
        const long result = GetVideoFormat(&system, &comp, &consumer);
        if (result != FRAME_OK) return result;
    }
    // Consumer DV is refused before any position is worked out.
    if (consumer) return FRAME_ERR_INVALID_ARGUMENT;

    const bool is60 = system == kSystem60Hz;
    if (!is60 && system != kSystem50Hz) return FRAME_ERR_INVALID_PACK;
    unsigned long first, second;
    // In every row the second run starts 273 bytes into the last DIF sequence: 108273 is 9 * 12000
    // + 273. For kCompHD720 both runs lie in the second picture's half, so the whole frame has to
    // be in the buffer.
    switch (comp) {
    case kCompDV25:
        first = is60 ? 96403 : 120403;
        second = is60 ? 108273 : 132273;
        break;
    case kCompDV50:
        first = is60 ? 108273 : 132273;
        second = is60 ? 228273 : 276273;
        break;
    case kCompHD1080:
    case kCompHD720:
        first = is60 ? 348273 : 420273;
        second = is60 ? 468273 : 564273;
        break;
    default:
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    if (!fits(first, kRunBytes) || !fits(second, kRunBytes)) return FRAME_ERR_INVALID_ARGUMENT;

    unsigned char sequence[2 * kRunBytes];
    std::memcpy(sequence, mx_frame + first, kRunBytes);
    std::memcpy(sequence + kRunBytes, mx_frame + second, kRunBytes);
    // Bytes 6 to 8 are data bytes of the second pack. The third one selects the length, and its
    // value equals the byte count: 0x40 is 64 and 0x20 is 32.
    if (sequence[6] != 0x44 || sequence[7] != 0x44 || (sequence[8] != 0x40 && sequence[8] != 0x20)) {
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    count = sequence[8] == 0x40 ? 64 : 32;
    unsigned taken = 0;
    // Positions divisible by 5 hold ids, as both runs start on a pack boundary and 45 is a
    // multiple of 5. 32 bytes end at position 48 and 64 bytes at position 88, so even the short
    // form reaches into the second run.
    for (unsigned pos = 9; taken < count && pos < sizeof sequence; ++pos) {
        if (pos % 5 == 0) continue;  // pack ids
        out[taken++] = sequence[pos];
    }
    return FRAME_OK;
}

long CDIFFrame::GetUMID(unsigned char* out) const {
    unsigned char umid[64];
    unsigned count = 0;
    // A null `out` is passed on as null so that findUmid rejects it before the copy below.
    // Collecting into a local buffer leaves `out` untouched on failure.
    const long result = findUmid(out ? umid : nullptr, count, false);
    if (result != FRAME_OK) return result;
    // Only 32 or 64 bytes are written and the caller is not told which, so `out` needs room for 64
    // and keeps its old bytes behind a short UMID.
    std::memcpy(out, umid, count);
    return FRAME_OK;
}

// Tests that the format, buffer size and header allow a UMID to be extracted; the extracted bytes
// themselves are not examined.
bool CDIFFrame::IsValidUMID() const {
    unsigned char umid[64];
    unsigned count = 0;
    return mx_frame && findUmid(umid, count, true) == FRAME_OK;
}

// Writes the same pack to every timecode position of one picture, replacing what is there. Unlike
// the getters, it accepts only kCompHD720 and picture 1 or 2.
long CDIFFrame::SetTimecode(const unsigned char* tc4, unsigned long picture) {
    PIRROW_REQUIRE_ARGUMENTS(tc4 && mx_frame);
    unsigned long system = 0;
    // The result is not tested here. A failed read leaves `system` at 0, and readFormat below
    // reads the same source pack and fails too.
    GetVideoSystem(&system);
    const unsigned long group = GroupOf(system);
    if (group == 0) return FRAME_ERR_INVALID_PACK;

    unsigned long system2 = 0, comp = 0;
    if (readFormat(system2, comp) != FRAME_OK || comp != kCompHD720) return FRAME_ERR_INVALID_PACK;
    unsigned long base;
    if (picture == 1) {
        base = 0;
    } else if (picture == 2) {
        base = GetSecondFrameOffset();
    } else {
        return FRAME_ERR_INVALID_PACK;
    }
    const unsigned long half = GetDIFDataSize() / 2;
    // Half the frame is one picture: 240000 / 12000 = 20 sequences at 60 Hz and 24 at 50 Hz.
    const unsigned long sequences = (half + kSequenceBytes - 1) / kSequenceBytes;
    // Refuse a short buffer before touching anything.
    if (sequences == 0 || !fits(base + (sequences - 1) * kSequenceBytes + 206, 5)) {
        PIRROW_ERROR("Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    const unsigned char pack[5] = {kIdTimecode, tc4[0], tc4[1], tc4[2], tc4[3]};
    for (unsigned long s = 0; s < sequences; ++s) {
        unsigned char* sequence = mx_frame + base + s * kSequenceBytes;
        std::memcpy(sequence + 110, pack, 5);
        std::memcpy(sequence + 190, pack, 5);
        // With a group of 10, sequences 0 to 4 and 10 to 14 get the two extra packs.
        if (s % group < group / 2) {
            std::memcpy(sequence + 126, pack, 5);
            std::memcpy(sequence + 206, pack, 5);
        }
    }
    return FRAME_OK;
}

// Lists the offsets in ascending order. DV25 at 60 Hz has 10 sequences and yields 5 * 4 + 5 * 2 =
// 30 entries. `out` is cleared only after the arguments are accepted, so a failed call keeps its
// contents.
long CDIFFrame::GetTimecodeOffset(unsigned long system, unsigned long comp, std::vector<unsigned long>& out) const {
    const unsigned long group = GroupOf(system);
    if (group == 0) {
        PIRROW_ERROR("Invalid argument.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    const bool is60 = system == kSystem60Hz;
    unsigned long size;
    switch (comp) {
    case kCompDV25: size = is60 ? 120000 : 144000; break;
    case kCompDV50:
    // Here kCompHD720 counts as one picture, half of what FrameSize returns. For the second
    // picture the caller has to add GetSecondFrameOffset to each entry.
    case kCompHD720: size = is60 ? 240000 : 288000; break;
    case kCompHD1080: size = is60 ? 480000 : 576000; break;
    default:
        PIRROW_ERROR("Invalid argument.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    out.clear();
    for (unsigned long s = 0; s * kSequenceBytes < size; ++s) {
        const unsigned long base = s * kSequenceBytes;
        out.push_back(base + 110);
        if (s % group < group / 2) {
            out.push_back(base + 126);
            out.push_back(base + 190);
            out.push_back(base + 206);
        } else {
            out.push_back(base + 190);
        }
    }
    return FRAME_OK;
}
