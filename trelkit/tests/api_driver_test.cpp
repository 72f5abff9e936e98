// The driver writing whole files from real essence (x264 long GOP and AVC-Intra 100, ffmpeg's
// MPEG-2 4:2:2 and D-10, DV; sox PCM): ffprobe's facts agree with ffmpeg's own MXF file of the
// same essence, every picture and each sound channel comes back bit for bit, mediainfo sees
// OP-1a closed and complete files (open and incomplete when the duration was not known). Then
// the partition layout (MPEG-2 bodies begin at I-pictures, long AVC exports keep every index
// segment), the random-access test against ffprobe, the fill keys, and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/driver.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/writers.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/metadata/values.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/mpeg_indexer.h"
#include "trelkit/mxf/structure_coding.h"

namespace {

using namespace driver_test;
using boost::shared_ptr;
using klv_test::Failure;

// Drives the source into a new file at `path`.
void WriteClip(const shared_ptr<TrelkitSource>& source, const std::string& path) {
    // Truncating matters because several tests write the same path more than once, and the tail of
    // a longer earlier file would otherwise remain.
    auto file = boost::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    auto driver = createTrelkitDriver(source);
    driver->drive(createTrelkitWriter(file));
    // Closed explicitly because the outside tools and readers open the path next, while the driver
    // in this scope may still hold the stream.
    file->close();
}

// sox: a sine of its own pitch per channel, 24-bit, exactly `samples` long.
std::string ChannelFile(int channel, uint32_t samples, uint32_t bits) {
    // Length and sample size are part of the name, so formats that need the same channel at other
    // lengths do not overwrite each other: channel 1 of the DV case is channel1_5760_16.raw.
    return Scratch() + "/channel" + std::to_string(channel) + "_" + std::to_string(samples) + (bits == 24 ? "" : "_16") +
           ".raw";
}

// Returns the samples for the source and leaves the file on disk, where ffmpeg and the sound
// comparison read it again under the name ChannelFile gives.
Bytes SoxChannel(int channel, uint32_t samples, uint32_t bits = 24) {
    const std::string path = ChannelFile(channel, samples, bits);
    // The trailing s makes sox count samples instead of seconds. Channels get 300, 410, 520 and
    // 630 Hz, so two swapped channels cannot compare equal.
    RunOk("sox -n -r 48000 -b " + std::to_string(bits) + " -c 1 -e signed -t raw " + Quote(path) + " synth " + std::to_string(samples) +
          "s sine " + std::to_string(300 + 110 * channel));
    return vesk_test::ReadFileBytes(path);
}

// 45 pictures with a key picture at least every 15, and a delimiter at the start of each access
// unit. Two tests make long_gop.264 with this command, so a change here reaches both.
const char* const kLongGOPCommand =
    "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=60000/1001 -frames:v 45 -c:v libx264 "
    "-preset veryfast -bf 2 -g 15 -pix_fmt yuv420p -x264-params aud=1 -f h264 %F";

// One format: the essence, how it is cut, the master metadata, and ffmpeg's own MXF file of it.
struct FormatCase {
    const char* name;
    // Also used to build the names of both MXF files, so it has to differ from row to row.
    const char* essence;  // file name in the scratch folder
    const char* command;  // %F: the essence file
    // Splits the stream into one entry per edit unit; the test stops if the number of entries is
    // not the row's count.
    std::function<std::vector<Bytes>(const Bytes&)> cut;
    // Takes the duration in edit units and returns a model without the row's sound, which the test
    // adds afterwards.
    std::function<shared_ptr<TrelkitDefaultMetadata>(int64_t)> metadata;
    // Has to equal the -frames:v value in the command.
    int64_t count;
    uint32_t channels;
    // A whole number even where the rate gives a fraction: 48000 x 1001 / 60000 = 800.8 becomes
    // 801, and 1601.6 at 30000/1001 becomes 1602.
    uint32_t samples;  // per edit unit and channel
    bool cbeVideo;
    // Handed to ffmpeg so that both files start alike; the semicolon asks for drop-frame counting,
    // which the two rows at 1001 rates use.
    const char* timecode;
    const char* muxer;  // ffmpeg's format
    // ffprobe lines of ours that ffmpeg's file has otherwise, and what they are there.
    std::vector<std::pair<std::string, std::string>> differences;
    // The default lets rows end early; only the DV row sets it.
    uint32_t bits = 24;  // per sound sample
};

// The order of the rows matters: the DV sources of other tests take their command from
// kFormats[3], so a row inserted before it would hand them another format's essence.
const FormatCase kFormats[] = {
    {"AVC long GOP 1080p59.94", "long_gop.264", kLongGOPCommand, AccessUnits,
     [](int64_t n) { return LongGOP(n); }, 45, 2, 801, false, "00:30:01;48", "mxf", {}},
    {"AVC-Intra 100 1080p25", "intra.264",
     "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 3 -c:v libx264 "
     "-pix_fmt yuv422p10le -avcintra-class 100 -f h264 %F",
     AccessUnits, [](int64_t n) { return AVCIntra100(n); }, 3, 2, 1920, true, "01:00:00:00", "mxf", {}},
    {"MPEG-2 422P@HL 1080i29.97", "mpeg2.m2v",
     "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -frames:v 24 -c:v mpeg2video "
     "-pix_fmt yuv422p -profile:v 0 -level:v 2 -b:v 50M -maxrate 50M -bufsize 17M -g 12 -bf 2 "
     "-flags +ildct+ilme+cgop -sc_threshold 1000000000 -top 1 -f mpeg2video %F",
     Pictures, [](int64_t n) { return MPEG2Interlaced(n); }, 24, 2, 1602, false, "01:00:00;00", "mxf", {}},
    {"DV 25 576i", "dv25.dv",
     "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -aspect 16:9 -c:v dvvideo "
     "-pix_fmt yuv420p -f dv %F",
     [](const Bytes& b) { return FixedFrames(b, 144000); }, [](int64_t n) { return DV(n); }, 3, 4, 1920, false,
     "01:00:00:00", "mxf",
     // The DV model's data track, which ffmpeg lists as a data stream of no known codec.
     {{"codec_name=unknown\nprofile=unknown\nr_frame_rate=0/0\nnb_read_packets=N/A\n", ""}},
     16},  // DV carries four channels of 16 bits
};

// ffmpeg's MXF of the same essence and channels.
std::string FfmpegFile(const FormatCase& c, const std::vector<std::string>& channelFiles) {
    // The picture stream is input 0 and the sound files follow, so channel n is input n + 1. Each
    // one is mapped by itself and becomes a stream of its own, matching our one track per channel.
    const std::string path = Scratch() + "/ffmpeg_" + c.essence + ".mxf";
    std::string command = "ffmpeg -v error -nostdin -y -i " + Quote(Scratch() + "/" + c.essence);
    std::string maps = " -map 0:v";
    // Names both the raw input format and, with pcm_ before it, the codec written to the file, so
    // samples are not converted on the way.
    const std::string pcm = c.bits == 24 ? "s24le" : "s16le";
    for (size_t n = 0; n < channelFiles.size(); ++n) {
        // The files have no header, so format, rate and channel count must be given, and ffmpeg
        // applies them only to the input that follows.
        command += " -f " + pcm + " -ar 48000 -ac 1 -i " + Quote(channelFiles[n]);
        maps += " -map " + std::to_string(n + 1);
    }
    // Copying the pictures instead of encoding them keeps the reference file on the same picture
    // bytes as ours.
    RunOk(command + maps + " -c:v copy -c:a pcm_" + pcm + " -timecode '" + c.timecode + "' -f " + c.muxer + " " + Quote(path));
    return path;
}

// Asked of both files and compared, so no expected name has to be written down. The line end of
// the tool's output is cut off, also when the answer is otherwise empty.
std::string VideoCommercialName(const std::string& path) {
    std::string text = RunOk("mediainfo --Inform='Video;%Format_Commercial_IfAny%' " + Quote(path));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Compares a file of ours with a reference by ffprobe, mediainfo and a full decode. The listed
// differences are applied to our probe text first; everything else must match exactly.
void CheckAgainst(const std::string& ours, const std::string& reference, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& differences) {
    std::string probed = Probe(ours);
    for (const auto& [found, meant] : differences) {
        // Each difference must really occur, so an entry that no longer applies fails instead of
        // going unnoticed. Only its first occurrence is replaced; for DV the data stream's lines
        // become nothing.
        const size_t at = probed.find(found);
        EXPECT_NE(at, std::string::npos) << name << ": " << found;
        if (at != std::string::npos) probed.replace(at, found.size(), meant);
    }
    EXPECT_EQ(probed, Probe(reference)) << name;
    EXPECT_EQ(MediaInfo(ours, "Format_Profile"), "OP-1a") << name;
    EXPECT_EQ(MediaInfo(ours, "Format_Settings"), "Closed / Complete") << name;
    EXPECT_EQ(VideoCommercialName(ours), VideoCommercialName(reference)) << name;
    // At this log level ffmpeg prints only errors, so empty output means the whole file was read
    // and decoded without one.
    EXPECT_EQ(RunOk("ffmpeg -v error -nostdin -i " + Quote(ours) + " -f null -"), "") << name;
}

TEST(TrelkitDriver, EveryFormatAgreesWithFfmpegAndComesBackBitForBit) {
    for (const FormatCase& c : kFormats) {
        const Bytes& stream = Essence(c.essence, c.command);
        auto source = boost::make_shared<ClipSource>();
        source->metadata = c.metadata(c.count);
        source->cbeVideo = c.cbeVideo;
        source->pictures = c.cut(stream);
        // An assertion that ends the test, because the duration, the sound length and the
        // comparison all rest on this count; the formats after a bad one are then not tried.
        ASSERT_EQ(source->pictures.size(), static_cast<size_t>(c.count)) << c.name;
        source->count = c.count;
        model_test::AddSound(*source->metadata, c.channels, c.bits);
        // Bytes of one channel in one edit unit: 801 x 3 = 2403 for the long GOP, 1920 x 2 = 3840
        // for DV.
        source->bytesPerEditUnit = c.samples * (c.bits / 8);
        std::vector<std::string> channelFiles;
        for (uint32_t n = 0; n < c.channels; ++n) {
            // Uses the rounded samples per edit unit, so every edit unit is full: 801 x 45 = 36045
            // samples for the long GOP.
            const uint32_t samples = c.samples * static_cast<uint32_t>(c.count);
            source->channels.push_back(SoxChannel(static_cast<int>(n), samples, c.bits));
            // Only the name is formed here; the file exists because SoxChannel has just written
            // it.
            channelFiles.push_back(ChannelFile(static_cast<int>(n), samples, c.bits));
        }
        const std::string ours = Scratch() + "/" + c.essence + ".mxf";
        WriteClip(source, ours);
        CheckAgainst(ours, FfmpegFile(c, channelFiles), c.name, c.differences);
        // One checksum per packet, taken from our file and from the bare stream, so a picture that
        // is lost, altered or out of order shows up.
        EXPECT_EQ(PacketMd5s("-i " + Quote(ours), "v:0"), PacketMd5s("-i " + Quote(Scratch() + "/" + c.essence), "v:0"))
            << c.name;
        for (uint32_t n = 0; n < c.channels; ++n) {
            // The MXF file describes its own sound, while the raw file needs its format spelled
            // out on the command line.
            EXPECT_EQ(SoundMd5("-i " + Quote(ours), "a:" + std::to_string(n)),
                      SoundMd5(std::string("-f ") + (c.bits == 24 ? "s24le" : "s16le") + " -ar 48000 -ac 1 -i " +
                                   Quote(channelFiles[n]), "0"))
                << c.name << " channel " << n;
        }
    }
}

// Takes ffmpeg's D-10 file apart with our reader, writes its elements into a new file and expects
// the two files to agree, with no differences allowed.
TEST(TrelkitDriver, D10FromFfmpegsElementsMakesFfmpegsFile) {
    const std::string reference = Scratch() + "/d10_ffmpeg.mxf";
    // Called for the file it leaves in the scratch folder; here the essence is itself an MXF file,
    // opened under the same name.
    Essence("d10_ffmpeg.mxf", kD10Command);
    auto collector = boost::make_shared<ElementCollector>();
    auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(reference, std::ios::binary));
    reader->setGCEssenceHandler(collector);
    reader->read();
    // Without this stop, a reader that found nothing would lead to an empty file and a less clear
    // failure further on.
    ASSERT_FALSE(collector->pictures.empty());
    auto source = boost::make_shared<ClipSource>();
    source->count = static_cast<int64_t>(collector->pictures.size());
    source->metadata = D10(source->count);
    source->pictures = collector->pictures;
    // The sound goes back as the complete elements that were read, not as single channels, so no
    // channels are set on this source.
    source->secondElements = collector->sounds;
    const std::string ours = Scratch() + "/d10.mxf";
    WriteClip(source, ours);
    CheckAgainst(ours, reference, "D-10", {});
    EXPECT_EQ(PacketMd5s("-i " + Quote(ours), "v:0"), PacketMd5s("-i " + Quote(reference), "v:0"));
    EXPECT_EQ(SoundMd5("-i " + Quote(ours), "a:0"), SoundMd5("-i " + Quote(reference), "a:0"));
}

// The partition packs of a file in order, with their keys.
std::vector<std::pair<KLVKey, MXFPartitionValue>> Partitions(const Bytes& file) {
    std::vector<std::pair<KLVKey, MXFPartitionValue>> packs;
    for (const klv_test::Packet& packet : klv_test::Walk(file)) {
        // Packets of other kinds are passed over and the file order is kept, so the first entry is
        // the header and the last one the footer.
        if (!mxfutil::isPartitionPackKey(packet.key)) continue;
        MXFPartitionValue value;
        // The packet's size counts from its key, so the value ends at offset + size, not at
        // valueOffset + size.
        mxfutil::internalize(Bytes(file.begin() + std::ptrdiff_t(packet.valueOffset),
                                   file.begin() + std::ptrdiff_t(packet.offset + packet.size)),
                             value);
        packs.emplace_back(packet.key, value);
    }
    return packs;
}

// Collects the different values of byte 7 among the fill keys, in order of first appearance. A
// file that mixes two versions gives two entries and one without fill items gives none, so both
// fail a comparison with a single version.
std::vector<unsigned> FillKeyVersions(const Bytes& file) {
    std::vector<unsigned> versions;
    for (const klv_test::Packet& packet : klv_test::Walk(file)) {
        if (mxfutil::isFillItemKey(packet.key) &&
            std::find(versions.begin(), versions.end(), packet.key[7]) == versions.end()) {
            versions.push_back(packet.key[7]);
        }
    }
    return versions;
}

// The duration goes into the metadata and the count is what the source delivers. They are separate
// so that a test can leave the duration open with -1 while pictures still arrive.
shared_ptr<ClipSource> D10Source(int64_t duration, int64_t count) {
    const std::string reference = Scratch() + "/d10_ffmpeg.mxf";
    Essence("d10_ffmpeg.mxf", kD10Command);
    // Kept for the whole test run, so ffmpeg's file is read only on the first call; an empty
    // picture list marks that nothing has been collected yet.
    static ElementCollector collected;
    if (collected.pictures.empty()) {
        auto collector = boost::make_shared<ElementCollector>();
        auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(reference, std::ios::binary));
        reader->setGCEssenceHandler(collector);
        reader->read();
        collected.pictures = collector->pictures;
        collected.sounds = collector->sounds;
    }
    auto source = boost::make_shared<ClipSource>();
    source->count = count;
    source->metadata = D10(duration);
    source->pictures = collected.pictures;
    source->secondElements = collected.sounds;
    return source;
}

