// The whole encoder through its library interface on short sequences drawn by ffmpeg's sources
// (converted to v210 here): every frame exactly its class's size, decoded by ffmpeg with every
// error fatal and by the project's decoder to the reconstruction the coding pass produced; the
// starting QP following the content; identical bytes at 1, 2 and 10 threads and with either
// kernel set; combed interlaced pictures coded as field pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis_pass.h"
#include "coding_pass_bench.h"
#include "cpu/cpu.h"
#include "mb_setup.h"
#include "picture_test_support.h"
#include "vesk_test/support.h"

namespace {

using kelvar_test::Aligned;
using kelvar_test::Planes;

struct Raster {
    int width, height;
};

// The input raster of a format: its coded width (or full width), 1080 or 720 lines.
Raster InputRaster(const EncInfo& info, bool fullWidth) {
    const int height = info.height == 1088 ? 1080 : info.height;
    const int width = fullWidth ? (info.height == 1088 ? 1920 : 1280) : info.width;
    return {width, height};
}

// A request for `frames` pictures of an ffmpeg source graph (SIZE stands for the raster) at 4:2:2 10 bits.
kelvar_test::SourceRequest Wanted(const std::string& lavfi, Raster r, int frames) {
    return {lavfi, r.width, r.height, frames, "yuv422p10le"};
}

// The input raster of a format code.
Raster InputRasterOf(int32_t type, bool fullWidth) {
    EncInfo info{};
    EXPECT_TRUE(kelvar::FillEncInfo(type, &info)) << type;
    return InputRaster(info, fullWidth);
}

// The pictures of a request from the raw bytes ffmpeg drew.
std::vector<Planes> Pictures(const std::vector<uint8_t>& bytes, const kelvar_test::SourceRequest& r) {
    const size_t luma = static_cast<size_t>(r.width) * r.height, frameBytes = 4 * luma;
    std::vector<Planes> out;
    for (size_t f = 0; f + 1 <= bytes.size() / frameBytes && static_cast<int>(f) < r.frames; ++f) {
        const uint8_t* at = bytes.data() + f * frameBytes;
        auto sample = [&](size_t i) { return at[2 * i] | at[2 * i + 1] << 8; };
        Planes p;
        p.width = r.width;
        p.height = r.height;
        p.y.resize(luma);
        p.cb.resize(luma / 2);
        p.cr.resize(luma / 2);
        for (size_t i = 0; i < luma; ++i) p.y[i] = sample(i);
        for (size_t i = 0; i < luma / 2; ++i) {
            p.cb[i] = sample(luma + i);
            p.cr[i] = sample(luma + luma / 2 + i);
        }
        out.push_back(std::move(p));
    }
    EXPECT_EQ(static_cast<int>(out.size()), r.frames) << r.lavfi;
    return out;
}

// The pictures of every request, drawn in one ffmpeg run (its start costs more than a few pictures).
std::vector<std::vector<Planes>> Sources(const std::vector<kelvar_test::SourceRequest>& requests) {
    const std::vector<std::vector<uint8_t>> raw = kelvar_test::DrawSources(requests);
    std::vector<std::vector<Planes>> out;
    for (size_t k = 0; k < requests.size(); ++k) out.push_back(Pictures(raw[k], requests[k]));
    return out;
}

// An open encoder whose slice records hand each coded macroblock's reconstruction to a picture.
struct Session {
    Session(int32_t type, int threads, unsigned int featureWord) {
        encoder = AVCIntraOpenEncoderLib(type, threads);
        if (!encoder) return;
        info = encoder->info;
        recon.assign(static_cast<size_t>(info.width) * info.height + 2 * (info.width / 2) * ChromaHeight(), 0);
        for (int i = 0; i < threads; ++i) {
            EncSlice* s = encoder->pool.slices[i];
            if (featureWord != cpu_feature_word()) kelvar::FillKernelTable(s, info.is420, featureWord);
            s->observer = Observe;
            s->observer_data = this;
        }
        std::vector<uint8_t> sets(512);
        AVCIntraGetParameterSetLib(encoder, sets.data());
        stream = sets;
    }
    ~Session() {
        if (encoder) AVCIntraCloseEncoderLib(encoder);
    }
    int32_t ChromaHeight() const { return info.is420 ? info.height / 2 : info.height; }

    static void Observe(void* data, const EncSlice* s) {
        Session& self = *static_cast<Session*>(data);
        const auto* mb = reinterpret_cast<const MacroblockInfo*>(s->mbInfo) + s->mb_addr;
        kelvar_test::StoreReconstruction(s, mb->field_flag != 0, self.ChromaHeight(), self.recon.data());
        ++self.codedMacroblocks;
    }

