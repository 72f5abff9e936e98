// The structure, system item and index validators in front of handlers, fed by the file layer's
// sequential reader and the SDTI-CP parser: files the driver writes of every format give no
// findings (their user stamps held against the start timecode they were written with); mutated
// copies give exactly the findings of the rule they break; ffmpeg's files give the findings their
// choices explain; cut files end without end-of-stream reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include <boost/make_shared.hpp>

#include "driver_test_support.h"
#include "ffmpeg_samples.h"
#include "mxf_file_support.h"
#include "trelkit/api/driver.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/readers.h"
#include "trelkit/api/writers.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure.h"
#include "trelkit/validation/index_validator.h"
#include "trelkit/validation/structure_validator.h"
#include "trelkit/validation/system_validator.h"
#include "validation_driver_files.h"
#include "validation_test_support.h"

namespace {

using namespace driver_test;
using namespace validation_test;
using namespace trelkit;
using boost::shared_ptr;
using klv_test::ErrorRecorder;
using klv_test::Failure;
using klv_test::Packet;
using Lines = std::vector<std::string>;

// The caller's handlers: what reached them, and whether the stream ended aborted.
class Sink : public DullMXFStructureHandler,
             public DullIndexHandler,
             public MXFSDTICPSystemHandler,
             public DullGCStructureHandler,
             public MXFGCEssenceHandler {
public:
    TrelkitCrossValidator* cross = nullptr;
    const Timeline* timeline = nullptr;
    int partitions = 0, segments = 0, systemItems = 0, editUnits = 0, endStreams = 0;
    bool aborted = false;

    void startPartition(const KLVKey& key, const MXFPartitionValue&, uint64_t) override {
        if (++partitions == 1 && timeline != nullptr && key[13] == 0x02) {
            cross->checkEditRate(timeline->rate);
            cross->checkStartTimecode(timeline->start, timeline->origin, timeline->duration, timeline->drop);
        }
    }
    void endStream(bool a) override {
        ++endStreams;
        aborted = a;
    }
    void handle(const MXFIndexTableSegment&) override { ++segments; }
    void systemMetadata(const MXFSDTICPSystemMetadata&) override { ++systemItems; }
    void packageMetadata(const klvutil::local_items_t&) override {}
    void pictureMetadata(const klvutil::local_items_t&) override {}
    void soundMetadata(const klvutil::local_items_t&) override {}
    void dataMetadata(const klvutil::local_items_t&) override {}
    void controlData(uint32_t, const std::vector<unsigned char>&) override {}
    void endEditUnit() override { ++editUnits; }
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return false; }
    void pictureElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void soundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};

struct Run {
    Lines findings;
    std::string failure;
    Sink sink;
};

// The file through the sequential reader: structure, index and system item validators sharing one
// cross validator, in front of the sink.
std::unique_ptr<Run> Validate(const klv_test::Bytes& file, const Timeline* timeline = nullptr) {
    auto run = std::make_unique<Run>();
    ErrorRecorder errors;
    TrelkitCrossValidator cross;
    cross.setErrorHandler(&errors);
    run->sink.cross = &cross;
    run->sink.timeline = timeline;
    TrelkitStructureValidator structure(&run->sink, &cross);
    structure.setErrorHandler(&errors);
    TrelkitIndexValidator index(&run->sink, &cross);
    index.setErrorHandler(&errors);
    MXFIndexParser indexParser(&index);
    TrelkitSystemValidator system(&run->sink, &cross, 0);
    system.setErrorHandler(&errors);
    system.setGCStructureHandler(&run->sink);
    MXFSDTICPSystemParser systemParser(&system);
    TrelkitEssenceSplitter splitter(&system, &systemParser, &run->sink);
    MXFReader reader;
    reader.setStructureHandler(&structure);
    reader.setIndexHandler(&indexParser);
    reader.setEssenceHandler(&splitter);
    klv_test::MemoryStream in(file.data(), file.size(), true);
    run->failure = Failure([&] { reader.read(in); });
    run->findings = validation_test::Findings(errors.reports);
    return run;
}

// ---- Files the driver writes ----

