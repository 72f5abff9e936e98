// Essence descriptors, locators and tagged values.
#include "classes.h"

namespace cravel::detail {

namespace {

// A definition object for a weak reference: the registered one with the same id when the file
// holds one, so the reference always names what the dictionary knows.
CObject* RegisteredOrSelf(CObject* owner, CObject* definition, P list) {
    // A reference may not cross models. An object that belongs to another file has to be copied
    // into this one before it can be referred to.
    if (definition->GetModel() != owner->GetModel()) {
        Fail(AAFRESULT_INVALID_OBJ);
    }
    CDictionary* dictionary = DictionaryOf(owner);
    // Without a dictionary or an identification there is nothing to match by, and the definition
    // is used as passed.
    if (dictionary != nullptr && definition->Has(P::DefinitionObject_Identification)) {
        if (CObject* known = dictionary->FindDef(list, definition->Get<aafUID_t>(P::DefinitionObject_Identification))) {
            return known;
        }
    }
    return definition;
}

// Reads two properties of one type. Both values are fetched before either output is written, so a
// failure on the second leaves the caller's variables untouched.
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

CRAVEL_FACE(CEssenceDescriptor, CObject, IAAFEssenceDescriptor)

HRESULT CEssenceDescriptor::CountLocators(aafUInt32* out) {
    return Guard([&] {
        NotNull(out);
        *out = ListCount(P::EssenceDescriptor_Locator);
    });
}

HRESULT CEssenceDescriptor::AppendLocator(IAAFLocator* locator) {
    return Guard([&] {
        // NotNull tests the converted pointer, so a null from ImplAs ends as AAFRESULT_NULL_PARAM
        // and does not reach the list. The other methods that take an interface pointer use the
        // same pairing.
        AppendToList(P::EssenceDescriptor_Locator, NotNull(ImplAs<CLocator>(locator)));
    });
}

HRESULT CEssenceDescriptor::PrependLocator(IAAFLocator* locator) {
    // Prepending is an insertion at index 0.
    return Guard([&] { InsertInList(P::EssenceDescriptor_Locator, 0, NotNull(ImplAs<CLocator>(locator))); });
}

HRESULT CEssenceDescriptor::InsertLocatorAt(aafUInt32 index, IAAFLocator* locator) {
    return Guard([&] { InsertInList(P::EssenceDescriptor_Locator, index, NotNull(ImplAs<CLocator>(locator))); });
}

HRESULT CEssenceDescriptor::GetLocatorAt(aafUInt32 index, IAAFLocator** out) {
    return Guard([&] {
        NotNull(out);
        HandOutAt<IAAFLocator>(FindList(P::EssenceDescriptor_Locator), index, IID_IAAFLocator, out);
    });
}

HRESULT CEssenceDescriptor::RemoveLocatorAt(aafUInt32 index) {
    return Guard([&] { RemoveFromList(P::EssenceDescriptor_Locator, index); });
}

HRESULT CEssenceDescriptor::GetLocators(IEnumAAFLocators** out) {
    return Guard([&] {
        HandOutLocatorEnum(ListItems(P::EssenceDescriptor_Locator), out);
    });
}

// ---------------------------------------------------------------------------------------------
// CFileDescriptor

CRAVEL_FACE(CFileDescriptor, CEssenceDescriptor, IAAFFileDescriptor)

HRESULT CFileDescriptor::SetLength(aafLength_t length) {
    return Guard([&] {
        // The length type is signed, so negative values have to be turned away here; 0 is
        // accepted.
        if (length < 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set(P::FileDescriptor_Length, length);
    });
}

HRESULT CFileDescriptor::SetCodecDef(IAAFCodecDef* def) {
    return Guard([&] {
        // The null test must come first, because RegisteredOrSelf calls methods on the definition.
        CObject* codec = NotNull(ImplAs<CCodecDef>(def));
        // The object stored may differ from the one passed: if the dictionary holds a codec
        // definition with the same id, that one is referenced and GetCodecDef will return it.
        SetWeak(P::FileDescriptor_CodecDefinition, RegisteredOrSelf(this, codec, P::Dictionary_CodecDefinitions));
    });
}

HRESULT CFileDescriptor::GetCodecDef(IAAFCodecDef** out) {
    return Guard([&] {
        NotNull(out);
        HandOutPresent<IAAFCodecDef>(GetWeak(P::FileDescriptor_CodecDefinition), IID_IAAFCodecDef, out);
    });
}

HRESULT CFileDescriptor::SetContainerFormat(IAAFContainerDef* def) {
    return Guard([&] {
        CObject* container = NotNull(ImplAs<CContainerDef>(def));
        // Works as in SetCodecDef, but matches against the dictionary's container definitions.
        SetWeak(P::FileDescriptor_ContainerFormat,
                RegisteredOrSelf(this, container, P::Dictionary_ContainerDefinitions));
    });
}

HRESULT CFileDescriptor::GetContainerFormat(IAAFContainerDef** out) {
    return Guard([&] {
        NotNull(out);
        HandOutPresent<IAAFContainerDef>(GetWeak(P::FileDescriptor_ContainerFormat), IID_IAAFContainerDef, out);
    });
}

// ---------------------------------------------------------------------------------------------
// CDigitalImageDescriptor

void* CDigitalImageDescriptor::Face(REFIID iid) {
    // Face returns a void pointer, so it must already be the address of the interface asked for;
    // nothing can adjust it afterwards. The older interface is reached through the newer one,
    // which names a single path to it.
    if (iid == IID_IAAFDigitalImageDescriptor) {
        return static_cast<IAAFDigitalImageDescriptor*>(static_cast<IAAFDigitalImageDescriptor2*>(this));
    }
    if (iid == IID_IAAFDigitalImageDescriptor2) {
        return static_cast<IAAFDigitalImageDescriptor2*>(this);
    }
    // Interfaces not handled here are left to the base class, so a descriptor also answers for the
    // interfaces of its ancestors.
    return CFileDescriptor::Face(iid);
}

// Height comes before width here and in the other view methods; both are aafUInt32, so the
// compiler will not notice a swap.
HRESULT CDigitalImageDescriptor::SetStoredView(aafUInt32 height, aafUInt32 width) {
    return Guard([&] {
        Set(P::DigitalImageDescriptor_StoredHeight, height);
        Set(P::DigitalImageDescriptor_StoredWidth, width);
    });
}
HRESULT CDigitalImageDescriptor::GetStoredView(aafUInt32* height, aafUInt32* width) {
    return GetPair(this, P::DigitalImageDescriptor_StoredHeight, P::DigitalImageDescriptor_StoredWidth, height, width);
}

// The size is unsigned but the offsets are signed, so a view may start at a negative position.
HRESULT CDigitalImageDescriptor::SetSampledView(aafUInt32 height, aafUInt32 width, aafInt32 x, aafInt32 y) {
    return Guard([&] {
        Set(P::DigitalImageDescriptor_SampledHeight, height);
        Set(P::DigitalImageDescriptor_SampledWidth, width);
        Set(P::DigitalImageDescriptor_SampledXOffset, x);
        Set(P::DigitalImageDescriptor_SampledYOffset, y);
    });
}
// A sampled or display view that was never set is the stored view at offset 0, as the object
// model defines the optional properties' defaults.
HRESULT CDigitalImageDescriptor::GetView(P heightProperty, P widthProperty, P xProperty, P yProperty,
                                         aafUInt32* height, aafUInt32* width, aafInt32* x, aafInt32* y) {
    // Shared by the sampled and display getters, which differ only in the four properties they
    // pass. With a stored view of 576 by 720 and nothing else set, the result is 576, 720, 0, 0.
    return Guard([&] {
        NotNull(x);
        NotNull(y);
        // One dimension is enough to count the view as set. Both are then read from the view, so a
        // height of its own is not paired with the stored width.
        const bool set = Has(heightProperty) || Has(widthProperty);
        // GetPair catches its own failures and returns a code. Check throws that code again, which
        // keeps the offsets below from being written and passes the result on to the caller.
        // GetPair also does the null tests for height and width.
        Check(GetPair(this, set ? heightProperty : P::DigitalImageDescriptor_StoredHeight,
                      set ? widthProperty : P::DigitalImageDescriptor_StoredWidth, height, width));
        *x = Has(xProperty) ? Get<aafInt32>(xProperty) : 0;
        *y = Has(yProperty) ? Get<aafInt32>(yProperty) : 0;
    });
}
HRESULT CDigitalImageDescriptor::GetSampledView(aafUInt32* height, aafUInt32* width, aafInt32* x, aafInt32* y) {
    return GetView(P::DigitalImageDescriptor_SampledHeight, P::DigitalImageDescriptor_SampledWidth,
                   P::DigitalImageDescriptor_SampledXOffset, P::DigitalImageDescriptor_SampledYOffset, height, width, x,
                   y);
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
    return GetView(P::DigitalImageDescriptor_DisplayHeight, P::DigitalImageDescriptor_DisplayWidth,
                   P::DigitalImageDescriptor_DisplayXOffset, P::DigitalImageDescriptor_DisplayYOffset, height, width, x,
                   y);
}

HRESULT CDigitalImageDescriptor::SetFrameLayout(aafFrameLayout_t layout) {
    return Guard([&] {
        // Only the upper bound is tested, so this depends on kAAFSegmentedFrame being the highest
        // accepted enumerator.
        if (layout > kAAFSegmentedFrame) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set<aafFrameLayout_t>(P::DigitalImageDescriptor_FrameLayout, layout);
    });
}

HRESULT CDigitalImageDescriptor::SetVideoLineMap(aafUInt32 count, aafInt32* lines) {
    return ArrayIn(P::DigitalImageDescriptor_VideoLineMap, count, lines);
}
HRESULT CDigitalImageDescriptor::GetVideoLineMap(aafUInt32 count, aafInt32* lines) {
    return ArrayOut(P::DigitalImageDescriptor_VideoLineMap, count, lines);
}
HRESULT CDigitalImageDescriptor::GetVideoLineMapSize(aafUInt32* out) {
    return ArraySizeOut<aafInt32>(P::DigitalImageDescriptor_VideoLineMap, out);
}

// ---------------------------------------------------------------------------------------------
// CCDCIDescriptor and CMPEGVideoDescriptor

CRAVEL_FACE(CCDCIDescriptor, CDigitalImageDescriptor, IAAFCDCIDescriptor)

HRESULT CCDCIDescriptor::SetComponentWidth(aafInt32 width) {
    return Guard([&] {
        // The interface takes a signed width but the property is stored unsigned. Without this
        // test, -1 would be stored as 4294967295.
        if (width <= 0) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set(P::CDCIDescriptor_ComponentWidth, static_cast<aafUInt32>(width));
    });
}
HRESULT CCDCIDescriptor::GetComponentWidth(aafInt32* out) {
    // Casts back to the signed type of the interface; a width stored by SetComponentWidth fits,
    // since it came from a positive aafInt32.
    return Guard([&] { *NotNull(out) = static_cast<aafInt32>(Get<aafUInt32>(P::CDCIDescriptor_ComponentWidth)); });
}

CRAVEL_FACE(CMPEGVideoDescriptor, CCDCIDescriptor, IAAFMPEGVideoDescriptor)

HRESULT CMPEGVideoDescriptor::SetCodedContentScanning(aafContentScanningType_t value) {
    return Guard([&] {
        // As with the frame layout, the last accepted enumerator serves as the upper bound.
        if (value > kAAFContentScanning_Mixed) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        Set(P::MPEGVideoDescriptor_CodedContentScanning, value);
    });
}

// ---------------------------------------------------------------------------------------------
// CRGBADescriptor

void* CRGBADescriptor::Face(REFIID iid) {
    // Uses the same two-step cast as CDigitalImageDescriptor::Face, for the same reason.
    if (iid == IID_IAAFRGBADescriptor) {
        return static_cast<IAAFRGBADescriptor*>(static_cast<IAAFRGBADescriptor2*>(this));
    }
    if (iid == IID_IAAFRGBADescriptor2) {
        return static_cast<IAAFRGBADescriptor2*>(this);
    }
    return CDigitalImageDescriptor::Face(iid);
}

namespace {

// A pixel layout is stored as 8 entries of 2 bytes, a component code and its size, and so takes 16
// bytes however many entries are in use.
constexpr size_t kLayoutEntries = 8;

// Returns the number of entries before the first kAAFCompNull code. An absent property and one
// that is not exactly 16 bytes long fail with different results.
aafUInt32 LayoutCount(const ValueData* data) {
    if (data == nullptr) {
        Fail(AAFRESULT_PROP_NOT_PRESENT);
    }
    if (data->bytes.size() != kLayoutEntries * 2) {
        Fail(AAFRESULT_BAD_SIZE);
    }
    aafUInt32 count = 0;
    // The bound is tested first because a full layout has no closing entry; with 8 codes in use,
    // the loop would otherwise read byte 16, past the end. Three codes followed by kAAFCompNull
    // give 3.
    while (count < kLayoutEntries && data->bytes[count * 2] != kAAFCompNull) {
        ++count;
    }
    return count;
}

}  // namespace

HRESULT CRGBADescriptor::SetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) {
    return Guard([&] {
        // Tested before the loop, which writes into a buffer of fixed size.
        if (count > kLayoutEntries) {
            Fail(AAFRESULT_ILLEGAL_VALUE);
        }
        // A null layout is accepted when count is 0, which stores 16 zero bytes.
        if (count > 0) {
            NotNull(layout);
        }
        std::vector<uint8_t> bytes(kLayoutEntries * 2, 0);
        for (aafUInt32 i = 0; i < count; ++i) {
            // Entry i takes bytes 2i and 2i + 1, so entry 2 is at 4 and 5. A kAAFCompNull code
            // among the entries ends the layout there for the getters, even if more entries
            // follow.
            bytes[i * 2] = layout[i].Code;
            bytes[i * 2 + 1] = layout[i].Size;
        }
        // The bytes are built in a local vector and moved in last, so input that was turned down
        // leaves an earlier layout as it was.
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
        // count is the room in the caller's array, which CountPixelLayoutElements tells
        // beforehand. The test comes before any entry is written; with more room than needed, the
        // entries past used are left untouched.
        if (count < used) {
            Fail(AAFRESULT_SMALLBUF);
        }
        for (aafUInt32 i = 0; i < used; ++i) {
            layout[i].Code = data->bytes[i * 2];
            layout[i].Size = data->bytes[i * 2 + 1];
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Sound, PCM and multiple descriptors

CRAVEL_FACE(CSoundDescriptor, CFileDescriptor, IAAFSoundDescriptor)

CRAVEL_FACE(CPCMDescriptor, CSoundDescriptor, IAAFPCMDescriptor)

CMultipleDescriptor::CMultipleDescriptor(ClassDef* classDef) : CFileDescriptor(classDef) {
    // Called for its effect, not its result: the list is there from construction, so the methods
    // below can use List directly and a new object counts 0 descriptors.
    List(P::MultipleDescriptor_FileDescriptors);
}

CRAVEL_FACE(CMultipleDescriptor, CFileDescriptor, IAAFMultipleDescriptor)

HRESULT CMultipleDescriptor::CountFileDescriptors(aafUInt32* out) {
    return Guard([&] {
        *NotNull(out) = static_cast<aafUInt32>(List(P::MultipleDescriptor_FileDescriptors).size());
    });
}

HRESULT CMultipleDescriptor::AppendFileDescriptor(IAAFFileDescriptor* descriptor) {
    return Guard([&] {
        AppendToList(P::MultipleDescriptor_FileDescriptors, NotNull(ImplAs<CFileDescriptor>(descriptor)));
    });
}

HRESULT CMultipleDescriptor::PrependFileDescriptor(IAAFFileDescriptor* descriptor) {
    return Guard([&] {
        // Shifts the present descriptors back by one, so indexes obtained earlier no longer fit.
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
        // Passes the address of the list made in the constructor, where the locator getter has to
        // go through FindList.
        HandOutAt<IAAFFileDescriptor>(&List(P::MultipleDescriptor_FileDescriptors), index, IID_IAAFFileDescriptor, out);
    });
}

HRESULT CMultipleDescriptor::RemoveFileDescriptorAt(aafUInt32 index) {
    return Guard([&] { RemoveFromList(P::MultipleDescriptor_FileDescriptors, index); });
}

// ---------------------------------------------------------------------------------------------
// Physical, import, tape and film descriptors

CRAVEL_FACE(CPhysicalDescriptor, CEssenceDescriptor, IAAFPhysicalDescriptor)

CRAVEL_FACE(CImportDescriptor, CPhysicalDescriptor, IAAFImportDescriptor)

CRAVEL_FACE(CTapeDescriptor, CEssenceDescriptor, IAAFTapeDescriptor)

CRAVEL_FACE(CFilmDescriptor, CEssenceDescriptor, IAAFFilmDescriptor)

// ---------------------------------------------------------------------------------------------
// Locators

CRAVEL_FACE(CLocator, CObject, IAAFLocator)

namespace {

// The path methods belong to the general locator, but the path is kept in a property of
// NetworkLocator. The test goes by the object's class definition, not its C++ type, and any other
// locator fails with AAFRESULT_BAD_PROP.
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
        // StringOut reports through its return value. Without Check that value would be dropped
        // and Guard would return success.
        Check(StringOut(P::NetworkLocator_URLString, buffer, size));
    });
}

HRESULT CLocator::GetPathBufLen(aafUInt32* out) {
    return Guard([&] {
        RequirePath(this);
        Check(StringLenOut(P::NetworkLocator_URLString, out));
    });
}

CRAVEL_FACE(CNetworkLocator, CLocator, IAAFNetworkLocator)

// ---------------------------------------------------------------------------------------------
// Tagged values

CRAVEL_FACE(CTaggedValue, CObject, IAAFTaggedValue)

namespace {

// The bytes a value of the type may have: a fixed size, or whole elements of a string or array.
void CheckValueSize(const TypeDef* type, size_t size) {
    // Renamed types are resolved first, so that storage and size are those of the type underneath.
    const TypeDef* plain = type->Unrenamed();
    // Values made of object references cannot be given as raw bytes.
    if (plain->GetStorage() != Storage::Bytes) {
        Fail(AAFRESULT_BAD_TYPE);
    }
    const aafUInt32 fixed = plain->FixedSize();
    // A fixed size of 0 marks a type of variable length. A type with a fixed size of 4 accepts
    // exactly 4 bytes.
    if (fixed > 0) {
        if (size != fixed) {
            Fail(AAFRESULT_BAD_SIZE);
        }
        return;
    }
    // For variable types the element sets the step: with 2-byte elements, 0, 2 or 4 bytes pass and
    // 3 fail. An element without a fixed size is turned down, which also avoids a division by
    // zero.
    const aafUInt32 unit = plain->element->FixedSize();
    if (unit == 0 || size % unit != 0) {
        Fail(AAFRESULT_BAD_SIZE);
    }
}

}  // namespace

void CTaggedValue::Init(const std::wstring& name, TypeDef* type, const uint8_t* value, size_t size) {
    // The check comes before anything is stored. Initialize treats the name as the mark of a
    // finished object, so a bad size must not leave a name behind.
    CheckValueSize(type, size);
    SetString(P::TaggedValue_Name, name);
    ValueData& data = Ensure(Prop(P::TaggedValue_Value));
    // The value property can hold data of different types, so the type in use is kept beside the
    // bytes. GetTypeDef hands it out and SetValue checks new data against it.
    data.actual = type;
    data.bytes.assign(value, value + size);
}

HRESULT CTaggedValue::Initialize(aafCharacter_constptr name, IAAFTypeDef* typeFace, aafUInt32 size,
                                 aafDataBuffer_t value) {
    return Guard([&] {
        NotNull(name);
        TypeDef* type = TypeImpl(typeFace);
        // The type is kept by pointer in the value, so it must come from the model this object
        // belongs to.
        if (type->model != GetModel()) {
            Fail(AAFRESULT_INVALID_OBJ);
        }
        if (size > 0) {
            NotNull(value);
        }
        // A tagged value is initialized once. Later changes go through SetValue, which replaces
        // the bytes and keeps the name and type.
        if (Has(P::TaggedValue_Name)) {
            Fail(AAFRESULT_ALREADY_INITIALIZED);
        }
        Init(name, type, value, size);
    });
}

HRESULT CTaggedValue::GetTypeDef(IAAFTypeDef** out) {
    return Guard([&] {
        const ValueData* data = Find(Prop(P::TaggedValue_Value));
        // A value without an actual type counts as absent here, while SetValue answers the same
        // state with AAFRESULT_NOT_INITIALIZED.
        if (data == nullptr || data->actual == nullptr) {
            Fail(AAFRESULT_PROP_NOT_PRESENT);
        }
        HandOutDef<IAAFTypeDef>(data->actual, out);
    });
}

// Measured with one-byte elements, so the length is in bytes whatever the value's type, matching
// the size GetValue expects.
HRESULT CTaggedValue::GetValueBufLen(aafUInt32* out) { return ArraySizeOut<uint8_t>(P::TaggedValue_Value, out); }

HRESULT CTaggedValue::GetValue(aafUInt32 size, aafDataBuffer_t value, aafUInt32* bytesRead) {
    return Guard([&] {
        NotNull(value);
        NotNull(bytesRead);
        const ValueData* data = &Present(P::TaggedValue_Value);
        // size is the room in the caller's buffer. If it is too small, neither the buffer nor
        // bytesRead is written.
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
        // Uses Find and not Ensure, so that a call before Initialize fails and does not create a
        // value without a type.
        ValueData* data = Find(Prop(P::TaggedValue_Value));
        if (data == nullptr || data->actual == nullptr) {
            Fail(AAFRESULT_NOT_INITIALIZED);
        }
        // Checked before the assignment, so a wrong size leaves the old value in place. The new
        // value may differ in length only if its type has no fixed size.
        CheckValueSize(data->actual, size);
        data->bytes.assign(value, value + size);
    });
}

}  // namespace cravel::detail
