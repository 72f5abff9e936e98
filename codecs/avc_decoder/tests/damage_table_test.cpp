// Damage never writes a wrong picture, every worker count gives one answer, and losses are counted as
// pictures. Small streams of the outside encoder (HRD timing with every pulldown, B pictures with an
// IDR picture every three, three slices a picture, an open GOP): each access unit, the SEI units of
// each access unit, and each slice removed in turn, decoded by avcdec at one and three workers. Every
// picture written is one of ffmpeg's pictures of the whole stream, in order (a frame repeated as its
// timing shows it); both worker counts write the same pictures and count the same losses; and the
// pictures written (a frame once however often shown) and counted lost add up to the pictures in the
// damaged file; a picture that lost only its SEI costs at most itself. The pictures are small, as each
// stream is decoded some sixty times. Also: decoding that begins at an I picture that is no recovery
// point, or at an open GOP's I picture, and an open-GOP stream longer than picture order counts of 17
// bits reach.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "avcdec.h"
#include "longgop_streams.h"
#include "timing_damage.h"
#include "vesk_test/e2e_decode.h"
#include "vesk_test/support.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

constexpr const char* kTools = "--aud --weightp 0 --no-weightb --direct spatial --partitions i4x4,i8x8 ";
constexpr const char* kHrd = "--nal-hrd vbr --bitrate 400 --vbv-maxrate 600 --vbv-bufsize 800 ";

// The NAL units of an access unit: where each begins (its start code) and its type.
struct NalSpan {
    size_t begin;
    size_t end;
    int type;
};

std::vector<NalSpan> NalSpans(const std::vector<uint8_t>& unit) {
    std::vector<NalSpan> spans;
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
        const size_t begin = i > 0 && unit[i - 1] == 0 ? i - 1 : i;
        if (!spans.empty()) spans.back().end = begin;
        spans.push_back({begin, unit.size(), unit[i + 3] & 0x1F});
        i += 2;
    }
    return spans;
}

// The stream without the NAL units in `removed` (access unit, NAL unit of it).
std::vector<uint8_t> Without(const Units& units, const std::set<std::pair<size_t, size_t>>& removed) {
    std::vector<uint8_t> stream;
    for (size_t u = 0; u < units.size(); ++u) {
        const std::vector<NalSpan> spans = NalSpans(units[u]);
        for (size_t n = 0; n < spans.size(); ++n) {
            if (removed.count({u, n}) != 0) continue;
            stream.insert(stream.end(), units[u].begin() + static_cast<std::ptrdiff_t>(spans[n].begin),
                          units[u].begin() + static_cast<std::ptrdiff_t>(spans[n].end));
        }
    }
    return stream;
}

struct Delivery {
    int code = 0;
    std::string messages;
    std::string pictures;
    uint64_t lost = 0;
};

Delivery Decode(const std::vector<uint8_t>& stream, uint32_t threads, std::vector<uint32_t> split = {}) {
    AvcdecOptions tool;
    tool.threads = threads;
    tool.split = std::move(split);
    tool.timeout_ms = 60000;
    std::ostringstream pictures;
    std::ostringstream messages;
    Delivery delivery;
    delivery.code = RunAvcdec(tool, stream, pictures, messages, DefaultAvcdecApi());
    delivery.messages = messages.str();
    delivery.pictures = pictures.str();
    delivery.lost = avc_e2e::LostCount(delivery.messages);
    return delivery;
}

std::string Picture(const std::string& bytes, size_t index, size_t frame_bytes) {
    return bytes.substr(index * frame_bytes, frame_bytes);
}

std::string Picture(const avc_e2e::RawVideo& video, size_t index) {
    const size_t bytes = video.FrameBytes();
    return std::string(video.bytes.begin() + static_cast<std::ptrdiff_t>(index * bytes),
                       video.bytes.begin() + static_cast<std::ptrdiff_t>((index + 1) * bytes));
}

