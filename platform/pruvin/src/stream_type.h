// Stream types of the kit's AVC-Intra formats: what a frame's parameter sets or source pack name,
// and what each type implies (picture size, frame extent, the 512-byte parameter-set block).
#pragma once

#include <cstdint>

namespace pruvin {

constexpr uint32_t kParameterSetBlock = 512;

struct StreamFormat {
    uint32_t standard = 0;    // video-standard code
    uint32_t codec = 0;       // AVC-Intra compression code
    uint32_t width = 0;
    uint32_t height = 0;
    bool interlaced = false;
    bool chroma420 = false;   // class 50
    uint32_t frameSize = 0;   // bytes of the frame behind the parameter-set block
};

// The format of a stream type; false for a type that names none of the kit's formats.
bool FormatOfType(uint32_t stype, StreamFormat* out);
uint32_t TypeOf(uint32_t standard, uint32_t codec);

// True when the frame starts with the 512-byte block (access-unit delimiter, then a sequence
// parameter set inside the block).
bool StartsWithParameterSets(const uint8_t* frame);

// The stream type named by the frame: 0 when neither its parameter sets nor its source pack name
// one of the kit's formats. Reads at most the first 1024 bytes.
uint32_t TypeOfFrame(const uint8_t* frame);

}  // namespace pruvin
