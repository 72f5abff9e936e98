/*
 * Reads KLV packets from a stream and reports them to a handler as start, value and end events.
 * The key selects an element class, and its parse() reads the length, checks it against the known
 * stream end, asks the handler whether it wants the content, and then delivers or skips it. Sets
 * and packs repeat this for their items until the announced length is used up, and universal sets
 * recurse into complete packets. All nested elements work on the same stream, handler, locator and
 * BER form through the context. parse() expects the stream to stand just behind the key.
 */
#include "trelkit/klv/elements.h"

#include <algorithm>
#include <limits>

#include "trelkit/klv/ber.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"

using klvutil::parse_error;

namespace {

// Upper limit for one read into the internal buffer, so memory use does not follow the length a
// packet announces.
constexpr uint64_t PIECE_SIZE = 65536;

bool hasPrefix(const KLVKey& key, uint8_t category) {
    static const unsigned char kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    return std::memcmp(key.bytes, kPrefix, 4) == 0 && key[4] == category;
}

[[noreturn]] void streamFailed(const char* what) { throw parse_error(what, klvutil::STREAM_FAILED); }

std::streamoff offsetOf(const Locator& locator) { return std::streamoff(locator.getPosition()); }

}  // namespace

namespace klvutil {

// Coding byte 0x53, for example, has 3 in its low bits, 2 in bits 3-4 and 2 in bits 5-6. That
// gives tag type 1, two-byte tags, and length type 2, two-byte lengths.
LocalSetCoding localSetCoding(const KLVKey& key) {
    util::assertion_check(hasPrefix(key, 0x02), "valid local set key");
    const uint8_t coding = key[5];
    // Bits 0-2 are 3 (local set); bits 3-4 give the tag size (00: 1 byte, 10: 2, 11: 4; 01 would be
    // BER-coded tags), bits 5-6 the item length coding; bit 7 is clear.
    static const int kTagTypes[4] = {0, -1, 1, 2};
    const int tagType = kTagTypes[(coding >> 3) & 0x03];
    // The mask covers bits 0-2 and bit 7 together; the table's -1 catches the remaining bad case.
    if ((coding & 0x87) != 0x03 || tagType < 0) {
        throw parse_error("invalid local set type" + hexByteSuffix(coding), UNHANDLED_KEY);
    }
    return LocalSetCoding{static_cast<uint32_t>(tagType), static_cast<uint32_t>((coding >> 5) & 0x03)};
}

// Bits 5-6 alone may vary. 0x44 passes the mask as 0x04 and gives length type 2, two-byte item
// lengths.
uint32_t variableLengthPackCoding(const KLVKey& key) {
    util::assertion_check(hasPrefix(key, 0x02), "valid variable length pack key");
    const uint8_t coding = key[5];
    if ((coding & 0x9F) != 0x04) {
        throw parse_error("invalid variable length pack type" + hexByteSuffix(coding), UNHANDLED_KEY);
    }
    return (coding >> 5) & 0x03;
}

// True for a simple wrapper. Any other value than 1 or 2 is an error.
bool wrapperKind(const KLVKey& key) {
    util::assertion_check(hasPrefix(key, 0x03), "valid wrapper key");
    if (key[5] == 0x01) return true;
    if (key[5] == 0x02) return false;
    throw parse_error("invalid wrapper type" + hexByteSuffix(key[5]), UNHANDLED_KEY);
}

// Types 0, 1 and 2 give tags of 1, 2 and 4 bytes.
unsigned localTagSize(uint32_t tagType) {
    util::assertion_check(tagType <= 2, "valid tag type");
    return 1u << tagType;
}

// Types 1, 2 and 3 give 1, 2 and 4 bytes. Type 0 means BER and has no fixed size, so
// readItemLength() handles it before calling here.
unsigned lengthSize(uint32_t lengthType) {
    util::assertion_check(lengthType >= 1 && lengthType <= 3, "valid length type");
    return 1u << (lengthType - 1);
}

// Chooses the class from the category byte and, for groups, the low three bits of the next byte.
// The other coding bits are not judged here; local sets and variable length packs check them in
// parse().
std::unique_ptr<KLVElement> createElement(const KLVKey& key, const KLVReadContext& context, unsigned depth) {
    static const unsigned char kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    if (std::memcmp(key.bytes, kPrefix, 4) != 0) throw parse_error("invalid SMPTE key" + keySuffix(key), UNHANDLED_KEY);
    switch (key[4]) {
        case 0x01:
            return std::make_unique<KLVIndividualItem>(key, context, depth);
        case 0x02:
            switch (key[5] & 0x07) {
                case 1:
                    // Universal sets are the one kind whose parse() creates further elements, so
                    // limiting them bounds the recursion and with it the stack.
                    if (depth >= MAX_UNIVERSAL_SET_DEPTH) {
                        throw parse_error("universal set nesting too deep", UNHANDLED_KEY);
                    }
                    return std::make_unique<KLVUniversalSet>(key, context, depth);
                case 3:
                    return std::make_unique<KLVLocalSet>(key, context, depth);
                case 4:
                    return std::make_unique<KLVVariableLengthPack>(key, context, depth);
                case 5:
                    return std::make_unique<KLVFixedLengthPack>(key, context, depth);
                default:
                    break;
            }
            break;
        case 0x03:
            return std::make_unique<KLVWrapper>(key, context, depth);
        case 0x04:
            return std::make_unique<KLVLabel>(key, context, depth);
        default:
            break;
    }
    throw parse_error("unimplemented SMPTE KLV coding" + keySuffix(key), UNHANDLED_KEY);
}

}  // namespace klvutil

