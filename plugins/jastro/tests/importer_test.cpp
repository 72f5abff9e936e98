// The importer against files written by outside tools, and against damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "mxf/mx_importer.h"
#include "test_mxf_writer.h"
#include "vesk_test/support.h"

using vesk_test::Run;
using vesk_test::ShellQuote;

namespace {

// One packet as ffprobe reports it: `pos` is the byte offset in the file, `size` the payload in
// bytes. For sound, `duration` is compared directly with a run's sample count.
struct Packet {
    std::string type;
    int64_t pos = 0;
    int64_t size = 0;
    int64_t duration = 0;
};

std::vector<Packet> ProbePackets(const std::string& path) {
    // p=0 drops the section name from the csv lines, so that a line begins with the codec type.
    auto r = Run("ffprobe -v error -show_entries packet=codec_type,pos,size,duration -of csv=p=0 " + ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Packet> packets;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        Packet p;
        // Room for the 15 characters sscanf may store and the closing zero.
        char type[16] = {};
        long long pos = 0, size = 0, duration = 0;
        // csv order follows the entry list as ffprobe prints it: codec_type,duration,size,pos
        if (std::sscanf(line.c_str(), "%15[^,],%lld,%lld,%lld", type, &duration, &size, &pos) == 4) {
            p.type = type;
            p.pos = pos;
            p.size = size;
            p.duration = duration;
            // Reached when all four fields were read. A line such as "video,N/A,..." stops after
            // the first field and is dropped, which later shows as a run without a packet.
            packets.push_back(p);
        }
    }
    return packets;
}

int64_t MediainfoFrameCount(const std::string& path) {
    // The single quotes keep the shell from taking the semicolon as the end of the command.
    auto r = Run("mediainfo --Inform='Video;%FrameCount%' " + ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Text without a leading number gives 0, so a missing count fails the caller's comparison with
    // the real duration.
    return std::atoll(r.output.c_str());
}

// VC-3 picture and 24-bit stereo PCM, frame-wrapped in OP-1a by ffmpeg.
std::string MakeOp1a(const std::string& dir, const std::string& name, const std::string& rate, const char* bitrate,
                     const char* seconds, const std::string& size = "1920x1080") {
    std::string path = dir + "/" + name;
    // Picture and sound sources get the same length, and -t limits the output to it as well, so
    // neither track runs on past the other. -nostdin keeps ffmpeg from reading the test's input.
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=" + size + ":r=" + rate +
                      ":d=" + seconds + " -f lavfi -i sine=f=440:r=48000:d=" + seconds + " -c:v dnxhd -b:v " + bitrate +
                      " -pix_fmt yuv422p -c:a pcm_s24le -ac 2 -t " + seconds + " " + ShellQuote(path);
    auto r = Run(cmd);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return path;
}

// What one import gave: the code it returned and what it printed meanwhile, since the tests check
// the wording as well as the code.
struct Imported {
    uint32_t result = 0;
    std::string stderrText;
};

Imported ImportFile(MXF::MXImporter& importer) {
    // The capture surrounds Import alone, so the text holds nothing printed by the test or by the
    // importer's constructor.
    testing::internal::CaptureStderr();
    Imported out;
    out.result = importer.Import();
    out.stderrText = testing::internal::GetCapturedStderr();
    return out;
}

// The first track of the given kind, or null. The tests use 2 for picture and 3 for sound.
const Timeline::MTMedia* MediaOfKind(const MXF::MXImporter& importer, uint32_t kind) {
    for (const auto& ct : importer.ClipTracks)
        if (ct.media->GetKind() == kind) return ct.media;
    return nullptr;
}

// Every picture and sound run lies where ffprobe finds the packet, past its key and length.
void ExpectRunsMatchPackets(const MXF::MXImporter& importer, const std::vector<Packet>& packets) {
    const Timeline::MTMedia* video = MediaOfKind(importer, 2);
    const Timeline::MTMedia* audio = MediaOfKind(importer, 3);
    // A failed ASSERT leaves this helper but not the test that called it; here it prevents the
    // null pointers from being used below.
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    // klLength is reached through MMMedia, not through the base type that MediaOfKind returns.
    auto* v = dynamic_cast<const MXF::MMMedia*>(video);
    auto* a = dynamic_cast<const MXF::MMMedia*>(audio);
    // Picture and sound packets come interleaved, so each kind counts its own runs.
    size_t vi = 0, ai = 0;
    for (const Packet& p : packets) {
        if (p.type == "video") {
            ASSERT_LT(vi, video->GetRunCount());
            const auto& run = video->RunsBegin()[vi++];
            // ffprobe's position is that of the key, the run's that of the payload. A packet at
            // 1000 with a klLength of 20 must have its run at 1020. The index has already moved
            // on, hence the `- 1` in the messages.
            EXPECT_EQ(run.position, p.pos + v->klLength) << "frame " << vi - 1;
            EXPECT_EQ(int64_t(run.bytes), p.size) << "frame " << vi - 1;
            EXPECT_EQ(run.samples, 1u);
        } else if (p.type == "audio") {
            ASSERT_LT(ai, audio->GetRunCount());
            const auto& run = audio->RunsBegin()[ai++];
            EXPECT_EQ(run.position, p.pos + a->klLength) << "sound unit " << ai - 1;
            EXPECT_EQ(int64_t(run.bytes), p.size) << "sound unit " << ai - 1;
            EXPECT_EQ(int64_t(run.samples), p.duration) << "sound unit " << ai - 1;
        }
    }
    // The loop catches packets without a run; these two lines catch runs without a packet.
    EXPECT_EQ(vi, video->GetRunCount());
    EXPECT_EQ(ai, audio->GetRunCount());
}

// Copies the runs, so a test can hold on to them while it works with a second importer.
std::vector<Timeline::MTSampleRun> RunsOf(const Timeline::MTMedia* m) {
    return std::vector<Timeline::MTSampleRun>(m->RunsBegin(), m->RunsEnd());
}

// Compares number, order and content, so the same runs in another order count as different.
bool SameRuns(const std::vector<Timeline::MTSampleRun>& a, const std::vector<Timeline::MTSampleRun>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].position != b[i].position || a[i].bytes != b[i].bytes || a[i].samples != b[i].samples) return false;
    return true;
}

