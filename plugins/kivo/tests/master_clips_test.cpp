// The master-clip list: scanning the card, counting by video quality, entries by index and by
// name, and the import parameters as the host's parameter documents.
#include <gtest/gtest.h>

#include "aaf/AAF.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "kivo_master_clips.h"
#include "kivo_test_host.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::HostString;
using kivo_test::KivoTestHost;
using kivo_test::MakeTree;
using Vesk::Impl::KivoMasterClips;

// Checks the clip list against card folders that the tests build in a scratch directory. A test
// makes a tree, scans it through ListCard, then compares paths, counts or result codes. Qualities
// travel the way a host sends them: SetQualities has the host's writer make a document and hands
// it to SetValues. The video quality then decides whether Count and GetMetadata work on the clips
// or on the proxies. The constant here is the result a scan gives for a card without
// CONTENTS/CLIP.
const int32_t kNoClipFolder = static_cast<int32_t>(0x8AEA0002u);

// One list after its scan. The smart pointer keeps the list alive; the raw pointer is the same
// instance seen as its concrete class and is valid just as long as the smart pointer holds it. The
// result stays LORN_OK unless the scan threw.
struct Listed {
    LornPtr<Vesk::IAAFClips2> clips;
    KivoMasterClips* object = nullptr;
    int32_t scan = LORN_OK;
};

// Creates a list, points it at the card and scans it. The list comes back even when the scan
// failed, so a test can still ask it for its count.
Listed ListCard(KivoTestHost& host, const std::string& root) {
    Listed listed;
    listed.clips = host.Create<Vesk::IAAFClips2>(CompID_KivoMasterClips, IID_IAAFClips2);
    EXPECT_TRUE(listed.clips);
    listed.object = dynamic_cast<KivoMasterClips*>(listed.clips.get());
    listed.object->SetRootPath(VeskString(root.c_str()));
    // QueryMCs reports failure by throwing an int. It is caught here and kept as a plain result
    // for the test to compare; an exception of another type would escape and fail the test.
    try {
        listed.object->QueryMCs();
    } catch (int result) {
        listed.scan = result;
    }
    return listed;
}

// Cuts the card's root off the paths so that expectations don't depend on the scratch directory.
// With root "/s/card", "/s/card/CONTENTS/CLIP/0001AB.XML" becomes "/CONTENTS/CLIP/0001AB.XML". A
// path that doesn't begin with the root is kept whole and so shows up in the comparison.
std::vector<std::string> Names(const std::vector<VeskString>& paths, const std::string& root) {
    std::vector<std::string> names;
    for (const VeskString& path : paths) {
        // The temporary copy lives until the end of this statement, by which time the std::string
        // holds its own characters.
        std::string text = VeskString(path).GetUTF8String();
        names.push_back(text.rfind(root, 0) == 0 ? text.substr(root.size()) : text);
    }
    return names;
}

// Sets the video quality through a values document the host's writer makes.
int32_t SetQualities(KivoTestHost& host, Vesk::IAAFClips2* clips, uint32_t video, const lornUID& videoId) {
    // The writer is created through the host, so it also appears in host.Writers().
    // ImportParametersAsDocuments counts on that.
    LornPtr<Vesk::IParametersWriter> writer =
        host.Create<Vesk::IParametersWriter>(CompID_ParametersWriter, IID_IParametersWriter);
    LornPtr<ILornValue> value;
    LornPtr<ILornTypeDefinition> type;
    EXPECT_EQ(host.Factory()->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, type.OutArg()), LORN_OK);
    EXPECT_EQ(type->CreateValue(&value), LORN_OK);
    // The size is in bytes: 4 for the 32-bit quality.
    EXPECT_EQ(value->SetValue(LornTypeID_UInt32, &video, 4, 0), LORN_OK);
    EXPECT_EQ(writer->Begin(CompID_KivoMediaVolume, 0.1f), LORN_OK);
    EXPECT_EQ(writer->Track(0), LORN_OK);
    EXPECT_EQ(writer->BeginParameterSet(Vesk_QualityParameterSet, HostString(host.Host(), "Vesk_Parameters").get(),
                                        1.0f, 1, 1),
              LORN_OK);
    // The id is the caller's choice and need not be the video one. Tests also pass the audio id,
    // or an id that names no quality, to see where the number lands.
    EXPECT_EQ(writer->WriteParameter(videoId, value.get()), LORN_OK);
    LornPtr<ILornString> document;
    EXPECT_EQ(writer->Finish(&document), LORN_OK);
    LornPtr<ILornParametersXML> parameters;
    // The same list is asked for its parameter interface, so the document reaches it as it would
    // from a host.
    EXPECT_EQ(clips->QueryInterface(IID_ILornParametersXML, parameters.OutArg()), LORN_OK);
    // Returned without a check, so the caller decides what result it expects.
    return parameters->SetValues(document.get());
}

