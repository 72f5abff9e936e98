// The 2D holder over card roots: chains that span two Kivo cards and a chain on an SD root (no
// serial number) load into the expected shots whatever order the roots load in; a clip without
// relation gets a shot of its own; look-ups by clip and by top clip; the clips of an unloaded
// root leave their shots.
#include "shots_test_support.h"

namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

class ShotHolderTest : public ::testing::Test {
protected:
    void SetUp() override { CDateTime::OverrideTimezone(540); }
    void TearDown() override { CDateTime::ResetOverrides(); }
};

std::vector<Names> LoadInto(CShotHolder& holder, const std::vector<Card*>& cards) {
    for (Card* card : cards) {
        EXPECT_EQ(card->root.Load(CState()), 0);
        CClipIterator clips;
        EXPECT_EQ(card->root.GetClipList(clips), 0);
        EXPECT_TRUE(holder.Loaded(clips));
    }
    return HolderShots(holder);
}

TEST_F(ShotHolderTest, ChainsOverThreeRootsLoadIntoTheirShots) {
    const std::string scratch = vesk_test::ScratchDir();
    Card a(scratch + "/a", "SN1"), b(scratch + "/b", "SN2"), sd(scratch + "/sd", "", true);
    // Chain X: a, b, a, b. Chain Y: a, a (one card). Chain Z: sd, sd. Lone clips on a and sd.
    CClip x[4], y[2], z[2], loneA, loneSd;
    long long when = kBase;
    for (int i = 0; i < 4; ++i) RecordInto(i % 2 ? b.root : a.root, x[i], when += 60, 3 + i);
    for (CClip& clip : y) RecordInto(a.root, clip, when += 60, 5);
    for (CClip& clip : z) RecordInto(sd.root, clip, when += 60, 6);
    RecordInto(a.root, loneA, when += 60, 2);
    RecordInto(sd.root, loneSd, when += 60, 2);
    std::string serial;
    ASSERT_EQ(z[0].GetKivoSerialNo(serial), 0);
    EXPECT_EQ(serial, "");
    WriteChain({&x[0], &x[1], &x[2], &x[3]}, ShotUmidText());
    WriteChain({&y[0], &y[1]}, ShotUmidText());
    WriteChain({&z[0], &z[1]}, ShotUmidText());
    const auto names = [](std::initializer_list<CClip*> clips) {
        Names out;
        for (CClip* clip : clips) out.push_back(NameOf(*clip));
        return out;
    };
    std::vector<Names> expected = {names({&x[0], &x[1], &x[2], &x[3]}), names({&y[0], &y[1]}),
                                   names({&z[0], &z[1]}), names({&loneA}), names({&loneSd})};
    std::sort(expected.begin(), expected.end());
    const std::string loneName = NameOf(loneA), loneKey = loneName + "_@_SN1";
    for (CClip* clip : {&x[0], &x[1], &x[2], &x[3], &y[0], &y[1], &z[0], &z[1], &loneA, &loneSd})
        clip->release();
    for (Card* card : {&a, &b, &sd}) ASSERT_EQ(card->root.Unload(), 0);

    const std::vector<std::vector<Card*>> orders = {{&a, &b, &sd}, {&sd, &b, &a}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.front() == &a ? "a, b, sd" : "sd, b, a");
        for (Card* card : {&a, &b, &sd}) ASSERT_EQ(card->root.Initialize(*card->attribute), 0);
        CShotHolder holder;
        EXPECT_EQ(LoadInto(holder, order), expected);
        std::list<CShotImp*> shots;
        holder.GetShotList(shots);
        for (CShotImp* shot : shots) {
            const Names clips = ShotClipNames(*shot);
            EXPECT_EQ(shot->IsConcluded(), true) << clips.front();
            EXPECT_EQ(shot->IsSpanned(), clips.size() > 1) << clips.front();
        }
        // Look-ups: a clip finds its shot; the top clip's name and card find the chain.
        CClipIterator bClips;
        ASSERT_EQ(b.root.GetClipList(bClips), 0);
        CShotImp* found = holder.GetShot(*bClips.Get());
        ASSERT_NE(found, nullptr);
        const Names chainX = ShotClipNames(*found);
        EXPECT_EQ(chainX.size(), 4u);
        std::string topUMID;
        CClip top;
        ASSERT_EQ(a.root.GetClip(chainX.front(), top), 0);
        ASSERT_EQ(top.GetUMID(topUMID), 0);
        EXPECT_EQ(holder.GetShot("SN1", chainX.front(), ""), found);
        EXPECT_EQ(holder.GetShot("", chainX.front(), topUMID), found);
        EXPECT_EQ(holder.GetShot("SN2", chainX.front(), ""), nullptr);
        EXPECT_EQ(holder.GetShot("", "", ""), nullptr);
        EXPECT_EQ(holder.GetShot("SN1", "bad name", ""), nullptr);
        // A shot whose first clip lies on the SD root never matches.
        CClipIterator sdClips;
        ASSERT_EQ(sd.root.GetClipList(sdClips), 0);
        CShotImp* sdShot = holder.GetShot(*sdClips.Get());
        ASSERT_NE(sdShot, nullptr);
        CRelation relation;
        if (sdClips.Get()->GetRelation(relation) == 0) {
            std::string sdTop;
            ASSERT_EQ(relation.GetTopUMID(sdTop), 0);
            EXPECT_EQ(holder.GetShot("", ShotClipNames(*sdShot).front(), sdTop), nullptr);
        }
        // The lone clip is filed under its own "@" key.
        CClip lone;
        ASSERT_EQ(a.root.GetClip(loneName, lone), 0);
        EXPECT_EQ(CKey::GetKey(lone), loneKey);
        CShotImp* loneShot = holder.GetShot(lone);
        ASSERT_NE(loneShot, nullptr);
        EXPECT_EQ(*loneShot->GetKey(), loneKey);
        EXPECT_FALSE(loneShot->IsSpanned());
        // Unloading card b takes its clips out of chain X.
        CClipIterator leaving;
        ASSERT_EQ(b.root.GetClipList(leaving), 0);
        EXPECT_TRUE(holder.RemoveClipInShot(leaving));
        EXPECT_EQ(ShotClipNames(*found), (Names{chainX[0], chainX[2]}));
        EXPECT_FALSE(found->IsConcluded());
        for (Card* card : {&a, &b, &sd}) ASSERT_EQ(card->root.Unload(), 0);
    }
}

