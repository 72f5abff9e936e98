// The model factory of the structural sets of a header: one factory of every concrete set class,
// consulted in a fixed order (so an earlier factory wins where two would take a key or type).
// Content storage and source packages code their packages and tracks first.
#pragma once

#include <vector>

#include "trelkit/metadata/model_factory.h"

class MXFFormatMetadataModelFactory : public MXFMetadataModelFactory {
public:
    MXFFormatMetadataModelFactory();

    // The 24 set factories, the preface's first; the list never changes.
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return m_Factories; }

private:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> m_Factories;
};
