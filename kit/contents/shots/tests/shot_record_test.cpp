// A shot that grows while clips are recorded into card roots: the relations written into the
// clip files (read back by xmllint and by the clip loader), the events a listener receives, the
// shot UMID's material type, and the refusals of AddClip.
#include "shots_test_support.h"

namespace kivo_middle_shot_manager::testing {
namespace {

class ShotRecord : public ::testing::Test {
protected:
    void SetUp() override { CDateTime::OverrideTimezone(540); }
    void TearDown() override { CDateTime::ResetOverrides(); }
};

// Starts a recording in the root with the values of a DV clip; the caller adds and registers it.
void Start(IRoot& root, CCreatingClip& recording, long long created, unsigned long duration) {
    CDateTime::OverrideClock(created, 0);
    ASSERT_EQ(root.CreateClip(recording, nullptr, nullptr), 0);
    Fill(recording, duration, 0x8100007C);
}

// The second clip is recorded on another card, as when the first card is full.
TEST_F(ShotRecord, ThreeClipsRecordedIntoOneShotOverTwoCards) {
    VESK_REQUIRE_TOOL("xmllint");
    const std::string scratch = vesk_test::ScratchDir();
    Card first(scratch + "/first", "SN1");
    Card second(scratch + "/second", "SN2");
    Card* cards[3] = {&first, &second, &first};
    const std::string serials[3] = {"SN1", "SN2", "SN1"};
    CShotHolder holder;
    CShot shot;
    ASSERT_EQ(holder.CreateShot(shot, ""), 0);
    EXPECT_TRUE(shot.CanAddClip());
    EventLog events;
    std::vector<std::string> names;
    std::vector<void*> recordings;
    CClip clips[3];
    const unsigned long durations[3] = {5, 7, 4};
    for (int i = 0; i < 3; ++i) {
        CCreatingClip recording(1, 0, 0);
        Start(cards[i]->root, recording, kBase + i * 60, durations[i]);
        ASSERT_EQ(shot.AddClip(recording, nullptr), 0);
        EXPECT_TRUE(shot.IsCreating());
        recordings.push_back(&recording);
        ASSERT_EQ(recording.Register(clips[i]), 0);
        EXPECT_FALSE(shot.IsCreating());
        names.push_back(NameOf(clips[i]));
    }
    // Event 2 carries the recording, event 3 follows when it is registered.
    const std::vector<std::pair<int, void*>> expectedEvents = {
        {2, recordings[0]}, {3, nullptr}, {2, recordings[1]},
        {3, nullptr},       {2, recordings[2]}, {3, nullptr}};
    EXPECT_EQ(events.Events(), expectedEvents);
    EXPECT_EQ(ShotClipNames(shot), names);
    EXPECT_EQ(shot.GetClipCount(), 3u);
    EXPECT_TRUE(shot.IsSpanned());
    EXPECT_TRUE(shot.IsConcluded());
    std::string shotUMID;
    ASSERT_EQ(shot.GetUMID(shotUMID), 0);
    ASSERT_EQ(shotUMID.size(), 64u);
    std::unique_ptr<CUmid> parsed(
        CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(shotUMID.c_str())));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->GetMaterialType(), 6);  // video only
    unsigned long playable = 0;
    EXPECT_EQ(GetShotPlayableDuration(shot, playable), 0);
    EXPECT_EQ(playable, 16u);

