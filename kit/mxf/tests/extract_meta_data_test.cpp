// The OP-Atom clip probe: clips written by the library's writers from ffmpeg/sox essence and
// files written by ffmpeg's OP-Atom muxer, probed and compared with what ffprobe and mediainfo
// report; agreement checks between a clip's files; hostile files; the end UMID of 720-line DV.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <sstream>

#include "assembled_files.h"
#include "mostel/log.h"
#include "vardo/extract_meta_data.h"
#include "vardo/mxf_utility.h"
#include "vesk_test/damage_sweep.h"
#include "vesk_test/support.h"
#include "wendal/file_io.h"
#include "writer_sources.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;
using vesk_test::ShellQuote;

namespace {

// The two standards used beside this one, k525i and k720p50, come from the included headers. The
// end UMID test at the bottom writes both its picture and its sound file with this one.
constexpr unsigned int k720p60 = 0x0200007C;
// Returned by getters of an object that holds no clip, whether it is fresh or its last extraction
// failed. The end UMID getter also returns it for an AVC-Intra clip, which has no DIF frame. With
// a 64-bit long these codes are positive numbers, so a test for a negative result would miss them;
// compare with 0 or with the code itself.
constexpr long kNothing = 0xFFF8FFF9;
// Covers caller errors: a null output pointer, a sound index past the last file, a null file, or a
// destination too small for the item.
constexpr long kInvalid = 0xFFF8FFFE;
// ExtractMetaData gives this code for every picture file that fails in these tests, even where the
// step underneath reports another one.
constexpr long kIOError = 0xFFF8FFFB;
// Stands both for a container label that is not accepted and for an item that its metadata set
// does not hold.
constexpr long kFormat = 0xFFF8FFFF;
// Returned by the getters of shared values when the files of a clip disagree. The extraction
// itself still succeeds, and the output is cleared instead of being left as the caller had it.
constexpr long kMismatch = 0xFFF8FFF8;

// "key=value" lines of ffprobe's default writer.
std::string Field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 only tests for a prefix. Including the '=' stops a key from
        // matching a longer one that starts the same way. The first match wins, so with several
        // streams the value is that of the first one that has the key.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    // A missing key gives an empty string, just like a key with no value, so a comparison with a
    // real value fails instead of stopping the test.
    return {};
}

