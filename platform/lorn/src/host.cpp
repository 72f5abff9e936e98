/*
 * Implements the root object handed to bundles, which creates components, holds the host's
 * attributes and collects console messages. A component id is looked up first in a process-wide
 * table of creators, then among the class factories that bundles registered with this one host.
 * Host is a thin owner of the reference-counted HostObject; components such as HostSettings may
 * hold references of their own and keep it alive longer. Settings written through Host and through
 * the settings component land in the same store. Locks are released before a creator or provider
 * runs, because these may call back into the host.
 */
#include "lorn/host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include "components.h"
#include "definitions.h"
#include "lorn/lorn_console.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_settings.h"
#include "refcounted.h"
#include "utf.h"
#include "values.h"

namespace lorn {

namespace {

struct HostComponent {
    lornUID id;
    ComponentCreator creator;
};

// One table for the whole process, shared by all Host objects; its lock also covers later
// additions by RegisterHostComponent.
struct HostComponents {
    std::mutex lock;
    std::vector<HostComponent> entries;

    HostComponents() {
        // The host's own components. Later host components join this list by component id.
        entries = {
            {id::LornCompID_PluginDefinition, &CreatePluginDefinition},
            {id::LornCompID_ComponentDefinition, &CreateComponentDefinition},
            {id::LornCompID_CriticalSection, &CreateCriticalSection},
            {id::CompID_LornXmlReader, &CreateXmlParser},
            {id::CompID_LornXmlSaxReader, &CreateSaxParser},
            {id::CompID_ParametersReader, &CreateParametersReader},
            {id::CompID_ParametersWriter, &CreateParametersWriter},
            {id::CompID_AVBuffer, &CreateAVBuffer},
            {id::CompID_HostSettings, &CreateHostSettings},
            {id::CompID_GenericMXFContainer, &CreateGenericMXFContainer},
        };
    }
};

// Built on first use, so code that registers a component during static initialisation finds the
// table ready.
HostComponents& Components() {
    static HostComponents components;
    return components;
}

// Returns the function pointer by value, so the lock is free again before the creator runs; a
// creator may then look up other components without a deadlock.
ComponentCreator FindHostComponent(const lornUID& componentId) {
    HostComponents& components = Components();
    std::lock_guard<std::mutex> lock(components.lock);
    for (const HostComponent& entry : components.entries) {
        if (entry.id == componentId) {
            return entry.creator;
        }
    }
    return nullptr;
}

// A class factory over one of the host's own creators.
class HostClassFactory final : public RefCounted<ILornClassFactory> {
public:
    // The creator is fixed when the factory is made; a later RegisterHostComponent for the same id
    // does not change existing factories.
    explicit HostClassFactory(ComponentCreator creator) : m_Creator(creator) {}
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornClassFactory);
    }
    int32_t CreateInstance(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) override {
        // The host comes from the caller on each call and is not remembered by the factory, so it
        // must be given.
        if (host == nullptr || out == nullptr) {
            return LORN_E_INVALIDARG;
        }
        *out = nullptr;
        return m_Creator(host, outer, iid, out);
    }

private:
    ComponentCreator m_Creator;
};

// Host-private id under which the root object answers with itself.
constexpr lornUID kHostSelf{0x51e0c2a7, 0x3d84, 0x4b19, {0xa6, 0x2f, 0x0b, 0x9c, 0x47, 0xd1, 0x83, 0x5e}};

}  // namespace

// The project settings of one host (a member of HostObject, so not file-local).
class SettingsStore {
public:
    enum class Kind { Boolean, UInt32, Rational };

    // A key has one entry. Setting it again replaces the kind as well as the value, so a key first
    // set as UInt32 and then as Boolean can be read as Boolean alone.
    void Set(const lornUID& key, Kind kind, lornRational32 value) {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (Entry& entry : m_Entries) {
            if (entry.key == key) {
                entry.kind = kind;
                entry.value = value;
                return;
            }
        }
        m_Entries.push_back({key, kind, value});
    }
    // 0 found, 1 not held, -1 held with another kind.
    int Get(const lornUID& key, Kind kind, lornRational32* value) {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const Entry& entry : m_Entries) {
            if (entry.key == key) {
                // A kind mismatch is told apart from a missing key, because callers treat the
                // first as an error and the second as "keep your default".
                if (entry.kind != kind) {
                    return -1;
                }
                *value = entry.value;
                return 0;
            }
        }
        return 1;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Entries.clear();
    }

