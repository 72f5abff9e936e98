// Rewriting a shot's chain on clips loaded from a card root: loop recording drops the head,
// a withdrawn recording drops the tail, Divide cuts a shot into new shots with new UMIDs,
// Finish saves what the rewriting flagged, marks go on the head and come off every clip, and
// the items' own relation edits (offsets lowered, connections written once).
#include "shots_test_support.h"

#include <thread>

namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

class ShotChain : public ::testing::Test {
protected:
    void SetUp() override {
        CDateTime::OverrideTimezone(540);
        card = std::make_unique<Card>(vesk_test::ScratchDir() + "/card", "SN1");
    }
    void TearDown() override {
        holder.reset();
        card.reset();
        CDateTime::ResetOverrides();
    }

    // Records a chain of clips of the given durations, reloads the root and files its clips in a
    // new holder; the chain's shot.
    CShotImp* LoadChain(const std::vector<unsigned long>& durations) {
        {
            std::vector<CClip> clips(durations.size());
            std::vector<IClip*> chain;
            for (std::size_t i = 0; i < durations.size(); ++i) {
                RecordInto(card->root, clips[i], kBase + i * 60, durations[i]);
                chain.push_back(&clips[i]);
                names.push_back(NameOf(clips[i]));
            }
            shotUMID = ShotUmidText();
            WriteChain(chain, shotUMID);
        }
        EXPECT_EQ(card->root.Unload(), 0);
        EXPECT_EQ(card->root.Initialize(*card->attribute), 0);
        EXPECT_EQ(card->root.Load(CState()), 0);
        CClipIterator clips;
        EXPECT_EQ(card->root.GetClipList(clips), 0);
        holder = std::make_unique<CShotHolder>();
        holder->Loaded(clips);
        std::list<CShotImp*> shots;
        holder->GetShotList(shots);
        EXPECT_EQ(shots.size(), 1u);
        return shots.empty() ? nullptr : shots.front();
    }
    std::string Xml(const std::string& name, const std::string& path) {
        return XPath(card->XmlOf(name), RelationPath(path));
    }

    std::unique_ptr<Card> card;
    std::unique_ptr<CShotHolder> holder;
    Names names;
    std::string shotUMID;
};

TEST_F(ShotChain, RemoveHeadLowersTheOffsetsAndFinishSavesThem) {
    VESK_REQUIRE_TOOL("xmllint");
    CShotImp* imp = LoadChain({4, 6, 5});
    ASSERT_NE(imp, nullptr);
    ASSERT_TRUE(imp->IsConcluded());
    CLoopShot loop;
    ASSERT_TRUE(loop.SetImp(imp));
    CClip head;
    ASSERT_EQ(loop.RemoveHead(head), 0);
    EXPECT_EQ(NameOf(head), names[0]);
    CRelation relation;
    EXPECT_NE(head.GetRelation(relation), 0);
    EXPECT_EQ(ShotClipNames(loop), (Names{names[1], names[2]}));
    EXPECT_TRUE(loop.IsConcluded());
    std::string umid;
    ASSERT_EQ(loop.GetUMID(umid), 0);
    EXPECT_EQ(umid, shotUMID);
    // The new head was saved at once, the rest when the recording finishes.
    EXPECT_EQ(Xml(names[1], "OffsetInShot"), "0");
    EXPECT_EQ(Xml(names[1], "Connection/Top/ClipName"), names[1]);
    EXPECT_EQ(Xml(names[1], "Connection/Previous/ClipName"), "");
    EXPECT_EQ(Xml(names[2], "OffsetInShot"), "10");
    EXPECT_EQ(Xml(names[2], "Connection/Top/ClipName"), names[0]);
    ASSERT_EQ(loop.Finish(), 0);
    EXPECT_EQ(Xml(names[2], "OffsetInShot"), "6");
    EXPECT_EQ(Xml(names[2], "Connection/Top/ClipName"), names[1]);
    EXPECT_EQ(Xml(names[2], "Connection/Previous/ClipName"), names[1]);
    EXPECT_EQ(Xml(names[2], "GlobalShotID"), shotUMID);
    // One clip left: the head cannot go.
    LogCapture log;
    ASSERT_EQ(loop.RemoveHead(head), 0);
    EXPECT_EQ(loop.RemoveHead(head), 0xFFFAFFFB);
    EXPECT_TRUE(log.HasMessage("isHeadRemovable --- shot has one clip"));
}

