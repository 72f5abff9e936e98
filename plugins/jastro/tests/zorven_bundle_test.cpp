// The Zorven bundle through the stand-in host: registration, entry functions, start and stop, and
// the volume side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "drusk/log_sink.h"
#include "frame/lornids.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"
#include "zorven_host.h"
#include "zorven_ids.h"

namespace {

using zorven_test::HostString;
using zorven_test::ZorvenHost;

// Checks what the bundle registers against literal values: the plugin record, then the components
// in index order, then the answers to an index past the end and to an id that is no class.
TEST(ZorvenBundle, RegistersItsPluginAndEightComponents) {
    ZorvenHost loaded;
    // A fatal assertion inside Load only leaves Load itself. The wrapper ends the test too, before
    // `bundle` is used.
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const lorn::PluginDefinitionRecord& plugin = loaded.bundle->Plugin();
    EXPECT_EQ(plugin.pluginId, PluginID_TesselMediaVolumePlugin);
    // The id is also compared as text, so a changed constant cannot pass by agreeing with itself.
    EXPECT_EQ(lorn::FormatUID(plugin.pluginId), "{471c75ca-fd9a-4e91-805d-b39bb5403777}");
    EXPECT_EQ(plugin.major, 1u);
    EXPECT_EQ(plugin.minor, 5u);
    EXPECT_EQ(plugin.name, L"MVP_MSP_TESSEL_MXF");
    EXPECT_EQ(lorn::FormatUID(plugin.vendorId), "{93714268-936c-4f85-acc9-ee3c3b0afebe}");
    EXPECT_NE(plugin.vendorId, QUORREL_VESK_VendorID);
    EXPECT_EQ(plugin.vendorName, L"Cindral GmbH");
    EXPECT_EQ(plugin.componentCount, 8u);
    EXPECT_EQ(plugin.lastArgument, 1u);
    ASSERT_EQ(plugin.attributes.size(), 1u);
    EXPECT_EQ(plugin.attributes[0].attributeId, LORNATTR_Definition_Description);
    EXPECT_EQ(lorn::AttributeText(plugin.attributes[0]), L"TESSEL BRISBY MXF");

    struct Expected {
        const char* componentId;
        const char* classId;
        const wchar_t* name;
    };
    // Rows stand in registration order, since the loop below uses one index for both lists. A
    // component added in the middle needs its row at the same place.
    const Expected expected[] = {
        {"{f8760acc-31f5-11e1-b7bf-33c24724019b}", "{018c5bb3-15a1-44e5-bdbb-8ca7b0fcc38e}", L"TesselMediaVolume"},
        {"{8ea1bc02-31f7-11e1-aa66-04c44724159b}", "{91481108-d720-45b7-851e-e132ac99e126}", L"TesselMediaFormat"},
        {"{1c7cf15a-822a-4e07-9842-6e70e03cb6be}", "{8226b4d0-d8ec-4905-800c-627a7de440d3}", L"TesselSequences"},
        {"{87fcf21b-ecda-4cc0-ad9e-ffa5616f4e9b}", "{6fb200b2-2bbc-4460-9682-33b665ddd45c}", L"TesselMasterClips"},
        {"{dd844548-31f6-11e1-a925-52c34724019b}", "{ad966f9f-691f-496f-a2a5-8b4b5c75413c}", L"TesselVolumeInfo"},
        {"{ca9f22b8-1981-4d82-a77f-7c3d35f0f3c8}", "{bd79f338-afbd-4817-bf3c-e5ddba9632f3}",
         L"SampleCamMovMediaContainer"},
        {"{fd1ad851-89ec-4b6f-9949-4ef19ced9e17}", "{c48773b4-c364-43e0-8a4e-d368eb5a069a}",
         L"SampleCamMovSampleMapping"},
        {"{e75dad1e-7103-432b-a75f-554052e18abb}", "{a43df95a-94ba-4314-a7eb-fdb08d1ca075}", L"SampleCamClips"},
    };
    const std::vector<lorn::ComponentDefinitionRecord>& components = loaded.bundle->Components();
    // This must stop the test on a different count, because the loop runs over the registered
    // components and would read past the end of `expected`.
    ASSERT_EQ(components.size(), 8u);
    for (size_t i = 0; i < components.size(); ++i) {
        const lorn::ComponentDefinitionRecord& component = components[i];
        EXPECT_EQ(lorn::FormatUID(component.componentId), expected[i].componentId) << i;
        EXPECT_EQ(lorn::FormatUID(component.classId), expected[i].classId) << i;
        EXPECT_EQ(component.componentType, LornCompType_QuorrelMediaAccess) << i;
        EXPECT_EQ(component.name, expected[i].name) << i;
        EXPECT_EQ(component.major, 1u) << i;
        EXPECT_EQ(component.minor, 5u) << i;
        // Only the first component carries attributes; they are checked after the loop.
        EXPECT_EQ(component.attributes.empty(), i != 0) << i;
        // Every class has its factory.
        void* factory = nullptr;
        EXPECT_EQ(loaded.bundle->GetClassFactory(component.classId, IID_ILornClassFactory, &factory), LORN_OK) << i;
        ASSERT_NE(factory, nullptr);
        // The factory comes with a reference that belongs to the caller, so each round gives it
        // back.
        static_cast<ILornUnknown*>(factory)->Release();
    }
    const lorn::ComponentDefinitionRecord& volume = components[0];
    ASSERT_EQ(volume.attributes.size(), 1u);
    EXPECT_EQ(volume.attributes[0].attributeId, Attr_RequiresMSPMetadataExtraction);
    EXPECT_EQ(volume.attributes[0].valueTypeId, LornTypeID_Boolean);
    // The boolean is stored as four bytes, not one, and all zero means false.
    EXPECT_EQ(volume.attributes[0].value, (std::vector<uint8_t>{0, 0, 0, 0}));

    // Index 8: the null out is reported first; otherwise the index, with *out untouched.
    ILornComponentDefinition* definition = reinterpret_cast<ILornComponentDefinition*>(0x60);
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 8, nullptr), LORN_E_POINTER);
    EXPECT_EQ(loaded.bundle->Entries().registerComponent(loaded.host.Unknown(), 8, &definition), LORN_E_INVALIDARG);
    // The made-up address is only compared, never followed; finding it unchanged shows that the
    // failed call wrote nothing.
    EXPECT_EQ(definition, reinterpret_cast<ILornComponentDefinition*>(0x60));
    void* factory = nullptr;
    // Factories are looked up by class id. This is the component id of the first row, which names
    // no class, so the lookup fails although the component exists.
    EXPECT_EQ(loaded.bundle->GetClassFactory(CompID_TesselMediaVolume, IID_ILornClassFactory, &factory),
              LORN_E_CLASSNOTAVAILABLE);
}

