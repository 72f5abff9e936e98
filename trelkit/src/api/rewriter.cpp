/*
 * Puts the parts of an MXF rewrite behind one object: a single file rewriter works on the caller's
 * stream, and the getters hand out handlers that lead into it. Structure, index and essence events
 * go to the file rewriter's own handlers, while metadata and SDTI-CP system items first pass
 * through coders made on first request. The initializing handlers take in the existing file's
 * structure and index, and the select methods forward the partition or edit unit to be rewritten.
 * The handlers are returned as raw pointers owned here, so they are valid only while this object
 * lives.
 */
#include "trelkit/api/rewriter.h"

#include <memory>

#include <boost/make_shared.hpp>

#include "trelkit/api/metadata_coding.h"
#include "trelkit/api/writers.h"
#include "trelkit/klv/errors.h"
#include "trelkit/mxf/rewriter.h"
#include "trelkit/mxf/sdti_cp.h"

namespace {

// Takes the existing edit units apart with the kit's splitter, over the key filter the rewriter
// holds when the splitter is made.
class TrelkitMXFRewriter : public MXFRewriter {
public:
    TrelkitMXFRewriter(std::iostream* stream, const boost::shared_ptr<EssenceKeyFilter>* filter)
        : MXFRewriter(stream), m_Filter(filter) {}

    std::unique_ptr<MXFGCSplitter> createGCSplitter() override {
        // The pointer is followed on each call, so a filter set after construction but before this
        // call is still the one used.
        return std::make_unique<TrelkitEssenceSplitter>(nullptr, nullptr, nullptr, *m_Filter);
    }

private:
    const boost::shared_ptr<EssenceKeyFilter>* m_Filter;
};

class TrelkitRewriterImpl : public TrelkitRewriter {
public:
    explicit TrelkitRewriterImpl(boost::shared_ptr<std::iostream> stream)
        : m_Stream(stream),
          m_FileRewriter(boost::make_shared<TrelkitMXFRewriter>(m_Stream.get(), &m_KeyFilter)),
          m_MetadataFactory(createTrelkitDefaultMetadataFactory()),
          m_StructureFilter(boost::make_shared<FillItemKeyModeStructureFilter>(
              m_FileRewriter->getInitializingStructureHandler(), m_Stream.get(), false)) {}

    ~TrelkitRewriterImpl() override {
        // Users go before what they use: the filter and both coders hold pointers obtained from
        // the file rewriter, and the metadata coder also points at the factory. The stream is
        // released last, as a member, after this body has run.
        m_StructureFilter.reset();
        m_SystemCoder.reset();
        m_MetadataCoder.reset();
        m_FileRewriter.reset();
        m_KeyFilter.reset();
        m_MetadataFactory.reset();
    }

    // An empty factory installs a new default one: the coder cannot code without one.
    void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) override {
        if (!factory) factory = createTrelkitDefaultMetadataFactory();
        m_MetadataFactory = factory;
        // The coder receives only a raw pointer, so the member above keeps the factory alive and
        // an existing coder has to be told of every replacement.
        if (m_MetadataCoder) m_MetadataCoder->setMetadataFactory(factory.get());
    }
    void setEssenceKeyFilter(boost::shared_ptr<EssenceKeyFilter> filter) override { m_KeyFilter = filter; }
    MXFStructureHandler* getInitializingStructureHandler() override { return m_StructureFilter.get(); }
    MXFIndexHandler* getInitializingIndexHandler() override { return m_FileRewriter->getInitializingIndexHandler(); }
    MXFStructureHandler* getStructureHandler() override { return m_FileRewriter->getStructureRewriter(); }
    TrelkitMetadataHandler* getMetadataHandler() override {
        // A coder made here takes the factory held at that moment; later calls return the same
        // coder, so handlers given out earlier stay valid.
        if (!m_MetadataCoder) {
            m_MetadataCoder = boost::make_shared<TrelkitMetadataCoder>(m_FileRewriter->getMetadataHandler(),
                                                                       m_MetadataFactory.get());
        }
        return m_MetadataCoder.get();
    }
    void selectMetadataPartition(unsigned partitionIndex, bool direct) override {
        m_FileRewriter->selectMetadataPartition(partitionIndex, direct);
    }
    MXFIndexHandler* getIndexHandler() override { return m_FileRewriter->getIndexRewriter(); }
    void selectIndexPartition(unsigned partitionIndex, bool direct) override {
        m_FileRewriter->selectIndexPartition(partitionIndex, direct);
    }
    MXFGCStructureHandler* getGCStructureHandler() override { return m_FileRewriter->getEssenceRewriter(); }
    MXFSDTICPSystemHandler* getSDTICPSystemHandler() override {
        if (!m_SystemCoder) m_SystemCoder = boost::make_shared<MXFSDTICPSystemCoder>(m_FileRewriter->getSystemRewriter());
        return m_SystemCoder.get();
    }
    MXFGCEssenceHandler* getGCEssenceHandler() override { return m_FileRewriter->getElementRewriter(); }
    void selectEssence(unsigned bodySID, int64_t editUnit, bool direct) override {
        m_FileRewriter->seekEditUnit(bodySID, editUnit, direct);
    }

private:
    boost::shared_ptr<std::iostream> m_Stream;
    boost::shared_ptr<EssenceKeyFilter> m_KeyFilter;  // the file rewriter holds its address
    // Declared after the stream and before the structure filter because members are initialized in
    // declaration order, and the filter's initializer already calls into the file rewriter.
    boost::shared_ptr<TrelkitMXFRewriter> m_FileRewriter;
    boost::shared_ptr<MXFMetadataFactory> m_MetadataFactory;
    boost::shared_ptr<TrelkitMetadataCoder> m_MetadataCoder;
    boost::shared_ptr<MXFSDTICPSystemCoder> m_SystemCoder;
    boost::shared_ptr<FillItemKeyModeStructureFilter> m_StructureFilter;
};

}  // namespace

boost::shared_ptr<TrelkitRewriter> createTrelkitRewriter(boost::shared_ptr<std::iostream> stream) {
    // Checked before construction, since the constructor passes the raw stream pointer straight on
    // to the file rewriter and the structure filter.
    util::assertion_check(stream != nullptr, "has stream");
    return boost::make_shared<TrelkitRewriterImpl>(stream);
}
