// Checks a file's partition structure against what the kit accepts for its kind of essence, then
// passes every call on unchanged. The next handler, the cross validator and the error handler are
// borrowed. Only a broken call order or a key that is no partition pack key throws.
#pragma once

#include "trelkit/mxf/structure_coding.h"
#include "trelkit/validation/cross_validator.h"

class TrelkitStructureValidator : public MXFStructureHandler {
public:
    TrelkitStructureValidator(MXFStructureHandler* next, TrelkitCrossValidator* cross);
    ~TrelkitStructureValidator() override;

    void runIn(uint64_t length) override;
    void startStream() override;
    void endStream(bool aborted) override;
    void startPartition(const KLVKey& key, const MXFPartitionValue& value, uint64_t packSize) override;
    void endPartition(const KLVKey& key) override;
    void randomIndex(const MXFRandomIndex& index) override;
    virtual void setErrorHandler(ErrorHandler* errors);

private:
    void report(bool error, const MXFUID& id, const char* message);
    void headerPartition(const KLVKey& key, const MXFPartitionValue& value, TrelkitEssenceKind kind);
    void bodyPartition(const MXFPartitionValue& value, TrelkitEssenceKind kind);
    void footerPartition(const MXFPartitionValue& value, TrelkitEssenceKind kind);

    MXFStructureHandler* m_Next;
    TrelkitCrossValidator* m_Cross;
    ErrorHandler* m_Errors = nullptr;
    bool m_HeaderSeen = false;
    bool m_FooterSeen = false;
    bool m_RandomIndexSeen = false;
    KLVKey m_HeaderKey;  // survives startStream: a later stream's footer is held against it
    bool m_InPartition = false;
};

// Whether the key is a partition pack key with a known kind (header, body, footer) and status.
bool isTrelkitPartitionKey(const KLVKey& key);
