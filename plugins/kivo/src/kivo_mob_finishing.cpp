// The end of a clip document: the "OriginalChannel" comment, the stereoscopic attributes, the
// essence-mark slot, physical track numbers, the descriptor, the time stamps and the head-frame
// thumbnail; then both mobs go into the file, which waits for GetMetadata. Clean-up too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "aaf/AAFClassDefUIDs.h"
#include "aaf/AAFPropertyDefs.h"
#include "aaf/AAFTypeDefUIDs.h"
#include "drusk/vesk_time.h"
#include "frame/aaf_builtin_defs.h"
#include "frame/lorn_guard.h"
#include "kivo_handler_check.h"
#include "kivo_metadata_handler.h"

namespace Vesk {

// The optional mob property carrying the stereoscopic attributes.
const aafUID_t kAAFPropID_MobAttributeList{0x60958183, 0x47B1, 0x11D4,
                                           {0xA0, 0x1C, 0x00, 0x04, 0xAC, 0x96, 0x9F, 0x50}};

}  // namespace Vesk

namespace Vesk::Impl {

using kivo_handler::kSource;
using kivo_handler::Out;

namespace {

// A thumbnail larger than this is no head frame a card writes; it is skipped like a missing one.
constexpr off_t kMaxHeadFrameBytes = 4 * 1024 * 1024;

// The whole file at `path`; its failures are logged and thrown.
std::vector<uint8_t> ReadThumbnail(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        g_logger.Write(kLornLogError, "Unable to open BMP file, errno = 0x%x, %s(%d)", static_cast<unsigned>(errno),
                       kSource, __LINE__);
        throw static_cast<int>(kivo_handler::kFileFailed);
    }
    std::vector<uint8_t> bytes;
    // Failures after the open are noted here and thrown at the end, so that close runs first.
    int32_t failure = 0;
    const off_t size = lseek(fd, 0, SEEK_END);
    // lseek returns -1 on failure, so the lower test covers that as well as an empty file. A file
    // of exactly 4 MiB, 4194304 bytes, is still accepted. The check has to come before the buffer
    // is sized.
    if (size <= 0 || size > kMaxHeadFrameBytes) {
        g_logger.Write(kLornLogError, "Unusable BMP file size %lld, %s(%d)", static_cast<long long>(size), kSource,
                       __LINE__);
        failure = kivo_handler::kUnexpected;
    } else {
        bytes.resize(static_cast<size_t>(size));
        // pread starts at offset 0 whatever the file position, which lseek left at the end. A
        // short read counts as a failure, so no half-filled buffer is returned.
        if (pread(fd, bytes.data(), bytes.size(), 0) != size) {
            g_logger.Write(kLornLogError, "Unable to read BMP file, errno = 0x%x, %s(%d)",
                           static_cast<unsigned>(errno), kSource, __LINE__);
            failure = kivo_handler::kFileFailed;
        }
    }
    close(fd);
    if (failure != 0) {
        throw static_cast<int>(failure);
    }
    return bytes;
}

// The first negative AAF result ends a stereoscopic step and is its result.
void Must(HRESULT result) {
    // Zero and positive results pass. Nothing is logged here; FinishDocument logs once for the
    // whole stereoscopic step.
    if (result < 0) {
        throw static_cast<int>(result);
    }
}

}  // namespace

