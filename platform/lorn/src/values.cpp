/*
 * Serves typed byte values described by a constant table of types. GetTypeDefinition finds the row
 * for a type id and wraps it in a TypeDefinition, which creates Value objects of that type; a
 * Value can in turn hand back a fresh TypeDefinition. Both classes keep a reference to the row
 * instead of a copy, which works because the table lives as long as the program. Validate holds
 * the size rules for both, so checking data beforehand and storing it follow the same rules.
 */
#include "values.h"

#include <new>
#include <vector>

#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/lorn_string.h"
#include "refcounted.h"

namespace lorn {

namespace {

// Values are small; a larger one is a caller's mistake.
constexpr uint32_t kMaxValueBytes = 16u << 20;

// A non-zero fixedSize demands exactly that many bytes and leaves unit unread. For variable sizes
// unit is a divisor in Validate, so a new row must give at least 1.
struct ValueType {
    const lornUID* id;
    const char* name;
    uint32_t fixedSize;  // 0: variable
    uint32_t unit;       // variable sizes are multiples of this
};

constexpr ValueType kTypes[] = {
    {&id::LornTypeID_UInt32, "UInt32", 4, 1},
    {&id::LornTypeID_SInt32, "SInt32", 4, 1},
    {&id::LornTypeID_Boolean, "Boolean", 4, 1},
    {&id::LornTypeID_UID, "UID", 16, 1},
    {&id::LornTypeID_UnicodeString, "UnicodeString", 0, sizeof(wchar_t)},
    {&id::LornTypeID_UTF8String, "UTF8String", 0, 1},
    {&id::LornTypeID_Int32Array, "Int32Array", 0, 4},
    // The host's parameter value types: a choice's position, and a file path.
    {&id::VeskTypeID_Discrete, "Discrete", 4, 1},
    {&id::VeskTypeID_FilePath, "FilePath", 0, 1},
};

// Compares ids by value, not by address, so a caller's own copy of an id matches. Null means the
// table has no such type.
const ValueType* FindType(const lornUID& typeId) {
    for (const ValueType& type : kTypes) {
        if (*type.id == typeId) {
            return &type;
        }
    }
    return nullptr;
}

// A null pointer passes this first check only with size 0. For Int32Array 12 bytes pass because 12
// % 4 is 0, while 10 leave 2 and are refused; UInt32 takes 4 bytes and nothing else. Empty data is
// valid for the variable types, since 0 is a multiple of every unit.
int32_t Validate(const ValueType& type, const void* data, uint32_t size) {
    if (data == nullptr && size != 0) {
        return LORN_E_POINTER;
    }
    // The limit is inclusive: 16777216 bytes still pass.
    if (size > kMaxValueBytes) {
        return LORN_E_INVALIDARG;
    }
    if (type.fixedSize != 0 ? size != type.fixedSize : size % type.unit != 0) {
        return LORN_E_INVALIDARG;
    }
    return LORN_OK;
}

class TypeDefinition;

// The type is fixed at construction. The value counts as unset until SetValue, CopyFrom or
// Initialize succeeds.
class Value final : public RefCounted<ILornValue> {
public:
    explicit Value(const ValueType& type) : m_Type(type) {}

    int32_t QueryInterface(const lornUID& iid, void** out) override { return Answer(iid, out); }

