// The sample mapping over Pemmit-layout files written here: the header metadata of an ffmpeg
// OP-Atom file, then a body partition, the essence as one element, a footer and index segments
// of a chosen size. Every video sample's position and size must equal what ffprobe reads from
// the ffmpeg file; temporal offsets, key frames and picture kinds likewise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/ids_selvik.h"
#include "frame/key_problem.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "pack_generator.h"
#include "pemmit_mxf_writer.h"
#include "pemmit_sample_mapping.h"
#include "selvik_host.h"
#include "vesk_test/mxf_damage.h"
#include "vesk_test/support.h"

namespace {

using pemmit_test::Entry;
using pemmit_test::kSoundContainer;
using pemmit_test::kVideoContainer;
using pemmit_test::Packet;
using pemmit_test::PemmitFile;
using pemmit_test::SelvikHost;
using pemmit_test::VideoLayout;

// The packets of an ffmpeg file in stored order, with their picture kinds.
std::vector<Packet> Probe(const std::string& path) {
    std::vector<Packet> packets = pemmit_test::ParsePackets(
        vesk_test::Run("ffprobe -v error -show_packets -of compact -show_entries packet=pts,pos,size,flags " +
                       vesk_test::ShellQuote(path))
            .output);
    pemmit_test::AddPictureKinds(vesk_test::Run("ffprobe -v error -show_frames -of compact -show_entries "
                                                "frame=pkt_pos,pict_type " + vesk_test::ShellQuote(path))
                                     .output,
                                 packets);
    return packets;
}

// `count` pictures of `size` bytes each, every one beginning with an MPEG-2 picture start code as
// a picture of the file's coding must.
std::vector<uint8_t> Pictures(size_t count, size_t size) {
    std::vector<uint8_t> bytes(count * size, 0x55);
    for (size_t at = 0; at < bytes.size(); at += size) {
        bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 1, bytes[at + 3] = 0;
    }
    return bytes;
}

// The mapping of one file, as the container will make it.
LornPtr<Vesk::ISampleMapping> MappingOf(SelvikHost& loaded, const std::string& path) {
    LornPtr<Vesk::ISampleMapping> mapping =
        loaded.Create<Vesk::ISampleMapping>(CompID_PemmitMXFSampleMapping, IID_ISampleMapping);
    EXPECT_TRUE(mapping);
    if (mapping) {
        auto* object = dynamic_cast<Vesk::Impl::PemmitSampleMapping*>(mapping.get());
        EXPECT_NE(object, nullptr);
        if (object != nullptr) {
            object->SetFilePath(VeskString(path.c_str()));
        }
    }
    return mapping;
}

// Counts the reads the mapping makes of its file.
class CountingStorage final : public Vesk::IStorageCallback {
public:
    explicit CountingStorage(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {}
    int32_t QueryInterface(const lornUID&, void**) override { return LORN_E_NOINTERFACE; }
    uint32_t AddRef() override { return ++m_Refs; }
    uint32_t Release() override { return --m_Refs; }
    int32_t GetLength(uint64_t* length) override {
        *length = m_Bytes.size();
        return LORN_OK;
    }
    int32_t Read(uint64_t offset, uint8_t* buffer, uint32_t size) override {
        reads.push_back({offset, size});
        for (uint32_t i = 0; i < size && offset + i < m_Bytes.size(); ++i) {
            buffer[i] = m_Bytes[offset + i];
        }
        return LORN_OK;
    }
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    uint32_t m_Refs = 0;

private:
    std::vector<uint8_t> m_Bytes;
};

class PemmitSampleMapping : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_Loaded.Load());
        m_Scratch = vesk_test::ScratchDir();
    }
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = m_Scratch + "/" + name;
        EXPECT_EQ(vesk_test::Run("ffmpeg -v error -y " + args + " -f mxf_opatom " + vesk_test::ShellQuote(path))
                      .exitCode,
                  0);
        return path;
    }

    SelvikHost m_Loaded;
    std::string m_Scratch;
};

