// Essence descriptors: the abstract generic descriptor (locators and sub-descriptors) and file
// descriptor (linked track, sample rate, container duration, container label, codec), and the
// concrete picture, CDCI, RGBA, sound, data and multiple descriptors. A multiple descriptor owns an
// ordered array of further file descriptors. Properties are taken as they come: nothing compares
// one with another.
#pragma once

#include <vector>

#include "trelkit/metadata/locators.h"
#include "trelkit/metadata/properties.h"
#include "trelkit/metadata/values.h"

// Describes essence in layers. The generic base owns optional lists of locators and
// sub-descriptors, the file level adds rate, container label and track link, and the picture,
// sound, data and multiple descriptors add their own values. Required values are plain members
// with a start value and no absent state; optional ones keep track of whether they were set and
// carry a property name. A multiple descriptor groups further file descriptors as its children.
// The factories follow the same tree, so a change to a base factory's constructor also reaches the
// descriptors beneath it.
class GenericDescriptor : public MetadataObject {
public:
    GenericDescriptor() = default;
    ~GenericDescriptor() override;

    // Absent until the first insertion; an emptied array stays present.
    void insertLocatorAt(unsigned long index, boost::shared_ptr<GenericLocator> locator) {
        m_Locators.insertAt(*this, index, locator);
    }
    void addLocator(boost::shared_ptr<GenericLocator> locator) { m_Locators.add(*this, locator); }
    // Later entries move up by one. To empty a list of two, remove index 0 twice or go from the
    // highest index down.
    void removeLocatorAt(unsigned long index) { m_Locators.removeAt(*this, index, kLocators); }
    boost::shared_ptr<GenericLocator> getLocatorAt(unsigned long index) { return m_Locators.getAt(index, kLocators); }
    boost::shared_ptr<GenericLocator const> getLocatorAt(unsigned long index) const {
        return m_Locators.getAt(index, kLocators);
    }
    // A present list can have a count of 0, so the count does not replace hasLocators().
    unsigned long getLocatorCount() const { return m_Locators.getCount(kLocators); }
    // Drops the list itself, not just its entries: hasLocators() is false afterwards, but stays
    // true when the locators are taken out one by one.
    void removeLocators() { m_Locators.remove(*this); }
    bool hasLocators() const { return m_Locators.has(); }

    // Not to be confused with MultipleDescriptor::insertSubDescriptorAt(): that list holds file
    // descriptors, this one SubDescriptor objects, and a multiple descriptor has both.
    void insertGenericSubDescriptorAt(unsigned long index, boost::shared_ptr<SubDescriptor> subDescriptor) {
        m_SubDescriptors.insertAt(*this, index, subDescriptor);
    }
    void addGenericSubDescriptor(boost::shared_ptr<SubDescriptor> subDescriptor) {
        m_SubDescriptors.add(*this, subDescriptor);
    }
    // As with the locators, removing the last entry leaves an empty list present.
    void removeGenericSubDescriptorAt(unsigned long index) { m_SubDescriptors.removeAt(*this, index, kSubDescriptors); }
    boost::shared_ptr<SubDescriptor> getGenericSubDescriptorAt(unsigned long index) {
        return m_SubDescriptors.getAt(index, kSubDescriptors);
    }
    boost::shared_ptr<SubDescriptor const> getGenericSubDescriptorAt(unsigned long index) const {
        return m_SubDescriptors.getAt(index, kSubDescriptors);
    }
    unsigned long getGenericSubDescriptorCount() const { return m_SubDescriptors.getCount(kSubDescriptors); }
    void removeGenericSubDescriptors() { m_SubDescriptors.remove(*this); }
    bool hasGenericSubDescriptors() const { return m_SubDescriptors.has(); }

private:
    // Shared by the calls that work on a present list, so the property is spelled the same in all
    // of them.
    static constexpr const char* kLocators = "GenericDescriptor.locators";
    static constexpr const char* kSubDescriptors = "GenericDescriptor.genericSubDescriptors";

    // The two lists are independent: adding a locator leaves the sub-descriptors absent.
    OptionalStrongReferenceArray<GenericLocator> m_Locators;
    OptionalStrongReferenceArray<SubDescriptor> m_SubDescriptors;
};