// Empty when every picture written is one of the reference's, in order (the same one again where a
// frame is repeated); else which one is not. *distinct gets the pictures written, each frame once.
std::string OnlyReferencePictures(const std::string& written, const avc_e2e::RawVideo& reference, size_t* distinct) {
    const size_t frame_bytes = reference.FrameBytes();
    const size_t count = written.size() / frame_bytes;
    *distinct = 0;
    size_t next = 0;  // the reference picture after the last matched
    for (size_t f = 0; f < count; ++f) {
        const std::string picture = Picture(written, f, frame_bytes);
        if (f > 0 && picture == Picture(written, f - 1, frame_bytes)) continue;  // a repeat
        ++*distinct;
        while (next < reference.Frames() && Picture(reference, next) != picture) ++next;
        if (next == reference.Frames()) return "picture " + std::to_string(f) + " is none of ffmpeg's, in order";
        ++next;
    }
    return "";
}

struct DamageStream {
    const char* name;
    int frames;
    std::string options;
};

TEST(DamagedStreams, EveryUnitSeiAndSliceRemovedInTurn) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string h = std::string(kTools) + kHrd + "--keyint 3 ";
    const std::vector<DamageStream> streams = {
        {"hrd", 7, h},
        {"hrd_22", 7, h + "--pulldown 22"},
        {"hrd_32", 7, h + "--pulldown 32"},
        {"hrd_64", 7, h + "--pulldown 64"},
        {"hrd_double", 7, h + "--pulldown double"},
        {"hrd_triple", 7, h + "--pulldown triple"},
        // One frame in twelve over three fields.
        {"hrd_euro", 13, std::string(kTools) + kHrd + "--keyint 6 --pulldown euro --fps 24"},
        // An IDR picture every three with two B pictures and one reference: a P picture after a lost
        // IDR picture has the frame_num of the P picture before it.
        {"hrd_keyint3_ref1", 7, h + "--bframes 2 --ref 1"},
        {"keyint3_b", 7, std::string(kTools) + "--keyint 3 --bframes 2"},
        {"hrd_32_slices3", 7, h + "--slices 3 --pulldown 32"},
        {"open_gop", 9, std::string(kTools) + "--keyint 4 --open-gop --bframes 2"},
        // A GOP of twelve with a B pyramid: a reference picture that lost its timing still serves the
        // pictures that predict from it.
        {"hrd_double_keyint12", 14, std::string(kTools) + kHrd + "--keyint 12 --pulldown double"},
        // Open GOPs timed by HRD delays: an I picture's SEI holds its buffering period, whose loss
        // moves the base the delays after it count from.
        {"hrd_open_gop_32", 13, std::string(kTools) + kHrd + "--keyint 4 --open-gop --bframes 2 --pulldown 32"},
        // An I picture every two: the removal delays after a lost buffering period do not go back, but
        // would show a picture before one it follows in picture order count.
        {"hrd_open_gop_2", 8, std::string(kTools) + kHrd + "--keyint 2 --open-gop --bframes 1"},
        // An I picture every three: without one (its buffering period with it), the delays of the next
        // period count from a removal that is not known.
        {"hrd_open_gop_3", 13, std::string(kTools) + kHrd + "--keyint 3 --open-gop --bframes 2"},
    };
    std::vector<avc_e2e::StreamSpec> specs;
    for (const DamageStream& s : streams) specs.push_back({s.name, "64x64", s.frames, "yuv420p", "testsrc2", s.options});
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    std::vector<avc_e2e::RawVideo> layouts(streams.size());
    for (avc_e2e::RawVideo& layout : layouts) layout.width = layout.height = 64;
    for (const std::string& path : paths) ASSERT_FALSE(path.empty()) << log;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_TRUE(avc_e2e::DecodeAllWithFfmpeg(paths, layouts, false, &references, &log)) << log;

    for (size_t k = 0; k < streams.size(); ++k) {
        SCOPED_TRACE(streams[k].name);
        const Units units = avc_test::SplitAtDelimiters(vesk_test::ReadFileBytes(paths[k]));
        ASSERT_EQ(units.size(), static_cast<size_t>(streams[k].frames));
        // What is removed, and how many pictures the damaged file holds.
        struct Cut {
            std::string what;
            std::set<std::pair<size_t, size_t>> removed;
            size_t pictures;
            bool timing_only;  // only SEI units removed
        };
        std::vector<Cut> cuts;
        for (size_t u = 0; u < units.size(); ++u) {
            const std::vector<NalSpan> spans = NalSpans(units[u]);
            Cut whole{"access unit " + std::to_string(u), {}, units.size() - 1, false};
            Cut sei{"the SEI of access unit " + std::to_string(u), {}, units.size(), true};
            std::vector<size_t> slices;
            for (size_t n = 0; n < spans.size(); ++n) {
                whole.removed.insert({u, n});
                if (spans[n].type == 6) sei.removed.insert({u, n});
                if (spans[n].type == 1 || spans[n].type == 5) slices.push_back(n);
            }
            cuts.push_back(whole);
            if (!sei.removed.empty()) cuts.push_back(sei);
            // A picture all of whose slices are gone is not in the file.
            for (size_t s = 0; s < slices.size(); ++s) {
                cuts.push_back({"slice " + std::to_string(s) + " of access unit " + std::to_string(u),
                                {{u, slices[s]}},
                                slices.size() > 1 ? units.size() : units.size() - 1,
                                false});
            }
        }
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.what + " removed");
            const std::vector<uint8_t> stream = Without(units, cut.removed);
            const Delivery one = Decode(stream, 1);
            const Delivery three = Decode(stream, 3);
            for (const Delivery* run : {&one, &three}) {
                EXPECT_EQ(run->messages.find("no progress"), std::string::npos) << run->messages;
                EXPECT_EQ(run->messages.find("did not answer"), std::string::npos) << run->messages;
                size_t distinct = 0;
                EXPECT_EQ(OnlyReferencePictures(run->pictures, references[k], &distinct), "") << run->messages;
                // Without the first unit the stream does not begin with its parameter sets: what came
                // before the next ones is not counted (avcdec names where decoding began).
                if (*cut.removed.begin() >= std::make_pair(size_t{1}, size_t{0})) {
                    EXPECT_EQ(distinct + run->lost, cut.pictures) << "pictures written and lost\n" << run->messages;
                    // A picture whose timing is lost costs at most its own place, never those that
                    // predict from it.
                    if (cut.timing_only) {
                        EXPECT_LE(run->lost, 1u) << run->messages;
                    }
                }
            }
            EXPECT_TRUE(one.pictures == three.pictures) << "one and three workers wrote different pictures\n"
                                                        << one.messages << three.messages;
            EXPECT_EQ(one.lost, three.lost) << one.messages << three.messages;
        }
    }
}

