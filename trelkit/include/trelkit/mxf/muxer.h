// The output chain of an MXF writer, and the filter that stops a read at a position or at the next
// partition pack.
#pragma once

#include <ios>
#include <memory>

#include "trelkit/klv/filters.h"
#include "trelkit/klv/positions.h"
#include "trelkit/mxf/structure_coding.h"

// Passes the items that start before the stop position (-1: no stop) to its delegate; the first
// item at or past it, or any partition pack, ends the delegate's stream and throws.
class MXFPartitionFilter : public DullKLVFilter {
public:
    class exception : public std::exception {
    public:
        const char* what() const noexcept override { return "MXFPartitionFilter::exception"; }
    };
    class StopPosition : public exception {};
    class EndPartition : public exception {};

    explicit MXFPartitionFilter(std::streampos stop) : m_Stop(stop) {}
    MXFPartitionFilter(KLVHandler* delegate, std::streampos stop) : DullKLVFilter(delegate), m_Stop(stop) {}

    void setLocator(Locator* locator) override;
    TRELKIT_KLV_EVENT_OVERRIDES

    // The end of the last item passed on: after EndPartition, where the partition pack starts.
    std::streampos getPosition() const { return m_Current; }

private:
    bool beforeStop() const;
    void checkStop();
    void itemEnded();

    Locator* m_Locator = nullptr;
    std::streampos m_Stop;
    std::streampos m_Current = std::streampos(std::streamoff(0));
    bool m_Started = false;
};

// Drops setLocator, startStream and endStream, so several producers share one output stream.
class KLVStreamFilter : public DullKLVFilter {
public:
    explicit KLVStreamFilter(KLVHandler* handler = nullptr) : DullKLVFilter(handler) {}
    void setLocator(Locator*) override {}
    void startStream(bool) override {}
    void endStream(bool) override {}
};

// Partitions, header metadata, index segments and essence on their way to one output handler:
// padders -> stream filter -> monitor -> output, and the structure coder on a filler over the
// monitor.
class MXFMuxer {
public:
    MXFMuxer();
    explicit MXFMuxer(KLVHandler* output);
    virtual ~MXFMuxer();

    virtual void setHandler(KLVHandler* output);
    virtual KLVHandler* getHandler();  // "handler is present"
    virtual MXFStructureCoder* getStructureCoder() { return m_StructureCoder.get(); }
    virtual KLVStreamPadder* getMetadataPadder() { return m_MetadataPadder.get(); }
    virtual KLVStreamPadder* getIndexPadder() { return m_IndexPadder.get(); }
    virtual KLVStreamFilter* getStreamFilter() { return m_StreamFilter.get(); }
    KLVMonitor* getMonitor() { return m_Monitor.get(); }

private:
    // Declared in reverse destruction order.
    std::unique_ptr<KLVMonitor> m_Monitor;
    std::unique_ptr<KLVStreamFilter> m_StreamFilter;
    std::unique_ptr<MXFStructureCoder> m_StructureCoder;
    std::unique_ptr<KLVStreamPadder> m_MetadataPadder;
    std::unique_ptr<KLVStreamPadder> m_IndexPadder;
};
