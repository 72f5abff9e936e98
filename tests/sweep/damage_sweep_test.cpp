// The damage sweep's own checks: the walk over an ffmpeg OP-1a file finds every item and field
// kind, each damaged copy differs from the clean one in its field alone and names itself, the rule
// tells kept runs from broken ones, and a copy runs through a bundle in this process.
#include "vesk_test/damage_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "frame/key_problem.h"
#include "vesk_test/support.h"

namespace {

using namespace vesk_test::sweep;

// One stereo PCM track and 5 pictures, frame-wrapped in OP-1a by ffmpeg: VC-3 1080p (as the Jastro
// bundle reads it), or small MPEG-2 pictures, whose index has an entry array of stream offsets.
std::string MakeFile(const std::string& folder, bool vc3 = true) {
    const std::string path = folder + "/clip.mxf";
    // Both patterns run 0.2 s at 25 pictures a second, which gives the 5 pictures the tests count
    // on; a change to the rate or the duration here has to be carried into those counts.
    const std::string picture = vc3 ? "testsrc2=s=1920x1080:r=25:d=0.2" : "testsrc2=s=160x120:r=25:d=0.2";
    // The dnxhd encoder takes only certain combinations of picture size, rate, pixel format and
    // bit rate, so 36M, yuv422p and 1920x1080 at 25 belong together. For MPEG-2, a GOP of 2
    // without B-pictures makes the five pictures I P I P I.
    const std::string coding = vc3 ? "-c:v dnxhd -b:v 36M -pix_fmt yuv422p" : "-c:v mpeg2video -g 2 -bf 0";
    const vesk_test::CommandResult made = vesk_test::Run(
        "mkdir -p " + vesk_test::ShellQuote(folder) + " && ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " +
        picture + " -f lavfi -i sine=f=440:r=48000:d=0.2 -map 0:v -map 1:a " + coding +
        " -c:a pcm_s24le -ac 2 -timecode 10:00:00:00 -t 0.2 " + vesk_test::ShellQuote(path));
    // This has to be EXPECT: a gtest ASSERT returns without a value, which a function returning a
    // string cannot do. The path therefore comes back even when ffmpeg failed, and the caller's
    // own checks stop the test.
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return path;
}

TEST(DamageSweep, WalksEveryItemAndFieldKindOfAnFfmpegFile) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // Passing false asks for the MPEG-2 clip, because the kIndexArray and kIndexEntryOffset checks
    // further down need an index with an entry array.
    const Bytes file = vesk_test::ReadFileBytes(MakeFile(vesk_test::ScratchDir(), false));
    const std::vector<Item> items = ItemsOf(file);
    ASSERT_FALSE(items.empty());
    // An item's value offset plus its length is the first byte after it. For the last item that
    // must be the file size, so a walk that gives up early fails here.
    EXPECT_EQ(items.back().value + items.back().length, file.size()) << "the walk stopped before the end";
    std::set<std::string> names;
    for (const Item& item : items) names.insert(item.name);
    for (const char* expected : {"header partition pack", "footer partition pack", "primer pack", "index table segment",
                                 "random index pack", "picture element", "sound element "}) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test;
        // item names may carry further text after the expected words.
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return n.rfind(expected, 0) == 0; }))
            << expected;
    }
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.name.rfind("picture", 0) == 0; }), 5);

    const std::vector<Mutation> all = Mutations(file);
    std::set<FieldKind> kinds;
    std::set<std::string> labels;
    std::set<size_t> itemsChanged;
    for (const Mutation& m : all) {
        kinds.insert(m.field.kind);
        itemsChanged.insert(m.item.index);
        // insert reports false in second when the label is already in the set, so two copies that
        // could not be told apart in a report fail here.
        EXPECT_TRUE(labels.insert(m.label).second) << "two copies named " << m.label;
        EXPECT_NE(m.label.find("item " + std::to_string(m.item.index) + " (" + m.item.name), std::string::npos);
        EXPECT_NE(m.label.find("at byte " + std::to_string(m.field.at)), std::string::npos) << m.label;
        // The copy differs from the clean file inside its field only.
        const Bytes copy = m.Apply(file);
        // The three comparisons below take their lengths from the clean file, so a copy of another
        // size has to stop the test before they read past its end.
        ASSERT_EQ(copy.size(), file.size());
        const size_t at = m.field.at, end = m.field.at + m.field.size;
        // The file is compared in three parts. For a field of 4 bytes at 100, bytes 0 to 99 must
        // be equal, 100 to 103 must differ somewhere, and everything from 104 on must be equal.
        EXPECT_EQ(std::memcmp(copy.data(), file.data(), at), 0) << m.label;
        EXPECT_NE(std::memcmp(copy.data() + at, file.data() + at, end - at), 0) << m.label;
        EXPECT_EQ(std::memcmp(copy.data() + end, file.data() + end, file.size() - end), 0) << m.label;
    }
    // The set holds distinct item indexes, so equal sizes mean that no item was left without a
    // damaged copy.
    EXPECT_EQ(itemsChanged.size(), items.size());
    for (FieldKind kind : {FieldKind::kLength, FieldKind::kPartitionField, FieldKind::kPrimerBatch, FieldKind::kDuration,
                           FieldKind::kIndexField, FieldKind::kIndexArray, FieldKind::kIndexEntryOffset,
                           FieldKind::kDeltaEntry, FieldKind::kRipEntry, FieldKind::kKey}) {
        EXPECT_TRUE(kinds.count(kind)) << FieldKindText(kind);
    }
    // The changes a field gets: a picture element's length, and its key.
    const Item& picture = *std::find_if(items.begin(), items.end(), [](const Item& i) { return i.name.rfind("picture", 0) == 0; });
    std::vector<std::string> changes;
    for (const Mutation& m : all) {
        if (m.item.index == picture.index) changes.push_back(ChangeText(m.change));
    }
    // The vectors are compared in order, so this fixes the sequence as well as the set: three key
    // changes come first, then nine length changes. A new kind of change for keys or lengths has
    // to be added here at its place.
    EXPECT_EQ(changes, (std::vector<std::string>{"zeros", "fill key", "another item's key", "+1", "-1", "+6", "-6", "+16",
                                                 "-16", "x1000", "0", "largest"}));
    for (const Mutation& m : all) {
        if (m.item.index == picture.index && m.change == Change::kLargest) {
            // The first byte of a long-form BER length only counts the bytes that follow, so
            // lengthSize - 1 bytes carry the value. With lengthSize 4 the largest is 2^24 - 1 =
            // 16777215. The shift is defined only up to a lengthSize of 8.
            EXPECT_EQ(m.after, (uint64_t{1} << (8 * (picture.lengthSize - 1))) - 1) << m.label;
        }
        if (m.item.index == picture.index && m.change == Change::kKeyOther) {
            EXPECT_NE(m.label.find("(sound element"), std::string::npos) << m.label;
        }
    }

    // Sampling keeps every item and every kind of field and change.
    Options sampled;
    sampled.every = 7;
    const std::vector<Mutation> some = Mutations(file, sampled);
    // The bound is half and not a seventh, because the copies kept for the sake of a rare item,
    // kind or change come on top of every seventh one.
    EXPECT_LT(some.size(), all.size() / 2);
    std::set<size_t> someItems;
    // Pairs are collected, not kinds alone: a sample that kept kLength but lost its "+16" change
    // would otherwise pass.
    std::set<std::pair<FieldKind, Change>> someKinds, allKinds;
    for (const Mutation& m : some) {
        someItems.insert(m.item.index);
        someKinds.insert({m.field.kind, m.change});
    }
    for (const Mutation& m : all) allKinds.insert({m.field.kind, m.change});
    EXPECT_EQ(someItems.size(), items.size());
    EXPECT_EQ(someKinds, allKinds);
    // A kind asked whole is not sampled.
    sampled.whole = {FieldKind::kIndexEntryOffset};
    const auto offsets = [](const std::vector<Mutation>& list) {
        return std::count_if(list.begin(), list.end(),
                             [](const Mutation& m) { return m.field.kind == FieldKind::kIndexEntryOffset; });
    };
    // The comparison with the full list shows that naming a kind in whole lifts the sampling for
    // it, although every is still 7.
    EXPECT_EQ(offsets(Mutations(file, sampled)), offsets(all));
    // The list some was made before whole was set. That it holds fewer offsets proves that
    // sampling does thin this kind; without this the equality above would show nothing.
    EXPECT_LT(offsets(some), offsets(all));
}

