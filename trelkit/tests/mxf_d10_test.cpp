// D-10 parameters, content-package layout and package metadata, and ffmpeg's D-10 files laid out as
// the layout says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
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

// Byte 14 selects the line standard and bit rate, byte 15 the template; byte 7 is the registry
// version, which must not affect recognition.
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
    // Picture sizes are one frame's bits in whole bytes: 50,000,000 / 8 / 25 = 250,000, and at
    // 30000/1001 it is 208,541.67 cut to 208,541. A region adds 20 bytes for key and length and
    // rounds up to 512: 250,020 becomes 489 * 512 = 250,368. A package is 512 bytes of system item
    // and both regions: 512 + 250,368 + 61,952 = 312,832.
    const Case cases[] = {
        {1, false, 250000, 250368, 61952, 312832}, {2, true, 208541, 208896, 51712, 261120},
        {3, false, 200000, 200192, 61952, 262656}, {4, true, 166833, 166912, 51712, 219136},
        {5, false, 150000, 150528, 61952, 212992}, {6, true, 125125, 125440, 51712, 512 + 125440 + 51712},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.rr));
        // Either template and a newer version byte must give the same parameters.
        for (const KLVKey& label : {Label(c.rr, 0x01), Label(c.rr, 0x02), Label(c.rr, 0x01, 0x07)}) {
            const std::unique_ptr<MXFD10Parameters> p = MXFD10Parameters::create(label);
            ASSERT_TRUE(p);
            EXPECT_EQ(dynamic_cast<NTSCParameters*>(p.get()) != nullptr, c.ntsc);
            // The label is built anew from the bit rate and the flag, with version 1, so it
            // doesn't echo the template or version that create() was given.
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
            // Heights are those of one field, and the offset and display height together fill the
            // stored height: 13 + 243 = 256 and 16 + 288 = 304.
            EXPECT_EQ((std::vector<int32_t>{layout.storedHeight, layout.sampledHeight, layout.displayHeight, layout.displayYOffset}),
                      c.ntsc ? (std::vector<int32_t>{256, 256, 243, 13}) : (std::vector<int32_t>{304, 304, 288, 16}));
            EXPECT_EQ(layout.videoLineMap, c.ntsc ? (std::vector<int32_t>{7, 270}) : (std::vector<int32_t>{7, 320}));
            const MXFIndexTableSegment s = D10Layout::indexTableSegment(*p, 2, 1);
            EXPECT_EQ(s.EditUnitByteCount, c.package);
            EXPECT_EQ(s.IndexSID, 2u);
            EXPECT_EQ(s.BodySID, 1u);
            ASSERT_EQ(s.DeltaEntryArray.size(), 3u);
            // The third element is the sound, which starts behind the 512-byte system item and the
            // whole picture region: 250,880 for 625 lines at 50 Mbit/s.
            EXPECT_EQ(s.DeltaEntryArray[2].ElementDelta, 512 + c.pictureRegion);
            // Every edit unit has the same byte count, so a position is a multiplication and no
            // entry per frame is needed.
            EXPECT_TRUE(s.IndexEntryArray.empty());
        }
    }
    const KLVKey mpeg = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00});
    // This label differs from a D-10 one at byte 13, 7F where 01 is expected; the next has the
    // right form but a byte 14 beyond the six known values.
    EXPECT_EQ(Failure([&] { MXFD10Parameters::create(mpeg); }), "assertion failure: valid D-10 essenceContainer");
    EXPECT_EQ(Failure([&] { MXFD10Parameters::create(Label(7, 1)); }), "assertion failure: valid D-10 essenceContainer");
    EXPECT_EQ(Failure([&] { RegularParameters(45000000, 25).essenceContainer(false); }), "assertion failure: valid bit rate");
    EXPECT_EQ(Failure([&] { NTSCParameters(45000000).pictureEssenceCoding(); }), "assertion failure: valid bit rate");
    EXPECT_EQ(Failure([&] { RegularParameters(50000000, 24).captureGamma(); }), "assertion failure: valid frame rate");
    // 48,000 samples don't divide by 7, so this rate fails in the constructor. The rates 24, 120
    // and 16 do divide it and get further: 16 gives 3,000 samples a frame and is refused only when
    // its package rate is asked for.
    EXPECT_EQ(Failure([&] { RegularParameters(50000000, 7); }), "assertion failure: integer sample count per frame");
    EXPECT_EQ(RegularParameters(50000000, 24).contentPackageRate(), 0x02);
    EXPECT_EQ(RegularParameters(50000000, 120).contentPackageRate(), 0x18);
    EXPECT_EQ(Failure([&] { RegularParameters(50000000, 16).contentPackageRate(); }), "assertion failure: valid frame rate");
}

