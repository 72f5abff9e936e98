// KLV events back into bytes, and the coding functions that emit the events of whole packets.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "trelkit/klv/handler.h"

// Writes the events it receives as KLV bytes: keys, BER lengths in the form last announced, local
// tags and item lengths, values. It answers true to every start event and never offers a buffer.
class GenericKLVWriter : public KLVHandler {
public:
    explicit GenericKLVWriter(std::ostream& out) : m_Out(out) {}

    void setLocator(Locator*) override {}
    TRELKIT_KLV_EVENT_OVERRIDES

    uint8_t getBERLengthForm() const { return m_Form; }
    uint32_t getTagType() const { return m_TagType; }
    uint32_t getLengthType() const { return m_LengthType; }
    // Writes `length` in the current BER form.
    void writeBERLength(uint64_t length);

private:
    void checkStarted() const;
    void writeKey(const KLVKey& key);
    void writeBigEndian(uint64_t value, unsigned octets);
    void writeTag(uint32_t tag);
    void writeItemLength(uint64_t length);

    std::ostream& m_Out;
    uint8_t m_FillVersion = 0xFF;  // 0xFF: not yet taken from the stream word
    bool m_Started = false;
    uint8_t m_Form = 0x80;
    uint32_t m_TagType = 0;
    uint32_t m_LengthType = 0;
};

namespace klvutil {

typedef std::vector<std::pair<uint32_t, std::vector<unsigned char>>> local_items_t;
typedef std::vector<std::vector<unsigned char>> pack_items_t;

// Each feeds the events of one whole packet to `handler`. `form` is the BER form in which the
// handler writes BER item lengths; the caller announces it with changeBERLengthForm first.
void codeIndividualItem(KLVHandler& handler, const KLVKey& key, const unsigned char* data, uint64_t size);
void codeLocalSet(KLVHandler& handler, const KLVKey& key, const local_items_t& items, uint8_t form);
void codeFixedLengthPack(KLVHandler& handler, const KLVKey& key, const std::vector<unsigned char>& bytes);
void codeVariableLengthPack(KLVHandler& handler, const KLVKey& key, const pack_items_t& items, uint8_t form);

// Size of a BER length field in `form`: 1 for the short form, (form & 0x7F) + 1 for a long one.
unsigned berFieldSize(uint8_t form);

}  // namespace klvutil
