// The shot manager over card roots recorded at test time: roots registered once per directory
// with events 6 and 7 caught by a listener, the holder fixed by the first root's dimension, the
// numbered shot list filtered by root type, look-ups of roots and shots by clip and by name,
// joining through the manager with the saved relations read back by xmllint, loop-recording
// salvage with nothing to do, and a clip of an invalid version, which Join lets out as
// CJoinException and SalvageLoopRec answers as its code.
#include "shots_test_support.h"

#include <derrin/shot_manager.h>

#include <nollan/umid.h>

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
        if (c.expected == 0) {
            EXPECT_EQ(ShotClipNames(found), c.clips);
        }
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

// A chain whose top clip lies on a card that is not registered is found by its top clip's
// name and card; a lone clip cut off while recording is salvaged by SalvageLoopRec.
TEST_F(ShotManagerTest, AShotByItsMissingTopClipAndALoneClipSalvaged) {
    Card a(scratch + "/a", "SN1"), b(scratch + "/b", "SN2");
    CClip top, next, lone;
    RecordInto(a.root, top, kBase, 3);
    RecordInto(b.root, next, kBase + 60, 4);
    RecordInto(b.root, lone, kBase + 120, 5);
    WriteChain({&top, &next}, ShotUmidText());
    const std::string topName = NameOf(top), nextName = NameOf(next), loneName = NameOf(lone);
    for (CClip* clip : {&top, &next, &lone}) clip->release();
    CutOff(b.XmlOf(loneName), 5);
    ASSERT_EQ(b.root.Unload(), 0);
    CShotManagerImp manager;
    ASSERT_EQ(manager.InitRoot(*b.attribute, b.root), 0);
    ASSERT_EQ(b.root.Load(CState()), kLoadFailed);  // the cut-off clip loads in error

    CShot found;
    ASSERT_EQ(manager.GetShot("SN1", topName, "", found), 0);
    EXPECT_EQ(ShotClipNames(found), Names{nextName});
    CShot none;
    EXPECT_EQ(manager.GetShot("SN2", topName, "", none), static_cast<long>(SHOT_ERR_NOT_FOUND));

    StandInFactory essence;
    essence.salvageable = loneName;
    essence.frames = 5;
    EXPECT_EQ(manager.SalvageLoopRec(), 0);
    EXPECT_EQ(essence.asked.size(), 1u);
    CClip salvaged;
    ASSERT_EQ(b.root.GetClip(loneName, salvaged), 0);
    EXPECT_FALSE(salvaged.IsError());
    // Nothing is left to salvage.
    EXPECT_EQ(manager.SalvageLoopRec(), static_cast<long>(SHOT_ERR_NOTHING_SALVAGED));
    salvaged.release();
    ASSERT_EQ(b.root.Unload(), 0);
}

// Chains over two cards: A, B, C with a shot UMID per clip and stale offsets; D, E of one shot
// UMID in one unconcluded shot and F, G of two, E and G in files of a schema version the
// library does not know.
TEST_F(ShotManagerTest, JoinAndSalvageThroughTheManager) {
    VESK_REQUIRE_TOOL("xmllint");
    Card a(scratch + "/a", "SN1"), b(scratch + "/b", "SN2");
    std::vector<CClip> clips(7);
    Names names;
    std::map<std::string, Card*> cardOf;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        Card& card = i % 2 ? b : a;
        RecordInto(card.root, clips[i], kBase + 60 * i, 3 + i % 3);
        names.push_back(NameOf(clips[i]));
        cardOf[names.back()] = &card;
    }
    const auto link = [&](std::size_t i) { return LinkTo(clips[i]); };
    const Link A = link(0), B = link(1), C = link(2), D = link(3), E = link(4), F = link(5),
               G = link(6);
    const std::string umidB = ShotUmidText(), umidD = ShotUmidText();
    WriteRelation(clips[0], 40, ShotUmidText(), &A, nullptr, &B);
    WriteRelation(clips[1], 0, umidB, &A, &A, &C);
    WriteRelation(clips[2], 2, ShotUmidText(), &A, &B, nullptr);
    WriteRelation(clips[3], 0, umidD, &D, nullptr, &E);
    WriteRelation(clips[4], 1, umidD, &D, &D, nullptr);  // overlaps D: not concluded
    WriteRelation(clips[5], 0, ShotUmidText(), &F, nullptr, &G);
    WriteRelation(clips[6], 5, ShotUmidText(), &F, &F, nullptr);
    for (CClip& clip : clips) ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
    clips.clear();
    for (const std::size_t i : {4, 6}) {
        const std::string path = cardOf[names[i]]->XmlOf(names[i]);
        std::string text = ReadText(path);
        const std::size_t version = text.find("ClipMetadata:v");
        ASSERT_NE(version, std::string::npos) << text;
        WriteText(path, text.insert(version + 14, "9"));
    }
    CShotManagerImp manager;
    for (Card* card : {&a, &b}) {
        ASSERT_EQ(card->root.Unload(), 0);
        ASSERT_EQ(manager.InitRoot(*card->attribute, card->root), 0);
        const long loaded = card->root.Load(CState());
        EXPECT_TRUE(loaded == 0 || loaded == kLoadFailed) << loaded;
    }
    const auto shotOf = [&](std::size_t i) -> CShot {
        CClip clip;
        EXPECT_EQ(cardOf[names[i]]->root.GetClip(names[i], clip), 0);
        CShot shot;
        EXPECT_EQ(manager.GetShotFromClip(shot, clip), 0) << names[i];
        return shot;
    };
    const auto clipsOf = [&](std::size_t i) {
        CShot shot = shotOf(i);
        return ShotClipNames(shot);
    };
    for (const std::size_t i : {0, 1, 2, 5, 6}) EXPECT_EQ(clipsOf(i), Names{names[i]});
    EXPECT_EQ(clipsOf(3).size(), 2u);

    std::vector<CShot> empty, unrelated = {shotOf(0), shotOf(3)};
    EXPECT_EQ(manager.Join(empty), static_cast<long>(SHOT_ERR_JOIN));
    EXPECT_EQ(manager.Join(unrelated), static_cast<long>(SHOT_ERR_JOIN));
    std::vector<CShot> split = {shotOf(1), shotOf(2), shotOf(0)};
    ASSERT_EQ(manager.Join(split), 0);
    EXPECT_EQ(clipsOf(2), (Names{names[0], names[1], names[2]}));
    const std::vector<std::string> offsets = {"0", "3", "7"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string file = cardOf[names[i]]->XmlOf(names[i]);
        EXPECT_EQ(XPath(file, RelationPath("OffsetInShot")), offsets[i]) << i;
        EXPECT_EQ(XPath(file, RelationPath("GlobalShotID")), umidB) << i;
    }

    std::vector<CShot> invalid = {shotOf(5), shotOf(6)};
    try {
        manager.Join(invalid);
        ADD_FAILURE() << "no CJoinException";
    } catch (const CJoinException& e) {
        EXPECT_EQ(e.GetCode(), static_cast<long>(SHOT_ERR_INVALID_VERSION));
    }
    // D and E share their shot UMID: loop salvage tries them as one chain.
    EXPECT_EQ(manager.SalvageLoopRec(), static_cast<long>(SHOT_ERR_INVALID_VERSION));
    for (Card* card : {&a, &b}) ASSERT_EQ(card->root.Unload(), 0);
}

