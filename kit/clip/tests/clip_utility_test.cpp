// Clip utilities over a clip double: playable durations by frame rate, the 3D right eye's name,
// and UMIDs made by the UMID library for both eyes of a pair.
#include <hollin/clip_utility.h>
#include <hollin/config.h>

#include <nollan/umid.h>

#include "VideoImp.h"
#include "fake_clip.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FakeClip;

// Sets values or status codes on a FakeClip, calls one clip function, and compares both the
// returned status or flag and the output argument. The duration test also needs a real CVideoImp,
// which must be built on an owner, and the class below fills that role. The UMID test works as a
// chain: a new left UMID yields the right one, and both are then reduced to the form they share.
class Owner : public CRefer {};

TEST(ClipUtility, PlayableDurationByFrameRate) {
    struct Case {
        const char* what;
        unsigned long frameRate;  // 0: no frame rate set
        bool hasVideo;
        long videoStatus;
        unsigned long duration, playable;
    };
    // At the listed 59.94p and 50p rates an odd duration loses one frame, so 301 gives 300 and 51
    // gives 50, while 300 stays. The 50i row keeps 51. Status 0xFFFCFFE0 still lets the frame rate
    // count, so 7 becomes 6, but CLIP_ERR_ACCESS leaves 7 unchanged.
    const Case cases[] = {
        {"59.94p odd", 0x4200007C, true, 0, 301, 300},
        {"59.94p drop odd", 0x8200007C, true, 0, 301, 300},
        {"50p odd", 0x020000B2, true, 0, 51, 50},
        {"59.94p even", 0x4200007C, true, 0, 300, 300},
        {"another rate odd", 0x4100007C, true, 0, 301, 301},
        {"50i odd", 0x010000B2, true, 0, 51, 51},
        {"empty video item, 50p", 0x020000B2, true, 0xFFFCFFE0, 7, 6},
        {"video refused otherwise", 0x020000B2, true, CLIP_ERR_ACCESS, 7, 7},
        {"no frame rate", 0, true, 0, 7, 7},
        {"no video", 0, false, 0, 301, 301},
    };
    for (const Case& c : cases) {
        Owner* owner = new Owner;
        auto* video = new CVideoImp(0, "0001AB.MXF", *owner, nullptr);
        if (c.frameRate) {
            ASSERT_EQ(video->SetFrameRate(c.frameRate), 0) << c.what;
        }
        FakeClip clip;
        clip.duration = c.duration;
        if (c.hasVideo) {
            clip.video = video;
            clip.videoRefer = video;
            clip.videoStatus = c.videoStatus;
        }
        unsigned long playable = 0;
        EXPECT_EQ(GetClipPlayableDuration(clip, playable), 0) << c.what;
        EXPECT_EQ(playable, c.playable) << c.what;
        // The video was built on a reference to the owner, so it is released first.
        video->ReleaseImp();
        owner->Release();
    }
    FakeClip broken;
    broken.durationStatus = CLIP_ERR_NOT_SET;
    unsigned long playable = 0;
    EXPECT_EQ(GetClipPlayableDuration(broken, playable), CLIP_ERR_NOT_SET);
}

TEST(ClipUtility, RightEyeName) {
    struct Case {
        const char* left;
        const char* right;
    };
    // Only the first character changes, normally up by one, as 5 becomes 6. Both 9 and A become 1,
    // so 9 does not wrap to 0.
    const Case cases[] = {
        {"001AB5CD", "101AB5CD"}, {"501AB5CD", "601AB5CD"}, {"901AB5CD", "101AB5CD"},
        {"A01AB5CD", "101AB5CD"}, {"0", "1"},
    };
    for (const Case& c : cases) {
        FakeClip clip;
        clip.name = c.left;
        std::string name;
        ASSERT_TRUE(GetNameTo3DRight(clip, name)) << c.left;
        EXPECT_EQ(name, c.right);
    }
    FakeClip failing;
    failing.nameStatus = CLIP_ERR_ACCESS;
    // The preset text shows that neither a failed name read nor an empty name touches the output.
    std::string name = "kept";
    EXPECT_FALSE(GetNameTo3DRight(failing, name));
    FakeClip empty;
    EXPECT_FALSE(GetNameTo3DRight(empty, name));
    EXPECT_EQ(name, "kept");
}

TEST(ClipUtility, BothEyesOfAPairShareTheCommonUMID) {
    for (int round = 0; round < 5; ++round) {
        std::string left;
        ASSERT_EQ(Create3DLeftUMID(round, round % 3, left), 0);
        ASSERT_EQ(left.size(), 64u);
        EXPECT_EQ(left.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << left;
        FakeClip leftClip;
        leftClip.umid = left;
        std::string right;
        ASSERT_TRUE(GetUmidTo3DRight(leftClip, right)) << left;
        ASSERT_EQ(right.size(), 64u);
        EXPECT_EQ(right[23], '1');
        EXPECT_EQ(right.substr(26, 6), "000002");
        for (size_t i = 0; i < 64; ++i) {
            if (i != 23 && (i < 26 || i > 31)) {
                EXPECT_EQ(right[i], left[i]) << i;
            }
        }
        FakeClip rightClip;
        rightClip.umid = right;
        std::string commonLeft, commonRight;
        ASSERT_EQ(GetCommonUMID(leftClip, commonLeft), 0);
        ASSERT_EQ(GetCommonUMID(rightClip, commonRight), 0);
        // The common form leaves out characters 26 to 31, where the two eyes differ, so 64
        // characters become 58 and the text from 32 on moves up to 26.
        EXPECT_EQ(commonLeft.size(), 58u);
        EXPECT_EQ(commonLeft.substr(0, 26), left.substr(0, 26));
        EXPECT_EQ(commonLeft.substr(26), left.substr(32));
        EXPECT_EQ(commonLeft, commonRight);
    }
    FakeClip failing;
    failing.umidStatus = CLIP_ERR_ACCESS;
    std::string umid;
    EXPECT_EQ(GetCommonUMID(failing, umid), CLIP_ERR_ACCESS);
    EXPECT_FALSE(GetUmidTo3DRight(failing, umid));
    FakeClip shortUmid;
    // Twenty characters end before position 23, the first one the right eye's form sets.
    shortUmid.umid = std::string(20, 'A');
    EXPECT_FALSE(GetUmidTo3DRight(shortUmid, umid));
}

TEST(ClipUtility, ClipNameCheckIsTheConfigurationsOne) {
    // Both functions are asked the same question instead of listing answers, so this test holds
    // even if the naming rule changes.
    for (const char* name : {"001AB5CD", "", "001AB5C", "../x", "ABCDEFGH"}) {
        EXPECT_EQ(IsValidClipName(name), Configuration::IsValidClipName(name)) << name;
    }
}

}  // namespace
}  // namespace kivo_middle_clip_manager