// The sizes of the stream's access units, to feed it one a call.
std::vector<uint32_t> UnitSizes(const std::vector<uint8_t>& stream) {
    std::vector<uint32_t> sizes;
    for (const std::vector<uint8_t>& unit : avc_test::SplitAtDelimiters(stream)) sizes.push_back(static_cast<uint32_t>(unit.size()));
    return sizes;
}

// The streams at 64x64, made at test time, and ffmpeg's pictures of each.
void MakeSmallStreams(const std::vector<DamageStream>& streams, std::vector<std::string>* paths,
                      std::vector<avc_e2e::RawVideo>* references) {
    std::vector<avc_e2e::StreamSpec> specs;
    for (const DamageStream& s : streams) specs.push_back({s.name, "64x64", s.frames, "yuv420p", "testsrc2", s.options});
    std::string log;
    *paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    for (const std::string& path : *paths) ASSERT_FALSE(path.empty()) << log;
    std::vector<avc_e2e::RawVideo> layouts(streams.size());
    for (avc_e2e::RawVideo& layout : layouts) layout.width = layout.height = 64;
    ASSERT_TRUE(avc_e2e::DecodeAllWithFfmpeg(*paths, layouts, false, references, &log)) << log;
}

// Picture order counts decide the order; timing only adds repeats. Each HRD delay of every picture
// timing message of two streams changed (to 0, by +2, each bit flipped) and each SEI unit removed
// (so each buffering period alone): a B pyramid with two slices a picture and 6:4 pulldown, and open
// GOPs with five B pictures and 2:2 pulldown (and a longer one, SEI units only). At one, two and
// three workers, and fed one access unit a call at one and two: every picture written is one of
// ffmpeg's, in order; nothing stalls; the worker counts count the same (and, fed whole, write the
// same); and the pictures written and counted lost add up to the pictures in the file (a picture
// whose timing is damaged is shown at its count's place, so none is lost).
TEST(DamagedStreams, EveryTimingDelayChangedAndEverySeiRemoved) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<DamageStream> streams = {
        {"pyramid_slices_64", 14,
         std::string(kTools) + "--nal-hrd cbr --bitrate 400 --vbv-maxrate 400 --vbv-bufsize 800 --slices 2 --bframes 3 "
                               "--b-pyramid strict --ref 4 --keyint 6 --pulldown 64"},
        {"open_gop_22", 16,
         std::string(kTools) + kHrd + "--slices 2 --bframes 5 --open-gop --keyint 7 --pulldown 22"},
        // SEI units only: a buffering period in a unit of its own, lost at the third I picture.
        {"open_gop_22_long", 30,
         std::string(kTools) + kHrd + "--slices 2 --bframes 5 --open-gop --keyint 7 --pulldown 22"},
    };
    std::vector<std::string> paths;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_NO_FATAL_FAILURE(MakeSmallStreams(streams, &paths, &references));
    for (size_t k = 0; k < streams.size(); ++k) {
        SCOPED_TRACE(streams[k].name);
        const std::vector<uint8_t> clean = vesk_test::ReadFileBytes(paths[k]);
        std::vector<timing_damage::Copy> copies;
        if (k + 1 < streams.size()) {
            copies = timing_damage::DelayCopies(paths[k], clean);
            ASSERT_GT(copies.size(), 100u) << "ffmpeg read no picture timing";
        }
        for (timing_damage::Copy& removal : timing_damage::SeiRemovals(clean)) copies.push_back(std::move(removal));
        const size_t pictures = static_cast<size_t>(streams[k].frames);
        for (const timing_damage::Copy& copy : copies) {
            SCOPED_TRACE(copy.what);
            // Whole, and one access unit a call (as a player feeds it: a picture is written before
            // the pictures that could show its delays damaged have come, unless it is held).
            const std::vector<uint32_t> units = UnitSizes(copy.stream);
            const Delivery runs[] = {Decode(copy.stream, 1), Decode(copy.stream, 2), Decode(copy.stream, 3),
                                     Decode(copy.stream, 1, units), Decode(copy.stream, 2, units)};
            for (const Delivery& run : runs) {
                EXPECT_EQ(run.messages.find("did not answer"), std::string::npos) << run.messages;
                size_t distinct = 0;
                EXPECT_EQ(OnlyReferencePictures(run.pictures, references[k], &distinct), "") << run.messages;
                EXPECT_EQ(distinct + run.lost, pictures) << run.messages;
            }
            for (const Delivery& run : {runs[1], runs[2]}) {
                EXPECT_TRUE(run.pictures == runs[0].pictures) << "the worker counts wrote different pictures\n"
                                                              << runs[0].messages << run.messages;
                EXPECT_EQ(run.lost, runs[0].lost) << runs[0].messages << run.messages;
            }
            // Fed a unit a call, whether an IDR picture whose output delay is damaged is written
            // before the pictures that show it can still depend on the workers' pace: the pictures
            // shown once are not compared.
            EXPECT_EQ(runs[4].lost, runs[3].lost) << runs[3].messages << runs[4].messages;
        }
    }
}

