/*
 * Tracks where in a stream the current KLV event lies and uses that position to insert fill items.
 * KLVMonitor adds up the encoded sizes of keys, tags, length fields and values, so it needs no
 * seeking but depends on accurate lengths; KLVTeller asks the input stream before each event. Both
 * hand their own locator to the next handler ahead of startStream. KLVFiller measures the stretch
 * from startFilledItem() to endFilledItem() through the locator it was given and sends a fill item
 * down when one is called for; KLVStreamPadder makes the whole stream one such stretch.
 */
#include "trelkit/klv/positions.h"

#include <algorithm>

#include "trelkit/klv/util.h"
#include "trelkit/klv/writer.h"

using util::assertion_check;

// ---- KLVMonitor --------------------------------------------------------------------------------

unsigned KLVMonitor::getBERLengthSize() const {
    assertion_check(m_BERSize != 0, "BER length form has been reported");
    return m_BERSize;
}

// A declined start leaves its content to be skipped without events: counted at the end event.
bool KLVMonitor::declined(bool answer, uint64_t length) {
    // What is accepted gets counted by the events inside it, so nothing is left pending. For a
    // declined item of 500 bytes no value() comes, and the 500 wait for the end event.
    m_Pending = answer ? 0 : length;
    return answer;
}

void KLVMonitor::setItemCoding(uint32_t lengthType) {
    m_BERItems = lengthType == 0;
    // Code 0 means BER lengths, sized like the current BER form; codes 1, 2 and 3 shift to fixed
    // fields of 1, 2 and 4 bytes.
    m_ItemLengthSize = static_cast<uint8_t>(m_BERItems ? m_BERSize : (1u << (lengthType - 1)));
}

void KLVMonitor::endGroup() {
    m_Locator.advance(m_Pending);
    // Cleared at once, because the end of an enclosing group also comes through here and would
    // count the same bytes again.
    m_Pending = 0;
}

void KLVMonitor::startStream(bool accurateLengths) {
    assertion_check(accurateLengths, "accurate monitoring is possible");
    getHandler()->setLocator(getLocator());
    getHandler()->startStream(accurateLengths);
    m_Pending = 0;
}

void KLVMonitor::endStream(bool aborted) {
    m_Locator.advance(m_Pending);
    getHandler()->endStream(aborted);
}

void KLVMonitor::changeBERLengthForm(uint8_t form) {
    // This is the size of the whole length field. With the high bit set, the low seven bits give
    // the number of bytes after the first, so 0x83 takes 1 + 3 = 4 bytes and 0x80 takes 1; a form
    // with the bit clear takes a single byte.
    m_BERSize = static_cast<uint8_t>((form & 0x80) ? (form & 0x7F) + 1 : 1);
    if (m_BERItems) m_ItemLengthSize = m_BERSize;
    getHandler()->changeBERLengthForm(form);
}

bool KLVMonitor::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    // The header is counted before the handler is told, so during a start event the locator points
    // at the first byte of the value: 16 bytes of key plus the length field, 20 in all with form
    // 0x83.
    m_Locator.advance(16 + m_BERSize);
    return declined(getHandler()->startIndividualItem(key, length, buffer), length);
}

bool KLVMonitor::startLabel(const KLVKey& key) {
    m_Locator.advance(16);
    return getHandler()->startLabel(key);
}

bool KLVMonitor::startUniversalSet(const KLVKey& key, uint64_t length) {
    m_Locator.advance(16 + m_BERSize);
    return declined(getHandler()->startUniversalSet(key, length), length);
}

bool KLVMonitor::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    m_Locator.advance(16 + m_BERSize);
    m_TagSize = static_cast<uint8_t>(tagType <= 2 ? 1u << tagType : 0);
    // Codes above 3 are treated as BER, which keeps setItemCoding() within the sizes it knows.
    setItemCoding(lengthType <= 3 ? lengthType : 0);
    return declined(getHandler()->startLocalSet(key, length, tagType, lengthType), length);
}

bool KLVMonitor::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {
    m_Locator.advance(m_TagSize + m_ItemLengthSize);
    return declined(getHandler()->startLocalItem(tag, length, buffer), length);
}

bool KLVMonitor::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    m_Locator.advance(16 + m_BERSize);
    return declined(getHandler()->startFixedLengthPack(key, length, buffer), length);
}

bool KLVMonitor::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {
    m_Locator.advance(16 + m_BERSize);
    setItemCoding(lengthType <= 3 ? lengthType : 0);
    return declined(getHandler()->startVariableLengthPack(key, length, lengthType), length);
}

bool KLVMonitor::startPackItem(uint64_t length, unsigned char*& buffer) {
    m_Locator.advance(m_ItemLengthSize);
    return declined(getHandler()->startPackItem(length, buffer), length);
}

