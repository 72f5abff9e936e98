// The one-clip set's normalisation over AAF clips built here as the AAF runtime reads Pemmit
// files: a master mob (timecode 0, video 1, sound 2..5) and a file source mob; the result read
// back slot by slot, and the refusals with their records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/Cravel.h"
#include "drusk/log_sink.h"
#include "frame/aaf_data_defs.h"
#include "frame/aaf_utils.h"
#include "frame/ids_selvik.h"
#include "frame/lornids.h"
#include "frame/vesk_interfaces.h"
#include "pemmit_clips.h"
#include "selvik_host.h"

namespace {

using pemmit_test::SelvikHost;

// Creates an object of class `classId` and returns it as `T`. `iid` must be the id of `T` itself:
// the cast to `IUnknown**` hides a mismatch from the compiler. Failures are reported with EXPECT,
// since gtest's ASSERT macros can't be used in a function that returns a value, so the caller goes
// on with whatever pointer came back.
template <class T>
LornPtr<T> Make(IAAFDictionary* dictionary, const aafUID_t& classId, const IID& iid) {
    LornPtr<T> object;
    EXPECT_EQ(dictionary->CreateInstance(classId, iid, reinterpret_cast<IUnknown**>(object.OutArg())), 0);
    return object;
}

// Asks an object for another of its interfaces, failing the test if it has none. As in Make, `iid`
// and `T` must agree. Callers often pass `As(...).get()` straight into a call; the temporary keeps
// its reference until that full expression ends.
template <class T>
LornPtr<T> As(IUnknown* object, const IID& iid) {
    LornPtr<T> answer;
    EXPECT_EQ(object->QueryInterface(iid, answer.OutArg()), 0);
    return answer;
}

// Mob ids that differ only in `material.Data1`. BuildClip gives the master mob Id(1) and the file
// mob Id(2), and the master's clips refer to Id(2), so these numbers have to stay in step.
aafMobID_t Id(uint8_t n) {
    aafMobID_t id{};
    const uint8_t label[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20};
    std::memcpy(id.SMPTELabel, label, sizeof label);
    id.length = 0x13;
    id.material.Data1 = n;
    return id;
}

// One slot to build. AddSlot takes the kind of slot from `id` alone: 0 is timecode, 1 is picture,
// and anything else is sound, even 7 or 12 at a video rate.
struct SlotSpec {
    aafSlotID_t id;
    aafSlotID_t sourceSlot;  // the clip's source slot (timecode slots have no clip)
    aafRational_t rate;
};

// A slot holding a sequence of one component: a timecode, or a source clip of `length`.
void AddSlot(IAAFDictionary* dictionary, IAAFMob* mob, const SlotSpec& spec, aafLength_t length,
             const aafMobID_t& source) {
    // The ASSERTs below leave only this helper. BuildClip doesn't check for that and goes on, so
    // the first failure reported is the one to look at.
    LornPtr<IAAFDataDef> dataDef;
    const bool timecode = spec.id == 0;
    ASSERT_EQ(dictionary->LookupDataDef(timecode ? kAAFDataDef_Timecode
                                                 : spec.id == 1 ? DDEF_Picture : DDEF_Sound,
                                        &dataDef),
              0);
    LornPtr<IAAFSequence> sequence = Make<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    ASSERT_EQ(sequence->Initialize(dataDef.get()), 0);
    LornPtr<IAAFComponent> component;
    if (timecode) {
        LornPtr<IAAFTimecode> tc = Make<IAAFTimecode>(dictionary, AUID_AAFTimecode, IID_IAAFTimecode);
        // Starts at frame 0, non-drop, 30 frames per second, whatever edit rate the slot itself
        // has.
        aafTimecode_t value{0, kAAFTcNonDrop, 30};
        ASSERT_EQ(tc->Initialize(length, &value), 0);
        component = As<IAAFComponent>(tc.get(), IID_IAAFComponent);
    } else {
        LornPtr<IAAFSourceClip> clip = Make<IAAFSourceClip>(dictionary, AUID_AAFSourceClip, IID_IAAFSourceClip);
        // The clip starts at offset 0 of its source slot. A zero `source` id, as the file mob's
        // own slot passes, ends the chain of sources in AAF.
        ASSERT_EQ(clip->Initialize(dataDef.get(), length, aafSourceRef_t{source, spec.sourceSlot, 0}), 0);
        component = As<IAAFComponent>(clip.get(), IID_IAAFComponent);
    }
    ASSERT_EQ(component->SetLength(length), 0);
    ASSERT_EQ(sequence->AppendComponent(component.get()), 0);
    LornPtr<IAAFTimelineMobSlot> slot;
    // The slot gets an empty name and no physical number, so any name or number that SlotsOf reads
    // later was set by the normalisation.
    ASSERT_EQ(mob->AppendNewTimelineSlot(spec.rate, As<IAAFSegment>(sequence.get(), IID_IAAFSegment).get(), spec.id,
                                         L"", 0, &slot),
              0);
}

// What BuildClip makes: by default a picture clip of 300 edit units at 30000/1001. `channels` is
// used only when `sound` is set. `length` goes to every slot as it stands, without conversion to
// the slot's own rate.
struct ClipSpec {
    bool sound = false;
    uint32_t channels = 2;
    aafRational_t rate{30000, 1001};
    aafLength_t length = 300;
    std::vector<SlotSpec> master;  // in slot order
    // The rate given here has no effect: BuildClip replaces it with the spec's `rate`.
    SlotSpec fileSlot{1, 0, {30000, 1001}};
};

// Builds the file in memory: a file mob with its descriptor and one slot, then a master mob whose
// clips point at it. Both mobs are filled before they are added to the header. Only the file is
// returned; tests reach the mobs again through MobOfKind.
LornPtr<IAAFFile> BuildClip(const ClipSpec& spec) {
    // The identification holds pointers to non-const characters, which string literals can't
    // supply directly, hence these writable arrays.
    static aafCharacter company[] = L"Test";
    static aafCharacter product[] = L"Clips";
    static aafCharacter version[] = L"1";
    static aafCharacter platform[] = L"Linux";
    static aafProductVersion_t productVersion{1, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t ident{company, product, version, aafUID_t{}, platform, &productVersion};
    LornPtr<IAAFFile> file;
    EXPECT_EQ(AAFFileOpenTransient(&ident, &file), 0);
    LornPtr<IAAFHeader> header;
    EXPECT_EQ(file->GetHeader(&header), 0);
    LornPtr<IAAFDictionary> dictionary;
    EXPECT_EQ(header->GetDictionary(&dictionary), 0);

    LornPtr<IAAFSourceMob> source = Make<IAAFSourceMob>(dictionary.get(), AUID_AAFSourceMob, IID_IAAFSourceMob);
    EXPECT_EQ(source->Initialize(), 0);
    LornPtr<IAAFMob> fileMob = As<IAAFMob>(source.get(), IID_IAAFMob);
    EXPECT_EQ(fileMob->SetMobID(Id(2)), 0);
    LornPtr<IAAFFileDescriptor> descriptor;
    // The descriptor is what tells a sound file from a picture file here. Neither branch sets its
    // length, so a length read back by DescriptorLength comes from the normalisation.
    if (spec.sound) {
        LornPtr<IAAFSoundDescriptor> sound =
            Make<IAAFSoundDescriptor>(dictionary.get(), AUID_AAFPCMDescriptor, IID_IAAFSoundDescriptor);
        EXPECT_EQ(sound->SetChannelCount(spec.channels), 0);
        descriptor = As<IAAFFileDescriptor>(sound.get(), IID_IAAFFileDescriptor);
    } else {
        descriptor = Make<IAAFFileDescriptor>(dictionary.get(), AUID_AAFCDCIDescriptor, IID_IAAFFileDescriptor);
    }
    EXPECT_EQ(source->SetEssenceDescriptor(As<IAAFEssenceDescriptor>(descriptor.get(), IID_IAAFEssenceDescriptor).get()),
              0);
    // Copied because `spec` is const. Taking the rate from the spec is how the 24 fps refusal case
    // reaches the file slot as well as the master's slots.
    SlotSpec fileSlot = spec.fileSlot;
    fileSlot.rate = spec.rate;
    AddSlot(dictionary.get(), fileMob.get(), fileSlot, spec.length, aafMobID_t{});

    LornPtr<IAAFMasterMob> masterFace = Make<IAAFMasterMob>(dictionary.get(), AUID_AAFMasterMob, IID_IAAFMasterMob);
    EXPECT_EQ(masterFace->Initialize(), 0);
    LornPtr<IAAFMob> master = As<IAAFMob>(masterFace.get(), IID_IAAFMob);
    EXPECT_EQ(master->SetMobID(Id(1)), 0);
    // Slots are appended in the order of the spec, and SlotsOf reads them back by position, so the
    // order is part of what the tests compare.
    for (const SlotSpec& slot : spec.master) {
        AddSlot(dictionary.get(), master.get(), slot, spec.length, Id(2));
    }
    EXPECT_EQ(header->AddMob(master.get()), 0);
    EXPECT_EQ(header->AddMob(fileMob.get()), 0);
    return file;
}

// The parts of a slot the tests compare. An empty name and physical number 0 stand for a slot that
// was given neither.
struct Seen {
    aafSlotID_t id;
    std::string name;
    uint32_t physical;
    aafSlotID_t sourceSlot;  // of the first clip; 0 for none
    bool operator==(const Seen&) const = default;
};

// Lets gtest print readable values when a comparison fails, for example {2 'A1' p1 ->2}.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{" << s.id << " '" << s.name << "' p" << s.physical << " ->" << s.sourceSlot << "}";
}

// Reads the slots by index, not by id, so comparing the result checks their order as well as their
// contents. It expects each segment to be a sequence with at least one component, as AddSlot
// builds them.
std::vector<Seen> SlotsOf(IAAFMob* mob) {
    std::vector<Seen> seen;
    aafNumSlots_t count = 0;
    EXPECT_EQ(mob->CountSlots(&count), 0);
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        EXPECT_EQ(mob->GetSlotAt(i, &slot), 0);
        Seen s{};
        EXPECT_EQ(slot->GetSlotID(&s.id), 0);
        wchar_t name[64] = {};
        // The size is in bytes, not characters. The result is not checked: the buffer starts
        // zeroed, so a slot for which nothing is written reads as an empty name.
        slot->GetName(name, sizeof name);
        for (const wchar_t* c = name; *c != 0; ++c) {
            // Narrowing keeps only plain ASCII intact, which is enough for names such as "TC1" and
            // "A8".
            s.name += static_cast<char>(*c);
        }
        slot->GetPhysicalNum(&s.physical);
        LornPtr<IAAFSegment> segment;
        EXPECT_EQ(slot->GetSegment(&segment), 0);
        LornPtr<IAAFSequence> sequence = As<IAAFSequence>(segment.get(), IID_IAAFSequence);
        LornPtr<IAAFComponent> component;
        EXPECT_EQ(sequence->GetComponentAt(0, &component), 0);
        LornPtr<IAAFSourceClip> clip;
        // Queried directly instead of through As, which would fail the test on a timecode
        // component. For those `sourceSlot` stays 0.
        if (component->QueryInterface(IID_IAAFSourceClip, clip.OutArg()) == 0) {
            aafSourceRef_t reference{};
            EXPECT_EQ(clip->GetSourceReference(&reference), 0);
            s.sourceSlot = reference.sourceSlotID;
        }
        seen.push_back(s);
    }
    return seen;
}