// A delay that places a picture wrongly costs no picture, whoever finds it out: eight B pictures to
// an open GOP, two slices and frames tripled (a frame shown over six places leaves wide room to
// agree). The IDR picture's output delay too long or 0, an I picture's removal delay moving its whole
// buffering period, and every other delay (to 0, by +2, bit 3 flipped): fed whole at one and two
// workers and a unit a call at three, every picture of the file is written, in order, and
// fed whole the worker counts write the same. Damaged pictures placed by count between the same
// two pictures took one place (one lost); a picture placed by count and written judged later ones
// as if its delays had placed it; output began at the damaged IDR picture's place, past the
// pictures the vote then put before it. And GOPs of three pictures: of two
// pictures a damaged delay puts at one place, the one found damaged had no room at its count's.
TEST(DamagedStreams, AWronglyPlacedPictureCostsNoPicture) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<DamageStream> streams = {
        {"open_gop_triple", 24,
         std::string(kTools) + kHrd + "--slices 2 --bframes 8 --open-gop --keyint 10 --pulldown triple"},
        {"short_gops_22", 7, std::string(kTools) + kHrd + "--keyint 3 --pulldown 22"},
    };
    std::vector<std::string> paths;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_NO_FATAL_FAILURE(MakeSmallStreams(streams, &paths, &references));
    for (size_t k = 0; k < streams.size(); ++k) {
        SCOPED_TRACE(streams[k].name);
        const std::vector<uint8_t> clean = vesk_test::ReadFileBytes(paths[k]);
        const std::vector<timing_damage::Copy> copies = timing_damage::DelayCopies(paths[k], clean, {3});
        ASSERT_GT(copies.size(), 30u) << "ffmpeg read no picture timing";
        const size_t pictures = static_cast<size_t>(streams[k].frames);
        for (const timing_damage::Copy& copy : copies) {
            SCOPED_TRACE(copy.what);
            const std::vector<uint32_t> units = UnitSizes(copy.stream);
            const Delivery runs[] = {Decode(copy.stream, 1), Decode(copy.stream, 2), Decode(copy.stream, 3, units)};
            for (const Delivery& run : runs) {
                EXPECT_EQ(run.messages.find("did not answer"), std::string::npos) << run.messages;
                size_t distinct = 0;
                EXPECT_EQ(OnlyReferencePictures(run.pictures, references[k], &distinct), "") << run.messages;
                EXPECT_EQ(distinct, pictures) << run.messages;
                EXPECT_EQ(run.lost, 0u) << run.messages;
            }
            EXPECT_TRUE(runs[1].pictures == runs[0].pictures) << "the worker counts wrote different pictures\n"
                                                              << runs[0].messages << runs[1].messages;
        }
    }
}

