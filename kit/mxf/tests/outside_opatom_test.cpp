// OP-Atom files made by ffmpeg (KLV fill behind the partition packs, frame-wrapping labels on
// clip-laid essence, wave descriptors) through the OP-Atom readers and the header-only reader,
// checked against ffprobe and ffmpeg's own packets; frame-wrapped and OP1a files refused; files
// cut inside the essence or with a damaged essence length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include "mostel/log.h"
#include "op1b_recorder.h"
#include "op1b_source.h"
#include "test_files.h"
#include "vardo/extract_meta_data.h"
#include "vardo/mxf_labels.h"
#include "vardo/read_mxf_audio.h"
#include "vardo/read_mxf_header.h"
#include "vardo/read_mxf_video.h"
#include "vesk_test/support.h"

using namespace mxf_test;
using kivo_middle_common::LogCapture;
using vesk_test::ShellQuote;

namespace {

// One file made by ffmpeg, with what ffprobe says of it.
struct Made {
    std::string path;
    std::map<std::string, std::string> probe;  // stream and format entries, "TAG:" keys included
};

// The entries of all sections land in one map keyed by the text before the first '=', so a value
// that holds '=' itself stays whole. emplace keeps the first value of a key that comes twice: a
// stream's entry wins over the format's, which ffprobe prints later.
std::map<std::string, std::string> Probe(const std::string& path) {
    const auto run = vesk_test::Run("ffprobe -v error -show_streams -show_format -of default=noprint_wrappers=1 " +
                                    ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> entries;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) entries.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return entries;
}

// Made once per process: `args` are ffmpeg's input and codec options, %O the output.
const Made& FromFfmpeg(const std::string& name, const std::string& args) {
    // The file name alone is the key, so a second call with the same name and other args gets the
    // first file back. References handed out stay valid as the map grows, because std::map does
    // not move its nodes.
    static std::map<std::string, Made> made;
    static const std::string dir = ProcessFolder("ffmpeg-opatom");
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    Made m;
    m.path = dir + "/" + name;
    std::string line = "ffmpeg -v error -y " + args;
    // args must contain %O: without it find answers npos and replace throws std::out_of_range.
    line.replace(line.find("%O"), 2, ShellQuote(m.path));
    const auto run = vesk_test::Run(line);
    // A failed run is reported but still stored, as a function that returns a reference cannot use
    // ASSERT. Later probe.at() calls then throw for the entries that are absent.
    EXPECT_EQ(run.exitCode, 0) << line << "\n" << run.output;
    m.probe = Probe(m.path);
    return made.emplace(name, m).first->second;
}

// Five 4:1:1 frames of 120000 bytes each (10 DIF sequences of 150 blocks of 80 bytes). The
// frame-wrapping and cutting tests below have both numbers written in, so a change here must be
// made there too.
const Made& DV25() {
    return FromFfmpeg("dv25.mxf", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 5 -pix_fmt yuv411p "
                                  "-c:v dvvideo -f mxf_opatom %O");
}
const Made& DV50() {
    return FromFfmpeg("dv50.mxf", "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -pix_fmt yuv422p "
                                  "-c:v dvvideo -b:v 50M -f mxf_opatom %O");
}
const Made& PCM(int bits, bool ntsc) {
    // Both parameters go into the name because FromFfmpeg looks files up by name only; two
    // variants sharing a name would silently test the same file.
    const std::string name = "pcm" + std::to_string(bits) + (ntsc ? "-2997" : "") + ".mxf";
    // A short clip: the whole file is smaller than the 32 KB the readers look at first.
    return FromFfmpeg(name, std::string("-f lavfi -i sine=frequency=440:sample_rate=48000 -t ") +
                                (ntsc ? "1.001" : "0.2") + " -c:a pcm_s" + std::to_string(bits) + "le " +
                                (ntsc ? "-mxf_audio_edit_rate 30000/1001 " : "") + "-f mxf_opatom %O");
}

// ffmpeg's packets of the file's one stream, concatenated.
Bytes Packets(const std::string& path, const std::string& format) {
    const std::string out = path + "." + format;
    // Stream copy hands the packets on undecoded, so the output can be compared with the essence
    // byte by byte. The output lies next to the input, and -y lets a repeated call overwrite it.
    const auto run = vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(path) + " -c copy -f " + format + " " +
                                    ShellQuote(out));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return vesk_test::ReadFileBytes(out);
}

