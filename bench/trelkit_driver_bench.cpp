// The driver exporting long clips to tmpfs, as the export does: 10 minutes of long-GOP AVC at 1080
// lines and 59.94 fps (one x264 GOP of 15 repeated) and AVC-Intra 100 at 1080p25 (one x264 frame
// repeated; 2 minutes, since 10 minutes take 8.5 GB and ffmpeg's side needs its input as much
// again), each against `ffmpeg -i in.264 -c copy -f mxf` on the same stream, in one run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "trelkit/api/driver.h"
#include "trelkit/api/writers.h"
#include "trelkit/metadata/default_metadata.h"

namespace {

// Times an MXF driver against ffmpeg wrapping the same H.264 stream, for a long-GOP and an
// intra-only clip. TheClip() encodes a short piece once, splits it into access units and writes
// the full-length stream for ffmpeg by repeating them. Source repeats the same units from memory
// for the driver, described by Metadata(). Driver() and Ffmpeg() both obtain the clip before
// timing and finish in Counters(), which records speed and output size.
typedef std::vector<unsigned char> Bytes;

std::string Folder() {
    static const std::string folder = [] {
        // Prefers the memory-backed /dev/shm, so disk speed stays out of the figures, and falls
        // back to /tmp when it is not writable.
        const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                 "/trelkit_driver_bench." + std::to_string(getpid());
        // The exit handler captures nothing, so it needs a static to read. This one is constructed
        // before the handler is registered and is therefore destroyed after the handler has run.
        static std::string removed = path;
        std::atexit([] { std::system(("rm -rf " + removed).c_str()); });
        std::system(("mkdir -p " + path).c_str());
        return path;
    }();
    return folder;
}

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Access units of an Annex B stream with delimiters, cut before each delimiter's start code.
std::vector<Bytes> AccessUnits(const Bytes& s) {
    std::vector<size_t> cuts;
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        // NAL unit type 9 is the access unit delimiter. A start code may have a further zero in
        // front, which belongs to the new unit: for 00 00 00 01 09 at offset 100 the match is at
        // 101 and the cut at 100.
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 9) cuts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
    }
    // The end of the data closes the last unit. Without delimiters this is the only cut, so the
    // result is empty, which the benchmarks take as having no essence.
    cuts.push_back(s.size());
    std::vector<Bytes> units;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) units.emplace_back(s.begin() + cuts[i], s.begin() + cuts[i + 1]);
    return units;
}

// A view of one access unit that copies nothing. It does not own the bytes, so they must outlive
// it; here they sit in the static clips of TheClip().
class Buffer : public TrelkitSourceBuffer {
public:
    explicit Buffer(const Bytes* bytes) : m_Bytes(bytes) {}
    const unsigned char* get() const override { return m_Bytes->data(); }
    uint64_t size() const override { return m_Bytes->size(); }

private:
    const Bytes* m_Bytes;
};

// The units, cycled up to `count` edit units; no sound.
class Source : public TrelkitSource {
public:
    Source(boost::shared_ptr<TrelkitDefaultMetadata> m, const std::vector<Bytes>* units, int64_t count, bool intra)
        : m_Metadata(m), m_Units(units), m_Count(count), m_Intra(intra) {}
    boost::shared_ptr<TrelkitMasterMetadata> getMasterMetadata() override { return m_Metadata; }
    boost::shared_ptr<MXFUIDGenerator> getInstanceUIDGenerator() override { return {}; }
    bool hasPictureMetadata() override { return false; }
    bool useSingleBodyPartition() override { return false; }
    // The intra clip repeats a single frame, so its edit units are all the same size, while the
    // pictures of a long GOP vary.
    bool isCBEVideoEssence() override { return m_Intra; }
    bool isSeekable() override { return false; }
    void seekEditUnit(int64_t) override {}
    // The position starts at -1, so the first call moves to unit 0 and must come before an element
    // is fetched. With a count of 3000, calls 1 to 3000 return true and the next returns false.
    bool nextEditUnit() override { return ++m_Current < m_Count; }
    std::array<unsigned char, 17> getUserStamp() override { return {}; }
    MXFLocalItems getPackageMetadata() override { return {}; }
    MXFLocalItems getPictureMetadata() override { return {}; }
    // All the element getters return the current picture unit, even those for sound and data, so
    // the bytes are only meaningful as AVC pictures.
    boost::shared_ptr<TrelkitSourceBuffer> getD10PictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getD10SoundElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getDVCompoundElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getMPEGHDPictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getOrvaneRawPictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getAVCPictureElement() override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getAES3SoundElement(uint32_t) override { return picture(); }
    boost::shared_ptr<TrelkitSourceBuffer> getANCDataElement() override { return picture(); }

private:
    boost::shared_ptr<TrelkitSourceBuffer> picture() {
        // Wraps round the stored units: with 15 of them, edit unit 37 is unit 37 % 15 = 7.
        return boost::make_shared<Buffer>(&(*m_Units)[static_cast<size_t>(m_Current) % m_Units->size()]);
    }
    boost::shared_ptr<TrelkitDefaultMetadata> m_Metadata;
    const std::vector<Bytes>* m_Units;
    int64_t m_Count, m_Current = -1;
    bool m_Intra;
};

