// Essence descriptors, locators and tagged values.
#include "classes.h"

namespace cravel::detail {

namespace {

// A definition object for a weak reference: the registered one with the same id when the file
// holds one, so the reference always names what the dictionary knows.
CObject* RegisteredOrSelf(CObject* owner, CObject* definition, P list) {
    if (definition->GetModel() != owner->GetModel()) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    CDictionary* dictionary = DictionaryOf(owner);
    if (dictionary != nullptr && definition->Has(P::DefinitionObject_Identification)) {
        if (CObject* known = dictionary->FindDef(list, definition->Get<aafUID_t>(P::DefinitionObject_Identification))) {
            return known;
        }
    }
    return definition;
}

template <class V>
HRESULT GetPair(const CObject* object, P first, P second, V* a, V* b) {
    return Guard([&] {
        NotNull(a);
        NotNull(b);
        const V x = object->Get<V>(first);
        const V y = object->Get<V>(second);
        *a = x;
        *b = y;
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CEssenceDescriptor

void* CEssenceDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFEssenceDescriptor) {
        return static_cast<IAAFEssenceDescriptor*>(this);
    }
    return CObject::Face(iid);
}

HRESULT CEssenceDescriptor::CountLocators(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        const auto* list = FindList(P::EssenceDescriptor_Locator);
        *out = list == nullptr ? 0 : static_cast<aafUInt32>(list->size());
    });
}

HRESULT CEssenceDescriptor::AppendLocator(IAAFLocator* locator) {
    return Guard([&] {
        InsertInList(P::EssenceDescriptor_Locator, List(P::EssenceDescriptor_Locator).size(),
                     NotNull(ImplAs<CLocator>(locator)));
    });
}

HRESULT CEssenceDescriptor::PrependLocator(IAAFLocator* locator) {
    return Guard([&] { InsertInList(P::EssenceDescriptor_Locator, 0, NotNull(ImplAs<CLocator>(locator))); });
}

HRESULT CEssenceDescriptor::InsertLocatorAt(aafUInt32 index, IAAFLocator* locator) {
    return Guard([&] { InsertInList(P::EssenceDescriptor_Locator, index, NotNull(ImplAs<CLocator>(locator))); });
}

HRESULT CEssenceDescriptor::GetLocatorAt(aafUInt32 index, IAAFLocator** out) {
    return Guard([&] {
        NotNull(out);
        const auto* list = FindList(P::EssenceDescriptor_Locator);
        if (list == nullptr || index >= list->size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        HandOutAs<IAAFLocator>((*list)[index].get(), IID_IAAFLocator, out);
    });
}

HRESULT CEssenceDescriptor::RemoveLocatorAt(aafUInt32 index) {
    return Guard([&] { RemoveFromList(P::EssenceDescriptor_Locator, index); });
}

HRESULT CEssenceDescriptor::GetLocators(IEnumAAFLocators** out) {
    return Guard([&] {
        const auto* list = FindList(P::EssenceDescriptor_Locator);
        HandOutLocatorEnum(list == nullptr ? std::vector<Ref<CObject>>() : *list, out);
    });
}

// ---------------------------------------------------------------------------------------------
// CFileDescriptor

void* CFileDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFFileDescriptor) {
        return static_cast<IAAFFileDescriptor*>(this);
    }
    return CEssenceDescriptor::Face(iid);
}