private:
    struct Entry {
        lornUID key;
        Kind kind;
        // One type holds all kinds: true is {1, 1} and the number 25 is {25, 1}.
        lornRational32 value;  // Boolean and UInt32 settings use the numerator
    };
    std::mutex m_Lock;
    std::vector<Entry> m_Entries;
};

// Replaces the creator if the id is already in the table, otherwise adds it. False means the table
// could not grow. Since the table is searched first, an id added here takes precedence over a
// bundle's entry for it.
bool RegisterHostComponent(const lornUID& componentId, ComponentCreator creator) {
    HostComponents& components = Components();
    std::lock_guard<std::mutex> lock(components.lock);
    try {
        for (HostComponent& entry : components.entries) {
            if (entry.id == componentId) {
                entry.creator = creator;
                return true;
            }
        }
        components.entries.push_back({componentId, creator});
        return true;
    } catch (...) {
        return false;
    }
}

// The root object a host hands to bundles: component factory, host definition and console in one.
class HostObject final : public ILornComponentFactory, public ILornDefinition, public ILornConsole {
public:
    // Goes through ILornComponentFactory because the object has three interface bases, and a
    // direct conversion to ILornUnknown would be ambiguous.
    ILornUnknown* Unknown() { return static_cast<ILornComponentFactory*>(this); }

    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        // Each interface has its own base subobject, so the pointer must be cast to the matching
        // base before it is stored as void*. ILornUnknown is answered with the factory base, the
        // same pointer Unknown gives.
        if (iid == id::IID_ILornUnknown || iid == id::IID_ILornComponentFactory) {
            *out = static_cast<ILornComponentFactory*>(this);
        } else if (iid == id::IID_ILornDefinition) {
            *out = static_cast<ILornDefinition*>(this);
        } else if (iid == id::IID_ILornConsole) {
            *out = static_cast<ILornConsole*>(this);
        } else if (iid == kHostSelf) {
            *out = static_cast<ILornComponentFactory*>(this);
        } else {
            return LORN_E_NOINTERFACE;
        }
        AddRef();
        return LORN_OK;
    }
    uint32_t AddRef() override { return m_Refs.fetch_add(1) + 1; }
    uint32_t Release() override {
        // fetch_sub returns the count before the subtraction, so the last release sees 1 and gets
        // 0. After the delete only the local value is used.
        const uint32_t left = m_Refs.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // ILornComponentFactory
    int32_t CreateInstance(const lornUID& componentId, ILornUnknown* outer, const lornUID& interfaceId,
                           void** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        // The creator gets this object as its host, which is how CreateHostSettings later finds
        // the store it belongs to.
        if (ComponentCreator creator = FindHostComponent(componentId)) {
            return creator(Unknown(), outer, interfaceId, out);
        }
        ILornClassFactory* factory = nullptr;
        // The provider hands over one factory reference. It is released after the instance is
        // made, whether that worked or not.
        const int32_t found = BundleClassFactory(componentId, &factory);
        if (found < 0) {
            return found;
        }
        const int32_t result = factory->CreateInstance(Unknown(), outer, interfaceId, out);
        factory->Release();
        return result;
    }
    int32_t GetClassFactory(const lornUID& componentId, const lornUID& interfaceId, void** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        ILornClassFactory* factory = nullptr;
        // For a host component a fresh factory is made on each call; for a bundle's component the
        // factory comes from its provider.
        if (ComponentCreator creator = FindHostComponent(componentId)) {
            factory = new (std::nothrow) HostClassFactory(creator);
            if (factory == nullptr) {
                return LORN_E_OUTOFMEMORY;
            }
        } else {
            const int32_t found = BundleClassFactory(componentId, &factory);
            if (found < 0) {
                return found;
            }
        }
        // The caller's reference comes from QueryInterface. If the interface is refused, the
        // Release drops the one held here and out reports the failure through the result.
        const int32_t result = factory->QueryInterface(interfaceId, out);
        factory->Release();
        return result;
    }
    // Looks at the registrations without calling a provider, so LORN_OK says that the id is known,
    // not that creating it will succeed.
    int32_t IsComponentAvailable(const lornUID& componentId) override {
        if (FindHostComponent(componentId) != nullptr) {
            return LORN_OK;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        for (const BundleComponent& entry : m_Bundles) {
            if (entry.id == componentId) {
                return LORN_OK;
            }
        }
        return LORN_E_CLASSNOTAVAILABLE;
    }
    int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& interfaceId, void** out) override {
        return lorn::GetTypeDefinition(typeId, interfaceId, out);
    }

    // ILornDefinition: the host's own attributes.
    int32_t SetAttribute(const lornUID& a, const lornUID& t, const void* v, int32_t s) override {
        return m_Attributes.Set(a, t, v, s);
    }
    int32_t GetAttribute(const lornUID& a, lornUID* t, const void** v, int32_t* s) override {
        return m_Attributes.Get(a, t, v, s);
    }
    int32_t GetAttributeCount(uint32_t* count) override { return m_Attributes.Count(count); }

    // ILornConsole
    int32_t Message(int32_t level, const char* format, ...) override {
        if (format == nullptr) {
            return LORN_E_POINTER;
        }
        // Formatted before the lock is taken, so that slow formatting does not hold up other
        // threads using the host.
        std::string text;
        va_list args;
        va_start(args, format);
        const bool formatted = FormatText(&text, format, args);
        va_end(args);
        if (!formatted) {
            return LORN_E_OUTOFMEMORY;
        }
        try {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Console.push_back({level, std::move(text)});
            return LORN_OK;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }

    int32_t Register(const lornUID& componentId, ClassFactoryProvider provider, void* context) {
        if (provider == nullptr) {
            return LORN_E_POINTER;
        }
        // The table's lock is taken and released inside this call, before m_Lock, so the two are
        // not held together.
        if (FindHostComponent(componentId) != nullptr) {
            return LORN_E_FAIL;
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        // The first registration of an id wins; a second one fails, even from the same context,
        // until Unregister has removed the first.
        for (const BundleComponent& entry : m_Bundles) {
            if (entry.id == componentId) {
                return LORN_E_FAIL;
            }
        }
        try {
            m_Bundles.push_back({componentId, provider, context});
            return LORN_OK;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
    // Removes all entries registered with this context, so a bundle that registers several
    // components under one context drops them in one call.
    void Unregister(void* context) {
        std::lock_guard<std::mutex> lock(m_Lock);
        std::erase_if(m_Bundles, [context](const BundleComponent& entry) { return entry.context == context; });
    }
    // Returns a copy, so the caller can walk the messages while others are still being added.
    std::vector<ConsoleMessage> Console() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Console;
    }
    void ClearConsole() {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Console.clear();
    }
    SettingsStore& Settings() { return m_Settings; }

private:
    struct BundleComponent {
        lornUID id;
        ClassFactoryProvider provider;
        void* context;
    };

    // Private, so that the object can end only through Release.
    ~HostObject() = default;

    // Callers set *out to null beforehand; the check at the end relies on it to notice a provider
    // that reports success without giving a factory.
    int32_t BundleClassFactory(const lornUID& componentId, ILornClassFactory** out) {
        BundleComponent entry{};
        bool found = false;
        {
            // The entry is copied out, because m_Bundles may change as soon as the lock is
            // released.
            std::lock_guard<std::mutex> lock(m_Lock);
            for (const BundleComponent& candidate : m_Bundles) {
                if (candidate.id == componentId) {
                    entry = candidate;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            return LORN_E_CLASSNOTAVAILABLE;
        }
        // Called without the lock: the bundle may create further components meanwhile.
        const int32_t result = entry.provider(entry.context, componentId, out);
        if (result < 0) {
            return result;
        }
        return *out == nullptr ? LORN_E_FAIL : LORN_OK;
    }

    // Starts at 1, the reference that Host drops in its destructor.
    std::atomic<uint32_t> m_Refs{1};
    // Guards m_Bundles and m_Console; the attribute and settings stores lock themselves.
    std::mutex m_Lock;
    std::vector<BundleComponent> m_Bundles;
    std::vector<ConsoleMessage> m_Console;
    AttributeStore m_Attributes;
    SettingsStore m_Settings;
};

namespace {

// The settings component: a view of its host's settings store.
class HostSettings final : public RefCounted<Vesk::IHostSettings> {
public:
    // The reference keeps the host, and so its settings store, alive for as long as this component
    // exists, even after the Host object is gone.
    explicit HostSettings(HostObject* host) : m_Host(host) {}  // takes over one reference
    ~HostSettings() override { m_Host->Release(); }

    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out, id::IID_IHostSettings); }

    int32_t SetBooleanSetting(const lornUID& key, uint32_t keySize, int32_t value) override {
        // Any non-zero value is stored as 1, so a setting of 7 reads back as 1.
        return Set(key, keySize, SettingsStore::Kind::Boolean, {value != 0 ? 1 : 0, 1});
    }
    int32_t GetBooleanSetting(const lornUID& key, uint32_t keySize, int32_t* value) override {
        return GetNumber(key, keySize, SettingsStore::Kind::Boolean, value);
    }
    int32_t SetUInt32Setting(const lornUID& key, uint32_t keySize, int32_t value) override {
        return Set(key, keySize, SettingsStore::Kind::UInt32, {value, 1});
    }
    int32_t GetUInt32Setting(const lornUID& key, uint32_t keySize, int32_t* value) override {
        return GetNumber(key, keySize, SettingsStore::Kind::UInt32, value);
    }
    int32_t SetRationalSetting(const lornUID& key, uint32_t keySize, const lornRational32& value) override {
        return Set(key, keySize, SettingsStore::Kind::Rational, value);
    }
    int32_t GetRationalSetting(const lornUID& key, uint32_t keySize, lornRational32* value) override {
        if (value == nullptr) {
            return LORN_E_POINTER;
        }
        // The key's size is passed next to the key and must be that of a lornUID; other sizes are
        // refused before the store is touched.
        if (keySize != sizeof(lornUID)) {
            return LORN_E_INVALIDARG;
        }
        lornRational32 found{};
        const int state = m_Host->Settings().Get(key, SettingsStore::Kind::Rational, &found);
        if (state < 0) {
            return LORN_E_INVALIDARG;
        }
        // A key that is not held leaves the caller's value alone and still answers LORN_OK, as in
        // GetNumber.
        if (state == 0) {
            *value = found;
        }
        return LORN_OK;
    }

private:
    int32_t Set(const lornUID& key, uint32_t keySize, SettingsStore::Kind kind, lornRational32 value) {
        if (keySize != sizeof(lornUID)) {
            return LORN_E_INVALIDARG;
        }
        // The store may throw while growing; the exception must not cross the interface, so it
        // becomes a result code.
        try {
            m_Host->Settings().Set(key, kind, value);
            return LORN_OK;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
    int32_t GetNumber(const lornUID& key, uint32_t keySize, SettingsStore::Kind kind, int32_t* value) {
        if (value == nullptr) {
            return LORN_E_POINTER;
        }
        if (keySize != sizeof(lornUID)) {
            return LORN_E_INVALIDARG;
        }
        // Looked up into a local, so the caller's value changes only on a match. A caller that
        // presets 25 and asks for a missing key gets LORN_OK and still has 25; a key held with
        // another kind gives LORN_E_INVALIDARG.
        lornRational32 found{};
        const int state = m_Host->Settings().Get(key, kind, &found);
        if (state < 0) {
            return LORN_E_INVALIDARG;
        }
        if (state == 0) {
            *value = found.numerator;
        }
        return LORN_OK;
    }

    HostObject* m_Host;
};

}  // namespace

int32_t CreateHostSettings(ILornUnknown* host, ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    // Asking for the private id proves that the host is a HostObject, which makes the cast below
    // valid. It also adds the reference that HostSettings takes over.
    void* self = nullptr;
    if (host == nullptr || host->QueryInterface(kHostSelf, &self) < 0 || self == nullptr) {
        return LORN_E_FAIL;  // settings belong to a host of this framework
    }
    // The void* must go back through ILornComponentFactory, the base that QueryInterface stored,
    // before it can become a HostObject.
    HostObject* object = static_cast<HostObject*>(static_cast<ILornComponentFactory*>(self));
    HostSettings* settings = new (std::nothrow) HostSettings(object);
    if (settings == nullptr) {
        // No HostSettings exists to take over the reference, so it is dropped by hand.
        object->Release();
        return LORN_E_OUTOFMEMORY;
    }
    // If the interface is refused, HandOut destroys the component, and its destructor releases the
    // host.
    return HandOut(settings, iid, out);
}

Host::Host() : m_Object(new HostObject()) {}

// Releases and does not delete: a component that still holds a reference keeps the root object
// working.
Host::~Host() { m_Object->Release(); }

// Lends the pointer without adding a reference; a caller that keeps it beyond the Host's life
// needs its own AddRef.
ILornUnknown* Host::Unknown() const { return m_Object->Unknown(); }

ILornComponentFactory* Host::Factory() const { return m_Object; }

int32_t Host::RegisterComponent(const lornUID& componentId, ClassFactoryProvider provider, void* context) {
    return m_Object->Register(componentId, provider, context);
}

void Host::UnregisterComponents(void* context) { m_Object->Unregister(context); }

std::vector<ConsoleMessage> Host::ConsoleMessages() const { return m_Object->Console(); }

void Host::ClearConsole() { m_Object->ClearConsole(); }

// Writes straight to the store, without the key size check of the settings component; an
// allocation failure reaches the caller as an exception.
void Host::SetBooleanSetting(const lornUID& key, bool value) {
    m_Object->Settings().Set(key, SettingsStore::Kind::Boolean, {value ? 1 : 0, 1});
}

void Host::SetUInt32Setting(const lornUID& key, int32_t value) {
    m_Object->Settings().Set(key, SettingsStore::Kind::UInt32, {value, 1});
}

void Host::SetRationalSetting(const lornUID& key, lornRational32 value) {
    m_Object->Settings().Set(key, SettingsStore::Kind::Rational, value);
}

void Host::ClearSettings() { m_Object->Settings().Clear(); }

std::string FormatUID(const lornUID& uid) {
    // The text is 38 characters long, 32 hex digits, 4 dashes and 2 braces, and with the
    // terminator takes 39 of the 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", uid.Data1,
                  uid.Data2, uid.Data3, uid.Data4[0], uid.Data4[1], uid.Data4[2], uid.Data4[3], uid.Data4[4],
                  uid.Data4[5], uid.Data4[6], uid.Data4[7]);
    return text;
}

std::string ToUTF8(const std::wstring& text) {
    // Reads each wchar_t as one UTF-32 code point, which relies on a four-byte wchar_t.
    return utf::ToUTF8(std::u32string_view(reinterpret_cast<const char32_t*>(text.data()), text.size()));
}

// Formats in two passes, first to measure and then to write. The caller's args are used up by the
// second pass and must not be read again before va_end.
bool FormatText(std::string* text, const char* format, va_list args) {
    try {
        // The measuring pass uses up the list it is given, so it works on a copy.
        va_list copy;
        va_copy(copy, args);
        const int needed = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        // 0 is a valid empty message, while a negative count is a formatting error; both leave the
        // text empty, but only the first returns true.
        if (needed <= 0) {
            text->clear();
            return needed == 0;
        }
        // One extra byte makes room for the terminator vsnprintf writes and is cut off afterwards:
        // "%d ms" with 40 needs 5, is written into 6 and ends as 5.
        text->resize(size_t(needed) + 1);
        std::vsnprintf(text->data(), text->size(), format, args);
        text->resize(size_t(needed));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace lorn
