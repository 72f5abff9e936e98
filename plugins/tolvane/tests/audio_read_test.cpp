// The clip engine's sound delivery over clips the kit's driver wrote: sample ranges equal
// ffmpeg's PCM of the same track, through the block cache and element by element; the three
// rotating slots, their regrowth, a concurrent delivery, and a file cut after the parse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "clip_fixture.h"
#include "reading_support.h"
#include "lorn/host.h"
#include "sc_mxf_file_trelkit.h"
#include "vesk_test/support.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;
using driver_test::RunOk;

// Widens byte by byte without decoding, so the path has to be plain ASCII.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

struct Engine {
    // Declared before the engine, so it is built first and destroyed last; the engine is
    // constructed with this host's factory.
    lorn::Host host;
    std::unique_ptr<CScMXFFileTrelkit> engine;
    explicit Engine(const std::string& path)
        : engine(std::make_unique<CScMXFFileTrelkit>(Wide(path).c_str(), host.Factory(), nullptr, 1.0f)) {}
    CScMXFFileTrelkit* operator->() { return engine.get(); }
};

// Track `index` (0-based among the sound streams) as ffmpeg decodes it, 24-bit little-endian.
Bytes FfmpegPcm(const std::string& clip, int index) {
    // The name depends on the track index alone, so a second clip overwrites the first one's file.
    // That does no harm, as the bytes are read into memory before returning.
    const std::string out = Scratch() + "/a" + std::to_string(index) + ".raw";
    RunOk("ffmpeg -v error -nostdin -y -i " + Quote(clip) + " -map 0:a:" + std::to_string(index) +
          " -f s24le " + Quote(out));
    return ReadFile(out);
}

// A 29.97p clip with two 24-bit tracks and enough units to pass a slot.
const std::string& TwoTrackClip() {
    // Written once per process and shared by several tests, so no test may alter this file; the
    // test that truncates a clip writes its own.
    static const std::string path = [] {
        ClipSpec spec;
        spec.editRate = {30000, 1001};
        spec.channels = 2;
        // At 48,000 samples per second a unit averages 1601.6 samples, so 58 units give about
        // 92,890, enough for the 90,005 that the longest range needs.
        spec.frames = 58;
        const std::string clip = Scratch() + "/two_tracks.mxf";
        WriteTolvaneClip(spec, clip);
        return clip;
    }();
    return path;
}

TEST(TolvaneAudio, RangesEqualFfmpegThroughTheCacheAndDirectly) {
    const std::string& clip = TwoTrackClip();
    const Bytes reference[] = {FfmpegPcm(clip, 0), FfmpegPcm(clip, 1)};
    ASSERT_GE(reference[0].size(), (5 + 90000) * 3u);
    struct Range {
        const char* name;
        uint64_t first, count;
    };
    // Unit 0 holds 1602 samples, so sample 1601 is its last and a count of 2 crosses into unit 1.
    // The 90,000 samples take 270,000 bytes, more than the 262,144 a slot starts with.
    const Range ranges[] = {
        {"mid-unit, 1920 samples: the tail of one unit and the next whole", 1000, 1920},
        {"one whole unit", 0, 1602},
        {"the last sample of unit 0 and the first of unit 1", 1601, 2},
        {"across five units", 3000, 8000},
        {"more than a slot holds", 5, 90000},
        {"the last sample of the track", reference[0].size() / 3 - 1, 1},
    };
    for (bool direct : {false, true}) {
        Engine engine(clip);
        ASSERT_EQ(engine->Parse(), 0);
        if (direct) {
            // Set before the first delivery, so the engine takes the choice as already made and
            // never creates a block reader.
            engine->m_AudioReaderChosen = true;  // no block cache: every element read by itself
        }
        for (uint32_t track : {1u, 2u}) {
            for (const Range& r : ranges) {
                SCOPED_TRACE(std::string(r.name) + (direct ? " direct" : " cached") + " track " + std::to_string(track));
                uint8_t* bytes = nullptr;
                uint64_t size = 0;
                ASSERT_EQ(engine->GetAudioDecodedBuffer(&bytes, &size, track, r.first, r.count), 0);
                ASSERT_EQ(size, r.count * 3);
                // The engine counts tracks from 1, the reference array from 0.
                const Bytes& pcm = reference[track - 1];
                EXPECT_TRUE(std::equal(bytes, bytes + size, pcm.begin() + long(r.first * 3)));
            }
        }
        // Shows that the two passes really took different paths; equal samples alone would not.
        EXPECT_EQ(bool(engine->m_AudioReader), !direct);
    }
}

