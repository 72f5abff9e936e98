// The export writer and its source: files of stand-in frames and sox tones checked with ffprobe,
// mediainfo, ffmpeg and a walk of their KLV packets; the master metadata the source derives; the
// timecode stamps; refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "lorn/host.h"
#include "mxf_export_writer.h"
#include "mxf_file_support.h"
#include "trelkit/api/readers.h"
#include "trelkit/metadata/values.h"
#include "trelkit/mxf/packs.h"
#include "trelkit/mxf/sdti_cp.h"

namespace {

using driver_test::Quote;
using driver_test::RunOk;
using driver_test::Scratch;
using klv_test::Bytes;

struct Clip {
    uint32_t width = 1280, height = 720;
    uint64_t rateNumerator = 50, rateDenominator = 1;
    bool progressive = true, dropFrame = false;
    uint32_t quality = 0, pictureFormat = 1;
    uint64_t frames = 3;
    uint32_t audioTracks = 2;
    int64_t start = 0;
};

TrackInfo* Picture(const Clip& clip) {
    auto* track = new TrackInfo;
    track->TrackType = TrackInfo::kPicture;
    TrackVideoFormat& video = track->VideoFormat;
    video.EditRateNumerator = clip.rateNumerator;
    video.EditRateDenominator = clip.rateDenominator;
    video.SampleCount = clip.frames;
    video.DisplayWidth = clip.width;
    video.DisplayHeight = clip.height;
    video.AspectRatioNumerator = 16;
    video.AspectRatioDenominator = 9;
    track->FrameMaps.CreateFrameGroup(0, 0, clip.frames);
    for (uint64_t i = 0; i < clip.frames; ++i) track->FrameMaps.Push_Back(0, std::make_unique<FRAMEINFO>());
    return track;
}

TrackInfo* Sound(const Clip& clip) {
    auto* track = new TrackInfo;
    track->TrackType = TrackInfo::kSound;
    for (uint64_t i = 0; i < clip.frames; ++i) track->SampleMap.push_back(std::make_unique<SAMPLEINFO>());
    return track;
}

std::unique_ptr<CScMXFFileTrelkitWrite> Writer(const std::string& path, const Clip& clip) {
    auto writer = std::make_unique<CScMXFFileTrelkitWrite>(VeskString(path.c_str()));
    writer->m_TrackList.push_back(Picture(clip));
    for (uint32_t i = 0; i < clip.audioTracks; ++i) writer->m_TrackList.push_back(Sound(clip));
    aafMobID_t master{};
    for (int i = 0; i < 12; ++i) master.SMPTELabel[i] = static_cast<uint8_t>(0x06 + i);
    master.length = 0x13;
    master.material.Data1 = 0x11223344;
    aafMobID_t source = master;
    source.material.Data1 = 0x55667788;
    writer->SetMasterMobID(master);
    writer->SetSourceMobID(source);
    writer->m_Progressive = clip.progressive;
    writer->m_DropFrame = clip.dropFrame;
    writer->m_StartTimecode = clip.start;
    writer->m_BitRateQuality = clip.quality;
    writer->m_PictureFormat = clip.pictureFormat;
    return writer;
}

uint8_t* Copy(const Bytes& bytes) {
    auto* data = new uint8_t[bytes.size()];
    std::memcpy(data, bytes.data(), bytes.size());
    return data;
}

// A stand-in picture: its frame number in the first 8 bytes, then a pattern.
Bytes StandInFrame(uint64_t frame, uint64_t size) {
    Bytes bytes(size);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + frame);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(frame >> (56 - 8 * i));
    return bytes;
}

// One sox sine per track, 24-bit mono at 48 kHz, exactly `samples` long.
Bytes Tone(uint32_t track, uint64_t samples) {
    const std::string path = Scratch() + "/tone" + std::to_string(track) + "_" + std::to_string(samples) + ".raw";
    RunOk("sox -n -r 48000 -b 24 -c 1 -t s24 " + Quote(path) + " synth " + std::to_string(samples) + "s sine " +
          std::to_string(997 + 250 * track));
    return vesk_test::ReadFileBytes(path);
}

