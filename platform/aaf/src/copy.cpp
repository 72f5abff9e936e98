// Deep copies between files (CloneExternal, SaveCopyAs) and within one (values bound twice).
// What the destination's model lacks — a class, an optional property, a type, a definition
// object — is registered there from the source's definition first, so extensions travel with
// the objects that use them.
#include <deque>

#include "classes.h"

namespace cravel::detail {

namespace {

// Copies objects, values and definitions into one destination model. Object drives the work: it
// maps the class and each property, then Value copies the data and goes back to Object or
// Definition for what the value refers to. The mapping methods share one pattern: hand back a
// source that already belongs to the destination, then look for the same id there, and only then
// make a new definition. A copy within one model therefore reuses its definitions unchanged.
class Copier {
public:
    explicit Copier(Model* destination) : m_Dst(destination) {}

    ClassDef* Class(const ClassDef* source) {
        if (source->model == m_Dst) {
            return const_cast<ClassDef*>(source);
        }
        if (ClassDef* known = m_Dst->LookupClass(source->id)) {
            return known;
        }
        // The parent is mapped first, up to the root or to the first ancestor the destination
        // knows, so that a new class is linked to a destination class and not to one of the source
        // model.
        ClassDef* parent = source->parent != nullptr ? Class(source->parent) : nullptr;
        ClassDef* made = m_Dst->NewClassDef();
        made->id = source->id;
        made->name = source->name;
        made->description = source->description;
        made->parent = parent;
        made->concrete = source->concrete;
        made->impl = source->impl;
        made->initialized = true;
        // Registration must come before the property loop. Property asks for its owner through
        // Class, and a property type may point back at this class; both have to find the new
        // entry, or the calls would recurse without end.
        m_Dst->RegisterClass(made);
        for (const PropertyDef* property : source->properties) {
            Property(property);
        }
        return made;
    }

    TypeDef* Type(const TypeDef* source) {
        if (source->model == m_Dst) {
            return const_cast<TypeDef*>(source);
        }
        if (TypeDef* known = m_Dst->LookupType(source->id)) {
            // A shared id counts as the same type only if the category agrees as well. The other
            // fields are not compared; the destination's version is used as it stands.
            if (known->category != source->category) {
                Fail(AAFRESULT_DUPLICATE_DEF);
            }
            return known;
        }
        TypeDef* made = m_Dst->NewTypeDef(source->category);
        made->id = source->id;
        made->name = source->name;
        made->description = source->description;
        made->intSize = source->intSize;
        made->isSigned = source->isSigned;
        made->base = source->base != nullptr ? Type(source->base) : nullptr;
        made->enumValues = source->enumValues;
        for (const TypeDef::Member& member : source->members) {
            made->members.push_back({Type(member.type), member.name});
        }
        made->offsets = source->offsets;
        made->structSize = source->structSize;
        made->layoutRegistered = source->layoutRegistered;
        made->element = source->element != nullptr ? Type(source->element) : nullptr;
        made->fixedCount = source->fixedCount;
        made->target = source->target != nullptr ? Class(source->target) : nullptr;
        made->initialized = source->initialized;
        // Registered only when its parts are filled in. Mapping the target class above can bring
        // in a property of this very type, so callers get the pointer RegisterType returns, not
        // made.
        return m_Dst->RegisterType(made);
    }

    PropertyDef* Property(const PropertyDef* source) {
        if (source->model == m_Dst) {
            return const_cast<PropertyDef*>(source);
        }
        if (PropertyDef* known = m_Dst->LookupProperty(source->id)) {
            return known;
        }
        // Needed even when the class is already known. A new owner brings its properties along,
        // which the second lookup finds; a known owner that lacks this property gets it added
        // below.
        ClassDef* owner = Class(source->owner);
        if (PropertyDef* known = m_Dst->LookupProperty(source->id)) {
            return known;  // the owner's copy brought it
        }
        return m_Dst->AddProperty(owner, source->id, source->name, Type(source->type), source->optional,
                                  source->uniqueIdentifier);
    }

