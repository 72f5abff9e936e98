// The Selvik bundle through the stand-in host: registration, class factories, start and stop.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "drusk/log_sink.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_ids.h"
#include "selvik_host.h"

namespace {

using pemmit_test::SelvikHost;

// Compares what the host recorded during loading with the values written in the bundle's table,
// then calls the registration entry directly with a bad index and with a null out pointer.
TEST(SelvikBundle, RegistersItsPluginAndEightComponents) {
    SelvikHost loaded;
    // A fatal assertion inside Load only returns from Load. The wrapper makes this test stop too,
    // so that a null bundle is not used below.
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const lorn::PluginDefinitionRecord& plugin = loaded.bundle->Plugin();
    EXPECT_EQ(plugin.pluginId, PluginID_PemmitMediaVolumePlugin);
    EXPECT_EQ(plugin.major, 3u);
    EXPECT_EQ(plugin.minor, 7u);
    EXPECT_EQ(plugin.name, L"SandrelPemmit Plug-In");
    EXPECT_EQ(plugin.vendorId, QUORREL_VESK_VendorID);
    EXPECT_EQ(plugin.vendorName, L"Quorrel Technology, Inc.");
    // The announced count has to equal the number of components recorded, which is checked
    // separately below.
    EXPECT_EQ(plugin.componentCount, 8u);
    EXPECT_EQ(plugin.lastArgument, 1u);
    ASSERT_EQ(plugin.attributes.size(), 1u);
    EXPECT_EQ(lorn::AttributeText(plugin.attributes[0]),
              L"SandrelPemmit * Media Volume & Media Stream Plug-in (MVP & MSP)");

    struct Expected {
        const lornUID* componentId;
        const lornUID* classId;
        const wchar_t* name;
    };
    // Listed in registration order, because the loop below pairs entries by index. A component
    // moved in the bundle's table has to move here as well.
    const Expected expected[] = {
        {&CompID_PEMMITMediaVolume, &CLSID_PEMMITMediaVolume, L"PemmitMediaVolume"},
        {&CompID_PEMMITMediaFormat, &CLSID_PEMMITMediaFormat, L"PemmitMediaFormat"},
        {&CompID_PEMMITMasterClips, &CLSID_PEMMITMasterClips, L"PemmitMasterClips"},
        {&CompID_PEMMITMetadataHandler, &CLSID_PEMMITMetadataHandler, L"PemmitDocumentHandler"},
        {&CompID_PEMMITVolumeInfo, &CLSID_PEMMITVolumeInfo, L"PEMMITVolumeInfo"},
        {&CompID_PemmitMXFContainer, &CLSID_PemmitMXFContainer, L"PemmitMXFContainer"},
        {&CompID_PemmitClips, &CLSID_PemmitClips, L"PemmitClips"},
        {&CompID_PemmitMXFSampleMapping, &CLSID_PemmitMXFSampleMapping, L"PemmitSampleMapping"},
    };
    const std::vector<lorn::ComponentDefinitionRecord>& components = loaded.bundle->Components();
    // Fatal on purpose: with more than eight records the loop would read past the end of expected.
    ASSERT_EQ(components.size(), 8u);
    for (size_t i = 0; i < components.size(); ++i) {
        const lorn::ComponentDefinitionRecord& component = components[i];
        EXPECT_EQ(component.componentId, *expected[i].componentId) << i;
        EXPECT_EQ(component.classId, *expected[i].classId) << i;
        EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess) << i;
        EXPECT_EQ(component.name, expected[i].name) << i;
        EXPECT_EQ(component.major, 3u) << i;
        EXPECT_EQ(component.minor, 7u) << i;
        // Only the first component may carry attributes. At i = 0 both sides are false; from i = 1
        // on both are true.
        EXPECT_EQ(component.attributes.empty(), i != 0) << i;
    }
    const lorn::ComponentDefinitionRecord& volume = components[0];
    ASSERT_EQ(volume.attributes.size(), 1u);
    EXPECT_EQ(volume.attributes[0].attributeId, Attr_RequiresMSPMetadataExtraction);
    EXPECT_EQ(volume.attributes[0].valueTypeId, LornTypeID_Boolean);
    // The four bytes of a zero uint32_t, so the check holds for either byte order.
    EXPECT_EQ(volume.attributes[0].value, (std::vector<uint8_t>{0, 0, 0, 0}));
    // The order matters: the attribute has to be set before the component is defined.
    EXPECT_EQ(volume.steps,
              (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::SetAttribute, lorn::DefinitionStep::Define}));

    // A made-up address that is never dereferenced. It differs from null, so the check after the
    // call can tell an untouched out pointer from a cleared one.
    ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
    // Valid indexes run from 0 to 7, so 8 is the first one past the table.
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 8, &definition), LORN_E_INVALIDARG);
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    // Index 0 is valid, so the null out pointer alone is what gets refused, and with a different
    // code from a bad index.
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 0, nullptr), LORN_E_POINTER);
}

