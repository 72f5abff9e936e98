/*
 * Translates between SDTI-CP content package values and the keyed system elements that carry them.
 * The coder builds a key for each value, asks the system coder whether it wants that key, and only
 * then hands the element over. The parser takes elements in stream order, decodes the pack or
 * checks the set, and calls its handler. Its m_State and m_Seen follow one content package from
 * the system metadata pack through the metadata sets to the control data; a departure from that
 * order gives a warning, not an exception.
 */
#include "trelkit/mxf/sdti_cp.h"

#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"

using util::assertion_check;

namespace {

constexpr unsigned char kPackage = 0x02, kData = 0x05, kControl = 0x06;
// Three single bytes, two 16-bit numbers, a 16-byte label and 34 bytes for the two stamps. Only
// used to reserve space.
constexpr size_t kPackSize = 57;
// Indexed by kind - kPackage, as m_Seen is, so the order must follow the kind codes: 0x04 gives
// index 2, "sound".
const char* const kKindNames[4] = {"package", "picture", "sound", "data"};

// Copies the pattern and fills in the kind and the block count. Byte 7 becomes 0x01 whatever the
// pattern holds there.
KLVKey setKey(const KLVKey& pattern, unsigned char kind, unsigned char count) {
    KLVKey key = pattern;
    key[7] = 0x01;
    key[14] = kind;
    key[15] = count;
    return key;
}

// Reads the pack's bytes front to back with the checks of the kit's value decoding.
class PackReader {
public:
    explicit PackReader(const std::vector<unsigned char>& bytes) : m_Bytes(bytes) {}
    uint8_t get8() {
        // Each step is checked before m_At moves, so m_At stays within the size and this unsigned
        // subtraction cannot wrap.
        assertion_check(m_Bytes.size() - m_At >= 1, "successful get()");
        return m_Bytes[m_At++];
    }
    uint16_t get16() {
        // The high byte gets its own statement because the operands of | have no fixed order of
        // evaluation; 0x12 then 0x34 gives 0x1234.
        const uint8_t high = get8();
        return static_cast<uint16_t>(high << 8 | get8());
    }
    void read(unsigned char* target, size_t size) {
        assertion_check(m_Bytes.size() - m_At >= size, "successful read()");
        std::copy(m_Bytes.begin() + m_At, m_Bytes.begin() + m_At + size, target);
        m_At += size;
    }
    void checkEnd() const { assertion_check(m_At == m_Bytes.size(), "valid external length"); }

private:
    const std::vector<unsigned char>& m_Bytes;
    size_t m_At = 0;
};

}  // namespace

// Writes the fields in the order in which systemFixedLengthPack() reads them, 16-bit numbers high
// byte first. The two must change together.
void MXFSDTICPSystemCoder::systemMetadata(const MXFSDTICPSystemMetadata& metadata) {
    const KLVKey& key = mxfkeys::SYSTEM_METADATA_PACK;
    if (!m_SystemCoder->wantsSystemElement(key)) return;
    std::vector<unsigned char> bytes;
    bytes.reserve(kPackSize);
    bytes.push_back(metadata.bitmap);
    bytes.push_back(metadata.contentPackageRate);
    bytes.push_back(metadata.contentPackageType);
    bytes.push_back(static_cast<unsigned char>(metadata.channelHandle >> 8));
    bytes.push_back(static_cast<unsigned char>(metadata.channelHandle));
    bytes.push_back(static_cast<unsigned char>(metadata.continuityCount >> 8));
    bytes.push_back(static_cast<unsigned char>(metadata.continuityCount));
    bytes.insert(bytes.end(), metadata.essenceContainer.bytes, metadata.essenceContainer.bytes + 16);
    bytes.insert(bytes.end(), metadata.creationStamp.begin(), metadata.creationStamp.end());
    bytes.insert(bytes.end(), metadata.userStamp.begin(), metadata.userStamp.end());
    m_SystemCoder->systemFixedLengthPack(key, bytes);
}

// Only the low byte of the item count fits into the key: 3 items give 0x03, 256 give 0x00. The
// parser narrows its count the same way before comparing.
void MXFSDTICPSystemCoder::metadataSet(unsigned char kind, const klvutil::local_items_t& items) {
    const KLVKey key = setKey(mxfkeys::SDTI_PACKAGE_METADATA_2BYTE.bytes, kind, static_cast<unsigned char>(items.size()));
    if (m_SystemCoder->wantsSystemElement(key)) m_SystemCoder->systemLocalSet(key, items);
}

void MXFSDTICPSystemCoder::packageMetadata(const klvutil::local_items_t& items) { metadataSet(0x02, items); }
void MXFSDTICPSystemCoder::pictureMetadata(const klvutil::local_items_t& items) { metadataSet(0x03, items); }
void MXFSDTICPSystemCoder::soundMetadata(const klvutil::local_items_t& items) { metadataSet(0x04, items); }
void MXFSDTICPSystemCoder::dataMetadata(const klvutil::local_items_t& items) { metadataSet(0x05, items); }