TEST(TolvaneAudio, SlotsRotateRegrowAndComeBackAfterCleanup) {
    Engine engine(TwoTrackClip());
    ASSERT_EQ(engine->Parse(), 0);
    // The reference is used again after ClearupAudioBuffers, which therefore has to keep the set
    // object and release just its contents.
    const DECODED_AUDIO_BUFFER_SET& set = *engine->m_AudioBuffers[0];
    uint8_t* handed[4] = {};
    uint64_t size = 0;
    // Four deliveries over three slots: the first three must get different addresses, and the
    // fourth must get the first address again. A caller's bytes thus outlive two further
    // deliveries on the track.
    for (auto& out : handed) {
        ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 48000, 1920), 0);
    }
    EXPECT_EQ(size, 5760u);
    EXPECT_NE(handed[0], handed[1]);
    EXPECT_NE(handed[1], handed[2]);
    EXPECT_NE(handed[0], handed[2]);
    EXPECT_EQ(handed[3], handed[0]);
    // The 5,760 bytes asked for are far below this, so it is a minimum size given to all the
    // slots.
    for (const auto& slot : set.Slots) EXPECT_EQ(slot.Capacity, 262144u);

    // 90,000 samples of 3 bytes regrow all three slots with 102,400 bytes of room.
    ASSERT_EQ(engine->GetAudioDecodedBuffer(handed, &size, 1, 0, 90000), 0);
    for (const auto& slot : set.Slots) EXPECT_EQ(slot.Capacity, 372400u);
    EXPECT_EQ(set.CurrentSlot, 1u);
    EXPECT_EQ(engine->m_AudioBuffers[1]->Slots[0].Capacity, 0u) << "the other track's set is untouched";

    engine->ClearupAudioBuffers(0);
    ASSERT_EQ(engine->GetAudioDecodedBuffer(handed, &size, 1, 0, 10), 0);
    // Back to the starting size rather than the 372,400 reached before, so the clean-up really
    // dropped the larger blocks.
    for (const auto& slot : set.Slots) EXPECT_EQ(slot.Capacity, 262144u);
    EXPECT_EQ(set.Slots[0].Track, 1);
    EXPECT_EQ(set.Slots[0].FirstSample, 0);
    EXPECT_EQ(set.Slots[0].Count, 10);
}

TEST(TolvaneAudio, SequentialFramesFillTheCacheOncePerFourUnits) {
    Engine engine(TwoTrackClip());
    ASSERT_EQ(engine->Parse(), 0);
    uint8_t* out = nullptr;
    uint64_t size = 0;
    uint64_t first = 0;
    for (int64_t unit = 0; unit < 8; ++unit) {
        const uint32_t n = CadenceSamples({30000, 1001}, unit);
        for (uint32_t track : {1u, 2u}) {
            ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, track, first, n), 0);
        }
        // Adding up the varying unit lengths keeps the ranges adjoining, with no gap or overlap,
        // as in steady playback.
        first += n;
    }
    ASSERT_TRUE(engine->m_AudioReader);
    // Sixteen deliveries, eight units on two tracks, cost eight block reads, so at least half of
    // them were served from bytes already held.
    EXPECT_EQ(engine->m_AudioReader->BlocksRead(), 8u);
}

