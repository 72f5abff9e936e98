// The Pemmit volume over generated packs: recognition, partner, volume facts and media format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drusk/log_sink.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "host/volume.h"
#include "pack_generator.h"
#include "selvik_host.h"
#include "vesk_test/support.h"

namespace {

using pemmit_test::BinSpec;
using pemmit_test::CompleteBin;
using pemmit_test::HostString;
using pemmit_test::MakePack;
using pemmit_test::PackSpec;
using pemmit_test::SelvikHost;

// The bin comes in by value, so the caller's spec stays complete, and std::erase drops every entry
// equal to the folder name. A name the bin does not hold would leave it complete, and the case
// using it would then test nothing.
BinSpec Without(BinSpec bin, const std::string& folder) {
    std::erase(bin.folders, folder);
    return bin;
}

// Builds one pack for each row of a table, puts the same volume object to all of them, and then
// tries an absent folder, a null path and a broken bin list. Because the object is shared, an
// answer that leaked from one pack into the next would show up as a wrong row.
TEST(PemmitMediaVolume, RecognisesPacksByBinListAndBins) {
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    const std::string scratch = vesk_test::ScratchDir() + "/recognise";
    // This makes only the last path component and fails if it already exists, so leftovers of an
    // earlier run cannot be mistaken for packs made here.
    ASSERT_EQ(mkdir(scratch.c_str(), 0755), 0);

    // Each of the specs below departs from a complete pack in one respect, so that an answer of 0
    // points at that respect alone.
    BinSpec noClipList = CompleteBin(2);
    noClipList.clipList = false;
    BinSpec missing = CompleteBin(3);
    missing.folder.clear();
    BinSpec outside = CompleteBin(4);
    // Taken from the pack's root, this path climbs out to a sibling folder "x" beside the pack.
    outside.path = "./../x/";
    PackSpec noInformation{true, false, {CompleteBin(1)}, ""};
    PackSpec noBinList{false, true, {CompleteBin(1)}, ""};
    struct Case {
        const char* name;
        PackSpec spec;
        int32_t supported;
    };
    // The expected answers follow one rule: both XML files must be there and no collected bin may
    // fail its check. A list that yields no bins therefore still gives 1, and a bin listed twice
    // does no harm.
    const Case cases[] = {
        {"complete", {true, true, {CompleteBin(1)}, ""}, 1},
        {"two bins", {true, true, {CompleteBin(1), CompleteBin(2)}, ""}, 1},
        {"same bin twice", {true, true, {CompleteBin(1), CompleteBin(1)}, ""}, 1},
        {"no bins", {true, true, {}, ""}, 1},
        {"no LOMBERINF.XML", noInformation, 0},
        {"no BINLIST.XML", noBinList, 0},
        {"second bin without PIC", {true, true, {CompleteBin(1), Without(CompleteBin(2), "PIC")}, ""}, 0},
        {"bin without AUDIO", {true, true, {Without(CompleteBin(1), "AUDIO")}, ""}, 0},
        {"bin without CLIPLIST.XML", {true, true, {CompleteBin(1), noClipList}, ""}, 0},
        {"missing bin folder", {true, true, {missing}, ""}, 0},
        {"bin outside the pack", {true, true, {outside}, ""}, 0},
        // Another document: no bin is collected.
        {"other root", {true, true, {}, "<Other><List><Bin><BinPath>./NONE/</BinPath></Bin></List></Other>"}, 1},
        // "Bin" is not "BinPath": the missing folder it names is never looked for.
        {"partial tag", {true, true, {}, "<BinList><List><Bin><Bin>./NONE/</Bin></Bin></List></BinList>"}, 1},
        // An empty leaf stops the collection; the bins found before it are checked.
        {"empty leaf after a bin",
         {true, true, {CompleteBin(1)},
          "<BinList><List><Bin><BinPath>./BIN001/</BinPath></Bin><Bin><BinPath/></Bin></List></BinList>"},
         1},
        {"empty leaf after a missing bin",
         {true, true, {}, "<BinList><List><Bin><BinPath>./NONE/</BinPath></Bin><Bin><BinPath/></Bin></List></BinList>"},
         0},
    };
    // The case name doubles as the pack's folder name, so names must be unique and usable in a
    // path. Several contain spaces, which is why the shell command below needs quoting.
    for (const Case& c : cases) {
        const std::string root = scratch + "/" + c.name;
        const std::string list = MakePack(root, c.spec);
        // Only a pack that has a bin list can be linted. The lint proves the generated XML
        // well-formed, so a 0 from the volume cannot be blamed on a malformed list.
        if (c.spec.binList) {
            const vesk_test::CommandResult lint = vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(list));
            EXPECT_EQ(lint.exitCode, 0) << c.name << "\n" << lint.output;
        }
        // The temporary host string lives until the end of the full expression, so the raw pointer
        // stays valid throughout the call.
        EXPECT_EQ(volume->IsVolumeSupported(HostString(root).get()), c.supported) << c.name;
    }
    // An absent folder and a null path are answered with a plain 0, since this method returns a
    // yes or no and not a result code.
    EXPECT_EQ(volume->IsVolumeSupported(HostString(scratch + "/absent").get()), 0);
    EXPECT_EQ(volume->IsVolumeSupported(nullptr), 0);

