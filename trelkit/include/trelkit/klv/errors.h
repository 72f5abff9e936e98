// The KLV layer's exception and its condition identifiers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "trelkit/klv/types.h"

namespace klvutil {

// 4c FF GG NN 95 d8 11 e1 bb b2 10 9a dd 4a c6 8c: family, group and item.
MXFUID conditionId(uint8_t family, uint8_t group, uint8_t item);

extern const MXFUID STREAM_FAMILY;             // 4c4a0000: stream input and output
extern const MXFUID STREAM_FAILED;             // 4c4a0001
extern const MXFUID KLV_CODING_FAMILY;         // 4c4b0000: KLV coding
extern const MXFUID UNHANDLED_KEY;             // 4c4b0001
extern const MXFUID INVALID_BER_LONG_FORM;     // 4c4b0002
extern const MXFUID INCORRECT_GROUP_LENGTH;    // 4c4b0003
extern const MXFUID UNEXPECTED_FILL_VERSION;   // 4c4b0004

// Malformed KLV or a failed stream: the message and its condition identifier.
class parse_error : public std::runtime_error {
public:
    parse_error(const std::string& message, const MXFUID& id) : std::runtime_error(message), m_Id(id) {}
    const MXFUID& id() const { return m_Id; }

private:
    MXFUID m_Id;
};

// " - 0x" and the byte as two upper-case hexadecimal digits.
std::string hexByteSuffix(uint8_t byte);
// " - " and the dotted key.
std::string keySuffix(const KLVKey& key);

}  // namespace klvutil
