// The relation snapshot and the order tests over clips recorded into a card root: offsets, ends,
// first and last clips, connection, order and chain order over gaps, overlaps, other chains and
// other previous clips, and card data that lacks the top or previous connection.
#include "shots_test_support.h"

namespace kivo_middle_shot_manager::testing {
namespace {

// Four clips on one card, recorded a minute apart and 10, 11, 12 and 13 frames long. The expected
// end offsets in the tests are built on these lengths.
class RelationOrder : public ::testing::Test {
protected:
    void SetUp() override {
        CDateTime::OverrideTimezone(540);
        card = std::make_unique<Card>(vesk_test::ScratchDir() + "/card", "SN1");
        for (int i = 0; i < 4; ++i) RecordInto(card->root, clips[i], kBase + i * 60, 10 + i);
    }
    void TearDown() override {
        // The handles are released before the card they were recorded on is destroyed. Left to the
        // members' own destruction, they would outlive it, since the card is reset here.
        for (CClip& clip : clips) clip.release();
        card.reset();
        CDateTime::ResetOverrides();
    }
    std::unique_ptr<Card> card;
    CClip clips[4];
};

TEST_F(RelationOrder, AClipWithoutRelation) {
    CRelationHolder plain(clips[0]);
    EXPECT_FALSE(plain.IsValid());
    EXPECT_EQ(plain.GetOffset(), 0u);
    // Without a relation the offset counts as 0, so the end is just the clip's length of 10
    // frames.
    EXPECT_EQ(plain.GetNextOffset(), 10u);
    EXPECT_TRUE(plain.IsFirst());
    EXPECT_TRUE(plain.IsLast());
    const std::string shot = ShotUmidText();
    const Link top = LinkTo(clips[1]);
    WriteRelation(clips[1], 5, shot, &top, nullptr, nullptr);
    CRelationHolder related(clips[1]);
    ASSERT_TRUE(related.IsValid());
    // The pair is tested in both directions, as a missing relation on either side has to rule out
    // a connection.
    EXPECT_FALSE(IsRelationConnected(plain, related));
    EXPECT_FALSE(IsRelationConnected(related, plain));
    EXPECT_FALSE(InOrder(plain, related));
    EXPECT_FALSE(IsRightOrder(plain, related));
    EXPECT_FALSE(plain.Include(related));
    EXPECT_FALSE(plain == related);
    // The left side without relation counts from 0.
    EXPECT_TRUE(plain < related);
    EXPECT_FALSE(related < plain);
    // A holder without a clip has neither offset nor length, so its end is 0.
    CRelationHolder empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetNextOffset(), 0u);
}

// a: offset 19 of 11 frames (ends at 30). b at the given offset, same or other chain, naming a
// or another clip as previous.
TEST_F(RelationOrder, ConnectionOrderAndChainOrder) {
    const std::string shot = ShotUmidText();
    // clips[3] serves both as the foreign top and as the foreign previous clip, so each case can
    // spoil one link at a time.
    const Link top = LinkTo(clips[0]), other = LinkTo(clips[3]), a = LinkTo(clips[1]);
    struct Case {
        const char* what;
        unsigned long bOffset;
        bool sameTop;
        bool namesA;
        bool connected, inOrder, rightOrder, include;
    } cases[] = {
        {"abutting, names a", 30, true, true, true, true, true, false},
        {"abutting, names another clip", 30, true, false, true, true, false, false},
        {"one-frame gap", 31, true, true, false, true, true, false},
        {"one-frame overlap", 29, true, true, false, false, false, true},
        {"other chain, fitting", 30, false, true, true, true, false, false},
        {"same start", 19, true, true, false, false, false, true},
    };
    // Clip a stays fixed for the whole table: 19 + 11 frames ends at 30, the offset at which b
    // abuts it.
    WriteRelation(clips[1], 19, shot, &top, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRelation(clips[2], c.bOffset, shot, c.sameTop ? &top : &other,
                      c.namesA ? &a : &other, nullptr);
        // The holders are built anew in each round, after the relation of b has been rewritten.
        CRelationHolder ha(clips[1]), hb(clips[2]);
        // Connection depends on the offsets alone: b at 30 is connected even from another chain,
        // while 29 and 31 are not.
        EXPECT_EQ(IsRelationConnected(ha, hb), c.connected);
        // Order allows a gap but no overlap, so 30 and 31 pass and 29 fails.
        EXPECT_EQ(InOrder(ha, hb), c.inOrder);
        // Chain order also needs the same top and a as the previous clip. A gap does not break it,
        // as the case at 31 shows.
        EXPECT_EQ(IsRightOrder(ha, hb), c.rightOrder);
        // Include asks whether b starts within a, which covers frames 19 to 29. Offset 29 is
        // inside and 30 is already outside.
        EXPECT_EQ(ha.Include(hb), c.include);
        EXPECT_EQ(ha.GetNextOffset(), 30u);
        EXPECT_EQ(hb < ha, c.bOffset < 19);
        EXPECT_EQ(ha == hb, c.bOffset == 19);
    }
}

TEST_F(RelationOrder, FirstAndLastFollowTheConnections) {
    const std::string shot = ShotUmidText();
    const Link top = LinkTo(clips[0]), prev = LinkTo(clips[1]), next = LinkTo(clips[3]);
    // The top is clips[0] throughout. Offset 0 with a previous clip is not first, and neither is
    // offset 100 without one, whereas being last follows from the missing next link alone.
    struct Case {
        unsigned long offset;
        bool withPrev, withNext;
        bool first, last;
    } cases[] = {
        {0, true, false, false, true},
        {0, false, true, true, false},
        {100, false, false, false, true},
        {100, true, true, false, false},
    };
    for (const Case& c : cases) {
        // Gives each case its own number in a failure message, for example 100 * 10 + 2 + 1 = 1003
        // for the last one.
        SCOPED_TRACE(c.offset * 10 + c.withPrev * 2 + c.withNext);
        WriteRelation(clips[2], c.offset, shot, &top, c.withPrev ? &prev : nullptr,
                      c.withNext ? &next : nullptr);
        CRelationHolder holder(clips[2]);
        EXPECT_EQ(holder.IsFirst(), c.first);
        EXPECT_EQ(holder.IsLast(), c.last);
        EXPECT_EQ(holder.GetOffset(), c.offset);
        // clips[2] is 12 frames long, so offset 100 ends at 112.
        EXPECT_EQ(holder.GetNextOffset(), c.offset + 12);
    }
}

// Card data may lack the top or previous connection: the chain order answers false instead of
// stopping the process.
TEST_F(RelationOrder, ChainOrderOfRelationsWithoutTopOrPrevious) {
    const std::string shot = ShotUmidText();
    const Link top = LinkTo(clips[0]);
    WriteRelation(clips[1], 0, shot, &top, nullptr, nullptr);
    // Offset 11 is exactly where clips[1] ends (0 + 11), so the missing top and previous links are
    // what make the order fail, not the position.
    WriteRelation(clips[2], 11, shot, nullptr, nullptr, nullptr);
    {
        // The block ends these holders before clips[2] gets its next relation.
        CRelationHolder a(clips[1]), b(clips[2]);
        EXPECT_FALSE(IsRightOrder(a, b));
        EXPECT_FALSE(IsRightOrder(b, a));
    }
    // Abutting, same top, but no previous connection.
    WriteRelation(clips[2], 11, shot, &top, nullptr, nullptr);
    CRelationHolder a(clips[1]), b(clips[2]);
    // The offsets fit and the tops agree, which is enough for a connection; chain order still
    // needs the previous link.
    EXPECT_TRUE(IsRelationConnected(a, b));
    EXPECT_FALSE(IsRightOrder(a, b));
}

TEST_F(RelationOrder, RecreateReplacesTheRelation) {
    const std::string shot = ShotUmidText(), other = ShotUmidText();
    const Link top = LinkTo(clips[0]), prev = LinkTo(clips[1]);
    // All three links are set beforehand, so their absence further down shows that Recreate drops
    // the old relation instead of editing it.
    WriteRelation(clips[2], 7, shot, &top, &prev, &top);
    CRelationHolder holder;
    ASSERT_TRUE(holder.Recreate(clips[2], 40, other));
    EXPECT_TRUE(holder.IsValid());
    EXPECT_EQ(holder.GetOffset(), 40u);
    // 40 + 12 frames.
    EXPECT_EQ(holder.GetNextOffset(), 52u);
    CRelation relation;
    // Read back from the clip itself, to show that the new relation was stored there and not just
    // in the holder.
    ASSERT_EQ(clips[2].GetRelation(relation), 0);
    std::string text;
    EXPECT_EQ(relation.GetShotUMID(text), 0);
    EXPECT_EQ(text, other);
    // A nonzero answer means that the link is not there.
    EXPECT_NE(relation.GetTopUMID(text), 0);
    EXPECT_NE(relation.GetPrevUMID(text), 0);
    EXPECT_NE(relation.GetNextUMID(text), 0);
    // A shot UMID the relation refuses.
    EXPECT_FALSE(holder.Recreate(clips[2], 0, "short"));
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
