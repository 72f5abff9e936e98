// The AVC-Intra decoder over our AVC decoder: a frame without parameter sets gets the kit's
// 512-byte block of its format in front; 4:2:2 classes come out of the decoder's UYVY writer,
// class 50 (4:2:0, which that writer refuses at 10 bits) from its 16-bit planar form.
#include "pruvin/avc_intra_decoder.h"

#include <cstring>
#include <new>
#include <vector>

#include "avcu/avcu_decoder.h"
#include "stream_type.h"
#include "vardo/mxf_utility.h"

using pruvin::StreamFormat;

struct AVCIntraDecoder {
    uint32_t stype = 0;
    StreamFormat format;
    AvcuDecoder* avcu = nullptr;
    std::vector<uint8_t> block;    // the format's parameter sets
    std::vector<uint8_t> input;    // block + frame, for frames without parameter sets
    std::vector<uint8_t> planar;   // 16-bit planes of a 4:2:0 picture
};

namespace {

// Generous bound of one wait: a 1080-line frame decodes in well under a second.
constexpr uint32_t kWaitMs = 60000;
// Calls after the one that hands over the frame before a decoder that reports nothing is given up.
constexpr int kMaxDrainCalls = 64;

uint16_t Sample(const uint8_t* plane, size_t index) {
    return static_cast<uint16_t>(plane[2 * index] | plane[2 * index + 1] << 8);
}

uint8_t To8(uint16_t sample) {
    const uint32_t value = sample >> 2u;
    return value > 255 ? 255 : static_cast<uint8_t>(value);
}

// 10-bit 4:2:0 planes to 8-bit UYVY; a luma row takes the chroma row of its own field.
void PlanarToUyvy(const StreamFormat& f, const uint8_t* planar, uint8_t* out) {
    const size_t w = f.width;
    const size_t cw = w / 2;
    const uint8_t* y = planar;
    const uint8_t* cb = y + 2 * w * f.height;
    const uint8_t* cr = cb + 2 * cw * (f.height / 2);
    for (size_t r = 0; r < f.height; ++r) {
        const size_t c = f.interlaced ? ((r >> 2) << 1 | (r & 1)) : r >> 1;
        uint8_t* row = out + 2 * w * r;
        for (size_t k = 0; k < cw; ++k) {
            row[4 * k] = To8(Sample(cb, c * cw + k));
            row[4 * k + 1] = To8(Sample(y, r * w + 2 * k));
            row[4 * k + 2] = To8(Sample(cr, c * cw + k));
            row[4 * k + 3] = To8(Sample(y, r * w + 2 * k + 1));
        }
    }
}

// Hands the whole access unit over with the end-of-stream flag and collects its one picture.
bool DecodePicture(AvcuDecoder* avcu, const uint8_t* data, uint32_t size, uint8_t* target) {
    AvcuStreamBuffer buffer{};
    buffer.decoder = avcu;
    buffer.data = data;
    buffer.size = size;
    buffer.end_of_stream = 1;
    AvcuPicture picture{};
    picture.data = target;
    bool written = false;
    for (int call = 0; call <= kMaxDrainCalls && !written; ++call) {
        const uint32_t result = avcuDecodeStream(&buffer, &picture);
        if (result & avcuMsgError) break;
        written = (result & avcuMsgPictureReady) != 0;
        if (!written && (result & avcuMsgEndOfStream)) break;
        buffer.data = nullptr;
        buffer.size = 0;
    }
    // Workers let go of the input before the caller may free it.
    avcuResetDecoder(avcu);
    return written;
}

}  // namespace

extern "C" int32_t AVCIntraGetStype(const uint8_t* frame, uint32_t* stype) {
    if (frame == nullptr || stype == nullptr) return AVCINTRA_ERR_NULL;
    const uint32_t type = pruvin::TypeOfFrame(frame);
    if (type == 0) return AVCINTRA_ERR_FORMAT;
    *stype = type;
    return AVCINTRA_OK;
}

