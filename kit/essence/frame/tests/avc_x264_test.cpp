// AVC frames that x264 encodes: the AVC-Intra format table (frame sizes, picture-id positions)
// against ffmpeg's own slice-header trace, and NAL form conversion against ffmpeg's decoder
// and MP4 muxer.
#include "pirrow/avc_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vesk_test/support.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vesk_test::ShellQuote;

// Encodes test video with ffmpeg and x264, then holds CAVCIFrame and the in-place start-code
// converters to what those tools say about the same bytes. AccessUnits cuts a stream with Find,
// whose matches may overlap but have to end by the to bound. The intra test pairs the cut frames
// with IdrPicIds entries purely by position, so both counts are settled before anything is
// indexed. The long-GOP test widens short start codes first, since a four-byte size needs four
// bytes to replace, and FrameMd5 then tells whether the pictures survived.
std::vector<size_t> Find(const Bytes& data, const Bytes& pattern, size_t from = 0, size_t to = std::string::npos) {
    std::vector<size_t> found;
    if (to > data.size()) to = data.size();
    for (size_t i = from; i + pattern.size() <= to; ++i) {
        if (std::equal(pattern.begin(), pattern.end(), data.begin() + static_cast<long>(i))) found.push_back(i);
    }
    return found;
}

// Access units of an Annex B stream, each starting at an access unit delimiter.
std::vector<Bytes> AccessUnits(const Bytes& stream) {
    // Bytes ahead of the first delimiter belong to no unit, and a stream without delimiters yields
    // an empty result.
    std::vector<size_t> starts = Find(stream, {0x00, 0x00, 0x00, 0x01, 0x09});
    // The end of the stream closes the last unit: delimiters at 0 and 900 in a 1500-byte stream
    // give units of 900 and 600 bytes.
    starts.push_back(stream.size());
    std::vector<Bytes> units;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        units.emplace_back(stream.begin() + static_cast<long>(starts[i]), stream.begin() + static_cast<long>(starts[i + 1]));
    }
    return units;
}

// One parsed trace line. The position is relative to its own NAL unit, so a caller has to add
// where that unit lies in the frame.
struct TraceEntry {
    unsigned long position;  // bit position in the NAL unit, header byte included
    unsigned value;
};

// idr_pic_id of every slice, in stream order, from ffmpeg's header trace.
std::vector<TraceEntry> IdrPicIds(const std::string& path) {
    // ffmpeg logs the trace to its error output, hence the redirect before the pipe. The exit code
    // is not looked at here; a failed run shows up in the caller as a wrong number of entries.
    const auto trace = vesk_test::Run("ffmpeg -nostdin -hide_banner -i " + ShellQuote(path) +
                           " -c copy -bsf:v trace_headers -f null - 2>&1 | grep ' idr_pic_id '");
    std::vector<TraceEntry> entries;
    std::istringstream in(trace.output);
    std::string line;
    while (std::getline(in, line)) {
        // The log prefix ends at the first ']'. The rest splits on blanks, so "40 idr_pic_id 00110
        // = 5" gives position 40 and value 5.
        const size_t close = line.find(']');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 1));
        std::string name, bits, equals;
        TraceEntry entry{};
        if (fields >> entry.position >> name >> bits >> equals >> entry.value) entries.push_back(entry);
    }
    return entries;
}

// The first fields drive the encode and the system code goes into the patched source pack.
// Standard and codec are both the key for the size lookup and the answer expected back from
// GetFormat.
struct IntraCase {
    const char* what;
    int avcClass;  // x264 --avcintra-class
    const char* size;
    const char* rate;
    bool interlaced;
    unsigned char system;  // source-pack system code
    unsigned long standard, codec, frameSize;
};

// frameSize leaves out the leading 512 bytes, so the first row's 232448 belongs to an access unit
// of 232960 bytes.
const IntraCase kIntraCases[] = {
    {"AVC-Intra 50 1080i 29.97", 50, "1440x1080", "30000/1001", true, 1, 0x0100007C, 0xC900, 232448},
    {"AVC-Intra 50 1080p 25", 50, "1440x1080", "25", false, 4, 0x02000099, 0xC900, 280576},
    {"AVC-Intra 50 720p 50", 50, "960x720", "50", false, 9, 0x020000B2, 0xCA00, 140288},
    {"AVC-Intra 100 1080i 25", 100, "1920x1080", "25", true, 2, 0x010000B2, 0xCD00, 568320},
    {"AVC-Intra 100 720p 59.94", 100, "1280x720", "60000/1001", false, 8, 0x0200007C, 0xCE00, 236032},
    {"AVC-Intra 200 1080p 29.97", 200, "1920x1080", "30000/1001", false, 3, 0x0200005E, 0xD100, 952320},
    {"AVC-Intra 200 720p 50", 200, "1280x720", "50", false, 9, 0x020000B2, 0xD200, 571904},
};

