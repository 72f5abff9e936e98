// The header-metadata validator: created models give only the findings their clips explain, and
// single changes to them exactly their reports; bad models; a finding about a set read from a file
// points at the offset a KLV scan finds for that set; both readers put the validator in place
// under an error handler only; files the driver and ffmpeg write, read through both readers.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "ffmpeg_samples.h"
#include "model_reading.h"
#include "model_test_support.h"
#include "mxf_file_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/content_storage.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/mxf/reader.h"
#include "trelkit/mxf/structure_coding.h"
#include "trelkit/validation/metadata_validator.h"
#include "validation_driver_files.h"
#include "validation_test_support.h"

namespace {

using namespace trelkit;
using boost::dynamic_pointer_cast;
using boost::shared_ptr;
using klv_test::Bytes;
using klv_test::ErrorRecorder;
using Lines = std::vector<std::string>;
using Clip = shared_ptr<TrelkitDefaultMetadata>;

// Findings as "weight IDENTIFIER message"; the metadata identifiers by short names.
std::string Name(const MXFUID& id) {
    const std::pair<const MXFUID*, const char*> names[] = {
        {&DIAG_MISSING_PROPERTY, "MISSING"},
        {&DIAG_UNEXPECTED_VALUE, "VALUE"},
        {&DIAG_UNEXPECTED_PROPERTY, "PROPERTY"},
        {&DIAG_ODD_POSITION, "ODD"},
        {&DIAG_MXF_VERSION, "MXF_VERSION"},
        {&DIAG_OPERATIONAL_PATTERN, "OPERATIONAL_PATTERN"},
        {&DIAG_ESSENCE_CONTAINER, "ESSENCE_CONTAINER"},
        {&DIAG_BODY_SID, "BODY_SID"},
        {&DIAG_INDEX_SID, "INDEX_SID"},
        {&DIAG_USER_STAMP, "USER_STAMP"},
    };
    for (const auto& [diag, name] : names)
        if (*diag == id) return name;
    return "?";
}

Lines Findings(const std::vector<klv_test::Report>& reports) {
    Lines lines;
    for (const auto& r : reports) lines.push_back(r.kind + " " + Name(r.id) + " " + r.message);
    return lines;
}

// A created model walked alone, with a cross validator of its own.
Lines Validate(const shared_ptr<Preface>& preface) {
    TrelkitCrossValidator cross;
    ErrorRecorder errors;
    cross.setErrorHandler(&errors);
    validateMetadataModel({preface}, cross, &errors, nullptr);
    return Findings(errors.reports);
}

// ---- Reaching into a created model ----

shared_ptr<ContentStorage> Storage(const shared_ptr<Preface>& p) { return p->getContentStorage(); }

template <typename T>
shared_ptr<T> Package(const shared_ptr<Preface>& p) {
    for (unsigned long i = 0; i < Storage(p)->getPackageCount(); ++i)
        if (auto found = dynamic_pointer_cast<T>(Storage(p)->getPackageAt(i))) return found;
    return {};
}

shared_ptr<MultipleDescriptor> Multiple(const shared_ptr<Preface>& p) {
    return dynamic_pointer_cast<MultipleDescriptor>(Package<SourcePackage>(p)->getDescriptor());
}

// The k-th sub-descriptor of class T.
template <typename T>
shared_ptr<T> Sub(const shared_ptr<Preface>& p, unsigned k = 0) {
    const auto multiple = Multiple(p);
    for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i)
        if (auto found = dynamic_pointer_cast<T>(multiple->getSubDescriptorAt(i)))
            if (k-- == 0) return found;
    return {};
}

// The first component of track `i`'s sequence.
template <typename T>
shared_ptr<T> Component(const shared_ptr<GenericPackage>& package, unsigned long i) {
    const auto sequence = dynamic_pointer_cast<Sequence>(package->getTrackAt(i)->getSegment());
    return dynamic_pointer_cast<T>(sequence->getComponentAt(0));
}

shared_ptr<AVCVideoSubDescriptor> AVCSub(const shared_ptr<Preface>& p) {
    const auto picture = Sub<PictureDescriptor>(p);
    if (!picture->hasGenericSubDescriptors()) return {};
    for (unsigned long i = 0; i < picture->getGenericSubDescriptorCount(); ++i)
        if (auto found = dynamic_pointer_cast<AVCVideoSubDescriptor>(picture->getGenericSubDescriptorAt(i)))
            return found;
    return {};
}

// ---- The clips, each giving no finding ----

Clip Studio() {
    auto m = model_test::Studio("rgb", 0x0103);
    m->profileAndLevel = 0xE4;  // 2048 x 1080 in three full components needs level 4
    return m;
}

Clip LongGOP() {
    auto m = model_test::AVCLongGOP();
    m->decodingDelay = 1;
    m->maximumRefFrames = 2;
    return m;
}

// Intra coding at a raster with no AVC-Intra class: described by an AVC sub-descriptor.
Clip IntraUHD() {
    auto m = model_test::AVCIntra100();
    m->displaySize = {3840, 2160};
    m->bitRate = 400000000;
    return m;
}

