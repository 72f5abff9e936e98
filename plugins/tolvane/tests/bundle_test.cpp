// The Mirrel bundle through the stand-in host and the veskhost tool: its exports, plug-in
// definition, component table, class table, null arguments and its two log records.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drusk/log_sink.h"
#include "frame/ids_tolvane.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "host/bundle.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace {

// Loads the plug-in library into a host and compares what it exports, registers and logs with
// fixed expected values. This fixture takes the bundle through load, start and register, in that
// order, and the tests then read the plug-in and component records kept by the bundle or call its
// entry points directly. The export test asks nm about the library and the table test runs the
// veskhost tool, so those two create no fixture. Each other test builds its own host and bundle,
// so no registration carries over from one test to the next.
struct MirrelHost {
    lorn::Host host;
    // Declared after the host, so it is destroyed first, while the host it was loaded into still
    // exists.
    std::unique_ptr<vesk_host::Bundle> bundle;

    // Each step depends on the one before it, so the first failure ends the load. An ASSERT leaves
    // only the function it stands in, which is why callers wrap this call in
    // ASSERT_NO_FATAL_FAILURE to end the test as well. The two flags stop the sequence early,
    // leaving the bundle unstarted or its definitions unregistered.
    void Load(bool start = true, bool registered = true) {
        std::string error;
        ASSERT_EQ(vesk_host::Bundle::Load(host, VESK_MIRREL, &bundle, &error), LORN_OK) << error;
        if (start) {
            ASSERT_EQ(bundle->Start(), LORN_OK);
        }
        if (registered) {
            ASSERT_EQ(bundle->Register(), LORN_OK);
        }
    }
};

TEST(MirrelBundle, ExportsExactlyTheSixEntryFunctions) {
    VESK_REQUIRE_TOOL("nm");
    // The -D option reads the dynamic symbol table and --defined-only drops imported symbols, so
    // what remains is what the library itself exports.
    const vesk_test::CommandResult listed = vesk_test::Run("nm -D --defined-only " + vesk_test::ShellQuote(VESK_MIRREL));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::set<std::string> names;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        // An nm line ends with the symbol name after a space: "0000000000001139 T LornStartup"
        // yields LornStartup. If a line had no space, rfind would give npos, npos + 1 wraps to 0,
        // and the whole line would be kept and show up as a mismatch.
        names.insert(line.substr(line.rfind(' ') + 1));
    }
    const std::set<std::string> expected = {"LornCanUnloadNow",   "LornGetClassFactory", "LornRegisterComponent",
                                            "LornRegisterPlugin", "LornShutdown",        "LornStartup"};
    // Comparing whole sets fails on an extra export as well as on a missing one, and makes the
    // order of the nm output irrelevant.
    EXPECT_EQ(names, expected) << listed.output;
}

