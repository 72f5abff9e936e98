/*
 * Routes GC system elements to an SDTI-CP or a PD proxy parser, offers the matching coders over
 * one shared system coder, and converts package metadata to and from its stored form. For each
 * element the system parser first picks a parser by key and then sends the element's content to
 * that same parser. Package metadata takes two forms: tagged items holding a UMID and free bytes,
 * and a complete KLV packet holding an essence mark text.
 */
#include "trelkit/api/system.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "trelkit/api/labels.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/klv/value_coding.h"
#include "trelkit/klv/writer.h"

using util::assertion_check;

namespace {

constexpr uint32_t TAG_UMID = 0x83;
constexpr uint32_t TAG_FREE_BYTES = 0x88;

// A packet's length comes from the bytes: room is made for at most this much before they come.
constexpr uint64_t MAX_RESERVE = uint64_t(1) << 20;

std::vector<unsigned char> essenceMarkPacket(const KLVKey& key, const std::vector<unsigned char>& value) {
    std::ostringstream out;
    GenericKLVWriter writer(out);
    writer.startStream(true);
    // The form has to be set before the item starts, because the length is given there. BER's
    // one-byte form ends at 127, so a 127-byte value selects 0x01 and a 128-byte value selects
    // 0x83.
    writer.changeBERLengthForm(value.size() < 128 ? 0x01 : 0x83);
    unsigned char* slot = nullptr;
    writer.startIndividualItem(key, value.size(), slot);
    writer.value(value.data(), value.size());
    writer.endIndividualItem(key);
    writer.endStream(false);
    const std::string bytes = out.str();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Keeps the text of the last essence-mark packet it is given.
class EssenceMarkGrabber : public DullKLVHandler {
public:
    void startStream(bool) override { m_State = IDLE; }
    // Returning false declines the item. For the two mark keys the state records which one it was,
    // since that decides how the collected bytes become text.
    bool startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*&) override {
        if (key == trelkit::KEY_ESSENCE_MARK) {
            m_State = NARROW;
        } else if (key == trelkit::KEY_ESSENCE_MARK_WIDE) {
            m_State = WIDE;
        } else {
            return false;
        }
        m_Bytes.clear();
        // The stated length is only a claim: an item announcing 3 MiB gets 1 MiB reserved, and the
        // vector grows further only as data really arrives.
        m_Bytes.reserve(std::min(length, MAX_RESERVE));
        return true;
    }
    void value(const unsigned char* data, uint64_t size) override {
        if (m_State != IDLE) m_Bytes.insert(m_Bytes.end(), data, data + size);
    }
    // Conversion waits for the end of the item because value() may deliver the bytes in pieces,
    // and a wide character could be split between two of them.
    void endIndividualItem(const KLVKey&) override {
        if (m_State == WIDE) {
            mxfutil::internalize(m_Bytes, m_Result);
        } else if (m_State == NARROW) {
            m_Result.assign(m_Bytes.begin(), m_Bytes.end());  // each byte as an unsigned value
        }
        m_State = IDLE;
    }

    const std::wstring& result() const { return m_Result; }

private:
    enum State { IDLE, NARROW, WIDE };

    State m_State = IDLE;
    // Stays empty when no mark packet has been completed.
    std::wstring m_Result;
    std::vector<unsigned char> m_Bytes;
};

}  // namespace

// ---- TrelkitSystemCoder --------------------------------------------------------------------------

TrelkitSystemCoder::TrelkitSystemCoder(MXFGCSystemCoder* systemCoder)
    : m_SDTICP(new MXFSDTICPSystemCoder(systemCoder)), m_Proxy(new MXFPDProxySystemCoder(systemCoder)) {}

TrelkitSystemCoder::~TrelkitSystemCoder() {
    m_Proxy.reset();
    m_SDTICP.reset();
}

MXFSDTICPSystemHandler* TrelkitSystemCoder::getSDTICPSystemHandler() { return m_SDTICP.get(); }

MXFPDProxySystemHandler* TrelkitSystemCoder::getPDProxySystemHandler() { return m_Proxy.get(); }

// ---- TrelkitSystemParser -------------------------------------------------------------------------

TrelkitSystemParser::TrelkitSystemParser() = default;

TrelkitSystemParser::~TrelkitSystemParser() = default;

// Has to be called before an element's content is delivered, as it also sets the parser that
// receives that content. Keys matching the mask go to the proxy parser and all others to the
// SDTI-CP parser; if the chosen parser was never set up, the element is declined.
bool TrelkitSystemParser::wantsSystemElement(const KLVKey& key) {
    if (trelkit::MASK_GC_SYSTEM_ITEM_ELEMENT.matches(key)) {
        m_Current = m_Proxy.get();
    } else {
        m_Current = m_SDTICP.get();
    }
    return m_Current != nullptr && m_Current->wantsSystemElement(key);
}

