// The clip engine's lifecycle (locks, events, threads, teardown), its track queries, frame map,
// camera values, descriptors and KLV lengths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "frame/lornids.h"
#include "lorn/host.h"
#include "sc_mxf_file_trelkit.h"
#include "vesk_test/support.h"

namespace {

// A factory in front of the host's that counts the references held on it and keeps one
// reference of its own on everything it made, so a test can see what was given back.
class CountingFactory final : public ILornComponentFactory {
public:
    // The inner factory is kept as a plain pointer with no reference taken, so it has to outlive
    // this object. The tests ensure that by declaring the host first.
    explicit CountingFactory(ILornComponentFactory* inner) : m_Inner(inner) {}
    // Returns the extra reference that CreateInstance took on each object. For an object the
    // engine has already let go, this is the last one. It runs before the host is destroyed,
    // because locals go in reverse order of declaration.
    ~CountingFactory() {
        for (ILornUnknown* object : made) {
            object->Release();
        }
    }

    // Refuses every interface, so nobody gains a reference this way and the counter moves through
    // AddRef and Release alone.
    int32_t QueryInterface(const lornUID&, void** out) override {
        *out = nullptr;
        return LORN_E_NOINTERFACE;
    }
    // The count starts at 0, not at the 1 usual for a newly created COM-style object, and reaching
    // 0 deletes nothing because the factory lives on the stack. A reading of 0 therefore means
    // that every reference taken was handed back.
    uint32_t AddRef() override { return ++references; }
    uint32_t Release() override { return --references; }
    // Notes the request first, then forwards it. A refused request thus still shows up in
    // `components` and `interfaces` but not in `made`, and the three vectors share indices only as
    // long as no creation has failed.
    int32_t CreateInstance(const lornUID& componentId, ILornUnknown* outer, const lornUID& interfaceId,
                           void** out) override {
        components.push_back(componentId);
        interfaces.push_back(interfaceId);
        const int32_t result = m_Inner->CreateInstance(componentId, outer, interfaceId, out);
        if (result >= 0) {
            // Lock interfaces derive from ILornUnknown alone.
            ILornUnknown* object = static_cast<ILornUnknown*>(*out);
            // Keeps the object alive after the engine drops it. Without this reference
            // AllGivenBack would be asking for the count of an object that may already be
            // destroyed.
            object->AddRef();
            made.push_back(object);
        }
        return result;
    }
    int32_t GetClassFactory(const lornUID& componentId, const lornUID& interfaceId, void** out) override {
        return m_Inner->GetClassFactory(componentId, interfaceId, out);
    }
    int32_t IsComponentAvailable(const lornUID& componentId) override {
        return m_Inner->IsComponentAvailable(componentId);
    }
    int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& interfaceId, void** out) override {
        return m_Inner->GetTypeDefinition(typeId, interfaceId, out);
    }

    // True when every object made is held by this factory alone.
    bool AllGivenBack() const {
        // There is no call that reads a count, so the loop raises it and uses what Release
        // returns. An object held only here goes 1, 2, 1 and passes; one still held elsewhere goes
        // 2, 3, 2 and fails the check.
        for (ILornUnknown* object : made) {
            object->AddRef();
            if (object->Release() != 1) {
                return false;
            }
        }
        return true;
    }

    // Atomic, so that AddRef and Release may come from any thread; the vectors below have no such
    // protection.
    std::atomic<uint32_t> references{0};
    std::vector<lornUID> components;
    std::vector<lornUID> interfaces;
    // Successful creations in order, each holding one reference owned by this factory.
    std::vector<ILornUnknown*> made;

private:
    ILornComponentFactory* m_Inner;
};