TEST(MirrelBundle, DefinesItsPluginAndTenComponentsInOrder) {
    MirrelHost loaded;
    // Without the wrapper, a failed load would let the test go on and read records through a
    // bundle that may be null.
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const lorn::PluginDefinitionRecord& plugin = loaded.bundle->Plugin();
    EXPECT_EQ(plugin.pluginId, PluginID_TolvaneMediaVolumePlugin);
    EXPECT_EQ(plugin.major, 2u);
    EXPECT_EQ(plugin.minor, 2013u);
    EXPECT_EQ(plugin.name, L"MVP_MSP_OrvaneTolvane_64bit");
    EXPECT_EQ(plugin.vendorId, QUORREL_VESK_VendorID);
    EXPECT_EQ(plugin.vendorName, L"Orvane Corporation");
    EXPECT_EQ(plugin.componentCount, 10u);
    EXPECT_EQ(plugin.lastArgument, 1u);
    ASSERT_EQ(plugin.attributes.size(), 1u);
    EXPECT_EQ(plugin.attributes[0].attributeId, LORNATTR_Definition_Description);
    EXPECT_EQ(plugin.attributes[0].valueTypeId, LornTypeID_UnicodeString);
    // The text attribute is recorded with size -1, not a byte count, while the Boolean attributes
    // of the components further down are recorded with size 4.
    EXPECT_EQ(plugin.attributes[0].size, -1);
    EXPECT_EQ(lorn::AttributeText(plugin.attributes[0]), L"Orvane Ferrow Brenn * Deck Media Stream Plug-in");
    // The steps record the order of the definition calls. The plug-in is defined first and given
    // its attribute afterwards; the two components with an attribute do it the other way round, so
    // the two orders must not be unified.
    EXPECT_EQ(plugin.steps,
              (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::Define, lorn::DefinitionStep::SetAttribute}));

    // One row for each component index. A null attribute means that the component must carry no
    // attribute at all.
    struct Expected {
        const lornUID* componentId;
        const lornUID* classId;
        const wchar_t* name;
        const lornUID* attribute;
    };
    // The row number is the registration index, so the order matters. Names do not identify a row:
    // rows 7 and 8 both register as TolvaneCSampleProvider and differ only in their ids.
    const Expected expected[] = {
        {&CompID_TolvaneMediaVolume, &CLSID_TolvaneMediaVolume, L"TolvaneMediaVolume",
         &Attr_RequiresMSPMetadataExtraction},
        {&CompID_TolvaneMediaFormat, &CLSID_TolvaneMediaFormat, L"TolvaneMediaFormat", nullptr},
        {&CompID_TolvaneSequences, &CLSID_TolvaneSequences, L"TolvaneSequences", nullptr},
        {&CompID_TolvaneMasterClips, &CLSID_TolvaneMasterClips, L"TolvaneMasterClips", nullptr},
        {&CompID_TolvaneMetadataHandler, &CLSID_LornTolvaneMetadataHandler, L"TolvaneDocumentHandler", nullptr},
        {&CompID_TolvaneVolumeInfo, &CLSID_TolvaneVolumeInfo, L"TolvaneVolumeInfo", nullptr},
        {&CompID_TolvaneContainer, &CLSID_TolvaneContainer, L"TolvaneCMediaContainer", &Attr_SupportsLinkToFile},
        {&CompID_TolvaneSampleProvider, &CLSID_TolvaneSampleProvider, L"TolvaneCSampleProvider", nullptr},
        {&CompID_TolvaneClips, &CLSID_TolvaneClips, L"TolvaneCSampleProvider", nullptr},
        {&CompID_TolvaneContainerWriter, &CLSID_TolvaneContainerWriter, L"TolvaneCMediaContainerWriter", nullptr},
    };
    const std::vector<lorn::ComponentDefinitionRecord>& components = loaded.bundle->Components();
    // This has to be an ASSERT, because the loop indexes the ten expected rows by the component
    // count and would read past them if there were more.
    ASSERT_EQ(components.size(), 10u);
    for (size_t i = 0; i < components.size(); ++i) {
        const lorn::ComponentDefinitionRecord& component = components[i];
        EXPECT_EQ(component.componentId, *expected[i].componentId) << i;
        EXPECT_EQ(component.classId, *expected[i].classId) << i;
        EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess) << i;
        EXPECT_EQ(component.name, expected[i].name) << i;
        EXPECT_EQ(component.major, 2u) << i;
        EXPECT_EQ(component.minor, 2013u) << i;
        // Components without an attribute are done here; the checks of value and call order below
        // apply only to rows 0 and 6.
        if (expected[i].attribute == nullptr) {
            EXPECT_TRUE(component.attributes.empty()) << i;
            continue;
        }
        ASSERT_EQ(component.attributes.size(), 1u) << i;
        EXPECT_EQ(component.attributes[0].attributeId, *expected[i].attribute) << i;
        EXPECT_EQ(component.attributes[0].valueTypeId, LornTypeID_Boolean) << i;
        EXPECT_EQ(component.attributes[0].size, 4) << i;
        EXPECT_EQ(component.attributes[0].value, (std::vector<uint8_t>{0, 0, 0, 0})) << i;
        EXPECT_EQ(component.steps, (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::SetAttribute,
                                                                       lorn::DefinitionStep::Define}))
            << i;
    }

    // Every id is distinct.
    std::set<std::string> ids = {lorn::FormatUID(PluginID_TolvaneMediaVolumePlugin)};
    for (const Expected& row : expected) {
        ids.insert(lorn::FormatUID(*row.componentId));
        ids.insert(lorn::FormatUID(*row.classId));
    }
    // One plug-in id plus a component id and a class id for each of ten rows makes 1 + 2 * 10 =
    // 21. An id used twice would collapse in the set and lower the count.
    EXPECT_EQ(ids.size(), 21u);
}

