// D-10 parameters, content-package layout and package metadata, and ffmpeg's D-10 files laid out as
// the layout says.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"
#include "metadata_test_sets.h"
#include "structural_sets.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/mxf/d10.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/writer.h"

namespace {

using namespace klv_test;

KLVKey Label(uint8_t rr, uint8_t template_, uint8_t version = 0x01) {
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, version, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x01, rr, template_});
}

TEST(MXFD10Parameters, EveryLineStandardAndBitRate) {
    struct Case {
        uint8_t rr;
        bool ntsc;
        uint32_t picture;
        uint64_t pictureRegion, soundRegion, package;
    };
    const Case cases[] = {
        {1, false, 250000, 250368, 61952, 312832}, {2, true, 208541, 208896, 51712, 261120},
        {3, false, 200000, 200192, 61952, 262656}, {4, true, 166833, 166912, 51712, 219136},
        {5, false, 150000, 150528, 61952, 212992}, {6, true, 125125, 125440, 51712, 512 + 125440 + 51712},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rr));
        for (const KLVKey& label : {Label(c.rr, 0x01), Label(c.rr, 0x02), Label(c.rr, 0x01, 0x07)}) {
            const std::unique_ptr<MXFD10Parameters> p = MXFD10Parameters::create(label);
            ASSERT_TRUE(p);
            EXPECT_EQ(dynamic_cast<NTSCParameters*>(p.get()) != nullptr, c.ntsc);
            EXPECT_TRUE(p->essenceContainer(false).identical(Label(c.rr, 0x01)));
            EXPECT_TRUE(p->essenceContainer(true).identical(Label(c.rr, 0x02)));
            EXPECT_EQ(p->editRate().numerator, c.ntsc ? 30000 : 25);
            EXPECT_EQ(p->editRate().denominator, c.ntsc ? 1001 : 1);
            EXPECT_EQ(p->contentPackageRate(), c.ntsc ? 0x07 : 0x04);
            EXPECT_EQ(p->pictureElementSize(), c.picture);
            EXPECT_EQ(D10Layout::pictureRegionSize(*p), c.pictureRegion);
            EXPECT_EQ(D10Layout::soundRegionSize(*p), c.soundRegion);
            EXPECT_EQ(D10Layout::contentPackageSize(*p), c.package);
            const KLVKey coding = p->pictureEssenceCoding();
            EXPECT_EQ(coding[15], c.rr);
            EXPECT_TRUE(p->captureGamma().identical(c.ntsc ? mxfkeys::CAPTURE_GAMMA_525 : mxfkeys::CAPTURE_GAMMA_625));
            const MXFD10PictureLayout& layout = p->pictureLayout();
            EXPECT_EQ((std::vector<int32_t>{layout.storedHeight, layout.sampledHeight, layout.displayHeight, layout.displayYOffset}),
                      c.ntsc ? (std::vector<int32_t>{256, 256, 243, 13}) : (std::vector<int32_t>{304, 304, 288, 16}));
            EXPECT_EQ(layout.videoLineMap, c.ntsc ? (std::vector<int32_t>{7, 270}) : (std::vector<int32_t>{7, 320}));
            const MXFIndexTableSegment s = D10Layout::indexTableSegment(*p, 2, 1);
            EXPECT_EQ(s.EditUnitByteCount, c.package);
            EXPECT_EQ(s.IndexSID, 2u);
            EXPECT_EQ(s.BodySID, 1u);
            ASSERT_EQ(s.DeltaEntryArray.size(), 3u);
            EXPECT_EQ(s.DeltaEntryArray[2].ElementDelta, 512 + c.pictureRegion);
            EXPECT_TRUE(s.IndexEntryArray.empty());
        }
    }
    const KLVKey mpeg = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00});
    EXPECT_EQ(Failure([&] { MXFD10Parameters::create(mpeg); }), "assertion failure: valid D-10 essenceContainer");
    EXPECT_EQ(Failure([&] { MXFD10Parameters::create(Label(7, 1)); }), "assertion failure: valid D-10 essenceContainer");
    EXPECT_EQ(Failure([&] { RegularParameters(45000000, 25).essenceContainer(false); }), "assertion failure: valid bit rate");
    EXPECT_EQ(Failure([&] { NTSCParameters(45000000).pictureEssenceCoding(); }), "assertion failure: valid bit rate");
    EXPECT_EQ(Failure([&] { RegularParameters(50000000, 24).captureGamma(); }), "assertion failure: valid frame rate");
    EXPECT_EQ(Failure([&] { RegularParameters(50000000, 7); }), "assertion failure: integer sample count per frame");
    EXPECT_EQ(RegularParameters(50000000, 24).contentPackageRate(), 0x02);
    EXPECT_EQ(RegularParameters(50000000, 120).contentPackageRate(), 0x18);
    EXPECT_EQ(Failure([&] { RegularParameters(50000000, 16).contentPackageRate(); }), "assertion failure: valid frame rate");
}

