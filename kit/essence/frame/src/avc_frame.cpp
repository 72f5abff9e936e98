// The kit's user-data SEI units and the AVC-Intra and long-GOP frame objects over them.
#include "pirrow/avc_frame.h"

#include <climits>
#include <cstring>
#include <new>

#include "frame_log.h"
#include "pirrow/avc_sei_type2.h"

namespace {

// Byte position of unit 0 within the user data. Unit n starts at this value plus 8 x n, so in an
// AVC-Intra frame the recording date (unit 5) starts at 34 + 40 = 74.
const unsigned long kIntraFirstUnit = 34;
const unsigned long kLongGopFirstUnit = 28;
const unsigned long kUnitBytes = 8;
// An id byte of 0xFF marks a unit that was left empty. readUnit reports it with its own code, so
// callers can tell an absent value from a wrong pack.
const unsigned char kIdEmpty = 0xFF;

// Units and their pack ids.
const unsigned kUnitTimecode1 = 0, kUnitUserBits1 = 1, kUnitSource = 2, kUnitTimecode2 = 3, kUnitUserBits2 = 4,
               kUnitRecDate = 5, kUnitRecTime = 6, kUnitUmid = 7, kUnitEncId = 58;
// The UMID run covers units 7 to 24. Its 18 x 4 = 72 data bytes hold the four of the first unit,
// three marker bytes and then the 64 UMID bytes, with one byte to spare.
const unsigned kUmidUnits = 18;

const unsigned long kIntraBlockOffset = 512;
const unsigned long kLongGopUserData = 64;
// Measured from the start of the frame when no parameter-set block leads, which puts it 512 bytes
// after the user data at 64. CAVCGFrame::attach shifts both positions together.
const unsigned long kLongGopBlockOffset = 576;
const unsigned long kLongGopParameterSets = 2048;
// Acquisition-block sizes for 720-line and 1080-line formats. The larger equals
// CAVCSEIType2::kMaxBlockSize, so the two must change together.
const unsigned long kBlock720 = 4608;
const unsigned long kBlock1080 = 8704;

// The two standards that GetPicIDOffsetFromSlice treats as interlaced; they are the values
// StandardOf gives for system codes 1 and 2.
const unsigned long kInterlaced60 = 0x0100007C;
const unsigned long kInterlaced50 = 0x010000B2;

// First 13 bytes of the UMID that GetDummyUMID builds; the bytes after them are not part of this
// table.
const unsigned char kDummyLabel[13] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43, 0x33};

// Video standard of a source-pack system code; 0 when invalid.
unsigned long StandardOf(unsigned system) {
    // The result 0 doubles as the failure mark, so no valid system code may map to 0. The codes
    // run 1 to 4 and then 8 and 9, and whatever lies between or beyond is refused by GetFormat.
    switch (system) {
    case 1: return 0x0100007C;
    case 2: return 0x010000B2;
    case 3: return 0x0200005E;
    case 4: return 0x02000099;
    case 8: return 0x0200007C;
    case 9: return 0x020000B2;
    default: return 0;
    }
}

// Chooses the codec column in GetFormat. The 720-line codecs carry bit 0x200 and the 1080-line
// ones do not, which CAVCIFrame::attach relies on later.
bool Is720(unsigned system) { return system == 8 || system == 9; }

// Where a long-GOP unit's user data lies: 64 bytes into its SEI block. A unit that leads with the
// parameter-set block (a sequence parameter set first, after the delimiter) has that block's 2048
// bytes before its SEI block; a stream of one picture hands over no other unit.
unsigned long LongGopUserDataAt(const unsigned char* frame, unsigned long size) {
    static const unsigned char kStart[4] = {0x00, 0x00, 0x00, 0x01};
    // Eleven bytes are the most this test reads: start code (0-3), delimiter (4-5), second start
    // code (6-9) and the NAL header at 10. A null, shorter or differently starting buffer falls
    // back to the plain layout.
    if (!frame || size < 11 || std::memcmp(frame, kStart, 4) != 0) return kLongGopUserData;
    unsigned long at = 4;
    // The low five bits of a NAL header are the unit type: 9 is an access unit delimiter, 7 a
    // sequence parameter set.
    if ((frame[4] & 0x1F) == 9) {  // the delimiter: header and one byte
        if (std::memcmp(frame + 6, kStart, 4) != 0) return kLongGopUserData;
        at = 10;
    }
    // Gives 2048 + 64 = 2112 when the parameter sets lead, else 64.
    return (frame[at] & 0x1F) == 7 ? kLongGopParameterSets + kLongGopUserData : kLongGopUserData;
}

