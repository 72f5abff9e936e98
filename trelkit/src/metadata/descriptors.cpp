/*
 * Translates the descriptor classes to and from MXF property maps through a chain of factories
 * that follows the class hierarchy. A factory deals with the properties its own class adds and
 * calls the next base for the rest, down to MetadataObjectFactory. Parsing takes the own
 * properties first and the base afterwards; coding takes the base first, so properties and
 * children are coded from the most general class to the most specific. The macros keep the rows of
 * both directions alike, and a property needs three entries that agree: in the constructor, in
 * parseProperties and in codeProperties.
 */
#include "trelkit/metadata/descriptors.h"

#include <boost/make_shared.hpp>

#include "trelkit/metadata/keys.h"
#include "trelkit/metadata/value_coding.h"

namespace keys = mxfkeys;

// Both destructors are defined out of line, so they are compiled once, in this unit.
GenericDescriptor::~GenericDescriptor() = default;
FileDescriptor::~FileDescriptor() = default;

// The create functions hand out shared ownership from the start. The constructors have to be
// accessible to make_shared, which builds the object and its reference count in one allocation.
boost::shared_ptr<PictureDescriptor> PictureDescriptor::create() { return boost::make_shared<PictureDescriptor>(); }
boost::shared_ptr<CDCIPictureDescriptor> CDCIPictureDescriptor::create() {
    return boost::make_shared<CDCIPictureDescriptor>();
}
boost::shared_ptr<RGBAPictureDescriptor> RGBAPictureDescriptor::create() {
    return boost::make_shared<RGBAPictureDescriptor>();
}
boost::shared_ptr<SoundDescriptor> SoundDescriptor::create() { return boost::make_shared<SoundDescriptor>(); }
boost::shared_ptr<DataDescriptor> DataDescriptor::create() { return boost::make_shared<DataDescriptor>(); }
boost::shared_ptr<MultipleDescriptor> MultipleDescriptor::create() { return boost::make_shared<MultipleDescriptor>(); }

