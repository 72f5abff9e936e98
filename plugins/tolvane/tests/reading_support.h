// What the clip-reading tests share: one scratch folder per test program, whole files as bytes,
// and the Mirrel bundle loaded into a stand-in host with its container made through the factory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "clip_fixture.h"
#include "host_buffer_delivery.h"
#include "drusk/vesk_string.h"
#include "frame/ids_tolvane.h"
#include "frame/lornids.h"
#include "frame/lornptr.h"
#include "frame/vesk_interfaces.h"
#include "host/bundle.h"
#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "vesk_test/support.h"

namespace tolvane_test {

inline std::string Scratch() {
    static const std::string folder = vesk_test::ScratchDir();
    return folder;
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Mirrel {
    lorn::Host host;
    std::unique_ptr<vesk_host::Bundle> bundle;
    Mirrel() {
        std::string error;
        EXPECT_EQ(vesk_host::Bundle::Load(host, VESK_MIRREL, &bundle, &error), LORN_OK) << error;
        EXPECT_EQ(bundle->Start(), LORN_OK);
        EXPECT_EQ(bundle->Register(), LORN_OK);
    }
    // A new container, given `path` unless it is empty.
    LornPtr<Vesk::IMediaContainer3> Container(const std::string& path = "") {
        LornPtr<Vesk::IMediaContainer3> container;
        EXPECT_EQ(host.Factory()->CreateInstance(CompID_TolvaneContainer, nullptr, IID_IMediaContainer3,
                                                 container.OutArg()), 0);
        if (!path.empty()) {
            VeskString text(path.c_str());
            EXPECT_EQ(container->SetFilePath(text.InArg()), 0);
        }
        return container;
    }
};

}  // namespace tolvane_test