// Writes each format with a known and, for two of them, an open duration, and checks which
// partitions, fill key, closing pack and status come out.
TEST(TrelkitDriver, PartitionsFillKeysAndTheRandomIndexPackByDuration) {
    struct Case {
        const char* name;
        std::function<shared_ptr<ClipSource>(int64_t)> source;
        int64_t duration;
        // Byte 13 of the key, then byte 14: 2 is a header and 4 a footer; status 1 is open and
        // incomplete, 4 closed and complete. So "2.1" followed by "4.4" is an open header with a
        // complete footer.
        std::vector<std::string> keys;  // kind.status of each partition pack
        unsigned fillVersion;
        bool randomIndexPack;
        const char* settings;
    };
    // The three frames are delivered whatever the duration says; only the metadata changes.
    const auto dv = [](int64_t duration) {
        auto source = boost::make_shared<ClipSource>();
        source->metadata = DV(duration);
        source->pictures = FixedFrames(Essence("dv25.dv", kFormats[3].command), 144000);
        source->count = 3;
        return source;
    };
    // Uses the essence of the first format, 45 pictures, again independent of the stated duration.
    const auto longGOP = [](int64_t duration) {
        auto source = boost::make_shared<ClipSource>();
        source->metadata = LongGOP(duration);
        source->pictures = AccessUnits(Essence("long_gop.264", kLongGOPCommand));
        source->count = 45;
        return source;
    };
    const auto d10 = [](int64_t duration) { return D10Source(duration, 2); };
    const Case cases[] = {
        // Version 1.2 D-10 and DV files keep the older fill key; known durations end without the pack.
        {"D-10 known", d10, 2, {"2.4", "4.4"}, 1, false, "Closed / Complete"},
        {"D-10 open", d10, -1, {"2.1", "4.4"}, 1, true, "Open / Incomplete"},
        {"DV known", dv, 3, {"2.4", "4.4"}, 1, false, "Closed / Complete"},
        {"AVC long GOP known", longGOP, 45, {"2.4", "4.4"}, 2, true, "Closed / Complete"},
        {"AVC long GOP open", longGOP, -1, {"2.1", "4.4"}, 2, true, "Open / Incomplete"},
    };
    for (const Case& c : cases) {
        const std::string path = Scratch() + "/layout.mxf";
        WriteClip(c.source(c.duration), path);
        const Bytes file = vesk_test::ReadFileBytes(path);
        std::vector<std::string> keys;
        for (const auto& [key, value] : Partitions(file)) keys.push_back(std::to_string(key[13]) + "." + std::to_string(key[14]));
        EXPECT_EQ(keys, c.keys) << c.name;
        // Comparing the whole list also asserts that the file has fill items and that all of them
        // use one version.
        EXPECT_EQ(FillKeyVersions(file), std::vector<unsigned>{c.fillVersion}) << c.name;
        // When the pack is present it is the last packet of the file, so looking at the last key
        // settles both cases.
        EXPECT_EQ(klv_test::Walk(file).back().key == mxfkeys::RANDOM_INDEX_PACK, c.randomIndexPack) << c.name;
        EXPECT_EQ(MediaInfo(path, "Format_Settings"), c.settings) << c.name;
        if (c.duration != -1) {
            EXPECT_EQ(RunOk("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null -"), "") << c.name;
        } else {
            // ffmpeg warns of the D-10 footer's repeated index segment (duration 0) but reads every picture.
            EXPECT_EQ(PacketMd5s("-i " + Quote(path), "v:0").size(), static_cast<size_t>(c.source(c.duration)->count));
        }
    }
}

