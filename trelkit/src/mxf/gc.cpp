/*
 * Splits a stream of KLV items into essence and system elements, gathers their bytes and hands
 * them to the matching handler; a small coder writes system elements back out. After startStream,
 * each item passes through a start call, value calls and an end call. The start call finds edit
 * unit borders, moves the m_Phase state and chooses where bytes go, value stores them there, and
 * the end call delivers them. Essence too large to gather can pass through in chunks, and
 * unsuitable elements are reported and skipped. TrelkitEssenceSplitter accepts further essence
 * keys.
 */
#include "trelkit/mxf/gc.h"

#include <cstring>
#include <sstream>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/structure.h"

using util::assertion_check;

namespace {

// The most that three length bytes can hold, 16777215. A longer element needs a buffer offered by
// the handler, or chunks.
constexpr uint64_t kLargestPlainElement = 0xFFFFFF;

bool itemTypeIn(const KLVKey& key, std::initializer_list<unsigned char> types) {
    if (!mxfkeys::GC_ESSENCE_ELEMENT.matches(key)) return false;
    for (unsigned char type : types) {
        if (key[12] == type) return true;
    }
    return false;
}

// Compared on every byte but the version byte.
bool sameKey(const KLVKey& a, const KLVKey& b) {
    for (size_t i = 0; i < 16; ++i) {
        if (i != 7 && a[i] != b[i]) return false;
    }
    return true;
}

const KLVKey kOwnPicture = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x06, 0x0E, 0x06, 0x7F, 0x03, 0x15, 0x01, 0x7F, 0x00});
const KLVKey kOwnPicture2 = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0E, 0x06, 0x03, 0x01, 0x15, 0x01, 0x40, 0x00});
const KLVKey kOwnData = makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0E, 0x06, 0x03, 0x01, 0x17, 0x01, 0x40, 0x00});

std::string hexLength(uint64_t length) {
    std::ostringstream text;
    text << " - 0x" << std::uppercase << std::hex << length;
    return text.str();
}

}  // namespace

// ---- MXFGCSplitter -----------------------------------------------------------------------------

MXFGCSplitter::MXFGCSplitter(MXFGCStructureHandler* structure, MXFGCSystemHandler* system, MXFGCEssenceHandler* essence)
    : m_Structure(structure), m_System(system) {
    setEssenceHandler(essence);
}

MXFGCStructureHandler* MXFGCSplitter::getStructureHandler() const {
    assertion_check(m_Structure != nullptr, "structure handler is present");
    return m_Structure;
}

MXFGCSystemHandler* MXFGCSplitter::getSystemHandler() const {
    assertion_check(m_System != nullptr, "system handler is present");
    return m_System;
}

void MXFGCSplitter::setEssenceHandler(MXFGCEssenceHandler* handler) {
    m_Essence = handler;
    // Null when the handler can't take chunks, which startIndividualItem tests before it starts a
    // chunked transfer.
    m_Chunked = dynamic_cast<MXFGCChunkedEssenceHandler*>(handler);
}

MXFGCEssenceHandler* MXFGCSplitter::getEssenceHandler() const {
    assertion_check(m_Essence != nullptr, "essence handler is present");
    return m_Essence;
}

bool MXFGCSplitter::isSystemElementKey(const KLVKey& key) {
    return mxfkeys::GC_SYSTEM_ITEM.matches(key) && (key[12] == 0x04 || key[12] == 0x14);
}
bool MXFGCSplitter::isEssenceElementKey(const KLVKey& key) { return mxfkeys::GC_ESSENCE_ELEMENT.matches(key); }
bool MXFGCSplitter::isPictureElementKey(const KLVKey& key) { return itemTypeIn(key, {0x05, 0x15}); }
bool MXFGCSplitter::isSoundElementKey(const KLVKey& key) { return itemTypeIn(key, {0x06, 0x16}); }
bool MXFGCSplitter::isDataElementKey(const KLVKey& key) { return itemTypeIn(key, {0x07, 0x17}); }
bool MXFGCSplitter::isCompoundElementKey(const KLVKey& key) { return itemTypeIn(key, {0x18}); }