TEST_F(PemmitSampleMapping, VideoSamplesMatchFfprobe) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    struct Case {
        const char* name;
        const char* args;
        uint32_t perSegment;
    };
    const Case cases[] = {
        {"long GOP 4:2:2, 1080 lines",
         "-f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -frames:v 30 -c:v mpeg2video -pix_fmt yuv422p -g 12 "
         "-bf 2 -b:v 20M",
         8},
        {"intra", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 9 -c:v mpeg2video -g 1 -pix_fmt yuv422p", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Make("source.mxf", c.args);
        const std::vector<Packet> packets = Probe(source);
        ASSERT_FALSE(packets.empty());
        const std::vector<uint8_t> sourceBytes = vesk_test::ReadFileBytes(source);
        const std::string path = m_Scratch + "/PEMMIT.MXF";
        const std::vector<uint8_t> file = VideoLayout(sourceBytes, packets, c.perSegment);
        vesk_test::WriteFileBytes(path, file);

        LornPtr<Vesk::ISampleMapping> mapping = MappingOf(m_Loaded, path);
        ASSERT_TRUE(mapping);
        uint64_t count = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(0, &count), LORN_OK);
        ASSERT_EQ(count, packets.size());
        uint32_t channels = 0;
        ASSERT_EQ(mapping->GetNumberOfChannels(0, &channels), LORN_OK);
        EXPECT_EQ(channels, 1u);
        // Bytes of the mapped file at each position equal the ffmpeg file's packet bytes.
        for (uint64_t n = 0; n < count; ++n) {
            uint64_t position = 0, size = 0, offset = 0, properties = 0;
            uint32_t extra = 9;
            ASSERT_EQ(mapping->GetSamplePosition(0, n, &position), LORN_OK) << n;
            ASSERT_EQ(mapping->GetSampleSize(0, n, &size), LORN_OK) << n;
            EXPECT_EQ(size, packets[n].size) << n;
            ASSERT_LE(position + size, file.size());
            EXPECT_TRUE(std::equal(file.begin() + static_cast<ptrdiff_t>(position),
                                   file.begin() + static_cast<ptrdiff_t>(position + size),
                                   sourceBytes.begin() + static_cast<ptrdiff_t>(packets[n].pos)))
                << n;
            ASSERT_EQ(mapping->GetSampleTemporalOffset(0, n, &offset), LORN_OK);
            // The sample shown at n is stored at n + offset, and ffprobe shows it at pts n.
            const uint64_t stored = n + offset;
            ASSERT_LT(stored, count);
            EXPECT_EQ(packets[stored].pts, static_cast<int64_t>(n)) << n;
            ASSERT_EQ(mapping->GetSampleProperties(0, n, &properties, &extra), LORN_OK);
            const bool intra = packets[n].kind == 'I';
            EXPECT_EQ(properties, intra ? 0x401u : packets[n].kind == 'P' ? 0x801u : 0x1001u) << n;
            EXPECT_EQ(extra, intra ? 0u : 2u);
            EXPECT_EQ(intra, packets[n].key) << n;
        }
        uint64_t value = 0;
        EXPECT_EQ(mapping->GetSamplePosition(0, count, &value), LORN_E_BOUNDS);
        EXPECT_EQ(mapping->GetSampleSize(0, count, &value), LORN_E_BOUNDS);
        EXPECT_EQ(mapping->GetSamplePosition(0, 0, nullptr), LORN_E_INVALIDARG);
        EXPECT_EQ(mapping->GetNumberOfContiguousSamples(0, 3, &value), LORN_OK);
        EXPECT_EQ(value, count - 3);
        EXPECT_EQ(mapping->GetNumberOfContiguousBytes(0, 0, &value), LORN_E_UNEXPECTED);
        EXPECT_EQ(mapping->GetSampleStride(0, &value), LORN_E_NOTIMPL);
    }
}

// veskhost copies every sample of a card's video file, found through the volume its pack root
// is, and its copy equals the packets ffmpeg stream-copies from the same file.
TEST_F(PemmitSampleMapping, VeskhostSamplesEqualStreamCopyPackets) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string source = Make("source.mxf",
                                    "-f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -frames:v 30 -c:v mpeg2video "
                                    "-pix_fmt yuv422p -g 12 -bf 2 -b:v 20M");
    const std::string root = m_Scratch + "/pack";
    pemmit_test::PackSpec pack;
    pack.bins = {pemmit_test::CompleteBin(1)};
    pemmit_test::MakePack(root, pack);
    ASSERT_EQ(mkdir((m_Scratch + "/out").c_str(), 0755), 0);
    const std::string path = root + "/BIN001/VIDEO/C0001V01.MXF";
    vesk_test::WriteFileBytes(path, VideoLayout(vesk_test::ReadFileBytes(source), Probe(source), 8));

    const auto copied = vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + VESK_SELVIK + " " +
                                       vesk_test::ShellQuote(path) + " " + vesk_test::ShellQuote(m_Scratch + "/out"));
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    EXPECT_NE(copied.output.find("Tracks 1\n"), std::string::npos) << copied.output;
    EXPECT_NE(copied.output.find("30 samples, 30 runs"), std::string::npos) << copied.output;
    // Loading the bundle and finding the volume leave no error record of components asked for an
    // interface they do not have.
    EXPECT_EQ(copied.output.find("get error code"), std::string::npos) << copied.output;
    // The mapping has no provider: frames says the pictures are not decoded here and where the
    // stored essence comes from.
    const auto frames = vesk_test::Run(std::string(VESK_VESKHOST) + " frames " + VESK_SELVIK + " " +
                                       vesk_test::ShellQuote(path) + " " +
                                       vesk_test::ShellQuote(m_Scratch + "/out/frames.bin") + " 0");
    EXPECT_EQ(frames.exitCode, 1) << frames.output;
    EXPECT_NE(frames.output.find("veskhost: " + path + ": no decoded pictures here: its container's sample mapping has "
                                 "no sample provider"),
              std::string::npos)
        << frames.output;
    EXPECT_NE(frames.output.find("veskhost samples copies that"), std::string::npos) << frames.output;
    // ffmpeg's stream copy of the packets of the source and of the card file equals the copy; each
    // sample is where and as large as ffmpeg finds it through the card file's index.
    const std::vector<uint8_t> copy = vesk_test::ReadFileBytes(m_Scratch + "/out/track0.raw");
    for (const std::string& from : {source, path}) {
        SCOPED_TRACE(from);
        const std::string packets = m_Scratch + "/packets.bin";
        ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -i " + vesk_test::ShellQuote(from) +
                                 " -map 0:v -c copy -f data " + vesk_test::ShellQuote(packets))
                      .exitCode,
                  0);
        const std::vector<uint8_t> expected = vesk_test::ReadFileBytes(packets);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(copy == expected);
    }
    const std::vector<Packet> probed = Probe(path);
    ASSERT_EQ(probed.size(), 30u);
    std::ifstream index(m_Scratch + "/out/track0.txt");
    for (size_t n = 0; n < probed.size(); ++n) {
        uint64_t sample = 0, position = 0, size = 0, count = 0;
        ASSERT_TRUE(index >> sample >> position >> size >> count) << n;
        EXPECT_EQ(sample, n);
        EXPECT_EQ(position, probed[n].pos) << n;
        EXPECT_EQ(size, probed[n].size) << n;
        EXPECT_EQ(count, 1u);
    }
}

