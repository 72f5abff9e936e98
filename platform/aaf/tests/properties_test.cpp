// Generic property access: optional properties registered at run time, values bound to
// objects, records with a caller's struct layout, tagged values, and copies across files.
#include <vector>

#include "aaf_test_support.h"

using namespace aaftest;

namespace {

// Identifies the optional property that the tests register on the mob class. It is the key for
// both registration and lookup, so using it for a definition with a different type or on another
// class counts as a clash.
const aafUID_t kMobAttributeList{0x60958183, 0x47B1, 0x11D4, {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};
// Identifies the record type built in the record test. Both rounds of that test reuse it, which is
// how the second definition comes to meet an already registered one.
const aafUID_t kBoundsBoxType{0x0E040301, 0x0200, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
// Identifies the property that carries a value of the record type above. It is registered on the
// digital image descriptor class and set on a CDCI descriptor, which inherits it.
const aafUID_t kValidBox{0x0E040101, 0x0101, 0x0106, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01}};

class PropertiesTest : public AafTest {};

// Finds a type definition by its id and asks it for the interface T. The compiler cannot check
// that iid belongs to T, so callers must pass a matching pair. The helpers here use EXPECT rather
// than ASSERT checks because a fatal gtest assertion returns without a value and so does not fit a
// function that returns one.
template <class T>
Com<T> Lookup(const Com<IAAFDictionary>& dictionary, const aafUID_t& typeId, REFIID iid) {
    Com<IAAFTypeDef> type;
    EXPECT_OK(dictionary->LookupTypeDef(typeId, &type));
    return type.As<T>(iid);
}

// Registers the property on the mob class, so its subclasses inherit it. The definition lives in
// the dictionary passed in, so a test with two files calls this once per file. Calling it again on
// the same dictionary is harmless and gives back the same definition.
Com<IAAFPropertyDef> RegisterAttributeList(const Com<IAAFDictionary>& dictionary) {
    Com<IAAFClassDef> mobClass;
    EXPECT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    Com<IAAFTypeDef> vector;
    EXPECT_OK(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vector));
    Com<IAAFPropertyDef> property;
    EXPECT_OK(mobClass->RegisterOptionalPropertyDef(kMobAttributeList, L"MobAttributeList", vector.get(), &property));
    return property;
}

Com<IAAFTaggedValue> TaggedString(const Com<IAAFDictionary>& dictionary, const wchar_t* name, const std::wstring& text) {
    Com<IAAFTaggedValue> tagged = Create<IAAFTaggedValue>(dictionary, AUID_AAFTaggedValue, IID_IAAFTaggedValue);
    Com<IAAFTypeDef> stringType;
    EXPECT_OK(dictionary->LookupTypeDef(kAAFTypeID_String, &stringType));
    // The size is in bytes and includes the terminating null: "MONOCULAR_LEFT" has 14 characters,
    // so 15 * sizeof(wchar_t) is passed, which is 30 where wchar_t takes two bytes. The cast is
    // needed because the parameter is a non-const buffer.
    EXPECT_OK(tagged->Initialize(name, stringType.get(), static_cast<aafUInt32>((text.size() + 1) * sizeof(wchar_t)),
                                 reinterpret_cast<aafDataBuffer_t>(const_cast<wchar_t*>(text.c_str()))));
    return tagged;
}

// Wraps an object in a strong-reference property value, which is the form AppendElement takes. The
// reference type is specific to tagged values, so an object of another class is refused here,
// before it gets near a list.
Com<IAAFPropertyValue> ElementOf(const Com<IAAFDictionary>& dictionary, IUnknown* object) {
    Com<IAAFPropertyValue> value;
    EXPECT_OK(Lookup<IAAFTypeDefObjectRef>(dictionary, kAAFTypeID_TaggedValueStrongReference, IID_IAAFTypeDefObjectRef)
                  ->CreateValue(object, &value));
    return value;
}

std::wstring TaggedName(IAAFTaggedValue* tagged) {
    // The size given to GetName is in bytes, not characters, and the array has room for 63
    // characters and the null. Starting from zeros makes the result an empty string if the call
    // fails without writing.
    aafCharacter name[64] = {};
    EXPECT_OK(tagged->GetName(name, sizeof name));
    return name;
}

// Follows one optional property through its life: registered, refused on conflict, inherited by a
// subclass, absent on a new mob, then set and read back. The list is attached while empty and
// filled afterwards, which is what shows that it is live.
TEST_F(PropertiesTest, OptionalPropertyRegisteredAtRunTimeHoldsALiveList) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFPropertyDef> property = RegisterAttributeList(dictionary);
    // The same registration again answers the same definition; a different one is refused.
    Com<IAAFPropertyDef> again = RegisterAttributeList(dictionary);
    // Comparing pointers shows that both calls gave the same definition object, not two equal
    // ones.
    EXPECT_EQ(property.get(), again.get());
    Com<IAAFClassDef> mobClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    Com<IAAFClassDef> sourceClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFSourceMob, &sourceClass));
    Com<IAAFTypeDef> stringType;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_String, &stringType));
    Com<IAAFPropertyDef> clash;
    // Id, name and class match the first registration, so the differing type alone causes the
    // refusal.
    EXPECT_EQ(AAFRESULT_PROPERTY_DUPLICATE,
              mobClass->RegisterOptionalPropertyDef(kMobAttributeList, L"MobAttributeList", stringType.get(), &clash));
    Com<IAAFTypeDef> vector;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vector));
    // Here the type matches but the class does not. The id already belongs to the ancestor class,
    // so a subclass cannot register it a second time.
    EXPECT_EQ(AAFRESULT_PROPERTY_DUPLICATE,
              sourceClass->RegisterOptionalPropertyDef(kMobAttributeList, L"MobAttributeList", vector.get(), &clash));
    // A subclass finds its ancestor's property.
    Com<IAAFPropertyDef> inherited;
    ASSERT_OK(sourceClass->LookupPropertyDef(kMobAttributeList, &inherited));
    EXPECT_EQ(property.get(), inherited.get());

    Com<IAAFMob> mob = NewMasterMob(dictionary, MobIdNumber(1), nullptr);
    Com<IAAFObject> object = mob.As<IAAFObject>(IID_IAAFObject);
    // Starts as true so that the false checked below must have been written by the call.
    aafBoolean_t present = kAAFTrue;
    ASSERT_OK(object->IsPropertyPresent(property.get(), &present));
    EXPECT_EQ(kAAFFalse, present);
    Com<IAAFPropertyValue> missing;
    // Reading an absent optional property is an error rather than an empty list, and the output
    // pointer stays empty.
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, object->GetPropertyValue(property.get(), &missing));
    EXPECT_FALSE(missing);

    Com<IAAFTypeDefVariableArray> array = vector.As<IAAFTypeDefVariableArray>(IID_IAAFTypeDefVariableArray);
    Com<IAAFPropertyValue> list;
    ASSERT_OK(array->CreateEmptyValue(&list));
    // The order matters: the value is set on the mob first and the element is appended to the
    // caller's value afterwards. If setting took a snapshot, the list read back below would have a
    // count of 0 instead of 1.
    ASSERT_OK(object->SetPropertyValue(property.get(), list.get()));
    ASSERT_OK(array->AppendElement(list.get(), ElementOf(dictionary, TaggedString(dictionary, L"_S3D_CHANNEL",
                                                                                     L"MONOCULAR_LEFT").get())
                                                   .get()));
    Com<IAAFPropertyValue> read;
    ASSERT_OK(object->GetPropertyValue(property.get(), &read));
    aafUInt32 count = 0;
    ASSERT_OK(array->GetCount(read.get(), &count));
    EXPECT_EQ(1u, count);
    Com<IAAFPropertyValue> element;
    ASSERT_OK(array->GetElementValue(read.get(), 0, &element));
    Com<IAAFTaggedValue> tagged;
    // Undoes ElementOf: the same reference type turns the element value back into the object it
    // refers to.
    ASSERT_OK(Lookup<IAAFTypeDefObjectRef>(dictionary, kAAFTypeID_TaggedValueStrongReference, IID_IAAFTypeDefObjectRef)
                  ->GetObject(element.get(), IID_IAAFTaggedValue, tagged.Out()));
    EXPECT_EQ(std::wstring(L"_S3D_CHANNEL"), TaggedName(tagged.get()));
    Com<IAAFPropertyValue> beyond;
    // Indexes start at zero, so with one element in the list, index 1 is the first one out of
    // range.
    EXPECT_EQ(AAFRESULT_BADINDEX, array->GetElementValue(read.get(), 1, &beyond));

    // A value of another type is refused.
    Com<IAAFPropertyValue> text;
    // sizeof on the array covers two wide characters, the x and the terminating null, so the
    // length passed below is in bytes with the null included.
    const wchar_t chars[] = L"x";
    ASSERT_OK(stringType.As<IAAFTypeDefString>(IID_IAAFTypeDefString)
                  ->CreateValueFromCString(reinterpret_cast<aafMemPtr_t>(const_cast<wchar_t*>(chars)), sizeof chars,
                                           &text));
    EXPECT_EQ(AAFRESULT_BAD_TYPE, object->SetPropertyValue(property.get(), text.get()));
    // An object of another class is no tagged-value reference.
    Com<IAAFPropertyValue> wrong;
    EXPECT_EQ(AAFRESULT_BAD_TYPE,
              Lookup<IAAFTypeDefObjectRef>(dictionary, kAAFTypeID_TaggedValueStrongReference, IID_IAAFTypeDefObjectRef)
                  ->CreateValue(mob.get(), &wrong));
}

