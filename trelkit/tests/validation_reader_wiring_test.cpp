// The metadata checks' report functions and position override, the file-descriptor check, and
// the validators the readers put in place under an error handler: the findings equal those of
// validators wired by hand; a random reader's facts carry from one reading to the next, a
// sequential reader's do not.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "ffmpeg_samples.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/readers.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/sdti_cp.h"
#include "trelkit/mxf/structure.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit/validation/metadata_reports.h"
#include "validation_test_support.h"

namespace {

using namespace trelkit;
using klv_test::Bytes;
using klv_test::ErrorRecorder;
using Lines = std::vector<std::string>;

using validation_test::PositionRecorder;
using validation_test::Stream;

// ---- Report functions and the position override ----

TEST(TrelkitMetadataReports, EachFunctionReportsOnlyAFalseConditionWithItsWeightIdentifierAndText) {
    typedef bool (*Function)(bool, const std::string&, ErrorHandler*, TrelkitOverridableLocator*, const MetadataRoot*);
    struct Case {
        Function function;
        std::string line;
    };
    const Case cases[] = {
        {missingError, "error " + std::string("? missing Preface.contentStorage")},
        {missingWarning, "warning ? missing Preface.contentStorage"},
        {unexpectedValueError, "error UNEXPECTED_VALUE unexpected Preface.contentStorage value"},
        {unexpectedValueWarning, "warning UNEXPECTED_VALUE unexpected Preface.contentStorage value"},
        {unexpectedCountWarning, "warning UNEXPECTED_VALUE unexpected Preface.contentStorage count"},
        {unexpectedWarning, "warning ? unexpected Preface.contentStorage"},
    };
    for (const Case& c : cases) {
        ErrorRecorder errors;
        EXPECT_TRUE(c.function(true, "Preface.contentStorage", &errors, nullptr, nullptr)) << c.line;
        EXPECT_TRUE(errors.reports.empty()) << c.line;
        EXPECT_FALSE(c.function(false, "Preface.contentStorage", &errors, nullptr, nullptr)) << c.line;
        EXPECT_EQ(validation_test::Findings(errors.reports), Lines{c.line});
        // Without an error handler the condition still comes back.
        EXPECT_FALSE(c.function(false, "Preface.contentStorage", nullptr, nullptr, nullptr)) << c.line;
    }
    ErrorRecorder errors;
    missingWarning(false, "x", &errors, nullptr, nullptr);
    unexpectedWarning(false, "x", &errors, nullptr, nullptr);
    EXPECT_TRUE(errors.reports.at(0).id == DIAG_MISSING_PROPERTY);
    EXPECT_TRUE(errors.reports.at(1).id == DIAG_UNEXPECTED_PROPERTY);
}

TEST(TrelkitMetadataReports, AReportPointsAtItsSetsStreamPositionAndNoOverrideOutlivesIt) {
    auto caller = boost::make_shared<PositionRecorder>();
    auto locator = boost::make_shared<TrelkitOverridableLocator>();
    TrelkitOverridableLocator::ErrorHandler wrapper(caller, locator);
    InputLocator reader;
    reader.setPosition(std::streampos(std::streamoff(900)));
    wrapper.setLocator(&reader);
    EXPECT_EQ(caller->locator, locator.get());  // the caller sees the overridable locator

    FileDescriptor read;  // as from a file
    read.setStreampos(std::streampos(std::streamoff(345)));
    FileDescriptor made;  // made in memory
    missingWarning(false, "a", &wrapper, locator.get(), &read);
    missingWarning(false, "b", &wrapper, locator.get(), &made);
    missingWarning(false, "c", &wrapper, locator.get(), nullptr);
    EXPECT_EQ(caller->positions, (std::vector<std::streamoff>{345, 900, 900}));
    EXPECT_FALSE(locator->isOverridden());
    EXPECT_EQ(std::streamoff(locator->getPosition()), 900);

    // A handler that throws: the override still ends.
    class Throwing : public PositionRecorder {
    public:
        void warning(const MXFUID&, const std::string&) override { throw std::runtime_error("stop"); }
    };
    auto throwing = boost::make_shared<Throwing>();
    TrelkitOverridableLocator::ErrorHandler second(throwing, locator);
    second.setLocator(&reader);
    EXPECT_THROW(missingWarning(false, "d", &second, locator.get(), &read), std::runtime_error);
    EXPECT_FALSE(locator->isOverridden());

    // Forwarded unchanged.
    wrapper.startDocument();
    wrapper.endDocument();
    wrapper.fatalError(DIAG_UNEXPECTED_VALUE, "f");
    EXPECT_EQ(caller->starts, 1);
    EXPECT_EQ(caller->ends, 1);
    EXPECT_EQ(caller->reports.back().kind + caller->reports.back().message, "fatalErrorf");

    TrelkitOverridableLocator bare;
    EXPECT_EQ(klv_test::Failure([&] { bare.getPosition(); }), "assertion failure: has locator");
}

// ---- The file-descriptor check ----

TEST(TrelkitMetadataReports, FileDescriptorRateContainerAndLinkedTrack) {
    const KLVKey container = EC_D10_625X50I_50M_DEFINED_TEMPLATE;
    struct Case {
        const char* name;
        MXFRational sampleRate, editRate;
        KLVKey essenceContainer, dataDefinition;
        bool linked;
        uint32_t linkedTrackID;
        Lines findings;
        size_t tracksLeft;
    };
    const std::string rate = "warning UNEXPECTED_VALUE unexpected FileDescriptor.sampleRate value";
    const Case cases[] = {
        {"all agree", {25, 1}, {25, 1}, container, DD_PICTURE, true, 2, {}, 1},
        {"60000/2002 is 30000/1001", {60000, 2002}, {30000, 1001}, container, DD_PICTURE, true, 2, {}, 1},
        {"another rate", {50, 1}, {25, 1}, container, DD_PICTURE, true, 2, {rate}, 1},
        {"sample rate 0/0", {0, 0}, {25, 1}, container, DD_PICTURE, true, 2, {rate}, 1},
        {"edit rate 0/0: no rate check", {50, 1}, {0, 0}, container, DD_PICTURE, true, 2, {}, 1},
        {"another container", {25, 1}, {25, 1}, EC_AES3_FRAME, DD_PICTURE, true, 2,
         {"error UNEXPECTED_VALUE unexpected FileDescriptor.essenceContainer value"}, 1},
        {"no linked track", {25, 1}, {25, 1}, container, DD_PICTURE, false, 0,
         {"warning ? missing FileDescriptor.linkedTrackID"}, 2},
        {"a track of another kind", {25, 1}, {25, 1}, container, DD_SOUND, true, 2,
         {"warning UNEXPECTED_VALUE unexpected FileDescriptor.linkedTrackID value"}, 2},
        {"zero data definition: no link check", {25, 1}, {25, 1}, container, KLVKey(), false, 0, {}, 2},
    };
    for (const Case& c : cases) {
        auto descriptor = boost::make_shared<FileDescriptor>();
        descriptor->setSampleRate(c.sampleRate);
        descriptor->setEssenceContainer(c.essenceContainer);
        if (c.linked) descriptor->setLinkedTrackID(c.linkedTrackID);
        TrelkitSourceTrackList tracks = {{DD_PICTURE, 2}, {DD_SOUND, 3}};
        ErrorRecorder errors;
        validateFileDescriptor(descriptor, c.editRate, container, c.dataDefinition, tracks, &errors, nullptr);
        EXPECT_EQ(validation_test::Findings(errors.reports), c.findings) << c.name;
        EXPECT_EQ(tracks.size(), c.tracksLeft) << c.name;
    }

    // A linked track claimed twice: the second claim finds it taken.
    auto first = boost::make_shared<FileDescriptor>();
    first->setSampleRate({25, 1});
    first->setEssenceContainer(container);
    first->setLinkedTrackID(3);
    TrelkitSourceTrackList tracks = {{DD_SOUND, 3}, {DD_SOUND, 4}};
    ErrorRecorder errors;
    validateFileDescriptor(first, {25, 1}, container, DD_SOUND, tracks, &errors, nullptr);
    validateFileDescriptor(first, {25, 1}, container, DD_SOUND, tracks, &errors, nullptr);
    EXPECT_EQ(validation_test::Findings(errors.reports),
              Lines{"warning UNEXPECTED_VALUE unexpected FileDescriptor.linkedTrackID value"});
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks.front().second, 4u);

