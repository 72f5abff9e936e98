// Acquisition-metadata block: lens, camera and GPS sets. Every length read from the block is
// checked against the block before anything is read behind it.
#include "pirrow/avc_sei_type2.h"

#include <cmath>
#include <cstring>

#include "frame_log.h"
#include "pirrow/frame_types.h"

namespace {

// Finds sets inside a borrowed metadata block by scanning for their 16-byte keys, then decodes the
// tag/size/value items into member structs. SetSEIData has to come first. For lens and camera
// data, the size call records where the set lies, the metadata call copies and parses it from
// there, and the param call hands out the decoded struct. GPS data takes its own path: GetGPSParam
// looks up its key itself and steps through the bytes behind it, and both the GPS getter and the
// dummy UMID are built from the values it stores.
const unsigned char kLensKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0C, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00};
const unsigned char kCameraKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                      0x0C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00};
const unsigned char kUserKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0C, 0x02, 0x01, 0x01, 0x7F, 0x01, 0x00, 0x00};
const unsigned char kDummyLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43};

const unsigned kSetHeader = 20;  // key and four length bytes
const unsigned kGpsScanStart = 40;
const unsigned kMaxItems = 100;
const unsigned kGpsSteps = 101;

unsigned short Be16(const unsigned char* p) { return static_cast<unsigned short>(p[0] << 8 | p[1]); }
unsigned int Be32(const unsigned char* p) {
    // The cast comes before the shift because p[0] would otherwise promote to int, and a byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<unsigned int>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The 16-bit coded number: mantissa v >> 4 and decimal exponent (v >> 12) - 8, both shifts
// of the signed value.
double CodedNumber(const unsigned char* p) {
    const short v = static_cast<short>(Be16(p));
    // For 0x5120 the mantissa is 0x512 = 1298 and the exponent 5 - 8 = -3, giving 1.298. The
    // arithmetic is done in double, so negative exponents keep their fraction.
    return (v >> 4) * std::pow(10.0, (v >> 12) - 8);
}

// Bytes a known value needs; 0 for a tag that is not decoded.
unsigned LensValueSize(unsigned tag) {
    switch (tag) {
    case 0x8000: case 0x8001: case 0x8004: return 2;
    default: return 0;
    }
}

// This table and the switch in GetCameraParam have to stay in step. A tag listed only in the
// switch is skipped as unknown, and a size given too small here would let the decoder read behind
// the item's value.
unsigned CameraValueSize(unsigned tag) {
    switch (tag) {
    case 0x8102: case 0x810D: return 1;
    case 0x8103: case 0x810A: case 0x810B: case 0x810C: case 0x810E: case 0x810F: case 0x8110: case 0x8112: return 2;
    case 0x8108: return 4;
    case 0x8106: case 0x8109: case 0x8111: return 8;
    case 0x3210: return 16;
    default: return 0;
    }
}

// Walks local-set items; `decode(tag, value)` is called for every item whose value holds at
// least `valueSize(tag)` bytes.
template <typename Size, typename Decode>
bool WalkItems(const unsigned char* items, unsigned length, Size valueSize, Decode decode) {
    if (!items || length == 0) return false;
    unsigned long position = 0;
    for (unsigned item = 0; position < length; ++item) {
        // Reached only while bytes remain, so exactly 100 items filling the length pass and a
        // 101st fails.
        if (item == kMaxItems) return false;
        if (length - position < 4) return false;
        const unsigned tag = Be16(items + position);
        const unsigned size = Be16(items + position + 2);
        // The item header was checked just above, so this subtraction cannot wrap. Unknown tags go
        // through the same test, since their size also moves the position.
        if (size > length - position - 4) return false;
        const unsigned need = valueSize(tag);
        if (need != 0) {
            // A longer value than needed is accepted; the decoder uses its leading bytes and the
            // step below still skips the full size.
            if (size < need) return false;
            decode(tag, items + position + 4);
        }
        position += 4 + size;
    }
    return true;
}

}  // namespace

CAVCSEIType2::CAVCSEIType2()
    : mx_block(nullptr),
      mx_length(0),
      mx_altitude{},
      mx_longitude{},
      mx_latitude{},
      mx_hasAltitude(false),
      mx_hasLongitude(false),
      mx_hasLatitude(false),
      mx_dummyUmid{},
      mx_lensPosition(0),
      mx_lensSize(0),
      mx_lens{},
      mx_cameraPosition(0),
      mx_cameraSize(0),
      mx_camera{} {}

CAVCSEIType2::~CAVCSEIType2() = default;

