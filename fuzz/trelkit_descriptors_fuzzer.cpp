// The Trelkit header metadata through the model factories of the descriptor and text-based
// families beside the structural sets': any bytes read by the KLV reader go through the header
// metadata parser and the model parser, which may only report. A model root that codes gives
// sets that parse again, and when that parse reports nothing, code again to the same sets. Every
// collected set the families' factories take codes once and parses back to the same properties.
//
// Input: an MXF file or any part of one.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_families.h"
#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "trelkit/klv/reader.h"
#include "trelkit/klv/writer.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit_header_model.h"

namespace {

using namespace header_fuzz;
using metadata_test::FamiliesModelFactory;

// Each set the families take, alone: coded, it parses to an object that codes the same map.
void Sets(const Bytes& input) {
    metadata_test::SetRecorder sets;
    MXFMetadataParser parser(&sets);
    if (!Read(input, parser)) return;
    FamiliesModelFactory factory;
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(errors);
    for (const MXFPrimedSet& set : sets.sets) {
        if (!factory.canParse(set.key)) continue;
        const auto object = factory.parse(set).first;
        const MetadataRoot& parsed = *object;
        Require(factory.canCode(typeid(parsed)));
        MXFPrimedSet coded;
        try {
            coded = factory.code(object).first;
        } catch (const util::assertion_failure&) {
            continue;  // a framework whose text object is not there
        }
        Require(factory.canParse(coded.key));
        const auto again = factory.parse(coded).first;
        MXFPrimedSet recoded;
        try {
            recoded = factory.code(again).first;
        } catch (const util::assertion_failure&) {
            continue;
        }
        Require(recoded.key.identical(coded.key) && recoded.properties == coded.properties);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    Sets(input);
    ModelRoundTrip<FamiliesModelFactory>(input);
    return 0;
}
