// A factory of a whole model over an ordered list of factories: the first that accepts a set key or
// a type is chosen, and the choice is remembered under both. Dark properties that the derived
// factory declares to be references become pending references.
#pragma once

#include <typeindex>

#include "trelkit/metadata/factory.h"

class MXFMetadataModelFactory : public MXFMetadataFactory {
public:
    MXFMetadataModelFactory() = default;

    void setErrorHandler(boost::shared_ptr<ErrorHandler> handler) override;
    bool canParse(const KLVKey& setKey) override;
    MXFParseResult parse(const MXFPrimedSet& set) override;
    const std::type_info& getType(const KLVKey& setKey) override;
    bool canCode(const std::type_info& type) override;
    MXFCodeResult code(boost::shared_ptr<MetadataRoot const> object) override;
    const MXFSetPrimer& getSetPrimer(const std::type_info& type) override;
    const KLVKey& getSetKey(const std::type_info& type) override;

    // The factories in order of preference; model factories may stand among them.
    virtual std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() = 0;
    virtual bool isReferenceDarkProperty(const KLVKey& setKey, const KLVKey& propertyKey);

    void fireReferenceDarkPropertyInternalizeError(const KLVKey& propertyKey, const std::exception& exception);

private:
    MXFMetadataFactory& forKey(const KLVKey& setKey);
    MXFMetadataFactory& forType(const std::type_info& type);

    std::map<KLVKey, boost::shared_ptr<MXFMetadataFactory>> m_SetKeyCache;
    std::map<std::type_index, boost::shared_ptr<MXFMetadataFactory>> m_TypeCache;
    boost::weak_ptr<ErrorHandler> m_ErrorHandler;
};