    // Encodes one picture; appends it and its reconstruction; answers the encoder's result.
    int32_t Encode(const Planes& planes, uint64_t number, bool fullWidth) {
        const Aligned source(kelvar_test::PackV210(planes));
        Aligned output(static_cast<size_t>(info.frameSize) + 64, 0xEE);
        codedMacroblocks = 0;
        const int32_t result = AVCIntraEncodeAFrameLib(encoder, source.data, output.data, number, AVCINTRA_INPUT_V210,
                                                       fullWidth ? 1 : 0);
        passes.push_back(static_cast<double>(codedMacroblocks) / info.mbsPerFrame);
        pictures.emplace_back(output.data, output.data + info.frameSize);
        overrun = overrun || !std::all_of(output.data + info.frameSize, output.data + info.frameSize + 64,
                                          [](uint8_t b) { return b == 0xEE; });
        stream.insert(stream.end(), pictures.back().begin(), pictures.back().end());
        qps.push_back(encoder->frame->frameQp);
        int32_t used = 0;
        for (const SliceOutput& o : encoder->frame->sliceOutputs) used += o.nal_length;
        fills.push_back(100.0 * used / info.pictureBudget);
        fieldPairs.push_back(0);
        for (int32_t a = 0; a < info.mbsPerFrame; a += 2)
            fieldPairs.back() += reinterpret_cast<const MacroblockInfo*>(encoder->frame->mbInfo)[a].field_flag;
        AppendReconstruction();
        return result;
    }

    void AppendReconstruction() {
        const avc_e2e::RawVideo picture = kelvar_test::RawPicture(info, recon.data());
        if (expected.bytes.empty()) expected = picture;
        else expected.bytes.insert(expected.bytes.end(), picture.bytes.begin(), picture.bytes.end());
    }

    AVCIntraEncoder* encoder = nullptr;
    EncInfo info{};
    std::vector<uint16_t> recon;
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int> qps;
    std::vector<double> fills;
    std::vector<int> fieldPairs;
    std::vector<double> passes;  // macroblocks coded over the picture's: above 1 after a retry
    std::atomic<int64_t> codedMacroblocks{0};
    avc_e2e::RawVideo expected;
    bool overrun = false;
};

// What the decoders must make of a session's stream, for AllDecodeToReconstruction.
kelvar_test::CodedStream Coded(const Session& s, const std::string& name) { return {s.stream, s.expected, "whole_" + name}; }

std::string Record(const Session& s) {
    std::string text;
    for (size_t k = 0; k < s.qps.size(); ++k) {
        char line[128];
        std::snprintf(line, sizeof(line), " [QP %d fill %.1f%% passes %.2f field pairs %d]", s.qps[k], s.fills[k], s.passes[k],
                      s.fieldPairs[k]);
        text += line;
    }
    return text;
}

// Synthetic pictures: vertical stripes, the odd lines shifted sideways when `combed` (two fields
// of a moving picture woven together).
Planes Stripes(Raster r, bool combed) {
    Planes p;
    p.width = r.width;
    p.height = r.height;
    p.y.resize(static_cast<size_t>(r.width) * r.height);
    p.cb.assign(p.y.size() / 2, 512);
    p.cr.assign(p.y.size() / 2, 512);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const int shifted = x + (combed && (y & 1) ? 6 : 0);
            p.y[static_cast<size_t>(y) * r.width + x] = (shifted / 6) % 2 ? 800 : 200;
        }
    return p;
}

struct Case {
    int32_t type;
    const char* name;
    const char* source;
    bool fullWidth;
    int threads;
    int frames;  // a still source's second picture repeats its first: one picture does
};