// Pictures refused for a tool (weighted prediction, the outside encoder's default) are never shown,
// so their delays neither place nor outvote the others: the clean stream says nothing of damaged
// timing. With any SEI unit removed, or the first access unit (the parameter sets: the pictures
// before the next ones are read with those), every picture is written or counted lost once.
TEST(DamagedStreams, PicturesRefusedForAToolPlaceNothingAndCountOnce) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<DamageStream> streams = {
        {"weighted_p", 16,
         std::string("--aud --no-weightb --direct spatial --partitions i4x4,i8x8 ") + kHrd +
             "--slices 2 --bframes 2 --keyint 6"},
    };
    std::vector<std::string> paths;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_NO_FATAL_FAILURE(MakeSmallStreams(streams, &paths, &references));
    const std::vector<uint8_t> clean = vesk_test::ReadFileBytes(paths[0]);
    std::vector<timing_damage::Copy> copies = {{"clean", clean}};
    for (timing_damage::Copy& removal : timing_damage::SeiRemovals(clean)) copies.push_back(std::move(removal));
    const Units units = avc_test::SplitAtDelimiters(clean);
    ASSERT_EQ(units.size(), 16u);
    std::set<std::pair<size_t, size_t>> first_unit;
    for (size_t n = 0; n < NalSpans(units[0]).size(); ++n) first_unit.insert({0, n});
    copies.push_back({"first access unit removed", Without(units, first_unit)});
    for (const timing_damage::Copy& copy : copies) {
        SCOPED_TRACE(copy.what);
        for (const uint32_t threads : {1u, 3u}) {
            const Delivery run = Decode(copy.stream, threads);
            EXPECT_NE(run.messages.find("weighted prediction"), std::string::npos) << run.messages;
            if (copy.what == "clean") {
                EXPECT_EQ(run.messages.find("picture timing"), std::string::npos) << run.messages;
            }
            size_t distinct = 0;
            EXPECT_EQ(OnlyReferencePictures(run.pictures, references[0], &distinct), "") << run.messages;
            EXPECT_GE(distinct, 2u) << run.messages;
            const size_t in_file = copy.what == "first access unit removed" ? 15 : 16;
            EXPECT_EQ(distinct + run.lost, in_file) << run.messages;
        }
    }
}

