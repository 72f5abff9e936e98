/*
 * Builds picture descriptors for standard definition DV and D-10 essence and looks up the coding
 * and subsampling that belong to a container label. Byte 14 of the label picks the variant,
 * through a table for DV and by index and parity for D-10. The label is checked before that byte
 * is used. Both create functions take the common values from standardDefinition, then add
 * subsampling and colour siting themselves.
 */
#include "trelkit/api/descriptor_presets.h"

#include "trelkit/api/labels.h"
#include "trelkit/klv/util.h"

namespace trelkit {

namespace {

// One supported DV variant, found by byte 14 of the label. A false is625 means a 525-line system;
// the subsampling pair is horizontal, then vertical.
struct DVVariant {
    unsigned char variant;
    bool is625;
    KLVKey coding;
    SubsamplingPair subsampling;
};

// Subsampling can't be derived from the line system: 0x02 and 0x41 are both 625-line, yet one has
// {2, 2} and the other {4, 1}.
constexpr DVVariant kDVVariants[] = {
    {0x01, false, PC_IEC_DV_525X60I, {4, 1}},      {0x02, true, PC_IEC_DV_625X50I, {2, 2}},
    {0x03, false, PC_IEC_DV_525X60I_322M, {4, 1}}, {0x04, true, PC_IEC_DV_625X50I_322M, {2, 2}},
    {0x40, false, PC_DVBASED_525X60I_25M, {4, 1}}, {0x41, true, PC_DVBASED_625X50I_25M, {4, 1}},
    {0x50, false, PC_DVBASED_525X60I_50M, {2, 1}}, {0x51, true, PC_DVBASED_625X50I_50M, {2, 1}},
};

// Indexed by byte 14 less one. The 625-line and 525-line entries must keep alternating, because
// createD10PictureDescriptor reads the system from the byte's parity.
constexpr KLVKey kD10Codings[] = {PC_D10_625X50I_50M, PC_D10_525X60I_50M, PC_D10_625X50I_40M,
                                  PC_D10_525X60I_40M, PC_D10_625X50I_30M, PC_D10_525X60I_30M};

// A label can pass the container test and still have no row, which the second check refuses. The
// reference points into the static table, so callers may keep it.
const DVVariant& dvVariant(const KLVKey& label) {
    util::assertion_check(isDVContainer(label), "valid DV essence container");
    for (const DVVariant& row : kDVVariants)
        if (row.variant == label.bytes[14]) return row;
    util::assertion_check(false, "supported DV essence container");
    return kDVVariants[0];
}

// What the two presets share; the raster's heights, offsets and line map are per format.
boost::shared_ptr<CDCIPictureDescriptor> standardDefinition(const KLVKey& label, bool is625, uint32_t storedHeight,
                                                            uint32_t displayHeight, int displayYOffset,
                                                            std::vector<int> lineMap, const KLVKey& coding) {
    auto descriptor = CDCIPictureDescriptor::create();
    descriptor->setSampleRate(is625 ? RATE_25 : RATE_29_97);
    descriptor->setEssenceContainer(label);
    descriptor->setSignalStandard(1);
    descriptor->setFrameLayout(1);
    descriptor->setStoredWidth(720);
    // Heights count the lines of one field: 288 stands for a 576-line picture.
    descriptor->setStoredHeight(storedHeight);
    descriptor->setStoredF2Offset(0);
    descriptor->setSampledWidth(720);
    descriptor->setSampledHeight(storedHeight);
    descriptor->setSampledXOffset(0);
    descriptor->setSampledYOffset(0);
    descriptor->setDisplayHeight(displayHeight);
    descriptor->setDisplayWidth(720);
    descriptor->setDisplayXOffset(0);
    descriptor->setDisplayYOffset(displayYOffset);
    descriptor->setDisplayF2Offset(0);
    descriptor->setAspectRatio(ASPECT_4_3);
    descriptor->setVideoLineMap(lineMap);
    descriptor->setCaptureGamma(is625 ? TC_BT470 : TC_BT709);
    descriptor->setImageAlignmentOffset(0);
    descriptor->setImageStartOffset(0);
    descriptor->setImageEndOffset(0);
    descriptor->setFieldDominance(1);
    descriptor->setPictureEssenceCoding(coding);
    descriptor->setComponentDepth(8);
    descriptor->setReversedByteOrder(false);
    descriptor->setPaddingBits(0);
    descriptor->setBlackReferenceLevel(16);
    descriptor->setWhiteReferenceLevel(235);
    // Colour difference levels run from 16 to 240, which makes 240 - 16 + 1 = 225; the range is
    // not taken from the luma levels above.
    descriptor->setColourRange(225);
    return descriptor;
}

}  // namespace

KLVKey getDVPictureEssenceCoding(const KLVKey& essenceContainer) { return dvVariant(essenceContainer).coding; }

SubsamplingPair getDVSubsampling(const KLVKey& essenceContainer) { return dvVariant(essenceContainer).subsampling; }

// Byte 14 has to be 1 to 6 to fit the table. A value of 3 takes entry 2, the 625-line coding at
// 40M.
KLVKey getD10PictureEssenceCoding(const KLVKey& essenceContainer) {
    util::assertion_check(isD10Container(essenceContainer), "valid D-10 essence container");
    return kD10Codings[essenceContainer.bytes[14] - 1];
}

boost::shared_ptr<CDCIPictureDescriptor> createDVPictureDescriptor(const KLVKey& essenceContainer, uint16_t version) {
    const DVVariant& row = dvVariant(essenceContainer);
    // Stored and displayed heights are equal and the offset is 0, as no extra lines are stored
    // above the DV picture.
    auto descriptor = standardDefinition(essenceContainer, row.is625, row.is625 ? 288 : 240, row.is625 ? 288 : 240, 0,
                                         row.is625 ? std::vector<int>{23, 335} : std::vector<int>{23, 285}, row.coding);
    descriptor->setHorizontalSubsampling(row.subsampling.first);
    descriptor->setVerticalSubsampling(row.subsampling.second);
    // For 625 lines the siting depends on the file version: 0x0103 gives 5, 0x0102 and below give
    // 0xFF. For 525 lines it is 0 whatever the version.
    descriptor->setColourSiting(row.is625 ? (version > 0x0102 ? 5 : 0xFF) : 0);
    return descriptor;
}

boost::shared_ptr<CDCIPictureDescriptor> createD10PictureDescriptor(const KLVKey& essenceContainer) {
    const KLVKey coding = getD10PictureEssenceCoding(essenceContainer);
    const bool is625 = (essenceContainer.bytes[14] & 1) != 0;
    // The stored raster holds extra lines above the picture, and the offset skips them: 304 - 16 =
    // 288 and 256 - 13 = 243 displayed lines.
    auto descriptor = standardDefinition(essenceContainer, is625, is625 ? 304 : 256, is625 ? 288 : 243, is625 ? 16 : 13,
                                         is625 ? std::vector<int>{7, 320} : std::vector<int>{7, 270}, coding);
    descriptor->setHorizontalSubsampling(2);
    descriptor->setVerticalSubsampling(1);
    descriptor->setColourSiting(0);
    return descriptor;
}

}  // namespace trelkit
