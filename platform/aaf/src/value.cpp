/*
 * Hands out property values and keeps each strongly held object's container pointer in step with
 * the ValueData that holds it. Data without an owner collects objects unchecked; BindData checks
 * and claims them all when the data becomes an owner's property, and from then on AttachObject
 * checks each newcomer. UnbindData drops the claims again. For types without object storage,
 * binding changes only the owner.
 */
#include "value.h"

#include "object.h"

namespace cravel::detail {

void* CPropertyValue::Face(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IAAFPropertyValue) {
        return static_cast<IAAFPropertyValue*>(this);
    }
    return nullptr;
}

HRESULT CPropertyValue::GetType(IAAFTypeDef** out) {
    return Guard([&] { HandOutDef<IAAFTypeDef>(type.get(), out); });
}

HRESULT CPropertyValue::IsDefinedType(aafBoolean_t* out) {
    return Guard([&] { *NotNull(out) = kAAFTrue; });
}

CPropertyValue* ValueImpl(IAAFPropertyValue* face) {
    auto* value = dynamic_cast<CPropertyValue*>(NotNull(face));
    if (value == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return value;
}

void HandOutValue(TypeDef* type, ValuePtr data, IAAFPropertyValue** out) {
    NotNull(out);
    auto* value = new CPropertyValue(type, std::move(data));
    value->Retain();
    *out = value;
}

bool IsObjectStorage(Storage storage) { return storage == Storage::Strong || storage == Storage::StrongList; }

namespace {

void CheckAttachable(const ValueData& data, CObject* owner, CObject* object, bool rebinding) {
    // Rebinding accepts objects that this same data already claims, so binding bound data again
    // passes.
    if (object->container != nullptr && !(rebinding && object->container == &data)) {
        Fail(AAFRESULT_OBJECT_ALREADY_ATTACHED);
    }
    if (object->GetModel() != owner->GetModel()) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    // An object must not come to hold itself.
    for (CObject* up = owner; up != nullptr; up = up->Owner()) {
        // If A holds B, attaching A under B walks from B up to A and is refused; attaching an
        // object to itself fails at the first step.
        if (up == object) {
            Fail(AAFRESULT_INVALID_PARAM);
        }
    }
}

}  // namespace

void AttachObject(ValueData& data, CObject* object) {
    NotNull(object);
    if (data.owner != nullptr) {
        CheckAttachable(data, data.owner, object, false);
        object->container = &data;
    }
    data.objects.emplace_back(object);
}

void BindData(ValueData& data, CObject* owner, const TypeDef* type) {
    if (IsObjectStorage(type->GetStorage())) {
        // Every object is checked before one is claimed, so a refusal leaves no container changed.
        for (const Ref<CObject>& object : data.objects) {
            CheckAttachable(data, owner, object.get(), true);
        }
        for (const Ref<CObject>& object : data.objects) {
            object->container = &data;
        }
    }
    data.owner = owner;
}

void UnbindData(ValueData& data, const TypeDef* type) {
    if (IsObjectStorage(type->GetStorage())) {
        for (const Ref<CObject>& object : data.objects) {
            // Unbound data may list an object that another ValueData has claimed, and that claim
            // must stay.
            if (object->container == &data) {
                object->container = nullptr;
            }
        }
    }
    data.owner = nullptr;
}

}  // namespace cravel::detail
