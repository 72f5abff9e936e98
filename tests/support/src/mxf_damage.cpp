#include "vesk_test/mxf_damage.h"

#include <algorithm>

namespace vesk_test {

namespace {

uint64_t BigEndian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

size_t RaiseMxfDurations(std::vector<uint8_t>& bytes, const std::function<int64_t(int64_t)>& raise) {
    static const uint8_t kKeyPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    size_t rewritten = 0;
    uint64_t at = 0;
    while (at + 17 <= bytes.size() && std::equal(kKeyPrefix, kKeyPrefix + 4, bytes.begin() + int64_t(at))) {
        const uint8_t ber = bytes[at + 16];
        const size_t lengthBytes = ber < 0x80 ? 0 : ber & 0x7F;
        if (lengthBytes > 8 || at + 17 + lengthBytes > bytes.size()) break;
        const uint64_t length = lengthBytes == 0 ? ber : BigEndian(&bytes[at + 17], lengthBytes);
        const uint64_t value = at + 17 + lengthBytes;
        if (length > bytes.size() - value) break;
        // A local set: two-byte tags and two-byte lengths.
        if (bytes[at + 4] == 0x02 && bytes[at + 5] == 0x53) {
            for (uint64_t item = value; item + 4 <= value + length;) {
                const uint64_t tag = BigEndian(&bytes[item], 2), size = BigEndian(&bytes[item + 2], 2);
                if (item + 4 + size > value + length) break;
                if ((tag == 0x0202 || tag == 0x3002 || tag == 0x3F0D) && size == 8) {
                    const auto old = static_cast<int64_t>(BigEndian(&bytes[item + 4], 8));
                    if (old > 0) {
                        const auto raised = static_cast<uint64_t>(raise(old));
                        for (int i = 0; i < 8; ++i) bytes[item + 4 + size_t(i)] = uint8_t(raised >> (56 - 8 * i));
                        ++rewritten;
                    }
                }
                item += 4 + size;
            }
        }
        at = value + length;
    }
    return rewritten;
}

std::vector<uint8_t> ZeroFilledFrom(std::vector<uint8_t> bytes, uint64_t from) {
    std::fill(bytes.begin() + int64_t(std::min<uint64_t>(from, bytes.size())), bytes.end(), uint8_t(0));
    return bytes;
}

}  // namespace vesk_test
