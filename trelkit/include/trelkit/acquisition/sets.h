// Acquisition metadata sets: how camera and lens were set while a frame was taken, and a
// user-defined set naming a private block whose values travel as dark properties. Each set has a
// factory that reads it from and writes it to a property map; every acquisition set's map also
// receives an order hint listing its keys in declaration order.
#pragma once

#include <string>
#include <vector>

#include "trelkit/metadata/factory.h"
#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/properties.h"

// The property lists below use this name as the type of ColourMatrix.
typedef std::vector<MXFRational> MXFRationalArray;
typedef std::vector<Binary16> Binary16Array;

// 06.0E.2B.34.01.01.01.<version>.<rest>: the labels of the acquisition properties.
constexpr KLVKey acquisitionPropertyKey(unsigned char version, unsigned char b8, unsigned char b9, unsigned char b10,
                                        unsigned char b11, unsigned char b12, unsigned char b13, unsigned char b14,
                                        unsigned char b15) {
    // The seven fixed bytes are followed by the nine arguments, so version lands in byte 7.
    // AutoExposureMode, for example, becomes 06.0E.2B.34.01.01.01.0D.04.20.01.03.01.01.00.00.
    return makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, version, b8, b9, b10, b11, b12, b13, b14, b15});
}

// X(type, accessor stem, vocabulary name, local tag, (label bytes 7 to 15)), in member order.
#define TRELKIT_CAMERA_UNIT_PROPERTIES(X)                                                                           \
    X(KLVKey, AutoExposureMode, autoExposureMode, 0x8100, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00))   \
    X(uint16_t, ExposureIndexOfPhotoMeter, exposureIndexOfPhotoMeter, 0x8115,                                       \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x0C, 0x00, 0x00))                                                       \
    X(uint8_t, AutoFocusSensingAreaSetting, autoFocusSensingAreaSetting, 0x8101,                                    \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x02, 0x00, 0x00))                                                       \
    X(uint8_t, ColourCorrectionFilterWheelSetting, colourCorrectionFilterWheelSetting, 0x8102,                      \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x03, 0x00, 0x00))                                                       \
    X(uint16_t, NeutralDensityFilterWheelSetting, neutralDensityFilterWheelSetting, 0x8103,                         \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00))                                                       \
    X(uint16_t, ImageSensorEffectiveWidth, imageSensorEffectiveWidth, 0x8104,                                       \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00))                                                       \
    X(uint16_t, ImageSensorEffectiveHeight, imageSensorEffectiveHeight, 0x8105,                                     \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x06, 0x00, 0x00))                                                       \
    X(MXFRational, CaptureFrameRate, captureFrameRate, 0x8106, (0x0D, 0x04, 0x01, 0x03, 0x01, 0x03, 0x01, 0x00, 0x00)) \
    X(uint8_t, ImageSensorReadoutMode, imageSensorReadoutMode, 0x8107,                                              \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x07, 0x00, 0x00))                                                       \
    X(uint32_t, ShutterSpeedAngle, shutterSpeedAngle, 0x8108, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x08, 0x00, 0x00)) \
    X(MXFRational, ShutterSpeedTime, shutterSpeedTime, 0x8109, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x08, 0x01, 0x00)) \
    X(int16_t, CameraMasterGainAdjustment, cameraMasterGainAdjustment, 0x810A,                                      \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x09, 0x00, 0x00))                                                       \
    X(uint16_t, ISOSensitivity, isoSensitivity, 0x810B, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x0A, 0x00, 0x00))     \
    X(MXFRationalArray, ColourMatrix, colourMatrix, 0x8118, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x0D, 0x00, 0x00)) \
    X(uint16_t, ElectricalExtenderMagnification, electricalExtenderMagnification, 0x810C,                           \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x01, 0x0B, 0x00, 0x00))                                                       \
    X(uint8_t, AutoWhiteBalanceMode, autoWhiteBalanceMode, 0x810D, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x01, 0x00, 0x00)) \
    X(uint16_t, WhiteBalance, whiteBalance, 0x810E, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x02, 0x00, 0x00))         \
    X(int16_t, CameraMasterBlackLevel, cameraMasterBlackLevel, 0x810F,                                              \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x03, 0x00, 0x00))                                                       \
    X(uint16_t, CameraKneePoint, cameraKneePoint, 0x8110, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x04, 0x00, 0x00))   \
    X(MXFRational, CameraKneeSlope, cameraKneeSlope, 0x8111, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x05, 0x00, 0x00)) \
    X(uint16_t, CameraLuminanceDynamicRange, cameraLuminanceDynamicRange, 0x8112,                                   \
      (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x06, 0x00, 0x00))                                                       \
    X(KLVKey, CaptureGammaEquation, captureGammaEquation, 0x3210, (0x02, 0x04, 0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x00)) \
    X(uint8_t, GammaForCDL, gammaForCDL, 0x8116, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x07, 0x00, 0x00))            \
    X(Binary16Array, ASCCDL, ascCDL, 0x8117, (0x0D, 0x04, 0x20, 0x01, 0x03, 0x02, 0x08, 0x00, 0x00))                \
    X(std::string, CameraSettingFileURI, cameraSettingFileURI, 0x8113, (0x0D, 0x01, 0x02, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00)) \
    X(std::string, CameraAttributes, cameraAttributes, 0x8114, (0x0D, 0x03, 0x02, 0x03, 0x02, 0x02, 0x10, 0x02, 0x00))

