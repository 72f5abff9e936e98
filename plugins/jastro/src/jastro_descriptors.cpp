// Essence descriptors of the clip's tracks, and the bounds boxes of its pictures.
#include <cstring>
#include <limits>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "frame/aaf_smart_pointer.h"
#include "frame/lorncheck.h"
#include "jastro_aaf.h"
#include "mxf/mx_importer.h"

namespace Vesk::Impl {

namespace {

// Describes the essence of picture and sound tracks for the AAF clip. BuildPictureDescriptor and
// BuildSoundDescriptor read the track's media object, create one file descriptor, fill it through
// its several interfaces and, as the last step, append it to the clip's multiple descriptor. For
// pictures, ComputeBoundsBox derives a box centred on the origin from aspect ratio and display
// size, and SetBoundsBoxes defines a record type for it and stores it in three properties.
// Failures are thrown, so callers need a guard such as the one in ClipTrack::AddToMobs.
struct Label {
    uint8_t bytes[16];
};

// Picture coding codes 2 to 12.
const Label kCompressionLabels[] = {
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x01, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x03, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x04, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x07, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x08, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x09, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x10, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x11, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x12, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0a, 0x04, 0x01, 0x02, 0x02, 0x71, 0x13, 0x00, 0x00}},
    {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d, 0x04, 0x01, 0x02, 0x02, 0x71, 0x16, 0x00, 0x00}},
};

// Written as the gamma of pictures whose transfer code is 5; others get none.
const Label kGammaLabel = {
    {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0c, 0x0e, 0x17, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01}};

// Identifies the record type of four rationals that RegisterBoundsBoxType sets up; the three ids
// below are the properties that hold a value of it.
constexpr aafUID_t kAAFTypeID_QuorrelBoundsBox = {0x0e040301, 0x0200, 0x0000,
                                                   {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x01}};
constexpr aafUID_t kAAFPropID_DIDEssenceBox = {0x0e040101, 0x0101, 0x0107,
                                                {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01}};
constexpr aafUID_t kAAFPropID_DIDSourceBox = {0x0e040101, 0x0101, 0x0108,
                                               {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01}};
constexpr aafUID_t kAAFPropID_DIDValidBox = {0x0e040101, 0x0101, 0x0106,
                                              {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01}};

// The highest code accepted, and the one that selects an RGBA descriptor instead of a CDCI one.
constexpr uint32_t kRGBACoding = 12;

// 32-bit signed arithmetic that wraps instead of overflowing (file values reach it unchecked).
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Dividing the smallest int32 by -1 would overflow, so that divisor is handled as an unsigned
// negation, which wraps. The divisor must not be 0; Reduced sorts that case out beforehand.
int32_t Div(int32_t n, int32_t d) {
    if (d == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(n));
    return n / d;
}

// n/d reduced only when d divides n; a zero d halves n.
BoundsRational Reduced(int32_t n, int32_t d) {
    if (d == 0) return {Div(n, 2), 0};
    // The test for -1 has to come before the remainder, which overflows for the smallest int32
    // just as the division does. 14400/16 becomes 900/1, while 6/4 stays 6/4.
    if (d == -1 || n % d == 0) return {Div(n, d), 1};
    return {n, d};
}

// The upper 16 bits are the numerator: 0x00100009 gives 16/9.
aafRational_t Rational(uint32_t packed) {
    return {static_cast<aafInt32>(packed >> 16), static_cast<aafInt32>(packed & 0xFFFF)};
}

}  // namespace

// The two halves of the label change places: bytes 8 to 15 fill the three number fields, high byte
// first, and bytes 0 to 7 go unchanged into Data4. The first compression label gives Data1 =
// 0x04010202, Data2 = 0x7101 and Data3 = 0.
aafUID_t LabelToAUID(const uint8_t label[16]) {
    aafUID_t id{};
    id.Data1 = uint32_t(label[8]) << 24 | uint32_t(label[9]) << 16 | uint32_t(label[10]) << 8 | label[11];
    id.Data2 = static_cast<uint16_t>(label[12] << 8 | label[13]);
    id.Data3 = static_cast<uint16_t>(label[14] << 8 | label[15]);
    std::memcpy(id.Data4, label, 8);
    return id;
}