TEST(KivoMasterClips, ScansOneFileClipsClipXmlsAndProxies) {
    const std::string scratch = vesk_test::ScratchDir() + "/scan";
    MakeTree(scratch, {});
    KivoTestHost host;

    const std::string card = scratch + "/card";
    // Names are given out of order and with extensions in both cases, to show that the scan sorts
    // and ignores case. notes.txt, 0004AB.BIM and SUB.XML, a folder despite its extension, must
    // not be listed.
    MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/AVCLIP/", "CONTENTS/PROXY/",
                    "CONTENTS/AVCLIP/0002XY.MXF", "CONTENTS/AVCLIP/0001XY.mxf", "CONTENTS/AVCLIP/notes.txt",
                    "CONTENTS/CLIP/0001AB.XML", "CONTENTS/CLIP/0002XY.XML", "CONTENTS/CLIP/0003AB.xml",
                    "CONTENTS/CLIP/0004AB.BIM", "CONTENTS/CLIP/SUB.XML/", "CONTENTS/PROXY/0001AB.MP4",
                    "CONTENTS/PROXY/0002AB.MOV", "CONTENTS/PROXY/0003AB.mov"});
    Listed listed = ListCard(host, card);
    ASSERT_EQ(listed.scan, LORN_OK);
    // One-file clips first; the clip XML of 0002XY is the one-file clip's and lists once.
    EXPECT_EQ(Names(listed.object->Clips(), card),
              (std::vector<std::string>{"/CONTENTS/AVCLIP/0001XY.mxf", "/CONTENTS/AVCLIP/0002XY.MXF",
                                        "/CONTENTS/CLIP/0001AB.XML", "/CONTENTS/CLIP/0003AB.xml"}));
    // MOV proxies come before MP4 ones, by name within each kind, which is why 0001AB.MP4 is last.
    EXPECT_EQ(Names(listed.object->Proxies(), card),
              (std::vector<std::string>{"/CONTENTS/PROXY/0002AB.MOV", "/CONTENTS/PROXY/0003AB.mov",
                                        "/CONTENTS/PROXY/0001AB.MP4"}));
    // Two one-file clips and two clip XMLs. The three proxies add nothing at the quality a new
    // list starts with.
    EXPECT_EQ(listed.clips->Count(), 4u);

    // Without CONTENTS/CLIP nothing is listed, one-file clips or not.
    const std::string noClip = scratch + "/noclip";
    MakeTree(noClip, {"CONTENTS/", "CONTENTS/AVCLIP/", "CONTENTS/AVCLIP/0001XY.MXF", "CONTENTS/PROXY/",
                      "CONTENTS/PROXY/0001AB.MP4"});
    Listed refused = ListCard(host, noClip);
    EXPECT_EQ(refused.scan, kNoClipFolder);
    EXPECT_EQ(refused.clips->Count(), 0u);
    // A root that doesn't exist gives the same result as a card without the clip folder.
    EXPECT_EQ(ListCard(host, scratch + "/missing").scan, kNoClipFolder);
}

