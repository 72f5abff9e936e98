// The raw engine: device lists against clinfo, the marker file, development records and tone
// curve, resolution codes, camera settings reaching the developer, the two decode threads over
// driver-written clips, and the parse of raw clips and of files it must refuse.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "clip_fixture.h"
#include "raw_clip_fixture.h"
#include "trelkit/acquisition/sets.h"
#include "trelkit/nrt/binary16.h"
#include "raw_parser.h"
#include "vesk_test/peak_memory.h"

namespace {

using namespace vantor_test;
using vantor::CAMERA_METADATA;
using vantor::CScMXFFileTrelkit;

// ---- Devices ----

TEST(VantorDevices, ListsEqualClinfoAndTheCpuDeviceIsChosenWithoutGpu) {
    VESK_REQUIRE_TOOL("clinfo");
    const vesk_test::CommandResult listed = vesk_test::Run("clinfo -l");
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<std::wstring> clinfoNames;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        // `clinfo -l` prints platform lines as well as device lines; those without "Device #" are
        // skipped. The name is all that follows the first ": " after that mark, so "Device #0:
        // abc" yields "abc". It is widened byte by byte, which suits plain ASCII names.
        const size_t at = line.find("Device #");
        if (at == std::string::npos) continue;
        const std::string name = line.substr(line.find(": ", at) + 2);
        clinfoNames.emplace_back(name.begin(), name.end());
    }
    ASSERT_FALSE(clinfoNames.empty()) << listed.output;

    Engine engine("");
    std::vector<std::wstring> names;
    // The GPU list is walked before the CPU list, and the comparison below is sensitive to order
    // as well as content. With no GPU devices it comes down to the engine's CPU list standing in
    // clinfo's order.
    for (const auto* list : {&engine->m_devices_gpu, &engine->m_devices_cpu}) {
        for (cl_device_id id : *list) {
            std::wstring name;
            ASSERT_EQ(CScMXFFileTrelkit::GetDeviceName(id, &name), 0);
            names.push_back(name);
        }
    }
    // pocl gives CPU devices only.
    EXPECT_TRUE(engine->m_devices_gpu.empty());
    EXPECT_EQ(names, clinfoNames);
    // The flag stays false even though a CPU device is picked: it records that the CPU was forced,
    // not which kind of device came out. The marker test below sees it true.
    EXPECT_FALSE(engine->m_UseCPU);
    EXPECT_EQ(engine->m_Device, engine->m_devices_cpu.front());
    EXPECT_EQ(engine->Settings().Control.Device, engine->m_devices_cpu.front());
    EXPECT_EQ(engine->Settings().Control.UseGPU, 0);

    std::wstring name;
    // A handle with all bits set is no device OpenCL returned but a marker value that
    // GetDeviceName answers itself. It must be recognised before the handle is passed to OpenCL. A
    // null output pointer gives 1 instead of a write.
    const cl_device_id automatic = reinterpret_cast<cl_device_id>(~uintptr_t(0));
    EXPECT_EQ(CScMXFFileTrelkit::GetDeviceName(automatic, &name), 0);
    EXPECT_EQ(name, L"Auto(Experimental)");
    EXPECT_EQ(CScMXFFileTrelkit::GetDeviceName(automatic, nullptr), 1);
}

