// Records through the coder, XML bytes, expat and the parser, one per picture family: what comes
// back equals what went in (records in the form the parser reads back).
#include <gtest/gtest.h>

#include "nrt_records.h"
#include "nrt_test_support.h"

namespace {

using nrt_test::Family;
using nrt_test::kFamilies;

TEST(NrtRoundTrip, EveryFamilyComesBackWhole) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        const NonRealTimeMetadata record = nrt_test::MakeRecord(family);
        const std::string xml = nrt_test::CodedXml(record);
        const std::vector<NonRealTimeMetadata> parsed = nrt_test::ParsedXml(xml);
        ASSERT_EQ(parsed.size(), 1u) << xml;
        nrt_test::ExpectSameRecord(record, parsed[0]);
        // Written again, the record gives the same bytes.
        EXPECT_EQ(nrt_test::CodedXml(parsed[0]), xml);
    }
}

}  // namespace
