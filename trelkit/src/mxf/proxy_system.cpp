/*
 * Writes and reads a system item holding a frame count and a list of 8-byte timecodes, carried as
 * two tagged items of a local set. The coder serializes both and passes them to the system coder.
 * The parser accepts just that one set key, decodes each item on its own and reports problems
 * through m_Errors if it is present, so a bad item does not stop the others from being read. It
 * then hands whatever it has decoded to its handler.
 */
#include "trelkit/mxf/proxy_system.h"

#include <cstdio>

#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"

using util::assertion_check;

namespace proxy_conditions {
// The conditions differ only in the last number, so a new one needs a value not used here.
const MXFUID FAMILY = klvutil::conditionId(0x51, 0, 0);
const MXFUID INVALID_ELEMENT = klvutil::conditionId(0x51, 0, 1);
const MXFUID REPEATED_ITEM = klvutil::conditionId(0x51, 0, 2);
const MXFUID UNRECOGNIZED_ITEM = klvutil::conditionId(0x51, 0, 3);
const MXFUID MISSING_ITEM = klvutil::conditionId(0x51, 0, 4);
const MXFUID INVALID_VALUE = klvutil::conditionId(0x51, 0, 5);
}  // namespace proxy_conditions

namespace mxfutil {
uint32_t defaultBitRate() { return 1536000; }
}  // namespace mxfutil