// Reaches the same mob attributes by two routes, the generic property value and the typed IAAFMob2
// calls, and checks that each sees what the other added. It then removes the property and covers
// the refusals for required and foreign properties.
TEST_F(PropertiesTest, AttributesMadeOptionalValueAndAppendedShareOneList) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFMob> mob = NewMasterMob(dictionary, MobIdNumber(1), nullptr);
    Com<IAAFObject> object = mob.As<IAAFObject>(IID_IAAFObject);
    Com<IAAFClassDef> mobClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
    Com<IAAFPropertyDef> attributes;
    ASSERT_OK(mobClass->LookupPropertyDef(kAAFPropID_Mob_Attributes, &attributes));

    // A head-frame picture as a tagged byte array, the way the clip handler stores it.
    const std::vector<aafUInt8> bitmap = {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36};
    Com<IAAFTaggedValue> headFrame = Create<IAAFTaggedValue>(dictionary, AUID_AAFTaggedValue, IID_IAAFTaggedValue);
    Com<IAAFTypeDef> bytes;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_UInt8Array, &bytes));
    // Elements of this type are single bytes, so the element count, 11 here, is also the size in
    // bytes.
    ASSERT_OK(headFrame->Initialize(L"HeadFrame", bytes.get(), static_cast<aafUInt32>(bitmap.size()),
                                    const_cast<aafUInt8*>(bitmap.data())));
    Com<IAAFPropertyValue> list;
    // Creates the property on the mob and returns a value already bound to it. No SetPropertyValue
    // call follows, yet elements appended to this value show up in the mob's attributes.
    ASSERT_OK(object->CreateOptionalPropertyValue(attributes.get(), &list));
    Com<IAAFTypeDefVariableArray> array =
        Lookup<IAAFTypeDefVariableArray>(dictionary, kAAFTypeID_TaggedValueStrongReferenceVector,
                                         IID_IAAFTypeDefVariableArray);
    ASSERT_OK(array->AppendElement(list.get(), ElementOf(dictionary, headFrame.get()).get()));
    Com<IAAFMob2> mob2 = mob.As<IAAFMob2>(IID_IAAFMob2);
    // Goes through the typed interface while the generic value is still held. Both counts below
    // must be 2, one element from each route; a count of 1 from either side would mean that the
    // routes keep separate lists.
    ASSERT_OK(mob2->AppendAttribute(L"HeadFrameType", L"BMP"));

    aafUInt32 count = 0;
    ASSERT_OK(mob2->CountAttributes(&count));
    EXPECT_EQ(2u, count);
    ASSERT_OK(array->GetCount(list.get(), &count));
    EXPECT_EQ(2u, count);
    Com<IEnumAAFTaggedValues> all;
    ASSERT_OK(mob2->GetAttributes(&all));
    Com<IAAFTaggedValue> first;
    ASSERT_OK(all->NextOne(&first));
    // Appending within one file stores the object itself, so the enumerator returns the same
    // pointer. The test with two files shows the contrast, where a copy is made.
    EXPECT_EQ(headFrame.get(), first.get());
    std::vector<aafUInt8> readBack(bitmap.size());
    aafUInt32 read = 0;
    // A buffer size of 4 is too small for the 11 stored bytes, so the call is refused instead of
    // returning part of the value. The next call passes the full size.
    EXPECT_EQ(AAFRESULT_SMALLBUF, first->GetValue(4, readBack.data(), &read));
    ASSERT_OK(first->GetValue(static_cast<aafUInt32>(readBack.size()), readBack.data(), &read));
    EXPECT_EQ(bitmap, readBack);
    Com<IAAFTypeDef> valueType;
    ASSERT_OK(first->GetTypeDef(&valueType));
    EXPECT_EQ(bytes.get(), valueType.get());

    Com<IAAFPropertyValue> twice;
    // Creation does not double as a getter: once the property is present, a second call fails
    // rather than returning or replacing the existing list.
    EXPECT_EQ(AAFRESULT_PROP_ALREADY_PRESENT, object->CreateOptionalPropertyValue(attributes.get(), &twice));
    ASSERT_OK(object->RemoveOptionalProperty(attributes.get()));
    // The typed count treats an absent property as zero attributes and succeeds, whereas removing
    // the absent property again is reported as an error.
    ASSERT_OK(mob2->CountAttributes(&count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, object->RemoveOptionalProperty(attributes.get()));
    // The removed tagged value is free again and may join another list.
    Com<IAAFMob> other = NewMasterMob(dictionary, MobIdNumber(2), nullptr);
    Com<IAAFPropertyValue> otherList;
    ASSERT_OK(other.As<IAAFObject>(IID_IAAFObject)->CreateOptionalPropertyValue(attributes.get(), &otherList));
    ASSERT_OK(array->AppendElement(otherList.get(), ElementOf(dictionary, headFrame.get()).get()));

    Com<IAAFPropertyDef> mobId;
    ASSERT_OK(mobClass->LookupPropertyDef(kAAFPropID_Mob_MobID, &mobId));
    // The mob id is a required property, so it cannot be removed even though it is present.
    EXPECT_EQ(AAFRESULT_BAD_PROP, object->RemoveOptionalProperty(mobId.get()));
    Com<IAAFClassDef> pcmClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFPCMDescriptor, &pcmClass));
    Com<IAAFPropertyDef> blockAlign;
    ASSERT_OK(pcmClass->LookupPropertyDef(kAAFPropID_PCMDescriptor_BlockAlign, &blockAlign));
    Com<IAAFPropertyValue> foreign;
    // Block alignment belongs to a class that the mob does not derive from. That gives a different
    // error from the one for a property which the class defines but the object lacks.
    EXPECT_EQ(AAFRESULT_BAD_PROP, object->GetPropertyValue(blockAlign.get(), &foreign));
}

