// The kit's key table: its shape, and its (tag, key) pairs against the primer packs of ffmpeg files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "trelkit/metadata/factory.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/mxf/structure.h"

namespace {

using namespace klv_test;

// Walks SET_KEYS once and relies on insert().second being false for a repeat, so a name or key
// listed twice fails at its second row. SCOPED_TRACE puts the row's name into the failure text.
TEST(MXFKeyTable, SetKeysAreLocalSetKeysOfTheirClass) {
    std::set<std::string> names;
    std::set<KLVKey> keys;
    for (const MXFNamedSetKey& set : mxfkeys::SET_KEYS) {
        SCOPED_TRACE(set.name);
        EXPECT_TRUE(names.insert(set.name).second);
        EXPECT_TRUE(keys.insert(set.key).second);
        // Only bytes 0 to 9 are common to the set keys. Byte 10 onwards is left free here:
        // DescriptiveMetadataObject has 04 in byte 10, where the spot rows below have 01.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            EXPECT_EQ(set.key[i], Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01})[i]) << i;
        }
    }
    // The count pins the table's size, so adding or removing a row of SET_KEYS means changing this
    // number too.
    EXPECT_EQ(names.size(), 37u);
    // Spot rows of the class table, all 16 bytes.
    const struct {
        KLVKey key;
        // Byte 14 of the key, the one byte in which the spot rows differ; the rest of the pattern
        // is spelled out in the loop.
        unsigned char xx;
    } rows[] = {{mxfkeys::sets::Preface, 0x2F}, {mxfkeys::sets::ContainerConstraintsSubDescriptor, 0x67},
                {mxfkeys::sets::TimelineTrack, 0x3B}, {mxfkeys::sets::CommentMarker, 0x08}};
    for (const auto& row : rows) {
        EXPECT_TRUE(row.key.identical(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01,
                                           0x01, 0x01, row.xx, 0x00})))
            << Text(row.key);
    }
    // This key does not fit the pattern of the rows above, having 04 in byte 10 and zeros after
    // it, so it is compared as text.
    EXPECT_EQ(Text(mxfkeys::sets::DescriptiveMetadataObject), "06.0E.2B.34.02.53.01.01.0D.01.04.00.00.00.00.00");
}

// Collects names, keys and tags of PROPERTY_KEYS separately, since uniqueness is required of each
// on its own. The two maps keep the name that came first, which lets a clash of keys be reported
// with the name of the earlier entry.
TEST(MXFKeyTable, PropertyKeysHaveOneTagEachAndTheirVersionByte) {
    std::set<std::string> names;
    std::map<KLVKey, std::string> byKey;
    std::map<uint16_t, std::string> byTag;
    for (const MXFNamedPropertyKey& entry : mxfkeys::PROPERTY_KEYS) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second);
        const KLVKey& key = entry.property.key;
        // Bytes 7 to 15 of the expected key are copied from the key under test, so only the seven
        // leading bytes can fail here. Byte 7 gets its own range check next.
        EXPECT_TRUE(key.identical(Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, key[7], key[8], key[9], key[10],
                                       key[11], key[12], key[13], key[14], key[15]})));
        EXPECT_GE(key[7], 0x01);
        EXPECT_LE(key[7], 0x09);
        // byKey[key] cannot add an entry here: the message is built only when emplace failed, and
        // then the key is already in the map.
        EXPECT_TRUE(byKey.emplace(key, entry.name).second) << "key also of " << byKey[key];
        // Tag 0 means that the property has no fixed tag. It stays out of byTag, where it would
        // otherwise count as a tag like the others.
        if (entry.property.tag != 0) {
            EXPECT_TRUE(byTag.emplace(entry.property.tag, entry.name).second);
        }
    }
    EXPECT_EQ(names.size(), 117u);
    EXPECT_EQ(byTag.size(), 116u);  // all but the sub-descriptor list
    EXPECT_EQ(mxfkeys::genericDescriptor::genericSubDescriptors.tag, 0);
    EXPECT_EQ(Text(mxfkeys::genericDescriptor::genericSubDescriptors.key),
              "06.0E.2B.34.01.01.01.09.06.01.01.04.06.10.00.00");
    EXPECT_EQ(Text(mxfkeys::preface::version.key), "06.0E.2B.34.01.01.01.02.03.01.02.01.05.00.00.00");
    EXPECT_EQ(Text(mxfkeys::preface::operationalPattern.key), "06.0E.2B.34.01.01.01.05.01.02.02.03.00.00.00.00");
    EXPECT_EQ(mxfkeys::dmSourceClip::targetTrackIDs.tag, 0x6103);
}

