/*
 * Places a test double of a clip at a start position and checks the seconds left from a position
 * and the clip and offset found there. The tests set the double's fields, bind it to a CClip
 * handle and build a Footprint from the start, the handle and a third number. Positions are
 * absolute, so the offset handed back is the position less the start. A duration, edit unit or
 * copy that the clip refuses to give leads to zero seconds or to false.
 */
#include <gorran/footprint.h>

#include <gtest/gtest.h>

#include "clip_double.h"

namespace {

using namespace gorran_test;
using kivo_middle_clip_manager::CClip;

TEST(Footprint, RestSecondsByEditUnit)
{
    struct Case {
        unsigned long editUnit;
        double whole;    // 300 frames
        double lastOne;  // the last frame alone
    };
    // Keyed by edit unit code: code 0 counts 1001/30000 s a unit, so 300 units last 10.01 s, code
    // 5 counts 1/48000 s, and code 6 gives no time.
    const Case cases[] = {
        {0, 300 * 1001.0 / 30000, 1001.0 / 30000}, {1, 12.0, 1.0 / 25},
        {2, 300 * 1001.0 / 24000, 1001.0 / 24000}, {3, 6.0, 1.0 / 50},
        {4, 300 * 1001.0 / 60000, 1001.0 / 60000}, {5, 300.0 / 48000, 1.0 / 48000},
        {6, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editUnit);
        auto clip = Make<ClipDouble>();
        clip->duration = 300;
        clip->editUnit = c.editUnit;
        CClip handle = Bind(*clip);
        Footprint footprint(1000, handle, 7);
        EXPECT_DOUBLE_EQ(footprint.GetRestSecond(), c.whole);
        EXPECT_DOUBLE_EQ(footprint.GetRestSecond(1000), c.whole);
        EXPECT_DOUBLE_EQ(footprint.GetRestSecond(1299), c.lastOne);
        // At 1150, 150 of the 300 units have passed, so half the time is left.
        EXPECT_DOUBLE_EQ(footprint.GetRestSecond(1150), c.whole * 150 / 300);
    }
    // An unreadable edit unit gives no time.
    auto clip = Make<ClipDouble>();
    clip->duration = 300;
    clip->editUnitStatus = kRefused;
    CClip handle = Bind(*clip);
    EXPECT_EQ(Footprint(0, handle, 0).GetRestSecond(), 0.0);
}

TEST(Footprint, ClipAndOffsetFromTheStart)
{
    auto clip = Make<ClipDouble>();
    clip->duration = 10;
    clip->name = "0001AB";
    CClip handle = Bind(*clip);
    Footprint footprint(100, handle, 0);
    unsigned long offset = 12345;
    CClip out;
    EXPECT_FALSE(footprint.GetClip(99, out, offset));
    // A refused lookup must leave the caller's offset as it was.
    EXPECT_EQ(offset, 12345u);
    std::string name;
    EXPECT_NE(out.GetName(name), 0) << "nothing bound before the start";
    // From the start on, also past the end (the end is not tested).
    for (unsigned long position : {100ul, 109ul, 250ul}) {
        CClip copy;
        ASSERT_TRUE(footprint.GetClip(position, copy, offset)) << position;
        EXPECT_EQ(offset, position - 100);
        ASSERT_EQ(copy.GetName(name), 0);
        EXPECT_EQ(name, "0001AB");
    }
    // A copy that cannot be made is not handed out as a clip.
    clip->cloneStatus = kRefused;
    // The status changed after the footprint was built, so the copy has to be made during GetClip
    // for this to fail.
    CClip copy;
    EXPECT_FALSE(footprint.GetClip(100, copy, offset));
}

TEST(Footprint, ClipWithoutDurationOccupiesNothing)
{
    for (long status : {kRefused, 0l}) {
        SCOPED_TRACE(status);
        auto clip = Make<ClipDouble>();
        clip->durationStatus = status;  // status 0: a duration of 0
        clip->duration = 0;
        CClip handle = Bind(*clip);
        Footprint footprint(0, handle, 0);
        EXPECT_EQ(footprint.GetRestSecond(), 0.0);
        CClip copy;
        unsigned long offset = 0;
        // Position 250 was accepted for the ten-frame clip above, but without a duration even the
        // start is refused.
        EXPECT_FALSE(footprint.GetClip(0, copy, offset));
        EXPECT_FALSE(footprint.GetClip(5, copy, offset));
    }
}

}  // namespace
