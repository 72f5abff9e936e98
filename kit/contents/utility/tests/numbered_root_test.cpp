// Walking the clips of card roots and shots recorded at test time: a root's filtered queue with
// its passes, put-backs and removals, the front clip's start timecode, the shots that begin at
// queued clips (one spanning two cards), and a shot's clips in order with the fades between them.
#include "gorran/numbered_root.h"

#include <derrin/shot_manager.h>

#include "shots_test_support.h"

#include <set>

namespace kivo_middle_shot_manager::testing {
namespace {

using Names = std::vector<std::string>;

constexpr unsigned long kShooting = 0;
constexpr unsigned long kRendering = 1;

// Accepts every clip but the named ones.
class Refusing : public IPlayable {
public:
    explicit Refusing(std::set<std::string> refused = {}) : mx_refused(std::move(refused)) {}
    bool IsPlayable(IClip& clip) override { return mx_refused.count(NameOf(clip)) == 0; }

private:
    std::set<std::string> mx_refused;
};

// Records a clip of `duration` frames with the given start timecode and data source.
std::string Record(Card& card, long long created, unsigned long duration, const char* timecode,
                   unsigned long dataSource = kRendering) {
    CDateTime::OverrideClock(created, 0);
    CCreatingClip recording(1, 0, 0);
    EXPECT_EQ(card.root.CreateClip(recording, nullptr, nullptr), 0);
    Fill(recording, duration, 0x8100007C);
    CVideoSetting video;
    EXPECT_EQ(recording.GetVideoSetting(video), 0);
    CTimecode tc;
    EXPECT_TRUE(CXMLConvert::StrToTC(timecode, tc));
    EXPECT_EQ(video.SetStartTimecode(tc), 0);
    EXPECT_EQ(recording.SetDataSource(dataSource), 0);
    if (dataSource == kShooting) {  // a camera's clip tells when it was shot
        CDateTime shot;
        EXPECT_EQ(shot.SetLocalTimeString("2026-12-14T09:30:00+09:00"), 0);
        EXPECT_EQ(recording.SetStartDate(shot), 0);
        EXPECT_EQ(recording.SetEndDate(shot), 0);
    }
    CClip clip;
    EXPECT_EQ(recording.Register(clip), 0);
    return NameOf(clip);
}

// One clip of a chain: its card, its name, its offset and how it continues its previous clip
// (-1: no flag, 0 or 1: the flag).
struct Place {
    Card* card;
    std::string name;
    unsigned long offset;
    int continuous = -1;
};

// Writes the clips into one shot in the given order and saves them.
void WriteShot(const std::vector<Place>& places) {
    const std::string shotUMID = ShotUmidText();
    std::vector<CClip> clips(places.size());
    std::vector<Link> links;
    for (std::size_t i = 0; i < places.size(); ++i) {
        ASSERT_EQ(places[i].card->root.GetClip(places[i].name, clips[i]), 0);
        links.push_back(LinkTo(clips[i]));
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        WriteRelation(clips[i], places[i].offset, shotUMID, &links[0], i > 0 ? &links[i - 1] : nullptr,
                      i + 1 < places.size() ? &links[i + 1] : nullptr);
        if (places[i].continuous >= 0) {
            CRelation relation;
            ASSERT_EQ(clips[i].GetRelation(relation), 0);
            ASSERT_EQ(relation.SetPrevContinuousFlag(places[i].continuous == 1), 0);
        }
        ASSERT_EQ(clips[i].Save(nullptr, nullptr, false), 0);
    }
}

Names NamesOf(std::vector<CClip>& clips) {
    Names names;
    for (CClip& clip : clips) names.push_back(NameOf(clip));
    return names;
}

Names QueueOf(NumberedRoot& numbered) {
    std::vector<CClip> clips;
    numbered.GetClips(clips);
    return NamesOf(clips);
}

std::string TimecodeOf(const NumberedRoot& numbered) {
    CTimecode tc;
    if (!numbered.GetTimecode(tc)) return "none";
    std::string text;
    tc.GetString(text, false);
    return text;
}

std::string Front(NumberedRoot& numbered) {
    CClip clip;
    EXPECT_TRUE(numbered.GetFront(clip));
    return NameOf(clip);
}

class NumberedRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDateTime::OverrideTimezone(540);
        scratch = vesk_test::ScratchDir();
        a = std::make_unique<Card>(scratch + "/a", "SN1");
        b = std::make_unique<Card>(scratch + "/b", "SN2");
        // Card a: A0 and A1 make one shot; B0 on card b begins the shot that A2 ends; A3 alone.
        A.push_back(Record(*a, kBase, 3, "10:00:00:00"));
        A.push_back(Record(*a, kBase + 60, 4, "11:00:00:00"));
        B.push_back(Record(*b, kBase + 120, 2, "12:00:00:00"));
        A.push_back(Record(*a, kBase + 180, 3, "13:00:00:00"));
        A.push_back(Record(*a, kBase + 240, 2, "14:00:00:00"));
        ASSERT_EQ(a->root.Load(CState()), 0);
        ASSERT_EQ(b->root.Load(CState()), 0);
        WriteShot({{a.get(), A[0], 0}, {a.get(), A[1], 3}});
        WriteShot({{b.get(), B[0], 0}, {a.get(), A[2], 2}});
        Register({a.get(), b.get()});
    }
    void TearDown() override {
        for (Card* card : registered) EXPECT_EQ(card->root.Unload(), 0);
        registered.clear();
        CDateTime::ResetOverrides();
    }
    // Registers the cards with the process's shot manager and loads them.
    void Register(std::vector<Card*> cards) {
        CShotManager manager;
        for (Card* card : cards) {
            ASSERT_EQ(card->root.Unload(), 0);
            ASSERT_EQ(manager.InitRoot(*card->attribute, card->root), 0);
            ASSERT_EQ(card->root.Load(CState()), 0);
            registered.push_back(card);
        }
    }
    CClip ClipOf(Card& card, const std::string& name) {
        CClip clip;
        EXPECT_EQ(card.root.GetClip(name, clip), 0) << name;
        return clip;
    }

