// Joining shots of clips recorded on two Kivo cards: Execute puts shots of one shot UMID whose
// offsets already agree into one new shot, ExecuteLoop rebuilds a chain from the clips' next
// connections with new offsets; the relations are read back from the saved clip XML with
// xmllint. Card data that makes no complete chain (a cycle, a clip left over, an open end, an
// unreadable serial number, a clip in error or in no shot) is refused without touching a file.
#include "shots_test_support.h"

#include <derrin/shot_joiner.h>


namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

class ShotJoinerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VESK_REQUIRE_TOOL("xmllint");
        CDateTime::OverrideTimezone(540);
        const std::string scratch = vesk_test::ScratchDir();
        a = std::make_unique<Card>(scratch + "/a", "SN1");
        b = std::make_unique<Card>(scratch + "/b", "SN2");
    }
    void TearDown() override {
        holder.reset();
        a.reset();
        b.reset();
        CDateTime::ResetOverrides();
    }

    // Records one clip per entry on the given card; the clips stay bound for relation writing.
    void Record(const std::vector<std::pair<Card*, unsigned long>>& clips) {
        recorded.resize(clips.size());
        for (std::size_t i = 0; i < clips.size(); ++i) {
            RecordInto(clips[i].first->root, recorded[i], kBase + 60 * i, clips[i].second);
            names.push_back(NameOf(recorded[i]));
            cardOf[names.back()] = clips[i].first;
        }
    }
    // Saves what was written and reloads both cards under a new holder; a damaged clip file
    // loads with errors.
    void Reload(bool damaged = false) {
        for (CClip& clip : recorded) ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
        recorded.clear();
        holder = std::make_unique<CShotHolder>();
        for (Card* card : {a.get(), b.get()}) {
            ASSERT_EQ(card->root.Unload(), 0);
            ASSERT_EQ(card->root.Initialize(*card->attribute), 0);
            const long loaded = card->root.Load(CState());
            ASSERT_TRUE(loaded == 0 || (damaged && loaded == kLoadFailed)) << loaded;
        }
    }
    CClip Loaded(const std::string& name) {
        CClip clip;
        EXPECT_EQ(cardOf.at(name)->root.GetClip(name, clip), 0) << name;
        return clip;
    }
    // A shot of its own for the clip, filed in `into` (the test's holder by default).
    CShot ShotOf(const std::string& name, CShotHolder* into = nullptr) {
        CClip clip = Loaded(name);
        auto* shot = new CShotImp(clip, into ? *into : *holder);  // keeps itself while filed
        CShot handle;
        EXPECT_EQ(shot->Clone(handle), 0);
        return handle;
    }
    std::string Xml(const std::string& name, const std::string& path) {
        return XPath(cardOf.at(name)->XmlOf(name), RelationPath(path));
    }
    std::string File(const std::string& name) { return ReadText(cardOf.at(name)->XmlOf(name)); }
    Link LinkOf(std::size_t i) { return LinkTo(recorded[i]); }

    std::unique_ptr<Card> a, b;
    std::unique_ptr<CShotHolder> holder;
    std::vector<CClip> recorded;
    Names names;
    std::map<std::string, Card*> cardOf;
};