Clip InterlacedLongGOP() {
    auto m = LongGOP();
    m->editRate = {30000, 1001};
    m->progressive = false;
    m->displaySize = {1920, 540};
    m->videoLineMap = {21, 584};
    return m;
}

TEST(TrelkitMetadataValidator, CreatedModelsGiveOnlyTheFindingsTheirClipsExplain) {
    model_test::StillClock clock;
    const std::string quantization = "error VALUE unexpected SoundDescriptor.quantizationBits value";
    const std::string sampleRate = "warning VALUE unexpected FileDescriptor.sampleRate value";
    const std::string dataDefinition = "error VALUE unexpected Component.dataDefinition value";
    const std::string tracks = "warning VALUE unexpected GenericPackage.tracks count";
    struct Case {
        const char* name;
        std::function<Clip()> clip;
        Lines findings;
    };
    const Case cases[] = {
        {"D-10 625", [] { return model_test::D10(4); }, {}},
        {"MPEG-2 1080p", [] { return model_test::MPEG2(true); }, {}},
        {"MPEG-2 1080i with ANC", [] { return model_test::MPEG2(false); }, {}},
        {"MPEG-4 YCbCr", [] { return model_test::Studio("ycbcr", 0x0103); }, {}},
        {"MPEG-4 RGB", Studio, {}},
        {"raw", model_test::Raw, {}},
        {"AVC-Intra 100", model_test::AVCIntra100, {}},
        {"AVC long GOP", LongGOP, {}},
        {"AVC intra 2160", IntraUHD, {}},
        {"DV with four 16-bit channels",
         [] {
             auto m = model_test::DV();
             model_test::AddSound(*m, 4, 16);
             return m;
         },
         {}},
        // 525-line D-10 carries eight channels of 16 bits.
        {"D-10 eight 24-bit channels", [] { return model_test::D10(8); }, {quantization}},
        // DV files have four sound tracks and a data track: with two the fifth track is the data
        // track where a sound track is due (its sequence and clip, in both packages), two AES3
        // descriptors are missing and the 24 bits are no DV sound.
        {"DV two 24-bit channels",
         [] {
             auto m = model_test::DV();
             model_test::AddSound(*m, 2, 24);
             return m;
         },
         {tracks, dataDefinition, dataDefinition, tracks, dataDefinition, dataDefinition,
          "warning VALUE unexpected MultipleDescriptor.subDescriptors count", quantization,
          "error MISSING missing AES3AudioDescriptor"}},
        // 2048 x 1080 RGB needs level 4 of the studio profile.
        {"MPEG-4 RGB at level 3", [] { return model_test::Studio("rgb", 0x0103); },
         {"warning VALUE unexpected MPEG4VideoSubDescriptor.profileAndLevel value"}},
        // Long GOP wants a decoding delay of 1 and two reference frames.
        {"AVC long GOP, delay 2, four reference frames", model_test::AVCLongGOP,
         {"warning VALUE unexpected AVCVideoSubDescriptor.decodingDelay value",
          "warning VALUE unexpected AVCVideoSubDescriptor.maximumRefFrames value"}},
        // Kept: creation writes content kind 2 for field pictures, the check wants 3.
        {"AVC long GOP interlaced", InterlacedLongGOP,
         {"warning VALUE unexpected AVCVideoSubDescriptor.codedContentKind value"}},
        // Under 1.3 a proxy sound descriptor's sample rate is its 8 kHz sampling rate, while the
        // proxy check holds it to the edit rate: one report per descriptor.
        {"proxy", model_test::Proxy, {sampleRate, sampleRate, sampleRate, sampleRate}},
        // Kept: five source tracks read as two sound tracks and a data track, so the third sound
        // track is where the data track is due (sequence and clip, both packages), and the ANC
        // descriptor is missing.
        {"MPEG-2 three channels, no ANC",
         [] {
             auto m = model_test::MPEG2(true);
             model_test::AddSound(*m, 3, 24);
             return m;
         },
         {dataDefinition, dataDefinition, dataDefinition, dataDefinition, "error MISSING missing ANCDataDescriptor"}},
        // Kept: under 1.3 the source track runs from the origin, so its duration is the
        // material's plus the origin, and each material sequence and clip differs from it.
        {"MPEG-2 origin 4 under 1.3",
         [] {
             auto m = model_test::MPEG2(true);
             m->origin = 4;
             return m;
         },
         Lines(12, "warning VALUE unexpected Component.duration value")},
        {"MPEG-2 origin 4 under 1.2",
         [] {
             auto m = model_test::MPEG2(true);
             m->origin = 4;
             m->version = 0x0102;
             return m;
         },
         {}},
        {"proxy under 1.2",
         [] {
             auto m = model_test::Proxy();
             m->version = 0x0102;
             return m;
         },
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Validate(model_test::Model(c.clip())), c.findings) << c.name;
}

TEST(TrelkitMetadataValidator, SingleChangesGiveExactlyTheirReports) {
    model_test::StillClock clock;
    typedef std::function<void(const shared_ptr<Preface>&)> Change;
    struct Case {
        const char* name;
        std::function<Clip()> clip;
        Change change;
        Lines findings;
    };
    const auto mpeg2p = [] { return model_test::MPEG2(true); };
    const auto mpeg2i = [] { return model_test::MPEG2(false); };
    const auto d10 = [] { return model_test::D10(4); };
    const auto dv4 = [] {
        auto m = model_test::DV();
        model_test::AddSound(*m, 4, 16);
        return m;
    };
    const auto zeroUID = MXFUID::fromBytes(KLVKey().bytes);
    const Case cases[] = {
        {"Preface version 0x0101", mpeg2p, [](auto p) { p->setVersion(0x0101); },
         {"error VALUE unexpected Preface.version value"}},
        {"Preface version 0x0102", mpeg2p, [](auto p) { p->setVersion(0x0102); }, {}},
        // The last identification is the one looked at; a new one's productUID is zero.
        {"two identifications", mpeg2p, [](auto p) { p->addIdentification(Identification::create()); },
         {"warning VALUE unexpected Preface.identifications count",
          "warning VALUE unexpected Identification.ProductUID value"}},
        {"zero productUID", mpeg2p, [&](auto p) { p->getIdentificationAt(0)->setProductUID(zeroUID); },
         {"warning VALUE unexpected Identification.ProductUID value"}},
        {"three packages", mpeg2p, [](auto p) { Storage(p)->addPackage(SourcePackage::create()); },
         {"warning VALUE unexpected ContentStorage.packages count"}},
        // Material track 3 numbered 4: its clip still refers to source track 3.
        {"trackIDs 1, 2, 4", d10, [](auto p) { Package<MaterialPackage>(p)->getTrackAt(2)->setTrackID(4); },
         {"warning VALUE unexpected Track.trackID value",
          "warning VALUE unexpected SourceReference.sourceTrackID value"}},
        {"startPosition 10", d10, [](auto p) { Component<SourceClip>(Package<SourcePackage>(p), 1)->setStartPosition(10); },
         {"warning VALUE unexpected SourceClip.startPosition value"}},
        {"source clip of source track 1", d10,
         [](auto p) { Component<SourceClip>(Package<SourcePackage>(p), 1)->setSourceTrackID(1); },
         {"warning VALUE unexpected SourceReference.sourceTrackID value"}},
        {"roundedTimecodeBase 29 at 29.97", mpeg2i,
         [](auto p) { Component<TimecodeComponent>(Package<MaterialPackage>(p), 0)->setRoundedTimecodeBase(29); },
         {"error VALUE unexpected TimecodeComponent.roundedTimecodeBase value"}},
        {"material origin 2", mpeg2p,
         [](auto p) { dynamic_pointer_cast<TimelineTrack>(Package<MaterialPackage>(p)->getTrackAt(1))->setOrigin(2); },
         {"warning VALUE unexpected TimelineTrack.origin value"}},
        {"odd duration at 59.94",
         [] {
             auto m = LongGOP();
             m->duration = 101;
             return m;
         },
         [](auto) {}, {"error ODD unexpected odd duration"}},
        {"odd duration at 29.97",
         [] {
             auto m = LongGOP();
             m->editRate = {30000, 1001};
             m->duration = 101;
             return m;
         },
         [](auto) {}, {}},
        {"RGB order R, G, B", Studio,
         [](auto p) {
             auto rgba = Sub<RGBAPictureDescriptor>(p);
             RGBALayout layout = rgba->getPixelLayout();
             layout.components[0].code = 0x52;
             layout.components[1].code = 0x47;
             layout.components[2].code = 0x42;
             rgba->setPixelLayout(layout);
         },
         {"error VALUE unexpected RGBAPictureDescriptor.pixelLayout.components.code value"}},
        {"intra maximumRefFrames 2", IntraUHD, [](auto p) { AVCSub(p)->setMaximumRefFrames(2); },
         {"warning VALUE unexpected AVCVideoSubDescriptor.maximumRefFrames value"}},
        {"intra sequenceParameterSetFlag 0x30", IntraUHD,
         [](auto p) { AVCSub(p)->setSequenceParameterSetFlag(0x30); },
         {"warning VALUE unexpected AVCVideoSubDescriptor.sequenceParameterSetFlag value"}},
        {"10-bit AVC black level 16", model_test::AVCIntra100,
         [](auto p) { Sub<CDCIPictureDescriptor>(p)->setBlackReferenceLevel(16); },
         {"warning VALUE unexpected CDCIPictureDescriptor.blackReferenceLevel value"}},
        // Six channels: the count is reported, and no quantization rule applies.
        {"D-10 with six channels", d10, [](auto p) { Sub<SoundDescriptor>(p)->setChannelCount(6); },
         {"error VALUE unexpected SoundDescriptor.channelCount value"}},
        {"D-10 four channels of 16 bits", d10, [](auto p) { Sub<SoundDescriptor>(p)->setQuantizationBits(16); },
         {"warning VALUE unexpected SoundDescriptor.quantizationBits value"}},
        {"AES3 channelStatusDataMode of two entries", mpeg2p,
         [](auto p) { Sub<AES3AudioDescriptor>(p)->setChannelStatusDataMode({1, 1}); },
         {"error VALUE unexpected AES3AudioDescriptor.channelStatusDataMode value"}},
        {"linkedTrackID claimed twice", mpeg2p,
         [](auto p) { Sub<AES3AudioDescriptor>(p, 1)->setLinkedTrackID(Sub<AES3AudioDescriptor>(p, 0)->getLinkedTrackID()); },
         {"warning VALUE unexpected FileDescriptor.linkedTrackID value"}},
        {"sample rate 60000/2002 at 30000/1001", mpeg2i,
         [](auto p) { Sub<PictureDescriptor>(p)->setSampleRate({60000, 2002}); }, {}},
        {"sample rate 30000/0 at 30000/1001", mpeg2i,
         [](auto p) { Sub<PictureDescriptor>(p)->setSampleRate({30000, 0}); },
         {"warning VALUE unexpected FileDescriptor.sampleRate value"}},
        {"MPEG-2 coding of another profile", mpeg2p,
         [](auto p) { Sub<PictureDescriptor>(p)->setPictureEssenceCoding(PC_MPEG2_MPHL_LONG_GOP); },
         {"warning VALUE unexpected MPEGVideoDescriptor.profileAndLevel value"}},
        // DV-based 100 Mb/s 1080i50 at 25/1: the edit-rate table holds labels other than 02, 04, 41
        // and 51 to 29.97.
        {"DV-based 1080i50 100 Mb/s label", dv4,
         [](auto p) {
             std::vector<KLVKey> containers = p->getEssenceContainers();
             for (KLVKey& label : containers)
                 if (label == EC_DV_IEC_625X50I_FRAME) label = EC_DV_DVBASED_1080X50I_100M_FRAME;
             p->setEssenceContainers(containers);
             Sub<PictureDescriptor>(p)->setEssenceContainer(EC_DV_DVBASED_1080X50I_100M_FRAME);
         },
         {"error VALUE unsupported TimelineTrack.editRate value"}},
        {"static track past the expected count", mpeg2p,
         [](auto p) { Package<MaterialPackage>(p)->addTrack(StaticTrack::create()); },
         {"warning VALUE unexpected GenericPackage.tracks count"}},
        {"material package bearing the source package's UID", mpeg2p,
         [](auto p) { Package<MaterialPackage>(p)->setPackageUID(Package<SourcePackage>(p)->getPackageUID()); },
         {"warning VALUE SourcePackage.packageUID should be different from MaterialPackage.packageUID"}},
    };
    for (const Case& c : cases) {
        const auto preface = model_test::Model(c.clip());
        c.change(preface);
        EXPECT_EQ(Validate(preface), c.findings) << c.name;
    }
}

// ---- Bad models ----

// Counts what reaches the caller's metadata handler.
class Next : public TrelkitMetadataHandler {
public:
    int starts = 0, models = 0, ends = 0, xml = 0;
    void startMetadata() override { ++starts; }
    void endMetadata() override { ++ends; }
    void model(const std::vector<shared_ptr<MetadataRoot>>&) override { ++models; }
    void xmlMetadata(const unsigned char*, uint64_t) override { ++xml; }
};

TEST(TrelkitMetadataValidator, BadModelsAreReportedOrRefusedAndOnlyAReportedOneIsPassedOn) {
    model_test::StillClock clock;
    struct Case {
        const char* name;
        std::function<std::vector<shared_ptr<MetadataRoot>>()> model;
        Lines findings;
        std::string failure;
    };
    const auto changed = [](std::function<Clip()> clip, std::function<void(const shared_ptr<Preface>&)> change) {
        return [clip, change] {
            const auto preface = model_test::Model(clip());
            change(preface);
            return std::vector<shared_ptr<MetadataRoot>>{preface};
        };
    };
    const auto mpeg2p = [] { return model_test::MPEG2(true); };
    const Case cases[] = {
        {"empty model", [] { return std::vector<shared_ptr<MetadataRoot>>{}; }, {"error MISSING missing Preface"}, ""},
        {"first object no Preface", [] { return std::vector<shared_ptr<MetadataRoot>>{Identification::create()}; },
         {"error MISSING missing Preface"}, ""},
        {"no content storage", changed(mpeg2p, [](auto p) { p->setContentStorage(nullptr); }),
         {"error MISSING missing Preface.contentStorage"}, ""},
        // The source package's first track at 25/0: the timecode tracks cannot be checked.
        {"timecode under a 0-denominator rate",
         changed(mpeg2p,
                 [](auto p) {
                     for (const auto& package : {shared_ptr<GenericPackage>(Package<MaterialPackage>(p)),
                                                 shared_ptr<GenericPackage>(Package<SourcePackage>(p))})
                         for (unsigned long i = 0; i < package->getTrackCount(); ++i)
                             dynamic_pointer_cast<TimelineTrack>(package->getTrackAt(i))->setEditRate({25, 0});
                 }),
         {"error VALUE unsupported TimelineTrack.editRate value"},
         "assertion failure: non-zero edit rate denominator"},
        // Without a source package an MPEG file counts two sound tracks and no data track; the
        // timecode track then has no reference rate to be checked against.
        {"no source package",
         changed(mpeg2p,
                 [](auto p) {
                     for (unsigned long i = 0; i < Storage(p)->getPackageCount(); ++i)
                         if (dynamic_pointer_cast<SourcePackage>(Storage(p)->getPackageAt(i)))
                             Storage(p)->removePackageAt(i);
                 }),
         {"warning VALUE unexpected ContentStorage.packages count", "error MISSING missing SourcePackage",
          "warning VALUE unexpected GenericPackage.tracks count", "warning VALUE unexpected TimelineTrack.editRate value",
          "warning VALUE unexpected Component.duration value", "warning VALUE unexpected Component.duration value"},
         "assertion failure: non-zero edit rate denominator"},
        {"profileAndLevel 0x42",
         changed(mpeg2p, [](auto p) { Sub<MPEGVideoDescriptor>(p)->setProfileAndLevel(0x42); }),
         {}, "assertion failure: recognized profileAndLevel"},
    };
    for (const Case& c : cases) {
        const auto model = c.model();
        TrelkitCrossValidator cross;
        auto errors = boost::make_shared<ErrorRecorder>();
        cross.setErrorHandler(errors.get());
        Next next;
        TrelkitMetadataValidator validator(&next, &cross);
        validator.setErrorHandler(errors.get());
        validator.startMetadata();
        const std::string failure = klv_test::Failure([&] { validator.model(model); });
        validator.xmlMetadata(nullptr, 0);
        validator.endMetadata();
        EXPECT_EQ(failure, c.failure) << c.name;
        EXPECT_EQ(Findings(errors->reports), c.findings) << c.name;
        // Passed on only when the walk ended without an exception; the other calls always.
        EXPECT_EQ(next.models, c.failure.empty() ? 1 : 0) << c.name;
        EXPECT_EQ(next.starts + next.xml + next.ends, 3) << c.name;
    }
}

// ---- Through the readers ----

// The caller's handlers: the models that arrive, and the other handlers the validators stand in.
class Handlers : public DullMXFStructureHandler, public DullIndexHandler, public TrelkitMetadataHandler {
public:
    int models = 0;
    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<shared_ptr<MetadataRoot>>& objects) override {
        if (boost::dynamic_pointer_cast<Preface>(objects.at(0))) ++models;
    }
    void xmlMetadata(const unsigned char*, uint64_t) override {}
};

