// An OP1a file of made-up stereo sound written by the kit alone: partition packs and the random
// index pack by the structure coder, header metadata built as objects and coded through the model
// coder, a constant-size index segment and frame-wrapped PCM through the generic-container coders,
// all into one MXF writer. With the clock and the UUIDs fixed its bytes never change (golden MD5 in
// tests/golden; VESK_UPDATE_GOLDEN=1 rewrites it). ffprobe and ffmpeg read it: streams, duration
// and timecode as written, decoded sound equal to the samples; the validator is silent on it and
// the index calculator puts each edit unit on its sound element.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "klv_test_support.h"
#include "macos/cfuuid.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/index_calculator.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit/mxf/writer.h"
#include "vesk_test/support.h"

namespace {

using namespace klv_test;

constexpr int kEditUnits = 5;
constexpr int kChannels = 2;
// Five units of 1920 make the 9600 samples that ffprobe reports as duration_ts, 0.2 s at 48 kHz.
constexpr int kSamplesPerEditUnit = 1920;  // 48 kHz at 25 edit units per second
constexpr uint32_t kKAG = 512;
// 1920 samples of two channels at 2 bytes are 7680 bytes, exactly 15 KAG. The element's key and
// length push it past that, so the next multiple, 16 * 512 = 8192, is the size with fill. Changing
// the rate, channels, sample width or KAG means working this out again, since the index and the
// footer offset both rest on it.
constexpr uint32_t kEditUnitBytes = 8192;  // element and its fill
// The two stream IDs must differ and be nonzero: a 0 in a partition pack says that it carries no
// such stream.
constexpr uint32_t kBodySID = 1, kIndexSID = 2;
// Counted in frames, 900000 of them, not in seconds or samples.
constexpr long long kStartTimecode = 10 * 3600 * 25;  // 10:00:00:00

// The last four bytes, 16 01 01 01, are the track number that Header() gives the file package's
// sound track. That match ties the element to its track, so change both together.
const KLVKey kSoundElement =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x01});

// Both process-wide sources fixed while it lives: UUIDs count up, the clock stands still.
class FixedSources {
public:
    FixedSources() {
        // The counter belongs to the lambda and starts at 0 for each FixedSources, so a second
        // file written in the same process gets the same UUIDs. Only the last two bytes vary,
        // which keeps 65536 values distinct.
        macos::SetUUIDSourceForTesting([next = 0u](uint8_t bytes[16]) mutable {
            for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i);
            bytes[14] = static_cast<uint8_t>(next >> 8);
            bytes[15] = static_cast<uint8_t>(next++);
            return true;
        });
        util::SetUTCClockForTesting([] { return std::chrono::system_clock::from_time_t(1767225600); });  // 2026-01-01
    }
    // Both overrides are process-wide, so they are replaced with empty ones here to keep them from
    // reaching later tests.
    ~FixedSources() {
        macos::SetUUIDSourceForTesting({});
        util::SetUTCClockForTesting({});
    }
};

// Interleaved little-endian 16-bit samples: a ramp per channel, different each edit unit.
Bytes SoundOf(int editUnit) {
    Bytes bytes;
    for (int i = 0; i < kSamplesPerEditUnit; ++i) {
        for (int c = 0; c < kChannels; ++c) {
            // Counting from the start of the file rather than of the unit lets the ramp run on
            // across edit units, so a swapped or repeated unit shows up in the comparisons.
            const int n = editUnit * kSamplesPerEditUnit + i;
            // The remainder keeps values within -10000 to 9999, which fits 16 bits. Unit 1, sample
            // 0 has n = 1920: the left channel gets 71040 % 20000 - 10000 = 1040, the right 76040
            // % 20000 - 10000 = 6040.
            const auto sample = static_cast<int16_t>((n * 37 + c * 5000) % 20000 - 10000);
            bytes.push_back(static_cast<unsigned char>(sample & 0xFF));
            bytes.push_back(static_cast<unsigned char>((sample >> 8) & 0xFF));
        }
    }
    return bytes;
}

