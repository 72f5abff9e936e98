// The clip-information handler through the host's SAX parser, over packs made at test time with
// essence files written by ffmpeg: the clip's mobs, slots, ids, locators and comments as the AAF
// runtime reads them back, the ids against ffprobe, the timecodes against the kit's timecode
// library, and hostile clip files refused without a half-built clip or a leak.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/aaf_utils.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "lorn/lorn_xml.h"
#include "pack_generator.h"
#include "pemmit_metadata.h"
#include "selvik_host.h"
#include "vesk_test/support.h"
#include "yorrin/timecode.h"

namespace {

using pemmit_test::ClipSpec;
using pemmit_test::HostString;
using pemmit_test::SelvikHost;
using Vesk::AAFUtils::_AAFMobSlotInfo;

// The parse result for a clip whose FileName holds a folder or steps out with "..". The value has
// its top bit set, so the cast turns it into the negative int32_t that Parse returns, and the
// comparison is made between like types.
constexpr int32_t kNoEssencePath = static_cast<int32_t>(0xA0000068u);
// The parse result when the video file is missing, empty or not MXF, so that no mob id can be read
// from it.
constexpr int32_t kValueNotSet = static_cast<int32_t>(0x8AEA0005u);

// Cuts each wide character down to one char, so text comes through unchanged only if it is ASCII,
// as the names, paths and comments compared here are. Other characters would be mangled without an
// error.
std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

// A pack root with one bin, its bin list titled, and the clip's XML in CLIPINF.
struct ClipPack {
    std::string root;  // ends with "/"
    std::string xmlPath;

