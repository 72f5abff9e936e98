// The descriptors of a one-file clip's AAF view, their locators, and the clip's audio length read
// from its index tables.
#include <vector>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "drusk/vesk_path.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/lorn_guard.h"
#include "frame/lorncheck.h"
#include "kivo_aaf_steps.h"
#include "kivo_op1b_aaf.h"
#include "kivo_op1b_layout.h"

namespace Vesk::Impl {

namespace {

using kivo_aaf::Out;
using kivo_aaf::Require;

constexpr aafUID_t kPictureCompression{0x0E040201, 0x027F, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
constexpr aafUID_t kPictureContainer{0x0E040401, 0x0202, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
constexpr aafUID_t kSoundCompression{0x04020201, 0x7F00, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
// Identifies the record type that InitializeQuorrelBoundsBoxType sets up and AddEssenceBox
// registers. The three property identifiers below all take values of this one type.
constexpr aafUID_t kAAFTypeID_QuorrelBoundsBox{0x0E040301, 0x0200, 0x0000,
                                               {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
constexpr aafUID_t kAAFPropID_DIDEssenceBox{0x0E040101, 0x0101, 0x0107,
                                            {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};
constexpr aafUID_t kAAFPropID_DIDSourceBox{0x0E040101, 0x0101, 0x0108,
                                           {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};
constexpr aafUID_t kAAFPropID_DIDValidBox{0x0E040101, 0x0101, 0x0106,
                                          {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};

// PositionX, PositionY, Width, Height: four rationals (numerator, denominator) of 32 bits each.
aafUInt32 aafBoundsBoxMemberOffsets[4] = {0, 8, 16, 24};
// Four members of 8 bytes make 32, which is also the size of the eight-integer array AddEssenceBox
// passes as a struct. It must agree with the offsets above: the last member starts at 24 and ends
// at 32.
constexpr aafUInt32 kBoundsBoxSize = 32;
// Numerators and denominators alternate, so this reads -800/1, -1200/1, 1600/1, 2400/1. Each
// position is minus half the matching size, which centres the box on the origin.
constexpr aafInt32 kBoundsBox[8] = {-800, 1, -1200, 1, 1600, 1, 2400, 1};

constexpr aafUInt32 kSampleRate = 48000;

}  // namespace

// Fills one CDCI descriptor and appends it to the multiple descriptor. Picture geometry and levels
// are fixed here; the edit rate and duration come from the caller. The append is the last step, so
// a step that fails before it leaves the multiple descriptor without a half-filled entry.
int32_t AddVideoDescriptor(LornPtr<ILornConsole>, IAAFDictionary* dictionary, IAAFMultipleDescriptor* multiple,
                           const aafRational_t& editRate, const int64_t& duration, ILornComponentFactory*) {
    return Guarded([&] {
        LornPtr<IAAFCDCIDescriptor> cdci;
        lorncheck(dictionary->CreateInstance(AUID_AAFCDCIDescriptor, IID_IAAFCDCIDescriptor, Out(cdci)));
        lorncheck(cdci->Initialize());
        auto image = Require<IAAFDigitalImageDescriptor>(cdci.get(), IID_IAAFDigitalImageDescriptor);
        auto fileFace = Require<IAAFFileDescriptor>(cdci.get(), IID_IAAFFileDescriptor);
        lorncheck(image->SetCompression(kPictureCompression));
        LornPtr<IAAFContainerDef> container;
        lorncheck(dictionary->CreateInstance(AUID_AAFContainerDefinition, IID_IAAFContainerDef, Out(container)));
        lorncheck(container->Initialize(kPictureContainer, L"", L""));
        // The definition is registered before the descriptor points at it, because the descriptor
        // holds a reference to a definition that the dictionary must already contain.
        lorncheck(dictionary->RegisterContainerDef(container.get()));
        lorncheck(fileFace->SetContainerFormat(container.get()));
        // With separate fields the views give the size of one field, height first: 540 lines of
        // 1920 samples, so two fields make 1080 lines. A change of layout needs the heights
        // changed with it.
        lorncheck(image->SetFrameLayout(kAAFSeparateFields));
        lorncheck(image->SetStoredView(540, 1920));
        lorncheck(image->SetSampledView(540, 1920, 0, 0));
        lorncheck(image->SetDisplayView(540, 1920, 0, 0));
        lorncheck(image->SetImageAspectRatio(aafRational_t{6, 9}));
        lorncheck(cdci->SetComponentWidth(8));
        // Subsampling by 2 in both directions leaves one pair of colour samples for 2 x 2 luma
        // samples, which is 4:2:0.
        lorncheck(cdci->SetHorizontalSubsampling(2));
        lorncheck(cdci->SetVerticalSubsampling(2));
        lorncheck(cdci->SetColorSiting(kAAFRec601));
        // These levels belong to the 8-bit component width set above and must change with it. Luma
        // runs from 16 to 235, and a colour range of 225 counts the values 16 to 240 inclusive.
        lorncheck(cdci->SetBlackReferenceLevel(16));
        lorncheck(cdci->SetWhiteReferenceLevel(235));
        lorncheck(cdci->SetColorRange(225));
        AddEssenceBox(dictionary, image.get());
        // The length is counted in units of this rate, so the two belong together: at 25/1 a
        // duration of 250 is ten seconds. The multiple descriptor gets the same rate below, but no
        // length here.
        lorncheck(fileFace->SetSampleRate(editRate));
        lorncheck(fileFace->SetLength(duration));
        lorncheck(Require<IAAFFileDescriptor>(multiple, IID_IAAFFileDescriptor)->SetSampleRate(editRate));
        lorncheck(multiple->AppendFileDescriptor(fileFace.get()));
        return static_cast<int32_t>(LORN_OK);
    });
}

// Adds three optional properties to the class definition of digital image descriptors and sets
// them on this one descriptor. The order matters: the record type is initialised and registered
// before a property names it as its type, and a property is defined before its value is set.
int32_t AddEssenceBox(IAAFDictionary* dictionary, IAAFDigitalImageDescriptor* descriptor) {
    return Guarded([&] {
        LornPtr<IAAFClassDef> classDef;
        dictionary->LookupClassDef(AUID_AAFDigitalImageDescriptor, &classDef);
        LornPtr<IAAFTypeDef> type;
        lorncheck(dictionary->CreateMetaInstance(AUID_AAFTypeDefinitionRecord, IID_IAAFTypeDef, Out(type)));
        lorncheck(InitializeQuorrelBoundsBoxType(dictionary, type.get()));
        lorncheck(dictionary->RegisterTypeDef(type.get()));
        const struct {
            const aafUID_t* id;
            const wchar_t* name;
        } kProperties[] = {{&kAAFPropID_DIDEssenceBox, L"EssenceBox"},
                           {&kAAFPropID_DIDSourceBox, L"SourceBox"},
                           {&kAAFPropID_DIDValidBox, L"ValidBox"}};
        auto record = Require<IAAFTypeDefRecord>(type.get(), IID_IAAFTypeDefRecord);
        auto object = Require<IAAFObject>(descriptor, IID_IAAFObject);
        for (const auto& property : kProperties) {
            LornPtr<IAAFPropertyDef> propertyDef;
            lorncheck(classDef->RegisterOptionalPropertyDef(*property.id, property.name, type.get(), &propertyDef));
            // The member offsets must be known before the value is built, because
            // CreateValueFromStruct uses them to split the 32 raw bytes into four rationals.
            lorncheck(RegisterQuorrelBoundsBoxTypeMembers(record.get()));
            // The call takes a pointer to writable memory, so it gets a copy and the constant
            // stays untouched.
            aafInt32 box[8];
            std::copy(std::begin(kBoundsBox), std::end(kBoundsBox), box);
            LornPtr<IAAFPropertyValue> value;
            lorncheck(record->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(box), kBoundsBoxSize, &value));
            lorncheck(object->SetPropertyValue(propertyDef.get(), value.get()));
        }
        return static_cast<int32_t>(LORN_OK);
    });
}

// Describes the box to AAF as a record of four rationals. Types and names are matched by index,
// and their order must stay that of kBoundsBox and of the member offsets.
int32_t InitializeQuorrelBoundsBoxType(IAAFDictionary* dictionary, IAAFTypeDef* type) {
    return Guarded([&] {
        auto record = Require<IAAFTypeDefRecord>(type, IID_IAAFTypeDefRecord);
        CAAFBuiltinDefs defs(dictionary);
        IAAFTypeDef* members[4] = {defs.tdRational(), defs.tdRational(), defs.tdRational(), defs.tdRational()};
        static const wchar_t* const kNames[4] = {L"PositionX", L"PositionY", L"Width", L"Height"};
        aafString_t names[4];
        for (int i = 0; i < 4; ++i) {
            // AAF's string type is a pointer to non-const characters, hence the cast on literals.
            names[i] = const_cast<aafString_t>(kNames[i]);
        }
        lorncheck(record->Initialize(kAAFTypeID_QuorrelBoundsBox, members, names, 4, L"BoundsBox"));
        return static_cast<int32_t>(LORN_OK);
    });
}

int32_t RegisterQuorrelBoundsBoxTypeMembers(IAAFTypeDefRecord* record) {
    return Guarded([&] { return static_cast<int32_t>(record->RegisterMembers(aafBoundsBoxMemberOffsets, 4, kBoundsBoxSize)); });
}

// Appends a PCM descriptor for sound at 48,000 samples a second. The sample width is given in
// bytes and turned into bits for AAF, so 3 bytes become 24 quantization bits.
int32_t AddAudioDescriptor(LornPtr<ILornConsole>, IAAFDictionary* dictionary, IAAFMultipleDescriptor* multiple,
                           ILornComponentFactory*, uint32_t sampleCount, uint16_t bytesPerSample,
                           uint32_t channelCount) {
    return Guarded([&] {
        LornPtr<IAAFPCMDescriptor> pcm;
        lorncheck(dictionary->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor, Out(pcm)));
        lorncheck(pcm->Initialize());
        lorncheck(pcm->SetAverageBPS(kSampleRate * bytesPerSample * 8));
        lorncheck(pcm->SetBlockAlign(bytesPerSample));
        auto sound = Require<IAAFSoundDescriptor>(pcm.get(), IID_IAAFSoundDescriptor);
        lorncheck(sound->SetCompression(kSoundCompression));
        lorncheck(sound->SetChannelCount(channelCount));
        lorncheck(sound->SetAudioSamplingRate(aafRational_t{static_cast<aafInt32>(kSampleRate), 1}));
        lorncheck(sound->SetQuantizationBits(bytesPerSample * 8u));
        auto unknown = Require<IUnknown>(sound.get(), IID_IUnknown);
        auto fileFace = Require<IAAFFileDescriptor>(unknown.get(), IID_IAAFFileDescriptor);
        lorncheck(fileFace->SetSampleRate(aafRational_t{static_cast<aafInt32>(kSampleRate), 1}));
        // The rate set just above is the audio rate and not the picture rate, so this length
        // counts samples: 96,000 is two seconds.
        lorncheck(fileFace->SetLength(sampleCount));
        lorncheck(multiple->AppendFileDescriptor(fileFace.get()));
        return static_cast<int32_t>(LORN_OK);
    });
}

// Adds up the durations of the index segments that follow the partitions with body SID 3; other
// sound partitions are not counted. The count is written on success alone. With no such partition
// it is 0 and bytesPerSample keeps the caller's value.
int32_t GetAudioNSamples(FILE* file, uint32_t* count, uint16_t* bytesPerSample) {
    if (file == nullptr || count == nullptr || bytesPerSample == nullptr) {
        return LORN_E_INVALIDARG;
    }
    return Guarded([&] {
        Op1bFileView view;
        uint8_t pack[4];
        std::vector<RandomIndexEntry> entries;
        if (!ViewOf(file, view) || view.size < 20 || !view.read(16, sizeof pack, pack) ||
            ReadRandomIndexPack(view, entries) != LORN_OK) {
            return static_cast<int32_t>(LORN_E_UNEXPECTED);
        }
        uint32_t samples = 0;
        bool audioBody = false;
        for (const RandomIndexEntry& entry : entries) {
            // A body partition raises the flag, and the next entry with SID 0 is taken as its
            // index partition and lowers it. For SIDs 1, 0, 3, 0, 4, 0 just the fourth entry is
            // read. An SID 0 entry with no flag raised is passed over.
            if (entry.bodySID == 3) {
                audioBody = true;
            } else if (entry.bodySID == 0 && audioBody) {
                std::unique_ptr<CIndexCommon> segment;
                if (ReadIndexSegment(view, entry.offset, segment) != LORN_OK) {
                    return static_cast<int32_t>(LORN_E_UNEXPECTED);
                }
                // Each sound partition adds its own segment's duration: 48,000 and then 24,000
                // give 72,000. The sample size is overwritten each time, so the last segment read
                // decides it.
                samples += static_cast<uint32_t>(segment->GetDuration());
                *bytesPerSample = static_cast<uint16_t>(segment->GetEditUnitByteCount());
                audioBody = false;
            }
        }
        *count = samples;
        return static_cast<int32_t>(LORN_OK);
    });
}

// Turns the file path into a URL and appends it to the descriptor as a network locator. Locators
// already there stay, so a second call with the same path adds a second one.
int32_t AddLocator(const VeskString& path, IAAFDictionary* dictionary, IAAFEssenceDescriptor* descriptor) {
    return Guarded([&] {
        LornPtr<ILornString> url;
        lorncheck(MakeURLPathFromFilePath(path.InArg(), &url));
        VeskString wide(url.get(), 0);
        // SetPath takes wide characters, so the URL is converted before its text is fetched.
        lorncheck(wide.ConvertTo(kLornWideChar));
        CAAFBuiltinDefs defs(dictionary);
        LornPtr<IAAFLocator> locator;
        lorncheck(defs.cdNetworkLocator()->CreateInstance(IID_IAAFLocator, Out(locator)));
        lorncheck(locator->SetPath(wide.GetWCHARString()));
        lorncheck(descriptor->AppendLocator(locator.get()));
        return static_cast<int32_t>(LORN_OK);
    });
}

}  // namespace Vesk::Impl