aafUID_t CompressionLabelForCoding(uint32_t coding) {
    if (coding < 2 || coding > 12) return aafUID_t{};
    // Code 2 is entry 0 and code 12 is entry 10, the last, so a new code needs both a table entry
    // and a wider range check.
    return LabelToAUID(kCompressionLabels[coding - 2].bytes);
}

// The width is k * w / (6 * m), and the height follows from it by the aspect ratio. 1920 x 1080 at
// 16:9 has k = 9600 and m = 1920, so the width is 18432000/11520 = 1600, the height 9 * 1600 / 16
// = 900 and the position -800, -450.
BoundsBox ComputeBoundsBox(uint32_t packedAspect, uint32_t displayWidth, uint32_t displayHeight) {
    const int32_t a = static_cast<int32_t>(packedAspect >> 16), b = static_cast<int32_t>(packedAspect & 0xFFFF);
    const int32_t w = static_cast<int32_t>(displayWidth), h = static_cast<int32_t>(displayHeight);
    // Compares the pixel count with a reference chosen by height: 720 x 576 gives 1.0 and 720 x
    // 486 gives 349920/345600 = 1.0125, both within the limits.
    const double area = static_cast<double>(Mul(w, h)) / (h < 487 ? 345600.0 : 414720.0);
    const bool areaFits = area > 0.85 && area < 1.15;
    // Used when no case below applies: five sixths of a unit per pixel, so 960 x 720 at 4:3
    // becomes 800 x 600.
    int32_t k = 5, m = 1;
    if (a == 4 && b == 3) {
        // With m = w the picture width cancels out: every size that fits is 7200/6 = 1200 wide and
        // 900 high.
        if (areaFits) k = 7200, m = w;
    } else if (a == 16 && b == 9) {
        const bool known = (w == 1920 && h == 1080) || (w == 1280 && h == 720) || (w == 1440 && h == 1080) ||
                           (w == 1280 && h == 1080);
        if (known) {
            k = 9600, m = w;
        } else if (areaFits) {
            // Here m is fixed, so the box narrows with the picture. A width of 720 gives 1600,
            // while 704 gives 6758400/4320, which does not divide evenly and stays a fraction; the
            // height still reduces to 880.
            k = 9600, m = 720;
        }
    }
    BoundsBox box;
    box.width = Reduced(Mul(k, w), Mul(6, m));
    // Works on the fraction already stored in the width, as the positions do on width and height,
    // so the order of these four lines matters.
    box.height = Reduced(Mul(b, box.width.numerator), Mul(a, box.width.denominator));
    box.positionX = Reduced(Mul(-1, box.width.numerator), Mul(2, box.width.denominator));
    box.positionY = Reduced(Mul(-1, box.height.numerator), Mul(2, box.height.denominator));
    return box;
}

// Only initializes the record; SetBoundsBoxes registers it with the dictionary afterwards.
void RegisterBoundsBoxType(IAAFDictionary* dictionary, IAAFTypeDefRecord* record) {
    // Holds the references for the raw pointers in `types`, so it has to live until Initialize has
    // returned.
    IAAFSmartPointer<IAAFTypeDef> members[4];
    IAAFTypeDef* types[4];
    for (int i = 0; i < 4; ++i) {
        lorncheck(dictionary->LookupTypeDef(kAAFTypeID_Rational, &members[i]));
        types[i] = members[i];
    }
    static const wchar_t* const kNames[4] = {L"PositionX", L"PositionY", L"Width", L"Height"};
    aafString_t names[4];
    for (int i = 0; i < 4; ++i) names[i] = const_cast<aafString_t>(kNames[i]);
    lorncheck(record->Initialize(kAAFTypeID_QuorrelBoundsBox, types, names, 4, L"BoundsBox"));
}

