// The host's QuickTime container over ffmpeg-made proxies: the AAF view, the sample index against
// ffprobe's packets, and decoded pictures and sound against ffmpeg's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/quicktime.h"
#include "qt_aaf.h"
#include "vesk_test/support.h"

namespace {

using namespace lorn::id;
using vesk_test::ShellQuote;

// `out` := `from` as another of its interfaces.
template <class T, class U>
void As(const LornPtr<T>& from, const lornUID& iid, LornPtr<U>& out) {
    // A failed ASSERT ends this helper and marks the test failed, but does not return from the
    // calling test.
    ASSERT_EQ(from->QueryInterface(iid, out.OutArg()), LORN_OK);
}

// One line of ffprobe's packet list: the size in bytes, the byte offset in the file, and whether
// the packet is flagged as a key frame.
struct Packet {
    uint64_t size = 0;
    uint64_t position = 0;
    bool key = false;
};

// One row holds both what ffmpeg is told to make and what the container must report about it. Rows
// are filled by position, so a new field in the middle shifts the values after it; `videoOptions`
// is last and has a default, so most rows leave it out.
struct Proxy {
    const char* name;  // also the case name
    const char* extension;
    const char* rate;  // ffmpeg's rate text
    int width;
    int height;
    double seconds;
    const char* sound;  // sound codec
    // The edit rate expected in the AAF view, which need not be ffmpeg's fraction: 24000/1001 is
    // expected as 2398/100.
    int32_t aafRateNumerator;
    int32_t aafRateDenominator;
    const char* timecode;
    // The timecode as a count of frames. For 00:59:59:24 at 25 that is 3599 seconds times 25, plus
    // 24, which gives 89999.
    int64_t startFrame;
    // The picture rate rounded to a whole number, so 30000/1001 gives 30.
    uint16_t fps;
    bool drop;
    const char* videoOptions = "";
};

// Other tests pick rows by index: 0 for an MP4, 1 for a MOV and 3 for the large pictures. Add new
// rows at the end.
const Proxy kProxies[] = {
    {"mp4_25", "MP4", "25", 320, 180, 2.0, "aac", 25, 1, "01:00:00:00", 90000, 25, false},
    // Drop frame: 108000 numbers less two for each of the 54 minutes not a multiple of ten.
    {"mov_2997", "MOV", "30000/1001", 320, 180, 2.0, "pcm_s16le", 30000, 1001, "01:00:00;00", 107892, 30, true},
    {"mp4_23976", "MP4", "24000/1001", 320, 180, 2.0, "aac", 2398, 100, "01:00:00:00", 86400, 24, false},
    {"mov_1080", "MOV", "25", 1920, 1080, 0.4, "aac", 25, 1, "00:59:59:24", 89999, 25, false},
    // Open groups: key frames whose following pictures in the file are shown before them.
    {"mp4_open_gop", "MP4", "25", 320, 180, 2.0, "aac", 25, 1, "01:00:00:00", 90000, 25, false,
     "-x264-params open-gop=1:keyint=12:min-keyint=12:scenecut=0"},
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
std::string PrintName(const ::testing::TestParamInfo<Proxy>& info) { return info.param.name; }
// gtest finds this by argument type and prints the row's name on failure, not the bytes of the
// struct.
void PrintTo(const Proxy& proxy, std::ostream* out) { *out << proxy.name; }

class QuickTimeTest : public ::testing::Test {
protected:
    // The container has to be registered under its class id before Open asks the factory for it.
    // This runs before each test, so registering again in the same process must also succeed.
    void SetUp() override {
        VESK_REQUIRE_TOOL("ffmpeg");
        VESK_REQUIRE_TOOL("ffprobe");
        dir_ = vesk_test::ScratchDir();
        ASSERT_TRUE(lorn::RegisterHostComponent(CompID_qtMSPGuid, &lorn::CreateQuickTimeContainer));
    }
    // The test body's own pointers are gone by now, but `container_` is a member and would outlive
    // this check, so it is released first. After that no AAF object may be left alive.
    void TearDown() override {
        container_.Reset();
        EXPECT_EQ(cravel::LiveObjectCount(), 0);
    }

    // Makes a file with three streams: a test picture as track 0 and two mono tones, 440 Hz and
    // 1000 Hz, as tracks 1 and 2. The tones differ, so swapped sound tracks would show. Key frames
    // come at least every 12 pictures and up to two B-frames are allowed, so file order and
    // display order can differ. The sources have no end of their own; -t sets the length.
    std::string Make(const Proxy& proxy) {
        // The part before the extension is what the AAF view must give as the master mob's name.
        const std::string path = dir_ + "/0001AB." + proxy.extension;
        std::ostringstream args;
        args << "ffmpeg -v error -y -f lavfi -i testsrc2=size=" << proxy.width << "x" << proxy.height
             << ":rate=" << proxy.rate << " -f lavfi -i sine=f=440:r=48000 -f lavfi -i sine=f=1000:r=48000 -t "
             << proxy.seconds << " -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -g 12 -bf 2 -pix_fmt yuv420p "
             << proxy.videoOptions << " -c:a " << proxy.sound << " -ac 1 -timecode " << ShellQuote(proxy.timecode)
             << " " << ShellQuote(path);
        const auto run = vesk_test::Run(args.str());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return path;
    }

    // A container made through the host's factory for `path`.
    void Open(const std::string& path) {
        // Taking a path is not yet a verdict on the file: SetFilePath must succeed for missing and
        // damaged files too, and the queries made later refuse them. A container takes one path,
        // so setting it again fails and another file needs a new container.
        ASSERT_EQ(host_.Factory()->CreateInstance(CompID_qtMSPGuid, nullptr, IID_IMediaContainer2, container_.OutArg()),
                  LORN_OK);
        LornPtr<ILornString> text;
        ASSERT_EQ(lorn::CreateString(&text), LORN_OK);
        ASSERT_EQ(text->SetText(kLornUTF8, path.c_str(), -1), LORN_OK);
        ASSERT_EQ(container_->SetFilePath(text.get()), LORN_OK);
        EXPECT_EQ(container_->SetFilePath(text.get()), LORN_E_FAIL);
    }

    std::vector<Packet> Packets(const std::string& path, int stream) {
        // ffprobe writes the fields in its own order, which is the order the scan below reads them
        // in. A line looks like 1234,48,K__ where the K marks a key frame.
        const auto run = vesk_test::Run("ffprobe -v error -select_streams " + std::to_string(stream) +
                                        " -show_entries packet=size,pos,flags -of csv=p=0 " + ShellQuote(path));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<Packet> packets;
        std::istringstream lines(run.output);
        std::string line;
        while (std::getline(lines, line)) {
            // Room for the seven characters that %7s may store, plus the terminating zero.
            char flags[8] = {};
            unsigned long long size = 0, position = 0;
            // A line without all three fields, such as one whose position is N/A, is skipped. The
            // packet count then no longer agrees with the container's index and the test fails
            // there.
            if (std::sscanf(line.c_str(), "%llu,%llu,%7s", &size, &position, flags) == 3) {
                packets.push_back(Packet{size, position, flags[0] == 'K'});
            }
        }
        return packets;
    }

    std::string Probe(const std::string& path, const std::string& entries) {
        const auto run = vesk_test::Run("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                        " -of default=nw=1:nk=1 " + ShellQuote(path));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Keeps the first line alone. Without a line break `find` gives npos, and `substr` then
        // returns the whole output.
        return run.output.substr(0, run.output.find('\n'));
    }

    std::vector<uint8_t> Decoded(const std::string& path, const std::string& args) {
        // The same file is overwritten by every call. The bytes are read back before returning, so
        // earlier results stay valid.
        const std::string raw = dir_ + "/decoded.raw";
        const auto run =
            vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(path) + " " + args + " " + ShellQuote(raw));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return vesk_test::ReadFileBytes(raw);
    }

    // What ProvideSampleRange puts into a host buffer for the range.
    std::vector<uint8_t> Provide(Vesk::ISampleProvider2* provider, uint32_t track, uint64_t first, uint64_t count,
                                 int32_t* result) {
        // A new buffer for each call, so bytes of an earlier read can't pass for this one's. The
        // range has to be set on the buffer before the provider is asked, since ProvideSampleRange
        // is given just the buffer and the track.
        LornPtr<Vesk::IAVBuffer> buffer;
        EXPECT_EQ(host_.Factory()->CreateInstance(CompID_AVBuffer, nullptr, IID_IAVBuffer, buffer.OutArg()), LORN_OK);
        EXPECT_EQ(buffer->SetSampleRange(track, first, count), LORN_OK);
        *result = provider->ProvideSampleRange(buffer.get(), track);
        LornPtr<ILornBuffer> memory;
        EXPECT_EQ(buffer->GetMemory(&memory), LORN_OK);
        uint32_t state = 0;
        uint64_t size = 0;
        EXPECT_EQ(memory->GetState(&state, nullptr, &size, nullptr), LORN_OK);
        void* data = nullptr;
        EXPECT_EQ(memory->GetData(&data), LORN_OK);
        // Bytes are returned when the call succeeded, the buffer says it is filled and there is
        // memory behind it. Otherwise the result is empty, and callers look at `result` to tell a
        // failure from a packet that holds no sound.
        if (*result != LORN_OK || state != kLornBufferFilled || data == nullptr) {
            return {};
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }

    // Expects a file to be taken by SetFilePath and then turned down by the queries: not
    // supported, no sample mapping, no clips, and the mapping pointer still null. The container is
    // reset at the end so that several files can be tried in one test.
    void ExpectRefused(const std::string& path) {
        Open(path);
        EXPECT_EQ(container_->IsContainerSupported(), 0);
        LornPtr<Vesk::ISampleMapping> mapping;
        EXPECT_EQ(container_->GetSampleMapping(&mapping), LORN_E_UNEXPECTED);
        EXPECT_EQ(mapping.get(), nullptr);
        LornPtr<Vesk::IAAFClips> clips;
        EXPECT_EQ(container_->GetAAFMasterClips(&clips), LORN_E_UNEXPECTED);
        container_.Reset();
    }

    lorn::Host host_;
    std::string dir_;
    LornPtr<Vesk::IMediaContainer2> container_;
};

class QuickTimeProxyTest : public QuickTimeTest, public ::testing::WithParamInterface<Proxy> {};

// Reads one mob of the view by kind.
void MobOfKind(IAAFHeader* header, aafMobKind_t kind, LornPtr<IAAFMob>& out, aafNumSlots_t* count) {
    // Hands back how many mobs of `kind` there are and the first of them in the header's order.
    // With kAAFAllMob the count covers the whole file.
    ASSERT_EQ(header->CountMobs(kind, count), AAFRESULT_SUCCESS);
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> mobs;
    ASSERT_EQ(header->GetMobs(&criterion, &mobs), AAFRESULT_SUCCESS);
    ASSERT_EQ(mobs->NextOne(&out), AAFRESULT_SUCCESS);
}

// Checks one slot through three interfaces: the slot gives its id, its timeline form the edit
// rate, and its segment, seen as a component, the length in edit units.
void ExpectSlot(IAAFMob* mob, aafUInt32 index, aafSlotID_t id, aafRational_t rate, aafLength_t length) {
    LornPtr<IAAFMobSlot> slot;
    ASSERT_EQ(mob->GetSlotAt(index, &slot), AAFRESULT_SUCCESS);
    aafSlotID_t slotId = 0;
    EXPECT_EQ(slot->GetSlotID(&slotId), AAFRESULT_SUCCESS);
    EXPECT_EQ(slotId, id);
    LornPtr<IAAFTimelineMobSlot> timeline;
    As(slot, IID_IAAFTimelineMobSlot, timeline);
    aafRational_t editRate{};
    EXPECT_EQ(timeline->GetEditRate(&editRate), AAFRESULT_SUCCESS);
    // The two parts are compared separately, so an equal but reduced fraction such as 1199/50 for
    // 2398/100 would fail.
    EXPECT_EQ(editRate.numerator, rate.numerator);
    EXPECT_EQ(editRate.denominator, rate.denominator);
    LornPtr<IAAFSegment> segment;
    ASSERT_EQ(slot->GetSegment(&segment), AAFRESULT_SUCCESS);
    LornPtr<IAAFComponent> component;
    As(segment, IID_IAAFComponent, component);
    aafLength_t segmentLength = 0;
    EXPECT_EQ(component->GetLength(&segmentLength), AAFRESULT_SUCCESS);
    EXPECT_EQ(segmentLength, length);
}

// Goes through one proxy in the order a host would: the AAF view, the sample index, the pictures,
// then the sound. What the container reports is compared with ffprobe's listing and ffmpeg's
// decode of the same file.
TEST_P(QuickTimeProxyTest, AAFViewIndexPicturesAndSound) {
    const Proxy& proxy = GetParam();
    const std::string path = Make(proxy);
    Open(path);
    ASSERT_EQ(container_->IsContainerSupported(), 1);
    // The frame count comes from the file as written, not from length times rate, and is the
    // expected length of every slot and of the picture descriptor.
    const auto frames = static_cast<aafLength_t>(std::stoll(Probe(path, "stream=nb_frames")));
    ASSERT_GT(frames, 0);

    // The AAF view: master, file and physical mob, each slot at the picture rate and in frames.
    {
        // The view has a scope of its own, so its pointers are released before the index and the
        // decoding are tested.
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(container_->GetAAFMasterClips(&clips), LORN_OK);
        ASSERT_EQ(clips->Count(), 1u);
        LornPtr<IAAFFile> file;
        ASSERT_EQ(clips->GetMetadata(0, &file), LORN_OK);
        LornPtr<IAAFHeader> header;
        ASSERT_EQ(file->GetHeader(&header), AAFRESULT_SUCCESS);
        LornPtr<IAAFMob> first;
        aafNumSlots_t count = 0;
        // Asking for any kind must give the master mob first, which the query for its interface
        // below confirms.
        MobOfKind(header.get(), kAAFAllMob, first, &count);
        EXPECT_EQ(count, 3u);
        LornPtr<IAAFMasterMob> isMaster;
        EXPECT_EQ(first->QueryInterface(IID_IAAFMasterMob, isMaster.OutArg()), AAFRESULT_SUCCESS);
        wchar_t name[64] = {};
        // The size is given in bytes, not in characters, hence sizeof of the wchar_t array.
        EXPECT_EQ(first->GetName(name, sizeof name), AAFRESULT_SUCCESS);
        EXPECT_EQ(std::wstring(name), L"0001AB");
        const aafRational_t rate{proxy.aafRateNumerator, proxy.aafRateDenominator};
        LornPtr<IAAFMob> master, fileMob, physical;
        MobOfKind(header.get(), kAAFMasterMob, master, &count);
        EXPECT_EQ(count, 1u);
        MobOfKind(header.get(), kAAFFileMob, fileMob, &count);
        EXPECT_EQ(count, 1u);
        MobOfKind(header.get(), kAAFPhysicalMob, physical, &count);
        EXPECT_EQ(count, 1u);
        for (IAAFMob* mob : {master.get(), fileMob.get()}) {
            aafNumSlots_t slots = 0;
            EXPECT_EQ(mob->CountSlots(&slots), AAFRESULT_SUCCESS);
            EXPECT_EQ(slots, 3u);
            // One slot per stream, with ids starting at 1. The sound slots too run at the picture
            // rate and count frames, although the sound is sampled at 48000 Hz.
            for (aafUInt32 i = 0; i < 3; ++i) {
                ExpectSlot(mob, i, i + 1, rate, frames);
            }
        }
        aafNumSlots_t slots = 0;
        EXPECT_EQ(physical->CountSlots(&slots), AAFRESULT_SUCCESS);
        EXPECT_EQ(slots, 4u);
        // One slot more than the other mobs, with ids starting at 0: slot 0 holds the timecode.
        for (aafUInt32 i = 0; i < 4; ++i) {
            ExpectSlot(physical.get(), i, i, rate, frames);
        }
        // The physical mob's timecode, from the file's tag.
        LornPtr<IAAFMobSlot> slot;
        // From slot to timecode there are three steps: the slot's segment is a sequence, the
        // sequence's first component is the timecode.
        ASSERT_EQ(physical->GetSlotAt(0, &slot), AAFRESULT_SUCCESS);
        aafUInt32 physicalNumber = 0;
        EXPECT_EQ(slot->GetPhysicalNum(&physicalNumber), AAFRESULT_SUCCESS);
        EXPECT_EQ(physicalNumber, 1u);
        LornPtr<IAAFSegment> segment;
        ASSERT_EQ(slot->GetSegment(&segment), AAFRESULT_SUCCESS);
        LornPtr<IAAFSequence> sequence;
        As(segment, IID_IAAFSequence, sequence);
        LornPtr<IAAFComponent> component;
        ASSERT_EQ(sequence->GetComponentAt(0, &component), AAFRESULT_SUCCESS);
        LornPtr<IAAFTimecode> timecode;
        As(component, IID_IAAFTimecode, timecode);
        aafTimecode_t value{};
        EXPECT_EQ(timecode->GetTimecode(&value), AAFRESULT_SUCCESS);
        EXPECT_EQ(value.startFrame, proxy.startFrame);
        EXPECT_EQ(value.fps, proxy.fps);
        EXPECT_EQ(value.drop, proxy.drop ? kAAFTcDrop : kAAFTcNonDrop);
        // Confirms that the file carries the tag that was asked for, so the start frame above is
        // checked against a tag really present.
        EXPECT_EQ(Probe(path, "stream_tags=timecode"), proxy.timecode);
        // The file mob's multiple descriptor: the picture's first.
        LornPtr<IAAFSourceMob> source;
        As(fileMob, IID_IAAFSourceMob, source);
        LornPtr<IAAFEssenceDescriptor> essence;
        ASSERT_EQ(source->GetEssenceDescriptor(&essence), AAFRESULT_SUCCESS);
        LornPtr<IAAFMultipleDescriptor> multiple;
        As(essence, IID_IAAFMultipleDescriptor, multiple);
        aafUInt32 descriptors = 0;
        EXPECT_EQ(multiple->CountFileDescriptors(&descriptors), AAFRESULT_SUCCESS);
        EXPECT_EQ(descriptors, 3u);
        LornPtr<IAAFFileDescriptor> picture;
        // The descriptors follow the order of the streams: the picture at 0, the two sounds at 1
        // and 2.
        ASSERT_EQ(multiple->GetFileDescriptorAt(0, &picture), AAFRESULT_SUCCESS);
        LornPtr<IAAFCDCIDescriptor> cdci;
        As(picture, IID_IAAFCDCIDescriptor, cdci);
        aafLength_t length = 0;
        EXPECT_EQ(picture->GetLength(&length), AAFRESULT_SUCCESS);
        EXPECT_EQ(length, frames);
        LornPtr<IAAFDigitalImageDescriptor> image;
        As(picture, IID_IAAFDigitalImageDescriptor, image);
        aafUInt32 height = 0, width = 0;
        EXPECT_EQ(image->GetStoredView(&height, &width), AAFRESULT_SUCCESS);
        EXPECT_EQ(width, static_cast<aafUInt32>(proxy.width));
        EXPECT_EQ(height, static_cast<aafUInt32>(proxy.height));
        for (aafUInt32 i = 1; i < 3; ++i) {
            LornPtr<IAAFFileDescriptor> sound;
            ASSERT_EQ(multiple->GetFileDescriptorAt(i, &sound), AAFRESULT_SUCCESS);
            LornPtr<IAAFSoundDescriptor> isSound;
            As(sound, IID_IAAFSoundDescriptor, isSound);
        }
        std::string dump;
        // Dumping walks the view from the outside, so it fails if a part of the file object can't
        // be read.
        ASSERT_EQ(cravel::DumpFile(file.get(), cravel::DumpOptions{}, &dump), AAFRESULT_SUCCESS);
        EXPECT_NE(dump.find("Video File Format"), std::string::npos) << dump;
        // The file object is closed while its pointers are still held; the scope's end releases
        // them.
        EXPECT_EQ(file->Close(), AAFRESULT_SUCCESS);
    }

    // The index: every track's packets as ffprobe lists them.
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container_->GetSampleMapping(&mapping), LORN_OK);
    ASSERT_EQ(mapping->GetNumberOfTracks(), 3u);
    for (uint32_t track = 0; track < 3; ++track) {
        const std::vector<Packet> packets = Packets(path, static_cast<int>(track));
        uint64_t samples = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(track, &samples), LORN_OK);
        // An ASSERT, because the loop below uses the container's count to index ffprobe's list.
        ASSERT_EQ(samples, packets.size()) << "track " << track;
        if (track == 0) {
            EXPECT_EQ(samples, static_cast<uint64_t>(frames));
        }
        for (uint64_t i = 0; i < samples; ++i) {
            uint64_t size = 0, position = 0, properties = 0;
            ASSERT_EQ(mapping->GetSampleSize(track, i, &size), LORN_OK);
            ASSERT_EQ(mapping->GetSamplePosition(track, i, &position), LORN_OK);
            ASSERT_EQ(mapping->GetSampleProperties(track, i, &properties, nullptr), LORN_OK);
            // Sample numbers in the index follow the packets' order in the file. With B-frames
            // that is not the order in which pictures are shown.
            EXPECT_EQ(size, packets[i].size) << track << "/" << i;
            EXPECT_EQ(position, packets[i].position) << track << "/" << i;
            // Bit 0x400 of the properties must be set for exactly those packets that ffprobe flags
            // as key frames.
            EXPECT_EQ((properties & 0x400) != 0, packets[i].key) << track << "/" << i;
        }
        uint64_t size = 0;
        // Samples count from 0, so the count itself is the first number out of range.
        EXPECT_EQ(mapping->GetSampleSize(track, samples, &size), LORN_E_BOUNDS);
    }
    // A track that does not exist is answered as a bad argument, not as out of bounds, even though
    // the out pointer is null as well.
    EXPECT_EQ(mapping->GetSampleSize(3, 0, nullptr), LORN_E_INVALIDARG);

    // Pictures: ffmpeg's planar 4:2:0 decode, in order, then at random samples.
    LornPtr<Vesk::ISampleProvider2> provider;
    As(mapping, IID_ISampleProvider2, provider);
    LornPtr<Vesk::IUncompressedImageProvider> images;
    As(mapping, IID_IUncompressedImageProvider, images);
    uint16_t alignment = 0;
    uint64_t pictureBytes = 0;
    ASSERT_EQ(images->GetWorkingImageBufferRequirements(0, &alignment, &pictureBytes), LORN_OK);
    // One byte of brightness per pixel and two colour planes of a quarter the size: 320 by 180
    // gives 57600 + 14400 + 14400 = 86400 bytes.
    EXPECT_EQ(pictureBytes, uint64_t(proxy.width) * proxy.height * 3 / 2);
    const std::vector<uint8_t> pictures = Decoded(path, "-map 0:v -pix_fmt yuv420p -f rawvideo");
    // The comparisons below step through `pictures` in strides of `pictureBytes`, so the total has
    // to be exact.
    ASSERT_EQ(pictures.size(), pictureBytes * static_cast<uint64_t>(frames));
    // Here the sample number counts pictures in the order ffmpeg puts them out, which is display
    // order, unlike the packet order checked above. The container therefore has to reorder when it
    // decodes.
    auto expectPicture = [&](uint64_t sample) {
        int32_t result = 0;
        const std::vector<uint8_t> got = Provide(provider.get(), 0, sample, 1, &result);
        ASSERT_EQ(result, LORN_OK) << sample;
        // The size is compared first, so memcmp reads no further than `got` reaches. Wrapping it
        // in a plain condition keeps a failure from printing whole pictures.
        ASSERT_TRUE(got.size() == pictureBytes &&
                    std::memcmp(got.data(), pictures.data() + sample * pictureBytes, pictureBytes) == 0)
            << "picture " << sample;
    };
    // Paired with Cleanup(0) at the end of the test. The sound tracks are read here without a
    // Setup of their own.
    ASSERT_EQ(provider->Setup(0), LORN_OK);
    for (uint64_t sample = 0; sample < static_cast<uint64_t>(frames); ++sample) {
        expectPicture(sample);
    }
    // A fixed seed gives the same jumps in every run, so a failure can be repeated. Jumps
    // backwards and into the middle of a group make the decoder start again from an earlier key
    // frame.
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i) {
        expectPicture(random() % static_cast<uint64_t>(frames));
    }
    int32_t result = 0;
    // One past the last picture: the call must say so and hand over nothing.
    EXPECT_TRUE(Provide(provider.get(), 0, static_cast<uint64_t>(frames), 1, &result).empty());
    EXPECT_EQ(result, LORN_E_BOUNDS);