// A run as the rule sees it: one track of two 4-byte samples.
RunResult Clean() {
    RunResult r;
    r.file = "/x/clip.mxf";
    r.fileSize = 1000;
    r.clips = r.clipsListed = 1;
    r.clipResults = {0};
    TrackDelivery t;
    t.samples = 2;
    t.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // Ends are running offsets into bytes, not sizes: sample 0 is bytes 0 to 3 and sample 1 is
    // bytes 4 to 7. The number of ends is the number of samples delivered, while samples is the
    // number listed.
    t.ends = {4, 8};
    r.tracks.push_back(t);
    return r;
}

TEST(DamageSweep, RuleTellsKeptRunsFromBrokenOnes) {
    Mutation length;
    length.field.kind = FieldKind::kLength;
    Mutation lowered;
    lowered.field.kind = FieldKind::kDuration;
    // The duration falls from 2 to 1, which matches the run of the trimmed row, where one of the
    // two samples is left.
    lowered.before = 2;
    lowered.after = 1;
    // This record meets the rule on both counts: it holds the path set in Clean() and a byte, 500,
    // below that run's fileSize of 1000.
    const std::string named = "/x/clip.mxf: edit unit 1 at byte 500 is damaged";
    struct Row {
        const char* name;
        std::function<void(RunResult&)> change;
        const Mutation* mutation;
        const char* broken;  // a part of the one break expected; null when the run keeps the rule
    };
    // Each row starts from the clean run and expects at most one break. The row with two numbers
    // puts a good byte, 500, before 99999999999999999999, which is above 2^64 - 1, so a check that
    // reads only the first number or lets the second wrap round does not pass.
    const Row rows[] = {
        {"the same as the clean copy, silently", [](RunResult&) {}, &length, nullptr},
        {"a sample served with other bytes, silently", [](RunResult& r) { r.tracks[0].bytes[5] = 9; }, &length,
         "sample 1 delivered with other bytes"},
        {"a sample served with other bytes, though warned",
         [&](RunResult& r) {
             // Index 5 lies in bytes 4 to 7, so sample 1 is the one reported. The record added
             // below does not excuse it: a warning covers missing samples, not wrong ones.
             r.tracks[0].bytes[5] = 9;
             r.listingRecords = {named};
         },
         &length, "sample 1 delivered with other bytes"},
        {"a sample lost silently",
         [](RunResult& r) {
             r.tracks[0].samples = 1;
             r.tracks[0].ends = {4};
         },
         &length, "1 samples delivered of 1 listed, the clean copy 2, without a word"},
        {"a trimmed clip: a duration lowered",
         [](RunResult& r) {
             // The run is the same as in the row before; only the mutation differs. A lowered
             // duration explains the shorter clip, a changed length does not.
             r.tracks[0].samples = 1;
             r.tracks[0].ends = {4};
         },
         &lowered, nullptr},
        {"a sample lost with a warning naming file and byte",
         [&](RunResult& r) {
             r.tracks[0].samples = 1;
             r.tracks[0].ends = {4};
             r.listingRecords = {named};
         },
         &length, nullptr},
        {"a sample the clean copy does not have",
         [](RunResult& r) {
             // The third sample is a single byte: bytes grows to 9 and ends becomes 4, 8, 9.
             r.tracks[0].samples = 3;
             r.tracks[0].bytes.push_back(1);
             r.tracks[0].ends.push_back(9);
         },
         &length, "sample 2 delivered, which the clean copy does not have"},
        {"delivery refused with a record",
         [&](RunResult& r) {
             // Two samples stay listed but one end is left, so delivery stopped at sample 1,
             // counted from 0.
             r.tracks[0].ends = {4};
             r.tracks[0].failure = int32_t(0x8000FFFFu);
             r.tracks[0].failedSample = 1;
             r.deliveryRecords = {named};
         },
         &length, nullptr},
        {"delivery refused with a bare code",
         [](RunResult& r) {
             r.tracks[0].ends = {4};
             r.tracks[0].failure = int32_t(0x8000FFFFu);
             r.tracks[0].failedSample = 1;
             r.tracks[0].failedCall = "GetSamplePosition";
         },
         &length, "GetSamplePosition failed at sample 1 with 0x8000FFFF without a record"},
        {"the mapping refused with a bare code",
         [](RunResult& r) {
             // With the mapping refused there are no tracks. The row still expects one break, so
             // the absent tracks must not be reported a second time.
             r.mapping = int32_t(0x8000FFFFu);
             r.mappingCall = "GetSampleMapping";
             r.tracks.clear();
         },
         &length, "GetSampleMapping failed with 0x8000FFFF without a record"},
        {"a listing refused without a record",
         [](RunResult& r) {
             r.clipsListed = 0;
             r.clipResults = {int32_t(0x80000008u)};
         },
         &length, "the listing failed without a record"},
        {"a byte past the file's end",
         [](RunResult& r) { r.listingRecords = {"/x/clip.mxf: the file ends before its key at byte 18446744073709551615"}; },
         &length, "a record names a byte past the file's end"},
        {"a byte past the end, too large for 64 bits",
         [](RunResult& r) { r.listingRecords = {"/x/clip.mxf: at byte 500, then at byte 99999999999999999999"}; },
         &length, "a record names a byte past the file's end"},
        {"a record naming no byte",
         [](RunResult& r) { r.listingRecords = {"/x/clip.mxf: its header is damaged"}; }, &length,
         "no record names a byte of the file"},
        {"a record naming no file", [](RunResult& r) { r.listingRecords = {"its header is damaged at byte 40"}; },
         &length, "no record names the file"},
    };
    const RunResult clean = Clean();
    // The base run must pass its own check first; otherwise a break in a row could come from
    // Clean() and not from the row's change.
    EXPECT_TRUE(CleanRunProblems(clean).empty());
    for (const Row& row : rows) {
        // A fresh run for each row keeps one row's change from leaking into the next.
        RunResult damaged = Clean();
        row.change(damaged);
        const std::vector<std::string> breaks = RuleBreaks(damaged, clean, *row.mutation);
        std::string said;
        for (const std::string& b : breaks) said += b + "\n";
        if (row.broken == nullptr) {
            EXPECT_TRUE(breaks.empty()) << row.name << ":\n" << said;
        } else {
            // Exactly one break is asked for, so a rule that also reports the consequences of the
            // same damage fails, even if the expected text is among its answers.
            EXPECT_EQ(breaks.size(), 1u) << row.name << ":\n" << said;
            EXPECT_NE(said.find(row.broken), std::string::npos) << row.name << ":\n" << said;
        }
    }
    // The record that excuses a damaged run is itself a problem in a clean one, which has to stay
    // silent.
    RunResult noisy = Clean();
    noisy.listingRecords = {named};
    EXPECT_FALSE(CleanRunProblems(noisy).empty());
}