TEST(VantorDevices, AMarkerFileInTheWorkingFolderForcesTheCpu) {
    // The marker path is looked up relative to the working folder, which is why the whole tree is
    // built under a scratch folder and entered with chdir rather than created at the root of the
    // disk.
    const std::string folder = Scratch() + "/marker";
    const std::string marker = folder + "/Users/Shared/Library/Application Support/Orvane/OrvaneRawDev";
    ASSERT_EQ(vesk_test::Run("mkdir -p " + vesk_test::ShellQuote(marker)).exitCode, 0);
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // engine is built. Its contents play no part; that it exists is enough.
    std::ofstream(marker + "/UseCPU.dat") << "any contents";
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // These hold what the engine said inside the block, so the engine is already destroyed when
    // the working folder is restored and the values are checked.
    bool forced;
    cl_device_id device;
    uint8_t gpu;
    {
        Engine engine("");
        forced = engine->m_UseCPU;
        device = engine->m_Device;
        gpu = engine->Settings().Control.UseGPU;
        ASSERT_FALSE(engine->m_devices_cpu.empty());
        EXPECT_EQ(device, engine->m_devices_cpu.front());
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(forced);
    EXPECT_EQ(gpu, 0);
    // The counterpart: built after the folder is restored, this engine finds no marker. The lookup
    // therefore belongs to each construction and is not remembered from the engine before.
    Engine elsewhere("");
    EXPECT_FALSE(elsewhere->m_UseCPU);
}

// ---- Development records ----

TEST(VantorRecords, ConstructionValuesAndToneCurve) {
    // No Parse runs here, so the picture width is unknown and the scale of 0.25 cannot yet be
    // turned into a code. The settings keep the construction code 0x8100; the scale tests below
    // show a 2048 wide clip getting 0x9100 for 0.25 after its parse.
    Engine engine("", 0.25f);
    const vantor::DevelopmentSettings s = engine->Settings();
    EXPECT_EQ(s.Control.ResolutionCode, 0x8100u);
    EXPECT_EQ(engine->ResolutionCode(), 0x8100u);
    EXPECT_EQ(s.Control.CameraModelCode, 0u);
    EXPECT_EQ(s.Control.AutoWhiteBalanceSetting, 255u);
    EXPECT_EQ(s.Control.WhiteBalanceSetting, 5500u);
    EXPECT_EQ(s.Control.ControlValue40, 16u);
    const uint32_t words[] = {s.ColorConv.Mode, s.ColorConv.LinearZeroCode, s.ColorConv.LinearOneCode,
                              s.ColorConv.HighestCode};
    EXPECT_EQ(std::vector<uint32_t>(std::begin(words), std::end(words)), (std::vector<uint32_t>{1, 512, 5472, 65535}));
    EXPECT_EQ(std::vector<float>(s.ColorConv.Cdl, s.ColorConv.Cdl + 10),
              (std::vector<float>{1, 1, 1, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(s.ColorConv.ExposureRatio[2], 1.0f);
    // Codes map to linear light by (code - 512) / 4960, where 4960 is 5472 - 512, so code 512 is 0
    // and code 5472 is 1. The ends of the range follow: code 65535 gives about 13.11 and code 0
    // about -0.103.
    EXPECT_FLOAT_EQ(s.ColorConv.RangeUpper, (65535.0f - 512) / 4960);
    EXPECT_FLOAT_EQ(s.ColorConv.RangeLower, -512.0f / 4960);
    EXPECT_EQ(s.ColorConv.Flag184 + s.ColorConv.Flag312, 2);
    // The record points into the engine's own table instead of carrying a copy. A copy of the
    // settings, such as `s`, can therefore be read through ToneCurve only while the engine lives.
    ASSERT_EQ(s.ColorConv.ToneCurve, engine->m_ToneCurve.data());
    // Both decode threads start with a re-initialisation due, so the first frame on each one sets
    // up its developer.
    EXPECT_TRUE(engine->ReinitPending(0) && engine->ReinitPending(1));

    // The codes are the two ends, the two neighbours of the switch from the straight part to the
    // logarithm, and the code for linear 1. At 512 x is 0 and the logarithm gives log10(0.037584)
    // * 0.37016 + 0.61564, about 0.08817, which is the straight part's offset, so the pieces meet
    // there. Code 5472 gives about 0.5684.
    for (int i : {0, 511, 512, 5472, 65535}) {
        const long double x = float(i - 512) / 4960.0f;  // single precision, as the table takes it
        const long double y = i <= 511 ? x * 662.98828125L / 219 + 0.088165109L
                                       : std::log10(x * 155 / 219 + 0.037584L) * 0.37016043L + 0.615642672L;
        // The comparison is exact, so the rounding steps have to match the table's: x is rounded
        // to single precision, the rest is worked in long double, and the result is rounded once
        // to float. Doing the whole sum in float could move the last bit.
        EXPECT_EQ(s.ColorConv.ToneCurve[i], float(y)) << i;
    }
}

TEST(VantorRecords, HalfFloatsOfAllCodesEqualTheCompilers) {
    for (uint32_t code = 0; code < 65536; ++code) {
        Binary16 half;
        // A half is one sign bit, five exponent bits and ten mantissa bits. Code 0xBE00 splits
        // into sign 1, exponent 15 and mantissa 512, which is -1.5.
        half.sign = uint8_t(code >> 15);
        half.exponent = uint8_t((code >> 10) & 0x1F);
        half.mantissa = uint16_t(code & 0x3FF);
        _Float16 reference;
        const uint16_t bits = uint16_t(code);
        // The bits are copied, not cast: a cast would convert the number `code` to a half instead
        // of reading its bits as one.
        std::memcpy(&reference, &bits, 2);
        const float expected = float(reference), got = vantor::HalfToFloat(half);
        uint32_t a, b;
        std::memcpy(&a, &expected, 4);
        std::memcpy(&b, &got, 4);
        // NaN compares unequal to itself, and its payload is not held to a particular pattern, so
        // being NaN is enough. The other codes are compared bit for bit, which also tells -0 from
        // +0 and catches subnormals flushed to zero.
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << code;
        } else {
            ASSERT_EQ(a, b) << code;
        }
    }
}

// ---- Raw clips: parse ----

TEST(VantorParse, RawFormatAndCameraKindOfTheSixCodings) {
    using namespace vantor;
    const auto key = [](const Label& label) {
        KLVKey k;
        std::memcpy(k.bytes, label.data(), 16);
        k.bytes[7] = 0x0D;  // the version byte is not compared
        return k;
    };
    // The 4095 row sits one below the edge: a Saltor coding has model 0x10 at 4096 and 0x11 at
    // 4095 and 2048. The last row hands in a gamma label, which is no coding, and expects zeros
    // throughout rather than a guess at a near match.
    const struct {
        const Label* coding;
        uint32_t width, format, model, kind;
        bool hfr;
    } kCases[] = {
        {&VANTORRAW_SQ_ESSENCE_CODING, 4096, 3, 0, 0, false},
        {&VANTORRAW_SQ_HFR_ESSENCE_CODING, 4096, 4, 1, 0, true},
        {&VANTORRAW_LITE_ESSENCE_CODING, 4096, 1, 0, 0, false},
        {&VANTORRAW_LITE_HFR_ESSENCE_CODING, 3840, 2, 1, 0, true},
        {&SALTORRAW_LITE_ESSENCE_CODING, 4096, 6, 0x10, 1, false},
        {&SALTORRAW_LITE_ESSENCE_CODING, 2048, 6, 0x11, 1, false},
        {&SALTORRAW_SQ_ESSENCE_CODING, 4095, 5, 0x11, 1, false},
        {&TARNIC2_GAMMA_ID, 4096, 0, 0, 0, false},
    };
    for (const auto& c : kCases) {
        const RawFormat f = RawFormatOf(key(*c.coding), c.width);
        EXPECT_EQ(f.VidFormat, c.format) << c.format;
        EXPECT_EQ(f.CameraModelCode, c.model) << c.format;
        EXPECT_EQ(f.CameraKind, c.kind) << c.format;
        EXPECT_EQ(f.HighFrameRate, c.hfr) << c.format;
    }
}

TEST(VantorParse, DriverWrittenClipsGiveTheirFormatFactsAndFrames) {
    VESK_REQUIRE_TOOL("ffprobe");
    const struct {
        const char* name;
        RawSpec spec;
        uint32_t format, model;
    } kCases[] = {
        {"saltor_lite_2k", {0x431, 2048, 1080, {24, 1}, 4}, 6, 0x11},
        {"saltor_sq_4k", {0x421, 4096, 2160, {25, 1}, 1}, 5, 0x10},
        {"vantor_sq_hfr", {0x322, 4096, 2160, {50, 1}, 1}, 4, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = ClipPath(c.name, c.spec);
        Engine engine(path);
        ASSERT_EQ(engine->Parse(), 0);
        EXPECT_EQ(engine->m_Vid_Format, c.format);
        EXPECT_EQ(engine->Settings().Control.CameraModelCode, c.model);
        EXPECT_EQ(engine->m_EssenceContainerKind, 4);
        EXPECT_EQ(engine->m_DisplayWidth, c.spec.width);
        EXPECT_EQ(engine->m_DisplayHeight, c.spec.height);
        EXPECT_EQ(engine->m_StoredWidth, trelkit::rawStoredWidth(c.spec.width, c.spec.profile));
        EXPECT_EQ(engine->m_FrameLayout, 1);
        // The identifier holds the label with its halves swapped, so the label's first byte, 0x06,
        // which opens a SMPTE label, is found at index 8.
        EXPECT_EQ(engine->m_CaptureGammaUID[8], 0x06);
        EXPECT_EQ(engine->m_CaptureGammaUID[0], 0x01);  // byte 11 of the label first
        std::vector<int32_t> lineMap;
        engine->getVideoLineMap(lineMap);
        EXPECT_EQ(lineMap.size(), 2u);
        ASSERT_EQ(engine->GetNumberOfTracks(), 1u);
        const TrackVideoFormat* video = engine->GetVideoFormat(0);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->SampleCount, uint64_t(c.spec.frames));
        EXPECT_EQ(video->DisplayWidth, c.spec.width);
        // mediainfo reads the same picture.
        const std::string facts =
            vesk_test::Run("mediainfo --Inform='Video;%Width%,%Height%,%Width_Original%,%Height_Original%' " +
                           vesk_test::ShellQuote(path)).output;
        // The original sizes in mediainfo's output are the stored ones, which can exceed the
        // displayed ones. The whole output is compared, newline included, so an extra line or an
        // empty field fails too.
        EXPECT_EQ(facts, std::to_string(engine->m_DisplayWidth) + "," + std::to_string(engine->m_DisplayHeight) + "," +
                             std::to_string(engine->m_StoredWidth) + "," + std::to_string(engine->m_StoredHeight) + "\n");
        // Every frame starts with the raw picture element's key and holds its stand-in frame.
        std::ifstream file(path, std::ios::binary);
        for (uint64_t f = 0; f < video->SampleCount; ++f) {
            const FRAMEINFO* info = engine->GetTrack(0)->FrameMaps.GetFrame(f);
            ASSERT_NE(info, nullptr);
            // An element opens with a 16-byte key and 8 bytes of length, so the frame proper
            // starts at byte 24. Its first four bytes are "VRAW" and its number follows at byte
            // 28; one byte is enough to check it, as these clips have at most four frames.
            uint8_t head[24 + 8];
            file.seekg(std::streamoff(info->Offset));
            ASSERT_TRUE(file.read(reinterpret_cast<char*>(head), sizeof head));
            EXPECT_EQ(std::memcmp(head, trelkit::EK_ORVANE_RAW_PICTURE.bytes, 16), 0) << f;
            EXPECT_EQ(std::memcmp(head + 24, "VRAW", 4), 0) << f;
            EXPECT_EQ(head[28], f) << f;
            // The size in the frame map covers the key and length as well as the picture, hence
            // the 24. Code that wants the payload has to take them off again, as the altered-byte
            // test below does.
            EXPECT_GE(info->Size, trelkit::rawPictureElementSize(c.spec.profile, c.spec.width) + 24) << f;
        }
    }
}

TEST(VantorParse, SaltorCamerasResolveToTheirFormats) {
    const struct {
        RawSpec spec;
        bool kestrow;
        uint32_t format, kind, model;
    } kCases[] = {
        {{0x421, 4096, 2160, {25, 1}, 1}, true, 9, 3, 0x30},
        {{0x421, 4096, 2160, {25, 1}, 1}, false, 7, 2, 0x20},
        {{0x431, 2048, 1080, {24, 1}, 4}, true, 10, 3, 0x31},
        {{0x431, 2048, 1080, {24, 1}, 4}, false, 8, 2, 0x21},
    };
    for (const auto& c : kCases) {
        Engine engine(ClipPath(c.spec.profile == 0x421 ? "saltor_sq_4k" : "saltor_lite_2k", c.spec));
        ASSERT_EQ(engine->Parse(), 0);
        // Passing true selects the camera that the KESTROW set also resolves to, false the QUILLET
        // one. After the parse the 4K clip stands at format 5 and model 0x10; true makes that 9
        // and 0x30, false 7 and 0x20. The model's low digit, which follows the picture width, is
        // kept.
        engine->SetQuilletCameraType(c.kestrow);
        EXPECT_EQ(engine->m_Vid_Format, c.format);
        EXPECT_EQ(engine->m_CameraKind, c.kind);
        EXPECT_EQ(engine->Settings().Control.CameraModelCode, c.model);
        // Only a camera not yet known is resolved.
        engine->SetQuilletCameraType(!c.kestrow);
        EXPECT_EQ(engine->m_Vid_Format, c.format);
    }
}

// Camera sets in the first edit unit's ANC element, as a camera writes them.
boost::shared_ptr<UserDefinedAcquisitionMetadata> CameraSet(const vantor::Label& identifier) {
    auto user = UserDefinedAcquisitionMetadata::create();
    KLVKey key;
    std::copy(identifier.begin(), identifier.end(), key.bytes);
    // The set carries no values, just its identifier. That label alone tells the engine which
    // camera wrote the clip.
    user->setUDAMSetIdentifier(key);
    return user;
}

TEST(VantorParse, CameraSetsOfTheFirstUnitResolveTheCameraAndReachTheSettings) {
    auto camera = CameraUnitMetadata::create();
    // The exposure ratio is the exposure index over the ISO sensitivity, here 800 / 400, which is
    // the 2.0 expected in each channel below.
    camera->setISOSensitivity(400);
    camera->setExposureIndexOfPhotoMeter(800);
    camera->setWhiteBalance(4300);
    camera->setAutoWhiteBalanceMode(1);
    std::vector<Binary16> cdl(10);
    // The values run from 0.25 to 2.5 in quarters. A half holds each of them exactly, so the trip
    // through the file can be checked for equality and not just nearness.
    for (size_t i = 0; i < cdl.size(); ++i) cdl[i] = toBinary16(0.25f * float(i + 1));
    camera->setASCCDL(cdl);
    // The profile and width pick the base format and the set then shifts it: the 2K Lite coding
    // ends at 10 with a KESTROW set and at 8 with a QUILLET one. The SALTOR set leaves it at 6,
    // the format the coding gives by itself.
    const struct {
        const char* name;
        RawSpec spec;
        const vantor::Label* set;
        uint32_t format, kind, model;
    } kCases[] = {
        {"kestrow_sq_4k", {0x421, 4096, 2160, {25, 1}, 1, {}}, &vantor::KESTROW_CAMERA_METADATA, 9, 3, 0x30},
        {"kestrow_lite_2k", {0x431, 2048, 1080, {25, 1}, 1, {}}, &vantor::KESTROW_CAMERA_METADATA, 10, 3, 0x31},
        {"quillet_lite_2k", {0x431, 2048, 1080, {25, 1}, 1, {}}, &vantor::QUILLET_CAMERA_METADATA, 8, 2, 0x21},
        {"saltor_set_lite_2k", {0x431, 2048, 1080, {25, 1}, 1, {}}, &vantor::SALTOR_CAMERA_METADATA, 6, 1, 0x11},
    };
    // The case is taken by value because its spec is completed inside the loop with the ANC
    // element; the table itself stays constant.
    for (auto c : kCases) {
        SCOPED_TRACE(c.name);
        c.spec.anc = tolvane_test::CameraAnc({camera, CameraSet(*c.set)}, 40);
        Engine engine(ClipPath(c.name, c.spec));
        ASSERT_EQ(engine->Parse(), 0);
        EXPECT_EQ(engine->m_Vid_Format, c.format);
        EXPECT_EQ(engine->m_CameraKind, c.kind);
        const vantor::DevelopmentSettings s = engine->Settings();
        EXPECT_EQ(s.Control.CameraModelCode, c.model);
        EXPECT_EQ(s.Control.WhiteBalanceSetting, 4300u);
        EXPECT_EQ(s.Control.AutoWhiteBalanceSetting, 1u);
        for (float ratio : s.ColorConv.ExposureRatio) EXPECT_EQ(ratio, 2.0f);
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(s.ColorConv.Cdl[i], 0.25f * float(i + 1)) << i;
        // The values are also kept with the frame they came with, apart from the settings derived
        // from them, so they can be asked for by frame number.
        const CAMERA_METADATA values = engine->GetAllCameraMetadata(0);
        EXPECT_TRUE(values.Valid);
        EXPECT_EQ(values.IsoSensitivity, 400);
        EXPECT_EQ(values.AscCdl.size(), 10u);
    }
}

// ---- Resolution codes ----

TEST(VantorScale, CodesAndScaledLengthsByPictureWidth) {
    // The code follows the width that results, not the scale alone: 4096 at 0.5 and 2048 at 1 both
    // give 0x7100, and 4096 at 0.125 and 2048 at 0.25 both give 0x9100. Lengths that fall on a
    // half go up: 1081 at 0.5 is 540.5 and becomes 541, so an odd line is not lost.
    const struct {
        const char* name;
        RawSpec spec;
        float scale;
        uint32_t code;
        uint16_t length, scaled;
    } kCases[] = {
        {"saltor_lite_2k", {0x431, 2048, 1080, {24, 1}, 4}, 1.0f, 0x7100, 2048, 2048},
        {"saltor_lite_2k", {0x431, 2048, 1080, {24, 1}, 4}, 0.5f, 0x8100, 1081, 541},
        {"saltor_lite_2k", {0x431, 2048, 1080, {24, 1}, 4}, 0.25f, 0x9100, 1080, 270},
        {"saltor_lite_2k", {0x431, 2048, 1080, {24, 1}, 4}, 0.125f, 0xA100, 2048, 256},
        {"saltor_sq_4k", {0x421, 4096, 2160, {25, 1}, 1}, 1.0f, 0x5100, 4096, 4096},
        {"saltor_sq_4k", {0x421, 4096, 2160, {25, 1}, 1}, 0.5f, 0x7100, 2161, 1081},
        {"saltor_sq_4k", {0x421, 4096, 2160, {25, 1}, 1}, 0.125f, 0x9100, 4096, 512},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.scale));
        // The scale given at construction holds once the parse knows the width.
        Engine engine(ClipPath(c.name, c.spec), c.scale);
        ASSERT_EQ(engine->Parse(), 0);
        EXPECT_EQ(engine->ResolutionCode(), c.code);
        EXPECT_EQ(engine->Settings().Control.ResolutionCode, c.code);
        EXPECT_EQ(engine->getScaledLength(c.length), c.scaled);
        // An unlisted scale changes nothing.
        engine->SetWorkingScaleFactor(0.3f);
        EXPECT_EQ(engine->ResolutionCode(), c.code);
    }
}

// ---- Camera settings ----

CAMERA_METADATA Camera(int16_t wb, int16_t ei, int16_t iso, uint8_t awb, size_t cdlCount) {
    // A caller passes -1, or 255 for the white balance mode, where the camera gives no value, and
    // the engine then leaves that setting alone. In the settings test, Camera(-1, 800, 0, 255, 5)
    // keeps the white balance of 5600 and the mode of 2.
    CAMERA_METADATA values;
    values.WhiteBalance = wb;
    values.ExposureIndex = ei;
    values.IsoSensitivity = iso;
    values.AutoWhiteBalanceMode = awb;
    for (size_t i = 0; i < cdlCount; ++i) {
        Binary16 half;  // 1.5, 1.25, ... : exponent 15, fractions 512, 256, ...
        half.exponent = 15;
        // The shift wraps after nine values. Entry 0 has mantissa 512, which is 1.5, entry 1 has
        // 256, which is 1.25, and entry 9 starts again at 1.5. That is why the test expects 1.5
        // for both Cdl[0] and Cdl[9].
        half.mantissa = uint16_t(512 >> (i % 9));
        values.AscCdl.push_back(half);
    }
    return values;
}

TEST(VantorCamera, SettingsFollowTheCameraUnitValues) {
    Engine engine(ClipPath("saltor_lite_2k", {}));
    ASSERT_EQ(engine->Parse(), 0);
    // Develop once so both flags are clear.
    for (uint64_t f : {0, 1}) engine->Request_Push_Back(0, f, 1, false);
    uint8_t* planes;
    uint64_t size;
    for (uint64_t f : {0, 1}) {
        ASSERT_EQ(WaitFor(engine.engine.get(), f, &planes, &size), 0);
        engine->ReleaseDecodeBuffer(0, f);
        engine->ReleaseDecodeBuffer(0, f);
    }
    ASSERT_FALSE(engine->ReinitPending(0) || engine->ReinitPending(1));

    // The new values enter the settings at once but reach a developer only when its thread takes
    // its next frame. Until then both pending flags stay set; frames 2 and 3, one on each thread,
    // clear them.
    engine->SetCameraMetadata(0, Camera(5600, 800, 400, 2, 10));
    EXPECT_TRUE(engine->ReinitPending(0) && engine->ReinitPending(1));
    EXPECT_TRUE(engine->GetAllCameraMetadata(0).Valid);
    for (uint64_t f : {2, 3}) engine->Request_Push_Back(0, f, 1, false);
    for (uint64_t f : {2, 3}) {
        ASSERT_EQ(WaitFor(engine.engine.get(), f, &planes, &size), 0);
        engine->ReleaseDecodeBuffer(0, f);
        engine->ReleaseDecodeBuffer(0, f);
    }
    // What each developer was initialised with.
    for (int thread : {0, 1}) {
        const orvane_raw_dev::OrvaneRawDevInternal* dev = engine->Developer(thread);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->Control().WhiteBalanceSetting, 5600u);
        EXPECT_EQ(dev->Control().AutoWhiteBalanceSetting, 2u);
        for (float ratio : dev->ColorConv().ExposureRatio) EXPECT_EQ(ratio, 2.0f);
        EXPECT_EQ(dev->ColorConv().Cdl[0], 1.5f);
        EXPECT_EQ(dev->ColorConv().Cdl[1], 1.25f);
        EXPECT_EQ(dev->ColorConv().Cdl[9], 1.5f);
        // One initialisation came with the first frame and one with the changed settings. A third
        // would mean that a thread had set up its developer again without cause.
        EXPECT_EQ(dev->Attempts().size(), 2u);
    }
    EXPECT_FALSE(engine->ReinitPending(0) || engine->ReinitPending(1));

    // The same values again, an ISO of 0, a short CDL and user-defined values change nothing.
    engine->SetCameraMetadata(0, Camera(5600, 800, 400, 2, 10));
    // Each value here is one the engine has to pass over: no white balance, an ISO of 0 that would
    // otherwise divide 800 by zero, no mode, and five CDL numbers where ten are needed.
    engine->SetCameraMetadata(0, Camera(-1, 800, 0, 255, 5));
    engine->SetUserDefinedMetadata(0, Camera(3000, 100, 100, 1, 10));
    // The pending flags are the visible sign that a change was taken up. Both staying clear means
    // neither thread will set up its developer again for values that make no difference.
    EXPECT_FALSE(engine->ReinitPending(0) || engine->ReinitPending(1));
    EXPECT_EQ(engine->Settings().ColorConv.ExposureRatio[1], 2.0f);
    // A frame the map does not hold is ignored.
    engine->SetCameraMetadata(99, Camera(3200, 800, 400, 2, 10));
    EXPECT_EQ(engine->Settings().Control.WhiteBalanceSetting, 5600u);
    EXPECT_FALSE(engine->GetAllCameraMetadata(99).Valid);
}

