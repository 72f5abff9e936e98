// The Kivo volume: recognition by folder layout, partners, and the volume facts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drusk/vesk_umid.h"
#include "frame/ids_kivo.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "kivo_test_host.h"
#include "vesk_test/support.h"

namespace {

using kivo_test::HostString;
using kivo_test::KivoTestHost;
using kivo_test::MakeTree;

// One volume object answers for all the folders in turn, so a result remembered from an earlier
// path would show up as a wrong answer in a later case.
TEST(KivoMediaVolume, RecognisesACardByItsThreeFolders) {
    KivoTestHost host;
    LornPtr<Vesk::IMediaVolume2> volume = host.Create<Vesk::IMediaVolume2>(CompID_KivoMediaVolume, IID_IMediaVolume2);
    ASSERT_TRUE(volume);
    const std::string scratch = vesk_test::ScratchDir() + "/recognise";
    MakeTree(scratch, {});
    struct Case {
        // Names the case in failure messages and also its folder under the scratch directory, so
        // it must be unique and usable as a folder name.
        const char* name;
        std::vector<std::string> entries;
        int32_t supported;
    };
    // An entry ending in a slash is a folder, one without is a file. The rejected layouts mostly
    // change one thing from the full one: AVCLIP does not stand in for CLIP, and a plain file
    // named CLIP does not count as the folder.
    const Case cases[] = {
        {"all three", {"CONTENTS/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/", "CONTENTS/CLIP/"}, 1},
        {"lower case", {"contents/", "contents/video/", "contents/audio/", "contents/clip/"}, 1},
        {"no CLIP", {"CONTENTS/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/", "CONTENTS/AVCLIP/"}, 0},
        {"no VIDEO", {"CONTENTS/", "CONTENTS/AUDIO/", "CONTENTS/CLIP/"}, 0},
        {"CLIP a file", {"CONTENTS/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/", "CONTENTS/CLIP"}, 0},
        {"CONTENTS a file", {"CONTENTS"}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        const std::string root = scratch + "/" + c.name;
        MakeTree(root, c.entries);
        EXPECT_EQ(volume->IsVolumeSupported(HostString(host.Host(), root).get()), c.supported) << c.name;
    }
    // A path that does not exist and a null path both answer 0, the same as a folder that is not a
    // card.
    EXPECT_EQ(volume->IsVolumeSupported(HostString(host.Host(), scratch + "/missing").get()), 0);
    EXPECT_EQ(volume->IsVolumeSupported(nullptr), 0);

    lornUID partner{};
    ASSERT_EQ(volume->GetPartnerMSPGUID(&partner), LORN_OK);
    EXPECT_EQ(partner, CompID_KivoMXFContainer);
    ASSERT_EQ(volume->GetPartnerMediaVolumeWriterGUID(&partner), LORN_OK);
    EXPECT_EQ(partner, CompID_KivoMediaVolumeWriter);
    EXPECT_EQ(volume->GetPartnerMSPGUID(nullptr), LORN_E_INVALIDARG);
    EXPECT_EQ(volume->GetPartnerMediaVolumeWriterGUID(nullptr), LORN_E_INVALIDARG);
}

// Gives an empty pointer, with a failed expectation, when the volume has no info or the newer
// interface is refused. EXPECT is used because ASSERT returns without a value and would not
// compile in a function that returns one.
LornPtr<Vesk::IVolumeInfo3> InfoFor(KivoTestHost& host, Vesk::IMediaVolume2* volume, const std::string& path) {
    Vesk::IVolumeInfo* info = nullptr;
    EXPECT_EQ(volume->GetVolumeInfo(HostString(host.Host(), path).get(), &info), LORN_OK);
    LornPtr<Vesk::IVolumeInfo3> info3;
    if (info != nullptr) {
        EXPECT_EQ(info->QueryInterface(IID_IVolumeInfo3, info3.OutArg()), LORN_OK);
        // Drops the reference GetVolumeInfo handed over; the one taken by QueryInterface keeps the
        // object alive for the caller.
        info->Release();
    }
    return info3;
}

TEST(KivoVolumeInfo, AnswersTheCardsFacts) {
    KivoTestHost host;
    LornPtr<Vesk::IMediaVolume2> volume = host.Create<Vesk::IMediaVolume2>(CompID_KivoMediaVolume, IID_IMediaVolume2);
    ASSERT_TRUE(volume);
    const std::string scratch = vesk_test::ScratchDir() + "/facts";
    const std::string card = scratch + "/CARD A";
    MakeTree(scratch, {});
    MakeTree(card, {"CONTENTS/", "CONTENTS/VIDEO/", "CONTENTS/AUDIO/", "CONTENTS/CLIP/", "LASTCLIP.TXT"});
    const std::string plain = scratch + "/plain";
    MakeTree(plain, {"CONTENTS/"});
    // Pins the file's modification time to a known number of seconds since the epoch, so the
    // answer can be checked against a constant as well as against stat.
    ASSERT_EQ(vesk_test::Run("touch -d @1500000000 " + vesk_test::ShellQuote(card + "/LASTCLIP.TXT")).exitCode, 0);

    LornPtr<Vesk::IVolumeInfo3> info = InfoFor(host, volume.get(), card);
    ASSERT_TRUE(info);
    // A start value that is neither expected answer, so a call that succeeds without writing is
    // noticed.
    uint32_t time = 7;
    ASSERT_EQ(info->GetAssetModifiedTime(&time), LORN_OK);
    const vesk_test::CommandResult stat =
        vesk_test::Run("stat -c %Y " + vesk_test::ShellQuote(card + "/LASTCLIP.TXT"));
    EXPECT_EQ(time, std::stoul(stat.output));
    EXPECT_EQ(time, 1500000000u);

    LornPtr<ILornString> name;
    ASSERT_EQ(info->GetVolumeName(&name), LORN_OK);
    // The name is the last component of the card's path, space included; the root folder below is
    // a bare name, not a full path.
    EXPECT_EQ(kivo_test::Utf8(name.get()), "CARD A");
    LornPtr<ILornString> rootFolder;
    ASSERT_EQ(info->GetVolumeRootFolder(&rootFolder), LORN_OK);
    EXPECT_EQ(kivo_test::Utf8(rootFolder.get()), "CONTENTS");
    // For the serial number and the type only success is checked, not the value.
    uint32_t serial = 0;
    EXPECT_EQ(info->GetVolumeSerialNumber(&serial), LORN_OK);
    Vesk::_VeskVolumeType type{};
    EXPECT_EQ(info->GetVolumeType(&type), LORN_OK);

    // A recognisable pointer that is only compared, never followed: the failing call must leave
    // the caller's variable as it was.
    ILornString* untouched = reinterpret_cast<ILornString*>(0x1234);
    // The literal does not fit a signed 32-bit value, so it is cast to the signed type of the
    // result; with its top bit set it is negative.
    EXPECT_EQ(info->GetDeviceSerialNumber(&untouched), static_cast<int32_t>(0xA000006Fu));
    EXPECT_EQ(untouched, reinterpret_cast<ILornString*>(0x1234));
    EXPECT_EQ(info->SupportsSpanning(), 1);
    EXPECT_EQ(info->UnlimitedStreams(), 1);
    // The largest uint32_t, in step with UnlimitedStreams answering 1.
    EXPECT_EQ(info->GetSupportedStreamCount(), 0xFFFFFFFFu);
    EXPECT_EQ(info->HasUID(), 1);
    // Each getter with an out parameter must refuse null with an error instead of writing through
    // it.
    for (int32_t result : {info->GetVolumeSerialNumber(nullptr), info->GetVolumeName(nullptr),
                           info->GetVolumeType(nullptr), info->GetAssetModifiedTime(nullptr),
                           info->GetVolumeRootFolder(nullptr)}) {
        EXPECT_EQ(result, LORN_E_INVALIDARG);
    }

    // Without LASTCLIP.TXT the time is 0.
    LornPtr<Vesk::IVolumeInfo3> plainInfo = InfoFor(host, volume.get(), plain);
    ASSERT_TRUE(plainInfo);
    // Set back to 7 because the expected answer is now 0, which a fresh variable could hold by
    // chance. A missing file is not an error: the call still succeeds.
    time = 7;
    ASSERT_EQ(plainInfo->GetAssetModifiedTime(&time), LORN_OK);
    EXPECT_EQ(time, 0u);
}

TEST(KivoVolumeInfo, IdentifiersHashTheWholePath) {
    KivoTestHost host;
    LornPtr<Vesk::IMediaVolume2> volume = host.Create<Vesk::IMediaVolume2>(CompID_KivoMediaVolume, IID_IMediaVolume2);
    ASSERT_TRUE(volume);
    // Every call builds a new info object, so equal results for one path show that the identifier
    // depends on the path and not on the object. The paths used here are not created by the test.
    auto uid = [&](const std::string& path) {
        LornPtr<Vesk::IVolumeInfo3> info = InfoFor(host, volume.get(), path);
        lornUID out{};
        EXPECT_EQ(info->GetUID(&out), LORN_OK);
        return out;
    };
    // Two paths that share their first half: hashing half the bytes would make them equal.
    const std::string first = "/Volumes/CARD_0001";
    // Each path is 18 UTF-16 units, or 36 bytes. Half of that, 18 bytes, covers just "/Volumes/",
    // which both share.
    const std::string second = "/Volumes/CARD_0002";
    EXPECT_EQ(uid(first), uid(first));
    EXPECT_NE(uid(first), uid(second));
    // These differ in the last of 17 units only, so a hash that stopped one character short would
    // make them equal.
    EXPECT_NE(uid("/Volumes/ABCDEFGH"), uid("/Volumes/ABCDEFGX"));

    // The identifier is the generator's over the path's UTF-16 bytes.
    const std::u16string text = u"/Volumes/CARD_0001";
    Vesk::GenerateUMIDFromDataContext context;
    lornUID expected{};
    ASSERT_EQ(Vesk::GenerateUMIDFromData_Begin(&context), LORN_OK);
    // The size is in bytes, two per unit: 18 units give 36, without a terminator. Counting a
    // terminator or passing the number of units would give another identifier. The same context
    // goes through begin, add and finish in that order.
    ASSERT_EQ(Vesk::GenerateUMIDFromData_AddData(&context, static_cast<uint32_t>(text.size() * 2), text.data()),
              LORN_OK);
    ASSERT_EQ(Vesk::GenerateUMIDFromData_Finish(&context, &expected), LORN_OK);
    EXPECT_EQ(uid(first), expected);
}

}  // namespace
