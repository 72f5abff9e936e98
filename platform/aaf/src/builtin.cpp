// The built-in classes, types and properties every file starts with.
#include <initializer_list>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFPropertyDefs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "model.h"

namespace cravel::detail {

// Fills a new Model with the classes, types and properties that exist before a file adds its own.
// Model::Create runs three passes whose order matters: classes first, because reference types look
// up their target class, then types, and last properties, which need both an owner class and a
// type. Within a pass the rows are ordered too, since a parent class, a base type or an element
// type must exist before a row that names it. The small helpers create one definition, register it
// with the model and, where a slot is given, store its pointer in a table indexed by that slot.
// Later rows and passes find it through that table or through a local pointer.
struct BuiltinBuilder {
    Model& m;

    // Common start for all type helpers. Id, name and both flags are set before RegisterType runs,
    // but fields that depend on the category, such as intSize, base, element or target, are filled
    // in by the caller afterwards. Registration therefore sees a type without them and must not
    // depend on them.
    TypeDef* NewType(const aafUID_t& id, const wchar_t* name, eAAFTypeCategory_t category) {
        TypeDef* t = m.NewTypeDef(category);
        t->id = id;
        t->name = name;
        t->builtin = true;
        t->initialized = true;
        m.RegisterType(t);
        return t;
    }
    // Stores the pointer without looking at what was there, so each slot must be used by one type.
    // A second use would replace the first pointer in the table while the first type stayed
    // registered. Returning the same pointer lets callers chain it.
    TypeDef* Keep(T slot, TypeDef* t) {
        m.m_Types[static_cast<size_t>(slot)] = t;
        return t;
    }
    // The size is in bytes and has to equal that of the matching aafInt typedef, because record
    // offsets are summed from it.
    TypeDef* Int(T slot, const aafUID_t& id, const wchar_t* name, uint8_t size, bool isSigned) {
        TypeDef* t = NewType(id, name, kAAFTypeCatInt);
        t->intSize = size;
        t->isSigned = isSigned;
        return Keep(slot, t);
    }
    // A rename adds an id and a name but no size or sign of its own; those come from the base,
    // which must already be built.
    TypeDef* Rename(T slot, const aafUID_t& id, const wchar_t* name, TypeDef* base) {
        TypeDef* t = NewType(id, name, kAAFTypeCatRename);
        t->base = base;
        return Keep(slot, t);
    }
    // The base integer sets how wide a stored value is; the list only pairs names with numbers.
    // Numbers are kept as int64_t next to their names, so gaps are fine and a value is not an
    // index into the list.
    TypeDef* Enum(T slot, const aafUID_t& id, const wchar_t* name, TypeDef* base,
                  std::initializer_list<std::pair<const wchar_t*, int64_t>> values) {
        TypeDef* t = NewType(id, name, kAAFTypeCatEnum);
        t->base = base;
        for (const auto& [valueName, value] : values) {
            t->enumValues.emplace_back(valueName, value);
        }
        return Keep(slot, t);
    }
    // Lays the members out back to back, each offset being the sum of the sizes before it. For
    // AUID the sizes 4, 2, 2 and 8 give offsets 0, 4, 6 and 8 and a total of 16. No alignment
    // padding is added, so this matches a host struct only when the compiler would add none
    // between the members. Member types must already be complete, as FixedSize is asked for at
    // once.
    TypeDef* Record(const aafUID_t& id, const wchar_t* name,
                    std::initializer_list<std::pair<TypeDef*, const wchar_t*>> list) {
        TypeDef* t = NewType(id, name, kAAFTypeCatRecord);
        aafUInt32 offset = 0;
        for (const auto& [type, memberName] : list) {
            t->members.push_back({type, memberName});
            t->offsets.push_back(offset);
            offset += type->FixedSize();
        }
        t->structSize = offset;
        // Marks the offsets as supplied, so the built-in records count as already mapped onto
        // their host structs.
        t->layoutRegistered = true;
        return t;
    }
    TypeDef* Record(T slot, const aafUID_t& id, const wchar_t* name,
                    std::initializer_list<std::pair<TypeDef*, const wchar_t*>> list) {
        return Keep(slot, Record(id, name, list));
    }
    // Takes no slot, so an array that serves only as a record member need not have one;
    // RGBALayout, which a property names, is passed through Keep by its caller.
    TypeDef* Fixed(const aafUID_t& id, const wchar_t* name, TypeDef* element, aafUInt32 count) {
        TypeDef* t = NewType(id, name, kAAFTypeCatFixedArray);
        t->element = element;
        t->fixedCount = count;
        return t;
    }
    // Serves variable arrays, sets and strings alike, since all three are described by a category
    // and one element type. No count is recorded, because the length belongs to the value and not
    // to the type.
    TypeDef* Element(T slot, const aafUID_t& id, const wchar_t* name, eAAFTypeCategory_t category,
                     TypeDef* element) {
        TypeDef* t = NewType(id, name, category);
        t->element = element;
        return Keep(slot, t);
    }
    TypeDef* Reference(T slot, const aafUID_t& id, const wchar_t* name, eAAFTypeCategory_t category, C target) {
        TypeDef* t = NewType(id, name, category);
        // Resolved to a class pointer here, which is why the class pass has to come before the
        // type pass. The target may be an abstract class; the reference then stands for its
        // concrete subclasses.
        t->target = m.Class(target);
        return Keep(slot, t);
    }

    // Builds one row of the class table. The parent is looked up during the call, so its row must
    // come earlier, and the new class becomes available to later rows once its slot is stored at
    // the end.
    void Class(C slot, const aafUID_t& id, const wchar_t* name, C parent, bool concrete, ImplKind impl) {
        ClassDef* c = m.NewClassDef();
        c->id = id;
        c->name = name;
        // C::Count serves as the mark for "no parent"; InterchangeObject is the one row that
        // passes it.
        c->parent = parent == C::Count ? nullptr : m.Class(parent);
        c->concrete = concrete;
        c->impl = impl;
        c->builtin = true;
        c->initialized = true;
        m.RegisterClass(c);
        m.m_Classes[static_cast<size_t>(slot)] = c;
    }

    // Adds a property to a class that already exists. AddProperty receives both the owner and the
    // type as pointers looked up here, so a slot left unfilled by the earlier passes would reach
    // it as a bad lookup. The builtin flag is set only after the property has been added.
    void Prop(P slot, C owner, const aafUID_t& id, const wchar_t* name, T type, bool optional) {
        PropertyDef* p = m.AddProperty(m.Class(owner), id, name, m.Type(type), optional, false);
        p->builtin = true;
        m.m_Props[static_cast<size_t>(slot)] = p;
    }

