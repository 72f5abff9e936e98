// The group save's call order over recording protocol doubles (direct and normal protocol, a later
// clip failing, bad entries, an exception, the empty list), and the user-area copy.
#include <hollin/clip_group.h>

#include <mostel/log.h>

#include "clip_test_support.h"
#include "fake_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FakeClip;
using testing_support::MediaTypeFactory;

// Records every protocol call as "<clip>.<operation>" in one shared log; a chosen operation fails
// with a chosen status, or throws.
class RecordingTempFile : public ITempFile {
public:
    // The log is taken by reference and shared by the doubles of one group, so the order of calls
    // across clips shows in a single list. It must outlive this object.
    RecordingTempFile(std::string name, std::vector<std::string>& log)
        : mx_name(std::move(name)), mx_log(log) {}
    long SaveTempFile() override { return call("SaveTempFile"); }
    long CloseTempFile() override { return call("CloseTempFile"); }
    long ReleaseFileIO() override { return call("ReleaseFileIO"); }
    long RenameTempFile() override { return call("RenameTempFile"); }
    void Reset() override { call("Reset"); }
    long SaveNormalFile() override { return call("SaveNormalFile"); }

    std::map<std::string, long> failures;
    std::string throwsAt;

private:
    // The call is logged before it can throw or fail, so a failing operation still appears in the
    // expected lists. An operation named in throwsAt throws even if failures also has a status for
    // it; an operation in neither answers 0.
    long call(const std::string& operation) {
        mx_log.push_back(mx_name + "." + operation);
        if (operation == throwsAt) throw std::runtime_error("disk gone");
        auto found = failures.find(operation);
        return found == failures.end() ? 0 : found->second;
    }
    std::string mx_name;
    std::vector<std::string>& mx_log;
};

struct Group {
    // Builds one clip per media type, named by position: index 0 is "A", index 2 is "C". Factories
    // and files are grown to full size in the first loop, and clips are resized before the second,
    // because growing a vector later would leave the stored addresses dangling.
    explicit Group(std::vector<unsigned long> mediaTypes) {
        for (size_t i = 0; i < mediaTypes.size(); ++i) {
            factories.emplace_back(mediaTypes[i]);
            files.emplace_back(std::string(1, static_cast<char>('A' + i)), log);
        }
        clips.resize(mediaTypes.size());
        for (size_t i = 0; i < mediaTypes.size(); ++i) {
            clips[i].factory = &factories[i];
            clips[i].tempFile = &files[i];
            pointers.push_back(&clips[i]);
        }
    }
    // The files refer to this member and the pointers to elements of the vectors below, so a Group
    // is used where it was built; a copy would still point into the first one.
    std::vector<std::string> log;
    std::vector<MediaTypeFactory> factories;
    std::vector<RecordingTempFile> files;
    std::vector<FakeClip> clips;
    std::vector<IClip*> pointers;
};

using Calls = std::vector<std::string>;

TEST(SaveAllClip, DirectProtocolKeepsTheFirstFileOpenAroundTheOthers) {
    // Types 1 and 5 both count as direct, so mixing them keeps the direct protocol. A is saved
    // first and closed last, after B and C have each been saved and closed; releasing, renaming
    // and resetting then run over the whole list one step at a time.
    Group group({1, 5, 1});
    EXPECT_EQ(SaveAllClip(group.pointers), 0);
    EXPECT_EQ(group.log, (Calls{"A.SaveTempFile", "B.SaveTempFile", "B.CloseTempFile",
                                "C.SaveTempFile", "C.CloseTempFile", "A.CloseTempFile",
                                "A.ReleaseFileIO", "B.ReleaseFileIO", "C.ReleaseFileIO",
                                "A.RenameTempFile", "B.RenameTempFile", "C.RenameTempFile",
                                "A.Reset", "B.Reset", "C.Reset"}));
}