HRESULT CFileDescriptor::SetLength(aafLength_t length) {
    return Guard([&] {
        if (length < 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set(P::FileDescriptor_Length, length);
    });
}
HRESULT CFileDescriptor::GetLength(aafLength_t* out) { return GetOut(P::FileDescriptor_Length, out); }

HRESULT CFileDescriptor::SetCodecDef(IAAFCodecDef* def) {
    return Guard([&] {
        CObject* codec = NotNull(ImplAs<CCodecDef>(def));
        SetWeak(P::FileDescriptor_CodecDefinition, RegisteredOrSelf(this, codec, P::Dictionary_CodecDefinitions));
    });
}

HRESULT CFileDescriptor::GetCodecDef(IAAFCodecDef** out) {
    return Guard([&] {
        NotNull(out);
        CObject* def = GetWeak(P::FileDescriptor_CodecDefinition);
        if (def == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IAAFCodecDef>(def, IID_IAAFCodecDef, out);
    });
}

HRESULT CFileDescriptor::SetSampleRate(aafRational_constref rate) { return SetIn(P::FileDescriptor_SampleRate, rate); }
HRESULT CFileDescriptor::GetSampleRate(aafRational_t* out) { return GetOut(P::FileDescriptor_SampleRate, out); }

HRESULT CFileDescriptor::SetContainerFormat(IAAFContainerDef* def) {
    return Guard([&] {
        CObject* container = NotNull(ImplAs<CContainerDef>(def));
        SetWeak(P::FileDescriptor_ContainerFormat,
                RegisteredOrSelf(this, container, P::Dictionary_ContainerDefinitions));
    });
}

HRESULT CFileDescriptor::GetContainerFormat(IAAFContainerDef** out) {
    return Guard([&] {
        NotNull(out);
        CObject* def = GetWeak(P::FileDescriptor_ContainerFormat);
        if (def == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutAs<IAAFContainerDef>(def, IID_IAAFContainerDef, out);
    });
}

HRESULT CFileDescriptor::SetLinkedSlotID(aafUInt32 id) { return SetIn(P::FileDescriptor_LinkedSlotID, id); }
HRESULT CFileDescriptor::GetLinkedSlotID(aafUInt32* out) { return GetOut(P::FileDescriptor_LinkedSlotID, out); }

// ---------------------------------------------------------------------------------------------
// CDigitalImageDescriptor

void* CDigitalImageDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFDigitalImageDescriptor) {
        return static_cast<IAAFDigitalImageDescriptor*>(static_cast<IAAFDigitalImageDescriptor2*>(this));
    }
    if (iid == IID_IAAFDigitalImageDescriptor2) {
        return static_cast<IAAFDigitalImageDescriptor2*>(this);
    }
    return CFileDescriptor::Face(iid);
}

HRESULT CDigitalImageDescriptor::SetCompression(aafUID_constref id) {
    return SetIn(P::DigitalImageDescriptor_Compression, id);
}
HRESULT CDigitalImageDescriptor::GetCompression(aafUID_t* out) {
    return GetOut(P::DigitalImageDescriptor_Compression, out);
}

HRESULT CDigitalImageDescriptor::SetStoredView(aafUInt32 height, aafUInt32 width) {
    return Guard([&] {
        Set(P::DigitalImageDescriptor_StoredHeight, height);
        Set(P::DigitalImageDescriptor_StoredWidth, width);
    });
}
HRESULT CDigitalImageDescriptor::GetStoredView(aafUInt32* height, aafUInt32* width) {
    return GetPair(this, P::DigitalImageDescriptor_StoredHeight, P::DigitalImageDescriptor_StoredWidth, height, width);
}

HRESULT CDigitalImageDescriptor::SetSampledView(aafUInt32 height, aafUInt32 width, aafInt32 x, aafInt32 y) {
    return Guard([&] {
        Set(P::DigitalImageDescriptor_SampledHeight, height);
        Set(P::DigitalImageDescriptor_SampledWidth, width);
        Set(P::DigitalImageDescriptor_SampledXOffset, x);
        Set(P::DigitalImageDescriptor_SampledYOffset, y);
    });
}
HRESULT CDigitalImageDescriptor::GetSampledView(aafUInt32* height, aafUInt32* width, aafInt32* x, aafInt32* y) {
    return Guard([&] {
        Check(GetPair(this, P::DigitalImageDescriptor_SampledXOffset, P::DigitalImageDescriptor_SampledYOffset, x, y));
        Check(GetPair(this, P::DigitalImageDescriptor_SampledHeight, P::DigitalImageDescriptor_SampledWidth, height,
                      width));
    });
}

HRESULT CDigitalImageDescriptor::SetDisplayView(aafUInt32 height, aafUInt32 width, aafInt32 x, aafInt32 y) {
    return Guard([&] {
        Set(P::DigitalImageDescriptor_DisplayHeight, height);
        Set(P::DigitalImageDescriptor_DisplayWidth, width);
        Set(P::DigitalImageDescriptor_DisplayXOffset, x);
        Set(P::DigitalImageDescriptor_DisplayYOffset, y);
    });
}
HRESULT CDigitalImageDescriptor::GetDisplayView(aafUInt32* height, aafUInt32* width, aafInt32* x, aafInt32* y) {
    return Guard([&] {
        Check(GetPair(this, P::DigitalImageDescriptor_DisplayXOffset, P::DigitalImageDescriptor_DisplayYOffset, x, y));
        Check(GetPair(this, P::DigitalImageDescriptor_DisplayHeight, P::DigitalImageDescriptor_DisplayWidth, height,
                      width));
    });
}

HRESULT CDigitalImageDescriptor::SetFrameLayout(aafFrameLayout_t layout) {
    return Guard([&] {
        if (layout > kAAFSegmentedFrame) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set<aafFrameLayout_t>(P::DigitalImageDescriptor_FrameLayout, layout);
    });
}
HRESULT CDigitalImageDescriptor::GetFrameLayout(aafFrameLayout_t* out) {
    return GetOut(P::DigitalImageDescriptor_FrameLayout, out);
}

HRESULT CDigitalImageDescriptor::SetVideoLineMap(aafUInt32 count, aafInt32* lines) {
    return Guard([&] {
        if (count > 0) {
            NotNull(lines);
        }
        std::vector<uint8_t>& bytes = Ensure(Prop(P::DigitalImageDescriptor_VideoLineMap)).bytes;
        bytes.resize(count * sizeof(aafInt32));
        if (count > 0) {
            std::memcpy(bytes.data(), lines, bytes.size());
        }
    });
}
HRESULT CDigitalImageDescriptor::GetVideoLineMap(aafUInt32 count, aafInt32* lines) {
    return Guard([&] {
        NotNull(lines);
        const ValueData* data = Find(Prop(P::DigitalImageDescriptor_VideoLineMap));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        if (static_cast<size_t>(count) * sizeof(aafInt32) < data->bytes.size()) {
            Fail(AAFRESULT_SMALLBUF);
        }
        std::memcpy(lines, data->bytes.data(), data->bytes.size());
    });
}
HRESULT CDigitalImageDescriptor::GetVideoLineMapSize(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        const ValueData* data = Find(Prop(P::DigitalImageDescriptor_VideoLineMap));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        *out = static_cast<aafUInt32>(data->bytes.size() / sizeof(aafInt32));
    });
}

