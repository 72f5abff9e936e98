// The Trelkit random reader over any bytes taken as a whole file: locating the partitions (with
// and without the search for a footer), the chosen partition's header metadata into the model
// parser, the index with file positions and all essence. The kit may refuse the input with its
// exceptions, never crash or hang; a refused locate leaves no partitions behind.
//
// Input: an MXF file.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include <boost/make_shared.hpp>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "metadata_test_sets.h"
#include "trelkit/metadata/format_model_factory.h"
#include "trelkit/metadata/model.h"
#include "trelkit/mxf/metadata_coding.h"
#include "trelkit/mxf/reader.h"

namespace {

using vesk_fuzz::Require;

class Segments : public MXFIndexHandler {
public:
    void startIndex() override {}
    void endIndex() override {}
    void handle(const MXFIndexTableSegment&) override {}
};

void ReadAll(const std::vector<unsigned char>& bytes, bool scanForFooter) {
    klv_test::MemoryStream in(bytes, true);
    MXFRandomReader reader;
    klv_test::ErrorRecorder errors;
    reader.setErrorHandler(&errors);
    reader.setStream(in);
    try {
        reader.locatePartitions(scanForFooter);
    } catch (const std::exception&) {
        Require(errors.starts == errors.ends);
        return;
    }
    Require(!reader.getPartitions().partitions.empty());
    MXFFormatMetadataModelFactory factory;
    auto modelErrors = boost::make_shared<klv_test::ErrorRecorder>();
    factory.setErrorHandler(modelErrors);
    metadata_test::ModelRecorder models;
    MXFMetadataModelParser modelParser(&models, &factory);
    modelParser.setErrorHandler(modelErrors.get());
    MXFMetadataParser parser(&modelParser);
    reader.setMetadataHandler(&parser);
    try {
        reader.readMetadata(-1);
    } catch (const std::exception&) {
    }
    Segments segments;
    reader.setIndexHandler(&segments);
    try {
        reader.readIndex(0, true);
    } catch (const std::exception&) {
    }
    klv_test::Recorder essence;
    essence.answer = false;
    reader.setEssenceHandler(&essence);
    try {
        reader.readEssence(0);
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    ReadAll(bytes, false);
    ReadAll(bytes, true);
    return 0;
}
