// A whole MXF file's KLV events cut into its structure (partition packs, the random index pack) and
// three KLV streams per partition: header metadata, index tables and essence, by the byte counts of
// the partition pack. And the skipper of the run-in that may precede the header partition.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "trelkit/klv/handler.h"
#include "trelkit/mxf/structure_coding.h"

// Fatal findings (unexpected items, wrong byte counts, an undecodable partition pack) go to the
// error handler's fatalError and then leave as std::runtime_error with the same text; an
// undecodable random index pack is one error report and is ignored. Handlers are borrowed.
class MXFSplitter : public KLVHandler {
public:
    // The location the splitter last copied from its input locator: what the delegates are given.
    class DelegatedLocator : public Locator {
    public:
        std::streampos getPosition() const override { return m_Position; }
        std::streampos m_Position = std::streampos(std::streamoff(-1));
    };

    // With `validate` an owned MXFStructureValidator stands in front of the structure handler.
    MXFSplitter(MXFStructureHandler* structure, KLVHandler* metadata, KLVHandler* index, KLVHandler* essence,
                bool validate);
    ~MXFSplitter() override;

    void setErrorHandler(ErrorHandler* errors);
    void runIn(uint64_t size);  // "before start"
    // The metadata, index or essence handler by the current section; "is delegating state".
    KLVHandler* currentDelegate();

    void setLocator(Locator* locator) override { m_Input = locator; }
    TRELKIT_KLV_EVENT_OVERRIDES

private:
    enum Phase { IDLE, STARTED, PARTITION_PACK, AFTER_PACK, METADATA, INDEX, ESSENCE, RANDOM_INDEX, AFTER_RANDOM_INDEX };

    MXFStructureHandler* structure();
    void copyLocation();
    void startPartitionIfNeeded();
    void advance();
    KLVHandler* openDelegate();
    void closeDelegate(bool aborted);
    bool inSection() const { return m_Phase == METADATA || m_Phase == INDEX || m_Phase == ESSENCE; }
    // The item start events other than packs and fill items.
    template <typename Forward>
    bool startItem(const KLVKey& key, const char* unexpected, Forward forward);
    void endItem(const char* expected);
    bool startPack(const KLVKey& key, uint64_t length, unsigned char*& buffer);
    void endRandomIndexPack(const KLVKey& key);
    void endPartitionPack(const KLVKey& key);

    [[noreturn]] void raiseFatal(uint32_t condition, const std::string& message);
    [[noreturn]] void raiseFatalWithKey(uint32_t condition, const std::string& message, const KLVKey& key);
    [[noreturn]] void raiseFatalWithCause(uint32_t condition, const std::string& message, const std::exception& cause);
    void reportError(uint32_t condition, const std::string& message, const std::exception& cause);

    MXFStructureHandler* m_Structure;
    std::unique_ptr<MXFStructureValidator> m_Validator;
    KLVHandler* m_Metadata;
    KLVHandler* m_Index;
    KLVHandler* m_Essence;
    ErrorHandler* m_Errors = nullptr;
    Locator* m_Input = nullptr;
    DelegatedLocator m_Location;
    uint8_t m_Form = 0x80;
    KLVKey m_PackKey;
    MXFPartitionValue m_Value;
    uint64_t m_PackPosition = 0;
    uint64_t m_PackSize = 0;
    std::vector<unsigned char> m_PackBytes;
    Phase m_Phase = IDLE;
    bool m_InPartition = false;
    bool m_DelegateOpen = false;
    bool m_LastWasFill = false;
};

// Measures and skips the bytes before the first partition pack key prefix.
class MXFRunInSkipper {
public:
    void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }
    // The run-in length, at most `limit` bytes; the stream is left on the partition pack's key.
    // Failures are reported as errors, then thrown as std::runtime_error: "input stream is not
    // good()", "invalid run-in", "unsuccessful get()", "unsuccessful seekg()", "unsuccessful putback()".
    uint32_t skip(std::istream& in, uint32_t limit);

private:
    [[noreturn]] void raiseFatal(const MXFUID& id, const std::string& message);

    ErrorHandler* m_Errors = nullptr;
};
