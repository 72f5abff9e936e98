// The damage sweep over Kivo media: every KLV item of a small card's sound and video files and of
// a one-file clip changed one length, count, offset or key at a time, each copy listed and
// delivered through the Kivo bundle in this process and held to the sweep's rule (refused or
// warned naming the file, a byte and the cause; nothing damaged served as good; no byte the file
// does not hold).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "kivo_card_maker.h"
#include "mxf_test_util.h"
#include "vesk_test/damage_sweep.h"
#include "vesk_test/support.h"

namespace {

using namespace vesk_test::sweep;
using Bytes = std::vector<uint8_t>;

// A card of one DV 100 clip of one picture and two channels of 16-bit sound; empty on failure.
const std::string& CardOfOneClip() {
    static const std::string card = [] {
        const std::string root = mxf_test::ProcessFolder("kivo-sweep") + "/card";
        std::filesystem::remove_all(root);
        const kivo_card::Export clip{"sweep dv", 3, 2, 16, {0x00, 0x00, 0x00, 0x01}, 0};
        const std::string error =
            kivo_card::ExportClip(root, clip, 1, mxf_test::ProcessFolder("kivo-sweep") + "/essence");
        EXPECT_EQ(error, "");
        return error.empty() ? root : std::string();
    }();
    return card;
}

// A card holding only the kit's four-picture one-file clip.
const std::string& CardOfOneFileClip() {
    static const std::string card = [] {
        const std::string root = mxf_test::ProcessFolder("kivo-sweep") + "/one-file";
        std::filesystem::remove_all(root);
        for (const char* folder : {"CLIP", "VIDEO", "AUDIO"}) std::filesystem::create_directories(root + "/CONTENTS/" + folder);
        const std::string error = kivo_card::WriteOneFileClip(root, "LONGGOP1");
        EXPECT_EQ(error, "");
        return error.empty() ? root : std::string();
    }();
    return card;
}

class RemoveSweepCards : public ::testing::Environment {
public:
    void TearDown() override { std::filesystem::remove_all(mxf_test::ProcessFolder("kivo-sweep")); }
};
::testing::Environment* const kRemoveSweepCards = ::testing::AddGlobalTestEnvironment(new RemoveSweepCards);

// The one file of `folder` under the card, relative to the card.
std::string OnlyFile(const std::string& card, const std::string& folder, const std::string& ending) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(card + "/" + folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            EXPECT_EQ(found, "") << name;
            found = folder + "/" + name;
        }
    }
    return found;
}

