// Between sets and objects: the model parser turns the sets of a header into objects, installs
// their references and hands on the unowned ones (the root first); the model coder codes a model's
// ownership tree into a primer and sets.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "trelkit/metadata/factory.h"

// (local tag, property key) pairs in ascending tag order.
typedef std::vector<std::pair<uint16_t, KLVKey>> MXFMetadataPrimer;

// Header metadata set by set.
class MXFMetadataHandler {
public:
    virtual ~MXFMetadataHandler() = default;
    virtual void startMetadata() = 0;
    virtual void endMetadata() = 0;
    virtual void primer(const MXFMetadataPrimer& entries) = 0;
    virtual bool wantsPrimedSet(const KLVKey& setKey) = 0;
    virtual void primedSet(const MXFPrimedSet& set) = 0;
};

// Header metadata as a model: the unowned objects, the root first.
class MXFMetadataModelHandler {
public:
    virtual ~MXFMetadataModelHandler() = default;
    virtual void startMetadata() = 0;
    virtual void endMetadata() = 0;
    virtual void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) = 0;
};

namespace metadata_keys {

// Dark properties under the kit's private key family (9C EF 38 E7 D8 04 25 xx C3 D2 xx xx 9C AD 11
// E0) carry the kit's own control data and are never written.
bool isPrivateKey(const KLVKey& key);

// The instance UIDs, as a batch, in whose order the coded sets are written.
extern const KLVKey PRIMED_SET_ORDER;

}  // namespace metadata_keys

// Handler and factory are not owned and must outlive the parser.
class MXFMetadataModelParser : public MXFMetadataHandler {
public:
    MXFMetadataModelParser(MXFMetadataModelHandler* handler, MXFMetadataFactory* factory);

    void startMetadata() override;
    void endMetadata() override;
    void primer(const MXFMetadataPrimer&) override {}
    bool wantsPrimedSet(const KLVKey& setKey) override;
    void primedSet(const MXFPrimedSet& set) override;
    virtual void setErrorHandler(ErrorHandler* handler) { m_ErrorHandler = handler; }

private:
    void add(const boost::shared_ptr<MetadataRoot>& object);
    bool resolve(dangling_ref_base& reference, const boost::shared_ptr<MetadataRoot>& target, bool backward);
    void warning(const MXFUID& code, const std::string& text);
    void error(const MXFUID& code, const std::string& text);

    std::vector<boost::shared_ptr<MetadataRoot>> m_Unowned;
    dangling_refs_t m_Pending;
    std::map<MXFUID, boost::shared_ptr<MetadataRoot>> m_Objects;
    MXFMetadataModelHandler* m_Handler;
    MXFMetadataFactory* m_Factory;
    ErrorHandler* m_ErrorHandler = nullptr;
};

// Target and factory are not owned and must outlive the coder.
class MXFMetadataModelCoder : public MXFMetadataModelHandler {
public:
    MXFMetadataModelCoder(MXFMetadataHandler* target, MXFMetadataFactory* factory)
        : m_Target(target), m_Factory(factory) {}

    void startMetadata() override { m_Target->startMetadata(); }
    void endMetadata() override { m_Target->endMetadata(); }
    void model(const std::vector<boost::shared_ptr<MetadataRoot>>& objects) override;

private:
    MXFMetadataHandler* m_Target;
    MXFMetadataFactory* m_Factory;
};
