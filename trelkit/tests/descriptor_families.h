// A model factory of the structural sets followed by the model factories of the descriptor and
// text-based families, as the kit's own metadata factory holds them.
#pragma once

#include <boost/make_shared.hpp>

#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/text_based.h"

namespace metadata_test {

class FamiliesModelFactory : public MXFMetadataModelFactory {
public:
    FamiliesModelFactory()
        : m_Factories{boost::make_shared<MXFFormatMetadataModelFactory>(), boost::make_shared<MXFTextBasedDMModelFactory>(),
                      boost::make_shared<MXFVBIANCMetadataModelFactory>(), boost::make_shared<MXFAES3MetadataModelFactory>(),
                      boost::make_shared<MXFMPEGMetadataModelFactory>()} {}
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};

}  // namespace metadata_test
