// Long-GOP clips recorded into a card root (their clip XML goes through a recording compound
// writer that stands in for the one-file MXF): a chain connected by UMID alone, and loop
// recording that drops the head without moving the offsets.
#include "shots_test_support.h"

#include "../../../clip/xml/tests/file_writer_doubles.h"

namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

void RecordLongGop(IRoot& root, CClip& clip, long long created, unsigned long duration) {
    CDateTime::OverrideClock(created, 0);
    CCreatingClip recording(1, 0, 1);
    ASSERT_EQ(root.CreateClip(recording, nullptr, nullptr), 0);
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetCodec(CCodec::AvcLongG(50, 1080)), 0);
    ASSERT_EQ(video.SetFrameRate(0x8100007C), 0);
    CTimecode timecode;
    ASSERT_TRUE(CXMLConvert::StrToTC("01:00:00:00", timecode));
    ASSERT_EQ(video.SetStartTimecode(timecode), 0);
    ASSERT_EQ(video.SetEndTimecode(timecode), 0);
    ASSERT_EQ(recording.SetDataSource(1), 0);
    ASSERT_EQ(recording.SetDuration(duration), 0);
    ASSERT_EQ(recording.Register(clip), 0);
}

TEST(LongGopShot, RemoveHeadKeepsTheOffsets) {
    CDateTime::OverrideTimezone(540);
    testing_support::CompoundFactory compound;
    Card card(vesk_test::ScratchDir() + "/card", "SN1");
    CClip clips[3];
    for (int i = 0; i < 3; ++i) RecordLongGop(card.root, clips[i], kBase + i * 60, 4 + i);
    ASSERT_TRUE(clips[0].IsLongGop());
    const std::string shotUMID = ShotUmidText();
    WriteChain({&clips[0], &clips[1], &clips[2]}, shotUMID);
    Names names;
    for (CClip& clip : clips) names.push_back(NameOf(clip));
    CShotHolder holder;
    CClipIterator list;
    for (CClip& clip : clips) list.Append(&clip);
    ASSERT_TRUE(holder.Loaded(list));
    EXPECT_EQ(HolderShots(holder), (std::vector<Names>{names}));
    std::list<CShotImp*> shots;
    holder.GetShotList(shots);
    ASSERT_EQ(shots.size(), 1u);
    std::string topUMID;
    ASSERT_EQ(clips[0].GetUMID(topUMID), 0);
    EXPECT_EQ(*shots.front()->GetKey(), topUMID + "_=_");
    EXPECT_TRUE(shots.front()->IsConcluded());
    CLoopShot loop;
    ASSERT_TRUE(loop.SetImp(shots.front()));
    CClip head;
    ASSERT_EQ(loop.RemoveHead(head), 0);
    EXPECT_EQ(NameOf(head), names[0]);
    EXPECT_EQ(ShotClipNames(loop), (Names{names[1], names[2]}));
    EXPECT_EQ(OffsetOf(clips[1]), 4u);  // offsets stay
    EXPECT_EQ(OffsetOf(clips[2]), 9u);
    CRelation relation;
    std::string prev;
    ASSERT_EQ(clips[1].GetRelation(relation), 0);
    EXPECT_NE(relation.GetPrevUMID(prev), 0);  // the second clip is the top now
    EXPECT_TRUE(CRelationHolder(clips[1]).IsFirst());
    EXPECT_TRUE(loop.IsConcluded());
    EXPECT_EQ(loop.Finish(), 0);
    CDateTime::ResetOverrides();
}

// Two shots filed under one top UMID, their heads on different cards: a long-GOP clip goes to the
// shot whose head lies in its own folder, even when the other was filed first and would take it.
TEST(LongGopShot, AClipPrefersTheShotHeadedInItsFolder) {
    CDateTime::OverrideTimezone(540);
    testing_support::CompoundFactory compound;
    const std::string scratch = vesk_test::ScratchDir();
    Card a(scratch + "/a", "SN1"), b(scratch + "/b", "SN2");
    CClip headA, headB, later;
    RecordLongGop(a.root, headA, kBase, 5);
    RecordLongGop(b.root, headB, kBase + 60, 5);
    RecordLongGop(a.root, later, kBase + 120, 5);
    const std::string shotUMID = ShotUmidText();
    const Link top = LinkTo(headA);
    WriteRelation(headA, 0, shotUMID, &top, nullptr, nullptr);
    WriteRelation(headB, 0, shotUMID, &top, nullptr, nullptr);
    WriteRelation(later, 10, shotUMID, &top, nullptr, nullptr);
    CShotHolder holder;
    CClipIterator list;
    for (CClip* clip : {&headB, &headA, &later}) list.Append(clip);
    ASSERT_TRUE(holder.Loaded(list));
    CShotImp* shotA = holder.GetShot(headA);
    CShotImp* shotB = holder.GetShot(headB);
    ASSERT_NE(shotA, nullptr);
    ASSERT_NE(shotB, nullptr);
    ASSERT_NE(shotA, shotB);
    EXPECT_EQ(*shotA->GetKey(), *shotB->GetKey());
    EXPECT_EQ(ShotClipNames(*shotA), (Names{NameOf(headA), NameOf(later)}));
    EXPECT_EQ(ShotClipNames(*shotB), (Names{NameOf(headB)}));
    CDateTime::ResetOverrides();
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
