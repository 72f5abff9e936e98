/*
 * Sets up repeatable conditions for the tests and builds the objects they share. The fixture
 * installs a fixed clock and a counting identifier source, and checks the live object count before
 * and after each test. The builders go from a file to its header and dictionary, then create mobs,
 * clips and locators through that dictionary. They report failures with EXPECT_OK, so after a
 * failed call they carry on and may return an empty pointer.
 */
#include "aaf_test_support.h"

#include <vector>

namespace aaftest {

const aafTimeStamp_t kFixedTime{{2024, 5, 6}, {7, 8, 9, 10}};

namespace {

uint32_t g_NextUID = 0;

aafTimeStamp_t FixedClock() { return kFixedTime; }

// The first identifier after SetUp starts with 0xC0DE0001 and the next with 0xC0DE0002, so a test
// that creates objects in the same order gets the same identifiers.
aafUID_t CountingUID() {
    ++g_NextUID;
    return aafUID_t{0xC0DE0000u + g_NextUID, 0x0001, 0x0002, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
}

}  // namespace

// The counter restarts so that identifiers do not depend on which tests ran earlier. The live
// count must be zero here, or a leak from before would be blamed on this test at TearDown.
void AafTest::SetUp() {
    g_NextUID = 0;
    cravel::SetClockSource(FixedClock);
    cravel::SetUIDSource(CountingUID);
    ASSERT_EQ(0, cravel::LiveObjectCount()) << "objects left over from an earlier test";
}

// Com pointers local to a test body are gone by now, so an object still alive means a reference
// was kept somewhere. The null sources take the fixture's functions out of use.
void AafTest::TearDown() {
    EXPECT_EQ(0, cravel::LiveObjectCount()) << "a reference was not given back";
    cravel::SetClockSource(nullptr);
    cravel::SetUIDSource(nullptr);
}

// The structure holds pointers to the strings and the version, so all of them are static and
// outlive the call. Every caller gets the same writable structure, and a change made by one test
// would be seen by later ones.
aafProductIdentification_t* TestIdentification() {
    static aafCharacter company[] = L"Varnel.";
    static aafCharacter product[] = L"VarnelKivo MVP_MSP Plug-In";
    static aafCharacter version[] = L"4.0.0";
    static aafCharacter platform[] = L"MacOS X";
    static aafProductVersion_t productVersion{4, 0, 0, 0, kAAFVersionUnknown};
    static aafProductIdentification_t ident{
        company, product, version,
        aafUID_t{0xFFFFF03A, 0x4F42, 0xA231, {0x6E, 0xC0, 0xB7, 0xD0, 0x3D, 0xCD, 0xD7, 0x4A}}, platform,
        &productVersion};
    return &ident;
}

Com<IAAFFile> NewFile() {
    Com<IAAFFile> file;
    EXPECT_OK(AAFFileOpenTransient(TestIdentification(), &file));
    return file;
}

Com<IAAFHeader> HeaderOf(const Com<IAAFFile>& file) {
    Com<IAAFHeader> header;
    EXPECT_OK(file->GetHeader(&header));
    return header;
}

Com<IAAFDictionary> DictionaryOf(const Com<IAAFFile>& file) {
    Com<IAAFDictionary> dictionary;
    EXPECT_OK(HeaderOf(file)->GetDictionary(&dictionary));
    return dictionary;
}

// The number goes into both the first field and the last byte of the material: 5 gives 0x12345605
// and a final 0x05, so different numbers give different identifiers.
aafMobID_t MobIdNumber(uint8_t n) {
    aafMobID_t id{};
    const uint8_t label[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0d, 0x20};
    std::memcpy(id.SMPTELabel, label, sizeof label);
    id.length = 0x13;
    id.material = aafUID_t{0x12345600u + n, 0x0708, 0x090a, {0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, n}};
    return id;
}

// Works on its own copy, so the caller's identifier is unchanged. Bytes count from 0: the label
// fills 0 to 11 and the length is 12, so 13 is the byte just after the length.
aafMobID_t WithByte13(aafMobID_t id, uint8_t value) {
    reinterpret_cast<uint8_t*>(&id)[13] = value;
    return id;
}

Com<IAAFDataDef> DataDef(const Com<IAAFDictionary>& dictionary, const aafUID_t& id) {
    Com<IAAFDataDef> def;
    EXPECT_OK(dictionary->LookupDataDef(id, &def));
    return def;
}

Com<IAAFMob> NewMasterMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id, const wchar_t* name) {
    Com<IAAFMob> mob = Create<IAAFMob>(dictionary, AUID_AAFMasterMob, IID_IAAFMob);
    EXPECT_OK(mob.As<IAAFMasterMob>(IID_IAAFMasterMob)->Initialize());
    EXPECT_OK(mob->SetMobID(id));
    if (name != nullptr) {
        EXPECT_OK(mob->SetName(name));
    }
    return mob;
}

Com<IAAFMob> NewSourceMob(const Com<IAAFDictionary>& dictionary, const aafMobID_t& id, const wchar_t* name,
                          const aafUID_t& descriptorClass) {
    Com<IAAFMob> mob = Create<IAAFMob>(dictionary, AUID_AAFSourceMob, IID_IAAFMob);
    Com<IAAFSourceMob> source = mob.As<IAAFSourceMob>(IID_IAAFSourceMob);
    EXPECT_OK(source->Initialize());
    EXPECT_OK(mob->SetMobID(id));
    if (name != nullptr) {
        EXPECT_OK(mob->SetName(name));
    }
    // A default-constructed class identifier asks for a source mob without an essence descriptor.
    if (!(descriptorClass == aafUID_t{})) {
        Com<IAAFEssenceDescriptor> descriptor =
            Create<IAAFEssenceDescriptor>(dictionary, descriptorClass, IID_IAAFEssenceDescriptor);
        EXPECT_OK(source->SetEssenceDescriptor(descriptor.get()));
    }
    return mob;
}

Com<IAAFSegment> NewSourceClipSegment(const Com<IAAFDictionary>& dictionary, const aafUID_t& dataDef,
                                      aafLength_t length, const aafSourceRef_t& ref) {
    Com<IAAFSourceClip> clip = Create<IAAFSourceClip>(dictionary, AUID_AAFSourceClip, IID_IAAFSourceClip);
    // The temporary data definition lives until the end of the full expression, so the raw pointer
    // from get() is valid throughout Initialize.
    EXPECT_OK(clip->Initialize(DataDef(dictionary, dataDef).get(), length, ref));
    return clip.As<IAAFSegment>(IID_IAAFSegment);
}

Com<IAAFNetworkLocator> NewLocator(const Com<IAAFDictionary>& dictionary, const wchar_t* url) {
    Com<IAAFNetworkLocator> locator =
        Create<IAAFNetworkLocator>(dictionary, AUID_AAFNetworkLocator, IID_IAAFNetworkLocator);
    EXPECT_OK(locator->Initialize());
    EXPECT_OK(locator.As<IAAFLocator>(IID_IAAFLocator)->SetPath(url));
    return locator;
}

std::string Dump(const Com<IAAFFile>& file, bool dictionary) {
    cravel::DumpOptions options;
    options.dictionary = dictionary;
    std::string text;
    EXPECT_OK(cravel::DumpFile(file.get(), options, &text));
    return text;
}

std::string DumpOf(IUnknown* object) {
    std::string text;
    EXPECT_OK(cravel::DumpObject(object, cravel::DumpOptions{}, &text));
    return text;
}

std::wstring MobName(IAAFMob* mob) {
    aafUInt32 size = 0;
    // A mob whose name cannot be measured gives "(none)", which keeps it apart from one with an
    // empty name.
    if (mob->GetNameBufLen(&size) < 0) {
        return L"(none)";
    }
    // The size is in bytes, so it is divided down to characters. The extra zeroed element ends the
    // string even if GetName writes no terminator: with 4-byte characters, a size of 12 gives 4
    // elements.
    std::vector<aafCharacter> buffer(size / sizeof(aafCharacter) + 1);
    EXPECT_OK(mob->GetName(buffer.data(), size));
    return buffer.data();
}

}  // namespace aaftest