// Keyed by the long-GOP codec codes that GetFormat builds. An unknown codec, including the 0 left
// by a failed GetFormat, gives a block of 0 bytes.
unsigned long LongGopBlockSize(unsigned long codec) {
    switch (codec) {
    case 0x0400C100: case 0x0400C200: case 0x0C00C100: case 0x0C00C200: return 512;
    case 0x1000C100: case 0x2000C100: return kBlock1080;
    case 0x1000C200: case 0x2000C200: return kBlock720;
    default: return 0;
    }
}

}  // namespace

// ---- CAVCSEIData -------------------------------------------------------------------------------

CAVCSEIData::CAVCSEIData() : mx_data(nullptr), mx_firstUnit(kIntraFirstUnit), mx_size(0) {}

CAVCSEIData::~CAVCSEIData() = default;

// The caller keeps ownership and must keep the memory alive while this object reads it. With no
// size given, the limit becomes ULONG_MAX, so the hasUnits checks pass for each unit used here.
long CAVCSEIData::SetSEIData(unsigned char* data, bool intra) {
    PIRROW_REQUIRE_ARGUMENTS(data);
    mx_data = data;
    mx_firstUnit = intra ? kIntraFirstUnit : kLongGopFirstUnit;
    mx_size = ULONG_MAX;
    return FRAME_OK;
}

long CAVCSEIData::SetSEIData(unsigned char* data, bool intra, unsigned long size) {
    const long result = SetSEIData(data, intra);
    // The shorter form has just set the limit to ULONG_MAX; the real size replaces it only after
    // the pointer was accepted.
    if (result == FRAME_OK) mx_size = size;
    return result;
}

// True when `count` units from `first` end within the buffer. For the encoder id (unit 58) in
// long-GOP data the end is 28 + 59 x 8 = 500, so 499 bytes are refused and 500 are enough.
bool CAVCSEIData::hasUnits(unsigned first, unsigned count) const {
    const unsigned long end = mx_firstUnit + (first + count) * kUnitBytes;
    return end <= mx_size;
}