    // Another type's id is refused, not converted. Both checks return before m_Data is touched, so
    // refused data leaves the earlier value in place.
    int32_t SetValue(const lornUID& typeId, const void* data, uint32_t size, uint32_t) override {
        if (!(typeId == *m_Type.id)) {
            return LORN_E_INVALIDARG;
        }
        const int32_t check = Validate(m_Type, data, size);
        if (check < 0) {
            return check;
        }
        try {
            const uint8_t* begin = static_cast<const uint8_t*>(data);
            m_Data.assign(begin, begin + size);
            m_Set = true;
            return LORN_OK;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }
    int32_t GetTypeID(lornUID* out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = *m_Type.id;
        return LORN_OK;
    }
    // Null stands for an unset value and also for a set but empty one. The pointer leads into
    // m_Data, so storing new data can make it stale.
    const void* GetData() override { return m_Set && !m_Data.empty() ? m_Data.data() : nullptr; }
    uint32_t GetSize() override { return m_Set ? static_cast<uint32_t>(m_Data.size()) : 0; }
    int32_t GetTypeDefinition(ILornTypeDefinition** out) override;
    // Goes through SetValue, so a source of another type is refused. An unset Value as source
    // reports null and 0 bytes: a UInt32 target refuses that, while a UTF8String target becomes
    // set and empty.
    int32_t CopyFrom(ILornValue* source) override {
        if (source == nullptr) {
            return LORN_E_POINTER;
        }
        lornUID type{};
        const int32_t result = source->GetTypeID(&type);
        if (result < 0) {
            return result;
        }
        return SetValue(type, source->GetData(), source->GetSize(), 0);
    }
    int32_t Initialize() override {
        try {
            // A UID gets 16 zero bytes. A variable type has fixedSize 0 and so becomes set with no
            // bytes.
            m_Data.assign(m_Type.fixedSize, 0);
            m_Set = true;
            return LORN_OK;
        } catch (...) {
            return LORN_E_OUTOFMEMORY;
        }
    }

private:
    const ValueType& m_Type;
    std::vector<uint8_t> m_Data;
    bool m_Set = false;
};

class TypeDefinition final : public RefCounted<ILornTypeDefinition> {
public:
    explicit TypeDefinition(const ValueType& type) : m_Type(type) {}

    int32_t QueryInterface(const lornUID& iid, void** out) override {
        return Answer(iid, out, id::IID_ILornTypeDefinition);
    }
    int32_t GetTypeID(lornUID* out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = *m_Type.id;
        return LORN_OK;
    }
    int32_t GetFixedSize(uint32_t* out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = m_Type.fixedSize;
        return LORN_OK;
    }
    int32_t GetName(ILornString** out) override {
        const int32_t result = CreateString(out);
        if (result < 0) {
            return result;
        }
        return (*out)->SetText(kLornUTF8, m_Type.name, -1);
    }
    int32_t ValidateData(const void* data, uint32_t size) override { return Validate(m_Type, data, size); }
    int32_t CreateValueFromData(const void* data, uint32_t size, ILornValue** out) override {
        const int32_t result = CreateValue(out);
        if (result < 0) {
            return result;
        }
        const int32_t set = (*out)->SetValue(*m_Type.id, data, size, 0);
        // The new value is dropped when its data is refused, so the caller gets either a filled
        // value or null.
        if (set < 0) {
            (*out)->Release();
            *out = nullptr;
        }
        return set;
    }
    int32_t CreateValue(ILornValue** out) override {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = new (std::nothrow) Value(m_Type);
        return *out == nullptr ? LORN_E_OUTOFMEMORY : LORN_OK;
    }

private:
    const ValueType& m_Type;
};

// Defined outside the class because creating a TypeDefinition needs its complete type, which comes
// after Value.
int32_t Value::GetTypeDefinition(ILornTypeDefinition** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = new (std::nothrow) TypeDefinition(m_Type);
    return *out == nullptr ? LORN_E_OUTOFMEMORY : LORN_OK;
}

}  // namespace

int32_t GetTypeDefinition(const lornUID& typeId, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_POINTER;
    }
    *out = nullptr;
    const ValueType* type = FindType(typeId);
    if (type == nullptr) {
        return LORN_E_CLASSNOTAVAILABLE;
    }
    TypeDefinition* definition = new (std::nothrow) TypeDefinition(*type);
    if (definition == nullptr) {
        return LORN_E_OUTOFMEMORY;
    }
    const int32_t result = definition->QueryInterface(iid, out);
    // Drops the reference held since creation; after a successful QueryInterface the caller's own
    // remains. If the interface was not answered, this destroys the object.
    definition->Release();
    return result;
}

}  // namespace lorn