// Through the process-wide manager: a 3D first root makes the manager file 3D pairs; a 2D root
// is then refused. The pair's left eye is one concluded clip, its right eye names a next clip
// that is missing: loop salvage finds no shot to rebuild into and salvages nothing.
TEST_F(ShotManagerTest, ThreeDimensionalRootsThroughTheProcessWideManager) {
    const std::string leftFolder = MakeRootFolder(scratch + "/left");
    const std::string rightFolder = MakeRootFolder(scratch + "/right");
    const std::string leftUmid = NewUmid(UMID_LR_LEFT);
    unsigned char right[32] = {};
    ASSERT_TRUE(CUmid::Get3DRightUmid(reinterpret_cast<const unsigned char*>(leftUmid.data()),
                                      right));
    const std::string leftName = RecordEye(leftFolder, leftUmid, kBase);
    const std::string rightName =
        RecordEye(rightFolder, std::string(reinterpret_cast<const char*>(right), 32), kBase);
    // Relations are written through left-eye roots: a right-eye clip never saves itself.
    const std::string shotUMID = ShotUmidText();
    for (const auto& [folder, name, serialNo, open] :
         {std::make_tuple(leftFolder, leftName, "SNL", false),
          std::make_tuple(rightFolder, rightName, "SNR", true)}) {
        CRoot writer;
        ASSERT_EQ(writer.Initialize(CKivoRootAttribute(folder, serialNo, 1, ROOT_3D_LEFT, 32768)),
                  0);
        ASSERT_EQ(writer.Load(CState()), 0);
        CClip clip;
        ASSERT_EQ(writer.GetClip(name, clip), 0);
        const Link self = LinkTo(clip), missing{"ZZ9999", ShotUmidText(), "SNR"};
        WriteRelation(clip, 0, shotUMID, &self, nullptr, open ? &missing : nullptr);
        ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
        clip.release();
        ASSERT_EQ(writer.Unload(), 0);
    }

    CShotManager manager;
    EXPECT_EQ(CShotManager::getImp(), CShotManager::getImp());
    CRoot left, rightRoot, flat;
    ASSERT_EQ(manager.InitRoot(CKivoRootAttribute(leftFolder, "SNL", 1, ROOT_3D_LEFT, 32768), left),
              0);
    EXPECT_EQ(manager.InitRoot(CKivoRootAttribute(MakeRootFolder(scratch + "/flat"), "SNF", 2,
                                                  ROOT_2D, 32768),
                               flat),
              static_cast<long>(SHOT_ERR_INVALID_ARG));
    ASSERT_EQ(manager.InitRoot(CKivoRootAttribute(rightFolder, "SNR", 2, ROOT_3D_RIGHT, 32768),
                               rightRoot),
              0);
    EXPECT_EQ(EventCodes(), (std::vector<int>{6, 6}));
    ASSERT_EQ(left.Load(CState()), 0);
    ASSERT_EQ(rightRoot.Load(CState()), 0);

    CShotIterator shots;
    ASSERT_EQ(manager.GetShotList(shots, 0xFFFFFFFF), 0);
    ASSERT_EQ(shots.GetCount(), 1u);
    EXPECT_EQ(shots.Get()->GetNumber(), 1u);
    EXPECT_EQ(ShotClipNames(*shots.Get()), Names{leftName});
    EXPECT_FALSE(shots.Get()->IsConcluded());
    CClip leftClip;
    ASSERT_EQ(left.GetClip(leftName, leftClip), 0);
    CShot shot;
    EXPECT_EQ(manager.GetShotFromClip(shot, leftClip), -1);  // pairs are not found by clip
    EXPECT_EQ(manager.SalvageLoopRec(), static_cast<long>(SHOT_ERR_NOTHING_SALVAGED));
    EXPECT_EQ(manager.UpdateSalvageErrInfo(), 0);
    ASSERT_EQ(rightRoot.Unload(), 0);
    ASSERT_EQ(left.Unload(), 0);
    EXPECT_EQ(EventCodes(), (std::vector<int>{6, 6, 7, 7}));
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
