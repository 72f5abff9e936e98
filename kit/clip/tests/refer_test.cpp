// Handles, reference counts and guarded values: a handle keeps what it is bound to alive, a
// handle on an item keeps the item's clip alive too, the owner can let an item go while handles
// survive it, and counts stay right when many threads add and release references at once.
#include <hollin/audio.h>
#include <hollin/clip_status.h>
#include <hollin/config.h>
#include <hollin/video.h>

#include "AudioImp.h"
#include "VideoImp.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

// A clip stand-in: a counted owner of one audio item that lets the item go when it is destroyed.
class FakeClip : public CRefer {
public:
    explicit FakeClip(int* destroyed) : mx_destroyed(destroyed) {}
    ~FakeClip() override {
        if (mx_item) mx_item->ReleaseImp();
        ++*mx_destroyed;
    }
    using CRefer::getCount;
    CComponentImp* mx_item = nullptr;

private:
    int* mx_destroyed;
};

class TrackedAudio : public CAudioImp {
public:
    TrackedAudio(CRefer& parent, int* destroyed)
        : CAudioImp(3, "0001AB03.MXF", parent, INDEX_DEFAULT), mx_destroyed(destroyed) {}
    ~TrackedAudio() override { ++*mx_destroyed; }
    using CRefer::getCount;

private:
    int* mx_destroyed;
};

// The smallest clip interface there is, so a clip handle can be made without the clip facade.
class IFakeClip {
public:
    virtual ~IFakeClip() = default;
    virtual bool SetImp(IFakeClip* imp, CRefer* refer) = 0;
};
class FakeClipInterface : public IFakeClip {
public:
    bool SetImp(IFakeClip*, CRefer*) override { return false; }
};
using FakeClipHandle = CReferer<IFakeClip>;

// One clip with one item, as its owner makes them: the creators' references held by the test.
struct Scene {
    int clipsDestroyed = 0;
    int itemsDestroyed = 0;
    FakeClipInterface clipFace;
    FakeClip* clip = new FakeClip(&clipsDestroyed);
    TrackedAudio* item = new TrackedAudio(*clip, &itemsDestroyed);
    Scene() { clip->mx_item = item; }
    // What a bound audio handle answers for the channel, 0xFFFCFFF6 when unbound.
    static long Channel(CAudioGetting& handle) {
        unsigned long channel = 0;
        const long status = handle.GetChannelNo(channel);
        return status == CLIP_SUCCESS ? static_cast<long>(channel) : status;
    }
};

struct ReferCase {
    const char* name;
    std::function<void(Scene&)> run;
};

// Test names say which case failed; the parameter prints as its name.
void PrintTo(const ReferCase& c, std::ostream* out) { *out << c.name; }

