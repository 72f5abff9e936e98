// Recording a 1000-frame AVC-Intra 100 clip through the OP-Atom manager (frame hook, writer,
// stream file, clip model) onto a card made here, against cp of the recorded file's bytes.
#include <benchmark/benchmark.h>

#include <ostwin/mxf_atom_manager.h>
#include <ostwin/write_hook.h>

#include <hollin/creating_clip_handle.h>
#include <hollin/location_manager.h>
#include <hollin/video.h>
#include <mostel/codec.h>
#include <wendal/file_io.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace kivo_middle_clip_manager;
using namespace kivo_middle_creator;

// The manager case prepares a fresh card and clip with the timer paused, then times the frames
// going through MxfAtomManager up to and including its Close. With the timer paused again it
// copies the recorded file off the card and leaves that path in g_recorded. The cp case reads
// g_recorded, so it depends on the manager case having run first in the same process. Both report
// the same frame payload, 472576 * 1000 = 472,576,000 bytes per iteration.
constexpr unsigned long kRate = 0x8100007C;  // 59.94i, drop frame
constexpr std::size_t kFrame = 472576;       // AVC-Intra 100, 1080 lines
constexpr int kFrames = 1000;

std::string Scratch(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

// Empty until a recording has been made, which the cp case takes as its sign to skip.
std::string g_recorded;  // the last recorded video file, for the cp comparison

void BM_ManagerRecordsAvcIntra100(benchmark::State& state) {
    const std::string root = Scratch("ostwin_bench_card");
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0);
    const CCodec codec = CCodec::AvcI(100, 1080);
    for (auto _ : state) {
        state.PauseTiming();
        // The root path is the same in every pass, so the previous card is cleared to let each
        // recording start from an empty folder.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        CLocation location;
        // InitEnv has to succeed on the root before Load is tried; the || stops at the first
        // failure.
        if (CLocationManager::InitEnv(root, factory) != 0 ||
            location.Load(root, factory, ILocation::NONE, 0, nullptr) != 0) {
            state.SkipWithError("no card");
            break;
        }
        CCreatingClip clip(1, 0, 0);
        CVideoSetting video;
        // GetVideoSetting fills video before the setters use it, so the order of this chain
        // matters. The codec and rate set here are the ones also passed to the hook below.
        if (clip.CommonInitialize(location, nullptr, nullptr, nullptr) != 0 || clip.GetVideoSetting(video) != 0 ||
            video.SetCodec(codec) != 0 || video.SetFrameRate(kRate) != 0 || video.SetAspectRatio(0x20000) != 0) {
            state.SkipWithError("no recording");
            break;
        }
        IStreamFileIO* stream = factory->GetStreamFileIO(0);
        IStreamPieceAllocator* allocator = stream->GetLocalStreamPieceAllocator();
        // Timing restarts before the hook and manager are built, so their construction is measured
        // along with the writes.
        state.ResumeTiming();

        WriteHook hook(codec, kRate, nullptr);
        MxfAtomManager manager(0, MXFUMIDTag{}, clip, hook, nullptr);
        for (int i = 0; i < kFrames; ++i) {
            // Each frame gets a new piece, so one allocation and a fill of 472576 bytes per frame
            // are part of the measured time.
            StreamPiece* piece = allocator->Allocate(kFrame);
            std::memset(piece->GetPointer(), 0x5A, kFrame);
            TransmitBuffer buffer;
            buffer.SetStreamPiece(piece);
            if (manager.GetVideoWriter()->Write(buffer) != static_cast<long long>(kFrame)) {
                state.SkipWithError("Write failed");
                break;
            }
        }
        // Closed while the timer runs, so finishing the file counts, and before the file is copied
        // below.
        manager.Close();

        state.PauseTiming();
        CVideoGetting item;
        clip.GetVideoGetting(item);
        // g_recorded first receives the path on the card, then is pointed at the scratch copy. The
        // copy is taken before Cancel and before the card folder is removed, so it outlives both;
        // from the second pass on it replaces the earlier one.
        item.GetFileName(g_recorded);
        std::filesystem::copy_file(g_recorded, Scratch("ostwin_bench_recorded.mxf"),
                                   std::filesystem::copy_options::overwrite_existing);
        g_recorded = Scratch("ostwin_bench_recorded.mxf");
        clip.Cancel();
        allocator->Release();
        stream->Release();
        // The next pass opens with PauseTiming, which expects a running timer.
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(kFrame) * kFrames);
    std::filesystem::remove_all(root);
    factory->Release();
}

// cp of the same bytes: the disk's share of the recording.
void BM_CpOfTheRecordedBytes(benchmark::State& state) {
    if (g_recorded.empty()) {
        state.SkipWithError("nothing recorded");
        return;
    }
    const std::string copy = Scratch("ostwin_bench_copy.mxf");
    const std::string command = "cp " + g_recorded + " " + copy;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    // Counts frame payload only, although cp moves the whole file, so the rate matches the manager
    // case's.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(kFrame) * kFrames);
    std::filesystem::remove(copy);
    // The manager case leaves its scratch copy behind for this one, which deletes it after the
    // last cp.
    std::filesystem::remove(g_recorded);
}

}  // namespace

// Benchmarks run in the order they are registered, so this one must stay above the cp case.
BENCHMARK(BM_ManagerRecordsAvcIntra100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpOfTheRecordedBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