    std::string Essence(const std::string& folder, const std::string& name) const {
        return root + "BIN001/" + folder + "/" + name;
    }
};

// Takes root without a trailing slash and adds one for the returned pack. The bin is made either
// way; binListed = false only leaves it out of the bin list, which takes "Bin 1" out of the clip's
// title.
ClipPack MakeClipPack(const std::string& root, const ClipSpec& clip, bool binListed = true) {
    pemmit_test::PackSpec spec;
    spec.bins = {pemmit_test::CompleteBin(1)};
    spec.binListText = pemmit_test::TitledBinListXml(binListed ? spec.bins : std::vector<pemmit_test::BinSpec>{});
    pemmit_test::MakePack(root, spec);
    ClipPack pack{root + "/", root + "/BIN001/CLIPINF/C0001.XML"};
    const std::string xml = pemmit_test::ClipXml(clip);
    // Written after MakePack, so the text of this clip spec is what stands at the path when the
    // parser opens it.
    vesk_test::WriteFileBytes(pack.xmlPath, std::vector<uint8_t>(xml.begin(), xml.end()));
    return pack;
}

// The args go to the shell as they are, so they may hold several options, while the path is
// quoted. "-f mxf_opatom" has to follow the inputs to count as the output format. An OP-Atom file
// carries one essence track, which is why picture and sound are made as two files.
bool MakeEssence(const std::string& path, const std::string& args) {
    return vesk_test::Run("ffmpeg -v error -y " + args + " -f mxf_opatom " + vesk_test::ShellQuote(path)).exitCode == 0;
}

// A video file (1080 lines, or a small one) and a PCM audio file, two frames each, made once per
// size and test and copied into each pack.
void MakeEssenceFiles(const std::string& scratch, const ClipPack& pack, bool fullSize = false) {
    // The folder name carries the size, so a small file is never picked up where a 1080-line one
    // was asked for.
    const std::string made = scratch + (fullSize ? "/essence-1080" : "/essence-small");
    const std::string video = made + "/V.MXF";
    const std::string audio = made + "/A.MXF";
    struct stat info {};
    // The folder itself marks the files as made: only the first call for a size runs ffmpeg, and
    // later cases of the same test go straight to the copies below.
    if (stat(made.c_str(), &info) != 0) {
        ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
        // DNxHD accepts only certain combinations of frame size, frame rate, bit rate and pixel
        // format, so these options have to be changed together. The small variant uses MPEG-2,
        // which has no such fixed list of sizes.
        ASSERT_TRUE(MakeEssence(video, fullSize ? "-f lavfi -i testsrc=size=1920x1080:rate=30000/1001 -frames:v 2 "
                                                  "-c:v dnxhd -b:v 145M -pix_fmt yuv422p"
                                                : "-f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v 2 "
                                                  "-c:v mpeg2video"));
        // 0.07 s at 48 kHz is 3360 samples, just over the 0.0667 s that two frames at 30000/1001
        // last.
        ASSERT_TRUE(MakeEssence(audio, "-f lavfi -i sine=r=48000 -t 0.07 -ac 1 -c:a pcm_s16le"));
    }
    // Each pack gets its own copies, because some cases patch, empty, overwrite or delete the
    // video file afterwards. Links to the made files would carry that damage into the next case.
    vesk_test::WriteFileBytes(pack.Essence("VIDEO", "C0001V01.MXF"), vesk_test::ReadFileBytes(video));
    vesk_test::WriteFileBytes(pack.Essence("AUDIO", "C0001A01.MXF"), vesk_test::ReadFileBytes(audio));
}

// The mob id that the material package UMID ffprobe reads stands for, by the system's convention.
aafMobID_t MobIdFromProbe(const std::string& path) {
    const std::string hex = vesk_test::FfprobeMaterialPackageUMID(path);
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value. The loop below therefore guards its own bounds.
    EXPECT_EQ(hex.size(), 64u) << path;
    uint8_t umid[32] = {};
    // Takes two hex digits per byte and stops at the end of a short string or after 32 bytes. A
    // short probe result leaves the remaining bytes zero instead of reading past the string.
    for (size_t i = 0; 2 * i + 2 <= hex.size() && i < 32; ++i) {
        umid[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    aafMobID_t id{};
    // The first 12 of the 32 bytes are the label, the next four the length and the three instance
    // bytes, and the last 16 the material number. Byte 13, instanceHigh, is the one in which the
    // file mob's id differs from the master's.
    std::memcpy(id.SMPTELabel, umid, 12);
    id.length = umid[12];
    id.instanceHigh = umid[13];
    id.instanceMid = umid[14];
    id.instanceLow = umid[15];
    // Data1 to Data3 are read as big-endian numbers, and the shifts give the same value on a host
    // of either byte order: bytes 01 02 03 04 become 0x01020304. Copying the bytes straight in
    // would swap them on a little-endian machine.
    id.material.Data1 = uint32_t(umid[16]) << 24 | uint32_t(umid[17]) << 16 | uint32_t(umid[18]) << 8 | umid[19];
    id.material.Data2 = static_cast<uint16_t>(umid[20] << 8 | umid[21]);
    id.material.Data3 = static_cast<uint16_t>(umid[22] << 8 | umid[23]);
    // Data4 is a plain byte array, so its bytes are copied in order with no swapping.
    std::memcpy(id.material.Data4, umid + 24, 8);
    return id;
}

// One parse of a clip file through the handler, as the master clips drive it.
struct Parsed {
    // Both results stay 0 and both files stay null when ParseClip gives up early, so a caller has
    // to check file before using it.
    int32_t setVolume = 0;
    int32_t parse = 0;
    LornPtr<IAAFFile> file;
    LornPtr<IAAFFile> again;  // a second GetMetadata
    std::vector<drusk::LogRecord> records;
};

// Sets the handler up in the order it is meant to be driven: both handlers on the parser, the
// volume, the parse, then GetMetadata. The volume is the CLIPINF folder that holds the clip's XML.
// All local interface pointers are released on return, so only the files in Parsed outlive the
// call.
Parsed ParseClip(SelvikHost& loaded, const std::string& volume, const std::string& xmlPath) {
    Parsed parsed;
    // Opened before the handler is created, so that records written during creation and setup are
    // captured along with those of the parse.
    drusk::LogCapture capture;
    LornPtr<UTIL::ILornSaxDocumentHandler> document = loaded.Create<UTIL::ILornSaxDocumentHandler>(
        CompID_PEMMITMetadataHandler, IID_ILornSaxDocumentHandler);
    EXPECT_TRUE(document);
    if (!document) {
        return parsed;
    }
    LornPtr<UTIL::ILornSaxErrorHandler> errors;
    // The error handler and the metadata interface are asked of the document handler itself, so
    // the parser's events and the finished clip all belong to one object.
    EXPECT_EQ(document->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), LORN_OK);
    LornPtr<Vesk::Impl::IMetadata> metadata;
    EXPECT_EQ(document->QueryInterface(Vesk::Impl::IID_IMetadata, metadata.OutArg()), LORN_OK);
    LornPtr<UTIL::ILornXmlSaxParser> parser =
        loaded.Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
    EXPECT_TRUE(parser && metadata && errors);
    // The expectation above only reports a failure and goes on, so this return is what keeps null
    // pointers from being used below.
    if (!parser || !metadata || !errors) {
        return parsed;
    }
    EXPECT_EQ(metadata->GetMetadata(), nullptr);  // nothing before a document
    EXPECT_EQ(parser->SetDocumentHandler(document.get()), LORN_OK);
    EXPECT_EQ(parser->SetErrorHandler(errors.get()), LORN_OK);
    parsed.setVolume = metadata->SetVolume(HostString(volume).get());
    parsed.parse = parser->Parse(0, HostString(xmlPath).get());
    *&parsed.file = metadata->GetMetadata();  // the caller takes the handler's reference
    *&parsed.again = metadata->GetMetadata();
    // Copied out here because the capture ends with this function, while the tests read the
    // records later.
    parsed.records = capture.Records();
    return parsed;
}

// The clip's mobs in the order they were added: the master mob, then the file source mob.
LornPtr<IAAFMob> MobAt(IAAFFile* file, int index) {
    LornPtr<IAAFHeader> header;
    EXPECT_EQ(file->GetHeader(&header), 0);
    LornPtr<IEnumAAFMobs> mobs;
    // The null search criteria ask for all mobs, with no filter by kind.
    EXPECT_EQ(header->GetMobs(nullptr, &mobs), 0);
    LornPtr<IAAFMob> mob;
    // Index 1 takes two NextOne calls. When the mobs run out, the pointer is reset, so the caller
    // gets null and not the last mob that was read; the check for a missing third mob in
    // FileSourceMob depends on this.
    for (int i = 0; mobs && i <= index; ++i) {
        if (mobs->NextOne(&mob) != AAFRESULT_SUCCESS) {
            mob.Reset();
            break;
        }
    }
    return mob;
}

// Tells the kind of mob by the interface it answers and not by its name, since both mobs carry the
// same one. The mob is returned even when the check fails, so callers still assert that it isn't
// null.
LornPtr<IAAFMob> MasterMob(IAAFFile* file) {
    LornPtr<IAAFMob> mob = MobAt(file, 0);
    LornPtr<IAAFMasterMob> master;
    EXPECT_TRUE(mob && mob->QueryInterface(IID_IAAFMasterMob, master.OutArg()) == 0);
    return mob;
}

// Besides the kind of the second mob, this checks that there is no third, so a test that calls it
// also proves that the clip holds exactly two mobs.
LornPtr<IAAFMob> FileSourceMob(IAAFFile* file) {
    LornPtr<IAAFMob> mob = MobAt(file, 1);
    LornPtr<IAAFSourceMob> source;
    EXPECT_TRUE(mob && mob->QueryInterface(IID_IAAFSourceMob, source.OutArg()) == 0);
    EXPECT_FALSE(MobAt(file, 2));
    return mob;
}

// A flat copy of what the tests compare about a slot. It holds no AAF pointers, so a list of these
// can be kept or printed without keeping objects alive.
struct SlotSeen {
    uint32_t id;
    std::string name;
    uint32_t physical;
    int32_t kind;
    // The defaulted comparison covers each field, and lets whole vectors be compared in one
    // EXPECT_EQ, where a missing, extra or misplaced slot shows as well.
    bool operator==(const SlotSeen&) const = default;
};

// GoogleTest picks this operator up to print slots in a failure message; without it the struct
// would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const SlotSeen& s) {
    return out << "{" << s.id << " '" << s.name << "' p" << s.physical << " k" << s.kind << "}";
}

// Lists the slots by index, which is the order they stand in the mob and not the order of their
// ids: the master's event slot 1001 comes before sound slot 2.
std::vector<SlotSeen> SlotsOf(IAAFMob* mob) {
    std::vector<SlotSeen> seen;
    aafNumSlots_t count = 0;
    EXPECT_EQ(mob->CountSlots(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        EXPECT_EQ(mob->GetSlotAt(i, &slot), 0);
        _AAFMobSlotInfo info;
        EXPECT_EQ(Vesk::AAFUtils::GetMobSlotInfo(slot.get(), &info), 0);
        // The name may come back as a null pointer, which is turned into an empty string. The
        // event slot is listed with such an empty name.
        const wchar_t* name = info.name.GetWCHARString();
        seen.push_back({info.slotID, Narrow(name == nullptr ? L"" : name), info.physicalNum, info.dataDefType});
    }
    return seen;
}

// The number is a slot id, not an index as in SlotsOf. An unknown id fails the expectation and
// gives a null segment.
LornPtr<IAAFSegment> SegmentOf(IAAFMob* mob, aafSlotID_t slotId) {
    LornPtr<IAAFMobSlot> slot;
    EXPECT_EQ(mob->LookupSlot(slotId, &slot), 0);
    LornPtr<IAAFSegment> segment;
    if (slot) {
        EXPECT_EQ(slot->GetSegment(&segment), 0);
    }
    return segment;
}

// The first component of a slot's sequence, answering `iid`.
template <class T>
LornPtr<T> FirstComponent(IAAFMob* mob, aafSlotID_t slotId, const IID& iid, aafLength_t* length = nullptr) {
    LornPtr<T> answer;
    LornPtr<IAAFSegment> segment = SegmentOf(mob, slotId);
    LornPtr<IAAFSequence> sequence;
    // ADD_FAILURE records the failure without leaving the test, because this function has to
    // return a value. The caller sees a null answer and stops there with its own assertion.
    if (!segment || segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()) != 0) {
        ADD_FAILURE() << "slot " << slotId << " holds no sequence";
        return answer;
    }
    LornPtr<IAAFComponent> component;
    EXPECT_EQ(sequence->GetComponentAt(0, &component), 0);
    if (component) {
        // The length is counted in edit units of the slot, so a picture slot gives frames and the
        // master's sound slots give samples. It is left untouched when no component is found.
        if (length != nullptr) {
            EXPECT_EQ(component->GetLength(length), 0);
        }
        EXPECT_EQ(component->QueryInterface(iid, answer.OutArg()), 0);
    }
    return answer;
}

// Returns a list of pairs and not a map, because names may repeat (one CheckMark for each shot
// mark) and the order of the comments is checked as well.
std::vector<std::pair<std::string, std::string>> CommentsOf(IAAFMob* mob) {
    std::vector<std::pair<std::string, std::string>> comments;
    LornPtr<IEnumAAFTaggedValues> walk;
    EXPECT_EQ(mob->GetComments(&walk), 0);
    LornPtr<IAAFTaggedValue> comment;
    while (walk && walk->NextOne(&comment) == AAFRESULT_SUCCESS) {
        wchar_t name[128] = {};
        // The AAF calls take buffer sizes in bytes, so sizeof is right here and a count of
        // characters would be too small.
        EXPECT_EQ(comment->GetName(name, sizeof name), 0);
        aafUInt32 size = 0;
        EXPECT_EQ(comment->GetValueBufLen(&size), 0);
        // The value is read as raw bytes. One extra zeroed wchar_t at the end makes sure the text
        // is terminated when it is read as a wide string below, even if the value is empty or
        // holds no terminator.
        std::vector<aafUInt8> bytes(size + sizeof(wchar_t), 0);
        aafUInt32 read = 0;
        EXPECT_EQ(comment->GetValue(size, bytes.data(), &read), 0);
        comments.emplace_back(Narrow(name), Narrow(reinterpret_cast<const wchar_t*>(bytes.data())));
    }
    return comments;
}

// Locators hang on the essence descriptor of the source mob, not on the mob. They are returned in
// stored order with repeats kept, since one audio file may be listed more than once.
std::vector<std::string> LocatorsOf(IAAFMob* fileMob) {
    std::vector<std::string> paths;
    LornPtr<IAAFSourceMob> source;
    EXPECT_EQ(fileMob->QueryInterface(IID_IAAFSourceMob, source.OutArg()), 0);
    LornPtr<IAAFEssenceDescriptor> descriptor;
    EXPECT_EQ(source->GetEssenceDescriptor(&descriptor), 0);
    aafUInt32 count = 0;
    EXPECT_EQ(descriptor->CountLocators(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFLocator> locator;
        EXPECT_EQ(descriptor->GetLocatorAt(i, &locator), 0);
        wchar_t path[1024] = {};
        EXPECT_EQ(locator->GetPath(path, sizeof path), 0);
        paths.push_back(Narrow(path));
    }
    return paths;
}

std::wstring MobName(IAAFMob* mob) {
    wchar_t name[256] = {};
    EXPECT_EQ(mob->GetName(name, sizeof name), 0);
    return name;
}

// Comparing memory is sound here because the fields of the 32-byte id (12 + 4 + 4 + 2 + 2 + 8)
// follow each other without padding.
bool SameId(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The whole file as text. The tests put it in a SCOPED_TRACE, so a failed check shows the AAF
// content that it was reading.
std::string Dump(IAAFFile* file) {
    std::string dump;
    cravel::DumpOptions options;
    options.timestamps = false;
    cravel::DumpFile(file, options, &dump);
    return dump;
}

class PemmitClipHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the bundle is loaded, so an object made during loading and never released
        // would count as a leak too.
        m_LiveBefore = cravel::LiveObjectCount();
        // A fatal failure inside Load leaves only Load itself. The macro passes it on, so SetUp
        // stops and the test body isn't run with a half-loaded host.
        ASSERT_NO_FATAL_FAILURE(m_Loaded.Load());
        m_Scratch = vesk_test::ScratchDir();
    }
    void TearDown() override {
        // The bundle goes first, because anything it still holds would be counted as live. The
        // clip files of a test are locals of its body and have been released by the time this
        // runs.
        m_Loaded.bundle.reset();
        // Every AAF object the handler made or opened is gone once the clip files are released.
        EXPECT_EQ(cravel::LiveObjectCount(), m_LiveBefore);
    }

    SelvikHost m_Loaded;
    std::string m_Scratch;
    int m_LiveBefore = 0;
};

// Checks one clip in full: names, ids, slots, references, timecodes, marks, locators and comments.
// The later tests vary single properties of the same clip and check just what changes.
TEST_F(PemmitClipHandler, BuildsTheClipOfOneVideoAndOneAudioFile) {
    VESK_REQUIRE_TOOL("ffmpeg");
    VESK_REQUIRE_TOOL("ffprobe");
    const ClipPack pack = MakeClipPack(m_Scratch + "/pack", ClipSpec{});
    ASSERT_NO_FATAL_FAILURE(MakeEssenceFiles(m_Scratch, pack, true));
    // The volume is passed with "/./" and "//" in it on purpose. The locators are compared further
    // down with the clean path, so the handler has to tidy the folder name before it builds them.
    Parsed parsed = ParseClip(m_Loaded, m_Scratch + "/pack/./BIN001//CLIPINF", pack.xmlPath);
    ASSERT_EQ(parsed.setVolume, LORN_OK);
    ASSERT_EQ(parsed.parse, LORN_OK);
    ASSERT_TRUE(parsed.file);
    EXPECT_FALSE(parsed.again);  // handed out once
    const std::string dump = Dump(parsed.file.get());
    SCOPED_TRACE(dump);
    LornPtr<IAAFMob> master = MasterMob(parsed.file.get());
    LornPtr<IAAFMob> fileMob = FileSourceMob(parsed.file.get());
    ASSERT_TRUE(master);
    ASSERT_TRUE(fileMob);
    EXPECT_EQ(MobName(master.get()), L"Bin 1 Harbour at dawn");
    EXPECT_EQ(MobName(fileMob.get()), L"Bin 1 Harbour at dawn");

    // Ids: the video file's material package, and the same with byte 13 set to 0xA1 for the file
    // mob (0xA2 when ffmpeg's random instance number already holds 0xA1 there).
    aafMobID_t masterId{}, fileId{};
    ASSERT_EQ(master->GetMobID(&masterId), 0);
    ASSERT_EQ(fileMob->GetMobID(&fileId), 0);
    const aafMobID_t probed = MobIdFromProbe(pack.Essence("VIDEO", "C0001V01.MXF"));
    EXPECT_TRUE(SameId(masterId, probed));
    aafMobID_t expectedFileId = probed;
    expectedFileId.instanceHigh = probed.instanceHigh == 0xA1 ? 0xA2 : 0xA1;
    EXPECT_TRUE(SameId(fileId, expectedFileId));

    using K = int32_t;
    const K tc = Vesk::AAFUtils::kDataDefTimecode, picture = Vesk::AAFUtils::kDataDefPicture,
            sound = Vesk::AAFUtils::kDataDefSound, marks = Vesk::AAFUtils::kDataDefDescriptiveMetadata;
    // The master has the timecode at 0, the picture at 1 and the sounds at 2 and 3, with the event
    // slot standing right after the picture. The file mob numbers its slots differently, with the
    // timecode at 2 and the sounds at 3 and 4, and it has no event slot.
    EXPECT_EQ(SlotsOf(master.get()), (std::vector<SlotSeen>{{0, "TC1", 1, tc},
                                                           {1, "V1", 1, picture},
                                                           {1001, "", 1, marks},
                                                           {2, "A1", 1, sound},
                                                           {3, "A2", 2, sound}}));
    EXPECT_EQ(SlotsOf(fileMob.get()), (std::vector<SlotSeen>{{2, "TC1", 1, tc},
                                                            {1, "V1", 1, picture},
                                                            {3, "A1", 1, sound},
                                                            {4, "A2", 2, sound}}));

    // The master slots reach the file mob's id at the slot of their own number.
    for (aafSlotID_t slotId : {1u, 2u, 3u}) {
        aafLength_t length = 0;
        LornPtr<IAAFSourceClip> clip = FirstComponent<IAAFSourceClip>(master.get(), slotId, IID_IAAFSourceClip, &length);
        ASSERT_TRUE(clip);
        aafSourceRef_t reference{};
        ASSERT_EQ(clip->GetSourceReference(&reference), 0);
        EXPECT_TRUE(SameId(reference.sourceID, fileId)) << slotId;
        EXPECT_EQ(reference.sourceSlotID, slotId);
        // 300 frames at 30000/1001 last 10.01 s: 480480 samples at 48 kHz.
        EXPECT_EQ(length, slotId == 1 ? 300 : 480480) << slotId;
    }
    // The file mob's slots end the chain: a null reference over a whole day.
    for (aafSlotID_t slotId : {1u, 3u, 4u}) {
        aafLength_t length = 0;
        LornPtr<IAAFSourceClip> clip = FirstComponent<IAAFSourceClip>(fileMob.get(), slotId, IID_IAAFSourceClip, &length);
        ASSERT_TRUE(clip);
        aafSourceRef_t reference{};
        ASSERT_EQ(clip->GetSourceReference(&reference), 0);
        EXPECT_TRUE(SameId(reference.sourceID, aafMobID_t{}));
        // 30 * 60 * 60 * 24 is 2592000 frames. The count uses the nominal 30 and not 30000/1001,
        // and it is the same for the sound slots because in the file mob they run at the picture's
        // edit rate.
        EXPECT_EQ(length, 30 * 60 * 60 * 24);
    }

    // Timecodes: the master's from 0 over the clip, the file mob's from the start timecode.
    aafLength_t masterLength = 0;
    LornPtr<IAAFTimecode> masterTC = FirstComponent<IAAFTimecode>(master.get(), 0, IID_IAAFTimecode, &masterLength);
    LornPtr<IAAFTimecode> fileTC = FirstComponent<IAAFTimecode>(fileMob.get(), 2, IID_IAAFTimecode);
    ASSERT_TRUE(masterTC && fileTC);
    aafTimecode_t value{};
    ASSERT_EQ(masterTC->GetTimecode(&value), 0);
    EXPECT_EQ(value.startFrame, 0);
    // A timecode component holds the whole nominal rate, so 30000/1001 frames per second show as
    // 30.
    EXPECT_EQ(value.fps, 30);
    EXPECT_EQ(masterLength, 300);
    ASSERT_EQ(fileTC->GetTimecode(&value), 0);
    // One hour is 108000 frames when no frame numbers are dropped. Drop-frame counting would give
    // 107892 for 01:00:00:00, so a wrong drop flag would show here.
    EXPECT_EQ(value.startFrame, 30 * 3600);

    // Two essence marks in one event slot, describing slot 1 at their frames.
    LornPtr<IAAFSegment> events = SegmentOf(master.get(), 1001);
    LornPtr<IAAFSequence> eventSequence;
    ASSERT_TRUE(events);
    ASSERT_EQ(events->QueryInterface(IID_IAAFSequence, eventSequence.OutArg()), 0);
    aafUInt32 markCount = 0;
    ASSERT_EQ(eventSequence->CountComponents(&markCount), 0);
    // Fatal, because the loop below takes its expected positions from the index and knows just
    // these two.
    ASSERT_EQ(markCount, 2u);
    for (aafUInt32 i = 0; i < markCount; ++i) {
        LornPtr<IAAFComponent> mark;
        ASSERT_EQ(eventSequence->GetComponentAt(i, &mark), 0);
        LornPtr<IAAFEvent> event;
        ASSERT_EQ(mark->QueryInterface(IID_IAAFEvent, event.OutArg()), 0);
        aafPosition_t position = 0;
        ASSERT_EQ(event->GetPosition(&position), 0);
        EXPECT_EQ(position, i == 0 ? 12 : 40);
        LornPtr<IAAFDescriptiveMarker> marker;
        ASSERT_EQ(mark->QueryInterface(IID_IAAFDescriptiveMarker, marker.OutArg()), 0);
        aafUInt32 described[1] = {};
        ASSERT_EQ(marker->GetDescribedSlotIDs(1, described), 0);
        EXPECT_EQ(described[0], 1u);
    }

    // Three locators: the video file, and the audio file once per channel.
    const std::string video = "file://" + pack.Essence("VIDEO", "C0001V01.MXF");
    const std::string audio = "file://" + pack.Essence("AUDIO", "C0001A01.MXF");
    EXPECT_EQ(LocatorsOf(fileMob.get()), (std::vector<std::string>{video, audio, audio}));

    // Comments only for the listed elements, in document order; "TRUE" check marks count.
    EXPECT_EQ(CommentsOf(master.get()), (std::vector<std::pair<std::string, std::string>>{
                                            {"StartDate", "2012-03-04T01:30:00+09:00"},
                                            {"EndDate", "2012-03-04T01:40:00+09:00"},
                                            {"InputSource", "CAM"},
                                            {"Manufacturer", "Quorrel"},
                                            {"SerialNo.", "A1234"},
                                            {"Model", "PX-1"},
                                            {"Bitrate", "100"},
                                            {"BitsPerSample", "16"},
                                            {"Scene", "Pier 4"},
                                            {"CheckMark", "TRUE"},
                                            {"CheckMark", "TRUE"},
                                            {"_videobasename", "PEMMIT"},
                                        }));
    EXPECT_TRUE(CommentsOf(fileMob.get()).empty());
    EXPECT_NE(dump.find("TC1"), std::string::npos);
    // The handler hands the file over open; the caller closes it.
    EXPECT_EQ(parsed.file->Close(), 0);
}

// Each case compares the start frame in the file mob with the one that CTimecode works out from
// the same string, so the handler's result is checked against a second calculation.
TEST_F(PemmitClipHandler, StartTimecodesMatchTheKitTimecodeLibrary) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* frameRate;
        const char* startTC;
        const char* drop;
        // The whole number of frames that the timecode counts per second, which differs from the
        // edit rate for the 1001 rates: 30 goes with 30000/1001.
        uint16_t base;
        aafRational_t editRate;
    };
    // The drop case 01:02:03:04 is 111694 frames counted plainly, less 2 for each of the 56
    // minutes not divisible by ten, which gives 111582. In the last case ten minutes make 18000
    // frames, and reading "TRUE" as drop frame would give 17982. The rate 25000/1000 is expected
    // unreduced, since numerator and denominator are compared separately.
    const Case cases[] = {
        {"25p", "10:00:00:05", "false", 25, {25000, 1000}},
        {"59.94i", "01:02:03:04", "true", 30, {30000, 1001}},
        {"23.98pOver59.94p2-3-3-2pd", "00:59:59:23", "false", 24, {24000, 1001}},
        {"30p", "00:10:00:00", "TRUE", 30, {30000, 1001}},  // "TRUE" is not drop frame
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        ClipSpec clip;
        clip.frameRate = c.frameRate;
        clip.startTC = c.startTC;
        clip.dropFrame = c.drop;
        // Without shot marks the master gets no event slot, so the loop over the slots below meets
        // only timecode, picture and sound.
        clip.shotMarks.clear();
        const ClipPack pack = MakeClipPack(m_Scratch + "/pack" + std::to_string(n++), clip);
        ASSERT_NO_FATAL_FAILURE(MakeEssenceFiles(m_Scratch, pack));
        Parsed parsed = ParseClip(m_Loaded, pack.root + "BIN001/CLIPINF", pack.xmlPath);
        ASSERT_EQ(parsed.parse, LORN_OK);
        ASSERT_TRUE(parsed.file);
        LornPtr<IAAFMob> master = MasterMob(parsed.file.get());
        LornPtr<IAAFMob> fileMob = FileSourceMob(parsed.file.get());
        ASSERT_TRUE(master && fileMob);

        // Matches the exact lower-case word, as the last case needs.
        const bool drop = std::string(c.drop) == "true";
        CTimecode reference(c.base, drop);
        ASSERT_EQ(reference.SetString(c.startTC), 0);
        LornPtr<IAAFTimecode> fileTC = FirstComponent<IAAFTimecode>(fileMob.get(), 2, IID_IAAFTimecode);
        ASSERT_TRUE(fileTC);
        aafTimecode_t value{};
        ASSERT_EQ(fileTC->GetTimecode(&value), 0);
        EXPECT_EQ(value.startFrame, static_cast<aafFrameOffset_t>(reference.GetTotalFrame()));
        EXPECT_EQ(value.fps, c.base);
        EXPECT_EQ(value.drop, drop ? kAAFTcDrop : kAAFTcNonDrop);
        // Every timeline slot runs at the clip's edit rate, the file mob's audio slots included;
        // the master's sound slots take the rate of the samples they reach.
        for (IAAFMob* mob : {master.get(), fileMob.get()}) {
            LornPtr<IEnumAAFMobSlots> slots;
            ASSERT_EQ(mob->GetSlots(&slots), 0);
            LornPtr<IAAFMobSlot> slot;
            while (slots->NextOne(&slot) == AAFRESULT_SUCCESS) {
                _AAFMobSlotInfo info;
                ASSERT_EQ(Vesk::AAFUtils::GetMobSlotInfo(slot.get(), &info), 0);
                // Sampled means a sound slot of the master, which runs at 48000/1. The sound slots
                // of the file mob are left out of this and have to show the picture's rate.
                const bool sampled = mob == master.get() && info.dataDefType == Vesk::AAFUtils::kDataDefSound;
                EXPECT_EQ(info.editRate.numerator, sampled ? 48000 : c.editRate.numerator);
                EXPECT_EQ(info.editRate.denominator, sampled ? 1 : c.editRate.denominator);
            }
        }
        parsed.file->Close();
    }
}