// The common level of the picture, sound, data and multiple descriptors and the type a
// MultipleDescriptor stores, so an object of any class derived from it can be a child there. It
// has no create() of its own.
class FileDescriptor : public GenericDescriptor {
public:
    FileDescriptor() = default;
    ~FileDescriptor() override;

    // The ID is a plain number that is not resolved here. Removing it differs from storing 0,
    // which counts as a value.
    TRELKIT_OPTIONAL_VALUE(unsigned int, LinkedTrackID, m_LinkedTrackID, "FileDescriptor.linkedTrackID")
    TRELKIT_REQUIRED_VALUE(MXFRational, SampleRate, m_SampleRate)
    TRELKIT_OPTIONAL_VALUE(long long, ContainerDuration, m_ContainerDuration, "FileDescriptor.containerDuration")
    TRELKIT_REQUIRED_VALUE(KLVKey, EssenceContainer, m_EssenceContainer)
    TRELKIT_OPTIONAL_VALUE(MXFUID, Codec, m_Codec, "FileDescriptor.codec")

private:
    OptionalValue<unsigned int> m_LinkedTrackID;
    // Test the denominator before dividing, as it is 0 until a rate is assigned.
    MXFRational m_SampleRate;  // 0/0
    // Absent means that no length is given, which a stored 0 could not express.
    OptionalValue<long long> m_ContainerDuration;
    // A plain member, so unlike the codec below it keeps no record of whether it was ever
    // assigned.
    KLVKey m_EssenceContainer;
    OptionalValue<MXFUID> m_Codec;
};

// Concrete in itself and also the base of the CDCI and RGBA descriptors. A cast to
// PictureDescriptor accepts all three; compare typeid where the plain class alone is meant.
class PictureDescriptor : public FileDescriptor {
public:
    static boost::shared_ptr<PictureDescriptor> create();

