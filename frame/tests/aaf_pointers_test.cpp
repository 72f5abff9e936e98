// AAF smart pointers, the result check and the built-in definitions cache.
#include <cstring>

#include "aaf/AAFTypeDefUIDs.h"
#include "aaf_fixture.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/aaf_data_defs.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/lorncheck.h"
#include "frame/lornids.h"

using namespace aaffix;

namespace {

// Keeps no storage of its own: Release only lowers the count and never deletes, so an instance can
// live on the stack and still be read after the last pointer to it has gone. The count starts at 1
// for the test itself, so balanced use must bring it back to 1.
class Counted final : public IUnknown {
public:
    int32_t QueryInterface(const lornUID&, void** out) override {
        *out = nullptr;
        return LORN_E_NOINTERFACE;
    }
    uint32_t AddRef() override {
        ++calls;
        return ++refs;
    }
    uint32_t Release() override {
        ++calls;
        return --refs;
    }
    uint32_t refs = 1;
    // Counts AddRef and Release together, so zero means that neither was called.
    int calls = 0;
};

// Only a thrown const char* is caught here. An exception of another type, such as the int thrown
// by lorncheck, passes through to the test framework and fails the test.
template <class Action>
const char* TextThrownBy(Action action) {
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "";
}

TEST(AAFSmartPointer, EmptyPointersCallNothingAndRefuseAccess) {
    Counted object;
    {
        IAAFSmartPointer<Counted> empty;
        // The arrow operator throws the text _rep when nothing is held, so AddRef is not reached
        // through a null pointer.
        EXPECT_STREQ("_rep", TextThrownBy([&] { empty->AddRef(); }));
        Counted** slot = &empty;  // nothing held, nothing given back
        EXPECT_EQ(nullptr, *slot);
    }
    EXPECT_EQ(0, object.calls);
    // The policy object is called directly here, because an empty smart pointer does not hand it a
    // null.
    AAFRefCountedCOMReference policy;
    EXPECT_STREQ("pObj", TextThrownBy([&] { policy.acquire(nullptr); }));
    EXPECT_STREQ("pObj", TextThrownBy([&] { policy.release(nullptr); }));
}

TEST(AAFSmartPointer, OwnsOneReferencePerPointer) {
    Counted a;
    Counted b;
    {
        IAAFSmartPointer<Counted> first;
        // Stands for the reference a callee counts on behalf of its caller, 1 to 2. The next line
        // writes the pointer through the address operator, which adds nothing, so the smart
        // pointer takes over this reference and must give it back.
        a.AddRef();
        *&first = &a;  // what an out-parameter call does with its counted reference
        EXPECT_EQ(2u, a.refs);
        // A copy takes a reference of its own, 2 to 3, so either pointer may be destroyed first.
        IAAFSmartPointer<Counted> copy(first);
        EXPECT_EQ(3u, a.refs);
        // Taking the address of a filled pointer has a side effect: the count drops from 3 to 2
        // and the slot becomes null. Don't use it merely to look at the held pointer.
        Counted** slot = &copy;  // refilling gives the held reference back first
        EXPECT_EQ(2u, a.refs);
        EXPECT_EQ(nullptr, *slot);
        // Assigning a raw pointer adds a reference, 1 to 2, unlike writing through the address
        // operator, which adopts one already counted.
        copy = &b;
        EXPECT_EQ(2u, b.refs);
        // Reassignment works on both objects: b falls from 2 to 1 and a rises from 2 to 3.
        copy = first;
        EXPECT_EQ(1u, b.refs);
        EXPECT_EQ(3u, a.refs);
        EXPECT_EQ(&a, static_cast<Counted*>(copy));
        EXPECT_EQ(&a, copy.operator->());
    }
    // Both smart pointers held a at the end of the block, so their destructors take it from 3 to
    // 1. The reference to b had already gone with the last assignment.
    EXPECT_EQ(1u, a.refs);
    EXPECT_EQ(1u, b.refs);
}

TEST(LornCheck, NegativeResultsAreThrownUnchanged) {
    EXPECT_NO_THROW(lorncheck(0));
    // A nonzero success code: the top bit is clear, so the value is positive as an int32_t and
    // must not throw.
    EXPECT_NO_THROW(lorncheck(0x0AEA0070));
    try {
        // With the top bit set the cast gives a negative number, -2147483645. It is thrown as a
        // plain int, which is what the handler must name to catch it.
        lorncheck(static_cast<int32_t>(0x80000003u));
        FAIL() << "no throw";
    } catch (int result) {
        EXPECT_EQ(static_cast<int>(0x80000003u), result);
    }
}

// A dictionary that counts lookups and can refuse the next ones, over a real one.
class CountingDictionary final : public IAAFDictionary {
public:
    // The real dictionary is borrowed without an AddRef, so the caller must keep it alive for as
    // long as this wrapper is used. The tests do so by declaring its LornPtr first.
    explicit CountingDictionary(IAAFDictionary* real) : m_Real(real) {}
    int32_t QueryInterface(const lornUID& iid, void** out) override { return m_Real->QueryInterface(iid, out); }
    // The counts are fixed numbers, because the wrapper lives on the test's stack and its lifetime
    // must not depend on references.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(aafUID_constref c, REFIID i, IUnknown** o) override { return m_Real->CreateInstance(c, i, o); }
    HRESULT CreateMetaInstance(aafUID_constref c, REFIID i, IUnknown** o) override {
        return m_Real->CreateMetaInstance(c, i, o);
    }
    HRESULT RegisterClassDef(IAAFClassDef* d) override { return m_Real->RegisterClassDef(d); }
    HRESULT LookupClassDef(aafUID_constref id, IAAFClassDef** out) override {
        ++classLookups;
        // The counter has already gone up, so a refused lookup counts too. On refusal the real
        // dictionary is not asked and the out argument is left untouched.
        return Refuse() ? AAFRESULT_OBJECT_NOT_FOUND : m_Real->LookupClassDef(id, out);
    }
    HRESULT CountClassDefs(aafUInt32* n) override { return m_Real->CountClassDefs(n); }
    HRESULT RegisterTypeDef(IAAFTypeDef* d) override { return m_Real->RegisterTypeDef(d); }
    HRESULT LookupTypeDef(aafUID_constref id, IAAFTypeDef** out) override {
        ++typeLookups;
        return Refuse() ? AAFRESULT_OBJECT_NOT_FOUND : m_Real->LookupTypeDef(id, out);
    }
    HRESULT CountTypeDefs(aafUInt32* n) override { return m_Real->CountTypeDefs(n); }
    HRESULT RegisterDataDef(IAAFDataDef* d) override { return m_Real->RegisterDataDef(d); }
    HRESULT LookupDataDef(aafUID_constref id, IAAFDataDef** out) override {
        ++dataLookups;
        return Refuse() ? AAFRESULT_OBJECT_NOT_FOUND : m_Real->LookupDataDef(id, out);
    }
    HRESULT CountDataDefs(aafUInt32* n) override { return m_Real->CountDataDefs(n); }
    HRESULT RegisterCodecDef(IAAFCodecDef* d) override { return m_Real->RegisterCodecDef(d); }
    // Codec and container lookups are passed on without being counted or refused.
    HRESULT LookupCodecDef(aafUID_constref id, IAAFCodecDef** out) override { return m_Real->LookupCodecDef(id, out); }
    HRESULT CountCodecDefs(aafUInt32* n) override { return m_Real->CountCodecDefs(n); }
    HRESULT RegisterContainerDef(IAAFContainerDef* d) override { return m_Real->RegisterContainerDef(d); }
    HRESULT LookupContainerDef(aafUID_constref id, IAAFContainerDef** out) override {
        return m_Real->LookupContainerDef(id, out);
    }
    HRESULT CountContainerDefs(aafUInt32* n) override { return m_Real->CountContainerDefs(n); }