TEST_F(ShotJoinerTest, ExecuteJoinsShotsWhoseOffsetsAgree) {
    // A (300 frames) and B continue one recording on two cards, but A never named B as its
    // next clip; C is a recording of its own, D a clip without relation.
    Record({{a.get(), 300}, {b.get(), 5}, {a.get(), 4}, {a.get(), 3}});
    const std::string shotUMID = ShotUmidText(), other = ShotUmidText();
    const Link A = LinkOf(0), C = LinkOf(2);
    WriteRelation(recorded[0], 0, shotUMID, &A, nullptr, nullptr);
    WriteRelation(recorded[1], 300, shotUMID, &A, &A, nullptr);
    WriteRelation(recorded[2], 0, other, &C, nullptr, nullptr);
    Reload();
    std::vector<CShot> lone = {ShotOf(names[3])};
    std::vector<CShot> twoUMIDs = {ShotOf(names[0]), ShotOf(names[2])};
    std::vector<CShot> split = {ShotOf(names[1]), twoUMIDs[0]};

    // One concluded shot: nothing to do, nothing written.
    const std::string before = File(names[3]);
    EXPECT_TRUE(CShotJoiner(lone, *holder).Execute());
    EXPECT_EQ(File(names[3]), before);
    EXPECT_EQ(ShotClipNames(lone[0]), Names{names[3]});
    EXPECT_FALSE(CShotJoiner(twoUMIDs, *holder).Execute());

    ASSERT_TRUE(CShotJoiner(split, *holder).Execute());
    CShotImp* joined = holder->GetShot(*std::make_unique<CClip>(Loaded(names[0])));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(ShotClipNames(*joined), (Names{names[0], names[1]}));
    EXPECT_TRUE(joined->IsConcluded());
    EXPECT_EQ(split[0].GetClipCount(), 0u);
    EXPECT_EQ(split[1].GetClipCount(), 0u);
    // Both clips were saved with the link and the first clip's top.
    EXPECT_EQ(Xml(names[0], "OffsetInShot"), "0");
    EXPECT_EQ(Xml(names[0], "Connection/Next/ClipName"), names[1]);
    EXPECT_EQ(Xml(names[0], "Connection/Next/KivoSerialNo."), "SN2");
    EXPECT_EQ(Xml(names[1], "OffsetInShot"), "300");
    EXPECT_EQ(Xml(names[1], "Connection/Previous/ClipName"), names[0]);
    EXPECT_EQ(Xml(names[1], "Connection/Top/ClipName"), names[0]);
    EXPECT_EQ(Xml(names[1], "Connection/Top/KivoSerialNo."), "SN1");
    EXPECT_EQ(Xml(names[1], "GlobalShotID"), shotUMID);
}

TEST_F(ShotJoinerTest, ExecuteLoopRebuildsAChainFromItsNextConnections) {
    // A (a) -> B (b) -> C (a), each clip its own shot with its own shot UMID and a stale offset.
    Record({{a.get(), 3}, {b.get(), 4}, {a.get(), 5}});
    const Link A = LinkOf(0), B = LinkOf(1), C = LinkOf(2);
    const std::string umidB = ShotUmidText();
    WriteRelation(recorded[0], 50, ShotUmidText(), &A, nullptr, &B);
    WriteRelation(recorded[1], 0, umidB, &A, &A, &C);
    WriteRelation(recorded[2], 9, ShotUmidText(), &A, &B, nullptr);
    Reload();
    std::vector<CShot> shots = {ShotOf(names[1]), ShotOf(names[2]), ShotOf(names[0])};
    CShotJoiner joiner(shots, *holder);
    EXPECT_FALSE(joiner.Execute());
    ASSERT_TRUE(joiner.ExecuteLoop(false));
    // Every clip ends in A's shot, in chain order.
    EXPECT_EQ(ShotClipNames(shots[2]), names);
    EXPECT_TRUE(shots[2].IsConcluded());
    EXPECT_EQ(shots[0].GetClipCount(), 0u);
    const std::vector<std::string> offsets = {"0", "3", "7"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Xml(names[i], "OffsetInShot"), offsets[i]);
        EXPECT_EQ(Xml(names[i], "GlobalShotID"), umidB);
        EXPECT_EQ(Xml(names[i], "Connection/Top/ClipName"), names[0]);
        EXPECT_EQ(Xml(names[i], "Connection/Previous/ClipName"), i > 0 ? names[i - 1] : "");
        EXPECT_EQ(Xml(names[i], "Connection/Next/ClipName"), i < 2 ? names[i + 1] : "");
    }
    EXPECT_EQ(Xml(names[1], "Connection/Previous/KivoSerialNo."), "SN1");
    EXPECT_EQ(Xml(names[2], "Connection/Previous/KivoSerialNo."), "SN2");
}

