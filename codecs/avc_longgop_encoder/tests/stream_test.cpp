// Whole streams through the encode call: access units from ffmpeg's testsrc2 (frames and fields,
// short streams, a scene cut, every format) decode in ffmpeg (leading B pictures kept) and in
// avcdec to the reconstruction the encoder kept of every picture after its in-loop filter step, in
// display order, with the picture types the schedule gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "avcdec.h"
#include "encoder_test_support.h"
#include "picture_tasks.h"
#include "vesk_test/support.h"

namespace {

using longg_test::AlignedBuffer;
using longg_test::FfmpegRaw;

// Reconstructions by display frame, copied when the combine step has run.
std::mutex gMutex;
std::map<int, std::vector<uint16_t>> gRecon;

void RecordingCombine(LongGEncInfo* info, int32_t item, int32_t threads) {
    task_combine_stream(info, item, threads);
    if (info->coded_slot < 0) return;
    const size_t luma = static_cast<size_t>(info->width) * info->height;
    const size_t samples = luma + 2 * (longg::Is420(info) ? luma / 4 : luma / 2);
    const uint16_t* slot = longg::SlotSamples(info, info->coded_slot);
    std::lock_guard<std::mutex> lock(gMutex);
    gRecon[info->coded_display_no >> info->field_shift].assign(slot, slot + samples);
}

struct ReconRecorder {
    ReconRecorder() {
        LongGTask tasks[kTaskKinds] = {};
        tasks[kTaskCombine] = RecordingCombine;
        longg::SetTestTasks(tasks);
        gRecon.clear();
    }
    ~ReconRecorder() { longg::SetTestTasks(nullptr); }
};


struct Stream {
    std::vector<uint8_t> source;  // the YV16 pictures, when known
    std::vector<uint8_t> bytes;
    std::vector<AvcuEncOutput> units;
    std::vector<uint32_t> sizes;
};

// `frames` testsrc2 pictures (YV16).
std::vector<uint8_t> Testsrc(int width, int lines, int frames) {
    return FfmpegRaw("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(lines) + ":rate=25 -frames:v " +
                     std::to_string(frames) + " -pix_fmt yuv422p");
}

// Encodes the first `frames` YV16 pictures of `source` and flushes; an IDR picture is requested
// before picture `idr_request_at` goes in (-1: never).
Stream EncodeFrames(uint32_t code, int8_t threads, int width, int lines, const std::vector<uint8_t>& source_frames, int frames,
                    int idr_request_at = -1) {
    const size_t frame_bytes = static_cast<size_t>(width) * lines * 2;
    EXPECT_GE(source_frames.size(), frame_bytes * frames);
    const std::vector<uint8_t> raw(source_frames.begin(),
                                   source_frames.begin() + std::min(source_frames.size(), frame_bytes * frames));
    auto encoder = longg_test::Open(code, threads);
    auto source = AlignedBuffer<uint8_t>(frame_bytes);
    auto destination = AlignedBuffer<uint8_t>(4 << 20);
    Stream s;
    s.source = raw;
    for (int i = 0; i <= frames + 8; ++i) {
        const bool flush = i >= frames;
        if (!flush) std::memcpy(source.get(), raw.data() + i * frame_bytes, frame_bytes);
        if (i == idr_request_at) {
            EXPECT_EQ(avcuSetIDR(encoder.get()), 0);
        }
        AvcuEncInput in{encoder.get(), flush ? nullptr : source.get(), AVCU_SOURCE_YV16};
        AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
        EXPECT_TRUE(longg_test::CodedWhole(avcuEncodeStream(&in, &out))) << i;
        if (out.stream_size == 0) {
            if (flush) break;
            continue;
        }
        EXPECT_EQ(out.stream_size % 4, 0u);
        s.units.push_back(out);
        s.sizes.push_back(out.stream_size);
        s.bytes.insert(s.bytes.end(), destination.get(), destination.get() + out.stream_size);
    }
    return s;
}

// Encodes `frames` testsrc2 pictures (YV16) and flushes.
Stream EncodeTestsrc(uint32_t code, int8_t threads, int width, int lines, int frames) {
    return EncodeFrames(code, threads, width, lines, Testsrc(width, lines, frames), frames);
}

// A stream, with the reconstruction the encoder kept of each of its pictures.
struct Encoded {
    std::string name;
    Stream s;
    std::map<int, std::vector<uint16_t>> recon;
    int width, lines;
    bool is420;
    int frames;
};

// Takes the reconstructions recorded so far along with the stream.
Encoded Take(const std::string& name, Stream s, int width, int lines, bool is420, int frames) {
    std::lock_guard<std::mutex> lock(gMutex);
    return Encoded{name, std::move(s), std::move(gRecon), width, lines, is420, frames};
}

void ExpectDecodedIsReconstruction(const Encoded& e, const std::vector<uint8_t>& decoded, const std::string& decoder);

// The pictures avcdec writes of a stream (ffmpeg's rawvideo layouts).
std::vector<uint8_t> AvcdecDecode(const std::vector<uint8_t>& stream, const std::string& name) {
    AvcdecOptions options;
    options.timeout_ms = 600000;
    std::ostringstream pictures, log;
    EXPECT_EQ(RunAvcdec(options, stream, pictures, log, DefaultAvcdecApi()), 0) << name << ": " << log.str();
    const std::string bytes = pictures.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Decodes every stream in one ffmpeg run, and each with avcdec, and compares every picture with its
// reconstruction.
void ExpectAllDecodeToReconstruction(const std::vector<Encoded>& streams) {
    const std::string dir = vesk_test::ScratchDir();
    std::vector<std::string> paths, formats;
    for (size_t k = 0; k < streams.size(); ++k) {
        paths.push_back(dir + "/stream" + std::to_string(k) + ".264");
        vesk_test::WriteFileBytes(paths.back(), streams[k].s.bytes);
        formats.push_back(streams[k].is420 ? "yuv420p" : "yuv422p10le");
    }
    const std::vector<std::vector<uint8_t>> decoded = longg_test::FfmpegDecodeAll(paths, formats);
    for (size_t k = 0; k < streams.size(); ++k) {
        ExpectDecodedIsReconstruction(streams[k], decoded[k], "ffmpeg");
        ExpectDecodedIsReconstruction(streams[k], AvcdecDecode(streams[k].s.bytes, streams[k].name), "avcdec");
    }
}

// Decodes with ffmpeg and compares every picture with the reconstruction.
void ExpectDecodesToReconstruction(const Stream& s, int width, int lines, bool is420, int frames, const std::string& name) {
    ExpectAllDecodeToReconstruction({Take(name, s, width, lines, is420, frames)});
}

void ExpectDecodedIsReconstruction(const Encoded& e, const std::vector<uint8_t>& decoded, const std::string& decoder) {
    const Stream& s = e.s;
    const int width = e.width, lines = e.lines, frames = e.frames;
    const bool is420 = e.is420;
    const std::string name = e.name + " (" + decoder + ")";
    const int bytes = is420 ? 1 : 2;
    const size_t frame_bytes = static_cast<size_t>(width) * lines * bytes * (is420 ? 3 : 4) / 2;
    ASSERT_EQ(decoded.size(), frame_bytes * frames) << name;
    const int coded_rows = lines == 1080 ? 1088 : lines;
    // The decoded pictures stay close to their sources (mean difference per plane, in 8-bit steps;
    // 4:2:0 chroma against the source's even rows).
    if (!s.source.empty()) {
        size_t d = 0;
        for (int f = 0; f < frames; ++f) {
            const uint8_t* src = s.source.data() + static_cast<size_t>(f) * width * lines * 2;
            for (int k = 0; k < 3; ++k) {
                const int w = k ? width / 2 : width;
                const int h = k ? (is420 ? lines / 2 : lines) : lines;
                const uint8_t* plane = src + (k == 0 ? 0 : static_cast<size_t>(width) * lines + (k - 1) * static_cast<size_t>(w) * lines);
                double total = 0;
                for (int y = 0; y < h; ++y) {
                    const int sy = k && is420 ? 2 * y : y;
                    for (int x = 0; x < w; ++x, d += bytes) {
                        const int v = bytes == 2 ? (decoded[d] | decoded[d + 1] << 8) / 4 : decoded[d];
                        total += std::abs(v - plane[static_cast<size_t>(sy) * w + x]);
                    }
                }
                EXPECT_LT(total / (static_cast<double>(w) * h), 6.0) << name << " frame " << f << " plane " << k;
            }
        }
    }
    size_t at = 0;
    int mismatches = 0;
    std::string per_frame;
    for (int f = 0; f < frames; ++f) {
        const int before = mismatches;
        ASSERT_TRUE(e.recon.count(f)) << name << " frame " << f;
        const std::vector<uint16_t>& r = e.recon.at(f);
        const size_t luma = static_cast<size_t>(width) * coded_rows;
        const size_t chroma = static_cast<size_t>(width / 2) * (is420 ? coded_rows / 2 : coded_rows);
        const uint16_t* const planes[3] = {r.data(), r.data() + luma, r.data() + luma + chroma};
        const int widths[3] = {width, width / 2, width / 2};
        const int heights[3] = {lines, is420 ? lines / 2 : lines, is420 ? lines / 2 : lines};
        mismatches += longg_test::CountDifferences(decoded, &at, bytes, planes, widths, heights, name + ", frame " + std::to_string(f));
        per_frame += " " + std::to_string(mismatches - before);
    }
    EXPECT_EQ(mismatches, 0) << name << ", differing samples by frame:" << per_frame;
}

TEST(LongGStreams, InterlacedStreamsDecodeToTheReconstruction) {
    struct Case {
        const char* name;
        uint32_t code;
        int frames;
    };
    const Case cases[] = {{"1080i 4:2:2", 0x100, 6}, {"1080i 4:2:0", 0x180, 5}};
    const std::vector<uint8_t> source = Testsrc(1920, 1080, 6);
    std::vector<Encoded> streams;
    for (const Case& c : cases) {
        ReconRecorder recorder;
        Stream s = EncodeFrames(c.code, 3, 1920, 1080, source, c.frames);
        ASSERT_EQ(static_cast<int>(s.units.size()), c.frames) << c.name;
        streams.push_back(Take(c.name, std::move(s), 1920, 1080, c.code == 0x180, c.frames));
    }
    ExpectAllDecodeToReconstruction(streams);
}

TEST(LongGStreams, ProgressiveStreamsDecodeToTheReconstruction) {
    struct Case {
        const char* name;
        uint32_t code;
        int width, lines, frames;
        int8_t threads;
    };
    const Case cases[] = {
        {"720p 4:2:0 M=4", 0x190, 1280, 720, 9, 2},
        {"1080p 4:2:2 M=3, several workers", 0x10D, 1920, 1080, 8, 4},
    };
    std::vector<Encoded> streams;
    for (const Case& c : cases) {
        ReconRecorder recorder;
        Stream s = EncodeTestsrc(c.code, c.threads, c.width, c.lines, c.frames);
        ASSERT_EQ(static_cast<int>(s.units.size()), c.frames) << c.name;
        EXPECT_EQ(s.units[0].first_picture_gop, 2u);
        streams.push_back(Take(c.name, std::move(s), c.width, c.lines, c.code == 0x190, c.frames));
    }
    ExpectAllDecodeToReconstruction(streams);
}


// The output time (removal plus output delay, in clock ticks) of each access unit's picture
// timing, read from its SEI NAL units; -1 when a unit has none.
std::vector<int64_t> TimingOutputTimes(const Stream& s) {
    std::vector<int64_t> times;
    size_t begin = 0;
    for (uint32_t size : s.sizes) {
        const uint8_t* u = s.bytes.data() + begin;
        begin += size;
        int64_t time = -1;
        for (size_t i = 0; i + 4 < size && time < 0; ++i) {
            if (u[i] != 0 || u[i + 1] != 0 || u[i + 2] != 1 || (u[i + 3] & 0x1F) != 6) continue;
            std::vector<uint8_t> rbsp;  // the NAL payload without emulation-prevention bytes
            for (size_t k = i + 4; k < size && !(k + 2 < size && u[k] == 0 && u[k + 1] == 0 && u[k + 2] <= 1); ++k) {
                if (k >= i + 6 && u[k] == 3 && u[k - 1] == 0 && u[k - 2] == 0) continue;
                rbsp.push_back(u[k]);
            }
            for (size_t k = 0; k + 1 < rbsp.size() && rbsp[k] != 0x80;) {
                int type = 0, length = 0;
                while (rbsp[k] == 0xFF) type += rbsp[k++];
                type += rbsp[k++];
                while (rbsp[k] == 0xFF) length += rbsp[k++];
                length += rbsp[k++];
                if (type == 1 && length >= 6 && k + 6 <= rbsp.size()) {
                    const int64_t cpb = rbsp[k] << 16 | rbsp[k + 1] << 8 | rbsp[k + 2];
                    const int64_t dpb = rbsp[k + 3] << 16 | rbsp[k + 4] << 8 | rbsp[k + 5];
                    time = cpb + dpb;
                }
                k += length;
            }
        }
        times.push_back(time);
    }
    return times;
}


// Removal and output times (clock ticks) of each picture, field or frame, in decoding order, as
// ffmpeg's trace_headers reads the picture timing: a picture with a buffering period is removed
// its removal delay after the previous buffering period's picture (the first one at 0), the
// others their delay after the last buffering period's; output comes the output delay later.
struct HrdTime {
    int64_t removal, output;
};

std::vector<HrdTime> HrdTimes(const std::vector<uint8_t>& stream) {
    std::vector<HrdTime> times;
    int64_t period = 0;
    bool first = true;
    for (const vesk_test::TraceFields& packet : vesk_test::TraceHeaderPackets(stream)) {
        bool buffering = false;
        int64_t cpb = -1, dpb = -1;
        for (const auto& [name, value] : packet) {
            if (name == "initial_cpb_removal_delay[0]") buffering = true;
            if (name == "cpb_removal_delay" && cpb < 0) cpb = value;
            if (name == "dpb_output_delay" && dpb < 0) dpb = value;
        }
        if (cpb < 0 || dpb < 0) continue;
        int64_t removal = period + cpb;
        if (buffering) {
            if (first) removal = 0;
            period = removal;
        }
        first = false;
        times.push_back({removal, removal + dpb});
    }
    return times;
}

// The HRD times of a stream's pictures keep their order: removals rise in decoding order, and the
// output times, taken in display order (fields: top then bottom), rise by one field or frame each.
void ExpectHrdTimesInOrder(const std::vector<uint8_t>& stream, const std::vector<AvcuEncOutput>& units, bool fields,
                           const std::string& name) {
    const std::vector<HrdTime> times = HrdTimes(stream);
    const size_t per_unit = fields ? 2 : 1;
    ASSERT_EQ(times.size(), units.size() * per_unit) << name;
    std::vector<std::pair<uint32_t, int64_t>> shown;  // (display place, output time)
    for (size_t k = 0; k < times.size(); ++k) {
        if (k > 0) {
            EXPECT_LT(times[k - 1].removal, times[k].removal) << name << ": removal of picture " << k;
        }
        shown.emplace_back(units[k / per_unit].display_order * per_unit + k % per_unit, times[k].output);
    }
    std::sort(shown.begin(), shown.end());
    const int64_t step = fields ? 1 : 2;
    for (size_t k = 1; k < shown.size(); ++k) {
        EXPECT_EQ(shown[k].second - shown[k - 1].second, step) << name << ": output time of display place " << shown[k].first;
    }
}

// Stream ends at the size users use (1080 lines, four workers; fields and frames; the 12-frame
// 1080p stream ends on a whole group, the others on shortened ones): the pictures' removal and
// output times rise to the last picture; ffprobe's reorder depth is the structure's (one frame at
// M = 3, two at M = 4), also for a stream too short to show it; and ffmpeg, without being told
// to follow the standard's bumping, delivers every frame, its stamps rising through the end.
// ffmpeg's raw-stream reader makes a packet of each field picture, one field apart, and stamps a
// frame with the packet that completes its output, so frames sit half a frame off the frame grid
// and the frames drained at the end step by one field: without rate conversion two frames of
// any field-coded stream share a stamp, whatever its timing, picture order or reorder depth (a
// hand-made I/P field stream does so at its first frames, frame-coded twins never), so the
// stamps of field streams are not checked here.
TEST(LongGStreams, StreamEndsKeepTheirTimingAndReorderDepth) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    struct Case {
        const char* name;
        uint32_t code;
        bool fields;
        int m;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {"1080i 4:2:2", 0x100, true, 3, {5}},
        {"1080p 4:2:0", 0x18C, false, 4, {2, 10, 12}},
    };
    const std::vector<uint8_t> source = Testsrc(1920, 1080, 12);
    const std::string dir = vesk_test::ScratchDir();
    for (const Case& c : cases) {
        for (int frames : c.lengths) {
            const std::string name = std::string(c.name) + ", " + std::to_string(frames) + " frames";
            const Stream s = EncodeFrames(c.code, 4, 1920, 1080, source, frames);
            ASSERT_EQ(static_cast<int>(s.units.size()), frames) << name;
            ExpectHrdTimesInOrder(s.bytes, s.units, c.fields, name);
            const std::string path = dir + "/ends_" + std::to_string(c.code) + "_" + std::to_string(frames) + ".264";
            vesk_test::WriteFileBytes(path, s.bytes);
            const auto probe = vesk_test::Run("ffprobe -v error -show_entries stream=has_b_frames -of csv=p=0 " +
                                              vesk_test::ShellQuote(path) + " 2>&1");
            EXPECT_EQ(probe.output, std::to_string(c.m - 2) + "\n") << name;
            const auto decoded = vesk_test::Run("ffmpeg -hide_banner -nostdin -v warning -xerror -err_detect explode -i " +
                                                vesk_test::ShellQuote(path) + " -fps_mode passthrough -f framecrc - 2>&1");
            ASSERT_EQ(decoded.exitCode, 0) << name << ": " << decoded.output;
            std::vector<long long> stamps;
            std::istringstream lines(decoded.output);
            for (std::string line; std::getline(lines, line);) {
                if (line.empty() || line[0] == '#') continue;
                long long stream = -1, dts = -1;
                if (std::sscanf(line.c_str(), "%lld, %lld,", &stream, &dts) == 2 && stream == 0) {
                    stamps.push_back(dts);
                } else if (!c.fields) {
                    ADD_FAILURE() << name << ": " << line;
                }
            }
            EXPECT_EQ(static_cast<int>(stamps.size()), frames) << name << ": " << decoded.output;
            if (c.fields) continue;
            for (size_t k = 1; k < stamps.size(); ++k) {
                EXPECT_LT(stamps[k - 1], stamps[k]) << name << ", frame " << k;
            }
        }
    }
}

// Streams of every length around the GOP size end in the flush with each picture coded once:
// short streams (fewer pictures than M), incomplete last groups, in frames and in fields. The
// pictures' timing shows them in display order, the order of their picture order counts (which
// ffmpeg follows, while avcdec follows the timing): the 7- and 11-frame streams end in a group
// of a shortened P, a reference B and a B.
TEST(LongGStreams, ShortAndIncompleteStreamsDecodeToTheReconstruction) {
    struct Case {
        uint32_t code;
        int width, lines;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {0x190, 1280, 720, {1, 3, 6, 7, 11}},
        {0x180, 1920, 1080, {2}},
    };
    std::vector<Encoded> streams;
    for (const Case& c : cases) {
        // One source for every length: the shorter streams take its first pictures.
        const std::vector<uint8_t> source = Testsrc(c.width, c.lines, c.lengths.back());
        for (int frames : c.lengths) {
            const std::string name = "code " + std::to_string(c.code) + ", " + std::to_string(frames) + " frames";
            ReconRecorder recorder;
            Stream s = EncodeFrames(c.code, 2, c.width, c.lines, source, frames);
            ASSERT_EQ(static_cast<int>(s.units.size()), frames) << name;
            // One buffering period (one I picture) per stream, so every removal delay counts from it.
            const std::vector<int64_t> times = TimingOutputTimes(s);
            std::vector<std::pair<int64_t, uint32_t>> shown;
            for (size_t k = 0; k < times.size(); ++k) {
                EXPECT_EQ(s.units[k].first_picture_gop != 0, k == 0) << name << ", unit " << k;
                EXPECT_GE(times[k], 0) << name << ", unit " << k;
                shown.emplace_back(times[k], s.units[k].display_order);
            }
            std::sort(shown.begin(), shown.end());
            for (size_t k = 0; k < shown.size(); ++k) {
                EXPECT_EQ(shown[k].second, k) << name << ": output by timing, place " << k;
                if (k > 0) {
                    EXPECT_LT(shown[k - 1].first, shown[k].first) << name << ": output time of place " << k;
                }
            }
            streams.push_back(Take(name, std::move(s), c.width, c.lines, c.code >= 0x180, frames));
        }
    }
    ExpectAllDecodeToReconstruction(streams);
}


// A cut from testsrc2 to noise at an anchor opens a GOP: "scene change" on standard output, the
// anchor coded as an IDR picture (an IDR was requested before it), later pictures predicted from it;
// the stream still decodes to the reconstruction and ffprobe sees the key frames where they are.
TEST(LongGStreams, SceneCutOpensAnIdrGopThatDecodes) {
    constexpr int kWidth = 1280, kLines = 720, kCalm = 11, kFrames = 16;
    std::vector<uint8_t> raw = FfmpegRaw("-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + std::to_string(kCalm) +
                                         " -pix_fmt yuv422p");
    const std::vector<uint8_t> noise =
        FfmpegRaw("-f lavfi -i nullsrc=size=1280x720:rate=25,geq=lum='random(1)*255':cb='random(2)*255':cr=128 -frames:v " +
                  std::to_string(kFrames - kCalm) + " -pix_fmt yuv422p");
    raw.insert(raw.end(), noise.begin(), noise.end());
    const size_t frame_bytes = static_cast<size_t>(kWidth) * kLines * 2;
    ASSERT_EQ(raw.size(), frame_bytes * kFrames);
    ReconRecorder recorder;
    auto encoder = longg_test::Open(0x190, 2);
    auto source = AlignedBuffer<uint8_t>(frame_bytes);
    auto destination = AlignedBuffer<uint8_t>(4 << 20);
    Stream s;
    std::string printed;
    std::map<uint32_t, uint32_t> gop_flag;  // display -> first_picture_gop
    for (int i = 0; i <= kFrames + 8; ++i) {
        const bool flush = i >= kFrames;
        if (!flush) std::memcpy(source.get(), raw.data() + i * frame_bytes, frame_bytes);
        if (i == 9) {
            ASSERT_EQ(avcuSetIDR(encoder.get()), 0);
        }
        AvcuEncInput in{encoder.get(), flush ? nullptr : source.get(), AVCU_SOURCE_YV16};
        AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
        testing::internal::CaptureStdout();
        EXPECT_TRUE(longg_test::CodedWhole(avcuEncodeStream(&in, &out))) << i;
        printed += testing::internal::GetCapturedStdout();
        if (out.stream_size == 0) {
            if (flush) break;
            continue;
        }
        gop_flag[out.display_order] = out.first_picture_gop;
        s.units.push_back(out);
        s.bytes.insert(s.bytes.end(), destination.get(), destination.get() + out.stream_size);
    }
    EXPECT_EQ(printed, "scene change\n");
    // The cut's IDR picture is removed after the pictures before it, not back at the first one's time.
    ExpectHrdTimesInOrder(s.bytes, s.units, false, "scene cut");
    ASSERT_EQ(gop_flag.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(gop_flag[3], 2u);   // the first IDR picture (M = 4)
    EXPECT_EQ(gop_flag[11], 2u);  // the cut, an IDR picture after the request
    for (const auto& [display, flag] : gop_flag) {
        if (display != 3 && display != 11) {
            EXPECT_EQ(flag, 0u) << display;
        }
    }
    ExpectDecodesToReconstruction(s, kWidth, kLines, true, kFrames, "scene cut");
    const std::string path = vesk_test::ScratchDir() + "_cut.264";
    vesk_test::WriteFileBytes(path, s.bytes);
    const auto probe = vesk_test::Run("ffprobe -v error -strict 1 -show_frames -show_entries frame=key_frame,pict_type -of csv " +
                                      vesk_test::ShellQuote(path) + " 2>&1");
    std::vector<std::string> key_frames;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame,1", 0) == 0) key_frames.push_back(line);
    }
    EXPECT_EQ(key_frames.size(), 2u) << probe.output;
}


// Every format, from v210 and YV16 in turn, as a short stream (kept short: the longer structures are
// checked above on one format of each kind): 1080-line formats one IDR picture, 720-line formats a
// B picture before it. All decode in one ffmpeg run with errors fatal, and showinfo sees the picture count,
// types, key frames and, for interlaced formats, top-field-first interlaced frames.
TEST(LongGStreams, EveryFormatDecodesWithTheScheduledPictureTypes) {
    struct Format {
        uint32_t code;
        int m;  // GOP M, for reading the table
        bool tall, interlaced;
    };
    const Format formats[] = {
        {0x100, 3, true, true},   {0x101, 3, true, true},   {0x109, 3, true, false},  {0x10A, 3, true, false},
        {0x10D, 3, true, false},  {0x110, 4, false, false}, {0x114, 4, false, false}, {0x140, 3, true, true},
        {0x141, 3, true, true},   {0x148, 4, true, false},  {0x149, 3, true, false},  {0x14A, 3, true, false},
        {0x14C, 4, true, false},  {0x14D, 3, true, false},  {0x150, 4, false, false}, {0x154, 4, false, false},
        {0x180, 3, true, true},   {0x181, 3, true, true},   {0x188, 4, true, false},  {0x18C, 4, true, false},
        {0x190, 4, false, false}, {0x194, 4, false, false}, {0x1C0, 3, true, true},   {0x1C1, 3, true, true},
        {0x1C8, 4, true, false},  {0x1CC, 4, true, false},  {0x1D0, 4, false, false}, {0x1D4, 4, false, false},
    };
    // The four sources, (tall, v210) -> 5 frames, from one ffmpeg run.
    const std::string dir = vesk_test::ScratchDir();
    std::map<std::pair<bool, bool>, std::vector<uint8_t>> sources;
    {
        std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                              "-f lavfi -i testsrc2=size=1280x720:rate=25";
        for (const bool tall : {true, false}) {
            for (const bool v210 : {true, false}) {
                command += std::string(" -map ") + (tall ? "0" : "1") + ":v -frames:v 5 -pix_fmt " +
                           (v210 ? "yuv422p10le -c:v v210" : "yuv422p") + " -f rawvideo " +
                           vesk_test::ShellQuote(dir + "/source" + std::to_string(tall) + std::to_string(v210) + ".raw");
            }
        }
        const auto made = vesk_test::Run(command + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        for (const bool tall : {true, false}) {
            for (const bool v210 : {true, false}) {
                sources[{tall, v210}] = vesk_test::ReadFileBytes(dir + "/source" + std::to_string(tall) + std::to_string(v210) + ".raw");
            }
        }
    }
    // Every stream is encoded first, then one ffmpeg run decodes them all, errors fatal, with
    // showinfo printing each picture's type, key flag and field order (what ffprobe reports).
    std::vector<std::string> paths;
    std::vector<int> frame_counts;
    int index = 0;
    for (const Format& f : formats) {
        const bool v210 = (index++ % 2) == 0;
        const int width = f.tall ? 1920 : 1280, lines = f.tall ? 1080 : 720;
        const size_t frame_bytes = v210 ? static_cast<size_t>(f.tall ? 5120 : 3456) * lines : static_cast<size_t>(width) * lines * 2;
        const std::vector<uint8_t>& raw = sources[{f.tall, v210}];
        ASSERT_EQ(raw.size(), 5 * frame_bytes);
        const int frames = f.tall ? 1 : 2;
        auto encoder = longg_test::Open(f.code, 2);
        auto source = AlignedBuffer<uint8_t>(frame_bytes);
        auto destination = AlignedBuffer<uint8_t>(4 << 20);
        std::vector<uint8_t> stream;
        for (int i = 0; i <= frames + 8; ++i) {
            const bool flush = i >= frames;
            if (!flush) std::memcpy(source.get(), raw.data() + i * frame_bytes, frame_bytes);
            AvcuEncInput in{encoder.get(), flush ? nullptr : source.get(),
                            static_cast<uint32_t>(v210 ? AVCU_SOURCE_V210 : AVCU_SOURCE_YV16)};
            AvcuEncOutput out{destination.get(), 0, 0, 0, 0};
            ASSERT_TRUE(longg_test::CodedWhole(avcuEncodeStream(&in, &out))) << std::hex << f.code << " call " << i;
            if (out.stream_size == 0 && flush) break;
            stream.insert(stream.end(), destination.get(), destination.get() + out.stream_size);
        }
        paths.push_back(dir + "/format" + std::to_string(f.code) + ".264");
        vesk_test::WriteFileBytes(paths.back(), stream);
        frame_counts.push_back(frames);
    }
    const auto decode_command = [](const std::vector<std::string>& files) {
        std::string inputs = "ffmpeg -hide_banner -nostdin -v info -xerror";
        std::string graph, outputs;
        for (size_t k = 0; k < files.size(); ++k) {
            const std::string n = std::to_string(k);
            inputs += " -strict 1 -err_detect explode -i " + vesk_test::ShellQuote(files[k]);
            graph += (k ? ";" : "") + ("[" + n + ":v]showinfo@s" + n + "[o" + n + "]");
            outputs += " -map '[o" + n + "]' -f null -";
        }
        return inputs + " -filter_complex '" + graph + "'" + outputs + " 2>&1";
    };
    const auto decode = vesk_test::Run(decode_command(paths));
    if (decode.exitCode != 0) {
        // Name the streams that fail on their own.
        for (size_t k = 0; k < paths.size(); ++k) {
            const auto alone = vesk_test::Run(decode_command({paths[k]}));
            EXPECT_EQ(alone.exitCode, 0) << std::hex << formats[k].code << ": " << alone.output;
        }
        FAIL() << decode.output;
    }
    // Per stream: picture types in output order, key, interlaced and top-field-first counts.
    struct Seen {
        std::string types;
        int keys = 0, interlaced = 0, top_first = 0, count = 0;
    };
    std::vector<Seen> seen(paths.size());
    std::istringstream lines_in(decode.output);
    for (std::string line; std::getline(lines_in, line);) {
        const size_t tag = line.find("[showinfo@s");
        if (tag == std::string::npos || line.find(" n:") == std::string::npos) continue;
        const size_t k = std::stoul(line.substr(tag + 11));
        ASSERT_LT(k, seen.size()) << line;
        const auto field = [&](const std::string& key) {
            const size_t at = line.find(" " + key + ":");
            EXPECT_NE(at, std::string::npos) << key << " in " << line;
            return at == std::string::npos ? std::string() : line.substr(at + key.size() + 2, 1);
        };
        Seen& s = seen[k];
        ++s.count;
        s.keys += field("iskey") == "1";
        s.types += field("type");
        const std::string order = field("i");
        s.interlaced += order != "P";
        s.top_first += order == "T";
    }
    for (size_t k = 0; k < paths.size(); ++k) {
        const Format& f = formats[k];
        const int frames = frame_counts[k];
        const Seen& s = seen[k];
        const std::string expected = f.tall ? "I" : "BI";
        EXPECT_EQ(s.count, frames) << std::hex << f.code;
        EXPECT_EQ(s.types, expected) << std::hex << f.code;
        EXPECT_EQ(s.keys, 1) << std::hex << f.code;
        EXPECT_EQ(s.interlaced, f.interlaced ? frames : 0) << std::hex << f.code;
        EXPECT_EQ(s.top_first, f.interlaced ? frames : 0) << std::hex << f.code;
    }
}

// Long streams keep a digest of each reconstructed picture in the layout the decoders write (1080
// of 1088 lines; 8-bit samples as bytes, 10-bit as 16-bit words), taken after the in-loop filter
// step; and the number of pictures that step changed.
struct Digests {
    std::map<int, uint64_t> by_frame;
    int filtered = 0;
    int pictures = 0;
};
Digests gDigests;

uint64_t Fnv(uint64_t h, uint16_t v) {
    for (int b = 0; b < 2; ++b) h = (h ^ ((v >> (8 * b)) & 0xFF)) * 1099511628211ull;
    return h;
}

// Digest of the visible part of slot planes (rows of `width` samples; chroma halved in width and,
// for 4:2:0, in height).
uint64_t SlotDigest(const LongGEncInfo* info, int lines) {
    const bool is420 = longg::Is420(info);
    const uint16_t* y = longg::SlotSamples(info, info->coded_slot);
    const size_t luma = static_cast<size_t>(info->width) * info->height;
    const size_t chroma = static_cast<size_t>(info->width / 2) * (is420 ? info->height / 2 : info->height);
    const uint16_t* planes[3] = {y, y + luma, y + luma + chroma};
    uint64_t h = 1469598103934665603ull;
    for (int k = 0; k < 3; ++k) {
        const int w = k ? info->width / 2 : info->width;
        const int rows = k && is420 ? lines / 2 : lines;
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < w; ++x) h = Fnv(h, planes[k][static_cast<size_t>(r) * w + x]);
        }
    }
    return h;
}