const ReferCase kReferCases[] = {
    {"RebindToTheHeldObjectKeepsItAlive",
     [](Scene& s) {
         FakeClipHandle clipHandle;
         ASSERT_TRUE(clipHandle.SetImp(&s.clipFace, s.clip));
         s.clip->Release();  // the handle now holds the only reference
         ASSERT_EQ(s.clip->getCount(), 1u);
         EXPECT_TRUE(clipHandle.SetImp(&s.clipFace, s.clip));
         EXPECT_EQ(s.clipsDestroyed, 0);
         EXPECT_EQ(s.clip->getCount(), 1u);
         clipHandle.release();
         EXPECT_EQ(s.clipsDestroyed, 1);
         EXPECT_EQ(s.itemsDestroyed, 1);
     }},
    {"NullArgumentsLeaveTheBindingInForce",
     [](Scene& s) {
         CAudioGetting handle;
         ASSERT_TRUE(handle.SetImp(s.item, s.item));
         EXPECT_FALSE(handle.SetImp(nullptr, s.item));
         EXPECT_FALSE(handle.SetImp(s.item, nullptr));
         EXPECT_EQ(Scene::Channel(handle), 3);
         EXPECT_EQ(s.item->getCount(), 2u);
         EXPECT_EQ(s.clip->getCount(), 2u);
         handle.release();
         s.clip->Release();
     }},
    {"OnlyHandlesAcceptABinding",
     [](Scene& s) {
         IAudioGetting* asGetting = s.item;
         IAudioSetting* asSetting = s.item;
         EXPECT_FALSE(asGetting->SetImp(s.item, s.item));
         EXPECT_FALSE(asSetting->SetImp(s.item, s.item));
         CAudioGetting unbound;
         EXPECT_FALSE(unbound.getImp()->SetImp(s.item, s.item));
         EXPECT_EQ(s.item->getCount(), 1u);
         s.clip->Release();
     }},
    {"AnItemHandleKeepsItsClipAlive",
     [](Scene& s) {
         FakeClipHandle clipHandle;
         ASSERT_TRUE(clipHandle.SetImp(&s.clipFace, s.clip));
         s.clip->Release();
         CAudioGetting itemHandle;
         ASSERT_TRUE(itemHandle.SetImp(s.item, s.item));
         EXPECT_EQ(s.clip->getCount(), 2u);
         clipHandle.release();
         EXPECT_EQ(s.clipsDestroyed, 0);
         EXPECT_EQ(Scene::Channel(itemHandle), 3);
         // The item handle held the clip's last reference; the clip lets its item go with it.
         itemHandle.release();
         EXPECT_EQ(s.clipsDestroyed, 1);
         EXPECT_EQ(s.itemsDestroyed, 1);
     }},
    {"AfterReleaseImpTheItemNoLongerCountsOnTheClip",
     [](Scene& s) {
         CAudioGetting first;
         CAudioGetting second;
         ASSERT_TRUE(first.SetImp(s.item, s.item));
         ASSERT_TRUE(second.SetImp(s.item, s.item));
         EXPECT_EQ(s.clip->getCount(), 3u);
         s.clip->mx_item = nullptr;
         s.item->ReleaseImp();
         EXPECT_EQ(s.clip->getCount(), 1u);
         EXPECT_EQ(s.itemsDestroyed, 0);
         first.release();
         second.release();
         EXPECT_EQ(s.itemsDestroyed, 1);
         EXPECT_EQ(s.clip->getCount(), 1u);
         EXPECT_EQ(s.clipsDestroyed, 0);
         s.clip->Release();
         EXPECT_EQ(s.clipsDestroyed, 1);
     }},
    {"ReleaseImpWithoutHandlesDestroysTheItem",
     [](Scene& s) {
         s.clip->mx_item = nullptr;
         s.item->ReleaseImp();
         EXPECT_EQ(s.itemsDestroyed, 1);
         EXPECT_EQ(s.clip->getCount(), 1u);
         s.clip->Release();
     }},
    {"ACopyStaysBoundAfterItsOriginalGoes",
     [](Scene& s) {
         auto* original = new CAudioGetting;
         ASSERT_TRUE(original->SetImp(s.item, s.item));
         CAudioGetting copy(*original);
         EXPECT_EQ(s.item->getCount(), 3u);
         EXPECT_EQ(s.clip->getCount(), 3u);
         delete original;
         EXPECT_EQ(Scene::Channel(copy), 3);
         s.clip->Release();
         EXPECT_EQ(s.clipsDestroyed, 0);
         copy.release();
         EXPECT_EQ(s.clipsDestroyed, 1);
         EXPECT_EQ(s.itemsDestroyed, 1);
     }},
    {"RebindingToAnotherItemGivesTheOldOneBack",
     [](Scene& s) {
         int otherDestroyed = 0;
         auto* other = new TrackedAudio(*s.clip, &otherDestroyed);
         CAudioGetting handle;
         ASSERT_TRUE(handle.SetImp(s.item, s.item));
         ASSERT_TRUE(handle.SetImp(other, other));
         EXPECT_EQ(s.item->getCount(), 1u);
         EXPECT_EQ(other->getCount(), 2u);
         EXPECT_EQ(s.clip->getCount(), 2u);
         handle.release();
         other->ReleaseImp();
         EXPECT_EQ(otherDestroyed, 1);
         s.clip->Release();
     }},
};

class ReferCases : public testing::TestWithParam<ReferCase> {};

