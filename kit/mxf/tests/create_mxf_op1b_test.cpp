// The one-file OP1b writer end to end: x264 long-GOP frames and two sox channels written through a
// stream file, read back by ffprobe, ffmpeg, the library's OP1b reader and the plain entry
// points; the period cuts, padding and odd-length cases; refusals and write failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "assembled_files.h"
#include "mostel/log.h"
#include "op1b_recorder.h"
#include "op1b_source.h"
#include "vardo/create_mxf_op1b.h"
#include "vardo/mxf_utility.h"
#include "vardo/op1b_layout.h"
#include "vardo/read_mxf_op1b.h"
#include "vardo/readop1b.h"
#include "vesk_test/support.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;
using op1b_test::Frame;
using op1b_test::PictureHashes;
using op1b_test::RandomIndex;
using op1b_test::Record;
using op1b_test::Recording;

namespace {

// Builds clips in memory, records them to scratch files and compares what comes back with what
// went in. NewClip supplies a Recording that a test fills with frames, channels, standard and clip
// type; Record writes it, and CReadMXFOp1b, RandomIndex or outside tools then examine the file.
// The refusal and metadata tests drive CCreateMXFOp1b directly, where order counts: standard and
// clip type before Open, clip XML and thumbnail after it, then frames, then Close. The last test
// works on COp1bBase in memory, without a file.
constexpr unsigned int k25p = 0x02000099;
constexpr unsigned int k2997p = 0x0200005E;

// The clips of these tests: 25p unless changed, timecode 01:00:00:00.
Recording NewClip() {
    Recording clip;
    for (int i = 0; i < 32; ++i) clip.umid.data[i] = static_cast<uint8_t>(0x20 + i);
    // Counted in frames: 3600 seconds x 25. A test that changes the standard keeps the count, so
    // its timecode is then a different time of day.
    clip.startTimecode = 90000;
    clip.packageName = "One-file take 1";
    return clip;
}

using Op1bWriter = ScratchTest;

TEST_F(Op1bWriter, LongGOPClipReadsBackEverywhere) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("sox");
    const auto& source = op1b_test::Source();
    ASSERT_EQ(source.frames.size(), op1b_test::kFrames);
    Recording clip = NewClip();
    clip.frames = source.frames;
    clip.channels = source.channels;
    const std::string path = Path("clip.mxf");
    ASSERT_EQ(Record(path, clip, true), 0);

