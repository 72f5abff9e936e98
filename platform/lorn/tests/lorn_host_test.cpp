// The stand-in host: its root unknown, component factory, definitions, values and console.
#include <gtest/gtest.h>

#include <cstring>

#include "lorn/host.h"
#include "lorn/lorn_console.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_value.h"

namespace {

using namespace lorn::id;

constexpr lornUID kTestComponent{0x7a11c0de, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr lornUID kOtherComponent{0x7a11c0de, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// Returns a reference the caller must release. EXPECT is used because gtest's ASSERT macros need a
// function that returns void, so a failed query is recorded and the test goes on. The cast from
// void* relies on the object having stored a pointer of exactly type T.
template <class T>
T* Query(ILornUnknown* object, const lornUID& iid) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &out), LORN_OK);
    return static_cast<T*>(out);
}

TEST(Host, RootUnknownAnswersFactoryDefinitionAndConsole) {
    lorn::Host host;
    ILornComponentFactory* factory = Query<ILornComponentFactory>(host.Unknown(), IID_ILornComponentFactory);
    EXPECT_EQ(factory, host.Factory());
    ILornDefinition* definition = Query<ILornDefinition>(host.Unknown(), IID_ILornDefinition);
    ASSERT_NE(definition, nullptr);
    ILornConsole* console = Query<ILornConsole>(host.Unknown(), IID_ILornConsole);
    ASSERT_NE(console, nullptr);
    // Every interface leads back to the same unknown.
    ILornUnknown* identity = Query<ILornUnknown>(console, IID_ILornUnknown);
    EXPECT_EQ(identity, host.Unknown());

    // A non-null start value lets the check below prove that a refused query clears the output,
    // not merely leaves it alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.Unknown()->QueryInterface(IID_IMediaVolume, &out), LORN_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(console->Message(1, "Card %d is full\n", 2), LORN_OK);
    const std::vector<lorn::ConsoleMessage> messages = host.ConsoleMessages();
    // Must be fatal: the next lines read element 0, which an empty list does not have.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 1);
    // The %d took the argument 2, and the trailing newline is kept in the recorded text.
    EXPECT_EQ(messages[0].text, "Card 2 is full\n");

    // These four references came from Query. The pointers returned by host.Unknown() and
    // host.Factory() were used without taking a reference, so they get no Release here.
    identity->Release();
    console->Release();
    definition->Release();
    factory->Release();
}

// Sets two attributes, defines the component, tries to define it again, then reads the record back
// to see what was kept and in which order.
TEST(Host, DefinitionsRecordTheirCallsInOrder) {
    lorn::Host host;
    void* out = nullptr;
    ASSERT_EQ(host.Factory()->CreateInstance(LornCompID_ComponentDefinition, nullptr, IID_ILornComponentDefinition, &out),
              LORN_OK);
    ILornComponentDefinition* component = static_cast<ILornComponentDefinition*>(out);
    // Booleans travel as four-byte integers here, which is why the size passed with this value is
    // 4.
    const uint32_t no = 0;
    const uint32_t one = 1;
    ASSERT_EQ(component->SetAttribute(Attr_RequiresMSPMetadataExtraction, LornTypeID_Boolean, &no, 4), LORN_OK);
    ASSERT_EQ(component->SetAttribute(Attr_SupportsMediaQuality, LornTypeID_UInt32, &one, 4), LORN_OK);
    ASSERT_EQ(component->DefineComponent(kTestComponent, LornCompType_QuorrelMediaAccess, 4, 0, kOtherComponent,
                                         L"KivoMediaVolume"),
              LORN_OK);
    // Same id but a new name. The record read below must still say "KivoMediaVolume", which shows
    // the refused call changed nothing.
    EXPECT_EQ(component->DefineComponent(kTestComponent, LornCompType_QuorrelMediaAccess, 4, 0, kOtherComponent, L"x"),
              LORN_E_FAIL);

    lorn::ComponentDefinitionRecord record;
    ASSERT_EQ(lorn::ReadComponentDefinition(component, &record), LORN_OK);
    EXPECT_TRUE(record.defined);
    EXPECT_EQ(record.name, L"KivoMediaVolume");
    EXPECT_EQ(record.major, 4u);
    ASSERT_EQ(record.attributes.size(), 2u);
    EXPECT_EQ(record.attributes[0].attributeId, Attr_RequiresMSPMetadataExtraction);
    EXPECT_EQ(record.attributes[1].attributeId, Attr_SupportsMediaQuality);
    // Values are kept as raw bytes. The number 1 appears as 1, 0, 0, 0, so this line expects a
    // little-endian machine.
    EXPECT_EQ(record.attributes[1].value, (std::vector<uint8_t>{1, 0, 0, 0}));
    // Three steps for four calls: the refused second definition leaves no entry.
    EXPECT_EQ(record.steps, (std::vector<lorn::DefinitionStep>{lorn::DefinitionStep::SetAttribute,
                                                               lorn::DefinitionStep::SetAttribute,
                                                               lorn::DefinitionStep::Define}));

    // These start empty, so the type and size checked below must come from the call.
    lornUID type{};
    const void* value = nullptr;
    int32_t size = 0;
    ASSERT_EQ(component->GetAttribute(Attr_SupportsMediaQuality, &type, &value, &size), LORN_OK);
    EXPECT_EQ(type, LornTypeID_UInt32);
    EXPECT_EQ(size, 4);

    // A plug-in definition is not a component definition.
    lorn::PluginDefinitionRecord wrongKind;
    EXPECT_EQ(lorn::ReadPluginDefinition(component, &wrongKind), LORN_E_INVALIDARG);
    component->Release();
}