    // Asked for once: asking again would empty it under cards a and b.
    std::string scratch;
    std::unique_ptr<Card> a, b, c;
    std::vector<Card*> registered;
    Names A, B;
};

TEST_F(NumberedRootTest, QueueHandsOutFrontFirstAndStartsOver) {
    Refusing all;
    NumberedRoot numbered(3, a->root, &all);
    EXPECT_EQ(QueueOf(numbered), A);
    EXPECT_EQ(TimecodeOf(numbered), "10:00:00:00");
    EXPECT_FALSE(numbered.IsEmpty());
    EXPECT_FALSE(numbered.Rotate());

    Names handed;
    for (std::size_t i = 0; i < A.size(); ++i) handed.push_back(Front(numbered));
    EXPECT_EQ(handed, A);
    EXPECT_EQ(QueueOf(numbered), Names{});
    EXPECT_FALSE(numbered.IsEmpty());  // the clips wait in the used queue
    ASSERT_TRUE(numbered.Rotate());
    EXPECT_EQ(QueueOf(numbered), A);

    // A second pass repeats the order in which the clips were handed out.
    CClip a0 = ClipOf(*a, A[0]), a1 = ClipOf(*a, A[1]), a2 = ClipOf(*a, A[2]), b0 = ClipOf(*b, B[0]);
    EXPECT_EQ(Front(numbered), A[0]);
    EXPECT_EQ(Front(numbered), A[1]);
    EXPECT_TRUE(numbered.PushFront(a0));  // handed out: back at the front
    EXPECT_EQ(QueueOf(numbered), (Names{A[0], A[2], A[3]}));
    EXPECT_EQ(Front(numbered), A[0]);
    EXPECT_EQ(Front(numbered), A[2]);
    EXPECT_EQ(Front(numbered), A[3]);
    EXPECT_TRUE(numbered.Rotate());
    EXPECT_EQ(QueueOf(numbered), (Names{A[1], A[0], A[2], A[3]}));

    // Exist looks only at the clips still to hand out; Remove at both queues.
    EXPECT_EQ(Front(numbered), A[1]);
    EXPECT_FALSE(numbered.Exist(a1));
    EXPECT_TRUE(numbered.Exist(a2));
    EXPECT_TRUE(numbered.Remove(a1));
    EXPECT_FALSE(numbered.Remove(a1));
    EXPECT_TRUE(numbered.Remove(a2));
    EXPECT_EQ(QueueOf(numbered), (Names{A[0], A[3]}));
    // Never handed out: put at the front all the same, and false.
    EXPECT_FALSE(numbered.PushFront(a0));
    EXPECT_EQ(QueueOf(numbered), (Names{A[0], A[0], A[3]}));
    // A clip of another card is refused by every operation.
    EXPECT_FALSE(numbered.PushFront(b0));
    EXPECT_FALSE(numbered.Exist(b0));
    EXPECT_FALSE(numbered.Remove(b0));
    EXPECT_EQ(QueueOf(numbered), (Names{A[0], A[0], A[3]}));

    numbered.Rebuild(nullptr);
    EXPECT_EQ(QueueOf(numbered), A);
    EXPECT_FALSE(numbered.Rotate());
}

