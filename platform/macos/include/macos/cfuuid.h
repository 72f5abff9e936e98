// UUID objects in the manner of CoreFoundation: create one, take its 16 bytes, release it.
// New UUIDs are random (version 4, RFC 4122 variant) from the kernel's random source. Tests can
// replace the source: fixed bytes, or a creation that fails (CFUUIDCreate answers null).
#pragma once

#include <cstdint>
#include <functional>

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFUUID* CFUUIDRef;

// The default allocator: a null reference, as on the original platform.
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

struct CFUUIDBytes {
    uint8_t byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7;
    uint8_t byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15;
};

// A new UUID object owned by the caller (release it with CFRelease); null when no random bytes
// could be had.
CFUUIDRef CFUUIDCreate(CFAllocatorRef allocator);
// The 16 bytes of a UUID object, in their written order; all zero for a null object.
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid);
// Releases an object made by a Create function; null is ignored.
void CFRelease(CFTypeRef object);

namespace macos {

// Tests: the source of the next UUIDs. It fills 16 bytes and answers true, or answers false to
// make creation fail; the bytes are used as they come (no version bits are set). An empty
// function restores the kernel's random source.
void SetUUIDSourceForTesting(std::function<bool(uint8_t bytes[16])> source);

}  // namespace macos
