// The clip table of a root on card trees recorded through roots: the clip order against
// xmllint's reading of the clip files, the Loaded and Unloaded notices, 3D roots, recording on
// two roots, copies into a root, look-ups, and the clip notifications (renames included).
#include <hollin/creating_copy_clip.h>
#include <hollin/location_manager.h>

#include "RootInfo.h"
#include "root_test_support.h"


namespace kivo_middle_clip_manager::roots_testing {
namespace {

using kivo_middle_common::LogCapture;

constexpr long long kBase = 1700000000;

class RootTable : public ::testing::Test {
protected:
    void SetUp() override { CDateTime::OverrideTimezone(540); }
    void TearDown() override { CDateTime::ResetOverrides(); }
};

// Records `count` clips, several sharing a creation date and dates not following the numbers.
Lines RecordMany(IRoot& root, int count) {
    Lines names;
    for (int i = 0; i < count; ++i) names.push_back(Record(root, kBase + ((i * 7) % 13) * 60));
    return names;
}

std::size_t FileCount(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.is_regular_file();
    return count;
}

Lines Sorted(Lines names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const Lines& names) {
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
}

TEST_F(RootTable, ClipsListInCreationDateThenNameOrderAndLoadOnce) {
    const std::string scratch = vesk_test::ScratchDir();
    for (const int count : {0, 1, 40}) {
        SCOPED_TRACE(count);
        const std::string folder = MakeRootFolder(scratch + "/card" + std::to_string(count));
        CKivoRootAttribute attribute(folder, "SN", 1, ROOT_2D, 32768);
        Lines names;
        {
            CRoot recorder;
            ASSERT_EQ(recorder.Initialize(attribute), 0);
            names = RecordMany(recorder, count);
            ASSERT_EQ(recorder.Unload(), 0);
        }
        const Lines expected = XmlOrder(folder);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(Sorted(expected), Sorted(names));

        CRoot root;
        ASSERT_EQ(root.Initialize(attribute), 0);
        EXPECT_EQ(root.Has2DClips(), count > 0);
        Observer observer;
        ASSERT_EQ(root.SetNotify(&observer), 0);
        // A clip recorded before the load is told through ClipAdded, not through Loaded.
        const std::string added = Record(root, kBase + 3600);
        ASSERT_FALSE(added.empty());
        Lines beforeLoad = ListNames(root, kNotLoaded);
        EXPECT_EQ(beforeLoad.back(), added);
        EXPECT_EQ(beforeLoad.size(), count ? 2u : 1u);
        EXPECT_TRUE(root.Has2DClips());
        ASSERT_EQ(root.Load(CState()), 0);
        EXPECT_EQ(observer.lines, Lines{"loaded" + Joined(Sorted(names))});
        Lines all = expected;
        all.push_back(added);
        EXPECT_EQ(ListNames(root), all);
        EXPECT_EQ(root.GetClipCount(), static_cast<unsigned long>(count + 1));
        CClip last;
        ASSERT_EQ(root.GetLastClip(last), 0);
        EXPECT_EQ(NameOf(last), added);
        // Unloaded names every reported clip, the added one included.
        ASSERT_EQ(root.Unload(), 0);
        EXPECT_EQ(observer.lines.back(), "unloaded" + Joined(Sorted(all)));
    }
}

TEST_F(RootTable, LookUpsWithTheCallersConditionAndOrder) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string folder = MakeRootFolder(scratch + "/card");
    CHddRootAttribute attribute(folder, "SN", 1, ROOT_2D);
    CRoot root;
    ASSERT_EQ(root.Initialize(attribute), 0);
    CClip clip;
    EXPECT_EQ(root.GetLastClip(clip), kNoClip);
    const Lines names = RecordMany(root, 5);
    ASSERT_EQ(root.Load(CState()), 0);
    struct Reverse : ICompare {
        bool IsLessThan(IClip& a, IClip& b) override { return NameOf(b) < NameOf(a); }
    } reverse;
    struct NotFirst : ICondition {
        std::string skip;
        bool IsMatch(IClip& clip) override { return NameOf(clip) != skip; }
    } condition;
    const Lines byName = Sorted(names);
    condition.skip = byName.back();
    ASSERT_EQ(root.GetClip(clip, condition, &reverse), 0);
    EXPECT_EQ(NameOf(clip), byName[3]);
    const Lines ordered = ListNames(root);
    condition.skip = ordered.front();
    ASSERT_EQ(root.GetClip(clip, condition, nullptr), 0);
    EXPECT_EQ(NameOf(clip), ordered[1]);
    struct None : ICondition {
        bool IsMatch(IClip&) override { return false; }
    } none;
    EXPECT_EQ(root.GetClip(clip, none, nullptr), kNoClip);
    ASSERT_EQ(root.GetLastClip(clip), 0);
    EXPECT_EQ(NameOf(clip), ordered.back());
    EXPECT_TRUE(root.Include(clip));