using validation_test::PositionRecorder;
using validation_test::Stream;

struct Reading {
    Lines findings;
    std::vector<std::streamoff> positions;
    int models = 0;
    std::string failure;
};

// The random reader: partitions located (with a structure handler when `structure`), then the
// header partition's metadata; `errors` false reads without an error handler.
Reading RandomRead(const Bytes& file, bool structure = true, bool errors = true) {
    auto reader = createTrelkitRandomReader(Stream(file));
    auto handlers = boost::make_shared<Handlers>();
    auto recorder = boost::make_shared<PositionRecorder>();
    if (errors) reader->setErrorHandler(recorder);
    if (structure) reader->setStructureHandler(handlers);
    reader->setMetadataHandler(handlers);
    Reading reading;
    reading.failure = klv_test::Failure([&] {
        reader->initialize(true);
        reader->readMetadata(0);
    });
    reading.findings = Findings(recorder->reports);
    reading.positions = recorder->positions;
    reading.models = handlers->models;
    return reading;
}

// The sequential reader with a metadata handler alone: every copy of the header metadata.
Reading SequentialRead(const Bytes& file) {
    auto reader = createTrelkitReader(Stream(file));
    auto handlers = boost::make_shared<Handlers>();
    auto recorder = boost::make_shared<PositionRecorder>();
    reader->setErrorHandler(recorder);
    reader->setMetadataHandler(handlers);
    Reading reading;
    reading.failure = klv_test::Failure([&] { reader->read(); });
    reading.findings = Findings(recorder->reports);
    reading.positions = recorder->positions;
    reading.models = handlers->models;
    return reading;
}