    // The stored, sampled and display values are set one by one, with no check that one area fits
    // inside another, so change them as a group.
    TRELKIT_OPTIONAL_VALUE(unsigned char, SignalStandard, m_SignalStandard, "PictureDescriptor.signalStandard")
    TRELKIT_REQUIRED_VALUE(unsigned char, FrameLayout, m_FrameLayout)
    TRELKIT_REQUIRED_VALUE(unsigned int, StoredWidth, m_StoredWidth)
    TRELKIT_REQUIRED_VALUE(unsigned int, StoredHeight, m_StoredHeight)
    TRELKIT_OPTIONAL_VALUE(int, StoredF2Offset, m_StoredF2Offset, "PictureDescriptor.storedF2Offset")
    TRELKIT_OPTIONAL_VALUE(unsigned int, SampledWidth, m_SampledWidth, "PictureDescriptor.sampledWidth")
    TRELKIT_OPTIONAL_VALUE(unsigned int, SampledHeight, m_SampledHeight, "PictureDescriptor.sampledHeight")
    TRELKIT_OPTIONAL_VALUE(int, SampledXOffset, m_SampledXOffset, "PictureDescriptor.sampledXOffset")
    TRELKIT_OPTIONAL_VALUE(int, SampledYOffset, m_SampledYOffset, "PictureDescriptor.sampledYOffset")
    TRELKIT_OPTIONAL_VALUE(unsigned int, DisplayHeight, m_DisplayHeight, "PictureDescriptor.displayHeight")
    TRELKIT_OPTIONAL_VALUE(unsigned int, DisplayWidth, m_DisplayWidth, "PictureDescriptor.displayWidth")
    TRELKIT_OPTIONAL_VALUE(int, DisplayXOffset, m_DisplayXOffset, "PictureDescriptor.displayXOffset")
    TRELKIT_OPTIONAL_VALUE(int, DisplayYOffset, m_DisplayYOffset, "PictureDescriptor.displayYOffset")
    TRELKIT_OPTIONAL_VALUE(int, DisplayF2Offset, m_DisplayF2Offset, "PictureDescriptor.displayF2Offset")
    TRELKIT_REQUIRED_VALUE(MXFRational, AspectRatio, m_AspectRatio)
    TRELKIT_OPTIONAL_VALUE(unsigned char, ActiveFormatDescriptor, m_ActiveFormatDescriptor,
                           "PictureDescriptor.activeFormatDescriptor")
    TRELKIT_REQUIRED_VALUE(std::vector<int>, VideoLineMap, m_VideoLineMap)
    TRELKIT_OPTIONAL_VALUE(unsigned char, AlphaTransparency, m_AlphaTransparency, "PictureDescriptor.alphaTransparency")
    TRELKIT_OPTIONAL_VALUE(KLVKey, CaptureGamma, m_CaptureGamma, "PictureDescriptor.captureGamma")
    TRELKIT_OPTIONAL_VALUE(unsigned int, ImageAlignmentOffset, m_ImageAlignmentOffset,
                           "PictureDescriptor.imageAlignmentOffset")
    TRELKIT_OPTIONAL_VALUE(unsigned int, ImageStartOffset, m_ImageStartOffset, "PictureDescriptor.imageStartOffset")
    TRELKIT_OPTIONAL_VALUE(unsigned int, ImageEndOffset, m_ImageEndOffset, "PictureDescriptor.imageEndOffset")
    TRELKIT_OPTIONAL_VALUE(unsigned char, FieldDominance, m_FieldDominance, "PictureDescriptor.fieldDominance")
    TRELKIT_OPTIONAL_VALUE(KLVKey, PictureEssenceCoding, m_PictureEssenceCoding,
                           "PictureDescriptor.pictureEssenceCoding")
    TRELKIT_OPTIONAL_VALUE(KLVKey, CodingEquations, m_CodingEquations, "PictureDescriptor.codingEquations")
    TRELKIT_OPTIONAL_VALUE(KLVKey, ColourPrimaries, m_ColourPrimaries, "PictureDescriptor.colourPrimaries")

private:
    OptionalValue<unsigned char> m_SignalStandard;
    // Starts at 255, the top of an 8-bit unsigned char, not at 0 like the stored sizes, so a zero
    // test does not find an unset layout.
    unsigned char m_FrameLayout = 255;
    unsigned int m_StoredWidth = 0;
    unsigned int m_StoredHeight = 0;
    OptionalValue<int> m_StoredF2Offset;
    // Width and height are separate optionals, so one can be present without the other; test both
    // before computing an area.
    OptionalValue<unsigned int> m_SampledWidth;
    OptionalValue<unsigned int> m_SampledHeight;
    // Offsets are signed while sizes are not. Convert before mixing them: with 32-bit integers, -1
    // added to an unsigned 0 wraps to 4294967295.
    OptionalValue<int> m_SampledXOffset;
    OptionalValue<int> m_SampledYOffset;
    // Height comes before width here, the reverse of the stored and sampled pairs.
    OptionalValue<unsigned int> m_DisplayHeight;
    OptionalValue<unsigned int> m_DisplayWidth;
    OptionalValue<int> m_DisplayXOffset;
    OptionalValue<int> m_DisplayYOffset;
    OptionalValue<int> m_DisplayF2Offset;
    MXFRational m_AspectRatio;  // 0/0
    OptionalValue<unsigned char> m_ActiveFormatDescriptor;
    // The braces make two elements of value 0, whereas std::vector<int>(0, 0) would be empty. The
    // property takes a vector of any length, so check size() before reading the second entry.
    std::vector<int> m_VideoLineMap{0, 0};
    OptionalValue<unsigned char> m_AlphaTransparency;
    OptionalValue<KLVKey> m_CaptureGamma;
    OptionalValue<unsigned int> m_ImageAlignmentOffset;
    OptionalValue<unsigned int> m_ImageStartOffset;
    OptionalValue<unsigned int> m_ImageEndOffset;
    OptionalValue<unsigned char> m_FieldDominance;
    // Whether a label is present is kept beside the key, so no key value has to be reserved to
    // mean unset.
    OptionalValue<KLVKey> m_PictureEssenceCoding;
    OptionalValue<KLVKey> m_CodingEquations;
    OptionalValue<KLVKey> m_ColourPrimaries;
};