    // A clip of another folder, or of the same folder as another medium, is not the root's.
    const std::string otherFolder = MakeRootFolder(scratch + "/other");
    CRoot other;
    ASSERT_EQ(other.Initialize(CHddRootAttribute(otherFolder, "SN", 1, ROOT_2D)), 0);
    Record(other, kBase);
    CClip foreign;
    ASSERT_EQ(other.GetLastClip(foreign), 0);
    EXPECT_FALSE(root.Include(foreign));
    CRoot sameFolder;
    ASSERT_EQ(sameFolder.Initialize(CKivoRootAttribute(folder, "SN", 1, ROOT_2D, 32768)), 0);
    EXPECT_FALSE(sameFolder.Include(clip));
    EXPECT_EQ(sameFolder.GetClipCount(), 5u);
}

// Clips that cannot tell their creation date come last; among only such clips the latest is the
// first by name.
TEST_F(RootTable, ClipsWithoutADateComeLast) {
    const std::string folder = MakeRootFolder(vesk_test::ScratchDir() + "/card");
    CHddRootAttribute attribute(folder, "", 0, ROOT_2D);
    Lines names;
    {
        CRoot recorder;
        ASSERT_EQ(recorder.Initialize(attribute), 0);
        // Numbered against their dates: the later clip has the earlier date.
        names = {Record(recorder, kBase + 600), Record(recorder, kBase), Record(recorder, kBase + 300)};
    }
    for (const std::string& name : {names[2], names[1]})
        WriteText(folder + "/CONTENTS/CLIP/" + name + ".XML", "<?xml version=\"1.0\"?>\n<Kivo");
    CRoot root;
    ASSERT_EQ(root.Initialize(attribute), 0);
    ASSERT_EQ(root.Load(CState()), kLoadFailed);
    // The list is sorted without keeping the order of equal clips: the undated two in any order.
    const Lines listed = ListNames(root);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], names[0]);
    EXPECT_EQ(Sorted({listed[1], listed[2]}), (Lines{names[1], names[2]}));
    CClip last;
    ASSERT_EQ(root.GetLastClip(last), 0);
    EXPECT_EQ(NameOf(last), names[1]);
    CClip clip;
    ASSERT_EQ(root.GetClip(names[0], clip), 0);
    ASSERT_EQ(clip.Delete(), 0);
    ASSERT_EQ(root.GetLastClip(last), 0);
    EXPECT_EQ(NameOf(last), names[1]);
}

// A left-eye root lists only clips with a 3D UMID in Loaded; a clip recorded with a plain UMID
// stays out and marks the root as holding 2D clips.
TEST_F(RootTable, AThreeDRootLeavesPlainClipsOutOfLoaded) {
    const std::string scratch = vesk_test::ScratchDir();
    for (const bool withPlain : {false, true}) {
        SCOPED_TRACE(withPlain);
        const std::string folder = MakeRootFolder(scratch + "/left" + std::to_string(withPlain));
        CKivoRootAttribute attribute(folder, "SN", 1, ROOT_3D_LEFT, 32768);
        Lines eyes;
        std::string plain;
        {
            CRoot recorder;
            ASSERT_EQ(recorder.Initialize(attribute), 0);
            eyes.push_back(Record(recorder, kBase));
            if (withPlain) {
                const std::string umid = NewUmid(UMID_LR_NONE);
                plain = Record(recorder, kBase + 60, nullptr,
                               reinterpret_cast<const unsigned char*>(umid.data()));
            }
            eyes.push_back(Record(recorder, kBase + 120));
            ASSERT_EQ(recorder.Unload(), 0);
        }
        // A 3D root numbers its clips from 2000.
        EXPECT_EQ(eyes[0].substr(0, 4), "2000");
        CRoot root;
        ASSERT_EQ(root.Initialize(attribute), 0);
        EXPECT_FALSE(root.Has2DClips());
        Observer observer;
        ASSERT_EQ(root.SetNotify(&observer), 0);
        ASSERT_EQ(root.Load(CState()), 0);
        EXPECT_EQ(observer.lines, Lines{"loaded" + Joined(Sorted(eyes))});
        EXPECT_EQ(root.Has2DClips(), withPlain);
        EXPECT_EQ(ListNames(root).size(), withPlain ? 3u : 2u);
        ASSERT_EQ(root.Unload(), 0);
        EXPECT_EQ(observer.lines.back(), "unloaded" + Joined(Sorted(eyes)));
    }
}

