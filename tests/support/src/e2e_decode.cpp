/*
 * Builds H.264 test streams with ffmpeg and x264, decodes them with the avcu decoder and with
 * ffmpeg, and describes the first sample where two decodes differ. A RawVideo is one flat byte
 * array plus the layout (size, chroma format, bit depth) that divides it into frames and planes.
 * The layout comes from our decoder, and ffmpeg is then told to write its pictures in that same
 * layout, so our decode has to run first. Tool failures come back as empty paths or false with the
 * tools' text in a log, and the matching functions turn them into test results.
 */
#include "vesk_test/e2e_decode.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "avcdec.h"
#include "avcu/avcu_decoder.h"
#include "vesk_test/support.h"

namespace avc_e2e {

namespace {

const char* const kPlaneNames[3] = {"Y", "Cb", "Cr"};

// Keeps the end of the text, because the ffmpeg logs made here begin with the whole command line
// and the messages follow it.
std::string Tail(const std::string& text, size_t limit = 2000) {
    return text.size() <= limit ? text : "..." + text.substr(text.size() - limit);
}

}  // namespace

// Every depth above 8 gets the 10-bit little-endian name, which fits the byte order Sample reads.
// Format 1 and unknown values fall to 4:2:0.
const char* RawVideo::PixFmt() const {
    const bool high = bit_depth > 8;
    switch (chroma_format_idc) {
    case 0:
        return high ? "gray10le" : "gray";
    case 2:
        return high ? "yuv422p10le" : "yuv422p";
    case 3:
        return high ? "yuv444p10le" : "yuv444p";
    default:
        return high ? "yuv420p10le" : "yuv420p";
    }
}

// Gray video gives chroma planes of width 0, so loops over three planes need no special case for
// it.
uint32_t RawVideo::PlaneWidth(int plane) const {
    if (plane == 0 || chroma_format_idc == 3) return width;
    return chroma_format_idc == 0 ? 0 : width / 2;
}

uint32_t RawVideo::PlaneHeight(int plane) const {
    // 4:2:2 halves chroma only across, so formats 2 and 3 both keep the full height.
    if (plane == 0 || chroma_format_idc >= 2) return height;
    return chroma_format_idc == 0 ? 0 : height / 2;
}

size_t RawVideo::FrameBytes() const {
    size_t samples = 0;
    // The cast widens before multiplying, so a large plane can't overflow 32 bits. For 176x144 in
    // 4:2:0 this gives 25344 + 6336 + 6336 = 38016 samples.
    for (int p = 0; p < 3; ++p) samples += static_cast<size_t>(PlaneWidth(p)) * PlaneHeight(p);
    return samples * BytesPerSample();
}

// Frames lie back to back, each as Y, Cb, Cr with no row padding. In 8-bit 176x144 4:2:0, frame 1,
// plane 1, x 2, y 3 is at 38016 + 25344 + 3 * 88 + 2 = 63626. Nothing is range-checked, so the
// caller keeps every index inside the video.
uint32_t RawVideo::Sample(size_t frame, int plane, uint32_t x, uint32_t y) const {
    size_t offset = frame * FrameBytes();
    for (int p = 0; p < plane; ++p) offset += static_cast<size_t>(PlaneWidth(p)) * PlaneHeight(p) * BytesPerSample();
    offset += (static_cast<size_t>(y) * PlaneWidth(plane) + x) * BytesPerSample();
    if (BytesPerSample() == 1) return bytes[offset];
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8);
}

std::string MakeStream(const std::string& directory, const StreamSpec& spec, std::string* log) {
    return MakeStreams(directory, {spec}, log)[0];
}