// Names `path` to the reader and opens it with its header read: the first failing result.
template <class Reader>
long OpenFile(Reader& reader, Stream& stream, const std::string& path) {
    // The name has to be set before Open, which is not tried when naming fails.
    const long named = reader.SetFilename(path.c_str());
    return named != 0 ? named : reader.Open(stream.io, true);
}

// ffprobe prints UMIDs as "0x" and 64 upper-case hex digits.
std::string UmidText(const unsigned char* umid) {
    std::string hex = ToHex(umid, 32);
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    // toupper is undefined for negative values, hence the detour over unsigned char.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "0x" + hex;
}

// Reads local tag 0x4401 of the given package set. The length goes in as the buffer size and has
// to come back as the full 32 bytes of a UMID.
template <class Reader>
std::string PackageUmid(Reader& reader, const MXFKEYTag& package) {
    unsigned char umid[32] = {};
    unsigned long length = sizeof umid;
    EXPECT_EQ(reader.ReadMetadata(package, 0x4401, umid, &length, nullptr), 0);
    EXPECT_EQ(length, 32u);
    return UmidText(umid);
}

// The rate is a rational of two big-endian 32-bit numbers, numerator first. Joined with '/' it has
// the form of ffprobe's r_frame_rate, for example "30000/1001" or "25/1", so no rounding enters
// the comparison.
template <class Reader>
std::string SampleRate(Reader& reader, const MXFKEYTag& descriptor) {
    unsigned char rate[8] = {};
    unsigned long length = sizeof rate;
    EXPECT_EQ(reader.ReadMetadata(descriptor, 0x3001, rate, &length, nullptr), 0);
    return std::to_string(BigEndian(rate, 4)) + "/" + std::to_string(BigEndian(rate + 4, 4));
}

// Where the second partition pack starts, walking the file's KLV packets from the first.
size_t SecondPartition(const Bytes& file) {
    size_t pos = 0;
    // 17 bytes are the 16-byte key and the first length byte, the least that can be looked at.
    for (int seen = 0; pos + 17 <= file.size();) {
        // Only the first four bytes of the OP-Atom label are used, the prefix that SMPTE keys
        // share. Byte 13 tells header, body and footer packs (02 to 04) from the primer (05) and
        // the random index (11). ++seen stands last in the chain so that it counts partition packs
        // only.
        if (std::memcmp(file.data() + pos, LABEL_OPATOM.data, 4) == 0 && file[pos + 4] == 0x02 &&
            file[pos + 5] == 0x05 && file[pos + 13] >= 0x02 && file[pos + 13] <= 0x04 && ++seen == 2) {
            return pos;
        }
        const uint8_t lead = file[pos + 16];
        // BER length: a lead byte below 0x80 is the length itself, otherwise its low seven bits
        // say how many length bytes follow. For 83 01 D4 C0, n is 3 and the length 120000, so the
        // next key lies 17 + 3 + 120000 bytes on.
        const size_t n = lead & 0x80 ? lead & 0x7F : 0;
        pos += 17 + n + static_cast<size_t>(n ? BigEndian(file.data() + pos + 17, n) : lead);
    }
    // 0 cannot be mistaken for a hit, as a second pack never starts at the beginning of the file.
    return 0;
}

// What one picture file must read as. `make` is a function pointer, so filling the table runs no
// ffmpeg; the file is made when its case comes up.
struct PictureCase {
    const char* what;
    const Made& (*make)();
    unsigned int frameSize, standard, compType;
};

class OutsideOpAtom : public ScratchTest {};

