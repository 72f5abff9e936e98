/*
 * Reads header metadata packets into model objects and writes them back, with XML packets carried
 * alongside. When reading, the parser collects the XML bytes itself and hands other packets to the
 * set parser, which feeds the model parser, which reports to the handler. When writing, objects
 * pass through the model coder, the primer coder and the monitor to the output, while XML goes
 * straight to the monitor.
 */
#include "trelkit/api/metadata_coding.h"

#include <algorithm>

#include <boost/make_shared.hpp>

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/text_based.h"

namespace {

// A packet's length comes from the file: room is made for at most this much before the bytes come.
constexpr uint64_t MAX_RESERVE = uint64_t(1) << 20;

}  // namespace

// ---- TrelkitMetadataFactory ----------------------------------------------------------------------

TrelkitMetadataFactory::TrelkitMetadataFactory() {
    m_Factories.push_back(boost::make_shared<MXFFormatMetadataModelFactory>());
    m_Factories.push_back(boost::make_shared<MXFAES3MetadataModelFactory>());
    m_Factories.push_back(boost::make_shared<MXFMPEGMetadataModelFactory>());
    m_Factories.push_back(boost::make_shared<MXFVBIANCMetadataModelFactory>());
    m_Factories.push_back(boost::make_shared<MXFTextBasedDMModelFactory>());
}

boost::shared_ptr<MXFMetadataFactory> createTrelkitDefaultMetadataFactory() {
    return boost::make_shared<TrelkitMetadataFactory>();
}

// ---- TrelkitMetadataParser -----------------------------------------------------------------------

TrelkitMetadataParser::TrelkitMetadataParser(TrelkitMetadataHandler* handler, MXFMetadataFactory* factory)
    : m_ModelParser(new MXFMetadataModelParser(handler, factory)),
      m_SetParser(new MXFMetadataParser(m_ModelParser.get())),
      m_Handler(handler) {}

TrelkitMetadataParser::~TrelkitMetadataParser() = default;

KLVHandler* TrelkitMetadataParser::target() { return m_SetParser.get(); }

void TrelkitMetadataParser::setErrorHandler(ErrorHandler* handler) {
    m_ModelParser->setErrorHandler(handler);
    m_SetParser->setErrorHandler(handler);
}

// For XML the caller's buffer pointer is left untouched, and the bytes are gathered in m_XML as
// value() delivers them.
bool TrelkitMetadataParser::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    if (key == trelkit::KEY_NRT_XML_METADATA) {
        m_InXML = true;
        m_XML.clear();
        m_XML.reserve(std::min(length, MAX_RESERVE));
        return true;
    }
    // Cleared here as well, so an XML packet that never reached its end cannot swallow the next
    // packet's bytes.
    m_InXML = false;
    return KLVForwarder::startIndividualItem(key, length, buffer);
}

void TrelkitMetadataParser::value(const unsigned char* data, uint64_t size) {
    if (m_InXML) {
        m_XML.insert(m_XML.end(), data, data + size);
        return;
    }
    KLVForwarder::value(data, size);
}

void TrelkitMetadataParser::endIndividualItem(const KLVKey& key) {
    if (m_InXML) {
        m_InXML = false;
        // The pointer leads into m_XML, which the next XML packet clears, so a handler that keeps
        // the text must copy it.
        m_Handler->xmlMetadata(m_XML.data(), m_XML.size());
        return;
    }
    KLVForwarder::endIndividualItem(key);
}

// ---- TrelkitMetadataCoder ------------------------------------------------------------------------

TrelkitMetadataCoder::TrelkitMetadataCoder(KLVHandler* output, MXFMetadataFactory* factory)
    : m_Monitor(new KLVMonitor(output)),
      m_PrimerCoder(new MXFMetadataPlusIndexPrimerCoder(m_Monitor.get())),
      m_ModelCoder(new MXFMetadataModelCoder(m_PrimerCoder.get(), factory)) {}

TrelkitMetadataCoder::~TrelkitMetadataCoder() {
    // Each coder was built on a raw pointer to the next, so they are destroyed in the reverse of
    // their building order.
    m_ModelCoder.reset();
    m_PrimerCoder.reset();
    m_Monitor.reset();
}

void TrelkitMetadataCoder::startMetadata() { m_ModelCoder->startMetadata(); }

void TrelkitMetadataCoder::endMetadata() { m_ModelCoder->endMetadata(); }

void TrelkitMetadataCoder::model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) {
    m_ModelCoder->model(objects);
}

void TrelkitMetadataCoder::xmlMetadata(const unsigned char* data, uint64_t size) {
    KLVHandler& out = *m_Monitor;
    // 0x83 is the BER long form with three length bytes, enough for lengths up to 16,777,215.
    out.changeBERLengthForm(0x83);
    unsigned char* slot = nullptr;
    if (out.startIndividualItem(trelkit::KEY_NRT_XML_METADATA, size, slot) && size != 0) out.value(data, size);
    out.endIndividualItem(trelkit::KEY_NRT_XML_METADATA);
}

void TrelkitMetadataCoder::setMetadataFactory(MXFMetadataFactory* factory) {
    // Whatever the old model coder had gathered goes with it, so change the factory outside a
    // startMetadata() and endMetadata() pair.
    m_ModelCoder.reset(new MXFMetadataModelCoder(m_PrimerCoder.get(), factory));
}

// ---- defaultAudioSamplingRate --------------------------------------------------------------------

MXFRational defaultAudioSamplingRate(int essenceFormat, const MXFRational& rate) {
    // A zero in either part counts as not given: 0/1 becomes 8000/1 for format 3 and 48000/1 for
    // the others. The format is checked only when a default is needed.
    if (rate.numerator != 0 && rate.denominator != 0) return rate;
    util::assertion_check(essenceFormat >= 0 && essenceFormat <= 5, "valid essence format");
    return essenceFormat == 3 ? MXFRational{8000, 1} : MXFRational{48000, 1};
}
