// Reference counting for the host's single-interface objects.
#pragma once

#include <atomic>
#include <cstring>

#include "lorn/lorn_unknown.h"
#include "lorn/lorn_ids.h"

namespace lorn {

// Objects start with one reference, the creator's.
template <class Interface>
class RefCounted : public Interface {
public:
    uint32_t AddRef() override { return m_Refs.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = m_Refs.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

    // Answers IID_ILornUnknown and the ids given, each with this same interface pointer.
    template <class... Ids>
    int32_t Answer(const lornUID& iid, void** out, const Ids&... ids) {
        if (out == nullptr) {
            return LORN_E_POINTER;
        }
        *out = nullptr;
        if (iid == id::IID_ILornUnknown || ((iid == ids) || ...)) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return LORN_OK;
        }
        return LORN_E_NOINTERFACE;
    }

private:
    std::atomic<uint32_t> m_Refs{1};
};

}  // namespace lorn