// Feeds the definition bad type, value and size combinations, then one good attribute, and checks
// that just the good one was stored.
TEST(Host, DefinitionsRefuseMalformedAttributes) {
    lorn::Host host;
    void* out = nullptr;
    ASSERT_EQ(host.Factory()->CreateInstance(LornCompID_PluginDefinition, nullptr, IID_ILornPluginDefinition, &out),
              LORN_OK);
    ILornPluginDefinition* plugin = static_cast<ILornPluginDefinition*>(out);
    const uint32_t value = 0;
    // A row is one SetAttribute call and its expected result. Size -1 goes with terminated text,
    // so -5 is refused. In the 1 << 30 row the value is really a four-byte variable, so the
    // refusal has to come before the claimed size is read.
    struct Case {
        const lornUID* type;
        const void* value;
        int32_t size;
        int32_t result;
    } cases[] = {
        {&LornTypeID_Boolean, &value, 2, LORN_E_INVALIDARG},
        {&LornTypeID_UID, &value, 4, LORN_E_INVALIDARG},
        {&LornTypeID_Int32Array, &value, 3, LORN_E_INVALIDARG},
        {&LornTypeID_UnicodeString, nullptr, -1, LORN_E_POINTER},
        {&LornTypeID_UTF8String, &value, -5, LORN_E_INVALIDARG},
        {&LornTypeID_UTF8String, &value, 1 << 30, LORN_E_INVALIDARG},
        {&LornTypeID_UnicodeString, L"description", -1, LORN_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plugin->SetAttribute(LORNATTR_Definition_Description, *c.type, c.value, c.size), c.result);
    }
    // The fourth argument is null. The call must fail and leave the record undefined, as the check
    // on `defined` below confirms.
    EXPECT_EQ(plugin->DefinePlugin(kTestComponent, 1, 0, nullptr, QUORREL_VESK_VendorID, L"v", 1, 1), LORN_E_POINTER);
    lorn::PluginDefinitionRecord record;
    ASSERT_EQ(lorn::ReadPluginDefinition(plugin, &record), LORN_OK);
    EXPECT_FALSE(record.defined);
    // Seven attempts were made and one succeeded. This is fatal because the next line reads
    // attribute 0.
    ASSERT_EQ(record.attributes.size(), 1u);
    EXPECT_EQ(lorn::AttributeText(record.attributes[0]), L"description");
    plugin->Release();

    // Definitions cannot be aggregated.
    ILornUnknown* outer = host.Unknown();
    // Preset to non-null so that the final check shows the refusal wrote null.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.Factory()->CreateInstance(LornCompID_PluginDefinition, outer, IID_ILornUnknown, &out),
              LORN_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
}