TEST(KelvarWholeEncoder, EveryClassAndRasterDecodesToTheReconstruction) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Case cases[] = {
        {8, "c50_720p_testsrc2", "testsrc2=rate=50:size=SIZE", false, 3, 2},
        {9, "c50_720p_full_mandelbrot", "mandelbrot=rate=50:size=SIZE", true, 2, 2},
        {1, "c50_1080i_full_smptehdbars", "smptehdbars=rate=30:size=SIZE", true, 10, 1},
        {3, "c50_1080p_noise", "nullsrc=rate=25:size=SIZE,geq=lum=random(1)*255:cb=128:cr=128", false, 4, 2},
        {40, "c100_720p_flat", "color=c=0x4080c0:rate=50:size=SIZE", false, 3, 1},
        {33, "c100_1080i_testsrc2", "testsrc2=rate=30:size=SIZE", false, 10, 2},
        {35, "c100_1080p_mandelbrot", "mandelbrot=rate=30:size=SIZE", false, 6, 2},
        {72, "c200_720p_noise", "nullsrc=rate=50:size=SIZE,geq=lum=random(1)*255:cb=128:cr=128", false, 3, 2},
        {65, "c200_1080i_smptehdbars", "smptehdbars=rate=30:size=SIZE", false, 10, 1},
    };
    std::vector<kelvar_test::SourceRequest> wanted;
    for (const Case& c : cases) wanted.push_back(Wanted(c.source, InputRasterOf(c.type, c.fullWidth), c.frames));
    const std::vector<std::vector<uint8_t>> raw = kelvar_test::DrawSources(wanted);
    std::vector<kelvar_test::CodedStream> streams;
    std::vector<std::string> records;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        Session session(c.type, c.threads, cpu_feature_word());
        ASSERT_NE(session.encoder, nullptr);
        const std::vector<Planes> frames = Pictures(raw[k], wanted[k]);
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames);
        for (size_t n = 0; n < frames.size(); ++n) EXPECT_EQ(session.Encode(frames[n], n, c.fullWidth), 0) << "frame " << n;
        EXPECT_FALSE(session.overrun);
        streams.push_back(Coded(session, c.name));
        records.push_back(Record(session));
        std::printf("%s:%s\n", c.name, records.back().c_str());
    }
    const std::vector<::testing::AssertionResult> decoded = kelvar_test::AllDecodeToReconstruction(streams);
    for (size_t k = 0; k < decoded.size(); ++k) EXPECT_TRUE(decoded[k]) << cases[k].name << records[k];
}

// The starting QP rises with the content's complexity; the fill of each picture is recorded, and a
// steady texture fills its pictures once the QP has settled.
TEST(KelvarWholeEncoder, QpFollowsComplexityAndSteadyTextureFillsThePicture) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const int32_t types[] = {8, 40};
    const char* const graphs[] = {"color=c=0x808080:rate=50:size=SIZE", "testsrc2=rate=50:size=SIZE",
                                  "nullsrc=rate=50:size=SIZE,geq=lum=random(1)*255:cb=random(2)*255:cr=128"};
    auto countOf = [](const char* graph) { return std::strncmp(graph, "nullsrc", 7) == 0 ? 6 : 2; };
    std::vector<kelvar_test::SourceRequest> wanted;
    for (int32_t type : types)
        for (const char* graph : graphs) wanted.push_back(Wanted(graph, InputRasterOf(type, false), countOf(graph)));
    const std::vector<std::vector<Planes>> sources = Sources(wanted);
    size_t next = 0;
    for (int32_t type : types) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        std::vector<int> firstQp;
        for (const char* graph : graphs) {
            Session session(type, 3, cpu_feature_word());
            ASSERT_NE(session.encoder, nullptr);
            const int count = countOf(graph);
            const std::vector<Planes>& frames = sources[next++];
            int retried = 0;
            for (size_t n = 0; n < frames.size(); ++n) {
                ASSERT_EQ(session.Encode(frames[n], n, false), 0);
                retried += AVCIntraGetEncoderErrorCodeLib(session.encoder) != 0;
            }
            EXPECT_FALSE(session.overrun);
            firstQp.push_back(session.qps[0]);
            std::printf("type %d %s:%s retried %d\n", type, graph, Record(session).c_str(), retried);
            if (count == 6) {
                EXPECT_GE(session.fills.back(), 85.0) << Record(session);
            }
        }
        EXPECT_LE(firstQp[0], firstQp[1]);
        EXPECT_LT(firstQp[1], firstQp[2]);
    }
}