TEST(TrelkitValidators, DriverWrittenFilesOfEveryFormatGiveNoFindings) {
    for (const char* format : kFormats) {
        const Written& file = DriverFile(format);
        auto run = Validate(file.bytes, &file.timeline);
        EXPECT_EQ(run->failure, "") << format;
        EXPECT_EQ(run->findings, Lines{}) << format;
        EXPECT_EQ(run->sink.systemItems, file.editUnits) << format;
        EXPECT_EQ(run->sink.editUnits, file.editUnits) << format;
        EXPECT_GE(run->sink.segments, 1) << format;
        EXPECT_EQ(run->sink.endStreams, 1) << format;
        EXPECT_FALSE(run->sink.aborted) << format;
    }
}

// ---- Mutated copies ----

using klv_test::Bytes;

// Offsets in a partition pack's value.
const size_t kMinorVersion = 2, kKAGSize = 4, kHeaderByteCount = 32, kIndexByteCount = 40, kIndexSID = 48, kBodySID = 60, kBatch = 80;
// Offsets in a system metadata pack's value.
const size_t kContinuity = 5, kSystemContainer = 7, kUserStamp = 40;

std::vector<Packet> Packs(const Bytes& file) {
    std::vector<Packet> packs;
    for (const Packet& p : klv_test::Walk(file)) {
        if (mxfutil::isPartitionPackKey(p.key)) packs.push_back(p);
    }
    return packs;
}

std::vector<Packet> SystemPacks(const Bytes& file) {
    std::vector<Packet> packs;
    for (const Packet& p : klv_test::Walk(file)) {
        if (p.key == mxfkeys::SYSTEM_METADATA_PACK) packs.push_back(p);
    }
    return packs;
}

void Put(Bytes& file, size_t at, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i, value >>= 8) file[at + i] = static_cast<unsigned char>(value);
}

uint64_t Get(const Bytes& file, size_t at, int size) {
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | file[at + i];
    return value;
}

// A BER length of `size` bytes (the length field of the packet it replaces).
Bytes BER(uint64_t length, size_t size) {
    Bytes out;
    if (size == 1) {
        EXPECT_LT(length, 128u);
        out.push_back(static_cast<unsigned char>(length));
        return out;
    }
    out.push_back(static_cast<unsigned char>(0x80 | (size - 1)));
    for (size_t i = size - 1; i-- > 0;) out.push_back(static_cast<unsigned char>(length >> (8 * i)));
    return out;
}

// The pack's value replaced; the fill item behind it takes up the difference, so nothing moves.
void ReplacePackValue(Bytes& file, const Packet& pack, const Bytes& value) {
    const std::vector<Packet> packets = klv_test::Walk(file);
    size_t i = 0;
    while (packets[i].offset != pack.offset) ++i;
    const Packet& fill = packets.at(i + 1);
    ASSERT_TRUE(mxfutil::isFillItemKey(fill.key));
    const size_t lengthSize = pack.valueOffset - pack.offset - 16, fillLengthSize = fill.valueOffset - fill.offset - 16;
    const size_t end = fill.offset + fill.size;
    Bytes out(file.begin(), file.begin() + pack.offset + 16);
    const Bytes length = BER(value.size(), lengthSize);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), value.begin(), value.end());
    out.insert(out.end(), file.begin() + fill.offset, file.begin() + fill.offset + 16);
    const size_t fillValue = end - out.size() - fillLengthSize;
    const Bytes fillLength = BER(fillValue, fillLengthSize);
    out.insert(out.end(), fillLength.begin(), fillLength.end());
    out.insert(out.end(), fillValue, 0);
    out.insert(out.end(), file.begin() + end, file.end());
    ASSERT_EQ(out.size(), file.size());
    file = out;
}

// The pack's essence container batch replaced.
void SetBatch(Bytes& file, const Packet& pack, const std::vector<KLVKey>& labels) {
    Bytes value(file.begin() + pack.valueOffset, file.begin() + pack.valueOffset + kBatch);
    Bytes count(8);
    Put(count, 0, labels.size(), 4);
    Put(count, 4, 16, 4);
    value.insert(value.end(), count.begin(), count.end());
    for (const KLVKey& label : labels) value.insert(value.end(), label.bytes, label.bytes + 16);
    ReplacePackValue(file, pack, value);
}