TEST(AVCIntraX264, FormatTableMatchesEncodedFrames) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    for (const IntraCase& c : kIntraCases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/avci" + std::to_string(&c - kIntraCases) + ".264";
        // Class 50 is 4:2:0 and the higher classes are 4:2:2. Both programs have to be told,
        // because x264 would otherwise convert its input to 4:2:0.
        const bool is422 = c.avcClass != 50;
        // The frames travel through the pipe as ten-bit y4m, which ffmpeg writes only with the
        // relaxed -strict setting.
        const auto encode = vesk_test::Run(std::string("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=") + c.size +
                                ":rate=" + c.rate + " -frames:v 2 -pix_fmt " + (is422 ? "yuv422p10le" : "yuv420p10le") +
                                " -strict -1 -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --avcintra-class " +
                                std::to_string(c.avcClass) + (is422 ? " --output-csp i422" : "") +
                                " --output-depth 10" + (c.interlaced ? " --interlaced --tff" : "") + " -o " +
                                ShellQuote(path) + " -");
        ASSERT_EQ(encode.exitCode, 0) << encode.output;
        const Bytes stream = vesk_test::ReadFileBytes(path);
        const std::vector<TraceEntry> trace = IdrPicIds(path);
        const std::vector<Bytes> units = AccessUnits(stream);
        // These counts stop the test rather than just fail it, because the loop below indexes
        // trace as 10 * n + k, up to entry 19.
        ASSERT_EQ(units.size(), 2u);
        ASSERT_EQ(trace.size(), 20u) << "ten slices per frame";

        for (size_t n = 0; n < units.size(); ++n) {
            // The kit's frame follows the 512-byte parameter-set block of each access unit.
            ASSERT_GT(units[n].size(), 512u);
            // A separate copy, since the source pack is written into it below. That overwrites
            // bytes in place and leaves the slice positions alone.
            Bytes frame(units[n].begin() + 512, units[n].end());
            CAVCIFrame avc;
            EXPECT_EQ(frame.size(), avc.GetAVCIFrameDataSize(c.standard, c.codec));
            EXPECT_EQ(frame.size(), c.frameSize);

            // The source pack names the format (unit 2 of the user data at frame byte 34).
            const unsigned char source[8] = {0x60, 0xFF, 0xFF, 0xFF, 0xFF,
                                             static_cast<unsigned char>(c.system | (c.avcClass / 100) << 5), 0xFF, 0xFF};
            // The eight bytes land at 50 to 57. The shift binds tighter than the OR, so class 100
            // with system code 2 gives 0x22, class 200 with code 3 gives 0x43, and class 50 adds
            // nothing. GetFormat needs them in place to name the format.
            std::memcpy(frame.data() + 34 + 16, source, 8);
            ASSERT_EQ(avc.SetFrameData(frame.data(), frame.size()), 0);
            unsigned long standard = 0, codec = 0;
            ASSERT_EQ(avc.GetFormat(standard, codec), 0);
            EXPECT_EQ(standard, c.standard);
            EXPECT_EQ(codec, c.codec);

            std::vector<unsigned long> offsets;
            ASSERT_EQ(avc.GetPictureIDOffset(offsets), 0);
            // 0x65 is the NAL header byte of an IDR slice, so parameter sets and user data are not
            // matched.
            const std::vector<size_t> slices = Find(frame, {0x00, 0x00, 0x00, 0x01, 0x65});
            ASSERT_EQ(slices.size(), 10u);
            ASSERT_EQ(offsets.size(), 10u);
            for (size_t k = 0; k < 10; ++k) {
                const TraceEntry& t = trace[10 * n + k];
                // Find returns the start code's byte position, and the trace counts from the
                // header byte after it, hence the 32 bits. A slice at byte 1000 with trace
                // position 20 is expected at bit 8000 + 32 + 20 = 8052.
                EXPECT_EQ(offsets[k], 8 * slices[k] + 32 + t.position) << "slice " << k;
                // Slices of one picture share the value, so the first one can stand for the
                // picture in the check below. As an Exp-Golomb code, a value of 5 is written
                // 00110, which reads as 6.
                EXPECT_EQ(t.value, trace[10 * n].value);
            }
            // The five bits read are idr_pic_id's code word: the value plus one.
            EXPECT_EQ(avc.GetPictureID(), trace[10 * n].value + 1);
        }
    }
}

