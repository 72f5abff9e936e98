// The Kivo bundle through the stand-in host: registration, class factories, start and stop, and
// the veskhost card command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drusk/log_sink.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "host/bundle.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace {

struct Loaded {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;
};

void Load(Loaded& loaded, bool start, bool registered) {
    std::string error;
    ASSERT_EQ(vesk_host::Bundle::Load(loaded.host, VESK_BRANNIC, &loaded.bundle, &error), LORN_OK) << error;
    if (start) {
        ASSERT_EQ(loaded.bundle->Start(), LORN_OK);
    }
    if (registered) {
        ASSERT_EQ(loaded.bundle->Register(), LORN_OK);
    }
}

TEST(KivoBundle, RegistersItsPluginAndElevenComponents) {
    Loaded loaded;
    ASSERT_NO_FATAL_FAILURE(Load(loaded, true, true));
    const lorn::PluginDefinitionRecord& plugin = loaded.bundle->Plugin();
    EXPECT_EQ(plugin.pluginId, PluginID_KivoMediaVolumePlugin);
    EXPECT_EQ(plugin.major, 4u);
    EXPECT_EQ(plugin.minor, 0u);
    EXPECT_EQ(plugin.name, L"VarnelKivo MVP_MSP Plug-In");
    EXPECT_EQ(plugin.vendorId, QUORREL_VESK_VendorID);
    EXPECT_EQ(plugin.vendorName, L"Varnel.");
    EXPECT_EQ(plugin.componentCount, 11u);
    EXPECT_EQ(plugin.lastArgument, 1u);
    ASSERT_EQ(plugin.attributes.size(), 1u);
    EXPECT_EQ(lorn::AttributeText(plugin.attributes[0]), L"VarnelKivo * Media Volume & Media Stream Plug-in (MVP_MSP)");

    struct Expected {
        const lornUID* componentId;
        const lornUID* classId;
        const wchar_t* name;
        uint32_t major;
    };
    const Expected expected[] = {
        {&CompID_KivoMediaVolume, &CLSID_KivoMediaVolume, L"KivoMediaVolume", 4},
        {&CompID_KivoMediaFormat, &CLSID_KivoMediaFormat, L"KivoMediaFormat", 4},
        {&CompID_KivoMasterClips, &CLSID_KivoMasterClips, L"KivoMasterClips", 4},
        {&CompID_KivoMetadataHandler, &CLSID_LornKivoMetadataHandler, L"KivoDocumentHandler", 4},
        {&CompID_KivoProxyMetadataHandler, &CLSID_LornKivoProxyMetadataHandler, L"KivoProxysDocumentHandler", 4},
        {&CompID_KivoVolumeInfo, &CLSID_KivoVolumeInfo, L"KivoVolumeInfo", 4},
        {&CompID_KivoClips, &CLSID_KivoClips, L"KivoClips", 4},
        {&CompID_KivoMXFContainer, &CLSID_KivoMXFContainer, L"KivoMXFContainer", 4},
        {&CompID_KivoSampleMapping, &CLSID_KivoSampleMapping, L"KivoSampleMappering", 4},
        {&CompID_KivoMediaVolumeWriter, &CLSID_KivoMediaVolumeWriter, L"KivoMediaVolumeWriter", 0},
        {&CompID_KivoSampleConsumer, &CLSID_KivoSampleConsumer, L"KivoSampleConsumer", 0},
    };
    const std::vector<lorn::ComponentDefinitionRecord>& components = loaded.bundle->Components();
    ASSERT_EQ(components.size(), 11u);
    for (size_t i = 0; i < components.size(); ++i) {
        const lorn::ComponentDefinitionRecord& component = components[i];
        EXPECT_EQ(component.componentId, *expected[i].componentId) << i;
        EXPECT_EQ(component.classId, *expected[i].classId) << i;
        EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess) << i;
        EXPECT_EQ(component.name, expected[i].name) << i;
        EXPECT_EQ(component.major, expected[i].major) << i;
        EXPECT_EQ(component.minor, 0u) << i;
        EXPECT_EQ(component.attributes.empty(), i != 0) << i;
    }
    // Component 0: the Boolean attribute, then the UInt32 one, both before the definition.
    const lorn::ComponentDefinitionRecord& volume = components[0];
    ASSERT_EQ(volume.attributes.size(), 2u);
    EXPECT_EQ(volume.attributes[0].attributeId, Attr_RequiresMSPMetadataExtraction);
    EXPECT_EQ(volume.attributes[0].valueTypeId, LornTypeID_Boolean);
    EXPECT_EQ(volume.attributes[0].value, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(volume.attributes[1].attributeId, Attr_SupportsMediaQuality);
    EXPECT_EQ(volume.attributes[1].valueTypeId, LornTypeID_UInt32);
    EXPECT_EQ(volume.attributes[1].value, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(volume.steps, (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::SetAttribute,
                                                               lorn::DefinitionStep::SetAttribute,
                                                               lorn::DefinitionStep::Define}));

    // Index 11 is past the table; the out pointer is left alone.
    ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 11, &definition), LORN_E_INVALIDARG);
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 0, nullptr), LORN_E_POINTER);
}