// Adds depth, subsampling and reference levels to the picture values. Depth and horizontal
// subsampling have no absent state and start at 0, so a producer has to assign both.
class CDCIPictureDescriptor : public PictureDescriptor {
public:
    static boost::shared_ptr<CDCIPictureDescriptor> create();

    TRELKIT_REQUIRED_VALUE(unsigned int, ComponentDepth, m_ComponentDepth)
    TRELKIT_REQUIRED_VALUE(unsigned int, HorizontalSubsampling, m_HorizontalSubsampling)
    TRELKIT_OPTIONAL_VALUE(unsigned int, VerticalSubsampling, m_VerticalSubsampling,
                           "CDCIPictureDescriptor.verticalSubsampling")
    TRELKIT_OPTIONAL_VALUE(unsigned char, ColourSiting, m_ColourSiting, "CDCIPictureDescriptor.colourSiting")
    TRELKIT_OPTIONAL_VALUE(bool, ReversedByteOrder, m_ReversedByteOrder, "CDCIPictureDescriptor.reversedByteOrder")
    TRELKIT_OPTIONAL_VALUE(short, PaddingBits, m_PaddingBits, "CDCIPictureDescriptor.paddingBits")
    TRELKIT_OPTIONAL_VALUE(unsigned int, AlphaSamplingDepth, m_AlphaSamplingDepth,
                           "CDCIPictureDescriptor.alphaSamplingDepth")
    TRELKIT_OPTIONAL_VALUE(unsigned int, BlackReferenceLevel, m_BlackReferenceLevel,
                           "CDCIPictureDescriptor.blackReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned int, WhiteReferenceLevel, m_WhiteReferenceLevel,
                           "CDCIPictureDescriptor.whiteReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned int, ColourRange, m_ColourRange, "CDCIPictureDescriptor.colourRange")

private:
    unsigned int m_ComponentDepth = 0;
    // Read together with the vertical factor: 2 and 1 is 4:2:2 sampling, 2 and 2 is 4:2:0. Check
    // for 0 before dividing a width by it.
    unsigned int m_HorizontalSubsampling = 0;
    // Optional although its horizontal partner is required, so readers need a path for a missing
    // vertical factor.
    OptionalValue<unsigned int> m_VerticalSubsampling;
    OptionalValue<unsigned char> m_ColourSiting;
    // Has three states: absent, false and true. Test for presence before the value, since absent
    // is not a stored false.
    OptionalValue<bool> m_ReversedByteOrder;
    // The one signed number in this class; a negative value turns into a large one if it is copied
    // to an unsigned type.
    OptionalValue<short> m_PaddingBits;
    OptionalValue<unsigned int> m_AlphaSamplingDepth;
    // The levels go with the component depth: 8-bit video commonly uses 16 and 235, 10-bit video
    // 64 and 940. Nothing here rescales them when the depth changes.
    OptionalValue<unsigned int> m_BlackReferenceLevel;
    OptionalValue<unsigned int> m_WhiteReferenceLevel;
    OptionalValue<unsigned int> m_ColourRange;
};

// Describes pixels by a component layout, not by subsampling. It is a sibling of
// CDCIPictureDescriptor, so a dynamic pointer cast from one to the other gives null.
class RGBAPictureDescriptor : public PictureDescriptor {
public:
    static boost::shared_ptr<RGBAPictureDescriptor> create();