// Every local item `tag` of the sets keyed `set` given `value`; the offsets where those sets end,
// the position the file layer records for a set it has read.
std::vector<std::streamoff> PatchSets(Bytes& file, const KLVKey& set, uint16_t tag, const Bytes& value) {
    std::vector<std::streamoff> offsets;
    for (const klv_test::Packet& p : klv_test::Walk(file)) {
        if (!(p.key == set)) continue;
        for (size_t at = p.valueOffset; at + 4 <= p.offset + p.size;) {
            const uint16_t itemTag = static_cast<uint16_t>(file[at] << 8 | file[at + 1]);
            const uint16_t length = static_cast<uint16_t>(file[at + 2] << 8 | file[at + 3]);
            if (itemTag == tag) {
                EXPECT_EQ(length, value.size());
                std::copy(value.begin(), value.end(), file.begin() + static_cast<long>(at + 4));
                offsets.push_back(static_cast<std::streamoff>(p.offset + p.size));
            }
            at += 4 + length;
        }
    }
    EXPECT_FALSE(offsets.empty());
    return offsets;
}

TEST(TrelkitMetadataValidator, AFindingPointsAtTheOffsetAKLVScanFindsForItsSet) {
    Bytes file = validation_test::DriverFile("MPEG-2").bytes;
    const auto prefaces = PatchSets(file, mxfkeys::sets::Preface, 0x3B05, {0x01, 0x01});
    const auto identifications = PatchSets(file, mxfkeys::sets::Identification, 0x3C05, Bytes(16, 0));
    const char* const version = "error VALUE unexpected Preface.version value";
    const char* const productUID = "warning VALUE unexpected Identification.ProductUID value";
    // The cross validator learnt 1.3 from the partitions; its own report points at the Preface.
    const char* const inconsistent = "error MXF_VERSION inconsistent MXF version";

    const Reading header = RandomRead(file);
    EXPECT_EQ(header.failure, "");
    EXPECT_EQ(header.findings, (Lines{version, inconsistent, productUID}));
    EXPECT_EQ(header.positions, (std::vector<std::streamoff>{prefaces[0], prefaces[0], identifications[0]}));
    EXPECT_EQ(header.models, 1);

    // Every copy of the metadata, each finding at its own copy's set.
    const Reading all = SequentialRead(file);
    ASSERT_EQ(prefaces.size(), identifications.size());
    Lines findings;
    std::vector<std::streamoff> positions;
    for (size_t k = 0; k < prefaces.size(); ++k) {
        findings.insert(findings.end(), {version, productUID});
        positions.insert(positions.end(), {prefaces[k], identifications[k]});
    }
    EXPECT_EQ(all.findings, findings);
    EXPECT_EQ(all.positions, positions);
    EXPECT_EQ(all.models, static_cast<int>(prefaces.size()));

    // A model made in memory has no stream positions: its findings give the reader's position, and
    // no override is left behind.
    model_test::StillClock clock;
    const auto preface = model_test::Model(model_test::MPEG2(true));
    preface->setVersion(0x0101);
    preface->getIdentificationAt(0)->setProductUID(MXFUID::fromBytes(KLVKey().bytes));
    auto recorder = boost::make_shared<PositionRecorder>();
    auto locator = boost::make_shared<TrelkitOverridableLocator>();
    TrelkitOverridableLocator::ErrorHandler wrapper(recorder, locator);
    InputLocator reader;
    reader.setPosition(std::streampos(std::streamoff(900)));
    wrapper.setLocator(&reader);
    TrelkitCrossValidator cross;
    validateMetadataModel({preface}, cross, &wrapper, locator.get());
    EXPECT_EQ(Findings(recorder->reports), (Lines{version, productUID}));
    EXPECT_EQ(recorder->positions, (std::vector<std::streamoff>{900, 900}));
    EXPECT_FALSE(locator->isOverridden());
}