MXFGCSplitter::Kind MXFGCSplitter::kindOf(const KLVKey& key) {
    if (isPictureElementKey(key)) return PICTURE;
    if (isSoundElementKey(key)) return SOUND;
    if (isDataElementKey(key)) return DATA;
    if (isCompoundElementKey(key)) return COMPOUND;
    return NONE;
}

// Needs m_Essence to be set. Elements get this far only if startIndividualItem accepted them, and
// it refuses them when there is no handler.
void MXFGCSplitter::deliver(Kind kind, const KLVKey& key, const unsigned char* data, uint64_t size) {
    switch (kind) {
        case PICTURE: return m_Essence->pictureElement(key, data, size);
        case SOUND: return m_Essence->soundElement(key, data, size);
        case DATA: return m_Essence->dataElement(key, data, size);
        case COMPOUND: return m_Essence->compoundElement(key, data, size);
        case NONE: assertion_check(false, "valid GC essence element key");
    }
}

// Foreign, misplaced and oversized elements are skipped and splitting goes on: warnings all.
void MXFGCSplitter::report(uint32_t condition, const std::string& text) {
    if (m_Errors) m_Errors->warning(mxf_conditions::conditionId(condition), text);
}

void MXFGCSplitter::detectEditUnit(const KLVKey& key) {
    // The first key of the stream marks the start of each edit unit: with keys A B A B, the second
    // A closes one unit and opens the next. Keys of skipped elements count too, so callers run
    // this before they judge an element.
    if (!m_HaveFirstKey) {
        m_FirstKey = key;
        m_HaveFirstKey = true;
        if (m_Structure) m_Structure->startEditUnit();
    } else if (sameKey(key, m_FirstKey)) {
        // An edit unit is open since the first key, even when its elements were all skipped.
        if (m_Structure) m_Structure->endEditUnit();
        if (m_Structure) m_Structure->startEditUnit();
    }
}

void MXFGCSplitter::startStream(bool accurateLengths) {
    // m_Phase tells what came last: 0 no stream, 1 stream started, 2 a system element, 3 essence
    // with no system element before it, 4 essence after a system element or after a reported mix
    // of kinds.
    assertion_check(m_Phase == 0, "before start");
    assertion_check(accurateLengths, "has accurate lengths");
    // 0x80 stands for no form received yet. As both are equal, the handler hears of no form until
    // a different one arrives.
    m_Form = m_PassedForm = 0x80;
    m_HaveFirstKey = false;
    m_Phase = 1;
    if (m_Structure) m_Structure->startEssence(0);
}

void MXFGCSplitter::endStream(bool) {
    // The old phase is kept to decide what to close, so a call without an open stream closes
    // nothing. An edit unit is ended only if a first key opened one.
    const int phase = m_Phase;
    m_Phase = 0;
    m_InChunks = false;
    m_Wanted = false;
    if (!m_Structure) return;
    if (phase != 0 && m_HaveFirstKey) m_Structure->endEditUnit();
    if (phase != 0) m_Structure->endEssence();
}

void MXFGCSplitter::changeBERLengthForm(uint8_t form) {
    if (form != 0x83 && form != 0x87) {
        report(mxf_conditions::GC_NON_STANDARD_LENGTH, "non-standard BER length form" + klvutil::hexByteSuffix(form));
    }
    // Kept even after a warning. The handler is told later, by startIndividualItem, and only when
    // the form differs from the last one passed.
    m_Form = form;
}

void MXFGCSplitter::checkEssencePhase(const char* check) const { assertion_check(m_Phase >= 1 && m_Phase <= 4, check); }