// Zeroes the header partition pack's FooterPartition field.
void ZeroFooterPartition(const std::string& path) {
    auto bytes = vesk_test::ReadFileBytes(path);
    // Keeps the fixed offsets below inside the file.
    ASSERT_GT(bytes.size(), 200u);
    // The length field starts after the 16-byte key. With the top bit set, the low seven bits tell
    // how many length bytes follow: 0x83 gives n = 4. A shorter form is the single byte itself, n
    // = 1.
    uint32_t n = bytes[16] & 0x80 ? 1 + (bytes[16] & 0x7F) : 1;
    // The field lies 24 bytes into the pack, after two 2-byte, one 4-byte and two 8-byte fields.
    // With n = 4 that clears bytes 44 to 51 of the file.
    for (int i = 0; i < 8; ++i) bytes[16 + n + 24 + i] = 0;
    vesk_test::WriteFileBytes(path, bytes);
}

}  // namespace

// Checks the importer against two independent readers: run positions and sizes against ffprobe,
// the duration against mediainfo. Two frame rates are used because one gives a whole number of
// samples per frame and the other does not.
TEST(JastroImporter, FfmpegOp1a1080p25And2997ImportWithRunsWhereFfprobeFindsThePackets) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string dir = vesk_test::ScratchDir();
    struct Case {
        const char* name;
        const char* rate;
        const char* bitrate;
        uint32_t packedRate;
        uint32_t cadence;
    };
    // The packed rate has the numerator in the upper 16 bits and the denominator in the lower. The
    // cadence is the number of frames after which the sample count is whole: 48000 / 25 = 1920 at
    // once, whereas 48000 * 1001 / 30000 = 1601.6 needs five frames to reach 8008.
    const Case cases[] = {
        {"p25.mxf", "25", "36M", 25u << 16 | 1, 1},
        {"p2997.mxf", "30000/1001", "45M", 30000u << 16 | 1001, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0.4 seconds is 10 frames at 25 and about 12 at 30000/1001, enough for the five-frame
        // check below.
        std::string path = MakeOp1a(dir, c.name, c.rate, c.bitrate, "0.4");
        MXF::MXImporter importer(path);
        ASSERT_TRUE(importer.IsOpen());
        Imported r = ImportFile(importer);
        // The checks after this read the tracks and would say nothing useful after a failed
        // import, so the test stops with the printed text.
        ASSERT_EQ(r.result, 0u) << r.stderrText;
        EXPECT_EQ(importer.Duration, MediainfoFrameCount(path));
        EXPECT_EQ(importer.EditRate, c.packedRate);
        EXPECT_EQ(importer.Wrapping, 1u);
        ASSERT_EQ(importer.ClipTracks.size(), 2u);
        ExpectRunsMatchPackets(importer, ProbePackets(path));
        auto* sound = dynamic_cast<const Timeline::MTSoundMedia*>(MediaOfKind(importer, 3));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->GetCadenceLength(), c.cadence);
        // Two channels of three bytes each.
        EXPECT_EQ(sound->GetBlockAlign(), 6u);
        if (c.cadence == 5) {
            // 8008 samples every five frames, measured from the file.
            ASSERT_GE(sound->GetRunCount(), 5u);
            int64_t five = 0;
            for (int i = 0; i < 5; ++i) five += sound->RunsBegin()[i].samples;
            EXPECT_EQ(five, 8008);
            // Single frames alternate around the average of 1601.6; three of 1602 and two of 1601
            // samples make up the 8008.
            EXPECT_EQ(sound->RunsBegin()[0].samples, 1602u);
            EXPECT_EQ(sound->RunsBegin()[1].samples, 1601u);
        }
        auto* picture = dynamic_cast<const Timeline::MTPictureMedia*>(MediaOfKind(importer, 2));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetStoredWidth(), 1920u);
        EXPECT_EQ(picture->GetDisplayHeight(), 1080u);
        EXPECT_FALSE(picture->IsInterlaced());

        // Without the footer's offset in the header pack the essence runs to the next partition.
        const auto videoRuns = RunsOf(MediaOfKind(importer, 2));
        const auto audioRuns = RunsOf(MediaOfKind(importer, 3));
        // The field is cleared in a copy, so the first importer's file stays as it was read.
        std::string zeroed = dir + "/zeroed-" + c.name;
        vesk_test::WriteFileBytes(zeroed, vesk_test::ReadFileBytes(path));
        ZeroFooterPartition(zeroed);
        MXF::MXImporter again(zeroed);
        Imported r2 = ImportFile(again);
        ASSERT_EQ(r2.result, 0u) << r2.stderrText;
        // The runs must be identical to those of the intact file, so the last one must not take in
        // bytes from what follows the essence.
        EXPECT_TRUE(SameRuns(videoRuns, RunsOf(MediaOfKind(again, 2))));
        EXPECT_TRUE(SameRuns(audioRuns, RunsOf(MediaOfKind(again, 3))));
    }
}