// Runs clips that differ from the default in one respect each. All of them must still give a clip,
// and the table says which slots, locators, audio length and title remain.
TEST_F(PemmitClipHandler, UnusualButWellFormedClips) {
    VESK_REQUIRE_TOOL("ffmpeg");
    struct Case {
        const char* name;
        ClipSpec clip;
        bool binListed;
        std::vector<std::string> masterSlots;  // names in slot order ("" for the event slot)
        std::vector<uint32_t> masterPhysical;
        size_t locators;
        aafLength_t audioLength;  // of the master's first sound slot; -1: none
        const wchar_t* title;
        int videoInstance = -1;  // byte 13 of the video file's material package id; -1: as ffmpeg drew it
    };
    ClipSpec noCount;
    noCount.videoCount.clear();
    noCount.audioCount.clear();
    ClipSpec samplesFirst;
    // With the sample rate read first there is no edit rate yet to convert the duration with, so
    // the clip is built with a sound length of 0 and isn't refused.
    samplesFirst.samplesBeforeFrameRate = true;
    ClipSpec zeroRate;
    // The zero in the second place must lead to a sound length of 0, not to a division by zero or
    // a failed parse.
    zeroRate.samplesPerSec = "1001/0";
    ClipSpec unitLength;
    unitLength.samplesPerSec = "1/48000";
    unitLength.duration = "301";  // 301 * 48000 * 1001 / 30000 = 482081.6
    ClipSpec twoVideoFiles;
    twoVideoFiles.videoCount = "2";
    // Only C0001V01.MXF exists on disk. The second name still adds a locator, making four with the
    // two for sound, while there is still one picture slot.
    twoVideoFiles.videoFiles = {"C0001V01.MXF", "C0001V02.MXF"};
    ClipSpec noMarks;
    noMarks.shotMarks.clear();
    ClipSpec unchecked;
    // Any text but "TRUE" drops the CheckMark comments. The event slot stays, because it comes
    // from the marks and not from this element.
    unchecked.checkMark = "false";
    const Case cases[] = {
        // Files of a track without "count" get their locators and no slot.
        {"no count", noCount, true, {"TC1", ""}, {1, 1}, 3, -1, L"Bin 1 Harbour at dawn"},
        // The audio length needs the edit rate: it is 0 when the rate comes later.
        {"SamplesPerSec before FrameRate", samplesFirst, true, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 3, 0,
         L"Bin 1 Harbour at dawn"},
        {"1001/0", zeroRate, true, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 3, 0, L"Bin 1 Harbour at dawn"},
        {"length of one unit, truncated", unitLength, true, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 3, 482081,
         L"Bin 1 Harbour at dawn"},
        {"two video files", twoVideoFiles, true, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 4, 480480,
         L"Bin 1 Harbour at dawn"},
        {"marks not checked", unchecked, true, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 3, 480480,
         L"Bin 1 Harbour at dawn"},
        {"no marks", noMarks, true, {"TC1", "V1", "A1", "A2"}, {1, 1, 1, 2}, 3, 480480, L"Bin 1 Harbour at dawn"},
        {"bin not in the bin list", ClipSpec{}, false, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 3, 480480,
         L" Harbour at dawn"},
        // ffmpeg draws its package UMIDs' instance numbers at random: a video file id already
        // holding the file mob's 0xA1 still gives the clip, the file mob taking 0xA2.
        {"video file id holding 0xA1", ClipSpec{}, true, {"TC1", "V1", "", "A1", "A2"}, {1, 1, 1, 1, 2}, 3, 480480,
         L"Bin 1 Harbour at dawn", 0xA1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipPack pack = MakeClipPack(m_Scratch + "/pack" + std::to_string(n++), c.clip, c.binListed);
        ASSERT_NO_FATAL_FAILURE(MakeEssenceFiles(m_Scratch, pack));
        const std::string video = pack.Essence("VIDEO", "C0001V01.MXF");
        if (c.videoInstance >= 0) {
            // Patched after the files are copied, so only this pack's video file changes. The size
            // check confirms that a full 64-digit id came back before the case relies on it.
            ASSERT_EQ(vesk_test::SetMaterialInstanceByte(video, static_cast<uint8_t>(c.videoInstance)).size(), 64u);
        }
        Parsed parsed = ParseClip(m_Loaded, pack.root + "BIN001/CLIPINF", pack.xmlPath);
        ASSERT_EQ(parsed.parse, LORN_OK);
        ASSERT_TRUE(parsed.file);
        SCOPED_TRACE(Dump(parsed.file.get()));
        LornPtr<IAAFMob> master = MasterMob(parsed.file.get());
        LornPtr<IAAFMob> fileMob = FileSourceMob(parsed.file.get());
        ASSERT_TRUE(master && fileMob);
        EXPECT_EQ(MobName(master.get()), c.title);
        std::vector<std::string> names;
        std::vector<uint32_t> physical;
        for (const SlotSeen& slot : SlotsOf(master.get())) {
            names.push_back(slot.name);
            physical.push_back(slot.physical);
        }
        EXPECT_EQ(names, c.masterSlots);
        EXPECT_EQ(physical, c.masterPhysical);
        EXPECT_EQ(LocatorsOf(fileMob.get()).size(), c.locators);
        if (c.audioLength >= 0) {
            // Starts at -1, which no case expects, so a length that couldn't be read can't pass
            // for the expected 0.
            aafLength_t length = -1;
            FirstComponent<IAAFSourceClip>(master.get(), 2, IID_IAAFSourceClip, &length);
            EXPECT_EQ(length, c.audioLength);
        }
        const auto comments = CommentsOf(master.get());
        const size_t checkMarks = static_cast<size_t>(std::count_if(
            comments.begin(), comments.end(), [](const auto& comment) { return comment.first == "CheckMark"; }));
        // One CheckMark comment is expected for each shot mark when the element says "TRUE", and
        // none otherwise, including the case in which the marks were cleared.
        EXPECT_EQ(checkMarks, c.clip.checkMark == "TRUE" ? c.clip.shotMarks.size() : 0u);
        if (c.videoInstance >= 0) {
            aafMobID_t masterId{}, fileId{};
            ASSERT_EQ(master->GetMobID(&masterId), 0);
            ASSERT_EQ(fileMob->GetMobID(&fileId), 0);
            const aafMobID_t probed = MobIdFromProbe(video);
            // Confirms that the patched byte is what the probe reads; otherwise the 0xA2 expected
            // below would prove nothing.
            EXPECT_EQ(probed.instanceHigh, c.videoInstance);
            EXPECT_TRUE(SameId(masterId, probed));
            aafMobID_t expectedFileId = probed;
            expectedFileId.instanceHigh = 0xA2;
            EXPECT_TRUE(SameId(fileId, expectedFileId));
        }
        parsed.file->Close();
    }
}

// Each case has to fail in the parse with its expected code, give no clip and leave an error in
// the log. The leak check in TearDown then shows that the parts built before the failure were
// released.
TEST_F(PemmitClipHandler, HostileClipFilesGiveNoClip) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // Describes the video file alone; the audio file is intact in each case, so a failure can be
    // put down to the picture side.
    enum Essence { kMxf, kMissing, kEmpty, kNotMxf };
    struct Case {
        const char* name;
        ClipSpec clip;
        std::string xml;  // replaces the generated text when set
        Essence video;
        int32_t parse;    // the parser's result
        const char* record;  // a record that must be written
    };
    ClipSpec escape;
    escape.videoFiles = {"../C0001V01.MXF"};
    ClipSpec nested;
    nested.videoFiles = {"VIDEO/C0001V01.MXF"};
    const std::string whole = pemmit_test::ClipXml(ClipSpec{});
    // Keeps 20 characters from the start of "<AudioFiles>", which is the 12-character tag and 8
    // more. The text breaks off after the handler has already taken in part of the clip, so there
    // is something to throw away.
    const std::string truncated = whole.substr(0, whole.find("<AudioFiles>") + 20);
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE Clip [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n";
    // Entity a is 32 characters and each of the ten entities from b to k repeats the one before it
    // ten times, so &k; would expand to 32 * 10^10 characters. The parser has to give up long
    // before that.
    for (char c = 'b'; c <= 'k'; ++c) {
        const std::string previous(1, static_cast<char>(c - 1));
        bomb += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) {
            bomb += "&" + previous + ";";
        }
        bomb += "\">\n";
    }
    bomb += "]>\n<Clip gid=\"1\"><Title>&k;</Title><ClipDuration>300</ClipDuration></Clip>\n";
    const int32_t fail = LORN_E_FAIL;
    const Case cases[] = {
        {"FileName leaving the bin", escape, "", kMxf, kNoEssencePath, "Received an LORNRESULT exception"},
        {"FileName with a folder", nested, "", kMxf, kNoEssencePath, "Received an LORNRESULT exception"},
        {"truncated XML", ClipSpec{}, truncated, kMxf, fail, nullptr},
        {"entity bomb", ClipSpec{}, bomb, kMxf, fail, nullptr},
        {"video file missing", ClipSpec{}, "", kMissing, kValueNotSet, "Unable to Get MobID From MXF"},
        {"video file empty", ClipSpec{}, "", kEmpty, kValueNotSet, "Unable to Get MobID From MXF"},
        {"video file not MXF", ClipSpec{}, "", kNotMxf, kValueNotSet, "Unable to Get MobID From MXF"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipPack pack = MakeClipPack(m_Scratch + "/pack" + std::to_string(n++), c.clip);
        if (!c.xml.empty()) {
            vesk_test::WriteFileBytes(pack.xmlPath, std::vector<uint8_t>(c.xml.begin(), c.xml.end()));
        }
        ASSERT_NO_FATAL_FAILURE(MakeEssenceFiles(m_Scratch, pack));
        const std::string video = pack.Essence("VIDEO", "C0001V01.MXF");
        if (c.video == kMissing) {
            ASSERT_EQ(std::remove(video.c_str()), 0);
        } else if (c.video == kEmpty) {
            vesk_test::WriteFileBytes(video, {});
        } else if (c.video == kNotMxf) {
            const std::string text = "not an MXF file, only text pretending to be one\n";
            vesk_test::WriteFileBytes(video, std::vector<uint8_t>(text.begin(), text.end()));
        }
        Parsed parsed = ParseClip(m_Loaded, pack.root + "BIN001/CLIPINF", pack.xmlPath);
        EXPECT_EQ(parsed.setVolume, LORN_OK);
        EXPECT_EQ(parsed.parse, c.parse);
        EXPECT_FALSE(parsed.file);
        EXPECT_FALSE(parsed.again);
        bool errorWritten = false;
        // A case without a required record counts as found from the start. It also keeps the
        // search below from running, so find is never called with a null pointer.
        bool recordFound = c.record == nullptr;
        for (const drusk::LogRecord& record : parsed.records) {
            errorWritten = errorWritten || record.level == kLornLogError;
            recordFound = recordFound || record.text.find(c.record) != std::string::npos;
        }
        EXPECT_TRUE(errorWritten);
        // The record is streamed only when the check fails, which can't happen for a case whose
        // record is null.
        EXPECT_TRUE(recordFound) << c.record;
    }
}

// One handler object takes four clips: good, broken, second and the first again. Names and counts
// would show anything carried over from the clip before.
TEST_F(PemmitClipHandler, OneHandlerServesClipsInTurn) {
    VESK_REQUIRE_TOOL("ffmpeg");
    // A failing clip between two good ones leaves nothing behind for the next.
    const ClipPack good = MakeClipPack(m_Scratch + "/good", ClipSpec{});
    ASSERT_NO_FATAL_FAILURE(MakeEssenceFiles(m_Scratch, good));
    ClipSpec other;
    other.title = "Second";
    // A single mark instead of two. The marks share one event slot, so the slot count expected
    // below is still five.
    other.shotMarks = {3};
    const ClipPack second = MakeClipPack(m_Scratch + "/second", other);
    ASSERT_NO_FATAL_FAILURE(MakeEssenceFiles(m_Scratch, second));
    const std::string broken = good.root + "BIN001/CLIPINF/BROKEN.XML";
    // Breaks off inside the closing FrameRate tag, after the title has been read, so the handler
    // stops with a clip under way.
    const std::string text = "<?xml version=\"1.0\"?><Clip gid=\"1\"><Title>x</Title><FrameRate>25p</Fra";
    vesk_test::WriteFileBytes(broken, std::vector<uint8_t>(text.begin(), text.end()));

    LornPtr<UTIL::ILornSaxDocumentHandler> document = m_Loaded.Create<UTIL::ILornSaxDocumentHandler>(
        CompID_PEMMITMetadataHandler, IID_ILornSaxDocumentHandler);
    ASSERT_TRUE(document);
    LornPtr<UTIL::ILornSaxErrorHandler> errors;
    ASSERT_EQ(document->QueryInterface(IID_ILornSaxErrorHandler, errors.OutArg()), LORN_OK);
    LornPtr<Vesk::Impl::IMetadata> metadata;
    ASSERT_EQ(document->QueryInterface(Vesk::Impl::IID_IMetadata, metadata.OutArg()), LORN_OK);
    LornPtr<ILornUnknown> other_face;
    // The handler must refuse an interface it doesn't implement, and not hand out a pointer of the
    // wrong type.
    EXPECT_EQ(document->QueryInterface(IID_IMediaVolume, other_face.OutArg()), LORN_E_NOINTERFACE);

    std::vector<std::wstring> names;
    for (const auto& [pack, path] : {std::pair{&good, good.xmlPath}, std::pair{&good, broken},
                                     std::pair{&second, second.xmlPath}, std::pair{&good, good.xmlPath}}) {
        // The parser is new for each clip and only the handler is kept, so any state left over
        // must be the handler's.
        LornPtr<UTIL::ILornXmlSaxParser> parser =
            m_Loaded.Create<UTIL::ILornXmlSaxParser>(CompID_LornXmlSaxReader, IID_ILornXmlSaxParser);
        ASSERT_TRUE(parser);
        ASSERT_EQ(parser->SetDocumentHandler(document.get()), LORN_OK);
        ASSERT_EQ(parser->SetErrorHandler(errors.get()), LORN_OK);
        // Set again for each clip, because the packs have different roots and the essence files
        // are looked up from this folder.
        ASSERT_EQ(metadata->SetVolume(HostString(pack->root + "BIN001/CLIPINF").get()), LORN_OK);
        drusk::LogCapture capture;
        const int32_t parse = parser->Parse(0, HostString(path).get());
        LornPtr<IAAFFile> file;
        *&file = metadata->GetMetadata();
        if (path == broken) {
            EXPECT_NE(parse, LORN_OK);
            EXPECT_FALSE(file);
            // Holds the place of the broken clip, so the final comparison checks the order of all
            // four runs.
            names.push_back(L"-");
            continue;
        }
        ASSERT_EQ(parse, LORN_OK);
        ASSERT_TRUE(file);
        LornPtr<IAAFMob> master = MasterMob(file.get());
        LornPtr<IAAFMob> fileMob = FileSourceMob(file.get());
        ASSERT_TRUE(master && fileMob);
        names.push_back(MobName(master.get()));
        // Five slots are TC1, V1, the event slot, A1 and A2; the file mob has the same without the
        // event slot. Slots or locators left from an earlier clip would raise these numbers.
        EXPECT_EQ(SlotsOf(master.get()).size(), 5u);
        EXPECT_EQ(SlotsOf(fileMob.get()).size(), 4u);
        EXPECT_EQ(LocatorsOf(fileMob.get()).size(), 3u);
        aafMobID_t masterId{};
        ASSERT_EQ(master->GetMobID(&masterId), 0);
        EXPECT_TRUE(SameId(masterId, MobIdFromProbe(pack->Essence("VIDEO", "C0001V01.MXF"))));
        file->Close();
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Bin 1 Harbour at dawn", L"-", L"Bin 1 Second",
                                                L"Bin 1 Harbour at dawn"}));
}

}  // namespace
