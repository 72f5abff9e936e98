// Index table segments between KLV events and segment records: a parser of one partition's index
// stream, which resolves tags through the static primer whatever primer the file has, and a coder
// that writes each segment on a grid of fixed size.
#pragma once

#include <cstdint>
#include <memory>

#include "trelkit/klv/positions.h"
#include "trelkit/mxf/index_values.h"
#include "trelkit/mxf/metadata_coding.h"

class MXFIndexHandler {
public:
    virtual ~MXFIndexHandler() = default;
    virtual void startIndex() = 0;
    virtual void endIndex() = 0;
    virtual void handle(const MXFIndexTableSegment& segment) = 0;
};

// Missing required properties and undecodable values are reported and the segment still handed
// on, an undecodable value's words and byte in its Damage; so are the consistency conditions
// between the counts. The handler is not owned.
class MXFIndexParser : public MXFPrimedSetParser {
public:
    explicit MXFIndexParser(MXFIndexHandler* handler) : m_Handler(handler) {}

    void startStream(bool accurateLengths) override;
    void endStream(bool aborted) override;
    void setLocator(Locator* locator) override;
    void changeBERLengthForm(uint8_t form) override { m_Form = form; }
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override;

    const std::map<uint16_t, KLVKey>& getPrimer() override;
    bool wantsSet(const KLVKey& key) override;
    void handleSet(const MXFPrimedSet& set) override;

private:
    void checkLengths(const MXFPrimedSet& set, MXFIndexTableSegment& segment) const;

    MXFIndexHandler* m_Handler;
    Locator* m_Where = nullptr;
    uint8_t m_Form = 0x80;
    int64_t m_SetPosition = -1;
};

// Each segment starts on a multiple of the alignment (512 unless set otherwise before startIndex),
// counted from startIndex; fill items make up the difference. The output is not owned.
class MXFIndexCoder : public MXFIndexHandler {
public:
    explicit MXFIndexCoder(KLVHandler* output);
    ~MXFIndexCoder() override;

    void startIndex() override;  // "before start"
    void endIndex() override;
    void handle(const MXFIndexTableSegment& segment) override;  // "before index table segment"

    virtual void setAlignment(uint64_t bytes) { m_Alignment = bytes; }
    // Whether properties at their default value (zero, empty) are written all the same.
    virtual bool codesDefaultProperties() { return true; }

private:
    std::unique_ptr<KLVMonitor> m_Monitor;
    std::unique_ptr<KLVFiller> m_Filler;
    uint64_t m_Alignment = 512;
    bool m_Started = false;
};