// The select argument goes into the command line unquoted because it carries whole options; only
// the path is quoted. A failing ffprobe is recorded by EXPECT and its output is still returned, so
// the caller carries on.
std::string FFprobe(const std::string& path, const std::string& select = "") {
    const auto run = vesk_test::Run("ffprobe -v error " + select + " -show_entries stream=duration_ts,sample_rate,r_frame_rate,"
                                    "bits_per_raw_sample:stream_tags:format_tags -of default=noprint_wrappers=1 " +
                                    ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// Position of the first essence packet as ffprobe reads it.
unsigned long long FirstPacketPosition(const std::string& path) {
    // The interval %+#1 stops ffprobe after one packet, and p=0 drops the section name so that a
    // result line starts with the number itself.
    const auto run = vesk_test::Run("ffprobe -v error -read_intervals %+#1 -show_entries packet=pos -of csv=p=0 " +
                                    ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {  // the demuxer's notes start with '['
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) return std::stoull(line);
    }
    // Zero means that no position was printed. It cannot pass for a real one, since a file header
    // stands before the essence.
    return 0;
}

// The value of `"key": "value"` in the mediainfo JSON track of the given type (first match).
std::string MediaInfo(const std::string& json, const std::string& trackType, const std::string& key) {
    // This is a plain text search, not a JSON parser: it depends on mediainfo's spacing, with one
    // blank after each colon.
    size_t track = json.find("\"@type\": \"" + trackType + "\"");
    if (track == std::string::npos) return {};
    // The first closing brace after the type bounds the track. A key found beyond it belongs to a
    // later track and counts as missing.
    const size_t end = json.find('}', track);
    const size_t at = json.find("\"" + key + "\": \"", track);
    if (at == std::string::npos || at > end) return {};
    // The five extra characters are the quote before the key and the quote, colon, blank and quote
    // after it. For FrameCount, with 10 letters, the value starts 15 characters after the match.
    const size_t from = at + key.size() + 5;
    return json.substr(from, json.find('"', from) - from);
}

std::string MediaInfoJSON(const std::string& path) {
    const auto run = vesk_test::Run("mediainfo --Output=JSON " + ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// The outside tools' notation: ';' before the frames of a drop-frame timecode.
std::string TimecodeText(const CTimecode& tc) {
    std::string text;
    tc.GetString(text, true);
    // GetString's text has '.' where ffprobe and mediainfo print ';'. A text without '.' passes
    // through unchanged, so the helper serves both kinds of timecode.
    std::replace(text.begin(), text.end(), '.', ';');
    return text;
}

// Leaves out the last field of the timestamp, which is finer than a second. The result has 19
// characters, as in "2026-03-04 05:06:07", which is why mediainfo's longer date is cut to 19
// before it is compared.
std::string DateText(const MXFTIMESTAMPTag& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return text;
}

// The defaults describe a 525-line DV25 picture file, and tests change only what they are about.
// The shot UMID is what the files of one take share, while umid belongs to the single file.
struct PictureSpec {
    unsigned int standard = k525i;
    unsigned int compression = 0x400;
    unsigned int clipType = 0x102;
    MXFUMIDTag umid = TestUMID(1);
    MXFUMIDTag shot = TestUMID(9);
    // Counted in frames: 108000 is one hour at a nominal 30 frames a second without drops (30 *
    // 3600).
    long long start = 108000;
    std::string name = "Harbour take 3";
    CDescriptiveMetadata dms;
    bool wide = false;
};

// A fixed date, so that the tests can compare what the readers report with a literal text.
MXFTIMESTAMPTag Date() { return MXFTIMESTAMPTag{2026, 3, 4, 5, 6, 7, 0}; }

// Shared by picture and sound through the writer's base class. The file's properties are set
// before Open, the creation date after it and ahead of the essence. The result is Open's code if
// that fails, -1 if not all essence was taken, and Close's code otherwise, so 0 means that the
// file was completed.
long WriteFile(CCreateMXFBase& writer, const std::string& path, const PictureSpec& s, const Bytes& essence,
               size_t chunk) {
    Stream stream;
    writer.SetFilename(path.c_str());
    writer.SetVideoStandard(s.standard);
    writer.SetClipType(s.clipType);
    writer.SetUMID(s.umid);
    writer.SetShotUMID(s.shot);
    writer.SetStartTimecode(s.start, false);
    writer.SetPackageName(s.name);
    writer.SetDescriptiveMetadata(s.dms);
    const long opened = writer.Open(stream.io, true);
    if (opened != 0) return opened;
    writer.SetCreationDate(Date());
    if (WriteAll(writer, stream.io, essence, chunk) != static_cast<long long>(essence.size())) return -1;
    return writer.Close();
}

long WritePicture(const std::string& path, const PictureSpec& s, const Bytes& essence) {
    CCreateMXFVideo writer;
    writer.SetCompType(s.compression);
    writer.SetWide(s.wide);
    // The chunk is the size of one frame, so the picture essence is handed over frame by frame.
    return WriteFile(writer, path, s, essence, GetFrameDataSize(s.standard, s.compression));
}

// Takes the spec by value because it replaces the file UMID: channel 0 gets TestUMID(10) and
// channel 1 TestUMID(11). The files of a take thus differ in their own UMID but keep the common
// shot UMID. The chunk of 4096 is not a multiple of the three-byte sample, so chunk borders also
// fall inside samples.
long WriteSound(const std::string& path, PictureSpec s, unsigned int channel, const Bytes& pcm) {
    CCreateMXFAudio writer;
    writer.SetChannel(channel);
    writer.SetBytesPerSample(3);
    s.umid = TestUMID(static_cast<uint8_t>(10 + channel));
    return WriteFile(writer, path, s, pcm, 4096);
}

// DV25 with the subcode timecode 10:20:30;04 in every frame (ffmpeg's DV muxer writes it).
const Bytes& TimecodedDV() {
    // Encoded once per test process and then shared. The timecode in the stream differs on purpose
    // from the one hour that PictureSpec puts into the MXF metadata, so a getter that reads the
    // wrong source of the two is noticed.
    static const Bytes bytes = Encoded("tc.dv",
                                       "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 "
                                       "-pix_fmt yuv411p -c:v dvvideo -timecode '10:20:30;04' -f dv %D/tc.dv");
    return bytes;
}

// Only the take number varies, which lets a test make files disagree in exactly one value. The
// project name holds UTF-8 letters outside ASCII, so the round trip through the file also checks
// the text conversion.
CDescriptiveMetadata ClipDMS(unsigned short take) {
    CDescriptiveMetadata dms;
    dms.SetTakeNumber(take);
    dms.SetSceneNumber("12A");
    dms.SetProjectNumber("P-0042");
    dms.SetProjectName("Lighthouse \xC3\xA9t\xC3\xA9");
    dms.SetFamilyName("Okafor");
    dms.SetFirstGivenName("Ada");
    dms.SetJobFunction("Camera operator");
    return dms;
}

class Probe : public ScratchTest {
protected:
    // The kit's DV25 clip: a picture file and two sound files of one take.
    void WriteDVClip(unsigned short soundTake = 7) {
        // An ASSERT in a helper leaves only the helper, not the test that called it. After a
        // failed write the test goes on, and its extraction then fails as well.
        PictureSpec s;
        s.dms = ClipDMS(7);
        ASSERT_EQ(WritePicture(Path("ZX0001.MXF"), s, TimecodedDV()), 0);
        s.dms = ClipDMS(soundTake);
        ASSERT_EQ(WriteSound(Path("C0001A01.MXF"), s, 0, SourcePCM()), 0);
        ASSERT_EQ(WriteSound(Path("C0001A02.MXF"), s, 1, SourcePCM()), 0);
    }
    // The order matters: index i of the probe's sound getters is the position in this list, and
    // the tests expect channel i there.
    std::vector<std::string> Sounds() const { return {Path("C0001A01.MXF"), Path("C0001A02.MXF")}; }

    LogCapture log_;  // ffmpeg's DV frames carry no user-bits pack: the frame parser notes it
};

TEST_F(Probe, KitDVClipAgreesWithOutsideReaders) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("mediainfo");
    WriteDVClip();
    const std::string picture = Path("ZX0001.MXF");
    CMXFExtractMetaData probe;
    ASSERT_EQ(probe.ExtractMetaData(picture, Sounds()), 0);

    const std::string ff = FFprobe(picture);
    const std::string mi = MediaInfoJSON(picture);
    unsigned int standard = 0, type = 0;
    // Starts as true although false is expected, so a getter that returns 0 without writing its
    // output fails the check.
    bool flag = true;
    ASSERT_EQ(probe.GetVideoStandard(&standard), 0);
    EXPECT_EQ(standard, k525i);
    EXPECT_EQ(MediaInfo(mi, "Video", "Standard"), "NTSC");
    EXPECT_EQ(MediaInfo(mi, "Video", "FrameRate_Num") + "/" + MediaInfo(mi, "Video", "FrameRate_Den"),
              Field(ff, "r_frame_rate"));
    EXPECT_EQ(Field(ff, "r_frame_rate"), "30000/1001");
    ASSERT_EQ(probe.GetDVType(&type), 0);
    EXPECT_EQ(type, 0x400u);
    EXPECT_EQ(MediaInfo(mi, "Video", "Format"), "DV");
    EXPECT_EQ(probe.GetConsumerDVFlag(&flag), 0);
    EXPECT_FALSE(flag);

    unsigned long long duration = 0, offset = 0;
    ASSERT_EQ(probe.GetVideoDuration(&duration), 0);
    EXPECT_EQ(std::to_string(duration), Field(ff, "duration_ts"));
    EXPECT_EQ(std::to_string(duration), MediaInfo(mi, "Video", "FrameCount"));
    ASSERT_EQ(probe.GetVideoDataOffset(&offset), 0);
    EXPECT_EQ(offset, FirstPacketPosition(picture));
    // The header takes up the first 0x8000 bytes and the essence starts right behind it. The
    // search for the file package further down uses the same bound.
    EXPECT_EQ(offset, 0x8000u);
    long long size = 0, fileSize = 0;
    ASSERT_EQ(probe.GetVideoDataSize(&size), 0);
    EXPECT_EQ(size, static_cast<long long>(TimecodedDV().size()));
    ASSERT_EQ(probe.GetVideoFileSize(&fileSize), 0);
    EXPECT_EQ(std::to_string(fileSize), MediaInfo(mi, "General", "FileSize"));

    CTimecode tc;
    ASSERT_EQ(probe.GetVideoStartTimecode(&tc), 0);
    EXPECT_EQ(TimecodeText(tc), Field(ff, "TAG:timecode"));
    // For this file mediainfo gives the container's timecode in its "Other" track and the one
    // inside the DV data in its "Video" track. The two values differ here, so the tracks must not
    // be swapped.
    EXPECT_EQ(TimecodeText(tc), MediaInfo(mi, "Other", "TimeCode_FirstFrame"));
    std::string text;
    ASSERT_EQ(probe.GetVideoClipName(&text), 0);
    EXPECT_EQ(text, Field(ff, "TAG:material_package_name"));
    // This name is the picture file's name without its extension, whereas GetVideoClipName returns
    // the package name stored in the file.
    ASSERT_EQ(probe.GetClipName(&text), 0);
    EXPECT_EQ(text, "ZX0001");
    MXFUMIDTag umid{};
    ASSERT_EQ(probe.GetVideoMaterialUMID(&umid), 0);
    EXPECT_EQ("0x" + PlainHex(umid), Field(ff, "TAG:material_package_umid"));
    ASSERT_EQ(probe.GetVideoFileUMID(&umid), 0);
    EXPECT_EQ("0x" + PlainHex(umid), Field(ff, "TAG:file_package_umid"));
    MXFTIMESTAMPTag date{};
    ASSERT_EQ(probe.GetVideoCreationDate(&date), 0);
    EXPECT_EQ(DateText(date), "2026-03-04 05:06:07");
    EXPECT_EQ(MediaInfo(mi, "General", "Encoded_Date").substr(0, 19), DateText(date));

    // The first DIF frame: the subcode timecode ffprobe reads from the raw DV stream.
    vesk_test::WriteFileBytes(Path("tc.dv"), TimecodedDV());
    const std::string dv = FFprobe(Path("tc.dv"));
    ASSERT_EQ(probe.GetDIFStartTimecode(&tc), 0);
    EXPECT_EQ(TimecodeText(tc), Field(dv, "TAG:timecode"));
    EXPECT_EQ(Field(dv, "TAG:timecode"), "10:20:30;04");
    EXPECT_EQ(TimecodeText(tc), MediaInfo(mi, "Video", "TimeCode_FirstFrame"));
    ASSERT_EQ(probe.GetDIFVideoStandard(&standard), 0);
    EXPECT_EQ(standard, 64u);
    ASSERT_EQ(probe.GetDIFDVType(&type), 0);
    EXPECT_EQ(type, 0x400u);

    // The sound files against ffprobe and mediainfo.
    for (unsigned int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string sound = Sounds()[i];
        // Field takes the first match, so the output is limited to audio streams; otherwise a
        // value of another stream in the file could be picked up.
        const std::string sff = FFprobe(sound, "-select_streams a");
        const std::string smi = MediaInfoJSON(sound);
        unsigned int rate = 0, bits = 0, frames = 0, dataOffset = 0;
        ASSERT_EQ(probe.GetAudioSamplingRate(i, &rate), 0);
        EXPECT_EQ(std::to_string(rate), Field(sff, "sample_rate"));
        ASSERT_EQ(probe.GetAudioBitsPerSample(i, &bits), 0);
        EXPECT_EQ(std::to_string(bits), MediaInfo(smi, "Audio", "BitDepth"));
        ASSERT_EQ(probe.GetAudioDuration(i, &frames), 0);
        // The probe counts sound in picture frames, ffprobe in samples. At 48 kHz and 30000/1001
        // frames a second a frame lasts 1601.6 samples, and 8008 / 1601.6 is 5.
        EXPECT_EQ(frames, 5u);  // 8008 samples at 29.97
        EXPECT_EQ(Field(sff, "duration_ts"), "8008");
        ASSERT_EQ(probe.GetAudioDataOffset(i, &dataOffset), 0);
        EXPECT_EQ(dataOffset, FirstPacketPosition(sound));
        ASSERT_EQ(probe.GetAudioDataSize(i, &size), 0);
        EXPECT_EQ(size, 8008 * 3);
        ASSERT_EQ(probe.GetAudioStartTimecode(i, &tc), 0);
        EXPECT_EQ(TimecodeText(tc), Field(sff, "TAG:timecode"));
        // The file package's own PackageUID (ffprobe names the picture's, the first track's).
        ASSERT_EQ(probe.GetAudioFileUMID(i, &umid), 0);
        const Bytes header = vesk_test::ReadFileBytes(sound);
        long long at = 0;
        unsigned long long length = 0;
        // Looks the UID up in the raw header. The offset delivered in at is relative to the
        // buffer, which starts at byte 0 of the file, so the probe's answer is compared with the
        // stored bytes themselves.
        ASSERT_TRUE(GetKeyParam(header.data(), 0x8000, KEY_FILE_PACKAGE, 0x4401, &at, &length));
        EXPECT_EQ(ToHex(umid.data, 32), ToHex(header.data() + at, 32));
        EXPECT_NE(umid, TestUMID(static_cast<uint8_t>(10 + i)));  // derived from the writer's UMID
        ASSERT_EQ(probe.GetAudioClipName(i, &text), 0);
        EXPECT_EQ(text, Field(sff, "TAG:material_package_name"));
    }

    // Values the files share.
    ASSERT_EQ(probe.GetMaterialUMID(&umid), 0);
    // This is the shot UMID, the same in all three files, and not the UMID that each writer was
    // given for its own file.
    EXPECT_EQ(umid, TestUMID(9));
    ASSERT_EQ(probe.GetMXFStartTimecode(&tc), 0);
    EXPECT_EQ(tc.GetTotalFrame(), 108000u);
    ASSERT_EQ(probe.GetClipDuration(&duration), 0);
    // The picture has 3 frames and each sound file 5; the clip is as long as its shortest file.
    EXPECT_EQ(duration, 3u);
    unsigned short take = 0;
    ASSERT_EQ(probe.GetTakeNumber(&take), 0);
    EXPECT_EQ(take, 7);
    const struct {
        long (CMXFExtractMetaData::*get)(std::string*) const;
        const char* expected;
    } texts[] = {
        {&CMXFExtractMetaData::GetPackageName, "Harbour take 3"},
        {&CMXFExtractMetaData::GetSceneNumber, "12A"},
        {&CMXFExtractMetaData::GetProjectNumber, "P-0042"},
        {&CMXFExtractMetaData::GetProjectName, "Lighthouse \xC3\xA9t\xC3\xA9"},
        {&CMXFExtractMetaData::GetFamilyName, "Okafor"},
        {&CMXFExtractMetaData::GetFirstGivenName, "Ada"},
        {&CMXFExtractMetaData::GetJobFunction, "Camera operator"},
        {&CMXFExtractMetaData::GetClipKind, "moving pictures and sound"},
    };
    for (const auto& t : texts) {
        std::string value;
        // The parentheses around probe.*t.get are needed because a call binds more tightly than
        // the .* operator.
        EXPECT_EQ((probe.*t.get)(&value), 0) << t.expected;
        EXPECT_EQ(value, t.expected);
    }
    // Index checks on the sound getters.
    EXPECT_EQ(probe.GetAudioSamplingRate(2, nullptr), kInvalid);
    unsigned int rate = 0;
    EXPECT_EQ(probe.GetAudioSamplingRate(2, &rate), kInvalid);
    EXPECT_EQ(probe.GetVideoStandard(nullptr), kInvalid);
}

TEST_F(Probe, AgreementBetweenFilesAndPictureAlone) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    WriteDVClip(8);  // the sound files carry take 8
    CMXFExtractMetaData probe;
    ASSERT_EQ(probe.ExtractMetaData(Path("ZX0001.MXF"), Sounds()), 0);
    // Starts at a value that no file carries, so the reset to 0 on a mismatch can be seen.
    unsigned short take = 99;
    EXPECT_EQ(probe.GetTakeNumber(&take), kMismatch);
    EXPECT_EQ(take, 0);
    std::string scene;
    EXPECT_EQ(probe.GetSceneNumber(&scene), 0);  // the other values still agree
    EXPECT_EQ(scene, "12A");

    // A sound file of another package name and shot.
    PictureSpec other;
    other.name = "Another take";
    other.shot = TestUMID(77);
    // One frame more than the picture file's start is enough to count as a disagreement.
    other.start = 108001;
    ASSERT_EQ(WriteSound(Path("X.MXF"), other, 1, SourcePCM()), 0);
    // The same object is used again without a reset in between: each extraction must replace all
    // that the one before it left.
    ASSERT_EQ(probe.ExtractMetaData(Path("ZX0001.MXF"), {Path("C0001A01.MXF"), Path("X.MXF")}), 0);
    std::string name = "kept?";
    EXPECT_EQ(probe.GetPackageName(&name), kMismatch);
    EXPECT_EQ(name, "");
    MXFUMIDTag umid{};
    EXPECT_EQ(probe.GetMaterialUMID(&umid), kMismatch);
    CTimecode tc;
    EXPECT_EQ(probe.GetMXFStartTimecode(&tc), kMismatch);
    std::string kind;
    EXPECT_EQ(probe.GetClipKind(&kind), kMismatch);  // the sound file has no clip group

    // The picture file alone: the agreement getters give its values.
    ASSERT_EQ(probe.ExtractMetaData(Path("ZX0001.MXF"), {}), 0);
    EXPECT_EQ(probe.GetTakeNumber(&take), 0);
    EXPECT_EQ(take, 7);
    EXPECT_EQ(probe.GetPackageName(&name), 0);
    EXPECT_EQ(name, "Harbour take 3");
    unsigned long long duration = 0;
    EXPECT_EQ(probe.GetClipDuration(&duration), 0);
    EXPECT_EQ(duration, 3u);
    unsigned int rate = 0;
    EXPECT_EQ(probe.GetAudioSamplingRate(0, &rate), kInvalid);
}

TEST_F(Probe, KitAVCIntraFile) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("x264");
    const unsigned int frame = GetFrameDataSize(k720p50, 0xCE00);
    // In the source each picture stands behind a header of kAVCIHeaderSize bytes, and the writer
    // is given the pictures without it. The first therefore starts after one header, the second
    // after one picture and two headers.
    Bytes pictures = Slice(SourceAVCI(), kAVCIHeaderSize, frame);
    const Bytes second = Slice(SourceAVCI(), frame + 2 * kAVCIHeaderSize, frame);
    pictures.insert(pictures.end(), second.begin(), second.end());
    PictureSpec s;
    s.standard = k720p50;
    s.compression = 0xCE00;
    s.start = 90000;
    const std::string path = Path("AVCI.MXF");
    ASSERT_EQ(WritePicture(path, s, pictures), 0);

    CMXFExtractMetaData probe;
    ASSERT_EQ(probe.ExtractMetaData(path, {}), 0);
    const std::string ff = FFprobe(path);
    unsigned int standard = 0, type = 0;
    bool wide = false;
    EXPECT_EQ(probe.GetVideoStandard(&standard), 0);
    EXPECT_EQ(standard, k720p50);
    EXPECT_EQ(Field(ff, "r_frame_rate"), "50/1");
    EXPECT_EQ(probe.GetDVType(&type), 0);
    EXPECT_EQ(type, 0xCE00u);
    EXPECT_EQ(probe.GetWideFlag(&wide), 0);
    // The spec leaves wide at false, yet an AVC-Intra clip probes as wide: the flag follows from
    // the format here.
    EXPECT_TRUE(wide);
    unsigned long long duration = 0, offset = 0;
    EXPECT_EQ(probe.GetVideoDuration(&duration), 0);
    EXPECT_EQ(std::to_string(duration), Field(ff, "duration_ts"));
    EXPECT_EQ(probe.GetVideoDataOffset(&offset), 0);
    EXPECT_EQ(offset, 0x8000u);
    CTimecode tc;
    EXPECT_EQ(probe.GetVideoStartTimecode(&tc), 0);
    EXPECT_EQ(TimecodeText(tc), Field(ff, "TAG:timecode"));
    // No DIF frame is read for AVC-Intra.
    EXPECT_EQ(probe.GetDIFDVType(&type), 0);
    // The call succeeds and delivers type 0, so a caller has to check the value as well as the
    // result. The end UMID getter reports the same situation through its code.
    EXPECT_EQ(type, 0u);
    unsigned char umid[64];
    EXPECT_EQ(probe.GetDIFEndUMID(umid), kNothing);
}

// ffmpeg's OP-Atom muxer: DVCPRO HD 1080i60 whose container label differs from the kit's only
// in the last byte (accepted for this format), a KAG of 512 with fill behind the partition packs
// and an 8-byte BER length on the essence. Its descriptor has no ContainerDuration (an optional
// item), which the extraction requires: the file-level operations read it, the extraction
// refuses it.
TEST_F(Probe, FFmpegOpAtomFiles) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string hd = Path("hd.mxf");
    const std::string dv25 = Path("dv25.mxf");
    const std::string pcm = Path("pcm.mxf");
    const std::string common = "-metadata material_package_name=Pier -metadata creation_time=2026-03-04T05:06:07Z "
                               "-f mxf_opatom ";
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -f lavfi -i testsrc=size=1280x1080:rate=30000/1001 -frames:v 2 "
                             "-pix_fmt yuv422p -c:v dvvideo -timecode '01:02:03;04' " + common + ShellQuote(hd))
                  .exitCode,
              0);
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 2 "
                             "-pix_fmt yuv411p -c:v dvvideo " + common + ShellQuote(dv25))
                  .exitCode,
              0);
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -f lavfi -i sine=r=48000:d=0.1 -c:a pcm_s24le " + common +
                             ShellQuote(pcm))
                  .exitCode,
              0);
    const std::string ff = FFprobe(hd);
    const std::string mi = MediaInfoJSON(hd);

    CMXFExtractMetaData probe;
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    // The one file object is opened and closed for several files in turn. It is released before
    // the factory that made it.
    IFileIO* io = factory->GetFileIO(true);
    ASSERT_TRUE(io->Open(hd.c_str(), O_RDONLY));
    unsigned int kind = 0, standard = 0, type = 0;
    bool consumer = true, wide = false, avci = true;
    ASSERT_EQ(probe.GetMXFFileFormat(io, &kind, &standard, &type, &consumer, &wide, &avci), 0);
    EXPECT_EQ(kind, 0x20001u);
    // A 1080-line file still reports the 525-line standard, which here stands for the 60 Hz
    // family. The type 0x4D00 is what tells it from plain DV.
    EXPECT_EQ(standard, k525i);
    EXPECT_EQ(MediaInfo(mi, "Video", "Standard"), "NTSC");
    EXPECT_EQ(type, 0x4D00u);
    EXPECT_EQ(MediaInfo(mi, "Video", "Height"), "1080");
    EXPECT_TRUE(wide);
    EXPECT_FALSE(consumer);
    EXPECT_FALSE(avci);
    EXPECT_EQ(probe.GetDataOffset(io), FirstPacketPosition(hd));
    EXPECT_EQ(std::to_string(probe.GetMXFBodyDataSize(io)), MediaInfo(mi, "Video", "StreamSize"));
    unsigned char bytes[400] = {};
    ASSERT_EQ(probe.ReadMetadata(io, KEY_MATERIAL_PACKAGE, 0x4402, bytes, sizeof bytes), 0);
    // Two bytes for each character, high byte first, so the eight bytes compared cover the four
    // letters of the name.
    EXPECT_EQ(ToHex(bytes, 8), "00 50 00 69 00 65 00 72");  // "Pier", UTF-16
    ASSERT_EQ(probe.ReadMetadata(io, KEY_MATERIAL_PACKAGE, 0x4405, bytes, 8), 0);
    // The year takes two bytes: 07 EA is 7 * 256 + 234 = 2026. Month, day, hour, minute and second
    // follow with one byte each.
    EXPECT_EQ(ToHex(bytes, 7), "07 EA 03 04 05 06 07");  // Encoded_Date 2026-03-04 05:06:07
    EXPECT_EQ(MediaInfo(mi, "General", "Encoded_Date").substr(0, 19), "2026-03-04 05:06:07");
    MXFUMIDTag umid{};
    ASSERT_EQ(probe.ReadMetadata(io, KEY_MATERIAL_PACKAGE, 0x4401, umid.data, 32), 0);
    EXPECT_EQ("0x" + PlainHex(umid), Field(ff, "TAG:material_package_umid"));
    ASSERT_EQ(probe.ReadMetadata(io, KEY_FILE_PACKAGE, 0x4401, umid.data, 32), 0);
    EXPECT_EQ("0x" + PlainHex(umid), Field(ff, "TAG:file_package_umid"));
    ASSERT_EQ(probe.ReadMetadata(io, KEY_TIMECODE_COMPONENT, 0x1501, bytes, 8), 0);
    // The stored start is a frame count, so rate and drop-frame mode must be supplied to print it.
    // For 01:02:03;04 the nominal count is 3723 * 30 + 4 = 111694. Two numbers are skipped in 56
    // of the 62 minutes, which leaves 111582.
    CTimecode tc(30, true);
    tc.SetTotalFrame(static_cast<unsigned long>(BigEndian(bytes, 8)));
    EXPECT_EQ(TimecodeText(tc), Field(ff, "TAG:timecode"));
    // This is the missing duration item. It reads as a format error here and is the reason why the
    // extraction of the same file fails at the end of the test.
    EXPECT_EQ(probe.ReadMetadata(io, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x3002, bytes, 8), kFormat);
    EXPECT_EQ(probe.ReadMetadata(io, KEY_MATERIAL_PACKAGE, 0x4402, bytes, 2), kInvalid);  // too small
    std::vector<MXFLOCALTAGENTRYTag> primer;
    ASSERT_EQ(probe.GetPrimerPackData(io, primer), 0);
    // The primer maps 16-byte keys to the file's local tags. The two keys looked up differ only in
    // their last byte, so the comparison must cover the whole key; an unknown key gives tag 0.
    EXPECT_EQ(CMXFExtractMetaData::GetLocalTag(primer, Key("06 0E 2B 34 01 01 01 01 01 01 15 02 00 00 00 00")), 0x3C0A);
    EXPECT_EQ(CMXFExtractMetaData::GetLocalTag(primer, Key("06 0E 2B 34 01 01 01 01 01 01 15 02 00 00 00 01")), 0);
    std::string job = "unchanged";
    unsigned short take = 5;
    // A null pointer means that the caller does not want that value, while a null file is refused,
    // as ProbeParts checks.
    EXPECT_EQ(probe.GetDMSData(io, &job, nullptr, nullptr, nullptr, nullptr, &take, nullptr, nullptr), 0);
    EXPECT_EQ(job, "unchanged");  // no DMS-1 sets: nothing delivered
    EXPECT_EQ(take, 5);
    io->Close();

    // Frame-wrapped DV25 and the wave-wrapped sound carry labels the probe does not take.
    for (const std::string& path : {dv25, pcm}) {
        ASSERT_TRUE(io->Open(path.c_str(), O_RDONLY));
        EXPECT_EQ(probe.GetMXFFileFormat(io, &kind, &standard, &type, &consumer, &wide, &avci), kFormat) << path;
        io->Close();
    }
    io->Release();
    factory->Release();

    // The file-level call works on this file and reports kFormat for the DV25 one, but a failing
    // picture file turns into kIOError for both at this level. Sound files keep the code of the
    // step that failed.
    EXPECT_EQ(probe.ExtractMetaData(hd, {}), kIOError);
    EXPECT_EQ(probe.ExtractMetaData(dv25, {}), kIOError);
    EXPECT_EQ(probe.GetVideoStandard(&standard), kNothing);
}