    EXPECT_EQ(klv_test::Failure([&] {
                  validateFileDescriptor(nullptr, {25, 1}, container, DD_SOUND, tracks, &errors, nullptr);
              }),
              "assertion failure: is not null");
}

// ---- The readers' wiring ----

// The caller's handlers; counts show that the events still reach them through the validators.
class Sink : public DullMXFStructureHandler,
             public DullIndexHandler,
             public MXFSDTICPSystemHandler,
             public DullGCStructureHandler {
public:
    int partitions = 0, segments = 0, systemItems = 0, editUnits = 0;
    void startPartition(const KLVKey&, const MXFPartitionValue&, uint64_t) override { ++partitions; }
    void handle(const MXFIndexTableSegment&) override { ++segments; }
    void systemMetadata(const MXFSDTICPSystemMetadata&) override { ++systemItems; }
    void packageMetadata(const klvutil::local_items_t&) override {}
    void pictureMetadata(const klvutil::local_items_t&) override {}
    void soundMetadata(const klvutil::local_items_t&) override {}
    void dataMetadata(const klvutil::local_items_t&) override {}
    void controlData(uint32_t, const std::vector<unsigned char>&) override {}
    void endEditUnit() override { ++editUnits; }
};

template <typename Reader>
void SetHandlers(Reader& reader, const boost::shared_ptr<Sink>& sink) {
    reader.setStructureHandler(sink);
    reader.setIndexHandler(sink);
    reader.setSDTICPSystemHandler(sink);
    reader.setGCStructureHandler(sink);
}