    // Sound: each stream as ffmpeg decodes it to 16-bit PCM, packet ranges in order and at random.
    for (uint32_t track = 1; track < 3; ++track) {
        const std::vector<uint8_t> pcm =
            Decoded(path, "-map 0:" + std::to_string(track) + " -f s16le");
        uint64_t samples = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(track, &samples), LORN_OK);
        // In order, one packet at a time: where each packet's sound begins in ffmpeg's decode.
        std::vector<size_t> starts{0};
        std::vector<uint8_t> whole;
        for (uint64_t sample = 0; sample < samples; ++sample) {
            const std::vector<uint8_t> part = Provide(provider.get(), track, sample, 1, &result);
            // Success is all that is asked of a single packet; how much sound it yields is checked
            // through the total below.
            ASSERT_EQ(result, LORN_OK);
            whole.insert(whole.end(), part.begin(), part.end());
            starts.push_back(whole.size());
        }
        ASSERT_EQ(whole.size(), pcm.size()) << "track " << track;
        EXPECT_TRUE(whole == pcm) << "track " << track;
        // Out of order (a fresh start a few packets ahead), single packets and runs of five.
        for (int i = 0; i < 8; ++i) {
            const uint64_t count = i % 2 == 0 ? 1 : 5;
            // Adding one lets the range reach the last packet: with 94 packets and a run of five
            // the first may be 0 to 89, and 89 covers 89 to 93. The track must hold at least five
            // packets, or the unsigned subtraction wraps.
            const uint64_t sample = random() % (samples - count + 1);
            const std::vector<uint8_t> part = Provide(provider.get(), track, sample, count, &result);
            ASSERT_EQ(result, LORN_OK);
            // The sound after a jump must match the continuous decode byte for byte. Codecs that
            // carry state from packet to packet need a few earlier packets decoded first for that.
            EXPECT_TRUE(part.size() == starts[sample + count] - starts[sample] &&
                        std::equal(part.begin(), part.end(), pcm.begin() + static_cast<ptrdiff_t>(starts[sample])))
                << "track " << track << " packets " << sample << "+" << count << " size " << part.size() << " want "
                << starts[sample + count] - starts[sample];
        }
    }
    EXPECT_EQ(provider->Cleanup(0), LORN_OK);
}

