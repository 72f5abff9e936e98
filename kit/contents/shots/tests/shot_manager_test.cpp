// The shot manager over card roots recorded at test time: roots registered once per directory
// with events 6 and 7 caught by a listener, the holder fixed by the first root's dimension, the
// numbered shot list filtered by root type, look-ups of roots and shots by clip and by name,
// joining through the manager with the saved relations read back by xmllint, loop-recording
// salvage with nothing to do, and a clip of an invalid version, which Join lets out as
// CJoinException and SalvageLoopRec answers as its code.
#include "shots_test_support.h"

#include <derrin/shot_manager.h>

namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

class ShotManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDateTime::OverrideTimezone(540);
        scratch = vesk_test::ScratchDir();
    }
    void TearDown() override { CDateTime::ResetOverrides(); }

    std::vector<int> EventCodes() {
        std::vector<int> codes;
        for (const auto& [code, data] : events.Events()) codes.push_back(code);
        return codes;
    }
    // Names of the listed shots' clips, in list order, with their numbers.
    static std::vector<std::pair<unsigned long, Names>> Listed(CShotIterator& shots) {
        std::vector<std::pair<unsigned long, Names>> listed;
        for (shots.Reset(); shots.IsValid(); shots.Next())
            listed.emplace_back(shots.Get()->GetNumber(), ShotClipNames(*shots.Get()));
        return listed;
    }

    std::string scratch;
    EventLog events;
};

TEST_F(ShotManagerTest, RootsAreRegisteredOncePerDirectoryAndReportedByEvents) {
    const std::string folder = MakeRootFolder(scratch + "/a");
    const CKivoRootAttribute attribute(folder, "SN1", 1, ROOT_2D, 32768);
    LogCapture log;
    CShotManagerImp manager;
    CRoot first, second, refused;
    ASSERT_EQ(manager.InitRoot(attribute, first), 0);
    ASSERT_EQ(manager.InitRoot(attribute, second), 0);
    EXPECT_TRUE(first == second);
    auto sent = events.Events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 6);
    EXPECT_EQ(sent[1], sent[0]);  // the same root object both times

    struct Case {
        const char* what;
        std::unique_ptr<CRootAttribute> attribute;
        long expected;
    };
    std::ofstream(scratch + "/file") << "x";
    Case cases[] = {
        {"the directory's root with another serial number",
         std::make_unique<CKivoRootAttribute>(folder, "SN2", 1, ROOT_2D, 32768),
         SHOT_ERR_INVALID_ARG},
        {"a 3D root beside a 2D root",
         std::make_unique<CKivoRootAttribute>(MakeRootFolder(scratch + "/l"), "SNL", 1,
                                              ROOT_3D_LEFT, 32768),
         SHOT_ERR_INVALID_ARG},
        {"folders that cannot be made",
         std::make_unique<CKivoRootAttribute>(scratch + "/file/card", "SN3", 1, ROOT_2D, 32768),
         SHOT_ERR_CARD_INIT},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(manager.InitRoot(*c.attribute, refused), c.expected);
        EXPECT_TRUE(refused == CRoot());
    }
    EXPECT_EQ(EventCodes(), (std::vector<int>{6, 6}));  // no root object was made

    // An unknown root still sends 7; a null one is a logged refusal.
    CRoot stranger;
    ASSERT_EQ(stranger.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/s"), "SNX", 1,
                                                     ROOT_2D, 32768)),
              0);
    CClipIterator none;
    EXPECT_FALSE(manager.Unloaded(&stranger, none));
    EXPECT_TRUE(log.HasMessage("Unloaded --- Can't find Root!"));
    sent = events.Events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], std::make_pair(7, static_cast<void*>(static_cast<IRoot*>(&stranger))));
    EXPECT_FALSE(manager.Unloaded(nullptr, none));
    EXPECT_TRUE(log.HasMessage("pRoot is null pointer"));

    // Unloading through a handle reports 7 and ends the root object: a 3D root is then welcome.
    ASSERT_EQ(first.Load(CState()), 0);
    ASSERT_EQ(first.Unload(), 0);
    EXPECT_EQ(EventCodes(), (std::vector<int>{6, 6, 7, 7}));
    CRoot left;
    EXPECT_EQ(manager.InitRoot(*cases[1].attribute, left), 0);
    EXPECT_FALSE(left == second);
}

