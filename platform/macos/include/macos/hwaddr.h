// Hardware (MAC) address of a network interface, as the node of new UMIDs needs it.
//
// The interface is looked up by name ("en0" on the original platform). Linux machines rarely have
// an "en0", so the lookup falls back, in order, to the first interface (by index) that is not a
// loopback and has a non-zero six-byte hardware address, and then to a stable locally
// administered address derived from /etc/machine-id. Tests can fix the answer.
#pragma once

#include <string>
#include <vector>

namespace macos {

// One entry of the system's interface list.
struct NetworkInterface {
    std::string name;
    unsigned index = 0;            // interface index, the order of the fallback
    unsigned char address[6] = {};
    bool loopback = false;
};

// The interfaces with a six-byte hardware address, by interface index. False when the list
// cannot be read.
bool ListNetworkInterfaces(std::vector<NetworkInterface>& out);

// A stable locally administered unicast address made from the machine id in `path`
// (the file's first line). False when the file is missing or empty.
bool MachineIdHardwareAddress(const char* path, unsigned char out[6]);

// The choice described above, over a given interface list and machine-id file.
bool ChooseHardwareAddress(const std::vector<NetworkInterface>& interfaces, const char* name,
                           const char* machineIdPath, unsigned char out[6]);

// The hardware address for the interface `name` (null is taken as "en0"): the test override
// when one is set, else ChooseHardwareAddress over this machine's interfaces and
// /etc/machine-id. False only when nothing at all gives an address (or a null `out`).
bool GetInterfaceHardwareAddress(const char* name, unsigned char out[6]);

// Tests: every later GetInterfaceHardwareAddress answers these six bytes; null removes the
// override.
void OverrideHardwareAddress(const unsigned char* address6);

}  // namespace macos
