// Acquisition sets, their factories and the item parser and coder: accessors, the property codings,
// exact coded bytes, reports, random round trips, and the frame reader's view of coded items.
#include "trelkit/acquisition/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <type_traits>

#include <boost/make_shared.hpp>

#include "klv_test_support.h"
#include "pirrow/avc_sei_type2.h"
#include "trelkit/klv/util.h"
#include "trelkit/metadata/descriptors.h"
#include "trelkit/metadata/value_coding.h"
#include "trelkit/mxf/structure.h"

namespace {

using klv_test::Bytes;
using klv_test::ErrorRecorder;
using klv_test::Failure;
namespace keys = acquisition_keys;

// The mantissa sits at offset 2 because a uint16_t needs an even address after the one-byte sign,
// which leaves padding at offset 1. A changed field order or width would stop the build here.
static_assert(sizeof(Binary16) == 6 && offsetof(Binary16, mantissa) == 2 && offsetof(Binary16, exponent) == 4,
              "Binary16 is the plain 6-byte record");
// decltype on the members pins the exact types, so replacing a field with a bit-field or a wrapper
// class cannot go unnoticed.
static_assert(std::is_same_v<decltype(Binary16::sign), uint8_t> && std::is_same_v<decltype(Binary16::mantissa), uint16_t>,
              "Binary16 fields are plain numbers");

// codeProperties stores, under this key, the list of property keys that fixes the order of a coded
// set; the tests below read it from the coded map.
const KLVKey kOrderHint = mxfkeys::PROPERTY_ORDER_HINT;

// Copies all 16 bytes, version byte included, so comparisons made through this helper are exact.
Bytes KeyBytes(const KLVKey& key) { return Bytes(key.bytes, key.bytes + 16); }

// The values go in one after another without a length check, so a caller must pass no more than
// 16, the size of a key.
KLVKey MakeKey(std::initializer_list<int> bytes) {
    KLVKey key;
    int i = 0;
    for (int b : bytes) key[i++] = static_cast<unsigned char>(b);
    return key;
}

// A local item: 2-byte tag, 2-byte length, value.
void Item(Bytes& out, unsigned tag, const Bytes& value) {
    // Both numbers go out high byte first: tag 0x810E with a two-byte value gives 81 0E 00 02. The
    // value must stay below 65536 bytes to fit the two length bytes.
    klv_test::Append(out, {int(tag >> 8), int(tag & 0xFF), int(value.size() >> 8), int(value.size() & 0xFF)});
    out.insert(out.end(), value.begin(), value.end());
}

// A packet with a 4-byte BER length.
Bytes Packet(const KLVKey& key, const Bytes& value) {
    // 0x83 announces three length bytes, so the length field takes four bytes in all even for
    // short values: 6 is written as 83 00 00 06. Key and length together make the 20 bytes that
    // Tags skips.
    Bytes out = KeyBytes(key);
    klv_test::Append(out, {0x83, int(value.size() >> 16), int((value.size() >> 8) & 0xFF), int(value.size() & 0xFF)});
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

// 136 is the item type that the coder puts on its output and the parser picks out;
// ItemsSetsAndFills shows that a well-formed set under type 135 yields no object.
MXFMetadataItems One(const Bytes& bytes) { return {{136u, bytes}}; }

// Parser and coder report to the same recorder, so an empty Reports() speaks for both. GoogleTest
// builds a new fixture for each test, so neither reports nor the parser's memory of unknown tags
// carry over between tests.
struct Fixture : ::testing::Test {
    boost::shared_ptr<ErrorRecorder> errors = boost::make_shared<ErrorRecorder>();
    boost::shared_ptr<MXFAcquisitionMetadataModelParser> parser = createMXFAcquisitionMetadataModelParser();
    boost::shared_ptr<MXFAcquisitionMetadataModelCoder> coder = createMXFAcquisitionMetadataModelCoder();

    void SetUp() override {
        parser->setErrorHandler(errors);
        coder->setErrorHandler(errors);
    }

    // Joins the reports as "kind:message;" so that a check against "" shows the offending text
    // when it fails. It leaves the list in place; a test that goes on to provoke more reports must
    // clear it itself.
    std::string Reports() const {
        std::string out;
        for (const auto& r : errors->reports) out += r.kind + ":" + r.message + ";";
        return out;
    }
};

// ---- Values -------------------------------------------------------------------------------------

bool Same(const KLVKey& a, const KLVKey& b) { return a.identical(b); }
// Compares the two parts and not the quotient, so 1/2 and 2/4 differ. Round trips must keep the
// numbers themselves, and a zero denominator needs no special case.
bool Same(const MXFRational& a, const MXFRational& b) {
    return a.numerator == b.numerator && a.denominator == b.denominator;
}
bool Same(const Decimal16& a, const Decimal16& b) { return a.mantissa == b.mantissa && a.exponent == b.exponent; }
// Goes field by field because the record has padding bytes, whose content a memory comparison
// would wrongly take into account.
bool Same(const Binary16& a, const Binary16& b) {
    return a.sign == b.sign && a.mantissa == b.mantissa && a.exponent == b.exponent;
}
template <typename T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
    // The size check comes first so that the index below is valid for both vectors.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!Same(a[i], b[i])) return false;
    }
    return true;
}
template <typename T>
bool Same(const T& a, const T& b) {
    // Fallback for numbers, Booleans and strings. Overload resolution prefers the plain functions
    // and the vector template above when they match, so types compared there do not need
    // operator==.
    return a == b;
}

// Presence and value of every property; the differing ones by name.
#define TRELKIT_TEST_DIFFER(Type, Stem, vocab, tag, bytes)                                     \
    if (a.has##Stem() != b.has##Stem() || (a.has##Stem() && !Same(a.get##Stem(), b.get##Stem()))) \
        out += #vocab " ";
// The macro body uses the names a, b and out directly, so the parameters and the local variable
// must keep them. Presence is compared before the values because a getter fails its assertion on
// an absent property. Sets that differ just in white balance give "whiteBalance ".
std::string Differences(const CameraUnitMetadata& a, const CameraUnitMetadata& b) {
    std::string out;
    TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_TEST_DIFFER)
    return out;
}
std::string Differences(const LensUnitMetadata& a, const LensUnitMetadata& b) {
    std::string out;
    TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_TEST_DIFFER)
    return out;
}
#undef TRELKIT_TEST_DIFFER

// Compares keys by position, so two sets with the same dark properties listed in a different order
// count as different.
std::string DarkDifferences(const MetadataRoot& a, const MetadataRoot& b) {
    std::string out;
    const auto keysA = a.getDarkPropertyKeys();
    const auto keysB = b.getDarkPropertyKeys();
    // Returning here also keeps the loop from indexing past the end of the shorter list.
    if (keysA.size() != keysB.size()) return "dark count";
    for (size_t i = 0; i < keysA.size(); ++i) {
        if (!keysA[i].identical(keysB[i]) || a.getDarkProperty(keysA[i]) != b.getDarkProperty(keysB[i])) {
            out += klv_test::Text(keysA[i]) + " ";
        }
    }
    return out;
}