// The same box goes into all three properties. The record type must be initialized and registered
// before the properties that use it are defined.
void SetBoundsBoxes(IAAFDictionary* dictionary, IAAFDigitalImageDescriptor* descriptor, const BoundsBox& box) {
    IAAFSmartPointer<IAAFClassDef> classDef;
    lorncheck(dictionary->LookupClassDef(AUID_AAFDigitalImageDescriptor, &classDef));
    IAAFSmartPointer<IUnknown> created;
    lorncheck(dictionary->CreateMetaInstance(AUID_AAFTypeDefinitionRecord, IID_IAAFTypeDefRecord, &created));
    auto record = Query<IAAFTypeDefRecord>(created, IID_IAAFTypeDefRecord);
    RegisterBoundsBoxType(dictionary, record);
    auto recordType = Query<IAAFTypeDef>(record, IID_IAAFTypeDef);
    lorncheck(dictionary->RegisterTypeDef(recordType));

    // PositionX, PositionY, Width, Height: four rationals of 32-bit numerator and denominator.
    int32_t values[8] = {box.positionX.numerator, box.positionX.denominator, box.positionY.numerator,
                         box.positionY.denominator, box.width.numerator,     box.width.denominator,
                         box.height.numerator,    box.height.denominator};
    auto object = Query<IAAFObject>(descriptor, IID_IAAFObject);
    const struct {
        const aafUID_t* id;
        const wchar_t* name;
    } kProperties[] = {{&kAAFPropID_DIDEssenceBox, L"EssenceBox"},
                       {&kAAFPropID_DIDSourceBox, L"SourceBox"},
                       {&kAAFPropID_DIDValidBox, L"ValidBox"}};
    for (const auto& property : kProperties) {
        IAAFSmartPointer<IAAFPropertyDef> propertyDef;
        lorncheck(classDef->RegisterOptionalPropertyDef(*property.id, property.name, recordType, &propertyDef));
        // Each rational is two int32 values, 8 bytes, so four of them make the 32 bytes of
        // `values`. The layout has to be known before CreateValueFromStruct reads the array.
        aafUInt32 offsets[4] = {0, 8, 16, 24};
        lorncheck(record->RegisterMembers(offsets, 4, 32));
        IAAFSmartPointer<IAAFPropertyValue> value;
        lorncheck(record->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(values), sizeof values, &value));
        lorncheck(object->SetPropertyValue(propertyDef, value));
    }
}

}  // namespace Vesk::Impl