namespace {

using jastro_test::Bytes;

// DNxHD frames of one ffmpeg OP-1a file, cut out by ffmpeg itself.
const std::vector<Bytes>& VcFrames(const std::string& dir, std::string* op1aPath = nullptr) {
    // Kept for the whole test process: the first successful call makes the file and later calls
    // return the same frames and path, whatever `dir` they pass.
    static std::vector<Bytes> frames;
    static std::string path;
    if (frames.empty()) {
        // 0.2 seconds at 25 frames a second gives the five frames the tests count on.
        path = MakeOp1a(dir, "source.mxf", "25", "36M", "0.2");
        const std::string raw = dir + "/frames.dnxhd";
        // Stream copy leaves the coded bytes as they are in the MXF file, so they can be compared
        // byte for byte with what an importer finds.
        auto r = Run("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuote(path) +
                     " -map 0:v -c copy -f dnxhd " + ShellQuote(raw));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        Bytes all = vesk_test::ReadFileBytes(raw);
        const size_t size = 188416;  // DNxHD 36 at 1080 lines
        // The raw stream is frames of equal size laid end to end, so it is cut by size alone: five
        // frames are 942080 bytes. An incomplete tail would be left out.
        for (size_t at = 0; at + size <= all.size(); at += size) frames.emplace_back(all.begin() + long(at), all.begin() + long(at + size));
    }
    if (op1aPath) *op1aPath = path;
    return frames;
}

std::vector<std::string> PacketMd5s(const std::string& path) {
    // With stream copy the sums are taken over the coded packets, not over decoded pictures.
    auto r = Run("ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(path) + " -map 0:v -c copy -f framemd5 -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> sums;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;  // headers and warnings
        // The sum is the last column. Whatever blank follows the comma stays in the string, which
        // does not matter because both sides of a comparison are cut alike.
        sums.push_back(line.substr(line.rfind(',') + 1));
    }
    return sums;
}

std::string WriteFile(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::string path = dir + "/" + name;
    vesk_test::WriteFileBytes(path, bytes);
    return path;
}

}  // namespace

