// A bundle exports exactly the six entry functions.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "vesk_test/support.h"

namespace {

// Lists the dynamic symbols the fixture bundle defines, using nm, and compares them as a set with
// the six expected names, so a missing entry function and an extra export both fail.
TEST(BundleExports, ExactlyTheSixEntryFunctions) {
    VESK_REQUIRE_TOOL("nm");
    const vesk_test::CommandResult listed =
        vesk_test::Run("nm -D --defined-only " + vesk_test::ShellQuote(VESK_FIXTURE_BUNDLE));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::set<std::string> names;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The name is the last field of an nm line such as "0000000000001130 T LornStartup".
        const size_t space = line.rfind(' ');
        if (space != std::string::npos) {
            names.insert(line.substr(space + 1));
        }
    }
    const std::set<std::string> expected = {"LornCanUnloadNow",   "LornGetClassFactory", "LornRegisterComponent",
                                            "LornRegisterPlugin", "LornShutdown",        "LornStartup"};
    EXPECT_EQ(names, expected) << listed.output;
}

}  // namespace
