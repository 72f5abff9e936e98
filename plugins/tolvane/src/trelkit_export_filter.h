// What sits between the export's source and writer and the kit: a writer filter that forwards to a
// delegate writer, the filter that points every partition pack at the footer once the stream has
// ended, the element buffers handed to the driver, and the timecode-system classification of the
// export's timecode stamps.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "trelkit/api/interfaces.h"
#include "trelkit/mxf/packs.h"
#include "trelkit/mxf/structure_coding.h"

// A writer that hands its operations to another writer.
class TrelkitWriterFilter : public TrelkitWriter {
public:
    virtual void setWriterDelegate(boost::shared_ptr<TrelkitWriter> delegate) = 0;
    virtual boost::shared_ptr<TrelkitWriter> getWriterDelegate() = 0;
};

// Forwards every operation unchanged. Without a delegate every forwarded operation fails with
// "writer delegate is present".
class TrelkitDefaultWriterFilter : public TrelkitWriterFilter {
public:
    explicit TrelkitDefaultWriterFilter(boost::shared_ptr<TrelkitWriter> delegate = {});

    void setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) override;
    void setIndexSegmentAlignment(uint32_t alignment) override;
    MXFStructureHandler* getStructureHandler() override;
    TrelkitMetadataHandler* getMetadataHandler() override;
    MXFIndexHandler* getIndexHandler() override;
    Locator* getEssenceLocator(uint32_t track) override;
    MXFGCStructureHandler* getGCStructureHandler() override;
    MXFSDTICPSystemHandler* getSDTICPSystemHandler() override;
    MXFPDProxySystemHandler* getPDProxySystemHandler() override;
    MXFGCEssenceHandler* getGCEssenceHandler() override;
    void setWriterDelegate(boost::shared_ptr<TrelkitWriter> delegate) override;
    boost::shared_ptr<TrelkitWriter> getWriterDelegate() override;

protected:
    TrelkitWriter& delegate();

private:
    boost::shared_ptr<TrelkitWriter> m_Delegate;
};

// Partition packs are written before the footer's place is known: this filter notes where each
// one starts and, when the stream ends, writes the footer's offset (from the stream start) into
// the FooterPartition field of every pack, the footer's own included. The kit's writer writes
// packs with a 4-byte BER length, which puts that field 44 bytes after the pack's key.
class TrelkitFooterPartitionOffsetRewriter : public TrelkitDefaultWriterFilter, public MXFStructureHandler {
public:
    static constexpr uint64_t kFooterPartitionFieldOffset = 44;

    TrelkitFooterPartitionOffsetRewriter(boost::shared_ptr<TrelkitWriter> delegate,
                                         boost::shared_ptr<std::ostream> stream);

    MXFStructureHandler* getStructureHandler() override { return this; }

    void runIn(uint64_t length) override;
    void startStream() override;
    void endStream(bool aborted) override;
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    void endPartition(const KLVKey& key) override;
    void randomIndex(const MXFRandomIndex& index) override;

    // Writes the offset of the last entry, most significant byte first, at start + offset + 44 of
    // every entry. "successful seekp()" / "successful write()" when the stream fails.
    static void rewritePartitionPacks(std::ostream& stream, uint64_t start,
                                      const std::vector<MXFRandomIndex::Entry>& partitions);

private:
    MXFStructureHandler& delegateStructure();
    uint64_t position();

    boost::shared_ptr<std::ostream> m_Stream;
    uint64_t m_StreamStart = 0;
    std::vector<MXFRandomIndex::Entry> m_Partitions;
};

namespace util {

// A growable byte array: reserve never shrinks it.
class buffer {
public:
    buffer() = default;
    buffer(const buffer&) = delete;
    buffer& operator=(const buffer&) = delete;
    ~buffer() { delete[] m_Data; }

    // "successful allocation" when the bytes cannot be had.
    void reserve(uint64_t capacity);
    // "valid range to append" when last is before first.
    void append(const unsigned char* first, const unsigned char* last);
    // Exactly `size` bytes of `data`, the capacity grown to fit.
    void assign(const unsigned char* data, uint64_t size);

    const unsigned char* data() const { return m_Data; }
    uint64_t capacity() const { return m_Capacity; }
    uint64_t size() const { return m_Size; }

private:
    unsigned char* m_Data = nullptr;
    uint64_t m_Capacity = 0;
    uint64_t m_Size = 0;
};

}  // namespace util

class TrelkitDefaultBuffer : public TrelkitSourceBuffer {
public:
    const unsigned char* get() const override { return m_Buffer.data(); }
    uint64_t size() const override { return m_Buffer.size(); }
    util::buffer& buffer() { return m_Buffer; }

private:
    util::buffer m_Buffer;
};

namespace SMPTE12MTimecode {

// 0 for a rounded base of 30, 1 for 25, 2 for 24; "valid rounded timecode base" otherwise.
int system(uint8_t roundedBase);

}  // namespace SMPTE12MTimecode