// The (tag, key) pairs of the first primer pack of a file.
std::vector<std::pair<uint16_t, KLVKey>> FirstPrimer(const std::string& path) {
    // A path that cannot be opened gives an empty buffer, and the function then returns an empty
    // list instead of failing. Callers have to check that they got entries, or their loops would
    // pass without comparing anything.
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const KLVKey primerKey = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01,
                                 0x05, 0x01, 0x00});
    std::vector<std::pair<uint16_t, KLVKey>> entries;
    // The file is searched byte by byte, so the pack may start at any offset. The strict
    // comparison keeps the length byte after the 16-byte key inside the buffer.
    for (size_t at = 0; at + 16 < file.size(); ++at) {
        if (std::memcmp(&file[at], primerKey.bytes, 16) != 0) continue;
        size_t p = at + 16;
        // A BER length byte below 0x80 is itself the length. Otherwise its low seven bits tell how
        // many length bytes follow: 0x83 means three, and p moves on by four. The length's value
        // is not needed, because the entry count bounds the loop.
        size_t lengthSize = file[p] < 0x80 ? 0 : file[p] & 0x7F;
        p += 1 + lengthSize;
        auto be32 = [&](size_t q) {
            return uint32_t(file[q]) << 24 | uint32_t(file[q + 1]) << 16 | uint32_t(file[q + 2]) << 8 | file[q + 3];
        };
        // The value starts with two big-endian 32-bit numbers, the entry count and the entry size.
        // An entry is a 2-byte tag and a 16-byte key, hence 18.
        const uint32_t count = be32(p), size = be32(p + 4);
        EXPECT_EQ(size, 18u);
        p += 8;
        // The second condition ends the loop at the last whole entry in the file, so a count that
        // is too large cannot make it read past the buffer.
        for (uint32_t i = 0; i < count && p + 18 <= file.size(); ++i, p += 18) {
            KLVKey key;
            std::memcpy(key.bytes, &file[p + 2], 16);
            entries.emplace_back(uint16_t(file[p] << 8 | file[p + 1]), key);
        }
        break;
    }
    return entries;
}

// Looks each primer entry up by tag when the tag is fixed and by key when it is dynamic, at 0x8000
// or above. Fixed tags must lead to the same key as the table, while dynamic ones may only carry a
// table key that has no fixed tag.
TEST(MXFKeyTable, FfmpegPrimersAgreeWithTheTable) {
    VESK_REQUIRE_TOOL("ffmpeg");
    std::map<uint16_t, MXFNamedPropertyKey> byTag;
    std::map<KLVKey, MXFNamedPropertyKey> byKey;
    for (const MXFNamedPropertyKey& entry : mxfkeys::PROPERTY_KEYS) {
        if (entry.property.tag != 0) byTag.emplace(entry.property.tag, entry);
        // Unlike byTag, this map also holds the entry with tag 0, so that its key can be
        // recognised under a dynamic tag.
        byKey.emplace(entry.property.key, entry);
    }
    std::set<uint16_t> fixedMet;
    size_t dynamicMet = 0;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const auto primer = FirstPrimer(SampleFile(sample));
        // Stops the test on a file without a usable primer, for which the loop below would compare
        // nothing and still pass.
        ASSERT_GT(primer.size(), 30u);
        for (const auto& [tag, key] : primer) {
            if (tag >= 0x8000) {
                // ffmpeg's own tags: the key must not be one the table gives a fixed tag.
                const auto known = byKey.find(key);
                if (known != byKey.end()) {
                    EXPECT_EQ(known->second.property.tag, 0) << known->second.name;
                    ++dynamicMet;
                }
                continue;
            }
            const auto row = byTag.find(tag);
            if (row == byTag.end()) continue;  // a property of a set the table does not hold
            EXPECT_EQ(row->second.property.key, key) << row->second.name << " " << Text(key);
            fixedMet.insert(tag);
        }
    }
    // Most of the fixed tags of those files are structural properties of the table.
    EXPECT_GT(fixedMet.size(), 60u);
    RecordProperty("fixed_tags_compared", int(fixedMet.size()));
    RecordProperty("dynamic_tags_in_table", int(dynamicMet));
}