// Sets the same data definition and duration on the sequence and on its single component, since
// the two have to agree. The caller's component is changed in place.
boost::shared_ptr<Sequence> SequenceOf(const KLVKey& dataDefinition, boost::shared_ptr<Component> component) {
    auto sequence = Sequence::create();
    sequence->setDataDefinition(dataDefinition);
    sequence->setDuration(kEditUnits);
    component->setDataDefinition(dataDefinition);
    component->setDuration(kEditUnits);
    sequence->addComponent(component);
    return sequence;
}

boost::shared_ptr<TimelineTrack> TrackOf(unsigned id, unsigned number, const wchar_t* name, boost::shared_ptr<Segment> segment) {
    auto track = TimelineTrack::create();
    track->setTrackID(id);
    track->setTrackNumber(number);
    track->setTrackName(name);
    // Track positions and durations count in these units, so the duration of 5 set by SequenceOf
    // means 0.2 s.
    track->setEditRate({25, 1});
    track->setOrigin(0);
    track->setSegment(segment);
    return track;
}

// Builds new objects on each call, so the material and file packages each own a timecode track
// instead of sharing one.
boost::shared_ptr<TimelineTrack> TimecodeTrack() {
    auto timecode = TimecodeComponent::create();
    timecode->setStartTimecode(kStartTimecode);
    timecode->setRoundedTimecodeBase(25);
    timecode->setDropFrame(false);
    return TrackOf(1, 0, L"Timecode", SequenceOf(trelkit::DD_TIMECODE_12M, timecode));
}

// Makes the reference from one package to a track of another. The duration and data definition are
// left to SequenceOf, which fills them in when it wraps the clip.
boost::shared_ptr<SourceClip> ClipOf(const UMID& package, unsigned track) {
    auto clip = SourceClip::create();
    clip->setStartPosition(0);
    clip->setSourcePackageID(package);
    clip->setSourceTrackID(track);
    return clip;
}

// Preface -> identification, content storage -> material package (timecode and sound tracks, the
// sound clip naming the file package), file package (the same tracks, a sound descriptor), and the
// essence container data of body 1 and index 2.
boost::shared_ptr<Preface> Header() {
    // The file package comes first because the material package's clip and the essence container
    // data both need its package UID. Creation order also matters for the golden bytes: the fixed
    // UUIDs are handed out in the order they are asked for.
    auto file = SourcePackage::create();
    file->setName(L"File package");
    file->addTrack(TimecodeTrack());
    // The file package's clip ends the chain: zero package and track.
    auto origin = SourceClip::create();
    origin->setStartPosition(0);
    file->addTrack(TrackOf(2, 0x16010101, L"Sound", SequenceOf(trelkit::DD_SOUND, origin)));
    auto sound = SoundDescriptor::create();
    // Names the sound track by the ID 2 given to it above, not by its track number.
    sound->setLinkedTrackID(2);
    // For frame-wrapped sound this is the edit unit rate; the 48 kHz goes into the audio sampling
    // rate below. The container duration of 5 counts in this rate.
    sound->setSampleRate({25, 1});
    sound->setContainerDuration(kEditUnits);
    sound->setEssenceContainer(trelkit::EC_BWF_FRAME);
    sound->setAudioSamplingRate({48000, 1});
    sound->setLocked(true);
    sound->setChannelCount(kChannels);
    sound->setQuantizationBits(16);
    file->setDescriptor(sound);

    auto material = MaterialPackage::create();
    material->setName(L"Material package");
    material->addTrack(TimecodeTrack());
    // Track number 0, because no essence element in the file belongs to the material package
    // directly. The clip leads to track 2 of the file package instead.
    material->addTrack(TrackOf(2, 0, L"Sound", SequenceOf(trelkit::DD_SOUND, ClipOf(file->getPackageUID(), 2))));

    auto data = EssenceContainerData::create();
    data->setLinkedPackageUID(file->getPackageUID());
    data->setIndexSID(kIndexSID);
    data->setBodySID(kBodySID);
    auto storage = ContentStorage::create();
    storage->addPackage(material);
    storage->addPackage(file);
    storage->addEssenceContainerData(data);

    auto identification = Identification::create();
    identification->setCompanyName(L"Vesk tests");
    identification->setProductName(L"Golden file");
    identification->setVersionString(L"1.0");
    auto preface = Preface::create();
    preface->addIdentification(identification);
    preface->setContentStorage(storage);
    preface->setPrimaryPackage(material);
    preface->setOperationalPattern(trelkit::OP_1A_MULTI_TRACK);
    preface->setEssenceContainers({trelkit::EC_BWF_FRAME});
    preface->setDMSchemes({});
    return preface;
}