TEST(MXFD10SoundParameters, FiveFrameSequence) {
    const NTSCSoundParameters ntsc;
    std::vector<uint32_t> samples, sequence, sizes;
    for (int64_t frame = -1; frame <= 6; ++frame) {
        samples.push_back(ntsc.sampleCount(frame));
        sequence.push_back(ntsc.sequenceCount(frame));
        sizes.push_back(ntsc.elementSize(frame));
    }
    EXPECT_EQ(samples, (std::vector<uint32_t>{1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601}));
    EXPECT_EQ(sequence, (std::vector<uint32_t>{5, 1, 2, 3, 4, 5, 1, 2}));
    EXPECT_EQ(sizes[2], 51236u);
    EXPECT_EQ(ntsc.maxElementSize(), 51268u);
    const RegularSoundParameters regular(25);
    EXPECT_EQ(regular.sampleCount(-7), 1920u);
    EXPECT_EQ(regular.sequenceCount(3), 0u);
    EXPECT_EQ(regular.maxElementSize(), 61444u);
}

TEST(D10PackageMetadata, ElementsBothWays) {
    D10PackageMetadata metadata;
    EXPECT_TRUE(makeD10PackageMetadata(metadata).empty());
    UMID umid;
    umid.extended = true;
    for (int i = 0; i < 64; ++i) umid.bytes[i] = uint8_t(i + 1);
    metadata.umid = umid;
    metadata.klvMetadata = Bytes{9, 8, 7};
    const klvutil::local_items_t elements = makeD10PackageMetadata(metadata);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].first, 0x83u);
    EXPECT_EQ(elements[0].second.size(), 64u);
    EXPECT_EQ(elements[1], (std::pair<uint32_t, Bytes>{0x88, {9, 8, 7}}));
    const D10PackageMetadata back = parseD10PackageMetadata(elements);
    ASSERT_TRUE(back.umid && back.klvMetadata);
    EXPECT_TRUE(*back.umid == umid);
    EXPECT_EQ(*back.klvMetadata, (Bytes{9, 8, 7}));

    const D10PackageMetadata later = parseD10PackageMetadata({{0x83, Bytes(64, 1)}, {0x01, {5}}, {0x83, Bytes(32, 2)}});
    ASSERT_TRUE(later.umid);
    EXPECT_FALSE(later.umid->extended);
    EXPECT_EQ(later.umid->bytes[31], 2);
    EXPECT_FALSE(later.klvMetadata);
    EXPECT_EQ(Failure([&] { parseD10PackageMetadata({{0x83, Bytes(48, 0)}}); }), "assertion failure: valid size");
    const D10PackageMetadata none = parseD10PackageMetadata({});
    EXPECT_FALSE(none.umid || none.klvMetadata);
}

