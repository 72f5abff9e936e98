// The Trelkit acquisition metadata parser over any bytes, given as one item of type 136 to a parser
// with an error handler; what comes back is coded. A failed parse must be the KLV reader's
// exception, reported once as the last report; coding what a parse returned must succeed, and the
// coded items must parse into objects that code to the same bytes.
//
// Input: the item's bytes, nothing else.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <boost/make_shared.hpp>

#include "fuzz_common.h"
#include "klv_test_support.h"
#include "trelkit/acquisition/model.h"

namespace {

using vesk_fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto errors = boost::make_shared<klv_test::ErrorRecorder>();
    auto parser = createMXFAcquisitionMetadataModelParser();
    auto coder = createMXFAcquisitionMetadataModelCoder();
    parser->setErrorHandler(errors);
    coder->setErrorHandler(errors);

    AcquisitionMetadataObjects objects;
    try {
        objects = parser->parse({{136u, std::vector<unsigned char>(data, data + size)}});
    } catch (const klvutil::parse_error& failure) {
        Require(!errors->reports.empty() && errors->reports.back().kind == "fatalError" &&
                errors->reports.back().id == failure.id());
        for (size_t i = 0; i + 1 < errors->reports.size(); ++i) Require(errors->reports[i].kind != "fatalError");
        return 0;
    }
    for (const auto& report : errors->reports) Require(report.kind != "fatalError");

    const MXFMetadataItems items = coder->code(objects);
    Require(items.size() == objects.size());
    // Coded sets are read in full and code back to themselves.
    const AcquisitionMetadataObjects again = parser->parse(items);
    Require(again.size() == objects.size());
    Require(coder->code(again) == items);
    return 0;
}
