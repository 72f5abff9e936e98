// The innermost MXF writer: one output chain over a stream with entry points for the partition
// structure, header metadata, index tables and essence, all counted by one monitor.
#pragma once

#include <ostream>

#include "trelkit/klv/writer.h"
#include "trelkit/mxf/muxer.h"

class MXFWriter {
public:
    explicit MXFWriter(std::ostream& out);
    virtual ~MXFWriter() = default;

    virtual MXFStructureHandler* getStructureHandler() { return m_Muxer.getStructureCoder(); }
    virtual KLVHandler* getMetadataHandler() { return m_Muxer.getMetadataPadder(); }
    virtual KLVHandler* getIndexHandler() { return m_Muxer.getIndexPadder(); }
    virtual KLVHandler* getEssenceHandler() { return m_Muxer.getStreamFilter(); }
    // Every byte of every entry point goes to `handler` instead of the stream until resetHandler.
    virtual void setHandler(KLVHandler* handler) { m_Muxer.setHandler(handler); }
    virtual void resetHandler() { m_Muxer.setHandler(&m_Writer); }
    virtual KLVHandler* getHandler() { return m_Muxer.getHandler(); }  // "handler is present"

    Locator* getLocator() { return m_Muxer.getMonitor()->getLocator(); }

private:
    // Declared so that the stream writer goes first.
    MXFMuxer m_Muxer;
    GenericKLVWriter m_Writer;
};
