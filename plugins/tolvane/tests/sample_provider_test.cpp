// The sample provider over clips the kit's driver wrote, through the stand-in host's factory and
// sample buffers: tracks, channels, samples, strides and positions as ffprobe sees them, pictures
// at a working scale, sound equal to ffmpeg's PCM, and the answers of its refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "clip_fixture.h"
#include "reading_support.h"
#include "drusk/log_sink.h"
#include "frame/lornids.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "tolvane_sample_provider.h"
#include "vesk_test/support.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;
using driver_test::RunOk;
using Vesk::Impl::TolvaneSampleProvider;

// A provider made through the component's creator on a stand-in host.
struct Provider {
    // Declared ahead of mapping because members are destroyed in reverse order: the pointer to the
    // provider goes first, while the host it was created on still exists.
    lorn::Host host;
    LornPtr<Vesk::ISampleMapping> mapping;
    // Not an owner: it points at the object that mapping holds and is valid only as long as
    // mapping is.
    TolvaneSampleProvider* object = nullptr;

    // With an empty path no file is set, which is how the refusal tests get a provider without a
    // clip.
    explicit Provider(const std::string& path = "") {
        EXPECT_EQ(TolvaneSampleProvider::LornCreate(host.Unknown(), nullptr, IID_ISampleMapping, mapping.OutArg()), 0);
        object = static_cast<TolvaneSampleProvider*>(mapping.get());
        if (!path.empty()) object->SetFilePath(VeskString(path.c_str()));
    }
    // Arrow reaches the concrete class, so tests can call Engine() and other members beyond
    // ISampleMapping; the dot reaches this wrapper's own Deliver.
    TolvaneSampleProvider* operator->() const { return object; }

    // Hands back the result code instead of checking it, since some tests expect a refusal or a
    // busy answer. The delivery uses the same host the provider was created on.
    int32_t Deliver(uint32_t track, uint64_t first, uint64_t count, Bytes* out) {
        return DeliverSamples(host, object, track, first, count, out);
    }
};

// Both in bytes; pos is the packet's offset in the file.
struct ProbePacket {
    uint64_t pos, size;
};
// Here stream counts sound streams only, from 0, so stream 0 is the provider's track 1. ffprobe
// prints one line per packet, with its fields as key=value items parted by a bar.
std::vector<ProbePacket> AudioPackets(const std::string& path, int stream) {
    std::istringstream lines(RunOk("ffprobe -v quiet -select_streams a:" + std::to_string(stream) +
                                   " -show_entries packet=pos,size -of compact=p=0 " + Quote(path)));
    std::vector<ProbePacket> packets;
    std::string line;
    while (std::getline(lines, line)) {
        ProbePacket packet{};
        std::istringstream items(line);
        std::string item;
        // Items are told apart by key, so their order in the line doesn't matter. Whatever is not
        // pos lands in size, so asking ffprobe for a third entry would need a branch of its own
        // here.
        while (std::getline(items, item, '|')) {
            const size_t eq = item.find('=');
            (item.substr(0, eq) == "pos" ? packet.pos : packet.size) = std::stoull(item.substr(eq + 1));
        }
        packets.push_back(packet);
    }
    return packets;
}

// 1080p at 29.97 with three mono 24-bit tracks, a few frames.
const std::string& FullHdClip() {
    // The clip is written on the first call and shared by the tests that follow in this process,
    // so they must only read it. A static's initialiser runs once even if threads race to it.
    static const std::string path = [] {
        ClipSpec spec;
        spec.editRate = {30000, 1001};
        spec.width = 1920;
        spec.height = 1080;
        spec.channels = 3;
        spec.frames = 4;
        const std::string clip = Scratch() + "/hd.mxf";
        WriteTolvaneClip(spec, clip);
        return clip;
    }();
    return path;
}