    void Classes();
    void Types();
    void Properties();
};

// Rows run from parent to child. The flag after the parent is false for abstract classes, which
// exist to hold shared properties and to be the target of references; objects in a file belong to
// the classes marked true.
void BuiltinBuilder::Classes() {
    using K = ImplKind;
    Class(C::InterchangeObject, AUID_AAFInterchangeObject, L"InterchangeObject", C::Count, false, K::Object);
    // Component is the level that carries the data definition and length, so segments, clips,
    // fillers, timecodes and events below it all inherit them.
    Class(C::Component, AUID_AAFComponent, L"Component", C::InterchangeObject, false, K::Component);
    Class(C::Segment, AUID_AAFSegment, L"Segment", C::Component, false, K::Segment);
    Class(C::Sequence, AUID_AAFSequence, L"Sequence", C::Segment, true, K::Sequence);
    Class(C::Filler, AUID_AAFFiller, L"Filler", C::Segment, true, K::Filler);
    // Abstract, with SourceClip as its one concrete subclass here. It is a class of its own
    // because a marker's annotation refers to this level.
    Class(C::SourceReference, AUID_AAFSourceReference, L"SourceReference", C::Segment, false, K::SourceReference);
    Class(C::SourceClip, AUID_AAFSourceClip, L"SourceClip", C::SourceReference, true, K::SourceClip);
    Class(C::Timecode, AUID_AAFTimecode, L"Timecode", C::Segment, true, K::Timecode);
    Class(C::Event, AUID_AAFEvent, L"Event", C::Segment, false, K::Event);
    Class(C::CommentMarker, AUID_AAFCommentMarker, L"CommentMarker", C::Event, true, K::CommentMarker);
    // Derives from a concrete class, so a test for CommentMarker also matches a DescriptiveMarker.
    Class(C::DescriptiveMarker, AUID_AAFDescriptiveMarker, L"DescriptiveMarker", C::CommentMarker, true,
          K::DescriptiveMarker);
    Class(C::Mob, AUID_AAFMob, L"Mob", C::InterchangeObject, false, K::Mob);
    Class(C::CompositionMob, AUID_AAFCompositionMob, L"CompositionMob", C::Mob, true, K::CompositionMob);
    Class(C::MasterMob, AUID_AAFMasterMob, L"MasterMob", C::Mob, true, K::MasterMob);
    // File, tape and film mobs have no classes of their own. They are all SourceMobs, told apart
    // by the descriptor they hold.
    Class(C::SourceMob, AUID_AAFSourceMob, L"SourceMob", C::Mob, true, K::SourceMob);
    Class(C::MobSlot, AUID_AAFMobSlot, L"MobSlot", C::InterchangeObject, false, K::MobSlot);
    Class(C::TimelineMobSlot, AUID_AAFTimelineMobSlot, L"TimelineMobSlot", C::MobSlot, true, K::TimelineMobSlot);
    Class(C::EventMobSlot, AUID_AAFEventMobSlot, L"EventMobSlot", C::MobSlot, true, K::EventMobSlot);
    Class(C::StaticMobSlot, AUID_AAFStaticMobSlot, L"StaticMobSlot", C::MobSlot, true, K::StaticMobSlot);
    Class(C::EssenceDescriptor, AUID_AAFEssenceDescriptor, L"EssenceDescriptor", C::InterchangeObject, false,
          K::EssenceDescriptor);
    Class(C::FileDescriptor, AUID_AAFFileDescriptor, L"FileDescriptor", C::EssenceDescriptor, false,
          K::FileDescriptor);
    Class(C::DigitalImageDescriptor, AUID_AAFDigitalImageDescriptor, L"DigitalImageDescriptor", C::FileDescriptor,
          false, K::DigitalImageDescriptor);
    Class(C::CDCIDescriptor, AUID_AAFCDCIDescriptor, L"CDCIDescriptor", C::DigitalImageDescriptor, true,
          K::CDCIDescriptor);
    // Placed under CDCIDescriptor, so an MPEG descriptor must also supply the required properties
    // of the CDCI, digital image and file levels.
    Class(C::MPEGVideoDescriptor, AUID_AAFMPEGVideoDescriptor, L"MPEGVideoDescriptor", C::CDCIDescriptor, true,
          K::MPEGVideoDescriptor);
    Class(C::RGBADescriptor, AUID_AAFRGBADescriptor, L"RGBADescriptor", C::DigitalImageDescriptor, true,
          K::RGBADescriptor);
    Class(C::SoundDescriptor, AUID_AAFSoundDescriptor, L"SoundDescriptor", C::FileDescriptor, true,
          K::SoundDescriptor);
    Class(C::PCMDescriptor, AUID_AAFPCMDescriptor, L"PCMDescriptor", C::SoundDescriptor, true, K::PCMDescriptor);
    // The one row with K::None. The nearest ancestor that names an implementation kind is
    // PCMDescriptor, and no properties are added for this class below.
    Class(C::AES3PCMDescriptor, AUID_AAFAES3PCMDescriptor, L"AES3PCMDescriptor", C::PCMDescriptor, true,
          K::None);
    // Is itself a FileDescriptor, so it inherits the required sample rate and length, and by its
    // type may sit in another descriptor's list.
    Class(C::MultipleDescriptor, AUID_AAFMultipleDescriptor, L"MultipleDescriptor", C::FileDescriptor, true,
          K::MultipleDescriptor);
    Class(C::PhysicalDescriptor, AUID_AAFPhysicalDescriptor, L"PhysicalDescriptor", C::EssenceDescriptor, false,
          K::PhysicalDescriptor);
    Class(C::ImportDescriptor, AUID_AAFImportDescriptor, L"ImportDescriptor", C::PhysicalDescriptor, true,
          K::ImportDescriptor);
    // Tape and film descriptors hang directly under EssenceDescriptor, not under
    // PhysicalDescriptor. A class test for PhysicalDescriptor therefore matches ImportDescriptor
    // but neither of these.
    Class(C::TapeDescriptor, AUID_AAFTapeDescriptor, L"TapeDescriptor", C::EssenceDescriptor, true,
          K::TapeDescriptor);
    Class(C::FilmDescriptor, AUID_AAFFilmDescriptor, L"FilmDescriptor", C::EssenceDescriptor, true,
          K::FilmDescriptor);
    Class(C::Locator, AUID_AAFLocator, L"Locator", C::InterchangeObject, false, K::Locator);
    Class(C::NetworkLocator, AUID_AAFNetworkLocator, L"NetworkLocator", C::Locator, true, K::NetworkLocator);
    Class(C::TaggedValue, AUID_AAFTaggedValue, L"TaggedValue", C::InterchangeObject, true, K::TaggedValue);
    Class(C::Header, AUID_AAFHeader, L"Header", C::InterchangeObject, true, K::Header);
    Class(C::Identification, AUID_AAFIdentification, L"Identification", C::InterchangeObject, true,
          K::Identification);
    Class(C::ContentStorage, AUID_AAFContentStorage, L"ContentStorage", C::InterchangeObject, true,
          K::ContentStorage);
    Class(C::EssenceData, AUID_AAFEssenceData, L"EssenceData", C::InterchangeObject, true, K::EssenceData);
    Class(C::Dictionary, AUID_AAFDictionary, L"Dictionary", C::InterchangeObject, true, K::Dictionary);
    // Base of the data, container and codec definitions, which are objects stored in the file's
    // dictionary. Class, type and property definitions have no row here; the model holds those as
    // its own ClassDef, TypeDef and PropertyDef.
    Class(C::DefinitionObject, AUID_AAFDefinitionObject, L"DefinitionObject", C::InterchangeObject, false,
          K::DefObject);
    Class(C::DataDefinition, AUID_AAFDataDefinition, L"DataDefinition", C::DefinitionObject, true, K::DataDef);
    Class(C::ContainerDefinition, AUID_AAFContainerDefinition, L"ContainerDefinition", C::DefinitionObject, true,
          K::ContainerDef);
    Class(C::CodecDefinition, AUID_AAFCodecDefinition, L"CodecDefinition", C::DefinitionObject, true, K::CodecDef);
}

void BuiltinBuilder::Types() {
    // Strong references own the object they point to; weak ones name a definition that the
    // dictionary owns.
    constexpr auto S = kAAFTypeCatStrongObjRef;
    constexpr auto W = kAAFTypeCatWeakObjRef;
    constexpr auto V = kAAFTypeCatVariableArray;
    constexpr auto Z = kAAFTypeCatSet;

    // Integers come first because nearly everything below is built on them. A local pointer is
    // kept where a later row needs the type as a base, member or element; UInt64 has no such use,
    // so its result is dropped.
    TypeDef* u8 = Int(T::UInt8, kAAFTypeID_UInt8, L"UInt8", 1, false);
    TypeDef* u16 = Int(T::UInt16, kAAFTypeID_UInt16, L"UInt16", 2, false);
    TypeDef* u32 = Int(T::UInt32, kAAFTypeID_UInt32, L"UInt32", 4, false);
    Int(T::UInt64, kAAFTypeID_UInt64, L"UInt64", 8, false);
    TypeDef* i8 = Int(T::Int8, kAAFTypeID_Int8, L"Int8", 1, true);
    TypeDef* i16 = Int(T::Int16, kAAFTypeID_Int16, L"Int16", 2, true);
    TypeDef* i32 = Int(T::Int32, kAAFTypeID_Int32, L"Int32", 4, true);
    TypeDef* i64 = Int(T::Int64, kAAFTypeID_Int64, L"Int64", 8, true);
    // Positions and lengths are signed 64-bit values, matching aafPosition_t and aafLength_t. Code
    // that switches on the category meets a rename here and has to follow the base to reach the
    // integer.
    Rename(T::PositionType, kAAFTypeID_PositionType, L"PositionType", i64);
    Rename(T::LengthType, kAAFTypeID_LengthType, L"LengthType", i64);
    // No width is set here, unlike the integers, so a character's size is not to be read from
    // intSize.
    TypeDef* character = Keep(T::Character, NewType(kAAFTypeID_Character, L"Character", kAAFTypeCatCharacter));
    Element(T::String, kAAFTypeID_String, L"String", kAAFTypeCatString, character);

    // One byte when stored, against four for aafBoolean_t, so a caller's variable cannot be handed
    // over as the raw value.
    Enum(T::Boolean, kAAFTypeID_Boolean, L"Boolean", u8, {{L"False", 0}, {L"True", 1}});
    // The registered name is LayoutType, although the slot and id say FrameLayout. A lookup by
    // name has to use LayoutType.
    Enum(T::FrameLayout, kAAFTypeID_FrameLayout, L"LayoutType", u8,
         {{L"FullFrame", 0}, {L"SeparateFields", 1}, {L"OneField", 2}, {L"MixedFields", 3}, {L"SegmentedFrame", 4}});
    // Names and numbers must stay in step with aafColorSiting_t. The jump from 4 to 255 works
    // because values are stored as pairs.
    Enum(T::ColorSitingType, kAAFTypeID_ColorSitingType, L"ColorSitingType", u8,
         {{L"CoSiting", 0}, {L"Averaging", 1}, {L"ThreeTap", 2}, {L"Quincunx", 3}, {L"Rec601", 4},
          {L"UnknownSiting", 255}});
    // The pointer is kept because this enum is the last member of ProductVersion below.
    TypeDef* release = Enum(T::ProductReleaseType, kAAFTypeID_ProductReleaseType, L"ProductReleaseType", u8,
                            {{L"VersionUnknown", 0}, {L"VersionReleased", 1}, {L"VersionDebug", 2},
                             {L"VersionPatched", 3}, {L"VersionBeta", 4}, {L"VersionPrivateBuild", 5}});
    Enum(T::ContentScanningType, kAAFTypeID_ContentScanningType, L"ContentScanningType", u8,
         {{L"NotKnown", 0}, {L"Progressive", 1}, {L"Interlace", 2}, {L"Mixed", 3}});
    // Kept for the Code member of RGBAComponent. The numbers are sparse and must equal those of
    // aafRGBAComponentKind_t, since a host struct's byte is read directly as this enum.
    TypeDef* componentKind =
        Enum(T::RGBAComponentKind, kAAFTypeID_RGBAComponentKind, L"RGBAComponentKind", u8,
             {{L"CompNull", 0x00}, {L"CompNone", 0x30}, {L"CompAlpha", 0x41}, {L"CompBlue", 0x42},
              {L"CompFill", 0x46}, {L"CompGreen", 0x47}, {L"CompPalette", 0x50}, {L"CompRed", 0x52}});

    // These two arrays exist to give AUID and MobIDType a member type for their byte fields. They
    // get no slot, so later passes cannot reach them by slot, and their ids must differ from each
    // other and from all other type ids.
    const aafUID_t array8{0x04010800, 0, 0, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x01}};
    const aafUID_t array12{0x04010c00, 0, 0, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x01}};
    // The nested Fixed call runs while the argument list is being built, so the byte array is
    // registered before the record that contains it. The pointer is kept because AUID is in turn a
    // member of MobIDType and the element of an array and a set.
    TypeDef* uid = Record(T::AUID, kAAFTypeID_AUID, L"AUID",
                          {{u32, L"Data1"}, {u16, L"Data2"}, {u16, L"Data3"},
                           {Fixed(array8, L"UInt8Array8", u8, 8), L"Data4"}});
    // Offsets come out as 0, 12, 13, 14, 15 and 16 with a total of 32, the same as aafMobID_t. The
    // AUID member lands on a multiple of four, so the compiler adds no padding and the two layouts
    // agree.
    Record(T::MobIDType, kAAFTypeID_MobIDType, L"MobIDType",
           {{Fixed(array12, L"UInt8Array12", u8, 12), L"SMPTELabel"}, {u8, L"length"}, {u8, L"instanceHigh"},
            {u8, L"instanceMid"}, {u8, L"instanceLow"}, {uid, L"material"}});
    Record(T::Rational, kAAFTypeID_Rational, L"Rational", {{i32, L"Numerator"}, {i32, L"Denominator"}});
    TypeDef* productVersion = Record(T::ProductVersion, kAAFTypeID_ProductVersion, L"ProductVersion",
                                     {{u16, L"major"}, {u16, L"minor"}, {u16, L"tertiary"}, {u16, L"patchLevel"},
                                      {release, L"type"}});
    // The summed size is 9 (four two-byte numbers and one byte), but the host struct is rounded up
    // to 10 for alignment. Replacing the total keeps buffer sizes equal to sizeof; the offsets 0,
    // 2, 4, 6 and 8 are already right. Record must have finished first, as it writes the size too.
    productVersion->structSize = sizeof(aafProductVersion_t);
    Record(T::VersionType, kAAFTypeID_VersionType, L"VersionType", {{i8, L"major"}, {i8, L"minor"}});
    TypeDef* rgbaComponent = Record(T::RGBAComponent, kAAFTypeID_RGBAComponent, L"RGBAComponent",
                                    {{componentKind, L"Code"}, {u8, L"Size"}});
    // Both halves pack to 4 bytes: the date at offsets 0, 2 and 3, the time at 0, 1, 2 and 3.
    // TimeStamp then places them at 0 and 4 for a total of 8, equal to aafTimeStamp_t.
    TypeDef* date = Record(T::DateStruct, kAAFTypeID_DateStruct, L"DateStruct",
                           {{i16, L"year"}, {u8, L"month"}, {u8, L"day"}});
    TypeDef* time = Record(T::TimeStruct, kAAFTypeID_TimeStruct, L"TimeStruct",
                           {{u8, L"hour"}, {u8, L"minute"}, {u8, L"second"}, {u8, L"fraction"}});
    Record(T::TimeStamp, kAAFTypeID_TimeStamp, L"TimeStamp", {{date, L"date"}, {time, L"time"}});

    Element(T::UInt8Array, kAAFTypeID_UInt8Array, L"UInt8Array", V, u8);
    Element(T::Int32Array, kAAFTypeID_Int32Array, L"Int32Array", V, i32);
    Element(T::UInt32Array, kAAFTypeID_UInt32Array, L"UInt32Array", V, u32);
    Element(T::AUIDArray, kAAFTypeID_AUIDArray, L"AUIDArray", V, uid);
    // Fixed at eight entries of two bytes, 16 bytes in all, so a pixel layout with fewer
    // components still takes the full size.
    Keep(T::RGBALayout, Fixed(kAAFTypeID_RGBALayout, L"RGBALayout", rgbaComponent, 8));
    // Sets carry no order, so code must not rely on the position of an element. UInt32Set serves
    // slot ids and AUIDSet the container labels in the header.
    Element(T::UInt32Set, kAAFTypeID_UInt32Set, L"UInt32Set", Z, u32);
    Element(T::AUIDSet, kAAFTypeID_AUIDSet, L"AUIDSet", Z, uid);
    // Names no element or base, because an indirect value carries its actual type along with its
    // data. Tagged values use this to hold strings, integers or other types under one property.
    Keep(T::Indirect, NewType(kAAFTypeID_Indirect, L"Indirect", kAAFTypeCatIndirect));

    // The first five references are used directly by a single-object property, so their pointers
    // are not kept. Those from ComponentStrongReference on are kept in locals because a vector or
    // set below needs them as its element.
    Reference(T::ContentStorageStrongReference, kAAFTypeID_ContentStorageStrongReference,
              L"ContentStorageStrongReference", S, C::ContentStorage);
    Reference(T::DictionaryStrongReference, kAAFTypeID_DictionaryStrongReference, L"DictionaryStrongReference", S,
              C::Dictionary);
    Reference(T::EssenceDescriptorStrongReference, kAAFTypeID_EssenceDescriptorStrongReference,
              L"EssenceDescriptorStrongReference", S, C::EssenceDescriptor);
    Reference(T::SegmentStrongReference, kAAFTypeID_SegmentStrongReference, L"SegmentStrongReference", S,
              C::Segment);
    Reference(T::SourceReferenceStrongReference, kAAFTypeID_SourceReferenceStrongReference,
              L"SourceReferenceStrongReference", S, C::SourceReference);
    // Aims at the abstract Component class, so a sequence can hold clips, fillers, events or
    // further sequences in one list.
    TypeDef* component = Reference(T::ComponentStrongReference, kAAFTypeID_ComponentStrongReference,
                                   L"ComponentStrongReference", S, C::Component);
    TypeDef* tagged = Reference(T::TaggedValueStrongReference, kAAFTypeID_TaggedValueStrongReference,
                                L"TaggedValueStrongReference", S, C::TaggedValue);
    TypeDef* mob = Reference(T::MobStrongReference, kAAFTypeID_MobStrongReference, L"MobStrongReference", S, C::Mob);
    TypeDef* slot = Reference(T::MobSlotStrongReference, kAAFTypeID_MobSlotStrongReference,
                              L"MobSlotStrongReference", S, C::MobSlot);
    TypeDef* locator = Reference(T::LocatorStrongReference, kAAFTypeID_LocatorStrongReference,
                                 L"LocatorStrongReference", S, C::Locator);
    TypeDef* fileDescriptor = Reference(T::FileDescriptorStrongReference, kAAFTypeID_FileDescriptorStrongReference,
                                        L"FileDescriptorStrongReference", S, C::FileDescriptor);
    TypeDef* identification = Reference(T::IdentificationStrongReference, kAAFTypeID_IdentificationStrongReference,
                                        L"IdentificationStrongReference", S, C::Identification);
    TypeDef* essenceData = Reference(T::EssenceDataStrongReference, kAAFTypeID_EssenceDataStrongReference,
                                     L"EssenceDataStrongReference", S, C::EssenceData);
    // Strong references to definitions are meant for the dictionary's own sets. Objects that
    // merely use a definition take the weak references at the end of this function.
    TypeDef* dataDef = Reference(T::DataDefinitionStrongReference, kAAFTypeID_DataDefinitionStrongReference,
                                 L"DataDefinitionStrongReference", S, C::DataDefinition);
    TypeDef* containerDef =
        Reference(T::ContainerDefinitionStrongReference, kAAFTypeID_ContainerDefinitionStrongReference,
                  L"ContainerDefinitionStrongReference", S, C::ContainerDefinition);
    TypeDef* codecDef = Reference(T::CodecDefinitionStrongReference, kAAFTypeID_CodecDefinitionStrongReference,
                                  L"CodecDefinitionStrongReference", S, C::CodecDefinition);

    // Vectors are used where order has meaning, as with the components of a sequence or the slots
    // of a mob.
    Element(T::ComponentStrongReferenceVector, kAAFTypeID_ComponentStrongReferenceVector,
            L"ComponentStrongReferenceVector", V, component);
    Element(T::MobSlotStrongReferenceVector, kAAFTypeID_MobSlotStrongReferenceVector,
            L"MobSlotStrongReferenceVector", V, slot);
    Element(T::IdentificationStrongReferenceVector, kAAFTypeID_IdentificationStrongReferenceVector,
            L"IdentificationStrongReferenceVector", V, identification);
    Element(T::LocatorStrongReferenceVector, kAAFTypeID_LocatorStrongReferenceVector,
            L"LocatorStrongReferenceVector", V, locator);
    Element(T::TaggedValueStrongReferenceVector, kAAFTypeID_TaggedValueStrongReferenceVector,
            L"TaggedValueStrongReferenceVector", V, tagged);
    Element(T::FileDescriptorStrongReferenceVector, kAAFTypeID_FileDescriptorStrongReferenceVector,
            L"FileDescriptorStrongReferenceVector", V, fileDescriptor);
    // Mobs, essence data and definitions go into sets, since they are found by identifier and not
    // by position.
    Element(T::MobStrongReferenceSet, kAAFTypeID_MobStrongReferenceSet, L"MobStrongReferenceSet", Z, mob);
    Element(T::EssenceDataStrongReferenceSet, kAAFTypeID_EssenceDataStrongReferenceSet,
            L"EssenceDataStrongReferenceSet", Z, essenceData);
    Element(T::DataDefinitionStrongReferenceSet, kAAFTypeID_DataDefinitionStrongReferenceSet,
            L"DataDefinitionStrongReferenceSet", Z, dataDef);
    Element(T::ContainerDefinitionStrongReferenceSet, kAAFTypeID_ContainerDefinitionStrongReferenceSet,
            L"ContainerDefinitionStrongReferenceSet", Z, containerDef);
    Element(T::CodecDefinitionStrongReferenceSet, kAAFTypeID_CodecDefinitionStrongReferenceSet,
            L"CodecDefinitionStrongReferenceSet", Z, codecDef);

    // The target is the same class as in the strong form, but the object stays owned by the
    // dictionary. A component or file descriptor using one of these depends on the definition
    // being present there.
    Reference(T::DataDefinitionWeakReference, kAAFTypeID_DataDefinitionWeakReference,
              L"DataDefinitionWeakReference", W, C::DataDefinition);
    Reference(T::ContainerDefinitionWeakReference, kAAFTypeID_ContainerDefinitionWeakReference,
              L"ContainerDefinitionWeakReference", W, C::ContainerDefinition);
    Reference(T::CodecDefinitionWeakReference, kAAFTypeID_CodecDefinitionWeakReference,
              L"CodecDefinitionWeakReference", W, C::CodecDefinition);
}

