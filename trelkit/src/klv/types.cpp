/*
 * Orders and compares 16-byte KLV keys without their version byte and prints them as dotted hex.
 */
#include "trelkit/klv/types.h"

#include <iomanip>
#include <ostream>

namespace {

// Byte 7 is the version byte of SMPTE labels: keys compare without it.
int compareIgnoringVersion(const KLVKey& a, const KLVKey& b) {
    // Bytes 0 to 6 and 8 to 15 decide. Index 7 is skipped, so two keys that differ only there
    // count as one key in a std::map.
    const int head = std::memcmp(a.bytes, b.bytes, 7);
    if (head != 0) return head;
    return std::memcmp(a.bytes + 8, b.bytes + 8, 8);
}

}  // namespace

bool operator==(const KLVKey& a, const KLVKey& b) { return compareIgnoringVersion(a, b) == 0; }
bool operator!=(const KLVKey& a, const KLVKey& b) { return compareIgnoringVersion(a, b) != 0; }
bool operator<(const KLVKey& a, const KLVKey& b) { return compareIgnoringVersion(a, b) < 0; }

std::ostream& operator<<(std::ostream& out, const KLVKey& key) {
    const std::ios_base::fmtflags flags = out.flags();
    const char fill = out.fill();
    out << std::hex << std::uppercase << std::setfill('0');
    for (int i = 0; i < 16; ++i) {
        if (i != 0) out << '.';
        out << std::setw(2) << static_cast<unsigned>(key.bytes[i]);
    }
    // Restored because hex, uppercase and the fill character persist on the caller's stream;
    // setw() lapses by itself.
    out.flags(flags);
    out.fill(fill);
    return out;
}
