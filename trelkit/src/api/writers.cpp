/*
 * Assembles the chain that turns handler calls into an MXF file on one output stream, and hands
 * out the entry point for each kind of data. Partition starts pass through a filter that may set a
 * mode on the stream before they reach the MXF writer; metadata, index and essence go through
 * coders built on that same writer. The verifying variant wraps such a writer and can switch its
 * low-level handler to one that also has the stream for reading. Both factories need a stream that
 * is not null.
 */
#include "trelkit/api/writers.h"

#include <memory>

#include <boost/make_shared.hpp>

#include "trelkit/api/labels.h"
#include "trelkit/api/metadata_coding.h"
#include "trelkit/api/system.h"
#include "trelkit/klv/ber.h"
#include "trelkit/klv/elements.h"
#include "trelkit/klv/errors.h"
#include "trelkit/mxf/gc_coding.h"
#include "trelkit/mxf/index_coding.h"
#include "trelkit/mxf/structure.h"
#include "trelkit/mxf/writer.h"

namespace trelkit {

void checkPartitionKey(const KLVKey& key) { util::assertion_check(mxfutil::isPartitionPackKey(key), "valid partition key"); }

}  // namespace trelkit

// Decides the mode once per stream, then passes the call on unchanged. A word that is already
// non-zero is respected, and one left at 0 is considered again at the next header partition.
void FillItemKeyModeStructureFilter::startPartition(const KLVKey& key, const MXFPartitionValue& value,
                                                    uint64_t packSize) {
    if (klvutil::stream_word(*m_Stream) == 0) {
        trelkit::checkPartitionKey(key);
        if (key.bytes[13] == mxfkeys::PARTITION_HEADER) {
            // Major and minor are packed into one number so that a single comparison orders them:
            // 1.3 gives 0x0103, which is above 0x0102.
            const unsigned version = unsigned(value.majorVersion) << 8 | (value.minorVersion & 0xFF);
            bool newKey = version > 0x0102;
            // An older version still gets the new mode when the MPEG rule is on, the header
            // partition has a BodySID and its containers include the MPEG video label.
            if (!newKey && m_MPEGRule && value.BodySID != 0) {
                for (const KLVKey& label : value.EssenceContainers) {
                    if (label == trelkit::EC_MPEG_ES_VIDEO_FRAME) newKey = true;
                }
            }
            // Set before the call is forwarded, so the mode is already on the stream when the next
            // handler starts this partition.
            if (newKey) klvutil::set_stream_word(*m_Stream, 2);
        }
    }
    m_Next->startPartition(key, value, packSize);
}

namespace {

// Owns the whole chain. The getters return raw pointers into it, so they are valid no longer than
// the writer itself.
class TrelkitWriterImpl : public TrelkitWriter {
public:
    // Built in the order the parts depend on one another; released in reverse.
    explicit TrelkitWriterImpl(boost::shared_ptr<std::ostream> stream)
        : m_Stream(stream),
          m_MXFWriter(boost::make_shared<MXFWriter>(*m_Stream)),
          m_StructureFilter(boost::make_shared<FillItemKeyModeStructureFilter>(m_MXFWriter->getStructureHandler(),
                                                                               m_Stream.get())),
          m_MetadataFactory(createTrelkitDefaultMetadataFactory()),
          m_MetadataCoder(boost::make_shared<TrelkitMetadataCoder>(m_MXFWriter->getMetadataHandler(),
                                                                   m_MetadataFactory.get())),
          m_IndexCoder(boost::make_shared<MXFIndexCoder>(m_MXFWriter->getIndexHandler())),
          m_GCMuxer(boost::make_shared<MXFGCMuxer>(m_MXFWriter->getEssenceHandler())),
          // The muxer's system handler is its system coder.
          m_SystemCoder(boost::make_shared<TrelkitSystemCoder>(static_cast<MXFGCSystemCoder*>(m_GCMuxer->getSystemHandler()))) {}

    // Parts that were given raw pointers or references into others go first. The stream is
    // released last, as a member, after this body has run.
    ~TrelkitWriterImpl() override {
        m_SystemCoder.reset();
        m_GCMuxer.reset();
        m_IndexCoder.reset();
        m_MetadataCoder.reset();
        m_MetadataFactory.reset();
        m_StructureFilter.reset();
        m_MXFWriter.reset();
    }

