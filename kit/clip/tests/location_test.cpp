// Locations over card trees made here: the clip list and its limits, the clip-number tables
// (gaps, wrapping, 3D left numbers, a second location that refuses every number), commits,
// cancels, deletions and renames checked with `find` and `stat`, wished names that would leave
// the card's folders, and the location handle and manager.
#include <hollin/clip_status.h>
#include <hollin/file_mapper.h>
#include <hollin/location_manager.h>

#include "card_tree_support.h"

#include <mostel/log.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace kivo_middle_clip_manager {
namespace {

using testing_support::FaultFactory;
using testing_support::Find;
using testing_support::MakeFile;
using testing_support::MakeFiles;
using Lines = std::vector<std::string>;

// Exercises CLocation and CLocationManager on real folder trees, checking the files with shell
// tools beside the statuses returned. The helpers build a card, load one format of it and read
// back the names or the next number. A clip created by CreateClip or CreateNamedClip holds its
// name and number at once, is listed after Commit and is given up by Cancel; the path getters give
// names, and the tests write the files themselves. Handles made by Clone share one loaded state,
// so unloading one ends the access of the others. The UMID pointer given here is valid only while
// its string lives.
const unsigned char* bytes(const std::string& umid) {
    return reinterpret_cast<const unsigned char*>(umid.data());
}

std::string makeCard(const Lines& files) {
    const std::string root = testing_support::MakeCard(files);
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string. A test goes on with an empty root after this failure.
    EXPECT_FALSE(root.empty());
    return root;
}

std::string intraName(unsigned long number, const char* letters = "AB") {
    char name[16];
    // Four digits and two letters, the form of format 0: number 7 gives "0007AB".
    std::snprintf(name, sizeof name, "%04lu%s", number, letters);
    return name;
}

std::string gopName(unsigned long number, const char* rest = "AA0AA") {
    char name[16];
    // Three digits and five more characters, the form of format 1: number 7 gives "007AA0AA".
    std::snprintf(name, sizeof name, "%03lu%s", number, rest);
    return name;
}

// A loaded location of `format`; the factory given is cloned by the location.
std::unique_ptr<CLocation> load(const std::string& root, unsigned long format,
                                ILocation::RightLeft side = ILocation::NONE,
                                IFileIOFactory* factory = nullptr) {
    // May end with this function, because the location works with its own clone of the factory.
    FaultFactory plain;
    auto location = std::make_unique<CLocation>();
    EXPECT_EQ(location->Load(root, factory ? factory : &plain, side, format, nullptr),
              CLIP_SUCCESS);
    return location;
}

// The number the location gives its next new clip, read from the name CreateClip makes.
unsigned long nextNumber(ILocation& location) {
    std::string name;
    // Clip numbers start at 1, so 0 can stand for a failed creation.
    if (location.CreateClip(bytes(testing_support::Umid()), name) != CLIP_SUCCESS) return 0;
    std::string part;
    location.GetFormerPartOfName(name, part);
    // Cancel gives back the name and the number, but the creation number has already moved on.
    // Asking is therefore not free of effects: the next call can answer a greater number.
    location.Cancel(name);
    return std::stoul(part);
}

Lines names(ILocation& location) {
    Lines list;
    EXPECT_EQ(location.GetClipNameList(list), CLIP_SUCCESS);
    return list;
}

TEST(LocationNumbers, GapsFollowTheGreatestAndSetCreationNumber) {
    Lines files;
    // Leaves 6 as the one gap below the greatest number, 7.
    for (unsigned long n : {1, 2, 3, 4, 5, 7}) files.push_back("CLIP/" + intraName(n) + ".XML");
    auto location = load(makeCard(files), 0);
    EXPECT_EQ(location->GetClipCount(), 6u);
    // After loading, numbering goes on behind the greatest number in use, so the answer is 8 and
    // not the gap at 6.
    EXPECT_EQ(nextNumber(*location), 8u);
    // An explicit number can move the search back. From 3 it passes 3, 4 and 5, which are in use,
    // and stops at 6.
    EXPECT_EQ(location->SetCreationNumber(3), CLIP_SUCCESS);
    EXPECT_EQ(nextNumber(*location), 6u);
    // That clip moved the number on to 8 (its own 6 is free again, but the number moves only
    // forward); 0 and numbers past the maximum change nothing.
    EXPECT_EQ(location->SetCreationNumber(0), CLIP_SUCCESS);
    EXPECT_EQ(location->SetCreationNumber(10000), CLIP_SUCCESS);
    EXPECT_EQ(nextNumber(*location), 8u);

    auto empty = load(makeCard({}), 0);
    EXPECT_EQ(nextNumber(*empty), 1u);
}

TEST(LocationNumbers, SearchesWrapAndLeftLocationsSkipOddThousands) {
    // Each row gives the numbers in use, the side, the start of the search and the number it must
    // find. A left location skips 1000 to 1999 and the other odd thousands, so 999 is followed by
    // 2000; its maximum is 8999, since the next thousand is odd as well. Past the maximum the
    // search begins again at 1.
    struct Row {
        const char* what;
        Lines used;
        ILocation::RightLeft side;
        unsigned long start;
        unsigned long expected;
    } rows[] = {
        {"9999 wraps to 1", {intraName(9999)}, ILocation::NONE, 9999, 1},
        {"9999 wraps to the first gap", {intraName(1), intraName(2), intraName(9999)},
         ILocation::NONE, 9999, 3},
        {"a free start is taken", {intraName(1)}, ILocation::NONE, 42, 42},
        {"a start past the maximum begins at 1", {}, ILocation::NONE, 20000, 1},
        {"left: after 999 comes 2000", {intraName(999)}, ILocation::LEFT, 999, 2000},
        {"left: 1500 starts at 2000", {}, ILocation::LEFT, 1500, 2000},
        {"left: the maximum is 8999", {intraName(8999)}, ILocation::LEFT, 8999, 1},
        {"right: odd thousands are fine", {intraName(999)}, ILocation::RIGHT, 999, 1000},
    };
    for (const Row& row : rows) {
        // A new card for each row keeps the numbers of one row from counting in the next.
        Lines files;
        for (const std::string& name : row.used) files.push_back("CLIP/" + name + ".XML");
        auto location = load(makeCard(files), 0, row.side);
        // 0 is never a valid answer, so an output that was not written fails the comparison.
        unsigned long number = 0;
        EXPECT_TRUE(location->GetUnusedNumber(row.start, number)) << row.what;
        EXPECT_EQ(number, row.expected) << row.what;
    }
}

TEST(LocationNumbers, ThreeDimensionalLeftClipsLeaveTheirRightPartnerFree) {
    // The left location's creation number is 2000 (999 in use); the right one has 3000 free.
    auto left = load(makeCard({"CLIP/" + intraName(999) + ".XML"}), 0, ILocation::LEFT);
    auto right = load(makeCard({}), 0, ILocation::RIGHT);
    // Kept in a variable because both creations below use a pointer into it.
    const std::string umid = testing_support::Umid();
    std::string name;
    // The partner of a left clip has the same number plus 1000 on the right: 2000 goes with 3000.
    // The left numbers skip the odd thousands, which leaves those to the partners.
    ASSERT_EQ(left->Create3DLeftClip(bytes(umid), *right, name), CLIP_SUCCESS);
    EXPECT_EQ(name.substr(0, 4), "2000");
    // With 3000 and 3001 held on the right, the left clip gets 2002 (right 3002 free).
    ASSERT_EQ(right->CreateNamedClip(intraName(3000)), CLIP_SUCCESS);
    // The first left clip did not reserve its partner, so 3000 could still be created on the
    // right. With 3001 gone as well, the left number 2001 has no free partner and is passed over.
    ASSERT_EQ(right->CreateNamedClip(intraName(3001)), CLIP_SUCCESS);
    ASSERT_EQ(left->Create3DLeftClip(bytes(umid), *right, name), CLIP_SUCCESS);
    EXPECT_EQ(name.substr(0, 4), "2002");
    EXPECT_EQ(left->Create3DLeftClip(nullptr, *right, name), CLIP_ERR_NULL_POINTER);
}

// A second medium that already holds every name it is offered.
class FullSecondLocation : public CLocation {
public:
    long CreateNamedClip(const std::string& name) override {
        // Recorded before refusing, so the test sees each name of the search in order. The base
        // class is never loaded and never asked for a clip.
        offered.push_back(name);
        return CLIP_ERR_EXISTS;
    }
    Lines offered;
};

TEST(LocationNumbers, ASecondLocationRefusingEveryNumberLeavesTheClipReservedHere) {
    auto location = load(makeCard({}), 1);
    FullSecondLocation second;
    std::string name;
    EXPECT_EQ(location->CreateClip(bytes(testing_support::Umid()), second, name),
              CLIP_ERR_SUB_MEDIA);
    // Every number 1 to 999 was offered once, each name with its own number part.
    ASSERT_EQ(second.offered.size(), 999u);
    EXPECT_EQ(second.offered.front().substr(0, 3), "001");
    EXPECT_EQ(second.offered.back().substr(0, 3), "999");
    // Just the number part changes from offer to offer; the five characters after it stay the
    // same.
    EXPECT_EQ(second.offered.front().substr(3), second.offered.back().substr(3));
    // Despite the error the caller is given a usable name, the first one tried. The path lookup
    // and the Commit below prove that it is reserved in this location.
    EXPECT_EQ(name, second.offered.front());
    std::string path;
    EXPECT_EQ(location->GetClipFileName(name, path), CLIP_SUCCESS);
    EXPECT_EQ(location->Commit(name), CLIP_SUCCESS);
    EXPECT_EQ(names(*location), Lines{name});
    // An unbound second location ends the search at once.
    CLocation unbound;
    EXPECT_EQ(location->CreateClip(bytes(testing_support::Umid()), unbound, name),
              CLIP_ERR_SUB_MEDIA);
    // The unbound handle answers with a status other than "exists", so the search stops at its
    // first number. 001 belongs to the clip committed above, which makes that number 002.
    EXPECT_EQ(name.substr(0, 3), "002");
}

TEST(LocationNumbers, CancellingWhenEveryNumberIsUsedFreesThatNumber) {
    // Proxy files without clip files hold the numbers 2 to 999 without listing clips.
    Lines files;
    // 998 files, one for each number from 2 on, leave 1 as the single free number.
    for (unsigned long n = 2; n <= 999; ++n) files.push_back("PROXY/" + gopName(n) + ".MP4");
    auto location = load(makeCard(files), 1);
    EXPECT_EQ(location->GetClipCount(), 0u);
    const std::string umid = testing_support::Umid();
    std::string first;
    ASSERT_EQ(location->CreateClip(bytes(umid), first), CLIP_SUCCESS);
    EXPECT_EQ(first.substr(0, 3), "001");
    std::string second;
    // The first clip is not committed yet, but its number already counts as used and nothing is
    // left.
    EXPECT_EQ(location->CreateClip(bytes(umid), second), CLIP_ERR_NO_NUMBER);
    EXPECT_EQ(location->Cancel(first), CLIP_SUCCESS);
    // The creation number has gone past 1 by now, so the search must come round to find the number
    // that Cancel gave back.
    ASSERT_EQ(location->CreateClip(bytes(umid), second), CLIP_SUCCESS);
    EXPECT_EQ(second.substr(0, 3), "001");
}

TEST(LocationList, TheThousandAndFirstClipIsUnlistedButItsNameAndNumberStayInUse) {
    Lines files;
    // One file more than the 1000 clips a location lists.
    for (unsigned long n = 1; n <= 1001; ++n) files.push_back("CLIP/" + intraName(n) + ".XML");
    const std::string root = makeCard(files);
    auto location = load(root, 0);
    ASSERT_EQ(location->GetClipCount(), 1000u);
    const Lines listed = names(*location);
    std::string missing;
    for (unsigned long n = 1; n <= 1001 && missing.empty(); ++n) {
        // Which clip is left out may depend on the order the folder is read in, so the test looks
        // for it instead of assuming 1001. The binary search relies on GetClipNameList answering
        // in sorted order.
        if (!std::binary_search(listed.begin(), listed.end(), intraName(n))) missing = intraName(n);
    }
    ASSERT_FALSE(missing.empty());
    std::string path;
    EXPECT_EQ(location->GetClipFileName(missing, path), CLIP_ERR_NOT_SET);
    // A full root takes no new clip; the record is written under the refused operation's name.
    std::string name;
    {
        // The inner block limits the capture to this one call, so that exactly one record can be
        // expected.
        kivo_middle_common::LogCapture capture;
        EXPECT_EQ(location->CreateClip(bytes(testing_support::Umid()), name), CLIP_ERR_MAX_COUNT);
        const auto records = capture.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, "Can't create exceeding max.");
        EXPECT_EQ(records[0].function, "CreateClip");
        EXPECT_EQ(records[0].level, kivo_middle_common::LOG_ERROR);
    }
    // Indexes run from 0 to 999; 1000 is the first one past the end.
    EXPECT_EQ(location->GetClipName(1000, name), CLIP_ERR_INVALID_ARG);
    ASSERT_EQ(location->GetClipName(999, name), CLIP_SUCCESS);
    EXPECT_EQ(name, listed.back());
    // With one clip gone the unlisted name is still held, and so is its number.
    ASSERT_EQ(location->ClipDeleted(listed.front()), CLIP_SUCCESS);
    EXPECT_EQ(location->CreateNamedClip(missing), CLIP_ERR_EXISTS);
    unsigned long number = 0;
    const unsigned long missingNumber = std::stoul(missing.substr(0, 4));
    // Starts at the very number of the unlisted clip, which would be the answer if it were free.
    ASSERT_TRUE(location->GetUnusedNumber(missingNumber, number));
    EXPECT_NE(number, missingNumber);
    // One of the 1001 clip files was deleted; the unlisted one is still on the card.
    EXPECT_EQ(Find(root, "-name '*.XML'").size(), 1000u);
}