int VisibleLines(const LongGEncInfo* info) { return info->height == 1088 ? 1080 : info->height; }

template <void (*Filter)(LongGEncInfo*, int32_t, int32_t)>
void FilterAndCount(LongGEncInfo* info, int32_t item, int32_t threads) {
    const uint64_t before = info->coded_slot >= 0 ? SlotDigest(info, VisibleLines(info)) : 0;
    Filter(info, item, threads);
    if (info->coded_slot < 0) return;
    std::lock_guard<std::mutex> lock(gMutex);
    ++gDigests.pictures;
    gDigests.filtered += SlotDigest(info, VisibleLines(info)) != before;
}

void DigestingCombine(LongGEncInfo* info, int32_t item, int32_t threads) {
    task_combine_stream(info, item, threads);
    if (info->coded_slot < 0) return;
    const uint64_t h = SlotDigest(info, VisibleLines(info));
    std::lock_guard<std::mutex> lock(gMutex);
    gDigests.by_frame[info->coded_display_no >> info->field_shift] = h;
}

struct DigestRecorder {
    DigestRecorder() {
        LongGTask tasks[kTaskKinds] = {};
        tasks[kTaskCombine] = DigestingCombine;
        tasks[kTaskDeblockFrame] = FilterAndCount<task_deblocking_filter_frame>;
        tasks[kTaskDeblockTop] = FilterAndCount<task_deblocking_filter_top_field>;
        tasks[kTaskDeblockBottom] = FilterAndCount<task_deblocking_filter_bottom_field>;
        longg::SetTestTasks(tasks);
        gDigests = Digests{};
    }
    ~DigestRecorder() { longg::SetTestTasks(nullptr); }
};

