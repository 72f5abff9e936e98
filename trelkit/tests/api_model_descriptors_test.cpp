// The descriptors of created models: picture geometry and its defaults, reference levels, the
// descriptor and sub-descriptor shapes of each format and version, the proxy and raw pictures, and
// the multiple, sound and ANC descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "klv_test_support.h"
#include "model_test_support.h"
#include "trelkit/api/labels.h"
#include "trelkit/api/master_metadata.h"
#include "trelkit/api/picture_tables.h"
#include "trelkit/metadata/audio_descriptors.h"
#include "trelkit/metadata/data_descriptors.h"
#include "trelkit/metadata/mpeg_descriptors.h"
#include "trelkit/metadata/packages.h"
#include "trelkit/nrt/classifier_names.h"

namespace {

using boost::dynamic_pointer_cast;
using boost::shared_ptr;
using klv_test::Failure;
using namespace model_test;
using namespace trelkit;

// An edit changes the master metadata in place, after a factory has filled it and before Model
// builds from it, so its values win over the factory's. The geometry loop calls it unchecked, so
// each row there needs a real function; the shape table may give nullptr, which its loop tests
// for.
typedef std::function<void(TrelkitDefaultMetadata&)> Edit;

// Depends on package order: index 1 of the content storage has to be the source package. The cast
// gives null for another type and its result is used at once, so that order is a precondition of
// the tests that come through here.
shared_ptr<GenericDescriptor> SourceDescriptor(const shared_ptr<Preface>& preface) {
    return dynamic_pointer_cast<SourcePackage>(preface->getContentStorage()->getPackageAt(1))->getDescriptor();
}

// The picture descriptor of the model: the source package's, or the first inside its multiple one.
shared_ptr<PictureDescriptor> PictureOf(const shared_ptr<Preface>& preface) {
    // The shared pointer returned keeps the picture alive after the preface, which is often a
    // temporary in the caller, has gone. When the first member of a multiple descriptor is not a
    // picture the result is null.
    const auto descriptor = SourceDescriptor(preface);
    if (const auto multiple = dynamic_pointer_cast<MultipleDescriptor>(descriptor))
        return dynamic_pointer_cast<PictureDescriptor>(multiple->getSubDescriptorAt(0));
    return dynamic_pointer_cast<PictureDescriptor>(descriptor);
}

// The ratio is written unreduced, so 0/1 and 0/0 stay distinct in the expected texts and 50/2
// would not pass for 25/1.
std::string Rational(const MXFRational& r) { return std::to_string(r.numerator) + "/" + std::to_string(r.denominator); }

// Geometry of a coded picture as one line.
std::string GeometryText(const PictureDescriptor& p) {
    std::ostringstream out;
    // The line map has to hold at least two entries; with fewer, at() throws and the test fails
    // instead of reading past the end.
    const std::vector<int>& lines = p.getVideoLineMap();
    // The int casts keep a byte-sized value from being streamed as a character.
    out << "display " << p.getDisplayWidth() << "x" << p.getDisplayHeight() << " stored " << p.getStoredWidth() << "x"
        << p.getStoredHeight() << " sampled " << p.getSampledWidth() << "x" << p.getSampledHeight() << " aspect "
        << Rational(p.getAspectRatio()) << " lines " << lines.at(0) << "," << lines.at(1) << " standard "
        << int(p.getSignalStandard()) << " layout " << int(p.getFrameLayout());
    // These three are optional properties and add text only when they are set. An expected line
    // without them therefore also asserts their absence, as in the progressive rows, while the
    // interlaced row ends in "storedF2 0 displayF2 0 dominance 1".
    if (p.hasStoredF2Offset()) out << " storedF2 " << p.getStoredF2Offset();
    if (p.hasDisplayF2Offset()) out << " displayF2 " << p.getDisplayF2Offset();
    if (p.hasFieldDominance()) out << " dominance " << int(p.getFieldDominance());
    return out.str();
}

// Takes the CDCI base class, so it also serves the MPEG video descriptors. Sub-sampling is printed
// horizontal first: 4:2:2 reads "2,1" and 4:2:0 reads "2,2".
std::string LevelsText(const CDCIPictureDescriptor& c) {
    std::ostringstream out;
    out << "depth " << c.getComponentDepth() << " sub " << c.getHorizontalSubsampling() << ","
        << c.getVerticalSubsampling() << " siting " << int(c.getColourSiting()) << " black "
        << c.getBlackReferenceLevel() << " white " << c.getWhiteReferenceLevel() << " range " << c.getColourRange();
    return out.str();
}

// Each row starts from the MPEG2 factory, applies its edit, builds the model and compares the
// geometry and levels as whole lines, so one mismatch shows all neighbouring values too.
TEST(TrelkitModelPictures, GeometryAndItsDefaults) {
    StillClock clock;
    // Sets the values that ask the model for a default. Note the aspect ratio: 0/1 means unset,
    // whereas 0/0 is kept as given, as a later row shows. Profile and level stay as the factory
    // set them, since the expected defaults depend on them.
    const Edit unset = [](TrelkitDefaultMetadata& m) {
        m.displaySize = {0, 0};
        m.aspectRatio = {0, 1};
        m.subsampling = {0, 0};
        m.componentDepth = 0;
        m.videoLineMap = {0, 0};
    };
    struct Case {
        const char* name;
        bool progressive;
        Edit edit;
        std::string geometry, levels;
        KLVKey coding;
    };
    // Stored heights are the sampled ones rounded up to a multiple of 16: 1080 becomes 1088, one
    // field of 540 becomes 544, and 720 is already 45 times 16. Interlaced rows give the height of
    // one field. Levels scale with depth from 16, 235 and 225 at 8 bits.
    const Case cases[] = {
        {"0x82 progressive, all unset", true, unset,
         "display 1920x1080 stored 1920x1088 sampled 1920x1080 aspect 16/9 lines 42,0 standard 4 layout 0",
         "depth 8 sub 2,1 siting 0 black 16 white 235 range 225", PC_MPEG2_422PHL_LONG_GOP},
        {"0x82 interlaced, all unset", false, unset,
         "display 1920x540 stored 1920x544 sampled 1920x540 aspect 16/9 lines 21,584 standard 4 layout 1 storedF2 0 "
         "displayF2 0 dominance 1",
         "depth 8 sub 2,1 siting 0 black 16 white 235 range 225", PC_MPEG2_422PHL_LONG_GOP},
        {"0x46 half height", true,
         [&](TrelkitDefaultMetadata& m) {
             // Starts from the all-unset state, so the size has to come from the profile and the
             // flag: the width becomes 1440, and 1080 lines are halved to 540 while the layout
             // stays 0. The unset sub-sampling now resolves to 2,2 instead of 2,1.
             unset(m);
             m.profileAndLevel = 0x46;
             m.halfVerticalResolution = true;
         },
         "display 1440x540 stored 1440x544 sampled 1440x540 aspect 16/9 lines 42,0 standard 4 layout 0",
         "depth 8 sub 2,2 siting 6 black 16 white 235 range 225", PC_ORVANE_41_02_01_05},
        {"2048x1080, aspect 0/1", true,
         [](TrelkitDefaultMetadata& m) {
             // With the ratio unset it comes from the size: 2048 and 1080 share the factor 8,
             // which gives 256/135. The signal standard falls to 0 for this size, although the
             // height is the same 1080.
             m.displaySize = {2048, 1080};
             m.aspectRatio = {0, 1};
         },
         "display 2048x1080 stored 2048x1088 sampled 2048x1080 aspect 256/135 lines 42,0 standard 0 layout 0",
         "depth 8 sub 2,1 siting 0 black 16 white 235 range 225", PC_MPEG2_422PHL_LONG_GOP},
        {"aspect 0/0 as given, depth 10", true,
         [](TrelkitDefaultMetadata& m) {
             // 0/0 must come through untouched, unlike 0/1. Depth 10 multiplies the 8-bit levels
             // by 4: 16 gives 64 and 235 gives 940, and the range is 224 * 4 + 1 = 897.
             m.aspectRatio = {0, 0};
             m.componentDepth = 10;
         },
         "display 1920x1080 stored 1920x1088 sampled 1920x1080 aspect 0/0 lines 42,0 standard 4 layout 0",
         "depth 10 sub 2,1 siting 0 black 64 white 940 range 897", PC_MPEG2_422PHL_LONG_GOP},
        {"1280x720 at depth 12, line map unset", true,
         [](TrelkitDefaultMetadata& m) {
             // The default line map follows the size, so 720 lines give 26 where 1080 give 42. At
             // depth 12 the factor is 16: 256, 3760 and 224 * 16 + 1 = 3585.
             m.displaySize = {1280, 720};
             m.aspectRatio = {0, 1};
             m.videoLineMap = {0, 0};
             m.componentDepth = 12;
             m.subsampling = {2, 2};
         },
         "display 1280x720 stored 1280x720 sampled 1280x720 aspect 16/9 lines 26,0 standard 5 layout 0",
         "depth 12 sub 2,2 siting 6 black 256 white 3760 range 3585", PC_MPEG2_422PHL_LONG_GOP},
        {"given line map and 4:2:0 under 1.2", true,
         [](TrelkitDefaultMetadata& m) {
             // A line map that is set wins over the default 42. The version decides the siting of
             // 2,2 sub-sampling: 255 under 1.2, against 6 in the row above, which keeps the
             // factory's version.
             m.videoLineMap = {41, 0};
             m.subsampling = {2, 2};
             m.version = 0x0102;
         },
         "display 1920x1080 stored 1920x1088 sampled 1920x1080 aspect 16/9 lines 41,0 standard 4 layout 0",
         "depth 8 sub 2,2 siting 255 black 16 white 235 range 225", PC_MPEG2_422PHL_LONG_GOP},
    };
    for (const Case& c : cases) {
        // The same expectations run for all rows, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        auto m = MPEG2(c.progressive);
        c.edit(*m);
        // The metadata object is kept in m because the profile is compared with it further down.
        // The cast also asserts the class: a plain CDCI descriptor would give null here.
        const auto mpeg = dynamic_pointer_cast<MPEGVideoDescriptor>(PictureOf(Model(m)));
        // An ASSERT leaves the whole test, so the rows after a failing one do not run; going on
        // would dereference null.
        ASSERT_TRUE(mpeg);
        EXPECT_EQ(GeometryText(*mpeg), c.geometry);
        EXPECT_EQ(LevelsText(*mpeg), c.levels);
        EXPECT_TRUE(mpeg->getPictureEssenceCoding() == c.coding);
        EXPECT_TRUE(mpeg->getCaptureGamma() == TC_BT709);
        EXPECT_EQ(mpeg->getCodedContentType(), c.progressive ? 1 : 2);
        // Compared with the metadata instead of a literal, since the rows differ in profile. The
        // bit rate below can be a literal because none of the edits touches it.
        EXPECT_EQ(mpeg->getProfileAndLevel(), m->profileAndLevel);
        EXPECT_EQ(mpeg->getBitRate(), 50000000u);
    }
}

// RGB and XYZ differ in levels, signal standard, gamma and component codes, so each row states all
// of them for one kind and depth.
TEST(TrelkitModelPictures, RGBAReferenceLevelsAndLayouts) {
    StillClock clock;
    struct Case {
        const char* kind;
        uint32_t depth;
        uint32_t max, min;
        int standard;
        KLVKey gamma;
        uint8_t codes[3];
    };
    // RGB levels scale with depth, 64 to 940 at 10 bits and four times that, 256 to 3760, at 12.
    // XYZ starts at 0 and does not scale: 3960 with standard 7 at 12 bits, but the full 1023 with
    // standard 0 at 10.
    const Case cases[] = {
        {"rgb", 10, 940, 64, 4, TC_BT709, {'G', 'B', 'R'}},
        {"rgb", 12, 3760, 256, 4, TC_BT709, {'G', 'B', 'R'}},
        {"xyz", 12, 3960, 0, 7, TC_DCDM, {0xD9, 0xDA, 0xD8}},
        {"xyz", 10, 1023, 0, 0, TC_DCDM, {0xD9, 0xDA, 0xD8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.depth));
        auto m = Studio(c.kind, 0x0103);
        m->componentDepth = c.depth;
        // The size is the same in all rows, so the differences in signal standard come from kind
        // and depth alone.
        m->displaySize = {1920, 1080};
        const auto rgba = dynamic_pointer_cast<RGBAPictureDescriptor>(PictureOf(Model(m)));
        ASSERT_TRUE(rgba);
        EXPECT_EQ(rgba->getComponentMaxReferenceLevel(), c.max);
        EXPECT_EQ(rgba->getComponentMinReferenceLevel(), c.min);
        EXPECT_EQ(rgba->getSignalStandard(), c.standard);
        EXPECT_TRUE(rgba->getCaptureGamma() == c.gamma);
        RGBALayout layout;
        // Only the first three components are filled, in the order of the row's codes and each
        // with the row's depth; the others stay as RGBALayout constructs them. The order matters:
        // G, B, R is not the same layout as R, G, B.
        for (int i = 0; i < 3; ++i) layout.components[i] = {c.codes[i], uint8_t(c.depth)};
        EXPECT_TRUE(rgba->getPixelLayout() == layout);
    }
    // Depth left unset: 12 for XYZ, 10 for RGB.
    auto xyz = Studio("xyz", 0x0103);
    xyz->componentDepth = 0;
    // The maximum level reveals the depth chosen: 3960 belongs to 12 bits, where 10 would give
    // 1023. For RGB below, 940 belongs to 10 bits, where 12 would give 3760.
    EXPECT_EQ(dynamic_pointer_cast<RGBAPictureDescriptor>(PictureOf(Model(xyz)))->getComponentMaxReferenceLevel(), 3960u);
    auto rgb = Studio("rgb", 0x0103);
    rgb->componentDepth = 0;
    EXPECT_EQ(dynamic_pointer_cast<RGBAPictureDescriptor>(PictureOf(Model(rgb)))->getComponentMaxReferenceLevel(), 940u);
}

// The order of the casts matters, because a dynamic_cast to a base class also succeeds for a
// derived object. MPEG video has to come before CDCI, CDCI and RGBA before the general picture,
// and AES3 before sound; otherwise the texts would name the base class.
std::string ClassOf(const MetadataRoot& object) {
    if (dynamic_cast<const MultipleDescriptor*>(&object)) return "Multiple";
    if (dynamic_cast<const MPEGVideoDescriptor*>(&object)) return "MPEGVideo";
    if (dynamic_cast<const CDCIPictureDescriptor*>(&object)) return "CDCI";
    if (dynamic_cast<const RGBAPictureDescriptor*>(&object)) return "RGBA";
    if (dynamic_cast<const PictureDescriptor*>(&object)) return "Picture";
    if (dynamic_cast<const AES3AudioDescriptor*>(&object)) return "AES3";
    if (dynamic_cast<const SoundDescriptor*>(&object)) return "Sound";
    if (dynamic_cast<const ANCDataDescriptor*>(&object)) return "ANC";
    if (dynamic_cast<const ContainerConstraintsSubDescriptor*>(&object)) return "Constraints";
    if (dynamic_cast<const MPEG4VideoSubDescriptor*>(&object)) return "MPEG4";
    if (dynamic_cast<const AVCVideoSubDescriptor*>(&object)) return "AVC";
    // A class not listed above shows as "?" in the shape, so it turns up as a mismatch in the
    // compared text.
    return "?";
}

// The descriptor tree: a class, its generic sub-descriptors in brackets, a multiple descriptor's
// members in braces.
std::string ShapeOf(const GenericDescriptor& descriptor) {
    std::string text = ClassOf(descriptor);
    // Without sub-descriptors no brackets are written at all, which keeps "CDCI" apart from
    // "CDCI[MPEG4]". Entries are named by class only and not descended into.
    if (descriptor.hasGenericSubDescriptors()) {
        text += "[";
        for (unsigned long i = 0; i < descriptor.getGenericSubDescriptorCount(); ++i)
            text += (i ? " " : "") + ClassOf(*descriptor.getGenericSubDescriptorAt(i));
        text += "]";
    }
    if (const auto multiple = dynamic_cast<const MultipleDescriptor*>(&descriptor)) {
        text += "{";
        // Members are full descriptors and may have brackets of their own, hence the recursion:
        // "Multiple[Constraints]{CDCI[MPEG4] AES3 AES3}" shows both levels. Their order is part of
        // the expected text.
        for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i)
            text += (i ? " " : "") + ShapeOf(*multiple->getSubDescriptorAt(i));
        text += "}";
    }
    return text;
}