// What mediainfo reads of `path` through an --Inform template.
std::string MediaInfo(const std::string& path, const std::string& inform) {
    std::string text = vesk_test::Run("mediainfo --Inform=" + vesk_test::ShellQuote(inform) + " " +
                                      vesk_test::ShellQuote(path))
                           .output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The fixtures are what they claim to ffprobe and mediainfo, before and after the card layout:
// sox's two-channel 24-bit sound, one channel of it as a card sound file whose mapped samples
// are sox's, and ffmpeg's 4:2:2 long-GOP and intra pictures.
TEST_F(PemmitSampleMapping, FixturesPassFfprobeAndMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string wav = m_Scratch + "/sound.wav";
    ASSERT_EQ(vesk_test::Run("sox -n -r 48000 -c 2 -b 24 " + vesk_test::ShellQuote(wav) +
                             " synth 0.4 sine 440 sine 660")
                  .exitCode,
              0);
    EXPECT_EQ(vesk_test::Run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bits_per_sample "
                             "-of compact=p=0 " + vesk_test::ShellQuote(wav))
                  .output,
              "codec_name=pcm_s24le|sample_rate=48000|channels=2|bits_per_sample=24\n");
    EXPECT_EQ(MediaInfo(wav, "Audio;%Format%|%BitDepth%|%Channels%|%SamplingRate%"), "PCM|24|2|48000");

    const std::string atom = Make("channel1.mxf", "-i " + vesk_test::ShellQuote(wav) +
                                                      " -af 'pan=mono|c0=c0' -c:a pcm_s24le");
    const std::vector<uint8_t> atomBytes = vesk_test::ReadFileBytes(atom);
    std::vector<uint8_t> essence;
    std::istringstream lines(vesk_test::Run("ffprobe -v error -show_packets -of csv=p=0 -show_entries packet=pos,size " +
                                            vesk_test::ShellQuote(atom))
                                 .output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        const size_t size = std::stoull(line.substr(0, comma));
        const size_t pos = std::stoull(line.substr(comma + 1));
        essence.insert(essence.end(), atomBytes.begin() + static_cast<ptrdiff_t>(pos),
                       atomBytes.begin() + static_cast<ptrdiff_t>(pos + size));
    }
    const std::string sound = m_Scratch + "/A0001.MXF";
    vesk_test::WriteFileBytes(sound, PemmitFile(atomBytes, essence, {Entry{}}, 1000, kSoundContainer));
    for (const std::string& file : {atom, sound}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(MediaInfo(file, "General;%Format%|%Format_Profile%"), "MXF|OP-Atom");
        EXPECT_EQ(MediaInfo(file, "Audio;%Format%|%BitDepth%|%Channels%|%SamplingRate%"), "PCM|24|1|48000");
    }
    // Each mapped sample of the card file is sox's first-channel sample.
    const std::vector<uint8_t> wavBytes = vesk_test::ReadFileBytes(wav);
    const uint8_t dataTag[4] = {'d', 'a', 't', 'a'};
    const auto data = std::search(wavBytes.begin(), wavBytes.end(), dataTag, dataTag + 4);
    ASSERT_NE(data, wavBytes.end());
    const size_t pcm = static_cast<size_t>(data - wavBytes.begin()) + 8;
    const std::vector<uint8_t> soundBytes = vesk_test::ReadFileBytes(sound);
    LornPtr<Vesk::ISampleMapping> mapping = MappingOf(m_Loaded, sound);
    ASSERT_TRUE(mapping);
    uint64_t count = 0;
    ASSERT_EQ(mapping->GetNumberOfSamples(0, &count), LORN_OK);
    ASSERT_EQ(count, 19200u);
    ASSERT_EQ(wavBytes.size(), pcm + count * 6);
    for (uint64_t n = 0; n < count; n += 997) {
        uint64_t position = 0, size = 0;
        ASSERT_EQ(mapping->GetSamplePosition(0, n, &position), LORN_OK);
        ASSERT_EQ(mapping->GetSampleSize(0, n, &size), LORN_OK);
        ASSERT_EQ(size, 3u);
        ASSERT_LE(position + 3, soundBytes.size());
        EXPECT_TRUE(std::equal(soundBytes.begin() + static_cast<ptrdiff_t>(position),
                               soundBytes.begin() + static_cast<ptrdiff_t>(position + 3),
                               wavBytes.begin() + static_cast<ptrdiff_t>(pcm + n * 6)))
            << n;
    }

    const struct {
        const char* name;
        const char* args;
        const char* profile;
        const char* gop;
    } pictures[] = {
        {"long GOP, 1080 lines",
         "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 13 -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2",
         "4:2:2@High", "IBBPBBPBBPBBI"},
        {"intra", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 5 -c:v mpeg2video -g 1 -pix_fmt yuv422p",
         "4:2:2@Main", "IIIII"},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string source = Make("picture.mxf", p.args);
        const std::string card = m_Scratch + "/C0001V01.MXF";
        vesk_test::WriteFileBytes(card, VideoLayout(vesk_test::ReadFileBytes(source), Probe(source), 8));
        for (const std::string& file : {source, card}) {
            SCOPED_TRACE(file);
            EXPECT_EQ(MediaInfo(file, "General;%Format%|%Format_Profile%"), "MXF|OP-Atom");
            EXPECT_EQ(MediaInfo(file, "Video;%Format%|%Format_Profile%|%ChromaSubsampling%"),
                      std::string("MPEG Video|") + p.profile + "|4:2:2");
            std::string kinds;
            std::istringstream frames(vesk_test::Run("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 " +
                                                     vesk_test::ShellQuote(file))
                                          .output);
            for (std::string line; std::getline(frames, line);) {
                kinds += line.substr(0, 1);
            }
            EXPECT_EQ(kinds, p.gop);
        }
    }
}