TEST_F(NumberedRootTest, FilterAndStartTimecodeOfTheFrontClip) {
    struct Case {
        const char* name;
        std::set<std::string> refused;
        Names queue;
        const char* timecode;
    };
    const std::vector<Case> cases = {
        {"all", {}, A, "10:00:00:00"},
        {"front refused", {A[0]}, {A[1], A[2], A[3]}, "11:00:00:00"},
        {"some refused", {A[0], A[2]}, {A[1], A[3]}, "11:00:00:00"},
        {"all refused", {A.begin(), A.end()}, {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refusing filter(c.refused);
        NumberedRoot numbered(1, a->root, &filter);
        EXPECT_EQ(QueueOf(numbered), c.queue);
        EXPECT_EQ(TimecodeOf(numbered), c.timecode);
        EXPECT_EQ(numbered.IsEmpty(), c.queue.empty());
        EXPECT_EQ(numbered.Rotate(), c.queue.empty());  // two empty queues swap
    }
    // A root handle bound to no root: nothing queued, nothing included.
    CRoot unbound;
    Refusing all;
    kivo_middle_common::LogCapture log;
    NumberedRoot none(2, unbound, &all);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(TimecodeOf(none), "none");
    CClip a0 = ClipOf(*a, A[0]);
    EXPECT_FALSE(none.PushFront(a0));
    EXPECT_TRUE(log.HasMessage("getSuccessor() is null pointer"));
}

TEST_F(NumberedRootTest, FrontClipWithoutStartTimecodeHoldsNone) {
    Card d(scratch + "/c", "SN3");
    const std::string first = Record(d, kBase + 300, 2, "20:00:00:00");
    const std::string second = Record(d, kBase + 360, 2, "21:00:00:00");
    // The first clip's document loses its start timecode.
    std::string text = ReadText(d.XmlOf(first));
    const std::size_t start = text.find("<StartTimecode>");
    const std::size_t end = text.find("</StartTimecode>");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << text;
    WriteText(d.XmlOf(first), text.erase(start, end + 16 - start));
    ASSERT_EQ(d.root.Unload(), 0);
    ASSERT_EQ(d.root.Initialize(*d.attribute), 0);
    const long loaded = d.root.Load(CState());
    EXPECT_TRUE(loaded == 0 || loaded == kLoadFailed) << loaded;

    Refusing all;
    NumberedRoot numbered(1, d.root, &all);
    EXPECT_EQ(QueueOf(numbered), (Names{first, second}));
    EXPECT_EQ(TimecodeOf(numbered), "none");
    Refusing notFirst({first});
    NumberedRoot later(1, d.root, &notFirst);
    EXPECT_EQ(TimecodeOf(later), "21:00:00:00");
    ASSERT_EQ(d.root.Unload(), 0);
}

TEST_F(NumberedRootTest, RebuildListsTheShotsThatBeginAtQueuedClips) {
    const auto listed = [](std::vector<CShot>& shots, std::size_t from = 0) {
        std::vector<Names> names;
        for (std::size_t i = from; i < shots.size(); ++i) names.push_back(ShotClipNames(shots[i]));
        return names;
    };
    Refusing all;
    NumberedRoot numbered(1, a->root, &all);
    std::vector<CShot> shots(1);  // what the list held before stays
    numbered.Rebuild(&shots);
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_TRUE(shots[0] == CShot());
    // The shot of A0 and A1 once, at A0; the shot that B0 on the other card begins not at all.
    EXPECT_EQ(listed(shots, 1), (std::vector<Names>{{A[0], A[1]}, {A[3]}}));
    CClip a2 = ClipOf(*a, A[2]);
    CShot spanning;
    ASSERT_EQ(CShotManager().GetShotFromClip(spanning, a2), 0);
    EXPECT_EQ(ShotClipNames(spanning), (Names{B[0], A[2]}));

    Refusing noHead({A[0]});
    NumberedRoot headless(1, a->root, &noHead);
    std::vector<CShot> fewer;
    headless.Rebuild(&fewer);
    EXPECT_EQ(listed(fewer), (std::vector<Names>{{A[3]}}));
    EXPECT_EQ(TimecodeOf(headless), "11:00:00:00");
}

// One shot on its own card: C0; C1 marked continuous; C2 shot in the camera; a gap; C3 shot in
// the camera; C4 marked not continuous; C5 without the mark.
TEST_F(NumberedRootTest, ClipOrderWalksAShotWithItsFades) {
    c = std::make_unique<Card>(scratch + "/c", "SN3");
    const std::vector<std::pair<unsigned long, unsigned long>> clips = {
        {3, kRendering}, {4, kRendering}, {2, kShooting}, {2, kShooting}, {3, kRendering}, {2, kRendering}};
    Names C;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        C.push_back(Record(*c, kBase + 400 + 60 * static_cast<long long>(i), clips[i].first, "09:00:00:00",
                           clips[i].second));
    }
    ASSERT_EQ(c->root.Load(CState()), 0);
    WriteShot({{c.get(), C[0], 0}, {c.get(), C[1], 3, 1}, {c.get(), C[2], 7}, {c.get(), C[3], 12}, {c.get(), C[4], 14, 0},
               {c.get(), C[5], 17}});
    Register({c.get()});
    CClip first = ClipOf(*c, C[0]);
    CShot shot;
    ASSERT_EQ(CShotManager().GetShotFromClip(shot, first), 0);
    ASSERT_EQ(ShotClipNames(shot), C);

    ClipOrder order(first, shot);
    std::vector<CClip> rest;
    EXPECT_TRUE(order.GetClips(rest));
    EXPECT_EQ(NamesOf(rest), (Names{C[1], C[2], C[3], C[4], C[5]}));
    std::vector<std::pair<std::string, bool>> walked;
    CClip next;
    bool fade = false;
    while (order.GetClip(next, fade)) walked.emplace_back(NameOf(next), fade);
    const std::vector<std::pair<std::string, bool>> expected = {
        {C[1], false},  // rendered, continuous with its previous clip
        {C[2], false},  // shot in the camera
        {C[3], true},   // after the gap, though shot in the camera
        {C[4], true},   // not continuous
        {C[5], true},   // no continuity mark
    };
    EXPECT_EQ(walked, expected);
    EXPECT_TRUE(fade);  // nothing left: the fade stays set
    std::vector<CClip> none;
    EXPECT_FALSE(order.GetClips(none));

    // Built on the last clip: nothing follows. GetClips leaves the position where it is.
    CClip last = ClipOf(*c, C[5]);
    ClipOrder atEnd(last, shot);
    EXPECT_FALSE(atEnd.GetClip(next, fade));
    CClip third = ClipOf(*c, C[2]);
    ClipOrder fromThird(third, shot);
    std::vector<CClip> held(1, first);  // appended to what it holds
    EXPECT_TRUE(fromThird.GetClips(held));
    EXPECT_EQ(NamesOf(held), (Names{C[0], C[3], C[4], C[5]}));
    ASSERT_TRUE(fromThird.GetClip(next, fade));
    EXPECT_EQ(NameOf(next), C[3]);
    EXPECT_TRUE(fade);
    ASSERT_EQ(c->root.Unload(), 0);
    registered.pop_back();

    // A shot handle bound to nothing: no clips.
    CShot unbound;
    ClipOrder empty(first, unbound);
    EXPECT_FALSE(empty.GetClip(next, fade));
    std::vector<CClip> nothing;
    EXPECT_FALSE(empty.GetClips(nothing));
}

}  // namespace
}  // namespace kivo_middle_shot_manager::testing
