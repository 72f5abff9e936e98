/*
 * Draws test pictures, plans and codes them, and compares what two decoders make of the streams
 * with the coder's own reconstruction. The calls go in order: Draw fills the frame's source
 * planes, Plan writes flags, QP offsets and modes into the macroblock records, and Code lets the
 * slice records share out ten slices before it assembles the picture. Meanwhile an observer copies
 * coded macroblocks into recon, which Reconstruction turns into raw video. The remaining functions
 * put several streams or sources into one ffmpeg command line and read the results back through
 * scratch files.
 */
#include "coding_pass_bench.h"

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <thread>

#include "kernels/fetch_kernels.h"
#include "slice_coder.h"
#include "vesk_test/support.h"

namespace kelvar_test {

namespace {

// Installed on every slice record, so workers share recon and binsAfter without a lock: a call
// writes only the samples and the element of its own macroblock.
void ObserveMacroblock(void* data, const EncSlice* s) {
    PassBench& bench = *static_cast<PassBench*>(data);
    StoreReconstruction(s, bench.Info(s->mb_addr)->field_flag != 0, bench.ChromaHeight(), bench.recon.data());
    if (s->is420) bench.binsAfter[s->mb_addr] = *s->bin_counter;
}

// Keeps drawn values within 10 bits. A gradient can leave the range: base 959 with both slopes at
// 4 reaches 959 + 60 + 60 = 1079 and is stored as 1023.
uint16_t Clip(int v) { return static_cast<uint16_t>(std::clamp(v, 0, 1023)); }

}  // namespace

// A type that FillEncInfo rejects leaves frame null and slices empty, so callers check frame
// before using the bench.
PassBench::PassBench(int32_t type, int threads, unsigned int featureWord) : typeCode(type) {
    if (!kelvar::FillEncInfo(type, &info)) return;
    frame = AllocateAFrame(&info);
    for (int i = 0; i < threads; ++i) {
        EncSlice* s = AllocateASlice(frame, &info);
        kelvar::FillKernelTable(s, info.is420, featureWord);
        s->picture = frame->picture;
        s->observer = ObserveMacroblock;
        s->observer_data = this;
        slices.push_back(s);
    }
    recon.assign(PictureSamples(), 0);
    binsAfter.assign(static_cast<size_t>(info.mbsPerFrame), 0);
}

// Interlaced addresses run pair by pair, top macroblock first, so both rows of a pair get the top
// one's address. With 120 columns and 816 macroblocks a slice, column 5 of row 7 is address 2 * (3
// * 120 + 5) = 730 in slice 0; progressive it is 7 * 120 + 5 = 845 in slice 1.
int32_t PassBench::SliceOf(int32_t column, int32_t row) const {
    const int32_t w = info.mbColumns, perSlice = info.mbsPerFrame / 10;
    const int32_t address = info.interlaced ? 2 * ((row / 2) * w + column) : row * w + column;
    return address / perSlice;
}

PassBench::~PassBench() {
    for (EncSlice* s : slices) kelvar::ReleaseASlice(s);
    kelvar::Release(frame);
}

// Pushes contents in raster order, so row * columns + column indexes it even for interlaced
// formats, where macroblock addresses run differently. The same seed and the same picks give the
// same picture.
void PassBench::Draw(const std::function<Content(int32_t, int32_t)>& pick, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t w = info.width, h = info.height, cw = w / 2, ch = ChromaHeight();
    const int32_t chromaRows = info.is420 ? 8 : 16;
    uint16_t* planes[3] = {frame->picture, frame->picture + static_cast<size_t>(w) * h,
                           frame->picture + static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch};
    contents.clear();
    for (int32_t row = 0; row < h / 16; ++row) {
        for (int32_t column = 0; column < w / 16; ++column) {
            const Content content = pick(column, row);
            contents.push_back(content);
            const int base = 64 + static_cast<int>(rng() % 896);
            const int gx = static_cast<int>(rng() % 9) - 4, gy = static_cast<int>(rng() % 9) - 4;
            const int spike = static_cast<int>(rng() % 256);
            for (int p = 0; p < 3; ++p) {
                const int32_t mw = p ? 8 : 16, mh = p ? chromaRows : 16, pitch = p ? cw : w;
                for (int32_t y = 0; y < mh; ++y) {
                    for (int32_t x = 0; x < mw; ++x) {
                        int v = base;
                        switch (content) {
                        case Content::kGrey: v = 512; break;
                        case Content::kFlat: break;
                        case Content::kGradient: v = base + gx * x + gy * y; break;
                        case Content::kSoftNoise: v = base + gx * x + static_cast<int>(rng() % 7) - 3; break;
                        // The modulo brings the position into the smaller chroma blocks: spike 200
                        // is x 8, y 12 in luma, but 200 % 64 = 8, so x 0, y 1, in an 8x8 chroma
                        // block.
                        case Content::kSpike: v = (y * mw + x == spike % (mw * mh)) ? base + 300 : base; break;
                        case Content::kCheckerboard: v = ((x + y) & 1) ? 1023 : 0; break;
                        case Content::kNoise: v = static_cast<int>(rng() % 1024); break;
                        case Content::kGreyBump: v = (p == 0 && y * mw + x == spike % (mw * mh)) ? 515 : 512; break;
                        case Content::kGreyBlock:
                            // Bit 0 of spike picks the left or right half and bit 1 the upper or
                            // lower, the same quarter in all three planes; spike 2 raises the
                            // lower left one.
                            v = ((2 * x / mw) == (spike & 1) && (2 * y / mh) == (spike >> 1 & 1)) ? 812 : 512;
                            break;
                        }
                        planes[p][static_cast<size_t>(row * mh + y) * pitch + column * mw + x] = Clip(v);
                    }
                }
            }
        }
    }
}

// The field flag must be final before this call, since it selects the setup function and goes into
// the availability check.
void PassBench::Fetch(EncSlice* s, int32_t a) {
    const int32_t count = info.mbsPerFrame, w = info.mbColumns, shift = info.is420 ? 3 : 4;
    MacroblockInfo* mb = Info(a);
    mb->slice_number = static_cast<uint8_t>(a / (count / 10));
    const bool field = mb->field_flag != 0;
    if (info.interlaced) {
        // The inverse of the pair addressing in SliceOf: with 120 columns, address 731 is pair
        // 365, so column 5 and row 2 * 3 + 1 = 7.
        const int32_t p = a / 2, row = 2 * (p / w) + (a & 1);
        if (field) {
            pass2_set_MB_parameters_MBAFF_field(s, a, p % w, row, shift);
        } else {
            pass2_set_MB_parameters_MBAFF_frame(s, a, p % w, row, shift);
        }
    } else {
        pass2_set_MB_parameters_NOMBAFF(s, a, a % w, a / w, shift);
    }
    pass1_2_CheckAvailabilityOfNeighbors(s, field);
    s->kernels.pass1_GetOrigAndNeighbour(s);
}

// Works through the first slice record alone, in address order, so the bench needs at least one
// thread.
void PassBench::Plan(uint32_t seed, double fieldChance, const std::function<int32_t(int32_t)>& offset) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution fieldPair(fieldChance);
    EncSlice* s = slices[0];
    for (int32_t a = 0; a < info.mbsPerFrame; ++a) {
        MacroblockInfo* mb = Info(a);
        mb->qp_offset = static_cast<int8_t>(offset(a));
        if (!info.interlaced) {
            mb->field_flag = 0;
        } else if ((a & 1) == 0) {
            // Both flags of a pair are set at its top macroblock, before either is fetched, so the
            // two always agree.
            mb->field_flag = Info(a + 1)->field_flag = fieldPair(rng) ? 1 : 0;
        }
        // The candidate lists read below belong to the macroblock fetched last, so the fetch has
        // to come before the draws.
        Fetch(s, a);
        for (int b = 0; b < 4; ++b) {
            // H.264 numbers the directional and DC luma modes 0 to 8; a slot from 9 up is stored
            // as 2, which is DC.
            const uint8_t slot = s->luma_mode_list[b][rng() % s->luma_mode_count[b]];
            mb->pass1_modes[b] = static_cast<int8_t>(slot >= 9 ? 2 : slot);
        }
        // Chroma modes end at 3, and here DC is 0.
        const uint8_t chroma = s->chroma_mode_list[rng() % s->chroma_mode_count];
        mb->pass1_chroma_mode = chroma >= 4 ? 0 : chroma;
    }
}