// Decides whether an essence element is wanted and where its bytes go: into a buffer the handler
// offers, into m_Own, or straight on in chunks. On each refusal past the fill test m_Wanted stays
// false, so endIndividualItem then delivers nothing.
bool MXFGCSplitter::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    // Fill items leave before state changes, so they neither mark an edit unit nor disturb the
    // phase.
    if (mxfutil::isFillItemKey(key)) return false;
    checkEssencePhase("expected individual item");
    m_Wanted = false;
    m_InChunks = false;
    // Kinds are collected afresh after the stream start or a system element, so that phase 3 can
    // tell when a second kind turns up.
    if (m_Phase == 1 || m_Phase == 2) std::fill(std::begin(m_Kinds), std::end(m_Kinds), false);
    detectEditUnit(key);
    m_BufferFilled = m_OwnFilled = 0;
    m_Buffer = nullptr;
    const Kind kind = isEssenceElementKey(key) ? kindOf(key) : NONE;
    if (kind == NONE) {
        report(mxf_conditions::INVALID_GC_ELEMENT, "invalid GC essence element" + klvutil::keySuffix(key));
        return false;
    }
    m_Kinds[kind] = true;
    m_Kind = kind;
    if (m_Phase == 1) {
        m_Phase = 3;
    } else if (m_Phase == 2) {
        m_Phase = 4;
    } else if (m_Phase == 3 && std::count(std::begin(m_Kinds), std::end(m_Kinds), true) >= 2) {
        // Without a system element only one kind is expected. Sound after picture is reported
        // once, as phase 4 ends this test, and the element is still handled.
        report(mxf_conditions::UNEXPECTED_GC_ELEMENT, "unexpected GC essence element" + klvutil::keySuffix(key));
        m_Phase = 4;
    }
    if (!m_Essence) return false;
    if (m_Form != m_PassedForm) {
        m_Essence->changeBERLengthForm(m_Form);
        m_PassedForm = m_Form;
    }
    unsigned char* offered = nullptr;
    if (!m_Essence->wantsEssence(key, length, offered)) return false;
    // Without an offered buffer, 0xFFFFFF bytes are still gathered in m_Own, but 0x1000000 bytes
    // need a handler that accepts chunks.
    if (length > kLargestPlainElement && offered == nullptr) {
        if (m_Chunked && m_Chunked->startChunkedEssence(key, length)) {
            m_InChunks = true;
            m_ChunkKey = key;
            m_Wanted = true;
            return true;
        }
        // Skipped: a handler that reads its data could not take a null pointer with a length.
        report(mxf_conditions::UNSUPPORTED_GC_LENGTH, "unsupported GC essence element length" + hexLength(length));
        return false;
    }
    m_Wanted = true;
    if (offered) {
        m_Buffer = offered;
        // The handler must offer room for the whole announced length, because value checks only
        // against this size.
        m_BufferSize = length;
        buffer = offered;
    } else {
        // Sized up front and handed to the caller, who may read straight into it; value then only
        // counts the bytes.
        m_Own.resize(static_cast<size_t>(length));
        buffer = m_Own.data();
    }
    return true;
}

void MXFGCSplitter::value(const unsigned char* data, uint64_t size) {
    if (m_Phase == 3 || m_Phase == 4) {
        if (m_InChunks) {
            deliver(m_Kind, m_ChunkKey, data, size);
        } else if (m_Buffer) {
            assertion_check(size <= m_BufferSize - m_BufferFilled, "valid essence buffer size");
            // The caller may have filled this buffer directly, and then only the count moves on.
            // memmove allows source and target to overlap.
            if (data != m_Buffer + m_BufferFilled) std::memmove(m_Buffer + m_BufferFilled, data, size);
            m_BufferFilled += size;
        } else if (!m_Own.empty() && data == m_Own.data() + m_OwnFilled) {
            assertion_check(size <= m_Own.size() - m_OwnFilled, "valid essence buffer size");
            m_OwnFilled += size;
        } else {
            assertion_check(size <= m_Own.size() - m_OwnFilled, "valid range to append");
            if (size) std::memmove(m_Own.data() + m_OwnFilled, data, size);
            m_OwnFilled += size;
        }
    } else if (m_Phase == 2) {
        if (m_Target) m_Target->insert(m_Target->end(), data, data + size);
    } else {
        assertion_check(false, "expected value");
    }
}

