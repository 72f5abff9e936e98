// The DV and D-10 picture-descriptor presets: every variant's raster, coding, subsampling and
// siting, the properties both share, and the labels they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klv_test_support.h"
#include "picture_test_support.h"
#include "trelkit/api/descriptor_presets.h"
#include "trelkit/api/labels.h"

namespace {

using namespace trelkit;
using klv_test::Failure;
using namespace picture_test;
using klv_test::Text;

// Expected geometry of one line standard, filled by position at each use, so a reordered field
// would silently shift the values. The stored and display heights differ only for D-10, where
// displayYOffset is the difference: 304 - 288 = 16 and 256 - 243 = 13.
struct Raster {
    bool is625;
    uint32_t storedHeight, displayHeight;
    int displayYOffset;
    std::vector<int> lineMap;
};

// What no variant changes, and the raster of the line standard.
void ExpectStandardDefinition(const CDCIPictureDescriptor& d, const KLVKey& container, const Raster& raster) {
    // The line standard alone decides the sample rate here and the transfer characteristic further
    // down; the fixed values in between hold for DV and D-10 alike.
    EXPECT_TRUE(SameRational(d.getSampleRate(), raster.is625 ? RATE_25 : RATE_29_97));
    EXPECT_TRUE(d.getEssenceContainer().identical(container));
    EXPECT_EQ(d.getSignalStandard(), 1);
    EXPECT_EQ(d.getFrameLayout(), 1);
    EXPECT_EQ(d.getStoredWidth(), 720u);
    EXPECT_EQ(d.getStoredHeight(), raster.storedHeight);
    EXPECT_EQ(d.getStoredF2Offset(), 0);
    EXPECT_EQ(d.getSampledWidth(), 720u);
    EXPECT_EQ(d.getSampledHeight(), raster.storedHeight);
    EXPECT_EQ(d.getSampledXOffset(), 0);
    EXPECT_EQ(d.getSampledYOffset(), 0);
    EXPECT_EQ(d.getDisplayWidth(), 720u);
    EXPECT_EQ(d.getDisplayHeight(), raster.displayHeight);
    EXPECT_EQ(d.getDisplayXOffset(), 0);
    EXPECT_EQ(d.getDisplayYOffset(), raster.displayYOffset);
    EXPECT_EQ(d.getDisplayF2Offset(), 0);
    EXPECT_TRUE(SameRational(d.getAspectRatio(), ASPECT_4_3));
    EXPECT_EQ(d.getVideoLineMap(), raster.lineMap);
    EXPECT_TRUE(d.getCaptureGamma().identical(raster.is625 ? TC_BT470 : TC_BT709));
    EXPECT_EQ(d.getImageAlignmentOffset(), 0u);
    EXPECT_EQ(d.getImageStartOffset(), 0u);
    EXPECT_EQ(d.getImageEndOffset(), 0u);
    EXPECT_EQ(d.getFieldDominance(), 1);
    EXPECT_EQ(d.getComponentDepth(), 8u);
    EXPECT_FALSE(d.getReversedByteOrder());
    EXPECT_EQ(d.getPaddingBits(), 0);
    EXPECT_EQ(d.getBlackReferenceLevel(), 16u);
    EXPECT_EQ(d.getWhiteReferenceLevel(), 235u);
    // Eight-bit colour difference samples run from 16 to 240, and 240 - 16 + 1 = 225 levels.
    EXPECT_EQ(d.getColourRange(), 225u);
    // Nothing else is set.
    EXPECT_FALSE(d.hasCodingEquations());
    // These ask for absence rather than for a value, so a preset that begins to set one of them
    // fails here whatever it sets.
    EXPECT_FALSE(d.hasColourPrimaries());
    EXPECT_FALSE(d.hasAlphaSamplingDepth());
    EXPECT_FALSE(d.hasContainerDuration());
    EXPECT_FALSE(d.hasLinkedTrackID());
}

// Eight variants, two wrappings and four file versions give 64 descriptors, each checked in full.
TEST(TrelkitDescriptorPresets, EveryDVVariant) {
    struct Case {
        // Goes into byte 14 of the container label.
        unsigned char variant;
        bool is625;
        KLVKey coding;
        // Horizontal factor first, then vertical: {4, 1} is 4:1:1, {2, 2} is 4:2:0 and {2, 1} is
        // 4:2:2.
        SubsamplingPair subsampling;
    };
    // The line standard is written out per row because the parity of the variant byte does not
    // give it: 0x01 is a 525-line label, while 0x41 is a 625-line one.
    const Case cases[] = {
        {0x01, false, PC_IEC_DV_525X60I, {4, 1}},      {0x02, true, PC_IEC_DV_625X50I, {2, 2}},
        {0x03, false, PC_IEC_DV_525X60I_322M, {4, 1}}, {0x04, true, PC_IEC_DV_625X50I_322M, {2, 2}},
        {0x40, false, PC_DVBASED_525X60I_25M, {4, 1}}, {0x41, true, PC_DVBASED_625X50I_25M, {4, 1}},
        {0x50, false, PC_DVBASED_525X60I_50M, {2, 1}}, {0x51, true, PC_DVBASED_625X50I_50M, {2, 1}},
    };
    for (const Case& c : cases) {
        for (unsigned char wrapping : {0x01, 0x02}) {
            // One named label serves as the pattern for all sixteen: byte 14 picks the variant and
            // byte 15 the wrapping.
            const KLVKey container = WithByte(WithByte(EC_DV_IEC_525X60I_FRAME, 14, c.variant), 15, wrapping);
            SCOPED_TRACE(Text(container));
            // For DV the stored and displayed heights are equal and the offset is 0, so no stored
            // line is hidden.
            const Raster raster{c.is625, c.is625 ? 288u : 240u, c.is625 ? 288u : 240u, 0,
                                c.is625 ? std::vector<int>{23, 335} : std::vector<int>{23, 285}};
            // 0x0102 and 0x0103 stand on either side of the change in colour siting; the outer two
            // show that the rule holds beyond them.
            for (uint16_t version : {0x0101, 0x0102, 0x0103, 0x0200}) {
                const auto d = createDVPictureDescriptor(container, version);
                ExpectStandardDefinition(*d, container, raster);
                EXPECT_TRUE(d->getPictureEssenceCoding().identical(c.coding));
                EXPECT_EQ(d->getHorizontalSubsampling(), c.subsampling.first);
                EXPECT_EQ(d->getVerticalSubsampling(), c.subsampling.second);
                // Only 625-line pictures depend on the version: 0x0102 still gives 0xFF, 0x0103
                // gives 5. The 525-line ones stay at 0 throughout.
                EXPECT_EQ(d->getColourSiting(), c.is625 ? (version > 0x0102 ? 5 : 0xFF) : 0);
            }
            // The two lookups take the label alone, without a version, and must agree with what
            // the descriptor holds.
            EXPECT_TRUE(getDVPictureEssenceCoding(container).identical(c.coding));
            EXPECT_EQ(getDVSubsampling(container), c.subsampling);
        }
    }
    // The named 50 Mbit/s clip-wrapped label.
    const auto d = createDVPictureDescriptor(EC_DV_DVBASED_625X50I_50M_CLIP, 0x0103);
    EXPECT_EQ(d->getHorizontalSubsampling(), 2u);
    EXPECT_TRUE(d->getCaptureGamma().identical(TC_BT470));
}

// Six variants with three template bytes each; unlike the DV call, this one takes no file version.
TEST(TrelkitDescriptorPresets, EveryD10Variant) {
    // Indexed by variant - 1, so the order matters: odd variants are 625-line, even ones 525-line,
    // and the bit rate falls after each pair.
    const KLVKey codings[] = {PC_D10_625X50I_50M, PC_D10_525X60I_50M, PC_D10_625X50I_40M,
                              PC_D10_525X60I_40M, PC_D10_625X50I_30M, PC_D10_525X60I_30M};
    for (unsigned char variant = 1; variant <= 6; ++variant) {
        // 0x7F in byte 15 is accepted for D-10, whereas the DV presets refuse the same value.
        for (unsigned char templ : {0x01, 0x02, 0x7F}) {
            const KLVKey container = WithByte(WithByte(EC_D10_625X50I_50M_DEFINED_TEMPLATE, 14, variant), 15, templ);
            SCOPED_TRACE(Text(container));
            const bool is625 = variant % 2 == 1;
            const Raster raster{is625, is625 ? 304u : 256u, is625 ? 288u : 243u, is625 ? 16 : 13,
                                is625 ? std::vector<int>{7, 320} : std::vector<int>{7, 270}};
            const auto d = createD10PictureDescriptor(container);
            ExpectStandardDefinition(*d, container, raster);
            EXPECT_TRUE(d->getPictureEssenceCoding().identical(codings[variant - 1]));
            EXPECT_TRUE(getD10PictureEssenceCoding(container).identical(codings[variant - 1]));
            EXPECT_EQ(d->getHorizontalSubsampling(), 2u);
            EXPECT_EQ(d->getVerticalSubsampling(), 1u);
            EXPECT_EQ(d->getColourSiting(), 0);
        }
    }
}

// Two failures are told apart: "valid" for a label that is not taken as DV at all, and "supported"
// for a DV label that has no preset.
TEST(TrelkitDescriptorPresets, RefusedLabels) {
    struct Case {
        KLVKey label;
        const char* failure;
    };
    // A label the presets accept; the rows built from it change one byte each, so the refusal can
    // only come from that byte.
    const KLVKey dv = EC_DV_IEC_625X50I_FRAME;
    const Case dvCases[] = {
        {WithByte(dv, 7, 0), "valid DV essence container"},
        {WithByte(dv, 15, 3), "valid DV essence container"},
        {WithByte(dv, 15, 0x7F), "valid DV essence container"},
        {WithByte(dv, 14, 0x05), "valid DV essence container"},
        {WithByte(dv, 12, 0x03), "valid DV essence container"},
        {EC_D10_625X50I_50M_DEFINED_TEMPLATE, "valid DV essence container"},
        {EC_DV_IEC_UNDEFINED_FRAME, "supported DV essence container"},
        {EC_DV_DVBASED_1080X59I_100M_FRAME, "supported DV essence container"},
        {EC_DV_DVBASED_1080X50I_100M_CLIP, "supported DV essence container"},
        {EC_DV_DVBASED_720X59P_100M_FRAME, "supported DV essence container"},
        {EC_DV_DVBASED_720X50P_100M_FRAME, "supported DV essence container"},
        {EC_DV_DVBASED_UNDEFINED_CLIP, "supported DV essence container"},
    };
    for (const Case& c : dvCases) {
        SCOPED_TRACE(Text(c.label));
        // All three entry points must refuse with the same text, so none of them can be used to
        // get round the label check.
        EXPECT_EQ(Failure([&] { createDVPictureDescriptor(c.label, 0x0103); }), Assertion(c.failure));
        EXPECT_EQ(Failure([&] { getDVPictureEssenceCoding(c.label); }), Assertion(c.failure));
        EXPECT_EQ(Failure([&] { getDVSubsampling(c.label); }), Assertion(c.failure));
    }
    const KLVKey d10 = EC_D10_525X60I_30M_EXTENDED_TEMPLATE;
    // Byte 14 is tried just outside its range of 1 to 6 at both ends, and byte 15 at 0 and 3, next
    // to the accepted 1 and 2.
    for (const KLVKey& label : {WithByte(d10, 7, 0), WithByte(d10, 14, 7), WithByte(d10, 14, 0), WithByte(d10, 15, 3),
                                WithByte(d10, 15, 0), EC_DV_IEC_525X60I_FRAME}) {
        SCOPED_TRACE(Text(label));
        EXPECT_EQ(Failure([&] { createD10PictureDescriptor(label); }), Assertion("valid D-10 essence container"));
        EXPECT_EQ(Failure([&] { getD10PictureEssenceCoding(label); }), Assertion("valid D-10 essence container"));
    }
}

}  // namespace