// The order matters: the event slot has to be on the master mob before the slots are numbered, and
// the mobs go into the header last, so a failure before that leaves the header without them.
// Errors from the head frame are the exception: they are logged and dropped.
void KivoMetadataHandler::FinishDocument() {
    if (!m_MasterMobFace || !m_FileMobFace) {
        kivo_handler::Fail(kivo_handler::kInitializeFailed, __LINE__,
                           "The document ended before the clip's global id, %s(%d)");
    }
    if (m_InClipMetadata) {
        AddDescriptiveMetadataEx(VeskString("OriginalChannel"), VeskString(m_OriginalChannels.c_str()),
                                 m_MasterMob.get());
    }
    // This step reports failure as a return code, which is turned back into an exception here.
    // Unlike a missing thumbnail, it ends the document.
    const int32_t stereo = AddMasterMobAttributes();
    if (stereo != 0) {
        g_logger.Write(kLornLogError, "Unable to add the stereoscopic Attributes. %s(%d)", kSource, __LINE__);
        throw static_cast<int>(stereo);
    }
    if (m_HasMarks) {
        AppendEventMob();
    }
    // The master mob has to come first: SetPhysicalTrack reads m_HasMarks for it and clears the
    // flag before returning.
    SetPhysicalTrack(m_MasterMob.get());
    SetPhysicalTrack(m_FileMob.get());
    KIVO_CHECK(m_FileMobFace->SetEssenceDescriptor(m_ImportDescriptor.get()), kivo_handler::kValueNotSet,
               "Unable to set the descriptor, AAFResult = 0x%x, %s(%d)");
    // The current stamp is used for the file source mob's modification time alone; the other three
    // stamps are the clip's m_CreationTime. A failed conversion is thrown before any stamp is set.
    aafTimeStamp_t now{};
    const int32_t clock = ConvertTime(0, now);
    if (clock != 0) {
        throw static_cast<int>(clock);
    }
    KIVO_CHECK(m_MasterMob->SetCreateTime(m_CreationTime), kivo_handler::kValueNotSet,
               "Unable to set the creation time, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_MasterMob->SetModTime(m_CreationTime), kivo_handler::kValueNotSet,
               "Unable to set the modification time, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_FileMob->SetCreateTime(m_CreationTime), kivo_handler::kValueNotSet,
               "Unable to set the creation time, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_FileMob->SetModTime(now), kivo_handler::kValueNotSet,
               "Unable to set the modification time, AAFResult = 0x%x, %s(%d)");
    // The text attributes go first, so when the bitmap is missing or unusable the mob still keeps
    // those already appended, without a HeadFrame.
    try {
        AddHeadFrameData();
        AddHeadFrame();
    } catch (...) {
        g_logger.Write(kLornLogError,
                       "Unable to add the headframe bitmap, Vesk import will continue without this data, %s(%d)",
                       kSource, __LINE__);
    }
    KIVO_CHECK(m_Header->AddMob(m_MasterMob.get()), kivo_handler::kMobNotAdded,
               "Unable to add Master Mob, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(m_Header->AddMob(m_FileMob.get()), kivo_handler::kMobNotAdded,
               "Unable to add SFILE Mob, AAFResult = 0x%x, %s(%d)");
}

// Position 2 is right behind the timecode at 0 and the first track at 1, so later tracks move up
// by one. It must therefore run after the last PrependOffset, which finds tracks by position, and
// the master mob must already hold two slots.
void KivoMetadataHandler::AppendEventMob() {
    m_EventSlot = m_Marks.Slot();
    KIVO_CHECK(m_MasterMob->InsertSlotAt(2, m_EventSlot.get()), kivo_handler::kNotFound,
               "Unable to Append Slot on Master Mob, AAFResult = 0x%x, %s(%d)");
}

void KivoMetadataHandler::SetPhysicalTrack(IAAFMob* mob) {
    aafNumSlots_t count = 0;
    KIVO_CHECK(mob->CountSlots(&count), kivo_handler::kNotFound, "Unable to get slot count, AAFResult = 0x%x, %s(%d)");
    // The timecode, the first track and (when made) the event slot all count as track 1.
    const aafUInt32 shared = m_HasMarks ? 3 : 2;
    for (aafUInt32 i = 0; i < count; ++i) {
        LornPtr<IAAFMobSlot> slot;
        KIVO_CHECK(mob->GetSlotAt(i, &slot), kivo_handler::kValueNotSet,
                   "Unable to get slot, AAFResult = 0x%x, %s(%d)");
        // Positions up to shared get 1 and later ones count on from 2. On a master mob with one
        // video track and no marks, shared is 2 and the timecode, V1, A1, A2, A3 get 1, 1, 1, 2,
        // 3. With marks, shared is 3 and the event slot sits at position 2, so A1 moves to
        // position 3 and still gets 1, and A2 gets 4 - 2 = 2.
        KIVO_CHECK(slot->SetPhysicalNum(i <= shared ? 1 : i - (shared - 1)), kivo_handler::kValueNotSet,
                   "Unable to get slot, AAFResult = 0x%x, %s(%d)");
    }
    // The file source mob, numbered next, holds no event slot.
    m_HasMarks = false;
}

// Puts an attribute list of its own on the master mob, apart from the one the head frame uses.
// With m_StereoEye at 0 the property is not even registered. Must throws inside the lambda, and
// Guarded stands around it so that the caller gets a result code.
int32_t KivoMetadataHandler::AddMasterMobAttributes() {
    if (m_StereoEye == 0) {
        return LORN_OK;
    }
    return Guarded([&] {
        LornPtr<IAAFTypeDef> vectorDef;
        Must(m_Dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vectorDef));
        LornPtr<IAAFTypeDefVariableArray> vectorType;
        Must(vectorDef->QueryInterface(IID_IAAFTypeDefVariableArray, vectorType.OutArg()));
        LornPtr<IAAFClassDef> mobClass;
        Must(m_Dictionary->LookupClassDef(AUID_AAFMob, &mobClass));
        LornPtr<IAAFPropertyDef> property;
        // The mob class has to know the property before SetPropertyValue can store a value under
        // it. Being optional, it may be absent from other mobs, such as the file source mob.
        Must(mobClass->RegisterOptionalPropertyDef(kAAFPropID_MobAttributeList, L"MobAttributeList", vectorDef.get(),
                                                   &property));
        LornPtr<IAAFPropertyValue> value;
        Must(vectorType->CreateEmptyValue(&value));
        LornPtr<IAAFObject> object;
        Must(m_MasterMob->QueryInterface(IID_IAAFObject, object.OutArg()));
        // The list is set on the mob while still empty; the entries are then appended to this same
        // value object, so it has to be the one passed on.
        Must(object->SetPropertyValue(property.get(), value.get()));
        AddKivoStereoScopicAttributes(vectorType.get(), value.get());
        return static_cast<int32_t>(LORN_OK);
    });
}

