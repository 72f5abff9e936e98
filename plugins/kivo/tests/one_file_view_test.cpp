// The AAF view of one-file clips the kit's OP1b writer made from x264 and sox: the three mobs,
// their ids against ffprobe's file package UMID and the clip XML, the slot lengths against
// ffprobe's counts, the timecode start, the descriptors, the leading fillers of a clip placed in
// its shot, and the failures: malformed XML inside, Vardo or one of its names missing, hostile
// files (with Vardo's reader left free); two threads building two views at once.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <sstream>

#include "aaf/Cravel.h"
#include "drusk/vesk_time.h"
#include "drusk/vesk_umid.h"
#include "kivo_op1b_aaf.h"
#include "lorn/host.h"
#include "one_file_fixtures.h"
#include "one_file_xml.h"
#include "vardo/readop1b.h"

namespace {

using namespace one_file_test;

// The literal does not fit a signed 32-bit value, hence the cast; the result is negative. A test
// for some other error therefore checks both that the result is below 0 and that it differs from
// this one.
constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// Asks for an interface the object is bound to have. A refusal is recorded but does not stop the
// test, and callers use the returned pointer straight away, so where a refusal is an ordinary
// answer, as with the segment kinds in Slot, QueryInterface is called directly.
template <class T>
LornPtr<T> Face(IUnknown* object, const IID& iid) {
    LornPtr<T> face;
    EXPECT_EQ(object->QueryInterface(iid, face.OutArg()), 0);
    return face;
}

// What one build left behind. The result starts at -1 so that a clip that could not be opened does
// not pass for a success. The mobs stand in the order the header lists them, and the tests index
// them by that order. After a failed build there are no mobs and the dump is empty.
struct View {
    int32_t result = -1;
    LornPtr<IAAFFile> file;
    std::vector<LornPtr<IAAFMob>> mobs;  // master, file, import
    std::string dump;
};

// Opens the clip, builds its view and reads everything the tests compare. The stream belongs to
// this function: it is closed here whether or not the build succeeded, and before the view is
// read, so the dump and the mobs cannot depend on it. The AAF file is left open for the caller to
// close.
View Build(const std::string& path) {
    View view;
    lorn::Host host;
    FILE* stream = std::fopen(path.c_str(), "rb");
    EXPECT_NE(stream, nullptr);
    // EXPECT_NE only records the failure, so the null stream needs its own way out before it
    // reaches the build.
    if (stream == nullptr) {
        return view;
    }
    view.result = Vesk::Impl::NewAAFFromKivoOp1B(LornPtr<ILornConsole>(), host.Factory(), VeskString(path.c_str()),
                                                 stream, &view.file);
    std::fclose(stream);
    if (view.file) {
        cravel::DumpOptions options;
        // Times would differ from build to build, and the two-thread test compares whole dumps as
        // text.
        options.timestamps = false;
        EXPECT_EQ(cravel::DumpFile(view.file.get(), options, &view.dump), 0);
        LornPtr<IAAFHeader> header;
        LornPtr<IEnumAAFMobs> mobs;
        EXPECT_EQ(view.file->GetHeader(&header), 0);
        EXPECT_EQ(header->GetMobs(nullptr, &mobs), 0);
        LornPtr<IAAFMob> mob;
        while (mobs->NextOne(&mob) == 0) {
            view.mobs.push_back(mob);
        }
    }
    return view;
}

aafMobID_t MobID(IAAFMob* mob) {
    aafMobID_t id{};
    EXPECT_EQ(mob->GetMobID(&id), 0);
    return id;
}

// Compares the ids byte by byte, as a C struct has no comparison of its own.
bool SameID(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The facts of one slot, with defaults that no expected value here equals for the rate, length and
// start, so a value that was not read shows up in a comparison. A slot holds either fillers or a
// start, depending on its segment: a sequence leaves the start at -1 and a source clip leaves the
// fillers empty.
struct SlotFacts {
    aafRational_t rate{0, 0};
    aafLength_t length = -1;
    aafUInt32 physical = 0;
    std::wstring name;
    std::vector<aafLength_t> fillers;  // lengths of the leading fillers of a sequence
    aafPosition_t start = -1;          // a source clip's start
};

// Looks the slot up by id, not by position. An unknown id is recorded as a failure and gives the
// defaults back, so the comparisons after it fail too instead of crashing.
SlotFacts Slot(IAAFMob* mob, aafSlotID_t id) {
    SlotFacts facts;
    LornPtr<IAAFMobSlot> slot;
    EXPECT_EQ(mob->LookupSlot(id, &slot), 0) << id;
    if (!slot) {
        return facts;
    }
    wchar_t name[64] = {};
    // The size goes in as bytes, not as 64 characters. The zeroed buffer gives an empty name if
    // nothing is written.
    slot->GetName(name, sizeof name);
    facts.name = name;
    slot->GetPhysicalNum(&facts.physical);
    // The edit rate belongs to the timeline kind of slot, not to the general slot interface.
    Face<IAAFTimelineMobSlot>(slot.get(), IID_IAAFTimelineMobSlot)->GetEditRate(&facts.rate);
    LornPtr<IAAFSegment> segment;
    EXPECT_EQ(slot->GetSegment(&segment), 0);
    Face<IAAFComponent>(segment.get(), IID_IAAFComponent)->GetLength(&facts.length);
    LornPtr<IAAFSequence> sequence;
    LornPtr<IAAFSourceClip> clip;
    // Here a refusal picks the branch. A segment that is neither a sequence nor a source clip,
    // such as a timecode, keeps the default fillers and start, though its length has already been
    // read.
    if (segment->QueryInterface(IID_IAAFSequence, sequence.OutArg()) == 0) {
        LornPtr<IAAFComponent> component;
        // Ends at the first component that is not a filler, or when the index runs past the last
        // one. Fillers after the material are therefore not collected.
        for (aafUInt32 i = 0; sequence->GetComponentAt(i, &component) == 0; ++i) {
            LornPtr<IAAFFiller> filler;
            if (component->QueryInterface(IID_IAAFFiller, filler.OutArg()) != 0) {
                break;
            }
            aafLength_t length = 0;
            component->GetLength(&length);
            facts.fillers.push_back(length);
        }
    } else if (segment->QueryInterface(IID_IAAFSourceClip, clip.OutArg()) == 0) {
        aafSourceRef_t reference{};
        clip->GetSourceReference(&reference);
        facts.start = reference.startTime;
    }
    return facts;
}


// ffprobe's view of the clip: the picture's file package UMID, frames and the first channel's
// sample count.
struct Probe {
    // 64 hex digits, the 32 bytes of a UMID, without the 0x in front; empty if ffprobe printed
    // none.
    std::string umid;
    long long frames = -1;
    long long samples = -1;
};

// Runs ffprobe twice, once for the picture stream and once for the first sound stream, so that the
// expected lengths come from a reader independent of the code under test. A value that is not
// found keeps its default.
Probe ProbeClip(const std::string& path) {
    Probe probe;
    // With -count_packets ffprobe reads through the stream, so the number is that of packets
    // really in the file and not a duration stated in its header.
    auto run = vesk_test::Run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                              "stream=nb_read_packets:stream_tags=file_package_umid -of default=nw=1 " +
                              vesk_test::ShellQuote(path));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::smatch m;
    if (std::regex_search(run.output, m, std::regex("file_package_umid=0x([0-9A-Fa-f]{64})"))) {
        // The match points into run.output, so its groups are copied out before the second run
        // replaces that text.
        probe.umid = m[1];
    }
    if (std::regex_search(run.output, m, std::regex("nb_read_packets=([0-9]+)"))) {
        probe.frames = std::stoll(m[1]);
    }
    run = vesk_test::Run("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " +
                         vesk_test::ShellQuote(path));
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, std::regex("[0-9]+"))) {  // past the demuxer's notes
            probe.samples = std::stoll(line);
            break;
        }
    }
    return probe;
}