// ffmpeg's files: 625 lines at the three bit rates, with 4 and 8 sound channels, and 525 lines at
// 30 Mbit/s over six frames (its muxer refuses 525 lines at 40 and 50 Mbit/s: its encoder makes
// pictures one byte longer than the integer size).
Sample D10Sample(const char* name, int megabits, int channels, bool ntsc = false) {
    static std::deque<std::string> commands;  // keeps each text in place as more are added
    const int buffer = megabits * (ntsc ? 33367 : 40000);
    commands.push_back(std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=") +
                       (ntsc ? "720x512:rate=30000/1001" : "720x608:rate=25") + " -f lavfi -i sine=sample_rate=48000 " +
                       "-frames:v " + (ntsc ? "6" : "3") + " -c:v mpeg2video -pix_fmt yuv422p -b:v " + std::to_string(megabits) +
                       "M -minrate " + std::to_string(megabits) + "M -maxrate " + std::to_string(megabits) + "M -bufsize " +
                       std::to_string(buffer) + " -rc_init_occupancy " + std::to_string(buffer) +
                       " -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 -c:a pcm_s16le -ar 48000 -ac " +
                       std::to_string(channels) + " -shortest -f mxf_d10 %F");
    return {name, commands.back().c_str()};
}

std::vector<Sample> D10Samples() {
    return {D10Sample("d10_625_50_8", 50, 8), D10Sample("d10_625_40_4", 40, 4), D10Sample("d10_625_30_8", 30, 8),
            D10Sample("d10_525_30_8", 30, 8, true)};
}

TEST(D10Layout, FfmpegFilesAreLaidOutAsTheLayoutSays) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Sample& sample : D10Samples()) {
        SCOPED_TRACE(sample.name);
        const Bytes file = FileBytes(SampleFile(sample));
        std::vector<size_t> packages, pictures, sounds;
        std::vector<uint64_t> soundSizes;
        std::unique_ptr<MXFD10Parameters> parameters;
        for (const Packet& p : Walk(file)) {
            if (p.key == mxfkeys::SYSTEM_METADATA_PACK) {
                packages.push_back(p.offset);
                KLVKey label;
                std::memcpy(label.bytes, &file[p.valueOffset + 7], 16);
                if (!parameters) parameters = MXFD10Parameters::create(label);
            } else if (p.key == mxfkeys::D10_PICTURE_ELEMENT) {
                pictures.push_back(p.offset);
            } else if (p.key == mxfkeys::D10_SOUND_ELEMENT) {
                sounds.push_back(p.offset);
                soundSizes.push_back(p.offset + p.size - p.valueOffset);
            }
        }
        ASSERT_TRUE(parameters);
        ASSERT_GE(packages.size(), 2u);
        ASSERT_EQ(pictures.size(), packages.size());
        ASSERT_EQ(sounds.size(), packages.size());
        const uint64_t package = D10Layout::contentPackageSize(*parameters);
        for (size_t i = 0; i < packages.size(); ++i) {
            if (i > 0) EXPECT_EQ(packages[i] - packages[i - 1], package);
            EXPECT_EQ(pictures[i] - packages[i], 512u);
            EXPECT_EQ(sounds[i] - packages[i], 512 + D10Layout::pictureRegionSize(*parameters));
            EXPECT_EQ(soundSizes[i], parameters->soundParameters().elementSize(int64_t(i)));
        }
        // ffmpeg's own index segment.
        MemoryStream in(file, true);
        MXFRandomReader reader;
        reader.open(in);
        ASSERT_FALSE(reader.getSegments().empty());
        const MXFIndexTableSegment& theirs = reader.getSegments().front();
        const MXFIndexTableSegment ours = D10Layout::indexTableSegment(*parameters, theirs.IndexSID, theirs.BodySID);
        EXPECT_EQ(ours.EditUnitByteCount, theirs.EditUnitByteCount);
        EXPECT_EQ(ours.IndexEditRate.numerator, theirs.IndexEditRate.numerator);
        EXPECT_EQ(ours.IndexEditRate.denominator, theirs.IndexEditRate.denominator);
        ASSERT_EQ(ours.DeltaEntryArray.size(), theirs.DeltaEntryArray.size());
        for (size_t i = 0; i < ours.DeltaEntryArray.size(); ++i) {
            EXPECT_EQ(ours.DeltaEntryArray[i].ElementDelta, theirs.DeltaEntryArray[i].ElementDelta) << i;
            EXPECT_EQ(ours.DeltaEntryArray[i].Slice, theirs.DeltaEntryArray[i].Slice) << i;
            EXPECT_EQ(ours.DeltaEntryArray[i].PosTableIndex, theirs.DeltaEntryArray[i].PosTableIndex) << i;
        }
    }
}