// The inner scope destroys the engine while the factory is still there to be questioned. The path
// does not exist, which must not keep the engine from being built.
TEST(ClipEngine, CreatesNineLocksAndGivesEverythingBack) {
    lorn::Host host;
    CountingFactory factory(host.Factory());
    {
        CScMXFFileTrelkit engine(L"/nonexistent/clip.mxf", &factory, nullptr, 1.0f);
        EXPECT_EQ(factory.references, 1u);
        ASSERT_EQ(factory.made.size(), 9u);
        for (size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(factory.components[i], LornCompID_CriticalSection) << i;
            // Indices 0 to 7 ask for the plain lock interface and index 8 for the try-lock, all
            // nine from the same component.
            EXPECT_EQ(factory.interfaces[i], i < 8 ? IID_ILornLock : IID_ILornTryLock) << i;
        }
        // In creation order: the queue locks first, the try-lock last.
        EXPECT_EQ(static_cast<ILornUnknown*>(engine.m_DecodeQueueLock.get()), factory.made[0]);
        EXPECT_EQ(static_cast<ILornUnknown*>(engine.m_ReadQueueLock.get()), factory.made[1]);
        EXPECT_EQ(static_cast<ILornUnknown*>(engine.m_FrameLock.get()), factory.made[6]);
        EXPECT_EQ(static_cast<ILornUnknown*>(engine.m_AudioTryLock.get()), factory.made[8]);
        // Any non-negative result counts as success here, whereas Unlock has to return exactly
        // LORN_OK.
        EXPECT_GE(engine.m_AudioTryLock->TryLock(), 0);
        EXPECT_EQ(engine.m_AudioTryLock->Unlock(), LORN_OK);
        EXPECT_EQ(engine.GetNumberOfTracks(), 0u);
        EXPECT_FALSE(engine.m_Decoder.IsInitialized());
    }
    // The engine is gone by now, so both its reference on the factory and its references on the
    // nine locks must have been returned.
    EXPECT_EQ(factory.references, 0u);
    EXPECT_TRUE(factory.AllGivenBack());
}

// When a constructor throws, the destructor of that object does not run, so the members already
// built have to release what they hold. Each pass stops construction one lock later: n = 1 fails
// with nothing made, n = 9 with eight locks made.
TEST(ClipEngine, AFailingNthLockThrowsItsCodeAndLeaksNothing) {
    lorn::Host host;
    // As a signed value this is -2147483634. Being negative, it counts as a failure in
    // CountingFactory::CreateInstance, which then leaves `made` untouched.
    const int32_t code = static_cast<int32_t>(0x8000000Eu);
    for (uint32_t n = 1; n <= 9; ++n) {
        // A new factory for each pass, so its counts start from nothing.
        CountingFactory factory(host.Factory());
        lorn::FailCriticalSectionCreation(n, code);
        // Stays 0 if the constructor does not throw, and the comparison with the code then fails.
        int32_t thrown = 0;
        try {
            CScMXFFileTrelkit engine(L"/tmp/x.mxf", &factory, nullptr, 1.0f);
        } catch (int result) {
            thrown = result;
        }
        // Takes the forced failure off again before anything else creates locks; it is set through
        // a free function and not tied to this pass's factory.
        lorn::FailCriticalSectionCreation(0, 0);
        EXPECT_EQ(thrown, code) << n;
        EXPECT_EQ(factory.made.size(), n - 1) << n;
        EXPECT_EQ(factory.references, 0u) << n;
        EXPECT_TRUE(factory.AllGivenBack()) << n;
    }
}

// Four workers build 50 engines each, 200 in all. Every engine is destroyed right after its two
// events are set, so teardown meets threads that may just be waking.
TEST(ClipEngine, ConstructAndDestroyInALoopOnSeveralThreads) {
    lorn::Host host;
    std::vector<std::thread> workers;
    std::atomic<int> built{0};
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&]() {
            for (int i = 0; i < 50; ++i) {
                // Uses the host's factory directly, since the vectors in CountingFactory are not
                // made for several threads at once.
                CScMXFFileTrelkit engine(L"/nonexistent/clip.mxf", host.Factory(), nullptr, 0.5f);
                // A wake without a stop request leaves the threads waiting.
                engine.m_DecodeEvent->Set();
                engine.m_ReadEvent->Set();
                ++built;
            }
        });
    }
    // Joining comes before `built` is read, and before the host and the counter that the workers
    // use go out of scope.
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(built, 200);
}

