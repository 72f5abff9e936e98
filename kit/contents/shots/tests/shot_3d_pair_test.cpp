// 3D pairs on left-eye and right-eye card roots: loaded clips pair up by their UMIDs' eyes,
// swapped cards are noticed and never playable, a clip of the wrong eye is refused, the pair's
// reference follows its clips, and the refusals of an empty or rootless pair.
#include "shots_test_support.h"

#include <derrin/shot_3d.h>

#include <hollin/clip_utility.h>
#include <nollan/umid.h>

#include <list>
#include <set>

namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

// Counts what a pair tells its group.
class GroupProbe : public I3DShotNotify {
public:
    bool Notify3DClipAdded(IClip*) override { return ++added, acceptClip; }
    void Notify3DShotDeleted(C3DShotImp* shot) override { deleted.push_back(shot); }
    void NotifySetSalvageFailed() override { ++salvageFailed; }
    bool NotifyInSalvageFailList() override { return inFailList; }
    int added = 0, salvageFailed = 0;
    bool acceptClip = true, inFailList = false;
    std::vector<C3DShotImp*> deleted;
};

// The two basic UMIDs (32 bytes) of one 3D recording.
struct EyeUmids {
    std::string left, right;
};

EyeUmids NewEyeUmids() {
    EyeUmids eyes;
    eyes.left = NewUmid(UMID_LR_LEFT);
    unsigned char right[32] = {};
    EXPECT_TRUE(CUmid::Get3DRightUmid(reinterpret_cast<const unsigned char*>(eyes.left.data()),
                                      right));
    eyes.right.assign(reinterpret_cast<const char*>(right), sizeof right);
    return eyes;
}

// A left-eye and a right-eye card. Clips are recorded into their folders first (through a
// left-eye root, the only kind that records), then both roots load them.
class ThreeDCards {
public:
    explicit ThreeDCards(const std::string& scratch)
        : mx_left(MakeRootFolder(scratch + "/left")), mx_right(MakeRootFolder(scratch + "/right")) {}

    // Records an AVC-Intra clip of `duration` frames with the given basic UMID; answers its key,
    // the card's letter and the clip name ("L:2000AB"), for Clip.
    std::string Record(bool rightCard, const std::string& umid32, long long created,
                       unsigned long duration = 3) {
        return (rightCard ? "R:" : "L:") +
               RecordEye(rightCard ? mx_right : mx_left, umid32, created, duration);
    }

    void Load() {
        ASSERT_EQ(left.Initialize(CKivoRootAttribute(mx_left, "SNL", 1, ROOT_3D_LEFT, 32768)), 0);
        ASSERT_EQ(right.Initialize(CKivoRootAttribute(mx_right, "SNR", 2, ROOT_3D_RIGHT, 32768)),
                  0);
        for (CRoot* root : {&left, &right}) {
            ASSERT_EQ(root->Load(CState()), 0);
            CClipIterator clips;
            ASSERT_EQ(root->GetClipList(clips), 0);
            for (; clips.IsValid(); clips.Next()) {
                CClip& handle = mx_clips[(root == &right ? "R:" : "L:") + NameOf(*clips.Get())];
                ASSERT_EQ(clips.Get()->Clone(handle), 0);
            }
        }
    }

    CClip& Clip(const std::string& name) { return mx_clips.at(name); }

    CRoot left, right;

private:
    std::string mx_left, mx_right;
    std::map<std::string, CClip> mx_clips;
};

// The clip name of a key of ThreeDCards.
std::string Plain(const std::string& key) { return key.substr(2); }

class Shot3DPairTest : public ::testing::Test {
protected:
    void SetUp() override { CDateTime::OverrideTimezone(540); }
    void TearDown() override { CDateTime::ResetOverrides(); }
};