// Makes every start code four bytes long, as the kit's frames have them.
Bytes LongStartCodes(const Bytes& stream) {
    Bytes out;
    for (size_t i = 0; i < stream.size(); ++i) {
        // The length test comes first so that the lookahead stays inside the stream. The look back
        // at the previous byte leaves long codes alone: 80 00 00 01 becomes 80 00 00 00 01, while
        // 00 00 00 01 passes through unchanged.
        const bool shortCode = i + 3 <= stream.size() && stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 &&
                               (i == 0 || stream[i - 1] != 0);
        if (shortCode) out.push_back(0x00);
        out.push_back(stream[i]);
    }
    return out;
}

std::string FrameMd5(const std::string& path) {
    // Dropping the '#' header leaves one line per decoded frame. If nothing is decoded, grep finds
    // no line and its failing status trips the check below.
    const auto result = vesk_test::Run("ffmpeg -nostdin -loglevel error -i " + ShellQuote(path) + " -f framemd5 - | grep -v '^#'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

TEST(AVCNalX264, SizePrefixAndBackKeepsThePictures) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const std::string original = dir + "/longgop.264";
    // Delimiters let AccessUnits split the stream, and three slices per picture give the
    // converters several NAL units to walk in each buffer.
    const auto encode = vesk_test::Run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=96x64:rate=25 -frames:v 6 "
                            "-pix_fmt yuv420p -f yuv4mpegpipe - | x264 --quiet --demuxer y4m --aud --slices 3 "
                            "--bframes 1 --keyint 4 -o " + ShellQuote(original) + " -");
    ASSERT_EQ(encode.exitCode, 0) << encode.output;
    const std::string pictures = FrameMd5(original);
    ASSERT_EQ(std::count(pictures.begin(), pictures.end(), '\n'), 6);

    const Bytes normal = LongStartCodes(vesk_test::ReadFileBytes(original));
    const std::string normalPath = dir + "/long-start-codes.264";
    vesk_test::WriteFileBytes(normalPath, normal);
    // Guards the later comparisons: a difference found after conversion cannot then come from the
    // widening.
    ASSERT_EQ(FrameMd5(normalPath), pictures);

    // Size-prefixed access units, as ffmpeg's MP4 muxer stores the same stream's samples.
    const std::vector<Bytes> units = AccessUnits(normal);
    ASSERT_EQ(units.size(), 6u);
    Bytes prefixed, restored;
    for (const Bytes& unit : units) {
        Bytes copy = unit;
        // The conversion overwrites its buffer, so it works on a copy and unit stays as the
        // reference for the way back.
        ASSERT_EQ(StartcodeToSize(copy.data(), copy.size()), 1);
        // Has to be collected before the next call turns the same buffer back into start codes.
        prefixed.insert(prefixed.end(), copy.begin(), copy.end());
        ASSERT_EQ(SizeToStartCode(copy.data(), copy.size()), 1);
        EXPECT_TRUE(copy == unit);
        restored.insert(restored.end(), copy.begin(), copy.end());
    }
    const std::string mp4 = dir + "/remux.mp4", samples = dir + "/samples.bin";
    // The stream is copied into an MP4 file and its samples are then dumped raw, without encoding
    // again. The && keeps the second step from running on a failed first one.
    const auto remux = vesk_test::Run("ffmpeg -nostdin -loglevel error -y -i " + ShellQuote(normalPath) + " -c copy " +
                           ShellQuote(mp4) + " && ffmpeg -nostdin -loglevel error -y -i " + ShellQuote(mp4) +
                           " -map 0:v -c copy -f data " + ShellQuote(samples));
    ASSERT_EQ(remux.exitCode, 0) << remux.output;
    // A match byte for byte covers the size fields and the order of the units as well as the
    // payload.
    EXPECT_TRUE(vesk_test::ReadFileBytes(samples) == prefixed);

    const std::string restoredPath = dir + "/restored.264";
    vesk_test::WriteFileBytes(restoredPath, restored);
    EXPECT_EQ(FrameMd5(restoredPath), pictures);
}

}  // namespace
