/*
 * Checks an existing KLV stream against the items a producer reports, instead of writing them. The
 * start callbacks that carry a key read the key at the stream position and, except for labels, the
 * BER length, compare both and seek past the value. They return false, so a producer such as
 * codeLocalSet in writer.cpp leaves out the contents, and value bytes are not compared. The inner
 * handler, if there is one, is told only of the start and end of the stream.
 */
#include <sstream>

#include "trelkit/klv/ber.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/errors.h"
#include "trelkit/klv/util.h"

void VerifyingKLVHandler::checkHeader(const KLVKey& key, uint64_t length, bool label) {
    KLVKey actual;
    m_In.read(reinterpret_cast<char*>(actual.bytes), 16);
    if (!m_In.good()) throw klvutil::parse_error("unsuccessful read()", klvutil::STREAM_FAILED);
    // KLVKey comparison skips the version byte, so a key that differs only there passes. After a
    // mismatch the stream stands just behind the 16 key bytes.
    if (actual != key) {
        std::ostringstream text;
        text << "Unexpected KLV Key, expected " << key << ", actual " << actual;
        throw exception(text.str());
    }
    // A label is a bare key, with no length or value to read.
    if (label) return;
    const klvutil::BERLength ber = klvutil::readBERLength(m_In, nullptr);
    // The form is compared apart from the length because one length has several encodings: 5 can
    // be 05 or 83 00 00 05.
    if (ber.form != m_Form) {
        m_Form = ber.form;
        throw exception("Unexpected BER length form");
    }
    if (ber.length != length) {
        throw exception("Unexpected KLV length, expected " + std::to_string(length) + ", actual " +
                        std::to_string(ber.length));
    }
    // Skipped by seeking: the stream is taken as seekable. Seeking past the end succeeds on files,
    // so the end is checked too.
    const std::streamoff here = m_In.tellg();
    m_In.seekg(0, std::ios_base::end);
    const std::streamoff end = m_In.tellg();
    // tellg() gives -1 on failure. The first two tests also keep end - here from being negative
    // when it is cast to unsigned. With here 20 and end 100, a length of 80 passes and 81 fails.
    if (here < 0 || end < here || length > static_cast<uint64_t>(end - here)) {
        throw klvutil::parse_error("unsuccessful seekg()", klvutil::STREAM_FAILED);
    }
    m_In.seekg(here + static_cast<std::streamoff>(length), std::ios_base::beg);
    if (m_In.fail()) throw klvutil::parse_error("unsuccessful seekg()", klvutil::STREAM_FAILED);
}

void VerifyingKLVHandler::startStream(bool accurateLengths) {
    if (m_Inner != nullptr) m_Inner->startStream(accurateLengths);
}

void VerifyingKLVHandler::endStream(bool aborted) {
    if (m_Inner != nullptr) m_Inner->endStream(aborted);
}

void VerifyingKLVHandler::changeBERLengthForm(uint8_t form) { m_Form = form; }

bool VerifyingKLVHandler::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*&) {
    checkHeader(key, length, false);
    return false;
}
bool VerifyingKLVHandler::startLabel(const KLVKey& key) {
    checkHeader(key, 0, true);
    return false;
}
bool VerifyingKLVHandler::startUniversalSet(const KLVKey& key, uint64_t length) {
    checkHeader(key, length, false);
    return false;
}
bool VerifyingKLVHandler::startLocalSet(const KLVKey& key, uint64_t length, uint32_t, uint32_t) {
    checkHeader(key, length, false);
    return false;
}
bool VerifyingKLVHandler::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*&) {
    checkHeader(key, length, false);
    return false;
}
bool VerifyingKLVHandler::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t) {
    checkHeader(key, length, false);
    return false;
}
bool VerifyingKLVHandler::startWrapper(const KLVKey& key, uint64_t length, bool, unsigned char*&) {
    checkHeader(key, length, false);
    return false;
}
bool VerifyingKLVHandler::startLocalItem(uint32_t, uint64_t, unsigned char*&) {
    // The code functions in writer.cpp do not get here: startLocalSet returned false, so they
    // report none of the set's items. The same holds for pack items below.
    util::assertion_check(false, "expected local item");
    return false;
}
bool VerifyingKLVHandler::startPackItem(uint64_t, unsigned char*&) {
    util::assertion_check(false, "expected variable length item");
    return false;
}

void VerifyingKLVHandler::endIndividualItem(const KLVKey&) {}
void VerifyingKLVHandler::endLabel(const KLVKey&) {}
void VerifyingKLVHandler::endUniversalSet(const KLVKey&) {}
void VerifyingKLVHandler::endLocalSet(const KLVKey&) {}
void VerifyingKLVHandler::endLocalItem(uint32_t) {}
void VerifyingKLVHandler::endFixedLengthPack(const KLVKey&) {}
void VerifyingKLVHandler::endVariableLengthPack(const KLVKey&) {}
void VerifyingKLVHandler::endPackItem() {}
void VerifyingKLVHandler::endWrapper(const KLVKey&) {}
void VerifyingKLVHandler::value(const unsigned char*, uint64_t) {}