class D10Recorder : public MXFD10EssenceHandler {
public:
    std::string events;
    std::vector<MXFSDTICPSystemMetadata> packs;
    std::vector<D10PackageMetadata> packages;
    std::vector<Bytes> pictures;
    std::vector<uint64_t> soundSizes;
    std::vector<int> sequenceCounts;  // from each AES3 element's first byte

    void startEssence(uint64_t) override { events += "essence;"; }
    void endEssence() override { events += "/essence;"; }
    void systemItem(const MXFSDTICPSystemMetadata& m, const klvutil::local_items_t& elements) override {
        packs.push_back(m);
        packages.push_back(parseD10PackageMetadata(elements));
        events += "system;";
    }
    void pictureElement(const unsigned char* data, uint64_t size) override {
        pictures.emplace_back(data, data + size);
        events += "picture;";
    }
    void soundElement(const unsigned char* data, uint64_t size) override {
        soundSizes.push_back(size);
        sequenceCounts.push_back(size ? data[0] & 0x07 : -1);
        events += "sound;";
    }
};

std::string Md5Of(const Bytes& bytes) {
    static int count = 0;
    const std::string path = vesk_test::ScratchDir() + "/d10_picture_" + std::to_string(count++);
    vesk_test::WriteFileBytes(path, bytes);
    return vesk_test::Run("md5sum " + vesk_test::ShellQuote(path) + " | cut -c1-32").output.substr(0, 32);
}

TEST(MXFD10EssenceParser, FfmpegFilesThroughTheRandomReader) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Sample& sample : D10Samples()) {
        SCOPED_TRACE(sample.name);
        const std::string path = SampleFile(sample);
        const Bytes file = FileBytes(path);
        D10Recorder recorder;
        MXFD10EssenceParser parser(&recorder);
        ErrorRecorder errors;
        parser.setErrorHandler(&errors);
        MemoryStream in(file, true);
        MXFRandomReader reader;
        reader.setEssenceHandler(&parser);
        reader.open(in);
        reader.readEssence(1);
        EXPECT_EQ(ReportText(errors.reports), "");
        ASSERT_GE(recorder.pictures.size(), 2u);
        std::string expected = "essence;";
        for (size_t i = 0; i < recorder.pictures.size(); ++i) expected += "system;picture;sound;";
        EXPECT_EQ(recorder.events, expected + "/essence;");

        const auto md5 = vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) +
                                        " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'");
        std::vector<std::string> hashes;
        std::istringstream lines(md5.output);
        for (std::string line; std::getline(lines, line);) hashes.push_back(line);
        ASSERT_EQ(hashes.size(), recorder.pictures.size());
        const std::unique_ptr<MXFD10Parameters> parameters = MXFD10Parameters::create(recorder.packs[0].essenceContainer);
        // 525 lines: the whole five-frame sound sequence and the next.
        if (dynamic_cast<NTSCParameters*>(parameters.get())) EXPECT_GE(recorder.pictures.size(), 6u);
        for (size_t i = 0; i < recorder.pictures.size(); ++i) {
            EXPECT_EQ(Md5Of(recorder.pictures[i]), hashes[i]) << i;
            EXPECT_EQ(recorder.pictures[i].size(), parameters->pictureElementSize());
            EXPECT_EQ(recorder.soundSizes[i], parameters->soundParameters().elementSize(int64_t(i)));
            EXPECT_EQ(recorder.sequenceCounts[i], int(parameters->soundParameters().sequenceCount(int64_t(i))));
            EXPECT_EQ(recorder.packs[i].continuityCount, i);
            ASSERT_TRUE(recorder.packages[i].umid);
            EXPECT_FALSE(recorder.packages[i].umid->extended);
        }
    }
}