INSTANTIATE_TEST_SUITE_P(Proxies, QuickTimeProxyTest, ::testing::ValuesIn(kProxies), PrintName);

// Tags the container reads as they are, and tags it reads as 00:00:00:00.
TEST(QuickTimeTimecode, TagsAtTheRoundedPictureRate) {
    // Drop frame skips two numbers a minute at 30 and four at 60, except in every tenth minute. So
    // 00:01:00;02 is 1802 - 2 = 1800, 00:10:00;00 is 18000 - 18 = 17982, and one hour at 60 is
    // 216000 - 4 * 54 = 215784.
    const struct {
        const char* tag;
        int32_t numerator;
        int32_t denominator;
        int64_t frame;
        bool drop;
        uint16_t fps;
    } cases[] = {
        {"10:00:00:00", 25, 1, 900000, false, 25},
        {"00:01:00;02", 30000, 1001, 1800, true, 30},
        {"00:10:00;00", 30000, 1001, 17982, true, 30},
        {"01:00:00;00", 60000, 1001, 215784, true, 60},
        {"00:00:01:00", 24000, 1001, 24, false, 24},
        {"00:00:01;00", 25, 1, 25, false, 25},  // no drop frame at 25
        {"", 25, 1, 0, false, 25},
        {"00:00:00:25", 25, 1, 0, false, 25},  // a frame number past the rate
        {"00:61:00:00", 25, 1, 0, false, 25},
        {"01:00:00:00 ", 25, 1, 0, false, 25},
        {"junk", 25, 1, 0, false, 25},
    };
    for (const auto& c : cases) {
        const lorn::qt::StartTimecode start = lorn::qt::ParseTimecode(c.tag, c.numerator, c.denominator);
        // A tag that can't be read gives frame 0 without drop, yet the rate still comes from the
        // picture: the frame rate is expected as 25 in those rows too.
        EXPECT_EQ(start.frame, c.frame) << c.tag;
        EXPECT_EQ(start.drop, c.drop) << c.tag;
        EXPECT_EQ(start.fps, c.fps) << c.tag;
    }
}