    const auto probe = vesk_test::Run("ffprobe -v error -count_frames -show_entries "
                                      "stream=codec_name,nb_read_frames,duration_ts -of csv=p=0 " +
                                      vesk_test::ShellQuote(path));
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NE(probe.output.find("h264,"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find(",10"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("unknown,10"), std::string::npos) << probe.output;  // the ANC track
    // Ten frames at 25 a second hold 1920 samples each at 48 kHz, hence 19200.
    EXPECT_NE(probe.output.find("pcm_s24le,19200"), std::string::npos) << probe.output;

    // Decoded pictures equal those of the raw stream; the sound is the samples written.
    vesk_test::WriteFileBytes(Path("source.264"), source.stream);
    // Hashes of the raw stream, decoded by the same tool, serve as the reference, so a difference
    // can only come from the wrapping and not from the lossy encoding.
    const auto expected = PictureHashes("-i " + vesk_test::ShellQuote(Path("source.264")));
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(PictureHashes("-i " + vesk_test::ShellQuote(path) + " -map 0:v"), expected);
    for (int c = 0; c < 2; ++c) {
        const std::string pcm = Path("ch" + std::to_string(c) + ".raw");
        ASSERT_EQ(vesk_test::Run("ffmpeg -v error -i " + vesk_test::ShellQuote(path) + " -map 0:a:" +
                                 std::to_string(c) + " -f s24le " + vesk_test::ShellQuote(pcm)).exitCode, 0);
        // The raw 24-bit little-endian output has the layout of the source channel, so the bytes
        // compare directly and a swapped channel would fail.
        EXPECT_EQ(vesk_test::ReadFileBytes(pcm), source.channels[c]) << c;
    }
    // Key-frame flags (0xC4 marks a key frame) and presentation times follow the index entries.
    const auto packets = vesk_test::Run("ffprobe -v error -select_streams v -show_entries packet=pts,flags "
                                        "-of csv=p=0 " + vesk_test::ShellQuote(path));
    std::istringstream lines(packets.output);
    std::string line;
    std::vector<long long> pts;
    // The loop header has no increment because i counts packets, not lines: it moves on only at
    // the end of the body, after a real packet line, and so stays in step with source.frames.
    for (unsigned int i = 0; i < 10 && std::getline(lines, line);) {
        if (line.empty() || line[0] == '[') continue;  // the demuxer's notes
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        pts.push_back(std::stoll(line.substr(0, comma)));
        // The flags field follows the comma and starts with K for a key frame, so this must be
        // true exactly for the frames written with 0xC4.
        EXPECT_EQ(line[comma + 1] == 'K', source.frames[i].flags == 0xC4) << i << " " << line;
        ++i;
    }
    // Guards the indexing below, since the loop above also ends early when ffprobe prints fewer
    // packets.
    ASSERT_EQ(pts.size(), 10u);
    for (unsigned int s = 0; s < 10; ++s) {
        // Only distances from the first packet are compared, so a constant start offset in the
        // file does not matter. Packets come in stored order, and source.display gives the place
        // of each in display order.
        EXPECT_EQ(pts[s] - pts[0], static_cast<long long>(source.display[s]) - source.display[0]) << s;
    }

    // The library's reader finds every frame at its index entry.
    const Bytes file = vesk_test::ReadFileBytes(path);
    Stream stream;
    CReadMXFOp1b reader;
    ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
    EXPECT_EQ(reader.GetDuration(), 10u);
    EXPECT_EQ(reader.GetAudioCh(), 2);
    EXPECT_EQ(reader.GetBytesPerSample(), 3);
    EXPECT_EQ(reader.GetAudioDataSize(), 19200u * 3);
    EXPECT_EQ(reader.GetXMLDataSize(), 6u);
    EXPECT_EQ(reader.GetThumbnailWidth(), 80u);
    for (unsigned int i = 0; i < 10; ++i) {
        VIDEOFRAMEINFOTag info{};
        ASSERT_EQ(reader.GetVideoInfo(i, info), 0) << i;
        const Frame& f = source.frames[i];
        EXPECT_EQ(info.temporalOffset, f.temporalOffset);
        EXPECT_EQ(info.keyFrameOffset, f.keyFrameOffset);
        EXPECT_EQ(info.flags, f.flags);
        // The range has to lie inside the file before the iterators below are formed from it.
        ASSERT_LE(info.offset + f.bytes.size(), file.size());
        // The offset counts from the start of the file and points at the first byte of the frame
        // itself, past its key and length.
        EXPECT_EQ(Bytes(file.begin() + static_cast<long long>(info.offset),
                        file.begin() + static_cast<long long>(info.offset + f.bytes.size())),
                  f.bytes)
            << i;
    }
    reader.Close();

    // The plain entry points see the same clip.
    Op1bReadRequest request{};
    request.path = path.c_str();
    // The third argument selects the operation and is also the value returned on success. This
    // call has to come first: the header functions below take neither path nor handle and work on
    // the clip selected here.
    ASSERT_EQ(Readop1b(&request, nullptr, 1), 1);
    EXPECT_EQ(Readop1bHeaderSize(), 0x20000u);
    Bytes header(0x20000);
    EXPECT_EQ(Readop1bHeader(header.data()), 1);
    // The header region is exactly 0x20000 bytes long, which is also where the first body
    // partition starts in the next test.
    EXPECT_EQ(header, Bytes(file.begin(), file.begin() + 0x20000));
    request.frame = 4;
    VIDEOFRAMEINFOTag info{};
    EXPECT_EQ(Readop1b(&request, &info, 2), 2);
    EXPECT_EQ(request.duration, 10u);
    EXPECT_EQ(Readop1b(&request, nullptr, 4), 4);
}

// 130 frames at 29.97p with two channels: periods of 60, 60 and 10 frames; 1001-byte frames go
// out as 1004 bytes.
TEST_F(Op1bWriter, PeriodsPaddingAndPartialPeriod) {
    Recording clip = NewClip();
    clip.standard = k2997p;
    for (unsigned int i = 0; i < 130; ++i) {
        Frame f;
        f.bytes.assign(1001, static_cast<uint8_t>(i));
        f.flags = i % 15 == 0 ? 0xC4 : 0x22;
        // The distance back to the key frame, zero or negative: frame 17 has 17 % 15 = 2 and
        // stores -2, pointing at frame 15.
        f.keyFrameOffset = static_cast<int8_t>(-static_cast<int>(i % 15));
        clip.frames.push_back(f);
    }
    // 130 frames are 26 patterns of five, so 26 x 8008 = 208208 samples per channel.
    const long long samples = DurationToAudioSample(k2997p, 130, 48000);
    for (int c = 0; c < 2; ++c) {
        Bytes ch(static_cast<size_t>(samples) * 3);
        // The factor is 5 for the first channel and 6 for the second, so their bytes differ and a
        // mix-up of channels is noticed.
        for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<uint8_t>(i * (c + 5));
        clip.channels.push_back(ch);
    }
    const std::string path = Path("periods.mxf");
    std::vector<long long> results;
    ASSERT_EQ(Record(path, clip, true, &results), 0);
    ASSERT_EQ(results.size(), 130u);
    // The writer reports the padded size, so each result is 1004 and not the 1001 bytes handed in.
    EXPECT_TRUE(std::all_of(results.begin(), results.end(), [](long long n) { return n == 1004; }));

    const Bytes file = vesk_test::ReadFileBytes(path);
    const auto rip = RandomIndex(file);
    // Header, three periods of 8 partitions (picture essence and index, ANC pair, two per
    // channel), footer.
    ASSERT_EQ(rip.size(), 26u);
    EXPECT_EQ(rip[0], (std::pair<uint64_t, uint32_t>{0, 0}));
    EXPECT_EQ(rip[1], (std::pair<uint64_t, uint32_t>{0x20000, 1}));
    // The second value of an entry is the body stream number. Essence partitions carry 1 to 4, and
    // the index partition behind each carries 0 because it holds no essence.
    const std::vector<uint32_t> sids = {1, 0, 2, 0, 3, 0, 4, 0};
    // i starts at 1 to skip the header and stops before the footer; (i - 1) % 8 is the place
    // within a period, so entry 17 is again picture essence.
    for (size_t i = 1; i + 1 < rip.size(); ++i) EXPECT_EQ(rip[i].second, sids[(i - 1) % 8]) << i;
    // The third period's picture index follows ten frames of 20 + 1004 bytes.
    EXPECT_EQ(rip[18].first - rip[17].first, 156u + 10u * 1024u);

    Stream stream;
    CReadMXFOp1b reader;
    ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
    EXPECT_EQ(reader.GetDuration(), 130u);
    // The reported size is that of one channel, not the sum of both.
    EXPECT_EQ(reader.GetAudioDataSize(), static_cast<unsigned long long>(samples) * 3);
    VIDEOFRAMEINFOTag info{};
    ASSERT_EQ(reader.GetVideoInfo(129, info), 0);
    EXPECT_EQ(Bytes(file.begin() + static_cast<long long>(info.offset),
                    file.begin() + static_cast<long long>(info.offset) + 1001),
              clip.frames[129].bytes);
    AUDIODATAINFOTag audio{};
    // Frame 125 lies in the third period, frames 120 to 129. The answer describes the whole sound
    // partition of that period, 16016 samples or 48048 bytes, which is why it is compared with the
    // tail of the channel.
    ASSERT_EQ(reader.GetAudioInfo(125, 1, audio), 0);
    EXPECT_EQ(audio.size, static_cast<uint64_t>(DurationToAudioSample(k2997p, 10, 48000)) * 3);
    EXPECT_EQ(Bytes(file.begin() + static_cast<long long>(audio.offset),
                    file.begin() + static_cast<long long>(audio.offset + audio.size)),
              Bytes(clip.channels[1].end() - static_cast<long long>(audio.size), clip.channels[1].end()));
    reader.Close();
}

// Without sound, Close cuts the last short period; a file whose length before the random index
// pack is odd loses the padding byte again.
TEST_F(Op1bWriter, OddLengthAndPictureOnly) {
    Recording clip = NewClip();
    // The low byte of the clip type is the number of sound channels: 0x101 has one, and 0x100
    // further down has none.
    clip.clipType = 0x101;
    // Two frames at this rate span 3204 samples; one fewer is given because 3204 x 3 bytes would
    // be even.
    clip.channels.push_back(Bytes(3203 * 3, 0x11));  // 9609 sample bytes: an odd offset from here on
    for (unsigned int i = 0; i < 2; ++i) {
        Frame f;
        f.bytes.assign(64, static_cast<uint8_t>(i + 1));
        f.flags = i == 0 ? 0xC4 : 0x22;
        clip.frames.push_back(f);
    }
    clip.standard = k2997p;
    const std::string odd = Path("odd.mxf");
    ASSERT_EQ(Record(odd, clip, true), 0);
    const Bytes file = vesk_test::ReadFileBytes(odd);
    const auto rip = RandomIndex(file);  // the file ends with the pack, not with a padding byte
    ASSERT_FALSE(rip.empty());
    // The last entry is the footer, which holds no essence and so has stream number 0.
    EXPECT_EQ(rip.back().second, 0u);

    clip.clipType = 0x100;
    // The channels must go together with the clip type, as the same Recording is used again for a
    // clip declared without sound.
    clip.channels.clear();
    const std::string still = Path("picture.mxf");
    ASSERT_EQ(Record(still, clip, true), 0);
    Stream stream;
    CReadMXFOp1b reader;
    ASSERT_EQ(reader.Open(still.c_str(), stream.io), 0);
    EXPECT_EQ(reader.GetDuration(), 2u);
    EXPECT_EQ(reader.GetAudioCh(), 0);
    reader.Close();
    // Header, picture essence, picture index, ANC pair, footer.
    EXPECT_EQ(RandomIndex(vesk_test::ReadFileBytes(still)).size(), 6u);
}

TEST_F(Op1bWriter, RefusalsAndFailures) {
    LogCapture log;
    struct Case {
        const char* name;
        unsigned int standard, clipType, compression;
        size_t packageName;
        long status;
        const char* message;
    };
    // In the clip type the low byte counts channels, so 0x111 means 17, and the digit above it
    // counts pictures, so 0x202 means two. Each row spoils one setting and leaves the others
    // acceptable, so the status belongs to that setting.
    const Case cases[] = {
        {"unlisted standard", 0x01000001, 0x102, 0x1000C100, 1, 0xFFF8FFFE, "Invalid argument."},
        {"17 channels", k25p, 0x111, 0x1000C100, 1, 0xFFF8FFFA, "Unsupported clip type."},
        {"two pictures", k25p, 0x202, 0x1000C100, 1, 0xFFF8FFFA, "Unsupported clip type."},
        {"long name", k25p, 0x102, 0x1000C100, 256, 0xFFF8FFFE, "Invalid argument."},
        {"720 lines interlaced", 0x0100007C, 0x102, 0x1000C200, 1, 0xFFF8FFFF, "CheckFormat Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neighbouring cases expect the same message, so one left over from the case before would
        // hide a missing one.
        log.Clear();
        Stream stream;
        CCreateMXFOp1b writer;
        writer.SetVideoStandard(c.standard);
        writer.SetCompType(c.compression);
        // The setters' results are ignored here on purpose of the check: SetClipType reports 0x202
        // itself, as shown below, and Open must still refuse the clip afterwards.
        writer.SetClipType(c.clipType);
        writer.SetPackageName(std::string(c.packageName, 'n'));
        EXPECT_EQ(writer.Open(Path("refused.mxf").c_str(), stream.io), c.status);
        EXPECT_TRUE(log.HasMessage(c.message));
        EXPECT_FALSE(writer.IsOpened());
        // A refused Open must not leave a file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(Path("refused.mxf")));
    }
    CCreateMXFOp1b writer;
    EXPECT_EQ(writer.SetClipType(0x202), 0xFFF8FFFA);
    EXPECT_EQ(writer.SetBytesPerSample(4), 0xFFF8FFFE);
    // Clip XML is accepted only while a file is open; the same call succeeds after Open in the
    // next block.
    EXPECT_EQ(writer.SetXMLData(reinterpret_cast<const unsigned char*>("x"), 1), 0xFFF8FFFC);
    EXPECT_EQ(writer.SetVideoStandard(0x0100007C), 0);
    // Depends on the standard set just above: 60 frames, about two seconds, before a new set of
    // partitions starts.
    EXPECT_EQ(writer.GetPartitionFrame(), 60u);
    EXPECT_EQ(writer.RegisterCallback(nullptr), 0xFFF8FFFF);

    // Close right after Open leaves an empty file; thumbnails other than format 0 are refused.
    {
        Stream stream;
        CCreateMXFOp1b w;
        w.SetVideoStandard(k25p);
        w.SetClipType(0x102);
        // Open writes nothing yet. The header goes out with the first frame, so closing without
        // one leaves a length of 0.
        ASSERT_EQ(w.Open(Path("empty.mxf").c_str(), stream.io), 0);
        const unsigned char thumb[4] = {};
        EXPECT_EQ(w.SetThumbnailData(thumb, 4, 2, 2, 1), 0xFFF8FFFA);
        EXPECT_EQ(w.SetXMLData(thumb, 4), 0);
        EXPECT_EQ(w.Close(), 0);
        EXPECT_EQ(std::filesystem::file_size(Path("empty.mxf")), 0u);
    }
    // A full device: the header cannot be written and the frame is refused.
    {
        log.Clear();
        Stream stream;
        CCreateMXFOp1b w;
        w.SetVideoStandard(k25p);
        w.SetClipType(0x100);
        // On Linux this device opens normally and fails each write for lack of space, so Open
        // succeeds and the error appears only at the first frame, when the header is due.
        ASSERT_EQ(w.Open("/dev/full", stream.io), 0);
        EXPECT_EQ(Put(stream.io, Bytes(64, 1), [&](StreamPiece* p) { return w.WriteVideo(p, 0, 0, 0xC4); }), -1);
        EXPECT_TRUE(log.HasMessage("Write Header Error."));
        // The failed write has already ended the session, and the Close that follows must still
        // return 0 so that ordinary cleanup code works.
        EXPECT_FALSE(w.IsOpened());
        EXPECT_EQ(w.Close(), 0);
    }
}

// The caller's clip XML, thumbnail and DMS-1 values end up in the final header.
TEST_F(Op1bWriter, FrameworksAndDescriptiveMetadata) {
    const std::string path = Path("frameworks.mxf");
    const std::string xml = "<?xml version=\"1.0\"?><Clip take=\"4\"/>";
    Bytes thumbnail(300);
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = static_cast<uint8_t>(i * 7);
    {
        // Writer and stream live in this inner block so that both are gone before the reader opens
        // the same path.
        Stream stream;
        CCreateMXFOp1b writer;
        writer.SetVideoStandard(k25p);
        writer.SetClipType(0x100);
        CDescriptiveMetadata dms;
        dms.SetTakeNumber(4);
        dms.SetSceneNumber("12A");
        writer.SetDescriptiveMetadata(dms);
        const unsigned char uid[16] = {9};
        ASSERT_EQ(writer.SetIdentification("Acme", "Deck", "1.2", uid), 0);
        ASSERT_EQ(writer.Open(path.c_str(), stream.io), 0);
        // The length is passed as an unsigned short, so a longer document than 65535 bytes would
        // be cut by the cast.
        ASSERT_EQ(writer.SetXMLData(reinterpret_cast<const unsigned char*>(xml.data()),
                                    static_cast<unsigned short>(xml.size())), 0);
        ASSERT_EQ(writer.SetThumbnailData(thumbnail.data(), 300, 16, 9, 0), 0);
        ASSERT_EQ(writer.SetThumbnailPosition(1), 0);
        for (unsigned int i = 0; i < 3; ++i) {
            // 40 is already a multiple of four, so the result equals the size handed in, unlike
            // the 1001-byte frames above.
            ASSERT_EQ(Put(stream.io, Bytes(40, 1), [&](StreamPiece* p) { return writer.WriteVideo(p, 0, 0, 0xC4); }),
                      40);
        }
        ASSERT_EQ(writer.Close(), 0);
    }
    Stream stream;
    CReadMXFOp1b reader;
    ASSERT_EQ(reader.Open(path.c_str(), stream.io), 0);
    ASSERT_EQ(reader.GetXMLDataSize(), xml.size());
    // GetXMLData gets no buffer length, so the buffer must be sized from GetXMLDataSize first; the
    // thumbnail below works the same way.
    Bytes readXML(xml.size());
    EXPECT_EQ(reader.GetXMLData(readXML.data()), 0);
    EXPECT_EQ(readXML, Bytes(xml.begin(), xml.end()));
    ASSERT_EQ(reader.GetThumbnailDataSize(), 300u);
    Bytes readThumbnail(300);
    EXPECT_EQ(reader.GetThumbnailData(readThumbnail.data()), 0);
    EXPECT_EQ(readThumbnail, thumbnail);
    // The placeholder made at Open fixed the picture size; later calls replace the bytes only.
    EXPECT_EQ(reader.GetThumbnailWidth(), 80u);
    reader.Close();
    const Bytes file = vesk_test::ReadFileBytes(path);
    const Bytes header(file.begin(), file.begin() + 0x8000);
    // The two 16-byte labels differ only in their next-to-last byte, so each needs its own search.
    for (const char* label : {"06 0E 2B 34 04 01 01 04 0D 01 04 01 01 02 02 01",
                              "06 0E 2B 34 04 01 01 04 0D 01 04 01 01 02 03 01"}) {
        const Bytes l = FromHex(label);
        EXPECT_NE(std::search(header.begin(), header.end(), l.begin(), l.end()), header.end()) << label;
    }
    const Bytes acme = {0, 'A', 0, 'c', 0, 'm', 0, 'e'};  // UTF-16 big-endian
    EXPECT_NE(std::search(header.begin(), header.end(), acme.begin(), acme.end()), header.end());
}

// The layout on its own: the numbers the writer relies on.
TEST(Op1bLayout, SizesUMIDsAndANCUnits) {
    COp1bBase silent(k25p, 0x1000C100, 3, 0x100);
    ASSERT_EQ(silent.Initialize(false), 0);
    EXPECT_EQ(silent.GetBodyPartitionSize(false, true), 140u);
    COp1bBase layout(k25p, 0x1000C100, 3, 0x103);
    ASSERT_EQ(layout.Initialize(false), 0);
    // The pack is 16 bytes larger than without sound, the length of one label. It does not grow
    // with each channel: the two-channel clip above also has 156.
    EXPECT_EQ(layout.GetBodyPartitionSize(false, true), 156u);
    unsigned char* header = nullptr;
    ASSERT_EQ(layout.GetHeaderData(&header), 0);
    // GetHeaderData hands over a buffer that the caller must release with free, so it goes back
    // here before the pointer is used again.
    std::free(header);
    // 17 channels again, refused by the layout itself and not only by the writer.
    EXPECT_EQ(COp1bBase(k25p, 0, 3, 0x111).Initialize(false), 0xFFF8FFFA);

    // Sound channel 3 of a UMID whose byte 23 is 0x7F: byte 23 0x42, byte 10 0x08.
    MXFUMIDTag umid{};
    umid.data[23] = 0x7F;
    ASSERT_EQ(layout.SetUMID(umid), 0);
    ASSERT_EQ(layout.GetHeaderData(&header), 0);
    // The UMID set above is zero except for byte 23, so the derived one is zero except for the two
    // bytes written here.
    Bytes expected(32, 0);
    expected[10] = 0x08;
    expected[23] = 0x42;
    // The bytes are copied because the buffer is freed before the search.
    const Bytes bytes(header, header + 0x8000);
    std::free(header);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end());

    unsigned char unit[512];
    ASSERT_EQ(COp1bBase::CreateDummyANC(unit), 1);
    // After the 16-byte key, 83 says that three length bytes follow. The length is 2, so the first
    // item ends at byte 22.
    EXPECT_EQ(ToHex(unit + 16, 6), "83 00 00 02 00 00");
    // The filler's key starts at byte 22 and its length at 38. 0x1D6 is 470, and 42 + 470 fills
    // the unit to exactly 512.
    EXPECT_EQ(ToHex(unit + 38, 4), "83 00 01 D6");
    const unsigned char payload[3] = {7, 8, 9};
    ASSERT_EQ(COp1bBase::CreateANCData(payload, 3, unit), 1);
    // The value is two count bytes, 01 00, and the three payload bytes, so its length is 5. The
    // filler then starts at 25 and shrinks to 0x1D3 = 467 bytes, again ending at 512.
    EXPECT_EQ(ToHex(unit + 16, 9), "83 00 00 05 01 00 07 08 09");
    EXPECT_EQ(ToHex(unit + 41, 4), "83 00 01 D3");
    // With 471 bytes the first item takes 20 + 2 + 471 = 493, leaving 19 where the filler's key
    // and length need 20. The array holds only 3 bytes, so this call relies on the length being
    // refused before the payload is read.
    EXPECT_EQ(COp1bBase::CreateANCData(payload, 471, unit), 0);
    unsigned char kl[24];
    ASSERT_EQ(layout.GetKLData(0x30002, 9609, kl), 0);
    // The last four key bytes, then the length in its long form: 87 announces seven bytes, and
    // 0x2589 is 9609. Key and length together fill the 24 bytes of kl.
    EXPECT_EQ(ToHex(kl + 12, 12), "16 01 0C 01 87 00 00 00 00 00 25 89");
    EXPECT_EQ(layout.GetKLData(0x30100, 4, nullptr), 0xFFF8FFFE);
}

}  // namespace