TEST(MirrelBundle, RefusesIndexTenAndNullArguments) {
    MirrelHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const vesk_host::EntryPoints& entries = loaded.bundle->Entries();
    ILornUnknown* host = loaded.host.Unknown();

    // The address 0x60 is a marker that is never dereferenced. Finding it unchanged after a
    // refused call shows that the entry point did not write to the out argument, not even a null.
    ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
    // Ten components occupy indexes 0 to 9, so 10 is the first one past the end. It is answered
    // with 0x80000003, while a null host or a null out argument gives 0x80000005.
    EXPECT_EQ(entries.registerComponent(host, 10, &definition), static_cast<int32_t>(0x80000003u));
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    EXPECT_EQ(entries.registerComponent(nullptr, 0, &definition), static_cast<int32_t>(0x80000005u));
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    EXPECT_EQ(entries.registerComponent(host, 0, nullptr), static_cast<int32_t>(0x80000005u));

    ILornPluginDefinition* plugin = reinterpret_cast<ILornPluginDefinition*>(0x60);
    EXPECT_EQ(entries.registerPlugin(nullptr, &plugin), static_cast<int32_t>(0x80000005u));
    EXPECT_EQ(entries.registerPlugin(host, nullptr), static_cast<int32_t>(0x80000005u));

    void* factory = nullptr;
    // The class factory and unload entry points answer null arguments with 0x80000003, unlike the
    // two registration functions above, which use 0x80000005.
    EXPECT_EQ(entries.getClassFactory(nullptr, CLSID_TolvaneMediaVolume, IID_ILornClassFactory, &factory),
              static_cast<int32_t>(0x80000003u));
    EXPECT_EQ(entries.getClassFactory(host, CLSID_TolvaneMediaVolume, IID_ILornClassFactory, nullptr),
              static_cast<int32_t>(0x80000003u));
    EXPECT_EQ(entries.canUnloadNow(nullptr), static_cast<int32_t>(0x80000003u));
    EXPECT_EQ(entries.canUnloadNow(host), LORN_OK);
}

TEST(MirrelBundle, EveryClassIsAvailableAndOtherIdsAreNot) {
    MirrelHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const lornUID* classes[] = {&CLSID_TolvaneMediaVolume,     &CLSID_TolvaneMediaFormat,   &CLSID_TolvaneSequences,
                                &CLSID_TolvaneMasterClips,     &CLSID_LornTolvaneMetadataHandler,
                                &CLSID_TolvaneVolumeInfo,      &CLSID_TolvaneContainer,     &CLSID_TolvaneSampleProvider,
                                &CLSID_TolvaneClips,           &CLSID_TolvaneContainerWriter};
    for (const lornUID* id : classes) {
        LornPtr<ILornClassFactory> factory;
        // A plain EXPECT lets the loop go on after a failure, so one run reports each class that
        // cannot be had, by its id.
        EXPECT_EQ(loaded.bundle->GetClassFactory(*id, IID_ILornClassFactory, factory.OutArg()), LORN_OK)
            << lorn::FormatUID(*id);
    }
    // Both ids are registered by this plug-in, but as a component and as the plug-in itself. The
    // class lookup must match class ids only and refuse these.
    for (const lornUID* id : {&CompID_TolvaneMediaVolume, &PluginID_TolvaneMediaVolumePlugin}) {
        void* factory = reinterpret_cast<void*>(0x60);
        EXPECT_EQ(loaded.bundle->GetClassFactory(*id, IID_ILornClassFactory, &factory), LORN_E_CLASSNOTAVAILABLE)
            << lorn::FormatUID(*id);
    }
}

TEST(MirrelBundle, LeavesExactlyTwoLogRecords) {
    // The capture has to exist before the bundle is loaded, or a record written while loading
    // would be missed. The inner block then ends the bundle's life before the records are read, so
    // anything logged during destruction would be counted too.
    drusk::LogCapture capture;
    {
        MirrelHost loaded;
        ASSERT_NO_FATAL_FAILURE(loaded.Load());
        EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    }
    const std::vector<drusk::LogRecord> records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "OrvaneTolvane loaded");
    EXPECT_EQ(records[0].level, 16);
    EXPECT_EQ(records[1].text, "OrvaneTolvane Unloaded");
    EXPECT_EQ(records[1].level, 4);
    for (const drusk::LogRecord& record : records) {
        EXPECT_EQ(record.logger, "MVP_MSP_OrvaneTolvane_64bit");
    }
}