// The paths returned line up with the specs, and an empty one marks a stream that wasn't made. A
// failed ffmpeg run leaves all of them empty. Spec names must differ, since they name the files in
// the directory.
std::vector<std::string> MakeStreams(const std::string& directory, const std::vector<StreamSpec>& specs,
                                     std::string* log) {
    // The sources first, all in one ffmpeg run (its start-up costs more than these frames), each
    // ending after the frames taken; then x264 on each.
    std::string sources = "ffmpeg -v error -nostdin";
    std::string outputs;
    for (size_t k = 0; k < specs.size(); ++k) {
        const StreamSpec& spec = specs[k];
        // The first option of a lavfi source follows "=", later ones ":". So "testsrc" becomes
        // "testsrc=size=...", while "color=c=red" becomes "color=c=red:size=...".
        const std::string graph = spec.source + (spec.source.find('=') == std::string::npos ? "=" : ":") +
                                  "size=" + spec.size + ":rate=25" + (spec.filters.empty() ? "" : "," + spec.filters) +
                                  ",trim=end_frame=" + std::to_string(spec.frames);
        sources += " -f lavfi -i " + vesk_test::ShellQuote(graph);
        // The explicit map ties output k to input k; without it ffmpeg would choose a stream from
        // among all the inputs for each output.
        outputs += " -map " + std::to_string(k) + ":v -frames:v " + std::to_string(spec.frames) + " -pix_fmt " +
                   spec.pix_fmt + " -f rawvideo -y " + vesk_test::ShellQuote(directory + "/" + spec.name + ".source.yuv");
    }
    const std::string command = sources + outputs + " 2>&1";
    const vesk_test::CommandResult made = vesk_test::Run(command);
    std::string text = command + "\n" + made.output;
    std::vector<std::string> paths(specs.size());
    for (size_t k = 0; k < specs.size() && made.exitCode == 0; ++k) {
        const StreamSpec& spec = specs[k];
        const std::string source = directory + "/" + spec.name + ".source.yuv";
        const std::string path = directory + "/" + spec.name + ".264";
        // Raw video on standard input has no header, so size and rate are given here. A source
        // that isn't 8-bit 4:2:0 needs its format named in x264_options, which goes in unquoted so
        // that it can hold several options.
        const std::string encode = "x264 --quiet --input-res " + spec.size + " --fps 25 " + spec.x264_options +
                                   " -o " + vesk_test::ShellQuote(path) + " - < " + vesk_test::ShellQuote(source) + " 2>&1";
        const vesk_test::CommandResult result = vesk_test::Run(encode);
        text += "\n" + encode + "\n" + result.output;
        std::remove(source.c_str());
        if (result.exitCode == 0) paths[k] = path;
    }
    if (log != nullptr) *log = text;
    return paths;
}

// Reads the layout from the stream's header, then decodes the whole stream in memory. If the
// header can't be read, out is left untouched; if the decode itself fails, out still gets the
// layout and whatever pictures were written, so a caller can tell how far it came. The log must
// not be null.
bool DecodeWithAvcu(const std::vector<uint8_t>& stream, const DecodeOptions& options, RawVideo* out,
                    std::string* log) {
    AvcuStreamBuffer first{nullptr, stream.data(), static_cast<uint32_t>(stream.size()), 0, 0};
    AvcuStreamInfo info{};
    if (avcuGetStreamInfo(&first, &info) != 0) {
        *log = "no sequence parameter set at the start of the stream";
        return false;
    }
    out->width = info.width;
    out->height = info.height;
    out->chroma_format_idc = info.chroma_format_idc;
    out->bit_depth = 8u + info.bit_depth_luma_minus8;
    AvcdecOptions tool;
    tool.threads = options.threads;
    tool.format = "yuv";
    tool.split = options.split;
    tool.timeout_ms = 20000;
    // Turning deblocking off changes the samples, so a reference has to be decoded the same way;
    // AllMatchFfmpeg passes the same choice on to ffmpeg.
    tool.flags = options.extra_flags | (options.skip_deblocking ? AVCU_FLAG_NO_DEBLOCKING : 0u);
    std::ostringstream pictures;
    std::ostringstream messages;
    const int code = RunAvcdec(tool, stream, pictures, messages, DefaultAvcdecApi());
    const std::string bytes = pictures.str();
    out->bytes.assign(bytes.begin(), bytes.end());
    *log = messages.str();
    return code == 0;
}

bool DecodeWithFfmpeg(const std::string& path, const RawVideo& layout, bool skip_loop_filter, RawVideo* out,
                      std::string* log) {
    std::vector<RawVideo> outs;
    if (!DecodeAllWithFfmpeg({path}, {layout}, skip_loop_filter, &outs, log)) return false;
    *out = std::move(outs[0]);
    return true;
}

// Decodes all the streams in one ffmpeg run, so a non-zero exit fails them all and leaves out
// unchanged. Layouts must match the paths one for one; only their format is used, as their bytes
// are replaced.
bool DecodeAllWithFfmpeg(const std::vector<std::string>& paths, const std::vector<RawVideo>& layouts,
                         bool skip_loop_filter, std::vector<RawVideo>* out, std::string* log) {
    std::string inputs = "ffmpeg -v error -nostdin";
    std::string outputs;
    std::vector<std::string> raws;
    for (size_t k = 0; k < paths.size(); ++k) {
        // The suffix keeps filtered and unfiltered output of the same stream in separate files.
        raws.push_back(paths[k] + (skip_loop_filter ? ".nolf.ffmpeg.yuv" : ".ffmpeg.yuv"));
        // Options before "-i" apply to that input alone, so they are repeated for each one.
        inputs += std::string(" -threads 1 ") + (skip_loop_filter ? "-skip_loop_filter all " : "") + "-i " +
                  vesk_test::ShellQuote(paths[k]);
        // Passthrough stops ffmpeg from repeating or dropping frames to hold a steady rate, which
        // would upset the frame count.
        outputs += " -map " + std::to_string(k) + ":v -fps_mode passthrough -f rawvideo -pix_fmt " +
                   layouts[k].PixFmt() + " -y " + vesk_test::ShellQuote(raws.back());
    }
    const std::string command = inputs + outputs + " 2>&1";
    const vesk_test::CommandResult result = vesk_test::Run(command);
    *log = command + "\n" + result.output;
    if (result.exitCode != 0) return false;
    out->clear();
    for (size_t k = 0; k < paths.size(); ++k) {
        out->push_back(layouts[k]);
        out->back().bytes = vesk_test::ReadFileBytes(raws[k]);
    }
    return true;
}