// Wraps frames from ffmpeg with the test's own writer, whose layout tells exactly where each
// payload must lie. The file is first checked with ffmpeg, so that an error of the writer is not
// mistaken for one of the importer.
TEST(JastroImporter, FrameWrappedOpAtomGivesOneRunPerEditUnitAndWithoutRandomIndexPackNoIndex) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    std::string op1a;
    const auto& frames = VcFrames(dir, &op1a);
    ASSERT_EQ(frames.size(), 5u);
    jastro_test::OpAtomOptions options;
    options.frames = frames;
    jastro_test::OpAtomLayout layout;
    const std::string path = WriteFile(dir, "atom.mxf", jastro_test::BuildOpAtom(options, &layout));
    // An outside reader finds the same frames in the written file.
    EXPECT_EQ(PacketMd5s(path), PacketMd5s(op1a));

    MXF::MXImporter importer(path);
    Imported r = ImportFile(importer);
    ASSERT_EQ(r.result, 0u) << r.stderrText;
    EXPECT_EQ(importer.Duration, 5);
    EXPECT_EQ(importer.IndexedDuration, 5);
    EXPECT_EQ(importer.ClipName, "Clip \xC3\xA9\xE4\xB8\xAD");
    ASSERT_EQ(importer.ClipTracks.size(), 1u);
    const Timeline::MTMedia* video = importer.ClipTracks[0].media;
    ASSERT_EQ(video->GetRunCount(), 5u);
    // An edit unit begins with a 16-byte key and a 4-byte length, hence the 20. Frame 2 must start
    // at essenceStart + 2 * editUnitByteCount + 20.
    for (uint32_t e = 0; e < 5; ++e) {
        const auto& run = video->RunsBegin()[e];
        EXPECT_EQ(uint64_t(run.position), layout.essenceStart + e * layout.editUnitByteCount + 20);
        EXPECT_EQ(run.bytes, 188416u);
        const Bytes file = vesk_test::ReadFileBytes(path);
        // Compares the bytes themselves, so a position that fits the formula but points at other
        // data would still fail.
        EXPECT_TRUE(std::equal(frames[e].begin(), frames[e].end(), file.begin() + run.position));
    }

    // Nothing else in the options changes, so the failure can be put down to the absent random
    // index pack.
    options.randomIndexPack = false;
    MXF::MXImporter noRip(WriteFile(dir, "atom-norip.mxf", jastro_test::BuildOpAtom(options)));
    Imported r2 = ImportFile(noRip);
    EXPECT_EQ(r2.result, 0x80000008u);
    EXPECT_EQ(r2.stderrText, "I_IDR: Error in " + dir + "/atom-norip.mxf\n*Error* I_gIDAEA: No Index found\n");
}

// Three files that ffmpeg writes correctly but the importer does not take, each turned down for a
// different reason: the wrapping, the lack of a picture track and the picture coding. The full
// text is compared, so a change of wording in the importer must be made here too.
TEST(JastroImporter, FfmpegOpAtomAndSoundOnlyFilesFailWithTheirChains) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    const std::string atom = dir + "/atom.mxf";
    auto r = vesk_test::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=0.12 "
                 "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom " + ShellQuote(atom));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    MXF::MXImporter a(atom);
    Imported ra = ImportFile(a);
    EXPECT_EQ(ra.result, 0x80000008u);
    EXPECT_EQ(ra.stderrText,
              "I_IDR: Error in " + atom + "\n*Error* I_BIT: Essence of " + atom +
                  " is clip-wrapped: only frame-wrapped files are read\n");

    const std::string sound = dir + "/sound.mxf";
    r = vesk_test::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=r=48000:d=0.2 -c:a pcm_s24le "
            "-ac 1 -f mxf_opatom " + ShellQuote(sound));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    MXF::MXImporter s(sound);
    Imported rs = ImportFile(s);
    EXPECT_EQ(rs.result, 0x80000008u);
    EXPECT_EQ(rs.stderrText,
              "I_IDR: Error in " + sound + "\n*Error* VeskF_cLF: No video track found in " + sound + ": it holds no picture track\n");
    // The record names where in the file the reader looked: edit unit 0.
    ASSERT_FALSE(s.EssenceRanges.empty());
    // FailureText puts the file first and the place last, unlike the printed chain, and takes the
    // byte position from the last essence range.
    EXPECT_EQ(s.FailureText(), sound + ": No video track found in " + sound + ": it holds no picture track (VeskF_cLF)" +
                                   " (in edit unit 0 at byte " + std::to_string(s.EssenceRanges.back().filePosition) + ")");

    // A VC-3 coding the reader does not take (ffmpeg's 1280x720 DNxHR) is named with its file.
    const std::string hr = dir + "/hr.mxf";
    r = vesk_test::Run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=0.08 "
                       "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p " + ShellQuote(hr));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    MXF::MXImporter h(hr);
    Imported rh = ImportFile(h);
    EXPECT_EQ(rh.result, 0x80000008u);
    EXPECT_EQ(rh.stderrText, "I_IDR: Error in " + hr + "\n*Error* VeskF_cLF: No video track found in " + hr +
                                 ": picture track 2: its picture coding 06.0e.2b.34.04.01.01.0a.04.01.02.02.71.28.00.00 "
                                 "is not one of the VC-3 codings read\n");
}