// Runs the objects through the model coder into metadata sets and from there as KLV packets into
// the output. WriteFile calls it twice with the same preface, once to measure and once to write,
// and both passes must give the same number of bytes or the header byte count in the pack is
// wrong.
void CodeHeader(KLVHandler& output, const boost::shared_ptr<Preface>& preface) {
    MXFFormatMetadataModelFactory factory;
    MXFMetadataCoder sets(&output);
    MXFMetadataModelCoder coder(&sets, &factory);
    coder.startMetadata();
    coder.model({preface});
    coder.endMetadata();
}

MXFIndexTableSegment IndexSegment() {
    MXFIndexTableSegment segment;
    segment.IndexEditRate = {25, 1};
    segment.IndexStartPosition = 0;
    segment.IndexDuration = kEditUnits;
    // A nonzero byte count stands in for a table of entries: edit unit n begins at n * 8192 in the
    // essence stream, so unit 3 is at 24576.
    segment.EditUnitByteCount = kEditUnitBytes;
    segment.IndexSID = kIndexSID;
    segment.BodySID = kBodySID;
    return segment;
}

void CodeIndex(MXFIndexHandler& coder, const MXFIndexTableSegment& segment) {
    coder.startIndex();
    coder.handle(segment);
    coder.endIndex();
}

// Finds a coded size by running the code against a throwaway in-memory writer. The result has no
// alignment fill; Padded adds that.
template <typename Code>
uint64_t MeasuredSize(Code code) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    code(writer);
    return out.str().size();
}

// A byte count on the KAG with room for the closing fill item.
uint64_t Padded(uint64_t size) { return (size + 20 + kKAG - 1) / kKAG * kKAG; }

// The counts must include the fill that follows the metadata or index. A partition without
// metadata, index or essence passes 0 for the matching count or ID.
MXFPartitionValue Partition(uint64_t headerBytes, uint64_t indexBytes, uint32_t indexSID, uint32_t bodySID, uint64_t footer) {
    MXFPartitionValue value;
    value.majorVersion = 1;
    value.minorVersion = 3;
    value.KAGSize = kKAG;
    value.FooterPartition = footer;
    value.HeaderByteCount = headerBytes;
    value.IndexByteCount = indexBytes;
    value.IndexSID = indexSID;
    value.BodySID = bodySID;
    value.OperationalPattern = trelkit::OP_1A_MULTI_TRACK;
    value.EssenceContainers = {trelkit::EC_BWF_FRAME};
    return value;
}