TEST(MXFD10SoundParameters, FiveFrameSequence) {
    const NTSCSoundParameters ntsc;
    std::vector<uint32_t> samples, sequence, sizes;
    // Starts below zero to check that the sequence wraps backwards: frame -1 must act as the fifth
    // of its group, where a plain % in C++ would give a negative remainder.
    for (int64_t frame = -1; frame <= 6; ++frame) {
        samples.push_back(ntsc.sampleCount(frame));
        sequence.push_back(ntsc.sequenceCount(frame));
        sizes.push_back(ntsc.elementSize(frame));
    }
    // The first value belongs to frame -1. At 30000/1001 a frame lasts 1,601.6 samples, so five
    // frames from frame 0 take 1602 + 1601 + 1602 + 1601 + 1602 = 8,008, exactly 5 * 1,601.6.
    EXPECT_EQ(samples, (std::vector<uint32_t>{1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601}));
    EXPECT_EQ(sequence, (std::vector<uint32_t>{5, 1, 2, 3, 4, 5, 1, 2}));
    // Index 2 is frame 1, a short one: 4 header bytes and 1,601 samples of 8 channels at 4 bytes
    // each, 4 + 1,601 * 32 = 51,236. The longer frames give 4 + 1,602 * 32 = 51,268, the size that
    // regions must be planned for.
    EXPECT_EQ(sizes[2], 51236u);
    EXPECT_EQ(ntsc.maxElementSize(), 51268u);
    const RegularSoundParameters regular(25);
    EXPECT_EQ(regular.sampleCount(-7), 1920u);
    // With 1,920 samples in every frame there is no sequence to count, and the count stays 0.
    EXPECT_EQ(regular.sequenceCount(3), 0u);
    EXPECT_EQ(regular.maxElementSize(), 61444u);
}

TEST(D10PackageMetadata, ElementsBothWays) {
    D10PackageMetadata metadata;
    // Absent members produce no element at all, rather than an empty one.
    EXPECT_TRUE(makeD10PackageMetadata(metadata).empty());
    UMID umid;
    umid.extended = true;
    // Each byte differs from its neighbours, so a shifted or shortened copy can't compare equal.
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

    // The first UMID is extended and the second basic. The later one replaces the earlier
    // entirely, its extended flag included, and the unknown tag 0x01 between them is passed over.
    const D10PackageMetadata later = parseD10PackageMetadata({{0x83, Bytes(64, 1)}, {0x01, {5}}, {0x83, Bytes(32, 2)}});
    ASSERT_TRUE(later.umid);
    EXPECT_FALSE(later.umid->extended);
    EXPECT_EQ(later.umid->bytes[31], 2);
    EXPECT_FALSE(later.klvMetadata);
    // The size alone tells a basic UMID of 32 bytes from an extended one of 64, so one in between
    // can't be classed and is refused.
    EXPECT_EQ(Failure([&] { parseD10PackageMetadata({{0x83, Bytes(48, 0)}}); }), "assertion failure: valid size");
    const D10PackageMetadata none = parseD10PackageMetadata({});
    EXPECT_FALSE(none.umid || none.klvMetadata);
}

// ffmpeg's files: 625 lines at the three bit rates, with 4 and 8 sound channels, and 525 lines at
// 30 Mbit/s over six frames (its muxer refuses 525 lines at 40 and 50 Mbit/s: its encoder makes
// pictures one byte longer than the integer size).
Sample D10Sample(const char* name, int megabits, int channels, bool ntsc = false) {
    // Static because only a c_str() pointer into the text is handed on, which must stay valid
    // after this function returns.
    static std::deque<std::string> commands;  // keeps each text in place as more are added
    // One frame's bits, which as buffer size and initial filling hold the encoder to pictures of
    // equal size: 50 * 40,000 = 2,000,000 bits, or 250,000 bytes. For 525 lines, 1,000,000 * 1001
    // / 30000 is rounded up to 33,367.
    const int buffer = megabits * (ntsc ? 33367 : 40000);
    commands.push_back(std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=") +
                       (ntsc ? "720x512:rate=30000/1001" : "720x608:rate=25") + " -f lavfi -i sine=sample_rate=48000 " +
                       "-frames:v " + (ntsc ? "6" : "3") + " -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v " + std::to_string(megabits) +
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
                // The container label follows the first seven bytes of the system metadata pack.
                // Reading it from the file lets the parameters come from what ffmpeg wrote instead
                // of from the sample's name.
                std::memcpy(label.bytes, &file[p.valueOffset + 7], 16);
                if (!parameters) parameters = MXFD10Parameters::create(label);
            } else if (p.key == mxfkeys::D10_PICTURE_ELEMENT) {
                pictures.push_back(p.offset);
            } else if (p.key == mxfkeys::D10_SOUND_ELEMENT) {
                sounds.push_back(p.offset);
                // A packet's size runs from its key to the end of its value, so this difference is
                // the value alone, without key and length.
                soundSizes.push_back(p.offset + p.size - p.valueOffset);
            }
        }
        ASSERT_TRUE(parameters);
        ASSERT_GE(packages.size(), 2u);
        ASSERT_EQ(pictures.size(), packages.size());
        ASSERT_EQ(sounds.size(), packages.size());
        const uint64_t package = D10Layout::contentPackageSize(*parameters);
        for (size_t i = 0; i < packages.size(); ++i) {
            if (i > 0) { EXPECT_EQ(packages[i] - packages[i - 1], package); }
            EXPECT_EQ(pictures[i] - packages[i], 512u);
            // The distance includes the fill behind the picture, which is why the region size is
            // used and not the element size.
            EXPECT_EQ(sounds[i] - packages[i], 512 + D10Layout::pictureRegionSize(*parameters));
            // The package's index serves as its frame number, so the five-frame sequence must
            // start with the file. It also shows that the element size doesn't depend on the
            // channels in use: the 4-channel file has to match as well.
            EXPECT_EQ(soundSizes[i], parameters->soundParameters().elementSize(int64_t(i)));
        }
        // ffmpeg's own index segment.
        MemoryStream in(file, true);
        MXFRandomReader reader;
        reader.open(in);
        ASSERT_FALSE(reader.getSegments().empty());
        const MXFIndexTableSegment& theirs = reader.getSegments().front();
        // The stream identifiers are taken from ffmpeg's segment, so the comparison is about the
        // layout only.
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