// The local tags of a coded item, in order, after checking its framing.
std::vector<unsigned> Tags(const Bytes& item) {
    // The vector keeps repeated tags and their order, so callers can compare it directly with the
    // order they expect.
    std::vector<unsigned> tags;
    EXPECT_GE(item.size(), 20u);
    // EXPECT_GE records a failure but carries on, and the ASSERT forms cannot be used in a
    // function that returns a value. This return keeps the fixed offsets below inside the buffer.
    if (item.size() < 20) return tags;
    EXPECT_EQ(item[16], 0x83);
    // Bytes 17 to 19 hold the length, high byte first. It counts what follows the 20 bytes of key
    // and length, so the 26-byte lens example states 6.
    const size_t length = size_t(item[17]) << 16 | size_t(item[18]) << 8 | item[19];
    EXPECT_EQ(length, item.size() - 20);
    // Steps from one item header to the next. For the lens example it starts at 20, reads tag
    // 0x8000 and length 2, and moves to 26, the end.
    for (size_t at = 20; at + 4 <= item.size();) {
        tags.push_back(unsigned(item[at]) << 8 | item[at + 1]);
        at += 4 + (size_t(item[at + 2]) << 8 | item[at + 3]);
        // An item length that runs past the end would quietly stop the loop; this check makes it a
        // failure.
        EXPECT_LE(at, item.size());
    }
    return tags;
}

// ---- The set objects -------------------------------------------------------------------------------

TEST(AcquisitionSets, AccessorsAndTexts) {
    auto camera = CameraUnitMetadata::create();
    int present = 0, properties = 0;
// SUBJECT is looked up where the counting macro is expanded, not where it is defined. Redefining
// it between the two property lists lets one macro count first on the camera set and then on the
// lens set.
#define TRELKIT_TEST_COUNT(Type, Stem, vocab, tag, bytes) \
    ++properties;                                         \
    present += SUBJECT->has##Stem();
#define SUBJECT camera
    TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_TEST_COUNT)
#undef SUBJECT
    EXPECT_EQ(properties, 26);
    EXPECT_EQ(present, 0);
    auto lens = LensUnitMetadata::create();
    // Just the property count restarts; the count of present ones was checked to be 0 and carries
    // on from there.
    properties = 0;
#define SUBJECT lens
    TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_TEST_COUNT)
#undef SUBJECT
#undef TRELKIT_TEST_COUNT
    EXPECT_EQ(properties, 12);
    EXPECT_EQ(present, 0);

    // Vocabulary names, not accessor stems.
    EXPECT_EQ(Failure([&] { camera->getCaptureFrameRate(); }),
              "assertion failure: CameraUnitMetadata.captureFrameRate is present");
    EXPECT_EQ(Failure([&] { camera->getISOSensitivity(); }),
              "assertion failure: CameraUnitMetadata.isoSensitivity is present");
    EXPECT_EQ(Failure([&] { camera->getASCCDL(); }), "assertion failure: CameraUnitMetadata.ascCDL is present");
    EXPECT_EQ(Failure([&] { lens->getMacroSetting(); }), "assertion failure: LensUnitMetadata.macroSetting is present");
    EXPECT_EQ(Failure([&] { lens->getLensZoom35mmStillCameraEquivalent(); }),
              "assertion failure: LensUnitMetadata.lensZoom35mmStillCameraEquivalent is present");

    camera->setWhiteBalance(5600);
    EXPECT_EQ(camera->getWhiteBalance(), 5600);
    // A second set replaces the first value; there is no need to remove the property in between.
    camera->setWhiteBalance(3200);
    EXPECT_EQ(camera->getWhiteBalance(), 3200);
    camera->removeWhiteBalance();
    EXPECT_FALSE(camera->hasWhiteBalance());
    EXPECT_EQ(Failure([&] { camera->getWhiteBalance(); }),
              "assertion failure: CameraUnitMetadata.whiteBalance is present");
    // Removing an absent property is allowed and changes nothing.
    camera->removeWhiteBalance();
    EXPECT_FALSE(camera->hasWhiteBalance());

    // Presence is kept apart from the value: an empty list and an empty string are present, unlike
    // a property that was not set.
    camera->setColourMatrix({});
    camera->setCameraAttributes("");
    EXPECT_TRUE(camera->hasColourMatrix());
    EXPECT_TRUE(camera->getColourMatrix().empty());
    EXPECT_TRUE(camera->hasCameraAttributes());

    // The object holds the fields as they were given and does not mask them. Narrowing to the
    // coded width happens when a factory writes the value.
    Binary16 infinity;
    infinity.exponent = 31;
    infinity.mantissa = 0xFFFF;  // beyond the significant bits: kept
    camera->setASCCDL({infinity});
    EXPECT_EQ(camera->getASCCDL()[0].exponent, 31);
    EXPECT_EQ(camera->getASCCDL()[0].mantissa, 0xFFFF);
    // These are the ends of the coded ranges: -8 is the lowest value of a signed 4-bit exponent,
    // and 4095 the highest of a 12-bit mantissa.
    Decimal16 small;
    small.exponent = -8;
    small.mantissa = 4095;
    lens->setFocusPositionFromImagePlane(small);
    EXPECT_EQ(lens->getFocusPositionFromImagePlane().exponent, -8);

    // The identifier has no presence test like the optional properties: a new object returns a
    // default-constructed key at once.
    EXPECT_TRUE(UserDefinedAcquisitionMetadata::create()->getUDAMSetIdentifier().identical(KLVKey()));
}

// ---- Set factories ----------------------------------------------------------------------------------

struct FactoryCase : ::testing::Test {
    // Tests here call the set factories directly with maps from key to value bytes, so neither
    // local tags nor packet framing play a part. The three factories share one recorder.
    boost::shared_ptr<ErrorRecorder> errors = boost::make_shared<ErrorRecorder>();
    CameraUnitMetadataFactory camera;
    LensUnitMetadataFactory lens;
    UserDefinedAcquisitionMetadataFactory user;

    void SetUp() override {
        camera.setErrorHandler(errors);
        lens.setErrorHandler(errors);
        user.setErrorHandler(errors);
    }

    // Takes the map by value so that it can add an instance UID without touching the caller's map.
    // emplace does not replace an existing entry, so a test may supply its own.
    static MXFPrimedSet Set(const KLVKey& key, MXFPropertyMap properties) {
        MXFPrimedSet set;
        set.key = key;
        properties.emplace(MetadataRootFactory::INSTANCE_UID_KEY, Bytes(16, 0));
        set.properties = properties;
        return set;
    }
    // The cast gives a null pointer if the factory returns an object of another class, which the
    // tests catch before or on first use.
    boost::shared_ptr<CameraUnitMetadata> Camera(const MXFPropertyMap& properties) {
        return boost::dynamic_pointer_cast<CameraUnitMetadata>(camera.parse(Set(keys::CAMERA_UNIT, properties)).first);
    }
    boost::shared_ptr<LensUnitMetadata> Lens(const MXFPropertyMap& properties) {
        return boost::dynamic_pointer_cast<LensUnitMetadata>(lens.parse(Set(keys::LENS_UNIT, properties)).first);
    }
    // Empties the list after reading it, unlike Fixture::Reports, so each call covers just the
    // reports since the previous one. Checks on report ids must therefore come before it.
    std::string Messages() {
        std::string out;
        for (const auto& r : errors->reports) out += r.message + ";";
        errors->reports.clear();
        return out;
    }
};