// Hostile files: the codes of the failing step, and an object that is reset afterwards.
// Where the tag of local item `tag` of the first set keyed `setKey` stands, found by walking the
// file's KLV items and that set's local items (never by searching bytes: the sets hold random ids
// and dates); 0 when the file has none.
size_t LocalItemTag(const Bytes& file, const MXFKEYTag& setKey, uint16_t tag) {
    for (const vesk_test::sweep::Item& item : vesk_test::sweep::ItemsOf(file)) {
        // Compares the full 16-byte key at the item's position. Only the first set with that key
        // is searched: if it lacks the tag, the result is 0 even when a later set of the same kind
        // has it.
        if (!std::equal(setKey.data, setKey.data + 16, file.begin() + static_cast<long>(item.key))) continue;
        // Local items: a 2-byte tag and a 2-byte length before each value.
        for (uint64_t at = item.value; at + 4 <= item.value + item.length;) {
            if ((file[at] << 8 | file[at + 1]) == tag) return static_cast<size_t>(at);
            // Steps over the head and the value: a length field of 00 20 moves on by 4 + 32 = 36
            // bytes. An empty value still moves on by 4, so the loop always ends.
            at += 4 + (uint64_t(file[at + 2]) << 8 | file[at + 3]);
        }
        return 0;
    }
    return 0;
}