// Records what a D-10 parser delivers, with the calls as text in events so that one string
// comparison checks their number and order. packs, packages, pictures and soundSizes grow by one
// for each content package, so the same index in them means the same package.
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
        // The elements are decoded here, inside the callback, so a malformed UMID makes the read
        // itself fail before that package's picture arrives.
        packages.push_back(parseD10PackageMetadata(elements));
        events += "system;";
    }
    void pictureElement(const unsigned char* data, uint64_t size) override {
        pictures.emplace_back(data, data + size);
        events += "picture;";
    }
    void soundElement(const unsigned char* data, uint64_t size) override {
        soundSizes.push_back(size);
        // The low three bits of the first byte hold the five-frame sequence count. An empty
        // element records -1, which no expected count equals.
        sequenceCounts.push_back(size ? data[0] & 0x07 : -1);
        events += "sound;";
    }
};

// The essence of `bodySID` in `file` through a D-10 parser to `handler`, the parser's and the
// reader's reports to `errors` when given; the file's index segments.
MXFRandomReader::segments_t ReadD10Essence(const Bytes& file, uint32_t bodySID, MXFD10EssenceHandler& handler,
                                           ErrorRecorder* errors = nullptr) {
    MXFD10EssenceParser parser(&handler);
    parser.setErrorHandler(errors);
    MemoryStream in(file, true);
    // The handlers are set before open(), so that reports made while opening are recorded too.
    MXFRandomReader reader;
    reader.setErrorHandler(errors);
    reader.setEssenceHandler(&parser);
    reader.open(in);
    reader.readEssence(bodySID);
    // Returned by value, as the reader that holds the segments ends with this function.
    return reader.getSegments();
}

// Through md5sum from a file of this process's own: the scratch folder stays as it is.
std::string Md5Of(const Bytes& bytes) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const std::string path = (std::filesystem::temp_directory_path() / ("vesk-d10-md5-" + std::to_string(getpid()))).string();
    vesk_test::WriteFileBytes(path, bytes);
    // Exactly 32 characters are kept, which drops the line end of the command's output.
    const std::string md5 = vesk_test::Run("md5sum " + vesk_test::ShellQuote(path) + " | cut -c1-32").output.substr(0, 32);
    std::filesystem::remove(path);
    return md5;
}