TEST_F(OutsideOpAtom, FfmpegPictureFilesReadAsFfprobeAndFfmpegDo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const PictureCase cases[] = {
        {"DV25 525/60", DV25, 120000, 0x0100007C, 0x400},
        {"DV50 625/50", DV50, 288000, 0x010000B2, 0x4800},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Made& made = c.make();
        const Bytes packets = Packets(made.path, "rawvideo");
        const unsigned long frames = std::stoul(made.probe.at("duration_ts"));
        // Besides checking the two tools against each other, this keeps the comparisons below
        // inside `packets`. It has to stop the test, since every frame is compared at i *
        // frameSize.
        ASSERT_EQ(packets.size(), frames * c.frameSize);

        // Declared before the reader, so the stream is destroyed after it and outlives it.
        Stream stream;
        CReadMXFVideo reader;
        ASSERT_EQ(OpenFile(reader, stream, made.path), 0);
        unsigned long value = 0;
        EXPECT_EQ(reader.GetFileType(&value), 0);
        EXPECT_EQ(value, CReadMXFBase::kFileTypeVideo);
        EXPECT_EQ(reader.GetTotalFrame(&value), 0);
        EXPECT_EQ(value, frames);
        EXPECT_EQ(reader.GetFrameDataSize(), c.frameSize);
        EXPECT_EQ(reader.GetVideoStandard(), c.standard);
        EXPECT_EQ(reader.GetCompType(), c.compType);
        EXPECT_EQ(SampleRate(reader, KEY_CDCI_ESSENCE_DESCRIPTOR), made.probe.at("r_frame_rate"));
        EXPECT_EQ(PackageUmid(reader, KEY_FILE_PACKAGE), made.probe.at("TAG:file_package_umid"));
        EXPECT_EQ(PackageUmid(reader, KEY_MATERIAL_PACKAGE), made.probe.at("TAG:material_package_umid"));
        for (unsigned int i = 0; i < frames; ++i) {
            unsigned char* data = nullptr;
            // ASSERT, so that a failed read never leads to a comparison through a null pointer.
            // Each frame obtained is given back with ReleaseFrameData before the next is asked
            // for.
            ASSERT_EQ(reader.GetFrameData(i, &data), 0) << i;
            EXPECT_EQ(std::memcmp(data, packets.data() + i * c.frameSize, c.frameSize), 0) << i;
            reader.ReleaseFrameData(data);
        }
        // The essence starts at the offset the reader reports.
        const Bytes file = vesk_test::ReadFileBytes(made.path);
        // The offset counts from the start of the file and points behind the essence element's key
        // and length, at the first byte of frame 0.
        unsigned long offset = 0;
        ASSERT_EQ(reader.GetDataOffset(&offset), 0);
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(offset), file.begin() + static_cast<long>(offset) +
                                                                     static_cast<long>(packets.size())),
                  packets);

        CReadMXFHeader header;
        ASSERT_EQ(header.ReadHeader(made.path.c_str()), 0);
        EXPECT_EQ(header.GetOperationalPattern(), 1);  // ffmpeg names the OP-Atom qualifier 03
        // The header size runs up to the next partition pack, so whatever lies in between, fill
        // included, counts as header.
        EXPECT_EQ(header.GetHeaderSize(), SecondPartition(file));
        EXPECT_FALSE(header.IsConsumerDV());
    }
}