void WriteFile(const std::string& path) {
    // Must stand before Header(), so that the objects built there already draw the fixed UUIDs and
    // time.
    FixedSources fixed;
    const boost::shared_ptr<Preface> preface = Header();
    const MXFIndexTableSegment segment = IndexSegment();
    // Sizes are worked out before anything is written, because each partition pack precedes the
    // bytes it counts and the header pack already names the footer's position.
    const uint64_t headerBytes = Padded(MeasuredSize([&](KLVHandler& out) { CodeHeader(out, preface); }));
    const uint64_t indexBytes = Padded(MeasuredSize([&](KLVHandler& out) {
        MXFIndexCoder coder(&out);
        CodeIndex(coder, segment);
    }));
    // Each pack with its fill takes one KAG.
    const uint64_t footer = kKAG + headerBytes + kKAG + uint64_t(kEditUnits) * kEditUnitBytes;

    std::ofstream stream(path, std::ios::binary);
    MXFWriter writer(stream);
    MXFStructureHandler& structure = *writer.getStructureHandler();
    structure.startStream();
    structure.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, Partition(headerBytes, 0, 0, 0, footer), 0);
    CodeHeader(*writer.getMetadataHandler(), preface);
    structure.endPartition(mxfkeys::HEADER_CLOSED_COMPLETE);

    // The essence has a partition to itself, with both byte counts 0, so the sound elements follow
    // directly after the pack and its fill.
    structure.startPartition(mxfkeys::BODY_CLOSED_COMPLETE, Partition(0, 0, 0, kBodySID, footer), 0);
    MXFGCMuxer essence(writer.getEssenceHandler());
    MXFGCStructureHandler& units = *essence.getStructureHandler();
    units.startEssence(kKAG);
    for (int n = 0; n < kEditUnits; ++n) {
        const Bytes sound = SoundOf(n);
        units.startEditUnit();
        // Announces the full size of element plus fill. It has to equal the segment's
        // EditUnitByteCount, or the index would point beside the elements from the second unit on.
        units.startCBEDelta(kEditUnitBytes);
        essence.getEssenceHandler()->soundElement(kSoundElement, sound.data(), sound.size());
        units.endCBEDelta();
        units.endEditUnit();
    }
    units.endEssence();
    structure.endPartition(mxfkeys::BODY_CLOSED_COMPLETE);

    // The index table goes into the footer partition, which carries index stream 2 and no essence.
    structure.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, Partition(0, indexBytes, kIndexSID, 0, footer), 0);
    MXFIndexCoder index(writer.getIndexHandler());
    CodeIndex(index, segment);
    structure.endPartition(mxfkeys::FOOTER_CLOSED_COMPLETE);
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
}