TEST_F(Shot3DPairTest, LoadedClipsPairUpByEyeAndSwappedCardsAreNoticed) {
    ThreeDCards cards(vesk_test::ScratchDir());
    const EyeUmids normal = NewEyeUmids(), swapped = NewEyeUmids(), third = NewEyeUmids();
    const std::string normalLeft = cards.Record(false, normal.left, kBase);
    const std::string normalRight = cards.Record(true, normal.right, kBase);
    // Cards swapped between the drives: the left eye's clip lies on the right card.
    const std::string swappedLeft = cards.Record(true, swapped.left, kBase + 60);
    const std::string swappedRight = cards.Record(false, swapped.right, kBase + 60);
    const std::string thirdLeft = cards.Record(false, third.left, kBase + 120);
    const std::string thirdRight = cards.Record(true, third.right, kBase + 120);
    cards.Load();
    bool onRight = false;
    ASSERT_EQ(cards.Clip(normalRight).Is3DRightLocation(onRight), 0);
    ASSERT_TRUE(onRight);

    CShotHolder group;
    GroupProbe probe;
    auto* pair = new C3DShotImp(group, &probe, "");
    EXPECT_TRUE(pair->Empty());
    EXPECT_EQ(pair->GetShot(), nullptr);
    EXPECT_TRUE(pair->ClipLoaded(cards.Clip(normalLeft), false));
    // A clip whose eye differs from its card goes only into an empty pair.
    EXPECT_FALSE(pair->ClipLoaded(cards.Clip(swappedLeft), true));
    EXPECT_FALSE(pair->ClipLoaded(cards.Clip(swappedRight), false));
    EXPECT_TRUE(pair->ClipLoaded(cards.Clip(normalRight), true));
    EXPECT_EQ(ShotClipNames(*pair), Names{Plain(normalLeft)});
    CClipIterator rights;
    ASSERT_EQ(pair->GetRightClipList(rights), 0);
    ASSERT_TRUE(rights.IsValid());
    EXPECT_EQ(NameOf(*rights.Get()), Plain(normalRight));
    EXPECT_TRUE(pair->Include(cards.Clip(normalLeft), false));
    EXPECT_TRUE(pair->Include(cards.Clip(normalRight), true));
    EXPECT_FALSE(pair->Include(cards.Clip(normalRight), false));
    EXPECT_TRUE(pair->IsRightLeftCorrect());
    EXPECT_TRUE(pair->IsPairComplete());
    EXPECT_FALSE(pair->IsError());
    EXPECT_TRUE(pair->IsConcluded());
    EXPECT_TRUE(pair->IsConcludedOneSide());
    EXPECT_TRUE(pair->CanPlay());
    EXPECT_EQ(pair->GetClipCount(), 1u);
    std::string umid, leftUMID;
    ASSERT_EQ(pair->GetUMID(umid), 0);
    ASSERT_EQ(pair->GetShot()->GetUMID(leftUMID), 0);
    EXPECT_EQ(umid, leftUMID);
    // The concluded left eye takes no further clip.
    EXPECT_FALSE(pair->ClipLoaded(cards.Clip(thirdLeft), false));

    auto* crossed = new C3DShotImp(group, &probe, "");
    EXPECT_TRUE(crossed->ClipLoaded(cards.Clip(swappedRight), false));
    EXPECT_FALSE(crossed->IsRightLeftCorrect());
    // Swapped: a clip lying on its own eye's card is refused.
    EXPECT_FALSE(crossed->ClipLoaded(cards.Clip(thirdRight), true));
    EXPECT_TRUE(crossed->ClipLoaded(cards.Clip(swappedLeft), true));
    EXPECT_TRUE(crossed->IsPairComplete());
    EXPECT_FALSE(crossed->CanPlay());

    // A pair with only a right eye answers from it.
    auto* rightOnly = new C3DShotImp(group, &probe, "");
    EXPECT_TRUE(rightOnly->ClipLoaded(cards.Clip(thirdRight), true));
    ASSERT_NE(rightOnly->GetShot(), nullptr);
    EXPECT_EQ(ShotClipNames(*rightOnly->GetShot()), Names{Plain(thirdRight)});
    std::string rightUMID;
    ASSERT_EQ(rightOnly->GetShot()->GetUMID(rightUMID), 0);
    ASSERT_EQ(rightOnly->GetUMID(umid), 0);
    EXPECT_EQ(umid, rightUMID);
    EXPECT_TRUE(ShotClipNames(*rightOnly).empty());
    EXPECT_FALSE(rightOnly->IsPairComplete());
    EXPECT_FALSE(rightOnly->CanPlay());
    EXPECT_TRUE(rightOnly->IsConcludedOneSide());
    EXPECT_FALSE(rightOnly->IsConcluded());

    // Removing the last clip gives back the pair's own reference; the creation one remains.
    EXPECT_TRUE(rightOnly->RemoveClip(cards.Clip(thirdRight), true));
    EXPECT_TRUE(rightOnly->Empty());
    EXPECT_TRUE(probe.deleted.empty());
    rightOnly->Release();
    EXPECT_EQ(probe.deleted, std::vector<C3DShotImp*>{rightOnly});

    // Held only by its own reference, a pair goes with its last clip.
    pair->Release();
    EXPECT_EQ(probe.deleted.size(), 1u);
    EXPECT_TRUE(pair->RemoveClip(cards.Clip(normalLeft), false));
    EXPECT_EQ(probe.deleted.size(), 1u);
    EXPECT_TRUE(pair->RemoveClip(cards.Clip(normalRight), true));
    EXPECT_EQ(probe.deleted.size(), 2u);
    EXPECT_TRUE(crossed->RemoveClip(cards.Clip(swappedRight), false));
    EXPECT_TRUE(crossed->RemoveClip(cards.Clip(swappedLeft), true));
    // Empty again, the pair is no longer swapped.
    EXPECT_TRUE(crossed->IsRightLeftCorrect());
    crossed->Release();
    EXPECT_EQ(probe.deleted.size(), 3u);
    EXPECT_EQ(probe.added, 0);
}