namespace MXF {

using namespace Vesk::Impl;

void ClipTrack::BuildPictureDescriptor(IAAFDictionary* dictionary, IAAFMultipleDescriptor* multiple,
                                       int64_t clipLength) const {
    const auto* picture = dynamic_cast<const Timeline::MTPictureMedia*>(media);
    // Also reached when there is no media object at all, since the cast of a null pointer is null;
    // `media` can therefore be used below.
    if (picture == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    const uint32_t coding = media->GetCoding();
    // Checked before anything is created, so the all-zero result of CompressionLabelForCoding is
    // not written here.
    if (coding < 2 || coding > kRGBACoding) throw static_cast<int>(kUnknownPictureCoding);

    IAAFSmartPointer<IUnknown> created;
    if (coding == kRGBACoding) {
        lorncheck(dictionary->CreateInstance(AUID_AAFRGBADescriptor, IID_IAAFRGBADescriptor, &created));
        auto rgba = Query<IAAFRGBADescriptor>(created, IID_IAAFRGBADescriptor);
        // 10 + 10 + 10 + 2 = 32 bits per pixel; the remaining entries only fill the array up to
        // its eight places.
        aafRGBAComponent_t layout[8] = {{kAAFCompRed, 10}, {kAAFCompGreen, 10}, {kAAFCompBlue, 10},
                                        {kAAFCompFill, 2}, {kAAFCompNull, 0},   {kAAFCompNone, 0},
                                        {kAAFCompNone, 0}, {kAAFCompNone, 0}};
        lorncheck(rgba->SetPixelLayout(8, layout));
    } else {
        lorncheck(dictionary->CreateInstance(AUID_AAFCDCIDescriptor, IID_IAAFCDCIDescriptor, &created));
        lorncheck(Query<IAAFCDCIDescriptor>(created, IID_IAAFCDCIDescriptor)->Initialize());
    }
    // Both are views of the one object in `created`, so the settings below land in the same
    // descriptor.
    auto image = Query<IAAFDigitalImageDescriptor>(created, IID_IAAFDigitalImageDescriptor);
    auto file = Query<IAAFFileDescriptor>(created, IID_IAAFFileDescriptor);
    lorncheck(file->SetSampleRate(aafRational_t{static_cast<aafInt32>(editRateNumerator),
                                                static_cast<aafInt32>(editRateDenominator)}));
    lorncheck(file->SetLength(clipLength));
    lorncheck(image->SetCompression(CompressionLabelForCoding(coding)));
    lorncheck(image->SetImageAspectRatio(Rational(picture->GetAspectRatio())));

    const uint32_t storedHeight = picture->GetStoredHeight(), storedWidth = picture->GetStoredWidth();
    const uint32_t displayHeight = picture->GetDisplayHeight(), displayWidth = picture->GetDisplayWidth();
    // RGBA pictures are described as full frames even when the media says interlaced.
    const bool fields = coding != kRGBACoding && picture->IsInterlaced();
    const uint32_t divisor = fields ? 2 : 1;
    // With separate fields the height is that of one field: 1088 stored lines become 544. The
    // width is never halved.
    lorncheck(image->SetStoredView(storedHeight / divisor, storedWidth));
    // Only a difference in height leads to a display view; a difference in width alone does not.
    if (storedHeight != displayHeight) {
        lorncheck(image->SetDisplayView(displayHeight / divisor, displayWidth, 0, picture->GetDisplayYOffset()));
    }
    if (coding == kRGBACoding) {
        aafInt32 lineMap[2] = {42, 0};
        lorncheck(image->SetVideoLineMap(2, lineMap));
        lorncheck(image->SetFrameLayout(kAAFFullFrame));
        lorncheck(image->SetImageAlignmentFactor(1));
    } else {
        lorncheck(image->SetFrameLayout(fields ? kAAFSeparateFields : kAAFFullFrame));
    }
    // Takes the full display height, not the field height, since ComputeBoundsBox recognizes sizes
    // such as 1920 x 1080 by whole frames.
    SetBoundsBoxes(dictionary, image,
                   ComputeBoundsBox(picture->GetAspectRatio(), picture->GetDisplayWidth(), picture->GetDisplayHeight()));
    if (picture->GetTransferCode() == 5) {
        lorncheck(image->SetGamma(LabelToAUID(kGammaLabel.bytes)));
    }
    lorncheck(multiple->AppendFileDescriptor(file));
}

void ClipTrack::BuildSoundDescriptor(IAAFDictionary* dictionary, IAAFMultipleDescriptor* multiple) const {
    const auto* sound = dynamic_cast<const Timeline::MTSoundMedia*>(media);
    if (sound == nullptr) throw static_cast<int>(LORN_E_UNEXPECTED);
    const uint32_t rate = sound->GetSampleRate();
    const uint32_t n = rate >> 16;
    const uint32_t bits = sound->GetQuantizationBits(), channels = sound->GetChannelCount();

    IAAFSmartPointer<IUnknown> created;
    lorncheck(dictionary->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor, &created));
    auto pcm = Query<IAAFPCMDescriptor>(created, IID_IAAFPCMDescriptor);
    lorncheck(pcm->Initialize());
    // Whole bytes per sample, as the media model counts them: 20-bit sound takes three.
    const uint32_t blockAlign = (bits + 7) / 8 * channels;
    lorncheck(pcm->SetBlockAlign(static_cast<aafUInt16>(blockAlign)));
    // Uses the numerator of the rate alone, which is the byte rate when the denominator is 1:
    // 48000/1 with 20 bits and two channels has a block of 6 bytes and 288000 bytes per second.
    lorncheck(pcm->SetAverageBPS(n * blockAlign));
    auto soundDescriptor = Query<IAAFSoundDescriptor>(created, IID_IAAFSoundDescriptor);
    lorncheck(soundDescriptor->SetChannelCount(channels));
    lorncheck(soundDescriptor->SetAudioSamplingRate(Rational(rate)));
    lorncheck(soundDescriptor->SetQuantizationBits(bits));
    auto file = Query<IAAFFileDescriptor>(created, IID_IAAFFileDescriptor);
    // Sound is counted in audio samples, where pictures use the track's edit rate. The length
    // below therefore goes through SoundSamples, with the edit rate packed again as numerator and
    // denominator of 16 bits each.
    lorncheck(file->SetSampleRate(Rational(rate)));
    lorncheck(file->SetLength(
        SoundSamples(rate, media->GetDuration(), editRateNumerator << 16 | (editRateDenominator & 0xFFFF))));
    lorncheck(multiple->AppendFileDescriptor(file));
}

}  // namespace MXF