// Writes the clip to path + ".mxf", delivering every unit; answers the fed audio per track.
std::vector<Bytes> Export(const std::string& path, const Clip& clip) {
    auto writer = Writer(path, clip);
    EXPECT_EQ(writer->WriteTrelkit(), 0u);
    const uint64_t pictureSize = writer->m_Source->getPrimaryElementSize();
    const uint64_t samplesPerUnit = 48000 * clip.rateDenominator / clip.rateNumerator;
    std::vector<Bytes> tones;
    for (uint32_t t = 0; t < clip.audioTracks; ++t) tones.push_back(Tone(t, samplesPerUnit * clip.frames));
    for (uint64_t f = 0; f < clip.frames; ++f) {
        EXPECT_EQ(writer->SetEncodedBuffer(0, f, Copy(StandInFrame(f, pictureSize)), pictureSize), 0u);
        for (uint32_t t = 0; t < clip.audioTracks; ++t) {
            const size_t unit = samplesPerUnit * 3;
            Bytes bytes(tones[t].begin() + f * unit, tones[t].begin() + (f + 1) * unit);
            EXPECT_EQ(writer->SetEncodedBuffer(t + 1, f, Copy(bytes), bytes.size()), 0u);
        }
        EXPECT_EQ(writer->WriteEditUnit(), 0u) << f;
    }
    EXPECT_EQ(writer->WriteEditUnit(), 0u);  // drains the source, writes nothing
    EXPECT_EQ(writer->WriteFileFooter(), 0u);
    return tones;
}

uint64_t Big64(const Bytes& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value = value << 8 | bytes.at(at + i);
    return value;
}

// Every partition pack's FooterPartition and ThisPartition, and the random index pack's last entry.
void ExpectPacksPointAtTheFooter(const Bytes& file) {
    std::vector<std::pair<uint64_t, uint64_t>> packs;  // (this, footer)
    uint64_t lastRandomIndexEntry = 0;
    for (const klv_test::Packet& packet : klv_test::Walk(file)) {
        if (mxfutil::isPartitionPackKey(packet.key)) {
            // major, minor, KAG, then ThisPartition, PreviousPartition, FooterPartition
            packs.emplace_back(Big64(file, packet.valueOffset + 8), Big64(file, packet.valueOffset + 24));
        } else if (packet.key == mxfkeys::RANDOM_INDEX_PACK) {
            lastRandomIndexEntry = Big64(file, packet.offset + packet.size - 4 - 8);
        }
    }
    ASSERT_GE(packs.size(), 2u);
    const uint64_t footer = packs.back().first;
    EXPECT_NE(footer, 0u);
    for (const auto& pack : packs) EXPECT_EQ(pack.second, footer);
    EXPECT_EQ(lastRandomIndexEntry, footer);
}

// The kit dates a file by the run's clock when the clip gives no dates; held still, two runs agree.
struct StillClock {
    StillClock() { util::SetUTCClockForTesting([] { return std::chrono::system_clock::from_time_t(1767225600); }); }
    ~StillClock() { util::SetUTCClockForTesting({}); }
};

TEST(MXFExportWriter, StandInFramesAndToneExportReadByFfprobeMediainfoAndFfmpeg) {
    const StillClock clock;
    Clip clip;  // 720p 50, lowest quality: 468,750 bytes a frame
    clip.start = 10 * 3600 * 50;
    const std::string path = Scratch() + "/export";
    const std::vector<Bytes> tones = Export(path, clip);
    const std::string file = path + ".mxf";
    EXPECT_EQ(RunOk("ffprobe -v fatal -show_entries format_tags=operational_pattern_ul,timecode -of default=nw=1 " +
                    Quote(file)),
              "TAG:operational_pattern_ul=060e2b34.04010101.0d010201.01010900\nTAG:timecode=10:00:00:00\n");
    EXPECT_EQ(RunOk("ffprobe -v fatal -count_packets -show_entries "
                    "stream=codec_type,sample_rate,channels,bits_per_sample,nb_read_packets -of csv=p=0 " +
                    Quote(file)),
              "video,3\naudio,48000,1,24,3\naudio,48000,1,24,3\n");
    EXPECT_EQ(driver_test::MediaInfo(file, "Format_Profile"), "OP-1a");
    EXPECT_EQ(driver_test::MediaInfo(file, "Format_Settings"), "Closed / Complete");
    // The table's bit rate, and the profile-and-level byte 0xE2 as mediainfo names it.
    EXPECT_EQ(RunOk("mediainfo --Inform='Video;%BitRate% %Format_Profile%' " + Quote(file)), "187500000 Simple Studio@L2\n");
    for (uint32_t t = 0; t < clip.audioTracks; ++t) {
        const std::string out = Scratch() + "/track" + std::to_string(t) + ".raw";
        RunOk("ffmpeg -v error -nostdin -y -i " + Quote(file) + " -map 0:a:" + std::to_string(t) + " -f s24le " +
              Quote(out));
        EXPECT_EQ(vesk_test::ReadFileBytes(out), tones[t]) << t;
    }
    const Bytes bytes = vesk_test::ReadFileBytes(file);
    ExpectPacksPointAtTheFooter(bytes);

    // Without sound tracks the edit units hold the picture alone.
    Clip silent = clip;
    silent.audioTracks = 0;
    Export(path + "_silent", silent);
    EXPECT_EQ(RunOk("ffprobe -v fatal -count_packets -show_entries stream=codec_type,nb_read_packets -of csv=p=0 " +
                    Quote(path + "_silent.mxf")),
              "video,3\n");

    // The same input at the same time gives the same file, byte for byte.
    Export(path + "_again", clip);
    RunOk("cmp " + Quote(file) + " " + Quote(path + "_again.mxf"));
}