// ---- Threads ----

TEST(VantorThreads, EvenFramesOnTheFirstThreadOddOnTheSecondAtUserSize) {
    const RawSpec spec;  // 2048 x 1080
    Engine engine(ClipPath("saltor_lite_2k", spec));
    ASSERT_EQ(engine->Parse(), 0);
    // All four requests go in before the first wait, so both threads have work at the same time
    // and may finish in either order.
    for (uint64_t f = 0; f < 4; ++f) engine->Request_Push_Back(0, f, 1, false);
    for (uint64_t f = 0; f < 4; ++f) {
        uint8_t* planes = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(WaitFor(engine.engine.get(), f, &planes, &size), 0) << f;
        // Three planes of 16-bit samples take 6 bytes a pixel, 13,271,040 bytes at 2048 x 1080.
        ASSERT_EQ(size, 2048ull * 1080 * 6);
        // The expected pattern depends on the frame's contents and on the settings, so the planes
        // of another frame, or of this one under older settings, do not match. The points checked
        // take in the first and the last sample of each plane, where a wrong stride or size shows.
        const uint32_t seed = FrameSeed(spec, uint32_t(f), engine->Settings());
        for (int p = 0; p < 3; ++p) {
            for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {2047, 1079}, {1000, 17}}) {
                ASSERT_EQ(SampleAt(planes, size, p, 2048, x, y), orvane_raw_dev::PlaneSample(seed, p, x, y))
                    << f << " " << p << " " << x << "," << y;
            }
        }
        engine->ReleaseDecodeBuffer(0, f);
    }
    std::vector<std::pair<int, uint64_t>> developed = engine->Developed();
    // The record is in the order of completion, which varies with two threads. Sorted by frame it
    // is fixed, and each pair then shows that the thread is the frame number modulo 2.
    std::sort(developed.begin(), developed.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(developed, (std::vector<std::pair<int, uint64_t>>{{0, 0}, {1, 1}, {0, 2}, {1, 3}}));
    // Released once each: the planes are gone.
    uint8_t* planes;
    uint64_t size;
    // Two different answers: frame 2 exists but its planes went with its release, while frame 4
    // lies past the last frame of a clip numbered 0 to 3.
    EXPECT_EQ(engine->GetDecodedBuffer(&planes, &size, 0, 2, 1), CScMXFFileTrelkit::kNotReady);
    EXPECT_EQ(engine->GetDecodedBuffer(&planes, &size, 0, 4, 1), CScMXFFileTrelkit::kNoSuchFrame);
}

