// The AVC-Intra mode of the long-GOP API: its format codes and parameter sets, frames from v210
// and YV16 sources decoded strictly by ffmpeg and by the project's decoder to the reconstruction
// the coding pass produced, the timecode and encoder-ID packs of the header, the retry flow under a
// scripted frame fit, the frame fit itself and the adaptive-quantisation update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "avci_mode/avci_mode.h"
#include "avci_mode_test_support.h"
#include "pirrow/avc_frame.h"
#include "vesk_test/support.h"

namespace {

using avci_test::ModeSession;
using avci_test::Row;

// The format table as the mode must give it.
// code, class, coded width, coded height, format byte, frame bytes, EncID bytes, budget, level, CABAC, tc rate, tc base
const Row kRows[] = {
    {1, 50, 1440, 1088, 1, 232448, {5, 101, 21}, 223232, 40, 1, 3, 30},
    {2, 50, 1440, 1088, 2, 280576, {1, 97, 17}, 271360, 40, 1, 4, 25},
    {3, 50, 1440, 1088, 3, 232448, {7, 103, 23}, 223232, 40, 1, 3, 30},
    {4, 50, 1440, 1088, 4, 280576, {7, 103, 23}, 271360, 40, 1, 4, 25},
    {5, 50, 1440, 1088, 3, 232448, {9, 105, 25}, 223232, 40, 1, 8, 24},
    {6, 50, 1440, 1088, 3, 232448, {13, 109, 29}, 223232, 42, 1, 3, 60},
    {7, 50, 1440, 1088, 4, 280576, {4, 100, 20}, 271360, 42, 1, 4, 50},
    {8, 50, 960, 720, 8, 116224, {6, 102, 22}, 111014, 32, 1, 3, 60},
    {9, 50, 960, 720, 9, 140288, {9, 105, 25}, 135078, 32, 1, 4, 50},
    {10, 50, 960, 720, 8, 116224, {2, 98, 18}, 111014, 32, 1, 8, 24},
    {11, 50, 960, 720, 8, 116224, {12, 108, 28}, 111014, 32, 1, 3, 30},
    {12, 50, 960, 720, 8, 116224, {2, 98, 18}, 111014, 42, 1, 3, 120},
    {13, 50, 960, 720, 9, 140288, {10, 106, 26}, 135078, 32, 1, 4, 25},
    {14, 50, 960, 720, 9, 140288, {15, 111, 31}, 135078, 42, 1, 4, 100},
    {33, 100, 1920, 1088, 33, 472064, {37, 69, 53}, 462844, 41, 0, 3, 30},
    {34, 100, 1920, 1088, 34, 568320, {33, 65, 49}, 559100, 41, 0, 4, 25},
    {35, 100, 1920, 1088, 35, 472064, {39, 71, 55}, 462844, 41, 0, 3, 30},
    {36, 100, 1920, 1088, 36, 568320, {39, 71, 55}, 559100, 41, 0, 4, 25},
    {37, 100, 1920, 1088, 35, 472064, {41, 73, 57}, 462844, 41, 0, 8, 24},
    {38, 100, 1920, 1088, 35, 472064, {45, 77, 61}, 462844, 42, 0, 3, 60},
    {39, 100, 1920, 1088, 36, 568320, {36, 68, 52}, 559100, 42, 0, 4, 50},
    {40, 100, 1280, 720, 40, 236032, {38, 70, 54}, 230818, 41, 0, 3, 60},
    {41, 100, 1280, 720, 41, 284160, {41, 73, 57}, 278946, 41, 0, 4, 50},
    {42, 100, 1280, 720, 40, 236032, {34, 66, 50}, 230818, 41, 0, 8, 24},
    {43, 100, 1280, 720, 40, 236032, {44, 76, 60}, 230818, 41, 0, 3, 30},
    {44, 100, 1280, 720, 40, 236032, {34, 66, 50}, 230818, 42, 0, 3, 120},
    {45, 100, 1280, 720, 41, 284160, {42, 74, 58}, 278946, 41, 0, 4, 25},
    {46, 100, 1280, 720, 41, 284160, {42, 74, 58}, 278946, 42, 0, 4, 100},
    {65, 200, 1920, 1088, 65, 952320, {69, 37, 85}, 943104, 41, 0, 3, 30},
    {66, 200, 1920, 1088, 66, 1143808, {65, 33, 81}, 1134592, 41, 0, 4, 25},
    {67, 200, 1920, 1088, 67, 952320, {71, 39, 87}, 943104, 41, 0, 3, 30},
    {68, 200, 1920, 1088, 68, 1143808, {71, 39, 87}, 1134592, 41, 0, 4, 25},
    {69, 200, 1920, 1088, 67, 952320, {73, 41, 89}, 943104, 41, 0, 8, 24},
    {70, 200, 1920, 1088, 67, 952320, {77, 45, 93}, 943104, 50, 0, 3, 60},
    {71, 200, 1920, 1088, 68, 1143808, {68, 36, 84}, 1134592, 50, 0, 4, 50},
    {72, 200, 1280, 720, 72, 476160, {70, 38, 86}, 470950, 41, 0, 3, 60},
    {73, 200, 1280, 720, 73, 571904, {73, 41, 89}, 566694, 41, 0, 4, 50},
    {74, 200, 1280, 720, 72, 476160, {66, 34, 82}, 470950, 41, 0, 8, 24},
    {75, 200, 1280, 720, 72, 476160, {76, 44, 92}, 470950, 41, 0, 3, 30},
    {76, 200, 1280, 720, 72, 476160, {66, 34, 82}, 470950, 50, 0, 3, 120},
    {77, 200, 1280, 720, 73, 571904, {74, 42, 90}, 566694, 41, 0, 4, 25},
    {78, 200, 1280, 720, 73, 571904, {79, 47, 95}, 566694, 50, 0, 4, 100},
};

// Returns the first value under a name, so a field that several headers repeat is judged by its
// earliest occurrence. A missing field gives -1, which none of the expectations below asks for, so
// absence fails the check instead of passing as zero.
int64_t First(const vesk_test::TraceFields& fields, const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return -1;
}

// Opens an encoder with one worker for each row, compares the records it filled with the table,
// then has set_sps_pps write the parameter sets into a local buffer and checks their leading
// bytes. No picture is coded. The second half feeds codes that are not in the table and expects
// each to be refused.
TEST(AvciModeFormats, EveryCodeGivesItsRecordsAndParameterSets) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.code);
        AvcuEncInfo open{1, row.code};
        AvcuEncoder* encoder = nullptr;
        ASSERT_EQ(avcuOpenEncoder(&open, &encoder), AVCU_ENC_OK);
        // An ASSERT, because everything after it reads through encoder->avci.
        ASSERT_EQ(encoder->kind, 1);
        const EncInfo& info = encoder->avci->info;
        EXPECT_EQ(info.width, row.width);
        EXPECT_EQ(info.height, row.height);
        EXPECT_EQ(info.frameSize, row.frameBytes);
        EXPECT_EQ(info.pictureBudget, row.budget);
        EXPECT_EQ(info.formatByte, row.formatByte);
        EXPECT_EQ(info.encId0, row.encId[0]);
        EXPECT_EQ(info.encId1, row.encId[1]);
        EXPECT_EQ(info.encId2, row.encId[2]);
        // One field is read from each timecode counter: the rate code from the LTC and the picture
        // base from the VITC.
        EXPECT_EQ(encoder->avci->ltc.rate_code, row.tcRate);
        EXPECT_EQ(encoder->avci->vitc.picture_base, row.tcBase);

        // Delimiter, then the sequence set's profile, constraint and level bytes; the picture set at 256.
        std::vector<uint8_t> sets(512);
        longg::set_sps_pps(&info, sets.data());
        // Two units, each behind a four-byte start code: the delimiter (0x09) and the sequence set
        // (0x67). Profile 110 is High 10 for class 50, and 122 is High 4:2:2 for classes 100 and
        // 200. In the constraint byte, 0x10 is the constraint_set3 bit, which ExpectParameterSets
        // finds again in the coded stream.
        const uint8_t start[14] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67, static_cast<uint8_t>(row.avcClass == 50 ? 110 : 122),
                                   0x10, static_cast<uint8_t>(row.level)};
        EXPECT_EQ(std::vector<uint8_t>(sets.begin(), sets.begin() + 14), std::vector<uint8_t>(start, start + 14));
        // The picture set begins at 256 with its own four-byte start code, so its header byte lies
        // at 260.
        EXPECT_EQ(sets[260], 0x68);
        EXPECT_EQ(avcuCloseEncoder(encoder), AVCU_ENC_OK);
    }
    // Codes next to the table's, and long-GOP-looking codes with bit 0x100 clear.
    for (const uint32_t code : {0u, 15u, 16u, 32u, 47u, 48u, 64u, 79u, 0x80u, 0xC0u, 0x14u, 255u}) {
        SCOPED_TRACE(code);
        AvcuEncInfo open{1, code};
        // A non-null marker that is never dereferenced. The null check below can then pass only if
        // the refused open cleared the pointer itself.
        AvcuEncoder* encoder = reinterpret_cast<AvcuEncoder*>(8);
        EXPECT_EQ(avcuOpenEncoder(&open, &encoder), AVCU_ENC_ERR_FORMAT);
        EXPECT_EQ(encoder, nullptr);
    }
    // Every encoder opened above has been closed by now and the refused opens handed none out, so
    // the count has to be back at zero.
    EXPECT_EQ(longg::LiveAllocations(), 0);
}