// Rows are grouped by owner class, and a subclass gets its ancestors' properties without repeating
// them. The order within a class is the order in which AddProperty receives them. DumpFile prints
// in class-definition order, so moving rows may change its text.
void BuiltinBuilder::Properties() {
    // Named for the last argument of Prop, which asks whether a property is optional; required is
    // therefore false.
    constexpr bool req = false;
    constexpr bool opt = true;

    // Required on the common base, so fillers, sequences and events need a data definition as much
    // as clips do.
    Prop(P::Component_DataDefinition, C::Component, kAAFPropID_Component_DataDefinition, L"DataDefinition",
         T::DataDefinitionWeakReference, req);
    // Optional for all components, so code that adds up lengths must handle a component that has
    // none.
    Prop(P::Component_Length, C::Component, kAAFPropID_Component_Length, L"Length", T::LengthType, opt);
    Prop(P::Component_UserComments, C::Component, kAAFPropID_Component_UserComments, L"UserComments",
         T::TaggedValueStrongReferenceVector, opt);
    Prop(P::Component_Attributes, C::Component, kAAFPropID_Component_Attributes, L"Attributes",
         T::TaggedValueStrongReferenceVector, opt);
    Prop(P::Sequence_Components, C::Sequence, kAAFPropID_Sequence_Components, L"Components",
         T::ComponentStrongReferenceVector, req);
    // May be absent while the slot id may not, so a reader has to handle a reference that gives a
    // slot but no mob.
    Prop(P::SourceReference_SourceID, C::SourceReference, kAAFPropID_SourceReference_SourceID, L"SourceID",
         T::MobIDType, opt);
    Prop(P::SourceReference_SourceMobSlotID, C::SourceReference, kAAFPropID_SourceReference_SourceMobSlotID,
         L"SourceMobSlotID", T::UInt32, req);
    // Sits on SourceClip and not on its parent, so a start time is available only once the object
    // is known to be a clip. It is optional as well.
    Prop(P::SourceClip_StartTime, C::SourceClip, kAAFPropID_SourceClip_StartTime, L"StartTime", T::PositionType,
         opt);
    Prop(P::Timecode_Start, C::Timecode, kAAFPropID_Timecode_Start, L"Start", T::PositionType, req);
    Prop(P::Timecode_FPS, C::Timecode, kAAFPropID_Timecode_FPS, L"FPS", T::UInt16, req);
    // Stored as a one-byte Boolean, whereas aafTimecode_t carries a four-byte drop value; the
    // number has to be converted on the way in and out.
    Prop(P::Timecode_Drop, C::Timecode, kAAFPropID_Timecode_Drop, L"Drop", T::Boolean, req);
    Prop(P::Event_Position, C::Event, kAAFPropID_Event_Position, L"Position", T::PositionType, req);
    Prop(P::Event_Comment, C::Event, kAAFPropID_Event_Comment, L"Comment", T::String, opt);
    // Owns a SourceReference. As that class is abstract, the object found here is one of its
    // subclasses, in this table a SourceClip.
    Prop(P::CommentMarker_Annotation, C::CommentMarker, kAAFPropID_CommentMarker_Annotation, L"Annotation",
         T::SourceReferenceStrongReference, opt);
    // Holds slot ids by value, in the same 32 bits as aafSlotID_t, and not references. Renumbering
    // a slot does not update this set.
    Prop(P::DescriptiveMarker_DescribedSlots, C::DescriptiveMarker, kAAFPropID_DescriptiveMarker_DescribedSlots,
         L"DescribedSlots", T::UInt32Set, opt);

    // A mob needs an id, its slots and both time stamps; name, comments, attributes and usage code
    // can be missing. For new mobs the stamps come from the clock that SetClockSource replaces.
    Prop(P::Mob_MobID, C::Mob, kAAFPropID_Mob_MobID, L"MobID", T::MobIDType, req);
    Prop(P::Mob_Name, C::Mob, kAAFPropID_Mob_Name, L"Name", T::String, opt);
    Prop(P::Mob_Slots, C::Mob, kAAFPropID_Mob_Slots, L"Slots", T::MobSlotStrongReferenceVector, req);
    Prop(P::Mob_LastModified, C::Mob, kAAFPropID_Mob_LastModified, L"LastModified", T::TimeStamp, req);
    Prop(P::Mob_CreationTime, C::Mob, kAAFPropID_Mob_CreationTime, L"CreationTime", T::TimeStamp, req);
    Prop(P::Mob_UserComments, C::Mob, kAAFPropID_Mob_UserComments, L"UserComments",
         T::TaggedValueStrongReferenceVector, opt);
    Prop(P::Mob_Attributes, C::Mob, kAAFPropID_Mob_Attributes, L"Attributes", T::TaggedValueStrongReferenceVector,
         opt);
    // Optional, so a search by usage code has to cope with mobs that carry none.
    Prop(P::Mob_UsageCode, C::Mob, kAAFPropID_Mob_UsageCode, L"UsageCode", T::AUID, opt);
    // Points at the abstract EssenceDescriptor, so one property serves file, tape, film and import
    // sources. It is optional in the table, so a reader must be ready for a SourceMob without one.
    Prop(P::SourceMob_EssenceDescription, C::SourceMob, kAAFPropID_SourceMob_EssenceDescription,
         L"EssenceDescription", T::EssenceDescriptorStrongReference, opt);

    Prop(P::MobSlot_SlotID, C::MobSlot, kAAFPropID_MobSlot_SlotID, L"SlotID", T::UInt32, req);
    Prop(P::MobSlot_SlotName, C::MobSlot, kAAFPropID_MobSlot_SlotName, L"SlotName", T::String, opt);
    // One segment per slot. Material made of several parts needs a Sequence here, with the parts
    // as its components.
    Prop(P::MobSlot_Segment, C::MobSlot, kAAFPropID_MobSlot_Segment, L"Segment", T::SegmentStrongReference, req);
    Prop(P::MobSlot_PhysicalTrackNumber, C::MobSlot, kAAFPropID_MobSlot_PhysicalTrackNumber,
         L"PhysicalTrackNumber", T::UInt32, opt);
    // Timeline and event slots each define their own EditRate, with separate ids but the same
    // name, and StaticMobSlot has none. Fetching one by name therefore needs the right class as
    // well.
    Prop(P::TimelineMobSlot_EditRate, C::TimelineMobSlot, kAAFPropID_TimelineMobSlot_EditRate, L"EditRate",
         T::Rational, req);
    Prop(P::TimelineMobSlot_Origin, C::TimelineMobSlot, kAAFPropID_TimelineMobSlot_Origin, L"Origin",
         T::PositionType, req);
    Prop(P::EventMobSlot_EditRate, C::EventMobSlot, kAAFPropID_EventMobSlot_EditRate, L"EditRate", T::Rational,
         req);

    // Defined on the topmost descriptor class, so tape, film and import descriptors can have
    // locators as well as file descriptors.
    Prop(P::EssenceDescriptor_Locator, C::EssenceDescriptor, kAAFPropID_EssenceDescriptor_Locator, L"Locator",
         T::LocatorStrongReferenceVector, opt);
    // Sample rate and length are required for all file descriptors, so image, sound and multiple
    // descriptors each need both.
    Prop(P::FileDescriptor_SampleRate, C::FileDescriptor, kAAFPropID_FileDescriptor_SampleRate, L"SampleRate",
         T::Rational, req);
    Prop(P::FileDescriptor_Length, C::FileDescriptor, kAAFPropID_FileDescriptor_Length, L"Length", T::LengthType,
         req);
    // Weak references: the container and codec definitions belong to the dictionary, and the
    // descriptor merely points at them. Both are optional.
    Prop(P::FileDescriptor_ContainerFormat, C::FileDescriptor, kAAFPropID_FileDescriptor_ContainerFormat,
         L"ContainerFormat", T::ContainerDefinitionWeakReference, opt);
    Prop(P::FileDescriptor_CodecDefinition, C::FileDescriptor, kAAFPropID_FileDescriptor_CodecDefinition,
         L"CodecDefinition", T::CodecDefinitionWeakReference, opt);
    Prop(P::FileDescriptor_LinkedSlotID, C::FileDescriptor, kAAFPropID_FileDescriptor_LinkedSlotID,
         L"LinkedSlotID", T::UInt32, opt);

    // Five of the image properties are required: stored height and width, frame layout, line map
    // and aspect ratio. The others may be absent, and a reader needs its own rule for each missing
    // one.
    const C dig = C::DigitalImageDescriptor;
    Prop(P::DigitalImageDescriptor_Compression, dig, kAAFPropID_DigitalImageDescriptor_Compression, L"Compression",
         T::AUID, opt);
    Prop(P::DigitalImageDescriptor_StoredHeight, dig, kAAFPropID_DigitalImageDescriptor_StoredHeight,
         L"StoredHeight", T::UInt32, req);
    Prop(P::DigitalImageDescriptor_StoredWidth, dig, kAAFPropID_DigitalImageDescriptor_StoredWidth, L"StoredWidth",
         T::UInt32, req);
    Prop(P::DigitalImageDescriptor_SampledHeight, dig, kAAFPropID_DigitalImageDescriptor_SampledHeight,
         L"SampledHeight", T::UInt32, opt);
    Prop(P::DigitalImageDescriptor_SampledWidth, dig, kAAFPropID_DigitalImageDescriptor_SampledWidth,
         L"SampledWidth", T::UInt32, opt);
    // Offsets are signed and sizes unsigned, so mixing them in arithmetic needs a wider signed
    // type. Width 10 minus 20 in UInt32 would wrap to 4294967286.
    Prop(P::DigitalImageDescriptor_SampledXOffset, dig, kAAFPropID_DigitalImageDescriptor_SampledXOffset,
         L"SampledXOffset", T::Int32, opt);
    Prop(P::DigitalImageDescriptor_SampledYOffset, dig, kAAFPropID_DigitalImageDescriptor_SampledYOffset,
         L"SampledYOffset", T::Int32, opt);
    Prop(P::DigitalImageDescriptor_DisplayHeight, dig, kAAFPropID_DigitalImageDescriptor_DisplayHeight,
         L"DisplayHeight", T::UInt32, opt);
    Prop(P::DigitalImageDescriptor_DisplayWidth, dig, kAAFPropID_DigitalImageDescriptor_DisplayWidth,
         L"DisplayWidth", T::UInt32, opt);
    Prop(P::DigitalImageDescriptor_DisplayXOffset, dig, kAAFPropID_DigitalImageDescriptor_DisplayXOffset,
         L"DisplayXOffset", T::Int32, opt);
    Prop(P::DigitalImageDescriptor_DisplayYOffset, dig, kAAFPropID_DigitalImageDescriptor_DisplayYOffset,
         L"DisplayYOffset", T::Int32, opt);
    Prop(P::DigitalImageDescriptor_FrameLayout, dig, kAAFPropID_DigitalImageDescriptor_FrameLayout, L"FrameLayout",
         T::FrameLayout, req);
    // A variable array, so the number of entries has to be taken from the value; the type gives no
    // fixed count.
    Prop(P::DigitalImageDescriptor_VideoLineMap, dig, kAAFPropID_DigitalImageDescriptor_VideoLineMap,
         L"VideoLineMap", T::Int32Array, req);
    Prop(P::DigitalImageDescriptor_ImageAspectRatio, dig, kAAFPropID_DigitalImageDescriptor_ImageAspectRatio,
         L"ImageAspectRatio", T::Rational, req);
    // An identifier that names a transfer curve, not a numeric gamma.
    Prop(P::DigitalImageDescriptor_Gamma, dig, kAAFPropID_DigitalImageDescriptor_Gamma, L"Gamma", T::AUID, opt);
    Prop(P::DigitalImageDescriptor_ImageAlignmentFactor, dig,
         kAAFPropID_DigitalImageDescriptor_ImageAlignmentFactor, L"ImageAlignmentFactor", T::UInt32, opt);
    Prop(P::DigitalImageDescriptor_FieldDominance, dig, kAAFPropID_DigitalImageDescriptor_FieldDominance,
         L"FieldDominance", T::UInt8, opt);

    // Component width and horizontal subsampling are required, while vertical subsampling is not;
    // code computing a frame size has to handle its absence.
    const C cdci = C::CDCIDescriptor;
    Prop(P::CDCIDescriptor_ComponentWidth, cdci, kAAFPropID_CDCIDescriptor_ComponentWidth, L"ComponentWidth",
         T::UInt32, req);
    Prop(P::CDCIDescriptor_HorizontalSubsampling, cdci, kAAFPropID_CDCIDescriptor_HorizontalSubsampling,
         L"HorizontalSubsampling", T::UInt32, req);
    Prop(P::CDCIDescriptor_VerticalSubsampling, cdci, kAAFPropID_CDCIDescriptor_VerticalSubsampling,
         L"VerticalSubsampling", T::UInt32, opt);
    Prop(P::CDCIDescriptor_ColorSiting, cdci, kAAFPropID_CDCIDescriptor_ColorSiting, L"ColorSiting",
         T::ColorSitingType, opt);
    Prop(P::CDCIDescriptor_BlackReferenceLevel, cdci, kAAFPropID_CDCIDescriptor_BlackReferenceLevel,
         L"BlackReferenceLevel", T::UInt32, opt);
    Prop(P::CDCIDescriptor_WhiteReferenceLevel, cdci, kAAFPropID_CDCIDescriptor_WhiteReferenceLevel,
         L"WhiteReferenceLevel", T::UInt32, opt);
    Prop(P::CDCIDescriptor_ColorRange, cdci, kAAFPropID_CDCIDescriptor_ColorRange, L"ColorRange", T::UInt32, opt);
    // Signed 16-bit, unlike the unsigned 32-bit values around it, so it needs its own variable of
    // matching width.
    Prop(P::CDCIDescriptor_PaddingBits, cdci, kAAFPropID_CDCIDescriptor_PaddingBits, L"PaddingBits", T::Int16, opt);

    // All six MPEG properties are optional, so a descriptor of this class may hold nothing beyond
    // what its ancestors require.
    const C mpeg = C::MPEGVideoDescriptor;
    Prop(P::MPEGVideoDescriptor_CodedContentScanning, mpeg, kAAFPropID_MPEGVideoDescriptor_CodedContentScanning,
         L"CodedContentScanning", T::ContentScanningType, opt);
    Prop(P::MPEGVideoDescriptor_ClosedGOP, mpeg, kAAFPropID_MPEGVideoDescriptor_ClosedGOP, L"ClosedGOP",
         T::Boolean, opt);
    Prop(P::MPEGVideoDescriptor_MaxGOP, mpeg, kAAFPropID_MPEGVideoDescriptor_MaxGOP, L"MaxGOP", T::UInt16, opt);
    Prop(P::MPEGVideoDescriptor_BitRate, mpeg, kAAFPropID_MPEGVideoDescriptor_BitRate, L"BitRate", T::UInt32, opt);
    Prop(P::MPEGVideoDescriptor_ProfileAndLevel, mpeg, kAAFPropID_MPEGVideoDescriptor_ProfileAndLevel,
         L"ProfileAndLevel", T::UInt8, opt);
    Prop(P::MPEGVideoDescriptor_LowDelay, mpeg, kAAFPropID_MPEGVideoDescriptor_LowDelay, L"LowDelay", T::Boolean,
         opt);

    // The pixel layout is the one required property at this level. The reference levels for colour
    // and alpha are optional and may be missing independently.
    const C rgba = C::RGBADescriptor;
    Prop(P::RGBADescriptor_PixelLayout, rgba, kAAFPropID_RGBADescriptor_PixelLayout, L"PixelLayout", T::RGBALayout,
         req);
    Prop(P::RGBADescriptor_ComponentMaxRef, rgba, kAAFPropID_RGBADescriptor_ComponentMaxRef, L"ComponentMaxRef",
         T::UInt32, opt);
    Prop(P::RGBADescriptor_ComponentMinRef, rgba, kAAFPropID_RGBADescriptor_ComponentMinRef, L"ComponentMinRef",
         T::UInt32, opt);
    Prop(P::RGBADescriptor_AlphaMaxRef, rgba, kAAFPropID_RGBADescriptor_AlphaMaxRef, L"AlphaMaxRef", T::UInt32, opt);
    Prop(P::RGBADescriptor_AlphaMinRef, rgba, kAAFPropID_RGBADescriptor_AlphaMinRef, L"AlphaMinRef", T::UInt32, opt);

    const C sound = C::SoundDescriptor;
    // Shares its name and type with the image descriptor's Compression but is a separate property
    // with its own id, as no common ancestor defines one.
    Prop(P::SoundDescriptor_Compression, sound, kAAFPropID_SoundDescriptor_Compression, L"Compression", T::AUID,
         opt);
    // Separate from the SampleRate inherited from FileDescriptor; both are required and both are
    // rationals, such as 48000/1.
    Prop(P::SoundDescriptor_AudioSamplingRate, sound, kAAFPropID_SoundDescriptor_AudioSamplingRate,
         L"AudioSamplingRate", T::Rational, req);
    Prop(P::SoundDescriptor_Locked, sound, kAAFPropID_SoundDescriptor_Locked, L"Locked", T::Boolean, opt);
    Prop(P::SoundDescriptor_Channels, sound, kAAFPropID_SoundDescriptor_Channels, L"Channels", T::UInt32, req);
    Prop(P::SoundDescriptor_QuantizationBits, sound, kAAFPropID_SoundDescriptor_QuantizationBits,
         L"QuantizationBits", T::UInt32, req);
    // Sixteen bits wide, so a block can be at most 65535. Both PCM values are required on top of
    // those for sound.
    Prop(P::PCMDescriptor_BlockAlign, C::PCMDescriptor, kAAFPropID_PCMDescriptor_BlockAlign, L"BlockAlign",
         T::UInt16, req);
    Prop(P::PCMDescriptor_AverageBPS, C::PCMDescriptor, kAAFPropID_PCMDescriptor_AverageBPS, L"AverageBPS",
         T::UInt32, req);
    // Owns the sub-descriptors in order. Each is a complete file descriptor with its own sample
    // rate and length, and may carry a LinkedSlotID to tie it to a slot.
    Prop(P::MultipleDescriptor_FileDescriptors, C::MultipleDescriptor, kAAFPropID_MultipleDescriptor_FileDescriptors,
         L"FileDescriptors", T::FileDescriptorStrongReferenceVector, req);
    // Plain UInt32 here, while the lengths of components and file descriptors are 64-bit, so a
    // shared reading routine must not assume one width.
    Prop(P::TapeDescriptor_Length, C::TapeDescriptor, kAAFPropID_TapeDescriptor_Length, L"Length", T::UInt32, opt);
    // Registered under the name ManufacturerID, while the film descriptor's counterpart below is
    // plain Manufacturer. Lookups by name have to tell the two apart.
    Prop(P::TapeDescriptor_Manufacturer, C::TapeDescriptor, kAAFPropID_TapeDescriptor_Manufacturer,
         L"ManufacturerID", T::String, opt);
    Prop(P::TapeDescriptor_Model, C::TapeDescriptor, kAAFPropID_TapeDescriptor_Model, L"Model", T::String, opt);
    Prop(P::FilmDescriptor_Manufacturer, C::FilmDescriptor, kAAFPropID_FilmDescriptor_Manufacturer,
         L"Manufacturer", T::String, opt);
    Prop(P::FilmDescriptor_Model, C::FilmDescriptor, kAAFPropID_FilmDescriptor_Model, L"Model", T::String, opt);
    // A whole number and not a Rational like the other rates in this table, so a fractional rate
    // cannot be held here.
    Prop(P::FilmDescriptor_FrameRate, C::FilmDescriptor, kAAFPropID_FilmDescriptor_FrameRate, L"FrameRate",
         T::UInt32, opt);
    Prop(P::NetworkLocator_URLString, C::NetworkLocator, kAAFPropID_NetworkLocator_URLString, L"URLString",
         T::String, req);
    // Both halves are required. The value is Indirect, so its type must be examined before its
    // bytes are read.
    Prop(P::TaggedValue_Name, C::TaggedValue, kAAFPropID_TaggedValue_Name, L"Name", T::String, req);
    Prop(P::TaggedValue_Value, C::TaggedValue, kAAFPropID_TaggedValue_Value, L"Value", T::Indirect, req);

    // The header is the top of the object tree: Content leads to the mobs and essence data,
    // Dictionary to the definitions. Only the operational pattern and the container labels are
    // optional.
    Prop(P::Header_ByteOrder, C::Header, kAAFPropID_Header_ByteOrder, L"ByteOrder", T::Int16, req);
    Prop(P::Header_LastModified, C::Header, kAAFPropID_Header_LastModified, L"LastModified", T::TimeStamp, req);
    Prop(P::Header_Content, C::Header, kAAFPropID_Header_Content, L"Content", T::ContentStorageStrongReference, req);
    Prop(P::Header_Dictionary, C::Header, kAAFPropID_Header_Dictionary, L"Dictionary", T::DictionaryStrongReference,
         req);
    Prop(P::Header_Version, C::Header, kAAFPropID_Header_Version, L"Version", T::VersionType, req);
    // A vector, so the identifications keep the order in which they were added.
    Prop(P::Header_IdentificationList, C::Header, kAAFPropID_Header_IdentificationList, L"IdentificationList",
         T::IdentificationStrongReferenceVector, req);
    Prop(P::Header_OperationalPattern, C::Header, kAAFPropID_Header_OperationalPattern, L"OperationalPattern",
         T::AUID, opt);
    Prop(P::Header_EssenceContainers, C::Header, kAAFPropID_Header_EssenceContainers, L"EssenceContainers",
         T::AUIDSet, opt);

    // The version string is required while the structured ProductVersion is optional, so a reader
    // that wants a version can depend on the text alone. ToolkitVersion uses the same record type,
    // including its 10-byte size.
    const C ident = C::Identification;
    Prop(P::Identification_CompanyName, ident, kAAFPropID_Identification_CompanyName, L"CompanyName", T::String, req);
    Prop(P::Identification_ProductName, ident, kAAFPropID_Identification_ProductName, L"ProductName", T::String, req);
    Prop(P::Identification_ProductVersion, ident, kAAFPropID_Identification_ProductVersion, L"ProductVersion",
         T::ProductVersion, opt);
    Prop(P::Identification_ProductVersionString, ident, kAAFPropID_Identification_ProductVersionString,
         L"ProductVersionString", T::String, req);
    Prop(P::Identification_ProductID, ident, kAAFPropID_Identification_ProductID, L"ProductID", T::AUID, req);
    Prop(P::Identification_Date, ident, kAAFPropID_Identification_Date, L"Date", T::TimeStamp, req);
    Prop(P::Identification_ToolkitVersion, ident, kAAFPropID_Identification_ToolkitVersion, L"ToolkitVersion",
         T::ProductVersion, opt);
    Prop(P::Identification_Platform, ident, kAAFPropID_Identification_Platform, L"Platform", T::String, opt);
    // Required, so a new identification needs an identifier at once; SetUIDSource decides where it
    // comes from.
    Prop(P::Identification_GenerationAUID, ident, kAAFPropID_Identification_GenerationAUID, L"GenerationAUID",
         T::AUID, req);

    // The mob set is required even though the essence data set beside it is optional.
    Prop(P::ContentStorage_Mobs, C::ContentStorage, kAAFPropID_ContentStorage_Mobs, L"Mobs", T::MobStrongReferenceSet,
         req);
    Prop(P::ContentStorage_EssenceData, C::ContentStorage, kAAFPropID_ContentStorage_EssenceData, L"EssenceData",
         T::EssenceDataStrongReferenceSet, opt);
    // Joined to its mob by an equal id value, not by a reference, so changing the mob's id breaks
    // the link unless both are changed.
    Prop(P::EssenceData_MobID, C::EssenceData, kAAFPropID_EssenceData_MobID, L"MobID", T::MobIDType, req);
    // Identification and name are required for data, container and codec definitions alike. Data
    // and codec definitions add no properties of their own in this table.
    Prop(P::DefinitionObject_Identification, C::DefinitionObject, kAAFPropID_DefinitionObject_Identification,
         L"Identification", T::AUID, req);
    Prop(P::DefinitionObject_Name, C::DefinitionObject, kAAFPropID_DefinitionObject_Name, L"Name", T::String, req);
    Prop(P::DefinitionObject_Description, C::DefinitionObject, kAAFPropID_DefinitionObject_Description,
         L"Description", T::String, opt);
    Prop(P::ContainerDefinition_EssenceIsIdentified, C::ContainerDefinition,
         kAAFPropID_ContainerDefinition_EssenceIsIdentified, L"EssenceIsIdentified", T::Boolean, opt);
    // All three sets are optional, so a dictionary without, say, codec definitions lacks the
    // property altogether, and a reader must treat that as none.
    Prop(P::Dictionary_DataDefinitions, C::Dictionary, kAAFPropID_Dictionary_DataDefinitions, L"DataDefinitions",
         T::DataDefinitionStrongReferenceSet, opt);
    Prop(P::Dictionary_ContainerDefinitions, C::Dictionary, kAAFPropID_Dictionary_ContainerDefinitions,
         L"ContainerDefinitions", T::ContainerDefinitionStrongReferenceSet, opt);
    Prop(P::Dictionary_CodecDefinitions, C::Dictionary, kAAFPropID_Dictionary_CodecDefinitions,
         L"CodecDefinitions", T::CodecDefinitionStrongReferenceSet, opt);
}

// Builds a separate set of definitions on each call, so definition pointers from one model never
// equal those of another; compare ids across files instead. The builder only borrows the model and
// is gone on return, while the returned reference keeps the model alive.
Ref<Model> Model::Create() {
    Ref<Model> model(new Model());
    BuiltinBuilder builder{*model};
    // The order is fixed: Types resolves reference targets to classes, and Properties resolves
    // both owner classes and types.
    builder.Classes();
    builder.Types();
    builder.Properties();
    return model;
}

}  // namespace cravel::detail