TEST(VantorThreads, LookAheadHoldsNoCountAndScaleChangesReinitialiseEachDeveloperOnce) {
    Engine engine(ClipPath("saltor_lite_2k", {}));
    ASSERT_EQ(engine->Parse(), 0);
    const TrackInfo* track = engine->GetTrack(0);
    // The last argument marks a look-ahead request: the frame is developed but nobody holds it
    // yet, so its count stays 0. The ordinary request that follows takes over the finished planes
    // and raises the count to 1, and a later look-ahead leaves it there.
    engine->Request_Push_Back(0, 1, 1, true);
    uint8_t* planes;
    uint64_t size;
    ASSERT_EQ(WaitFor(engine.engine.get(), 1, &planes, &size), 0);
    EXPECT_EQ(track->FrameMaps.GetFrame(1)->RefCount, 0);
    engine->Request_Push_Back(0, 1, 1, false);
    EXPECT_EQ(track->FrameMaps.GetFrame(1)->RefCount, 1);
    engine->Request_Push_Back(0, 1, 1, true);
    EXPECT_EQ(track->FrameMaps.GetFrame(1)->RefCount, 1);
    engine->Request_Push_Back(0, 0, 1, false);
    ASSERT_EQ(WaitFor(engine.engine.get(), 0, &planes, &size), 0);
    EXPECT_EQ(engine->Developed().size(), 2u);  // frame 1 was not read again

    // The same scale is set twice on purpose. The first pass changes the code and re-initialises
    // each developer; the second develops the frames again but must not. So two attempts are
    // expected per thread: one at full size and one at half size.
    for (float scale : {0.5f, 0.5f}) {
        engine->SetWorkingScaleFactor(scale);
        for (uint64_t f : {0, 1}) {
            // The cancel drops the planes made earlier. Without it the request could be met from
            // planes already there, as frame 1's was above, and the picture would keep its old
            // size.
            engine->CancelPrefetchRange(0, f, 1);
            engine->Request_Push_Back(0, f, 1, false);
        }
        for (uint64_t f : {0, 1}) {
            ASSERT_EQ(WaitFor(engine.engine.get(), f, &planes, &size), 0);
            EXPECT_EQ(size, 1024ull * 540 * 6);
            EXPECT_EQ(SampleAt(planes, size, 2, 1024, 1023, 539),
                      orvane_raw_dev::PlaneSample(FrameSeed({}, uint32_t(f), engine->Settings()), 2, 1023, 539));
        }
    }
    for (int thread : {0, 1}) {
        ASSERT_NE(engine->Developer(thread), nullptr);
        EXPECT_EQ(engine->Developer(thread)->Attempts().size(), 2u) << thread;
        EXPECT_EQ(engine->Developer(thread)->Control().ResolutionCode, 0x8100u);
    }
    // Cancelling everything also discards both developers, along with the planes. Frame 3 is odd,
    // so below it is the second thread that builds a new one, and its count of attempts starts
    // again at 1.
    engine->CancelAllPrefetchRange();
    EXPECT_EQ(engine->Developer(0), nullptr);
    EXPECT_EQ(engine->Developer(1), nullptr);
    EXPECT_EQ(engine->GetDecodedBuffer(&planes, &size, 0, 0, 1), CScMXFFileTrelkit::kNotReady);
    // The next frame makes a new developer.
    engine->Request_Push_Back(0, 3, 1, false);
    ASSERT_EQ(WaitFor(engine.engine.get(), 3, &planes, &size), 0);
    ASSERT_NE(engine->Developer(1), nullptr);
    EXPECT_EQ(engine->Developer(1)->Attempts().size(), 1u);
}