TEST(ClipEngine, ScaleSetsTheDivisorAndTheSetUpRecord) {
    lorn::Host host;
    // Only the listed fractions 1, 1/2, 1/4, 1/8 and 1/16 give a divisor other than the fallback,
    // or 1 itself. Other values are not rounded: 0.3 gives 1 and not 3, and 0 gives 1 without a
    // division by zero.
    const std::pair<float, uint32_t> scales[] = {{1.0f, 1}, {0.5f, 2}, {0.25f, 4}, {0.125f, 8}, {0.0625f, 16},
                                                 {0.3f, 1}, {2.0f, 1}, {0.0f, 1}};
    for (const auto& [scale, divisor] : scales) {
        CScMXFFileTrelkit engine(L"", host.Factory(), nullptr, scale);
        EXPECT_EQ(engine.m_ScaleDivisor, divisor) << scale;
        const orvane_halden_mp4stp_decoder::BasicCtrl& control = engine.m_DecoderControl;
        // Fifteen values are written out and the language fills the other seven with zero, so
        // words 15 to 21 are checked to be 0. The divisor belongs in word 9.
        const uint32_t expected[22] = {16, 0, 16, 2, 4, 0, 0, 0, 0xFFFFFFFFu, divisor, 1, 0, 0, 0, 0x00010000u};
        for (size_t i = 0; i < 22; ++i) {
            // Word takes a byte offset, hence 4 * i; the 22 words cover bytes 0 to 87.
            EXPECT_EQ(control.Word(4 * i), expected[i]) << scale << " word " << i;
        }
        // Byte 58 lies inside word 14, which starts at byte 56. With the low byte first,
        // 0x00010000 puts its 1 in the third byte, so this looks at the same setting as a single
        // byte.
        EXPECT_EQ(control.bytes[58], 1);
        EXPECT_TRUE(engine.m_DecoderNeedsReset);
        EXPECT_EQ(engine.m_FrameLayout, 0);
        EXPECT_EQ(engine.m_PictureKind, 0);
        EXPECT_EQ(engine.m_EssenceHeaderLength, 0u);
        EXPECT_EQ(engine.m_ComponentDepth, 10u);
        EXPECT_FALSE(engine.m_IsStudioProfile);
    }
}

TEST(AutoResetEvent, ASetWakesOneWaitAndSetsBeforeItCountAsOne) {
    AutoResetEvent event;
    // A new event starts unset.
    EXPECT_FALSE(event.TryWait());
    event.Set();
    event.Set();
    event.Wait();
    // The single Wait used up both sets; an event that counted them would still be set here.
    EXPECT_FALSE(event.TryWait());

    // A waiter blocked first is woken by a later set.
    std::atomic<bool> woke{false};
    std::thread waiter([&]() {
        event.Wait();
        woke = true;
    });
    // The set may happen before the new thread reaches Wait. The event stays set until a wait
    // takes it, so the thread returns in either order.
    event.Set();
    waiter.join();
    EXPECT_TRUE(woke);
    // The thread's Wait reset the event, leaving nothing for a later wait.
    EXPECT_FALSE(event.TryWait());
}

// A first byte below 0x80 is the length itself. From 0x81 to 0x88 its low bits say how many
// big-endian bytes follow, so 83 01 00 00 gives 0x010000 = 65536. A lone 0x80 gives 0. More than
// eight length bytes are refused even when the value would fit, as in the 0x89 case, whose value
// is 1.
TEST(ClipEngine, RealDataLengthReadsTheBerLength) {
    struct Case {
        std::vector<uint8_t> length;  // the bytes after the 16-byte key
        // Not looked at when `refused` is set.
        uint64_t expected;
        bool refused;
    };
    const Case cases[] = {
        {{0x7F}, 127, false},
        {{0x00}, 0, false},
        {{0x80}, 0, false},
        {{0x81, 0xFF}, 255, false},
        {{0x83, 0x01, 0x00, 0x00}, 65536, false},
        {{0x84, 0x00, 0x12, 0x34, 0x56}, 0x123456, false},
        {{0x88, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0102030405060708ull, false},
        {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFFFFFull, false},
        {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, true},
        {{0xFF}, 0, true},
        {{0x83, 0x01, 0x00}, 0, true},  // a length byte missing
        {{}, 0, true},                   // no length at all
    };
    for (const Case& c : cases) {
        // Sixteen equal bytes stand where the key goes, as this function reads the length without
        // asking for a particular key.
        std::vector<uint8_t> bytes(16, 0x06);
        bytes.insert(bytes.end(), c.length.begin(), c.length.end());
        if (c.refused) {
            // EXPECT_THROW checks that an int is thrown but cannot see its value, so the call is
            // repeated below to compare the code with 6. If nothing were thrown, the repeat would
            // pass silently and only this line would report it.
            EXPECT_THROW(CScMXFFileTrelkit::GetRealDataLength(bytes.data(), bytes.size()), int) << int(c.length.size());
            try {
                CScMXFFileTrelkit::GetRealDataLength(bytes.data(), bytes.size());
            } catch (int code) {
                EXPECT_EQ(code, 6);
            }
        } else {
            EXPECT_EQ(CScMXFFileTrelkit::GetRealDataLength(bytes.data(), bytes.size()), c.expected);
        }
    }
}

// Key and length of an element, followed by `value` bytes of value.
std::vector<uint8_t> Element(std::vector<uint8_t> length, size_t value) {
    std::vector<uint8_t> bytes = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x01};
    bytes.reserve(bytes.size() + length.size() + value);  // no regrowth in insert, where GCC 12 sees a false bound
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.resize(bytes.size() + value, 0x5A);
    return bytes;
}

