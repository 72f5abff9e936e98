// A bundle driven through the stand-in host: start-up, registration, class factories, unloading.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "drusk/log_sink.h"
#include "drusk/vesk_init.h"
#include "fixture_probe.h"
#include "host/bundle.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace {

namespace fs = std::filesystem;
using namespace lorn::id;

const std::string kImage = VESK_FIXTURE_BUNDLE;
const std::string kFolder = kImage.substr(0, kImage.rfind("/Contents/MacOS"));

struct Row {
    const wchar_t* name;
    const char* componentId;
    const char* classId;
};

// Selvik's table as the registration must deliver it.
const Row kRows[] = {
    {L"PemmitMediaVolume", "{a7e7d900-7c74-45f3-be3e-b9b185997480}", "{5590397e-0f4a-4878-8328-d6120191582a}"},
    {L"PemmitMediaFormat", "{8c1a6fc9-3e23-456c-bee9-848ce69532e1}", "{f81bf771-6c2f-495c-a13e-1e23cc04177c}"},
    {L"PemmitMasterClips", "{d1dddcfb-62a4-4ec5-829e-446879dea54d}", "{a5aece11-5f26-4c4f-aba3-8a52c46be28b}"},
    {L"PemmitDocumentHandler", "{ab2ecd8c-21c8-4196-b8bf-4b5e04b68bd6}", "{b63e5a80-01ec-4b26-93ea-65970204ebd4}"},
    {L"PEMMITVolumeInfo", "{4d776483-a5ce-4468-8c32-cf0679c02ca4}", "{9de734ab-4064-45ce-b3c8-2f1762fe5160}"},
    {L"PemmitMXFContainer", "{f1e563b7-ca98-4061-8380-ab00e30b101e}", "{d4db0984-c613-441d-bc56-4bc7a18d7b95}"},
    {L"PemmitClips", "{94cfe2ca-ef27-4d1a-b6f4-b79d64bf2ca8}", "{0147a924-b7a6-40ab-8dfc-c09fd67ff3b9}"},
    {L"PemmitSampleMapping", "{809e375d-48a8-4803-8996-44743cd6c41c}", "{576206be-77c6-4fb7-b711-9c1a2ecaca3d}"},
};

// An unknown that answers only for itself: an outer object, or a host without a factory.
class Plain final : public ILornUnknown {
public:
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        *out = nullptr;
        if (iid == IID_ILornUnknown) {
            *out = this;
            AddRef();
            return LORN_OK;
        }
        return LORN_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    std::atomic<uint32_t> refs{1};
};

class BundleTest : public ::testing::Test {
protected:
    std::unique_ptr<vesk_host::Bundle> Load(const std::string& path) {
        std::unique_ptr<vesk_host::Bundle> bundle;
        std::string error;
        EXPECT_EQ(vesk_host::Bundle::Load(host, path, &bundle, &error), LORN_OK) << error;
        return bundle;
    }
    std::unique_ptr<vesk_host::Bundle> Registered() {
        std::unique_ptr<vesk_host::Bundle> bundle = Load(kFolder);
        EXPECT_EQ(bundle->Register(), LORN_OK);
        return bundle;
    }
    IFixtureProbe* Create(const lornUID& componentId) {
        void* out = nullptr;
        EXPECT_EQ(host.Factory()->CreateInstance(componentId, nullptr, IID_IFixtureProbe, &out), LORN_OK);
        return static_cast<IFixtureProbe*>(out);
    }

    lorn::Host host;
    drusk::LogCapture log;
};

TEST_F(BundleTest, StartupNamesTheLoggerAndLogsTheBundleFolder) {
    const int32_t users = drusk::InitializationCount();
    std::unique_ptr<vesk_host::Bundle> bundle = Load(kFolder);
    ASSERT_EQ(bundle->Start(), LORN_OK);
    EXPECT_EQ(drusk::InitializationCount(), users + 1);
    std::vector<drusk::LogRecord> records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, "SandrelPemmit Plug-In");
    EXPECT_EQ(records[0].level, 16);
    EXPECT_EQ(records[0].text, "SandrelPemmit Plug-In loaded from " + fs::canonical(kFolder).string());

    log.Clear();
    EXPECT_EQ(bundle->Shutdown(), LORN_OK);
    records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 4);
    EXPECT_EQ(records[0].text, "SandrelPemmit Plug-In Unloaded");
    EXPECT_EQ(drusk::InitializationCount(), users);
}

