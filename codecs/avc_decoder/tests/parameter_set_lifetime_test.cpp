// Parameter sets that arrive while slices of the current picture still wait for their data step:
// the versions those slices point to stay alive until the slices are done (the tests run under the
// address sanitizer, which sees any read of a freed version).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avc_test_writer.h"
#include "vesk_test/e2e_decode.h"
#include "syntax/parameter_sets.h"
#include "vesk_test/support.h"

namespace {

using avc_test::Bytes;

// Decodes at one and at four workers; the streams are damaged, so an error is expected, but the
// decode must end and write only whole pictures.
void DecodeAtOneAndFourWorkers(const Bytes& stream, const std::string& what) {
    for (const uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(what + ", workers " + std::to_string(threads));
        avc_e2e::DecodeOptions options;
        options.threads = threads;
        avc_e2e::RawVideo out;
        std::string log;
        avc_e2e::DecodeWithAvcu(stream, options, &out, &log);
        ASSERT_NE(out.FrameBytes(), 0u) << log;
        EXPECT_EQ(out.bytes.size() % out.FrameBytes(), 0u) << log;
    }
}

TEST(ParameterSetLifetime, FuzzFixturesDecodeWithoutReadingFreedSets) {
    for (const char* name : {"ps-freed-under-queued-slice-pps.264", "ps-freed-under-queued-slice-sps-cabac.264"}) {
        const Bytes stream = vesk_test::ReadFileBytes(std::string(AVCU_TEST_FIXTURES) + "/" + name);
        ASSERT_FALSE(stream.empty()) << name;
        DecodeAtOneAndFourWorkers(stream, name);
    }
}

Bytes UnitBytes(const Bytes& stream, const avc_test::Unit& unit) {
    return Bytes(stream.begin() + static_cast<std::ptrdiff_t>(unit.offset),
                 stream.begin() + static_cast<std::ptrdiff_t>(unit.offset + unit.size));
}

// The order of units of the first fixture, made from an outside encoder's stream: SPS; PPS 0 cut
// short; PPS 0; IDR slice cut short; a reserved unit; PPS 0 naming SPS 2. The last PPS replaces the
// version the queued slice points to before the slice's data step runs.
TEST(ParameterSetLifetime, NewPpsWhileTheSliceWaitsForItsDataStep) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    std::string log;
    const std::string path =
        avc_e2e::MakeStream(vesk_test::ScratchDir(), {"pslife", "64x48", 1, "yuv420p", "testsrc", "--keyint 1"}, &log);
    ASSERT_FALSE(path.empty()) << log;
    const Bytes x264 = vesk_test::ReadFileBytes(path);
    Bytes sps_unit;
    Bytes pps_unit;
    Bytes idr_unit;
    for (const avc_test::Unit& unit : avc_test::SplitUnits(x264)) {
        if (unit.type == 7 && sps_unit.empty()) sps_unit = UnitBytes(x264, unit);
        if (unit.type == 8 && pps_unit.empty()) pps_unit = UnitBytes(x264, unit);
        if (unit.type == 5 && idr_unit.empty()) idr_unit = UnitBytes(x264, unit);
    }
    ASSERT_FALSE(sps_unit.empty() || pps_unit.empty() || idr_unit.empty());
    // Payloads start after the start code and the header byte.
    auto header_end = [](const Bytes& unit) { return unit[2] == 1 ? size_t{4} : size_t{5}; };
    AvcuSeqParamSet sps{};
    AvcuPicParamSet pps{};
    ASSERT_TRUE(avc_test::ParseSpsPayload(Bytes(sps_unit.begin() + static_cast<std::ptrdiff_t>(header_end(sps_unit)), sps_unit.end()), &sps));
    ASSERT_TRUE(avc_test::ParsePpsPayload(Bytes(pps_unit.begin() + static_cast<std::ptrdiff_t>(header_end(pps_unit)), pps_unit.end()), sps, &pps));
    pps.seq_parameter_set_id = 2;
    const Bytes pps_naming_sps2 = avc_test::NalUnit(8, 3, avc_test::PpsRbsp(pps, sps));
    const Bytes pps_cut(pps_unit.begin(), pps_unit.begin() + static_cast<std::ptrdiff_t>(header_end(pps_unit) + 1));
    // The slice header survives the cut; its data does not.
    ASSERT_GT(idr_unit.size(), header_end(idr_unit) + 12);
    const Bytes idr_cut(idr_unit.begin(), idr_unit.begin() + static_cast<std::ptrdiff_t>(header_end(idr_unit) + 12));
    const Bytes reserved = {0, 0, 1, 0x10};
    const Bytes stream = avc_test::Join({sps_unit, pps_cut, pps_unit, idr_cut, reserved, pps_naming_sps2});
    DecodeAtOneAndFourWorkers(stream, "x264 units");
}

}  // namespace
