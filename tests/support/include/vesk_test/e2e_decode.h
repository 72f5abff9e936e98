// End-to-end checks of the decoder: encode a small stream with x264, decode it through the public
// API into ffmpeg's rawvideo layouts, decode the same stream with ffmpeg, and compare frame by frame.
// A mismatch names the first differing frame, plane, macroblock and sample.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace avc_e2e {

// Moving content woven into interlaced frames (two source frames per frame, one per field), so an
// interlaced encoder picks field macroblock pairs.
inline constexpr const char* kInterlacedFilters = "tinterlace=interleave_top";

// A stream made at test time: `frames` frames of the lavfi `source` at `size`, handed to x264 as raw
// `pix_fmt` with `x264_options` (add "--input-csp i422 --output-csp i422" and "--input-depth 10
// --output-depth 10" for 4:2:2 and 10-bit input).
struct StreamSpec {
    StreamSpec() = default;
    StreamSpec(std::string name_, std::string size_, int frames_, std::string pix_fmt_, std::string source_,
               std::string x264_options_, std::string filters_ = std::string())
        : name(std::move(name_)), size(std::move(size_)), frames(frames_), pix_fmt(std::move(pix_fmt_)),
          source(std::move(source_)), x264_options(std::move(x264_options_)), filters(std::move(filters_)) {}

    std::string name;                    // file name stem, unique within the test
    std::string size = "64x48";
    int frames = 2;
    std::string pix_fmt = "yuv420p";
    std::string source = "testsrc";      // a lavfi video source taking size and rate, options allowed
                                         // ("life=seed=1:mold=10")
    std::string x264_options = "--keyint 1";
    std::string filters;                 // filter chain after the source, e.g. kInterlacedFilters
};

// Encodes into `directory`/name.264 and returns its path; empty on failure, with the tools' output
// in *log.
std::string MakeStream(const std::string& directory, const StreamSpec& spec, std::string* log);
// Several streams as MakeStream makes each, with one ffmpeg run for all the sources: paths in order,
// an empty one for a spec that failed; all the tools' output in *log.
std::vector<std::string> MakeStreams(const std::string& directory, const std::vector<StreamSpec>& specs,
                                     std::string* log);

// How our decoder is driven.
struct DecodeOptions {
    uint32_t threads = 1;          // 0: one worker per processor
    std::vector<uint32_t> split;   // buffer sizes handed over in turn; empty: the whole stream at once
    // Leave the loop filter out on both sides (our AVCU_FLAG_NO_DEBLOCKING, ffmpeg's
    // -skip_loop_filter all): compares reconstruction alone on streams that are deblocked.
    bool skip_deblocking = false;
    uint32_t extra_flags = 0;      // more AVCU_FLAG_* bits
};

// Decoded pictures back to back in ffmpeg's rawvideo layout: planar Y, Cb, Cr with rows of exactly
// the plane width; 16-bit little-endian samples above 8 bits.
struct RawVideo {
    uint32_t width = 0;   // luma, after cropping
    uint32_t height = 0;
    uint32_t chroma_format_idc = 1;
    uint32_t bit_depth = 8;
    std::vector<uint8_t> bytes;

    const char* PixFmt() const;  // "yuv420p", "yuv422p10le", ...
    uint32_t PlaneWidth(int plane) const;
    uint32_t PlaneHeight(int plane) const;
    size_t BytesPerSample() const { return bit_depth > 8 ? 2 : 1; }
    size_t FrameBytes() const;
    size_t Frames() const { return FrameBytes() == 0 ? 0 : bytes.size() / FrameBytes(); }
    uint32_t Sample(size_t frame, int plane, uint32_t x, uint32_t y) const;
};

// Our decoder through the public API (the avcdec tool's loop). False with the reason in *log when
// the stream could not be opened or the decoder reported an error.
bool DecodeWithAvcu(const std::vector<uint8_t>& stream, const DecodeOptions& options, RawVideo* out,
                    std::string* log);

// ffmpeg's decode of the file at `path` in the layout of `layout` (its sizes and format).
bool DecodeWithFfmpeg(const std::string& path, const RawVideo& layout, bool skip_loop_filter, RawVideo* out,
                      std::string* log);
// The same for several files in one ffmpeg run (its start-up costs more than a small stream's
// decode): `layouts[k]` and (*out)[k] belong to `paths[k]`.
bool DecodeAllWithFfmpeg(const std::vector<std::string>& paths, const std::vector<RawVideo>& layouts,
                         bool skip_loop_filter, std::vector<RawVideo>* out, std::string* log);

// Empty when both hold the same frames; otherwise the first difference: frame, plane, macroblock
// (column, row and frame-order address), sample position and both values, and how many samples of
// that plane differ. Frame-count and layout differences are reported as such.
std::string CompareRawVideo(const RawVideo& ours, const RawVideo& reference);

// The whole check for a stream file: our decode with `options` equals ffmpeg's bit for bit.
::testing::AssertionResult MatchesFfmpeg(const std::string& path, const DecodeOptions& options = {});
// MatchesFfmpeg for each of several stream files, ffmpeg decoding them all in one run; an empty path
// (a stream that could not be made) fails.
std::vector<::testing::AssertionResult> AllMatchFfmpeg(const std::vector<std::string>& paths,
                                                       const DecodeOptions& options = {});

// Our decodes of one stream file with two option sets are identical (threads, buffer splits).
::testing::AssertionResult SameDecode(const std::string& path, const DecodeOptions& first,
                                      const DecodeOptions& second);

// Buffer sizes for a random split of a stream (1 to max_size bytes each), reproducible by seed.
std::vector<uint32_t> RandomSplit(uint32_t seed, uint32_t max_size, size_t count = 64);

// The count avcdec gives in "N pictures lost" (0 without that line).
uint64_t LostCount(const std::string& messages);

}  // namespace avc_e2e