// One property row of a set, in a factory's parseProperties or codeProperties: `set` is the cast
// object, NS the key namespace, Set.name the name in messages, Name the accessor suffix.
#define PARSE_REQUIRED(T, NS, Set, name, Name)                                                    \
    parseValue<T>(properties, keys::NS::name.key, #Set "." #name, true,                          \
                  [&](const T& value) { set->set##Name(value); })
// Differs from PARSE_REQUIRED only in passing false, which lets the property be missing. With
// FileDescriptor, codec and Codec it reads keys::fileDescriptor::codec.key, reports as
// "FileDescriptor.codec" and calls setCodec. The lambda refers to the local set, so it is valid
// only while parseProperties runs. A type with a comma of its own, such as a map, would be split
// into two macro arguments.
#define PARSE_OPTIONAL(T, NS, Set, name, Name)                                                    \
    parseValue<T>(properties, keys::NS::name.key, #Set "." #name, false,                         \
                  [&](const T& value) { set->set##Name(value); })
// Calls the getter without asking whether a value is present, so a required property must be set
// before coding. No type is named here: it comes from the getter and has to agree with the T used
// for the same property when parsing.
#define CODE_REQUIRED(NS, name, Name) codeValue(properties, keys::NS::name.key, set->get##Name())
// Expands to a plain if without braces, so it belongs on a line of its own: an else written after
// it would attach to this if. An absent property calls no getter and adds nothing to the map.
#define CODE_OPTIONAL(NS, name, Name) \
    if (set->has##Name()) codeValue(properties, keys::NS::name.key, set->get##Name())

// ---- Generic and file descriptors ----------------------------------------------------------------

GenericDescriptorFactory::GenericDescriptorFactory() {
    // These two keys are registered for every descriptor factory built on this one, because base
    // constructors run first.
    addToPrimer(keys::genericDescriptor::locators);
    addToPrimer(keys::genericDescriptor::genericSubDescriptors);
}

const KLVKey& GenericDescriptorFactory::getSetKey() const { return keys::sets::GenericDescriptor; }

// Handles the two object arrays that all the descriptors share. Nothing is inserted here: the UIDs
// are recorded together with the insert function that will take the resolved object, which is why
// set is passed on as a shared pointer.
void GenericDescriptorFactory::parseProperties(const MXFPropertyMap& properties,
                                               boost::shared_ptr<MetadataRoot> object, dangling_refs_t& references) {
    auto set = castTo<GenericDescriptor>(object, "object is a GenericDescriptor");
    // A batch of no UIDs records nothing: the array stays absent.
    recordReferences(properties, keys::genericDescriptor::locators.key, "GenericDescriptor.locators", set,
                     &GenericDescriptor::insertLocatorAt, references, false);
    // These sub-descriptors are separate from MultipleDescriptor.subDescriptors, with their own
    // key and insert function; a multiple descriptor can carry both.
    recordReferences(properties, keys::genericDescriptor::genericSubDescriptors.key,
                     "GenericDescriptor.genericSubDescriptors", set, &GenericDescriptor::insertGenericSubDescriptorAt,
                     references, false);
    // The descriptor part of the parse chain ends here. A derived factory has read its own
    // properties by the time this call is reached.
    MetadataObjectFactory::parseProperties(properties, object, references);
}

void GenericDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                              MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<GenericDescriptor>(object, "object is a GenericDescriptor");
    MetadataObjectFactory::codeProperties(object, properties, children);
    // An array without elements is left out, as on parsing. Locators are coded before the generic
    // sub-descriptors, and that is also the order in which their objects go to children.
    if (set->hasLocators()) {
        codeStrongReferences(properties, keys::genericDescriptor::locators.key, "GenericDescriptor.locator",
                             set->getLocatorCount(), [&](unsigned long index) { return set->getLocatorAt(index); },
                             children);
    }
    // The presence test and the count belong to the same array; the lambda is the means by which
    // codeStrongReferences fetches an element by its index.
    if (set->hasGenericSubDescriptors()) {
        codeStrongReferences(properties, keys::genericDescriptor::genericSubDescriptors.key,
                             "GenericDescriptor.genericSubDescriptor", set->getGenericSubDescriptorCount(),
                             [&](unsigned long index) { return set->getGenericSubDescriptorAt(index); }, children);
    }
}

FileDescriptorFactory::FileDescriptorFactory() {
    // The braces form an initializer list of MXFPropertyKey, so every entry must have that exact
    // type. The entries are copied into it and stay valid for the length of the loop.
    for (const MXFPropertyKey& property : {keys::fileDescriptor::linkedTrackID, keys::fileDescriptor::sampleRate,
                                           keys::fileDescriptor::containerDuration,
                                           keys::fileDescriptor::essenceContainer, keys::fileDescriptor::codec}) {
        addToPrimer(property);
    }
}

const KLVKey& FileDescriptorFactory::getSetKey() const { return keys::sets::FileDescriptor; }

// The sample rate and the essence container are required, the other three properties optional. A
// picture, sound, data or multiple descriptor reaches this method through its own factory, so
// these rules hold for all of them.
void FileDescriptorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    auto set = castTo<FileDescriptor>(object, "object is a FileDescriptor");
    PARSE_OPTIONAL(unsigned int, fileDescriptor, FileDescriptor, linkedTrackID, LinkedTrackID);
    PARSE_REQUIRED(MXFRational, fileDescriptor, FileDescriptor, sampleRate, SampleRate);
    PARSE_OPTIONAL(long long, fileDescriptor, FileDescriptor, containerDuration, ContainerDuration);
    // The essence container is read as a KLVKey but the codec below as an MXFUID. T selects how
    // the value is decoded, so the two types are not interchangeable even though both act as
    // identifiers.
    PARSE_REQUIRED(KLVKey, fileDescriptor, FileDescriptor, essenceContainer, EssenceContainer);
    PARSE_OPTIONAL(MXFUID, fileDescriptor, FileDescriptor, codec, Codec);
    GenericDescriptorFactory::parseProperties(properties, object, references);
}

void FileDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    auto set = castTo<FileDescriptor>(object, "object is a FileDescriptor");
    // The base step comes first so that locators and generic sub-descriptors are in children
    // before a derived factory adds its own. MultipleDescriptorFactory depends on this order.
    GenericDescriptorFactory::codeProperties(object, properties, children);
    CODE_OPTIONAL(fileDescriptor, linkedTrackID, LinkedTrackID);
    // A zero rate is still written, since no presence test is made for a required property. The
    // track ID above is written only if it was set.
    CODE_REQUIRED(fileDescriptor, sampleRate, SampleRate);
    CODE_OPTIONAL(fileDescriptor, containerDuration, ContainerDuration);
    CODE_REQUIRED(fileDescriptor, essenceContainer, EssenceContainer);
    CODE_OPTIONAL(fileDescriptor, codec, Codec);
}

// ---- Picture descriptor --------------------------------------------------------------------------

PictureDescriptorFactory::PictureDescriptorFactory() {
    namespace p = keys::pictureDescriptor;
    // The list has 26 keys, one for each PARSE row and each CODE row below. Keep the three in step
    // when a property is added or removed.
    for (const MXFPropertyKey& property :
         {p::signalStandard, p::frameLayout, p::storedWidth, p::storedHeight, p::storedF2Offset, p::sampledWidth,
          p::sampledHeight, p::sampledXOffset, p::sampledYOffset, p::displayHeight, p::displayWidth,
          p::displayXOffset, p::displayYOffset, p::displayF2Offset, p::aspectRatio, p::activeFormatDescriptor,
          p::videoLineMap, p::alphaTransparency, p::captureGamma, p::imageAlignmentOffset, p::imageStartOffset,
          p::imageEndOffset, p::fieldDominance, p::pictureEssenceCoding, p::codingEquations, p::colourPrimaries}) {
        addToPrimer(property);
    }
}

const KLVKey& PictureDescriptorFactory::getSetKey() const { return keys::sets::PictureDescriptor; }

// Five of the properties are required: the frame layout, the stored width and height, the aspect
// ratio and the video line map. The others may be missing, and their has methods then keep them
// out of the coded set.
void PictureDescriptorFactory::parseProperties(const MXFPropertyMap& properties,
                                               boost::shared_ptr<MetadataRoot> object, dangling_refs_t& references) {
    auto set = castTo<PictureDescriptor>(object, "object is a PictureDescriptor");
    PARSE_OPTIONAL(unsigned char, pictureDescriptor, PictureDescriptor, signalStandard, SignalStandard);
    PARSE_REQUIRED(unsigned char, pictureDescriptor, PictureDescriptor, frameLayout, FrameLayout);
    PARSE_REQUIRED(unsigned int, pictureDescriptor, PictureDescriptor, storedWidth, StoredWidth);
    PARSE_REQUIRED(unsigned int, pictureDescriptor, PictureDescriptor, storedHeight, StoredHeight);
    // The field 2, X and Y offsets are signed, so they can be negative. Widths, heights and the
    // three image offsets further down are unsigned; changing the type of a row changes how its
    // value is decoded.
    PARSE_OPTIONAL(int, pictureDescriptor, PictureDescriptor, storedF2Offset, StoredF2Offset);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, sampledWidth, SampledWidth);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, sampledHeight, SampledHeight);
    PARSE_OPTIONAL(int, pictureDescriptor, PictureDescriptor, sampledXOffset, SampledXOffset);
    PARSE_OPTIONAL(int, pictureDescriptor, PictureDescriptor, sampledYOffset, SampledYOffset);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, displayHeight, DisplayHeight);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, displayWidth, DisplayWidth);
    PARSE_OPTIONAL(int, pictureDescriptor, PictureDescriptor, displayXOffset, DisplayXOffset);
    PARSE_OPTIONAL(int, pictureDescriptor, PictureDescriptor, displayYOffset, DisplayYOffset);
    PARSE_OPTIONAL(int, pictureDescriptor, PictureDescriptor, displayF2Offset, DisplayF2Offset);
    PARSE_REQUIRED(MXFRational, pictureDescriptor, PictureDescriptor, aspectRatio, AspectRatio);
    PARSE_OPTIONAL(unsigned char, pictureDescriptor, PictureDescriptor, activeFormatDescriptor, ActiveFormatDescriptor);
    // The whole array is one property value, passed to the setter as a vector in a single call,
    // unlike the reference arrays, which are filled element by element.
    PARSE_REQUIRED(std::vector<int>, pictureDescriptor, PictureDescriptor, videoLineMap, VideoLineMap);
    PARSE_OPTIONAL(unsigned char, pictureDescriptor, PictureDescriptor, alphaTransparency, AlphaTransparency);
    PARSE_OPTIONAL(KLVKey, pictureDescriptor, PictureDescriptor, captureGamma, CaptureGamma);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, imageAlignmentOffset, ImageAlignmentOffset);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, imageStartOffset, ImageStartOffset);
    PARSE_OPTIONAL(unsigned int, pictureDescriptor, PictureDescriptor, imageEndOffset, ImageEndOffset);
    PARSE_OPTIONAL(unsigned char, pictureDescriptor, PictureDescriptor, fieldDominance, FieldDominance);
    PARSE_OPTIONAL(KLVKey, pictureDescriptor, PictureDescriptor, pictureEssenceCoding, PictureEssenceCoding);
    PARSE_OPTIONAL(KLVKey, pictureDescriptor, PictureDescriptor, codingEquations, CodingEquations);
    PARSE_OPTIONAL(KLVKey, pictureDescriptor, PictureDescriptor, colourPrimaries, ColourPrimaries);
    FileDescriptorFactory::parseProperties(properties, object, references);
}