HRESULT CDigitalImageDescriptor::SetImageAspectRatio(aafRational_t ratio) {
    return SetIn(P::DigitalImageDescriptor_ImageAspectRatio, ratio);
}
HRESULT CDigitalImageDescriptor::GetImageAspectRatio(aafRational_t* out) {
    return GetOut(P::DigitalImageDescriptor_ImageAspectRatio, out);
}
HRESULT CDigitalImageDescriptor::SetGamma(aafUID_t gamma) { return SetIn(P::DigitalImageDescriptor_Gamma, gamma); }
HRESULT CDigitalImageDescriptor::GetGamma(aafUID_t* out) { return GetOut(P::DigitalImageDescriptor_Gamma, out); }
HRESULT CDigitalImageDescriptor::SetImageAlignmentFactor(aafUInt32 factor) {
    return SetIn(P::DigitalImageDescriptor_ImageAlignmentFactor, factor);
}
HRESULT CDigitalImageDescriptor::GetImageAlignmentFactor(aafUInt32* out) {
    return GetOut(P::DigitalImageDescriptor_ImageAlignmentFactor, out);
}
HRESULT CDigitalImageDescriptor::SetFieldDominance(aafUInt8 dominance) {
    return SetIn(P::DigitalImageDescriptor_FieldDominance, dominance);
}
HRESULT CDigitalImageDescriptor::GetFieldDominance(aafUInt8* out) {
    return GetOut(P::DigitalImageDescriptor_FieldDominance, out);
}

// ---------------------------------------------------------------------------------------------
// CCDCIDescriptor and CMPEGVideoDescriptor

void* CCDCIDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFCDCIDescriptor) {
        return static_cast<IAAFCDCIDescriptor*>(this);
    }
    return CDigitalImageDescriptor::Face(iid);
}

HRESULT CCDCIDescriptor::Initialize() { return AAFRESULT_SUCCESS; }