// One entry yields a key constant, a member and its accessors, so a property is added or changed
// here only. The label bytes stand in parentheses to pass through the macros as a single argument
// despite their commas. Entries follow the member order and not the tags: 0x8008 and 0x8009 come
// before 0x8001. Sorting them would change the declaration order that the order hint follows.
#define TRELKIT_LENS_UNIT_PROPERTIES(X)                                                                             \
    X(uint16_t, IrisInFNumber, irisInFNumber, 0x8000, (0x0D, 0x04, 0x20, 0x02, 0x02, 0x01, 0x00, 0x00, 0x00))       \
    X(uint16_t, IrisInTNumber, irisInTNumber, 0x8008, (0x0D, 0x04, 0x20, 0x02, 0x02, 0x08, 0x00, 0x00, 0x00))       \
    X(uint16_t, IrisRingPosition, irisRingPosition, 0x8009, (0x0D, 0x04, 0x20, 0x02, 0x02, 0x09, 0x00, 0x00, 0x00)) \
    X(Decimal16, FocusPositionFromImagePlane, focusPositionFromImagePlane, 0x8001,                                  \
      (0x0D, 0x04, 0x20, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00))                                                       \
    X(Decimal16, FocusPositionFromFrontLensVertex, focusPositionFromFrontLensVertex, 0x8002,                        \
      (0x0D, 0x04, 0x20, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00))                                                       \
    X(uint16_t, FocusRingPosition, focusRingPosition, 0x800A, (0x0D, 0x04, 0x20, 0x02, 0x02, 0x0A, 0x00, 0x00, 0x00)) \
    X(bool, MacroSetting, macroSetting, 0x8003, (0x0D, 0x04, 0x20, 0x02, 0x02, 0x04, 0x00, 0x00, 0x00))             \
    X(Decimal16, LensZoom35mmStillCameraEquivalent, lensZoom35mmStillCameraEquivalent, 0x8004,                      \
      (0x0D, 0x04, 0x20, 0x02, 0x02, 0x05, 0x00, 0x00, 0x00))                                                       \
    X(Decimal16, LensZoomActualFocalLength, lensZoomActualFocalLength, 0x8005,                                      \
      (0x0D, 0x04, 0x20, 0x02, 0x02, 0x06, 0x00, 0x00, 0x00))                                                       \
    X(uint16_t, ZoomRingPosition, zoomRingPosition, 0x800B, (0x0D, 0x04, 0x20, 0x02, 0x02, 0x0B, 0x00, 0x00, 0x00)) \
    X(uint16_t, OpticalExtenderMagnification, opticalExtenderMagnification, 0x8006,                                 \
      (0x0D, 0x04, 0x20, 0x02, 0x02, 0x07, 0x00, 0x00, 0x00))                                                       \
    X(std::string, LensAttributes, lensAttributes, 0x8007, (0x0D, 0x03, 0x02, 0x03, 0x02, 0x02, 0x10, 0x01, 0x00))

namespace acquisition_keys {

// Set keys: local sets with 2-byte tags and lengths.
inline constexpr KLVKey LENS_UNIT =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00});
// The three set keys differ in byte 12 alone: 01 for the lens unit, 02 for the camera unit and 7F
// for the user-defined set. A comparison that skips that byte cannot tell them apart.
inline constexpr KLVKey CAMERA_UNIT =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x00});
inline constexpr KLVKey USER_DEFINED =
    makeKLVKey({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01, 0x7F, 0x01, 0x00, 0x00});