// A frame released and asked for again at once is read again while its decode thread may still be
// finishing the previous delivery; each delivery has the frame's own planes, none black.
TEST(VantorThreads, AFrameAskedForAgainRightAfterItsReleaseIsDevelopedAgain) {
    Engine engine(ClipPath("saltor_lite_2k", {}));
    ASSERT_EQ(engine->Parse(), 0);
    for (int round = 0; round < 12; ++round) {
        engine->Request_Push_Back(0, 1, 1, false);
        uint8_t* planes;
        uint64_t size;
        ASSERT_EQ(WaitFor(engine.engine.get(), 1, &planes, &size), 0) << round;
        ASSERT_EQ(SampleAt(planes, size, 1, 2048, 2047, 1079),
                  orvane_raw_dev::PlaneSample(FrameSeed({}, 1, engine->Settings()), 1, 2047, 1079))
            << round;
        engine->ReleaseDecodeBuffer(0, 1);
    }
    // Twelve rounds give twelve developments, so each release really let the planes go and no
    // round was served with the leftovers of the one before.
    EXPECT_EQ(engine->Developed().size(), 12u);
}

// Holds a decode thread at the engine's seam between recording a development and marking the frame
// done, one frame at a time, so the test looks at the frame from outside while it is there.
class DonePause {
public:
    // On the decode thread: waits until the test lets `sample` go.
    void Arrive(uint64_t sample) {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Arrived.push_back(sample);
        m_Changed.notify_all();
        // A released number stays in m_Let, so a Let that comes before the arrival is not lost. It
        // also means a number let go once is never held again: a test that develops the same frame
        // twice is paused just the first time. Waiting gives up the lock, so the test can get in
        // while the thread is held.
        m_Changed.wait(lock, [&] { return m_All || std::count(m_Let.begin(), m_Let.end(), sample) > 0; });
    }
    // Whether `sample` arrived; the bound only keeps a broken engine from hanging the test.
    bool AwaitArrival(uint64_t sample) {
        std::unique_lock<std::mutex> lock(m_Lock);
        // Arrivals are kept as well, so this returns at once when the thread came first. On a
        // timeout it returns false and the caller's assertion ends the test.
        return m_Changed.wait_for(lock, std::chrono::minutes(2), [&] {
            return std::count(m_Arrived.begin(), m_Arrived.end(), sample) > 0;
        });
    }
    void Let(uint64_t sample) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Let.push_back(sample);
        // The held thread and the test wait on the same condition variable for different things.
        // Waking one waiter might pick the wrong one, so all are woken and each checks its own
        // condition.
        m_Changed.notify_all();
    }
    void LetAll() {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_All = true;
        m_Changed.notify_all();
    }

