// The Kivo media format: capabilities, edit lists, and the master-clip list it hands out.
#include <gtest/gtest.h>

#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "kivo_test_host.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::HostString;
using kivo_test::KivoTestHost;
using kivo_test::MakeTree;

// Checks the media format that a volume object hands out for a card's folder. A test builds the
// folder tree, gets the format through FormatFor and then queries it; FormatFor itself keeps no
// hold on the volume and returns the format alone. Answers about edit lists and clips come from
// the files on the card, while the capabilities are the format's own. The volume takes the path as
// a host string, so the host must be there first.
LornPtr<Vesk::IMediaFormat> FormatFor(KivoTestHost& host, const std::string& path) {
    LornPtr<Vesk::IMediaVolume2> volume = host.Create<Vesk::IMediaVolume2>(CompID_KivoMediaVolume, IID_IMediaVolume2);
    LornPtr<Vesk::IMediaFormat> format;
    EXPECT_EQ(volume->GetMediaFormat(HostString(host.Host(), path).get(), &format), LORN_OK);
    return format;
}

// Writes the text's bytes with no terminator. The EDITLIST folder has to be made before this is
// called.
void WriteText(const std::string& path, const std::string& text) {
    vesk_test::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(KivoMediaFormat, CapabilitiesAndRefusedForms) {
    KivoTestHost host;
    const std::string card = vesk_test::ScratchDir() + "/capabilities";
    MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/"});
    LornPtr<Vesk::IMediaFormat> format = FormatFor(host, card);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->SupportUMIDs(), 1);
    // Says what the format can do: the answer is 1 though this card has no EDITLIST folder.
    // Whether a card holds edit lists is HasEDLs' question.
    EXPECT_EQ(format->SupportEDLs(), 1);
    EXPECT_EQ(format->IsAAFSupported(), 1);
    // Markers that are never dereferenced. The two refused calls must leave them as they are,
    // unlike a failed GetAAFMasterClips, which sets its output to null.
    Vesk::ISequences* sequences = reinterpret_cast<Vesk::ISequences*>(0x10);
    Vesk::IClips* clips = reinterpret_cast<Vesk::IClips*>(0x20);
    EXPECT_EQ(format->GetSequences(&sequences), LORN_E_FAIL);
    EXPECT_EQ(format->GetMasterClips(&clips), LORN_E_FAIL);
    EXPECT_EQ(sequences, reinterpret_cast<Vesk::ISequences*>(0x10));
    EXPECT_EQ(clips, reinterpret_cast<Vesk::IClips*>(0x20));
}

TEST(KivoMediaFormat, EditListsAreXmlFilesWithTheCardsRoot) {
    const std::string scratch = vesk_test::ScratchDir() + "/editlists";
    MakeTree(scratch, {});
    const std::string kMarked = "<KivoMain><EditList/></KivoMain>";
    // The answer is 1 for a card with edit lists, 0 for one without and negative for a failure.
    // The last field is how many XML readers the host was asked for, which shows how many files
    // were read.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // EDITLIST files, in name order
        int32_t answer;
        size_t parsers;
    };
    const Case cases[] = {
        {"no folder", {}, 0, 0},
        {"empty folder", {{"", ""}}, 0, 0},
        {"one marking file", {{"E0001.XML", kMarked}}, 1, 1},
        {"other root", {{"E0001.xml", "<Other/>"}}, 0, 1},
        // The first file marks the card: the second, broken one is never opened.
        {"first of two marks", {{"E0001.xml", kMarked}, {"E0002.xml", "<broken"}}, 1, 1},
        {"second of two marks", {{"E0001.xml", "<Other/>"}, {"E0002.xml", kMarked}}, 1, 2},
        {"malformed", {{"E0001.xml", "<KivoMain>"}}, LORN_E_FAIL, 1},
        {"not xml by name", {{"E0001.txt", kMarked}}, 0, 0},
    };
    for (const Case& c : cases) {
        // A new host for each case, so its request count starts from nothing.
        KivoTestHost host;
        const std::string card = scratch + "/" + c.name;
        MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/"});
        // The "empty folder" case has one entry with an empty name: enough to create EDITLIST
        // here, but skipped by the loop below, so no file is written.
        if (!c.files.empty()) {
            MakeTree(card, {"EDITLIST/"});
        }
        for (const auto& [name, text] : c.files) {
            if (!name.empty()) {
                WriteText(card + "/EDITLIST/" + name, text);
            }
        }
        LornPtr<Vesk::IMediaFormat> format = FormatFor(host, card);
        ASSERT_TRUE(format);
        const int32_t answer = format->HasEDLs();
        if (c.answer < 0) {
            EXPECT_LT(answer, 0) << c.name;
        } else {
            EXPECT_EQ(answer, c.answer) << c.name;
        }
        // Tells apart cases with equal answers: a mark in the first file takes one reader, a mark
        // in the second takes two, and a .txt file takes none.
        EXPECT_EQ(host.RequestCount(CompID_LornXmlReader), c.parsers) << c.name;
    }
}

TEST(KivoMediaFormat, HandsOutTheScannedClipList) {
    KivoTestHost host;
    const std::string scratch = vesk_test::ScratchDir() + "/clips";
    MakeTree(scratch, {});
    const std::string card = scratch + "/card";
    MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/CLIP/0001AB.XML", "CONTENTS/CLIP/0002AB.XML"});
    LornPtr<Vesk::IMediaFormat> format = FormatFor(host, card);
    ASSERT_TRUE(format);
    LornPtr<Vesk::IAAFClips> clips;
    ASSERT_EQ(format->GetAAFMasterClips(&clips), LORN_OK);
    ASSERT_TRUE(clips);
    // The test never starts a scan itself; the list arrives already scanned with its two clips.
    EXPECT_EQ(clips->Count(), 2u);
    EXPECT_EQ(format->GetAAFMasterClips(nullptr), LORN_E_INVALIDARG);

    // A failed scan hands nothing out.
    const std::string noClip = scratch + "/noclip";
    MakeTree(noClip, {"CONTENTS/", "CONTENTS/AVCLIP/", "CONTENTS/AVCLIP/0001AB.MXF"});
    LornPtr<Vesk::IMediaFormat> broken = FormatFor(host, noClip);
    ASSERT_TRUE(broken);
    Vesk::IAAFClips* out = reinterpret_cast<Vesk::IAAFClips*>(0x30);
    // The result that the list's own scan throws comes back here as a return value, so the
    // exception doesn't reach the caller.
    EXPECT_EQ(broken->GetAAFMasterClips(&out), static_cast<int32_t>(0x8AEA0002u));
    EXPECT_EQ(out, nullptr);
}

}  // namespace
