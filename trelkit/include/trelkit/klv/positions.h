// Stream positions for a chain of handlers (asked of a seekable stream, or counted from the
// events), and fill items that end a span of the stream on an alignment or at a length.
#pragma once

#include <cstdint>
#include <istream>

#include "trelkit/klv/filters.h"

// Counts the bytes the events stand for; serves non-seekable input and every output chain.
class KLVMonitor : public KLVFilter {
public:
    class MonitoredLocator : public Locator {
    public:
        std::streampos getPosition() const override { return std::streampos(m_Offset); }
        void reset() { m_Offset = 0; }
        void advance(uint64_t bytes) { m_Offset += static_cast<std::streamoff>(bytes); }

    private:
        std::streamoff m_Offset = 0;
    };

    explicit KLVMonitor(KLVHandler* handler = nullptr) : KLVFilter(handler) {}

    void setLocator(Locator*) override {}
    TRELKIT_KLV_EVENT_OVERRIDES

    MonitoredLocator* getLocator() { return &m_Locator; }
    void resetPosition() { m_Locator.reset(); }
    // Size of the current BER length field; "BER length form has been reported" before any form.
    unsigned getBERLengthSize() const;

private:
    bool declined(bool answer, uint64_t length);
    void setItemCoding(uint32_t lengthType);
    void endGroup();

    MonitoredLocator m_Locator;
    uint8_t m_BERSize = 0;
    uint8_t m_TagSize = 0;
    uint8_t m_ItemLengthSize = 0;
    bool m_BERItems = false;
    uint64_t m_Pending = 0;
};

// Asks a seekable input stream for its read position before every event.
class KLVTeller : public KLVFilter {
public:
    explicit KLVTeller(std::istream& in, KLVHandler* handler = nullptr) : KLVFilter(handler), m_In(in) {}

    void setLocator(Locator*) override {}
    TRELKIT_KLV_EVENT_OVERRIDES

    InputLocator* getLocator() { return &m_Locator; }

private:
    void update();

    std::istream& m_In;
    InputLocator m_Locator;
};

// Appends fill items so that a filled item (the bytes between startFilledItem and endFilledItem)
// ends on a multiple of the alignment (mode other than 1) or is exactly the padded length (mode 1).
class KLVFiller : public DullKLVFilter {
public:
    explicit KLVFiller(KLVHandler* handler = nullptr) : DullKLVFilter(handler) {}

    void setLocator(Locator* locator) override { m_Locator = locator; }
    void endStream(bool aborted) override;
    void changeBERLengthForm(uint8_t form) override;

    Locator* getLocator() const;  // "locator is present"
    void setFilling(int mode, uint64_t alignment, uint64_t paddedLength);
    int getFillingMode() const { return m_Mode; }
    uint64_t getAlignment() const { return m_Alignment; }
    uint64_t getPaddedLength() const { return m_PaddedLength; }
    void startFilledItem();
    void endFilledItem();
    // Moves the start of the filled item to the current position.
    void restartFilledItem();

private:
    std::streamoff position() const;

    Locator* m_Locator = nullptr;
    uint8_t m_Form = 0x80;
    int m_Mode = 0;
    uint64_t m_Alignment = 0;
    uint64_t m_PaddedLength = 0;
    std::streamoff m_Start = 0;
    bool m_InFilledItem = false;
};

// A whole stream as one filled item: a partition's header metadata or index section.
class KLVStreamPadder : public KLVFiller {
public:
    explicit KLVStreamPadder(KLVHandler* handler = nullptr) : KLVFiller(handler) {}
    void startStream(bool accurateLengths) override;
    void endStream(bool aborted) override;
};

namespace klvutil {
// Bytes a fill item adds besides its value in `form`: 17 for the short form, 17 + n for 0x80 + n.
uint64_t fillItemOverhead(uint8_t form);
// Sends one fill item of `length` zero value bytes in `form` to the handler.
void codeFillItem(KLVHandler& handler, uint64_t length, uint8_t form);
}  // namespace klvutil
