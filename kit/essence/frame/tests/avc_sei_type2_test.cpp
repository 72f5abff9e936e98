// The acquisition-metadata block: lens, camera and GPS sets found by key, lengths checked.
#include "pirrow/avc_sei_type2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mostel/log.h"
#include "pirrow/frame_types.h"

namespace {

using kivo_middle_common::LogCapture;
using Bytes = std::vector<unsigned char>;

const unsigned char kLensKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0C, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00};
const unsigned char kCameraKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                      0x0C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00};
// The three keys differ only in byte 12 (0x01, 0x02, 0x7F), so a lookup that compared just the
// first 12 bytes would mix up the sets.
const unsigned char kUserKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0C, 0x02, 0x01, 0x01, 0x7F, 0x01, 0x00, 0x00};

// Appends a two-byte tag and a two-byte length, both most significant byte first, and then the
// value. Tag 0x8000 with 12 34 becomes 80 00 00 02 12 34.
void Item(Bytes& out, unsigned tag, const Bytes& value) {
    out.push_back(static_cast<unsigned char>(tag >> 8));
    out.push_back(static_cast<unsigned char>(tag));
    out.push_back(static_cast<unsigned char>(value.size() >> 8));
    out.push_back(static_cast<unsigned char>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// A set: key, BER length 83 00 00 size, items.
void PutSet(Bytes& block, size_t position, const unsigned char* key, const Bytes& items, int sizeByte = -1) {
    std::memcpy(block.data() + position, key, 16);
    // 0x83 is the BER long form with three length bytes, of which only the last is filled, so a
    // set can state at most 255 bytes. `sizeByte` replaces the true size to build sets that lie
    // about their length.
    const unsigned char length[4] = {0x83, 0x00, 0x00, static_cast<unsigned char>(sizeByte < 0 ? items.size() : sizeByte)};
    std::memcpy(block.data() + position + 16, length, 4);
    std::memcpy(block.data() + position + 20, items.data(), items.size());
}

// The items are out of tag order, and one that is not kept stands between two that are, so a
// parser has to step over it by its length. The total is 6 + 7 + 6 + 6 = 25 bytes.
Bytes LensItems() {
    Bytes items;
    Item(items, 0x8000, {0x12, 0x34});
    Item(items, 0x8002, {0x01, 0x02, 0x03});  // not kept
    Item(items, 0x8001, {0x81, 0x23});
    Item(items, 0x8004, {0x90, 0x50});
    return items;
}

TEST(AVCSEIType2, LensSet) {
    Bytes block(8704, 0x00);
    const Bytes items = LensItems();
    PutSet(block, 100, kLensKey, items);
    CAVCSEIType2 sei;
    ASSERT_EQ(sei.SetSEIData(block.data(), static_cast<unsigned>(block.size())), 0);
    Bytes out(256);
    // The order of calls matters: GetLensMetadataSize has to run before GetLensMetadata, which
    // otherwise refuses even though the block holds a valid set.
    EXPECT_EQ(sei.GetLensMetadata(out.data()), FRAME_ERR_INVALID_PACK) << "the size is asked first";
    EXPECT_EQ(sei.GetDataOffset(kLensKey), 100u);
    ASSERT_EQ(sei.GetLensMetadataSize(), items.size());
    EXPECT_EQ(sei.GetLensMetadata(nullptr), FRAME_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(sei.GetLensMetadata(out.data()), 0);
    // The copy holds the items alone, without the 16-byte key and the 4-byte length.
    EXPECT_TRUE(std::equal(items.begin(), items.end(), out.begin()));
    LENS_METATag lens{};
    ASSERT_TRUE(sei.GetLensMetaParam(lens));
    EXPECT_EQ(lens.usIrisFNumber, 0x1234);
    // 0x8123: mantissa -2,030, exponent -8 - 8.
    EXPECT_DOUBLE_EQ(lens.dFocusPositionFromImagePlane, -2030 * 1e-16);
    // 0x9050: mantissa -1,787 (0x9050 >> 4 as a signed value), exponent -7 - 8.
    EXPECT_DOUBLE_EQ(lens.dLensZoom35mmStillCameraEquivalent, -1787 * 1e-15);
    EXPECT_EQ(sei.GetCameraMetadataSize(), 0u);
}

TEST(AVCSEIType2, CameraSet) {
    Bytes items;
    Item(items, 0x8102, {0x07});
    Item(items, 0x8103, {0x01, 0x02});
    Item(items, 0x8106, {0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9});
    Item(items, 0x8108, {0, 0, 0x46, 0x50});
    Item(items, 0x8109, {0, 0, 0, 1, 0, 0, 0, 60});
    // The gain field is unsigned and takes the two bytes as they stand, so 0xFFFD comes back as
    // 0xFFFD and not as -3.
    Item(items, 0x810A, {0xFF, 0xFD});
    Item(items, 0x810B, {0x03, 0x20});
    Item(items, 0x810C, {0x00, 0x64});
    Item(items, 0x810D, {0x02});
    Item(items, 0x810E, {0x15, 0x7C});
    Item(items, 0x810F, {0x00, 0x03});
    Item(items, 0x8110, {0x00, 0x55});
    Item(items, 0x8111, {0, 0, 0, 3, 0, 0, 0, 4});
    Item(items, 0x8112, {0x02, 0x58});
    Bytes gamma;
    for (int i = 0; i < 16; ++i) gamma.push_back(static_cast<unsigned char>(0xA0 + i));
    Item(items, 0x3210, gamma);
    Item(items, 0x8100, {1, 2, 3, 4});  // not kept
    // PutSet writes the size into one byte, so a longer list would be cut silently. The 16 items
    // take 64 bytes of headers and 66 of values, 130 in all.
    ASSERT_LE(items.size(), 255u);

    Bytes block(4608, 0xFF);
    PutSet(block, 4000, kCameraKey, items);
    CAVCSEIType2 sei;
    ASSERT_EQ(sei.SetSEIData(block.data(), static_cast<unsigned>(block.size())), 0);
    ASSERT_EQ(sei.GetCameraMetadataSize(), items.size());
    Bytes out(items.size());
    ASSERT_EQ(sei.GetCameraMetadata(out.data()), 0);
    CAMERA_METATag c{};
    ASSERT_TRUE(sei.GetCameraMetaParam(c));
    EXPECT_EQ(c.ucColorCorrectionFilterWheelSetting, 7);
    EXPECT_EQ(c.usNeutralDensityFilterWheelSetting, 0x0102);
    EXPECT_EQ(c.ulCaptureFrameRate[0], 30000u);
    EXPECT_EQ(c.ulCaptureFrameRate[1], 1001u);
    EXPECT_EQ(c.ulShutterSpeedAngle, 18000u);
    EXPECT_EQ(c.ulShutterSpeedTime[1], 60u);
    EXPECT_EQ(c.usCameraMasterGainAdjustment, 0xFFFD);
    EXPECT_EQ(c.usISOSensitivity, 800);
    EXPECT_EQ(c.usElectricalExtenderMagnification, 100);
    EXPECT_EQ(c.ucAutoWhiteBalanceMode, 2);
    EXPECT_EQ(c.usWhiteBalance, 5500);
    EXPECT_EQ(c.usCameraMasterBlackLevel, 3);
    EXPECT_EQ(c.usCameraKneePoint, 0x55);
    EXPECT_EQ(c.ulCameraKneeSlope[0], 3u);
    EXPECT_EQ(c.ulCameraKneeSlope[1], 4u);
    EXPECT_EQ(c.usCameraLuminanceDynamicRange, 600);
    EXPECT_EQ(std::memcmp(c.ucCaptureGammaEquation, gamma.data(), 16), 0);
}

TEST(AVCSEIType2, BlockAndKeyEdges) {
    Bytes block(8705, 0x00);
    CAVCSEIType2 sei;
    LogCapture log;
    // 8,704 bytes is the largest block accepted, so one byte more is refused.
    EXPECT_EQ(sei.SetSEIData(block.data(), 8705), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("Invalid data size."));
    EXPECT_EQ(sei.SetSEIData(nullptr, 10), FRAME_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(log.HasMessage("Invalid argument."));
    EXPECT_EQ(sei.SetSEIData(block.data(), 8704), 0);

    // A key at position 0 reads as absent.
    PutSet(block, 0, kLensKey, LensItems());
    // GetDataOffset returns 0 for "not found", so a set at the very start cannot be told from a
    // missing one and its size is reported as 0.
    EXPECT_EQ(sei.GetLensMetadataSize(), 0u);
    EXPECT_EQ(sei.GetDataOffset(kLensKey), 0u);
    // A key in the last 16 bytes is not searched; a null key or an empty block finds nothing.
    Bytes tail(64, 0x00);
    std::memcpy(tail.data() + 48, kLensKey, 16);
    sei.SetSEIData(tail.data(), 64);
    EXPECT_EQ(sei.GetDataOffset(kLensKey), 0u);
    EXPECT_EQ(sei.GetDataOffset(nullptr), 0u);
    sei.SetSEIData(tail.data(), 0);
    EXPECT_EQ(sei.GetDataOffset(kLensKey), 0u);
}

TEST(AVCSEIType2, LengthsThatRunPastAreRefusedWithoutOverRead) {
    // Exact-size heap blocks: the sanitizer catches any read behind them.
    struct Case {
        const char* what;
        Bytes items;
        int sizeByte;       // the set's size as written (-1: the items' size)
        size_t blockSize;   // bytes of the block
        long result;
    } cases[] = {
        {"item value past the set", {0x80, 0x00, 0x00, 0x09, 0x12, 0x34}, -1, 200, FRAME_ERR_INVALID_PACK},
        {"item header cut by the set's end", {0x80, 0x00, 0x00, 0x02, 0x12, 0x34, 0x80}, -1, 200, FRAME_ERR_INVALID_PACK},
        {"known value shorter than its type", {0x80, 0x00, 0x00, 0x01, 0x12}, -1, 200, FRAME_ERR_INVALID_PACK},
        {"set size past the block", {0x80, 0x00, 0x00, 0x02, 0x12, 0x34}, 200, 60, FRAME_ERR_INVALID_PACK},
        {"exact fit", {0x80, 0x00, 0x00, 0x02, 0x12, 0x34}, -1, 36, 0},
    };
    for (const Case& c : cases) {
        // The buffer first has to be large enough for PutSet to write the whole set: 10 bytes of
        // lead, 20 of header and the items. Only then is it cut to the size under test; 36 is 10 +
        // 20 + 6, the exact fit.
        auto block = std::make_unique<Bytes>(std::max<size_t>(c.blockSize, 30 + c.items.size()), 0x00);
        PutSet(*block, 10, kLensKey, c.items, c.sizeByte);
        block->resize(c.blockSize);
        // resize alone keeps the old allocation, and a read behind the block could then go
        // unnoticed.
        block->shrink_to_fit();
        CAVCSEIType2 sei;
        ASSERT_EQ(sei.SetSEIData(block->data(), static_cast<unsigned>(block->size())), 0) << c.what;
        // The call is needed for its effect, since GetLensMetadata refuses without it. The value
        // is only printed, because the rows fix just the final result.
        const unsigned size = sei.GetLensMetadataSize();
        Bytes out(256);
        EXPECT_EQ(sei.GetLensMetadata(out.data()), c.result) << c.what << " (size " << size << ")";
    }
    // A set header cut by the block's end.
    Bytes cut(40, 0x00);
    // The key ends at 38, so only two of the four length bytes fit in the 40-byte block.
    std::memcpy(cut.data() + 22, kLensKey, 16);
    CAVCSEIType2 sei;
    sei.SetSEIData(cut.data(), 40);
    EXPECT_EQ(sei.GetLensMetadataSize(), 0u);
}

TEST(AVCSEIType2, ItemWalkLimits) {
    CAVCSEIType2 sei;
    Bytes hundred, hundredOne;
    // Items without a value take 4 bytes each, and tag 0x8002 is not kept, so the limit of 100
    // counts the items walked and not the ones stored. The parser works on the bytes passed in,
    // without a block set before.
    for (int i = 0; i < 100; ++i) Item(hundred, 0x8002, {});
    hundredOne = hundred;
    Item(hundredOne, 0x8002, {});
    EXPECT_TRUE(sei.GetLensParam(hundred.data(), static_cast<unsigned>(hundred.size())));
    EXPECT_FALSE(sei.GetLensParam(hundredOne.data(), static_cast<unsigned>(hundredOne.size())));
    EXPECT_FALSE(sei.GetLensParam(hundred.data(), 0));
    EXPECT_FALSE(sei.GetCameraParam(nullptr, 10));
}

// The user-defined set: the GPS items after a 20-byte first item, with 4-byte items between.
Bytes GpsBlock(bool withLatitude, size_t size) {
    Bytes block(size, 0x00);
    std::memcpy(block.data() + 8, kUserKey, 16);
    const unsigned char body[] = {
        0x01, 0xE2, 0x00, 0x04, 0x45, 0x23, 0x31, 0xA9,  // altitude
        0x7A, 0x7B, 0x00, 0x00,                          // another item with no value
        0x02, 0xE2, 0x00, 0x04, 0x00, 0x00, 0x55, 0xF3,  // longitude
        0x03, 0xE2, 0x00, 0x04, 0x00, 0x50, 0x42, 0x03,  // latitude
    };
    // The items start at 8 + 40 = 48: altitude at 48, the valueless item at 56, longitude at 60
    // and latitude from 68 to 75. Dropping the last 8 bytes removes exactly the latitude.
    std::memcpy(block.data() + 8 + 40, body, withLatitude ? sizeof body : sizeof body - 8);
    return block;
}

TEST(AVCSEIType2, GpsPositionAndDummyUmid) {
    Bytes block = GpsBlock(true, 512);
    CAVCSEIType2 sei;
    sei.SetSEIData(block.data(), 512);
    unsigned char altitude[4], longitude[4], latitude[4];
    ASSERT_EQ(sei.GetGPSData(altitude, longitude, latitude), 0);
    EXPECT_EQ(std::memcmp(longitude, "\x00\x00\x55\xF3", 4), 0);
    EXPECT_EQ(sei.GetGPSData(altitude, nullptr, latitude), FRAME_ERR_INVALID_ARGUMENT);
    unsigned char umid[64];
    std::memset(umid, 0x99, sizeof umid);
    ASSERT_EQ(sei.GetDummyUMID(umid), 0);
    const unsigned char expected[64] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x43, 0x33,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0x45, 0x23, 0x31, 0xA9, 0x00, 0x00, 0x55, 0xF3, 0x00, 0x50, 0x42, 0x03};
    // The initializer leaves the last 12 bytes zero, so the comparison also proves that bytes 13
    // to 39 and 52 to 63 are cleared of the 0x99 fill.
    EXPECT_EQ(std::memcmp(umid, expected, 64), 0);

    // Without the latitude: refused, the output untouched.
    Bytes partial = GpsBlock(false, 512);
    sei.SetSEIData(partial.data(), 512);
    std::memset(umid, 0x99, sizeof umid);
    // All three positions are needed before anything is written, unlike CAVCSEIData::GetDummyUMID,
    // which leaves its label behind on failure.
    EXPECT_EQ(sei.GetDummyUMID(umid), FRAME_ERR_INVALID_PACK);
    EXPECT_EQ(umid[0], 0x99);
    EXPECT_EQ(umid[63], 0x99);
    EXPECT_EQ(sei.GetDummyUMID(nullptr), FRAME_ERR_INVALID_ARGUMENT);
}

TEST(AVCSEIType2, GpsScanStopsAtTheBlockEnd) {
    // The latitude item's value would lie behind the block's end; exact-size heap buffers.
    for (size_t size : {68u, 70u, 72u, 75u, 76u, 80u}) {
        Bytes full = GpsBlock(true, 128);
        auto block = std::make_unique<Bytes>(full.begin(), full.begin() + static_cast<long>(size));
        CAVCSEIType2 sei;
        sei.SetSEIData(block->data(), static_cast<unsigned>(size));
        // The latitude value occupies bytes 72 to 75, so 76 is the first size that holds it. At 72
        // its header is complete but the value is missing, and at 75 one byte is lacking.
        EXPECT_EQ(sei.GetGPSParam(), size >= 76) << size;
    }
}

}  // namespace
