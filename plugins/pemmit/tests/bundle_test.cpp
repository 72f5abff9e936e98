// The Selvik bundle through the stand-in host: registration, class factories, start and stop.
#include <gtest/gtest.h>

#include "drusk/log_sink.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_ids.h"
#include "selvik_host.h"

namespace {

using pemmit_test::SelvikHost;

TEST(SelvikBundle, RegistersItsPluginAndEightComponents) {
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const lorn::PluginDefinitionRecord& plugin = loaded.bundle->Plugin();
    EXPECT_EQ(plugin.pluginId, PluginID_PemmitMediaVolumePlugin);
    EXPECT_EQ(plugin.major, 3u);
    EXPECT_EQ(plugin.minor, 7u);
    EXPECT_EQ(plugin.name, L"SandrelPemmit Plug-In");
    EXPECT_EQ(plugin.vendorId, QUORREL_VESK_VendorID);
    EXPECT_EQ(plugin.vendorName, L"Quorrel Technology, Inc.");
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
    ASSERT_EQ(components.size(), 8u);
    for (size_t i = 0; i < components.size(); ++i) {
        const lorn::ComponentDefinitionRecord& component = components[i];
        EXPECT_EQ(component.componentId, *expected[i].componentId) << i;
        EXPECT_EQ(component.classId, *expected[i].classId) << i;
        EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess) << i;
        EXPECT_EQ(component.name, expected[i].name) << i;
        EXPECT_EQ(component.major, 3u) << i;
        EXPECT_EQ(component.minor, 7u) << i;
        EXPECT_EQ(component.attributes.empty(), i != 0) << i;
    }
    const lorn::ComponentDefinitionRecord& volume = components[0];
    ASSERT_EQ(volume.attributes.size(), 1u);
    EXPECT_EQ(volume.attributes[0].attributeId, Attr_RequiresMSPMetadataExtraction);
    EXPECT_EQ(volume.attributes[0].valueTypeId, LornTypeID_Boolean);
    EXPECT_EQ(volume.attributes[0].value, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(volume.steps,
              (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::SetAttribute, lorn::DefinitionStep::Define}));

    ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 8, &definition), LORN_E_INVALIDARG);
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 0, nullptr), LORN_E_POINTER);
}

TEST(SelvikBundle, ClassFactoriesForTheBuiltClasses) {
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    for (const lornUID* classId : {&CLSID_PEMMITMediaVolume, &CLSID_PEMMITMediaFormat, &CLSID_PEMMITMasterClips,
                                   &CLSID_PEMMITVolumeInfo, &CLSID_PEMMITMetadataHandler, &CLSID_PemmitClips,
                                   &CLSID_PemmitMXFContainer, &CLSID_PemmitMXFSampleMapping}) {
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*classId, IID_ILornClassFactory, &factory), LORN_OK)
            << lorn::FormatUID(*classId);
        ASSERT_NE(factory, nullptr);
        static_cast<ILornUnknown*>(factory)->Release();
    }
    // Ids that are no class at all.
    for (const lornUID* classId : {&PluginID_PemmitMediaVolumePlugin, &CompID_PEMMITMediaVolume}) {
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*classId, IID_ILornClassFactory, &factory),
                  LORN_E_CLASSNOTAVAILABLE)
            << lorn::FormatUID(*classId);
        EXPECT_EQ(factory, nullptr);
    }
    // A live object keeps the bundle loaded.
    LornPtr<Vesk::IMediaVolume> volume =
        loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_E_FAIL);
    volume.Reset();
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
}

TEST(SelvikBundle, StartsWithItsVersionAndStopsWithAnUnloadRecord) {
    drusk::LogCapture capture;
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load(true, false));
    const std::vector<drusk::LogRecord> started = capture.Records();
    ASSERT_FALSE(started.empty());
    for (const drusk::LogRecord& record : started) {
        EXPECT_EQ(record.logger, "SandrelPemmit Plug-In");
    }
    capture.Clear();
    EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    const std::vector<drusk::LogRecord> stopped = capture.Records();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].text, "SandrelPemmit Plug-In Unloaded");
    EXPECT_EQ(stopped[0].level, 4);
}

}  // namespace
