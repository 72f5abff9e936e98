/*
 * Splits one MXF stream of KLV events into structure events and separate streams for header
 * metadata, index table and essence. A partition pack is buffered and decoded, and its byte counts
 * then fix where the metadata and index sections end; items go to the handler of the section they
 * fall in. m_Phase records the place in this cycle, and m_Location holds the last copied input
 * position, which advance() compares with the section ends. The input locator must be set before
 * startStream(), and endStream() returns the splitter to idle. MXFRunInSkipper works on its own
 * and moves an input stream past the run-in.
 */
#include "trelkit/mxf/splitter.h"

#include <algorithm>
#include <stdexcept>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"

using util::assertion_check;

namespace {

// The pack value buffer grows as the bytes arrive beyond this: a length field cannot make it
// allocate more than the file holds.
constexpr uint64_t PACK_RESERVE_LIMIT = uint64_t(1) << 20;

// Sticks at the largest value instead of wrapping: 2^64 - 10 plus 20 would wrap to 10 and put a
// section end before its start.
uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > ~uint64_t(0) - b ? ~uint64_t(0) : a + b; }

}  // namespace

MXFSplitter::MXFSplitter(MXFStructureHandler* structure, KLVHandler* metadata, KLVHandler* index,
                         KLVHandler* essence, bool validate)
    : m_Structure(structure), m_Metadata(metadata), m_Index(index), m_Essence(essence) {
    if (validate) m_Validator = std::make_unique<MXFStructureValidator>(structure);
}

MXFSplitter::~MXFSplitter() = default;

void MXFSplitter::setErrorHandler(ErrorHandler* errors) {
    m_Errors = errors;
    if (m_Validator) m_Validator->setErrorHandler(errors);
}

MXFStructureHandler* MXFSplitter::structure() {
    if (m_Validator) return m_Validator.get();
    return m_Structure;
}

void MXFSplitter::runIn(uint64_t size) {
    assertion_check(m_Phase == IDLE, "before start");
    structure()->runIn(size);
}

// The answer depends on m_Phase, so a section's handler must be closed before the phase moves on.
// Fails outside the three sections.
KLVHandler* MXFSplitter::currentDelegate() {
    switch (m_Phase) {
    case METADATA: return m_Metadata;
    case INDEX: return m_Index;
    case ESSENCE: return m_Essence;
    default: assertion_check(false, "is delegating state");
    }
    return nullptr;
}

// Does not return: it tells the error handler, if there is one, and then throws, so callers need
// no code for going on.
void MXFSplitter::raiseFatal(uint32_t condition, const std::string& message) {
    if (m_Errors != nullptr) m_Errors->fatalError(mxf_conditions::conditionId(condition), message);
    throw std::runtime_error(message);
}

void MXFSplitter::raiseFatalWithKey(uint32_t condition, const std::string& message, const KLVKey& key) {
    raiseFatal(condition, message + klvutil::keySuffix(key));
}

void MXFSplitter::raiseFatalWithCause(uint32_t condition, const std::string& message, const std::exception& cause) {
    raiseFatal(condition, message + " - " + cause.what());
}

void MXFSplitter::reportError(uint32_t condition, const std::string& message, const std::exception& cause) {
    if (m_Errors != nullptr) m_Errors->error(mxf_conditions::conditionId(condition), message + " - " + cause.what());
}

// Handlers are given a pointer to m_Location, not to the input, so they see the position as of the
// latest copy.
void MXFSplitter::copyLocation() {
    assertion_check(m_Input != nullptr, "has locator");
    m_Location.m_Position = m_Input->getPosition();
}

// The start of a partition waits for the item after the pack, because a fill item there still adds
// to the pack size. In other phases this does nothing, so it can be called before any item.
void MXFSplitter::startPartitionIfNeeded() {
    if (m_Phase != AFTER_PACK) return;
    m_Phase = METADATA;
    assertion_check(!m_InPartition, "is not in partition");
    m_InPartition = true;
    structure()->startPartition(m_PackKey, m_Value, m_PackSize);
}