// The wrapping a picture track's container label gives decides the message when it is not
// frame wrapping; a frame-wrapped label imports.
TEST(JastroImporter, EssenceNotFrameWrappedIsNamedByItsWrapping) {
    const std::string dir = vesk_test::ScratchDir();
    // FILE and CODING in the messages are placeholders filled in below, since the path is not
    // known before the test runs. The first three labels differ in their fifteenth byte alone, 02,
    // 7f and 01, so that byte must decide between clip, unknown and frame wrapping.
    const struct {
        const char* container;
        const char* error;  // null: imports
    } kCases[] = {
        {"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.02.00",
         "I_BIT: Essence of FILE is clip-wrapped: only frame-wrapped files are read"},
        {"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.7f.00",
         "I_BIT: Essence wrapping of FILE is not known: only frame-wrapped files are read"},
        {"06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.11.01.00", nullptr},
        // Kinds the reader does not read are named as what they are, not by their wrapping.
        {"06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01",
         "I_cPK: Pictures of FILE are D-10 (CODING, essence container 06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.01.01): "
         "only VC-3 pictures are read"},
        {"06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01",
         "I_cPK: Pictures of FILE are MPEG video elementary stream (CODING, essence container "
         "06.0e.2b.34.04.01.01.02.0d.01.03.01.02.04.60.01): only VC-3 pictures are read"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.container);
        jastro_test::OpAtomOptions options;
        // Three small made-up frames are enough, since the label decides the outcome; this test
        // therefore needs no outside tool.
        for (int i = 0; i < 3; ++i) options.frames.push_back(jastro_test::Vc3Frame(1000, uint8_t(i + 1)));
        options.essenceContainer = c.container;
        const std::string path = WriteFile(dir, "wrapped.mxf", jastro_test::BuildOpAtom(options));
        MXF::MXImporter importer(path);
        const Imported imported = ImportFile(importer);
        if (c.error == nullptr) {
            EXPECT_EQ(imported.result, 0u) << imported.stderrText;
            continue;
        }
        EXPECT_EQ(imported.result, 0x80000008u);
        std::string error = c.error;
        // Each message contains FILE, so the search succeeds; 4 is the length of that word.
        error.replace(error.find("FILE"), 4, path);
        // CODING occurs in the last two messages only, so here the search may find nothing.
        if (const size_t at = error.find("CODING"); at != std::string::npos) {
            error.replace(at, 6, "picture coding 06.0e.2b.34.04.01.01.01.04.01.02.02.71.13.00.00");  // the writer's VC-3
        }
        EXPECT_EQ(imported.stderrText, "I_IDR: Error in " + path + "\n*Error* " + error + "\n");
    }
}

namespace {

// Offset of the first occurrence. An absent key gives bytes.size(), an offset that must not be
// patched, so ask for keys the file is known to hold.
size_t FindKey(const Bytes& bytes, const char* dotted) {
    const Bytes key = jastro_test::Key(dotted);
    auto it = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    return size_t(it - bytes.begin());
}

// Overwrites in place without moving anything, so offsets from the layout stay valid; `with` has
// to fit into what is left after `at`.
void Patch(Bytes& bytes, size_t at, const Bytes& with) { std::copy(with.begin(), with.end(), bytes.begin() + long(at)); }

Bytes Be64(uint64_t v) {
    Bytes b;
    jastro_test::Put64(b, v);
    return b;
}

}  // namespace