void MXFGCSplitter::endIndividualItem(const KLVKey& key) {
    if (mxfutil::isFillItemKey(key)) return;
    checkEssencePhase("expected individual item");
    if (m_InChunks) {
        m_InChunks = false;
        m_Wanted = false;
        assertion_check(m_Chunked != nullptr, "has chunked essence handler");
        m_Chunked->endChunkedEssence(key);
    } else if (m_Wanted) {
        m_Wanted = false;
        // The size delivered is what arrived, which can be less than the announced length.
        if (m_Buffer) {
            deliver(kindOf(key), key, m_Buffer, m_BufferFilled);
        } else {
            deliver(kindOf(key), key, m_Own.data(), m_OwnFilled);
        }
    }
}

// Universal sets and wrappers are refused through here too. Phase and edit unit stay as they are.
bool MXFGCSplitter::startLabel(const KLVKey& key) {
    report(mxf_conditions::INVALID_GC_ELEMENT, "invalid GC element" + klvutil::keySuffix(key));
    return false;
}

bool MXFGCSplitter::startUniversalSet(const KLVKey& key, uint64_t) { return startLabel(key); }

bool MXFGCSplitter::startWrapper(const KLVKey& key, uint64_t, bool, unsigned char*&) { return startLabel(key); }

// Shared start of sets and packs. It leaves m_Target null, so value drops bytes until an item
// start or a wanted fixed-length pack sets a target.
bool MXFGCSplitter::startSystemElement(const KLVKey& key, const char* check) {
    checkEssencePhase(check);
    m_Wanted = false;
    detectEditUnit(key);
    m_LocalItems.clear();
    m_FixedPack.clear();
    m_PackItems.clear();
    m_Target = nullptr;
    if (!isSystemElementKey(key)) {
        report(mxf_conditions::INVALID_GC_ELEMENT, "invalid GC system element" + klvutil::keySuffix(key));
        return false;
    }
    // Out of place after essence that had no system element before it. It is reported, yet still
    // handled, and the phase goes back to 2.
    if (m_Phase == 3) {
        report(mxf_conditions::UNEXPECTED_GC_ELEMENT, "unexpected GC system element" + klvutil::keySuffix(key));
    }
    m_Phase = 2;
    m_Wanted = m_System != nullptr && m_System->wantsSystemElement(key);
    return m_Wanted;
}

void MXFGCSplitter::endSystemElement(const char* check) {
    checkEssencePhase(check);
    m_Target = nullptr;
}

bool MXFGCSplitter::startLocalSet(const KLVKey& key, uint64_t, uint32_t, uint32_t) {
    return startSystemElement(key, "expected local set");
}

void MXFGCSplitter::endLocalSet(const KLVKey& key) {
    endSystemElement("expected local set");
    if (m_Wanted) m_System->systemLocalSet(key, m_LocalItems);
    m_Wanted = false;
}

bool MXFGCSplitter::startLocalItem(uint32_t tag, uint64_t, unsigned char*&) {
    assertion_check(m_Phase == 2, "expected local item");
    m_LocalItems.emplace_back(tag, std::vector<unsigned char>());
    // Points into the vector, so it holds only until the next emplace_back, which may move the
    // items. Each item start sets it anew.
    m_Target = &m_LocalItems.back().second;
    return true;
}

void MXFGCSplitter::endLocalItem(uint32_t) {
    assertion_check(m_Phase == 2, "expected local item");
    m_Target = nullptr;
}

