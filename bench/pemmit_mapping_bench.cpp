// Every sample query of the Pemmit sample mapping over a one-hour 29.97 long-GOP card file
// (107,892 pictures) through the Selvik bundle's container, against `ffprobe -show_packets` listing
// the same file's packets. The card file is made once from a small ffmpeg OP-Atom encode with the
// tests' card-layout writer; the mapping's positions and sizes are checked against ffprobe's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "loaded_bundle.h"
#include "pemmit_mxf_writer.h"

namespace {

constexpr uint64_t kFrames = 107892;  // one hour at 30000/1001
constexpr uint32_t kEntriesPerSegment = 1000;

std::string Folder() {
    const char* dir = std::getenv("TMPDIR");
    static const std::string folder =
        std::string(dir && *dir ? dir : "/tmp") + "/pemmit_mapping_bench." + std::to_string(getpid());
    return folder;
}
std::string SourcePath() { return Folder() + "/source.mxf"; }
std::string CardPath() { return Folder() + "/C0001V01.MXF"; }

std::string Output(const std::string& command) {
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return text;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        text.append(buffer, got);
    }
    return text;
}

std::string ProbePackets(const std::string& path) {
    return Output("ffprobe -v error -show_packets -of compact -show_entries packet=pts,pos,size,flags '" + path + "'");
}

// The card file's packets as ffprobe lists them; empty when the file could not be made.
const std::vector<pemmit_test::Packet>& CardPackets() {
    static const std::vector<pemmit_test::Packet> packets = [] {
        const std::string make = "mkdir -p " + Folder() +
                                 " && ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=64x64:rate=30000/1001 "
                                 "-frames:v " + std::to_string(kFrames) +
                                 " -c:v mpeg2video -g 15 -bf 2 -q:v 31 -f mxf_opatom " + SourcePath();
        if (std::system(make.c_str()) != 0) return std::vector<pemmit_test::Packet>{};
        std::vector<pemmit_test::Packet> source = pemmit_test::ParsePackets(ProbePackets(SourcePath()));
        pemmit_test::AddPictureKinds(
            Output("ffprobe -v error -show_frames -of compact -show_entries frame=pkt_pos,pict_type " + SourcePath()),
            source);
        std::ifstream in(SourcePath(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const std::vector<uint8_t> card = pemmit_test::VideoLayout(bytes, source, kEntriesPerSegment);
        std::ofstream(CardPath(), std::ios::binary).write(reinterpret_cast<const char*>(card.data()),
                                                          static_cast<std::streamsize>(card.size()));
        std::atexit([] { std::system(("rm -rf " + Folder()).c_str()); });
        return pemmit_test::ParsePackets(ProbePackets(CardPath()));
    }();
    return packets;
}

vesk_bench::LoadedBundle& Selvik() {
    static vesk_bench::LoadedBundle loaded(VESK_SELVIK);
    return loaded;
}

// A new container's mapping of the card file, as the host makes it.
LornPtr<Vesk::ISampleMapping> NewMapping() {
    LornPtr<Vesk::ISampleMapping> mapping;
    LornPtr<Vesk::IMediaContainer> container;
    LornPtr<ILornString> path;
    if (Selvik().host.Factory()->CreateInstance(CompID_PemmitMXFContainer, nullptr, IID_IMediaContainer,
                                                container.OutArg()) < 0 ||
        lorn::CreateString(&path) < 0 || path->SetText(kLornUTF8, CardPath().c_str(), -1) < 0 ||
        container->SetFilePath(path.get()) < 0 || container->GetSampleMapping(&mapping) < 0) {
        mapping.Reset();
    }
    return mapping;
}

// Every query a host makes of each sample; the number of samples whose position or size differ
// from ffprobe's, or -1 when a query fails.
long long QueryAll(Vesk::ISampleMapping* mapping, const std::vector<pemmit_test::Packet>& packets) {
    uint64_t count = 0;
    if (mapping->GetNumberOfSamples(0, &count) < 0 || count != packets.size()) return -1;
    long long differ = 0;
    for (uint64_t n = 0; n < count; ++n) {
        uint64_t position = 0, size = 0, offset = 0, properties = 0;
        uint32_t dependency = 0;
        if (mapping->GetSamplePosition(0, n, &position) < 0 || mapping->GetSampleSize(0, n, &size) < 0 ||
            mapping->GetSampleTemporalOffset(0, n, &offset) < 0 ||
            mapping->GetSampleProperties(0, n, &properties, &dependency) < 0) {
            return -1;
        }
        differ += position != packets[n].pos || size != packets[n].size;
        benchmark::DoNotOptimize(offset + properties + dependency);
    }
    return differ;
}

bool Ready(benchmark::State& state) {
    if (!Selvik().ok) {
        state.SkipWithError("Selvik did not load");
        return false;
    }
    if (CardPackets().size() != kFrames) {
        state.SkipWithError("the card file was not made");
        return false;
    }
    return true;
}

void Account(benchmark::State& state, long long differ) {
    state.counters["samples"] = static_cast<double>(kFrames);
    state.counters["differ_from_ffprobe"] = static_cast<double>(differ);
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(kFrames) * 1e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
    if (differ != 0) state.SkipWithError("the mapping differs from ffprobe");
}

// A new mapping each time: header metadata, every index segment read and parsed, every query.
void BM_MappingCold(benchmark::State& state) {
    if (!Ready(state)) return;
    long long differ = 0;
    for (auto _ : state) {
        LornPtr<Vesk::ISampleMapping> mapping = NewMapping();
        if (!mapping) return state.SkipWithError("no mapping");
        differ = QueryAll(mapping.get(), CardPackets());
    }
    Account(state, differ);
}
BENCHMARK(BM_MappingCold)->Unit(benchmark::kMillisecond);

// The queries alone, over segments already parsed.
void BM_MappingWarm(benchmark::State& state) {
    if (!Ready(state)) return;
    LornPtr<Vesk::ISampleMapping> mapping = NewMapping();
    if (!mapping) return state.SkipWithError("no mapping");
    long long differ = QueryAll(mapping.get(), CardPackets());
    for (auto _ : state) {
        differ = QueryAll(mapping.get(), CardPackets());
    }
    Account(state, differ);
}
BENCHMARK(BM_MappingWarm)->Unit(benchmark::kMillisecond);

void BM_FfprobeShowPackets(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string command = "ffprobe -v error -show_packets -of compact -show_entries packet=pts,pos,size,flags '" +
                                CardPath() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("ffprobe failed");
    }
    state.counters["samples"] = static_cast<double>(kFrames);
}
BENCHMARK(BM_FfprobeShowPackets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