MXFGCSystemHandler& TrelkitSystemParser::current() {
    // Fails when content arrives with no parser selected, for instance after the selected one was
    // replaced between the key and its content.
    assertion_check(m_Current != nullptr, "current handler is present");
    return *m_Current;
}

void TrelkitSystemParser::systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) {
    current().systemLocalSet(key, items);
}

void TrelkitSystemParser::systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) {
    current().systemFixedLengthPack(key, bytes);
}

void TrelkitSystemParser::systemVariableLengthPack(const KLVKey& key, const klvutil::pack_items_t& items) {
    current().systemVariableLengthPack(key, items);
}

void TrelkitSystemParser::setErrorHandler(ErrorHandler* errors) {
    // Remembered as well as passed on, so a parser created later gets it too and the setters can
    // be called in either order.
    m_Errors = errors;
    if (m_SDTICP) m_SDTICP->setErrorHandler(errors);
    if (m_Proxy) m_Proxy->setErrorHandler(errors);
}

void TrelkitSystemParser::setSDTICPSystemHandler(MXFSDTICPSystemHandler* handler) {
    // Compared before the reset, which destroys the old parser and would leave the selection
    // pointing at freed memory.
    if (m_Current == m_SDTICP.get()) m_Current = nullptr;
    m_SDTICP.reset(new MXFSDTICPSystemParser(handler));
    if (m_Errors != nullptr) m_SDTICP->setErrorHandler(m_Errors);
}

void TrelkitSystemParser::setPDProxySystemHandler(MXFPDProxySystemHandler* handler) {
    // Drops the selection for the same reason as in the SDTI-CP setter; a selected SDTI-CP parser
    // stays selected.
    if (m_Current == m_Proxy.get()) m_Current = nullptr;
    m_Proxy.reset(new MXFPDProxySystemParser(handler));
    if (m_Errors != nullptr) m_Proxy->setErrorHandler(m_Errors);
}

// ---- Package metadata ----------------------------------------------------------------------------

TrelkitPackageMetadata createTrelkitPackageMetadata(const UMID& umid, const std::vector<unsigned char>& bytes) {
    TrelkitPackageMetadata items;
    items.emplace_back(TAG_UMID, std::vector<unsigned char>(umid.bytes, umid.bytes + umid.size()));
    // Empty free bytes produce no item at all, and parsing a list without one gives back an empty
    // vector, so the round trip holds.
    if (!bytes.empty()) items.emplace_back(TAG_FREE_BYTES, bytes);
    return items;
}

std::pair<UMID, std::vector<unsigned char>> parseTrelkitPackageMetadata(const TrelkitPackageMetadata& items) {
    std::pair<UMID, std::vector<unsigned char>> result;
    UMID& umid = result.first;
    // Without a UMID item the result is this all-zero, non-extended UMID rather than a failure.
    umid.extended = false;
    std::memset(umid.bytes, 0, sizeof umid.bytes);
    for (const auto& item : items) {
        if (item.first == TAG_UMID) {
            const size_t size = item.second.size();
            // Guards the copy below: 32 bytes give a basic UMID and 64 an extended one, while a
            // size such as 48 fails the check.
            assertion_check(size == 32 || size == 64, "valid size");
            umid.extended = size == 64;
            // Cleared again in case the tag repeats, where the last item wins: a 32-byte UMID
            // following a 64-byte one must not keep the earlier one's upper half.
            std::memset(umid.bytes, 0, sizeof umid.bytes);
            std::memcpy(umid.bytes, item.second.data(), size);
        } else if (item.first == TAG_FREE_BYTES) {
            result.second = item.second;
        }
    }
    return result;
}

std::vector<unsigned char> createTrelkitPackageKLVMetadata(const std::string& text) {
    // Empty text gives no bytes instead of a packet with an empty value, and the parser turns no
    // bytes back into empty text.
    if (text.empty()) return {};
    return essenceMarkPacket(trelkit::KEY_ESSENCE_MARK, std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> createTrelkitPackageKLVMetadata(const std::wstring& text) {
    if (text.empty()) return {};
    std::vector<unsigned char> value;
    // The wide text gets its own key so that the parser knows to decode it with internalize rather
    // than widen it byte by byte.
    mxfutil::externalize(value, text, true);
    return essenceMarkPacket(trelkit::KEY_ESSENCE_MARK_WIDE, value);
}

// Accepts packets from either create overload and returns wide text for both. If the bytes hold
// several marks the last one counts, and items with other keys are passed over.
std::wstring parseTrelkitPackageKLVMetadata(const std::vector<unsigned char>& bytes) {
    if (bytes.empty()) return {};
    EssenceMarkGrabber grabber;
    util::vector_istream in(bytes);
    GenericKLVReader reader(&grabber);
    reader.read(in);
    return grabber.result();
}