TEST_F(FactoryCase, CodingTable) {
    namespace c = keys::camera;
    // Every camera property is optional: a set with nothing but its instance UID gives an object
    // equal to a new one, and no report.
    auto empty = Camera({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(Differences(*empty, *CameraUnitMetadata::create()), "");
    EXPECT_EQ(Messages(), "");

    // Numbers are read high byte first: 00 00 00 19 is 25, FF FA as a signed 16-bit value is -6,
    // and 00 00 AF C8 is 45000. The colour matrix is a batch with count 0 and element size 8, so
    // it is present but empty. The string keeps its inner zero byte.
    auto set = Camera({{c::CaptureFrameRate.key, {0, 0, 0, 0x19, 0, 0, 0, 1}},
                       {c::CameraMasterGainAdjustment.key, {0xFF, 0xFA}},
                       {c::ShutterSpeedAngle.key, {0x00, 0x00, 0xAF, 0xC8}},
                       {c::ColourMatrix.key, {0, 0, 0, 0, 0, 0, 0, 8}},
                       {c::CameraAttributes.key, {'a', 0, 'b'}}});
    EXPECT_EQ(set->getCaptureFrameRate().numerator, 25);
    EXPECT_EQ(set->getCaptureFrameRate().denominator, 1);
    EXPECT_EQ(set->getCameraMasterGainAdjustment(), -6);
    EXPECT_EQ(set->getShutterSpeedAngle(), 45000u);
    EXPECT_TRUE(set->hasColourMatrix());
    EXPECT_TRUE(set->getColourMatrix().empty());
    EXPECT_EQ(set->getCameraAttributes(), std::string("a\0b", 3));
    EXPECT_EQ(Messages(), "");
    MXFPropertyMap coded;
    MXFCodedChildren children;
    camera.codeProperties(set, coded, children);
    // An empty batch is still written as its 8-byte header with the real element size, so that
    // reading it back gives a present, empty list.
    EXPECT_EQ(coded[c::ColourMatrix.key], (Bytes{0, 0, 0, 0, 0, 0, 0, 8}));
    EXPECT_EQ(coded[c::CameraMasterGainAdjustment.key], (Bytes{0xFF, 0xFA}));

    // Undecodable rationals are reported and stay absent; the rest of the set is read.
    set = Camera({{c::CaptureFrameRate.key, {0, 0, 0, 0x19, 0, 0, 0}},
                  {c::ShutterSpeedTime.key, {0, 0, 0, 1, 0, 0, 0, 50, 0}},
                  {c::ISOSensitivity.key, {0x03, 0x20}}});
    EXPECT_FALSE(set->hasCaptureFrameRate());
    EXPECT_FALSE(set->hasShutterSpeedTime());
    EXPECT_EQ(set->getISOSensitivity(), 800);
    ASSERT_EQ(errors->reports.size(), 2u);
    EXPECT_EQ(errors->reports[0].id, metadata_errors::INVALID_PROPERTY);
    EXPECT_EQ(Messages(),
              "invalid CameraUnitMetadata.captureFrameRate value - assertion failure: successful get();"
              "invalid CameraUnitMetadata.shutterSpeedTime value - assertion failure: valid external length;");

    // Decimal16 and the Boolean.
    namespace l = keys::lens;
    // The upper four bits are a signed exponent and the lower twelve the mantissa: F1 2C is
    // exponent -1 and mantissa 0x12C, or 300, while 70 0A is exponent 7 and mantissa 10.
    auto lensSet = Lens({{l::FocusPositionFromImagePlane.key, {0xF1, 0x2C}},
                         {l::FocusPositionFromFrontLensVertex.key, {0x70, 0x0A}},
                         {l::MacroSetting.key, {0x02}}});
    EXPECT_EQ(lensSet->getFocusPositionFromImagePlane().exponent, -1);
    EXPECT_EQ(lensSet->getFocusPositionFromImagePlane().mantissa, 300);
    EXPECT_EQ(lensSet->getFocusPositionFromFrontLensVertex().exponent, 7);
    EXPECT_EQ(lensSet->getFocusPositionFromFrontLensVertex().mantissa, 10);
    EXPECT_TRUE(lensSet->getMacroSetting());
    // The map still holds the camera properties coded above, so it is emptied before the lens set
    // is written.
    coded.clear();
    lens.codeProperties(lensSet, coded, children);
    EXPECT_EQ(coded[l::FocusPositionFromImagePlane.key], (Bytes{0xF1, 0x2C}));
    EXPECT_EQ(coded[l::FocusPositionFromFrontLensVertex.key], (Bytes{0x70, 0x0A}));
    // Any nonzero byte reads as true, but true is written as 1, so the 02 read above does not come
    // back unchanged.
    EXPECT_EQ(coded[l::MacroSetting.key], (Bytes{0x01}));
    // Only the significant bits are written.
    Decimal16 wide;
    wide.exponent = -1;
    wide.mantissa = 0xF12C;
    lensSet->setLensZoomActualFocalLength(wide);
    lens.codeProperties(lensSet, coded, children);
    EXPECT_EQ(coded[l::LensZoomActualFocalLength.key], (Bytes{0xF1, 0x2C}));

    // A key that differs only in its version byte names the same property.
    KLVKey version = l::IrisInFNumber.key;
    version[7] = 0x7F;
    EXPECT_EQ(Lens({{version, {0x12, 0x34}}})->getIrisInFNumber(), 0x1234);
    EXPECT_EQ(Messages(), "");
}

TEST_F(FactoryCase, ColourDecisionBatches) {
    const KLVKey key = keys::camera::ASCCDL.key;
    // A batch is a 4-byte count, a 4-byte element size and then the elements. An element size
    // above 2 is accepted, and the extra bytes are skipped: with size 4, FF FF after 3C 00 is
    // ignored. Size 1 cannot hold the value and is refused. With size 4 and just two bytes left,
    // the value itself is read but skipping the rest fails, hence the seekg message.
    struct Case {
        Bytes value;
        const char* failure;  // nullptr: reads as 1.0
    } cases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 2, 0x3C, 0x00}, nullptr},
        {{0, 0, 0, 1, 0, 0, 0, 4, 0x3C, 0x00, 0xFF, 0xFF}, nullptr},
        {{0, 0, 0, 1, 0, 0, 0, 1, 0x3C, 0x00}, "valid external length"},
        {{0, 0, 0, 1, 0, 0, 0, 4, 0x3C, 0x00}, "successful seekg()"},
        // A lying count: unreadable, without reserving for it.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0x3C, 0x00}, "successful get()"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}, "successful get()"},
    };
    for (const Case& c : cases) {
        auto set = Camera({{key, c.value}});
        if (c.failure == nullptr) {
            ASSERT_TRUE(set->hasASCCDL());
            ASSERT_EQ(set->getASCCDL().size(), 1u);
            // 3C 00 is 0 01111 0000000000 in bits: sign 0, exponent 15, mantissa 0. The exponent
            // is stored as coded, without removing the bias.
            const Binary16 one = set->getASCCDL()[0];
            EXPECT_EQ(one.sign, 0);
            EXPECT_EQ(one.exponent, 15);
            EXPECT_EQ(one.mantissa, 0);
            EXPECT_EQ(Messages(), "");
        } else {
            EXPECT_FALSE(set->hasASCCDL());
            EXPECT_EQ(Messages(), std::string("invalid CameraUnitMetadata.ascCDL value - assertion failure: ") +
                                      c.failure + ";");
        }
        // Decodes the same bytes again without the factory, so that the vector itself can be
        // inspected after the failure.
        std::vector<Binary16> direct;
        if (c.failure != nullptr) {
            EXPECT_ANY_THROW(mxfutil::internalize(c.value, direct));
            // Two of the cases claim 0xFFFFFFFF elements. The small capacity shows that memory
            // grows with the elements actually read and not with the stated count.
            EXPECT_LE(direct.capacity(), 16u);
        }
    }
    // The element size on writing is 2; the sign goes out as 0 or 1.
    auto set = CameraUnitMetadata::create();
    Binary16 negative;
    // Any nonzero sign sets the top bit: 1 01111 0000000000 is BC 00. Writing the 5 unchanged
    // would spill into other bits or lose the sign.
    negative.sign = 5;
    negative.exponent = 15;
    set->setASCCDL({negative});
    MXFPropertyMap coded;
    MXFCodedChildren children;
    camera.codeProperties(set, coded, children);
    EXPECT_EQ(coded[key], (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0xBC, 0x00}));
}