namespace {

KLVReadContext plainContext(std::istream& in, KLVHandler& handler, uint8_t& form, Locator& locator, bool seekable) {
    KLVReadContext context;
    context.in = &in;
    context.handler = &handler;
    context.form = &form;
    context.locator = &locator;
    context.seekable = seekable;
    return context;
}

}  // namespace

// Starts at nesting depth 0. The context keeps pointers to the arguments, so they must outlive the
// element.
KLVElement::KLVElement(const KLVKey& key, std::istream& in, KLVHandler& handler, uint8_t& form, Locator& locator,
                       bool seekable)
    : KLVElement(key, plainContext(in, handler, form, locator, seekable), 0) {}

KLVElement::KLVElement(const KLVKey& key, const KLVReadContext& context, unsigned depth)
    : m_Key(key), m_Context(context), m_Handler(*context.handler), m_Depth(depth) {}

// Keeps the present depth; the step to depth + 1 is made in KLVUniversalSet::parse().
std::unique_ptr<KLVElement> KLVElement::createElement(const KLVKey& key) const {
    return klvutil::createElement(key, m_Context, m_Depth);
}

// Tells the handler about a changed form before the packet's start event. The last form is stored
// through the context, so nested packets compare against it too and a repeated form raises no
// event. Without an error handler, failures surface purely as exceptions.
uint64_t KLVElement::readLength() {
    const klvutil::BERLength ber = klvutil::readBERLength(*m_Context.in, nullptr);
    if (ber.form != *m_Context.form) {
        *m_Context.form = ber.form;
        m_Handler.changeBERLengthForm(ber.form);
    }
    return ber.length;
}

// octets must not exceed 8, the size of both the buffer and the result.
uint64_t KLVElement::readBigEndian(unsigned octets) {
    unsigned char bytes[8];
    m_Context.in->read(reinterpret_cast<char*>(bytes), octets);
    if (!m_Context.in->good()) streamFailed("unsuccessful read()");
    uint64_t value = 0;
    for (unsigned i = 0; i < octets; ++i) value = value << 8 | bytes[i];
    return value;
}

// Type 0 reads a BER length and can therefore also raise a form change event in the middle of a
// set.
uint64_t KLVElement::readItemLength(uint32_t lengthType) {
    if (lengthType == 0) return readLength();
    return readBigEndian(klvutil::lengthSize(lengthType));
}

uint32_t KLVElement::readTag(uint32_t tagType) {
    return static_cast<uint32_t>(readBigEndian(klvutil::localTagSize(tagType)));
}