// The generic and file properties are in the map before the first picture row runs. CDCI and RGBA
// factories call this method in turn, so a row added here appears in their sets too.
void PictureDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                              MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<PictureDescriptor>(object, "object is a PictureDescriptor");
    FileDescriptorFactory::codeProperties(object, properties, children);
    CODE_OPTIONAL(pictureDescriptor, signalStandard, SignalStandard);
    CODE_REQUIRED(pictureDescriptor, frameLayout, FrameLayout);
    CODE_REQUIRED(pictureDescriptor, storedWidth, StoredWidth);
    CODE_REQUIRED(pictureDescriptor, storedHeight, StoredHeight);
    CODE_OPTIONAL(pictureDescriptor, storedF2Offset, StoredF2Offset);
    CODE_OPTIONAL(pictureDescriptor, sampledWidth, SampledWidth);
    CODE_OPTIONAL(pictureDescriptor, sampledHeight, SampledHeight);
    CODE_OPTIONAL(pictureDescriptor, sampledXOffset, SampledXOffset);
    CODE_OPTIONAL(pictureDescriptor, sampledYOffset, SampledYOffset);
    CODE_OPTIONAL(pictureDescriptor, displayHeight, DisplayHeight);
    CODE_OPTIONAL(pictureDescriptor, displayWidth, DisplayWidth);
    CODE_OPTIONAL(pictureDescriptor, displayXOffset, DisplayXOffset);
    CODE_OPTIONAL(pictureDescriptor, displayYOffset, DisplayYOffset);
    CODE_OPTIONAL(pictureDescriptor, displayF2Offset, DisplayF2Offset);
    CODE_REQUIRED(pictureDescriptor, aspectRatio, AspectRatio);
    CODE_OPTIONAL(pictureDescriptor, activeFormatDescriptor, ActiveFormatDescriptor);
    // The line map is written whatever its length, because no presence test stands before it.
    CODE_REQUIRED(pictureDescriptor, videoLineMap, VideoLineMap);
    CODE_OPTIONAL(pictureDescriptor, alphaTransparency, AlphaTransparency);
    CODE_OPTIONAL(pictureDescriptor, captureGamma, CaptureGamma);
    CODE_OPTIONAL(pictureDescriptor, imageAlignmentOffset, ImageAlignmentOffset);
    CODE_OPTIONAL(pictureDescriptor, imageStartOffset, ImageStartOffset);
    CODE_OPTIONAL(pictureDescriptor, imageEndOffset, ImageEndOffset);
    CODE_OPTIONAL(pictureDescriptor, fieldDominance, FieldDominance);
    CODE_OPTIONAL(pictureDescriptor, pictureEssenceCoding, PictureEssenceCoding);
    CODE_OPTIONAL(pictureDescriptor, codingEquations, CodingEquations);
    CODE_OPTIONAL(pictureDescriptor, colourPrimaries, ColourPrimaries);
}

