// The volume writer before an export: its use of the clip-writer binding, the card list built from
// the card drives and the mounted volumes, the export parameter document as the host's writer
// receives it, the values read back, and the answers to the host's direct queries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "fake_card_drive.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "kivo_media_volume_writer.h"
#include "kivo_test_host.h"
#include "kivo_tovrin_wrapper.h"
#include "lorn/lorn_string.h"
#include "macos/mount.h"
#include "tovrin_double.h"
#include "vesk_test/support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using kivo_test::DriveSpec;
using kivo_test::FakeCardDrive;
using kivo_test::KivoTestHost;
using Vesk::Impl::KivoMediaVolumeWriter;

// GetMediaWriterParameter gives this code for an id it has no answer for, such as KIVO_RADIO_UID,
// which the writer takes as a setting but does not report back. It differs from LORN_E_INVALIDARG,
// which the same method gives for a null out pointer.
constexpr int32_t kUnknownParameter = static_cast<int32_t>(0xA000006Au);

// RTLD_NOLOAD makes dlopen return a handle just when the library is already resident in the
// process, so asking the question does not load it.
bool Loaded(const char* file) {
    void* probe = dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    // A successful probe takes a reference of its own. Without this dlclose the probe itself would
    // keep the library resident, and the later check that the last writer unloaded it would fail.
    if (probe != nullptr) dlclose(probe);
    return probe != nullptr;
}

// The binding loads `file` while the object lives; the cards and mounts it sets are undone too.
struct Surroundings {
    // Declare this before the host and the writers of a block. Locals are destroyed in reverse
    // order, so the writers then let go of the library before the destructor below changes the
    // setting. A null `file` selects the real library.
    explicit Surroundings(const char* file = TOVRIN_RECORDING) { Vesk::SetTovrinLibraryForTesting(file); }
    // These four settings are global to the process, so one left behind would leak into the next
    // test. Tests therefore set cards and mounts or withhold the fourth writer interface without
    // undoing it themselves, even when an ASSERT leaves them early.
    ~Surroundings() {
        Vesk::SetTovrinLibraryForTesting(nullptr);
        macos::SetIORegistryForTesting({});
        macos::SetMountTableForTesting(nullptr);
        lorn::WithholdParametersWriter4(false);
    }
};

// Two views of one writer: `unknown` holds the reference that keeps it alive, while `object` is a
// plain pointer for reaching methods outside the interfaces, such as Cards(). Once the last
// reference is reset, `object` must not be used.
struct Writer {
    LornPtr<Vesk::IMediaVolumeWriter2> unknown;
    KivoMediaVolumeWriter* object = nullptr;
};

// Asserts nothing itself, because some tests want creation to fail. Those pass `result` and find
// both members empty; the others check `unknown` before going on.
Writer Create(KivoTestHost& host, int32_t* result = nullptr) {
    Writer w;
    const int32_t r = KivoMediaVolumeWriter::LornCreate(host.Unknown(), nullptr, IID_IMediaVolumeWriter2,
                                                        w.unknown.OutArg());
    if (result != nullptr) *result = r;
    // The cast goes from the interface to the implementing class. On a null pointer dynamic_cast
    // yields null, so a failed creation needs no special case.
    w.object = dynamic_cast<KivoMediaVolumeWriter*>(w.unknown.get());
    return w;
}

// Asks the writer for another of its interfaces. The template argument and `iid` must name the
// same interface, as nothing here compares them. The check is an EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
template <class Interface>
LornPtr<Interface> Face(const Writer& w, const lornUID& iid) {
    LornPtr<Interface> face;
    EXPECT_EQ(w.unknown->QueryInterface(iid, face.OutArg()), LORN_OK);
    return face;
}

// A drive whose card's serial page holds these seven bytes.
std::shared_ptr<FakeCardDrive> Card(std::array<uint8_t, 7> page) {
    // The expected serials in the tests show how the seven bytes are rendered: three characters, a
    // byte as two digits, one character, then two more bytes as two digits. So
    // 'R','E','A',1,'R',2,3 becomes REA01R0203, and 'N','E','W',0,'1',0,0 becomes NEW0010000.
    auto d = std::make_shared<FakeCardDrive>();
    d->page = page;
    return d;
}

// A null string or null text turns into "", so a mismatch is reported by the comparison instead of
// crashing it. The price is that an expected "" cannot tell a null string from an empty one.
std::string Utf8(ILornString* s) { return s != nullptr && s->GetUTF8Text() != nullptr ? s->GetUTF8Text() : ""; }

// Free space of the folder's volume in bytes, as df sees it: -B1 sets one-byte units,
// --output=avail leaves a single column, and tail drops its heading. std::stod throws if no number
// comes back.
double Df(const std::string& folder) {
    const vesk_test::CommandResult run = vesk_test::Run("df -B1 --output=avail '" + folder + "' | tail -1");
    return std::stod(run.output);
}

