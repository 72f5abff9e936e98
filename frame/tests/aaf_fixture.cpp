/*
 * Builds AAF objects for tests and checks that each test gives them back. SetUp swaps the
 * library's clock and id source for repeatable ones, so the same steps give the same times and
 * ids. The builders create an object, initialise it, report failures through EXPECT_OK and return
 * an owning pointer. Structures grow from the inside out: components go into a sequence, and a
 * segment goes into a slot of a mob. A test must let go of its pointers before TearDown counts the
 * live objects.
 */
#include "aaf_fixture.h"

#include <cstring>

namespace aaffix {

namespace {

// SetUp sets this back to 0, so the ids a test sees do not depend on the tests run before it.
uint32_t g_NextUID = 0;

aafTimeStamp_t FixedClock() { return aafTimeStamp_t{{2024, 5, 6}, {7, 8, 9, 10}}; }

aafUID_t CountingUID() {
    ++g_NextUID;
    // Only the first field changes: the first two calls after SetUp give 0xC0DE0001 and
    // 0xC0DE0002.
    return aafUID_t{0xC0DE0000u + g_NextUID, 0x0001, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
}

}  // namespace

void AafTest::SetUp() {
    g_NextUID = 0;
    cravel::SetClockSource(FixedClock);
    cravel::SetUIDSource(CountingUID);
    // Checked before the test body runs, so that a leak from elsewhere is not blamed on this test.
    ASSERT_EQ(0, cravel::LiveObjectCount()) << "objects left over from an earlier test";
}

void AafTest::TearDown() {
    // EXPECT_EQ lets the function go on after a failure, so the clock and id source are cleared
    // even when objects leaked.
    EXPECT_EQ(0, cravel::LiveObjectCount()) << "an AAF reference was not given back";
    cravel::SetClockSource(nullptr);
    cravel::SetUIDSource(nullptr);
}

LornPtr<IAAFFile> NewFile() {
    // The identification takes pointers to writable characters, hence arrays and not literals.
    // Being static, they and the structs pointing at them also outlast this call.
    static aafCharacter company[] = L"Varnel.";
    static aafCharacter product[] = L"Frame tests";
    static aafCharacter version[] = L"1.0.0";
    static aafCharacter platform[] = L"Linux";
    static aafProductVersion_t productVersion{1, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t ident{
        company, product, version,
        aafUID_t{0x5EC7A0B1, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}}, platform,
        &productVersion};
    LornPtr<IAAFFile> file;
    // A transient file lives in memory, so the tests leave nothing on disk.
    EXPECT_OK(AAFFileOpenTransient(&ident, &file));
    return file;
}

LornPtr<IAAFHeader> HeaderOf(IAAFFile* file) {
    LornPtr<IAAFHeader> header;
    EXPECT_OK(file->GetHeader(&header));
    return header;
}

LornPtr<IAAFDictionary> DictionaryOf(IAAFFile* file) {
    LornPtr<IAAFDictionary> dictionary;
    EXPECT_OK(file->GetDictionary(&dictionary));
    return dictionary;
}

LornPtr<IAAFDataDef> DataDef(IAAFDictionary* dictionary, const aafUID_t& id) {
    LornPtr<IAAFDataDef> def;
    EXPECT_OK(dictionary->LookupDataDef(id, &def));
    return def;
}

// Makes repeatable ids that differ by `n`, which goes into the low byte of the first material
// field and into the last byte: n = 5 gives 0x12345605 and a final 0x05.
aafMobID_t MobId(uint8_t n) {
    // Starting from zeros matters because SameId compares the bytes of the whole struct, including
    // fields not set here.
    aafMobID_t id{};
    const uint8_t label[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20};
    std::memcpy(id.SMPTELabel, label, sizeof label);
    id.length = 0x13;
    id.material = aafUID_t{0x12345600u + n, 0x0708, 0x090a, {0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, n}};
    return id;
}

// Makes a near-copy that differs in a single byte. The label fills bytes 0 to 11 and the length is
// byte 12, so byte 13 is the one right after the length. `id` is passed by value, so the caller's
// own stays as it was.
aafMobID_t WithByte13(aafMobID_t id, uint8_t value) {
    reinterpret_cast<uint8_t*>(&id)[13] = value;
    return id;
}

bool SameId(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Initialize comes before the other setters. A null name leaves the mob unnamed, which differs
// from giving it an empty name.
LornPtr<IAAFMob> NewMasterMob(IAAFDictionary* dictionary, const aafMobID_t& id, const wchar_t* name) {
    LornPtr<IAAFMob> mob = Create<IAAFMob>(dictionary, AUID_AAFMasterMob, IID_IAAFMob);
    EXPECT_OK(As<IAAFMasterMob>(mob.get(), IID_IAAFMasterMob)->Initialize());
    EXPECT_OK(mob->SetMobID(id));
    if (name != nullptr) {
        EXPECT_OK(mob->SetName(name));
    }
    return mob;
}

LornPtr<IAAFMob> NewSourceMob(IAAFDictionary* dictionary, const aafMobID_t& id, const aafUID_t& descriptorClass,
                              const std::vector<std::wstring>& urls) {
    LornPtr<IAAFMob> mob = Create<IAAFMob>(dictionary, AUID_AAFSourceMob, IID_IAAFMob);
    LornPtr<IAAFSourceMob> source = As<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob);
    EXPECT_OK(source->Initialize());
    EXPECT_OK(mob->SetMobID(id));
    // A descriptorClass equal to aafUID_t{} asks for a mob without a descriptor, and `urls` is
    // then ignored. Otherwise each url becomes a network locator, appended in the order given.
    if (!(descriptorClass == aafUID_t{})) {
        LornPtr<IAAFEssenceDescriptor> descriptor =
            Create<IAAFEssenceDescriptor>(dictionary, descriptorClass, IID_IAAFEssenceDescriptor);
        for (const std::wstring& url : urls) {
            LornPtr<IAAFLocator> locator = Create<IAAFLocator>(dictionary, AUID_AAFNetworkLocator, IID_IAAFLocator);
            EXPECT_OK(As<IAAFNetworkLocator>(locator.get(), IID_IAAFNetworkLocator)->Initialize());
            EXPECT_OK(locator->SetPath(url.c_str()));
            EXPECT_OK(descriptor->AppendLocator(locator.get()));
        }
        EXPECT_OK(source->SetEssenceDescriptor(descriptor.get()));
    }
    return mob;
}

LornPtr<IAAFComponent> NewSourceClip(IAAFDictionary* dictionary, const aafUID_t& dataDef, aafLength_t length,
                                     const aafSourceRef_t& ref) {
    LornPtr<IAAFSourceClip> clip = Create<IAAFSourceClip>(dictionary, AUID_AAFSourceClip, IID_IAAFSourceClip);
    // The temporary pointer from DataDef lives until the whole call is over, so passing its get()
    // is enough.
    EXPECT_OK(clip->Initialize(DataDef(dictionary, dataDef).get(), length, ref));
    return As<IAAFComponent>(clip.get(), IID_IAAFComponent);
}

LornPtr<IAAFComponent> NewFiller(IAAFDictionary* dictionary, const aafUID_t& dataDef, aafLength_t length) {
    LornPtr<IAAFFiller> filler = Create<IAAFFiller>(dictionary, AUID_AAFFiller, IID_IAAFFiller);
    EXPECT_OK(filler->Initialize(DataDef(dictionary, dataDef).get(), length));
    return As<IAAFComponent>(filler.get(), IID_IAAFComponent);
}

LornPtr<IAAFComponent> NewTimecode(IAAFDictionary* dictionary, aafLength_t length, aafTimecode_t value) {
    LornPtr<IAAFTimecode> timecode = Create<IAAFTimecode>(dictionary, AUID_AAFTimecode, IID_IAAFTimecode);
    EXPECT_OK(timecode->Initialize(length, &value));
    LornPtr<IAAFComponent> component = As<IAAFComponent>(timecode.get(), IID_IAAFComponent);
    // A timecode's Initialize takes no data definition, unlike that of a clip or filler, so it is
    // set afterwards through the component interface.
    EXPECT_OK(component->SetDataDef(DataDef(dictionary, kAAFDataDef_LegacyTimecode).get()));
    return component;
}

// Appends the components in vector order, which is their order in the sequence; an empty vector
// gives an empty sequence.
LornPtr<IAAFSequence> NewSequence(IAAFDictionary* dictionary, const aafUID_t& dataDef,
                                  const std::vector<LornPtr<IAAFComponent>>& components) {
    LornPtr<IAAFSequence> sequence = Create<IAAFSequence>(dictionary, AUID_AAFSequence, IID_IAAFSequence);
    EXPECT_OK(sequence->Initialize(DataDef(dictionary, dataDef).get()));
    for (const LornPtr<IAAFComponent>& component : components) {
        EXPECT_OK(sequence->AppendComponent(component.get()));
    }
    return sequence;
}

// Puts the segment in a new timeline slot with origin 0. Any object that offers IAAFSegment will
// do, so a sequence and a single clip are passed alike.
LornPtr<IAAFMobSlot> AddSlot(IAAFMob* mob, aafSlotID_t id, const aafRational_t& rate, IUnknown* segment,
                             const wchar_t* name, int physical) {
    LornPtr<IAAFSegment> asSegment = As<IAAFSegment>(segment, IID_IAAFSegment);
    LornPtr<IAAFTimelineMobSlot> timeline;
    EXPECT_OK(mob->AppendNewTimelineSlot(rate, asSegment.get(), id, name, 0, &timeline));
    LornPtr<IAAFMobSlot> slot = As<IAAFMobSlot>(timeline.get(), IID_IAAFMobSlot);
    // A negative `physical` means that no number is set, while 0 is a number like the others. The
    // test of `slot` keeps an earlier failure a reported one and not a crash on an empty pointer.
    if (physical >= 0 && slot) {
        EXPECT_OK(slot->SetPhysicalNum(static_cast<aafUInt32>(physical)));
    }
    return slot;
}

// Uses the default dump options. If the dump fails, the test is marked as failed and whatever text
// was gathered is still returned.
std::string Dump(IAAFFile* file) {
    std::string text;
    EXPECT_OK(cravel::DumpFile(file, cravel::DumpOptions{}, &text));
    return text;
}

}  // namespace aaffix