// Output in decoding order gives every picture of a clean stream once, each as often as its timing
// shows it and in its place, whatever the removal delays say (x264 gives pictures of a pulldown with
// B pictures the same removal, or one that goes back).
TEST(DecodingOrder, EveryPictureOfPulldownStreamsWithBPictures) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::string h = std::string(kTools) + kHrd;
    const std::vector<DamageStream> streams = {
        {"order_double_b1", 24, h + "--bframes 1 --keyint 12 --pulldown double"},
        {"order_32_b2", 24, h + "--bframes 2 --keyint 5 --pulldown 32"},
        {"order_64_pyramid", 24, h + "--bframes 3 --b-pyramid normal --keyint 6 --pulldown 64"},
        {"order_triple_pyramid", 24, h + "--bframes 3 --b-pyramid normal --keyint 4 --pulldown triple"},
    };
    std::vector<std::string> paths;
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_NO_FATAL_FAILURE(MakeSmallStreams(streams, &paths, &references));
    for (size_t k = 0; k < streams.size(); ++k) {
        SCOPED_TRACE(streams[k].name);
        const std::vector<uint8_t> stream = vesk_test::ReadFileBytes(paths[k]);
        for (const uint32_t threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " workers");
            AvcdecOptions tool;
            tool.threads = threads;
            tool.timeout_ms = 60000;
            tool.flags = AVCU_FLAG_DECODE_ORDER_OUTPUT;
            std::ostringstream written;
            std::ostringstream messages;
            EXPECT_EQ(RunAvcdec(tool, stream, written, messages, DefaultAvcdecApi()), 0) << messages.str();
            // Each of ffmpeg's pictures once, a repeat right after its picture.
            const std::string bytes = written.str();
            const size_t frame_bytes = references[k].FrameBytes();
            std::vector<int> seen(references[k].Frames(), 0);
            for (size_t f = 0; f < bytes.size() / frame_bytes; ++f) {
                const std::string picture = Picture(bytes, f, frame_bytes);
                if (f > 0 && picture == Picture(bytes, f - 1, frame_bytes)) continue;
                size_t index = 0;
                while (index < references[k].Frames() && Picture(references[k], index) != picture) ++index;
                ASSERT_LT(index, references[k].Frames()) << "picture " << f << " is none of ffmpeg's\n" << messages.str();
                seen[index]++;
            }
            EXPECT_EQ(seen, std::vector<int>(references[k].Frames(), 1)) << messages.str();
        }
    }
}

// The pictures after a lost IDR picture were decoded from the GOP before it (two reference pictures
// of one frame_num in the picture buffer), and at three workers how far the pictures after them got
// depended on the run. A 3:2 stream long enough to reuse its picture stores, the IDR picture of its
// second GOP removed: every run at three workers writes what one worker writes, all ffmpeg's pictures.
TEST(DamagedStreams, ALostIdrPictureGivesOneAnswerInEveryRun) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"lost_idr_32", "176x144", 24, "yuv420p", "testsrc2",
         std::string(kTools) + kHrd + "--keyint 3 --slices 3 --pulldown 32 --fps 24000/1001"},
        &log);
    ASSERT_FALSE(path.empty()) << log;
    avc_e2e::RawVideo layout;
    layout.width = 176;
    layout.height = 144;
    avc_e2e::RawVideo reference;
    ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, layout, false, &reference, &log)) << log;
    const Units units = avc_test::SplitAtDelimiters(vesk_test::ReadFileBytes(path));
    ASSERT_EQ(units.size(), 24u);
    std::set<std::pair<size_t, size_t>> idr;
    for (size_t n = 0; n < NalSpans(units[3]).size(); ++n) idr.insert({3, n});
    ASSERT_EQ(NalSpans(units[3]).back().type, 5);
    const std::vector<uint8_t> stream = Without(units, idr);
    const Delivery one = Decode(stream, 1);
    size_t distinct = 0;
    EXPECT_EQ(OnlyReferencePictures(one.pictures, reference, &distinct), "") << one.messages;
    EXPECT_EQ(distinct + one.lost, 23u) << one.messages;
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " at three workers");
        const Delivery three = Decode(stream, 3);
        EXPECT_EQ(OnlyReferencePictures(three.pictures, reference, &distinct), "") << three.messages;
        EXPECT_TRUE(three.pictures == one.pictures) << three.messages;
        EXPECT_EQ(three.lost, one.lost) << three.messages;
    }
}

