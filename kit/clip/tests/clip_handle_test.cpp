// The clip handle: the null clip's answers, forwarding with statuses unchanged, the user area and
// saving protocol only for clip implementations, comparison, and the references a handle holds.
#include <hollin/clip_handle.h>
#include <hollin/items.h>
#include <hollin/location_id.h>
#include <hollin/memo.h>

#include "fake_clip.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FakeClip;

// Joins the fake's answers with reference counting, which is why the tests pass the same object
// twice to SetImp: once as the clip and once as the counter. It must be created with new and let
// go through Release.
class CountedClip : public FakeClip, public CRefer {
public:
    explicit CountedClip(int* destroyed) : mx_pDestroyed(destroyed) {}
    // Counts through a pointer to the test's own variable, which outlives the object, so the count
    // can be read after the destruction.
    ~CountedClip() override { ++*mx_pDestroyed; }

private:
    int* mx_pDestroyed;
};

// A clip that also offers the saving protocol, as the clip implementations do.
class SavingClip : public CountedClip, public ITempFile {
public:
    using CountedClip::CountedClip;
    long SaveTempFile() override { return 0; }
    long CloseTempFile() override { return 0; }
    long ReleaseFileIO() override { return 0; }
    long RenameTempFile() override { return 0; }
    void Reset() override {}
    long SaveNormalFile() override { return 0; }
};

TEST(ClipHandle, UnboundAnswersThroughTheNullClip) {
    CClip clip;
    std::string text;
    unsigned long number = 0;
    bool flag = false;
    CNews news;
    CTextMemo memo;
    CLocationID id;
    EXPECT_EQ(clip.GetName(text), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.GetDuration(number), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.SetShotMark(true), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.GetShotMark(flag), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.CreateNews(news), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.CreateTextMemo(memo), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.Load(), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.Save(nullptr, nullptr, false), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.SetLocationID(&id), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.GetUserArea(text), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.ClearUserArea(), CLIP_ERR_UNBOUND);
    EXPECT_EQ(clip.GetAudioChannel(), 0u);
    EXPECT_EQ(clip.GetTextMemoCount(), 0u);
    EXPECT_EQ(clip.GetVoiceMemoCount(), 0u);
    EXPECT_EQ(clip.GetLocationID(), nullptr);
    EXPECT_EQ(clip.GetFileIOFactory(), nullptr);
    EXPECT_EQ(clip.GetTempFile(), nullptr);
    EXPECT_FALSE(clip.IsError());
    EXPECT_FALSE(clip.IsValidVersion());
    EXPECT_FALSE(clip.CanPlay());
    EXPECT_FALSE(clip.CanSalvage());
    EXPECT_FALSE(clip.IsLongGop());
    // The null clip refuses to bind a handle to itself, so a failed binding shows as false here
    // and not as a status.
    EXPECT_FALSE(clip.getImp()->SetImp(&clip, nullptr));
    CClip other;
    // Handles compare by implementation, and unbound handles share the same null clip, so two of
    // them are equal.
    EXPECT_TRUE(clip == other);
    EXPECT_TRUE(clip == clip);
}

TEST(ClipHandle, ForwardsAndComparesByImplementation) {
    int destroyed = 0;
    auto* imp = new CountedClip(&destroyed);
    imp->name = "0001AB";
    imp->duration = 301;
    {
        CClip clip;
        // SetImp takes a reference of its own. The creator's reference is dropped right after,
        // which leaves the handle as the owner; without that Release the count at the end would
        // stay 0.
        ASSERT_TRUE(clip.SetImp(imp, imp));
        imp->Release();  // the handle holds the only reference now
        std::string text;
        unsigned long number = 0;
        EXPECT_EQ(clip.GetName(text), 0);
        EXPECT_EQ(text, "0001AB");
        EXPECT_EQ(clip.GetDuration(number), 0);
        EXPECT_EQ(number, 301u);
        imp->nameStatus = CLIP_ERR_ACCESS;
        EXPECT_EQ(clip.GetName(text), CLIP_ERR_ACCESS);  // statuses come back unchanged
        EXPECT_EQ(clip.Load(), FakeClip::kUnanswered);
        // Not a clip implementation: no user area, no saving protocol.
        EXPECT_EQ(clip.GetUserArea(text), CLIP_ERR_UNBOUND);
        EXPECT_EQ(clip.SetUserArea("x"), CLIP_ERR_UNBOUND);
        EXPECT_EQ(clip.GetTempFile(), nullptr);
        // The fake was not even asked: the handle answered for it, since this type does not offer
        // ITempFile.
        EXPECT_TRUE(imp->userAreaCalls.empty());

        // The copy adds a second reference to the same implementation. Releasing the first handle
        // therefore destroys nothing, and turns that handle back into an unbound one.
        CClip copy(clip);
        CClip unbound;
        EXPECT_TRUE(copy == clip);
        EXPECT_TRUE(clip != unbound);
        clip.release();
        EXPECT_EQ(destroyed, 0);
        EXPECT_TRUE(clip == unbound);
    }
    // The copy went out of scope with the block and took the last reference with it.
    EXPECT_EQ(destroyed, 1);
}

TEST(ClipHandle, UserAreaAndSavingProtocolOfAClipImplementation) {
    int destroyed = 0;
    // This type differs from CountedClip by offering ITempFile, and that is enough for the handle
    // to forward the user area calls and the saving protocol.
    auto* imp = new SavingClip(&destroyed);
    CClip clip;
    ASSERT_TRUE(clip.SetImp(imp, imp));
    imp->Release();
    imp->userArea = "opaque";
    std::string text;
    EXPECT_EQ(clip.GetUserArea(text), 0);
    EXPECT_EQ(text, "opaque");
    EXPECT_EQ(clip.SetUserArea("new"), 0);
    EXPECT_EQ(clip.ClearUserArea(), 0);
    EXPECT_EQ(imp->userAreaCalls, (std::vector<std::string>{"get", "set new", "clear"}));
    // The fake hands out whatever tempFile holds, so it is pointed at the object itself. The cast
    // below is needed because the ITempFile base lies at another address than the clip base.
    imp->tempFile = imp;
    EXPECT_EQ(clip.GetTempFile(), static_cast<ITempFile*>(imp));
    clip.release();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