TEST(ClipEngine, AudioFrameSizeReadsOnlyKeyAndLength) {
    lorn::Host host;
    const std::string dir = vesk_test::ScratchDir();
    // Two elements; the second ends the file right after its length.
    std::vector<uint8_t> file = Element({0x83, 0x00, 0x00, 0x10}, 16);
    // Announces 0x00010000 = 65536 bytes of value and supplies none. Reading its size succeeds
    // only if the value itself is not touched.
    const std::vector<uint8_t> second = Element({0x84, 0x00, 0x01, 0x00, 0x00}, 0);
    file.insert(file.end(), second.begin(), second.end());
    const std::string path = dir + "/audio.mxf";
    vesk_test::WriteFileBytes(path, file);
    // Widens byte by byte, which is right only while the scratch path is plain ASCII.
    const std::wstring wide(path.begin(), path.end());
    CScMXFFileTrelkit engine(wide.c_str(), host.Factory(), nullptr, 1.0f);
    EXPECT_EQ(engine.GetAudioFrameSize(0), 16u);
    EXPECT_EQ(engine.GetAudioFrameSize(36), 65536u);

    // Shorter than key and length: the int 6.
    for (uint64_t offset : {uint64_t(41), uint64_t(file.size()), uint64_t(1) << 40}) {
        try {
            engine.GetAudioFrameSize(offset);
            // Reached only when the call returns instead of throwing.
            ADD_FAILURE() << offset;
        } catch (int code) {
            EXPECT_EQ(code, 6) << offset;
        }
    }
    const std::string shortPath = dir + "/short.mxf";
    vesk_test::WriteFileBytes(shortPath, Element({0x83, 0x00}, 0));  // one length byte short
    const std::wstring shortWide(shortPath.begin(), shortPath.end());
    CScMXFFileTrelkit cut(shortWide.c_str(), host.Factory(), nullptr, 1.0f);
    // The first length byte announces three more and the file ends after one of them.
    EXPECT_THROW(cut.GetAudioFrameSize(0), int);

    // An unopenable path reads nothing either.
    CScMXFFileTrelkit missing(L"/nonexistent/clip.mxf", host.Factory(), nullptr, 1.0f);
    EXPECT_THROW(missing.GetAudioFrameSize(0), int);
}

