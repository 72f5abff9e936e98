/*
 * Passes an export writer's calls on to a delegate writer and, once the stream has ended, goes
 * back over the output to write the footer's offset into the partition packs. The rewriter answers
 * as the structure handler itself, so stream events run through it before they reach the
 * delegate's handler. startStream fixes the origin and empties the list, startPartition adds an
 * entry, and endStream patches the stream, so they must come in that order. The byte array behind
 * the element buffers and the timecode base table stand apart from this.
 */
#include "trelkit_export_filter.h"

#include <cstring>
#include <new>

#include "trelkit/klv/util.h"

TrelkitDefaultWriterFilter::TrelkitDefaultWriterFilter(boost::shared_ptr<TrelkitWriter> delegate)
    : m_Delegate(std::move(delegate)) {}

// Checked on every use because the constructor and setWriterDelegate both accept a null pointer;
// the failure shows at the next forwarded call.
TrelkitWriter& TrelkitDefaultWriterFilter::delegate() {
    util::assertion_check(m_Delegate != nullptr, "writer delegate is present");
    return *m_Delegate;
}

void TrelkitDefaultWriterFilter::setMetadataFactory(boost::shared_ptr<MXFMetadataFactory> factory) {
    delegate().setMetadataFactory(std::move(factory));
}
void TrelkitDefaultWriterFilter::setIndexSegmentAlignment(uint32_t alignment) {
    delegate().setIndexSegmentAlignment(alignment);
}
MXFStructureHandler* TrelkitDefaultWriterFilter::getStructureHandler() { return delegate().getStructureHandler(); }
TrelkitMetadataHandler* TrelkitDefaultWriterFilter::getMetadataHandler() { return delegate().getMetadataHandler(); }
MXFIndexHandler* TrelkitDefaultWriterFilter::getIndexHandler() { return delegate().getIndexHandler(); }
Locator* TrelkitDefaultWriterFilter::getEssenceLocator(uint32_t track) { return delegate().getEssenceLocator(track); }
MXFGCStructureHandler* TrelkitDefaultWriterFilter::getGCStructureHandler() {
    return delegate().getGCStructureHandler();
}
MXFSDTICPSystemHandler* TrelkitDefaultWriterFilter::getSDTICPSystemHandler() {
    return delegate().getSDTICPSystemHandler();
}
MXFPDProxySystemHandler* TrelkitDefaultWriterFilter::getPDProxySystemHandler() {
    return delegate().getPDProxySystemHandler();
}
MXFGCEssenceHandler* TrelkitDefaultWriterFilter::getGCEssenceHandler() { return delegate().getGCEssenceHandler(); }
// Later calls go to the new delegate, but a handler pointer fetched earlier still belongs to the
// old one.
void TrelkitDefaultWriterFilter::setWriterDelegate(boost::shared_ptr<TrelkitWriter> delegate) {
    m_Delegate = std::move(delegate);
}
boost::shared_ptr<TrelkitWriter> TrelkitDefaultWriterFilter::getWriterDelegate() { return m_Delegate; }

TrelkitFooterPartitionOffsetRewriter::TrelkitFooterPartitionOffsetRewriter(boost::shared_ptr<TrelkitWriter> delegate,
                                                                           boost::shared_ptr<std::ostream> stream)
    : TrelkitDefaultWriterFilter(std::move(delegate)), m_Stream(std::move(stream)) {}

// Asks the delegate rather than this object's own getStructureHandler, which returns this and
// would make every event call itself without end.
MXFStructureHandler& TrelkitFooterPartitionOffsetRewriter::delegateStructure() {
    MXFStructureHandler* handler = delegate().getStructureHandler();
    util::assertion_check(handler != nullptr, "structure handler is present");
    return *handler;
}

uint64_t TrelkitFooterPartitionOffsetRewriter::position() {
    util::assertion_check(m_Stream != nullptr, "stream is present");
    const std::streampos at = m_Stream->tellp();
    // tellp() reports failure as -1, which the unsigned cast below would turn into a huge offset.
    util::assertion_check(at != std::streampos(-1) && !m_Stream->fail(), "successful tellp()");
    return static_cast<uint64_t>(static_cast<std::streamoff>(at));
}