void KivoMetadataHandler::AddKivoStereoScopicAttributes(IAAFTypeDefVariableArray* vectorType,
                                                         IAAFPropertyValue* value) {
    LornPtr<IAAFTypeDef> referenceDef;
    Must(m_Dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReference, &referenceDef));
    LornPtr<IAAFTypeDefObjectRef> referenceType;
    Must(referenceDef->QueryInterface(IID_IAAFTypeDefObjectRef, referenceType.OutArg()));
    CAAFBuiltinDefs defs(m_Dictionary.get());
    // The caller has ruled out 0, so 1 selects the left channel and every other value the right.
    const std::wstring channel = m_StereoEye == 1 ? L"MONOCULAR_LEFT" : L"MONOCULAR_RIGHT";
    const std::pair<const wchar_t*, const std::wstring*> attributes[] = {{L"_S3D_GROUP_NAME", &m_StereoGroup},
                                                                         {L"_S3D_CHANNEL", &channel}};
    for (const auto& [name, text] : attributes) {
        LornPtr<IAAFTaggedValue> tagged;
        Must(defs.cdTaggedValue()->CreateInstance(IID_IAAFTaggedValue, Out(tagged)));
        // Initialize wants a writable buffer, so the text is copied. The size is in bytes and
        // includes the terminator: MONOCULAR_LEFT has 14 characters, which makes 15 * 4 = 60 bytes
        // where wchar_t takes four.
        std::wstring bytes = *text;
        const aafUInt32 size = static_cast<aafUInt32>((bytes.size() + 1) * sizeof(wchar_t));
        Must(tagged->Initialize(name, defs.tdString(), size, reinterpret_cast<aafDataBuffer_t>(bytes.data())));
        LornPtr<IAAFPropertyValue> element;
        // The vector holds strong references, so the tagged value is wrapped in a reference value
        // before it can be appended.
        Must(referenceType->CreateValue(tagged.get(), &element));
        Must(vectorType->AppendElement(value, element.get()));
    }
}