HRESULT CCDCIDescriptor::SetComponentWidth(aafInt32 width) {
    return Guard([&] {
        if (width <= 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set(P::CDCIDescriptor_ComponentWidth, static_cast<aafUInt32>(width));
    });
}
HRESULT CCDCIDescriptor::GetComponentWidth(aafInt32* out) {
    return Guard([&] { *NotNull(out) = static_cast<aafInt32>(Get<aafUInt32>(P::CDCIDescriptor_ComponentWidth)); });
}
HRESULT CCDCIDescriptor::SetHorizontalSubsampling(aafUInt32 value) {
    return SetIn(P::CDCIDescriptor_HorizontalSubsampling, value);
}
HRESULT CCDCIDescriptor::GetHorizontalSubsampling(aafUInt32* out) {
    return GetOut(P::CDCIDescriptor_HorizontalSubsampling, out);
}
HRESULT CCDCIDescriptor::SetVerticalSubsampling(aafUInt32 value) {
    return SetIn(P::CDCIDescriptor_VerticalSubsampling, value);
}
HRESULT CCDCIDescriptor::GetVerticalSubsampling(aafUInt32* out) {
    return GetOut(P::CDCIDescriptor_VerticalSubsampling, out);
}
HRESULT CCDCIDescriptor::SetColorSiting(aafColorSiting_t value) { return SetIn(P::CDCIDescriptor_ColorSiting, value); }
HRESULT CCDCIDescriptor::GetColorSiting(aafColorSiting_t* out) { return GetOut(P::CDCIDescriptor_ColorSiting, out); }
HRESULT CCDCIDescriptor::SetBlackReferenceLevel(aafUInt32 value) {
    return SetIn(P::CDCIDescriptor_BlackReferenceLevel, value);
}
HRESULT CCDCIDescriptor::GetBlackReferenceLevel(aafUInt32* out) {
    return GetOut(P::CDCIDescriptor_BlackReferenceLevel, out);
}
HRESULT CCDCIDescriptor::SetWhiteReferenceLevel(aafUInt32 value) {
    return SetIn(P::CDCIDescriptor_WhiteReferenceLevel, value);
}
HRESULT CCDCIDescriptor::GetWhiteReferenceLevel(aafUInt32* out) {
    return GetOut(P::CDCIDescriptor_WhiteReferenceLevel, out);
}
HRESULT CCDCIDescriptor::SetColorRange(aafUInt32 value) { return SetIn(P::CDCIDescriptor_ColorRange, value); }
HRESULT CCDCIDescriptor::GetColorRange(aafUInt32* out) { return GetOut(P::CDCIDescriptor_ColorRange, out); }
HRESULT CCDCIDescriptor::SetPaddingBits(aafInt16 value) { return SetIn(P::CDCIDescriptor_PaddingBits, value); }
HRESULT CCDCIDescriptor::GetPaddingBits(aafInt16* out) { return GetOut(P::CDCIDescriptor_PaddingBits, out); }

void* CMPEGVideoDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFMPEGVideoDescriptor) {
        return static_cast<IAAFMPEGVideoDescriptor*>(this);
    }
    return CCDCIDescriptor::Face(iid);
}

HRESULT CMPEGVideoDescriptor::Initialize() { return AAFRESULT_SUCCESS; }
HRESULT CMPEGVideoDescriptor::SetCodedContentScanning(aafContentScanningType_t value) {
    return Guard([&] {
        if (value > kAAFContentScanning_Mixed) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set(P::MPEGVideoDescriptor_CodedContentScanning, value);
    });
}
HRESULT CMPEGVideoDescriptor::GetCodedContentScanning(aafContentScanningType_t* out) {
    return GetOut(P::MPEGVideoDescriptor_CodedContentScanning, out);
}
HRESULT CMPEGVideoDescriptor::SetClosedGOP(aafBoolean_t value) { return BoolIn(P::MPEGVideoDescriptor_ClosedGOP, value); }
HRESULT CMPEGVideoDescriptor::GetClosedGOP(aafBoolean_t* out) { return BoolOut(P::MPEGVideoDescriptor_ClosedGOP, out); }
HRESULT CMPEGVideoDescriptor::SetMaxGOP(aafUInt16 value) { return SetIn(P::MPEGVideoDescriptor_MaxGOP, value); }
HRESULT CMPEGVideoDescriptor::GetMaxGOP(aafUInt16* out) { return GetOut(P::MPEGVideoDescriptor_MaxGOP, out); }
HRESULT CMPEGVideoDescriptor::SetBitRate(aafUInt32 value) { return SetIn(P::MPEGVideoDescriptor_BitRate, value); }
HRESULT CMPEGVideoDescriptor::GetBitRate(aafUInt32* out) { return GetOut(P::MPEGVideoDescriptor_BitRate, out); }
HRESULT CMPEGVideoDescriptor::SetProfileAndLevel(aafUInt8 value) {
    return SetIn(P::MPEGVideoDescriptor_ProfileAndLevel, value);
}
HRESULT CMPEGVideoDescriptor::GetProfileAndLevel(aafUInt8* out) {
    return GetOut(P::MPEGVideoDescriptor_ProfileAndLevel, out);
}
HRESULT CMPEGVideoDescriptor::SetLowDelay(aafBoolean_t value) { return BoolIn(P::MPEGVideoDescriptor_LowDelay, value); }
HRESULT CMPEGVideoDescriptor::GetLowDelay(aafBoolean_t* out) { return BoolOut(P::MPEGVideoDescriptor_LowDelay, out); }