// Builds a record type of four rationals, registers it, and moves values in and out through a
// struct with gaps between its members. The whole sequence runs twice with the same ids to show
// that repeating it is accepted.
TEST_F(PropertiesTest, RecordTypesRegisteredAtRunTimeUseTheCallersLayout) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFClassDef> imageClass;
    ASSERT_OK(dictionary->LookupClassDef(AUID_AAFDigitalImageDescriptor, &imageClass));
    Com<IAAFTypeDef> rational;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_Rational, &rational));

    // The box type is made, registered and used once per descriptor, as the picture code does.
    struct Box {
        aafRational_t x, y, w, h;
    };
    Com<IAAFTypeDef> firstType;
    for (int round = 0; round < 2; ++round) {
        Com<IAAFTypeDef> type;
        ASSERT_OK(dictionary->CreateMetaInstance(AUID_AAFTypeDefinitionRecord, IID_IAAFTypeDef, type.Out()));
        Com<IAAFTypeDefRecord> record = type.As<IAAFTypeDefRecord>(IID_IAAFTypeDefRecord);
        // The members and names arrays run in parallel: entry i of one describes entry i of the
        // other, and the count of 4 passed below covers both.
        IAAFTypeDef* members[4] = {rational.get(), rational.get(), rational.get(), rational.get()};
        // These are writable arrays rather than literals because the names are passed as non-const
        // string pointers.
        aafCharacter x[] = L"PositionX", y[] = L"PositionY", w[] = L"Width", h[] = L"Height";
        aafString_t names[4] = {x, y, w, h};
        ASSERT_OK(record->Initialize(kBoundsBoxType, members, names, 4, L"BoundsBox"));
        EXPECT_EQ(AAFRESULT_ALREADY_INITIALIZED, record->Initialize(kBoundsBoxType, members, names, 4, L"BoundsBox"));
        ASSERT_OK(dictionary->RegisterTypeDef(type.get()));
        if (round == 0) {
            // Kept past the loop so that the final check can tell which of the two definition
            // objects the dictionary holds.
            firstType = type;
        }
        Com<IAAFPropertyDef> property;
        // In round 1 the property already exists with the type object from round 0. Registering it
        // with the new object still succeeds, so a separate definition with the same id counts as
        // the same type here.
        ASSERT_OK(imageClass->RegisterOptionalPropertyDef(kValidBox, L"ValidBox", type.get(), &property));

        // The struct leaves room after each member: the registered offsets say where they are.
        struct Padded {
            aafRational_t value;
            aafUInt32 gap;
        };
        // Every gap holds 7 so that a gap copied by mistake would be noticed later. The third
        // denominator is 1 + round, giving 1600/1 and then 1600/2, so a value left over from the
        // first round could not pass in the second.
        Padded padded[4] = {{{-800, 1}, 7}, {{-1200, 1}, 7}, {{1600, 1 + round}, 7}, {{2400, 1}, 7}};
        Com<IAAFPropertyValue> value;
        // A struct cannot be read before its layout is known. This also holds in round 1, although
        // the first definition already had its offsets registered, so the layout belongs to the
        // definition object and not to the type id.
        EXPECT_EQ(AAFRESULT_NOT_REGISTERED,
                  record->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(padded), sizeof padded, &value));
        // A rational is two 32-bit integers, 8 bytes, and the gap adds 4, so members start every
        // 12 bytes and the whole array takes 48. These offsets must change along with Padded.
        aafUInt32 offsets[4] = {0, 12, 24, 36};
        ASSERT_OK(record->RegisterMembers(offsets, 4, sizeof padded));
        // One byte short of the registered 48 is refused, so the size must cover the trailing gap
        // too.
        EXPECT_EQ(AAFRESULT_BAD_SIZE,
                  record->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(padded), sizeof padded - 1, &value));
        ASSERT_OK(record->CreateValueFromStruct(reinterpret_cast<aafMemPtr_t>(padded), sizeof padded, &value));

        Com<IAAFCDCIDescriptor> descriptor =
            Create<IAAFCDCIDescriptor>(dictionary, AUID_AAFCDCIDescriptor, IID_IAAFCDCIDescriptor);
        Com<IAAFObject> object = descriptor.As<IAAFObject>(IID_IAAFObject);
        ASSERT_OK(object->SetPropertyValue(property.get(), value.get()));
        Com<IAAFPropertyValue> read;
        ASSERT_OK(object->GetPropertyValue(property.get(), &read));
        // Zeroed so that the gap check below has meaning: the source gaps held 7, and a zero
        // afterwards shows that the bytes between members were left alone.
        Padded back[4] = {};
        ASSERT_OK(record->GetStruct(read.get(), reinterpret_cast<aafMemPtr_t>(back), sizeof back));
        EXPECT_EQ(1600, back[2].value.numerator);
        EXPECT_EQ(1 + round, back[2].value.denominator);
        EXPECT_EQ(0u, back[2].gap) << "only the members are written";
        Com<IAAFPropertyValue> width;
        // Index 2 is the Width member, following the order of the arrays given to Initialize.
        ASSERT_OK(record->GetValue(read.get(), 2, &width));
        aafRational_t plain{};
        // The built-in rational type fills an aafRational_t without a RegisterMembers call here,
        // unlike the record type made in this test.
        ASSERT_OK(rational.As<IAAFTypeDefRecord>(IID_IAAFTypeDefRecord)
                      ->GetStruct(width.get(), reinterpret_cast<aafMemPtr_t>(&plain), sizeof plain));
        EXPECT_EQ(1 + round, plain.denominator);
    }
    // The second registration kept the first definition.
    Com<IAAFTypeDef> registered;
    ASSERT_OK(dictionary->LookupTypeDef(kBoundsBoxType, &registered));
    EXPECT_EQ(firstType.get(), registered.get());
}

