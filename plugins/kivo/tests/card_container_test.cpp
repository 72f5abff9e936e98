// The card's container: files told apart by their key, product name or path, the one-clip set,
// sample routing, the proxy's clip-XML frame rate, and what a failed call leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "aaf/AAF.h"
#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "host/host_components.h"
#include "kivo_mxf_container.h"
#include "kivo_sample_provider.h"
#include "kivo_test_host.h"
#include "test_files.h"
#include "vardo/create_mxf.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::HostString;
using kivo_test::KivoTestHost;
using Vesk::Impl::KivoMXFContainer;
using Bytes = std::vector<uint8_t>;

// The code expected when the file is missing or the clip set is not the container's own. It needs
// the cast because 0x8000FFFF does not fit in an int32_t.
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);
// The sixteen bytes WriteKeyed plants in otherwise meaningless files to have them taken for
// one-file clips.
const uint8_t kStaticKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x09,
                                0x0E, 0x0E, 0x01, 0x01, 0x11, 0x01, 0x01, 0x00};

// A one-frame 525/60 sound OP-Atom file whose first identification names `product`.
std::string WriteSoundFile(const std::string& path, const std::string& product) {
    // Returns an empty string on success and a short reason otherwise, so that a comparison with
    // "" prints what went wrong.
    static const unsigned char kProductId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    MXFUMIDTag umid{};
    const uint8_t prefix[16] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05,
                                0x01, 0x01, 0x0d, 0x20, 0x13, 0x00, 0x00, 0x00};
    std::memcpy(umid.data, prefix, sizeof prefix);
    umid.data[31] = 0x51;
    CCreateMXFAudio writer;
    writer.SetFilename(path.c_str());
    writer.SetVideoStandard(0x0100007C);
    writer.SetClipType(0x101);
    writer.SetChannel(1);
    writer.SetBytesPerSample(3);
    writer.SetUMID(umid);
    writer.SetStartTimecode(108000, false);
    writer.SetPackageName("Sound take");
    if (writer.SetIdentification("Varnel", product, "4.0", kProductId) != 0) return "identification refused";
    mxf_test::Stream stream;
    if (writer.Open(stream.io, true) != 0) return "the writer did not open";
    // One frame at 48 kHz and 30000/1001 frames a second is 1601.6 samples, rounded up to 1602. At
    // the 3 bytes per sample set above, that makes 4806 bytes of silence.
    const Bytes pcm(1602 * 3, 0);
    const long long put = mxf_test::Put(stream.io, pcm, [&](StreamPiece* piece) { return writer.Write(piece); });
    // Close stands first in the condition, so the writer is closed even when fewer bytes were
    // taken than offered.
    if (writer.Close() != 0 || put != static_cast<long long>(pcm.size())) return "the writer failed";
    return std::string();
}

// Gives the file's content as text for searching. Timestamps are left out, so the text does not
// vary with the time of the run.
std::string Dump(IAAFFile* file) {
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    EXPECT_EQ(cravel::DumpFile(file, options, &dump), 0);
    return dump;
}

// `size` bytes, with the one-file key written from byte `keyAt` as far as it fits.
void WriteKeyed(const std::string& path, size_t size, size_t keyAt) {
    // The filler is one repeated byte, so the full key can occur only where it is planted.
    Bytes bytes(size, 0x11);
    // Stops at the end of the file: with 33,027 bytes and the key at 33,012, only 15 of its 16
    // bytes are written.
    for (size_t i = 0; i < 16 && keyAt + i < size; ++i) bytes[keyAt + i] = kStaticKey[i];
    vesk_test::WriteFileBytes(path, bytes);
}

// A null string becomes "(none)", so a missing text shows up as a failed comparison instead of a
// crash.
std::string Utf8(ILornString* text) { return text == nullptr ? "(none)" : kivo_test::Utf8(text); }