TEST(MXFExportSource, MasterMetadataOfTheClipsPicture) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint64_t numerator, denominator;
        bool progressive;
        uint32_t quality, format;
        uint32_t bitRate;
        std::pair<uint32_t, uint32_t> displaySize;
        std::pair<int32_t, int32_t> lineMap;
        uint16_t profileAndLevel;
    };
    const Case cases[] = {
        {"1080i 29.97 SQ 4:2:2", 1920, 1080, 2997, 100, false, 1, 1, 450000000u, {1920, 540}, {21, 584}, 0xE2},
        {"1080p 23.976 HQ RGB", 1920, 1080, 23976, 1000, true, 2, 0, 720000000u, {1920, 1080}, {42, 0}, 0xE3},
        {"1080p 60 HQ RGB", 1920, 1080, 60, 1, true, 2, 0, 1800000000u, {1920, 1080}, {42, 0}, 0xE4},
        {"720p 50 quality 0", 1280, 720, 50, 1, true, 0, 1, 187500000u, {1280, 720}, {26, 0}, 0xE2},
        {"720p 50 quality 1", 1280, 720, 50, 1, true, 1, 1, 375000000u, {1280, 720}, {26, 0}, 0xE2},
        {"720p 50 quality 2", 1280, 720, 50, 1, true, 2, 1, 1500000000u, {1280, 720}, {26, 0}, 0xE4},
        {"unlisted 48", 1920, 1080, 48, 1, true, 1, 1, 360000000u, {1920, 1080}, {42, 0}, 0},
    };
    for (const Case& c : cases) {
        Clip clip;
        clip.width = c.width, clip.height = c.height, clip.rateNumerator = c.numerator;
        clip.rateDenominator = c.denominator, clip.progressive = c.progressive, clip.quality = c.quality;
        clip.pictureFormat = c.format, clip.audioTracks = 0;
        auto writer = Writer(Scratch() + "/unused", clip);
        CMXFFileWriterTrelkit source(writer.get(), true);
        const TrelkitDefaultMetadata& m = *source.metadata();
        EXPECT_EQ(m.bitRate, c.bitRate) << c.name;
        EXPECT_EQ(m.displaySize, c.displaySize) << c.name;
        EXPECT_EQ(m.videoLineMap, c.lineMap) << c.name;
        EXPECT_EQ(m.profileAndLevel, c.profileAndLevel) << c.name;
        EXPECT_EQ(m.rgbPictureEssence, c.format == 0) << c.name;
        EXPECT_EQ(m.channelCount, 0u) << c.name;
        EXPECT_EQ(m.indexSID, 1u) << c.name;
        EXPECT_EQ(m.bodySID, 2u) << c.name;
    }
}

// The 8 stamp bytes of each edit unit of a clip of `frames` units.
std::vector<std::array<unsigned char, 8>> Stamps(const Clip& clip) {
    auto writer = Writer(Scratch() + "/unused", clip);
    CMXFFileWriterTrelkit source(writer.get(), false);
    const uint64_t size = source.getPrimaryElementSize();
    std::vector<std::array<unsigned char, 8>> stamps;
    for (uint64_t f = 0; f < clip.frames; ++f) {
        writer->SetEncodedBuffer(0, f, Copy(StandInFrame(f, size)), size);
        EXPECT_TRUE(source.nextEditUnit());
        const auto stamp = source.getUserStamp();
        EXPECT_EQ(stamp[0], 0x81);
        std::array<unsigned char, 8> bytes;
        std::memcpy(bytes.data(), stamp.data() + 1, 8);
        stamps.push_back(bytes);
    }
    EXPECT_FALSE(source.nextEditUnit());
    EXPECT_EQ(klv_test::Failure([&] { source.getUserStamp(); }), "assertion failure: has data");
    return stamps;
}