// ---- CDCI and RGBA picture descriptors -----------------------------------------------------------

CDCIPictureDescriptorFactory::CDCIPictureDescriptorFactory() {
    namespace c = keys::cdciPictureDescriptor;
    // Ten keys are added to those of the bases. Counting the constructors in the chain, a CDCI
    // factory registers 2 generic, 5 file, 26 picture and these 10 keys, 43 in all, besides
    // whatever MetadataObjectFactory adds.
    for (const MXFPropertyKey& property :
         {c::componentDepth, c::horizontalSubsampling, c::verticalSubsampling, c::colourSiting, c::reversedByteOrder,
          c::paddingBits, c::alphaSamplingDepth, c::blackReferenceLevel, c::whiteReferenceLevel, c::colourRange}) {
        addToPrimer(property);
    }
}

const KLVKey& CDCIPictureDescriptorFactory::getSetKey() const { return keys::sets::CDCIPictureDescriptor; }

// Only the component depth and the horizontal subsampling are required at this level. With two
// from the file descriptor and five from the picture descriptor, a CDCI set has nine required
// properties in the descriptor chain.
void CDCIPictureDescriptorFactory::parseProperties(const MXFPropertyMap& properties,
                                                   boost::shared_ptr<MetadataRoot> object,
                                                   dangling_refs_t& references) {
    auto set = castTo<CDCIPictureDescriptor>(object, "object is a CDCIPictureDescriptor");
    PARSE_REQUIRED(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, componentDepth, ComponentDepth);
    PARSE_REQUIRED(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, horizontalSubsampling,
                   HorizontalSubsampling);
    PARSE_OPTIONAL(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, verticalSubsampling,
                   VerticalSubsampling);
    PARSE_OPTIONAL(unsigned char, cdciPictureDescriptor, CDCIPictureDescriptor, colourSiting, ColourSiting);
    PARSE_OPTIONAL(bool, cdciPictureDescriptor, CDCIPictureDescriptor, reversedByteOrder, ReversedByteOrder);
    // The padding is a signed 16-bit value on the usual platforms, while the depths and levels
    // around it are unsigned.
    PARSE_OPTIONAL(short, cdciPictureDescriptor, CDCIPictureDescriptor, paddingBits, PaddingBits);
    PARSE_OPTIONAL(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, alphaSamplingDepth, AlphaSamplingDepth);
    PARSE_OPTIONAL(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, blackReferenceLevel,
                   BlackReferenceLevel);
    PARSE_OPTIONAL(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, whiteReferenceLevel,
                   WhiteReferenceLevel);
    PARSE_OPTIONAL(unsigned int, cdciPictureDescriptor, CDCIPictureDescriptor, colourRange, ColourRange);
    PictureDescriptorFactory::parseProperties(properties, object, references);
}

void CDCIPictureDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                  MXFPropertyMap& properties, MXFCodedChildren& children) {
    // The cast repeats at each level of the chain because each method needs the object as its own
    // class to reach the accessors. All of these pointers share the one object.
    auto set = castTo<CDCIPictureDescriptor>(object, "object is a CDCIPictureDescriptor");
    PictureDescriptorFactory::codeProperties(object, properties, children);
    CODE_REQUIRED(cdciPictureDescriptor, componentDepth, ComponentDepth);
    CODE_REQUIRED(cdciPictureDescriptor, horizontalSubsampling, HorizontalSubsampling);
    CODE_OPTIONAL(cdciPictureDescriptor, verticalSubsampling, VerticalSubsampling);
    CODE_OPTIONAL(cdciPictureDescriptor, colourSiting, ColourSiting);
    // The test is for presence, not for the value: a byte order flag that was set to false is
    // still written.
    CODE_OPTIONAL(cdciPictureDescriptor, reversedByteOrder, ReversedByteOrder);
    CODE_OPTIONAL(cdciPictureDescriptor, paddingBits, PaddingBits);
    CODE_OPTIONAL(cdciPictureDescriptor, alphaSamplingDepth, AlphaSamplingDepth);
    CODE_OPTIONAL(cdciPictureDescriptor, blackReferenceLevel, BlackReferenceLevel);
    CODE_OPTIONAL(cdciPictureDescriptor, whiteReferenceLevel, WhiteReferenceLevel);
    CODE_OPTIONAL(cdciPictureDescriptor, colourRange, ColourRange);
}