// Describes the stream to the driver. The values have to follow the x264 options in TheClip():
// rate, size, bit depth, chroma format, GOP length and number of B pictures. A change there needs
// the same change here.
boost::shared_ptr<TrelkitDefaultMetadata> Metadata(bool intra, int64_t duration) {
    auto m = boost::make_shared<TrelkitDefaultMetadata>(0);
    m->essenceFormat = 5;
    m->productIdentification.productName = L"Driver bench";
    m->editRate = intra ? MXFRational{25, 1} : MXFRational{60000, 1001};
    m->progressive = true;
    m->displaySize = {1920, 1080};
    m->videoLineMap = {42, 0};
    m->aspectRatio = {16, 9};
    m->componentDepth = intra ? 10 : 8;
    // Horizontal and vertical chroma subsampling: 2, 1 is the 4:2:2 of yuv422p10le and 2, 2 the
    // 4:2:0 of yuv420p.
    m->subsampling = intra ? std::pair<uint32_t, uint32_t>{2, 1} : std::pair<uint32_t, uint32_t>{2, 2};
    // For intra this comes to 111,820,800 / 8 / 25 = 559,104 bytes per picture.
    m->bitRate = intra ? 111820800 : 50000000;
    m->closedGOP = true;
    m->maxGOP = intra ? 1 : 15;
    m->bPictureCount = intra ? 0 : 2;
    // The H.264 profile number is in the high byte and the level in the low byte: 122 and 41 are
    // High 4:2:2 at level 4.1, 100 and 42 are High at level 4.2.
    m->profileAndLevel = intra ? 122 * 256 + 41 : 100 * 256 + 42;
    m->profileConstraint = intra ? 0x10 : 0;
    m->dropFrame = !intra;
    m->duration = duration;
    // What the driver takes for AVC: essence in body stream 2 indexed as stream 1; a long GOP
    // signalled with decoding delay 1 and 2 reference frames.
    m->indexSID = 1;
    m->bodySID = 2;
    m->decodingDelay = intra ? 0 : 1;
    m->maximumRefFrames = intra ? 0 : 2;
    return m;
}

struct Clip {
    // Stays empty when encoding failed or no delimiter was found; both benchmarks test this before
    // they run.
    std::vector<Bytes> units;
    int64_t count = 0;
    std::string stream;  // the same edit units as one Annex B file, for ffmpeg
    bool made = false;
};

// One GOP (or frame) from x264, and the whole clip's stream for ffmpeg.
const Clip& TheClip(bool intra) {
    static Clip clips[2];
    // The flag is the index: false picks the long-GOP clip, true the intra one.
    Clip& clip = clips[intra];
    if (clip.made) return clip;
    // Set before the work starts, so a failed encode is not repeated by the next benchmark, which
    // finds no units and skips.
    clip.made = true;
    const std::string gop = Folder() + (intra ? "/frame.264" : "/gop.264");
    // The long-GOP command asks for aud=1 because AccessUnits() cuts only at delimiters.
    const std::string command =
        intra ? "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 1 -c:v libx264 "
                "-pix_fmt yuv422p10le -avcintra-class 100 -f h264 "
              : "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=60000/1001 -frames:v 15 "
                "-c:v libx264 -preset veryfast -bf 2 -g 15 -pix_fmt yuv420p -x264-params aud=1 -f h264 ";
    if (std::system((command + gop).c_str()) != 0) return clip;
    clip.units = AccessUnits(ReadAll(gop));
    // Two minutes at 25 fps are 3000 frames; ten minutes at 60000/1001 are 35,964. The latter is
    // not a multiple of 15, so the last GOP stops after 9 units.
    clip.count = intra ? 2 * 60 * 25 : 35964;
    clip.stream = Folder() + (intra ? "/intra_clip.264" : "/long_gop_clip.264");
    std::ofstream out(clip.stream, std::ios::binary);
    for (int64_t i = 0; i < clip.count; ++i) {
        // Uses the same wrap-round as Source::picture(), so ffmpeg reads the very units that the
        // driver is given.
        const Bytes& unit = clip.units[static_cast<size_t>(i) % clip.units.size()];
        out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
    }
    return clip;
}

// Must run after the timed loop, once the output is closed: it takes the size from the end of the
// file, then deletes it to free the memory before the next case.
void Counters(benchmark::State& state, const Clip& clip, const std::string& output) {
    std::ifstream in(output, std::ios::binary | std::ios::ate);
    state.counters["frames/s"] = benchmark::Counter(double(clip.count) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(in.tellg()) / 1e6;
    std::remove(output.c_str());
}

void Driver(benchmark::State& state, bool intra) {
    const Clip& clip = TheClip(intra);
    if (clip.units.empty()) {
        state.SkipWithError("no essence (ffmpeg with libx264 needed)");
        return;
    }
    const std::string output = Folder() + "/driver.mxf";
    for (auto _ : state) {
        auto file = boost::make_shared<std::ofstream>(output, std::ios::binary | std::ios::trunc);
        // The source and metadata are new in each pass, because a used source is already at its
        // end.
        createTrelkitDriver(boost::make_shared<Source>(Metadata(intra, clip.count), &clip.units, clip.count, intra))
            ->drive(createTrelkitWriter(file));
        // Closing inside the loop counts the final flush in the measured time.
        file->close();
    }
    Counters(state, clip, output);
}

void Ffmpeg(benchmark::State& state, bool intra) {
    const Clip& clip = TheClip(intra);
    if (clip.units.empty()) {
        state.SkipWithError("no essence (ffmpeg with libx264 needed)");
        return;
    }
    const std::string output = Folder() + "/ffmpeg.mxf";
    // The rate goes before -i so that it applies to the input, a bare H.264 stream without
    // container timestamps.
    const std::string command = std::string("ffmpeg -v error -nostdin -y ") + (intra ? "-r 25" : "-r 60000/1001") +
                                " -i " + clip.stream + " -c copy -f mxf " + output;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    Counters(state, clip, output);
}

// The last argument is the intra flag. Each driver case is followed by ffmpeg on the same clip,
// which is already made by then.
BENCHMARK_CAPTURE(Driver, long_gop_10min, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Ffmpeg, long_gop_10min, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Driver, avc_intra_100_2min, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Ffmpeg, avc_intra_100_2min, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