// Digests of the pictures of a raw decoded file, `frame_bytes` each.
std::vector<uint64_t> FileDigests(const std::string& path, size_t frame_bytes, int bytes_per_sample) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint64_t> digests;
    std::vector<char> frame(frame_bytes);
    while (in.read(frame.data(), static_cast<std::streamsize>(frame_bytes))) {
        uint64_t h = 1469598103934665603ull;
        const auto* b = reinterpret_cast<const uint8_t*>(frame.data());
        for (size_t i = 0; i < frame_bytes; i += bytes_per_sample) {
            h = Fnv(h, bytes_per_sample == 2 ? static_cast<uint16_t>(b[i] | b[i + 1] << 8) : b[i]);
        }
        digests.push_back(h);
    }
    return digests;
}

// Two GOPs of a 1080-line format, the second opened as an IDR picture by an avcuSetIDR request:
// ffmpeg (errors fatal) and the AVC decoder both give, picture for picture, exactly the
// reconstruction the encoder kept after its in-loop filter step, and that step changed the pictures.
TEST(LongGStreams, TwoGopsDecodeToTheDeblockedReconstructionInBothDecoders) {
    struct Case {
        const char* name;
        uint32_t code;
        int m, n;
        bool is420, interlaced;
    };
    const Case cases[] = {{"1080i 4:2:2 25i", 0x101, 3, 24, false, true}, {"1080p 4:2:0 50p", 0x18C, 4, 48, true, false}};
    const int most = 48 + 4 + 1;
    const std::vector<uint8_t> source = Testsrc(1920, 1080, most);
    const std::string dir = vesk_test::ScratchDir();
    for (const Case& c : cases) {
        // Both GOPs with their leading B pictures, and one picture into the second group.
        const int frames = c.n + c.m + 1;
        DigestRecorder recorder;
        const Stream s = EncodeFrames(c.code, 4, 1920, 1080, source, frames, c.n);
        ASSERT_EQ(static_cast<int>(s.units.size()), frames) << c.name;
        std::map<uint32_t, uint32_t> gop_flag;
        for (const AvcuEncOutput& out : s.units) gop_flag[out.display_order] = out.first_picture_gop;
        EXPECT_EQ(gop_flag[c.m - 1], 2u) << c.name;
        EXPECT_EQ(gop_flag[c.n + c.m - 1], 2u) << c.name << ": the requested IDR picture opens the second GOP";
        Digests digests;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            digests = gDigests;
        }
        ASSERT_EQ(static_cast<int>(digests.by_frame.size()), frames) << c.name;
        // The filter step runs on every coded frame or field and changes those whose slices ask for it
        // (in 4:2:2 only higher QPs do, so these streams filter few of their pictures).
        EXPECT_EQ(digests.pictures, c.interlaced ? 2 * frames : frames) << c.name;
        EXPECT_GT(digests.filtered, 0) << c.name;

        const std::string path = dir + "/two_gops" + std::to_string(c.code) + ".264";
        vesk_test::WriteFileBytes(path, s.bytes);
        const int bytes = c.is420 ? 1 : 2;
        const size_t frame_bytes = static_cast<size_t>(1920) * 1080 * bytes * (c.is420 ? 3 : 4) / 2;
        const auto ffmpeg = vesk_test::Run("ffmpeg -hide_banner -loglevel error -nostdin -y -xerror -strict 1 -err_detect explode -i " +
                                           vesk_test::ShellQuote(path) + " -fps_mode passthrough -pix_fmt " +
                                           (c.is420 ? "yuv420p" : "yuv422p10le") + " -f rawvideo " +
                                           vesk_test::ShellQuote(path + ".ffmpeg.yuv") + " 2>&1");
        ASSERT_EQ(ffmpeg.exitCode, 0) << c.name << ": " << ffmpeg.output;
        AvcdecOptions options;
        options.timeout_ms = 600000;
        std::ostringstream log;
        {
            std::ofstream out(path + ".avcdec.yuv", std::ios::binary);
            ASSERT_EQ(RunAvcdec(options, s.bytes, out, log, DefaultAvcdecApi()), 0) << c.name << ": " << log.str();
        }
        const std::pair<const char*, std::string> decoders[] = {{"ffmpeg", path + ".ffmpeg.yuv"}, {"avcdec", path + ".avcdec.yuv"}};
        for (const auto& [decoder, file] : decoders) {
            const std::vector<uint64_t> decoded = FileDigests(file, frame_bytes, bytes);
            ASSERT_EQ(static_cast<int>(decoded.size()), frames) << c.name << ", " << decoder;
            std::string differing;
            for (int f = 0; f < frames; ++f) {
                if (decoded[f] != digests.by_frame[f]) differing += " " + std::to_string(f);
            }
            EXPECT_EQ(differing, "") << c.name << ", " << decoder << ": pictures that differ from the reconstruction";
        }
    }
}

}  // namespace