// An open GOP's I picture whose slice is lost while its SEI (with the recovery point) stays: the
// recovery point must not pass to the picture after it, which predicts from the lost I picture.
TEST(DamagedStreams, AnOpenGopIPictureWithoutItsSliceLeavesNoRecoveryPoint) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path = avc_e2e::MakeStream(
        vesk_test::ScratchDir(),
        {"open_gop_qcif", "176x144", 16, "yuv420p", "testsrc2", std::string(kTools) + "--keyint 6 --open-gop --bframes 2"},
        &log);
    ASSERT_FALSE(path.empty()) << log;
    avc_e2e::RawVideo layout;
    layout.width = 176;
    layout.height = 144;
    avc_e2e::RawVideo reference;
    ASSERT_TRUE(avc_e2e::DecodeWithFfmpeg(path, layout, false, &reference, &log)) << log;
    const Units units = avc_test::SplitAtDelimiters(vesk_test::ReadFileBytes(path));
    ASSERT_EQ(units.size(), 16u);
    size_t cuts = 0;
    for (size_t u = 1; u < units.size(); ++u) {
        const std::vector<NalSpan> spans = NalSpans(units[u]);
        if (spans.size() < 2 || spans[1].type != 7) continue;  // the I pictures carry parameter sets
        ++cuts;
        SCOPED_TRACE("the slice of access unit " + std::to_string(u) + " removed");
        const std::vector<uint8_t> stream = Without(units, {{u, spans.size() - 1}});
        for (const uint32_t threads : {1u, 3u}) {
            const Delivery got = Decode(stream, threads);
            size_t distinct = 0;
            EXPECT_EQ(OnlyReferencePictures(got.pictures, reference, &distinct), "") << got.messages;
            EXPECT_EQ(distinct + got.lost, 15u) << got.messages;
        }
    }
    EXPECT_EQ(cuts, 2u);
}

// Decoding that begins at an I picture: from the parameter sets and the stream at an I picture that
// the encoder put at a scene cut (no recovery point), every picture after it comes, as ffmpeg
// decodes them from the whole stream (the P picture after it predicts from it alone, though its
// reference list names pictures from before it); the same after a reset. At an open GOP's I picture
// the leading pictures are left out and said to be such, not damage.
TEST(DecodingStart, AtAnIPictureEverythingThatPredictsFromItComesOut) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const std::vector<avc_e2e::StreamSpec> specs = {
        // The picture turns over and to its negative at frame 10, inside the minimum GOP: an I
        // picture, and nothing after it predicts from before it.
        {"scene_cut", "176x144", 20, "yuv420p", "testsrc2", std::string(kTools) + "--keyint 50 --min-keyint 30 --bframes 2",
         "lutyuv=y=255-val:u=val/2:enable='gte(n,10)',vflip=enable='gte(n,10)'"},
        {"open_gop_entry", "176x144", 14, "yuv420p", "testsrc2", std::string(kTools) + "--keyint 6 --open-gop --bframes 2"},
    };
    std::string log;
    const std::vector<std::string> paths = avc_e2e::MakeStreams(vesk_test::ScratchDir(), specs, &log);
    for (const std::string& path : paths) ASSERT_FALSE(path.empty()) << log;
    std::vector<avc_e2e::RawVideo> layouts(2);
    for (avc_e2e::RawVideo& layout : layouts) {
        layout.width = 176;
        layout.height = 144;
    }
    std::vector<avc_e2e::RawVideo> references;
    ASSERT_TRUE(avc_e2e::DecodeAllWithFfmpeg(paths, layouts, false, &references, &log)) << log;
    const size_t frame_bytes = references[0].FrameBytes();

    // The scene cut's I picture: the first access unit after the first whose slice is an I slice
    // (slice_type 2 or 7: after first_mb_in_slice 0, "1", come "011" or "0001000").
    const Units units = avc_test::SplitAtDelimiters(vesk_test::ReadFileBytes(paths[0]));
    ASSERT_EQ(units.size(), 20u);
    size_t entry = 0;
    std::vector<uint8_t> parameter_sets;
    for (size_t u = 0; u < units.size(); ++u) {
        for (const NalSpan& span : NalSpans(units[u])) {
            const size_t header = units[u][span.begin] == 0 && units[u][span.begin + 1] == 0 && units[u][span.begin + 2] == 0
                                      ? span.begin + 4
                                      : span.begin + 3;
            if (u == 0 && (span.type == 7 || span.type == 8)) {
                parameter_sets.insert(parameter_sets.end(), units[u].begin() + static_cast<std::ptrdiff_t>(span.begin),
                                      units[u].begin() + static_cast<std::ptrdiff_t>(span.end));
            }
            if (u > 0 && entry == 0 && span.type == 1) {
                const uint8_t first = units[u][header + 1];
                if ((first & 0xF0) == 0xB0 || first == 0x88) entry = u;  // 1 011, or 1 0001000
            }
        }
    }
    ASSERT_GT(entry, 0u) << "the encoder put no I picture at the cut";
    std::vector<uint8_t> entered = parameter_sets;
    for (size_t u = entry; u < units.size(); ++u) entered.insert(entered.end(), units[u].begin(), units[u].end());
    const size_t after = units.size() - entry;  // the I picture and the pictures after it (no leading ones)
    avc_e2e::RawVideo expected;
    expected.bytes.assign(references[0].bytes.end() - static_cast<std::ptrdiff_t>(after * frame_bytes),
                          references[0].bytes.end());
    for (const uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " workers");
        const Delivery got = Decode(entered, threads);
        EXPECT_EQ(got.code, 0) << got.messages;
        EXPECT_EQ(got.lost, 0u) << got.messages;
        EXPECT_TRUE(got.pictures == std::string(expected.bytes.begin(), expected.bytes.end()))
            << got.pictures.size() / frame_bytes << " pictures\n"
            << got.messages;
        // Reset after two pictures, to the start of the same input: from the I picture again.
        AvcdecOptions tool;
        tool.threads = threads;
        tool.timeout_ms = 60000;
        AvcdecAction reset;
        reset.kind = AvcdecAction::kReset;
        reset.after_pictures = 2;
        reset.value = 0;
        tool.actions.push_back(reset);
        std::ostringstream pictures;
        std::ostringstream messages;
        EXPECT_EQ(RunAvcdec(tool, entered, pictures, messages, DefaultAvcdecApi()), 0) << messages.str();
        const std::string expected_bytes(expected.bytes.begin(), expected.bytes.end());
        EXPECT_TRUE(pictures.str() == expected_bytes.substr(0, 2 * frame_bytes) + expected_bytes) << messages.str();
    }

    // The open GOP from its second I picture on (unit 4, with its parameter sets): the two leading B
    // pictures are lost as leading pictures.
    const Units open_units = avc_test::SplitAtDelimiters(vesk_test::ReadFileBytes(paths[1]));
    ASSERT_EQ(open_units.size(), 14u);
    ASSERT_EQ(NalSpans(open_units[4])[1].type, 7) << "the I picture carries its parameter sets";
    std::vector<uint8_t> open_entered;
    for (size_t u = 4; u < open_units.size(); ++u) open_entered.insert(open_entered.end(), open_units[u].begin(), open_units[u].end());
    for (const uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " workers, open GOP");
        const Delivery got = Decode(open_entered, threads);
        EXPECT_EQ(got.code, 1) << got.messages;
        EXPECT_EQ(got.lost, 2u) << got.messages;
        EXPECT_NE(got.messages.find("2 of its leading pictures"), std::string::npos) << got.messages;
        EXPECT_EQ(got.messages.find("damaged"), std::string::npos) << got.messages;
        size_t distinct = 0;
        EXPECT_EQ(OnlyReferencePictures(got.pictures, references[1], &distinct), "") << got.messages;
        EXPECT_EQ(distinct + got.lost, 10u) << got.messages;
    }
}