// A class factory a test registers as if a bundle had.
class CountingFactory final : public ILornClassFactory {
public:
    // The output is cleared for an unknown interface. On success the caller receives its own
    // reference, so AddRef comes before the return.
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        *out = (iid == IID_ILornUnknown || iid == IID_ILornClassFactory) ? this : nullptr;
        if (*out == nullptr) {
            return LORN_E_NOINTERFACE;
        }
        AddRef();
        return LORN_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    // Counts down without deleting, because the test keeps this object on its stack and reads the
    // counters after the host has let go.
    uint32_t Release() override { return --refs; }
    // Notes which host was passed and then fails. LORN_E_NOTIMPL differs from the host's own
    // LORN_E_CLASSNOTAVAILABLE, so a test can tell that the call reached this factory.
    int32_t CreateInstance(ILornUnknown* host, ILornUnknown*, const lornUID&, void** out) override {
        lastHost = host;
        ++created;
        *out = nullptr;
        return LORN_E_NOTIMPL;
    }
    // Starts at 1 for the test's own hold, so a balanced use by the host brings it back to 1.
    uint32_t refs = 1;
    int created = 0;
    ILornUnknown* lastHost = nullptr;
};

// The context is the CountingFactory pointer given to RegisterComponent. The reference added here
// passes to whoever asked: on a creation the count goes from 1 to 2, and back to 1 once the host
// releases it.
int32_t Provide(void* context, const lornUID&, ILornClassFactory** out) {
    CountingFactory* factory = static_cast<CountingFactory*>(context);
    factory->AddRef();
    *out = factory;
    return LORN_OK;
}

// Follows one id through its life: unknown, registered, refused as a duplicate, used for creation,
// handed out as a class factory, and unregistered.
TEST(Host, FactoryCreatesRegisteredComponentsByComponentId) {
    lorn::Host host;
    CountingFactory bundleFactory;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.Factory()->CreateInstance(kTestComponent, nullptr, IID_ILornUnknown, &out), LORN_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(host.RegisterComponent(kTestComponent, &Provide, &bundleFactory), LORN_OK);
    EXPECT_EQ(host.RegisterComponent(kTestComponent, &Provide, &bundleFactory), LORN_E_FAIL);
    // This id was not registered by the test. It belongs to a component the host makes itself, and
    // a bundle may not take it over.
    EXPECT_EQ(host.RegisterComponent(LornCompID_PluginDefinition, &Provide, &bundleFactory), LORN_E_FAIL);
    EXPECT_EQ(host.Factory()->IsComponentAvailable(kTestComponent), LORN_OK);
    // The factory's own result must come through unchanged.
    EXPECT_EQ(host.Factory()->CreateInstance(kTestComponent, nullptr, IID_ILornUnknown, &out), LORN_E_NOTIMPL);
    EXPECT_EQ(bundleFactory.created, 1);
    EXPECT_EQ(bundleFactory.lastHost, host.Unknown());
    EXPECT_EQ(bundleFactory.refs, 1u);  // the factory was released after use

    // Here the reference stays with the caller, unlike in CreateInstance, so the test drops it by
    // hand two lines below.
    ASSERT_EQ(host.Factory()->GetClassFactory(kTestComponent, IID_ILornClassFactory, &out), LORN_OK);
    EXPECT_EQ(out, static_cast<void*>(&bundleFactory));
    bundleFactory.Release();

    // Takes the same context pointer that was used to register, not a component id.
    host.UnregisterComponents(&bundleFactory);
    EXPECT_EQ(host.Factory()->IsComponentAvailable(kTestComponent), LORN_E_CLASSNOTAVAILABLE);
}

// Makes no object: it queries the host for the requested interface, so what the caller gets is a
// new reference to something the host already has.
int32_t MakeConsoleAlias(ILornUnknown* host, ILornUnknown*, const lornUID& iid, void** out) {
    return host->QueryInterface(iid, out);
}

