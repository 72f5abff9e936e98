// How the components answer for their interfaces. The two faces of a clip set: IClips is a base of the component, IAAFClips a part of it that
// forwards to the owner, so one object answers both interface ids.
#pragma once

#include <initializer_list>

#include "frame/lornids.h"
#include "frame/lornunknown.h"
#include "frame/vesk_interfaces.h"

namespace Vesk::Impl {

template <class Owner>
class AAFClipsPart final : public IAAFClips {
public:
    explicit AAFClipsPart(Owner* owner) : m_Owner(owner) {}
    int32_t QueryInterface(const lornUID& iid, void** out) override { return m_Owner->QueryInterface(iid, out); }
    uint32_t AddRef() override { return m_Owner->AddRef(); }
    uint32_t Release() override { return m_Owner->Release(); }
    uint32_t Count() override { return m_Owner->Count(); }
    int32_t GetMetadata(uint32_t index, IAAFFile** out) override { return m_Owner->GetAAFMetadata(index, out); }
    Owner* GetOwner() const { return m_Owner; }

private:
    Owner* m_Owner;
};

// The owner behind either face of a clip set of class `Owner`; null for any other object.
template <class Owner>
Owner* ClipSetFromInterface(ILornUnknown* face) {
    if (auto* owner = dynamic_cast<Owner*>(face)) {
        return owner;
    }
    if (auto* part = dynamic_cast<AAFClipsPart<Owner>*>(face)) {
        return part->GetOwner();
    }
    return nullptr;
}

// Answers `iid` with the interface part `part` when it is one of `ids`; other ids go to the base.
template <class Part>
int32_t AnswerInterface(CLornUnknown* object, Part* part, const lornUID& iid, void** out,
                        std::initializer_list<const lornUID*> ids) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    for (const lornUID* id : ids) {
        if (IsEqualUID(iid, *id)) {
            *out = part;
            part->AddRef();
            return LORN_OK;
        }
    }
    return object->CLornUnknown::InternalQueryInterface(iid, out);
}

// IClips and IAAFClips with the object, the AAF face as its part; others to the base.
template <class Owner>
int32_t AnswerClipSet(Owner* owner, AAFClipsPart<Owner>* part, const lornUID& iid, void** out) {
    if (out == nullptr) {
        return LORN_E_INVALIDARG;
    }
    if (IsEqualUID(iid, IID_IClips)) {
        *out = static_cast<IClips*>(owner);
    } else if (IsEqualUID(iid, IID_IAAFClips)) {
        *out = static_cast<IAAFClips*>(part);
    } else {
        return owner->CLornUnknown::InternalQueryInterface(iid, out);
    }
    owner->AddRef();
    return LORN_OK;
}

}  // namespace Vesk::Impl