// Compares the whole descriptor tree as one text per row, so a missing, extra or reordered
// descriptor fails the row.
TEST(TrelkitModelPictures, DescriptorShapesByFormatAndVersion) {
    StillClock clock;
    // AddSound sets the number of sound tracks and does not add to it, so a count of 0 removes the
    // factory's sound. With ANC off as well, only the picture is left.
    const Edit silent = [](TrelkitDefaultMetadata& m) {
        AddSound(m, 0, 24);
        m.ancData = false;
    };
    struct Case {
        const char* name;
        // A function, so that each row builds its metadata afresh. Factories without arguments are
        // named directly; those with arguments need a lambda.
        std::function<shared_ptr<TrelkitDefaultMetadata>()> make;
        Edit edit;
        std::string shape;
    };
    // A picture alone stands by itself, and any sound or ANC beside it brings in a multiple
    // descriptor. The constraints sub-descriptor sits on the outermost descriptor, so it moves
    // from the CDCI to the multiple one when sound or ANC joins. Under 1.2 it is absent, and YCbCr
    // then uses the MPEG video class, while RGB still carries the MPEG-4 sub-descriptor. D-10, DV
    // and proxy give no ANC descriptor even when it is asked for.
    const Case cases[] = {
        {"D-10", [] { return D10(4); }, nullptr, "Multiple{CDCI Sound}"},
        {"DV silent", DV, silent, "CDCI"},
        {"DV", DV, nullptr, "Multiple{CDCI AES3 AES3}"},
        {"MPEG-2 silent", [] { return MPEG2(true); }, silent, "MPEGVideo"},
        {"MPEG-2 with ANC", [] { return MPEG2(false); }, nullptr, "Multiple{MPEGVideo AES3 AES3 AES3 AES3 ANC}"},
        {"MPEG-2 with ANC only", [] { return MPEG2(false); }, [](TrelkitDefaultMetadata& m) { AddSound(m, 0, 24); },
         "Multiple{MPEGVideo ANC}"},
        {"MPEG-4 YCbCr 1.2", [] { return Studio("ycbcr", 0x0102); }, nullptr, "Multiple{MPEGVideo AES3 AES3}"},
        {"MPEG-4 YCbCr 1.3", [] { return Studio("ycbcr", 0x0103); }, nullptr,
         "Multiple[Constraints]{CDCI[MPEG4] AES3 AES3}"},
        {"MPEG-4 YCbCr 1.3 silent", [] { return Studio("ycbcr", 0x0103); }, silent, "CDCI[Constraints MPEG4]"},
        {"MPEG-4 RGB 1.2 silent", [] { return Studio("rgb", 0x0102); }, silent, "RGBA[MPEG4]"},
        {"MPEG-4 XYZ 1.3 silent", [] { return Studio("xyz", 0x0103); }, silent, "RGBA[Constraints MPEG4]"},
        {"proxy", Proxy, [](TrelkitDefaultMetadata& m) { m.ancData = true; }, "Multiple{CDCI Sound Sound Sound Sound}"},
        {"raw with ANC only", Raw, [](TrelkitDefaultMetadata& m) { AddSound(m, 0, 24); }, "Multiple{Picture ANC}"},
        {"raw silent", Raw, silent, "Picture"},
        {"AVC-Intra", AVCIntra100, nullptr, "Multiple{MPEGVideo AES3 AES3 AES3 AES3}"},
        {"AVC long GOP silent", AVCLongGOP, silent, "CDCI[Constraints AVC]"},
        {"AVC long GOP with ANC only", AVCLongGOP,
         [](TrelkitDefaultMetadata& m) {
             AddSound(m, 0, 24);
             m.ancData = true;
         },
         "Multiple[Constraints]{CDCI[AVC] ANC}"},
        {"DV ignores ANC", DV, [](TrelkitDefaultMetadata& m) { m.ancData = true; }, "Multiple{CDCI AES3 AES3}"},
        {"D-10 ignores ANC", [] { return D10(8); }, [](TrelkitDefaultMetadata& m) { m.ancData = true; }, "Multiple{CDCI Sound}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        // A row's nullptr makes an empty std::function, and calling that would throw, hence the
        // test.
        if (c.edit) c.edit(*m);
        EXPECT_EQ(ShapeOf(*SourceDescriptor(Model(m))), c.shape);
    }
}

// Follows the coding parameters to the place each format and version keeps them: the descriptor
// itself, a sub-descriptor, or nowhere.
TEST(TrelkitModelPictures, CodedValuesOfMPEGAndAVC) {
    StillClock clock;
    // MPEG-4 Studio Profile YCbCr under 1.2: the MPEG values on the MPEG video descriptor.
    auto studio = Studio("ycbcr", 0x0102);
    const auto mpeg = dynamic_pointer_cast<MPEGVideoDescriptor>(PictureOf(Model(studio)));
    ASSERT_TRUE(mpeg);
    EXPECT_FALSE(mpeg->hasGenericSubDescriptors());
    EXPECT_EQ(mpeg->getProfileAndLevel(), 0xE3);
    EXPECT_TRUE(mpeg->getLowDelay() && mpeg->getSingleSequence() && mpeg->getIdenticalGOP());
    EXPECT_FALSE(mpeg->hasContainerDuration());
    // Under 1.3: a CDCI descriptor and the same values on the MPEG-4 sub-descriptor; a profile and
    // level left at 0 is estimated from the picture.
    studio->version = 0x0103;
    // The same metadata object is changed and built again, so everything but the version and the
    // profile carries over from the 1.2 model above.
    studio->profileAndLevel = 0;
    const auto cdci = PictureOf(Model(studio));
    const auto mpeg4 = findGenericSubDescriptor<MPEG4VideoSubDescriptor>(cdci);
    ASSERT_TRUE(mpeg4);
    // The expected value comes from the estimating function with the clip's size, sub-sampling,
    // depth, rate and bit rate written out, so this checks that the model hands over those inputs.
    // The next line guards against both sides being 0.
    EXPECT_EQ(mpeg4->getProfileAndLevel(), mpeg4StudioProfileLevel(2048, 1080, true, 2, 1, 10, {24, 1}, 440000000));
    EXPECT_NE(mpeg4->getProfileAndLevel(), 0);
    EXPECT_EQ(mpeg4->getBitRate(), 440000000u);
    EXPECT_EQ(mpeg4->getMaxGOV(), 1);
    EXPECT_EQ(mpeg4->getCodedContentType(), 1);
    // The picture coding has to follow the estimated profile and level, not the 0 left in the
    // metadata.
    EXPECT_TRUE(cdci->getPictureEssenceCoding() == mpegPictureEssenceCoding(true, mpeg4->getProfileAndLevel(), false));

    // Intra AVC: an MPEG video descriptor without MPEG values, its class coding and container duration.
    auto intra = AVCIntra100();
    // The container duration includes the origin, hence the 105 expected below: 5 units of origin
    // on top of 100. The long-GOP rows, which set no origin, expect 100.
    intra->origin = 5;
    const auto intraPicture = dynamic_pointer_cast<MPEGVideoDescriptor>(PictureOf(Model(intra)));
    ASSERT_TRUE(intraPicture);
    // Joined with "or" inside EXPECT_FALSE, so all three properties must be absent.
    EXPECT_FALSE(intraPicture->hasBitRate() || intraPicture->hasProfileAndLevel() || intraPicture->hasMaxGOP());
    EXPECT_TRUE(intraPicture->getPictureEssenceCoding() == PC_AVC_INTRA_CLASS100_1080X25P);
    EXPECT_EQ(intraPicture->getContainerDuration(), 105);
    EXPECT_EQ(intraPicture->getComponentDepth(), 10u);

    // Long-GOP AVC: the AVC values as the getters give them; 0xFF parameter-set flags by GOP.
    struct FlagCase {
        uint8_t sps, pps;
        uint16_t maxGOP;
        uint8_t storedSPS, storedPPS;
    };
    // 0xFF asks for a value by GOP length: 15 gives 0x30 and 1 gives 0x20. Other values are stored
    // as given, and each flag is resolved by itself, as the third row shows with 0x10 kept beside
    // a derived 0x20.
    const FlagCase flags[] = {{0xFF, 0xFF, 15, 0x30, 0x30}, {0xFF, 0xFF, 1, 0x20, 0x20}, {0x10, 0xFF, 1, 0x10, 0x20},
                              {0x30, 0x38, 15, 0x30, 0x38}};
    for (const FlagCase& f : flags) {
        SCOPED_TRACE(std::to_string(f.sps) + " " + std::to_string(f.maxGOP));
        auto m = AVCLongGOP();
        m->displaySize = {3840, 2160};  // no intra size: long GOP whatever the GOP
        m->sequenceParameterSetFlag = f.sps;
        m->pictureParameterSetFlag = f.pps;
        m->maxGOP = f.maxGOP;
        const auto picture = PictureOf(Model(m));
        const auto avc = findGenericSubDescriptor<AVCVideoSubDescriptor>(picture);
        ASSERT_TRUE(avc);
        EXPECT_EQ(avc->getSequenceParameterSetFlag(), f.storedSPS);
        EXPECT_EQ(avc->getPictureParameterSetFlag(), f.storedPPS);
        EXPECT_EQ(avc->getProfile(), 100);
        EXPECT_EQ(avc->getLevel(), 42);
        EXPECT_EQ(avc->getDecodingDelay(), 2);
        EXPECT_EQ(avc->getMaximumRefFrames(), 4);
        EXPECT_EQ(avc->getMaximumBitRate(), 50000000u);
        EXPECT_EQ(avc->getBPictureCount(), 2);
        EXPECT_FALSE(avc->hasAverageBitRate());
        EXPECT_EQ(picture->getContainerDuration(), 100);
        // 2160 is 135 times 16, so the stored height needs no padding, unlike 1080.
        EXPECT_EQ(picture->getStoredHeight(), 2160u);
    }
}

// Covers pictures that do not take the usual geometry path: the proxy with its fixed width, raw
// with sizes from its own tables, and the DV preset.
TEST(TrelkitModelPictures, ProxyRawAndPresetPictures) {
    StillClock clock;
    struct ProxyCase {
        MXFRational rate;
        std::pair<int32_t, int32_t> given;
        std::vector<int> lines;
        uint32_t height;
    };
    // The edit rate chooses both height and default line map: 25/1 gives 288 lines and 23,336,
    // 30000/1001 gives 240 and 23,286. 24000/1001 has 240 lines but no default map, so 0,0 stays.
    // A given map is kept, as in the last row.
    const ProxyCase proxies[] = {
        {{30000, 1001}, {0, 0}, {23, 286}, 240},
        {{25, 1}, {0, 0}, {23, 336}, 288},
        {{24000, 1001}, {0, 0}, {0, 0}, 240},
        {{25, 1}, {22, 335}, {22, 335}, 288},
    };
    for (const ProxyCase& c : proxies) {
        SCOPED_TRACE(Rational(c.rate));
        auto m = Proxy();
        m->editRate = c.rate;
        m->videoLineMap = c.given;
        const auto proxy = dynamic_pointer_cast<CDCIPictureDescriptor>(PictureOf(Model(m)));
        ASSERT_TRUE(proxy);
        EXPECT_TRUE(proxy->getVideoLineMap() == c.lines);
        EXPECT_EQ(proxy->getStoredWidth(), 352u);
        EXPECT_EQ(proxy->getStoredHeight(), c.height);
        EXPECT_EQ(proxy->getFrameLayout(), 0);
        EXPECT_TRUE(proxy->getPictureEssenceCoding() == PC_MPEG4_20_02_04);
        // The private property must hold exactly the bytes the helper computes from this rate and
        // aspect ratio, so a model that passed on other inputs would fail here.
        const auto info = proxyDecoderSpecificInfo(c.rate, m->aspectRatio);
        EXPECT_TRUE(proxy->getDarkProperty(KEY_ORVANE_PICTURE_PROPERTY) == std::vector<unsigned char>(info.begin(), info.end()));
        EXPECT_FALSE(proxy->hasDisplayWidth() || proxy->hasVerticalSubsampling() || proxy->hasSignalStandard());
    }

    // Raw with nothing set: 4096x2160, 0x321, the default line map, centred in its stored size.
    auto raw = Raw();
    raw->displaySize = {0, 0};
    raw->profileAndLevel = 0;
    raw->aspectRatio = {0, 1};
    raw->videoLineMap = {0, 0};
    const auto picture = PictureOf(Model(raw));
    // The stored size comes from the same table functions, and the offsets below are half of what
    // it exceeds the display size by, rounded down when the difference is odd. The sampled height
    // is compared with the stored one, not with the displayed 2160.
    const uint32_t storedWidth = rawStoredWidth(4096, 0x321), storedHeight = rawStoredHeight(2160, 0x321);
    EXPECT_EQ(picture->getDisplayWidth(), 4096u);
    EXPECT_EQ(picture->getDisplayHeight(), 2160u);
    EXPECT_EQ(picture->getStoredWidth(), storedWidth);
    EXPECT_EQ(picture->getSampledHeight(), storedHeight);
    EXPECT_EQ(picture->getDisplayXOffset(), int(storedWidth - 4096) / 2);
    EXPECT_EQ(picture->getDisplayYOffset(), int(storedHeight - 2160) / 2);
    EXPECT_TRUE(picture->getVideoLineMap() == (std::vector<int>{42, 0}));
    EXPECT_EQ(Rational(picture->getAspectRatio()), "256/135");
    EXPECT_TRUE(picture->getPictureEssenceCoding() == rawPictureEssenceCoding(0x321));
    // 3840x2160 keeps the default line map and takes 16/9; a size the raw tables lack is refused.
    raw->displaySize = {3840, 2160};
    // The ratio and line map in raw are still unset, so they are derived anew from the new size.
    // Had the first build written its defaults back into the metadata, 256/135 would appear here.
    EXPECT_EQ(Rational(PictureOf(Model(raw))->getAspectRatio()), "16/9");
    EXPECT_TRUE(PictureOf(Model(raw))->getVideoLineMap() == (std::vector<int>{42, 0}));
    raw->displaySize = {2048, 1080};
    // Failure returns the error as text, and the whole message is compared. The same 2048x1080 is
    // accepted for MPEG-2 above, so the refusal belongs to raw.
    EXPECT_EQ(Failure([&] { Model(raw); }), "assertion failure: recognized displayWidth");

    // The presets keep their own values but take the clip's aspect ratio and picture track.
    auto dv = DV();
    // 0/0 differs from what a default would give, so finding it again shows that the preset takes
    // the ratio from the clip.
    dv->aspectRatio = {0, 0};
    const auto preset = PictureOf(Model(dv));
    EXPECT_EQ(Rational(preset->getAspectRatio()), "0/0");
    EXPECT_EQ(preset->getLinkedTrackID(), 2u);
    EXPECT_EQ(preset->getStoredHeight(), 288u);
}

// ---- Sound, data and multiple descriptors ------------------------------------------------------

std::string SoundText(const SoundDescriptor& s) {
    std::ostringstream out;
    out << ClassOf(s) << " track " << s.getLinkedTrackID() << " sample " << Rational(s.getSampleRate()) << " audio "
        << Rational(s.getAudioSamplingRate()) << " channels " << s.getChannelCount() << " bits "
        << s.getQuantizationBits() << " locked " << s.getLocked();
    // Optional properties appear only when set: the proxy rows have no "ref". Under compression,
    // any label other than A-law is printed as "uncompressed", and nothing is printed when the
    // property is absent.
    if (s.hasAudioReferenceLevel()) out << " ref " << int(s.getAudioReferenceLevel());
    if (s.hasSoundEssenceCompression()) out << (s.getSoundEssenceCompression() == SC_ALAW ? " a-law" : " uncompressed");
    // The block align is the sample size rounded up to whole bytes, so 20 bits take 3 like 24, and
    // 16 bits take 2. Bytes per second are that times the rate: 3 * 44100 = 132300. Mode and
    // status are read for the first channel only, and at() throws if there is none.
    if (const auto* aes3 = dynamic_cast<const AES3AudioDescriptor*>(&s)) {
        out << " align " << aes3->getBlockAlign() << " bytes/s " << aes3->getAverageBytesPerSecond() << " mode "
            << int(aes3->getChannelStatusDataMode().at(0)) << " status "
            << Hex(aes3->getFixedChannelStatusData().at(0).bytes, 2);
    }
    return out.str();
}

std::vector<std::string> SoundsOf(const shared_ptr<Preface>& preface) {
    std::vector<std::string> texts;
    const auto multiple = dynamic_pointer_cast<MultipleDescriptor>(SourceDescriptor(preface));
    // A source with a single descriptor leaves multiple null, which ends the loop at once and
    // gives an empty list. Pictures and ANC are skipped, and the sounds keep their member order.
    for (unsigned long i = 0; multiple && i < multiple->getSubDescriptorCount(); ++i)
        if (const auto sound = dynamic_pointer_cast<SoundDescriptor>(multiple->getSubDescriptorAt(i)))
            texts.push_back(SoundText(*sound));
    return texts;
}

// Each row compares the complete list of sounds, so the number and order of tracks are checked
// along with their values.
TEST(TrelkitModelSounds, SoundDescriptorsPerFormat) {
    StillClock clock;
    auto mpeg12 = MPEG2(true);
    // The version decides the sample rate of an AES3 descriptor: under 1.2 it is the edit rate,
    // 25/1, under 1.3 the audio sampling rate.
    mpeg12->version = 0x0102;
    mpeg12->audioSamplingRates.assign(4, MXFRational{0, 1});  // unset: 48000/1
    auto mpeg13 = MPEG2(true);
    // Both 0/1 and 0/0 count as unset for a sampling rate and become 48000/1, unlike the aspect
    // ratio, where 0/0 is kept. The other two rates show that each track takes its own.
    mpeg13->audioSamplingRates = {{0, 1}, {0, 0}, {44100, 1}, {96000, 1}};
    auto avc = AVCIntra100();
    AddSound(*avc, 1, 16);
    auto dv = DV();
    dv->quantizationBits = 20;
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> m;
        std::vector<std::string> sounds;
    };
    // D-10 and proxy give plain sound descriptors, D-10 a single one with all channels. The others
    // have one AES3 descriptor per channel; the second status byte counts them from 00, while
    // track IDs start at 3, after the picture's 2.
    const Case cases[] = {
        {"D-10", D10(4), {"Sound track 3 sample 48000/1 audio 48000/1 channels 4 bits 24 locked 1 ref 0"}},
        {"MPEG-2 under 1.2", mpeg12,
         {"AES3 track 3 sample 25/1 audio 48000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8500",
          "AES3 track 4 sample 25/1 audio 48000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8501",
          "AES3 track 5 sample 25/1 audio 48000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8502",
          "AES3 track 6 sample 25/1 audio 48000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8503"}},
        {"MPEG-2 under 1.3, rates of their own", mpeg13,
         {"AES3 track 3 sample 48000/1 audio 48000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8500",
          "AES3 track 4 sample 48000/1 audio 48000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8501",
          "AES3 track 5 sample 44100/1 audio 44100/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 132300 mode 1 status 8502",
          "AES3 track 6 sample 96000/1 audio 96000/1 channels 1 bits 24 locked 1 ref 0 align 3 bytes/s 288000 mode 1 status 8503"}},
        {"AVC", avc,
         {"AES3 track 3 sample 48000/1 audio 48000/1 channels 1 bits 16 locked 1 ref 0 uncompressed align 2 bytes/s 96000 mode 1 status 8500"}},
        {"DV at 20 bits", dv,
         {"AES3 track 3 sample 48000/1 audio 48000/1 channels 1 bits 20 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8500",
          "AES3 track 4 sample 48000/1 audio 48000/1 channels 1 bits 20 locked 1 ref 0 align 3 bytes/s 144000 mode 1 status 8501"}},
        {"proxy", Proxy(),
         {"Sound track 3 sample 8000/1 audio 8000/1 channels 2 bits 8 locked 1 a-law",
          "Sound track 4 sample 8000/1 audio 8000/1 channels 2 bits 8 locked 1 a-law",
          "Sound track 5 sample 8000/1 audio 8000/1 channels 2 bits 8 locked 1 a-law",
          "Sound track 6 sample 8000/1 audio 8000/1 channels 2 bits 8 locked 1 a-law"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SoundsOf(Model(c.m)), c.sounds);
    }
}

TEST(TrelkitModelSounds, MultipleAndANCDescriptors) {
    StillClock clock;
    struct Case {
        const char* name;
        shared_ptr<TrelkitDefaultMetadata> m;
        KLVKey container;
    };
    // D-10 keeps its own container label on the multiple descriptor; the other two use the label
    // for multiple wrappings.
    const Case cases[] = {
        {"D-10", D10(8), EC_D10_525X60I_40M_DEFINED_TEMPLATE},
        {"MPEG-2", MPEG2(false), EC_MULTIPLE_WRAPPINGS},
        {"proxy", Proxy(), EC_MULTIPLE_WRAPPINGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto multiple = dynamic_pointer_cast<MultipleDescriptor>(SourceDescriptor(Model(c.m)));
        ASSERT_TRUE(multiple);
        EXPECT_TRUE(multiple->getEssenceContainer().identical(c.container));
        EXPECT_EQ(Rational(multiple->getSampleRate()), Rational(c.m->editRate));
        // The multiple descriptor stands for the whole package, so the link to a track is found on
        // its members instead.
        EXPECT_FALSE(multiple->hasLinkedTrackID());
        // Each member names its own container.
        for (unsigned long i = 0; i < multiple->getSubDescriptorCount(); ++i) {
            // These checks apply only to members of the named classes and do not require any to be
            // present; the shape test above fixes which members there are.
            const auto member = multiple->getSubDescriptorAt(i);
            if (dynamic_pointer_cast<AES3AudioDescriptor>(member)) {
                EXPECT_TRUE(member->getEssenceContainer() == EC_AES3_FRAME);
            }
            if (dynamic_pointer_cast<ANCDataDescriptor>(member)) {
                EXPECT_TRUE(member->getEssenceContainer() == EC_ANC);
                EXPECT_EQ(member->getLinkedTrackID(), 7u);  // after the picture and four sound tracks
                EXPECT_EQ(Rational(member->getSampleRate()), Rational(c.m->editRate));
            }
        }
    }
    // Member 0 is the picture, so index 1 is the first sound.
    const auto proxy = dynamic_pointer_cast<MultipleDescriptor>(SourceDescriptor(Model(Proxy())));
    EXPECT_TRUE(proxy->getSubDescriptorAt(1)->getEssenceContainer() == EC_ALAW_CUSTOM);
}

}  // namespace