// On a seekable stream whose end is known, content announced past the end fails before its start
// event: a cut file must not read as whole because seeks past the end succeed.
void KLVElement::ensureAvailable(uint64_t length) {
    if (!m_Context.seekable || m_Context.streamEnd < 0) return;
    const std::streamoff here = m_Context.in->tellg();
    // The length is compared with the bytes left and not added to the position, where a huge
    // length could overflow. The first two tests keep that difference from going negative.
    if (here < 0 || here > m_Context.streamEnd ||
        length > static_cast<uint64_t>(m_Context.streamEnd - here)) {
        streamFailed("unsuccessful read()");
    }
}

// Unwanted content is skipped even if a buffer was supplied. A supplied buffer must hold the full
// length and is reported in one value() call, even for length 0. Without one the content arrives
// in pieces, 150000 bytes as 65536, 65536 and 18928, and length 0 brings no call.
void KLVElement::handOut(bool wanted, unsigned char* buffer, uint64_t length) {
    std::istream& in = *m_Context.in;
    if (!wanted) {
        skip(length);
        return;
    }
    if (buffer != nullptr) {
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
        if (!in.good()) streamFailed("unsuccessful read()");
        m_Handler.value(buffer, length);
        return;
    }
    // The next piece overwrites this storage, so a handler that needs the bytes longer has to copy
    // them during value().
    std::vector<unsigned char>& pieces = m_Context.pieces != nullptr ? *m_Context.pieces : m_OwnPieces;
    for (uint64_t left = length; left > 0;) {
        const uint64_t piece = std::min(left, PIECE_SIZE);
        if (pieces.size() < piece) pieces.resize(piece);  // grows to the largest piece so far
        in.read(reinterpret_cast<char*>(pieces.data()), static_cast<std::streamsize>(piece));
        if (!in.good()) streamFailed("unsuccessful read()");
        m_Handler.value(pieces.data(), piece);
        left -= piece;
    }
}

void KLVElement::skip(uint64_t length) {
    std::istream& in = *m_Context.in;
    // An unsigned 64-bit length can exceed what a signed stream offset holds, so larger skips are
    // split.
    constexpr uint64_t MAX_STEP = static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max());
    while (length > 0) {
        const uint64_t step = std::min(length, MAX_STEP);
        if (m_Context.seekable) {
            // Clears the end flag alone: an earlier failure stays set and still leads to the
            // exception below.
            if (in.eof()) in.clear(in.rdstate() & ~std::ios_base::eofbit);
            in.seekg(static_cast<std::streamoff>(step), std::ios_base::cur);
            if (in.fail()) streamFailed("unsuccessful seekg()");
        } else {
            in.ignore(static_cast<std::streamsize>(step));
            if (!in.good()) {
                // Reaching the end is fine if exactly the requested bytes were there; a smaller
                // count means the stream was cut short.
                const bool reachedEnd = in.eof() && !in.bad() && static_cast<uint64_t>(in.gcount()) == step;
                if (!reachedEnd) streamFailed("unsuccessful ignore()");
                in.clear(in.rdstate() & ~std::ios_base::eofbit);
            }
        }
        length -= step;
    }
}

// Progress is measured by the locator, so items need not report their size. A length of 0 reads no
// item.
template <typename ReadItem>
void KLVElement::readItems(uint64_t length, const char* mismatch, ReadItem readItem) {
    const std::streamoff start = offsetOf(*m_Context.locator);
    while (static_cast<uint64_t>(offsetOf(*m_Context.locator) - start) < length) readItem();
    // The last item may overrun: with length 20 and items of 12 bytes the second ends at 24, which
    // is refused. By then its events have already been sent.
    if (static_cast<uint64_t>(offsetOf(*m_Context.locator) - start) != length) {
        throw parse_error(mismatch, klvutil::INCORRECT_GROUP_LENGTH);
    }
}