// The parenthesised bytes placed after the function name become its argument list. MacroSetting
// thus expands to MXFPropertyKey MacroSetting{0x8003, acquisitionPropertyKey(0x0D, 0x04, ...)}.
// Because the constants are inline, every source file that includes this header shares one object
// for each key.
#define TRELKIT_ACQUISITION_KEY(Type, Stem, vocab, tag, bytes) \
    inline constexpr MXFPropertyKey Stem{tag, acquisitionPropertyKey bytes};
namespace camera {
// The constants bear the bare accessor stems, such as camera::WhiteBalance. The namespace keeps
// them apart from the lens keys should both lists ever use the same stem.
TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_ACQUISITION_KEY)
}
namespace lens {
// Tags have meaning only within their own set: 0x8007 is LensAttributes here, while the private
// user-defined block described below uses the same tag for a value of its own. Look a tag up
// together with its set.
TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_ACQUISITION_KEY)
}
#undef TRELKIT_ACQUISITION_KEY

// This key is written out by hand because the user-defined set has a single known property and so
// no list. Its label is 06.0E.2B.34.01.01.01.0D.04.06.08.05.00.00.00.00.
inline constexpr MXFPropertyKey UDAM_SET_IDENTIFIER{0xE000,
                                                    acquisitionPropertyKey(0x0D, 0x04, 0x06, 0x08, 0x05, 0, 0, 0, 0)};

// 9C.EF.38.E7.D8.04.25.C1.C3.D1.HH.LL.9C.AD.11.E0: an item whose local tag HH.LL no set knows.
KLVKey darkKey(uint16_t tag);
// Byte 7 ignored.
bool isDarkKey(const KLVKey& key);
// The tag is read high byte first from bytes 10 and 11, so E2 followed by 03 gives 0xE203. Nothing
// here tests the other bytes; for a key that is not dark the result is just two bytes of its
// label, so ask isDarkKey first.
inline uint16_t darkKeyTag(const KLVKey& key) { return static_cast<uint16_t>(key[10] << 8 | key[11]); }

// 96.69.08.00.46.78.03.1C.20.4F.xx.xx.F0.C0.11.81, all other bytes exact: a private block whose four
// values (tags E203, E201, E202, 8007) the order hint lists.
bool isPrivateUserDefinedIdentifier(const KLVKey& identifier);

}  // namespace acquisition_keys

// The common base of the acquisition sets; no factory creates it.
class AcquisitionMetadataObject : public MetadataRoot {
public:
    AcquisitionMetadataObject() = default;
    // The destructor overrides a virtual one, so a set held as a MetadataRoot or as this base is
    // destroyed as its real type.
    ~AcquisitionMetadataObject() override;
};

// The adjacent string literals join into one name, so WhiteBalance in the camera set gets
// "CameraUnitMetadata.whiteBalance". The member name is built as m_ plus the stem and must stay in
// step with the member macro below.
#define TRELKIT_ACQUISITION_ACCESSORS(Set, Type, Stem, vocab) \
    TRELKIT_OPTIONAL_VALUE(Type, Stem, m_##Stem, #Set "." #vocab)
// WhiteBalance, for example, becomes OptionalValue<uint16_t> m_WhiteBalance. The vocabulary name,
// tag and bytes go unused, but a macro handed to a list has to accept all five arguments.
#define TRELKIT_ACQUISITION_MEMBER(Type, Stem, vocab, tag, bytes) OptionalValue<Type> m_##Stem;

// The class holds values only; keys, tags and reading or writing a property map are the business
// of CameraUnitMetadataFactory. Every property is an OptionalValue, so each can be missing
// independently of the others.
class CameraUnitMetadata : public AcquisitionMetadataObject {
public:
    CameraUnitMetadata() = default;
    ~CameraUnitMetadata() override;
    static boost::shared_ptr<CameraUnitMetadata> create();

// This wrapper exists to supply the set's name, which the list does not carry, and to drop the tag
// and the label bytes.
#define TRELKIT_CAMERA_ACCESSORS(Type, Stem, vocab, tag, bytes) \
    TRELKIT_ACQUISITION_ACCESSORS(CameraUnitMetadata, Type, Stem, vocab)
    // The expansion happens on this line, so removing the wrapper macro straight after it does no
    // harm. It also keeps the name from being picked up by another class.
    TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_CAMERA_ACCESSORS)
#undef TRELKIT_CAMERA_ACCESSORS

private:
    // This second pass over the same list declares the storage behind the accessors above; using
    // one list for both keeps types and names in agreement.
    TRELKIT_CAMERA_UNIT_PROPERTIES(TRELKIT_ACQUISITION_MEMBER)
};

