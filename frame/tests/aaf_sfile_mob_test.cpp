// The source-file mob generated beneath a master mob's source mobs.
#include <string>
#include <vector>

#include "aaf_fixture.h"
#include "drusk/vesk_time.h"
#include "frame/aaf_utils.h"

using namespace aaffix;
using namespace Vesk::AAFUtils;

namespace {

// A fractional rate, about 29.97 units per second, which makes rounding visible in the lengths and
// frame rates expected below.
constexpr aafRational_t kNTSC{30000, 1001};
constexpr aafRational_t kAudio{48000, 1};

// Describes one slot of the master mob. The length is counted in units of the slot's own rate, and
// BuildClip works out the matching source slot from it.
struct SlotSpec {
    aafSlotID_t id;
    aafUID_t dataDef;
    aafRational_t rate;
    aafLength_t length;
    const wchar_t* name;
};

// A master mob over one file source mob with two locators; master slot i refers to source slot i.
struct Clip {
    LornPtr<IAAFFile> file;
    LornPtr<IAAFMob> master;
    LornPtr<IAAFMob> source;
    // Kept because the expected id of the generated mob is derived from it.
    aafMobID_t masterId;
};

// Builds the complete starting state and adds both mobs to the file's header. The source mob is
// always MobId(2), while the master's id can be chosen so that a test can provoke a clash with the
// derived id.
Clip BuildClip(const std::vector<SlotSpec>& slots, const aafMobID_t& masterId = MobId(1)) {
    Clip clip;
    clip.file = NewFile();
    clip.masterId = masterId;
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(clip.file.get());
    clip.source = NewSourceMob(dictionary.get(), MobId(2), AUID_AAFCDCIDescriptor,
                               {L"file:///card/CONTENTS/VIDEO/0001AB.MXF", L"file:///card/CONTENTS/AUDIO/0001AB00.MXF"});
    clip.master = NewMasterMob(dictionary.get(), masterId, L"0001AB");
    for (const SlotSpec& spec : slots) {
        // A sound slot in the source mob counts samples, so its length is converted to last
        // equally long. For example, 300 units at 30000/1001 are 10.01 seconds, or 480480 samples
        // at 48000. Other kinds of slot keep their length and rate.
        const aafLength_t sourceLength =
            (spec.dataDef == kAAFDataDef_LegacySound) ? TranslateLength(spec.length, spec.rate, kAudio) : spec.length;
        // The source clip gets an empty reference, so the chain ends at this mob until a
        // source-file mob is generated beneath it.
        AddSlot(clip.source.get(), spec.id, spec.dataDef == kAAFDataDef_LegacySound ? kAudio : spec.rate,
                NewSourceClip(dictionary.get(), spec.dataDef, sourceLength, aafSourceRef_t{}).get());
        // The slot id is also passed as the physical track number, which the generated slots are
        // later expected to repeat.
        AddSlot(clip.master.get(), spec.id, spec.rate,
                NewSequence(dictionary.get(), spec.dataDef,
                            {NewSourceClip(dictionary.get(), spec.dataDef, spec.length,
                                           aafSourceRef_t{MobId(2), spec.id, 0})})
                    .get(),
                spec.name, static_cast<int>(spec.id));
    }
    LornPtr<IAAFHeader> header = HeaderOf(clip.file.get());
    EXPECT_OK(header->AddMob(clip.source.get()));
    EXPECT_OK(header->AddMob(clip.master.get()));
    return clip;
}

// The sound slots run at the picture rate here, as opposed to the sample rate that BuildClip gives
// them in the source mob.
const std::vector<SlotSpec> kCardSlots = {
    {1, kAAFDataDef_LegacyPicture, kNTSC, 300, L"V1"},
    {2, kAAFDataDef_LegacySound, kNTSC, 300, L"A1"},
    {3, kAAFDataDef_LegacySound, kNTSC, 300, L"A2"},
};

// Returns an empty pointer if the slot has no component. A wrong count is reported without
// stopping the test, which is why the first element is read only after a check.
LornPtr<IAAFComponent> OnlyComponent(IAAFMobSlot* slot) {
    LornPtrList<IAAFComponent> components;
    EXPECT_OK(GetAllComponents(slot, components));
    EXPECT_EQ(1u, components.size());
    LornPtr<IAAFComponent> only;
    if (!components.empty()) {
        only = components[0];
    }
    return only;
}

aafRational_t RateOf(IAAFMobSlot* slot) {
    _AAFMobSlotInfo info;
    EXPECT_OK(GetMobSlotInfo(slot, &info));
    return info.editRate;
}

struct TimecodeSeen {
    aafTimecode_t value;
    aafLength_t length;
};

// Needs a slot whose components are all timecodes, since the interface is used without a null
// check. The length is read from the component because aafTimecode_t holds only start, drop and
// fps.
std::vector<TimecodeSeen> TimecodesOf(IAAFMobSlot* slot) {
    std::vector<TimecodeSeen> seen;
    LornPtrList<IAAFComponent> components;
    EXPECT_OK(GetAllComponents(slot, components));
    for (IAAFComponent* component : components) {
        TimecodeSeen one{};
        EXPECT_OK(As<IAAFTimecode>(component, IID_IAAFTimecode)->GetTimecode(&one.value));
        EXPECT_OK(component->GetLength(&one.length));
        seen.push_back(one);
    }
    return seen;
}

class SFileMobTest : public AafTest {};

TEST_F(SFileMobTest, CardClipGetsMirroredSlotsLocatorsAndTimecode) {
    Clip clip = BuildClip(kCardSlots);
    LornPtr<IAAFMob> made;
    // No master mob is named, so the generator has to find the one in the file by itself.
    ASSERT_OK(GenerateSFILEMobForMasterMob(clip.file.get(), nullptr, &made));
    ASSERT_TRUE(made);
    const aafMobID_t newId = WithByte13(clip.masterId, 0xA1);
    aafMobID_t id{};
    ASSERT_OK(made->GetMobID(&id));
    EXPECT_TRUE(SameId(newId, id));
    _AAFMobInfo info;
    ASSERT_OK(GetMobInfo(made.get(), &info));
    // The name is the master's; BuildClip gives the source mob none.
    EXPECT_STREQ("0001AB", info.name.GetUTF8String());
    EXPECT_EQ(7, info.kind) << "an import descriptor makes a physical source mob";
    // Three mirrored slots and one timecode slot.
    ASSERT_EQ(4u, info.slotCount);

    // A day is 86400 * 30000 / 1001 = 2589410.59 units, rounded to 2589411, so each mirrored slot
    // is 2589711 long.
    const aafLength_t mirrored = 300 + 2589411;  // the slot plus a day at 30000/1001
    for (aafUInt32 i = 0; i < 3; ++i) {
        LornPtr<IAAFMobSlot> slot;
        ASSERT_OK(made->GetSlotAt(i, &slot));
        _AAFMobSlotInfo slotInfo;
        ASSERT_OK(GetMobSlotInfo(slot.get(), &slotInfo));
        EXPECT_EQ(kCardSlots[i].id, slotInfo.slotID);
        EXPECT_EQ(i == 0 ? kDataDefPicture : kDataDefSound, slotInfo.dataDefType);
        EXPECT_STREQ(kCardSlots[i].name, slotInfo.name.GetWCHARString());
        EXPECT_EQ(kCardSlots[i].id, slotInfo.physicalNum);
        // Sound slots are mirrored at the master's rate too, not at the 48000 of the source mob.
        EXPECT_EQ(30000, slotInfo.editRate.numerator);
        LornPtr<IAAFComponent> clipComponent = OnlyComponent(slot.get());
        aafLength_t length = 0;
        ASSERT_OK(clipComponent->GetLength(&length));
        EXPECT_EQ(mirrored, length);
        aafSourceRef_t ref{};
        ASSERT_OK(As<IAAFSourceClip>(clipComponent.get(), IID_IAAFSourceClip)->GetSourceReference(&ref));
        // The new mob is now the end of the chain, so its own clips refer to nothing.
        EXPECT_TRUE(SameId(aafMobID_t{}, ref.sourceID));
        EXPECT_EQ(0u, ref.sourceSlotID);
    }
    LornPtr<IAAFMobSlot> tc;
    // The timecode slot takes the id after the last mirrored one, 3 + 1.
    ASSERT_OK(FindSlot(made.get(), 4, &tc));
    _AAFMobSlotInfo tcInfo;
    ASSERT_OK(GetMobSlotInfo(tc.get(), &tcInfo));
    EXPECT_STREQ(L"TC1", tcInfo.name.GetWCHARString());
    EXPECT_EQ(kDataDefTimecode, tcInfo.dataDefType);
    EXPECT_EQ(1001, tcInfo.editRate.denominator);
    const std::vector<TimecodeSeen> timecodes = TimecodesOf(tc.get());
    ASSERT_EQ(1u, timecodes.size());
    // The frame rate is cut down to a whole number: 30000/1001 is 29.97 and gives 29. As the
    // master has no timecode, the value starts at frame 0 without drop.
    EXPECT_EQ(29, timecodes[0].value.fps);
    EXPECT_EQ(kAAFTcNonDrop, timecodes[0].value.drop);
    EXPECT_EQ(0, timecodes[0].value.startFrame);
    EXPECT_EQ(static_cast<aafLength_t>(Vesk::GetMaxDuration(29, false)), timecodes[0].length);

    // The import descriptor locates both essence files, in order.
    LornPtr<IAAFEssenceDescriptor> descriptor;
    ASSERT_OK(As<IAAFSourceMob>(made.get(), IID_IAAFSourceMob)->GetEssenceDescriptor(&descriptor));
    EXPECT_TRUE(As<IAAFImportDescriptor>(descriptor.get(), IID_IAAFImportDescriptor));
    aafUInt32 locators = 0;
    ASSERT_OK(descriptor->CountLocators(&locators));
    ASSERT_EQ(2u, locators);
    LornPtr<IAAFLocator> second;
    // Index 1 is the sound file, the second locator BuildClip gave the source mob, so this checks
    // the order as well as the copying.
    ASSERT_OK(descriptor->GetLocatorAt(1, &second));
    EXPECT_TRUE(As<IAAFNetworkLocator>(second.get(), IID_IAAFNetworkLocator));
    wchar_t path[128] = {};
    // The buffer size is passed in bytes, not in characters.
    ASSERT_OK(second->GetPath(path, sizeof path));
    EXPECT_STREQ(L"file:///card/CONTENTS/AUDIO/0001AB00.MXF", path);

    // The chain now runs master mob, source mob, source-file mob.
    for (aafSlotID_t slotId : {1u, 2u, 3u}) {
        LornPtr<IAAFMobSlot> sourceSlot;
        ASSERT_OK(clip.source->LookupSlot(slotId, &sourceSlot));
        aafSourceRef_t ref{};
        ASSERT_OK(As<IAAFSourceClip>(OnlyComponent(sourceSlot.get()).get(), IID_IAAFSourceClip)->GetSourceReference(&ref));
        // These references were empty after BuildClip. Generating the mob has therefore changed
        // the existing source mob as well, linking each slot to the new slot with the same id.
        EXPECT_TRUE(SameId(newId, ref.sourceID));
        EXPECT_EQ(slotId, ref.sourceSlotID);
        EXPECT_EQ(0, ref.startTime);
    }
    // Walking down from the source mob must give the very object that was returned, compared by
    // pointer.
    LornPtrList<IAAFMob> beneath;
    ASSERT_OK(FindSourceMobs(clip.source.get(), beneath));
    ASSERT_EQ(1u, beneath.size());
    EXPECT_EQ(made.get(), beneath[0]);
}

TEST_F(SFileMobTest, MasterTimecodeIsCopiedAtThePictureRate) {
    Clip clip = BuildClip(kCardSlots);
    LornPtr<IAAFDictionary> clipDictionary = DictionaryOf(clip.file.get());
    std::vector<LornPtr<IAAFComponent>> timecodes = {
        NewTimecode(clipDictionary.get(), 100, aafTimecode_t{107892, kAAFTcNonDrop, 30}),
        NewTimecode(clipDictionary.get(), 200, aafTimecode_t{108000, kAAFTcDrop, 30}),
    };
    // This rate differs on purpose from the picture's 30000/1001, so the check on the copied slot
    // can tell which of the two was used.
    AddSlot(clip.master.get(), 9, aafRational_t{30, 1},
            NewSequence(clipDictionary.get(), kAAFDataDef_LegacyTimecode, timecodes).get(), L"TC1", 1);

    LornPtr<IAAFMob> made;
    ASSERT_OK(GenerateSFILEMobForMasterMob(clip.file.get(), clip.master.get(), &made));
    LornPtr<IAAFMobSlot> tc;
    ASSERT_OK(FindSlot(made.get(), 4, &tc));
    const std::vector<TimecodeSeen> copied = TimecodesOf(tc.get());
    ASSERT_EQ(2u, copied.size());
    EXPECT_EQ(107892, copied[0].value.startFrame);
    EXPECT_EQ(kAAFTcNonDrop, copied[0].value.drop);
    // Start frame and drop flag are copied, but the length is not: the 100 and 200 units given
    // above are replaced by the longest duration for 30 fps with the same drop setting.
    EXPECT_EQ(static_cast<aafLength_t>(Vesk::GetMaxDuration(30, false)), copied[0].length);
    EXPECT_EQ(108000, copied[1].value.startFrame);
    EXPECT_EQ(kAAFTcDrop, copied[1].value.drop);
    EXPECT_EQ(static_cast<aafLength_t>(Vesk::GetMaxDuration(30, true)), copied[1].length);
    // The picture slot's rate wins over the 30/1 of the master's timecode slot.
    const aafRational_t rate = RateOf(tc.get());
    EXPECT_EQ(30000, rate.numerator);
    EXPECT_EQ(1001, rate.denominator);
    _AAFMobSlotInfo tcInfo;
    ASSERT_OK(GetMobSlotInfo(tc.get(), &tcInfo));
    // The master's timecode slot was given physical number 1, which is not carried over here.
    EXPECT_EQ(0u, tcInfo.physicalNum) << "taken from the master's timecode only when it has two";
}

TEST_F(SFileMobTest, RateSourceGivesTimecodeRateFrameRateAndLength) {
    struct Case {
        std::vector<SlotSpec> slots;
        aafRational_t rate;
        // Wide enough for the sound-only case, where the frame rate becomes 48000.
        aafUInt16 fps;
        aafLength_t mirrored;  // length of the first mirrored slot
    };
    // Each mirrored length is the slot's own length plus a day at its own rate: 15000 + 25 * 86400
    // = 2175000. At 24000/1001 a day is 2071528.47 units and rounds down to 2071528. A day of
    // 48000 per second is 4147200000, beyond 32 bits, hence the LL suffix.
    const Case cases[] = {
        {{{1, kAAFDataDef_LegacyPicture, {25, 1}, 15000, L"V1"}}, {25, 1}, 25, 2175000},
        {{{1, kAAFDataDef_LegacyPicture, {24000, 1001}, 240, L"V1"}}, {24000, 1001}, 23, 240 + 2071528},
        // Without a picture slot the first sound slot gives the rate.
        {{{1, kAAFDataDef_LegacySound, {48000, 1}, 96000, L"A1"}, {2, kAAFDataDef_LegacySound, {24, 1}, 50, L"A2"}},
         {48000, 1},
         48000,
         96000 + 4147200000LL},
        // The timecode follows the picture slot even when a sound slot comes first.
        {{{1, kAAFDataDef_LegacySound, {48000, 1}, 480480, L"A1"}, {2, kAAFDataDef_LegacyPicture, kNTSC, 300, L"V1"}},
         kNTSC,
         29,
         480480 + 4147200000LL},
    };
    for (const Case& c : cases) {
        Clip clip = BuildClip(c.slots);
        LornPtr<IAAFMob> made;
        ASSERT_OK(GenerateSFILEMobForMasterMob(clip.file.get(), nullptr, &made));
        aafNumSlots_t count = 0;
        ASSERT_OK(made->CountSlots(&count));
        // One slot per master slot plus the timecode slot.
        ASSERT_EQ(c.slots.size() + 1, count);
        LornPtr<IAAFMobSlot> first;
        ASSERT_OK(made->GetSlotAt(0, &first));
        // The first slot is not always the one that sets the timecode rate. In the last case it is
        // a sound slot, lengthened by its own 48000 rate while the timecode follows the picture.
        EXPECT_EQ(c.mirrored, CalculateSlotLength(first.get())) << c.fps;
        LornPtr<IAAFMobSlot> tc;
        // Slot ids in the table run from 1 without gaps, so the timecode slot's id is their number
        // plus one.
        ASSERT_OK(FindSlot(made.get(), static_cast<unsigned>(c.slots.size() + 1), &tc));
        const aafRational_t rate = RateOf(tc.get());
        EXPECT_EQ(c.rate.numerator, rate.numerator) << c.fps;
        EXPECT_EQ(c.rate.denominator, rate.denominator) << c.fps;
        const std::vector<TimecodeSeen> timecodes = TimecodesOf(tc.get());
        ASSERT_EQ(1u, timecodes.size());
        EXPECT_EQ(c.fps, timecodes[0].value.fps);
    }
}

TEST_F(SFileMobTest, WithoutOutArgumentTheMobIsStillAdded) {
    Clip clip = BuildClip(kCardSlots);
    ASSERT_OK(GenerateSFILEMobForMasterMob(clip.file.get(), clip.master.get(), nullptr));
    LornPtr<IAAFMob> made;
    // With no out argument the mob can only be reached through the file, by the id derived from
    // the master's.
    ASSERT_OK(HeaderOf(clip.file.get())->LookupMob(WithByte13(clip.masterId, 0xA1), &made));
    EXPECT_EQ(7, GetMobKind(made.get()));
}

// A master id whose byte 13 already holds 0xA1 (other writers' files carry any instance number):
// the new mob takes 0xA2 rather than the master's own id, which the file would refuse.
TEST_F(SFileMobTest, MasterIdHoldingTheDerivedByteGivesTheNextValue) {
    const aafMobID_t masterId = WithByte13(MobId(1), 0xA1);
    Clip clip = BuildClip(kCardSlots, masterId);
    LornPtr<IAAFMob> made;
    ASSERT_OK(GenerateSFILEMobForMasterMob(clip.file.get(), nullptr, &made));
    aafMobID_t id{};
    ASSERT_OK(made->GetMobID(&id));
    EXPECT_TRUE(SameId(WithByte13(masterId, 0xA2), id));
    LornPtr<IAAFMob> master;
    // The master must still be found under its own id and not have been displaced by the new mob.
    ASSERT_OK(HeaderOf(clip.file.get())->LookupMob(masterId, &master));
    EXPECT_EQ(GetMobKind(clip.master.get()), GetMobKind(master.get()));
}

// Each refusal leaves the file exactly as it was.
TEST_F(SFileMobTest, RefusalsLeaveTheFileUnchanged) {
    struct Case {
        const char* what;
        int32_t expected;
        // A plain function pointer is enough because the lambdas capture nothing. Each case builds
        // a file of its own, so no state passes from one to the next.
        Clip (*build)();
    };
    const Case cases[] = {
        {"source mob refers to a tape mob in the file", static_cast<int32_t>(0x8000FFFFu),
         [] {
             Clip clip = BuildClip(kCardSlots);
             LornPtr<IAAFDictionary> dictionary = DictionaryOf(clip.file.get());
             LornPtr<IAAFMob> tape = NewSourceMob(dictionary.get(), MobId(5), AUID_AAFTapeDescriptor);
             AddSlot(tape.get(), 1, kNTSC, NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 9000, {}).get());
             EXPECT_OK(HeaderOf(clip.file.get())->AddMob(tape.get()));
             LornPtr<IAAFMobSlot> slot;
             EXPECT_OK(clip.source->LookupSlot(1, &slot));
             // Replaces the empty reference set by BuildClip, so the source mob already has a mob
             // beneath it when the generator runs.
             EXPECT_OK(As<IAAFSourceClip>(OnlyComponent(slot.get()).get(), IID_IAAFSourceClip)
                           ->SetSourceReference(aafSourceRef_t{MobId(5), 1, 0}));
             return clip;
         }},
        {"generated twice", static_cast<int32_t>(0x8000FFFFu),
         [] {
             Clip clip = BuildClip(kCardSlots);
             // The first run links the source mob to its new mob, so the second run starts from
             // much the same situation as the tape case and gives the same result.
             EXPECT_OK(GenerateSFILEMobForMasterMob(clip.file.get(), nullptr, nullptr));
             return clip;
         }},
        {"a master timecode slot holding something else", AAFRESULT_NOINTERFACE,
         [] {
             Clip clip = BuildClip(kCardSlots);
             LornPtr<IAAFDictionary> dictionary = DictionaryOf(clip.file.get());
             // A filler is a valid component of a timecode slot but has no IAAFTimecode interface,
             // which is where this result code comes from.
             AddSlot(clip.master.get(), 9, kNTSC,
                     NewSequence(dictionary.get(), kAAFDataDef_LegacyTimecode,
                                 {NewFiller(dictionary.get(), kAAFDataDef_LegacyTimecode, 300)})
                         .get());
             return clip;
         }},
        {"no picture or sound slot", kResultNoEditRate,
         [] { return BuildClip({{1, kAAFDataDef_DataEssence, kNTSC, 300, L"D1"}}); }},
        {"no source mob", kResultNotFound,
         [] {
             // Without slots the master and source mobs are both in the file but not linked. The
             // clip added next refers to MobId(8), which the file does not hold, so no source mob
             // can be reached.
             Clip clip = BuildClip({});
             LornPtr<IAAFDictionary> dictionary = DictionaryOf(clip.file.get());
             AddSlot(clip.master.get(), 1, kNTSC,
                     NewSourceClip(dictionary.get(), kAAFDataDef_LegacyPicture, 300, aafSourceRef_t{MobId(8), 1, 0})
                         .get());
             return clip;
         }},
    };
    for (const Case& c : cases) {
        Clip clip = c.build();
        // Taken after the case is built, so that only changes made by the refused call can show up
        // as a difference.
        const std::string before = Dump(clip.file.get());
        LornPtr<IAAFMob> made;
        EXPECT_EQ(c.expected, GenerateSFILEMobForMasterMob(clip.file.get(), nullptr, &made)) << c.what;
        EXPECT_FALSE(made) << c.what;
        EXPECT_EQ(before, Dump(clip.file.get())) << c.what;
    }
    // With no mobs in the file there is no master to find, which gives a different result from
    // passing a null file.
    LornPtr<IAAFFile> empty = NewFile();
    EXPECT_EQ(AAFRESULT_NO_MORE_OBJECTS, GenerateSFILEMobForMasterMob(empty.get(), nullptr, nullptr));
    EXPECT_EQ(static_cast<int32_t>(0x80000003u), GenerateSFILEMobForMasterMob(nullptr, nullptr, nullptr));
}

}  // namespace