// Gives each test a host and a scratch folder, and checks for leaks: SetUp notes the number of
// live objects and TearDown expects the same number again. The pointers a test holds are locals of
// its body, so they are released before TearDown counts.
class KivoContainer : public ::testing::Test {
protected:
    void SetUp() override {
        m_LiveBefore = cravel::LiveObjectCount();
        m_Folder = vesk_test::ScratchDir();
        ASSERT_TRUE(vesk_host::RegisterHostComponents());
    }
    void TearDown() override { EXPECT_EQ(cravel::LiveObjectCount(), m_LiveBefore); }

    // Uses EXPECT because the ASSERT macros need a function that returns void. When creation
    // fails, the caller gets a null pointer along with the recorded failure.
    LornPtr<Vesk::IMediaContainer3> Open(const std::string& path) {
        auto container = m_Host.Create<Vesk::IMediaContainer3>(CompID_KivoMXFContainer, IID_IMediaContainer3);
        EXPECT_TRUE(container);
        if (container) {
            EXPECT_EQ(container->SetFilePath(HostString(m_Host.Host(), path).get()), 0);
        }
        return container;
    }

    // Built before SetUp and destroyed after TearDown, so what the host itself keeps alive from
    // its construction is in the count at both ends.
    KivoTestHost m_Host;
    std::string m_Folder;
    int m_LiveBefore = 0;
};

// Only the first identification's product name decides; a refused file is still served.
TEST_F(KivoContainer, ProductNamesTheCardsRecordersUse) {
    // "Kivo" passes alone or with exactly five blanks, while four or six are refused. "Felsk"
    // passes with more text after it, but not in lower case. "sarnet", "Sarnet" and "SARNET" pass
    // and "SaRnet" does not, so the check is not simply blind to case.
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"Kivo", true},       {"Kivo     ", true},  {"Felsk", true},   {"Felsk HD 2", true}, {"Ombrel-9", true},
        {"sarnet", true},     {"Sarnet x", true},   {"SARNET", true},  {"KIVO", false},      {"Kivo    ", false},
        {"Kivo      ", false}, {"SaRnet", false},   {"felsk", false},  {"", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The quotes make trailing blanks visible in a failure message.
        SCOPED_TRACE("product '" + c.name + "'");
        const std::string path = m_Folder + "/A" + std::to_string(n++) + ".MXF";
        if (c.name.empty()) {
            // The writer refuses an empty name: "Kivo" is written and its four characters zeroed.
            ASSERT_EQ(WriteSoundFile(path, "Kivo"), "");
            Bytes bytes = vesk_test::ReadFileBytes(path);
            // Four leading bytes, then the name in UTF-16 with the high byte first. The leading
            // bytes tie the match to this one field, as the letters alone might also occur
            // elsewhere.
            const Bytes name = {0x3C, 0x02, 0x00, 0x20, 0x00, 'K', 0x00, 'i', 0x00, 'v', 0x00, 'o'};
            auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
            ASSERT_NE(at, bytes.end());
            // Skips the four leading bytes and clears the eight after them, four characters of two
            // bytes each. The file keeps its length, so nothing behind the name moves.
            std::fill(at + 4, at + 12, 0);
            vesk_test::WriteFileBytes(path, bytes);
        } else {
            ASSERT_EQ(WriteSoundFile(path, c.name), "");
        }
        LornPtr<Vesk::IMediaContainer3> container = Open(path);
        EXPECT_EQ(container->IsContainerSupported(), c.accepted ? 1 : 0);
        // Served either way: the view with a locator to the file, the samples through the host.
        LornPtr<Vesk::IAAFClips> clips;
        ASSERT_EQ(container->GetAAFMasterClips(&clips), 0);
        ASSERT_TRUE(clips);
        EXPECT_EQ(clips->Count(), 1u);
        LornPtr<IAAFFile> view;
        ASSERT_EQ(clips->GetMetadata(0, &view), 0);
        // The dump must name the very file that was opened, also for a product that was refused.
        EXPECT_NE(Dump(view.get()).find("file://" + path), std::string::npos);
        LornPtr<Vesk::ISampleMapping> mapping;
        EXPECT_EQ(container->GetSampleMapping(&mapping), 0);
        EXPECT_TRUE(mapping);
        // A null cast shows that the mapping is not the plugin's own provider.
        EXPECT_EQ(dynamic_cast<Vesk::Impl::KivoSampleProvider*>(mapping.get()), nullptr);
    }
    // ffmpeg's OP-Atom file names its own product.
    VESK_REQUIRE_TOOL("ffmpeg");
    // Comes after the loop, so the cases above do not depend on ffmpeg being there.
    const std::string ffmpeg = m_Folder + "/FF.MXF";
    const auto run = vesk_test::Run("ffmpeg -v error -y -f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s24le -f mxf_opatom " +
                                    vesk_test::ShellQuote(ffmpeg));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Open(ffmpeg)->IsContainerSupported(), 0);
}