// One clip and what its view must show. The base is the whole-number timecode rate, 30 for
// 30000/1001, and the edit unit is the rate turned over. The start is 3600 seconds at the base:
// 3600 * 25 = 90000 and 3600 * 30 = 108000. Ten frames of sound are 10 * 1920 = 19200 samples at
// 25, and 2 * 8008 = 16016 at 29.97, where five frames hold 8008.
struct ViewCase {
    // Names the test, the clip's file and the cached essence, so it must be unique and made of
    // letters and digits.
    const char* name;
    bool interlaced;
    unsigned int frames;
    unsigned int channels;
    const char* editUnit;
    int base;
    aafRational_t rate;
    int64_t start;            // 01:00:00:00 at the base
    int64_t soundFiller;      // for "OffsetInShot" 10
    unsigned int bytes = 3;   // a sample
};

// Small() takes the second row by its index, and SmallXml() is written to agree with it, so a new
// row belongs at the end.
const ViewCase kViewCases[] = {
    {"Interlaced1080FourChannels", true, 8, 4, "1/25", 25, {25, 1}, 90000, 19200},
    {"Progressive2997TwoChannels", false, 24, 2, "1001/30000", 30, {30000, 1001}, 108000, 16016},
    {"Progressive2997SixteenBit", false, 24, 2, "1001/30000", 30, {30000, 1001}, 108000, 16016, 2},
};