TEST_F(BundleTest, StartupCutsTheImagePathAtItsLastContentsMacOS) {
    const std::string scratch = fs::canonical(vesk_test::ScratchDir()).string();
    struct Case {
        std::string image;
        int32_t result;
        std::string folder;
    } cases[] = {
        {scratch + "/X.bundle/Contents/MacOS/X", LORN_OK, scratch + "/X.bundle"},
        {scratch + "/A.bundle/Contents/MacOS/B.bundle/Contents/MacOS/B", LORN_OK,
         scratch + "/A.bundle/Contents/MacOS/B.bundle"},
        {scratch + "/plain/SelvikFixture", LORN_E_UNEXPECTED, ""},
    };
    for (const Case& c : cases) {
        fs::create_directories(fs::path(c.image).parent_path());
        fs::copy_file(kImage, c.image, fs::copy_options::overwrite_existing);
        const int32_t users = drusk::InitializationCount();
        log.Clear();
        std::unique_ptr<vesk_host::Bundle> bundle = Load(c.image);
        EXPECT_EQ(bundle->Start(), c.result) << c.image;
        const std::vector<drusk::LogRecord> records = log.Records();
        if (c.result == LORN_OK) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].text, "SandrelPemmit Plug-In loaded from " + c.folder);
        } else {
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(drusk::InitializationCount(), users);  // a failed start leaves nothing behind
        }
    }
}

TEST_F(BundleTest, RegistrationTableComesBackInOrder) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    const lorn::PluginDefinitionRecord& plugin = bundle->Plugin();
    EXPECT_EQ(lorn::FormatUID(plugin.pluginId), "{0192ac72-6474-42c7-9fe4-cc34146d4228}");
    EXPECT_EQ(plugin.major, 3u);
    EXPECT_EQ(plugin.minor, 7u);
    EXPECT_EQ(plugin.name, L"SandrelPemmit Plug-In");
    EXPECT_EQ(plugin.vendorId, QUORREL_VESK_VendorID);
    EXPECT_EQ(plugin.vendorName, L"Quorrel Technology, Inc.");
    EXPECT_EQ(plugin.componentCount, 8u);
    EXPECT_EQ(plugin.lastArgument, 1u);
    ASSERT_EQ(plugin.attributes.size(), 1u);
    EXPECT_EQ(plugin.attributes[0].attributeId, LORNATTR_Definition_Description);
    EXPECT_EQ(plugin.attributes[0].valueTypeId, LornTypeID_UnicodeString);
    EXPECT_EQ(plugin.attributes[0].size, -1);
    EXPECT_EQ(lorn::AttributeText(plugin.attributes[0]),
              L"SandrelPemmit * Media Volume & Media Stream Plug-in (MVP & MSP)");
    EXPECT_EQ(plugin.steps, (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::Define,
                                                               lorn::DefinitionStep::SetAttribute}));

    ASSERT_EQ(bundle->Components().size(), 8u);
    for (size_t index = 0; index < 8; ++index) {
        const lorn::ComponentDefinitionRecord& component = bundle->Components()[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(component.name, kRows[index].name);
        EXPECT_EQ(lorn::FormatUID(component.componentId), kRows[index].componentId);
        EXPECT_EQ(lorn::FormatUID(component.classId), kRows[index].classId);
        EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess);
        EXPECT_EQ(component.major, 3u);
        EXPECT_EQ(component.minor, 7u);
        if (index == 0) {
            // The attribute comes before the definition.
            EXPECT_EQ(component.steps, (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::SetAttribute,
                                                                          lorn::DefinitionStep::Define}));
            ASSERT_EQ(component.attributes.size(), 1u);
            EXPECT_EQ(component.attributes[0].attributeId, Attr_RequiresMSPMetadataExtraction);
            EXPECT_EQ(component.attributes[0].valueTypeId, LornTypeID_Boolean);
            EXPECT_EQ(component.attributes[0].size, 4);
            EXPECT_EQ(component.attributes[0].value, (std::vector<uint8_t>{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(component.steps, std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::Define});
            EXPECT_TRUE(component.attributes.empty());
        }
    }
}