TEST(MXFD10EssenceParser, FfmpegFilesThroughTheRandomReader) {
    VESK_REQUIRE_TOOL("ffmpeg");
    for (const Sample& sample : D10Samples()) {
        SCOPED_TRACE(sample.name);
        const std::string path = SampleFile(sample);
        const Bytes file = FileBytes(path);
        D10Recorder recorder;
        ErrorRecorder errors;
        ReadD10Essence(file, 1, recorder, &errors);
        EXPECT_EQ(ReportText(errors.reports), "");
        ASSERT_GE(recorder.pictures.size(), 2u);
        // Each package must arrive as system item, picture, sound, between one start and one end
        // of the essence.
        std::string expected = "essence;";
        for (size_t i = 0; i < recorder.pictures.size(); ++i) expected += "system;picture;sound;";
        EXPECT_EQ(recorder.events, expected + "/essence;");

        // The sixth column of framemd5 is the hash of the packet. With the stream copied it covers
        // the very bytes stored in the file, so it can be compared with the hash of each picture
        // element.
        const auto md5 = vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) +
                                        " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}'");
        std::vector<std::string> hashes;
        std::istringstream lines(md5.output);
        for (std::string line; std::getline(lines, line);) hashes.push_back(line);
        ASSERT_EQ(hashes.size(), recorder.pictures.size());
        const std::unique_ptr<MXFD10Parameters> parameters = MXFD10Parameters::create(recorder.packs[0].essenceContainer);
        // 525 lines: the whole five-frame sound sequence and the next.
        if (dynamic_cast<NTSCParameters*>(parameters.get())) { EXPECT_GE(recorder.pictures.size(), 6u); }
        for (size_t i = 0; i < recorder.pictures.size(); ++i) {
            EXPECT_EQ(Md5Of(recorder.pictures[i]), hashes[i]) << i;
            EXPECT_EQ(recorder.pictures[i].size(), parameters->pictureElementSize());
            EXPECT_EQ(recorder.soundSizes[i], parameters->soundParameters().elementSize(int64_t(i)));
            EXPECT_EQ(recorder.sequenceCounts[i], int(parameters->soundParameters().sequenceCount(int64_t(i))));
            // The continuity count starts at 0 with the first package and goes up by one, so a
            // lost or repeated package would show here.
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
        // 0 can stand for "not found yet", because the file begins with its header partition and
        // no system item can lie there.
        if (p.key == mxfkeys::SYSTEM_METADATA_PACK && first == 0) first = p.offset;
        if (p.key == mxfkeys::D10_SOUND_ELEMENT) last = p.offset + p.size;
    }
    ASSERT_GT(first, 0u);
    // The last sound element ends before its fill, so the length is rounded up to whole packages
    // of 312,832 bytes to take in the closing fill.
    last = first + (last - first + 312831) / 312832 * 312832;

    std::ostringstream out;
    GenericKLVWriter writer(out);  // started and ended by the coder's padder
    MXFD10EssenceCoder coder(&writer);
    // The coder learns its parameters from the first system item's label, so neither asking for
    // them nor coding a picture works before that.
    EXPECT_EQ(Failure([&] { coder.getParameters(); }), "assertion failure: parameters are present");
    EXPECT_EQ(Failure([&] { coder.pictureElement(file.data(), 10); }), "assertion failure: parameters are present");
    // The coder is itself a D-10 handler, so the parser feeds it directly: ffmpeg's packages are
    // taken apart and coded again in one pass.
    ReadD10Essence(file, 1, coder);
    const std::string text = out.str();
    const Bytes ours(text.begin(), text.end());
    EXPECT_EQ(ours.size(), last - first);
    EXPECT_EQ(ours.size() % 312832, 0u);
    // The same bytes as ffmpeg's but for the version byte of the fill keys.
    size_t differences = 0, fillVersions = 0;
    for (const Packet& p : Walk(ours)) {
        if (p.key == mxfkeys::D10_PICTURE_ELEMENT) { EXPECT_EQ(p.offset % 312832, 512u); }
        // The system item and the picture region come first: 512 + 250,368 = 250,880.
        if (p.key == mxfkeys::D10_SOUND_ELEMENT) { EXPECT_EQ(p.offset % 312832, 250880u); }
    }
    for (size_t i = 0; i < ours.size() && first + i < file.size(); ++i) {
        if (ours[i] == file[first + i]) continue;
        ++differences;
        // The version is byte 7 of a key, so a differing byte counts as a fill version only if the
        // 16 bytes that start seven before it form a fill key. When both counts agree, no other
        // byte differs.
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
    // Taken after startEssence(), so that only what the refused system item might write is
    // measured.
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
    // Each line is compared by the name before its colon; a line without one is compared whole.
    // The names match as prefixes, which copes with the padding before the colon and with longer
    // names that start alike.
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

// What a D-10 file of ffmpeg's gives a new one: its header metadata as a model, its header
// partition's values, its stream identifiers and package count.
struct D10Source {
    explicit D10Source(const std::string& path) : path(path), file(FileBytes(path)) {
        ErrorRecorder errors;
        ParseModelBytes(HeaderMetadata(file).whole, factory, models, errors);
        const std::vector<Packet> packets = Walk(file);
        // The first packet is the header partition pack; its value, without key and length, is
        // decoded to serve as the pattern for the partitions written later.
        mxfutil::internalize(Bytes(file.begin() + packets[0].valueOffset, file.begin() + packets[0].offset + packets[0].size),
                             partition);
        // Every content package has exactly one system metadata pack, so counting these counts the
        // edit units.
        for (const Packet& p : packets) packages += p.key == mxfkeys::SYSTEM_METADATA_PACK;
        MemoryStream in(file, true);
        MXFRandomReader reader;
        reader.open(in);
        EXPECT_FALSE(reader.getSegments().empty());
        // An ASSERT can't be used in a constructor, so the failure is recorded above and this
        // return avoids calling front() on an empty list. Both identifiers then stay 0.
        if (reader.getSegments().empty()) return;
        indexSID = reader.getSegments().front().IndexSID;
        bodySID = reader.getSegments().front().BodySID;
    }
    // Its content packages, through the D-10 parser, to `handler`.
    void readPackages(MXFD10EssenceHandler& handler) const { ReadD10Essence(file, bodySID, handler); }

    std::string path;
    Bytes file;
    MXFFormatMetadataModelFactory factory;
    metadata_test::ModelRecorder models;
    MXFPartitionValue partition;
    size_t packages = 0;
    uint32_t indexSID = 0, bodySID = 0;
};

// A closed, complete file through the kit's writer: the source's header model coded again, the
// packages `feed` gives the D-10 coder in a body partition, a footer with the layout's index
// segment of the source's package count. The offset of the first package.
uint64_t WriteD10File(const std::string& path, D10Source& source, const MXFD10Parameters& parameters,
                      const std::function<void(MXFD10EssenceHandler&)>& feed) {
    // Runs twice, first into a throwaway writer to learn the size and then into the file. Both
    // runs must give the same number of bytes, or the offsets worked out in between would be
    // wrong.
    const auto codeHeader = [&](KLVHandler& output) {
        MXFMetadataCoder sets(&output);
        MXFMetadataModelCoder coder(&sets, &source.factory);
        coder.startMetadata();
        coder.model(source.models.objects);
        coder.endMetadata();
    };
    MXFIndexTableSegment segment = D10Layout::indexTableSegment(parameters, source.indexSID, source.bodySID);
    // The layout's segment describes one edit unit; only the number of packages makes it cover
    // this file.
    segment.IndexDuration = static_cast<long long>(source.packages);
    const auto codeIndex = [&](KLVHandler& output) {
        MXFIndexCoder coder(&output);
        coder.startIndex();
        coder.handle(segment);
        coder.endIndex();
    };
    // The coded size rounded up to 512 with 20 bytes kept for the key and length of a fill item:
    // 492 bytes become 512, but 500 become 1,024, as the 12 bytes left couldn't hold the fill.
    const auto measured = [](const std::function<void(KLVHandler&)>& code) {
        std::ostringstream out;
        GenericKLVWriter writer(out);
        code(writer);
        return Padded(out.str().size());
    };
    const uint64_t headerBytes = measured(codeHeader), indexBytes = measured(codeIndex);
    // Each partition pack with its fill takes one KAG.
    const uint64_t body = 512 + headerBytes + 512;
    // The essence ends on the grid because each package is a multiple of 512, so the footer
    // follows directly. Its offset has to be known now, since the partitions before it already
    // carry it.
    const uint64_t footer = body + source.packages * D10Layout::contentPackageSize(parameters);
    // Copies the source's partition so that its labels carry over, and replaces the values that
    // depend on this file's layout. An identifier of 0 says that the partition holds no index or
    // no essence.
    const auto partition = [&](uint64_t header, uint64_t index, uint32_t indexSID, uint32_t bodySID) {
        MXFPartitionValue value = source.partition;
        value.KAGSize = 512;
        value.FooterPartition = footer;
        value.HeaderByteCount = header;
        value.IndexByteCount = index;
        value.IndexSID = indexSID;
        value.BodySID = bodySID;
        value.BodyOffset = 0;
        return value;
    };
    // Declared before the writer, so it is destroyed after it. The file is closed when this
    // function returns, and callers read it at once.
    std::ofstream stream(path, std::ios::binary);
    MXFWriter writer(stream);
    MXFStructureHandler& structure = *writer.getStructureHandler();
    structure.startStream();
    structure.startPartition(mxfkeys::HEADER_CLOSED_COMPLETE, partition(headerBytes, 0, 0, 0), 0);
    codeHeader(*writer.getMetadataHandler());
    structure.endPartition(mxfkeys::HEADER_CLOSED_COMPLETE);
    structure.startPartition(mxfkeys::BODY_CLOSED_COMPLETE, partition(0, 0, 0, source.bodySID), 0);
    MXFD10EssenceCoder coder(writer.getEssenceHandler());
    // feed must deliver the whole essence, its start and end included, as nothing here calls
    // startEssence() or endEssence(). It must also give exactly source.packages packages, the
    // number behind the footer's offset and the index duration.
    feed(coder);
    structure.endPartition(mxfkeys::BODY_CLOSED_COMPLETE);
    structure.startPartition(mxfkeys::FOOTER_CLOSED_COMPLETE, partition(0, indexBytes, source.indexSID, 0), 0);
    codeIndex(*writer.getIndexHandler());
    structure.endPartition(mxfkeys::FOOTER_CLOSED_COMPLETE);
    structure.randomIndex(MXFRandomIndex());
    structure.endStream(false);
    return body;
}

// The written file's packages: each system item, picture and sound element where the layout puts
// them; the kit reads the file back without a warning, its index segment the layout's.
void CheckWrittenPackages(const std::string& path, uint64_t body, const D10Source& source, const MXFD10Parameters& parameters) {
    const Bytes ours = FileBytes(path);
    const uint64_t package = D10Layout::contentPackageSize(parameters);
    std::vector<uint64_t> systems, pictures, sounds, expected[3];
    for (const Packet& p : Walk(ours)) {
        // Offsets are taken relative to the first package, so they compare directly with multiples
        // of the package size.
        if (p.key == mxfkeys::SYSTEM_METADATA_PACK) systems.push_back(p.offset - body);
        if (p.key == mxfkeys::D10_PICTURE_ELEMENT) pictures.push_back(p.offset - body);
        if (p.key == mxfkeys::D10_SOUND_ELEMENT) sounds.push_back(p.offset - body);
    }
    for (size_t i = 0; i < source.packages; ++i) {
        expected[0].push_back(i * package);
        expected[1].push_back(i * package + 512);
        expected[2].push_back(i * package + 512 + D10Layout::pictureRegionSize(parameters));
    }
    // Whole lists are compared, so a missing or surplus element fails just as a misplaced one
    // does.
    EXPECT_EQ(systems, expected[0]);
    EXPECT_EQ(pictures, expected[1]);
    EXPECT_EQ(sounds, expected[2]);

    D10Recorder recorder;
    ErrorRecorder errors;
    // Read back with the random reader, so the partitions and the index just written are tested
    // along with the packages.
    const MXFRandomReader::segments_t segments = ReadD10Essence(ours, source.bodySID, recorder, &errors);
    EXPECT_EQ(ReportText(errors.reports), "");
    EXPECT_EQ(recorder.pictures.size(), source.packages);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments.front().EditUnitByteCount, package);
    EXPECT_EQ(segments.front().IndexDuration, static_cast<long long>(source.packages));
}