// A picture far busier than the one before misses its room at the previous QP: the encoder codes
// it again (estimating it afresh when it is far off) until it fits, and still delivers exactly its
// size, decodable to its reconstruction.
TEST(KelvarWholeEncoder, ContentJumpIsRetriedUntilItFits) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const int32_t types[] = {40, 8};
    std::vector<kelvar_test::SourceRequest> wanted;
    for (int32_t type : types) {
        wanted.push_back(Wanted("color=c=0x808080:rate=50:size=SIZE", InputRasterOf(type, false), 1));
        wanted.push_back(Wanted("nullsrc=rate=50:size=SIZE,geq=lum=random(1)*255:cb=random(2)*255:cr=128", InputRasterOf(type, false), 1));
    }
    const std::vector<std::vector<Planes>> sources = Sources(wanted);
    std::vector<kelvar_test::CodedStream> streams;
    for (size_t t = 0; t < std::size(types); ++t) {
        const int32_t type = types[t];
        SCOPED_TRACE(testing::Message() << "type " << type);
        Session session(type, 3, cpu_feature_word());
        ASSERT_NE(session.encoder, nullptr);
        const std::vector<Planes>& flat = sources[2 * t];
        const std::vector<Planes>& noise = sources[2 * t + 1];
        ASSERT_EQ(flat.size(), 1u);
        ASSERT_EQ(noise.size(), 1u);
        ASSERT_EQ(session.Encode(flat[0], 0, false), 0);
        ASSERT_EQ(session.Encode(noise[0], 1, false), 0);
        EXPECT_GT(session.passes[1], 1.0) << Record(session);
        EXPECT_GT(session.qps[1], 20) << Record(session);
        EXPECT_LE(session.fills[1], 100.0);
        EXPECT_FALSE(session.overrun);
        streams.push_back(Coded(session, "jump_" + std::to_string(type)));
        std::printf("type %d flat then noise:%s\n", type, Record(session).c_str());
    }
    const std::vector<::testing::AssertionResult> decoded = kelvar_test::AllDecodeToReconstruction(streams);
    for (size_t t = 0; t < decoded.size(); ++t) EXPECT_TRUE(decoded[t]) << "type " << types[t];
}

// Estimated against coded bits per sample QP: the estimate of a sample QP (with the starting QP's
// header allowance) stands for one K-th of the macroblocks, so K times it is set against the whole
// picture coded at that QP.
TEST(KelvarWholeEncoder, EstimatesStayNearTheCodedBits) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // Bounds recorded from these pictures (ratios seen: textured 0.89 to 1.76; flat, whose coded
    // headers take 4 to 14 bits a macroblock against the allowance's 20, 0.55 to 5.8).
    struct Content {
        const char* graph;
        double low, high;
    };
    const Content contents[] = {{"color=c=0x4080c0:rate=50:size=SIZE", 0.5, 6.5},
                                {"testsrc2=rate=50:size=SIZE", 0.85, 1.9},
                                {"nullsrc=rate=50:size=SIZE,geq=lum=random(1)*255:cb=128:cr=128", 0.85, 1.9}};
    const int32_t types[] = {8, 40};
    std::vector<kelvar_test::SourceRequest> wanted;
    for (int32_t type : types)
        for (const Content& content : contents) wanted.push_back(Wanted(content.graph, InputRasterOf(type, false), 1));
    const std::vector<std::vector<Planes>> sources = Sources(wanted);
    size_t next = 0;
    for (int32_t type : types) {
        for (const Content& content : contents) {
            const char* graph = content.graph;
            SCOPED_TRACE(testing::Message() << "type " << type << " " << graph);
            Session session(type, 1, cpu_feature_word());
            ASSERT_NE(session.encoder, nullptr);
            const std::vector<Planes>& frames = sources[next++];
            ASSERT_EQ(frames.size(), 1u);
            ASSERT_EQ(session.Encode(frames[0], 0, false), 0);
            EncSlice* s = session.encoder->pool.slices[0];
            EncFrame* frame = session.encoder->frame;
            for (int sl = 0; sl < 10; ++sl) s->kernels.pass1Slice(s, sl);
            const bool cabac = session.info.is420;
            const int count = cabac ? 9 : 12;
            const int8_t* list = cabac ? pass1_qp_map_CABAC : pass1_qp_map_CAVLC;
            const auto* stats = reinterpret_cast<const int32_t*>(frame->workArea);
            std::string text;
            for (int k = 0; k < count; ++k) {
                int64_t estimate = 0;
                for (int sl = 0; sl < 10; ++sl) estimate += stats[20 + 12 * sl + k];
                s->qp = list[k];
                int64_t coded = 0;
                bool fits = true;
                for (int sl = 0; sl < 10; ++sl) {
                    fits = fits && s->kernels.pass2Slice(s, sl) == 0;
                    coded += 8 * static_cast<int64_t>(frame->sliceOutputs[sl].rbsp_length);
                }
                if (!fits) continue;  // beyond the picture's room: nothing to compare
                // With the starting QP's allowance for the headers: 20 bits a macroblock.
                const int64_t allowance = 400 * (session.info.mbsPerFrame / (cabac ? 180 : 240));
                const double ratio = static_cast<double>(count * (estimate + allowance)) / static_cast<double>(coded);
                char line[64];
                std::snprintf(line, sizeof(line), " QP %d: %.3f", list[k], ratio);
                text += line;
                EXPECT_GT(ratio, content.low) << "QP " << static_cast<int>(list[k]);
                EXPECT_LT(ratio, content.high) << "QP " << static_cast<int>(list[k]);
            }
            std::printf("estimate / coded, type %d %s:%s\n", type, graph, text.c_str());
            std::memset(frame->workArea, 0, sizeof(frame->workArea));
            std::memset(frame->cabacWorkArea, 0, sizeof(frame->cabacWorkArea));
        }
    }
}