int32_t PassBench::Code(int32_t sliceQp, uint64_t pictureNumber, std::vector<uint8_t>* picture) {
    std::atomic<int> next{0};
    // Sized before the first worker starts, because the workers write their elements concurrently
    // and the vector must not move.
    sliceResults.assign(10, -1);
    std::vector<std::thread> workers;
    for (EncSlice* s : slices) {
        s->qp = sliceQp;
        s->frameNumber = pictureNumber;
        // The record pointer is captured by value, as the loop variable changes while earlier
        // workers still run.
        workers.emplace_back([&, s] {
            // The atomic increment gives each slice number to one worker, whichever is free, so a
            // record may code several slices or none. The split between records can differ from
            // run to run.
            for (int k; (k = next++) < 10;) sliceResults[k] = s->kernels.pass2Slice(s, k);
        });
    }
    // The assembly below needs all ten slices finished.
    for (std::thread& t : workers) t.join();
    frame->frameQp = static_cast<int8_t>(sliceQp);
    // A nonzero fill makes bytes the assembly leaves unwritten stand out where zeros are expected,
    // as in the picture's tail.
    picture->assign(static_cast<size_t>(info.frameSize), 0xEE);
    output_aud_and_sei(frame, picture->data(), 0, pictureNumber);
    return pass2_terminate_frame(frame, picture->data(), 0);
}

