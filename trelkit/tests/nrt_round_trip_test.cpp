// Records through the coder, XML bytes, expat and the parser, one per picture family: what comes
// back equals what went in (records in the form the parser reads back).
#include <gtest/gtest.h>

#include "nrt_records.h"
#include "nrt_test_support.h"

namespace {

using nrt_test::Family;

const Family kFamilies[] = {
    // name, format, bit rate, edit rate, progressive, display, profile and level, constraint,
    // subsampling, depth, line map, studio, constant bytes, drop frame, start, capture rate
    {"D-10 625", 0, 50000000, {25, 1}, false, {720, 288}, 0, 0, {2, 1}, 8, {7, 320}, false, true, false, 90000,
     {25, 1}},
    {"D-10 525", 0, 30000000, {30000, 1001}, false, {720, 243}, 0, 0, {2, 1}, 8, {7, 270}, false, true, true, 107892,
     {30000, 1001}},
    {"DV", 1, 25000000, {25, 1}, false, {720, 288}, 0, 0, {2, 2}, 8, {23, 335}, false, true, false, 90000, {25, 1}},
    {"MPEG-2 HD", 2, 50000000, {30000, 1001}, false, {1920, 540}, 130, 0, {2, 1}, 8, {21, 584}, false, false, true,
     107892, {30000, 1001}},
    {"MPEG-4 SStP 720p", 2, 450000000, {60000, 1001}, true, {1280, 720}, 226, 0, {2, 1}, 10, {26, 0}, true, true,
     true, 215784, {60000, 1001}},
    {"MPEG-4 SStP 1080p", 2, 720000000, {24, 1}, true, {1920, 1080}, 227, 0, {2, 1}, 10, {42, 0}, true, true, false,
     86400, {48, 1}},
    {"raw", 4, 0, {24000, 1001}, true, {4096, 2160}, 0x321, 0, {0, 0}, 0, {42, 0}, false, true, false, 86400,
     {120, 1}},
    {"AVC-Intra 50", 5, 25 * 2170880, {25, 1}, true, {1440, 1080}, 110 * 256 + 40, 0x10, {0, 0}, 0, {0, 0}, false,
     true, false, 90000, {25, 1}},
    {"AVC-Intra 100", 5, 30 * 3702784, {30000, 1001}, false, {1920, 540}, 122 * 256 + 41, 0x10, {0, 0}, 0, {0, 0},
     false, true, true, 107892, {30000, 1001}},
    {"AVC-Intra 200", 5, 50 * 9076736, {50, 1}, true, {1920, 1080}, 122 * 256 + 42, 0x10, {0, 0}, 0, {0, 0}, false,
     true, false, 180000, {50, 1}},
    // A long-GOP name carries no bit rate: the parser leaves it at 0.
    {"AVC long GOP", 5, 0, {50, 1}, true, {1920, 1080}, 100 * 256 + 42, 0, {0, 0}, 0, {0, 0}, false, false, false,
     180000, {50, 1}},
};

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