// Every segment of the index tables of a file, read back with absolute offsets.
class SegmentRecorder : public MXFIndexHandler {
public:
    // In the order in which the reader hands them out, which the footer test relies on to check
    // that they follow each other.
    std::vector<MXFIndexTableSegment> segments;
    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment& segment) override { segments.push_back(segment); }
};

// Reads only the index through the random-access reader. The handler has to be in place before
// readIndex, since the segments are delivered during that call.
std::vector<MXFIndexTableSegment> IndexSegments(const std::string& path) {
    auto recorder = boost::make_shared<SegmentRecorder>();
    auto reader = createTrelkitRandomReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
    reader->setIndexHandler(recorder);
    reader->readIndex(0, true);
    return recorder->segments;
}

// A tiny 1080-line GOP of 15 (x264, B-frames), repeated for as long as asked.
const char* const kFlatGOPCommand =
    "ffmpeg -v error -nostdin -y -f lavfi -i color=gray:size=1920x1080:rate=60000/1001 -frames:v 15 -c:v libx264 "
    "-preset veryfast -bf 2 -g 15 -pix_fmt yuv420p -x264-params aud=1 -f h264 %F";

// Two exports, of one and of ten minutes, where the second needs more index than the fixed area
// holds. Every picture must still be indexed once and found by ffprobe.
TEST(TrelkitDriver, LongGOPFooterIndexHoldsEverySegmentOfATenMinuteExport) {
    const std::vector<Bytes> gop = AccessUnits(Essence("flat_gop.264", kFlatGOPCommand));
    ASSERT_EQ(gop.size(), 15u);
    struct Case {
        int64_t count;
        bool fixedSize;  // the footer's index area is the fixed 524288 bytes
    };
    // At 60000/1001 pictures a second, 3596 are about 60 seconds and 35964 about 600. Neither is a
    // multiple of 15, so the last GOP is cut short: 3596 = 239 x 15 + 11.
    for (const Case& c : {Case{3596, true}, Case{35964, false}}) {
        auto source = boost::make_shared<ClipSource>();
        source->metadata = LongGOP(c.count);
        // Only 15 pictures are held in memory; the count above their number makes the source go
        // round them again.
        source->pictures = gop;
        source->count = c.count;
        const std::string path = Scratch() + "/long_export.mxf";
        WriteClip(source, path);
        const auto packs = Partitions(vesk_test::ReadFileBytes(path));
        ASSERT_EQ(packs.size(), 2u);
        const MXFPartitionValue& footer = packs.back().second;
        EXPECT_EQ(footer.IndexByteCount == 524288, c.fixedSize) << footer.IndexByteCount;
        // Together with the check before it, this makes the long export's index area strictly
        // larger than 524288 bytes, not merely different.
        EXPECT_GE(footer.IndexByteCount, 524288u);
        int64_t indexed = 0;
        int64_t next = 0;
        for (const MXFIndexTableSegment& segment : IndexSegments(path)) {
            // Each segment must start where the durations before it end, which rules out gaps,
            // overlaps and repeats.
            EXPECT_EQ(segment.IndexStartPosition, next);
            next += segment.IndexDuration;
            // Entries are counted apart from durations, so a segment that claims more edit units
            // than it has entries for is caught.
            indexed += static_cast<int64_t>(segment.IndexEntryArray.size());
        }
        EXPECT_EQ(next, c.count);
        EXPECT_EQ(indexed, c.count);
        EXPECT_EQ(RunOk("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
                        "-of csv=p=0 " + Quote(path)),
                  std::to_string(c.count) + "\n");
    }
}