// AppendAttribute takes text, which suits the format and the offset but not the bitmap. The format
// is appended even when empty, the offset only when there is one.
void KivoMetadataHandler::AddHeadFrameData() {
    LornPtr<IAAFMob2> mob2;
    KIVO_CHECK(m_MasterMob->QueryInterface(IID_IAAFMob2, mob2.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query IAAFMob2, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(mob2->AppendAttribute(L"HeadFrameType", m_ThumbnailFormat.c_str()), kivo_handler::kValueNotSet,
               "Unable to append attribute, AAFResult = 0x%x, %s(%d)");
    if (!m_FrameOffset.empty()) {
        KIVO_CHECK(mob2->AppendAttribute(L"HeadFrameOffset", m_FrameOffset.c_str()), kivo_handler::kValueNotSet,
                   "Unable to append head frame offset attribute, AAFResult = 0x%x, %s(%d)");
    }
}

// Does by hand for a byte array what AppendAttribute does for text: the bytes go into a tagged
// value, that into a strong reference, and the reference onto the mob's attribute vector. A
// failing step throws, and FinishDocument carries on without the picture.
void KivoMetadataHandler::AddHeadFrame() {
    LornPtr<IAAFTypeDef> byteArray;
    KIVO_CHECK(m_Dictionary->LookupTypeDef(kAAFTypeID_UInt8Array, &byteArray), kivo_handler::kValueNotSet,
               "Unable to get an array tag, AAFResult = 0x%x, %s(%d)");
    CAAFBuiltinDefs defs(m_Dictionary.get());
    LornPtr<IAAFTaggedValue> tagged;
    KIVO_CHECK(defs.cdTaggedValue()->CreateInstance(IID_IAAFTaggedValue, Out(tagged)), kivo_handler::kNotCreated,
               "Unable to create the tagged value, AAFResult = 0x%x, %s(%d)");
    // The file is read before this method touches the mob, so a missing or oversized bitmap leaves
    // the attributes alone. The size limit in ReadThumbnail also keeps the cast to aafUInt32 below
    // from losing anything.
    std::vector<uint8_t> bytes = ReadThumbnail(CardPath("ICON", m_ClipName + ".BMP"));
    KIVO_CHECK(tagged->Initialize(L"HeadFrame", byteArray.get(), static_cast<aafUInt32>(bytes.size()), bytes.data()),
               kivo_handler::kInitializeFailed, "Unable to initialize tagged value, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTypeDef> referenceDef;
    KIVO_CHECK(m_Dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReference, &referenceDef),
               kivo_handler::kValueNotSet, "Unable to find the tagged value, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTypeDefObjectRef> referenceType;
    KIVO_CHECK(referenceDef->QueryInterface(IID_IAAFTypeDefObjectRef, referenceType.OutArg()),
               kivo_handler::kQueryFailed, "Unable to query IAAFTypeDefObjectRef, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFPropertyValue> element;
    KIVO_CHECK(referenceType->CreateValue(tagged.get(), &element), kivo_handler::kNotCreated,
               "Unable to create the tagged value, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFClassDef> mobClass;
    KIVO_CHECK(m_Dictionary->LookupClassDef(AUID_AAFMob, &mobClass), kivo_handler::kValueNotSet,
               "Unable to find the class definition value, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFPropertyDef> attributesDef;
    KIVO_CHECK(mobClass->LookupPropertyDef(kAAFPropID_Mob_Attributes, &attributesDef), kivo_handler::kValueNotSet,
               "Unable to find the attributes, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFObject> object;
    KIVO_CHECK(m_MasterMob->QueryInterface(IID_IAAFObject, object.OutArg()), kivo_handler::kQueryFailed,
               "Unable to query Mob object, AAFResult = 0x%x, %s(%d)");
    // The attributes are an optional property: an existing value has to be fetched, so that its
    // entries are kept, and one is created if there is none. After AddHeadFrameData the property
    // normally exists.
    aafBoolean_t present = kAAFFalse;
    KIVO_CHECK(object->IsPropertyPresent(attributesDef.get(), &present), kivo_handler::kValueNotSet,
               "Unable to determine if the property is present, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFPropertyValue> attributes;
    if (present == kAAFTrue) {
        KIVO_CHECK(object->GetPropertyValue(attributesDef.get(), &attributes), kivo_handler::kValueNotSet,
                   "Unable to get the property, AAFResult = 0x%x, %s(%d)");
    } else {
        KIVO_CHECK(object->CreateOptionalPropertyValue(attributesDef.get(), &attributes), kivo_handler::kNotCreated,
                   "Unable to create the optional property, AAFResult = 0x%x, %s(%d)");
    }
    LornPtr<IAAFTypeDef> vectorDef;
    KIVO_CHECK(m_Dictionary->LookupTypeDef(kAAFTypeID_TaggedValueStrongReferenceVector, &vectorDef),
               kivo_handler::kValueNotSet, "Unable to find the strong reference vector, AAFResult = 0x%x, %s(%d)");
    LornPtr<IAAFTypeDefVariableArray> vectorType;
    KIVO_CHECK(vectorDef->QueryInterface(IID_IAAFTypeDefVariableArray, vectorType.OutArg()),
               kivo_handler::kQueryFailed, "Unable to query IAAFTypeDefVariableArray, AAFResult = 0x%x, %s(%d)");
    KIVO_CHECK(vectorType->AppendElement(attributes.get(), element.get()), kivo_handler::kValueNotSet,
               "Unable to append element, AAFResult = 0x%x, %s(%d)");
}

// Releases the handler's AAF interfaces except m_File and resets the clip's flags, so the file can
// outlast the objects used to build it. m_Finished is left alone as well; CleanUp deals with both.
void KivoMetadataHandler::CleanUpAAF() noexcept {
    m_Dictionary.Reset();
    m_Header.Reset();
    m_MasterMobFace.Reset();
    m_MasterMob.Reset();
    m_FileMobFace.Reset();
    m_FileMob.Reset();
    m_ImportDescriptor.Reset();
    m_TrackMob.Reset();
    m_EventSlot.Reset();
    m_Marks.Reset();
    m_MobsInitialized = false;
    m_ClipNameSeen = false;
    m_TopSeen = false;
    m_MobIDSet = false;
    m_InClipMetadata = false;
    m_OffsetInShot = 0;
    m_ClipName.clear();
}

// The other interfaces are released before the file is closed. The result of Close is ignored,
// since a noexcept clean-up has no way to throw it. On a second call m_File is empty and the close
// is skipped.
void KivoMetadataHandler::CleanUp() noexcept {
    CleanUpAAF();
    if (m_File) {
        m_File->Close();
        m_File.Reset();
    }
    m_Finished = false;
}

// Records the failure instead of throwing it. CleanUp does not touch m_Failure, so the code can
// still be read after the clip's state is gone.
void KivoMetadataHandler::Fail(int32_t result) noexcept {
    CleanUp();
    m_Failure = result;
}

}  // namespace Vesk::Impl