// The one-file key at byte 33,012: a file of 33,028 bytes is the shortest that holds it. A path
// with ".MOV" inside takes the proxy path to be recognised, but its samples go the MXF way.
TEST_F(KivoContainer, OneFileClipsByTheKeyAtItsPlaceProxiesByTheirPath) {
    // 0x80F4 is 33,012, and 16 more bytes make 33,028. "short.MXF" lacks the key's last byte;
    // "moved.MXF" holds the whole key one byte late and is long enough, so only the place is
    // wrong. The last two have the key in place and get the plugin's provider, yet report 0 as
    // supported.
    const struct {
        const char* name;
        size_t size, keyAt;
        int supported;
        bool ownSamples;
    } cases[] = {
        {"full.MXF", 33028, 0x80F4, 1, true},      {"short.MXF", 33027, 0x80F4, 0, false},
        {"moved.MXF", 40000, 0x80F5, 0, false},    {"CLIP.MOV.MXF", 33028, 0x80F4, 0, true},
        {"CLIP.MP4.mxf", 33028, 0x80F4, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Folder + "/" + c.name;
        WriteKeyed(path, c.size, c.keyAt);
        LornPtr<Vesk::IMediaContainer3> container = Open(path);
        // IsProxy is called through the implementing class. The raw pointer owns nothing and is
        // valid only while `container` lives.
        auto* own = dynamic_cast<KivoMXFContainer*>(container.get());
        ASSERT_NE(own, nullptr);
        const std::string name = c.name;
        // The expected answer comes from the bare file name, where ".MOV" or ".MP4" counts even in
        // the middle, as in "CLIP.MOV.MXF".
        EXPECT_EQ(own->IsProxy(), name.find(".MOV") != std::string::npos || name.find(".MP4") != std::string::npos);
        EXPECT_EQ(container->IsContainerSupported(), c.supported);
        LornPtr<Vesk::ISampleMapping> mapping;
        const int32_t mapped = container->GetSampleMapping(&mapping);
        if (c.ownSamples) {
            EXPECT_EQ(mapped, 0);
            EXPECT_NE(dynamic_cast<Vesk::Impl::KivoSampleProvider*>(mapping.get()), nullptr);
        } else {
            // Neither one-file nor readable MXF: the host's container has nothing to map.
            EXPECT_LT(mapped, 0);
            EXPECT_FALSE(mapping);
        }
    }
    // Nothing at all there.
    LornPtr<Vesk::IMediaContainer3> missing = Open(m_Folder + "/none.MXF");
    // Setting a path to a file that does not exist succeeded in Open; its absence shows only in
    // these later calls.
    EXPECT_EQ(missing->IsContainerSupported(), 0);
    LornPtr<Vesk::IAAFClips> clips;
    EXPECT_EQ(missing->GetAAFMasterClips(&clips), kUnexpected);
    EXPECT_FALSE(clips);
}

// Runs in a deliberate order: first the calls on a container without a path, then the first path,
// then a second one, which must be refused.
TEST_F(KivoContainer, PathExtensionsCapabilitiesAndTheClipSet) {
    auto container = m_Host.Create<Vesk::IMediaContainer3>(CompID_KivoMXFContainer, IID_IMediaContainer3);
    ASSERT_TRUE(container);
    LornPtr<Vesk::IAAFClips> clips;
    // Without a path the clip call fails with a code of its own, different from the one for a
    // missing file.
    EXPECT_EQ(container->GetAAFMasterClips(&clips), static_cast<int32_t>(0xA0000068u));
    EXPECT_EQ(container->IsContainerSupported(), 0);
    EXPECT_EQ(container->SetFilePath(HostString(m_Host.Host(), "/a.MXF").get()), 0);
    // A container takes its path once; the second call is refused even though it names another
    // file.
    EXPECT_EQ(container->SetFilePath(HostString(m_Host.Host(), "/b.MXF").get()), static_cast<int32_t>(0xA0000066u));
    EXPECT_EQ(container->IsAAFSupported(), 1);
    EXPECT_EQ(container->GetMasterClips(nullptr, nullptr), LORN_E_NOTIMPL);
    uint32_t capabilities = 0;
    EXPECT_EQ(container->GetCapabilities(&capabilities), 0);
    EXPECT_EQ(capabilities, 3u);
    EXPECT_EQ(container->GetCapabilities(nullptr), LORN_E_INVALIDARG);
    ASSERT_EQ(container->GetFileExtensionCount(), 3u);
    // Each row holds extension, short name and description, in the order of GetFileExtension's out
    // arguments.
    const char* rows[3][3] = {{"MXF", "MXF", "Material eXchange Format"},
                              {"MOV", "MOV", "QuickTime MOV Format"},
                              {"MP4", "MP4", "QuickTime MP4 Format"}};
    for (uint32_t i = 0; i < 3; ++i) {
        LornPtr<ILornString> extension, shortName, description;
        ASSERT_EQ(container->GetFileExtension(i, &extension, &shortName, &description), 0);
        EXPECT_EQ(Utf8(extension.get()), rows[i][0]);
        EXPECT_EQ(Utf8(shortName.get()), rows[i][1]);
        EXPECT_EQ(Utf8(description.get()), rows[i][2]);
    }
    LornPtr<ILornString> only;
    // Null out arguments are allowed: only the description is asked for, and the call still
    // succeeds.
    EXPECT_EQ(container->GetFileExtension(1, nullptr, nullptr, &only), 0);
    EXPECT_EQ(Utf8(only.get()), "QuickTime MOV Format");
    // Index 3 is one past the last of the three rows, and the bounds error comes even though
    // nothing is asked for.
    EXPECT_EQ(container->GetFileExtension(3, nullptr, nullptr, nullptr), LORN_E_BOUNDS);

    auto set = m_Host.Create<Vesk::IAAFClips>(CompID_KivoClips, IID_IAAFClips);
    ASSERT_TRUE(set);
    // A set made directly by the factory, with no container behind it, already counts one clip.
    EXPECT_EQ(set->Count(), 1u);
    LornPtr<IAAFFile> view;
    EXPECT_EQ(set->GetMetadata(1, &view), LORN_E_BOUNDS);
    // With a valid index, a null out argument is accepted and the call succeeds.
    EXPECT_EQ(set->GetMetadata(0, nullptr), 0);
}

// The clip XML beside a proxy: the clip's rate base from "EditUnit", and frame doubling for a
// 720-line 50 or 59.94 clip whose proxy runs at half that rate.
TEST_F(KivoContainer, TheProxysClipXmlDecidesFrameDoubling) {
    // 1001/60000 gives base 60 and 1/50 gives 50. "1/60" and "1001" both end at 30, while the
    // doubled slash in "1//50" still gives 50. Doubling needs all conditions together: the 59.94p
    // proxy is not at half rate, the 1080 clip has the wrong line count, and the 1001/24000 row
    // has the codec and proxy rate of the first row but not its base.
    const struct {
        const char* editUnit;
        const char* codec;
        const char* proxyRate;
        uint16_t base;
        bool doubling;
    } cases[] = {
        {"1001/60000", "AVC-I_720/59.94p", "29.97p", 60, true},
        {"1001/60000", "AVC-I_720/59.94p", "59.94p", 60, false},
        {"1/50", "DV100_720/50p", "25p", 50, true},
        {"1/50", "DV100_720/50p", "50p", 50, false},
        {"1/25", "AVC-I_1080/25p", "12.5p", 25, false},
        {"1001/24000", "AVC-I_720/59.94p", "29.97p", 24, false},
        {"1/60", "AVC-I_720/59.94p", "29.97p", 30, false},
        {"1001", "AVC-I_720/59.94p", "29.97p", 30, false},
        {"1//50", "AVC-I_720/50p", "25p", 50, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.editUnit) + " " + c.codec + " " + c.proxyRate);
        // Each case has a card folder of its own, so no clip XML from an earlier case can be
        // picked up.
        const std::string card = m_Folder + "/card" + std::to_string(n++);
        std::filesystem::create_directories(card + "/CONTENTS/CLIP");
        std::filesystem::create_directories(card + "/CONTENTS/PROXY");
        const std::string xml = std::string("<?xml version=\"1.0\"?><KivoMain><EditUnit>") + c.editUnit +
                                "</EditUnit><Video><Codec Class=\"100\">" + c.codec +
                                "</Codec></Video><Proxy><ProxyFrameRate>" + c.proxyRate +
                                "</ProxyFrameRate></Proxy></KivoMain>";
        // The XML shares the stem 0001AB with the proxy opened below. The MP4 itself is never
        // written, so the results can come only from the XML and the path.
        vesk_test::WriteFileBytes(card + "/CONTENTS/CLIP/0001AB.XML", Bytes(xml.begin(), xml.end()));
        LornPtr<Vesk::IMediaContainer3> container = Open(card + "/CONTENTS/PROXY/0001AB.MP4");
        auto* own = dynamic_cast<KivoMXFContainer*>(container.get());
        ASSERT_NE(own, nullptr);
        // Has to run before the two getters below, which report what it found.
        EXPECT_EQ(own->CheckFrameRate(), 0);
        EXPECT_EQ(own->FrameRateBase(), c.base);
        EXPECT_EQ(own->FrameDoubling(), c.doubling);
    }
    // Without "CONTENTS" in the path nothing is read.
    LornPtr<Vesk::IMediaContainer3> loose = Open(m_Folder + "/0001AB.MP4");
    auto* own = dynamic_cast<KivoMXFContainer*>(loose.get());
    EXPECT_EQ(own->CheckFrameRate(), 0);
    // The base stays 0 here and not 30, which tells "nothing read" apart from an edit unit that
    // could not be used.
    EXPECT_EQ(own->FrameRateBase(), 0);
}

