// The Pavlen bundle through the stand-in host and the veskhost tool: its definition, its nine
// components, the refusals past the last one and of a foreign class, and its two log records.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drusk/log_sink.h"
#include "frame/ids_tolvane.h"
#include "frame/ids_vantor.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace {

// Checks the Pavlen bundle from two sides. The first test runs veskhost through the shell and
// compares its printed lines with text built from kRows; the other three load the bundle into this
// process through PavlenHost. There Load must succeed before the bundle pointer is used, and each
// test makes its own host, so no registration is carried over in it. The table kRows is shared and
// constant, and its order is the component index order that both sides rely on.
struct PavlenHost {
    lorn::Host host;
    // Declared after host so that it is destroyed first: the bundle was loaded against that host
    // and must not outlive it.
    std::unique_ptr<vesk_host::Bundle> bundle;

    // Returns void because the ASSERT macros need it. A failed step leaves only this function, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a bundle
    // that is null or only partly set up.
    void Load() {
        std::string error;
        ASSERT_EQ(vesk_host::Bundle::Load(host, VESK_PAVLEN, &bundle, &error), LORN_OK) << error;
        ASSERT_EQ(bundle->Start(), LORN_OK);
        ASSERT_EQ(bundle->Register(), LORN_OK);
    }
};

struct Row {
    const lornUID* componentId;
    const lornUID* classId;
    std::string name;
    const char* attribute;  // as veskhost prints it
};

// A row's position is its component index, and the interfaces array further down runs parallel to
// it, so a row added or moved here has to be matched there. The last two rows share one name; only
// their ids tell them apart.
const Row kRows[] = {
    {&CompID_VantorRawMediaVolume, &CLSID_VantorRawMediaVolume, "VantorRawMediaVolume",
     "{52ab377d-36af-4fed-b5e0-2de6b3432477} Boolean 0"},
    {&CompID_VantorRawMediaFormat, &CLSID_VantorRawMediaFormat, "VantorRawMediaFormat", "-"},
    {&CompID_VantorRawSequences, &CLSID_VantorRawSequences, "VantorRawSequences", "-"},
    {&CompID_VantorRawMasterClips, &CLSID_VantorRawMasterClips, "VantorRawMasterClips", "-"},
    {&CompID_VantorRawMetadataHandler, &CLSID_LornVantorRawMetadataHandler, "VantorRawDocumentHandler", "-"},
    {&CompID_VantorRawVolumeInfo, &CLSID_VantorRawVolumeInfo, "VantorRawVolumeInfo", "-"},
    {&CompID_VantorRawContainer, &CLSID_VantorRawContainer, "VantorRawCMediaContainer",
     "{2111ce92-6699-4398-bcdd-86820fd47fac} Boolean 0"},
    {&CompID_VantorRawSampleProvider, &CLSID_VantorRawSampleProvider, "VantorRawCSampleProvider", "-"},
    {&CompID_VantorRawClips, &CLSID_VantorRawClips, "VantorRawCSampleProvider", "-"},
};

// The max keeps resize from cutting text longer than the column. For example, "0" at width 7 gets
// six spaces, and the 24 letters of "VantorRawCMediaContainer" at width 25 get one.
std::string Padded(std::string text, size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

TEST(PavlenBundle, VeskhostPrintsTheDefinitionAndNineComponents) {
    const std::string image = VESK_PAVLEN;
    // Cuts the path of the binary back to the bundle's folder, which is what the tool is given.
    // Without that part in the path, rfind gives npos and substr keeps the whole path.
    const std::string folder = image.substr(0, image.rfind("/Contents/MacOS"));
    const vesk_test::CommandResult result =
        vesk_test::Run(vesk_test::ShellQuote(VESK_VESKHOST) + " info " + vesk_test::ShellQuote(folder));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> expected = {
        "Plug-in      MVP_MSP_OrvaneRaw_64bit",
        "  id         " + lorn::FormatUID(PluginID_VantorRawMediaVolumePlugin),
        "  version    2.2008",
        "  vendor     Orvane Corporation " + lorn::FormatUID(QUORREL_VESK_VendorID),
        "  description OrvaneRaw * Media Stream Plug-in",
        "  components 9",
    };
    for (size_t i = 0; i < std::size(kRows); ++i) {
        expected.push_back(Padded(std::to_string(i), 7) + Padded(kRows[i].name, 25) + " 2.2008   " +
                           lorn::FormatUID(*kRows[i].componentId) + "  " + lorn::FormatUID(*kRows[i].classId) +
                           "  " + kRows[i].attribute);
    }
    std::istringstream lines(result.output);
    std::string line;
    size_t next = 0;
    // Matches in order but lets other output stand between the expected lines. A missing line
    // stops next at its index, so the message below names the first one not found.
    while (next < expected.size() && std::getline(lines, line)) {
        if (line == expected[next]) ++next;
    }
    EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next] : "") << "\n"
                                     << result.output;
    // The loop above skips unexpected lines, so a tenth component row needs its own check: it
    // would start a line with index 9 and padding.
    EXPECT_EQ(result.output.find("\n9 "), std::string::npos) << result.output;

    // Every id is the bundle's own: distinct, and none of the Tolvane bundle's.
    std::set<std::string> ids = {lorn::FormatUID(PluginID_VantorRawMediaVolumePlugin)};
    for (const Row& row : kRows) {
        ids.insert(lorn::FormatUID(*row.componentId));
        ids.insert(lorn::FormatUID(*row.classId));
    }
    // One plug-in id plus two ids for each of nine rows is 19; the set drops duplicates, so a
    // repeated id would make it smaller.
    EXPECT_EQ(ids.size(), 19u);
    for (const lornUID* tolvane : {&PluginID_TolvaneMediaVolumePlugin, &CompID_TolvaneClips, &CLSID_TolvaneClips,
                                   &CompID_TolvaneSampleProvider, &CLSID_TolvaneSampleProvider,
                                   &CLSID_TolvaneContainer, &CompID_TolvaneMediaVolume}) {
        EXPECT_EQ(ids.count(lorn::FormatUID(*tolvane)), 0u) << lorn::FormatUID(*tolvane);
    }
}