avc_e2e::RawVideo PassBench::Reconstruction() const { return RawPicture(info, recon.data()); }

// A field macroblock's row r lands 2 * r rows below luma_y, so its last row is 30 below the first.
// The copies of 32 and 16 bytes are 16 luma and 8 chroma samples of 16 bits.
void StoreReconstruction(const EncSlice* s, bool field, int32_t chromaHeight, uint16_t* planes) {
    const size_t d = field ? 2 : 1, w = static_cast<size_t>(s->width);
    uint16_t* luma = planes + static_cast<size_t>(s->luma_y) * w + s->luma_x;
    for (size_t r = 0; r < 16; ++r) std::memcpy(luma + d * r * w, s->recon_y + 32 * r, 32);
    const size_t rows = s->is420 ? 8 : 16, cw = w / 2, ch = static_cast<size_t>(chromaHeight);
    for (size_t c = 0; c < 2; ++c) {
        // Cr follows Cb both in the planes and in recon_c, where it starts after 8 rows for 4:2:0
        // and after 16 for 4:2:2.
        uint16_t* at = planes + w * s->height + c * cw * ch + static_cast<size_t>(s->chroma_y) * cw + s->luma_x / 2;
        for (size_t r = 0; r < rows; ++r) std::memcpy(at + d * r * cw, s->recon_c + 8 * (c * rows + r), 16);
    }
}

avc_e2e::RawVideo RawPicture(const EncInfo& info, const uint16_t* picture) {
    avc_e2e::RawVideo raw;
    raw.width = static_cast<uint32_t>(info.width);
    // 1080 lines are not a multiple of 16, so 68 macroblock rows are coded and the last 8 lines
    // dropped here. Plane offsets below still use the coded height.
    raw.height = static_cast<uint32_t>(info.height == 1088 ? 1080 : info.height);
    raw.chroma_format_idc = info.is420 ? 1 : 2;
    raw.bit_depth = 10;
    const size_t w = static_cast<size_t>(info.width), cw = w / 2;
    const size_t chromaHeight = static_cast<size_t>(info.is420 ? info.height / 2 : info.height);
    const size_t shown[3] = {raw.height, raw.PlaneHeight(1), raw.PlaneHeight(2)};
    const uint16_t* planes[3] = {picture, picture + w * info.height, picture + w * info.height + cw * chromaHeight};
    raw.bytes.resize(raw.FrameBytes());
    uint8_t* to = raw.bytes.data();
    for (int p = 0; p < 3; ++p) {
        const size_t pw = p ? cw : w;
        // Samples go out low byte first. The width is not cropped, so a plane's shown rows are one
        // contiguous run.
        for (size_t i = 0; i < pw * shown[p]; ++i) {
            *to++ = static_cast<uint8_t>(planes[p][i]);
            *to++ = static_cast<uint8_t>(planes[p][i] >> 8);
        }
    }
    return raw;
}

::testing::AssertionResult DecodesToReconstruction(const std::vector<uint8_t>& stream, const avc_e2e::RawVideo& expected,
                                                   const std::string& name) {
    return AllDecodeToReconstruction({{stream, expected, name}})[0];
}

std::vector<::testing::AssertionResult> AllDecodeToReconstruction(const std::vector<CodedStream>& streams) {
    std::vector<std::string> paths;
    std::vector<avc_e2e::RawVideo> layouts, decoded;
    const std::string dir = vesk_test::ScratchDir();
    for (const CodedStream& s : streams) {
        // Names must differ within a call, or a later stream would overwrite an earlier one's file
        // before ffmpeg runs.
        paths.push_back(dir + "/kelvar_" + s.name + ".264");
        vesk_test::WriteFileBytes(paths.back(), s.stream);
        layouts.push_back(s.expected);
    }
    std::string log;
    const bool decodedAll = DecodeStrictlyWithFfmpeg(paths, layouts, &decoded, &log);
    std::vector<::testing::AssertionResult> results;
    for (size_t k = 0; k < streams.size(); ++k) {
        const CodedStream& s = streams[k];
        // The lambda lets each stream return at its first mismatch while the loop goes on to the
        // next.
        results.push_back([&]() -> ::testing::AssertionResult {
            if (!decodedAll) return ::testing::AssertionFailure() << "ffmpeg: " << log;
            std::string difference = avc_e2e::CompareRawVideo(decoded[k], s.expected);
            if (!difference.empty()) return ::testing::AssertionFailure() << "ffmpeg against the reconstruction: " << difference;
            avc_e2e::RawVideo ours;
            std::string avcuLog;
            avc_e2e::DecodeOptions options;
            options.threads = 2;
            if (!avc_e2e::DecodeWithAvcu(s.stream, options, &ours, &avcuLog))
                return ::testing::AssertionFailure() << "avcdec: " << avcuLog;
            difference = avc_e2e::CompareRawVideo(ours, s.expected);
            if (!difference.empty()) return ::testing::AssertionFailure() << "avcdec against the reconstruction: " << difference;
            // Reached only when both decoders agree, so a failing stream stays on disk for
            // inspection.
            std::remove(paths[k].c_str());
            return ::testing::AssertionSuccess() << s.expected.Frames() << " pictures equal";
        }());
    }
    return results;
}