    // A bin list that is not XML: not supported, and nothing logged.
    drusk::LogCapture capture;
    const std::string broken = scratch + "/broken";
    // The text breaks off before List and BinList are closed. The bin it names is complete, so
    // only the malformed XML can account for the 0.
    MakePack(broken, {true, true, {CompleteBin(1)}, "<BinList><List><Bin><BinPath>./BIN001/</BinPath></Bin>"});
    EXPECT_NE(vesk_test::Run("xmllint --noout " + vesk_test::ShellQuote(broken + "/BINLIST.XML")).exitCode, 0);
    EXPECT_EQ(volume->IsVolumeSupported(HostString(broken).get()), 0);
    EXPECT_TRUE(capture.Records().empty());

    // A null argument is an error here, unlike in IsVolumeSupported, because this method has an
    // output to fill.
    lornUID partner{};
    ASSERT_EQ(volume->GetPartnerMSPGUID(&partner), LORN_OK);
    EXPECT_EQ(partner, CompID_PemmitMXFContainer);
    EXPECT_EQ(volume->GetPartnerMSPGUID(nullptr), LORN_E_INVALIDARG);
}

// The host asks every component for the volume interface: those without it say so with no record,
// in both builds of the volume side.
TEST(PemmitMediaVolume, AnswersTheHostsVolumeQuestion) {
    const std::string pack = vesk_test::ScratchDir() + "/asked";
    MakePack(pack, {true, true, {CompleteBin(1), CompleteBin(2)}, ""});
    // Each build gets a host of its own, so the components of one bundle are never registered
    // beside those of the other.
    for (const char* build : {VESK_SELVIK, VESK_CALDUS}) {
        SCOPED_TRACE(build);
        SelvikHost loaded;
        ASSERT_NO_FATAL_FAILURE(loaded.Load(true, true, build));
        // The pack itself must be supported, but a bin folder inside it is not a pack: BIN001
        // still gets its one answer, and that answer is 0.
        for (const auto& [folder, supported] : {std::pair{pack, 1}, std::pair{pack + "/BIN001", 0}}) {
            // The capture and the answers are made anew for each folder, so records of an earlier
            // question are not counted against this one.
            drusk::LogCapture capture;
            std::vector<vesk_host::VolumeAnswer> answers;
            ASSERT_EQ(vesk_host::AskVolumeComponents(*loaded.bundle, folder, &answers), LORN_OK);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].component, "PemmitMediaVolume");
            EXPECT_EQ(answers[0].componentId, CompID_PEMMITMediaVolume);
            EXPECT_EQ(answers[0].supported, supported) << folder;
            // Reporting records one by one puts their level and text into the test output, which a
            // bare check for emptiness would not.
            for (const drusk::LogRecord& record : capture.Records()) {
                ADD_FAILURE() << "level " << record.level << ": " << record.text;
            }
        }
    }
}

// GetVolumeInfo hands over a reference, and the query for IVolumeInfo2 takes a second one, held by
// the returned pointer; the first is released here. The checks are EXPECTs because gtest's ASSERT
// macros cannot be used in a function that returns a value. The result is empty when either step
// fails, so callers must test it.
LornPtr<Vesk::IVolumeInfo2> InfoFor(Vesk::IMediaVolume* volume, const std::string& path) {
    Vesk::IVolumeInfo* info = nullptr;
    EXPECT_EQ(volume->GetVolumeInfo(HostString(path).get(), &info), LORN_OK);
    LornPtr<Vesk::IVolumeInfo2> info2;
    if (info != nullptr) {
        EXPECT_EQ(info->QueryInterface(IID_IVolumeInfo2, info2.OutArg()), LORN_OK);
        info->Release();
    }
    return info2;
}