TEST(TolvaneProvider, MappingAgreesWithFfprobe) {
    const std::string& clip = FullHdClip();
    Provider provider(clip);
    ASSERT_TRUE(provider->IsFileSupported());
    // One line is printed per sound stream, so the line count is the stream count. Track 0 is the
    // picture and sound starts at track 1: three streams make four tracks.
    const int audioStreams = std::stoi(RunOk("ffprobe -v quiet -select_streams a -show_entries stream=index -of csv=p=0 " +
                                             Quote(clip) + " | wc -l"));
    ASSERT_EQ(provider->GetNumberOfTracks(), uint32_t(1 + audioStreams));
    uint64_t frames = 0;
    ASSERT_EQ(provider->GetNumberOfSamples(0, &frames), 0);
    EXPECT_EQ(frames, std::stoull(RunOk("ffprobe -v quiet -count_packets -select_streams v -show_entries "
                                        "stream=nb_read_packets -of csv=p=0 " + Quote(clip))));
    uint32_t channels = 0;
    ASSERT_EQ(provider->GetNumberOfChannels(0, &channels), 0);
    EXPECT_EQ(channels, 1u);
    for (int a = 0; a < audioStreams; ++a) {
        SCOPED_TRACE("sound stream " + std::to_string(a));
        const uint32_t track = uint32_t(a + 1);
        const std::string facts = RunOk("ffprobe -v quiet -select_streams a:" + std::to_string(a) +
                                        " -show_entries stream=channels,bits_per_sample -of csv=p=0 " + Quote(clip));
        // The line reads like "1,24": stoul stops at the comma and gives 1 channel, and the text
        // after the comma gives 24 bits. The stride expected below is then 24 / 8 * 1 = 3 bytes.
        const uint32_t probedChannels = std::stoul(facts);
        const uint32_t bits = std::stoul(facts.substr(facts.find(',') + 1));
        ASSERT_EQ(provider->GetNumberOfChannels(track, &channels), 0);
        EXPECT_EQ(channels, probedChannels);
        uint64_t stride = 0, size = 0;
        ASSERT_EQ(provider->GetSampleStride(track, &stride), 0);
        ASSERT_EQ(provider->GetSampleSize(track, 0, &size), 0);
        EXPECT_EQ(stride, bits / 8 * probedChannels);
        EXPECT_EQ(size, stride);
        const std::vector<ProbePacket> packets = AudioPackets(clip, a);
        // Each sound stream has one packet per picture frame, so a packet can be taken as one unit
        // of the track.
        ASSERT_EQ(packets.size(), frames);
        uint64_t samples = 0;
        ASSERT_EQ(provider->GetNumberOfSamples(track, &samples), 0);
        uint64_t first = 0;
        // ffprobe's position lies ahead of the unit's header, while the provider answers with the
        // sample's own byte. Sample 800 of a unit, at 3 bytes each, is therefore expected at pos +
        // header + 2400.
        const uint64_t header = provider->Engine()->m_EssenceHeaderLength;
        for (const ProbePacket& packet : packets) {
            // A unit's first, middle and last sample.
            const uint64_t n = packet.size / stride;
            // A contiguous run ends with its unit: in a unit of 1600 samples, sample 800 has 800
            // left, or 2400 bytes, and the last sample has just itself.
            for (uint64_t within : {uint64_t(0), n / 2, n - 1}) {
                uint64_t position = 0, contiguous = 0, bytes = 0;
                ASSERT_EQ(provider->GetSamplePosition(track, first + within, &position), 0);
                EXPECT_EQ(position, packet.pos + header + within * stride);
                ASSERT_EQ(provider->GetNumberOfContiguousSamples(track, first + within, &contiguous), 0);
                EXPECT_EQ(contiguous, n - within);
                ASSERT_EQ(provider->GetNumberOfContiguousBytes(track, first + within, &bytes), 0);
                EXPECT_EQ(bytes, (n - within) * stride);
            }
            // Summed from the packets rather than multiplied, so units may differ in length. After
            // the last packet it is the track's total, which is compared with the provider's
            // count.
            first += n;
        }
        EXPECT_EQ(samples, first);
        uint64_t position = 0;
        // Sample numbers start at 0, so the count itself is the first number past the end and must
        // be refused.
        EXPECT_EQ(provider->GetSamplePosition(track, samples, &position), int32_t(0x80000003u));
    }
}

// At half scale 1920 x 1080 becomes 960 x 540. The buffer size is 960 * 540 * 4 = 2073600 bytes,
// which is already 4050 * 512, so the alignment adds no padding.
TEST(TolvaneProvider, HalfScaleOnFullHdDeliversTheScaledPicture) {
    Provider provider(FullHdClip());
    ASSERT_EQ(provider->SetWorkingImageScale(0, 0.5f), 0);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(provider->GetWorkingImageSize(0, &width, &height), 0);
    EXPECT_EQ(width, 960u);
    EXPECT_EQ(height, 540u);
    uint16_t alignment = 0;
    uint64_t size = 0;
    ASSERT_EQ(provider->GetWorkingImageBufferRequirements(0, &alignment, &size), 0);
    EXPECT_EQ(alignment, 512u);
    EXPECT_EQ(size, 2073600u);
    ASSERT_EQ(provider->Setup(0), 0);
    // The first and last frames of the four-frame clip.
    for (uint64_t frame : {uint64_t(0), uint64_t(3)}) {
        ASSERT_EQ(provider->PrefetchSampleRange(0, frame, 1, 0), 0);
        Bytes picture;
        ASSERT_EQ(provider.Deliver(0, frame, 1, &picture), 0);
        ASSERT_EQ(picture.size(), 2073600u);
        // The first Cb word of the stand-in picture holds the frame number.
        EXPECT_EQ(picture[0] | picture[1] << 8, int(frame)) << frame;
    }
    // Each delivery gave its frame back: no hand-out is left.
    EXPECT_EQ(provider->Engine()->GetTrack(0)->FrameMaps.GetFrame(0)->HandedOut, 0);
    EXPECT_EQ(provider->Cleanup(0), 0);
}