TEST_F(FactoryCase, OrderHintsAndChecks) {
    auto set = CameraUnitMetadata::create();
    set->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0x42).data()));
    set->setWhiteBalance(3200);
    MXFPropertyMap coded;
    MXFCodedChildren children;
    camera.codeProperties(set, coded, children);
    // The three entries are the instance UID, the white balance and the order hint; absent
    // properties get no entry of their own.
    ASSERT_EQ(coded.size(), 3u);
    EXPECT_EQ(coded[keys::camera::WhiteBalance.key], (Bytes{0x0C, 0x80}));
    EXPECT_EQ(coded[MetadataRootFactory::INSTANCE_UID_KEY], Bytes(16, 0x42));
    // This refers into the map and so is valid just until the clear() below.
    const Bytes& hint = coded[kOrderHint];
    // The hint lists the instance UID and all 26 camera properties, whether present or not: 8
    // header bytes and 27 keys of 16 bytes make 440.
    ASSERT_EQ(hint.size(), 440u);
    EXPECT_EQ(Bytes(hint.begin(), hint.begin() + 8), (Bytes{0, 0, 0, 27, 0, 0, 0, 16}));
    EXPECT_EQ(Bytes(hint.begin() + 8, hint.begin() + 24), KeyBytes(MetadataRootFactory::INSTANCE_UID_KEY));
    EXPECT_EQ(Bytes(hint.end() - 16, hint.end()), KeyBytes(keys::camera::CameraAttributes.key));

    coded.clear();
    lens.codeProperties(LensUnitMetadata::create(), coded, children);
    // 13 keys: the instance UID and the 12 lens properties.
    EXPECT_EQ(coded[kOrderHint].size(), 8u + 13 * 16);

    // User-defined sets: the private identifier pattern lists its four values.
    auto udam = UserDefinedAcquisitionMetadata::create();
    // No dark property is set on this object; the identifier alone decides whether the extra keys
    // appear in the hint.
    const KLVKey privateId =
        MakeKey({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x4F, 0x00, 0x07, 0xF0, 0xC0, 0x11, 0x81});
    udam->setUDAMSetIdentifier(privateId);
    coded.clear();
    user.codeProperties(udam, coded, children);
    Bytes udamHint = coded[kOrderHint];
    // Six keys: the instance UID, the identifier and the four private ones. The third key starts
    // at 8 + 2 * 16 = 40, which is where 0xE203 is expected.
    ASSERT_EQ(udamHint.size(), 8u + 6 * 16);
    EXPECT_EQ(Bytes(udamHint.begin() + 40, udamHint.begin() + 56), KeyBytes(keys::darkKey(0xE203)));
    EXPECT_EQ(Bytes(udamHint.end() - 16, udamHint.end()), KeyBytes(keys::darkKey(0x8007)));
    EXPECT_EQ(coded[keys::UDAM_SET_IDENTIFIER.key], KeyBytes(privateId));
    // Property keys are matched without regard to byte 7, as CodingTable shows, but this
    // identifier must match in full. With the byte changed, just the instance UID and the
    // identifier remain in the hint.
    KLVKey other = privateId;
    other[7] = 0x04;  // the version byte counts here
    udam->setUDAMSetIdentifier(other);
    coded.clear();
    user.codeProperties(udam, coded, children);
    EXPECT_EQ(coded[kOrderHint].size(), 8u + 2 * 16);

    // A missing identifier is reported; the object keeps the zero identifier.
    auto parsed = boost::dynamic_pointer_cast<UserDefinedAcquisitionMetadata>(user.parse(Set(keys::USER_DEFINED, {})).first);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->getUDAMSetIdentifier().identical(KLVKey()));
    ASSERT_EQ(errors->reports.size(), 1u);
    EXPECT_EQ(errors->reports[0].id, metadata_errors::MISSING_PROPERTY);
    EXPECT_EQ(Messages(), "missing UserDefinedAcquisitionMetadata.udamSetIdentifier;");

    // Objects of another class.
    dangling_refs_t references;
    // Each factory checks the class of the object it is handed before using it, both when reading
    // and when writing.
    EXPECT_EQ(Failure([&] { camera.parseProperties({}, LensUnitMetadata::create(), references); }),
              "assertion failure: object is a CameraUnitMetadata");
    EXPECT_EQ(Failure([&] { lens.codeProperties(CameraUnitMetadata::create(), coded, children); }),
              "assertion failure: object is a LensUnitMetadata");
    EXPECT_EQ(Failure([&] { user.codeProperties(LensUnitMetadata::create(), coded, children); }),
              "assertion failure: object is a UserDefinedAcquisitionMetadata");
}

// ---- Parser and coder -------------------------------------------------------------------------------

