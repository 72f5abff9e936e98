/*
 * Writes KLV items to an output stream and holds the functions that drive a handler of this kind.
 * codeLocalSet and its siblings work out the total length first, then call the start, value and
 * end callbacks. GenericKLVWriter puts out the header at a start call and the bytes at a value
 * call, and does not go back to patch a length. startStream must come first, and the BER form, tag
 * type and length type last set govern the headers that follow. A failed check or write throws
 * through assertion_check.
 */
#include "trelkit/klv/writer.h"

#include "trelkit/klv/ber.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/filters.h"
#include "trelkit/klv/util.h"

using util::assertion_check;

namespace {

// With eight octets any uint64_t fits, and the shift by 64 would be undefined. With two octets the
// bound is 65,536, so 65,535 is the largest value that fits.
bool fits(uint64_t value, unsigned octets) { return octets >= 8 || value < (uint64_t(1) << (8 * octets)); }

}  // namespace

void GenericKLVWriter::checkStarted() const { assertion_check(m_Started, "has started"); }

void GenericKLVWriter::writeBigEndian(uint64_t value, unsigned octets) {
    char bytes[8];
    // Most significant octet first: 0x1234 in 3 octets gives 00 12 34. The buffer limits octets to
    // 8.
    for (unsigned i = 0; i < octets; ++i) bytes[i] = static_cast<char>(value >> (8 * (octets - 1 - i)));
    m_Out.write(bytes, octets);
    assertion_check(m_Out.good(), "successful write()");
}

void GenericKLVWriter::writeBERLength(uint64_t length) {
    if (m_Form == 1) {
        assertion_check(length < 128, "valid short form length");
        writeBigEndian(length, 1);
        return;
    }
    assertion_check((m_Form & 0x80) != 0, "valid current form");
    // 0x80 by itself is the BER mark for an indefinite length, which this writer refuses.
    assertion_check(m_Form > 0x80, "long form");
    const unsigned octets = m_Form & 0x7F;
    assertion_check(octets >= 1 && octets <= 8, "valid long form");
    assertion_check(fits(length, octets), "enough subsequent octets");
    // The form doubles as the first octet: form 0x83 and length 0x1234 give 83 00 12 34. The width
    // stays the same however small the length is, which lets berFieldSize() predict it.
    writeBigEndian(m_Form, 1);
    writeBigEndian(length, octets);
}

void GenericKLVWriter::writeKey(const KLVKey& key) {
    m_Out.write(reinterpret_cast<const char*>(key.bytes), 16);
    assertion_check(m_Out.good(), "successful write()");
}

void GenericKLVWriter::writeTag(uint32_t tag) {
    const unsigned size = klvutil::localTagSize(m_TagType);
    assertion_check(fits(tag, size), "enough octets");
    writeBigEndian(tag, size);
}

void GenericKLVWriter::writeItemLength(uint64_t length) {
    // Type 0 stands for item lengths in the current BER form; the other types have a fixed width.
    if (m_LengthType == 0) {
        writeBERLength(length);
        return;
    }
    const unsigned size = klvutil::lengthSize(m_LengthType);
    // A length too wide for its field throws instead of being cut: two octets refuse an item of
    // 65,536 bytes. For a local item the tag has already been written by then.
    assertion_check(fits(length, size), "enough octets");
    writeBigEndian(length, size);
}

void GenericKLVWriter::startStream(bool accurateLengths) {
    assertion_check(!m_Started, "has not started");
    // Lengths go out ahead of their values and are not corrected later, so the producer must know
    // them exactly.
    assertion_check(accurateLengths, "unbuffered output is possible");
    // 0xFF marks the fill version as not yet looked up for this stream.
    m_FillVersion = 0xFF;
    m_Started = true;
}

void GenericKLVWriter::endStream(bool) {
    checkStarted();
    m_Started = false;
}

void GenericKLVWriter::changeBERLengthForm(uint8_t form) {
    assertion_check(form == 1 || form > 0x80, "valid form");
    m_Form = form;
}

bool GenericKLVWriter::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*&) {
    checkStarted();
    if (klvutil::isFillItemKey(key)) {
        // Looked up at the first fill item, so the stream's word must be set before that. A result
        // of 0 leaves the key as the caller passed it.
        if (m_FillVersion == 0xFF) m_FillVersion = klvutil::stream_word(m_Out);
        if (m_FillVersion != 0) {
            KLVKey fill = KLVFillItemKey;
            // Only the version byte is replaced, so the result still equals KLVFillItemKey under
            // KLVKey comparison.
            fill[7] = m_FillVersion;
            writeKey(fill);
            writeBERLength(length);
            return true;
        }
    }
    writeKey(key);
    writeBERLength(length);
    return true;
}

bool GenericKLVWriter::startLabel(const KLVKey& key) {
    checkStarted();
    writeKey(key);
    return true;
}

bool GenericKLVWriter::startUniversalSet(const KLVKey& key, uint64_t length) {
    checkStarted();
    writeKey(key);
    writeBERLength(length);
    return true;
}

bool GenericKLVWriter::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    checkStarted();
    const klvutil::LocalSetCoding coding = klvutil::localSetCoding(key);
    // A reader has only the key from which to learn how the items are laid out, so the caller's
    // types must agree with it.
    assertion_check(coding.tagType == tagType && coding.lengthType == lengthType, "correct local item type and length");
    writeKey(key);
    writeBERLength(length);
    // Kept for the startLocalItem calls that follow. The set's own length above is in BER form
    // whatever these say.
    m_TagType = tagType;
    m_LengthType = lengthType;
    return true;
}