TEST(MXFD10EssenceCoder, FfmpegPackagesCodedAgain) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const Sample sample = D10Sample("d10_625_50_8", 50, 8);
    const Bytes file = FileBytes(SampleFile(sample));
    // ffmpeg's content packages: from its first system item to the end of its last sound region.
    size_t first = 0, last = 0;
    for (const Packet& p : Walk(file)) {
        if (p.key == mxfkeys::SYSTEM_METADATA_PACK && first == 0) first = p.offset;
        if (p.key == mxfkeys::D10_SOUND_ELEMENT) last = p.offset + p.size;
    }
    ASSERT_GT(first, 0u);
    last = first + (last - first + 312831) / 312832 * 312832;

    std::ostringstream out;
    GenericKLVWriter writer(out);  // started and ended by the coder's padder
    MXFD10EssenceCoder coder(&writer);
    EXPECT_EQ(Failure([&] { coder.getParameters(); }), "assertion failure: parameters are present");
    EXPECT_EQ(Failure([&] { coder.pictureElement(file.data(), 10); }), "assertion failure: parameters are present");
    MXFD10EssenceParser parser(&coder);
    MemoryStream in(file, true);
    MXFRandomReader reader;
    reader.setEssenceHandler(&parser);
    reader.open(in);
    reader.readEssence(1);
    const std::string text = out.str();
    const Bytes ours(text.begin(), text.end());
    EXPECT_EQ(ours.size(), last - first);
    EXPECT_EQ(ours.size() % 312832, 0u);
    // The same bytes as ffmpeg's but for the version byte of the fill keys.
    size_t differences = 0, fillVersions = 0;
    for (const Packet& p : Walk(ours)) {
        if (p.key == mxfkeys::D10_PICTURE_ELEMENT) EXPECT_EQ(p.offset % 312832, 512u);
        if (p.key == mxfkeys::D10_SOUND_ELEMENT) EXPECT_EQ(p.offset % 312832, 250880u);
    }
    for (size_t i = 0; i < ours.size() && first + i < file.size(); ++i) {
        if (ours[i] == file[first + i]) continue;
        ++differences;
        fillVersions += i >= 7 && mxfutil::isFillItemKey(makeKLVKey({ours[i - 7], ours[i - 6], ours[i - 5], ours[i - 4], ours[i - 3],
                                                                      ours[i - 2], ours[i - 1], ours[i], ours[i + 1], ours[i + 2],
                                                                      ours[i + 3], ours[i + 4], ours[i + 5], ours[i + 6],
                                                                      ours[i + 7], ours[i + 8]}));
    }
    EXPECT_EQ(differences, fillVersions);
    EXPECT_EQ(coder.getParameters().pictureElementSize(), 250000u);

    // A label of another kind is refused before anything is written.
    std::ostringstream refusedOut;
    GenericKLVWriter refusedWriter(refusedOut);
    MXFD10EssenceCoder refused(&refusedWriter);
    refused.startEssence(0);
    const std::streamoff before = refusedOut.tellp();
    MXFSDTICPSystemMetadata other;
    other.essenceContainer = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00});
    EXPECT_EQ(Failure([&] { refused.systemItem(other, {}); }), "assertion failure: valid D-10 essenceContainer");
    EXPECT_EQ(std::streamoff(refusedOut.tellp()), before);
}

// The file's streams as ffmpeg's framemd5 gives them, packets copied.
std::string FrameMd5(const std::string& path) {
    const auto run = vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) + " -map 0 -c copy -f framemd5 -");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// mediainfo's report but for the lines naming the file, its size, dates and the writing tool.
std::string Mediainfo(const std::string& path) {
    const auto run = vesk_test::Run("mediainfo " + vesk_test::ShellQuote(path));
    std::istringstream lines(run.output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(':'));
        bool dropped = false;
        for (const char* field : {"Complete name", "File size", "Overall bit rate", "Stream size", "File creation date",
                                  "File last modification", "Encoded date", "Writing application", "Writing library"}) {
            dropped = dropped || name.rfind(field, 0) == 0;
        }
        if (!dropped) kept += line + "\n";
    }
    return kept;
}