// The footer's index segments lie together: the first query reads them in one read, after the few
// small reads of the file's structure, and later queries read only the pictures' first bytes.
TEST_F(PemmitSampleMapping, TheIndexIsReadInOneReadAndPicturesByTheirFirstBytes) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // 2500 edit units, 1000 a segment; the header metadata says 2500 frames.
    const std::string source = Make("source.mxf", "-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 2500 "
                                                   "-c:v mpeg2video -g 1 -q:v 31");
    const std::vector<uint8_t> sourceBytes = vesk_test::ReadFileBytes(source);
    std::vector<Entry> entries(2500);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].streamOffset = 10 * i;
        entries[i].flags = 0xC0;
    }
    const std::vector<uint8_t> file =
        PemmitFile(sourceBytes, Pictures(2500, 10), entries, 1000, kVideoContainer);
    const std::string path = m_Scratch + "/PEMMIT.MXF";
    vesk_test::WriteFileBytes(path, file);
    uint64_t footer = 0;
    for (int i = 0; i < 8; ++i) {
        footer = footer << 8 | file[44 + i];
    }
    const uint64_t segmentSize = 20 + 97 + 11 * 1000;

    CountingStorage storage(file);  // outlives the mapping that holds it
    LornPtr<Vesk::ISampleMapping> mapping = MappingOf(m_Loaded, path);
    ASSERT_TRUE(mapping);
    ASSERT_EQ(mapping->SetStorageCallback(&storage), LORN_OK);
    uint64_t size = 0;
    uint64_t position = 0;
    ASSERT_EQ(mapping->GetSamplePosition(0, 999, &position), LORN_OK);
    // The first query checks the file's structure: the header partition, the essence element's key
    // and length, the footer partition's key, the first segment's key and length, then the three
    // segments at once (the last of 500 entries: 5617 bytes, ending the file), the first and the
    // last picture's first bytes. Sample 999 is then read: its first bytes are checked.
    const uint64_t essence = footer - 25000;
    ASSERT_EQ(file.size(), footer + 124 + 2 * segmentSize + 5617);
    const std::vector<std::pair<uint64_t, uint32_t>> checks = {
        {0, 124},       {essence - 24, 24},
        {footer, 16},   {footer + 124, 20},
        {footer + 124, 2 * segmentSize + 5617}, {essence, 4}, {essence + 24990, 4}, {essence + 9990, 4}};
    EXPECT_EQ(storage.reads, checks);
    // Its size needs the next entry, there already, and the next picture's first bytes (a picture
    // ends where the next begins); the picture itself is checked once.
    ASSERT_EQ(mapping->GetSampleSize(0, 999, &size), LORN_OK);
    EXPECT_EQ(size, 10u);
    ASSERT_EQ(storage.reads.size(), checks.size() + 1);
    EXPECT_EQ(storage.reads.back(), (std::pair<uint64_t, uint32_t>{essence + 10000, 4}));
    ASSERT_EQ(mapping->GetSampleSize(0, 999, &size), LORN_OK);
    ASSERT_EQ(storage.reads.size(), checks.size() + 1);
    // The last picture: its first bytes only, as it ends at the footer.
    ASSERT_EQ(mapping->GetSampleSize(0, 2499, &size), LORN_OK);
    ASSERT_EQ(storage.reads.size(), checks.size() + 2);
    // The last sample runs to the footer from where positions put it.
    ASSERT_EQ(mapping->GetSamplePosition(0, 2499, &position), LORN_OK);
    EXPECT_EQ(position + size, footer);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(storage.m_Refs, 1u);
    mapping.Reset();
    EXPECT_EQ(storage.m_Refs, 0u);

    // The same file cut inside its last segment lacks the index of its last edit units: it is
    // refused whole, before any segment is read, rather than listed longer than it delivers.
    std::vector<uint8_t> cut(file.begin(), file.end() - 100);
    vesk_test::WriteFileBytes(path, cut);
    mapping = MappingOf(m_Loaded, path);
    EXPECT_EQ(mapping->GetSampleSize(0, 0, &size), LORN_E_FAIL);
    EXPECT_EQ(mapping->GetNumberOfSamples(0, &size), LORN_E_FAIL);
}