bool KLVMonitor::startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) {
    m_Locator.advance(16 + m_BERSize);
    return declined(getHandler()->startWrapper(key, length, simple, buffer), length);
}

void KLVMonitor::endIndividualItem(const KLVKey& key) {
    // Skipped content is counted before the end event goes down, so the handler sees the position
    // behind the item even if it declined it.
    endGroup();
    getHandler()->endIndividualItem(key);
}
void KLVMonitor::endLabel(const KLVKey& key) { getHandler()->endLabel(key); }
void KLVMonitor::endUniversalSet(const KLVKey& key) {
    endGroup();
    getHandler()->endUniversalSet(key);
}
void KLVMonitor::endLocalSet(const KLVKey& key) {
    // From here on a form change must leave m_ItemLengthSize alone, until another group with BER
    // item lengths starts.
    m_BERItems = false;
    endGroup();
    getHandler()->endLocalSet(key);
}
void KLVMonitor::endLocalItem(uint32_t tag) {
    endGroup();
    getHandler()->endLocalItem(tag);
}
void KLVMonitor::endFixedLengthPack(const KLVKey& key) {
    endGroup();
    getHandler()->endFixedLengthPack(key);
}
void KLVMonitor::endVariableLengthPack(const KLVKey& key) {
    m_BERItems = false;
    endGroup();
    getHandler()->endVariableLengthPack(key);
}
void KLVMonitor::endPackItem() {
    endGroup();
    getHandler()->endPackItem();
}
void KLVMonitor::endWrapper(const KLVKey& key) {
    endGroup();
    getHandler()->endWrapper(key);
}
void KLVMonitor::value(const unsigned char* data, uint64_t size) {
    m_Locator.advance(size);
    getHandler()->value(data, size);
}

// ---- KLVTeller ---------------------------------------------------------------------------------

void KLVTeller::update() {
    const bool atEnd = m_In.eof();
    // tellg() fails on a stream with eofbit set, yet having reached the end is no error here, so
    // the bit is taken away for the query and put back afterwards.
    if (atEnd) m_In.clear(m_In.rdstate() & ~std::ios_base::eofbit);
    if (m_In.fail()) {
        m_In.setstate(std::ios_base::failbit);
        m_Locator.setPosition(std::streampos(std::streamoff(-1)));
    } else {
        m_Locator.setPosition(m_In.tellg());
    }
    if (atEnd) m_In.setstate(std::ios_base::eofbit);
}

void KLVTeller::startStream(bool accurateLengths) {
    getHandler()->setLocator(getLocator());
    update();
    getHandler()->startStream(accurateLengths);
}

// Every other event: the position first, then the event.
#define TRELKIT_TOLD(CALL) \
    update();              \
    return getHandler()->CALL

// The macro expands to two statements, so it has to fill a braced body; under an unbraced if, only
// update() would depend on the condition. Returning a void call is allowed in a void method, so
// one macro serves both kinds.
void KLVTeller::endStream(bool aborted) { TRELKIT_TOLD(endStream(aborted)); }
void KLVTeller::changeBERLengthForm(uint8_t form) { TRELKIT_TOLD(changeBERLengthForm(form)); }
bool KLVTeller::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    TRELKIT_TOLD(startIndividualItem(key, length, buffer));
}
void KLVTeller::endIndividualItem(const KLVKey& key) { TRELKIT_TOLD(endIndividualItem(key)); }
bool KLVTeller::startLabel(const KLVKey& key) { TRELKIT_TOLD(startLabel(key)); }
void KLVTeller::endLabel(const KLVKey& key) { TRELKIT_TOLD(endLabel(key)); }
bool KLVTeller::startUniversalSet(const KLVKey& key, uint64_t length) { TRELKIT_TOLD(startUniversalSet(key, length)); }
void KLVTeller::endUniversalSet(const KLVKey& key) { TRELKIT_TOLD(endUniversalSet(key)); }
bool KLVTeller::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    TRELKIT_TOLD(startLocalSet(key, length, tagType, lengthType));
}
void KLVTeller::endLocalSet(const KLVKey& key) { TRELKIT_TOLD(endLocalSet(key)); }
bool KLVTeller::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {
    TRELKIT_TOLD(startLocalItem(tag, length, buffer));
}
void KLVTeller::endLocalItem(uint32_t tag) { TRELKIT_TOLD(endLocalItem(tag)); }
bool KLVTeller::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    TRELKIT_TOLD(startFixedLengthPack(key, length, buffer));
}
void KLVTeller::endFixedLengthPack(const KLVKey& key) { TRELKIT_TOLD(endFixedLengthPack(key)); }
bool KLVTeller::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {
    TRELKIT_TOLD(startVariableLengthPack(key, length, lengthType));
}
void KLVTeller::endVariableLengthPack(const KLVKey& key) { TRELKIT_TOLD(endVariableLengthPack(key)); }
bool KLVTeller::startPackItem(uint64_t length, unsigned char*& buffer) { TRELKIT_TOLD(startPackItem(length, buffer)); }
void KLVTeller::endPackItem() { TRELKIT_TOLD(endPackItem()); }
bool KLVTeller::startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) {
    TRELKIT_TOLD(startWrapper(key, length, simple, buffer));
}
void KLVTeller::endWrapper(const KLVKey& key) { TRELKIT_TOLD(endWrapper(key)); }
void KLVTeller::value(const unsigned char* data, uint64_t size) { TRELKIT_TOLD(value(data, size)); }