private:
    // Guards the two lists and the flag, which the decode threads and the test both touch.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<uint64_t> m_Arrived, m_Let;
    bool m_All = false;
};

// Whoever sees a frame done finds its development recorded. Each frame is held between the two
// steps while the test asks for its planes and reads the record, so the order is checked on every
// run, not only when the scheduler happens to switch threads there.
TEST(VantorThreads, AFrameSeenDoneIsAlreadyInTheRecordOfDevelopments) {
    DonePause pause;  // outlives the engine, whose threads it may hold
    Engine engine(ClipPath("saltor_lite_2k", {}));
    // Declared after the engine, so it is destroyed before it. If an assertion leaves the test
    // early, the gate opens first and the engine's destructor does not wait for a thread that is
    // still held.
    struct Release {
        DonePause& pause;
        ~Release() { pause.LetAll(); }
    } release{pause};
    ASSERT_EQ(engine->Parse(), 0);
    // Set before the first request, so that no frame can pass the seam before the hook is in
    // place.
    engine->SetBeforeDoneForTesting([&pause](uint64_t sample) { pause.Arrive(sample); });
    for (uint64_t f = 0; f < 4; ++f) {  // even frames on one thread, odd on the other
        engine->Request_Push_Back(0, f, 1, false);
        ASSERT_TRUE(pause.AwaitArrival(f)) << f;
        uint8_t* planes = nullptr;
        uint64_t size = 0;
        // Done is read before the record. The other way round, a frame could finish between the
        // two reads and look done but unrecorded although the engine kept the order.
        const bool seenDone = engine->GetDecodedBuffer(&planes, &size, 0, f, 1) == 0;
        const std::vector<std::pair<int, uint64_t>> developed = engine->Developed();
        const bool recorded = std::any_of(developed.begin(), developed.end(), [&](auto d) { return d.second == f; });
        ASSERT_TRUE(recorded || !seenDone) << "frame " << f << " seen done, its development not recorded";
        EXPECT_TRUE(recorded) << f;
        // While the thread is held the exact state is known: recorded, but not yet done. These two
        // checks also show that the hook sits between the steps; the assertion above would pass if
        // it sat before both.
        EXPECT_FALSE(seenDone) << f;
        // The frame has to be let go before the wait below, or the wait would be for a thread that
        // the test itself is holding.
        pause.Let(f);
        ASSERT_EQ(WaitFor(engine.engine.get(), f, &planes, &size), 0) << f;
        EXPECT_EQ(SampleAt(planes, size, 1, 2048, 100, 100),
                  orvane_raw_dev::PlaneSample(FrameSeed({}, uint32_t(f), engine->Settings()), 1, 100, 100))
            << f;
        engine->ReleaseDecodeBuffer(0, f);
    }
    std::vector<std::pair<int, uint64_t>> developed = engine->Developed();
    std::sort(developed.begin(), developed.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(developed, (std::vector<std::pair<int, uint64_t>>{{0, 0}, {1, 1}, {0, 2}, {1, 3}}));
}

TEST(VantorThreads, ACancelKeepsHandedOutPlanes) {
    Engine engine(ClipPath("saltor_lite_2k", {}));
    ASSERT_EQ(engine->Parse(), 0);
    engine->Request_Push_Back(0, 2, 1, false);
    uint8_t* planes;
    uint64_t size;
    ASSERT_EQ(WaitFor(engine.engine.get(), 2, &planes, &size), 0);
    // The request's count is still held, so the cancel may forget the frame but must not free the
    // planes behind `planes`. The release at the end gives that count back.
    engine->CancelAllPrefetchRange();
    // Still readable (ASan would see a freed buffer).
    EXPECT_EQ(SampleAt(planes, size, 0, 2048, 5, 5), orvane_raw_dev::PlaneSample(FrameSeed({}, 2, engine->Settings()), 0, 5, 5));
    engine->ReleaseDecodeBuffer(0, 2);
}

// The developer sees every byte of the picture element and the settings the engine holds: a clip
// with one payload byte changed, and a camera setting changed between two developments, give other
// pictures, each the stand-in's development of what the engine was meant to hand it.
TEST(VantorThreads, APayloadByteOrASettingChangedShowsInThePicture) {
    const RawSpec spec;  // 2048 x 1080
    const std::string clip = ClipPath("saltor_lite_2k", spec);
    const std::pair<uint32_t, uint32_t> kPoints[] = {{0, 0}, {1023, 540}, {2047, 1079}};
    // Frame 1 as `engine` develops it: its samples at kPoints, planes 0 to 2.
    const auto develop = [&](Engine& engine) {
        std::vector<uint16_t> samples;
        engine->Request_Push_Back(0, 1, 1, false);
        uint8_t* planes = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(WaitFor(engine.engine.get(), 1, &planes, &size), 0);
        // A failed delivery gives an empty list instead of reading through a null pointer.
        // allDiffer turns down empty lists, so the failure is not taken for a changed picture.
        if (planes == nullptr || size != 2048ull * 1080 * 6) return samples;
        for (int p = 0; p < 3; ++p) {
            for (auto [x, y] : kPoints) samples.push_back(SampleAt(planes, size, p, 2048, x, y));
        }
        // Without this release the next request for frame 1 on the same engine could be answered
        // with these planes, and the changed white balance at the end would never show.
        engine->ReleaseDecodeBuffer(0, 1);
        return samples;
    };
    const auto pattern = [&](uint32_t seed) {
        std::vector<uint16_t> samples;
        for (int p = 0; p < 3; ++p) {
            for (auto [x, y] : kPoints) samples.push_back(orvane_raw_dev::PlaneSample(seed, p, x, y));
        }
        return samples;
    };
    // Asks more than inequality of the lists: each of the nine samples, three points in three
    // planes, has to differ, so a change that reached just one plane would fail.
    const auto allDiffer = [](const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        if (a.size() != b.size() || a.empty()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) return false;
        }
        return true;
    };

    Engine engine(clip);
    ASSERT_EQ(engine->Parse(), 0);
    const std::vector<uint16_t> original = develop(engine);
    EXPECT_EQ(original, pattern(FrameSeed(spec, 1, engine->Settings())));

    // The first and the last payload byte of frame 1, and one inside.
    const FRAMEINFO* frame = engine->GetTrack(0)->FrameMaps.GetFrame(1);
    ASSERT_NE(frame, nullptr);
    // Skips the key and length (24 bytes) and then the frame's own header, so the change lands in
    // the payload. A spoilt header would make the developer refuse the frame instead of giving
    // another picture.
    const uint64_t payload = frame->Offset + 24 + orvane_raw_dev::kFrameHeaderSize;
    const uint64_t payloadSize = frame->Size - 24 - orvane_raw_dev::kFrameHeaderSize;
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (uint64_t k : {uint64_t(0), payloadSize / 3, payloadSize - 1}) {
        SCOPED_TRACE(k);
        std::string altered = bytes;
        // Flipping one bit changes the byte whatever its value was and keeps the file's length, so
        // the offsets and the index still fit.
        altered[payload + k] = char(altered[payload + k] ^ 0x40);
        const std::string path = Scratch() + "/altered_payload.mxf";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << altered;
        // The expected frame comes from the fixture, not from the altered file. A match therefore
        // also shows that the engine cut the element out of the file at the right place and
        // length.
        std::vector<uint8_t> expected = RawFrame(spec, 1);
        expected[orvane_raw_dev::kFrameHeaderSize + k] ^= 0x40;
        Engine changed(path);
        ASSERT_EQ(changed->Parse(), 0);
        const std::vector<uint16_t> developed = develop(changed);
        EXPECT_TRUE(allDiffer(developed, original));
        EXPECT_EQ(developed, pattern(orvane_raw_dev::FrameSeed(
                                 expected.data(), expected.size(),
                                 orvane_raw_dev::SettingsChecksum(changed->Settings().Control,
                                                                  changed->Settings().ColorConv))));
    }

    // A camera's white balance reaches the developer at its next frame.
    engine->SetCameraMetadata(0, Camera(3200, -1, -1, 255, 0));
    ASSERT_EQ(engine->Settings().Control.WhiteBalanceSetting, 3200u);
    const std::vector<uint16_t> rebalanced = develop(engine);
    EXPECT_TRUE(allDiffer(rebalanced, original));
    EXPECT_EQ(rebalanced, pattern(FrameSeed(spec, 1, engine->Settings())));
}