// Packets whose value goes out whole: length, start event, value, end event.
template <typename Start, typename End>
void KLVElement::parseValue(Start start, End end) {
    const uint64_t length = readLength();
    ensureAvailable(length);
    unsigned char* buffer = nullptr;
    // start() may set the buffer through its reference argument, so it has to run before the
    // content is handed out.
    const bool wanted = start(length, buffer);
    handOut(wanted, buffer, length);
    // The end event comes even if the content was not wanted, but not after an exception.
    end();
}

void KLVIndividualItem::parse() {
    parseValue([this](uint64_t length, unsigned char*& buffer) { return m_Handler.startIndividualItem(m_Key, length, buffer); },
               [this] { m_Handler.endIndividualItem(m_Key); });
}

void KLVFixedLengthPack::parse() {
    parseValue([this](uint64_t length, unsigned char*& buffer) { return m_Handler.startFixedLengthPack(m_Key, length, buffer); },
               [this] { m_Handler.endFixedLengthPack(m_Key); });
}

void KLVWrapper::parse() {
    // Checked before the length is read, so a bad wrapper type fails without consuming anything.
    const bool simple = klvutil::wrapperKind(m_Key);
    parseValue(
        [this, simple](uint64_t length, unsigned char*& buffer) { return m_Handler.startWrapper(m_Key, length, simple, buffer); },
        [this] { m_Handler.endWrapper(m_Key); });
}

// A label is just its key: no length or value follows, and nothing is read from the stream.
void KLVLabel::parse() {
    m_Handler.startLabel(m_Key);
    m_Handler.endLabel(m_Key);
}

// The items are complete packets with 16-byte keys of their own, each parsed before the next key
// is read.
void KLVUniversalSet::parse() {
    const uint64_t length = readLength();
    ensureAvailable(length);
    if (m_Handler.startUniversalSet(m_Key, length)) {
        readItems(length, "incorrect universal set length", [this] {
            KLVKey key;
            m_Context.in->read(reinterpret_cast<char*>(key.bytes), 16);
            if (!m_Context.in->good()) streamFailed("unsuccessful read()");
            // The depth grows by one here, which is what createElement() tests against its limit.
            klvutil::createElement(key, m_Context, m_Depth + 1)->parse();
        });
    } else {
        skip(length);
    }
    m_Handler.endUniversalSet(m_Key);
}

void KLVLocalSet::parse() {
    const uint64_t length = readLength();
    // Runs before the start event, so a handler is not shown a set whose tags and lengths could
    // not be read.
    const klvutil::LocalSetCoding coding = klvutil::localSetCoding(m_Key);
    ensureAvailable(length);
    if (m_Handler.startLocalSet(m_Key, length, coding.tagType, coding.lengthType)) {
        readItems(length, "incorrect local set length", [this, coding] {
            const uint32_t tag = readTag(coding.tagType);
            const uint64_t itemLength = readItemLength(coding.lengthType);
            // The item is checked against the stream end here; whether it stays inside the set
            // shows once readItems() compares positions.
            ensureAvailable(itemLength);
            unsigned char* buffer = nullptr;
            const bool wanted = m_Handler.startLocalItem(tag, itemLength, buffer);
            handOut(wanted, buffer, itemLength);
            m_Handler.endLocalItem(tag);
        });
    } else {
        skip(length);
    }
    m_Handler.endLocalSet(m_Key);
}

// Like a local set, but the items carry no tag, so the handler can tell them apart by their order
// alone.
void KLVVariableLengthPack::parse() {
    const uint64_t length = readLength();
    const uint32_t lengthType = klvutil::variableLengthPackCoding(m_Key);
    ensureAvailable(length);
    if (m_Handler.startVariableLengthPack(m_Key, length, lengthType)) {
        readItems(length, "incorrect variable length pack length", [this, lengthType] {
            const uint64_t itemLength = readItemLength(lengthType);
            ensureAvailable(itemLength);
            unsigned char* buffer = nullptr;
            const bool wanted = m_Handler.startPackItem(itemLength, buffer);
            handOut(wanted, buffer, itemLength);
            m_Handler.endPackItem();
        });
    } else {
        skip(length);
    }
    m_Handler.endVariableLengthPack(m_Key);
}