// The user stamps of an exported clip as the kit's sequential reader hands over its system items.
class StampRecorder : public MXFSDTICPSystemHandler, public MXFGCEssenceHandler {
public:
    void systemMetadata(const MXFSDTICPSystemMetadata& metadata) override { stamps.push_back(metadata.userStamp); }
    void packageMetadata(const klvutil::local_items_t&) override {}
    void pictureMetadata(const klvutil::local_items_t&) override {}
    void soundMetadata(const klvutil::local_items_t&) override {}
    void dataMetadata(const klvutil::local_items_t&) override {}
    void controlData(uint32_t, const std::vector<unsigned char>&) override {}
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return false; }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}

    std::vector<MXFSDTICPStamp> stamps;
};

std::vector<std::array<unsigned char, 8>> FileStamps(const Clip& clip) {
    const std::string path = Scratch() + "/stamps";
    Export(path, clip);
    auto recorder = boost::make_shared<StampRecorder>();
    auto stream = boost::make_shared<std::ifstream>(path + ".mxf", std::ios::binary);
    const boost::shared_ptr<TrelkitReader> reader = createTrelkitReader(stream);
    reader->setSDTICPSystemHandler(recorder);
    reader->setGCEssenceHandler(recorder);
    reader->read();
    std::vector<std::array<unsigned char, 8>> stamps;
    for (const MXFSDTICPStamp& stamp : recorder->stamps) {
        EXPECT_EQ(stamp[0], 0x81);  // SMPTE 12M
        EXPECT_TRUE(std::all_of(stamp.begin() + 9, stamp.end(), [](unsigned char b) { return b == 0; }));
        std::array<unsigned char, 8> bytes;
        std::memcpy(bytes.data(), stamp.data() + 1, 8);
        stamps.push_back(bytes);
    }
    return stamps;
}