std::vector<uint8_t> PassBench::ParameterSets() const {
    // The vector starts zeroed, and Annex B allows zero bytes between NAL units, so the whole area
    // can stand in front of a picture.
    std::vector<uint8_t> sets(512);
    kelvar::WriteParameterSets(typeCode, sets.data());
    return sets;
}

bool DecodeStrictlyWithFfmpeg(const std::string& path, const avc_e2e::RawVideo& layout, avc_e2e::RawVideo* out,
                              std::string* log) {
    std::vector<avc_e2e::RawVideo> decoded;
    // The batch form adds an entry per path even when it fails, so decoded[0] exists either way.
    const bool ok = DecodeStrictlyWithFfmpeg(std::vector<std::string>{path}, {layout}, &decoded, log);
    *out = decoded[0];
    return ok;
}

bool DecodeStrictlyWithFfmpeg(const std::vector<std::string>& paths, const std::vector<avc_e2e::RawVideo>& layouts,
                              std::vector<avc_e2e::RawVideo>* out, std::string* log) {
    std::string inputs, outputs;
    std::vector<std::string> raws;
    for (size_t k = 0; k < paths.size(); ++k) {
        raws.push_back(paths[k] + ".ffmpeg.yuv");
        // ffmpeg applies these options to the next input only, so they are repeated before every
        // -i.
        inputs += " -threads 1 -err_detect explode -i " + vesk_test::ShellQuote(paths[k]);
        // The map ties output k to input k, and passthrough keeps ffmpeg from duplicating or
        // dropping pictures to fit a frame rate.
        outputs += " -map " + std::to_string(k) + ":v -fps_mode passthrough -f rawvideo -pix_fmt " + layouts[k].PixFmt() + " -y " +
                   vesk_test::ShellQuote(raws.back());
    }
    const std::string command = "ffmpeg -v error -nostdin" + inputs + outputs + " 2>&1";
    const vesk_test::CommandResult result = vesk_test::Run(command);
    *log = command + "\n" + result.output;
    // ffmpeg can report a decoding error and still exit with 0, so any printed text counts as
    // failure too.
    const bool ok = result.exitCode == 0 && result.output.empty();
    out->clear();
    for (size_t k = 0; k < paths.size(); ++k) {
        out->push_back(layouts[k]);
        out->back().bytes.clear();
        if (ok) out->back().bytes = vesk_test::ReadFileBytes(raws[k]);
        std::remove(raws[k].c_str());
    }
    return ok;
}

std::vector<std::vector<uint8_t>> DrawSources(const std::vector<SourceRequest>& requests) {
    const std::string dir = vesk_test::ScratchDir();
    std::string inputs, outputs;
    std::vector<std::string> paths;
    for (size_t k = 0; k < requests.size(); ++k) {
        const SourceRequest& r = requests[k];
        std::string graph = r.lavfi;
        // The graph must contain SIZE: without it find gives npos and replace throws. Only the
        // first occurrence is replaced.
        graph.replace(graph.find("SIZE"), 4, std::to_string(r.width) + "x" + std::to_string(r.height));
        // Each source ends after its pictures: ffmpeg would go on drawing the sources of finished
        // outputs until the last output is done.
        graph += ",trim=end_frame=" + std::to_string(r.frames);
        paths.push_back(dir + "/kelvar_source_" + std::to_string(k) + ".yuv");
        inputs += " -f lavfi -i " + vesk_test::ShellQuote(graph);
        outputs += " -map " + std::to_string(k) + ":v -frames:v " + std::to_string(r.frames) + " -pix_fmt " + r.pixFmt +
                   " -f rawvideo " + vesk_test::ShellQuote(paths.back());
    }
    const std::string command = "ffmpeg -v error -nostdin -y" + inputs + outputs + " 2>&1";
    const vesk_test::CommandResult result = vesk_test::Run(command);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& path : paths) {
        // A failed run still yields one empty entry per request, so results keep the indices of
        // their requests.
        out.push_back(result.exitCode == 0 ? vesk_test::ReadFileBytes(path) : std::vector<uint8_t>{});
        std::remove(path.c_str());
    }
    return out;
}

}  // namespace kelvar_test
