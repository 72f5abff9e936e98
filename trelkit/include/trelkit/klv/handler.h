// The KLV event interface every part of the kit exchanges packets through, the position source
// that accompanies the events, and the kit's report receiver.
#pragma once

#include <cstdint>
#include <ios>
#include <string>

#include "trelkit/klv/types.h"

// Where the current event stands in its stream (offset -1: unknown). During a start event the
// position is at the start of the value; during `value` after the bytes delivered; during an end
// event after the whole packet.
class Locator {
public:
    virtual ~Locator() = default;
    virtual std::streampos getPosition() const = 0;
};

// A Locator whose position its owner sets.
class InputLocator : public Locator {
public:
    std::streampos getPosition() const override { return m_Position; }
    void setPosition(std::streampos position) { m_Position = position; }

private:
    std::streampos m_Position = std::streampos(std::streamoff(-1));
};

// Receives the kit's reports, each under a 16-byte condition identifier. Warnings and errors leave
// the operation running; a fatal error is followed by an exception that abandons it.
class ErrorHandler {
public:
    virtual ~ErrorHandler() = default;
    virtual void setLocator(Locator* locator) = 0;
    virtual void startDocument() = 0;
    virtual void endDocument() = 0;  // also when the pass fails
    virtual void warning(const MXFUID& id, const std::string& message) = 0;
    virtual void error(const MXFUID& id, const std::string& message) = 0;
    virtual void fatalError(const MXFUID& id, const std::string& message) = 0;
};

// A start event answers whether the content is wanted; false makes the reader skip it. A handler
// that wants a value may set `buffer` (null on entry) to memory of at least `length` bytes; the
// value is then read into it. Every start event is followed by its end event.
class KLVHandler {
public:
    virtual ~KLVHandler() = default;
    virtual void setLocator(Locator* locator) = 0;
    virtual void startStream(bool accurateLengths) = 0;
    virtual void endStream(bool aborted) = 0;
    // 0x01: short form; 0x81 to 0x88: long form with that many length octets.
    virtual void changeBERLengthForm(uint8_t form) = 0;
    virtual bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) = 0;
    virtual void endIndividualItem(const KLVKey& key) = 0;
    virtual bool startLabel(const KLVKey& key) = 0;
    virtual void endLabel(const KLVKey& key) = 0;
    virtual bool startUniversalSet(const KLVKey& key, uint64_t length) = 0;
    virtual void endUniversalSet(const KLVKey& key) = 0;
    // tagType 0, 1, 2: 1-, 2-, 4-byte tags; lengthType 0 BER, 1, 2, 3: 1-, 2-, 4-byte lengths.
    virtual bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) = 0;
    virtual void endLocalSet(const KLVKey& key) = 0;
    virtual bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) = 0;
    virtual void endLocalItem(uint32_t tag) = 0;
    virtual bool startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) = 0;
    virtual void endFixedLengthPack(const KLVKey& key) = 0;
    virtual bool startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) = 0;
    virtual void endVariableLengthPack(const KLVKey& key) = 0;
    virtual bool startPackItem(uint64_t length, unsigned char*& buffer) = 0;
    virtual void endPackItem() = 0;
    virtual bool startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) = 0;
    virtual void endWrapper(const KLVKey& key) = 0;
    virtual void value(const unsigned char* data, uint64_t size) = 0;
};

// The KLVHandler events after setLocator, declared as overrides: for classes that handle them all.
#define TRELKIT_KLV_EVENT_OVERRIDES                                                                       \
    void startStream(bool accurateLengths) override;                                                      \
    void endStream(bool aborted) override;                                                                \
    void changeBERLengthForm(uint8_t form) override;                                                      \
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;        \
    void endIndividualItem(const KLVKey& key) override;                                                   \
    bool startLabel(const KLVKey& key) override;                                                          \
    void endLabel(const KLVKey& key) override;                                                            \
    bool startUniversalSet(const KLVKey& key, uint64_t length) override;                                  \
    void endUniversalSet(const KLVKey& key) override;                                                     \
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override; \
    void endLocalSet(const KLVKey& key) override;                                                         \
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) override;                  \
    void endLocalItem(uint32_t tag) override;                                                             \
    bool startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;       \
    void endFixedLengthPack(const KLVKey& key) override;                                                  \
    bool startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) override;       \
    void endVariableLengthPack(const KLVKey& key) override;                                               \
    bool startPackItem(uint64_t length, unsigned char*& buffer) override;                                 \
    void endPackItem() override;                                                                          \
    bool startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) override;  \
    void endWrapper(const KLVKey& key) override;                                                          \
    void value(const unsigned char* data, uint64_t size) override;

// Does nothing and declines every content: the base of handlers that care for a few events.
class DullKLVHandler : public KLVHandler {
public:
    void setLocator(Locator*) override {}
    void startStream(bool) override {}
    void endStream(bool) override {}
    void changeBERLengthForm(uint8_t) override {}
    bool startIndividualItem(const KLVKey&, uint64_t, unsigned char*&) override { return false; }
    void endIndividualItem(const KLVKey&) override {}
    bool startLabel(const KLVKey&) override { return false; }
    void endLabel(const KLVKey&) override {}
    bool startUniversalSet(const KLVKey&, uint64_t) override { return false; }
    void endUniversalSet(const KLVKey&) override {}
    bool startLocalSet(const KLVKey&, uint64_t, uint32_t, uint32_t) override { return false; }
    void endLocalSet(const KLVKey&) override {}
    bool startLocalItem(uint32_t, uint64_t, unsigned char*&) override { return false; }
    void endLocalItem(uint32_t) override {}
    bool startFixedLengthPack(const KLVKey&, uint64_t, unsigned char*&) override { return false; }
    void endFixedLengthPack(const KLVKey&) override {}
    bool startVariableLengthPack(const KLVKey&, uint64_t, uint32_t) override { return false; }
    void endVariableLengthPack(const KLVKey&) override {}
    bool startPackItem(uint64_t, unsigned char*&) override { return false; }
    void endPackItem() override {}
    bool startWrapper(const KLVKey&, uint64_t, bool, unsigned char*&) override { return false; }
    void endWrapper(const KLVKey&) override {}
    void value(const unsigned char*, uint64_t) override {}
};