extern "C" AVCIntraDecoder* AVCIntraOpenDecoder(uint32_t stype, int32_t mode) {
    StreamFormat format;
    if (mode != AVCINTRA_OPEN_FRAMES || !pruvin::FormatOfType(stype, &format)) return nullptr;
    AVCIntraDecoder* decoder = new (std::nothrow) AVCIntraDecoder;
    if (decoder == nullptr) return nullptr;
    decoder->stype = stype;
    decoder->format = format;
    try {
        decoder->block.assign(pruvin::kParameterSetBlock, 0);
        decoder->input.assign(pruvin::kParameterSetBlock + format.frameSize, 0);
        if (format.chroma420) decoder->planar.assign(3 * static_cast<size_t>(format.width) * format.height, 0);
    } catch (const std::bad_alloc&) {
        delete decoder;
        return nullptr;
    }
    AvcuStreamInfo info{};
    AvcuStreamBuffer sps{};
    // The block starts with the 6-byte access-unit delimiter, then the sequence parameter set.
    if (!GetAVCIHeader(format.standard, format.codec, decoder->block.data())) {
        delete decoder;
        return nullptr;
    }
    std::memcpy(decoder->input.data(), decoder->block.data(), pruvin::kParameterSetBlock);
    sps.data = decoder->block.data() + 6;
    sps.size = pruvin::kParameterSetBlock - 6;
    if (avcuGetStreamInfo(&sps, &info) != 0 || info.width != format.width || info.height != format.height) {
        delete decoder;
        return nullptr;
    }
    info.thread_count = 0;
    info.output_fourcc = format.chroma420 ? 0 : AVCU_FOURCC_UYVY;
    info.flags = AVCU_FLAG_WHOLE_NAL_UNITS;
    info.timeout_ms = kWaitMs;
    if (avcuOpenDecoder(&info, &decoder->avcu) != 0) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

extern "C" int32_t AVCIntraDecodeAFrame(AVCIntraDecoder* decoder, const uint8_t* frame, uint8_t* out, int32_t format,
                                        int32_t depth) {
    if (decoder == nullptr || frame == nullptr || out == nullptr) return AVCINTRA_ERR_NULL;
    if (format != AVCINTRA_OUTPUT_UYVY || depth != AVCINTRA_OUTPUT_DEPTH) return AVCINTRA_ERR_ARGUMENT;
    const uint32_t type = pruvin::TypeOfFrame(frame);
    if (type == 0) return AVCINTRA_ERR_FORMAT;
    if (type != decoder->stype) return AVCINTRA_ERR_MISMATCH;
    const StreamFormat& f = decoder->format;
    const uint32_t size = pruvin::kParameterSetBlock + f.frameSize;
    const uint8_t* data = frame;
    if (!pruvin::StartsWithParameterSets(frame)) {
        std::memcpy(decoder->input.data() + pruvin::kParameterSetBlock, frame, f.frameSize);
        data = decoder->input.data();
    }
    uint8_t* target = f.chroma420 ? decoder->planar.data() : out;
    if (!DecodePicture(decoder->avcu, data, size, target)) return AVCINTRA_ERR_DECODE;
    if (f.chroma420) PlanarToUyvy(f, decoder->planar.data(), out);
    return AVCINTRA_OK;
}

extern "C" int32_t AVCIntraGetPictureWidth(const AVCIntraDecoder* decoder, int32_t* width) {
    if (decoder == nullptr || width == nullptr) return AVCINTRA_ERR_NULL;
    *width = static_cast<int32_t>(decoder->format.width);
    return AVCINTRA_OK;
}

extern "C" int32_t AVCIntraGetPictureHeight(const AVCIntraDecoder* decoder, int32_t* height) {
    if (decoder == nullptr || height == nullptr) return AVCINTRA_ERR_NULL;
    *height = static_cast<int32_t>(decoder->format.height);
    return AVCINTRA_OK;
}

extern "C" int32_t AVCIntraCloseDecoder(AVCIntraDecoder* decoder) {
    if (decoder == nullptr) return AVCINTRA_ERR_NULL;
    const uint32_t closed = avcuCloseDecoder(decoder->avcu);
    delete decoder;
    return closed == 0 ? AVCINTRA_OK : AVCINTRA_ERR_RESOURCES;
}