// A byte count on the KAG with room for the closing fill item.
uint64_t Padded(uint64_t size) { return (size + 20 + 511) / 512 * 512; }

// ffmpeg's 625/50 file written again through the kit's writer: its header metadata read into the
// model and coded again, its content packages through the D-10 parser into the D-10 coder, a footer
// with the layout's index segment.
TEST(MXFD10EssenceCoder, FfmpegFileWrittenAgainThroughTheWriter) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string source = SampleFile(D10Sample("d10_625_50_8", 50, 8));
    const Bytes file = FileBytes(source);
    MXFFormatMetadataModelFactory factory;
    metadata_test::ModelRecorder models;
    ErrorRecorder headerErrors;
    ParseModelBytes(HeaderMetadata(file).whole, factory, models, headerErrors);
    ASSERT_EQ(models.objects.size(), 1u);
    const auto codeHeader = [&](KLVHandler& output) {
        MXFMetadataCoder sets(&output);
        MXFMetadataModelCoder coder(&sets, &factory);
        coder.startMetadata();
        coder.model(models.objects);
        coder.endMetadata();
    };

    MemoryStream in(file, true);
    MXFRandomReader reader;
    reader.open(in);
    ASSERT_FALSE(reader.getSegments().empty());
    const uint32_t indexSID = reader.getSegments().front().IndexSID, bodySID = reader.getSegments().front().BodySID;
    const std::vector<Packet> packets = Walk(file);
    MXFPartitionValue theirs;
    mxfutil::internalize(Bytes(file.begin() + packets[0].valueOffset, file.begin() + packets[0].offset + packets[0].size), theirs);
    size_t packages = 0;
    for (const Packet& p : packets) packages += p.key == mxfkeys::SYSTEM_METADATA_PACK;
    ASSERT_GE(packages, 2u);
    const std::unique_ptr<MXFD10Parameters> parameters = MXFD10Parameters::create(Label(1, 1));
    MXFIndexTableSegment segment = D10Layout::indexTableSegment(*parameters, indexSID, bodySID);
    segment.IndexDuration = static_cast<long long>(packages);

    std::ostringstream measured;
    GenericKLVWriter measuring(measured);
    codeHeader(measuring);
    const uint64_t headerBytes = Padded(measured.str().size());
    std::ostringstream measuredIndex;
    GenericKLVWriter measuringIndex(measuredIndex);
    MXFIndexCoder indexCoder(&measuringIndex);
    indexCoder.startIndex();
    indexCoder.handle(segment);
    indexCoder.endIndex();
    const uint64_t indexBytes = Padded(measuredIndex.str().size());
    // Each partition pack with its fill takes one KAG.
    const uint64_t footer = 512 + headerBytes + 512 + packages * 312832;
    const auto partition = [&](uint64_t header, uint64_t index, uint32_t indexSIDOf, uint32_t bodySIDOf) {
        MXFPartitionValue value = theirs;
        value.KAGSize = 512;
        value.FooterPartition = footer;
        value.HeaderByteCount = header;
        value.IndexByteCount = index;
        value.IndexSID = indexSIDOf;
        value.BodySID = bodySIDOf;
        value.BodyOffset = 0;
        return value;
    };

    const std::string path = vesk_test::ScratchDir() + "/d10_written.mxf";
    {
        std::ofstream stream(path, std::ios::binary);
        MXFWriter writer(stream);
        MXFStructureHandler& structure = *writer.getStructureHandler();
        structure.startStream();
        structure.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, partition(headerBytes, 0, 0, 0), 0);
        codeHeader(*writer.getMetadataHandler());
        structure.endPartition(mxfkeys::HEADER_CLOSED_COMPLETE);
        structure.startPartition(mxfkeys::BODY_CLOSED_COMPLETE, partition(0, 0, 0, bodySID), 0);
        MXFD10EssenceCoder coder(writer.getEssenceHandler());
        MXFD10EssenceParser parser(&coder);
        reader.setEssenceHandler(&parser);
        reader.readEssence(bodySID);
        structure.endPartition(mxfkeys::BODY_CLOSED_COMPLETE);
        structure.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, partition(0, indexBytes, indexSID, 0), 0);
        MXFIndexCoder index(writer.getIndexHandler());
        index.startIndex();
        index.handle(segment);
        index.endIndex();
        structure.endPartition(mxfkeys::FOOTER_CLOSED_COMPLETE);
        structure.randomIndex(MXFRandomIndex());
        structure.endStream(false);
    }
    const Bytes ours = FileBytes(path);
    ASSERT_EQ(ours.size() > footer, true);
    // Packages of 312,832 bytes from the body's first KAG on: picture at 512, sound at 250,880.
    const size_t body = 512 + headerBytes + 512;
    std::vector<size_t> systems, pictures, sounds;
    for (const Packet& p : Walk(ours)) {
        if (p.key == mxfkeys::SYSTEM_METADATA_PACK) systems.push_back(p.offset - body);
        if (p.key == mxfkeys::D10_PICTURE_ELEMENT) pictures.push_back(p.offset - body);
        if (p.key == mxfkeys::D10_SOUND_ELEMENT) sounds.push_back(p.offset - body);
    }
    ASSERT_EQ(systems.size(), packages);
    ASSERT_EQ(pictures.size(), packages);
    ASSERT_EQ(sounds.size(), packages);
    for (size_t i = 0; i < packages; ++i) {
        EXPECT_EQ(systems[i], i * 312832);
        EXPECT_EQ(pictures[i], i * 312832 + 512);
        EXPECT_EQ(sounds[i], i * 312832 + 250880);
    }

    // The outside readers: no complaint, the same packets and the same report of the streams.
    EXPECT_EQ(vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) + " -map 0 -f null -").output, "");
    EXPECT_EQ(FrameMd5(path), FrameMd5(source));
    const std::string report = Mediainfo(path);
    EXPECT_NE(report.find("720"), std::string::npos) << report;
    EXPECT_EQ(report, Mediainfo(source));

    // The kit reads it back without a warning, its index where the packages are.
    D10Recorder recorder;
    MXFD10EssenceParser parser(&recorder);
    ErrorRecorder errors;
    parser.setErrorHandler(&errors);
    MemoryStream back(ours, true);
    MXFRandomReader again;
    again.setErrorHandler(&errors);
    again.setEssenceHandler(&parser);
    again.open(back);
    again.readEssence(bodySID);
    EXPECT_EQ(ReportText(errors.reports), "");
    EXPECT_EQ(recorder.pictures.size(), packages);
    ASSERT_EQ(again.getSegments().size(), 1u);
    EXPECT_EQ(again.getSegments().front().EditUnitByteCount, 312832u);
    EXPECT_EQ(again.getSegments().front().IndexDuration, static_cast<long long>(packages));
}

// The coder writes package metadata as it is given; a 48-byte UMID element read back is refused.
TEST(MXFD10EssenceCoder, A48ByteUMIDReadBackIsRefused) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFD10EssenceCoder coder(&writer);
    MXFSDTICPSystemMetadata metadata;
    metadata.essenceContainer = Label(1, 1);
    const Bytes picture(100, 0x11), sound(61444, 0x22);
    coder.startEssence(0);
    coder.systemItem(metadata, {{0x83, Bytes(48, 0x5A)}});
    coder.pictureElement(picture.data(), picture.size());
    coder.soundElement(sound.data(), sound.size());
    coder.endEssence();
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(bytes.size(), 312832u);
    D10Recorder recorder;
    MXFD10EssenceParser parser(&recorder);
    MemoryStream in(bytes, true);
    GenericKLVReader reader(&parser);
    EXPECT_EQ(Failure([&] { reader.read(in); }), "assertion failure: valid size");
    EXPECT_TRUE(recorder.pictures.empty());
}

}  // namespace