using klv_test::kOpAtomDV;

// The index table segment's IndexSID (local tag 3F06) set to `sid`.
Bytes WithSegmentIndexSID(Bytes file, uint32_t sid) {
    for (const klv_test::Packet& p : klv_test::Walk(file)) {
        if (p.key != mxfkeys::INDEX_TABLE_SEGMENT) continue;
        size_t at = p.valueOffset;
        while (at + 4 <= p.offset + p.size) {
            const uint16_t tag = static_cast<uint16_t>(file[at] << 8 | file[at + 1]);
            const uint16_t length = static_cast<uint16_t>(file[at + 2] << 8 | file[at + 3]);
            if (tag == 0x3F06) {
                for (int i = 0; i < 4; ++i) file[at + 4 + i] = static_cast<unsigned char>(sid >> (24 - 8 * i));
                return file;
            }
            at += 4 + length;
        }
    }
    ADD_FAILURE() << "no index table segment";
    return file;
}

TEST(TrelkitReaderValidation, SequentialReaderGivesTheFindingsOfHandWiredValidators) {
    // ffmpeg's OP-Atom DV: the findings the validators give wired by hand (their own tests), with
    // the file layer's own report on the 8-byte length form among them, and the clip-wrapped edit
    // unit's system item findings last, as the reader ends the essence stream when the file ends.
    const Bytes file = klv_test::FileBytes(klv_test::SampleFile(kOpAtomDV));
    const char* const version = "error MXF_VERSION unsupported MXF version";
    const char* const atom = "error OPERATIONAL_PATTERN unsupported operationalPattern value";
    const Lines expected = {version, atom, "error BODY_SID unexpected bodySID value",
                            "error INDEX_SID unexpected indexSID value", version, atom,
                            "error PARTITION_KIND unexpected body partition",
                            "warning ? non-standard BER length form - 0x88", version, atom,
                            "warning INDEX_SID non-zero indexSID value",
                            "warning SYSTEM_ITEM_CONTENT missing system metadata",
                            "warning SYSTEM_ITEM_CONTENT missing package metadata"};
    auto reader = createTrelkitReader(Stream(file));
    auto sink = boost::make_shared<Sink>();
    auto errors = boost::make_shared<ErrorRecorder>();
    SetHandlers(*reader, sink);
    reader->setErrorHandler(errors);
    reader->read();
    EXPECT_EQ(validation_test::Findings(errors->reports), expected);
    EXPECT_EQ(sink->partitions, 3);
    EXPECT_GE(sink->segments, 1);
    EXPECT_EQ(sink->editUnits, 1);

    // Without an error handler the same handlers still receive everything.
    auto plain = createTrelkitReader(Stream(file));
    auto plainSink = boost::make_shared<Sink>();
    SetHandlers(*plain, plainSink);
    plain->read();
    EXPECT_EQ(plainSink->partitions, 3);
    EXPECT_EQ(plainSink->segments, sink->segments);

    // An error handler without any handler the validators stand in for: no validator, no findings.
    auto bare = createTrelkitReader(Stream(file));
    auto bareErrors = boost::make_shared<ErrorRecorder>();
    bare->setErrorHandler(bareErrors);
    bare->read();
    EXPECT_EQ(validation_test::Findings(bareErrors->reports), Lines{});
}

