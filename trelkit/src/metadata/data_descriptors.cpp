/*
 * Provides the VBI and ANC variants of the data descriptor and the list of factories that handles
 * them. Each factory differs from DataDescriptorFactory in its set key and class check, and passes
 * the parsing and coding on to it.
 */
#include "trelkit/metadata/data_descriptors.h"

#include <boost/make_shared.hpp>

boost::shared_ptr<VBIDataDescriptor> VBIDataDescriptor::create() { return boost::make_shared<VBIDataDescriptor>(); }
boost::shared_ptr<ANCDataDescriptor> ANCDataDescriptor::create() { return boost::make_shared<ANCDataDescriptor>(); }
// Defaulted here and not in the class body, so that the destructors are compiled once, in this
// unit.
VBIDataDescriptor::~VBIDataDescriptor() = default;
ANCDataDescriptor::~ANCDataDescriptor() = default;

// Neither set adds a property: the factories check the class and leave the rest to the base.
#define TRELKIT_DATA_FACTORY_DEFINITION(Set)                                                                       \
    const KLVKey& Set##Factory::getSetKey() const { return mxfkeys::sets::Set; }                                   \
    void Set##Factory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,   \
                                       dangling_refs_t& references) {                                              \
        castTo<Set>(object, "object is a " #Set);                                                                  \
        DataDescriptorFactory::parseProperties(properties, object, references);                                    \
    }                                                                                                              \
    void Set##Factory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,    \
                                      MXFCodedChildren& children) {                                                \
        castTo<Set>(object, "object is a " #Set);                                                                  \
        DataDescriptorFactory::codeProperties(object, properties, children);                                       \
    }

// Each use defines the three methods of one factory; for this line they belong to
// VBIDataDescriptorFactory. A further set of this kind needs a line here and an entry in the model
// factory below.
TRELKIT_DATA_FACTORY_DEFINITION(VBIDataDescriptor)
TRELKIT_DATA_FACTORY_DEFINITION(ANCDataDescriptor)

MXFVBIANCMetadataModelFactory::MXFVBIANCMetadataModelFactory() {
    // The size matches the two entries that follow, so the vector allocates once.
    m_Factories.reserve(2);
    m_Factories.push_back(boost::make_shared<VBIDataDescriptorFactory>());
    m_Factories.push_back(boost::make_shared<ANCDataDescriptorFactory>());
}