// Puts the four variable bytes of a partition pack key through isPartitionPackKey. The rejected
// rows each spoil one byte of an otherwise valid key: version 00, kind 05 or 01, status 00 or 05,
// last byte 01. The accepted rows cover kinds 02 to 04 and statuses 01 to 04, and version 7F shows
// that a high version does not matter.
TEST(MXFStructureKeys, PartitionPackTest) {
    const struct {
        int version, kind, status, last;
        bool partition;
    } cases[] = {
        {0x02, 0x03, 0x02, 0x00, true},  {0x01, 0x02, 0x04, 0x00, true},  {0x01, 0x04, 0x01, 0x00, true},
        {0x01, 0x04, 0x03, 0x00, true},  {0x7F, 0x02, 0x01, 0x00, true},  {0x00, 0x03, 0x02, 0x00, false},
        {0x02, 0x05, 0x02, 0x00, false}, {0x02, 0x01, 0x02, 0x00, false}, {0x02, 0x03, 0x00, 0x00, false},
        {0x02, 0x03, 0x05, 0x00, false}, {0x02, 0x03, 0x02, 0x01, false},
    };
    for (const auto& c : cases) {
        const KLVKey key = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, c.version, 0x0D, 0x01, 0x02, 0x01, 0x01,
                                c.kind, c.status, c.last});
        EXPECT_EQ(mxfutil::isPartitionPackKey(key), c.partition) << Text(key);
    }
    // These two packs share the first 13 bytes with partition packs and are told apart by byte 13,
    // which is 05 for the primer and 11 for the random index.
    EXPECT_FALSE(mxfutil::isPartitionPackKey(mxfkeys::PRIMER_PACK));
    EXPECT_FALSE(mxfutil::isPartitionPackKey(mxfkeys::RANDOM_INDEX_PACK));
    EXPECT_EQ(Text(mxfkeys::FOOTER_CLOSED_INCOMPLETE), "06.0E.2B.34.02.05.01.01.0D.01.02.01.01.04.02.00");
    EXPECT_EQ(Text(mxfkeys::BODY_OPEN_COMPLETE), "06.0E.2B.34.02.05.01.01.0D.01.02.01.01.03.03.00");
    EXPECT_EQ(Text(mxfkeys::RANDOM_INDEX_PACK), "06.0E.2B.34.02.05.01.01.0D.01.02.01.01.11.01.00");

    // The two changes build on each other: version 02 is accepted first, so the later refusal can
    // only come from byte 15.
    KLVKey fill = mxfkeys::FILL_ITEM;
    fill[7] = 0x02;
    EXPECT_TRUE(mxfutil::isFillItemKey(fill));
    fill[15] = 0x01;
    EXPECT_FALSE(mxfutil::isFillItemKey(fill));
}