// Card data that makes no complete chain: each case writes the relations of clips A, B and C
// (C has no relation unless a case writes one) and expects ExecuteLoop(false) to refuse with every file unchanged.
TEST_F(ShotJoinerTest, ExecuteLoopRefusesWhatMakesNoCompleteChain) {
    struct Case {
        const char* what;
        // Writes the relations; gets the three clips and links to them.
        void (*write)(std::vector<CClip>&, const Link&, const Link&, const Link&);
        std::size_t shotCount = 2;  // shots of A, B (and C)
        bool otherHolder = false;
        bool dropNextSerial = false;  // A's file loses the serial number of its next clip
    };
    static const std::string umid = ShotUmidText();
    const Case cases[] = {
        {"a cycle A, B, A",
         [](std::vector<CClip>& c, const Link& A, const Link& B, const Link&) {
             WriteRelation(c[0], 0, umid, &A, &B, &B);
             WriteRelation(c[1], 3, umid, &A, &A, &A);
         }},
        {"a clip that no next connection reaches",
         [](std::vector<CClip>& c, const Link& A, const Link& B, const Link&) {
             WriteRelation(c[0], 0, umid, &A, nullptr, &B);
             WriteRelation(c[1], 3, umid, &A, &A, nullptr);
         },
         3},
        {"an open end",
         [](std::vector<CClip>& c, const Link& A, const Link& B, const Link&) {
             const Link missing{"ZZ9999", umid, "SN1"};
             WriteRelation(c[0], 0, umid, &A, nullptr, &B);
             WriteRelation(c[1], 3, umid, &A, &A, &missing);
         }},
        {"no top clip",
         [](std::vector<CClip>& c, const Link& A, const Link& B, const Link& C) {
             WriteRelation(c[0], 0, umid, &C, nullptr, &B);
             WriteRelation(c[1], 3, umid, &C, &A, nullptr);
         }},
        {"chain clips in no shot of the joiner's holder",
         [](std::vector<CClip>& c, const Link& A, const Link& B, const Link&) {
             WriteRelation(c[0], 0, umid, &A, nullptr, &B);
             WriteRelation(c[1], 3, umid, &A, &A, nullptr);
         },
         2, true},
        // Last: its damaged file stays on the card.
        {"a next clip whose serial number cannot be read",
         [](std::vector<CClip>& c, const Link& A, const Link& B, const Link&) {
             WriteRelation(c[0], 0, umid, &A, nullptr, &B);
             WriteRelation(c[1], 3, umid, &A, &A, nullptr);
         },
         2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        names.clear();
        Record({{a.get(), 3}, {b.get(), 4}, {a.get(), 5}});
        const Link A = LinkOf(0), B = LinkOf(1), C = LinkOf(2);
        c.write(recorded, A, B, C);
        if (c.dropNextSerial) {
            for (CClip& clip : recorded) ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
            recorded.clear();
            const std::string path = a->XmlOf(names[0]);
            std::string text = ReadText(path);
            const std::size_t next = text.find("Next>");
            const std::size_t start = text.find("<", text.find("KivoSerialNo", next) - 2);
            const std::size_t end = text.find(">", text.find("KivoSerialNo", start + 14));
            ASSERT_TRUE(next != std::string::npos && end != std::string::npos) << text;
            WriteText(path, text.erase(start, end + 1 - start));
            ASSERT_EQ(Xml(names[0], "Connection/Next/ClipName"), names[1]) << text;
            ASSERT_EQ(Xml(names[0], "Connection/Next/KivoSerialNo."), "") << text;
        }
        Reload(c.dropNextSerial);
        CShotHolder elsewhere;
        std::vector<CShot> shots;
        for (const std::string& name : names)
            shots.push_back(ShotOf(name, c.otherHolder ? &elsewhere : nullptr));
        shots.resize(c.shotCount);
        std::vector<std::string> files;
        for (const std::string& name : names) files.push_back(File(name));
        EXPECT_FALSE(CShotJoiner(shots, *holder).ExecuteLoop(false));
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(File(names[i]), files[i]) << i;
        shots.clear();
    }
}

// The first input shot has no UMID to give (a shot made for recording, still empty): no clip
// takes the empty shot UMID, so none is relinked or saved, and every file keeps its relation.
TEST_F(ShotJoinerTest, ClipsThatCannotBeRelinkedAreNotSaved) {
    Record({{a.get(), 3}, {b.get(), 4}});
    WriteChain({&recorded[0], &recorded[1]}, ShotUmidText(), false);
    Reload();
    CShot empty;
    ASSERT_EQ(holder->CreateShot(empty, ""), 0);
    std::vector<CShot> shots = {empty, ShotOf(names[0]), ShotOf(names[1])};
    const std::string first = File(names[0]), second = File(names[1]);
    LogCapture log;
    EXPECT_TRUE(CShotJoiner(shots, *holder).ExecuteLoop(false));
    EXPECT_TRUE(log.HasMessage("F_Reconnect(IRelation::SetShotUMID) Error"));
    EXPECT_FALSE(log.HasMessage("Save Error"));  // no save was tried
    EXPECT_EQ(File(names[0]), first);
    EXPECT_EQ(File(names[1]), second);
}

// A recording cut off in its last clip (duration 0 in its file): ExecuteLoop(false) refuses
// the clip in error; ExecuteLoop(true) salvages it and keeps it, or, when the salvage fails,
// joins the others without it.
TEST_F(ShotJoinerTest, ExecuteLoopWithSalvageRepairsOrDropsACutOffLastClip) {
    for (const bool recoverable : {true, false}) {
        SCOPED_TRACE(recoverable ? "salvaged" : "not salvageable");
        names.clear();
        Record({{a.get(), 3}, {b.get(), 4}, {a.get(), 5}});
        WriteChain({&recorded[0], &recorded[1], &recorded[2]}, ShotUmidText());
        recorded.clear();
        const std::string path = a->XmlOf(names[2]);
        CutOff(path, 5);
        Reload(true);
        StandInFactory essence;
        essence.frames = 6;
        if (recoverable) essence.salvageable = names[2];
        std::vector<CShot> shots = {ShotOf(names[0]), ShotOf(names[1]), ShotOf(names[2])};
        EXPECT_FALSE(CShotJoiner(shots, *holder).ExecuteLoop(false));
        EXPECT_TRUE(essence.asked.empty());
        ASSERT_TRUE(CShotJoiner(shots, *holder).ExecuteLoop(true));
        ASSERT_EQ(essence.asked.size(), 1u);
        EXPECT_EQ(essence.asked[0].substr(0, names[2].size()), names[2]);
        if (recoverable) {
            EXPECT_EQ(ShotClipNames(shots[0]), names);
            EXPECT_EQ(Xml(names[2], "OffsetInShot"), "7");
            EXPECT_EQ(XPath(path, "/*[local-name()='KivoMain']/*[local-name()='ClipContent']"
                                  "/*[local-name()='Duration']"),
                      "6");
            EXPECT_EQ(Xml(names[1], "Connection/Next/ClipName"), names[2]);
        } else {
            EXPECT_EQ(ShotClipNames(shots[0]), (Names{names[0], names[1]}));
            EXPECT_EQ(Xml(names[1], "Connection/Next/ClipName"), "");
            EXPECT_EQ(Xml(names[1], "OffsetInShot"), "3");
            // The dropped clip stays where it was.
            EXPECT_EQ(ShotClipNames(shots[2]), Names{names[2]});
        }
    }
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
