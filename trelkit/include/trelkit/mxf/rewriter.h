// Parts of an existing MXF file replaced in place, without copying the file: a partition pack, the
// header metadata or the index of one partition, the system item and essence elements of single
// edit units. Each replacement takes exactly the space of what it replaces, made up with a fill
// item; whatever cannot be made to fit is refused before it is written, except where a caller asks
// for direct writing, where the refusal comes at the first item that would pass the old end.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/mxf/gc.h"
#include "trelkit/mxf/index_calculator.h"

// Use: feed a read of the file (runIn, every partition, all index segments, as MXFRandomReader's
// locatePartitions and readIndex give them) into the two initializing handlers; then any number of
// rewrites, each complete before the next of its kind starts. The stream is borrowed.
class MXFRewriter {
public:
    typedef MXFIndexCalculator::segments_t segments_t;

    class MXFStructureRewriter;
    class MXFMetadataRewriter;
    class MXFIndexRewriter;
    class MXFEssenceRewriter;

    explicit MXFRewriter(std::iostream* stream);
    virtual ~MXFRewriter();

    MXFStructureHandler* getInitializingStructureHandler();
    MXFIndexHandler* getInitializingIndexHandler();

    // startPartition writes the given pack over the stored pack with the same ThisPartition; the
    // pack and a fill item must take the old pack's space exactly.
    MXFStructureHandler* getStructureRewriter();

    // Header metadata written here (one stream) replaces that of the selected partition; a fill item
    // that ends it is dropped and the section is filled to its HeaderByteCount.
    KLVHandler* getMetadataHandler();
    // `position` in the partition list; `direct` writes as the events come, otherwise the section is
    // written in one piece once its size is right.
    void selectMetadataPartition(unsigned position, bool direct);

    // Index table segments between startIndex and endIndex replace the selected partition's index.
    MXFIndexHandler* getIndexRewriter();
    void selectIndexPartition(unsigned position, bool direct);

    // One object: between startEditUnit and endEditUnit, system elements and essence elements
    // replace those of the edit unit chosen by seekEditUnit, which then advances by one.
    MXFGCStructureHandler* getEssenceRewriter();
    MXFGCSystemHandler* getSystemRewriter();
    MXFGCEssenceHandler* getElementRewriter();
    // BodySID 0: the first partition's non-zero BodySID. `direct` concerns the system item.
    void seekEditUnit(uint32_t bodySID, long long editUnit, bool direct);

    // The splitter that takes an edit unit apart; owned by the caller.
    virtual std::unique_ptr<MXFGCSplitter> createGCSplitter();

    // Ready-made bytes as a partition's whole header metadata or index section.
    void writeMetadata(unsigned position, const std::vector<unsigned char>& section);
    void writeIndex(unsigned position, const std::vector<unsigned char>& section);

    const MXFPartitionTable& getPartitions() const { return m_Table; }
    const segments_t& getSegments() const { return m_Segments; }

private:
    friend class MXFStructureRewriter;
    friend class MXFMetadataRewriter;
    friend class MXFIndexRewriter;
    friend class MXFEssenceRewriter;

    std::iostream& stream();
    uint64_t runIn() const;
    // The partition at that list position, after the checks that a section rewrite starts with.
    MXFPartitionInfo& selectPartition(unsigned position);
    uint64_t metadataStart(const MXFPartitionInfo& partition) const;
    uint64_t indexStart(const MXFPartitionInfo& partition) const;
    // Where the next partition begins (file position), or -1 after the last one.
    std::streamoff partitionEnd(const MXFPartitionInfo& partition) const;

    std::iostream* m_Stream;
    MXFPartitionTable m_Table;
    segments_t m_Segments;
    MXFIndexCalculator m_Calculator;
    std::unique_ptr<MXFIndexCalculator::InitializingStructureHandler> m_InitializingStructure;
    std::unique_ptr<MXFIndexCalculator::InitializingIndexHandler> m_InitializingIndex;
    std::unique_ptr<MXFStructureRewriter> m_StructureRewriter;
    std::unique_ptr<MXFMetadataRewriter> m_MetadataRewriter;
    std::unique_ptr<MXFIndexRewriter> m_IndexRewriter;
    std::unique_ptr<MXFEssenceRewriter> m_EssenceRewriter;
};