// ---------------------------------------------------------------------------------------------
// CRGBADescriptor

void* CRGBADescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFRGBADescriptor) {
        return static_cast<IAAFRGBADescriptor*>(static_cast<IAAFRGBADescriptor2*>(this));
    }
    if (iid == IID_IAAFRGBADescriptor2) {
        return static_cast<IAAFRGBADescriptor2*>(this);
    }
    return CDigitalImageDescriptor::Face(iid);
}

namespace {

constexpr size_t kLayoutEntries = 8;

aafUInt32 LayoutCount(const ValueData* data) {
    if (data == nullptr) {
        Fail(AAFRESULT_PROP_NOT_PRESENT);
    }
    if (data->bytes.size() != kLayoutEntries * 2) {
        Fail(AAFRESULT_BAD_SIZE);
    }
    aafUInt32 count = 0;
    while (count < kLayoutEntries && data->bytes[count * 2] != kAAFCompNull) {
        ++count;
    }
    return count;
}

}  // namespace

HRESULT CRGBADescriptor::SetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) {
    return Guard([&] {
        if (count > kLayoutEntries) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        if (count > 0) {
            NotNull(layout);
        }
        std::vector<uint8_t> bytes(kLayoutEntries * 2, 0);
        for (aafUInt32 i = 0; i < count; ++i) {
            bytes[i * 2] = layout[i].Code;
            bytes[i * 2 + 1] = layout[i].Size;
        }
        Ensure(Prop(P::RGBADescriptor_PixelLayout)).bytes = std::move(bytes);
    });
}

HRESULT CRGBADescriptor::CountPixelLayoutElements(aafUInt32* out) {
    return Guard([&] { *NotNull(out) = LayoutCount(Find(Prop(P::RGBADescriptor_PixelLayout))); });
}

HRESULT CRGBADescriptor::GetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) {
    return Guard([&] {
        NotNull(layout);
        const ValueData* data = Find(Prop(P::RGBADescriptor_PixelLayout));
        const aafUInt32 used = LayoutCount(data);
        if (count < used) {
            Fail(AAFRESULT_SMALLBUF);
        }
        for (aafUInt32 i = 0; i < used; ++i) {
            layout[i].Code = data->bytes[i * 2];
            layout[i].Size = data->bytes[i * 2 + 1];
        }
    });
}

HRESULT CRGBADescriptor::SetComponentMaxRef(aafUInt32 value) { return SetIn(P::RGBADescriptor_ComponentMaxRef, value); }
HRESULT CRGBADescriptor::GetComponentMaxRef(aafUInt32* out) { return GetOut(P::RGBADescriptor_ComponentMaxRef, out); }
HRESULT CRGBADescriptor::SetComponentMinRef(aafUInt32 value) { return SetIn(P::RGBADescriptor_ComponentMinRef, value); }
HRESULT CRGBADescriptor::GetComponentMinRef(aafUInt32* out) { return GetOut(P::RGBADescriptor_ComponentMinRef, out); }
HRESULT CRGBADescriptor::SetAlphaMaxRef(aafUInt32 value) { return SetIn(P::RGBADescriptor_AlphaMaxRef, value); }
HRESULT CRGBADescriptor::GetAlphaMaxRef(aafUInt32* out) { return GetOut(P::RGBADescriptor_AlphaMaxRef, out); }
HRESULT CRGBADescriptor::SetAlphaMinRef(aafUInt32 value) { return SetIn(P::RGBADescriptor_AlphaMinRef, value); }
HRESULT CRGBADescriptor::GetAlphaMinRef(aafUInt32* out) { return GetOut(P::RGBADescriptor_AlphaMinRef, out); }

// ---------------------------------------------------------------------------------------------
// Sound, PCM and multiple descriptors

void* CSoundDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFSoundDescriptor) {
        return static_cast<IAAFSoundDescriptor*>(this);
    }
    return CFileDescriptor::Face(iid);
}

