// The container through the Mirrel bundle on the stand-in host: its support test, mappings,
// extension table and refusals; the timecode arithmetic and the locale-fixed number texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <locale>
#include <sstream>
#include <string>

#include "clip_fixture.h"
#include "reading_support.h"
#include "drusk/vesk_string.h"
#include "frame/ids_tolvane.h"
#include "frame/lornids.h"
#include "host/bundle.h"
#include "lorn/host.h"
#include "tolvane_container.h"
#include "vesk_test/support.h"
#include "yorrin/timecode.h"

namespace {

using namespace tolvane_test;
using driver_test::Quote;
using driver_test::RunOk;
using Vesk::Impl::TolvaneContainer;

// Reads the string as UTF-8 and turns a null result into "", because building a std::string from a
// null pointer is undefined. The caller keeps its own reference: the tests release the string
// after passing it here.
std::string Text(ILornString* string) {
    VeskString copy(kLornUTF8, string);
    return copy.GetUTF8String() ? copy.GetUTF8String() : "";
}

// The static is filled by the lambda at the first call, so the tests of this file share one clip.
// Nothing may change it in place; the test that needs a damaged clip cuts a copy. Two channels and
// three frames are the numbers the mapping test counts again.
const std::string& Clip() {
    static const std::string path = [] {
        ClipSpec spec;
        spec.channels = 2;
        spec.frames = 3;
        const std::string clip = Scratch() + "/clip.mxf";
        WriteTolvaneClip(spec, clip);
        return clip;
    }();
    return path;
}

TEST(TolvaneContainer, SupportTestByExtensionAndParse) {
    const std::string& clip = Clip();
    // Another maker's MXF, and a clip cut inside its header metadata. (A clip cut inside its body
    // keeps its header metadata and index, which the reader now finds behind the broken chain.)
    const std::string other = Scratch() + "/other.mxf";
    // A short MPEG-2 clip with the right extension and a real MXF structure, so a refusal of it
    // must come from what the file holds and not from its name.
    RunOk("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 0.2 -c:v mpeg2video -f mxf " +
          Quote(other));
    const std::string cut = Scratch() + "/cut.mxf";
    // The cut is made on a copy because the clip is shared with the other tests. Overwriting lets
    // a second run in the same scratch folder start from a whole file again.
    std::filesystem::copy_file(clip, cut, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(truncate(cut.c_str(), 2048), 0);
    struct Case {
        std::string name;
        std::string path;
        int32_t supported;
    };
    // The backup name shows that mxf must be the last extension, and "amxf" that the letters
    // alone, without a dot, do not count.
    const std::vector<Case> cases = {
        {"lower case", "a.mxf", 1},   {"upper case", "a.MXF", 1},        {"mixed case", "a.Mxf", 1},
        {"a backup", "a.mxf.bak", 0}, {"a short extension", "a.mx", 0}, {"no dot", "amxf", 0},
    };
    Mirrel mirrel;
    for (const Case& c : cases) {
        // Every case is a link to the same good clip, so the name is the one thing that differs
        // between the answers. An old link is removed first, since create_symlink throws when the
        // name is taken.
        const std::string link = Scratch() + "/" + c.path;
        std::filesystem::remove(link);
        std::filesystem::create_symlink(clip, link);
        EXPECT_EQ(mirrel.Container(link)->IsContainerSupported(), c.supported) << c.name;
    }
    EXPECT_EQ(mirrel.Container(other)->IsContainerSupported(), 0) << "ffmpeg's MXF";
    EXPECT_EQ(mirrel.Container(cut)->IsContainerSupported(), 0) << "a clip cut inside its header metadata";
    EXPECT_EQ(mirrel.Container(Scratch() + "/missing.mxf")->IsContainerSupported(), 0);
    EXPECT_EQ(mirrel.Container()->IsContainerSupported(), 0) << "no path";
}

TEST(TolvaneContainer, EachMappingIsANewProviderOfTheFile) {
    Mirrel mirrel;
    auto container = mirrel.Container(Clip());
    ASSERT_EQ(container->IsContainerSupported(), 1);
    LornPtr<Vesk::ISampleMapping> first, second;
    ASSERT_EQ(container->GetSampleMapping(&first), 0);
    ASSERT_EQ(container->GetSampleMapping(&second), 0);
    ASSERT_TRUE(first && second);
    // Two calls give two objects that are alive at the same time, which rules out one cached
    // mapping handed out twice. Both must then answer in full.
    EXPECT_NE(first.get(), second.get());
    for (Vesk::ISampleMapping* mapping : {first.get(), second.get()}) {
        // One picture track and the clip's two sound channels make three.
        EXPECT_EQ(mapping->GetNumberOfTracks(), 3u);
        uint64_t frames = 0;
        ASSERT_EQ(mapping->GetNumberOfSamples(0, &frames), 0);
        EXPECT_EQ(frames, 3u);
    }
    EXPECT_EQ(container->GetSampleMapping(nullptr), int32_t(0x80000003u));
    // The path may be given once.
    VeskString again((Scratch() + "/other.mxf").c_str());
    // The second path is refused whether or not that file exists. Had it been taken, the support
    // test that follows would look at a missing or foreign file and answer 0 instead of 1.
    EXPECT_EQ(container->SetFilePath(again.InArg()), int32_t(0xA0000066u));
    EXPECT_EQ(container->IsContainerSupported(), 1) << "the first path stays";
}

TEST(TolvaneContainer, ExtensionCapabilitiesAndIdentity) {
    Mirrel mirrel;
    auto container = mirrel.Container();
    EXPECT_EQ(container->IsAAFSupported(), 1);
    EXPECT_EQ(container->GetFileExtensionCount(), 1u);
    uint32_t capabilities = 0;
    EXPECT_EQ(container->GetCapabilities(&capabilities), 0);
    EXPECT_EQ(capabilities, 2u);
    EXPECT_EQ(container->GetCapabilities(nullptr), int32_t(0x80000003u));
    ILornString* extension = nullptr;
    ILornString* shortName = nullptr;
    ILornString* description = nullptr;
    // The out pointers are optional: first the description is asked for alone, then the other two
    // without it. A string handed out carries a reference that the caller has to release.
    ASSERT_EQ(container->GetFileExtension(0, nullptr, nullptr, &description), 0);
    EXPECT_EQ(Text(description), "Orvane mxf Media");
    description->Release();
    description = nullptr;
    ASSERT_EQ(container->GetFileExtension(0, &extension, &shortName, nullptr), 0);
    EXPECT_EQ(Text(extension), "mxf");
    EXPECT_EQ(Text(shortName), "mxf");
    extension->Release();
    shortName->Release();
    // Back to null, so that the refused index 1 can be seen to write nothing into them.
    extension = shortName = nullptr;
    EXPECT_EQ(container->GetFileExtension(1, &extension, &shortName, &description), int32_t(0x8000000Cu));
    EXPECT_EQ(extension, nullptr);
    EXPECT_EQ(description, nullptr);
    // A marker address that is never dereferenced. Starting from null could not tell a call that
    // leaves the pointer alone from one that writes null.
    auto* untouched = reinterpret_cast<Vesk::IClips*>(0x40);
    EXPECT_EQ(container->GetMasterClips(nullptr, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<Vesk::IClips*>(0x40));
    // A component id is no class id.
    void* factory = nullptr;
    EXPECT_EQ(mirrel.bundle->GetClassFactory(CompID_TolvaneContainer, IID_ILornClassFactory, &factory),
              int32_t(0x80040111u));
    LornPtr<Vesk::IMediaContainer> older;
    EXPECT_EQ(container->QueryInterface(IID_IMediaContainer, older.OutArg()), 0);
}

TEST(TolvaneTimecode, FramesOfATimecodeAgreeWithTheKitsCount) {
    struct Case {
        int16_t h, m, s, f;
        bool drop;
        int fps;
        uint32_t frames;
    };
    // Drop-frame counting skips two numbers a minute at 30, except in every tenth minute. A day
    // has 1440 - 144 = 1296 such minutes, so 2592000 - 2 * 1296 = 2589408; at 60 four are skipped,
    // 5184000 - 4 * 1296 = 5178816. Likewise 10:23:45:12 is 37425 * 30 + 12 = 1122762, less 2 *
    // (623 - 62) = 1122, which gives 1121640.
    const Case cases[] = {
        {24, 0, 0, 0, false, 24, 2073600},  {24, 0, 0, 0, false, 25, 2160000}, {24, 0, 0, 0, false, 30, 2592000},
        {24, 0, 0, 0, true, 30, 2589408},   {24, 0, 0, 0, false, 50, 4320000}, {24, 0, 0, 0, false, 60, 5184000},
        {24, 0, 0, 0, true, 60, 5178816},   {24, 0, 0, 0, false, 48, 4147200}, {1, 0, 0, 0, true, 30, 107892},
        {0, 10, 0, 0, true, 30, 17982},     {0, 1, 0, 2, true, 30, 1800},      {10, 23, 45, 12, true, 30, 1121640},
        {10, 23, 45, 12, false, 25, 935637}, {3, 59, 59, 23, false, 24, 345599},
    };
    for (const Case& c : cases) {
        uint32_t frames = 0;
        TolvaneContainer::ConvertTC(c.h, c.m, c.s, c.f, c.drop, c.fps, frames);
        EXPECT_EQ(frames, c.frames) << c.h << ":" << c.m << ":" << c.s << ":" << c.f << " at " << c.fps;
        // The kit counts 24, 25 and 30 frames a second; the paired rates are twice their halves'.
        const bool paired = c.fps == 48 || c.fps == 50 || c.fps == 60;
        if (c.h < 24 && !paired) {
            CTimecode kit(static_cast<unsigned long>(c.fps), c.drop);
            char text[32];  // room for any int16_t fields
            // The character before the frames tells the kit's parser the counting: a dot for
            // drop-frame, a colon for the plain count.
            std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", c.h, c.m, c.s, c.drop ? '.' : ':', c.f);
            ASSERT_EQ(kit.SetString(text), 0) << text;
            EXPECT_EQ(kit.GetTotalFrame(), frames) << text;
        } else if (c.h == 24 && c.f == 0) {
            // Hour 24 is compared with the kit's length of a whole day instead of a parsed text.
            // For 60 drop-frame the kit counts at 30, and 2 * 2589408 = 5178816.
            CTimecode kit(static_cast<unsigned long>(paired ? c.fps / 2 : c.fps), c.drop);
            EXPECT_EQ((paired ? 2 : 1) * kit.GetPeriodFrame(), frames) << c.fps;
        }
    }
}

// A locale that groups thousands with "," and writes "," as decimal point.
struct Grouping : std::numpunct<wchar_t> {
    wchar_t do_thousands_sep() const override { return L','; }
    wchar_t do_decimal_point() const override { return L','; }
    // The string holds the group size as a character of value 3, not the digit '3'. The last size
    // repeats, hence 1,234,567.
    std::string do_grouping() const override { return "\3"; }
};
// The same grouping for char streams, so a conversion that goes through narrow text would be
// caught too.
struct GroupingNarrow : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(TolvaneTexts, NumbersIgnoreTheUsersLocale) {
    // Each locale takes over the facet made with new and deletes it with its last user, so nothing
    // is freed here. The previous global locale is kept to be put back at the end.
    const std::locale before = std::locale::global(
        std::locale(std::locale(std::locale::classic(), new Grouping), new GroupingNarrow));
    // A stream takes the global locale when it is constructed, so this one has to come after the
    // change. If it did not group, the plain digits expected below would prove nothing.
    std::wostringstream plain;
    plain << uint64_t(1234567);
    EXPECT_EQ(plain.str(), L"1,234,567") << "the grouping locale is in force";
    EXPECT_EQ(Vesk::Impl::getUInt(1234567), L"1234567");
    EXPECT_EQ(Vesk::Impl::getUInt(65535), L"65535");
    EXPECT_EQ(Vesk::Impl::getUInt(0), L"0");
    // The largest 64-bit value: a detour through a signed or narrower type would change the text.
    EXPECT_EQ(Vesk::Impl::getUInt(18446744073709551615ull), L"18446744073709551615");
    EXPECT_EQ(Vesk::Impl::getRational(16, 9, ':'), L"16:9");
    EXPECT_EQ(Vesk::Impl::getRational(-1, 1, '/'), L"-1/1");
    EXPECT_EQ(Vesk::Impl::getRational(30000, 1001, '/'), L"30000/1001");
    // The global locale belongs to the whole process, so later tests would see the grouping
    // without this. The checks above are EXPECTs, which let a failing run still get here.
    std::locale::global(before);
}

}  // namespace

namespace {

// What the host factory gives for the sample provider's id: a failure, nothing, or another
// maker's mapping (one reference per creation).
struct StandInProviderFactory final : ILornClassFactory {
    // A negative result is returned before anything is created. With 0 the object decides: if it
    // is null, CreateInstance reports success but leaves the out pointer as it was, and otherwise
    // the object is asked for the interface.
    int32_t result = 0;
    ILornUnknown* object = nullptr;
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (!IsEqualUID(iid, IID_ILornClassFactory) && !IsEqualUID(iid, IID_ILornUnknown)) return LORN_E_NOINTERFACE;
        *out = this;
        return LORN_OK;
    }
    // The factory lives on the test's stack, so the counts are constant and nothing deletes it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t CreateInstance(ILornUnknown*, ILornUnknown*, const lornUID& iid, void** out) override {
        if (result < 0) return result;
        return object != nullptr ? object->QueryInterface(iid, out) : LORN_OK;
    }
    // The context is the pointer given at registration, which leads this static function back to
    // the factory object.
    static int32_t Provide(void* context, const lornUID&, ILornClassFactory** out) {
        *out = static_cast<StandInProviderFactory*>(context);
        return LORN_OK;
    }
};

// A mapping the container cannot use leaves the caller's pointer empty and is released.
TEST(TolvaneContainer, AFailedMappingHandsOutNothing) {
    lorn::Host host;
    StandInProviderFactory factory;
    ASSERT_EQ(host.RegisterComponent(CompID_TolvaneSampleProvider, &StandInProviderFactory::Provide, &factory), 0);
    // Another maker's MXF read by the host's own container gives a mapping of another class.
    const std::string other = Scratch() + "/foreign.mxf";
    RunOk("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.08 -c:v mpeg2video -f mxf " +
          Quote(other));
    LornPtr<Vesk::IMediaContainer> generic;
    ASSERT_EQ(host.Factory()->CreateInstance(CompID_GenericMXFContainer, nullptr, IID_IMediaContainer,
                                             generic.OutArg()), 0);
    VeskString otherPath(other.c_str());
    ASSERT_EQ(generic->SetFilePath(otherPath.InArg()), 0);
    LornPtr<Vesk::ISampleMapping> foreign;
    ASSERT_EQ(generic->GetSampleMapping(&foreign), 0);

    LornPtr<Vesk::IMediaContainer3> container;
    ASSERT_EQ(TolvaneContainer::LornCreate(host.Unknown(), nullptr, IID_IMediaContainer3,
                                           reinterpret_cast<void**>(container.OutArg())), 0);
    VeskString path(Clip().c_str());
    ASSERT_EQ(container->SetFilePath(path.InArg()), 0);
    struct Case {
        const char* name;
        int32_t factoryResult;
        ILornUnknown* object;
        int32_t result;
    };
    // The factory's own failure code must come through unchanged. The other two cases report
    // success without a usable provider, and the container has to make a failure of them itself.
    const Case cases[] = {
        {"the factory fails", int32_t(0x8AEA0042u), nullptr, int32_t(0x8AEA0042u)},
        {"the factory gives nothing", 0, nullptr, int32_t(0x8000FFFFu)},
        {"another class", 0, foreign.get(), int32_t(0x8000FFFFu)},
    };
    for (const Case& c : cases) {
        factory.result = c.factoryResult;
        factory.object = c.object;
        // A marker that is not null, so that null after the call shows that the container cleared
        // the pointer.
        auto* out = reinterpret_cast<Vesk::ISampleMapping*>(0x40);
        EXPECT_EQ(container->GetSampleMapping(&out), c.result) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }
    // The foreign mapping was handed out once and released once: the test's reference is its only one.
    foreign->AddRef();
    EXPECT_EQ(foreign->Release(), 1u);
    EXPECT_EQ(container->IsContainerSupported(), 0) << "no provider of this bundle's class";
    // The factory is declared after the host and is therefore destroyed first. The container goes,
    // and then the registration, before the host could be left with a dangling pointer.
    container.Reset();
    host.UnregisterComponents(&factory);
}

}  // namespace