void TrelkitFooterPartitionOffsetRewriter::runIn(uint64_t length) { delegateStructure().runIn(length); }

void TrelkitFooterPartitionOffsetRewriter::startStream() {
    MXFStructureHandler& next = delegateStructure();
    // Read before the delegate hears of the start, so anything it writes then counts as part of
    // the stream. The origin need not be 0.
    m_StreamStart = position();
    m_Partitions.clear();
    next.startStream();
}

void TrelkitFooterPartitionOffsetRewriter::startPartition(const KLVKey& key, const MXFPartitionValue& value,
                                                          uint64_t packSize) {
    MXFStructureHandler& next = delegateStructure();
    MXFRandomIndex::Entry entry;
    entry.BodySID = value.BodySID;
    // Taken before the event is forwarded, while the stream still stands where the pack's key will
    // go. With a stream start of 100 and a position of 1124 the entry holds 1024.
    entry.ByteOffset = position() - m_StreamStart;
    m_Partitions.push_back(entry);
    next.startPartition(key, value, packSize);
}

void TrelkitFooterPartitionOffsetRewriter::endPartition(const KLVKey& key) { delegateStructure().endPartition(key); }

void TrelkitFooterPartitionOffsetRewriter::randomIndex(const MXFRandomIndex& index) {
    delegateStructure().randomIndex(index);
}

void TrelkitFooterPartitionOffsetRewriter::endStream(bool aborted) {
    // The delegate finishes first, because patching moves the write position away from the end and
    // does not restore it. An aborted stream is patched as well.
    delegateStructure().endStream(aborted);
    util::assertion_check(m_Stream != nullptr, "stream is present");
    rewritePartitionPacks(*m_Stream, m_StreamStart, m_Partitions);
}

void TrelkitFooterPartitionOffsetRewriter::rewritePartitionPacks(std::ostream& stream, uint64_t start,
                                                                 const std::vector<MXFRandomIndex::Entry>& partitions) {
    if (partitions.empty()) return;
    // The partition started last is taken as the footer, so no other may be started after it.
    const uint64_t footer = partitions.back().ByteOffset;
    char bytes[8];
    // The shift runs from 56 down to 0: an offset of 0x1234 becomes six zero bytes, then 0x12 and
    // 0x34.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(footer >> (56 - 8 * i));
    for (const MXFRandomIndex::Entry& entry : partitions) {
        // With start 100 and an entry at 1024 the field lies at 100 + 1024 + 44 = 1168.
        stream.seekp(static_cast<std::streamoff>(start + entry.ByteOffset + kFooterPartitionFieldOffset));
        util::assertion_check(!stream.fail(), "successful seekp()");
        stream.write(bytes, sizeof bytes);
        util::assertion_check(!stream.fail(), "successful write()");
    }
}

namespace util {

void buffer::reserve(uint64_t capacity) {
    // Growth moves the bytes to a new block, so a pointer taken from data() earlier is no longer
    // valid after it.
    if (m_Capacity >= capacity) return;
    unsigned char* grown = new (std::nothrow) unsigned char[capacity];
    assertion_check(grown != nullptr, "successful allocation");
    if (m_Size != 0) std::memcpy(grown, m_Data, m_Size);
    delete[] m_Data;
    m_Data = grown;
    m_Capacity = capacity;
}

void buffer::append(const unsigned char* first, const unsigned char* last) {
    assertion_check(last >= first, "valid range to append");
    const uint64_t length = static_cast<uint64_t>(last - first);
    // The range must not lie in this buffer, since growing frees the old block before the copy
    // below.
    reserve(m_Size + length);
    if (length != 0) std::memcpy(m_Data + m_Size, first, length);
    m_Size += length;
}

void buffer::assign(const unsigned char* data, uint64_t size) {
    reserve(size);
    if (size != 0) std::memcpy(m_Data, data, size);
    m_Size = size;
}

}  // namespace util

namespace SMPTE12MTimecode {

int system(uint8_t roundedBase) {
    switch (roundedBase) {
        case 30: return 0;
        case 25: return 1;
        case 24: return 2;
        // Rates above 30, such as 50 or 60, have no case and fail here too.
        default: util::assertion_check(false, "valid rounded timecode base"); return -1;
    }
}

}  // namespace SMPTE12MTimecode