// Each case's stamps as the source gives them and as the kit's reader finds them in the file.
TEST(MXFExportSource, TimecodeStamps) {
    using Stamps2 = std::vector<std::array<unsigned char, 8>>;
    struct Case {
        const char* name;
        uint64_t numerator, denominator;
        uint32_t width, height;
        bool progressive, dropFrame;
        int64_t start;
        Stamps2 expected;
    };
    const Case cases[] = {
        // 10:00:00:00 at 25/1: frames, seconds, minutes, hours in BCD.
        {"25/1", 25, 1, 1920, 1080, true, false, 10 * 3600 * 25,
         {{0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0}, {0x01, 0x00, 0x00, 0x10, 0, 0, 0, 0}}},
        // Doubled rates: two units share a timecode and differ in the field bit, in the hours byte
        // for the 25-frame base and the seconds byte otherwise.
        {"50/1", 50, 1, 1280, 720, true, false, 0, {{0, 0, 0, 0x00, 0, 0, 0, 0}, {0, 0, 0, 0x80, 0, 0, 0, 0}}},
        {"60/1", 60, 1, 1280, 720, true, false, 0, {{0, 0x00, 0, 0, 0, 0, 0, 0}, {0, 0x80, 0, 0, 0, 0, 0, 0}}},
        {"60000/1001", 5994, 100, 1280, 720, true, false, 0,
         {{0, 0x00, 0, 0, 0, 0, 0, 0}, {0, 0x80, 0, 0, 0, 0, 0, 0}}},
        // Drop frame at 29.97: the flag in every frames byte; 00:01:00;02 follows 00:00:59;29.
        {"30000/1001 drop", 2997, 100, 1920, 1080, false, true, 1799,
         {{0x40 | 0x29, 0x59, 0x00, 0, 0, 0, 0, 0}, {0x40 | 0x02, 0x00, 0x01, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        Clip clip;
        clip.audioTracks = 0, clip.frames = 2;
        clip.rateNumerator = c.numerator, clip.rateDenominator = c.denominator, clip.width = c.width;
        clip.height = c.height, clip.progressive = c.progressive, clip.dropFrame = c.dropFrame, clip.start = c.start;
        EXPECT_EQ(Stamps(clip), c.expected) << c.name;
        EXPECT_EQ(FileStamps(clip), c.expected) << c.name;
    }
}

TEST(MXFExportWriter, RefusalsLeaveNoShortElementAndNoLeak) {
    const std::string path = Scratch() + "/refused";
    Clip clip;
    clip.audioTracks = 1;
    clip.frames = 2;
    {
        auto writer = Writer(path, clip);
        EXPECT_EQ(writer->GetFilePath(), std::wstring(path.begin(), path.end()) + L".mxf");
        EXPECT_EQ(CScMXFFileTrelkitWrite(VeskString("/a/b.mxf")).GetFilePath(), L"/a/b.mxf.mxf");
        EXPECT_EQ(writer->WriteEditUnit(), 6u);  // before WriteTrelkit
        EXPECT_EQ(writer->WriteFileFooter(), 6u);
        EXPECT_TRUE(writer->IsVideoTrack(0));
        EXPECT_TRUE(writer->IsAudioTrack(1));
        EXPECT_FALSE(writer->IsAudioTrack(2));
        EXPECT_FALSE(writer->IsVideoTrack(7));
        EXPECT_EQ(writer->GetAudioTrackCnt(), 1u);
        uint8_t* stray = new uint8_t[4];
        EXPECT_EQ(writer->SetEncodedBuffer(2, 0, stray, 4), 6u);  // track out of range: not taken
        EXPECT_EQ(writer->SetEncodedBuffer(0, 2, stray, 4), 6u);  // sample out of range
        delete[] stray;
        writer->DeAllocateWriteBuffer(5, 0);
        ASSERT_EQ(writer->WriteTrelkit(), 0u);
        const uint64_t size = writer->m_Source->getPrimaryElementSize();
        // A second delivery replaces (and frees) the first.
        EXPECT_EQ(writer->SetEncodedBuffer(0, 0, Copy(StandInFrame(9, size)), size), 0u);
        EXPECT_EQ(writer->SetEncodedBuffer(0, 0, Copy(StandInFrame(0, size)), size), 0u);
        EXPECT_EQ(writer->GetVideoFrame(0, 0)->EncodedData[7], 0);
        writer->DeAllocateWriteBuffer(0, 0);
        writer->DeAllocateWriteBuffer(0, 0);
        EXPECT_EQ(writer->GetVideoFrame(0, 0)->EncodedSize, 0u);
        // The picture is gone and the sound unit never came: the unit fails, and stays failed.
        EXPECT_EQ(writer->SetEncodedBuffer(1, 0, Copy(Bytes(960 * 3, 1)), 960 * 3), 0u);
        EXPECT_EQ(writer->WriteEditUnit(), 6u);
        EXPECT_EQ(writer->SetEncodedBuffer(0, 0, Copy(StandInFrame(0, size)), size), 0u);
        EXPECT_EQ(writer->WriteEditUnit(), 6u);
        // Unwritten units go with the writer (the leak checker watches).
        EXPECT_EQ(writer->SetEncodedBuffer(1, 1, Copy(Bytes(960 * 3, 2)), 960 * 3), 0u);
    }
    const Bytes file = vesk_test::ReadFileBytes(path + ".mxf");
    for (const klv_test::Packet& packet : klv_test::Walk(file)) EXPECT_LE(packet.offset + packet.size, file.size());
    // A short sound unit is refused too.
    {
        auto writer = Writer(path, clip);
        ASSERT_EQ(writer->WriteTrelkit(), 0u);
        const uint64_t size = writer->m_Source->getPrimaryElementSize();
        writer->SetEncodedBuffer(0, 0, Copy(StandInFrame(0, size)), size);
        writer->SetEncodedBuffer(1, 0, Copy(Bytes(900, 1)), 900);
        EXPECT_EQ(writer->WriteEditUnit(), 6u);
    }
    // An unwritable path, and a track list without the picture track first.
    auto unwritable = Writer(Scratch() + "/no/such/folder/x", clip);
    EXPECT_EQ(unwritable->WriteTrelkit(), 6u);
    auto audioFirst = Writer(Scratch() + "/audio_first", clip);
    std::swap(audioFirst->m_TrackList[0], audioFirst->m_TrackList[1]);
    EXPECT_EQ(audioFirst->WriteTrelkit(), 6u);
    EXPECT_EQ(vesk_test::Run("test -e " + Quote(Scratch() + "/audio_first.mxf")).exitCode, 1);
}

}  // namespace

namespace {

// The user's size: two 1080-line interlaced frames at 25/1 (Brenn-SQ, 1,875,000 bytes each) and
// two tones; the picture elements hold the fed bytes (ffmpeg's parser drops stand-in pictures, so
// they are taken from the KLV walk), the sound comes back through ffmpeg.
TEST(MXFExportWriter, InterlacedFullHeightExportKeepsEveryByte) {
    Clip clip;
    clip.width = 1920, clip.height = 1080, clip.rateNumerator = 25, clip.progressive = false;
    clip.quality = 1, clip.frames = 2, clip.start = 90000;
    const std::string path = Scratch() + "/full_height";
    const std::vector<Bytes> tones = Export(path, clip);
    const std::string file = path + ".mxf";
    EXPECT_EQ(RunOk("ffprobe -v fatal -count_packets -show_entries stream=codec_type,nb_read_packets:"
                    "format_tags=timecode -of csv=p=0 " + Quote(file)),
              "video,2\naudio,2\naudio,2\n01:00:00:00\n");
    EXPECT_EQ(RunOk("mediainfo --Inform='Video;%BitRate% %ScanType%' " + Quote(file)), "375000000 Interlaced\n");
    const Bytes bytes = vesk_test::ReadFileBytes(file);
    Bytes pictures;
    for (const klv_test::Packet& packet : klv_test::Walk(bytes)) {
        if (packet.key.bytes[12] == 0x15)  // generic-container picture item
            pictures.insert(pictures.end(), bytes.begin() + packet.valueOffset, bytes.begin() + packet.offset + packet.size);
    }
    Bytes fed;
    for (uint64_t f = 0; f < clip.frames; ++f) {
        const Bytes frame = StandInFrame(f, 1875000);
        fed.insert(fed.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(pictures, fed);
    const std::string sound = Scratch() + "/full_height.track1";
    RunOk("ffmpeg -v fatal -nostdin -y -i " + Quote(file) + " -map 0:a:1 -f s24le " + Quote(sound));
    EXPECT_EQ(vesk_test::ReadFileBytes(sound), tones[1]);
    ExpectPacksPointAtTheFooter(bytes);
}

}  // namespace

namespace {

// The clip engine reads an export back: its frame count, each frame at the picture element that
// holds the fed frame's number, and each exported track's sound as it was fed.
TEST(MXFExportWriter, TheClipEngineReadsAnExportBack) {
    Clip clip;
    clip.rateNumerator = 25, clip.frames = 4;
    const std::string path = Scratch() + "/read_back";
    const std::vector<Bytes> tones = Export(path, clip);
    const std::string file = path + ".mxf";
    const Bytes bytes = vesk_test::ReadFileBytes(file);
    lorn::Host host;
    const std::wstring wide(file.begin(), file.end());
    CScMXFFileTrelkit engine(wide.c_str(), host.Factory(), nullptr, 1.0f);
    ASSERT_EQ(engine.Parse(), 0);
    ASSERT_EQ(engine.GetNumberOfTracks(), 1 + clip.audioTracks);
    EXPECT_EQ(engine.GetTrack(0)->VideoFormat.SampleCount, clip.frames);
    EXPECT_EQ(engine.GetTrack(0)->VideoFormat.DisplayWidth, clip.width);
    for (uint64_t f = 0; f < clip.frames; ++f) {
        const FRAMEINFO* frame = engine.GetTrack(0)->FrameMaps.GetFrame(f);
        ASSERT_NE(frame, nullptr) << f;
        const klv_test::Packet packet = klv_test::Walk(Bytes(bytes.begin() + frame->Offset, bytes.end())).front();
        EXPECT_EQ(packet.key.bytes[12], 0x15) << f;
        EXPECT_EQ(Big64(bytes, frame->Offset + (packet.valueOffset - packet.offset)), f) << f;
    }
    for (uint32_t k = 1; k <= clip.audioTracks; ++k) {
        ASSERT_NE(engine.GetAudioFormat(k), nullptr) << k;
        EXPECT_EQ(engine.GetAudioFormat(k)->SamplingRate, 48000u) << k;
        EXPECT_EQ(engine.GetTrack(k)->SampleMap.size(), clip.frames) << k;
        uint8_t* sound = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(engine.GetAudioDecodedBuffer(&sound, &size, k, 0, tones[k - 1].size() / 3), 0) << k;
        EXPECT_EQ(Bytes(sound, sound + size), tones[k - 1]) << k;
    }
}

}  // namespace