// Moves on to the section the position lies in. For a pack at 0 that ends with its fill at 512, a
// HeaderByteCount of 1024 and an IndexByteCount of 0, both ends are 1536; reaching 1536 goes from
// METADATA through INDEX to ESSENCE in one call. A position beyond an end means that an item
// straddles it, which is fatal.
void MXFSplitter::advance() {
    const uint64_t position = uint64_t(std::streamoff(m_Location.m_Position));
    const uint64_t headerEnd = saturatingAdd(saturatingAdd(m_PackPosition, m_PackSize), m_Value.HeaderByteCount);
    const uint64_t indexEnd = saturatingAdd(headerEnd, m_Value.IndexByteCount);
    if (m_Phase == METADATA) {
        if (position > headerEnd) raiseFatal(mxf_conditions::INCORRECT_BYTE_COUNT, "incorrect headerByteCount");
        if (position == headerEnd) {
            closeDelegate(false);
            m_Phase = INDEX;
        }
    }
    if (m_Phase == INDEX) {
        if (position > indexEnd) raiseFatal(mxf_conditions::INCORRECT_BYTE_COUNT, "incorrect indexByteCount");
        if (position == indexEnd) {
            closeDelegate(false);
            m_Phase = ESSENCE;
        }
    }
}

// Opens a section's handler at its first item, so an empty section gets no stream events. The
// length form may have been set earlier and is therefore passed on here.
KLVHandler* MXFSplitter::openDelegate() {
    KLVHandler* delegate = currentDelegate();
    if (!m_DelegateOpen) {
        delegate->setLocator(&m_Location);
        delegate->startStream(true);
        m_DelegateOpen = true;
        delegate->changeBERLengthForm(m_Form);
    }
    return delegate;
}

void MXFSplitter::closeDelegate(bool aborted) {
    if (!m_DelegateOpen) return;
    // Cleared before the call, so a handler whose endStream() throws is not ended a second time.
    m_DelegateOpen = false;
    currentDelegate()->endStream(aborted);
}

void MXFSplitter::startStream(bool accurateLengths) {
    assertion_check(m_Phase == IDLE, "before start");
    // Sections are told apart by byte counts and positions, which need exact lengths.
    assertion_check(accurateLengths, "has accurate lengths");
    copyLocation();
    if (m_Validator) m_Validator->setLocator(&m_Location);
    m_Phase = STARTED;
    m_InPartition = false;
    m_DelegateOpen = false;
    m_LastWasFill = false;
    m_Form = 0x80;
    structure()->startStream();
}

void MXFSplitter::endStream(bool aborted) {
    if (m_Input != nullptr) copyLocation();
    m_Input = nullptr;
    const Phase phase = m_Phase;
    try {
        if (!aborted) {
            // A pack may be the last thing in the stream, so its partition is started here and
            // empty sections are passed over. Still being in METADATA or INDEX afterwards means
            // that the stream is shorter than the byte counts say.
            startPartitionIfNeeded();
            advance();
            if (m_Phase == INDEX) raiseFatal(mxf_conditions::INCORRECT_BYTE_COUNT, "incorrect indexByteCount");
            if (m_Phase == METADATA) raiseFatal(mxf_conditions::INCORRECT_BYTE_COUNT, "incorrect headerByteCount");
        }
        if (m_DelegateOpen) closeDelegate(aborted);
        if (m_InPartition) {
            m_InPartition = false;
            structure()->endPartition(m_PackKey);
        }
        if (phase != IDLE) structure()->endStream(aborted);
    } catch (...) {
        // Reset before rethrowing, or the next startStream() would fail its check for IDLE.
        m_Phase = IDLE;
        m_DelegateOpen = false;
        m_InPartition = false;
        throw;
    }
    m_Phase = IDLE;
}

void MXFSplitter::changeBERLengthForm(uint8_t form) {
    // Kept for handlers that are opened later and for decoding the random index.
    m_Form = form;
    if (m_DelegateOpen) currentDelegate()->changeBERLengthForm(form);
}