// Host threads share one mapping: two read pictures in opposite directions, two read the sound
// streams, each gets what ffmpeg decodes.
TEST_F(QuickTimeTest, SeveralThreadsShareOneMapping) {
    // The large pictures are used here, with just 0.4 seconds of them, so decoding takes long
    // enough for the threads to overlap while the reference stays small.
    const std::string path = Make(kProxies[3]);
    Open(path);
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container_->GetSampleMapping(&mapping), LORN_OK);
    LornPtr<Vesk::ISampleProvider2> provider;
    As(mapping, IID_ISampleProvider2, provider);
    const std::vector<uint8_t> pictures = Decoded(path, "-map 0:v -pix_fmt yuv420p -f rawvideo");
    const std::vector<uint8_t> sound[2] = {Decoded(path, "-map 0:1 -f s16le"), Decoded(path, "-map 0:2 -f s16le")};
    uint64_t frames = 0;
    ASSERT_EQ(mapping->GetNumberOfSamples(0, &frames), LORN_OK);
    // Size of one picture in ffmpeg's output, 1920 * 1080 * 3 / 2 = 3110400 bytes.
    const uint64_t bytes = pictures.size() / frames;
    // The threads count what goes wrong and carry on, and the total is checked once after they
    // end. It is atomic because four threads may add to it at once.
    std::atomic<int> mismatches{0};
    auto readPictures = [&](bool backwards) {
        for (uint64_t i = 0; i < frames; ++i) {
            // With ten pictures, i = 0 asks for picture 9 and i = 9 for picture 0. Both threads
            // want different places in the same track for most of the run.
            const uint64_t sample = backwards ? frames - 1 - i : i;
            int32_t result = 0;
            // Every call makes its own buffer, so what the threads share is the host, the provider
            // and the mapping behind it.
            const std::vector<uint8_t> got = Provide(provider.get(), 0, sample, 1, &result);
            if (result != LORN_OK || got.size() != bytes ||
                std::memcmp(got.data(), pictures.data() + sample * bytes, bytes) != 0) {
                ++mismatches;
            }
        }
    };
    auto readSound = [&](uint32_t track) {
        uint64_t packets = 0;
        mapping->GetNumberOfSamples(track, &packets);
        std::vector<uint8_t> whole;
        for (uint64_t first = 0; first < packets; ++first) {
            int32_t result = 0;
            const std::vector<uint8_t> part = Provide(provider.get(), track, first, 1, &result);
            // Adds one when the comparison is true and nothing otherwise.
            mismatches += result != LORN_OK;
            whole.insert(whole.end(), part.begin(), part.end());
        }
        // Track 0 is the picture, so sound track 1 is compared with entry 0. The reference vectors
        // are just read, so they need no lock.
        mismatches += whole != sound[track - 1];
    };
    std::vector<std::thread> threads;
    threads.emplace_back(readPictures, false);
    threads.emplace_back(readPictures, true);
    threads.emplace_back(readSound, 1u);
    threads.emplace_back(readSound, 2u);
    for (std::thread& thread : threads) {
        // The lambdas hold references to local variables, so the threads have to end before the
        // count is read and before those variables go away.
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

// MPEG audio frames each carry their own channel mode, so one MP3 track can switch between stereo
// and mono. Every packet comes at the track's announced channel count, converted as ffmpeg converts
// the stream to that count; one packet at a time, across a switch, and the whole track at once.
TEST_F(QuickTimeTest, SoundWhoseChannelCountChangesComesAtTheTracksCount) {
    const struct {
        const char* name;
        std::vector<int> parts;  // the channel count of each stretch of the stream, in order
    } cases[] = {
        {"stereo_mono_stereo", {2, 1, 2}},  // mono frames widened
        {"mono_stereo_mono", {1, 2, 1}},    // stereo frames folded down
    };
    // Each case builds an MP3 stream with two changes of channel count, puts it in a MOV beside a
    // small picture, and compares what the container gives with ffmpeg's decode.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw MPEG audio streams without leading tag or info frame, so they join as one stream.
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const std::string part = dir_ + "/part" + std::to_string(i) + ".mp3";
            // In aevalsrc the bar separates the channels, so two expressions make a stereo tone
            // and one makes a mono tone.
            const std::string tones = c.parts[i] == 2 ? "0.25*sin(2*PI*440*t)|0.25*sin(2*PI*1000*t)"
                                                      : "0.25*sin(2*PI*660*t)";
            const auto run = vesk_test::Run("ffmpeg -v error -y -f lavfi -i " +
                                            ShellQuote("aevalsrc=" + tones + ":s=48000:d=0.2") +
                                            " -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 -f mp3 " +
                                            ShellQuote(part));
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(part);
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        const std::string mp3 = dir_ + "/joined.mp3";
        vesk_test::WriteFileBytes(mp3, joined);
        const std::string path = dir_ + "/" + c.name + ".MOV";
        // The sound is copied, not encoded again, since encoding would give the track one channel
        // count throughout.
        auto run = vesk_test::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.6 -i " +
                                  ShellQuote(mp3) + " -map 0 -map 1 -c:v libx264 -preset ultrafast -c:a copy " +
                                  ShellQuote(path));
        ASSERT_EQ(run.exitCode, 0) << run.output;

        // ffprobe's decode: the channel count and length of each frame (one frame a packet), and
        // the count the track announces.
        run = vesk_test::Run("ffprobe -v error -select_streams a:0 -show_entries frame=channels,nb_samples "
                             "-of csv=p=0 " + ShellQuote(path));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // ffprobe prints the number of samples before the channel count whatever order was asked
        // for, so the scan reads them in that order.
        std::vector<std::pair<int, int>> frames;  // (samples, channels)
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            int samples = 0, channels = 0;
            if (std::sscanf(line.c_str(), "%d,%d", &samples, &channels) == 2) {
                frames.emplace_back(samples, channels);
            }
        }
        // Equal neighbours are folded together: 2, 2, 1, 1, 2 becomes 2, 1, 2. Comparing this with
        // `parts` makes sure the file really switches, as the rest of the test would prove nothing
        // without a switch.
        std::vector<int> stretches;
        for (const auto& frame : frames) {
            if (stretches.empty() || stretches.back() != frame.second) {
                stretches.push_back(frame.second);
            }
        }
        ASSERT_EQ(stretches, c.parts) << run.output;
        run = vesk_test::Run("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 " +
                             ShellQuote(path));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const int announced = std::atoi(run.output.c_str());
        // The track announces the channel count of its first stretch: two in the first case, one
        // in the second.
        ASSERT_EQ(announced, c.parts[0]);
        // Forces the announced count on ffmpeg's whole output, so the stretches in between are
        // converted there as well.
        const std::vector<uint8_t> pcm = Decoded(path, "-map 0:1 -ac " + std::to_string(announced) + " -f s16le");

        Open(path);
        LornPtr<Vesk::ISampleMapping> mapping;
        ASSERT_EQ(container_->GetSampleMapping(&mapping), LORN_OK);
        uint32_t channels = 0;
        ASSERT_EQ(mapping->GetNumberOfChannels(1, &channels), LORN_OK);
        EXPECT_EQ(channels, static_cast<uint32_t>(announced));
        uint64_t packets = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(1, &packets), LORN_OK);
        // One packet per decoded frame, so frames[packet] describes the packet with the same
        // number.
        ASSERT_EQ(packets, frames.size());
        LornPtr<Vesk::ISampleProvider2> provider;
        As(mapping, IID_ISampleProvider2, provider);
        ASSERT_EQ(provider->Setup(1), LORN_OK);

        int32_t result = 0;
        std::vector<size_t> starts{0};
        std::vector<uint8_t> whole;
        for (uint64_t packet = 0; packet < packets; ++packet) {
            const std::vector<uint8_t> part = Provide(provider.get(), 1, packet, 1, &result);
            ASSERT_EQ(result, LORN_OK) << "packet " << packet;
            // Samples times channels times two bytes, with the track's count and not the packet's
            // own. A mono packet of 1152 samples in the stereo track must come as 1152 * 2 * 2 =
            // 4608 bytes; a stereo one in the mono track as 2304.
            ASSERT_EQ(part.size(), size_t(frames[packet].first) * announced * 2) << "packet " << packet;
            whole.insert(whole.end(), part.begin(), part.end());
            starts.push_back(whole.size());
        }
        ASSERT_EQ(whole.size(), pcm.size());
        EXPECT_TRUE(whole == pcm);

        // A run of packets across the first switch, read afresh, and the whole track at once.
        size_t change = 1;
        while (frames[change].second == frames[0].second) {
            ++change;
        }
        // Starts two packets before the switch, so a run of five covers two packets of the old
        // count and three from the switch on. If the switch is at packet 10, that is 8 to 12.
        const uint64_t first = change - 2;
        const std::vector<uint8_t> across = Provide(provider.get(), 1, first, 5, &result);
        ASSERT_EQ(result, LORN_OK);
        EXPECT_TRUE(across.size() == starts[first + 5] - starts[first] &&
                    std::equal(across.begin(), across.end(), pcm.begin() + static_cast<ptrdiff_t>(starts[first])))
            << "packets " << first << "+5";
        // The whole track in one call must give the same bytes as reading it packet by packet,
        // both switches included.
        EXPECT_TRUE(Provide(provider.get(), 1, 0, packets, &result) == pcm);
        EXPECT_EQ(result, LORN_OK);
        EXPECT_EQ(provider->Cleanup(1), LORN_OK);
        // The next case opens another file, so the provider, the mapping and the container of this
        // one are let go first.
        provider.Reset();
        mapping.Reset();
        container_.Reset();
    }
}

