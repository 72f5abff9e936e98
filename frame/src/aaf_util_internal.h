// Helpers shared by the AAF mob utilities: interface queries into owning holders, object creation
// through class definitions, and the catch-all every answering function ends in.
#pragma once


#include "aaf/AAF.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "frame/lornptr.h"

namespace Vesk::AAFUtils::detail {

inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80000003u);
inline constexpr int32_t kNotImplemented = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kUnexpected = static_cast<int32_t>(0x8000FFFFu);

// Runs `body`: a thrown int becomes the result, anything else kUnexpected.
template <class Body>
int32_t Answer(Body body) noexcept {
    return Vesk::Impl::Guarded(body);
}

template <class T>
IUnknown** Out(LornPtr<T>& holder) {
    return reinterpret_cast<IUnknown**>(holder.OutArg());
}

// Another interface of the object; empty when the object does not answer it.
template <class T>
LornPtr<T> Query(IUnknown* object, const IID& iid) {
    LornPtr<T> answer;
    if (object != nullptr) {
        object->QueryInterface(iid, answer.OutArg());
    }
    return answer;
}

// The same, with a refusal thrown as its result.
template <class T>
LornPtr<T> Require(IUnknown* object, const IID& iid) {
    if (object == nullptr) {
        throw kInvalidArg;
    }
    LornPtr<T> answer;
    lorncheck(object->QueryInterface(iid, answer.OutArg()));
    return answer;
}

// A new object of the class, answering `iid`.
template <class T>
LornPtr<T> Create(IAAFClassDef* classDef, const IID& iid) {
    LornPtr<T> object;
    lorncheck(classDef->CreateInstance(iid, Out(object)));
    return object;
}

inline bool ValidRate(const aafRational_t& rate) { return rate.numerator >= 1 && rate.denominator >= 1; }

}  // namespace Vesk::AAFUtils::detail