// Built in the same way as the camera set, from the lens list. The three distances and focal
// lengths that need a wide range are not plain integers: see the Decimal16 entries of the list.
class LensUnitMetadata : public AcquisitionMetadataObject {
public:
    LensUnitMetadata() = default;
    ~LensUnitMetadata() override;
    static boost::shared_ptr<LensUnitMetadata> create();

#define TRELKIT_LENS_ACCESSORS(Type, Stem, vocab, tag, bytes) \
    TRELKIT_ACQUISITION_ACCESSORS(LensUnitMetadata, Type, Stem, vocab)
    TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_LENS_ACCESSORS)
#undef TRELKIT_LENS_ACCESSORS

private:
    // This is the last use of the member macro. It is undefined after the class, so a further set
    // built from a list has to be declared before that point.
    TRELKIT_LENS_UNIT_PROPERTIES(TRELKIT_ACQUISITION_MEMBER)
};

#undef TRELKIT_ACQUISITION_MEMBER
#undef TRELKIT_ACQUISITION_ACCESSORS

// The identifier is always held (16 zero bytes after construction).
class UserDefinedAcquisitionMetadata : public AcquisitionMetadataObject {
public:
    UserDefinedAcquisitionMetadata() = default;
    ~UserDefinedAcquisitionMetadata() override;
    static boost::shared_ptr<UserDefinedAcquisitionMetadata> create();

    // Unlike the properties of the other two sets, this one is declared as a required value and
    // its member is a bare KLVKey, so there is no state for "not set". Zero bytes have to be read
    // as a value.
    TRELKIT_REQUIRED_VALUE(KLVKey, UDAMSetIdentifier, m_UDAMSetIdentifier)

private:
    // There is no initialiser here and the constructor is defaulted, so the zero bytes come from
    // KLVKey's own default construction. If that type ever stops clearing itself, this member
    // needs an initialiser.
    KLVKey m_UDAMSetIdentifier;
};

// Parses and codes the MetadataRoot part of every acquisition set.
class AcquisitionMetadataObjectFactory : public MetadataRootFactory {
public:
    // Each concrete factory overrides this again with its own class. Without that override a set
    // would be reported under the type of the common base.
    const std::type_info& getType() const override { return typeid(AcquisitionMetadataObject); }
    // The object arrives already created, as a pointer to the root type, and is filled from the
    // map. References met on the way go into the caller's list rather than into a return value.
    void parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                         dangling_refs_t& references) override;
    // This is the opposite direction: the object is const and only read, and the results are added
    // to the two containers the caller passes in.
    void codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                        MXFCodedChildren& children) override;
};

class CameraUnitMetadataFactory : public AcquisitionMetadataObjectFactory {
public:
    CameraUnitMetadataFactory();
    // The return type has to stay the pointer to MetadataRoot. Smart pointers to related classes
    // are not covariant, so an override returning boost::shared_ptr<CameraUnitMetadata> would not
    // compile; the new object's pointer is converted on return instead.
    boost::shared_ptr<MetadataRoot> create() override { return CameraUnitMetadata::create(); }
    // This type must name the class that create() makes; change the two together.
    const std::type_info& getType() const override { return typeid(CameraUnitMetadata); }
    TRELKIT_SET_FACTORY_STEPS
};

class LensUnitMetadataFactory : public AcquisitionMetadataObjectFactory {
public:
    LensUnitMetadataFactory();
    boost::shared_ptr<MetadataRoot> create() override { return LensUnitMetadata::create(); }
    const std::type_info& getType() const override { return typeid(LensUnitMetadata); }
    TRELKIT_SET_FACTORY_STEPS
};

// It handles the set whose only declared property is the identifier. The values of a private block
// are not members of the object; they travel as dark properties under keys made from their tags.
class UserDefinedAcquisitionMetadataFactory : public AcquisitionMetadataObjectFactory {
public:
    UserDefinedAcquisitionMetadataFactory();
    boost::shared_ptr<MetadataRoot> create() override { return UserDefinedAcquisitionMetadata::create(); }
    const std::type_info& getType() const override { return typeid(UserDefinedAcquisitionMetadata); }
    TRELKIT_SET_FACTORY_STEPS
};