TEST_F(ShotHolderTest, FilingAndKeys) {
    const std::string scratch = vesk_test::ScratchDir();
    Card a(scratch + "/a", "SN1");
    CShotHolder holder;
    CShotImp* empty = new CShotImp(holder, "");
    EXPECT_FALSE(holder.Add(empty));  // an empty key files nothing
    std::list<CShotImp*> shots;
    holder.GetShotList(shots);
    EXPECT_TRUE(shots.empty());
    empty->Release();
    CClip clip;
    RecordInto(a.root, clip, kBase, 3);
    CShotImp* shot = new CShotImp(clip, holder);
    EXPECT_EQ(*shot->GetKey(), NameOf(clip) + "_@_SN1");
    EXPECT_TRUE(holder.Add(shot));  // already filed: no second entry
    holder.GetShotList(shots);
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_EQ(holder.GetShot(clip), shot);
    std::vector<CShotImp*> found;
    holder.GetShot(clip, found);
    EXPECT_EQ(found, std::vector<CShotImp*>{shot});
    // The keys of the other kinds of clip.
    EXPECT_EQ(CKey("A", "B", CKey::TOP_CARD), "A_=_B");
    EXPECT_EQ(CKey("A", "B", CKey::TOP_OTHER), "A_*_B");
    EXPECT_EQ(CKey("A", "B", CKey::SELF_RELATION), "A_+_B");
    EXPECT_EQ(CKey::getMarkString(static_cast<CKey::Type>(9)), '&');
    EXPECT_EQ(CKey::EqualRange("0001AB"), std::make_pair(std::string("0001AB"), std::string("0001ABz")));
}