// The bundle may be unloaded only while no object made from it is alive. The volume and the
// container are tried in turn, each from a state with nothing alive.
TEST(ZorvenBundle, ALiveComponentKeepsTheBundleLoaded) {
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
    for (const lornUID* id : {&CompID_TesselMediaVolume, &CompID_SampleCamMovContainer}) {
        LornPtr<ILornUnknown> object = loaded.Create<ILornUnknown>(*id, IID_ILornUnknown);
        ASSERT_TRUE(object);
        EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_E_FAIL);
        // The release has to be explicit, since the next check runs while `object` is still in
        // scope.
        object.Reset();
        EXPECT_EQ(loaded.bundle->CanUnloadNow(), LORN_OK);
    }
    EXPECT_EQ(loaded.bundle->Entries().canUnloadNow(nullptr), LORN_E_INVALIDARG);
}

// The capture is made before the host, so that it is already listening when the bundle starts.
TEST(ZorvenBundle, StartsWithOneRecordAndStopsWithNone) {
    drusk::LogCapture capture;
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load(true, false));
    const std::vector<drusk::LogRecord> started = capture.Records();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].logger, "MVP_MSP_TESSEL_MXF");
    EXPECT_EQ(started[0].text, "Zorven loaded");
    EXPECT_EQ(started[0].level, 16);
    // Drops the start record, so that anything found after Shutdown was logged by the stop.
    capture.Clear();
    EXPECT_EQ(loaded.bundle->Shutdown(), LORN_OK);
    EXPECT_TRUE(capture.Records().empty());
}