// Checks sizes, null data and call order for tagged values, then the matching size rules for plain
// integer values.
TEST_F(PropertiesTest, TaggedValuesCheckTheirBytesAgainstTheirType) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFTypeDef> stringType;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_String, &stringType));
    Com<IAAFTypeDef> uint32Type;
    ASSERT_OK(dictionary->LookupTypeDef(kAAFTypeID_UInt32, &uint32Type));
    Com<IAAFTaggedValue> tagged = Create<IAAFTaggedValue>(dictionary, AUID_AAFTaggedValue, IID_IAAFTaggedValue);
    aafUInt8 raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(AAFRESULT_BAD_SIZE, tagged->Initialize(L"Odd", stringType.get(), 6, raw));
    // Eight bytes are offered for a 32-bit integer. The size must fit the type, so the extra bytes
    // are not ignored.
    EXPECT_EQ(AAFRESULT_BAD_SIZE, tagged->Initialize(L"Wide", uint32Type.get(), 8, raw));
    EXPECT_EQ(AAFRESULT_NULL_PARAM, tagged->Initialize(L"None", uint32Type.get(), 4, nullptr));
    // This succeeds after three refused calls, so a failed Initialize leaves the object
    // uninitialized and open to another try.
    ASSERT_OK(tagged->Initialize(L"Count", uint32Type.get(), 4, raw));
    EXPECT_EQ(AAFRESULT_ALREADY_INITIALIZED, tagged->Initialize(L"Count", uint32Type.get(), 4, raw));
    // The type fixed by Initialize also governs later changes: two bytes are too few for a 32-bit
    // integer.
    EXPECT_EQ(AAFRESULT_BAD_SIZE, tagged->SetValue(2, raw));
    ASSERT_OK(tagged->SetValue(4, raw + 4));
    aafUInt32 value = 0;
    aafUInt32 read = 0;
    ASSERT_OK(tagged->GetValue(4, reinterpret_cast<aafDataBuffer_t>(&value), &read));
    // The second half of raw is 5, 6, 7, 8. Read as a little-endian integer, with the lowest byte
    // first, that gives 0x08070605.
    EXPECT_EQ(0x08070605u, value);
    EXPECT_EQ(4u, read);

    Com<IAAFTypeDefInt> integer = uint32Type.As<IAAFTypeDefInt>(IID_IAAFTypeDefInt);
    ASSERT_TRUE(integer);
    // A type definition offers the interface for its own kind of type, and asking for another kind
    // gives an empty pointer.
    EXPECT_FALSE(uint32Type.As<IAAFTypeDefRecord>(IID_IAAFTypeDefRecord)) << "an integer is no record";
    Com<IAAFPropertyValue> number;
    EXPECT_EQ(AAFRESULT_BAD_SIZE, integer->CreateValue(raw, 2, &number));
    ASSERT_OK(integer->CreateValue(raw, 4, &number));
    aafUInt64 wide = 0;
    // The stored integer has 4 bytes and the buffer 8. The read is refused rather than widened, so
    // callers must pass the integer's own size.
    EXPECT_EQ(AAFRESULT_BAD_SIZE, integer->GetInteger(number.get(), reinterpret_cast<aafMemPtr_t>(&wide), 8));
}