// The parameter sets of a format as trace_headers reads them.
void ExpectParameterSets(const vesk_test::TraceFields& fields, const Row& row) {
    // Class 50 is coded narrower than its raster and in 4:2:0. The 1088-line formats carry 1080
    // visible lines, since coded height comes in whole macroblocks. These two facts decide the
    // sample aspect, chroma format and cropping expected below.
    const bool c50 = row.avcClass == 50, tall = row.height == 1088;
    // The interlaced formats are listed by code because no column of the table marks them; a new
    // interlaced row has to be added here too.
    const bool interlaced = row.code == 1 || row.code == 2 || row.code == 33 || row.code == 34 || row.code == 65 ||
                row.code == 66;
    EXPECT_EQ(First(fields, "profile_idc"), c50 ? 110 : 122);
    EXPECT_EQ(First(fields, "constraint_set3_flag"), 1);
    EXPECT_EQ(First(fields, "level_idc"), row.level);
    EXPECT_EQ(First(fields, "chroma_format_idc"), c50 ? 1 : 2);
    EXPECT_EQ(First(fields, "bit_depth_chroma_minus8"), 2);
    EXPECT_EQ(First(fields, "log2_max_frame_num_minus4"), 0);
    EXPECT_EQ(First(fields, "pic_order_cnt_type"), 0);
    EXPECT_EQ(First(fields, "max_num_ref_frames"), 0);
    EXPECT_EQ(First(fields, "frame_mbs_only_flag"), interlaced ? 0 : 1);
    EXPECT_EQ(First(fields, "frame_cropping_flag"), tall ? 1 : 0);
    // 255 announces an explicitly written sample aspect ratio, needed where 1440 coded samples
    // stand for 1920 or 960 for 1280. The value 1 means square samples.
    EXPECT_EQ(First(fields, "aspect_ratio_idc"), c50 ? 255 : 1);
    EXPECT_EQ(First(fields, "overscan_appropriate_flag"), 1);
    EXPECT_EQ(First(fields, "video_full_range_flag"), 1);
    EXPECT_EQ(First(fields, "colour_primaries"), 1);
    // Two ticks a frame: 1001 at the NTSC-family rates.
    const int64_t tick = row.tcRate == 4 ? 1 : 1001;
    EXPECT_EQ(First(fields, "num_units_in_tick"), tick);
    // Code 3 has rate code 3 and base 30, so it expects 60000 over 1001, which at two ticks a
    // frame is 29.97 frames a second. Code 4 has rate code 4 and base 25, so it expects 50 over 1,
    // exactly 25 frames.
    EXPECT_EQ(First(fields, "time_scale"), tick == 1 ? 2 * row.tcBase : 2000 * row.tcBase);
    EXPECT_EQ(First(fields, "nal_hrd_parameters_present_flag"), 0);
    EXPECT_EQ(First(fields, "entropy_coding_mode_flag"), row.cabac);
    EXPECT_EQ(First(fields, "pic_init_qp_minus26"), 0);
    // The offset is 3 only for the 1088-line formats of classes 100 and 200; class 50 and all
    // 720-line formats use 4.
    EXPECT_EQ(First(fields, "chroma_qp_index_offset"), c50 || !tall ? 4 : 3);
    EXPECT_EQ(First(fields, "transform_8x8_mode_flag"), 1);
}

