// The base of the structural sets: a metadata object with an optional Generation UID, and the
// abstract factory level that parses and codes it.
#pragma once

#include "trelkit/metadata/factory.h"

class MetadataObject : public MetadataRoot {
public:
    MetadataObject() = default;
    ~MetadataObject() override;

    void setGenerationUID(const MXFUID& uid);
    const MXFUID& getGenerationUID() const;
    bool hasGenerationUID() const { return m_HasGenerationUID; }
    void removeGenerationUID() { m_HasGenerationUID = false; }

private:
    bool m_HasGenerationUID = false;
    MXFUID m_GenerationUID;
};

// Never registered: the set factories of the structural sets derive from it.
class MetadataObjectFactory : public MetadataRootFactory {
public:
    // 06.0E.2B.34.01.01.01.02.05.20.07.01.08.00.00.00, local tag 0102
    static const KLVKey GENERATION_UID_KEY;

    MetadataObjectFactory();

    const std::type_info& getType() const override { return typeid(MetadataObject); }
    const KLVKey& getSetKey() const override;
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};