TEST_F(Probe, HostileFilesLeaveTheObjectReset) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    WriteDVClip();
    const Bytes good = vesk_test::ReadFileBytes(Path("ZX0001.MXF"));
    ASSERT_GT(good.size(), 0x8000u);

    // Material package: its PackageName item tag 44 02 renamed.
    const size_t nameItem = LocalItemTag(good, KEY_MATERIAL_PACKAGE, 0x4402);
    ASSERT_NE(nameItem, 0u);

    // Byte 16 is the first length byte behind the 16-byte key: 0x88 announces eight more bytes,
    // 0x89 nine. With 0x83 and 0x7F the length is at least 0x7F0000, over eight million bytes and
    // far more than the file holds. Renaming a tag's second byte hides the item but keeps its
    // length, so the rest of the set can still be walked.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        // May differ from what ExtractMetaData returns for the same file. A missing package name
        // does not concern the format call, which gives 0, while the extraction fails.
        long format;  // GetMXFFileFormat
    } cases[] = {
        {"truncated header", [](Bytes& b) { b.resize(20); }, kIOError},
        {"absurd BER", [](Bytes& b) { b[16] = 0x88; std::fill(b.begin() + 17, b.begin() + 25, 0xFF); }, kIOError},
        {"BER of nine bytes", [](Bytes& b) { b[16] = 0x89; }, kIOError},
        {"length past the end", [](Bytes& b) { b[16] = 0x83; b[17] = 0x7F; }, kIOError},
        {"not a partition", [](Bytes& b) { b[5] = 0x53; }, 0xFFF8FFFD},
        {"unknown label", [](Bytes& b) { b[0x6C + 15] = 0x77; }, kFormat},
        {"missing package name", [&](Bytes& b) { b[nameItem + 1] = 0x7E; }, 0},
        {"empty file", [](Bytes& b) { b.clear(); }, kIOError},
    };
    // The first essence container label sits behind the fixed fields of the pack.
    ASSERT_EQ(ToHex(good.data() + 0x6C, 12), "06 0E 2B 34 04 01 01 01 0D 01 03 01");
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    IFileIO* io = factory->GetFileIO(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        c.spoil(bytes);
        const std::string path = Path("spoilt.MXF");
        vesk_test::WriteFileBytes(path, bytes);
        CMXFExtractMetaData probe;
        // A good extraction comes first, so the object holds a clip when the spoilt file is tried.
        // The getters below then prove that the old values are gone.
        ASSERT_EQ(probe.ExtractMetaData(Path("ZX0001.MXF"), Sounds()), 0);
        // Drops the messages of the good extraction, so that the count below belongs to the
        // failing one alone.
        log_.Clear();
        EXPECT_EQ(probe.ExtractMetaData(path, Sounds()), kIOError);
        EXPECT_EQ(log_.CountMessage("GetVideoInformation Error."), 1u);
        unsigned int standard = 1;
        std::string name = "x";
        EXPECT_EQ(probe.GetVideoStandard(&standard), kNothing);
        EXPECT_EQ(probe.GetPackageName(&name), kNothing);
        EXPECT_EQ(probe.GetAudioSamplingRate(0, &standard), kNothing);
        // A spoilt sound file gives the failing step's code.
        if (c.format != 0xFFF8FFFD && c.format != kFormat) {
            // The spoilt file is a picture file put in the place of a sound file, so only a
            // failure is asked for and no particular code.
            EXPECT_NE(probe.ExtractMetaData(Path("ZX0001.MXF"), {Sounds()[0], path}), 0);
            EXPECT_EQ(probe.GetVideoStandard(&standard), kNothing);
        }
        ASSERT_TRUE(io->Open(path.c_str(), O_RDONLY));
        unsigned int kind = 0, type = 0;
        bool consumer = false, wide = false, avci = false;
        EXPECT_EQ(probe.GetMXFFileFormat(io, &kind, &standard, &type, &consumer, &wide, &avci), c.format);
        // The same open file again: a null output pointer is refused whatever the file contains.
        EXPECT_EQ(probe.GetMXFFileFormat(io, nullptr, &standard, &type, &consumer, &wide, &avci), kInvalid);
        io->Close();
    }
    io->Release();
    factory->Release();

    // A 16:9 DV file probes wide; without its aspect ratio item it still probes, not wide.
    {
        PictureSpec wideSpec;
        wideSpec.wide = true;
        ASSERT_EQ(WritePicture(Path("wide.MXF"), wideSpec, TimecodedDV()), 0);
        CMXFExtractMetaData probe;
        ASSERT_EQ(probe.ExtractMetaData(Path("wide.MXF"), {}), 0);
        bool wide = false;
        EXPECT_EQ(probe.GetWideFlag(&wide), 0);
        EXPECT_TRUE(wide);
        Bytes bytes = vesk_test::ReadFileBytes(Path("wide.MXF"));
        const size_t ratio = LocalItemTag(bytes, KEY_CDCI_ESSENCE_DESCRIPTOR, 0x320E);
        ASSERT_NE(ratio, 0u);
        // The tag 32 0E becomes 32 7E, so the lookup misses it. Unlike the package name, the
        // aspect ratio is allowed to be absent.
        bytes[ratio + 1] = 0x7E;
        vesk_test::WriteFileBytes(Path("noratio.MXF"), bytes);
        ASSERT_EQ(probe.ExtractMetaData(Path("noratio.MXF"), {}), 0);
        EXPECT_EQ(probe.GetWideFlag(&wide), 0);
        EXPECT_FALSE(wide);
    }

    // A sound file that lacks its bits-per-sample item: the item search's code.
    Bytes sound = vesk_test::ReadFileBytes(Sounds()[0]);
    const size_t bits = LocalItemTag(sound, KEY_AES_ESSENCE_DESCRIPTOR, 0x3D01);
    ASSERT_NE(bits, 0u);
    // The tag 3D 01 becomes 3D 7E. The first sound file in the list is intact, so the failure
    // comes from the second, and the whole object is reset nevertheless.
    sound[bits + 1] = 0x7E;
    vesk_test::WriteFileBytes(Path("nobits.MXF"), sound);
    CMXFExtractMetaData probe;
    log_.Clear();
    EXPECT_EQ(probe.ExtractMetaData(Path("ZX0001.MXF"), {Sounds()[0], Path("nobits.MXF")}), kFormat);
    EXPECT_EQ(log_.CountMessage("GetAudioInformation Error."), 1u);
    unsigned int standard = 0;
    EXPECT_EQ(probe.GetVideoStandard(&standard), kNothing);
    EXPECT_EQ(probe.ExtractMetaData(Path("none.MXF"), {}), kIOError);
}