TEST(LocationList, NamesReportedTwiceOrWithoutClipFiles) {
    // The first two files differ in case alone and both become 0001AB. Each of the other four
    // belongs to a clip that has no clip file.
    const std::string root = makeCard({"CLIP/0001ab.xml", "CLIP/0001AB.XML", "AUDIO/0005AB00.MXF",
                                       "VIDEO/0006AB.MXF", "ICON/0007AB.BMP", "PROXY/0008AB.BIN"});
    auto location = load(root, 0);
    EXPECT_EQ(names(*location), Lines{"0001AB"});
    for (const char* orphan : {"0005AB", "0006AB", "0007AB", "0008AB"}) {
        // The orphans are not listed, yet a new clip under such a name would mix its files with
        // theirs, so the name is refused.
        EXPECT_EQ(location->CreateNamedClip(orphan), CLIP_ERR_EXISTS) << orphan;
    }
    // The greatest number held comes from an orphan, the proxy file of 0008AB.
    EXPECT_EQ(nextNumber(*location), 9u);
    // The twice-reported name was counted once: deleting its clip frees number 1.
    ASSERT_EQ(location->ClipDeleted("0001AB"), CLIP_SUCCESS);
    unsigned long number = 0;
    // If the name had been counted twice, one deletion would leave number 1 in use and the search
    // would go on to 2.
    ASSERT_TRUE(location->GetUnusedNumber(1, number));
    EXPECT_EQ(number, 1u);
}