// A left-eye shot UMID of video-only material, as the recordings here are.
// A new shot UMID each call (see NewUmid: two made within one tick may otherwise be equal).
std::string LeftShotUmidText() {
    static std::set<std::string> issued;
    for (;;) {
        std::unique_ptr<CUmid> umid(CUmid::CreateUmid(6, 7, UMID_LR_LEFT));
        unsigned char text[65] = {};
        EXPECT_TRUE(umid && umid->GetBasicUmidText(text));
        std::string made(reinterpret_cast<const char*>(text), 64);
        if (issued.insert(made).second) return made;
    }
}

// A left-eye card with two right-eye cards after it, for a recording over two card pairs.
void InitTwoCardPairs(const std::string& scratch, CRoot& left, CRoot& right1, CRoot& right2) {
    ASSERT_EQ(left.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/l1"), "SNL1", 1,
                                                 ROOT_3D_LEFT, 32768)),
              0);
    ASSERT_EQ(right1.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/r1"), "SNR1", 2,
                                                   ROOT_3D_RIGHT, 32768)),
              0);
    ASSERT_EQ(right2.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/r2"), "SNR2", 3,
                                                   ROOT_3D_RIGHT, 32768)),
              0);
}

// Starts recording a left-eye clip of `duration` frames with its right eye on `right`.
void StartLeftClip(CRoot& left, IRoot& right, CCreatingClip& clip, long long when,
                   unsigned long duration) {
    CDateTime::OverrideClock(when, 0);
    ASSERT_EQ(left.CreateClip(clip, right, nullptr), 0);
    Fill(clip, duration, 0x8100007C);
}

// A recording that goes on to a second pair of cards before the first right-eye clip is made:
// the right eye's chain continues on the new right card; a third clip is refused.
TEST_F(Shot3DPairTest, RecordingOverTwoCardPairs) {
    CRoot left, right1, right2;
    InitTwoCardPairs(vesk_test::ScratchDir(), left, right1, right2);
    CShotHolder group;
    GroupProbe probe;
    auto* pair = new C3DShotImp(group, &probe, LeftShotUmidText());
    CCreatingClip first(1, 0, 0), second(1, 0, 0), third(1, 0, 0);
    StartLeftClip(left, right1, first, kBase, 3);
    EXPECT_EQ(pair->AddClip(first, &right1), 0);
    EXPECT_EQ(probe.added, 1);
    EXPECT_TRUE(pair->IsCreating());
    StartLeftClip(left, right2, second, kBase + 60, 3);
    EXPECT_EQ(pair->AddClip(second, &right2), 0);
    EXPECT_EQ(probe.added, 2);
    StartLeftClip(left, right2, third, kBase + 120, 3);
    EXPECT_EQ(pair->AddClip(third, &right2), static_cast<long>(SHOT_ERR_INVALID_ARG));
    EXPECT_EQ(probe.added, 2);
    EXPECT_EQ(pair->GetClipCount(), 2u);
    // Recordings that end without a clip leave the pair empty, and it goes.
    pair->Release();
    EXPECT_TRUE(probe.deleted.empty());
    first.release();
    EXPECT_TRUE(probe.deleted.empty());
    second.release();
    EXPECT_EQ(probe.deleted.size(), 1u);
}

