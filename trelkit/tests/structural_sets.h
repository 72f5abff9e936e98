// The component, source-reference, descriptor, locator and sub-descriptor factories in one model
// factory for the tests, and a header's sets parsed through it with the references among them
// resolved (sets of other classes are left out, so references to them stay pending).
#pragma once

#include <boost/make_shared.hpp>

#include <map>
#include <vector>

#include "klv_test_support.h"
#include "trelkit/metadata/components.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/model_factory.h"

namespace metadata_test {

class StructuralSets : public MXFMetadataModelFactory {
public:
    std::vector<boost::shared_ptr<MXFMetadataFactory>> factories{
        boost::make_shared<SequenceFactory>(),
        boost::make_shared<TimecodeComponentFactory>(),
        boost::make_shared<SourceClipFactory>(),
        boost::make_shared<DMSourceClipFactory>(),
        boost::make_shared<PictureDescriptorFactory>(),
        boost::make_shared<CDCIPictureDescriptorFactory>(),
        boost::make_shared<RGBAPictureDescriptorFactory>(),
        boost::make_shared<SoundDescriptorFactory>(),
        boost::make_shared<DataDescriptorFactory>(),
        boost::make_shared<MultipleDescriptorFactory>(),
        boost::make_shared<NetworkLocatorFactory>(),
        boost::make_shared<TextLocatorFactory>(),
        boost::make_shared<ContainerConstraintsSubDescriptorFactory>(),
    };
    std::vector<boost::shared_ptr<MXFMetadataFactory>>& getFactories() override { return factories; }
};

// The sets that the factory parses, in the order given, each with its object.
struct ParsedSets {
    std::vector<MXFPrimedSet> sets;
    std::vector<boost::shared_ptr<MetadataRoot>> objects;
    boost::shared_ptr<klv_test::ErrorRecorder> errors = boost::make_shared<klv_test::ErrorRecorder>();
    size_t unresolved = 0;  // references to objects not among them
    size_t refused = 0;     // references whose target could not be installed

    template <typename T>
    std::vector<boost::shared_ptr<T>> all() const {
        std::vector<boost::shared_ptr<T>> found;
        for (const auto& object : objects) {
            if (auto cast = boost::dynamic_pointer_cast<T>(object)) found.push_back(cast);
        }
        return found;
    }
};

inline ParsedSets ParseSets(const std::vector<MXFPrimedSet>& sets) {
    ParsedSets parsed;
    StructuralSets factory;
    factory.setErrorHandler(parsed.errors);
    dangling_refs_t pending;
    std::map<MXFUID, boost::shared_ptr<MetadataRoot>> byUID;
    for (const MXFPrimedSet& set : sets) {
        if (!factory.canParse(set.key)) continue;
        MXFParseResult result = factory.parse(set);
        parsed.sets.push_back(set);
        parsed.objects.push_back(result.first);
        byUID.emplace(result.first->getInstanceUID(), result.first);
        pending.insert(result.second.begin(), result.second.end());
    }
    for (const auto& [uid, reference] : pending) {
        const auto target = byUID.find(uid);
        if (target == byUID.end()) {
            ++parsed.unresolved;
            continue;
        }
        try {
            reference->resolve(target->second);
        } catch (const util::assertion_failure&) {
            ++parsed.refused;
        }
    }
    return parsed;
}

}  // namespace metadata_test