// ffmpeg's 625/50 file written again through the kit's writer: ffmpeg reads it without a complaint,
// with the source's packets, and ffprobe and mediainfo report the same streams.
TEST(MXFD10EssenceCoder, FfmpegFileWrittenAgainThroughTheWriter) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string path = vesk_test::ScratchDir() + "/d10_written.mxf";  // before the sample, which may be made there
    D10Source source(SampleFile(D10Sample("d10_625_50_8", 50, 8)));
    ASSERT_EQ(source.models.objects.size(), 1u);
    ASSERT_GE(source.packages, 2u);
    const std::unique_ptr<MXFD10Parameters> parameters = MXFD10Parameters::create(Label(1, 1));
    const uint64_t body = WriteD10File(path, source, *parameters, [&](MXFD10EssenceHandler& coder) { source.readPackages(coder); });
    EXPECT_EQ(D10Layout::contentPackageSize(*parameters), 312832u);
    CheckWrittenPackages(path, body, source, *parameters);

    // Decodes every stream and discards the result; at this log level anything printed is a
    // complaint.
    EXPECT_EQ(vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) + " -map 0 -f null -").output, "");
    // ffprobe's streams and the file's duration and tags; its name and size left out.
    const auto probe = [](const std::string& file) {
        return vesk_test::Run("ffprobe -v error -show_entries 'stream:stream_tags:format=nb_streams,format_name,start_time,"
                              "duration:format_tags' -of compact " + vesk_test::ShellQuote(file)).output;
    };
    const std::string probed = probe(path);
    // Guards the comparison that follows: two empty reports, from a failed command, would be equal
    // as well.
    EXPECT_NE(probed.find("codec_name=mpeg2video|codec_long_name=MPEG-2 video|profile=4:2:2"), std::string::npos) << probed;
    EXPECT_EQ(probed, probe(source.path));
    EXPECT_EQ(FrameMd5(path), FrameMd5(source.path));
    const std::string report = Mediainfo(path);
    EXPECT_NE(report.find("Maximum bit rate                         : 50.0 Mb/s"), std::string::npos) << report;
    EXPECT_EQ(report, Mediainfo(source.path));
}

