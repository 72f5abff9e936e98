/*
 * Builds the host's two definition objects, which callers fill through interface calls and the
 * host later reads back as plain records. Attributes go to an AttributeStore, while the define
 * call fills the record once; both leave a step behind, so the order in which they came can be
 * read back. Reading goes through ReadDefinition, which asks the object for a host-private id,
 * casts the answer back to the concrete class and copies everything out. Where both locks are
 * needed, the record's lock is taken before the store's.
 */
#include "definitions.h"

#include <cwchar>
#include <new>

#include "lorn/lorn_ids.h"
#include "refcounted.h"

namespace lorn {

namespace {

// Attributes are small; anything larger is a caller's mistake, not data to copy.
constexpr int32_t kMaxAttributeBytes = 1 << 20;

// Host-private ids under which the definition objects answer with themselves.
constexpr lornUID kPluginDefinitionSelf{0x2c7e5a10, 0x9b3d, 0x4f61, {0x8a, 0x02, 0x5e, 0x93, 0xd1, 0x4c, 0x77, 0x0b}};
constexpr lornUID kComponentDefinitionSelf{0x2c7e5a11, 0x9b3d, 0x4f61, {0x8a, 0x02, 0x5e, 0x93, 0xd1, 0x4c, 0x77, 0x0b}};

// Bytes a fixed-size value type needs, 0 for the others.
int32_t FixedSize(const lornUID& type) {
    if (type == id::LornTypeID_UInt32 || type == id::LornTypeID_SInt32 || type == id::LornTypeID_Boolean) {
        return 4;
    }
    if (type == id::LornTypeID_UID) {
        return 16;
    }
    // Unknown type ids end here too, so 0 means "no exact size to check" and not "not supported";
    // Set then applies its general limits.
    return 0;
}

// What the two definition objects share: the attribute store, the record behind one lock, the
// host-private id under which they answer with themselves, and the define-once rule.
template <class Interface, class Record, const lornUID& Self, const lornUID& Iid>
class Definition : public RefCounted<Interface> {
public:
    // The private id is answered with a pointer cast to Interface before it turns into void*.
    // ReadDefinition undoes the cast through the same Interface, so both ends must name the same
    // type. Its Release balances the AddRef made here.
    int32_t QueryInterface(const lornUID& iid, void** out) override {
        if (out != nullptr && iid == Self) {
            this->AddRef();
            *out = static_cast<Interface*>(this);
            return LORN_OK;
        }
        return this->Answer(iid, out, id::IID_ILornDefinition, Iid);
    }
    // Goes to the store without looking at the record, so attributes are accepted before and after
    // the define call.
    int32_t SetAttribute(const lornUID& a, const lornUID& t, const void* v, int32_t s) override {
        return m_Store.Set(a, t, v, s);
    }
    int32_t GetAttribute(const lornUID& a, lornUID* t, const void** v, int32_t* s) override {
        return m_Store.Get(a, t, v, s);
    }
    int32_t GetAttributeCount(uint32_t* count) override { return m_Store.Count(count); }