TEST(TolvaneProvider, SoundThroughHostBuffersEqualsFfmpeg) {
    const std::string& clip = FullHdClip();
    const std::string raw = Scratch() + "/hd_a1.raw";
    // The second sound stream is the provider's track 2 and index 1 in m_AudioBuffers. Raw s24le
    // has no header, so sample n starts at byte n * 3 of the file.
    RunOk("ffmpeg -v error -nostdin -y -i " + Quote(clip) + " -map 0:a:1 -f s24le " + Quote(raw));
    const Bytes pcm = ReadFile(raw);
    Provider provider(clip);
    ASSERT_EQ(provider->Setup(2), 0);
    // Setup gives the track's buffer its capacity and Cleanup, checked at the end, takes it back
    // to 0.
    EXPECT_EQ(provider->Engine()->m_AudioBuffers[1]->Slots[0].Capacity, 262144u);
    EXPECT_EQ(provider->PrefetchSampleRange(2, 0, 5000, 0), 0);
    struct Range {
        uint64_t first, count;
    };
    // The ranges overlap and step backwards: the second starts on sample 1600, the last one of the
    // first range, and the third goes back to 1000. The fourth ends exactly on the track's last
    // sample, as pcm.size() / 3 is the sample count.
    for (const Range r : {Range{0, 1601}, Range{1600, 3}, Range{1000, 1920}, Range{pcm.size() / 3 - 5, 5}}) {
        Bytes got;
        ASSERT_EQ(provider.Deliver(2, r.first, r.count, &got), 0) << r.first;
        ASSERT_EQ(got.size(), r.count * 3);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin() + long(r.first * 3))) << r.first;
    }
    uint16_t blockAlign = 0, bits = 0;
    Vesk::IUncompressedAudioProvider::_AudioSampleFormat format{};
    ASSERT_EQ(provider->GetAudioFormat(2, 0, &format, &blockAlign, &bits), 0);
    EXPECT_EQ(format, 0x4132434C);
    EXPECT_EQ(blockAlign, 3);
    EXPECT_EQ(bits, 24);
    Bytes none;
    EXPECT_EQ(provider.Deliver(2, pcm.size() / 3, 1, &none), int32_t(0x80000003u));
    EXPECT_EQ(provider->Cleanup(2), 0);
    EXPECT_EQ(provider->Engine()->m_AudioBuffers[1]->Slots[0].Capacity, 0u);
}

// Three threads ask one provider for the same samples. A delivery may be turned away as busy, but
// one that answers 0 must hold the full, unmixed bytes.
TEST(TolvaneProvider, ConcurrentSoundDeliveriesAreWholeOrBusy) {
    const std::string& clip = FullHdClip();
    Provider provider(clip);
    // Fetched before the threads start, so nothing competes with it and a busy answer can't spoil
    // the reference.
    const Bytes expected = [&] {
        Bytes bytes;
        EXPECT_EQ(provider.Deliver(1, 100, 3000, &bytes), 0);
        return bytes;
    }();
    std::atomic<int> busy{0}, delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                Bytes got;
                const int32_t result = provider.Deliver(1, 100, 3000, &got);
                if (result == CScMXFFileTrelkit::kAudioBusy) {
                    ++busy;
                } else {
                    EXPECT_EQ(result, 0);
                    EXPECT_EQ(got, expected);
                    ++delivered;
                }
            }
        });
    }
    // The threads use the provider, the counters and the expected bytes by reference, so they must
    // be joined before the totals are read and before those locals go.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(busy + delivered, 90);
    // Without this, a provider that answered busy to all 90 calls would pass.
    EXPECT_GT(delivered.load(), 0);
}