// Returns the first mob of the kind, which is enough because BuildClip makes one of each. The mob
// belongs to the open file, so a test can hold it and see later changes to its slots.
LornPtr<IAAFMob> MobOfKind(IAAFFile* file, aafMobKind_t kind) {
    LornPtr<IAAFHeader> header;
    EXPECT_EQ(file->GetHeader(&header), 0);
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kind;
    LornPtr<IEnumAAFMobs> mobs;
    EXPECT_EQ(header->GetMobs(&criterion, &mobs), 0);
    LornPtr<IAAFMob> mob;
    EXPECT_EQ(mobs->NextOne(&mob), 0);
    return mob;
}

aafLength_t DescriptorLength(IAAFMob* fileMob) {
    LornPtr<IAAFEssenceDescriptor> essence;
    EXPECT_EQ(As<IAAFSourceMob>(fileMob, IID_IAAFSourceMob)->GetEssenceDescriptor(&essence), 0);
    // Starts at -1 so that a call that writes nothing can't pass for an expected length.
    aafLength_t length = -1;
    EXPECT_EQ(As<IAAFFileDescriptor>(essence.get(), IID_IAAFFileDescriptor)->GetLength(&length), 0);
    return length;
}

class PemmitClipsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a loaded
    // host.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_Loaded.Load()); }

    // The clip set over `file`, as the container hands it out; the set takes a reference.
    LornPtr<Vesk::IAAFClips> ClipsOver(IAAFFile* file) {
        LornPtr<Vesk::IAAFClips> clips = m_Loaded.Create<Vesk::IAAFClips>(CompID_PemmitClips, IID_IAAFClips);
        EXPECT_TRUE(clips);
        // The file and path are set through the concrete class, so the cast has to succeed; if it
        // doesn't, the test fails and the set is returned without a file.
        auto* object = dynamic_cast<Vesk::Impl::PemmitClips*>(clips.get());
        EXPECT_NE(object, nullptr);
        if (object != nullptr) {
            file->AddRef();
            object->SetAAFFile(file);
            object->SetFilePath(VeskString("/pack/BIN001/VIDEO/C0001V01.MXF"));
        }
        return clips;
    }

    // A fixture member, so it outlives the clip sets, which are locals of the test bodies.
    SelvikHost m_Loaded;
};

