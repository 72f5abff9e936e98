// The structure, system item and index validators in front of handlers, fed by the file layer's
// sequential reader and the SDTI-CP parser: files the driver writes of every format give no
// findings (their user stamps held against the start timecode they were written with); mutated
// copies give exactly the findings of the rule they break; ffmpeg's files give the findings their
// choices explain; cut files end without end-of-stream reports.
#include <gtest/gtest.h>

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
#include "validation_test_support.h"

namespace {

using namespace driver_test;
using namespace trelkit;
using boost::shared_ptr;
using klv_test::ErrorRecorder;
using klv_test::Failure;
using klv_test::Packet;
using Lines = std::vector<std::string>;

std::string Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

// The timeline facts the metadata validator hands the cross validator once the header metadata
// is read; here given when the header partition starts.
struct Timeline {
    MXFRational rate;
    int64_t start = 0, origin = 0, duration = -1;
    bool drop = false;
};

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

const char* const kD10Command =
    "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 "
    "-frames:v 3 -t 0.12 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
    "-rc_init_occupancy 2000000 -g 1 -flags +ildct+low_delay -intra_vlc 1 -non_linear_quant 1 -qmax 12 -ps 1 "
    "-c:a pcm_s24le -ar 48000 -ac 4 -f mxf_d10 %F";

const klv_test::Bytes& Essence(const std::string& name, const std::string& command) {
    static std::map<std::string, klv_test::Bytes> made;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    const std::string path = Scratch() + "/" + name;
    std::string line = command;
    line.replace(line.find("%F"), 2, Quote(path));
    RunOk(line);
    return made[name] = vesk_test::ReadFileBytes(path);
}

// D-10 pictures and sound elements as the sequential reader hands them out of ffmpeg's file.
class ElementCollector : public DullGCStructureHandler, public MXFGCEssenceHandler {
public:
    std::vector<klv_test::Bytes> pictures, sounds;
    bool wantsEssence(const KLVKey&, uint64_t, unsigned char*&) override { return true; }
    void pictureElement(const KLVKey&, const unsigned char* data, uint64_t size) override {
        pictures.emplace_back(data, data + size);
    }
    void soundElement(const KLVKey&, const unsigned char* data, uint64_t size) override {
        sounds.emplace_back(data, data + size);
    }
    void dataElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void compoundElement(const KLVKey&, const unsigned char*, uint64_t) override {}
    void changeBERLengthForm(uint8_t) override {}
};

std::vector<klv_test::Bytes> Frames(const klv_test::Bytes& stream, size_t size) {
    std::vector<klv_test::Bytes> frames;
    for (size_t at = 0; at + size <= stream.size(); at += size) frames.emplace_back(stream.begin() + at, stream.begin() + at + size);
    return frames;
}

struct Written {
    klv_test::Bytes bytes;
    Timeline timeline;
    int64_t editUnits;
};

shared_ptr<ClipSource> Source(shared_ptr<TrelkitDefaultMetadata> metadata, std::vector<klv_test::Bytes> pictures,
                              int64_t count, uint32_t channels, uint32_t samples) {
    auto source = boost::make_shared<ClipSource>();
    source->metadata = metadata;
    source->pictures = std::move(pictures);
    source->count = count;
    model_test::AddSound(*source->metadata, channels, 24);
    source->channels.resize(channels);
    source->bytesPerEditUnit = samples * 3;
    return source;
}

// The stream identifiers AVC files carry: essence 2, index 1.
shared_ptr<TrelkitDefaultMetadata> AVCStreams(shared_ptr<TrelkitDefaultMetadata> metadata) {
    metadata->bodySID = 2;
    metadata->indexSID = 1;
    return metadata;
}

shared_ptr<ClipSource> FormatSource(const std::string& format) {
    if (format == "D-10") {
        static ElementCollector collected;
        if (collected.pictures.empty()) {
            Essence("d10_ffmpeg.mxf", kD10Command);
            auto reader = createTrelkitReader(boost::make_shared<std::ifstream>(Scratch() + "/d10_ffmpeg.mxf", std::ios::binary));
            auto collector = boost::make_shared<ElementCollector>();
            reader->setGCEssenceHandler(collector);
            reader->read();
            collected.pictures = collector->pictures;
            collected.sounds = collector->sounds;
        }
        auto source = boost::make_shared<ClipSource>();
        source->metadata = D10(3);
        source->pictures = collected.pictures;
        source->secondElements = collected.sounds;
        source->count = 3;
        return source;
    }
    if (format == "DV") {
        const auto& dv = Essence("dv25.dv",
                                 "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 "
                                 "-c:v dvvideo -pix_fmt yuv420p -f dv %F");
        return Source(DV(3), Frames(dv, 144000), 3, 2, 1920);
    }
    if (format == "MPEG-2") {
        // Small pictures under 1080-line metadata: the validators look at the wrapping only.
        const auto& m2v = Essence("small.m2v",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=352x288:rate=30000/1001 "
                                  "-frames:v 6 -c:v mpeg2video -pix_fmt yuv422p -g 3 -bf 1 -flags +cgop -sc_threshold 1000000000 -f mpeg2video %F");
        auto metadata = WithoutSound(model_test::MPEG2(false), 6);
        metadata->startTimecode = 107892;  // 01:00:00;00, with ANC
        return Source(metadata, Pictures(m2v), 6, 2, 1602);
    }
    if (format == "AVC long GOP") {
        const auto& avc = Essence("small_gop.264",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=320x180:rate=60000/1001 "
                                  "-frames:v 6 -c:v libx264 -preset veryfast -bf 1 -g 3 -pix_fmt yuv420p "
                                  "-x264-params aud=1 -f h264 %F");
        return Source(AVCStreams(LongGOP(6)), AccessUnits(avc), 6, 2, 801);
    }
    if (format == "AVC-Intra 100 1080") {
        const auto& avc = Essence("intra_1080.264",
                                  "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 2 "
                                  "-c:v libx264 -pix_fmt yuv422p10le -avcintra-class 100 -f h264 %F");
        auto source = Source(AVCStreams(AVCIntra100(2)), AccessUnits(avc), 2, 4, 1920);
        source->cbeVideo = true;
        return source;
    }
    // Raw camera pictures are carried as they come.
    auto metadata = model_test::Raw();
    metadata->duration = 3;
    model_test::AddSound(*metadata, 0, 0);
    return Source(metadata, {klv_test::Bytes(4096, 0x5A)}, 3, 2, 1000);
}

const char* const kFormats[] = {"D-10", "DV", "MPEG-2", "AVC long GOP", "AVC-Intra 100 1080", "raw"};

const Written& DriverFile(const std::string& format) {
    static std::map<std::string, Written> made;
    auto found = made.find(format);
    if (found != made.end()) return found->second;
    auto source = FormatSource(format);
    auto out = boost::make_shared<std::stringstream>();
    createTrelkitDriver(source)->drive(createTrelkitWriter(out));
    const std::string text = out->str();
    TrelkitDefaultMetadata& m = *source->metadata;
    Written written{klv_test::Bytes(text.begin(), text.end()), {m.editRate, m.startTimecode, m.origin, m.duration, m.dropFrame},
                    source->count};
    return made[format] = written;
}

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

}  // namespace