// The D-10 label of a line standard and bit rate: 525/30 (rr 06) made 525/50 (rr 02).
void RelabelAs525At50(uint8_t* key) {
    // Tests the bytes that define the label and leaves out byte 7, the version. A container label
    // carries the bit rate in byte 14, a picture coding label in byte 15. Any other key stays as
    // it is, so a caller may offer every label it meets; key must point to 16 readable bytes.
    const bool container = key[4] == 0x04 && key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x03 && key[11] == 0x01 &&
                           key[12] == 0x02 && key[13] == 0x01 && key[14] == 0x06;
    const bool coding = key[4] == 0x04 && key[8] == 0x04 && key[9] == 0x01 && key[10] == 0x02 && key[11] == 0x02 &&
                        key[12] == 0x01 && key[13] == 0x02 && key[14] == 0x01 && key[15] == 0x06;
    if (container) key[14] = 0x02;
    if (coding) key[15] = 0x02;
}

// Hands on a source's packages as 525/50 ones: its system items relabelled, ffmpeg's 50 Mbit/s
// pictures in place of its own.
class At50Mbits : public MXFD10EssenceHandler {
public:
    // Both arguments are kept as references and must outlive this object. There must be at least
    // as many pictures as the source has packages, since pictureElement() takes one each time and
    // at() throws when they run out.
    At50Mbits(MXFD10EssenceHandler& next, const std::vector<Bytes>& pictures) : m_Next(next), m_Pictures(pictures) {}
    void startEssence(uint64_t kagSize) override { m_Next.startEssence(kagSize); }
    void endEssence() override { m_Next.endEssence(); }
    void systemItem(const MXFSDTICPSystemMetadata& metadata, const klvutil::local_items_t& packageMetadata) override {
        // The metadata arrives const, so a copy is changed. The coder behind takes its layout from
        // this label; unchanged, it would lay out 30 Mbit/s regions, too small for the new
        // pictures.
        MXFSDTICPSystemMetadata relabelled = metadata;
        RelabelAs525At50(relabelled.essenceContainer.bytes);
        m_Next.systemItem(relabelled, packageMetadata);
    }
    void pictureElement(const unsigned char*, uint64_t) override {
        const Bytes& picture = m_Pictures.at(m_Count++);
        m_Next.pictureElement(picture.data(), picture.size());
    }
    void soundElement(const unsigned char* data, uint64_t size) override { m_Next.soundElement(data, size); }

private:
    MXFD10EssenceHandler& m_Next;
    const std::vector<Bytes>& m_Pictures;
    size_t m_Count = 0;
};