// Returns an empty string when the videos are equal, otherwise a description of the first
// difference in frame, plane and then row order.
std::string CompareRawVideo(const RawVideo& ours, const RawVideo& reference) {
    std::ostringstream report;
    if (ours.width != reference.width || ours.height != reference.height ||
        ours.chroma_format_idc != reference.chroma_format_idc || ours.bit_depth != reference.bit_depth) {
        report << "layouts differ: ours " << ours.width << "x" << ours.height << " " << ours.PixFmt() << ", reference "
               << reference.width << "x" << reference.height << " " << reference.PixFmt();
        return report.str();
    }
    // Must come before the remainders below, which would divide by zero. With equal layouts, one
    // frame size serves both videos.
    if (ours.FrameBytes() == 0) return "empty picture layout";
    if (ours.bytes.size() % ours.FrameBytes() != 0 || reference.bytes.size() % reference.FrameBytes() != 0) {
        report << "output is not a whole number of frames: ours " << ours.bytes.size() << " bytes, reference "
               << reference.bytes.size() << " bytes, " << ours.FrameBytes() << " per frame";
        return report.str();
    }
    // The shared frames are compared before the counts, so a wrong sample is reported even when
    // one video is also shorter.
    const size_t frames = std::min(ours.Frames(), reference.Frames());
    // Rounds up, so a partly covered macroblock counts: a width of 180 gives 12.
    const uint32_t width_mbs = (ours.width + 15) / 16;
    size_t plane_offset = 0;
    for (size_t f = 0; f < frames; ++f) {
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = ours.PlaneWidth(p);
            const uint32_t h = ours.PlaneHeight(p);
            // Equal planes (the usual case) are passed over whole; only a differing one is searched
            // sample by sample for the report.
            const size_t plane_bytes = static_cast<size_t>(w) * h * ours.BytesPerSample();
            const bool equal = std::equal(ours.bytes.begin() + plane_offset, ours.bytes.begin() + plane_offset + plane_bytes,
                                          reference.bytes.begin() + plane_offset);
            // Advances before the skip, or every later plane would be compared at the wrong place.
            plane_offset += plane_bytes;
            if (equal) continue;
            // Macroblock size in this plane's samples.
            const uint32_t mb_w = w == ours.width ? 16 : 8;
            // In 4:2:2 chroma, a macroblock is 8 samples wide but 16 high.
            const uint32_t mb_h = h == ours.height ? 16 : 8;
            size_t differing = 0;
            uint32_t first_x = 0;
            uint32_t first_y = 0;
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    if (ours.Sample(f, p, x, y) == reference.Sample(f, p, x, y)) continue;
                    if (differing++ == 0) {
                        first_x = x;
                        first_y = y;
                    }
                }
            }
            if (differing == 0) continue;
            const uint32_t mb_x = first_x / mb_w;
            const uint32_t mb_y = first_y / mb_h;
            // With 11 macroblocks across, macroblock (3, 2) has frame-order address 2 * 11 + 3 =
            // 25 and pair 1 * 11 + 3 = 14.
            report << "frame " << f << ", plane " << kPlaneNames[p] << ": first difference in macroblock (" << mb_x
                   << ", " << mb_y << ") [frame-order address " << mb_y * width_mbs + mb_x << ", pair "
                   << (mb_y / 2) * width_mbs + mb_x << " in MBAFF], sample (" << first_x << ", " << first_y
                   << ") = (" << first_x % mb_w << ", " << first_y % mb_h << ") in the macroblock: ours "
                   << ours.Sample(f, p, first_x, first_y) << ", reference "
                   << reference.Sample(f, p, first_x, first_y) << "; " << differing << " of "
                   << static_cast<size_t>(w) * h << " samples of the plane differ";
            return report.str();
        }
    }
    if (ours.Frames() != reference.Frames()) {
        report << "frame counts differ: ours " << ours.Frames() << ", reference " << reference.Frames()
               << " (the first " << frames << " are equal)";
        return report.str();
    }
    return std::string();
}