// ---- Refusals ----

// The file with every occurrence of `from` replaced by `to`; false when there was none.
bool Patched(const std::string& source, const std::string& path, const std::vector<uint8_t>& from,
             const std::vector<uint8_t>& to) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string f(from.begin(), from.end()), t(to.begin(), to.end());
    size_t count = 0;
    // The search goes on one byte past each hit, so it ends even when `to` equals `from`, as when
    // 2048 is replaced by 2048 below. Both should have the same length, since a longer or shorter
    // one would shift the offsets the file records.
    for (size_t at = bytes.find(f); at != std::string::npos; at = bytes.find(f, at + 1), ++count) {
        bytes.replace(at, f.size(), t);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return count > 0;
}

TEST(VantorParse, RefusesFilesItCannotServeWithoutWaiting) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string clip = ClipPath("saltor_lite_2k", {});
    const std::vector<uint8_t> rawContainer(vantor::VANTORRAW_FRAME_WRAP.begin(), vantor::VANTORRAW_FRAME_WRAP.end());
    const std::vector<uint8_t> d10 = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                      0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, 0x01, 0x01};
    std::vector<uint8_t> coding(vantor::SALTORRAW_LITE_ESSENCE_CODING.begin(),
                                vantor::SALTORRAW_LITE_ESSENCE_CODING.end());
    std::vector<uint8_t> unknownCoding = coding;
    unknownCoding[15] = 0x7E;
    // The display width's local tag and length, made a tag no one knows.
    const std::vector<uint8_t> displayWidth = {0x32, 0x09, 0x00, 0x04}, darkTag = {0x7F, 0x09, 0x00, 0x04};
    // The index table segment key, made another key.
    const std::vector<uint8_t> indexKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                           0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    std::vector<uint8_t> otherKey = indexKey;
    otherKey[13] = 0x7E;

    // Each case breaks one thing the parse needs: the container label, the coding label, the
    // display width or the index. The rest of the clip stays valid, so the refusal can be traced
    // to that item.
    const struct {
        const char* name;
        const std::vector<uint8_t>* from;
        const std::vector<uint8_t>* to;
    } kCases[] = {
        {"d10_container", &rawContainer, &d10},
        {"unknown_coding", &coding, &unknownCoding},
        {"no_display_width", &displayWidth, &darkTag},
        {"no_index", &indexKey, &otherKey},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Scratch() + "/" + c.name + ".mxf";
        // Fails here when the pattern was not in the clip. Otherwise an unchanged clip would parse
        // and the blame would fall on the engine.
        ASSERT_TRUE(Patched(clip, path, *c.from, *c.to));
        Engine engine(path);
        EXPECT_EQ(engine->Parse(), 6);
    }

    const std::string other = Scratch() + "/ffmpeg.mxf";
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 3 "
                             "-c:v mpeg2video " + vesk_test::ShellQuote(other)).exitCode, 0);
    Engine ffmpegFile(other);
    EXPECT_EQ(ffmpegFile->Parse(), 6);
    Engine missing(Scratch() + "/absent.mxf");
    // A file that cannot be opened gives 1, apart from the 6 for a file that is there but cannot
    // be served.
    EXPECT_EQ(missing->Parse(), 1);
}