TEST_F(BundleTest, RegistrationRefusesBadArguments) {
    std::unique_ptr<vesk_host::Bundle> bundle = Load(kFolder);
    const vesk_host::EntryPoints& entries = bundle->Entries();
    ILornComponentDefinition* const untouched = reinterpret_cast<ILornComponentDefinition*>(0x1234);
    ILornComponentDefinition* out = untouched;
    EXPECT_EQ(entries.registerComponent(host.Unknown(), 8, &out), LORN_E_INVALIDARG);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(entries.registerComponent(host.Unknown(), 0xFFFFFFFF, &out), LORN_E_INVALIDARG);
    EXPECT_EQ(out, untouched);
    for (uint32_t index : {0u, 8u}) {
        EXPECT_EQ(entries.registerComponent(host.Unknown(), index, nullptr), LORN_E_POINTER);
        EXPECT_EQ(entries.registerComponent(nullptr, index, &out), LORN_E_POINTER);
    }
    EXPECT_EQ(entries.registerPlugin(host.Unknown(), nullptr), LORN_E_POINTER);
    ILornPluginDefinition* plugin = nullptr;
    EXPECT_EQ(entries.registerPlugin(nullptr, &plugin), LORN_E_POINTER);

    // A host without a component factory: the failed query is the result, nothing is handed out.
    Plain bare;
    plugin = reinterpret_cast<ILornPluginDefinition*>(0x1234);
    EXPECT_EQ(entries.registerPlugin(&bare, &plugin), LORN_E_NOINTERFACE);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(entries.registerComponent(&bare, 1, &out), LORN_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(bare.refs, 1u);
}

TEST_F(BundleTest, ClassFactoriesMatchTheirClassesAndUnknownClassesAreRefused) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    for (size_t index = 0; index < 8; ++index) {
        const lornUID classId = bundle->Components()[index].classId;
        void* out = nullptr;
        ASSERT_EQ(bundle->GetClassFactory(classId, IID_ILornClassFactory, &out), LORN_OK);
        ILornClassFactory* factory = static_cast<ILornClassFactory*>(out);
        ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, IID_IFixtureProbe, &out), LORN_OK);
        IFixtureProbe* probe = static_cast<IFixtureProbe*>(out);
        EXPECT_EQ(probe->ClassIndex(), index);
        probe->Release();
        factory->Release();
    }

    void* const untouched = reinterpret_cast<void*>(0x1234);
    void* out = untouched;
    // A component id is not a class id.
    EXPECT_EQ(bundle->GetClassFactory(bundle->Components()[0].componentId, IID_ILornClassFactory, &out),
              LORN_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, untouched);
    const lornUID classId = bundle->Components()[0].classId;
    EXPECT_EQ(bundle->Entries().getClassFactory(nullptr, classId, IID_ILornClassFactory, &out), LORN_E_INVALIDARG);
    EXPECT_EQ(bundle->Entries().getClassFactory(host.Unknown(), classId, IID_ILornClassFactory, nullptr),
              LORN_E_INVALIDARG);
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);
}

TEST_F(BundleTest, CanUnloadNowOnlyWhenNoObjectLives) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    EXPECT_EQ(bundle->Entries().canUnloadNow(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);

    void* out = nullptr;
    ASSERT_EQ(bundle->GetClassFactory(bundle->Components()[2].classId, IID_ILornClassFactory, &out), LORN_OK);
    ILornClassFactory* factory = static_cast<ILornClassFactory*>(out);
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_E_FAIL);  // a factory alone keeps the bundle
    factory->Release();
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);

    IFixtureProbe* probe = Create(bundle->Components()[4].componentId);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->LiveObjects(), 1);  // the host's factory keeps no class factory
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_E_FAIL);
    probe->Release();
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);
}

TEST_F(BundleTest, FailedInitializationRestoresTheLiveObjectCount) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    IFixtureProbe* probe = Create(bundle->Components()[0].componentId);
    ASSERT_NE(probe, nullptr);
    void* out = nullptr;
    ASSERT_EQ(bundle->GetClassFactory(bundle->Components()[1].classId, IID_ILornClassFactory, &out), LORN_OK);
    ILornClassFactory* factory = static_cast<ILornClassFactory*>(out);
    EXPECT_EQ(probe->LiveObjects(), 2);

    Plain hostWithoutFactory;
    out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(factory->CreateInstance(&hostWithoutFactory, nullptr, IID_IFixtureProbe, &out), LORN_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(probe->LiveObjects(), 2);
    EXPECT_EQ(hostWithoutFactory.refs, 1u);

    factory->Release();
    probe->Release();
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);
}