// All writers share one global binding with a use count: the first creates it, the last destroys
// it and unloads the library. Each block below has its own Surroundings, so it starts with no
// binding and can choose another library file.
TEST(KivoVolumeWriter, BindingLivesWithTheWriters) {
    {
        Surroundings around;
        kivo_test::TovrinDouble tovrin(TOVRIN_RECORDING);
        tovrin.Fail("TvrSetLogDirectory", -1);  // no such folder: the writers go on without a log
        KivoTestHost host;
        int32_t result = 0;
        Writer first = Create(host, &result);
        ASSERT_EQ(result, LORN_OK);
        Vesk::KivoTovrinWrapper* binding = Vesk::gKivoSDKWrapper;
        ASSERT_NE(binding, nullptr);
        Writer second = Create(host, &result);
        ASSERT_EQ(result, LORN_OK);
        EXPECT_EQ(Vesk::gKivoSDKWrapper, binding);
        EXPECT_EQ(Vesk::gKivoSDKWrapperCnt, 2);
        // Two writers exist by now but the list holds one call, so the second creation reused the
        // binding without setting the library up again. The whole list is compared, so an extra
        // library call would fail the test too.
        EXPECT_EQ(tovrin.Calls(), std::vector<std::string>{"TvrSetLogDirectory(\"errlog\")"});

        // A writer whose initialisation fails gives back no use it never took.
        void* none = nullptr;
        EXPECT_EQ(KivoMediaVolumeWriter::LornCreate(nullptr, nullptr, IID_IMediaVolumeWriter2, &none), LORN_E_POINTER);
        // Had the failed writer given back a use, the count would be 1 here, and resetting `first`
        // would destroy the binding while `second` still needs it.
        EXPECT_EQ(Vesk::gKivoSDKWrapperCnt, 2);
        first.unknown.Reset();
        EXPECT_EQ(Vesk::gKivoSDKWrapper, binding);
        EXPECT_EQ(Vesk::gKivoSDKWrapperCnt, 1);
        second.unknown.Reset();
        EXPECT_EQ(Vesk::gKivoSDKWrapper, nullptr);
        EXPECT_EQ(Vesk::gKivoSDKWrapperCnt, 0);
    }
    {
        // The last writer unloads the library.
        Surroundings around;
        KivoTestHost host;
        Writer only = Create(host);
        ASSERT_TRUE(only.unknown);
        // Checked before the release as well, since otherwise the check after it would also pass
        // if the library had never been loaded.
        EXPECT_TRUE(Loaded(TOVRIN_RECORDING));
        only.unknown.Reset();
        EXPECT_FALSE(Loaded(TOVRIN_RECORDING));
    }
    {
        // A library lacking one entry point: no writer, no binding, nothing left loaded.
        Surroundings around(TOVRIN_RECORDING_LACKING);
        KivoTestHost host;
        int32_t result = 0;
        Writer refused = Create(host, &result);
        // The failure has to come out of creation itself, with the out pointer left empty; a
        // caller never gets a writer that lacks part of its library.
        EXPECT_EQ(result, LORN_E_UNEXPECTED);
        EXPECT_FALSE(refused.unknown);
        EXPECT_EQ(Vesk::gKivoSDKWrapper, nullptr);
        EXPECT_EQ(Vesk::gKivoSDKWrapperCnt, 0);
        EXPECT_FALSE(Loaded(TOVRIN_RECORDING_LACKING));
    }
    {
        // The real library, from the support-library folder.
        Surroundings around(nullptr);
        KivoTestHost host;
#if defined(__SANITIZE_ADDRESS__)
        // LeakSanitizer ignores allocations made while this object lives. It stays in scope to the
        // end of the block, so it covers creating the writer as well as releasing it.
        __lsan::ScopedDisabler keep;  // the library's session table outlives its unloading
#endif
        int32_t result = 0;
        Writer real = Create(host, &result);
        ASSERT_EQ(result, LORN_OK);
        ASSERT_NE(Vesk::gKivoSDKWrapper, nullptr);
        EXPECT_TRUE(Vesk::gKivoSDKWrapper->IsInitialized());
        EXPECT_TRUE(Loaded(TOVRIN_LIBRARY_FILE));
        real.unknown.Reset();
        EXPECT_EQ(Vesk::gKivoSDKWrapper, nullptr);
    }
}