TEST(PemmitVolumeInfo, AnswersThePacksFacts) {
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    // The folder's name, space included, is what GetVolumeName is expected to return below.
    const std::string pack = vesk_test::ScratchDir() + "/PACK A";
    MakePack(pack, {true, true, {CompleteBin(1)}, ""});
    // The folder's own time, not that of a file in it.
    ASSERT_EQ(vesk_test::Run("touch -d @1500000000 " + vesk_test::ShellQuote(pack + "/BINLIST.XML")).exitCode, 0);
    // The folder is touched last, once its files are in place, because creating an entry in a
    // folder renews the folder's modification time.
    ASSERT_EQ(vesk_test::Run("touch -d @1400000000 " + vesk_test::ShellQuote(pack)).exitCode, 0);

    LornPtr<Vesk::IVolumeInfo2> info = InfoFor(volume.get(), pack);
    ASSERT_TRUE(info);
    // The 7 is neither expected time, so a call that reported success without writing would be
    // caught.
    uint32_t time = 7;
    ASSERT_EQ(info->GetAssetModifiedTime(&time), LORN_OK);
    // The time is compared both with what the file system reports and with the value set above.
    // std::stoul stops at the newline that stat prints.
    const vesk_test::CommandResult stat = vesk_test::Run("stat -c %Y " + vesk_test::ShellQuote(pack));
    EXPECT_EQ(time, std::stoul(stat.output));
    EXPECT_EQ(time, 1400000000u);

    LornPtr<ILornString> name;
    ASSERT_EQ(info->GetVolumeName(&name), LORN_OK);
    EXPECT_EQ(std::string(name->GetUTF8Text()), "PACK A");
    LornPtr<ILornString> rootFolder;
    ASSERT_EQ(info->GetVolumeRootFolder(&rootFolder), LORN_OK);
    ASSERT_TRUE(rootFolder);
    EXPECT_EQ(std::string(rootFolder->GetUTF8Text()), "");
    // Only the result codes are checked for the serial number and the volume type; their values
    // are left open.
    uint32_t serial = 0;
    EXPECT_EQ(info->GetVolumeSerialNumber(&serial), LORN_OK);
    Vesk::_VeskVolumeType type{};
    EXPECT_EQ(info->GetVolumeType(&type), LORN_OK);

    // The made-up address is never dereferenced. It shows that the failing call leaves its output
    // argument alone, and a null argument gets the same code, not LORN_E_INVALIDARG.
    ILornString* untouched = reinterpret_cast<ILornString*>(0x1234);
    EXPECT_EQ(info->GetDeviceSerialNumber(&untouched), static_cast<int32_t>(0xA000006Fu));
    EXPECT_EQ(untouched, reinterpret_cast<ILornString*>(0x1234));
    EXPECT_EQ(info->GetDeviceSerialNumber(nullptr), static_cast<int32_t>(0xA000006Fu));
    EXPECT_EQ(info->SupportsSpanning(), 1);
    EXPECT_EQ(info->UnlimitedStreams(), 1);
    EXPECT_EQ(info->GetSupportedStreamCount(), 0xFFFFFFFFu);
    for (int32_t result : {info->GetVolumeSerialNumber(nullptr), info->GetVolumeName(nullptr),
                           info->GetVolumeType(nullptr), info->GetAssetModifiedTime(nullptr),
                           info->GetVolumeRootFolder(nullptr)}) {
        EXPECT_EQ(result, LORN_E_INVALIDARG);
    }
    // Read afresh at every call.
    ASSERT_EQ(vesk_test::Run("touch -d @1450000000 " + vesk_test::ShellQuote(pack)).exitCode, 0);
    // The same info object is asked again, so a time remembered from the first call, 1400000000,
    // would fail the next check.
    ASSERT_EQ(info->GetAssetModifiedTime(&time), LORN_OK);
    EXPECT_EQ(time, 1450000000u);
    // The info object is separate from the volume that made it and does not answer for the
    // volume's interface.
    void* other = nullptr;
    EXPECT_EQ(info->QueryInterface(IID_IMediaVolume, &other), LORN_E_NOINTERFACE);
}

// Checks the fixed answers of the format object, then its clip lists: the plain sequence and clip
// lists are refused, while the AAF clip list is delivered.
TEST(PemmitMediaFormat, StatesItsCapabilities) {
    SelvikHost loaded;
    ASSERT_NO_FATAL_FAILURE(loaded.Load());
    LornPtr<Vesk::IMediaVolume> volume = loaded.Create<Vesk::IMediaVolume>(CompID_PEMMITMediaVolume, IID_IMediaVolume);
    ASSERT_TRUE(volume);
    const std::string pack = vesk_test::ScratchDir() + "/format";
    MakePack(pack, {true, true, {CompleteBin(1)}, ""});
    LornPtr<Vesk::IMediaFormat> format;
    ASSERT_EQ(volume->GetMediaFormat(HostString(pack).get(), &format), LORN_OK);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->SupportUMIDs(), 1);
    EXPECT_EQ(format->SupportEDLs(), 1);
    EXPECT_EQ(format->HasEDLs(), 0);
    EXPECT_EQ(format->IsAAFSupported(), 1);
    // Another made-up address, used only to show that the refused call does not write to its
    // output; the clips pointer below works the same way.
    Vesk::ISequences* sequences = reinterpret_cast<Vesk::ISequences*>(0x10);
    EXPECT_EQ(format->GetSequences(&sequences), LORN_E_FAIL);
    EXPECT_EQ(sequences, reinterpret_cast<Vesk::ISequences*>(0x10));
    Vesk::IClips* clips = reinterpret_cast<Vesk::IClips*>(0x20);
    EXPECT_EQ(format->GetMasterClips(&clips), LORN_E_FAIL);
    EXPECT_EQ(clips, reinterpret_cast<Vesk::IClips*>(0x20));

    // The master-clip list has read the pack, whose bin lists no clip.
    LornPtr<Vesk::IAAFClips> aafClips;
    ASSERT_EQ(format->GetAAFMasterClips(&aafClips), LORN_OK);
    ASSERT_TRUE(aafClips);
    EXPECT_EQ(aafClips->Count(), 0u);
    IAAFFile* none = nullptr;
    // With a count of 0 even index 0 is out of bounds.
    EXPECT_EQ(aafClips->GetMetadata(0, &none), LORN_E_BOUNDS);
}

}  // namespace