HRESULT CSoundDescriptor::SetCompression(aafUID_constref id) { return SetIn(P::SoundDescriptor_Compression, id); }
HRESULT CSoundDescriptor::GetCompression(aafUID_t* out) { return GetOut(P::SoundDescriptor_Compression, out); }
HRESULT CSoundDescriptor::SetChannelCount(aafUInt32 count) { return SetIn(P::SoundDescriptor_Channels, count); }
HRESULT CSoundDescriptor::GetChannelCount(aafUInt32* out) { return GetOut(P::SoundDescriptor_Channels, out); }
HRESULT CSoundDescriptor::SetAudioSamplingRate(aafRational_t rate) {
    return SetIn(P::SoundDescriptor_AudioSamplingRate, rate);
}
HRESULT CSoundDescriptor::GetAudioSamplingRate(aafRational_t* out) {
    return GetOut(P::SoundDescriptor_AudioSamplingRate, out);
}
HRESULT CSoundDescriptor::SetIsLocked(aafBoolean_t locked) { return BoolIn(P::SoundDescriptor_Locked, locked); }
HRESULT CSoundDescriptor::IsLocked(aafBoolean_t* out) { return BoolOut(P::SoundDescriptor_Locked, out); }
HRESULT CSoundDescriptor::SetQuantizationBits(aafUInt32 bits) { return SetIn(P::SoundDescriptor_QuantizationBits, bits); }
HRESULT CSoundDescriptor::GetQuantizationBits(aafUInt32* out) {
    return GetOut(P::SoundDescriptor_QuantizationBits, out);
}

void* CPCMDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFPCMDescriptor) {
        return static_cast<IAAFPCMDescriptor*>(this);
    }
    return CSoundDescriptor::Face(iid);
}

HRESULT CPCMDescriptor::Initialize() { return AAFRESULT_SUCCESS; }
HRESULT CPCMDescriptor::SetBlockAlign(aafUInt16 value) { return SetIn(P::PCMDescriptor_BlockAlign, value); }
HRESULT CPCMDescriptor::GetBlockAlign(aafUInt16* out) { return GetOut(P::PCMDescriptor_BlockAlign, out); }
HRESULT CPCMDescriptor::SetAverageBPS(aafUInt32 value) { return SetIn(P::PCMDescriptor_AverageBPS, value); }
HRESULT CPCMDescriptor::GetAverageBPS(aafUInt32* out) { return GetOut(P::PCMDescriptor_AverageBPS, out); }

CMultipleDescriptor::CMultipleDescriptor(ClassDef* classDef) : CFileDescriptor(classDef) {
    List(P::MultipleDescriptor_FileDescriptors);
}

void* CMultipleDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFMultipleDescriptor) {
        return static_cast<IAAFMultipleDescriptor*>(this);
    }
    return CFileDescriptor::Face(iid);
}

HRESULT CMultipleDescriptor::Initialize() { return AAFRESULT_SUCCESS; }

HRESULT CMultipleDescriptor::CountFileDescriptors(aafUInt32* out) {
    return Guard([&] {
        *NotNull(out) = static_cast<aafUInt32>(List(P::MultipleDescriptor_FileDescriptors).size());
    });
}

HRESULT CMultipleDescriptor::AppendFileDescriptor(IAAFFileDescriptor* descriptor) {
    return Guard([&] {
        InsertInList(P::MultipleDescriptor_FileDescriptors, List(P::MultipleDescriptor_FileDescriptors).size(),
                     NotNull(ImplAs<CFileDescriptor>(descriptor)));
    });
}

HRESULT CMultipleDescriptor::PrependFileDescriptor(IAAFFileDescriptor* descriptor) {
    return Guard([&] {
        InsertInList(P::MultipleDescriptor_FileDescriptors, 0, NotNull(ImplAs<CFileDescriptor>(descriptor)));
    });
}

HRESULT CMultipleDescriptor::InsertFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor* descriptor) {
    return Guard([&] {
        InsertInList(P::MultipleDescriptor_FileDescriptors, index, NotNull(ImplAs<CFileDescriptor>(descriptor)));
    });
}

HRESULT CMultipleDescriptor::GetFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor** out) {
    return Guard([&] {
        NotNull(out);
        const std::vector<Ref<CObject>>& list = List(P::MultipleDescriptor_FileDescriptors);
        if (index >= list.size()) {
            Fail(AAFRESULT_BADINDEX);
        }
        HandOutAs<IAAFFileDescriptor>(list[index].get(), IID_IAAFFileDescriptor, out);
    });
}