TEST_F(BundleTest, AggregatedComponentDelegatesToItsOuterObject) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    const lornUID format = bundle->Components()[1].componentId;
    Plain outer;

    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(host.Factory()->CreateInstance(format, &outer, IID_IFixtureProbe, &out), LORN_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(host.Factory()->CreateInstance(format, &outer, IID_ILornUnknown, &out), LORN_OK);
    ILornUnknown* inner = static_cast<ILornUnknown*>(out);
    void* answer = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IFixtureProbe, &answer), LORN_OK);
    IFixtureProbe* probe = static_cast<IFixtureProbe*>(answer);
    EXPECT_EQ(probe->ClassIndex(), 1u);
    EXPECT_EQ(outer.refs, 2u);
    probe->AddRef();
    EXPECT_EQ(outer.refs, 3u);
    probe->Release();
    probe->Release();
    EXPECT_EQ(outer.refs, 1u);

    EXPECT_EQ(bundle->CanUnloadNow(), LORN_E_FAIL);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);
}

TEST_F(BundleTest, ComponentsCreateSiblingsThroughTheHostFactory) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    IFixtureProbe* volume = Create(bundle->Components()[0].componentId);
    ASSERT_NE(volume, nullptr);
    for (size_t index = 0; index < 8; ++index) {
        void* out = nullptr;
        ASSERT_EQ(volume->CreateSibling(bundle->Components()[index].componentId, IID_IFixtureProbe, &out), LORN_OK);
        IFixtureProbe* sibling = static_cast<IFixtureProbe*>(out);
        EXPECT_EQ(sibling->ClassIndex(), index);
        sibling->Release();
    }
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(volume->CreateSibling(bundle->Components()[0].classId, IID_IFixtureProbe, &out),
              LORN_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    volume->Release();
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);
}

TEST_F(BundleTest, ManyThreadsCreateAndReleaseComponents) {
    std::unique_ptr<vesk_host::Bundle> bundle = Registered();
    IFixtureProbe* shared = Create(bundle->Components()[3].componentId);
    ASSERT_NE(shared, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                shared->AddRef();
                void* out = nullptr;
                const lornUID id = bundle->Components()[size_t(t + i) % 8].componentId;
                if (host.Factory()->CreateInstance(id, nullptr, IID_IFixtureProbe, &out) == LORN_OK) {
                    static_cast<IFixtureProbe*>(out)->Release();
                } else {
                    ++failures;
                }
                shared->Release();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(shared->LiveObjects(), 1);
    EXPECT_EQ(shared->Release(), 0u);
    EXPECT_EQ(bundle->CanUnloadNow(), LORN_OK);
}

TEST_F(BundleTest, UnloadingForgetsTheComponents) {
    lornUID componentId{};
    {
        std::unique_ptr<vesk_host::Bundle> bundle = Registered();
        componentId = bundle->Components()[0].componentId;
        EXPECT_EQ(host.Factory()->IsComponentAvailable(componentId), LORN_OK);
    }
    EXPECT_EQ(host.Factory()->IsComponentAvailable(componentId), LORN_E_CLASSNOTAVAILABLE);
    void* out = nullptr;
    EXPECT_EQ(host.Factory()->CreateInstance(componentId, nullptr, IID_IFixtureProbe, &out), LORN_E_CLASSNOTAVAILABLE);
}

TEST_F(BundleTest, LoadRefusesMissingImagesAndOtherLibraries) {
    std::unique_ptr<vesk_host::Bundle> bundle;
    std::string error;
    EXPECT_EQ(vesk_host::Bundle::Load(host, "/nonexistent/Nothing.bundle", &bundle, &error), LORN_E_FAIL);
    EXPECT_NE(error.find("no bundle image"), std::string::npos) << error;
    EXPECT_EQ(bundle, nullptr);

    // A shared library that is not a bundle lacks the entry functions.
    const std::string library = fs::path(VESK_VESKHOST).parent_path().parent_path() / "lib" / "libDrusk.so";
    EXPECT_EQ(vesk_host::Bundle::Load(host, library, &bundle, &error), LORN_E_CLASSNOTAVAILABLE);
    EXPECT_NE(error.find("LornStartup"), std::string::npos) << error;
}

}  // namespace