// Pictures not decoded as planar 4:2:0 are converted to it; narrow ones too, whose rows are
// shorter than the converter's widest store. Each against ffmpeg's own conversion.
TEST_F(QuickTimeTest, PicturesConvertedTo420AtAnyWidth) {
    // ffmpeg's yuv420p rounds the colour planes up for odd sizes. A picture 3 wide and 8 high
    // takes 24 bytes of brightness and two planes of 2 by 4, 40 bytes in all; one of 1 by 4 takes
    // 4 + 2 + 2 = 8.
    const struct {
        int width;
        int height;
        const char* format;
    } cases[] = {
        {64, 48, "yuv422p"}, {4, 6, "yuv444p"}, {3, 8, "yuv444p"}, {1, 4, "yuv444p"},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + c.format;
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name + ".MOV";
        // Cut from a larger picture in its own format, so that odd widths stay odd.
        const auto run = vesk_test::Run(
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4 -vf format=" +
            std::string(c.format) + ",crop=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
            ":0:0 -c:v libx264 -preset ultrafast -pix_fmt " + c.format + " " + ShellQuote(path));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<uint8_t> pictures = Decoded(path, "-map 0:v -pix_fmt yuv420p -f rawvideo");
        Open(path);
        LornPtr<Vesk::ISampleMapping> mapping;
        ASSERT_EQ(container_->GetSampleMapping(&mapping), LORN_OK);
        LornPtr<Vesk::ISampleProvider2> provider;
        As(mapping, IID_ISampleProvider2, provider);
        uint64_t frames = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(0, &frames), LORN_OK);
        ASSERT_GT(frames, 0u);
        int32_t result = 0;
        // All pictures are asked for in one range, so this also checks that they lie one after the
        // other in the buffer without gaps or padding, as in ffmpeg's raw output.
        const std::vector<uint8_t> got = Provide(provider.get(), 0, 0, frames, &result);
        EXPECT_EQ(result, LORN_OK);
        // Checked apart from the content, so a failure tells a wrong length from wrong pixels.
        EXPECT_EQ(got.size(), pictures.size());
        EXPECT_TRUE(got == pictures);
        provider.Reset();
        mapping.Reset();
        container_.Reset();
    }
}