// 525 lines at 50 Mbit/s, which ffmpeg's muxer refuses: ffmpeg's 525/30 file with its labels made
// 525/50 and ffmpeg's 50 Mbit/s pictures (208,542 and 208,541 bytes: the encoder keeps the exact
// rate, so a picture may exceed the integer size by one byte and still fits its region). ffmpeg
// reads the packages with the pictures' own md5s and seeks to each by the layout's 261,120 bytes per
// edit unit; mediainfo sees 50 Mbit/s and 29.97 frames per second.
TEST(MXFD10EssenceCoder, Lines525At50MbitsReadByFfmpegAndMediainfo) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("mediainfo");
    const std::string dir = vesk_test::ScratchDir(), stream = dir + "/n50.m2v";  // before the sample, which may be made there
    D10Source source(SampleFile(D10Sample("d10_525_30_8", 30, 8, true)));
    ASSERT_EQ(source.models.objects.size(), 1u);
    ASSERT_GE(source.packages, 6u);
    // The header's labels relabelled where they stand, the model read again.
    Bytes header = HeaderMetadata(source.file).whole;
    int relabelled = 0;
    // Labels may begin at any byte of the metadata, so every offset is tried. The bound keeps the
    // 16 bytes that RelabelAs525At50 reads inside the buffer.
    for (size_t i = 0; i + 16 <= header.size(); ++i) {
        if (header[i] != 0x06 || header[i + 1] != 0x0E || header[i + 2] != 0x2B || header[i + 3] != 0x34) continue;
        const Bytes before(header.begin() + std::ptrdiff_t(i), header.begin() + std::ptrdiff_t(i + 16));
        RelabelAs525At50(&header[i]);
        // Counts only labels that changed, as most keys starting with these four bytes are of
        // other kinds.
        relabelled += !std::equal(before.begin(), before.end(), header.begin() + std::ptrdiff_t(i));
    }
    EXPECT_GE(relabelled, 3);  // the preface's and descriptor's container labels, the picture coding
    // D10Source has already recorded the model with the old labels; emptying the list leaves just
    // the relabelled one to be coded.
    source.models.objects.clear();
    ErrorRecorder errors;
    ParseModelBytes(header, source.factory, source.models, errors);
    ASSERT_EQ(source.models.objects.size(), 1u);
    // The partition pack lists the container labels a second time, outside the header metadata, so
    // the scan above didn't reach them.
    for (KLVKey& label : source.partition.EssenceContainers) RelabelAs525At50(label.bytes);

    const auto encoded = vesk_test::Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x512:rate=30000/1001 -frames:v " +
                                        std::to_string(source.packages) +
                                        " -c:v mpeg2video " FFMPEG_MPEG2_SLICES "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 1668350 "
                                        "-rc_init_occupancy 1668350 -g 1 -flags +ildct+low_delay -intra_vlc 1 "
                                        "-non_linear_quant 1 -qmax 12 -ps 1 -f mpeg2video " + vesk_test::ShellQuote(stream));
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    // One picture from each sequence header to the next.
    const Bytes es = FileBytes(stream);
    std::vector<size_t> starts;
    // 00 00 01 B3 is the MPEG-2 sequence header code. With -g 1 every picture is an intra picture
    // with its own sequence header, so each match begins a picture.
    for (size_t i = 0; i + 4 <= es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB3) starts.push_back(i);
    }
    // The end of the stream closes the last picture, hence one more start than there are pictures.
    starts.push_back(es.size());
    ASSERT_EQ(starts.size(), source.packages + 1);
    std::vector<Bytes> pictures;
    std::set<size_t> sizes;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        pictures.emplace_back(es.begin() + std::ptrdiff_t(starts[k]), es.begin() + std::ptrdiff_t(starts[k + 1]));
        sizes.insert(pictures.back().size());
    }
    // 50,000,000 * 1001 / 30000 / 8 is 208,541.67, so the encoder mixes the two sizes to keep the
    // rate. With 20 bytes of key and length both still round up to the same region of 208,896.
    EXPECT_EQ(sizes, (std::set<size_t>{208541, 208542}));
    std::vector<std::string> md5s;
    // Written the way framemd5 ends its lines, size and then hash, so the text can be searched for
    // in them.
    for (const Bytes& picture : pictures) md5s.push_back(std::to_string(picture.size()) + ", " + Md5Of(picture));

    const std::unique_ptr<MXFD10Parameters> parameters = MXFD10Parameters::create(Label(2, 1));
    const std::string path = dir + "/d10_525_50.mxf";
    const uint64_t body = WriteD10File(path, source, *parameters, [&](MXFD10EssenceHandler& coder) {
        // One relabelling object serves the whole read, so its picture count runs on from package
        // to package.
        At50Mbits relabelling(coder, pictures);
        source.readPackages(relabelling);
    });
    EXPECT_EQ(D10Layout::contentPackageSize(*parameters), 261120u);
    CheckWrittenPackages(path, body, source, *parameters);

    EXPECT_EQ(vesk_test::Run("ffmpeg -v error -nostdin -i " + vesk_test::ShellQuote(path) + " -map 0 -f null -").output, "");
    // Video packets: the pictures' own md5s; sound packets: the source's.
    const auto packets = [](const std::string& text, char stream) {
        std::vector<std::string> kept;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // framemd5 lines begin with the stream number, here 0 for video and 1 for sound, while
            // its header lines begin with a hash mark and are left out.
            if (!line.empty() && line[0] == stream) kept.push_back(line);
        }
        return kept;
    };
    const std::string ours = FrameMd5(path);
    EXPECT_EQ(packets(ours, '1'), packets(FrameMd5(source.path), '1'));
    const std::vector<std::string> video = packets(ours, '0');
    ASSERT_EQ(video.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_NE(video[i].find(md5s[i]), std::string::npos) << video[i];
    }
    // ffmpeg seeks by the index segment's bytes per edit unit: each picture found from its time.
    for (size_t k = 1; k < pictures.size(); ++k) {
        char time[32];
        // Picture k starts at k * 1001 / 30000 seconds: 0.033367 for the first one tried. Picture
        // 0 is left out, as it would be found without seeking.
        std::snprintf(time, sizeof time, "%.6f", double(k) * 1001 / 30000);
        // With -ss before -i ffmpeg seeks in the file instead of reading up to the time, so a
        // wrong edit unit size would bring up another picture or none.
        const auto seek = vesk_test::Run(std::string("ffmpeg -v error -nostdin -ss ") + time + " -i " + vesk_test::ShellQuote(path) +
                                         " -map 0:v -frames:v 1 -c copy -f framemd5 -");
        EXPECT_NE(seek.output.find(md5s[k]), std::string::npos) << k << "\n" << seek.output;
    }
    const std::string report = Mediainfo(path);
    // No 525/50 file of ffmpeg's exists to compare with, so single lines of the report are checked
    // instead of the whole.
    for (const char* line : {"Maximum bit rate                         : 50.0 Mb/s", "Frame rate                               : 29.970",
                             "Standard                                 : NTSC", "Format settings, wrapping mode           : Frame (D-10)"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
}

// The coder writes package metadata as it is given; a 48-byte UMID element read back is refused.
TEST(MXFD10EssenceCoder, A48ByteUMIDReadBackIsRefused) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFD10EssenceCoder coder(&writer);
    MXFSDTICPSystemMetadata metadata;
    metadata.essenceContainer = Label(1, 1);
    // The picture is far shorter than the 250,000 bytes of this format, and the coder takes it:
    // fill makes up the rest of the region. The sound has the full 4 + 1,920 * 32 = 61,444 bytes.
    const Bytes picture(100, 0x11), sound(61444, 0x22);
    coder.startEssence(0);
    coder.systemItem(metadata, {{0x83, Bytes(48, 0x5A)}});
    coder.pictureElement(picture.data(), picture.size());
    coder.soundElement(sound.data(), sound.size());
    coder.endEssence();
    const std::string text = out.str();
    const Bytes bytes(text.begin(), text.end());
    // Still exactly one package: the short picture and the odd UMID change nothing in the layout.
    EXPECT_EQ(bytes.size(), 312832u);
    D10Recorder recorder;
    MXFD10EssenceParser parser(&recorder);
    MemoryStream in(bytes, true);
    // The bytes are bare packages without partitions, so the parser is fed by the plain KLV reader
    // instead of the random reader.
    GenericKLVReader reader(&parser);
    EXPECT_EQ(Failure([&] { reader.read(in); }), "assertion failure: valid size");
    // The recorder decodes the UMID in systemItem(), which comes before the picture, so the
    // failure ends the read with no picture recorded.
    EXPECT_TRUE(recorder.pictures.empty());
}

}  // namespace
