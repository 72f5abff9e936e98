// The Trelkit sequential reader over any bytes taken as a whole file, with the structure
// validator, an error handler and every handler present: the kit may refuse the input with its
// exceptions, never crash or hang; the error handler's documents are balanced.
//
// Input: an MXF file.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "trelkit/mxf/reader.h"

namespace {

using vesk_fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    klv_test::MemoryStream in(data, size, true);
    MXFRandomReader random;
    klv_test::Recorder metadata, index, essence;
    klv_test::ErrorRecorder errors;
    MXFReader reader;
    reader.setStructureHandler(random.getInitializingStructureHandler());
    reader.setMetadataHandler(&metadata);
    reader.setIndexHandler(&index);
    reader.setEssenceHandler(&essence);
    reader.setErrorHandler(&errors);
    try {
        reader.read(in);
    } catch (const std::exception&) {
    }
    Require(errors.starts == errors.ends);
    return 0;
}
