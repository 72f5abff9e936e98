// The proxy stream's system item: per edit unit a frame count and the timecodes of those frames,
// a local set with 2-byte tags and lengths, coded through the generic-container system coder and
// parsed from the generic-container splitter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/mxf/gc.h"

typedef std::array<unsigned char, 8> MXFProxyTimecode;  // passed through as stored

class MXFLissendraProxySystemHandler {
public:
    virtual ~MXFLissendraProxySystemHandler() = default;
    virtual void systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>& timecodes) = 0;
};

class MXFLissendraProxySystemCoder : public MXFLissendraProxySystemHandler {
public:
    explicit MXFLissendraProxySystemCoder(MXFGCSystemHandler* systemCoder) : m_SystemCoder(systemCoder) {}
    void systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>& timecodes) override;

private:
    MXFGCSystemHandler* m_SystemCoder;
};

// Reports what it finds wrong and hands every set's values on; only a set with another key and the
// two pack forms stop it.
class MXFLissendraProxySystemParser : public MXFGCSystemHandler {
public:
    explicit MXFLissendraProxySystemParser(MXFLissendraProxySystemHandler* handler) : m_Handler(handler) {}

    bool wantsSystemElement(const KLVKey& key) override;
    void systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) override;
    void systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) override;
    void systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) override;
    void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }

private:
    MXFLissendraProxySystemHandler* m_Handler;
    ErrorHandler* m_Errors = nullptr;
};

namespace mxfkeys {
inline constexpr KLVKey PROXY_SYSTEM_ITEM =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x14, 0x02, 0x01, 0x00});
}  // namespace mxfkeys

namespace proxy_conditions {
extern const MXFUID FAMILY;             // 4c510000
extern const MXFUID INVALID_ELEMENT;    // 4c510001
extern const MXFUID REPEATED_ITEM;      // 4c510002
extern const MXFUID UNRECOGNIZED_ITEM;  // 4c510003
extern const MXFUID MISSING_ITEM;       // 4c510004
extern const MXFUID INVALID_VALUE;      // 4c510005
}  // namespace proxy_conditions

namespace mxfutil {
// The proxy stream's bit rate: 1536000.
uint32_t defaultBitRate();
}  // namespace mxfutil
