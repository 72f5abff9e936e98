// The root handle and its states: every operation in New, Recordable and Load and on an empty
// handle, handles sharing one root (Clone, assignment, Unload seen through a second handle, a
// second Initialize), roots that cannot be built, and handles copied and dropped on several
// threads.
#include <hollin/creating_copy_clip.h>
#include <hollin/location_manager.h>

#include "root_test_support.h"

#include <thread>

namespace kivo_middle_clip_manager::roots_testing {
namespace {

using kivo_middle_common::LogCapture;

class MatchAll : public ICondition {
public:
    bool IsMatch(IClip&) override { return true; }
};

// A card of three clips recorded through a Kivo root (the last one named in the record), the
// first of them with broken clip XML; answers the names in recording order.
Lines MakeCardWithBrokenClip(const std::string& folder) {
    MakeRootFolder(folder);
    CKivoRootAttribute attribute(folder, "SN", 1, ROOT_2D, 32768);
    CRoot root;
    EXPECT_EQ(root.Initialize(attribute), 0);
    Lines names;
    for (long long at : {1000000000LL, 1000000100LL, 1000000200LL}) names.push_back(Record(root, at));
    EXPECT_EQ(root.Unload(), 0);
    WriteText(folder + "/CONTENTS/CLIP/" + names[0] + ".XML", "<KivoMain><broken");
    return names;
}

// The operations a New root refuses on its own (no record) and those it hands on to nothing
// (one "getSuccessor() is null pointer" record each).
void ExpectNew(CRoot& root) {
    LogCapture log;
    CClipIterator clips;
    CClip clip;
    std::string text;
    unsigned long value = 0;
    MatchAll all;
    Observer observer;
    EXPECT_EQ(root.Load(CState()), kNotAvailable);
    EXPECT_EQ(root.Unload(), kNotAvailable);
    EXPECT_EQ(root.GetClipList(clips), kNotAvailable);
    EXPECT_EQ(root.SetNotify(&observer), kNotAvailable);
    EXPECT_EQ(root.GetDirectory(text), kNotAvailable);
    EXPECT_EQ(root.GetKivoSerialNo(text), kNotAvailable);
    EXPECT_EQ(root.GetLastClip(clip), kNotAvailable);
    EXPECT_EQ(root.GetType(value), kNotAvailable);
    EXPECT_EQ(root.GetClip("0001AB", clip), kNotAvailable);
    EXPECT_EQ(root.GetClip(clip, all, nullptr), kNotAvailable);
    EXPECT_FALSE(root.Include(clip));
    EXPECT_EQ(root.GetClipCount(), 0u);
    EXPECT_EQ(root.GetCreatingClipCount(), 0u);
    EXPECT_EQ(log.CountMessage("getSuccessor() is null pointer"), 0u);

    CCreatingClip recording(1, 0, 0);
    CCreatingCopyClip copy;
    CRoot other;
    CHddRootAttribute attribute("/nowhere", "", 0, ROOT_2D);
    EXPECT_EQ(root.CreateClip(recording, nullptr, nullptr), kNotAvailable);
    EXPECT_EQ(root.CreateClip(recording, other, nullptr), kNotAvailable);
    EXPECT_EQ(root.CreateCopyClip(clip, copy), kNotAvailable);
    EXPECT_EQ(root.GetRightLeft(value), kNotAvailable);
    EXPECT_EQ(root.GetSlotNumber(value), kNotAvailable);
    EXPECT_EQ(root.SaveOtherClip(clip), kNotAvailable);
    EXPECT_EQ(root.Initialize3DRightClip(clip, clip), kNotAvailable);
    EXPECT_EQ(root.GetFileIOFactory(), nullptr);
    EXPECT_FALSE(root.EqualAttribute(attribute));
    EXPECT_FALSE(root.Has2DClips());
    EXPECT_EQ(log.CountMessage("getSuccessor() is null pointer"), 10u);
    EXPECT_EQ(recording.GetName(text), static_cast<long>(CLIP_ERR_UNBOUND));
}

TEST(RootStates, EveryOperationInNewRecordableAndLoad) {
    const std::string folder = vesk_test::ScratchDir() + "/card";
    const Lines names = MakeCardWithBrokenClip(folder);
    CKivoRootAttribute attribute(folder, "SN", 1, ROOT_2D, 32768);
    CRoot root;
    ASSERT_EQ(root.Initialize(attribute), 0);
    CRoot second(root);
    EXPECT_TRUE(second == root);

    // Recordable: every name known, only the record's clip loaded.
    EXPECT_EQ(root.GetClipCount(), 3u);
    EXPECT_EQ(ListNames(root, kNotLoaded), Lines{names[2]});
    CClip clip;
    MatchAll all;
    EXPECT_EQ(root.GetClip(names[2], clip), kNotAvailable);
    EXPECT_EQ(root.GetClip(clip, all, nullptr), kNotAvailable);
    EXPECT_EQ(root.GetLastClip(clip), 0);
    EXPECT_EQ(NameOf(clip), names[2]);
    EXPECT_TRUE(root.Include(clip));
    std::string text;
    unsigned long value = 0;
    EXPECT_EQ(root.GetDirectory(text), 0);
    EXPECT_EQ(text, folder);
    EXPECT_EQ(root.GetKivoSerialNo(text), 0);
    EXPECT_EQ(text, "SN");
    EXPECT_EQ(root.GetType(value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(root.GetRightLeft(value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(root.GetSlotNumber(value), 0);
    EXPECT_EQ(value, 1u);
    ASSERT_NE(root.GetFileIOFactory(), nullptr);
    EXPECT_EQ(root.GetFileIOFactory()->GetMediaType(), 1u);
    EXPECT_TRUE(root.EqualAttribute(CKivoRootAttribute("/elsewhere", "SN", 1, ROOT_2D, 512)));
    EXPECT_FALSE(root.EqualAttribute(CKivoRootAttribute(folder, "SN", 2, ROOT_2D, 32768)));
    EXPECT_FALSE(root.EqualAttribute(CHddRootAttribute(folder, "SN", 1, ROOT_2D)));
    EXPECT_TRUE(root.Has2DClips());
    EXPECT_EQ(root.Initialize3DRightClip(clip, clip), 0);
    EXPECT_EQ(root.GetCreatingClipCount(), 0u);
    Observer observer;
    EXPECT_EQ(root.SetNotify(&observer), 0);

    // A load stopped before its first name leaves everything pending; one stopped later goes on
    // where it stopped.
    StopAfter stopAtOnce(0);
    EXPECT_EQ(root.Load(stopAtOnce), kStopped);
    EXPECT_EQ(root.GetClipCount(), 3u);
    EXPECT_EQ(ListNames(root, kNotLoaded), Lines{names[2]});
    EXPECT_EQ(root.GetClip(names[2], clip), kNotAvailable);
    StopAfter stopLater(3);  // two names, then one clip of the walk
    EXPECT_EQ(root.Load(stopLater), kStopped);
    EXPECT_EQ(stopLater.asked(), 4u);
    EXPECT_EQ(root.GetClipCount(), 3u);
    EXPECT_TRUE(observer.lines.empty());
    // The broken clip does not stop the load; the root is loaded all the same.
    EXPECT_EQ(root.Load(CState()), kLoadFailed);
    EXPECT_EQ(observer.lines, Lines{"loaded " + names[0] + " " + names[1] + " " + names[2]});
    EXPECT_EQ(root.Load(CState()), 0);
    EXPECT_EQ(root.GetClip(names[1], clip), 0);
    EXPECT_EQ(NameOf(clip), names[1]);
    EXPECT_EQ(root.GetClip("9999ZZ", clip), kNoClip);
    EXPECT_EQ(root.GetClip(clip, all, nullptr), 0);
    // The broken clip's date cannot be read: it comes last.
    EXPECT_EQ(ListNames(root), (Lines{names[1], names[2], names[0]}));

    // Unload through one handle: the observer hears it from the implementation, which refuses a
    // second Initialize and a Clone; that handle is empty, the other sees New.
    struct Probe : Observer {
        const CRootAttribute* attribute = nullptr;
        long initialize = 0, load = 1, clone = 0;
        bool Unloaded(IRoot* root, CClipIterator& clips) override {
            initialize = root->Initialize(*attribute);
            load = root->Load(CState());
            CRoot other;
            clone = root->Clone(other);
            return Observer::Unloaded(root, clips);
        }
    } probe;
    probe.attribute = &attribute;
    EXPECT_EQ(root.SetNotify(&probe), 0);
    EXPECT_EQ(root.Unload(), 0);
    EXPECT_EQ(probe.lines, Lines{"unloaded " + names[0] + " " + names[1] + " " + names[2]});
    EXPECT_EQ(probe.initialize, ROOT_ERR_REFUSED);
    EXPECT_EQ(probe.load, 0);
    EXPECT_EQ(probe.clone, ROOT_ERR_REFUSED);
    EXPECT_NE(probe.unloadedRoot, nullptr);
    EXPECT_TRUE(root == CRoot());
    EXPECT_FALSE(second == CRoot());
    ExpectNew(second);
    // New again: Initialize works on the shared implementation's handle.
    EXPECT_EQ(second.Initialize(attribute), 0);
    EXPECT_EQ(second.GetClipCount(), 3u);
}

TEST(RootStates, AnEmptyHandleAnswersEveryDefaultAndLogsIt) {
    CRoot empty;
    LogCapture log;
    CClipIterator clips;
    CClip clip;
    std::string text;
    unsigned long value = 0;
    MatchAll all;
    CCreatingClip recording(1, 0, 0);
    CCreatingCopyClip copy;
    CHddRootAttribute attribute("/nowhere", "", 0, ROOT_2D);
    EXPECT_EQ(empty.Load(CState()), kNotAvailable);
    EXPECT_EQ(empty.Unload(), kNotAvailable);
    EXPECT_EQ(empty.GetClipList(clips), kNotAvailable);
    EXPECT_EQ(empty.CreateClip(recording, nullptr, nullptr), kNotAvailable);
    EXPECT_EQ(empty.CreateClip(recording, empty, nullptr), kNotAvailable);
    EXPECT_EQ(empty.CreateCopyClip(clip, copy), kNotAvailable);
    EXPECT_EQ(empty.SetNotify(nullptr), kNotAvailable);
    EXPECT_EQ(empty.GetDirectory(text), kNotAvailable);
    EXPECT_EQ(empty.GetKivoSerialNo(text), kNotAvailable);
    EXPECT_EQ(empty.GetLastClip(clip), kNotAvailable);
    EXPECT_FALSE(empty.Include(clip));
    EXPECT_EQ(empty.GetClip("x", clip), kNotAvailable);
    EXPECT_EQ(empty.GetClip(clip, all, nullptr), kNotAvailable);
    EXPECT_EQ(empty.GetType(value), kNotAvailable);
    EXPECT_EQ(empty.GetRightLeft(value), kNotAvailable);
    EXPECT_EQ(empty.GetSlotNumber(value), kNotAvailable);
    EXPECT_EQ(empty.GetFileIOFactory(), nullptr);
    EXPECT_EQ(empty.GetClipCount(), 0u);
    EXPECT_EQ(empty.GetCreatingClipCount(), 0u);
    EXPECT_EQ(empty.SaveOtherClip(clip), kNotAvailable);
    EXPECT_FALSE(empty.EqualAttribute(attribute));
    EXPECT_EQ(empty.Initialize3DRightClip(clip, clip), kNotAvailable);
    EXPECT_FALSE(empty.Has2DClips());
    EXPECT_EQ(log.CountMessage("getSuccessor() is null pointer"), 23u);
    for (const auto& record : log.Records())
        EXPECT_FALSE(record.function.empty()) << record.message;
    EXPECT_EQ(empty.GetRefer(), nullptr);
}

TEST(RootStates, HandlesShareOneRoot) {
    const std::string folder = MakeRootFolder(vesk_test::ScratchDir() + "/card");
    CHddRootAttribute attribute(folder, "", 0, ROOT_2D);
    CRoot root;
    ASSERT_EQ(root.Initialize(attribute), 0);
    LogCapture log;
    EXPECT_EQ(root.Clone(root), ROOT_ERR_REFUSED);
    CRoot copy;
    EXPECT_TRUE(copy != root);
    EXPECT_EQ(root.Clone(copy), 0);
    EXPECT_TRUE(copy == root);
    // Only an implementation can be bound: never another handle or an empty one.
    CRoot empty;
    EXPECT_FALSE(copy.SetImp(&root));
    EXPECT_TRUE(log.HasMessage("pRefer is null pointer"));
    EXPECT_EQ(empty.Clone(copy), ROOT_ERR_REFUSED);
    EXPECT_TRUE(log.HasMessage("pRoot is null pointer"));
    EXPECT_TRUE(copy == root);
    copy = empty;
    EXPECT_TRUE(copy == root);
    CRoot fromEmpty(empty);
    EXPECT_TRUE(fromEmpty == empty);
    EXPECT_EQ(copy.GetRefer(), nullptr);

    // A second Initialize lets the old root go: its last handle takes it without a notice.
    Observer observer;
    CRoot alone;
    ASSERT_EQ(alone.Initialize(attribute), 0);
    ASSERT_EQ(alone.SetNotify(&observer), 0);
    ASSERT_EQ(alone.Load(CState()), 0);
    EXPECT_EQ(observer.lines, Lines{"loaded"});
    ASSERT_EQ(alone.Initialize(attribute), 0);
    EXPECT_EQ(observer.lines, Lines{"loaded"});
    CClipIterator clips;
    EXPECT_EQ(alone.GetClipList(clips), kNotLoaded);
}

TEST(RootStates, ARootThatCannotBeBuiltLeavesTheHandleEmpty) {
    const std::string scratch = vesk_test::ScratchDir();
    WriteText(scratch + "/file", "not a folder");
    const std::string under = scratch + "/file/card";
    // Preparing the folders fails with the location manager's code; the fifth location kind
    // has no medium here and no null factory is handed on.
    EXPECT_EQ(CRoot::InitEnv(under, 1, nullptr), static_cast<long>(CLIP_ERR_MAKE_DIR));
    {
        LogCapture log;
        EXPECT_EQ(CRoot::InitEnv(scratch + "/other", 64, nullptr), kScan);
        EXPECT_TRUE(log.HasMessage("factory is null pointer"));
        EXPECT_FALSE(std::filesystem::exists(scratch + "/other"));
    }
    for (const unsigned long type : {1UL, 2UL, 4UL, 8UL, 16UL, 32UL}) {
        const std::string folder = scratch + "/env" + std::to_string(type);
        EXPECT_EQ(CRoot::InitEnv(folder, type, nullptr), 0);
        EXPECT_TRUE(std::filesystem::is_directory(folder + "/CONTENTS/CLIP")) << type;
    }

    const std::string good = MakeRootFolder(scratch + "/good");
    CRoot root;
    ASSERT_EQ(root.Initialize(CHddRootAttribute(good, "", 0, ROOT_2D)), 0);
    CRoot kept(root);
    LogCapture log;
    EXPECT_EQ(root.Initialize(CKivoRootAttribute(under, "SN", 0, ROOT_2D, 32768)), kScan);
    EXPECT_TRUE(root == CRoot());
    EXPECT_TRUE(log.HasMessage("Initialize Error"));
    EXPECT_TRUE(log.HasMessage("mx_pLocation is null pointer"));
    EXPECT_EQ(kept.GetClipCount(), 0u);
    std::string directory;
    EXPECT_EQ(kept.GetDirectory(directory), 0);
    EXPECT_EQ(directory, good);
    EXPECT_EQ(root.Initialize(CSdRootAttribute(scratch + "/missing", 32768)), kScan);
    EXPECT_TRUE(root == CRoot());
}

// Handles of one root copied, assigned and dropped on four threads at once; the root stays
// whole and the last handle takes it.
TEST(RootStates, HandlesMayBeCopiedAndDroppedOnSeveralThreads) {
    const std::string folder = vesk_test::ScratchDir() + "/card";
    MakeCardWithBrokenClip(folder);
    CRoot root;
    ASSERT_EQ(root.Initialize(CKivoRootAttribute(folder, "SN", 1, ROOT_2D, 32768)), 0);
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&root, &ready] {
            ++ready;
            while (ready < 4) std::this_thread::yield();
            CRoot held;
            for (int i = 0; i < 2000; ++i) {
                CRoot copy(root);
                held = copy;
                CRoot other;
                copy.Clone(other);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(root.GetClipCount(), 3u);
    EXPECT_EQ(root.Load(CState()), kLoadFailed);
    EXPECT_EQ(root.Unload(), 0);
}

}  // namespace
}  // namespace kivo_middle_clip_manager::roots_testing