TEST(MirrelBundle, VeskhostPrintsTheTable) {
    const std::string image = VESK_MIRREL;
    // Cuts the library path down to its bundle folder: "/x/A.bundle/Contents/MacOS/A" becomes
    // "/x/A.bundle". If the marker were absent, substr would get npos and keep the whole path.
    const std::string folder = image.substr(0, image.rfind("/Contents/MacOS"));
    const vesk_test::CommandResult result =
        vesk_test::Run(vesk_test::ShellQuote(VESK_VESKHOST) + " info " + vesk_test::ShellQuote(folder));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // These lines are compared character for character, column padding included. A name is padded
    // to 25 characters and followed by a space, so the 28-character name in row 9 pushes its
    // version to the right. A row ends in "-" when its component has no attribute, otherwise in
    // the attribute's id, type and value.
    const std::vector<std::string> expected = {
        "Plug-in      MVP_MSP_OrvaneTolvane_64bit",
        "  id         {89e068dd-ae45-451e-bcf1-5fcecd13c334}",
        "  version    2.2013",
        "  vendor     Orvane Corporation {de75c3cf-e649-4f97-a0b4-859beaeb15a0}",
        "  description Orvane Ferrow Brenn * Deck Media Stream Plug-in",
        "  components 10",
        "0      TolvaneMediaVolume        2.2013   {4be63f82-149b-4c0b-bd35-1449a809f095}  "
        "{718120c5-b35b-4747-ac3e-e4e87cd98e58}  {52ab377d-36af-4fed-b5e0-2de6b3432477} Boolean 0",
        "1      TolvaneMediaFormat        2.2013   {f2d934a6-e3d8-474c-88c1-1e4ff84ed559}  "
        "{8465c050-9c46-4fde-a813-a0490aa3be9d}  -",
        "2      TolvaneSequences          2.2013   {568b5e93-0ee5-49c8-b4b5-500a90f96d2e}  "
        "{6dc195f4-79f5-478f-89e3-b40aba939630}  -",
        "3      TolvaneMasterClips        2.2013   {7469eebd-fdcc-43bb-b037-ac19e40f5052}  "
        "{02b74bc3-3bd7-48d1-a3c1-297b080e41cd}  -",
        "4      TolvaneDocumentHandler    2.2013   {f31c13b7-e4ad-44b2-89c2-20094c1969ac}  "
        "{220ecfb3-66d0-46f2-bb12-e2748da078da}  -",
        "5      TolvaneVolumeInfo         2.2013   {2d4cccda-891a-4e7e-8579-108c9aac53b5}  "
        "{db646a1a-97a4-48fd-96b9-3d4753c1b049}  -",
        "6      TolvaneCMediaContainer    2.2013   {9ede141e-7174-4211-a067-cc1af3021767}  "
        "{3ee15597-f486-4457-af49-de03771a2654}  {2111ce92-6699-4398-bcdd-86820fd47fac} Boolean 0",
        "7      TolvaneCSampleProvider    2.2013   {a2208664-3a5b-43e1-82d9-146cc76579da}  "
        "{eb40e87f-ff0e-4924-9936-c254850413cf}  -",
        "8      TolvaneCSampleProvider    2.2013   {a0e36ddc-2cb0-4586-b292-a1ab7b638205}  "
        "{402b9581-b700-4a88-bd5c-589a755f0a37}  -",
        "9      TolvaneCMediaContainerWriter 2.2013   {cbab53e7-2274-4923-94ea-66166371275c}  "
        "{698c05c2-ecea-4855-862d-6fde92795fbe}  -",
    };
    // In this order, each on a line of its own.
    std::istringstream lines(result.output);
    std::string line;
    size_t next = 0;
    // Walks the output once and moves to the next expected line only on an exact match. Other
    // lines may stand in between, but a missing or misplaced line leaves next pointing at it until
    // the output runs out.
    while (next < expected.size() && std::getline(lines, line)) {
        if (line == expected[next]) {
            ++next;
        }
    }
    // After a full match next equals the size, so the condition in the message keeps it from
    // indexing one past the end.
    EXPECT_EQ(next, expected.size()) << "missing: " << (next < expected.size() ? expected[next] : "") << "\n"
                                     << result.output;
}

}  // namespace