TEST_P(ReferCases, Run) {
    Scene scene;
    GetParam().run(scene);
    // Every case ends with everything given back: nothing leaks (ASan) and nothing goes twice.
    EXPECT_EQ(scene.clipsDestroyed, 1);
    EXPECT_EQ(scene.itemsDestroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(Handles, ReferCases, testing::ValuesIn(kReferCases),
                         [](const testing::TestParamInfo<ReferCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(NullObjects, UnboundHandlesShareOneNullObjectPerClass) {
    CVideoGetting a;
    CVideoGetting b;
    EXPECT_EQ(a.getImp(), b.getImp());
    CCodec codec;
    EXPECT_EQ(a.GetCodec(codec), CLIP_ERR_UNBOUND);
    EXPECT_FALSE(a.IsConsumerDV());
    CVideoSetting setting;
    EXPECT_EQ(setting.SetFrameRate(0x4200007C), CLIP_ERR_UNBOUND);
    CAudioGetting audio;
    unsigned long channel = 7;
    EXPECT_EQ(audio.GetChannelNo(channel), CLIP_ERR_UNBOUND);
    EXPECT_EQ(channel, 7u);
    CAudioSetting audioSetting;
    EXPECT_EQ(audioSetting.SetSamplingRate(48000), CLIP_ERR_UNBOUND);
    EXPECT_NE(static_cast<void*>(a.getImp()), static_cast<void*>(audio.getImp()));
}

TEST(GuardedValues, UnsetThenForbidden) {
    int destroyed = 0;
    auto* clip = new FakeClip(&destroyed);
    auto* item = new TrackedAudio(*clip, &destroyed);
    clip->mx_item = item;
    unsigned long rate = 0;
    EXPECT_EQ(item->GetSamplingRate(rate), CLIP_ERR_NOT_SET);
    ASSERT_EQ(item->SetSamplingRate(48000), CLIP_SUCCESS);
    ASSERT_EQ(item->GetSamplingRate(rate), CLIP_SUCCESS);
    EXPECT_EQ(rate, 48000u);
    item->ForbidAccess();
    EXPECT_FALSE(item->CanAccess());
    EXPECT_EQ(item->GetSamplingRate(rate), CLIP_ERR_ACCESS);
    EXPECT_EQ(item->SetSamplingRate(48000), CLIP_ERR_ACCESS);
    clip->Release();
    EXPECT_EQ(destroyed, 2);
}

// Many threads copy and drop handles on one item at once: every reference they take on the item
// and on its clip must come back, and the last release must destroy each exactly once. Run under
// ThreadSanitizer too.
TEST(ReferenceCounts, ManyThreadsAddAndReleaseReferences) {
    Scene s;
    CAudioGetting shared;
    ASSERT_TRUE(shared.SetImp(s.item, s.item));
    s.clip->Release();  // the handles now keep everything alive
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < kRounds; ++i) {
                CAudioGetting copy(shared);
                CAudioGetting rebound;
                rebound.SetImp(copy.getImp(), static_cast<CAudioImp*>(copy.getImp()));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(s.item->getCount(), 2u);
    EXPECT_EQ(s.clip->getCount(), 1u);
    EXPECT_EQ(s.clipsDestroyed, 0);
    shared.release();
    EXPECT_EQ(s.clipsDestroyed, 1);
    EXPECT_EQ(s.itemsDestroyed, 1);
}

// The process-wide null objects and format rules are made on first use; several threads racing to
// that first use (each test runs in a process of its own) must all get the one object.
TEST(ProcessWideObjects, FirstUseFromManyThreads) {
    constexpr int kThreads = 8;
    IVideoGetting* video[kThreads];
    IAudioSetting* audio[kThreads];
    Config* intra[kThreads];
    Config* gop[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CVideoGetting videoHandle;
            CAudioSetting audioHandle;
            video[t] = videoHandle.getImp();
            audio[t] = audioHandle.getImp();
            intra[t] = GetConfiguration(0);
            gop[t] = GetConfiguration(1);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(video[t], video[0]);
        EXPECT_EQ(audio[t], audio[0]);
        EXPECT_EQ(intra[t], intra[0]);
        EXPECT_EQ(gop[t], gop[0]);
    }
    EXPECT_EQ(gop[0]->GetClipNameLength(), 8u);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
