// Trelkit header metadata as a model, in one run: a synthetic header of 10,000 structural sets
// coded (model coder -> header metadata coder -> KLV writer) and parsed (KLV reader -> header
// metadata parser -> model parser), both through the structural-set model factory; and the model
// of a small ffmpeg MXF file (1080-line MPEG-2 and PCM) read from disk, against
// `ffprobe -show_format` on the same file (a whole process: start-up included).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/model.h"
#include "trelkit/metadata/preface.h"
#include "trelkit/mxf/metadata_coding.h"

namespace {

// The eight sets of a package are the package, its descriptor, and a track, a sequence and a clip
// for each of its two tracks: 1249 * 8 = 9992. The other eight are the preface, five
// identifications, the content storage and the essence container data. Adding an object in
// SyntheticModel changes this sum.
constexpr int kPackages = 1249;  // 8 sets each, with 8 more around them: 10,000

// Builds the chain from the inside out, clip into sequence into track, and hangs it on the
// package. Sequence and clip get the same duration, so the single clip fills the sequence: 250
// frames at 25/1 are 10 seconds.
boost::shared_ptr<Sequence> Track(GenericPackage& package, unsigned id, long long frames) {
    auto track = TimelineTrack::create();
    track->setTrackID(id);
    // The id keeps the numbers of a package's tracks apart: id 1 gives 0x15010501, id 2 gives
    // 0x15010502.
    track->setTrackNumber(0x15010500 + id);
    track->setEditRate(MXFRational{25, 1});
    auto sequence = Sequence::create();
    sequence->setDuration(frames);
    auto clip = SourceClip::create();
    clip->setDuration(frames);
    sequence->addComponent(clip);
    track->setSegment(sequence);
    package.addTrack(track);
    return sequence;
}

// Everything hangs from the returned preface, directly or through the content storage, because
// Code hands on the preface as its only root.
boost::shared_ptr<Preface> SyntheticModel() {
    auto preface = Preface::create();
    for (int i = 0; i < 5; ++i) {
        auto identification = Identification::create();
        identification->setCompanyName(L"Bench");
        identification->setProductName(L"Synthetic header " + std::to_wstring(i));
        identification->setVersionString(L"1.0");
        preface->addIdentification(identification);
    }
    auto storage = ContentStorage::create();
    for (int i = 0; i < kPackages; ++i) {
        auto package = SourcePackage::create();
        package->setName(L"Package " + std::to_wstring(i));
        Track(*package, 1, 250);
        Track(*package, 2, 250);
        auto picture = CDCIPictureDescriptor::create();
        picture->setSampleRate(MXFRational{25, 1});
        picture->setStoredWidth(1920);
        picture->setStoredHeight(540);
        picture->setFrameLayout(1);
        picture->setAspectRatio(MXFRational{16, 9});
        picture->setVideoLineMap({21, 584});
        picture->setComponentDepth(10);
        picture->setHorizontalSubsampling(2);
        package->setDescriptor(picture);
        storage->addPackage(package);
    }
    auto data = EssenceContainerData::create();
    data->setBodySID(1);
    storage->addEssenceContainerData(data);
    preface->setContentStorage(storage);
    return preface;
}

// Each stage takes a pointer to the one it feeds, so they are built from the output backwards and
// destroyed in the opposite order. The bytes are taken only after endMetadata has closed the
// sequence of calls.
std::string Code(const boost::shared_ptr<Preface>& preface) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    MXFMetadataCoder coder(&writer);
    MXFFormatMetadataModelFactory factory;
    MXFMetadataModelCoder modelCoder(&coder, &factory);
    modelCoder.startMetadata();
    modelCoder.model({preface});
    modelCoder.endMetadata();
    return out.str();
}

// Keeps the number of roots of the latest model call, not a running sum; it stays 0 when no model
// is delivered, which the benchmarks' test for exactly 1 catches.
struct Models : MXFMetadataModelHandler {
    size_t objects = 0;
    void startMetadata() override {}
    void endMetadata() override {}
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& model) override { objects = model.size(); }
};