TEST_F(PemmitSampleMapping, SoundSamplesAreArithmetic) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string source = Make("sound.mxf", "-f lavfi -i sine=r=48000 -t 0.4 -ac 1 -c:a pcm_s24le");
    const std::vector<uint8_t> sourceBytes = vesk_test::ReadFileBytes(source);
    const std::vector<uint8_t> file =
        PemmitFile(sourceBytes, std::vector<uint8_t>(19200 * 3, 0x21), {Entry{}}, 1000, kSoundContainer);
    const std::string path = m_Scratch + "/PEMMIT.MXF";
    vesk_test::WriteFileBytes(path, file);
    uint64_t headerBytes = 0;
    for (int i = 0; i < 8; ++i) {
        headerBytes = headerBytes << 8 | file[52 + i];
    }
    LornPtr<Vesk::ISampleMapping> mapping = MappingOf(m_Loaded, path);
    ASSERT_TRUE(mapping);
    uint32_t channels = 0;
    ASSERT_EQ(mapping->GetNumberOfChannels(0, &channels), LORN_OK);
    EXPECT_EQ(channels, 1u);
    uint64_t count = 0, size = 0, position = 0, bytes = 0;
    ASSERT_EQ(mapping->GetNumberOfSamples(0, &count), LORN_OK);
    EXPECT_EQ(count, 19200u);  // 10 edit units of 25 per second
    ASSERT_EQ(mapping->GetSampleSize(0, 5, &size), LORN_OK);
    EXPECT_EQ(size, 3u);
    ASSERT_EQ(mapping->GetSamplePosition(0, 10, &position), LORN_OK);
    EXPECT_EQ(position, 124 + headerBytes + 148 + 30);
    ASSERT_EQ(mapping->GetNumberOfContiguousBytes(0, 100, &bytes), LORN_OK);
    EXPECT_EQ(bytes, (19200u - 100u) * 3u);
    EXPECT_EQ(mapping->GetNumberOfContiguousBytes(0, 19200, &bytes), LORN_E_BOUNDS);

    // Video frames as 48 kHz samples.
    struct Rate {
        int32_t numerator;
        uint64_t frames;
        uint64_t samples;
    };
    const Rate rates[] = {{30000, 7, 11211}, {60000, 4, 3203}, {25000, 250, 480000}, {50, 3, 2880},
                          {24000, 2, 4004},  {30000, 5, 8008}, {24, 10, 0}};
    for (const Rate& r : rates) {
        uint64_t samples = 0;
        Vesk::Impl::CalculateAudioSampleLength(r.frames, aafRational_t{r.numerator, 1001}, samples);
        EXPECT_EQ(samples, r.samples) << r.numerator;
    }
}

