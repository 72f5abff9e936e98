// Pictures handed to a volume writer that asks for 10-bit YCbCr 4:2:2 packed six samples to 16
// bytes (v210) at the project's raster: what a bundle delivers is converted to that form with
// libswscale, and stored pictures the bundle does not decode are decoded by the host's own decoder
// (libavcodec), as an editing host does with media it reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veskhost {

// Bytes of a v210 line of `width` samples, in whole 128-byte blocks.
uint64_t PackedLineBytes(uint32_t width);

// How a bundle's decoder delivers pictures of a stream: 4:2:0 streams as 8-bit YV12 (Y, then V,
// then U), the others as v210.
enum class Delivery { kYV12, kV210 };

// The form of `bytes` bytes a picture of a `width` x `height` stream; false for neither.
bool DeliveryOf(uint64_t bytes, uint32_t width, uint32_t height, Delivery* out);

// "8-bit YCbCr 4:2:0 320x176" and the like.
std::string DeliveryName(Delivery form, uint32_t width, uint32_t height);

// The picture size of the first video stream of `file`, as the host's demuxer reads it.
bool StreamPictureSize(const std::string& file, uint32_t* width, uint32_t* height);

// Converts pictures of one source form and size to v210 at the target raster (scaled when the sizes
// differ). One converter per clip: it keeps its scaler.
class PictureConverter {
public:
    PictureConverter(Delivery from, uint32_t width, uint32_t height, uint32_t toWidth, uint32_t toHeight);
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;
    // False when `in` is not a whole picture of the source form or the scaler fails.
    bool Convert(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// The pictures of the first video stream of a stored file, decoded in order by the host's decoder
// and converted to v210 at the target raster.
class StoredPictureDecoder {
public:
    StoredPictureDecoder(uint32_t toWidth, uint32_t toHeight);
    ~StoredPictureDecoder();
    StoredPictureDecoder(const StoredPictureDecoder&) = delete;
    StoredPictureDecoder& operator=(const StoredPictureDecoder&) = delete;
    // Empty, or why the file cannot be decoded.
    std::string Open(const std::string& file);
    // The next picture in display order; false at the end or on a decoding error.
    bool Next(std::vector<uint8_t>& out);

private:
    struct State;
    std::unique_ptr<State> m_State;
};

}  // namespace veskhost