RGBAPictureDescriptorFactory::RGBAPictureDescriptorFactory() {
    namespace r = keys::rgbaPictureDescriptor;
    // Eight keys, each with a row in both methods below; the picture, file and generic keys were
    // registered by the base constructors.
    for (const MXFPropertyKey& property :
         {r::componentMaxReferenceLevel, r::componentMinReferenceLevel, r::alphaMaxReferenceLevel,
          r::alphaMinReferenceLevel, r::scanningDirection, r::pixelLayout, r::palette, r::paletteLayout}) {
        addToPrimer(property);
    }
}

const KLVKey& RGBAPictureDescriptorFactory::getSetKey() const { return keys::sets::RGBAPictureDescriptor; }

// The pixel layout is the one required property added here. The reference levels, the scanning
// direction and the palette may be missing, and nothing at this level ties one of them to another.
void RGBAPictureDescriptorFactory::parseProperties(const MXFPropertyMap& properties,
                                                   boost::shared_ptr<MetadataRoot> object,
                                                   dangling_refs_t& references) {
    auto set = castTo<RGBAPictureDescriptor>(object, "object is a RGBAPictureDescriptor");
    PARSE_OPTIONAL(unsigned int, rgbaPictureDescriptor, RGBAPictureDescriptor, componentMaxReferenceLevel,
                   ComponentMaxReferenceLevel);
    PARSE_OPTIONAL(unsigned int, rgbaPictureDescriptor, RGBAPictureDescriptor, componentMinReferenceLevel,
                   ComponentMinReferenceLevel);
    PARSE_OPTIONAL(unsigned int, rgbaPictureDescriptor, RGBAPictureDescriptor, alphaMaxReferenceLevel,
                   AlphaMaxReferenceLevel);
    PARSE_OPTIONAL(unsigned int, rgbaPictureDescriptor, RGBAPictureDescriptor, alphaMinReferenceLevel,
                   AlphaMinReferenceLevel);
    PARSE_OPTIONAL(unsigned char, rgbaPictureDescriptor, RGBAPictureDescriptor, scanningDirection, ScanningDirection);
    PARSE_REQUIRED(RGBALayout, rgbaPictureDescriptor, RGBAPictureDescriptor, pixelLayout, PixelLayout);
    // The palette is taken as raw bytes, without regard to the palette layout. That layout is a
    // separate optional property of the same type as the pixel layout, so either of the two can be
    // present without the other.
    PARSE_OPTIONAL(std::vector<unsigned char>, rgbaPictureDescriptor, RGBAPictureDescriptor, palette, Palette);
    PARSE_OPTIONAL(RGBALayout, rgbaPictureDescriptor, RGBAPictureDescriptor, paletteLayout, PaletteLayout);
    PictureDescriptorFactory::parseProperties(properties, object, references);
}