std::string MD5(const std::string& path) {
    const auto run = vesk_test::Run("md5sum " + vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Keeps the 32 hex digits and drops the file name after them, which would differ between the
    // two paths compared.
    return run.output.substr(0, 32);
}

// Runs a command on the file and returns its output. A nonzero exit is recorded as a failure but
// does not stop the test. The rest is appended as shell text, so paths inside it must be quoted by
// the caller.
std::string Tool(const std::string& command, const std::string& path, const std::string& rest = "") {
    const auto run = vesk_test::Run(command + " " + vesk_test::ShellQuote(path) + rest);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return run.output;
}

TEST(MXFGoldenFile, Op1aSoundWrittenByTheKit) {
    VESK_REQUIRE_TOOL("ffprobe");
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/op1a_pcm.mxf", again = dir + "/again.mxf";
    WriteFile(path);
    // Written a second time in the same process, to show that nothing carries over from the first
    // run into the bytes.
    WriteFile(again);
    const std::string md5 = MD5(path);
    EXPECT_EQ(MD5(again), md5) << "two runs differ";

    const std::filesystem::path golden = std::filesystem::path(TRELKIT_GOLDEN_DIR) / "op1a_pcm.md5";
    if (std::getenv("VESK_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(golden.parent_path());
        // The temporary stream closes at the end of this statement, so the read below sees the new
        // sum and an updating run compares equal.
        std::ofstream(golden) << md5 << "\n";
    }
    // If the golden file is absent, the expected sum stays empty and the comparison fails.
    std::ifstream in(golden);
    std::string expected;
    in >> expected;
    EXPECT_EQ(md5, expected) << "the written bytes changed (" << golden << ")";

    // ffprobe and ffmpeg: one PCM stream of the samples written, the timecode, no complaint.
    EXPECT_EQ(Tool("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts:"
                  "format=duration:format_tags=timecode -of compact",
                  path),
              "stream|codec_name=pcm_s16le|sample_rate=48000|channels=2|duration_ts=9600\n"
              "format|duration=0.200000|tag:timecode=10:00:00:00\n");
    // A full decode to nowhere; at this log level, silence means that no error was met.
    EXPECT_EQ(Tool("ffmpeg -v error -nostdin -i", path, " -f null -"), "");
    Bytes samples;
    for (int n = 0; n < kEditUnits; ++n) {
        const Bytes unit = SoundOf(n);
        samples.insert(samples.end(), unit.begin(), unit.end());
    }
    const std::string decoded = dir + "/decoded.raw";
    Tool("ffmpeg -v error -nostdin -i", path, " -f s16le -c:a pcm_s16le " + vesk_test::ShellQuote(decoded));
    EXPECT_TRUE(FileBytes(decoded) == samples);

    // The kit's own reading: structure events without a finding, each edit unit on its element.
    const Bytes file = FileBytes(path);
    const std::vector<Packet> packets = Walk(file);
    MXFPartitionTable table;
    // The calculator works from a segment built afresh, not from one parsed out of the footer. The
    // partitions, in contrast, are read from the file.
    std::vector<MXFIndexTableSegment> segments = {IndexSegment()};
    MXFIndexCalculator calculator(&table, &segments);
    // Events pass from the validator to this handler, which fills the table the calculator looks
    // things up in. They share the table and segments by pointer, so those must outlive them.
    MXFIndexCalculator::InitializingStructureHandler partitions(&table, &calculator);
    ErrorRecorder errors;
    MXFStructureValidator validator(&partitions);
    validator.setErrorHandler(&errors);
    validator.startStream();
    for (size_t i = 0; i < packets.size(); ++i) {
        if (!mxfutil::isPartitionPackKey(packets[i].key)) continue;
        MXFPartitionValue value;
        mxfutil::internalize(Bytes(file.begin() + packets[i].valueOffset, file.begin() + packets[i].offset + packets[i].size),
                             value);
        EXPECT_TRUE(mxfutil::isFillItemKey(packets.at(i + 1).key));
        // Checks the assumption behind the footer offset in WriteFile, that each pack with its
        // fill takes exactly 512 bytes.
        EXPECT_EQ(packets[i].size + packets[i + 1].size, kKAG);
        validator.startPartition(packets[i].key, value, kKAG);
        validator.endPartition(packets[i].key);
    }
    MXFRandomIndex index;
    // Relies on the random index pack being the last packet, so its value runs to the end of the
    // file.
    mxfutil::internalize(Bytes(file.begin() + packets.back().valueOffset, file.end()), index, 0x83);
    validator.randomIndex(index);
    validator.endStream(false);
    EXPECT_EQ(ReportText(errors.reports), "");
    // Stops the test here if the header, body or footer partition is missing, as the lookups below
    // depend on them.
    ASSERT_EQ(table.partitions.size(), 3u);
    for (int n = 0; n < kEditUnits; ++n) {
        const uint64_t s = calculator.streamOffsetOfEditUnit(kBodySID, n);
        const MXFPartitionInfo& p = calculator.partitionForStreamOffset(kBodySID, s);
        // Turns an essence stream offset into a file offset: go to the partition, step over its
        // pack, metadata and index, then add the distance into that partition's essence, s -
        // BodyOffset. The body partition's byte counts were written as 0, so only the pack is
        // stepped over.
        const uint64_t at = s + table.runIn + p.offset + p.packSize + p.value.HeaderByteCount + p.value.IndexByteCount -
                            p.value.BodyOffset;
        // Only a packet starting exactly at that offset counts, so an index pointing into the
        // middle of an element finds nothing.
        const auto element = std::find_if(packets.begin(), packets.end(), [&](const Packet& q) { return q.offset == at; });
        ASSERT_NE(element, packets.end()) << n;
        EXPECT_TRUE(element->key == kSoundElement);
        const Bytes sound = SoundOf(n);
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), file.begin() + element->valueOffset)) << n;
    }
}

}  // namespace