TEST(ClipEngine, DescriptorsOpenReadOnlyUnderASharedLock) {
    lorn::Host host;
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/Clip \xc3\xa9t\xc3\xa9.mxf";  // the engine converts the wide path to UTF-8
    vesk_test::WriteFileBytes(path, Element({0x10}, 16));
    CScMXFFileTrelkit engine(L"", host.Factory(), nullptr, 1.0f);
    EXPECT_EQ(engine.GetFileHandle(), -1);  // an empty path is never opened
    // The path is filled in after construction, and the earlier -1 must not stick: the next call
    // has to try the open again.
    engine.m_FilePath = (std::wstring(dir.begin(), dir.end()) + L"/Clip \u00e9t\u00e9.mxf").c_str();
    const int picture = engine.GetFileHandle();
    const int audio = engine.GetAudioFileHandle();
    ASSERT_NE(picture, -1);
    ASSERT_NE(audio, -1);
    // Picture and audio each get a descriptor of their own, and asking again returns the same one
    // rather than opening another.
    EXPECT_NE(picture, audio);
    EXPECT_EQ(engine.GetFileHandle(), picture);
    EXPECT_EQ(engine.GetAudioFileHandle(), audio);
    // F_GETFL returns status flags as well, so the mask leaves just the access mode.
    EXPECT_EQ(fcntl(picture, F_GETFL) & O_ACCMODE, O_RDONLY);

    // Another reader may share the file; a writer may not take it whole.
    const int other = open(path.c_str(), O_RDONLY);
    ASSERT_NE(other, -1);
    EXPECT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
    // Gives up the test's own shared lock, so the refusal that follows can only come from the
    // engine's.
    flock(other, LOCK_UN);
    // LOCK_NB turns what would be an endless wait into -1 with EWOULDBLOCK.
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
}

TEST(ClipEngine, AnUnopenablePathLeavesBothDescriptorsUnset) {
    lorn::Host host;
    const std::string dir = vesk_test::ScratchDir();
    const std::string path = dir + "/later.mxf";
    const std::wstring wide(path.begin(), path.end());
    CScMXFFileTrelkit engine(wide.c_str(), host.Factory(), nullptr, 1.0f);
    EXPECT_EQ(engine.GetFileHandle(), -1);
    EXPECT_EQ(engine.GetAudioFileHandle(), -1);
    EXPECT_EQ(engine.GetFileHandle(), -1);
    // A failed open is tried again: once the file exists it opens.
    vesk_test::WriteFileBytes(path, {1, 2, 3});
    // Three arbitrary bytes are enough, as getting the handle does not parse the content.
    EXPECT_NE(engine.GetFileHandle(), -1);
}

// Builds a frame whose offset differs from its sample number. The caller owns it until it is moved
// into a group with Push_Back.
std::unique_ptr<FRAMEINFO> Frame(uint64_t sample) {
    auto frame = std::make_unique<FRAMEINFO>();
    frame->Sample = sample;
    frame->Offset = 1000 + sample;
    frame->ReadOffset = frame->Offset;
    return frame;
}

TEST(FrameMap, GroupsFindTheirFrames) {
    CScFrameMapList map;
    EXPECT_EQ(map.GetFrame(0), nullptr);
    EXPECT_EQ(map.GetFrameGroupCnt(0), 0u);

    // Counted as frames arrive.
    map.CreateFrameGroup(0, 10, 0);
    EXPECT_FALSE(map.FixedCount);
    for (uint64_t s = 10; s < 13; ++s) {
        map.Push_Back(0, Frame(s));
    }
    EXPECT_EQ(map.GetFrameGroupCnt(0), 3u);
    EXPECT_EQ(map.GetFrame(9), nullptr);
    ASSERT_NE(map.GetFrame(10), nullptr);
    EXPECT_EQ(map.GetFrame(12)->Sample, 12u);
    EXPECT_EQ(map.GetFrame(13), nullptr);  // beyond the last group
    // The largest possible sample number must come out as not found, not wrap round into a group.
    EXPECT_EQ(map.GetFrame(~uint64_t(0)), nullptr);
    // Frames go only into a group that was created beforehand; an unknown key throws.
    EXPECT_THROW(map.Push_Back(7, Frame(0)), std::logic_error);

    // A counted group: its count stays, and a position it does not hold yet has no frame.
    CScFrameMapList fixed;
    fixed.CreateFrameGroup(0, 0, 5);
    EXPECT_TRUE(fixed.FixedCount);
    fixed.Push_Back(0, Frame(0));
    fixed.Push_Back(0, Frame(1));
    EXPECT_EQ(fixed.GetFrameGroupCnt(0), 5u);
    EXPECT_NE(fixed.GetFrame(1), nullptr);
    // Sample 2 is inside the announced range of 0 to 4 but only two frames were pushed, while 5 is
    // outside the range. Both give null, so callers have to check even for samples within the
    // count.
    EXPECT_EQ(fixed.GetFrame(2), nullptr);
    EXPECT_EQ(fixed.GetFrame(5), nullptr);

    // The first group with the key takes the frames; a later group is found by its range.
    CScFrameMapList two;
    two.CreateFrameGroup(0, 0, 2);
    two.CreateFrameGroup(1, 2, 2);
    two.Push_Back(0, Frame(0));
    two.Push_Back(0, Frame(1));
    two.Push_Back(1, Frame(2));
    EXPECT_EQ(two.GetFrame(1)->Sample, 1u);
    EXPECT_EQ(two.GetFrame(2)->Sample, 2u);
    // The second group covers samples 2 and 3 and holds only the frame for 2. Its count stays at
    // the announced 2 all the same.
    EXPECT_EQ(two.GetFrame(3), nullptr);
    EXPECT_EQ(two.GetFrameGroupCnt(1), 2u);
}