// Moves list elements directly from one file's list to another's. The source must stay as it was,
// and the destination must end up with separate but equal objects.
TEST_F(PropertiesTest, ElementsOfAnotherFilesListAreAppendedAsCopies) {
    Com<IAAFFile> fromFile = NewFile();
    Com<IAAFDictionary> from = DictionaryOf(fromFile);
    Com<IAAFPropertyDef> fromProperty = RegisterAttributeList(from);
    Com<IAAFMob> fromMob = NewMasterMob(from, MobIdNumber(1), nullptr);
    Com<IAAFTypeDefVariableArray> fromArray = Lookup<IAAFTypeDefVariableArray>(
        from, kAAFTypeID_TaggedValueStrongReferenceVector, IID_IAAFTypeDefVariableArray);
    Com<IAAFPropertyValue> fromList;
    ASSERT_OK(fromArray->CreateEmptyValue(&fromList));
    for (const wchar_t* name : {L"_S3D_GROUP_NAME", L"_S3D_CHANNEL"}) {
        ASSERT_OK(fromArray->AppendElement(fromList.get(), ElementOf(from, TaggedString(from, name, L"v").get()).get()));
    }
    // Here the list is filled before it is set on the mob, the reverse of the destination below,
    // so both orders are exercised.
    ASSERT_OK(fromMob.As<IAAFObject>(IID_IAAFObject)->SetPropertyValue(fromProperty.get(), fromList.get()));
    // Taken before anything is appended to the other file, as the reference for both mobs
    // afterwards.
    const std::string before = DumpOf(fromMob.get());

    Com<IAAFFile> toFile = NewFile();
    Com<IAAFDictionary> to = DictionaryOf(toFile);
    Com<IAAFPropertyDef> toProperty = RegisterAttributeList(to);
    // Uses the same id number and null argument as the source mob. The two dumps are compared as
    // whole strings, so the mobs have to be set up alike.
    Com<IAAFMob> toMob = NewMasterMob(to, MobIdNumber(1), nullptr);
    Com<IAAFTypeDefVariableArray> toArray = Lookup<IAAFTypeDefVariableArray>(
        to, kAAFTypeID_TaggedValueStrongReferenceVector, IID_IAAFTypeDefVariableArray);
    Com<IAAFPropertyValue> toList;
    ASSERT_OK(toArray->CreateEmptyValue(&toList));
    ASSERT_OK(toMob.As<IAAFObject>(IID_IAAFObject)->SetPropertyValue(toProperty.get(), toList.get()));
    // The bound matches the two names appended to the source list, and the two must change
    // together. Elements are read in order, so the copies keep the order of the originals.
    for (aafUInt32 i = 0; i < 2; ++i) {
        Com<IAAFPropertyValue> element;
        ASSERT_OK(fromArray->GetElementValue(fromList.get(), i, &element));
        // The element is a value from the source file's dictionary and is passed on without being
        // wrapped again for the destination.
        ASSERT_OK(toArray->AppendElement(toList.get(), element.get()));
    }

    EXPECT_EQ(before, DumpOf(fromMob.get())) << "the source list is unchanged";
    EXPECT_EQ(before, DumpOf(toMob.get())) << "the destination holds equal copies";
    Com<IAAFPropertyValue> fromFirst;
    ASSERT_OK(fromArray->GetElementValue(fromList.get(), 0, &fromFirst));
    Com<IAAFPropertyValue> toFirst;
    ASSERT_OK(toArray->GetElementValue(toList.get(), 0, &toFirst));
    Com<IAAFTaggedValue> a;
    Com<IAAFTaggedValue> b;
    // Each element is unwrapped through the reference type of its own file's dictionary.
    ASSERT_OK(Lookup<IAAFTypeDefObjectRef>(from, kAAFTypeID_TaggedValueStrongReference, IID_IAAFTypeDefObjectRef)
                  ->GetObject(fromFirst.get(), IID_IAAFTaggedValue, a.Out()));
    ASSERT_OK(Lookup<IAAFTypeDefObjectRef>(to, kAAFTypeID_TaggedValueStrongReference, IID_IAAFTypeDefObjectRef)
                  ->GetObject(toFirst.get(), IID_IAAFTaggedValue, b.Out()));
    // Different pointers with equal names show that the element was copied; the same pointer would
    // mean that one object sat in the lists of two files.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(TaggedName(a.get()), TaggedName(b.get()));
}

}  // namespace

