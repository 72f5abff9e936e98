// Shot handles: the reference they hold over copy, assignment and destruction (also from several
// threads at once), what an unbound handle answers and logs, binding to another handle, the
// loop handle, and the playable duration of a shot.
#include "shots_test_support.h"

#include <thread>

namespace kivo_middle_shot_manager::testing {
namespace {

// A shot whose reference count the test can read.
class CountedShot : public CShotImp {
public:
    using CShotImp::CShotImp;
    unsigned long long Count() { return getCount(); }
};

TEST(ShotHandle, ReferencesOverCopyAssignmentAndDestruction) {
    CShotHolder holder;
    auto* shot = new CountedShot(holder, "");
    EXPECT_EQ(shot->Count(), 1u);
    {
        CShot a;
        ASSERT_TRUE(a.SetImp(shot));
        EXPECT_EQ(shot->Count(), 2u);
        EXPECT_TRUE(a.SetImp(shot));  // already bound: no second reference
        EXPECT_EQ(shot->Count(), 2u);
        {
            CShot copy(a);
            EXPECT_TRUE(copy == a);
            EXPECT_EQ(shot->Count(), 3u);
            CShot assigned;
            assigned = a;
            EXPECT_EQ(shot->Count(), 4u);
            CShot unbound;
            assigned = unbound;  // an unbound source leaves the binding
            EXPECT_TRUE(assigned == a);
            EXPECT_EQ(shot->Count(), 4u);
        }
        EXPECT_EQ(shot->Count(), 2u);
        // Clone through the shot binds another handle.
        CShot cloned;
        EXPECT_EQ(a.Clone(cloned), 0);
        EXPECT_EQ(shot->Count(), 3u);
        // Six threads copy and drop handles of one shot at once.
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&a] {
                for (int i = 0; i < 2000; ++i) {
                    CShot copy(a);
                    CShot other;
                    other = copy;
                }
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(shot->Count(), 3u);
        // A handle is never bound to another handle.
        LogCapture log;
        CShot other;
        EXPECT_FALSE(other.SetImp(&a));
        EXPECT_TRUE(log.HasMessage("GetRefer Error"));
        EXPECT_FALSE(other.SetImp(nullptr));
    }
    EXPECT_EQ(shot->Count(), 1u);
    shot->Release();
}

TEST(ShotHandle, AnUnboundHandle) {
    LogCapture log;
    CShot shot;
    CClipIterator clips;
    std::string umid;
    unsigned long long size = 0;
    EXPECT_EQ(shot.GetClipList(clips), 0xFFFAFFFB);
    EXPECT_EQ(shot.Delete(), 0xFFFAFFFB);
    EXPECT_EQ(shot.GetUMID(umid), 0xFFFAFFFB);
    EXPECT_EQ(shot.GetSize(size), 0xFFFAFFFB);
    EXPECT_EQ(shot.RemoveTail(nullptr), 0xFFFAFFFB);
    EXPECT_EQ(shot.SetSalvagedDuration(3), 0xFFFAFFFB);
    EXPECT_FALSE(shot.IsConcluded());
    EXPECT_FALSE(shot.CanAddClip());
    EXPECT_EQ(log.CountMessage("mx_pShotImp is null pointer"), 8u);
    EXPECT_EQ(shot.GetClipCount(), 0u);
    EXPECT_EQ(shot.Divide(2), 0xFFFAFFFF);
    EXPECT_EQ(shot.ShotMark(), nullptr);
    EXPECT_EQ(shot.GetLoopRec(), nullptr);
    EXPECT_EQ(shot.GetRefer(), nullptr);
    unsigned long duration = 9;
    EXPECT_EQ(GetShotPlayableDuration(shot, duration), 0xFFFAFFFB);
    EXPECT_EQ(duration, 0u);
    log.Clear();
    CLoopShot loop;
    CClip clip;
    EXPECT_EQ(loop.RemoveHead(clip), 0xFFFAFFFB);
    EXPECT_EQ(loop.Finish(), 0xFFFAFFFB);
    EXPECT_EQ(log.CountMessage("mx_pShotImp is null pointer"), 2u);
    CShotMark mark(shot);  // no delegater: its end does nothing
}

TEST(ShotHandle, PlayableDurationOfAShot) {
    CDateTime::OverrideTimezone(540);
    const std::string scratch = vesk_test::ScratchDir();
    struct Case {
        unsigned long frameRate;
        unsigned long expected;
    } cases[] = {{0x020000B2, 600}, {0x8100007C, 601}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        Card card(scratch + "/card" + std::to_string(c.expected), "SN1");
        CShotHolder holder;
        CShot shot;
        ASSERT_EQ(holder.CreateShot(shot, ""), 0);
        for (const unsigned long frames : {301UL, 300UL}) {
            CCreatingClip recording(1, 0, 0);
            ASSERT_EQ(card.root.CreateClip(recording, nullptr, nullptr), 0);
            Fill(recording, frames, c.frameRate);
            ASSERT_EQ(shot.AddClip(recording, nullptr), 0);
            CClip clip;
            ASSERT_EQ(recording.Register(clip), 0);
        }
        unsigned long duration = 0;
        EXPECT_EQ(GetShotPlayableDuration(shot, duration), 0);
        EXPECT_EQ(duration, c.expected);
    }
    CDateTime::ResetOverrides();
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
