// Property values. An object's property holds its value data through a shared pointer; a
// property value handed out shares that data, so changing the value changes the property.
#pragma once

#include <memory>
#include <vector>

#include "model.h"

namespace cravel::detail {

class CObject;

struct ValueData {
    std::vector<uint8_t> bytes;           // Bytes storage; the payload of an indirect value
    TypeDef* actual = nullptr;            // the payload's type of an indirect value
    std::vector<Ref<CObject>> objects;    // strong and weak references, in order
    CObject* owner = nullptr;             // the object whose property holds this data
};
using ValuePtr = std::shared_ptr<ValueData>;

class CPropertyValue final : public RefCounted, public IAAFPropertyValue {
public:
    CPropertyValue(TypeDef* type, ValuePtr data) : type(type), data(std::move(data)) {}

    Ref<TypeDef> type;
    ValuePtr data;

    void* Face(REFIID iid);
    CRAVEL_IUNKNOWN

    HRESULT GetType(IAAFTypeDef** out) override;
    HRESULT IsDefinedType(aafBoolean_t* out) override;
};

CPropertyValue* ValueImpl(IAAFPropertyValue* face);  // throws for a null or foreign value
void HandOutValue(TypeDef* type, ValuePtr data, IAAFPropertyValue** out);

// Ownership of the objects a strong reference holds. An object is in at most one bound
// ValueData; attaching checks that, the model, and that no object would come to hold itself.
void AttachObject(ValueData& data, CObject* object);
void BindData(ValueData& data, CObject* owner, const TypeDef* type);
void UnbindData(ValueData& data, const TypeDef* type);
bool IsObjectStorage(Storage storage);

}  // namespace cravel::detail