// Three frames get a decoded picture, and the middle one is not marked done. Clearing must pass
// over it, since its buffer is still being written.
TEST(FrameMap, ClearingDropsOnlyFinishedPictures) {
    CScFrameMapList map;
    map.CreateFrameGroup(0, 0, 0);
    for (uint64_t s = 0; s < 3; ++s) {
        std::unique_ptr<FRAMEINFO> frame = Frame(s);
        frame->DecodedBuffer = std::make_unique<uint8_t[]>(64);
        frame->DecodedSize = 64;
        // A count above zero does not protect a finished picture: clearing frees frames 0 and 2
        // and sets their counts to 0.
        frame->RefCount = 2;
        frame->DecodeDone = s != 1;  // frame 1 is still being decoded
        frame->ReadBuffer = std::make_unique<uint8_t[]>(8);
        map.Push_Back(0, std::move(frame));
    }
    map.ClearAllCompletedDecodeBuffers(0);
    for (uint64_t s : {0u, 2u}) {
        const FRAMEINFO* frame = map.GetFrame(s);
        EXPECT_EQ(frame->DecodedBuffer, nullptr);
        EXPECT_EQ(frame->DecodedSize, 0u);
        EXPECT_FALSE(frame->DecodeDone);
        EXPECT_EQ(frame->RefCount, 0);
        // Only the decoded side is reset; the bytes read from the file stay.
        EXPECT_NE(frame->ReadBuffer, nullptr);
    }
    EXPECT_NE(map.GetFrame(1)->DecodedBuffer, nullptr);
    EXPECT_EQ(map.GetFrame(1)->RefCount, 2);
    map.ClearAllCompletedDecodeBuffers(9);  // no such group: nothing happens
    map.ClearAllFrameGroups();
    EXPECT_TRUE(map.Groups.empty());
    EXPECT_EQ(map.GetFrame(1), nullptr);
}

// A clip of one 1080-line picture track of `frames` frames and four stereo audio tracks.
void AddTracks(CScMXFFileTrelkit& engine, uint64_t frames, bool picture = true) {
    if (picture) {
        auto track = std::make_unique<TrackInfo>();
        track->TrackType = TrackInfo::kPicture;
        track->LinkedTrackID = 2;
        track->VideoFormat.SampleCount = frames;
        track->VideoFormat.StoredWidth = 1920;
        track->VideoFormat.StoredHeight = 1080;
        // The group is announced with its full count and then filled completely, so every sample
        // below `frames` finds a frame.
        track->FrameMaps.CreateFrameGroup(0, 0, frames);
        for (uint64_t s = 0; s < frames; ++s) {
            track->FrameMaps.Push_Back(0, Frame(s));
        }
        engine.m_TrackList.push_back(std::move(track));
    }
    for (uint32_t n = 1; n <= 4; ++n) {
        auto track = std::make_unique<TrackInfo>();
        track->TrackType = TrackInfo::kSound;
        track->AudioTrackNumber = n;
        track->AudioFormat.Channels = 2;
        // 1920 audio samples go with each frame: 50 frames make 96000.
        track->AudioFormat.AudioSampleCount = frames * 1920;
        track->SampleMap.push_back(std::make_unique<SAMPLEINFO>());
        engine.m_TrackList.push_back(std::move(track));
        // One buffer set per sound track, added in step with it. With a picture track in front,
        // track t pairs with buffer set t - 1.
        engine.m_AudioBuffers.push_back(std::make_unique<DECODED_AUDIO_BUFFER_SET>());
    }
}