TEST(PavlenBundle, RefusesIndexNineAndForeignClasses) {
    PavlenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    // Asserted, not just expected, because the next line reads element 8.
    ASSERT_EQ(loaded.bundle->Components().size(), 9u);
    EXPECT_EQ(loaded.bundle->Components()[8].name, L"VantorRawCSampleProvider");
    const vesk_host::EntryPoints& entries = loaded.bundle->Entries();
    // A marker value that is never dereferenced; finding it unchanged after the call shows that
    // the refusal did not write to the out pointer.
    ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
    EXPECT_EQ(entries.registerComponent(loaded.host.Unknown(), 9, &definition), static_cast<int32_t>(0x80000003u));
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    // The third id belongs to this bundle but is a component id, so it must be refused as well:
    // the lookup takes class ids only.
    for (const lornUID* id : {&CLSID_TolvaneContainerWriter, &CLSID_TolvaneContainer, &CompID_VantorRawClips}) {
        void* factory = reinterpret_cast<void*>(0x60);
        EXPECT_EQ(loaded.bundle->GetClassFactory(*id, IID_ILornClassFactory, &factory), LORN_E_CLASSNOTAVAILABLE)
            << lorn::FormatUID(*id);
    }
}

// Each class id of the table gives a factory whose objects answer their component's interface.
TEST(PavlenBundle, EveryClassIdGivesItsFactory) {
    PavlenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const lornUID* interfaces[] = {&IID_IMediaVolume,      &IID_IMediaFormat, &IID_ISequences,
                                   &IID_IClips,            &IID_ILornSaxDocumentHandler,
                                   &IID_IVolumeInfo,       &IID_IMediaContainer3,
                                   &IID_ISampleMapping,    &IID_IAAFClips};
    // Guards the length alone; a wrong order would show up only as a failed CreateInstance or not
    // at all.
    static_assert(std::size(interfaces) == std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].name);
        LornPtr<ILornClassFactory> factory;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*kRows[i].classId, IID_ILornClassFactory,
                                                 reinterpret_cast<void**>(factory.OutArg())), LORN_OK);
        // Skips a row without a factory to avoid a null call, while the remaining rows are still
        // tried.
        if (factory.get() == nullptr) continue;
        LornPtr<ILornUnknown> object;
        EXPECT_EQ(factory->CreateInstance(loaded.host.Unknown(), nullptr, *interfaces[i],
                                          reinterpret_cast<void**>(object.OutArg())), LORN_OK);
        EXPECT_NE(object.get(), nullptr);
    }
}

TEST(PavlenBundle, LeavesExactlyTwoLogRecords) {
    // Has to exist before the bundle loads, or the first record would be missed.
    drusk::LogCapture capture;
    {
        // The inner scope destroys bundle and host before the records are read, so anything logged
        // during teardown counts towards the two.
        PavlenHost loaded;
        ASSERT_NO_FATAL_FAILURE(loaded.Load());
        EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    }
    const std::vector<drusk::LogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "OrvaneVantorRaw loaded");
    EXPECT_EQ(records[0].level, 16);
    EXPECT_EQ(records[1].text, "OrvaneVantorRaw Unloaded");
    EXPECT_EQ(records[1].level, 4);
    for (const drusk::LogRecord& record : records) EXPECT_EQ(record.logger, "MVP_MSP_OrvaneRaw_64bit");
}

}  // namespace