HRESULT CMultipleDescriptor::RemoveFileDescriptorAt(aafUInt32 index) {
    return Guard([&] { RemoveFromList(P::MultipleDescriptor_FileDescriptors, index); });
}

// ---------------------------------------------------------------------------------------------
// Physical, import, tape and film descriptors

void* CPhysicalDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFPhysicalDescriptor) {
        return static_cast<IAAFPhysicalDescriptor*>(this);
    }
    return CEssenceDescriptor::Face(iid);
}

void* CImportDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFImportDescriptor) {
        return static_cast<IAAFImportDescriptor*>(this);
    }
    return CPhysicalDescriptor::Face(iid);
}

HRESULT CImportDescriptor::Initialize() { return AAFRESULT_SUCCESS; }

void* CTapeDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFTapeDescriptor) {
        return static_cast<IAAFTapeDescriptor*>(this);
    }
    return CEssenceDescriptor::Face(iid);
}

HRESULT CTapeDescriptor::Initialize() { return AAFRESULT_SUCCESS; }
HRESULT CTapeDescriptor::SetTapeManufacturer(aafCharacter_constptr name) {
    return StringIn(P::TapeDescriptor_Manufacturer, name);
}
HRESULT CTapeDescriptor::GetTapeManufacturer(aafCharacter* buffer, aafUInt32 size) {
    return StringOut(P::TapeDescriptor_Manufacturer, buffer, size);
}
HRESULT CTapeDescriptor::GetTapeManufacturerBufLen(aafUInt32* out) {
    return StringLenOut(P::TapeDescriptor_Manufacturer, out);
}
HRESULT CTapeDescriptor::SetTapeModel(aafCharacter_constptr name) { return StringIn(P::TapeDescriptor_Model, name); }
HRESULT CTapeDescriptor::GetTapeModel(aafCharacter* buffer, aafUInt32 size) {
    return StringOut(P::TapeDescriptor_Model, buffer, size);
}
HRESULT CTapeDescriptor::GetTapeModelBufLen(aafUInt32* out) { return StringLenOut(P::TapeDescriptor_Model, out); }
HRESULT CTapeDescriptor::SetTapeLength(aafUInt32 length) { return SetIn(P::TapeDescriptor_Length, length); }
HRESULT CTapeDescriptor::GetTapeLength(aafUInt32* out) { return GetOut(P::TapeDescriptor_Length, out); }

void* CFilmDescriptor::Face(REFIID iid) {
    if (iid == IID_IAAFFilmDescriptor) {
        return static_cast<IAAFFilmDescriptor*>(this);
    }
    return CEssenceDescriptor::Face(iid);
}

HRESULT CFilmDescriptor::SetFilmManufacturer(aafCharacter_constptr name) {
    return StringIn(P::FilmDescriptor_Manufacturer, name);
}
HRESULT CFilmDescriptor::GetFilmManufacturer(aafCharacter* buffer, aafUInt32 size) {
    return StringOut(P::FilmDescriptor_Manufacturer, buffer, size);
}
HRESULT CFilmDescriptor::GetFilmManufacturerBufLen(aafUInt32* out) {
    return StringLenOut(P::FilmDescriptor_Manufacturer, out);
}
HRESULT CFilmDescriptor::SetFrameRate(aafUInt32 rate) { return SetIn(P::FilmDescriptor_FrameRate, rate); }
HRESULT CFilmDescriptor::GetFrameRate(aafUInt32* out) { return GetOut(P::FilmDescriptor_FrameRate, out); }

// ---------------------------------------------------------------------------------------------
// Locators

void* CLocator::Face(REFIID iid) {
    if (iid == IID_IAAFLocator) {
        return static_cast<IAAFLocator*>(this);
    }
    return CObject::Face(iid);
}

namespace {

void RequirePath(const CObject* locator) {
    if (!locator->Class()->IsA(C::NetworkLocator)) {
        Fail(AAFRESULT_BAD_PROP);
    }
}

}  // namespace

HRESULT CLocator::SetPath(aafCharacter_constptr path) {
    return Guard([&] {
        RequirePath(this);
        SetString(P::NetworkLocator_URLString, NotNull(path));
    });
}