TEST(ClipEngine, TrackQueriesOfAPictureAndFourAudioTracks) {
    lorn::Host host;
    CScMXFFileTrelkit engine(L"/nonexistent/clip.mxf", host.Factory(), nullptr, 1.0f);
    AddTracks(engine, 50);
    ASSERT_EQ(engine.GetNumberOfTracks(), 5u);
    EXPECT_EQ(engine.GetTrackType(0), 'V');
    for (uint32_t t = 1; t <= 4; ++t) {
        EXPECT_EQ(engine.GetTrackType(t), 'A');
        EXPECT_EQ(engine.GetTrack(t)->AudioTrackNumber, t);
        // AddTracks does not set this on sound tracks, so it shows the default of an unlinked
        // track. The format tag, the buffer slot's -1 and the picture's compression below are
        // defaults too.
        EXPECT_EQ(engine.GetTrack(t)->LinkedTrackID, 0xFFFFFFFFu);
        EXPECT_EQ(engine.GetAudioChannelsOnTrack(t), 2u);
        EXPECT_EQ(engine.GetNumberOfSamples(t), 96000u);
        EXPECT_EQ(engine.GetVideoFormat(t), nullptr);
        ASSERT_NE(engine.GetAudioFormat(t), nullptr);
        EXPECT_EQ(engine.GetAudioFormat(t)->AudioFormatTag, 4096u);
    }
    EXPECT_EQ(engine.m_AudioBuffers.size(), 4u);
    EXPECT_EQ(engine.m_AudioBuffers[0]->Slots[2].Track, -1);
    EXPECT_EQ(engine.GetAudioChannelsOnTrack(0), 0u);
    // The valid indices are 0 to 4. Index 5 yields 0, null or false from the queries below rather
    // than an error.
    EXPECT_EQ(engine.GetAudioChannelsOnTrack(5), 0u);
    EXPECT_EQ(engine.GetNumberOfSamples(0), 50u);
    EXPECT_EQ(engine.GetNumberOfSamples(5), 0u);
    EXPECT_EQ(engine.GetTrack(5), nullptr);
    EXPECT_EQ(engine.GetAudioFormat(0), nullptr);
    ASSERT_NE(engine.GetVideoFormat(0), nullptr);
    EXPECT_EQ(engine.GetVideoFormat(0)->Compression, 0x7000u);
    EXPECT_EQ(engine.GetVideoFormat(0)->StoredHeight, 1080u);
    EXPECT_TRUE(engine.IsValidSample(0, 49));
    EXPECT_FALSE(engine.IsValidSample(0, 50));
    // Sound tracks are measured in audio samples, not frames, so the last valid one is 95999 where
    // the picture's is 49.
    EXPECT_TRUE(engine.IsValidSample(4, 95999));
    EXPECT_FALSE(engine.IsValidSample(4, 96000));
    EXPECT_FALSE(engine.IsValidSample(5, 0));

    // Queued requests and the tracks go with the engine; ASan sees anything left behind.
    engine.m_ReadQueue.push_back(std::make_unique<REQUEST_QUEUE_INFO>());
    engine.m_DecodeQueue.push_back(std::make_unique<REQUEST_QUEUE_INFO>());
    engine.ClearQueues();
    EXPECT_TRUE(engine.m_ReadQueue.empty());
    EXPECT_TRUE(engine.m_DecodeQueue.empty());
    // This request is still queued when the tracks are cleared, and the engine's destruction must
    // cope with that.
    engine.m_ReadQueue.push_back(std::make_unique<REQUEST_QUEUE_INFO>());
    engine.ClearTrackList();
    EXPECT_EQ(engine.GetNumberOfTracks(), 0u);
    // Gives the destructor live tracks and audio buffers to free, after the explicit clearing
    // above.
    AddTracks(engine, 3);
}

