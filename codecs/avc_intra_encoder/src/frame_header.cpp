// The header area in front of the slices: filler or access unit delimiter, the UMID SEI with the
// kit's packs and the encoder-ID pack, and the VANC SEI.
#include <cstring>

#include "enc_records.h"

namespace kelvar {
namespace {

constexpr uint8_t kIdentifier[16] = {0xF7, 0x49, 0x3E, 0xB3, 0xD4, 0x00, 0x47, 0x96,
                                     0x86, 0x86, 0xC9, 0x70, 0x7B, 0x64, 0x37, 0x2A};

// Bytes 0..33: filler unit, UMID SEI start, identifier and "UMID".
void WriteStart(uint8_t* out, uint64_t frameNumber) {
    const uint8_t start[14] = {0, 0, 0, 1, 0x0C, 0x80, 0, 0, 0, 1, 0x06, 0x05, 0xFF, 0xF2};
    std::memcpy(out, start, sizeof start);
    if (frameNumber != 0) out[4] = 0x09, out[5] = 0x10;
    std::memcpy(out + 14, kIdentifier, 16);
    std::memcpy(out + 30, "UMID", 4);
}

// A five-byte pack (tag, d1..d4) as tag, FF, d1, d2, FF, d3, d4, FF.
void WritePack(uint8_t* out, const uint8_t* pack) {
    const uint8_t bytes[8] = {pack[0], 0xFF, pack[1], pack[2], 0xFF, pack[3], pack[4], 0xFF};
    std::memcpy(out, bytes, 8);
}

void WriteSourcePack(uint8_t* out, const EncFrame* frame) {
    const uint8_t bytes[8] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF, frame->formatByte, static_cast<uint8_t>(frame->is420 ? 0x10 : 0xFF), 0xFF};
    std::memcpy(out + 50, bytes, 8);
}

// Bytes 498..511: encoder-ID pack, FF fill, the SEI's stop bit.
void WriteEncoderIdPack(uint8_t* out, const EncFrame* frame, int32_t inputKind, uint64_t frameNumber) {
    const uint8_t bytes[14] = {0xEF, 0xFF, 0xF3, 0x20, 0xFF, frame->encId[frameNumber % 3],
                               static_cast<uint8_t>(inputKind * 16 + 12), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
    std::memcpy(out + 498, bytes, sizeof bytes);
}

struct VancLayout {
    int32_t sizeBytes;  // payload-size bytes: FF x (sizeBytes - 1), then the last one
    uint8_t lastSize;
    int32_t data;       // first byte after "VANC"
    int32_t stop;       // the SEI's stop bit
    int32_t end;        // end of the header area
};

VancLayout VancLayoutOf(int32_t codedHeight) {
    if (codedHeight == 1088) return {23, 0xAA, 561, 6321, 9216};
    return {12, 0x5F, 550, 3430, 5120};
}

// The VANC SEI: the caller's data escaped, its closing 80, FF up to the stop bit, zeros after it.
// The payload size is fixed and counts unescaped bytes, so every inserted 03 moves the stop bit one
// byte later (the unit stays whole).
void WriteVancSei(uint8_t* out, int32_t codedHeight, const uint8_t* vanc, int32_t vancLength) {
    const VancLayout v = VancLayoutOf(codedHeight);
    const uint8_t start[6] = {0, 0, 0, 1, 0x06, 0x05};
    std::memcpy(out + 512, start, 6);
    std::memset(out + 518, 0xFF, v.sizeBytes - 1);
    out[518 + v.sizeBytes - 1] = v.lastSize;
    std::memcpy(out + 518 + v.sizeBytes, kIdentifier, 16);
    std::memcpy(out + 518 + v.sizeBytes + 16, "VANC", 4);
    int32_t at = v.data, stop = v.stop;
    if (vanc && vancLength > 0) {
        const int32_t written = SEIdata_NotWatchStreamSize(out + at, vanc, vancLength);
        stop += written - vancLength;
        at += written;
        out[at++] = 0x80;
    }
    std::memset(out + at, 0xFF, static_cast<size_t>(stop - at));
    out[stop] = 0x80;
    std::memset(out + stop + 1, 0, static_cast<size_t>(v.end - stop - 1));
}

}  // namespace

// A byte 03 after two zero bytes whenever the next byte is 00 to 03; counts only without a destination.
int32_t Escape(uint8_t* destination, const uint8_t* source, int32_t length) {
    int32_t n = 0, zeros = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (zeros >= 2 && source[i] <= 3) {
            if (destination) destination[n] = 0x03;
            ++n;
            zeros = 0;
        }
        if (destination) destination[n] = source[i];
        ++n;
        zeros = source[i] == 0 ? zeros + 1 : 0;
    }
    return n;
}

int32_t EscapedLength(const uint8_t* data, int32_t length) { return Escape(nullptr, data, length); }

}  // namespace kelvar

using namespace kelvar;

extern "C" {

int32_t SEIdata_NotWatchStreamSize(uint8_t* destination, const uint8_t* source, int32_t length) {
    return Escape(destination, source, length);
}

void output_aud_and_sei(EncFrame* frame, uint8_t* output, int32_t inputKind, uint64_t frameNumber) {
    std::memset(output, 0xFF, 512);
    WriteStart(output, frameNumber);
    const uint8_t defaults[6][5] = {{0x13, 0, 0, 0, 0}, {0x14, 0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x62, 0, 0, 0, 0}, {0x63, 0, 0, 0, 0}};
    const int offsets[6] = {34, 42, 58, 66, 74, 82};
    for (int i = 0; i < 6; ++i) WritePack(output + offsets[i], defaults[i]);
    WriteSourcePack(output, frame);
    WriteEncoderIdPack(output, frame, inputKind, frameNumber);
    WriteVancSei(output, frame->height, nullptr, 0);
}

void output_aud_and_sei_specified(EncFrame* frame, uint8_t* output, int32_t inputKind, uint64_t frameNumber,
                                  const EncSeiData* sei) {
    std::memset(output, 0xFF, 512);
    WriteStart(output, frameNumber);
    const int sources[6] = {0, 5, 15, 20, 25, 30};
    const int offsets[6] = {34, 42, 58, 66, 74, 82};
    for (int i = 0; i < 6; ++i) WritePack(output + offsets[i], sei->packs + sources[i]);
    WriteSourcePack(output, frame);
    std::memcpy(output + 90, sei->packs + 35, 144);
    WriteEncoderIdPack(output, frame, inputKind, frameNumber);
    WriteVancSei(output, frame->height, sei->vanc_data, sei->vanc_length);
}

void update_enc_id_pack(uint8_t* output) { output[504] |= 2; }

}  // extern "C"