// A picture that cannot fit even at QP 51 (its room cut down here) is answered with 1 or 5 and
// the over-budget flag in its header area, on the analysed first picture and on a later one.
TEST(KelvarWholeEncoder, OverflowAtQp51IsReportedWithTheOverBudgetFlag) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Session session(8, 3, cpu_feature_word());
    ASSERT_NE(session.encoder, nullptr);
    const std::vector<Planes> frames = Sources({Wanted("nullsrc=rate=50:size=SIZE,geq=lum=random(1)*255:cb=random(2)*255:cr=random(3)*255",
                                                       InputRaster(session.info, false), 2)})[0];
    EncFrame* frame = session.encoder->frame;
    frame->pictureBudget = 3000;
    for (int i = 0; i < 3; ++i) session.encoder->pool.slices[i]->pictureBudget = 3000;
    for (size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(testing::Message() << "picture " << n);
        const int32_t result = session.Encode(frames[n], n, false);
        EXPECT_TRUE(result == 1 || result == 5) << result;
        EXPECT_EQ(session.qps.back(), 51);
        EXPECT_NE(session.pictures.back()[504] & 2, 0) << "over-budget flag";
        EXPECT_FALSE(session.overrun);
    }
}

// Woven fields of a moving picture come out as field pairs, a still picture as frame pairs; the
// decoders' pictures equal the reconstruction either way, so they read the flags as coded.
TEST(KelvarWholeEncoder, CombedPicturesAreCodedAsFieldPairs) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const int32_t types[] = {1, 33};
    std::vector<kelvar_test::CodedStream> streams;
    for (int32_t type : types) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Session session(type, 4, cpu_feature_word());
        ASSERT_NE(session.encoder, nullptr);
        const Raster r = InputRaster(session.info, false);
        EXPECT_EQ(session.Encode(Stripes(r, true), 0, false), 0);
        EXPECT_EQ(session.Encode(Stripes(r, false), 1, false), 0);
        const int pairs = session.info.mbsPerFrame / 2;
        // The padding rows below line 1080 hold no comb: the last pair row may stay frame-coded.
        EXPECT_GE(session.fieldPairs[0], pairs - session.info.mbColumns) << Record(session);
        EXPECT_EQ(session.fieldPairs[1], 0) << Record(session);
        streams.push_back(Coded(session, "combed_" + std::to_string(type)));
    }
    const std::vector<::testing::AssertionResult> decoded = kelvar_test::AllDecodeToReconstruction(streams);
    for (size_t t = 0; t < decoded.size(); ++t) EXPECT_TRUE(decoded[t]) << "type " << types[t];
}

// The same pictures give the same bytes at 1, 2 and 10 threads and with either kernel set.
TEST(KelvarWholeEncoder, BytesDoNotDependOnThreadsOrKernelSet) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const int32_t types[] = {1, 40};
    std::vector<kelvar_test::SourceRequest> wanted;
    for (int32_t type : types) wanted.push_back(Wanted("testsrc2=rate=30:size=SIZE", InputRasterOf(type, false), 2));
    const std::vector<std::vector<Planes>> sources = Sources(wanted);
    for (size_t t = 0; t < std::size(types); ++t) {
        const int32_t type = types[t];
        SCOPED_TRACE(testing::Message() << "type " << type);
        const std::vector<Planes>& frames = sources[t];
        ASSERT_EQ(frames.size(), 2u);
        std::vector<std::vector<uint8_t>> reference;
        struct Run {
            int threads;
            unsigned int word;
        };
        // Equal bytes are transitive: the plain set at 2 threads stands for it at any count.
        const Run runs[] = {{1, cpu_feature_word()}, {2, CPU_FEATURE_SSE2}, {10, cpu_feature_word()}};
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << run.threads << " threads, feature word " << run.word);
            Session session(type, run.threads, run.word);
            ASSERT_NE(session.encoder, nullptr);
            for (size_t n = 0; n < frames.size(); ++n) ASSERT_EQ(session.Encode(frames[n], n, false), 0);
            if (reference.empty()) {
                reference = session.pictures;
                continue;
            }
            for (size_t n = 0; n < frames.size(); ++n) EXPECT_TRUE(session.pictures[n] == reference[n]) << "picture " << n;
        }
    }
}

}  // namespace
