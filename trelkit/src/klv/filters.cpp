/*
 * Passes KLV events down a chain of handlers and adds work at some points on the way. The plain
 * filter and the forwarder hand events on unchanged, the action filter does the same between a
 * hook before and a hook after, and the fill item filter inspects the keys of individual items and
 * warns about versions it does not expect. The answers of start events travel back up from the
 * last handler, so each layer must return what it got. The warning flag is state that lasts for
 * one stream and is cleared by startStream.
 */
#include "trelkit/klv/filters.h"

#include <type_traits>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"

KLVHandler* KLVFilter::getHandler() const {
    // The forwarded events and setLocator fetch the handler through here, so a filter with none
    // attached fails this check at its first event.
    util::assertion_check(m_Handler != nullptr, "handler is present");
    return m_Handler;
}

// Every event of a forwarding class, passed on to TARGET with its arguments and answer.
#define TRELKIT_FORWARD_EVENTS(CLASS, TARGET)                                                                      \
    void CLASS::startStream(bool accurateLengths) { TARGET->startStream(accurateLengths); }                       \
    void CLASS::endStream(bool aborted) { TARGET->endStream(aborted); }                                            \
    void CLASS::changeBERLengthForm(uint8_t form) { TARGET->changeBERLengthForm(form); }                           \
    bool CLASS::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {                  \
        return TARGET->startIndividualItem(key, length, buffer);                                                   \
    }                                                                                                              \
    void CLASS::endIndividualItem(const KLVKey& key) { TARGET->endIndividualItem(key); }                           \
    bool CLASS::startLabel(const KLVKey& key) { return TARGET->startLabel(key); }                                  \
    void CLASS::endLabel(const KLVKey& key) { TARGET->endLabel(key); }                                             \
    bool CLASS::startUniversalSet(const KLVKey& key, uint64_t length) { return TARGET->startUniversalSet(key, length); } \
    void CLASS::endUniversalSet(const KLVKey& key) { TARGET->endUniversalSet(key); }                               \
    bool CLASS::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {         \
        return TARGET->startLocalSet(key, length, tagType, lengthType);                                            \
    }                                                                                                              \
    void CLASS::endLocalSet(const KLVKey& key) { TARGET->endLocalSet(key); }                                       \
    bool CLASS::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {                            \
        return TARGET->startLocalItem(tag, length, buffer);                                                        \
    }                                                                                                              \
    void CLASS::endLocalItem(uint32_t tag) { TARGET->endLocalItem(tag); }                                          \
    bool CLASS::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) {                 \
        return TARGET->startFixedLengthPack(key, length, buffer);                                                  \
    }                                                                                                              \
    void CLASS::endFixedLengthPack(const KLVKey& key) { TARGET->endFixedLengthPack(key); }                         \
    bool CLASS::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {                 \
        return TARGET->startVariableLengthPack(key, length, lengthType);                                           \
    }                                                                                                              \
    void CLASS::endVariableLengthPack(const KLVKey& key) { TARGET->endVariableLengthPack(key); }                   \
    bool CLASS::startPackItem(uint64_t length, unsigned char*& buffer) { return TARGET->startPackItem(length, buffer); } \
    void CLASS::endPackItem() { TARGET->endPackItem(); }                                                           \
    bool CLASS::startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) {            \
        return TARGET->startWrapper(key, length, simple, buffer);                                                  \
    }                                                                                                              \
    void CLASS::endWrapper(const KLVKey& key) { TARGET->endWrapper(key); }                                         \
    void CLASS::value(const unsigned char* data, uint64_t size) { TARGET->value(data, size); }

// Written by hand because the macro's list leaves it out. The locator is handed down unchanged, so
// the handlers below read the position kept by whichever object supplied it.
void DullKLVFilter::setLocator(Locator* locator) { getHandler()->setLocator(locator); }
// The target expression is pasted into each body, so getHandler() runs, with its check, at every
// event, and a handler exchanged between two events takes effect at the next one.
TRELKIT_FORWARD_EVENTS(DullKLVFilter, getHandler())

void KLVForwarder::setLocator(Locator* locator) { target()->setLocator(locator); }
TRELKIT_FORWARD_EVENTS(KLVForwarder, target())

// ActionKLVFilter: the forwarding implementation between the two hooks.
template <typename Event>
auto ActionKLVFilter::around(Event event) -> decltype(event()) {
    beforeEvent();
    // A void result cannot be held in a variable, so void events need a branch of their own,
    // chosen at compile time.
    if constexpr (std::is_void_v<decltype(event())>) {
        event();
        afterEvent();
    } else {
        // The answer is held so that afterEvent() runs once the handler has finished but before
        // the caller sees the answer. If the event throws, afterEvent() is skipped, so it cannot
        // be relied on for cleanup.
        auto answer = event();
        afterEvent();
        return answer;
    }
}