// Shared reader behind the single-unit getters. The caller passes its own name and message, so the
// log names the getter and not this helper. `out4` is written only on success.
long CAVCSEIData::readUnit(unsigned unit, unsigned char id, unsigned char* out4, const char* wrongId,
                           const char* function) const {
    if (!out4 || !mx_data) {
        pirrow_detail::LogError(function, __FILE_NAME__, __LINE__, "Invalid argument.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    if (!hasUnits(unit, 1)) {
        pirrow_detail::LogError(function, __FILE_NAME__, __LINE__, "Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    const unsigned char* u = mx_data + mx_firstUnit + unit * kUnitBytes;
    // Tested before the id comparison, and without a log entry: an empty unit is an ordinary
    // condition, while a foreign id is logged as an error.
    if (u[0] == kIdEmpty) return FRAME_ERR_EMPTY_PACK;
    if (u[0] != id) {
        pirrow_detail::LogError(function, __FILE_NAME__, __LINE__, wrongId);
        return FRAME_ERR_INVALID_PACK;
    }
    // Bytes 1, 4 and 7 of the unit carry no pack data and are skipped.
    out4[0] = u[2];
    out4[1] = u[3];
    out4[2] = u[5];
    out4[3] = u[6];
    return FRAME_OK;
}

long CAVCSEIData::GetTimecode(unsigned char* out4, eSEIDataType kind) const {
    if (kind == SEI_DATA_SUBCODE) return readUnit(kUnitTimecode1, 0x13, out4, "Invalid TimecodePack.", __func__);
    // Id 0x63 also marks the recording time in unit 6; the two packs are told apart by their
    // position, not by the id.
    if (kind == SEI_DATA_VAUX) return readUnit(kUnitTimecode2, 0x63, out4, "Invalid TimecodePack.", __func__);
    // Reached for a kind outside the two enumerators, so the message depends on whether the
    // pointers were usable.
    PIRROW_ERROR(out4 && mx_data ? "Invalid DataType." : "Invalid argument.");
    return FRAME_ERR_INVALID_ARGUMENT;
}

long CAVCSEIData::GetUsersBit(unsigned char* out4, eSEIDataType kind) const {
    if (kind == SEI_DATA_SUBCODE) return readUnit(kUnitUserBits1, 0x14, out4, "Invalid UsersbitPack.", __func__);
    if (kind == SEI_DATA_VAUX) return readUnit(kUnitUserBits2, 0x64, out4, "Invalid UsersbitPack.", __func__);
    PIRROW_ERROR(out4 && mx_data ? "Invalid DataType." : "Invalid argument.");
    return FRAME_ERR_INVALID_ARGUMENT;
}

long CAVCSEIData::GetSourcePack(unsigned char* out4) const {
    return readUnit(kUnitSource, 0x60, out4, "Invalid SourcePack.", __func__);
}

long CAVCSEIData::GetRecDate(unsigned char* out4) const {
    return readUnit(kUnitRecDate, 0x62, out4, "Invalid RecDate.", __func__);
}

long CAVCSEIData::GetRecTime(unsigned char* out4) const {
    return readUnit(kUnitRecTime, 0x63, out4, "Invalid RecTime.", __func__);
}

// Decodes the source pack: the low five bits of pack[2] are the system, and pack[1] is either 0xFF
// for AVC-Intra or a long-GOP rate code. With pack[1] = 0xFF and pack[2] = 0x28, system 8 gives
// standard 0x0200007C and class 1 gives codec 0xCE00. On an unlisted codec `standard` has already
// been written while `codec` keeps its old value.
long CAVCSEIData::GetFormat(unsigned long& standard, unsigned long& codec) const {
    unsigned char pack[4];
    const long result = GetSourcePack(pack);
    if (result != FRAME_OK) return result;
    const unsigned system = pack[2] & 0x1F;
    const unsigned long found = StandardOf(system);
    bool valid = found != 0;
    if (valid) {
        standard = found;
        if (pack[1] == 0xFF) {
            // AVC-Intra: class 0, 1, 2 are AVC-Intra 50, 100 and 200.
            static const unsigned long k1080[3] = {0xC900, 0xCD00, 0xD100};
            static const unsigned long k720[3] = {0xCA00, 0xCE00, 0xD200};
            // The top three bits can hold 0 to 7, but the tables have three entries, so the range
            // check must come before the lookup.
            const unsigned avcClass = pack[2] >> 5;
            valid = avcClass < 3;
            if (valid) codec = Is720(system) ? k720[avcClass] : k1080[avcClass];
        } else {
            // The rate code adds to the high bytes of the base. Code 25 with a 1080-line system
            // gives 0x0400C100 + 0x0C000000 = 0x1000C100, a key that LongGopBlockSize looks up.
            const unsigned long base = Is720(system) ? 0x0400C200 : 0x0400C100;
            switch (pack[1]) {
            case 6: codec = base; break;
            case 12: codec = base + 0x08000000; break;
            case 25: codec = base + 0x0C000000; break;
            case 50: codec = base + 0x1C000000; break;
            default: valid = false; break;
            }
        }
    }
    if (!valid) {
        PIRROW_ERROR("Invalid Format.");
        return FRAME_ERR_INVALID_PACK;
    }
    return FRAME_OK;
}

long CAVCSEIData::GetEncID(ENCID_PACKTag& pack) const {
    unsigned char d[4];
    const long result = readUnit(kUnitEncId, 0xEF, d, "Invalid EncIDPack.", __func__);
    if (result != FRAME_OK) return result;
    pack.ucField0 = d[0] & 0x0F;
    // The low nibble of d0 serves as the units digit and the high nibble of d1 as the tens: d0 =
    // 0x03 and d1 = 0x20 give 23.
    pack.ucField1 = static_cast<unsigned char>((d[0] & 0x0F) + 10 * (d[1] >> 4));
    pack.ucField2 = d[2];
    pack.ucField3 = d[3] >> 4;
    pack.ucField4 = (d[3] >> 1) & 1;
    pack.ucField5 = d[3] & 1;
    return FRAME_OK;
}

// Flattens the 18 units to five bytes each (id, then four data bytes), checks the marker and
// copies 64 bytes while stepping over the ids. Pack ids are not compared here; the marker alone
// decides. On failure `out64` is untouched and nothing is logged.
long CAVCSEIData::GetUMID(unsigned char* out64) const {
    if (!out64 || !mx_data || !hasUnits(kUnitUmid, kUmidUnits)) return FRAME_ERR_INVALID_ARGUMENT;
    unsigned char sequence[kUmidUnits * 5];
    for (unsigned n = 0; n < kUmidUnits; ++n) {
        const unsigned char* u = mx_data + mx_firstUnit + (kUnitUmid + n) * kUnitBytes;
        unsigned char* s = sequence + 5 * n;
        s[0] = u[0];
        s[1] = u[2];
        s[2] = u[3];
        s[3] = u[5];
        s[4] = u[6];
    }
    // Positions 6 to 8 are the first three data bytes of the second unit, since position 5 is that
    // unit's id.
    if (sequence[6] != 0x44 || sequence[7] != 0x44 || sequence[8] != 0x40) return FRAME_ERR_INVALID_PACK;
    unsigned taken = 0;
    // Starts at the second unit's last data byte. Multiples of 5 are ids and are skipped, so the
    // 64th byte comes from position 88, the third data byte of the last unit.
    for (unsigned pos = 9; taken < 64 && pos < sizeof sequence; ++pos) {
        if (pos % 5 != 0) out64[taken++] = sequence[pos];
    }
    return FRAME_OK;
}

// Fills bytes 0-12 with the label and 40-51 with the data of three units. Bytes 13-39 and 52-63
// are left as the caller had them, so the caller must initialise them.
long CAVCSEIData::GetDummyUMID(unsigned char* out64) const {
    PIRROW_REQUIRE_ARGUMENTS(out64 && mx_data && hasUnits(kUnitUmid, 3));
    std::memcpy(out64, kDummyLabel, sizeof kDummyLabel);
    const unsigned char* u = mx_data + mx_firstUnit + kUnitUmid * kUnitBytes;
    // The three units must carry the ids 0xE0, 0xE1 and 0xE2 in this order. The label is already
    // in `out64` when this check fails.
    if (u[0] != 0xE0 || u[kUnitBytes] != 0xE1 || u[2 * kUnitBytes] != 0xE2) return FRAME_ERR_INVALID_PACK;
    for (unsigned n = 0; n < 3; ++n) {
        const unsigned char* unit = u + n * kUnitBytes;
        unsigned char* field = out64 + 40 + 4 * n;
        field[0] = unit[2];
        field[1] = unit[3];
        field[2] = unit[5];
        field[3] = unit[6];
    }
    return FRAME_OK;
}

// Overwrites the four data bytes of unit 0 in the caller's buffer. The id byte and the second
// timecode in unit 3 keep their values.
long CAVCSEIData::SetTimecode(const unsigned char* tc4) {
    PIRROW_REQUIRE_ARGUMENTS(tc4 && mx_data && hasUnits(kUnitTimecode1, 1));
    unsigned char* u = mx_data + mx_firstUnit;
    u[2] = tc4[0];
    u[3] = tc4[1];
    u[5] = tc4[2];
    u[6] = tc4[3];
    return FRAME_OK;
}

// The offset is that of unit 0 and counts from the start of the user data, not of the frame;
// earlier contents of `out` are replaced.
long CAVCSEIData::GetTimecodeOffset(std::vector<unsigned long>& out) const {
    out.assign(1, mx_firstUnit);
    return FRAME_OK;
}

// ---- CAVCIFrame --------------------------------------------------------------------------------

CAVCIFrame::CAVCIFrame()
    : m_pucFrameData(nullptr),
      mx_frameSize(0),
      mx_seiData(new (std::nothrow) CAVCSEIData()),
      mx_seiType2(new (std::nothrow) CAVCSEIType2()) {}

// Both parsers are owned here, which is why copying is deleted. They come from a non-throwing new
// and may be null, so the methods test them before use.
CAVCIFrame::~CAVCIFrame() {
    delete mx_seiData;
    delete mx_seiType2;
}

// Attaches the user data first, because its source pack tells how long the acquisition block is.
// The frame pointer and size are stored before the checks.
long CAVCIFrame::attach(unsigned char* frame, unsigned long size, bool sized) {
    if (!mx_seiData) return FRAME_ERR_NO_SEI_PARSER;
    m_pucFrameData = frame;
    mx_frameSize = size;
    long result = sized ? mx_seiData->SetSEIData(frame, true, size) : mx_seiData->SetSEIData(frame, true);
    if (result != FRAME_OK) return result;
    unsigned long standard = 0, codec = 0;
    mx_seiData->GetFormat(standard, codec);
    if (!mx_seiType2) return FRAME_ERR_NO_SEI_PARSER;
    // A failed GetFormat leaves codec at 0, which selects the 1080-line size of 8704 bytes.
    const unsigned long blockSize = (codec & 0x200) ? kBlock720 : kBlock1080;
    // The first comparison keeps the subtraction from wrapping. A sized buffer needs 512 + 8704 =
    // 9216 bytes, or 5120 for 720 lines.
    if (sized && (size < kIntraBlockOffset || size - kIntraBlockOffset < blockSize)) {
        PIRROW_ERROR("Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    return mx_seiType2->SetSEIData(frame + kIntraBlockOffset, static_cast<unsigned>(blockSize));
}

long CAVCIFrame::SetFrameData(unsigned char* frame) { return attach(frame, ULONG_MAX, false); }

long CAVCIFrame::SetFrameData(unsigned char* frame, unsigned long size) { return attach(frame, size, true); }

long CAVCIFrame::SetSEIData(unsigned char* data) {
    if (!mx_seiData) return FRAME_ERR_NO_SEI_PARSER;
    // Clearing the frame makes the picture-id methods refuse, since user data alone contains no
    // slices to search.
    m_pucFrameData = nullptr;
    mx_frameSize = 0;
    return mx_seiData->SetSEIData(data, true);
}

long CAVCIFrame::SetSEIType2(unsigned char* data, unsigned length) {
    if (!mx_seiType2) return FRAME_ERR_NO_SEI_PARSER;
    return mx_seiType2->SetSEIData(data, length);
}

long CAVCIFrame::ResetFrameData() {
    m_pucFrameData = nullptr;
    mx_frameSize = 0;
    return FRAME_OK;
}

long CAVCIFrame::SetTimecode(const unsigned char* tc4) {
    return mx_seiData ? mx_seiData->SetTimecode(tc4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetUMID(unsigned char* out64) const {
    return mx_seiData ? mx_seiData->GetUMID(out64) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetRecTime(unsigned char* out4) const {
    return mx_seiData ? mx_seiData->GetRecTime(out4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetRecDate(unsigned char* out4) const {
    return mx_seiData ? mx_seiData->GetRecDate(out4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetFormat(unsigned long& standard, unsigned long& codec) const {
    return mx_seiData ? mx_seiData->GetFormat(standard, codec) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetUsersBit(unsigned char* out4, eSEIDataType kind) const {
    return mx_seiData ? mx_seiData->GetUsersBit(out4, kind) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetTimecode(unsigned char* out4, eSEIDataType kind) const {
    return mx_seiData ? mx_seiData->GetTimecode(out4, kind) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetGPSUMID(unsigned char* out64) {
    return mx_seiType2 ? mx_seiType2->GetDummyUMID(out64) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCIFrame::GetTimecodeOffset(std::vector<unsigned long>& out) const {
    out.assign(1, kIntraFirstUnit);
    return FRAME_OK;
}

// Standard 0x0200007C with codec 0xCE00 gives 236032 bytes. The result also bounds the slice
// search through scanLimit, so a 0 here makes that search fail at once.
unsigned long CAVCIFrame::GetAVCIFrameDataSize(unsigned long standard, unsigned long codec) const {
    // Two families: 29.97/23.98/59.94 and 25/50; interlaced standards have no 720-line sizes.
    bool family60;
    bool interlaced = false;
    switch (standard) {
    case 0x0100007C: family60 = true; interlaced = true; break;
    case 0x010000B2: family60 = false; interlaced = true; break;
    case 0x02000058: case 0x0200005E: case 0x0200007C: family60 = true; break;
    case 0x02000099: case 0x020000B2: family60 = false; break;
    default: return 0;
    }
    switch (codec) {
    case 0xC900: return family60 ? 232448 : 280576;
    case 0xCD00: return family60 ? 472064 : 568320;
    case 0xD100: return family60 ? 952320 : 1143808;
    case 0xCA00: return interlaced ? 0 : family60 ? 116224 : 140288;
    case 0xCE00: return interlaced ? 0 : family60 ? 236032 : 284160;
    case 0xD200: return interlaced ? 0 : family60 ? 476160 : 571904;
    default: return 0;
    }
}

// Offsets count from the first bit of the slice's start code. They grow down the picture because
// an H.264 slice header begins with its first macroblock number in a variable-length code.
std::array<unsigned long, 10> CAVCIFrame::GetPicIDOffsetFromSlice(unsigned long standard, unsigned long codec) const {
    const bool interlaced = standard == kInterlaced60 || standard == kInterlaced50;
    switch (codec) {
    case 0xC900:
        if (interlaced) return {54, 70, 72, 72, 74, 74, 74, 76, 76, 76};
        return {53, 71, 73, 73, 75, 75, 75, 77, 77, 77};
    case 0xCD00:
    case 0xD100:
        if (interlaced) return {54, 70, 72, 74, 74, 74, 76, 76, 76, 76};
        return {53, 71, 73, 75, 75, 75, 77, 77, 77, 77};
    case 0xCA00: return {53, 69, 71, 71, 73, 73, 73, 73, 75, 75};
    case 0xCE00:
    case 0xD200: return {53, 69, 71, 73, 73, 73, 75, 75, 75, 75};
    default: return {};
    }
}

// Bytes of the frame that may be read: the format's frame size, within the caller's buffer.
unsigned long CAVCIFrame::scanLimit(unsigned long standard, unsigned long codec) const {
    // Without a caller's size mx_frameSize is ULONG_MAX, so the format's frame size is the limit.
    const unsigned long size = GetAVCIFrameDataSize(standard, codec);
    return size < mx_frameSize ? size : mx_frameSize;
}

// Scans for ten start codes followed by the slice header byte 0x65 and records where each picture
// id begins. An unreadable format returns the plain value 255 instead of a FRAME_ERR code. When
// fewer than ten slices turn up, `out` holds those found so far.
long CAVCIFrame::GetPictureIDOffset(std::vector<unsigned long>& out) const {
    if (!m_pucFrameData) {
        PIRROW_ERROR("m_pucFrameData is NULL");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    out.clear();
    unsigned long standard = 0, codec = 0;
    if (!mx_seiData || mx_seiData->GetFormat(standard, codec) != FRAME_OK) return 255;
    const std::array<unsigned long, 10> offsets = GetPicIDOffsetFromSlice(standard, codec);
    const unsigned long limit = scanLimit(standard, codec);
    static const unsigned char kSliceStart[5] = {0x00, 0x00, 0x00, 0x01, 0x65};
    for (unsigned long i = 0; out.size() < offsets.size(); ++i) {
        // The first test covers a limit of 0 and keeps the subtraction from wrapping; the second
        // leaves five bytes for the comparison.
        if (i >= limit || limit - i < 5) return FRAME_ERR_INVALID_PACK;
        // out.size() is the index of the slice just found. A first slice at byte 10000 of an
        // interlaced 0xCD00 frame gives 8 x 10000 + 54 = 80054.
        if (std::memcmp(m_pucFrameData + i, kSliceStart, 5) == 0) out.push_back(8 * i + offsets[out.size()]);
    }
    return FRAME_OK;
}

unsigned long CAVCIFrame::GetPictureID() const {
    if (!m_pucFrameData) return 255;
    std::vector<unsigned long> offsets;
    if (GetPictureIDOffset(offsets) != FRAME_OK || offsets.size() != 10) return 255;
    unsigned long standard = 0, codec = 0;
    mx_seiData->GetFormat(standard, codec);
    const unsigned long limit = scanLimit(standard, codec);
    // 256 means no slice read yet; a five-bit value cannot reach it.
    unsigned long id = 256;
    for (unsigned long o : offsets) {
        // The field may run into the following byte, so that byte must be within the limit too.
        if (o / 8 + 1 >= limit) return 255;
        // Joins two bytes and shifts the five-bit field to the bottom. For offset 80054 the byte
        // is 10006 and the bit 6, so the shift is 5 and bits 6 to 10 remain. Even at bit 7 the
        // field ends within the 16 bits.
        const unsigned v = ((m_pucFrameData[o / 8] * 256u + m_pucFrameData[o / 8 + 1]) >> (11 - o % 8)) & 0x1F;
        if (id != 256 && v != id) return 255;
        id = v;
    }
    return id >= 4 && id <= 6 ? id : 255;
}

// ---- CAVCGFrame --------------------------------------------------------------------------------

CAVCGFrame::CAVCGFrame()
    : mx_seiData(new (std::nothrow) CAVCSEIData()), mx_seiType2(new (std::nothrow) CAVCSEIType2()) {}

CAVCGFrame::~CAVCGFrame() {
    delete mx_seiData;
    delete mx_seiType2;
}

// Finds the layout, attaches the user data, then sizes the block from its format. The positions
// are 64 and 576, or 2112 and 2624 when parameter sets lead. The unsized form still reads up to 11
// leading bytes to decide.
long CAVCGFrame::attach(unsigned char* frame, unsigned long size, bool sized) {
    if (!mx_seiData) return FRAME_ERR_NO_SEI_PARSER;
    const unsigned long userAt = LongGopUserDataAt(frame, size);
    const unsigned long blockAt = userAt - kLongGopUserData + kLongGopBlockOffset;
    // Must precede the SetSEIData call below, where size - userAt would wrap for a shorter buffer.
    if (sized && frame && size < userAt) {
        PIRROW_ERROR("Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    // A null frame is passed on as null; adding the offset would turn it into an address that
    // looks usable.
    unsigned char* userData = frame ? frame + userAt : nullptr;
    long result = sized ? mx_seiData->SetSEIData(userData, false, size - userAt)
                        : mx_seiData->SetSEIData(userData, false);
    if (result != FRAME_OK) return result;
    unsigned long standard = 0, codec = 0;
    mx_seiData->GetFormat(standard, codec);
    if (!mx_seiType2) return FRAME_ERR_NO_SEI_PARSER;
    const unsigned long blockSize = LongGopBlockSize(codec);
    if (sized && (size < blockAt || size - blockAt < blockSize)) {
        PIRROW_ERROR("Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    return mx_seiType2->SetSEIData(frame + blockAt, static_cast<unsigned>(blockSize));
}

long CAVCGFrame::SetFrameData(unsigned char* frame) { return attach(frame, ULONG_MAX, false); }

long CAVCGFrame::SetFrameData(unsigned char* frame, unsigned long size) { return attach(frame, size, true); }

// Takes the start of the user data itself, so no 64-byte or 2112-byte offset is applied as in
// SetFrameData.
long CAVCGFrame::SetSEIData(unsigned char* data) {
    return mx_seiData ? mx_seiData->SetSEIData(data, false) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::SetSEIType2(unsigned char* data, unsigned length) {
    return mx_seiType2 ? mx_seiType2->SetSEIData(data, length) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::SetTimecode(const unsigned char* tc4) {
    return mx_seiData ? mx_seiData->SetTimecode(tc4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetUMID(unsigned char* out64) const {
    return mx_seiData ? mx_seiData->GetUMID(out64) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetEncID(ENCID_PACKTag& pack) const {
    return mx_seiData ? mx_seiData->GetEncID(pack) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetRecTime(unsigned char* out4) const {
    return mx_seiData ? mx_seiData->GetRecTime(out4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetRecDate(unsigned char* out4) const {
    return mx_seiData ? mx_seiData->GetRecDate(out4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetFormat(unsigned long& standard, unsigned long& codec) const {
    return mx_seiData ? mx_seiData->GetFormat(standard, codec) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetSourcePack(unsigned char* out4) const {
    return mx_seiData ? mx_seiData->GetSourcePack(out4) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetUsersBit(unsigned char* out4, eSEIDataType kind) const {
    return mx_seiData ? mx_seiData->GetUsersBit(out4, kind) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetTimecode(unsigned char* out4, eSEIDataType kind) const {
    return mx_seiData ? mx_seiData->GetTimecode(out4, kind) : FRAME_ERR_NO_SEI_PARSER;
}

long CAVCGFrame::GetGPSUMID(unsigned char* out64) {
    return mx_seiType2 ? mx_seiType2->GetDummyUMID(out64) : FRAME_ERR_NO_SEI_PARSER;
}

// ---- NAL form conversion -----------------------------------------------------------------------

namespace {

// Reads four bytes, so the caller must make sure they exist.
bool IsStartCode(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

// Stores the low 32 bits, high byte first: 300 becomes 00 00 01 2C.
void PutSize(unsigned char* p, unsigned long size) {
    p[0] = static_cast<unsigned char>(size >> 24);
    p[1] = static_cast<unsigned char>(size >> 16);
    p[2] = static_cast<unsigned char>(size >> 8);
    p[3] = static_cast<unsigned char>(size);
}

}  // namespace

// Each prefix is rewritten once the next start code shows where its unit ends. 00 00 00 01 67 AA
// 00 00 00 01 68 BB becomes 00 00 00 02 67 AA 00 00 00 02 68 BB. Three-byte start codes do not
// split units and stay in the payload.
int StartcodeToSize(unsigned char* buffer, unsigned long length) {
    if (!buffer || length <= 4) return 0;
    // A buffer that does not begin with a start code would lose its first four bytes.
    if (!IsStartCode(buffer)) return 0;
    unsigned long unitStart = 0;
    // Stops before the last four bytes, so a start code at the very end counts as payload of the
    // last unit. Two start codes cannot overlap, so i - unitStart is at least 4 and the size below
    // cannot wrap.
    for (unsigned long i = 1; i < length - 4; ++i) {
        if (!IsStartCode(buffer + i)) continue;
        PutSize(buffer + unitStart, i - unitStart - 4);
        unitStart = i;
    }
    // The last unit has no following start code; it runs to the end of the buffer.
    PutSize(buffer + unitStart, length - unitStart - 4);
    return 1;
}

// Hops from prefix to prefix using the sizes, so the payload is not searched. A length of 0
// succeeds with nothing to do.
int SizeToStartCode(unsigned char* buffer, unsigned long length) {
    if (!buffer) return 0;
    unsigned long position = 0;
    while (position < length) {
        if (length - position < 4) return 0;  // a size field cut off by the end
        // The cast widens the first byte before the shift, so a value of 0x80 or more does not
        // overflow a signed int.
        const unsigned long size = static_cast<unsigned long>(buffer[position]) << 24 | buffer[position + 1] << 16 |
                                   buffer[position + 2] << 8 | buffer[position + 3];
        // Checked before the prefix is overwritten, so the failing unit keeps its size field. It
        // also keeps `position` from passing `length`.
        if (size > length - position - 4) return 0;
        buffer[position] = 0;
        buffer[position + 1] = 0;
        buffer[position + 2] = 0;
        buffer[position + 3] = 1;
        // The 4 covers the prefix, so a unit of size 0 still moves the loop forward.
        position += size + 4;
    }
    return 1;
}
