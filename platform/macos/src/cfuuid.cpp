/*
 * Creates heap-allocated 16-byte UUIDs, returns copies of their bytes and frees them. The bytes
 * come from an installed source if there is one, else from the kernel's random generator, and a
 * failure of either makes creation return null.
 */
#include "macos/cfuuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

struct __CFUUID {
    CFUUIDBytes bytes;
};

namespace {

std::mutex g_SourceLock;
std::function<bool(uint8_t[16])> g_Source;

bool KernelRandom(uint8_t bytes[16]) {
    size_t got = 0;
    while (got < 16) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // carries on from what it already has.
        const ssize_t n = getrandom(bytes + got, 16 - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    // Only the marker bits are replaced: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return true;
}

}  // namespace

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
    uint8_t bytes[16];
    bool made = false;
    {
        // The source runs with this lock held, so it must not call CFUUIDCreate or
        // SetUUIDSourceForTesting itself.
        std::lock_guard<std::mutex> lock(g_SourceLock);
        made = g_Source ? g_Source(bytes) : KernelRandom(bytes);
    }
    if (!made) return nullptr;
    auto* uuid = new __CFUUID;
    std::memcpy(&uuid->bytes, bytes, 16);
    return uuid;
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
    CFUUIDBytes bytes{};
    if (uuid != nullptr) bytes = uuid->bytes;
    return bytes;
}

void CFRelease(CFTypeRef object) {
    // Only UUID objects are made by this layer's Create functions.
    delete static_cast<const __CFUUID*>(object);
}

namespace macos {

void SetUUIDSourceForTesting(std::function<bool(uint8_t bytes[16])> source) {
    std::lock_guard<std::mutex> lock(g_SourceLock);
    g_Source = std::move(source);
}

}  // namespace macos
