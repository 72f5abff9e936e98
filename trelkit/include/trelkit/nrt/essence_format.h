// Essence-format classifiers shared by the non-real-time metadata and the metadata-model creation:
// the MPEG-4 Simple Studio Profile profile-and-level value of a picture, the AVC-Intra class of a
// bit rate and the bit rate of a class. Each returns 0 when nothing applies and never fails.
#pragma once

#include <cstdint>
#include <utility>

#include "trelkit/klv/types.h"

typedef std::pair<uint32_t, uint32_t> PictureSize;  // width, height (field height when interlaced)
typedef std::pair<uint32_t, uint32_t> Subsampling;  // horizontal, vertical factor

// 226, 227, 228, 235 or 236: the smallest profile and level whose sample and bit-rate limits hold.
uint8_t estimateEditUnitSize(const PictureSize& displaySize, bool progressive, const Subsampling& subsampling,
                             uint32_t componentDepth, const MXFRational& editRate, uint32_t bitRate);

// 50, 100 or 200 from the bytes per frame at the rounded-up frame rate (24, 30, 60 or 25, 50).
uint8_t classifyMPEGHDBitRate(const MXFRational& editRate, uint32_t bitRate, const PictureSize& displaySize,
                              bool progressive);

// The class's bits per frame times the rounded-up frame rate, for the rates the class defines.
uint32_t computeAVCIntraBitRate(uint8_t avcIntraClass, bool progressive, const PictureSize& displaySize,
                                const MXFRational& editRate);