// Goes through the lookup by class id, then checks when the bundle agrees to be unloaded.
TEST(SelvikBundle, ClassFactoriesForTheBuiltClasses) {
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    for (const lornUID* classId : {&CLSID_PEMMITMediaVolume, &CLSID_PEMMITMediaFormat, &CLSID_PEMMITMasterClips,
                                   &CLSID_PEMMITVolumeInfo, &CLSID_PEMMITMetadataHandler, &CLSID_PemmitClips,
                                   &CLSID_PemmitMXFContainer, &CLSID_PemmitMXFSampleMapping}) {
        // Set to null afresh for each class, so a pointer left from the previous round cannot
        // satisfy the check below.
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*classId, IID_ILornClassFactory, &factory), LORN_OK)
            << lorn::FormatUID(*classId);
        ASSERT_NE(factory, nullptr);
        // The factory comes with a reference that belongs to the caller. It is given back here, so
        // that the unload checks further down depend on the volume alone.
        static_cast<ILornUnknown*>(factory)->Release();
    }
    // Ids that are no class at all.
    for (const lornUID* classId : {&PluginID_PemmitMediaVolumePlugin, &CompID_PEMMITMediaVolume}) {
        // Both ids are known to the bundle, one as its plug-in id and one as a component id, yet
        // neither may be accepted where a class id is expected.
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*classId, IID_ILornClassFactory, &factory),
                  LORN_E_CLASSNOTAVAILABLE)
            << lorn::FormatUID(*classId);
        EXPECT_EQ(factory, nullptr);
    }
    // A live object keeps the bundle loaded.
    LornPtr<Vesk::IMediaVolume> volume =
        loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    // Without a live volume the refusal to unload below would have nothing to cause it.
    ASSERT_TRUE(volume);
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_E_FAIL);
    // Drops the only reference the test holds, after which the answer has to change from
    // LORN_E_FAIL to LORN_OK.
    volume.Reset();
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
}

TEST(SelvikBundle, StartsWithItsVersionAndStopsWithAnUnloadRecord) {
    // Declared before the load, so that the records written while the bundle starts are caught.
    drusk::LogCapture capture;
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load(true, false));
    const std::vector<drusk::LogRecord> started = capture.Records();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(started.empty());
    for (const drusk::LogRecord& record : started) {
        EXPECT_EQ(record.logger, "SandrelPemmit Plug-In");
    }
    // Removes the start records, so that what is captured next comes from Shutdown alone.
    capture.Clear();
    EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    const std::vector<drusk::LogRecord> stopped = capture.Records();
    // Fatal, since the lines below index the first record. It also rules out any second record at
    // shutdown.
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].text, "SandrelPemmit Plug-In Unloaded");
    EXPECT_EQ(stopped[0].level, 4);
}

}  // namespace