TEST(TrelkitDriver, RandomAccessTestMatchesFfmpegsPictureTypes) {
    // Open GOPs give I pictures that are not IDR; B-frames and P-frames come in between.
    const Bytes& stream = Essence("open_gop.264",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x176:rate=25 -frames:v 40 "
                                  "-c:v libx264 -preset veryfast -bf 3 -g 12 -pix_fmt yuv420p "
                                  "-x264-params aud=1:open-gop=1 -f h264 %F");
    const std::vector<Bytes> units = AccessUnits(stream);
    const std::string text = RunOk("ffprobe -v error -show_entries frame=key_frame,pict_type -of csv=p=0 " +
                                   Quote(Scratch() + "/open_gop.264"));
    std::istringstream lines(text);
    std::vector<std::string> frames;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() >= 3 && (line[0] == '0' || line[0] == '1') && line[1] == ',') frames.push_back(line);  // side data lines aside
    }
    // The later loops use one index for lists from different tools, so their lengths must agree
    // first.
    ASSERT_EQ(frames.size(), units.size());
    // ffprobe lists frames in display order: compare the counts of each kind and the I positions
    // in coded order through the packets' picture types.
    const std::string packets = RunOk("ffprobe -v error -show_entries packet=flags -of csv=p=0 " +
                                      Quote(Scratch() + "/open_gop.264"));
    std::istringstream packetLines(packets);
    std::vector<bool> keyPackets;
    for (std::string line; std::getline(packetLines, line);) keyPackets.push_back(line.find('K') != std::string::npos);
    ASSERT_EQ(keyPackets.size(), units.size());
    size_t ours = 0, intra = 0, idr = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const bool random = trelkit::isAVCRandomAccessUnit(units[i].data(), units[i].data() + units[i].size());
        ours += random;
        if (keyPackets[i]) { EXPECT_TRUE(random) << i; }  // every key packet is IDR or I
    }
    for (const std::string& frame : frames) intra += frame.find(",I") != std::string::npos;
    for (const Bytes& unit : units) {
        for (size_t at : StartCodes(unit)) idr += at + 3 < unit.size() && (unit[at + 3] & 0x1F) == 5;
    }
    // The key packet check only shows that no key picture is missed; the equal totals also rule
    // out P and B pictures being taken for random access.
    EXPECT_EQ(ours, intra);
    EXPECT_GT(intra, idr);  // some I pictures are not IDR
    EXPECT_GT(idr, 0u);
    // Access unit by access unit in coded order: ffmpeg's trace of the first slice header.
    const std::vector<vesk_test::TraceFields> traced = vesk_test::TraceHeaderPackets(stream);
    ASSERT_EQ(traced.size(), units.size());
    std::map<char, int> kinds;
    for (size_t i = 0; i < units.size(); ++i) {
        // Parameter sets and the like come before the slice, so the type is overwritten until the
        // first slice_type appears. The loop then stops, and nalType belongs to that slice.
        long long nalType = -1, sliceType = -1;
        for (const auto& [name, value] : traced[i]) {
            if (name == "nal_unit_type") nalType = value;
            if (name == "slice_type") {
                sliceType = value % 5;
                break;
            }
        }
        // Stops the test when no slice header was traced, because -1 would read before the start
        // of the letter string below.
        ASSERT_GE(sliceType, 0) << i;
        // The letters are indexed by slice type: 0 P, 1 B, 2 I, 3 SP, 4 SI. An IDR unit gets its
        // own letter whatever its slice type.
        const char kind = nalType == 5 ? 'R' : "PBISs"[sliceType];  // R: IDR, s: SI
        ++kinds[kind];
        EXPECT_EQ(trelkit::isAVCRandomAccessUnit(units[i].data(), units[i].data() + units[i].size()),
                  kind == 'R' || kind == 'I' || kind == 's')
            << i << " " << kind;
    }
    // Shows that the stream really contains all four kinds; otherwise the loop could pass without
    // having tried one of them.
    for (const char kind : {'R', 'I', 'P', 'B'}) EXPECT_GT(kinds[kind], 0) << kind;
    EXPECT_GT(units.size(), intra * 3);
}

