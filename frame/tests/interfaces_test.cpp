// The host calls interfaces by position: every operation sits at the slot the catalogue gives it
// (slots counted from 0 with QueryInterface, AddRef and Release first).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "frame/vesk_interfaces.h"
#include "lorn/lorn_factory.h"
#include "lorn/lorn_lock.h"
#include "lorn/lorn_settings.h"

namespace {

// The vtable slot of a virtual member function (a pointer to it holds 1 + the slot's byte offset).
template <class Member>
size_t Slot(Member member) {
    // In the Itanium C++ ABI, which GCC and Clang follow on Linux, a pointer to a member function
    // is two words: the function or vtable entry, then an adjustment to the object pointer. Where
    // it has another size, the build stops here instead of producing wrong slots.
    static_assert(sizeof(Member) == 2 * sizeof(void*));
    uintptr_t raw = 0;
    // Copies the first word only, since a member pointer cannot be cast to an integer. An
    // inherited operation named through a derived interface still has the type of the base that
    // declares it, so its slot is counted in that base.
    std::memcpy(&raw, &member, sizeof raw);
    // Entries lie at multiples of the pointer size, so 1 plus an offset leaves a remainder of 1. A
    // non-virtual function would give its aligned address instead.
    EXPECT_EQ(raw % sizeof(void*), 1u) << "not a virtual function";
    // With 8-byte pointers a raw value of 25 gives (25 - 1) / 8 = 3, the first slot after
    // QueryInterface, AddRef and Release.
    return (raw - 1) / sizeof(void*);
}

// Names selected operations only. Slots follow the order of declaration, so an operation added or
// removed ahead of a checked one moves its number: one more before GetUID would put it at 14
// instead of 13.
TEST(InterfaceCatalogue, VolumeFormatAndClipOperationsSitAtTheirSlots) {
    using namespace Vesk;
    EXPECT_EQ(Slot(&IMediaVolume2::IsVolumeSupported), 3u);
    EXPECT_EQ(Slot(&IMediaVolume2::GetPartnerMSPGUID), 6u);
    EXPECT_EQ(Slot(&IMediaVolume2::GetPartnerMediaVolumeWriterGUID), 7u);
    EXPECT_EQ(Slot(&IVolumeInfo3::GetVolumeSerialNumber), 3u);
    EXPECT_EQ(Slot(&IVolumeInfo3::GetSupportedStreamCount), 10u);
    EXPECT_EQ(Slot(&IVolumeInfo3::GetVolumeRootFolder), 11u);
    EXPECT_EQ(Slot(&IVolumeInfo3::GetUID), 13u);
    EXPECT_EQ(Slot(&IMediaFormat::HasEDLs), 5u);
    EXPECT_EQ(Slot(&IMediaFormat::GetAAFMasterClips), 9u);
    // GetMetadata is overloaded in this interface, so the cast picks the version by its
    // parameters. The two versions hold slots 4 and 5, and exchanging their declarations would
    // make callers reach the wrong one.
    EXPECT_EQ(Slot(static_cast<int32_t (IAAFClips2::*)(uint32_t, IAAFFile**)>(&IAAFClips2::GetMetadata)), 4u);
    EXPECT_EQ(Slot(static_cast<int32_t (IAAFClips2::*)(ILornString*, ILornString*, IAAFFile**)>(
                  &IAAFClips2::GetMetadata)),
              5u);
    EXPECT_EQ(Slot(&IClips::GetMetadata), 4u);
    EXPECT_EQ(Slot(&IMediaContainer3::SetAttributeCallback), 9u);
    EXPECT_EQ(Slot(&IMediaContainer3::GetCapabilities), 10u);
    EXPECT_EQ(Slot(&IMediaContainer3::GetFileExtension), 12u);
}

TEST(InterfaceCatalogue, SampleOperationsSitAtTheirSlots) {
    using namespace Vesk;
    EXPECT_EQ(Slot(&ISampleMapping::GetNumberOfTracks), 3u);
    EXPECT_EQ(Slot(&ISampleMapping::GetSampleDependency), 11u);
    EXPECT_EQ(Slot(&ISampleMapping::GetNumberOfContiguousEncodedUnits), 21u);
    // Holds only while exactly 21 operations, at slots 3 to 23, come before it.
    EXPECT_EQ(Slot(&ISampleMapping::SetStorageCallback), 24u);
    EXPECT_EQ(Slot(&IStorageCallback::Read), 4u);
    EXPECT_EQ(Slot(&ISampleProvider2::ProvideSampleRange), 5u);
    EXPECT_EQ(Slot(&ISampleProvider2::Cleanup), 8u);
    EXPECT_EQ(Slot(&ISampleProvider2::PrefetchSampleRangeWithPlayRate), 11u);
    EXPECT_EQ(Slot(&IUncompressedImageProvider::GetWorkingImageBufferRequirements), 10u);
    EXPECT_EQ(Slot(&IUncompressedAudioProvider::SetWorkingAudioFormat), 6u);
    EXPECT_EQ(Slot(&ISampleConsumer2::Setup), 3u);
    EXPECT_EQ(Slot(&ISampleConsumer2::NotifyFrameIsComplete), 7u);
    EXPECT_EQ(Slot(&IUncompressedImageConsumer::GetImageFormat), 3u);
}

TEST(InterfaceCatalogue, WriterAndParameterOperationsSitAtTheirSlots) {
    using namespace Vesk;
    EXPECT_EQ(Slot(&IMediaVolumeWriter2::BeginWrite), 3u);
    EXPECT_EQ(Slot(&IMediaVolumeWriter2::GetWriterDescription), 15u);
    EXPECT_EQ(Slot(&IMediaVolumeWriter2::GetVolumeCapabilities), 16u);
    EXPECT_EQ(Slot(&IMediaVolumeWriter2::AddAAFClips), 23u);
    EXPECT_EQ(Slot(&IMediaVolumeWriter2::GetVolumePath), 32u);
    // The volume writer above has an operation of the same name at slot 23, so a slot number
    // belongs to one interface and cannot be carried over by name.
    EXPECT_EQ(Slot(&IMediaContainerWriter::AddAAFClips), 19u);
    EXPECT_EQ(Slot(&ILornParametersXML::GetValues), 3u);
    EXPECT_EQ(Slot(&ILornParametersXML::ResetValues), 8u);
    EXPECT_EQ(Slot(&IParametersHandler::Start), 3u);
    EXPECT_EQ(Slot(&IParametersHandler::End), 8u);
    EXPECT_EQ(Slot(&IParametersReader::SetHandler), 3u);
    EXPECT_EQ(Slot(&IParametersReader::Parse), 4u);
    // The writer operations 1 to 20 as the bundles count them.
    EXPECT_EQ(Slot(&IParametersWriter4::Begin), 2u + 1);
    // Operation n sits at slot 2 + n, because operation 1 follows the three base entries at slots
    // 0 to 2.
    EXPECT_EQ(Slot(&IParametersWriter4::Finish), 2u + 2);
    EXPECT_EQ(Slot(&IParametersWriter4::Track), 2u + 3);
    EXPECT_EQ(Slot(&IParametersWriter4::BeginDescriptions), 2u + 4);
    // Operation 5 is not named here, but this line still guards its place: BeginGroup stays at
    // slot 8 only while one entry separates it from BeginDescriptions at slot 6.
    EXPECT_EQ(Slot(&IParametersWriter4::BeginGroup), 2u + 6);
    EXPECT_EQ(Slot(&IParametersWriter4::EndGroup), 2u + 7);
    EXPECT_EQ(Slot(&IParametersWriter4::DeclareParameter), 2u + 8);
    EXPECT_EQ(Slot(&IParametersWriter4::SetDefaultValue), 2u + 9);
    EXPECT_EQ(Slot(&IParametersWriter4::AddChoice), 2u + 10);
    EXPECT_EQ(Slot(&IParametersWriter4::AddDependency), 2u + 11);
    EXPECT_EQ(Slot(&IParametersWriter4::BeginParameterSet), 2u + 12);
    EXPECT_EQ(Slot(&IParametersWriter4::WriteParameter), 2u + 13);
    // Operations 14 and 15 are guarded in the same way, between slots 15 and 18.
    EXPECT_EQ(Slot(&IParametersWriter4::BeginRow), 2u + 16);
    EXPECT_EQ(Slot(&IParametersWriter4::SetColumns), 2u + 17);
    EXPECT_EQ(Slot(&IParametersWriter4::SetAlignment), 2u + 18);
    EXPECT_EQ(Slot(&IParametersWriter4::SetLayoutOption), 2u + 20);
}

// A compiled call picks its function by index alone. If a declaration moved, the call would reach
// another function with the wrong arguments, and neither the compiler nor the linker would report
// it.
TEST(InterfaceCatalogue, HostObjectOperationsSitWhereTheBundlesCallThem) {
    using namespace UTIL;
    EXPECT_EQ(Slot(&ILornSaxDocumentHandler::Start), 3u);
    EXPECT_EQ(Slot(&ILornSaxDocumentHandler::Text), 7u);
    EXPECT_EQ(Slot(&ILornSaxErrorHandler::FatalError), 5u);
    EXPECT_EQ(Slot(&ILornXmlSaxParser::SetDocumentHandler), 3u);
    EXPECT_EQ(Slot(&ILornXmlSaxParser::Parse), 5u);
    EXPECT_EQ(Slot(&ILornXmlParser::OpenFile), 3u);
    EXPECT_EQ(Slot(&ILornXmlParser::Close), 4u);
    EXPECT_EQ(Slot(&ILornXmlParser::ParseFile), 6u);
    EXPECT_EQ(Slot(&ILornXmlParser::ParseText), 7u);
    EXPECT_EQ(Slot(&ILornXmlParser::ParseWithRoot), 8u);
    EXPECT_EQ(Slot(&ILornXmlParser::GetDocumentElement), 10u);
    EXPECT_EQ(Slot(&ILornXmlDomElement::HasAttributes), 3u);
    EXPECT_EQ(Slot(&ILornXmlDomElement::HasChildNodes), 4u);
    EXPECT_EQ(Slot(&ILornXmlDomNode::GetNodeType), 5u);
    EXPECT_EQ(Slot(&ILornXmlDomElement::GetChildCount), 8u);
    EXPECT_EQ(Slot(&ILornXmlDomElement::GetChild), 9u);
    EXPECT_EQ(Slot(&ILornXmlDomElement::GetAttributes), 10u);
    EXPECT_EQ(Slot(&ILornXmlDomElement::GetTagName), 12u);
    // The same slot as GetTagName of an element, so a call made through the wrong one of these two
    // interfaces still finds a function there.
    EXPECT_EQ(Slot(&ILornXmlDomAttribute::GetName), 12u);
    EXPECT_EQ(Slot(&ILornXmlDomAttribute::GetValue), 13u);
    EXPECT_EQ(Slot(&ILornXmlDomNameNodeList::GetLength), 3u);
    EXPECT_EQ(Slot(&ILornXmlDomNameNodeList::Item), 4u);

    EXPECT_EQ(Slot(&Vesk::IAVBuffer::GetMemory), 3u);
    EXPECT_EQ(Slot(&Vesk::IAVBuffer::GetSampleRange), 4u);
    EXPECT_EQ(Slot(&Vesk::IAVBuffer::SetSampleRange), 5u);
    EXPECT_EQ(Slot(&ILornBuffer::Allocate), 6u);
    EXPECT_EQ(Slot(&ILornBuffer::GetData), 7u);
    EXPECT_EQ(Slot(&ILornBuffer::GetState), 9u);
    EXPECT_EQ(Slot(&ILornBuffer::SetState), 10u);
    // The three getters checked here are two slots apart, so one entry must lie between each pair.
    EXPECT_EQ(Slot(&Vesk::IHostSettings::GetBooleanSetting), 4u);
    EXPECT_EQ(Slot(&Vesk::IHostSettings::GetUInt32Setting), 6u);
    EXPECT_EQ(Slot(&Vesk::IHostSettings::GetRationalSetting), 8u);
    EXPECT_EQ(Slot(&ILornTryLock::Lock), 3u);
    EXPECT_EQ(Slot(&ILornTryLock::Unlock), 4u);
    EXPECT_EQ(Slot(&ILornTryLock::TryLock), 5u);
    EXPECT_EQ(Slot(&ILornComponentFactory::CreateInstance), 3u);
    EXPECT_EQ(Slot(&ILornComponentFactory::GetTypeDefinition), 6u);
    EXPECT_EQ(Slot(&ILornTypeDefinition::CreateValue), 8u);
    EXPECT_EQ(Slot(&ILornValue::SetValue), 3u);
    EXPECT_EQ(Slot(&ILornValue::GetData), 5u);
    // Stays at slot 9 only while six operations, at slots 3 to 8, come before it, including those
    // not named here.
    EXPECT_EQ(Slot(&ILornValue::Initialize), 9u);
    EXPECT_EQ(Slot(&ILornString::Assign), 3u);
}

}  // namespace