TEST(LocationList, FreeFormLongGopNamesHoldNoNumber) {
    auto location = load(makeCard({"AVCLIP/MYCLIP.MXF", "AVCLIP/OTHER.MXF"}), 1);
    EXPECT_EQ(names(*location), (Lines{"MYCLIP", "OTHER"}));
    // Neither name starts with digits, so numbering begins at 1 as on an empty card.
    EXPECT_EQ(nextNumber(*location), 1u);
    // Deleting a clip without a number has none to give back; the other clip must stay listed.
    ASSERT_EQ(location->ClipDeleted("MYCLIP"), CLIP_SUCCESS);
    EXPECT_EQ(names(*location), Lines{"OTHER"});
    EXPECT_TRUE(location->IsOneFile());
}

// The sum of `stat -c %s` over the given files of the tree.
unsigned long long statSum(const std::string& root, const std::string& findArguments) {
    // awk adds up the sizes, so the output is one number even if find starts stat several times.
    // If no file matches, the line is empty and stoull throws, which fails the test instead of
    // comparing with 0.
    const auto result =
        vesk_test::Run("cd " + vesk_test::ShellQuote(root) + " && find . " + findArguments +
                       " -exec stat -c %s {} + | awk '{s += $1} END {print s}'");
    return std::stoull(result.output);
}