TEST(TrelkitMetadataValidator, ReadersValidateOnlyUnderAnErrorHandlerAndShareTheirFactsAsTheyShould) {
    // Every timeline track at 25/0: under an error handler the timecode check refuses the model; a
    // reader without one makes no validator and hands the model over.
    Bytes unrated = validation_test::DriverFile("MPEG-2").bytes;
    PatchSets(unrated, mxfkeys::sets::TimelineTrack, 0x4B01, {0, 0, 0, 25, 0, 0, 0, 0});
    const Reading refused = RandomRead(unrated);
    EXPECT_EQ(refused.failure, "assertion failure: non-zero edit rate denominator");
    EXPECT_EQ(refused.findings, Lines{"error VALUE unsupported TimelineTrack.editRate value"});
    EXPECT_EQ(refused.models, 0);
    const Reading plain = RandomRead(unrated, true, false);
    EXPECT_EQ(plain.failure, "");
    EXPECT_EQ(plain.models, 1);

    // The essence container data naming body 5: a random reader's cross validator made in
    // `initialize` learnt body 1 from the partitions and holds it against the metadata; made at the
    // metadata reading (no structure handler before), it has nothing to hold it against.
    Bytes body5 = validation_test::DriverFile("MPEG-2").bytes;
    PatchSets(body5, mxfkeys::sets::EssenceContainerData, 0x3F07, {0, 0, 0, 5});
    EXPECT_EQ(RandomRead(body5).findings, Lines{"error BODY_SID unexpected bodySID value"});
    EXPECT_EQ(RandomRead(body5, false).findings, Lines{});

    // A sequential reader's second read starts afresh: ffmpeg's D-10 and then its OP1a MPEG-2
    // through one reader give what each gives alone, while one cross validator fed both models
    // holds the first file's containers against the second.
    const Bytes d10 = klv_test::FileBytes(klv_test::SampleFile(klv_test::kSamples[1]));
    const Bytes mpeg = klv_test::FileBytes(klv_test::SampleFile(klv_test::kSamples[0]));
    auto stream = boost::make_shared<std::stringstream>(std::string(d10.begin(), d10.end()));
    auto reader = createTrelkitReader(stream);
    auto handlers = boost::make_shared<Handlers>();
    auto errors = boost::make_shared<ErrorRecorder>();
    reader->setMetadataHandler(handlers);
    reader->setErrorHandler(errors);
    reader->read();
    const Lines first = Findings(errors->reports);
    EXPECT_EQ(first, SequentialRead(d10).findings);
    errors->reports.clear();
    stream->str(std::string(mpeg.begin(), mpeg.end()));
    stream->clear();
    reader->read();
    const Lines second = Findings(errors->reports);
    EXPECT_EQ(second, SequentialRead(mpeg).findings);

    // The control: one cross validator kept over both models changes what the second gives.
    const auto modelOf = [](const Bytes& file) {
        auto random = createTrelkitRandomReader(Stream(file));
        auto recorder = boost::make_shared<model_test::ModelRecorder>();
        random->setMetadataHandler(recorder);
        random->readMetadata(0);
        return recorder->preface;
    };
    TrelkitCrossValidator kept;
    ErrorRecorder keptErrors;
    kept.setErrorHandler(&keptErrors);
    validateMetadataModel({modelOf(d10)}, kept, &keptErrors, nullptr);
    keptErrors.reports.clear();
    validateMetadataModel({modelOf(mpeg)}, kept, &keptErrors, nullptr);
    const Lines leaked = Findings(keptErrors.reports);
    TrelkitCrossValidator fresh;
    ErrorRecorder freshErrors;
    fresh.setErrorHandler(&freshErrors);
    validateMetadataModel({modelOf(mpeg)}, fresh, &freshErrors, nullptr);
    EXPECT_NE(leaked, Findings(freshErrors.reports));
}

