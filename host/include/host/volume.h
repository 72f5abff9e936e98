// Asking a loaded bundle's volume components about a folder, as the host does when a volume
// appears.
#pragma once

#include <string>
#include <vector>

#include "host/bundle.h"

namespace vesk_host {

struct VolumeAnswer {
    std::string component;  // the component's registered name
    lornUID componentId{};
    int32_t supported = 0;  // IsVolumeSupported: 1 yes, 0 no
};

// Creates every registered component of the bundle that answers IID_IMediaVolume and asks it
// whether `folder` is a volume it supports, in registration order. The bundle must be started
// and registered. 0, or a host failure creating a string.
int32_t AskVolumeComponents(Bundle& bundle, const std::string& folder, std::vector<VolumeAnswer>* out);

}  // namespace vesk_host