// The fixture's unnamed namespace is closed by now, but its names stay visible in the rest of the
// translation unit. The test checks how unset display and sampled views follow the stored view
// until a view of their own is set.
TEST_F(PropertiesTest, SampledAndDisplayViewsDefaultToTheStoredView) {
    Com<IAAFFile> file = NewFile();
    Com<IAAFDictionary> dictionary = DictionaryOf(file);
    Com<IAAFCDCIDescriptor> cdci = Create<IAAFCDCIDescriptor>(dictionary, AUID_AAFCDCIDescriptor, IID_IAAFCDCIDescriptor);
    Com<IAAFDigitalImageDescriptor> image = cdci.As<IAAFDigitalImageDescriptor>(IID_IAAFDigitalImageDescriptor);
    aafUInt32 height = 0, width = 0;
    // Starting at 5 shows that the defaults are really written: both offsets must come back as 0
    // below.
    aafInt32 x = 5, y = 5;
    EXPECT_EQ(AAFRESULT_PROP_NOT_PRESENT, image->GetDisplayView(&height, &width, &x, &y)) << "no stored view either";
    ASSERT_OK(image->SetStoredView(1088, 1920));
    ASSERT_OK(image->GetDisplayView(&height, &width, &x, &y));
    // Putting the four results in one vector compares them together. The element type int64_t
    // holds both the unsigned sizes and the signed offsets without loss. Height comes before
    // width, as in the calls.
    EXPECT_EQ(std::vector<int64_t>({height, width, x, y}), std::vector<int64_t>({1088, 1920, 0, 0}));
    ASSERT_OK(image->GetSampledView(&height, &width, &x, &y));
    EXPECT_EQ(std::vector<int64_t>({height, width, x, y}), std::vector<int64_t>({1088, 1920, 0, 0}));
    ASSERT_OK(image->SetDisplayView(1080, 1920, 0, 8));
    ASSERT_OK(image->GetDisplayView(&height, &width, &x, &y));
    // An explicit display view replaces the default completely, including the vertical offset of
    // 8; 1080 lines from there end at the stored height of 1088.
    EXPECT_EQ(std::vector<int64_t>({height, width, x, y}), std::vector<int64_t>({1080, 1920, 0, 8}));
    // One null output pointer among valid ones is enough for the call to be refused.
    EXPECT_EQ(AAFRESULT_NULL_PARAM, image->GetSampledView(&height, &width, nullptr, &y));
}