// Pins the methods that do no work, then the order of checks in those that do. The later part
// moves one writer through its states: idle, exporting, cancelled, and finally folder mode.
TEST(KivoVolumeWriter, FixedAnswersAndVolumePaths) {
    Surroundings around;
    KivoTestHost host;
    Writer w = Create(host);
    ASSERT_TRUE(w.unknown);
    Vesk::IMediaVolumeWriter2* v = w.unknown.get();
    uint64_t capabilities = 0;
    lornUID partner{};
    float progress = 0;
    int32_t state = 0;
    // The unimplemented methods answer before looking at their arguments: null gets LORN_E_NOTIMPL
    // here, not LORN_E_INVALIDARG.
    EXPECT_EQ(v->SetMediaWriterParameter(KIVO_RADIO_UID, nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->ValidateWrite(), LORN_E_NOTIMPL);
    EXPECT_EQ(v->GetProgress(&progress, &state), LORN_E_NOTIMPL);
    EXPECT_EQ(v->SetInteractor(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->InteractorResponse(1), LORN_E_NOTIMPL);
    EXPECT_EQ(v->GetVolumeCapabilities(&capabilities), LORN_E_NOTIMPL);
    EXPECT_EQ(v->SetVolumeName(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->SetVolumeSerialNumber(7), LORN_E_NOTIMPL);
    EXPECT_EQ(v->SetDeviceSerialNumber(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->AddClips(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->AddSequences(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->DeleteClips(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->DeleteSequences(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->DeleteAAFClips(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->DeleteAAFSequences(nullptr), LORN_E_NOTIMPL);
    EXPECT_EQ(v->GetPartnerContainerWriterGUID(&partner), LORN_E_NOTIMPL);
    EXPECT_EQ(v->GetWriterCapabilities(&capabilities), LORN_OK);
    EXPECT_EQ(capabilities, 4u);
    EXPECT_EQ(v->GetWriterCapabilities(nullptr), LORN_E_INVALIDARG);
    LornPtr<ILornString> text;
    ASSERT_EQ(v->GetWriterShortName(&text), LORN_OK);
    EXPECT_EQ(Utf8(text.get()), "Varnel Kivo");
    ASSERT_EQ(v->GetWriterDescription(&text), LORN_OK);
    EXPECT_EQ(Utf8(text.get()), "Implementation of the Varnel Kivo volume writeback");
    EXPECT_EQ(v->GetWriterShortName(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(v->GetWriterDescription(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(v->AddAAFSequences(nullptr), LORN_E_INVALIDARG);
    // `v` serves here merely as some non-null pointer. It is no sequence list, so the cast works
    // just as long as the writer does not call through it. Together with the line above it shows
    // the order of checks: null is refused first, then the absence of an export.
    EXPECT_EQ(v->AddAAFSequences(reinterpret_cast<Vesk::IAAFSequences*>(v)), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(v->AddFullAAFSequences(reinterpret_cast<Vesk::IAAFSequences*>(v)), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(v->SetVolumePath(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(v->SetVolumePath(kivo_test::HostString(host.Host(), "/Volumes/CARD").get()), LORN_OK);
    // While an export is under way the path is refused and sequences are taken (and ignored).
    v->BeginWrite();
    EXPECT_EQ(v->SetVolumePath(kivo_test::HostString(host.Host(), "/Volumes/CARD").get()),
              static_cast<int32_t>(0xA0000066u));
    EXPECT_EQ(v->AddAAFSequences(reinterpret_cast<Vesk::IAAFSequences*>(v)), LORN_OK);
    EXPECT_EQ(v->AddFullAAFSequences(reinterpret_cast<Vesk::IAAFSequences*>(v)), LORN_OK);
    // Cancelling ends the export state, which the next line proves: the path refused a moment ago
    // is accepted again.
    EXPECT_EQ(v->CancelWrite(), LORN_OK);
    EXPECT_EQ(v->SetVolumePath(kivo_test::HostString(host.Host(), "/Volumes/CARD").get()), LORN_OK);

    // Every interface of the writer, one object behind them.
    for (const lornUID* iid : {&IID_IMediaVolumeWriter, &IID_ILornParametersXML, &IID_IParametersHandler,
                               &IID_IUncompressedImageConsumer}) {
        LornPtr<ILornUnknown> face = Face<ILornUnknown>(w, *iid);
        EXPECT_TRUE(face);
    }
    auto parameters = Face<ILornParametersXML>(w, IID_ILornParametersXML);
    ILornString* none = nullptr;
    // GetPresets, LoadValues and ResetValues succeed without having anything to do, even for a
    // null document. SetValues, by contrast, refuses null with LORN_E_INVALIDARG.
    EXPECT_EQ(parameters->GetPresets(&none), LORN_OK);
    EXPECT_EQ(parameters->LoadValues(nullptr), LORN_OK);
    EXPECT_EQ(parameters->ResetValues(), LORN_OK);

    // No card and no folder chosen: no path at any index; folder mode always has its one path.
    uint32_t count = 9;
    // `count` starts at 9, so a zero must have been written by the call. The path accepted by
    // SetVolumePath above does not count either: the paths listed are those of chosen cards or of
    // the export folder.
    EXPECT_EQ(v->GetVolumePathCount(&count), LORN_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(v->GetVolumePathCount(nullptr), LORN_E_INVALIDARG);
    for (uint32_t index : {0u, 1u, 6u}) EXPECT_EQ(v->GetVolumePath(index, &text), LORN_E_INVALIDARG);
    // Settings reach the writer through this interface when a values document is read. Calling it
    // directly sets a single parameter without building a document.
    auto handler = Face<Vesk::IParametersHandler>(w, IID_IParametersHandler);
    const uint32_t two = 2;
    LornPtr<ILornValue> radio;
    {
        LornPtr<ILornTypeDefinition> type;
        ASSERT_EQ(host.Factory()->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, type.OutArg()),
                  LORN_OK);
        ASSERT_EQ(type->CreateValueFromData(&two, 4, &radio), LORN_OK);
    }
    lorn::WithholdParametersWriter4(true);  // an older host: 2 means folder
    // Component has to come before the parameters and name this writer, because values that belong
    // to another component are not taken.
    handler->Start();
    handler->Component(CompID_KivoMediaVolumeWriter);
    handler->Parameter(KIVO_RADIO_UID, radio.get());
    // An ASSERT, since the path checks that follow mean something just in folder mode.
    ASSERT_EQ(w.object->ExportToFolder(), 1u);
    EXPECT_EQ(v->GetVolumePathCount(&count), LORN_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(v->GetVolumePath(0, &text), LORN_OK);
    // No folder parameter has been sent, so the folder is still empty. The count is 1 all the
    // same, which means a caller of GetVolumePath has to be ready for an empty path.
    EXPECT_EQ(Utf8(text.get()), "");
    EXPECT_EQ(v->GetVolumePath(1, &text), LORN_E_INVALIDARG);
    EXPECT_EQ(v->GetVolumePath(0, nullptr), LORN_E_INVALIDARG);
}

TEST(KivoVolumeWriter, CardListFromDrivesAndMounts) {
    VESK_REQUIRE_TOOL("df");
    Surroundings around;
    // The first mount entry uses this existing folder and gives no size, so its space comes from
    // the real volume and is compared with df. The other entries carry a size and need no such
    // folder.
    const std::string real = vesk_test::ScratchDir();
    const std::vector<DriveSpec> drives = {
        {1, "disk1", Card({'R', 'E', 'A', 1, 'R', 2, 3})},
        {2, "disk2", Card({'S', 'M', 'A', 0, 'L', 0, 0})},
        {2, "disk3", Card({'O', 'N', 'E', 0, 'B', 0, 0})},
        // A small USB drive whose card identification is of the other form.
        {3, "disk4", std::make_shared<FakeCardDrive>()},
        // A card whose serial reads empty: it is no other card.
        {2, "disk5", Card({0, 0, 0, 0, 0, 0, 0})},
    };
    // Cards come from joining two tables: the registry says which disks are card drives, the mount
    // table says where each is mounted and how much room it has. The join is on the device name,
    // with or without a partition suffix: disk1 matches /dev/disk1s2 and disk3 matches /dev/disk3.
    macos::SetIORegistryForTesting(kivo_test::RegistryOf(drives));
    const std::vector<macos::MountEntry> mounts = {
        {"/dev/disk1s2", real, "msdos"},
        {"/dev/disk10s1", "/Volumes/NOT_A_CARD", "msdos", 1LL << 40},  // disk1 must not take it
        {"/dev/disk2s1", "/Volumes/SMALL", "msdos", 0x32000000},
        {"/dev/disk3", "/Volumes/ONE_BYTE_MORE", "msdos", 0x32000001},
        {"/dev/disk4s1", "/Volumes/HALF", "msdos", 1LL << 29},
        {"/dev/disk40s1", "/Volumes/ALSO_NOT", "msdos", 1LL << 40},
        {"/dev/disk5s1", "/Volumes/BLANK", "msdos", 2LL << 30},
    };
    macos::SetMountTableForTesting(&mounts);
    KivoTestHost host;
    // df before and after the scan: other work on the machine may fill or free the volume
    // meanwhile, so the card's space must lie between the two readings (with df's own slack).
    const double dfBefore = Df(real);
    // Creating the writer runs the first scan, so the registry and the mount table must be in
    // place before this line.
    Writer w = Create(host);
    ASSERT_TRUE(w.unknown);
    const double dfAfter = Df(real);
    const double slack = 64.0 * 1024 * 1024;
    const double dfLow = std::min(dfBefore, dfAfter) - slack, dfHigh = std::max(dfBefore, dfAfter) + slack;
    // A reference to the writer's own list, not a snapshot: the later scans in this test are
    // checked through the same name.
    const auto& cards = w.object->Cards();
    // Seven mounts give five cards. disk10s1 and disk40s1 begin with the names of card drives but
    // are different disks, so comparing bare prefixes would wrongly add them.
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[0]->path, real);
    EXPECT_EQ(cards[0]->serial, "REA01R0203");
    // `available` has the reserve already taken off, so it is added back to compare with df. This
    // holds just when the scratch volume has at least the reserve free; below that `available`
    // stops at 0 and the sum would be too high.
    const double scanned = static_cast<double>(cards[0]->available + KivoMediaVolumeWriter::kCardReserve);
    EXPECT_GE(scanned, dfLow);
    EXPECT_LE(scanned, dfHigh);
    double shown = 0;
    // sscanf returns 1 as soon as the number is converted, whether or not " GB" follows. The unit
    // is therefore checked separately below.
    ASSERT_EQ(std::sscanf(cards[0]->sizeText.c_str(), "%lf GB", &shown), 1);
    // The text shows one decimal, so rounding can move it by up to 0.05 from the true figure.
    EXPECT_GE(shown, dfLow / (1 << 30) - 0.05);
    EXPECT_LE(shown, dfHigh / (1 << 30) + 0.05);
    EXPECT_EQ(cards[0]->sizeText.substr(cards[0]->sizeText.size() - 3), " GB");
    // The sizes probe the edge of the reserve, which is 0x32000000 bytes. Exactly that much leaves
    // 0 available and one byte more leaves 1. 1 << 29 bytes lies below it and gives 0, not an
    // unsigned wraparound. The text shows the space before the reserve is taken off: 0x32000000 /
    // 2^30 is 0.78, shown as 0.8 GB.
    const struct {
        const char* path;
        const char* serial;
        const char* sizeText;
        uint64_t available;
    } expected[] = {
        {"/Volumes/SMALL", "SMA00L0000", "0.8 GB", 0},
        {"/Volumes/ONE_BYTE_MORE", "ONE00B0000", "0.8 GB", 1},
        {"/Volumes/HALF", "0000000000", "0.5 GB", 0},
        {"/Volumes/BLANK", "", "2.0 GB", (2ULL << 30) - KivoMediaVolumeWriter::kCardReserve},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cards[i + 1]->path, expected[i].path);
        EXPECT_EQ(cards[i + 1]->serial, expected[i].serial);
        EXPECT_EQ(cards[i + 1]->sizeText, expected[i].sizeText);
        EXPECT_EQ(cards[i + 1]->available, expected[i].available);
    }
    // Slot ids are handed out in list order, and a fresh scan selects nothing.
    for (size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->uid, Vesk::CARD_UID[i]);
        EXPECT_FALSE(cards[i]->selected);
    }

    // A later scan: the first card moved, the others are gone (their records keep their slots, but
    // nothing is available on them), and three new cards fill the list past its six slots.
    const std::vector<macos::MountEntry> later = {
        {"/dev/disk7s1", "/Volumes/MOVED", "msdos", 4LL << 30},
        {"/dev/disk8s1", "/Volumes/N1", "msdos", 2LL << 30},
        {"/dev/disk9s1", "/Volumes/N2", "msdos", 2LL << 30},
        {"/dev/disk11s1", "/Volumes/N3", "msdos", 2LL << 30},
    };
    // The card with serial REA01R0203 comes back on another disk and mount point. Cards are
    // recognised by serial, so it must land in its old record and not in a new one.
    macos::SetMountTableForTesting(&later);
    macos::SetIORegistryForTesting(kivo_test::RegistryOf({{1, "disk7", Card({'R', 'E', 'A', 1, 'R', 2, 3})},
                                                          {1, "disk8", Card({'N', 'E', 'W', 0, '1', 0, 0})},
                                                          {1, "disk9", Card({'N', 'E', 'W', 0, '2', 0, 0})},
                                                          {1, "disk11", Card({'N', 'E', 'W', 0, '3', 0, 0})}}));
    w.object->BuildKivoCardList(true);
    // Five old records plus three new ones. A ninth would mean that the moved card had been added
    // again.
    ASSERT_EQ(cards.size(), 8u);
    EXPECT_EQ(cards[0]->path, "/Volumes/MOVED");
    EXPECT_EQ(cards[0]->available, (4ULL << 30) - KivoMediaVolumeWriter::kCardReserve);
    EXPECT_EQ(cards[0]->sizeText, "4.0 GB");
    // A vanished card keeps its path and slot id, and `available` of 0 is what marks it as gone.
    // Keeping the record stops the cards behind it from sliding into other slots, which would
    // change what a slot id refers to.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(cards[i]->available, 0u) << i;
        EXPECT_EQ(cards[i]->path, expected[i - 1].path) << i;
        EXPECT_EQ(cards[i]->uid, Vesk::CARD_UID[i]) << i;
    }
    EXPECT_EQ(cards[5]->serial, "NEW0010000");
    EXPECT_EQ(cards[5]->uid, Vesk::CARD_UID[5]);
    EXPECT_EQ(cards[7]->serial, "NEW0030000");
    // CARD_UID has six entries, so the seventh and eighth cards have no slot and keep an all-zero
    // id.
    for (size_t i : {6, 7}) EXPECT_EQ(cards[i]->uid, lornUID{}) << i;

    // Cards past the sixth are never offered and can never be chosen; the sixth can.
    auto handler = Face<Vesk::IParametersHandler>(w, IID_IParametersHandler);
    LornPtr<ILornTypeDefinition> type;
    ASSERT_EQ(host.Factory()->GetTypeDefinition(LornTypeID_Boolean, IID_ILornTypeDefinition, type.OutArg()), LORN_OK);
    const uint32_t yes = 1;
    LornPtr<ILornValue> chosen;
    // A Boolean value is built from four bytes here, hence the uint32_t and not a bool.
    ASSERT_EQ(type->CreateValueFromData(&yes, 4, &chosen), LORN_OK);
    handler->Start();
    handler->Component(CompID_KivoMediaVolumeWriter);
    for (const lornUID& slot : Vesk::CARD_UID) handler->Parameter(slot, chosen.get());
    // The two surplus cards both carry this id, so a plain search by id would find one of them.
    // The writer must not select a card that way.
    handler->Parameter(lornUID{}, chosen.get());
    EXPECT_TRUE(cards[5]->selected);
    EXPECT_FALSE(cards[6]->selected);
    EXPECT_FALSE(cards[7]->selected);
    uint32_t count = 0;
    EXPECT_EQ(w.unknown->GetVolumePathCount(&count), LORN_OK);
    // Six paths, although four of the chosen cards are no longer mounted: the count follows the
    // selection, not the space available.
    EXPECT_EQ(count, 6u);
    LornPtr<ILornString> path;
    ASSERT_EQ(w.unknown->GetVolumePath(5, &path), LORN_OK);
    EXPECT_EQ(Utf8(path.get()), "/Volumes/N1");
    EXPECT_EQ(w.unknown->GetVolumePath(6, &path), LORN_E_INVALIDARG);
    // A rebuild that keeps selections keeps them; one that does not clears them.
    w.object->BuildKivoCardList(true);
    EXPECT_TRUE(cards[5]->selected);
    // The mounts have not changed since the last scan, so the argument alone makes the difference:
    // true carried the selection over, false drops it.
    w.object->BuildKivoCardList(false);
    EXPECT_FALSE(cards[5]->selected);

    // Card drives, but nothing mounted from them: the list stays as it was.
    const std::vector<macos::MountEntry> empty;
    // An empty table is not the same as a null one: null takes the test's table away, while this
    // one says that nothing is mounted.
    macos::SetMountTableForTesting(&empty);
    w.object->BuildKivoCardList(false);
    EXPECT_EQ(cards.size(), 8u);
}

// The description document's calls, in the order the writer makes them, for the given video choices and the
// labels of the cards found.
std::vector<std::string> DescriptionCalls(const std::vector<std::string>& formats,
                                          const std::vector<std::string>& cardLabels, bool fourth) {
    using lorn::FormatUID;
    // The recorded calls are compared as text, one by one and in order, so this function has to
    // follow the writer's exact sequence. The number in front of each call is the operation number
    // that CallsOf puts there.
    const std::string discrete = FormatUID(VeskTypeID_Discrete);
    // The label goes in twice because the writer passes the same text for both label arguments.
    auto declare = [&](const lornUID& id, const std::string& label, const std::string& type) {
        return "8 DeclareParameter(" + FormatUID(id) + ", \"" + label + "\", \"" + label + "\", 0, " + type + ")";
    };
    std::vector<std::string> calls = {"1 Begin(" + FormatUID(CompID_KivoMediaVolumeWriter) + ", 1)", "3 Track(0)",
                                      "4 BeginDescriptions(1)",
                                      declare(KIVO_VIDEO_FORMAT_UID, "Video Format", discrete)};
    // Choices are numbered from 1, and the last argument is 1 for the first one and 0 for the
    // rest. For "AVCIntra 50 1080p/25" and "AVCIntra 100 1080p/25" the calls end in ", 1, 1)" and
    // ", 2, 0)".
    for (size_t i = 0; i < formats.size(); ++i) {
        calls.push_back("10 AddChoice(\"" + formats[i] + "\", " + std::to_string(i + 1) + ", " + (i == 0 ? "1" : "0") +
                        ")");
    }
    for (const std::string& call :
         {declare(KIVO_FILE_FORMAT_UID, "File Format", discrete), std::string("10 AddChoice(\"Kivo Format\", 1, 1)"),
          declare(KIVO_AUDIO_BIT_DEPTH_UID, "Audio Bit Depth", discrete), std::string("10 AddChoice(\"16 Bit\", 1, 1)"),
          std::string("10 AddChoice(\"24 Bit\", 2, 0)"),
          "6 BeginGroup(" + FormatUID(KIVO_GROUP_UID) + ", \"Export To:\", \"Export To:\", 1)",
          std::string("17 SetColumns(2, 2)"), declare(KIVO_RADIO_UID, "", discrete),
          std::string("18 SetAlignment(1, 1)"),
          std::string("10 AddChoice(\"Kivo Card\", 1, 1)"), std::string("10 AddChoice(\"Folder\", 2, 0)")}) {
        calls.push_back(call);
    }
    // These dependencies belong to the radio parameter declared just before. Each slot gets two,
    // one for radio value 0 and one for 1, with kinds 1 and 2.
    for (const lornUID& slot : Vesk::CARD_UID) {
        calls.push_back("11 AddDependency(1, " + FormatUID(slot) + ", UInt32 0, 1)");
        calls.push_back("11 AddDependency(2, " + FormatUID(slot) + ", UInt32 1, 1)");
    }
    // The folder field and the size list get the same two kinds with the values swapped, so they
    // react to the radio in the opposite way to the card slots. The order of the two calls is
    // swapped as well, and that matters for the comparison.
    for (const lornUID* target : {&KIVO_FOLDER_UID, &KIVO_CARD_SIZES_UID}) {
        calls.push_back("11 AddDependency(2, " + FormatUID(*target) + ", UInt32 0, 1)");
        calls.push_back("11 AddDependency(1, " + FormatUID(*target) + ", UInt32 1, 1)");
    }
    calls.push_back("6 BeginGroup(" + FormatUID(KIVO_VOLUME_GROUP_UID) + ", \"\", \"\", 1)");
    // With the fourth writer interface a single layout call stands in for the BeginRow before each
    // slot. The folder row further down has its BeginRow either way.
    if (fourth) calls.push_back("20 SetLayoutOption(1, 1)");
    for (size_t i = 0; i < 6; ++i) {
        if (!fourth) calls.push_back("16 BeginRow(1)");
        // Six slots are declared however many cards were found. The spare ones are labelled "Empty
        // slot" and get one more dependency, of kind 8 with null arguments.
        const bool card = i < cardLabels.size();
        calls.push_back(declare(Vesk::CARD_UID[i], card ? cardLabels[i] : "Empty slot", FormatUID(LornTypeID_Boolean)));
        if (!card) calls.push_back("11 AddDependency(8, null, null, 1)");
        calls.push_back("17 SetColumns(4, 0)");
        calls.push_back("9 SetDefaultValue(Boolean 0)");
    }
    // The two EndGroup calls close the volume group first and then the "Export To:" group that
    // contains it.
    for (const std::string& call :
         {std::string("16 BeginRow(1)"), declare(KIVO_FOLDER_UID, "Folder:", FormatUID(VeskTypeID_FilePath)),
          declare(KIVO_CARD_SIZES_UID, "", discrete), std::string("10 AddChoice(\"None\", 1, 1)"),
          std::string("7 EndGroup()"), std::string("7 EndGroup()")}) {
        calls.push_back(call);
    }
    return calls;
}

// The tail shared by both documents: GetParameterInfos writes it after the descriptions, GetValues
// right after Begin and Track. The values are fixed defaults, so nothing is passed in. File format
// comes before video format here, the reverse of the order in the descriptions.
std::vector<std::string> ValueCalls() {
    using lorn::FormatUID;
    std::vector<std::string> calls = {"12 BeginParameterSet(" + FormatUID(KIVO_ParamSet_UID) +
                                      ", \"Default parameters set\", 1, 1, 0)"};
    for (const lornUID* id :
         {&KIVO_FILE_FORMAT_UID, &KIVO_VIDEO_FORMAT_UID, &KIVO_AUDIO_BIT_DEPTH_UID, &KIVO_RADIO_UID}) {
        calls.push_back("13 WriteParameter(" + FormatUID(*id) + ", UInt32 0)");
    }
    for (const lornUID& slot : Vesk::CARD_UID) calls.push_back("13 WriteParameter(" + FormatUID(slot) + ", Boolean 0)");
    calls.push_back("13 WriteParameter(" + FormatUID(KIVO_FOLDER_UID) + ", UTF8String \"/Users\")");
    calls.push_back("13 WriteParameter(" + FormatUID(KIVO_CARD_SIZES_UID) + ", UInt32 0)");
    calls.push_back("2 Finish()");
    return calls;
}

// Reads back what the host's parameters writer recorded while the volume writer used it. Each
// entry is the operation number, a space and the call's text, which is the form the expected lists
// are built in.
std::vector<std::string> CallsOf(ILornUnknown* writer) {
    std::vector<lorn::ParametersWriterCall> calls;
    EXPECT_EQ(lorn::ReadParametersWriterCalls(writer, &calls), LORN_OK);
    std::vector<std::string> texts;
    for (const lorn::ParametersWriterCall& call : calls) {
        texts.push_back(std::to_string(call.operation) + " " + call.text);
        // Comparing the texts alone would miss a call that was made correctly but refused, so the
        // results are checked too. Negative values are failures.
        EXPECT_GE(call.result, 0) << texts.back();
    }
    return texts;
}

// The three host settings from which the writer works out its video choices. They stay in the host
// until set again, so a test may change one of them later and keep the other two.
void SetHostFormat(KivoTestHost& host, int32_t height, bool progressive, int32_t numerator, int32_t denominator) {
    host.Host().SetUInt32Setting(VeskHostSetting_VideoImageHeight, height);
    host.Host().SetBooleanSetting(VeskHostSetting_VideoIsProgressive, progressive);
    host.Host().SetRationalSetting(VeskHostSetting_VideoEditRate, {numerator, denominator});
}

// One writer serves all the cases, which shows that the format is read from the host for each
// document and not remembered from creation.
TEST(KivoVolumeWriter, DescriptionDocumentPerHostFormat) {
    Surroundings around;
    KivoTestHost host;
    Writer w = Create(host);
    ASSERT_TRUE(w.unknown);
    auto parameters = Face<ILornParametersXML>(w, IID_ILornParametersXML);
    // Height, scan and rate together pick the list. The 576-line interlaced rows give the same
    // three choices at 25 and at 30000/1001, so the rate makes no difference there. A combination
    // with no match still yields a valid document with the single choice "Not Supported"; that is
    // not an error.
    const struct Case {
        int32_t height;
        bool progressive;
        int32_t numerator, denominator;
        std::vector<std::string> formats;
    } cases[] = {
        {1080, true, 30000, 1001, {"AVCIntra 50 1080p/29.97", "AVCIntra 100 1080p/29.97"}},
        {1080, true, 25, 1, {"AVCIntra 50 1080p/25", "AVCIntra 100 1080p/25"}},
        {1080, true, 24000, 1001, {"AVCIntra 50 1080p/23.98", "AVCIntra 100 1080p/23.98"}},
        {1080, false, 25, 1,
         {"DVCPRO 100 1080i/50", "AVCIntra 50 1080i/50", "AVCIntra 100 1080i/50", "AVC-LongG422 25 1080i/50",
          "AVC-LongG422 50 1080i/50"}},
        {1080, false, 30000, 1001,
         {"DVCPRO 100 1080i/59.94", "AVCIntra 50 1080i/59.94", "AVCIntra 100 1080i/59.94",
          "AVC-LongG422 25 1080i/59.94", "AVC-LongG422 50 1080i/59.94"}},
        {720, true, 60000, 1001, {"DVCPRO 100 720p/59.94", "AVCIntra 50 720p/59.94", "AVCIntra 100 720p/59.94"}},
        {720, true, 50, 1, {"DVCPRO 100 720p/50", "AVCIntra 50 720p/50", "AVCIntra 100 720p/50"}},
        {720, true, 30000, 1001, {"AVCIntra 50 720p/29.97", "AVCIntra 100 720p/29.97"}},
        {720, true, 25, 1, {"AVCIntra 50 720p/25", "AVCIntra 100 720p/25"}},
        {720, true, 24000, 1001, {"AVCIntra 50 720p/23.98", "AVCIntra 100 720p/23.98"}},
        {576, false, 25, 1, {"DV 50i", "DVCPRO 25 50i", "DVCPRO 50 50i"}},
        {576, false, 30000, 1001, {"DV 50i", "DVCPRO 25 50i", "DVCPRO 50 50i"}},
        {486, false, 30000, 1001, {"DV 29.97i", "DVCPRO 25 29.97i", "DVCPRO 50 29.97i"}},
        {576, true, 25, 1, {"Not Supported"}},
        {486, true, 30000, 1001, {"Not Supported"}},
        {1080, false, 50, 1, {"Not Supported"}},
        {1080, true, 60000, 1001, {"Not Supported"}},
        {720, true, 25000, 1001, {"Not Supported"}},
    };
    for (const Case& c : cases) {
        SetHostFormat(host, c.height, c.progressive, c.numerator, c.denominator);
        LornPtr<ILornString> document;
        ASSERT_EQ(parameters->GetParameterInfos(&document), LORN_OK) << c.height;
        ASSERT_TRUE(document);
        // No card drives are registered, so there are no labels and all six slots are expected to
        // be empty.
        std::vector<std::string> expected = DescriptionCalls(c.formats, {}, true);
        for (const std::string& call : ValueCalls()) expected.push_back(call);
        // Each document is made with a new parameters writer from the host, and the last in the
        // list belongs to the call just made.
        EXPECT_EQ(CallsOf(host.Writers().back()), expected) << c.height << (c.progressive ? "p " : "i ") << c.numerator;
    }
    EXPECT_EQ(parameters->GetParameterInfos(nullptr), LORN_E_INVALIDARG);
    // A host without a usable format fails the document with the host's answer.
    host.Host().SetUInt32Setting(VeskHostSetting_VideoImageHeight, 1000);
    LornPtr<ILornString> document;
    EXPECT_EQ(parameters->GetParameterInfos(&document), LORN_E_UNEXPECTED);
}

// Covers the two branches that the test above leaves out: slots filled with cards, and a host
// without the fourth writer interface, where each slot gets its own BeginRow.
TEST(KivoVolumeWriter, DescriptionDocumentWithCardsOnAnOlderHost) {
    Surroundings around;
    lorn::WithholdParametersWriter4(true);
    // Two cards in the six slots, so this one document shows both filled and empty rows.
    macos::SetIORegistryForTesting(kivo_test::RegistryOf({{1, "disk5", Card({'A', 'A', 'A', 0, '1', 0, 0})},
                                                          {2, "disk6", Card({'B', 'B', 'B', 0, '2', 0, 0})}}));
    const std::vector<macos::MountEntry> mounts = {{"/dev/disk5s1", "/Volumes/A", "msdos", 3LL << 30},
                                                   {"/dev/disk6s1", "/Volumes/B", "msdos", 1LL << 30}};
    macos::SetMountTableForTesting(&mounts);
    KivoTestHost host;
    SetHostFormat(host, 1080, false, 25, 1);
    Writer w = Create(host);
    ASSERT_TRUE(w.unknown);
    auto parameters = Face<ILornParametersXML>(w, IID_ILornParametersXML);
    // A selection made before the document is cleared by it.
    w.object->Cards()[0]->selected = true;
    LornPtr<ILornString> document;
    ASSERT_EQ(parameters->GetParameterInfos(&document), LORN_OK);
    // Building the description scans the cards afresh without keeping selections, so calling
    // GetParameterInfos loses what was chosen before.
    EXPECT_FALSE(w.object->Cards()[0]->selected);
    // A label is the mount path, the serial in brackets and the size text. The size is the free
    // space before the reserve: the first card has 3 << 30 bytes and reads 3.0 GB, where the space
    // left after the reserve would read 2.2 GB.
    std::vector<std::string> expected = DescriptionCalls(
        {"DVCPRO 100 1080i/50", "AVCIntra 50 1080i/50", "AVCIntra 100 1080i/50", "AVC-LongG422 25 1080i/50",
         "AVC-LongG422 50 1080i/50"},
        {"/Volumes/A [AAA0010000] 3.0 GB", "/Volumes/B [BBB0020000] 1.0 GB"}, false);
    for (const std::string& call : ValueCalls()) expected.push_back(call);
    EXPECT_EQ(CallsOf(host.Writers().back()), expected);

    // The values document: the fixed defaults, whatever the settings are.
    LornPtr<ILornString> values;
    ASSERT_EQ(parameters->GetValues(&values), LORN_OK);
    // A values document has no descriptions, so the parameter set follows Track directly. The
    // cards found above leave no trace in it either.
    std::vector<std::string> valueCalls = {"1 Begin(" + lorn::FormatUID(CompID_KivoMediaVolumeWriter) + ", 1)",
                                           "3 Track(0)"};
    for (const std::string& call : ValueCalls()) valueCalls.push_back(call);
    EXPECT_EQ(CallsOf(host.Writers().back()), valueCalls);
    EXPECT_EQ(parameters->GetValues(nullptr), LORN_E_INVALIDARG);
}

// A values document as a host writes it after the user's choices.
LornPtr<ILornString> ValuesDocument(KivoTestHost& host, const lornUID& component,
                                    const std::vector<std::pair<const lornUID*, uint32_t>>& numbers,
                                    const std::string& folder) {
    // The document is made with the host's own parameters writer, so the reader under test gets
    // real markup and the tests need no copy of the format.
    LornPtr<Vesk::IParametersWriter> writer =
        host.Create<Vesk::IParametersWriter>(CompID_ParametersWriter, IID_IParametersWriter);
    EXPECT_EQ(writer->Begin(component, 1.0f), LORN_OK);
    EXPECT_EQ(writer->Track(0), LORN_OK);
    EXPECT_EQ(writer->BeginParameterSet(KIVO_ParamSet_UID, kivo_test::HostString(host.Host(), "set").get(), 1.0f, 1, 0),
              LORN_OK);
    // An ASSERT that fails in this lambda returns from the lambda alone. The document would then
    // lack that value, and the building would go on.
    auto write = [&](const lornUID& id, const lornUID& typeId, const void* data, uint32_t size) {
        LornPtr<ILornTypeDefinition> type;
        ASSERT_EQ(host.Factory()->GetTypeDefinition(typeId, IID_ILornTypeDefinition, type.OutArg()), LORN_OK);
        LornPtr<ILornValue> value;
        ASSERT_EQ(type->CreateValueFromData(data, size, &value), LORN_OK);
        EXPECT_EQ(writer->WriteParameter(id, value.get()), LORN_OK);
    };
    // All numbers go in as UInt32, including the card slot, which the description declares as
    // Boolean.
    for (const auto& [id, number] : numbers) write(*id, LornTypeID_UInt32, &number, 4);
    // A chosen folder: its text after a four-byte count.
    std::string path(4, '\0');
    // The count covers the text without itself and is stored in the machine's own byte order, with
    // no terminator after the text. For "/v" that makes six bytes: four holding the number 2, then
    // the two characters.
    const uint32_t length = static_cast<uint32_t>(folder.size());
    std::memcpy(path.data(), &length, 4);
    path += folder;
    write(KIVO_FOLDER_UID, VeskTypeID_FilePath, path.data(), static_cast<uint32_t>(path.size()));
    LornPtr<ILornString> text;
    EXPECT_EQ(writer->Finish(&text), LORN_OK);
    return text;
}

// File format, video format, bit depth, card size, folder mode and folder of a writer.
using Chosen = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, std::string>;

// Gathers the settings into one tuple so that a single comparison also catches a field that
// changed when it should not have. The folder is converted to UTF-8 first, to be comparable with a
// plain string.
Chosen Settings(const KivoMediaVolumeWriter& o) {
    VeskString folder(o.Folder());
    folder.ConvertTo(kLornUTF8);
    return {o.FileFormat(), o.VideoFormat(), o.AudioBitDepth(), o.CardSize(), o.ExportToFolder(),
            folder.GetUTF8String()};
}

TEST(KivoVolumeWriter, ValuesReadBack) {
    Surroundings around;
    KivoTestHost host;
    Writer w = Create(host);
    ASSERT_TRUE(w.unknown);
    auto parameters = Face<ILornParametersXML>(w, IID_ILornParametersXML);
    const KivoMediaVolumeWriter& o = *w.object;
    // Everything but the radio stays the same, so a difference between the runs below comes from
    // the radio value and the host's interface. The numbers differ from the zeros that a reset
    // leaves.
    auto choices = [](uint32_t radio) {
        return std::vector<std::pair<const lornUID*, uint32_t>>{{&KIVO_FILE_FORMAT_UID, 1},
                                                                {&KIVO_VIDEO_FORMAT_UID, 3},
                                                                {&KIVO_AUDIO_BIT_DEPTH_UID, 1},
                                                                {&KIVO_RADIO_UID, radio},
                                                                {&KIVO_CARD_SIZES_UID, 4},
                                                                {&KIVO_CARD_SLOT2_UID, 1}};
    };
    // Radio value 1 or 2 means the folder as the host offers the fourth writer interface or not.
    for (const auto& [withheld, radio, folder] : {std::tuple{false, 1u, 1u}, std::tuple{false, 2u, 0u},
                                                  std::tuple{true, 2u, 1u}, std::tuple{true, 1u, 0u},
                                                  std::tuple{false, 3u, 0u}}) {
        lorn::WithholdParametersWriter4(withheld);
        ASSERT_EQ(parameters->SetValues(
                      ValuesDocument(host, CompID_KivoMediaVolumeWriter, choices(radio), "/Volumes/Export").get()),
                  LORN_OK);
        // The folder text is stored even when the radio means cards; the mode flag alone decides
        // whether it is used. A radio value that is neither choice, such as 3, counts as cards.
        EXPECT_EQ(Settings(o), (Chosen{1, 3, 1, 4, folder, "/Volumes/Export"})) << withheld << " " << radio;
    }
    lorn::WithholdParametersWriter4(false);
    LornPtr<ILornString> path;
    ASSERT_EQ(w.unknown->GetVolumePath(0, &path), LORN_E_INVALIDARG);  // radio 3: cards, none chosen

    // Another component's document resets the settings and sets nothing.
    ASSERT_EQ(parameters->SetValues(ValuesDocument(host, CompID_KivoMasterClips, choices(1), "/elsewhere").get()),
              LORN_OK);
    // The five numbers fall back to 0, but the folder survives from the previous document, and
    // "/elsewhere" is not taken.
    EXPECT_EQ(Settings(o), (Chosen{0, 0, 0, 0, 0, "/Volumes/Export"}));

    // Malformed documents: the reader's failure, the settings as they were.
    ASSERT_EQ(parameters->SetValues(ValuesDocument(host, CompID_KivoMediaVolumeWriter, choices(1), "/v").get()),
              LORN_OK);
    // The document loaded just before sets all the fields to known values other than zero, so a
    // reset made ahead of the failing parse would show up here. Any negative result will do, as
    // the exact code is the reader's business.
    for (const char* broken : {"<Parameters><broken", "not a document", ""}) {
        EXPECT_LT(parameters->SetValues(kivo_test::HostString(host.Host(), broken).get()), 0) << broken;
        EXPECT_EQ(Settings(o), (Chosen{1, 3, 1, 4, 1, "/v"})) << broken;
    }
    EXPECT_EQ(parameters->SetValues(nullptr), LORN_E_INVALIDARG);
    // Values too short for a number or a folder are passed over.
    auto handler = Face<Vesk::IParametersHandler>(w, IID_IParametersHandler);
    // Start is not called here: the settings read from the last good document are the baseline for
    // the comparison at the end.
    handler->Component(CompID_KivoMediaVolumeWriter);
    EXPECT_EQ(handler->Parameter(KIVO_VIDEO_FORMAT_UID, nullptr), LORN_OK);
    LornPtr<ILornTypeDefinition> type;
    ASSERT_EQ(host.Factory()->GetTypeDefinition(VeskTypeID_FilePath, IID_ILornTypeDefinition, type.OutArg()), LORN_OK);
    LornPtr<ILornValue> shortFolder;
    // Two bytes cannot even hold the four-byte count, so the writer has to look at the value's
    // size before reading it. The value is ignored with LORN_OK, which lets the rest of a document
    // go on.
    ASSERT_EQ(type->CreateValueFromData("/x", 2, &shortFolder), LORN_OK);
    EXPECT_EQ(handler->Parameter(KIVO_FOLDER_UID, shortFolder.get()), LORN_OK);
    EXPECT_EQ(Settings(o), (Chosen{1, 3, 1, 4, 1, "/v"}));
}

// The host can ask for single facts about the export without a document. The answers are typed
// values, so both the type id and the raw bytes are compared.
TEST(KivoVolumeWriter, HostParameterQueries) {
    Surroundings around;
    KivoTestHost host;
    SetHostFormat(host, 720, true, 60000, 1001);
    Writer w = Create(host);
    ASSERT_TRUE(w.unknown);
    auto handler = Face<Vesk::IParametersHandler>(w, IID_IParametersHandler);
    // Use this just for ids the writer answers: a failed EXPECT does not stop the lambda, and the
    // lines after it go through `out`.
    auto value = [&](const lornUID& id) {
        LornPtr<ILornValue> out;
        EXPECT_EQ(w.unknown->GetMediaWriterParameter(id, &out), LORN_OK);
        lornUID type{};
        out->GetTypeID(&type);
        const uint8_t* data = static_cast<const uint8_t*>(out->GetData());
        return std::pair{type, std::vector<uint8_t>(data, data + out->GetSize())};
    };
    auto sint32 = [](int32_t n) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &n, 4);
        return std::pair{LornTypeID_SInt32, bytes};
    };
    // The rate is an array of two 32-bit integers, numerator then denominator, so 60000/1001 takes
    // eight bytes.
    std::vector<uint8_t> rate(8);
    const int32_t pair[2] = {60000, 1001};
    std::memcpy(rate.data(), pair, 8);
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeVideoFormat_ID), sint32(3));
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeVideoSampleRate_ID), (std::pair{LornTypeID_Int32Array, rate}));
    // A UID is 16 bytes, and the vector's elements start at zero.
    const auto noCoding = std::pair{LornTypeID_UID, std::vector<uint8_t>(16)};  // nothing decided yet
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeVideoEssenceCoding_ID), noCoding);
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeAudioSampleRate_ID), sint32(48000));
    // The depth is answered in bits, not as the stored setting: 0, which no one has changed yet,
    // gives 16, and 1 gives 24 further down.
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeAudioBitDepth_ID), sint32(16));
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeAudioMixFormat_ID), sint32(1));
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeAudioEssenceCoding_ID), noCoding);
    LornPtr<ILornTypeDefinition> type;
    ASSERT_EQ(host.Factory()->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, type.OutArg()), LORN_OK);
    const uint32_t bits24 = 1;
    LornPtr<ILornValue> depth;
    ASSERT_EQ(type->CreateValueFromData(&bits24, 4, &depth), LORN_OK);
    handler->Component(CompID_KivoMediaVolumeWriter);
    handler->Parameter(KIVO_AUDIO_BIT_DEPTH_UID, depth.get());
    // The same query gave 16 before, so the answer is worked out from the current setting on each
    // call.
    EXPECT_EQ(value(Vesk_Halvo_ExportVolumeAudioBitDepth_ID), sint32(24));

    // An arbitrary marker that is compared but not dereferenced. If the writer cleared the out
    // pointer for an unknown id, the check two lines down would notice.
    ILornValue* untouched = reinterpret_cast<ILornValue*>(0x10);
    EXPECT_EQ(w.unknown->GetMediaWriterParameter(KIVO_RADIO_UID, &untouched), kUnknownParameter);
    EXPECT_EQ(untouched, reinterpret_cast<ILornValue*>(0x10));
    EXPECT_EQ(w.unknown->GetMediaWriterParameter(Vesk_Halvo_ExportVolumeAudioMixFormat_ID, nullptr), LORN_E_INVALIDARG);
    // The host's format failure is the answer.
    host.Host().SetUInt32Setting(VeskHostSetting_VideoImageHeight, 1000);
    LornPtr<ILornValue> out;
    EXPECT_EQ(w.unknown->GetMediaWriterParameter(Vesk_Halvo_ExportVolumeVideoFormat_ID, &out),
              LORN_E_UNEXPECTED);
}

}  // namespace