// A file the mapping cannot read gives no count, not even 0: every query answers the failure, and
// one record names the file and the cause.
TEST_F(PemmitSampleMapping, BrokenFilesAreRefusedByName) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string source = Make("source.mxf", "-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 "
                                                   "-c:v mpeg2video -g 1");
    const std::vector<uint8_t> sourceBytes = vesk_test::ReadFileBytes(source);
    std::vector<Entry> entries(4);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].streamOffset = 100 * i;
    }
    const std::vector<uint8_t> good = PemmitFile(sourceBytes, Pictures(4, 100), entries, 1000,
                                                 kVideoContainer);
    const std::string sound = Make("sound.mxf", "-f lavfi -i sine=r=48000 -t 0.4 -ac 1 -c:a pcm_s24le");
    const std::vector<uint8_t> shortSound = PemmitFile(vesk_test::ReadFileBytes(sound), std::vector<uint8_t>(100, 0x21),
                                                       {Entry{}}, 1000, kSoundContainer);
    const uint64_t shortSoundEnd = 124 + ((uint64_t(shortSound[56]) << 24) | (uint64_t(shortSound[57]) << 16) |
                                          (uint64_t(shortSound[58]) << 8) | shortSound[59]) +
                                   148 + 100;
    std::vector<uint8_t> otherLabel = good;
    otherLabel[108 + 13] = 0x7F;
    uint64_t essence = 124 + 148;  // after the header metadata, whose size the header partition pack gives
    for (int i = 52; i < 60; ++i) {
        essence += uint64_t{good[i]} << (8 * (59 - i));
    }
    const std::vector<uint8_t> kFillKey(Vesk::kFillKey, Vesk::kFillKey + Vesk::kKeyLength);
    ASSERT_EQ(good[essence - 1], 144u);  // 400 bytes: no borrow below
    const std::string cut =
        "it ends at byte " + std::to_string(good.size() - 300) + ", " +
        std::to_string(essence + 400 - (good.size() - 300)) + " bytes before the end of its essence element";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool write;
        std::string cause;
    };
    const Case cases[] = {
        {"missing", {}, false, "No such file or directory"},
        {"empty", {}, true, "an empty file (0 bytes)"},
        {"zero-filled", std::vector<uint8_t>(good.size(), 0), true,
         "the file holds zeros where its header partition pack key should be, at byte 0"},
        {"not MXF", std::vector<uint8_t>(5000, 0x41), true,
         "the file holds bytes that begin no key where its header partition pack key should be, at byte 0"},
        {"header partition pack key changed", vesk_test::Overwritten(good, 5, {0x07}), true,
         "the file holds another item's key where its header partition pack key should be, at byte 0"},
        {"header partition pack 16 bytes longer", vesk_test::Overwritten(good, 19, {uint8_t(good[19] + 16)}), true,
         "its header partition pack gives a length of 120 bytes at byte 16, but the fields and essence container "
         "labels it holds make 104 (a damaged copy?)"},
        {"a fill item's key over the essence element's", vesk_test::Overwritten(good, essence - 24, kFillKey), true,
         "the file holds a KLV fill item where its essence element key should be, at byte " +
             std::to_string(essence - 24)},
        {"essence element 16 bytes short", vesk_test::Overwritten(good, essence - 1, {uint8_t(good[essence - 1] - 16)}), true,
         "its essence element ends at byte " + std::to_string(essence + 400 - 16) +
             ", 16 bytes before its footer partition, and the file holds bytes that begin no key where its KLV "
             "fill item key should be, at byte " + std::to_string(essence + 400 - 16) + " (a damaged copy?)"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 200), true,
         "it ends at byte 200, before the end of its header metadata (a cut copy?)"},
        {"cut before the footer", std::vector<uint8_t>(good.begin(), good.end() - 300), true, cut},
        {"unknown essence container", otherLabel, true,
         "its essence container is not one of a Pemmit picture or sound file"},
        // 10 edit units of 1920 three-byte samples, 100 bytes of them in its essence element.
        {"sound announcing more than it holds", shortSound, true,
         "its essence element ends at byte " + std::to_string(shortSoundEnd) +
             " after 33 samples, before the 19200 samples (10 edit units) its header announces (a damaged copy?)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Scratch + "/broken" + std::to_string(n++) + ".MXF";
        if (c.write) {
            vesk_test::WriteFileBytes(path, c.bytes);
        }
        drusk::LogCapture capture;
        LornPtr<Vesk::ISampleMapping> mapping = MappingOf(m_Loaded, path);
        ASSERT_TRUE(mapping);
        uint64_t count = 99, value = 0;
        const int32_t failure = mapping->GetNumberOfSamples(0, &count);
        EXPECT_LT(failure, 0);
        EXPECT_EQ(count, 99u);
        EXPECT_EQ(mapping->GetSamplePosition(0, 0, &value), failure);
        EXPECT_EQ(mapping->GetSampleSize(0, 0, &value), failure);
        uint32_t channels = 0;
        EXPECT_EQ(mapping->GetNumberOfChannels(0, &channels), failure);
        const std::string named = "PemmitSampleMapping: " + path + " cannot be read: " + c.cause;
        bool found = false;
        for (const drusk::LogRecord& record : capture.Records()) {
            found = found || record.text.rfind(named, 0) == 0;
        }
        EXPECT_TRUE(found) << named;
    }
}

// A sample whose bytes the essence element cannot hold is never placed past its end: an index
// entry whose stream offset runs far past the essence, in the middle of the index, has the file
// refused whole, the entry named.
TEST_F(PemmitSampleMapping, SamplesPastTheFileEndAreNotFound) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string video = Make("video.mxf", "-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 "
                                                "-c:v mpeg2video -g 1");
    std::vector<Entry> entries(4);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].streamOffset = 100 * i;
    }
    entries[2].streamOffset = 0x0021000000000000;
    const std::string path = m_Scratch + "/video.MXF";
    vesk_test::WriteFileBytes(path,
                              PemmitFile(vesk_test::ReadFileBytes(video), Pictures(4, 100), entries, 1000,
                                         kVideoContainer));
    drusk::LogCapture capture;
    LornPtr<Vesk::ISampleMapping> mapping = MappingOf(m_Loaded, path);
    ASSERT_TRUE(mapping);
    for (uint64_t n = 0; n < 4; ++n) {
        uint64_t value = 0;
        EXPECT_EQ(mapping->GetSamplePosition(0, n, &value), LORN_E_FAIL) << n;
        EXPECT_EQ(mapping->GetSampleSize(0, n, &value), LORN_E_FAIL) << n;
    }
    const std::string named = "PemmitSampleMapping: " + path + " cannot be read: its index table segment at byte ";
    const std::string offset = " puts edit unit 2 at offset " + std::to_string(entries[2].streamOffset) + " of its essence";
    bool found = false;
    for (const drusk::LogRecord& record : capture.Records()) {
        found = found || (record.text.rfind(named, 0) == 0 && record.text.find(offset) != std::string::npos);
    }
    EXPECT_TRUE(found) << named << "..." << offset;
}

// The sizes and hashes of a stream's video packets as ffmpeg copies them.
std::vector<std::string> FrameHashes(const std::string& input) {
    std::vector<std::string> hashes;
    std::istringstream lines(vesk_test::Run("ffmpeg -v error " + input + " -map 0:v -c copy -f framemd5 -").output);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] < '0' || line[0] > '9') {
            continue;  // comments and the demuxer's remarks
        }
        // "stream, dts, pts, duration, size, hash[, side data]": size and hash.
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) {
            fields.push_back(field.substr(std::min(field.find_first_not_of(' '), field.size())));
        }
        if (fields.size() >= 6) {
            hashes.push_back(fields[4] + "," + fields[5]);
        }
    }
    return hashes;
}