void MXFSDTICPSystemCoder::controlData(uint32_t tag, const std::vector<unsigned char>& bytes) {
    // The count byte stays 0x00 although the set holds one item; the parser checks items.size()
    // for control data instead.
    const KLVKey key = setKey(mxfkeys::SDTI_PACKAGE_METADATA_4BYTE.bytes, kControl, 0x00);
    if (!m_SystemCoder->wantsSystemElement(key)) return;
    m_SystemCoder->systemLocalSet(key, klvutil::local_items_t{{tag, bytes}});
}

void MXFSDTICPSystemParser::warn(uint32_t condition, const std::string& text) {
    if (m_Errors) m_Errors->warning(mxf_conditions::conditionId(condition), text);
}

bool MXFSDTICPSystemParser::wantsSystemElement(const KLVKey& key) {
    if (key == mxfkeys::SYSTEM_METADATA_PACK || mxfkeys::SDTI_PACKAGE_METADATA_2BYTE.matches(key) ||
        mxfkeys::SDTI_PACKAGE_METADATA_4BYTE.matches(key)) {
        return true;
    }
    warn(mxf_conditions::INVALID_SDTI_ELEMENT, "invalid SDTI-CP system element" + klvutil::keySuffix(key));
    return false;
}

void MXFSDTICPSystemParser::systemFixedLengthPack(const KLVKey& key, const std::vector<unsigned char>& bytes) {
    assertion_check(key == mxfkeys::SYSTEM_METADATA_PACK, "valid SDTI-CP fixed length pack");
    // Still waiting here means that the previous package announced control data in its bitmap and
    // ended without it.
    if (m_State == EXPECT_CONTROL) warn(mxf_conditions::SDTI_CONTROL_DATA, "missing SDTI-CP control data");
    std::fill(std::begin(m_Seen), std::end(m_Seen), false);
    MXFSDTICPSystemMetadata metadata;
    try {
        PackReader in(bytes);
        metadata.bitmap = in.get8();
        metadata.contentPackageRate = in.get8();
        metadata.contentPackageType = in.get8();
        metadata.channelHandle = in.get16();
        metadata.continuityCount = in.get16();
        in.read(metadata.essenceContainer.bytes, 16);
        in.read(metadata.creationStamp.data(), metadata.creationStamp.size());
        in.read(metadata.userStamp.data(), metadata.userStamp.size());
        in.checkEnd();
    } catch (const util::assertion_failure& failure) {
        // The package has begun even though its pack is unreadable, so the sets that follow are
        // not reported as lacking a pack.
        m_State = IN_PACKAGE;
        warn(mxf_conditions::INVALID_SDTI_METADATA, std::string("invalid SDTI-CP system metadata value - ") + failure.what());
        return;
    }
    // Bit 0 of the bitmap announces control data: 0x5D leads to EXPECT_CONTROL, 0x5C to
    // IN_PACKAGE.
    m_State = (metadata.bitmap & 0x01) ? EXPECT_CONTROL : IN_PACKAGE;
    m_Handler->systemMetadata(metadata);
}

void MXFSDTICPSystemParser::systemLocalSet(const KLVKey& key, const klvutil::local_items_t& items) {
    // A set with no pack before it opens a package by itself, so the warning is not repeated for
    // the sets that follow.
    if (m_State == EXPECT_PACK) {
        warn(mxf_conditions::INVALID_SDTI_METADATA, "missing SDTI-CP system metadata");
        std::fill(std::begin(m_Seen), std::end(m_Seen), false);
        m_State = IN_PACKAGE;
    }
    const unsigned char kind = key[14];
    if (mxfkeys::SDTI_PACKAGE_METADATA_2BYTE.matches(key) && kind >= kPackage && kind <= kData) {
        const int index = kind - kPackage;
        const std::string name = kKindNames[index];
        // A repeated kind or a wrong count is only warned about; the items still reach the
        // handler.
        if (m_Seen[index]) warn(mxf_conditions::EXTRA_SDTI_METADATA, "unexpected extra SDTI-CP " + name + " metadata");
        if (key[15] != static_cast<unsigned char>(items.size())) {
            warn(mxf_conditions::SDTI_BLOCK_COUNT, "incorrect SDTI-CP " + name + " metadata block count");
        }
        m_Seen[index] = true;
        switch (kind) {
            case 0x02: return m_Handler->packageMetadata(items);
            case 0x03: return m_Handler->pictureMetadata(items);
            case 0x04: return m_Handler->soundMetadata(items);
            default: return m_Handler->dataMetadata(items);
        }
    }
    if (mxfkeys::SDTI_PACKAGE_METADATA_4BYTE.matches(key) && kind == kControl) {
        if (m_State == IN_PACKAGE) warn(mxf_conditions::SDTI_CONTROL_DATA, "unexpected SDTI-CP control data");
        if (items.size() != 1) warn(mxf_conditions::SDTI_CONTROL_DATA, "incorrect SDTI-CP control data block count");
        m_State = EXPECT_PACK;
        // A set without items hands nothing on: it has no tag to give.
        if (!items.empty()) m_Handler->controlData(items[0].first, items[0].second);
        return;
    }
    warn(mxf_conditions::INVALID_SDTI_ELEMENT, "invalid SDTI-CP system element" + klvutil::keySuffix(key));
}

void MXFSDTICPSystemParser::systemVariableLengthPack(const KLVKey&, const klvutil::pack_items_t&) {
    assertion_check(false, "valid SDTI-CP variable length pack");
}