// Loop recording over two cards: what the rewriting flagged is saved card by card at Finish.
TEST_F(ShotHolderTest, FinishSavesEachCardsClips) {
    VESK_REQUIRE_TOOL("xmllint");
    const std::string scratch = vesk_test::ScratchDir();
    Card a(scratch + "/a", "SN1"), b(scratch + "/b", "SN2");
    Names names;
    {
        CClip x[4];
        for (int i = 0; i < 4; ++i) RecordInto(i % 2 ? b.root : a.root, x[i], kBase + i * 60, 3);
        WriteChain({&x[0], &x[1], &x[2], &x[3]}, ShotUmidText());
        for (CClip& clip : x) names.push_back(NameOf(clip));
    }
    for (Card* card : {&a, &b}) {
        ASSERT_EQ(card->root.Unload(), 0);
        ASSERT_EQ(card->root.Initialize(*card->attribute), 0);
    }
    CShotHolder holder;
    ASSERT_EQ(LoadInto(holder, {&a, &b}).size(), 1u);
    std::list<CShotImp*> shots;
    holder.GetShotList(shots);
    CLoopShot loop;
    ASSERT_TRUE(loop.SetImp(shots.front()));
    CClip head;
    ASSERT_EQ(loop.RemoveHead(head), 0);
    const auto offsets = [&] {
        Names text;
        for (int i = 1; i < 4; ++i)
            text.push_back(XPath((i % 2 ? b : a).XmlOf(names[i]), RelationPath("OffsetInShot")));
        return text;
    };
    EXPECT_EQ(offsets(), (Names{"0", "6", "9"}));  // only the new head is saved at once
    ASSERT_EQ(loop.Finish(), 0);
    EXPECT_EQ(offsets(), (Names{"0", "3", "6"}));
    EXPECT_EQ(XPath(a.XmlOf(names[2]), RelationPath("Connection/Top/KivoSerialNo.")), "SN2");
    EXPECT_EQ(ShotClipNames(loop), (Names{names[1], names[2], names[3]}));
    EXPECT_EQ(holder.GetShot("SN2", names[1], ""), shots.front());
}

// Clips a recording reported at once: the one that continues the chain joins it, the other gets
// a shot of its own.
TEST_F(ShotHolderTest, ClipCreatedFilesEachClip) {
    const std::string scratch = vesk_test::ScratchDir();
    Card a(scratch + "/a", "SN1");
    CClip x[3], lone;
    for (int i = 0; i < 3; ++i) RecordInto(a.root, x[i], kBase + i * 60, 3);
    RecordInto(a.root, lone, kBase + 600, 3);
    WriteChain({&x[0], &x[1], &x[2]}, ShotUmidText());
    CShotHolder holder;
    auto* shot = new CShotImp(x[0], holder);
    // The shot of one loaded clip files under the clip's own key, relation or not.
    EXPECT_EQ(*shot->GetKey(), NameOf(x[0]) + "_+_SN1");
    ASSERT_TRUE(shot->ClipLoaded(x[1]));
    std::vector<IClip*> created = {&x[2], &lone};
    ASSERT_TRUE(shot->ClipCreated(created));
    EXPECT_EQ(*shot->GetKey(), NameOf(x[0]) + "_=_SN1");
    EXPECT_EQ(HolderShots(holder), (std::vector<Names>{{NameOf(x[0]), NameOf(x[1]), NameOf(x[2])},
                                                        {NameOf(lone)}}));
    EXPECT_TRUE(shot->IsConcluded());
    // A clip the shot holds already, and a clip without relation, are not offered again.
    EXPECT_FALSE(shot->CanAdd(x[1]));
    EXPECT_FALSE(shot->CanAdd(lone));
}

// A 3D eye's shot takes clips in error that a 2D shot refuses.
TEST_F(ShotHolderTest, ClipsInErrorJoinOnlyAThreeDEyesShot) {
    const std::string scratch = vesk_test::ScratchDir();
    Card a(scratch + "/a", "SN1");
    CClip head, broken;
    RecordInto(a.root, head, kBase, 3);
    {
        CDateTime::OverrideClock(kBase + 60, 0);
        CCreatingClip recording(1, 0, 0);
        ASSERT_EQ(a.root.CreateClip(recording, nullptr, nullptr), 0);
        Fill(recording, 3, 0x8100007C);
        CVideoSetting video;
        ASSERT_EQ(recording.GetVideoSetting(video), 0);
        ASSERT_EQ(video.SetDataSize(1000), 0);  // too short: the clip is in error
        ASSERT_EQ(recording.Register(broken), 0);
    }
    ASSERT_TRUE(broken.IsError());
    const std::string shotUMID = ShotUmidText();
    const Link top = LinkTo(head), prev = LinkTo(head), next = LinkTo(broken);
    WriteRelation(head, 0, shotUMID, &top, nullptr, &next);
    WriteRelation(broken, 3, shotUMID, &top, &prev, nullptr);
    CShotHolder holder;
    auto* flat = new CShotImp(holder, "");
    ASSERT_TRUE(flat->ClipLoaded(head));
    EXPECT_FALSE(flat->ClipLoaded(broken));
    auto* eye = new CShotImp(holder, "");
    ASSERT_TRUE(eye->ClipLoaded3D(head));
    EXPECT_TRUE(eye->ClipLoaded3D(broken));
    EXPECT_EQ(ShotClipNames(*eye), (Names{NameOf(head), NameOf(broken)}));
    EXPECT_TRUE(eye->IsError());
    EXPECT_FALSE(eye->CanPlay());
    flat->Release();
    eye->Release();
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