// Ebbot (beside Caldus, whose volume names Ebbot's container) maps every frame of DV25 525 and
// 625 and intra MPEG-2 card files: the bytes at its positions and sizes are ffmpeg's packets.
// Segment counts cover a multiple of the entries per segment and a remainder.
TEST_F(PemmitSampleMapping, EbbotMapsDvAndIntraFrames) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    struct Case {
        const char* name;
        const char* args;
        const uint8_t* label;
        uint32_t perSegment;
        const char* rawFormat;
    };
    const Case cases[] = {
        {"DV25 525", "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 8 -c:v dvvideo -pix_fmt yuv411p",
         pemmit_test::kDV25Container525, 4, "dv"},
        {"DV25 625", "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 7 -c:v dvvideo -pix_fmt yuv420p",
         pemmit_test::kDV25Container625, 3, "dv"},
        {"intra MPEG-2, 1080 lines",
         "-f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -frames:v 5 -c:v mpeg2video -g 1 -pix_fmt yuv422p",
         kVideoContainer, 2, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_Scratch + "/case" + std::to_string(n++);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string source = Make("source" + std::to_string(n) + ".mxf", c.args);
        const std::string root = folder + "/pack";
        pemmit_test::PackSpec pack;
        pack.bins = {pemmit_test::CompleteBin(1)};
        pemmit_test::MakePack(root, pack);
        const std::string path = root + "/BIN001/VIDEO/C0001V01.MXF";
        vesk_test::WriteFileBytes(path, VideoLayout(vesk_test::ReadFileBytes(source), Probe(source), c.perSegment,
                                                    c.label));
        ASSERT_EQ(mkdir((folder + "/out").c_str(), 0755), 0);
        const auto copied = vesk_test::Run(std::string(VESK_VESKHOST) + " samples " + VESK_CALDUS + "," + VESK_EBBOT +
                                           " " + vesk_test::ShellQuote(path) + " " +
                                           vesk_test::ShellQuote(folder + "/out"));
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
        const std::vector<std::string> expected = FrameHashes("-i " + vesk_test::ShellQuote(source));
        ASSERT_FALSE(expected.empty());
        // The copy is ffmpeg's packets end to end; DV frames read back from it hash alike.
        const std::string packets = folder + "/packets.bin";
        ASSERT_EQ(vesk_test::Run("ffmpeg -v error -y -i " + vesk_test::ShellQuote(source) +
                                 " -map 0:v -c copy -f data " + vesk_test::ShellQuote(packets))
                      .exitCode,
                  0);
        EXPECT_TRUE(vesk_test::ReadFileBytes(folder + "/out/track0.raw") == vesk_test::ReadFileBytes(packets));
        if (c.rawFormat != nullptr) {
            EXPECT_EQ(FrameHashes(std::string("-f ") + c.rawFormat + " -i " +
                                  vesk_test::ShellQuote(folder + "/out/track0.raw")),
                      expected);
        }
        // One sample a run, each as large as ffmpeg's packet: with the copy above, each sample's bytes.
        std::ifstream index(folder + "/out/track0.txt");
        size_t runs = 0;
        for (uint64_t sample = 0, position = 0, size = 0, count = 0; index >> sample >> position >> size >> count;
             ++runs) {
            ASSERT_LT(runs, expected.size());
            EXPECT_EQ(sample, runs);
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(std::to_string(size), expected[runs].substr(0, expected[runs].find(',')));
        }
        EXPECT_EQ(runs, expected.size());
    }
}

// Ebbot's index is read once, all its segments in one read, however many queries follow.
TEST_F(PemmitSampleMapping, EbbotReadsItsIndexOnceInOneRead) {
    VESK_REQUIRE_TOOL("ffmpeg");
    pemmit_test::SelvikHost ebbot;
    ASSERT_NO_FATAL_FAILURE(ebbot.Load(true, true, VESK_EBBOT));
    for (const uint32_t frames : {2000u, 2500u}) {
        SCOPED_TRACE(frames);
        const std::string source = Make("source" + std::to_string(frames) + ".mxf",
                                        "-f lavfi -i testsrc=size=64x64:rate=25 -frames:v " + std::to_string(frames) +
                                            " -c:v mpeg2video -g 1 -q:v 31");
        std::vector<Entry> entries(frames);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].streamOffset = 10 * i;
            entries[i].flags = 0xC0;
        }
        const std::vector<uint8_t> file = PemmitFile(vesk_test::ReadFileBytes(source),
                                                     Pictures(frames, 10), entries, 1000,
                                                     kVideoContainer);
        const std::string path = m_Scratch + "/EBBOT" + std::to_string(frames) + ".MXF";
        vesk_test::WriteFileBytes(path, file);
        uint64_t footer = 0;
        for (int i = 0; i < 8; ++i) {
            footer = footer << 8 | file[44 + i];
        }
        CountingStorage storage(file);  // outlives the mapping that holds it
        LornPtr<Vesk::IMediaContainer> container =
            ebbot.Create<Vesk::IMediaContainer>(CompID_PemmitMXFContainer, IID_IMediaContainer);
        ASSERT_TRUE(container);
        ASSERT_EQ(container->SetFilePath(pemmit_test::HostString(path).get()), LORN_OK);
        LornPtr<Vesk::ISampleMapping> mapping;
        ASSERT_EQ(container->GetSampleMapping(&mapping), LORN_OK);
        ASSERT_EQ(mapping->SetStorageCallback(&storage), LORN_OK);
        for (int pass = 0; pass < 2; ++pass) {
            for (uint64_t n = 0; n < frames; ++n) {
                uint64_t position = 0, size = 0;
                ASSERT_EQ(mapping->GetSamplePosition(0, n, &position), LORN_OK) << n;
                ASSERT_EQ(mapping->GetSampleSize(0, n, &size), LORN_OK) << n;
                ASSERT_EQ(size, 10u) << n;
            }
        }
        std::vector<std::pair<uint64_t, uint32_t>> indexReads;  // past the first segment's key and length
        for (const auto& [offset, size] : storage.reads) {
            if (offset >= footer + 124 && size > 20) {
                indexReads.emplace_back(offset, size);
            }
        }
        // Every segment, the last sized by the entries it holds, to the end of the file.
        const uint64_t segmentSize = 20 + 97 + 11 * 1000;
        const uint64_t last = frames % 1000 == 0 ? segmentSize : 11 * (frames % 1000) + 117;
        EXPECT_EQ(file.size(), footer + 124 + (frames - 1) / 1000 * segmentSize + last);
        const std::vector<std::pair<uint64_t, uint32_t>> once = {{footer + 124, file.size() - footer - 124}};
        EXPECT_EQ(indexReads, once);
        mapping.Reset();
    }
}