    TRELKIT_OPTIONAL_VALUE(unsigned int, ComponentMaxReferenceLevel, m_ComponentMaxReferenceLevel,
                           "RGBAPictureDescriptor.componentMaxReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned int, ComponentMinReferenceLevel, m_ComponentMinReferenceLevel,
                           "RGBAPictureDescriptor.componentMinReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned int, AlphaMaxReferenceLevel, m_AlphaMaxReferenceLevel,
                           "RGBAPictureDescriptor.alphaMaxReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned int, AlphaMinReferenceLevel, m_AlphaMinReferenceLevel,
                           "RGBAPictureDescriptor.alphaMinReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned char, ScanningDirection, m_ScanningDirection,
                           "RGBAPictureDescriptor.scanningDirection")
    TRELKIT_REQUIRED_VALUE(RGBALayout, PixelLayout, m_PixelLayout)
    TRELKIT_OPTIONAL_VALUE(std::vector<unsigned char>, Palette, m_Palette, "RGBAPictureDescriptor.palette")
    TRELKIT_OPTIONAL_VALUE(RGBALayout, PaletteLayout, m_PaletteLayout, "RGBAPictureDescriptor.paletteLayout")

private:
    // The four levels are separate optionals, so a maximum can be present without its minimum.
    OptionalValue<unsigned int> m_ComponentMaxReferenceLevel;
    OptionalValue<unsigned int> m_ComponentMinReferenceLevel;
    OptionalValue<unsigned int> m_AlphaMaxReferenceLevel;
    OptionalValue<unsigned int> m_AlphaMinReferenceLevel;
    OptionalValue<unsigned char> m_ScanningDirection;
    // Required, while the palette's layout of the same type is optional: a picture without a
    // palette needs just this one.
    RGBALayout m_PixelLayout;
    // Raw bytes that need m_PaletteLayout to be understood. The two are separate optionals, so set
    // and remove them together. An empty palette still counts as present.
    OptionalValue<std::vector<unsigned char>> m_Palette;
    OptionalValue<RGBALayout> m_PaletteLayout;
};

// Has its own audio sampling rate beside the SampleRate inherited from FileDescriptor; setting one
// leaves the other as it was.
class SoundDescriptor : public FileDescriptor {
public:
    static boost::shared_ptr<SoundDescriptor> create();

    TRELKIT_REQUIRED_VALUE(MXFRational, AudioSamplingRate, m_AudioSamplingRate)
    TRELKIT_REQUIRED_VALUE(bool, Locked, m_Locked)
    TRELKIT_OPTIONAL_VALUE(signed char, AudioReferenceLevel, m_AudioReferenceLevel,
                           "SoundDescriptor.audioReferenceLevel")
    TRELKIT_OPTIONAL_VALUE(unsigned char, ElectroSpatialFormulation, m_ElectroSpatialFormulation,
                           "SoundDescriptor.electroSpatialFormulation")
    TRELKIT_REQUIRED_VALUE(unsigned, ChannelCount, m_ChannelCount)
    TRELKIT_REQUIRED_VALUE(unsigned, QuantizationBits, m_QuantizationBits)
    TRELKIT_OPTIONAL_VALUE(signed char, DialNorm, m_DialNorm, "SoundDescriptor.dialNorm")
    TRELKIT_OPTIONAL_VALUE(KLVKey, SoundEssenceCompression, m_SoundEssenceCompression,
                           "SoundDescriptor.soundEssenceCompression")

private:
    // 0/1, not 0/0 like the file descriptor's rate: unset, it evaluates to 0 instead of having no
    // value. Dividing by the rate still needs a check.
    MXFRational m_AudioSamplingRate{0, 1};
    bool m_Locked = false;
    // signed char, because plain char is unsigned on some platforms: there a level of -20 would
    // read as 236.
    OptionalValue<signed char> m_AudioReferenceLevel;
    OptionalValue<unsigned char> m_ElectroSpatialFormulation;
    // Channels and bits both start at 0, so a frame size worked out from an unset descriptor is 0.
    // With 2 channels of 24 bits it is 2 * 24 / 8 = 6 bytes.
    unsigned m_ChannelCount = 0;
    unsigned m_QuantizationBits = 0;
    // Signed like the reference level; convert it to int before printing, as streams show it as a
    // character.
    OptionalValue<signed char> m_DialNorm;
    OptionalValue<KLVKey> m_SoundEssenceCompression;
};

// Can be made directly and is also the base of the VBI and ANC descriptors, which add no fields. A
// cast to DataDescriptor accepts all three, so tell them apart by their exact class.
class DataDescriptor : public FileDescriptor {
public:
    static boost::shared_ptr<DataDescriptor> create();