// The display size sizes the developed planes, so it is bounded before anything is sized from
// it: by the cap on the raw sensors' sides, and by what the file's frames can carry (a bit a pixel
// at least; the 2K Lite clip's frames hold 737,256 bytes). Sizes at and past those edges, the
// message naming the size, the reason and the file, and the peak memory a refusal costs.
TEST(VantorParse, RefusesDisplaySizesNoCameraOrFrameGives) {
    const std::string clip = ClipPath("saltor_lite_2k", {});
    // Builds one item of a local set: a two-byte tag, a two-byte length of 4 and the value with
    // its high byte first. tagged(0x09, 2048) is 32 09 00 04 00 00 08 00. Tag 0x09 is the width
    // here and 0x08 the height.
    const auto tagged = [](uint8_t tag, uint32_t value) {
        return std::vector<uint8_t>{0x32, tag, 0x00, 0x04, uint8_t(value >> 24), uint8_t(value >> 16),
                                    uint8_t(value >> 8), uint8_t(value)};
    };
    const char* kSides = "a raw picture has sides of 1 to 8192 by 1 to 4320";
    const char* kFrames = "its frames of ";
    // At one bit a pixel, 737,256 bytes carry 5,898,048 pixels. 2048 x 4320 is 8,847,360 and is
    // refused for its frames; 8192 x 540 and 1024 x 4320 are 4,423,680 and pass. 8193 x 540 and
    // 1024 x 4321 would pass that bound too, so only the cap on the sides can refuse them. For
    // 65535 x 10922 the planes would come to 4,294,639,620 bytes, just below what 32 bits hold.
    const struct {
        uint32_t width, height;
        const char* reason;  // none: parsed
    } kSizes[] = {{0, 1080, kSides},          {2048, 0, kSides},          {65536, 1080, kSides},
                  {0x80000000u, 1080, kSides}, {65535, 10922, kSides},    {8193, 540, kSides},
                  {1024, 4321, kSides},        {8192, 4320, kFrames},     {2048, 4320, kFrames},
                  {8192, 540, nullptr},        {1024, 4320, nullptr},     {1, 1, nullptr},
                  {2048, 1080, nullptr}};
    for (const auto& s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        const std::string path = Scratch() + "/display_size.mxf";
        const std::string sized = Scratch() + "/display_size_w.mxf";
        // A call replaces one pattern, so the width is patched into a file in between and the
        // height from there into the final one.
        ASSERT_TRUE(Patched(clip, sized, tagged(0x09, 2048), tagged(0x09, s.width)));
        ASSERT_TRUE(Patched(sized, path, tagged(0x08, 1080), tagged(0x08, s.height)));
        Engine engine(path);
        std::string logged;
        engine->m_RefusalSink = [&](const std::string& message) { logged += message + "\n"; };
        // Starts after the engine is built and is read before the checks, so it covers the parse
        // and, for an accepted clip, the request, not the engine's own construction.
        vesk_test::PeakResidentGrowth peak;
        const int32_t result = engine->Parse();
        // A refused clip is refused whole: no frame can be asked for, nothing sized from it.
        if (result == 0) engine->Request_Push_Back(0, 0, 1, false);
        const uint64_t grown = peak.GrowthKiB();
        EXPECT_EQ(result, s.reason != nullptr ? 6 : 0);
        const std::string message = "Raw picture of " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                                    " not supported (6): " + (s.reason != nullptr ? s.reason : "");
        // Holds both ways: a refused size must log its message and an accepted one must not. With
        // no reason the text stops after "(6): ", so it would match a refusal of this size for
        // whatever reason.
        EXPECT_EQ(logged.find(message) != std::string::npos, s.reason != nullptr) << logged;
        if (s.reason != nullptr) {
            EXPECT_NE(logged.find(", " + path + "\n"), std::string::npos) << logged;
            if (peak.Measured()) {
                EXPECT_LT(grown, 64u * 1024) << "KiB above the resident size";
            }
        } else {
            EXPECT_EQ(engine->m_DisplayWidth, s.width);
            EXPECT_EQ(engine->m_DisplayHeight, s.height);
            // The planes are sized from the display size; a frame the developer does not take at
            // that size (its own header says 2048 x 1080) is not delivered, never a stand-in.
            uint8_t* planes;
            uint64_t size;
            const int32_t delivered = WaitFor(engine.engine.get(), 0, &planes, &size);
            // Among the accepted sizes this is the one that agrees with the frame's own header, so
            // it alone is delivered, at 6 bytes a pixel.
            if (s.width == 2048 && s.height == 1080) {
                EXPECT_EQ(delivered, 0);
                EXPECT_EQ(size, uint64_t(s.width) * s.height * 6);
            } else {
                EXPECT_EQ(delivered, vantor::CScMXFFileTrelkit::kFrameNotDelivered);
                EXPECT_EQ(engine->FrameFailure(0, 0, nullptr), "it does not develop");
            }
            engine->ReleaseDecodeBuffer(0, 0);
        }
    }
}

TEST(VantorThreads, AFrameTheDeveloperRefusesIsNotDelivered) {
    const std::string path = Scratch() + "/refused_frame.mxf";
    // Frame 1's stand-in header spoilt: the developer refuses it.
    ASSERT_TRUE(Patched(ClipPath("saltor_lite_2k", {}), path, {'V', 'R', 'A', 'W', 1, 0, 0, 0},
                        {'X', 'R', 'A', 'W', 1, 0, 0, 0}));
    Engine engine(path);
    ASSERT_EQ(engine->Parse(), 0);
    for (uint64_t f : {0, 1}) engine->Request_Push_Back(0, f, 1, false);
    uint8_t* planes;
    uint64_t size;
    ASSERT_EQ(WaitFor(engine.engine.get(), 0, &planes, &size), 0);
    EXPECT_EQ(SampleAt(planes, size, 1, 2048, 9, 9),
              orvane_raw_dev::PlaneSample(FrameSeed({}, 0, engine->Settings()), 1, 9, 9));
    engine->ReleaseDecodeBuffer(0, 0);
    // The wait has to end with a failure code, not hang for planes that never come. The failure
    // belongs to frame 1 alone: frame 0, on the other thread, was delivered above.
    EXPECT_EQ(WaitFor(engine.engine.get(), 1, &planes, &size), vantor::CScMXFFileTrelkit::kFrameNotDelivered);
    EXPECT_EQ(engine->FrameFailure(0, 1, nullptr), "it does not develop");
    engine->ReleaseDecodeBuffer(0, 1);
}

TEST(VantorParse, CutFilesAreRefusedOrDeliverNoFrameTheyCut) {
    const std::string clip = ClipPath("saltor_lite_2k", {});
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    int refused = 0, served = 0;
    // The first two cuts fall near the start, the others in the middle and shortly before the end.
    // A cut file may be refused by the parse or opened with frames missing, and both outcomes are
    // accepted here.
    for (size_t cut : {size_t(100), size_t(20000), bytes.size() / 2, bytes.size() - 1000}) {
        SCOPED_TRACE(cut);
        const std::string path = Scratch() + "/cut.mxf";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        Engine engine(path);
        const int32_t result = engine->Parse();
        if (result != 0) {
            EXPECT_EQ(result, 6);
            ++refused;
            continue;
        }
        ++served;
        const uint64_t frames = engine->GetNumberOfSamples(0);
        for (uint64_t f = 0; f < frames; ++f) engine->Request_Push_Back(0, f, 1, false);
        for (uint64_t f = 0; f < frames; ++f) {
            uint8_t* planes;
            uint64_t size;
            // A frame is whole when its end does not pass the cut; an end exactly at the cut still
            // counts. Offset and size include the element's key and length, so the sum is the
            // position just after the frame.
            const bool whole = engine->GetTrack(0)->FrameMaps.GetFrame(f)->Offset +
                                   engine->GetTrack(0)->FrameMaps.GetFrame(f)->Size <= cut;
            EXPECT_EQ(WaitFor(engine.engine.get(), f, &planes, &size),
                      whole ? 0 : vantor::CScMXFFileTrelkit::kFrameNotDelivered)
                << f;
            // A frame that failed was requested like the others, so it is released like them.
            engine->ReleaseDecodeBuffer(0, f);
        }
    }
    // At least one cut has to be refused. How many files still open is left to the report instead
    // of being asserted, so the property shows whether the delivery branch ran.
    EXPECT_GT(refused, 0);
    RecordProperty("served", served);
}

}  // namespace