TEST_F(RootTable, RecordingOnTwoRoots) {
    const std::string scratch = vesk_test::ScratchDir();
    CRoot left, right;
    ASSERT_EQ(left.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/left"), "L", 1,
                                                 ROOT_3D_LEFT, 32768)),
              0);
    ASSERT_EQ(right.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/right"), "R", 2,
                                                  ROOT_3D_RIGHT, 32768)),
              0);
    // Asked of the right eye: refused, nothing reserved or followed.
    {
        CCreatingClip recording(1, 0, 0);
        EXPECT_EQ(right.CreateClip(recording, left, nullptr), kRightRoot);
        std::string name;
        EXPECT_EQ(recording.GetName(name), static_cast<long>(CLIP_ERR_UNBOUND));
        EXPECT_EQ(right.GetCreatingClipCount(), 0u);
        EXPECT_EQ(left.GetCreatingClipCount(), 0u);
        EXPECT_EQ(FileCount(scratch), 0u);
    }
    // Asked of the left eye: both locations reserve the clip, the left root alone follows it.
    {
        CCreatingClip recording(1, 0, 0);
        ASSERT_EQ(left.CreateClip(recording, right, nullptr), 0);
        EXPECT_EQ(left.GetCreatingClipCount(), 1u);
        EXPECT_EQ(right.GetCreatingClipCount(), 0u);
        unsigned long dimension = 0;
        ASSERT_EQ(recording.GetDimensionType(dimension), 0);
        EXPECT_EQ(dimension, 1u);
        FillRecording(recording);
        CClip clip;
        ASSERT_EQ(recording.Register(clip), 0);
        EXPECT_EQ(left.GetCreatingClipCount(), 0u);
        EXPECT_TRUE(left.Include(clip));
        CClip found;
        ASSERT_EQ(left.GetLastClip(found), 0);
        EXPECT_EQ(NameOf(found), NameOf(clip));
        EXPECT_EQ(right.GetClipCount(), 0u);
    }
    // Two 2D roots: the second follows the recording too, and knows the clip by name after.
    CRoot main, second;
    ASSERT_EQ(main.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/main"), "M", 1,
                                                 ROOT_2D, 32768)),
              0);
    ASSERT_EQ(second.Initialize(CKivoRootAttribute(MakeRootFolder(scratch + "/second"), "S", 2,
                                                   ROOT_2D, 32768)),
              0);
    CCreatingClip recording(1, 0, 0);
    ASSERT_EQ(main.CreateClip(recording, second, nullptr), 0);
    EXPECT_EQ(main.GetCreatingClipCount(), 1u);
    EXPECT_EQ(second.GetCreatingClipCount(), 1u);
    FillRecording(recording);
    CClip clip;
    ASSERT_EQ(recording.Register(clip), 0);
    EXPECT_EQ(main.GetCreatingClipCount(), 0u);
    EXPECT_EQ(second.GetCreatingClipCount(), 0u);
    EXPECT_EQ(main.GetClipCount(), 1u);
    EXPECT_EQ(second.GetClipCount(), 1u);  // a pending name until the second root loads
    EXPECT_TRUE(main.Include(clip));
    EXPECT_FALSE(second.Include(clip));
    // Without a proxy the second card got no clip of its own: saving there is the clip
    // model's refusal, answered unchanged.
    EXPECT_EQ(second.SaveOtherClip(clip), static_cast<long>(CLIP_ERR_SUB_ACCESS));
}

}  // namespace
}  // namespace kivo_middle_clip_manager::roots_testing

namespace kivo_middle_clip_manager::roots_testing {
namespace {

// The table itself, as its states hold it, for the notifications the clip model sends.
TEST_F(RootTable, ClipNotificationsKeepTheTableWhole) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string folder = MakeRootFolder(scratch + "/card");
    CHddRootAttribute attribute(folder, "", 0, ROOT_2D);
    Lines names;
    {
        CRoot recorder;
        ASSERT_EQ(recorder.Initialize(attribute), 0);
        names = RecordMany(recorder, 3);
        ASSERT_EQ(recorder.Unload(), 0);
    }
    CRootInfo table(nullptr, attribute);
    ASSERT_EQ(table.Load(CState()), 0);
    CClip first, second, third;
    ASSERT_EQ(table.GetClip(names[0], first), 0);
    ASSERT_EQ(table.GetClip(names[1], second), 0);
    ASSERT_EQ(table.GetClip(names[2], third), 0);

    // A clip already in the table is not added twice.
    EXPECT_FALSE(table.ClipAdded(&first));
    EXPECT_EQ(table.GetClipCount(), 3u);
    EXPECT_TRUE(table.ClipRenamed("9999ZZ", "9998ZZ"));
    EXPECT_TRUE(table.FinishedCreating(nullptr));
    EXPECT_EQ(table.GetClipCount(), 3u);

