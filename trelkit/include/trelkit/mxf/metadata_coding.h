// Header metadata between KLV events and primed sets: a primer pack followed by local sets whose
// 2-byte tags the primer maps to property keys. The parsers collect each wanted set into a property
// map under full keys; the coders write a primer pack and the sets back, padding before a Preface
// of version 0x0103 or later to 512 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "trelkit/klv/positions.h"
#include "trelkit/metadata/model.h"
#include "trelkit/mxf/structure.h"

// Collects the local sets (2-byte tags) that `wantsSet` asks for, resolving tags through
// `getPrimer`, and hands each to `handleSet` when it ends. States: 0 idle, 3 between sets, 4 in a
// collected set; subclasses add 1 (expecting the primer) and 2 (in the primer pack).
class MXFPrimedSetParser : public DullKLVHandler {
public:
    void setLocator(Locator* locator) override { m_Locator = locator; }
    void startStream(bool accurateLengths) override;  // "before start"
    void endStream(bool aborted) override;
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override;
    void endLocalSet(const KLVKey& key) override;
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) override;
    void value(const unsigned char* data, uint64_t size) override;

    virtual void setErrorHandler(ErrorHandler* errors) { m_Errors = errors; }
    virtual const std::map<uint16_t, KLVKey>& getPrimer() = 0;
    virtual bool wantsSet(const KLVKey& key) = 0;
    virtual void handleSet(const MXFPrimedSet& set) = 0;

protected:
    ErrorHandler* getErrorHandler() const { return m_Errors; }
    void report(bool asError, uint32_t condition, const std::string& text);
    // Where the value of the handled set's property `key` begins in the stream; -1 when unknown.
    std::streamoff itemPosition(const KLVKey& key) const;
    int m_State = 0;

private:
    Locator* m_Locator = nullptr;
    ErrorHandler* m_Errors = nullptr;
    MXFPrimedSet m_Set;
    std::map<KLVKey, std::streamoff> m_ItemPositions;
    std::vector<unsigned char>* m_Property = nullptr;
};

// The header metadata of one partition into primer and sets for a metadata handler (not owned). A
// malformed primer is reported and replaced by the static one.
class MXFMetadataParser : public MXFPrimedSetParser {
public:
    explicit MXFMetadataParser(MXFMetadataHandler* handler) : m_Handler(handler) {}

    void startStream(bool accurateLengths) override;
    void endStream(bool aborted) override;
    void changeBERLengthForm(uint8_t form) override;
    bool startFixedLengthPack(const KLVKey& key, uint64_t length, unsigned char*& buffer) override;
    void endFixedLengthPack(const KLVKey& key) override;
    bool startLocalSet(const KLVKey& key, uint64_t length, uint32_t tagType, uint32_t lengthType) override;
    void endLocalSet(const KLVKey& key) override;
    bool startLocalItem(uint32_t tag, uint64_t length, unsigned char*& buffer) override;
    void value(const unsigned char* data, uint64_t size) override;

    const std::map<uint16_t, KLVKey>& getPrimer() override { return m_Primer; }
    bool wantsSet(const KLVKey& key) override { return m_Handler->wantsPrimedSet(key); }
    void handleSet(const MXFPrimedSet& set) override { m_Handler->primedSet(set); }

private:
    void takePrimer(const std::vector<MXFPrimerEntry>& entries);

    MXFMetadataHandler* m_Handler;
    std::vector<unsigned char> m_PrimerBytes;
    std::map<uint16_t, KLVKey> m_Primer;
    uint8_t m_Form = 0x80;
    bool m_FormChanged = false;
    uint32_t m_LengthType = 0;
    uint64_t m_LargestItem = 0;
};

// Codes header metadata into KLV events for `output` (not owned): startMetadata, one primer, the
// sets, endMetadata. Properties under the kit's private keys are left out; the property order hint
// among them orders a set's items (the rest follow in key order).
class MXFMetadataCoder : public MXFMetadataHandler {
public:
    explicit MXFMetadataCoder(KLVHandler* output);
    ~MXFMetadataCoder() override;

    void startMetadata() override;                            // "before start"
    void endMetadata() override;
    void primer(const MXFMetadataPrimer& entries) override;   // "before primer"
    bool wantsPrimedSet(const KLVKey&) override { return true; }
    void primedSet(const MXFPrimedSet& set) override;         // "before primed set"

protected:
    void codePrimer(const MXFMetadataPrimer& entries);

private:
    void codeLocalSet(const MXFPrimedSet& set, uint8_t form);

    std::unique_ptr<KLVMonitor> m_Monitor;
    std::unique_ptr<KLVFiller> m_Filler;
    int m_State = 0;
    std::map<KLVKey, uint16_t> m_Tags;
};

// Writes the 123 static entries before the given ones.
class MXFFormatMetadataCoder : public MXFMetadataCoder {
public:
    using MXFMetadataCoder::MXFMetadataCoder;
    void primer(const MXFMetadataPrimer& entries) override;
};

// Adds the index table segment's tags (3C0A, 3F05 to 3F0D) that the given entries lack, so index
// segments can share the header's primer.
class MXFMetadataPlusIndexPrimerCoder : public MXFMetadataCoder {
public:
    using MXFMetadataCoder::MXFMetadataCoder;
    void primer(const MXFMetadataPrimer& entries) override;
};

namespace mxfutil {
// Dotted hexadecimal of a local tag: 3C.0A.
std::string printTag(uint16_t tag);
}  // namespace mxfutil