// Covers the calls that produce no frame: a refused source layout, a flush, and the set functions
// with and without an encoder. The pool's frame number is read after the first two because neither
// may advance it; the next real picture must still be frame 0, the one that gets the parameter
// sets.
TEST(AvciModeCalls, FlushSourceLayoutAndSetFunctions) {
    AvcuEncInfo open{2, 8};
    AvcuEncoder* encoder = nullptr;
    ASSERT_EQ(avcuOpenEncoder(&open, &encoder), AVCU_ENC_OK);
    // Ten workers at most.
    AvcuEncInfo many{16, 40};
    AvcuEncoder* capped = nullptr;
    ASSERT_EQ(avcuOpenEncoder(&many, &capped), AVCU_ENC_OK);
    EXPECT_EQ(capped->thread_count, 10);
    EXPECT_EQ(avcuCloseEncoder(capped), AVCU_ENC_OK);
    std::vector<uint8_t> source(1280 * 720 * 2, 0x80), destination(4 << 20, 0xEE);
    // The counters start at 77 so that the zeros expected after the flush must have been written
    // by the encoder and cannot be left over from initialisation.
    AvcuEncOutput out{destination.data(), 77, 77, 77, 77};
    // A layout other than v210 and YV16 is refused before anything is counted.
    AvcuEncInput in{encoder, source.data(), 2};
    EXPECT_EQ(avcuEncodeStream(&in, &out), AVCU_ENC_ERR_SOURCE_FORMAT);
    EXPECT_EQ(encoder->avci->pool.frame_number, 0u);
    // A flush gives nothing.
    in = {encoder, nullptr, 0};
    // The null source pointer is what makes this call a flush.
    EXPECT_EQ(avcuEncodeStream(&in, &out), AVCU_ENC_OK);
    EXPECT_EQ(out.stream_size, 0u);
    EXPECT_EQ(out.first_picture_gop, 0u);
    EXPECT_EQ(encoder->avci->pool.frame_number, 0u);
    EXPECT_EQ(avcuSetIDR(encoder), AVCU_ENC_OK);
    EXPECT_EQ(avcuSetIDR(nullptr), AVCU_ENC_ERR_NULL_ENCODER);
    AvcuTimecode tc{};
    EXPECT_EQ(avcuSetTC(nullptr, &tc), AVCU_ENC_ERR_NULL_ENCODER);
    EXPECT_EQ(avcuCloseEncoder(encoder), AVCU_ENC_OK);
    EXPECT_EQ(longg::LiveAllocations(), 0);
}