std::vector<KLVKey> Batch(const Bytes& file, const Packet& pack) {
    std::vector<KLVKey> labels(Get(file, pack.valueOffset + kBatch, 4));
    for (size_t n = 0; n < labels.size(); ++n) {
        std::copy_n(file.begin() + pack.valueOffset + kBatch + 8 + 16 * n, 16, labels[n].bytes);
    }
    return labels;
}

// The header partition's pack and its fill made to end at `end`: the header metadata moves with
// it and its last fill item takes up the difference, so nothing after it moves.
void EndHeaderPackAt(Bytes& file, size_t end) {
    const std::vector<Packet> packets = klv_test::Walk(file);
    const Packet& pack = packets[0];
    const Packet& fill = packets.at(1);
    ASSERT_TRUE(mxfutil::isFillItemKey(fill.key));
    const size_t start = fill.offset + fill.size, metadataEnd = start + Get(file, pack.valueOffset + kHeaderByteCount, 8);
    size_t i = 2;
    while (packets[i].offset + packets[i].size < metadataEnd) ++i;
    const Packet& last = packets[i];
    ASSERT_TRUE(mxfutil::isFillItemKey(last.key));
    ASSERT_EQ(last.offset + last.size, metadataEnd);
    const size_t fillLengthSize = fill.valueOffset - fill.offset - 16, lastLengthSize = last.valueOffset - last.offset - 16;
    Bytes out(file.begin(), file.begin() + fill.offset + 16);
    const Bytes length = BER(end - fill.offset - 16 - fillLengthSize, fillLengthSize);
    out.insert(out.end(), length.begin(), length.end());
    out.resize(end, 0);
    out.insert(out.end(), file.begin() + start, file.begin() + last.offset + 16);
    const Bytes lastLength = BER(metadataEnd - out.size() - lastLengthSize, lastLengthSize);
    out.insert(out.end(), lastLength.begin(), lastLength.end());
    out.resize(metadataEnd, 0);
    out.insert(out.end(), file.begin() + metadataEnd, file.end());
    file = out;
    Put(file, pack.valueOffset + kHeaderByteCount, metadataEnd - end, 8);
}

// The last fill item of the header metadata grown until the header byte count is `count`.
void GrowHeaderMetadata(Bytes& file, uint64_t count) {
    const std::vector<Packet> packets = klv_test::Walk(file);
    const Packet& pack = packets[0];
    const uint64_t old = Get(file, pack.valueOffset + kHeaderByteCount, 8);
    size_t i = 1;
    while (mxfutil::isFillItemKey(packets[i].key)) ++i;
    const size_t end = packets[i].offset + old;
    while (packets[i].offset + packets[i].size < end) ++i;
    const Packet& fill = packets[i];
    ASSERT_TRUE(mxfutil::isFillItemKey(fill.key));
    ASSERT_EQ(fill.offset + fill.size, end);
    const size_t lengthSize = fill.valueOffset - fill.offset - 16;
    const Bytes length = BER(fill.offset + fill.size - fill.valueOffset + (count - old), lengthSize);
    std::copy(length.begin(), length.end(), file.begin() + fill.offset + 16);
    file.insert(file.begin() + end, count - old, 0);
    Put(file, pack.valueOffset + kHeaderByteCount, count, 8);
}

struct Mutation {
    const char* name;
    const char* format;
    std::function<void(Bytes&)> mutate;
    Lines findings;
};