const Bytes kLensExample = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01, 0x01,
                            0x01, 0x00, 0x00, 0x83, 0x00, 0x00, 0x06, 0x80, 0x00, 0x00, 0x02, 0x12, 0x34};

// The expected bytes are the 16-byte set key, the length 83 00 00 06, the tag 80 00, the item
// length 00 02 and the value 12 34. The zero instance UID is left out of the coded set.
TEST_F(Fixture, LensExampleBytes) {
    auto lens = LensUnitMetadata::create();
    lens->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
    lens->setIrisInFNumber(0x1234);
    const MXFMetadataItems items = coder->code({lens});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, 136u);
    EXPECT_EQ(items[0].second, kLensExample);

    const AcquisitionMetadataObjects parsed = parser->parse(items);
    ASSERT_EQ(parsed.size(), 1u);
    auto back = boost::dynamic_pointer_cast<LensUnitMetadata>(parsed[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(Differences(*back, *lens), "");
    // The bytes carry no 3C0A item, so the parser has to supply the zero instance UID. This is
    // what makes leaving it out reversible.
    EXPECT_TRUE(back->getInstanceUID() == MXFUID::fromBytes(Bytes(16, 0).data()));
    EXPECT_EQ(coder->code(parsed), items);
    EXPECT_EQ(Reports(), "");

    // Any other instance UID is written, under 3C0A, first.
    back->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0x11).data()));
    const std::vector<unsigned> tags = Tags(coder->code(parsed)[0].second);
    EXPECT_EQ(tags, (std::vector<unsigned>{0x3C0A, 0x8000}));
}

TEST_F(Fixture, ItemsSetsAndFills) {
    EXPECT_TRUE(parser->parse({}).empty());
    // The first item has a valid set but another type, and the second has the right type but no
    // bytes. Neither gives an object.
    EXPECT_TRUE(parser->parse({{135u, kLensExample}, {136u, {}}}).empty());
    EXPECT_EQ(errors->starts, 0);

    // Two items; then one item with a camera set, a fill item and a lens set.
    EXPECT_EQ(parser->parse({{136u, kLensExample}, {136u, kLensExample}}).size(), 2u);
    // 0x810E is the local tag of the white balance, and 0C 80 is 3200.
    Bytes camera;
    Item(camera, 0x810E, {0x0C, 0x80});
    Bytes block = Packet(keys::CAMERA_UNIT, camera);
    // A fill packet carries padding between sets. The parser must step over it by its length,
    // without making an object or a report.
    const Bytes fill = Packet(MakeKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0}),
                              Bytes(5, 0));
    block.insert(block.end(), fill.begin(), fill.end());
    block.insert(block.end(), kLensExample.begin(), kLensExample.end());
    const auto objects = parser->parse(One(block));
    // Objects come out in the order of their sets in the block, so the index tells the camera set
    // from the lens set.
    ASSERT_EQ(objects.size(), 2u);
    auto cameraSet = boost::dynamic_pointer_cast<CameraUnitMetadata>(objects[0]);
    ASSERT_TRUE(cameraSet);
    EXPECT_EQ(cameraSet->getWhiteBalance(), 3200);
    EXPECT_TRUE(boost::dynamic_pointer_cast<LensUnitMetadata>(objects[1]));
    EXPECT_EQ(Reports(), "");
}

TEST_F(Fixture, UnknownAndDuplicateItems) {
    // 0x8000 is a known lens tag and 0x8F00 is not. The set must still be read, with the unknown
    // item kept for writing it back.
    Bytes items;
    Item(items, 0x8000, {0x12, 0x34});
    Item(items, 0x8F00, {1, 0, 3});
    const Bytes set = Packet(keys::LENS_UNIT, items);
    auto objects = parser->parse(One(set));
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(errors->reports.size(), 1u);
    EXPECT_EQ(errors->reports[0].kind, "warning");
    EXPECT_EQ(errors->reports[0].id, acquisition_errors::UNRECOGNIZED_ITEM);
    const Bytes id = {0x4C, 0x4C, 0x04, 0x02, 0x95, 0xD8, 0x11, 0xE1, 0xBB, 0xB2, 0x10, 0x9A, 0xDD, 0x4A, 0xC6, 0x8C};
    EXPECT_TRUE(errors->reports[0].id == MXFUID::fromBytes(id.data()));
    EXPECT_EQ(errors->reports[0].message, "unrecognized acquisition metadata item - 8F.00");
    // The key made for an unknown item carries its tag in bytes 10 and 11, here 8F 00. The coder
    // can recover the tag from there.
    const KLVKey dark = MakeKey({0x9C, 0xEF, 0x38, 0xE7, 0xD8, 0x04, 0x25, 0xC1, 0xC3, 0xD1, 0x8F, 0x00, 0x9C, 0xAD, 0x11, 0xE0});
    ASSERT_TRUE(objects[0]->hasDarkProperty(dark));
    EXPECT_EQ(objects[0]->getDarkProperty(dark), (Bytes{1, 0, 3}));
    // Re-coded after the known properties, under its own tag; the same bytes.
    const Bytes coded = coder->code(objects)[0].second;
    EXPECT_EQ(coded, set);
    EXPECT_EQ(Tags(coded), (std::vector<unsigned>{0x8000, 0x8F00}));
    // Once per parser.
    errors->reports.clear();
    EXPECT_EQ(parser->parse(One(set)).size(), 1u);
    EXPECT_EQ(Reports(), "");
    createMXFAcquisitionMetadataModelParser()->parse(One(set));  // no handler: nothing to report to

    // In a user-defined set no report.
    Bytes user;
    // The user-defined set needs its identifier under 0xE000, since a set without one is reported
    // as missing a property and no report is expected here.
    Item(user, 0xE000, KeyBytes(MakeKey({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x4F, 0, 1, 0xF0, 0xC0, 0x11, 0x81})));
    Item(user, 0x8F00, {9});
    objects = parser->parse(One(Packet(keys::USER_DEFINED, user)));
    ASSERT_EQ(objects.size(), 1u);
    // The dark key depends on the tag and not on the kind of set, so the key from the lens set
    // finds this value as well.
    EXPECT_EQ(objects[0]->getDarkProperty(dark), (Bytes{9}));
    EXPECT_EQ(Reports(), "");

    // A tag twice: the first value stays.
    Bytes twice;
    Item(twice, 0x8000, {0x00, 0x01});
    Item(twice, 0x8000, {0x00, 0x02});
    objects = parser->parse(One(Packet(keys::LENS_UNIT, twice)));
    ASSERT_EQ(objects.size(), 1u);
    // The duplicate is reported and dropped, but the rest of the set remains usable.
    EXPECT_EQ(boost::dynamic_pointer_cast<LensUnitMetadata>(objects[0])->getIrisInFNumber(), 1);
    ASSERT_EQ(errors->reports.size(), 1u);
    EXPECT_EQ(errors->reports[0].id, acquisition_errors::DUPLICATE_ITEM);
    EXPECT_EQ(errors->reports[0].message, "duplicate acquisition metadata item - 80.00");
}

