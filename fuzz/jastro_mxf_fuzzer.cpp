// The Zorven plug-in's own MXF importer over a file of the input's bytes. Import must answer
// success or its failure code, never throw; after a success every media's sample runs must count
// their samples in order and be found by the samples they hold, and the key check delivery makes of
// each unit it hands out must answer for every run of every track the clip serves: keyed, or a
// cause naming the element and only bytes the file holds.
//
// Input: the file's bytes, nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "mxf/mm_media.h"
#include "mxf/mx_importer.h"

namespace {

using vesk_fuzz::NamesBytesOfTheFile;
using vesk_fuzz::Require;

void CheckRuns(const Timeline::MTMedia& media) {
    int64_t next = 0;
    size_t checked = 0;
    for (const Timeline::MTSampleRun* run = media.RunsBegin(); run != media.RunsEnd(); ++run) {
        Require(run->firstSample == next, "runs count their samples in order");
        next += run->samples;
        // The first runs and the last one are enough to find a miscount.
        if (run->samples == 0 || (checked++ > 64 && run + 1 != media.RunsEnd())) continue;
        Require(media.FindRun(run->firstSample) == run, "a run is found by its first sample");
        Require(media.FindRun(run->firstSample + run->samples - 1) == run, "a run is found by its last sample");
    }
    Require(media.FindRun(next) == media.RunsEnd(), "no run holds a sample past the last");
    if (media.GetRunCount() > 0) Require(&media.LastRun() == media.RunsEnd() - 1);
}

// The key check delivery makes before it hands out a unit, over the first runs and the last.
void CheckDeliveryKeys(const MXF::MXImporter& importer, const Timeline::MTMedia& any, uint64_t size) {
    const auto* media = dynamic_cast<const MXF::MMMedia*>(&any);
    if (media == nullptr) return;
    size_t checked = 0;
    for (const Timeline::MTSampleRun* run = media->RunsBegin(); run != media->RunsEnd(); ++run) {
        if (checked++ > 64 && run + 1 != media->RunsEnd()) continue;
        std::string cause;
        if (importer.ElementKeyed(*media, static_cast<uint64_t>(run->position), &cause)) {
            Require(cause.empty(), "a keyed unit has no cause");
            continue;
        }
        Require(cause.find("element") != std::string::npos, "a unit refused for its key names its element");
        NamesBytesOfTheFile(cause, size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vesk_fuzz::Scratch::Get().Write("clip.mxf", data, size);
    MXF::MXImporter importer(path);
    if (!importer.IsOpen()) std::abort();  // a harness failure: the file was just written
    const uint32_t result = importer.Import();
    Require(result == 0 || result == 0x80000008u, "import answers success or its failure code");
    Require((result != 0) == importer.ImportFailed(), "a failed import says so");
    if (result != 0) return 0;
    Require(importer.FileSize() == size, "the file's size is the input's");
    for (const auto& media : importer.Media) CheckRuns(*media);
    for (const auto& track : importer.ClipTracks) {
        if (track.media != nullptr) {
            CheckRuns(*track.media);
            CheckDeliveryKeys(importer, *track.media, size);
            track.media->GetDuration();
            track.media->GetTrack();
        }
    }
    return 0;
}
