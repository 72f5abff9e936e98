// A Pemmit bundle (Selvik unless named) loaded into a stand-in host of its own, started and
// registered; further bundles can join the same host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/bundle.h"
#include "frame/lornptr.h"
#include "lorn/lorn_string.h"

namespace pemmit_test {

struct SelvikHost {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;

    std::vector<std::unique_ptr<vesk_host::Bundle>> others;

    // Call inside ASSERT_NO_FATAL_FAILURE.
    void Load(bool start = true, bool registered = true, const char* path = VESK_SELVIK) {
        std::string error;
        ASSERT_EQ(vesk_host::Bundle::Load(host, path, &bundle, &error), LORN_OK) << error;
        if (start) {
            ASSERT_EQ(bundle->Start(), LORN_OK);
        }
        if (registered) {
            ASSERT_EQ(bundle->Register(), LORN_OK);
        }
    }
    // Another bundle on the same host, started and registered.
    void Add(const char* path) {
        std::string error;
        others.emplace_back();
        ASSERT_EQ(vesk_host::Bundle::Load(host, path, &others.back(), &error), LORN_OK) << error;
        ASSERT_EQ(others.back()->Start(), LORN_OK);
        ASSERT_EQ(others.back()->Register(), LORN_OK);
    }

    template <class Interface>
    LornPtr<Interface> Create(const lornUID& componentId, const lornUID& iid, int32_t* result = nullptr) {
        LornPtr<Interface> object;
        const int32_t r = host.Factory()->CreateInstance(componentId, nullptr, iid, object.OutArg());
        if (result != nullptr) {
            *result = r;
        }
        return object;
    }
};

// A host string holding UTF-8 text.
inline LornPtr<ILornString> HostString(const std::string& utf8) {
    LornPtr<ILornString> text;
    EXPECT_EQ(lorn::CreateString(&text), LORN_OK);
    EXPECT_EQ(text->SetText(kLornUTF8, utf8.data(), static_cast<int32_t>(utf8.size())), LORN_OK);
    return text;
}

}  // namespace pemmit_test
