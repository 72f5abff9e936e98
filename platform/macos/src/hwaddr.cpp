// Interface hardware addresses from getifaddrs (AF_PACKET entries), with the fallbacks that
// let UMID creation work on machines without an "en0".
#include "macos/hwaddr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace macos {

namespace {

const char kDefaultInterface[] = "en0";
const char kMachineIdPath[] = "/etc/machine-id";

// While set is true, address replaces every lookup made through GetInterfaceHardwareAddress. The
// mutex guards both fields.
struct Override {
    std::mutex mutex;
    bool set = false;
    unsigned char address[6] = {};
};

Override& TheOverride() {
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    static Override value;
    return value;
}

bool IsZero(const unsigned char* address) {
    // An all-zero address counts as having none, which is what loopback usually reports.
    return std::all_of(address, address + 6, [](unsigned char b) { return b == 0; });
}

}  // namespace

bool ListNetworkInterfaces(std::vector<NetworkInterface>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // ifa_addr may be null, so it is tested before its family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // NetworkInterface holds exactly six bytes, so link addresses of another length are left
        // out.
        if (link->sll_halen != 6) continue;
        NetworkInterface item;
        item.name = entry->ifa_name;
        item.index = static_cast<unsigned>(link->sll_ifindex);
        std::memcpy(item.address, link->sll_addr, 6);
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(item);
    }
    ::freeifaddrs(list);
    // Ordering by index makes the fallback in ChooseHardwareAddress pick the lowest-numbered
    // usable interface, whatever order getifaddrs used.
    std::stable_sort(out.begin(), out.end(),
                     [](const NetworkInterface& a, const NetworkInterface& b) { return a.index < b.index; });
    return true;
}

bool MachineIdHardwareAddress(const char* path, unsigned char out[6]) {
    if (!path || !out) return false;
    std::ifstream in(path);
    std::string line;
    // Only the first line counts. Trailing blanks and a carriage return are cut next, so they do
    // not change the derived address.
    if (!in || !std::getline(in, line)) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) return false;
    // FNV-1a over the id text: any content gives a well-spread, stable value.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : line) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // Takes the low 48 bits of the hash, highest byte first: out[0] gets bits 40 to 47 and out[5]
    // bits 0 to 7.
    for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(hash >> (8 * (5 - i)));
    // 0xAB becomes 0xAA, for example. The bit set here also keeps the result from being all zero.
    out[0] = static_cast<unsigned char>((out[0] & 0xFC) | 0x02);  // unicast, locally administered
    return true;
}

bool ChooseHardwareAddress(const std::vector<NetworkInterface>& interfaces, const char* name,
                           const char* machineIdPath, unsigned char out[6]) {
    if (!out) return false;
    const char* wanted = name ? name : kDefaultInterface;
    // The choice goes from the named interface, to the first non-loopback one, to an address
    // derived from the machine id. A named interface with a zero address is passed over like a
    // missing one.
    for (const NetworkInterface& item : interfaces) {
        if (item.name == wanted && !IsZero(item.address)) {
            std::memcpy(out, item.address, 6);
            return true;
        }
    }
    for (const NetworkInterface& item : interfaces) {
        if (!item.loopback && !IsZero(item.address)) {
            std::memcpy(out, item.address, 6);
            return true;
        }
    }
    return MachineIdHardwareAddress(machineIdPath, out);
}

bool GetInterfaceHardwareAddress(const char* name, unsigned char out[6]) {
    if (!out) return false;
    {
        Override& o = TheOverride();
        std::lock_guard<std::mutex> lock(o.mutex);
        // An override wins over name and over the real interfaces, which are then not even listed.
        if (o.set) {
            std::memcpy(out, o.address, 6);
            return true;
        }
    }
    std::vector<NetworkInterface> interfaces;
    ListNetworkInterfaces(interfaces);  // an unreadable list leaves only the machine-id fallback
    return ChooseHardwareAddress(interfaces, name, kMachineIdPath, out);
}

void OverrideHardwareAddress(const unsigned char* address6) {
    Override& o = TheOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    // Null removes the override. The old bytes stay behind but are not read while set is false.
    o.set = address6 != nullptr;
    if (address6) std::memcpy(o.address, address6, 6);
}

}  // namespace macos