TEST(TolvaneAudio, RefusalsAndRangesPastTheEnd) {
    Engine engine(TwoTrackClip());
    ASSERT_EQ(engine->Parse(), 0);
    const uint64_t total = engine->GetNumberOfSamples(1);
    uint8_t* out = nullptr;
    uint64_t size = 0;
    // Valid samples run from 0 to total - 1, so a start at total is refused. Tracks 0 and 3 get
    // the same code, because numbering starts at 1 and the clip has two.
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, total, 1), int32_t(0x80000003u));
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 0, 0, 1), int32_t(0x80000003u));
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 3, 0, 1), int32_t(0x80000003u));
    // Stale bytes of an earlier delivery never stand for samples past the end.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, total - 2000, 2000), 0);
    // The loop above left real sound in all three slots, so whichever comes next holds old bytes.
    // Two samples remain in the track: 6 bytes of sound, then 998 samples, or 2,994 bytes, that
    // must be zero. A range that merely runs over the end still succeeds at full size.
    ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, total - 2, 1000), 0);
    ASSERT_EQ(size, 3000u);
    EXPECT_TRUE(std::all_of(out + 6, out + 3000, [](uint8_t b) { return b == 0; }));
}

TEST(TolvaneAudio, ASecondDeliveryDuringOneAnswersBusyAndTouchesNothing) {
    Engine engine(TwoTrackClip());
    ASSERT_EQ(engine->Parse(), 0);
    std::atomic<int32_t> other{1};
    uint32_t slotBefore = 0;
    uint8_t* out = nullptr;
    uint64_t size = 0;
    // The callback runs inside the delivery, which makes the overlap certain without any sleeping
    // or timing.
    const int32_t result = engine->GetAudioDecodedBuffer(&out, &size, 1, 0, 1920, [&](const uint8_t*, uint64_t) {
        // Another thread delivers while this copy runs.
        slotBefore = engine->m_AudioBuffers[1]->CurrentSlot;
        std::thread second([&] {
            uint8_t* o = nullptr;
            uint64_t s = 0;
            other = engine->GetAudioDecodedBuffer(&o, &s, 2, 0, 1920);
        });
        // Joining here means the second call must answer at once; if it waited for the first
        // delivery to end, the test would hang.
        second.join();
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(other.load(), CScMXFFileTrelkit::kAudioBusy);
    // The refused call neither advanced the other track's slot nor allocated a buffer for it.
    EXPECT_EQ(engine->m_AudioBuffers[1]->CurrentSlot, slotBefore);
    EXPECT_FALSE(engine->m_AudioBuffers[1]->Slots[0].Buffer);
    // Once it ended, the other track is served.
    EXPECT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 2, 0, 1920), 0);
}

TEST(TolvaneAudio, AFileCutAfterTheParseGivesZerosAndAFailure) {
    ClipSpec spec;
    spec.editRate = {25, 1};
    spec.channels = 1;
    spec.frames = 12;
    const std::string clip = Scratch() + "/cut.mxf";
    WriteTolvaneClip(spec, clip);
    const Bytes pcm = FfmpegPcm(clip, 0);
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "cached");
        // Written anew in each pass, because the pass before cut the file short.
        WriteTolvaneClip(spec, clip);
        Engine engine(clip);
        ASSERT_EQ(engine->Parse(), 0);
        engine->m_AudioReaderChosen = direct;
        const SAMPLEINFO& unit6 = *engine->GetTrack(1)->SampleMap[6];
        // Cut after the parse, so the engine still holds the map of the whole file and expects
        // unit 6 where the file now ends.
        ASSERT_EQ(truncate(clip.c_str(), off_t(unit6.Offset)), 0);
        uint8_t* out = nullptr;
        uint64_t size = 0;
        // At 25 units a second each has 1920 samples, so this asks for exactly unit 6. The call
        // fails but still hands out a full-sized buffer of zeros, not leftover bytes.
        ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 1920 * 6, 1920), int32_t(0x80000008u));
        ASSERT_EQ(size, 5760u);
        EXPECT_TRUE(std::all_of(out, out + size, [](uint8_t b) { return b == 0; }));
        // Units before the cut still read.
        ASSERT_EQ(engine->GetAudioDecodedBuffer(&out, &size, 1, 0, 1920), 0);
        EXPECT_TRUE(std::equal(out, out + size, pcm.begin()));
    }
}

}  // namespace