TEST_F(Fixture, UnsupportedDarkKeysAndOtherClasses) {
    auto lens = LensUnitMetadata::create();
    lens->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
    lens->setIrisInFNumber(0x1234);
    // This key does not follow the pattern that holds a local tag, so there is no tag to write it
    // under. The coder leaves the property out and reports it, and the rest of the set is coded as
    // usual.
    const KLVKey smpte = MakeKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00});
    lens->setDarkProperty(smpte, Bytes{1, 2});
    const MXFMetadataItems items = coder->code({lens});
    EXPECT_EQ(items[0].second, kLensExample);
    ASSERT_EQ(errors->reports.size(), 1u);
    EXPECT_EQ(errors->reports[0].id, acquisition_errors::UNSUPPORTED_DARK_KEY);
    EXPECT_EQ(errors->reports[0].message,
              "unsupported dark acquisition metadata key - 06.0E.2B.34.01.01.01.01.0E.01.01.01.01.01.00.00");
    EXPECT_TRUE(lens->hasDarkProperty(smpte));  // the object is not changed

    // The list holds one valid object and one of the bare base class. A single object that the
    // coder cannot place makes the whole call throw, so no partial list of items is returned.
    EXPECT_EQ(Failure([&] { coder->code({lens, boost::make_shared<AcquisitionMetadataObject>()}); }),
              "assertion failure: valid acquisition metadata type");
    EXPECT_EQ(Failure([&] { coder->code({nullptr}); }), "assertion failure: valid acquisition metadata type");

    // A value that does not fit a 2-byte item length.
    auto camera = CameraUnitMetadata::create();
    camera->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
    // The two length bytes of an item reach 65535. One character more makes the coder throw
    // instead of writing a shortened length.
    camera->setCameraAttributes(std::string(65536, 'x'));
    EXPECT_EQ(Failure([&] { coder->code({camera}); }), "assertion failure: enough octets");
    // The same object is used again after the failure, this time at the largest length that fits.
    camera->setCameraAttributes(std::string(65535, 'x'));
    const auto big = coder->code({camera});
    ASSERT_EQ(big.size(), 1u);
    // 20 bytes of key and set length, 4 of tag and item length, and then the value.
    EXPECT_EQ(big[0].second.size(), 20u + 4 + 65535);
    auto back = boost::dynamic_pointer_cast<CameraUnitMetadata>(parser->parse(big)[0]);
    EXPECT_EQ(back->getCameraAttributes().size(), 65535u);
}

TEST_F(Fixture, BrokenItems) {
    // The set still states 6 bytes, but just 5 follow.
    const Bytes truncated(kLensExample.begin(), kLensExample.end() - 1);
    // A null message means that the exact text is not checked, just that the parse fails and is
    // reported.
    struct Case {
        Bytes bytes;
        const char* message;
    };
    Bytes badKey = kLensExample;
    badKey[3] = 0x35;
    // The set's length ends inside its item.
    Bytes mismatch = kLensExample;
    // The one item takes 4 + 2 = 6 bytes, one more than the length now stated.
    mismatch[19] = 0x05;
    const Case cases[] = {
        {truncated, nullptr},
        {badKey, "invalid SMPTE key - 06.0E.2B.35.02.53.01.01.0C.02.01.01.01.01.00.00"},
        {mismatch, "incorrect local set length"},
    };
    for (const Case& c : cases) {
        errors->reports.clear();
        bool thrown = false;
        // Starts with one object so that an assignment can be told from none. When parse throws,
        // result is not assigned and keeps this object.
        AcquisitionMetadataObjects result = {LensUnitMetadata::create()};
        try {
            // A good item first: its object is dropped with the failure.
            result = parser->parse({{136u, kLensExample}, {136u, c.bytes}});
        } catch (const klvutil::parse_error& failure) {
            thrown = true;
            if (c.message != nullptr) {
                EXPECT_EQ(std::string(failure.what()), c.message);
            }
            ASSERT_FALSE(errors->reports.empty());
            // The failure reaches the caller twice, as the last report to the handler and as the
            // exception, and both must carry the same text and id.
            EXPECT_EQ(errors->reports.back().kind, "fatalError");
            EXPECT_EQ(errors->reports.back().message, failure.what());
            EXPECT_EQ(errors->reports.back().id, failure.id());
        }
        EXPECT_TRUE(thrown);
        EXPECT_EQ(result.size(), 1u);
    }
}

// ---- Random round trips -----------------------------------------------------------------------------

struct Random {
    // A fixed seed makes the engine give the same sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 engine;
    explicit Random(unsigned seed) : engine(seed) {}

    // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0.
    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(engine); }
    // Extremes more often than not.
    uint32_t Bits(int bits) {
        // bits must be from 1 to 32. For 12 bits the four cases give 0, 4095, 2048 or any value
        // from 0 to 4095. In signed fields of full width, the second is -1 and the third the
        // lowest value, as 0xFFFF and 0x8000 are for 16 bits.
        const uint64_t top = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
        switch (Below(4)) {
        case 0: return 0;
        case 1: return static_cast<uint32_t>(top);
        case 2: return static_cast<uint32_t>(1ull << (bits - 1));
        default: return static_cast<uint32_t>(std::uniform_int_distribution<uint64_t>(0, top)(engine));
        }
    }
    void Fill(uint8_t& v) { v = static_cast<uint8_t>(Bits(8)); }
    void Fill(uint16_t& v) { v = static_cast<uint16_t>(Bits(16)); }
    void Fill(int16_t& v) { v = static_cast<int16_t>(Bits(16)); }
    void Fill(uint32_t& v) { v = Bits(32); }
    void Fill(bool& v) { v = Below(2) != 0; }
    void Fill(KLVKey& v) {
        // Fills all 16 bytes without regard to any key structure, since a key used as a value must
        // come back byte for byte.
        for (auto& b : v.bytes) b = static_cast<unsigned char>(Bits(8));
    }
    void Fill(MXFRational& v) {
        v.numerator = static_cast<int32_t>(Bits(32));
        v.denominator = static_cast<int32_t>(Bits(32));
    }
    void Fill(Decimal16& v) {
        // Stays within the 12 mantissa bits and exponents -8 to 7. Wider values would be cut when
        // written and so would not compare equal after the round trip.
        v.mantissa = static_cast<uint16_t>(Bits(12));
        v.exponent = static_cast<int8_t>(int(Below(16)) - 8);
    }
    void Fill(Binary16& v) {
        // Kept to what the coded form can hold: a sign of 0 or 1, 10 mantissa bits and 5 exponent
        // bits.
        v.sign = static_cast<uint8_t>(Below(2));
        v.mantissa = static_cast<uint16_t>(Bits(10));
        v.exponent = static_cast<uint8_t>(Bits(5));
    }
    void Fill(std::string& v) {
        // One draw in three is empty, and the others have up to 39 characters. Zero bytes are made
        // frequent to show that strings are not cut at the first one.
        v.resize(Below(3) == 0 ? 0 : Below(40));
        for (auto& c : v) c = static_cast<char>(Below(4) == 0 ? 0 : Bits(8));
    }
    template <typename T>
    void Fill(std::vector<T>& v) {
        // Empty lists are frequent because they must stay present after the round trip and not
        // turn into absent properties.
        v.resize(Below(3) == 0 ? 0 : Below(12));
        for (auto& e : v) Fill(e);
    }

    // Dark items under tags no primer of the set holds; the tags in ascending order.
    std::vector<uint16_t> Dark(MetadataRoot& set, const MXFSetPrimer& primer) {
        // The map drops repeated tags and sorts them. Sorted order is needed because the coder
        // writes dark items by ascending tag, whatever the order in which they were set.
        std::map<uint16_t, bool> tags;
        for (unsigned i = Below(4); i > 0; --i) {
            uint16_t tag = static_cast<uint16_t>(Bits(16));
            // 0x3C0A belongs to the instance UID, and the loop below rules out the tags of known
            // properties. Such a tag would be read back as that property and not as a dark item.
            // Tags ruled out are not drawn again, so the set may get fewer than planned, or none.
            bool taken = tag == 0x3C0A;
            for (const auto& entry : primer) taken = taken || entry.second == tag;
            if (!taken) tags[tag] = true;
        }
        std::vector<uint16_t> out;
        for (const auto& tag : tags) {
            // Zero to five bytes; an empty dark value must survive as well.
            Bytes value(Below(6), 0);
            for (auto& b : value) b = static_cast<unsigned char>(Bits(8));
            set.setDarkProperty(keys::darkKey(tag.first), value);
            out.push_back(tag.first);
        }
        return out;
    }
};