// Takes plain numbers so that the byte lists below need no casts; a value above 255 would lose its
// upper bits.
Bytes Unit(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
    return out;
}

// Small units built by hand reach what an encoder does not produce: missing slices, bad NAL
// headers and slice headers that end too early.
TEST(TrelkitDriver, RandomAccessTestOfHandMadeAccessUnits) {
    struct Case {
        const char* name;
        Bytes unit;
        std::string result;  // "true", "false" or the failure
    };
    // The two header numbers are Exp-Golomb codes: n zeros, a one, then n more bits, giving 2^n -
    // 1 plus those bits. For 0x98 the bits are 1 and 00110, so the macroblock is 0 and the type is
    // 3 + 2 = 5, a P slice.
    const Case cases[] = {
        {"SPS, PPS, SEI, IDR", Unit({0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 6, 5, 0, 0, 1, 0x65, 0x88}), "true"},
        {"P slice type 0", Unit({0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x41, 0xC0}), "false"},          // 1, 1: mb 0, type 0
        {"P slice type 5", Unit({0, 0, 1, 0x41, 0x98}), "false"},                               // 1, 00110: type 5
        {"I slice type 7", Unit({0, 0, 1, 0x01, 0x88, 0x40}), "true"},                          // 1, 0001000: type 7
        {"I slice type 2", Unit({0, 0, 1, 0x01, 0xB0}), "true"},                                // 1, 011: type 2
        {"no slice", Unit({0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE}), "assertion failure: valid AVC access unit"},
        {"start code at the end", Unit({0, 0, 1, 0x09, 0xF0, 0, 0, 1}), "assertion failure: valid AVC NAL"},
        {"forbidden bit", Unit({0, 0, 1, 0x81, 0x88}), "assertion failure: valid AVC NAL"},
        {"slice header cut", Unit({0, 0, 1, 0x01}), "assertion failure: successful read()"},
        // first_mb 1, then the slice type's last bits past the end: zeros there would read as 7.
        {"slice type cut", Unit({0, 0, 1, 0x01, 0x42}), "assertion failure: successful read()"},
    };
    for (const Case& c : cases) {
        std::string result;
        const std::string failure = Failure([&] {
            result = trelkit::isAVCRandomAccessUnit(c.unit.data(), c.unit.data() + c.unit.size()) ? "true" : "false";
        });
        // A call that throws leaves result empty, so the failure text takes its place and one
        // expected string covers both outcomes.
        EXPECT_EQ(failure.empty() ? result : failure, c.result) << c.name;
    }
}

// Like D10Source, it keeps the stated duration apart from the delivered count, so that the two can
// be made to disagree. The essence has three frames.
shared_ptr<ClipSource> DVSource(int64_t duration, int64_t count) {
    auto source = boost::make_shared<ClipSource>();
    source->metadata = DV(duration);
    source->pictures = FixedFrames(Essence("dv25.dv", kFormats[3].command), 144000);
    source->count = count;
    return source;
}