TEST(LocationFiles, IntraClipSizeCommitCancelAndDelete) {
    const std::string root = makeCard({});
    const std::string contents = root + "/CONTENTS/";
    const Lines clipFiles = {"CLIP/0001AB.XML",    "CLIP/0001AB.XM~",    "VIDEO/0001AB.MXF",
                             "AUDIO/0001AB00.MXF", "AUDIO/0001AB03.MXF", "VOICE/0001AB01.WAV",
                             "ICON/0001AB.BMP",    "PROXY/0001AB.MP4",   "PROXY/0001AB.BIN"};
    std::size_t size = 100;
    // The sizes grow by 37 from 137 on, so a file left out or counted twice shows in the total.
    // Without the temporary file, the second with 174 bytes, they add up to 2391.
    for (const std::string& file : clipFiles) MakeFile(contents + file, size += 37);
    MakeFiles(contents, {"CLIP/0002CD.XML", "VIDEO/0002CD.MXF", "ICON/0002CD.BMP"});
    auto location = load(root, 0);
    ASSERT_EQ(names(*location), (Lines{"0001AB", "0002CD"}));

    unsigned long long total = 0;
    ASSERT_EQ(location->GetSize("0001AB", total), CLIP_SUCCESS);
    EXPECT_EQ(total, statSum(root, "-name '0001AB*' ! -name '*.XM~'"));
    unsigned long channels = 0;
    ASSERT_EQ(location->GetAudioChannel("0001AB", channels), CLIP_SUCCESS);
    // The channel count is the greatest index plus one: files 00 and 03 give 4, although 01 and 02
    // are missing.
    EXPECT_EQ(channels, 4u);
    std::string path;
    // Three different answers: 2 lies within the count but has no file, 4 lies past the clip's
    // count, and 16 is past what any clip can have.
    EXPECT_EQ(location->GetAudioFileName("0001AB", 2, path), CLIP_ERR_NO_AUDIO);
    EXPECT_EQ(location->GetAudioFileName("0001AB", 4, path), CLIP_ERR_NOT_SET);
    EXPECT_EQ(location->GetAudioFileName("0001AB", 16, path), CLIP_ERR_INVALID_ARG);
    bool temp = false;
    ASSERT_EQ(location->IsTempClipFile("0001AB", temp), CLIP_SUCCESS);
    EXPECT_TRUE(temp);

    // A deleted thumbnail stays on the medium until Commit; Cancel brings it back.
    ASSERT_EQ(location->DeleteThumbnail("0002CD"), CLIP_SUCCESS);
    EXPECT_EQ(location->GetThumbnailFileName("0002CD", path), CLIP_SUCCESS);
    ASSERT_EQ(location->Cancel("0002CD"), CLIP_SUCCESS);
    EXPECT_EQ(Find(root, "-name '0002CD.BMP'").size(), 1u);
    ASSERT_EQ(location->DeleteThumbnail("0002CD"), CLIP_SUCCESS);
    ASSERT_EQ(location->Commit("0002CD"), CLIP_SUCCESS);
    EXPECT_TRUE(Find(root, "-name '0002CD.BMP'").empty());
    EXPECT_EQ(location->GetThumbnailFileName("0002CD", path), CLIP_ERR_NOT_SET);
    // An added voice memo and proxy written and then cancelled are deleted.
    ASSERT_EQ(location->CreateVoiceFileName("0002CD", 4), CLIP_SUCCESS);
    ASSERT_EQ(location->GetVoiceFileName("0002CD", 4, path), CLIP_SUCCESS);
    MakeFile(path);
    ASSERT_EQ(location->CreateProxyFileName("0002CD", 1), CLIP_SUCCESS);
    ASSERT_EQ(location->GetProxyAVFileName("0002CD", path), CLIP_SUCCESS);
    EXPECT_EQ(path, contents + "PROXY/0002CD.MOV");
    MakeFile(path);
    // One clip has one proxy, so a second is refused even in the other format.
    EXPECT_EQ(location->CreateProxyFileName("0002CD", 0), CLIP_ERR_EXISTS);
    ASSERT_EQ(location->Cancel("0002CD"), CLIP_SUCCESS);
    // Cancel took the memo and the proxy away. The thumbnail is missing because its deletion had
    // been committed before.
    EXPECT_EQ(Find(root, "-name '0002CD*'"), (Lines{"CONTENTS/CLIP/0002CD.XML",
                                                    "CONTENTS/VIDEO/0002CD.MXF"}));

    // Deleting the clip removes exactly its files, the temporary clip file included.
    ASSERT_EQ(location->ClipDeleted("0001AB"), CLIP_SUCCESS);
    EXPECT_TRUE(Find(root, "-name '0001AB*'").empty());
    EXPECT_EQ(names(*location), Lines{"0002CD"});
    EXPECT_EQ(location->ClipDeleted("0001AB"), CLIP_ERR_NOT_SET);
    // The deleted clip is unknown from now on, so neither committing nor cancelling it can bring
    // anything back.
    EXPECT_EQ(location->Commit("0001AB"), CLIP_ERR_NOT_SET);
    EXPECT_EQ(location->Cancel("0001AB"), CLIP_ERR_NOT_SET);
}

TEST(LocationFiles, NewClipCommitOrCancelAndAFailedDeletion) {
    const std::string root = makeCard({});
    // Shared with the factory, and so with the clone the location makes of it: a fault set after
    // loading still takes effect.
    auto faults = std::make_shared<testing_support::Faults>();
    FaultFactory factory(faults);
    auto location = load(root, 0, ILocation::NONE, &factory);
    const std::string umid = testing_support::Umid();
    std::string name;
    ASSERT_EQ(location->CreateClip(bytes(umid), name), CLIP_SUCCESS);
    ASSERT_EQ(location->CreateVideoFileName(name), CLIP_SUCCESS);
    EXPECT_EQ(location->CreateVideoFileName(name), CLIP_ERR_EXISTS);
    ASSERT_EQ(location->CreateAudioFileName(name, 0), CLIP_SUCCESS);
    ASSERT_EQ(location->CreateThumbnailFileName(name), CLIP_SUCCESS);
    std::string path;
    // These three getters have the same signature and can share a loop; the audio getter needs a
    // channel and is called on its own below.
    for (auto get : {&ILocation::GetClipFileName, &ILocation::GetVideoFileName,
                     &ILocation::GetThumbnailFileName}) {
        ASSERT_EQ(((*location).*get)(name, path), CLIP_SUCCESS);
        MakeFile(path);
    }
    ASSERT_EQ(location->GetAudioFileName(name, 0, path), CLIP_SUCCESS);
    MakeFile(path);
    // The files are all written, but a clip enters the list with Commit and not before.
    EXPECT_TRUE(names(*location).empty());
    // Cancelling the new clip deletes everything it wrote.
    ASSERT_EQ(location->Cancel(name), CLIP_SUCCESS);
    EXPECT_TRUE(Find(root, "-type f").empty());
    EXPECT_EQ(location->GetClipFileName(name, path), CLIP_ERR_NOT_SET);

    ASSERT_EQ(location->CreateClip(bytes(umid), name), CLIP_SUCCESS);
    ASSERT_EQ(location->CreateVideoFileName(name), CLIP_SUCCESS);
    ASSERT_EQ(location->GetVideoFileName(name, path), CLIP_SUCCESS);
    MakeFile(path);
    ASSERT_EQ(location->GetClipFileName(name, path), CLIP_SUCCESS);
    MakeFile(path);
    ASSERT_EQ(location->Commit(name), CLIP_SUCCESS);
    EXPECT_EQ(names(*location), Lines{name});
    // After the commit, creation has ended and Cancel keeps the files.
    EXPECT_EQ(location->CreateAudioFileName(name, 1), CLIP_ERR_NOT_SET);
    ASSERT_EQ(location->Cancel(name), CLIP_SUCCESS);
    EXPECT_EQ(Find(root, "-type f").size(), 2u);
    // A file that cannot be deleted stops the deletion there and is reported.
    faults->unlinkPath = "/VIDEO/";
    EXPECT_EQ(location->ClipDeleted(name), CLIP_ERR_DELETE_FILE);
    // The clip file survives along with the video file, so the video comes before it in the order
    // of deletion. The clip leaves the list all the same, as the next check shows.
    EXPECT_EQ(Find(root, "-type f").size(), 2u);
    EXPECT_TRUE(names(*location).empty());
}

