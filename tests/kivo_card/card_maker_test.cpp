// The sample card maker as a user runs it: --help and unknown options get the usage, and a card
// given by a relative name is recorded with nothing else left in the current folder or in the
// temporary folder.
#include <gtest/gtest.h>
#include <vesk_test/support.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Gives the bare names of the folder's direct entries, hidden ones included, without entering
// subfolders. The iterator promises no order, so compare the result directly only when at most one
// name is expected. A folder that does not exist throws.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

TEST(KivoCardMaker, AnswersHelpAndUnknownOptionsWithItsUsage) {
    const std::string maker = vesk_test::ShellQuote(VESK_KIVO_CARD_MAKER);
    const std::string here = vesk_test::ScratchDir();
    const struct {
        // Pasted straight after the quoted program path, so a non-empty value has to begin with a
        // space.
        const char* arguments;
        int exitCode;
        const char* said;
    } cases[] = {
        {" --help", 0, "usage: kivo_card_maker CARD\n"},
        {" -h", 0, "usage: kivo_card_maker CARD\n"},
        {" --bogus", 2, "kivo_card_maker: unknown option --bogus\nusage: kivo_card_maker CARD\n"},
        {"", 2, "usage: kivo_card_maker CARD\n"},
        {" one two", 2, "usage: kivo_card_maker CARD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The arguments stay outside the quotes for the shell to split: " one two" arrives as two
        // arguments and "" as none.
        const auto run = vesk_test::Run("cd " + vesk_test::ShellQuote(here) + " && " + maker + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        // Searching backwards from position 0 can match only there, so the output must begin with
        // the text but may go on after it.
        EXPECT_EQ(run.output.rfind(c.said, 0), 0u) << run.output;
    }
    // Nothing was taken for a card folder.
    EXPECT_TRUE(Names(here).empty());
}

TEST(KivoCardMaker, KeepsItsScratchOutOfTheCurrentFolder) {
    for (const char* tool : {"ffmpeg", "x264", "sox"}) VESK_REQUIRE_TOOL(tool);
    const std::string here = vesk_test::ScratchDir() + "/here";
    const std::string temporary = vesk_test::ScratchDir() + "/tmp";
    std::filesystem::create_directories(here);
    std::filesystem::create_directories(temporary);
    // The cd comes first so that the relative name "card" resolves inside `here`; the TMPDIR
    // setting reaches only this one command.
    const auto run = vesk_test::Run("cd " + vesk_test::ShellQuote(here) + " && TMPDIR=" + vesk_test::ShellQuote(temporary) +
                                    " " + vesk_test::ShellQuote(VESK_KIVO_CARD_MAKER) + " card");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("kivo_card_maker: recorded card"), std::string::npos) << run.output;
    // One stray file beside the card would add a second name and fail the comparison.
    EXPECT_EQ(Names(here), std::vector<std::string>{"card"});
    EXPECT_TRUE(Names(temporary).empty());
    EXPECT_TRUE(std::filesystem::exists(here + "/card/CONTENTS/AVCLIP/LONGGOP1.MXF"));
    // A default-constructed iterator marks the end, so the distance is the number of entries in
    // VIDEO.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(here + "/card/CONTENTS/VIDEO"),
                            std::filesystem::directory_iterator()),
              2);
}

}  // namespace