// Each case spoils one thing in a working source and names the exact failure, and whether it must
// come before anything is written.
TEST(TrelkitDriver, RefusalsAndBadSources) {
    // Sets duration and count to the same number and loads one GOP of 15 pictures, so a case
    // starts from a consistent source.
    const auto flatLongGOP = [](int64_t count) {
        auto source = boost::make_shared<ClipSource>();
        source->metadata = LongGOP(count);
        source->pictures = AccessUnits(Essence("flat_gop.264", kFlatGOPCommand));
        source->count = count;
        return source;
    };
    struct Case {
        const char* name;
        // A function rather than a ready source, so each is built when its turn comes and a change
        // made for one case does not reach another.
        std::function<shared_ptr<ClipSource>()> source;
        std::string failure;
        bool nothingWritten;  // the failure comes before the first byte
    };
    const Case cases[] = {
        {"oversize CBE element",
         [] {
             auto s = DVSource(3, 3);
             // Only the second frame grows, to 144600 bytes; by then the start of the file has
             // been written, so the stream is not empty.
             s->pictures[1].resize(144000 + 600);
             return s;
         },
         "assertion failure: achievable padded length", false},
        {"duration unlike the delivered count", [] { return DVSource(5, 3); },
         "assertion failure: valid footer partition offset", false},
        {"access unit without slices at a boundary",
         [&] {
             auto s = flatLongGOP(600);
             // The boundary test starts once 586 edit units are in the segment; the GOP repeats every 15.
             s->pictures.resize(600);
             // All 600 pictures are laid out singly because altering one of the 15 would repeat
             // the damage from the first round on.
             for (size_t i = 15; i < 600; ++i) s->pictures[i] = s->pictures[i % 15];
             // This is picture 591. Key pictures fall on 585 and 600, so it lies among those
             // examined between 586 and the next key picture. It holds a delimiter and a parameter
             // set but no slice.
             s->pictures[600 - 9] = Unit({0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x42});
             return s;
         },
         "assertion failure: valid AVC access unit", false},
        {"proxy format",
         [] {
             auto s = DVSource(3, 3);
             s->metadata->essenceFormat = 3;
             return s;
         },
         "assertion failure: valid essence format", true},
        {"256 sound channels",
         [] {
             auto s = DVSource(3, 3);
             model_test::AddSound(*s->metadata, 256, 16);
             return s;
         },
         "assertion failure: valid channelCount", true},
        // Settings whose files the kit's validators reject.
        {"AVC in bodySID 1 indexed as stream 2",
         [&] {
             auto s = flatLongGOP(3);
             // Both settings are ones the driver refuses, and the message expected is the one
             // about bodySID, so that check must come first. The next case changes indexSID alone.
             s->metadata->bodySID = 1;
             s->metadata->indexSID = 2;
             return s;
         },
         "assertion failure: AVC essence in bodySID 2", true},
        {"AVC indexed as stream 2",
         [&] {
             auto s = flatLongGOP(3);
             s->metadata->indexSID = 2;
             return s;
         },
         "assertion failure: AVC index in indexSID 0 or 1", true},
        {"DV with two sound channels",
         [] {
             auto s = DVSource(3, 3);
             // Sixteen bits is right for DV, so only the number of channels can be refused; the
             // next case has four channels and the wrong sample size.
             model_test::AddSound(*s->metadata, 2, 16);
             return s;
         },
         "assertion failure: DV sound in 4 channels", true},
        {"DV with 24-bit sound",
         [] {
             auto s = DVSource(3, 3);
             model_test::AddSound(*s->metadata, 4, 24);
             return s;
         },
         "assertion failure: DV sound of 16 bits", true},
        {"long GOP of decoding delay 2",
         [&] {
             auto s = flatLongGOP(3);
             s->metadata->decodingDelay = 2;
             return s;
         },
         "assertion failure: AVC long GOP decoding delay 1", true},
        {"long GOP of 4 reference frames",
         [&] {
             auto s = flatLongGOP(3);
             s->metadata->maximumRefFrames = 4;
             return s;
         },
         "assertion failure: AVC long GOP of 2 reference frames", true},
        {"edit rate denominator 0",
         [] {
             auto s = DVSource(3, 3);
             // The denominator must be tested before any calculation that divides by it.
             s->metadata->editRate = {25, 0};
             return s;
         },
         "assertion failure: non-zero edit rate denominator", true},
        {"no master metadata",
         [] {
             auto s = DVSource(3, 3);
             // The missing metadata has to be noticed before anything reads a setting from it.
             s->metadata.reset();
             return s;
         },
         "assertion failure: master metadata is present", true},
    };
    for (const Case& c : cases) {
        auto stream = boost::make_shared<std::stringstream>();
        // Stands outside the guarded call: making a driver from a bad source must succeed, and the
        // refusal belongs to drive.
        auto driver = createTrelkitDriver(c.source());
        EXPECT_EQ(Failure([&] { driver->drive(createTrelkitWriter(stream)); }), c.failure) << c.name;
        // Shows whether the refusal came before the first byte, so that settings known to be bad
        // leave no partial file behind.
        EXPECT_EQ(stream->str().empty(), c.nothingWritten) << c.name;
    }
    // A wrong duration is found at finish, not before.
    auto driver = createTrelkitDriver(DVSource(5, 3));
    driver->start(createTrelkitWriter(boost::make_shared<std::stringstream>()));
    // Three edit units go through without complaint although the metadata promises five.
    driver->run();
    EXPECT_EQ(Failure([&] { driver->finish(); }), "assertion failure: valid footer partition offset");
    // Nothing started: every call but start refuses.
    auto idle = createTrelkitDriver(DVSource(3, 3));
    // None of the three calls may do anything before start has supplied a writer.
    for (const auto& call : std::vector<std::function<void()>>{[&] { idle->writeEditUnit(); }, [&] { idle->run(); },
                                                               [&] { idle->finish(); }}) {
        EXPECT_EQ(Failure(call), "assertion failure: writer is present");
    }
    // A null writer gives the same failure as having no writer, so a failed start is no different
    // from one never made.
    EXPECT_EQ(Failure([&] { idle->start(shared_ptr<TrelkitWriter>()); }), "assertion failure: writer is present");
    EXPECT_EQ(Failure([] { createTrelkitDriver(shared_ptr<TrelkitSource>())->start(createTrelkitWriter(boost::make_shared<std::stringstream>())); }),
              "assertion failure: source is present");
}

// With duration and count 0, both a DV and a long GOP source must still give a closed and complete
// file.
TEST(TrelkitDriver, EmptySourcesGiveValidFilesWithoutEditUnits) {
    for (const bool longGOP : {false, true}) {
        auto source = longGOP ? boost::make_shared<ClipSource>() : DVSource(0, 0);
        if (longGOP) {
            source->metadata = LongGOP(0);
            // The pictures are supplied although none should be used, so that asking for one would
            // be possible and would be counted.
            source->pictures = AccessUnits(Essence("flat_gop.264", kFlatGOPCommand));
        }
        const std::string path = Scratch() + "/empty.mxf";
        WriteClip(source, path);
        // Not even the first picture may be fetched in advance.
        EXPECT_EQ(source->pictureFetches, 0);
        // ffmpeg refuses any MXF file without essence ("no essence"); mediainfo reads it.
        EXPECT_EQ(MediaInfo(path, "Format_Profile"), "OP-1a");
        EXPECT_EQ(MediaInfo(path, "Format_Settings"), "Closed / Complete");
        // Our reader finds the partitions, the header metadata and no essence.
        auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
        auto collector = boost::make_shared<ElementCollector>();
        reader->setGCEssenceHandler(collector);
        reader->read();
        EXPECT_TRUE(collector->pictures.empty());
    }
}