// ---- Files the driver and ffmpeg write ----

Bytes Drive(const shared_ptr<driver_test::ClipSource>& source) {
    auto out = boost::make_shared<std::stringstream>();
    createTrelkitDriver(source)->drive(createTrelkitWriter(out));
    const std::string text = out->str();
    return Bytes(text.begin(), text.end());
}

TEST(TrelkitMetadataValidator, DriverWrittenFilesThroughBothReadersGiveOnlyTheirClipsFindings) {
    using validation_test::DriverFile;
    using validation_test::FormatSource;
    const auto dv = [] { return Drive(FormatSource("DV")); };
    const auto longGOP = [] { return Drive(FormatSource("AVC long GOP")); };
    const auto raw = [] {
        auto source = FormatSource("raw");
        source->metadata->duration = source->count = 4;
        return Drive(source);
    };
    const std::string odd = "error ODD unexpected odd duration";
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        Lines header;  // the random reader's reading of the header metadata
        Lines all;     // the sequential reader's of every copy
    };
    const Case cases[] = {
        {"D-10", [] { return DriverFile("D-10").bytes; }, {}, {}},
        {"DV, four channels of 16 bits", dv, {}, {}},
        {"MPEG-2 1080i", [] { return DriverFile("MPEG-2").bytes; }, {}, {}},
        {"AVC long GOP", longGOP, {}, {}},
        {"AVC-Intra 100 1080p", [] { return DriverFile("AVC-Intra 100 1080").bytes; }, {}, {}},
        {"raw, 4 edit units", raw, {}, {}},
        // The validator tests' own clip: three edit units at 48/1, a full-frame double rate (the
        // footer repeats the header metadata). DV of two channels of 24 bits and a long GOP of delay
        // 2 and 4 reference frames, which these files held, the driver now refuses.
        {"raw, 3 edit units", [] { return DriverFile("raw").bytes; }, {odd}, {odd, odd}},
    };
    for (const Case& c : cases) {
        const Bytes file = c.file();
        const Reading header = RandomRead(file);
        EXPECT_EQ(header.failure, "") << c.name;
        EXPECT_EQ(header.findings, c.header) << c.name;
        EXPECT_EQ(header.models, 1) << c.name;
        const Reading all = SequentialRead(file);
        EXPECT_EQ(all.failure, "") << c.name;
        EXPECT_EQ(all.findings, c.all) << c.name;
        EXPECT_GE(all.models, 1) << c.name;
    }
}