// Common start for items that must lie in a section. While advance() runs, m_Location still marks
// the end of the previous item; it is copied only once the handler for this item is settled.
template <typename Forward>
bool MXFSplitter::startItem(const KLVKey& key, const char* unexpected, Forward forward) {
    startPartitionIfNeeded();
    advance();
    if (!inSection()) raiseFatalWithKey(mxf_conditions::UNEXPECTED_PACKET, unexpected, key);
    KLVHandler* delegate = openDelegate();
    copyLocation();
    return forward(delegate);
}

// Callers pass the end event to the handler first and call advance() after it, since advance() may
// close that same handler.
void MXFSplitter::endItem(const char* expected) {
    copyLocation();
    m_LastWasFill = false;
    assertion_check(inSection(), expected);
}

bool MXFSplitter::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    if (mxfutil::isFillItemKey(key)) {
        if (m_LastWasFill && m_Errors != nullptr) {
            m_Errors->warning(mxf_conditions::conditionId(mxf_conditions::ADJACENT_FILL_ITEMS),
                              "adjacent fill items should be concatenated");
        }
        m_LastWasFill = true;
        // No section has begun yet, so no handler sees this fill item; endIndividualItem() adds
        // its bytes to the pack size.
        if (m_Phase == AFTER_PACK) return false;
    } else {
        m_LastWasFill = false;
    }
    return startItem(key, "unexpected individual item",
                     [&](KLVHandler* d) { return d->startIndividualItem(key, length, buffer); });
}

void MXFSplitter::endIndividualItem(const KLVKey& key) {
    copyLocation();
    const bool fill = mxfutil::isFillItemKey(key);
    if (m_Phase == AFTER_PACK) {
        assertion_check(fill, "expected individual item");
        // The pack size grows to take in the fill: a pack from 0 to 136 with fill up to 512 now
        // counts 512 bytes, and the header bytes are counted from there. The partition starts at
        // once, so a second fill item belongs to a section.
        m_PackSize = uint64_t(std::streamoff(m_Location.m_Position)) - m_PackPosition;
        startPartitionIfNeeded();
        advance();
        m_LastWasFill = true;
        return;
    }
    assertion_check(inSection(), "expected individual item");
    currentDelegate()->endIndividualItem(key);
    advance();
    m_LastWasFill = fill;
}

bool MXFSplitter::startLabel(const KLVKey& key) {
    m_LastWasFill = false;
    return startItem(key, "unexpected label", [&](KLVHandler* d) { return d->startLabel(key); });
}
void MXFSplitter::endLabel(const KLVKey& key) {
    endItem("expected label");
    currentDelegate()->endLabel(key);
    advance();
}

bool MXFSplitter::startUniversalSet(const KLVKey& key, uint64_t length) {
    m_LastWasFill = false;
    return startItem(key, "unexpected universal set", [&](KLVHandler* d) { return d->startUniversalSet(key, length); });
}
void MXFSplitter::endUniversalSet(const KLVKey& key) {
    endItem("expected universal set");
    currentDelegate()->endUniversalSet(key);
    advance();
}

bool MXFSplitter::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    m_LastWasFill = false;
    return startItem(key, "unexpected local set",
                     [&](KLVHandler* d) { return d->startLocalSet(key, length, tagType, lengthType); });
}
void MXFSplitter::endLocalSet(const KLVKey& key) {
    endItem("expected local set");
    currentDelegate()->endLocalSet(key);
    advance();
}

bool MXFSplitter::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {
    copyLocation();
    assertion_check(inSection(), "expected local item");
    return currentDelegate()->startLocalItem(tag, length, buffer);
}
void MXFSplitter::endLocalItem(uint32_t tag) {
    copyLocation();
    assertion_check(inSection(), "expected local item");
    currentDelegate()->endLocalItem(tag);
}

