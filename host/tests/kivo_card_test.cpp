// A Kivo card described through the Brannic bundle in the stand-in host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "frame/ids_kivo.h"
#include "host/card.h"
#include "vesk_test/support.h"

namespace {

class KivoCard : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_Host = new lorn::Host;
        std::string error;
        ASSERT_EQ(vesk_host::Bundle::Load(*s_Host, VESK_BRANNIC, &s_Bundle, &error), LORN_OK) << error;
        ASSERT_EQ(s_Bundle->Start(), LORN_OK);
        ASSERT_EQ(s_Bundle->Register(), LORN_OK);
    }
    static void TearDownTestSuite() {
        s_Bundle.reset();
        delete s_Host;
    }

    static void MakeCard(const std::string& root, const std::vector<std::string>& entries) {
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0) << root;
        for (const std::string& entry : entries) {
            if (entry.back() == '/') {
                ASSERT_EQ(mkdir((root + "/" + entry).c_str(), 0755), 0) << entry;
            } else {
                vesk_test::WriteFileBytes(root + "/" + entry, {});
            }
        }
    }

    static lorn::Host* s_Host;
    static std::unique_ptr<vesk_host::Bundle> s_Bundle;
};

lorn::Host* KivoCard::s_Host = nullptr;
std::unique_ptr<vesk_host::Bundle> KivoCard::s_Bundle;

TEST_F(KivoCard, ClipCountsPerVideoQuality) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::vector<std::string> layout = {"CONTENTS/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/", "CONTENTS/CLIP/"};
    struct Case {
        const char* name;
        std::vector<std::string> files;
        uint32_t quality1;
        uint32_t quality2;
    };
    const Case cases[] = {
        // The one-file clip 0001AB stands for its clip XML.
        {"mixed",
         {"CONTENTS/AVCLIP/", "CONTENTS/PROXY/", "CONTENTS/AVCLIP/0001AB.MXF", "CONTENTS/CLIP/0001AB.XML",
          "CONTENTS/CLIP/0002AB.xml", "CONTENTS/PROXY/0001AB.MP4"},
         2, 1},
        {"proxies only", {"CONTENTS/PROXY/", "CONTENTS/PROXY/0001AB.MP4", "CONTENTS/PROXY/0002AB.MOV"}, 2, 2},
        {"clips only", {"CONTENTS/CLIP/0001AB.XML", "CONTENTS/CLIP/0002AB.XML", "CONTENTS/CLIP/0003AB.XML"}, 3, 3},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string card = scratch + "/" + c.name;
        std::vector<std::string> entries = layout;
        entries.insert(entries.end(), c.files.begin(), c.files.end());
        ASSERT_NO_FATAL_FAILURE(MakeCard(card, entries));
        vesk_host::CardFacts facts;
        ASSERT_EQ(vesk_host::DescribeCard(*s_Bundle, card, &facts), LORN_OK) << c.name;
        EXPECT_EQ(facts.componentId, CompID_KivoMediaVolume);
        EXPECT_EQ(facts.formatResult, LORN_OK);
        EXPECT_EQ(facts.hasEDLs, 0) << c.name;
        ASSERT_EQ(facts.clips.size(), 2u);
        EXPECT_EQ(facts.clips[0].result, LORN_OK) << c.name;
        EXPECT_EQ(facts.clips[0].count, c.quality1) << c.name;
        EXPECT_EQ(facts.clips[1].result, LORN_OK) << c.name;
        EXPECT_EQ(facts.clips[1].count, c.quality2) << c.name;
    }
}

TEST_F(KivoCard, FactsOfTwoCards) {
    const std::string scratch = vesk_test::ScratchDir();
    const std::vector<std::string> layout = {"CONTENTS/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/", "CONTENTS/CLIP/"};
    // Paths that share their first half.
    const std::string first = scratch + "/CARD_0001";
    const std::string second = scratch + "/CARD_0002";
    ASSERT_NO_FATAL_FAILURE(MakeCard(first, layout));
    ASSERT_NO_FATAL_FAILURE(MakeCard(second, layout));
    vesk_host::CardFacts a;
    vesk_host::CardFacts again;
    vesk_host::CardFacts b;
    ASSERT_EQ(vesk_host::DescribeCard(*s_Bundle, first, &a), LORN_OK);
    ASSERT_EQ(vesk_host::DescribeCard(*s_Bundle, first, &again), LORN_OK);
    ASSERT_EQ(vesk_host::DescribeCard(*s_Bundle, second, &b), LORN_OK);
    EXPECT_EQ(a.name, "CARD_0001");
    EXPECT_EQ(a.assetTime, 0u);
    EXPECT_EQ(a.deviceSerialResult, static_cast<int32_t>(0xA000006Fu));
    EXPECT_TRUE(a.hasInfo3);
    EXPECT_EQ(a.uid, again.uid);
    EXPECT_NE(a.uid, b.uid);

    vesk_host::CardFacts none;
    EXPECT_EQ(vesk_host::DescribeCard(*s_Bundle, first + "/CONTENTS", &none), LORN_E_FAIL);
}

}  // namespace