TEST(ProbeParts, SizesNamesAndFreshObject) {
    // A DIF sequence has 12000 bytes; a DV25 frame has ten of them at 60 Hz (120000) and twelve at
    // 50 Hz (144000), and the larger types are two or four times that. Pairs that have no DIF
    // frame, such as 720 lines with DV25 or any AVC-Intra type, give 0.
    struct {
        unsigned int standard, type, size;
    } difSizes[] = {
        {k525i, 0x400, 120000},      {0x010000B2, 0x400, 144000}, {k525i, 0x4800, 240000},
        {0x010000B2, 0x4800, 288000}, {k525i, 0x4D00, 480000},     {0x010000B2, 0x4D00, 576000},
        {k720p60, 0x4E00, 480000},    {k720p50, 0x4E00, 576000},   {0x02000099, 0x4E00, 576000},
        {0x02000058, 0x4D00, 480000}, {k720p50, 0x400, 0},         {k525i, 0xCE00, 0},
    };
    for (const auto& d : difSizes) {
        EXPECT_EQ(CMXFExtractMetaData::GetDIFSize(d.standard, d.type), d.size) << std::hex << d.standard << " " << d.type;
    }
    // The size counts the whole item: key, length field and value. A short length of 20 gives 16 +
    // 1 + 32 = 49; 83 00 01 00 gives 16 + 4 + 256 = 276. A nine-byte length, or one so large that
    // the sum would overflow, gives 0.
    struct {
        Bytes head;
        unsigned long long size;
    } items[] = {
        {FromHex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20"), 17 + 0x20},
        {FromHex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 83 00 01 00"), 20 + 256},
        {FromHex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 89"), 0},
        {FromHex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 88 FF FF FF FF FF FF FF FF"), 0},
    };
    for (auto& i : items) {
        // 16 bytes of key and up to nine of length make 25. Padding every head to that size keeps
        // the longest length field inside the buffer.
        i.head.resize(25);
        EXPECT_EQ(CMXFExtractMetaData::GetPartitionSize(i.head.data()), i.size);
    }
    CMXFExtractMetaData probe;
    unsigned long long value = 0;
    unsigned char umid[64];
    std::string text;
    EXPECT_EQ(probe.GetVideoDuration(&value), kNothing);
    EXPECT_EQ(probe.GetClipName(&text), kNothing);
    EXPECT_EQ(probe.GetDIFEndUMID(umid), kNothing);
    EXPECT_EQ(probe.GetClipDuration(&value), kNothing);
    EXPECT_EQ(probe.ReadMetadata(nullptr, KEY_PREFACE, 0x3C0A, umid, 16), kInvalid);
    EXPECT_EQ(probe.GetDMSData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              kInvalid);
}

// DVCPRO HD 720p: a DIF frame of 480,000 bytes holds two pictures, so a clip of six pictures
// ends in DIF frame 2; the UMID of that frame is the clip's end UMID.
TEST_F(Probe, EndUMIDOf720LineDVComesFromTheLastDIFFrame) {
    VESK_REQUIRE_TOOL("ffmpeg");
    Bytes essence = Encoded("hd720.dv", "ffmpeg -v error -f lavfi -i testsrc=size=960x720:rate=60000/1001 -frames:v 6 "
                                        "-pix_fmt yuv422p -c:v dvvideo -threads 2 -f rawvideo %D/hd720.dv");
    ASSERT_EQ(essence.size(), 6u * 240000);
    // Byte i of frame f is 0x10 * f + i, so frame 1 runs from 0x10 to 0x4F. The values overlap
    // between frames, but no two frames have the same UMID.
    auto umidOf = [](unsigned int frame) {
        Bytes u(64);
        for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(0x10 * frame + i);
        return u;
    };
    for (unsigned int f = 0; f < 3; ++f) {
        // The two VAUX runs of a 60 Hz HD frame, as the kit's cameras spread a 64-byte UMID.
        std::array<uint8_t, 90> runs{};
        // The 90 bytes are 18 packs of five, each starting with its own header byte 0x70.
        for (size_t k = 0; k < 18; ++k) runs[5 * k] = 0x70;
        runs[6] = runs[7] = 0x44;
        runs[8] = 0x40;
        const Bytes u = umidOf(f);
        size_t taken = 0;
        // The UMID starts at byte 9, behind the three bytes set above, and skips each pack's
        // header at the multiples of five. That leaves 1 + 16 * 4 = 65 places for 64 bytes, so the
        // UMID fits with one byte to spare.
        for (unsigned pos = 9; pos < 90 && taken < u.size(); ++pos) {
            if (pos % 5) runs[pos] = u[taken++];
        }
        // Nine packs go into each of two places that lie 120000 bytes apart in the same DIF frame.
        // In frame 2 the second one starts at 960000 + 468273 = 1428273, still inside the 1440000
        // bytes of essence.
        std::copy(runs.begin(), runs.begin() + 45, essence.begin() + f * 480000 + 348273);
        std::copy(runs.begin() + 45, runs.end(), essence.begin() + f * 480000 + 468273);
    }
    PictureSpec s;
    s.standard = k720p60;
    s.compression = 0x4E00;
    s.clipType = 0x101;
    ASSERT_EQ(WritePicture(Path("HD720V.MXF"), s, essence), 0);
    // A sound file of five pictures' samples: the clip is five pictures long, rounded down to
    // four (whole DIF frames), so it ends in DIF frame 1.
    const long long samples = DurationToAudioSample(k720p60, 5, 48000);
    ASSERT_GT(samples, 0);
    // Reuses the picture's spec so that the shared values agree. Only the length of the sound
    // matters, hence the constant filling.
    ASSERT_EQ(WriteSound(Path("HD720A.MXF"), s, 0, Bytes(static_cast<size_t>(samples) * 3, 0x11)), 0);

    struct Case {
        std::vector<std::string> sounds;
        unsigned long long duration;
        // Zero-based: with two pictures to a DIF frame it is duration / 2 - 1, so 6 pictures end
        // in frame 2 and 4 pictures in frame 1.
        unsigned int lastFrame;
    } cases[] = {{{}, 6, 2}, {{Path("HD720A.MXF")}, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sounds.size());
        CMXFExtractMetaData probe;
        ASSERT_EQ(probe.ExtractMetaData(Path("HD720V.MXF"), c.sounds), 0);
        unsigned long long duration = 0;
        ASSERT_EQ(probe.GetClipDuration(&duration), 0);
        EXPECT_EQ(duration, c.duration);
        unsigned int standard = 0, type = 0;
        EXPECT_EQ(probe.GetVideoStandard(&standard), 0);
        EXPECT_EQ(standard, k720p60);
        EXPECT_EQ(probe.GetDVType(&type), 0);
        EXPECT_EQ(type, 0x4E00u);
        unsigned char start[64], end[64];
        ASSERT_EQ(probe.GetDIFStartUMID(start), 0);
        EXPECT_EQ(Bytes(start, start + 64), umidOf(0));
        ASSERT_EQ(probe.GetDIFEndUMID(end), 0);
        // Each frame carries its own UMID, so this shows which frame was read. With the shorter
        // sound file it must be the last frame of the clip and not the last one in the picture
        // file.
        EXPECT_EQ(Bytes(end, end + 64), umidOf(c.lastFrame));
    }
}

}  // namespace