bool MXFSplitter::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {
    m_LastWasFill = false;
    return startItem(key, "unexpected variable length pack",
                     [&](KLVHandler* d) { return d->startVariableLengthPack(key, length, lengthType); });
}
void MXFSplitter::endVariableLengthPack(const KLVKey& key) {
    endItem("expected variable length pack");
    currentDelegate()->endVariableLengthPack(key);
    advance();
}

bool MXFSplitter::startPackItem(uint64_t length, unsigned char*& buffer) {
    copyLocation();
    assertion_check(inSection(), "expected variable length item");
    return currentDelegate()->startPackItem(length, buffer);
}
void MXFSplitter::endPackItem() {
    copyLocation();
    assertion_check(inSection(), "expected variable length item");
    currentDelegate()->endPackItem();
}

bool MXFSplitter::startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) {
    m_LastWasFill = false;
    return startItem(key, "unexpected wrapper",
                     [&](KLVHandler* d) { return d->startWrapper(key, length, simple, buffer); });
}
void MXFSplitter::endWrapper(const KLVKey& key) {
    endItem("expected wrapper");
    currentDelegate()->endWrapper(key);
    advance();
}

void MXFSplitter::value(const unsigned char* data, uint64_t size) {
    copyLocation();
    // Packs that the splitter decodes itself may arrive in several pieces, which are gathered
    // until endFixedLengthPack().
    if (m_Phase == PARTITION_PACK || m_Phase == RANDOM_INDEX) {
        m_PackBytes.insert(m_PackBytes.end(), data, data + size);
        return;
    }
    assertion_check(inSection(), "expected value");
    currentDelegate()->value(data, size);
}

bool MXFSplitter::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    m_LastWasFill = false;
    startPartitionIfNeeded();
    advance();
    const bool structural = mxfutil::isPartitionPackKey(key) || key == mxfkeys::RANDOM_INDEX_PACK;
    // While METADATA or INDEX has bytes left, even a partition pack key goes to the section's
    // handler. Only in ESSENCE, which has no end worked out from byte counts, does such a key
    // close the section.
    if (m_Phase == METADATA || m_Phase == INDEX || (m_Phase == ESSENCE && !structural)) {
        KLVHandler* delegate = openDelegate();
        copyLocation();
        return delegate->startFixedLengthPack(key, length, buffer);
    }
    if (m_Phase == ESSENCE) {
        closeDelegate(false);
        m_InPartition = false;
        // m_PackKey still belongs to the partition being ended; endPartitionPack() replaces it
        // once the new pack is decoded.
        structure()->endPartition(m_PackKey);
        m_Phase = STARTED;
    }
    if (m_Phase != STARTED || !structural) {
        raiseFatalWithKey(mxf_conditions::UNEXPECTED_PACKET, "unexpected fixed length pack", key);
    }
    return startPack(key, length, buffer);
}

bool MXFSplitter::startPack(const KLVKey& key, uint64_t length, unsigned char*&) {
    // Nothing has copied the location in this call, so m_Location is still the end of the previous
    // item, where this pack begins. Section ends are counted from this position.
    m_PackPosition = uint64_t(std::streamoff(m_Location.m_Position));
    m_Phase = mxfutil::isPartitionPackKey(key) ? PARTITION_PACK : RANDOM_INDEX;
    m_PackBytes.clear();
    m_PackBytes.reserve(std::min(length, PACK_RESERVE_LIMIT));
    return true;
}

void MXFSplitter::endFixedLengthPack(const KLVKey& key) {
    copyLocation();
    m_LastWasFill = false;
    if (inSection()) {
        currentDelegate()->endFixedLengthPack(key);
        advance();
    } else if (m_Phase == RANDOM_INDEX) {
        endRandomIndexPack(key);
    } else if (m_Phase == PARTITION_PACK) {
        endPartitionPack(key);
    } else {
        assertion_check(false, "expected fixed length pack");
    }
}

