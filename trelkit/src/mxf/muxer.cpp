/*
 * Limits a KLV stream to one partition and wires up the handler chain for writing MXF. The filter
 * passes events to its delegate and notes the locator position after each top-level item; before
 * the next one it compares that position with the stop position. It leaves the read by exception,
 * StopPosition at the limit or EndPartition at the next partition pack, after closing the
 * delegate's stream. The muxer sends structure output through padders, a stream filter and a
 * monitor, which holds the output handler.
 */
#include "trelkit/mxf/muxer.h"

#include "trelkit/klv/util.h"

using util::assertion_check;

// ---- MXFPartitionFilter ------------------------------------------------------------------------

void MXFPartitionFilter::setLocator(Locator* locator) {
    m_Locator = locator;
    DullKLVFilter::setLocator(locator);
}

bool MXFPartitionFilter::beforeStop() const {
    // A stop of -1 means no limit. Otherwise only the start of an item counts: with a stop of
    // 1000, an item from 990 to 1040 passes whole, while one starting at 1000 does not.
    return std::streamoff(m_Stop) == -1 || std::streamoff(m_Current) < std::streamoff(m_Stop);
}

// Ends the delegate's stream before the read is abandoned, so it sees its endStream.
void MXFPartitionFilter::checkStop() {
    if (beforeStop()) return;
    endStream(false);
    throw StopPosition();
}

void MXFPartitionFilter::itemEnded() { m_Current = m_Locator->getPosition(); }

void MXFPartitionFilter::startStream(bool accurateLengths) {
    assertion_check(m_Locator != nullptr, "has locator");
    assertion_check(accurateLengths, "has accurate lengths");
    m_Current = m_Locator->getPosition();
    // This runs before m_Started is set, so a stream that begins at or past the stop throws
    // without the delegate seeing either startStream or endStream.
    checkStop();
    m_Started = true;
    DullKLVFilter::startStream(accurateLengths);
}

void MXFPartitionFilter::endStream(bool aborted) {
    // The locator is dropped even if the stream never started, so setLocator must be called again
    // before each startStream. The m_Started test below keeps a second endStream from reaching the
    // delegate.
    m_Locator = nullptr;
    if (!m_Started) return;
    m_Started = false;
    DullKLVFilter::endStream(aborted);
}

void MXFPartitionFilter::changeBERLengthForm(uint8_t form) { DullKLVFilter::changeBERLengthForm(form); }

bool MXFPartitionFilter::startIndividualItem(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    checkStop();
    return DullKLVFilter::startIndividualItem(key, length, buffer);
}
void MXFPartitionFilter::endIndividualItem(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endIndividualItem(key);
}
bool MXFPartitionFilter::startLabel(const KLVKey& key) {
    checkStop();
    return DullKLVFilter::startLabel(key);
}
void MXFPartitionFilter::endLabel(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endLabel(key);
}
bool MXFPartitionFilter::startUniversalSet(const KLVKey& key, uint64_t length) {
    checkStop();
    return DullKLVFilter::startUniversalSet(key, length);
}
void MXFPartitionFilter::endUniversalSet(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endUniversalSet(key);
}
bool MXFPartitionFilter::startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) {
    checkStop();
    return DullKLVFilter::startLocalSet(key, length, tagType, lengthType);
}
void MXFPartitionFilter::endLocalSet(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endLocalSet(key);
}
bool MXFPartitionFilter::startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) {
    // Items inside a set or pack are not checked against the stop, so a set that has begun is
    // never cut in the middle.
    return DullKLVFilter::startLocalItem(tag, length, buffer);
}
void MXFPartitionFilter::endLocalItem(uint32_t tag) { DullKLVFilter::endLocalItem(tag); }
bool MXFPartitionFilter::startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) {
    // The stop is tested first, so a partition pack lying exactly at the stop position ends with
    // StopPosition, not EndPartition.
    checkStop();
    if (mxfutil::isPartitionPackKey(key)) {
        endStream(false);
        throw EndPartition();
    }
    return DullKLVFilter::startFixedLengthPack(key, length, buffer);
}
void MXFPartitionFilter::endFixedLengthPack(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endFixedLengthPack(key);
}
bool MXFPartitionFilter::startVariableLengthPack(const KLVKey& key, uint64_t length, uint32_t lengthType) {
    checkStop();
    return DullKLVFilter::startVariableLengthPack(key, length, lengthType);
}
void MXFPartitionFilter::endVariableLengthPack(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endVariableLengthPack(key);
}
bool MXFPartitionFilter::startPackItem(uint64_t length, unsigned char*& buffer) {
    return DullKLVFilter::startPackItem(length, buffer);
}
void MXFPartitionFilter::endPackItem() { DullKLVFilter::endPackItem(); }
bool MXFPartitionFilter::startWrapper(const KLVKey& key, uint64_t length, bool simple, unsigned char*& buffer) {
    checkStop();
    return DullKLVFilter::startWrapper(key, length, simple, buffer);
}
void MXFPartitionFilter::endWrapper(const KLVKey& key) {
    itemEnded();
    DullKLVFilter::endWrapper(key);
}
void MXFPartitionFilter::value(const unsigned char* data, uint64_t size) { DullKLVFilter::value(data, size); }

// ---- MXFMuxer ----------------------------------------------------------------------------------

MXFMuxer::MXFMuxer()
    : m_Monitor(new KLVMonitor()),
      m_StreamFilter(new KLVStreamFilter(m_Monitor.get())),
      m_StructureCoder(),
      m_MetadataPadder(new KLVStreamPadder(m_StreamFilter.get())),
      m_IndexPadder(new KLVStreamPadder(m_StreamFilter.get())) {
    // The coder takes raw pointers to both padders, so it can be built only after the initializer
    // list has created them.
    m_StructureCoder.reset(new MXFStructureCoder(m_Monitor.get(), m_MetadataPadder.get(), m_IndexPadder.get()));
}

MXFMuxer::MXFMuxer(KLVHandler* output) : MXFMuxer() { setHandler(output); }

MXFMuxer::~MXFMuxer() {
    // The padders were given the filter's pointer, and the filter and the coder the monitor's, so
    // the filter and the monitor are released after the objects that write to them.
    m_IndexPadder.reset();
    m_MetadataPadder.reset();
    m_StructureCoder.reset();
    m_StreamFilter.reset();
    m_Monitor.reset();
}

void MXFMuxer::setHandler(KLVHandler* output) { m_Monitor->setHandler(output); }

KLVHandler* MXFMuxer::getHandler() { return m_Monitor->getHandler(); }