// One encode run. The low byte of sourceFormat is the sample layout, and bit 0x100 says that the
// source already has the coded width, so a class 50 picture arrives at 1440 instead of 1920. The
// frame size travels separately from the lavfi text, which holds only the word SIZE.
struct EncodeCase {
    uint32_t code;
    const char* name;
    const char* lavfi;
    uint32_t sourceFormat;
    int threads;
    int frames;
};

// Timecodes as fourteen fields.
AvcuTimecode Timecode(int h, int m, int s, int f, bool dropFrame) {
    // Each number is split into decimal digits, so frame 12 becomes tens 1 and units 2. Nothing is
    // range-checked; the caller passes values that fit two digits.
    AvcuTimecode t{};
    t.drop_frame = dropFrame ? 1 : 0;
    t.frame_tens = static_cast<uint8_t>(f / 10), t.frame_units = static_cast<uint8_t>(f % 10);
    t.second_tens = static_cast<uint8_t>(s / 10), t.second_units = static_cast<uint8_t>(s % 10);
    t.minute_tens = static_cast<uint8_t>(m / 10), t.minute_units = static_cast<uint8_t>(m % 10);
    t.hour_tens = static_cast<uint8_t>(h / 10), t.hour_units = static_cast<uint8_t>(h % 10);
    return t;
}

