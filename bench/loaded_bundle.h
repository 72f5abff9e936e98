#pragma once

// A plug-in bundle loaded, started and registered on a host of its own, once per benchmark process.

#include <memory>
#include <string>

#include "host/bundle.h"
#include "lorn/host.h"

namespace vesk_bench {

struct LoadedBundle {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;
    bool ok = false;
    explicit LoadedBundle(const char* path) {
        std::string error;
        ok = vesk_host::Bundle::Load(host, path, &bundle, &error) == LORN_OK && bundle->Start() == LORN_OK &&
             bundle->Register() == LORN_OK;
    }
};

}  // namespace vesk_bench
