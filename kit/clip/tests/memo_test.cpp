// Memos: the id of a new memo, person and text limits, the keep rule for long values with their
// reading back through the clip, offsets against the clip's duration, voice formats and the
// class-wide default, two-part handles, and the sub voice memo's shared values and references.
#include <hollin/clip_status.h>
#include <hollin/memo.h>

#include <mostel/log.h>

#include "MemoImp.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

// The clip side of a memo: its duration, whether it keeps all texts, and the clip file's values.
class FakeClip : public CRefer, public IMemoOwner {
public:
    // A null counter means the test doesn't care when the clip goes, and the destructor then
    // counts nothing.
    explicit FakeClip(int* destroyed = nullptr) : mx_pDestroyed(destroyed) {}
    // Adds to the counter instead of setting a flag, so a test can tell exactly when the last
    // reference was given back.
    ~FakeClip() override {
        if (mx_pDestroyed) ++*mx_pDestroyed;
    }
    // The duration is written even when the status reports a failure, so a test can check that the
    // memo heeds the status and not the number.
    long GetDuration(unsigned long& d) override {
        d = duration;
        return durationStatus;
    }
    bool KeepsAllTexts() override { return keepAll; }
    // The call is logged before the status is returned, so failed readings are counted too. Memo 7
    // asking for its person leaves "person 7".
    long ReadFileOnlyPerson(unsigned long id, std::string& person) override {
        reads.push_back("person " + std::to_string(id));
        person = filePerson;
        return readStatus;
    }
    long ReadFileOnlyText(unsigned long id, std::string& text) override {
        reads.push_back("text " + std::to_string(id));
        text = fileText;
        return readStatus;
    }

    unsigned long duration = 100;
    long durationStatus = 0;
    bool keepAll = false;
    long readStatus = 0;
    std::string filePerson, fileText;
    std::vector<std::string> reads;

private:
    // Belongs to the test and must outlive the clip, because the destructor writes through it.
    int* mx_pDestroyed;
};

// Both ends are included: range(0, 98) holds 99 ids. If first is greater than last, the set is
// empty.
std::set<unsigned long> range(unsigned long first, unsigned long last) {
    std::set<unsigned long> ids;
    for (unsigned long i = first; i <= last; ++i) ids.insert(i);
    return ids;
}