bool GenericKLVWriter::startLocalItem(uint32_t tag, uint64_t length, unsigned char*&) {
    checkStarted();
    writeTag(tag);
    writeItemLength(length);
    return true;
}

bool GenericKLVWriter::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*&) {
    return startUniversalSet(key, length);
}

bool GenericKLVWriter::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {
    startUniversalSet(key, length);
    // Applies to the items only, through writeItemLength(); the pack's own length has just gone
    // out in BER form.
    m_LengthType = lengthType;
    return true;
}

bool GenericKLVWriter::startPackItem(uint64_t length, unsigned char*&) {
    checkStarted();
    writeItemLength(length);
    return true;
}

bool GenericKLVWriter::startWrapper(const KLVKey& key, uint64_t length, bool, unsigned char*&) {
    return startUniversalSet(key, length);
}

void GenericKLVWriter::value(const unsigned char* data, uint64_t size) {
    checkStarted();
    // data is not touched when size is 0, so it may be null then.
    if (size == 0) return;
    m_Out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    assertion_check(m_Out.good(), "successful write()");
}

// Nothing is left to do at the end of an item, because its length went out in the start call.
void GenericKLVWriter::endIndividualItem(const KLVKey&) {}
void GenericKLVWriter::endLabel(const KLVKey&) {}
void GenericKLVWriter::endUniversalSet(const KLVKey&) {}
void GenericKLVWriter::endLocalSet(const KLVKey&) {}
void GenericKLVWriter::endLocalItem(uint32_t) {}
void GenericKLVWriter::endFixedLengthPack(const KLVKey&) {}
void GenericKLVWriter::endVariableLengthPack(const KLVKey&) {}
void GenericKLVWriter::endPackItem() {}
void GenericKLVWriter::endWrapper(const KLVKey&) {}

namespace klvutil {

unsigned berFieldSize(uint8_t form) {
    assertion_check(form == 1 || form > 0x80, "valid BER length form");
    if (form == 1) return 1;
    assertion_check(form > 0x80, "long form");
    // The form octet plus the length octets: 0x83 takes 4. This must stay in step with what
    // writeBERLength() puts out.
    return (form & 0x7Fu) + 1;
}

namespace {

unsigned itemLengthSize(uint32_t lengthType, uint8_t form) {
    return lengthType == 0 ? berFieldSize(form) : lengthSize(lengthType);
}

}  // namespace

void codeIndividualItem(KLVHandler& handler, const KLVKey& key, const unsigned char* data, uint64_t size) {
    unsigned char* slot = nullptr;
    // slot is there because the callback takes one; it is not used afterwards. A handler that
    // returns false still gets the end call.
    if (handler.startIndividualItem(key, size, slot)) handler.value(data, size);
    handler.endIndividualItem(key);
}

void codeLocalSet(KLVHandler& handler, const KLVKey& key, const local_items_t& items, uint8_t form) {
    const LocalSetCoding coding = localSetCoding(key);
    // form counts only when the item lengths are BER-coded. It must then be the handler's current
    // form, or the total would differ from the bytes the writer puts out.
    const uint64_t perItem = localTagSize(coding.tagType) + itemLengthSize(coding.lengthType, form);
    uint64_t length = 0;
    // With 2-byte tags and 2-byte lengths, items of 4 and 10 bytes give 8 + 14 = 22.
    for (const auto& item : items) length += perItem + item.second.size();
    if (handler.startLocalSet(key, length, coding.tagType, coding.lengthType)) {
        for (const auto& item : items) {
            unsigned char* slot = nullptr;
            // An empty item still gets its tag and length, but no value call.
            if (handler.startLocalItem(item.first, item.second.size(), slot) && !item.second.empty()) {
                handler.value(item.second.data(), item.second.size());
            }
            handler.endLocalItem(item.first);
        }
    }
    handler.endLocalSet(key);
}

void codeFixedLengthPack(KLVHandler& handler, const KLVKey& key, const std::vector<unsigned char>& bytes) {
    unsigned char* slot = nullptr;
    if (handler.startFixedLengthPack(key, bytes.size(), slot) && !bytes.empty()) handler.value(bytes.data(), bytes.size());
    handler.endFixedLengthPack(key);
}

void codeVariableLengthPack(KLVHandler& handler, const KLVKey& key, const pack_items_t& items, uint8_t form) {
    const uint32_t lengthType = variableLengthPackCoding(key);
    const uint64_t perItem = itemLengthSize(lengthType, form);
    uint64_t length = 0;
    // Pack items have a length but no tag: with 2-byte lengths, items of 3 and 5 bytes give 5 + 7
    // = 12.
    for (const auto& item : items) length += perItem + item.size();
    if (handler.startVariableLengthPack(key, length, lengthType)) {
        for (const auto& item : items) {
            unsigned char* slot = nullptr;
            if (handler.startPackItem(item.size(), slot) && !item.empty()) handler.value(item.data(), item.size());
            handler.endPackItem();
        }
    }
    handler.endVariableLengthPack(key);
}

}  // namespace klvutil