TEST_F(OutsideOpAtom, FfmpegSoundFilesReadAsFfprobeAndFfmpegDo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        int bits;
        bool ntsc;
    } cases[] = {{16, false}, {24, false}, {16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.ntsc ? " bits, 29.97 edit rate" : " bits"));
        const Made& made = PCM(c.bits, c.ntsc);
        const Bytes samples = Packets(made.path, c.bits == 16 ? "s16le" : "s24le");
        // The sound is mono and duration_ts counts samples: 9600 samples give 19200 bytes at 16
        // bits and 28800 at 24.
        ASSERT_EQ(samples.size(), std::stoul(made.probe.at("duration_ts")) * static_cast<unsigned>(c.bits / 8));

        Stream stream;
        CReadMXFAudio reader;
        ASSERT_EQ(OpenFile(reader, stream, made.path), 0);
        unsigned long type = 0;
        EXPECT_EQ(reader.GetFileType(&type), 0);
        EXPECT_EQ(type, CReadMXFBase::kFileTypeAudio);
        // ffprobe's values are text, so the reader's numbers are turned into text as well.
        EXPECT_EQ(std::to_string(reader.GetSamplingRate()), made.probe.at("sample_rate"));
        EXPECT_EQ(std::to_string(reader.GetBitsPerSample()), made.probe.at("bits_per_sample"));
        long long size = 0;
        EXPECT_EQ(reader.GetDataSize(&size), 0);
        EXPECT_EQ(size, static_cast<long long>(samples.size()));
        EXPECT_EQ(PackageUmid(reader, KEY_FILE_PACKAGE), made.probe.at("TAG:file_package_umid"));
        EXPECT_EQ(PackageUmid(reader, KEY_MATERIAL_PACKAGE), made.probe.at("TAG:material_package_umid"));
        if (c.ntsc) {
            // The timecode track runs at the edit rate asked for: rounded base 30.
            unsigned char base[2] = {};
            unsigned long length = sizeof base;
            EXPECT_EQ(reader.ReadMetadata(KEY_TIMECODE_COMPONENT, 0x1502, base, &length, nullptr), 0);
            // 30000/1001 is about 29.97, which a two-byte whole-number base can only hold as 30.
            EXPECT_EQ(BigEndian(base, 2), 30u);
        }
        Bytes read;
        IStreamPieceAllocator* allocator = stream.io->GetLocalStreamPieceAllocator();
        while (read.size() < samples.size()) {
            // A read may deliver less than was asked for, so each round asks for what is still
            // missing and appends what came.
            StreamPiece* piece = allocator->Allocate(static_cast<unsigned long>(samples.size() - read.size()));
            const long long n = reader.Read(piece);
            if (n > 0) read.insert(read.end(), piece->GetPointer(), piece->GetPointer() + n);
            // The piece goes back before the assertion that may leave the test. That assertion
            // also ends the loop when a read delivers nothing or fails; otherwise it would never
            // finish.
            allocator->Deallocate(piece);
            ASSERT_GT(n, 0);
        }
        allocator->Release();
        EXPECT_EQ(read, samples);

        CReadMXFHeader header;
        ASSERT_EQ(header.ReadHeader(made.path.c_str()), 0);
        EXPECT_EQ(header.GetHeaderSize(), SecondPartition(vesk_test::ReadFileBytes(made.path)));
    }
}

// The essence element's key and where its value starts.
size_t EssenceValue(const Bytes& file, size_t& keyPos) {
    // Starts at the second partition and steps over whole KLV packets until byte 5 of a key is 02,
    // as in an essence element's key; partition packs have 05 there and fill has 01. keyPos is
    // left on that key, and the result lies behind its 16 bytes and its BER length. The file must
    // hold an essence element behind its second partition.
    keyPos = SecondPartition(file);
    while (keyPos + 17 <= file.size() && file[keyPos + 5] != 0x02) {  // past pack and fill
        const uint8_t lead = file[keyPos + 16];
        const size_t n = lead & 0x80 ? lead & 0x7F : 0;
        keyPos += 17 + n + static_cast<size_t>(n ? BigEndian(file.data() + keyPos + 17, n) : lead);
    }
    const uint8_t lead = file[keyPos + 16];
    return keyPos + 17 + (lead & 0x80 ? lead & 0x7F : 0);
}

