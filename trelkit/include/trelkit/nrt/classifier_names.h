// The essence-format classifiers under the names and argument lists that the metadata-model
// creation and its constraint checks use. Results equal the classifiers' own.
#pragma once

#include <cstdint>

#include "trelkit/nrt/essence_format.h"

// The studio profile-and-level byte, 0 when none fits.
inline uint8_t mpeg4StudioProfileLevel(uint32_t displayWidth, uint32_t displayHeight, bool progressive,
                                       uint32_t horizontalSubsampling, uint32_t verticalSubsampling,
                                       uint32_t componentDepth, const MXFRational& editRate, uint32_t bitRate) {
    return estimateEditUnitSize(PictureSize(displayWidth, displayHeight), progressive,
                                Subsampling(horizontalSubsampling, verticalSubsampling), componentDepth, editRate,
                                bitRate);
}

// 50, 100 or 200, else 0.
inline uint8_t avcIntraClass(const MXFRational& editRate, uint32_t bitRate, const PictureSize& displaySize,
                             bool progressive) {
    return classifyMPEGHDBitRate(editRate, bitRate, displaySize, progressive);
}