TEST(TrelkitValidators, MutatedCopiesGiveExactlyTheirFindings) {
    const auto all = [](const std::function<void(Bytes&, const Packet&)>& change) {
        return [change](Bytes& file) {
            for (const Packet& p : Packs(file)) change(file, p);
        };
    };
    const auto header = [](const std::function<void(Bytes&, const Packet&)>& change) {
        return [change](Bytes& file) { change(file, Packs(file).at(0)); };
    };
    const Mutation mutations[] = {
        {"D-10 at version 1.3", "D-10", all([](Bytes& f, const Packet& p) { Put(f, p.valueOffset + kMinorVersion, 3, 2); }),
         {"error MXF_VERSION unsupported MXF version", "error MXF_VERSION unsupported MXF version"}},
        {"AVC with KAG 1", "AVC-Intra 100 1080", all([](Bytes& f, const Packet& p) { Put(f, p.valueOffset + kKAGSize, 1, 4); }),
         {"error KLV_ALIGNMENT unsupported KAG value", "error KLV_ALIGNMENT unsupported KAG value"}},
        {"pack and fill of 1000", "AVC long GOP", [](Bytes& f) { EndHeaderPackAt(f, 1000); },
         {"error KLV_ALIGNMENT incorrect KLV alignment"}},
        {"header status 03", "MPEG-2", [](Bytes& f) { f[Packs(f).at(0).offset + 14] = 0x03; },
         {"warning PARTITION_STATUS open or incomplete partition status"}},
        {"headerByteCount 5,242,368", "DV", [](Bytes& f) { GrowHeaderMetadata(f, 5242368); }, {}},
        {"headerByteCount 5,242,369", "DV", [](Bytes& f) { GrowHeaderMetadata(f, 5242369); },
         {"error HEADER_BYTE_COUNT unsupported headerByteCount value"}},
        {"AVC bodySID 1", "AVC-Intra 100 1080", header([](Bytes& f, const Packet& p) { Put(f, p.valueOffset + kBodySID, 1, 4); }),
         // The AVC rule at the header, then the index segment's 2 against the header's 1.
         {"error BODY_SID unexpected bodySID value", "error BODY_SID unexpected bodySID value"}},
        {"a second footer", "MPEG-2",
         [](Bytes& f) {
             const Packet footer = Packs(f).back();
             const std::vector<Packet> packets = klv_test::Walk(f);
             size_t i = 0;
             while (packets[i].offset != footer.offset) ++i;
             Bytes copy(f.begin() + footer.offset, f.begin() + packets[i + 1].offset + packets[i + 1].size);
             Put(copy, footer.valueOffset - footer.offset + kIndexByteCount, 0, 8);  // the index stays with the last
             f.insert(f.begin() + static_cast<long>(footer.offset), copy.begin(), copy.end());
         },
         {"error PARTITION_KIND unexpected footer partition"}},
        {"random index pack cut off", "AVC long GOP",
         [](Bytes& f) {
             const std::vector<Packet> packets = klv_test::Walk(f);
             ASSERT_TRUE(packets.back().key == mxfkeys::RANDOM_INDEX_PACK);
             f.resize(packets.back().offset);
         },
         {"error MISSING_RANDOM_INDEX missing random index"}},
        {"a later partition without ANC", "MPEG-2",
         [](Bytes& f) {
             const Packet footer = Packs(f).back();
             std::vector<KLVKey> batch = Batch(f, footer);
             const size_t before = batch.size();
             batch.erase(std::remove(batch.begin(), batch.end(), EC_ANC), batch.end());
             ASSERT_EQ(batch.size() + 1, before);
             SetBatch(f, footer, batch);
         },
         {"error ESSENCE_CONTAINER unexpected essenceContainers value"}},
        {"system items announcing another container", "MPEG-2",
         [](Bytes& f) {
             for (const Packet& p : SystemPacks(f)) std::copy_n(EC_AES3_FRAME.bytes, 16, f.begin() + p.valueOffset + kSystemContainer);
         },
         // The first item, then the footer's pack (the body partition came before the first item).
         {"error ESSENCE_CONTAINER unexpected MXFSDTICPSystemMetadata.essenceContainer value",
          "error ESSENCE_CONTAINER unexpected MXFSDTICPSystemMetadata.essenceContainer value"}},
        {"a D-10 batch with an AES3 label", "D-10",
         header([](Bytes& f, const Packet& p) { SetBatch(f, p, {Batch(f, p).at(0), EC_AES3_FRAME}); }),
         {"error ESSENCE_CONTAINER unsupported essenceContainers value"}},
        {"a user stamp one frame on", "DV", [](Bytes& f) { f[SystemPacks(f).at(1).valueOffset + kUserStamp + 1] ^= 0x03; },
         {"warning USER_STAMP inconsistent user stamp and TimecodeComponent.startTimecode, expected user stamp "
          "'01:00:00:01', actual '01:00:00:02'"}},
        {"a continuity jump", "AVC long GOP",
         [](Bytes& f) {
             for (const Packet& p : SystemPacks(f)) Put(f, p.valueOffset + kContinuity, Get(f, p.valueOffset + kContinuity, 2) + 7, 2);
             const Packet first = SystemPacks(f).at(0);
             Put(f, first.valueOffset + kContinuity, 0, 2);
         },
         {"warning CONTINUITY_COUNT unexpected MXFSDTICPSystemMetadata.continuityCount"}},
    };
    for (const Mutation& m : mutations) {
        const Written& original = DriverFile(m.format);
        Bytes file = original.bytes;
        m.mutate(file);
        auto run = Validate(file, &original.timeline);
        EXPECT_EQ(run->failure, "") << m.name;
        EXPECT_EQ(run->findings, m.findings) << m.name;
        EXPECT_EQ(run->sink.systemItems, original.editUnits) << m.name;
    }
}