TEST_F(ShotChain, DivideCutsIntoNewShots) {
    VESK_REQUIRE_TOOL("xmllint");
    CShotImp* imp = LoadChain({3, 4, 5, 3, 4, 5, 6});
    ASSERT_NE(imp, nullptr);
    CShot handle;
    ASSERT_TRUE(handle.SetImp(imp));
    EXPECT_EQ(handle.Divide(3), 0xFFFAFFFF);  // never through a handle
    EXPECT_EQ(imp->Divide(0), -1);
    EXPECT_EQ(imp->Divide(7), -1);
    // New shot UMIDs come from the running clock.
    CDateTime::ResetOverrides();
    CDateTime::OverrideTimezone(540);
    ASSERT_EQ(imp->Divide(3), 0);
    EXPECT_EQ(handle.GetClipCount(), 0u);
    std::vector<Names> expected = {{names[0], names[1], names[2]},
                                   {names[3], names[4], names[5]},
                                   {names[6]}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(HolderShots(*holder), expected);
    std::list<CShotImp*> shots;
    holder->GetShotList(shots);
    std::set<std::string> umids = {shotUMID};
    for (CShotImp* shot : shots) {
        const Names clips = ShotClipNames(*shot);
        SCOPED_TRACE(clips.front());
        EXPECT_TRUE(shot->IsConcluded());
        if (clips.size() == 1) {
            EXPECT_EQ(Xml(clips[0], "OffsetInShot"), "");  // no relation left
            continue;
        }
        std::string umid;
        ASSERT_EQ(shot->GetUMID(umid), 0);
        EXPECT_TRUE(umids.insert(umid).second);  // new and different
        EXPECT_EQ(Xml(clips[0], "OffsetInShot"), "0");
        EXPECT_EQ(Xml(clips[0], "GlobalShotID"), umid);
        EXPECT_EQ(Xml(clips[2], "Connection/Top/ClipName"), clips[0]);
        EXPECT_EQ(Xml(clips[2], "Connection/Next/ClipName"), "");
        EXPECT_EQ(Xml(clips[1], "Connection/Previous/ClipName"), clips[0]);
    }
}

TEST_F(ShotChain, MarksGoOnTheHeadAndComeOffEveryClip) {
    VESK_REQUIRE_TOOL("xmllint");
    CShotImp* imp = LoadChain({3, 4, 5});
    ASSERT_NE(imp, nullptr);
    CShot handle;
    ASSERT_TRUE(handle.SetImp(imp));
    {
        CShotMark mark(handle);
        EXPECT_FALSE(mark.IsMarked());
        ASSERT_EQ(mark.SetMark(true), 0);
        EXPECT_TRUE(mark.IsMarked());
    }
    const auto marks = [&] {
        std::string text;
        for (const std::string& name : names)
            text += XPath(card->XmlOf(name),
                          "/*[local-name()='KivoMain']/*[local-name()='ClipContent']/"
                          "*[local-name()='ClipMetadata']/*[local-name()='ShotMark']") +
                    ",";
        return text;
    };
    EXPECT_EQ(marks(), "true,,,");
    // Clearing writes every clip; the other clips were false already and stay untouched.
    {
        CShotMark mark(handle);
        ASSERT_EQ(mark.SetMark(false), 0);
        EXPECT_FALSE(mark.IsMarked());
    }
    EXPECT_EQ(marks(), "false,,,");
    // A shot that is not concluded cannot be marked.
    CClipIterator clips;
    ASSERT_EQ(handle.GetClipList(clips), 0);
    clips.Next();
    CClip middle;
    ASSERT_EQ(clips.Get()->Clone(middle), 0);
    ASSERT_TRUE(imp->RemoveClip(middle));
    EXPECT_FALSE(imp->IsConcluded());
    EXPECT_EQ(imp->SetMark(true), 0xFFFAFFFB);
}

TEST_F(ShotChain, AMarkRefusedByTheClipComesBackUnchanged) {
    CClip broken;
    CDateTime::OverrideClock(kBase, 0);
    CCreatingClip recording(1, 0, 0);
    ASSERT_EQ(card->root.CreateClip(recording, nullptr, nullptr), 0);
    Fill(recording, 3, 0x8100007C);
    CVideoSetting video;
    ASSERT_EQ(recording.GetVideoSetting(video), 0);
    ASSERT_EQ(video.SetDataSize(1000), 0);  // far too short: the clip is in error
    ASSERT_EQ(recording.Register(broken), 0);
    ASSERT_TRUE(broken.IsError());
    CShotHolder local;
    CShotImp* shot = new CShotImp(broken, local);
    ASSERT_TRUE(shot->IsConcluded());
    EXPECT_EQ(shot->SetMark(true), 0xFFFAFFE9);
    EXPECT_FALSE(shot->IsMarked());
    // Nothing to clear: every clip already answers false.
    EXPECT_EQ(shot->SetMark(false), 0);
}

TEST_F(ShotChain, RemoveTailWithdrawsARecordingOnTheNextCard) {
    Card next(card->folder + "-next", "SN2");
    CClip first;
    // The withdrawn recording outlives the shot and its holder.
    CCreatingClip second(1, 0, 0);
    {
        CShotHolder local;
        CShot shot;
        ASSERT_EQ(local.CreateShot(shot, ""), 0);
        {
            CCreatingClip recording(1, 0, 0);
            ASSERT_EQ(card->root.CreateClip(recording, nullptr, nullptr), 0);
            Fill(recording, 5, 0x8100007C);
            ASSERT_EQ(shot.AddClip(recording, nullptr), 0);
            ASSERT_EQ(recording.Register(first), 0);
        }
        // A single clip is no tail to withdraw.
        EXPECT_EQ(shot.RemoveTail(nullptr), 0xFFFAFFEE);
        ASSERT_EQ(next.root.CreateClip(second, nullptr, nullptr), 0);
        Fill(second, 5, 0x8100007C);
        ASSERT_EQ(shot.AddClip(second, nullptr), 0);
        CRelation relation;
        ASSERT_EQ(first.GetRelation(relation), 0);
        EXPECT_EQ(shot.GetClipCount(), 2u);
        ASSERT_EQ(shot.RemoveTail(nullptr), 0);
        EXPECT_EQ(shot.GetClipCount(), 1u);
        EXPECT_NE(first.GetRelation(relation), 0);
        EXPECT_FALSE(shot.IsSpanned());
        // A loaded tail is not withdrawn.
        CCreatingClip third(1, 0, 0);
        ASSERT_EQ(next.root.CreateClip(third, nullptr, nullptr), 0);
        Fill(third, 5, 0x8100007C);
        ASSERT_EQ(shot.AddClip(third, nullptr), 0);
        CClip registered;
        ASSERT_EQ(third.Register(registered), 0);
        EXPECT_EQ(shot.RemoveTail(nullptr), 0xFFFAFFEE);
    }
    ASSERT_EQ(second.Cancel(), 0);
}

TEST_F(ShotChain, ItemEditsOfOffsetsAndConnections) {
    CShotImp* imp = LoadChain({3, 4, 5});
    ASSERT_NE(imp, nullptr);
    std::vector<CIteminShot*> items(imp->GetItems().begin(), imp->GetItems().end());
    IClip& last = *items[2]->GetClip();
    // Writing a connection that names another UMID answers -1 and leaves the rest.
    EXPECT_EQ(CNextConnection(*items[0]->GetClip()).Set(last), -1);
    EXPECT_EQ(CNextConnection(*items[0]->GetClip()).Set(*items[1]->GetClip()), 0);
    EXPECT_EQ(CTopConnection(last).Clear(), -1);
    // The clip before an item is in order with it and not blocked by it.
    EXPECT_TRUE(items[2]->IsBefore(items[1]->GetClip()));
    EXPECT_FALSE(items[2]->IsExclusive(items[1]->GetClip()));
    EXPECT_FALSE(items[1]->IsBefore(&last));
    EXPECT_TRUE(items[1]->IsConnected(items[2]));
    EXPECT_TRUE(items[0]->Include(*items[0]));
    EXPECT_FALSE(items[0]->Include(*items[1]));
    EXPECT_TRUE(items[2]->MatchProxy(*items[1]->GetClip()));
    // Lowering an offset by exactly itself reaches 0; one frame more is refused in the log,
    // not on standard output.
    ::testing::internal::CaptureStdout();
    LogCapture log;
    EXPECT_EQ(items[2]->DecrementOffset(8, ""), 0xFFFAFFFF);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    bool recorded = false;
    for (const auto& record : log.Records())
        recorded |= record.message.find("Offset of clip is invalid!") != std::string::npos &&
                    record.message.find("ulOffset:7 ulDec:8") != std::string::npos;
    EXPECT_TRUE(recorded);
    EXPECT_EQ(items[2]->DecrementOffset(7, ""), 0);
    EXPECT_EQ(OffsetOf(last), 0u);
    std::string umid;
    CRelation relation;
    ASSERT_EQ(last.GetRelation(relation), 0);
    EXPECT_EQ(relation.GetShotUMID(umid), 0);
    EXPECT_EQ(umid, shotUMID);
    EXPECT_NE(relation.GetTopUMID(umid), 0);
    // A clip without location identity shares no directory with anything.
    const CLocationID* id = last.GetLocationID();
    ASSERT_NE(id, nullptr);
    const CLocationID kept = *id;
    ASSERT_EQ(last.SetLocationID(nullptr), 0);
    EXPECT_FALSE(items[0]->IsInSameDir(last));
    EXPECT_FALSE(items[2]->IsInSameDir(*items[0]->GetClip()));
    ASSERT_EQ(last.SetLocationID(&kept), 0);
    EXPECT_TRUE(items[2]->IsInSameDir(*items[0]->GetClip()));
}

// A clip handle that answers as a one-file long-GOP clip does; everything else is the clip's.
class LongGopClip : public CClip {
public:
    bool IsLongGop() override { return true; }
};

TEST_F(ShotChain, LongGopClipsConnectByUmidAlone) {
    CShotImp* imp = LoadChain({3, 4, 5});
    ASSERT_NE(imp, nullptr);
    std::vector<CIteminShot*> items(imp->GetItems().begin(), imp->GetItems().end());
    IClip& first = *items[0]->GetClip();
    IClip& second = *items[1]->GetClip();
    // The second clip's previous connection names the right UMID under another name.
    CRelation relation;
    ASSERT_EQ(second.GetRelation(relation), 0);
    ASSERT_EQ(relation.SetPrevClipName(names[2]), 0);
    ASSERT_EQ(relation.SetPrevKivoSerialNo("OTHER"), 0);
    EXPECT_FALSE(CIteminShot::IsConnected(first, second));
    LongGopClip a, b;
    ASSERT_EQ(first.Clone(a), 0);
    ASSERT_EQ(second.Clone(b), 0);
    EXPECT_TRUE(CIteminShot::IsConnected(a, b));
    EXPECT_TRUE(CShot::IsConnected(a, b));
    // Names and serial numbers are neither read nor written.
    CPrevConnection prev(b);
    std::string text = "x";
    EXPECT_EQ(prev.GetName(text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(prev.GetKivoSerialNo(text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(prev.SetName(names[1]), 0);
    ASSERT_EQ(relation.GetPrevClipName(text), 0);
    EXPECT_EQ(text, names[2]);
    // A long-GOP clip without previous connection is first whatever its offset; its key is
    // its top clip's UMID.
    ASSERT_EQ(relation.ClearPrev(), 0);
    CRelationHolder plain(second), longGop(b);
    EXPECT_FALSE(plain.IsFirst());
    EXPECT_TRUE(longGop.IsFirst());
    std::string topUMID;
    ASSERT_EQ(first.GetUMID(topUMID), 0);
    EXPECT_EQ(CKey::GetTopKey(b), topUMID + "_=_");
    EXPECT_EQ(CKey::GetTopKey(second), names[0] + "_=_SN1");
}

TEST_F(ShotChain, WhatTheThreeDPairAsksOfAShot) {
    CShotImp* imp = LoadChain({3, 4, 5});
    ASSERT_NE(imp, nullptr);
    std::vector<unsigned long> slots;
    std::vector<std::string> last;
    ASSERT_EQ(imp->GetLast2ClipInfo(slots, last), 0);
    EXPECT_EQ(last, (Names{names[1], names[2]}));
    EXPECT_EQ(slots, (std::vector<unsigned long>{1, 1}));
    EXPECT_TRUE(imp->Is3DCommonUmidEqual(*imp));
    bool onlyLast = true;
    EXPECT_FALSE(imp->IsDifferInDuration(*imp, onlyLast));
    EXPECT_FALSE(onlyLast);
    // A shot of another clip shares no UMID with this chain.
    CShotHolder local;
    CClip lone;
    RecordInto(card->root, lone, kBase + 3600, 3);
    CShotImp* other = new CShotImp(lone, local);
    EXPECT_FALSE(imp->Is3DCommonUmidEqual(*other));
    EXPECT_FALSE(other->Is3DCommonUmidEqual(*imp));  // three clips against one
    EXPECT_TRUE(imp->IsDifferInDuration(*other, onlyLast));
    // The right eye's shot UMID, and its first clip.
    std::string right;
    CShotImp* recording = new CShotImp(local, shotUMID);
    ASSERT_EQ(recording->GetRightUMID(right), 0);
    unsigned char expected[65] = {};
    ASSERT_TRUE(CUmid::Get3DRightUmidText(reinterpret_cast<const unsigned char*>(shotUMID.c_str()),
                                          expected));
    EXPECT_EQ(right, reinterpret_cast<const char*>(expected));
    CClip rightClip;
    RecordInto(card->root, rightClip, kBase + 7200, 3);
    EXPECT_TRUE(recording->Add3DRightClip(rightClip, false));
    EXPECT_EQ(recording->GetClipCount(), 1u);
    CClip more;
    RecordInto(card->root, more, kBase + 7260, 3);
    LogCapture log;
    EXPECT_FALSE(recording->Add3DRightClip(more, false));  // no chain end points yet
    EXPECT_TRUE(log.HasMessage("Add3DRightClip --- Add3DRightClip:Can't create relation"));
    EXPECT_EQ(recording->GetClipCount(), 1u);
    recording->Release();
    CShotImp* unnamed = new CShotImp(local, "");
    EXPECT_EQ(unnamed->GetRightUMID(right), -1);
    unnamed->Release();
}

TEST_F(ShotChain, ShorteningARecordingCutByPowerLoss) {
    CShotImp* imp = LoadChain({3, 4, 5});
    ASSERT_NE(imp, nullptr);
    unsigned long duration = 0;
    ASSERT_EQ(imp->GetRealDuration(duration), 0);
    EXPECT_EQ(duration, 12u);
    EXPECT_FALSE(imp->CanSalvage());  // no clip in error
    EXPECT_EQ(imp->SalvageLastClip(), 0);
    EXPECT_EQ(imp->SetSalvagedDuration(0), 0xFFFAFFE6);
    // Cutting inside the tail needs the clip model's duration reset, which these clips refuse
    // (no maker that resets); an end at the tail's end changes nothing.
    EXPECT_EQ(imp->SetSalvagedDuration(10), 0xFFFAFFE6);
    ASSERT_EQ(imp->SetSalvagedDuration(12), 0);
    ASSERT_EQ(imp->GetRealDuration(duration), 0);
    EXPECT_EQ(duration, 12u);
    // An end not beyond the tail's start deletes the tail; the clip before it becomes the last.
    ASSERT_EQ(imp->ResetDuration(7), 0);
    EXPECT_EQ(ShotClipNames(*imp), (Names{names[0], names[1]}));
    EXPECT_FALSE(std::filesystem::exists(card->XmlOf(names[2])));
    ASSERT_EQ(imp->GetRealDuration(duration), 0);
    EXPECT_EQ(duration, 7u);
    EXPECT_TRUE(imp->IsConcluded());
}

TEST_F(ShotChain, AGapOrOverlapOfOneFrameBreaksTheChain) {
    CShotImp* imp = LoadChain({3, 4, 5});
    ASSERT_NE(imp, nullptr);
    std::vector<CIteminShot*> items(imp->GetItems().begin(), imp->GetItems().end());
    IClip& first = *items[0]->GetClip();
    IClip& second = *items[1]->GetClip();
    IClip& last = *items[2]->GetClip();
    const Link top = LinkTo(first), prev = LinkTo(second);
    struct Case {
        unsigned long offset;
        bool concluded, connected, before, exclusive;
    } cases[] = {{7, true, true, true, false},
                 {8, false, false, true, false},
                 {6, false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        WriteRelation(last, c.offset, shotUMID, &top, &prev, nullptr);
        EXPECT_EQ(imp->IsConcluded(), c.concluded);
        EXPECT_EQ(items[1]->IsConnected(items[2]), c.connected);
        EXPECT_EQ(items[2]->IsBefore(&second), c.before);
        EXPECT_EQ(items[1]->IsExclusive(&last), c.exclusive);
        EXPECT_EQ(items[1]->Include(*items[2]), c.exclusive);
    }
}

TEST_F(ShotChain, AClipWithProxyNeverFollowsOneWithout) {
    CShotImp* imp = LoadChain({3, 4});
    ASSERT_NE(imp, nullptr);
    CIteminShot* head = imp->GetItems().front();
    CIteminShot* tail = imp->GetItems().back();
    SetProxyFormat();
    EXPECT_TRUE(head->MatchProxy(*tail->GetClip()));  // neither has one
    CProxy proxy;
    ASSERT_EQ(tail->GetClip()->CreateProxy(proxy), 0);
    EXPECT_FALSE(head->MatchProxy(*tail->GetClip()));  // without, then with
    EXPECT_TRUE(tail->MatchProxy(*head->GetClip()));   // with, then without
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