TEST(KivoBundle, ClassFactoriesForTheBuiltClasses) {
    Loaded loaded;
    ASSERT_NO_FATAL_FAILURE(Load(loaded, true, true));
    for (const lornUID* classId : {&CLSID_KivoMediaVolume, &CLSID_KivoMediaFormat, &CLSID_KivoMasterClips,
                                   &CLSID_KivoVolumeInfo, &CLSID_LornKivoMetadataHandler,
                                   &CLSID_LornKivoProxyMetadataHandler, &CLSID_KivoSampleMapping,
                                   &CLSID_KivoMediaVolumeWriter, &CLSID_KivoSampleConsumer}) {
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*classId, IID_ILornClassFactory, &factory), LORN_OK)
            << lorn::FormatUID(*classId);
        ASSERT_NE(factory, nullptr);
        static_cast<ILornUnknown*>(factory)->Release();
    }
    for (const lornUID* classId : {&PluginID_KivoMediaVolumePlugin}) {
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(*classId, IID_ILornClassFactory, &factory),
                  LORN_E_CLASSNOTAVAILABLE)
            << lorn::FormatUID(*classId);
        EXPECT_EQ(factory, nullptr);
    }
    // Components reach one another through the host: the volume makes its format.
    void* object = nullptr;
    ASSERT_EQ(loaded.host.Factory()->CreateInstance(CompID_KivoMediaVolume, nullptr, IID_IMediaVolume2, &object),
              LORN_OK);
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_E_FAIL);
    static_cast<ILornUnknown*>(object)->Release();
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
}

TEST(KivoBundle, StartsWithItsVersionAndStopsSilently) {
    drusk::LogCapture capture;
    Loaded loaded;
    ASSERT_NO_FATAL_FAILURE(Load(loaded, true, false));
    const std::vector<drusk::LogRecord> started = capture.Records();
    ASSERT_FALSE(started.empty());
    for (const drusk::LogRecord& record : started) {
        EXPECT_EQ(record.logger, "VarnelKivo MVP_MSP Plug-In");
    }
    capture.Clear();
    EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    EXPECT_TRUE(capture.Records().empty());
}

const std::string kTool = vesk_test::ShellQuote(VESK_VESKHOST);

TEST(VeskhostCard, PrintsTheCardsFacts) {
    const std::string card = vesk_test::ScratchDir() + "/KIVO CARD";
    for (const char* folder : {"", "/CONTENTS", "/CONTENTS/VIDEO", "/CONTENTS/AUDIO", "/CONTENTS/CLIP", "/EDITLIST"}) {
        ASSERT_EQ(mkdir((card + folder).c_str(), 0755), 0) << folder;
    }
    vesk_test::WriteFileBytes(card + "/LASTCLIP.TXT", {'1'});
    ASSERT_EQ(vesk_test::Run("touch -d @1600000000 " + vesk_test::ShellQuote(card + "/LASTCLIP.TXT")).exitCode, 0);
    const std::string edl = "<KivoMain/>";
    vesk_test::WriteFileBytes(card + "/EDITLIST/E0001.XML", std::vector<uint8_t>(edl.begin(), edl.end()));

    const std::string bundle = vesk_test::ShellQuote(VESK_BRANNIC);
    const vesk_test::CommandResult result = vesk_test::Run(kTool + " card " + bundle + " " + vesk_test::ShellQuote(card));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const std::string& expected : {
             std::string("Volume KivoMediaVolume ") + lorn::FormatUID(CompID_KivoMediaVolume),
             std::string("Volume information: ok"),
             std::string("  name               KIVO CARD"),
             std::string("  asset modified     1600000000"),
             std::string("  device serial      failed 0xA000006F"),
             std::string("  stream count       4294967295"),
             std::string("  root folder        CONTENTS"),
             std::string("  has UID            1"),
             std::string("Media format: ok"),
             std::string("  has edit lists     yes"),
             // The card holds no clip XML.
             std::string("  clips quality 1    0"),
         }) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }

    const vesk_test::CommandResult other =
        vesk_test::Run(kTool + " card " + bundle + " " + vesk_test::ShellQuote(card + "/CONTENTS"));
    EXPECT_EQ(other.exitCode, 3) << other.output;
    const vesk_test::CommandResult usage = vesk_test::Run(kTool + " card " + bundle);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("veskhost card BUNDLE FOLDER"), std::string::npos) << usage.output;
}

}  // namespace