const aafRational_t kNtsc{30000, 1001};
const aafRational_t k48k{48000, 1};

TEST_F(PemmitClipsTest, SplitsFourSoundTracksIntoEightMonoSlots) {
    ClipSpec spec;
    // Sound slot n becomes slots 2n-2 and 2n-1: 2 gives 2 and 3, 5 gives 8 and 9. The physical
    // number is the new id less 1. Slot 7 is also built with the sound definition but is not
    // split; it only moves to 10, still pointing at source slot 7.
    spec.master = {{0, 0, kNtsc}, {1, 1, kNtsc}, {2, 2, k48k}, {3, 3, k48k}, {4, 4, k48k}, {5, 5, k48k}, {7, 7, kNtsc}};
    LornPtr<IAAFFile> file = BuildClip(spec);
    LornPtr<Vesk::IAAFClips> clips = ClipsOver(file.get());
    ASSERT_TRUE(clips);
    EXPECT_EQ(clips->Count(), 1u);
    LornPtr<IAAFFile> out;
    ASSERT_EQ(clips->GetMetadata(0, &out), LORN_OK);
    // The very same file object comes back: the normalisation works in place, which is why the
    // mobs can be read from `file` below.
    EXPECT_EQ(out.get(), file.get());
    LornPtr<IAAFMob> master = MobOfKind(file.get(), kAAFMasterMob);
    // The slot that was 7 takes the first id left free once every sound slot is split.
    EXPECT_EQ(SlotsOf(master.get()), (std::vector<Seen>{{0, "TC1", 1, 0},
                                                       {1, "V1", 1, 1},
                                                       {2, "A1", 1, 2},
                                                       {3, "A2", 2, 3},
                                                       {4, "A3", 3, 4},
                                                       {5, "A4", 4, 5},
                                                       {6, "A5", 5, 6},
                                                       {7, "A6", 6, 7},
                                                       {8, "A7", 7, 8},
                                                       {9, "A8", 8, 9},
                                                       {10, "", 0, 7}}));
    LornPtr<IAAFMob> fileMob = MobOfKind(file.get(), kAAFFileMob);
    EXPECT_EQ(DescriptorLength(fileMob.get()), 300);
    EXPECT_EQ(SlotsOf(fileMob.get()), (std::vector<Seen>{{1, "V1", 1, 0}}));
    // Companions run at their sound slot's rate; timecode now has the Timecode definition.
    LornPtr<IAAFMobSlot> companion;
    // Slot 9 is the second half of what was sound slot 5.
    ASSERT_EQ(master->LookupSlot(9, &companion), 0);
    aafRational_t rate{};
    ASSERT_EQ(As<IAAFTimelineMobSlot>(companion.get(), IID_IAAFTimelineMobSlot)->GetEditRate(&rate), 0);
    EXPECT_EQ(rate.numerator, 48000);
    LornPtr<IAAFMobSlot> tc;
    ASSERT_EQ(master->LookupSlot(0, &tc), 0);
    Vesk::AAFUtils::_AAFMobSlotInfo info;
    ASSERT_EQ(Vesk::AAFUtils::GetMobSlotInfo(tc.get(), &info), 0);
    EXPECT_EQ(info.dataDefType, Vesk::AAFUtils::kDataDefTimecode);
    // Normalised once: a second request hands the same file out unchanged.
    LornPtr<IAAFFile> again;
    ASSERT_EQ(clips->GetMetadata(0, &again), LORN_OK);
    // Timecode, picture, eight sound slots and the moved slot make 11. A second split would add
    // more.
    EXPECT_EQ(SlotsOf(master.get()).size(), 11u);
    EXPECT_EQ(clips->GetMetadata(1, &again), LORN_E_BOUNDS);
    EXPECT_EQ(clips->GetMetadata(0, nullptr), LORN_E_POINTER);
}

