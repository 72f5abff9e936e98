// Filters pass KLV events on to the next handler of a chain; a filter never owns that handler.
#pragma once

#include <cstdint>

#include "trelkit/klv/handler.h"

class KLVFilter : public KLVHandler {
public:
    explicit KLVFilter(KLVHandler* handler = nullptr) : m_Handler(handler) {}
    virtual void setHandler(KLVHandler* handler) { m_Handler = handler; }
    // "handler is present" when there is none.
    virtual KLVHandler* getHandler() const;

private:
    KLVHandler* m_Handler;
};

// Forwards every event unchanged and returns the handler's answer.
class DullKLVFilter : public KLVFilter {
public:
    explicit DullKLVFilter(KLVHandler* handler = nullptr) : KLVFilter(handler) {}

    void setLocator(Locator* locator) override;
    TRELKIT_KLV_EVENT_OVERRIDES
};

// Calls beforeEvent and afterEvent around every event but setLocator. An exception from the
// handler skips afterEvent.
class ActionKLVFilter : public DullKLVFilter {
public:
    explicit ActionKLVFilter(KLVHandler* handler = nullptr) : DullKLVFilter(handler) {}
    virtual void beforeEvent() = 0;
    virtual void afterEvent() = 0;

    TRELKIT_KLV_EVENT_OVERRIDES

private:
    template <typename Event>
    auto around(Event event) -> decltype(event());
};

// Passes every event to the handler that `target` answers, without a presence check.
class KLVForwarder : public KLVHandler {
public:
    void setLocator(Locator* locator) override;
    TRELKIT_KLV_EVENT_OVERRIDES

    virtual KLVHandler* target() = 0;
};

// 06 0E 2B 34 01 01 01 01 03 01 02 10 01 00 00 00.
extern const KLVKey KLVFillItemKey;
namespace klvutil {
// Equal to KLVFillItemKey in every byte but byte 7.
bool isFillItemKey(const KLVKey& key);
}  // namespace klvutil

// Watches the version byte of fill item keys: with an expected version of 0 it must be 1 or 2,
// otherwise equal to it. The first mismatch of a stream gives one warning (4c4b0004); keys pass
// on unchanged.
class KLVFillItemKeyFilter : public DullKLVFilter {
public:
    explicit KLVFillItemKeyFilter(uint8_t expectedVersion) : m_Expected(expectedVersion) {}
    KLVFillItemKeyFilter(KLVHandler* handler, uint8_t expectedVersion)
        : DullKLVFilter(handler), m_Expected(expectedVersion) {}
    void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }

    void startStream(bool accurateLengths) override;
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void endIndividualItem(const KLVKey& key) override;

private:
    void check(const KLVKey& key);

    uint8_t m_Expected;
    ErrorHandler* m_Errors = nullptr;
    bool m_Warned = false;
};