TEST_F(Fixture, RandomRoundTrips) {
    Random random(20261215);
    // The factories serve here just for their primers, which tell Dark the tags to avoid; reading
    // and writing go through the fixture's parser and coder.
    CameraUnitMetadataFactory cameraFactory;
    LensUnitMetadataFactory lensFactory;
    UserDefinedAcquisitionMetadataFactory userFactory;
    int presentSeen = 0;
    for (int round = 0; round < 300; ++round) {
        auto camera = CameraUnitMetadata::create();
        auto lens = LensUnitMetadata::create();
        camera->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
        // Alternates by round between a zero instance UID, which is not written, and another one,
        // which is.
        lens->setInstanceUID(MXFUID::fromBytes(Bytes(16, round % 2 ? 0 : 0x5A).data()));
        std::vector<unsigned> cameraTags, lensTags;
// SET is pasted into both the object and its tag list, so camera needs cameraTags and lens needs
// lensTags under exactly these names. Tags are noted in the order of the property list, which is
// the order expected in the coded set.
#define TRELKIT_TEST_FILL(SET, Type, Stem, tag)     \
    if (random.Below(2)) {                           \
        Type value{};                                \
        random.Fill(value);                          \
        SET->set##Stem(value);                       \
        SET##Tags.push_back(tag);                    \
        ++presentSeen;                               \
    }
// The property lists pass five arguments. These two adapters choose the object and drop the
// vocabulary name and the size, which filling does not need.
#define TRELKIT_TEST_FILL_CAMERA(Type, Stem, vocab, tag, bytes) TRELKIT_TEST_FILL(camera, Type, Stem, tag)
#define TRELKIT_TEST_FILL_LENS(Type, Stem, vocab, tag, bytes) TRELKIT_TEST_FILL(lens, Type, Stem, tag)
        TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_TEST_FILL_CAMERA)
        TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_TEST_FILL_LENS)
#undef TRELKIT_TEST_FILL_CAMERA
#undef TRELKIT_TEST_FILL_LENS
#undef TRELKIT_TEST_FILL
        for (uint16_t tag : random.Dark(*camera, cameraFactory.getSetPrimer())) cameraTags.push_back(tag);
        // The instance UID comes first in the coded set, even ahead of lower tags, so its tag goes
        // to the front of the list.
        if (lens->getInstanceUID() != MXFUID::fromBytes(Bytes(16, 0).data())) lensTags.insert(lensTags.begin(), 0x3C0A);
        for (uint16_t tag : random.Dark(*lens, lensFactory.getSetPrimer())) lensTags.push_back(tag);

        // User-defined sets: the private pattern orders its four values after the identifier.
        auto user = UserDefinedAcquisitionMetadata::create();
        user->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
        KLVKey identifier =
            MakeKey({0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1C, 0x20, 0x4F, 0x00, 0x07, 0xF0, 0xC0, 0x11, 0x81});
        // About half of the rounds use the private identifier. The others get a random one, so
        // that the same four values are also written without the special order.
        const bool privateId = random.Below(2) != 0;
        if (!privateId) random.Fill(identifier);
        user->setUDAMSetIdentifier(identifier);
        // No 0x3C0A here, because the instance UID is zero.
        std::vector<unsigned> userTags = {0xE000};
        std::vector<uint16_t> userDark = random.Dark(*user, userFactory.getSetPrimer());
        // This is the order that the hint gives for the private identifier, not ascending. The
        // values are set in both cases, but the tags are expected in this order just for the
        // private one. Each value is the low byte of its tag, so swapped values would show.
        for (uint16_t tag : {0xE203, 0xE201, 0xE202, 0x8007}) {
            user->setDarkProperty(keys::darkKey(tag), Bytes{static_cast<unsigned char>(tag)});
            if (privateId) userTags.push_back(tag);
        }
        // Builds the tags expected in ascending order. Without the private identifier the four
        // tags are sorted in among the random ones: with a random 0x9000 the result is 8007, 9000,
        // E201, E202, E203.
        std::vector<uint16_t> rest = userDark;
        if (!privateId) rest.insert(rest.end(), {0xE203, 0xE201, 0xE202, 0x8007});
        std::sort(rest.begin(), rest.end());
        // Dark may have drawn one of the four tags by chance. The set then holds that property
        // once, with the later value, so its tag must be expected once.
        rest.erase(std::unique(rest.begin(), rest.end()), rest.end());
        for (uint16_t tag : rest) {
            // These were already listed in the private order above and must not be expected a
            // second time.
            if (privateId && (tag == 0xE203 || tag == 0xE201 || tag == 0xE202 || tag == 0x8007)) continue;
            userTags.push_back(tag);
        }

        const MXFMetadataItems items = coder->code({camera, lens, user});
        ASSERT_EQ(items.size(), 3u);
        // The round number is added to the failure text, because the loop goes on after a failed
        // EXPECT.
        EXPECT_EQ(Tags(items[0].second), cameraTags) << round;
        EXPECT_EQ(Tags(items[1].second), lensTags) << round;
        EXPECT_EQ(Tags(items[2].second), userTags) << round;
        // All three sets in one item, as a frame carries them.
        Bytes joined;
        // The packets are simply placed one after another; the length in each one tells the parser
        // where the next begins.
        for (const auto& item : items) joined.insert(joined.end(), item.second.begin(), item.second.end());
        const auto back = parser->parse(One(joined));
        ASSERT_EQ(back.size(), 3u);
        auto cameraBack = boost::dynamic_pointer_cast<CameraUnitMetadata>(back[0]);
        auto lensBack = boost::dynamic_pointer_cast<LensUnitMetadata>(back[1]);
        auto userBack = boost::dynamic_pointer_cast<UserDefinedAcquisitionMetadata>(back[2]);
        ASSERT_TRUE(cameraBack && lensBack && userBack);
        EXPECT_EQ(Differences(*cameraBack, *camera), "") << round;
        EXPECT_EQ(Differences(*lensBack, *lens), "") << round;
        EXPECT_TRUE(lensBack->getInstanceUID() == lens->getInstanceUID());
        EXPECT_TRUE(userBack->getUDAMSetIdentifier().identical(identifier));
        EXPECT_EQ(DarkDifferences(*cameraBack, *camera), "") << round;
        EXPECT_EQ(DarkDifferences(*lensBack, *lens), "") << round;
        EXPECT_EQ(DarkDifferences(*userBack, *user), "") << round;
        // Coding the parsed objects again must give the same bytes, which also covers the order of
        // items and anything not compared field by field above.
        EXPECT_EQ(coder->code(back), items) << round;
        // The list is not cleared between rounds, so it holds the reports so far. Just warnings
        // about the random dark tags are expected; rfind with position 0 tests whether the message
        // starts with this text.
        for (const auto& r : errors->reports) {
            ASSERT_EQ(r.message.rfind("unrecognized acquisition metadata item - ", 0), 0u) << r.message;
        }
    }
    // Guards against a run that tests almost nothing. There are 26 + 12 = 38 properties, each set
    // with even chance, so about 19 per round and 5700 in all; the limit of 5100 leaves ample room
    // for chance.
    EXPECT_GT(presentSeen, 300 * 19 - 600);
}