// What the metadata validator and the cross validator make of it: the file layer's notes on
// ffmpeg's length forms left out.
Lines MetadataFindings(const Lines& findings) {
    Lines kept;
    for (const std::string& line : findings)
        if (line.rfind("warning ? non-standard BER length form", 0) != 0) kept.push_back(line);
    return kept;
}

TEST(TrelkitMetadataValidator, FfmpegFilesThroughBothReadersGiveTheFindingsTheirChoicesExplain) {
    const auto missing = [](std::initializer_list<const char*> names) {
        Lines lines;
        for (const char* name : names) lines.push_back(std::string("warning MISSING missing ") + name);
        return lines;
    };
    const auto join = [](std::initializer_list<Lines> parts) {
        Lines lines;
        for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
        return lines;
    };
    const std::string dataDefinition = "error VALUE unexpected Component.dataDefinition value";
    const std::string tracks = "warning VALUE unexpected GenericPackage.tracks count";
    const Lines dvPicture = missing({"PictureDescriptor.signalStandard", "PictureDescriptor.storedF2Offset",
                                     "PictureDescriptor.captureGamma", "PictureDescriptor.imageAlignmentOffset",
                                     "PictureDescriptor.imageStartOffset", "PictureDescriptor.imageEndOffset",
                                     "PictureDescriptor.fieldDominance", "CDCIPictureDescriptor.reversedByteOrder"});
    struct Case {
        const klv_test::Sample* sample;
        Lines findings;
    };
    const Case cases[] = {
        // MPEG-2 with one sound track: three source tracks read as no sound and one data track,
        // so the sound track stands where the data track is due (sequence and clip, both
        // packages) and an ANC descriptor is wanted; ffmpeg leaves out optional properties.
        {&klv_test::kSamples[0],
         join({{dataDefinition, dataDefinition, dataDefinition, dataDefinition},
               missing({"PictureDescriptor.signalStandard", "PictureDescriptor.captureGamma",
                        "PictureDescriptor.imageAlignmentOffset", "PictureDescriptor.imageStartOffset",
                        "PictureDescriptor.imageEndOffset", "CDCIPictureDescriptor.reversedByteOrder",
                        "MPEGVideoDescriptor.singleSequence", "MPEGVideoDescriptor.constantBFrames",
                        "MPEGVideoDescriptor.codedContentType", "MPEGVideoDescriptor.identicalGOP"}),
               {"error MISSING missing ANCDataDescriptor"}})},
        // D-10 with two sound channels where 4 or 8 are due (no quantization rule then).
        {&klv_test::kSamples[1],
         join({missing({"PictureDescriptor.captureGamma", "PictureDescriptor.imageAlignmentOffset",
                        "CDCIPictureDescriptor.reversedByteOrder"}),
               {"error VALUE unexpected SoundDescriptor.channelCount value"}})},
        // OP-Atom DV: the pattern; two tracks per package where DV files have seven; no multiple
        // descriptor, so no sound is looked for.
        {&klv_test::kOpAtomDV,
         join({{"error OPERATIONAL_PATTERN unsupported operationalPattern value", tracks, tracks}, dvPicture})},
        // OP1a DV with one sound track: three tracks where seven are due, two sub-descriptors where
        // five are, one AES3 descriptor where four are, without reference level or channel status.
        {&klv_test::kOp1aDV,
         join({{tracks, tracks, "warning VALUE unexpected MultipleDescriptor.subDescriptors count"}, dvPicture,
               missing({"SoundDescriptor.audioReferenceLevel", "AES3AudioDescriptor.channelStatusDataMode",
                        "AES3AudioDescriptor.fixedChannelStatusData"}),
               {"error MISSING missing AES3AudioDescriptor"}})},
        // H.264 at 320 x 240 is no intra raster: the AVC sub-descriptor is there but holds none of
        // the optional properties, and its decoding delay is not the long-GOP 1.
        {&klv_test::kOp1aH264,
         join({missing({"PictureDescriptor.signalStandard", "PictureDescriptor.captureGamma",
                        "PictureDescriptor.imageAlignmentOffset", "PictureDescriptor.imageStartOffset",
                        "PictureDescriptor.imageEndOffset", "CDCIPictureDescriptor.reversedByteOrder",
                        "AVCVideoSubDescriptor.profileConstraint", "AVCVideoSubDescriptor.constantBPicture",
                        "AVCVideoSubDescriptor.codedContentKind", "AVCVideoSubDescriptor.closedGOP",
                        "AVCVideoSubDescriptor.identicalGOP", "AVCVideoSubDescriptor.maxGOP",
                        "AVCVideoSubDescriptor.bPictureCount", "AVCVideoSubDescriptor.maximumBitRate"}),
               {"warning VALUE unexpected AVCVideoSubDescriptor.decodingDelay value"},
               missing({"AVCVideoSubDescriptor.maximumRefFrames", "AVCVideoSubDescriptor.sequenceParameterSetFlag",
                        "AVCVideoSubDescriptor.pictureParameterSetFlag"})})},
    };
    for (const Case& c : cases) {
        const Bytes file = klv_test::FileBytes(klv_test::SampleFile(*c.sample));
        // The metadata alone: no structure validator in the random reader's way.
        const Reading header = RandomRead(file, false);
        EXPECT_EQ(header.failure, "") << c.sample->name;
        EXPECT_EQ(MetadataFindings(header.findings), c.findings) << c.sample->name;
        EXPECT_EQ(header.models, 1) << c.sample->name;
        // ffmpeg repeats no metadata in its footers.
        const Reading all = SequentialRead(file);
        EXPECT_EQ(all.failure, "") << c.sample->name;
        EXPECT_EQ(MetadataFindings(all.findings), c.findings) << c.sample->name;
        EXPECT_EQ(all.models, 1) << c.sample->name;
    }
}

}  // namespace