bool MXFGCSplitter::startFixedLengthPack(const KLVKey& key, uint64_t, unsigned char*&) {
    const bool wanted = startSystemElement(key, "expected fixed length pack");
    // This pack has no items, so its value goes straight into m_FixedPack. For the other kinds the
    // item starts set the target.
    if (wanted) m_Target = &m_FixedPack;
    return wanted;
}

void MXFGCSplitter::endFixedLengthPack(const KLVKey& key) {
    endSystemElement("expected fixed length pack");
    if (m_Wanted) m_System->systemFixedLengthPack(key, m_FixedPack);
    m_Wanted = false;
}

bool MXFGCSplitter::startVariableLengthPack(const KLVKey& key, uint64_t, uint32_t) {
    return startSystemElement(key, "expected variable length pack");
}

void MXFGCSplitter::endVariableLengthPack(const KLVKey& key) {
    endSystemElement("expected variable length pack");
    if (m_Wanted) m_System->systemVariableLengthPack(key, m_PackItems);
    m_Wanted = false;
}

bool MXFGCSplitter::startPackItem(uint64_t, unsigned char*&) {
    assertion_check(m_Phase == 2, "expected variable length item");
    m_PackItems.emplace_back();
    m_Target = &m_PackItems.back();
    return true;
}

void MXFGCSplitter::endPackItem() {
    assertion_check(m_Phase == 2, "expected variable length item");
    m_Target = nullptr;
}

// ---- TrelkitEssenceSplitter --------------------------------------------------------------------

bool TrelkitEssenceSplitter::isEssenceElementKey(const KLVKey& key) {
    // Own keys are listed here as well as under their type, since startIndividualItem asks for an
    // essence element before it asks for the kind. The filter may be null, and it can only add
    // keys, not remove them.
    return sameKey(key, kOwnPicture) || sameKey(key, kOwnPicture2) || sameKey(key, kOwnData) ||
           MXFGCSplitter::isEssenceElementKey(key) || (m_Filter && m_Filter->isEssenceElementKey(key));
}
bool TrelkitEssenceSplitter::isPictureElementKey(const KLVKey& key) {
    return sameKey(key, kOwnPicture) || sameKey(key, kOwnPicture2) || MXFGCSplitter::isPictureElementKey(key) ||
           (m_Filter && m_Filter->isPictureElementKey(key));
}
bool TrelkitEssenceSplitter::isSoundElementKey(const KLVKey& key) {
    return MXFGCSplitter::isSoundElementKey(key) || (m_Filter && m_Filter->isSoundElementKey(key));
}
bool TrelkitEssenceSplitter::isDataElementKey(const KLVKey& key) {
    return sameKey(key, kOwnData) || MXFGCSplitter::isDataElementKey(key) || (m_Filter && m_Filter->isDataElementKey(key));
}
bool TrelkitEssenceSplitter::isCompoundElementKey(const KLVKey& key) {
    return MXFGCSplitter::isCompoundElementKey(key) || (m_Filter && m_Filter->isCompoundElementKey(key));
}

// ---- MXFGCSystemCoder --------------------------------------------------------------------------

bool MXFGCSystemCoder::wantsSystemElement(const KLVKey&) { return true; }

void MXFGCSystemCoder::systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) {
    // Set before each element, because in MXFGCMuxer the essence coder shares this output and may
    // have changed the form.
    m_Output->changeBERLengthForm(0x83);
    klvutil::codeLocalSet(*m_Output, key, items, 0x83);
}

void MXFGCSystemCoder::systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) {
    m_Output->changeBERLengthForm(0x83);
    klvutil::codeFixedLengthPack(*m_Output, key, bytes);
}

void MXFGCSystemCoder::systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) {
    m_Output->changeBERLengthForm(0x83);
    klvutil::codeVariableLengthPack(*m_Output, key, items, 0x83);
}