// Pairs templates with keys that nearly fit. The private family leaves bytes 10 and 11 open, so 12
// 34 matches there, but D3 instead of D2 in byte 9 does not. The operational pattern template
// takes a label starting 04 01 after the common prefix and refuses the property key that has 01 01
// there. The SDTI pair is separated by byte 5, where 43 fits only the 2-byte template.
TEST(MXFStructureKeys, TemplatesCompareTheirNonZeroBytesButByte7) {
    const KLVKey picture = Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00});
    const KLVKey system = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x0A, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00});
    const struct {
        const MXFKeyTemplate& pattern;
        KLVKey key;
        bool matches;
    } cases[] = {
        {mxfkeys::GC_ESSENCE_ELEMENT, picture, true},
        {mxfkeys::GC_SYSTEM_ITEM, picture, false},
        {mxfkeys::GC_SYSTEM_ITEM, system, true},
        {mxfkeys::GC_ESSENCE_ELEMENT, system, false},
        {mxfkeys::PRIVATE_KEY_FAMILY,
         Key({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1, 0xC3, 0xD2, 0x12, 0x34, 0x9C, 0xAD, 0x11, 0xE0}), true},
        {mxfkeys::PRIVATE_KEY_FAMILY, mxfkeys::PROPERTY_ORDER_HINT, true},
        {mxfkeys::PRIVATE_KEY_FAMILY, mxfkeys::PRIMED_SET_ORDER, true},
        {mxfkeys::PRIVATE_KEY_FAMILY,
         Key({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1, 0xC3, 0xD3, 0x00, 0x01, 0x9C, 0xAD, 0x11, 0xE0}), false},
        {mxfkeys::OPERATIONAL_PATTERN,
         Key({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x02, 0x01, 0x10, 0x02, 0x00, 0x00}), true},
        {mxfkeys::OPERATIONAL_PATTERN, mxfkeys::preface::operationalPattern.key, false},
        {mxfkeys::SDTI_PACKAGE_METADATA_2BYTE,
         Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x05}), true},
        {mxfkeys::SDTI_PACKAGE_METADATA_4BYTE,
         Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x43, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x02, 0x05}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pattern.matches(c.key), c.matches) << Text(c.key);
}

// A condition's number goes into the first four bytes of the identifier and the other twelve stay
// the same. MISSING_PROPERTY ends up as 0403 in bytes 2 and 3, while the SDTI family already
// differs in byte 1, 4e instead of 4c.
TEST(MXFStructureKeys, ConditionIdentifiers) {
    using namespace mxf_conditions;
    EXPECT_EQ(metadata_errors::printUID(conditionId(MISSING_PROPERTY)), "4c4c0403-95d8-11e1-bbb2-109add4ac68c");
    EXPECT_EQ(metadata_errors::printUID(conditionId(INVALID_PROPERTY)), "4c4c0404-95d8-11e1-bbb2-109add4ac68c");
    EXPECT_EQ(metadata_errors::printUID(conditionId(SDTI_FAMILY)), "4c4e0000-95d8-11e1-bbb2-109add4ac68c");
    EXPECT_EQ(metadata_errors::printUID(conditionId(INCONSISTENT_BODY_SID)), "4c4c0108-95d8-11e1-bbb2-109add4ac68c");
}