long CAVCSEIType2::SetSEIData(unsigned char* block, unsigned length) {
    PIRROW_REQUIRE_ARGUMENTS(block);
    if (length > kMaxBlockSize) {
        PIRROW_ERROR("Invalid data size.");
        return FRAME_ERR_INVALID_ARGUMENT;
    }
    // Only the pointer is kept, so the caller has to keep the block alive and unchanged in place
    // while this object reads from it.
    mx_block = block;
    mx_length = length;
    mx_hasAltitude = mx_hasLongitude = mx_hasLatitude = false;
    // Old positions must not outlive their block: copySet subtracts them from the new length, and
    // with a shorter block that subtraction would wrap.
    mx_lensPosition = mx_cameraPosition = 0;
    mx_lensSize = mx_cameraSize = 0;
    return FRAME_OK;
}

// Linear search at every byte offset, with no alignment assumed. The result 0 means not found, so
// a key at the very start of the block counts as absent too. The length test up front keeps
// mx_length - 16 from wrapping into a huge bound.
unsigned long CAVCSEIType2::GetDataOffset(const unsigned char* key16) const {
    if (!mx_block || !key16 || mx_length <= 16) return 0;
    for (unsigned long p = 0; p < mx_length - 16; ++p) {
        if (std::memcmp(mx_block + p, key16, 16) == 0) return p;
    }
    return 0;
}

// Stores the position and size that copySet uses later. On failure both become 0, which copySet
// rejects. The size is not compared with the block here, so a nonzero result does not yet mean
// that the whole set is present.
unsigned CAVCSEIType2::findSet(const unsigned char* key, unsigned long& position, unsigned& size) const {
    position = GetDataOffset(key);
    size = 0;
    // The size byte and the items must lie in the block.
    if (position == 0 || position + kSetHeader > mx_length) {
        position = 0;
        return 0;
    }
    // Offset 19 is the last of the four length bytes, so a set size is at most 255.
    size = mx_block[position + 19];
    return size;
}

// Has to run before GetLensMetadata, which uses the position and size recorded here. The result is
// also the room the caller's buffer needs; 0 means no set was found or the set is empty.
unsigned CAVCSEIType2::GetLensMetadataSize() { return findSet(kLensKey, mx_lensPosition, mx_lensSize); }

unsigned CAVCSEIType2::GetCameraMetadataSize() { return findSet(kCameraKey, mx_cameraPosition, mx_cameraSize); }

long CAVCSEIType2::copySet(unsigned long position, unsigned size, unsigned char* out) const {
    if (!mx_block || position == 0 || size == 0) return FRAME_ERR_INVALID_PACK;
    // findSet guarantees position + 20 <= mx_length, so the subtraction cannot wrap. With a
    // 200-byte block and position 100, a size of 80 just fits and 81 is refused.
    if (size > mx_length - position - kSetHeader) return FRAME_ERR_INVALID_PACK;  // set runs past the block
    std::memcpy(out, mx_block + position + kSetHeader, size);
    return FRAME_OK;
}

// The raw items are copied out first and parsed from that copy, so `out` is already filled when a
// malformed item makes the call fail. Without a prior successful GetLensMetadataSize the position
// is 0 and the call returns FRAME_ERR_INVALID_PACK.
long CAVCSEIType2::GetLensMetadata(unsigned char* out) {
    if (!out) return FRAME_ERR_INVALID_ARGUMENT;
    const long result = copySet(mx_lensPosition, mx_lensSize, out);
    if (result != FRAME_OK) return result;
    return GetLensParam(out, mx_lensSize) ? FRAME_OK : FRAME_ERR_INVALID_PACK;
}

long CAVCSEIType2::GetCameraMetadata(unsigned char* out) {
    if (!out) return FRAME_ERR_INVALID_ARGUMENT;
    const long result = copySet(mx_cameraPosition, mx_cameraSize, out);
    if (result != FRAME_OK) return result;
    return GetCameraParam(out, mx_cameraSize) ? FRAME_OK : FRAME_ERR_INVALID_PACK;
}

// A tag missing from the set leaves its field as it was, which may be the value from an earlier
// parse.
bool CAVCSEIType2::GetLensParam(const unsigned char* items, unsigned length) {
    return WalkItems(items, length, LensValueSize, [this](unsigned tag, const unsigned char* v) {
        switch (tag) {
        case 0x8000: mx_lens.usIrisFNumber = Be16(v); break;
        case 0x8001: mx_lens.dFocusPositionFromImagePlane = CodedNumber(v); break;
        case 0x8004: mx_lens.dLensZoom35mmStillCameraEquivalent = CodedNumber(v); break;
        }
    });
}