TEST_F(PemmitClipsTest, SoundFilesGetTwoMonoSlots) {
    // `fileSlot` is the file mob's only slot before the call and `fileSlots` what it holds
    // afterwards. `companionRate` is just the numerator of the second slot's edit rate.
    struct Case {
        const char* name;
        aafSlotID_t fileSlot;
        std::vector<SlotSpec> master;
        std::vector<Seen> fileSlots;
        int32_t companionRate;
    };
    const Case cases[] = {
        {"second track", 3, {{0, 0, kNtsc}, {3, 3, k48k}},
         {{4, "A3", 3, 4}, {5, "A4", 4, 5}}, 48000},
        {"first track", 2, {{0, 0, kNtsc}, {2, 2, k48k}},
         {{2, "A1", 1, 2}, {3, "A2", 2, 3}}, 48000},
        // No master sound slot: the companion keeps the file slot's own rate.
        {"no master sound slot", 2, {{0, 0, kNtsc}}, {{2, "A1", 1, 2}, {3, "A2", 2, 3}}, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.sound = true;
        spec.master = c.master;
        spec.fileSlot = {c.fileSlot, c.fileSlot, kNtsc};
        LornPtr<IAAFFile> file = BuildClip(spec);
        LornPtr<Vesk::IAAFClips> clips = ClipsOver(file.get());
        LornPtr<IAAFFile> out;
        ASSERT_EQ(clips->GetMetadata(0, &out), LORN_OK);
        LornPtr<IAAFMob> fileMob = MobOfKind(file.get(), kAAFFileMob);
        // The length is now in samples: 300 edit units at 30000/1001 last 10.01 seconds, which at
        // 48000 per second is 480480. Put another way, five units hold 8008 samples, and there are
        // 60 fives.
        EXPECT_EQ(DescriptorLength(fileMob.get()), 60 * 8008);
        std::vector<Seen> slots = SlotsOf(fileMob.get());
        EXPECT_EQ(slots, c.fileSlots);
        // The master's sound slot is split beside itself, whatever track it is.
        std::vector<aafSlotID_t> masterIds;
        for (const Seen& seen : SlotsOf(MobOfKind(file.get(), kAAFMasterMob).get())) {
            masterIds.push_back(seen.id);
        }
        // A master of one slot has only timecode and stays as it was. Otherwise the ids follow the
        // same rule as the file mob's: slot 3 gives 4 and 5, slot 2 gives 2 and 3.
        const std::vector<aafSlotID_t> expectedIds =
            c.master.size() == 1 ? std::vector<aafSlotID_t>{0}
                                 : std::vector<aafSlotID_t>{0, 2 * c.fileSlot - 2, 2 * c.fileSlot - 1};
        EXPECT_EQ(masterIds, expectedIds);
        LornPtr<IAAFMobSlot> companion;
        // Taken by position, because the companion's id differs between the cases.
        ASSERT_EQ(fileMob->GetSlotAt(1, &companion), 0);
        aafRational_t rate{};
        ASSERT_EQ(As<IAAFTimelineMobSlot>(companion.get(), IID_IAAFTimelineMobSlot)->GetEditRate(&rate), 0);
        EXPECT_EQ(rate.numerator, c.companionRate);
    }
}

TEST_F(PemmitClipsTest, RefusalsAreWritten) {
    struct Case {
        const char* name;
        ClipSpec spec;
        const char* record;
    };
    // Matches the "first track" case above except for the channel count, so that count alone
    // causes the refusal.
    ClipSpec mono;
    mono.sound = true;
    mono.channels = 1;
    mono.fileSlot = {2, 2, kNtsc};
    mono.master = {{0, 0, kNtsc}, {2, 2, k48k}};
    ClipSpec oddRate;
    oddRate.rate = {24, 1};
    oddRate.master = {{0, 0, {24, 1}}, {1, 1, {24, 1}}};
    // Master slot 3 points at source slot 4 while slot 2 is in order. The expected record names
    // the master slot's own id, 3, not the source it points at.
    ClipSpec wrongSource;
    wrongSource.master = {{0, 0, kNtsc}, {1, 1, kNtsc}, {2, 2, k48k}, {3, 4, k48k}};
    const Case cases[] = {
        {"one channel", mono, "PemmitClips::NormalizeAAF: unexpected numAudioChannels: 1"},
        {"edit rate 24", oddRate, "Unexpected video EditRate."},
        {"wrong source slot", wrongSource, "PemmitClips::NormalizeSoundTracks: unexpected slotid: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LornPtr<IAAFFile> file = BuildClip(c.spec);
        LornPtr<Vesk::IAAFClips> clips = ClipsOver(file.get());
        // Has to exist before GetMetadata is called, since that is where the refusal is written.
        drusk::LogCapture capture;
        LornPtr<IAAFFile> out;
        EXPECT_EQ(clips->GetMetadata(0, &out), LORN_E_UNEXPECTED);
        EXPECT_FALSE(out);
        // One record containing the text is enough; other records are allowed beside it.
        bool found = false;
        for (const drusk::LogRecord& record : capture.Records()) {
            found = found || record.text.find(c.record) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.record;
    }
}

// The older build's clip set, from Ebbot.
class EbbotClipsTest : public PemmitClipsTest {
protected:
    // Replaces the base SetUp instead of adding to it, so the host is loaded once, with Ebbot.
    // ClipsOver and the rest of the fixture work unchanged.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_Loaded.Load(true, true, VESK_EBBOT)); }
};

// Slots above 5 keep their ids, unless a split sound channel took the id: then the lowest free
// one, so no two slots share an id. Slots 0 to 5 end as in the combined plug-in.
TEST_F(EbbotClipsTest, HighSlotsKeepTheirIdsUnlessTaken) {
    // The slots after the split, the same in both cases. They take ids 0 to 9, so 12 is free and
    // stays, while 6 now belongs to "A5" and the slot that had it moves to 10.
    const std::vector<Seen> split = {{0, "TC1", 1, 0}, {1, "V1", 1, 1}, {2, "A1", 1, 2}, {3, "A2", 2, 3},
                                     {4, "A3", 3, 4},  {5, "A4", 4, 5}, {6, "A5", 5, 6}, {7, "A6", 6, 7},
                                     {8, "A7", 7, 8},  {9, "A8", 8, 9}};
    struct Case {
        const char* name;
        // Added as the master's last slot, with a source slot equal to its id. That source is
        // expected to survive even when the id changes.
        SlotSpec extra;
        Seen after;
    };
    const Case cases[] = {
        {"slot 12 stays", {12, 12, kNtsc}, {12, "", 0, 12}},
        {"slot 6 present before", {6, 6, kNtsc}, {10, "", 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipSpec spec;
        spec.master = {{0, 0, kNtsc}, {1, 1, kNtsc}, {2, 2, k48k}, {3, 3, k48k}, {4, 4, k48k}, {5, 5, k48k}, c.extra};
        LornPtr<IAAFFile> file = BuildClip(spec);
        LornPtr<Vesk::IAAFClips> clips = ClipsOver(file.get());
        ASSERT_TRUE(clips);
        LornPtr<IAAFFile> out;
        ASSERT_EQ(clips->GetMetadata(0, &out), LORN_OK);
        std::vector<Seen> expected = split;
        // The extra slot is expected last, after the split sound slots, whether or not its id
        // changed.
        expected.push_back(c.after);
        EXPECT_EQ(SlotsOf(MobOfKind(file.get(), kAAFMasterMob).get()), expected);
        EXPECT_EQ(SlotsOf(MobOfKind(file.get(), kAAFFileMob).get()), (std::vector<Seen>{{1, "V1", 1, 0}}));
    }
}

}  // namespace