// The qualified call is needed: an unqualified one would dispatch to the override that is running
// and recurse without end. Capturing by reference lets a buffer pointer set by the handler reach
// the caller's variable. The lambda runs before around() returns, so the references stay valid.
#define TRELKIT_AROUND(CALL) around([&] { return DullKLVFilter::CALL; })
void ActionKLVFilter::startStream(bool accurateLengths) { TRELKIT_AROUND(startStream(accurateLengths)); }
void ActionKLVFilter::endStream(bool aborted) { TRELKIT_AROUND(endStream(aborted)); }
void ActionKLVFilter::changeBERLengthForm(uint8_t form) { TRELKIT_AROUND(changeBERLengthForm(form)); }
// Both hooks are called without arguments and cannot tell this event from another, so work that
// depends on the key or the length does not fit in them.
bool ActionKLVFilter::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    return TRELKIT_AROUND(startIndividualItem(key, length, buffer));
}
void ActionKLVFilter::endIndividualItem(const KLVKey& key) { TRELKIT_AROUND(endIndividualItem(key)); }
bool ActionKLVFilter::startLabel(const KLVKey& key) { return TRELKIT_AROUND(startLabel(key)); }
void ActionKLVFilter::endLabel(const KLVKey& key) { TRELKIT_AROUND(endLabel(key)); }
bool ActionKLVFilter::startUniversalSet(const KLVKey& key, uint64_t length) {
    return TRELKIT_AROUND(startUniversalSet(key, length));
}
void ActionKLVFilter::endUniversalSet(const KLVKey& key) { TRELKIT_AROUND(endUniversalSet(key)); }
bool ActionKLVFilter::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    return TRELKIT_AROUND(startLocalSet(key, length, tagType, lengthType));
}
void ActionKLVFilter::endLocalSet(const KLVKey& key) { TRELKIT_AROUND(endLocalSet(key)); }
bool ActionKLVFilter::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {
    return TRELKIT_AROUND(startLocalItem(tag, length, buffer));
}
void ActionKLVFilter::endLocalItem(uint32_t tag) { TRELKIT_AROUND(endLocalItem(tag)); }
bool ActionKLVFilter::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    return TRELKIT_AROUND(startFixedLengthPack(key, length, buffer));
}
void ActionKLVFilter::endFixedLengthPack(const KLVKey& key) { TRELKIT_AROUND(endFixedLengthPack(key)); }
bool ActionKLVFilter::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {
    return TRELKIT_AROUND(startVariableLengthPack(key, length, lengthType));
}
void ActionKLVFilter::endVariableLengthPack(const KLVKey& key) { TRELKIT_AROUND(endVariableLengthPack(key)); }
bool ActionKLVFilter::startPackItem(uint64_t length, unsigned char*& buffer) {
    return TRELKIT_AROUND(startPackItem(length, buffer));
}
void ActionKLVFilter::endPackItem() { TRELKIT_AROUND(endPackItem()); }
bool ActionKLVFilter::startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) {
    return TRELKIT_AROUND(startWrapper(key, length, simple, buffer));
}
void ActionKLVFilter::endWrapper(const KLVKey& key) { TRELKIT_AROUND(endWrapper(key)); }
void ActionKLVFilter::value(const unsigned char* data, uint64_t size) { TRELKIT_AROUND(value(data, size)); }

// Byte 7, counted from 0 and 0x01 here, is the place check() reads a version from. codeFillItem()
// sends this same constant, so the fill items it codes carry version 1.
const KLVKey KLVFillItemKey = {{0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00}};

namespace klvutil {
bool isFillItemKey(const KLVKey& key) { return key == KLVFillItemKey; }
}  // namespace klvutil

void KLVFillItemKeyFilter::startStream(bool accurateLengths) {
    // Allows one warning per stream; without the reset, a filter used for a second stream would
    // stay silent if the first had warned.
    m_Warned = false;
    DullKLVFilter::startStream(accurateLengths);
}

bool KLVFillItemKeyFilter::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    // An unexpected version does not turn the item down: check() returns nothing, and the item is
    // forwarded with the key it came with.
    check(key);
    return DullKLVFilter::startIndividualItem(key, length, buffer);
}

void KLVFillItemKeyFilter::endIndividualItem(const KLVKey& key) {
    check(key);
    DullKLVFilter::endIndividualItem(key);
}

void KLVFillItemKeyFilter::check(const KLVKey& key) {
    if (m_Warned || !klvutil::isFillItemKey(key)) return;
    const uint8_t version = key[7];
    // An expected version of 0 accepts two versions: 1 and 2 pass, 3 warns. Any other setting
    // demands that exact version, so with m_Expected at 2 a key of version 1 warns.
    const bool expected = m_Expected == 0 ? (version == 1 || version == 2) : version == m_Expected;
    if (expected) return;
    // Set even when no error handler is attached, so one attached later in the same stream hears
    // nothing about further fill items.
    m_Warned = true;
    if (m_Errors != nullptr) {
        m_Errors->warning(klvutil::UNEXPECTED_FILL_VERSION,
                          "unexpected fill item key version" + klvutil::hexByteSuffix(version));
    }
}