// CDCI and RGBA are siblings: both continue with the picture factory and neither sees the
// properties of the other.
void RGBAPictureDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                                  MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<RGBAPictureDescriptor>(object, "object is a RGBAPictureDescriptor");
    PictureDescriptorFactory::codeProperties(object, properties, children);
    CODE_OPTIONAL(rgbaPictureDescriptor, componentMaxReferenceLevel, ComponentMaxReferenceLevel);
    CODE_OPTIONAL(rgbaPictureDescriptor, componentMinReferenceLevel, ComponentMinReferenceLevel);
    CODE_OPTIONAL(rgbaPictureDescriptor, alphaMaxReferenceLevel, AlphaMaxReferenceLevel);
    CODE_OPTIONAL(rgbaPictureDescriptor, alphaMinReferenceLevel, AlphaMinReferenceLevel);
    CODE_OPTIONAL(rgbaPictureDescriptor, scanningDirection, ScanningDirection);
    CODE_REQUIRED(rgbaPictureDescriptor, pixelLayout, PixelLayout);
    CODE_OPTIONAL(rgbaPictureDescriptor, palette, Palette);
    CODE_OPTIONAL(rgbaPictureDescriptor, paletteLayout, PaletteLayout);
}

// ---- Sound, data and multiple descriptors --------------------------------------------------------

SoundDescriptorFactory::SoundDescriptorFactory() {
    namespace s = keys::soundDescriptor;
    // Sound skips the picture level, so its factory registers these eight keys on top of the five
    // file and two generic ones.
    for (const MXFPropertyKey& property : {s::audioSamplingRate, s::locked, s::audioReferenceLevel,
                                           s::electroSpatialFormulation, s::channelCount, s::quantizationBits,
                                           s::dialNorm, s::soundEssenceCompression}) {
        addToPrimer(property);
    }
}

const KLVKey& SoundDescriptorFactory::getSetKey() const { return keys::sets::SoundDescriptor; }

// Half of the eight properties are required: the sampling rate, the locked flag, the channel count
// and the quantization bits. The audio sampling rate is a property apart from the sample rate that
// the file descriptor step reads afterwards, and both must be there.
void SoundDescriptorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                             dangling_refs_t& references) {
    auto set = castTo<SoundDescriptor>(object, "object is a SoundDescriptor");
    PARSE_REQUIRED(MXFRational, soundDescriptor, SoundDescriptor, audioSamplingRate, AudioSamplingRate);
    PARSE_REQUIRED(bool, soundDescriptor, SoundDescriptor, locked, Locked);
    // The reference level and the dialNorm value are read as signed char, so that negative levels
    // keep their sign. With unsigned char, a level of -20 would come out as 236.
    PARSE_OPTIONAL(signed char, soundDescriptor, SoundDescriptor, audioReferenceLevel, AudioReferenceLevel);
    PARSE_OPTIONAL(unsigned char, soundDescriptor, SoundDescriptor, electroSpatialFormulation,
                   ElectroSpatialFormulation);
    PARSE_REQUIRED(unsigned int, soundDescriptor, SoundDescriptor, channelCount, ChannelCount);
    PARSE_REQUIRED(unsigned int, soundDescriptor, SoundDescriptor, quantizationBits, QuantizationBits);
    PARSE_OPTIONAL(signed char, soundDescriptor, SoundDescriptor, dialNorm, DialNorm);
    PARSE_OPTIONAL(KLVKey, soundDescriptor, SoundDescriptor, soundEssenceCompression, SoundEssenceCompression);
    FileDescriptorFactory::parseProperties(properties, object, references);
}

void SoundDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                            MXFCodedChildren& children) {
    auto set = castTo<SoundDescriptor>(object, "object is a SoundDescriptor");
    FileDescriptorFactory::codeProperties(object, properties, children);
    CODE_REQUIRED(soundDescriptor, audioSamplingRate, AudioSamplingRate);
    // Locked is required, so false is written as a value in its own right and is not the same as
    // leaving the property out.
    CODE_REQUIRED(soundDescriptor, locked, Locked);
    CODE_OPTIONAL(soundDescriptor, audioReferenceLevel, AudioReferenceLevel);
    CODE_OPTIONAL(soundDescriptor, electroSpatialFormulation, ElectroSpatialFormulation);
    CODE_REQUIRED(soundDescriptor, channelCount, ChannelCount);
    CODE_REQUIRED(soundDescriptor, quantizationBits, QuantizationBits);
    CODE_OPTIONAL(soundDescriptor, dialNorm, DialNorm);
    CODE_OPTIONAL(soundDescriptor, soundEssenceCompression, SoundEssenceCompression);
}

// The VBI and ANC factories build on this one, so they get this key without registering it
// themselves.
DataDescriptorFactory::DataDescriptorFactory() { addToPrimer(keys::dataDescriptor::dataEssenceCoding); }

const KLVKey& DataDescriptorFactory::getSetKey() const { return keys::sets::DataDescriptor; }

// With no coding given, the object is still valid at this level, since the one property added is
// optional. The required ones come from the file descriptor step that follows.
void DataDescriptorFactory::parseProperties(const MXFPropertyMap& properties, boost::shared_ptr<MetadataRoot> object,
                                            dangling_refs_t& references) {
    auto set = castTo<DataDescriptor>(object, "object is a DataDescriptor");
    PARSE_OPTIONAL(KLVKey, dataDescriptor, DataDescriptor, dataEssenceCoding, DataEssenceCoding);
    FileDescriptorFactory::parseProperties(properties, object, references);
}

void DataDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object, MXFPropertyMap& properties,
                                           MXFCodedChildren& children) {
    auto set = castTo<DataDescriptor>(object, "object is a DataDescriptor");
    // The VBI and ANC factories call this method after their own class check, so the data essence
    // coding is written for their sets as well.
    FileDescriptorFactory::codeProperties(object, properties, children);
    CODE_OPTIONAL(dataDescriptor, dataEssenceCoding, DataEssenceCoding);
}

// The one added key is for a reference array; the multiple descriptor has no plain values of its
// own.
MultipleDescriptorFactory::MultipleDescriptorFactory() { addToPrimer(keys::multipleDescriptor::subDescriptors); }

const KLVKey& MultipleDescriptorFactory::getSetKey() const { return keys::sets::MultipleDescriptor; }

void MultipleDescriptorFactory::parseProperties(const MXFPropertyMap& properties,
                                                boost::shared_ptr<MetadataRoot> object, dangling_refs_t& references) {
    auto set = castTo<MultipleDescriptor>(object, "object is a MultipleDescriptor");
    // The sub-descriptors are only recorded here and inserted when the references are resolved.
    // Until then the object has none, so its count must not be relied on during parsing. The
    // closing true makes the array required, unlike the two arrays of the generic descriptor.
    recordReferences(properties, keys::multipleDescriptor::subDescriptors.key, "MultipleDescriptor.subDescriptors",
                     set, &MultipleDescriptor::insertSubDescriptorAt, references, true);
    FileDescriptorFactory::parseProperties(properties, object, references);
}

// The base step has already listed the locators and generic sub-descriptors: the model coder
// takes them before the file descriptors.
void MultipleDescriptorFactory::codeProperties(boost::shared_ptr<MetadataRoot const> object,
                                               MXFPropertyMap& properties, MXFCodedChildren& children) {
    auto set = castTo<MultipleDescriptor>(object, "object is a MultipleDescriptor");
    FileDescriptorFactory::codeProperties(object, properties, children);
    // There is no presence test, in keeping with the required mark on parsing, so this runs even
    // for a count of zero. Placing it after the base call puts these objects behind the locators
    // and generic sub-descriptors: with one of each, the order is locator, generic sub-descriptor,
    // sub-descriptor.
    codeStrongReferences(properties, keys::multipleDescriptor::subDescriptors.key, "MultipleDescriptor.subDescriptor",
                         set->getSubDescriptorCount(), [&](unsigned long index) { return set->getSubDescriptorAt(index); },
                         children);
}