    int classLookups = 0;
    int typeLookups = 0;
    int dataLookups = 0;
    // How many of the coming lookups to refuse, shared by the class, type and data lookups.
    int refusals = 0;

private:
    // Uses up one refusal per call. With refusals at 1, the first call returns true and leaves 0,
    // and the next returns false. The first test keeps the counter from dropping below zero.
    bool Refuse() { return refusals > 0 && refusals-- > 0; }
    IAAFDictionary* m_Real;
};

class BuiltinDefsTest : public AafTest {};

// Tries two interfaces because data definitions carry their identifier through IAAFDefObject,
// while class and type definitions carry it through IAAFMetaDefinition. If neither is offered, the
// test is marked failed but goes on with a zeroed id.
aafUID_t IdOf(IUnknown* definition) {
    aafUID_t id{};
    if (LornPtr<IAAFDefObject> def = As<IAAFDefObject>(definition, IID_IAAFDefObject)) {
        EXPECT_OK(def->GetAUID(&id));
    } else if (LornPtr<IAAFMetaDefinition> meta = As<IAAFMetaDefinition>(definition, IID_IAAFMetaDefinition)) {
        EXPECT_OK(meta->GetAUID(&id));
    } else {
        ADD_FAILURE() << "a definition without an id";
    }
    return id;
}

TEST_F(BuiltinDefsTest, EveryAccessorFindsItsDefinition) {
    LornPtr<IAAFFile> file = NewFile();
    LornPtr<IAAFDictionary> dictionary = DictionaryOf(file.get());
    CAAFBuiltinDefs defs(dictionary.get());
// The lists expand this once per name and identifier, so an accessor added to a list is tested
// without a change here. The stringized name tells which accessor failed.
#define CHECK_ACCESSOR(name, id) EXPECT_TRUE(IsEqualUID(id, IdOf(defs.name()))) << #name;
    VESK_AAF_BUILTIN_CLASSES(CHECK_ACCESSOR)
    VESK_AAF_BUILTIN_DATA_DEFS(CHECK_ACCESSOR)
    VESK_AAF_BUILTIN_TYPES(CHECK_ACCESSOR)
#undef CHECK_ACCESSOR
    // The older names find the legacy definitions, the kAAF ones the current ones.
    EXPECT_TRUE(IsEqualUID(kAAFDataDef_LegacyPicture, IdOf(defs.ddPicture())));
    EXPECT_TRUE(IsEqualUID(kAAFDataDef_Picture, IdOf(defs.ddkAAFPicture())));
    EXPECT_TRUE(IsEqualUID(kAAFDataDef_LegacySound, IdOf(defs.ddSound())));
    EXPECT_TRUE(IsEqualUID(kAAFDataDef_LegacyTimecode, IdOf(defs.ddTimecode())));
    // A class definition makes its objects.
    LornPtr<IAAFMob> mob;
    // Goes beyond comparing identifiers: the definition must also be usable to create an object,
    // which then has to answer to the source mob interface.
    ASSERT_OK(defs.cdSourceMob()->CreateInstance(IID_IAAFMob, Out(mob)));
    EXPECT_TRUE(As<IAAFSourceMob>(mob.get(), IID_IAAFSourceMob));
}

TEST_F(BuiltinDefsTest, EachDefinitionIsLookedUpOncePerSlot) {
    LornPtr<IAAFFile> file = NewFile();
    LornPtr<IAAFDictionary> real = DictionaryOf(file.get());
    CountingDictionary dictionary(real.get());
    {
        CAAFBuiltinDefs defs(&dictionary);
        IAAFClassDef* first = defs.cdSourceMob();
        // The second call returns the same pointer and the lookup counter stays at 1, so the
        // answer came from the cache.
        EXPECT_EQ(first, defs.cdSourceMob());
        EXPECT_EQ(1, dictionary.classLookups);
        // Two slots for one identifier: two lookups, one definition.
        IAAFDataDef* matte = defs.ddMatte();
        EXPECT_EQ(matte, defs.ddkAAFMatte());
        EXPECT_EQ(2, dictionary.dataLookups);
        defs.tdString();
        defs.tdString();
        EXPECT_EQ(1, dictionary.typeLookups);
    }
    // Taken after the first cache has been destroyed. A cache that is built and dropped without
    // being asked for a definition must leave the number of live objects as it was.
    const int live = cravel::LiveObjectCount();
    { CAAFBuiltinDefs unused(&dictionary); }
    EXPECT_EQ(live, cravel::LiveObjectCount());
}

TEST_F(BuiltinDefsTest, FailedLookupThrowsAndIsTriedAgain) {
    LornPtr<IAAFFile> file = NewFile();
    LornPtr<IAAFDictionary> real = DictionaryOf(file.get());
    CountingDictionary dictionary(real.get());
    CAAFBuiltinDefs defs(&dictionary);
    dictionary.refusals = 1;
    // The failure arrives as the text of the failed condition, not as the result code that
    // lorncheck would throw.
    EXPECT_STREQ("AAFRESULT_SUCCEEDED (hr)", TextThrownBy([&] { defs.cdSequence(); }));
    // The refusal left the slot unfilled, so this call looks the class up again. That makes two
    // lookups in total, the first refused and the second passed on.
    EXPECT_NE(nullptr, defs.cdSequence());
    EXPECT_EQ(2, dictionary.classLookups);
    EXPECT_STREQ("pDict", TextThrownBy([] { CAAFBuiltinDefs none(nullptr); }));
}

}  // namespace