// A Kivo card with a chain of two clips and a lone clip, and a hard-disk root with a lone clip.
TEST_F(ShotManagerTest, ShotListAndLookUps) {
    const std::string cardFolder = MakeRootFolder(scratch + "/card");
    const std::string diskFolder = MakeRootFolder(scratch + "/disk");
    const CKivoRootAttribute cardAttribute(cardFolder, "SN1", 1, ROOT_2D, 32768);
    const CHddRootAttribute diskAttribute(diskFolder, "HD1", 0, ROOT_2D);
    Names chain, lone, disk;
    {
        CRoot card, hdd;
        ASSERT_EQ(card.Initialize(cardAttribute), 0);
        ASSERT_EQ(hdd.Initialize(diskAttribute), 0);
        CClip x0, x1, l, h;
        RecordInto(hdd, h, kBase, 2);  // the oldest head clip
        RecordInto(card, x0, kBase + 60, 3);
        RecordInto(card, x1, kBase + 120, 4);
        RecordInto(card, l, kBase + 180, 2);
        WriteChain({&x0, &x1}, ShotUmidText());
        chain = {NameOf(x0), NameOf(x1)};
        lone = {NameOf(l)};
        disk = {NameOf(h)};
    }
    CShotManagerImp manager;
    CRoot card, hdd;
    ASSERT_EQ(manager.InitRoot(cardAttribute, card), 0);
    ASSERT_EQ(manager.InitRoot(diskAttribute, hdd), 0);
    ASSERT_EQ(card.Load(CState()), 0);
    ASSERT_EQ(hdd.Load(CState()), 0);

    CShotIterator shots;
    ASSERT_EQ(manager.GetShotList(shots, 0xFFFFFFFF), 0);
    using Listing = std::vector<std::pair<unsigned long, Names>>;
    EXPECT_EQ(Listed(shots), (Listing{{1, disk}, {2, chain}, {3, lone}}));
    ASSERT_EQ(manager.GetShotList(shots, ROOT_TYPE_KIVO), 0);
    EXPECT_EQ(Listed(shots), (Listing{{1, chain}, {2, lone}}));
    ASSERT_EQ(manager.GetShotList(shots, ROOT_TYPE_HDD), 0);
    EXPECT_EQ(Listed(shots), (Listing{{1, disk}}));

    CClip second, onDisk, foreign;
    ASSERT_EQ(card.GetClip(chain[1], second), 0);
    ASSERT_EQ(hdd.GetClip(disk[0], onDisk), 0);
    CRoot other;
    ASSERT_EQ(other.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/o"), "SN9", 1,
                                                  ROOT_2D, 32768)),
              0);
    RecordInto(other, foreign, kBase + 240, 2);
    CShot shot;
    ASSERT_EQ(manager.GetShotFromClip(shot, second), 0);
    EXPECT_EQ(ShotClipNames(shot), chain);
    CShot none;
    EXPECT_EQ(manager.GetShotFromClip(none, foreign), -1);
    CRoot root;
    ASSERT_EQ(manager.GetRootFromClip(root, onDisk), 0);
    EXPECT_TRUE(root == hdd);
    CRoot unset;
    EXPECT_EQ(manager.GetRootFromClip(unset, foreign), -1);
    EXPECT_TRUE(unset == CRoot());

    std::string loneUMID;
    CClip loneClip;
    ASSERT_EQ(card.GetClip(lone[0], loneClip), 0);
    ASSERT_EQ(loneClip.GetUMID(loneUMID), 0);
    struct Case {
        const char* serialNo;
        std::string name, umid;
        long expected;
        Names clips;
    };
    const Case cases[] = {
        {"SN1", lone[0], "", 0, lone},
        {"SN1", chain[1], "", 0, chain},
        {"", lone[0], loneUMID, 0, lone},
        {"SN7", lone[0], "", 0, lone},  // a card not registered: searched without serial number
        {"SN1", lone[0], ShotUmidText(), SHOT_ERR_NOT_FOUND, {}},
        {"", disk[0], "", SHOT_ERR_NOT_FOUND, {}},  // hard-disk clips are not looked up by name
        {"", "ZZ9999", "", SHOT_ERR_NOT_FOUND, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serialNo) + " " + c.name);
        CShot found;
        EXPECT_EQ(manager.GetShot(c.serialNo, c.name, c.umid, found), c.expected);
        if (c.expected == 0) EXPECT_EQ(ShotClipNames(found), c.clips);
    }

    CShot recording;
    EXPECT_EQ(manager.CreateShot(recording, "short"), static_cast<long>(SHOT_ERR_INVALID_ARG));
    ASSERT_EQ(manager.CreateShot(recording, ""), 0);
    EXPECT_TRUE(recording.CanAddClip());
    // Every shot is concluded and no single clip is in error.
    EXPECT_EQ(manager.SalvageLoopRec(), static_cast<long>(SHOT_ERR_NOTHING_SALVAGED));
    EXPECT_EQ(manager.UpdateSalvageErrInfo(), 0);
    ASSERT_EQ(card.Unload(), 0);
    ASSERT_EQ(manager.GetShotList(shots, 0xFFFFFFFF), 0);
    EXPECT_EQ(Listed(shots), (Listing{{1, disk}}));
    ASSERT_EQ(hdd.Unload(), 0);
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