// Checks the duplicate rule and the order of the list at a size where a slip in either would move
// many entries.
TEST(KivoMasterClips, AFullCardListsEachClipOnce) {
    // A card as shot: hundreds of clips, half of them one-file clips whose XML sits in CLIP too.
    const std::string card = vesk_test::ScratchDir() + "/full";
    std::vector<std::string> entries = {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/AVCLIP/", "CONTENTS/PROXY/"};
    char name[16];
    // Each round adds one AB clip as an MXF with its XML twin, and one CD clip as an XML with a
    // proxy. Round 7, for example, gives 0007AB and 0007CD.
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof name, "%04dAB", i);
        entries.push_back(std::string("CONTENTS/AVCLIP/") + name + ".MXF");
        entries.push_back(std::string("CONTENTS/CLIP/") + name + ".XML");
        std::snprintf(name, sizeof name, "%04dCD", i);
        entries.push_back(std::string("CONTENTS/CLIP/") + name + ".XML");
        entries.push_back(std::string("CONTENTS/PROXY/") + name + ".MP4");
    }
    MakeTree(card, entries);
    KivoTestHost host;
    Listed listed = ListCard(host, card);
    ASSERT_EQ(listed.scan, LORN_OK);
    // 300 MXF files and 300 CD clip XMLs. The 300 AB clip XMLs are dropped because their one-file
    // clips are already listed.
    EXPECT_EQ(listed.clips->Count(), 600u);
    const std::vector<std::string> names = Names(listed.object->Clips(), card);
    ASSERT_EQ(names.size(), 600u);
    EXPECT_EQ(names.front(), "/CONTENTS/AVCLIP/0000AB.MXF");
    // The one-file clips fill indexes 0 to 299, so index 300 is the first clip XML.
    EXPECT_EQ(names[300], "/CONTENTS/CLIP/0000CD.XML");
    EXPECT_EQ(names.back(), "/CONTENTS/CLIP/0299CD.XML");
    EXPECT_EQ(listed.object->Proxies().size(), 300u);
}

TEST(KivoMasterClips, CountFollowsTheVideoQuality) {
    const std::string scratch = vesk_test::ScratchDir() + "/count";
    MakeTree(scratch, {});
    KivoTestHost host;
    const std::string both = scratch + "/both";
    // Three clips against one proxy, so the count alone tells which of the two lists was read.
    MakeTree(both, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/PROXY/", "CONTENTS/CLIP/0001AB.XML",
                    "CONTENTS/CLIP/0002AB.XML", "CONTENTS/CLIP/0003AB.XML", "CONTENTS/PROXY/0001AB.MP4"});
    const std::string proxiesOnly = scratch + "/proxies";
    MakeTree(proxiesOnly, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/PROXY/", "CONTENTS/PROXY/0001AB.MP4",
                           "CONTENTS/PROXY/0002AB.MOV"});
    const std::string empty = scratch + "/empty";
    MakeTree(empty, {"CONTENTS/", "CONTENTS/CLIP/"});

    struct Case {
        const std::string* card;
        uint32_t quality;
        uint32_t count;
    };
    // Quality 2 counts proxies, while 1 and 3 count clips. A card with proxies but no clips counts
    // its proxies at quality 1 as well, hence 2 there, and a card with neither gives 0.
    for (const Case& c : {Case{&both, 1, 3}, Case{&both, 2, 1}, Case{&both, 3, 3}, Case{&proxiesOnly, 1, 2},
                          Case{&proxiesOnly, 2, 2}, Case{&empty, 1, 0}, Case{&empty, 2, 0}}) {
        // A new list for each case, so no quality carries over from the case before.
        Listed listed = ListCard(host, *c.card);
        ASSERT_EQ(listed.scan, LORN_OK);
        ASSERT_EQ(SetQualities(host, listed.clips.get(), c.quality, Vesk_VideoQualityResolution), LORN_OK);
        EXPECT_EQ(listed.object->VideoQuality(), c.quality);
        EXPECT_EQ(listed.clips->Count(), c.count) << *c.card << " quality " << c.quality;
    }
}

