// Asking a loaded bundle's volume components about folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/volume.h"
#include "vesk_test/support.h"

namespace {

// A folder the fixture's volume component accepts: CONTENTS/CLIP with a clip XML in capitals.
std::string MakeCard(const std::string& scratch, const std::string& name) {
    const std::string root = scratch + "/" + name;
    for (const std::string& folder : {root, root + "/CONTENTS", root + "/CONTENTS/CLIP"}) {
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    vesk_test::WriteFileBytes(root + "/CONTENTS/CLIP/0001AB.XML", {'<', 'a', '/', '>'});
    return root;
}

TEST(VolumeComponents, AnswerWhetherAFolderIsTheirs) {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;
    std::string error;
    ASSERT_EQ(vesk_host::Bundle::Load(host, VESK_VOLUME_BUNDLE, &bundle, &error), LORN_OK) << error;
    ASSERT_EQ(bundle->Start(), LORN_OK);
    ASSERT_EQ(bundle->Register(), LORN_OK);

    const std::string scratch = vesk_test::ScratchDir();
    const std::string card = MakeCard(scratch, "NO NAME \xc3\xa9");
    const std::string empty = scratch + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    struct Case {
        std::string folder;
        int32_t supported;
    } cases[] = {{card, 1}, {card + "/", 1}, {empty, 0}, {card + "/CONTENTS", 0}, {"/nonexistent/folder", 0}};
    for (const Case& c : cases) {
        std::vector<vesk_host::VolumeAnswer> answers;
        ASSERT_EQ(vesk_host::AskVolumeComponents(*bundle, c.folder, &answers), LORN_OK);
        // Only the volume component answers; the helper component is passed over.
        ASSERT_EQ(answers.size(), 1u) << c.folder;
        EXPECT_EQ(answers[0].component, "FixtureMediaVolume");
        EXPECT_EQ(answers[0].supported, c.supported) << c.folder;
    }
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);  // every component was released
}

}  // namespace
