// Saving loaded clips on card trees made here: the direct save through the temporary clip file,
// its refusals and failures (files compared before and after), the update-person rule, the
// spanned name of a shot's top clip, the save on a second card with the thumbnail copy (checked
// with diff and cmp), and the two-phase protocol of media written directly. Written files are
// checked with xmllint against their schema.
#include <hollin/clip_group.h>
#include <hollin/clip_handle.h>
#include <hollin/clip_play_info.h>
#include <hollin/clip_status.h>
#include <hollin/location_id.h>
#include <hollin/location_manager.h>

#include <mostel/datetime.h>
#include <mostel/log.h>

#include "../xml/tests/clip_writer_support.h"
#include "card_tree_support.h"
#include "clip_test_support.h"
#include "playing_location.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager::testing_support {
namespace {

using Lines = std::vector<std::string>;

// Shown in the frozen zone of UTC+09:00 this is 2027-01-15T17:00:00+09:00, the text that the cases
// expect wherever a save stamps the current time.
constexpr long long kNow = 1800000000;  // 2027-01-15T08:00:00Z
// Paths relative to the CONTENTS folder. The main card and the sub card are both made from this
// list, so the clip has the same files on each.
const Lines kClipFiles = {"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF", "AUDIO/0001AB01.MXF",
                          "VOICE/0001AB01.WAV", "ICON/0001AB.BMP"};

// The version 1.0 document whose sizes match its 300 frames: it loads clean.
std::string CleanDocument() {
    // 72000000 bytes over 300 frames is 240000 bytes a frame. Both replacements are needed
    // together: the cases that expect Load to answer 0 start from this text, and the damaged
    // variants change one value of it.
    std::string d = ClipDocument(0, 0);
    d = Replace(d, "<DataSize>1000000</DataSize>", "<DataSize>72000000</DataSize>");
    return Replace(d, "<BitsPerSample>24</BitsPerSample>", "<BitsPerSample>16</BitsPerSample>");
}

// The bytes are taken as they are, with no newline conversion, so comparing two results is a
// comparison of whole files.
std::string ReadText(const std::string& path) {
    const auto bytes = vesk_test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text has left the stream's buffer before a clip is loaded from the path.
void WriteTextFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The clock stands still at kNow in the zone UTC+09:00 while a case runs.
class FrozenClock : public ::testing::Test {
protected:
    // The zone is given in minutes: 540 is 9 hours. With both fixed, an expected date can be
    // written as a literal whatever the zone and time of the machine.
    void SetUp() override {
        CDateTime::OverrideTimezone(540);
        CDateTime::OverrideClock(kNow, 0);
    }
    // The overrides are global to the process. GoogleTest runs this after a failed ASSERT too, so
    // a case that stops early doesn't leave its clock to the next one.
    void TearDown() override { CDateTime::ResetOverrides(); }
};

// A card holding clip 0001AB with every file its document names.
struct ClipCard {
    // The card is made first with the files of the list, then the document overwrites its clip
    // file. A test that passes faults keeps its own shared pointer and can change them after the
    // card is built.
    explicit ClipCard(const std::string& document = CleanDocument(),
                      std::shared_ptr<Faults> faults = nullptr)
        : card(kClipFiles, 0, std::move(faults)) {
        WriteTextFile(clipFile(), document);
    }
    std::string clipFile() const { return card.contents() + "CLIP/0001AB.XML"; }
    // A fresh handle on a fresh clip object of 0001AB, loaded.
    long open(CClip& clip) {
        // A failed open is answered without trying to load. Otherwise the status of Load comes
        // through unchanged, which lets the cases with a damaged document expect
        // CLIP_ERR_LOADED_WITH_ERRORS from here.
        const long status = card.open(clip, "0001AB");
        return status == CLIP_SUCCESS ? clip.Load() : status;
    }
    Card card;
};

// Dates are compared through their local time text, so a failed comparison prints two readable
// dates.
std::string DateText(const CDateTime& date) {
    std::string text;
    date.GetLocalTimeString(text);
    return text;
}

class ClipSave : public FrozenClock {};

TEST_F(ClipSave, LoadSaveLoadKeepsEveryValueAndTheFilePassesItsSchema) {
    VESK_REQUIRE_TOOL("xmllint");
    ClipCard card;
    CClip clip;
    ASSERT_EQ(card.open(clip), 0);
    // Two null dates ask for the save's own choice of dates; the update date then comes from the
    // frozen clock.
    ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
    const std::string first = ReadText(card.clipFile());
    ExpectValid(card.clipFile());
    // The pattern would also match a temporary clip file such as 0001AB.XM~, so the single entry
    // shows that none was left behind.
    EXPECT_EQ(Find(card.card.root, "-name '0001AB*' -path '*CLIP*'"),
              Lines{"CONTENTS/CLIP/0001AB.XML"});
    // The update date is now; the person read from the file and not set again is dropped.
    EXPECT_EQ(XPath(card.clipFile(), Path("/KivoMain/ClipContent/ClipMetadata/Access/"
                                          "LastUpdateDate")),
              "2027-01-15T17:00:00+09:00");
    EXPECT_EQ(first.find("LastUpdatePerson"), std::string::npos);
    std::string person;
    // The person is gone from the clip in memory as well as from the file.
    EXPECT_EQ(clip.GetUpdatePerson(person), static_cast<long>(CLIP_ERR_NOT_SET));

    // A second clip object reads back what was written and writes the same bytes.
    CClip again;
    // A new object has nothing in memory from the first save, so the values checked below can come
    // from the written file alone.
    ASSERT_EQ(card.open(again), 0);
    unsigned long duration = 0;
    ASSERT_EQ(again.GetDuration(duration), 0);
    EXPECT_EQ(duration, 300u);
    std::string text;
    ASSERT_EQ(again.GetUserClipName(text), 0);
    // The ampersand has to be escaped in the XML and turned back on reading; a fault in either
    // direction would change this text.
    EXPECT_EQ(text, "Clip & name");
    EXPECT_EQ(again.GetVoiceMemoCount(), 1u);
    EXPECT_EQ(again.GetTextMemoCount(), 1u);
    EXPECT_TRUE(again.CanPlay());
    ASSERT_EQ(again.Save(nullptr, nullptr, false), 0);
    // Equal bytes are possible because the clock stands still: the second save stamps the same
    // update date as the first.
    EXPECT_EQ(ReadText(card.clipFile()), first);
}

TEST_F(ClipSave, GivenDatesAndAGivenUpdatePersonAreWrittenAndKept) {
    ClipCard card;
    CClip clip;
    ASSERT_EQ(card.open(clip), 0);
    // Set after the load, the person counts as given for the next save. Without this call the save
    // would drop the person read from the file, as the case above shows.
    ASSERT_EQ(clip.SetUpdatePerson("E. Editor"), 0);
    CDateTime created;
    CDateTime updated;
    // The two dates differ from each other and from the frozen clock, so swapping them or falling
    // back to the current time would show in the file.
    ASSERT_EQ(created.SetLocalTimeString("2020-01-02T03:04:05+09:00"), 0);
    ASSERT_EQ(updated.SetLocalTimeString("2021-02-03T04:05:06+09:00"), 0);
    ASSERT_EQ(clip.Save(&created, &updated, false), 0);
    const std::string access = "/KivoMain/ClipContent/ClipMetadata/Access/";
    EXPECT_EQ(XPath(card.clipFile(), Path(access + "LastUpdatePerson")), "E. Editor");
    EXPECT_EQ(XPath(card.clipFile(), Path(access + "CreationDate")), "2020-01-02T03:04:05+09:00");
    EXPECT_EQ(XPath(card.clipFile(), Path(access + "LastUpdateDate")),
              "2021-02-03T04:05:06+09:00");
    std::string person;
    ASSERT_EQ(clip.GetUpdatePerson(person), 0);
    EXPECT_EQ(person, "E. Editor");
    // A given update date becomes the file's modification time.
    long long seconds = 0;
    // The given date is 2021-02-02T19:05:06Z, that is 1612292706 seconds, and the file must carry
    // exactly this value although the save itself runs at another time.
    ASSERT_EQ(updated.GetTime(seconds), 0);
    struct stat info {};
    ASSERT_EQ(stat(card.clipFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, seconds);
}

TEST_F(ClipSave, RefusedSavesWriteNothing) {
    ClipCard card;
    CClip clip;
    ASSERT_EQ(card.open(clip), 0);
    CDateTime date;
    // The date holds a valid time, so the refusal below is due to the missing second date. Save
    // takes both dates or neither.
    ASSERT_EQ(date.SetCurrentTime(), 0);
    const std::string before = ReadText(card.clipFile());
    ExpectAnswers({{"one date only", [&] { return clip.Save(&date, nullptr, false); },
                    CLIP_ERR_INVALID_ARG, "Invalid argument."}});
    // Without a clock there is no update date to write.
    CDateTime::OverrideClockFailure(true);
    EXPECT_NE(clip.Save(nullptr, nullptr, false), 0);
    // The clock has to work again before the next step, otherwise that save could fail for want of
    // a date and prove nothing about the 3D rule.
    CDateTime::OverrideClockFailure(false);
    // The right clip of a 3D pair is written with its left partner only.
    const CLocationID right("dir", "SERIAL", CLocationID::KIVO, 1, CLocationID::RIGHT);
    ASSERT_EQ(clip.SetLocationID(&right), 0);
    // The answer is 0 although nothing is written, so the byte comparison that follows is what
    // shows that the save was skipped.
    ExpectAnswers({{"3D right", [&] { return clip.Save(nullptr, nullptr, false); }, 0, nullptr}});
    EXPECT_EQ(ReadText(card.clipFile()), before);

    // A clip never loaded, and one loaded with errors.
    CClip unloaded;
    // Goes to the inner card directly, because ClipCard::open would also load the clip.
    ASSERT_EQ(card.card.open(unloaded, "0001AB"), 0);
    // The letter x is no number, so the load ends with errors. From here on the damaged text is
    // what a refused save must leave untouched.
    WriteTextFile(card.clipFile(), Replace(before, "<Duration>300<", "<Duration>x<"));
    CClip broken;
    ASSERT_EQ(card.open(broken), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    const char* refused = "Can't save because clip isn't loaded or is error.";
    ExpectAnswers({
        {"not loaded", [&] { return unloaded.Save(nullptr, nullptr, false); }, CLIP_ERR_SAVE,
         refused},
        {"loaded with errors", [&] { return broken.Save(nullptr, nullptr, false); },
         CLIP_ERR_SAVE, refused},
    });
    EXPECT_EQ(ReadText(card.clipFile()), Replace(before, "<Duration>300<", "<Duration>x<"));
}

// Persons and texts too long to keep in memory after a load are read back from the file for a
// save, and the file keeps them whole.
TEST_F(ClipSave, LongMemoValuesKeptOnlyInTheFileSurviveASave) {
    // Each character takes three bytes in UTF-8, so 11 of them make 33 bytes. The length in bytes
    // and the length in characters differ, and the value must come back whole by either count.
    std::string person;
    for (int i = 0; i < 11; ++i) person += "\xE3\x81\x82";  // 33 bytes, 11 characters
    const std::string text(150, 't');
    std::string document = Replace(CleanDocument(), "<Person>D. Person<", "<Person>" + person + "<");
    document = Replace(document, "<Text>Hello<", "<Text>" + text + "<");
    ClipCard card(document);
    CClip clip;
    ASSERT_EQ(card.open(clip), 0);
    // The second pass saves from the file that the first one wrote. A value shortened on the first
    // save would be missing its end here at the latest.
    for (int save = 0; save < 2; ++save) {
        ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
        const std::string memo = "/KivoMain/ClipContent/ClipMetadata/MemoList/Memo[1]/";
        EXPECT_EQ(XPath(card.clipFile(), Path(memo + "Person")), person);
        EXPECT_EQ(XPath(card.clipFile(), Path(memo + "Text")), text);
    }
    CTextMemo memo;
    // This index counts from 0 while the XPath position above counts from 1; both mean the first
    // memo.
    ASSERT_EQ(clip.GetTextMemo(0, memo), 0);
    std::string value;
    ASSERT_EQ(memo.GetText(value), 0);
    EXPECT_EQ(value, text);
}

// The first rename is the writer's own (its sibling over the temporary clip file), the second
// the location's (the temporary clip file over the clip file).
TEST_F(ClipSave, AFailedWriteOrRenameLeavesTheOldFileDatesAndUserArea) {
    for (const unsigned failing : {1u, 2u}) {
        SCOPED_TRACE(failing);
        // Each pass gets its own faults, card and clip, so the file left by one failure can't
        // influence the other.
        auto faults = std::make_shared<Faults>();
        ClipCard card(CleanDocument(), faults);
        CClip clip;
        ASSERT_EQ(card.open(clip), 0);
        // The area is set in memory and not yet in the file, so a failed save that dropped it
        // would lose it for good.
        ASSERT_EQ(clip.SetUserArea("<Mine>area</Mine>"), 0);
        CDateTime updated;
        CDateTime created;
        ASSERT_EQ(clip.GetUpdateDate(updated), 0);
        ASSERT_EQ(clip.GetCreationDate(created), 0);
        const std::string before = ReadText(card.clipFile());
        // The count starts again right before the save, so that renameCall means the first or
        // second rename of this save and not of the earlier opening.
        faults->renames = 0;
        faults->renameCall = failing;
        const long status = clip.Save(nullptr, nullptr, false);
        // The two failures answer with different codes, which confirms that the intended rename
        // was the one that failed.
        EXPECT_EQ(status, failing == 1 ? 0xFFFCFFF1 : static_cast<long>(CLIP_ERR_RENAME_FILE));
        EXPECT_EQ(ReadText(card.clipFile()), before);
        CDateTime now;
        ASSERT_EQ(clip.GetUpdateDate(now), 0);
        EXPECT_EQ(DateText(now), DateText(updated));
        ASSERT_EQ(clip.GetCreationDate(now), 0);
        EXPECT_EQ(DateText(now), DateText(created));
        std::string area;
        ASSERT_EQ(clip.GetUserArea(area), 0);
        EXPECT_EQ(area, "<Mine>area</Mine>");
        // A failed write leaves no temporary file; a failed rename keeps it.
        const Lines left = Find(card.card.root, "-path '*CLIP*' -type f");
        EXPECT_EQ(left, failing == 1 ? Lines{"CONTENTS/CLIP/0001AB.XML"}
                                     : Lines({"CONTENTS/CLIP/0001AB.XML",
                                              "CONTENTS/CLIP/0001AB.XM~"}));
        // Once the medium behaves again the same clip saves.
        faults->renameCall = 0;
        // In the second pass 0001AB.XM~ is still on the card from the failed rename, and the save
        // has to succeed in spite of it.
        ASSERT_EQ(clip.Save(nullptr, nullptr, false), 0);
        EXPECT_NE(ReadText(card.clipFile()).find("<Mine>area</Mine>"), std::string::npos);
    }
}

// A location that tells the spanned name "0001XY" for any clip and keeps the clip's files under
// one folder; the clip file moves with the name.
class SpanningLocation : public PlayingLocation {
public:
    // The folder is kept here as well as passed to the base, since the renames, the removal and
    // Clone build on it. It has no trailing slash; the paths add one.
    SpanningLocation(const std::string& dir, IFileIOFactory* factory)
        : PlayingLocation(dir, factory), mx_dir(dir) {}
    long GetProxyAVFileName(const std::string&, std::string&) override { return CLIP_ERR_NOT_SET; }
    long GetProxyRTMFileName(const std::string&, std::string&) override {
        return CLIP_ERR_NOT_SET;
    }
    // The temporary file takes the place of the clip file in one rename within the folder. The
    // flag makes no difference here.
    long RenameTempClipFile(const std::string& name, bool) override {
        return std::rename((mx_dir + "/" + name + ".XM~").c_str(),
                           (mx_dir + "/" + name + ".XML").c_str()) == 0
                   ? 0
                   : static_cast<long>(CLIP_ERR_RENAME_FILE);
    }
    // The result of the removal is ignored, so a temporary file that doesn't exist counts as
    // deleted.
    long DeleteTempClipFile(const std::string& name) override {
        std::remove((mx_dir + "/" + name + ".XM~").c_str());
        return 0;
    }
    // The name goes in and out: the clip file must exist under the old name when this is called,
    // and the caller gets the new one back. An empty shot is refused before anything is moved.
    long RenameSpannedName(std::string& name, const std::string& shot) override {
        if (shot.empty()) return -1;
        std::filesystem::rename(mx_dir + "/" + name + ".XML", mx_dir + "/0001XY.XML");
        name = "0001XY";
        return 0;
    }
    // The copy has to be of this class too, so that it tells the same spanned name. It works on
    // the same folder and factory.
    ILocation* Clone() override { return new SpanningLocation(mx_dir, GetFileIOFactory()); }

private:
    std::string mx_dir;
};

// Writes down each rename as "from>to" in the order of arrival, so that a missing, repeated or
// reversed notification shows in the list.
class RenameObserver : public IClipNotify {
public:
    std::vector<std::string> renames;
    bool ClipAdded(IClip*) override { return true; }
    bool ClipDeleted(IClip*) override { return true; }
    bool ClipRenamed(const std::string& from, const std::string& to) override {
        renames.push_back(from + ">" + to);
        return true;
    }
    bool FinishedCreating(ICreatingClip*) override { return true; }
};

TEST_F(ClipSave, TheTopClipOfASpannedShotTakesItsSpannedName) {
    const std::string dir = vesk_test::ScratchDir();
    IFileIOFactory* factory = CFileIOMain::GetFactory(0, nullptr, 0x8000);
    // The clip heads its shot: no previous clip, and the top clip is itself.
    std::string document = CleanDocument();
    const std::size_t previous = document.find("<Previous>");
    // The 12 is the length of the closing tag, 11 characters, plus its newline, so the element
    // goes without leaving an empty line.
    document.erase(previous, document.find("</Previous>\n") + 12 - previous);
    // The top clip already has this clip's name but carries the ID of the shot. With the clip's
    // own ID in its place, name and ID both point to the clip itself.
    document = Replace(document, std::string("<Top><ClipName>0001AB</ClipName><GlobalClipID>") +
                                     kShotUmid,
                       std::string("<Top><ClipName>0001AB</ClipName><GlobalClipID>") + kClipUmid);
    WriteTextFile(dir + "/0001AB.XML", document);
    auto* clip = new CClipImp("0001AB", *new SpanningLocation(dir, factory), false);
    // Two observers show that the notification goes to each one registered, and the lists below
    // demand that each gets it once.
    RenameObserver first;
    RenameObserver second;
    ASSERT_EQ(clip->Load(), 0);
    ASSERT_EQ(clip->RegisterNotify(&first), 0);
    ASSERT_EQ(clip->RegisterNotify(&second), 0);
    std::string name;
    ASSERT_EQ(clip->Save(nullptr, nullptr, false), 0);
    ASSERT_EQ(clip->GetName(name), 0);
    EXPECT_EQ(name, "0001XY");
    EXPECT_EQ(first.renames, Lines{"0001AB>0001XY"});
    EXPECT_EQ(second.renames, Lines{"0001AB>0001XY"});
    // The items follow the new name.
    CVideoGetting video;
    // The file names are asked for again after the save. RenameSpannedName moves the clip file
    // alone, so for the video, audio and thumbnail the check is on the names.
    ASSERT_EQ(clip->GetVideoGetting(video), 0);
    ASSERT_EQ(video.GetFileName(name), 0);
    EXPECT_EQ(name, dir + "/0001XYV.MXF");
    CAudioGetting audio;
    ASSERT_EQ(clip->GetAudioGetting(1, audio), 0);
    ASSERT_EQ(audio.GetFileName(name), 0);
    EXPECT_EQ(name, dir + "/0001XYA1.MXF");
    CThumbnail thumbnail;
    ASSERT_EQ(clip->GetThumbnail(thumbnail), 0);
    ASSERT_EQ(thumbnail.GetFileName(name), 0);
    EXPECT_EQ(name, dir + "/0001XY.BMP");
    EXPECT_TRUE(std::filesystem::exists(dir + "/0001XY.XML"));
    // The clip goes first because its location was given the factory.
    clip->Release();
    factory->Release();
}

// ---- the save on two media

class ClipSaveTwo : public FrozenClock {
protected:
    // The clock is frozen before the cards are made. Both cards hold the same document, so ID and
    // duration agree until a case changes one of them.
    void SetUp() override {
        FrozenClock::SetUp();
        main = std::make_unique<ClipCard>();
        WriteTextFile(main->card.contents() + "ICON/0001AB.BMP", "BM new thumbnail");
        subRoot = MakeCard(kClipFiles, main->card.root + "-sub");
        WriteTextFile(subFile(), CleanDocument());
        // The old thumbnail on the sub card is 40000 bytes, far longer than the 16 of the new one.
        // A copy that overwrote the start and left the rest would be found by cmp.
        WriteTextFile(subRoot + "/CONTENTS/ICON/0001AB.BMP", std::string(40000, 'o'));
    }
    // The sub medium is unloaded while subFactory, whose address it was given, still exists. A
    // null pointer means that none is loaded.
    void TearDown() override {
        if (sub) sub->Unload();
        FrozenClock::TearDown();
    }
    // Loads the card as it is at the time of the call, so a case changes the files on the sub card
    // first. Each call replaces the pointer; a medium loaded earlier has to be unloaded before.
    CLocationManager& subMedium() {
        long code = 0;
        sub = CLocationManager::Load(subRoot, &subFactory, CLocationManager::NONE, &code);
        EXPECT_NE(sub, nullptr) << code;
        return *sub;
    }
    std::string subFile() const { return subRoot + "/CONTENTS/CLIP/0001AB.XML"; }

    std::unique_ptr<ClipCard> main;
    std::string subRoot;
    FaultFactory subFactory;
    CLocationManager* sub = nullptr;
};

TEST_F(ClipSaveTwo, BothFilesDifferOnlyInSerialNumbersAndTheThumbnailIsReplaced) {
    VESK_REQUIRE_TOOL("xmllint");
    CClip clip;
    ASSERT_EQ(main->open(clip), 0);
    ASSERT_EQ(clip.SaveInTwoLocation(subMedium()), 0);
    ExpectValid(main->clipFile());
    ExpectValid(subFile());
    const auto diff = vesk_test::Run("diff " + vesk_test::ShellQuote(main->clipFile()) + " " +
                                     vesk_test::ShellQuote(subFile()));
    // diff answers 0 for equal files, 1 for different ones and 2 for trouble, so 1 also shows that
    // both files could be read.
    EXPECT_EQ(diff.exitCode, 1);
    std::istringstream lines(diff.output);
    int changed = 0;
    for (std::string line; std::getline(lines, line);) {
        // Content lines begin with < for the main file and > for the sub file; the rest of the
        // output is positions and separators.
        if (line.empty() || (line[0] != '<' && line[0] != '>')) continue;
        ++changed;
        EXPECT_NE(line.find("KivoSerialNo."), std::string::npos) << line;
        // On the sub card the serial number element must be present and empty, not merely
        // different.
        if (line[0] == '>') {
            EXPECT_NE(line.find("<KivoSerialNo./>"), std::string::npos) << line;
        }
    }
    // Without this check the loop would pass if it had found no content lines at all.
    EXPECT_GT(changed, 0);
    const auto cmp = vesk_test::Run(
        "cmp " + vesk_test::ShellQuote(main->card.contents() + "ICON/0001AB.BMP") + " " +
        vesk_test::ShellQuote(subRoot + "/CONTENTS/ICON/0001AB.BMP"));
    EXPECT_EQ(cmp.exitCode, 0) << cmp.output;
    EXPECT_TRUE(Find(subRoot, "-name '*.XM~'").empty());
    EXPECT_TRUE(Find(main->card.root, "-name '*.XM~'").empty());
}

// A sub clip without a thumbnail gets one registered, copied and committed.
TEST_F(ClipSaveTwo, ASubClipWithoutThumbnailGetsOne) {
    // Removed before the sub medium is loaded; the first check on the location below confirms that
    // it knows of no thumbnail at the start.
    std::filesystem::remove(subRoot + "/CONTENTS/ICON/0001AB.BMP");
    CClip clip;
    ASSERT_EQ(main->open(clip), 0);
    CLocationManager& medium = subMedium();
    std::string path;
    ASSERT_EQ(medium.GetLocation(0)->GetThumbnailFileName("0001AB", path),
              static_cast<long>(CLIP_ERR_NOT_SET));
    ASSERT_EQ(clip.SaveInTwoLocation(medium), 0);
    ASSERT_EQ(medium.GetLocation(0)->GetThumbnailFileName("0001AB", path), 0);
    EXPECT_EQ(path, subRoot + "/CONTENTS/ICON/0001AB.BMP");
    EXPECT_EQ(ReadText(path), "BM new thumbnail");
    // Committed: a cancel of the clip's pending changes keeps it.
    EXPECT_EQ(medium.GetLocation(0)->Cancel("0001AB"), 0);
    EXPECT_EQ(ReadText(path), "BM new thumbnail");
}

TEST_F(ClipSaveTwo, ASubClipThatIsNotThisClipLeavesTheMainSaveOnly) {
    struct Case {
        const char* what;
        std::string document;
        const char* message;
    };
    const std::string clean = CleanDocument();
    // The 13 is the length of the tag, so the position is right behind it. Spaces put in there
    // keep the document well formed and move everything that follows.
    const std::size_t content = clean.find("<ClipContent>") + 13;
    // Each document breaks one thing. 1100 spaces push the ID past byte 1024 wherever the tag
    // stands. "300x" begins with the right number, so a reader that stopped at the letter would
    // wrongly accept it, while 123 is a valid number that doesn't match.
    const Case cases[] = {
        {"GlobalClipID after byte 1024",
         clean.substr(0, content) + std::string(1100, ' ') + clean.substr(content),
         "UMID doesn't exist in XML file."},
        {"another clip", Replace(clean, std::string("<GlobalClipID>") + kClipUmid + "</Global",
                                 std::string("<GlobalClipID>") + kShotUmid + "</Global"),
         "UMID is different from one in sub media."},
        {"duration with a letter", Replace(clean, "<Duration>300<", "<Duration>300x<"),
         "Duration in XML file is invalid."},
        {"another duration", Replace(clean, "<Duration>300<", "<Duration>123<"),
         "Duration is different from one in sub media."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(subFile(), c.document);
        // The previous pass saved the main file, so it is put back. Otherwise the update date
        // checked below could be left over from that pass.
        WriteTextFile(main->clipFile(), clean);
        CClip clip;
        ASSERT_EQ(main->open(clip), 0);
        // Starts after the clip is loaded, so messages from that load can't be mistaken for those
        // of the save.
        kivo_middle_common::LogCapture capture;
        // The error reports the sub card alone: by then the main file is written, as its new
        // update date shows, and the sub file keeps its bytes.
        EXPECT_EQ(clip.SaveInTwoLocation(subMedium()), static_cast<long>(CLIP_ERR_SUB_ACCESS));
        std::vector<std::string> messages;
        for (const auto& record : capture.Records()) messages.push_back(record.message);
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.message), messages.end())
            << ::testing::PrintToString(messages);
        EXPECT_EQ(ReadText(subFile()), c.document);
        EXPECT_EQ(XPath(main->clipFile(),
                        Path("/KivoMain/ClipContent/ClipMetadata/Access/LastUpdateDate")),
                  "2027-01-15T17:00:00+09:00");
        // The next pass loads the sub card again. Clearing the pointer also keeps TearDown from
        // unloading the same medium twice.
        sub->Unload();
        sub = nullptr;
    }
}

// ---- the two-phase protocol

TEST_F(ClipSave, GroupSaveOnADirectWriteMediumRunsTheTemporaryFileProtocol) {
    auto faults = std::make_shared<Faults>();
    // Set before the card is built and opened, so the medium has this type from the start.
    faults->mediaType = 1;
    ClipCard card(CleanDocument(), faults);
    CClip clip;
    ASSERT_EQ(card.open(clip), 0);
    ASSERT_EQ(SaveAllClip({&clip}), 0);
    ExpectValid(card.clipFile());
    EXPECT_EQ(XPath(card.clipFile(), Path("/KivoMain/ClipContent/ClipMetadata/Access/"
                                          "LastUpdateDate")),
              "2027-01-15T17:00:00+09:00");
    EXPECT_EQ(Find(card.card.root, "-path '*CLIP*' -type f"), Lines{"CONTENTS/CLIP/0001AB.XML"});

    // The rename fails: Reset puts the update date back and removes the temporary file.
    CDateTime before;
    ASSERT_EQ(clip.GetUpdateDate(before), 0);
    // One hour later a successful save would stamp 18:00 instead of 17:00. Without the step the
    // old and new dates would be equal and the restoring couldn't be seen.
    CDateTime::OverrideClock(kNow + 3600, 0);
    const std::string written = ReadText(card.clipFile());
    faults->renames = 0;
    // The first rename is already the location's here, as the status shows; in the direct save
    // above it was the second.
    faults->renameCall = 1;
    EXPECT_EQ(SaveAllClip({&clip}), static_cast<long>(CLIP_ERR_RENAME_FILE));
    CDateTime after;
    ASSERT_EQ(clip.GetUpdateDate(after), 0);
    EXPECT_EQ(DateText(after), DateText(before));
    EXPECT_EQ(ReadText(card.clipFile()), written);
    // Unlike the direct save, which keeps the temporary file after this failure, the group save
    // leaves the clip file alone.
    EXPECT_EQ(Find(card.card.root, "-path '*CLIP*' -type f"), Lines{"CONTENTS/CLIP/0001AB.XML"});
}

TEST_F(ClipSave, TemporarySaveOfAClipWithErrorsIsRefusedAndResetReturnsToIdle) {
    auto faults = std::make_shared<Faults>();
    faults->mediaType = 5;
    ClipCard card(Replace(CleanDocument(), "<Duration>300<", "<Duration>x<"), faults);
    CClip clip;
    ASSERT_EQ(card.open(clip), static_cast<long>(CLIP_ERR_LOADED_WITH_ERRORS));
    ITempFile& temp = *clip.GetTempFile();
    // The refusal comes from the state of the clip, yet it doesn't return the protocol to idle,
    // which the next call shows.
    ExpectAnswers({{"with errors", [&] { return temp.SaveTempFile(); }, CLIP_ERR_SAVE,
                    "Can't save because clip isn't loaded or is error."}});
    // The writer stays registered until Reset; a second save before it breaks the contract.
    ExpectAnswers({{"again", [&] { return temp.SaveTempFile(); }, CLIP_ERR_INTERNAL,
                    "Hollin module error occurred."}});
    temp.Reset();
    // The same refusal as the first time, instead of the internal error, shows that Reset made a
    // new start possible.
    ExpectAnswers({{"after reset", [&] { return temp.SaveTempFile(); }, CLIP_ERR_SAVE,
                    "Can't save because clip isn't loaded or is error."}});
    temp.Reset();
    // Closing and renaming both need a temporary save begun before them. After the Reset there is
    // none, so each is answered as a breach of the call order.
    ExpectAnswers({{"close without save", [&] { return temp.CloseTempFile(); }, CLIP_ERR_INTERNAL,
                    "Hollin module error occurred."},
                   {"rename without save", [&] { return temp.RenameTempFile(); },
                    CLIP_ERR_INTERNAL, "Hollin module error occurred."}});
}

}  // namespace
}  // namespace kivo_middle_clip_manager::testing_support