TEST_F(OutsideOpAtom, FrameWrappedAndOtherPatternsAreRefused) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes file = vesk_test::ReadFileBytes(DV25().path);
    size_t keyPos = 0;
    const size_t value = EssenceValue(file, keyPos);
    // Makes sure the walk stopped on an essence element before files are built from its position.
    ASSERT_EQ(std::memcmp(file.data() + keyPos, "\x06\x0E\x2B\x34\x01\x02\x01\x01", 8), 0);
    // The same frames, one element each.
    Bytes wrapped(file.begin(), file.begin() + static_cast<long>(keyPos));
    // Every frame gets the original key, a length of its own and 120000 bytes. All bytes before
    // the essence are those of the file that opens without error elsewhere, so the refusal has to
    // come from how the essence is wrapped.
    for (size_t f = 0; f < 5; ++f) {
        wrapped.insert(wrapped.end(), file.begin() + static_cast<long>(keyPos), file.begin() + static_cast<long>(keyPos) + 16);
        for (uint8_t b : FromHex("83 01 D4 C0")) wrapped.push_back(b);  // 120000
        const auto from = file.begin() + static_cast<long>(value + f * 120000);
        wrapped.insert(wrapped.end(), from, from + 120000);
    }
    const std::string framePath = Path("frame-wrapped.mxf");
    vesk_test::WriteFileBytes(framePath, wrapped);
    const std::string op1a = Path("op1a.mxf");
    ASSERT_EQ(vesk_test::Run("ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 "
                             "-pix_fmt yuv411p -c:v dvvideo -f mxf " + ShellQuote(op1a)).exitCode, 0);
    struct Case {
        const char* what;
        std::string path;
        const char* message;
    } cases[] = {{"frame-wrapped", framePath, "Frame-wrapped Essence."}, {"OP1a", op1a, "No OpAtom."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream stream;
        CReadMXFVideo reader;
        LogCapture log;
        // Both files are refused with the same code, so the log message is what tells which check
        // turned them down.
        EXPECT_EQ(OpenFile(reader, stream, c.path), 0xFFF8FFFF);
        EXPECT_TRUE(log.HasMessage(c.message));
        // A refused file is closed again, unlike the empty essence in the next test, which stays
        // open.
        EXPECT_FALSE(reader.IsOpened());
    }
}