// The sweep of `file` (relative to `card`): the clean copy listed whole without a record and its
// mapping given, then every mutation's copy run and held to the rule. A one-file clip's mapping
// lists no tracks (its pictures come decoded from its provider): `tracks` says whether the clean
// copy must deliver some. Besides the sampled mutations, every change of the fields `whole` picks
// is made.
SweepReport SweepOf(const std::string& card, const std::string& file, const Options& options, bool tracks = true,
                    const std::function<bool(const Mutation&)>& whole = nullptr) {
    namespace fs = std::filesystem;
    SweepReport report;
    HostRunner runner(VESK_BRANNIC);
    EXPECT_EQ(runner.Error(), "");
    const std::string scratch = vesk_test::ScratchDir() + "/copies";
    const std::string cleanFile = card + "/" + file;
    const Bytes clean = vesk_test::ReadFileBytes(cleanFile);
    const RunResult cleanRun = runner.Run(card, cleanFile);
    std::vector<std::string> problems = CleanRunProblems(cleanRun);
    if (!tracks && cleanRun.mapping >= 0 && problems.size() == 2 && problems.front() == "the clean copy delivers no tracks") {
        problems.clear();  // the rest is the run's summary
    }
    for (const std::string& problem : problems) report.failures.push_back("clean copy: " + problem);
    if (!report.failures.empty()) return report;
    std::vector<Mutation> mutations = Mutations(clean, options);
    if (whole) {
        std::set<std::string> made;
        for (const Mutation& m : mutations) made.insert(m.label);
        for (const Mutation& m : Mutations(clean)) {
            if (whole(m) && made.insert(m.label).second) mutations.push_back(m);
        }
    }
    std::map<FieldKind, size_t> covered;
    for (size_t i = 0; i < mutations.size(); ++i) {
        const Mutation& m = mutations[i];
        const std::string folder = scratch + "/m" + std::to_string(i);
        const RunResult run = runner.Run(folder, PlaceCopy(Fixture{card, file}, folder, m.Apply(clean)));
        ++report.runs;
        ++covered[m.field.kind];
        std::string line;
        for (const std::string& b : RuleBreaks(run, cleanRun, m)) line += "\n  - " + b;
        if (!line.empty()) report.failures.push_back(m.label + ":" + line + "\n  run: " + run.Summary());
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    report.covered.assign(covered.begin(), covered.end());
    return report;
}

// The lengths of an OP-Atom file's essence element and footer items and its index segments' own
// fields, every change of them: where a sound element's length would run into the footer and a
// footer item's length or an edit-unit size would leave the host's container without its units.
bool EssenceAndFooter(const Mutation& m) {
    const bool place = m.item.partition == "footer partition" || m.item.name.find("element") != std::string::npos;
    return (place && m.field.kind == FieldKind::kLength) || m.field.kind == FieldKind::kIndexField;
}

// The video file and the one-file clip are swept with the changes that reach every check once
// (the sound file's table makes every change): their items are many, the cost is per copy.
const std::vector<Change> kFewerChanges = {Change::kPlus1,  Change::kMinus1,   Change::kPlus16,   Change::kMinus16,
                                           Change::kZero,   Change::kLargest,  Change::kKeyZeros, Change::kKeyFill,
                                           Change::kKeyOther};

class KivoSweep : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    }
};

TEST_F(KivoSweep, EveryLengthCountAndKeyOfACardsSoundFile) {
    const std::string card = CardOfOneClip();
    ASSERT_FALSE(card.empty());
    const std::string sound = OnlyFile(card, "CONTENTS/AUDIO", "00.MXF");
    ASSERT_FALSE(sound.empty());
    Options options;
    options.every = 20;
    const SweepReport report = SweepOf(card, sound, options, true, EssenceAndFooter);
    EXPECT_GT(report.runs, 50u);
    EXPECT_TRUE(report.failures.empty()) << report.Text(200);
}

TEST_F(KivoSweep, EveryLengthCountAndKeyOfACardsVideoFile) {
    const std::string card = CardOfOneClip();
    ASSERT_FALSE(card.empty());
    const std::string video = OnlyFile(card, "CONTENTS/VIDEO", ".MXF");
    ASSERT_FALSE(video.empty());
    Options options;
    options.changes = kFewerChanges;
    options.every = 40;
    const SweepReport report = SweepOf(card, video, options, true, EssenceAndFooter);
    EXPECT_GT(report.runs, 50u);
    EXPECT_TRUE(report.failures.empty()) << report.Text(200);
}

TEST_F(KivoSweep, EveryLengthCountAndKeyOfAOneFileClip) {
    const std::string card = CardOfOneFileClip();
    ASSERT_FALSE(card.empty());
    Options options;
    // Its header metadata's sets are swept in the card's files; here its partitions, index tables,
    // random index pack and essence, each item's length and key.
    options.kinds = {FieldKind::kLength, FieldKind::kKey, FieldKind::kIndexArray, FieldKind::kIndexEntryOffset,
                     FieldKind::kRipEntry};
    options.essenceUnits = 1;
    options.changes = kFewerChanges;
    options.every = 60;
    const SweepReport report = SweepOf(card, "CONTENTS/AVCLIP/LONGGOP1.MXF", options, false);
    EXPECT_GT(report.runs, 50u);
    EXPECT_TRUE(report.failures.empty()) << report.Text(200);
}

}  // namespace