// Through the Jastro bundle, loaded once in this process: the clean copy lists and delivers whole
// without a word, a copy whose first picture key is zeros is not served silently, and each run
// reads the file placed for it.
TEST(DamageSweep, RunsCopiesThroughABundleInThisProcess) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const std::string root = vesk_test::ScratchDir();
    MakeFile(root + "/clean");
    // One runner serves all three runs below, so that anything the bundle keeps between runs would
    // show in the last one.
    HostRunner runner(VESK_ZORVEN);
    ASSERT_EQ(runner.Error(), "");
    const Fixture fixture{root + "/clean", "clip.mxf"};
    const RunResult clean = runner.Run(fixture.folder, fixture.folder + "/" + fixture.file);
    const std::vector<std::string> problems = CleanRunProblems(clean);
    // gtest evaluates the streamed text only when the expectation fails, so back() is not called
    // on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.back();
    // One picture track and one sound track are expected. The check is an ASSERT because tracks[0]
    // is read next.
    ASSERT_EQ(clean.tracks.size(), 2u) << clean.Summary();
    EXPECT_EQ(clean.tracks[0].ends.size(), 5u) << clean.Summary();

    const Bytes bytes = vesk_test::ReadFileBytes(fixture.folder + "/" + fixture.file);
    Options keys;
    keys.kinds = {FieldKind::kKey};
    keys.changes = {Change::kKeyZeros};
    const std::vector<Mutation> mutations = Mutations(bytes, keys);
    const auto picture = std::find_if(mutations.begin(), mutations.end(),
                                      [](const Mutation& m) { return m.item.name.rfind("picture", 0) == 0; });
    ASSERT_NE(picture, mutations.end());
    const std::string file = PlaceCopy(fixture, root + "/m", picture->Apply(bytes));
    // Reading the placed file back separates a badly written copy from a wrong answer by the
    // bundle.
    EXPECT_EQ(vesk_test::ReadFileBytes(file), picture->Apply(bytes));
    const RunResult damaged = runner.Run(root + "/m", file);
    EXPECT_FALSE(damaged.Silent()) << damaged.Summary();
    // The search is for the full path of the placed copy, so a record about the clean file in the
    // other folder does not count.
    EXPECT_TRUE(std::any_of(damaged.listingRecords.begin(), damaged.listingRecords.end(),
                            [&](const std::string& record) { return record.find(file) != std::string::npos; }))
        << damaged.Summary();
    // The clean copy again, after the damaged one: nothing of the last run stays with the bundle.
    EXPECT_TRUE(CleanRunProblems(runner.Run(fixture.folder, fixture.folder + "/" + fixture.file)).empty());
}

}  // namespace