TEST(MemoID, NewIdsComeAfterTheLargestThenFillGaps) {
    // The largest id is 10, so 11 is chosen and the gap at 3 stays open: gaps are not used while
    // there is room above the largest.
    std::set<unsigned long> zeroToTenWithout3 = range(0, 10);
    zeroToTenWithout3.erase(3);
    // Here the largest is already 99, so nothing can follow it and the choice falls back to the
    // gap at 5.
    std::set<unsigned long> fullWithout5 = range(0, 99);
    fullWithout5.erase(5);
    struct Case {
        std::set<unsigned long> used;
        bool found;
        unsigned long id;
    };
    // Ids run from 0 to 99. With 99 in use the lowest free id is taken: {0, 1, 2, 99} gives 3 and
    // {1, 99} gives 0. With all hundred in use no id is found.
    const Case cases[] = {
        {{}, true, 0},
        {{0, 1, 2, 99}, true, 3},
        {{1, 99}, true, 0},
        {{0, 1, 99}, true, 2},
        {{5}, true, 6},
        {zeroToTenWithout3, true, 11},
        {range(0, 98), true, 99},
        {fullWithout5, true, 5},
        {range(0, 99), false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value outside the id range, so a call that reports success without writing
        // the id fails the comparison.
        unsigned long id = 12345;
        EXPECT_EQ(ChooseMemoID(c.used, id), c.found) << c.used.size();
        if (c.found) {
            EXPECT_EQ(id, c.id) << c.used.size();
        }
    }
}

// One UTF-8 character of three bytes, used to tell limits counted in characters from limits
// counted in bytes.
const std::string kThreeByte = "\xE3\x81\x82";

std::string repeat(const std::string& piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(Memo, PersonAndTextLimits) {
    auto* clip = new FakeClip;
    // FakeClip is both a CRefer and an IMemoOwner, so the one object fills both arguments.
    auto* memo = new CTextMemoImp(4, *clip, *clip);
    struct Case {
        bool text;
        std::string value;
        long status;
    };
    // The limits count characters, not bytes: 30 for a person and 1000 for a text. Thirty
    // three-byte characters are 90 bytes and still pass, while 31 are refused. A person holding
    // control bytes is refused, as is a text with 0xFF, a byte that never occurs in UTF-8.
    const Case cases[] = {
        {false, std::string(30, 'p'), 0},
        {false, std::string(31, 'p'), CLIP_ERR_INVALID_ARG},
        {false, repeat(kThreeByte, 20), 0},
        {false, repeat(kThreeByte, 30), 0},
        {false, repeat(kThreeByte, 31), CLIP_ERR_INVALID_ARG},
        {false, "a\x7F\x01", CLIP_ERR_INVALID_ARG},
        {true, std::string(1000, 't'), 0},
        {true, std::string(1001, 't'), CLIP_ERR_INVALID_ARG},
        {true, repeat(kThreeByte, 1000), 0},
        {true, "\xFF", CLIP_ERR_INVALID_ARG},
        {true, "", 0},
    };
    for (const Case& c : cases) {
        kivo_middle_common::LogCapture capture;
        const long status = c.text ? memo->SetText(c.value) : memo->SetPerson(c.value);
        EXPECT_EQ(status, c.status) << c.value.size();
        std::string out;
        // Succeeds after a refusal as well, because an earlier row of the same kind was accepted
        // and its value is still there. Each kind therefore needs an accepted row first.
        ASSERT_EQ(c.text ? memo->GetText(out) : memo->GetPerson(out), 0);
        if (status == 0) {
            EXPECT_EQ(out, c.value);
        } else {
            // A refused value must not replace the one held before.
            EXPECT_NE(out, c.value);
            ASSERT_EQ(capture.Records().size(), 1u);
            EXPECT_EQ(capture.Records()[0].message, "Invalid argument(arg = \"" + c.value + "\").");
        }
    }
    // Depends on the last row of the table, so new text rows belong before it.
    EXPECT_TRUE(memo->HasEmptyText());
    EXPECT_TRUE(clip->reads.empty());  // everything set by a caller is held until a save
    // The memo goes first, since it was built on a reference to the clip.
    memo->ReleaseImp();
    clip->Release();
}

TEST(Memo, LongValuesLiveInTheClipFileOnAnOrdinaryClip) {
    auto* clip = new FakeClip;
    // The file's values differ from everything set below, so a result shows whether it came from
    // memory or from the file.
    clip->fileText = std::string(101, 'f');
    clip->filePerson = std::string(31, 'q');
    auto* memo = new CTextMemoImp(7, *clip, *clip);
    // A text that was never set is not an empty one: the question is answered false and the getter
    // says not set.
    EXPECT_FALSE(memo->HasEmptyText());
    std::string out;
    EXPECT_EQ(memo->GetText(out), CLIP_ERR_NOT_SET);

    // From the loader: up to 100 bytes held, longer ones left in the file.
    ASSERT_EQ(memo->SetTextImp(std::string(100, 'h')), 0);
    ASSERT_EQ(memo->GetText(out), 0);
    EXPECT_EQ(out, std::string(100, 'h'));
    EXPECT_TRUE(clip->reads.empty());
    // The rule for holding counts bytes, unlike the limit in SetText: 34 characters make 102
    // bytes, over 100. The call still succeeds, but the value passed in is dropped and the next
    // reading goes to the file.
    ASSERT_EQ(memo->SetTextImp(repeat(kThreeByte, 34)), 0);  // 102 bytes
    ASSERT_EQ(memo->GetText(out), 0);
    EXPECT_EQ(out, clip->fileText);
    // Two texts were read so far but only one reading reached the clip, because the 100-byte text
    // was answered from memory.
    ASSERT_EQ(clip->reads, (std::vector<std::string>{"text 7"}));
    EXPECT_FALSE(memo->HasEmptyText());
    ASSERT_EQ(memo->SetPersonImp(repeat(kThreeByte, 11)), 0);  // 33 bytes
    ASSERT_EQ(memo->GetPerson(out), 0);
    EXPECT_EQ(out, clip->filePerson);

    // A failed reading is reported, not answered with an empty value.
    clip->readStatus = CLIP_ERR_SCAN;
    {
        kivo_middle_common::LogCapture capture;
        // The status is spelled out as a number, so a change to the value callers receive shows up
        // here.
        EXPECT_EQ(memo->GetText(out), 0xFFFCFFDE);
        EXPECT_EQ(memo->GetPerson(out), 0xFFFCFFDE);
        ASSERT_EQ(capture.Records().size(), 2u);
        EXPECT_EQ(capture.Records()[0].message, "Fail to load Text.");
        EXPECT_EQ(capture.Records()[1].message, "Fail to load Person.");
    }
    clip->readStatus = 0;

    // Set by a caller: held until the next save, then back to the file.
    ASSERT_EQ(memo->SetText(std::string(101, 'n')), 0);
    ASSERT_EQ(memo->SetPerson(std::string(30, 'p')), 0);
    // Forgets the readings made so far, including the failed ones, so that the check below sees
    // only what follows.
    clip->reads.clear();
    ASSERT_EQ(memo->GetText(out), 0);
    EXPECT_EQ(out, std::string(101, 'n'));
    // Saving drops the 101-byte text from memory but keeps the 30-byte person, which is short
    // enough to be held.
    memo->NotifySaving();
    ASSERT_EQ(memo->GetText(out), 0);
    EXPECT_EQ(out, clip->fileText);
    ASSERT_EQ(memo->GetPerson(out), 0);
    EXPECT_EQ(out, std::string(30, 'p'));
    // One reading in all: the text after the save. The text before it and the person came from
    // memory.
    EXPECT_EQ(clip->reads, (std::vector<std::string>{"text 7"}));

    // A full copy keeps everything.
    clip->keepAll = true;
    // The flag was switched on after the memo was built, so the memo must ask the clip again and
    // not remember an earlier answer. The 500 bytes then stay held, through a save too.
    ASSERT_EQ(memo->SetTextImp(std::string(500, 'k')), 0);
    memo->NotifySaving();
    clip->reads.clear();
    ASSERT_EQ(memo->GetText(out), 0);
    EXPECT_EQ(out, std::string(500, 'k'));
    EXPECT_TRUE(clip->reads.empty());
    memo->ReleaseImp();
    clip->Release();
}

TEST(Memo, OffsetAgainstTheClipsDuration) {
    auto* clip = new FakeClip;
    auto* memo = new CTextMemoImp(0, *clip, *clip);
    // Without an offset there is nothing to be invalid.
    EXPECT_FALSE(memo->HasInvalidOffset());
    unsigned long offset = 0;
    EXPECT_EQ(memo->GetOffset(offset), CLIP_ERR_NOT_SET);
    ASSERT_EQ(memo->SetOffset(99), 0);
    EXPECT_FALSE(memo->HasInvalidOffset());
    // Setting does not check against the duration. An offset equal to it is stored and only then
    // reported as invalid: with a duration of 100, 99 is the last good one.
    ASSERT_EQ(memo->SetOffset(100), 0);
    EXPECT_TRUE(memo->HasInvalidOffset());
    ASSERT_EQ(memo->SetOffset(5), 0);
    clip->durationStatus = CLIP_ERR_NOT_SET;
    // When the clip can't tell its duration, an offset that is set counts as invalid, even 5.
    EXPECT_TRUE(memo->HasInvalidOffset());
    ASSERT_EQ(memo->ClearOffset(), 0);
    // Once the offset is cleared the answer is false again, although the duration still fails.
    EXPECT_FALSE(memo->HasInvalidOffset());
    memo->ReleaseImp();
    clip->Release();
}

TEST(VoiceMemo, FormatCodesAndClassWideDefault) {
    auto* clip = new FakeClip;
    // Nothing else in this program sets the default format.
    auto* before = new CVoiceMemoImp(1, "/V/0001AB01.WAV", true, *clip, *clip);
    unsigned long value = 0;
    EXPECT_EQ(before->GetSamplingRate(value), CLIP_ERR_NOT_SET);
    struct Case {
        unsigned long rate, bits;
        const char* message;
    };
    // The sampling rate is checked before the bits: with both wrong, only the rate is named, in a
    // single record.
    const Case refusals[] = {
        {48000, 16, "Invalid argument(SamplingRate = 48000)."},
        {12000, 24, "Invalid argument(BitsPerSample = 24)."},
        {48000, 24, "Invalid argument(SamplingRate = 48000)."},
    };
    for (const Case& c : refusals) {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(CVoiceMemo::SetDefaultFormat(c.rate, c.bits), CLIP_ERR_INVALID_ARG);
        ASSERT_EQ(capture.Records().size(), 1u);
        EXPECT_EQ(capture.Records()[0].message, c.message);
    }
    // Built after the refusals to show that they left no default behind, not even the half of a
    // pair that was acceptable.
    auto* stillBefore = new CVoiceMemoImp(2, "", false, *clip, *clip);
    EXPECT_EQ(stillBefore->GetBitsPerSample(value), CLIP_ERR_NOT_SET);
    // The default belongs to the class and is not reset, so voice memos built later in this
    // program start with it too.
    ASSERT_EQ(CVoiceMemo::SetDefaultFormat(12000, 16), 0);
    auto* after = new CVoiceMemoImp(3, "", false, *clip, *clip);
    EXPECT_EQ(after->GetSamplingRate(value), 0);
    EXPECT_EQ(value, 12000u);
    EXPECT_EQ(after->GetBitsPerSample(value), 0);
    EXPECT_EQ(value, 16u);

    EXPECT_EQ(before->SetSamplingRate(48000), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(before->SetBitsPerSample(24), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(before->SetRecCondition(2), CLIP_ERR_INVALID_ARG);
    // The refused 2 must leave the condition unset.
    EXPECT_EQ(before->GetRecCondition(value), CLIP_ERR_NOT_SET);
    EXPECT_EQ(before->SetRecCondition(1), 0);
    EXPECT_EQ(before->GetRecCondition(value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(before->ClearRecCondition(), 0);
    EXPECT_EQ(before->GetRecCondition(value), CLIP_ERR_NOT_SET);
    std::string name;
    EXPECT_EQ(before->GetFileName(name), 0);
    EXPECT_EQ(name, "/V/0001AB01.WAV");
    EXPECT_EQ(after->GetFileName(name), CLIP_ERR_NOT_SET);
    EXPECT_TRUE(before->IsBeingCreated());
    EXPECT_EQ(before->FinishCreate(), 0);
    EXPECT_FALSE(before->IsBeingCreated());
    for (CVoiceMemoImp* memo : {before, stillBefore, after}) memo->ReleaseImp();
    clip->Release();
}

TEST(MemoHandles, TwoPartsBindCopyAndCutOff) {
    // On an unbound handle, calls with a status answer CLIP_ERR_UNBOUND. The yes-or-no questions
    // have no way to report that and answer false.
    CTextMemo unbound;
    CVoiceMemo unboundVoice;
    unsigned long value = 0;
    std::string text;
    EXPECT_EQ(unbound.GetMemoID(value), CLIP_ERR_UNBOUND);
    EXPECT_EQ(unbound.SetText("x"), CLIP_ERR_UNBOUND);
    EXPECT_FALSE(unbound.HasInvalidOffset());
    EXPECT_FALSE(unbound.HasEmptyText());
    EXPECT_EQ(unboundVoice.GetFileName(text), CLIP_ERR_UNBOUND);
    EXPECT_EQ(unboundVoice.SetOffset(1), CLIP_ERR_UNBOUND);
    EXPECT_FALSE(unbound.SetTextImp(nullptr, nullptr));

    int destroyed = 0;
    auto* clip = new FakeClip(&destroyed);
    auto* memo = new CTextMemoImp(42, *clip, *clip);
    // The memo itself refuses to be bound, while the same pair of pointers binds a handle below.
    // This overload is separate from the one-string SetTextImp used by the loader.
    EXPECT_FALSE(memo->SetTextImp(memo, memo));
    CTextMemo handle;
    ASSERT_TRUE(handle.SetTextImp(memo, memo));
    ASSERT_EQ(handle.SetText(""), 0);
    EXPECT_TRUE(handle.HasEmptyText());
    EXPECT_EQ(handle.GetMemoID(value), 0);
    EXPECT_EQ(value, 42u);
    CTextMemo copy(handle);
    CTextMemo assigned;
    assigned = handle;
    EXPECT_EQ(assigned.GetMemoID(value), 0);
    assigned = unbound;  // from an unbound handle: unbound again
    EXPECT_EQ(assigned.GetMemoID(value), CLIP_ERR_UNBOUND);
    clip->Release();
    EXPECT_EQ(destroyed, 0);  // two handles still count on the clip

    // The clip deletes the memo: handles bound before answer 0xFFFCFFFB.
    memo->ForbidAccess();
    memo->ReleaseImp();
    // The clip is destroyed while both handles are still bound, so the references they held on it
    // were given back by the memo, not by releasing the handles.
    EXPECT_EQ(destroyed, 1);
    {
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(handle.GetText(text), CLIP_ERR_ACCESS);
        EXPECT_EQ(copy.SetOffset(3), CLIP_ERR_ACCESS);
        // The text is still empty, but a cut-off handle answers false. The refusal is logged all
        // the same, which makes the third record.
        EXPECT_FALSE(copy.HasEmptyText());
        EXPECT_EQ(capture.Records().size(), 3u);
    }
    // The clip is already gone, so releasing these handles must not touch it.
    handle.release();
    copy.release();
}

TEST(SubVoiceMemo, SharesValuesKeepsItsOwnNameAndReference) {
    int destroyed = 0;
    auto* clip = new FakeClip(&destroyed);
    auto* voice = new CVoiceMemoImp(8, "/main/V/0001AB08.WAV", true, *clip, *clip);
    // Takes a name of its own but no id; the id comes from the voice memo it is built on.
    auto* sub = new CSubVoiceMemoImp("/sub/V/0001AB08.WAV", *clip, *voice);
    CVoiceMemo main, twin;
    ASSERT_TRUE(main.SetVoiceImp(voice, voice));
    ASSERT_TRUE(twin.SetVoiceImp(sub, sub));
    EXPECT_FALSE(sub->SetVoiceImp(sub, sub));
    // Set through the twin and read through main, which shows that both work on one set of values.
    ASSERT_EQ(twin.SetPerson("rec"), 0);
    ASSERT_EQ(twin.SetOffset(12), 0);
    std::string text;
    unsigned long value = 0;
    EXPECT_EQ(main.GetPerson(text), 0);
    EXPECT_EQ(text, "rec");
    EXPECT_EQ(main.GetOffset(value), 0);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(twin.GetMemoID(value), 0);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(twin.GetFileName(text), 0);
    EXPECT_EQ(text, "/sub/V/0001AB08.WAV");
    EXPECT_EQ(main.FinishCreate(), 0);
    EXPECT_FALSE(voice->IsBeingCreated());

    // The clip lets both go while handles remain; the sub memo's own reference on the voice memo
    // must not be given back to the clip (ASan and the count of destructions tell).
    voice->ForbidAccess();
    voice->ReleaseImp();
    sub->ForbidAccess();
    sub->ReleaseImp();
    clip->Release();
    // A reference given back once too often would have destroyed the clip before the test's own
    // Release, and one kept back would leave the count at 0.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(main.GetPerson(text), CLIP_ERR_ACCESS);
    EXPECT_EQ(twin.GetFileName(text), CLIP_ERR_ACCESS);
    main.release();
    EXPECT_EQ(twin.GetPerson(text), CLIP_ERR_ACCESS);  // the voice memo lives on for the twin
    twin.release();
}

TEST(SubVoiceMemo, ClipOutlivesTheMemosWhileHandlesHoldIt) {
    int destroyed = 0;
    auto* clip = new FakeClip(&destroyed);
    auto* voice = new CVoiceMemoImp(8, "", false, *clip, *clip);
    auto* sub = new CSubVoiceMemoImp("", *clip, *voice);
    CVoiceMemo main;
    ASSERT_TRUE(main.SetVoiceImp(voice, voice));
    clip->Release();
    // The test has given up its reference, so the handle on the voice memo is all that keeps the
    // clip alive.
    EXPECT_EQ(destroyed, 0);
    sub->ForbidAccess();
    // The sub memo goes first here and has no handles. If its release gave a reference back to the
    // clip, the clip would be gone before the voice memo lets go.
    sub->ReleaseImp();
    voice->ForbidAccess();
    voice->ReleaseImp();
    // The clip's count went back exactly by the handle's references: destroyed once, now.
    EXPECT_EQ(destroyed, 1);
    main.release();
}

}  // namespace
}  // namespace kivo_middle_clip_manager