// ---- ffmpeg's files ----

TEST(TrelkitValidators, FfmpegFilesGiveTheFindingsTheirChoicesExplain) {
    const klv_test::Sample more[] = {klv_test::kOpAtomDV, klv_test::kOp1aDV, klv_test::kOp1aH264};
    const char* const version = "error MXF_VERSION unsupported MXF version";
    const char* const atom = "error OPERATIONAL_PATTERN unsupported operationalPattern value";
    const char* const soundAlone = "error ESSENCE_CONTAINER unsupported essenceContainers value";
    const char* const noSystem = "warning SYSTEM_ITEM_CONTENT missing system metadata";
    const char* const noPackage = "warning SYSTEM_ITEM_CONTENT missing package metadata";
    struct Case {
        const klv_test::Sample* sample;
        int systemItems;  // ffmpeg's OP1a and D-10 edit units carry one each; the samples with sound hold one picture
        Lines findings;
    };
    const Case cases[] = {
        // MPEG-2 and sound in OP1a: nothing the kit would refuse.
        {&klv_test::kSamples[0], 1, {}},
        // D-10 at version 1.3 where the kit's D-10 files are 1.2: header and footer.
        {&klv_test::kSamples[1], 1, {version, version}},
        // OP-Atom of sound alone: no picture container gives the file a kind, and the pattern is
        // OP-Atom, at each of its three partitions; the one clip-wrapped edit unit has no system
        // item; its index edit rate is no picture rate.
        {&klv_test::kSamples[2], 0,
         {soundAlone, atom, soundAlone, atom, noSystem, noPackage, soundAlone, atom,
          "error UNEXPECTED_VALUE unexpected indexEditRate value"}},
        // OP-Atom DV at 1.3: version and pattern at each partition; a DV header's stream ids are
        // always checked, and OP-Atom's header has none; DV files have no body partition; the
        // clip-wrapped edit unit has no system item; the footer has an index after a closed header.
        {&more[0], 0,
         {version, atom, "error BODY_SID unexpected bodySID value", "error INDEX_SID unexpected indexSID value", version,
          atom, "error PARTITION_KIND unexpected body partition", noSystem, noPackage, version, atom,
          "warning INDEX_SID non-zero indexSID value"}},
        // OP1a DV at 1.3: header and footer.
        {&more[1], 1, {version, version}},
        // H.264 essence in a body partition, where the kit keeps AVC in the header partition.
        {&more[2], 3, {"error PARTITION_KIND unexpected body partition"}},
    };
    for (const Case& c : cases) {
        const Bytes file = klv_test::FileBytes(klv_test::SampleFile(*c.sample));
        auto run = Validate(file);
        EXPECT_EQ(run->failure, "") << c.sample->name;
        EXPECT_EQ(run->findings, c.findings) << c.sample->name;
        EXPECT_EQ(run->sink.endStreams, 1) << c.sample->name;
        EXPECT_EQ(run->sink.systemItems, c.systemItems) << c.sample->name;
    }
}

TEST(TrelkitValidators, AFileCutInsideAPartitionEndsWithoutEndOfStreamReports) {
    const Bytes& whole = DriverFile("MPEG-2").bytes;
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    auto run = Validate(cut, &DriverFile("MPEG-2").timeline);
    EXPECT_EQ(run->failure, "unsuccessful read()");
    EXPECT_EQ(run->findings, Lines{});
    EXPECT_EQ(run->sink.endStreams, 1);
    EXPECT_TRUE(run->sink.aborted);
}

}  // namespace
