// System items between the generic container and the caller: the writer's pair of SDTI-CP and proxy
// system coders over one generic-container system coder, the readers' router of system item
// elements to the SDTI-CP or the proxy parser, and the package metadata a caller gives and reads
// per edit unit (the clip's UMID, and free bytes that may carry an essence mark).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trelkit/api/interfaces.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/proxy_system.h"
#include "trelkit/mxf/sdti_cp.h"

// The API's names of the file layer's proxy system item coder and parser.
typedef MXFLissendraProxySystemCoder MXFPDProxySystemCoder;
typedef MXFLissendraProxySystemParser MXFPDProxySystemParser;

class TrelkitSystemCoder {
public:
    explicit TrelkitSystemCoder(MXFGCSystemCoder* systemCoder);
    ~TrelkitSystemCoder();

    MXFSDTICPSystemHandler* getSDTICPSystemHandler();
    MXFPDProxySystemHandler* getPDProxySystemHandler();

private:
    std::unique_ptr<MXFSDTICPSystemCoder> m_SDTICP;
    std::unique_ptr<MXFPDProxySystemCoder> m_Proxy;
};

// Generic-container system item elements of element type 02 go to the proxy parser, every other
// system element to the SDTI-CP parser; the parser chosen by wantsSystemElement takes the element
// that follows ("current handler is present" when it is absent). The error handler, when set,
// reaches both parsers, also those made before it was set.
class TrelkitSystemParser : public MXFGCSystemHandler {
public:
    TrelkitSystemParser();
    ~TrelkitSystemParser() override;

    bool wantsSystemElement(const KLVKey& key) override;
    void systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) override;
    void systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) override;
    void systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) override;
    virtual void setErrorHandler(ErrorHandler* errors);
    virtual void setSDTICPSystemHandler(MXFSDTICPSystemHandler* handler);
    virtual void setPDProxySystemHandler(MXFPDProxySystemHandler* handler);

private:
    MXFGCSystemHandler& current();

    ErrorHandler* m_Errors = nullptr;
    std::unique_ptr<MXFSDTICPSystemParser> m_SDTICP;
    std::unique_ptr<MXFPDProxySystemParser> m_Proxy;
    MXFGCSystemHandler* m_Current = nullptr;
};

// Package metadata items (tag, bytes): 0x83 the UMID, 0x88 free bytes.
typedef klvutil::local_items_t TrelkitPackageMetadata;

// (0x83, the UMID's 32 or 64 bytes), then (0x88, bytes) unless the bytes are empty.
TrelkitPackageMetadata createTrelkitPackageMetadata(const UMID& umid, const std::vector<unsigned char>& bytes);
// The last UMID item ("valid size" unless 32 or 64 bytes; a basic UMID of zeros when none) and the
// last free-bytes item (empty when none); other tags are skipped.
std::pair<UMID, std::vector<unsigned char>> parseTrelkitPackageMetadata(const TrelkitPackageMetadata& items);
// One essence-mark KLV packet (short BER length below 128 bytes, else 0x83 and three bytes); empty
// text gives no bytes. Narrow text is stored a byte per character; wide text as UTF-16BE under the
// wide essence-mark key.
std::vector<unsigned char> createTrelkitPackageKLVMetadata(const std::string& text);
std::vector<unsigned char> createTrelkitPackageKLVMetadata(const std::wstring& text);
// The text of the last essence-mark packet among the bytes' KLV packets; empty when there is none.
// Narrow bytes 0x80 to 0xFF read as U+0080 to U+00FF.
std::wstring parseTrelkitPackageKLVMetadata(const std::vector<unsigned char>& bytes);