    // Renamed onto a name in the table: the entry there is replaced, and its clip no longer
    // reports to the table.
    EXPECT_TRUE(table.ClipRenamed(names[0], names[1]));
    EXPECT_EQ(table.GetClipCount(), 2u);
    CClip renamed;
    ASSERT_EQ(table.GetClip(names[1], renamed), 0);
    EXPECT_TRUE(renamed == first);
    EXPECT_EQ(table.GetClip(names[0], renamed), kNoClip);
    EXPECT_EQ(second.UnregisterNotify(&table), static_cast<long>(CLIP_ERR_NOT_SET));

    // Deleting a clip of the root takes it out of the table; a clip of another root only drops
    // the table's copy of it, if it has one.
    ASSERT_EQ(third.Delete(), 0);
    EXPECT_EQ(table.GetClip(names[2], renamed), kNoClip);
    EXPECT_EQ(table.GetClipCount(), 1u);
    const std::string otherFolder = MakeRootFolder(scratch + "/other");
    CRoot other;
    ASSERT_EQ(other.Initialize(CHddRootAttribute(otherFolder, "", 0, ROOT_2D)), 0);
    Record(other, kBase);
    CClip foreign;
    ASSERT_EQ(other.GetLastClip(foreign), 0);
    EXPECT_TRUE(table.ClipDeleted(&foreign));
    EXPECT_EQ(table.GetClipCount(), 1u);
    EXPECT_EQ(table.Unload(), 0);
}

TEST_F(RootTable, AnObserverSetAfterAnUnobservedLoadNeverHearsLoaded) {
    const std::string folder = MakeRootFolder(vesk_test::ScratchDir() + "/card");
    CHddRootAttribute attribute(folder, "", 0, ROOT_2D);
    CRoot root;
    ASSERT_EQ(root.Initialize(attribute), 0);
    const Lines names = RecordMany(root, 2);
    CRoot again;
    ASSERT_EQ(again.Initialize(attribute), 0);
    ASSERT_EQ(again.SetNotify(nullptr), 0);
    ASSERT_EQ(again.Load(CState()), 0);
    Observer observer;
    ASSERT_EQ(again.SetNotify(&observer), 0);
    ASSERT_EQ(again.Load(CState()), 0);
    ASSERT_EQ(again.Unload(), 0);
    EXPECT_EQ(observer.lines, Lines{"unloaded"});
}

// A plain SD root reads its clips without audio and video essence; a copy into a Kivo root
// joins that root's table when registered.
TEST_F(RootTable, AnSdRootLoadsMetadataOnlyAndACopyJoinsItsNewRoot) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::string source = MakeRootFolder(scratch + "/source");
    Lines names;
    {
        CRoot recorder;
        ASSERT_EQ(recorder.Initialize(CHddRootAttribute(source, "", 0, ROOT_2D)), 0);
        names = RecordMany(recorder, 2);
        ASSERT_EQ(recorder.Unload(), 0);
    }
    // The essence goes: an SD root does not look for it.
    std::filesystem::remove_all(source + "/CONTENTS/VIDEO");
    std::filesystem::create_directories(source + "/CONTENTS/VIDEO");
    CRoot sd;
    ASSERT_EQ(sd.Initialize(CSdRootAttribute(source, 32768)), 0);
    ASSERT_EQ(sd.Load(CState()), 0);
    EXPECT_EQ(ListNames(sd).size(), 2u);
    CRoot hdd;
    ASSERT_EQ(hdd.Initialize(CHddRootAttribute(source, "", 0, ROOT_2D)), 0);
    EXPECT_EQ(hdd.Load(CState()), kLoadFailed);

    const std::string target = MakeRootFolder(scratch + "/target");
    CRoot card;
    ASSERT_EQ(card.Initialize(CKivoRootAttribute(target, "SN", 1, ROOT_2D, 32768)), 0);
    ASSERT_EQ(card.Load(CState()), 0);
    CClip clip;
    ASSERT_EQ(sd.GetLastClip(clip), 0);
    CCreatingCopyClip copy;
    ASSERT_EQ(card.CreateCopyClip(clip, copy), 0);
    EXPECT_EQ(card.GetCreatingClipCount(), 1u);
    CClip copied;
    ASSERT_EQ(copy.Register(copied), 0);
    EXPECT_EQ(card.GetCreatingClipCount(), 0u);
    EXPECT_EQ(card.GetClipCount(), 1u);
    EXPECT_TRUE(card.Include(copied));
    EXPECT_FALSE(sd.Include(copied));
    EXPECT_EQ(ListNames(card), Lines{NameOf(copied)});
    EXPECT_EQ(ReadText(target + "/LASTCLIP.TXT").substr(0, 7), NameOf(copied) + "\n");
}

}  // namespace
}  // namespace kivo_middle_clip_manager::roots_testing