// A card proxy carries its clip's material id in its last 76 bytes, the payload of a free box.
TEST_F(QuickTimeTest, TrailingMaterialIdBoxStillOpens) {
    const std::string path = Make(kProxies[0]);
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(path);
    // A box starts with its own length as a big-endian 32-bit number, header included, and then
    // its type: 8 bytes of header and 76 of payload make 84.
    const uint8_t box[8] = {0, 0, 0, 84, 'f', 'r', 'e', 'e'};
    bytes.insert(bytes.end(), box, box + 8);
    // The payload counts up from 0x06 to 0x51, so it is plainly not padding of zeros.
    for (int i = 0; i < 76; ++i) {
        bytes.push_back(static_cast<uint8_t>(0x06 + i));
    }
    // The box goes after everything else in the file, so the sample offsets stored in the tables
    // still hold.
    vesk_test::WriteFileBytes(path, bytes);
    Open(path);
    EXPECT_EQ(container_->IsContainerSupported(), 1);
    LornPtr<Vesk::ISampleMapping> mapping;
    ASSERT_EQ(container_->GetSampleMapping(&mapping), LORN_OK);
    // The extra box must not count as a track.
    EXPECT_EQ(mapping->GetNumberOfTracks(), 3u);
}

TEST_F(QuickTimeTest, FilesThatAreNotProxiesAreRefused) {
    const std::string proxy = Make(kProxies[1]);
    std::vector<uint8_t> bytes = vesk_test::ReadFileBytes(proxy);

    // Cut: the movie's tables (written last) are gone.
    const std::string cut = dir_ + "/CUT.MOV";
    // Keeps the first two thirds of the file. What is left begins like a proper MOV but has no
    // tables to index.
    vesk_test::WriteFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3));
    ExpectRefused(cut);

    // Tables first, then cut inside the media data: the index points past the end.
    const std::string fast = dir_ + "/FAST.MOV";
    // Copies the streams without encoding them; +faststart moves the tables in front of the media
    // data.
    auto run = vesk_test::Run("ffmpeg -v error -y -i " + ShellQuote(proxy) + " -map 0 -c copy -movflags +faststart " +
                              ShellQuote(fast));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    bytes = vesk_test::ReadFileBytes(fast);
    // The tables survive this cut whole, so reading them is not enough to notice it: the positions
    // they give have to be held against the file's real length.
    vesk_test::WriteFileBytes(fast, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    ExpectRefused(fast);

    std::vector<uint8_t> garbage(40000);
    // The fixed seed makes the same 40000 bytes in every run.
    std::mt19937 random(3);
    for (uint8_t& b : garbage) {
        b = static_cast<uint8_t>(random());
    }
    const std::string junk = dir_ + "/JUNK.MOV";
    vesk_test::WriteFileBytes(junk, garbage);
    ExpectRefused(junk);

    // An MP4 holding only a data stream: no picture.
    const std::string empty = dir_ + "/EMPTY.MP4";
    // The file is a complete MP4 with a single AAC sound stream, so it is the lack of a picture
    // that must lead to the refusal.
    run = vesk_test::Run("ffmpeg -v error -y -f lavfi -i sine=r=48000 -t 0.2 -c:a aac " + ShellQuote(empty));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ExpectRefused(empty);

    // Nothing exists at this path. Setting it must still succeed, and the refusal comes from the
    // queries as for the other files.
    ExpectRefused(dir_ + "/MISSING.MP4");
}

}  // namespace
