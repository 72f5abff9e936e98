// The format table: one row per type code, and the six quantisation-table groups.
#pragma once

#include <cstdint>

namespace kelvar {

enum class Rate : uint8_t { k23_98, k25, k29_97, k50, k59_94, k100, k119_88 };

enum class QuantGroup : uint8_t { C50_1080I, C50_1080P, C50_720P, C100_1080I, C100_1080P, C100_720P };

struct FormatRow {
    int32_t typeCode;
    int32_t avcClass;  // 50, 100 or 200
    int32_t width;
    int32_t height;  // coded: 1088 or 720
    bool interlaced;
    Rate rate;
    int32_t frameSize;
    int32_t pictureBudget;
    uint8_t formatByte;
    uint8_t encId[3];  // variants 0, 1, 2
    uint8_t levelIdc;
    QuantGroup group;
};

// The row of a type code, or null.
const FormatRow* FindFormatRow(int32_t typeCode);
// All 42 rows, in type-code order.
const FormatRow* FormatRows(int* count);

// Scaling lists in transmission (zig-zag) order: the 4x4 chroma list and the 8x8 luma list of a group.
const uint8_t* ChromaScalingList(QuantGroup group);
const uint8_t* LumaScalingList(QuantGroup group);

}  // namespace kelvar