    // The destination's definition object for a weak reference.
    CObject* Definition(CObject* source) {
        if (source->GetModel() == m_Dst) {
            return source;
        }
        auto* dictionary = static_cast<CDictionary*>(m_Dst->dictionary);
        if (dictionary == nullptr) {
            Fail(AAFRESULT_OBJECT_NOT_FOUND);
        }
        P list;
        // Weak references can be mapped for these three kinds of definition only, because the kind
        // decides which dictionary list is searched. Any other object fails with
        // AAFRESULT_INVALID_OBJ.
        if (source->Class()->IsA(C::DataDefinition)) {
            list = P::Dictionary_DataDefinitions;
        } else if (source->Class()->IsA(C::ContainerDefinition)) {
            list = P::Dictionary_ContainerDefinitions;
        } else if (source->Class()->IsA(C::CodecDefinition)) {
            list = P::Dictionary_CodecDefinitions;
        } else {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        // Matching goes by identification alone: a definition the destination already holds is
        // used even if its other properties differ from the source's.
        if (CObject* known =
                dictionary->FindDef(list, source->Get<aafUID_t>(P::DefinitionObject_Identification))) {
            return known;
        }
        Ref<CObject> copy = Object(source);
        return dictionary->RegisterDef(list, copy.get());
    }

    // Builds a new object of the mapped class and binds a copy of each property the source has.
    // The Ref holds the first reference, since runtime objects start with a count of zero.
    Ref<CObject> Object(CObject* source) {
        Ref<CObject> copy = NewObject(Class(source->Class()));
        for (const auto& [def, data] : source->Properties()) {
            PropertyDef* target = Property(def);
            // Value gets the source's type, because it describes how the source data is stored;
            // the bound property is the destination's.
            copy->Bind(target, Value(*data, def->type));
        }
        return copy;
    }

    ValuePtr Value(const ValueData& source, const TypeDef* type) {
        auto copy = std::make_shared<ValueData>();
        copy->bytes = source.bytes;
        copy->actual = source.actual != nullptr ? Type(source.actual) : nullptr;
        const Storage storage = type->GetStorage();
        for (const Ref<CObject>& object : source.objects) {
            // A weak reference points at a shared definition, so it is resolved to the
            // destination's one. Other references own their object, which is copied in depth so
            // that two owners do not share it.
            if (storage == Storage::Weak || storage == Storage::WeakList) {
                copy->objects.emplace_back(Definition(object.get()));
            } else {
                copy->objects.push_back(Object(object.get()));
            }
        }
        return copy;
    }

private:
    Model* m_Dst;
};

bool IsNullMobID(const aafMobID_t& id) {
    static const aafMobID_t zero{};
    return std::memcmp(&id, &zero, sizeof id) == 0;
}

// Adds the mob IDs the component refers to, descending through the children of sequences. Zero IDs
// are left out, repeats are kept, and a null component adds nothing, so a slot's segment can be
// passed on unchecked.
void CollectReferences(const CObject* component, std::vector<aafMobID_t>& ids) {
    if (component == nullptr) {
        return;
    }
    if (component->Class()->IsA(C::SourceReference) && component->Has(P::SourceReference_SourceID)) {
        const aafMobID_t id = component->Get<aafMobID_t>(P::SourceReference_SourceID);
        if (!IsNullMobID(id)) {
            ids.push_back(id);
        }
    }
    if (component->Class()->IsA(C::Sequence)) {
        if (const auto* children = component->FindList(P::Sequence_Components)) {
            for (const Ref<CObject>& child : *children) {
                CollectReferences(child.get(), ids);
            }
        }
    }
}

std::vector<aafMobID_t> ReferencedMobs(const CObject* mob) {
    std::vector<aafMobID_t> ids;
    if (const auto* slots = mob->FindList(P::Mob_Slots)) {
        for (const Ref<CObject>& slot : *slots) {
            CollectReferences(slot->GetStrong(P::MobSlot_Segment), ids);
        }
    }
    return ids;
}

// Does nothing when there is no source header, when the source has no essence data for the mob, or
// when the destination already has some.
void CopyEssenceData(Copier& copier, CHeader* source, CHeader* destination, const aafMobID_t& id) {
    CObject* data = source != nullptr ? source->FindEssenceData(id) : nullptr;
    if (data == nullptr || destination->FindEssenceData(id) != nullptr) {
        return;
    }
    Ref<CObject> copy = copier.Object(data);
    CObject* content = destination->Content();
    content->AppendToList(P::ContentStorage_EssenceData, copy.get());
}

}  // namespace

Ref<CObject> CopyObjectInto(CObject* source, Model* destination) { return Copier(destination).Object(source); }

ValuePtr CopyValueInto(const ValueData& source, const TypeDef* sourceType, Model* destination) {
    return Copier(destination).Value(source, sourceType);
}

Ref<CObject> CloneMobInto(CMob* mob, CHeader* destination, bool followDependencies, bool includeMedia) {
    if (!mob->Has(P::Mob_MobID)) {
        Fail(AAFRESULT_NOT_INITIALIZED);
    }
    // Checked before the copy starts, so a duplicate ID leaves no newly registered definitions
    // behind in the destination.
    if (destination->FindMob(mob->Id()) != nullptr) {
        Fail(AAFRESULT_DUPLICATE_MOBID);
    }
    CHeader* source = mob->FindHeader();
    Copier copier(destination->GetModel());
    Ref<CObject> copy = copier.Object(mob);
    destination->AddMobObject(copy.get());
    if (includeMedia) {
        CopyEssenceData(copier, source, destination, mob->Id());
    }
    // A mob without a header has no file in which to look up its dependencies, so the copy stands
    // alone.
    if (!followDependencies || source == nullptr) {
        return copy;
    }
    // The mobs are copied breadth first, with IDs waiting in this queue.
    std::deque<aafMobID_t> pending;
    for (const aafMobID_t& id : ReferencedMobs(mob)) {
        pending.push_back(id);
    }
    while (!pending.empty()) {
        const aafMobID_t id = pending.front();
        pending.pop_front();
        // Testing when an ID is taken out handles repeats and cycles. If A refers to B twice, the
        // queue holds B, B and the second is skipped; if B refers back to A, A is found because it
        // was added before the loop.
        if (destination->FindMob(id) != nullptr) {
            continue;  // copied already, or the destination had it
        }
        CObject* referenced = source->FindMob(id);
        if (referenced == nullptr) {
            continue;  // the chain leaves the source file here
        }
        Ref<CObject> dependency = copier.Object(referenced);
        destination->AddMobObject(dependency.get());
        if (includeMedia) {
            CopyEssenceData(copier, source, destination, id);
        }
        for (const aafMobID_t& next : ReferencedMobs(referenced)) {
            pending.push_back(next);
        }
    }
    return copy;
}

}  // namespace cravel::detail
