// The label catalogue: its bytes as written out in dotted form, the byte-7 rule, the masked labels'
// families, the diagnostic identifiers; the operational pattern and essence-container labels that
// ffmpeg writes into its partition packs are catalogue constants; the toolkit identity and the
// default UID generator.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "ffmpeg_samples.h"
#include "trelkit/api/interfaces.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/toolkit.h"
#include "trelkit/mxf/packs.h"
#include "vesk_test/support.h"

namespace {

using namespace trelkit;

// Streams the key through its own operator, which gives two uppercase hex digits a byte with a dot
// between bytes, 47 characters for 16 bytes. Parse reads this layout back, so a change of the
// output format breaks both.
std::string Dotted(const KLVKey& key) {
    std::ostringstream out;
    out << key;
    return out.str();
}

// The inverse of Dotted: byte i starts at character 3 * i, so byte 13 is read from characters 39
// and 40, and the dot after it is stepped over. Hex digits of either case are taken. The text must
// hold sixteen bytes; one that ends early makes substr or stoul throw instead of leaving a
// half-filled key.
KLVKey Parse(const std::string& dotted) {
    KLVKey key;
    for (size_t i = 0; i < 16; ++i) key.bytes[i] = static_cast<unsigned char>(std::stoul(dotted.substr(i * 3, 2), nullptr, 16));
    return key;
}

// The bytes are written out as text and compared as text on purpose. KLVKey's equality passes over
// byte 7, so comparing keys would not notice a wrong version byte, such as the 03 in
// EC_MULTIPLE_WRAPPINGS or the 0A in EC_AVC_BYTE_STREAM_FRAME.
TEST(LabelCatalogue, BytesOfEachFamily) {
    struct Case {
        KLVKey label;
        const char* bytes;
    };
    const Case cases[] = {
        {OP_1A_MULTI_TRACK, "06.0E.2B.34.04.01.01.01.0D.01.02.01.01.01.09.00"},
        {OP_ORVANE_PRIVATE, "06.0E.2B.34.04.01.01.01.0E.06.02.01.40.01.09.00"},
        {KEY_HEADER_PARTITION_OPEN_INCOMPLETE, "06.0E.2B.34.02.05.01.01.0D.01.02.01.01.02.01.00"},
        {KEY_FOOTER_PARTITION_CLOSED_COMPLETE, "06.0E.2B.34.02.05.01.01.0D.01.02.01.01.04.04.00"},
        {KEY_RANDOM_INDEX_PACK, "06.0E.2B.34.02.05.01.01.0D.01.02.01.01.11.01.00"},
        {KEY_INDEX_TABLE_SEGMENT, "06.0E.2B.34.02.53.01.01.0D.01.02.01.01.10.01.00"},
        {DD_DESCRIPTIVE_METADATA, "06.0E.2B.34.04.01.01.01.01.03.02.01.10.00.00.00"},
        {TC_DCDM, "06.0E.2B.34.04.01.01.08.04.01.01.01.01.07.00.00"},
        {CP_BT709, "06.0E.2B.34.04.01.01.06.04.01.01.01.03.03.00.00"},
        {EC_D10_525X60I_30M_EXTENDED_TEMPLATE, "06.0E.2B.34.04.01.01.01.0D.01.03.01.02.01.06.02"},
        {EC_DV_DVBASED_720X50P_100M_CLIP, "06.0E.2B.34.04.01.01.01.0D.01.03.01.02.02.63.02"},
        {EC_MULTIPLE_WRAPPINGS, "06.0E.2B.34.04.01.01.03.0D.01.03.01.02.7F.01.00"},
        {EC_AVC_BYTE_STREAM_FRAME, "06.0E.2B.34.04.01.01.0A.0D.01.03.01.02.10.60.01"},
        {EC_ANC, "06.0E.2B.34.04.01.01.09.0D.01.03.01.02.0E.00.00"},
        {EC_ORVANE_RAW, "06.0E.2B.34.04.01.01.06.0E.06.0D.03.02.01.01.00"},
        {EK_ORVANE_RAW_PICTURE, "06.0E.2B.34.01.02.01.06.0E.06.7F.03.15.01.7F.00"},
        {EK_ANC_DATA, "06.0E.2B.34.01.02.01.01.0D.01.03.01.17.01.02.01"},
        {PC_MPEG2_MPH14_NO_I_FRAMES, "06.0E.2B.34.04.01.01.08.04.01.02.02.01.05.04.00"},
        {PC_DVBASED_720X50P_100M, "06.0E.2B.34.04.01.01.01.04.01.02.02.02.02.08.00"},
        {PC_MPEG4_SSTP_L6, "06.0E.2B.34.04.01.01.0B.04.01.02.02.01.20.10.06"},
        {PC_AVC_INTRA_CLASS200_720X50P, "06.0E.2B.34.04.01.01.0A.04.01.02.02.01.32.32.09"},
        {PC_AVC_CAVLC_444_INTRA, "06.0E.2B.34.04.01.01.0D.04.01.02.02.01.32.50.01"},
        {PC_ORVANE_RAW_04_03_01, "06.0E.2B.34.04.01.01.06.0E.06.04.01.02.04.03.01"},
        {KEY_ORVANE_DARK_PROPERTY_0002, "9C.EF.38.E7.D8.04.25.C1.C3.D2.00.02.9C.AD.11.E0"},
        {NRT_METADATA_PAYLOAD_SCHEME_ID, "8A.39.08.00.46.78.03.1C.78.6D.4D.20.82.80.11.DE"},
        {PROP_INDEX_START_POSITION, "06.0E.2B.34.01.01.01.05.07.02.01.03.01.0A.00.00"},
        {PROP_POS_TABLE_COUNT, "06.0E.2B.34.01.01.01.05.04.04.04.01.07.00.00.00"},
        {diagnostic_bytes::ODD_POSITION, "4C.50.01.01.95.D8.11.E1.BB.B2.10.9A.DD.4A.C6.8C"},
    };
    for (const Case& c : cases) EXPECT_EQ(Dotted(c.label), c.bytes);
    EXPECT_EQ(INDEX_LOCAL_TAGS[0].localTag, 0x3C0A);
    // The plain == would accept a key that differs in byte 7, so the keys of the tag table are
    // compared with identical().
    EXPECT_TRUE(INDEX_LOCAL_TAGS[0].key.identical(PROP_INSTANCE_UID));
    EXPECT_EQ(INDEX_LOCAL_TAGS[9].localTag, 0x3F0D);
    EXPECT_TRUE(INDEX_LOCAL_TAGS[9].key.identical(PROP_INDEX_DURATION));
    EXPECT_TRUE(MXFUID::fromBytes(diagnostic_bytes::SYSTEM_ITEM_CONTENT.bytes) == DIAG_SYSTEM_ITEM_CONTENT);
    EXPECT_EQ(DIAG_MXF_VERSION[3], 0x0F);
    EXPECT_EQ(DIAG_ODD_POSITION[2], 0x01);
    // 2048:1556 is held in lowest terms: both divide by 4, giving 512 and 389.
    EXPECT_EQ(ASPECT_2048_1556.numerator, 512);
    EXPECT_EQ(ASPECT_2048_1556.denominator, 389);
    EXPECT_EQ(LINE_MAP_21_584.second, 584);
}

// Equality and ordering have to agree on leaving byte 7 out, because sets of KLVKey find
// duplicates through operator< and not through ==.
TEST(LabelCatalogue, TheVersionByteTakesNoPart) {
    KLVKey older = EC_MULTIPLE_WRAPPINGS;
    // The constant carries 03 here, so 01 is a real change of the byte and not a rewrite of the
    // same value.
    older[7] = 0x01;
    EXPECT_TRUE(older == EC_MULTIPLE_WRAPPINGS);
    // Neither key sorting before the other is what a std::set takes as "the same key"; if either
    // comparison were true, the two versions of one label would be stored as two entries.
    EXPECT_FALSE(older < EC_MULTIPLE_WRAPPINGS || EC_MULTIPLE_WRAPPINGS < older);
    KLVKey other = EC_MULTIPLE_WRAPPINGS;
    other[15] = 0x01;
    EXPECT_FALSE(other == EC_MULTIPLE_WRAPPINGS);
    // Copies are the same labels; these two stay apart.
    EXPECT_TRUE(TC_BT709_3 == TC_BT709);
    EXPECT_TRUE(CP_BT470_2 == CP_BT470);
    EXPECT_FALSE(KEY_ESSENCE_MARK == KEY_ESSENCE_MARK_WIDE);
    // The set is built through operator<, so a size of 2 shows that the ordering separates the two
    // marks as == does.
    EXPECT_EQ(std::set<KLVKey>({KEY_ESSENCE_MARK, KEY_ESSENCE_MARK_WIDE}).size(), 2u);
}

TEST(LabelCatalogue, MaskedLabelsMatchTheirFamilies) {
    struct Case {
        MaskedLabel mask;
        const char* label;
        bool matches;
    };
    // The refused rows differ from an accepted one in a fixed position. For MASK_PC_AVC the high
    // half of byte 13 must be 3: 31, 32 and 3F pass, 20 and 40 do not. For MASK_EK_AES3_FRAME byte
    // 14 must be 03 while bytes 13 and 15 are free, so 08.03.01 and 02.03.02 pass and 08.01.01
    // does not.
    const Case cases[] = {
        {MASK_PC_AVC, "06.0e.2b.34.04.01.01.0d.04.01.02.02.01.31.40.01", true},
        {MASK_PC_AVC, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.21.01", true},
        {MASK_PC_AVC, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.3f.ff.ff", true},
        {MASK_PC_AVC, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.20.10.01", false},
        {MASK_PC_AVC, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.40.00.00", false},
        {MASK_EK_AES3_FRAME, "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.08.03.01", true},
        {MASK_EK_AES3_FRAME, "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.02.03.02", true},
        {MASK_EK_AES3_FRAME, "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.08.01.01", false},
        {MASK_EK_BWF_FRAME, "06.0e.2b.34.01.02.01.01.0d.01.03.01.16.08.01.01", true},
        {MASK_PRIVATE_LABEL, "06.0e.2b.34.04.01.01.06.0e.06.0d.03.02.01.01.00", true},
        {MASK_PRIVATE_LABEL, "06.0e.2b.34.04.01.01.06.0d.06.0d.03.02.01.01.00", false},
        {MASK_GC_SYSTEM_ITEM_ELEMENT, "06.0e.2b.34.02.43.01.01.0d.01.03.01.14.02.05.00", true},
        {MASK_GC_SYSTEM_ITEM_ELEMENT, "06.0e.2b.34.02.43.01.01.0d.01.03.01.04.01.02.00", false},
        {MASK_ORVANE_DARK_PROPERTY, "9c.ef.38.e7.d8.04.25.00.c3.d2.12.34.9c.ad.11.e0", true},
        {MASK_ORVANE_DARK_PROPERTY, "9c.ef.38.e7.d8.04.25.c1.c3.d2.00.01.9c.ad.11.e1", false},
        {MASK_PC_MPEG2_422PML, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.02.02.00", true},
        {MASK_PC_MPEG2_422PML, "06.0e.2b.34.04.01.01.03.04.01.02.02.01.03.02.00", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.mask.matches(Parse(c.label)), c.matches) << c.label;

    const KLVKey class50[] = {PC_AVC_INTRA_CLASS50_1080X59I, PC_AVC_INTRA_CLASS50_1080X50I, PC_AVC_INTRA_CLASS50_1080X29P,
                              PC_AVC_INTRA_CLASS50_1080X25P, PC_AVC_INTRA_CLASS50_720X59P,  PC_AVC_INTRA_CLASS50_720X50P};
    const KLVKey class100[] = {PC_AVC_INTRA_CLASS100_1080X59I, PC_AVC_INTRA_CLASS100_1080X50I,
                               PC_AVC_INTRA_CLASS100_1080X29P, PC_AVC_INTRA_CLASS100_1080X25P,
                               PC_AVC_INTRA_CLASS100_720X59P,  PC_AVC_INTRA_CLASS100_720X50P};
    // The masks nest: a class 50 label is matched by its class mask, by the wider intra mask and
    // by the AVC mask, and never by the class 100 mask. Code that picks a class by mask relies on
    // the two class masks having no label in common here.
    for (const KLVKey& label : class50) {
        EXPECT_TRUE(MASK_PC_AVC_INTRA_CLASS50.matches(label)) << label;
        EXPECT_FALSE(MASK_PC_AVC_INTRA_CLASS100.matches(label)) << label;
        EXPECT_TRUE(MASK_PC_AVC_INTRA.matches(label) && MASK_PC_AVC.matches(label)) << label;
    }
    for (const KLVKey& label : class100) {
        EXPECT_FALSE(MASK_PC_AVC_INTRA_CLASS50.matches(label)) << label;
        EXPECT_TRUE(MASK_PC_AVC_INTRA_CLASS100.matches(label)) << label;
    }
    // PC_AVC_HIGH belongs to the 31 family, outside the intra mask, so a test for intra coding
    // does not catch ordinary High profile pictures.
    EXPECT_FALSE(MASK_PC_AVC_INTRA.matches(PC_AVC_HIGH));
    EXPECT_TRUE(MASK_PC_AVC_31.matches(PC_AVC_HIGH));
    // The template rule: zero bytes and byte 7 free, the rest fixed.
    EXPECT_EQ(Dotted(MASK_EK_AES3_FRAME.mask), "FF.FF.FF.FF.FF.FF.FF.00.FF.FF.FF.FF.FF.00.FF.00");
    // Byte 13 is fixed in its high half alone, hence F0; a template byte of 30 would otherwise
    // have to match in full. The next mask shows the usual case, where a nonzero byte gives FF and
    // just bytes 7 and 15 stay free.
    EXPECT_EQ(Dotted(MASK_PC_AVC.mask), "FF.FF.FF.FF.FF.FF.FF.00.FF.FF.FF.FF.FF.F0.00.00");
    EXPECT_EQ(Dotted(MASK_PC_MPEG2_05_20.mask), "FF.FF.FF.FF.FF.FF.FF.00.FF.FF.FF.FF.FF.FF.FF.00");
}

// The operational pattern and essence-container labels of every partition pack of a file.
struct PackLabels {
    // The labels are kept as dotted text and not as keys, so two labels that differ in byte 7 stay
    // two entries here; a set of KLVKey would merge them. Repeats from pack to pack collapse.
    std::set<std::string> patterns;
    std::set<std::string> containers;
    int packs = 0;
};

// Walks the file from its first byte as a run of KLV triplets: 16 key bytes, a BER length, then
// the value. Values other than partition packs are jumped over by their length, so the walk needs
// a key at position 0 and finds the next key exactly where the last value ends.
PackLabels LabelsOfPartitionPacks(const std::vector<uint8_t>& file) {
    PackLabels found;
    size_t pos = 0;
    // 17 bytes are the least a triplet can take: the key and one length byte, which is read
    // without a further check.
    while (pos + 17 <= file.size()) {
        KLVKey key;
        std::copy(file.begin() + long(pos), file.begin() + long(pos) + 16, key.bytes);
        size_t p = pos + 16;
        uint64_t length = file[p++];
        // BER length: below 0x80 the byte is the length itself; otherwise its low seven bits count
        // the big-endian bytes that follow. 83 01 02 03 gives 0x010203, or 66051 bytes.
        if (length & 0x80) {
            const size_t n = length & 0x7F;
            length = 0;
            for (size_t i = 0; i < n && p < file.size(); ++i) length = (length << 8) | file[p++];
        }
        // A value that runs past the end of the file ends the walk, and the packs found so far are
        // still returned.
        if (p + length > file.size()) break;
        // The template fixes the first thirteen bytes except byte 7 and leaves the last three
        // free, which also lets in other packs such as the random index pack, with 11 in byte 13.
        // The range 2 to 4 then keeps header, body and footer partitions.
        if (MXFKeyTemplate{makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01})}
                .matches(key) &&
            key[13] >= 2 && key[13] <= 4) {
            MXFPartitionValue value;
            mxfutil::internalize(mxfutil::bytes_t(file.begin() + long(p), file.begin() + long(p + length)), value);
            found.patterns.insert(Dotted(value.OperationalPattern));
            for (const KLVKey& container : value.EssenceContainers) found.containers.insert(Dotted(container));
            ++found.packs;
        }
        pos = p + length;
    }
    return found;
}

TEST(LabelCatalogue, FfmpegPartitionPackLabelsAreCatalogueConstants) {
    VESK_REQUIRE_TOOL("ffmpeg");
    const klv_test::Sample more[] = {
        {"label_dv", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 "
                     "-frames:v 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -shortest -f mxf %F"},
        {"label_h264", "ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 2 -c:v libx264 "
                       "-f mxf %F"},
    };
    // The sample is held by reference, so the arrays it points into, kSamples and `more`, have to
    // outlive the cases.
    struct Case {
        const klv_test::Sample& sample;
        std::set<std::string> containers;  // catalogue names expected
    };
    const Case cases[] = {
        {klv_test::kSamples[0], {"EC_MULTIPLE_WRAPPINGS", "EC_MPEG_ES_VIDEO_FRAME", "EC_AES3_FRAME"}},
        {klv_test::kSamples[1], {"EC_D10_625X50I_30M_DEFINED_TEMPLATE"}},
        {more[0], {"EC_MULTIPLE_WRAPPINGS", "EC_DV_IEC_625X50I_FRAME", "EC_AES3_FRAME"}},
        {more[1], {"EC_AVC_BYTE_STREAM_FRAME"}},
    };
    // Catalogue constants by name, compared under the catalogue's equality.
    const std::pair<const char*, KLVKey> catalogue[] = {
        {"EC_MULTIPLE_WRAPPINGS", EC_MULTIPLE_WRAPPINGS},
        {"EC_MPEG_ES_VIDEO_FRAME", EC_MPEG_ES_VIDEO_FRAME},
        {"EC_BWF_FRAME", EC_BWF_FRAME},
        {"EC_BWF_CLIP", EC_BWF_CLIP},
        {"EC_AES3_FRAME", EC_AES3_FRAME},
        {"EC_D10_625X50I_50M_DEFINED_TEMPLATE", EC_D10_625X50I_50M_DEFINED_TEMPLATE},
        {"EC_D10_625X50I_40M_DEFINED_TEMPLATE", EC_D10_625X50I_40M_DEFINED_TEMPLATE},
        {"EC_D10_625X50I_30M_DEFINED_TEMPLATE", EC_D10_625X50I_30M_DEFINED_TEMPLATE},
        {"EC_DV_IEC_625X50I_FRAME", EC_DV_IEC_625X50I_FRAME},
        {"EC_DV_IEC_525X60I_FRAME", EC_DV_IEC_525X60I_FRAME},
        {"EC_DV_DVBASED_625X50I_25M_FRAME", EC_DV_DVBASED_625X50I_25M_FRAME},
        {"EC_AVC_BYTE_STREAM_FRAME", EC_AVC_BYTE_STREAM_FRAME},
        {"EC_AVC_NAL_FRAME", EC_AVC_NAL_FRAME},
    };
    for (const Case& c : cases) {
        const PackLabels labels = LabelsOfPartitionPacks(vesk_test::ReadFileBytes(klv_test::SampleFile(c.sample)));
        EXPECT_GE(labels.packs, 2) << c.sample.name;
        // This has to stop the test: the next line dereferences begin(), which an empty set does
        // not allow.
        ASSERT_EQ(labels.patterns.size(), 1u) << c.sample.name;
        EXPECT_TRUE(Parse(*labels.patterns.begin()) == OP_1A_MULTI_TRACK) << *labels.patterns.begin();
        std::set<std::string> names;
        for (const std::string& container : labels.containers) {
            const char* name = nullptr;
            for (const auto& entry : catalogue) {
                if (Parse(container) == entry.second) name = entry.first;
            }
            // An unknown label is reported and then skipped, because building a std::string from
            // the null name is not allowed.
            EXPECT_NE(name, nullptr) << c.sample.name << ": " << container << " is no catalogue constant";
            if (name) names.insert(name);
        }
        EXPECT_EQ(names, c.containers) << c.sample.name;
    }
}

// The interfaces are abstract, deleted through their bases, and derive as callers rely on.
static_assert(std::is_abstract_v<TrelkitRandomReader> && std::has_virtual_destructor_v<TrelkitRandomReader>);
// These checks run at compile time, so a base class that loses its virtual destructor stops the
// build of this test; callers may delete through the base pointer.
static_assert(std::is_abstract_v<TrelkitSource> && std::has_virtual_destructor_v<TrelkitSourceBuffer>);
static_assert(std::is_base_of_v<TrelkitWriter, VerifyingTrelkitWriter>);
static_assert(std::is_base_of_v<MXFMetadataModelHandler, TrelkitMetadataHandler>);
static_assert(std::is_base_of_v<MXFUIDGenerator, TrelkitDefaultUIDGenerator>);
static_assert(!std::is_abstract_v<TrelkitDefaultUIDGenerator>);

TEST(ToolkitIdentity, VersionPlatformAndFreshUIDs) {
    // The version is pinned field by field, so a new toolkit version or build number has to be
    // entered here too.
    const MXFProductVersion version = getTrelkitToolkitVersion();
    EXPECT_EQ(version.major, 4);
    EXPECT_EQ(version.minor, 2);
    EXPECT_EQ(version.patch, 0);
    EXPECT_EQ(version.build, 84);
    EXPECT_EQ(version.release, 1);
    EXPECT_EQ(getTrelkitPlatform(), L"Orvane Trelkit (MacOS X)");

    // Held through the interface pointer, so create() is reached by virtual dispatch, as it is
    // when a caller supplies a generator of its own.
    boost::shared_ptr<MXFUIDGenerator> generator(new TrelkitDefaultUIDGenerator);
    std::set<MXFUID> made;
    for (int i = 0; i < 100; ++i) made.insert(generator->create());
    EXPECT_EQ(made.size(), 100u);
    EXPECT_FALSE(made.count(MXFUID::fromBytes(KLVKey{}.bytes)));
    EXPECT_TRUE(TrelkitProductIdentification().productUID == MXFUID::fromBytes(KLVKey{}.bytes));
}

}  // namespace