// Follows one list through its states: before Count, after Count on clips, and after a switch to
// proxies. The order of the calls matters, as the later expectations rest on the earlier calls.
TEST(KivoMasterClips, EntriesByIndexAndByName) {
    const std::string scratch = vesk_test::ScratchDir() + "/entries";
    MakeTree(scratch, {});
    KivoTestHost host;
    const std::string card = scratch + "/card";
    MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/", "CONTENTS/PROXY/", "CONTENTS/CLIP/0001AB.XML",
                    "CONTENTS/CLIP/0002AB.XML", "CONTENTS/PROXY/0001AB.MP4"});
    Listed listed = ListCard(host, card);
    ASSERT_EQ(listed.scan, LORN_OK);

    // Before any Count nothing is built and nothing handed out.
    IAAFFile* file = reinterpret_cast<IAAFFile*>(0x40);
    // The address 0x40 is a marker that is never dereferenced. The call answers LORN_OK yet leaves
    // it in place, so success before Count doesn't mean that a file was handed out.
    EXPECT_EQ(listed.clips->GetMetadata(0u, &file), LORN_OK);
    EXPECT_EQ(file, reinterpret_cast<IAAFFile*>(0x40));

    ASSERT_EQ(listed.clips->Count(), 2u);
    // With two entries the valid indexes are 0 and 1, so 2 is the first one out of range. The
    // largest 32-bit value follows, to catch a bounds check that wraps around.
    EXPECT_EQ(listed.clips->GetMetadata(2u, &file), LORN_E_BOUNDS);
    EXPECT_EQ(listed.clips->GetMetadata(0xFFFFFFFFu, &file), LORN_E_BOUNDS);
    // An empty clip XML is no clip; the failed build hands nothing out.
    EXPECT_EQ(listed.clips->GetMetadata(1u, &file), LORN_E_FAIL);
    EXPECT_EQ(file, nullptr);
    file = reinterpret_cast<IAAFFile*>(0x40);
    // A change of quality after Count switches the list read: one proxy, which this host (without
    // a QuickTime container) cannot open.
    ASSERT_EQ(SetQualities(host, listed.clips.get(), 2, Vesk_VideoQualityResolution), LORN_OK);
    // Index 1 was valid for the two clips but is out of range for the single proxy, though Count
    // was not called again. A bounds error leaves the caller's pointer alone, whereas a failed
    // build sets it to null.
    EXPECT_EQ(listed.clips->GetMetadata(1u, &file), LORN_E_BOUNDS);
    EXPECT_EQ(file, reinterpret_cast<IAAFFile*>(0x40));
    EXPECT_EQ(listed.clips->GetMetadata(0u, &file), LORN_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(file, nullptr);

    const LornPtr<ILornString> root = HostString(host.Host(), card);
    struct Case {
        std::string name;
        int32_t result;
    };
    // Proxies are read at this quality.
    const Case cases[] = {{"0001AB.MP4", LORN_E_CLASSNOTAVAILABLE}, {"../x", LORN_E_INVALIDARG},
                          {"..", LORN_E_INVALIDARG},      {"a/b.XML", LORN_E_INVALIDARG},
                          {"/etc/passwd", LORN_E_INVALIDARG}, {std::string("a\0b", 3), LORN_E_INVALIDARG},
                          {"x..y.XML", LORN_E_INVALIDARG}, {"0001AB.x.MP4", LORN_E_CLASSNOTAVAILABLE}};
    file = reinterpret_cast<IAAFFile*>(0x40);
    // LORN_E_CLASSNOTAVAILABLE means the name was accepted and the attempt to open it was made;
    // 0001AB.x.MP4 gets that far without being on the card. Names with a slash, a NUL or two dots
    // in a row are refused first, even x..y.XML, where the dots are no parent folder.
    for (const Case& c : cases) {
        EXPECT_EQ(listed.clips->GetMetadata(root.get(), HostString(host.Host(), c.name).get(), &file), c.result)
            << c.name;
    }
    // Folder, name and output pointer are left out in turn; none of them may be null.
    EXPECT_EQ(listed.clips->GetMetadata(nullptr, root.get(), &file), LORN_E_INVALIDARG);
    EXPECT_EQ(listed.clips->GetMetadata(root.get(), nullptr, &file), LORN_E_INVALIDARG);
    EXPECT_EQ(listed.clips->GetMetadata(root.get(), root.get(), nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(file, nullptr);
}

TEST(KivoMasterClips, FileNamesSplitIntoBaseAndFolder) {
    struct Case {
        const char* path;
        bool result;
        const char* base;
        const char* folder;
    };
    // The base lies between the last dot and the nearest slash before it, and the folder keeps its
    // slash: "/a/x.y.z" gives "x.y" and "/a/". In "/a.b/0001AB" the last dot sits in the folder's
    // name, so the base is "a". A path with a dot but no slash returns true and still writes
    // neither output.
    const Case cases[] = {
        {"/card/CONTENTS/CLIP/0001AB.XML", true, "0001AB", "/card/CONTENTS/CLIP/"},
        // The last dot anywhere is the extension's, and without one only the first character
        // is looked at for the slash: card paths always carry an extension.
        {"/a.b/0001AB", true, "a", "/"},
        {"/a/x.y.z", true, "x.y", "/a/"},
        {"/a/name.", true, "a/name.", "/"},  // the last character is never the dot
        {"/.hidden", true, "", "/"},
        {"noslash.xml", true, "keep", "keep"},
        {"", false, "keep", "keep"},
    };
    for (const Case& c : cases) {
        // Both outputs start with a known word, so one left untouched can be told from one set to
        // empty.
        VeskString base("keep");
        VeskString folder("keep");
        EXPECT_EQ(KivoMasterClips::ParseFileName(VeskString(c.path), base, folder), c.result) << c.path;
        base.ConvertTo(kLornUTF8);
        folder.ConvertTo(kLornUTF8);
        EXPECT_STREQ(base.GetUTF8String(), c.base) << c.path;
        EXPECT_STREQ(folder.GetUTF8String(), c.folder) << c.path;
    }
}

// Turns the calls recorded by a writer into lines such as "3 Track(0)", the operation's number and
// then its text, so that a whole document is compared at once, order included.
std::vector<std::string> CallTexts(ILornUnknown* writer) {
    std::vector<lorn::ParametersWriterCall> calls;
    EXPECT_EQ(lorn::ReadParametersWriterCalls(writer, &calls), LORN_OK);
    std::vector<std::string> texts;
    for (const lorn::ParametersWriterCall& call : calls) {
        texts.push_back(std::to_string(call.operation) + " " + call.text);
    }
    return texts;
}

TEST(KivoMasterClips, ImportParametersAsDocuments) {
    const std::string scratch = vesk_test::ScratchDir() + "/parameters";
    MakeTree(scratch, {});
    KivoTestHost host;
    const std::string card = scratch + "/card";
    MakeTree(card, {"CONTENTS/", "CONTENTS/CLIP/"});
    Listed listed = ListCard(host, card);
    LornPtr<ILornParametersXML> parameters;
    ASSERT_EQ(listed.clips->QueryInterface(IID_ILornParametersXML, parameters.OutArg()), LORN_OK);

    // This creates the first writer of the host. The infos and values documents below add the
    // second and third, and the indexes used further down depend on that order.
    ASSERT_EQ(SetQualities(host, listed.clips.get(), 2, Vesk_VideoQualityResolution), LORN_OK);
    LornPtr<ILornString> infos;
    ASSERT_EQ(parameters->GetParameterInfos(&infos), LORN_OK);
    ASSERT_TRUE(infos);
    LornPtr<ILornString> values;
    ASSERT_EQ(parameters->GetValues(&values), LORN_OK);
    ASSERT_TRUE(values);

    const std::vector<ILornUnknown*> writers = host.Writers();
    ASSERT_EQ(writers.size(), 3u);  // the test's own, then the two documents
    const std::string component = lorn::FormatUID(CompID_KivoMediaVolume);
    const std::string set = lorn::FormatUID(Vesk_QualityParameterSet);
    const std::string video = lorn::FormatUID(Vesk_VideoQualityResolution);
    const std::string audio = lorn::FormatUID(Vesk_AudioQualityResolution);
    // The video quality is the 2 set above; the audio quality was never set and shows its starting
    // value of 1.
    const std::vector<std::string> expectedInfos = {
        "1 Begin(" + component + ", 0.1)",
        "3 Track(0)",
        "4 BeginDescriptions(1)",
        "12 BeginParameterSet(" + set + ", \"Vesk_Parameters\", 1, 1, 1)",
        "13 WriteParameter(" + video + ", UInt32 2)",
        "13 WriteParameter(" + audio + ", UInt32 1)",
        "2 Finish()",
    };
    EXPECT_EQ(CallTexts(writers[1]), expectedInfos);
    std::vector<std::string> expectedValues = expectedInfos;
    // The values document makes the same calls except BeginDescriptions, which is at index 2.
    expectedValues.erase(expectedValues.begin() + 2);
    EXPECT_EQ(CallTexts(writers[2]), expectedValues);

    // The document read back sets the qualities it holds; other ids and broken documents leave both.
    LornPtr<Vesk::IAAFClips2> fresh = host.Create<Vesk::IAAFClips2>(CompID_KivoMasterClips, IID_IAAFClips2);
    LornPtr<ILornParametersXML> freshParameters;
    ASSERT_EQ(fresh->QueryInterface(IID_ILornParametersXML, freshParameters.OutArg()), LORN_OK);
    KivoMasterClips* freshObject = dynamic_cast<KivoMasterClips*>(fresh.get());
    ASSERT_EQ(freshParameters->SetValues(values.get()), LORN_OK);
    EXPECT_EQ(freshObject->VideoQuality(), 2u);
    EXPECT_EQ(freshObject->AudioQuality(), 1u);

    // The audio id takes the place of the video one, so the 5 goes to the audio quality. The video
    // quality must still be 2, as checked after the next call.
    ASSERT_EQ(SetQualities(host, fresh.get(), 5, Vesk_AudioQualityResolution), LORN_OK);
    EXPECT_EQ(freshObject->AudioQuality(), 5u);
    // The id of the parameter set names no quality: the document is accepted and changes nothing.
    ASSERT_EQ(SetQualities(host, fresh.get(), 7, Vesk_QualityParameterSet), LORN_OK);
    EXPECT_EQ(freshObject->VideoQuality(), 2u);
    EXPECT_EQ(freshObject->AudioQuality(), 5u);
    // Only the sign is checked, as failure results are negative and the exact code is not part of
    // what is tested.
    EXPECT_LT(freshParameters->SetValues(HostString(host.Host(), "<Parameters><broken").get()), 0);
    EXPECT_LT(freshParameters->SetValues(HostString(host.Host(), "not a document").get()), 0);
    EXPECT_EQ(freshObject->VideoQuality(), 2u);
    EXPECT_EQ(freshObject->AudioQuality(), 5u);

    // A value too short to hold a quality is passed over.
    LornPtr<Vesk::IParametersHandler> handler;
    ASSERT_EQ(fresh->QueryInterface(IID_IParametersHandler, handler.OutArg()), LORN_OK);
    // With a null value the call still answers LORN_OK and the quality stays as it was.
    EXPECT_EQ(handler->Parameter(Vesk_VideoQualityResolution, nullptr), LORN_OK);
    EXPECT_EQ(freshObject->VideoQuality(), 2u);

    // A non-null marker, so the null found afterwards must have been written by the call. Having
    // no presets counts as success.
    ILornString* presets = reinterpret_cast<ILornString*>(0x50);
    EXPECT_EQ(parameters->GetPresets(&presets), LORN_OK);
    EXPECT_EQ(presets, nullptr);
    EXPECT_EQ(parameters->GetPresets(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(parameters->GetValues(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(parameters->GetParameterInfos(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(parameters->SetValues(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(parameters->LoadValues(values.get()), LORN_OK);
    EXPECT_EQ(parameters->ResetValues(), LORN_OK);
}

}  // namespace
