// Partition-level events of an MXF file: their receiver interface, the coder that writes them as
// partition packs on the KAG grid with a random index pack, and the validator that checks them
// against the file's own offsets before passing them on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/klv/positions.h"
#include "trelkit/mxf/packs.h"

class MXFStructureHandler {
public:
    virtual ~MXFStructureHandler() = default;
    virtual void runIn(uint64_t length) = 0;
    virtual void startStream() = 0;
    virtual void endStream(bool aborted) = 0;
    // `packSize`: bytes from the pack's key to the first item after the pack and its fill item.
    virtual void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) = 0;
    virtual void endPartition(const KLVKey& key) = 0;
    virtual void randomIndex(const MXFRandomIndex& index) = 0;
};

class DullMXFStructureHandler : public MXFStructureHandler {
public:
    void runIn(uint64_t) override {}
    void startStream() override {}
    void endStream(bool) override {}
    void startPartition(const KLVKey&, const MXFPartitionValue&, uint64_t) override {}
    void endPartition(const KLVKey&) override {}
    void randomIndex(const MXFRandomIndex&) override {}
};

// Writes through a filler on the monitor: each partition pack padded to the KAG (pack size 0) or to
// exactly the pack size, the padders set to the partition's header and index byte counts, and at
// the end a random index pack of the partitions written. The monitor and padders are borrowed.
class MXFStructureCoder : public MXFStructureHandler {
public:
    MXFStructureCoder(KLVMonitor* monitor, KLVStreamPadder* metadataPadder, KLVStreamPadder* indexPadder);

    void runIn(uint64_t length) override;
    void startStream() override;
    void endStream(bool aborted) override;
    // The value's previous, this and footer partition offsets are replaced by the written ones.
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    void endPartition(const KLVKey& key) override;
    // Built from the partitions written; the given index is not used.
    void randomIndex(const MXFRandomIndex& index) override;

private:
    KLVFiller m_Filler;
    Locator* m_Locator;
    KLVStreamPadder* m_MetadataPadder;
    KLVStreamPadder* m_IndexPadder;
    std::vector<MXFRandomIndex::Entry> m_Partitions;
};

// Checks the partition events and forwards each unchanged to the handler it wraps (borrowed).
// Findings are reports only: notices as ErrorHandler::warning, warnings as ErrorHandler::error.
class MXFStructureValidator : public MXFStructureHandler {
public:
    explicit MXFStructureValidator(MXFStructureHandler* handler) : m_Handler(handler) {}

    void runIn(uint64_t length) override;
    void startStream() override;
    void endStream(bool aborted) override;
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    void endPartition(const KLVKey& key) override;
    void randomIndex(const MXFRandomIndex& index) override;

    void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }
    // The position after the pack and its fill at startPartition; after the whole stream's run-in at
    // startStream.
    void setLocator(Locator* locator) { m_Locator = locator; }

private:
    void notice(uint32_t condition, const std::string& text);
    void warning(uint32_t condition, const std::string& text);
    void checkVersion(const MXFPartitionValue& value);
    void checkOffsets(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize);
    MXFStructureHandler* handler() const;

    MXFStructureHandler* m_Handler;
    ErrorHandler* m_Errors = nullptr;
    Locator* m_Locator = nullptr;
    uint64_t m_RunIn = 0;
    std::vector<MXFRandomIndex::Entry> m_Partitions;
    uint64_t m_AnnouncedFooter = 0;
    bool m_HeaderNamesFooter = false;
    bool m_RandomIndexSeen = false;
    int m_State = 0;
};

namespace mxfutil {
// 06 0E 2B 34 04 01 01 xx 0D 01 02 01 with item complexity (byte 12) and package complexity
// (byte 13) of 1 to 3.
bool isGeneralizedOperationalPattern(const KLVKey& label);
}  // namespace mxfutil