// An open-GOP stream without picture timing (one IDR picture, then I pictures) orders its B pictures
// by picture order count, which passes 17 bits after 65,536 frames: at 16x16, 66,000 frames come
// out whole, as ffmpeg decodes them.
TEST(LongStreams, AnOpenGopStreamPastSeventeenBitsOfPictureOrderCountComesOutWhole) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    constexpr int kFrames = 66000;
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/long_open_gop.264";
    const vesk_test::CommandResult made = vesk_test::Run(
        "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=16x16:rate=25 -frames:v " + std::to_string(kFrames) +
        " -pix_fmt yuv420p -f rawvideo - | x264 --quiet --threads 1 --input-res 16x16 --fps 25 " + kTools +
        "--open-gop --keyint 50 --bframes 2 -o " + vesk_test::ShellQuote(path) + " - 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const vesk_test::CommandResult decoded =
        vesk_test::Run("ffmpeg -v error -nostdin -threads 1 -i " + vesk_test::ShellQuote(path) +
                       " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " + vesk_test::ShellQuote(path + ".yuv") + " 2>&1");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    const std::vector<uint8_t> reference = vesk_test::ReadFileBytes(path + ".yuv");
    ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames) * 16 * 16 * 3 / 2);
    const Delivery got = Decode(vesk_test::ReadFileBytes(path), 2);
    EXPECT_EQ(got.code, 0) << got.messages;
    EXPECT_EQ(got.pictures.size(), reference.size()) << got.messages;
    EXPECT_TRUE(got.pictures == std::string(reference.begin(), reference.end())) << got.messages;
}

}  // namespace
