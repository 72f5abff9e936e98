// The Trelkit non-real-time metadata document: the input's bytes go through the expat reader to the
// parser, and each record it hands over is coded again. The reader and the parser may only refuse
// (util::assertion_failure, or std::runtime_error from the XML reader and the timecode calculator);
// a record with real dates that the coder writes must read back, and its document settle after one
// more trip.
//
// Input: an XML document.
#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>

#include "fuzz_common.h"
#include "trelkit/klv/util.h"
#include "trelkit/nrt/coder.h"
#include "trelkit/nrt/parser.h"
#include "vesk_test/xml_events.h"

namespace {

using vesk_fuzz::Require;

template <typename F>
bool Try(F f) {
    bool completed = false;
    return vesk_fuzz::Completes<std::runtime_error>(
               [&] { completed = vesk_fuzz::Completes<util::assertion_failure>(f); }) &&
           completed;
}

class Records : public NonRealTimeMetadataHandler {
public:
    std::vector<NonRealTimeMetadata> records;
    void nonRealTimeMetadata(const NonRealTimeMetadata& metadata) override { records.push_back(metadata); }
};

std::vector<NonRealTimeMetadata> Parse(const std::string& xml, bool& ok) {
    auto records = boost::make_shared<Records>();
    auto parser = createNonRealTimeMetadataParser(records);
    ok = Try([&] { vesk_test::ReadXmlEvents(xml, *parser); });
    return records->records;
}

bool Code(const NonRealTimeMetadata& record, std::string& xml) {
    auto writer = boost::make_shared<vesk_test::XmlEventWriter>();
    auto coder = createNonRealTimeMetadataCoder(writer);
    if (!Try([&] { coder->nonRealTimeMetadata(record); })) return false;
    xml = writer->Text();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool ok = false;
    const std::vector<NonRealTimeMetadata> records = Parse(std::string(reinterpret_cast<const char*>(data), size), ok);
    Require(records.size() == (ok ? 1u : 0u));
    for (const NonRealTimeMetadata& record : records) {
        std::string coded;
        if (!Code(record, coded)) continue;
        // A document without CreationDate leaves the dates unset, and the coder writes their zeros
        // as they stand: such a document does not read back.
        if (record.masterMetadata->creationDate.month == 0 || record.masterMetadata->lastModifiedDate.month == 0)
            continue;
        // The first document drops what the document cannot carry (fractions of a second, levels
        // its name cannot spell); from then on reading and writing again changes nothing.
        std::vector<NonRealTimeMetadata> again = Parse(coded, ok);
        Require(ok && again.size() == 1);
        std::string settled;
        Require(Code(again[0], settled));
        again = Parse(settled, ok);
        Require(ok && again.size() == 1);
        std::string recoded;
        Require(Code(again[0], recoded));
        Require(recoded == settled);
    }
    return 0;
}
