// One KLV packet being parsed per element kind, the coding bits of group and wrapper keys, and a
// handler that verifies packet headers against a stream.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "trelkit/klv/handler.h"

namespace klvutil {

struct LocalSetCoding {
    uint32_t tagType;
    uint32_t lengthType;
};

// Byte 5 of a local set, variable-length pack or wrapper key (after a check of bytes 0 to 4:
// "valid local set key", "valid variable length pack key", "valid wrapper key"). Refused bytes
// throw parse_error 4c4b0001.
LocalSetCoding localSetCoding(const KLVKey& key);
uint32_t variableLengthPackCoding(const KLVKey& key);
bool wrapperKind(const KLVKey& key);

unsigned localTagSize(uint32_t tagType);     // "valid tag type"
unsigned lengthSize(uint32_t lengthType);    // "valid length type"

// Universal sets inside universal sets go this deep at most.
constexpr unsigned MAX_UNIVERSAL_SET_DEPTH = 32;

}  // namespace klvutil

// What the elements of one read share besides their keys.
struct KLVReadContext {
    std::istream* in = nullptr;
    KLVHandler* handler = nullptr;
    uint8_t* form = nullptr;          // the read's BER form byte, 0x80 at the start
    Locator* locator = nullptr;
    bool seekable = false;
    std::streamoff streamEnd = -1;    // end of a seekable stream when known
    std::vector<unsigned char>* pieces = nullptr;  // the reader's value buffer; null: own one
};

class KLVElement {
public:
    KLVElement(const KLVKey& key, std::istream& in, KLVHandler& handler, uint8_t& form, Locator& locator,
               bool seekable);
    KLVElement(const KLVKey& key, const KLVReadContext& context, unsigned depth);
    virtual ~KLVElement() = default;
    // Reads the packet after its key and fires its events.
    virtual void parse() = 0;

    const KLVKey& getKey() const { return m_Key; }
    Locator& getLocator() const { return *m_Context.locator; }
    // An element of the kind `key` names, over the same stream, handler, form byte and locator.
    std::unique_ptr<KLVElement> createElement(const KLVKey& key) const;

protected:
    uint64_t readLength();
    uint64_t readItemLength(uint32_t lengthType);
    uint32_t readTag(uint32_t tagType);
    // Reads or skips `length` value bytes after the start event answered `wanted` with `buffer`.
    void handOut(bool wanted, unsigned char* buffer, uint64_t length);
    void skip(uint64_t length);
    // Reads items until `length` bytes after the start position; "incorrect ... length" otherwise.
    template <typename Start, typename End>
    void parseValue(Start start, End end);
    template <typename ReadItem>
    void readItems(uint64_t length, const char* mismatch, ReadItem readItem);
    uint64_t readBigEndian(unsigned octets);
    void ensureAvailable(uint64_t length);

    KLVKey m_Key;
    KLVReadContext m_Context;
    KLVHandler& m_Handler;
    unsigned m_Depth;
    std::vector<unsigned char> m_OwnPieces;
};

class KLVIndividualItem : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};
class KLVFixedLengthPack : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};
class KLVWrapper : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};
class KLVLabel : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};
class KLVUniversalSet : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};
class KLVLocalSet : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};
class KLVVariableLengthPack : public KLVElement {
public:
    using KLVElement::KLVElement;
    void parse() override;
};

namespace klvutil {
// The element of the kind the key names: "invalid SMPTE key - ..." or "unimplemented SMPTE KLV
// coding - ..." (4c4b0001) otherwise; universal sets nested too deep give "universal set nesting
// too deep" (4c4b0001).
std::unique_ptr<KLVElement> createElement(const KLVKey& key, const KLVReadContext& context, unsigned depth = 0);
}  // namespace klvutil

// Checks the packet headers a writer would produce against the bytes in a stream, skipping the
// values: every start event answers false.
class VerifyingKLVHandler : public KLVHandler {
public:
    class exception : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    VerifyingKLVHandler(std::istream& in, KLVHandler* inner) : m_In(in), m_Inner(inner) {}

    void setLocator(Locator*) override {}
    TRELKIT_KLV_EVENT_OVERRIDES

private:
    void checkHeader(const KLVKey& key, uint64_t length, bool label);

    std::istream& m_In;
    KLVHandler* m_Inner;
    uint8_t m_Form = 0x80;
};
