// The Trelkit essence splitter with the proxy system item parser over any bytes read by the KLV
// reader: the input may be refused with the kit's exceptions, never crash. Edit units nest inside
// the essence; every element and system item arrives inside an edit unit; an element arrives whole
// with the length the reader announced (in parts adding up to it when chunked, or without bytes
// when too long for one buffer), and every byte handed over is read.
//
// Input: the first byte picks the handlers (bit 0: a key filter that takes keys beginning 0E as
// essence; bit 1: the essence handler offers its own buffers; bit 2: it takes chunked elements;
// bit 3: no system handler); the rest is an essence stream as a body partition holds it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <boost/make_shared.hpp>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/util.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/proxy_system.h"

namespace {

using vesk_fuzz::Require;

volatile unsigned g_Sink;

void Touch(const unsigned char* data, uint64_t size) {
    unsigned sum = 0;
    for (uint64_t i = 0; i < size; ++i) sum += data[i];
    g_Sink = sum;
}

// Private keys 0E ...: essence of the kind byte 15 names.
class KeyFilter : public EssenceKeyFilter {
public:
    bool isEssenceElementKey(const KLVKey& key) override { return key[0] == 0x0E; }
    bool isPictureElementKey(const KLVKey& key) override { return isEssenceElementKey(key) && key[15] % 4 == 0; }
    bool isSoundElementKey(const KLVKey& key) override { return isEssenceElementKey(key) && key[15] % 4 == 1; }
    bool isDataElementKey(const KLVKey& key) override { return isEssenceElementKey(key) && key[15] % 4 == 2; }
    bool isCompoundElementKey(const KLVKey& key) override { return isEssenceElementKey(key) && key[15] % 4 == 3; }
};

class Checker : public DullGCStructureHandler,
                public MXFGCEssenceHandler,
                public MXFGCChunkedEssenceHandler,
                public MXFLissendraProxySystemHandler {
public:
    Checker(bool offerBuffers, bool takeChunks, uint64_t inputSize)
        : m_OfferBuffers(offerBuffers), m_TakeChunks(takeChunks), m_InputSize(inputSize) {}

    bool finished() const { return m_State == 0; }

    void startEssence(uint64_t) override { Require(m_State == 0), m_State = 1; }
    void endEssence() override { Require(m_State == 1), m_State = 0; }
    void startEditUnit() override { Require(m_State == 1), m_State = 2; }
    void endEditUnit() override { Require(m_State == 2 && !m_InChunks), m_State = 1; }

    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override {
        Require(m_State == 2 && !m_InChunks);
        m_Key = key;
        m_Length = length;
        // An element longer than the input cannot arrive; its buffer is not made.
        m_Offered = m_OfferBuffers && length > 0 && length <= m_InputSize;
        if (m_Offered) {
            m_Buffer.assign(static_cast<size_t>(length), 0);
            buffer = m_Buffer.data();
        }
        return true;
    }
    void pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override { element(key, data, size); }
    void changeBERLengthForm(uint8_t) override {}

    bool startChunkedEssence(const KLVKey& key, uint64_t length) override {
        Require(m_State == 2 && !m_InChunks && key.identical(m_Key) && length == m_Length);
        if (!m_TakeChunks) return false;
        m_InChunks = true;
        m_Received = 0;
        return true;
    }
    void endChunkedEssence(const KLVKey& key) override {
        Require(m_InChunks && key.identical(m_Key) && m_Received == m_Length);
        m_InChunks = false;
    }

    void systemItem(uint32_t, const std::vector<MXFProxyTimecode>&) override { Require(m_State == 2 && !m_InChunks); }

private:
    void element(const KLVKey& key, const unsigned char* data, uint64_t size) {
        Require(m_State == 2 && key.identical(m_Key));
        if (m_InChunks) {
            Require(data != nullptr && size <= m_Length - m_Received);
            m_Received += size;
        } else {
            // Without bytes only when empty or too long for one buffer; always at its whole length.
            Require(size == m_Length && (data != nullptr || size == 0 || size > 0xFFFFFF));
            if (m_Offered) Require(data == m_Buffer.data());
        }
        if (data) Touch(data, size);
    }

    bool m_OfferBuffers;
    bool m_TakeChunks;
    uint64_t m_InputSize;
    int m_State = 0;  // 1 in the essence, 2 in an edit unit
    KLVKey m_Key;
    uint64_t m_Length = 0;
    std::vector<unsigned char> m_Buffer;
    bool m_Offered = false;
    bool m_InChunks = false;
    uint64_t m_Received = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    ++data, --size;
    Checker checker((choice & 2) != 0, (choice & 4) != 0, size);
    klv_test::ErrorRecorder errors;
    MXFLissendraProxySystemParser proxy(&checker);
    proxy.setErrorHandler(&errors);
    boost::shared_ptr<EssenceKeyFilter> filter;
    if (choice & 1) filter = boost::make_shared<KeyFilter>();
    TrelkitEssenceSplitter splitter(&checker, (choice & 8) ? nullptr : &proxy, &checker, filter);
    splitter.setErrorHandler(&errors);
    klv_test::MemoryStream in(data, size, true);
    GenericKLVReader reader(&splitter);
    reader.setErrorHandler(&errors);
    try {
        reader.read(in);
        Require(checker.finished());
    } catch (const klvutil::parse_error&) {
    } catch (const util::assertion_failure&) {
    }
    return 0;
}