// Hostile files through Ebbot's mapping: each answers with an error, never a success, and reads
// nothing large.
TEST_F(PemmitSampleMapping, EbbotRefusesHostileFiles) {
    VESK_REQUIRE_TOOL("ffmpeg");
    pemmit_test::SelvikHost ebbot;
    ASSERT_NO_FATAL_FAILURE(ebbot.Load(true, true, VESK_EBBOT));
    const std::string source = Make("source.mxf", "-f lavfi -i testsrc=size=64x64:rate=25 -frames:v 4 "
                                                   "-c:v mpeg2video -g 1");
    std::vector<Entry> entries(4);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].streamOffset = 100 * i;
    }
    const std::vector<uint8_t> good =
        PemmitFile(vesk_test::ReadFileBytes(source), Pictures(4, 100), entries, 1000, kVideoContainer);
    uint64_t footer = 0;
    for (int i = 0; i < 8; ++i) {
        footer = footer << 8 | good[44 + i];
    }
    std::vector<uint8_t> wideSegment = good;
    const uint8_t length[4] = {0x7C, 0xFF, 0xFF, 0xFF};
    std::copy(length, length + 4, wideSegment.begin() + static_cast<ptrdiff_t>(footer + 140));
    std::vector<uint8_t> farFooter = good;  // a footer offset that wraps when the pack is added to it
    std::fill(farFooter.begin() + 44, farFooter.begin() + 51, 0xFF);
    std::vector<uint8_t> twoLabels = good;
    twoLabels[103] = 2;
    std::vector<uint8_t> manyEntries = good;
    // The entry array's count, right after its tag, length and item size... count first: the
    // four bytes after the 0x3f0a tag and its two-byte length.
    for (size_t i = static_cast<size_t>(footer) + 124; i + 8 < manyEntries.size(); ++i) {
        if (manyEntries[i] == 0x3f && manyEntries[i + 1] == 0x0a) {
            std::fill(manyEntries.begin() + static_cast<ptrdiff_t>(i + 4),
                      manyEntries.begin() + static_cast<ptrdiff_t>(i + 8), 0xFF);
            break;
        }
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool recorded;
    };
    // An entry count past the segment's bytes keeps the entries it holds whole: the true sizes. A
    // segment announcing more than the file holds lists no entry whole, and the file is refused.
    const Case cases[] = {
        {"truncated in the footer", std::vector<uint8_t>(good.begin(), good.end() - 30), true},
        {"segment length 0x7CFFFFFF", wideSegment, true},
        {"two essence container labels", twoLabels, true},
        {"footer offset near 2^64", farFooter, true},
        {"0xFFFFFFFF index entries", manyEntries, false},
        {"not MXF", std::vector<uint8_t>(5000, 0x41), true},
        {"empty", {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Scratch + "/hostile" + std::to_string(n++) + ".MXF";
        vesk_test::WriteFileBytes(path, c.bytes);
        drusk::LogCapture capture;
        LornPtr<Vesk::IMediaContainer> container =
            ebbot.Create<Vesk::IMediaContainer>(CompID_PemmitMXFContainer, IID_IMediaContainer);
        ASSERT_EQ(container->SetFilePath(pemmit_test::HostString(path).get()), LORN_OK);
        LornPtr<Vesk::ISampleMapping> mapping;
        ASSERT_EQ(container->GetSampleMapping(&mapping), LORN_OK);
        uint64_t value = 0;
        // The last sample needs the whole segment and the footer.
        const int32_t result = mapping->GetSampleSize(0, 3, &value);
        if (c.bytes == manyEntries) {
            EXPECT_TRUE(result < 0 || value == 100u) << result;
        } else {
            EXPECT_LT(result, 0);
        }
        EXPECT_EQ(!capture.Records().empty(), c.recorded);
    }
}

}  // namespace