TEST(TrelkitReaderValidation, SequentialReadersFactsDoNotLeakIntoItsNextRead) {
    // D-10 first, then, through the same reader and stream, ffmpeg's 1080-line OP1a MPEG-2 file,
    // which alone gives no findings: a cross validator kept from the first read would hold the
    // D-10 containers against it.
    const Bytes d10 = klv_test::FileBytes(klv_test::SampleFile(klv_test::kSamples[1]));
    const Bytes mpeg = klv_test::FileBytes(klv_test::SampleFile(klv_test::kSamples[0]));
    auto stream = boost::make_shared<std::stringstream>(std::string(d10.begin(), d10.end()));
    auto reader = createTrelkitReader(stream);
    auto sink = boost::make_shared<Sink>();
    auto errors = boost::make_shared<ErrorRecorder>();
    SetHandlers(*reader, sink);
    reader->setErrorHandler(errors);
    reader->read();
    EXPECT_EQ(validation_test::Findings(errors->reports),
              (Lines{"error MXF_VERSION unsupported MXF version", "error MXF_VERSION unsupported MXF version"}));
    errors->reports.clear();
    stream->str(std::string(mpeg.begin(), mpeg.end()));
    stream->clear();
    reader->read();
    EXPECT_EQ(validation_test::Findings(errors->reports), Lines{});
    EXPECT_EQ(sink->editUnits, 1 + 1);  // each holds one picture with its sound
}

TEST(TrelkitReaderValidation, RandomReaderKeepsOneCrossValidatorAcrossItsReadings) {
    // The index segment's IndexSID changed to 7 while the partitions say otherwise: only a cross
    // validator that learnt the partitions' identifier in `initialize` finds it in `readIndex`.
    const Bytes original = klv_test::FileBytes(klv_test::SampleFile(klv_test::kSamples[0]));
    const Bytes file = WithSegmentIndexSID(original, 7);
    const Lines mismatch = {"error INDEX_SID unexpected indexSID value"};

    struct Case {
        const char* name;
        bool structure;  // a structure handler in `initialize`
        Lines findings;
    };
    const Case cases[] = {
        {"structure then index", true, mismatch},
        // No structure handler: `initialize` makes no cross validator; the index reading's is the first.
        {"index alone", false, {}},
    };
    for (const Case& c : cases) {
        auto reader = createTrelkitRandomReader(Stream(file));
        auto sink = boost::make_shared<Sink>();
        auto errors = boost::make_shared<ErrorRecorder>();
        reader->setErrorHandler(errors);
        if (c.structure) reader->setStructureHandler(sink);
        reader->initialize(false);
        reader->setIndexHandler(sink);
        reader->readIndex(0, false);
        EXPECT_GE(sink->segments, 1) << c.name;
        EXPECT_EQ(validation_test::Findings(errors->reports), c.findings) << c.name;
        // Essence next: the system validator shares the same cross validator and adds nothing here.
        errors->reports.clear();
        reader->setSDTICPSystemHandler(sink);
        reader->setGCStructureHandler(sink);
        reader->readEssence(1);
        EXPECT_EQ(sink->editUnits, 1) << c.name;
        EXPECT_EQ(validation_test::Findings(errors->reports), Lines{}) << c.name;
    }
    // The unchanged file: no findings through the whole sequence.
    auto reader = createTrelkitRandomReader(Stream(original));
    auto sink = boost::make_shared<Sink>();
    auto errors = boost::make_shared<ErrorRecorder>();
    reader->setErrorHandler(errors);
    SetHandlers(*reader, sink);
    reader->initialize(false);
    reader->readIndex(0, false);
    reader->readMetadata(-1);
    reader->readEssence(1);
    EXPECT_EQ(validation_test::Findings(errors->reports), Lines{});
    EXPECT_EQ(sink->editUnits, 1);
}

}  // namespace