    void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) override {
        // Null restores the default factory, so the coder is not left without one.
        if (!factory) factory = createTrelkitDefaultMetadataFactory();
        // The coder is switched over before the assignment below, which may destroy the old
        // factory while the coder would still point to it.
        m_MetadataCoder->setMetadataFactory(factory.get());
        m_MetadataFactory = factory;
    }
    void setIndexSegmentAlignment(uint32_t alignment) override { m_IndexCoder->setAlignment(alignment); }
    // Returns the filter and not the MXF writer's own handler; a caller that bypassed it would
    // skip the mode decision.
    MXFStructureHandler* getStructureHandler() override { return m_StructureFilter.get(); }
    TrelkitMetadataHandler* getMetadataHandler() override { return m_MetadataCoder.get(); }
    MXFIndexHandler* getIndexHandler() override { return m_IndexCoder.get(); }
    // One generic container per file: every track shares the muxer's position.
    Locator* getEssenceLocator(uint32_t) override { return m_GCMuxer->getLocator(); }
    MXFGCStructureHandler* getGCStructureHandler() override { return m_GCMuxer->getStructureHandler(); }
    MXFSDTICPSystemHandler* getSDTICPSystemHandler() override { return m_SystemCoder->getSDTICPSystemHandler(); }
    MXFPDProxySystemHandler* getPDProxySystemHandler() override { return m_SystemCoder->getPDProxySystemHandler(); }
    MXFGCEssenceHandler* getGCEssenceHandler() override { return m_GCMuxer->getEssenceHandler(); }

    // Not part of the TrelkitWriter interface. The verifying wrapper needs it to exchange the
    // handler, which is why it holds this concrete class.
    MXFWriter* getMXFWriter() { return m_MXFWriter.get(); }

private:
    // Members are initialised in the order declared here, whatever the constructor's list says.
    // The stream must come before the writer that refers to it, and the factory before the coder
    // that takes its raw pointer.
    boost::shared_ptr<std::ostream> m_Stream;
    boost::shared_ptr<MXFWriter> m_MXFWriter;
    boost::shared_ptr<FillItemKeyModeStructureFilter> m_StructureFilter;
    boost::shared_ptr<MXFMetadataFactory> m_MetadataFactory;
    boost::shared_ptr<TrelkitMetadataCoder> m_MetadataCoder;
    boost::shared_ptr<MXFIndexCoder> m_IndexCoder;
    boost::shared_ptr<MXFGCMuxer> m_GCMuxer;
    boost::shared_ptr<TrelkitSystemCoder> m_SystemCoder;
};

// Forwards the writer interface to the wrapped writer and adds the switch for verifying.
class VerifyingTrelkitWriterImpl : public VerifyingTrelkitWriter {
public:
    // The verifier receives the handler that the MXF writer has at this moment. Nothing in this
    // constructor turns verifying on; that takes setVerifying(true).
    VerifyingTrelkitWriterImpl(boost::shared_ptr<TrelkitWriterImpl> writer, std::istream& in)
        : m_Writer(writer), m_Verifier(in, writer->getMXFWriter()->getHandler()) {}

    void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) override {
        m_Writer->setMetadataFactory(factory);
    }
    void setIndexSegmentAlignment(uint32_t alignment) override { m_Writer->setIndexSegmentAlignment(alignment); }
    MXFStructureHandler* getStructureHandler() override { return m_Writer->getStructureHandler(); }
    TrelkitMetadataHandler* getMetadataHandler() override { return m_Writer->getMetadataHandler(); }
    MXFIndexHandler* getIndexHandler() override { return m_Writer->getIndexHandler(); }
    Locator* getEssenceLocator(uint32_t track) override { return m_Writer->getEssenceLocator(track); }
    MXFGCStructureHandler* getGCStructureHandler() override { return m_Writer->getGCStructureHandler(); }
    MXFSDTICPSystemHandler* getSDTICPSystemHandler() override { return m_Writer->getSDTICPSystemHandler(); }
    MXFPDProxySystemHandler* getPDProxySystemHandler() override { return m_Writer->getPDProxySystemHandler(); }
    MXFGCEssenceHandler* getGCEssenceHandler() override { return m_Writer->getGCEssenceHandler(); }

    void setVerifying(bool verifying) override {
        if (verifying) {
            // The MXF writer gets the address of a member, so the verifier can serve it only while
            // this object lives.
            m_Writer->getMXFWriter()->setHandler(&m_Verifier);
        } else {
            m_Writer->getMXFWriter()->resetHandler();
        }
    }

private:
    boost::shared_ptr<TrelkitWriterImpl> m_Writer;
    VerifyingKLVHandler m_Verifier;
};

}  // namespace

boost::shared_ptr<TrelkitWriter> createTrelkitWriter(boost::shared_ptr<std::ostream> stream) {
    // Needed up front, because the constructor dereferences the stream.
    util::assertion_check(stream != nullptr, "has stream");
    return boost::make_shared<TrelkitWriterImpl>(stream);
}

boost::shared_ptr<VerifyingTrelkitWriter> createVerifyingTrelkitWriter(boost::shared_ptr<std::iostream> stream) {
    util::assertion_check(stream != nullptr, "has stream");
    // The converted pointer shares ownership with the original, so the writer keeps the stream
    // alive for the verifier, which has only a reference to it.
    auto writer = boost::make_shared<TrelkitWriterImpl>(boost::shared_ptr<std::ostream>(stream));
    return boost::make_shared<VerifyingTrelkitWriterImpl>(writer, *stream);
}