    TRELKIT_OPTIONAL_VALUE(KLVKey, DataEssenceCoding, m_DataEssenceCoding, "DataDescriptor.dataEssenceCoding")

private:
    OptionalValue<KLVKey> m_DataEssenceCoding;
};

// Is a file descriptor too, with its own rate, duration and container label. These are not worked
// out from the children, so update both sides when one changes.
class MultipleDescriptor : public FileDescriptor {
public:
    static boost::shared_ptr<MultipleDescriptor> create();

    // Takes any file descriptor, so by type another multiple descriptor can be a child; code that
    // walks the children should be ready for nesting.
    void insertSubDescriptorAt(unsigned long index, boost::shared_ptr<FileDescriptor> descriptor) {
        m_SubDescriptors.insertAt(*this, index, descriptor);
    }
    void removeSubDescriptorAt(unsigned long index) { m_SubDescriptors.removeAt(*this, index); }
    void addSubDescriptor(boost::shared_ptr<FileDescriptor> descriptor) { m_SubDescriptors.add(*this, descriptor); }
    boost::shared_ptr<FileDescriptor> getSubDescriptorAt(unsigned long index) { return m_SubDescriptors.getAt(index); }
    boost::shared_ptr<FileDescriptor const> getSubDescriptorAt(unsigned long index) const {
        return m_SubDescriptors.getAt(index);
    }
    // Takes no property name, unlike the count of the inherited generic sub-descriptors: this list
    // has no absent state and a new one counts 0.
    unsigned long getSubDescriptorCount() const { return m_SubDescriptors.getCount(); }

private:
    // Shares its name with a private member of GenericDescriptor but is a separate list with
    // another element type; inside this class the name means this one.
    StrongReferenceArray<FileDescriptor> m_SubDescriptors;
};

// ---- Factories -------------------------------------------------------------------------------------

class GenericDescriptorFactory : public MetadataObjectFactory {
public:
    // The first descriptor-level constructor in the chain: for an RGBA descriptor it runs before
    // those of the file, picture and RGBA factories.
    GenericDescriptorFactory();
    const std::type_info& getType() const override { return typeid(GenericDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

// Has no create() because FileDescriptor has none; it serves as the shared base of the concrete
// factories below.
class FileDescriptorFactory : public GenericDescriptorFactory {
public:
    FileDescriptorFactory();
    const std::type_info& getType() const override { return typeid(FileDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class PictureDescriptorFactory : public FileDescriptorFactory {
public:
    PictureDescriptorFactory();
    // Overridden again by the CDCI and RGBA factories, which would otherwise inherit this and
    // build plain picture descriptors.
    boost::shared_ptr<MetadataRoot> create() override { return PictureDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(PictureDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class CDCIPictureDescriptorFactory : public PictureDescriptorFactory {
public:
    CDCIPictureDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return CDCIPictureDescriptor::create(); }
    // typeid of an object equals this only when the object is exactly a CDCIPictureDescriptor, so
    // the plain picture factory's type does not match it.
    const std::type_info& getType() const override { return typeid(CDCIPictureDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class RGBAPictureDescriptorFactory : public PictureDescriptorFactory {
public:
    RGBAPictureDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return RGBAPictureDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(RGBAPictureDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

// Sits beside the picture factory, not below it, so a change to the picture constructor leaves
// sound alone while one to the file constructor reaches both.
class SoundDescriptorFactory : public FileDescriptorFactory {
public:
    SoundDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return SoundDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(SoundDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class DataDescriptorFactory : public FileDescriptorFactory {
public:
    // The VBI and ANC factories declare no constructor of their own and rely on this one, so a
    // change here reaches them as well.
    DataDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return DataDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(DataDescriptor); }
    TRELKIT_SET_FACTORY_STEPS
};

class MultipleDescriptorFactory : public FileDescriptorFactory {
public:
    MultipleDescriptorFactory();
    boost::shared_ptr<MetadataRoot> create() override { return MultipleDescriptor::create(); }
    const std::type_info& getType() const override { return typeid(MultipleDescriptor); }
    // The object factories in these headers all repeat this macro, with or without a create();
    // keep to that when deriving a new one.
    TRELKIT_SET_FACTORY_STEPS
};