// ---- KLVFiller and KLVStreamPadder -------------------------------------------------------------

Locator* KLVFiller::getLocator() const {
    assertion_check(m_Locator != nullptr, "locator is present");
    return m_Locator;
}

std::streamoff KLVFiller::position() const { return std::streamoff(getLocator()->getPosition()); }

void KLVFiller::endStream(bool aborted) {
    m_Locator = nullptr;
    DullKLVFilter::endStream(aborted);
}

void KLVFiller::changeBERLengthForm(uint8_t form) {
    DullKLVFilter::changeBERLengthForm(form);
    m_Form = form;
}

void KLVFiller::setFilling(int mode, uint64_t alignment, uint64_t paddedLength) {
    if (mode == 1 && alignment != 0) {
        // Mode 1 pads to a fixed length, other modes to a multiple of the alignment. An alignment
        // of 0 switches off this check in mode 1 and the padding itself in the others.
        assertion_check(paddedLength % alignment == 0, "padded length is multiple of alignment");
    }
    m_Mode = mode;
    m_Alignment = alignment;
    m_PaddedLength = paddedLength;
}

void KLVFiller::startFilledItem() {
    assertion_check(!m_InFilledItem, "not in filled item");
    m_Start = position();
    m_InFilledItem = true;
}

void KLVFiller::restartFilledItem() { m_Start = position(); }

void KLVFiller::endFilledItem() {
    assertion_check(m_InFilledItem, "in filled item");
    const uint64_t used = static_cast<uint64_t>(position() - m_Start);
    if (m_Mode == 1) {
        if (used != m_PaddedLength) {
            const uint64_t overhead = klvutil::fillItemOverhead(m_Form);
            // A fill item cannot be smaller than its own key and length field. With an overhead of
            // 20, 100 used bytes and a padded length of 200 give 80 zeros; with 190 used, the gap
            // of 10 is too small and the check fails.
            assertion_check(m_PaddedLength >= used && m_PaddedLength - used >= overhead, "achievable padded length");
            klvutil::codeFillItem(*getHandler(), m_PaddedLength - used - overhead, m_Form);
        }
    } else if (m_Alignment != 0 && used % m_Alignment != 0) {
        const uint64_t overhead = klvutil::fillItemOverhead(m_Form);
        // q is how far the fill item's key and length field reach into a block. With alignment 64
        // and overhead 20, 100 used bytes give q = 56 and 8 zeros, 128 in all; 120 used wrap to q
        // = 12 and 52 zeros, 192 in all. When q is 0 the header alone completes the block and the
        // value stays empty.
        const uint64_t q = (used % m_Alignment + overhead) % m_Alignment;
        klvutil::codeFillItem(*getHandler(), q == 0 ? 0 : m_Alignment - q, m_Form);
    }
    m_InFilledItem = false;
}

void KLVStreamPadder::startStream(bool accurateLengths) {
    // setLocator must have come before this event, since startFilledItem() reads the position
    // right away.
    KLVFiller::startStream(accurateLengths);
    startFilledItem();
}

void KLVStreamPadder::endStream(bool aborted) {
    // The fill item has to go out first: the base call drops the locator needed for measuring and
    // ends the stream for the handlers below.
    endFilledItem();
    KLVFiller::endStream(aborted);
}

namespace klvutil {

uint64_t fillItemOverhead(uint8_t form) { return 16 + berFieldSize(form); }

void codeFillItem(KLVHandler& handler, uint64_t length, uint8_t form) {
    static const unsigned char kZeros[4096] = {};
    handler.changeBERLengthForm(form);
    unsigned char* slot = nullptr;
    if (handler.startIndividualItem(KLVFillItemKey, length, slot)) {
        for (uint64_t left = length; left > 0;) {
            // A fill of 10000 bytes goes out as 4096, 4096 and 1808, so the zero block stays small
            // however long the fill is; a length of 0 sends no value event.
            const uint64_t piece = std::min<uint64_t>(left, sizeof kZeros);
            handler.value(kZeros, piece);
            left -= piece;
        }
    }
    // Sent even after a declined start, so start and end stay paired; KLVMonitor, for one, counts
    // declined content only at the end event.
    handler.endIndividualItem(KLVFillItemKey);
}

}  // namespace klvutil