// Whether the volume takes a folder, for folders made at test time.
TEST(ZorvenVolume, RecognisesAFolderByOneExaminableMXFFile) {
    VESK_REQUIRE_TOOL("ffmpeg");
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string root = vesk_test::ScratchDir();
    // The lambda returns a value, and a fatal assertion works only in a function returning void;
    // hence EXPECT for the mkdir.
    const auto folder = [&](const std::string& name) {
        const std::string path = root + "/" + name;
        EXPECT_EQ(vesk_test::Run("mkdir -p " + vesk_test::ShellQuote(path)).exitCode, 0);
        return path;
    };
    const std::string withFile = folder("ffmpeg");
    zorven_test::MakeOp1a(withFile + "/clip.mxf", {1, true, "0.08"});
    const std::string upper = folder("upper");
    // Three bytes are no MXF structure, yet the folder is expected to be taken: the name decides,
    // in either letter case, and the content is not parsed.
    vesk_test::WriteFileBytes(upper + "/CLIP.MXF", {1, 2, 3});
    const std::string hidden = folder("hidden");
    vesk_test::WriteFileBytes(hidden + "/.x.mxf", {1, 2, 3});
    const std::string dangling = folder("dangling");
    // The link's name fits but nothing lies behind it. Were the link not made, the folder would be
    // empty and give the same 0 for another reason, so a failure here ends the test.
    ASSERT_EQ(symlink("/nonexistent/target.mxf", (dangling + "/gone.mxf").c_str()), 0);
    const std::string other = folder("other");
    vesk_test::WriteFileBytes(other + "/clip.mov", {1, 2, 3});
    // A file called just "mxf" has no extension, so the dot must count.
    vesk_test::WriteFileBytes(other + "/mxf", {1, 2, 3});

    struct Case {
        std::string folder;
        int32_t supported;
    };
    // The last folder is never created: a missing path is answered with 0 like an unsuitable one.
    const Case cases[] = {{withFile, 1}, {upper, 1}, {hidden, 0}, {dangling, 0}, {other, 0}, {root + "/none", 0}};
    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_TesselMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    for (const Case& c : cases) {
        // The temporary HostString lives until the end of the full expression, so its pointer
        // holds for the whole call.
        EXPECT_EQ(volume->IsVolumeSupported(HostString(c.folder).get()), c.supported) << c.folder;
    }
    // veskhost says the same.
    for (const Case& c : {cases[0], cases[2]}) {
        const vesk_test::CommandResult r = vesk_test::Run(std::string(VESK_VESKHOST) + " volume " + VESK_ZORVEN + " " +
                                                          vesk_test::ShellQuote(c.folder));
        // The tool exits with 0 for a folder it takes and 3 for one it does not. The two cases are
        // picked by position, one of each kind, so reordering the table changes what is tested.
        EXPECT_EQ(r.exitCode, c.supported ? 0 : 3) << r.output;
    }
    lornUID partner{};
    EXPECT_EQ(volume->GetPartnerMSPGUID(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(volume->GetPartnerMSPGUID(&partner), LORN_OK);
    // The partner is the component registered at index 5, SampleCamMovMediaContainer; this text
    // and the row in the registration test must stay equal.
    EXPECT_EQ(lorn::FormatUID(partner), "{ca9f22b8-1981-4d82-a77f-7c3d35f0f3c8}");
}

// No MXF file is put in the folder, so this shows what the volume's objects answer when there is
// nothing to list.
TEST(ZorvenVolume, VolumeInfoMediaFormatAndSequences) {
    ZorvenHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    const std::string folder = vesk_test::ScratchDir();
    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_TesselMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    LornPtr<Vesk::IVolumeInfo> info;
    ASSERT_EQ(volume->GetVolumeInfo(HostString(folder).get(), &info), LORN_OK);
    LornPtr<Vesk::IVolumeInfo2> info2;
    ASSERT_EQ(info->QueryInterface(IID_IVolumeInfo2, info2.OutArg()), LORN_OK);
    EXPECT_EQ(info2->SupportsSpanning(), 0);
    EXPECT_EQ(info2->UnlimitedStreams(), 1);
    // The largest 32-bit value goes with the unlimited answer above and is not a real count.
    EXPECT_EQ(info2->GetSupportedStreamCount(), 0xFFFFFFFFu);
    LornPtr<ILornString> text;
    EXPECT_EQ(info2->GetDeviceSerialNumber(&text), LORN_E_FAIL);
    ASSERT_EQ(info2->GetVolumeRootFolder(&text), LORN_OK);
    EXPECT_EQ(zorven_test::Utf8(text.get()), "");
    EXPECT_EQ(info2->GetVolumeRootFolder(nullptr), LORN_E_INVALIDARG);
    ASSERT_EQ(info2->GetVolumeName(&text), LORN_OK);
    // The volume is named after the last part of the path: "/a/b" gives "b". This needs a path
    // without a closing slash.
    EXPECT_EQ(zorven_test::Utf8(text.get()), folder.substr(folder.rfind('/') + 1));
    uint32_t modified = 0;
    // The time itself cannot be predicted, so the test starts from 0 and asks only for a value
    // above it.
    EXPECT_EQ(info2->GetAssetModifiedTime(&modified), LORN_OK);
    EXPECT_GT(modified, 0u);
    EXPECT_EQ(info2->GetVolumeSerialNumber(nullptr), LORN_E_INVALIDARG);

    LornPtr<Vesk::IMediaFormat> format;
    ASSERT_EQ(volume->GetMediaFormat(HostString(folder).get(), &format), LORN_OK);
    EXPECT_EQ(format->SupportUMIDs(), 1);
    EXPECT_EQ(format->SupportEDLs(), 1);
    EXPECT_EQ(format->HasEDLs(), 0);
    EXPECT_EQ(format->IsAAFSupported(), 1);
    LornPtr<Vesk::ISequences> sequences;
    // Having no sequences is not an error: the caller gets an object whose count is 0.
    ASSERT_EQ(format->GetSequences(&sequences), LORN_OK);
    EXPECT_EQ(sequences->Count(), 0u);
    LornPtr<UTIL::ILornXmlParser> parser;
    EXPECT_EQ(sequences->GetMetadata(0, &parser), LORN_E_FAIL);
    LornPtr<Vesk::IClips> clips;
    ASSERT_EQ(format->GetMasterClips(&clips), LORN_OK);
    EXPECT_EQ(clips->Count(), 0u);
    // LORN_E_FAIL is not a range answer here: the clip tests expect it for index 0 of a folder
    // with three clips as well. Clip metadata comes through IAAFClips, where a bad index gives
    // LORN_E_BOUNDS.
    EXPECT_EQ(clips->GetMetadata(0, &parser), LORN_E_FAIL);
}

}  // namespace