// Writes the clip for a case with the given XML and returns its path. The path depends on the
// case's name alone, so a later call for the same case overwrites the earlier clip. The XML is not
// checked against the case: the caller decides whether its duration, edit unit and channel count
// agree with the essence.
std::string WriteViewClip(const ViewCase& c, const ClipXmlSpec& xml) {
    ClipSpec spec = c.interlaced ? Interlaced1080(c.frames, c.channels, ClipXml(xml))
                                 : Progressive420(c.frames, c.channels, ClipXml(xml));
    // Set before the essence is encoded, as the encoder is given this spec.
    spec.bytesPerSample = c.bytes;
    // The essence is encoded once per case name and then reused for the rest of the process, while
    // the XML may change from call to call. Anything in a case that alters the essence therefore
    // needs a new name.
    static std::map<std::string, Essence> encoded;
    static std::mutex lock;
    Essence essence;
    {
        // Held during the encoding as well, so two threads asking for the same case cannot both
        // encode it. The essence is copied out before the lock goes.
        std::lock_guard<std::mutex> hold(lock);
        auto found = encoded.find(c.name);
        if (found == encoded.end()) {
            found = encoded.emplace(c.name, Encode(spec)).first;
        }
        essence = found->second;
    }
    const std::string path = mxf_test::ProcessFolder("kivo-one-file-view") + "/" + c.name + ".mxf";
    EXPECT_EQ(WriteClip(path, spec, essence), 0);
    return path;
}

// Checks that a test releases all the AAF objects it made: the live count after the body must
// equal the one before. Views must therefore be locals of the test, gone before TearDown, and not
// members of the fixture. The tests under the alias OneFileViewIds get the same check but have no
// parameter, so they must not call GetParam.
class OneFileView : public ::testing::TestWithParam<ViewCase> {
protected:
    void SetUp() override { m_Live = cravel::LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(cravel::LiveObjectCount(), m_Live); }
    int m_Live = 0;
};