TEST(Host, MoreHostComponentsJoinByComponentId) {
    // A free function, not a method of a host. The host built on the next line picks the component
    // up.
    ASSERT_TRUE(lorn::RegisterHostComponent(kOtherComponent, &MakeConsoleAlias));
    lorn::Host host;
    void* out = nullptr;
    ASSERT_EQ(host.Factory()->CreateInstance(kOtherComponent, nullptr, IID_ILornConsole, &out), LORN_OK);
    static_cast<ILornConsole*>(out)->Release();
    // The same component must also be reachable through a class factory. There the host is passed
    // in explicitly, and MakeConsoleAlias needs it to run its query.
    ASSERT_EQ(host.Factory()->GetClassFactory(kOtherComponent, IID_ILornClassFactory, &out), LORN_OK);
    ILornClassFactory* factory = static_cast<ILornClassFactory*>(out);
    ASSERT_EQ(factory->CreateInstance(host.Unknown(), nullptr, IID_ILornConsole, &out), LORN_OK);
    static_cast<ILornConsole*>(out)->Release();
    factory->Release();
}

// First checks the size rules for six types, then follows one UInt32 value through creation,
// reading and refused changes.
TEST(Host, TypeDefinitionsMakeValues) {
    lorn::Host host;
    // A fixed size of 0 marks types whose length varies, here text and integer arrays.
    struct Case {
        const lornUID* type;
        uint32_t fixedSize;
    } cases[] = {{&LornTypeID_UInt32, 4}, {&LornTypeID_SInt32, 4}, {&LornTypeID_Boolean, 4},
                 {&LornTypeID_UID, 16}, {&LornTypeID_UnicodeString, 0}, {&LornTypeID_Int32Array, 0}};
    for (const Case& c : cases) {
        void* out = nullptr;
        ASSERT_EQ(host.Factory()->GetTypeDefinition(*c.type, IID_ILornTypeDefinition, &out), LORN_OK);
        ILornTypeDefinition* definition = static_cast<ILornTypeDefinition*>(out);
        // Starts at 99 so that a reported 0 must have been written by the call.
        uint32_t size = 99;
        ASSERT_EQ(definition->GetFixedSize(&size), LORN_OK);
        EXPECT_EQ(size, c.fixedSize);
        ILornValue* value = nullptr;
        ASSERT_EQ(definition->CreateValue(&value), LORN_OK);
        ASSERT_EQ(value->Initialize(), LORN_OK);
        // After Initialize a value has its type's fixed size, so text and arrays start with no
        // bytes.
        EXPECT_EQ(value->GetSize(), c.fixedSize);
        value->Release();
        definition->Release();
    }

    void* out = nullptr;
    ASSERT_EQ(host.Factory()->GetTypeDefinition(LornTypeID_UInt32, IID_ILornTypeDefinition, &out), LORN_OK);
    ILornTypeDefinition* uint32Type = static_cast<ILornTypeDefinition*>(out);
    ILornValue* value = nullptr;
    // Four different bytes, so a swapped or partial copy would not compare equal.
    const uint32_t number = 0x01020304;
    ASSERT_EQ(uint32Type->CreateValueFromData(&number, 4, &value), LORN_OK);
    uint32_t read = 0;
    std::memcpy(&read, value->GetData(), 4);
    EXPECT_EQ(read, number);
    // Two refusals with different causes: first the right type with 2 bytes instead of 4, then the
    // right size with another type.
    EXPECT_EQ(value->SetValue(LornTypeID_UInt32, &number, 2, 0), LORN_E_INVALIDARG);
    EXPECT_EQ(value->SetValue(LornTypeID_SInt32, &number, 4, 0), LORN_E_INVALIDARG);
    value->Release();
    // `value` still holds the address of the released object, so the null check below proves that
    // a failed creation clears it.
    EXPECT_EQ(uint32Type->CreateValueFromData(&number, 8, &value), LORN_E_INVALIDARG);
    EXPECT_EQ(value, nullptr);
    uint32Type->Release();

    // A well-formed id that names no type gets the same result as an unknown component.
    EXPECT_EQ(host.Factory()->GetTypeDefinition(kTestComponent, IID_ILornTypeDefinition, &out), LORN_E_CLASSNOTAVAILABLE);
}

// Lower-case hex in braces. The last eight bytes are split two and six: c0 00 prints as "c000",
// and the rest as "000000000046".
TEST(Host, FormatsIdentifiersInRegistryForm) {
    EXPECT_EQ(lorn::FormatUID(IID_ILornUnknown), "{00000000-0000-0000-c000-000000000046}");
    EXPECT_EQ(lorn::FormatUID(LornCompType_QuorrelMediaAccess), "{d5906204-709b-11d6-91b2-0030658a6504}");
}

}  // namespace
