/*
 * Builds the 16-byte identifiers under which the reader and the filters report conditions, and the
 * text suffixes added to their messages.
 */
#include "trelkit/klv/errors.h"

#include <sstream>

namespace klvutil {

MXFUID conditionId(uint8_t family, uint8_t group, uint8_t item) {
    // Shared by each identifier, so two of them differ only in family, group and item:
    // UNHANDLED_KEY starts 4C 4B 00 01 and INVALID_BER_LONG_FORM 4C 4B 00 02, both followed by
    // these twelve bytes.
    static const unsigned char kTail[12] = {0x95, 0xd8, 0x11, 0xe1, 0xbb, 0xb2, 0x10, 0x9a, 0xdd, 0x4a, 0xc6, 0x8c};
    unsigned char bytes[16] = {0x4c, family, group, item};
    std::memcpy(bytes + 4, kTail, 12);
    return MXFUID::fromBytes(bytes);
}

const MXFUID STREAM_FAMILY = conditionId(0x4a, 0, 0);
const MXFUID STREAM_FAILED = conditionId(0x4a, 0, 1);
const MXFUID KLV_CODING_FAMILY = conditionId(0x4b, 0, 0);
const MXFUID UNHANDLED_KEY = conditionId(0x4b, 0, 1);
const MXFUID INVALID_BER_LONG_FORM = conditionId(0x4b, 0, 2);
const MXFUID INCORRECT_GROUP_LENGTH = conditionId(0x4b, 0, 3);
const MXFUID UNEXPECTED_FILL_VERSION = conditionId(0x4b, 0, 4);

std::string hexByteSuffix(uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = " - 0x";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
    return text;
}

std::string keySuffix(const KLVKey& key) {
    std::ostringstream text;
    text << " - " << key;
    return text.str();
}

}  // namespace klvutil