// A call that fails after the object it hands out was made gives it back: the caller's pointer
// stays null and nothing leaks.
TEST_F(KivoContainer, AFailedCallLeavesNothingInItsOut) {
    const std::string sound = m_Folder + "/A1.MXF";
    ASSERT_EQ(WriteSoundFile(sound, "Kivo"), "");
    // The clip set the factory makes is not the container's own.
    m_Host.Substitute(CompID_KivoClips, CompID_KivoMasterClips);
    {
        LornPtr<Vesk::IMediaContainer3> container = Open(sound);
        // Shows that the file itself is accepted, so the failure below comes from the substituted
        // clip set.
        ASSERT_EQ(container->IsContainerSupported(), 1);
        // A raw pointer shows exactly what the call left behind; an object that was made and not
        // released would show up in TearDown's count.
        Vesk::IAAFClips* clips = nullptr;
        EXPECT_EQ(container->GetAAFMasterClips(&clips), kUnexpected);
        EXPECT_EQ(clips, nullptr);
    }
    // A proxy whose QuickTime side hands a mapping the provider cannot forward to.
    m_Host.Substitute(CompID_qtMSPGuid, CompID_GenericMXFContainer);
    const std::string proxy = m_Folder + "/A1.MP4";
    // The copy is a proxy by its path but holds readable MXF, so the substituted generic container
    // has real content to open and the failure comes from the mapping it hands back.
    std::filesystem::copy_file(sound, proxy);
    {
        LornPtr<Vesk::IMediaContainer3> container = Open(proxy);
        Vesk::ISampleMapping* mapping = nullptr;
        EXPECT_LT(container->GetSampleMapping(&mapping), 0);
        EXPECT_EQ(mapping, nullptr);
    }
}

}  // namespace
