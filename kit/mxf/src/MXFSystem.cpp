// Time stamps, UUIDs and file truncation.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "mostel/datetime.h"
#include "vardo/mxf_utility.h"

namespace {

// While this is null, CreateUUID uses SystemRandom.
vardo::UUIDSource g_uuidSource = nullptr;
void* g_uuidContext = nullptr;

void SystemRandom(unsigned char* out, size_t n) {
    size_t filled = 0;
    while (filled < n) {
        // getrandom may deliver fewer bytes than asked for, so the loop continues from `filled`. A
        // call interrupted by a signal matches neither branch and is simply repeated.
        const ssize_t got = ::getrandom(out + filled, n - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No kernel randomness: fall back to the clock so identifiers still differ.
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            // `filled` is mixed in so that bytes made from the same clock reading can still
            // differ.
            unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                     (static_cast<unsigned long long>(now.tv_sec) << 20) ^ (filled * 0x9E3779B97F4A7C15ULL);
            out[filled++] = static_cast<unsigned char>(mix ^ (mix >> 29));
        }
    }
}

}  // namespace

namespace vardo {

void SetUUIDSource(UUIDSource source, void* context) {
    g_uuidSource = source;
    g_uuidContext = context;
}

}  // namespace vardo

bool CreateUUID(MXFKEYTag& out) {
    if (g_uuidSource) {
        // A custom source's bytes are used unchanged, so it has to set any version and variant
        // bits itself.
        g_uuidSource(out.data, g_uuidContext);
        return true;
    }
    SystemRandom(out.data, sizeof out.data);
    // Only the marker bits are replaced: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF in byte 8.
    out.data[6] = static_cast<unsigned char>((out.data[6] & 0x0F) | 0x40);  // version 4
    out.data[8] = static_cast<unsigned char>((out.data[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return true;
}

MXFTIMESTAMPTag GetCurrentTimeMXF() {
    MXFTIMESTAMPTag stamp{};
    CDateTime now;
    tm local{};
    long offset = 0;
    // On failure the stamp is returned all zero. The UTC offset is not used, so the fields hold
    // local time.
    if (now.SetCurrentTime() != 0 || now.GetLocalTime(local, offset) != 0) return stamp;
    stamp.year = static_cast<uint16_t>(local.tm_year + 1900);
    stamp.month = static_cast<uint8_t>(local.tm_mon + 1);
    stamp.day = static_cast<uint8_t>(local.tm_mday);
    stamp.hour = static_cast<uint8_t>(local.tm_hour);
    stamp.minute = static_cast<uint8_t>(local.tm_min);
    stamp.second = static_cast<uint8_t>(local.tm_sec);
    stamp.quarterMilliSecond = 0;
    return stamp;
}

bool TruncateMXFFile(const char* path, long long length) {
    if (!path || length < 0) return false;
    // A length beyond the current end extends the file with zero bytes instead of failing.
    return ::truncate(path, static_cast<off_t>(length)) == 0;
}
