// The fixed picture formats of the kit as lookups: essence-container bit rates, stored sizes,
// subsampling and colour siting, picture essence coding labels of MPEG-2, MPEG-4 Studio Profile,
// AVC and raw pictures (both ways), raw element sizes, the proxy picture's height and decoder
// information, and the AVC profile, level and AVC-Intra bit-rate recognition. Stateless; an input
// outside a table throws util::assertion_failure with the lookup's text.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "trelkit/klv/types.h"

namespace trelkit {

typedef std::pair<uint32_t, uint32_t> SubsamplingPair;  // horizontal, vertical

// The D-10 and DV-DIF container families with their defined variant and wrapping bytes (byte 7
// not 0). The bit rates check the same and fail "valid D-10 essence container" / "valid DV
// essence container".
bool isD10Container(const KLVKey& label);
bool isDVContainer(const KLVKey& label);
uint32_t d10BitRate(const KLVKey& essenceContainer);
uint32_t dvBitRate(const KLVKey& essenceContainer);  // variants 3F and 7F: "defined DV bit rate"

// One raw picture element's value size: plus its 24-byte key and length, a multiple of 8192
// (4096 for 0x322). Code 0 stands for 0x321.
uint32_t rawPictureElementSize(uint16_t rawProfileAndLevel, uint32_t displayWidth);
uint16_t rawProfileAndLevel(const KLVKey& pictureEssenceCoding);
KLVKey rawPictureEssenceCoding(uint16_t rawProfileAndLevel);
uint32_t rawStoredWidth(uint32_t displayWidth, uint16_t rawProfileAndLevel);
uint32_t rawStoredHeight(uint32_t displayHeight, uint16_t rawProfileAndLevel);

bool isMPEG4StudioProfileCoding(const KLVKey& pictureEssenceCoding);

// 240 at 30000/1001 and 24000/1001, 288 at 25/1; else "valid editRate".
uint32_t proxyStoredHeight(const MXFRational& editRate);
std::array<unsigned char, 18> proxyDecoderSpecificInfo(const MXFRational& editRate, const MXFRational& aspectRatio);

// With `avc` the profile is the high byte of `profileAndLevel`.
SubsamplingPair mpegSubsampling(bool mpeg4StudioProfile, uint16_t profileAndLevel, bool rgbOrXYZ, bool avc);
uint32_t mpegStoredHeight(uint32_t displayHeight);
KLVKey mpegPictureEssenceCoding(bool mpeg4StudioProfile, uint16_t profileAndLevel, bool halfVerticalResolution);
// Intra (constraint bit 0x10) High 10 and High 4:2:2 pictures get an AVC-Intra class variant when
// their class, height, scan and rate name one; `displayHeight` is a field's when interlaced.
KLVKey avcPictureEssenceCoding(uint8_t profile, uint8_t profileConstraint, uint32_t displayWidth,
                               uint32_t displayHeight, bool progressive, const MXFRational& editRate,
                               uint32_t bitRate);
// (2,2) is 6 above version 0x0102 and 0xFF up to it; (2,1) and (1,1) 0; (0,0) 0xFF.
uint8_t colourSiting(const SubsamplingPair& subsampling, uint16_t version);

// 1440 for 0x44 and 0x46, 1920 for 0x82.
uint32_t mpegHDWidth(uint16_t profileAndLevel);
// Profile and constraint of an AVC coding; an AVC-Intra class coding also replaces `bitRate` with
// its class rate when it has one at `editRate`.
void avcCodingProfile(const KLVKey& pictureEssenceCoding, const MXFRational& editRate, uint8_t& profile,
                      uint8_t& profileConstraint, uint32_t& bitRate);
// Bits per frame of the class variant times the rounded-up frame rate; 0 for other codings, a
// zero denominator, or a rate whose product leaves 32 bits.
uint32_t avcIntraBitRate(const KLVKey& pictureEssenceCoding, const MXFRational& editRate);
// The first level_idc whose limits hold, 0 when none does; AVC-Intra class codings of their own
// pictures and rates take the class's level directly.
uint8_t avcLevel(uint8_t profile, uint32_t displayWidth, uint32_t displayHeight, bool progressive,
                 const MXFRational& editRate, uint32_t bitRate, const KLVKey& pictureEssenceCoding);

}  // namespace trelkit