// Runs the same clip against existing bytes: the file as written, one with a changed key, and one
// cut off before its last packet.
TEST(TrelkitDriver, VerifyingTheWrittenFilePassesAndCatchesAnAlteredKey) {
    const std::string path = Scratch() + "/verified.mxf";
    WriteClip(D10Source(2, 2), path);
    std::string good;
    {
        const Bytes bytes = vesk_test::ReadFileBytes(path);
        good.assign(bytes.begin(), bytes.end());
    }
    // The second fill item's key with byte 12 changed.
    std::string altered = good;
    int fills = 0;
    const std::vector<klv_test::Packet> packets = klv_test::Walk(Bytes(good.begin(), good.end()));
    for (const klv_test::Packet& packet : packets) {
        // The counter moves only on fill items, because the first half of the condition is tested
        // before it. Just the second one is altered, and its length stays the same.
        if (mxfutil::isFillItemKey(packet.key) && ++fills == 2) altered[packet.offset + 12] = 0x7E;
    }
    for (const auto& [file, failure] : std::vector<std::pair<std::string, std::string>>{
             {good, ""},
             {altered, "Unexpected KLV Key"},
             {good.substr(0, packets.back().offset), "unsuccessful read()"}}) {
        auto stream = boost::make_shared<std::stringstream>(file);
        auto writer = createVerifyingTrelkitWriter(stream);
        // The writer now compares what the driver produces with what the stream already holds, and
        // so needs the same source as the first run.
        writer->setVerifying(true);
        const std::string found = Failure([&] { createTrelkitDriver(D10Source(2, 2))->drive(writer); });
        EXPECT_EQ(found.substr(0, failure.size()), failure);
        // Verifying must leave the stream as it was, also when it stops at a mismatch.
        EXPECT_EQ(stream->str(), file);
    }
}

TEST(TrelkitDriver, MPEG2BodyPartitionsBeginAtIPictures) {
    // One closed GOP of 12, repeated: 300 pictures at 25/1, so a partition is due from 239 edit units on.
    const std::vector<Bytes> gop = Pictures(Essence(
        "flat_gop.m2v",
        "ffmpeg -v error -nostdin -y -f lavfi -i color=gray:size=1920x1080:rate=25 -frames:v 12 -c:v mpeg2video "
        "-pix_fmt yuv422p -profile:v 0 -level:v 2 -b:v 50M -maxrate 50M -bufsize 17M -g 12 -bf 2 "
        "-flags +ildct+ilme+cgop -sc_threshold 1000000000 -top 1 -f mpeg2video %F"));
    // The expected partition starts are multiples of 12, so a GOP of another length would make
    // them meaningless.
    ASSERT_EQ(gop.size(), 12u);
    auto source = boost::make_shared<ClipSource>();
    source->metadata = MPEG2Interlaced(300);
    // The model is made for 29.97 pictures a second, so the rate is set to that of this essence.
    // Drop-frame counting goes with it, and 90000 frames at 25 a second put the start at one hour.
    source->metadata->editRate = {25, 1};
    source->metadata->dropFrame = false;
    source->metadata->startTimecode = 90000;
    source->pictures = gop;
    source->count = 300;
    const std::string path = Scratch() + "/bodies.mxf";
    WriteClip(source, path);
    // The boundary test fetched the pictures around 239 .. 251 once more.
    EXPECT_GT(source->pictureFetches, 300);
    const Bytes file = vesk_test::ReadFileBytes(path);
    std::vector<size_t> bodies;  // first picture of each body partition, by edit unit
    size_t pictures = 0;
    bool inBody = false, first = false;
    for (const klv_test::Packet& packet : klv_test::Walk(file)) {
        if (mxfutil::isPartitionPackKey(packet.key)) {
            inBody = packet.key[13] == mxfkeys::PARTITION_BODY;
            // Raised by each body partition pack, lowered by any other, and cleared again at the
            // first picture, so only the picture that opens a body is examined.
            first = inBody;
        } else if (packet.key == trelkit::EK_MPEG_PICTURE_FRAME) {
            if (first) {
                bodies.push_back(pictures);
                const MPEGPictureInfo info = MXFMPEGIndexer::parsePictureHeaders(
                    file.data() + packet.valueOffset, file.data() + packet.offset + packet.size);
                EXPECT_EQ(info.pictureCodingType, 1) << pictures;
                first = false;
            }
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 300u);
    EXPECT_EQ(bodies, (std::vector<size_t>{0, 240}));
    // Profile and level 82h: every segment in its following body partition and in the footer.
    const auto packs = Partitions(file);
    // One header, two bodies and the footer, in this order; the index checks below depend on the
    // positions.
    ASSERT_EQ(packs.size(), 4u);
    // Nothing has been written before the first body, so it has no segment to carry. The second
    // carries that of the first 240 pictures, and the footer repeats it beside that of the last
    // 60.
    EXPECT_EQ(packs[1].second.IndexByteCount, 0u);
    EXPECT_EQ(packs[2].second.IndexByteCount, 4096u);
    EXPECT_EQ(packs[3].second.IndexByteCount, 2 * 4096u);
    int64_t indexed = 0;
    for (const MXFIndexTableSegment& segment : IndexSegments(path)) indexed += segment.IndexDuration;
    EXPECT_EQ(indexed, 300);  // the random reader hands each segment out once
    EXPECT_EQ(RunOk("ffmpeg -v error -nostdin -i " + Quote(path) + " -f null -"), "");
}

// Keeps the root object of the metadata after reading, so a test can look at single properties.
class PrefaceKeeper : public TrelkitMetadataHandler {
public:
    boost::shared_ptr<Preface> preface;
    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override {
        // The preface is expected as the first object; if something else stands there the cast
        // leaves the pointer empty, and at() throws when the list is empty.
        preface = boost::dynamic_pointer_cast<Preface>(objects.at(0));
    }
    void xmlMetadata(const unsigned char*, uint64_t) override {}
};

// Reads the date from the header metadata of one partition only, counted from 0, so header and
// footer can be compared.
MXFTimestamp LastModified(const std::string& path, int partition) {
    auto keeper = boost::make_shared<PrefaceKeeper>();
    auto reader = createTrelkitRandomReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
    reader->setMetadataHandler(keeper);
    reader->readMetadata(partition);
    EXPECT_TRUE(keeper->preface);
    // The check before this does not end the function, so a missing preface yields an all-zero
    // date instead of a null access.
    return keeper->preface ? keeper->preface->getLastModifiedDate() : MXFTimestamp(0, 0, 0, 0, 0, 0, 0);
}

TEST(TrelkitDriver, DatesLeftZeroAreTheRunsAndAnOpenFooterHoldsTheFinishTime) {
    auto now = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01 00:00:00 UTC
    // The clock reads the local variable by reference, so adding to it later moves the time the
    // library sees.
    util::SetUTCClockForTesting([&] { return now; });
    auto source = D10Source(-1, 2);
    // Zero dates mean unset: the driver has to fill in the time of the run.
    source->metadata->creationDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 0);
    source->metadata->lastModifiedDate = MXFTimestamp(0, 0, 0, 0, 0, 0, 0);
    const std::string path = Scratch() + "/dates.mxf";
    {
        // The block ends the life of both driver and stream, so the file is closed before it is
        // read back.
        auto file = boost::make_shared<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        auto driver = createTrelkitDriver(source);
        driver->start(createTrelkitWriter(file));
        driver->run();
        // The hour passes between the last edit unit and finish, so only what finish writes can
        // carry the later time.
        now += std::chrono::hours(1);
        driver->finish();
    }
    // Takes the clock away again, since it refers to a variable of this test and would outlive it.
    util::SetUTCClockForTesting({});
    // The header keeps the time of the start, because an open file's header is not rewritten; the
    // footer, partition 1, has the time of finish.
    EXPECT_TRUE(LastModified(path, 0) == MXFTimestamp(2026, 1, 1, 0, 0, 0, 0));
    EXPECT_TRUE(LastModified(path, 1) == MXFTimestamp(2026, 1, 1, 1, 0, 0, 0));
    // A version left 0 gives D-10 packs of version 1.2.
    for (const auto& [key, value] : Partitions(vesk_test::ReadFileBytes(path))) {
        EXPECT_EQ(value.majorVersion * 256 + value.minorVersion, 0x0102);
    }
}