bool CAVCSEIType2::GetCameraParam(const unsigned char* items, unsigned length) {
    return WalkItems(items, length, CameraValueSize, [this](unsigned tag, const unsigned char* v) {
        CAMERA_METATag& c = mx_camera;
        switch (tag) {
        case 0x8102: c.ucColorCorrectionFilterWheelSetting = v[0]; break;
        case 0x8103: c.usNeutralDensityFilterWheelSetting = Be16(v); break;
        // Eight-byte values are two big-endian 32-bit numbers, kept as a pair without dividing one
        // by the other.
        case 0x8106: c.ulCaptureFrameRate[0] = Be32(v); c.ulCaptureFrameRate[1] = Be32(v + 4); break;
        case 0x8108: c.ulShutterSpeedAngle = Be32(v); break;
        case 0x8109: c.ulShutterSpeedTime[0] = Be32(v); c.ulShutterSpeedTime[1] = Be32(v + 4); break;
        case 0x810A: c.usCameraMasterGainAdjustment = Be16(v); break;
        case 0x810B: c.usISOSensitivity = Be16(v); break;
        case 0x810C: c.usElectricalExtenderMagnification = Be16(v); break;
        case 0x810D: c.ucAutoWhiteBalanceMode = v[0]; break;
        case 0x810E: c.usWhiteBalance = Be16(v); break;
        case 0x810F: c.usCameraMasterBlackLevel = Be16(v); break;
        case 0x8110: c.usCameraKneePoint = Be16(v); break;
        case 0x8111: c.ulCameraKneeSlope[0] = Be32(v); c.ulCameraKneeSlope[1] = Be32(v + 4); break;
        case 0x8112: c.usCameraLuminanceDynamicRange = Be16(v); break;
        case 0x3210: std::memcpy(c.ucCaptureGammaEquation, v, 16); break;
        }
    });
}

// Succeeds even when nothing has been parsed; the caller then gets the struct's initial contents.
bool CAVCSEIType2::GetLensMetaParam(LENS_METATag& out) const {
    out = mx_lens;
    return true;
}

bool CAVCSEIType2::GetCameraMetaParam(CAMERA_METATag& out) const {
    out = mx_camera;
    return true;
}

// Looks for three entries, each a two-byte tag with the value at offset 4. The found flags and
// values last until the next SetSEIData, so after a success a repeated call ends in its first
// step.
bool CAVCSEIType2::GetGPSParam() {
    if (!mx_block || mx_length == 0) return false;
    const unsigned long key = GetDataOffset(kUserKey);
    if (key == 0) return false;
    unsigned long position = key + kGpsScanStart;
    for (unsigned step = 0; step < kGpsSteps; ++step) {
        // The first comparison is needed because a key near the end of the block puts the scan
        // start beyond it, and the subtraction would then wrap.
        if (position > mx_length || mx_length - position < 2) return false;
        unsigned char* target = nullptr;
        bool* found = nullptr;
        if (mx_block[position + 1] == 0xE2) {
            switch (mx_block[position]) {
            case 0x01: target = mx_altitude; found = &mx_hasAltitude; break;
            case 0x02: target = mx_longitude; found = &mx_hasLongitude; break;
            case 0x03: target = mx_latitude; found = &mx_hasLatitude; break;
            }
        }
        if (target) {
            if (mx_length - position < 8) return false;  // the value would run past the block
            std::memcpy(target, mx_block + position + 4, 4);
            *found = true;
            // A match uses up tag, filler and value, 8 bytes; anything else advances by 4. A match
            // at 140 therefore continues at 148, and a miss at 144.
            position += 8;
        } else {
            position += 4;
        }
        if (mx_hasAltitude && mx_hasLongitude && mx_hasLatitude) return true;
    }
    return false;
}

// Copies the raw four-byte values without converting them. The outputs stay untouched unless all
// three were found.
long CAVCSEIType2::GetGPSData(unsigned char* altitude4, unsigned char* longitude4, unsigned char* latitude4) {
    if (!altitude4 || !longitude4 || !latitude4) return FRAME_ERR_INVALID_ARGUMENT;
    if (!GetGPSParam()) return FRAME_ERR_INVALID_PACK;
    std::memcpy(altitude4, mx_altitude, 4);
    std::memcpy(longitude4, mx_longitude, 4);
    std::memcpy(latitude4, mx_latitude, 4);
    return FRAME_OK;
}

// Relies on GetGPSParam having filled the three GPS arrays. Bytes 13 to 39 and those from 52 on
// are not written here and keep the zeros set by the constructor.
bool CAVCSEIType2::CreateDummyUMID() {
    std::memcpy(mx_dummyUmid, kDummyLabel, sizeof kDummyLabel);
    mx_dummyUmid[12] = 0x33;
    std::memcpy(mx_dummyUmid + 40, mx_altitude, 4);
    std::memcpy(mx_dummyUmid + 44, mx_longitude, 4);
    std::memcpy(mx_dummyUmid + 48, mx_latitude, 4);
    return true;
}

long CAVCSEIType2::GetDummyUMID(unsigned char* out64) {
    if (!out64) return FRAME_ERR_INVALID_ARGUMENT;
    if (!GetGPSParam()) return FRAME_ERR_INVALID_PACK;
    CreateDummyUMID();
    std::memcpy(out64, mx_dummyUmid, sizeof mx_dummyUmid);
    return FRAME_OK;
}