TEST(TolvaneProvider, AnswersOfRefusalsAndSettings) {
    {
        Provider empty;
        // Even with no clip the picture track is counted. Calls that need the clip mostly answer 1
        // here, not an error code.
        EXPECT_EQ(empty->GetNumberOfTracks(), 1u);
        uint64_t n = 0;
        uint32_t c = 0;
        EXPECT_EQ(empty->GetNumberOfSamples(0, &n), 1);
        // The null argument is reported ahead of the missing clip: the same call with a place for
        // the answer gives 1.
        EXPECT_EQ(empty->GetNumberOfChannels(0, nullptr), int32_t(0x80000003u));
        EXPECT_EQ(empty->GetNumberOfChannels(0, &c), 1);
        EXPECT_EQ(empty->PrefetchSampleRange(0, 0, 1, 0), 1);
        EXPECT_EQ(empty->CancelAllRanges(), 1);
        EXPECT_FALSE(empty->IsFileSupported());
        EXPECT_EQ(empty->GetAllCameraMetadata(0).Valid, false);
        EXPECT_EQ(empty->GetImageFormat(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr), int32_t(0x80000008u));
    }
    Provider provider(FullHdClip());
    using P = Vesk::IUncompressedImageProvider;
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    uint64_t out = 0;
    // Starts at 7 so that the 0 expected later proves GetSampleProperties wrote it.
    uint32_t flags = 7;
    // The calls run in order while the table is being built, before the first result is compared.
    // They share one provider, so a row sees what earlier rows changed, and the checks after the
    // loop look at the state they leave together.
    const Case cases[] = {
        {"audio prefetch queues nothing", provider->PrefetchSampleRange(1, 0, 1920, 0), 0},
        {"two pictures at once", provider->PrefetchSampleRange(0, 0, 2, 0), int32_t(0x8000000Cu)},
        {"track past the count", provider->PrefetchSampleRange(4, 0, 1, 0), int32_t(0x80000003u)},
        {"scale 0.3", provider->SetWorkingImageScale(0, 0.3f), int32_t(0x80000008u)},
        {"scale of track 1", provider->SetWorkingImageScale(1, 0.5f), int32_t(0x8AEA008Cu)},
        {"quality 250", provider->SetWorkingImageQuality(0, 250), 0},
        {"image format 1", provider->SetWorkingImageFormat(0, 1), int32_t(0x8000000Cu)},
        {"image attribute", provider->GetImageFormatAttribute(0, 0, {}, nullptr), int32_t(0x80000001u)},
        {"audio format of the picture", provider->GetAudioFormat(0, 0, nullptr, nullptr, nullptr), int32_t(0x80000008u)},
        {"cancel past the end", provider->CancelSampleRange(0, 4, 1, 0), int32_t(0x80000003u)},
        {"cancel of sound", provider->CancelSampleRange(1, 99999999, 1, 0), 0},
        {"sample size of a bad track", provider->GetSampleSize(9, 0, &out), int32_t(0x80000003u)},
        {"setup past the count", provider->Setup(4), int32_t(0x80000003u)},
        {"no callback", provider->SetStorageCallback(nullptr), int32_t(0x80000005u)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    // Quality 250 was answered with 0, yet the value reads 100. The refused scales, 0.3 and the
    // one for track 1, leave the scale at 1.
    EXPECT_EQ(provider->WorkingImageQuality(), 100u);
    EXPECT_EQ(provider->WorkingImageScale(), 1.0f);
    // Neither the accepted sound prefetch nor the refused picture ones may leave a request behind.
    EXPECT_TRUE(provider->Engine()->m_ReadQueue.empty());
    ASSERT_EQ(provider->GetSampleProperties(0, 0, &out, &flags), 0);
    EXPECT_EQ(out, 0x401u);
    EXPECT_EQ(flags, 0u);
    ASSERT_EQ(provider->GetSampleProperties(2, 0, &out, &flags), 0);
    EXPECT_EQ(out, 0x4002u);

    P::_PixelFormat pixel{};
    P::_ChromaSubSampling chroma{};
    P::_ColorSpace space{};
    P::_TemporalFieldOrder order{};
    lornUID id{};
    // Outputs that aren't wanted may be null; the call still answers 0 and fills the others.
    ASSERT_EQ(provider->GetImageFormat(0, 0, &pixel, &chroma, nullptr, nullptr, &space, &order, nullptr, nullptr, &id), 0);
    EXPECT_EQ(int(pixel), 2);
    EXPECT_EQ(int(chroma), 1);
    EXPECT_EQ(int(space), 8);
    EXPECT_EQ(int(order), 256);
    // Only the first and last of the identifier's bytes are compared, as they lie in memory.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&id)[0], 0xC9);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&id)[15], 0x27);

    // Replacing the storage callback is logged once, at level 1.
    drusk::LogCapture capture;
    lorn::Host other;
    // Only a non-null pointer to store: the object behind it is the host's, not a storage
    // callback, so no storage method may be called through it.
    auto* callback = reinterpret_cast<Vesk::IStorageCallback*>(other.Unknown());
    EXPECT_EQ(provider->SetStorageCallback(callback), 0);
    // The first call finds no callback to replace, as the null one was refused earlier, and logs
    // nothing. The second counts as a replacement even though the pointer is the same.
    EXPECT_EQ(provider->SetStorageCallback(callback), 0);
    const auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "OstrelSampleMapping::SetStorageCallback.  Replacing existing callback.");
    EXPECT_EQ(records[0].level, 1);
}

}  // namespace