HRESULT CLocator::GetPath(aafCharacter* buffer, aafUInt32 size) {
    return Guard([&] {
        RequirePath(this);
        Check(StringOut(P::NetworkLocator_URLString, buffer, size));
    });
}

HRESULT CLocator::GetPathBufLen(aafUInt32* out) {
    return Guard([&] {
        RequirePath(this);
        Check(StringLenOut(P::NetworkLocator_URLString, out));
    });
}

void* CNetworkLocator::Face(REFIID iid) {
    if (iid == IID_IAAFNetworkLocator) {
        return static_cast<IAAFNetworkLocator*>(this);
    }
    return CLocator::Face(iid);
}

HRESULT CNetworkLocator::Initialize() { return AAFRESULT_SUCCESS; }

// ---------------------------------------------------------------------------------------------
// Tagged values

void* CTaggedValue::Face(REFIID iid) {
    if (iid == IID_IAAFTaggedValue) {
        return static_cast<IAAFTaggedValue*>(this);
    }
    return CObject::Face(iid);
}

namespace {

// The bytes a value of the type may have: a fixed size, or whole elements of a string or array.
void CheckValueSize(const TypeDef* type, size_t size) {
    const TypeDef* plain = type->Unrenamed();
    if (plain->GetStorage() != Storage::Bytes) {
        Fail(AAFRESULT_BAD_TYPE);
    }
    const aafUInt32 fixed = plain->FixedSize();
    if (fixed > 0) {
        if (size != fixed) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        return;
    }
    const aafUInt32 unit = plain->element->FixedSize();
    if (unit == 0 || size % unit != 0) {
        Fail(AAFRESULT_BAD_SIZE);
    }
}

}  // namespace

void CTaggedValue::Init(const std::wstring& name, TypeDef* type, const uint8_t* value, size_t size) {
    CheckValueSize(type, size);
    SetString(P::TaggedValue_Name, name);
    ValueData& data = Ensure(Prop(P::TaggedValue_Value));
    data.actual = type;
    data.bytes.assign(value, value + size);
}

HRESULT CTaggedValue::Initialize(aafCharacter_constptr name, IAAFTypeDef* typeFace, aafUInt32 size,
                                 aafDataBuffer_t value) {
    return Guard([&] {
        NotNull(name);
        TypeDef* type = TypeImpl(typeFace);
        if (type->model != GetModel()) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        if (size > 0) {
            NotNull(value);
        }
        if (Has(P::TaggedValue_Name)) {
            Fail(AAFRESULT_ALREADY_INITIALIZED);
        }
        Init(name, type, value, size);
    });
}

HRESULT CTaggedValue::GetName(aafCharacter* buffer, aafUInt32 size) {
    return StringOut(P::TaggedValue_Name, buffer, size);
}
HRESULT CTaggedValue::GetNameBufLen(aafUInt32* out) { return StringLenOut(P::TaggedValue_Name, out); }

HRESULT CTaggedValue::GetTypeDef(IAAFTypeDef** out) {
    return Guard([&] {
        const ValueData* data = Find(Prop(P::TaggedValue_Value));
        if (data == nullptr || data->actual == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutDef<IAAFTypeDef>(data->actual, out);
    });
}

HRESULT CTaggedValue::GetValueBufLen(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        const ValueData* data = Find(Prop(P::TaggedValue_Value));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        *out = static_cast<aafUInt32>(data->bytes.size());
    });
}

HRESULT CTaggedValue::GetValue(aafUInt32 size, aafDataBuffer_t value, aafUInt32* bytesRead) {
    return Guard([&] {
        NotNull(value);
        NotNull(bytesRead);
        const ValueData* data = Find(Prop(P::TaggedValue_Value));
        if (data == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        if (size < data->bytes.size()) {
            Fail(AAFRESULT_SMALLBUF);
        }
        std::memcpy(value, data->bytes.data(), data->bytes.size());
        *bytesRead = static_cast<aafUInt32>(data->bytes.size());
    });
}

HRESULT CTaggedValue::SetValue(aafUInt32 size, aafDataBuffer_t value) {
    return Guard([&] {
        if (size > 0) {
            NotNull(value);
        }
        ValueData* data = Find(Prop(P::TaggedValue_Value));
        if (data == nullptr || data->actual == nullptr) {
            Fail(AAFRESULT_NOT_INITIALIZED);
        }
        CheckValueSize(data->actual, size);
        data->bytes.assign(value, value + size);
    });
}

}  // namespace cravel::detail