// Stands in for the right-eye root a recorder hands to AddClip. The root table leaves the
// right-eye clip unmade (its Initialize3DRightClip answers 0 with the handle unbound), so this
// root makes it the way a recorder would: a clip on its card with the right-eye name and UMID of
// the left clip, finished as the right clip of a 3D pair. The recordings live in `made`, which
// must outlive the root.
class RightEyeRoot : public CRoot {
public:
    explicit RightEyeRoot(std::list<CCreatingClip>& made) : mx_made(made) {}
    long Initialize3DRightClip(IClip& left, IClip& right) override {
        std::string name, umid;
        unsigned long duration = 0;
        if (!GetNameTo3DRight(left, name) || !GetUmidTo3DRight(left, umid) || umid.size() != 64 ||
            left.GetDuration(duration) != 0)
            return -1;
        std::string bytes(32, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(std::stoi(umid.substr(2 * i, 2), nullptr, 16));
        CCreatingClip& recording = mx_made.emplace_back(1, 0, 0);
        const long status =
            CreateClip(recording, reinterpret_cast<const unsigned char*>(bytes.data()), &name);
        if (status != 0) return status;
        Fill(recording, duration, 0x8100007C);
        return recording.Register3DRight(right);
    }

private:
    std::list<CCreatingClip>& mx_made;
};

// With right-eye roots that make their clips, the recording over two card pairs registers both
// left clips, and the first right-eye clip names the second, on the second right card, as next.
TEST_F(Shot3DPairTest, RightEyeClipsOfARecordingOverTwoCardPairs) {
    std::list<CCreatingClip> made;
    CRoot left;
    RightEyeRoot right1(made), right2(made);
    InitTwoCardPairs(vesk_test::ScratchDir(), left, right1, right2);
    CShotHolder group;
    GroupProbe probe;
    auto* pair = new C3DShotImp(group, &probe, LeftShotUmidText());
    CCreatingClip first(1, 0, 0), second(1, 0, 0);
    StartLeftClip(left, right1, first, kBase, 3);
    ASSERT_EQ(pair->AddClip(first, &right1), 0);
    StartLeftClip(left, right2, second, kBase + 60, 4);
    ASSERT_EQ(pair->AddClip(second, &right2), 0);
    std::string secondRight;
    ASSERT_EQ(second.Get3DRightName(secondRight), 0);

    CClip firstClip, secondClip;
    ASSERT_EQ(first.Register(firstClip), 0);
    CClipIterator rights;
    ASSERT_EQ(pair->GetRightClipList(rights), 0);
    ASSERT_EQ(rights.GetCount(), 1u);
    CRelation relation;
    ASSERT_EQ(rights.Get()->GetRelation(relation), 0);
    std::string value;
    EXPECT_EQ(relation.GetNextClipName(value), 0);
    EXPECT_EQ(value, secondRight);
    EXPECT_EQ(relation.GetNextKivoSerialNo(value), 0);
    EXPECT_EQ(value, "SNR2");
    bool onRight = false;
    EXPECT_EQ(rights.Get()->Is3DRightLocation(onRight), 0);
    EXPECT_TRUE(onRight);
    const std::string firstRight = NameOf(*rights.Get());

    ASSERT_EQ(second.Register(secondClip), 0);
    EXPECT_EQ(pair->GetClipCount(), 2u);
    ASSERT_EQ(pair->GetRightClipList(rights), 0);
    ASSERT_EQ(rights.GetCount(), 2u);
    rights.Next();
    EXPECT_EQ(NameOf(*rights.Get()), secondRight);
    ASSERT_EQ(rights.Get()->GetRelation(relation), 0);
    EXPECT_EQ(relation.GetPrevClipName(value), 0);
    EXPECT_EQ(value, firstRight);
    unsigned long offset = 0;
    EXPECT_EQ(relation.GetOffsetInShot(offset), 0);
    EXPECT_EQ(offset, 3u);
    EXPECT_TRUE(pair->IsPairComplete());

    // Let the pair go with its clips.
    std::vector<CClip> rightClips(2);
    ASSERT_EQ(pair->GetRightClipList(rights), 0);
    for (std::size_t i = 0; rights.IsValid(); rights.Next(), ++i)
        ASSERT_EQ(rights.Get()->Clone(rightClips[i]), 0);
    pair->Release();
    EXPECT_TRUE(pair->RemoveClip(rightClips[0], true));
    EXPECT_TRUE(pair->RemoveClip(rightClips[1], true));
    EXPECT_TRUE(pair->RemoveClip(firstClip, false));
    EXPECT_EQ(probe.deleted.size(), 0u);
    EXPECT_TRUE(pair->RemoveClip(secondClip, false));
    EXPECT_EQ(probe.deleted.size(), 1u);
}

std::string RightOf(const std::string& leftText) {
    unsigned char right[65] = {};
    EXPECT_TRUE(
        CUmid::Get3DRightUmidText(reinterpret_cast<const unsigned char*>(leftText.c_str()), right));
    return std::string(reinterpret_cast<const char*>(right), 64);
}

// Chains on both cards: the right eye joins a spanned left eye only under the same shot UMID; a
// right eye one clip longer is salvageable, and cutting the pair to the salvaged length deletes
// the extra right clip; Delete takes both eyes' clips.
TEST_F(Shot3DPairTest, ChainsPairSalvageAndDelete) {
    ThreeDCards cards(vesk_test::ScratchDir());
    std::vector<std::string> lefts, rights;
    for (int i = 0; i < 3; ++i) {
        const EyeUmids eyes = NewEyeUmids();
        if (i < 2) lefts.push_back(cards.Record(false, eyes.left, kBase + 60 * i, 4));
        rights.push_back(cards.Record(true, eyes.right, kBase + 60 * i, 4));
    }
    const EyeUmids stray = NewEyeUmids();
    const std::string strayRight = cards.Record(true, stray.right, kBase + 600, 4);
    cards.Load();
    const std::string shotUMID = LeftShotUmidText();
    WriteChain({&cards.Clip(lefts[0]), &cards.Clip(lefts[1])}, shotUMID);
    WriteChain({&cards.Clip(rights[0]), &cards.Clip(rights[1]), &cards.Clip(rights[2])},
               RightOf(shotUMID));
    // The stray right clip names another recording's shot.
    WriteChain({&cards.Clip(strayRight)}, RightOf(LeftShotUmidText()));

    CShotHolder group;
    GroupProbe probe;
    auto* pair = new C3DShotImp(group, &probe, "");
    for (const std::string& key : lefts) EXPECT_TRUE(pair->ClipLoaded(cards.Clip(key), false));
    EXPECT_TRUE(pair->IsSpanned());
    EXPECT_FALSE(pair->ClipLoaded(cards.Clip(strayRight), true));
    for (const std::string& key : rights) EXPECT_TRUE(pair->ClipLoaded(cards.Clip(key), true));
    EXPECT_TRUE(pair->IsPairComplete());
    EXPECT_TRUE(pair->IsError());  // the eyes end differently
    EXPECT_FALSE(pair->CanPlay());
    EXPECT_TRUE(pair->CanSalvage());
    probe.inFailList = true;
    EXPECT_FALSE(pair->CanSalvage());
    probe.inFailList = false;
    pair->SetSalvageFailed();
    EXPECT_EQ(probe.salvageFailed, 1);

    std::unique_ptr<C3DSalvage> salvage(pair->Get3DSalvage());
    std::vector<std::pair<unsigned long, std::string>> info{{99, "kept"}};
    unsigned long duration = 0;
    ASSERT_EQ(salvage->GetSalvageInfo(info, duration), 0);
    EXPECT_EQ(duration, 8u);
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].second, "kept");
    EXPECT_EQ(info[1].second, Plain(rights[1]));
    EXPECT_EQ(info[2].second, Plain(rights[2]));
    ASSERT_EQ(salvage->End(duration), 0);
    CClipIterator rightClips;
    ASSERT_EQ(pair->GetRightClipList(rightClips), 0);
    std::vector<std::string> names;
    for (; rightClips.IsValid(); rightClips.Next()) names.push_back(NameOf(*rightClips.Get()));
    EXPECT_EQ(names, (Names{Plain(rights[0]), Plain(rights[1])}));
    EXPECT_FALSE(cards.right.Include(cards.Clip(rights[2])));
    EXPECT_EQ(salvage->End(0), static_cast<long>(SHOT_ERR_CANNOT_SALVAGE));

    // Delete takes every clip of both eyes; the pair then refuses.
    ASSERT_EQ(pair->Delete(), 0);
    EXPECT_TRUE(pair->Empty());
    EXPECT_FALSE(cards.left.Include(cards.Clip(lefts[0])));
    EXPECT_FALSE(cards.right.Include(cards.Clip(rights[0])));
    EXPECT_EQ(salvage->Start(), static_cast<long>(SHOT_ERR_DELETED));
    CClipIterator none;
    EXPECT_EQ(pair->GetRightClipList(none), static_cast<long>(SHOT_ERR_DELETED));
    salvage.reset();
    EXPECT_TRUE(probe.deleted.empty());
    pair->Release();
    EXPECT_EQ(probe.deleted.size(), 1u);
}