TEST_P(OneFileView, MobsIdsLengthsAndDescriptors) {
    VESK_REQUIRE_TOOL("x264");
    VESK_REQUIRE_TOOL("sox");
    VESK_REQUIRE_TOOL("ffprobe");
    const ViewCase& c = GetParam();
    ClipXmlSpec xml;
    xml.duration = std::to_string(c.frames);
    xml.editUnit = c.editUnit;
    xml.channels = std::to_string(c.channels);
    const std::string path = WriteViewClip(c, xml);
    const Probe probe = ProbeClip(path);
    // Confirms that ffprobe saw the whole clip before its numbers serve as expected values.
    ASSERT_EQ(probe.frames, c.frames);

    View view = Build(path);
    ASSERT_EQ(view.result, 0);
    ASSERT_EQ(view.mobs.size(), 3u) << view.dump;
    IAAFMob* master = view.mobs[0].get();
    IAAFMob* fileMob = view.mobs[1].get();
    IAAFMob* importMob = view.mobs[2].get();

    // Ids: the file mob from the file package's UMID, the master from the shot (the XML has an
    // offset in the shot), the import mob its derived id.
    aafMobID_t expected{};
    ASSERT_EQ(Vesk::GetMobIDFromString(probe.umid.c_str(), expected), 0) << probe.umid;
    EXPECT_TRUE(SameID(MobID(fileMob), expected)) << view.dump;
    // Reuses the variable, which must still hold the shot's id when the import mob's id is
    // compared with it below.
    ASSERT_EQ(Vesk::GetMobIDFromString(kShotId, expected), 0);
    EXPECT_TRUE(SameID(MobID(master), expected));
    const aafMobID_t importID = MobID(importMob);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&importID);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&expected);
    // The import mob's id is the master's with byte 13 set to 0xA1; the other bytes must be equal.
    for (size_t i = 0; i < sizeof importID; ++i) {
        EXPECT_EQ(a[i], i == 13 ? 0xA1 : b[i]) << i;
    }

    // Slots: picture 2, sound 3 onward; lengths from the clip and the index tables.
    const int64_t maxLength = Vesk::GetMaxDuration(static_cast<uint16_t>(c.base), false);
    const SlotFacts picture = Slot(fileMob, 2);
    EXPECT_EQ(picture.length, probe.frames);
    EXPECT_EQ(picture.rate.numerator, c.rate.numerator);
    EXPECT_EQ(picture.rate.denominator, c.rate.denominator);
    EXPECT_EQ(picture.start, c.start);
    EXPECT_EQ(picture.name, L"V1");
    // The picture's filler is counted in frames, and the slot's length includes it: 8 + 10 = 18
    // for the interlaced clip and 24 + 10 = 34 for the progressive ones.
    EXPECT_EQ(Slot(master, 2).fillers, std::vector<aafLength_t>{10});
    EXPECT_EQ(Slot(master, 2).length, probe.frames + 10);
    for (unsigned int i = 0; i < c.channels; ++i) {
        const aafSlotID_t id = 3 + i;
        const std::wstring name = L"A" + std::to_wstring(i + 1);
        const SlotFacts sound = Slot(fileMob, id);
        EXPECT_EQ(sound.length, probe.samples) << i;
        EXPECT_EQ(sound.rate.numerator, 48000);
        EXPECT_EQ(sound.rate.denominator, 1);
        // The same number as the picture's start, although this slot runs at 48000 a second: the
        // start is not converted to samples.
        EXPECT_EQ(sound.start, c.start);
        EXPECT_EQ(sound.name, name);
        EXPECT_EQ(sound.physical, i + 1);
        const SlotFacts mastered = Slot(master, id);
        EXPECT_EQ(mastered.fillers, std::vector<aafLength_t>{c.soundFiller}) << i;
        EXPECT_EQ(mastered.physical, i + 1);
        const SlotFacts imported = Slot(importMob, id);
        EXPECT_EQ(imported.length, maxLength);
        EXPECT_EQ(imported.name, name);
    }
    LornPtr<IAAFMobSlot> missing;
    // The id just after the last channel must not exist, which shows there are no more sound slots
    // than channels.
    EXPECT_NE(fileMob->LookupSlot(3 + c.channels, &missing), 0);
    const SlotFacts timecode = Slot(importMob, 1);
    EXPECT_EQ(timecode.name, L"TC1");
    EXPECT_EQ(timecode.rate.numerator, c.rate.numerator);
    EXPECT_EQ(timecode.rate.denominator, c.rate.denominator);
    EXPECT_EQ(timecode.length, maxLength);
    EXPECT_EQ(timecode.physical, 1u);
    // The timecode itself runs at the whole-number base, 30 for 29.97, while its slot keeps the
    // exact rate checked above.
    EXPECT_NE(view.dump.find("FPS: " + std::to_string(c.base)), std::string::npos) << view.dump;

    // Descriptors: one picture and one PCM descriptor per channel, each with the file's locator.
    LornPtr<IAAFEssenceDescriptor> descriptor;
    ASSERT_EQ(Face<IAAFSourceMob>(fileMob, IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor), 0);
    auto multiple = Face<IAAFMultipleDescriptor>(descriptor.get(), IID_IAAFMultipleDescriptor);
    aafUInt32 count = 0;
    ASSERT_EQ(multiple->CountFileDescriptors(&count), 0);
    ASSERT_EQ(count, 1 + c.channels);
    LornPtr<IAAFFileDescriptor> first;
    // The picture's descriptor comes first, so the sound loop below starts at 1.
    ASSERT_EQ(multiple->GetFileDescriptorAt(0, &first), 0);
    auto image = Face<IAAFDigitalImageDescriptor>(first.get(), IID_IAAFDigitalImageDescriptor);
    aafFrameLayout_t layout = 0;
    aafUInt32 height = 0, width = 0;
    aafRational_t aspect{};
    image->GetFrameLayout(&layout);
    image->GetStoredView(&height, &width);
    image->GetImageAspectRatio(&aspect);
    // The picture is described as separate fields in the progressive cases too, so the stored
    // height is that of one field, 1080 / 2 = 540.
    EXPECT_EQ(layout, kAAFSeparateFields);
    EXPECT_EQ(height, 540u);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(aspect.numerator, 6);
    EXPECT_EQ(aspect.denominator, 9);
    aafLength_t length = 0;
    first->GetLength(&length);
    EXPECT_EQ(length, probe.frames);
    for (aafUInt32 i = 1; i < count; ++i) {
        LornPtr<IAAFFileDescriptor> sound;
        ASSERT_EQ(multiple->GetFileDescriptorAt(i, &sound), 0);
        auto pcm = Face<IAAFPCMDescriptor>(sound.get(), IID_IAAFPCMDescriptor);
        aafUInt32 bps = 0;
        aafUInt16 align = 0;
        aafUInt32 bits = 0;
        pcm->GetAverageBPS(&bps);
        pcm->GetBlockAlign(&align);
        Face<IAAFSoundDescriptor>(sound.get(), IID_IAAFSoundDescriptor)->GetQuantizationBits(&bits);
        // Counted in bits a second for one channel: 48000 * 8 * 3 = 1152000 with three bytes a
        // sample, 768000 with two.
        EXPECT_EQ(bps, 384000u * c.bytes);
        EXPECT_EQ(align, c.bytes);
        EXPECT_EQ(bits, 8 * c.bytes);
        sound->GetLength(&length);
        EXPECT_EQ(length, probe.samples);
    }
    // The box is centred on the origin: it starts at minus half of its width and of its height.
    std::regex box("EssenceBox: \\{PositionX: -800/1, PositionY: -1200/1, Width: 1600/1, Height: 2400/1\\}");
    EXPECT_TRUE(std::regex_search(view.dump, box)) << view.dump;
    const std::string url = "file://" + path;
    size_t locators = 0;
    for (size_t at = view.dump.find(url); at != std::string::npos; at = view.dump.find(url, at + 1)) {
        ++locators;
    }
    EXPECT_EQ(locators, 2u) << view.dump;  // the multiple descriptor's and the import descriptor's
    EXPECT_NE(view.dump.find("MobAttributeList"), std::string::npos);

    // Comments: the codec, and the clip metadata without the memo's parts.
    const auto comments = Comments(master);
    // The count shows that nothing else from the clip metadata came through. The lookups below ask
    // count first because at throws for an absent key, and that would end the test without a
    // useful message.
    EXPECT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments.count(L"Video") ? comments.at(L"Video") : L"", L"AVC-LongG422 (HD 1080i)");
    EXPECT_EQ(comments.count(L"Creator") ? comments.at(L"Creator") : L"", L"Bo");
    for (IAAFMob* mob : {master, fileMob, importMob}) {
        wchar_t name[64] = {};
        mob->GetName(name, sizeof name);
        EXPECT_EQ(std::wstring(name), L"Harbour take");
    }
    view.file->Close();
}