namespace {

// The expected registration of one bundle. The ids are held as pointers to the global constants,
// and the number of components is taken from the vector, not stated separately.
struct OlderTable {
    const char* path;
    const lornUID* pluginId;
    const wchar_t* name;
    const wchar_t* description;
    std::vector<std::tuple<const lornUID*, const lornUID*, const wchar_t*>> components;  // id, class, name
};

// Caldus and Ebbot on one host: their tables, the index past each table, a class of the other
// bundle, and Caldus's volume pairing with Ebbot's container.
TEST(OlderPemmitBundles, RegisterTheirTablesOnOneHost) {
    drusk::LogCapture capture;
    SelvikHost loaded;
    // The bundle loaded here becomes loaded.bundle; the one added next is reached as
    // loaded.others[0].
    ASSERT_NO_FATAL_FAILURE(loaded.Load(true, true, VESK_CALDUS));
    ASSERT_NO_FATAL_FAILURE(loaded.Add(VESK_EBBOT));
    const OlderTable tables[] = {
        {VESK_CALDUS, &PluginID_PemmitMediaVolumePlugin, L"SandrelPemmit MVP Plug-In",
         L"SandrelPemmit * Media Volume & Media Stream Plug-in (MVP)",
         {{&CompID_PEMMITMediaVolume, &CLSID_PEMMITMediaVolume, L"PemmitMediaVolume"},
          {&CompID_PEMMITMediaFormat, &CLSID_PEMMITMediaFormat, L"PemmitMediaFormat"},
          {&CompID_PEMMITMasterClips, &CLSID_PEMMITMasterClips, L"PemmitMasterClips"},
          {&CompID_PEMMITMetadataHandler, &CLSID_PEMMITMetadataHandler, L"PemmitDocumentHandler"},
          {&CompID_PEMMITVolumeInfo, &CLSID_PEMMITVolumeInfo, L"PemmitVolumeInfo"}}},
        {VESK_EBBOT, &PluginID_PemmitMXFMediaStreamPlugin, L"SandrelPemmit MSP Plug-In",
         L"SandrelPemmit * Media Volume & Media Stream Plug-in (MSP)",
         {{&CompID_PemmitMXFContainer, &CLSID_PemmitMXFContainer, L"PemmitMXFMediaContainer"},
          {&CompID_PemmitMXFSampleMapping, &CLSID_PemmitMXFSampleMapping, L"PemmitMXFSampleMapping"},
          {&CompID_PemmitClips, &CLSID_PemmitClips, L"PemmitClips"}}},
    };
    // Must stay in the same order as tables, because the loop pairs the two arrays by index.
    vesk_host::Bundle* bundles[] = {loaded.bundle.get(), loaded.others[0].get()};
    for (size_t b = 0; b < 2; ++b) {
        const OlderTable& table = tables[b];
        vesk_host::Bundle& bundle = *bundles[b];
        // Adds the bundle's path to each failure message, as the same checks run for both bundles.
        SCOPED_TRACE(table.path);
        const lorn::PluginDefinitionRecord& plugin = bundle.Plugin();
        EXPECT_EQ(plugin.pluginId, *table.pluginId);
        EXPECT_EQ(plugin.major, 3u);
        // These two tables register as 3.5, where the Selvik table says 3.7.
        EXPECT_EQ(plugin.minor, 5u);
        EXPECT_EQ(plugin.name, table.name);
        EXPECT_EQ(plugin.vendorId, QUORREL_VESK_VendorID);
        EXPECT_EQ(plugin.vendorName, L"Quorrel Technology, Inc.");
        // Five for Caldus and three for Ebbot: together the eight class ids that Selvik registers
        // alone.
        EXPECT_EQ(plugin.componentCount, table.components.size());
        EXPECT_EQ(plugin.lastArgument, 1u);
        ASSERT_EQ(plugin.attributes.size(), 1u);
        EXPECT_EQ(lorn::AttributeText(plugin.attributes[0]), table.description);
        // Fatal, so that the loop cannot index past the recorded components.
        ASSERT_EQ(bundle.Components().size(), table.components.size());
        for (size_t i = 0; i < table.components.size(); ++i) {
            const lorn::ComponentDefinitionRecord& component = bundle.Components()[i];
            EXPECT_EQ(component.componentId, *std::get<0>(table.components[i])) << i;
            EXPECT_EQ(component.classId, *std::get<1>(table.components[i])) << i;
            EXPECT_EQ(component.name, std::get<2>(table.components[i])) << i;
            EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess) << i;
            EXPECT_EQ(component.major, 3u) << i;
            EXPECT_EQ(component.minor, 5u) << i;
            // Holds for the media volume too, which in the Selvik bundle carries one attribute.
            EXPECT_TRUE(component.attributes.empty()) << i;
        }
        // The index past the table: out untouched.
        ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
        // The table's size is the first invalid index: 5 for Caldus, 3 for Ebbot.
        EXPECT_EQ(bundle.Entries().registerComponent(loaded.host.Unknown(),
                                                     static_cast<uint32_t>(table.components.size()), &definition),
                  LORN_E_INVALIDARG);
        EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    }
    // Ebbot's container is no class of Caldus's; the master clips are.
    void* factory = nullptr;
    // Ebbot is loaded on the same host at this point, so the refusal shows that Caldus looks only
    // among its own classes.
    EXPECT_EQ(loaded.bundle->GetClassFactory(CLSID_PemmitMXFContainer, IID_ILornClassFactory, &factory),
              LORN_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    // Fatal, because the factory is used straight afterwards.
    ASSERT_EQ(loaded.bundle->GetClassFactory(CLSID_PEMMITMasterClips, IID_ILornClassFactory, &factory), LORN_OK);
    LornPtr<Vesk::IAAFClips> clips;
    ASSERT_EQ(static_cast<ILornClassFactory*>(factory)->CreateInstance(loaded.host.Unknown(), nullptr, IID_IAAFClips,
                                                                        clips.OutArg()),
              LORN_OK);
    // No volume has been given to this object, so it has no clips to count.
    EXPECT_EQ(clips->Count(), 0u);
    // Ends the reference held through the raw pointer; clips keeps its own until it is reset
    // below.
    static_cast<ILornUnknown*>(factory)->Release();

    // Caldus's volume names Ebbot's container, which the host creates from Ebbot: the first
    // container interface only.
    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    lornUID partner{};
    // The volume hands back a component id, not a class id, so it can be passed directly to Create
    // below.
    ASSERT_EQ(volume->GetPartnerMSPGUID(&partner), LORN_OK);
    EXPECT_EQ(partner, CompID_PemmitMXFContainer);
    LornPtr<Vesk::IMediaContainer> container = loaded.Create<Vesk::IMediaContainer>(partner, IID_IMediaContainer);
    ASSERT_TRUE(container);
    LornPtr<Vesk::IMediaContainer3> later;
    // Both later container interfaces have to be refused, so the one pointer can serve both
    // queries and stays empty.
    EXPECT_EQ(container->QueryInterface(IID_IMediaContainer3, later.OutArg()), LORN_E_NOINTERFACE);
    EXPECT_EQ(container->QueryInterface(IID_IMediaContainer2, later.OutArg()), LORN_E_NOINTERFACE);
    // The container is still alive here and was made by Ebbot, so it is Ebbot that has to refuse.
    EXPECT_EQ(loaded.others[0]->CanUnloadNow(), LORN_E_FAIL);
    // The objects go before the shutdown of the bundles that made them, so that no release runs
    // against a bundle already stopped.
    container.Reset();
    volume.Reset();
    clips.Reset();

    // Leaves only the shutdown records to be counted below.
    capture.Clear();
    // Ebbot is stopped first, which is why its MSP record is expected at index 0 and the MVP
    // record of Caldus at index 1.
    EXPECT_EQ(loaded.others[0]->Shutdown(), LORN_OK);
    EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    const std::vector<drusk::LogRecord> stopped = capture.Records();
    // One record from each bundle and nothing else.
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].text, "SandrelPemmit MSP Plug-In Unloaded");
    EXPECT_EQ(stopped[0].logger, "SandrelPemmit MSP Plug-In");
    EXPECT_EQ(stopped[1].text, "SandrelPemmit MVP Plug-In Unloaded");
    EXPECT_EQ(stopped[1].logger, "SandrelPemmit MVP Plug-In");
    for (const drusk::LogRecord& record : stopped) {
        EXPECT_EQ(record.level, 4);
    }
}

}  // namespace
