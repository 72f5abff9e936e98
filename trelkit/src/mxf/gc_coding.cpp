/*
 * Writes essence elements and padding to a KLV output and notes positions for an index. In the
 * muxer, the coders and the padder share one monitor in front of the real output, and the padder
 * also uses its locator. A caller opens a region on the padder, writes elements through a coder,
 * then closes the region. startEssence comes before the first region, since it sets the KAG size
 * and starts the filler.
 */
#include "trelkit/mxf/gc_coding.h"

#include "trelkit/klv/util.h"

using util::assertion_check;

namespace {
constexpr uint64_t kFourByteLimit = uint64_t(1) << 24;
}  // namespace

// ---- MXFGCEssenceCoder -------------------------------------------------------------------------

bool MXFGCEssenceCoder::wantsEssence(const KLVKey&, uint64_t, unsigned char*&) { return true; }

// 0x80 means no form is fixed, and the length decides: 16777215 fits the three length bytes of
// 0x83, while 16777216 needs the seven of 0x87.
uint8_t MXFGCEssenceCoder::formFor(uint64_t length) const {
    if (m_Form != 0x80) return m_Form;
    return length < kFourByteLimit ? 0x83 : 0x87;
}

// Writes a whole item outside chunks. Inside a chunked transfer it writes only value bytes, and
// m_Due counts down what the announced length still allows.
void MXFGCEssenceCoder::element(const KLVKey& key, const unsigned char* data, uint64_t size) {
    if (!m_InChunks) {
        m_Output->changeBERLengthForm(formFor(size));
        klvutil::codeIndividualItem(*m_Output, key, data, size);
        return;
    }
    assertion_check(key == m_ChunkKey, "correct chunked essence key");
    assertion_check(size <= m_Due, "correct chunked length");
    m_Due -= size;
    m_Output->value(data, size);
}

void MXFGCEssenceCoder::pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) { element(key, data, size); }
void MXFGCEssenceCoder::soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) { element(key, data, size); }
void MXFGCEssenceCoder::dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) { element(key, data, size); }
void MXFGCEssenceCoder::compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) { element(key, data, size); }

bool MXFGCEssenceCoder::startChunkedEssence(const KLVKey& key, uint64_t length) {
    assertion_check(!m_InChunks, "not in chunked essence");
    // The length goes out ahead of the data, so it must be known by now.
    assertion_check(length != UNANNOUNCED, "correct chunked length");
    m_Output->changeBERLengthForm(formFor(length));
    unsigned char* buffer = nullptr;
    assertion_check(m_Output->startIndividualItem(key, length, buffer), "wants essence");
    m_InChunks = true;
    m_ChunkKey = key;
    m_Due = length;
    return true;
}

void MXFGCEssenceCoder::endChunkedEssence(const KLVKey& key) {
    assertion_check(m_InChunks && key == m_ChunkKey, "in chunked essence");
    assertion_check(m_Due == 0, "correct chunked length");
    m_Output->endIndividualItem(key);
    m_InChunks = false;
    m_ChunkKey = KLVKey();
}

// ---- MXFGCStructurePadder ----------------------------------------------------------------------

void MXFGCStructurePadder::startEssence(uint64_t kagSize) {
    m_KAGSize = kagSize;
    m_Filler.setLocator(m_Locator);
    m_Filler.startStream(true);
    m_Filler.changeBERLengthForm(0x83);
}

void MXFGCStructurePadder::endEssence() { m_Filler.endStream(false); }

void MXFGCStructurePadder::startCBEDelta(uint64_t size) {
    m_Filler.setFilling(1, m_KAGSize, size);
    m_Filler.startFilledItem();
}

void MXFGCStructurePadder::endCBEDelta() { m_Filler.endFilledItem(); }

void MXFGCStructurePadder::startVBEDelta(uint64_t alignment) {
    // The first test avoids a modulo by zero. With a KAG size of 512, 1024 passes and 700 fails; 0
    // passes and stands for the KAG size itself.
    assertion_check(m_KAGSize == 0 || alignment % m_KAGSize == 0, "alignment is multiple of KAG size");
    m_Filler.setFilling(0, alignment == 0 ? m_KAGSize : alignment, 0);
    m_Filler.startFilledItem();
}

void MXFGCStructurePadder::endVBEDelta() { m_Filler.endFilledItem(); }

// ---- MXFGCIndexer ------------------------------------------------------------------------------

void MXFGCIndexer::startEditUnit() {
    // Taken before the call is passed on, so bytes that m_Next writes in it count towards this
    // unit.
    m_EditUnit = position();
    m_Slices.clear();
    m_FirstSlice = true;
    m_Next->startEditUnit();
}

void MXFGCIndexer::startSlice() {
    // The first slice gets no entry: a unit at 1000 with slices at 1000 and 1512 gives the single
    // offset 512.
    if (m_FirstSlice) {
        m_FirstSlice = false;
    } else {
        m_Slices.push_back(static_cast<uint32_t>(position() - m_EditUnit));
    }
    m_Next->startSlice();
}

void MXFGCIndexer::endEditUnit() {
    m_Next->endEditUnit();
    indexEditUnit(m_EditUnit, m_Slices);
}

// ---- MXFGCMuxer --------------------------------------------------------------------------------

MXFGCMuxer::MXFGCMuxer()
    : m_Monitor(new KLVMonitor()),
      m_Padder(new MXFGCStructurePadder(m_Monitor.get(), m_Monitor->getLocator())),
      m_System(new MXFGCSystemCoder(m_Monitor.get())),
      m_Essence(new MXFGCEssenceCoder(m_Monitor.get())) {}

MXFGCMuxer::MXFGCMuxer(KLVHandler* output) : MXFGCMuxer() { setHandler(output); }

MXFGCMuxer::~MXFGCMuxer() {
    // The monitor goes last, because the other three were given pointers to it.
    m_Essence.reset();
    m_System.reset();
    m_Padder.reset();
    m_Monitor.reset();
}

// Only the monitor's target changes; the coders and padder keep writing to the monitor.
void MXFGCMuxer::setHandler(KLVHandler* output) { m_Monitor->setHandler(output); }

KLVHandler* MXFGCMuxer::getHandler() { return m_Monitor->getHandler(); }
