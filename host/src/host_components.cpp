/*
 * Registers the QuickTime container's creator on the first call; later calls return that first
 * result, even false.
 */
#include "host/host_components.h"

#include "lorn/host.h"
#include "lorn/lorn_ids.h"
#include "lorn/quicktime.h"

namespace vesk_host {

bool RegisterHostComponents() {
    static const bool registered =
        lorn::RegisterHostComponent(lorn::id::CompID_qtMSPGuid, &lorn::CreateQuickTimeContainer);
    return registered;
}

}  // namespace vesk_host