// Pictures, sounds and ANC of a file with their lengths' BER forms, as the sequential reader hands them out.
class AllElements : public ElementCollector {
public:
    // One entry for each data element, next to the pictures and sounds the base class collects.
    std::vector<Bytes> data;
    void dataElement(const KLVKey&, const unsigned char* d, uint64_t size) override { data.emplace_back(d, d + size); }
};

TEST(TrelkitDriver, StudioProfileAndRawPicturesOnTheConstantPath) {
    // No outside decoder here: synthetic pictures, read back by our reader and mediainfo.
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> metadata;
        size_t pictureSize;
    };
    const Case cases[] = {
        {"MPEG-4 Studio Profile 1.2", model_test::Studio("ycbcr", 0x0102), 2000000},
        {"raw camera picture", model_test::Raw(), trelkit::rawPictureElementSize(0x321, 4096)},
    };
    for (const Case& c : cases) {
        auto source = boost::make_shared<ClipSource>();
        source->metadata = c.metadata;
        // The row and the source share one metadata object, so the checks below that read
        // c.metadata see these changes too.
        source->metadata->duration = 2;
        source->count = 2;
        // The two pictures are filled with 0x40 and 0x41, so a swap or a repeat would show.
        for (int i = 0; i < 2; ++i) source->pictures.emplace_back(c.pictureSize, static_cast<unsigned char>(0x40 + i));
        // Three bytes a sample: 48000 / 24 x 3 = 6000 bytes, or 3000 at 48 pictures a second. The
        // division uses the numerator only, which is right as long as the denominator is 1.
        source->bytesPerEditUnit = 48000 / c.metadata->editRate.numerator * 3;  // 24 bits at 24/1 or 48/1
        for (uint32_t n = 0; n < c.metadata->channelCount; ++n) {
            // Holds both edit units of the channel, every byte being the channel's number.
            source->channels.emplace_back(2 * source->bytesPerEditUnit, static_cast<unsigned char>(n));
        }
        const std::string path = Scratch() + "/studio_raw.mxf";
        WriteClip(source, path);
        auto collector = boost::make_shared<AllElements>();
        auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(path, std::ios::binary));
        reader->setGCEssenceHandler(collector);
        reader->read();
        EXPECT_EQ(collector->pictures, source->pictures) << c.name;
        // Each edit unit has one sound element per channel, so two edit units give twice the
        // channel count.
        EXPECT_EQ(collector->sounds.size(), 2 * c.metadata->channelCount) << c.name;
        // One data element per edit unit when the model has ANC data, otherwise none at all.
        EXPECT_EQ(collector->data.size(), c.metadata->ancData ? 2u : 0u) << c.name;
        const Bytes file = vesk_test::ReadFileBytes(path);
        const auto packs = Partitions(file);
        ASSERT_EQ(packs.size(), 2u) << c.name;
        // These footers repeat the header metadata even when the header is closed.
        EXPECT_EQ(packs[1].second.HeaderByteCount, packs[0].second.HeaderByteCount) << c.name;
        // Without this, two partitions that both lack header metadata would pass the comparison
        // before it.
        EXPECT_NE(packs[1].second.HeaderByteCount, 0u) << c.name;
        EXPECT_EQ(packs[0].second.majorVersion * 256 + packs[0].second.minorVersion,
                  c.metadata->version) << c.name;
        // The raw picture's length has eight bytes after its form byte.
        for (const klv_test::Packet& packet : klv_test::Walk(file)) {
            if (packet.key == trelkit::EK_ORVANE_RAW_PICTURE) { EXPECT_EQ(packet.valueOffset - packet.offset, 24u); }
        }
        EXPECT_EQ(MediaInfo(path, "Format_Profile"), "OP-1a") << c.name;
        EXPECT_EQ(MediaInfo(path, "Format_Settings"), "Closed / Complete") << c.name;
    }
}

// Writes the same clip twice, first with the writer's own factory and then after setting an empty
// one, and expects identical bytes.
TEST(TrelkitDriver, AnEmptyMetadataFactoryGivesTheWriterANewDefaultOne) {
    // Holds the time still for both runs; dates taken from a moving clock could make the files
    // differ.
    model_test::StillClock clock;
    std::string written[2];
    for (int empty = 0; empty < 2; ++empty) {
        auto stream = boost::make_shared<std::stringstream>();
        auto writer = createTrelkitWriter(stream);
        if (empty) writer->setMetadataFactory(shared_ptr<MXFMetadataFactory>());
        createTrelkitDriver(D10Source(2, 2))->drive(writer);
        written[empty] = stream->str();
    }
    // The index coder draws no UIDs here and the clock stands still: the files are the same.
    EXPECT_EQ(written[0], written[1]);
}

}  // namespace