TEST(LocationFiles, VoiceProxyTemporaryAndRepairRecords) {
    const std::string root = makeCard({"CLIP/0001AB.XML", "PROXY/0001AB.MP4", "PROXY/0001AB.MOV",
                                       "CLIP/0002AB.XML", "PROXY/0002AB.BIN"});
    auto location = load(root, 0);
    std::string path;
    // Voice memos: ids 0 to 99, one record each; a created memo deleted goes at once.
    EXPECT_EQ(location->CreateVoiceFileName("0001AB", 99), CLIP_SUCCESS);
    EXPECT_EQ(location->CreateVoiceFileName("0001AB", 100), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(location->CreateVoiceFileName("0001AB", 5), CLIP_SUCCESS);
    EXPECT_EQ(location->CreateVoiceFileName("0001AB", 5), CLIP_ERR_EXISTS);
    ASSERT_EQ(location->GetVoiceFileName("0001AB", 5, path), CLIP_SUCCESS);
    MakeFile(path);
    // A memo created since the last commit goes at once, without waiting for Commit as the
    // thumbnail of an existing clip does.
    EXPECT_EQ(location->DeleteVoice("0001AB", 5), CLIP_SUCCESS);
    EXPECT_TRUE(Find(root, "-name '*.WAV'").empty());
    EXPECT_EQ(location->DeleteVoice("0001AB", 5), CLIP_ERR_NOT_SET);
    std::list<unsigned long> ids;
    ASSERT_EQ(location->GetVoiceMemoIDList("0001AB", ids), CLIP_SUCCESS);
    // Memo 99 is listed although no file was ever written for it: the record counts, not the file.
    EXPECT_EQ(ids, std::list<unsigned long>{99});
    // Proxy formats: the scan listed both; the one asked for comes first.
    ASSERT_EQ(location->SetProxyFileFormat("0001AB", 1), CLIP_SUCCESS);
    ASSERT_EQ(location->GetProxyAVFileName("0001AB", path), CLIP_SUCCESS);
    EXPECT_EQ(path.substr(path.size() - 4), ".MOV");
    // An RTM file without its AV file: a new proxy is refused and the AV state stays none.
    EXPECT_EQ(location->CreateProxyFileName("0002AB", 0), CLIP_ERR_EXISTS);
    EXPECT_EQ(location->GetProxyAVFileName("0002AB", path), CLIP_ERR_NOT_SET);
    EXPECT_EQ(location->SetProxyFileFormat("0002AB", 1), CLIP_ERR_NOT_SET);
    // Deleting the proxy, then committing, removes both listed AV files.
    ASSERT_EQ(location->DeleteProxy("0001AB"), CLIP_SUCCESS);
    // Both files are still present, because the deletion waits for Commit.
    EXPECT_EQ(Find(root, "-path '*PROXY/0001AB*'").size(), 2u);
    ASSERT_EQ(location->Commit("0001AB"), CLIP_SUCCESS);
    EXPECT_TRUE(Find(root, "-path '*PROXY/0001AB*'").empty());
    EXPECT_EQ(location->DeleteProxy("0001AB"), CLIP_ERR_NOT_SET);

    // The temporary clip file: tested, renamed over the clip file, deleted.
    ASSERT_EQ(location->GetTempClipFileName("0001AB", path), CLIP_SUCCESS);
    EXPECT_EQ(path, root + "/CONTENTS/CLIP/0001AB.XM~");
    // Five bytes mark this file, so the search by size after the rename shows that its content is
    // now in the clip file.
    MakeFile(path, 5);
    bool temp = false;
    ASSERT_EQ(location->IsTempClipFile("0001AB", temp), CLIP_SUCCESS);
    EXPECT_TRUE(temp);
    EXPECT_EQ(location->FileRepair("0001AB"), CLIP_SUCCESS);
    ASSERT_EQ(location->RenameTempClipFile("0001AB", false), CLIP_SUCCESS);
    EXPECT_EQ(Find(root, "-path '*CLIP/0001AB*' -size 5c"), Lines{"CONTENTS/CLIP/0001AB.XML"});
    // The temporary file has been used up, so there is nothing left to rename.
    EXPECT_EQ(location->RenameTempClipFile("0001AB", false), CLIP_ERR_RENAME_FILE);
    // The variable still holds the path of the temporary file from above.
    MakeFile(path);
    ASSERT_EQ(location->DeleteTempClipFile("0001AB"), CLIP_SUCCESS);
    ASSERT_EQ(location->IsTempClipFile("0001AB", temp), CLIP_SUCCESS);
    EXPECT_FALSE(temp);
    EXPECT_EQ(location->FileRepair("0009AB"), CLIP_ERR_NOT_SET);
}

// A long-GOP clip with its second clip file, thumbnail and proxy, under `name`.
Lines gopFiles(const std::string& name) {
    return {"AVCLIP/" + name + ".MXF", "CLIP/" + name + ".XML", "ICON/" + name + ".BMP",
            "PROXY/" + name + ".MP4", "PROXY/" + name + ".BIN"};
}

Lines inContents(const Lines& files) {
    Lines paths;
    for (const std::string& file : files) paths.push_back("CONTENTS/" + file);
    // Sorted because the result is compared with the output of Find.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(LocationFiles, LongGopSizeAndDeletion) {
    const std::string root = makeCard({});
    std::size_t size = 1000;
    for (const std::string& file : gopFiles("001AB5CD")) {
        // The sizes are 1111, 1222, 1333, 1444 and 1555, together 6665. Counting the MXF file for
        // both of its roles would give 7776.
        MakeFile(root + "/CONTENTS/" + file, size += 111);
    }
    MakeFile(root + "/CONTENTS/CLIP/001AB5CD.XM~");
    auto location = load(root, 1);
    unsigned long long total = 0;
    ASSERT_EQ(location->GetSize("001AB5CD", total), CLIP_SUCCESS);
    // The one clip file is both the clip file and the video file: counted once.
    EXPECT_EQ(total, statSum(root, "-name '001AB5CD*' ! -name '*.XM~'"));
    ASSERT_EQ(location->CreateVoiceFileName("001AB5CD", 2), CLIP_SUCCESS);
    std::string path;
    ASSERT_EQ(location->GetVoiceFileName("001AB5CD", 2, path), CLIP_SUCCESS);
    // In format 1 voice memos lie beside the clip file in AVCLIP, not in the VOICE folder.
    EXPECT_EQ(path, root + "/CONTENTS/AVCLIP/001AB5CD02.WAV");
    MakeFile(path);
    ASSERT_EQ(location->Commit("001AB5CD"), CLIP_SUCCESS);
    ASSERT_EQ(location->ClipDeleted("001AB5CD"), CLIP_SUCCESS);
    // The thumbnail stays: deleting a clip of this format takes its MXF, XML, temporary, voice and
    // proxy files but not the one under ICON, even though GetSize counts it.
    EXPECT_EQ(Find(root, "-type f"), Lines{"CONTENTS/ICON/001AB5CD.BMP"});
}

TEST(LocationRename, ARenameFailingHalfWayLeavesEveryFileUnderItsOldName) {
    const std::string root = makeCard(gopFiles("001AB5CD"));
    auto faults = std::make_shared<testing_support::Faults>();
    FaultFactory factory(faults);
    auto location = load(root, 1, ILocation::NONE, &factory);
    const std::string umidText = testing_support::UmidText();
    const Lines before = Find(root, "-type f");
    ASSERT_EQ(before, inContents(gopFiles("001AB5CD")));
    // The third of the five renames fails: the first two are put back.
    faults->renameCall = 3;
    std::string name = "001AB5CD";
    // Must exist before the rename, since the record is written during that call.
    kivo_middle_common::LogCapture capture;
    EXPECT_EQ(location->RenameSpannedName(name, umidText), CLIP_ERR_RENAME_FILE);
    // The message names the thumbnail, so the clip file and the second clip file were the two
    // renamed before it.
    EXPECT_TRUE(capture.HasMessage("Fail to rename file(From = " + root +
                                   "/CONTENTS/ICON/001AB5CD.BMP, To = " + root +
                                   "/CONTENTS/ICON/001AA000.BMP)."));
    // Nothing has changed after the failure: the caller's name, the files and the list all still
    // show the old one. The same call can therefore be repeated once the fault is gone.
    EXPECT_EQ(name, "001AB5CD");
    EXPECT_EQ(Find(root, "-type f"), before);
    EXPECT_EQ(names(*location), Lines{"001AB5CD"});

    faults->renameCall = 0;
    ASSERT_EQ(location->RenameSpannedName(name, umidText), CLIP_SUCCESS);
    EXPECT_EQ(name, "001AA000");
    EXPECT_EQ(Find(root, "-type f"), inContents(gopFiles("001AA000")));
    EXPECT_EQ(names(*location), Lines{"001AA000"});
    std::string path;
    // The records inside the location follow the rename too, so later paths lead to the new files.
    ASSERT_EQ(location->GetProxyAVFileName(name, path), CLIP_SUCCESS);
    EXPECT_EQ(path, root + "/CONTENTS/PROXY/001AA000.MP4");
}

TEST(LocationRename, RenamesNeverTakeAHeldName) {
    Lines files = gopFiles("001AB5CD");
    // The UMID turns 001AB5CD into 001AA000, so this file occupies exactly the name the rename
    // would need.
    files.push_back("AVCLIP/001AA000.MXF");
    files.push_back("AVCLIP/002AA001.MXF");
    const std::string root = makeCard(files);
    auto location = load(root, 1);
    const std::string umidText = testing_support::UmidText();
    std::string name = "001AB5CD";
    EXPECT_EQ(location->RenameSpannedName(name, umidText), CLIP_ERR_EXISTS);
    EXPECT_EQ(name, "001AB5CD");
    // The refusal comes before any file is moved.
    EXPECT_EQ(Find(root, "-type f").size(), files.size());
    EXPECT_EQ(names(*location), (Lines{"001AA000", "001AB5CD", "002AA001"}));

    // Rename of a clip being created: 002AA001 is committed, 003AA001 is being created.
    ASSERT_EQ(location->CreateNamedClip("003AA001"), CLIP_SUCCESS);
    ASSERT_EQ(location->CreateClip(bytes(testing_support::Umid()), name), CLIP_SUCCESS);
    // The search starts behind 002AA000. Its successor 002AA001 is on the card and 003AA001 is
    // held by a clip still being created, so the number rises to 004.
    ASSERT_EQ(location->Rename(name, "002AA000", umidText), CLIP_SUCCESS);
    EXPECT_EQ(name, "004AA001");
    std::string path;
    // The clip that held 003AA001 keeps its name; a reserved name blocks a rename just as a file
    // on the card does.
    EXPECT_EQ(location->GetClipFileName("003AA001", path), CLIP_SUCCESS);
    EXPECT_EQ(location->GetClipFileName("004AA001", path), CLIP_SUCCESS);
    EXPECT_EQ(location->Rename(name, "BAD", umidText), CLIP_ERR_INVALID_ARG);
    // The assignment inside the call points name at a clip already on the card. The other
    // arguments are the ones that worked above, so the refusal is due to that clip not being in
    // creation.
    EXPECT_EQ(location->Rename(name = "001AB5CD", "002AA000", umidText), CLIP_ERR_INVALID_ARG);

    auto intra = load(makeCard({"CLIP/0001AB.XML"}), 0);
    name = "0001AB";
    // Format 0 has a status of its own for refusing renames, whatever name is asked for.
    EXPECT_EQ(intra->Rename(name, "0001AB", umidText), CLIP_ERR_NO_RENAME);
    EXPECT_EQ(intra->RenameSpannedName(name, umidText), CLIP_ERR_NO_RENAME);
}

TEST(LocationNames, WishedNamesThatWouldLeaveTheCardAreRefused) {
    const std::string root = makeCard({});
    auto intra = load(root, 0);
    auto gop = load(root, 1);
    const std::string umid = testing_support::Umid();
    // The explicit length keeps the zero byte inside one of the names, where a plain literal would
    // end at it. "0001A/" has the right length for format 0, so it must be refused for its slash.
    const std::string bad[] = {"",      ".",         "..",         "../../x", "A/B",
                               "/tmp/x", "MY CLIP", std::string("AB\0CD", 5), "0001A/"};
    for (const std::string& name : bad) {
        EXPECT_EQ(intra->CreateNamedClip(name), CLIP_ERR_INVALID_ARG) << name;
        EXPECT_EQ(gop->CreateNamedClip(name), CLIP_ERR_INVALID_ARG) << name;
        if (name.empty()) continue;  // CreateClip makes a name when none is wished
        // CreateClip may write to the name it is given, so each call gets a fresh copy.
        std::string wished = name;
        EXPECT_EQ(intra->CreateClip(bytes(umid), wished), CLIP_ERR_INVALID_ARG) << name;
        wished = name;
        EXPECT_EQ(gop->CreateClip(bytes(umid), wished), CLIP_ERR_INVALID_ARG) << name;
    }
    // Intra names follow the format's rule; long-GOP names may be any graphic text.
    EXPECT_EQ(intra->CreateNamedClip("MYCLIP"), CLIP_ERR_INVALID_ARG);
    EXPECT_EQ(gop->CreateNamedClip("MYCLIP"), CLIP_SUCCESS);
    std::string wished = "0042XY";
    ASSERT_EQ(intra->CreateClip(bytes(umid), wished), CLIP_SUCCESS);
    EXPECT_EQ(wished, "0042XY");
    wished = "0042XY";  // in use now: a name is made from the creation number
    ASSERT_EQ(intra->CreateClip(bytes(umid), wished), CLIP_SUCCESS);
    // The wished 0042 did not move the creation number, which still stands at 1.
    EXPECT_EQ(wished.substr(0, 4), "0001");
    for (auto* location : {intra.get(), gop.get()}) {
        Lines creating = {"MYCLIP", "0042XY", wished};
        for (const std::string& name : creating) {
            std::string path;
            // Neither location knows all three names, so an unknown one is passed over. What
            // remains is written at the very path the location answers.
            if (location->GetClipFileName(name, path) != CLIP_SUCCESS) continue;
            MakeFile(path);
        }
    }
    // Lists files and folders alike; each must lie under CONTENTS, whose eight characters are
    // compared.
    for (const std::string& line : Find(root, "")) {
        EXPECT_EQ(line.substr(0, 8), "CONTENTS") << line;
    }
}

TEST(LocationManager, LoadsBothFormatsAndCountsTheRootsClips) {
    const std::string root =
        makeCard({"CLIP/0001AB.XML", "CLIP/0002AB.XML", "AVCLIP/001AB5CD.MXF"});
    FaultFactory factory;
    long code = 0;
    CLocationManager* manager =
        CLocationManager::Load(root, &factory, CLocationManager::NONE, &code);
    ASSERT_NE(manager, nullptr);
    // Two clips of format 0 and one of format 1.
    EXPECT_EQ(manager->GetCount(), 3u);
    ASSERT_NE(manager->GetLocation(0), nullptr);
    ASSERT_NE(manager->GetLocation(1), nullptr);
    // The index is the format number, and there is no format 2.
    EXPECT_EQ(manager->GetLocation(2), nullptr);
    EXPECT_FALSE(manager->GetLocation(0)->IsOneFile());
    EXPECT_TRUE(manager->GetLocation(1)->IsOneFile());
    std::vector<CClipName> list;
    ASSERT_TRUE(manager->GetClipNameList(list));
    ASSERT_EQ(list.size(), 3u);
    // The clips of format 0 come first and those of format 1 after them, each with the location it
    // belongs to.
    EXPECT_EQ(list[0].GetClipName(), "0001AB");
    EXPECT_EQ(list[0].GetLocation(), manager->GetLocation(0));
    EXPECT_EQ(list[2].GetClipName(), "001AB5CD");
    EXPECT_EQ(list[2].GetLocation(), manager->GetLocation(1));
    EXPECT_TRUE(manager->SetCreationNumber(0, 10));
    EXPECT_FALSE(manager->SetCreationNumber(5, 10));

    // A clone keeps the location past the manager's unload, which it then refuses.
    ILocation* clone = list[0].CloneLocation();
    ASSERT_NE(clone, nullptr);
    // Unloading through another handle leaves the manager counting 0 for that location.
    std::unique_ptr<ILocation> other(manager->GetLocation(1)->Clone());
    // The clone and the manager's location share one state, so 3 clips become 2 without the
    // manager being asked.
    ASSERT_EQ(other->Unload(), CLIP_SUCCESS);
    EXPECT_EQ(manager->GetCount(), 2u);
    EXPECT_EQ(other->GetClipCount(), 0u);
    manager->Unload();
    Lines names;
    // The clone is still a valid object, but what it refers to is unloaded: it answers with an
    // access error and not as an unbound handle would.
    EXPECT_EQ(clone->GetClipNameList(names), CLIP_ERR_ACCESS);
    EXPECT_EQ(clone->GetClipCount(), 0u);
    // A cloned location belongs to the caller, as the unique_ptr for the other clone shows.
    delete clone;
}

TEST(LocationManager, FailuresOfEachFormat) {
    FaultFactory factory;
    long code = 0;
    // No VOICE folder: the intra scan fails and with it the manager.
    const std::string noVoice = makeCard({});
    vesk_test::Run("rm -r " + vesk_test::ShellQuote(noVoice + "/CONTENTS/VOICE"));
    EXPECT_EQ(CLocationManager::Load(noVoice, &factory, CLocationManager::NONE, &code), nullptr);
    EXPECT_EQ(code, CLIP_ERR_SCAN);
    // The pointer for the status may be null; the failure then shows in the null manager alone.
    EXPECT_EQ(CLocationManager::Load("", &factory, CLocationManager::NONE, nullptr), nullptr);
    EXPECT_EQ(CLocationManager::Load(noVoice, nullptr, CLocationManager::NONE, &code), nullptr);
    // This tree also lacks VOICE, so the null factory is noticed before any scan.
    EXPECT_EQ(code, CLIP_ERR_NULL_POINTER);

    // A broken long-GOP tree leaves the intra format working alone.
    const std::string noAvClip = makeCard({"CLIP/0001AB.XML"});
    vesk_test::Run("rm -r " + vesk_test::ShellQuote(noAvClip + "/CONTENTS/AVCLIP"));
    CLocationManager* manager =
        CLocationManager::Load(noAvClip, &factory, CLocationManager::LEFT, &code);
    ASSERT_NE(manager, nullptr);
    // The two formats are not treated alike: a failed scan of format 0 ends the whole load, while
    // format 1 just goes missing and its index answers null.
    EXPECT_EQ(manager->GetLocation(1), nullptr);
    EXPECT_FALSE(manager->SetCreationNumber(1, 5));
    EXPECT_TRUE(manager->SetCreationNumber(0, 5));
    ILocation::RightLeft side = ILocation::NONE;
    // The side given to the manager must reach the location, since the numbering depends on it.
    ASSERT_EQ(manager->GetLocation(0)->GetRightLeft(side), CLIP_SUCCESS);
    EXPECT_EQ(side, ILocation::LEFT);
    EXPECT_EQ(manager->GetCount(), 1u);
    manager->Unload();
}

TEST(LocationHandle, UnboundLoadedTwiceAndCloned) {
    CLocation handle;
    std::string name;
    // A handle that was never loaded answers each call without a crash: a status where there is
    // one, otherwise 0, null or false.
    EXPECT_EQ(handle.Unload(), CLIP_ERR_UNBOUND);
    EXPECT_EQ(handle.GetClipCount(), 0u);
    EXPECT_EQ(handle.Clone(), nullptr);
    EXPECT_EQ(handle.GetClipName(0, name), CLIP_ERR_UNBOUND);
    EXPECT_EQ(handle.Commit("0001AB"), CLIP_ERR_UNBOUND);
    EXPECT_EQ(handle.GetFileIOFactory(), nullptr);
    unsigned long number = 0;
    EXPECT_FALSE(handle.GetUnusedNumber(1, number));
    EXPECT_FALSE(handle.IsOneFile());

    const std::string root = makeCard({"CLIP/0001AB.XML"});
    FaultFactory factory;
    ASSERT_EQ(handle.Load(root, &factory, ILocation::NONE, 0, nullptr), CLIP_SUCCESS);
    EXPECT_EQ(handle.Load(root, &factory, ILocation::NONE, 1, nullptr), CLIP_ERR_RELOAD);
    // The refused second load asked for format 1; the handle still being of format 0 shows that
    // nothing was replaced.
    EXPECT_FALSE(handle.IsOneFile());
    EXPECT_NE(handle.GetFileIOFactory(), nullptr);
    // The location holds a clone, not the caller's factory.
    EXPECT_NE(handle.GetFileIOFactory(), &factory);
    std::unique_ptr<ILocation> clone(handle.Clone());
    ASSERT_EQ(handle.Unload(), CLIP_SUCCESS);
    EXPECT_EQ(handle.GetClipCount(), 0u);
    // The handle that was unloaded is unbound afterwards, while its clone below stays bound and is
    // refused access. The two statuses tell these cases apart.
    EXPECT_EQ(handle.Unload(), CLIP_ERR_UNBOUND);
    Lines list;
    EXPECT_EQ(clone->GetClipNameList(list), CLIP_ERR_ACCESS);
    EXPECT_EQ(clone->CreateNamedClip("0002AB"), CLIP_ERR_ACCESS);
    // A failed load leaves the handle unbound and loadable.
    EXPECT_EQ(handle.Load(root + "/none", &factory, ILocation::NONE, 0, nullptr), CLIP_ERR_SCAN);
    EXPECT_EQ(handle.GetClipCount(), 0u);
    // The same handle has now been loaded, unloaded and failed once, and it can still be loaded
    // again.
    EXPECT_EQ(handle.Load(root, &factory, ILocation::NONE, 0, nullptr), CLIP_SUCCESS);
    EXPECT_EQ(handle.GetClipCount(), 1u);
}

}  // namespace
}  // namespace kivo_middle_clip_manager