INSTANTIATE_TEST_SUITE_P(Clips, OneFileView, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

// The dump without the file's generation id, which every new file draws afresh.
std::string Stable(const std::string& dump) {
    // Cuts up to the first closing brace, so only the id's own value goes and the rest of the dump
    // is still compared.
    return std::regex_replace(dump, std::regex("GenerationAUID: \\{[^}]*\\}"), "GenerationAUID");
}

const ViewCase& Small() { return kViewCases[1]; }

ClipXmlSpec SmallXml() {
    ClipXmlSpec xml;
    // Duration and edit unit repeat those of the Small() case, 24 frames at 29.97.
    xml.duration = "24";
    xml.editUnit = "1001/30000";
    return xml;
}

using OneFileViewIds = OneFileView;

// The master mob takes the shot id exactly when "OffsetInShot" is there; fillers only for an
// offset above 0. A clip without sound has the picture slot alone.
TEST_F(OneFileViewIds, MasterIdFillersAndSoundFromTheClipXML) {
    struct Case {
        const char* offset;
        const char* channels;
        bool shot;
    } const cases[] = {{"", "2", false}, {"0", "2", true}, {"0", "0", true}};
    for (const Case& c : cases) {
        ClipXmlSpec xml = SmallXml();
        xml.offset = c.offset;
        xml.channels = c.channels;
        View view = Build(WriteViewClip(Small(), xml));
        ASSERT_EQ(view.result, 0) << c.offset;
        ASSERT_EQ(view.mobs.size(), 3u);
        aafMobID_t expected{};
        ASSERT_EQ(Vesk::GetMobIDFromString(c.shot ? kShotId : kClipId, expected), 0);
        EXPECT_TRUE(SameID(MobID(view.mobs[0].get()), expected)) << c.offset;
        EXPECT_TRUE(Slot(view.mobs[0].get(), 2).fillers.empty()) << c.offset;
        aafNumSlots_t slots = 0;
        EXPECT_EQ(view.mobs[1]->CountSlots(&slots), 0);
        // One picture slot, plus one for each of the two channels when the XML names them.
        EXPECT_EQ(slots, std::string(c.channels) == "0" ? 1u : 3u) << c.channels;
        // The search of the dump covers the slots and mobs that the lookup above does not reach.
        EXPECT_EQ(view.dump.find("Filler"), std::string::npos) << c.offset;
        view.file->Close();
    }
}

// Malformed XML inside the clip: the DOM's error, and no view.
TEST_F(OneFileViewIds, MalformedXMLGivesNoView) {
    const std::string path = WriteViewClip(Small(), SmallXml());
    op1b_test::Bytes file = vesk_test::ReadFileBytes(path);
    const std::string xml = ClipXml(SmallXml());
    // The XML text starts at byte 33061 of the clip the fixture writes, so this is the closing
    // tag's place in the file. Two bytes further on, past the "</", is the D.
    const size_t at = 33061 + xml.find("</Duration>");
    // Stops here if the fixture's layout has moved, before some other byte is damaged. Swapping
    // one letter keeps all the lengths in the file right, so the XML is the one thing wrong.
    ASSERT_EQ(file[at + 2], 'D');
    file[at + 2] = 'X';  // <Duration>24</Xuration>
    vesk_test::WriteFileBytes(path, file);
    View view = Build(path);
    EXPECT_LT(view.result, 0);
    // The parser's own error must come through, not the general result that the other failures
    // give.
    EXPECT_NE(view.result, kUnexpected);
    EXPECT_FALSE(view.file);
}

// Vardo, or one of its names, missing.
TEST_F(OneFileViewIds, VardoOrOneOfItsNamesMissing) {
    const std::string path = WriteViewClip(Small(), SmallXml());
    for (const char* library : {"@rpath/NoVardo.dylib", KIVO_PARTIAL_VARDO}) {
        Vesk::Impl::SetVardoLibraryForTesting(library);
        View view = Build(path);
        // The setting outlives the build, so it is put back at once; the builds that follow must
        // load the real library.
        Vesk::Impl::SetVardoLibraryForTesting(nullptr);
        EXPECT_EQ(view.result, kUnexpected) << library;
        EXPECT_FALSE(view.file);
    }
    // A failed load must not be remembered: the same clip builds once the library is back.
    View view = Build(path);
    EXPECT_EQ(view.result, 0);
    view.file->Close();

    // A reader that opens the file but has no header for it is closed all the same. (The test
    // holds the stand-in loaded so that its record outlives the build's own load.)
    void* stub = dlopen(KIVO_EMPTY_HEADER_VARDO, RTLD_NOW);
    ASSERT_NE(stub, nullptr);
    Vesk::Impl::SetVardoLibraryForTesting(KIVO_EMPTY_HEADER_VARDO);
    View empty = Build(path);
    Vesk::Impl::SetVardoLibraryForTesting(nullptr);
    EXPECT_EQ(empty.result, kUnexpected);
    using Commands = const std::vector<uint32_t>* (*)();
    // Looked up through the handle held by the test. Loading the same library again gives the same
    // image, so this is the record the build wrote to.
    const auto commands = reinterpret_cast<Commands>(dlsym(stub, "StubCommands"));
    ASSERT_NE(commands, nullptr);
    // Command 1 opens and command 4 closes, as in ExpectReaderFree. Nothing was asked in between,
    // and the close came although the build failed.
    EXPECT_EQ(*commands(), (std::vector<uint32_t>{1, 4}));
    // The commands live inside the library, so it is let go only after they are compared.
    dlclose(stub);
}

// Vardo's reader is free for another thread: it opens and closes a clip in bounded time.
void ExpectReaderFree(const std::string& path) {
    auto opened = std::async(std::launch::async, [&path] {
        Op1bReadRequest request{};
        request.path = path.c_str();
        // The result is kept before the close, which uses the same request.
        const int32_t open = Readop1b(&request, nullptr, 1);
        Readop1b(&request, nullptr, 4);
        return open;
    });
    // A reader held by the failed build would keep this thread waiting for ever.
    ASSERT_EQ(opened.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(opened.get(), 1);
}

// Damages one good clip in several ways. Each damaged copy must give the general failure and no
// view, and after each the good clip must still open on another thread, so a reader left held is
// pinned to the case that caused it.
TEST_F(OneFileViewIds, HostileFilesLeaveTheReaderFree) {
    const std::string good = WriteViewClip(Small(), SmallXml());
    const op1b_test::Bytes original = vesk_test::ReadFileBytes(good);
    // Writes the value with its highest byte first, the byte order of MXF: 23 in four bytes
    // becomes 00 00 00 17. The place must lie inside the file.
    auto put = [](op1b_test::Bytes& f, size_t at, uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            f[at + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
        }
    };
    const auto entries = op1b_test::RandomIndex(original);
    uint64_t soundIndex = 0;
    // Takes the first entry whose second value is 0 directly after one whose second value is 3,
    // and keeps its offset. An offset of 0 stands for not found, which the check below turns into
    // a failure.
    for (size_t i = 1; i < entries.size() && soundIndex == 0; ++i) {
        if (entries[i].second == 0 && entries[i - 1].second == 3) {
            soundIndex = entries[i].first;
        }
    }
    ASSERT_NE(soundIndex, 0u);
    // The first case claims 65535 bytes of XML from 33061 on, in a file cut to 40000. The pack
    // lengths go into the last four bytes, where MXF keeps the size of its random index: nothing,
    // too little, and 2 to the 31, one more than a signed 32-bit number holds. The last two work
    // on the sound index partition, giving it an impossible byte count or ending the file 100
    // bytes after its start.
    const struct {
        const char* name;
        std::function<void(op1b_test::Bytes&)> change;
    } cases[] = {
        {"XMLPastTheEnd", [&](op1b_test::Bytes& f) { put(f, 33059, 0xFFFF, 2); f.resize(40000); }},
        {"PackLength0", [&](op1b_test::Bytes& f) { put(f, f.size() - 4, 0, 4); }},
        {"PackLength23", [&](op1b_test::Bytes& f) { put(f, f.size() - 4, 23, 4); }},
        {"PackLength2To31", [&](op1b_test::Bytes& f) { put(f, f.size() - 4, 1ull << 31, 4); }},
        {"IndexByteCount2To40", [&](op1b_test::Bytes& f) { put(f, soundIndex + 60, 1ull << 40, 8); }},
        {"TruncatedPartition", [&](op1b_test::Bytes& f) { f.resize(soundIndex + 100); }},
    };
    const std::string path = mxf_test::ProcessFolder("kivo-one-file-view") + "/hostile.mxf";
    for (const auto& c : cases) {
        // A fresh copy for each case, so the damage does not add up.
        op1b_test::Bytes file = original;
        c.change(file);
        vesk_test::WriteFileBytes(path, file);
        View view = Build(path);
        EXPECT_EQ(view.result, kUnexpected) << c.name;
        EXPECT_FALSE(view.file) << c.name;
        ExpectReaderFree(good);
    }
}

// Two threads build views of two clips at once; each equals the view built alone.
TEST_F(OneFileViewIds, TwoThreadsBuildTwoViews) {
    ClipXmlSpec other = SmallXml();
    other.offset = "";
    other.userClipName = "Quay";
    const std::string paths[2] = {WriteViewClip(Small(), SmallXml()),
                                  mxf_test::ProcessFolder("kivo-one-file-view") + "/other.mxf"};
    std::filesystem::copy_file(WriteViewClip(Small(), other), paths[1],
                               std::filesystem::copy_options::overwrite_existing);
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        View view = Build(paths[i]);
        ASSERT_EQ(view.result, 0);
        alone[i] = Stable(view.dump);
        view.file->Close();
    }
    ASSERT_NE(alone[0], alone[1]);
    for (int round = 0; round < 4; ++round) {
        std::future<View> views[2];
        for (int i = 0; i < 2; ++i) {
            // Without the explicit launch policy the builds could be put off until get and run one
            // after the other. The index is captured by value because the loop changes it while
            // the threads run.
            views[i] = std::async(std::launch::async, [&paths, i] { return Build(paths[i]); });
        }
        for (int i = 0; i < 2; ++i) {
            View view = views[i].get();
            ASSERT_EQ(view.result, 0) << round << " " << i;
            EXPECT_EQ(Stable(view.dump), alone[i]) << round << " " << i;
            view.file->Close();
        }
    }
}

// Leading fillers by the clip's frame-rate base: 25 and 30 as the view's own table gives them, 24,
// 50 and 60 as the clip-XML handler counts audio offsets (2002 a frame at 24; halved frames at 50
// and 60).
TEST_F(OneFileViewIds, SoundFillersByBase) {
    // At 25, 7 * 1920 samples. At 24, 10 * 2002 = 20020. At 50 and 60 the frames are halved first,
    // rounding down: 7 becomes 3, and 23 becomes 11, which is two groups of five (2 * 8008) and
    // one frame of 1602. Three frames give 4804 at 30 but 4805 at 60, because the two come from
    // different tables; the numbers must not be worked out from one formula.
    struct Case {
        const char* editUnit;
        const char* offset;
        aafLength_t sound;
    } const cases[] = {
        {"1/25", "7", 7 * 1920},         {"1001/30000", "3", 4804},    {"1001/30000", "12", 2 * 8008 + 3204},
        {"1001/24000", "10", 20020},     {"1/50", "7", 3 * 1920},      {"1001/60000", "7", 4805},
        {"1001/60000", "23", 2 * 8008 + 1602},
    };
    for (const Case& c : cases) {
        ClipXmlSpec xml = SmallXml();
        // The XML alone sets the base here; the essence is the 29.97 clip in all the rows.
        xml.editUnit = c.editUnit;
        xml.offset = c.offset;
        View view = Build(WriteViewClip(Small(), xml));
        ASSERT_EQ(view.result, 0) << c.editUnit;
        const aafLength_t frames = std::stoll(c.offset);
        // The picture's filler keeps the offset as given, also at 50 and 60, where the sound's is
        // halved.
        EXPECT_EQ(Slot(view.mobs[0].get(), 2).fillers, std::vector<aafLength_t>{frames}) << c.editUnit;
        for (aafSlotID_t id : {3, 4}) {
            EXPECT_EQ(Slot(view.mobs[0].get(), id).fillers, std::vector<aafLength_t>{c.sound})
                << c.editUnit << " " << c.offset;
        }
        view.file->Close();
    }
}

}  // namespace