TEST_F(OutsideOpAtom, CutFilesHoldOnlyTheirWholeFrames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Bytes file = vesk_test::ReadFileBytes(DV25().path);
    size_t keyPos = 0;
    const size_t value = EssenceValue(file, keyPos);
    constexpr size_t kFrame = 120000;
    const Bytes packets = Packets(DV25().path, "rawvideo");
    ASSERT_EQ(packets.size(), 5 * kFrame);
    // The cuts sit on both sides of frame borders. Whole frames left are 0, 0, 1, 2, 4 and 5, in
    // this order.
    const size_t cuts[] = {value + 1, value + kFrame - 1, value + kFrame, value + 2 * kFrame + kFrame / 2,
                           value + 5 * kFrame - 1, value + 5 * kFrame};
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path = Path("cut.mxf");
        vesk_test::WriteFileBytes(path, Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        // Integer division drops the broken frame: 300000 bytes of essence hold 2 whole frames.
        const unsigned int whole = static_cast<unsigned int>((cut - value) / kFrame);
        Stream stream;
        CReadMXFVideo reader;
        // Opening works even with a single essence byte and no whole frame.
        ASSERT_EQ(OpenFile(reader, stream, path), 0);
        EXPECT_EQ(reader.GetDuration(), whole);
        long long size = 0;
        EXPECT_EQ(reader.GetDataSize(&size), 0);
        // The data size counts every byte present, the broken frame included, while the duration
        // counts whole frames only.
        EXPECT_EQ(size, static_cast<long long>(cut - value));
        for (unsigned int i = 0; i < whole; ++i) {
            unsigned char* data = nullptr;
            ASSERT_EQ(reader.GetFrameData(i, &data), 0);
            EXPECT_EQ(std::memcmp(data, packets.data() + i * kFrame, kFrame), 0);
            reader.ReleaseFrameData(data);
        }
        unsigned char* data = nullptr;
        LogCapture log;
        // Frames count from 0, so index `whole` is the first one not fully there. For the last cut
        // this is frame 5, behind the end of the complete essence.
        EXPECT_EQ(reader.GetFrameData(whole, &data), 0xFFF8FFFB);  // the frame the cut broke
        EXPECT_TRUE(log.HasMessage("Read Error."));
    }
    // Cut inside the header area: the read error, never a frame.
    for (size_t cut : {keyPos, value - 1, size_t{200}}) {
        // The three cuts end right before the essence key, one byte short of its complete length
        // field, and within the first 200 bytes of the file.
        const std::string path = Path("short.mxf");
        vesk_test::WriteFileBytes(path, Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        Stream stream;
        CReadMXFVideo reader;
        EXPECT_EQ(OpenFile(reader, stream, path), 0xFFF8FFFB) << cut;
    }
    // Cut right behind the essence key and length: an empty essence, the file left open.
    {
        const std::string path = Path("empty.mxf");
        vesk_test::WriteFileBytes(path, Bytes(file.begin(), file.begin() + static_cast<long>(value)));
        Stream stream;
        CReadMXFVideo reader;
        // One byte less gives the read error above and one byte more opens with 0, so this result
        // belongs to exactly this length.
        EXPECT_EQ(OpenFile(reader, stream, path), 0xFFF8FFF9);
        EXPECT_TRUE(reader.IsOpened());
        EXPECT_EQ(reader.GetDuration(), 0u);
    }
    // A damaged essence length claims far more than the file holds.
    Bytes damaged = file;
    // The low seven bits are the number of length bytes, which holds for a long-form length. All
    // of them become FF while the lead byte stays, so the field keeps its size and the essence its
    // place.
    const uint8_t n = damaged[keyPos + 16] & 0x7F;
    for (uint8_t i = 0; i < n; ++i) damaged[keyPos + 17 + i] = 0xFF;
    const std::string path = Path("damaged.mxf");
    vesk_test::WriteFileBytes(path, damaged);
    Stream stream;
    CReadMXFVideo reader;
    ASSERT_EQ(OpenFile(reader, stream, path), 0);
    // The count may not exceed what the bytes behind the length field can hold. The exact check
    // then shows that the data following the essence is not taken for a sixth frame.
    EXPECT_LE(reader.GetDuration(), (file.size() - value) / kFrame);
    EXPECT_EQ(reader.GetDuration(), 5u);
}

TEST_F(OutsideOpAtom, ClipProbeRefusesOneFileClips) {
    // A one-file clip of the kit's own writer: the probe's walk would take its first partitions
    // for an OP-Atom layout and answer standard 0, timecode 0 and the first frame's size.
    op1b_test::Recording rec;
    rec.frames = op1b_test::PlainFrames(6);
    rec.channels = op1b_test::PlainChannels(6);
    rec.packageName = "One file";
    const std::string clip = Path("clip.mxf");
    ASSERT_EQ(op1b_test::Record(clip, rec, true), 0);
    CMXFExtractMetaData probe;
    {
        // The capture ends with this block, so its "No OpAtom." cannot satisfy the same check on
        // the sound step below.
        LogCapture log;
        EXPECT_EQ(probe.ExtractMetaData(clip, {}), 0xFFF8FFFB);
        EXPECT_TRUE(log.HasMessage("No OpAtom."));
        EXPECT_TRUE(log.HasMessage("GetVideoInformation Error."));
    }
    unsigned int standard = 0;
    // After the failed extraction the probe must answer with an error and not with a standard of
    // 0, which a caller could take for a result.
    EXPECT_EQ(probe.GetMXFVideoStandard(&standard), 0xFFF8FFF9);
    // As a sound file of a clip it fails the sound step with the probe's label error.
    LogCapture log;
    // The same file gives another code here than ExtractMetaData did, although the logged reason
    // is the same.
    EXPECT_EQ(probe.GetAudioInformation(clip), 0xFFF8FFFF);
    EXPECT_TRUE(log.HasMessage("No OpAtom."));
}

}  // namespace
