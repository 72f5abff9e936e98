// The write side of the generic container: essence elements as KLV (whole or in announced
// chunks), fill that keeps constant-size elements at their size and aligns variable-size ones,
// the base of the indexers that measure edit units, and the chain that joins them to one output.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "trelkit/klv/positions.h"
#include "trelkit/mxf/gc.h"

class MXFGCEssenceCoder : public MXFGCEssenceHandler, public MXFGCChunkedEssenceHandler {
public:
    // A length of all ones: not announced.
    static constexpr uint64_t UNANNOUNCED = ~uint64_t(0);

    explicit MXFGCEssenceCoder(KLVHandler* output) : m_Output(output) {}

    bool wantsEssence(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void pictureElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void soundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void dataElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    void compoundElement(const KLVKey& key, const unsigned char* data, uint64_t size) override;
    // 0x80: 0x83 below 16 MiB, else 0x87.
    void changeBERLengthForm(uint8_t form) override { m_Form = form; }
    // An unannounced length is refused: the item's length field would have to be written before its
    // size is known, and no reader could find the end of a zero-length item with data behind it.
    bool startChunkedEssence(const KLVKey& key, uint64_t length) override;
    void endChunkedEssence(const KLVKey& key) override;

private:
    void element(const KLVKey& key, const unsigned char* data, uint64_t size);
    uint8_t formFor(uint64_t length) const;

    KLVHandler* m_Output;
    uint8_t m_Form = 0x80;
    bool m_InChunks = false;
    KLVKey m_ChunkKey;
    uint64_t m_Due = 0;
};

class MXFGCStructurePadder : public MXFGCStructureHandler {
public:
    MXFGCStructurePadder(KLVHandler* output, Locator* locator) : m_Filler(output), m_Locator(locator) {}

    void startEssence(uint64_t kagSize) override;
    void endEssence() override;
    void startEditUnit() override {}
    void endEditUnit() override {}
    void startSlice() override {}
    void endSlice() override {}
    // The elements up to endCBEDelta fill exactly `size` bytes.
    void startCBEDelta(uint64_t size) override;
    void endCBEDelta() override;
    // The elements up to endVBEDelta end on a multiple of `alignment` (0: the KAG size).
    void startVBEDelta(uint64_t alignment) override;
    void endVBEDelta() override;

private:
    KLVFiller m_Filler;
    Locator* m_Locator;
    uint64_t m_KAGSize = 0;
};

// Forwards every event to the next handler (borrowed) and hands each edit unit's stream position
// and the offsets of its slices after the first to indexEditUnit.
class MXFGCIndexer : public MXFGCStructureHandler {
public:
    MXFGCIndexer(MXFGCStructureHandler* next, Locator* locator) : m_Next(next), m_Locator(locator) {}

    void startEssence(uint64_t kagSize) override { m_Next->startEssence(kagSize); }
    void endEssence() override { m_Next->endEssence(); }
    void startEditUnit() override;
    void endEditUnit() override;
    void startSlice() override;
    void endSlice() override { m_Next->endSlice(); }
    void startCBEDelta(uint64_t size) override { m_Next->startCBEDelta(size); }
    void endCBEDelta() override { m_Next->endCBEDelta(); }
    void startVBEDelta(uint64_t alignment) override { m_Next->startVBEDelta(alignment); }
    void endVBEDelta() override { m_Next->endVBEDelta(); }

    virtual void indexEditUnit(uint64_t streamPosition, const std::vector<uint32_t>& sliceOffsets) = 0;

private:
    uint64_t position() const { return static_cast<uint64_t>(std::streamoff(m_Locator->getPosition())); }

    MXFGCStructureHandler* m_Next;
    Locator* m_Locator;
    uint64_t m_EditUnit = 0;
    std::vector<uint32_t> m_Slices;
    bool m_FirstSlice = false;
};

// Monitor -> output, with the structure padder, the system coder and the essence coder writing
// into the monitor.
class MXFGCMuxer {
public:
    MXFGCMuxer();
    explicit MXFGCMuxer(KLVHandler* output);
    virtual ~MXFGCMuxer();

    virtual void setHandler(KLVHandler* output);
    virtual KLVHandler* getHandler();  // "handler is present"
    virtual MXFGCStructureHandler* getStructureHandler() { return m_Padder.get(); }
    virtual MXFGCSystemHandler* getSystemHandler() { return m_System.get(); }
    virtual MXFGCEssenceCoder* getEssenceHandler() { return m_Essence.get(); }
    virtual Locator* getLocator() { return m_Monitor->getLocator(); }

private:
    // Declared in reverse destruction order.
    std::unique_ptr<KLVMonitor> m_Monitor;
    std::unique_ptr<MXFGCStructurePadder> m_Padder;
    std::unique_ptr<MXFGCSystemCoder> m_System;
    std::unique_ptr<MXFGCEssenceCoder> m_Essence;
};