TEST(SaveAllClip, LaterClipFailingLeavesTheFirstOpenUntilReset) {
    Group group({1, 1, 1});
    // B fails while A is still open. No close follows and C is never started, yet all three are
    // reset, so the reset has to cope with clips in any stage.
    group.files[1].failures["SaveTempFile"] = CLIP_ERR_NO_MEMORY;
    EXPECT_EQ(SaveAllClip(group.pointers), CLIP_ERR_NO_MEMORY);
    EXPECT_EQ(group.log, (Calls{"A.SaveTempFile", "B.SaveTempFile", "A.Reset", "B.Reset",
                                "C.Reset"}));

    Group closing({1, 1});
    // A's close comes after B's, so both files are written by then; the failure still stops the
    // group before any ReleaseFileIO or rename.
    closing.files[0].failures["CloseTempFile"] = CLIP_ERR_INTERNAL;
    EXPECT_EQ(SaveAllClip(closing.pointers), CLIP_ERR_INTERNAL);
    EXPECT_EQ(closing.log, (Calls{"A.SaveTempFile", "B.SaveTempFile", "B.CloseTempFile",
                                  "A.CloseTempFile", "A.Reset", "B.Reset"}));

    Group renaming({1, 1});
    renaming.files[0].failures["RenameTempFile"] = CLIP_ERR_RENAME_FILE;
    EXPECT_EQ(SaveAllClip(renaming.pointers), CLIP_ERR_RENAME_FILE);
    EXPECT_EQ(renaming.log.back(), "B.Reset");
    // A's failed rename ends the loop: B is not renamed, but its reset is still the last call.
    EXPECT_EQ(std::count(renaming.log.begin(), renaming.log.end(), "B.RenameTempFile"), 0);
}

TEST(SaveAllClip, OneClipOffDirectMediaSavesEveryClipNormally) {
    // One clip of type 0 between two direct ones moves the whole group to SaveNormalFile. B then
    // fails, so C is not saved, only reset.
    Group group({1, 0, 1});
    group.files[1].failures["SaveNormalFile"] = CLIP_ERR_ACCESS;
    EXPECT_EQ(SaveAllClip(group.pointers), CLIP_ERR_ACCESS);
    EXPECT_EQ(group.log, (Calls{"A.SaveNormalFile", "B.SaveNormalFile", "A.Reset", "B.Reset",
                                "C.Reset"}));
    Group noFactory({1, 1});
    // A clip with no factory counts as not direct; it is not an error.
    noFactory.clips[1].factory = nullptr;
    EXPECT_EQ(SaveAllClip(noFactory.pointers), 0);
    EXPECT_EQ(noFactory.log, (Calls{"A.SaveNormalFile", "B.SaveNormalFile", "A.Reset",
                                    "B.Reset"}));
}

TEST(SaveAllClip, EmptyListAndBadEntries) {
    EXPECT_EQ(SaveAllClip({}), 0);
    struct Case {
        const char* what;
        std::function<void(Group&)> spoil;
    };
    const Case cases[] = {
        {"null first", [](Group& g) { g.pointers[0] = nullptr; }},
        {"null after a normal-media clip", [](Group& g) { g.pointers[2] = nullptr; }},
        {"no protocol object", [](Group& g) { g.clips[2].tempFile = nullptr; }},
    };
    for (const Case& c : cases) {
        // The clip at index 1 is already off direct media, so the bad entry at index 2 is found
        // only if the check goes on to the end of the list before anything is saved.
        Group group({1, 0, 1});
        c.spoil(group);
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(SaveAllClip(group.pointers), CLIP_ERR_INVALID_ARG) << c.what;
        EXPECT_TRUE(group.log.empty()) << c.what;  // nothing written, nothing reset
        ASSERT_EQ(capture.Records().size(), 1u) << c.what;
        EXPECT_EQ(capture.Records()[0].message, "Invalid argument.");
    }
}

TEST(SaveAllClip, ResetReachesEveryClipWhenTheSaveThrows) {
    Group group({1, 1});
    group.files[1].throwsAt = "RenameTempFile";
    EXPECT_THROW(SaveAllClip(group.pointers), std::runtime_error);
    ASSERT_GE(group.log.size(), 2u);
    // Only the last two calls are compared: the resets must run while the exception passes
    // through, and the exception still reaches the caller.
    EXPECT_EQ(Calls(group.log.end() - 2, group.log.end()), (Calls{"A.Reset", "B.Reset"}));
}

TEST(CopyUserArea, CopiesClearsOrLeavesTheTarget) {
    FakeClip from, to;
    from.userArea = "area";
    to.userArea = "old";
    EXPECT_EQ(CopyUserArea(from, to), 0);
    EXPECT_EQ(to.userArea, "area");
    // A source without a user area counts as success and clears the target, so the copy never
    // leaves an old area behind.
    from.userAreaStatus = CLIP_ERR_NOT_SET;
    EXPECT_EQ(CopyUserArea(from, to), 0);
    EXPECT_EQ(to.userAreaCalls, (Calls{"set area", "clear"}));
    EXPECT_EQ(to.userArea, "");
    to.userArea = "kept";
    from.userAreaStatus = CLIP_ERR_ACCESS;
    EXPECT_EQ(CopyUserArea(from, to), CLIP_ERR_ACCESS);
    EXPECT_EQ(to.userArea, "kept");
    // Still the two calls from before: on any other status the target is not touched at all.
    EXPECT_EQ(to.userAreaCalls.size(), 2u);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