    // The record is assigned first because it carries attribute and step lists of its own, which
    // CopyTo then replaces with the store's; the other way round the copied lists would be lost.
    void Read(Record* out) {
        std::lock_guard<std::mutex> lock(m_Lock);
        *out = m_Record;
        m_Store.CopyTo(&out->attributes, &out->steps);
    }

protected:
    // Fills the record once; a second definition fails.
    template <class Fill>
    int32_t Define(Fill&& fill) {
        // Check and fill share one lock, so when two threads define at once, one fills the record
        // and the other gets LORN_E_FAIL.
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Record.defined) {
            return LORN_E_FAIL;
        }
        // The flag is set after the fill: if filling throws, the record still counts as undefined
        // and a later call may fill it again.
        try {
            fill(m_Record);
            m_Record.defined = true;
            // Takes its place among the attribute steps: two attributes, the define call and one
            // more attribute read back as SetAttribute, SetAttribute, Define, SetAttribute.
            m_Store.RecordDefine();
            return LORN_OK;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }

private:
    // Guards m_Record; m_Store has a lock of its own.
    std::mutex m_Lock;
    Record m_Record;
    AttributeStore m_Store;
};

class PluginDefinition final : public Definition<ILornPluginDefinition, PluginDefinitionRecord,
                                                 kPluginDefinitionSelf, id::IID_ILornPluginDefinition> {
public:
    int32_t DefinePlugin(const lornUID& pluginId, uint32_t major, uint32_t minor, const wchar_t* name,
                         const lornUID& vendorId, const wchar_t* vendorName, uint32_t componentCount,
                         uint32_t one) override {
        // Checked before Define, so a null name does not use up the single definition.
        if (name == nullptr || vendorName == nullptr) {
            return LORN_E_POINTER;
        }
        return Define([&](PluginDefinitionRecord& record) {
            record.pluginId = pluginId;
            record.major = major;
            record.minor = minor;
            record.name = name;
            record.vendorId = vendorId;
            record.vendorName = vendorName;
            // Kept as passed; nothing here compares it with the components that are really
            // registered.
            record.componentCount = componentCount;
            record.lastArgument = one;
        });
    }
};

class ComponentDefinition final : public Definition<ILornComponentDefinition, ComponentDefinitionRecord,
                                                    kComponentDefinitionSelf, id::IID_ILornComponentDefinition> {
public:
    int32_t DefineComponent(const lornUID& componentId, const lornUID& componentType, uint32_t major,
                            uint32_t minor, const lornUID& classId, const wchar_t* name) override {
        if (name == nullptr) {
            return LORN_E_POINTER;
        }
        return Define([&](ComponentDefinitionRecord& record) {
            record.componentId = componentId;
            record.componentType = componentType;
            record.major = major;
            record.minor = minor;
            record.classId = classId;
            record.name = name;
        });
    }
};

template <class Object>
int32_t CreateDefinition(ILornUnknown* outer, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    if (outer != nullptr) {
        return LORN_E_NOAGGREGATION;
    }
    Object* object = new (std::nothrow) Object();
    if (object == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    // QueryInterface takes the caller's reference and Release drops the creator's. If the
    // interface is refused, that was the last reference and the object goes away here.
    const int32_t result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

}  // namespace

// A size of -1 marks null-terminated wide text, 0 an empty value (value may then be null), and a
// positive size is a byte count. The bytes are copied, so the caller's buffer is free again after
// the call.
int32_t AttributeStore::Set(const lornUID& attributeId, const lornUID& valueTypeId, const void* value,
                            int32_t size) {
    if (size < -1 || size > kMaxAttributeBytes) {
        return LORN_E_INVALIDARG;
    }
    if (value == nullptr && size != 0) {
        return LORN_E_POINTER;
    }
    // Fixed types need their exact size: a UInt32 passes with 4 and is refused with 8, and also
    // with -1.
    const int32_t fixed = FixedSize(valueTypeId);
    if (fixed != 0 && size != fixed) {
        return LORN_E_INVALIDARG;
    }
    // Arrays hold whole four-byte integers: 12 bytes pass, 10 do not. The text marker is refused
    // as well, since -1 % 4 is -1.
    if (valueTypeId == id::LornTypeID_Int32Array && size % 4 != 0) {
        return LORN_E_INVALIDARG;
    }
    try {
        DefinitionAttribute attribute;
        attribute.attributeId = attributeId;
        attribute.valueTypeId = valueTypeId;
        attribute.size = size;
        if (size == -1) {
            const wchar_t* text = static_cast<const wchar_t*>(value);
            // The terminator is stored along with the text: with a four-byte wchar_t, "abc" takes
            // (3 + 1) * 4 = 16 bytes. The attribute's size stays -1, so Get reports the value in
            // the form it was set.
            const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
            if (bytes > size_t(kMaxAttributeBytes)) {
                return LORN_E_INVALIDARG;
            }
            const uint8_t* begin = static_cast<const uint8_t*>(value);
            attribute.value.assign(begin, begin + bytes);
        } else if (size > 0) {
            const uint8_t* begin = static_cast<const uint8_t*>(value);
            attribute.value.assign(begin, begin + size);
        }
        // The attribute is built before the lock is taken; under it, attribute and step are added
        // together, so no other thread's step falls between them.
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Attributes.push_back(std::move(attribute));
        m_Steps.push_back(DefinitionStep::SetAttribute);
        return LORN_OK;
    } catch (...) {
        return LORN_E_OUTOFMEMORY;
    }
}

// The value handed back points into the store and is not a copy, so the caller must keep the
// owning object alive while using it. An empty value comes back as null.
int32_t AttributeStore::Get(const lornUID& attributeId, lornUID* valueTypeId, const void** value,
                            int32_t* size) {
    if (valueTypeId == nullptr || value == nullptr || size == nullptr) {
        return LORN_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    // The latest setting of an attribute counts.
    for (auto it = m_Attributes.rbegin(); it != m_Attributes.rend(); ++it) {
        if (it->attributeId == attributeId) {
            *valueTypeId = it->valueTypeId;
            *value = it->value.empty() ? nullptr : it->value.data();
            *size = it->size;
            return LORN_OK;
        }
    }
    return LORN_E_FAIL;
}

// Counts settings, not distinct ids: setting one attribute twice gives 2, although Get answers the
// second value alone.
int32_t AttributeStore::Count(uint32_t* count) {
    if (count == nullptr) {
        return LORN_E_POINTER;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    *count = static_cast<uint32_t>(m_Attributes.size());
    return LORN_OK;
}

void AttributeStore::RecordDefine() {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Steps.push_back(DefinitionStep::Define);
}

// Both lists are copied under one lock, so they describe the same moment.
void AttributeStore::CopyTo(std::vector<DefinitionAttribute>* attributes, std::vector<DefinitionStep>* steps) {
    std::lock_guard<std::mutex> lock(m_Lock);
    *attributes = m_Attributes;
    *steps = m_Steps;
}

int32_t CreatePluginDefinition(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    return CreateDefinition<PluginDefinition>(outer, iid, out);
}

int32_t CreateComponentDefinition(ILornUnknown*, ILornUnknown* outer, const lornUID& iid, void** out) {
    return CreateDefinition<ComponentDefinition>(outer, iid, out);
}

namespace {

// The record of one of this host's definition objects; another implementation's is refused.
template <class Object, class Interface, class Record>
int32_t ReadDefinition(ILornUnknown* definition, const lornUID& self, Record* out) {
    if (definition == nullptr || out == nullptr) {
        return LORN_E_POINTER;
    }
    // An object of another implementation does not know the private id, so the cast below is
    // reached by this host's own objects.
    void* face = nullptr;
    if (definition->QueryInterface(self, &face) < 0 || face == nullptr) {
        return LORN_E_INVALIDARG;
    }
    Object* object = static_cast<Object*>(static_cast<Interface*>(face));
    int32_t result = LORN_OK;
    // The exception is turned into a result code and not left to escape, so that the Release below
    // still runs for the reference QueryInterface took.
    try {
        object->Read(out);
    } catch (...) {
        result = LORN_E_OUTOFMEMORY;
    }
    object->Release();
    return result;
}

}  // namespace

int32_t ReadPluginDefinition(ILornUnknown* definition, PluginDefinitionRecord* out) {
    return ReadDefinition<PluginDefinition, ILornPluginDefinition>(definition, kPluginDefinitionSelf, out);
}

int32_t ReadComponentDefinition(ILornUnknown* definition, ComponentDefinitionRecord* out) {
    return ReadDefinition<ComponentDefinition, ILornComponentDefinition>(definition, kComponentDefinitionSelf, out);
}

// Works on the stored bytes and ignores the attribute's type and size, so it also copes with text
// stored without a terminator.
std::wstring AttributeText(const DefinitionAttribute& attribute) {
    if (attribute.value.size() < sizeof(wchar_t)) {
        return {};
    }
    // Bytes that do not fill a whole wchar_t are dropped: with four-byte units, 10 bytes give 2
    // characters. Copying avoids reading the byte buffer as wchar_t in place.
    std::wstring text(attribute.value.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), attribute.value.data(), text.size() * sizeof(wchar_t));
    // Cuts at the first terminator: the 16 bytes stored for "abc" give four units, of which three
    // remain.
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

}  // namespace lorn