TEST(MXFStaticPrimers, DefaultPrimerHoldsThe123StaticTagsInOrder) {
    const char* const order =
        "3C0A 0102 3B02 3B05 3B07 3B08 3B06 3B03 3B09 3B0A 3B0B 3C09 3C01 3C02 3C03 3C04 3C05 3C06 3C07 3C08 "
        "0201 0202 1001 1101 1102 1201 1501 1502 1503 0601 0602 6102 6101 6103 1901 1902 2701 3F06 3F07 2F01 "
        "3006 3001 3002 3004 3005 3215 320C 3203 3202 3216 3205 3204 3206 3207 3208 3209 320A 320B 3217 320E "
        "3218 320D 320F 3210 3211 3213 3214 3212 3201 3219 321A 3301 3302 3308 3303 330B 3307 3309 3304 3305 "
        "3306 3406 3407 3408 3409 3405 3401 3403 3404 3D03 3D02 3D04 3D05 3D07 3D01 3D0C 3D06 3E01 3F01 4801 "
        "4804 4802 4803 4B01 4B02 4901 4902 4401 4402 4405 4404 4403 4701 4001 4101 3F05 3F08 3F09 3F0A 3F0B "
        "3F0C 3F0D 3F0E";
    std::istringstream tags(order);
    const auto& primer = mxfprimers::defaultPrimer();
    // Has to stop the test on a mismatch, because the loop below reads one tag from the list per
    // primer entry and the two must not get out of step.
    ASSERT_EQ(primer.size(), 123u);
    std::string tag;
    for (const MXFPrimerEntry& entry : primer) {
        tags >> tag;
        EXPECT_EQ(entry.localTag, std::stoi(tag, nullptr, 16)) << tag;
        // at() throws for a tag or key missing from a lookup map, which also fails the test.
        // Together with the sizes checked after the loop, this makes tags and keys a one-to-one
        // mapping.
        EXPECT_EQ(mxfprimers::defaultPrimerByTag().at(entry.localTag), entry.key);
        EXPECT_EQ(mxfprimers::defaultPrimerByKey().at(entry.key), entry.localTag);
    }
    EXPECT_EQ(mxfprimers::defaultPrimerByTag().size(), 123u);
    EXPECT_EQ(mxfprimers::defaultPrimerByKey().size(), 123u);
    const struct {
        uint16_t tag;
        const char* key;
    } telling[] = {
        {0x3C0A, "06.0E.2B.34.01.01.01.01.01.01.15.02.00.00.00.00"},
        {0x3B05, "06.0E.2B.34.01.01.01.02.03.01.02.01.05.00.00.00"},
        {0x3F0B, "06.0E.2B.34.01.01.01.05.05.30.04.06.00.00.00.00"},
        {0x3F0E, "06.0E.2B.34.01.01.01.05.04.04.04.01.07.00.00.00"},
        {0x3219, "06.0E.2B.34.01.01.01.09.04.01.02.01.01.06.01.00"},
    };
    for (const auto& row : telling) EXPECT_EQ(Text(mxfprimers::defaultPrimerByTag().at(row.tag)), row.key);

    const auto& index = mxfprimers::indexPrimer();
    // Eleven is 3C0A plus the ten tags 3F05 to 3F0E.
    ASSERT_EQ(index.size(), 11u);
    for (const auto& [indexTag, key] : index) {
        EXPECT_TRUE(indexTag == 0x3C0A || (indexTag >= 0x3F05 && indexTag <= 0x3F0E)) << std::hex << indexTag;
        EXPECT_TRUE(mxfprimers::defaultPrimerByTag().at(indexTag).identical(key)) << std::hex << indexTag;
    }
}

// Compares only tags that the default primer holds and that lie below 0x8000, since a file may
// assign the higher ones as it likes. The list of index tags at the end makes sure that the index
// properties really were among those compared.
TEST(MXFStaticPrimers, FfmpegPrimersAgreeWithTheDefaultPrimer) {
    VESK_REQUIRE_TOOL("ffmpeg");
    std::set<uint16_t> compared;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        for (const auto& [tag, key] : FirstPrimer(SampleFile(sample))) {
            const auto found = mxfprimers::defaultPrimerByTag().find(tag);
            if (tag >= 0x8000 || found == mxfprimers::defaultPrimerByTag().end()) continue;
            EXPECT_EQ(found->second, key) << std::hex << tag;
            compared.insert(tag);
        }
    }
    for (uint16_t indexTag : {0x3F05, 0x3F06, 0x3F07, 0x3F0A, 0x3F0B, 0x3F0C, 0x3F0D}) {
        EXPECT_EQ(compared.count(indexTag), 1u) << std::hex << indexTag;
    }
    RecordProperty("default_primer_tags_compared", int(compared.size()));
}

}  // namespace
