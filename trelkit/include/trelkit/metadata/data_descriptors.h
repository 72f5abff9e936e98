// Data descriptors of vertical-interval (VBI) and ancillary (ANC) data: data descriptors told apart
// only by their class and set key, their factories and the model factory of both.
#pragma once

#include <vector>

#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/model_factory.h"

namespace mxfkeys {
namespace sets {
inline constexpr KLVKey VBIDataDescriptor = setKey(0x5B);
inline constexpr KLVKey ANCDataDescriptor = setKey(0x5C);
}  // namespace sets
}  // namespace mxfkeys

class VBIDataDescriptor : public DataDescriptor {
public:
    static boost::shared_ptr<VBIDataDescriptor> create();
    ~VBIDataDescriptor() override;
};

class ANCDataDescriptor : public DataDescriptor {
public:
    static boost::shared_ptr<ANCDataDescriptor> create();
    ~ANCDataDescriptor() override;
};

class VBIDataDescriptorFactory : public DataDescriptorFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return VBIDataDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(VBIDataDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class ANCDataDescriptorFactory : public DataDescriptorFactory {
public:
    boost::shared_ptr<MetadataRoot> create() override { return ANCDataDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(ANCDataDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

// The VBI factory, then the ANC factory.
class MXFVBIANCMetadataModelFactory : public MXFMetadataModelFactory {
public:
    MXFVBIANCMetadataModelFactory();
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};