    std::vector<std::string> umids(3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(clips[i].GetUMID(umids[i]), 0);
    // Offset, then top, previous and next as (clip index or -1).
    const struct {
        const char* offset;
        int top, prev, next;
    } expected[3] = {{"0", 0, -1, 1}, {"5", 0, 0, 2}, {"12", 0, 1, -1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string file = cards[i]->XmlOf(names[i]);
        EXPECT_EQ(XPath(file, RelationPath("OffsetInShot")), expected[i].offset);
        EXPECT_EQ(XPath(file, RelationPath("GlobalShotID")), shotUMID);
        const std::pair<const char*, int> links[] = {
            {"Top", expected[i].top}, {"Previous", expected[i].prev}, {"Next", expected[i].next}};
        for (const auto& [element, index] : links) {
            const std::string base = std::string("Connection/") + element + "/";
            EXPECT_EQ(XPath(file, RelationPath(base + "ClipName")), index < 0 ? "" : names[index])
                << element;
            EXPECT_EQ(XPath(file, RelationPath(base + "GlobalClipID")),
                      index < 0 ? "" : umids[index])
                << element;
            EXPECT_EQ(XPath(file, RelationPath(base + "KivoSerialNo.")),
                      index < 0 ? "" : serials[index])
                << element;
        }
    }
    // The clip loader of new roots reads the same chain.
    shot = CShot();
    for (CClip& clip : clips) clip.release();
    ASSERT_EQ(first.root.Unload(), 0);
    ASSERT_EQ(second.root.Unload(), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        CRoot reader;
        ASSERT_EQ(reader.Initialize(*cards[i]->attribute), 0);
        ASSERT_EQ(reader.Load(CState()), 0);
        CClip loaded;
        ASSERT_EQ(reader.GetClip(names[i], loaded), 0);
        CRelation relation;
        ASSERT_EQ(loaded.GetRelation(relation), 0);
        unsigned long offset = 0;
        std::string text;
        EXPECT_EQ(relation.GetOffsetInShot(offset), 0);
        EXPECT_EQ(std::to_string(offset), expected[i].offset);
        EXPECT_EQ(relation.GetShotUMID(text), 0);
        EXPECT_EQ(text, shotUMID);
        EXPECT_EQ(relation.GetTopUMID(text), 0);
        EXPECT_EQ(text, umids[0]);
        EXPECT_EQ(relation.GetPrevUMID(text) == 0 ? text : "",
                  expected[i].prev < 0 ? "" : umids[expected[i].prev]);
        EXPECT_EQ(relation.GetNextKivoSerialNo(text) == 0 ? text : "",
                  expected[i].next < 0 ? "" : serials[expected[i].next]);
        ASSERT_EQ(reader.Unload(), 0);
    }
}

// With the root of the new clip given, the tail clip is saved through that root: in its own
// card and in the second, which holds no copy of it here; that failure is handed back.
TEST_F(ShotRecord, TheTailIsSavedThroughTheNewClipsRoot) {
    VESK_REQUIRE_TOOL("xmllint");
    const std::string scratch = vesk_test::ScratchDir();
    Card first(scratch + "/first", "SN1"), second(scratch + "/second", "SN2");
    CShotHolder holder;
    CShot shot;
    ASSERT_EQ(holder.CreateShot(shot, ""), 0);
    CClip clips[2];
    CCreatingClip one(1, 0, 0);
    Start(first.root, one, kBase, 3);
    ASSERT_EQ(shot.AddClip(one, &first.root), 0);
    ASSERT_EQ(one.Register(clips[0]), 0);
    CCreatingClip two(1, 0, 0);
    Start(second.root, two, kBase + 60, 3);
    LogCapture log;
    EXPECT_EQ(shot.AddClip(two, &second.root), 0xFFFCFFDC);
    EXPECT_TRUE(log.HasMessage("AddClip --- Fail to save clip in two location(" +
                               NameOf(clips[0]) + ")"));
    EXPECT_EQ(shot.GetClipCount(), 2u);
    ASSERT_EQ(two.Register(clips[1]), 0);
    EXPECT_EQ(XPath(first.XmlOf(NameOf(clips[0])), RelationPath("Connection/Next/ClipName")),
              NameOf(clips[1]));
    EXPECT_EQ(XPath(first.XmlOf(NameOf(clips[0])), RelationPath("Connection/Next/KivoSerialNo.")),
              "SN2");
    EXPECT_TRUE(shot.IsConcluded());
}

TEST_F(ShotRecord, MaterialTypeFollowsTheHeadClip) {
    Card card(vesk_test::ScratchDir() + "/card", "SN1");
    struct Case {
        unsigned long video, audio;
        unsigned expected;
    } cases[] = {{1, 0, 6}, {0, 1, 8}, {0, 2, 9}, {1, 2, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CShotHolder holder;
        CShot shot;
        ASSERT_EQ(holder.CreateShot(shot, ""), 0);
        CCreatingClip recording(c.video, c.audio, 0);
        ASSERT_EQ(card.root.CreateClip(recording, nullptr, nullptr), 0);
        ASSERT_EQ(shot.AddClip(recording, nullptr), 0);
        std::string umid;
        ASSERT_EQ(shot.GetUMID(umid), 0);
        std::unique_ptr<CUmid> parsed(
            CUmid::GetInstanceBasicText(reinterpret_cast<const unsigned char*>(umid.c_str())));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->GetMaterialType(), c.expected);
        ASSERT_EQ(recording.Cancel(), 0);
    }
}

// A recording that ends without being registered leaves the shot, which reports event 3.
TEST_F(ShotRecord, ARecordingDroppedLeavesTheShot) {
    Card card(vesk_test::ScratchDir() + "/card", "SN1");
    CShotHolder holder;
    CShot shot;
    ASSERT_EQ(holder.CreateShot(shot, ""), 0);
    EventLog events;
    {
        CCreatingClip recording(1, 0, 0);
        Start(card.root, recording, kBase, 3);
        ASSERT_EQ(shot.AddClip(recording, nullptr), 0);
        EXPECT_EQ(shot.GetClipCount(), 1u);
        ASSERT_EQ(recording.Cancel(), 0);
    }
    EXPECT_EQ(shot.GetClipCount(), 0u);
    ASSERT_EQ(events.Events().size(), 2u);
    EXPECT_EQ(events.Events()[1], (std::pair<int, void*>{3, nullptr}));
    std::list<CShotImp*> shots;
    holder.GetShotList(shots);
    EXPECT_TRUE(shots.empty());
    // The emptied shot keeps its key and takes nothing more.
    EXPECT_FALSE(shot.CanAddClip());
}

TEST_F(ShotRecord, Refusals) {
    Card card(vesk_test::ScratchDir() + "/card", "SN1");
    CShotHolder holder;
    CShot shot;
    // A shot UMID must be empty or 64 characters.
    EXPECT_EQ(holder.CreateShot(shot, std::string(63, 'A')), 0xFFFAFFFE);
    EXPECT_EQ(holder.CreateShot(shot, ""), 0);

    // A clip that already has a relation.
    {
        CCreatingClip recording(1, 0, 0);
        Start(card.root, recording, kBase, 3);
        CRelation relation;
        ASSERT_EQ(recording.CreateRelation(0, relation), 0);
        LogCapture log;
        EXPECT_EQ(shot.AddClip(recording, nullptr), 0xFFFAFFF8);
        EXPECT_TRUE(log.HasMessage("AddClip --- Clip has Relation"));
        EXPECT_EQ(shot.GetClipCount(), 0u);
        ASSERT_EQ(recording.Cancel(), 0);
    }
    // A clip with a proxy after a tail without one.
    {
        CCreatingClip first(1, 0, 0), second(1, 0, 0);
        Start(card.root, first, kBase + 60, 3);
        ASSERT_EQ(shot.AddClip(first, nullptr), 0);
        CClip clip;
        ASSERT_EQ(first.Register(clip), 0);
        Start(card.root, second, kBase + 120, 3);
        SetProxyFormat();
        CProxy proxy;
        ASSERT_EQ(second.CreateProxy(proxy), 0);
        EXPECT_EQ(shot.AddClip(second, nullptr), 0xFFFAFFE7);
        EXPECT_EQ(shot.GetClipCount(), 1u);
        ASSERT_EQ(second.Cancel(), 0);
        // A finished shot refuses Finish only while recording; deleted shots refuse everything.
        EXPECT_EQ(shot.Delete(), 0);
        CCreatingClip third(1, 0, 0);
        Start(card.root, third, kBase + 180, 3);
        EXPECT_EQ(shot.AddClip(third, nullptr), 0xFFFAFFFA);
        EXPECT_EQ(shot.RemoveTail(nullptr), 0xFFFAFFFA);
        CClipIterator clips;
        EXPECT_EQ(shot.GetClipList(clips), 0xFFFAFFFA);
        ASSERT_EQ(third.Cancel(), 0);
    }
    // An emptied shot keeps its key and takes nothing more.
    {
        CShot other;
        ASSERT_EQ(holder.CreateShot(other, ""), 0);
        CCreatingClip first(1, 0, 0);
        Start(card.root, first, kBase + 240, 3);
        ASSERT_EQ(other.AddClip(first, nullptr), 0);
        CClip clip;
        ASSERT_EQ(first.Register(clip), 0);
        ASSERT_EQ(clip.Delete(), 0);
        EXPECT_EQ(other.GetClipCount(), 0u);
        CCreatingClip second(1, 0, 0);
        Start(card.root, second, kBase + 300, 3);
        LogCapture log;
        EXPECT_FALSE(other.CanAddClip());
        EXPECT_EQ(other.AddClip(second, nullptr), 0xFFFAFFF7);
        ASSERT_EQ(second.Cancel(), 0);
    }
    // Finish while a clip is recorded.
    {
        CLoopShot loop;
        ASSERT_EQ(holder.CreateShot(loop, ""), 0);
        CCreatingClip recording(1, 0, 0);
        Start(card.root, recording, kBase + 360, 3);
        ASSERT_EQ(loop.AddClip(recording, nullptr), 0);
        EXPECT_EQ(loop.Finish(), 0xFFFAFFEC);
        CClip clip;
        ASSERT_EQ(recording.Register(clip), 0);
        EXPECT_EQ(loop.Finish(), 0);
    }
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