// The refusals of a pair without clips or without a root, and the operations not offered.
TEST_F(Shot3DPairTest, EmptyAndRootlessPairsRefuse) {
    CShotHolder group;
    GroupProbe probe;
    auto* pair = new C3DShotImp(group, &probe, ShotUmidText());
    std::string umid;
    unsigned long long size = 7;
    EXPECT_EQ(pair->GetUMID(umid), static_cast<long>(SHOT_ERR_NOT_ALLOWED));
    EXPECT_EQ(pair->Delete(), static_cast<long>(SHOT_ERR_NOT_ALLOWED));
    EXPECT_EQ(pair->GetSize(size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(pair->Divide(1), -1);
    EXPECT_EQ(pair->SetSalvagedDuration(1), -1);
    EXPECT_FALSE(pair->IsConcludedOneSide());
    EXPECT_FALSE(pair->IsError());
    EXPECT_FALSE(pair->IsPairComplete());
    EXPECT_FALSE(pair->ClipAdded(nullptr));
    EXPECT_EQ(pair->Get3DInformation(), static_cast<I3DInformation*>(pair));
    {
        LogCapture log;
        CCreatingClip recording(1, 0, 0);
        EXPECT_EQ(pair->AddClip(recording, nullptr), static_cast<long>(SHOT_ERR_INVALID_ARG));
        EXPECT_TRUE(log.HasMessage("pRoot is null pointer"));
    }
    std::unique_ptr<C3DSalvage> salvage(pair->Get3DSalvage());
    ASSERT_TRUE(salvage);
    unsigned long duration = 0;
    std::vector<std::pair<unsigned long, std::string>> info;
    EXPECT_EQ(salvage->GetSalvageInfo(info, duration), static_cast<long>(SHOT_ERR_CANNOT_SALVAGE));
    EXPECT_EQ(salvage->End(0), static_cast<long>(SHOT_ERR_CANNOT_SALVAGE));
    // A handle shares the pair.
    {
        CShot handle;
        EXPECT_EQ(pair->Clone(handle), 0);
        EXPECT_EQ(handle.Get3DInformation(), static_cast<I3DInformation*>(pair));
    }
    salvage.reset();
    EXPECT_TRUE(probe.deleted.empty());
    pair->Release();
    EXPECT_EQ(probe.deleted.size(), 1u);
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
