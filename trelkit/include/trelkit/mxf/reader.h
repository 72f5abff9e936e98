// MXF files read front to back (MXFReader) or at random (MXFRandomReader): the random reader first
// locates every partition (random index pack, partition chain, or a backward search) and keeps the
// partition packs and all index table segments; then it reads one partition's header metadata,
// the index of one IndexSID, or the essence of one BodySID by edit units.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <set>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/mxf/index_calculator.h"
#include "trelkit/mxf/splitter.h"

class DullIndexHandler : public MXFIndexHandler {
public:
    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment&) override {}
};

class MXFRandomReader {
public:
    typedef MXFIndexCalculator::segments_t segments_t;

    MXFRandomReader();
    virtual ~MXFRandomReader();

    void setStructureHandler(MXFStructureHandler* handler) { m_Structure = handler; }
    void resetStructureHandler() { m_Structure = nullptr; }
    void setMetadataHandler(KLVHandler* handler) { m_Metadata = handler; }
    void resetMetadataHandler() { m_Metadata = nullptr; }
    void setIndexHandler(MXFIndexHandler* handler) { m_IndexHandler = handler; }
    void resetIndexHandler() { m_IndexHandler = nullptr; }
    void setEssenceHandler(KLVHandler* handler) { m_Essence = handler; }
    void resetEssenceHandler() { m_Essence = nullptr; }
    void setErrorHandler(ErrorHandler* handler) { m_Errors = handler; }
    void resetErrorHandler() { m_Errors = nullptr; }

    // setStream, clearPartitions, locatePartitions(false); on failure the reader is left without
    // stream and partitions.
    void open(std::istream& in);
    void setStream(std::istream& in) { m_In = &in; }
    void resetStream() { m_In = nullptr; }

    // May be called again as the file grows: known partitions are not read again, except the last
    // one when its pack announced neither metadata nor index.
    void locatePartitions(bool scanForFooter);
    void clearPartitions();
    // Replays the stored structure to the structure handler.
    void initialize();
    // The header metadata of the partition at that list position; -1 picks the best one.
    void readMetadata(int position);
    // The stored segments of one IndexSID (0: all); with file positions in place of stream offsets.
    void readIndex(uint32_t indexSID, bool toFilePositions);
    void readEssence(uint32_t bodySID) { readEssence(bodySID, 0, -1); }
    void readEssence(uint32_t bodySID, long long editUnit) { readEssence(bodySID, editUnit, 1); }
    // `count` -1: to the end of the BodySID's essence.
    void readEssence(uint32_t bodySID, long long first, long long count);

    MXFStructureHandler* getInitializingStructureHandler();
    MXFIndexHandler* getInitializingIndexHandler();

    const MXFPartitionTable& getPartitions() const { return m_Table; }
    const segments_t& getSegments() const { return m_Segments; }
    const MXFIndexCalculator& getCalculator() const { return m_Calculator; }

    // The IndexSID of the first segment of that BodySID; "found bodySID in index".
    static uint32_t indexSIDOfBody(const segments_t& segments, uint32_t bodySID);

private:
    struct WorkEntry {
        uint32_t bodySID;
        uint64_t offset;
    };
    typedef std::vector<WorkEntry> work_t;

    std::istream& stream();
    void checkInitialized(bool needStream);
    uint64_t runIn() const { return m_Table.runIn; }
    MXFPartitionInfo* findPartition(uint64_t offset);
    MXFPartitionInfo* appendPartition(uint64_t offset);
    void readRandomIndex(work_t& work);
    // One pack at an offset, unless known; answers whether it was known.
    bool chainStep(uint64_t offset, MXFPartitionInfo*& record);
    // A chain step that reports a pack it cannot read (not the header's) and answers false.
    bool tryChainStep(uint64_t offset, MXFPartitionInfo*& record, bool& known);
    // Answers false when a step failed; the partitions found before it stand.
    bool walkChain(uint64_t offset, work_t& work);
    void reportDamage(uint64_t offset, const std::string& what);
    void dropPartition(uint64_t offset);
    bool readPackAlone(uint64_t offset, MXFPartitionInfo& record);
    uint64_t streamEnd();
    uint64_t searchBackwards();
    uint64_t searchWindow(uint64_t from, uint64_t to);
    // Reads a partition's pack and, unless its IndexSID is `skippedIndexSID`, its index segments.
    void readPartition(uint64_t offset, uint32_t skippedIndexSID, segments_t& segments);
    // The same, a failure reported; answers whether the whole read went through.
    bool readPartitionOrReport(uint64_t offset, uint32_t skippedIndexSID, segments_t& segments);
    void locate(bool scanForFooter, MXFStructureHandler* handler, work_t& work);
    void reportPartitions(work_t& work, MXFStructureHandler* handler, const std::set<uint64_t>& knownBefore,
                          uint64_t lastProcessed);
    void checkSegments() const;
    uint64_t filePosition(const MXFPartitionInfo& partition, uint64_t streamOffset) const;

    MXFStructureHandler* m_Structure = nullptr;
    KLVHandler* m_Metadata = nullptr;
    MXFIndexHandler* m_IndexHandler = nullptr;
    KLVHandler* m_Essence = nullptr;
    ErrorHandler* m_Errors = nullptr;
    std::istream* m_In = nullptr;
    MXFPartitionTable m_Table;
    segments_t m_Segments;
    MXFIndexCalculator m_Calculator;
    std::set<uint64_t> m_Processed;  // offsets of partitions read whole by a locate
    InputLocator m_Locator;
    std::unique_ptr<MXFIndexCalculator::InitializingStructureHandler> m_InitializingStructure;
    std::unique_ptr<MXFIndexCalculator::InitializingIndexHandler> m_InitializingIndex;
};

class MXFReader {
public:
    void setSkipRunIn(bool skip) { m_SkipRunIn = skip; }
    void setStructureHandler(MXFStructureHandler* handler) { m_Structure = handler; }
    void setMetadataHandler(KLVHandler* handler) { m_Metadata = handler; }
    void setIndexHandler(KLVHandler* handler) { m_Index = handler; }
    void setEssenceHandler(KLVHandler* handler) { m_Essence = handler; }
    void setErrorHandler(ErrorHandler* handler) { m_Errors = handler; }
    // The whole stream through a splitter with the structure validator.
    void read(std::istream& in);

private:
    bool m_SkipRunIn = true;
    MXFStructureHandler* m_Structure = nullptr;
    KLVHandler* m_Metadata = nullptr;
    KLVHandler* m_Index = nullptr;
    KLVHandler* m_Essence = nullptr;
    ErrorHandler* m_Errors = nullptr;
};