namespace {

// Coder and parser share these tags, so changing one makes items written earlier unrecognized.
constexpr uint32_t kFrameCountTag = 0x0101, kTimecodesTag = 0x0102;

void putBigEndian32(std::vector<unsigned char>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// Reads a value's bytes front to back with the checks of the kit's value decoding.
class ByteReader {
public:
    // Only a reference is kept, so the vector must outlive the reader.
    explicit ByteReader(const std::vector<unsigned char>& bytes) : m_Bytes(bytes) {}
    uint32_t get32() {
        // Every read checks before it advances, so m_At never passes the size and this unsigned
        // subtraction cannot wrap.
        assertion_check(m_Bytes.size() - m_At >= 4, "successful get()");
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | m_Bytes[m_At++];
        return value;
    }
    MXFProxyTimecode read8() {
        assertion_check(m_Bytes.size() - m_At >= 8, "successful read()");
        MXFProxyTimecode entry;
        std::copy(m_Bytes.begin() + m_At, m_Bytes.begin() + m_At + 8, entry.begin());
        m_At += 8;
        return entry;
    }
    void skip(uint64_t n) {
        assertion_check(m_Bytes.size() - m_At >= n, "successful seekg()");
        m_At += n;
    }
    void checkEnd() const { assertion_check(m_At == m_Bytes.size(), "valid external length"); }

private:
    const std::vector<unsigned char>& m_Bytes;
    size_t m_At = 0;
};

}  // namespace

void MXFLissendraProxySystemCoder::systemItem(uint32_t frameCount, const std::vector<MXFProxyTimecode>& timecodes) {
    klvutil::local_items_t items(2);
    items[0].first = kFrameCountTag;
    putBigEndian32(items[0].second, frameCount);
    items[1].first = kTimecodesTag;
    std::vector<unsigned char>& batch = items[1].second;
    // The batch starts with the entry count and the entry size, so two timecodes make 8 + 2 * 8 =
    // 24 bytes.
    putBigEndian32(batch, static_cast<uint32_t>(timecodes.size()));
    putBigEndian32(batch, 8);
    for (const MXFProxyTimecode& timecode : timecodes) {
        const size_t before = batch.size();
        batch.insert(batch.end(), timecode.begin(), timecode.end());
        assertion_check(batch.size() - before == 8, "valid entry externalize()");
    }
    m_SystemCoder->systemLocalSet(mxfkeys::PROXY_SYSTEM_ITEM, items);
}

bool MXFLissendraProxySystemParser::wantsSystemElement(const KLVKey& key) {
    if (key == mxfkeys::PROXY_SYSTEM_ITEM) return true;
    if (m_Errors) m_Errors->error(proxy_conditions::INVALID_ELEMENT, "invalid LissendraProxy system element" + klvutil::keySuffix(key));
    return false;
}

void MXFLissendraProxySystemParser::systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) {
    assertion_check(key == mxfkeys::PROXY_SYSTEM_ITEM, "valid LissendraProxy local set");
    uint32_t frameCount = 0;
    std::vector<MXFProxyTimecode> timecodes;
    bool haveCount = false, haveTimecodes = false;
    const auto error = [&](const MXFUID& id, const std::string& text) {
        if (m_Errors) m_Errors->error(id, text);
    };
    for (const auto& [tag, bytes] : items) {
        if (tag == kTimecodesTag || tag == kFrameCountTag) {
            const char* name = tag == kTimecodesTag ? "timecodes" : "frameCount";
            bool& seen = tag == kTimecodesTag ? haveTimecodes : haveCount;
            if (seen) {
                error(proxy_conditions::REPEATED_ITEM, std::string("unexpected repeated ") + name);
                continue;
            }
            // Set before decoding, so an item with an invalid value still counts as present: it is
            // not reported as missing too, and a later copy is refused as a repeat.
            seen = true;
            try {
                ByteReader in(bytes);
                if (tag == kFrameCountTag) {
                    const uint32_t value = in.get32();
                    in.checkEnd();
                    // Assigned only after the length check, so a value of the wrong length leaves
                    // the count at 0.
                    frameCount = value;
                } else {
                    const uint32_t count = in.get32();
                    const uint32_t size = in.get32();
                    for (uint32_t i = 0; i < count; ++i) {
                        // A count larger than the data fails here at the first entry that is not
                        // there. Entries read before the failure stay in the list and still reach
                        // the handler.
                        timecodes.push_back(in.read8());
                        assertion_check(size >= 8, "valid external length");
                        // Larger entries are tolerated: with a size of 12, 8 bytes are kept and 4
                        // skipped. The check above keeps the subtraction from wrapping.
                        in.skip(size - 8);
                    }
                    in.checkEnd();
                }
            } catch (const util::assertion_failure& failure) {
                error(proxy_conditions::INVALID_VALUE, std::string("invalid ") + name + " value - " + failure.what());
            }
        } else if (m_Errors) {
            char text[8];
            std::snprintf(text, sizeof text, "%02X.%02X", (tag >> 8) & 0xFF, tag & 0xFF);
            m_Errors->warning(proxy_conditions::UNRECOGNIZED_ITEM, std::string("unrecognized LissendraProxy metadata item - ") + text);
        }
    }
    if (!haveCount) error(proxy_conditions::MISSING_ITEM, "missing frameCount");
    if (!haveTimecodes) error(proxy_conditions::MISSING_ITEM, "missing timecodes");
    // Compared only if both items were present, since a missing one has its own error. A count of
    // 3 with two timecodes gives a warning, and both are passed on as they are.
    if (haveCount && haveTimecodes && frameCount != timecodes.size() && m_Errors) {
        m_Errors->warning(proxy_conditions::INVALID_VALUE, "inconsistent frameCount and timecodes");
    }
    // Reached after reported errors as well, so the handler may get a count of 0 or an empty list
    // for items that were missing or invalid.
    m_Handler->systemItem(frameCount, timecodes);
}

void MXFLissendraProxySystemParser::systemFixedLengthPack(const KLVKey&, const std::vector<unsigned char>&) {
    // The one key that wantsSystemElement accepts is handled as a local set, so a pack arriving
    // here means the caller ignored that answer. It fails as an assertion and not as a reported
    // input error.
    assertion_check(false, "valid LissendraProxy fixed length pack");
}

void MXFLissendraProxySystemParser::systemVariableLengthPack(const KLVKey&, const klvutil::pack_items_t&) {
    assertion_check(false, "valid LissendraProxy variable length pack");
}