// Each case damages one thing in an otherwise good file, so the expected line shows which check
// caught it. The last case succeeds, because the file still holds whole frames.
TEST(JastroImporter, HostileFilesFailWithANamedChainOrImportOnlyWhatTheFileHolds) {
    const std::string dir = vesk_test::ScratchDir();
    jastro_test::OpAtomOptions base;
    for (int i = 0; i < 4; ++i) base.frames.push_back(jastro_test::Vc3Frame(1000, uint8_t(i + 1)));
    jastro_test::OpAtomLayout layout;
    const Bytes good = jastro_test::BuildOpAtom(base, &layout);
    // Builds a file from changed options, for faults the writer can express; its offsets still
    // agree with each other.
    auto with = [&](auto change) {
        jastro_test::OpAtomOptions o = base;
        change(o);
        return jastro_test::BuildOpAtom(o);
    };
    // Changes bytes in a copy of the finished good file, for contradictions such as a length that
    // does not match its content. `good` itself stays intact for the next case.
    auto patched = [&](size_t at, const Bytes& bytes) {
        Bytes b = good;
        Patch(b, at, bytes);
        return b;
    };
    Bytes random(65536);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (auto& b : random) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const size_t preface = FindKey(good, "06.0e.2b.34.02.53.01.01.0d.01.01.01.01.01.2f.00");
    // The duration value takes 8 bytes; the next item's 2-byte tag and 2-byte length take 4 more
    // before its value starts.
    const uint64_t eubcAt = layout.indexDurationOffset + 8 + 4;

    struct Case {
        const char* name;
        Bytes file;
        const char* expected;  // a line of the printed chain; empty: the import succeeds
    };
    // The patches at +16 hit the length field behind a key. 0x89 announces nine more length bytes;
    // 0x83, 0, 0, 40 gives a length of just 40; 0x83 with three 0xff gives 16777215, far more than
    // the file holds. The primer count becomes 4294967295 and the partition offset 2^60, so the
    // reader must check both against the file before it trusts them.
    const Case cases[] = {
        {"empty", {}, "*Error* I_RPH: No Partition Header found\n"},
        {"36 bytes", Bytes(good.begin(), good.begin() + 36), "*Error* I_RPH: No Partition Header found\n"},
        {"random", random, "*Error* I_gPHS: First KLV of Partition at 0x0 is not a Partition Pack\n"},
        {"BER 0x89", patched(16, {0x89}), "*Error* I_gPHS: PartitionPack is empty or damaged\n"},
        {"short pack", patched(16, {0x83, 0, 0, 40}), "*Error* I_gPHS: PartitionPack is empty or damaged\n"},
        {"set past its stretch", patched(preface + 16, {0x83, 0xff, 0xff, 0xff}), "*Error* MX_M_const: Damaged KLV in Metadata\n"},
        {"BER 0x89 in a set", patched(preface + 16, {0x89}), "*Error* MX_M_const: Damaged KLV in Metadata\n"},
        {"huge primer count", patched(layout.primerOffset + 20, {0xff, 0xff, 0xff, 0xff}),
         "*Error* MX_M_const: Damaged KLV in Metadata\n"},
        {"partition offset past the end", patched(layout.ripOffset + 20 + 12 + 4, Be64(uint64_t(1) << 60)),
         "*Error* I_RPH: No Partition Header found\n"},
        {"no descriptor", with([](auto& o) { o.descriptor = false; }), "*Error* I_mEFH: No valid Source Tracks found\n"},
        {"interlaced without line map", with([](auto& o) { o.frameLayout = 1; o.emptyLineMap = true; }),
         "*Error* I_mEFH: No valid Source Tracks found\n"},
        {"duplicate reference", with([](auto& o) { o.duplicateReference = true; }), "*Error* I_mEFH: No Source Tracks\n"},
        {"EditUnitByteCount 0", patched(eubcAt, {0, 0, 0, 0}), "*Error* I_bFWI: No constant EditUnitByteCount\n"},
        {"IndexDuration 2^40", patched(layout.indexDurationOffset, Be64(uint64_t(1) << 40)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, written anew each time; the importer of the case before
        // is gone by then.
        MXF::MXImporter importer(WriteFile(dir, "hostile.mxf", c.file));
        Imported r = ImportFile(importer);
        // An empty expectation means the import has to succeed.
        if (!*c.expected) {
            ASSERT_EQ(r.result, 0u) << r.stderrText;
            // Only the edit units the essence holds get runs.
            ASSERT_EQ(importer.ClipTracks.size(), 1u);
            EXPECT_EQ(importer.ClipTracks[0].media->GetRunCount(), 4u);
            EXPECT_EQ(importer.Duration, 4);
            continue;
        }
        EXPECT_EQ(r.result, 0x80000008u);
        // rfind with position 0 matches at the start only, so the chain must open with this line;
        // the next check accepts its line anywhere in the text.
        EXPECT_EQ(r.stderrText.rfind("I_IDR: Error in " + dir + "/hostile.mxf\n", 0), 0u) << r.stderrText;
        EXPECT_NE(r.stderrText.find(c.expected), std::string::npos) << r.stderrText;
    }
}

// Imports a file whole, cuts it inside the fifth frame and imports it again. The importer has to
// manage with what comes before the cut and count only complete edit units.
TEST(JastroImporter, ACopyCutInsideItsLastFrameKeepsTheFramesBeforeTheCut) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string dir = vesk_test::ScratchDir();
    std::string op1a;
    // Called for the path; the returned frames are not needed.
    VcFrames(dir, &op1a);
    MXF::MXImporter whole(op1a);
    ASSERT_EQ(ImportFile(whole).result, 0u);
    ASSERT_EQ(whole.IndexedDuration, 5);
    const Bytes bytes = vesk_test::ReadFileBytes(op1a);
    // Refers into the first importer's runs, so `whole` has to stay alive until the cut has been
    // made.
    const auto& last = whole.ClipTracks[0].media->LastRun();
    // Cut halfway through the last picture: the footer and the random index pack go with it.
    const std::string cut = WriteFile(dir, "cut.mxf", Bytes(bytes.begin(), bytes.begin() + last.position + last.bytes / 2));
    MXF::MXImporter importer(cut);
    Imported r = ImportFile(importer);
    ASSERT_EQ(r.result, 0u) << r.stderrText;
    // The four whole frames.
    EXPECT_EQ(importer.IndexedDuration, 4);
    EXPECT_EQ(importer.Duration, 4);
    // Picture and sound must both end at four, so that no track is longer than the clip.
    for (const auto& ct : importer.ClipTracks) EXPECT_EQ(ct.media->GetDuration(), 4) << ct.media->GetKind();
}

// Checks a long file without writing long content: the importer must make one run for each of the
// 200000 edit units and still compute positions and lookups correctly at the far end.
TEST(JastroImporter, SparseFileOf200000EditUnitsGetsOneRunEachAndMediainfosFrameCount) {
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string path = vesk_test::ScratchDir() + "/sparse.mxf";
    const uint64_t units = 200000, frameSize = 1000;
    jastro_test::WriteSparseOpAtom(path, units, frameSize);
    MXF::MXImporter importer(path);
    Imported r = ImportFile(importer);
    ASSERT_EQ(r.result, 0u) << r.stderrText;
    EXPECT_EQ(importer.Duration, MediainfoFrameCount(path));
    ASSERT_EQ(importer.ClipTracks.size(), 1u);
    const Timeline::MTMedia* video = importer.ClipTracks[0].media;
    ASSERT_EQ(video->GetRunCount(), units);
    // Builds the same file description again for its layout alone; the returned bytes are dropped.
    // The options must match the units and frame size written above, or the expected position is
    // wrong.
    jastro_test::OpAtomOptions o;
    o.sparseFrames = units;
    o.sparseFrameSize = frameSize;
    jastro_test::OpAtomLayout layout;
    jastro_test::BuildOpAtom(o, &layout);
    // The last unit has index 199999, so an error of even one byte per unit would add up to a
    // large difference here.
    EXPECT_EQ(uint64_t(video->LastRun().position), layout.essenceStart + (units - 1) * layout.editUnitByteCount + 20);
    // With one frame per run, the frame number and the run's index are the same.
    EXPECT_EQ(video->FindRun(123456) - video->RunsBegin(), 123456);
    // The file's nominal size is over 200 MB, with 200000 frames of 1000 bytes each, so it is not
    // left behind.
    std::remove(path.c_str());
}
