// The base of every AAF object: its class, its property store and IAAFObject. The typed
// methods of the AAF interfaces are thin layers over this store, so the generic property
// access and the typed access always see the same data.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "model.h"
#include "value.h"

namespace cravel::detail {

class CHeader;

class CObject : public RefCounted, public IAAFObject {
public:
    explicit CObject(ClassDef* classDef);
    ~CObject() override;

    ClassDef* Class() const { return m_Class; }
    Model* GetModel() const { return m_Model.get(); }
    PropertyDef* Prop(P p) const { return m_Model->Prop(p); }

    // Property store.
    ValueData* Find(const PropertyDef* def) const;
    ValuePtr FindShared(const PropertyDef* def) const;
    ValueData& Ensure(PropertyDef* def);
    void Bind(PropertyDef* def, const ValuePtr& data);
    void Remove(PropertyDef* def);
    bool Has(P p) const { return Find(Prop(p)) != nullptr; }
    const std::vector<std::pair<PropertyDef*, ValuePtr>>& Properties() const { return m_Props; }

    template <class V>
    V Get(P p) const {
        static_assert(std::is_trivially_copyable_v<V>);
        const ValueData* value = Find(Prop(p));
        if (value == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        if (value->bytes.size() != sizeof(V)) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        V out;
        std::memcpy(&out, value->bytes.data(), sizeof(V));
        return out;
    }
    template <class V>
    void Set(P p, const V& value) {
        static_assert(std::is_trivially_copyable_v<V>);
        PropertyDef* def = Prop(p);
        if (def->type->FixedSize() != sizeof(V)) {
            Fail(AAFRESULT_INTERNAL_ERROR);
        }
        ValueData& data = Ensure(def);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        data.bytes.assign(bytes, bytes + sizeof(V));
    }
    std::wstring GetString(P p) const;
    void SetString(P p, const std::wstring& text);
    CObject* GetStrong(P p) const;
    void SetStrong(P p, CObject* object);
    std::vector<Ref<CObject>>& List(P p);
    const std::vector<Ref<CObject>>* FindList(P p) const;
    void InsertInList(P p, size_t index, CObject* object);
    Ref<CObject> RemoveFromList(P p, size_t index);
    void RemoveObjectFromList(P p, CObject* object);
    // Appends to the list, making it when absent.
    void AppendToList(P p, CObject* object) {
        NotNull(object);
        InsertInList(p, List(p).size(), object);
    }
    // The list's size and a snapshot of it; an absent list has none.
    aafUInt32 ListCount(P p) const {
        const std::vector<Ref<CObject>>* list = FindList(p);
        return list == nullptr ? 0 : static_cast<aafUInt32>(list->size());
    }
    std::vector<Ref<CObject>> ListItems(P p) const {
        const std::vector<Ref<CObject>>* list = FindList(p);
        return list == nullptr ? std::vector<Ref<CObject>>() : *list;
    }
    CObject* GetWeak(P p) const;
    void SetWeak(P p, CObject* definition);

    // Surface helpers: result codes, out pointers written only on success.
    template <class V>
    HRESULT GetOut(P p, V* out) const noexcept {
        return Guard([&] { *NotNull(out) = Get<V>(p); });
    }
    template <class V>
    HRESULT SetIn(P p, const V& value) noexcept {
        return Guard([&] { Set<V>(p, value); });
    }
    HRESULT StringOut(P p, aafCharacter* buffer, aafUInt32 size) const noexcept;
    HRESULT StringLenOut(P p, aafUInt32* out) const noexcept;
    HRESULT StringIn(P p, aafCharacter_constptr text) noexcept;
    HRESULT BoolOut(P p, aafBoolean_t* out) const noexcept;
    HRESULT BoolIn(P p, aafBoolean_t value) noexcept;

    // The property's value; a failure with AAFRESULT_PROP_NOT_PRESENT when it is absent.
    const ValueData& Present(P p) const {
        const ValueData* data = Find(Prop(p));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        return *data;
    }
    // Properties holding a plain array of E.
    template <class E>
    void SetArray(P p, const E* items, size_t count) {
        std::vector<uint8_t>& bytes = Ensure(Prop(p)).bytes;
        bytes.resize(count * sizeof(E));
        if (count > 0) {
            std::memcpy(bytes.data(), items, bytes.size());
        }
    }
    template <class E>
    HRESULT ArrayIn(P p, aafUInt32 count, const E* items) noexcept {
        return Guard([&] {
            if (count > 0) {
                NotNull(items);
            }
            SetArray(p, items, count);
        });
    }
    template <class E>
    HRESULT ArrayOut(P p, aafUInt32 count, E* items) const noexcept {
        return Guard([&] {
            NotNull(items);
            const ValueData& data = Present(p);
            if (static_cast<size_t>(count) * sizeof(E) < data.bytes.size()) {
                Fail(AAFRESULT_SMALLBUF);
            }
            std::memcpy(items, data.bytes.data(), data.bytes.size());
        });
    }
    template <class E>
    HRESULT ArraySizeOut(P p, aafUInt32* out) const noexcept {
        return Guard([&] {
            NotNull(out);
            *out = static_cast<aafUInt32>(Present(p).bytes.size() / sizeof(E));
        });
    }

    // Where the object sits: the bound value holding it and that value's owner.
    ValueData* container = nullptr;
    CObject* Owner() const { return container != nullptr ? container->owner : nullptr; }
    CHeader* FindHeader();
    CObject* DictionaryObject() const { return m_Model->dictionary; }

    virtual void* Face(REFIID iid);
    CRAVEL_IUNKNOWN

    HRESULT GetObjectClass(aafUID_t* out) override;
    HRESULT GetDefinition(IAAFClassDef** out) override;
    HRESULT CountProperties(aafUInt32* out) override;
    HRESULT GetPropertyValue(IAAFPropertyDef* def, IAAFPropertyValue** out) override;
    HRESULT SetPropertyValue(IAAFPropertyDef* def, IAAFPropertyValue* value) override;
    HRESULT IsPropertyPresent(IAAFPropertyDef* def, aafBoolean_t* out) override;
    HRESULT RemoveOptionalProperty(IAAFPropertyDef* def) override;
    HRESULT CreateOptionalPropertyValue(IAAFPropertyDef* def, IAAFPropertyValue** out) override;
    HRESULT GetDictionary(IAAFDictionary** out) override;

protected:
    // The property definition of this object's class for a caller's definition.
    PropertyDef* OwnProperty(IAAFPropertyDef* face) const;

private:
    ClassDef* m_Class;
    Ref<Model> m_Model;
    std::vector<std::pair<PropertyDef*, ValuePtr>> m_Props;
};

// The Face of a class that adds the one interface Iface to those of Base.
#define CRAVEL_FACE(Class, Base, Iface)       \
    void* Class::Face(REFIID iid) {           \
        if (iid == IID_##Iface) {             \
            return static_cast<Iface*>(this); \
        }                                     \
        return Base::Face(iid);               \
    }

// Interface methods that only pass one property through the surface helpers above, declared and
// defined in the class body.
#define CRAVEL_GET(Getter, Type, prop) \
    HRESULT Getter(Type* out) override { return GetOut(P::prop, out); }
#define CRAVEL_SET(Setter, InType, prop) \
    HRESULT Setter(InType value) override { return SetIn(P::prop, value); }
#define CRAVEL_SET_GET(Setter, Getter, InType, Type, prop) \
    CRAVEL_SET(Setter, InType, prop)                       \
    CRAVEL_GET(Getter, Type, prop)
#define CRAVEL_BOOL_SET_GET(Setter, Getter, prop)                                     \
    HRESULT Setter(aafBoolean_t value) override { return BoolIn(P::prop, value); } \
    HRESULT Getter(aafBoolean_t* out) override { return BoolOut(P::prop, out); }
// A string getter and its GetterBufLen.
#define CRAVEL_STRING_GET(Getter, prop)                                                                          \
    HRESULT Getter(aafCharacter* buffer, aafUInt32 size) override { return StringOut(P::prop, buffer, size); } \
    HRESULT Getter##BufLen(aafUInt32* out) override { return StringLenOut(P::prop, out); }
#define CRAVEL_STRING_SET_GET(Setter, Getter, prop)                                       \
    HRESULT Setter(aafCharacter_constptr text) override { return StringIn(P::prop, text); } \
    CRAVEL_STRING_GET(Getter, prop)

// The runtime object behind an interface of this runtime; null for a null pointer, a failure
// with AAFRESULT_INVALID_OBJ for another implementation's object.
CObject* ObjectImpl(IUnknown* face);
template <class Impl>
Impl* ImplAs(IUnknown* face) {
    CObject* object = ObjectImpl(face);
    if (object == nullptr) {
        return nullptr;
    }
    auto* impl = dynamic_cast<Impl*>(object);
    if (impl == nullptr) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    return impl;
}

// Makes an object of the class (abstract classes included; the callers check concreteness).
Ref<CObject> NewObject(ClassDef* classDef);

// Hands the object out as interface I.
template <class I>
void HandOutAs(CObject* object, REFIID iid, I** out) {
    NotNull(out);
    void* face = object != nullptr ? object->Face(iid) : nullptr;
    if (face == nullptr) {
        Fail(AAFRESULT_NOINTERFACE);
    }
    object->Retain();
    *out = static_cast<I*>(face);
}

// Hands out the object a reference property names as interface I; AAFRESULT_PROP_NOT_PRESENT
// when it names none.
template <class I>
void HandOutPresent(CObject* object, REFIID iid, I** out) {
    if (object == nullptr) {
        Fail(AAFRESULT_PROP_NOT_PRESENT);
    }
    HandOutAs<I>(object, iid, out);
}

// Hands out element index of the list (null for an absent one) as interface I.
template <class I>
void HandOutAt(const std::vector<Ref<CObject>>* list, aafUInt32 index, REFIID iid, I** out) {
    if (list == nullptr || index >= list->size()) {
        Fail(AAFRESULT_BADINDEX);
    }
    HandOutAs<I>((*list)[index].get(), iid, out);
}

// Deep copies into another (or the same) model: classes, types, properties and definition
// objects the destination lacks are registered there first.
Ref<CObject> CopyObjectInto(CObject* source, Model* destination);
ValuePtr CopyValueInto(const ValueData& source, const TypeDef* sourceType, Model* destination);

}  // namespace cravel::detail
