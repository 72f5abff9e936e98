// The kit's key table: its shape, and its (tag, key) pairs against the primer packs of ffmpeg files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ffmpeg_samples.h"
#include "klv_test_support.h"
#include "trelkit/metadata/keys.h"

namespace {

using namespace klv_test;

TEST(MXFKeyTable, SetKeysAreLocalSetKeysOfTheirClass) {
    std::set<std::string> names;
    std::set<KLVKey> keys;
    for (const MXFNamedSetKey& set : mxfkeys::SET_KEYS) {
        SCOPED_TRACE(set.name);
        EXPECT_TRUE(names.insert(set.name).second);
        EXPECT_TRUE(keys.insert(set.key).second);
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
            EXPECT_EQ(set.key[i], Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01})[i]) << i;
        }
    }
    EXPECT_EQ(names.size(), 37u);
    // Spot rows of the class table, all 16 bytes.
    const struct {
        KLVKey key;
        unsigned char xx;
    } rows[] = {{mxfkeys::sets::Preface, 0x2F}, {mxfkeys::sets::ContainerConstraintsSubDescriptor, 0x67},
                {mxfkeys::sets::TimelineTrack, 0x3B}, {mxfkeys::sets::CommentMarker, 0x08}};
    for (const auto& row : rows) {
        EXPECT_TRUE(row.key.identical(Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01,
                                           0x01, 0x01, row.xx, 0x00})))
            << Text(row.key);
    }
    EXPECT_EQ(Text(mxfkeys::sets::DescriptiveMetadataObject), "06.0E.2B.34.02.53.01.01.0D.01.04.00.00.00.00.00");
}

TEST(MXFKeyTable, PropertyKeysHaveOneTagEachAndTheirVersionByte) {
    std::set<std::string> names;
    std::map<KLVKey, std::string> byKey;
    std::map<uint16_t, std::string> byTag;
    for (const MXFNamedPropertyKey& entry : mxfkeys::PROPERTY_KEYS) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second);
        const KLVKey& key = entry.property.key;
        EXPECT_TRUE(key.identical(Key({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, key[7], key[8], key[9], key[10],
                                       key[11], key[12], key[13], key[14], key[15]})));
        EXPECT_GE(key[7], 0x01);
        EXPECT_LE(key[7], 0x09);
        EXPECT_TRUE(byKey.emplace(key, entry.name).second) << "key also of " << byKey[key];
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
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const KLVKey primerKey = Key({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01,
                                 0x05, 0x01, 0x00});
    std::vector<std::pair<uint16_t, KLVKey>> entries;
    for (size_t at = 0; at + 16 < file.size(); ++at) {
        if (std::memcmp(&file[at], primerKey.bytes, 16) != 0) continue;
        size_t p = at + 16;
        size_t lengthSize = file[p] < 0x80 ? 0 : file[p] & 0x7F;
        p += 1 + lengthSize;
        auto be32 = [&](size_t q) {
            return uint32_t(file[q]) << 24 | uint32_t(file[q + 1]) << 16 | uint32_t(file[q + 2]) << 8 | file[q + 3];
        };
        const uint32_t count = be32(p), size = be32(p + 4);
        EXPECT_EQ(size, 18u);
        p += 8;
        for (uint32_t i = 0; i < count && p + 18 <= file.size(); ++i, p += 18) {
            KLVKey key;
            std::memcpy(key.bytes, &file[p + 2], 16);
            entries.emplace_back(uint16_t(file[p] << 8 | file[p + 1]), key);
        }
        break;
    }
    return entries;
}

TEST(MXFKeyTable, FfmpegPrimersAgreeWithTheTable) {
    VESK_REQUIRE_TOOL("ffmpeg");
    std::map<uint16_t, MXFNamedPropertyKey> byTag;
    std::map<KLVKey, MXFNamedPropertyKey> byKey;
    for (const MXFNamedPropertyKey& entry : mxfkeys::PROPERTY_KEYS) {
        if (entry.property.tag != 0) byTag.emplace(entry.property.tag, entry);
        byKey.emplace(entry.property.key, entry);
    }
    std::set<uint16_t> fixedMet;
    size_t dynamicMet = 0;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.name);
        const auto primer = FirstPrimer(SampleFile(sample));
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

}  // namespace