// Sets read from `in` into a model; the number of objects handed on (1: one root).
size_t Parse(std::istream& in) {
    Models models;
    MXFFormatMetadataModelFactory factory;
    MXFMetadataModelParser modelParser(&models, &factory);
    MXFMetadataParser parser(&modelParser);
    GenericKLVReader reader(&parser);
    reader.read(in);
    return models.objects;
}

// Coded on the first call and then shared, so both benchmarks count sets in the same bytes.
const std::string& SyntheticBytes() {
    static const std::string bytes = Code(SyntheticModel());
    return bytes;
}

// Counts sets by parsing the bytes without the model stage, so the figure reported is measured and
// not taken from kPackages.
size_t SetCount(const std::string& bytes) {
    struct Counter : MXFMetadataHandler {
        size_t sets = 0;
        void startMetadata() override {}
        void endMetadata() override {}
        void primer(const MXFMetadataPrimer&) override {}
        // Accepting every key lets primedSet count sets of all kinds.
        bool wantsPrimedSet(const KLVKey&) override { return true; }
        void primedSet(const MXFPrimedSet&) override { ++sets; }
    } counter;
    MXFMetadataParser parser(&counter);
    std::istringstream in(bytes);
    GenericKLVReader reader(&parser);
    reader.read(in);
    return counter.sets;
}

void BM_CodeSyntheticHeader(benchmark::State& state) {
    const auto preface = SyntheticModel();
    size_t size = 0;
    // The model is built before the loop, so a pass times the coding stages and the copy out of
    // the string stream, not the building.
    for (auto _ : state) size = Code(preface).size();
    const double sets = static_cast<double>(SetCount(SyntheticBytes()));
    state.counters["sets"] = sets;
    // kIsRate divides the total by the elapsed time: 10,000 sets over 50 passes in 2 seconds would
    // show as 250,000 sets/s.
    state.counters["sets/s"] = benchmark::Counter(sets * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_ParseSyntheticHeader(benchmark::State& state) {
    const std::string& bytes = SyntheticBytes();
    for (auto _ : state) {
        // A stream is used up by one parse, so each pass makes its own; copying the bytes into it
        // is part of the time.
        std::istringstream in(bytes);
        if (Parse(in) != 1) return state.SkipWithError("not one model root");
    }
    const double sets = static_cast<double>(SetCount(bytes));
    state.counters["sets/s"] = benchmark::Counter(sets * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Runs ffmpeg at most once per process and remembers the outcome, a failure as an empty path, so
// the second benchmark does not try again.
std::string FfmpegFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        const std::string folder = std::string(dir && *dir ? dir : "/tmp") + "/trelkit_metadata_bench." + std::to_string(getpid());
        const std::string file = folder + "/op1a.mxf";
        // Five frames at 25 per second are 0.2 seconds; the sine source has no end of its own, so
        // -shortest stops it with the pictures.
        const std::string make = "mkdir -p " + folder + " && ffmpeg -v error -nostdin -y -f lavfi "
                                 "-i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 -frames:v 5 "
                                 "-c:v mpeg2video -c:a pcm_s16le -shortest -f mxf " + file;
        return std::system(make.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

void BM_FfmpegFileModel(benchmark::State& state) {
    // This first call also makes the file, which keeps ffmpeg's run outside the timed loop.
    if (FfmpegFile().empty()) return state.SkipWithError("no ffmpeg file");
    for (auto _ : state) {
        std::ifstream in(FfmpegFile(), std::ios::binary);
        if (Parse(in) != 1) return state.SkipWithError("not one model root");
    }
}

void BM_FfprobeShowFormat(benchmark::State& state) {
    if (FfmpegFile().empty()) return state.SkipWithError("no ffmpeg file");
    const std::string command = "ffprobe -v error -show_format " + FfmpegFile() + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("ffprobe failed");
    }
}

BENCHMARK(BM_CodeSyntheticHeader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSyntheticHeader)->Unit(benchmark::kMillisecond);
// Wall-clock time is needed for the ffprobe row, whose work happens in a child process that this
// process's CPU time would miss; this row uses the same clock so that the two compare.
BENCHMARK(BM_FfmpegFileModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfprobeShowFormat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
