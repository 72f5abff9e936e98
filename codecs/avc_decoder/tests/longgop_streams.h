// Streams made at test time by the project's long-GOP encoder (frames and 1080i field pairs, with
// leading B pictures), from ffmpeg's test sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avc_test {

// `frames` pictures of ffmpeg's testsrc2 at `size` ("1920x1080") in the encoder's YV16 layout;
// empty when ffmpeg failed.
std::vector<uint8_t> LongGopSource(const std::string& directory, const std::string& size, int frames);

// The first `frames` pictures of `source` (YV16, `frame_bytes` each) through the long-GOP encoder
// with format `code`, flushed: the access units back to back; empty when the encoder failed.
std::vector<uint8_t> EncodeLongGop(uint32_t code, const std::vector<uint8_t>& source, size_t frame_bytes, int frames);

// The stream cut before each access unit delimiter (every unit of the streams the tests make starts with one).
std::vector<std::vector<uint8_t>> SplitAtDelimiters(const std::vector<uint8_t>& stream);

// The access unit without its SEI units (so without its picture timing).
std::vector<uint8_t> WithoutSei(const std::vector<uint8_t>& unit);

}  // namespace avc_test
