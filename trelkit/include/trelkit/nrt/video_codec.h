// The `videoCodec` text of the non-real-time metadata: composed from a clip's picture values and
// read back into them. Numbers are decimal in the classic locale; failures are util::assertion_failure
// with a fixed condition text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "trelkit/api/interfaces.h"
#include "trelkit/metadata/default_metadata.h"
#include "trelkit/nrt/essence_format.h"

std::string formatVideoCodec(const std::shared_ptr<TrelkitMasterMetadata>& master, bool constantBytes);
std::string formatD10VideoCodec(uint32_t bitRate);
std::string formatDVVideoCodec(uint32_t bitRate, const Subsampling& subsampling);
std::string formatMPEGHDVideoCodec(uint32_t bitRate, const PictureSize& displaySize, bool progressive,
                                   uint16_t profileAndLevel);
std::string formatMPEG4SStPVideoCodec(const MXFRational& editRate, uint32_t bitRate, const PictureSize& displaySize,
                                      bool progressive, const Subsampling& subsampling, uint32_t componentDepth,
                                      bool isRGB, bool isXYZ);
std::string formatOrvaneRawVideoCodec(const PictureSize& displaySize, uint16_t profileAndLevel);
std::string formatAVCVideoCodec(const PictureSize& displaySize, bool progressive, uint16_t profileAndLevel,
                                uint8_t profileConstraint, const MXFRational& editRate, uint32_t bitRate,
                                bool constantBytes);

int32_t parseEssenceFormat(const std::string& text);  // "valid videoCodec"
uint32_t parseVideoCodecBitRate(const std::string& text);
uint32_t parseMPEGHDBitRate(const std::string& text);     // "supported MPEG HD bitRate"
uint32_t parseMPEG4SStPBitRate(const std::string& text);  // nominal 1080-line rate at 30 frames
uint16_t parseMPEG2ProfileAndLevel(const std::string& text);
uint16_t parseOrvaneRawProfileAndLevel(const std::string& text);

// Reading into a record: what a step set before a failing step stays set.
void parseVideoCodec(const std::string& text, const std::shared_ptr<TrelkitDefaultMetadata>& metadata,
                     bool& constantBytes);
void parseMPEG4SStPChroma(const std::string& text, const std::shared_ptr<TrelkitDefaultMetadata>& metadata);
void parseAVCVideoCodec(const std::string& text, const std::shared_ptr<TrelkitDefaultMetadata>& metadata,
                        bool& constantBytes);  // "valid AVCProfileAndLevel", "supported AVC profile"
// Depth, subsampling, line map (and the studio profile's bit rate and profile and level) once the
// display size, essence format, edit rate and scan are known.
void deriveVideoLayoutParameters(const std::shared_ptr<TrelkitDefaultMetadata>& metadata);