void MXFSplitter::endRandomIndexPack(const KLVKey& key) {
    assertion_check(key == mxfkeys::RANDOM_INDEX_PACK, "expected fixed length pack");
    // Set before decoding, so an invalid index is reported without an exception and any later
    // fixed length pack is still unexpected.
    m_Phase = AFTER_RANDOM_INDEX;
    MXFRandomIndex index;
    try {
        if (m_Form != 0) {
            assertion_check(m_Form == 0x01 || m_Form > 0x80, "valid BER length form");
        }
        mxfutil::internalize(m_PackBytes, index, m_Form);
        assertion_check(!index.entries.empty(), "has entries");
    } catch (const std::exception& failure) {
        reportError(mxf_conditions::INVALID_RANDOM_INDEX, "invalid random index value", failure);
        return;
    }
    structure()->randomIndex(index);
}

void MXFSplitter::endPartitionPack(const KLVKey& key) {
    assertion_check(mxfutil::isPartitionPackKey(key), "expected fixed length pack");
    MXFPartitionValue value;
    value.majorVersion = 1;
    value.minorVersion = 2;
    try {
        mxfutil::internalize(m_PackBytes, value);
    } catch (const std::exception& failure) {
        // Fatal, unlike an invalid random index, because the section ends cannot be worked out
        // without the byte counts.
        raiseFatalWithCause(mxf_conditions::INVALID_PARTITION_VALUE, "invalid partition value", failure);
    }
    m_PackKey = key;
    m_Value = value;
    m_PackSize = uint64_t(std::streamoff(m_Location.m_Position)) - m_PackPosition;
    m_Phase = AFTER_PACK;
}

// ---- MXFRunInSkipper -----------------------------------------------------------------------------

void MXFRunInSkipper::raiseFatal(const MXFUID& id, const std::string& message) {
    if (m_Errors != nullptr) m_Errors->fatalError(id, message);
    throw std::runtime_error(message);
}

// Returns the number of bytes before the prefix and leaves the stream on the prefix's first byte.
// With a limit of 4, a prefix at offset 4 is found, but a fifth byte that does not start one ends
// the search.
uint32_t MXFRunInSkipper::skip(std::istream& in, uint32_t limit) {
    static const unsigned char prefix[11] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02};
    if (!in.good()) raiseFatal(klvutil::STREAM_FAILED, "input stream is not good()");
    uint64_t read = 0;
    size_t matched = 0;
    while (matched < sizeof(prefix)) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) break;
        ++read;
        if (static_cast<unsigned char>(c) == prefix[matched]) {
            ++matched;
        } else {
            // 0x06 occurs in the prefix only at its start, so after a mismatch this byte is the
            // only place where a new match can begin. 06 0E 06 0E ends with two bytes matched.
            matched = c == prefix[0] ? 1 : 0;
        }
        if (read - matched > limit) break;
    }
    if (matched < sizeof(prefix)) {
        // A stream that is still good ran into the limit, and a plain end of file ran out of
        // bytes; both are an invalid run-in, anything else a read failure.
        if (in.good() || (in.eof() && !in.bad())) raiseFatal(mxf_conditions::conditionId(mxf_conditions::INVALID_RUN_IN), "invalid run-in");
        raiseFatal(klvutil::STREAM_FAILED, "unsuccessful get()");
    }
    // A seekable stream steps back over the prefix. Otherwise the bytes are put back last one
    // first, so that they come out in order again; the stream buffer must accept all 11.
    if (in.tellg() != std::streampos(std::streamoff(-1))) {
        in.clear(in.rdstate() & ~std::ios_base::eofbit);
        in.seekg(-std::streamoff(sizeof(prefix)), std::ios_base::cur);
        if (!in.good()) raiseFatal(klvutil::STREAM_FAILED, "unsuccessful seekg()");
    } else {
        in.clear();
        for (size_t i = sizeof(prefix); i-- > 0;) {
            in.putback(static_cast<char>(prefix[i]));
            if (!in.good()) raiseFatal(klvutil::STREAM_FAILED, "unsuccessful putback()");
        }
    }
    return static_cast<uint32_t>(read - sizeof(prefix));
}