TEST(ClipEngine, AnAudioOnlyClipHasNoChannelsOnTrackZero) {
    lorn::Host host;
    CScMXFFileTrelkit engine(L"/nonexistent/clip.mxf", host.Factory(), nullptr, 1.0f);
    AddTracks(engine, 10, false);
    ASSERT_EQ(engine.GetNumberOfTracks(), 4u);
    EXPECT_EQ(engine.GetTrackType(0), 'A');
    // Track 0 reports no channels even though it is a sound track here with two, while its type
    // and audio format are reported as usual. Code that counts channels cannot take 0 to mean a
    // picture track.
    EXPECT_EQ(engine.GetAudioChannelsOnTrack(0), 0u);
    EXPECT_EQ(engine.GetAudioChannelsOnTrack(1), 2u);
    EXPECT_EQ(engine.GetVideoFormat(0), nullptr);
    EXPECT_NE(engine.GetAudioFormat(0), nullptr);
}

TEST(ClipEngine, CameraValuesRoundTripThroughTheFrame) {
    lorn::Host host;
    CScMXFFileTrelkit engine(L"/nonexistent/clip.mxf", host.Factory(), nullptr, 1.0f);
    AddTracks(engine, 4);
    // The frame exists but neither setter has run on it yet, so its values are not marked valid.
    EXPECT_FALSE(engine.GetAllCameraMetadata(2).Valid);

    CAMERA_METADATA camera;
    camera.IsoSensitivity = 800;
    camera.ExposureIndex = -3;
    camera.WhiteBalance = 5600;
    camera.CdlGamma = 7;
    camera.AscCdl = {{1, 2, 3}, {4, 5, 6}};
    camera.CameraAttributes = "lens 35mm";
    camera.CaptureFrameRate[0] = 24000;
    camera.CaptureFrameRate[1] = 1001;
    camera.AutoWhiteBalanceMode = 2;
    camera.GammaCode[0] = 9;
    camera.GammaCode[1] = 10;
    camera.CaptureGammaEquation[15] = 0xEE;
    camera.MarkerCoverage[0] = 99;  // user-defined: not taken by this setter
    engine.SetCameraMetadata(2, camera);

    CAMERA_METADATA user;
    user.MarkerCoverage[0] = 90;
    user.MarkerCoverage[1] = 100;
    user.MarkerAspectRatio[0] = 16;
    user.MarkerAspectRatio[1] = 9;
    user.RotaryShutterMode = 3;
    user.RawBlackCodeValue = 64;
    user.RawGrayCodeValue = 512;
    user.RawWhiteCodeValue = 940;
    user.IsoSensitivity = 1;  // camera value: not taken by this setter
    // Runs second on the same frame, so it must add its own fields without wiping the camera's. If
    // it copied IsoSensitivity too, the 800 checked below would read 1.
    engine.SetUserDefinedMetadata(2, user);

    const CAMERA_METADATA read = engine.GetAllCameraMetadata(2);
    EXPECT_TRUE(read.Valid);
    EXPECT_EQ(read.IsoSensitivity, 800);
    EXPECT_EQ(read.ExposureIndex, -3);
    EXPECT_EQ(read.WhiteBalance, 5600);
    EXPECT_EQ(read.CdlGamma, 7);
    EXPECT_EQ(read.AscCdl, camera.AscCdl);
    EXPECT_EQ(read.CameraAttributes, "lens 35mm");
    EXPECT_EQ(read.CaptureFrameRate[1], 1001);
    EXPECT_EQ(read.AutoWhiteBalanceMode, 2);
    EXPECT_EQ(read.GammaCode[1], 10);
    EXPECT_EQ(read.CaptureGammaEquation[15], 0xEE);
    EXPECT_EQ(read.MarkerCoverage[0], 90);
    EXPECT_EQ(read.MarkerCoverage[1], 100);
    EXPECT_EQ(read.MarkerAspectRatio[1], 9);
    EXPECT_EQ(read.RotaryShutterMode, 3u);
    EXPECT_EQ(read.RawBlackCodeValue, 64u);
    EXPECT_EQ(read.RawGrayCodeValue, 512u);
    EXPECT_EQ(read.RawWhiteCodeValue, 940u);
    // Setting frame 2 must not mark its neighbour valid.
    EXPECT_FALSE(engine.GetAllCameraMetadata(1).Valid);

    // A frame the map does not hold is left alone.
    engine.SetCameraMetadata(4, camera);
    EXPECT_FALSE(engine.GetAllCameraMetadata(4).Valid);
}

}  // namespace