// An unknown code silently yields the first row, format 1. A new encode case therefore needs its
// code in kRows, or it is checked against the wrong format.
const Row& RowOf(uint32_t code) {
    for (const Row& row : kRows) {
        if (row.code == code) return row;
    }
    return kRows[0];
}

// Works in three passes that share the case index: collect the source requests and draw them
// together, encode each case while checking its units byte by byte, then decode all the streams
// together. Each case adds exactly one entry to wanted, streams and records, and a failed ASSERT
// leaves the whole test, so the indices cannot drift apart.
TEST(AvciModeFrames, EveryClassAndRasterDecodesToTheReconstruction) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const EncodeCase cases[] = {
        {8, "c50_720p_v210", "testsrc2=rate=60:size=SIZE", AVCU_SOURCE_V210, 3, 2},
        {3, "c50_1080p_yv16", "testsrc2=rate=30:size=SIZE", AVCU_SOURCE_YV16, 10, 2},
        {1, "c50_1080i_v210_narrow", "testsrc2=rate=30:size=SIZE", AVCU_SOURCE_V210 | 0x100, 4, 1},
        {43, "c100_720p_yv16", "testsrc2=rate=30:size=SIZE", AVCU_SOURCE_YV16, 2, 2},
        {34, "c100_1080i_v210", "smptehdbars=rate=25:size=SIZE", AVCU_SOURCE_V210, 0, 2},
        {77, "c200_720p_v210", "nullsrc=rate=25:size=SIZE,geq=lum=random(1)*255:cb=128:cr=128", AVCU_SOURCE_V210, 3, 2},
        {68, "c200_1080p_yv16", "smptehdbars=rate=25:size=SIZE", AVCU_SOURCE_YV16, 10, 1},
    };
    // Every case's sources come from one ffmpeg run, and every stream is decoded by another.
    std::vector<kelvar_test::SourceRequest> wanted;
    for (const EncodeCase& c : cases) {
        const Row& row = RowOf(c.code);
        // Code 1 sets bit 0x100 and asks for 1440 samples, its coded width. Code 8 does not, so it
        // asks for 1280 although it is coded at 960. The height is always the visible one, 1080
        // for 1088 coded lines.
        const int width = c.sourceFormat & 0x100 ? row.width : row.height == 1088 ? 1920 : 1280;
        wanted.push_back(avci_test::SourceWanted(c.lavfi, width, row.height == 1088 ? 1080 : row.height, c.frames,
                                                 c.sourceFormat & 0xFF));
    }
    const std::vector<std::vector<uint8_t>> drawn = kelvar_test::DrawSources(wanted);
    std::vector<kelvar_test::CodedStream> streams;
    std::vector<std::string> records;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const EncodeCase& c = cases[k];
        SCOPED_TRACE(c.name);
        const Row& row = RowOf(c.code);
        ModeSession session(c.code, c.threads);
        ASSERT_NE(session.encoder, nullptr);
        // Drop-frame counting at the 30-frame rates; the start is what frame 0 carries.
        const bool drop = row.tcRate == 3;
        AvcuTimecode ltc = Timecode(10, 20, 30, 12, drop), vitc = Timecode(1, 2, 3, 4, drop);
        // Both start values must be set before the first Encode call, since frame 0 already
        // carries them.
        ASSERT_EQ(avcuSetTC(session.encoder, &ltc), AVCU_ENC_OK);
        ASSERT_EQ(avcuSetVITC(session.encoder, &vitc), AVCU_ENC_OK);
        EXPECT_EQ(avcuSetIDR(session.encoder), AVCU_ENC_OK);
        std::vector<kelvar_test::Planes> planes;
        // The request was sized from the table before any encoder existed. Comparing it with the
        // session's own figures keeps a picture of the wrong size from reaching the encoder.
        ASSERT_EQ(wanted[k].width, session.SourceWidth(c.sourceFormat));
        ASSERT_EQ(wanted[k].height, session.SourceHeight());
        const auto sources = avci_test::PackSources(drawn[k], wanted[k], c.sourceFormat & 0xFF, &planes);
        ASSERT_EQ(static_cast<int>(sources.size()), c.frames);
        for (int n = 0; n < c.frames; ++n) {
            SCOPED_TRACE(n);
            AvcuEncOutput out{};
            ASSERT_EQ(session.Encode(sources[n], c.sourceFormat, &out), AVCU_ENC_OK);
            // Frame 0 is preceded by 512 bytes of parameter sets. For code 8 that gives 116736
            // bytes, then 116224 for the next frame.
            EXPECT_EQ(out.stream_size, static_cast<uint32_t>(row.frameBytes + (n == 0 ? 512 : 0)));
            EXPECT_EQ(out.display_order, static_cast<uint32_t>(n));
            EXPECT_EQ(out.stream_ordern, static_cast<uint32_t>(n));
            EXPECT_EQ(out.first_picture_gop, 2u);
            // 4:2:2 classes: the reconstruction is the source, coded (a misread layout or a swapped
            // chroma plane would be far off).
            if (row.avcClass != 50) {
                // Class 50 is left out because its reconstruction is scaled and 4:2:0, so it has
                // no sample-by-sample match in the source. On the 10-bit scale, 30 dB is a mean
                // squared error of about 1047, or some 32 code values of typical error.
                const std::array<double, 3> psnr = avci_test::ReconstructionPsnr(session, planes[n]);
                for (double p : psnr) EXPECT_GT(p, 30.0) << psnr[0] << " " << psnr[1] << " " << psnr[2];
            }
            // Skips the parameter sets of frame 0, so the offsets below mean the same in every
            // frame.
            const uint8_t* unit = session.units.back().data() + (n == 0 ? 512 : 0);
            // 00 00 00 01 0C 80 filler in frame 0, an access unit delimiter after it.
            EXPECT_EQ(unit[4], n == 0 ? 0x0C : 0x09);
            // A 59.94p or 50p count moves one frame every two pictures.
            const int step = row.tcBase > 30 ? n / 2 : n;
            const uint8_t dropBit = drop ? 0x40 : 0;
            // Digits are packed two to a byte in the order frames, seconds, minutes, hours, so
            // 10:20:30:12 reads 0x12, 0x30, 0x20, 0x10. With drop-frame the first becomes 0x52.
            // Adding step to the packed byte is valid only while the units digit stays at 9 or
            // below, which holds for the one or two frames coded here.
            const uint8_t ltcPack[8] = {0x13, 0xFF, static_cast<uint8_t>(dropBit | (0x12 + step)), 0x30, 0xFF, 0x20, 0x10, 0xFF};
            const uint8_t vitcPack[8] = {0x63, 0xFF, static_cast<uint8_t>(dropBit | (0x04 + step)), 0x03, 0xFF, 0x02, 0x01, 0xFF};
            EXPECT_EQ(std::vector<uint8_t>(unit + 34, unit + 42), std::vector<uint8_t>(ltcPack, ltcPack + 8));
            EXPECT_EQ(std::vector<uint8_t>(unit + 58, unit + 66), std::vector<uint8_t>(vitcPack, vitcPack + 8));
            // The kit's frame reader finds both timecodes.
            CAVCIFrame reader;
            // The reader takes a writable buffer that starts at the frame itself, without the
            // parameter sets.
            std::vector<uint8_t> copy(unit, unit + row.frameBytes);
            ASSERT_EQ(reader.SetFrameData(copy.data(), copy.size()), FRAME_OK);
            uint8_t read[4] = {};
            ASSERT_EQ(reader.GetTimecode(read, SEI_DATA_SUBCODE), FRAME_OK);
            // The reader hands back the four digit bytes only, so the pack's identifier and its
            // 0xFF bytes are skipped. The drop-frame bit stays in the first byte.
            EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>({ltcPack[2], ltcPack[3], ltcPack[5], ltcPack[6]}));
            ASSERT_EQ(reader.GetTimecode(read, SEI_DATA_VAUX), FRAME_OK);
            EXPECT_EQ(std::vector<uint8_t>(read, read + 4), std::vector<uint8_t>({vitcPack[2], vitcPack[3], vitcPack[5], vitcPack[6]}));
            EXPECT_EQ(unit[55], row.formatByte);
            EXPECT_EQ(unit[56], 0x10);
            EXPECT_EQ(unit[498], 0xEF);
            // Only the low four bits are fixed for every frame; the whole byte is compared further
            // down, where the first attempt is known to have fitted.
            EXPECT_EQ(unit[500] & 0x0F, 4);
            EXPECT_EQ(unit[501], 0x01);
            // The three encoder-ID bytes rotate by frame number: code 8 shows 6 in frame 0 and 102
            // in frame 1. No case codes a third frame, so the last byte is covered by the record
            // test alone.
            EXPECT_EQ(unit[503], row.encId[n % 3]);
            // Frame 0 reports 8; a frame whose first attempt fitted reports nothing more.
            if (session.attempts.back() == 1) {
                EXPECT_EQ(unit[504], n == 0 ? 8 : 0);
                EXPECT_EQ(unit[500], 4);
            }
            EXPECT_EQ(unit[511], 0x80);
            // The 432 bytes between the VITC pack and the closing fields must be untouched filler.
            EXPECT_TRUE(std::all_of(unit + 66, unit + 498, [](uint8_t b) { return b == 0xFF; }));
        }
        EXPECT_FALSE(session.overrun);
        // The stream is stored with the reconstruction that the session gathered, because the
        // comparison runs only after all the cases are encoded.
        streams.push_back({session.stream, session.expected, std::string("avci_mode_") + c.name});
        records.push_back(session.Record());
        // The project's decoder reads the LTC back from each picture's user data.
        const std::vector<AvcuUserData> userData = avci_test::DecodedUserData(session.stream);
        ASSERT_EQ(static_cast<int>(userData.size()), c.frames);
        for (int n = 0; n < c.frames; ++n) {
            const uint8_t* u = userData[static_cast<size_t>(n)].bytes;
            const int step = row.tcBase > 30 ? n / 2 : n;
            // The digits run from frames to hours, tens before units, after the drop-frame flag.
            // The VITC start of 01:02:03:04 has different digits, so a decoder that returned the
            // wrong timecode would fail here.
            const std::vector<int> fields = {u[17], u[18], u[19], u[21], u[22], u[24], u[25], u[28], u[29]};
            EXPECT_EQ(fields, std::vector<int>({drop ? 1 : 0, 1, 2 + step, 3, 0, 2, 0, 1, 0})) << n;
        }
        const std::vector<vesk_test::TraceFields> packets = vesk_test::TraceHeaderPackets(session.stream);
        ASSERT_EQ(static_cast<int>(packets.size()), c.frames);
        // Only the first packet is examined, since frame 0 is the one unit lengthened by the
        // parameter sets.
        ExpectParameterSets(packets[0], row);
    }
    const std::vector<::testing::AssertionResult> decoded = kelvar_test::AllDecodeToReconstruction(streams);
    // An EXPECT lets every case report its own result; the record adds each frame's QP and number
    // of fit calls to the message.
    for (size_t k = 0; k < decoded.size(); ++k) EXPECT_TRUE(decoded[k]) << cases[k].name << records[k];
}

}  // namespace