::testing::AssertionResult MatchesFfmpeg(const std::string& path, const DecodeOptions& options) {
    return AllMatchFfmpeg({path}, options)[0];
}

// Results line up with the paths. Our decoder takes the streams one at a time, and only those it
// decodes go into the single ffmpeg run, so a stream that fails here doesn't spoil the others.
std::vector<::testing::AssertionResult> AllMatchFfmpeg(const std::vector<std::string>& paths,
                                                       const DecodeOptions& options) {
    std::vector<::testing::AssertionResult> results(paths.size(), ::testing::AssertionSuccess());
    std::vector<RawVideo> ours(paths.size());
    std::vector<bool> decoded(paths.size(), false);
    std::vector<std::string> present;
    std::vector<RawVideo> layouts;
    for (size_t k = 0; k < paths.size(); ++k) {
        if (paths[k].empty()) {
            results[k] = ::testing::AssertionFailure() << "no stream";
            continue;
        }
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(paths[k]);
        std::string log;
        if (!DecodeWithAvcu(stream, options, &ours[k], &log)) {
            results[k] = ::testing::AssertionFailure() << paths[k] << ": our decode failed after " << ours[k].Frames()
                                                       << " frames: " << Tail(log);
            continue;
        }
        decoded[k] = true;
        present.push_back(paths[k]);
        layouts.push_back(ours[k]);
        // Only the layout is needed from the copy, so its pictures are dropped.
        layouts.back().bytes.clear();
    }
    if (present.empty()) return results;
    std::vector<RawVideo> references;
    std::string log;
    const bool ran = DecodeAllWithFfmpeg(present, layouts, options.skip_deblocking, &references, &log);
    // n counts just the decoded streams, as references has no entry for the rest. If the second of
    // three paths failed, the third uses references[1].
    for (size_t k = 0, n = 0; k < paths.size(); ++k) {
        if (!decoded[k]) continue;
        if (!ran) {
            results[k] = ::testing::AssertionFailure() << paths[k] << ": ffmpeg failed: " << Tail(log);
            continue;
        }
        const RawVideo& reference = references[n++];
        // Checked apart, because two empty videos would compare as equal.
        if (reference.Frames() == 0) {
            results[k] = ::testing::AssertionFailure() << paths[k] << ": ffmpeg gave no frames";
            continue;
        }
        const std::string difference = CompareRawVideo(ours[k], reference);
        if (!difference.empty()) {
            results[k] = ::testing::AssertionFailure() << paths[k] << ": " << difference;
            continue;
        }
        results[k] = ::testing::AssertionSuccess() << reference.Frames() << " frames equal";
    }
    return results;
}

::testing::AssertionResult SameDecode(const std::string& path, const DecodeOptions& first,
                                      const DecodeOptions& second) {
    const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(path);
    RawVideo a;
    RawVideo b;
    std::string log;
    if (!DecodeWithAvcu(stream, first, &a, &log)) return ::testing::AssertionFailure() << "first decode: " << Tail(log);
    if (!DecodeWithAvcu(stream, second, &b, &log)) return ::testing::AssertionFailure() << "second decode: " << Tail(log);
    if (a.Frames() == 0) return ::testing::AssertionFailure() << "no frames decoded";
    // The second decode is passed as "ours" and the first as "reference", which is how to read the
    // message.
    const std::string difference = CompareRawVideo(b, a);
    if (!difference.empty()) return ::testing::AssertionFailure() << path << ": " << difference;
    return ::testing::AssertionSuccess();
}

std::vector<uint32_t> RandomSplit(uint32_t seed, uint32_t max_size, size_t count) {
    std::mt19937 random(seed);
    // Sizes run from 1 to max_size, never 0; a max_size of 0 is taken as 1, since the range can't
    // end below its start. The same seed repeats the same sizes with a given standard library.
    std::uniform_int_distribution<uint32_t> size(1, max_size < 1 ? 1 : max_size);
    std::vector<uint32_t> sizes(count);
    for (uint32_t& s : sizes) s = size(random);
    return sizes;
}

// Finds the first " pictures lost" and walks back over the digits before it, so "12 pictures lost"
// gives 12. Without that phrase the count is 0.
uint64_t LostCount(const std::string& messages) {
    const std::string tail = " pictures lost";
    const size_t at = messages.find(tail);
    if (at == std::string::npos) return 0;
    size_t begin = at;
    while (begin > 0 && messages[begin - 1] >= '0' && messages[begin - 1] <= '9') --begin;
    return std::stoull(messages.substr(begin, at - begin));
}

}  // namespace avc_e2e