// ---- The frame reader's view -------------------------------------------------------------------------

TEST_F(Fixture, FrameReaderReadsCodedItems) {
    // Different values are used for neighbouring fields, so that a value read from the wrong item
    // or with its bytes swapped does not match by accident.
    auto camera = CameraUnitMetadata::create();
    camera->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
    camera->setColourCorrectionFilterWheelSetting(7);
    camera->setNeutralDensityFilterWheelSetting(0x0102);
    camera->setCaptureFrameRate({30000, 1001});
    camera->setShutterSpeedAngle(18000);
    camera->setShutterSpeedTime({1, 60});
    camera->setCameraMasterGainAdjustment(-6);
    camera->setISOSensitivity(800);
    camera->setElectricalExtenderMagnification(100);
    camera->setAutoWhiteBalanceMode(2);
    camera->setWhiteBalance(5500);
    camera->setCameraMasterBlackLevel(-3);
    camera->setCameraKneePoint(0x55);
    camera->setCameraKneeSlope({3, 4});
    camera->setCameraLuminanceDynamicRange(600);
    KLVKey gamma;
    // The bytes run from A0 to AF, so a shifted or partly copied key would be noticed.
    for (int i = 0; i < 16; ++i) gamma[i] = static_cast<unsigned char>(0xA0 + i);
    camera->setCaptureGammaEquation(gamma);
    // The colour decisions and the lens attributes have no check of their own below. They are
    // there so that the reader also meets items of variable length between or after those it is
    // asked for.
    camera->setASCCDL(std::vector<Binary16>(3));
    auto lens = LensUnitMetadata::create();
    lens->setInstanceUID(MXFUID::fromBytes(Bytes(16, 0).data()));
    lens->setIrisInFNumber(0x1234);
    lens->setLensAttributes("zoom");

    // One block as a frame carries it, the sets after a run of zeros.
    Bytes block(64, 0);
    for (const auto& item : coder->code({lens, camera})) block.insert(block.end(), item.second.begin(), item.second.end());
    // Fills the block up to the largest size with zeros, so there is also padding after the last
    // set.
    block.resize(CAVCSEIType2::kMaxBlockSize, 0);
    CAVCSEIType2 sei;
    ASSERT_EQ(sei.SetSEIData(block.data(), static_cast<unsigned>(block.size())), 0);
    // As large as the whole block, so either set fits into it whatever size the reader gives.
    Bytes out(block.size());
    ASSERT_GT(sei.GetLensMetadataSize(), 0u);
    ASSERT_EQ(sei.GetLensMetadata(out.data()), 0);
    // Starting from zeroed fields keeps a field that the reader left alone from matching by
    // chance.
    LENS_METATag l{};
    ASSERT_TRUE(sei.GetLensMetaParam(l));
    EXPECT_EQ(l.usIrisFNumber, 0x1234);
    ASSERT_GT(sei.GetCameraMetadataSize(), 0u);
    ASSERT_EQ(sei.GetCameraMetadata(out.data()), 0);
    CAMERA_METATag c{};
    ASSERT_TRUE(sei.GetCameraMetaParam(c));
    EXPECT_EQ(c.ucColorCorrectionFilterWheelSetting, 7);
    EXPECT_EQ(c.usNeutralDensityFilterWheelSetting, 0x0102);
    // Rationals arrive as two separate numbers, numerator first.
    EXPECT_EQ(c.ulCaptureFrameRate[0], 30000u);
    EXPECT_EQ(c.ulCaptureFrameRate[1], 1001u);
    EXPECT_EQ(c.ulShutterSpeedAngle, 18000u);
    EXPECT_EQ(c.ulShutterSpeedTime[0], 1u);
    EXPECT_EQ(c.ulShutterSpeedTime[1], 60u);
    // The reader gives signed values as plain unsigned 16-bit numbers: -6 appears as 65536 - 6, or
    // 0xFFFA. The master black level of -3 appears in the same way as 0xFFFD.
    EXPECT_EQ(c.usCameraMasterGainAdjustment, 0xFFFA);
    EXPECT_EQ(c.usISOSensitivity, 800);
    EXPECT_EQ(c.usElectricalExtenderMagnification, 100);
    EXPECT_EQ(c.ucAutoWhiteBalanceMode, 2);
    EXPECT_EQ(c.usWhiteBalance, 5500);
    EXPECT_EQ(c.usCameraMasterBlackLevel, 0xFFFD);
    EXPECT_EQ(c.usCameraKneePoint, 0x55);
    EXPECT_EQ(c.ulCameraKneeSlope[0], 3u);
    EXPECT_EQ(c.ulCameraKneeSlope[1], 4u);
    EXPECT_EQ(c.usCameraLuminanceDynamicRange, 600);
    // The key is compared as raw bytes, since the reader's record holds it as a plain byte array
    // and not as a KLVKey.
    EXPECT_EQ(std::memcmp(c.ucCaptureGammaEquation, gamma.bytes, 16), 0);
}

}  // namespace
