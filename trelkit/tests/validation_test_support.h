// What the validators' tests share: findings as "weight IDENTIFIER message" lines, the identifier
// named by its catalogue constant.
#pragma once

#include <ios>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "trelkit/api/labels.h"

namespace validation_test {

// Identifiers are matched by value against the table, and one that the table lacks comes back as
// "?". Missing-property and unexpected-property reports therefore both print as "?", so a test
// that has to tell them apart must compare the identifier itself.
inline std::string DiagnosticName(const MXFUID& id) {
    using namespace trelkit;
    const std::pair<const MXFUID*, const char*> names[] = {
        {&DIAG_OPERATIONAL_PATTERN, "OPERATIONAL_PATTERN"}, {&DIAG_ESSENCE_CONTAINER, "ESSENCE_CONTAINER"},
        {&DIAG_PARTITION_KIND, "PARTITION_KIND"},           {&DIAG_PARTITION_STATUS, "PARTITION_STATUS"},
        {&DIAG_MISSING_FOOTER, "MISSING_FOOTER"},           {&DIAG_MISSING_RANDOM_INDEX, "MISSING_RANDOM_INDEX"},
        {&DIAG_KLV_ALIGNMENT, "KLV_ALIGNMENT"},             {&DIAG_HEADER_BYTE_COUNT, "HEADER_BYTE_COUNT"},
        {&DIAG_BODY_SID, "BODY_SID"},                       {&DIAG_INDEX_SID, "INDEX_SID"},
        {&DIAG_UNEXPECTED_VALUE, "UNEXPECTED_VALUE"},       {&DIAG_USER_STAMP, "USER_STAMP"},
        {&DIAG_MXF_VERSION, "MXF_VERSION"},                 {&DIAG_CONTINUITY_COUNT, "CONTINUITY_COUNT"},
        {&DIAG_SYSTEM_ITEM_CONTENT, "SYSTEM_ITEM_CONTENT"},
    };
    for (const auto& [diag, name] : names) {
        if (*diag == id) return name;
    }
    return "?";
}

// Keeps one line per report in the order reported, so comparing the result with an expected list
// also checks order and number. An error with the body SID identifier becomes "error BODY_SID
// unexpected bodySID value".
inline std::vector<std::string> Findings(const std::vector<klv_test::Report>& reports) {
    std::vector<std::string> lines;
    for (const klv_test::Report& r : reports) lines.push_back(r.kind + " " + DiagnosticName(r.id) + " " + r.message);
    return lines;
}

// Records each report with the position its locator answered at that moment.
class PositionRecorder : public klv_test::ErrorRecorder {
public:
    // Grows only on warnings and errors; a fatal error is recorded by the base class without a
    // position.
    std::vector<std::streamoff> positions;
    // A locator must be set before the first report, since it is dereferenced here. The position
    // is read during the call because an override lasts no longer than its report.
    void warning(const MXFUID& id, const std::string& m) override {
        positions.push_back(locator->getPosition());
        ErrorRecorder::warning(id, m);
    }
    void error(const MXFUID& id, const std::string& m) override {
        positions.push_back(locator->getPosition());
        ErrorRecorder::error(id, m);
    }
};

// The bytes as a seekable input stream of their own.
inline boost::shared_ptr<std::istream> Stream(const klv_test::Bytes& bytes) {
    // Building the string from a range keeps zero bytes, which a C string would end at.
    return boost::make_shared<std::stringstream>(std::string(bytes.begin(), bytes.end()));
}

}  // namespace validation_test
